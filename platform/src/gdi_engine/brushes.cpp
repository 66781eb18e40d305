// Brush objects. A pattern or hatch brush is realised by the driver the
// first time the driver asks for its realisation: DrvRealizeBrush gets the
// pattern, its mask and its translation and allocates the realisation with
// BRUSHOBJ_pvAllocRbrush; it lives as long as the brush.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "gdi_engine/engine_internal.h"
#include "win/errors.h"

namespace morva::platform::engine {

namespace {

// Counts the realisations allocated across all brushes: BRUSHOBJ_pvAllocRbrush raises it,
// free_realization lowers it, and live_brush_realizations reports it.
std::atomic<long>& live_realizations() {
  static std::atomic<long> count{0};
  return count;
}

// The counter drops only when a block was actually held, so it stays equal to the blocks alive.
// pvRbrush is cleared in every case, so the head never points at a freed block.
void free_realization(BrushObject* brush) {
  if (brush->realization) {
    brush->realization.reset();
    --live_realizations();
  }
  brush->head.pvRbrush = nullptr;
}

}  // namespace

// Yields null for a null pointer or for any BRUSHOBJ whose magic differs, including a brush
// already deleted. This lets the exported calls tell their own brushes from foreign ones.
BrushObject* brush_of(BRUSHOBJ* pbo) {
  auto* object = reinterpret_cast<BrushObject*>(pbo);
  return object && object->magic == kBrushMagic ? object : nullptr;
}

// A spare taken from the thread's list still holds its last brush's state, so every field is reset
// here. A newly allocated brush starts from its field initialisers instead.
static BrushObject* new_brush() {
  BrushObject* brush = ThreadSpares<BrushObject>::take();
  if (!brush) return new BrushObject;
  brush->head = BRUSHOBJ{};
  brush->magic = kBrushMagic;
  brush->device = nullptr;
  brush->pattern = nullptr;
  brush->mask = nullptr;
  brush->xlate = nullptr;
  brush->hatch = HS_DDI_MAX;
  brush->realize_tried = false;
  brush->realization.reset();
  return brush;
}

BRUSHOBJ* create_brush_solid(ULONG color) {
  auto* brush = new_brush();
  brush->head.iSolidColor = color;
  return &brush->head;
}

BRUSHOBJ* create_brush_pattern(Device* device, HSURF pattern, HSURF mask, XLATEOBJ* xlate, ULONG hatch) {
  auto* brush = new_brush();
  // 0xFFFFFFFF in iSolidColor marks a non-solid brush. brush_color_at and BRUSHOBJ_pvGetRbrush
  // test for this value before they touch the pattern.
  brush->head.iSolidColor = 0xFFFFFFFFu;
  brush->device = device;
  brush->pattern = pattern;
  brush->mask = mask;
  brush->xlate = xlate;
  brush->hatch = hatch;
  return &brush->head;
}

void delete_brush(BRUSHOBJ* pbo) {
  BrushObject* brush = brush_of(pbo);
  if (!brush) return;
  free_realization(brush);
  if (brush->pattern) EngDeleteSurface(brush->pattern);
  if (brush->mask) EngDeleteSurface(brush->mask);
  delete_xlate(brush->xlate);
  brush->magic = 0;  // no longer a brush to a caller that kept its pointer
  ThreadSpares<BrushObject>::give(brush);
}

long live_brush_realizations() { return live_realizations(); }

// The pattern tiles from the brush origin. For example, with width 8, origin x 3 and x 1, (1 - 3)
// % 8 is -2, which the fix-up below turns into 6.
ULONG brush_color_at(BRUSHOBJ* pbo, const POINTL* origin, LONG x, LONG y) {
  BrushObject* brush = brush_of(pbo);
  if (!brush || pbo->iSolidColor != 0xFFFFFFFFu || !brush->pattern) return pbo->iSolidColor;
  SURFOBJ* pattern = EngLockSurface(brush->pattern);
  // A pattern that cannot be locked, or has no pixels, gives colour 0.
  if (!pattern || pattern->sizlBitmap.cx <= 0 || pattern->sizlBitmap.cy <= 0) return 0;
  const LONG w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
  LONG px = (x - (origin ? origin->x : 0)) % w, py = (y - (origin ? origin->y : 0)) % h;
  if (px < 0) px += w;
  if (py < 0) py += h;
  return XLATEOBJ_iXlate(brush->xlate, read_pixel(pattern, px, py));
}

}  // namespace morva::platform::engine

using namespace morva::platform;
using namespace morva::platform::engine;

extern "C" PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  BrushObject* brush = brush_of(pbo);
  if (!brush || cj == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  free_realization(brush);
  // Any earlier realisation is dropped first, so a driver that allocates twice keeps only the
  // second block. The trailing () zero-fills it.
  brush->realization.reset(new (std::nothrow) BYTE[cj]());
  if (!brush->realization) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ++live_realizations();
  return brush->realization.get();
}

extern "C" PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  BrushObject* brush = brush_of(pbo);
  if (!brush) return pbo ? pbo->pvRbrush : nullptr;
  // Realisation is attempted at most once per brush: after one failure, later calls return null
  // without asking the driver again. Solid brushes are never realised.
  if (pbo->pvRbrush || brush->realize_tried || pbo->iSolidColor != 0xFFFFFFFFu) return pbo->pvRbrush;
  brush->realize_tried = true;
  auto realize = brush->device ? brush->device->get<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush) : nullptr;
  SURFOBJ* target = brush->device ? brush->device->surface_object() : nullptr;
  // realize_tried is already set, so a brush with no device or no DrvRealizeBrush stays
  // unrealised.
  if (!realize || !target) return nullptr;
  if (!realize(pbo, target, EngLockSurface(brush->pattern), brush->mask ? EngLockSurface(brush->mask) : nullptr,
               brush->xlate, brush->hatch)) {
    // Discards any block the driver allocated before it reported failure.
    free_realization(brush);
    return nullptr;
  }
  // BRUSHOBJ_pvAllocRbrush does not store its block in pvRbrush, so it is published here, unless
  // the driver set pvRbrush itself.
  if (!pbo->pvRbrush) pbo->pvRbrush = brush->realization.get();
  return pbo->pvRbrush;
}

// A null brush reads as non-solid.
extern "C" ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) { return pbo ? pbo->iSolidColor : 0xFFFFFFFFu; }
