// The printed-job rule (tests/support/printed_job_rule.h): its own table of
// known-bad sheets, built as pictures, that it must fail; the jobs each
// fault was found in, printed; and a sweep of jobs over every layout, page
// shape, paper, thing on the page, inserted sheet, order, sides, copies,
// page count and model, each combination of three of them at least once,
// printed through the print host and judged by the rule. With
// MORVA_RULE_FULL=1 the sweep takes every combination
// (scripts/printed_job_sweep runs that). Pictures of jobs the rule faults
// are kept in the build folder (printed_job_rule/).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "drivers_kept_loaded.h"
#include "printed_job.h"

namespace {

namespace rule = morva::test::rule;
using rule::Inserted;
using rule::Layout;
using rule::OnPage;
using rule::Pages;
using rule::Paper;

constexpr double kDpi = 36;

std::string PictureFolder() {
  const std::string folder = std::string(MORVA_BIN_DIR) + "/../printed_job_rule";
  std::filesystem::create_directories(folder);
  return folder;
}

void SavePrinted(const rule::Printed& p, const std::string& name) {
  const std::string folder = PictureFolder();
  for (std::size_t k = 0; k < p.sides.size(); ++k) {
    const rule::Side& s = p.sides[k];
    std::vector<unsigned char> rgba;
    rgba.reserve(s.rgb.size() / 3 * 4);
    for (std::size_t q = 0; q < s.rgb.size(); q += 3) rgba.insert(rgba.end(), {s.rgb[q], s.rgb[q + 1], s.rgb[q + 2], 255});
    morva::test::write_rgba_png(folder + "/" + name + "-" + std::to_string(k + 1) + ".png", s.w, s.h, rgba);
  }
}

std::string Faults(const std::vector<std::string>& faults) {
  std::string out;
  for (const std::string& f : faults) out += "\n  " + f;
  return out;
}

// ---- Known-bad sheets, built as pictures ----

// A side of w x h pixels: white, from `tray`.
rule::Side Blank(int w, int h, int tray, bool sheet_change = false, int duplex = -1) {
  rule::Side s;
  s.w = w, s.h = h, s.tray = tray, s.sheet_change = sheet_change, s.duplex = duplex;
  s.rgb.assign(static_cast<std::size_t>(w) * h * 3, 255);
  return s;
}

void Fill(rule::Side& s, double l, double t, double r, double b, const int c[3]) {
  for (int y = std::max(0, static_cast<int>(std::lround(t))); y < std::min(s.h, static_cast<int>(std::lround(b))); ++y)
    for (int x = std::max(0, static_cast<int>(std::lround(l))); x < std::min(s.w, static_cast<int>(std::lround(r))); ++x) {
      std::uint8_t* p = &s.rgb[(static_cast<std::size_t>(y) * s.w + x) * 3];
      p[0] = static_cast<std::uint8_t>(c[0]), p[1] = static_cast<std::uint8_t>(c[1]), p[2] = static_cast<std::uint8_t>(c[2]);
    }
}

// Where a point (px, py) of a w x h page lands when the page is scaled by
// k, turned `turn` quarters clockwise and its box put at (x0, y0).
std::pair<double, double> Place(double px, double py, int w, int h, double k, int turn, double x0, double y0) {
  const double W = w * k, H = h * k, x = px * k, y = py * k;
  switch (turn) {
    case 1: return {x0 + H - y, y0 + x};
    case 2: return {x0 + W - x, y0 + H - y};
    case 3: return {x0 + y, y0 + W - x};
    default: return {x0 + x, y0 + y};
  }
}

// Paints page `index`'s marks, its box at (x0, y0).
void PaintPage(rule::Side& s, int index, const rule::Page& pg, double x0, double y0, double k, int turn) {
  int c[3];
  rule::PageColour(index, c);
  for (const auto& r : rule::MarkRects(index, pg.w, pg.h)) {
    const auto a = Place(r[0], r[1], pg.w, pg.h, k, turn, x0, y0), b = Place(r[2], r[3], pg.w, pg.h, k, turn, x0, y0);
    Fill(s, std::min(a.first, b.first), std::min(a.second, b.second), std::max(a.first, b.first),
         std::max(a.second, b.second), c);
  }
}

// Paints a text in the header's letters, its top left at the page's point
// (px, py), its digits `height` device pixels high.
void PaintText(rule::Side& s, const std::string& text, const rule::Page& pg, double px, double py, double height,
               double x0, double y0, double k, int turn) {
  const rule::Coverage c = rule::HeaderText(text, height * k);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const int a = c.a[static_cast<std::size_t>(y) * c.w + x];
      if (!a) continue;
      const auto p = Place(px + (x + 0.5) / k, py + (y + 0.5) / k, pg.w, pg.h, k, turn, x0, y0);
      const int gx = static_cast<int>(p.first), gy = static_cast<int>(p.second);
      if (gx < 0 || gy < 0 || gx >= s.w || gy >= s.h) continue;
      std::uint8_t* q = &s.rgb[(static_cast<std::size_t>(gy) * s.w + gx) * 3];
      for (int i = 0; i < 3; ++i) q[i] = static_cast<std::uint8_t>(std::min<int>(q[i], 255 - a));
    }
}

// Paints the six header items of a page along its top and bottom edges as
// read, or at the fractions of its height given: black blocks, but for a
// side number the number at the bottom left and the document's name at
// the top right, as the rule's jobs place them.
void PaintHeader(rule::Side& s, const rule::Page& pg, double x0, double y0, double k, int turn, int number = 0,
                 double top = 0.02, double bottom = 0.96, bool exchanged = false) {
  static const int black[3] = {0, 0, 0};
  const std::string texts[2] = {std::to_string(number), rule::kDocumentName};
  for (double v : {top, bottom})
    for (double u : {0.05, 0.45, 0.85}) {
      const double digits = 0.025 * pg.h;
      if (number && v == bottom && u == 0.05) {
        PaintText(s, texts[exchanged], pg, u * pg.w, (v + 0.015) * pg.h - digits, digits, x0, y0, k, turn);
        continue;
      }
      if (number && v == top && u == 0.85) {
        PaintText(s, texts[!exchanged], pg, u * pg.w, v * pg.h, digits, x0, y0, k, turn);
        continue;
      }
      const auto a = Place(u * pg.w, v * pg.h, pg.w, pg.h, k, turn, x0, y0);
      const auto b = Place((u + 0.1) * pg.w, (v + 0.015) * pg.h, pg.w, pg.h, k, turn, x0, y0);
      Fill(s, std::min(a.first, b.first), std::min(a.second, b.second), std::max(a.first, b.first),
           std::max(a.second, b.second), black);
    }
}

// An A4 sheet at the rule's resolution and the scale of a whole page on it.
constexpr int kSheetW = 298, kSheetH = 421;
constexpr double kOne = 1.0 * 36 / 600;
constexpr int kMargin = 6;

rule::Job MakeJob(Layout l, Pages pages, int count) {
  rule::Job j;
  j.layout = l, j.pages_kind = pages, j.page_count = count;
  return j;
}

// A one-up side holding page i whole and upright.
rule::Side OneUp(const rule::Job& job, int i, int tray = rule::kPageTray, bool change = false, int duplex = -1) {
  rule::Side s = Blank(kSheetW, kSheetH, tray, change, duplex);
  const rule::Page pg = job.pages()[static_cast<std::size_t>(i)];
  if (pg.landscape) PaintPage(s, i, pg, kMargin, kMargin, kOne, 3);
  else PaintPage(s, i, pg, kMargin, kMargin, kOne, 0);
  return s;
}

// A booklet or 2-up side: two portrait pages turned into the halves, the
// first read (left once turned) in the lower half.
rule::Side TwoTurned(const rule::Job& job, int first, int second, double k = 0.69 * kOne) {
  rule::Side s = Blank(kSheetW, kSheetH, rule::kPageTray, false, 1);
  const auto pages = job.pages();
  PaintPage(s, first, pages[static_cast<std::size_t>(first)], kMargin, kSheetH / 2.0 + 2, k, 3);
  PaintPage(s, second, pages[static_cast<std::size_t>(second)], kMargin, kMargin, k, 3);
  return s;
}

// A booklet side of a portrait booklet: the first page read in the lower
// half, a portrait page turned 3 quarters, a landscape page `land_turn`.
rule::Side BookletSide(const rule::Job& job, int first, int second, int land_turn) {
  rule::Side s = Blank(kSheetW, kSheetH, rule::kPageTray, false, 1);
  const auto pages = job.pages();
  const double k = 0.69 * kOne;
  for (auto [i, y] : {std::pair{first, kSheetH / 2.0 + 2}, std::pair{second, double(kMargin)}}) {
    const rule::Page& pg = pages[static_cast<std::size_t>(i)];
    PaintPage(s, i, pg, kMargin, y, k, pg.landscape ? land_turn : 3);
  }
  return s;
}

// A 4-up side of pages 1-4 on their heads (a binding side that turns
// every page): the whole sheet turned, each page in the cell across from
// its own, or (not whole) each page turned in its own cell.
rule::Side FourUp(const rule::Job& job, bool whole) {
  rule::Side s = Blank(kSheetW, kSheetH, rule::kPageTray);
  // The printable area's cells in picture pixels, each a page at half size.
  const double left = (kSheetW - 4760 * kOne) / 2, top = (kSheetH - 6814 * kOne) / 2;
  const double cw = 4760 * kOne / 2, ch = 6814 * kOne / 2;
  for (int i = 0; i < 4; ++i) {
    const int cell = whole ? 3 - i : i;
    PaintPage(s, i, job.pages()[static_cast<std::size_t>(i)], left + (cell % 2) * cw, top + (cell / 2) * ch, 0.5 * kOne, 2);
  }
  return s;
}

struct BadRow {
  std::string name;
  rule::Job job;
  std::vector<rule::Side> sides;
  std::string fault;  // a piece of the fault the rule must find
  int printer_copies = 1;
  bool printer_uncollated = false;
  std::vector<std::string> warnings = {};  // the host's
};

