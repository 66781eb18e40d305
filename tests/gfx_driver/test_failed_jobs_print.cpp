// Jobs whose bytes do not all reach the spooler, printed through the print
// host: a spooler that stops taking bytes (a short write, a full disk) at
// any point of the job, during playback of recorded pages, a full disk
// under the page-recording file, and fax jobs sent once per destination.
// A failed print never leaves a job in the spooler marked complete; a job
// reported as printed holds every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fax_device_printer.h"
#include "gfx_demo.h"
#include "gfx_print_job.h"
#include "print_job.h"
#include "temp_root.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace {

using morva::platform::SpoolFault;
using morva::print_host::PrintResult;

std::vector<morva::platform::SpoolJob> jobs_after(DWORD last) {
  std::vector<morva::platform::SpoolJob> out;
  for (auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter))
    if (j.id > last) out.push_back(j);
  return out;
}

DWORD last_job() {
  DWORD last = 0;
  for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) last = std::max(last, j.id);
  return last;
}

bool complete(const morva::platform::SpoolJob& j) { return (j.status & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED)) != 0; }

class FailedJobs : public morva::test::PrintTest {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }

  // Three pages of lines and text; reverse order has every page recorded
  // and played at the document's end.
  PrintResult print_document(bool recorded) {
    std::vector<std::string> pages;
    for (int p = 0; p < 3; ++p) {
      std::string ops = R"({"op": "font", "face": "CS Courier", "size": 10})";
      for (int i = 0; i < 60; ++i)
        ops += R"(, {"op": "line", "from": [100, )" + std::to_string(100 + 10 * i) + R"(], "to": [900, 400]},
                  {"op": "text", "x": 100, "y": )" + std::to_string(120 + 10 * i) + R"(, "text": "Line )" +
               std::to_string(i) + R"( of page )" + std::to_string(p) + "\"}";
      pages.push_back(ops);
    }
    return PrintPages("Failing", pages, recorded ? R"("ddmid": {"1312": 1})" : "");
  }

  // A print that failed left no job of its own complete; one that reports
  // success holds the whole job.
  void expect_whole_or_failed(const PrintResult& r, DWORD before, const std::string& whole, const std::string& what) {
    const auto after = jobs_after(before);
    if (r.ok) {
      ASSERT_EQ(after.size(), 1u) << what;
      EXPECT_TRUE(complete(after[0])) << what;
      EXPECT_EQ(morva::test::MaskedListing(morva::test::ReadSpoolFile(after[0].spool_file)), whole) << what;
      return;
    }
    for (const auto& j : after) EXPECT_FALSE(complete(j)) << what << ": job " << j.id << " of " << j.size << " bytes";
  }
};

TEST_F(FailedJobs, ASpoolerThatStopsTakingBytesAnywhereFailsThePrint) {
  for (bool recorded : {false, true}) {
    const PrintResult clean = print_document(recorded);
    ASSERT_TRUE(clean.ok) << clean.error << " " << clean.failed_entry;
    const std::string whole = morva::test::MaskedListing(spool_);
    const std::size_t size = spool_.size();
    ASSERT_GT(size, 10000u);
    // Points all over the job, and in its last bytes, where the end of the
    // last page and of the job are written.
    const std::size_t limits[] = {0, size / 3, 2 * size / 3, size - 3000, size - 700, size - 40};
    for (SpoolFault fault : {SpoolFault::short_write, SpoolFault::disk_full})
      for (std::size_t limit : limits) {
        const std::string what = std::string(recorded ? "recorded, " : "") +
                                 (fault == SpoolFault::short_write ? "short write at " : "full disk at ") +
                                 std::to_string(limit) + " of " + std::to_string(size);
        const DWORD before = last_job();
        morva::platform::inject_spool_fault(fault, limit);
        const PrintResult r = print_document(recorded);
        morva::platform::clear_spool_faults();
        EXPECT_FALSE(r.ok) << what;
        expect_whole_or_failed(r, before, whole, what);
        // Nothing is left spooling, and a full disk is named as such.
        for (const auto& j : jobs_after(before))
          EXPECT_EQ(j.status & JOB_STATUS_SPOOLING, 0u) << what << ": job " << j.id << " left spooling";
        if (fault == SpoolFault::disk_full) EXPECT_NE(r.error.find("full"), std::string::npos) << what << ": " << r.error;
      }
  }
}

