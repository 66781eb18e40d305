// Transform objects: a 2x2 matrix and an offset, points as row vectors
// (x' = x eM11 + y eM21 + eDx, y' = x eM12 + y eM22 + eDy).
#include <cmath>
#include <vector>

#include "gdi_engine/engine_internal.h"

namespace morva::platform::engine {

namespace {

// Returns the object only when it still carries kXformMagic, so null and pointers to deleted
// transforms give null.
XformObject* xform_of(XFORMOBJ* pxo) {
  auto* object = reinterpret_cast<XformObject*>(pxo);
  return object && object->magic == kXformMagic ? object : nullptr;
}

// Computes the inverse as the adjugate over the determinant in double precision, with the offset
// becoming −(offset × inverse). Scale 2 with eDx 4 inverts to 0.5 with eDx −2. A singular matrix
// returns false and leaves out untouched.
bool invert(const XFORML& m, XFORML* out) {
  const double det = static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21;
  if (det == 0) return false;
  out->eM11 = static_cast<FLOATL>(m.eM22 / det);
  out->eM12 = static_cast<FLOATL>(-m.eM12 / det);
  out->eM21 = static_cast<FLOATL>(-m.eM21 / det);
  out->eM22 = static_cast<FLOATL>(m.eM11 / det);
  out->eDx = static_cast<FLOATL>(-(m.eDx * static_cast<double>(out->eM11) + m.eDy * static_cast<double>(out->eM21)));
  out->eDy = static_cast<FLOATL>(-(m.eDx * static_cast<double>(out->eM12) + m.eDy * static_cast<double>(out->eM22)));
  return true;
}

void apply(const XFORML& m, double x, double y, double* ox, double* oy) {
  *ox = x * m.eM11 + y * m.eM21 + m.eDx;
  *oy = x * m.eM12 + y * m.eM22 + m.eDy;
}

}  // namespace

XFORMOBJ* create_xform(const XFORML& xform) {
  // A spare taken from the thread is reset to a default XformObject before use, so nothing from
  // its previous use remains.
  XformObject* object = ThreadSpares<XformObject>::take();
  if (object) *object = XformObject{};
  else object = new XformObject;
  object->m = xform;
  return &object->head;
}

void delete_xform(XFORMOBJ* pxo) {
  XformObject* object = xform_of(pxo);
  if (!object) return;
  object->magic = 0;  // no longer a transform to a caller that kept its pointer
  ThreadSpares<XformObject>::give(object);
}

}  // namespace morva::platform::engine

using namespace morva::platform::engine;

extern "C" ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  XformObject* object = xform_of(pxo);
  if (!object) return DDI_ERROR;
  const XFORML& m = object->m;
  if (pxform) *pxform = m;
  // Any off-diagonal term makes the transform GX_GENERAL, even when it also scales; the matrix is
  // copied out before classifying.
  if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
  if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
  return m.eDx != 0 || m.eDy != 0 ? GX_OFFSET : GX_IDENTITY;
}

extern "C" BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
  XformObject* object = xform_of(pxo);
  if (!object || !pvIn || !pvOut) return FALSE;
  XFORML m = object->m;
  // Only the two inverse modes invert, and a failed inversion fails the whole call before any
  // point is written.
  if ((iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL) && !invert(object->m, &m)) return FALSE;
  const auto* in = static_cast<const POINTL*>(pvIn);
  auto* out = static_cast<POINTL*>(pvOut);
  // Each point is read before it is written, so in and out may be the same buffer. With zero
  // points, any mode returns TRUE.
  for (ULONG i = 0; i < cPoints; ++i) {
    double x = in[i].x, y = in[i].y, ox, oy;
    if (iMode == XF_INV_FXTOL) {
      x /= 16;
      y /= 16;
    }
    apply(m, x, y, &ox, &oy);
    // XF_LTOFX scales the result by 16 into 28.4 fixed point: (3, 5) under scale 2 becomes (96,
    // 160). An unknown mode returns FALSE at the first point.
    if (iMode == XF_LTOFX) {
      ox *= 16;
      oy *= 16;
    } else if (iMode != XF_LTOL && iMode != XF_INV_LTOL && iMode != XF_INV_FXTOL) {
      return FALSE;
    }
    // lround rounds halves away from zero, so −2.5 becomes −3.
    out[i].x = static_cast<LONG>(std::lround(ox));
    out[i].y = static_cast<LONG>(std::lround(oy));
  }
  return TRUE;
}