// Papers of their own size as the demo model's DC reports them at 600 dpi:
// 200 x 300 mm, within its custom range, and A4, which it takes in place
// of a size past that range.
rule::PaperSize CustomPaper() { return {"", 4724, 7087, 4524, 6886, 100, 100}; }
rule::PaperSize TakenA4() { return {"A4", 4961, 7016, 4762, 6816, 100, 100}; }

// A job of two pages on a paper of its own size, and its one-up sides on
// sheets of w x h pixels.
rule::Job SizeJob(rule::Size size, const rule::PaperSize& paper) {
  rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
  j.size = size, j.size_paper = paper;
  return j;
}
std::vector<rule::Side> OneUpSides(const rule::Job& j, int w, int h) {
  std::vector<rule::Side> sides;
  for (int i = 0; i < j.page_count; ++i) {
    sides.push_back(Blank(w, h, rule::kPageTray));
    PaintPage(sides.back(), i, j.pages()[static_cast<std::size_t>(i)], kMargin, kMargin, kOne, 0);
  }
  return sides;
}
// Draws a tile sheet's marks at the edges of the A4 printable area: each
// corner's two 10 mm legs and the ticks at the edges' middles, but for the
// corners `skip` names (bits clockwise from the top left).
void PaintTileMarks(rule::Side& s, int skip = 0) {
  static const int black[3] = {0, 0, 0};
  const double l = (kSheetW - 4760 * kOne) / 2, t = (kSheetH - 6814 * kOne) / 2, r = kSheetW - l, b = kSheetH - t;
  const double m = 100 / 254.0 * 600 * kOne, w = 1;
  const double xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b};
  for (int c = 0; c < 4; ++c) {
    if (skip >> c & 1) continue;
    const double dx = c == 0 || c == 3 ? m : -m, dy = c < 2 ? m : -m;
    Fill(s, std::min(xs[c], xs[c] + dx), ys[c] - w / 2, std::max(xs[c], xs[c] + dx), ys[c] + w / 2, black);
    Fill(s, xs[c] - w / 2, std::min(ys[c], ys[c] + dy), xs[c] + w / 2, std::max(ys[c], ys[c] + dy), black);
  }
  const double cx = kSheetW / 2.0, cy = kSheetH / 2.0;
  for (double y : {t, b}) Fill(s, cx - m / 2, y - w / 2, cx + m / 2, y + w / 2, black);
  for (double x : {l, r}) Fill(s, x - w / 2, cy - m / 2, x + w / 2, cy + m / 2, black);
}

// A one-up side of page i with its stamp at the page's right-hand bottom
// corner: "DRAFT" whole, or cut to its first letters.
rule::Side StampedRight(const rule::Job& job, int i, bool whole) {
  rule::Side s = OneUp(job, i);
  const rule::Page pg = job.pages()[static_cast<std::size_t>(i)];
  const double height = 0.73 * 24 * 600 / 72;
  const rule::Coverage drawn = rule::HeaderText("DRAFT", height * kOne);
  PaintText(s, whole ? "DRAFT" : "DR", pg, pg.w - drawn.w / kOne - 2 / kOne, pg.h - height - 2 / kOne, height, kMargin,
            kMargin, kOne, 0);
  return s;
}

// The host's warning of a paper it could not take, as it words it.
const char* const kNotTaken =
    "the paper asked for, 100 x 1300 mm (dmPaperWidth 1000, dmPaperLength 13000), is not one the printer takes; the "
    "document prints on A4 (210 x 297 mm)";

