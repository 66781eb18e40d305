// The graphics driver's exports: DrvEnableDriver with its function table,
// the traced entry points, the argument checks of each drawing entry and
// the document and page entries that keep the PDEV's call state.
#include <cstring>
#include <set>

#include "output/document_control.h"
#include "render/device_fonts.h"
#include "render/drawing_core.h"
#include "render/escape_receiver.h"
#include "render/pdev.h"
#include "render/text_output.h"
#include "settings/common/trace_log.h"
#include "settings/gfx/graphics_module.h"
#include "win/ddi_engine.h"
#include "win/errors.h"
#include "win/memory.h"
#include "win/modules.h"

using namespace morva::gfx;

namespace {

// The FontLock is made once per process and never deleted: a PDEV of one
// printer DC may still read the glyph sets while another DC's last use
// disables the driver, so the lock must outlive every enable and disable.
CRITICAL_SECTION* font_lock() {
  // The lambda runs once, under the language's thread-safe initialisation of local statics, so the
  // critical section is initialised exactly once however many threads first ask for it; its spin
  // count is 4000.
  static CRITICAL_SECTION* lock = [] {
    // A function-local static keeps the section alive after the lambda returns. Nothing ever
    // deletes it.
    static CRITICAL_SECTION cs;
    InitializeCriticalSectionAndSpinCount(&cs, 4000);
    return &cs;
  }();
  return lock;
}

// Guarded by the FontLock: the default glyph set, whether the driver is
// enabled, and the PDEVs that were handed a glyph set. The sets are freed
// when the driver is disabled and no such PDEV is left, whichever of the
// two comes last.
FD_GLYPHSET* g_default_glyphs = nullptr;
// Set only by an enable that obtained the default glyph set, and cleared by disable_driver. While
// it is true the glyph sets are never freed.
bool g_driver_enabled = false;
// Made on first use by HoldGlyphSets and deleted when the sets are freed. It holds PDEV addresses,
// so holding twice for one PDEV still leaves a single entry, and one release removes it.
std::set<const void*>* g_glyph_holders = nullptr;

// Callers must hold the FontLock; both disable_driver and ReleaseGlyphSets do. Example: the driver
// is disabled while one PDEV still holds the sets, so nothing is freed. When that PDEV's release
// empties the set, this call frees the sets.
void free_glyph_sets_if_unused() {
  if (g_driver_enabled || (g_glyph_holders && !g_glyph_holders->empty())) return;
  // The resource glyph set is dropped along with the default one. The pointers are cleared, so a
  // later enable computes a fresh set.
  ForgetResourceGlyphSet();
  if (g_default_glyphs) GlobalFree(g_default_glyphs);
  g_default_glyphs = nullptr;
  delete g_glyph_holders;
  g_glyph_holders = nullptr;
}

}  // namespace

// ---- the exported workers ----------------------------------------------------

extern "C" {
// Declared with C linkage so that the function table below can take their addresses.
DHPDEV DrvEnablePDEV(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV, LPWSTR, HANDLE);
void DrvCompletePDEV(DHPDEV, HDEV);
BOOL DrvResetPDEV(DHPDEV, DHPDEV);
void DrvDisablePDEV(DHPDEV);
HSURF DrvEnableSurface(DHPDEV);
void DrvDisableSurface(DHPDEV);
}

