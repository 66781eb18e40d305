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
#include "printer_settings_store.h"
#include "temp_root.h"
#include "win/files.h"
#include "win/machine_settings.h"
#include "win/msgbox.h"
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
    morva::platform::reset_message_boxes();
  }
  void TearDown() override { morva::platform::reset_message_boxes(); }

  morva::print_host::PrintResult print(int pages, long one_job, long cover_only = 0, long paper = 9, long cover = 1) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Fax", "units": "px",
        "ddmid": {"375": )" + nlohmann::json(morva::u16_to_utf8(address_file_)).dump() + R"(, "376": )" +
                       std::to_string(cover) + R"(, "377": )" + std::to_string(cover_kind_) + R"(, "379": )" +
                       std::to_string(one_job) + R"(, "380": )" + std::to_string(destinations_) + R"(, "381": )" + std::to_string(cover_only) +
                       (paper ? R"(, "8": )" + std::to_string(paper) : std::string()) + extra_ + R"(}, "pages": )";
    if (!pages_.empty()) return morva::test::PrintJson(json + pages_ + "}", root_.path());
    json += "[";
    // Every page draws; the pages of a cover-only job are not printed.
    for (int i = 0; i < pages; ++i)
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "rectangle", "rect": [)" + std::to_string(100 + 10 * i) +
              ", 100, 900, 900]}]}";
    json += "]}";
    return morva::test::PrintJson(json, root_.path());
  }

  struct Job {
    std::u16string document;
    bool complete = false;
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
      job.complete = (j.status & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED)) != 0;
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
  long cover_kind_ = 1;
  std::string extra_;  // further settings, each with its leading comma
  std::string pages_;  // the pages as JSON, in place of `pages` drawn ones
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
  destinations_ = 2;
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

// Letters of the code page print on the cover in the printer's cover
// fonts, whose widths cover the whole code page: "Bernd Müller" and the
// subject "Grüße" as they are. A letter outside the code page is shown as
// the code page's nearest letter ("Łukasz" as "Lukasz"); every attribute
// line carries the whole name (UTF-8).
TEST_F(FaxPrint, CoverTextsPrintEveryLetterOfTheCodePage) {
  const std::string file = morva::platform::native_path(u"C:\\fax\\addresses.tmp");
  morva::test::write_file(file, morva::test::FaxDestinationList({{u"Ann", u"0301"},
                                                                  {u"Bernd M\u00fcller", u"0302"},
                                                                  {u"\u0141ukasz", u"0303"}},
                                                                 u"Gr\u00fc\u00dfe", u"Ol\u00e9"));
  auto r = print(2, 0);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto all = jobs();
  ASSERT_EQ(all.size(), 3u);
  // The cover's text codes are 16-bit, high byte first.
  auto codes = [](const std::string& ansi) {
    std::string out;
    for (char c : ansi) out += std::string(1, '\0') + c;
    return out;
  };
  for (const Job& job : all) {
    ASSERT_TRUE(job.decoded);
    EXPECT_EQ(count(job.ops, "Ec"), 3);
    EXPECT_NE(job.bytes.find(codes("Gr\xFC\xDF" "e")), std::string::npos);
  }
  EXPECT_NE(all[1].bytes.find(codes("M\xFCller")), std::string::npos);
  EXPECT_NE(all[2].bytes.find(codes("Lukasz")), std::string::npos);
  // "Bernd Müller" and "Łukasz" in UTF-8, Base64.
  EXPECT_NE(all[1].bytes.find("@FANU=0302{20}{30}{7QmVybmQgTcO8bGxlcg==}"), std::string::npos);
  EXPECT_NE(all[2].bytes.find("@FANU=0303{20}{30}{7xYF1a2Fzeg==}"), std::string::npos);
}


