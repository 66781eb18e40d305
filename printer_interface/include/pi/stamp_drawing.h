// Stamps (watermarks) and the print header drawn on a printer DC at the end
// of a page, with ordinary GDI calls bracketed by the private escapes that
// put the graphics library into its stamp or header mode.
#pragma once

#include "pi/private_escapes.h"
#include "win/gdi_types.h"
#include "win/types.h"

struct DddHandle;

namespace morva::pi {

// A font a job's stamps (or its header) were drawn with, kept by the caller
// for the job: its pages draw them with the same font, which is then
// created, matched and realised once. `font` is null until the first
// stamp; ReleaseStampFont deletes it.
struct StampFont {
  LOGFONTW log;
  HFONT font;
};
void ReleaseStampFont(StampFont* kept);

// One stamp text, framed (0 none, 1 box, 2 circle) or not, at every
// position the placement gives inside the page area (area flag nonzero) or
// the sheet area of `info`. Placement mode 0 draws every repetition at the
// first position and tells the graphics library each repetition's offset
// (0x5004). 1 drawn, -1 failure. With `kept`, the font comes from it when
// it was made for the same LOGFONTW, and a new one replaces it there.
// `larger` (may be null): TRUE when the stamp, turned and framed, is wider
// or taller than its area, whose edges cut it.
INT DrawStamp(HDC dc, const PageDrawInfo& info, LONG resolution, WORD placement, const LOGFONTW& font,
              LPCWSTR text, COLORREF colour, DWORD frame, DWORD area_flag, StampFont* kept = nullptr,
              BOOL* larger = nullptr);

// The stamps of the settings in `devmode`, inside the stamp mode; the
// result of the drawing, -1 when the mode is refused. `kept` as DrawStamp's.
INT DrawPageStamps(HDC dc, const PageDrawInfo& info, void* devmode, void* printer_data, StampFont* kept = nullptr,
                   BOOL* larger = nullptr);

// The print header's items at their positions, inside the header mode; the
// header record comes from the graphics library (0x5006) or, only when it
// refuses, from `fallback` (called then with `context`; it answers a
// 768-byte record or null when it has none; may itself be null).
// A one-up booklet places the header on the sheet when the device
// (`database`, may be null) draws booklet headers per sheet. The header
// number's format comes from the resource module into `number_format` (11
// characters, may be null) when that is empty, and is taken from it after,
// so that a job loads it once. The items' font is kept in `kept` as
// DrawStamp's. Items on one line that do not fit beside one another (or on
// the area) are shortened with "..."; `shortened` (may be null) gets a bit
// (1 << item) for each item shortened.
using HeaderFallback = const BYTE* (*)(void* context);
INT DrawPrintHeader(HDC dc, const PageDrawInfo& info, void* devmode, void* printer_data, DWORD end_of_document,
                    HeaderFallback fallback, void* context, DddHandle* database = nullptr,
                    WCHAR* number_format = nullptr, StampFont* kept = nullptr, DWORD* shortened = nullptr);

}  // namespace morva::pi
