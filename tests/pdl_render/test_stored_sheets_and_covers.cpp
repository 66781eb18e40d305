// Store mode and the fax cover as factors of printed jobs, judged on the
// pictures the renderer draws:
// - a stored job (setting 336) keeps the first sheet as the job prints it,
//   in every layout, page orientation and model: the file saved in the
//   output folder and the job the printer gets are one whole, printable
//   side, the picture of the same job's first side printed without store
//   mode;
// - every fax destination's cover, of a landscape document as of a
//   portrait one, per destination, one job for all, the cover alone and a
//   form cover, at language versions with and without the sheet's own
//   orientation: the cover of the landscape job, turned upright as the
//   sheet is read, is the cover of the portrait job.
// The jobs are the printed-job rule's marked documents (printed_job.h).
// In CI each layout meets each model once, the orientations alternating;
// with MORVA_RULE_FULL=1 every combination prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fax_device_printer.h"
#include "printed_job.h"
#include "printer_settings_store.h"
#include "win/paths.h"
#include "win/spooler.h"

namespace {

namespace rule = morva::test::rule;
using rule::Layout;

constexpr double kDpi = 36;

struct Picture {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
};

// The sides of a spool file as the renderer draws them; a fault of the
// file is a test failure.
std::vector<Picture> Render(const std::vector<std::uint8_t>& bytes, const std::string& what) {
  morva::tools::PdlRenderOptions opt;
  opt.dpi = kDpi;
  morva::tools::PdlRenderResult r = morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), opt);
  EXPECT_TRUE(r.ok) << what << ": " << r.error;
  std::vector<Picture> out;
  for (auto& p : r.pages) out.push_back(Picture{p.width, p.height, std::move(p.rgb)});
  return out;
}

void Save(const Picture& p, const std::string& name) {
  const std::string folder = std::string(MORVA_BIN_DIR) + "/../stored_sheets_and_covers";
  std::filesystem::create_directories(folder);
  std::vector<unsigned char> rgba;
  for (std::size_t q = 0; q < p.rgb.size(); q += 3) rgba.insert(rgba.end(), {p.rgb[q], p.rgb[q + 1], p.rgb[q + 2], 255});
  morva::test::write_rgba_png(folder + "/" + name + ".png", p.w, p.h, rgba);
}

// The picture turned a quarter clockwise: what lies along its left edge
// comes to the top.
Picture TurnClockwise(const Picture& p) {
  Picture out{p.h, p.w, std::vector<std::uint8_t>(p.rgb.size())};
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      std::copy_n(&p.rgb[(static_cast<std::size_t>(y) * p.w + x) * 3], 3,
                  &out.rgb[(static_cast<std::size_t>(x) * out.w + (p.h - 1 - y)) * 3]);
  return out;
}

// The share of the ink of either picture with no ink of the other within
// a pixel of it (a pixel is ink when a channel is below 160: placements of
// one sheet drawn two ways round may round a pixel apart); 1 for pictures
// of other sizes.
double InkApart(const Picture& a, const Picture& b) {
  if (a.w != b.w || a.h != b.h) return 1;
  auto ink = [](const Picture& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.w || y >= p.h) return false;
    const std::uint8_t* q = &p.rgb[(static_cast<std::size_t>(y) * p.w + x) * 3];
    return std::min({q[0], q[1], q[2]}) < 160;
  };
  auto near = [&](const Picture& p, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (ink(p, x + dx, y + dy)) return true;
    return false;
  };
  std::size_t inked = 0, apart = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      const bool ia = ink(a, x, y), ib = ink(b, x, y);
      inked += ia || ib;
      apart += (ia && !near(b, x, y)) || (ib && !near(a, x, y));
    }
  return inked ? static_cast<double>(apart) / static_cast<double>(inked) : 0;
}

bool Full() { return std::getenv("MORVA_RULE_FULL") != nullptr; }

// ---- store mode --------------------------------------------------------------

struct StoredRow {
  Layout layout;
  rule::Pages pages;
  rule::Model model;
};

std::vector<StoredRow> StoredRows() {
  const Layout layouts[] = {Layout::kOneUp,          Layout::kTwoUp,           Layout::kFourUp,
                            Layout::kBookletPortrait, Layout::kBookletLandscape, Layout::kBookletTwoUp,
                            Layout::kPoster2x2,       Layout::kStrip1x3};
  const rule::Model models[] = {rule::Model::kCollating, rule::Model::kOld, rule::Model::kShipped};
  std::vector<StoredRow> rows;
  int n = 0;
  for (Layout l : layouts)
    for (rule::Model m : models) {
      const bool portrait = n++ % 2 == 0;
      for (rule::Pages p : {rule::Pages::kPortrait, rule::Pages::kLandscape})
        if (Full() || portrait == (p == rule::Pages::kPortrait)) rows.push_back({l, p, m});
    }
  return rows;
}

