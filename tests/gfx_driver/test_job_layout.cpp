// Sheets, back faces, banner pages, per-page duplex, paper selection and
// DEVMODE changes between pages, printed on the demo printer through the
// print host and the real graphics driver and read back by the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gfx_demo.h"
#include "gfx_print_job.h"
#include "document.h"
#include "settings/database/ddd_file.h"
#include "settings/items/item_access.h"
#include "settings/stores/printer_settings.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "printer_settings_store.h"
#include "printer_dc.h"
#include "temp_root.h"
#include "win/modules.h"
#include "win/msgbox.h"
#include "win/files.h"
#include "win/paths.h"
#include "win/spooler.h"

namespace {

using morva::tools::PdlDecodeResult;
using morva::tools::PdlItem;

using morva::test::DcDevmode;

class JobLayout : public ::testing::Test {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }
  void TearDown() override { morva::platform::clear_spool_faults(); }

  // Prints `pages` pages with one line each; `settings` are the document's
  // extra top-level members, `page_devmode[i]` the DEVMODE fields that
  // change before page i.
  morva::print_host::PrintResult print(const std::string& settings, int pages,
                                       const std::vector<std::string>& page_devmode = {}) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Layout", "units": "px")";
    if (!settings.empty()) json += ", " + settings;
    json += R"(, "pages": [)";
    for (int i = 0; i < pages; ++i) {
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [100, 100], "to": [400, 300]}])";
      if (static_cast<std::size_t>(i) < page_devmode.size() && !page_devmode[i].empty())
        json += R"(, "devmode": )" + page_devmode[i];
      json += "}";
    }
    json += "]}";
    auto r = morva::test::PrintJson(json, root_.path());
    load(r.ok ? r.job_id : 0);
    return r;
  }

  // As print(), but on a DC whose DEVMODEs are DC DEVMODEs of the printer's
  // defaults with the fields written into it, which the driver takes as
  // they are (an application handing it DC DEVMODEs of its own): `fields`
  // make the DC, `page_fields[i]` (over them) reset it before page i, and
  // the next page without any goes back to the document's.
  bool print_dc(const std::map<std::string, std::string>& fields, const std::map<WORD, std::string>& ddmid,
                int pages, const std::vector<std::map<std::string, std::string>>& page_fields = {}) {
    std::string error;
    auto devmode_of = [&](const std::map<std::string, std::string>& over) {
      std::map<std::string, std::string> all = fields;
      for (const auto& [k, v] : over) all[k] = v;
      return DcDevmode(all, ddmid);
    };
    const std::vector<BYTE> document = devmode_of({});
    load(0);
    auto dc = morva::print_host::PrinterDc::create(morva::gfx_demo::kDemoPrinter,
                                                   reinterpret_cast<const DEVMODEW*>(document.data()), &error);
    if (!dc || !dc->start_doc(u"Layout")) return false;
    bool own = false;
    for (int i = 0; i < pages; ++i) {
      const bool has = static_cast<std::size_t>(i) < page_fields.size() && !page_fields[i].empty();
      if ((has || own) && !dc->reset_dc(has ? devmode_of(page_fields[i]) : document)) return false;
      own = has;
      if (!dc->start_page() || !dc->move_to({100, 100}) || !dc->line_to({400, 300}) || !dc->end_page()) return false;
    }
    if (!dc->end_doc()) return false;
    load(dc->job_id());
    return true;
  }

  // The decoded spool file of a job (none for 0).
  void load(DWORD job) {
    decoded_ = {};
    bytes_.clear();
    if (!job) return;
    std::string path = morva::platform::job_spool_file(job);
    decoded_ = morva::tools::DecodeSpoolFilePath(path);
    bytes_ = morva::test::read_file(path);
  }

  // The sheet-level sequence: page begins with their source, sheet ends,
  // page ends, sheet changes, duplex values and the back-face comment.
  std::vector<std::string> frame() const {
    std::vector<std::string> out;
    for (const PdlItem& i : decoded_.items) {
      if (i.kind != PdlItem::Operator) continue;
      const std::string& n = i.text;
      if (n == "Ec")
        out.push_back("Ec" + std::to_string(operand(i, 1)));
      else if (n == "FE" || n == "FH")
        out.push_back(n + std::to_string(operand(i, 0)) + (n == "FH" ? "," + std::to_string(operand(i, 1)) : ""));
      else if (n == "FB" || n == "ED" || n == "FC" || n == "EB")
        out.push_back(n);
      else if (n == "EP" && comment(i).find("skip backface of duplex") != std::string::npos)
        out.push_back("skip");
      else if (n == "EP" && comment(i).find("EndJob with left Nup") != std::string::npos)
        out.push_back("left");
    }
    return out;
  }
  static std::int64_t operand(const PdlItem& item, std::size_t n) {
    return n < item.operands.size() ? item.operands[n].i : -1;
  }
  std::string comment(const PdlItem& item) const {
    for (const auto& v : item.operands)
      if (v.kind == morva::tools::PdlValue::Bytes && v.offset + static_cast<std::size_t>(v.i) <= bytes_.size())
        return bytes_.substr(v.offset, static_cast<std::size_t>(v.i));
    return {};
  }
  std::vector<const PdlItem*> ops(const std::string& name) const {
    std::vector<const PdlItem*> out;
    for (const PdlItem& i : decoded_.items)
      if (i.kind == PdlItem::Operator && i.text == name) out.push_back(&i);
    return out;
  }

  morva::test::TempRoot root_;
  PdlDecodeResult decoded_;
  std::string bytes_;
};

