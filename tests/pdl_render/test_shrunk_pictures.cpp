// A picture shrunk by a third or more along a side, made by ShrunkPicture
// and drawn 1:1, against the same picture drawn by cairo itself with its
// GOOD filter (the renderer's drawing of pictures): every pixel the same,
// for scales on either side of cairo's choice between interpolation and
// box convolution, mirrored pictures, areas reaching past the picture's
// edges, clips of whole pixels, areas made a stretch of rows at a time,
// and the operators that raster operations draw pictures with.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "shrunk_picture.h"

namespace {

using morva::tools::ShrunkPicture;

struct Case {
  double sx, sy, tx, ty;  // surface pixels to picture pixels
  int w, h;               // the picture
  int dw, dh;             // the surface
  double rect[4];         // the area filled: x0, y0, x1, y1
  int clip[4];            // a clip rectangle (w 0: none)
  int stretch;            // rows made at a time (0: all)
  cairo_operator_t op;
};

struct Drawn {
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
  bool made = false;                  // ShrunkPicture made them
};

double Held(double v, double unit) { return std::nearbyint(v * unit) / unit; }

// The case drawn on a surface of noise: by cairo, or with ShrunkPicture's
// pixels where it takes the picture.
Drawn Draw(const Case& c, const std::vector<std::uint32_t>& picture, bool ours) {
  cairo_surface_t* src = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(picture.data())), CAIRO_FORMAT_RGB24, c.w, c.h,
      c.w * 4);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_RGB24, c.dw, c.dh);
  cairo_surface_flush(dst);
  unsigned char* data = cairo_image_surface_get_data(dst);
  const int stride = cairo_image_surface_get_stride(dst);
  std::mt19937 noise(7);
  for (int y = 0; y < c.dh; ++y)
    for (int x = 0; x < c.dw; ++x) reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = 0xFF000000u | (noise() & 0xFFFFFF);
  cairo_surface_mark_dirty(dst);
  cairo_t* cr = cairo_create(dst);
  if (c.clip[2] > 0) {
    cairo_rectangle(cr, c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    cairo_clip(cr);
  }
  cairo_set_operator(cr, c.op);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  cairo_matrix_t m;
  cairo_matrix_init(&m, c.sx, 0, 0, c.sy, c.tx, c.ty);
  cairo_pattern_set_matrix(pat, &m);
  cairo_set_source(cr, pat);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_move_to(cr, c.rect[0], c.rect[1]);
  cairo_line_to(cr, c.rect[2], c.rect[1]);
  cairo_line_to(cr, c.rect[2], c.rect[3]);
  cairo_line_to(cr, c.rect[0], c.rect[3]);
  cairo_close_path(cr);
  Drawn d;
  ShrunkPicture shrunk;
  if (ours && shrunk.Set(m, picture.data(), c.w, c.h, c.w * 4)) {
    // As the renderer draws them: the pixels of the fill's extents within
    // the clip's, a stretch of rows at a time through a clip of its rows.
    double px0, py0, px1, py1, cx0, cy0, cx1, cy1;
    cairo_fill_extents(cr, &px0, &py0, &px1, &py1);
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    const int x0 = static_cast<int>(std::max(std::floor(std::max(px0, cx0)), 0.0));
    const int x1 = static_cast<int>(std::min(std::ceil(std::min(px1, cx1)), static_cast<double>(c.dw)));
    const int y0 = static_cast<int>(std::max(std::floor(std::max(py0, cy0)), 0.0));
    const int y1 = static_cast<int>(std::min(std::ceil(std::min(py1, cy1)), static_cast<double>(c.dh)));
    d.made = x1 > x0 && y1 > y0 && shrunk.Reaches(x0, y0, x1, y1);
    if (d.made) d.made = shrunk.Fill(cr, x0, y0, x1, y1, c.stretch > 0 ? c.stretch : y1 - y0);
  }
  if (!d.made) cairo_fill(cr);
  cairo_pattern_destroy(pat);
  cairo_destroy(cr);
  cairo_surface_flush(dst);
  for (int y = 0; y < c.dh; ++y)
    for (int x = 0; x < c.dw; ++x) d.pixels.push_back(reinterpret_cast<std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  return d;
}

// A picture of w x h pixels: noise, or black and white (the sums' largest).
std::vector<std::uint32_t> Picture(int w, int h, unsigned seed, bool extremes) {
  std::mt19937 r(seed);
  std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
  for (auto& v : p) v = 0xFF000000u | (extremes ? ((r() & 1) ? 0xFFFFFFu : 0u) : (r() & 0xFFFFFF));
  return p;
}

// Compares the case both ways; whether ShrunkPicture made it.
bool Same(const Case& c, unsigned seed, bool extremes) {
  const std::vector<std::uint32_t> picture = Picture(c.w, c.h, seed, extremes);
  const Drawn cairo = Draw(c, picture, false), ours = Draw(c, picture, true);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < cairo.pixels.size(); ++i) differ += cairo.pixels[i] != ours.pixels[i];
  EXPECT_EQ(differ, 0u) << "scale " << c.sx << " x " << c.sy << ", at " << c.tx << ", " << c.ty << ", picture " << c.w
                        << " x " << c.h << ", operator " << c.op;
  return ours.made;
}

