// The order of printed sheets and their sides, with the sheets a job
// inserts (separators, banner pages, the closing banner sheet), one- and
// two-sided, in page order and last first. Jobs print through the print
// host on a model with banner and separator trays; each side is read from
// its page begin (the tray) and its picture (which page it shows, each
// page filled with a colour of its own), and the sides are put on sheets
// as the printer does: a two-sided sheet takes a second side unless a
// sheet change (FC) came after its front. A side is written "T:p" for
// page p from tray T, "-T" blank from tray T; sheets are apart by " | ".
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "banner_printer.h"
#include "drivers_kept_loaded.h"
#include "picture_check.h"

namespace {

using morva::test::Picture;

constexpr int kColours[8][3] = {{0xE0, 0x20, 0x20}, {0x20, 0xA0, 0x20}, {0x20, 0x40, 0xE0}, {0xE0, 0xA0, 0x00},
                                {0xA0, 0x20, 0xC0}, {0x00, 0xB0, 0xB0}, {0x80, 0x50, 0x20}, {0xF0, 0x60, 0xB0}};
constexpr int kPageW = 4760, kPageH = 6814;
constexpr long kPageTray = 7, kBannerTray = 1, kBannerSheetTray = 4, kSeparatorTray = 2;

struct Side {
  long tray;
  std::string pages;  // "1" or "1,2"; empty when blank
  bool sheet_change;  // an FC came after it
};

class SheetOrder : public morva::test::PrintTest {
 protected:
  void SetUp() override {
    morva::test::InstallBannerPrinter(root_.path() + "/banner_db", 0x01020000);
    drivers_.Keep();
  }
  void TearDown() override { drivers_.Release(); }
  morva::test::DriversKeptLoaded drivers_;

  // The sides of a job of `pages` pages (page p in colour p) printed with
  // `settings`, in the order printed.
  std::vector<Side> Print(const std::string& name, int pages, const std::map<int, long>& settings) {
    // The document's tray is the driver's own (265), which leaves room
    // for a banner tray.
    std::map<int, long> all{{13, 15}, {265, kPageTray}};
    for (const auto& [id, value] : settings) all[id] = value;
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Sheets", "units": "px", "ddmid": {)" +
                       morva::test::DdmidMembers(all) + R"(}, "pages": [)";
    for (int i = 0; i < pages; ++i) {
      const int* c = kColours[i % 8];
      char colour[8];
      std::snprintf(colour, sizeof colour, "#%02X%02X%02X", c[0], c[1], c[2]);
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "brush", "style": "solid", "color": ")" + colour +
              R"("}, {"op": "fill", "rect": [0, 0, )" + std::to_string(kPageW) + ", " + std::to_string(kPageH) + "]}]}";
    }
    json += "]}";
    const auto r = morva::test::PrintJson(json, root_.path());
    if (!r.ok) {
      ADD_FAILURE() << name << ": " << r.error << " " << r.failed_entry;
      return {};
    }
    std::vector<Side> sides;
    for (const morva::tools::PdlItem& i : morva::test::DecodeJob(r).items) {
      if (i.kind != morva::tools::PdlItem::Operator) continue;
      if (i.text == "Ec") sides.push_back({i.operands.size() > 1 ? static_cast<long>(i.operands[1].i) : -1, {}, false});
      if (i.text == "FC" && !sides.empty()) sides.back().sheet_change = true;
    }
    const auto rendered = morva::test::RenderJob(r, 12);
    EXPECT_EQ(rendered.pages.size(), sides.size()) << name << ": a rendered side for every page begin";
    for (std::size_t s = 0; s < rendered.pages.size() && s < sides.size(); ++s) {
      const Picture p = morva::test::PictureOf(rendered.pages[s]);
      const double area = static_cast<double>(p.w) * p.h;
      std::size_t found = 0;
      for (int page = 0; page < pages; ++page) {
        const int* c = kColours[page % 8];
        if (morva::test::BoxOf(p, c[0], c[1], c[2]).count < 0.1 * area) continue;
        sides[s].pages += (sides[s].pages.empty() ? "" : ",") + std::to_string(page + 1);
        ++found;
      }
      std::size_t ink = 0;
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) ink += p.ink(x, y);
      if (!found && ink) sides[s].pages = "?";  // something that is no page of the document
    }
    return sides;
  }

  // The booklet rows below, read with expected[k] (0: the model with the
  // sheet change, 1: the one without).
  void CheckBooklets(int k);

  static std::string SideText(const Side& s) {
    return s.pages.empty() ? "-" + std::to_string(s.tray) : std::to_string(s.tray) + ":" + s.pages;
  }

  // The sides one after the other, as the job gives them.
  static std::string Sides(const std::vector<Side>& sides) {
    std::string out;
    for (const Side& s : sides) out += (out.empty() ? "" : " ") + SideText(s);
    return out;
  }

  // The sides on sheets. A two-sided sheet takes a second side when no
  // sheet change came after its front; where `tray_ends_sheet`, also only
  // a side from the front's tray (a printer that cannot turn a sheet to
  // print from another tray).
  static std::string Sheets(const std::vector<Side>& sides, bool two_sided, bool tray_ends_sheet = false) {
    std::string out;
    bool open = false;
    long front_tray = -1;
    for (const Side& s : sides) {
      if (open && (!tray_ends_sheet || s.tray == front_tray)) {
        out += " " + SideText(s);
        open = false;
      } else {
        out += (out.empty() ? "" : " | ") + SideText(s);
        open = two_sided;
        front_tray = s.tray;
      }
      if (s.sheet_change) open = false;
    }
    return out;
  }
};