// A page on the demo printer's automatic tray (source 7).
const std::vector<std::string> kPage = {"Ec7", "FB", "ED"};

std::vector<std::string> pages(int n, std::vector<std::string> tail = {}) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), kPage.begin(), kPage.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST_F(JobLayout, TwoSidedSheetsGetABlankBackFaceOnlyWhereTheJobAsks) {
  struct Case {
    const char* name;
    const char* settings;
    int pages;
    std::vector<std::string> frame;
    DWORD version = 0x01010501;  // the printer's PDL version
  } cases[] = {
      {"one-sided", R"("devmode": {"dmDuplex": "1"})", 3, pages(3, {"EB"})},
      // The printer turns an odd last sheet over by itself.
      {"two-sided", R"("devmode": {"dmDuplex": "2"})", 3, pages(3, {"EB"})},
      // Pages played last first need the empty side written. They are
      // recorded and played at the document end, after the skip event
      // that the fill wrote at once.
      {"reverse order, odd", R"("devmode": {"dmDuplex": "2"}, "ddmid": {"1312": 1})", 3,
       [] { auto f = pages(4, {"EB"}); f.insert(f.begin(), "skip"); return f; }()},
      {"reverse order, even", R"("devmode": {"dmDuplex": "2"}, "ddmid": {"1312": 1})", 2, pages(2, {"EB"})},
      // From this version on a blank page ends with its own sheet value.
      // The sheet keeps its sides: the page in front, the blank behind.
      {"reverse order, newer printer", R"("devmode": {"dmDuplex": "2"}, "ddmid": {"1312": 1})", 1,
       {"skip", "Ec7", "FB", "ED", "Ec7", "FE17", "ED", "EB"}, 0x01020000},
  };
  for (const Case& c : cases) {
    store_printer_settings({{8205, c.version}});
    auto r = print(c.settings, c.pages);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error << " " << r.failed_entry;
    ASSERT_TRUE(decoded_.ok) << c.name << ": " << decoded_.error;
    EXPECT_EQ(frame(), c.frame) << c.name;
  }
}