// On a model whose cover font has no letters beyond ASCII (the fixed-pitch
// font), a letter it lacks is shown as '?' and the destination still gets
// its fax, its attribute line carrying the whole name.
TEST_F(FaxPrint, ALetterBeyondTheCoverFontComesFromAnotherFace) {
  std::string error;
  ASSERT_TRUE(morva::test::install_fax_device_printer(
      root_.path(), false, &error,
      [](nlohmann::json& d, const std::string&) { d["main"]["fields"]["27"] = nlohmann::json::array({0x0100, 0x0100}); }))
      << error;
  morva::test::write_file(morva::platform::native_path(u"C:\\fax\\addresses.tmp"),
                          destination_list({{u"Ann", u"0301"}, {u"Bernd M\u00fcller", u"0302"}, {u"Cid", u"0303"}}));
  auto r = print(2, 0);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto all = jobs();
  ASSERT_EQ(all.size(), 3u);
  for (const Job& job : all) EXPECT_EQ(count(job.ops, "Ec"), 3);
  // The cover's text codes are 16-bit, high byte first: the letter's place
  // is left blank and its glyph drawn from an installed face.
  EXPECT_NE(all[1].bytes.find(std::string("\0M\0 \0l\0l\0e\0r", 12)), std::string::npos);
  EXPECT_EQ(count(all[1].ops, "Cp"), 1);
  EXPECT_EQ(count(all[0].ops, "Cp"), 0);
  EXPECT_NE(all[1].bytes.find("@FANU=0302{20}{30}{7QmVybmQgTcO8bGxlcg==}"), std::string::npos);
}

}  // namespace