const std::map<int, long> kSeparatorBeforeSide3{{406, 1}, {409, kSeparatorTray}, {1834, 3}};
const std::map<int, long> kBannerSheet{{405, 1}, {408, kBannerSheetTray}};
const std::map<int, long> kBannerPage{{404, 1}, {407, kBannerTray}};
// A 1 x 3 strip poster: each page prints whole on one side.
const std::map<int, long> kStrip{{321, 1}, {296, 0x0103}};
const std::map<int, long> kPoster3x3{{321, 1}, {296, 0x0303}};

std::map<int, long> With(std::map<int, long> a, const std::map<int, long>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Pages x sides x order x inserted sheet. Last first, the sheets come in
// reverse while each keeps its front before its back (the odd page's
// sheet with a blank back); an inserted sheet is a sheet of its own
// between the same sheets in both orders: the separator before the sheet
// of side 3, the closing banner sheet after the job (before it, last
// first), the banner page before it (after it, last first). Each row is
// read once as sheets go by sheet changes alone and once with a new sheet
// at every change of tray: the same sheets both ways, so that no inserted
// sheet shares a sheet with a page.
TEST_F(SheetOrder, SheetsKeepTheirSidesAndInsertedSheetsStandBetween) {
  struct Inserted {
    const char* name;
    std::map<int, long> settings;
  } inserted[] = {{"none", {}}, {"separator", kSeparatorBeforeSide3}, {"banner-sheet", kBannerSheet},
                  {"banner-page", kBannerPage}};
  struct Row {
    int pages;
    int sides;
    bool reverse;
    const char* expected[4];  // by inserted kind, as above
  } rows[] = {
      {3, 1, false, {"7:1 | 7:2 | 7:3", "7:1 | 7:2 | -2 | 7:3", "7:1 | 7:2 | 7:3 | -4", "-1 | 7:1 | 7:2 | 7:3"}},
      {4, 1, false,
       {"7:1 | 7:2 | 7:3 | 7:4", "7:1 | 7:2 | -2 | 7:3 | 7:4", "7:1 | 7:2 | 7:3 | 7:4 | -4",
        "-1 | 7:1 | 7:2 | 7:3 | 7:4"}},
      {3, 1, true, {"7:3 | 7:2 | 7:1", "7:3 | -2 | 7:2 | 7:1", "-4 | 7:3 | 7:2 | 7:1", "7:3 | 7:2 | 7:1 | -1"}},
      {4, 1, true,
       {"7:4 | 7:3 | 7:2 | 7:1", "7:4 | 7:3 | -2 | 7:2 | 7:1", "-4 | 7:4 | 7:3 | 7:2 | 7:1",
        "7:4 | 7:3 | 7:2 | 7:1 | -1"}},
      {3, 2, false, {"7:1 7:2 | 7:3", "7:1 7:2 | -2 | 7:3", "7:1 7:2 | 7:3 -7 | -4", "-1 | 7:1 7:2 | 7:3"}},
      {4, 2, false,
       {"7:1 7:2 | 7:3 7:4", "7:1 7:2 | -2 | 7:3 7:4", "7:1 7:2 | 7:3 7:4 | -4", "-1 | 7:1 7:2 | 7:3 7:4"}},
      {3, 2, true,
       {"7:3 -7 | 7:1 7:2", "7:3 -7 | -2 | 7:1 7:2", "-4 | 7:3 -7 | 7:1 7:2", "7:3 -7 | 7:1 7:2 | -1"}},
      {4, 2, true,
       {"7:3 7:4 | 7:1 7:2", "7:3 7:4 | -2 | 7:1 7:2", "-4 | 7:3 7:4 | 7:1 7:2", "7:3 7:4 | 7:1 7:2 | -1"}},
  };
  for (const Row& row : rows)
    for (int k = 0; k < 4; ++k) {
      const std::string name = std::to_string(row.pages) + "-pages-" + std::to_string(row.sides) + "-sided" +
                               (row.reverse ? "-reverse-" : "-") + inserted[k].name;
      std::map<int, long> settings = inserted[k].settings;
      settings[16] = row.sides;
      if (row.reverse) settings[1312] = 1;
      const std::vector<Side> sides = Print(name, row.pages, settings);
      EXPECT_EQ(Sheets(sides, row.sides == 2), row.expected[k]) << name;
      EXPECT_EQ(Sheets(sides, row.sides == 2, true), row.expected[k]) << name << ", sheets ended by a tray change";
    }
}

// The faults found by hand, each as the job that showed it.
TEST_F(SheetOrder, NamedRows) {
  struct Row {
    const char* name;
    int pages;
    std::map<int, long> settings;
    const char* expected;
  } rows[] = {
      // Last first with a separator: pages 1 and 2 stay on one sheet, front
      // before back, the separator between the sheets.
      {"reverse-separator-4", 4, With({{16, 2}, {1312, 1}}, kSeparatorBeforeSide3), "7:3 7:4 | -2 | 7:1 7:2"},
      {"reverse-separator-5", 5, With({{16, 2}, {1312, 1}}, kSeparatorBeforeSide3),
       "7:5 -7 | 7:3 7:4 | -2 | 7:1 7:2"},
      // A separator listed for a back side: the sheet of its front gets a
      // blank back first, and the next page begins a sheet.
      {"separator-on-a-back", 4, {{16, 2}, {406, 1}, {409, kSeparatorTray}, {1834, 2}},
       "7:1 -7 | -2 | 7:2 7:3 | 7:4"},
      {"reverse-separator-on-a-back", 4, {{16, 2}, {1312, 1}, {406, 1}, {409, kSeparatorTray}, {1834, 2}},
       "7:4 -7 | 7:2 7:3 | -2 | 7:1 -7"},
      // The closing banner sheet of an odd two-sided job is no back of the
      // last page, once per collated copy too.
      {"banner-sheet-odd", 3, With({{16, 2}}, kBannerSheet), "7:1 7:2 | 7:3 -7 | -4"},
      {"reverse-banner-sheet-odd", 3, With({{16, 2}, {1312, 1}}, kBannerSheet), "-4 | 7:3 -7 | 7:1 7:2"},
      {"copies-banner-sheet-odd", 3, With({{16, 2}, {12, 2}, {18, 1}}, kBannerSheet),
       "7:1 7:2 | 7:3 -7 | -4 | 7:1 7:2 | 7:3 -7 | -4"},
      {"copies-reverse-banner-sheet-odd", 3, With({{16, 2}, {12, 2}, {18, 1}, {1312, 1}}, kBannerSheet),
       "-4 | 7:3 -7 | 7:1 7:2 | -4 | 7:3 -7 | 7:1 7:2"},
      {"copies-separator-odd", 3, With({{16, 2}, {12, 2}, {18, 1}}, kSeparatorBeforeSide3),
       "7:1 7:2 | -2 | 7:3 | 7:1 7:2 | -2 | 7:3"},
      // A strip's sheets are its pages' sides, closed as those above: before
      // a separator on a back and before the closing banner sheet.
      {"strip-separator-on-a-back", 4, With({{16, 2}, {406, 1}, {409, kSeparatorTray}, {1834, 2}}, kStrip),
       "7:1 -7 | -2 | 7:2 7:3 | 7:4"},
      {"strip-copies-reverse-separator-on-a-back", 4,
       With({{16, 2}, {12, 2}, {18, 1}, {1312, 1}, {406, 1}, {409, kSeparatorTray}, {1834, 2}}, kStrip),
       "7:4 -7 | 7:2 7:3 | -2 | 7:1 -7 | 7:4 -7 | 7:2 7:3 | -2 | 7:1 -7"},
      {"strip-banner-sheet-odd", 3, With(With({{16, 2}}, kBannerSheet), kStrip), "7:1 7:2 | 7:3 -7 | -4"},
      {"strip-copies-banner-sheet-odd", 3, With(With({{16, 2}, {12, 2}, {18, 1}}, kBannerSheet), kStrip),
       "7:1 7:2 | 7:3 -7 | -4 | 7:1 7:2 | 7:3 -7 | -4"},
      // A 3 x 3 poster's page is nine sides: the sheet its last tile leaves
      // open is closed before a sheet the job inserts, in both orders and
      // by copy (the next page's first tile still takes its back).
      {"poster-3x3-banner-sheet", 1, With(With({{16, 2}}, kBannerSheet), kPoster3x3),
       "7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 | -4"},
      {"poster-3x3-copies-banner-sheet", 1, With(With({{16, 2}, {12, 2}, {18, 1}}, kBannerSheet), kPoster3x3),
       "7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 | -4 | 7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 | -4"},
      {"poster-3x3-reverse-banner-page", 1, With(With({{16, 2}, {1312, 1}}, kBannerPage), kPoster3x3),
       "7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 | -1"},
      {"poster-3x3-separator", 3, With({{16, 2}, {406, 1}, {409, kSeparatorTray}, {1834, 2}}, kPoster3x3),
       "7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 | -2 | 7:2 7:2 | 7:2 7:2 | 7:2 7:2 | 7:2 7:2 | 7:2 7:3 | "
       "7:3 7:3 | 7:3 7:3 | 7:3 7:3 | 7:3 7:3"},
      {"poster-3x3-reverse-separator", 3,
       With({{16, 2}, {1312, 1}, {406, 1}, {409, kSeparatorTray}, {1834, 2}}, kPoster3x3),
       "7:2 7:2 | 7:2 7:2 | 7:2 7:2 | 7:2 7:2 | 7:2 7:3 | 7:3 7:3 | 7:3 7:3 | 7:3 7:3 | 7:3 7:3 | -2 | "
       "7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1"},
  };
  for (const Row& row : rows) {
    const std::vector<Side> sides = Print(row.name, row.pages, row.settings);
    EXPECT_EQ(Sheets(sides, true), row.expected) << row.name;
    EXPECT_EQ(Sheets(sides, true, true), row.expected) << row.name << ", sheets ended by a tray change";
  }
}

// Each booklet of a job begins and ends on sheets of its own, on the model
// with the sheet change (which makes collated copies itself) and on the
// one without (whose sets are printed as they are drawn). The closing
// banner sheet follows a booklet whose last sheet has its front alone (a
// 1-page booklet, of 2-up pages too, booklets in sets of one sheet) on a
// sheet of its own. A banner page from a tray the database refuses for the
// paper kind (266 = 6) becomes the first booklet's cover, one side of a
// sheet of its own: the next booklet still begins a sheet, and played last
// first the cover's booklet goes on after it on a new sheet.
void SheetOrder::CheckBooklets(int k) {
  const std::map<int, long> booklet{{16, 2}, {321, 2}};
  const std::map<int, long> copies{{12, 2}, {18, 1}};
  const std::map<int, long> cover{{404, 1}, {407, kBannerTray}, {1340, 1}, {266, 6}};
  struct Row {
    const char* name;
    int pages;
    std::map<int, long> settings;
    const char* expected[2];
  } rows[] = {
      {"booklet-1-page-banner-sheet", 1, With(booklet, kBannerSheet), {"7:1 | -4", "7:1 -7 | -4"}},
      {"booklet-2up-1-page-banner-sheet", 1, With(With(booklet, {{295, 2}}), kBannerSheet),
       {"7:1 | -4", "7:1 -7 | -4"}},
      {"booklet-sets-of-1-sheet-banner-sheet", 5, With(With(With(booklet, {{446, 2}, {323, 1}}), copies), kBannerSheet),
       {"7:2,3 7:1,4 | 7:5 | -4 | 7:2,3 7:1,4 | 7:5 | -4", "7:2,3 7:1,4 | 7:5 -7 | -4"}},
      {"cover-booklet-sets-of-2-sheets", 8, With(With(With(booklet, {{446, 2}, {323, 2}}), copies), cover),
       {"7:3,4 7:2,5 | 1:1,6 | 7:8 7:7 | 7:3,4 7:2,5 | 1:1,6 | 7:8 7:7", "7:3,4 7:2,5 | 1:1,6 -1 | 7:8 7:7"}},
      {"cover-booklet-sets-of-1-sheet", 8, With(With(With(booklet, {{446, 2}, {323, 1}}), copies), cover),
       {"1:1,2 | 7:4,5 7:3,6 | 7:8 7:7 | 1:1,2 | 7:4,5 7:3,6 | 7:8 7:7", "1:1,2 -1 | 7:4,5 7:3,6 | 7:8 7:7"}},
      {"reverse-cover-booklet-sets-of-2-sheets", 8, With(With(booklet, {{446, 2}, {323, 2}, {1312, 1}}), cover),
       {"7:7 7:8 | 1:1,6 | 7:2,5 7:3,4", "7:7 7:8 | 1:1,6 -1 | 7:2,5 7:3,4"}},
  };
  for (const Row& row : rows) {
    const std::vector<Side> sides = Print(row.name, row.pages, row.settings);
    EXPECT_EQ(Sheets(sides, true), row.expected[k]) << row.name;
    EXPECT_EQ(Sheets(sides, true, true), row.expected[k]) << row.name << ", sheets ended by a tray change";
  }
}

TEST_F(SheetOrder, BookletsBeginAndEndOnSheetsOfTheirOwn) { CheckBooklets(0); }

// A two-sided job's banner page takes the banner tray for the first
// sheet's back too only where the device database lets that tray serve:
// a tray it has a record for (tray 1, not tray 4), tray 7 only with a
// sheet for every page (not with 2-up). Elsewhere the second page comes
// from the document's tray, on a sheet of its own: the banner page's sheet
// gets a blank back, so that no printer prints the page there.
TEST_F(SheetOrder, BannerTrayServesTheBackOnlyWhereTheDatabaseLetsIt) {
  struct Row {
    const char* name;
    int pages;
    std::map<int, long> settings;
    const char* expected;
  } rows[] = {
      {"tray-1", 4, {{16, 2}, {404, 1}, {1340, 1}, {407, 1}}, "1:1 1:2 7:3 7:4"},
      {"tray-4", 4, {{16, 2}, {404, 1}, {1340, 1}, {407, 4}}, "4:1 -4 7:2 7:3 7:4"},
      {"tray-7", 4, {{16, 2}, {404, 1}, {1340, 1}, {407, 7}, {265, 2}}, "7:1 7:2 2:3 2:4"},
      {"tray-7-2up", 8, {{16, 2}, {404, 1}, {1340, 1}, {407, 7}, {265, 2}, {295, 2}, {264, 3}},
       "7:1,2 -7 2:3,4 2:5,6 2:7,8"},
  };
  for (const Row& row : rows) {
    const std::vector<Side> sides = Print(row.name, row.pages, row.settings);
    EXPECT_EQ(Sides(sides), row.expected) << row.name;
  }
}


// The banner tray serves the first sheet's back only for a paper kind
// (266) the database has a record for, and tray 4 only for a media kind
// (388) it has one for. The database here has tray 4, paper kind 5 and
// media kind 13 ("Special"), and neither paper kind 6 nor media kind 7.
TEST_F(SheetOrder, BannerTrayServesOnlyKindsTheDatabaseKnows) {
  morva::test::InstallBannerPrinter(root_.path() + "/kinds_db", 0x01020000, [](nlohmann::json& d) {
    auto& records = d["main"]["records"];
    records.push_back({{"kind", 5}, {"id", 4}, {"name", "Tray 4"}, {"dimension", 6}, {"word", 4}, {"ddmids", {9, 1}}});
    records.push_back({{"kind", 6}, {"id", 5}, {"name", "Kind 5"}, {"dimension", 6}, {"word", 5}, {"ddmids", {9, 1}}});
  });
  const std::map<int, long> banner{{16, 2}, {404, 1}, {1340, 1}};
  struct Row {
    const char* name;
    std::map<int, long> settings;
    const char* expected;
  } rows[] = {
      {"tray-4-known-media-kind", {{407, 4}, {388, 13}}, "4:1 4:2 7:3 7:4"},
      {"tray-4-unknown-media-kind", {{407, 4}, {388, 7}}, "4:1 -4 7:2 7:3 7:4"},
      {"known-paper-kind", {{407, 1}, {266, 5}}, "1:1 1:2 7:3 7:4"},
      {"unknown-paper-kind", {{407, 1}, {266, 6}}, "1:1 -1 7:2 7:3 7:4"},
  };
  for (const Row& row : rows) {
    const std::vector<Side> sides = Print(row.name, 4, With(row.settings, banner));
    EXPECT_EQ(Sides(sides), row.expected) << row.name;
  }
}

}  // namespace