namespace {

// The workers of the document and page entries.

// The PDEV of a document or page call's surface; null when the surface is
// missing, and null with ERROR_INVALID_PARAMETER when its PDEV is not one.
PDEV* DocumentPdevOf(SURFOBJ* pso) {
  // A missing surface gives null without setting a last error; only a surface whose PDEV fails the
  // check sets ERROR_INVALID_PARAMETER.
  if (!pso) return nullptr;
  PDEV* pdev = PdevOf(pso);
  if (!IsValidPdev(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return pdev;
}

// Marks the document started and refreshes the settings-derived state first. It then opens the
// output only for a PDEV not carried over. A failure here sets kPdevDocFailed, which makes
// start_page and every drawing entry refuse work for the rest of the document.
BOOL start_doc(SURFOBJ* pso, LPWSTR name, DWORD job_id) {
  PDEV* pdev = DocumentPdevOf(pso);
  if (!pdev) return FALSE;
  if (GetTraceFlags() & kTraceCategoryStartDoc)
    TraceDumpItemRange(kTraceCategoryStartDoc, u"<INPUT  DEVMODE>", pdev->settings, pdev->printer_data);
  pdev->flags |= kPdevDocStarted;
  // A job id of zero keeps the id the PDEV already holds.
  if (job_id) pdev->job_id = job_id;
  ForgetFormGeometry(pdev);
  PdevSettingsChanged(pdev);
  // A carried-over PDEV returns before the begin and open steps run. start_page clears the flag at
  // its next page.
  if (pdev->flags & kPdevCarriedOver) return TRUE;
  // All three steps are attempted even when an earlier one fails. Their results are OR-ed, so any
  // nonzero result marks the document failed.
  INT r = BeginDocument(pdev, pdev->printer);
  r |= OpenDocumentOutput(pdev, name);
  r |= InitJobMonitorContext(pdev, job_id);
  // The page flags are cleared before the result is checked, so even a failed start leaves no page
  // marked open.
  pdev->flags &= ~(kPdevPageBeforeOutput | kPdevPageOpen);
  if (r != 0) {
    pdev->flags |= kPdevDocFailed;
    return FALSE;
  }
  return TRUE;
}

// Repeated calls for an open page return TRUE without resetting anything, so drawing state built
// during the page survives.
BOOL start_page(SURFOBJ* pso) {
  PDEV* pdev = DocumentPdevOf(pso);
  if (!pdev) return FALSE;
  if (GetTraceFlags() & kTraceCategoryStartPage)
    TraceDumpItemRange(kTraceCategoryStartPage, u"<INPUT  DEVMODE>", pdev->settings, pdev->printer_data);
  if (pdev->flags & kPdevDocFailed) return FALSE;
  if (pdev->flags & kPdevPageOpen) return TRUE;
  PdevSettingsMayHaveChanged(pdev);
  // Until job output has begun, each page resets the device-font page state and is flagged as
  // coming before output. end_doc calls EndDocument only when that flag is set.
  if (!IsJobOutputBegun(pdev)) {
    ResetDeviceFontPageState(pdev);
    pdev->flags |= kPdevPageBeforeOutput;
  }
  // ResetPageDrawingState leaves the clip as reset-pending and drops the cached clip path. The
  // page's first ApplyClip then resets the printer's clip before setting any new one.
  ResetPageDrawingState(pdev);
  pdev->flags |= kPdevPageOpen;
  pdev->flags &= ~kPdevCarriedOver;
  return TRUE;
}

// Queued images are flushed only for a document that is not aborted and whose output has begun.
// EndPage runs in every case, and the page is closed even when either step fails.
BOOL send_page(SURFOBJ* pso) {
  PDEV* pdev = DocumentPdevOf(pso);
  if (!pdev) return FALSE;
  INT r = 0;
  if (!IsDocumentAborted(pdev) && IsJobOutputBegun(pdev)) r |= FlushQueuedImages(pdev, TRUE);
  r |= EndPage(pdev);
  pdev->flags &= ~kPdevPageOpen;
  return r == 0;
}

// An abort discards AbortDocument's result, so an aborted end returns TRUE. EndDocument runs only
// when the page-before-output flag is set. Cleanup and the flag clearing always follow.
BOOL end_doc(SURFOBJ* pso, FLONG fl) {
  PDEV* pdev = DocumentPdevOf(pso);
  if (!pdev) return FALSE;
  INT r = 0;
  if (fl & ED_ABORTDOC)
    AbortDocument(pdev);
  else if (pdev->flags & kPdevPageBeforeOutput)
    r = EndDocument(pdev);
  EndDocumentCleanup(pdev);
  pdev->flags &= ~(kPdevDocStarted | kPdevPageBeforeOutput | kPdevCarriedOver);
  // A job whose end, flush or playback failed did not print: the caller
  // must learn it.
  return r == 0;
}

// Sets ERROR_INVALID_PARAMETER and returns FALSE, so an argument check can end in one expression.
BOOL invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

// ---- exports -----------------------------------------------------------------

namespace {

// Whether the exports write their entry and exit lines. A job without call
// tracing pays one read of the published flags a call, not the trace
// calls' own checks (which measure the name first).
bool tracing_calls() { return (GetTraceFlags() & (kTraceOn | kTraceCalls)) == (kTraceOn | kTraceCalls); }

// Both the enter and leave helpers test the flags themselves. The exports therefore call them
// unconditionally.
void trace_enter(LPCWSTR name) {
  if (tracing_calls()) TraceEnter(name);
}

// Arguments are forwarded by value to TraceLeave's format string. Callers pass integers or
// pointers cast to unsigned.
template <typename... Args>
void trace_leave(LPCWSTR fmt, Args... args) {
  if (tracing_calls()) TraceLeave(fmt, args...);
}

}  // namespace

// Expands to statements that end in a return, so it can only be a function's whole body. It
// declares result_, so it can appear only once per scope. u"" #name turns the bare name into a
// UTF-16 literal.
#define TRACED(name, fmt, call) \
  trace_enter(u"" #name);        \
  auto result_ = (call);         \
  trace_leave(fmt, result_);     \
  return result_

// Only a device destination is drawn. A non-bitmap source is answered with white, and any other
// destination type is refused.
MORVA_EXPORT BOOL DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                              POINTL* pptlSrc) {
  trace_enter(u"DrvCopyBits");
  BOOL r;
  if (!psoDst || !psoSrc || !prclDst) {
    r = invalid();
  } else if (psoSrc->iType != STYPE_BITMAP) {
    // GDI reading the device back: the device keeps no pixels, so the
    // destination becomes white.
    r = EngEraseSurface(psoDst, prclDst, 0xFFFFFFFF);
  } else if (psoDst->iType == STYPE_DEVICE) {
    // The source rectangle equals the destination, so RenderBlt copies the source unscaled. The
    // rop 0xCCCC sends it down the image path. The trailing argument is ignored by RenderBlt.
    RECTL src = *prclDst;
    r = RenderBlt(psoDst, psoSrc, nullptr, pco, pxlo, prclDst, &src, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC,
                  0);
  } else {
    r = invalid();
  }
  trace_leave(u"DrvCopyBits RetValue = %d", r);
  return r;
}

// A missing source or brush is not checked here; RenderBlt takes that path only for a rop that
// needs it.
MORVA_EXPORT BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                            ROP4 rop4) {
  trace_enter(u"DrvBitBlt");
  BOOL r;
  if (!psoTrg || !prclTrg) {
    r = invalid();
  } else {
    // As in DrvCopyBits, the source size is the target's size: a bit-block transfer never scales.
    RECTL src = *prclTrg;
    r = RenderBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, &src, pptlSrc, pptlMask, pbo, pptlBrush, rop4, 2);
  }
  trace_leave(u"DrvBitBlt RetValue = %d", r);
  return r;
}

MORVA_EXPORT BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                COLORADJUSTMENT*, POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                                ULONG) {
  trace_enter(u"DrvStretchBlt");
  BOOL r;
  // Only the source rectangle is checked here. A null destination makes RenderBlt return FALSE, or
  // TRUE on a cover-only fax page.
  if (!psoDest || !prclSrc) {
    r = invalid();
  } else {
    // The stretch gives its source as a rectangle, but RenderBlt reads the source origin from a
    // point, so the rectangle's top-left is passed.
    POINTL origin{prclSrc->left, prclSrc->top};
    // No brush is involved and the rop is a plain source copy. The colour adjustment, halftone
    // origin and mode arguments are not used.
    r = RenderBlt(psoDest, psoSrc, psoMask, pco, pxlo, prclDest, prclSrc, &origin, pptlMask, nullptr, nullptr,
                  0xCCCC, 1);
  }
  trace_leave(u"DrvStretchBlt RetValue = %d", r);
  return r;
}

