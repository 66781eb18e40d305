// Layouts judged by their pictures: N-up in portrait and landscape,
// booklets, duplex back faces, tiles with their marks, stamps and the print
// header, colour and grey. Every logical page fills its printable area with
// a colour of its own and marks its top-left corner with a black square, so
// a sheet's picture shows which page lies where, at what size and which
// way up. The pictures are kept in the build folder (pdl_render_pictures/).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "picture_check.h"
#include "banner_printer.h"
#include "drivers_kept_loaded.h"
#include "printer_settings_store.h"
#include "win/msgbox.h"

namespace {

using morva::test::Box;
using morva::test::BoxOf;
using morva::test::Picture;

constexpr int kColours[8][3] = {{0xE0, 0x20, 0x20}, {0x20, 0xA0, 0x20}, {0x20, 0x40, 0xE0}, {0xE0, 0xA0, 0x00},
                                {0xA0, 0x20, 0xC0}, {0x00, 0xB0, 0xB0}, {0x80, 0x50, 0x20}, {0xF0, 0x60, 0xB0}};

// A4 printable area of the demo printer in device pixels, portrait.
constexpr int kPageW = 4760, kPageH = 6814;

class LayoutPictures : public morva::test::PrintTest {
 protected:
  void SetUp() override {
    morva::test::InstallDemoPrinter();
    drivers_.Keep();
    folder_ = std::string(MORVA_BIN_DIR) + "/../pdl_render_pictures";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { drivers_.Release(); }

  // Prints `pages` logical pages (landscape when asked) with the settings
  // given; the pictures of the sheet sides, kept as <name>-<n>.png.
  std::vector<Picture> Print(const std::string& name, int pages, const std::map<int, long>& settings,
                             bool landscape = false, const std::string& members = {}) {
    const int w = landscape ? kPageH : kPageW, h = landscape ? kPageW : kPageH;
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Layout", "units": "px", "ddmid": {)" +
                       morva::test::DdmidMembers(settings) + "}, ";
    if (landscape) json += R"("devmode": {"dmOrientation": 2}, )";
    if (!members.empty()) json += members + ", ";
    json += R"("pages": [)";
    for (int i = 0; i < pages; ++i) {
      const int* c = kColours[i % 8];
      char colour[8];
      std::snprintf(colour, sizeof colour, "#%02X%02X%02X", c[0], c[1], c[2]);
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "brush", "style": "solid", "color": ")" + colour +
              R"("}, {"op": "fill", "rect": [0, 0, )" + std::to_string(w) + ", " + std::to_string(h) +
              R"(]}, {"op": "brush", "style": "solid", "color": "#000000"}, {"op": "fill", "rect": [0, 0, 600, 600]}]})";
    }
    json += "]}";
    auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()), 40);
    std::vector<Picture> out;
    for (const auto& p : rendered.pages) {
      out.push_back(morva::test::PictureOf(p));
      morva::test::SavePicture(out.back(), folder_ + "/" + name + "-" + std::to_string(out.size()) + ".png");
    }
    return out;
  }

  static Box PageBox(const Picture& p, int page) {
    const int* c = kColours[page % 8];
    return BoxOf(p, c[0], c[1], c[2]);
  }

  // The corner of a page's box nearest its black mark: "tl", "tr", "bl", "br".
  static std::string MarkCorner(const Picture& p, const Box& b) {
    double sx = 0, sy = 0;
    std::size_t n = 0;
    for (int y = b.top; y <= b.bottom; ++y)
      for (int x = b.left; x <= b.right; ++x) {
        const std::uint8_t* c = p.at(x, y);
        if (c[0] < 40 && c[1] < 40 && c[2] < 40) sx += x, sy += y, ++n;
      }
    if (!n) return "none";
    return std::string(sy / n < b.cy() ? "t" : "b") + (sx / n < b.cx() ? "l" : "r");
  }

  static std::size_t BlackPixels(const Picture& p) { return BoxOf(p, 0, 0, 0, 40).count; }
  // Grey or black pixels: the marks, thin lines drawn over white.
  static std::size_t GreyInk(const Picture& p) {
    std::size_t n = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const std::uint8_t* c = p.at(x, y);
        n += c[0] < 200 && std::abs(c[0] - c[1]) < 20 && std::abs(c[1] - c[2]) < 20;
      }
    return n;
  }

  static double Area(const Picture& p) { return static_cast<double>(p.w) * p.h; }
  static double Area(const Box& b) { return static_cast<double>(b.width()) * b.height(); }
  static bool Apart(const Box& a, const Box& b) {
    return a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
  }

  // Checks the pages of one side: each page's share of the sheet within
  // [low, high], no two overlapping, each marked at `corner`.
  static void CheckSide(const Picture& side, const std::vector<int>& pages, double low, double high,
                        const std::string& corner, const std::string& what) {
    std::vector<Box> boxes;
    for (int page : pages) {
      const Box b = PageBox(side, page);
      ASSERT_FALSE(b.empty()) << what << ": page " << page + 1 << " is missing";
      EXPECT_GE(Area(b) / Area(side), low) << what << ": page " << page + 1;
      EXPECT_LE(Area(b) / Area(side), high) << what << ": page " << page + 1;
      EXPECT_EQ(MarkCorner(side, b), corner) << what << ": page " << page + 1;
      for (const Box& o : boxes) EXPECT_TRUE(Apart(b, o)) << what << ": page " << page + 1 << " overlaps another";
      boxes.push_back(b);
    }
  }

  morva::test::DriversKeptLoaded drivers_;
  std::string folder_;
};

// 2-up turns portrait pages into the halves of the sheet at about 71 %:
// the first page in the lower half (the left one once the sheet is turned
// to read them), each page's top edge along the sheet's left edge. 4-up
// keeps them upright at half size, in rows from the top left.
TEST_F(LayoutPictures, NupPortrait) {
  auto two = Print("2up-portrait", 4, {{295, 2}, {264, 3}});
  ASSERT_EQ(two.size(), 2u);
  for (int s = 0; s < 2; ++s) {
    CheckSide(two[s], {2 * s, 2 * s + 1}, 0.38, 0.52, "bl", "2-up sheet " + std::to_string(s + 1));
    EXPECT_GT(PageBox(two[s], 2 * s).cy(), PageBox(two[s], 2 * s + 1).cy());
  }
  auto four = Print("4up-portrait", 4, {{295, 4}, {264, 3}});
  ASSERT_EQ(four.size(), 1u);
  CheckSide(four[0], {0, 1, 2, 3}, 0.19, 0.26, "tl", "4-up");
  const Box b0 = PageBox(four[0], 0), b1 = PageBox(four[0], 1), b2 = PageBox(four[0], 2);
  EXPECT_LT(b0.cx(), b1.cx());
  EXPECT_NEAR(b0.cy(), b1.cy(), 3);
  EXPECT_LT(b0.cy(), b2.cy());
  EXPECT_NEAR(b0.cx(), b2.cx(), 3);
}

// A landscape job's sheet is drawn landscape; 4-up keeps its landscape
// pages upright at half size in rows from the top left.
TEST_F(LayoutPictures, FourUpLandscape) {
  auto four = Print("4up-landscape", 4, {{295, 4}, {264, 3}}, true);
  ASSERT_EQ(four.size(), 1u);
  EXPECT_GT(four[0].w, four[0].h);
  CheckSide(four[0], {0, 1, 2, 3}, 0.19, 0.26, "tl", "4-up landscape");
  EXPECT_LT(PageBox(four[0], 0).cx(), PageBox(four[0], 1).cx());
  EXPECT_LT(PageBox(four[0], 0).cy(), PageBox(four[0], 2).cy());
}

// 2-up of landscape pages: the landscape sheet takes them side by side, a
// half each, turned as 2-up turns portrait pages (top edge along the
// sheet's left edge): read with the sheet turned upright, one above the
// other.
TEST_F(LayoutPictures, TwoUpLandscape) {
  auto two = Print("2up-landscape", 4, {{295, 2}, {264, 3}}, true);
  ASSERT_EQ(two.size(), 2u);
  for (int s = 0; s < 2; ++s) {
    EXPECT_GT(two[s].w, two[s].h);
    CheckSide(two[s], {2 * s, 2 * s + 1}, 0.38, 0.52, "bl", "2-up landscape sheet " + std::to_string(s + 1));
    EXPECT_LT(PageBox(two[s], 2 * s).cx(), PageBox(two[s], 2 * s + 1).cx());
  }
}

// A printer told each sheet's orientation at its page begin lays the cells
// out in the sheet it is told: 2-up portrait pages stand upright side by
// side on a landscape sheet, 2-up landscape pages upright one above the
// other on a portrait sheet, 4-up landscape pages upright on a landscape
// sheet; always first page left or on top.
TEST_F(LayoutPictures, SheetsTurnedByThePrinterHoldUprightPages) {
  store_printer_settings({{8205, 0x01020006}});
  struct Case {
    const char* name;
    long nup;
    bool landscape;
    bool across;  // the sheet drawn with its long side across
  } cases[] = {{"2up-portrait-turned", 2, false, true},
               {"2up-landscape-turned", 2, true, false},
               {"4up-landscape-turned", 4, true, true}};
  for (const Case& c : cases) {
    auto sheet = Print(c.name, static_cast<int>(c.nup), {{295, c.nup}, {264, 3}}, c.landscape);
    ASSERT_EQ(sheet.size(), 1u) << c.name;
    EXPECT_EQ(sheet[0].w > sheet[0].h, c.across) << c.name;
    std::vector<int> pages(static_cast<std::size_t>(c.nup));
    for (int i = 0; i < c.nup; ++i) pages[static_cast<std::size_t>(i)] = i;
    const double share = c.nup == 2 ? 0.38 : 0.19;
    CheckSide(sheet[0], pages, share, c.nup == 2 ? 0.52 : 0.26, "tl", c.name);
    const Box a = PageBox(sheet[0], 0), b = PageBox(sheet[0], 1);
    if (c.across) EXPECT_LT(a.cx(), b.cx()) << c.name;
    else EXPECT_LT(a.cy(), b.cy()) << c.name;
  }
  store_printer_settings({{8205, 0}});
}

