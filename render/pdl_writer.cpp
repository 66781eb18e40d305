/*
 * Turns drawing requests into PDL operators on a PdlSink and keeps a GraphicsStateCache of what
 * was last sent, so a repeated state setting produces no output. PdlWriter_Create allocates the
 * writer, resets both cache levels and opens the glyph cache. PdlWriter_ResetForPage clears the
 * graphics state at each page; when page_forget is 1 it also clears the page-level text state and
 * reopens the glyph cache. Each setter tests the cache only while cache.enabled is nonzero, and it
 * records the new value only after the operator was written without error. Path calls keep the
 * last whole-unit point in has_point, point_x and point_y so LineTo can use the relative form, and
 * coordinates that fail the word tests go out as reals.
 */
#include "render/pdl_writer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "render/call_buffer.h"
#include "render/pdl_operators.h"
#include "render/pdl_text.h"
#include "settings/gfx/graphics_module.h"
#include "win/memory.h"
#include "win/codepage.h"

namespace morva::gfx {

using namespace morva::render;

namespace {

constexpr DWORD kShortAddressVersion = 0x1010801;

// Every cache test goes through here, so switching the cache off makes each setter emit its
// operator while the setters still record what they sent.
bool cached(const PdlWriter* w) { return w->cache.enabled != 0; }

// Reals are compared by value; a cache switched off never matches.
template <typename T>
bool same(const PdlWriter* w, const T& a, const T& b) {
  return cached(w) && a == b;
}

// True when the 28.4 fixed point passes the operator layer's word test; callers then emit p >> 4,
// which drops the four fraction bits.
bool fix_fits(POINTFIX p) {
  const PdlPoint q{p.x, p.y};
  return Pdl_FixPointsFitWords(&q, 1) != 0;
}

}  // namespace

// Puts every graphics-state slot back to the value the next setter compares against. Fill rule,
// paint mode, raster op, background and the zero matrix reset to 0, so a request for exactly that
// value right after a reset is skipped while the cache is on. The other slots start at -1, 255 or
// all ones. Any cached brush pattern is freed as well.
void GraphicsStateCache_Reset(GraphicsStateCache* c) {
  std::memset(c->matrix, 0, sizeof c->matrix);
  c->line_width = 0;
  c->line_join = -1;
  c->line_cap = -1;
  c->miter_limit = -1.0f;
  c->flag_ai = -1;
  c->fill_rule = 0;
  c->paint_mode = 0;
  c->rop_kind = 0;
  c->rop_code = 0;
  c->colour_target = c->colour_space = 0;
  c->colour = 0xFFFFFFFF;
  c->dash_kind = 255;
  c->ff[0] = c->ff[1] = -1;
  c->background_target = c->background_mode = c->background_space = 0;
  c->background_colour = 0;
  c->palette_entries = 0;
  c->palette_format = 0;
  c->palette_bytes = 0;
  GraphicsStateCache_ForgetPattern(c);
}

// Page-level slots survive PdlWriter_ResetForPage unless page_forget is 1; they cover the text
// values, font code, text matrix and the FH pair.
void GraphicsStateCache_ResetPageLevel(GraphicsStateCache* c) {
  c->fa_quality = c->fa_other = 0;
  c->font_code = 0;
  std::memset(c->text_matrix, 0, sizeof c->text_matrix);
  c->fh[0] = c->fh[1] = -1;
}

// GPTR memory comes back zeroed, so each field not set here starts at 0, including pattern_data,
// which GraphicsStateCache_Reset frees if it is non-null. With glyph downloads off the glyph cache
// opens with capacity 0. A failed glyph-cache open frees the writer and returns null, so callers
// get either null or a fully set-up writer.
PdlWriter* PdlWriter_Create(PdlSink* sink, DWORD pdl_version, DWORD glyph_download_off, DWORD capacity) {
  auto* w = static_cast<PdlWriter*>(GlobalAlloc(GPTR, sizeof(PdlWriter)));
  if (!w) return nullptr;
  w->first_mode = 1;
  w->page_forget = 1;
  w->sink = sink;
  w->pdl_version = pdl_version;
  w->short_address = pdl_version >= kShortAddressVersion ? 1 : 0;
  w->glyph_download_off = glyph_download_off ? 1 : 0;
  w->glyph_capacity = w->glyph_download_off ? 0 : capacity;
  w->cache.enabled = 1;
  GraphicsStateCache_Reset(&w->cache);
  GraphicsStateCache_ResetPageLevel(&w->cache);
  if (PdlWriter_OpenGlyphCache(w, w->glyph_capacity) != 0) {
    GlobalFree(w);
    return nullptr;
  }
  return w;
}

// A null writer is accepted. The glyph cache is closed and the cached pattern copy freed before
// the block itself.
void PdlWriter_Destroy(PdlWriter* w) {
  if (!w) return;
  PdlWriter_CloseGlyphCache(w);
  GraphicsStateCache_ForgetPattern(&w->cache);
  GlobalFree(w);
}

// Recomputes short_address from the same threshold PdlWriter_Create uses, so the flag and the
// version stay consistent.
void PdlWriter_SetPdlVersion(PdlWriter* w, DWORD pdl_version) {
  if (!w) return;
  w->pdl_version = pdl_version;
  w->short_address = pdl_version >= kShortAddressVersion ? 1 : 0;
}

// page_forget decides whether PdlWriter_ResetForPage also drops page-level state and reopens the
// glyph cache.
void PdlWriter_SetMode(PdlWriter* w, DWORD first, DWORD page_forget) {
  w->first_mode = first;
  w->page_forget = page_forget;
}

// With page_forget 1, an open glyph cache is closed and reopened with the same capacity, and a
// failed reopen returns -1 before any cache reset. Otherwise the graphics-state reset and
// has_point = 0 always happen, so the first LineTo of a page uses absolute coordinates.
int PdlWriter_ResetForPage(PdlWriter* w) {
  if (!w) return -1;
  if (w->page_forget == 1) {
    if (w->glyph_cache_open) {
      PdlWriter_CloseGlyphCache(w);
      if (PdlWriter_OpenGlyphCache(w, w->glyph_capacity) != 0) return -1;
    }
    GraphicsStateCache_ResetPageLevel(&w->cache);
  }
  GraphicsStateCache_Reset(&w->cache);
  w->has_point = 0;
  return 0;
}

// Returns the previous setting so a caller can turn caching off around output the cache cannot see
// and restore it afterwards; values keep being recorded while caching is off.
DWORD PdlWriter_EnableCache(PdlWriter* w, DWORD on) {
  DWORD old = w->cache.enabled;
  w->cache.enabled = on;
  return old;
}

int PdlWriter_SetMatrix(PdlWriter* w, const float m[6]) {
  // The six floats are compared bytewise, so 0.0 and -0.0 count as different; the copy is taken
  // only after a successful write.
  if (cached(w) && std::memcmp(w->cache.matrix, m, sizeof w->cache.matrix) == 0) return 0;
  if (Pdl_OpMatrix(w->sink, m) != 0) return -1;
  std::memcpy(w->cache.matrix, m, sizeof w->cache.matrix);
  return 0;
}

int PdlWriter_SetLineWidth(PdlWriter* w, float width) {
  if (same(w, w->cache.line_width, width)) return 0;
  // A width that passes the word test goes out in the integer form, truncated by the cast, and any
  // other width goes out as a real. The cache keeps the float either way.
  int r = Pdl_RealsFitWords(&width, 1) ? Pdl_OpLineWidth(w->sink, static_cast<LONG>(width))
                                        : Pdl_OpLineWidthReal(w->sink, width);
  if (r == 0) w->cache.line_width = width;
  return r;
}

int PdlWriter_SetMiterLimit(PdlWriter* w, float limit) {
  if (same(w, w->cache.miter_limit, limit)) return 0;
  // Only whole values in signed-byte range take the integer form: 10.0 sends 10, while 10.5 and
  // 200.0 go out as reals.
  bool whole = limit == std::floor(limit) && limit >= -128.0f && limit <= 127.0f;
  int r = whole ? Pdl_OpMiterLimit(w->sink, static_cast<LONG>(limit)) : Pdl_OpMiterLimitReal(w->sink, limit);
  if (r == 0) w->cache.miter_limit = limit;
  return r;
}

namespace {
// A one-byte page-state operator, left out while the cache holds its value.
template <class Slot>
int put_cached_byte(PdlWriter* w, Slot& slot, BYTE value, int (*op)(PdlSink*, BYTE)) {
  // The requested byte is converted to the slot's type before the comparison. The slot is written
  // only after the operator succeeds, so a failed write leaves the old cached value in place.
  if (same(w, slot, static_cast<Slot>(value))) return 0;
  if (op(w->sink, value) != 0) return -1;
  slot = value;
  return 0;
}
}  // namespace

int PdlWriter_SetLineCap(PdlWriter* w, BYTE cap) { return put_cached_byte(w, w->cache.line_cap, cap, Pdl_OpLineCap); }
int PdlWriter_SetLineJoin(PdlWriter* w, BYTE join) {
  return put_cached_byte(w, w->cache.line_join, join, Pdl_OpLineJoin);
}
int PdlWriter_SetFillRule(PdlWriter* w, BYTE rule) {
  return put_cached_byte(w, w->cache.fill_rule, rule, Pdl_OpFillRule);
}
int PdlWriter_SetPaintMode(PdlWriter* w, BYTE mode) {
  return put_cached_byte(w, w->cache.paint_mode, mode, Pdl_OpPaintMode);
}

int PdlWriter_SetRasterOp(PdlWriter* w, BYTE kind, DWORD code) {
  // Kind and code are cached as a pair, so either one differing resends both.
  if (cached(w) && w->cache.rop_kind == kind && w->cache.rop_code == code) return 0;
  if (Pdl_OpRasterOp(w->sink, kind, code) != 0) return -1;
  w->cache.rop_kind = kind;
  w->cache.rop_code = code;
  // The printer derives the drawing colour anew after a raster operation.
  w->cache.colour = 0xFFFFFFFF;
  return 0;
}

int PdlWriter_SetColour(PdlWriter* w, BYTE target, BYTE space, const BYTE* colour) {
  // Packing happens before the cache test, so two colour byte arrays that pack alike count as the
  // same colour.
  DWORD packed = Pdl_PackColour(colour, space);
  if (cached(w) && w->cache.colour_target == target && w->cache.colour_space == space && w->cache.colour == packed)
    return 0;
  if (Pdl_OpSetColour(w->sink, target, space, packed) != 0) return -1;
  w->cache.colour_target = target;
  w->cache.colour_space = space;
  w->cache.colour = packed;
  // A new solid colour drops the cached pattern, so a following PdlWriter_SetPatternBrush resends
  // even an unchanged pattern.
  GraphicsStateCache_ForgetPattern(&w->cache);
  return 0;
}

int PdlWriter_SetDash(PdlWriter* w, BYTE kind, float offset, std::size_t n, const float* lengths) {
  // Every kind except 6 is cached by the kind alone and sent without lengths.
  if (kind != 6) {
    if (same(w, w->cache.dash_kind, kind)) return 0;
    if (Pdl_OpDash(w->sink, kind, 0, 0, nullptr) != 0) return -1;
    w->cache.dash_kind = kind;
    return 0;
  }
  int r;
  // Kind 6 carries an offset and n lengths and is always sent. It uses the integer form only when
  // the offset and every length pass the word test, and each value is then truncated by the cast.
  bool words = Pdl_RealsFitWords(&offset, 1) && Pdl_RealsFitWords(lengths, n);
  if (words) {
    CallBuffer<LONG> ints(n);
    for (std::size_t i = 0; i < n; ++i) ints[i] = static_cast<LONG>(lengths[i]);
    r = Pdl_OpDash(w->sink, 6, static_cast<LONG>(offset), n, ints.data());
  } else {
    r = Pdl_OpDashReal(w->sink, 6, offset, n, lengths);
  }
  // Setting 255 whatever the outcome makes the next non-6 kind go out, even if it equals the kind
  // that was in force before this dash.
  w->cache.dash_kind = 255;
  return r;
}

int PdlWriter_SetFA(PdlWriter* w, BYTE selector, WORD value) {
  // Selector 1 has its own slot and every other selector shares fa_other. So, with the cache on,
  // SetFA(2, 5) followed by SetFA(3, 5) sends only the first call.
  WORD& slot = selector == 1 ? w->cache.fa_quality : w->cache.fa_other;
  if (same(w, slot, value)) return 0;
  if (Pdl_OpSetValue(w->sink, selector, value) != 0) return -1;
  slot = value;
  return 0;
}

int PdlWriter_SetFlagsFF(PdlWriter* w, BYTE a, BYTE b) {
  // Inputs are reduced to 0 or 1 and packed as bits 0x1 and 0x4: a=7, b=0 sends 0x01, and both
  // nonzero send 0x05. The call is skipped only when both halves match.
  const LONG fa = a ? 1 : 0, fb = b ? 1 : 0;
  if (same(w, w->cache.ff[0], fa) && same(w, w->cache.ff[1], fb)) return 0;
  if (Pdl_OpFlagsFF(w->sink, static_cast<BYTE>((fa ? 0x1 : 0) | (fb ? 0x4 : 0))) != 0) return -1;
  w->cache.ff[0] = fa;
  w->cache.ff[1] = fb;
  return 0;
}

int PdlWriter_SetFlagAI(PdlWriter* w, BYTE flag) { return put_cached_byte(w, w->cache.flag_ai, flag, Pdl_OpFlagAI); }

int PdlWriter_SetFH(PdlWriter* w, BYTE a, BYTE b) {
  // The FH pair is page-level state, reset only by GraphicsStateCache_ResetPageLevel, so with
  // page_forget 0 it carries across pages.
  if (same(w, w->cache.fh[0], static_cast<LONG>(a)) && same(w, w->cache.fh[1], static_cast<LONG>(b))) return 0;
  if (Pdl_OpPageDuplex(w->sink, a, b) != 0) return -1;
  w->cache.fh[0] = a;
  w->cache.fh[1] = b;
  return 0;
}

// Clip operators are never cached and do not touch the current point.
int PdlWriter_ResetClip(PdlWriter* w) { return Pdl_OpResetClip(w->sink); }
int PdlWriter_ClipToPath(PdlWriter* w) { return Pdl_OpClipToPath(w->sink); }

int PdlWriter_SetClipRect(PdlWriter* w, const RECTL& r) {
  const PdlRect rect{r.left, r.top, r.right, r.bottom};
  if (Pdl_RectFitsWords(rect)) return Pdl_OpClipRect(w->sink, rect);
  const float f[4] = {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                      static_cast<float>(r.bottom)};
  return Pdl_OpClipRectReal(w->sink, f);
}

int PdlWriter_NewPath(PdlWriter* w) { return Pdl_OpNewPath(w->sink); }

int PdlWriter_CloseSubpath(PdlWriter* w) {
  // Closing or painting ends knowledge of the current point, which forces the next LineTo into
  // absolute form.
  w->has_point = 0;
  return Pdl_OpCloseSubpath(w->sink);
}

int PdlWriter_PaintPath(PdlWriter* w) {
  w->has_point = 0;
  return Pdl_OpPaintPath(w->sink);
}

int PdlWriter_MoveTo(PdlWriter* w, POINTFIX p) {
  // Cleared first so that a failed or real-valued move leaves no stale point. x = 53 (3.3125 in
  // 28.4) goes out as 3; only points that fail the word test keep their fraction, as p.x * 0.0625.
  w->has_point = 0;
  if (fix_fits(p)) {
    LONG x = p.x >> 4, y = p.y >> 4;
    if (Pdl_OpMoveTo(w->sink, x, y) != 0) return -1;
    w->has_point = 1;
    w->point_x = x;
    w->point_y = y;
    return 0;
  }
  return Pdl_OpMoveToReal(w->sink, p.x * 0.0625f, p.y * 0.0625f);
}

int PdlWriter_LineTo(PdlWriter* w, std::size_t n, const POINTFIX* points) {
  // An empty list sends nothing and keeps the current point. The points are tested in fixed form
  // first, then converted to whole units for either integer encoding.
  if (n == 0) return 0;
  CallBuffer<PdlPoint> fix(n);
  for (std::size_t i = 0; i < n; ++i) fix[i] = {points[i].x, points[i].y};
  if (Pdl_FixPointsFitWords(fix.data(), n)) {
    CallBuffer<PdlPoint> whole(n);
    Pdl_FixToWhole(whole.data(), n, fix.data());
    const PdlPoint current{w->point_x, w->point_y};
    // The relative form needs a known current point and deltas that pass the word test; otherwise
    // whole absolute coordinates go out.
    int r = w->has_point && Pdl_DeltasFitWords(n, current, whole.data())
                ? Pdl_OpLineToRelative(w->sink, current, n, whole.data())
                : Pdl_OpLineTo(w->sink, n, whole.data());
    if (r != 0) {
      w->has_point = 0;
      return -1;
    }
    w->has_point = 1;
    // The last point becomes the current point for the next relative LineTo.
    w->point_x = whole[n - 1].x;
    w->point_y = whole[n - 1].y;
    return 0;
  }
  // Real coordinates are the 28.4 values times 1/16, and has_point is cleared because no whole
  // point is known.
  CallBuffer<PdlPointF> reals(n);
  for (std::size_t i = 0; i < n; ++i) reals[i] = {points[i].x * 0.0625f, points[i].y * 0.0625f};
  w->has_point = 0;
  return Pdl_OpLineToReal(w->sink, n, reals.data());
}

int PdlWriter_CurveTo(PdlWriter* w, std::size_t segments, const POINTFIX* points) {
  // Each segment takes three points, so segments = 2 reads six. Curves always use absolute
  // coordinates but still set the current point for a following LineTo.
  std::size_t n = segments * 3;
  if (n == 0) return 0;
  CallBuffer<PdlPoint> fix(n);
  for (std::size_t i = 0; i < n; ++i) fix[i] = {points[i].x, points[i].y};
  if (Pdl_FixPointsFitWords(fix.data(), n)) {
    CallBuffer<PdlPoint> whole(n);
    Pdl_FixToWhole(whole.data(), n, fix.data());
    if (Pdl_OpCurveTo(w->sink, segments, whole.data()) != 0) {
      w->has_point = 0;
      return -1;
    }
    w->has_point = 1;
    w->point_x = whole[n - 1].x;
    w->point_y = whole[n - 1].y;
    return 0;
  }
  CallBuffer<PdlPointF> reals(n);
  for (std::size_t i = 0; i < n; ++i) reals[i] = {points[i].x * 0.0625f, points[i].y * 0.0625f};
  w->has_point = 0;
  return Pdl_OpCurveToReal(w->sink, segments, reals.data());
}

int PdlWriter_RectangleFix(PdlWriter* w, const RECTFX& r) {
  const PdlRect fix{r.xLeft, r.yTop, r.xRight, r.yBottom};
  // Neither rectangle writer changes has_point.
  if (Pdl_FixRectFitsWords(fix))
    return Pdl_OpRectangle(w->sink, {r.xLeft >> 4, r.yTop >> 4, r.xRight >> 4, r.yBottom >> 4});
  const float f[4] = {r.xLeft * 0.0625f, r.yTop * 0.0625f, r.xRight * 0.0625f, r.yBottom * 0.0625f};
  return Pdl_OpRectangleReal(w->sink, f);
}

int PdlWriter_Rectangle(PdlWriter* w, const RECTL& r) {
  const PdlRect rect{r.left, r.top, r.right, r.bottom};
  if (Pdl_RectFitsWords(rect)) return Pdl_OpRectangle(w->sink, rect);
  const float f[4] = {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                      static_cast<float>(r.bottom)};
  return Pdl_OpRectangleReal(w->sink, f);
}

int PdlWriter_Ellipse(PdlWriter* w, const float e[6]) { return Pdl_OpEllipse(w->sink, e); }

int PdlWriter_BeginPage(PdlWriter* w, BYTE colour, BYTE source, BYTE size_code, float width, float height) {
  const float size[2] = {width, height};
  // pages_begun is incremented before the write and pages_ended after it, each whatever the
  // result.
  ++w->pages_begun;
  return Pdl_OpBeginPage(w->sink, colour, source, size_code, size);
}
int PdlWriter_EndPage(PdlWriter* w) {
  const int r = Pdl_OpEndPage(w->sink);
  ++w->pages_ended;
  return r;
}
int PdlWriter_PutEA(PdlWriter* w, BYTE p, BYTE q, BYTE r) {
  // Packs p into bits 6-7, q into bits 4-5 and r into bits 0-3 with no masking: p=1, q=2, r=3
  // gives 0x63, and a q above 3 spills into p's bits.
  return Pdl_OpJobMode(w->sink, static_cast<BYTE>((p << 6) | (q << 4) | r));
}
int PdlWriter_PutEB(PdlWriter* w) { return Pdl_OpJobEnd(w->sink); }
int PdlWriter_PutFB(PdlWriter* w) { return Pdl_OpSheetEnd(w->sink); }
int PdlWriter_SetOrientation(PdlWriter* w, int type) { return Pdl_OpOrientation(w->sink, type); }

namespace {
// Text in the ANSI code page, measured up to its first NUL; a text that
// cannot be converted goes out empty.
std::vector<char> to_ansi(std::size_t n, const WCHAR* text) {
  // n counts WCHARs, and the conversion uses the ANSI code page with no default-character
  // handling.
  int bytes = text && n ? WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr) : 0;
  // The extra byte keeps a zero at the end even after a full conversion, and that zero bounds the
  // length search in the callers.
  std::vector<char> out(static_cast<std::size_t>(bytes > 0 ? bytes : 0) + 1, 0);
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
  // Runs over the converted bytes only, never over the trailing zero.
  PdlTextWithoutControls(out.data(), out.size() - 1);
  return out;
}
}  // namespace

