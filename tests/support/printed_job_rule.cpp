#include "printed_job_rule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "stamp_rule.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace morva::test::rule {

namespace {

// Saturated colours, each far from the others in some channel and far from
// any grey: a page's marks blended with white or with black never pass for
// neutral ink, and two pages' marks never for each other.
constexpr int kPalette[8][3] = {{0xE0, 0x30, 0x30}, {0x30, 0xB0, 0x30}, {0x30, 0x50, 0xE0}, {0xF0, 0xA0, 0x10},
                                {0xA0, 0x20, 0xD0}, {0x10, 0xB0, 0xB0}, {0xF0, 0x40, 0xB0}, {0x90, 0xD0, 0x10}};

// Printable areas in device pixels at 600 dpi, portrait.
constexpr int kA4W = 4760, kA4H = 6814, kLetterW = 4901, kLetterH = 6401;

// Corner ticks: the side of each corner's square in units of the frame's
// thickness, clockwise from the top left.
constexpr int kTick[4] = {2, 4, 6, 8};
const char* const kCornerName[4] = {"top left", "top right", "bottom right", "bottom left"};

// The code mark's squares in a w x h page, left to right above the middle
// of the page, clear of the frame, the ticks, the arrow and the number:
// the first always drawn, the others the bits of the page's eight.
constexpr int kCodeSlots = 4;
std::array<int, 4> CodeSlot(int k, int w, int h) {
  const int u = std::min(w, h) / 20;
  const int l = 3 * u + k * 2 * u, t = h / 2 - 2 * u - 3 * u / 5;
  return {l, t, l + 6 * u / 5, t + 6 * u / 5};
}

bool IsBooklet(Layout l) {
  return l == Layout::kBookletPortrait || l == Layout::kBookletLandscape || l == Layout::kBookletTwoUp;
}
bool IsPoster(Layout l) { return l == Layout::kPoster2x2 || l == Layout::kStrip1x3; }
int PagesPerSide(Layout l) {
  return l == Layout::kTwoUp || l == Layout::kBookletTwoUp ? 2 : l == Layout::kFourUp ? 4 : 1;
}

std::string Fmt(const char* f, double a = 0, double b = 0, double c = 0, double d = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

// A4 and Letter: sheets, and printable areas centred on them.
const PaperSize& A4() {
  static const PaperSize p{"A4", 4960, 7016, kA4W, kA4H, (4960 - kA4W) / 2, (7016 - kA4H) / 2};
  return p;
}
const PaperSize& Letter() {
  static const PaperSize p{"Letter", 5100, 6600, kLetterW, kLetterH, (5100 - kLetterW) / 2, (6600 - kLetterH) / 2};
  return p;
}

// A sheet's shape: its short side over its long one.
double Shape(double w, double h) { return std::min(w, h) / std::max(w, h); }
// Whether a side of w x h pixels has the paper's shape (A4 is 1 : 1.414,
// 200 x 300 mm 1 : 1.5, Letter 1 : 1.294).
bool OfShape(const PaperSize& paper, int w, int h) {
  return std::abs(Shape(w, h) / Shape(paper.w, paper.h) - 1) < 0.025;
}

// The papers a side of the job may lie on: A4, Letter and the paper the
// driver prints the job's own size on.
std::vector<PaperSize> Papers(const Job& job) {
  std::vector<PaperSize> out{A4(), Letter()};
  if (job.size != Size::kStandard && job.size_paper.w > 0) out.push_back(job.size_paper);
  return out;
}

// The paper of a side: of the job's papers the one nearest its shape.
PaperSize SidePaper(const Job& job, int w, int h) {
  PaperSize best = A4();
  double most = 1e9;
  for (const PaperSize& p : Papers(job)) {
    const double d = std::abs(Shape(w, h) / Shape(p.w, p.h) - 1);
    if (d < most) most = d, best = p;
  }
  return best;
}

// The paper every side of the job is: the output paper Letter, else the
// paper the document's own size prints on, else A4 (a page of a paper of
// its own is fitted to the document's sheet).
PaperSize JobPaper(const Job& job) {
  if (job.paper == Paper::kOutputLetter) return Letter();
  if (job.document_size()) return job.size_paper;
  return A4();
}

// Picture pixels per device pixel (600 dpi) of a side, by its paper.
double SideScale(const Job& job, int w, int h) {
  const PaperSize p = SidePaper(job, w, h);
  return std::max(w, h) / static_cast<double>(std::max(p.w, p.h));
}

// ---- Pixels ----

struct View {
  int w, h;
  const std::uint8_t* rgb;
  const std::uint8_t* at(int x, int y) const { return rgb + (static_cast<std::size_t>(y) * w + x) * 3; }
};

enum : int { kWhite = -1, kInk = -2, kOther = -3 };

// A pixel of page i's colour, whole or darkened by black drawn over it.
// Darkened, it keeps at least half the colour's spread between its
// channels: a dark neutral grey (a black letter's stroke blended with the
// paper) lies near every colour darkened to a fifth, and is ink.
bool OfColour(const std::uint8_t* p, const int c[3]) {
  if (std::abs(p[0] - c[0]) <= 30 && std::abs(p[1] - c[1]) <= 30 && std::abs(p[2] - c[2]) <= 30) return true;
  const double dot = p[0] * c[0] + p[1] * c[1] + p[2] * c[2], cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  const double k = dot / cc;
  if (k < 0.2 || k > 0.95) return false;
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - k * c[i]) > 22) return false;
  const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
  return spread >= 0.5 * k * (std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}));
}

// A pixel that holds colour c blended with the paper and with black: an
// edge of c's ink that covers part of the pixel, under or beside the edge
// of a black letter. It is c by a share of at least a tenth (grey, the
// edge of a letter alone, holds none).
bool Tinted(const std::uint8_t* p, const int c[3]) {
  // p = a c + b white (+ black, which adds nothing) by least squares.
  double cc = 0, cw = 0, ww = 3 * 255.0 * 255, pc = 0, pw = 0;
  for (int i = 0; i < 3; ++i) cc += c[i] * c[i], cw += c[i] * 255.0, pc += p[i] * c[i], pw += p[i] * 255.0;
  const double det = cc * ww - cw * cw;
  const double a = (pc * ww - pw * cw) / det, b = (pw * cc - pc * cw) / det;
  if (a < 0.1 || b < -0.05 || a + b > 1.05) return false;
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - (a * c[i] + b * 255)) > 12) return false;
  return true;
}