// A booklet of four pages: one sheet, the inside spread (pages 2 and 3) on
// one side and the covers (4 and 1) on the other, each page turned into a
// half; read with the sheet turned, page 2 left of 3 and 4 left of 1.
TEST_F(LayoutPictures, BookletSidesShowTheirPages) {
  auto sides = Print("booklet", 4, {{321, 2}});
  ASSERT_EQ(sides.size(), 2u);
  int inside = PageBox(sides[0], 1).empty() ? 1 : 0, cover = 1 - inside;
  CheckSide(sides[inside], {1, 2}, 0.38, 0.52, "bl", "inside spread");
  CheckSide(sides[cover], {3, 0}, 0.38, 0.52, "bl", "covers");
  EXPECT_GT(PageBox(sides[inside], 1).cy(), PageBox(sides[inside], 2).cy());
  EXPECT_GT(PageBox(sides[cover], 3).cy(), PageBox(sides[cover], 0).cy());
  EXPECT_TRUE(PageBox(sides[inside], 0).empty() && PageBox(sides[inside], 3).empty());
}

// Booklets on the sheet the printer draws: a printer told each sheet's
// orientation draws a booklet of portrait pages across, the pages upright
// side by side, and one of landscape pages upright, the pages upright one
// above the other (page 2 above 3 inside, 4 above 1 on the covers); a
// printer that draws the sheet as the job lies draws the landscape booklet
// across, its upright halves turned with it (tops to the right).
TEST_F(LayoutPictures, BookletsOnTheSheetThePrinterDraws) {
  struct Case {
    const char* name;
    bool landscape;
    DWORD version;
    bool across;         // the sheet drawn with its long side across
    const char* corner;  // where each page's top-left mark lies
    bool side_by_side;   // the first page of a pair left of (else above) the second
    bool reversed;       // the first page of a pair right of the second
  } cases[] = {{"booklet-portrait-told", false, 0x01020006, true, "tl", true, false},
               {"booklet-landscape-told", true, 0x01020006, false, "tl", false, false},
               {"booklet-landscape", true, 0, true, "tr", true, true}};
  for (const Case& c : cases) {
    store_printer_settings({{8205, c.version}});
    auto sides = Print(c.name, 4, {{321, 2}}, c.landscape);
    ASSERT_EQ(sides.size(), 2u) << c.name;
    const int inside = PageBox(sides[0], 1).empty() ? 1 : 0, cover = 1 - inside;
    const std::pair<int, int> pairs[2] = {{1, 2}, {3, 0}};
    for (int k = 0; k < 2; ++k) {
      const Picture& side = sides[k == 0 ? inside : cover];
      const auto [first, second] = pairs[k];
      EXPECT_EQ(side.w > side.h, c.across) << c.name;
      CheckSide(side, {first, second}, 0.38, 0.52, c.corner, c.name);
      const Box a = PageBox(side, first), b = PageBox(side, second);
      if (c.side_by_side)
        EXPECT_EQ(a.cx() < b.cx(), !c.reversed) << c.name << ", pages " << first + 1 << " and " << second + 1;
      else
        EXPECT_LT(a.cy(), b.cy()) << c.name << ", pages " << first + 1 << " and " << second + 1;
    }
  }
  store_printer_settings({{8205, 0}});
}

// A booklet of landscape pages two to a booklet page: the sheet lies
// across whether the printer is told so (sheet orientation 3) or takes the
// job's orientation; each half holds one booklet page's two pages upright,
// one above the other (pages 3 and 4 on the left half of the inside, 5 and
// 6 on the right).
TEST_F(LayoutPictures, TwoUpBookletOfLandscapePages) {
  for (DWORD version : {0u, 0x01020006u}) {
    store_printer_settings({{8205, version}});
    const std::string name = version ? "2up-booklet-landscape-told" : "2up-booklet-landscape";
    auto sides = Print(name, 8, {{321, 2}, {295, 2}, {264, 3}}, true);
    ASSERT_EQ(sides.size(), 2u) << name;
    const int inside = PageBox(sides[0], 2).empty() ? 1 : 0;
    const Picture& side = sides[inside];
    EXPECT_GT(side.w, side.h) << name;
    CheckSide(side, {2, 3, 4, 5}, 0.19, 0.26, "tl", name);
    EXPECT_LT(PageBox(side, 2).cy(), PageBox(side, 3).cy()) << name;
    EXPECT_LT(PageBox(side, 4).cy(), PageBox(side, 5).cy()) << name;
    EXPECT_LT(PageBox(side, 2).cx(), PageBox(side, 4).cx()) << name;
  }
  store_printer_settings({{8205, 0}});
}

// Two-sided on the long and the short edge: the back face carries the
// second page whole and upright.
TEST_F(LayoutPictures, DuplexBackFaces) {
  for (long duplex : {2L, 3L}) {
    auto sides = Print("duplex-" + std::to_string(duplex), 2, {{16, duplex}});
    ASSERT_EQ(sides.size(), 2u) << duplex;
    CheckSide(sides[1], {1}, 0.85, 1.0, "tl", "back face, duplex " + std::to_string(duplex));
    EXPECT_TRUE(PageBox(sides[1], 0).empty());
  }
}

// A page tiled 2 x 2: four sheets, each filled with a quarter of the page
// at twice its size; only the first holds the page's top-left mark, twice
// as large; tile marks are drawn when asked for and only then.
TEST_F(LayoutPictures, TilesWithTheirMarks) {
  const std::size_t mark = 600 * 40 / 600 * 600 * 40 / 600;  // the plain mark at 40 dpi
  for (long marks : {0L, 1L}) {
    auto tiles = Print("tiles-marks" + std::to_string(marks), 1, {{321, 1}, {296, 0x0202}, {1285, marks}});
    ASSERT_EQ(tiles.size(), 4u) << marks;
    for (int t = 0; t < 4; ++t) {
      const Box b = PageBox(tiles[t], 0);
      ASSERT_FALSE(b.empty()) << "tile " << t + 1;
      EXPECT_GE(Area(b) / Area(tiles[t]), 0.8) << "tile " << t + 1;
      const std::size_t black = BlackPixels(tiles[t]);
      if (t == 0) {
        EXPECT_GE(black, 3 * mark) << "the first tile's mark";
      } else {
        EXPECT_LT(black, mark / 2) << "tile " << t + 1;
        if (marks) EXPECT_GT(GreyInk(tiles[t]), 10u) << "tile " << t + 1 << " without its marks";
        else EXPECT_EQ(GreyInk(tiles[t]), 0u) << "tile " << t + 1;
      }
    }
  }
}

// Tile marks (1285) on every sheet of a poster, 2 x 2, 3 x 3, 2 x 1 and of
// a landscape page: twelve dashed lines at the edges of that sheet's own
// printable area (a 10 mm L at each corner, a 10 mm tick at the middle of
// each edge) and no other mark ink. The page draws one green square, so
// grey ink on a sheet is its marks.
TEST_F(LayoutPictures, TileMarksAtTheEdgesOfEverySheet) {
  constexpr double kDpi = 100, kMm = kDpi / 25.4;
  struct Poster {
    const char* name;
    long tiles;
    bool landscape;
    std::size_t sheets;
  } const posters[] = {{"2x2", 0x0202, false, 4}, {"3x3", 0x0303, false, 9}, {"2x1", 0x0102, false, 2},
                       {"2x2-landscape", 0x0202, true, 4}};
  for (const Poster& poster : posters) {
    const std::string name = std::string("tile-marks-") + poster.name;
    SCOPED_TRACE(name);
    const int w = poster.landscape ? kPageH : kPageW, h = poster.landscape ? kPageW : kPageH;
    const std::string json =
        R"({"printer": "Morva Demo Printer", "document": "Marks", "units": "px", "ddmid": {"321": 1, "1285": 1, "296": )" +
        std::to_string(poster.tiles) + "}, " + (poster.landscape ? R"("devmode": {"dmOrientation": 2}, )" : "") +
        R"("pages": [{"ops": [{"op": "brush", "style": "solid", "color": "#20A020"}, {"op": "fill", "rect": [)" +
        std::to_string(w / 4 - 100) + ", " + std::to_string(h / 4 - 100) + ", " + std::to_string(w / 4 + 100) + ", " +
        std::to_string(h / 4 + 100) + "]}]}]}";
    auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()), kDpi);
    EXPECT_EQ(rendered.pages.size(), poster.sheets);
    for (std::size_t s = 0; s < rendered.pages.size(); ++s) {
      SCOPED_TRACE("sheet " + std::to_string(s + 1));
      const Picture p = morva::test::PictureOf(rendered.pages[s]);
      morva::test::SavePicture(p, folder_ + "/" + name + "-" + std::to_string(s + 1) + ".png");
      auto mark = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= p.w || y >= p.h) return false;
        const std::uint8_t* c = p.at(x, y);
        return c[0] < 200 && std::abs(c[0] - c[1]) < 20 && std::abs(c[1] - c[2]) < 20;
      };
      // The sheet's printable area: 4.2 mm in from every edge.
      const double l = 4.2 * kMm, t = 4.2 * kMm, r = p.w - 4.2 * kMm, b = p.h - 4.2 * kMm, m = 10 * kMm;
      const double cx = (l + r) / 2, cy = (t + b) / 2;
      struct Line {
        const char* name;
        double x1, y1, x2, y2;
      } const lines[12] = {
          {"bottom left, along", l, b, l + m, b}, {"bottom left, up", l, b - m, l, b},
          {"top left, along", l, t, l + m, t},    {"top left, down", l, t, l, t + m},
          {"bottom right, along", r - m, b, r, b}, {"bottom right, up", r, b - m, r, b},
          {"top right, along", r - m, t, r, t},   {"top right, down", r, t, r, t + m},
          {"bottom tick", cx - m / 2, b, cx + m / 2, b}, {"top tick", cx - m / 2, t, cx + m / 2, t},
          {"left tick", l, cy - m / 2, l, cy + m / 2},   {"right tick", r, cy - m / 2, r, cy + m / 2},
      };
      constexpr int kBand = 4;  // pixels either side of a line
      std::vector<char> near(static_cast<std::size_t>(p.w) * p.h, 0);
      for (const Line& line : lines) {
        const bool along = line.y1 == line.y2;
        const int from = static_cast<int>(std::lround(along ? line.x1 : line.y1));
        const int to = static_cast<int>(std::lround(along ? line.x2 : line.y2));
        const int at = static_cast<int>(std::lround(along ? line.y1 : line.x1));
        int inked = 0;
        // The band runs on past the line's ends by its round caps.
        for (int k = from - 2; k <= to + 2; ++k) {
          bool any = false;
          for (int d = -kBand; d <= kBand; ++d) {
            const int x = along ? k : at + d, y = along ? at + d : k;
            if (x < 0 || y < 0 || x >= p.w || y >= p.h) continue;
            near[static_cast<std::size_t>(y) * p.w + x] = 1;
            any = any || mark(x, y);
          }
          inked += any && k >= from && k <= to;
        }
        EXPECT_GE(inked, 0.6 * (to - from + 1)) << line.name << ": " << inked << " of " << to - from + 1 << " pixels";
      }
      std::size_t stray = 0;
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) stray += mark(x, y) && !near[static_cast<std::size_t>(y) * p.w + x];
      EXPECT_LE(stray, 4u) << "pixels of mark ink away from the sheet's twelve marks";
    }
  }
}