MORVA_EXPORT BOOL DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                   XLATEOBJ* pxlo, COLORADJUSTMENT*, POINTL* pptlHTOrg, RECTL* prclDest,
                                   RECTL* prclSrc, POINTL* pptlMask, ULONG, BRUSHOBJ* pbo, ROP4 rop4) {
  trace_enter(u"DrvStretchBltROP");
  BOOL r;
  if (!psoDest || !prclSrc) {
    r = invalid();
  } else {
    POINTL origin{prclSrc->left, prclSrc->top};
    // The halftone origin stands in for the brush origin of the rop's pattern.
    r = RenderBlt(psoDest, psoSrc, psoMask, pco, pxlo, prclDest, prclSrc, &origin, pptlMask, pbo, pptlHTOrg, rop4,
                  3);
  }
  trace_leave(u"DrvStretchBltROP RetValue = %d", r);
  return r;
}

MORVA_EXPORT BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  trace_enter(u"DrvStrokePath");
  BOOL r;
  // A geometric pen needs the world transform; a cosmetic one may come without it.
  if (!pso || !ppo || !plineattrs || ((plineattrs->fl & LA_GEOMETRIC) && !pxo))
    r = invalid();
  else
    r = RenderPath(pso, ppo, pco, pxo, pbo, plineattrs, nullptr, pptlBrushOrg, mix, 0, kPathStroke) == 1;
  trace_leave(u"DrvStrokePath RetValue = %d", r);
  return r;
}

