// Bitmaps with palettes and the painting of positioned bitmap lists, opaque
// or with the transparent key colour.
#include <cstring>
#include <vector>

#include "property_sheets/pictures/pictures.h"
#include "win/memory.h"
#include "win/resources.h"

namespace {

// Number of colour-table entries: biClrUsed when it is set, otherwise the full table for a palette
// depth. For example, 8 bits gives 1u << 8 = 256 and 4 bits gives 16. Depths above 8 give 0, so no
// table is counted.
UINT colour_count(const BITMAPINFOHEADER* h) {
  if (h->biClrUsed) return h->biClrUsed;
  return h->biBitCount <= 8 ? 1u << h->biBitCount : 0;
}

// Bytes of the header and colour table in front of the bits.
DWORD bits_offset(const BITMAPINFOHEADER* h) {
  // Three DWORD masks follow the header in bit-field DIBs. For example, a 40-byte header at 8 bits
  // with biClrUsed 0 gives 40 + 0 + 256 * 4 = 1064.
  DWORD masks = h->biCompression == 3 /* BI_BITFIELDS */ ? 12 : 0;
  return h->biSize + masks + colour_count(h) * 4;
}

// A 32-bit top-down DIB section of the size and its memory DC.
struct DibCanvas {
  // The destructor releases whatever make stored in these fields, even when make fails partway, so
  // a half-made canvas is still cleaned up.
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  // Points into the DIB section. Because the height below is negative, bits[0] is the top-left
  // pixel and row y starts at bits[y * width], one DWORD per pixel.
  DWORD* bits = nullptr;
  INT width = 0, height = 0;
  bool make(INT w, INT h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    if (!bitmap) return false;
    bits = static_cast<DWORD*>(p);
    width = w;
    height = h;
    // The previous bitmap is kept so the destructor can select it back before deleting the bitmap,
    // since GDI does not delete a bitmap that is still selected into a DC.
    old = SelectObject(dc, bitmap);
    return true;
  }
  ~DibCanvas() {
    if (old) SelectObject(dc, old);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
  }
};

// The DC bitmaps are made compatible with: the window's, or the screen's
// when the window has none (pictures drawn before their window exists).
HDC reference_dc(HWND window, HWND* owner) {
  // owner stays null unless GetDC(window) succeeded, so the caller's ReleaseDC(owner, dc) pairs
  // with whichever GetDC produced the DC.
  HDC dc = window ? GetDC(window) : nullptr;
  *owner = dc ? window : nullptr;
  return dc ? dc : GetDC(nullptr);
}

constexpr DWORD kKeyPixel = 0x00FF00FF;  // the key colour as a 32-bit DIB pixel (BGRA)

// One image: opaque, or through a mask that is white where the image holds
// the key colour and black elsewhere (AND the mask, AND the inverted mask
// onto a copy of the image, OR the copy).
bool draw_image(HDC target, HDC source, const PreviewImage& image, BOOL transparent) {
  BITMAP info{};
  // Width and height come from the bitmap itself; the PreviewImage carries only the position.
  if (!GetObjectW(image.bitmap, sizeof info, &info)) return false;
  // A bitmap can be selected into only one DC at a time, so it sits in the shared source DC only
  // for this call.
  HGDIOBJ old = SelectObject(source, image.bitmap);
  if (!old) return false;
  bool ok = true;
  if (!transparent) {
    ok = BitBlt(target, image.x, image.y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
  } else {
    // Both canvases are 32-bit DIB sections, so the key test below can read and write their pixels
    // directly.
    DibCanvas copy, mask;
    ok = copy.make(info.bmWidth, info.bmHeight) && mask.make(info.bmWidth, info.bmHeight) &&
         BitBlt(copy.dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    if (ok) {
      // GDI may batch the copy into copy.dc; flushing makes sure copy.bits holds the image before
      // it is read.
      GdiFlush();
      const size_t n = static_cast<size_t>(info.bmWidth) * info.bmHeight;
      // The top byte is masked off so only RGB is compared with kKeyPixel, whatever the fourth
      // byte holds.
      for (size_t i = 0; i < n; ++i) mask.bits[i] = (copy.bits[i] & 0xFFFFFF) == kKeyPixel ? 0xFFFFFF : 0;
      // White AND x leaves x, so the target survives under key pixels and is blacked out under the
      // rest of the image.
      ok = BitBlt(target, image.x, image.y, info.bmWidth, info.bmHeight, mask.dc, 0, 0, SRCAND);
      // After inversion, ANDing onto the copy blacks out only its key pixels, so the OR below adds
      // nothing there.
      for (size_t i = 0; ok && i < n; ++i) mask.bits[i] ^= 0xFFFFFF;
      ok = ok && BitBlt(copy.dc, 0, 0, info.bmWidth, info.bmHeight, mask.dc, 0, 0, SRCAND) &&
           BitBlt(target, image.x, image.y, info.bmWidth, info.bmHeight, copy.dc, 0, 0, SRCPAINT);
    }
  }
  // Restored even on failure, so image.bitmap is free again for other DCs and for DeleteObject.
  SelectObject(source, old);
  return ok;
}

bool fill_background(HMODULE module, HWND window, HDC dc, const RECT& area, HPALETTE palette, COLORREF colour,
                     HDC cached) {
  // pal starts as the caller's palette so LoadPaletteBitmap reuses it; only a palette it created
  // in its place is deleted here.
  if (colour == kPicturePatternColour) {
    HPALETTE pal = palette;
    HBITMAP pattern = nullptr;
    if (LoadPaletteBitmap(module, window, kPicturePatternBitmap, &pal, &pattern) != 0) return false;
    HBRUSH brush = CreatePatternBrush(pattern);
    bool ok = brush && FillRect(dc, &area, brush);
    if (brush) DeleteObject(brush);
    DeleteObject(pattern);
    if (pal != palette) DeleteObject(pal);
    return ok;
  }
  // Colour 0 with a cached DC copies that DC's pixels from its origin. Every other case, including
  // 0 without a cache, paints the button-face system brush, which is not deleted.
  if (colour == 0 && cached)
    return BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, cached, 0, 0, SRCCOPY);
  return FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE)) != 0;
}

}  // namespace

