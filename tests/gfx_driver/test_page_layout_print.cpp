// The page transform of every logical page printed on the demo printer
// through the print host: zoom, fixed scale, finishing gutters on front and
// back sides, fold shifts, half turns and alignment, alone and on N-up
// sheets of portrait and landscape pages. Each expected matrix is worked
// out by hand from the demo's A4 geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "gfx_print_job.h"
#include "output_collating_printer.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "temp_root.h"

namespace {

using morva::tools::PdlItem;
using Matrix = std::array<double, 6>;

// The demo's A4 sheet and page, in tenths of a millimetre: 2100 x 2970 with
// a printable area of 2016 x 2886 from (42, 42). The page transform takes
// device dots (600 dpi) to points: s points a dot, P points a tenth.
constexpr double s = 72.0 / 600, P = 72.0 / 254;

// Fit scale of an A4 page in a 2-up cell: a half of the printable height
// across the page's printable height, or its width across the printable
// width, whichever is smaller.
constexpr double kHalfCell = 2016.0 / 2886;

class PageLayoutPrint : public ::testing::Test {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }

  // The page transforms of a job, in order: each Aa that is not the page
  // begin's identity.
  std::vector<Matrix> transforms(const std::map<int, long>& ddmid, int pages, const char* orientation = "1",
                                 const char* duplex = "1") {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Layout", "units": "px", "devmode": )"
                       R"({"dmOrientation": ")" +
                       std::string(orientation) + R"(", "dmDuplex": ")" + duplex + R"("}, "ddmid": {)" +
                       morva::test::DdmidMembers(ddmid) + R"(}, "pages": [)";
    for (int i = 0; i < pages; ++i)
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [100, 100], "to": [400, 300]}]})";
    json += "]}";
    auto r = morva::test::PrintJson(json, root_.path());
    const auto decoded = morva::test::DecodeJob(r);
    std::vector<Matrix> out;
    for (const PdlItem& i : decoded.items) {
      if (i.kind != PdlItem::Operator || i.text != "Aa" || i.operands.size() != 6) continue;
      Matrix m;
      for (int k = 0; k < 6; ++k) m[k] = i.operands[k].f;
      if (m != Matrix{1, 0, 0, 1, 0, 0}) out.push_back(m);
    }
    return out;
  }

  morva::test::TempRoot root_;
};

struct LayoutCase {
  const char* name;
  std::map<int, long> ddmid;
  std::vector<Matrix> expected;  // one per page
  const char* orientation = "1";
  const char* duplex = "1";
};

void expect_matrices(const LayoutCase& c, const std::vector<Matrix>& got) {
  ASSERT_EQ(got.size(), c.expected.size()) << c.name;
  for (std::size_t p = 0; p < got.size(); ++p)
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(got[p][k], c.expected[p][k], k < 4 ? 1e-4 : 0.02) << c.name << ", page " << p << ", value " << k;
}

// The settings every case starts from: one page a sheet, reading order 3,
// no alignment, no zoom, no finishing edge, no staples, no folds.
std::map<int, long> with(std::map<int, long> more) {
  std::map<int, long> base = {{295, 1}, {264, 3}, {382, 0}, {1281, 0}, {263, 100}, {1283, 0},
                              {267, 0}, {268, 0},  {269, 0}, {437, 0},  {459, 0},   {460, 0}, {461, 0}};
  for (auto [k, v] : more) base[k] = v;
  return base;
}