// A fixed zoom (1281, 263) gives a poster's or a strip's page its size on
// the sheets: from the top left of the first, at the zoom, over as many
// sheets as it reaches (the others are not printed). On each sheet the
// page's colour covers the part of the printable area that the zoom gives
// it (left, top, right, bottom as shares of the area), and the page's
// black corner mark on the first sheet is the zoom's size.
TEST_F(LayoutPictures, FixedZoomSizesPostersAndStrips) {
  struct Row {
    const char* name;
    long tiles, zoom;
    std::vector<std::array<double, 4>> covered;  // by sheet
  } const rows[] = {
      {"2x2-zoom-150", 0x0202, 150, {{0, 0, 1, 1}, {0, 0, 0.5, 1}, {0, 0, 1, 0.5}, {0, 0, 0.5, 0.5}}},
      {"2x2-zoom-100", 0x0202, 100, {{0, 0, 1, 1}}},
      {"3x3-zoom-250", 0x0303, 250,
       {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0.5, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0.5, 1}, {0, 0, 1, 0.5},
        {0, 0, 1, 0.5}, {0, 0, 0.5, 0.5}}},
      {"strip-1x3-zoom-150", 0x0103, 150, {{0, 0, 1, 1}, {0, 0, 1, 0.5}}},
  };
  constexpr double kDpi = 40, kMargin = 4.2 * kDpi / 25.4;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto sheets = Print(std::string("zoom-") + row.name, 1, {{321, 1}, {296, row.tiles}, {1281, 1}, {263, row.zoom}});
    EXPECT_EQ(sheets.size(), row.covered.size());
    if (sheets.size() != row.covered.size()) continue;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
      SCOPED_TRACE("sheet " + std::to_string(s + 1));
      const Picture& p = sheets[s];
      const double w = p.w - 2 * kMargin, h = p.h - 2 * kMargin;
      const auto& c = row.covered[s];
      const Box page = PageBox(p, 0);
      ASSERT_FALSE(page.empty());
      // The mark is black over the page's colour: the colour's box is the page's.
      EXPECT_NEAR(page.left, kMargin + c[0] * w, 2.5);
      EXPECT_NEAR(page.top, kMargin + c[1] * h, 2.5);
      EXPECT_NEAR(page.right + 1, kMargin + c[2] * w, 2.5);
      EXPECT_NEAR(page.bottom + 1, kMargin + c[3] * h, 2.5);
    }
    const Box mark = BoxOf(sheets[0], 0, 0, 0, 40);
    EXPECT_NEAR(mark.width(), 600 * kDpi / 600 * row.zoom / 100.0, 2.5) << "the first sheet's corner mark";
    EXPECT_NEAR(mark.left, kMargin, 2.5);
    EXPECT_NEAR(mark.top, kMargin, 2.5);
  }
}

// The stamp at the centre of the page and the print header at its top left,
// in letters a reader can see (a few millimetres high).
TEST_F(LayoutPictures, StampAndHeaderWhereTheyBelong) {
  const std::string members = R"("ddmid": {"1333": 1, "297": "Mark", "299": "DRAFT", "1288": 0, "1286": 0,
      "303": 514, "1298": 1, "353": 257})";
  const std::string json = R"({"printer": "Morva Demo Printer", "document": "Stamped", "units": "px", )" + members +
                           R"(, "pages": [{"ops": [{"op": "line", "from": [300, 6000], "to": [4000, 6000]}]}]})";
  auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()));
  ASSERT_EQ(rendered.pages.size(), 1u);
  const Picture page = morva::test::PictureOf(rendered.pages[0]);
  morva::test::SavePicture(page, folder_ + "/stamp-header.png");
  auto ink_box = [&](int left, int top, int right, int bottom) {
    Box b;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (page.ink(x, y)) b.left = std::min(b.left, x), b.right = std::max(b.right, x), b.top = std::min(b.top, y),
                            b.bottom = std::max(b.bottom, y), ++b.count;
    return b;
  };
  const double mm = morva::test::kPictureDpi / 25.4;
  const Box stamp = ink_box(page.w / 4, page.h / 4, 3 * page.w / 4, 3 * page.h / 4);
  ASSERT_FALSE(stamp.empty());
  EXPECT_GE(stamp.height(), 4 * mm);
  EXPECT_NEAR(stamp.cx(), page.w / 2.0, 40 * mm);
  const Box header = ink_box(0, 0, page.w / 2, page.h / 8);
  ASSERT_FALSE(header.empty());
  EXPECT_GE(header.height(), 2 * mm);
}

// ---- Layouts judged as a reader judges them ----
//
// Every page of these jobs carries a mark of its own: the page filled with
// a colour no other page has, a black block at its top-left corner and its
// number, large and white, at its centre. A sheet is judged as a reader holds it:
// turned until the pages stand upright (the black blocks top left), then
// the pages are read off in their rows and columns.

// 32 colours, four levels a channel, no greys: any two differ by 64 or
// more in some channel.
std::vector<std::array<int, 3>> MarkColours() {
  static constexpr int kLevels[4] = {0x30, 0x70, 0xB0, 0xF0};
  std::vector<std::array<int, 3>> all;
  for (int r : kLevels)
    for (int g : kLevels)
      for (int b : kLevels)
        if (!(r == g && g == b)) all.push_back({r, g, b});
  std::vector<std::array<int, 3>> out;
  for (std::size_t i = 0; i < 32; ++i) out.push_back(all[i * all.size() / 32]);
  return out;
}

// One page of a marked document: its own DEVMODE members when it has them,
// and the size of its printable area in device pixels.
struct MarkedPage {
  int w = kPageW, h = kPageH;
  std::string devmode;
};

std::string MarkedPageOps(int i, int w, int h) {
  const auto c = MarkColours()[static_cast<std::size_t>(i) % 32];
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02X%02X%02X", c[0], c[1], c[2]);
  const int block = std::min(w, h) / 6, size = std::min(w, h) / 3;
  const std::string number = std::to_string(i + 1);
  const int tx = w / 2 - static_cast<int>(number.size()) * size / 3, ty = h / 2 - size / 2;
  return R"({"op": "brush", "style": "solid", "color": ")" + std::string(colour) + R"("}, {"op": "fill", "rect": [0, 0, )" +
         std::to_string(w) + ", " + std::to_string(h) +
         R"(]}, {"op": "brush", "style": "solid", "color": "#000000"}, {"op": "fill", "rect": [0, 0, )" +
         std::to_string(block) + ", " + std::to_string(block) +
         R"(]}, {"op": "bk_mode", "mode": "transparent"}, {"op": "text_color", "color": "#FFFFFF"}, {"op": "font", "face": "DejaVu Sans", "size": )" +
         std::to_string(size * 72 / 600) + R"(, "weight": 700}, {"op": "text", "x": )" + std::to_string(tx) +
         R"(, "y": )" + std::to_string(ty) + R"(, "text": ")" + number + R"("})";
}

// Where a page's mark lies on a sheet side, in the picture's pixels.
struct Mark {
  Box box;          // the page's colour, its solid pixels only
  std::string up;   // the corner of its black block: "tl", "tr", "bl", "br"; "none" when missing
};

// Turns a point of a w x h picture into the frame of a reader who turned
// the sheet so that a page whose block lies at `up` stands upright.
std::pair<double, double> ReaderPoint(double x, double y, int w, int h, const std::string& up) {
  if (up == "bl") return {h - 1 - y, x};  // sheet turned clockwise
  if (up == "tr") return {y, w - 1 - x};  // turned anticlockwise
  if (up == "br") return {w - 1 - x, h - 1 - y};
  return {x, y};
}

// How a reader reads the pages of a sheet off: in rows or in columns,
// from the left or from the right, always from the top.
enum class Reading { kRows, kColumns, kRowsFromRight, kColumnsFromRight };