PreviewImage* AllocPreviewImages(UINT count) {
  // Allocates one extra entry, which GPTR zero-fills; its null bitmap is the terminator that the
  // loops over a list stop at. For example, count 3 allocates 4 entries.
  return static_cast<PreviewImage*>(GlobalAlloc(GPTR, (static_cast<SIZE_T>(count) + 1) * sizeof(PreviewImage)));
}

INT FreePreviewImages(PreviewImage* list) {
  if (!list) return 1;
  // Deletes bitmaps up to the first null bitmap; a null list returns 1.
  for (PreviewImage* p = list; p->bitmap; ++p) DeleteObject(p->bitmap);
  GlobalFree(list);
  return 0;
}

BOOL IsPaletteDib(const BITMAPINFOHEADER* header) {
  // True for 256-entry tables and for 8-bit DIBs with the default table. For example, a 4-bit DIB
  // with biClrUsed 0 is not a palette DIB.
  return header && (header->biClrUsed == 256 || (header->biClrUsed == 0 && header->biBitCount == 8));
}

HPALETTE CreateDibPalette(const BITMAPINFOHEADER* header) {
  // Above 8 bits there is no colour table to read, and more than 256 entries are refused.
  if (!header || header->biBitCount > 8) return nullptr;
  const UINT count = colour_count(header);
  if (count == 0 || count > 256) return nullptr;
  // The byte block holds the LOGPALETTE header followed by count entries, and the vector frees it
  // when the function returns.
  std::vector<BYTE> block(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
  auto* pal = reinterpret_cast<LOGPALETTE*>(block.data());
  pal->palVersion = 0x300;
  pal->palNumEntries = static_cast<WORD>(count);
  // The RGBQUAD table starts right after biSize bytes. RGBQUAD stores blue first, so each entry is
  // rebuilt in PALETTEENTRY's red, green, blue order.
  const auto* quads = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(header) + header->biSize);
  for (UINT i = 0; i < count; ++i)
    pal->palPalEntry[i] = PALETTEENTRY{quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue, 0};
  return CreatePalette(pal);
}

HBITMAP CreatePaletteBitmap(HWND window, const BITMAPINFOHEADER* header, HPALETTE palette) {
  if (!header || !palette) return nullptr;
  HWND owner = nullptr;
  HDC screen = reference_dc(window, &owner);
  if (!screen) return nullptr;
  // A compatible bitmap takes the reference DC's format. biHeight is negative for top-down DIBs,
  // so only its magnitude is used.
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, header->biWidth, header->biHeight < 0 ? -header->biHeight
                                                                                                 : header->biHeight)
                          : nullptr;
  bool ok = bitmap != nullptr;
  if (ok) {
    // Selecting and realising the palette in the memory DC makes SetDIBits map the DIB's colours
    // through it; the old palette is put back before the DC is deleted.
    HPALETTE old = SelectPalette(memory, palette, FALSE);
    RealizePalette(memory);
    const BYTE* bits = reinterpret_cast<const BYTE*>(header) + bits_offset(header);
    // SetDIBits returns the number of scan lines copied; 0 counts as failure and the bitmap is
    // then deleted.
    ok = SetDIBits(memory, bitmap, 0, header->biHeight < 0 ? -header->biHeight : header->biHeight, bits,
                   reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS) > 0;
    if (old) SelectPalette(memory, old, FALSE);
  }
  if (!ok && bitmap) {
    DeleteObject(bitmap);
    bitmap = nullptr;
  }
  if (memory) DeleteDC(memory);
  ReleaseDC(owner, screen);
  return bitmap;
}