namespace {

// What a crafted address file tries to put into the job header: a line of
// its own (COPIES=99) or attribute items of its own (75bGx).
// The PJL of a spool file: its header up to the language switch, and its
// trailer from the last UEL on (the PDL between them is length-coded).
bool forged(const std::string& bytes) {
  const std::size_t enter = bytes.find("@PJL ENTER LANGUAGE");
  const std::size_t trailer = bytes.rfind("\x1b%-12345X");
  const std::string pjl = bytes.substr(0, enter) + (trailer > enter && trailer != std::string::npos
                                                        ? bytes.substr(trailer)
                                                        : std::string());
  return pjl.find("COPIES=99") != std::string::npos || pjl.find("75bGx") != std::string::npos;
}

// A destination number that would end its quoted field, its braced item or
// its line in the job header, or that is not ASCII, is refused: a job per
// destination fails that destination alone and tells the user why; a job
// for all destinations is refused at the document's start, nothing
// spooled. No spooled byte carries the forged line or items. Under code
// page 932 the second bytes of "±" and "＋" are those of "}" and "{".
TEST_F(FaxPrint, DestinationNumbersThatWouldBreakOutOfTheHeaderAreRefused) {
  const std::u16string line_breaker = u"0301\"\r\n@PJL SET COPIES=99\r\n@PJL SET JOBATTR=\"x";
  const std::u16string item_forger = u"0302}{75bGx";
  struct Case {
    const char* what;
    std::vector<std::pair<std::u16string, std::u16string>> list;
    std::u16string refused;                // the name the user is told of
    std::vector<const char*> sent;         // numbers of the complete jobs
    const char* acp = "";                  // the code page, when not the default
  } cases[] = {
      {"a line in the middle", {{u"Ann", u"0300"}, {u"Eve", line_breaker}, {u"Cid", u"0303"}}, u"Eve", {"0300", "0303"}},
      {"items first", {{u"Mal", item_forger}, {u"Ben", u"0302"}, {u"Cid", u"0303"}}, u"Mal", {"0302", "0303"}},
      {"a control character last", {{u"Ann", u"0300"}, {u"Ben", u"0302"}, {u"Tab", u"03\t03"}}, u"Tab", {"0300", "0302"}},
      {"trail bytes of braces", {{u"Ann", u"0300"}, {u"Mal", u"0301\u00b1\uff0b75bGx\u00b1"}, {u"Cid", u"0303"}}, u"Mal",
       {"0300", "0303"}, "932"},
      {"full-width digits", {{u"Ann", u"0300"}, {u"Ben", u"0302"}, {u"Wid", u"\uff10\uff13\uff10\uff13"}}, u"Wid",
       {"0300", "0302"}, "932"},
      {"a Latin letter", {{u"\u00c5sa", u"03\u00e901"}, {u"Ben", u"0302"}, {u"Cid", u"0303"}}, u"\u00c5sa",
       {"0302", "0303"}},
  };
  // The headers built by the graphics library, or by the interface
  // library at the document's start (setting 1333).
  for (const Case& c : cases)
    for (const char* headers : {"0", "1"})
    for (long one_job : {0L, 1L}) {
      SCOPED_TRACE(std::string(c.what) + (one_job ? ", one job" : ", a job per destination") + ", 1333 = " + headers);
      extra_ = std::string(R"(, "1333": )") + headers;
      ASSERT_TRUE(morva::platform::set_machine_setting("acp", c.acp));
      morva::platform::reset_message_boxes();
      morva::test::write_file(morva::platform::native_path(address_file_), destination_list(c.list));
      DWORD last = 0;
      for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) last = std::max(last, j.id);
      auto r = print(1, one_job);
      std::vector<std::string> sent;
      for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) {
        if (j.id <= last) continue;
        const std::string bytes = morva::test::read_file(j.spool_file);
        EXPECT_FALSE(forged(bytes)) << "job " << j.id;
        if (!(j.status & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED))) continue;
        ASSERT_EQ(occurrences(bytes, "@FANU="), 1) << "job " << j.id;
        const std::size_t at = bytes.find("@FANU=") + 6;
        sent.push_back(bytes.substr(at, 4));
      }
      const auto boxes = morva::platform::message_box_log();
      ASSERT_EQ(boxes.size(), 1u);
      const std::string text = morva::u16_to_utf8(boxes[0].text);
      EXPECT_NE(boxes[0].text.find(c.refused), std::u16string::npos) << text;
      EXPECT_NE(text.find("other than ASCII, or a quotation mark, a brace or a control character"), std::string::npos)
          << text;
      if (one_job) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failed_entry, "DrvDocumentEvent(STARTDOCPOST)");
        EXPECT_TRUE(sent.empty());
      } else {
        // The first destination sent is the print's own job: a refused
        // first destination leaves it to the next, and the print succeeds
        // with the others sent.
        EXPECT_TRUE(r.ok) << r.error << " " << r.failed_entry;
        EXPECT_EQ(sent, std::vector<std::string>(c.sent.begin(), c.sent.end()));
        // Only the refused destination is named.
        for (const auto& [name, number] : c.list) {
          if (name == c.refused) continue;
          EXPECT_EQ(boxes[0].text.find(name), std::u16string::npos) << text;
        }
      }
    }
}