TEST_F(JobLayout, SheetsHoldTheirLogicalPagesAndTheDocumentEndClosesAPartOne) {
  auto r = print(R"("ddmid": {"295": 4})", 6);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  ASSERT_TRUE(decoded_.ok) << decoded_.error;
  EXPECT_EQ(frame(), (std::vector<std::string>{"Ec7", "FB", "ED", "Ec7", "left", "FB", "ED", "EB"}));
  EXPECT_EQ(decoded_.summary.pages, 2u);
  // A document without pages writes nothing and still succeeds.
  std::string error;
  auto dc = morva::print_host::PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error);
  ASSERT_NE(dc, nullptr) << error;
  ASSERT_TRUE(dc->start_doc(u"Empty")) << dc->failed_entry();
  const DWORD job = dc->job_id();
  EXPECT_TRUE(dc->end_doc()) << dc->failed_entry();
  EXPECT_EQ(morva::test::read_file(morva::platform::job_spool_file(job)), "");
}

// A layout value outside its table is refused before anything is spooled;
// the scale counts only while the fixed scale is on.
TEST_F(JobLayout, ALayoutValueOutsideItsTableIsRefused) {
  struct Case {
    const char* ddmid;
    bool ok;
  } cases[] = {
      {R"({"1281": 1, "263": 400})", true},
      {R"({"1281": 1, "263": 24})", false},
      {R"({"1281": 0, "263": 24})", true},  // scaling off: 100 %
      {R"({"295": 4, "1281": 1, "263": 24})", false},
      {R"({"295": 3})", false},
      {R"({"264": 7})", false},
  };
  std::vector<DWORD> printed;
  for (const Case& c : cases) {
    auto r = print(std::string(R"("ddmid": )") + c.ddmid, 1);
    EXPECT_EQ(r.ok, c.ok) << c.ddmid << " " << r.error;
    if (r.ok) printed.push_back(r.job_id);
  }
  // The refused documents left no job.
  for (const auto& job : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter))
    EXPECT_NE(std::find(printed.begin(), printed.end(), job.id), printed.end()) << job.id;
}

// The job flags open a logical page through the writer's cache of the
// sheet's state: a sheet carries them once, however many pages it holds.
TEST_F(JobLayout, EveryLogicalPageCarriesTheJobFlagsForPrintersThatKnowThem) {
  struct Case {
    DWORD version;
    const char* ddmid;
    int pages;
    std::size_t written;  // FF and AI each
    std::int64_t ff, ai;
  } cases[] = {
      {0x01010601, R"({"1293": 1, "1294": 1})", 2, 0, -1, -1},
      {0x01010701, R"({"1293": 1, "1294": 1})", 2, 2, 5, 1},
      {0x01010701, R"({"1293": 0, "1294": 1})", 2, 2, 4, 0},
      {0x01010701, R"({"1293": 0, "1294": 0})", 2, 2, 0, 0},
      {0x01010701, R"({"1293": 1, "1294": 0, "295": 2})", 4, 2, 1, 1},
      {0x01010701, R"({"1293": 1, "1294": 1, "295": 4})", 4, 1, 5, 1},
  };
  for (const Case& c : cases) {
    store_printer_settings({{8205, c.version}});
    auto r = print(std::string(R"("ddmid": )") + c.ddmid, c.pages);
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    auto ff = ops("FF"), ai = ops("AI");
    ASSERT_EQ(ff.size(), c.written) << c.ddmid;
    ASSERT_EQ(ai.size(), ff.size()) << c.ddmid;
    for (std::size_t i = 0; i < ff.size(); ++i) {
      EXPECT_EQ(operand(*ff[i], 0), c.ff) << c.ddmid;
      EXPECT_EQ(operand(*ai[i], 0), c.ai) << c.ddmid;
    }
  }
}

