#include "page_geometry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace morva::tools::render {

// ---- paths far larger than the page ----
// A path drawn through a hostile matrix may reach millions of pixels past
// the page, where cairo's fixed-point coordinates no longer hold and its
// stroker works on every pixel of it. Such a path is cut to a rectangle
// around the page before cairo sees it.


namespace {

bool HullMeets(const Box& r, std::initializer_list<Pt> pts) {
  Box b;
  for (const Pt& p : pts) {
    b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
  }
  return b.x0 <= r.x1 && b.x1 >= r.x0 && b.y0 <= r.y1 && b.y1 >= r.y0;
}

}  // namespace


namespace {

// The length of a cubic curve in the page's units (`inv` maps pixel steps
// back): the mean of its chord and control polygon, over 2^depth parts.
double CurveLength(Pt a, Pt b, Pt c, Pt d, const cairo_matrix_t& inv, int depth) {
  auto len = [&](Pt p, Pt q) {
    double dx = q.x - p.x, dy = q.y - p.y;
    cairo_matrix_transform_distance(&inv, &dx, &dy);
    return std::hypot(dx, dy);
  };
  const double chord = len(a, d), poly = len(a, b) + len(b, c) + len(c, d);
  if (depth == 0 || poly - chord <= 1e-3 * chord) return (chord + poly) / 2;
  auto mid = [](Pt p, Pt q) { return Pt{(p.x + q.x) / 2, (p.y + q.y) / 2}; };
  const Pt ab = mid(a, b), bc = mid(b, c), cd = mid(c, d), abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
  return CurveLength(a, ab, abc, m, inv, depth - 1) + CurveLength(m, bcd, cd, d, inv, depth - 1);
}

}  // namespace

namespace {

// A cubic curve as lines (its end points, without its start), finely only
// where its hull meets r: a part wholly outside r stays one chord, which
// lies outside r as well, and keeps the curve's length for dash phases.
void FlattenCubic(Pt a, Pt b, Pt c, Pt d, const Box& r, const cairo_matrix_t& inv, int depth,
                  std::vector<PathPt>* out) {
  const double fx1 = b.x - (2 * a.x + d.x) / 3, fy1 = b.y - (2 * a.y + d.y) / 3;
  const double fx2 = c.x - (a.x + 2 * d.x) / 3, fy2 = c.y - (a.y + 2 * d.y) / 3;
  const bool flat = std::max(std::hypot(fx1, fy1), std::hypot(fx2, fy2)) <= 0.1;
  if (depth == 0 || flat) {
    out->push_back({d});
    return;
  }
  if (!HullMeets(r, {a, b, c, d})) {
    out->push_back({d, CurveLength(a, b, c, d, inv, 8)});
    return;
  }
  auto mid = [](Pt p, Pt q) { return Pt{(p.x + q.x) / 2, (p.y + q.y) / 2}; };
  const Pt ab = mid(a, b), bc = mid(b, c), cd = mid(c, d), abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
  FlattenCubic(a, ab, abc, m, r, inv, depth - 1, out);
  FlattenCubic(m, bcd, cd, d, r, inv, depth - 1, out);
}

}  // namespace


// The subpaths of a recorded path as polylines, as cairo reads them: a
// line or curve after a close starts a new subpath at the closed one's start.
std::vector<Polyline> Polylines(const std::vector<DevSeg>& path, const Box& r, const cairo_matrix_t& inv) {
  std::vector<Polyline> out;
  Pt start{0, 0};
  bool open = false;
  for (const DevSeg& s : path) {
    if (s.kind == DevSeg::kMove) {
      start = {s.p[0], s.p[1]};
      out.push_back({{{start}}, false});
      open = true;
      continue;
    }
    if (s.kind == DevSeg::kClose) {
      if (open) out.back().closed = true;
      open = false;
      continue;
    }
    if (!open) {
      out.push_back({{{start}}, false});
      open = true;
    }
    std::vector<PathPt>& pts = out.back().pts;
    if (s.kind == DevSeg::kLine)
      pts.push_back({{s.p[0], s.p[1]}});
    else
      FlattenCubic(pts.back().p, {s.p[0], s.p[1]}, {s.p[2], s.p[3]}, {s.p[4], s.p[5]}, r, inv, 18, &pts);
  }
  return out;
}

