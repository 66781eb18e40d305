#include "stamp_rule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <set>
#include <sstream>
#include <utility>

namespace morva::test::stamp_rule {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInk = 0.3;  // a pixel this much the colour's is its ink

// The ink of one colour on a side, with its connected parts (8-connected)
// and the paper between them (4-connected): the paper reached from the
// side's edge is the outside, the rest lies enclosed.
struct Map {
  int w = 0, h = 0;
  std::vector<char> ink;
  std::vector<int> part;    // ink: its part; -1 paper
  std::vector<int> region;  // paper: its region, 0 the outside; -1 ink
  struct Part {
    std::size_t count = 0;
    Rect box{1 << 30, 1 << 30, -1, -1};
    bool outside = false;      // touches the outside
    std::set<int> regions;     // enclosed regions it touches
  };
  std::vector<Part> parts;
  std::vector<std::size_t> region_size;  // by region
  std::vector<Rect> region_box;

  int at(int x, int y) const { return y * w + x; }
};

void grow(Rect* r, int x, int y) {
  r->left = std::min(r->left, x), r->top = std::min(r->top, y);
  r->right = std::max(r->right, x + 1), r->bottom = std::max(r->bottom, y + 1);
}

Map read_map(const Side& side, const std::array<int, 3>& colour) {
  Map m;
  m.w = side.w, m.h = side.h;
  const std::size_t n = static_cast<std::size_t>(m.w) * m.h;
  m.ink.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) m.ink[i] = InkShare(side.rgb + 3 * i, colour) >= kInk;
  m.part.assign(n, -1);
  m.region.assign(n, -1);
  std::vector<int> queue;
  queue.reserve(n);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      const int i = m.at(x, y);
      if (!m.ink[i] || m.part[i] >= 0) continue;
      const int id = static_cast<int>(m.parts.size());
      m.parts.emplace_back();
      Map::Part& p = m.parts.back();
      queue.clear();
      queue.push_back(i);
      m.part[i] = id;
      for (std::size_t q = 0; q < queue.size(); ++q) {
        const int cx = queue[q] % m.w, cy = queue[q] / m.w;
        ++p.count;
        grow(&p.box, cx, cy);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = cx + dx, ny = cy + dy;
            if (nx < 0 || ny < 0 || nx >= m.w || ny >= m.h) continue;
            const int j = m.at(nx, ny);
            if (m.ink[j] && m.part[j] < 0) m.part[j] = id, queue.push_back(j);
          }
      }
    }
  // Paper regions: the outside first, from every edge pixel.
  auto fill = [&](int seed, int id) {
    queue.clear();
    queue.push_back(seed);
    m.region[seed] = id;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const int cx = queue[q] % m.w, cy = queue[q] / m.w;
      ++m.region_size[id];
      grow(&m.region_box[id], cx, cy);
      const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& d : nb) {
        const int nx = cx + d[0], ny = cy + d[1];
        if (nx < 0 || ny < 0 || nx >= m.w || ny >= m.h) continue;
        const int j = m.at(nx, ny);
        if (!m.ink[j] && m.region[j] < 0) m.region[j] = id, queue.push_back(j);
      }
    }
  };
  m.region_size.push_back(0);
  m.region_box.push_back(Rect{1 << 30, 1 << 30, -1, -1});
  for (int x = 0; x < m.w; ++x)
    for (int y : {0, m.h - 1})
      if (!m.ink[m.at(x, y)] && m.region[m.at(x, y)] < 0) fill(m.at(x, y), 0);
  for (int y = 0; y < m.h; ++y)
    for (int x : {0, m.w - 1})
      if (!m.ink[m.at(x, y)] && m.region[m.at(x, y)] < 0) fill(m.at(x, y), 0);
  for (std::size_t i = 0; i < n; ++i)
    if (!m.ink[i] && m.region[i] < 0) {
      m.region_size.push_back(0);
      m.region_box.push_back(Rect{1 << 30, 1 << 30, -1, -1});
      fill(static_cast<int>(i), static_cast<int>(m.region_size.size() - 1));
    }
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      const int i = m.at(x, y);
      if (!m.ink[i]) continue;
      Map::Part& p = m.parts[static_cast<std::size_t>(m.part[i])];
      const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& d : nb) {
        const int nx = x + d[0], ny = y + d[1];
        if (nx < 0 || ny < 0 || nx >= m.w || ny >= m.h) {
          p.outside = true;
          continue;
        }
        const int r = m.region[m.at(nx, ny)];
        if (r == 0) p.outside = true;
        else if (r > 0) p.regions.insert(r);
      }
    }
  return m;
}

