// Regions (over pixman's region code) and the clip region of a DC.
//
// Rules of the real platform kept here:
// - Region coordinates and a DC's clip region are in device units; the
//   clip rectangles of IntersectClipRect and ExcludeClipRect are logical
//   and mapped first. Rectangles exclude their right and bottom edges.
// - SelectClipRgn keeps a copy (the caller still owns and deletes the
//   region); NULL removes the clip region. The answer is the complexity of
//   the new clip region.
// - A DC without a clip region clips to its surface only; GetClipRgn then
//   answers 0 and leaves the region alone.
#include <algorithm>

#include "screen_gdi/gdi_internal.h"

namespace morva::platform::gdi {

// The region is initialised before set_rect because set_rect starts by calling
// pixman_region32_fini, which needs a region that was already initialised.
Region::Region(const RECT& rc) {
  pixman_region32_init(&r_);
  set_rect(rc);
}

// Frees the old region, then rebuilds it. An empty or inverted rectangle, such as {5,5,5,9} or
// {9,0,3,4}, becomes an empty region and never a negative-sized box.
void Region::set_rect(const RECT& rc) {
  pixman_region32_fini(&r_);
  if (rc.right > rc.left && rc.bottom > rc.top)
    pixman_region32_init_rect(&r_, rc.left, rc.top, static_cast<unsigned>(rc.right - rc.left),
                              static_cast<unsigned>(rc.bottom - rc.top));
  else
    pixman_region32_init(&r_);
}

RECT Region::box() const {
  // An empty region answers all zeros rather than whatever extents pixman keeps for it.
  if (empty()) return RECT{0, 0, 0, 0};
  const pixman_box32_t* b = pixman_region32_extents(const_cast<pixman_region32_t*>(&r_));
  return RECT{b->x1, b->y1, b->x2, b->y2};
}

int Region::complexity() const {
  int n = pixman_region32_n_rects(const_cast<pixman_region32_t*>(&r_));
  // Maps pixman's rectangle count to the platform's answer: 0 rectangles gives NULLREGION, 1 gives
  // SIMPLEREGION, and 2 or more give COMPLEXREGION.
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

Region Region::from_boxes(std::vector<pixman_box32_t>& boxes) {
  Region r;
  // With no boxes the default empty region is kept as it is.
  if (!boxes.empty()) {
    pixman_region32_fini(&r.r_);
    pixman_region32_init_rects(&r.r_, boxes.data(), static_cast<int>(boxes.size()));
  }
  return r;
}

namespace {

// The device area a DC can draw on, in its device pixels.
Region device_bounds(const Dc& dc) {
  // With no target bitmap the area is empty, so every clip built on it is empty too.
  const Bitmap* bm = dc.target();
  if (!bm) return Region();
  // A surface DC draws only where its window is visible. That is visible_rgn when set, else the
  // visible rectangle, moved by minus the DC origin into the DC's own device pixels.
  if (dc.type == Dc::Type::surface) {
    Region r = dc.visible_rgn ? *dc.visible_rgn : Region(dc.visible);
    r.offset(-dc.origin.x, -dc.origin.y);
    return r;
  }
  return Region(RECT{0, 0, bm->width, bm->height});
}

// This is the clip that drawing actually gets: the device bounds cut by the clip region, if the DC
// has one.
Region current_clip(const Dc& dc) {
  Region r = device_bounds(dc);
  if (dc.s.clip) r.intersect(*dc.s.clip);
  return r;
}

// Builds the result in out from a and b. b is read for every mode except RGN_COPY, so it may be
// null only then. An unknown mode answers ERROR and leaves out untouched.
int combine(Region& out, const Region& a, const Region* b, int mode) {
  switch (mode) {
    case RGN_AND: out = a; out.intersect(*b); break;
    case RGN_OR: out = a; out.unite(*b); break;
    case RGN_DIFF: out = a; out.subtract(*b); break;
    // XOR is the union minus the overlap. For a={0,0,10,10} and b={5,0,15,10}, the overlap is
    // {5,0,10,10} and the result is {0,0,5,10} plus {10,0,15,10}, so the answer is COMPLEXREGION.
    case RGN_XOR: {
      Region both = a;
      both.intersect(*b);
      out = a;
      out.unite(*b);
      out.subtract(both);
      break;
    }
    case RGN_COPY: out = a; break;
    default: return ERROR;
  }
  return out.complexity();
}

}  // namespace

Region to_device_region(const DcState& s, const Region& logical) {
  // In MM_TEXT the mapping is only a shift by viewport origin minus window origin. For example,
  // vp_org.x 10 and win_org.x 4 move the region 6 right.
  if (s.map_mode == MM_TEXT) {
    Region r = logical;
    r.offset(s.vp_org.x - s.win_org.x, s.vp_org.y - s.win_org.y);
    return r;
  }
  Region out;
  int n = 0;
  // Other map modes may scale, so each rectangle of the region is mapped through to_device on its
  // own and the results are united.
  const pixman_box32_t* b = pixman_region32_rectangles(const_cast<pixman_region32_t*>(logical.get()), &n);
  for (int i = 0; i < n; ++i) out.unite(Region(to_device(s, RECT{b[i].x1, b[i].y1, b[i].x2, b[i].y2})));
  return out;
}

}  // namespace morva::platform::gdi

using namespace morva::platform::gdi;

extern "C" {

HRGN CreateRectRgn(INT left, INT top, INT right, INT bottom) {
  auto r = std::make_shared<RegionObject>();
  // Swapped corners are put in order, so (10,10,0,0) gives {0,0,10,10}.
  r->rgn.set_rect(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return static_cast<HRGN>(insert(r));
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
  if (!rc) return nullptr;
  return CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
}

BOOL SetRectRgn(HRGN region, INT left, INT top, INT right, INT bottom) {
  GdiGuard g(gdi_lock());
  auto r = find_as<RegionObject>(region);
  if (!r) return FALSE;
  r->rgn.set_rect(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return TRUE;
}

INT CombineRgn(HRGN dest, HRGN a, HRGN b, INT mode) {
  GdiGuard g(gdi_lock());
  auto d = find_as<RegionObject>(dest);
  auto ra = find_as<RegionObject>(a);
  // The second region is looked up only when the mode reads it, so RGN_COPY accepts any b.
  auto rb = mode == RGN_COPY ? nullptr : find_as<RegionObject>(b);
  if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR;
  Region out;
  int r = combine(out, ra->rgn, rb ? &rb->rgn : nullptr, mode);
  // The result is built in a temporary first, so dest may be the same handle as a or b. dest
  // changes only on success.
  if (r != ERROR) d->rgn = out;
  return r;
}

INT OffsetRgn(HRGN region, INT dx, INT dy) {
  GdiGuard g(gdi_lock());
  auto r = find_as<RegionObject>(region);
  if (!r) return ERROR;
  r->rgn.offset(dx, dy);
  return r->rgn.complexity();
}

BOOL PtInRegion(HRGN region, INT x, INT y) {
  GdiGuard g(gdi_lock());
  auto r = find_as<RegionObject>(region);
  return r && r->rgn.contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rc) {
  GdiGuard g(gdi_lock());
  auto r = find_as<RegionObject>(region);
  if (!r || !rc) return FALSE;
  Region x(*rc);
  x.intersect(r->rgn);
  // True when the rectangle overlaps the region at all, not only when the region contains it.
  return x.empty() ? FALSE : TRUE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  GdiGuard g(gdi_lock());
  auto ra = find_as<RegionObject>(a), rb = find_as<RegionObject>(b);
  if (!ra || !rb) return FALSE;
  return pixman_region32_equal(ra->rgn.get(), rb->rgn.get()) ? TRUE : FALSE;
}

INT GetRgnBox(HRGN region, LPRECT out) {
  GdiGuard g(gdi_lock());
  auto r = find_as<RegionObject>(region);
  if (!r || !out) return ERROR;
  *out = r->rgn.box();
  return r->rgn.complexity();
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  auto r = find_as<RegionObject>(region);
  auto b = brush_arg(brush);
  Target t;
  if (!dc || !r || !b || !target_of(*dc, t)) return FALSE;
  // The region is taken through the DC's mapping before filling, and fill_area applies the brush.
  fill_area(*dc, t, to_device_region(dc->s, r->rgn), b.get());
  return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN region) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  if (!dc) return FALSE;
  // Fills with the brush currently selected into the DC, passed on by its handle.
  return FillRgn(hdc, region, static_cast<HBRUSH>(dc->s.brush->handle));
}

BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, INT w, INT h) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  auto r = find_as<RegionObject>(region);
  auto b = brush_arg(brush);
  Target t;
  if (!dc || !r || !b || w < 1 || h < 1 || !target_of(*dc, t)) return FALSE;
  Region area = to_device_region(dc->s, r->rgn);
  // The frame is what the region loses when shrunk by w and h.
  Region inner = area;
  // Intersecting the region with copies moved by ±w and ±h keeps only the pixels whose neighbours
  // w across and h down are all inside. For {0,0,10,10} with w=h=2 this leaves {2,2,8,8}, so the
  // frame is a 2-pixel band.
  for (auto [dx, dy] : {std::pair{w, 0}, std::pair{-w, 0}, std::pair{0, h}, std::pair{0, -h}}) {
    Region moved = area;
    moved.offset(dx, dy);
    inner.intersect(moved);
  }
  area.subtract(inner);
  fill_area(*dc, t, area, b.get());
  return TRUE;
}

BOOL InvertRgn(HDC hdc, HRGN region) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  auto r = find_as<RegionObject>(region);
  Target t;
  if (!dc || !r || !target_of(*dc, t)) return FALSE;
  // With R2_NOT the colour argument is not used, and each pixel of the region is inverted.
  paint_area(t, to_device_region(dc->s, r->rgn), 0, R2_NOT);
  return TRUE;
}

