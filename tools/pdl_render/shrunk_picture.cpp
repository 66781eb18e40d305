#include "shrunk_picture.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace morva::tools {

namespace {

// The box kernel of width r over square pixels, at x from its middle.
double Box(double x, double r) {
  const double a = r < 1.0 ? r : 1.0, b = (r + 1) / 2 - x, c = (r + 1) / 2 + x;
  const double m = a < (b < c ? b : c) ? a : (b < c ? b : c);
  return m > 0.0 ? m : 0.0;
}

// Whether cairo interpolates rather than convolves along a side of this
// scale: shrunk by less than 4/3. A side halved exactly is interpolated too
// for some translations: such a side is left to cairo.
enum class Filtered { kInterpolated, kConvolved, kUnsure };
Filtered SideFilter(double scale) {
  const double h = scale * scale;
  if (h < 1.0 / (0.75 * 0.75)) return Filtered::kInterpolated;
  if (h > 3.98 && h < 4.02) return Filtered::kUnsure;
  return Filtered::kConvolved;
}

// A row of pixels made: for each column, the sum of its taps' pixels
// (`at`, tx a column) of `row` (ty of them) by the products of its phase
// (`products`, tx * ty a phase across). TX and TY: the taps, when fixed.
template <int TX, int TY>
void Row(const std::uint32_t* const* row, const int* phase, const int* at, const std::int32_t* products, int cols,
         int tx, int ty, std::uint32_t* out) {
  if (TX) tx = TX;
  if (TY) ty = TY;
  const std::size_t per_phase = static_cast<std::size_t>(tx) * ty;
  auto level = [](std::uint64_t sum) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((sum + 0x8000) >> 16, 255));
  };
  for (int c = 0; c < cols; ++c) {
    const std::int32_t* f = products + phase[c] * per_phase;
    const int* col = at + static_cast<std::size_t>(c) * tx;
    // Blue in the low half, red in the high half: neither sum overflows
    // its 32 bits.
    std::uint64_t red_blue = 0;
    std::uint32_t green = 0;
    for (int i = 0; i < ty; ++i) {
      const std::uint32_t* line = row[i];
      for (int j = 0; j < tx; ++j) {
        const std::uint32_t p = line[col[j]];
        const auto k = static_cast<std::uint32_t>(*f++);
        red_blue += ((p & 0xFFu) | std::uint64_t{p & 0xFF0000u} << 16) * k;
        green += (p >> 8 & 0xFFu) * k;
      }
    }
    out[c] = 0xFF000000u | level(red_blue >> 32) << 16 | level(green) << 8 | level(red_blue & 0xFFFFFFFFu);
  }
}

}  // namespace

bool ShrunkPicture::Side::Set(double scale, double offset) {
  // The positions are whole 16.16 numbers, as pixman steps them.
  if (!(std::fabs(scale) < 16384 && std::fabs(offset) < 16384)) return false;
  const double u = scale * 65536, o = offset * 65536;
  if (u != std::nearbyint(u) || o != std::nearbyint(o) || static_cast<std::int64_t>(u) % 2 != 0) return false;
  unit = static_cast<std::int64_t>(u);
  start = unit / 2 + static_cast<std::int64_t>(o);
  // The kernel cairo hands pixman: a box as wide as the scale (from 1 to
  // 16), its weights for each phase normalised to 1 with the error on the
  // middle tap.
  double r = std::hypot(scale, 0.0);
  if (r > 16.0) r = 16.0;
  if (r < 1.0 / 0.75) r = 1.0;
  taps = r < 1.0 ? 2 : static_cast<int>(std::ceil(r + 1));
  bits = 0;
  while (r * (1 << bits) <= 128.0) ++bits;
  const int phases = 1 << bits;
  const double step = 1.0 / phases;
  weights.assign(static_cast<std::size_t>(phases) * taps, 0);
  for (int i = 0; i < phases; ++i) {
    std::int32_t* p = &weights[static_cast<std::size_t>(i) * taps];
    const double frac = (i + .5) * step;
    const double x1 = std::ceil(frac - taps / 2.0 - 0.5) - frac + 0.5;
    double total = 0;
    for (int j = 0; j < taps; ++j) {
      const double v = Box(x1 + j, r);
      total += v;
      p[j] = static_cast<std::int32_t>(v * 65536.0);
    }
    total = 1 / total;
    std::int32_t sum = 0;
    for (int j = 0; j < taps; ++j) sum += (p[j] = static_cast<std::int32_t>(p[j] * total));
    p[taps / 2] += 65536 - sum;
  }
  return true;
}

bool ShrunkPicture::Known() {
  // Major and minor versions: cairo 1.16, pixman 0.42.
  static const bool known = cairo_version() / 100 == CAIRO_VERSION_ENCODE(1, 16, 0) / 100 &&
                            pixman_version() / 100 == PIXMAN_VERSION_ENCODE(0, 42, 0) / 100;
  return known;
}

bool ShrunkPicture::Set(const cairo_matrix_t& to_image, const std::uint32_t* pixels, int w, int h, int stride) {
  if (!Known()) return false;
  if (to_image.xy != 0 || to_image.yx != 0 || w < 1 || h < 1 || stride % 4 != 0) return false;
  const Filtered across = SideFilter(to_image.xx), down = SideFilter(to_image.yy);
  if (across == Filtered::kUnsure || down == Filtered::kUnsure) return false;
  if (across == Filtered::kInterpolated && down == Filtered::kInterpolated) return false;
  if (!x_.Set(to_image.xx, to_image.x0) || !y_.Set(to_image.yy, to_image.y0)) return false;
  // Every weight is at least 0 and each side's sum to 1: the products of
  // 256 taps at most sum to within a half of 1 (in 255ths), so every pixel
  // made is opaque, as the picture is.
  if (x_.taps * y_.taps > 256) return false;
  pixels_ = pixels;
  w_ = w, h_ = h, stride_ = stride / 4;
  products_.assign(std::size_t{1} << y_.bits, {});
  return true;
}