std::string StoredName(const StoredRow& row) {
  rule::Job job;
  job.layout = row.layout;
  job.pages_kind = row.pages;
  job.model = row.model;
  return job.name();
}

class StoredSheets : public ::testing::TestWithParam<StoredRow> {
 protected:
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  static void UseModel(rule::Model model) {
    if (root_ && model_ == model) return;
    delete root_;
    root_ = new morva::test::TempRoot;
    model_ = model;
    morva::test::InstallRuleModel(model, root_->path() + "/rule_db");
    std::filesystem::create_directories(root_->path() + "/drive_c/store");
  }
  static morva::test::TempRoot* root_;
  static rule::Model model_;
};
morva::test::TempRoot* StoredSheets::root_ = nullptr;
rule::Model StoredSheets::model_ = rule::Model::kCollating;

TEST_P(StoredSheets, KeepTheFirstSideAsItPrints) {
  const StoredRow& row = GetParam();
  UseModel(row.model);
  ASSERT_FALSE(HasFatalFailure());
  rule::Job job;
  job.layout = row.layout;
  job.pages_kind = row.pages;
  job.model = row.model;
  const std::string name = job.name();
  const std::string document = morva::test::RuleDocument(job, "Morva Demo Printer");
  const auto printed = morva::test::PrintJson(document, root_->path());
  ASSERT_TRUE(printed.ok) << printed.error << " " << printed.failed_entry;
  const auto sides = Render(morva::test::read_bytes(morva::platform::job_spool_file(printed.job_id)), name);
  ASSERT_FALSE(sides.empty());

  // The same document stored: the job's settings and the store's.
  std::string stored_document = document;
  const std::string settings = R"("ddmid": {)";
  stored_document.insert(stored_document.find(settings) + settings.size(),
                         R"("336": 1, "338": "Kept", "1829": "C:\\store", )");
  const auto stored = morva::test::PrintJson(stored_document, root_->path());
  ASSERT_TRUE(stored.ok) << stored.error << " " << stored.failed_entry;
  const auto file = morva::test::read_bytes(morva::platform::native_path(u"C:\\store\\Kept.PRN"));
  const auto sent = morva::test::read_bytes(morva::platform::job_spool_file(stored.job_id));
  EXPECT_EQ(file, sent) << "the saved file is the job the printer gets";
  const auto kept = Render(file, name + " stored");
  ASSERT_EQ(kept.size(), 1u) << "one side";
  const double apart = InkApart(kept[0], sides[0]);
  EXPECT_LT(apart, 0.02) << name << ": the stored side is not the first side as printed (" << kept[0].w << " x "
                         << kept[0].h << ", printed " << sides[0].w << " x " << sides[0].h << ")";
  if (apart >= 0.02 || std::getenv("MORVA_RULE_PICTURES")) {
    Save(kept[0], name + "-stored");
    Save(sides[0], name + "-printed");
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, StoredSheets, ::testing::ValuesIn(StoredRows()),
                         [](const ::testing::TestParamInfo<StoredRow>& i) {
                           std::string name = StoredName(i.param);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// ---- the fax cover -------------------------------------------------------------

enum class Cover { kPerDestination, kOneJob, kCoverOnly, kForm };

struct CoverRow {
  Cover cover;
  DWORD version;  // the model's language version (setting 8205)
};

const char* CoverName(Cover c) {
  switch (c) {
    case Cover::kPerDestination: return "PerDestination";
    case Cover::kOneJob: return "OneJob";
    case Cover::kCoverOnly: return "CoverOnly";
    case Cover::kForm: return "Form";
  }
  return "";
}

std::vector<CoverRow> CoverRows() {
  std::vector<CoverRow> rows;
  // A version that takes the sheet's own orientation, and two that keep
  // the job header's.
  for (Cover c : {Cover::kPerDestination, Cover::kOneJob, Cover::kCoverOnly, Cover::kForm})
    for (DWORD v : {0x01010701u, 0x01020000u, 0x01020006u}) rows.push_back({c, v});
  return rows;
}

class FaxCovers : public ::testing::TestWithParam<CoverRow> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_.path() + "/drive_c/forms");
    if (GetParam().cover == Cover::kForm) {
      // The cover form: a job the printer stored beforehand.
      std::string error;
      ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error)) << error;
      const std::string form = R"({"printer": "Morva Demo Printer", "document": "Form", "units": "px",
          "ddmid": {"336": 1, "338": "Form", "1829": "C:\\forms"},
          "pages": [{"ops": [{"op": "rectangle", "rect": [300, 300, 2000, 900]}]}]})";
      const auto r = morva::test::PrintJson(form, root_.path());
      ASSERT_TRUE(r.ok) << r.error;
    }
    // The demo printer as a fax device, with the demo fax model's standard
    // cover sheet file.
    std::string error;
    ASSERT_TRUE(morva::test::install_fax_device_printer(
        root_.path(), true, &error, [](nlohmann::json&, const std::string& folder) {
          std::filesystem::copy_file(std::string(MORVA_BIN_DIR) + "/../demo_fax/FAXCOVER.BIN", folder + "/FAXCOVER.BIN");
        }))
        << error;
    store_printer_settings({{8205, GetParam().version}});
    morva::test::write_file(morva::platform::native_path(u"C:\\fax\\addresses.tmp"),
                            morva::test::FaxDestinationList({{u"Ann", u"0301"}, {u"Ben", u"0302"}},
                                                            u"Quarterly figures", u"Please see the pages."));
  }

  // The covers of a fax of the rule's marked pages, one a job sent.
  std::vector<Picture> Covers(bool landscape, const std::string& name) {
    const CoverRow& row = GetParam();
    DWORD last = 0;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) last = std::max(last, j.id);
    rule::Job job;
    job.model = rule::Model::kShipped;
    job.pages_kind = landscape ? rule::Pages::kLandscape : rule::Pages::kPortrait;
    job.page_count = 2;
    std::string document = morva::test::RuleDocument(job, "Morva Demo Printer");
    std::string fax = R"("375": "C:\\fax\\addresses.tmp", "376": 1, "380": 2, )";
    fax += row.cover == Cover::kOneJob ? R"("379": 1, )" : R"("379": 0, )";
    if (row.cover == Cover::kCoverOnly) fax += R"("381": 1, )";
    if (row.cover == Cover::kForm) fax += R"("377": 1, "1830": "C:\\forms\\Form.PRN", )";
    const std::string settings = R"("ddmid": {)";
    document.insert(document.find(settings) + settings.size(), fax);
    const auto r = morva::test::PrintJson(document, root_.path());
    EXPECT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    std::vector<Picture> covers;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) {
      // The form goes ahead of the fax, a job of its own.
      if (j.id <= last || j.document == u"Form.PRN") continue;
      auto sides = Render(morva::test::read_bytes(j.spool_file), name);
      if (sides.empty()) continue;
      covers.push_back(std::move(sides[0]));
    }
    return covers;
  }

  morva::test::TempRoot root_;
};

