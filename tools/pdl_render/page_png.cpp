// Pictures of pages as PNG files, written row by row: a page drawn in
// bands is written as its bands are drawn.
#include <png.h>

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
  std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * 3);
  volatile bool ok = w.png && w.info;  // kept through the jump back
  if (ok && setjmp(png_jmpbuf(w.png))) ok = false;
  if (ok) {
    png_init_io(w.png, f);
    // Pages are mostly blank paper with sharp edges: zlib's fastest level
    // without row filters writes a text page about four times as fast as
    // the default level and filters, about a quarter larger.
    png_set_compression_level(w.png, 1);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < height; ++y) {
      row(y, line.data());
      png_write_row(w.png, line.data());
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
  for (int x = 0; x < width; ++x) {
    std::uint8_t r = static_cast<std::uint8_t>(row[x] >> 16), g = static_cast<std::uint8_t>(row[x] >> 8),
                 b = static_cast<std::uint8_t>(row[x]);
    if (grey) r = g = b = static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
    o[3 * x] = r, o[3 * x + 1] = g, o[3 * x + 2] = b;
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