// The job's bytes reach the spooler in blocks of up to 4 KB; the block
// sent while the job's end comment is written is refused in part. The
// document is sized so that the comment falls on the first block's end.
TEST_F(FailedJobs, AShortWriteUnderTheJobsEndCommentFailsThePrint) {
  auto print_with = [&](std::size_t filler) {
    return PrintPages("End", {R"({"op": "font", "face": "CS Courier", "size": 10},
                               {"op": "text", "x": 100, "y": 200, "text": ")" + std::string(filler, 'x') + "\"}"});
  };
  // Where the end comment lies, and how far one more character moves it.
  auto comment_at = [&] {
    const std::string marker = "]EndJob";
    const auto at = std::search(spool_.begin(), spool_.end(), marker.begin(), marker.end());
    return static_cast<long>(at - spool_.begin());
  };
  ASSERT_TRUE(print_with(100).ok);
  const long at_100 = comment_at();
  ASSERT_TRUE(print_with(200).ok);
  const double per_char = static_cast<double>(comment_at() - at_100) / 100.0;
  ASSERT_GT(per_char, 0.5);
  ASSERT_LT(at_100, 4000);
  int struck = 0;
  // The comment's end walks across the block boundary in steps shorter
  // than the comment.
  for (long end = 4090; end <= 4130; end += 4) {
    const auto filler = static_cast<std::size_t>(100 + static_cast<double>(end - at_100) / per_char);
    const PrintResult clean = print_with(filler);
    ASSERT_TRUE(clean.ok) << clean.error;
    const std::string whole = morva::test::MaskedListing(spool_);
    const std::string what = "filler " + std::to_string(filler) + ", comment at " + std::to_string(comment_at());
    const DWORD before = last_job();
    morva::platform::inject_spool_fault(SpoolFault::short_write, 1000);
    const PrintResult r = print_with(filler);
    morva::platform::clear_spool_faults();
    EXPECT_FALSE(r.ok) << what;
    struck += r.ok ? 0 : 1;
    expect_whole_or_failed(r, before, whole, what);
  }
  EXPECT_GT(struck, 0);
}

TEST_F(FailedJobs, AFullDiskUnderThePageRecordingFailsThePrint) {
  const PrintResult clean = print_document(true);
  ASSERT_TRUE(clean.ok) << clean.error << " " << clean.failed_entry;
  const std::string whole = morva::test::MaskedListing(spool_);
  bool failed_once = false;
  // The user cancels the box that asks for room on the disk.
  morva::platform::set_message_box_handler([](const morva::platform::MessageBoxRecord&) { return IDCANCEL; });
  for (int skip : {0, 1, 2, 5, 10, 20, 40, 80}) {
    const DWORD before = last_job();
    morva::platform::inject_file_write_failure(ERROR_DISK_FULL, skip, 1 << 20);
    const PrintResult r = print_document(true);
    morva::platform::inject_file_write_failure(ERROR_SUCCESS, 0, 0);
    failed_once |= !r.ok;
    expect_whole_or_failed(r, before, whole, "full disk after " + std::to_string(skip) + " file writes");
  }
  morva::platform::reset_message_boxes();
  EXPECT_TRUE(failed_once);
}

// A fax sent once per destination: the first destination in the print's
// own job, the others in spooler jobs of their own.
class FailedFaxJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(morva::test::install_fax_device_printer(root_.path(), false, &error)) << error;
    morva::platform::reset_message_boxes();
  }
  void TearDown() override { morva::platform::reset_message_boxes(); }

  // The document's end deletes the address file: it is written for every
  // print. The third destination's cover page is the largest.
  PrintResult print() {
    morva::test::write_file(morva::platform::native_path(u"C:\\fax\\addresses.tmp"),
                            morva::test::FaxDestinationList({{u"Ann", u"0301"},
                                                             {u"Bob", u"0302"},
                                                             {std::u16string(40, u'C'), std::u16string(60, u'9')}}));
    const std::string json = R"({"printer": "Morva Demo Printer", "document": "Fax", "units": "px",
        "ddmid": {"375": "C:\\fax\\addresses.tmp", "376": 1, "377": 1, "379": 0, "380": 3},
        "pages": [{"ops": [{"op": "rectangle", "rect": [100, 100, 900, 900]}]}]})";
    return morva::test::PrintJson(json, root_.path());
  }

  morva::test::TempRoot root_;
};