// The part [t0, t1] of the line a-b inside r; false when none.
bool ClipLine(Pt a, Pt b, const Box& r, double* t0, double* t1) {
  *t0 = 0, *t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - r.x0, r.x1 - a.x, a.y - r.y0, r.y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) *t0 = std::max(*t0, t);
    else *t1 = std::min(*t1, t);
  }
  return *t0 <= *t1;
}

// A closed polygon cut to r (Sutherland-Hodgman): inside r it covers the
// same points with the same winding as before.
std::vector<Pt> ClipPolygon(std::vector<Pt> poly, const Box& r) {
  for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
    auto inside = [&](Pt p) {
      return edge == 0 ? p.x >= r.x0 : edge == 1 ? p.x <= r.x1 : edge == 2 ? p.y >= r.y0 : p.y <= r.y1;
    };
    auto cross = [&](Pt a, Pt b) {
      const double t = edge == 0 ? (r.x0 - a.x) / (b.x - a.x)
                       : edge == 1 ? (r.x1 - a.x) / (b.x - a.x)
                       : edge == 2 ? (r.y0 - a.y) / (b.y - a.y)
                                   : (r.y1 - a.y) / (b.y - a.y);
      return Pt{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    };
    std::vector<Pt> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Pt a = poly[i == 0 ? poly.size() - 1 : i - 1], b = poly[i];
      if (inside(b)) {
        if (!inside(a)) out.push_back(cross(a, b));
        out.push_back(b);
      } else if (inside(a)) {
        out.push_back(cross(a, b));
      }
    }
    poly = std::move(out);
  }
  return poly;
}

// ---- thin smoothed lines ----
// A pen of round joins and caps a few pixels wide traces the union of
// capsules: each line of the path grown by the pen's radius. Such a line is
// inked here straight into the page's pixels, each pixel by its centre's
// distance to the nearest line (a pixel whose centre lies on the pen's edge
// is half inked), at a fraction of the cost of cairo's stroker and scan
// converter on long thin lines. Each pixel is inked once, by the nearest of
// the lines within the pen's reach along the path, so a join is not inked
// twice.


namespace {

// The least whole number >= v and the greatest <= v, held within [lo, hi]
// (without the library's rounding calls, which cost more than the pixels
// of a thin line's row).
inline int CeilWithin(double v, int lo, int hi) {
  if (!(v > lo)) return lo;
  if (v >= hi) return hi;
  const int i = static_cast<int>(v);
  return i < v ? i + 1 : i;
}

namespace {

}  // namespace
// The same without a branch, for rows made together.
inline int CeilClamped(double v, int lo, int hi) {
  const double c = std::min(std::max(v, static_cast<double>(lo)), static_cast<double>(hi));
  const int i = static_cast<int>(c);
  return i + (i < c);
}
inline int FloorClamped(double v, int lo, int hi) {
  const double c = std::min(std::max(v, static_cast<double>(lo)), static_cast<double>(hi));
  const int i = static_cast<int>(c);
  return i - (i > c);
}
inline int FloorWithin(double v, int lo, int hi) {
  if (!(v < hi)) return hi;
  if (v <= lo) return lo;
  const int i = static_cast<int>(v);
  return i > v ? i - 1 : i;
}

}  // namespace


namespace {

struct Capsule {
  Pt a;
  double dx, dy, len2, len, inv_len, inv_len2;
  Box box;  // the centres of the pixels it may ink lie within
  // The squared distance of (a.x + rx, a.y + ry) from the line.
  double Dist2(double rx, double ry) const {
    const double along = rx * dx + ry * dy;
    if (along <= 0) return rx * rx + ry * ry;
    if (along >= len2) return (rx - dx) * (rx - dx) + (ry - dy) * (ry - dy);
    const double across = rx * dy - ry * dx;
    return across * across * inv_len2;
  }
  double Dist2At(double x, double y) const { return Dist2(x - a.x, y - a.y); }
};

}  // namespace