// Distances (8-connected steps) from the pixels `from` marks, up to `most`.
std::vector<int> distances(const Map& m, const std::vector<char>& from, int most) {
  std::vector<int> d(from.size(), most + 1);
  std::vector<int> queue;
  for (std::size_t i = 0; i < from.size(); ++i)
    if (from[i]) d[i] = 0, queue.push_back(static_cast<int>(i));
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const int i = queue[q];
    if (d[i] >= most) continue;
    const int cx = i % m.w, cy = i / m.w;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = cx + dx, ny = cy + dy;
        if (nx < 0 || ny < 0 || nx >= m.w || ny >= m.h) continue;
        const int j = m.at(nx, ny);
        if (d[j] > d[i] + 1) d[j] = d[i] + 1, queue.push_back(j);
      }
  }
  return d;
}

// The text direction and the direction across it (down the letters) of a
// text turned counter-clockwise by `degrees`, in the side's pixels (y down).
struct Axes {
  double ux, uy, vx, vy;
  explicit Axes(double degrees) {
    const double a = degrees * kPi / 180;
    ux = std::cos(a), uy = -std::sin(a), vx = std::sin(a), vy = std::cos(a);
  }
};

// The extents of some parts' ink along and across the text, with its centre.
struct Extent {
  double u0 = 1e18, u1 = -1e18, v0 = 1e18, v1 = -1e18;
  std::size_t count = 0;
  Rect box{1 << 30, 1 << 30, -1, -1};
};
// Of the pixels within `within` that `take` takes (by their index).
template <typename Take>
Extent extent_where(const Map& m, const Rect& within, const Axes& a, Take take) {
  Extent e;
  for (int y = std::max(0, within.top); y < std::min(m.h, within.bottom); ++y)
    for (int x = std::max(0, within.left); x < std::min(m.w, within.right); ++x) {
      if (!take(m.at(x, y))) continue;
      const double cx = x + 0.5, cy = y + 0.5;
      const double u = cx * a.ux + cy * a.uy, v = cx * a.vx + cy * a.vy;
      e.u0 = std::min(e.u0, u), e.u1 = std::max(e.u1, u), e.v0 = std::min(e.v0, v), e.v1 = std::max(e.v1, v);
      ++e.count;
      grow(&e.box, x, y);
    }
  return e;
}

Extent extent_of(const Map& m, const std::set<int>& parts, const Axes& a) {
  Rect within{1 << 30, 1 << 30, -1, -1};
  for (int p : parts) {
    const Rect& b = m.parts[static_cast<std::size_t>(p)].box;
    within.left = std::min(within.left, b.left), within.top = std::min(within.top, b.top);
    within.right = std::max(within.right, b.right), within.bottom = std::max(within.bottom, b.bottom);
  }
  return extent_where(m, within, a, [&](int i) { return m.part[i] >= 0 && parts.count(m.part[i]) != 0; });
}

void centre_of(const Extent& e, const Axes& a, double* x, double* y) {
  const double u = (e.u0 + e.u1) / 2, v = (e.v0 + e.v1) / 2;
  // The axes are orthonormal: back by the transpose.
  *x = u * a.ux + v * a.vx;
  *y = u * a.uy + v * a.vy;
}

std::string rect_text(const Rect& r) {
  std::ostringstream s;
  s << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
  return s.str();
}