class ReaderLayouts : public LayoutPictures {
 protected:
  std::vector<Picture> PrintMarked(const std::string& name, const std::vector<MarkedPage>& pages,
                                   const std::map<int, long>& settings, const std::string& members = {}) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Layout", "units": "px", "ddmid": {)" +
                       morva::test::DdmidMembers(settings) + "}, ";
    if (!members.empty()) json += members + ", ";
    json += R"("pages": [)";
    for (std::size_t i = 0; i < pages.size(); ++i) {
      json += std::string(i ? "," : "") + "{" + (pages[i].devmode.empty() ? "" : pages[i].devmode + ", ") +
              R"("ops": [)" + MarkedPageOps(static_cast<int>(i), pages[i].w, pages[i].h) + "]}";
    }
    json += "]}";
    auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()), 40);
    std::vector<Picture> out;
    for (const auto& p : rendered.pages) {
      out.push_back(morva::test::PictureOf(p));
      morva::test::SavePicture(out.back(), folder_ + "/" + name + "-" + std::to_string(out.size()) + ".png");
    }
    return out;
  }

  std::vector<Picture> PrintMarked(const std::string& name, int pages, const std::map<int, long>& settings,
                                   bool landscape = false) {
    MarkedPage page;
    if (landscape) std::swap(page.w, page.h);
    return PrintMarked(name, std::vector<MarkedPage>(static_cast<std::size_t>(pages), page), settings,
                       landscape ? R"("devmode": {"dmOrientation": 2})" : "");
  }

  // The pixels of page i's colour whose right, lower and lower-right
  // neighbours have it too: the blends along edges and letters drop out.
  static Mark FindMark(const Picture& p, int page) {
    const auto c = MarkColours()[static_cast<std::size_t>(page) % 32];
    // Each pixel compared with the colour once (a sheet of 32 pages is
    // searched 32 times).
    // Whether each level lies within 26 of the colour's, by channel.
    std::uint8_t near[3][256];
    for (int ch = 0; ch < 3; ++ch)
      for (int v = 0; v < 256; ++v) near[ch][v] = std::abs(v - c[static_cast<std::size_t>(ch)]) <= 26;
    std::vector<std::uint8_t> of_colour(p.rgb.size() / 3);
    const std::uint8_t* q = p.rgb.data();
    std::uint8_t* o = of_colour.data();
    for (std::uint8_t* end = o + of_colour.size(); o != end; ++o, q += 3)
      *o = near[0][q[0]] & near[1][q[1]] & near[2][q[2]];
    Mark m;
    for (int y = 0; y + 1 < p.h; ++y) {
      const std::uint8_t* row = of_colour.data() + static_cast<std::size_t>(y) * p.w;
      const std::uint8_t* below = row + p.w;
      for (int x = 0; x + 1 < p.w; ++x) {
        // On to the row's next pixel of the colour.
        const void* next = std::memchr(row + x, 1, static_cast<std::size_t>(p.w - 1 - x));
        if (!next) break;
        x = static_cast<int>(static_cast<const std::uint8_t*>(next) - row);
        if (row[x + 1] && below[x] && below[x + 1]) {
          Box& b = m.box;
          b.left = std::min(b.left, x), b.right = std::max(b.right, x + 1);
          b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y + 1);
          ++b.count;
        }
      }
    }
    m.up = "none";
    if (m.box.empty()) return m;
    // The black block is the only black.
    const Box& b = m.box;
    const int cw = std::max(b.width() / 4, 1), ch = std::max(b.height() / 4, 1);
    std::size_t best = 0;
    for (const char* corner : {"tl", "tr", "bl", "br"}) {
      const int x0 = corner[1] == 'l' ? b.left : b.right - cw + 1, y0 = corner[0] == 't' ? b.top : b.bottom - ch + 1;
      std::size_t n = 0;
      for (int y = y0; y < y0 + ch; ++y)
        for (int x = x0; x < x0 + cw; ++x) {
          const std::uint8_t* q = p.at(x, y);
          n += q[0] < 40 && q[1] < 40 && q[2] < 40;
        }
      if (n > best) best = n, m.up = corner;
    }
    return m;
  }

  // Inked pixels within `band` pixels of the paper's edge, where the
  // printer cannot print.
  static std::size_t EdgeInk(const Picture& p, int band) {
    std::size_t n = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x)
        if ((x < band || y < band || x >= p.w - band || y >= p.h - band) && p.ink(x, y)) ++n;
    return n;
  }

  // Checks one sheet side holding `pages` (first, count) read as `reading`
  // by a reader: every page there, all standing the same way up, none on
  // another, each taking a share of the side within [low, high], and
  // placed in its row and column. For two pages a side `reversed` puts the
  // first page after the second.
  static void CheckRead(const Picture& side, int first, int count, Reading reading, double low, double high,
                        const std::string& what, bool reversed = false) {
    std::vector<Mark> marks;
    for (int i = 0; i < count; ++i) {
      marks.push_back(FindMark(side, first + i));
      const Mark& m = marks.back();
      ASSERT_FALSE(m.box.empty()) << what << ": page " << first + i + 1 << " is missing";
      const double share = Area(m.box) / Area(side);
      EXPECT_GE(share, low) << what << ": page " << first + i + 1;
      EXPECT_LE(share, high) << what << ": page " << first + i + 1;
      EXPECT_EQ(m.up, marks[0].up) << what << ": page " << first + i + 1 << " stands another way up";
      for (int k = 0; k + 1 < static_cast<int>(marks.size()); ++k)
        EXPECT_TRUE(Apart(m.box, marks[static_cast<std::size_t>(k)].box))
            << what << ": pages " << first + k + 1 << " and " << first + i + 1 << " overlap";
    }
    // The reader's rows and columns: centres apart by more than a third of
    // a page belong to different ones.
    std::vector<std::pair<double, double>> at;
    double pw = 1e9, ph = 1e9;
    for (const Mark& m : marks) {
      at.push_back(ReaderPoint(m.box.cx(), m.box.cy(), side.w, side.h, marks[0].up));
      const bool across = marks[0].up == "bl" || marks[0].up == "tr";
      pw = std::min<double>(pw, across ? m.box.height() : m.box.width());
      ph = std::min<double>(ph, across ? m.box.width() : m.box.height());
    }
    auto ranks = [&](bool x_axis, double gap) {
      std::vector<double> v;
      for (const auto& p : at) v.push_back(x_axis ? p.first : p.second);
      std::vector<double> sorted = v;
      std::sort(sorted.begin(), sorted.end());
      std::vector<double> starts{sorted[0]};
      for (double s : sorted)
        if (s - starts.back() > gap) starts.push_back(s);
      std::vector<int> r;
      for (double s : v) {
        int k = 0;
        while (k + 1 < static_cast<int>(starts.size()) && s >= starts[static_cast<std::size_t>(k) + 1] - gap / 2) ++k;
        r.push_back(k);
      }
      return std::make_pair(r, static_cast<int>(starts.size()));
    };
    const auto [column, columns] = ranks(true, pw / 3);
    const auto [row, rows] = ranks(false, ph / 3);
    ASSERT_EQ(columns * rows, count) << what << ": the pages do not form a grid (" << columns << " columns, " << rows
                                     << " rows)";
    std::string read;
    for (int i = 0; i < count; ++i) {
      int x = 0, y = 0;
      const int k = count == 2 && reversed ? 1 - i : i;
      switch (reading) {
        case Reading::kRows: x = k % columns, y = k / columns; break;
        case Reading::kColumns: x = k / rows, y = k % rows; break;
        case Reading::kRowsFromRight: x = columns - 1 - k % columns, y = k / columns; break;
        case Reading::kColumnsFromRight: x = columns - 1 - k / rows, y = k % rows; break;
      }
      EXPECT_EQ(std::make_pair(column[static_cast<std::size_t>(i)], row[static_cast<std::size_t>(i)]),
                std::make_pair(x, y))
          << what << ": page " << first + i + 1 << " read at (column, row) of " << columns << " x " << rows;
    }
  }
};

// N-up as a reader reads it, whatever the print kind: unset (the model's
// default) and kinds 1-2 read in rows from the top left (kind 0 is no
// choice of the demo model, which refuses it); 3 in rows, 4 in
// columns, 5 in rows from the right, 6 in columns from the right. Two pages
// a sheet read first page first, except for the kinds that read from the
// right (2, 5, 6). Beyond four pages kind 2 goes the way of kind 1, and is
// left out there to keep the run short.
TEST_F(ReaderLayouts, NupReadsInTheOrderOfItsKind) {
  for (long nup : {2L, 4L, 8L, 16L, 32L})
    for (bool landscape : {false, true})
      for (long kind : {-1L, 1L, 2L, 3L, 4L, 5L, 6L}) {
        if (nup > 4 && kind == 2) continue;
        std::map<int, long> settings{{295, nup}};
        if (kind >= 0) settings[264] = kind;
        const std::string name = std::to_string(nup) + "up-" + (landscape ? "landscape" : "portrait") + "-kind" +
                                 (kind < 0 ? std::string("unset") : std::to_string(kind));
        auto sheets = PrintMarked(name, static_cast<int>(nup), settings, landscape);
        ASSERT_EQ(sheets.size(), 1u) << name;
        Reading reading = Reading::kRows;
        bool reversed = false;
        if (nup == 2) {
          reversed = kind == 2 || kind == 5 || kind == 6;
        } else if (kind == 4) {
          reading = Reading::kColumns;
        } else if (kind == 5) {
          reading = Reading::kRowsFromRight;
        } else if (kind == 6) {
          reading = Reading::kColumnsFromRight;
        }
        const double share = 1.0 / static_cast<double>(nup);
        CheckRead(sheets[0], 0, static_cast<int>(nup), reading, 0.4 * share, share, name, reversed);
      }
}

