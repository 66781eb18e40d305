// Fax jobs on a fax device through the print host: the demo printer's
// database made a fax device, a destination list in the fax address file,
// and one spooler job per destination, each with its cover page and the
// fax attribute line of its destination, read back by the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fax_device_printer.h"
#include "gfx_print_job.h"
#include "gfx_demo.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "temp_root.h"
#include "win/files.h"
#include "win/paths.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace {

using morva::tools::PdlItem;

// The destination list the tests write, with its subject and comment.
std::string destination_list(const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  return morva::test::FaxDestinationList(entries, u"Quarterly figures", u"Please see the attached pages.");
}

class FaxPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(morva::test::install_fax_device_printer(root_.path(), false, &error)) << error;
    morva::test::write_file(morva::platform::native_path(u"C:\\fax\\addresses.tmp"),
                            destination_list({{u"Ann", u"0301"}, {u"Ben", u"0302"}, {u"Cid", u"0303"}}));
  }

  morva::print_host::PrintResult print(int pages, long one_job, long cover_only = 0, long paper = 9, long cover = 1) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Fax", "units": "px",
        "ddmid": {"375": )" + nlohmann::json(morva::u16_to_utf8(address_file_)).dump() + R"(, "376": )" +
                       std::to_string(cover) + R"(, "377": 1, "379": )" +
                       std::to_string(one_job) + R"(, "380": )" + std::to_string(destinations_) + R"(, "381": )" + std::to_string(cover_only) +
                       R"(, "8": )" + std::to_string(paper) + R"(}, "pages": [)";
    // Every page draws; the pages of a cover-only job are not printed.
    for (int i = 0; i < pages; ++i)
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "rectangle", "rect": [)" + std::to_string(100 + 10 * i) +
              ", 100, 900, 900]}]}";
    json += "]}";
    return morva::test::PrintJson(json, root_.path());
  }

  struct Job {
    std::u16string document;
    std::string bytes;
    std::vector<std::string> ops;
    std::vector<PdlItem> page_begins;
    std::vector<std::string> info;  // the job-information lines, without their prefix
    bool decoded = false;
  };
  // The printer's jobs after job `after`.
  std::vector<Job> jobs(DWORD after = 0) const {
    std::vector<Job> out;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) {
      if (j.id <= after) continue;
      Job job;
      job.document = j.document;
      job.bytes = morva::test::read_file(j.spool_file);
      auto decoded = morva::tools::DecodeSpoolFilePath(j.spool_file);
      job.decoded = decoded.ok && decoded.summary.jobs == 1;
      if (!job.decoded) ADD_FAILURE() << decoded.error << " at " << decoded.error_offset;
      for (const PdlItem& i : decoded.items) {
        if (i.kind == PdlItem::InfoLine) job.info.push_back(i.text.substr(std::string("@PJL COMMENT QZJOBINFO ").size()));
        if (i.kind == PdlItem::Operator) {
          job.ops.push_back(i.text);
          if (i.text == "Ec") job.page_begins.push_back(i);
        }
      }
      out.push_back(job);
    }
    return out;
  }
  static int count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
  }
  static int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  morva::test::TempRoot root_;
  std::u16string address_file_ = u"C:\\fax\\addresses.tmp";
  long destinations_ = 3;
};

TEST_F(FaxPrint, OneJobPerDestinationWithItsCoverPage) {
  auto r = print(2, 0);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto all = jobs();
  ASSERT_EQ(all.size(), 3u);
  const char* numbers[] = {"0301", "0302", "0303"};
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Job& job = all[i];
    SCOPED_TRACE("destination " + std::to_string(i));
    EXPECT_EQ(job.document, u"Fax");
    ASSERT_TRUE(job.decoded);
    // The cover page and the two pages of the document.
    EXPECT_EQ(count(job.ops, "Ec"), 3);
    EXPECT_GT(count(job.ops, "Dd"), 0);  // the cover's text in device fonts
    // The header addresses this destination alone.
    EXPECT_EQ(occurrences(job.bytes, "@FANU="), 1);
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_EQ(job.bytes.find(std::string("@FANU=") + numbers[k]) != std::string::npos, k == i) << numbers[k];
  }
}

TEST_F(FaxPrint, OneJobForAllDestinations) {
  auto r = print(1, 1);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto all = jobs();
  ASSERT_EQ(all.size(), 1u);
  ASSERT_TRUE(all[0].decoded);
  // The cover page (for the first destination) and the document's page.
  EXPECT_EQ(count(all[0].ops, "Ec"), 2);
  EXPECT_GT(count(all[0].ops, "Dd"), 0);
  EXPECT_EQ(occurrences(all[0].bytes, "@FANU="), 3);
}

TEST_F(FaxPrint, CoverOnlyJobPrintsItsCoverOnItsOwnPaper) {
  // Letter paper for the document: the cover has a sheet of its own (A4).
  auto r = print(2, 1, 1, 1);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto all = jobs();
  ASSERT_EQ(all.size(), 1u);
  ASSERT_TRUE(all[0].decoded);
  EXPECT_EQ(count(all[0].ops, "Ec"), 1);
  EXPECT_GT(count(all[0].ops, "Dd"), 0);
  // The pages' drawings succeed and leave nothing in the job.
  EXPECT_EQ(count(all[0].ops, "CG") + count(all[0].ops, "Cg"), 0);
  ASSERT_EQ(all[0].page_begins.size(), 1u);
  const PdlItem& begin = all[0].page_begins[0];
  ASSERT_EQ(begin.operands.size(), 5u);
  EXPECT_NEAR(begin.operands[3].f, 210.0, 0.01);
  EXPECT_NEAR(begin.operands[4].f, 297.0, 0.01);
}