TEST_F(PageLayoutPrint, OnePageASheetFollowsZoomAlignmentGuttersFoldsAndHalfTurns) {
  // A page alone on its sheet: its printable top left goes to the sheet's
  // printable top left (42, 2928 measured up), y turned upward.
  const Matrix plain = {s, 0, 0, -s, 42 * P, 2928 * P};
  // At 50 % the page takes 1008 x 1443 of the 2016 x 2886 area; alignment
  // moves it by the free space (1008, 1443): right, down, or half of both.
  auto half = [](double dx, double dy) { return Matrix{s / 2, 0, 0, -s / 2, (42 + dx) * P, (2928 - dy) * P}; };
  const LayoutCase cases[] = {
      {"plain", with({}), {plain}},
      {"zoom 50", with({{1281, 1}, {263, 50}}), {half(0, 0)}},
      {"zoom 200", with({{1281, 1}, {263, 200}}), {{2 * s, 0, 0, -2 * s, 42 * P, 2928 * P}}},
      {"zoom 50, right", with({{1281, 1}, {263, 50}, {382, 1}}), {half(1008, 0)}},
      {"zoom 50, bottom right", with({{1281, 1}, {263, 50}, {382, 2}}), {half(1008, 1443)}},
      {"zoom 50, bottom left", with({{1281, 1}, {263, 50}, {382, 3}}), {half(0, 1443)}},
      {"zoom 50, centred", with({{1281, 1}, {263, 50}, {382, 4}}), {half(504, 721.5)}},
      // Finishing position 1 (left edge) with a gutter of 200: the area
      // moves right to 200; shrinking keeps its right edge, so the page is
      // fitted into 1858 of its 2016.
      {"gutter left", with({{267, 1}, {268, 200}}), {{s, 0, 0, -s, 200 * P, 2928 * P}}},
      {"gutter left, shrinking",
       with({{267, 1}, {268, 200}, {1283, 1}}),
       {{s * 1858 / 2016, 0, 0, -s * 1858 / 2016, 200 * P, 2928 * P}}},
      // Position 2 (the other edge across): the area gives up the 158 it
      // overruns; positions 5 and 4 do so along the other axis.
      {"gutter right", with({{267, 2}, {268, 200}}), {{s, 0, 0, -s, -116 * P, 2928 * P}}},
      {"gutter kind 3", with({{267, 5}, {268, 200}}), {{s, 0, 0, -s, 42 * P, 2770 * P}}},
      {"gutter kind 4", with({{267, 4}, {268, 200}}), {{s, 0, 0, -s, 42 * P, 3086 * P}}},
      // Fold shifts 100 and 50 move the area across and along.
      {"fold shifts", with({{459, 1}, {460, 100}, {461, 50}}), {{s, 0, 0, -s, 142 * P, 2978 * P}}},
      // Fold kind 2 has no shift values.
      {"fold kind 2", with({{459, 2}, {460, 100}, {461, 50}}), {plain}},
      // Staple kinds 2 and 3 turn a portrait page a half turn about its
      // printable area; kind 1 only a landscape one.
      {"staple 3", with({{437, 3}}), {{-s, 0, 0, s, 2058 * P, 42 * P}}},
      {"staple 2", with({{437, 2}}), {{-s, 0, 0, s, 2058 * P, 42 * P}}},
      {"staple 1", with({{437, 1}}), {plain}},
      // A landscape page turns its sheet with it: 2886 across, 2016 down.
      {"landscape", with({}), {{s, 0, 0, -s, 42 * P, 2058 * P}}, "2"},
      {"landscape, staple 1", with({{437, 1}}), {{-s, 0, 0, s, 2928 * P, 42 * P}}, "2"},
      {"landscape, staple 2", with({{437, 2}}), {{s, 0, 0, -s, 42 * P, 2058 * P}}, "2"},
      // Two-sided, bound on the long edge: the back side's gutter lies on the
      // opposite edge with the back value (100, overrunning by 58), and its
      // alignment is mirrored (right becomes left).
      {"two-sided gutters",
       with({{267, 1}, {268, 200}, {269, 100}}),
       {{s, 0, 0, -s, 200 * P, 2928 * P}, {s, 0, 0, -s, -16 * P, 2928 * P}},
       "1",
       "2"},
      {"two-sided alignment",
       with({{1281, 1}, {263, 50}, {382, 1}}),
       {half(1008, 0), half(0, 0)},
       "1",
       "2"},
  };
  for (const LayoutCase& c : cases) {
    const int pages = static_cast<int>(c.expected.size());
    expect_matrices(c, transforms(c.ddmid, pages, c.orientation, c.duplex));
  }
}