namespace {

// The banner model at a language version without the sheet change (below
// 0x01010903): an inserted sheet ends with a blank back of its own on a
// two-sided job, whatever tray the banner page uses (tray 4 here, which
// the database does not let serve), so that no page prints on its back.
class SheetOrderWithoutSheetChange : public SheetOrder {
 protected:
  void SetUp() override {
    morva::test::InstallBannerPrinter(root_.path() + "/banner_db", 0x01010501);
    drivers_.Keep();
  }
};

TEST_F(SheetOrderWithoutSheetChange, BookletsBeginAndEndOnSheetsOfTheirOwn) { CheckBooklets(1); }

TEST_F(SheetOrderWithoutSheetChange, InsertedSheetsTakeABlankBack) {
  const std::map<int, long> two_sided{{16, 2}}, reverse{{16, 2}, {1312, 1}};
  const std::map<int, long> booklet{{16, 2}, {321, 2}}, booklet_one_sided{{321, 2}};
  struct Row {
    const char* name;
    int pages;
    std::map<int, long> settings;
    const char* expected;
  } rows[] = {
      {"separator", 4, With(two_sided, kSeparatorBeforeSide3), "7:1 7:2 | -2 -2 | 7:3 7:4"},
      {"reverse-separator", 4, With(reverse, kSeparatorBeforeSide3), "7:3 7:4 | -2 -2 | 7:1 7:2"},
      {"banner-sheet-odd", 3, With(two_sided, kBannerSheet), "7:1 7:2 | 7:3 -7 | -4"},
      {"reverse-banner-sheet", 3, With(reverse, kBannerSheet), "-4 -4 | 7:3 -7 | 7:1 7:2"},
      {"banner-page", 3, With(two_sided, kBannerPage), "-1 -1 | 7:1 7:2 | 7:3"},
      {"banner-page-tray-4", 3, With(two_sided, {{404, 1}, {407, 4}}), "-4 -4 | 7:1 7:2 | 7:3"},
      {"reverse-banner-page", 3, With(reverse, kBannerPage), "7:3 -7 | 7:1 7:2 | -1 -1"},
      {"poster-3x3-reverse-banner-sheet", 1, With(With(reverse, kBannerSheet), kPoster3x3),
       "-4 -4 | 7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1 7:1 | 7:1"},
      {"booklet-1-page-banner-sheet", 1, With(booklet, kBannerSheet), "7:1 -7 | -4"},
      // A booklet prints both sides of its sheets with the duplex setting
      // left one-sided too: its inserted sheets take their blank backs the
      // same. Its separators come before it, once for the job.
      {"booklet-one-sided-banner-page", 3, With(booklet_one_sided, kBannerPage), "-1 -1 | 7:2,3 7:1"},
      {"booklet-one-sided-reverse-banner-sheet", 3, With(With(booklet_one_sided, {{1312, 1}}), kBannerSheet),
       "-4 -4 | 7:1 7:2,3"},
      {"booklet-one-sided-1-page-banner-sheet", 1, With(booklet_one_sided, kBannerSheet), "7:1 -7 | -4"},
      {"booklet-one-sided-separators", 5,
       With(booklet_one_sided, {{406, 1}, {409, kSeparatorTray}, {1834, 3}, {1835, 5}}),
       "-2 -2 | -2 -2 | 7:4,5 7:3 | 7:2 7:1"},
  };
  for (const Row& row : rows) {
    const std::vector<Side> sides = Print(row.name, row.pages, With(row.settings, {{407, 4}}));
    EXPECT_EQ(Sheets(sides, true), row.expected) << row.name;
  }
}

}  // namespace