// The job information of a fax: a fax with its cover page is estimated at
// its sheets and one more for the cover; without the cover it is its
// sheets. The cover is a page group like every page begun.
TEST_F(FaxPrint, TheJobInformationCountsTheCoverSheet) {
  const std::string group = "PAGEINFO=SIZE[*210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[0]:DUPLEX[SIMPLEX]";
  struct Case {
    const char* name;
    int pages;
    long one_job, cover_only, cover;
    std::vector<std::string> items;  // present in every job of the fax
    std::size_t groups;
  } cases[] = {
      {"cover, one job", 2, 1, 0, 1, {"JOBTYPE=DIRECTFAX", "ESTIMATEDSHEETS=3", "LOGICALPAGES=2"}, 3},
      {"cover, a job per destination", 3, 0, 0, 1, {"JOBTYPE=DIRECTFAX", "ESTIMATEDSHEETS=4", "LOGICALPAGES=3"}, 4},
      {"no cover", 2, 1, 0, 0, {"JOBTYPE=DIRECTFAX", "ESTIMATEDSHEETS=2"}, 2},
      {"cover only", 2, 1, 1, 1, {"JOBTYPE=PRINT", "LOGICALPAGES=1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD last = 0;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) last = std::max(last, j.id);
    auto r = print(c.pages, c.one_job, c.cover_only, 9, c.cover);
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    auto all = jobs(last);
    ASSERT_EQ(all.size(), c.one_job ? 1u : 3u);
    for (const Job& job : all) {
      for (const std::string& item : c.items)
        EXPECT_NE(std::find(job.info.begin(), job.info.end(), item), job.info.end())
            << item << " in " << ::testing::PrintToString(job.info);
      EXPECT_EQ(static_cast<std::size_t>(std::count(job.info.begin(), job.info.end(), group)), c.groups)
          << ::testing::PrintToString(job.info);
    }
  }
}

// The address file the fax sheet made for the job (a temporary file of the
// driver's own) is deleted at the document's end; a file the application
// named in its settings is read and kept, also when it breaks the job.
TEST_F(FaxPrint, OnlyTheDriversOwnAddressFileIsDeletedAtTheDocumentEnd) {
  WCHAR temp[MAX_PATH] = {}, own[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::string list = destination_list({{u"Ann", u"0301"}, {u"Ben", u"0302"}});
  for (long one_job : {0, 1}) {
    ASSERT_NE(GetTempFileNameW(temp, u"QZF", 0, own), 0u);
    address_file_ = own;
    morva::test::write_file(morva::platform::native_path(address_file_), list);
    auto r = print(1, one_job);
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    EXPECT_FALSE(std::filesystem::exists(morva::platform::native_path(address_file_))) << "one job " << one_job;
  }
  struct Case {
    std::u16string file;
    std::string content;
  } cases[] = {
      {u"C:\\fax\\addresses.tmp", list},
      {u"C:\\Users\\Public\\QZF12.tmp", list},
      {u"C:\\Users\\Public\\report.doc", "not a destination list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(morva::u16_to_utf8(c.file));
    address_file_ = c.file;
    morva::test::write_file(morva::platform::native_path(c.file), c.content);
    print(1, 0);
    EXPECT_EQ(morva::test::read_file(morva::platform::native_path(c.file)), c.content);
  }
}

// The destination count of the settings makes a job header and a job per
// destination: a count beyond what the device can have fails the job at
// its start, with nothing left in the spooler, instead of building that
// many headers.
TEST_F(FaxPrint, ADestinationCountBeyondTheDevicesFailsTheJob) {
  for (long count : {5000L, 65535L}) {
    SCOPED_TRACE(count);
    destinations_ = count;
    auto r = print(1, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failed_entry, "DrvDocumentEvent(STARTDOCPOST)");
    EXPECT_TRUE(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).empty());
  }
  destinations_ = 3;
  auto r = print(1, 0);
  EXPECT_TRUE(r.ok) << r.error << " " << r.failed_entry;
}

}  // namespace

namespace {

// A destination whose name has a letter the printer's cover-page font
// lacks: its fax goes out with its cover page (the letter shown as '?'),
// and the destination's attribute line carries the whole name (UTF-8).
TEST_F(FaxPrint, ADestinationNameBeyondTheCoverFontStillGetsItsFax) {
  const std::string file = morva::platform::native_path(u"C:\\fax\\addresses.tmp");
  morva::test::write_file(
      file, destination_list({{u"Ann", u"0301"}, {u"Bernd M\u00fcller", u"0302"}, {u"Cid", u"0303"}}));
  auto r = print(2, 0);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto all = jobs();
  ASSERT_EQ(all.size(), 3u);
  for (const Job& job : all) {
    ASSERT_TRUE(job.decoded);
    EXPECT_EQ(count(job.ops, "Ec"), 3);
    EXPECT_GT(count(job.ops, "Dd"), 0);
  }
  // "Bernd Müller" in UTF-8, Base64.
  EXPECT_NE(all[1].bytes.find("@FANU=0302{20}{30}{7QmVybmQgTcO8bGxlcg==}"), std::string::npos);
  // The cover's text codes are 16-bit, high byte first.
  EXPECT_NE(all[1].bytes.find(std::string("\0M\0?\0l\0l\0e\0r", 12)), std::string::npos);
}

}  // namespace