// The address file against the job's destination count: a file holding
// another count than the settings, an empty list or a count of 0 is
// refused before anything is spooled, and the user reads both counts.
TEST_F(FaxPrint, AnAddressFileThatDisagreesWithTheDestinationCountIsRefused) {
  const auto two = std::vector<std::pair<std::u16string, std::u16string>>{{u"Ann", u"0301"}, {u"Ben", u"0302"}};
  const auto three =
      std::vector<std::pair<std::u16string, std::u16string>>{{u"Ann", u"0301"}, {u"Ben", u"0302"}, {u"Cid", u"0303"}};
  const auto one = std::vector<std::pair<std::u16string, std::u16string>>{{u"Ann", u"0301"}};
  struct Case {
    const char* what;
    std::vector<std::pair<std::u16string, std::u16string>> list;
    long count, one_job;
    std::vector<const char*> told;
  } cases[] = {
      {"fewer entries, one job", two, 3, 1, {"holds 2 destinations", "destination count is 3"}},
      {"fewer entries, a job each", two, 3, 0, {"holds 2 destinations", "destination count is 3"}},
      {"more entries, a job each", three, 2, 0, {"holds 3 destinations", "destination count is 2"}},
      {"an empty list", {}, 1, 1, {"holds no destination"}},
      {"an empty list, count 0", {}, 0, 0, {"holds no destination"}},
      {"one entry, count 0", one, 0, 1, {"holds 1 destination,", "destination count is 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    morva::platform::reset_message_boxes();
    morva::test::write_file(morva::platform::native_path(address_file_), destination_list(c.list));
    destinations_ = c.count;
    auto r = print(1, c.one_job);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failed_entry, "DrvDocumentEvent(STARTDOCPOST)");
    EXPECT_TRUE(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).empty());
    const auto boxes = morva::platform::message_box_log();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text = morva::u16_to_utf8(boxes[0].text);
    EXPECT_NE(text.find("addresses.tmp"), std::string::npos) << text;
    for (const char* told : c.told) EXPECT_NE(text.find(told), std::string::npos) << told << " in " << text;
  }
  // A test fax (cover only) names the one destination it goes to, whatever
  // the sheet's count.
  morva::test::write_file(morva::platform::native_path(address_file_), destination_list(one));
  destinations_ = 3;
  auto r = print(1, 1, 1);
  EXPECT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(occurrences(jobs()[0].bytes, "@FANU="), 1);
}

// Names that reach the job header from outside: a document name or a user
// name that would end its quoted field or its line, or a job attribute's
// item, is not written; the header keeps its own lines. Names are judged
// as written, after the code page's best fit has turned full-width
// quotation marks and braces into the ASCII ones.
TEST_F(FaxPrint, NamesThatWouldBreakOutOfTheHeaderAreLeftOut) {
  struct Case {
    const char* what;
    std::string document, user;
    std::vector<std::string> kept;  // lines the header must still hold
  } cases[] = {
      {"document name", "Fax\\\"\\r\\n@PJL SET COPIES=99", "ann", {"@PJL SET JOBATTR=\"@JOAU=ann\""}},
      {"user name with a line", "Fax", "ann\r\n@PJL SET COPIES=99", {"@PJL JOB NAME=Fax"}},
      {"user name with a quotation mark", "Fax", "ann\"\r\n@PJL SET COPIES=99", {"@PJL SET JOBATTR=\"@JOAU=ann\""}},
      {"user name with braces", "Fax", "ann}{75bGx", {"@PJL JOB NAME=Fax"}},
      {"user name with full-width braces", "Fax", "ann\uff5d\uff5b75bGx", {"@PJL JOB NAME=Fax"}},
      {"document name with full-width quotation marks", "Fax\uff02 \uff5b75bGx\uff5d\uff02", "ann",
       {"@PJL SET JOBATTR=\"@JOAU=ann\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(morva::platform::set_machine_setting("user_name", c.user));
    const std::string json = R"({"printer": "Morva Demo Printer", "document": ")" + c.document +
                             R"(", "units": "px", "ddmid": {"375": "C:\\fax\\addresses.tmp", "376": 0, "379": 1,
                             "380": 3}, "pages": [{"ops": [{"op": "rectangle", "rect": [1, 1, 9, 9]}]}]})";
    DWORD last = 0;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) last = std::max(last, j.id);
    auto r = morva::test::PrintJson(json, root_.path());
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    const std::string bytes = morva::test::read_file(morva::platform::job_spool_file(r.job_id));
    EXPECT_FALSE(forged(bytes)) << bytes.substr(0, bytes.find("@PJL ENTER"));
    for (const std::string& line : c.kept)
      EXPECT_NE(bytes.find(line + "\n"), std::string::npos) << line << " in " << bytes.substr(0, bytes.find("@PJL ENTER"));
  }
  morva::platform::set_machine_setting("user_name", "user");
}

}  // namespace