// Posters of portrait and landscape pages, on a printer that draws each
// sheet as the job lies and on one told how each sheet lies: every sheet
// filled with its part of the page enlarged, the page's corner block on one sheet only, at
// a corner of it and at the poster's size, and the page's number on the
// sheets that hold the middle of the page. A strip poster (1 x 3, 1 x 4)
// enlarges the page as a whole, never one way more than the other: a page
// of the sheet's own shape is as wide as the strip already, so it keeps
// its size on the first sheet, and the sheets it does not reach are not
// printed.
TEST_F(ReaderLayouts, PostersSpreadThePageOverEverySheet) {
  struct Case {
    long code;
    int sheets;
    double scale_area;              // the page's area on the poster, in pages
    std::vector<int> number_sheets;  // the sheets the page's middle lies on
  } cases[] = {{0x0102, 2, 2, {0, 1}}, {0x0202, 4, 4, {0, 1, 2, 3}}, {0x0103, 1, 1, {0}}, {0x0104, 1, 1, {0}}};
  for (DWORD version : {0u, 0x01020006u})
  for (const Case& c : cases)
    for (bool landscape : {false, true}) {
      store_printer_settings({{8205, version}});
      char code[8];
      std::snprintf(code, sizeof code, "%04lx", c.code);
      const std::string name = std::string("poster-") + code + (landscape ? "-landscape" : "-portrait") +
                               (version ? "-told" : "");
      auto sheets = PrintMarked(name, 1, {{321, 1}, {296, c.code}}, landscape);
      if (sheets.size() != static_cast<std::size_t>(c.sheets)) {
        ADD_FAILURE() << name << ": " << sheets.size() << " sheets";
        continue;
      }
      int with_block = 0;
      for (int s = 0; s < c.sheets; ++s) {
        const Picture& sheet = sheets[static_cast<std::size_t>(s)];
        const Mark m = FindMark(sheet, 0);
        if (m.box.empty()) {
          ADD_FAILURE() << name << ": sheet " << s + 1 << " is blank";
          continue;
        }
        EXPECT_GE(Area(m.box) / Area(sheet), 0.85) << name << ": sheet " << s + 1;
        // The block is the only black, the number the only white within
        // the page's part.
        const Box b = m.box;
        std::size_t block = 0, number = 0;
        for (int y = b.top; y <= b.bottom; ++y)
          for (int x = b.left; x <= b.right; ++x) {
            const std::uint8_t* q = sheet.at(x, y);
            block += q[0] < 40 && q[1] < 40 && q[2] < 40;
            number += q[0] > 235 && q[1] > 235 && q[2] > 235;
          }
        const double page_block = static_cast<double>(std::min(kPageW, kPageH) / 6) * (std::min(kPageW, kPageH) / 6) /
                                  (static_cast<double>(kPageW) * kPageH);
        if (block > 0) {
          ++with_block;
          EXPECT_EQ(s, 0) << name << ": the page's top left is not on the first sheet";
          const double share = static_cast<double>(block) / Area(m.box);
          EXPECT_NEAR(share / (page_block * c.scale_area), 1.0, 0.35)
              << name << ": the block on sheet " << s + 1 << " is not at the poster's size";
        }
        const bool middle =
            std::find(c.number_sheets.begin(), c.number_sheets.end(), s) != c.number_sheets.end();
        if (middle) EXPECT_GT(number, 20u) << name << ": sheet " << s + 1 << " lacks the middle of the page";
        else EXPECT_EQ(number, 0u) << name << ": sheet " << s + 1 << " holds ink of the page's middle";
      }
      EXPECT_EQ(with_block, 1) << name << ": the page's corner block is not on exactly one sheet";
      // The sheets join at their printable areas: none prints into the
      // edge the printer leaves blank (4.2 mm, 6 pixels here).
      for (int s = 0; s < c.sheets; ++s)
        EXPECT_EQ(EdgeInk(sheets[static_cast<std::size_t>(s)], 4), 0u)
            << name << ": sheet " << s + 1 << " is inked up to the paper's edge";
    }
  store_printer_settings({{8205, 0}});
}

// A page that draws far past its own edges keeps its ink in its own cell:
// every page draws a grey block from its centre out beyond its top-right
// corner, and still every page of the sheet shows at least the three
// quarters of its colour that the block leaves, in its row and column;
// the grey lies in every cell and never in the paper's blank edge.
TEST_F(ReaderLayouts, NupPagesKeepTheirInkInTheirCells) {
  for (long nup : {2L, 4L, 8L})
    for (bool landscape : {false, true}) {
      const int w = landscape ? kPageH : kPageW, h = landscape ? kPageW : kPageH;
      std::string json = R"({"printer": "Morva Demo Printer", "document": "Layout", "units": "px", "ddmid": {)" +
                         morva::test::DdmidMembers({{295, nup}, {264, 3}}) + "}, " +
                         (landscape ? R"("devmode": {"dmOrientation": 2}, )" : "") + R"("pages": [)";
      for (int i = 0; i < nup; ++i)
        json += std::string(i ? "," : "") + R"({"ops": [)" + MarkedPageOps(i, w, h) +
                R"(, {"op": "brush", "style": "solid", "color": "#808080"}, {"op": "fill", "rect": [)" +
                std::to_string(w / 2) + ", -20000, " + std::to_string(w + 20000) + ", " + std::to_string(h / 2) + "]}]}";
      json += "]}";
      const std::string name = std::to_string(nup) + "up-bleeding-" + (landscape ? "landscape" : "portrait");
      auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()), 40);
      ASSERT_EQ(rendered.pages.size(), 1u) << name;
      const Picture sheet = morva::test::PictureOf(rendered.pages[0]);
      morva::test::SavePicture(sheet, folder_ + "/" + name + ".png");
      const double cell = Area(sheet) / static_cast<double>(nup);
      for (int i = 0; i < nup; ++i) {
        const Mark m = FindMark(sheet, i);
        EXPECT_GE(static_cast<double>(m.box.count), 0.75 * 0.4 * cell)
            << name << ": page " << i + 1 << " is covered by another page's ink";
      }
      CheckRead(sheet, 0, static_cast<int>(nup), Reading::kRows, 0.4 / static_cast<double>(nup),
                1.0 / static_cast<double>(nup), name, false);
      std::size_t grey = 0;
      for (int y = 0; y < sheet.h; ++y)
        for (int x = 0; x < sheet.w; ++x) {
          const std::uint8_t* q = sheet.at(x, y);
          grey += std::abs(q[0] - 0x80) < 12 && std::abs(q[1] - 0x80) < 12 && std::abs(q[2] - 0x80) < 12;
        }
      EXPECT_GE(static_cast<double>(grey), 0.1 * Area(sheet)) << name << ": the pages' own grey blocks are missing";
      EXPECT_EQ(EdgeInk(sheet, 4), 0u) << name << ": ink in the paper's blank edge";
    }
}

// A booklet page that draws past its edges, as the N-up pages above, keeps
// its ink on its own half of the side.
TEST_F(ReaderLayouts, BookletPagesKeepTheirInkOnTheirHalf) {
  std::string json = R"({"printer": "Morva Demo Printer", "document": "Layout", "units": "px", "ddmid": {)" +
                     morva::test::DdmidMembers({{321, 2}}) + R"(}, "pages": [)";
  for (int i = 0; i < 4; ++i)
    json += std::string(i ? "," : "") + R"({"ops": [)" + MarkedPageOps(i, kPageW, kPageH) +
            R"(, {"op": "brush", "style": "solid", "color": "#808080"}, {"op": "fill", "rect": [)" +
            std::to_string(kPageW / 2) + ", -20000, " + std::to_string(kPageW + 20000) + ", " +
            std::to_string(kPageH / 2) + "]}]}";
  json += "]}";
  auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()), 40);
  ASSERT_EQ(rendered.pages.size(), 2u);
  const Picture first = morva::test::PictureOf(rendered.pages[0]);
  const int inside = FindMark(first, 1).box.empty() ? 1 : 0;
  for (int s = 0; s < 2; ++s) {
    const Picture side = morva::test::PictureOf(rendered.pages[static_cast<std::size_t>(s)]);
    const std::pair<int, int> pages = s == inside ? std::make_pair(1, 2) : std::make_pair(3, 0);
    morva::test::SavePicture(side, folder_ + "/booklet-bleeding-" + std::to_string(s + 1) + ".png");
    for (int page : {pages.first, pages.second}) {
      const Mark m = FindMark(side, page);
      EXPECT_GE(static_cast<double>(m.box.count), 0.75 * 0.4 * Area(side) / 2)
          << "side " << s + 1 << ": page " << page + 1 << " is covered by another page's ink";
    }
    EXPECT_EQ(EdgeInk(side, 4), 0u) << "side " << s + 1 << ": ink in the paper's blank edge";
  }
}

// A landscape page (a DEVMODE of its own) in a booklet of portrait pages:
// turned a quarter, it fills its half at the size of the portrait page
// beside it, on the printer that draws the sheet as the job lies and on
// one told how each sheet lies; every page on its own half.
TEST_F(ReaderLayouts, ALandscapePageInABookletFillsItsHalf) {
  for (DWORD version : {0u, 0x01020006u}) {
    store_printer_settings({{8205, version}});
    const std::string name = std::string("booklet-mixed") + (version ? "-told" : "");
    MarkedPage portrait, landscape;
    std::swap(landscape.w, landscape.h);
    landscape.devmode = R"("devmode": {"dmOrientation": 2})";
    auto sides = PrintMarked(name, {portrait, landscape, portrait, portrait}, {{321, 2}});
    ASSERT_EQ(sides.size(), 2u) << name;
    const int inside = FindMark(sides[0], 1).box.empty() ? 1 : 0;
    for (const auto& [s, pair] : {std::make_pair(inside, std::make_pair(1, 2)), std::make_pair(1 - inside, std::make_pair(3, 0))}) {
      const Picture& side = sides[static_cast<std::size_t>(s)];
      const Mark a = FindMark(side, pair.first), b = FindMark(side, pair.second);
      ASSERT_FALSE(a.box.empty() || b.box.empty()) << name << ": side " << s + 1;
      EXPECT_TRUE(Apart(a.box, b.box)) << name << ": side " << s + 1;
      for (const Mark* m : {&a, &b}) {
        EXPECT_GE(Area(m->box) / Area(side), 0.38) << name << ": side " << s + 1;
        EXPECT_LE(Area(m->box) / Area(side), 0.52) << name << ": side " << s + 1;
      }
      EXPECT_NEAR(Area(a.box) / Area(b.box), 1.0, 0.1) << name << ": side " << s + 1 << " holds pages of two sizes";
      if (pair.first == 1) EXPECT_NE(a.up, b.up) << name << ": the landscape page stands as its neighbour";
      else EXPECT_EQ(a.up, b.up) << name;
    }
  }
  store_printer_settings({{8205, 0}});
}