std::string num(double v) {
  std::ostringstream s;
  s.precision(1);
  s << std::fixed << v;
  return s.str();
}

// Ink outside the printable area.
void check_on_area(const Map& m, const Rect& area, std::vector<std::string>* faults, double slack = 0) {
  std::size_t outside = 0;
  int fx = -1, fy = -1;
  const int s = static_cast<int>(slack);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      if (m.ink[m.at(x, y)] && (x < area.left - s || x >= area.right + s || y < area.top - s || y >= area.bottom + s)) {
        if (!outside) fx = x, fy = y;
        ++outside;
      }
  if (outside)
    faults->push_back(std::to_string(outside) + " pixels of ink outside the printable area " + rect_text(area) +
                      ", the first at (" + std::to_string(fx) + "," + std::to_string(fy) + ")");
}

// A box against the area's edges as `position` asks.
void check_placed(const Rect& box, double cx, double cy, const Rect& area, int position, double edge_slack,
                  double centre_slack, const std::string& what, std::vector<std::string>* faults) {
  const int hpos = position >> 8, vpos = position & 0xFF;
  auto off = [&](const char* edge, double have, double want, double slack) {
    if (std::fabs(have - want) > slack)
      faults->push_back(what + " " + edge + " at " + num(have) + ", asked at " + num(want) + " (within " + num(slack) +
                        ")");
  };
  if (hpos == 1) off("left edge", box.left, area.left, edge_slack);
  if (hpos == 3) off("right edge", box.right, area.right, edge_slack);
  if (hpos == 2) off("centre across", cx, (area.left + area.right) / 2.0, centre_slack);
  if (vpos == 1) off("top edge", box.top, area.top, edge_slack);
  if (vpos == 3) off("bottom edge", box.bottom, area.bottom, edge_slack);
  if (vpos == 2) off("centre down", cy, (area.top + area.bottom) / 2.0, centre_slack);
}

bool near_edge(const Rect& box, const Rect& area, double margin) {
  return box.left < area.left + margin || box.top < area.top + margin || box.right > area.right - margin ||
         box.bottom > area.bottom - margin;
}