// How far p lies from colour c darkened by the share of black that fits
// it best: the largest channel's miss.
double DarkMiss(const std::uint8_t* p, const int c[3]) {
  const double k =
      (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / static_cast<double>(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  return std::max({std::abs(p[0] - k * c[0]), std::abs(p[1] - k * c[1]), std::abs(p[2] - k * c[2])});
}

// Black drawn over white: neutral and darker than the paper.
bool IsInk(const std::uint8_t* p) {
  const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
  return hi - lo < 40 && hi < 200;
}

// Each pixel's page (0...), or kWhite, kInk, kOther.
std::vector<int> Labels(const View& v, int pages) {
  std::vector<int> out(static_cast<std::size_t>(v.w) * v.h, kOther);
  std::vector<std::array<int, 3>> colours(static_cast<std::size_t>(pages));
  for (int i = 0; i < pages; ++i) PageColour(i, colours[static_cast<std::size_t>(i)].data());
  // A pixel of the same colour as the one before takes its label: a page
  // is mostly runs of paper and of flat colour.
  int* l = out.data();
  const std::uint8_t* p = v.rgb;
  const std::uint8_t* last = nullptr;
  for (const std::uint8_t* end = p + static_cast<std::size_t>(v.w) * v.h * 3; p != end; p += 3, ++l) {
    if (last && p[0] == last[0] && p[1] == last[1] && p[2] == last[2]) {
      *l = l[-1];
      continue;
    }
    last = p;
    if (p[0] > 235 && p[1] > 235 && p[2] > 235) {
      *l = kWhite;
      continue;
    }
    for (int i = 0; i < pages; ++i)
      if (OfColour(p, colours[static_cast<std::size_t>(i)].data())) {
        *l = i;
        break;
      }
    // Darkened near black, the colours come close: a pixel is the page
    // whose colour it is darkened best, and a colour darkened past the
    // share OfColour takes is a letter's edge over that page, ink.
    if (*l >= 0) {
      const int* c = colours[static_cast<std::size_t>(*l)].data();
      if (std::abs(p[0] - c[0]) > 30 || std::abs(p[1] - c[1]) > 30 || std::abs(p[2] - c[2]) > 30) {
        double miss = DarkMiss(p, c);
        for (int i = 0; i < pages; ++i) {
          const double m = DarkMiss(p, colours[static_cast<std::size_t>(i)].data());
          if (m >= miss - 1) continue;
          miss = m;
          *l = OfColour(p, colours[static_cast<std::size_t>(i)].data()) ? i : kOther;
        }
      }
    }
    if (*l == kOther && IsInk(p)) *l = kInk;
  }
  return out;
}

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool contains(double x, double y, double slack = 0) const {
    return x >= left - slack && x <= right + slack && y >= top - slack && y <= bottom + slack;
  }
  double cx() const { return (left + right) / 2; }
  double cy() const { return (top + bottom) / 2; }
};

// One page seen on one side.
struct Seen {
  int page = 0;
  std::size_t side = 0;
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // its marks' box, solid pixels
  std::size_t count = 0;
  bool whole = false;
  int turn = -1;  // quarter turns clockwise from upright; -1 when no corner tells
  std::vector<int> corners;  // the corners seen (0-3, clockwise from the top left)
  double t = 0;              // the frame's thickness in pixels
  double scale = 0;          // pixels per device pixel
  Rect page_rect;            // the whole page (printable area) in the picture
  double cx() const { return (left + right) / 2.0; }
  double cy() const { return (top + bottom) / 2.0; }
};

// The run of page pixels inward from (x, y) in direction (dx, dy): black
// drawn over the page (a stamp's letters, a header) counts as the page, and
// the blends at its strokes are crossed where the page goes on within six
// pixels (a stamp repeated over the sheet crosses a tick in rows of
// letters); an edge's
// blended pixel or two at the start count with the run. Black the page
// does not go on past (letters beside a page on the bare sheet) ends it.
int Run(const std::vector<int>& labels, const View& v, int page, int x, int y, int dx, int dy, int limit) {
  auto at = [&](int k) {
    const int px = x + k * dx, py = y + k * dy;
    return px < 0 || py < 0 || px >= v.w || py >= v.h ? kWhite : labels[static_cast<std::size_t>(py) * v.w + px];
  };
  int n = 0;
  auto on = [&](int k) { return at(k) == page || at(k) == kInk; };
  if (!on(0)) {
    if (on(1)) n = 1;
    else if (on(2)) n = 2;
    else {
      // A stamp letter's blends over the edge itself: crossed as inside.
      while (n <= 6 && !on(n) && at(n) != kWhite) ++n;
      if (n > 6 || !on(n)) return 0;
    }
  }
  int end = n;  // past the last pixel of the page itself
  while (n < limit) {
    const int l = at(n);
    if (l == page) {
      end = ++n;
      continue;
    }
    if (l == kInk) {
      ++n;
      continue;
    }
    if (l == kWhite) break;
    int k = 1;
    while (k <= 6 && at(n + k) != page && at(n + k) != kWhite) ++k;
    if (k > 6 || at(n + k) != page) {
      // The page's edge blended with the paper right after letters drawn
      // over the band's inner rows: the band reaches under the letters.
      int colour[3];
      PageColour(page, colour);
      if (at(n - 1) == kInk && Tinted(v.at(x + n * dx, y + n * dy), colour)) end = n;
      break;
    }
    n += k;
  }
  return n >= limit ? n : end;
}

// Reads the corner ticks and the frame of a page's marks.
void ReadMarks(const std::vector<int>& labels, const View& v, const Page& pg, Seen& s) {
  const int bw = s.right - s.left + 1, bh = s.bottom - s.top + 1, lim = std::min(bw, bh);
  // The frame's thickness: runs inward from points along the box's edges;
  // the band is the run most of them share (a tick, the arrow or the
  // number's strokes, cut by a poster's tile edge, are fewer).
  std::vector<int> runs;
  for (int k = 1; k < 20; ++k) {
    const double f = k / 20.0;
    const int x = s.left + static_cast<int>(f * (bw - 1)), y = s.top + static_cast<int>(f * (bh - 1));
    for (int r : {Run(labels, v, s.page % 8, x, s.top, 0, 1, lim), Run(labels, v, s.page % 8, x, s.bottom, 0, -1, lim),
                  Run(labels, v, s.page % 8, s.left, y, 1, 0, lim), Run(labels, v, s.page % 8, s.right, y, -1, 0, lim)})
      if (r >= 3 && r < lim / 3) runs.push_back(r);
  }
  if (runs.empty()) return;
  std::sort(runs.begin(), runs.end());
  // Thicknesses that at least three runs share, the most shared first.
  std::vector<std::pair<std::size_t, double>> shared;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::size_t j = i;
    while (j < runs.size() && runs[j] <= runs[i] * 1.1 + 1.5) ++j;
    // A frame shows at least half its shorter side: the band is no
    // thinner than a twentieth of the box.
    if (j - i >= 3 && runs[(i + j - 1) / 2] >= lim / 20.0) shared.push_back({j - i, runs[(i + j - 1) / 2]});
  }
  std::sort(shared.begin(), shared.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  double t = shared.empty() ? runs[runs.size() / 2] : shared[0].second;
  // The diagonal runs from the box's corners, clockwise from the top left.
  const int xs[4] = {s.left, s.right, s.right, s.left}, ys[4] = {s.top, s.top, s.bottom, s.bottom};
  const int dxs[4] = {1, -1, -1, 1}, dys[4] = {1, 1, -1, -1};
  double diag[4];
  // A tick is a square in the corner: the runs along the box's two edges
  // from the corner (a pixel or two in, clear of the edge's blend) are at
  // least as long as the diagonal (a band cut by a tile's edge that crosses
  // a tick further in is not).
  for (int k = 0; k < 4; ++k) {
    int d = std::min({Run(labels, v, s.page % 8, xs[k], ys[k], dxs[k], dys[k], lim),
                      Run(labels, v, s.page % 8, xs[k], ys[k] + 2 * dys[k], dxs[k], 0, lim),
                      Run(labels, v, s.page % 8, xs[k] + 2 * dxs[k], ys[k], 0, dys[k], lim)});
    // A square whose diagonal ends at the picture's edge (within a band's
    // thickness) one way only, and whose last row (or column) before that
    // edge runs on past the diagonal, is cut there by a poster tile's edge:
    // its side is that row's run, cut back to the columns (rows) that
    // reach the cut as the square's do, clear of a mark beside it.
    const int ex = xs[k] + dxs[k] * d, ey = ys[k] + dys[k] * d;
    const bool cut_x = ex < 0.75 * t || ex > v.w - 1 - 0.75 * t, cut_y = ey < 0.75 * t || ey > v.h - 1 - 0.75 * t;
    auto across = [&](int depth, bool row) {
      return row ? Run(labels, v, s.page % 8, xs[k], ys[k] + depth * dys[k], dxs[k], 0, bw)
                 : Run(labels, v, s.page % 8, xs[k] + depth * dxs[k], ys[k], 0, dys[k], bh);
    };
    const int last = cut_x != cut_y && d > 1.5 * t + 3 ? across(d - 2, cut_y) : 0;
    if (last > d) {
      const int reach = d;
      d = last;
      while (d > reach && across(d - 2, !cut_y) < reach - 3) --d;
    } else {
      // The square's far row and column are as long as its side: a
      // diagonal that runs on into a mark beside the tick (the page number,
      // enlarged on a poster tile) is cut back to the square.
      while (d > 3 && (Run(labels, v, s.page % 8, xs[k], ys[k] + (d - 2) * dys[k], dxs[k], 0, lim) < d - 3 ||
                       Run(labels, v, s.page % 8, xs[k] + (d - 2) * dxs[k], ys[k], 0, dys[k], lim) < d - 3))
        --d;
    }
    // A page's corner lies a frame's thickness inside its printable area:
    // a box corner on the edge of the picture is where a tile's edge cut
    // the page, and a tick cut there is no corner.
    const bool cut = (dxs[k] > 0 ? xs[k] : v.w - 1 - xs[k]) < 0.75 * t ||
                     (dys[k] > 0 ? ys[k] : v.h - 1 - ys[k]) < 0.75 * t;
    diag[k] = cut ? 0 : d;
  }
  // The most shared thickness by which the corners read as ticks of one
  // turn (letters repeated over a tick cut runs into pieces that can
  // outnumber the band's).
  for (const auto& [count, cand] : shared) {
    std::map<int, int> turns;
    for (int k = 0; k < 4; ++k) {
      const double q = diag[k] / cand;
      for (int id = 0; id < 4; ++id)
        if (q >= 1.5 && std::abs(q - kTick[id]) <= 0.9) ++turns[((k - id) % 4 + 4) % 4];
    }
    if (turns.size() == 1) {
      t = cand;
      break;
    }
  }
  // All four ticks: their sizes in the order of the clockwise turn.
  int smallest = static_cast<int>(std::min_element(diag, diag + 4) - diag);
  bool whole = diag[smallest] >= 1.4 * t;
  for (int k = 1; k < 4 && whole; ++k) {
    const double ratio = diag[(smallest + k) % 4] / diag[smallest];
    whole = std::abs(ratio - kTick[k] / 2.0) < 0.45 * kTick[k] / 2.0 &&
            diag[(smallest + k) % 4] > diag[(smallest + k - 1) % 4];
  }
  const int u_dev = std::min(pg.w, pg.h) / 20;
  // A whole frame has the page's shape and the same thickness all round.
  if (whole) {
    const bool turned = smallest % 2 != 0;
    const double fw = (turned ? pg.h : pg.w) - 2.0 * u_dev, fh = (turned ? pg.w : pg.h) - 2.0 * u_dev;
    whole = std::abs((static_cast<double>(bw) / bh) / (fw / fh) - 1) < 0.04;
    const double k = std::min(bw, bh) / (std::min(fw, fh) / u_dev);
    // Each edge's thinnest run within its middle: the band, clear of the ticks.
    int edge[4] = {lim, lim, lim, lim};
    for (double f : {0.3, 0.4, 0.5, 0.6, 0.7}) {
      const int x = s.left + static_cast<int>(f * (bw - 1)), y = s.top + static_cast<int>(f * (bh - 1));
      edge[0] = std::min(edge[0], Run(labels, v, s.page % 8, x, s.top, 0, 1, lim));
      edge[1] = std::min(edge[1], Run(labels, v, s.page % 8, x, s.bottom, 0, -1, lim));
      edge[2] = std::min(edge[2], Run(labels, v, s.page % 8, s.left, y, 1, 0, lim));
      edge[3] = std::min(edge[3], Run(labels, v, s.page % 8, s.right, y, -1, 0, lim));
    }
    for (int r : edge) whole = whole && r >= 0.6 * k - 1 && r <= 1.4 * k + 1.5;
  }
  if (whole) {
    s.whole = true;
    s.turn = smallest;
    s.corners = {0, 1, 2, 3};
    // A whole frame is 18 thicknesses across its shorter side.
    s.t = std::min(bw, bh) / 18.0;
  } else {
    s.t = t;
    std::map<int, int> turns;
    for (int k = 0; k < 4; ++k) {
      const double q = diag[k] / t;
      for (int id = 0; id < 4; ++id)
        if (q >= 1.5 && std::abs(q - kTick[id]) <= 0.9) {
          s.corners.push_back(id);
          ++turns[((k - id) % 4 + 4) % 4];
        }
    }
    if (turns.size() == 1) {
      s.turn = turns.begin()->first;
      // The ticks seen give the thickness more closely than the bands.
      double sum = 0;
      int n = 0;
      for (int k = 0; k < 4; ++k) {
        const int id = ((k - s.turn) % 4 + 4) % 4;
        const double q = diag[k] / t;
        if (q >= 1.5 && std::abs(q - kTick[id]) <= 0.9) sum += diag[k] / kTick[id], ++n;
      }
      if (n) s.t = sum / n;
    }
  }
  s.scale = s.t / u_dev;
  // The page's printable area: the frame's outer edge one thickness in.
  const bool turned = s.turn % 2 != 0;
  const double pw = (turned ? pg.h : pg.w) * s.scale, ph = (turned ? pg.w : pg.h) * s.scale;
  if (s.whole || s.turn < 0) {
    s.page_rect = {s.left - s.t, s.top - s.t, s.right + 1 + s.t, s.bottom + 1 + s.t};
    if (s.turn < 0) return;
    s.page_rect = {s.cx() - pw / 2, s.cy() - ph / 2, s.cx() + pw / 2, s.cy() + ph / 2};
    return;
  }
  // From a corner seen: where that corner of the picture's box lies.
  for (int k = 0; k < 4; ++k) {
    const double q = diag[k] / t;
    const int id = ((k - s.turn) % 4 + 4) % 4;
    if (!(q >= 1.5 && std::abs(q - kTick[id]) <= 0.9)) continue;
    const double x = k == 0 || k == 3 ? s.left - s.t : s.right + 1 + s.t;
    const double y = k < 2 ? s.top - s.t : s.bottom + 1 + s.t;
    s.page_rect.left = k == 0 || k == 3 ? x : x - pw;
    s.page_rect.right = s.page_rect.left + pw;
    s.page_rect.top = k < 2 ? y : y - ph;
    s.page_rect.bottom = s.page_rect.top + ph;
    break;
  }
}

// A point of the picture in the frame of a reader who turned the sheet so
// that a page turned `turn` quarters clockwise stands upright, as fractions
// of the rectangle r (also turned).
std::pair<double, double> ReaderFraction(double x, double y, const Rect& r, int turn) {
  const double u = (x - r.left) / (r.right - r.left), v = (y - r.top) / (r.bottom - r.top);
  switch (turn) {
    case 1: return {v, 1 - u};
    case 2: return {1 - u, 1 - v};
    case 3: return {1 - v, u};
    default: return {u, v};
  }
}

// Where a point (px, py) of a page's printable area lies in the picture,
// for a page seen turned s.turn quarters clockwise over s.page_rect.
std::pair<double, double> PagePoint(const Seen& s, const Page& pg, double px, double py) {
  const double fx = px / pg.w, fy = py / pg.h;
  const Rect& r = s.page_rect;
  const double W = r.right - r.left, H = r.bottom - r.top;
  switch (s.turn) {
    case 1: return {r.left + (1 - fy) * W, r.top + fx * H};
    case 2: return {r.left + (1 - fx) * W, r.top + (1 - fy) * H};
    case 3: return {r.left + fy * W, r.top + (1 - fx) * H};
    default: return {r.left + fx * W, r.top + fy * H};
  }
}

// The page's eight read off its code mark (-1 when the mark cannot be
// read: the page is cut, its first square is not there, or letters cover
// a square whole). Each square is read over a grid across its inner part;
// a stamp's or header's letters over it are neither the page's colour nor
// the paper, so only what shows between them counts.
int ReadCode(const std::vector<int>& labels, const View& v, const Seen& s, const Page& pg, int colour) {
  if (s.turn < 0 || s.page_rect.right <= s.page_rect.left) return -1;
  auto set = [&](int k) {
    const auto slot = CodeSlot(k, pg.w, pg.h);
    int on = 0, off = 0, seen = 0;
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) {
        const double fx = slot[0] + (0.15 + 0.175 * i) * (slot[2] - slot[0]);
        const double fy = slot[1] + (0.15 + 0.175 * j) * (slot[3] - slot[1]);
        const auto [x, y] = PagePoint(s, pg, fx, fy);
        const int px = static_cast<int>(x), py = static_cast<int>(y);
        if (px < 0 || py < 0 || px >= v.w || py >= v.h) continue;
        ++seen;
        const int l = labels[static_cast<std::size_t>(py) * v.w + px];
        if (l == colour) ++on;
        else if (l != kInk) ++off;
      }
    if (seen < 13 || on + off < 3) return -1;
    return on > off ? 1 : 0;
  };
  if (set(0) != 1) return -1;
  int group = 0;
  for (int k = 1; k < kCodeSlots; ++k) {
    const int b = set(k);
    if (b < 0) return -1;
    group |= b << (k - 1);
  }
  return group;
}

// Whether the job's binding side turns a page end over end: a page alone
// on its sheet or half of the shape it names; the pages of an N-up sheet
// all together, as the sheet turns whole, when it names the shape of the
// cells (the N-up orientation, else the document's); never in a booklet of
// several pages a half.
bool Flipped(const Job& job, const Page& pg) {
  if (job.layout == Layout::kTwoUp || job.layout == Layout::kFourUp)
    return job.binding_turns(job.nup_orientation ? job.nup_orientation == 2 : job.document_landscape());
  return job.layout != Layout::kBookletTwoUp && job.binding_turns(pg.landscape);
}

// The quarter turns clockwise a landscape page stands from a portrait one
// in each layout (its cells or halves turn the sheet's pages one way).
int LandscapeTurn(Layout l) {
  switch (l) {
    case Layout::kOneUp:
    case Layout::kBookletPortrait:
    case Layout::kBookletLandscape: return 3;
    default: return 1;
  }
}

// The scale at which a page fits a w x h area of device pixels, turned to
// fit it best.
double Fit(const Page& pg, double w, double h) {
  return std::max(std::min(w / pg.w, h / pg.h), std::min(w / pg.h, h / pg.w));
}

// The cells a side's pages are placed in, in picture pixels: the printable
// area of its paper (centred on the sheet), halved across its length for
// 2-up and booklets, quartered for 4-up and booklets of 2-up; a poster's
// page spans the tiles, each a printable area.
std::vector<Rect> Cells(const Job& job, const Side& side) {
  const PaperSize paper = SidePaper(job, side.w, side.h);
  const bool across = side.w > side.h;
  const double k = SideScale(job, side.w, side.h);
  // The printable area at its offset; on a sheet turned a quarter the
  // offsets exchange.
  double pw = paper.area_w, ph = paper.area_h, left = paper.left, top = paper.top;
  if (across) std::swap(pw, ph), std::swap(left, top);
  const Rect area{left * k, top * k, (left + pw) * k, (top + ph) * k};
  int nx = 1, ny = 1;
  switch (job.layout) {
    case Layout::kTwoUp:
    case Layout::kBookletPortrait:
    case Layout::kBookletLandscape: (across ? nx : ny) = 2; break;
    case Layout::kFourUp:
    case Layout::kBookletTwoUp: nx = ny = 2; break;
    default: break;
  }
  std::vector<Rect> out;
  const double cw = (area.right - area.left) / nx, ch = (area.bottom - area.top) / ny;
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x)
      out.push_back({area.left + x * cw, area.top + y * ch, area.left + (x + 1) * cw, area.top + (y + 1) * ch});
  return out;
}