TEST_P(FaxCovers, ALandscapeDocumentsCoverIsThePortraitOnesTurned) {
  const CoverRow& row = GetParam();
  const std::string name = std::string(CoverName(row.cover)) + "_" + std::to_string(row.version);
  const auto upright = Covers(false, name + " portrait");
  const auto across = Covers(true, name + " landscape");
  // A job a destination, but for one job for all and the cover alone.
  const std::size_t jobs = row.cover == Cover::kOneJob || row.cover == Cover::kCoverOnly ? 1 : 2;
  ASSERT_EQ(upright.size(), jobs);
  ASSERT_EQ(across.size(), jobs);
  // The portrait cover is the reference: the cover file's form lies where
  // the file draws it on the A4 sheet (its frame 10 mm in from the edges,
  // its heading band from 30 to 42 mm down), and nothing is left of it
  // beside the frame. A form cover is the printer's stored job: its texts
  // alone are drawn.
  auto ink_at = [](const Picture& p, double x_mm, double y_mm) {
    const int x = static_cast<int>(x_mm * kDpi / 25.4), y = static_cast<int>(y_mm * kDpi / 25.4);
    if (x < 0 || y < 0 || x >= p.w || y >= p.h) return false;
    const std::uint8_t* q = &p.rgb[(static_cast<std::size_t>(y) * p.w + x) * 3];
    return std::min({q[0], q[1], q[2]}) < 160;
  };
  for (const Picture& p : upright) {
    if (row.cover == Cover::kForm) break;
    EXPECT_TRUE(ink_at(p, 10.3, 150) && ink_at(p, 199.7, 150) && ink_at(p, 105, 10.3) && ink_at(p, 60, 36)) << name;
    EXPECT_FALSE(ink_at(p, 5, 150) || ink_at(p, 205, 150) || ink_at(p, 105, 5) || ink_at(p, 60, 26)) << name;
  }
  for (std::size_t i = 0; i < jobs; ++i) {
    // The sheet of a landscape job is read with its long side along the
    // top: the cover stands across it, its top at the sheet's left.
    const Picture& sheet = across[i];
    const Picture turned = sheet.w > sheet.h ? TurnClockwise(sheet) : sheet;
    const double apart = InkApart(turned, upright[i]);
    EXPECT_LT(apart, 0.05) << name << ", destination " << i << ": the landscape document's cover (" << sheet.w
                           << " x " << sheet.h << ") is not the portrait one's";
    if (apart >= 0.05 || std::getenv("MORVA_RULE_PICTURES")) {
      Save(sheet, name + "-" + std::to_string(i) + "-landscape");
      Save(upright[i], name + "-" + std::to_string(i) + "-portrait");
    }
  }
}