INT SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

INT ExtSelectClipRgn(HDC hdc, HRGN region, INT mode) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  if (!dc) return ERROR;
  // A NULL region can only remove the clip, and only with RGN_COPY.
  if (!region) {
    if (mode != RGN_COPY) return ERROR;
    dc->s.clip.reset();
    return SIMPLEREGION;
  }
  auto r = find_as<RegionObject>(region);
  if (!r) return ERROR;
  Region out;
  Region cur = current_clip(*dc);
  // RGN_COPY stores the region as given. Other modes combine it with the effective clip, so their
  // result is already cut to the device bounds.
  int res = mode == RGN_COPY ? combine(out, r->rgn, nullptr, RGN_COPY) : combine(out, cur, &r->rgn, mode);
  if (res == ERROR) return ERROR;
  dc->s.clip = out;
  return out.complexity();
}

INT IntersectClipRect(HDC hdc, INT left, INT top, INT right, INT bottom) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  if (!dc) return ERROR;
  // Starts from the effective clip, so a DC with no clip region gets one here. An empty result is
  // stored too, and it stops all drawing.
  Region cur = current_clip(*dc);
  cur.intersect(Region(to_device(dc->s, RECT{left, top, right, bottom})));
  dc->s.clip = cur;
  return cur.complexity();
}