// ---- Tile marks ----

// Whether a point lies on the edge of a tile's printable area, where its
// marks are drawn: within `band` pixels of it.
bool OnAreaEdge(const Rect& area, double x, double y, double band = 2.5) {
  const bool near_x = std::abs(x - area.left) < band || std::abs(x - area.right) < band;
  const bool near_y = std::abs(y - area.top) < band || std::abs(y - area.bottom) < band;
  return (near_x && y > area.top - band && y < area.bottom + band) ||
         (near_y && x > area.left - band && x < area.right + band);
}

// A tile mark: a line along an edge of a tile's printable area.
struct Leg {
  const char* name;
  double x0, y0, x1, y1;
};

// A tile sheet's marks: the two 10 mm legs of each corner's mark and the
// 10 mm tick at the middle of each edge of its printable area.
std::vector<Leg> TileLegs(const Job& job, const Side& side) {
  const Rect area = Cells(job, side)[0];
  const double mm10 = 100 / 254.0 * 600 * SideScale(job, side.w, side.h);
  const double cx = area.cx(), cy = area.cy();
  return {
      {"at the top left, across", area.left, area.top, area.left + mm10, area.top},
      {"at the top left, down", area.left, area.top, area.left, area.top + mm10},
      {"at the top right, across", area.right, area.top, area.right - mm10, area.top},
      {"at the top right, down", area.right, area.top, area.right, area.top + mm10},
      {"at the bottom right, across", area.right, area.bottom, area.right - mm10, area.bottom},
      {"at the bottom right, up", area.right, area.bottom, area.right, area.bottom - mm10},
      {"at the bottom left, across", area.left, area.bottom, area.left + mm10, area.bottom},
      {"at the bottom left, up", area.left, area.bottom, area.left, area.bottom - mm10},
      {"at the middle of the top edge", cx - mm10 / 2, area.top, cx + mm10 / 2, area.top},
      {"at the middle of the bottom edge", cx - mm10 / 2, area.bottom, cx + mm10 / 2, area.bottom},
      {"at the middle of the left edge", area.left, cy - mm10 / 2, area.left, cy + mm10 / 2},
      {"at the middle of the right edge", area.right, cy - mm10 / 2, area.right, cy + mm10 / 2},
  };
}

// The pixels of a tile sheet's marks (1): each line of pixels along a mark,
// within the band of its edge, that is neutral and dark along most of the
// mark's length where it shows (a page's colour under it does not tell),
// taken over the mark's length and the band past its ends. Ink beside a
// mark within the band (the stroke of a stamp's letter at the corner of a
// page that fills its tile) is not the mark's.
std::vector<char> TileMarkPixels(const Job& job, const Side& side) {
  constexpr double kBand = 2.5;
  std::vector<char> out(static_cast<std::size_t>(side.w) * side.h, 0);
  // 1 a mark's pixel, 0 paper or a page's own, -1 a page's colour.
  auto dark = [&](int x, int y) {
    const std::uint8_t* p = &side.rgb[(static_cast<std::size_t>(y) * side.w + x) * 3];
    const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
    return hi - lo >= 60 ? -1 : hi - lo < 40 && hi < 225 ? 1 : 0;
  };
  for (const Leg& l : TileLegs(job, side)) {
    const bool along_x = l.y0 == l.y1;
    const double edge = along_x ? l.y0 : l.x0;
    const double a0 = along_x ? std::min(l.x0, l.x1) : std::min(l.y0, l.y1);
    const double a1 = along_x ? std::max(l.x0, l.x1) : std::max(l.y0, l.y1);
    const int limit = along_x ? side.w : side.h, across_limit = along_x ? side.h : side.w;
    for (int line = static_cast<int>(std::floor(edge - kBand)); line <= static_cast<int>(edge + kBand); ++line) {
      if (line < 0 || line >= across_limit || std::abs(line + 0.5 - edge) >= kBand) continue;
      int inked = 0, known = 0;
      for (int k = std::max(0, static_cast<int>(a0)); k < std::min<int>(limit, static_cast<int>(std::ceil(a1))); ++k) {
        const int d = along_x ? dark(k, line) : dark(line, k);
        known += d >= 0;
        inked += d == 1;
      }
      if (known < 3 || inked * 10 < known * 6) continue;
      for (int k = std::max(0, static_cast<int>(a0 - kBand)); k < std::min<int>(limit, static_cast<int>(std::ceil(a1 + kBand))); ++k)
        out[along_x ? static_cast<std::size_t>(line) * side.w + k : static_cast<std::size_t>(k) * side.w + line] = 1;
    }
  }
  return out;
}

// The tile marks missing from a tile sheet: of its marks, those not drawn
// along most of their length.
std::vector<std::string> MissingTileMarks(const Job& job, const Side& side) {
  const std::vector<Leg> legs = TileLegs(job, side);
  // A mark's pixel: neutral, darker than the paper.
  auto dark = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= side.w || y >= side.h) return false;
    const std::uint8_t* p = &side.rgb[(static_cast<std::size_t>(y) * side.w + x) * 3];
    const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
    return hi - lo < 40 && hi < 225;
  };
  // A page's colour there: a mark drawn over it does not show as neutral.
  auto coloured = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= side.w || y >= side.h) return false;
    const std::uint8_t* p = &side.rgb[(static_cast<std::size_t>(y) * side.w + x) * 3];
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) >= 60;
  };
  std::vector<std::string> out;
  for (const Leg& l : legs) {
    const bool along_x = l.y0 == l.y1;
    int hits = 0, known = 0;
    for (int k = 1; k <= 9; ++k) {
      const double f = k / 10.0, x = l.x0 + f * (l.x1 - l.x0), y = l.y0 + f * (l.y1 - l.y0);
      bool hit = false, over_page = false;
      for (int d = -2; d <= 2; ++d) {
        const int px = along_x ? static_cast<int>(x) : static_cast<int>(std::floor(x)) + d;
        const int py = along_x ? static_cast<int>(std::floor(y)) + d : static_cast<int>(y);
        hit = hit || dark(px, py);
        over_page = over_page || coloured(px, py);
      }
      if (!hit && over_page) continue;  // cannot tell
      ++known;
      hits += hit;
    }
    if (known >= 3 && hits * 10 < known * 6) out.push_back(l.name);
  }
  return out;
}

// ---- Header items ----

// How well two coverages match: 0 the same, 1 nothing in common; the
// second shifted by up to a pixel each way, its best place taken.
double Mismatch(const Coverage& a, const Coverage& b) {
  double best = 1;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      double diff = 0, sum = 0;
      const int w = std::max(a.w, b.w + dx) + 1, h = std::max(a.h, b.h + dy) + 1;
      for (int y = std::min(0, dy); y < h; ++y)
        for (int x = std::min(0, dx); x < w; ++x) {
          const double p = x >= 0 && y >= 0 && x < a.w && y < a.h ? a.a[static_cast<std::size_t>(y) * a.w + x] / 255.0 : 0;
          const int bx = x - dx, by = y - dy;
          const double q = bx >= 0 && by >= 0 && bx < b.w && by < b.h ? b.a[static_cast<std::size_t>(by) * b.w + bx] / 255.0 : 0;
          diff += (p - q) * (p - q);
          sum += p * p + q * q;
        }
      if (sum > 0) best = std::min(best, diff / sum);
    }
  return best;
}

// How far past the edges of what owns it ink may lie, in pixels.
constexpr double kOwnedSlack = 1.5;

// The darkness (of 255) past which a pixel counts as a header item's ink.
constexpr int kInkedItem = 96;

// The header item at `item` (0-2 the top left to right, 3-5 the bottom) of
// an owner read upright, turned `turn` quarters clockwise on the side:
// the ink of the band's third, its darkness as coverage, cropped to the
// run of columns nearest the item's place (items further along the band
// stand apart by more than a letter's height). The tile marks along the
// edges of `marks`, a tile's printable area, when given, are left out.
Coverage ItemInk(const View& v, const std::vector<int>& labels, int pages, const Rect& owner, int turn, int item,
                 double band, const Rect* marks) {
  // The whole owner, though a poster's tile shows only part of it: its
  // pixels off the side read as paper.
  const int L = static_cast<int>(std::ceil(owner.left)), T = static_cast<int>(std::ceil(owner.top));
  const int R = static_cast<int>(std::floor(owner.right)) - 1, B = static_cast<int>(std::floor(owner.bottom)) - 1;
  Coverage out;
  if (R <= L || B <= T) return out;
  const int W = turn % 2 ? B - T + 1 : R - L + 1, H = turn % 2 ? R - L + 1 : B - T + 1;
  const int y0 = item < 3 ? 0 : static_cast<int>((1 - band) * H), y1 = item < 3 ? static_cast<int>(band * H) : H;
  const int col = item % 3;
  std::vector<std::array<int, 3>> colours(static_cast<std::size_t>(std::min(pages, 8)));
  for (std::size_t i = 0; i < colours.size(); ++i) PageColour(static_cast<int>(i), colours[i].data());
  auto dark = [&](int rx, int ry) -> int {
    int x = 0, y = 0;
    switch (turn) {
      case 1: x = R - ry, y = T + rx; break;
      case 2: x = R - rx, y = B - ry; break;
      case 3: x = L + ry, y = B - rx; break;
      default: x = L + rx, y = T + ry; break;
    }
    if (x < 0 || y < 0 || x >= v.w || y >= v.h) return 0;
    // A tile mark's line beside the item is none of its ink: only the
    // pixels the line runs through are left out, so that the item's own
    // ink next to it stays.
    if (marks && OnAreaEdge(*marks, x + 0.5, y + 0.5, 0.75)) return 0;
    const int l = labels[static_cast<std::size_t>(y) * v.w + x];
    const std::uint8_t* p = v.at(x, y);
    if (l == kWhite) return 0;
    if (l >= 0) {
      const int* c = colours[static_cast<std::size_t>(l)].data();
      const double dot = p[0] * c[0] + p[1] * c[1] + p[2] * c[2], cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
      return std::clamp(static_cast<int>((1 - dot / cc) * 255), 0, 255);
    }
    return 255 - std::max({p[0], p[1], p[2]});
  };
  // Columns with ink across the whole band, then the runs of them.
  std::vector<int> column(static_cast<std::size_t>(W), 0);
  int top = H, bottom = -1;
  for (int ry = y0; ry < y1; ++ry)
    for (int rx = 0; rx < W; ++rx)
      if (dark(rx, ry) > kInkedItem) {
        column[static_cast<std::size_t>(rx)] = 1;
        top = std::min(top, ry), bottom = std::max(bottom, ry);
      }
  if (bottom < 0) return out;
  const int gap = std::max(3, (bottom - top + 1) * 3 / 4);
  std::vector<std::pair<int, int>> runs;
  for (int rx = 0, last = -1000; rx < W; ++rx) {
    if (!column[static_cast<std::size_t>(rx)]) continue;
    if (rx - last > gap) runs.push_back({rx, rx});
    runs.back().second = rx;
    last = rx;
  }
  // The item's run: the first of the band for the left, the last for the
  // right, the one nearest the middle for the centre.
  std::pair<int, int> run = runs.front();
  if (col == 2) run = runs.back();
  if (col == 1)
    for (const auto& r : runs)
      if (std::abs((r.first + r.second) / 2.0 - W / 2.0) < std::abs((run.first + run.second) / 2.0 - W / 2.0)) run = r;
  // Its rows.
  int rt = H, rb = -1;
  for (int ry = y0; ry < y1; ++ry)
    for (int rx = run.first; rx <= run.second; ++rx)
      if (dark(rx, ry) > kInkedItem) rt = std::min(rt, ry), rb = std::max(rb, ry);
  // An item at the owner's edge whose strokes run on past it, as far as
  // the ink an owner owns may reach, is read whole: the rows and columns
  // past the edge that carry on its ink join it (a neighbour's ink, a
  // blank row or column away, does not).
  const int reach = static_cast<int>(std::ceil(kOwnedSlack));
  auto inked_row = [&](int ry) {
    for (int rx = run.first; rx <= run.second; ++rx)
      if (dark(rx, ry) > kInkedItem) return true;
    return false;
  };
  auto inked_column = [&](int rx) {
    for (int ry = rt; ry <= rb; ++ry)
      if (dark(rx, ry) > kInkedItem) return true;
    return false;
  };
  while (rb >= H - 1 && rb < H - 1 + reach && inked_row(rb + 1)) ++rb;
  while (rt <= 0 && rt > -reach && inked_row(rt - 1)) --rt;
  while (run.second >= W - 1 && run.second < W - 1 + reach && inked_column(run.second + 1)) ++run.second;
  while (run.first <= 0 && run.first > -reach && inked_column(run.first - 1)) --run.first;
  out.w = run.second - run.first + 1, out.h = rb - rt + 1;
  out.a.resize(static_cast<std::size_t>(out.w) * out.h);
  for (int ry = rt; ry <= rb; ++ry)
    for (int rx = run.first; rx <= run.second; ++rx)
      out.a[static_cast<std::size_t>(ry - rt) * out.w + (rx - run.first)] = static_cast<std::uint8_t>(dark(rx, ry));
  return out;
}