std::vector<BadRow> KnownBad() {
  std::vector<BadRow> rows;
  {
    // 1: two-sided, reverse order, separator before side 3: sheets last
    // first but fronts and backs exchanged.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 4);
    j.sides = 2, j.reverse = true, j.inserted = Inserted::kSeparator;
    rows.push_back({"1 reverse two-sided separator", j,
                    {OneUp(j, 3, 7, false, 1), OneUp(j, 2, 7, false, 1), Blank(kSheetW, kSheetH, 2, false, 1),
                     OneUp(j, 1, 7, true, 1), OneUp(j, 0, 7, false, 1)},
                    "the sheets read"});
  }
  {
    // 2: the closing banner sheet on the back of the last page.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 3);
    j.sides = 2, j.inserted = Inserted::kBannerSheet;
    rows.push_back({"2 banner sheet on a back", j,
                    {OneUp(j, 0, 7, false, 1), OneUp(j, 1, 7, false, 1), OneUp(j, 2, 7, false, 1),
                     Blank(kSheetW, kSheetH, 4, false, 1)},
                    "shares its sheet"});
  }
  {
    // 3: booklet headers at the sheet's size over both halves.
    rule::Job j = MakeJob(Layout::kBookletPortrait, Pages::kPortrait, 4);
    j.on_page = OnPage::kHeader;
    rule::Side inside = TwoTurned(j, 1, 2), cover = TwoTurned(j, 3, 0);
    const rule::Page pg = j.pages()[0];
    for (rule::Side* s : {&inside, &cover}) PaintHeader(*s, pg, kMargin, kMargin, kOne, 0);
    rows.push_back({"3 booklet header over both halves", j, {inside, cover}, "header"});
  }
  {
    // 4: a landscape page's header placed unturned: the top row a third
    // down the sheet, the bottom row off it.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kMixed, 3);
    j.on_page = OnPage::kHeader;
    std::vector<rule::Side> sides;
    for (int i = 0; i < 3; ++i) {
      rule::Side s = OneUp(j, i);
      const rule::Page pg = j.pages()[static_cast<std::size_t>(i)];
      if (i == 1) PaintHeader(s, j.pages()[0], kMargin, kMargin, kOne, 0, 0, 0.33, 1.2);
      else PaintHeader(s, pg, kMargin, kMargin, kOne, 0);
      sides.push_back(s);
    }
    rows.push_back({"4 landscape page's header unturned", j, sides, "header"});
  }
  {
    // 5: output paper Letter in a booklet: the upper page loses its top.
    rule::Job j = MakeJob(Layout::kBookletPortrait, Pages::kPortrait, 4);
    j.paper = Paper::kOutputLetter;
    rule::Side inside = TwoTurned(j, 1, 2), cover = Blank(kSheetW, kSheetH, 7, false, 1);
    const auto pages = j.pages();
    PaintPage(cover, 3, pages[3], kMargin, kSheetH / 2.0 + 2, 0.69 * kOne, 3);
    PaintPage(cover, 0, pages[0], kMargin - 30, kMargin, 0.69 * kOne, 3);
    rows.push_back({"5 output paper cuts the upper page", j, {inside, cover}, "not whole"});
  }
  {
    // 6: a portrait page in a landscape booklet placed off the sheet.
    rule::Job j = MakeJob(Layout::kBookletLandscape, Pages::kMixed, 4);
    rule::Side inside = Blank(kSheetH, kSheetW, 7, false, 1), cover = Blank(kSheetH, kSheetW, 7, false, 1);
    const auto pages = j.pages();
    PaintPage(inside, 1, pages[1], kSheetH / 2.0 + 2, kMargin, 0.69 * kOne, 0);
    PaintPage(cover, 3, pages[3], kMargin, kMargin, 0.69 * kOne, 0);
    PaintPage(cover, 0, pages[0], kSheetH / 2.0 + 2, kMargin, 0.69 * kOne, 1);
    rows.push_back({"6 portrait page lost from a landscape booklet", j, {inside, cover}, "the sheets read"});
  }
  {
    // 7: a landscape page in a strip poster unturned, its right third off.
    rule::Job j = MakeJob(Layout::kStrip1x3, Pages::kMixed, 3);
    std::vector<rule::Side> sides{OneUp(j, 0), Blank(kSheetW, kSheetH, 7), OneUp(j, 2)};
    PaintPage(sides[1], 1, j.pages()[1], kMargin, kMargin, kOne, 0);
    rows.push_back({"7 landscape page off a strip", j, sides, "not whole"});
  }
  {
    // 8: a banner page from a tray the model does not feed banners from.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    j.inserted = Inserted::kBannerPage, j.inserted_usable = false;
    rows.push_back({"8 banner from an unusable tray", j,
                    {Blank(kSheetW, kSheetH, 1), OneUp(j, 0), OneUp(j, 1)},
                    "does not feed inserted sheets"});
  }
  {
    // 9: a 2-up sheet's header along the paper's short edges, across the
    // turned pages.
    rule::Job j = MakeJob(Layout::kTwoUp, Pages::kPortrait, 2);
    j.on_page = OnPage::kHeader;
    rule::Side s = TwoTurned(j, 0, 1);
    PaintHeader(s, j.pages()[0], kMargin, kMargin, kOne, 0);
    rows.push_back({"9 2-up header along the short edge", j, {s}, "header"});
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    rule::Side s = Blank(kSheetW, kSheetH, 7);
    PaintPage(s, 1, j.pages()[1], kMargin, kMargin, kOne, 2);
    rows.push_back({"a page on its head", j, {OneUp(j, 0), s}, "on its head"});
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    rule::Side s = Blank(kSheetW, kSheetH, 7);
    PaintPage(s, 1, j.pages()[1], kMargin, kMargin, 0.8 * kOne, 0);
    rows.push_back({"a page at another size", j, {OneUp(j, 0), s}, "size"});
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    rows.push_back({"a page twice", j, {OneUp(j, 0), OneUp(j, 0), OneUp(j, 1)}, "the sheets read"});
  }
  {
    rule::Job j = MakeJob(Layout::kTwoUp, Pages::kPortrait, 2);
    rows.push_back({"2-up read last page first", j, {TwoTurned(j, 1, 0)}, "read before"});
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    rule::Side s = OneUp(j, 1);
    static const int black[3] = {0, 0, 0};
    Fill(s, 100, 100, 120, 110, black);
    rows.push_back({"ink no page draws", j, {OneUp(j, 0), s}, "ink outside"});
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    j.on_page = OnPage::kPageStamp;
    rows.push_back({"a page without its stamp", j, {OneUp(j, 0), OneUp(j, 1)}, "lacks its stamp"});
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    j.inserted = Inserted::kBannerPage;
    rule::Side banner = Blank(kSheetW, kSheetH, 1);
    PaintPage(banner, 0, j.pages()[0], kMargin, kMargin, kOne, 0);
    rows.push_back({"a page on the banner", j, {banner, OneUp(j, 1)}, "fed from tray 1"});
  }
  {
    rule::Job j = MakeJob(Layout::kBookletPortrait, Pages::kMixed, 4);
    rows.push_back({"a landscape page on its head in a booklet", j, {BookletSide(j, 1, 2, 0), BookletSide(j, 3, 0, 2)},
                    "on its head"});
  }
  {
    rule::Job j = MakeJob(Layout::kBookletPortrait, Pages::kPortrait, 4);
    rule::Side inside = BookletSide(j, 1, 2, 2);
    const auto pages = j.pages();
    inside = Blank(kSheetW, kSheetH, 7, false, 1);
    PaintPage(inside, 1, pages[1], kMargin, kSheetH / 2.0 + 2, 0.69 * kOne, 3);
    PaintPage(inside, 2, pages[2], kMargin, kMargin, 0.94 * 0.69 * kOne, 3);
    rows.push_back({"a booklet half at 94 %", j, {inside, BookletSide(j, 3, 0, 2)}, "size"});
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    rule::Side s = Blank(kSheetW, kSheetH, 7);
    PaintPage(s, 1, j.pages()[1], kMargin, kMargin, 0.94 * kOne, 0);
    rows.push_back({"a page at 94 %", j, {OneUp(j, 0), s}, "size"});
  }
  {
    // Pages 1 and 9 share a colour: the code mark tells them apart.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 10);
    std::vector<rule::Side> sides;
    for (int i = 0; i < 10; ++i) sides.push_back(OneUp(j, i == 0 ? 8 : i));
    rows.push_back({"page 9 where page 1 belongs", j, sides, "the sheets read"});
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    rule::Side letter = Blank(306, 396, 7);
    PaintPage(letter, 1, j.pages()[1], kMargin, kMargin, kOne * 396 / 421, 0);
    rows.push_back({"a side of the wrong paper", j, {OneUp(j, 0), letter}, "not the job's A4 paper"});
  }
  {
    // A model without a sheet change ends the sheet of the last page with
    // a blank back before the closing banner sheet; without it the banner
    // sheet is that page's back.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 3);
    j.sides = 2, j.inserted = Inserted::kBannerSheet, j.model = rule::Model::kOld;
    rows.push_back({"a missing blank back from the page tray", j,
                    {OneUp(j, 0, 7, false, 1), OneUp(j, 1, 7, false, 1), OneUp(j, 2, 7, false, 1),
                     Blank(kSheetW, kSheetH, 4, false, 1)},
                    "the sheets read"});
  }
  {
    // Each booklet page shows its own page's number: the cover shows 1 on
    // both halves, not 4 and 1.
    rule::Job j = MakeJob(Layout::kBookletPortrait, Pages::kPortrait, 4);
    j.on_page = OnPage::kHeader;
    rule::Side inside = TwoTurned(j, 1, 2), cover = TwoTurned(j, 3, 0);
    const double k = 0.69 * kOne;
    for (auto [side, lower, upper] : {std::tuple{&inside, 2, 3}, std::tuple{&cover, 1, 1}}) {
      PaintHeader(*side, j.pages()[0], kMargin, kSheetH / 2.0 + 2, k, 3, lower);
      PaintHeader(*side, j.pages()[0], kMargin, kMargin, k, 3, upper);
    }
    rows.push_back({"a wrong side number", j, {inside, cover}, "shows side number 1, not 4"});
  }
  {
    // The document's name where the side number belongs, and the number
    // in its place.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    j.on_page = OnPage::kHeader;
    std::vector<rule::Side> sides{OneUp(j, 0), OneUp(j, 1)};
    PaintHeader(sides[0], j.pages()[0], kMargin, kMargin, kOne, 0, 1);
    PaintHeader(sides[1], j.pages()[1], kMargin, kMargin, kOne, 0, 2, 0.02, 0.96, true);
    rows.push_back({"header items exchanged", j, sides, "the document's name where its side number belongs"});
  }
  {
    // Binding on the other edge: a page alone on its sheet stands upright.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    j.binding = 3;
    rule::Side turned = Blank(kSheetW, kSheetH, 7);
    PaintPage(turned, 0, j.pages()[0], kMargin, kMargin, kOne, 2);
    rows.push_back({"a page upright where the binding side turns it", j, {turned, OneUp(j, 1)},
                    "not the 2 its layout gives"});
  }
  {
    // Binding on the other edge with 4-up: each page turned in a cell that
    // stays, so a reader who turns the sheet reads 4 3 / 2 1.
    rule::Job j = MakeJob(Layout::kFourUp, Pages::kPortrait, 4);
    j.binding = 3;
    rows.push_back({"4-up cells that stay as binding turns their pages", j, {FourUp(j, false)}, "is not read after page"});
  }
  {
    // A banner tray the database refuses still gives the banner page.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    j.inserted = Inserted::kBannerPage, j.banner_tray = 1;
    rows.push_back({"a banner page lost to a refused tray", j, {OneUp(j, 0), OneUp(j, 1)}, "the sheets read"});
  }
  {
    // Printer-made copies: the header asks for two of a job spooled once.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    j.copies = 2;
    rule::Printed p{true, "", {OneUp(j, 0), OneUp(j, 1)}, 3, false};
    rows.push_back({"three printer copies of two", j, p.sides, "the sheets read"});
    rows.back().printer_copies = 3;
  }
  {
    // A paper of its own size the model takes, printed on A4.
    const rule::Job j = SizeJob(rule::Size::kCustom, CustomPaper());
    rows.push_back({"a custom paper printed on A4", j, OneUpSides(j, kSheetW, kSheetH),
                    "side 1 is A4, not the job's 200 x 300 mm paper"});
  }
  {
    // A paper the model cannot take printed on A4 without a word of it, or
    // with a word that does not name the paper used.
    const rule::Job j = SizeJob(rule::Size::kUnsupported, TakenA4());
    rows.push_back({"an unsupported paper not named", j, OneUpSides(j, kSheetW, kSheetH),
                    "no warning names the paper asked for, 100 x 1300 mm"});
    rows.push_back({"an unsupported paper named without the paper used", j, OneUpSides(j, kSheetW, kSheetH),
                    "no warning names the paper asked for, 100 x 1300 mm, with the paper used, A4 (210 x 297 mm)"});
    rows.back().warnings = {"the paper asked for, 100 x 1300 mm, is not one the printer takes"};
    // With the output paper Letter the sheets are Letter: a word naming
    // the paper taken for the page's size names the wrong one.
    rule::Job on_letter = j;
    on_letter.paper = Paper::kOutputLetter;
    rows.push_back({"an unsupported paper on the output paper named as A4", on_letter,
                    OneUpSides(on_letter, 306, 396),
                    "no warning names the paper asked for, 100 x 1300 mm, with the paper used, Letter"});
    rows.back().warnings = {kNotTaken};
  }
  {
    // A strip's tile sheet with one corner's mark only.
    rule::Job j = MakeJob(Layout::kStrip1x3, Pages::kPortrait, 2);
    j.tile_marks = true;
    std::vector<rule::Side> sides{OneUp(j, 0), OneUp(j, 1)};
    PaintTileMarks(sides[0]);
    PaintTileMarks(sides[1], 0b1110);
    rows.push_back({"a tile sheet lacking three corner marks", j, sides, "its tile mark at the top right, across is missing"});
  }
  {
    // A stamp at the page's right-hand edge cut to its first letters.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    j.on_page = OnPage::kPageStampRight;
    rows.push_back({"a right-hand stamp cut short", j, {StampedRight(j, 0, true), StampedRight(j, 1, false)},
                    "page 2's stamp: the stamp's ink right edge"});
  }
  {
    // A page's top band cut to its outer third under a black block that
    // runs on into the page's white, its lower edge grey: no band under it.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 1);
    rule::Side s = OneUp(j, 0);
    const rule::Page pg = j.pages()[0];
    const double u = std::min(pg.w, pg.h) / 20.0 * kOne, l = kMargin + 0.2 * pg.w * kOne, r = l + 0.6 * pg.w * kOne;
    static const int white[3] = {255, 255, 255}, black[3] = {0, 0, 0}, grey[3] = {210, 210, 210};
    Fill(s, l, kMargin + 4 * u / 3, r, kMargin + 2 * u, white);
    Fill(s, l, kMargin + 7 * u / 6, r, kMargin + 2.2 * u, black);
    Fill(s, l, kMargin + 2.2 * u, r, kMargin + 2.2 * u + 1, grey);
    rows.push_back({"a band cut under a black block", j, {s}, "is not whole"});
  }
  {
    // A strip's page showing the side number of the page before.
    rule::Job j = MakeJob(Layout::kStrip1x3, Pages::kPortrait, 2);
    j.on_page = OnPage::kHeader;
    std::vector<rule::Side> sides{OneUp(j, 0), OneUp(j, 1)};
    for (int i = 0; i < 2; ++i) PaintHeader(sides[static_cast<std::size_t>(i)], j.pages()[0], kMargin, kMargin, kOne, 0, 1);
    rows.push_back({"a strip page's wrong side number", j, sides, "page 2 shows side number 1, not 2"});
  }
  {
    // A custom paper the model takes, named as if it could not.
    const rule::Job j = SizeJob(rule::Size::kCustom, CustomPaper());
    rows.push_back({"a custom paper said not to be taken", j, OneUpSides(j, 283, 425),
                    "a warning names the paper asked for, 200 x 300 mm"});
    rows.back().warnings = {"the paper asked for, 200 x 300 mm, is not one the printer takes"};
  }
  return rows;
}