int PdlWriter_PutTextEE(PdlWriter* w, std::size_t n, const WCHAR* text) {
  auto a = to_ansi(n, text);
  // BoundedStrLen stops at the first zero and never reads past the vector.
  return Pdl_OpStoreName(w->sink, a.data(), BoundedStrLen(a.data(), a.size()));
}

int PdlWriter_PutTextEH(PdlWriter* w, std::size_t n, const WCHAR* text) {
  auto a = to_ansi(n, text);
  return Pdl_OpAnnotation(w->sink, a.data(), BoundedStrLen(a.data(), a.size()));
}

int PdlWriter_PutTextEg(PdlWriter* w, std::size_t n, const WCHAR* text, const float m[6], BYTE kind, BYTE sub,
                        float width_tenths, float height_tenths) {
  auto a = to_ansi(n, text);
  return Pdl_OpTextWithMatrix(w->sink, a.data(), BoundedStrLen(a.data(), a.size()), m, kind, sub, width_tenths,
                              height_tenths);
}

// The BYTE length caps a comment at 255 bytes, and the text goes out unconverted.
int PdlWriter_PutComment(PdlWriter* w, BYTE length, const char* text) {
  return Pdl_OpComment(w->sink, text, length);
}

// Raw bytes go out with no code-page conversion or filtering, unlike the PutText writers.
int PdlWriter_WriteText(PdlWriter* w, std::size_t n, const char* text) { return Pdl_PutText(w->sink, text, n); }

}  // namespace morva::gfx