TEST_F(PageLayoutPrint, NupCellsOfPortraitAndLandscapePages) {
  const double h = kHalfCell * s;  // 2-up fit scale in points a dot
  // 2-up of portrait pages: cells of 2016 x 1443, the pages turned into
  // them (drawn x runs up the sheet), tops at 42 and 1485. Centred, the
  // page keeps 1443 - 2016 x kHalfCell of free height, half of it below.
  const double free_half = (1443 - 2016 * kHalfCell) / 2;
  // 4-up: cells of 1008 x 1443 at half scale, reading rows from the top.
  const double q = s / 2;
  const LayoutCase cases[] = {
      {"2-up portrait", with({{295, 2}}), {{0, h, h, 0, 42 * P, 42 * P}, {0, h, h, 0, 42 * P, 1485 * P}}},
      {"2-up portrait, centred",
       with({{295, 2}, {382, 4}}),
       {{0, h, h, 0, 42 * P, (42 + free_half) * P}, {0, h, h, 0, 42 * P, (1485 + free_half) * P}}},
      // 2-up of landscape pages: the landscape sheet (2886 x 2016 printable,
      // 2100 high) takes them side by side in cells of 1443 x 2016, turned
      // as portrait pages are on an upright sheet: the page's 2886 along the
      // cell's 2016 gives the same fit scale.
      {"2-up landscape",
       with({{295, 2}}),
       {{0, h, h, 0, 42 * P, 42 * P}, {0, h, h, 0, 1485 * P, 42 * P}},
       "2"},
      {"4-up portrait",
       with({{295, 4}}),
       {{q, 0, 0, -q, 42 * P, 2928 * P},
        {q, 0, 0, -q, 1050 * P, 2928 * P},
        {q, 0, 0, -q, 42 * P, 1485 * P},
        {q, 0, 0, -q, 1050 * P, 1485 * P}}},
      // 4-up of landscape pages: upright at half scale in cells of 1443 x
      // 1008 of the landscape sheet, rows from the top (2058 measured up).
      {"4-up landscape",
       with({{295, 4}}),
       {{q, 0, 0, -q, 42 * P, 2058 * P},
        {q, 0, 0, -q, 1485 * P, 2058 * P},
        {q, 0, 0, -q, 42 * P, 1050 * P},
        {q, 0, 0, -q, 1485 * P, 1050 * P}},
       "2"},
      // 4-up landscape with a gutter of 200 at finishing position 1: the
      // landscape sheet has its axes swapped, so the gutter lies along its
      // upper edge (y measured up, the area's high end 2058 of 2100): the
      // area gives up the 158 it overruns there, moving down whole (rows at
      // 1900 and 892), or keeping its lower end and shrinking to 1858 high,
      // cells of 929 and a fit of 929 / 2016 (rows at 1900 and 971).
      {"4-up landscape, gutter",
       with({{295, 4}, {267, 1}, {268, 200}}),
       {{q, 0, 0, -q, 42 * P, 1900 * P},
        {q, 0, 0, -q, 1485 * P, 1900 * P},
        {q, 0, 0, -q, 42 * P, 892 * P},
        {q, 0, 0, -q, 1485 * P, 892 * P}},
       "2"},
      {"4-up landscape, gutter, shrinking",
       with({{295, 4}, {267, 1}, {268, 200}, {1283, 1}}),
       {{s * 929 / 2016, 0, 0, -s * 929 / 2016, 42 * P, 1900 * P},
        {s * 929 / 2016, 0, 0, -s * 929 / 2016, 1485 * P, 1900 * P},
        {s * 929 / 2016, 0, 0, -s * 929 / 2016, 42 * P, 971 * P},
        {s * 929 / 2016, 0, 0, -s * 929 / 2016, 1485 * P, 971 * P}},
       "2"},
      // N-up prints at 100 % whatever the zoom says.
      {"4-up, zoom ignored",
       with({{295, 4}, {1281, 1}, {263, 50}}),
       {{q, 0, 0, -q, 42 * P, 2928 * P},
        {q, 0, 0, -q, 1050 * P, 2928 * P},
        {q, 0, 0, -q, 42 * P, 1485 * P},
        {q, 0, 0, -q, 1050 * P, 1485 * P}}},
  };
  for (const LayoutCase& c : cases) {
    const int pages = static_cast<int>(c.expected.size());
    expect_matrices(c, transforms(c.ddmid, pages, c.orientation, c.duplex));
  }
}

}  // namespace