// The number a side-number item reads as, among 1 to `most`, and how much
// better it matches than the number `want` (0 when it is `want`, or the
// item is too small to tell); -1 when it reads as no number at all
// (better as the document's name).
// A text drawn as high as an item's ink, at each of four places across the
// pixels each way, kept for the next side.
const std::vector<Coverage>& TextOfHeight(const std::string& text, int h) {
  static std::map<std::pair<std::string, int>, std::vector<Coverage>> drawn;
  auto [it, fresh] = drawn.try_emplace({text, h});
  if (fresh) {
    // Its height measured as an item's ink is: the rows any of whose
    // pixels is more than faintly inked (the faint row a round digit's
    // overshoot leaves below the others counts for none).
    const Coverage first = HeaderText(text, h);
    int inked = 0;
    for (int y = 0; y < first.h; ++y)
      for (int x = 0; x < first.w; ++x)
        if (first.a[static_cast<std::size_t>(y) * first.w + x] > kInkedItem) {
          ++inked;
          break;
        }
    const double height = inked > 0 && inked != h ? h * static_cast<double>(h) / inked : h;
    for (int py = 0; py < 8; py += 2)
      for (int px = 0; px < 8; px += 2) it->second.push_back(HeaderText(text, height, px, py));
  }
  return it->second;
}

// How well an item's ink matches a text drawn as high, at its best place.
double TextMismatch(const Coverage& ink, const std::string& text) {
  double best = 1;
  for (const Coverage& c : TextOfHeight(text, ink.h)) best = std::min(best, Mismatch(ink, c));
  return best;
}

std::pair<int, double> ReadNumber(const Coverage& ink, int most, int want) {
  if (ink.h < 5 || ink.w < 2) return {want, 0};
  int best = 0;
  double best_m = 2, want_m = 2;
  for (int n = 1; n <= most; ++n) {
    const double m = TextMismatch(ink, std::to_string(n));
    if (m < best_m) best_m = m, best = n;
    if (n == want) want_m = m;
  }
  if (TextMismatch(ink, kDocumentName) < best_m) return {-1, 1};
  return {best, want_m - best_m};
}

// Whether an item reads as the document's name rather than any number.
bool ReadsAsName(const Coverage& ink, int most) {
  if (ink.h < 5 || ink.w < 2) return true;
  const double name = TextMismatch(ink, kDocumentName);
  for (int n = 1; n <= most; ++n)
    if (TextMismatch(ink, std::to_string(n)) < name) return false;
  return true;
}

// ---- Stamps ----

// The faults the stamp rule finds in a page's stamp, the page's printable
// area taken off the side as a reader holds it, upright: its neutral ink
// alone (the page's marks, blended at their edges, left out, and the tile
// marks, `marks` the side's pixels of them, when given: a page smaller than
// its tile holds some of them, off its middle).
std::vector<std::string> PageStampFaults(const Job& job, const View& v, const std::vector<int>& labels, const Seen& s,
                                         const Page& pg, const std::vector<char>* marks) {
  const Rect& r = s.page_rect;
  const bool turned = s.turn % 2 != 0;
  const int w = static_cast<int>(std::lround(turned ? r.bottom - r.top : r.right - r.left));
  const int h = static_cast<int>(std::lround(turned ? r.right - r.left : r.bottom - r.top));
  if (w < 8 || h < 8) return {};
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto [px, py] = PagePoint(s, pg, (x + 0.5) / w * pg.w, (y + 0.5) / h * pg.h);
      const int sx = static_cast<int>(std::floor(px)), sy = static_cast<int>(std::floor(py));
      if (sx < 0 || sy < 0 || sx >= v.w || sy >= v.h || labels[static_cast<std::size_t>(sy) * v.w + sx] != kInk) continue;
      if (marks && (*marks)[static_cast<std::size_t>(sy) * v.w + sx]) continue;
      std::copy_n(v.at(sx, sy), 3, &rgb[(static_cast<std::size_t>(y) * w + x) * 3]);
    }
  stamp_rule::Asked asked;
  asked.colour = {0, 0, 0};
  asked.area = {0, 0, w, h};
  asked.em = job.stamp_points() * 600 / 72.0 * s.scale;  // device pixels at 600 dpi, scaled
  asked.position = job.stamp_position();
  stamp_rule::Reading reading = stamp_rule::ReadStamps({w, h, rgb.data()}, asked);
  // A stamp in the middle stands as far from either edge, within a sixth
  // of its letters' size: one cut on one side does not.
  if ((asked.position >> 8) == 2 && reading.found.size() == 1) {
    const stamp_rule::Rect& b = reading.found[0].box;
    if (std::abs(b.left - (w - b.right)) > 0.15 * asked.em + 2.5)
      reading.faults.push_back(Fmt("the stamp's ink lies %.0f pixels from the left edge, %.0f from the right", b.left,
                                   w - b.right));
  }
  if (std::getenv("MORVA_RULE_DUMP"))
    for (const stamp_rule::Found& f : reading.found)
      std::fprintf(stderr, "  page %d's stamp: box %d %d %d %d of %d x %d, centre %.1f %.1f, em %.1f\n", s.page + 1,
                   f.box.left, f.box.top, f.box.right, f.box.bottom, w, h, f.cx, f.cy, asked.em);
  return reading.faults;
}

// ---- The sheets ----

struct SideRead {
  std::vector<int> pages;  // sorted
  bool ink = false;        // anything drawn
  std::size_t ink_pixels = 0;
  std::string tile;        // a poster tile: the corners of its page it shows
};

// A poster tile's quarter of its page, by the corner it shows, in the
// page's reading order: the top row from the left, then the bottom row.
const char* const kQuarterName[4] = {"tl", "tr", "bl", "br"};
const int kQuarterCorner[4] = {0, 1, 3, 2};

std::string SideText(const SideRead& r, int tray) {
  if (r.pages.empty()) return r.ink ? "?" + std::to_string(tray) : "-" + std::to_string(tray);
  std::string out;
  for (int p : r.pages) out += (out.empty() ? "" : ",") + std::to_string(p + 1);
  if (!r.tile.empty()) out += "/" + r.tile;
  if (tray != kPageTray) out = std::to_string(tray) + ":" + out;
  return out;
}

// The sheets of the printed sides: the sides in the order printed, two to
// a sheet in a two-sided job unless a sheet change or a one-sided value
// comes between; a blank back of the front's tray is left out.
struct SheetOf {
  std::vector<std::size_t> faces;
};

std::vector<SheetOf> Sheets(const Job& job, const Printed& printed) {
  const bool two = job.sides == 2 || IsBooklet(job.layout);
  std::vector<SheetOf> out;
  for (std::size_t i = 0; i < printed.sides.size(); ++i) {
    const Side& s = printed.sides[i];
    const bool one_sided = s.duplex == 0 || (!two && s.duplex < 0);
    if (out.empty() || one_sided || s.sheet_change || out.back().faces.size() == 2 ||
        (i > 0 && printed.sides[i - 1].duplex == 0))
      out.push_back({});
    out.back().faces.push_back(i);
  }
  return out;
}

// A sheet as text: its front, its back if any, and whether it begins a
// run the printer starts afresh (the job, or a copy the printer makes).
struct SheetText {
  std::string front, back;
  bool has_back = false;
  bool new_run = false;
};

int TrayOf(const std::string& text) {
  if (text.empty()) return -1;
  if (text[0] == '-' || text[0] == '?') return std::atoi(text.c_str() + 1);
  const std::size_t colon = text.find(':');
  return colon == std::string::npos ? kPageTray : std::atoi(text.c_str());
}

// The sheets written out. A blank back from the front's tray shows only
// where the model needs it to end the sheet: on a model without a sheet
// change, a page's sheet followed by another in the same run; elsewhere a
// sheet change ends the sheet, and an inserted sheet's back is its own.
std::string SheetsJoin(const std::vector<SheetText>& sheets, bool keep_blank_backs) {
  std::string out;
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    const SheetText& sh = sheets[k];
    std::string s = "[" + sh.front;
    if (sh.has_back) {
      // A page fed from the banner tray (the banner page as the first
      // page) may have a blank back of either tray.
      const bool banner_front = sh.front[0] != '-' && sh.front[0] != '?' && TrayOf(sh.front) == kBannerTray;
      const bool blank_same_tray = sh.back[0] == '-' && (TrayOf(sh.back) == TrayOf(sh.front) ||
                                                         (banner_front && TrayOf(sh.back) == kPageTray));
      const bool needed = keep_blank_backs && (TrayOf(sh.front) == kPageTray || banner_front) && k + 1 < sheets.size() &&
                          !sheets[k + 1].new_run;
      if (!blank_same_tray || needed) s += "|" + sh.back;
    }
    out += (out.empty() ? "" : " ") + s + "]";
  }
  return out;
}

std::string SheetsString(const Job& job, const std::vector<SheetOf>& sheets, const std::vector<std::string>& side_text,
                         const Printed& printed) {
  std::vector<SheetText> list;
  for (const SheetOf& sh : sheets) {
    SheetText t;
    t.front = side_text[sh.faces[0]];
    t.new_run = printed.sides[sh.faces[0]].sheet_change;
    if (sh.faces.size() == 2) t.has_back = true, t.back = side_text[sh.faces[1]];
    list.push_back(t);
  }
  return SheetsJoin(list, !job.sheet_change());
}

// Whether the driver makes the job's collated copies itself: on a model
// that collates in the driver. Elsewhere the printer makes them from the
// job header, of all the driver sent (a job played last first is played
// once), page by page ones always.
bool DriverCopies(const Job& job) {
  return job.copies > 1 && job.collate && job.model == Model::kCollating;
}

// The job as the printer prints it: the copies the job header asks for
// made of the spooled sides, the whole job once a copy or each sheet so
// many times before the next, each copy begun on a fresh sheet.
Printed AsPrinted(const Job& job, const Printed& p) {
  if (p.printer_copies <= 1) return p;
  Printed out;
  out.ok = p.ok, out.error = p.error, out.warnings = p.warnings;
  const std::vector<SheetOf> sheets = Sheets(job, p);
  auto add = [&](std::size_t i, bool fresh) {
    out.sides.push_back(p.sides[i]);
    if (fresh) out.sides.back().sheet_change = true;
  };
  if (p.printer_uncollated) {
    for (const SheetOf& sh : sheets)
      for (int c = 0; c < p.printer_copies; ++c)
        for (std::size_t f = 0; f < sh.faces.size(); ++f) add(sh.faces[f], f == 0 && c > 0);
  } else {
    for (int c = 0; c < p.printer_copies; ++c)
      for (std::size_t i = 0; i < p.sides.size(); ++i) add(i, i == 0 && c > 0);
  }
  return out;
}

// The pages of each side of the booklet of booklet pages first to last
// (two halves, half 1 read first); -1 for a blank half. With the cover
// rule the booklet that begins the job has an odd count of sides: its
// outer side, the cover, is printed alone.
std::vector<std::pair<int, int>> BookletSlots(int first, int last, bool reverse, bool cover) {
  const bool c = cover && first == 0;
  const int n = c ? 2 * ((last + 6) / 4) - 1 : 2 * ((last - first + 4) / 4);
  std::vector<std::pair<int, int>> out;
  for (int s = 0; s < n; ++s) {
    const int t = reverse ? (c && s != 0 ? s + 1 : s) : (c && s == n - 1 ? s + 1 : s);
    int half[2];
    for (int h = 0; h < 2; ++h) {
      const bool set = ((t % 2) != 0) != (h == 1);
      const int p = reverse ? (set ? first + 2 * n - s - 1 : first + s) : (set ? first + n - s - 1 : first + n + s);
      half[h] = p > last ? -1 : p;
    }
    out.push_back({half[1], half[0]});
  }
  return out;
}

// The booklets of a job of booklet pages: one, or sets of four pages a
// sheet (with the cover rule the first two pages fewer, its cover being
// printed on one side), each a range of booklet pages.
std::vector<std::pair<int, int>> BookletRanges(const Job& job, int booklet_pages) {
  if (!job.booklet_sheets) return {{0, booklet_pages - 1}};
  const int c = 4 * job.booklet_sheets;
  std::vector<std::pair<int, int>> out;
  for (int start = 0, size = job.cover_rule() && c > 2 ? c - 2 : c; start < booklet_pages; start += size, size = c)
    out.push_back({start, std::min(start + size, booklet_pages) - 1});
  return out;
}

