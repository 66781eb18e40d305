// What a page carries through each layout, judged by the pictures of the
// printed sides: the print header's items go along the edges of their own
// page (a booklet half, a page turned on its sheet) or of the sheet as it
// is read (two pages a side, another output paper), once on a poster; a
// page of the other orientation (its own DEVMODE) is placed whole in a
// booklet and on a strip poster. Every page fills its area but a blank
// inch round it with a colour of its own and marks its top-left corner
// with a black block; the header's letters are the only ink outside the
// pages. The pictures are kept in the build folder (pdl_render_pictures/),
// each job's sides side by side in one picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "picture_check.h"

namespace {

using morva::test::Box;
using morva::test::Picture;

// The demo printer's A4 printable area in device pixels, portrait.
constexpr int kPageW = 4760, kPageH = 6814;
constexpr int kColours[8][3] = {{0xF0, 0x30, 0x30}, {0x30, 0xB0, 0x30}, {0x30, 0x70, 0xF0}, {0xF0, 0xB0, 0x30},
                                {0xB0, 0x30, 0xF0}, {0x30, 0xB0, 0xB0}, {0x80, 0x50, 0x20}, {0xF0, 0x70, 0xB0}};

enum class Shape { kDocument, kPortrait, kLandscape };  // a page's own DEVMODE, or none

std::string PageOps(int i, int w, int h) {
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02X%02X%02X", kColours[i % 8][0], kColours[i % 8][1], kColours[i % 8][2]);
  const int block = std::min(w, h) / 6;
  return std::string(R"({"op": "brush", "style": "solid", "color": ")") + colour +
         R"("}, {"op": "fill", "rect": [600, 600, )" + std::to_string(w - 600) + ", " + std::to_string(h - 600) +
         R"(]}, {"op": "brush", "style": "solid", "color": "#000000"}, {"op": "fill", "rect": [600, 600, )" +
         std::to_string(600 + block) + ", " + std::to_string(600 + block) + "]}";
}

// A page as found on a side: its colour's solid pixels and the corner its
// block lies at ("tl", "tr", "bl", "br"; "none" when it is not there).
struct Found {
  Box box;
  std::string up = "none";
};

Found FindPage(const Picture& p, int page) {
  const int* c = kColours[page % 8];
  auto is = [&](int x, int y) {
    const std::uint8_t* q = p.at(x, y);
    return std::abs(q[0] - c[0]) <= 26 && std::abs(q[1] - c[1]) <= 26 && std::abs(q[2] - c[2]) <= 26;
  };
  Found f;
  Box& b = f.box;
  for (int y = 0; y + 1 < p.h; ++y)
    for (int x = 0; x + 1 < p.w; ++x)
      if (is(x, y) && is(x + 1, y) && is(x, y + 1) && is(x + 1, y + 1)) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x + 1);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y + 1);
        ++b.count;
      }
  if (b.empty()) return f;
  const int cw = std::max(b.width() / 5, 1), ch = std::max(b.height() / 5, 1);
  std::size_t best = 0;
  for (const char* corner : {"tl", "tr", "bl", "br"}) {
    const int x0 = corner[1] == 'l' ? b.left : b.right - cw + 1, y0 = corner[0] == 't' ? b.top : b.bottom - ch + 1;
    std::size_t n = 0;
    for (int y = y0; y < y0 + ch; ++y)
      for (int x = x0; x < x0 + cw; ++x) {
        const std::uint8_t* q = p.at(x, y);
        n += q[0] < 40 && q[1] < 40 && q[2] < 40;
      }
    if (n > best) best = n, f.up = corner;
  }
  return f;
}

// A point of a w x h side in the frame of a reader who turned the side
// until a page whose block lies at `up` stands upright.
std::pair<int, int> ReaderPoint(int x, int y, int w, int h, const std::string& up) {
  if (up == "bl") return {h - 1 - y, x};
  if (up == "tr") return {y, w - 1 - x};
  if (up == "br") return {w - 1 - x, h - 1 - y};
  return {x, y};
}