// One subpath (its points; a closed one returns to its first) drawn with a
// round pen of `radius` pixels in the colour of `page`.
void InkCapsules(const std::vector<Pt>& pts, bool closed, double radius, const PagePixels& page) {
  if (pts.empty() || (!closed && pts.size() < 2)) return;
  const std::size_t n = closed ? pts.size() : pts.size() - 1;
  const double reach = radius + 0.5, reach2 = reach * reach;
  InkOnPaper ink;
  ink.SetInk(page.rgb);
  std::vector<Capsule> caps(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Pt a = pts[k], b = pts[(k + 1) % pts.size()];
    Capsule& c = caps[k];
    c.a = a, c.dx = b.x - a.x, c.dy = b.y - a.y;
    c.len2 = c.dx * c.dx + c.dy * c.dy, c.len = std::sqrt(c.len2);
    c.inv_len = c.len > 0 ? 1 / c.len : 0, c.inv_len2 = c.inv_len * c.inv_len;
    c.box = {std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
             std::max(a.y, b.y) + reach};
  }
  // The lines that may come within the pen's reach of line i along the
  // path: those with less than twice the reach of path between them.
  constexpr std::size_t kMostNear = 16;
  std::vector<std::size_t> near, rows;
  std::vector<std::pair<double, double>> spans;
  // The starts of a line's rows, by row from its top.
  struct RowStarts {
    std::vector<int> left, right;
    std::vector<double> along, across, up, down;  // up, down: the run of `along`, widened
    std::vector<std::uint8_t> drawn, meets, middle;  // meets: a span, or the line has no length
    void Resize(int n) {
      const auto size = static_cast<std::size_t>(n);
      if (left.size() >= size) return;
      for (auto* v : {&left, &right}) v->resize(size);
      for (auto* v : {&along, &across, &up, &down}) v->resize(size);
      for (auto* v : {&drawn, &meets, &middle}) v->resize(size);
    }
  } starts;
  for (std::size_t i = 0; i < n; ++i) {
    near.clear();
    double along = 0;
    for (std::size_t step = 1; step < n && step <= kMostNear && (closed || step <= i); ++step) {
      const std::size_t j = (i + n - step) % n;
      near.push_back(j);
      if ((along += caps[j].len) >= 2 * reach) break;
    }
    const std::size_t back = near.size();
    along = 0;
    for (std::size_t step = 1; step < n && step <= kMostNear && (closed || i + step < n); ++step) {
      const std::size_t j = (i + step) % n;
      if (std::find(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(back), j) !=
          near.begin() + static_cast<std::ptrdiff_t>(back))
        break;  // a short closed path: the lines behind reach this far
      near.push_back(j);
      if ((along += caps[j].len) >= 2 * reach) break;
    }
    const Capsule& c = caps[i];
    if (!std::isfinite(c.len2) || !std::isfinite(c.a.x) || !std::isfinite(c.a.y)) continue;
    // A nearer line is within the pen's reach of the pixel, so within
    // twice the reach of this line's axis: the stretches of this line
    // (positions along it, in its `along` units) beside which a near line
    // runs that close are the only ones where pixels are compared.
    spans.clear();
    if (c.len2 > 0) {
      std::size_t keep = 0;
      for (std::size_t j : near) {
        const Capsule& o = caps[j];
        const double h0 = (o.a.x - c.a.x) * c.dy - (o.a.y - c.a.y) * c.dx;  // across, times len
        const double h1 = h0 + o.dx * c.dy - o.dy * c.dx;
        const double w = 2 * reach * c.len;
        double t0 = 0, t1 = 1;
        if (h1 != h0) {
          double u0 = (-w - h0) / (h1 - h0), u1 = (w - h0) / (h1 - h0);
          if (u0 > u1) std::swap(u0, u1);
          t0 = std::max(t0, u0), t1 = std::min(t1, u1);
        } else if (std::fabs(h0) > w) {
          t0 = 1, t1 = 0;
        }
        if (t0 > t1) continue;
        const double s0 = (o.a.x + t0 * o.dx - c.a.x) * c.dx + (o.a.y + t0 * o.dy - c.a.y) * c.dy;
        const double s1 = (o.a.x + t1 * o.dx - c.a.x) * c.dx + (o.a.y + t1 * o.dy - c.a.y) * c.dy;
        spans.push_back({std::min(s0, s1) - w, std::max(s0, s1) + w});
        near[keep++] = j;
      }
      near.resize(keep);
    }
    const int top = CeilWithin(c.box.y0 - 0.5, page.top, page.height),
              bottom = FloorWithin(c.box.y1 - 0.5, page.top - 1, page.height - 1);
    const double inv_dy = std::fabs(c.dy) > 1e-12 ? 1 / c.dy : 0;
    // Each row's start: the pixels it looks at, the distances at the first
    // of them, and the run of `along` over them (a straight step a pixel,
    // widened for rounding). They are made for all the line's rows before
    // any is drawn, without a branch, so that the rows' arithmetic overlaps
    // and runs on two rows at a time (a row's few pixels end it
    // unforeseeably, and the processor would otherwise begin the next row's
    // arithmetic only then).
    const int count = std::max(0, bottom - top + 1);
    starts.Resize(count);
    {
      const double ax = c.a.x, ay = c.a.y, dx = c.dx, dy = c.dy, len2 = c.len2;
      const int width = page.width;
      const bool slanted = std::fabs(dy) > 1e-12;
      int* __restrict lefts = starts.left.data();
      int* __restrict rights = starts.right.data();
      double* __restrict alongs = starts.along.data();
      double* __restrict acrosses = starts.across.data();
      double* __restrict ups = starts.up.data();
      double* __restrict downs = starts.down.data();
      std::uint8_t* __restrict drawn = starts.drawn.data();
      std::uint8_t* __restrict meets = starts.meets.data();
      std::uint8_t* __restrict middle = starts.middle.data();
#if defined(__clang__)
// (An unoptimised build cannot vectorise: no warning of it.)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpass-failed"
#pragma clang loop vectorize(assume_safety)
#endif
      for (int k = 0; k < count; ++k) {
        const double yc = (top + k) + 0.5;
        // The part of the line within the reach of this row, and the pixels beside it.
        double t0 = 0, t1 = 1;
        if (slanted) {
          const double u0 = (yc - reach - ay) * inv_dy, u1 = (yc + reach - ay) * inv_dy;
          t0 = std::max(std::min(u0, u1), 0.0), t1 = std::min(std::max(u1, u0), 1.0);
        }
        drawn[k] = !(t0 > t1);
        const double xa = ax + t0 * dx, xb = ax + t1 * dx;
        const int left = CeilClamped(std::min(xa, xb) - reach - 0.5, 0, width);
        const int right = FloorClamped(std::max(xa, xb) + reach - 0.5, -1, width - 1);
        // Along the row the distance from the line's middle changes by a
        // constant step: only near its ends is a square root needed.
        const double ry = yc - ay, rx = left + 0.5 - ax;
        const double along = rx * dx + ry * dy, across = rx * dy - ry * dx;
        const double end = along + (right - left) * dx;
        const double lo = std::min(along, end), hi = std::max(along, end);
        const double slack = 1e-9 * (std::fabs(lo) + std::fabs(hi) + 1);
        lefts[k] = left, rights[k] = right;
        alongs[k] = along, acrosses[k] = across;
        ups[k] = hi + slack, downs[k] = lo - slack;
      }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
      // Pixels are compared with the near lines only in a row whose run of
      // `along` meets a span: most rows, away from the line's ends, meet
      // none. A row beside the line's middle has every pixel's `along`
      // (which strays from the run by far less than the slack) within the
      // line.
      std::fill_n(meets, count, len2 <= 0);
      for (const auto& [from, to] : spans)
        for (int k = 0; k < count; ++k) meets[k] |= static_cast<int>(from <= ups[k]) & static_cast<int>(to >= downs[k]);
      for (int k = 0; k < count; ++k) middle[k] = static_cast<int>(downs[k] > 0) & static_cast<int>(ups[k] < len2);
    }
    constexpr int kAhead = 2;
    for (int y = top; y <= bottom; ++y) {
      const int k = y - top;
      if (!starts.drawn[k]) continue;
      const int left = starts.left[k], right = starts.right[k];
      const bool near_row = starts.meets[k];
      double along = starts.along[k], across = starts.across[k];
      const double yc = y + 0.5, ry = yc - c.a.y;
      auto* row = reinterpret_cast<std::uint32_t*>(page.data + static_cast<std::ptrdiff_t>(y) * page.stride);
      // The rows below are drawn next: their pixels are asked for from
      // memory now, as this row is drawn (a steep line's rows lie a page's
      // stride apart, where the processor guesses nothing).
      if (y + kAhead <= bottom) {
        const auto* ahead = page.data + static_cast<std::ptrdiff_t>(y + kAhead) * page.stride;
        __builtin_prefetch(ahead + static_cast<std::ptrdiff_t>(left) * 4, 1);
        __builtin_prefetch(ahead + static_cast<std::ptrdiff_t>(right) * 4, 1);
      }
#if defined(__SSE2__)
      if (!near_row && starts.middle[k]) {
        // Beside the line's middle, with no near line to compare with:
        // each pixel's coverage by its distance from the line's axis,
        // without a branch, then the pixels inked four at a time (coverage
        // 0 leaves a pixel as it was; 255 inks it solid). A pixel at the
        // pen's reach or beyond (part <= 0) takes none, one a pixel or more
        // inside it all (its share is then 255 or more).
        const __m128d inv_len = _mm_set1_pd(c.inv_len), reach_2 = _mm_set1_pd(reach), k255 = _mm_set1_pd(255),
                      half = _mm_set1_pd(0.5), zero = _mm_setzero_pd(), sign = _mm_set1_pd(-0.0);
        // Two pixels' coverage from their distances, as two 32-bit numbers.
        const auto share = [&](double a0, double a1) {
          const __m128d d = _mm_mul_pd(_mm_andnot_pd(sign, _mm_set_pd(a1, a0)), inv_len);
          const __m128d v = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(reach_2, d), k255), half);
          return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, zero), k255));
        };
        for (int x = left; x <= right; x += 4) {
          const int run = std::min(4, right - x + 1);
          std::uint32_t four = 0;
          if (run == 4) {
            // The distances step by step as the pixels before drew them.
            const double a0 = across, a1 = a0 + c.dy, a2 = a1 + c.dy, a3 = a2 + c.dy;
            across = a3 + c.dy;
            const __m128i shares = _mm_unpacklo_epi64(share(a0, a1), share(a2, a3));
            const __m128i words = _mm_packs_epi32(shares, shares);
            four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
          } else {
            for (int p = 0; p < run; ++p, across += c.dy) {
              const double part = reach - std::fabs(across) * c.inv_len;
              four |= static_cast<std::uint32_t>(std::min(std::max(part * 255 + 0.5, 0.0), 255.0)) << 8 * p;
            }
          }
          if (!four) continue;
          if (x + 3 < page.width) {
            ink.OverFour(row + x, four);
            continue;
          }
          for (int p = 0; p < run; ++p, four >>= 8)
            if (const std::uint32_t a = four & 0xFFu) row[x + p] = a == 255 ? 0xFF000000u | page.rgb : ink.Over(row[x + p], a);
        }
        continue;
      }