// The expected sheets of the job, as SheetsString writes them.
std::string ExpectedSheets(const Job& job) {
  const int n = job.page_count;
  const bool two = job.sides == 2 || IsBooklet(job.layout);
  const bool usable = job.inserted_usable;
  // A banner tray the database refuses still gives the banner page.
  const bool banner = usable;
  auto blank = [](int tray) { return "-" + std::to_string(tray); };
  auto pages_text = [&](std::vector<int> ps) {
    std::sort(ps.begin(), ps.end());
    std::string out;
    for (int p : ps) out += (out.empty() ? "" : ",") + std::to_string(p + 1);
    return out.empty() ? blank(kPageTray) : out;
  };
  // Units of one copy: a sheet is a list of one or two side texts.
  std::vector<std::vector<std::string>> units, before;
  const std::vector<int> entries = job.inserted == Inserted::kSeparator && usable ? SeparatorSides(n) : std::vector<int>{};
  if (IsBooklet(job.layout)) {
    const int per = job.layout == Layout::kBookletTwoUp ? 2 : 1;
    const int booklet_pages = (n + per - 1) / per;
    // A booklet is played from its recording once all its pages are drawn:
    // the separators its pages ask for come before it, once for the job.
    // Booklets of sets played as each set is drawn (no copies or order of
    // the driver's to wait for) have the separators of their pages before
    // each set.
    const bool sets_as_drawn = job.booklet_sheets && !DriverCopies(job) && !job.reverse;
    if (!sets_as_drawn)
      for (int e : entries)
        if (e <= booklet_pages) before.push_back({blank(kSeparatorTray)});
    // Each booklet begins on a sheet of its own; played last first, the
    // last booklet first. A side of two blank halves is left out, but
    // played last first it is a blank side. The banner page's tray feeds
    // the side of the first booklet page and of the second, but for a
    // cover printed on one side.
    auto ranges = BookletRanges(job, booklet_pages);
    if (job.reverse) std::reverse(ranges.begin(), ranges.end());
    const bool cover = job.cover_rule();
    for (const auto& [first, last] : ranges) {
      if (sets_as_drawn)
        for (int e : entries)
          if (e > first && e <= last + 1) units.push_back({blank(kSeparatorTray)});
      std::vector<std::string> sides;
      for (const auto& [a, b] : BookletSlots(first, last, job.reverse, cover)) {
        if (a < 0 && b < 0 && !job.reverse) continue;
        std::vector<int> ps;
        for (int bp : {a, b})
          if (bp >= 0)
            for (int k = 0; k < per; ++k)
              if (bp * per + k < n) ps.push_back(bp * per + k);
        std::string text = pages_text(ps);
        if (job.inserted == Inserted::kBannerFirstPage && banner && (a == 0 || b == 0 || (!cover && (a == 1 || b == 1))))
          text = std::to_string(kBannerTray) + ":" + text;
        sides.push_back(text);
      }
      std::size_t i = 0;
      // Played last first, the cover comes first, alone on its sheet.
      if (cover && first == 0 && job.reverse && !sides.empty()) units.push_back({sides[i++]});
      for (; i < sides.size(); i += 2) {
        std::vector<std::string> sheet{sides[i]};
        if (i + 1 < sides.size()) sheet.push_back(sides[i + 1]);
        units.push_back(sheet);
      }
    }
    if (job.reverse) {
      if (job.inserted == Inserted::kBannerSheet && usable) units.insert(units.begin(), {blank(kBannerSheetTray)});
      if (job.inserted == Inserted::kBannerPage && banner) units.push_back({blank(kBannerTray)});
    } else {
      if (job.inserted == Inserted::kBannerPage && banner) units.insert(units.begin(), {blank(kBannerTray)});
      if (job.inserted == Inserted::kBannerSheet && usable) units.push_back({blank(kBannerSheetTray)});
    }
  } else {
    // The sides the printed-side counter counts, and the sides printed
    // for each (a poster's tiles).
    const int per = PagesPerSide(job.layout);
    // A fixed zoom sizes a poster's page from the top left of its first
    // sheet: at the sweep's 70 % the page lies whole on that sheet, and the
    // sheets it does not reach are not printed.
    const bool zoomed = job.zoom && job.zoom <= 100;
    const int counted = (n + per - 1) / per, tiles = job.layout == Layout::kPoster2x2 && !zoomed ? 4 : 1;
    std::vector<std::string> open;
    auto close = [&] {
      if (!open.empty()) units.push_back(open);
      open.clear();
    };
    if (job.inserted == Inserted::kBannerPage && banner) units.push_back({blank(kBannerTray)});
    // The banner page as the first page: the first page's sides (a
    // poster's tiles, an N-up sheet) come from the banner tray, and on two
    // sides the second's too where the database lets the tray print a back.
    const int from_banner =
        job.inserted == Inserted::kBannerFirstPage && banner ? (two && job.banner_tray == 0 ? 2 : 1) : 0;
    for (int c = 0; c < counted; ++c) {
      if (std::find(entries.begin(), entries.end(), c + 1) != entries.end()) {
        close();
        units.push_back({blank(kSeparatorTray)});
      }
      std::vector<int> ps;
      for (int k = 0; k < per && c * per + k < n; ++k) ps.push_back(c * per + k);
      // A poster's tiles come in its page's reading order, however the
      // page lies on them (turned end over end by the binding side too).
      for (int t = 0; t < tiles; ++t) {
        open.push_back((c < from_banner ? std::to_string(kBannerTray) + ":" : std::string()) + pages_text(ps) +
                       (tiles > 1                                  ? std::string("/") + kQuarterName[t]
                        : job.layout == Layout::kPoster2x2 ? std::string("/tl+tr+bl+br")
                                                           : std::string()));
        if (!two || open.size() == 2) close();
      }
      // Where the banner tray may print no back, the sheet of the first
      // page's side is its own: the second page begins a sheet. A poster's
      // tiles are laid on sheets as they are played, the first page's
      // beside the second's.
      if (c == 0 && from_banner == 1 && job.layout != Layout::kPoster2x2) close();
    }
    close();
    if (job.inserted == Inserted::kBannerSheet && usable) units.push_back({blank(kBannerSheetTray)});
    if (job.reverse) std::reverse(units.begin(), units.end());
  }
  // One copy's sheets; on a two-sided job a model without a sheet change
  // ends a sheet of one printed page with a blank back.
  std::vector<SheetText> one;
  for (const auto& u : units) {
    SheetText t;
    t.front = u[0];
    if (u.size() == 2) t.has_back = true, t.back = u[1];
    else if (two && (TrayOf(u[0]) == kPageTray || (u[0][0] != '-' && TrayOf(u[0]) == kBannerTray)))
      t.has_back = true, t.back = blank(TrayOf(u[0]));
    one.push_back(t);
  }
  std::vector<SheetText> all, first;
  for (const auto& u : before) first.push_back({u[0], "", false, false});
  if (!job.collate && job.copies > 1 && !DriverCopies(job)) {
    // The printer makes every sheet so many times, the separators before
    // a booklet among them.
    one.insert(one.begin(), first.begin(), first.end());
    for (const SheetText& t : one)
      for (int c = 0; c < job.copies; ++c) {
        all.push_back(t);
        all.back().new_run = c > 0;
      }
  } else {
    // The driver plays a booklet's separators once before its copies; the
    // printer makes its copies of all it is sent.
    if (DriverCopies(job)) all = first;
    else one.insert(one.begin(), first.begin(), first.end());
    for (int c = 0; c < job.copies; ++c)
      for (std::size_t k = 0; k < one.size(); ++k) {
        all.push_back(one[k]);
        all.back().new_run = k == 0 && c > 0 && !DriverCopies(job);
      }
  }
  return SheetsJoin(all, !job.sheet_change());
}

struct Analysis {
  std::vector<SideRead> read;
  std::vector<std::string> side_text;
  std::vector<Seen> seen;
  std::vector<std::vector<int>> labels;
  std::vector<std::string> faults;  // pages that cannot be told apart
};

Analysis Analyse(const Job& job, const Printed& printed) {
  Analysis a;
  const std::vector<Page> pages = job.pages();
  const int n = static_cast<int>(pages.size());
  for (std::size_t i = 0; i < printed.sides.size(); ++i) {
    const Side& side = printed.sides[i];
    const View v{side.w, side.h, side.rgb.data()};
    a.labels.push_back(Labels(v, std::min(n, 8)));
    const std::vector<int>& labels = a.labels.back();
    const int colours = std::min(n, 8);
    std::vector<Seen> here(static_cast<std::size_t>(colours));
    SideRead r;
    for (int y = 0; y + 1 < v.h; ++y) {
      const int* row = labels.data() + static_cast<std::size_t>(y) * v.w;
      const int* below = row + v.w;
      for (int x = 0; x + 1 < v.w; ++x) {
        const int l = row[x];
        if (l == kWhite) continue;
        r.ink = true;
        ++r.ink_pixels;
        if (l < 0 || row[x + 1] != l || below[x] != l || below[x + 1] != l) continue;
        Seen& s = here[static_cast<std::size_t>(l)];
        if (x < s.left) s.left = x;
        if (x + 1 > s.right) s.right = x + 1;
        if (y < s.top) s.top = y;
        if (y + 1 > s.bottom) s.bottom = y + 1;
        ++s.count;
      }
    }
    // A few stray pixels are no page. Which page of its colour a page is
    // its code mark tells; a page whose mark cannot be read is the first
    // of its colour, and said to be unread when others share the colour.
    for (int c = 0; c < colours; ++c) {
      Seen& s = here[static_cast<std::size_t>(c)];
      if (s.count < 12) continue;
      s.side = i;
      s.page = c;
      // Each page of the colour in turn: read with its own shape, its code
      // mark names it or not.
      int page = -1, group = -1;
      Seen found = s;
      // A page read with another page's shape is seldom whole: a whole
      // frame whose mark names its page counts most.
      int best = -1;
      for (int p = c; p < n; p += 8) {
        Seen trial = s;
        trial.page = p;
        ReadMarks(labels, v, pages[static_cast<std::size_t>(p)], trial);
        const int g = ReadCode(labels, v, trial, pages[static_cast<std::size_t>(p)], c);
        if (p == c) found = trial, group = g;
        const int score = (trial.whole ? 2 : 0) + (g == p / 8 ? 1 : 0);
        if (g == p / 8 && score > best) best = score, page = p, found = trial, group = g;
      }
      if (page < 0) page = c + 8 * std::max(group, 0);
      if (group < 0 && c + 8 < n)
        a.faults.push_back("side " + std::to_string(i + 1) + ": which page of colour " + std::to_string(c + 1) +
                           " (page " + std::to_string(c + 1) + ", " + std::to_string(c + 9) + " ...) cannot be read");
      if (page >= n) {
        a.faults.push_back("side " + std::to_string(i + 1) + ": a page marked " + std::to_string(page + 1) +
                           ", past the document's " + std::to_string(n) + " pages");
        continue;
      }
      if (found.page != page) {
        found = s;
        found.page = page;
        ReadMarks(labels, v, pages[static_cast<std::size_t>(page)], found);
      }
      s = found;
      r.pages.push_back(page);
      a.seen.push_back(s);
    }
    std::sort(r.pages.begin(), r.pages.end());
    // A 2 x 2 poster's tile shows one corner of its page: which one tells
    // the quarter it holds.
    if (job.layout == Layout::kPoster2x2 && r.pages.size() == 1) {
      const Seen& s = a.seen.back();
      for (int q = 0; q < 4; ++q)
        if (std::find(s.corners.begin(), s.corners.end(), kQuarterCorner[q]) != s.corners.end())
          r.tile += std::string(r.tile.empty() ? "" : "+") + kQuarterName[q];
      if (r.tile.empty()) r.tile = "?";
    }
    // A handful of stray pixels is not a drawing either.
    if (r.pages.empty() && r.ink_pixels < 4) r.ink = false;
    a.side_text.push_back(SideText(r, side.tray));
    a.read.push_back(r);
  }
  return a;
}

// The quarter turn that reads a side: that of its pages of the document's
// orientation (of the cells' on an N-up sheet), else of the others.
int ReaderTurn(const Job& job, const std::vector<const Seen*>& on_side, const std::vector<Page>& pages,
               int turn_diff) {
  // On an N-up sheet the pages of the orientation its cells are made for;
  // a sheet of the others alone is read as they would stand (a landscape
  // page stands `turn_diff` quarters clockwise from a portrait one).
  const bool nup = job.layout == Layout::kTwoUp || job.layout == Layout::kFourUp;
  const bool sets = nup && job.nup_orientation ? job.nup_orientation == 2 : job.document_landscape();
  for (int pass = 0; pass < 2; ++pass)
    for (const Seen* s : on_side)
      if (s->turn >= 0 && (pages[static_cast<std::size_t>(s->page)].landscape == sets) == (pass == 0))
        return pass == 0 || !nup ? s->turn : (s->turn + (sets ? turn_diff : 4 - turn_diff)) % 4;
  return -1;
}

// Whether a comes before b for a reader: left of it, or above it when they
// stand one above the other.
bool ReadsBefore(std::pair<double, double> a, std::pair<double, double> b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  return std::abs(dx) > std::abs(dy) ? dx > 0 : dy > 0;
}

}  // namespace

std::vector<Page> Job::pages() const {
  std::vector<Page> out;
  for (int i = 0; i < page_count; ++i) {
    Page p;
    p.landscape = pages_kind == Pages::kLandscape || (pages_kind == Pages::kMixed && i % 2 == 1);
    p.letter = paper == Paper::kLetterPage && i == 1 && size == Size::kStandard;
    p.own_size = paper == Paper::kLetterPage && i == 1 && size != Size::kStandard;
    p.w = p.letter ? kLetterW : kA4W;
    p.h = p.letter ? kLetterH : kA4H;
    // A page of the job's own size: the printable area of the paper it
    // prints on.
    if ((p.own_size || document_size()) && size_paper.area_w > 0) p.w = size_paper.area_w, p.h = size_paper.area_h;
    if (p.landscape) std::swap(p.w, p.h);
    out.push_back(p);
  }
  return out;
}