// Sheets as they should be: the rule finds nothing in them.
std::vector<BadRow> KnownGood() {
  std::vector<BadRow> rows;
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 4);
    j.sides = 2, j.reverse = true, j.inserted = Inserted::kSeparator;
    rows.push_back({"reverse two-sided separator", j,
                    {OneUp(j, 2, 7, false, 1), OneUp(j, 3, 7, false, 1), Blank(kSheetW, kSheetH, 2, true, 1),
                     OneUp(j, 0, 7, true, 1), OneUp(j, 1, 7, false, 1)},
                    ""});
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 3);
    j.sides = 2, j.inserted = Inserted::kBannerSheet;
    rows.push_back({"banner sheet after an odd two-sided job", j,
                    {OneUp(j, 0, 7, false, 1), OneUp(j, 1, 7, false, 1), OneUp(j, 2, 7, false, 1),
                     Blank(kSheetW, kSheetH, 7, false, 1), Blank(kSheetW, kSheetH, 4, true, 1)},
                    ""});
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kMixed, 3);
    j.on_page = OnPage::kHeader;
    std::vector<rule::Side> sides;
    for (int i = 0; i < 3; ++i) {
      rule::Side s = OneUp(j, i);
      const rule::Page pg = j.pages()[static_cast<std::size_t>(i)];
      PaintHeader(s, pg, kMargin, kMargin, kOne, pg.landscape ? 3 : 0, i + 1);
      sides.push_back(s);
    }
    rows.push_back({"headers along each page's edges", j, sides, ""});
  }
  {
    rule::Job j = MakeJob(Layout::kBookletPortrait, Pages::kPortrait, 4);
    j.on_page = OnPage::kHeader;
    rule::Side inside = TwoTurned(j, 1, 2), cover = TwoTurned(j, 3, 0);
    const rule::Page pg = j.pages()[0];
    const double k = 0.69 * kOne;
    // Each half shows its own page's number: 2 and 3 inside, 4 and 1 on
    // the cover.
    for (auto [side, lower, upper] : {std::tuple{&inside, 2, 3}, std::tuple{&cover, 4, 1}}) {
      PaintHeader(*side, pg, kMargin, kSheetH / 2.0 + 2, k, 3, lower);
      PaintHeader(*side, pg, kMargin, kMargin, k, 3, upper);
    }
    rows.push_back({"booklet headers on their pages", j, {inside, cover}, ""});
  }
  {
    rule::Job j = MakeJob(Layout::kTwoUp, Pages::kPortrait, 2);
    j.on_page = OnPage::kHeader;
    rule::Side s = TwoTurned(j, 0, 1);
    rule::Page sheet;
    sheet.w = 7016, sheet.h = 4960;  // the whole A4 sheet as read, across
    PaintHeader(s, sheet, 0, 0, kOne, 3, 1);
    rows.push_back({"2-up header along the sheet as read", j, {s}, ""});
  }
  {
    rule::Job j = MakeJob(Layout::kBookletPortrait, Pages::kMixed, 4);
    rows.push_back({"landscape pages in a booklet", j, {BookletSide(j, 1, 2, 2), BookletSide(j, 3, 0, 2)}, ""});
  }
  {
    // Ten pages: the code mark tells page 9 from page 1.
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 10);
    std::vector<rule::Side> sides;
    for (int i = 0; i < 10; ++i) sides.push_back(OneUp(j, i));
    rows.push_back({"ten pages", j, sides, ""});
  }
  {
    // Last first on a model that leaves copies to the printer: the driver
    // plays the booklet once, after the separator its pages ask for, and
    // the printer makes each copy of both.
    rule::Job j = MakeJob(Layout::kBookletPortrait, Pages::kPortrait, 4);
    j.inserted = Inserted::kSeparator, j.reverse = true, j.copies = 2, j.model = rule::Model::kOld;
    const rule::Side separator = Blank(kSheetW, kSheetH, rule::kSeparatorTray, false, 1);
    rows.push_back({"a booklet's separator in each printer-made copy", j,
                    {separator, separator, TwoTurned(j, 3, 0), TwoTurned(j, 1, 2)}, "", 2});
  }
  {
    // Copies the printer makes, collated and page by page, on a model
    // that ends a sheet with a blank back.
    for (bool collate : {true, false}) {
      rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 3);
      j.sides = 2, j.copies = 2, j.collate = collate, j.model = rule::Model::kOld;
      rows.push_back({collate ? "printer copies" : "printer copies page by page", j,
                      {OneUp(j, 0, 7, false, 1), OneUp(j, 1, 7, false, 1), OneUp(j, 2, 7, false, 1)}, "", 2,
                      !collate});
    }
  }
  {
    rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 3);
    j.sides = 2, j.inserted = Inserted::kBannerSheet, j.model = rule::Model::kOld;
    rule::Job b = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    b.binding = 3;
    std::vector<rule::Side> turned;
    for (int i = 0; i < 2; ++i) {
      turned.push_back(Blank(kSheetW, kSheetH, 7));
      PaintPage(turned.back(), i, b.pages()[static_cast<std::size_t>(i)], kMargin, kMargin, kOne, 2);
    }
    rows.push_back({"pages turned end over end by the binding side", b, turned, ""});
    rule::Job f = MakeJob(Layout::kFourUp, Pages::kPortrait, 4);
    f.binding = 3;
    rows.push_back({"a 4-up sheet turned whole by the binding side", f, {FourUp(f, true)}, ""});
    rows.push_back({"a blank back before the banner sheet", j,
                    {OneUp(j, 0, 7, false, 1), OneUp(j, 1, 7, false, 1), OneUp(j, 2, 7, false, 1),
                     Blank(kSheetW, kSheetH, 7, false, 1), Blank(kSheetW, kSheetH, 4, false, 1)},
                    ""});
  }
  {
    // Pages on the 200 x 300 mm sheets they ask for; pages of a size the
    // model cannot take on A4, the host naming both.
    const rule::Job custom = SizeJob(rule::Size::kCustom, CustomPaper());
    rows.push_back({"pages on a custom paper", custom, OneUpSides(custom, 283, 425), ""});
    const rule::Job taken = SizeJob(rule::Size::kUnsupported, TakenA4());
    rows.push_back({"an unsupported paper on A4, named", taken, OneUpSides(taken, kSheetW, kSheetH), ""});
    rows.back().warnings = {kNotTaken};
  }
  {
    rule::Job j = MakeJob(Layout::kStrip1x3, Pages::kPortrait, 2);
    j.tile_marks = true;
    std::vector<rule::Side> sides{OneUp(j, 0), OneUp(j, 1)};
    for (rule::Side& side : sides) PaintTileMarks(side);
    rows.push_back({"tile marks on every tile sheet", j, sides, ""});
    rule::Job h = MakeJob(Layout::kStrip1x3, Pages::kPortrait, 2);
    h.on_page = OnPage::kHeader;
    std::vector<rule::Side> headed{OneUp(h, 0), OneUp(h, 1)};
    for (int i = 0; i < 2; ++i) PaintHeader(headed[static_cast<std::size_t>(i)], h.pages()[0], kMargin, kMargin, kOne, 0, i + 1);
    rows.push_back({"a strip's side numbers", h, headed, ""});
    rule::Job st = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
    st.on_page = OnPage::kPageStampRight;
    rows.push_back({"stamps at the pages' right-hand corners", st, {StampedRight(st, 0, true), StampedRight(st, 1, true)},
                    ""});
  }
  return rows;
}

TEST(PrintedJobRule, FailsEveryKnownBadSheet) {
  for (const BadRow& row : KnownBad()) {
    const rule::Printed p{true, "", row.sides, row.printer_copies, row.printer_uncollated, row.warnings};
    const auto faults = rule::Judge(row.job, p);
    bool named = false;
    for (const std::string& f : faults) named = named || f.find(row.fault) != std::string::npos;
    EXPECT_TRUE(named) << row.name << ": no fault naming \"" << row.fault << "\"; read as "
                       << rule::SheetsText(row.job, p) << Faults(faults);
    if (!named) SavePrinted(p, "bad-" + std::to_string(&row - &KnownBad()[0]));
  }
}

TEST(PrintedJobRule, PassesSheetsAsTheyShouldBe) {
  int n = 0;
  for (const BadRow& row : KnownGood()) {
    const rule::Printed p{true, "", row.sides, row.printer_copies, row.printer_uncollated, row.warnings};
    const auto faults = rule::Judge(row.job, p);
    EXPECT_TRUE(faults.empty()) << row.name << ": read as " << rule::SheetsText(row.job, p) << Faults(faults);
    if (!faults.empty()) SavePrinted(p, "good-" + std::to_string(n));
    ++n;
  }
}

// A job the model refuses needs a reason; one it prints must not be
// refused; one it cannot print must not be printed.
TEST(PrintedJobRule, JudgesRefusals) {
  rule::Job j = MakeJob(Layout::kOneUp, Pages::kPortrait, 2);
  const rule::Printed refused{false, "setting 263 ...", {}}, nameless{false, "", {}},
      printed{true, "", {OneUp(j, 0), OneUp(j, 1)}};
  struct Case {
    int refused;  // what the job asks that the model refuses
    const rule::Printed* outcome;
    const char* fault;  // a piece of the fault, or "" for none
  } cases[] = {
      {0, &refused, "refused, though the model prints it"},
      {0, &printed, ""},
      {1, &printed, "printed, though the model cannot print it"},
      {2, &printed, "printed, though the model cannot print it"},
      {1, &nameless, "refused without a reason"},
      {1, &refused, ""},
      {2, &refused, ""},
  };
  for (const Case& c : cases) {
    j.refused = c.refused;
    const std::string faults = Faults(rule::Judge(j, *c.outcome));
    if (!*c.fault) EXPECT_EQ(faults, "") << c.refused;
    else EXPECT_NE(faults.find(c.fault), std::string::npos) << c.refused << faults;
  }
}

// ---- Printed jobs ----

// The jobs the rule still finds at fault, by name, each with what it
// shows: faults of the layouts not mended yet. The list is the sweep's and
// the named rows' findings on the current driver; a job that prints right
// fails its test until it is taken off.
const std::map<std::string, const char*>& OpenFaults() {
  static const std::map<std::string, const char*> open = {
#include "printed_job_open_faults.inc"
  };
  return open;
}

class PrintedJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() { Uninstall(); }

  // The job's model installed in a machine root of its own, unless it is
  // the one installed now.
  static void UseModel(rule::Model model) {
    if (root_ && model_ == model) return;
    Uninstall();
    root_ = new morva::test::TempRoot;
    model_ = model;
    morva::test::InstallRuleModel(model, root_->path() + "/rule_db");
    drivers_ = new morva::test::DriversKeptLoaded;
    drivers_->Keep();
  }
  static void Uninstall() {
    papers_.clear();
    delete drivers_;
    drivers_ = nullptr;
    delete root_;
    root_ = nullptr;
  }

  // The paper the driver prints the job's own size on, asked once a model.
  static void SetSizePaper(rule::Job* job) {
    if (job->size == rule::Size::kStandard) return;
    const auto size = job->asked_size();
    auto [it, fresh] = papers_.try_emplace(size);
    if (fresh) it->second = morva::test::DriverPaper("Morva Demo Printer", size);
    job->size_paper = it->second;
  }

  // Prints the job and judges it; the pictures of a job faulted are kept.
  static std::vector<std::string> PrintAndJudge(const rule::Job& asked) {
    UseModel(asked.model);
    if (::testing::Test::HasFatalFailure()) return {"the model is not installed"};
    rule::Job job = asked;
    SetSizePaper(&job);
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = morva::test::PrintJson(morva::test::RuleDocument(job, "Morva Demo Printer"), root_->path());
    const auto t1 = std::chrono::steady_clock::now();
    const rule::Printed p = morva::test::ReadPrinted(r, kDpi);
    const auto t2 = std::chrono::steady_clock::now();
    auto faults = rule::Judge(job, p);
    const auto t3 = std::chrono::steady_clock::now();
    if (std::getenv("MORVA_RULE_TIMES"))
      std::fprintf(stderr, "%s: print %.2f s, read %.2f s, judge %.2f s\n", job.name().c_str(),
                   std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                   std::chrono::duration<double>(t3 - t2).count());
    if (!faults.empty() || std::getenv("MORVA_RULE_PICTURES")) SavePrinted(p, job.name());
    // One line a job and one a faulted job, for scripts/printed_job_sweep
    // to count.
    if (std::getenv("MORVA_RULE_FAULT_LINES")) {
      static const char* const kModels[] = {"collating", "old", "shipped"};
      std::printf("judged job\t%s\n", kModels[static_cast<int>(job.model)]);
      if (!faults.empty())
        std::printf("faulted job\t%s\t%s\t%s\n", job.name().c_str(), faults.front().c_str(),
                    kModels[static_cast<int>(job.model)]);
    }
    if (!faults.empty()) faults.insert(faults.begin(), job.name() + ": read as " + rule::SheetsText(job, p));
    return faults;
  }

  // The job prints as the rule says; a job of the open faults (each still
  // found, with the fault it shows) must still be faulted, so that a mended
  // one is seen and leaves the list.
  static void ExpectPrintsRight(const rule::Job& job) {
    const std::string faults = Faults(PrintAndJudge(job));
    const auto& open = OpenFaults();
    const auto known = open.find(job.name());
    if (known == open.end()) {
      EXPECT_EQ(faults, "");
      return;
    }
    EXPECT_NE(faults, "") << job.name() << " prints right now: take it off the open faults";
    if (!faults.empty()) std::printf("open fault (%s):%s\n", known->second, faults.c_str());
  }

  static morva::test::TempRoot* root_;
  static morva::test::DriversKeptLoaded* drivers_;
  static rule::Model model_;
  static std::map<std::pair<int, int>, rule::PaperSize> papers_;
};

morva::test::TempRoot* PrintedJobs::root_ = nullptr;
rule::Model PrintedJobs::model_ = rule::Model::kCollating;
morva::test::DriversKeptLoaded* PrintedJobs::drivers_ = nullptr;
std::map<std::pair<int, int>, rule::PaperSize> PrintedJobs::papers_;

rule::Job Fault(Layout l, Pages pages, int count) { return MakeJob(l, pages, count); }

// The jobs the faults were found in.
TEST_F(PrintedJobs, Fault1ReverseTwoSidedWithSeparator) {
  for (int count : {4, 5}) {
    rule::Job j = Fault(Layout::kOneUp, Pages::kPortrait, count);
    j.sides = 2, j.reverse = true, j.inserted = Inserted::kSeparator;
    ExpectPrintsRight(j);
  }
}

TEST_F(PrintedJobs, Fault2ClosingBannerSheetOfAnOddTwoSidedJob) {
  for (bool reverse : {false, true}) {
    rule::Job j = Fault(Layout::kOneUp, Pages::kPortrait, 3);
    j.sides = 2, j.reverse = reverse, j.inserted = Inserted::kBannerSheet;
    ExpectPrintsRight(j);
  }
}

TEST_F(PrintedJobs, Fault3HeaderInBookletsAndPosters) {
  for (Layout l : {Layout::kBookletPortrait, Layout::kBookletTwoUp, Layout::kPoster2x2}) {
    rule::Job j = Fault(l, Pages::kPortrait, 4);
    j.on_page = OnPage::kHeader;
    ExpectPrintsRight(j);
  }
}

TEST_F(PrintedJobs, Fault4HeaderOfALandscapePage) {
  rule::Job j = Fault(Layout::kOneUp, Pages::kMixed, 3);
  j.on_page = OnPage::kHeader;
  ExpectPrintsRight(j);
}

TEST_F(PrintedJobs, Fault5OutputPaperInBookletPosterAndHeader) {
  for (Layout l : {Layout::kBookletPortrait, Layout::kPoster2x2}) {
    rule::Job j = Fault(l, Pages::kPortrait, 4);
    j.paper = Paper::kOutputLetter;
    ExpectPrintsRight(j);
  }
  rule::Job j = Fault(Layout::kOneUp, Pages::kPortrait, 2);
  j.paper = Paper::kOutputLetter, j.on_page = OnPage::kHeader;
  ExpectPrintsRight(j);
}

TEST_F(PrintedJobs, Fault6PageOfTheOtherOrientationInABooklet) {
  for (Layout l : {Layout::kBookletLandscape, Layout::kBookletTwoUp})
    ExpectPrintsRight(Fault(l, Pages::kMixed, 4));
}

// A page of its own orientation among N-up cells (also the cells of a
// booklet page) fills its cell whole, turned against its neighbours, with
// the header where the sheet or booklet page is read.
TEST_F(PrintedJobs, PageOfTheOtherOrientationInCells) {
  for (Layout l : {Layout::kTwoUp, Layout::kFourUp, Layout::kBookletTwoUp})
    for (OnPage on : {OnPage::kNothing, OnPage::kHeader}) {
      rule::Job j = Fault(l, Pages::kMixed, 5);
      j.on_page = on;
      ExpectPrintsRight(j);
    }
}

// A booklet printed on an output paper, or holding a page drawn on another
// paper, fits every page to a half (or cell) of the booklet's one sheet.
TEST_F(PrintedJobs, BookletOnAnotherPaper) {
  for (Layout l : {Layout::kBookletPortrait, Layout::kBookletLandscape, Layout::kBookletTwoUp})
    for (Paper paper : {Paper::kOutputLetter, Paper::kLetterPage}) {
      rule::Job j = Fault(l, Pages::kPortrait, 5);
      j.paper = paper;
      ExpectPrintsRight(j);
    }
}

// The header of a booklet page of 2-up cells runs along that booklet
// page's edges, clear of its pages: in a booklet lying either way, printed
// on the document's paper, on an output paper or holding a page of another
// paper (once its bottom row lay over the lower page's frame, on an output
// paper off the booklet page).
TEST_F(PrintedJobs, HeaderOfABookletPageOfCells) {
  for (Pages pages : {Pages::kPortrait, Pages::kLandscape})
    for (Paper paper : {Paper::kDocument, Paper::kOutputLetter, Paper::kLetterPage}) {
      rule::Job j = Fault(Layout::kBookletTwoUp, pages, 4);
      j.paper = paper, j.on_page = OnPage::kHeader;
      SCOPED_TRACE(j.name());
      ExpectPrintsRight(j);
    }
}

TEST_F(PrintedJobs, Fault7LandscapePageInAStrip) {
  ExpectPrintsRight(Fault(Layout::kStrip1x3, Pages::kMixed, 3));
}

// Pages on sheets of another paper than their own (an output paper, a
// Letter page in an A4 document): a poster fits the page to its sheets, a
// strip prints it whole on one sheet (so once, in either order and on
// either side), and the header goes along the sheet the page lands on.
TEST_F(PrintedJobs, PagesOnSheetsOfAnotherPaper) {
  struct Case {
    Layout layout;
    Pages pages;
    Paper paper;
    OnPage on_page;
    int sides;
    bool reverse;
  };
  const Case cases[] = {
      {Layout::kPoster2x2, Pages::kLandscape, Paper::kOutputLetter, OnPage::kNothing, 1, false},
      {Layout::kPoster2x2, Pages::kMixed, Paper::kLetterPage, OnPage::kNothing, 2, false},
      {Layout::kStrip1x3, Pages::kPortrait, Paper::kOutputLetter, OnPage::kHeader, 1, false},
      {Layout::kStrip1x3, Pages::kLandscape, Paper::kLetterPage, OnPage::kNothing, 1, false},
      {Layout::kStrip1x3, Pages::kMixed, Paper::kOutputLetter, OnPage::kNothing, 2, true},
      {Layout::kStrip1x3, Pages::kPortrait, Paper::kLetterPage, OnPage::kNothing, 2, true},
      {Layout::kOneUp, Pages::kLandscape, Paper::kOutputLetter, OnPage::kHeader, 1, false},
      {Layout::kOneUp, Pages::kMixed, Paper::kLetterPage, OnPage::kHeader, 2, false},
  };
  for (const Case& c : cases) {
    rule::Job j = Fault(c.layout, c.pages, 4);
    j.paper = c.paper, j.on_page = c.on_page, j.sides = c.sides, j.reverse = c.reverse;
    ExpectPrintsRight(j);
  }
}

// A strip prints each page on one side: played last first on two sides
// its sheets keep their fronts and backs, a last sheet printed on its
// front alone among them, and a separator between them.
TEST_F(PrintedJobs, StripsLastFirstOnTwoSides) {
  for (int count : {4, 5})
    for (Inserted inserted : {Inserted::kNone, Inserted::kSeparator}) {
      rule::Job j = Fault(Layout::kStrip1x3, Pages::kPortrait, count);
      j.sides = 2, j.reverse = true, j.inserted = inserted;
      ExpectPrintsRight(j);
    }
}

TEST_F(PrintedJobs, Fault9HeaderOfATwoUpSheet) {
  rule::Job j = Fault(Layout::kTwoUp, Pages::kPortrait, 4);
  j.on_page = OnPage::kHeader;
  ExpectPrintsRight(j);
}