namespace {

class PageBeginPrint : public ::testing::Test {
 protected:
  // The page begins of a one-page job: colour, source, paper code and the
  // size operands when there are any. An empty list when the job failed.
  std::vector<std::vector<double>> begins(const std::string& devmode, const std::map<int, long>& ddmid) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Begin", "units": "px", "devmode": {)" +
                       devmode + R"(}, "ddmid": {)" + morva::test::DdmidMembers(ddmid) +
                       R"(}, "pages": [{"ops": [{"op": "line", "from": [100, 100], "to": [400, 300]}]}]})";
    auto r = morva::test::PrintJson(json, root_.path());
    std::vector<std::vector<double>> out;
    if (!r.ok) return out;
    for (const PdlItem& i : morva::test::DecodeJob(r).items) {
      if (i.kind != PdlItem::Operator || i.text != "Ec") continue;
      std::vector<double> v;
      for (const auto& o : i.operands) v.push_back(o.kind == morva::tools::PdlValue::Real ? o.f : o.i);
      out.push_back(v);
    }
    return out;
  }
  morva::test::TempRoot root_;
};

TEST_F(PageBeginPrint, TheTrayIsTheDatabasesCodeAndThePaperCodeFollowsThePaper) {
  // Tray 2 is sent as the low byte of its code 0x0104; A4 has the paper
  // code 9 and goes without its size.
  morva::test::InstallDemoPrinterWith(root_.path() + "/db", [](nlohmann::json& d) {
    for (auto& r : d["main"]["records"]) {
      if (r["kind"] == 5 && r["id"] == 2) r["word"] = 0x0104;
      if (r["kind"] == 10 && r["id"] == 9) r["word1"] = 9;
    }
  });
  struct Case {
    const char* name;
    std::string devmode;
    std::map<int, long> ddmid;
    std::vector<double> begin;  // colour, source, paper code[, width, height]
  } cases[] = {
      {"tray 2, colour", "", {{265, 2}, {270, 2}}, {2, 4, 9}},
      {"tray 1, monochrome", "", {{265, 1}, {270, 1}}, {1, 1, 9}},
      // A source without a tray record goes as its own value.
      {"automatic tray", "", {{265, 7}, {270, 2}}, {2, 7, 9}},
      {"Letter, given by its size", R"("dmFormName": "Letter")", {{265, 7}}, {2, 7, 0x51, 215.9, 279.4}},
      // A size of the application's own goes by its size.
      {"user size",
       R"("dmFormName": "", "dmPaperSize": "256", "dmPaperWidth": "1000", "dmPaperLength": "1500")",
       {{265, 7}},
       {2, 7, 0x51, 100, 150}},
  };
  for (const Case& c : cases) {
    auto b = begins(c.devmode, c.ddmid);
    ASSERT_EQ(b.size(), 1u) << c.name;
    ASSERT_EQ(b[0].size(), c.begin.size()) << c.name;
    for (std::size_t k = 0; k < b[0].size(); ++k) EXPECT_NEAR(b[0][k], c.begin[k], 0.01) << c.name << " " << k;
  }
}

}  // namespace

namespace {

class JobInformationPrint : public ::testing::Test {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }

  // The job-information lines of a job, without their comment prefix.
  std::vector<std::string> info(const std::map<int, long>& ddmid, int pages) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Info", "units": "px", "ddmid": {)" +
                       morva::test::DdmidMembers(ddmid) + R"(}, "pages": [)";
    for (int i = 0; i < pages; ++i)
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [100, 100], "to": [400, 300]}]})";
    json += "]}";
    auto r = morva::test::PrintJson(json, root_.path());
    std::vector<std::string> out;
    for (const PdlItem& i : morva::test::DecodeJob(r).items)
      if (i.kind == PdlItem::InfoLine) out.push_back(i.text.substr(std::string("@PJL COMMENT QZJOBINFO ").size()));
    return out;
  }

  morva::test::TempRoot root_;
};