bool Job::cover_rule() const {
  return IsBooklet(layout) && sides == 2 && inserted == Inserted::kBannerFirstPage && banner_tray == 1 &&
         inserted_usable;
}

bool Job::document_landscape() const {
  if (layout == Layout::kBookletLandscape) return true;
  if (layout == Layout::kBookletPortrait) return false;
  return pages_kind == Pages::kLandscape;
}

std::string Job::name() const {
  static const char* const layouts[] = {"1up", "2up", "4up", "booklet", "booklet-landscape", "booklet-2up", "poster-2x2",
                                        "strip-1x3"};
  static const char* const kinds[] = {"portrait", "landscape", "mixed"};
  static const char* const papers[3][3] = {{"", "-output-letter", "-letter-page"},
                                           {"-custom-paper", "-custom-paper-output-letter", "-custom-page"},
                                           {"-unsupported-paper", "-unsupported-paper-output-letter", "-unsupported-page"}};
  static const char* const on[] = {"", "-header", "-page-stamp", "-sheet-stamp", "-page-stamp-right", "-long-stamp"};
  static const char* const ins[] = {"", "-banner-page", "-banner-sheet", "-separator", "-banner-first-page"};
  return std::string(layouts[static_cast<int>(layout)]) + "-" + kinds[static_cast<int>(pages_kind)] +
         papers[static_cast<int>(size)][static_cast<int>(paper)] + on[static_cast<int>(on_page)] + ins[static_cast<int>(inserted)] +
         (reverse ? "-reverse" : "") + (sides == 2 ? "-duplex" : "") + (copies > 1 ? "-copies" : "") +
         (copies > 1 && !collate ? "-uncollated" : "") + (zoom ? "-zoom" + std::to_string(zoom) : "") +
         (binding ? "-binding" + std::to_string(binding) : "") +
         (nup_orientation ? "-nup-orientation" + std::to_string(nup_orientation) : "") +
         (banner_tray == 1 ? "-banner-tray-refused" : "") +
         (booklet_sheets ? "-sets-of-" + std::to_string(booklet_sheets) : "") + (tile_marks ? "-tile-marks" : "") +
         (refused == 1 ? "-zoom500" : refused == 2 ? "-order2" : "") + "-" + std::to_string(page_count) + "p" +
         (model == Model::kOld ? "-old" : model == Model::kShipped ? "-shipped" : "");
}

std::pair<int, int> Job::asked_size() const {
  switch (size) {
    case Size::kStandard: break;
    case Size::kCustom: return {2000, 3000};
    case Size::kUnsupported: return paper == Paper::kLetterPage ? std::pair{30000, 30000} : std::pair{1000, 13000};
  }
  return {0, 0};
}

std::string Millimetres(double tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::round(tenths) / 10.0);
  return text;
}

std::string PaperName(const PaperSize& paper) {
  if (!paper.name.empty()) return paper.name;
  return Millimetres(std::min(paper.w, paper.h) * 254.0 / 600) + " x " +
         Millimetres(std::max(paper.w, paper.h) * 254.0 / 600) + " mm";
}

std::vector<int> SeparatorSides(int page_count) {
  std::vector<int> out;
  for (int s = 3; s <= page_count && out.size() < 20; s += 2) out.push_back(s);
  return out;
}

void PageColour(int index, int rgb[3]) {
  const int* c = kPalette[index % 8];
  rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
}

std::vector<std::array<int, 4>> MarkRects(int index, int w, int h) {
  const int u = std::min(w, h) / 20;
  std::vector<std::array<int, 4>> out;
  // The frame, one thickness in from the page's edge.
  out.push_back({u, u, w - u, 2 * u});
  out.push_back({u, h - 2 * u, w - u, h - u});
  out.push_back({u, u, 2 * u, h - u});
  out.push_back({w - 2 * u, u, w - u, h - u});
  // The corner ticks, clockwise from the top left.
  out.push_back({u, u, u + kTick[0] * u, u + kTick[0] * u});
  out.push_back({w - u - kTick[1] * u, u, w - u, u + kTick[1] * u});
  out.push_back({w - u - kTick[2] * u, h - u - kTick[2] * u, w - u, h - u});
  out.push_back({u, h - u - kTick[3] * u, u + kTick[3] * u, h - u});
  // The arrow to the top: a stepped point over a stem, clear of the middle.
  const int mid = w / 2;
  for (int k = 0; k < 4; ++k)
    out.push_back({mid - u / 2 - k * 3 * u / 4, 3 * u + k * u, mid + u / 2 + k * 3 * u / 4, 4 * u + k * u});
  out.push_back({mid - 3 * u / 4, 7 * u, mid + 3 * u / 4, 8 * u});
  // The code mark: a square always, then one square for each bit set of
  // the page's eight (index / 8).
  for (int k = 0; k < kCodeSlots; ++k)
    if (k == 0 || ((index / 8) >> (k - 1)) & 1) {
      const auto [l, t, r, b] = CodeSlot(k, w, h);
      out.push_back({l, t, r, b});
    }
  return out;
}

std::vector<std::array<int, 4>> MarkRects(int w, int h) { return MarkRects(0, w, h); }

std::string MarkedPageOps(int index, int w, int h) {
  int c[3];
  PageColour(index, c);
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02X%02X%02X", c[0], c[1], c[2]);
  const int u = std::min(w, h) / 20, mid = w / 2;
  std::string out = R"({"op": "brush", "style": "solid", "color": ")" + std::string(colour) + R"("})";
  for (const auto& r : MarkRects(index, w, h))
    out += R"(, {"op": "fill", "rect": [)" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " +
           std::to_string(r[2]) + ", " + std::to_string(r[3]) + "]}";
  // The number, below the middle.
  const std::string number = std::to_string(index + 1);
  const int size = 5 * u;
  out += R"(, {"op": "bk_mode", "mode": "transparent"}, {"op": "text_color", "color": ")" + std::string(colour) +
         R"("}, {"op": "font", "face": "DejaVu Sans", "size": )" + std::to_string(size * 72 / 600) +
         R"(, "weight": 700}, {"op": "text", "x": )" +
         std::to_string(mid - static_cast<int>(number.size()) * size * 3 / 10) + R"(, "y": )" +
         std::to_string(h / 2 + 3 * u / 2) + R"(, "text": ")" + number + R"("})";
  return out;
}

Coverage HeaderText(const std::string& text, double digit_height, int phase_x, int phase_y) {
  // Drawn eight times larger and each 8 x 8 block averaged, as a page
  // printed at 600 dpi is seen at the rule's resolution.
  constexpr int kOver = 8;
  static FT_Library library = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  static FT_Face face = [] {
    FT_Face f = nullptr;
    if (library) FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, &f);
    return f;
  }();
  Coverage out;
  if (!face || digit_height <= 0) return out;
  static const double digit_em = [] {
    if (FT_Load_Char(face, '0', FT_LOAD_NO_SCALE)) return 0.73;
    return static_cast<double>(face->glyph->metrics.height) / face->units_per_EM;
  }();
  const double em = digit_height / digit_em * kOver;
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72)) return out;
  const int cw = static_cast<int>(em * (text.size() + 2)), ch = static_cast<int>(em * 2), base = static_cast<int>(em * 1.4);
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(cw) * ch, 0);
  long pen = static_cast<long>(em * 64 / 2);
  for (char c : text) {
    if (FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) continue;
    const FT_GlyphSlot g = face->glyph;
    const int x0 = static_cast<int>(pen >> 6) + g->bitmap_left, y0 = base - g->bitmap_top;
    for (unsigned r = 0; r < g->bitmap.rows; ++r)
      for (unsigned k = 0; k < g->bitmap.width; ++k) {
        const int x = x0 + static_cast<int>(k), y = y0 + static_cast<int>(r);
        if (x < 0 || y < 0 || x >= cw || y >= ch) continue;
        std::uint8_t& d = canvas[static_cast<std::size_t>(y) * cw + x];
        d = std::max(d, g->bitmap.buffer[r * static_cast<unsigned>(g->bitmap.pitch) + k]);
      }
    pen += g->advance.x;
  }
  int l = cw, t = ch, r = -1, b = -1;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x)
      if (canvas[static_cast<std::size_t>(y) * cw + x] > 64) l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
  if (r < 0) return out;
  // Where the text falls across the pixels: its ink begins `phase_x`,
  // `phase_y` eighths into its first column and row.
  l = std::max(0, l - phase_x), t = std::max(0, t - phase_y);
  out.w = (r - l) / kOver + 1, out.h = (b - t) / kOver + 1;
  out.a.assign(static_cast<std::size_t>(out.w) * out.h, 0);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      int sum = 0;
      for (int yy = t + y * kOver; yy < std::min(b + 1, t + (y + 1) * kOver); ++yy)
        for (int xx = l + x * kOver; xx < std::min(r + 1, l + (x + 1) * kOver); ++xx) sum += canvas[static_cast<std::size_t>(yy) * cw + xx];
      out.a[static_cast<std::size_t>(y) * out.w + x] = static_cast<std::uint8_t>(sum / (kOver * kOver));
    }
  return out;
}

std::string Unprintable(const Job& job) {
  if (job.refused == 1) return "a fixed zoom of 500 %, past the 25 to 400 % a page may take";
  if (job.refused == 2) return "a page order (setting 1312) of 2, neither first page first nor last first";
  return {};
}

std::string SheetsText(const Job& job, const Printed& spooled) {
  const Printed printed = AsPrinted(job, spooled);
  const Analysis a = Analyse(job, printed);
  return SheetsString(job, Sheets(job, printed), a.side_text, printed);
}