// Repetitions: copies of the stamp as drawn alone, found wherever nearly
// all of the shape's ink is (repetitions may touch, so no part of the side
// need be one repetition's); each whole one must have no other ink in its
// box.
void check_apart(const Map& m, const Shape& alone, const Rect& area, int band, std::vector<Found>* found,
                 std::vector<std::string>* faults) {
  int ax = -1, ay = -1;
  std::size_t shape_ink = 0;
  std::vector<std::pair<int, int>> samples;  // a few of the shape's pixels, tried first
  for (int y = 0; y < alone.h; ++y)
    for (int x = 0; x < alone.w; ++x)
      if (alone.ink[static_cast<std::size_t>(y) * alone.w + x]) {
        if (ax < 0) ax = x, ay = y;
        ++shape_ink;
      }
  if (ax < 0) {
    faults->push_back("the stamp drawn alone has no ink");
    return;
  }
  for (std::size_t k = 0, seen = 0; k < alone.ink.size(); ++k)
    if (alone.ink[k] && seen++ % std::max<std::size_t>(1, shape_ink / 24) == 0)
      samples.push_back({static_cast<int>(k % alone.w), static_cast<int>(k / alone.w)});
  auto shape_at = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < alone.w && y < alone.h && alone.ink[static_cast<std::size_t>(y) * alone.w + x];
  };
  auto ink_at = [&](int x, int y) { return x >= 0 && y >= 0 && x < m.w && y < m.h && m.ink[m.at(x, y)]; };
  auto near_ink = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (ink_at(x + dx, y + dy)) return true;
    return false;
  };
  std::vector<std::pair<int, int>> seeds;  // where the shape's first pixel may lie
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (ink_at(x, y)) seeds.push_back({x, y});
  std::vector<std::pair<int, int>> taken;
  std::size_t whole = 0;
  for (const auto& [sx, sy] : seeds) {
    const int ox = sx - ax, oy = sy - ay;
    const Rect box{ox, oy, ox + alone.w, oy + alone.h};
    if (box.left < area.left || box.top < area.top || box.right > area.right || box.bottom > area.bottom) continue;
    bool again = false;
    for (const auto& [tx, ty] : taken) again = again || (std::abs(tx - ox) <= 3 && std::abs(ty - oy) <= 3);
    if (again) continue;
    std::size_t missed = 0;
    for (const auto& [x, y] : samples) missed += !near_ink(ox + x, oy + y);
    if (missed > 1) continue;
    const std::size_t most_missed = shape_ink / 20;
    missed = 0;
    for (int y = 0; y < alone.h && missed <= most_missed; ++y)
      for (int x = 0; x < alone.w && missed <= most_missed; ++x)
        if (shape_at(x, y) && !near_ink(ox + x, oy + y)) ++missed;
    if (missed > most_missed) continue;
    taken.push_back({ox, oy});
    const std::size_t hit = shape_ink - missed;
    ++whole;
    // Frames of neighbouring cells touch (boxes along their sides, circles
    // at a point), a frame's line wide: ink along the box's edge is no
    // overprint.
    // A repetition's text and frame each land on whole pixels, so its text
    // may sit up to two pixels otherwise in its frame than when drawn
    // alone: ink that near the shape is its own.
    std::size_t foreign = 0;
    for (int y = band; y < alone.h - band; ++y)
      for (int x = band; x < alone.w - band; ++x) {
        if (!ink_at(ox + x, oy + y)) continue;
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; ++dy)
          for (int dx = -2; dx <= 2 && !near; ++dx) near = shape_at(x + dx, y + dy);
        foreign += !near;
      }
    Found f;
    f.box = box;
    f.ink = hit;
    found->push_back(f);
    if (foreign > std::max<std::size_t>(8, shape_ink / 20)) {
      faults->push_back("the repetition at " + rect_text(box) + " has " + std::to_string(foreign) +
                        " pixels of other repetitions' ink in its box");
      return;
    }
  }
  if (!whole) faults->push_back("no whole repetition of the stamp as drawn alone (repetitions overprint one another)");
}

Shape shape_of(const Map& m) {
  Rect box{1 << 30, 1 << 30, -1, -1};
  for (const Map::Part& p : m.parts) {
    box.left = std::min(box.left, p.box.left), box.top = std::min(box.top, p.box.top);
    box.right = std::max(box.right, p.box.right), box.bottom = std::max(box.bottom, p.box.bottom);
  }
  Shape s;
  if (box.right < 0) return s;
  s.w = box.right - box.left, s.h = box.bottom - box.top;
  s.ink.assign(static_cast<std::size_t>(s.w) * s.h, 0);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) s.ink[static_cast<std::size_t>(y) * s.w + x] = m.ink[m.at(box.left + x, box.top + y)];
  return s;
}

// A text's ink along its direction, in kBins equal steps from its start
// to its end, as shares of the whole.
constexpr int kBins = 48;
using Profile = std::array<double, kBins>;

template <typename Take>
Profile profile_where(const Map& m, const Rect& within, const Axes& a, const Extent& e, Take take) {
  Profile p{};
  double total = 0;
  const double span = std::max(1.0, e.u1 - e.u0);
  for (int y = std::max(0, within.top); y < std::min(m.h, within.bottom); ++y)
    for (int x = std::max(0, within.left); x < std::min(m.w, within.right); ++x) {
      if (!take(m.at(x, y))) continue;
      const double u = (x + 0.5) * a.ux + (y + 0.5) * a.uy;
      const int bin = std::clamp(static_cast<int>((u - e.u0) / span * kBins), 0, kBins - 1);
      p[static_cast<std::size_t>(bin)] += 1, total += 1;
    }
  if (total > 0)
    for (double& v : p) v /= total;
  return p;
}