INT CreateBitmapFromDib(HWND window, const BITMAPINFOHEADER* header, DWORD size, HPALETTE* palette, HBITMAP* out) {
  if (!out) return 6;
  *out = nullptr;
  // Rejects headers whose colour table would run past size, as well as non-positive widths and
  // zero heights, before any pointer past the header is formed.
  if (!header || size < sizeof(BITMAPINFOHEADER) || header->biSize < sizeof(BITMAPINFOHEADER) ||
      bits_offset(header) > size || header->biWidth <= 0 || header->biHeight == 0)
    return 6;
  if (IsPaletteDib(header)) {
    // An existing *palette is reused; otherwise the one created here is stored there for the
    // caller to keep.
    if (!palette) return 2;
    const bool made_here = *palette == nullptr;
    if (made_here) *palette = CreateDibPalette(header);
    if (!*palette) return 2;
    *out = CreatePaletteBitmap(window, header, *palette);
    return *out ? 0 : 6;
  }
  HWND owner = nullptr;
  HDC screen = reference_dc(window, &owner);
  if (!screen) return 6;
  *out = CreateDIBitmap(screen, header, CBM_INIT, reinterpret_cast<const BYTE*>(header) + bits_offset(header),
                        reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
  ReleaseDC(owner, screen);
  return *out ? 0 : 6;
}

INT LoadPaletteBitmap(HMODULE module, HWND window, WORD id, HPALETTE* palette, HBITMAP* out) {
  if (!out) return 6;
  *out = nullptr;
  // The locked data is read as a BITMAPINFOHEADER followed by its table and bits, and
  // SizeofResource bounds the checks in CreateBitmapFromDib.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* header = loaded ? static_cast<const BITMAPINFOHEADER*>(LockResource(loaded)) : nullptr;
  if (!header) return 5;
  INT result = 0;
  if (IsPaletteDib(header)) {
    result = CreateBitmapFromDib(window, header, SizeofResource(module, found), palette, out);
  } else {
    *out = LoadBitmapW(module, MAKEINTRESOURCEW(id));
    result = *out ? 0 : 6;
  }
  FreeResource(loaded);
  return result;
}

INT LoadPictureBitmap(HMODULE module, HWND window, WORD id, PreviewImage** out, HPALETTE* palette) {
  if (!out) return 6;
  *out = AllocPreviewImages(1);
  if (!*out) return 2;
  HBITMAP bitmap = nullptr;
  INT result = LoadPaletteBitmap(module, window, id, palette, &bitmap);
  if (result != 0) {
    FreePreviewImages(*out);
    *out = nullptr;
    return result;
  }
  (*out)[0] = PreviewImage{bitmap, 0, 0};
  return 0;
}

INT DrawPreviewImages(HMODULE module, HWND window, HDC dc, INT left, INT top, INT right, INT bottom,
                      const PreviewImage* list, HPALETTE palette, BOOL transparent, BOOL background,
                      COLORREF colour, HDC cached) {
  if (!dc || !list || right <= left || bottom <= top) return 1;
  // The palette stays selected and realised for the whole drawing and is swapped back at the end.
  HPALETTE old_palette = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
  if (palette) RealizePalette(dc);
  HDC target = dc;
  HDC memory = nullptr;
  HBITMAP canvas = nullptr;
  HGDIOBJ old_canvas = nullptr;
  bool ok = true;
  // Transparent drawing goes through an off-screen canvas sized right by bottom, so image
  // positions keep dc's coordinates and the AND/OR stages reach dc only as one finished copy.
  if (transparent) {
    memory = CreateCompatibleDC(dc);
    canvas = memory ? CreateCompatibleBitmap(dc, right, bottom) : nullptr;
    ok = canvas != nullptr;
    if (ok) {
      old_canvas = SelectObject(memory, canvas);
      target = memory;
    }
  }
  const RECT area{left, top, right, bottom};
  if (ok && background) ok = fill_background(module, window, target, area, palette, colour, cached);
  HDC source = ok ? CreateCompatibleDC(dc) : nullptr;
  if (ok && !source) ok = false;
  // Images are drawn in list order, so later entries paint over earlier ones; the first failure
  // stops the loop.
  for (const PreviewImage* p = list; ok && p->bitmap; ++p) ok = draw_image(target, source, *p, transparent);
  if (source) DeleteDC(source);
  if (ok && transparent) ok = BitBlt(dc, left, top, right - left, bottom - top, memory, left, top, SRCCOPY);
  if (old_canvas) SelectObject(memory, old_canvas);
  if (canvas) DeleteObject(canvas);
  if (memory) DeleteDC(memory);
  if (palette) SelectPalette(dc, old_palette, FALSE);
  return ok ? 0 : 6;
}

HBITMAP RenderPictureBitmap(HMODULE module, const PreviewImage* list, HPALETTE palette, INT width, INT height,
                            BOOL transparent) {
  if (!list || width <= 0 || height <= 0) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = screen ? CreateCompatibleDC(screen) : nullptr;
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, width, height) : nullptr;
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // window is null here, so any background bitmap is made against the screen DC.
    ok = DrawPreviewImages(module, nullptr, memory, 0, 0, width, height, list, palette, transparent, TRUE,
                           GetSysColor(COLOR_BTNFACE)) == 0;
    // Deselected before returning so the caller can select the bitmap into its own DC.
    SelectObject(memory, old);
  }
  if (!ok && bitmap) {
    DeleteObject(bitmap);
    bitmap = nullptr;
  }
  if (memory) DeleteDC(memory);
  if (screen) ReleaseDC(nullptr, screen);
  return bitmap;
}
