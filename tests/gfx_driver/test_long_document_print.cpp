// A document of more pages than 16 bits count, printed last page first
// through the print host: the driver records every page before it plays
// any, and plays each once, in reverse order.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "gfx_print_job.h"
#include "pdl_decode.h"
#include "png_file.h"
#include "temp_root.h"
#include "win/win.h"

namespace {

using morva::gfx_demo::kDemoPrinter;
using morva::tools::PdlItem;

// Runs a command; its exit code (-1 when it did not exit) and its output.
int run(const std::string& command, std::string* out) {
  return morva::test::run_shell(command, out);
}

// Page i draws one line whose end, in device pixels from its start, is
// (1 + i % 200, 1 + i / 200): each page is told from every other by the
// line alone.
constexpr int kAcross = 200;

// Writes a document of `pages` such pages with settings by DDMID; its path.
std::string write_document(const morva::test::TempRoot& root, int pages, const std::string& ddmid) {
  const std::string doc = root.path() + "/long.json";
  std::ofstream out(doc);
  out << R"({"printer": "Morva Demo Printer", "document": "Long", "units": "px", "ddmid": {)" << ddmid
      << R"(}, "pages": [)";
  for (int i = 0; i < pages; ++i)
    out << (i ? "," : "") << R"({"ops": [{"op": "line", "from": [0, 0], "to": [)" << 1 + i % kAcross << ", "
        << 1 + i / kAcross << "]}]}";
  out << "]}";
  return doc;
}

std::string print_host(const morva::test::TempRoot& root, const std::string& doc) {
  return std::string(MORVA_BIN_DIR) + "/morva-print-host --root " + root.path() + " " + doc;
}

TEST(LongDocument, AReverseOrderJobOfMorePagesThan16BitsCountPrintsEachPageOnceLastFirst) {
  morva::test::TempRoot root;
  morva::test::InstallDemoPrinter();
  constexpr int kPages = 70000;
  const std::string doc = write_document(root, kPages, R"("1312": 1)");
  std::string out;
  ASSERT_EQ(run(print_host(root, doc), &out), 0) << out;
  const DWORD job = morva::platform::spool_last_job(kDemoPrinter);
  ASSERT_EQ(out, "job " + std::to_string(job) + " spooled\n");

  // The page each printed side draws, in the order they come; -1 for a
  // side whose line is not found.
  std::vector<int> printed;
  auto take = [&](const std::vector<PdlItem>& items) {
    for (const PdlItem& item : items) {
      if (item.kind != PdlItem::Operator) continue;
      if (item.text == "Ec") printed.push_back(-1);
      if (item.text == "B0" && item.operands.size() == 3 && !printed.empty() && printed.back() == -1)
        printed.back() = static_cast<int>(item.operands[1].i - 1 + kAcross * (item.operands[2].i - 1));
    }
    return true;
  };
  morva::tools::PdlDecodeOptions options;
  options.on_items = take;
  const auto decoded = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(job), options);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.error_offset;
  take(decoded.items);
  ASSERT_EQ(printed.size(), static_cast<std::size_t>(kPages));
  int out_of_place = 0;
  for (int k = 0; k < kPages; ++k)
    if (printed[static_cast<std::size_t>(k)] != kPages - 1 - k && out_of_place++ < 5)
      ADD_FAILURE() << "side " << k << " prints page " << printed[static_cast<std::size_t>(k)] << ", not "
                    << kPages - 1 - k;
  EXPECT_EQ(out_of_place, 0);
}

// The print header's side number goes to the printer interface in 16
// bits: a job that shows it stops before side 65,536, saying why, rather
// than print a number that starts again from 0.
TEST(LongDocument, APrintHeaderSideNumberStopsTheJobBeforeItsSixteenBitsRunOut) {
  morva::test::TempRoot root;
  morva::test::InstallDemoPrinter();
  const std::string doc = write_document(root, 65536, R"("1299": 1)");
  std::string out;
  EXPECT_EQ(run(print_host(root, doc), &out), 1) << out;
  // The driver's reason is the print's error.
  EXPECT_TRUE(out.starts_with("morva-print-host: " + doc + ":1: The print header numbers the sides of a job up to "
                              "65,535, "))
      << out;
  EXPECT_TRUE(out.ends_with("; the job was aborted\n")) << out;
  for (const auto& job : morva::platform::spool_jobs(kDemoPrinter))
    EXPECT_FALSE(job.status & JOB_STATUS_COMPLETE) << "job " << job.id;
}

// The page recording holds at most 2 GB: pages of a picture that no coding
// shrinks (noise), printed last first, stop the job once the recording
// would pass that, the print host saying why, and no job is left complete.
// Some minutes and 2 GB of disk: MORVA_LONG_PRINTS=1 runs it.
TEST(LongDocument, ARecordingPastTwoGigabytesStopsTheJobSayingWhy) {
  const char* long_prints = std::getenv("MORVA_LONG_PRINTS");
  if (!long_prints || std::string(long_prints) != "1")
    GTEST_SKIP() << "a print of 2 GB of pictures takes minutes; MORVA_LONG_PRINTS=1 runs it";
  morva::test::TempRoot root;
  morva::test::InstallDemoPrinter();
  constexpr int kSide = 3000;
  std::vector<unsigned char> rgba(static_cast<std::size_t>(kSide) * kSide * 4);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    rgba[i] = i % 4 == 3 ? 255 : static_cast<unsigned char>(seed >> 24);
  }
  const std::string picture = root.path() + "/noise.png";
  ASSERT_TRUE(morva::test::write_rgba_png(picture, kSide, kSide, rgba));
  const std::string doc = root.path() + "/pictures.json";
  {
    std::ofstream out(doc);
    out << R"({"printer": "Morva Demo Printer", "document": "Pictures", "units": "px", "ddmid": {"1312": 1}, )"
        << R"("pages": [)";
    // Each page records some 6.5 MB.
    for (int i = 0; i < 400; ++i)
      out << (i ? "," : "") << R"({"ops": [{"op": "image", "file": ")" << picture << R"(", "rect": [0, 0, )" << kSide
          << ", " << kSide << R"(], "bpp": 24}]})";
    out << "]}";
  }
  std::string out;
  EXPECT_EQ(run(print_host(root, doc), &out), 1) << out;
  EXPECT_TRUE(out.starts_with("morva-print-host: " + doc + ":1: The pages this job records before it prints them"))
      << out;
  EXPECT_NE(out.find("more than 2 GB"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("; the job was aborted\n")) << out;
  for (const auto& job : morva::platform::spool_jobs(kDemoPrinter))
    EXPECT_FALSE(job.status & JOB_STATUS_COMPLETE) << "job " << job.id;
}

}  // namespace