MORVA_EXPORT BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                              MIX mix, FLONG flOptions) {
  trace_enter(u"DrvFillPath");
  BOOL r;
  if (!pso || !ppo)
    r = invalid();
  else
    r = RenderPath(pso, ppo, pco, nullptr, nullptr, nullptr, pbo, pptlBrushOrg, mix, flOptions, kPathFill) == 1;
  trace_leave(u"DrvFillPath RetValue = %d", r);
  return r;
}

MORVA_EXPORT BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                       LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                       FLONG flOptions) {
  trace_enter(u"DrvStrokeAndFillPath");
  BOOL r;
  if (!pso || !ppo || !plineattrs || ((plineattrs->fl & LA_GEOMETRIC) && !pxo))
    r = invalid();
  else
    r = RenderPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions,
                   kPathBoth) == 1;
  trace_leave(u"DrvStrokeAndFillPath RetValue = %d", r);
  return r;
}

MORVA_EXPORT BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                             RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  // Text checks its own arguments inside TextOutImpl.
  TRACED(DrvTextOut, u"DrvTextOut RetValue = %d",
         TextOutImpl(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix));
}

MORVA_EXPORT BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo,
                                  ULONG iHatch) {
  trace_enter(u"DrvRealizeBrush");
  // The target's PDEV is validated, although RealizeBrush reads only the pattern, the translation
  // and the brush.
  BOOL r = (!pbo || !psoTarget || !psoPattern || !pxlo || !IsValidPdev(PdevOf(psoTarget)))
               ? invalid()
               : RealizeBrush(pbo, psoPattern, pxlo, iHatch);
  trace_leave(u"DrvRealizeBrush RetValue = %d", r);
  return r;
}

MORVA_EXPORT IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG iFace, ULONG_PTR* pid) {
  trace_enter(u"DrvQueryFont");
  IFIMETRICS* r = QueryDeviceFont(reinterpret_cast<PDEV*>(dhpdev), iFace, pid);
  trace_leave(u"DrvQueryFont RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(r)));
  return r;
}

MORVA_EXPORT PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR, ULONG iFace, ULONG iMode, ULONG_PTR* pid) {
  trace_enter(u"DrvQueryFontTree");
  PVOID r = QueryDeviceFontTree(reinterpret_cast<PDEV*>(dhpdev), iFace, iMode, pid);
  trace_leave(u"DrvQueryFontTree RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(r)));
  return r;
}

MORVA_EXPORT LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv,
                                   ULONG cjSize) {
  trace_enter(u"DrvQueryFontData");
  LONG r = QueryDeviceFontData(reinterpret_cast<PDEV*>(dhpdev), pfo, iMode, hg, pgd, pv, cjSize);
  trace_leave(u"DrvQueryFontData RetValue = %ld", r);
  return r;
}