// The header's side number counts the sides of pages only: separators
// and blank backs never move it, in pages played last first or copies
// played again from the recording, one side or two.
TEST_F(PrintedJobs, Fault10SideNumberPastSeparators) {
  struct Row {
    Layout layout;
    bool reverse;
    int copies, sides;
  };
  for (const Row& r : {Row{Layout::kOneUp, true, 1, 1}, Row{Layout::kOneUp, true, 1, 2}, Row{Layout::kOneUp, false, 2, 1},
                       Row{Layout::kTwoUp, true, 1, 2}}) {
    rule::Job j = Fault(r.layout, Pages::kPortrait, 5);
    j.on_page = OnPage::kHeader, j.inserted = Inserted::kSeparator;
    j.reverse = r.reverse, j.copies = r.copies, j.sides = r.sides;
    ExpectPrintsRight(j);
  }
}

// What the job inserts, where the sweep found it lost, extra or out of
// place: the banner page of a turned document, of one with a page of its
// own DEVMODE or an output paper, in every layout, one a copy in both
// orders; no separator for a side the job never reaches when played last
// first; separators between the same sheets of a strip or poster played
// last first on two sides; the closing banner sheet of a two-sided strip
// of an odd page count on a sheet of its own, in both orders and by copy.
TEST_F(PrintedJobs, InsertedSheetsInEveryShapeAndOrder) {
  struct Row {
    Layout layout;
    Pages pages;
    Paper paper;
    Inserted inserted;
    bool reverse;
    int sides, copies, count;
  } rows[] = {
      {Layout::kOneUp, Pages::kLandscape, Paper::kDocument, Inserted::kBannerPage, false, 1, 1, 3},
      {Layout::kOneUp, Pages::kMixed, Paper::kDocument, Inserted::kBannerPage, true, 2, 2, 4},
      {Layout::kOneUp, Pages::kPortrait, Paper::kOutputLetter, Inserted::kBannerPage, true, 1, 2, 3},
      {Layout::kFourUp, Pages::kLandscape, Paper::kDocument, Inserted::kBannerPage, false, 2, 2, 5},
      {Layout::kBookletLandscape, Pages::kLandscape, Paper::kDocument, Inserted::kBannerPage, false, 2, 1, 5},
      {Layout::kPoster2x2, Pages::kLandscape, Paper::kDocument, Inserted::kBannerPage, true, 1, 2, 2},
      {Layout::kStrip1x3, Pages::kLandscape, Paper::kDocument, Inserted::kBannerPage, false, 2, 1, 3},
      {Layout::kTwoUp, Pages::kLandscape, Paper::kDocument, Inserted::kSeparator, true, 1, 2, 4},
      {Layout::kFourUp, Pages::kPortrait, Paper::kDocument, Inserted::kSeparator, true, 2, 1, 5},
      {Layout::kStrip1x3, Pages::kLandscape, Paper::kDocument, Inserted::kSeparator, true, 2, 1, 5},
      {Layout::kPoster2x2, Pages::kPortrait, Paper::kDocument, Inserted::kSeparator, true, 2, 1, 4},
      {Layout::kStrip1x3, Pages::kPortrait, Paper::kDocument, Inserted::kBannerSheet, false, 2, 1, 5},
      {Layout::kStrip1x3, Pages::kMixed, Paper::kDocument, Inserted::kBannerSheet, false, 2, 2, 5},
      {Layout::kStrip1x3, Pages::kPortrait, Paper::kDocument, Inserted::kBannerSheet, true, 2, 2, 5},
  };
  for (const Row& row : rows) {
    rule::Job j = Fault(row.layout, row.pages, row.count);
    j.paper = row.paper, j.inserted = row.inserted, j.reverse = row.reverse;
    j.sides = row.sides, j.copies = row.copies;
    SCOPED_TRACE(j.name());
    ExpectPrintsRight(j);
  }
}

// A page stamp at the page's right-hand edge, or a long one in its
// middle, on pages turned in their cells: a landscape document 2-up, 4-up
// and as a booklet of 2-up pages, a landscape page of its own among
// upright 4-up pages, a landscape booklet. Each page's stamp is whole at
// its place on the page.
TEST_F(PrintedJobs, StampsOnTurnedPagesInCells) {
  struct Case {
    Layout layout;
    Pages pages;
    OnPage stamp;
  } cases[] = {
      {Layout::kTwoUp, Pages::kLandscape, OnPage::kPageStampRight},
      {Layout::kFourUp, Pages::kLandscape, OnPage::kLongStamp},
      {Layout::kFourUp, Pages::kMixed, OnPage::kPageStampRight},
      {Layout::kBookletTwoUp, Pages::kLandscape, OnPage::kPageStampRight},
      {Layout::kBookletLandscape, Pages::kLandscape, OnPage::kLongStamp},
  };
  for (const Case& c : cases) {
    rule::Job j = Fault(c.layout, c.pages, 4);
    j.on_page = c.stamp;
    SCOPED_TRACE(j.name());
    ExpectPrintsRight(j);
  }
}

// Booklets end on sheets of their own: the closing banner sheet after a
// booklet of one page (of 2-up pages too) and after booklets of one sheet
// each, on both page-list versions; booklets of two sheets each whose
// first page comes from a banner tray the database refuses (so the banner
// page is the first booklet's cover, printed on one side), on both
// versions, with and without copies the driver makes.
TEST_F(PrintedJobs, BookletsOnSheetsOfTheirOwn) {
  for (rule::Model model : {rule::Model::kCollating, rule::Model::kOld}) {
    struct Case {
      Layout layout;
      int count, sets;
    } closing[] = {{Layout::kBookletPortrait, 1, 0}, {Layout::kBookletTwoUp, 1, 0}, {Layout::kBookletPortrait, 5, 1}};
    for (const Case& c : closing) {
      rule::Job j = Fault(c.layout, Pages::kPortrait, c.count);
      j.inserted = Inserted::kBannerSheet, j.booklet_sheets = c.sets, j.model = model;
      SCOPED_TRACE(j.name());
      ExpectPrintsRight(j);
    }
    for (int copies : {1, 2}) {
      rule::Job j = Fault(Layout::kBookletPortrait, Pages::kPortrait, 14);
      j.sides = 2, j.inserted = Inserted::kBannerFirstPage, j.banner_tray = 1, j.booklet_sheets = 2;
      j.copies = copies, j.model = model;
      SCOPED_TRACE(j.name());
      ExpectPrintsRight(j);
    }
  }
}

// The banner page as the first page from a tray the database lets print no
// back (paper kind 6), two-sided: the banner page is alone on its sheet in
// both orders, and the second page begins the next sheet (2-up: the first
// side's pages alone), played last first sheet by sheet.
TEST_F(PrintedJobs, BannerPageAloneWhereItsTrayPrintsNoBack) {
  for (rule::Model model : {rule::Model::kCollating, rule::Model::kOld})
    for (bool reverse : {false, true})
      for (Layout layout : {Layout::kOneUp, Layout::kTwoUp}) {
        rule::Job j = Fault(layout, Pages::kPortrait, layout == Layout::kOneUp ? 3 : 5);
        j.sides = 2, j.reverse = reverse, j.inserted = Inserted::kBannerFirstPage, j.banner_tray = 1;
        j.model = model;
        SCOPED_TRACE(j.name());
        ExpectPrintsRight(j);
      }
}

// Tile marks: every tile sheet of a 2 x 2 poster and of a strip carries
// its corner marks and edge ticks at the edges of its own printable area.
TEST_F(PrintedJobs, TileMarksOnEveryTileSheet) {
  for (Layout l : {Layout::kPoster2x2, Layout::kStrip1x3})
    for (Pages pages : {Pages::kPortrait, Pages::kMixed}) {
      rule::Job j = Fault(l, pages, 2);
      j.tile_marks = true;
      SCOPED_TRACE(j.name());
      ExpectPrintsRight(j);
    }
}

// A zoomed 2 x 2 poster whose pages each print on one tile, played last
// first on two sides: sheets as the same pages print in order, reversed
// sheet by sheet with each sheet's front before its back, a last page of
// an odd count alone on its sheet (also after a separator's run, and with
// the closing banner sheet).
TEST_F(PrintedJobs, ZoomedPostersLastFirstOnTwoSides) {
  struct Case {
    int count;
    Inserted inserted;
  } cases[] = {{3, Inserted::kNone}, {5, Inserted::kSeparator}, {5, Inserted::kBannerSheet}};
  for (rule::Model model : {rule::Model::kCollating, rule::Model::kOld})
    for (const Case& c : cases) {
      rule::Job j = Fault(Layout::kPoster2x2, Pages::kPortrait, c.count);
      j.zoom = 70, j.sides = 2, j.reverse = true, j.inserted = c.inserted, j.model = model;
      SCOPED_TRACE(j.name());
      ExpectPrintsRight(j);
    }
}

// A long stamp in the middle of a strip's page that does not fill its
// tile sheet (zoomed, of another paper than the sheets, turned end over
// end by the binding side) with tile marks: the marks the page's paper
// holds are no part of its stamp, which stands in the page's middle.
TEST_F(PrintedJobs, StampsOfStripPagesAmongTileMarks) {
  struct Case {
    Pages pages;
    Paper paper;
    rule::Size size;
    int zoom, binding;
  } cases[] = {
      {Pages::kLandscape, Paper::kLetterPage, rule::Size::kStandard, 70, 0},
      {Pages::kMixed, Paper::kLetterPage, rule::Size::kStandard, 0, 3},
      {Pages::kPortrait, Paper::kOutputLetter, rule::Size::kCustom, 0, 3},
  };
  for (const Case& c : cases) {
    rule::Job j = Fault(Layout::kStrip1x3, c.pages, 2);
    j.paper = c.paper, j.size = c.size, j.zoom = c.zoom, j.binding = c.binding;
    j.on_page = OnPage::kLongStamp, j.tile_marks = true;
    SCOPED_TRACE(j.name());
    ExpectPrintsRight(j);
  }
}