#endif
      if (!near_row) {
        // No near line to compare with: each pixel is inked by its
        // distance alone.
        for (int x = left; x <= right; ++x, along += c.dx, across += c.dy) {
          double d;
          if (along > 0 && along < c.len2) {
            d = std::fabs(across) * c.inv_len;
            if (d >= reach) continue;
          } else {
            const double d2 = c.Dist2(x + 0.5 - c.a.x, ry);
            if (d2 >= reach2) continue;
            d = std::sqrt(d2);
          }
          const double cover = reach - d;
          row[x] = cover >= 1 ? 0xFF000000u | page.rgb : ink.Over(row[x], static_cast<std::uint32_t>(cover * 255 + 0.5));
        }
        continue;
      }
      rows.clear();
      for (std::size_t j : near)
        if (caps[j].box.y0 <= yc && yc <= caps[j].box.y1) rows.push_back(j);
      for (int x = left; x <= right; ++x, along += c.dx, across += c.dy) {
        const double xc = x + 0.5;
        double d, d2;
        if (along > 0 && along < c.len2) {
          d = std::fabs(across) * c.inv_len;
          if (d >= reach) continue;
          d2 = d * d;
        } else {
          d2 = c.Dist2(xc - c.a.x, ry);
          if (d2 >= reach2) continue;
          d = std::sqrt(d2);
        }
        bool mine = true;
        bool beside = c.len2 <= 0;
        if (!beside && !rows.empty())
          for (std::size_t k = 0; !beside && k < spans.size(); ++k)
            beside = along >= spans[k].first && along <= spans[k].second;
        if (beside)
          for (std::size_t j : rows) {
            const Capsule& o = caps[j];
            if (xc < o.box.x0 || xc > o.box.x1) continue;
            const double e2 = o.Dist2At(xc, yc);
            if (e2 < d2 || (e2 == d2 && j < i)) {
              mine = false;
              break;
            }
          }
        if (!mine) continue;
        const double cover = reach - d;
        if (cover >= 1) {
          row[x] = 0xFF000000u | page.rgb;
          continue;
        }
        row[x] = ink.Over(row[x], static_cast<std::uint32_t>(cover * 255 + 0.5));
      }
    }
  }
}