TEST(ShrunkPictures, DrawnAsCairoDraws) {
  if (!ShrunkPicture::Known()) GTEST_SKIP() << "cairo or pixman of another version: pictures are left to cairo";
  constexpr auto kOver = CAIRO_OPERATOR_OVER;
  struct Row {
    Case c;
    bool made;  // cairo convolves: the pixels are made
  };
  const Row rows[] = {
      // The turned bench photo at 150 and 300 dpi: interpolated across,
      // shrunk down.
      {{Held(0.920245, 32768), Held(1.84783, 32768), Held(-3.8311, 65536), Held(-2.0276, 65536), 60, 90, 60, 50,
        {2.5, -3, 58.2, 47.7}, {0, 0, 0, 0}, 0, kOver},
       true},
      {{Held(0.736196, 32768), Held(1.47826, 32768), 0.25, -1.5, 50, 80, 70, 56, {0, 0, 70, 56}, {0, 0, 0, 0}, 9, kOver},
       true},
      // Both sides shrunk, mirrored, past the picture's edges on all sides.
      {{-2.75, 3.125, 40.5, -7.25, 30, 40, 24, 20, {-3, -2, 30, 25}, {0, 0, 0, 0}, 0, CAIRO_OPERATOR_SOURCE}, true},
      {{5.5, -1.5, 3.0, 60.75, 90, 70, 20, 45, {0, 0, 20, 45}, {3, 4, 10, 30}, 7, CAIRO_OPERATOR_DIFFERENCE}, true},
      // The widest box cairo makes, and wider ones clamped to it.
      {{16.0, 1.5, 0.5, 0.5, 200, 40, 14, 28, {0.3, 0.6, 13.2, 27.9}, {0, 0, 0, 0}, 5, CAIRO_OPERATOR_MULTIPLY}, true},
      {{23.25, 5.75, -4.0, 2.0, 300, 120, 15, 20, {0, 0, 15, 20}, {0, 0, 0, 0}, 0, CAIRO_OPERATOR_LIGHTEN}, true},
      // Just either side of 4/3, and pictures of a single row or column.
      {{Held(1.3334, 32768), 1.0, 0.0, 0.0, 20, 20, 16, 20, {0, 0, 16, 20}, {0, 0, 0, 0}, 0, kOver}, true},
      {{Held(1.3332, 32768), Held(1.3332, 32768), 0.0, 0.0, 20, 20, 16, 16, {0, 0, 16, 16}, {0, 0, 0, 0}, 0, kOver},
       false},
      {{3.5, 0.5, 0.0, 0.0, 40, 1, 12, 6, {0, 0, 12, 6}, {0, 0, 0, 0}, 0, kOver}, true},
      {{0.75, 2.5, 1.0, -2.0, 1, 30, 9, 14, {0, 0, 9, 14}, {0, 0, 0, 0}, 2, kOver}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("scale " + std::to_string(r.c.sx) + " x " + std::to_string(r.c.sy));
    for (const bool extremes : {false, true}) EXPECT_EQ(Same(r.c, 3, extremes), r.made);
  }
}

// Scales, translations, sizes, areas, clips, stretches and operators
// drawn at random: the same pixels wherever the pixels are made, and made
// for most of the cases.
TEST(ShrunkPictures, RandomCasesDrawnAsCairoDraws) {
  if (!ShrunkPicture::Known()) GTEST_SKIP() << "cairo or pixman of another version: pictures are left to cairo";
  std::mt19937 r(2026);
  auto real = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(r); };
  auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(r); };
  const cairo_operator_t ops[] = {CAIRO_OPERATOR_OVER, CAIRO_OPERATOR_SOURCE, CAIRO_OPERATOR_DIFFERENCE,
                                  CAIRO_OPERATOR_MULTIPLY, CAIRO_OPERATOR_LIGHTEN};
  auto scale = [&] {
    const double ranges[][2] = {{0.5, 1.34}, {1.3, 1.4}, {1.34, 3}, {1.34, 20}, {1.9, 2.1}, {15, 17}};
    const auto& range = ranges[whole(0, 5)];
    return Held(real(range[0], range[1]), 32768) * (whole(0, 7) ? 1 : -1);
  };
  int made = 0;
  constexpr int kCases = 2000;
  for (int i = 0; i < kCases && !HasFailure(); ++i) {
    Case c{};
    c.sx = scale(), c.sy = scale();
    c.tx = Held(real(-20, 20), 65536), c.ty = Held(real(-20, 20), 65536);
    c.w = whole(1, 50), c.h = whole(1, 50), c.dw = whole(1, 60), c.dh = whole(1, 60);
    c.rect[0] = real(-5, c.dw), c.rect[1] = real(-5, c.dh);
    c.rect[2] = c.rect[0] + real(0.2, c.dw), c.rect[3] = c.rect[1] + real(0.2, c.dh);
    if (whole(0, 1)) c.clip[0] = whole(0, c.dw / 2), c.clip[1] = whole(0, c.dh / 2), c.clip[2] = whole(1, c.dw),
                     c.clip[3] = whole(1, c.dh);
    c.stretch = whole(0, 1) ? whole(1, 12) : 0;
    c.op = ops[whole(0, 4)];
    made += Same(c, static_cast<unsigned>(i), whole(0, 3) == 0);
  }
  EXPECT_GT(made, kCases / 3);
}

}  // namespace