// N-up pages in cells of the orientation asked (294): portrait pages in
// landscape cells and landscape pages in portrait ones, 2-up and 4-up,
// each turned the quarter its cells give it, also where the binding side
// turns the sheet end over end (so that a page turned the wrong quarter
// in a landscape cell stands upright).
TEST_F(PrintedJobs, NupOrientationTurnsEachPageItsWay) {
  for (Layout l : {Layout::kTwoUp, Layout::kFourUp})
    for (int orientation : {1, 2})
      for (Pages pages : {Pages::kPortrait, Pages::kLandscape})
        for (int binding : {0, 1}) {
          rule::Job j = Fault(l, pages, 4);
          j.nup_orientation = orientation, j.binding = binding;
          SCOPED_TRACE(j.name());
          ExpectPrintsRight(j);
        }
}

// ---- The sweep ----

// The factors: layout, pages, paper, on the page (a stamp in the middle,
// at the right-hand bottom corner, a long one), inserted (the banner page
// as the first page too), order, sides, copies (one, two collated, two
// page by page), page count (5 or 10, a 2 x 2 poster 4; 1, 2, 3; 17, a
// 2 x 2 poster 8), the model, a fixed zoom (none, 70 %); then the binding
// side (437: 0 standard, 3, 2, 1), the orientation of N-up pages (294: 0,
// 1, 2), the banner page's tray (usable, refused by the database), a
// paper of its own size (none, one the model takes, one it cannot take)
// that the paper factor's document or page asks for in place of A4 or
// Letter, booklets of so many sheets each (446 and 323: one booklet, sets
// of one sheet, of two) and tile marks on posters and strips (1285).
constexpr int kFactors = 17, kCore = 11, kSize = 14;
constexpr int kLevels[kFactors] = {8, 3, 3, 6, 5, 2, 2, 3, 6, 3, 2, 4, 3, 2, 3, 3, 2};
using Row = std::array<int, kFactors>;
// A factor of a refused job (not in the product): 0 none, 1 a fixed zoom
// of 500 %, 2 a page order of 2.
constexpr int kBindingLevel[4] = {0, 3, 2, 1};
constexpr int kPageCount[6] = {5, 10, 1, 2, 3, 17};

rule::Job JobOf(const Row& r, int refused = 0) {
  rule::Job j;
  j.layout = static_cast<Layout>(r[0]);
  j.pages_kind = static_cast<Pages>(r[1]);
  j.paper = static_cast<Paper>(r[2]);
  j.on_page = static_cast<OnPage>(r[3]);
  j.inserted = static_cast<Inserted>(r[4]);
  j.reverse = r[5] == 1;
  j.sides = r[6] + 1;
  j.copies = r[7] ? 2 : 1;
  j.collate = r[7] != 2;
  // A 2 x 2 poster prints four sides a page: its long jobs are shorter,
  // of no two pages of one colour (a tile shows no page's code mark).
  j.page_count = kPageCount[r[8]];
  if (j.layout == Layout::kPoster2x2 && j.page_count >= 10) j.page_count = j.page_count == 10 ? 4 : 8;
  j.model = static_cast<rule::Model>(r[9]);
  j.zoom = r[10] ? 70 : 0;
  j.binding = kBindingLevel[r[11]];
  j.nup_orientation = r[12];
  j.banner_tray = r[13];
  j.size = static_cast<rule::Size>(r[14]);
  // A job of one page has no second page to ask for a paper of its own.
  if (j.page_count == 1 && j.paper == Paper::kLetterPage) j.size = rule::Size::kStandard;
  const bool booklet = j.layout == Layout::kBookletPortrait || j.layout == Layout::kBookletLandscape ||
                       j.layout == Layout::kBookletTwoUp;
  j.booklet_sheets = booklet ? r[15] : 0;
  j.tile_marks = (j.layout == Layout::kPoster2x2 || j.layout == Layout::kStrip1x3) && r[16];
  j.refused = refused;
  // The shipped model feeds no inserted sheet: its paper sources leave the
  // banners no tray of the driver's choosing, and it lists no pages.
  j.inserted_usable = j.model != rule::Model::kShipped;
  return j;
}

// The factors whose every three the covering rows take: the first eleven
// and the paper of its own size (each size in every layout, asked by the
// document and by a page, with every two other factors).
bool Tripled(int f) { return f < kCore || f == kSize; }

// The combinations the covering rows take at least once: every three of
// the factors Tripled names; every two where one is another; and a few
// more: the layout and the page shapes with the binding side, with the
// orientation of N-up pages and with tile marks; what the job inserts
// with the model, the layout, the sides and the booklets' sets and the
// banner page's tray; the layout, the page count and the sets.
std::vector<std::vector<int>> CoveredSets() {
  std::vector<std::vector<int>> sets;
  for (int a = 0; a < kFactors; ++a)
    for (int b = a + 1; b < kFactors; ++b) {
      if (!Tripled(a) || !Tripled(b)) {
        sets.push_back({a, b});
        continue;
      }
      for (int c = b + 1; c < kFactors; ++c)
        if (Tripled(c)) sets.push_back({a, b, c});
    }
  sets.push_back({0, 1, 11});
  sets.push_back({0, 1, 12});
  sets.push_back({4, 9, 13});
  // The banner page's tray in every layout, with booklets of sets and on
  // two sides (a refused tray makes the banner page a booklet's cover);
  // booklets of sets with every page count; tile marks on pages of every
  // shape.
  sets.push_back({0, 4, 13});
  sets.push_back({0, 8, 15});
  sets.push_back({4, 13, 15});
  sets.push_back({0, 1, 16});
  sets.push_back({0, 4, 6, 13});
  sets.push_back({0, 4, 13, 15});
  return sets;
}

// Rows that cover every combination of CoveredSets: rows are added
// greedily, each the best of a few candidates grown from a combination not
// yet covered.
std::vector<Row> Covering() {
  const std::vector<std::vector<int>> sets = CoveredSets();
  // Each set's combinations by number, from first[k].
  std::vector<int> first;
  std::vector<char> open;
  for (const auto& set : sets) {
    first.push_back(static_cast<int>(open.size()));
    int n = 1;
    for (int f : set) n *= kLevels[f];
    open.resize(open.size() + static_cast<std::size_t>(n), 1);
  }
  std::size_t left = open.size();
  auto number = [&](std::size_t k, const Row& r) {
    int n = 0;
    for (int f : sets[k]) n = n * kLevels[f] + r[static_cast<std::size_t>(f)];
    return static_cast<std::size_t>(first[k] + n);
  };
  auto gain = [&](const Row& r, const std::array<bool, kFactors>& set) {
    int n = 0;
    for (std::size_t k = 0; k < sets.size(); ++k) {
      bool all = true;
      for (int f : sets[k]) all = all && set[static_cast<std::size_t>(f)];
      if (all) n += open[number(k, r)];
    }
    return n;
  };
  std::array<bool, kFactors> all;
  all.fill(true);
  std::mt19937 random(90);
  std::vector<Row> rows;
  while (left) {
    // A few open combinations to grow candidates from.
    std::vector<std::pair<std::size_t, int>> seeds;
    for (std::size_t k = 0; k < sets.size() && seeds.size() < 8; ++k) {
      const int n = k + 1 < sets.size() ? first[k + 1] - first[k] : static_cast<int>(open.size()) - first[k];
      for (int c = 0; c < n && seeds.size() < 8; ++c)
        if (open[static_cast<std::size_t>(first[k] + c)]) seeds.push_back({k, c});
    }
    Row best{};
    int best_gain = -1;
    for (int candidate = 0; candidate < 12; ++candidate) {
      const auto [k, c] = seeds[random() % seeds.size()];
      Row r{};
      std::array<bool, kFactors> set{};
      int rest = c;
      for (auto f = sets[k].rbegin(); f != sets[k].rend(); ++f) {
        r[static_cast<std::size_t>(*f)] = rest % kLevels[*f];
        rest /= kLevels[*f];
        set[static_cast<std::size_t>(*f)] = true;
      }
      std::array<int, kFactors> order{};
      for (int f = 0; f < kFactors; ++f) order[static_cast<std::size_t>(f)] = f;
      std::shuffle(order.begin(), order.end(), random);
      for (int f : order) {
        if (set[static_cast<std::size_t>(f)]) continue;
        set[static_cast<std::size_t>(f)] = true;
        int pick = 0, most = -1;
        for (int v = 0; v < kLevels[f]; ++v) {
          r[static_cast<std::size_t>(f)] = v;
          const int g = gain(r, set);
          if (g > most) most = g, pick = v;
        }
        r[static_cast<std::size_t>(f)] = pick;
      }
      const int g = gain(r, all);
      if (g > best_gain) best_gain = g, best = r;
    }
    for (std::size_t k = 0; k < sets.size(); ++k) {
      char& o = open[number(k, best)];
      if (o) o = 0, --left;
    }
    rows.push_back(best);
  }
  return rows;
}

// The covering rows, worked out once a run.
const std::vector<Row>& CoveringRows() {
  static const std::vector<Row> rows = Covering();
  return rows;
}

// Every combination of the first eleven factors, each with the later ones
// (the paper of its own size among them) at the levels a row's number
// picks in turn (the whole product of all fifteen is millions of jobs a
// model).
std::vector<Row> FullProduct() {
  std::vector<Row> rows;
  Row r{};
  for (std::uint64_t n = 1;; ++n) {
    const std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    for (int f = kCore; f < kFactors; ++f)
      r[static_cast<std::size_t>(f)] = static_cast<int>((h >> (16 + 8 * (f - kCore))) % kLevels[f]);
    rows.push_back(r);
    int f = kCore - 1;
    while (f >= 0 && ++r[static_cast<std::size_t>(f)] == kLevels[f]) r[static_cast<std::size_t>(f--)] = 0;
    if (f < 0) return rows;
  }
}