Profile profile_of(const Shape& s) {
  Profile p{};
  double total = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      if (s.ink[static_cast<std::size_t>(y) * s.w + x]) {
        const int bin = std::clamp(static_cast<int>((x + 0.5) / std::max(1, s.w) * kBins), 0, kBins - 1);
        p[static_cast<std::size_t>(bin)] += 1, total += 1;
      }
  if (total > 0)
    for (double& v : p) v /= total;
  return p;
}

// How far two profiles lie apart: the sum of their bins' differences,
// each profile smoothed over three bins first (a glyph a pixel off).
double profile_distance(const Profile& a, const Profile& b, bool reversed) {
  auto smooth = [](const Profile& p, int i) {
    double v = 0;
    int n = 0;
    for (int k = std::max(0, i - 1); k <= std::min(kBins - 1, i + 1); ++k) v += p[static_cast<std::size_t>(k)], ++n;
    return v / n;
  };
  double d = 0;
  for (int i = 0; i < kBins; ++i) d += std::fabs(smooth(a, i) - smooth(b, reversed ? kBins - 1 - i : i));
  return d;
}

// The text reads the way the level text does: its ink along its direction
// nearer the level text's than the level text's end over end.
void check_direction(const Profile& found, const Shape& level, const std::string& what,
                     std::vector<std::string>* faults) {
  const Profile want = profile_of(level);
  const double ahead = profile_distance(found, want, false), back = profile_distance(found, want, true);
  if (back < ahead * 0.8 && ahead - back > 0.02)
    faults->push_back(what + " reads the wrong way: its ink along the text is the level text's end over end (" +
                      num(ahead) + " from it, " + num(back) + " from it reversed)");
}

}  // namespace

Shape ShapeOf(const Side& side, const std::array<int, 3>& colour) { return shape_of(read_map(side, colour)); }

double InkShare(const std::uint8_t* rgb, const std::array<int, 3>& colour) {
  double sum = 0, lo = 2, hi = -1;
  int dark = 0;
  for (int c = 0; c < 3; ++c) {
    if (colour[c] > 200) {
      // A channel the colour keeps bright stays bright in its ink.
      if (rgb[c] < colour[c] - 70) return 0;
      continue;
    }
    const double share = (255.0 - rgb[c]) / (255.0 - colour[c]);
    sum += share, lo = std::min(lo, share), hi = std::max(hi, share);
    ++dark;
  }
  if (!dark) return 0;
  if (hi - lo > 0.4) return 0;  // another colour's ink
  return std::clamp(sum / dark, 0.0, 1.0);
}

double LevelLength(const Side& side, const std::array<int, 3>& colour) {
  int left = side.w, right = -1;
  for (int y = 0; y < side.h; ++y)
    for (int x = 0; x < side.w; ++x)
      if (InkShare(side.rgb + 3 * (static_cast<std::size_t>(y) * side.w + x), colour) >= kInk)
        left = std::min(left, x), right = std::max(right, x);
  return right < left ? 0 : right - left + 1;
}