TEST_F(FailedFaxJobs, DestinationJobsThatLostBytesAreAbortedAndNamedToTheUser) {
  DWORD before = last_job();
  const PrintResult clean = print();
  ASSERT_TRUE(clean.ok) << clean.error << " " << clean.failed_entry;
  auto sent = jobs_after(before);
  ASSERT_EQ(sent.size(), 3u);
  std::vector<std::string> whole;
  for (const auto& j : sent) whole.push_back(morva::test::MaskedListing(morva::test::ReadSpoolFile(j.spool_file)));
  ASSERT_GT(sent[2].size, sent[1].size + 100);
  ASSERT_GT(sent[2].size, sent[0].size + 100);
  EXPECT_TRUE(morva::platform::message_box_log().empty());

  struct Case {
    const char* what;
    std::uint64_t limit;
    std::vector<std::size_t> surviving;  // destinations whose jobs stay, whole
    std::vector<std::u16string> named;   // destinations the user is told of
  } cases[] = {
      // Only the third destination's job is cut: the second, sent before
      // it, stays; the print fails, so its own job (the first) goes.
      {"the largest job cut", sent[2].size - 50, {1}, {u"Ann (0301)", std::u16string(40, u'C')}},
      {"every job cut", sent[0].size / 2, {}, {u"Ann (0301)", u"Bob (0302)", std::u16string(40, u'C')}},
  };
  for (const Case& c : cases)
    for (SpoolFault fault : {SpoolFault::disk_full, SpoolFault::short_write}) {
      // A short write strikes once: in the first job that reaches the limit.
      if (fault == SpoolFault::short_write && c.surviving.empty()) continue;
      const std::string what = std::string(c.what) + (fault == SpoolFault::short_write ? ", short write" : ", full disk");
      morva::platform::reset_message_boxes();
      before = last_job();
      morva::platform::inject_spool_fault(fault, c.limit);
      const PrintResult r = print();
      morva::platform::clear_spool_faults();
      EXPECT_FALSE(r.ok) << what;
      std::vector<std::size_t> surviving;
      for (const auto& j : jobs_after(before)) {
        if (!complete(j)) continue;
        const std::string listing = morva::test::MaskedListing(morva::test::ReadSpoolFile(j.spool_file));
        const auto at = std::find(whole.begin(), whole.end(), listing);
        EXPECT_NE(at, whole.end()) << what << ": job " << j.id << " of " << j.size << " bytes left complete";
        if (at != whole.end()) surviving.push_back(static_cast<std::size_t>(at - whole.begin()));
      }
      EXPECT_EQ(surviving, c.surviving) << what;
      const auto boxes = morva::platform::message_box_log();
      ASSERT_EQ(boxes.size(), 1u) << what;
      for (const std::u16string& name : c.named)
        EXPECT_NE(boxes[0].text.find(name), std::u16string::npos) << what << ": " << morva::u16_to_utf8(boxes[0].text);
      for (std::size_t k : c.surviving)
        EXPECT_EQ(boxes[0].text.find(k == 1 ? u"Bob" : u"Ann"), std::u16string::npos) << what;
    }
}

}  // namespace