// Reverse order on two sides: the sheets come last first, each keeping its
// own front and back (the last sheet's back blank), so that the stack
// reads 1, 2, 3 once turned over. With two pages a side the sheets keep
// their sides too.
TEST_F(ReaderLayouts, ReverseOrderKeepsEachSheetsSides) {
  struct Case {
    const char* name;
    int pages;
    long nup;
    std::vector<std::vector<int>> sides;  // the pages of each side, in the order printed
  } cases[] = {{"reverse-duplex", 3, 1, {{2}, {}, {0}, {1}}},
               {"reverse-duplex-2up", 6, 2, {{4, 5}, {}, {0, 1}, {2, 3}}}};
  for (const Case& c : cases) {
    auto sides = PrintMarked(c.name, c.pages, {{16, 2}, {1312, 1}, {295, c.nup}, {264, 1}});
    ASSERT_EQ(sides.size(), c.sides.size()) << c.name;
    for (std::size_t s = 0; s < sides.size(); ++s) {
      const std::vector<int>& want = c.sides[s];
      for (int p = 0; p < c.pages; ++p) {
        const bool there = std::find(want.begin(), want.end(), p) != want.end();
        EXPECT_EQ(!FindMark(sides[s], p).box.empty(), there)
            << c.name << ": page " << p + 1 << (there ? " missing from" : " found on") << " side " << s + 1;
      }
      if (!want.empty())
        CheckRead(sides[s], want[0], static_cast<int>(want.size()), Reading::kRows, 0.38 / want.size(),
                  1.0 / want.size(), c.name + std::string(", side ") + std::to_string(s + 1));
    }
  }
}

// The print header with the model's own font: all six items, three along
// the top and three along the bottom, each a line of small letters apart
// from the others and within the sheet.
TEST_F(ReaderLayouts, HeaderItemsWithTheModelsFontStayApart) {
  const std::string members = R"("ddmid": {"1333": 1, "1296": 1, "1297": 1, "1298": 1, "1299": 1, "1300": 1,
      "1301": 1, "351": 257, "352": 513, "353": 769, "354": 259, "355": 515, "356": 771})";
  const std::string json = R"({"printer": "Morva Demo Printer", "document": "A header line", "units": "px", )" +
                           members + R"(, "pages": [{"ops": [{"op": "line", "from": [2000, 3400], "to": [2400, 3400]}]}]})";
  auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()));
  ASSERT_EQ(rendered.pages.size(), 1u);
  const Picture page = morva::test::PictureOf(rendered.pages[0]);
  morva::test::SavePicture(page, folder_ + "/header-defaults.png");
  const double mm = morva::test::kPictureDpi / 25.4;
  // The items of a band: runs of inked columns apart by more than 2 mm.
  auto items = [&](int top, int bottom) {
    std::vector<Box> out;
    int last = -1000;
    for (int x = 0; x < page.w; ++x) {
      Box column;
      for (int y = top; y < bottom; ++y)
        if (page.ink(x, y)) column.top = std::min(column.top, y), column.bottom = std::max(column.bottom, y), ++column.count;
      if (column.empty()) continue;
      if (x - last > 2 * mm) out.push_back(Box{});
      Box& b = out.back();
      b.left = std::min(b.left, x), b.right = x;
      b.top = std::min(b.top, column.top), b.bottom = std::max(b.bottom, column.bottom);
      b.count += column.count;
      last = x;
    }
    return out;
  };
  for (const auto& [name, band] : {std::make_pair("top", items(0, page.h / 4)),
                                   std::make_pair("bottom", items(3 * page.h / 4, page.h))}) {
    ASSERT_EQ(band.size(), 3u) << "the " << name << " line's items run into each other";
    for (const Box& b : band) {
      EXPECT_GE(b.height(), 1.5 * mm) << name;
      EXPECT_LE(b.height(), 9 * mm) << name << ": an item " << b.height() / mm << " mm high";
      EXPECT_GT(b.left, 0) << name;
      EXPECT_LT(b.right, page.w - 1) << name;
    }
    EXPECT_LT(band[0].cx(), page.w / 3.0) << name;
    EXPECT_NEAR(band[1].cx(), page.w / 2.0, page.w / 6.0) << name;
    EXPECT_GT(band[2].cx(), 2 * page.w / 3.0) << name;
  }
}

// A document mixing pages of their own: each page's DEVMODE (a DC reset
// before it) gives it its orientation and its paper. A landscape page in a
// portrait document fills its sheet as in a landscape document, turned to
// stand across the upright sheet where the printer is not told how each
// sheet lies; a Letter page comes out on Letter where the output paper
// follows the page (setting 262 = 267), and where it does not the user is
// told that the page keeps the document's paper; the page after them,
// without a DEVMODE of its own, is the document's again.
TEST_F(ReaderLayouts, PagesWithTheirOwnDevmodeGetTheirOwnSheet) {
  for (DWORD version : {0u, 0x01020006u})
    for (bool follows : {true, false}) {
      store_printer_settings({{8205, version}});
      morva::platform::reset_message_boxes();
      const std::string name = std::string("mixed") + (version ? "-told" : "") + (follows ? "" : "-kept");
      MarkedPage portrait, landscape, letter;
      std::swap(landscape.w, landscape.h);
      landscape.devmode = R"("devmode": {"dmOrientation": 2})";
      letter.devmode = R"("devmode": {"dmPaperSize": 1, "dmFormName": "Letter"})";
      letter.w = 4901, letter.h = 6401;
      std::map<int, long> settings;
      if (follows) settings[262] = 267;
      auto sheets = PrintMarked(name, {portrait, landscape, letter, portrait}, settings);
      ASSERT_EQ(sheets.size(), 4u) << name;
      const double a4 = 210.0 / 297.0, us = 8.5 / 11.0;
      for (int s = 0; s < 4; ++s) {
        const Picture& sheet = sheets[static_cast<std::size_t>(s)];
        const Mark m = FindMark(sheet, s);
        const std::string what = name + ", page " + std::to_string(s + 1);
        ASSERT_FALSE(m.box.empty()) << what;
        const bool on_letter = s == 2 && follows;
        if (s != 2 || follows) {
          EXPECT_GE(Area(m.box) / Area(sheet), 0.85) << what << " is not at full size";
        }
        const double shape = static_cast<double>(std::min(sheet.w, sheet.h)) / std::max(sheet.w, sheet.h);
        EXPECT_NEAR(shape, on_letter ? us : a4, 0.01) << what << ": the sheet is not of the paper expected";
        if (s == 1) {
          // Across: upright on a sheet the printer draws across, else
          // turned to stand across once the sheet is turned.
          if (sheet.w > sheet.h) EXPECT_EQ(m.up, "tl") << what;
          else EXPECT_TRUE(m.up == "bl" || m.up == "tr") << what << " stands " << m.up;
        } else {
          EXPECT_EQ(m.up, "tl") << what;
          EXPECT_LT(sheet.w, sheet.h) << what;
        }
      }
      const auto boxes = morva::platform::message_box_log();
      if (follows) {
        EXPECT_TRUE(boxes.empty()) << name;
      } else {
        ASSERT_EQ(boxes.size(), 1u) << name;
        const std::u16string& text = boxes[0].text;
        EXPECT_NE(text.find(u"Letter"), std::u16string::npos) << name;
        EXPECT_NE(text.find(u"A4"), std::u16string::npos) << name;
      }
    }
  store_printer_settings({{8205, 0}});
  morva::platform::reset_message_boxes();
}

// Binding on the other edge (437: 3 every page, 2 portrait and 1 landscape
// pages) turns a sheet of two or four pages end over end as a whole: the
// cells turn with it, so every page stands on its head and a reader who
// turns the sheet reads them in order, as on the sheet printed without it.
TEST_F(ReaderLayouts, BindingOnTheOtherEdgeTurnsTheWholeSheet) {
  const std::map<std::string, std::string> opposite{{"tl", "br"}, {"br", "tl"}, {"tr", "bl"}, {"bl", "tr"}};
  for (long nup : {2L, 4L})
    for (bool landscape : {false, true}) {
      const std::string shape = std::to_string(nup) + "up-" + (landscape ? "landscape" : "portrait");
      const auto plain = PrintMarked("binding0-" + shape, static_cast<int>(nup), {{295, nup}, {264, 3}}, landscape);
      ASSERT_EQ(plain.size(), 1u) << shape;
      const std::string up = FindMark(plain[0], 0).up;
      ASSERT_TRUE(opposite.count(up)) << shape << ": page 1 is not found";
      for (long binding : {3L, landscape ? 1L : 2L}) {
        const std::string name = "binding" + std::to_string(binding) + "-" + shape;
        const auto turned =
            PrintMarked(name, static_cast<int>(nup), {{295, nup}, {264, 3}, {437, binding}}, landscape);
        ASSERT_EQ(turned.size(), 1u) << name;
        const double share = 1.0 / static_cast<double>(nup);
        CheckRead(turned[0], 0, static_cast<int>(nup), Reading::kRows, 0.4 * share, share, name);
        EXPECT_EQ(FindMark(turned[0], 0).up, opposite.at(up)) << name << ": the sheet is not turned";
      }
    }
}

// A page of four quarters of colours of their own (top left, top right,
// bottom left, bottom right), each with a small black square near its top
// left corner.
const char* const kQuarterColours[4] = {"#E02020", "#20A020", "#2040E0", "#E0A000"};
constexpr int kQuarterRgb[4][3] = {{0xE0, 0x20, 0x20}, {0x20, 0xA0, 0x20}, {0x20, 0x40, 0xE0}, {0xE0, 0xA0, 0x00}};

std::string QuarterPageOps(int w, int h, bool squares = false) {
  std::string ops;
  auto fill = [&](const char* colour, int l, int t, int r, int b) {
    ops += std::string(ops.empty() ? "" : ", ") + R"({"op": "brush", "style": "solid", "color": ")" + colour +
           R"("}, {"op": "fill", "rect": [)" + std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(r) +
           ", " + std::to_string(b) + "]}";
  };
  for (int q = 0; q < 4; ++q) {
    const int l = q % 2 * w / 2, t = q / 2 * h / 2;
    fill(kQuarterColours[q], l, t, l + w / 2, t + h / 2);
    if (squares) fill("#000000", l + w / 16, t + h / 16, l + w / 16 + w / 32, t + h / 16 + w / 32);
  }
  return ops;
}