Reading ReadStamps(const Side& side, const Asked& asked) {
  Reading out;
  const Map m = read_map(side, asked.colour);
  const Axes axes(asked.angle);
  // Repetitions over the sheet run on to its edges, where the sheet cuts them.
  if (!asked.repeated) check_on_area(m, asked.area, &out.faults, asked.outside_slack);
  if (m.parts.empty()) {
    out.faults.push_back("no stamp ink");
    return out;
  }
  out.shape = shape_of(m);
  if (asked.repeated && !asked.alone) out.faults.push_back("repetitions need the stamp as drawn alone");
  const double em = asked.em;
  const double pen = std::max(1.0, 0.07 * em);
  const double length_slack = 0.06 * em + 3;
  // Repetitions' frames touch their neighbours' along the cells' edges.
  const int band = asked.frame ? static_cast<int>(std::ceil(pen)) + 3 : 1;
  if (asked.frame == 0) {
    if (asked.repeated) {
      if (asked.alone) check_apart(m, *asked.alone, asked.area, band, &out.found, &out.faults);
      return out;
    }
    std::set<int> all;
    for (std::size_t i = 0; i < m.parts.size(); ++i) all.insert(static_cast<int>(i));
    const Extent e = extent_of(m, all, axes);
    Found f;
    f.box = e.box;
    f.along = e.u1 - e.u0 + 1;
    f.across = e.v1 - e.v0 + 1;
    f.ink = e.count;
    centre_of(e, axes, &f.cx, &f.cy);
    out.found.push_back(f);
    check_placed(f.box, f.cx, f.cy, asked.area, asked.position, 0.4 * em + 3, 0.2 * em + 3, "the stamp's ink",
                 &out.faults);
    if (asked.level)
      check_direction(profile_where(m, e.box, axes, e, [&](int i) { return m.part[i] >= 0; }), *asked.level,
                      "the stamp's text", &out.faults);
    if (asked.length > 0 && f.along < asked.length - length_slack)
      out.faults.push_back("the text is " + num(f.along) + " long, " + num(asked.length) + " when drawn whole");
    return out;
  }

  // Framed: every enclosed region larger than a glyph's counter is a
  // frame's inside; the parts around it reaching the outside are its frame,
  // the others inside it its glyphs.
  const double big = 0.4 * em * em;
  std::vector<char> is_big(m.region_size.size(), 0);
  for (std::size_t r = 1; r < m.region_size.size(); ++r) is_big[r] = m.region_size[r] >= big;
  std::vector<char> big_pixels(m.ink.size(), 0), outside_pixels(m.ink.size(), 0);
  for (std::size_t i = 0; i < m.ink.size(); ++i) {
    if (m.region[i] > 0 && is_big[static_cast<std::size_t>(m.region[i])]) big_pixels[i] = 1;
    if (m.region[i] == 0) outside_pixels[i] = 1;
  }
  const int reach = static_cast<int>(std::ceil(pen)) + 3;
  const std::vector<int> to_inside = distances(m, big_pixels, reach);
  const std::vector<int> to_outside = distances(m, outside_pixels, reach);
  struct Stamp {
    int region;
    std::set<int> frame, glyphs;
  };
  std::vector<Stamp> stamps;
  for (std::size_t r = 1; r < m.region_size.size(); ++r)
    if (is_big[r]) stamps.push_back({static_cast<int>(r), {}, {}});
  std::vector<int> bigs_of(m.parts.size(), 0);
  for (std::size_t p = 0; p < m.parts.size(); ++p) {
    const Map::Part& part = m.parts[p];
    for (Stamp& s : stamps)
      if (part.regions.count(s.region)) {
        (part.outside ? s.frame : s.glyphs).insert(static_cast<int>(p));
        ++bigs_of[p];
      }
  }
  // The frames' size: the largest whole one's box.
  double size = 0;
  for (const Stamp& s : stamps) {
    const Rect& b = m.region_box[static_cast<std::size_t>(s.region)];
    size = std::max<double>(size, std::max(b.right - b.left, b.bottom - b.top) + 2 * pen);
  }
  const double margin = asked.repeated ? size + 2 : 0;
  for (const Stamp& s : stamps) {
    Found f;
    f.framed = true;
    const Extent frame = extent_of(m, s.frame, axes);
    f.frame = frame.box;
    std::set<int> all = s.frame;
    all.insert(s.glyphs.begin(), s.glyphs.end());
    f.box = extent_of(m, all, axes).box;
    if (asked.repeated && near_edge(f.box, asked.area, 2)) continue;  // cut by the area's edge
    // The frame's line: its pixels near the outside. A glyph touching the
    // line from inside joins its part; its ink is the rest of the part.
    const int line = static_cast<int>(std::ceil(pen)) + 1;
    const Extent text = extent_where(m, f.box, axes, [&](int i) {
      const int p = m.part[i];
      return p >= 0 && (s.glyphs.count(p) || (s.frame.count(p) && to_outside[i] > line));
    });
    f.along = text.count ? text.u1 - text.u0 + 1 : 0;
    f.across = text.count ? text.v1 - text.v0 + 1 : 0;
    f.ink = frame.count + text.count;
    if (text.count) centre_of(text, axes, &f.cx, &f.cy);
    out.found.push_back(f);
    const std::string where = "the frame at " + rect_text(f.frame);
    if (s.frame.empty()) {
      out.faults.push_back(where + " is no frame: nothing around it reaches the outside");
      continue;
    }
    if (!text.count) out.faults.push_back(where + " encloses no text");
    if (text.count && asked.level && !asked.repeated)
      check_direction(profile_where(m, f.box, axes, text,
                                    [&](int i) {
                                      const int p = m.part[i];
                                      return p >= 0 && (s.glyphs.count(p) || (s.frame.count(p) && to_outside[i] > line));
                                    }),
                      *asked.level, where + ": its text", &out.faults);
    // Ink of the frame's part away from its inside: a glyph across the line.
    std::size_t stray = 0;
    int sx = -1, sy = -1;
    for (int y = f.frame.top; y < f.frame.bottom; ++y)
      for (int x = f.frame.left; x < f.frame.right; ++x) {
        const int i = m.at(x, y);
        if (m.part[i] < 0 || !s.frame.count(m.part[i])) continue;
        if (to_inside[i] > reach - 1) {
          if (!stray) sx = x, sy = y;
          ++stray;
        }
      }
    if (stray)
      out.faults.push_back(where + ": " + std::to_string(stray) + " pixels of glyph ink across its line, the first at (" +
                           std::to_string(sx) + "," + std::to_string(sy) + ")");
    for (int p : s.frame)
      if (bigs_of[static_cast<std::size_t>(p)] > 1) {
        out.faults.push_back(where + " runs into another frame");
        break;
      }
    if (text.count) {
      double fx = 0, fy = 0;
      centre_of(frame, axes, &fx, &fy);
      const double off = std::hypot(f.cx - fx, f.cy - fy);
      if (off > 0.15 * em + 3)
        out.faults.push_back(where + ": its text's centre lies " + num(off) + " from the frame's");
    }
  }
  // Ink reaching the outside around no frame's inside: glyphs outside every
  // frame (repetitions cut by the area's edge aside).
  for (std::size_t p = 0; p < m.parts.size(); ++p) {
    const Map::Part& part = m.parts[p];
    if (bigs_of[p] || (asked.repeated && near_edge(part.box, asked.area, margin))) continue;
    out.faults.push_back("ink outside every frame at " + rect_text(part.box));
    break;
  }
  if (asked.repeated) {
    if (asked.alone) {
      std::vector<Found> copies;
      check_apart(m, *asked.alone, asked.area, band, &copies, &out.faults);
    }
    return out;
  }
  if (out.found.size() != 1) {
    out.faults.push_back(std::to_string(out.found.size()) + " closed frames where one stamp was asked");
    return out;
  }
  const Found& f = out.found.front();
  double fx = (f.frame.left + f.frame.right) / 2.0, fy = (f.frame.top + f.frame.bottom) / 2.0;
  check_placed(f.frame, fx, fy, asked.area, asked.position, 0.03 * em + 3, 0.03 * em + 3, "the frame's", &out.faults);
  if (asked.length > 0 && f.along < asked.length - length_slack)
    out.faults.push_back("the text is " + num(f.along) + " long, " + num(asked.length) + " when drawn whole");
  return out;
}