namespace {

// The standard cover sheet (377 = 0) on a model that names no cover sheet
// file: no destination gets the fax, and the user reads why, for a job per
// destination and for one job for all.
TEST_F(FaxPrint, AStandardCoverWithoutItsFileNamesTheReason) {
  cover_kind_ = 0;
  for (long one_job : {0L, 1L}) {
    SCOPED_TRACE(one_job ? "one job" : "a job per destination");
    morva::platform::reset_message_boxes();
    auto r = print(1, one_job);
    EXPECT_FALSE(r.ok);
    const auto boxes = morva::platform::message_box_log();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text = morva::u16_to_utf8(boxes[0].text);
    for (const char* name : {"Ann (0301)", "Ben (0302)", "Cid (0303)"})
      EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
    EXPECT_NE(text.find("has no cover sheet file"), std::string::npos) << text;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter))
      EXPECT_FALSE(j.status & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED)) << "job " << j.id;
  }
}

}  // namespace

namespace {

// The matrices ("Aa") of a job's first page (its cover) before its first
// text, each as six numbers.
std::vector<std::vector<double>> cover_matrices(const std::string& spool_file) {
  std::vector<std::vector<double>> out;
  const auto decoded = morva::tools::DecodeSpoolFilePath(spool_file);
  bool begun = false;
  for (const PdlItem& i : decoded.items) {
    if (i.kind != PdlItem::Operator) continue;
    if (i.text == "Ec") {
      if (begun) break;
      begun = true;
    }
    if (i.text == "Dd") break;
    if (i.text == "Aa" && i.operands.size() == 6) {
      std::vector<double> m;
      for (const auto& o : i.operands) m.push_back(o.f);
      out.push_back(m);
    }
  }
  return out;
}

// The cover's cell transform is set twice, of the job's page and then of
// the cover's own upright page at 600 dpi: the cover's texts are placed
// from its printable area's top left (the demo A4 sheet's printable area
// begins 4.2 mm in from the left and the top), whatever the job's layout.
// In a landscape job the printer feeds every sheet across, so the upright
// cover is turned a quarter onto it, its top at the sheet's left.
TEST_F(FaxPrint, TheCoverIsPlacedByItsOwnCellTransform) {
  const std::vector<double> upright = {72.0 / 600, 0, 0, -72.0 / 600, 42 * 72 / 254.0, (2970 - 42) * 72 / 254.0};
  const std::vector<double> turned_texts = {0, 72.0 / 600, 72.0 / 600, 0, 42 * 72 / 254.0, 42 * 72 / 254.0};
  const std::vector<double> turned_form = {0, 1, -1, 0, 2970 * 72 / 254.0, 0};
  struct Case {
    const char* what;
    long one_job;
    std::string extra;  // further settings of the job
    const std::vector<double>& cover;
  } cases[] = {
      {"a job per destination", 0, "", upright},
      {"one job, two pages a sheet", 1, R"(, "295": 2)", upright},
      {"one job, landscape", 1, R"(, "7": 2)", turned_texts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD last = 0;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) last = std::max(last, j.id);
    extra_ = c.extra;
    auto r = print(1, c.one_job);
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) {
      if (j.id <= last) continue;
      const auto matrices = cover_matrices(j.spool_file);
      // A turned cover's form is turned with it first: the upright sheet's
      // points a quarter turn onto the sheet fed across.
      const bool turned = &c.cover == &turned_texts;
      ASSERT_EQ(matrices.size(), turned ? 3u : 2u) << "job " << j.id;
      if (turned)
        for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(matrices[0][k], turned_form[k], 1e-3) << "job " << j.id << " " << k;
      for (std::size_t k = 0; k < 6; ++k)
        EXPECT_NEAR(matrices.back()[k], c.cover[k], 1e-3) << "job " << j.id << " " << k;
    }
  }
}