MORVA_EXPORT BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths,
                                        ULONG cGlyphs) {
  trace_enter(u"DrvQueryAdvanceWidths");
  BOOL r = QueryDeviceAdvanceWidths(reinterpret_cast<PDEV*>(dhpdev), pfo, iMode, phg, pvWidths, cGlyphs);
  trace_leave(u"DrvQueryAdvanceWidths RetValue = %d", r);
  return r;
}

MORVA_EXPORT ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  trace_enter(u"DrvEscape");
  ULONG r = ReceiveEscape(pso, iEsc, cjIn, pvIn, cjOut, pvOut);
  trace_leave(u"DrvEscape RetValue = %ld", static_cast<long>(r));
  return r;
}

// Glyphs are always asked for as bitmaps, whatever the font.
MORVA_EXPORT ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) {
  trace_enter(u"DrvGetGlyphMode");
  ULONG r = FO_GLYPHBITS;
  trace_leave(u"DrvGetGlyphMode RetValue = %ld", static_cast<long>(r));
  return r;
}

MORVA_EXPORT BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  TRACED(DrvStartDoc, u"DrvStartDoc RetValue = %d", start_doc(pso, pwszDocName, dwJobId));
}
MORVA_EXPORT BOOL DrvStartPage(SURFOBJ* pso) { TRACED(DrvStartPage, u"DrvStartPage RetValue = %d", start_page(pso)); }
MORVA_EXPORT BOOL DrvSendPage(SURFOBJ* pso) { TRACED(DrvSendPage, u"DrvSendPage RetValue = %d", send_page(pso)); }
MORVA_EXPORT BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) { TRACED(DrvEndDoc, u"DrvEndDoc RetValue = %d", end_doc(pso, fl)); }