// A poster's tiles come in one order for every page, the page's own
// reading order (its top row from the left, then the next row), whichever
// way the page lies on the sheets: a page of the other orientation than
// the document's (its own DEVMODE) too. Each sheet of a 2 x 2 poster shows
// one quarter of the page.
TEST_F(ReaderLayouts, PosterTilesComeInThePagesReadingOrder) {
  for (bool landscape : {false, true}) {
    const std::string name = std::string("poster-order-") + (landscape ? "landscape" : "portrait");
    const int w = landscape ? kPageH : kPageW, h = landscape ? kPageW : kPageH;
    const std::string json =
        R"({"printer": "Morva Demo Printer", "document": "Poster", "units": "px", "ddmid": {"321": 1, "296": 514}, )" +
        std::string(landscape ? R"("devmode": {"dmOrientation": 2}, )" : "") + R"("pages": [{"ops": [)" +
        QuarterPageOps(w, h) + R"(]}, {"devmode": {"dmOrientation": )" + (landscape ? "1" : "2") + R"(}, "ops": [)" +
        QuarterPageOps(h, w) + "]}]}";
    auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()), 30);
    std::string order;
    for (std::size_t s = 0; s < rendered.pages.size(); ++s) {
      const Picture p = morva::test::PictureOf(rendered.pages[s]);
      morva::test::SavePicture(p, folder_ + "/" + name + "-" + std::to_string(s + 1) + ".png");
      std::size_t best = 0;
      char most = '?';
      for (int q = 0; q < 4; ++q) {
        const std::size_t n = BoxOf(p, kQuarterRgb[q][0], kQuarterRgb[q][1], kQuarterRgb[q][2], 30).count;
        if (n > best) best = n, most = static_cast<char>('1' + q);
      }
      order += std::string(s && s % 4 == 0 ? " " : "") + most;
    }
    EXPECT_EQ(order, "1234 1234") << name << ": the quarter of the page each sheet shows";
  }
}

// The binding side (437 = 3) turns a poster's page end over end over its
// sheets as it turns a page alone on its sheet: each sheet shows the part
// of the page it shows without it, turned a half about the sheet's middle,
// so the sheets still come in the page's reading order and a reader turns
// each to put the poster together. Two sheets (the page turned a quarter
// across them), four and nine.
TEST_F(ReaderLayouts, BindingSideTurnsAPostersPageOverItsSheets) {
  for (long tiles : {0x0102L, 0x0202L, 0x0303L}) {
    char code[8];
    std::snprintf(code, sizeof code, "%04lx", tiles);
    std::vector<Picture> printed[2];
    for (int turned = 0; turned < 2; ++turned) {
      const std::string name = std::string("poster-") + code + "-binding" + std::to_string(turned * 3);
      const std::string json = R"({"printer": "Morva Demo Printer", "document": "Poster", "units": "px", "ddmid": {)" +
                               morva::test::DdmidMembers({{321, 1}, {296, tiles}, {437, turned * 3}}) +
                               R"(}, "pages": [{"ops": [)" + QuarterPageOps(kPageW, kPageH, true) + "]}]}";
      auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()), 30);
      for (std::size_t s = 0; s < rendered.pages.size(); ++s) {
        printed[turned].push_back(morva::test::PictureOf(rendered.pages[s]));
        morva::test::SavePicture(printed[turned].back(), folder_ + "/" + name + "-" + std::to_string(s + 1) + ".png");
      }
    }
    const std::string name = std::string("tiles ") + code;
    ASSERT_EQ(printed[1].size(), printed[0].size()) << name;
    for (std::size_t s = 0; s < printed[0].size(); ++s) {
      const Picture &plain = printed[0][s], &turned = printed[1][s];
      const std::string where = name + ", sheet " + std::to_string(s + 1);
      ASSERT_EQ(turned.w, plain.w) << where;
      ASSERT_EQ(turned.h, plain.h) << where;
      std::string colours[2];
      for (int q = 0; q < 4; ++q)
        for (int k = 0; k < 2; ++k)
          if (BoxOf(printed[k][s], kQuarterRgb[q][0], kQuarterRgb[q][1], kQuarterRgb[q][2], 30).count > 400)
            colours[k] += static_cast<char>('1' + q);
      EXPECT_EQ(colours[1], colours[0]) << where << ": the quarters of the page it shows";
      const Box a = BoxOf(plain, 0, 0, 0, 40), b = BoxOf(turned, 0, 0, 0, 40);
      ASSERT_EQ(b.empty(), a.empty()) << where << ": the black squares it shows";
      if (a.empty()) continue;
      const double slack = 0.02 * plain.w;
      EXPECT_NEAR(b.cx(), plain.w - 1 - a.cx(), slack) << where << ": not turned end over end";
      EXPECT_NEAR(b.cy(), plain.h - 1 - a.cy(), slack) << where << ": not turned end over end";
    }
  }
}

// A paper of the document's own size (or a page's) that the model cannot
// take, past its custom range (the demo's runs to 304.8 x 1200 mm), prints
// on its default paper, A4, or on the output paper (setting 262) where one
// is set, and the host says so, naming the size asked and the paper used,
// in every layout; a size within the range prints on a sheet of that size
// with no word.
TEST_F(ReaderLayouts, APaperTheModelCannotTakeIsNamedWithThePaperUsed) {
  const std::map<std::string, std::map<int, long>> layouts{
      {"1up", {}}, {"2up", {{295, 2}, {264, 3}}}, {"4up", {{295, 4}, {264, 3}}},
      {"booklet", {{321, 2}}}, {"poster", {{321, 1}, {296, 0x0202}}}, {"strip", {{321, 1}, {296, 0x0103}}}};
  struct Size {
    int w, l;  // tenths of a millimetre
    bool taken;
  } sizes[] = {{1000, 13000, false}, {30000, 30000, false}, {1500, 2000, true}};
  // The sheets a size the model cannot take prints on: the paper named and
  // its short and long side at 10 dpi.
  struct Sheet {
    long output_paper;  // setting 262, 0 none
    const char* named;
    int short_side, long_side;
  } sheets[] = {{0, "prints on A4 (210 x 297 mm)", 83, 117},
                {1, "prints on Letter (215.9 x 279.4 mm), the output paper", 85, 110}};
  for (const auto& [layout, layout_settings] : layouts)
    for (const Size& z : sizes)
      for (const Sheet& sheet : sheets)
        for (bool own_page : {false, true}) {
          if (z.taken && sheet.output_paper) continue;
          std::map<int, long> settings = layout_settings;
          if (sheet.output_paper) settings[262] = sheet.output_paper;
          const std::string paper = R"("dmPaperSize": 256, "dmPaperWidth": )" + std::to_string(z.w) +
                                    R"(, "dmPaperLength": )" + std::to_string(z.l);
          const std::string name = "paper-" + layout + "-" + std::to_string(z.w) + "x" + std::to_string(z.l) +
                                   (sheet.output_paper ? "-output" + std::to_string(sheet.output_paper) : "") +
                                   (own_page ? "-page" : "");
          const std::string page = R"({"ops": [)" + MarkedPageOps(0, kPageW, kPageH) + "]}";
          const std::string json =
              R"({"printer": "Morva Demo Printer", "document": "Paper", "units": "px", "ddmid": {)" +
              morva::test::DdmidMembers(settings) + "}, " + (own_page ? "" : R"("devmode": {)" + paper + "}, ") +
              R"("pages": [)" +
              (own_page ? R"({"devmode": {)" + paper + R"(}, "ops": [)" + MarkedPageOps(0, kPageW, kPageH) + "]}"
                        : page) +
              "]}";
          const auto r = morva::test::PrintJson(json, root_.path());
          ASSERT_TRUE(r.ok) << name << ": " << r.error;
          auto mm = [](int tenths) {
            char text[16];
            std::snprintf(text, sizeof text, "%g", tenths / 10.0);
            return std::string(text);
          };
          const std::string asked = mm(z.w) + " x " + mm(z.l) + " mm";
          std::string named, said;
          for (const auto& w : r.warnings) {
            if (w.text.find("is not one the printer takes") != std::string::npos) named += w.text;
            if (w.text.find(asked) != std::string::npos) said += w.text;
          }
          if (z.taken) {
            // Nothing is said of a document's size the model takes (once its
            // paper code 256 was named as no paper of the printer); a page's
            // the driver names as printed on the document's paper.
            EXPECT_EQ(own_page ? named : said, "") << name;
          } else {
            EXPECT_NE(named.find(asked), std::string::npos) << name << ": " << named;
            EXPECT_NE(named.find(sheet.named), std::string::npos) << name << ": " << named;
          }
          const auto rendered = morva::test::RenderJob(r, 10);
          ASSERT_FALSE(rendered.pages.empty()) << name;
          const Picture first = morva::test::PictureOf(rendered.pages[0]);
          morva::test::SavePicture(first, folder_ + "/" + name + ".png");
          if (!z.taken) {
            // The sheet named, either way round, at 10 dpi.
            EXPECT_NEAR(std::min(first.w, first.h), sheet.short_side, 1) << name;
            EXPECT_NEAR(std::max(first.w, first.h), sheet.long_side, 1) << name;
          }
        }
}

// A colour job keeps its colours; with the grey colour mode the pages
// begin as grey pages and print in greys only.
TEST_F(LayoutPictures, ColourAndGrey) {
  auto colour = Print("colour", 1, {{270, 2}});
  ASSERT_EQ(colour.size(), 1u);
  EXPECT_GE(Area(PageBox(colour[0], 0)) / Area(colour[0]), 0.85);
  auto grey = Print("grey", 1, {{270, 1}});
  ASSERT_EQ(grey.size(), 1u);
  std::size_t coloured = 0, inked = 0;
  for (int y = 0; y < grey[0].h; ++y)
    for (int x = 0; x < grey[0].w; ++x) {
      const std::uint8_t* c = grey[0].at(x, y);
      coloured += std::abs(c[0] - c[1]) > 2 || std::abs(c[1] - c[2]) > 2;
      inked += grey[0].ink(x, y);
    }
  EXPECT_EQ(coloured, 0u);
  EXPECT_GE(static_cast<double>(inked) / Area(grey[0]), 0.85);
}

}  // namespace