Box ReaderBox(const Box& b, int w, int h, const std::string& up) {
  const auto [x0, y0] = ReaderPoint(b.left, b.top, w, h, up);
  const auto [x1, y1] = ReaderPoint(b.right, b.bottom, w, h, up);
  Box r;
  r.left = std::min(x0, x1), r.right = std::max(x0, x1), r.top = std::min(y0, y1), r.bottom = std::max(y0, y1);
  r.count = b.count;
  return r;
}

bool Inside(int x, int y, const Box& b, int slack) {
  return x >= b.left - slack && x <= b.right + slack && y >= b.top - slack && y <= b.bottom + slack;
}

// Where the header's letters of one group of pages lie, in the reader's
// frame: above the pages, below them, and beside them (level with them).
struct HeaderInk {
  std::size_t above = 0, below = 0, beside = 0;
};

// The ink outside every page (the header's letters) of a side, given to
// the nearest group of pages: each group is the pages that share one
// header (a booklet page alone, a sheet's pages together), all standing
// upright for the same reader.
std::vector<HeaderInk> HeaderAround(const Picture& side, const std::vector<std::vector<int>>& groups) {
  std::vector<Box> boxes;  // each group's pages together, in the side's pixels
  std::vector<Found> pages;
  for (const auto& g : groups) {
    Box u;
    for (int page : g) {
      const Found f = FindPage(side, page);
      pages.push_back(f);
      if (f.box.empty()) continue;
      u.left = std::min(u.left, f.box.left), u.right = std::max(u.right, f.box.right);
      u.top = std::min(u.top, f.box.top), u.bottom = std::max(u.bottom, f.box.bottom);
      u.count += f.box.count;
    }
    boxes.push_back(u);
  }
  std::vector<HeaderInk> out(groups.size());
  for (int y = 0; y < side.h; ++y)
    for (int x = 0; x < side.w; ++x) {
      if (!side.ink(x, y)) continue;
      bool on_page = false;
      for (const Found& f : pages) on_page |= !f.box.empty() && Inside(x, y, f.box, 2);
      if (on_page) continue;
      std::size_t nearest = 0;
      double best = 1e18;
      for (std::size_t g = 0; g < boxes.size(); ++g) {
        if (boxes[g].empty()) continue;
        const double dx = std::max({boxes[g].left - x, 0, x - boxes[g].right});
        const double dy = std::max({boxes[g].top - y, 0, y - boxes[g].bottom});
        if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, nearest = g;
      }
      const std::string& up = pages.empty() ? std::string("tl") : pages[0].up;
      const Box r = ReaderBox(boxes[nearest], side.w, side.h, up);
      const int ry = ReaderPoint(x, y, side.w, side.h, up).second;
      HeaderInk& ink = out[nearest];
      if (ry < r.top) ++ink.above;
      else if (ry > r.bottom) ++ink.below;
      else ++ink.beside;
    }
  return out;
}

class PageItemsInLayouts : public morva::test::PrintTest {
 protected:
  void SetUp() override {
    morva::test::InstallDemoPrinter();
    folder_ = std::string(MORVA_BIN_DIR) + "/../pdl_render_pictures";
    std::filesystem::create_directories(folder_);
  }

