// Pictures of pages as PNG files, written row by row: a page drawn in
// bands is written as its bands are drawn.
#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "pdl_render.h"

namespace morva::tools {

namespace {

// A PNG written row by row; `row(y, out)` gives row y as RGB bytes.
bool WritePng(const std::string& path, int width, int height, const std::function<void(int, std::uint8_t*)>& row,
              std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = path + ": the page has no picture";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  struct Png {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
  } w;
  w.png = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, &w,
      [](png_structp p, png_const_charp m) {
        static_cast<Png*>(png_get_error_ptr(p))->message = m;
        png_longjmp(p, 1);
      },
      [](png_structp, png_const_charp) {});
  if (w.png) w.info = png_create_info_struct(w.png);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * 3), above(line.size());
  volatile bool ok = w.png && w.info;  // kept through the jump back
  if (ok && setjmp(png_jmpbuf(w.png))) ok = false;
  if (ok) {
    png_init_io(w.png, f);
    // Pages are mostly blank paper with sharp edges, or pictures: each row
    // takes the Up filter where it is nearly the row above (blank paper,
    // the inside of a figure: runs of zeros), else Paeth (a picture's
    // rows), and zlib codes the runs alone (Z_RLE) at its fastest level.
    // Measured beside Ghostscript's png16m files of the same A4 pages
    // (zlib's default level, adaptive filters; bench_pdl_render): a fifth
    // to three quarters of its processor time; at 300 and 600 dpi text
    // 1.2 to 1.4 times as large, a photo 1.2 (300 dpi) to 2.3 (600 dpi),
    // vector pages 1.7 to 1.8; at 150 dpi, where edges are smoothed and
    // Ghostscript's are not, vector pages 3 and text 11 times.
    png_set_compression_level(w.png, 1);
    png_set_compression_strategy(w.png, Z_RLE);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP | PNG_FILTER_PAETH);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < height; ++y) {
      row(y, line.data());
      // Pixels that differ from the row above.
      int differ = width;
      if (y) {
        differ = 0;
        for (std::size_t x = 0; x < line.size(); x += 3)
          differ += line[x] != above[x] || line[x + 1] != above[x + 1] || line[x + 2] != above[x + 2];
      }
      png_set_filter(w.png, PNG_FILTER_TYPE_BASE, differ < width / 16 ? PNG_FILTER_UP : PNG_FILTER_PAETH);
      png_write_row(w.png, line.data());
      line.swap(above);
    }
    png_write_end(w.png, w.info);
  }
  png_destroy_write_struct(w.png ? &w.png : nullptr, w.info ? &w.info : nullptr);
  const int write_errno = errno;
  const bool io_error = std::ferror(f) != 0;
  const bool flushed = std::fflush(f) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (ok && (!flushed || !closed)) {
    *error = "cannot write " + path + ": " + std::strerror(flushed ? errno : flush_errno);
    std::remove(path.c_str());
    return false;
  }
  if (!ok) {
    *error = "cannot write " + path + ": " + (io_error || w.message.empty() ? std::strerror(write_errno) : w.message);
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

void PageRaster::RgbRow(int y, std::uint8_t* o) const {
  const auto* row = reinterpret_cast<const std::uint32_t*>(row_source ? row_source(y)
                                                                       : pixels + static_cast<std::size_t>(y) * stride);
  if (grey) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const auto v = static_cast<std::uint8_t>((299 * (p >> 16 & 0xFF) + 587 * (p >> 8 & 0xFF) + 114 * (p & 0xFF) + 500) /
                                               1000);
      o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = v;
    }
    return;
  }
  // Paper is most of a page: eight white pixels at a time are copied as
  // one run.
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    std::uint32_t all = 0xFFFFFFFFu;
    for (int k = 0; k < 8; ++k) all &= row[x + k] | 0xFF000000u;
    if (all == 0xFFFFFFFFu) {
      std::memset(o + 3 * x, 0xFF, 24);
      continue;
    }
    for (int k = x; k < x + 8; ++k) {
      const std::uint32_t p = row[k];
      o[3 * k] = static_cast<std::uint8_t>(p >> 16), o[3 * k + 1] = static_cast<std::uint8_t>(p >> 8),
            o[3 * k + 2] = static_cast<std::uint8_t>(p);
    }
  }
  for (; x < width; ++x) {
    const std::uint32_t p = row[x];
    o[3 * x] = static_cast<std::uint8_t>(p >> 16), o[3 * x + 1] = static_cast<std::uint8_t>(p >> 8),
          o[3 * x + 2] = static_cast<std::uint8_t>(p);
  }
}

bool WritePagePng(const RenderedPage& page, const std::string& path, std::string* error) {
  if (page.rgb.size() < static_cast<std::size_t>(std::max(page.width, 0)) * std::max(page.height, 0) * 3) {
    *error = path + ": page " + std::to_string(page.number) + " has no picture";
    return false;
  }
  const std::size_t row = static_cast<std::size_t>(page.width) * 3;
  return WritePng(path, page.width, page.height,
                  [&](int y, std::uint8_t* out) { std::memcpy(out, page.rgb.data() + row * y, row); }, error);
}

bool WritePagePng(const RenderedPage& page, const PageRaster& raster, const std::string& path, std::string* error) {
  if (!raster.pixels) {
    *error = path + ": page " + std::to_string(page.number) + " has no picture";
    return false;
  }
  return WritePng(path, page.width, page.height, [&](int y, std::uint8_t* out) { raster.RgbRow(y, out); }, error);
}

}  // namespace morva::tools