namespace {

// ---- Sheets the job inserts, in every layout ----
//
// A model with banner pages, a closing banner sheet and page-list
// separators prints marked documents in each layout, once without any
// inserted sheet and once with each kind. Every side is read from its
// picture (blank, or the pages whose marks it shows) and from its page
// begin (the tray). A side is written "-T" when blank from tray T, and
// "T:a,b" when it shows pages a and b (counted from 1) from tray T. The
// document's own sides must show the same pages at the same places and
// sizes as without the inserted sheets.
class InsertedSheets : public ReaderLayouts {
 protected:
  static constexpr long kPageTray = 7, kBannerTray = 1, kBannerSheetTray = 4, kSeparatorTray = 2;

  void SetUp() override {
    LayoutPictures::SetUp();
    morva::test::InstallBannerPrinter(root_.path() + "/banner_db", 0x01020000);
    drivers_.Keep();
  }

  struct Side {
    std::string text;          // as above
    std::vector<Box> boxes;    // the pages' boxes, in the order of `text`
  };

  std::vector<Side> Sides(const std::string& name, int pages, const std::map<int, long>& settings) {
    // The document's tray is the driver's own (265): a tray the
    // application chose (13) would leave no room for a banner tray.
    std::map<int, long> all{{13, 15}, {265, kPageTray}};
    for (const auto& [id, value] : settings) all[id] = value;
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Inserted", "units": "px", "ddmid": {)" +
                       morva::test::DdmidMembers(all) + R"(}, "pages": [)";
    for (int i = 0; i < pages; ++i)
      json += std::string(i ? "," : "") + R"({"ops": [)" + MarkedPageOps(i, kPageW, kPageH) + "]}";
    json += "]}";
    const auto r = morva::test::PrintJson(json, root_.path());
    if (!r.ok) {
      ADD_FAILURE() << name << ": " << r.error << " " << r.failed_entry;
      return {};
    }
    std::vector<long> trays;
    for (const morva::tools::PdlItem& i : morva::test::DecodeJob(r).items)
      if (i.kind == morva::tools::PdlItem::Operator && i.text == "Ec")
        trays.push_back(i.operands.size() > 1 ? static_cast<long>(i.operands[1].i) : -1);
    const auto rendered = morva::test::RenderJob(r, 40);
    EXPECT_EQ(rendered.pages.size(), trays.size()) << name << ": a rendered side for every page begin";
    std::vector<Side> out;
    for (std::size_t s = 0; s < rendered.pages.size() && s < trays.size(); ++s) {
      const Picture p = morva::test::PictureOf(rendered.pages[s]);
      morva::test::SavePicture(p, folder_ + "/inserted-" + name + "-" + std::to_string(s + 1) + ".png");
      Side side;
      std::string list;
      for (int page = 0; page < pages; ++page) {
        const Mark m = FindMark(p, page);
        if (m.box.empty()) continue;
        list += (list.empty() ? "" : ",") + std::to_string(page + 1);
        side.boxes.push_back(m.box);
      }
      std::size_t ink = 0;
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) ink += p.ink(x, y);
      if (list.empty() && ink != 0) list = "?";  // something drawn that is no page of the document
      side.text = list.empty() ? "-" + std::to_string(trays[s]) : std::to_string(trays[s]) + ":" + list;
      out.push_back(side);
    }
    return out;
  }

  static std::string Text(const std::vector<Side>& sides) {
    std::string out;
    for (const Side& s : sides) out += (out.empty() ? "" : " ") + s.text;
    return out;
  }
};

// Rows: the inserted kind by the layout. Banner page kind 1 feeds the
// first page's side (two-sided: the first sheet's two sides; a booklet:
// the sides of its first two pages) from the banner tray; kind 2 is a
// blank banner page before the job; the closing banner sheet is a blank
// sheet after it; the separator (listed for the second printed side) is a
// blank sheet before that side (two-sided, after the first sheet's blank
// back). Copies the driver plays back (reverse
// order, collated copies) have each copy's banner page and banner sheet,
// the banner page closing and the banner sheet leading a copy played last
// first. Booklet and poster pages stay as they are: the inserted sheet
// stands outside them (a booklet is printed after its pages are all drawn,
// so a separator drawn among them comes before it).
TEST_F(InsertedSheets, InsertedSheetsStandOutsideEveryLayout) {
  struct Layout {
    const char* name;
    int pages;
    std::map<int, long> settings;
    const char* plain;
    const char* banner1;
    const char* banner2;
    const char* banner_sheet;
    const char* separator;
  } layouts[] = {
      {"plain", 4, {}, "7:1 7:2 7:3 7:4", "1:1 7:2 7:3 7:4", "-1 7:1 7:2 7:3 7:4", "7:1 7:2 7:3 7:4 -4",
       "7:1 -2 7:2 7:3 7:4"},
      {"reverse", 4, {{1312, 1}}, "7:4 7:3 7:2 7:1", "7:4 7:3 7:2 1:1", "7:4 7:3 7:2 7:1 -1", "-4 7:4 7:3 7:2 7:1",
       "7:4 7:3 7:2 -2 7:1"},
      {"copies", 2, {{12, 2}, {18, 1}}, "7:1 7:2 7:1 7:2", "1:1 7:2 1:1 7:2", "-1 7:1 7:2 -1 7:1 7:2",
       "7:1 7:2 -4 7:1 7:2 -4", "7:1 -2 7:2 7:1 -2 7:2"},
      {"duplex", 4, {{16, 2}}, "7:1 7:2 7:3 7:4", "1:1 1:2 7:3 7:4", "-1 7:1 7:2 7:3 7:4", "7:1 7:2 7:3 7:4 -4",
       "7:1 -7 -2 7:2 7:3 7:4"},
      {"2up", 4, {{295, 2}, {264, 3}}, "7:1,2 7:3,4", "1:1,2 7:3,4", "-1 7:1,2 7:3,4", "7:1,2 7:3,4 -4",
       "7:1,2 -2 7:3,4"},
      {"4up", 8, {{295, 4}, {264, 3}}, "7:1,2,3,4 7:5,6,7,8", "1:1,2,3,4 7:5,6,7,8", "-1 7:1,2,3,4 7:5,6,7,8",
       "7:1,2,3,4 7:5,6,7,8 -4", "7:1,2,3,4 -2 7:5,6,7,8"},
      {"booklet-left", 4, {{321, 2}, {322, 0}}, "7:2,3 7:1,4", "1:2,3 1:1,4", "-1 7:2,3 7:1,4", "7:2,3 7:1,4 -4",
       "-2 7:2,3 7:1,4"},
      {"booklet-right", 4, {{321, 2}, {322, 1}}, "7:2,3 7:1,4", "1:2,3 1:1,4", "-1 7:2,3 7:1,4", "7:2,3 7:1,4 -4",
       "-2 7:2,3 7:1,4"},
      {"poster-2x1", 2, {{321, 1}, {296, 0x0102}}, "7:1 7:1 7:2 7:2", "1:1 1:1 7:2 7:2", "-1 7:1 7:1 7:2 7:2",
       "7:1 7:1 7:2 7:2 -4", "7:1 7:1 -2 7:2 7:2"},
      {"poster-2x2", 2, {{321, 1}, {296, 0x0202}}, "7:1 7:1 7:1 7:1 7:2 7:2 7:2 7:2",
       "1:1 1:1 1:1 1:1 7:2 7:2 7:2 7:2", "-1 7:1 7:1 7:1 7:1 7:2 7:2 7:2 7:2", "7:1 7:1 7:1 7:1 7:2 7:2 7:2 7:2 -4",
       "7:1 7:1 7:1 7:1 -2 7:2 7:2 7:2 7:2"},
  };
  struct Kind {
    const char* name;
    std::map<int, long> settings;
    const char* Layout::*expected;
  } kinds[] = {
      {"banner1", {{404, 1}, {407, kBannerTray}, {1340, 1}}, &Layout::banner1},
      {"banner2", {{404, 1}, {407, kBannerTray}}, &Layout::banner2},
      {"banner-sheet", {{405, 1}, {408, kBannerSheetTray}}, &Layout::banner_sheet},
      {"separator", {{406, 1}, {409, kSeparatorTray}, {1834, 2}}, &Layout::separator},
  };
  for (const Layout& l : layouts) {
    const std::vector<Side> plain = Sides(l.name, l.pages, l.settings);
    ASSERT_EQ(Text(plain), l.plain) << l.name << " without inserted sheets";
    for (const Kind& k : kinds) {
      const std::string row = std::string(k.name) + "-" + l.name;
      std::map<int, long> settings = l.settings;
      settings.insert(k.settings.begin(), k.settings.end());
      const std::vector<Side> sides = Sides(row, l.pages, settings);
      EXPECT_EQ(Text(sides), l.*k.expected) << row;
      // The document's sides, in their order, against those printed alone.
      std::size_t next = 0;
      for (const Side& s : sides) {
        if (s.boxes.empty()) continue;
        if (next >= plain.size()) break;
        const Side& want = plain[next++];
        if (s.boxes.size() != want.boxes.size()) continue;  // told above
        for (std::size_t b = 0; b < s.boxes.size(); ++b) {
          const Box &got = s.boxes[b], &was = want.boxes[b];
          EXPECT_TRUE(std::abs(got.left - was.left) <= 2 && std::abs(got.top - was.top) <= 2 &&
                      std::abs(got.right - was.right) <= 2 && std::abs(got.bottom - was.bottom) <= 2)
              << row << ": side " << next << " shows its page elsewhere or at another size";
        }
      }
    }
  }
}

// A tray the application chose for the document (setting 13) leaves no
// banner page: decided before the job starts, the same for pages played
// in their order and last first.
TEST_F(InsertedSheets, ATrayTheApplicationChoseLeavesNoBannerInEitherOrder) {
  const std::map<int, long> banner{{404, 1}, {407, kBannerTray}, {13, kPageTray}};
  EXPECT_EQ(Text(Sides("chosen-tray", 4, banner)), "7:1 7:2 7:3 7:4");
  std::map<int, long> reverse = banner;
  reverse[1312] = 1;
  EXPECT_EQ(Text(Sides("chosen-tray-reverse", 4, reverse)), "7:4 7:3 7:2 7:1");
}

}  // namespace