  // Prints the pages (each of the document's orientation or its own) with
  // the settings given, the header's six items on when asked; the sides.
  std::vector<Picture> Print(const std::string& name, const std::vector<Shape>& pages,
                             const std::map<int, long>& settings, bool header, bool landscape_document = false) {
    std::map<int, long> all = settings;
    if (header) {
      const long places[6] = {0x0101, 0x0201, 0x0301, 0x0103, 0x0203, 0x0303};
      for (int i = 0; i < 6; ++i) all[1296 + i] = 1, all[351 + i] = places[i];
    }
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Items", "units": "px", "ddmid": {)" +
                       morva::test::DdmidMembers(all) + "}, ";
    if (landscape_document) json += R"("devmode": {"dmOrientation": 2}, )";
    json += R"("pages": [)";
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const bool across = pages[i] == Shape::kLandscape || (pages[i] == Shape::kDocument && landscape_document);
      std::string own;
      if (pages[i] == Shape::kLandscape) own = R"("devmode": {"dmOrientation": 2}, )";
      if (pages[i] == Shape::kPortrait) own = R"("devmode": {"dmOrientation": 1}, )";
      json += std::string(i ? "," : "") + "{" + own + R"("ops": [)" +
              PageOps(static_cast<int>(i), across ? kPageH : kPageW, across ? kPageW : kPageH) + "]}";
    }
    json += "]}";
    const auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()), 40);
    std::vector<Picture> sides;
    for (const auto& p : rendered.pages) sides.push_back(morva::test::PictureOf(p));
    int w = 0, h = 0;
    for (const Picture& p : sides) w += p.w + 4, h = std::max(h, p.h);
    Picture row{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3, 128)};
    int x0 = 0;
    for (const Picture& p : sides) {
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
          std::copy_n(p.at(x, y), 3, &row.rgb[(static_cast<std::size_t>(y) * w + x0 + x) * 3]);
      x0 += p.w + 4;
    }
    if (w > 0) morva::test::SavePicture(row, folder_ + "/items-" + name + ".png");
    return sides;
  }

  // Every group's header runs along its pages as their reader holds them:
  // letters above and below, none beside.
  static void ExpectHeaderAlong(const Picture& side, const std::vector<std::vector<int>>& groups,
                                const std::string& what) {
    const std::vector<HeaderInk> ink = HeaderAround(side, groups);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const std::string pages = what + ", the header of page " + std::to_string(groups[g][0] + 1);
      EXPECT_GT(ink[g].above, 20u) << pages << ": no top row above the page";
      EXPECT_GT(ink[g].below, 20u) << pages << ": no bottom row below the page";
      EXPECT_LT(ink[g].beside, (ink[g].above + ink[g].below) / 10 + 5) << pages << ": letters beside the page";
    }
  }

  std::string folder_;
};

constexpr Shape P = Shape::kDocument, PP = Shape::kPortrait, L = Shape::kLandscape;

// The print header's items with each page of a booklet: on its own half,
// turned with the page (not both pages' headers over the whole sheet); on
// a page across in an upright document, along the turned page's edges; on
// two pages a side, along the sheet as the pages are read; on a sheet of
// another paper than the page's, along that sheet's edges.
TEST_F(PageItemsInLayouts, HeaderItemsGoAlongTheirPage) {
  {
    const auto sides = Print("booklet-header", {P, P, P, P}, {{321, 2}}, true);
    ASSERT_EQ(sides.size(), 2u);
    const int inside = FindPage(sides[0], 1).box.empty() ? 1 : 0;
    ExpectHeaderAlong(sides[static_cast<std::size_t>(inside)], {{1}, {2}}, "booklet, inner side");
    ExpectHeaderAlong(sides[static_cast<std::size_t>(1 - inside)], {{3}, {0}}, "booklet, outer side");
  }
  {
    const auto sheets = Print("across-page-header", {P, L, P}, {}, true);
    ASSERT_EQ(sheets.size(), 3u);
    for (int s = 0; s < 3; ++s)
      ExpectHeaderAlong(sheets[static_cast<std::size_t>(s)], {{s}}, "page " + std::to_string(s + 1) + " of P-L-P");
    // The page across shows the whole header, as the upright page does.
    const HeaderInk upright = HeaderAround(sheets[0], {{0}})[0], across = HeaderAround(sheets[1], {{1}})[0];
    EXPECT_NEAR(static_cast<double>(across.above) / static_cast<double>(upright.above), 1.0, 0.3)
        << "the top row of the page across";
    EXPECT_NEAR(static_cast<double>(across.below) / static_cast<double>(upright.below), 1.0, 0.3)
        << "the bottom row of the page across";
  }
  {
    const auto sheets = Print("2up-header", {P, P}, {{295, 2}}, true);
    ASSERT_EQ(sheets.size(), 1u);
    ExpectHeaderAlong(sheets[0], {{0, 1}}, "two pages a side");
  }
  {
    const auto sheets = Print("letter-output-header", {P}, {{262, 1}}, true);
    ASSERT_EQ(sheets.size(), 1u);
    ExpectHeaderAlong(sheets[0], {{0}}, "an A4 page on Letter");
  }
}