// Pages in reverse order are recorded first; a job of more pages than the
// recording's tables first hold grows them and keeps every page: each
// comes out once, last page first.
TEST_F(JobLayout, AReversedJobLongerThanTheRecordingTablesKeepsEveryPage) {
  const int n = 170;
  std::string json = R"({"printer": "Morva Demo Printer", "document": "Long", "units": "px",
      "ddmid": {"1312": 1}, "pages": [)";
  for (int i = 0; i < n; ++i)
    json += std::string(i ? "," : "") + R"({"ops": [{"op": "brush", "style": "solid", "color": "#000000"},
        {"op": "pen", "style": "null"}, {"op": "rectangle", "rect": [100, )" +
            std::to_string(100 + i) + ", 400, " + std::to_string(300 + i) + "]}]}";
  json += "]}";
  auto r = morva::test::PrintJson(json, root_.path());
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  decoded_ = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(r.job_id));
  ASSERT_TRUE(decoded_.ok) << decoded_.error;
  std::vector<std::int64_t> tops;
  for (const PdlItem* cg : ops("CG")) tops.push_back(operand(*cg, 1));
  ASSERT_EQ(tops.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(tops[static_cast<std::size_t>(i)] - tops.back(), n - 1 - i) << i;
}

TEST_F(JobLayout, PageBeginsCarryTheSheetOrientationForPrintersThatTakeIt) {
  struct Case {
    DWORD version;
    const char* orientation;
    std::int64_t code;  // -1: not written
  } cases[] = {
      {0x01020005, "1", -1},
      {0x01020006, "1", 1},
      {0x01020006, "2", 3},
  };
  for (const Case& c : cases) {
    store_printer_settings({{8205, c.version}});
    auto r = print(std::string(R"("devmode": {"dmOrientation": ")") + c.orientation + R"("})", 2);
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    // Directly after each page begin, as the turning matrix of the code.
    auto code_of = [](const PdlItem& aa) -> std::int64_t {
      const std::int64_t a = operand(aa, 0), b = operand(aa, 1);
      return a == 1 ? 1 : a == -1 ? 2 : b == 1 ? 3 : b == -1 ? 4 : 0;
    };
    std::vector<std::int64_t> codes;
    for (std::size_t i = 0; i + 1 < decoded_.items.size(); ++i)
      if (decoded_.items[i].text == "Ec")
        codes.push_back(decoded_.items[i + 1].text == "AA" ? code_of(decoded_.items[i + 1]) : -1);
    EXPECT_EQ(codes, std::vector<std::int64_t>(2, c.code)) << c.version << " " << c.orientation;
  }
}

TEST_F(JobLayout, TheAnnotationTextOpensEveryLogicalPage) {
  for (DWORD version : {0x01010901u, 0x01010902u}) {
    store_printer_settings({{8205, version}});
    auto r = print(R"("ddmid": {"339": 1, "340": "Draft"})", 2);
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    ASSERT_TRUE(decoded_.ok) << decoded_.error;
    auto texts = ops("Eg");
    ASSERT_EQ(texts.size(), 2u);
    for (const PdlItem* t : texts) {
      EXPECT_EQ(comment(*t), "Draft");
    }
    // The job start names it too, for printers from the version that read it.
    auto header = ops("EH");
    ASSERT_EQ(header.size(), version >= 0x01010902u ? 1u : 0u) << version;
    if (!header.empty()) {
      EXPECT_EQ(comment(*header[0]), "Draft");
    }
  }
  auto r = print(R"("ddmid": {"339": 0, "340": "Draft"})", 2);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  EXPECT_TRUE(ops("Eg").empty());
}

TEST_F(JobLayout, BannerSheetsComeFromTheirTrayBeforeTheFirstPage) {
  // Source 2 is the job's own tray; the banner tray is 5.
  store_printer_settings({{8205, 0x01020000}});
  auto r = print(R"("ddmid": {"265": 2, "332": 2, "333": 5})", 2);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  ASSERT_TRUE(decoded_.ok) << decoded_.error;
  EXPECT_EQ(frame(), (std::vector<std::string>{"Ec5", "FE17", "ED", "FC", "Ec2", "FB", "ED", "Ec2", "FB", "ED", "EB"}));
  // A banner page: the first page itself is printed from the banner tray.
  r = print(R"("ddmid": {"265": 2, "332": 1, "333": 5})", 2);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  EXPECT_EQ(frame(), (std::vector<std::string>{"Ec5", "FB", "ED", "Ec2", "FB", "ED", "EB"}));
  // A tray the application chose leaves no banner.
  r = print(R"("ddmid": {"265": 258, "332": 1, "333": 5})", 2);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  EXPECT_EQ(frame(), pages(2, {"EB"}));
}

// Settings of the DEVMODE's extension (here the separator list)
// reach the driver through a document-property file the print host writes
// into the temp folder; the job deletes it when it ends, also when the job
// fails (a spool folder that fills up), and also the files written for
// pages with settings of their own.
TEST_F(JobLayout, ThePrintHostsDocumentPropertyFilesGoWithTheJob) {
  WCHAR folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  const std::string temp = morva::platform::native_path(folder);
  auto left = [&] {
    std::vector<std::string> out;
    for (const auto& f : std::filesystem::directory_iterator(temp)) {
      const std::string name = f.path().filename().string();
      if (name.rfind("MPH", 0) == 0) out.push_back(name);
    }
    return out;
  };
  const std::string settings = R"("ddmid": {"1312": 1, "1834": 3})";
  auto r = print(settings, 2, {"", R"({"dmOrientation": 2})"});
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  EXPECT_NE(bytes_.find("PAGEORDER=NTO1"), std::string::npos);
  EXPECT_EQ(left(), std::vector<std::string>{}) << temp;
  morva::platform::inject_spool_fault(morva::platform::SpoolFault::disk_full, 100);
  r = print(settings, 2);
  EXPECT_FALSE(r.ok);
  morva::platform::clear_spool_faults();
  EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(JobLayout, PerPageDuplexChangesStartANewSheet) {
  store_printer_settings({{8205, 0x01020008}, {4103, 1}});
  const char* settings = R"("devmode": {"dmDuplex": "2"}, "ddmid": {"1350": 1})";
  auto r = print(settings, 3, {"", R"({"dmDuplex": "1"})", R"({"dmDuplex": "2"})"});
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  ASSERT_TRUE(decoded_.ok) << decoded_.error;
  // Two-sided first, the second page alone on a one-sided sheet (the back
  // of the first stays empty), then two-sided again.
  EXPECT_EQ(frame(), (std::vector<std::string>{"FH1,2", "Ec7", "FB", "ED", "skip", "FH0,2", "Ec7", "FB", "ED",
                                               "FH1,2", "Ec7", "FB", "ED", "EB"}));
  // Without the per-page switch the job's duplex value holds throughout.
  r = print(R"("devmode": {"dmDuplex": "2"})", 3, {"", R"({"dmDuplex": "1"})"});
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  EXPECT_EQ(frame(), pages(3, {"EB"}));
}

TEST_F(JobLayout, AResetAfterTheFirstPageKeepsTheJobsSettingsButThePaper) {
  // Colour is a job setting: once the output began a new DEVMODE cannot
  // change it; before that the new DEVMODE is the job's. (The demo model
  // takes no dmColor from an application's DEVMODE through its merge, so
  // the DC DEVMODEs carry it.)
  ASSERT_TRUE(print_dc({{"dmColor", "2"}}, {}, 2, {{}, {{"dmColor", "1"}, {"dmOrientation", "2"}}}));
  ASSERT_TRUE(decoded_.ok) << decoded_.error;
  EXPECT_EQ(decoded_.summary.jobs, 1u);
  auto begins = ops("Ec");
  ASSERT_EQ(begins.size(), 2u);
  EXPECT_EQ(operand(*begins[0], 0), 2);
  EXPECT_EQ(operand(*begins[1], 0), 2);
  ASSERT_TRUE(print_dc({{"dmColor", "2"}}, {}, 2, {{{"dmColor", "1"}}}));
  begins = ops("Ec");
  ASSERT_EQ(begins.size(), 2u);
  EXPECT_EQ(operand(*begins[0], 0), 1);
  EXPECT_EQ(operand(*begins[1], 0), 1);
  // A new paper after the first page: the sheet stays the job's unless it
  // follows the page.
  for (auto [follows, width] : {std::pair{false, 210.0}, std::pair{true, 215.9}}) {
    auto r = print(follows ? R"("ddmid": {"262": 267})" : "", 2, {"", R"({"dmFormName": "Letter"})"});
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    begins = ops("Ec");
    ASSERT_EQ(begins.size(), 2u);
    ASSERT_EQ(begins[1]->operands.size(), 5u);
    EXPECT_NEAR(begins[0]->operands[3].f, 210.0, 0.01) << follows;
    EXPECT_NEAR(begins[1]->operands[3].f, width, 0.01) << follows;
  }
}

}  // namespace

namespace {

struct PaperCase {
  const char* name;
  std::map<std::string, std::string> fields;
  std::map<WORD, std::string> ddmid;
  LONG phys_cx, phys_cy, offset;  // device pixels at 600 dpi
  double sheet_w, sheet_h;        // millimetres on the page begin
};

TEST_F(JobLayout, ThePageTakesItsPaperFromTheFormOrCustomSizeAndTheSheetFromTheOutputPaper) {
  const std::map<std::string, std::string> kCustom = {{"dmFormName", ""}};
  auto custom = [&](const char* w, const char* h, std::map<std::string, std::string> more = {}) {
    auto f = kCustom;
    f["dmPaperWidth"] = w;
    f["dmPaperLength"] = h;
    f.insert(more.begin(), more.end());
    return f;
  };
  const PaperCase cases[] = {
      {"A4 form", {}, {}, 4961, 7016, 99, 210, 297},
      {"Letter form", {{"dmFormName", "Letter"}}, {}, 5100, 6600, 99, 215.9, 279.4},
      // Within a millimetre of A4: A4's margins, its own size on an A4 sheet.
      {"near A4", custom("2105", "2965"), {}, 4972, 7004, 99, 210.5, 296.5},
      // A custom size is printed on the default paper, standing in for it...
      {"custom", custom("1000", "1500"), {}, 2362, 3543, 99, 210, 297},
      // ...unless the application asks for a paper of its own size.
      {"user size", custom("1000", "1500", {{"dmPaperSize", "256"}}), {}, 2362, 3543, 99, 100, 150},
      {"edge to edge", {}, {{383, "1"}}, 4961, 7016, 0, 210, 297},
      // An output paper of its own: A4 pages on Letter sheets.
      {"Letter sheets", {}, {{262, "1"}}, 4961, 7016, 99, 215.9, 279.4},
      {"sheet follows page", {{"dmFormName", "Letter"}}, {{262, "267"}}, 5100, 6600, 99, 215.9, 279.4},
  };
  for (const PaperCase& c : cases) {
    std::vector<BYTE> dm = DcDevmode(c.fields, c.ddmid);
    std::string error;
    auto dc = morva::print_host::PrinterDc::create(morva::gfx_demo::kDemoPrinter,
                                                   reinterpret_cast<DEVMODEW*>(dm.data()), &error);
    ASSERT_NE(dc, nullptr) << c.name << ": " << error;
    const GDIINFO& g = dc->gdi_info();
    EXPECT_EQ(g.szlPhysSize.cx, c.phys_cx) << c.name;
    EXPECT_EQ(g.szlPhysSize.cy, c.phys_cy) << c.name;
    EXPECT_EQ(g.ptlPhysOffset.x, c.offset) << c.name;
    EXPECT_EQ(g.ptlPhysOffset.y, c.offset) << c.name;
    dc.reset();
    ASSERT_TRUE(print_dc(c.fields, c.ddmid, 1)) << c.name;
    auto begins = ops("Ec");
    ASSERT_EQ(begins.size(), 1u) << c.name;
    ASSERT_EQ(begins[0]->operands.size(), 5u) << c.name;
    EXPECT_NEAR(begins[0]->operands[3].f, c.sheet_w, 0.01) << c.name;
    EXPECT_NEAR(begins[0]->operands[4].f, c.sheet_h, 0.01) << c.name;
  }
}

// The paper a document asks for, as the print host prints it: the job
// header's paper line and the page begin name the same paper. A paper the
// demo database does not hold (A3, A3 by its form name) becomes a custom
// size within the model's range and prints as one: no paper line (the
// model has none for a custom size) and a sheet of its size; one beyond
// the range (A2) is not taken and the job keeps the default A4. The same
// holds when the first page asks for the paper in a DEVMODE of its own.
TEST_F(JobLayout, TheJobHeaderAndThePageBeginNameTheSamePaper) {
  struct Case {
    const char* fields;
    const char* paper_line;  // "" for none
    double width, height;    // millimetres on the page begin
  } cases[] = {
      {R"("dmPaperSize": 9)", "@PJL SET PAPER=A4", 210, 297},
      {R"("dmFormName": "Letter")", "@PJL SET PAPER=LETTER", 215.9, 279.4},
      {R"("dmPaperSize": 8)", "", 297, 420},
      {R"("dmFormName": "A3")", "", 297, 420},
      {R"("dmPaperSize": 256, "dmPaperWidth": 2970, "dmPaperLength": 4200)", "", 297, 420},
      {R"("dmPaperSize": 66)", "@PJL SET PAPER=A4", 210, 297},
  };
  for (const Case& c : cases) {
    for (bool own_page : {false, true}) {
      SCOPED_TRACE(std::string(c.fields) + (own_page ? " (the page's own)" : " (the document's)"));
      const std::string devmode = std::string("{") + c.fields + "}";
      auto r = own_page ? print("", 1, {devmode}) : print(R"("devmode": )" + devmode, 1);
      ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
      ASSERT_TRUE(decoded_.ok) << decoded_.error;
      std::vector<std::string> paper_lines;
      for (const PdlItem& i : decoded_.items)
        if (i.kind == PdlItem::HeaderLine && i.text.find("PAPER") != std::string::npos) paper_lines.push_back(i.text);
      EXPECT_EQ(paper_lines, c.paper_line[0] ? std::vector<std::string>{c.paper_line} : std::vector<std::string>{});
      auto begins = ops("Ec");
      ASSERT_EQ(begins.size(), 1u);
      ASSERT_EQ(begins[0]->operands.size(), 5u);
      EXPECT_EQ(operand(*begins[0], 2), 0x51);
      EXPECT_NEAR(begins[0]->operands[3].f, c.width, 0.01);
      EXPECT_NEAR(begins[0]->operands[4].f, c.height, 0.01);
    }
  }
  // A later page asking for A3 in an A4 document: the job keeps its A4
  // sheet, as its header says, and the user is told.
  morva::platform::reset_message_boxes();
  auto r = print(R"("devmode": {"dmPaperSize": 9})", 2, {"", R"({"dmPaperSize": 8})"});
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto begins = ops("Ec");
  ASSERT_EQ(begins.size(), 2u);
  for (const PdlItem* b : begins) EXPECT_NEAR(b->operands[3].f, 210, 0.01);
  const auto boxes = morva::platform::message_box_log();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"297 x 420 mm"), std::u16string::npos);
}

}  // namespace