Reading ReadHeader(const Side& side, const Asked& asked, const std::vector<int>& places,
                   const std::vector<double>& lengths, const std::vector<Shape>& items) {
  Reading out;
  const Map m = read_map(side, asked.colour);
  check_on_area(m, asked.area, &out.faults);
  const double em = asked.em;
  // Items: parts on one line less than an em apart.
  std::vector<int> item(m.parts.size(), -1);
  std::vector<Rect> boxes;
  for (std::size_t p = 0; p < m.parts.size(); ++p) {
    if (item[p] >= 0) continue;
    item[p] = static_cast<int>(boxes.size());
    Rect box = m.parts[p].box;
    for (bool grew = true; grew;) {
      grew = false;
      for (std::size_t q = 0; q < m.parts.size(); ++q) {
        if (item[q] >= 0) continue;
        const Rect& b = m.parts[q].box;
        const bool same_line = std::min(b.bottom, box.bottom) - std::max(b.top, box.top) > -0.2 * em;
        const double gap = std::max(b.left - box.right, box.left - b.right);
        if (same_line && gap < em) {
          item[q] = item[p];
          box.left = std::min(box.left, b.left), box.top = std::min(box.top, b.top);
          box.right = std::max(box.right, b.right), box.bottom = std::max(box.bottom, b.bottom);
          grew = true;
        }
      }
    }
    boxes.push_back(box);
  }
  if (boxes.size() != places.size())
    out.faults.push_back(std::to_string(boxes.size()) + " header items apart where " + std::to_string(places.size()) +
                         " were asked (items run into one another, or one is missing)");
  // Each place's item: the one nearest its anchor.
  for (std::size_t k = 0; k < places.size(); ++k) {
    const int hpos = places[k] >> 8, vpos = places[k] & 0xFF;
    const double ax = hpos == 1 ? asked.area.left : hpos == 3 ? asked.area.right : (asked.area.left + asked.area.right) / 2.0;
    const double ay = vpos == 1 ? asked.area.top : asked.area.bottom;
    int best = -1;
    double best_d = 1e18;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      const Rect& r = boxes[b];
      const double x = hpos == 1 ? r.left : hpos == 3 ? r.right : (r.left + r.right) / 2.0;
      const double y = vpos == 1 ? r.top : r.bottom;
      const double d = std::hypot(x - ax, y - ay);
      if (d < best_d) best_d = d, best = static_cast<int>(b);
    }
    const std::string what = "the header item at 0x" + [&] {
      std::ostringstream s;
      s << std::hex << places[k];
      return s.str();
    }();
    if (best < 0) {
      out.faults.push_back(what + " is missing");
      out.found.emplace_back();
      continue;
    }
    Found f;
    f.box = boxes[static_cast<std::size_t>(best)];
    f.cx = (f.box.left + f.box.right) / 2.0, f.cy = (f.box.top + f.box.bottom) / 2.0;
    f.along = f.box.right - f.box.left;
    f.across = f.box.bottom - f.box.top;
    out.found.push_back(f);
    check_placed(f.box, f.cx, f.cy, asked.area, places[k], 0.4 * em + 3, 0.15 * em + 3, what, &out.faults);
    // Which item it is: its ink along the line against each item's drawn
    // alone, its length against theirs; the one asked here must be the
    // nearest.
    if (k < items.size() && items.size() == places.size()) {
      const Axes level(0);
      Extent e;
      e.u0 = f.box.left, e.u1 = f.box.right - 1;
      const Profile seen = profile_where(m, f.box, level, e, [&](int i) { return m.ink[i] != 0; });
      auto distance = [&](const Shape& s) {
        const double length = std::max(1, s.w);
        return profile_distance(seen, profile_of(s), false) + std::fabs(f.along - length) / length;
      };
      const double own = distance(items[k]);
      for (std::size_t j = 0; j < items.size(); ++j) {
        if (j == k || items[j].w == 0) continue;
        if (distance(items[j]) < own * 0.8) {
          std::ostringstream s;
          s << std::hex << places[j];
          out.faults.push_back(what + " shows the item asked at 0x" + s.str());
          break;
        }
      }
    }
    const double want = k < lengths.size() ? lengths[k] : 0;
    if (want > 0 && f.along < want - (0.06 * em + 3))
      out.faults.push_back(what + " is " + num(f.along) + " long, " + num(want) + " when drawn whole");
  }
  return out;
}

}  // namespace morva::test::stamp_rule