// A poster carries its page's header once, enlarged with the page: the
// top row on the upper sheets only, the bottom row on the lower ones.
TEST_F(PageItemsInLayouts, APostersHeaderPrintsOnce) {
  const auto tiles = Print("poster-header", {P}, {{321, 1}, {296, 0x0202}}, true);
  ASSERT_EQ(tiles.size(), 4u);
  for (int t = 0; t < 4; ++t) {
    const Picture& tile = tiles[static_cast<std::size_t>(t)];
    const Box page = FindPage(tile, 0).box;
    ASSERT_FALSE(page.empty()) << "tile " << t + 1;
    std::size_t top = 0, bottom = 0;
    for (int y = 0; y < tile.h; ++y)
      for (int x = 0; x < tile.w; ++x) {
        if (!tile.ink(x, y) || Inside(x, y, page, 2)) continue;
        (y < tile.h / 2 ? top : bottom) += 1;
      }
    const bool upper = t < 2;
    EXPECT_GT(upper ? top : bottom, 20u) << "tile " << t + 1 << " lacks its part of the header";
    EXPECT_EQ(upper ? bottom : top, 0u) << "tile " << t + 1 << " holds a header row of another tile";
  }
}

// A page of the other orientation (a DEVMODE of its own) is placed whole:
// in a booklet of pages across, an upright page fills its half at the
// size of the page beside it.
TEST_F(PageItemsInLayouts, ABookletPlacesAPageOfTheOtherOrientationWhole) {
  {
    const auto sides = Print("booklet-across-upright-page", {L, PP, L, L}, {{321, 2}}, false, true);
    ASSERT_EQ(sides.size(), 2u);
    for (int s = 0; s < 2; ++s) {
      const Picture& side = sides[static_cast<std::size_t>(s)];
      std::vector<Found> on;
      for (int page = 0; page < 4; ++page)
        if (Found f = FindPage(side, page); !f.box.empty()) on.push_back(f);
      ASSERT_EQ(on.size(), 2u) << "side " << s + 1;
      const double a = static_cast<double>(on[0].box.count), b = static_cast<double>(on[1].box.count);
      EXPECT_NEAR(a / b, 1.0, 0.1) << "side " << s + 1 << " holds pages of two sizes";
      EXPECT_TRUE(on[0].box.right < on[1].box.left || on[1].box.right < on[0].box.left ||
                  on[0].box.bottom < on[1].box.top || on[1].box.bottom < on[0].box.top)
          << "side " << s + 1 << ": the pages overlap";
    }
  }
}

// On a strip poster of upright sheets a page across (its own DEVMODE)
// prints whole on one sheet, not running off its edge, as the upright
// pages beside it do.
TEST_F(PageItemsInLayouts, AStripPosterPlacesAPageAcrossWhole) {
  {
    const auto sheets = Print("strip-across-page", {P, L, P}, {{321, 1}, {296, 0x0103}}, false);
    ASSERT_EQ(sheets.size(), 3u) << "one sheet for each page";
    for (int s = 0; s < 3; ++s) {
      const Picture& sheet = sheets[static_cast<std::size_t>(s)];
      const Found f = FindPage(sheet, s);
      ASSERT_FALSE(f.box.empty()) << "page " << s + 1;
      // The blank inch round the page's colour lies on the sheet too.
      const int inch = 40 * 3 / 4;
      EXPECT_TRUE(f.box.left > inch && f.box.top > inch && f.box.right < sheet.w - inch &&
                  f.box.bottom < sheet.h - inch)
          << "page " << s + 1 << " runs off its sheet";
      const double shape = static_cast<double>(std::max(f.box.width(), f.box.height())) /
                           std::min(f.box.width(), f.box.height());
      EXPECT_NEAR(shape, (6814.0 - 1200) / (4760 - 1200), 0.08) << "page " << s + 1 << " is not whole";
    }
  }
}

}  // namespace