TEST_F(JobInformationPrint, BookletsAndPostersReportTheirSheetsAndOneGroupPerPageBegin) {
  const std::string tumble = "PAGEINFO=SIZE[*210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[0]:DUPLEX[TUMBLE]";
  const std::string simplex = "PAGEINFO=SIZE[*210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[0]:DUPLEX[SIMPLEX]";
  struct Case {
    const char* name;
    std::map<int, long> ddmid;
    int pages;
    std::vector<std::string> items;  // job items that must be present
    std::vector<std::string> groups;
  } cases[] = {
      // Eight booklet pages on four sides of two sheets: one group a side;
      // the estimate is the eight recorded pages made sheets, (8 + 3) / 4.
      {"booklet",
       {{321, 2}, {446, 0}, {295, 1}},
       8,
       {"DUPLEXTYPE=TUMBLE", "BOOKLETTYPE=TYPE[NONEDIVIDE]", "PAGEORDER=1TON", "ESTIMATEDSHEETS=2", "LOGICALPAGES=8"},
       std::vector<std::string>(4, tumble)},
      // Two copies made by the printer: the estimate counts both, (8 + 3) /
      // 4 x 2; the pages are sent once.
      {"booklet, two copies",
       {{321, 2}, {446, 0}, {295, 1}, {12, 2}, {18, 0}},
       8,
       {"ESTIMATEDSHEETS=4", "JOBCOPIES=1", "PAGECOPIES=2"},
       std::vector<std::string>(4, tumble)},
      {"booklet in sets",
       {{321, 2}, {446, 2}, {323, 2}, {295, 1}},
       8,
       {"BOOKLETTYPE=TYPE[MANUALDIVIDE]:THRESHOLD[2]", "ESTIMATEDSHEETS=2"},
       std::vector<std::string>(4, tumble)},
      // Divided without a number of sheets given: one sheet a set, as the
      // pages are laid out.
      {"booklet divided, no sheets given",
       {{321, 2}, {446, 1}, {295, 1}},
       8,
       {"BOOKLETTYPE=TYPE[AUTODIVIDE]:THRESHOLD[1]"},
       std::vector<std::string>(4, tumble)},
      // A page of 2 x 2 tiles: four sheets, one group each.
      {"tiles",
       {{321, 1}, {296, 0x0202}, {295, 1}},
       1,
       {"POSTER=4", "NUP=1", "ESTIMATEDSHEETS=4", "DUPLEXTYPE=SIMPLEX"},
       std::vector<std::string>(4, simplex)},
      {"reverse order",
       {{1312, 1}},
       2,
       {"PAGEORDER=NTO1", "ESTIMATEDSHEETS=2", "BOOKLETTYPE=TYPE[NOBOOKLET]", "POSTER=1"},
       std::vector<std::string>(2, simplex)},
  };
  for (const Case& c : cases) {
    auto lines = info(c.ddmid, c.pages);
    for (const std::string& item : c.items)
      EXPECT_NE(std::find(lines.begin(), lines.end(), item), lines.end())
          << c.name << ": " << item << " in " << ::testing::PrintToString(lines);
    std::vector<std::string> groups;
    for (const std::string& l : lines)
      if (l.rfind("PAGEINFO=", 0) == 0) groups.push_back(l);
    EXPECT_EQ(groups, c.groups) << c.name;
  }
}

}  // namespace

namespace {

class SeparatorPrint : public ::testing::Test {
 protected:
  // The demo printer with separator sheets (capability 0xFFFF0026, bit 6
  // of the second capability word).
  void SetUp() override {
    morva::test::InstallDemoPrinterWith(root_.path() + "/db",
                                        [](nlohmann::json& d) { d["main"]["fields"]["39"] = {1u << 6, 0}; });
  }