bool ShrunkPicture::Reaches(int x0, int y0, int x1, int y1) const {
  constexpr std::int64_t kMost = std::int64_t{1} << 30;
  for (const std::int64_t v : {x_.At(x0), x_.At(x1), y_.At(y0), y_.At(y1)})
    if (v <= -kMost || v >= kMost) return false;
  return true;
}

void ShrunkPicture::Make(int x0, int y0, int cols, int rows, std::uint32_t* out, int out_stride) {
  const int tx = x_.taps, ty = y_.taps;
  const int x_shift = 16 - x_.bits, y_shift = 16 - y_.bits;
  const std::int32_t x_off = ((tx << 16) - 65536) >> 1, y_off = ((ty << 16) - 65536) >> 1;
  // Each column's phase and its taps' pixels (repeated at the edges),
  // found as pixman finds them: the position rounded to its phase's middle.
  std::vector<int> phase(static_cast<std::size_t>(cols)), at(static_cast<std::size_t>(cols) * tx);
  for (int c = 0; c < cols; ++c) {
    const auto v = static_cast<std::int32_t>(x_.At(x0 + c));
    const std::int32_t x = ((v >> x_shift) << x_shift) + ((1 << x_shift) >> 1);
    phase[c] = (x & 0xffff) >> x_shift;
    const std::int32_t first = (x - 1 - x_off) >> 16;
    for (int j = 0; j < tx; ++j) at[static_cast<std::size_t>(c) * tx + j] = std::clamp(first + j, 0, w_ - 1);
  }
  std::vector<const std::uint32_t*> row(static_cast<std::size_t>(ty));
  const std::size_t per_phase = static_cast<std::size_t>(tx) * ty;
  for (int r = 0; r < rows; ++r) {
    const auto v = static_cast<std::int32_t>(y_.At(y0 + r));
    const std::int32_t y = ((v >> y_shift) << y_shift) + ((1 << y_shift) >> 1);
    const int py = (y & 0xffff) >> y_shift;
    const std::int32_t first = (y - 1 - y_off) >> 16;
    for (int i = 0; i < ty; ++i) row[i] = pixels_ + static_cast<std::size_t>(std::clamp(first + i, 0, h_ - 1)) * stride_;
    std::vector<std::int32_t>& products = products_[py];
    if (products.empty()) {
      products.resize(per_phase << x_.bits);
      const std::int32_t* fy = &y_.weights[static_cast<std::size_t>(py) * ty];
      std::int32_t* p = products.data();
      for (int px = 0; px < 1 << x_.bits; ++px) {
        const std::int32_t* fx = &x_.weights[static_cast<std::size_t>(px) * tx];
        for (int i = 0; i < ty; ++i)
          for (int j = 0; j < tx; ++j) *p++ = static_cast<std::int32_t>((std::int64_t{fx[j]} * fy[i] + 0x8000) >> 16);
      }
    }
    std::uint32_t* o = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(out) +
                                                        static_cast<std::size_t>(r) * out_stride);
    // The usual kernels with their taps known to the compiler.
    if (tx == 2 && ty == 2) Row<2, 2>(row.data(), phase.data(), at.data(), products.data(), cols, tx, ty, o);
    else if (tx == 2 && ty == 3) Row<2, 3>(row.data(), phase.data(), at.data(), products.data(), cols, tx, ty, o);
    else if (tx == 3 && ty == 2) Row<3, 2>(row.data(), phase.data(), at.data(), products.data(), cols, tx, ty, o);
    else if (tx == 3 && ty == 3) Row<3, 3>(row.data(), phase.data(), at.data(), products.data(), cols, tx, ty, o);
    else Row<0, 0>(row.data(), phase.data(), at.data(), products.data(), cols, tx, ty, o);
  }
}

bool ShrunkPicture::Fill(cairo_t* cr, int x0, int y0, int x1, int y1, int most) {
  const int cols = x1 - x0, stride = cols * 4;
  std::unique_ptr<std::uint32_t[]> pixels(
      new (std::nothrow) std::uint32_t[static_cast<std::size_t>(cols) * std::min(most, y1 - y0)]);
  if (!pixels) return false;
  for (int top = y0; top < y1; top += most) {
    const int rows = std::min(most, y1 - top);
    Make(x0, top, cols, rows, pixels.get(), stride);
    cairo_surface_t* made = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.get()),
                                                                CAIRO_FORMAT_RGB24, cols, rows, stride);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(made);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_matrix_t at;
    cairo_matrix_init_translate(&at, -x0, -top);
    cairo_pattern_set_matrix(pattern, &at);
    cairo_save(cr);
    if (rows < y1 - y0) {
      // A stretch's rows alone: the path stays for the next.
      cairo_path_t* path = cairo_copy_path(cr);
      cairo_new_path(cr);
      cairo_rectangle(cr, x0, top, cols, rows);
      cairo_clip(cr);
      cairo_append_path(cr, path);
      cairo_path_destroy(path);
    }
    cairo_set_source(cr, pattern);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(made);
  }
  cairo_new_path(cr);
  return true;
}

}  // namespace morva::tools