std::vector<std::string> Judge(const Job& job, const Printed& spooled) {
  std::vector<std::string> faults;
  const Printed printed = AsPrinted(job, spooled);
  const std::string why = Unprintable(job);
  if (!printed.ok) {
    if (std::getenv("MORVA_RULE_DUMP")) std::fprintf(stderr, "refused: %s\n", printed.error.c_str());
    if (why.empty()) faults.push_back("refused, though the model prints it: " + printed.error);
    else if (printed.error.empty()) faults.push_back("refused without a reason (" + why + ")");
    return faults;
  }
  if (!why.empty()) {
    faults.push_back("printed, though the model cannot print it: " + why);
    return faults;
  }
  if (job.size != Size::kStandard && job.size_paper.area_w <= 0) {
    faults.push_back("the paper the driver prints the job's own size on is not known");
    return faults;
  }
  // A size the model cannot take: the host names it and the paper used in
  // its place (its name, and its size): the output paper where one is set,
  // else the paper the driver takes in its place. A page's own size the
  // model takes still prints on the document's paper: the driver names the
  // size and that paper. Of a document's size the model takes, no word.
  if (job.size != Size::kStandard) {
    const auto [w, l] = job.asked_size();
    const std::string asked = Millimetres(w) + " x " + Millimetres(l) + " mm";
    const bool unsupported = job.size == Size::kUnsupported;
    const PaperSize used = unsupported && job.paper != Paper::kOutputLetter ? job.size_paper : JobPaper(job);
    const std::string used_mm = Millimetres(std::min(used.w, used.h) * 254.0 / 600) + " x " +
                                Millimetres(std::max(used.w, used.h) * 254.0 / 600) + " mm";
    std::string named, told;
    for (const std::string& text : printed.warnings) {
      if (text.find(asked) == std::string::npos) continue;
      told += (told.empty() ? "" : "; ") + text;
      if (text.find(used.name) != std::string::npos && (!unsupported || text.find(used_mm) != std::string::npos))
        named = text;
    }
    if (job.document_size() && !unsupported) {
      if (!told.empty()) faults.push_back("a warning names the paper asked for, " + asked + ", which the model takes: " + told);
    } else if (named.empty()) {
      faults.push_back("no warning names the paper asked for, " + asked + ", with the paper used, " + PaperName(used) +
                       (unsupported ? " (" + used_mm + ")" : "") + (told.empty() ? "" : ": " + told));
    }
  }
  const std::vector<Page> pages = job.pages();
  const Analysis a = Analyse(job, printed);
  const std::vector<SheetOf> sheets = Sheets(job, printed);

  // The sheets in their order: pages, inserted sheets, fronts and backs.
  const std::string want = ExpectedSheets(job), got = SheetsString(job, sheets, a.side_text, printed);
  if (want != got) faults.push_back("the sheets read " + got + ", not " + want);
  faults.insert(faults.end(), a.faults.begin(), a.faults.end());
  if (std::getenv("MORVA_RULE_DUMP")) {
    for (const std::string& w : printed.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
    for (std::size_t i = 0; i < printed.sides.size(); ++i) {
      const Side& sd = printed.sides[i];
      std::fprintf(stderr, "side %zu: %dx%d tray %d %s%s\n", i + 1, sd.w, sd.h, sd.tray,
                   PaperName(SidePaper(job, sd.w, sd.h)).c_str(), sd.sheet_change ? " change" : "");
    }
    for (const Seen& s : a.seen) {
      const Side& sd = printed.sides[s.side];
      std::fprintf(stderr, "  side %zu page %d: turn %d scale %.4f whole %d centre %.3f %.3f rect %.1f %.1f %.1f %.1f\n",
                   s.side + 1, s.page + 1, s.turn, s.scale / SideScale(job, sd.w, sd.h), s.whole ? 1 : 0,
                   (s.page_rect.left + s.page_rect.right) / 2 / sd.w, (s.page_rect.top + s.page_rect.bottom) / 2 / sd.h,
                   s.page_rect.left, s.page_rect.top, s.page_rect.right, s.page_rect.bottom);
    }
  }

  // Inserted sides are blank and of their tray; pages come from the
  // document's tray; no inserted side shares a sheet with a page.
  for (std::size_t i = 0; i < printed.sides.size(); ++i) {
    const SideRead& r = a.read[i];
    const int tray = printed.sides[i].tray;
    if (!r.pages.empty() && tray != kPageTray && !(job.inserted == Inserted::kBannerFirstPage && tray == kBannerTray))
      faults.push_back("side " + std::to_string(i + 1) + ": pages " + a.side_text[i] + " fed from tray " +
                       std::to_string(tray));
    if (r.pages.empty() && r.ink)
      faults.push_back("side " + std::to_string(i + 1) + " (tray " + std::to_string(tray) +
                       "): ink that belongs to no page of the document");
    if (tray != kPageTray && !job.inserted_usable)
      faults.push_back("side " + std::to_string(i + 1) + " fed from tray " + std::to_string(tray) +
                       ", which the model does not feed inserted sheets from");
  }
  // Each side's paper: the document's (a size the model cannot take, the
  // paper the driver takes in its place), or the output paper; a page of a
  // paper of its own is fitted to the sheet.
  const PaperSize paper = JobPaper(job);
  for (std::size_t i = 0; i < printed.sides.size(); ++i) {
    const Side& sd = printed.sides[i];
    const SideRead& r = a.read[i];
    if (r.pages.empty() && sd.tray == kPageTray) continue;  // a blank back: its sheet's paper
    if (OfShape(paper, sd.w, sd.h)) continue;
    const PaperSize seen = SidePaper(job, sd.w, sd.h);
    faults.push_back("side " + std::to_string(i + 1) + " is " +
                     (OfShape(seen, sd.w, sd.h) ? PaperName(seen) : Fmt("a sheet of %.0f x %.0f pixels", sd.w, sd.h)) +
                     ", not the job's " + PaperName(paper) + " paper");
  }
  for (const SheetOf& sh : sheets) {
    bool page = false, inserted = false;
    for (std::size_t f : sh.faces) {
      page = page || !a.read[f].pages.empty();
      // The back of a sheet the banner tray feeds the first page on is
      // that sheet's.
      const int tray = printed.sides[f].tray;
      inserted = inserted || (a.read[f].pages.empty() && tray != kPageTray &&
                              !(job.inserted == Inserted::kBannerFirstPage && tray == kBannerTray));
    }
    if (page && inserted)
      faults.push_back("side " + std::to_string(sh.faces[0] + 1) + "/" + std::to_string(sh.faces.back() + 1) +
                       ": an inserted side shares its sheet with a page");
  }

  // Each page whole, upright, at the scale and in the cell its layout
  // gives it.
  // N-up cells made for landscape pages turn a portrait page (the one of
  // the other orientation then) as portrait cells turn a landscape one.
  const bool nup_sheet = job.layout == Layout::kTwoUp || job.layout == Layout::kFourUp;
  const bool cells_landscape = nup_sheet && (job.nup_orientation ? job.nup_orientation == 2 : job.document_landscape());
  const int turn_diff = cells_landscape ? (4 - LandscapeTurn(job.layout)) % 4 : LandscapeTurn(job.layout);
  std::map<std::pair<bool, bool>, int> turn_of;  // by (page landscape, side drawn across)
  for (const Seen& s : a.seen) {
    const Page& pg = pages[static_cast<std::size_t>(s.page)];
    const Side& side = printed.sides[s.side];
    const std::string where = "side " + std::to_string(s.side + 1) + ": page " + std::to_string(s.page + 1);
    if (job.layout != Layout::kPoster2x2 && !s.whole) {
      std::string seen;
      for (int c : s.corners) seen += std::string(seen.empty() ? "" : ", ") + kCornerName[c];
      faults.push_back(where + " is not whole (corners seen: " + (seen.empty() ? "none" : seen) + ")");
    }
    // A booklet's sheet is read turned either way (its pages' turn among
    // themselves is checked below); other sheets are read as they lie or
    // turned a quarter, never on their head.
    // The binding side turns a page of its shape end over end (a page
    // alone in its own area, the cells of a sheet with the sheet).
    const bool flip = Flipped(job, pg);
    if (s.turn == 2 && !IsBooklet(job.layout) && !flip) faults.push_back(where + " stands on its head");
    // The page's corners, where the marks place them, lie on the sheet.
    if (s.whole || (IsPoster(job.layout) && s.turn >= 0)) {
      const Rect& r = s.page_rect;
      const bool on = r.left >= -1.5 && r.top >= -1.5 && r.right <= side.w + 1.5 && r.bottom <= side.h + 1.5;
      if (s.whole && !on) faults.push_back(where + Fmt(" runs off the sheet (its area %.0f, %.0f to %.0f, %.0f)", r.left, r.top, r.right, r.bottom));
      if (!s.whole)
        for (int c : s.corners) {
          const int k = (c + s.turn) % 4;  // the corner's place in the picture
          const double x = k == 0 || k == 3 ? r.left : r.right, y = k < 2 ? r.top : r.bottom;
          if (x < -1.5 || y < -1.5 || x > side.w + 1.5 || y > side.h + 1.5)
            faults.push_back(where + ": its " + kCornerName[c] + " corner lies off the sheet");
        }
    }
    if (s.turn >= 0) {
      const bool across = side.w > side.h;
      auto [it, fresh] = turn_of.insert({{pg.landscape, across}, s.turn});
      if (!fresh && it->second != s.turn)
        faults.push_back(where + Fmt(" is turned %.0f quarters, other pages of its shape %.0f", s.turn, it->second));
      if (PagesPerSide(job.layout) == 1 && !IsBooklet(job.layout) && s.turn != 2 &&
          (s.turn % 2 == 1) == (pg.landscape == across))
        faults.push_back(where + " lies across its sheet's shape");
    }
    // A page alone on its side lies as its layout turns a page of its shape.
    if (s.turn >= 0 && PagesPerSide(job.layout) == 1 && !IsBooklet(job.layout)) {
      const bool across = side.w > side.h;
      const int want = ((pg.landscape == across ? 0 : pg.landscape ? turn_diff : (4 - turn_diff) % 4) + (flip ? 2 : 0)) % 4;
      if (s.turn != want && (flip || s.turn != 2))
        faults.push_back(where + Fmt(" is turned %.0f quarters, not the %.0f its layout gives a page of its shape",
                                     s.turn, want));
    }
    // An N-up page lies as its cells turn a page of its shape: one of the
    // cells' orientation as the sheet is read (2-up cells of a portrait
    // sheet's orientation across it, 4-up ones along it), one of the other
    // a quarter from it the way the layout turns it, all of them end over
    // end where the binding side turns the sheet.
    if (s.turn >= 0 && nup_sheet) {
      const bool across = side.w > side.h;
      const int frame = (cells_landscape != across) == (job.layout == Layout::kFourUp) ? 3 : 0;
      const int want = (frame + (pg.landscape == cells_landscape ? 0 : pg.landscape ? turn_diff : (4 - turn_diff) % 4) +
                        (flip ? 2 : 0)) %
                       4;
      if (s.turn != want)
        faults.push_back(where + Fmt(" is turned %.0f quarters, not the %.0f its cells give a page of its shape", s.turn,
                                     want));
    }
    if (s.scale > 0 && (s.whole || IsPoster(job.layout))) {
      const double k = SideScale(job, side.w, side.h);
      const std::vector<Rect> cells = Cells(job, side);
      const Rect* cell = nullptr;
      for (const Rect& c : cells)
        if (c.contains(s.page_rect.cx(), s.page_rect.cy())) cell = &c;
      if (job.layout == Layout::kPoster2x2) cell = &cells[0];
      if (!cell) {
        faults.push_back(where + Fmt(" lies in no cell of its layout (its middle at %.0f, %.0f)", s.page_rect.cx(),
                                     s.page_rect.cy()));
      } else {
        double want = Fit(pg, (cell->right - cell->left) / k, (cell->bottom - cell->top) / k);
        if (job.layout == Layout::kPoster2x2) want *= 2;
        // A fixed zoom sets the size of a page alone on its sheet, or of a
        // poster's or strip's page over its sheets, in place of the fit to
        // the paper; cells fit their pages whatever the zoom.
        if (job.zoom && (job.layout == Layout::kOneUp || IsPoster(job.layout))) want = job.zoom / 100.0;
        const double got = s.scale / k;
        if (std::abs(got / want - 1) > 0.03)
          faults.push_back(where + Fmt(" is printed at %.1f %% of the size its layout gives it", 100 * got / want));
        const double sx = 0.03 * (cell->right - cell->left) + 2, sy = 0.03 * (cell->bottom - cell->top) + 2;
        const Rect& r = s.page_rect;
        if (s.whole && (r.left < cell->left - sx || r.right > cell->right + sx || r.top < cell->top - sy ||
                        r.bottom > cell->bottom + sy))
          faults.push_back(where + Fmt(" runs out of its cell (its area %.0f, %.0f to %.0f, %.0f)", r.left, r.top,
                                       r.right, r.bottom));
      }
    }
  }
  // Posters: every corner of a page once over the tiles of each copy.
  if (job.layout == Layout::kPoster2x2) {
    std::map<int, std::map<int, int>> corners;
    for (const Seen& s : a.seen)
      for (int c : s.corners) ++corners[s.page][c];
    for (int p = 0; p < job.page_count; ++p)
      for (int c = 0; c < 4; ++c)
        if (corners[p][c] != job.copies)
          faults.push_back("page " + std::to_string(p + 1) + ": its " + kCornerName[c] + " corner is on " +
                           std::to_string(corners[p][c]) + " tiles, not " + std::to_string(job.copies));
  }

  // The pages of each side: as neighbours stand and where a reader reads them.
  std::vector<std::vector<const Seen*>> by_side(printed.sides.size());
  for (const Seen& s : a.seen) by_side[s.side].push_back(&s);
  std::vector<int> reader_turn(printed.sides.size(), -1);
  // The turn that reads each side's sheet as its cells lie: 4-up sheets by
  // the orientation of their cells, others as their pages.
  std::vector<int> sheet_frame(printed.sides.size(), -1);
  for (std::size_t i = 0; i < by_side.size(); ++i) {
    const auto& here = by_side[i];
    reader_turn[i] = ReaderTurn(job, here, pages, turn_diff);
    if (here.size() < 2) continue;
    const std::string where = "side " + std::to_string(i + 1);
    for (std::size_t x = 0; x < here.size(); ++x)
      for (std::size_t y = x + 1; y < here.size(); ++y) {
        const Seen &p = *here[x], &q = *here[y];
        if (p.turn < 0 || q.turn < 0) continue;
        const bool same = pages[static_cast<std::size_t>(p.page)].landscape == pages[static_cast<std::size_t>(q.page)].landscape;
        const int diff = ((p.turn - q.turn) % 4 + 4) % 4;
        if (same ? diff != 0 : diff % 2 == 0)
          faults.push_back(where + ": pages " + std::to_string(p.page + 1) + " and " + std::to_string(q.page + 1) +
                           (same ? " stand different ways" : " of different shapes stand the same way"));
        // A landscape page stands the quarter turn its layout gives from a
        // portrait one.
        // A binding side that turns one shape end over end adds a half turn.
        const bool p_land = pages[static_cast<std::size_t>(p.page)].landscape;
        const int want_diff = (turn_diff + (Flipped(job, pages[static_cast<std::size_t>(p.page)]) !=
                                                    Flipped(job, pages[static_cast<std::size_t>(q.page)])
                                                ? 2
                                                : 0)) %
                              4;
        if (!same && (p_land ? diff : (4 - diff) % 4) != want_diff)
          faults.push_back(where + ": landscape page " + std::to_string((p_land ? p : q).page + 1) + " is turned " +
                           (((p_land ? diff : (4 - diff) % 4) + 2) % 4 == want_diff ? "on its head" : "the wrong way") +
                           " from portrait page " + std::to_string((p_land ? q : p).page + 1));
      }
    const int turn = reader_turn[i];
    if (turn < 0) continue;
    sheet_frame[i] = turn;
    const Rect sheet{0, 0, static_cast<double>(printed.sides[i].w), static_cast<double>(printed.sides[i].h)};
    auto at = [&](const Seen* s) { return ReaderFraction(s->cx(), s->cy(), sheet, turn); };
    std::vector<const Seen*> sorted = here;
    std::sort(sorted.begin(), sorted.end(), [](const Seen* x, const Seen* y) { return x->page < y->page; });
    if (job.layout == Layout::kFourUp) {
      // Rows from the top left of the sheet read as the orientation of the
      // cells lies (the N-up orientation, else the document's: a sheet of
      // the other shape is read turned a quarter), turned whole by a
      // binding side that turns its pages, whichever way they stand.
      const bool across = printed.sides[i].w > printed.sides[i].h;
      const int sheet_turn = ((cells_landscape != across ? 3 : 0) + (Flipped(job, pages[0]) ? 2 : 0)) % 4;
      sheet_frame[i] = sheet_turn;
      auto on_sheet = [&](const Seen* s) { return ReaderFraction(s->cx(), s->cy(), sheet, sheet_turn); };
      for (std::size_t k = 0; k + 1 < sorted.size(); ++k) {
        const auto p = on_sheet(sorted[k]), q = on_sheet(sorted[k + 1]);
        const bool same_row = (sorted[k]->page % 4) / 2 == (sorted[k + 1]->page % 4) / 2;
        const bool ok = same_row ? q.first > p.first + 0.2 && std::abs(q.second - p.second) < 0.2 : q.second > p.second + 0.2;
        if (!ok)
          faults.push_back(where + ": page " + std::to_string(sorted[k + 1]->page + 1) + " is not read after page " +
                           std::to_string(sorted[k]->page + 1) + " in rows from the top left");
      }
    } else if (IsBooklet(job.layout)) {
      // Each booklet page (its pages' middle) read in its order: on the
      // inside of a sheet (an odd booklet page with the one after it) the
      // lower first, on the outside the higher; within a booklet page of
      // 2-up the lower page first.
      const int per = job.layout == Layout::kBookletTwoUp ? 2 : 1;
      std::map<int, std::pair<double, double>> middle;
      std::map<int, int> count;
      for (const Seen* s : sorted) {
        const auto p = at(s);
        auto& m = middle[s->page / per];
        m.first += p.first, m.second += p.second;
        ++count[s->page / per];
      }
      for (auto& [bp, m] : middle) m.first /= count[bp], m.second /= count[bp];
      // Pages the binding side turns end over end in their halves read
      // the other way round once the sheet is turned to read them.
      std::set<bool> flips;
      for (const Seen* s : sorted) flips.insert(Flipped(job, pages[static_cast<std::size_t>(s->page)]));
      if (middle.size() == 2 && flips.size() == 1) {
        const int lo = middle.begin()->first, hi = std::next(middle.begin())->first;
        // The first booklet with the banner page as its cover has a blank
        // inside cover: its other pages read one place on.
        const int first_set_last = job.booklet_sheets ? 4 * job.booklet_sheets - 3 : job.page_count;
        const bool shifted = job.cover_rule() && lo > 0 && hi <= first_set_last;
        const bool lo_first = ((lo % 2 == 1) != shifted) != *flips.begin();
        if (ReadsBefore(middle[lo], middle[hi]) != lo_first)
          faults.push_back(where + ": the booklet page of page " + std::to_string((lo_first ? lo : hi) * per + 1) +
                           " is not read before that of page " + std::to_string((lo_first ? hi : lo) * per + 1));
      }
      for (std::size_t x = 0; x + 1 < sorted.size(); ++x) {
        const Seen *p = sorted[x], *q = sorted[x + 1];
        if (per == 2 && p->page / 2 == q->page / 2 && !ReadsBefore(at(p), at(q)))
          faults.push_back(where + ": page " + std::to_string(q->page + 1) + " is read before page " +
                           std::to_string(p->page + 1));
      }
    } else if (job.layout == Layout::kTwoUp) {
      if (!ReadsBefore(at(sorted[0]), at(sorted[1])))
        faults.push_back(where + ": page " + std::to_string(sorted[1]->page + 1) + " is read before page " +
                         std::to_string(sorted[0]->page + 1));
    }
  }

  // Ink the job adds: where it belongs.
  std::map<int, std::set<int>> poster_items;  // a poster page's header items over its tiles
  for (std::size_t i = 0; i < printed.sides.size(); ++i) {
    const Side& side = printed.sides[i];
    const std::vector<int>& labels = a.labels[i];
    const auto& here = by_side[i];
    const std::string where = "side " + std::to_string(i + 1);
    // The owners of the job's ink on this side, each with the turn that
    // reads it.
    struct Owner {
      Rect rect;
      int turn;
      std::string name;
      bool header;  // carries the header: its items along the top and bottom
      std::set<int> items;  // items seen: 0-2 top left to right, 3-5 bottom
      int number = 0;  // the side number its header shows (0: not read)
    };
    std::vector<Owner> owners;
    const Rect sheet{0, 0, static_cast<double>(side.w), static_cast<double>(side.h)};
    const bool nup = job.layout == Layout::kTwoUp || job.layout == Layout::kFourUp;
    if (job.on_page == OnPage::kSheetStamp) {
      if (!here.empty()) owners.push_back({sheet, 0, "the sheet", false, {}});
    } else if (job.on_page == OnPage::kHeader && (nup || job.layout == Layout::kOneUp)) {
      // The header goes along the imageable edges of the sheet the page
      // lands on, read as its pages read: on an output paper or a page of
      // another paper the page does not fill its sheet.
      if (!here.empty() && reader_turn[i] >= 0) {
        int first = job.page_count;
        for (const Seen* s : here) first = std::min(first, s->page);
        const int turn = job.layout == Layout::kFourUp && sheet_frame[i] >= 0 ? sheet_frame[i] : reader_turn[i];
        owners.push_back({sheet, turn, "the sheet", true, {}, first / PagesPerSide(job.layout) + 1});
      }
    } else if (job.on_page == OnPage::kHeader && job.layout == Layout::kBookletTwoUp) {
      // Each booklet page: the half of the sheet that holds its pages.
      const bool across = side.w > side.h;
      for (int half = 0; half < 2; ++half) {
        Rect r = sheet;
        if (across) (half ? r.left : r.right) = side.w / 2.0;
        else (half ? r.top : r.bottom) = side.h / 2.0;
        for (const Seen* s : here)
          if (r.contains(s->cx(), s->cy()) && s->turn >= 0) {
            owners.push_back({r, reader_turn[i], "the booklet page of page " + std::to_string(s->page + 1), true, {},
                              s->page / 2 + 1});
            break;
          }
      }
    } else if (job.on_page != OnPage::kNothing) {
      for (const Seen* s : here)
        if (s->turn >= 0 || s->whole)
          owners.push_back({s->page_rect, std::max(s->turn, 0), "page " + std::to_string(s->page + 1),
                            job.on_page == OnPage::kHeader, {}, s->page + 1});
    }
    // Tile marks lie along the edges of a tile's printable area.
    const bool marks = job.tile_marks && IsPoster(job.layout);
    const Rect marks_area = marks ? Cells(job, side)[0] : Rect{};
    std::size_t stray = 0, off_band = 0;
    std::pair<double, double> first_stray{-1, -1}, first_off{-1, -1};
    std::size_t ink_total = 0;
    for (int y = 0; y < side.h; ++y)
      for (int x = 0; x < side.w; ++x) {
        if (labels[static_cast<std::size_t>(y) * side.w + x] != kInk) continue;
        ++ink_total;
        bool owned = false, banded = false;
        if (marks && OnAreaEdge(marks_area, x + 0.5, y + 0.5)) continue;
        for (Owner& o : owners) {
          if (!o.rect.contains(x + 0.5, y + 0.5, kOwnedSlack)) continue;
          owned = true;
          if (!o.header) {
            banded = true;
            continue;
          }
          const auto [fu, fv] = ReaderFraction(x + 0.5, y + 0.5, o.rect, o.turn);
          const double band = nup || job.layout == Layout::kBookletTwoUp ? 0.08 : 0.11;
          if (fv < band || fv > 1 - band) {
            banded = true;
            o.items.insert((fv < band ? 0 : 3) + std::min(2, static_cast<int>(fu * 3)));
          }
        }
        if (!owned) {
          if (!stray) first_stray = {x, y};
          ++stray;
        } else if (!banded) {
          if (!off_band) first_off = {x, y};
          ++off_band;
        }
      }
    if (stray > 3)
      faults.push_back(where + Fmt(": %.0f pixels of ink outside what they belong to (the first at %.0f, %.0f)",
                                   static_cast<double>(stray),
                                   first_stray.first, first_stray.second));
    if (off_band > 3)
      faults.push_back(where + Fmt(": %.0f pixels of header ink away from the top and bottom edges (the first at "
                                   "%.0f, %.0f)",
                                   static_cast<double>(off_band), first_off.first, first_off.second));
    if (job.on_page == OnPage::kSheetStamp && !here.empty() && ink_total < 10)
      faults.push_back(where + ": the sheet stamp is missing");
    // The side number at the bottom left, the document's name at the top
    // right: each item where its position puts it, the number the side's.
    // A poster's tile shows the items of its part of the page only.
    for (const Owner& o : owners) {
      if (!o.header || !o.number || (!o.items.count(3) && !o.items.count(2))) continue;
      const View v{side.w, side.h, side.rgb.data()};
      const double band = nup || job.layout == Layout::kBookletTwoUp ? 0.08 : 0.11;
      const int most = std::max(2 * job.page_count, o.number + 2);
      const Rect* tile = marks ? &marks_area : nullptr;
      const Coverage ink =
          o.items.count(3) ? ItemInk(v, labels, job.page_count, o.rect, o.turn, 3, band, tile) : Coverage{};
      const auto [read, margin] = o.items.count(3) ? ReadNumber(ink, most, o.number) : std::pair{o.number, 0.0};
      if (std::getenv("MORVA_RULE_DUMP")) {
        std::fprintf(stderr, "%s, %s: side number read %d (margin %.3f), %dx%d\n", where.c_str(), o.name.c_str(), read,
                     margin, ink.w, ink.h);
        for (int y = 0; y < ink.h; ++y) {
          for (int x = 0; x < ink.w; ++x) std::fputc(" .:-=+*#%@"[ink.a[static_cast<std::size_t>(y) * ink.w + x] * 9 / 255], stderr);
          std::fputc('\n', stderr);
        }
      }
      if (read < 0)
        faults.push_back(where + ": " + o.name + " shows the document's name where its side number belongs");
      // Digits under nine pixels high (a booklet's halves) are told apart
      // less surely: only a clearly better other number counts.
      else if (read != o.number && margin > (ink.h < 9 ? 0.1 : 0.03))
        faults.push_back(where + ": " + o.name + Fmt(" shows side number %.0f, not %.0f", read, o.number));
      if (o.items.count(2) && !ReadsAsName(ItemInk(v, labels, job.page_count, o.rect, o.turn, 2, band, tile), most))
        faults.push_back(where + ": " + o.name + " shows a number where the document's name belongs");
    }
    for (const Owner& o : owners) {
      if (o.header && job.layout == Layout::kPoster2x2) poster_items[std::stoi(o.name.substr(5)) - 1].insert(o.items.begin(), o.items.end());
      if (job.layout == Layout::kPoster2x2 || !o.header) continue;
      for (int item = 0; item < 6; ++item)
        if (!o.items.count(item)) {
          static const char* const kItem[6] = {"top left", "top centre", "top right", "bottom left", "bottom centre",
                                               "bottom right"};
          faults.push_back(where + ": " + o.name + " lacks its " + kItem[item] + " header item");
        }
    }
    // Each page's stamp whole on it, where its position puts it on the
    // page as read (the stamp rule judges the page's area alone).
    const std::vector<char> mark_pixels = marks && job.page_stamp() ? TileMarkPixels(job, side) : std::vector<char>{};
    if (job.page_stamp())
      for (const Seen* s : here) {
        if (!s->whole) continue;
        std::size_t in = 0;
        for (int y = std::max(0, static_cast<int>(s->page_rect.top)); y < std::min<int>(side.h, static_cast<int>(s->page_rect.bottom)); ++y)
          for (int x = std::max(0, static_cast<int>(s->page_rect.left)); x < std::min<int>(side.w, static_cast<int>(s->page_rect.right)); ++x)
            in += labels[static_cast<std::size_t>(y) * side.w + x] == kInk;
        if (in < 6) {
          faults.push_back(where + ": page " + std::to_string(s->page + 1) + " lacks its stamp");
          continue;
        }
        if (s->turn < 0) continue;
        for (const std::string& f : PageStampFaults(job, View{side.w, side.h, side.rgb.data()}, labels, *s,
                                                    pages[static_cast<std::size_t>(s->page)],
                                                    marks ? &mark_pixels : nullptr))
          faults.push_back(where + ": page " + std::to_string(s->page + 1) + "'s stamp: " + f);
      }
  }
  // Tile marks: every tile sheet's corner marks and edge ticks at the
  // edges of its own printable area.
  if (job.tile_marks && IsPoster(job.layout))
    for (std::size_t i = 0; i < printed.sides.size(); ++i)
      if (!a.read[i].pages.empty())
        for (const std::string& mark : MissingTileMarks(job, printed.sides[i]))
          faults.push_back("side " + std::to_string(i + 1) + ": its tile mark " + mark + " is missing");
  // A poster page's header: each item over its tiles.
  if (job.layout == Layout::kPoster2x2 && job.on_page == OnPage::kHeader)
    for (int p = 0; p < job.page_count; ++p)
      if (poster_items[p].size() != 6)
        faults.push_back("page " + std::to_string(p + 1) + ": " + std::to_string(poster_items[p].size()) +
                         " of its 6 header items over its tiles");
  return faults;
}

}  // namespace morva::test::rule