  // Page begins (with their tray), sheet ends, page ends and sheet changes.
  std::vector<std::string> frame(const std::map<int, long>& ddmid, int pages) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Separators", "units": "px", "ddmid": {)" +
                       morva::test::DdmidMembers(ddmid) + R"(}, "pages": [)";
    for (int i = 0; i < pages; ++i)
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [100, 100], "to": [400, 300]}]})";
    json += "]}";
    auto r = morva::test::PrintJson(json, root_.path());
    std::vector<std::string> out;
    for (const PdlItem& i : morva::test::DecodeJob(r).items) {
      if (i.kind != PdlItem::Operator) continue;
      if (i.text == "Ec") out.push_back("Ec" + std::to_string(i.operands.size() > 1 ? i.operands[1].i : -1));
      if (i.text == "FE") out.push_back("FE" + std::to_string(i.operands.empty() ? -1 : i.operands[0].i));
      if (i.text == "FB" || i.text == "ED" || i.text == "FC" || i.text == "EB") out.push_back(i.text);
    }
    return out;
  }

  morva::test::TempRoot root_;
};

TEST_F(SeparatorPrint, PageListEntriesPutABlankSheetFromTheirTrayBeforeTheirSide) {
  // Entries 2 and 3 of the list, tray 2; entry 9 lies beyond the job.
  const std::map<int, long> list = {{406, 1}, {409, 2}, {1834, 2}, {1835, 3}, {1836, 9}};
  EXPECT_EQ(frame(list, 3), (std::vector<std::string>{"Ec7", "FB", "ED", "Ec2", "FB", "ED", "Ec7", "FB", "ED", "Ec2",
                                                      "FB", "ED", "Ec7", "FB", "ED", "EB"}));
  // Newer printers end a blank sheet with its own value and change sheets.
  morva::test::StorePrinterSettings({{8205, 0x01020000}});
  EXPECT_EQ(frame({{406, 1}, {409, 2}, {1834, 2}}, 2),
            (std::vector<std::string>{"Ec7", "FB", "ED", "Ec2", "FE17", "ED", "FC", "Ec7", "FB", "ED", "EB"}));
  // Switched off, the list is not read.
  EXPECT_EQ(frame({{406, 0}, {409, 2}, {1834, 2}}, 2),
            (std::vector<std::string>{"Ec7", "FB", "ED", "Ec7", "FB", "ED", "EB"}));
}

TEST_F(SeparatorPrint, PagesPlayedLastFirstKeepTheirSeparatorBetweenTheSameSheets) {
  auto f = frame({{406, 1}, {409, 2}, {1834, 2}, {1312, 1}}, 3);
  EXPECT_EQ(f, (std::vector<std::string>{"Ec7", "FB", "ED", "Ec7", "FB", "ED", "Ec2", "FB", "ED", "Ec7", "FB", "ED",
                                         "EB"}));
}

}  // namespace

namespace {

class PlaybackDuplexPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    morva::test::InstallDemoPrinter();
    morva::test::StorePrinterSettings({{8205, 0x01020008}, {4103, 1}});
  }
  morva::test::TempRoot root_;
};

TEST_F(PlaybackDuplexPrint, PagesPlayedLastFirstKeepTheirOwnDuplexValues) {
  // Two-sided, then one page one-sided, then two-sided again; played last
  // first, each change of value starts a new sheet and says the new value.
  // The two-sided pages each have a blank back face (written for pages
  // played last first), played with them.
  std::string json = R"({"printer": "Morva Demo Printer", "document": "Duplex", "units": "px",
      "devmode": {"dmDuplex": "2"}, "ddmid": {"1350": 1, "1312": 1}, "pages": [)";
  const char* duplex[] = {"2", "1", "2"};
  for (int i = 0; i < 3; ++i)
    json += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [100, 100], "to": [400, 300]}],
        "devmode": {"dmDuplex": ")" + duplex[i] + R"("}})";
  json += "]}";
  auto r = morva::test::PrintJson(json, root_.path());
  std::vector<std::string> changes;
  for (const PdlItem& i : morva::test::DecodeJob(r).items) {
    if (i.kind != PdlItem::Operator) continue;
    if (i.text == "FH") changes.push_back("FH" + std::to_string(i.operands[0].i) + "," + std::to_string(i.operands[1].i));
    if (i.text == "FC" || i.text == "Ec") changes.push_back(i.text);
  }
  EXPECT_EQ(changes,
            (std::vector<std::string>{"FH1,2", "Ec", "Ec", "FC", "FH0,2", "Ec", "FC", "FH1,2", "Ec", "Ec"}))
      << ::testing::PrintToString(changes);
}

