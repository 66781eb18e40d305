// Device contexts: the screen DC, memory DCs and DCs on a surface that the
// window system hands out; their attributes, saved states, coordinate
// mapping and device capabilities.
//
// Rules of the real platform kept here:
// - A new DC has the black pen, the white brush, the system font and the
//   default palette selected, black text on an opaque white background,
//   R2_COPYPEN, BLACKONWHITE stretching, ALTERNATE filling and MM_TEXT.
// - A memory DC starts with a 1 x 1 monochrome bitmap selected; a
//   compatible bitmap of such a DC is therefore monochrome.
// - RestoreDC with a negative number counts back from the latest SaveDC;
//   a positive one restores the state that SaveDC answered with that
//   number and drops every later one.
// - SetWindowExtEx and SetViewportExtEx change nothing outside
//   MM_ISOTROPIC and MM_ANISOTROPIC; MM_ISOTROPIC keeps one unit the same
//   size on both axes by shrinking the viewport extent.
// - A memory DC reports the depth of its selected bitmap (BITSPIXEL); all
//   DCs report the screen's resolution of 96 dots per inch.
#include <cstdlib>

#include "screen_gdi/gdi_internal.h"
#include "win/printer_dc.h"
#include "win/window.h"

namespace morva::platform::gdi {
namespace {

// Read by GetDC under the GDI lock and set by set_window_dc_source; while it is null, GetDC fails
// for every window except the desktop.
morva::platform::WindowDcSource g_window_dc_source = nullptr;

std::shared_ptr<Bitmap> screen_surface() {
  // Built once, on the first call, as a function-local static. It is a 32-bit top-down device
  // bitmap filled with one raw value: the desktop colour read at that moment and converted by
  // raw_of.
  static std::shared_ptr<Bitmap> s = [] {
    auto b = make_bitmap(kScreenWidth, kScreenHeight, 32, false, true, {});
    b->stock = true;  // lives as long as the process; not a leak
    insert(b);
    std::uint32_t desk = b->raw_of(GetSysColor(COLOR_BACKGROUND));
    for (int y = 0; y < b->height; ++y)
      for (int x = 0; x < b->width; ++x) b->put(x, y, desk);
    return b;
  }();
  return s;
}

// Selects the defaults of a new DC and counts their selection.
void init_state(Dc& dc) {
  // The cast type comes from the slot's own shared_ptr element type, so one lambda fills the pen,
  // brush and font slots and counts each selection.
  auto sel = [](auto& slot, HGDIOBJ h) {
    slot = std::dynamic_pointer_cast<typename std::remove_reference_t<decltype(slot)>::element_type>(find(h));
    ++slot->selected;
  };
  sel(dc.s.pen, GetStockObject(BLACK_PEN));
  sel(dc.s.brush, GetStockObject(WHITE_BRUSH));
  sel(dc.s.font, GetStockObject(SYSTEM_FONT));
  // The palette is not counted in `selected`; unselect_all and select_all skip it too, so the
  // counts stay balanced.
  dc.s.palette = std::dynamic_pointer_cast<Palette>(find(GetStockObject(DEFAULT_PALETTE)));
  // Only memory DCs get a bitmap in their state; other DCs draw on `surface`, as Dc::target shows.
  if (dc.type == Dc::Type::memory) {
    dc.s.bitmap = default_bitmap();
    ++dc.s.bitmap->selected;
  }
}

// Counts follow the live state only. RestoreDC calls this before swapping states and select_all
// after, so states kept by SaveDC hold references but no selections.
void unselect_all(DcState& s) {
  for (Object* o : {static_cast<Object*>(s.pen.get()), static_cast<Object*>(s.brush.get()),
                    static_cast<Object*>(s.font.get()), static_cast<Object*>(s.bitmap.get())})
    if (o) --o->selected;
}
void select_all(DcState& s) {
  for (Object* o : {static_cast<Object*>(s.pen.get()), static_cast<Object*>(s.brush.get()),
                    static_cast<Object*>(s.font.get()), static_cast<Object*>(s.bitmap.get())})
    if (o) ++o->selected;
}

// Clearing `saved` drops the references held by saved states. erase_handle removes the table
// entry, while the object lives on as long as some shared_ptr still holds it. An unknown handle
// gives false.
bool delete_dc(HDC hdc) {
  GdiGuard g(gdi_lock());
  auto dc = find_dc(hdc);
  if (!dc) return false;
  unselect_all(dc->s);
  dc->saved.clear();
  dc->selected = 0;
  dc->stock = false;
  erase_handle(hdc);
  return true;
}

// Divides rounding to nearest (half away from zero), as MulDiv does.
long long div_round(long long a, long long b) {
  // A zero divisor yields 0 instead of trapping. Examples: 7/2 gives (7+1)/2 = 4, -7/2 gives -4,
  // and 5/-3 gives -((5+1)/3) = -2.
  if (b == 0) return 0;
  if ((a < 0) != (b < 0)) return -((std::llabs(a) + std::llabs(b) / 2) / std::llabs(b));
  return (std::llabs(a) + std::llabs(b) / 2) / std::llabs(b);
}

// Units are logical units per inch: 254 tenths of a millimetre, 2540 hundredths, 100 or 1000 parts
// of an inch, 1440 twips. MM_ISOTROPIC starts like MM_LOMETRIC. MM_TEXT and anything else reset
// both extents to 1 x 1.
void set_fixed_extents(DcState& s) {
  int units = 0;
  switch (s.map_mode) {
    case MM_LOMETRIC: units = 254; break;
    case MM_HIMETRIC: units = 2540; break;
    case MM_LOENGLISH: units = 100; break;
    case MM_HIENGLISH: units = 1000; break;
    case MM_TWIPS: units = 1440; break;
    case MM_ISOTROPIC: units = 254; break;
    default: s.win_ext = SIZE{1, 1}; s.vp_ext = SIZE{1, 1}; return;
  }
  // Logical units per inch against the screen's dots per inch; y grows
  // upwards in the metric and English modes.
  s.win_ext = SIZE{units, units};
  // With MM_LOMETRIC, 254 logical units become 96 device pixels, which is one inch. The negative y
  // extent makes logical y grow upwards.
  s.vp_ext = SIZE{kScreenDpi, -kScreenDpi};
}

// A zero window extent returns early because it is a divisor. Otherwise the viewport extent is
// shrunk on the axis with the larger scale, keeping its sign. Example: window 100 x 100, viewport
// 200 x 100 gives sx = 2 and sy = 1, so vp.cx becomes 1 * 100 + 0.5, truncated to 100.
void fix_isotropic(DcState& s) {
  if (s.map_mode != MM_ISOTROPIC || !s.win_ext.cx || !s.win_ext.cy) return;
  double sx = std::abs(static_cast<double>(s.vp_ext.cx) / s.win_ext.cx);
  double sy = std::abs(static_cast<double>(s.vp_ext.cy) / s.win_ext.cy);
  if (sx > sy) s.vp_ext.cx = static_cast<LONG>((s.vp_ext.cx < 0 ? -1 : 1) * sy * std::abs(s.win_ext.cx) + 0.5);
  else if (sy > sx) s.vp_ext.cy = static_cast<LONG>((s.vp_ext.cy < 0 ? -1 : 1) * sx * std::abs(s.win_ext.cy) + 0.5);
}

}  // namespace

POINT to_device(const DcState& s, POINT p) {
  // In MM_TEXT both extents are 1 x 1 (set_fixed_extents sets them and set_extent refuses to
  // change them), so only the origins apply.
  if (s.map_mode == MM_TEXT)
    return POINT{p.x - s.win_org.x + s.vp_org.x, p.y - s.win_org.y + s.vp_org.y};
  // The product is taken in 64 bits before dividing, so large coordinates times large extents do
  // not overflow. Example in MM_LOMETRIC with zero origins: y = 254 becomes 254 * -96 / 254 = -96.
  long long x = div_round(static_cast<long long>(p.x - s.win_org.x) * s.vp_ext.cx, s.win_ext.cx) + s.vp_org.x;
  long long y = div_round(static_cast<long long>(p.y - s.win_org.y) * s.vp_ext.cy, s.win_ext.cy) + s.vp_org.y;
  return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
}

RECT to_device(const DcState& s, const RECT& r) {
  POINT a = to_device(s, POINT{r.left, r.top}), b = to_device(s, POINT{r.right, r.bottom});
  // A negative extent flips the axis: in MM_LOMETRIC the logical top maps below the bottom, so the
  // corners are re-ordered.
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Lengths take the absolute value, so a flipped axis still gives a positive size. Example in
// MM_LOMETRIC: 127 becomes 127 * 96 / 254 = 47.99, rounded to 48.
int scale_x(const DcState& s, int len) {
  if (s.map_mode == MM_TEXT) return len;
  return static_cast<int>(std::llabs(div_round(static_cast<long long>(len) * s.vp_ext.cx, s.win_ext.cx)));
}
int scale_y(const DcState& s, int len) {
  if (s.map_mode == MM_TEXT) return len;
  return static_cast<int>(std::llabs(div_round(static_cast<long long>(len) * s.vp_ext.cy, s.win_ext.cy)));
}

// Builds the clip in surface pixels in three steps: the bitmap bounds, then the visible region or
// rectangle of surface DCs, then the DC's clip region. The clip region is stored in device pixels,
// so it is first moved by the origin. A printer DC has no surface set here, so it gets false.
bool target_of(const Dc& dc, Target& out) {
  out.bm = dc.target();
  if (!out.bm) return false;
  out.ox = dc.origin.x;
  out.oy = dc.origin.y;
  out.clip.set_rect(RECT{0, 0, out.bm->width, out.bm->height});
  if (dc.type == Dc::Type::surface) out.clip.intersect(dc.visible_rgn ? *dc.visible_rgn : Region(dc.visible));
  if (dc.s.clip) {
    Region c = *dc.s.clip;
    c.offset(out.ox, out.oy);
    out.clip.intersect(c);
  }
  return true;
}

}  // namespace morva::platform::gdi

namespace morva::platform {

// The DC shares the surface bitmap through a shared_ptr rather than copying it. find_bitmap may
// first turn a resource bitmap into a GDI bitmap. An unknown handle sets ERROR_INVALID_HANDLE.
HDC create_surface_dc(HBITMAP surface, POINT origin, const RECT& visible) {
  using namespace gdi;
  GdiGuard g(gdi_lock());
  auto bm = find_bitmap(surface);
  if (!bm) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto dc = std::make_shared<Dc>(Dc::Type::surface);
  dc->surface = bm;
  dc->origin = origin;
  dc->visible = visible;
  init_state(*dc);
  return static_cast<HDC>(insert(dc));
}

// The DC keeps only the host pointer and never draws itself; delete_printer_dc clears that pointer
// before deleting the DC.
HDC gdi::create_printer_dc(PrinterDcTarget* host) {
  using namespace gdi;
  GdiGuard g(gdi_lock());
  auto dc = std::make_shared<Dc>(Dc::Type::printer);
  dc->printer = host;
  init_state(*dc);
  return static_cast<HDC>(insert(dc));
}

PrinterDcTarget* gdi::printer_dc_host(HDC hdc) {
  GdiGuard g(gdi_lock());
  const Dc* dc = dc_locked(hdc);
  if (!dc || dc->type != Dc::Type::printer || !dc->printer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return dc->printer;
}

// Any handle that is not a printer DC is ignored, so this cannot delete another kind of DC.
void gdi::delete_printer_dc(HDC hdc) {
  GdiGuard g(gdi_lock());
  auto dc = std::dynamic_pointer_cast<Dc>(find(hdc));
  if (dc && dc->type == Dc::Type::printer) {
    dc->printer = nullptr;
    delete_dc(hdc);
  }
}

// The nested create_surface_dc retakes the GDI lock, which is recursive. The visible rectangle
// becomes the region's bounding box. The stored Region is a copy, so later changes to the HRGN do
// not reach the DC.
HDC create_surface_dc(HBITMAP surface, POINT origin, HRGN visible) {
  using namespace gdi;
  GdiGuard g(gdi_lock());
  auto rgn = find_as<RegionObject>(visible);
  if (!rgn) return nullptr;
  HDC h = create_surface_dc(surface, origin, rgn->rgn.box());
  if (auto dc = find_dc(h)) dc->visible_rgn = rgn->rgn;
  return h;
}

void set_window_dc_source(WindowDcSource source) {
  gdi::GdiGuard g(gdi::gdi_lock());
  gdi::g_window_dc_source = source;
}

// A memory DC answers with its selected bitmap and screen or surface DCs with their surface.
// Printer DCs have no target, so they answer null.
HBITMAP dc_surface(HDC hdc) {
  gdi::GdiGuard g(gdi::gdi_lock());
  auto dc = gdi::find_dc(hdc);
  if (!dc || !dc->target()) return nullptr;
  return static_cast<HBITMAP>(dc->target()->handle);
}

}  // namespace morva::platform

using namespace morva::platform::gdi;
using morva::platform::kScreenDpi;
using morva::platform::kScreenHeight;
using morva::platform::kScreenWidth;

// Declares `guard_` and `dc` in the caller's scope, so the lock is held until the function
// returns. The `dc` pointer is only good while that lock is held.
#define DC_OR(hdc, fail)                                    \
  GdiGuard guard_(gdi_lock());                              \
  Dc* dc = dc_locked(hdc);                                  \
  if (!dc) return fail

extern "C" {

// A null window or the desktop gets a new screen DC on each call, and all of them share one
// surface. Other windows ask the source, which runs with the lock released; the lock is taken
// again to set `from_get_dc`.
HDC GetDC(HWND window) {
  // The desktop window's DC is the screen's.
  if (window && window != GetDesktopWindow()) {
    morva::platform::WindowDcSource source;
    {
      GdiGuard g(gdi_lock());
      source = g_window_dc_source;
    }
    HDC h = source ? source(window) : nullptr;
    if (!h) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    GdiGuard g(gdi_lock());
    if (auto dc = find_dc(h)) dc->from_get_dc = true;
    return h;
  }
  GdiGuard g(gdi_lock());
  auto dc = std::make_shared<Dc>(Dc::Type::screen);
  dc->surface = screen_surface();
  dc->visible = RECT{0, 0, kScreenWidth, kScreenHeight};
  dc->from_get_dc = true;
  init_state(*dc);
  return static_cast<HDC>(insert(dc));
}

// Only DCs marked by GetDC are released; the window argument is ignored. Returns 1 on success, 0
// otherwise.
INT ReleaseDC(HWND, HDC hdc) {
  {
    GdiGuard g(gdi_lock());
    auto dc = find_dc(hdc);
    if (!dc || !dc->from_get_dc) return 0;
  }
  return delete_dc(hdc) ? 1 : 0;
}

// The argument is only checked for validity, and null is accepted. The result is always a memory
// DC holding the 1 x 1 monochrome default bitmap.
HDC CreateCompatibleDC(HDC hdc) {
  GdiGuard g(gdi_lock());
  if (hdc && !find_dc(hdc)) return nullptr;
  auto dc = std::make_shared<Dc>(Dc::Type::memory);
  init_state(*dc);
  return static_cast<HDC>(insert(dc));
}

BOOL DeleteDC(HDC hdc) {
  // DCs made by CreateDCW are freed together with their host first; every other DC goes through
  // delete_dc.
  if (delete_made_printer_dc(hdc)) return TRUE;
  return delete_dc(hdc) ? TRUE : FALSE;
}

// Copies the whole state, sharing its objects without touching their `selected` counts. Returns
// the new depth, so the first SaveDC answers 1.
INT SaveDC(HDC hdc) {
  DC_OR(hdc, 0);
  dc->saved.push_back(dc->s);
  return static_cast<INT>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, INT saved) {
  DC_OR(hdc, FALSE);
  INT n = static_cast<INT>(dc->saved.size());
  // With 3 saved states, -1 gives level 3, -3 gives level 1, and -4 gives 0, which is refused. A
  // positive number is used as is; 0 is always refused.
  INT level = saved < 0 ? n + saved + 1 : saved;
  if (level < 1 || level > n) return FALSE;
  // The state restored and every later one leave the stack: it is moved.
  DcState& next = dc->saved[static_cast<std::size_t>(level - 1)];
  // A bitmap that another DC took meanwhile cannot come back.
  if (next.bitmap && next.bitmap != dc->s.bitmap && next.bitmap->selected > 0 && !next.bitmap->stock) return FALSE;
  // Unselecting before the move and selecting after keeps the counts on the live state only.
  unselect_all(dc->s);
  dc->s = std::move(next);
  select_all(dc->s);
  // Drops the restored slot and every later one, releasing their references. Example: restoring 2
  // of 3 leaves 1 saved state.
  dc->saved.resize(static_cast<std::size_t>(level - 1));
  return TRUE;
}

INT GetDeviceCaps(HDC hdc, INT index) {
  DC_OR(hdc, 0);
  // A printer DC answers for its device: what its driver enabled.
  int answer = 0;
  // A printer DC's host answers first. When the host declines an index, the display answers below
  // apply.
  if (dc->type == Dc::Type::printer && dc->printer && dc->printer->device_caps(index, &answer)) return answer;
  int bpp = dc->target() ? dc->target()->bpp : 32;
  // Only a memory DC reports its bitmap's depth, so a fresh memory DC reports BITSPIXEL 1 and
  // NUMCOLORS 2. Screen and surface DCs always report 32.
  if (dc->type != Dc::Type::memory) bpp = 32;
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Size in millimetres, in integer arithmetic: pixels / dpi * 25.4. A width of 960 pixels would
    // give 960 * 254 / 960 = 254.
    case HORZSIZE: return kScreenWidth * 254 / (kScreenDpi * 10);
    case VERTSIZE: return kScreenHeight * 254 / (kScreenDpi * 10);
    case HORZRES:
    case DESKTOPHORZRES: return kScreenWidth;
    case VERTRES:
    case DESKTOPVERTRES: return kScreenHeight;
    case BITSPIXEL: return bpp;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return bpp <= 8 ? (1 << bpp) : -1;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case ASPECTX:
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return kScreenDpi;
    case SIZEPALETTE:
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    case VREFRESH: return 60;
    default: return 0;
  }
}

// Colours are stored unchecked. CLR_INVALID comes back only for a bad handle.
COLORREF SetTextColor(HDC hdc, COLORREF c) {
  DC_OR(hdc, CLR_INVALID);
  COLORREF old = dc->s.text;
  dc->s.text = c;
  return old;
}
COLORREF GetTextColor(HDC hdc) {
  DC_OR(hdc, CLR_INVALID);
  return dc->s.text;
}
COLORREF SetBkColor(HDC hdc, COLORREF c) {
  DC_OR(hdc, CLR_INVALID);
  COLORREF old = dc->s.bk;
  dc->s.bk = c;
  return old;
}
COLORREF GetBkColor(HDC hdc) {
  DC_OR(hdc, CLR_INVALID);
  return dc->s.bk;
}
// A DC mode set from a valid value: the old value, or 0 when refused.
static INT exchange_mode(int& slot, INT value, bool valid) {
  // A refused value leaves the slot unchanged. 0 is also what a bad handle returns, so the two
  // cases look the same to the caller.
  if (!valid) return 0;
  const INT old = slot;
  slot = value;
  return old;
}
INT SetBkMode(HDC hdc, INT mode) {
  DC_OR(hdc, 0);
  return exchange_mode(dc->s.bk_mode, mode, !(mode != TRANSPARENT && mode != OPAQUE));
}
INT GetBkMode(HDC hdc) {
  DC_OR(hdc, 0);
  return dc->s.bk_mode;
}
INT SetROP2(HDC hdc, INT rop) {
  DC_OR(hdc, 0);
  // The range is the 16 codes that rop2() in the header decodes as the four bits of code - 1.
  return exchange_mode(dc->s.rop2, rop, !(rop < R2_BLACK || rop > R2_WHITE));
}
INT GetROP2(HDC hdc) {
  DC_OR(hdc, 0);
  return dc->s.rop2;
}
INT SetStretchBltMode(HDC hdc, INT mode) {
  DC_OR(hdc, 0);
  return exchange_mode(dc->s.stretch, mode, !(mode < BLACKONWHITE || mode > HALFTONE));
}
INT GetStretchBltMode(HDC hdc) {
  DC_OR(hdc, 0);
  return dc->s.stretch;
}
INT SetPolyFillMode(HDC hdc, INT mode) {
  DC_OR(hdc, 0);
  return exchange_mode(dc->s.fill, mode, !(mode != ALTERNATE && mode != WINDING));
}
INT GetPolyFillMode(HDC hdc) {
  DC_OR(hdc, 0);
  return dc->s.fill;
}
// Alignment flags are stored without any check.
UINT SetTextAlign(HDC hdc, UINT align) {
  DC_OR(hdc, GDI_ERROR);
  UINT old = dc->s.align;
  dc->s.align = align;
  return old;
}
UINT GetTextAlign(HDC hdc) {
  DC_OR(hdc, GDI_ERROR);
  return dc->s.align;
}
BOOL SetBrushOrgEx(HDC hdc, INT x, INT y, LPPOINT old) {
  DC_OR(hdc, FALSE);
  if (old) *old = dc->s.brush_org;
  dc->s.brush_org = POINT{x, y};
  return TRUE;
}
// Only brushes and pens flagged dc_brush or dc_pen use these colours.
COLORREF SetDCBrushColor(HDC hdc, COLORREF c) {
  DC_OR(hdc, CLR_INVALID);
  COLORREF old = dc->s.dc_brush;
  dc->s.dc_brush = c;
  return old;
}
COLORREF SetDCPenColor(HDC hdc, COLORREF c) {
  DC_OR(hdc, CLR_INVALID);
  COLORREF old = dc->s.dc_pen;
  dc->s.dc_pen = c;
  return old;
}

INT SetMapMode(HDC hdc, INT mode) {
  DC_OR(hdc, 0);
  // Out-of-range modes give 0. Every mode except MM_ANISOTROPIC resets the extents. Switching to
  // MM_ANISOTROPIC keeps the current ones, for example 254 and 96 x -96 after MM_LOMETRIC. Origins
  // are never touched.
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  INT old = dc->s.map_mode;
  dc->s.map_mode = mode;
  if (mode != MM_ANISOTROPIC) set_fixed_extents(dc->s);
  return old;
}
INT GetMapMode(HDC hdc) {
  DC_OR(hdc, 0);
  return dc->s.map_mode;
}

namespace {
// The member pointer lets one body serve both origins. The old value is written before the change.
// With `offset`, the value is added to the current origin.
BOOL set_point(HDC hdc, POINT DcState::*field, POINT value, bool offset, LPPOINT old) {
  DC_OR(hdc, FALSE);
  POINT& p = dc->s.*field;
  if (old) *old = p;
  p = offset ? POINT{p.x + value.x, p.y + value.y} : value;
  return TRUE;
}
BOOL set_extent(HDC hdc, SIZE DcState::*field, SIZE value, LPSIZE old) {
  DC_OR(hdc, FALSE);
  SIZE& e = dc->s.*field;
  if (old) *old = e;
  // Outside the two scalable modes the old extent is still reported and TRUE returned, with
  // nothing changed.
  if (dc->s.map_mode != MM_ISOTROPIC && dc->s.map_mode != MM_ANISOTROPIC) return TRUE;
  // Zero is refused because extents are divisors in to_device and DPtoLP.
  if (value.cx == 0 || value.cy == 0) return FALSE;
  e = value;
  // Each call re-fits MM_ISOTROPIC, so the viewport extent read back may be smaller than the one
  // set. Setting the window extent can change the viewport extent too.
  fix_isotropic(dc->s);
  return TRUE;
}
}  // namespace

BOOL SetWindowOrgEx(HDC hdc, INT x, INT y, LPPOINT old) { return set_point(hdc, &DcState::win_org, POINT{x, y}, false, old); }
BOOL SetViewportOrgEx(HDC hdc, INT x, INT y, LPPOINT old) { return set_point(hdc, &DcState::vp_org, POINT{x, y}, false, old); }
BOOL OffsetViewportOrgEx(HDC hdc, INT dx, INT dy, LPPOINT old) { return set_point(hdc, &DcState::vp_org, POINT{dx, dy}, true, old); }
BOOL SetWindowExtEx(HDC hdc, INT x, INT y, LPSIZE old) { return set_extent(hdc, &DcState::win_ext, SIZE{x, y}, old); }
BOOL SetViewportExtEx(HDC hdc, INT x, INT y, LPSIZE old) { return set_extent(hdc, &DcState::vp_ext, SIZE{x, y}, old); }

BOOL GetWindowOrgEx(HDC hdc, LPPOINT out) {
  DC_OR(hdc, FALSE);
  if (out) *out = dc->s.win_org;
  return TRUE;
}
BOOL GetViewportOrgEx(HDC hdc, LPPOINT out) {
  DC_OR(hdc, FALSE);
  if (out) *out = dc->s.vp_org;
  return TRUE;
}
BOOL GetWindowExtEx(HDC hdc, LPSIZE out) {
  DC_OR(hdc, FALSE);
  if (out) *out = dc->s.win_ext;
  return TRUE;
}
BOOL GetViewportExtEx(HDC hdc, LPSIZE out) {
  DC_OR(hdc, FALSE);
  if (out) *out = dc->s.vp_ext;
  return TRUE;
}

BOOL LPtoDP(HDC hdc, LPPOINT points, INT count) {
  DC_OR(hdc, FALSE);
  // A count of zero or less changes nothing and still returns TRUE.
  for (INT i = 0; i < count; ++i) points[i] = to_device(dc->s, points[i]);
  return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT points, INT count) {
  DC_OR(hdc, FALSE);
  const DcState& s = dc->s;
  // The viewport extent is the divisor here, so a zero extent is refused. Example in MM_LOMETRIC:
  // y = -96 gives -96 * 254 / -96 = 254.
  if (!s.vp_ext.cx || !s.vp_ext.cy) return FALSE;
  for (INT i = 0; i < count; ++i) {
    long long x = div_round(static_cast<long long>(points[i].x - s.vp_org.x) * s.win_ext.cx, s.vp_ext.cx) + s.win_org.x;
    long long y = div_round(static_cast<long long>(points[i].y - s.vp_org.y) * s.win_ext.cy, s.vp_ext.cy) + s.win_org.y;
    points[i] = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
  }
  return TRUE;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
  DC_OR(hdc, nullptr);
  // The third argument is ignored. A palette is not counted in `selected`, unlike pens, brushes,
  // fonts and bitmaps.
  auto p = find_as<Palette>(palette);
  if (!p) return nullptr;
  HPALETTE old = dc->s.palette ? static_cast<HPALETTE>(dc->s.palette->handle) : nullptr;
  dc->s.palette = p;
  return old;
}

// The screen has no palette of its own (32 bits per pixel): realising maps
// no entries.
UINT RealizePalette(HDC hdc) {
  // Only the handle is checked.
  DC_OR(hdc, GDI_ERROR);
  return 0;
}

COLORREF GetNearestColor(HDC hdc, COLORREF colour) {
  DC_OR(hdc, CLR_INVALID);
  // resolve maps palette-index colours through the DC's palette. The round trip through the
  // target's raw format then gives the nearest colour that format can store. A DC without a target
  // answers the resolved colour.
  COLORREF c = resolve(*dc, colour);
  const Bitmap* bm = dc->target();
  return bm ? bm->colour_of(bm->raw_of(c)) : c;
}

BOOL GdiFlush() { return TRUE; }

}  // extern "C"
