// Spool files cut short or damaged: the pages before the fault are drawn,
// the fault is named by page and offset, nothing crashes; the command
// writes the pages it drew and says what went wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gfx_print_job.h"
#include "pdl_render.h"

namespace {

class DamagedFiles : public morva::test::PrintTest {
 protected:
  void SetUp() override {
    morva::test::InstallDemoPrinter();
    std::vector<std::string> pages;
    for (int i = 0; i < 3; ++i)
      pages.push_back(R"({"op": "brush", "style": "solid", "color": "#3366CC"},
                         {"op": "fill", "rect": [)" + std::to_string(300 + 500 * i) + R"(, 300, 2000, 2000]})");
    ASSERT_TRUE(PrintPages("Three pages", pages).ok);
    for (const auto& i : decoded_.items)
      if (i.kind == morva::tools::PdlItem::Operator && i.text == "Ec") page_begins_.push_back(i.offset);
    ASSERT_EQ(page_begins_.size(), 3u);
  }

  morva::tools::PdlRenderResult Render(const std::vector<unsigned char>& bytes, double dpi = 50) {
    morva::tools::PdlRenderOptions opt;
    opt.dpi = dpi;
    return morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), opt);
  }

  std::vector<std::size_t> page_begins_;
};

TEST_F(DamagedFiles, TheWholeFileDrawsEveryPage) {
  auto r = Render(spool_);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.pages.size(), 3u);
  EXPECT_TRUE(r.unknown.empty());
}

// Cut inside page 3 at several places (its operators, its middle, just
// before its end): pages 1 and 2 are drawn, the error names page 3 and an
// offset within the file.
TEST_F(DamagedFiles, AFileCutShortKeepsThePagesBefore) {
  const std::size_t third = page_begins_[2];
  std::size_t end = 0;
  for (const auto& i : decoded_.items)
    if (i.kind == morva::tools::PdlItem::Operator && i.text == "ED" && i.offset > third) end = i.offset;
  ASSERT_NE(end, 0u);
  for (std::size_t cut : {third + 5, third + 40, end}) {
    std::vector<unsigned char> bytes(spool_.begin(), spool_.begin() + static_cast<long>(cut));
    auto r = Render(bytes);
    EXPECT_FALSE(r.ok) << "cut at " << cut;
    EXPECT_EQ(r.pages.size(), 2u) << "cut at " << cut;
    EXPECT_EQ(r.error_page, 3u) << r.error;
    EXPECT_NE(r.error.find("page 3, offset "), std::string::npos) << r.error;
    EXPECT_LE(r.error_offset, cut) << r.error;
  }
}

// An opcode no printer knows in page 2: page 1 is drawn, the error names
// page 2, the offset of the bad opcode and the opcode.
TEST_F(DamagedFiles, AnUnknownOpcodeIsNamedWithItsOffset) {
  std::vector<unsigned char> bytes = spool_;
  std::size_t at = 0;
  for (const auto& i : decoded_.items)
    if (i.kind == morva::tools::PdlItem::Operator && i.text == "CG" && i.offset > page_begins_[1]) {
      at = i.offset;
      break;
    }
  ASSERT_NE(at, 0u);
  bytes[at] = 'Z';
  bytes[at + 1] = 'z';
  auto r = Render(bytes);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.error_offset, at);
  EXPECT_NE(r.error.find("page 2, offset " + std::to_string(at)), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("0x5A7A"), std::string::npos) << r.error;
}

// Every single-byte change of the first page's drawing ends in pages or a
// message, never in a crash or a fault without words.
TEST_F(DamagedFiles, ChangedBytesNeverCrash) {
  for (std::size_t at = page_begins_[0]; at < page_begins_[1]; ++at)
    for (unsigned char v : {0x00, 0xFF}) {
      std::vector<unsigned char> bytes = spool_;
      bytes[at] = v;
      auto r = Render(bytes, 10);
      EXPECT_TRUE(r.ok || !r.error.empty()) << at;
    }
}

// The command: the pages before the fault are written as PNG files, the
// fault goes to the error stream, and the exit status is 1.
TEST_F(DamagedFiles, TheCommandWritesThePagesBeforeTheFault) {
  const std::string cut = root_.path() + "/cut.spl", out_dir = root_.path() + "/pages";
  {
    std::ofstream f(cut, std::ios::binary);
    f.write(reinterpret_cast<const char*>(spool_.data()), static_cast<long>(page_begins_[2] + 10));
  }
  std::string a0 = "morva-pdl-render", a1 = cut, a2 = "--dpi", a3 = "40", a4 = "--out", a5 = out_dir;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
  std::ostringstream out, err;
  EXPECT_EQ(morva::tools::PdlRenderMain(6, argv, out, err), 1);
  EXPECT_TRUE(std::filesystem::exists(out_dir + "/page-1.png"));
  EXPECT_TRUE(std::filesystem::exists(out_dir + "/page-2.png"));
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/page-3.png"));
  EXPECT_NE(err.str().find("page 3, offset"), std::string::npos) << err.str();
  EXPECT_NE(out.str().find("page-2.png"), std::string::npos) << out.str();
}

// Asked for the first page only (as the demo asks), the command draws it
// alone and answers success.
TEST_F(DamagedFiles, TheCommandDrawsTheFirstPagesAskedFor) {
  const std::string whole = root_.path() + "/whole.spl", out_dir = root_.path() + "/first";
  {
    std::ofstream f(whole, std::ios::binary);
    f.write(reinterpret_cast<const char*>(spool_.data()), static_cast<long>(spool_.size()));
  }
  std::string a0 = "morva-pdl-render", a1 = whole, a2 = "--pages", a3 = "1", a4 = "--out", a5 = out_dir;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
  std::ostringstream out, err;
  EXPECT_EQ(morva::tools::PdlRenderMain(6, argv, out, err), 0) << err.str();
  EXPECT_TRUE(std::filesystem::exists(out_dir + "/page-1.png"));
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/page-2.png"));
}

}  // namespace