TEST_F(PlaybackDuplexPrint, CollatedCopiesMadeByTheDriverKeepEachPagesDuplexValue) {
  // Two copies of a two-sided page followed by a one-sided one, collated
  // by the driver: the first page's sheet is left with an empty back, and
  // every copy says each page's duplex value on a sheet of its own; a copy
  // starts with one sheet change, not two.
  morva::test::InstallCollatingPrinter(root_.path() + "/collating", 0x01020008);
  morva::test::StorePrinterSettings({{4103, 1}});
  std::string json = R"({"printer": "Morva Demo Printer", "document": "Duplex copies", "units": "px",
      "devmode": {"dmDuplex": "2"}, "ddmid": {"1350": 1, "12": 2, "18": 1}, "pages": [)";
  const char* duplex[] = {"2", "1"};
  for (int i = 0; i < 2; ++i)
    json += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [100, 100], "to": [400, 300]}],
        "devmode": {"dmDuplex": ")" + duplex[i] + R"("}})";
  json += "]}";
  auto r = morva::test::PrintJson(json, root_.path());
  std::vector<std::string> changes;
  for (const PdlItem& i : morva::test::DecodeJob(r).items) {
    if (i.kind != PdlItem::Operator) continue;
    if (i.text == "FH") changes.push_back("FH" + std::to_string(i.operands[0].i) + "," + std::to_string(i.operands[1].i));
    if (i.text == "FC" || i.text == "Ec") changes.push_back(i.text);
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"FH1,2", "Ec", "FC", "FH0,2", "Ec", "FC", "FH1,2", "Ec", "FC", "FH0,2",
                                               "Ec"}))
      << ::testing::PrintToString(changes);
}

}  // namespace

namespace {

class BookletLayoutPrint : public ::testing::Test {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }

  // The decoded operators of a two-page booklet.
  std::vector<PdlItem> booklet(const std::map<int, long>& more, const char* orientation = "1") {
    std::map<int, long> ddmid = {{321, 2}, {446, 0}, {295, 1}, {459, 0}, {1291, 0}};
    for (auto [k, v] : more) ddmid[k] = v;
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Booklet", "units": "px", "devmode": )"
                       R"({"dmOrientation": ")" +
                       std::string(orientation) + R"("}, "ddmid": {)" + morva::test::DdmidMembers(ddmid) +
                       R"(}, "pages": [)";
    for (int i = 0; i < 2; ++i)
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [100, 100], "to": [400, 300]}]})";
    json += "]}";
    auto r = morva::test::PrintJson(json, root_.path());
    return morva::test::DecodeJob(r).items;
  }
  // The vertical offsets (f) of the page transforms, in order.
  static std::vector<double> offsets(const std::vector<PdlItem>& items) {
    std::vector<double> out;
    for (const PdlItem& i : items)
      if (i.kind == PdlItem::Operator && i.text == "Aa" && i.operands.size() == 6 &&
          !(i.operands[0].f == 1 && i.operands[3].f == 1 && i.operands[4].f == 0 && i.operands[5].f == 0))
        out.push_back(i.operands[5].f);
    return out;
  }
  morva::test::TempRoot root_;
};