INT ExcludeClipRect(HDC hdc, INT left, INT top, INT right, INT bottom) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  if (!dc) return ERROR;
  Region cur = current_clip(*dc);
  cur.subtract(Region(to_device(dc->s, RECT{left, top, right, bottom})));
  dc->s.clip = cur;
  return cur.complexity();
}

INT OffsetClipRgn(HDC hdc, INT dx, INT dy) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  if (!dc) return ERROR;
  // With no clip region there is nothing to move.
  if (!dc->s.clip) return SIMPLEREGION;
  // The logical offset is scaled to device units, because the clip region is stored in device
  // pixels.
  dc->s.clip->offset(scale_x(dc->s, dx), scale_y(dc->s, dy));
  return dc->s.clip->complexity();
}

INT GetClipBox(HDC hdc, LPRECT out) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  if (!dc || !out) return ERROR;
  Region cur = current_clip(*dc);
  RECT b = cur.box();
  POINT p[2] = {{b.left, b.top}, {b.right, b.bottom}};
  // The device box is mapped back to logical units. The corners are sorted again afterwards, since
  // a map mode whose y axis grows upwards swaps top and bottom.
  DPtoLP(hdc, p, 2);
  *out = RECT{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x), std::max(p[0].y, p[1].y)};
  return cur.complexity();
}

INT GetClipRgn(HDC hdc, HRGN out) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  auto r = find_as<RegionObject>(out);
  // Answers -1 for a bad DC or region, 0 when the DC has no clip region (out is left unchanged),
  // and 1 after copying the clip.
  if (!dc || !r) return -1;
  if (!dc->s.clip) return 0;
  r->rgn = *dc->s.clip;
  return 1;
}

BOOL PtVisible(HDC hdc, INT x, INT y) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  if (!dc) return FALSE;
  // The logical point is mapped to device pixels and tested against the effective clip, which
  // includes the surface bounds.
  POINT p = to_device(dc->s, POINT{x, y});
  return current_clip(*dc).contains(p.x, p.y) ? TRUE : FALSE;
}

}  // extern "C"