// The cover's subject "Hill & Co and Hill & Co", printed in the printer's
// cover font: its words apart as they print, every space a gap between
// inks (no glyph runs into the next word).
TEST(FaxCoverText, WordsOfTheCoverAreApartAsTheyPrint) {
  morva::test::TempRoot root;
  std::string error;
  ASSERT_TRUE(morva::test::install_fax_device_printer(
      root.path(), true, &error, [](nlohmann::json&, const std::string& folder) {
        std::filesystem::copy_file(std::string(MORVA_BIN_DIR) + "/../demo_fax/FAXCOVER.BIN", folder + "/FAXCOVER.BIN");
      }))
      << error;
  constexpr double kCoverDpi = 300;
  {
    const std::u16string subject = u"Hill & Co and Hill & Co";
    morva::test::write_file(morva::platform::native_path(u"C:\\fax\\addresses.tmp"),
                            morva::test::FaxDestinationList({{u"Ann", u"0301"}}, subject, u"-"));
    DWORD last = 0;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) last = std::max(last, j.id);
    const std::string document = R"({"printer": "Morva Demo Printer", "document": "Cover", "units": "px",
        "ddmid": {"375": "C:\\fax\\addresses.tmp", "376": 1, "380": 2, "379": 0, "381": 1},
        "pages": [{"ops": [{"op": "rectangle", "rect": [300, 300, 400, 400]}]}]})";
    const auto r = morva::test::PrintJson(document, root.path());
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    Picture cover;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) {
      if (j.id <= last) continue;
      morva::tools::PdlRenderOptions opt;
      opt.dpi = kCoverDpi;
      const std::vector<std::uint8_t> bytes = morva::test::read_bytes(j.spool_file);
      morva::tools::PdlRenderResult rendered = morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), opt);
      ASSERT_TRUE(rendered.ok) << rendered.error;
      ASSERT_FALSE(rendered.pages.empty());
      cover = Picture{rendered.pages[0].width, rendered.pages[0].height, std::move(rendered.pages[0].rgb)};
    }
    ASSERT_GT(cover.w, 0);
    Save(cover, "cover_hill");
    // The subject's line: from 68 mm from the left, its letters between 158
    // and 166 mm down.
    const int top = static_cast<int>(158 * kCoverDpi / 25.4), bottom = static_cast<int>(166 * kCoverDpi / 25.4);
    const int left = static_cast<int>(66 * kCoverDpi / 25.4);
    std::vector<bool> inked(static_cast<std::size_t>(cover.w), false);
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < cover.w; ++x) {
        const std::uint8_t* q = &cover.rgb[(static_cast<std::size_t>(y) * cover.w + x) * 3];
        if (std::min({q[0], q[1], q[2]}) < 128) inked[static_cast<std::size_t>(x)] = true;
      }
    // The gaps between inked columns: letters' gaps are narrow, spaces wide.
    std::vector<int> gaps;
    int first = -1, last_ink = -1;
    for (int x = left; x < cover.w; ++x) {
      if (!inked[static_cast<std::size_t>(x)]) continue;
      if (first < 0) first = x;
      if (last_ink >= 0 && x - last_ink > 1) gaps.push_back(x - last_ink - 1);
      last_ink = x;
    }
    ASSERT_GE(first, 0) << "no subject";
    // At 13 points a space is a third of the em wide: a word's gap is more
    // than 0.45 em, the gaps between a word's letters less.
    const double em = 13 * kCoverDpi / 72;
    const auto wide = std::count_if(gaps.begin(), gaps.end(), [&](int g) { return g > 0.45 * em; });
    EXPECT_EQ(wide, std::count(subject.begin(), subject.end(), u' ')) << "gaps between the words";
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, FaxCovers, ::testing::ValuesIn(CoverRows()),
                         [](const ::testing::TestParamInfo<CoverRow>& i) {
                           return std::string(CoverName(i.param.cover)) + "_" + std::to_string(i.param.version);
                         });

}  // namespace