// The cover page opens with the job flags through the writer's cache, as
// every page of the job does: once on the cover, with the job's values,
// and once more on the document's page after the cover reset the cache.
TEST_F(FaxPrint, TheCoverCarriesTheJobFlagsOnceThroughTheWritersCache) {
  store_printer_settings({{8205, 0x01010701}});
  extra_ = R"(, "1293": 1, "1294": 0)";
  auto r = print(1, 1);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  const auto all = jobs();
  ASSERT_EQ(all.size(), 1u);
  std::vector<std::vector<std::string>> pages;
  for (const std::string& op : all[0].ops) {
    if (op == "Ec") pages.emplace_back();
    if (!pages.empty() && (op == "FF" || op == "AI")) pages.back().push_back(op);
  }
  ASSERT_EQ(pages.size(), 2u) << "the cover and the document's page";
  for (const auto& flags : pages) EXPECT_EQ(flags, (std::vector<std::string>{"FF", "AI"}));
  // FF carries 0x1 for 1293 on and 1294 off; AI the 1293 flag.
  const auto decoded = morva::tools::DecodeSpoolFilePath(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).back().spool_file);
  for (const PdlItem& i : decoded.items)
    if (i.kind == PdlItem::Operator && (i.text == "FF" || i.text == "AI")) {
      ASSERT_FALSE(i.operands.empty()) << i.text;
      EXPECT_EQ(i.operands[0].i, 1) << i.text;
    }
}

// A fax with the model's standard cover sheet file, sent once per
// destination: every destination's cover takes the job's sheet as the job
// output began, not the paper of the document's last page.
class FaxPrintWithCoverFile : public FaxPrint {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(morva::test::install_fax_device_printer(root_.path(), true, &error)) << error;
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(morva::gfx_demo::kDemoPrinter), &printer, nullptr));
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 3, info.data(), needed, &needed));
    ClosePrinter(printer);
    const std::u16string data_file = reinterpret_cast<const DRIVER_INFO_3W*>(info.data())->pDataFile;
    // An empty cover sheet file: the cover is its texts alone.
    morva::test::write_file(
        morva::platform::native_path(data_file.substr(0, data_file.rfind(u'\\') + 1) + u"FAXCOVER.BIN"), "");
    morva::test::write_file(morva::platform::native_path(u"C:\\fax\\addresses.tmp"),
                            morva::test::FaxDestinationList({{u"Ann", u"0301"}, {u"Ben", u"0302"}}));
    destinations_ = 2;
    cover_kind_ = 0;
    morva::platform::reset_message_boxes();
  }
};

TEST_F(FaxPrintWithCoverFile, EachDestinationsCoverTakesTheJobsSheet) {
  // The output paper follows each page's: A4, then a Letter page after a
  // reset of the DC.
  extra_ = R"(, "262": 267)";
  pages_ = R"([{"ops": [{"op": "rectangle", "rect": [100, 100, 900, 900]}]},
      {"devmode": {"dmFormName": "Letter"}, "ops": [{"op": "rectangle", "rect": [100, 100, 900, 900]}]}])";
  auto r = print(2, 0, 0, 0);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto all = jobs();
  ASSERT_EQ(all.size(), 2u);
  for (const Job& job : all) {
    ASSERT_EQ(job.page_begins.size(), 3u);
    // The cover, on the job's A4 sheet; the pages as they were drawn.
    const float sizes[3][2] = {{210.0f, 297.0f}, {210.0f, 297.0f}, {215.9f, 279.4f}};
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_EQ(job.page_begins[k].operands.size(), 5u);
      EXPECT_NEAR(job.page_begins[k].operands[3].f, sizes[k][0], 0.1) << k;
      EXPECT_NEAR(job.page_begins[k].operands[4].f, sizes[k][1], 0.1) << k;
    }
    EXPECT_EQ(job.page_begins[0].operands[2].i, job.page_begins[1].operands[2].i);
  }
  EXPECT_TRUE(morva::platform::message_box_log().empty());
}

}  // namespace
