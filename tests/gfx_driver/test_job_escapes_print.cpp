// What the escapes of an outside program and of the interface library
// change in a job on the demo printer: the private protocol's overrides
// reach the printed sheets and are undone at the document's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx_demo.h"
#include "gfx_print_job.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "printer_dc.h"
#include "temp_root.h"
#include "win/endian.h"
#include "win/spooler.h"

namespace {

using morva::print_host::PrinterDc;
using morva::tools::PdlItem;

class JobEscapes : public ::testing::Test {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }

  static std::unique_ptr<PrinterDc> demo_dc() {
    std::string error;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error);
    EXPECT_NE(dc, nullptr) << error;
    return dc;
  }
  static int protocol_on(PrinterDc* dc) {
    BYTE on[8] = {8, 0, 0, 0, 1, 0, 0, 0};
    return dc->escape(0x1071, 8, on, 0, nullptr);
  }
  // 0x1074: request and value.
  static int duplex_and_depth(PrinterDc* dc, WORD request, WORD value) {
    BYTE in[8] = {8, 0, 0, 0};
    morva::store_le16(in + 4, request);
    morva::store_le16(in + 6, value);
    return dc->escape(0x1074, 8, in, 0, nullptr);
  }
  // Prints `pages` pages of one line each; the decoded job.
  static morva::tools::PdlDecodeResult print(PrinterDc* dc, int pages) {
    EXPECT_TRUE(dc->start_doc(u"Overrides"));
    for (int i = 0; i < pages; ++i)
      EXPECT_TRUE(dc->start_page() && dc->line_to({100.0 + 10 * i, 100}) && dc->end_page()) << dc->failed_entry();
    EXPECT_TRUE(dc->end_doc()) << dc->failed_entry();
    return morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id()));
  }
  static std::size_t count(const morva::tools::PdlDecodeResult& d, const std::string& name) {
    std::size_t n = 0;
    for (const PdlItem& i : d.items) n += i.kind == PdlItem::Operator && i.text == name;
    return n;
  }
  // The job-information block's lines.
  static std::string info(const morva::tools::PdlDecodeResult& d) {
    std::string out;
    for (const PdlItem& i : d.items)
      if (i.kind == PdlItem::InfoLine) out += i.text + "\n";
    return out;
  }
  static DEVMODEW settings_of(PrinterDc* dc) {
    std::vector<BYTE> devmode(5988);
    EXPECT_EQ(dc->escape(0x5002, 0, nullptr, 5988, devmode.data()), 1);
    DEVMODEW out{};
    std::memcpy(&out, devmode.data(), sizeof out);
    return out;
  }

  morva::test::TempRoot root_;
};

// An outside program asks for two-sided printing and then for two pages
// per sheet: the job's sheets are two-sided, three pages take two sides,
// and the settings are one-sided and one-up again once the document has
// ended. The override stays for the next document until the
// program clears it.
TEST_F(JobEscapes, OutsideProgramsDuplexAndNupOverridesReachTheSheets) {
  auto dc = demo_dc();
  ASSERT_NE(dc, nullptr);
  ASSERT_EQ(settings_of(dc.get()).dmDuplex, 1);
  auto plain = print(dc.get(), 3);
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.summary.pages, 3u);
  EXPECT_NE(info(plain).find("DUPLEXTYPE=SIMPLEX"), std::string::npos) << info(plain);

  ASSERT_EQ(protocol_on(dc.get()), 1);
  ASSERT_EQ(duplex_and_depth(dc.get(), 0x1302, 0x1312), 1);
  auto duplex = print(dc.get(), 3);
  ASSERT_TRUE(duplex.ok) << duplex.error;
  EXPECT_EQ(duplex.summary.pages, 3u);
  EXPECT_NE(info(duplex).find("DUPLEXTYPE=DUPLEX"), std::string::npos) << info(duplex);
  EXPECT_NE(info(duplex).find("DUPLEX[DUPLEX]"), std::string::npos) << info(duplex);
  EXPECT_EQ(settings_of(dc.get()).dmDuplex, 1);

  ASSERT_EQ(duplex_and_depth(dc.get(), 0x1304, 2), 1);
  auto nup = print(dc.get(), 3);
  ASSERT_TRUE(nup.ok) << nup.error;
  // Two sides of two cells each, still two-sided.
  EXPECT_EQ(nup.summary.pages, 2u);
  EXPECT_NE(info(nup).find("NUP=2"), std::string::npos) << info(nup);
  EXPECT_NE(info(nup).find("DUPLEXTYPE=DUPLEX"), std::string::npos) << info(nup);
  EXPECT_EQ(settings_of(dc.get()).dmDuplex, 1);

  ASSERT_EQ(duplex_and_depth(dc.get(), 0x1302, 0x1314), 1);
  ASSERT_EQ(duplex_and_depth(dc.get(), 0x1304, 0), 1);
  auto cleared = print(dc.get(), 3);
  ASSERT_TRUE(cleared.ok) << cleared.error;
  EXPECT_EQ(cleared.summary.pages, 3u);
  EXPECT_NE(info(cleared).find("DUPLEXTYPE=SIMPLEX"), std::string::npos) << info(cleared);
}

}  // namespace