// The same unsmoothed: a pixel is inked when its centre lies within the
// pen, as a printer inks it. Each row of a capsule is one run of pixels,
// filled whole; a pixel inked twice keeps the same colour.
void FillCapsules(const std::vector<Pt>& pts, bool closed, double radius, const PagePixels& page) {
  if (pts.empty() || (!closed && pts.size() < 2)) return;
  const std::size_t n = closed ? pts.size() : pts.size() - 1;
  const double r2 = radius * radius;
  const std::uint32_t ink = 0xFF000000u | page.rgb;
  // The values of v with lo <= v * k <= hi (inv: 1 / k), narrowed into
  // [*from, *to].
  auto within = [](double k, double inv, double lo, double hi, double* from, double* to) {
    if (k == 0) {
      if (lo > 0 || hi < 0) *from = HUGE_VAL;
      return;
    }
    double a = lo * inv, b = hi * inv;
    if (a > b) std::swap(a, b);
    *from = std::max(*from, a), *to = std::min(*to, b);
  };
  for (std::size_t k = 0; k < n; ++k) {
    const Pt a = pts[k], b = pts[(k + 1) % pts.size()];
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy, len = std::sqrt(len2);
    if (!std::isfinite(len2) || !std::isfinite(a.x) || !std::isfinite(a.y)) continue;
    const double inv_dx = dx != 0 ? 1 / dx : 0, inv_dy = dy != 0 ? 1 / dy : 0;
    const int top = CeilWithin(std::min(a.y, b.y) - radius - 0.5, page.top, page.height);
    const int bottom = FloorWithin(std::max(a.y, b.y) + radius - 0.5, page.top - 1, page.height - 1);
    for (int y = top; y <= bottom; ++y) {
      const double yc = y + 0.5;
      // The row within the capsule: within the discs at its ends, or over
      // the line within the pen's reach of it.
      double lo = HUGE_VAL, hi = -HUGE_VAL;
      for (const Pt& c : {a, b}) {
        const double h = yc - c.y;
        if (h * h > r2) continue;
        const double w = std::sqrt(r2 - h * h);
        lo = std::min(lo, c.x - w), hi = std::max(hi, c.x + w);
      }
      if (len > 0) {
        // With X = x - a.x: 0 <= X dx + ry dy <= len2 and |X dy - ry dx| <= radius len.
        const double ry = yc - a.y;
        double from = -HUGE_VAL, to = HUGE_VAL;
        within(dx, inv_dx, -ry * dy, len2 - ry * dy, &from, &to);
        within(dy, inv_dy, ry * dx - radius * len, ry * dx + radius * len, &from, &to);
        if (from <= to) lo = std::min(lo, a.x + from), hi = std::max(hi, a.x + to);
      }
      if (lo > hi) continue;
      const int left = CeilWithin(lo - 0.5, 0, page.width), right = FloorWithin(hi - 0.5, -1, page.width - 1);
      auto* row = reinterpret_cast<std::uint32_t*>(page.data + static_cast<std::ptrdiff_t>(y) * page.stride);
      if (right >= left) std::fill_n(row + left, right - left + 1, ink);
    }
  }
}

}  // namespace morva::tools::render