TEST_F(BookletLayoutPrint, FoldShiftsAndTheCoverMoveTheBookletPages) {
  // Portrait pages on a sheet drawn upright, and landscape pages on the
  // upright sheet a printer told each sheet's orientation draws: the halves
  // lie one above the other in both.
  for (const char* orientation : {"1", "2"}) {
    SCOPED_TRACE(orientation);
    if (orientation[0] == '2') morva::test::StorePrinterSettings({{8205, 0x01020006}});
    const auto plain = offsets(booklet({}, orientation));
    ASSERT_EQ(plain.size(), 2u);
    // A fold shift of 100 tenths moves both halves along the sheet by 100
    // tenths (28.35 points); the cover's 100 moves them apart, each by 100.
    const auto folded = offsets(booklet({{459, 1}, {460, 100}, {461, 0}}, orientation));
    const auto covered = offsets(booklet({{1291, 1}, {324, 100}}, orientation));
    ASSERT_EQ(folded.size(), 2u);
    ASSERT_EQ(covered.size(), 2u);
    const double shift = 100 * P;
    for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(folded[i] - plain[i], shift, 0.02) << i;
    std::vector<double> apart = {covered[0] - plain[0], covered[1] - plain[1]};
    std::sort(apart.begin(), apart.end());
    EXPECT_NEAR(apart[0], -shift, 0.05);
    EXPECT_NEAR(apart[1], shift, 0.05);
  }
}

TEST_F(BookletLayoutPrint, PagesGoUprightOnTheHalvesOfTheSheetThePrinterDraws) {
  // A two-page booklet: page 2 alone on the first side's first half, page
  // 1 on the second side's other half, each fitted to a half sheet of 2016
  // x 1443 (kHalfCell). A printer told each sheet's orientation draws a
  // booklet of portrait pages across (code 3: 2970 x 2100, halves left and
  // right, tops at 2058) and one of landscape pages upright (code 2: halves
  // above and below the middle 1485, tops at 2928 and 1485), the pages
  // upright in both. Other printers draw the sheet as the job lies: the
  // landscape pages are turned there.
  const double h = kHalfCell * s;
  struct Case {
    const char* name;
    const char* orientation;
    DWORD version;
    int code;                          // the sheet orientation sent with each side (0: none)
    std::vector<Matrix> transforms;  // one per side
  } cases[] = {
      {"portrait, told", "1", 0x01020006, 3, {{h, 0, 0, -h, 42 * P, 2058 * P}, {h, 0, 0, -h, 1485 * P, 2058 * P}}},
      {"landscape, told", "2", 0x01020006, 2, {{h, 0, 0, -h, 42 * P, 2928 * P}, {h, 0, 0, -h, 42 * P, 1485 * P}}},
      // Drawn across as the job lies, the upright sheet's upper and lower
      // halves are the right and left ones, the pages' tops along the
      // right edge.
      {"landscape", "2", 0, 0, {{0, -h, -h, 0, 2928 * P, 2058 * P}, {0, -h, -h, 0, 1485 * P, 2058 * P}}},
  };
  for (const Case& c : cases) {
    morva::test::StorePrinterSettings({{8205, c.version}});
    const auto items = booklet({}, c.orientation);
    std::vector<int> codes;
    std::vector<Matrix> transforms;
    for (const PdlItem& i : items) {
      if (i.kind != PdlItem::Operator) continue;
      if (i.text == "AA") {
        const auto a = i.operands[0].i, b = i.operands[1].i;
        codes.push_back(a == 1 ? 1 : a == -1 ? 2 : b == 1 ? 3 : 4);
      }
      if (i.text == "Aa" && i.operands.size() == 6 && i.operands[0].f != 1) {
        Matrix m;
        for (int k = 0; k < 6; ++k) m[k] = i.operands[k].f;
        transforms.push_back(m);
      }
    }
    EXPECT_EQ(codes, c.code ? std::vector<int>(2, c.code) : std::vector<int>{}) << c.name;
    expect_matrices({c.name, {}, c.transforms}, transforms);
  }
}

TEST_F(BookletLayoutPrint, ASideTurnsItsSheetOnceRightAfterItsBegin) {
  morva::test::StorePrinterSettings({{8205, 0x01020006}});
  const auto items = booklet({});
  int sides = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != PdlItem::Operator) continue;
    if (items[i].text == "Ec") {
      ++sides;
      ASSERT_LT(i + 1, items.size());
      EXPECT_EQ(items[i + 1].text, "AA") << "side " << sides;
    } else if (items[i].text == "AA") {
      EXPECT_EQ(items[i - 1].text, "Ec") << "an orientation in the middle of side " << sides;
    }
  }
  EXPECT_EQ(sides, 2);
}

}  // namespace