namespace {

// The printable area GDI is told of (GDIINFO) on a demo printer whose
// papers' area bounds and alignment unit were changed: a database paper's
// area is its spooler form less the paper's margins, kept within the
// paper's bounds and placed at its margins; a sheet the database does not
// know is centred.
class PrintableArea : public ::testing::Test {
 protected:
  static void install(const std::string& folder, const char* a4_name) {
    morva::test::InstallDemoPrinterWith(folder, [&](nlohmann::json& d) {
      auto& records = d["main"]["records"];
      for (auto& r : records) {
        if (r["kind"] == 10 && r["id"] == 9) r["name"] = a4_name;
      }
      // Kind-17 pairs: A4's area bounds, Letter's area bounds.
      int pair = 0;
      for (auto& r : records) {
        if (r["kind"] != 17) continue;
        ++pair;
        if (pair == 2) r = {{"kind", 17}, {"first", {1800, 2500}}, {"second", {1900, 2800}}};
        if (pair == 5) r = {{"kind", 17}, {"first", {2100, 2750}}, {"second", {2150, 2790}}};
      }
      d["main"]["fields"]["10"] = 100;  // alignment unit of custom-size areas
    });
  }
  static std::unique_ptr<morva::print_host::PrinterDc> dc(const std::map<std::string, std::string>& fields,
                                                          std::string* error) {
    std::vector<BYTE> dm = DcDevmode(fields);
    return morva::print_host::PrinterDc::create(morva::gfx_demo::kDemoPrinter, reinterpret_cast<DEVMODEW*>(dm.data()),
                                                error);
  }

