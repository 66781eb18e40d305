// Pictures of bitmaps and DCs as PNG files (libpng), so that what a
// window, a page or a test drew can be looked at. A DC's picture is its
// drawing area: the selected bitmap of a memory DC, the visible part of a
// window's surface, the whole screen for the screen DC.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "screen_gdi/gdi_internal.h"

namespace {

// libpng reports errors by longjmp: nothing set after setjmp is read after
// it. `row(y, out)` gives row y as RGB bytes. The pictures are for looking
// at: the fastest compression, each row filtered by its left neighbour
// (flat window areas still pack small), rather than every filter tried.
template <class Row>
bool encode(FILE* f, int w, int h, Row&& row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  std::vector<png_byte> line(static_cast<std::size_t>(w) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    row(y, line.data());
    png_write_row(png, line.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

namespace morva::platform {

bool write_png(HGDIOBJ handle, const std::string& path) {
  using namespace gdi;
  GdiGuard g(gdi_lock());
  auto o = find(handle);
  const Bitmap* bm = nullptr;
  RECT area{};
  if (auto dc = std::dynamic_pointer_cast<Dc>(o)) {
    bm = dc->target();
    if (bm) area = dc->type == Dc::Type::surface ? dc->visible : RECT{0, 0, bm->width, bm->height};
  } else if (auto b = std::dynamic_pointer_cast<Bitmap>(o)) {
    bm = b.get();
    area = RECT{0, 0, bm->width, bm->height};
  }
  if (!bm) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  area = RECT{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, bm->width), std::min(area.bottom, bm->height)};
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A row as RGB bytes: 32-bit pixels with the standard masks read over
  // the row, other formats pixel by pixel through their colours.
  const bool plain32 = bm->bpp == 32 && bm->masks[0] == 0x00FF0000u && bm->masks[1] == 0x0000FF00u &&
                       bm->masks[2] == 0x000000FFu;
  auto row = [&](int y, png_byte* p) {
    if (plain32) {
      const BYTE* src = bm->row(area.top + y) + static_cast<std::size_t>(area.left) * 4;
      for (int x = 0; x < w; ++x, src += 4, p += 3) {
        p[0] = src[2];
        p[1] = src[1];
        p[2] = src[0];
      }
      return;
    }
    for (int x = 0; x < w; ++x, p += 3) {
      COLORREF c = bm->colour_of(bm->get(area.left + x, area.top + y));
      p[0] = GetRValue(c);
      p[1] = GetGValue(c);
      p[2] = GetBValue(c);
    }
  };
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  bool ok = encode(f, w, h, row);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::remove(path.c_str());
    SetLastError(ERROR_WRITE_FAULT);
  }
  return ok;
}

}  // namespace morva::platform

extern "C" BOOL MorvaWriteBitmapPng(HGDIOBJ bitmap_or_dc, const char* native_path) {
  if (!native_path) return FALSE;
  return morva::platform::write_png(bitmap_or_dc, native_path) ? TRUE : FALSE;
}