// The rows a run prints, a model's after another's (each model is
// installed once); MORVA_RULE_MODEL (0 collating, 1 old, 2 shipped) keeps
// one model's.
std::vector<Row> SweepRows() {
  const char* full = std::getenv("MORVA_RULE_FULL");
  std::vector<Row> rows = full && std::string(full) == "1" ? FullProduct() : CoveringRows();
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a[9] < b[9]; });
  if (const char* model = std::getenv("MORVA_RULE_MODEL"))
    std::erase_if(rows, [&](const Row& r) { return r[9] != std::atoi(model); });
  // MORVA_RULE_SAMPLE=n keeps every n-th row.
  if (const char* sample = std::getenv("MORVA_RULE_SAMPLE"); sample && std::atoi(sample) > 1) {
    std::vector<Row> kept;
    for (std::size_t i = 0; i < rows.size(); i += static_cast<std::size_t>(std::atoi(sample))) kept.push_back(rows[i]);
    rows = std::move(kept);
  }
  return rows;
}

TEST(PrintedJobSweepRows, CoverEveryCombinationTheyName) {
  const std::vector<Row>& rows = CoveringRows();
  EXPECT_LE(rows.size(), 420u);
  for (const auto& set : CoveredSets()) {
    std::set<std::vector<int>> seen;
    std::size_t all = 1;
    for (int f : set) all *= static_cast<std::size_t>(kLevels[f]);
    for (const Row& r : rows) {
      std::vector<int> v;
      for (int f : set) v.push_back(r[static_cast<std::size_t>(f)]);
      seen.insert(v);
    }
    EXPECT_EQ(seen.size(), all) << ::testing::PrintToString(set);
  }
}

// One job by hand: MORVA_RULE_JOB names it by its factors' levels as the
// sweep counts them ("3,2,0,1,0,0,1,0,1,0,0,0,0,0,0,0,0": layout, pages,
// paper, on the page, inserted, order, sides, copies, page count, model,
// zoom, binding side, N-up orientation, banner tray, own size, booklet
// sets, tile marks); its pictures are kept.
TEST_F(PrintedJobs, OneJobByHand) {
  const char* levels = std::getenv("MORVA_RULE_JOB");
  if (!levels) GTEST_SKIP() << "MORVA_RULE_JOB names no job";
  Row r{};
  std::size_t f = 0;
  for (const char* p = levels; *p && f < r.size(); ++p)
    if (*p >= '0' && *p <= '9') r[f++] = *p - '0';
  setenv("MORVA_RULE_PICTURES", "1", 1);
  const rule::Job job = JobOf(r);
  std::printf("%s\n", job.name().c_str());
  EXPECT_EQ(Faults(PrintAndJudge(job)), "");
}

// A strip's header items beside the tile marks at the edges of its tiles:
// the side number at the bottom left, the document's name at the top
// right, each read without the mark's line next to it.
TEST_F(PrintedJobs, StripHeaderBesideItsTileMarks) {
  for (const Row& r : {Row{7, 0, 0, 1, 0, 0, 1, 0, 4, 0, 0, 1, 2, 1, 1, 1, 1},
                       Row{7, 0, 1, 1, 4, 1, 1, 0, 0, 0, 0, 1, 2, 0, 0, 1, 1}})
    ExpectPrintsRight(JobOf(r));
}

// Two-digit side numbers of one-up pages, told apart as printed: 15 and
// 16, and 13 and 15, whose digits differ in a few pixels at the header's
// size, each read as the number its side shows.
TEST_F(PrintedJobs, TwoDigitSideNumbers) {
  for (const Row& r : {Row{0, 2, 0, 1, 0, 1, 0, 0, 5, 0, 0, 2, 1, 0, 0, 0, 0},
                       Row{0, 1, 0, 1, 0, 0, 0, 1, 5, 0, 0, 2, 2, 0, 2, 2, 1}})
    ExpectPrintsRight(JobOf(r));
}

// A landscape booklet's pages with the banner page as the cover: each
// page's side number at the sheet's printable edge, a pixel past the
// page's own, read whole.
TEST_F(PrintedJobs, BookletSideNumberAtItsPagesEdge) {
  ExpectPrintsRight(JobOf(Row{4, 1, 0, 1, 4, 0, 1, 1, 4, 1, 0, 1, 1, 1, 1, 0, 1}));
}

// A sheet stamp's letters run over the frames of 4-up pages on the
// document's own paper printed on Letter: an edge whose first pixels are
// a letter blended with the page still reads as the page's, and so does
// one whose inner rows lie under a row of letters that ends where the
// page's blended edge shows the band went on (the full product found
// these whole pages read as cut).
TEST_F(PrintedJobs, PageFramesUnderAStampsLetters) {
  for (const Row& r : {Row{2, 2, 1, 3, 3, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1}, Row{2, 2, 1, 3, 1, 0, 1, 0, 1, 0, 0, 0, 2, 1, 1},
                       Row{2, 2, 1, 3, 3, 1, 1, 0, 1, 0, 0, 3, 1, 0, 1},
                       Row{2, 0, 0, 3, 1, 1, 1, 0, 4, 1, 0, 0, 2, 0, 2, 2, 1},
                       Row{2, 0, 1, 3, 2, 0, 1, 2, 4, 2, 0, 2, 2, 0, 0, 0, 1}})
    ExpectPrintsRight(JobOf(r));
}

// The long stamp in the middle of N-up pages shrunk onto another paper:
// the thin foot of its last letter, blended to a dark grey, is the
// stamp's ink, not a page's colour darkened, so the stamp reads centred
// (the full product found these read as lying off the middle).
TEST_F(PrintedJobs, LongStampsCentredOnShrunkPages) {
  for (const Row& r : {Row{2, 2, 1, 5, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 2, 1}, Row{1, 2, 0, 5, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 2, 1, 1}})
    ExpectPrintsRight(JobOf(r));
}

// Black letters over a page of ten blend its colour near black, where
// the palette's colours come close: a header's time over a 2-up page's
// corner and a sheet stamp over a poster's tile keep to the page they
// cover, not another page's colour (the full product found the corner read
// as cut and the tile's page at 89 % of its size).
TEST_F(PrintedJobs, LettersOverPagesOfNearColours) {
  for (const Row& r :
       {Row{1, 1, 0, 1, 2, 0, 1, 0, 1, 0, 0, 3, 1, 1, 1, 1, 1}, Row{6, 1, 1, 3, 0, 1, 1, 1, 5, 1, 0, 1, 0, 0, 0, 2, 1}})
    ExpectPrintsRight(JobOf(r));
}

// A sheet stamp's letters over the code mark of page 17 of a 2-up job,
// alone on its last sheet: what shows between the letters tells it from
// page 1 of the same colour (the full product found it read as page 1).
TEST_F(PrintedJobs, CodeMarksUnderASheetStamp) {
  for (const Row& r : {Row{1, 0, 0, 3, 3, 1, 0, 0, 5, 1, 0, 2, 1, 0, 1, 1, 1}, Row{1, 2, 0, 3, 1, 0, 1, 2, 5, 2, 0, 1, 0, 0, 1, 1, 1}})
    ExpectPrintsRight(JobOf(r));
}

// A long stamp's letters over landscape pages in a booklet, on each
// model: the dark grey edges of its letters are ink, not page 2's green
// darkened (the full product found page 2 read on every side of these
// booklets, and not whole).
TEST_F(PrintedJobs, StampLettersInBookletsAreNoPage) {
  for (const Row& r : {Row{3, 1, 0, 5, 0, 0, 0, 0, 3, 0, 1, 1, 2, 1, 0, 0, 0}, Row{3, 1, 2, 5, 2, 0, 0, 1, 4, 1, 1, 1, 1, 0, 1, 0, 1},
                       Row{3, 1, 0, 5, 3, 0, 0, 0, 3, 2, 0, 1, 0, 0, 0, 0, 1}})
    ExpectPrintsRight(JobOf(r));
}

// A zoomed landscape poster's or strip's page turned end over end by the
// binding side puts its right-hand stamp on the corner of its tile, under
// the tile mark there: the letter beside the mark's line is the stamp's,
// so the stamp reads as reaching the page's edge (the full product found
// these read as short of it).
TEST_F(PrintedJobs, RightStampsUnderTileMarks) {
  for (const Row& r : {Row{6, 1, 0, 4, 0, 0, 0, 0, 2, 0, 1, 3, 0, 0, 0, 0, 1}, Row{7, 1, 0, 4, 0, 0, 0, 0, 2, 0, 1, 3, 0, 0, 0, 0, 1}})
    ExpectPrintsRight(JobOf(r));
}

class Sweep : public PrintedJobs, public ::testing::WithParamInterface<Row> {};

// Combinations left out of the sweep while a known fault stands, each with
// the fault it shows (nullptr: none).
const char* LeftOut(const rule::Job&) { return nullptr; }

// Combinations of the binding side and the N-up orientation left out of
// the sweep while the fault each shows stands (nullptr: none).
const char* LeftOutTurns(const rule::Job&) { return nullptr; }

TEST_P(Sweep, PrintsAsTheRuleSays) {
  const rule::Job job = JobOf(GetParam());
  if (const char* fault = LeftOut(job); fault && !std::getenv("MORVA_RULE_FULL")) GTEST_SKIP() << "left out: " << fault;
  if (const char* fault = LeftOutTurns(job); fault && !std::getenv("MORVA_RULE_FULL"))
    GTEST_SKIP() << "left out: " << fault;
  ExpectPrintsRight(job);
}

// Jobs the model refuses, on every model and in every layout: a fixed zoom
// past 400 %, and (once a model) a page order of 2. Each is refused with
// a reason, not printed.
class Refused : public PrintedJobs, public ::testing::WithParamInterface<std::pair<Row, int>> {};

TEST_P(Refused, WithAReason) { ExpectPrintsRight(JobOf(GetParam().first, GetParam().second)); }

std::vector<std::pair<Row, int>> RefusedRows() {
  std::vector<std::pair<Row, int>> rows;
  for (int model = 0; model < 3; ++model)
    for (int layout = 0; layout < 8; ++layout) {
      Row r{};
      r[0] = layout, r[9] = model;
      rows.push_back({r, 1});
      if (layout == 0) rows.push_back({r, 2});
    }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Jobs, Refused, ::testing::ValuesIn(RefusedRows()),
                         [](const ::testing::TestParamInfo<std::pair<Row, int>>& info) {
                           std::string name = JobOf(info.param.first, info.param.second).name();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(Jobs, Sweep, ::testing::ValuesIn(SweepRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name = std::to_string(info.index) + "_" + JobOf(info.param).name();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