  morva::test::TempRoot root_;
};

TEST_F(PrintableArea, DatabasePapersKeepToTheirAreaBoundsAndOtherSheetsAreCentred) {
  install(root_.path() + "/db", "A4");
  struct Case {
    const char* name;
    std::map<std::string, std::string> fields;
    LONG horz, vert, offset_x, offset_y;  // 600-dpi dots
  } cases[] = {
      // A4 less 4.2 mm margins (201.6 mm) lowered to its upper bound of
      // 190 x 280 mm, at its margins.
      {"A4", {{"dmFormName", "A4"}}, 4488, 6614, 99, 99},
      // Letter less its margins raised to its lower bound of 210 x 275 mm.
      {"Letter", {{"dmFormName", "Letter"}}, 4961, 6496, 99, 99},
      // A5 is no database paper: the custom-size margins with the width's
      // remainder of the 10 mm unit on the right, the area centred.
      {"A5", {{"dmFormName", "A5"}}, 3109, 4762, 194, 99},
  };
  for (const Case& c : cases) {
    std::string error;
    auto printer = dc(c.fields, &error);
    ASSERT_NE(printer, nullptr) << c.name << ": " << error;
    const GDIINFO& g = printer->gdi_info();
    EXPECT_EQ(g.ulHorzRes, static_cast<ULONG>(c.horz)) << c.name;
    EXPECT_EQ(g.ulVertRes, static_cast<ULONG>(c.vert)) << c.name;
    EXPECT_EQ(g.ptlPhysOffset.x, c.offset_x) << c.name;
    EXPECT_EQ(g.ptlPhysOffset.y, c.offset_y) << c.name;
  }
}

// A database paper is printed on the spooler's form of its name: the form
// less the paper's margins is the printable area, and without the form the
// printer DC cannot be made.
TEST_F(PrintableArea, ADatabasePaperNeedsTheSpoolerFormOfItsName) {
  install(root_.path() + "/db", "A4 Wide");
  const std::map<std::string, std::string> by_code = {{"dmFormName", "A4 Wide"}, {"dmPaperSize", "9"}};
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &access));
  std::u16string form_name = u"A4 Wide";
  FORM_INFO_1W form{FORM_PRINTER, form_name.data(), {190000, 270000}, {0, 0, 190000, 270000}};
  EXPECT_TRUE(SetFormW(printer, form_name.data(), 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();

  std::string error;
  auto wide = dc(by_code, &error);
  ASSERT_NE(wide, nullptr) << error;
  const GDIINFO& g = wide->gdi_info();
  // 181.6 x 261.6 mm: the form less 8.4 mm each way, within the bounds.
  EXPECT_EQ(g.ulHorzRes, 4290u);
  EXPECT_EQ(g.ulVertRes, 6180u);
  EXPECT_EQ(g.ptlPhysOffset.x, 99);
  wide.reset();

  EXPECT_TRUE(DeleteFormW(printer, form_name.data())) << GetLastError();
  ClosePrinter(printer);
  EXPECT_EQ(dc(by_code, &error), nullptr);
}

}  // namespace