namespace {

// Each entry pairs the engine's index with its function, so the order of entries is free.
DRVFN kDriverFunctions[] = {
    {INDEX_DrvEnablePDEV, morva_proc(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, morva_proc(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, morva_proc(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, morva_proc(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, morva_proc(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, morva_proc(DrvDisableSurface)},
    {INDEX_DrvBitBlt, morva_proc(DrvBitBlt)},
    {INDEX_DrvStretchBlt, morva_proc(DrvStretchBlt)},
    {INDEX_DrvCopyBits, morva_proc(DrvCopyBits)},
    {INDEX_DrvTextOut, morva_proc(DrvTextOut)},
    {INDEX_DrvQueryFont, morva_proc(DrvQueryFont)},
    {INDEX_DrvQueryFontTree, morva_proc(DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, morva_proc(DrvQueryFontData)},
    {INDEX_DrvQueryAdvanceWidths, morva_proc(DrvQueryAdvanceWidths)},
    {INDEX_DrvSendPage, morva_proc(DrvSendPage)},
    {INDEX_DrvStrokePath, morva_proc(DrvStrokePath)},
    {INDEX_DrvFillPath, morva_proc(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, morva_proc(DrvStrokeAndFillPath)},
    {INDEX_DrvRealizeBrush, morva_proc(DrvRealizeBrush)},
    {INDEX_DrvStartPage, morva_proc(DrvStartPage)},
    {INDEX_DrvStartDoc, morva_proc(DrvStartDoc)},
    {INDEX_DrvEscape, morva_proc(DrvEscape)},
    {INDEX_DrvEndDoc, morva_proc(DrvEndDoc)},
    {INDEX_DrvGetGlyphMode, morva_proc(DrvGetGlyphMode)},
    {INDEX_DrvStretchBltROP, morva_proc(DrvStretchBltROP)},
};
// Adding or removing an entry without updating this count fails the build.
static_assert(sizeof(kDriverFunctions) / sizeof(kDriverFunctions[0]) == 25);

constexpr ULONG kEngineVersionMin = 0x20000;
constexpr ULONG kDriverVersion = 0x20000;

// An engine older than 0x20000, a buffer under 12 bytes or a missing buffer is refused before
// anything is set up.
BOOL enable_driver(ULONG version, ULONG cj, DRVENABLEDATA* pded) {
  if (version < kEngineVersionMin || cj < 12 || !pded) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  pded->iDriverVersion = kDriverVersion;
  pded->c = static_cast<ULONG>(sizeof(kDriverFunctions) / sizeof(kDriverFunctions[0]));
  pded->pdrvfn = kDriverFunctions;
  // The lock slots are initialised on every enable, before the glyph set is made.
  for (UINT slot = 0; slot < kGraphicsLockCount; ++slot) InitLockSlot(slot);
  EnterCriticalSection(font_lock());
  // An existing glyph set is reused, so a repeated enable does not recompute it. A new set covers
  // 256 characters starting at code 0.
  if (!g_default_glyphs) g_default_glyphs = EngComputeGlyphSet(0, 0, 256);
  BOOL ok = g_default_glyphs != nullptr;
  // A failed computation leaves the driver not enabled, so the sets stay freeable and the enable
  // returns FALSE.
  if (ok) g_driver_enabled = true;
  LeaveCriticalSection(font_lock());
  return ok;
}

// The sets outlive the disable while any PDEV still holds them; the last release frees them.
void disable_driver() {
  EnterCriticalSection(font_lock());
  g_driver_enabled = false;
  free_glyph_sets_if_unused();
  LeaveCriticalSection(font_lock());
}

BOOL query_driver_info(DWORD mode, PVOID buffer, DWORD size, DWORD* needed) {
  // Only the user-mode query is answered.
  if (mode != DRVQUERY_USERMODE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The needed size is reported before the buffer check, so a caller with too small a buffer still
  // learns that 4 bytes are needed.
  if (needed) *needed = 4;
  if (!buffer || size < 4) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *static_cast<DWORD*>(buffer) = 1;
  return TRUE;
}

}  // namespace

MORVA_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  TRACED(DrvEnableDriver, u"DrvEnableDriver RetValue = %d", enable_driver(iEngineVersion, cj, pded));
}

MORVA_EXPORT void DrvDisableDriver() {
  trace_enter(u"DrvDisableDriver");
  disable_driver();
  trace_leave(u"DrvDisableDriver");
}

MORVA_EXPORT BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, DWORD* pcbNeeded) {
  TRACED(DrvQueryDriverInfo, u"DrvQueryDriverInfo RetValue = %d", query_driver_info(dwMode, pBuffer, cbBuf, pcbNeeded));
}

namespace morva::gfx {
// Null before the first successful enable and after the sets have been freed.
FD_GLYPHSET* DefaultGlyphSet() { return g_default_glyphs; }
void EnterFontLock() { EnterCriticalSection(font_lock()); }
void LeaveFontLock() { LeaveCriticalSection(font_lock()); }
// Unlike ReleaseGlyphSets, this does not take the FontLock itself; callers must already hold it,
// as the guarded state requires.
void HoldGlyphSets(const PDEV* pdev) {
  if (!g_glyph_holders) g_glyph_holders = new std::set<const void*>;
  g_glyph_holders->insert(pdev);
}
void ReleaseGlyphSets(const PDEV* pdev) {
  EnterFontLock();
  // erase reports whether the PDEV was held, so releasing a PDEV that never held the sets frees
  // nothing.
  if (g_glyph_holders && g_glyph_holders->erase(pdev)) free_glyph_sets_if_unused();
  LeaveFontLock();
}
}  // namespace morva::gfx
