// Path objects: figures of lines and Beziers in 28.4 device coordinates,
// handed to a driver record by record. A figure longer than the batch limit
// comes in several records: only the first begins the subpath (and carries
// the start point), only the last ends and closes it, and a Bezier record
// always holds whole curves.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "gdi_engine/engine_internal.h"
#include "win/errors.h"

namespace morva::platform::engine {

namespace {

constexpr std::uint32_t kPathMagic = 0x50415448;  // "PATH"
// The engine's own record size when no limit was set.
constexpr ULONG kDefaultBatch = 64;

struct Record {
  FLONG flags;
  std::vector<POINTFIX> points;
};

struct PathObject {
  PATHOBJ head{};
  std::uint32_t magic = kPathMagic;
  std::vector<PathFigure> figures;
  std::vector<PathFigure> spare_figures;  // emptied ones, their room kept
  bool open = false;  // the last figure takes more segments
  bool ellipse = false;
  ULONG batch = kDefaultBatch;
  std::vector<Record> records;
  bool built = false;  // the records are those of the figures
  size_t next = 0;
  // The head's counts over all figures (see count_points).
  long long curves = 0, beziers = 0, fractional = 0;
};

PathObject* path_of(PATHOBJ* ppo) {
  auto* object = reinterpret_cast<PathObject*>(ppo);
  return object && object->magic == kPathMagic ? object : nullptr;
}

// Adds (sign 1) or takes away (sign -1) what a figure's points from index
// `from` on count in the head: curves, Bezier points and points off the
// integer grid. Point 0 starts the figure; point k ends segment k - 1.
void count_points(PathObject* path, const PathFigure& figure, size_t from, int sign) {
  for (size_t k = from; k < figure.points.size(); ++k) {
    const POINTFIX& p = figure.points[k];
    if ((p.x & 0xF) != 0 || (p.y & 0xF) != 0) path->fractional += sign;
    if (k == 0) continue;
    const size_t i = k - 1;
    if (figure.bezier[i]) {
      path->beziers += sign;
      if (i % 3 == 0) path->curves += sign;
    } else {
      path->curves += sign;
    }
  }
}

// The head from the running counts, so that a path of many figures is
// built in time linear in its points.
void update_head(PathObject* path) {
  FLONG fl = path->ellipse ? PO_ELLIPSE : 0;
  if (path->beziers > 0) fl |= PO_BEZIERS;
  if (path->fractional == 0) fl |= PO_ALL_INTEGERS;
  path->head.fl = fl;
  path->head.cCurves = static_cast<ULONG>(path->curves);
}

// A new last figure of one start point, made in the room of a spare one
// when there is one.
PathFigure& add_figure(PathObject* path, POINTFIX start) {
  if (path->spare_figures.empty()) {
    path->figures.push_back({{start}, {}, false});
  } else {
    path->figures.push_back(std::move(path->spare_figures.back()));
    path->spare_figures.pop_back();
    PathFigure& figure = path->figures.back();
    figure.points.assign(1, start);
    figure.bezier.clear();
    figure.closed = false;
  }
  return path->figures.back();
}

// The last figure taken away, its room kept for the next.
void drop_last_figure(PathObject* path) {
  path->spare_figures.push_back(std::move(path->figures.back()));
  path->figures.pop_back();
}

// The figure that new segments join: the open one, or a new one starting
// where the last closed figure started (GDI's current position after a
// close), or at the origin.
PathFigure* current_figure(PathObject* path) {
  if (path->open) return &path->figures.back();
  POINTFIX start{0, 0};
  if (!path->figures.empty()) start = path->figures.back().points.front();
  add_figure(path, start);
  path->open = true;
  count_points(path, path->figures.back(), 0, 1);
  return &path->figures.back();
}

// The records of the path's figures; a path enumerated again reuses the
// room its records held.
void build_records(PathObject* path) {
  std::vector<Record>& records = path->records;
  size_t used = 0;
  auto next_record = [&](FLONG flags) -> Record& {
    if (used == records.size()) records.emplace_back();
    Record& r = records[used++];
    r.flags = flags;
    r.points.clear();
    return r;
  };
  const size_t limit = std::max<ULONG>(path->batch, 3);
  for (const PathFigure& figure : path->figures) {
    const size_t first_record = used;
    size_t i = 0;  // segment points consumed
    const size_t n = figure.bezier.size();
    if (n == 0) next_record(PD_BEGINSUBPATH | PD_RESETSTYLE).points.push_back(figure.points[0]);
    while (i < n) {
      const bool bezier = figure.bezier[i];
      size_t run = i;
      while (run < n && figure.bezier[run] == bezier) ++run;
      while (i < run) {
        size_t take = std::min(limit, run - i);
        if (bezier) take = std::max<size_t>(3, take - take % 3);
        const bool first = used == first_record;
        Record& record = next_record(bezier ? PD_BEZIERS : 0);
        if (first) {
          record.flags |= PD_BEGINSUBPATH | PD_RESETSTYLE;
          record.points.push_back(figure.points[0]);
        }
        record.points.insert(record.points.end(), figure.points.begin() + 1 + i, figure.points.begin() + 1 + i + take);
        i += take;
      }
    }
    records[used - 1].flags |= PD_ENDSUBPATH | (figure.closed ? PD_CLOSEFIGURE : 0);
  }
  records.resize(used);
  path->built = true;
  path->next = 0;
}

// A path handed out again keeps the room its lists held.
PathObject* new_path() {
  PathObject* path = ThreadSpares<PathObject>::take();
  if (!path) return new PathObject;
  path->head = PATHOBJ{};
  path->magic = kPathMagic;
  while (!path->figures.empty()) drop_last_figure(path);
  path->open = false;
  path->ellipse = false;
  path->batch = kDefaultBatch;
  path->built = false;
  path->next = 0;
  path->curves = path->beziers = path->fractional = 0;
  return path;
}

}  // namespace

void set_path_batch_limit(PATHOBJ* ppo, ULONG points) {
  if (PathObject* path = path_of(ppo)) path->batch = points ? points : kDefaultBatch;
}

void mark_path_ellipse(PATHOBJ* ppo) {
  if (PathObject* path = path_of(ppo)) {
    path->ellipse = true;
    update_head(path);
  }
}

std::vector<PathFigure> path_figures(PATHOBJ* ppo) {
  PathObject* path = path_of(ppo);
  return path ? path->figures : std::vector<PathFigure>{};
}

}  // namespace morva::platform::engine

using namespace morva::platform;
using namespace morva::platform::engine;

extern "C" PATHOBJ* EngCreatePath() {
  return &new_path()->head;
}

extern "C" void EngDeletePath(PATHOBJ* ppo) {
  PathObject* path = path_of(ppo);
  if (!path) return;
  path->magic = 0;  // no longer a path to a caller that kept its pointer
  ThreadSpares<PathObject>::give(path);
}

extern "C" BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx) {
  PathObject* path = path_of(ppo);
  if (!path) return FALSE;
  // A figure that is only a start point gives way to the new one.
  if (path->open && path->figures.back().bezier.empty()) {
    count_points(path, path->figures.back(), 0, -1);
    drop_last_figure(path);
  }
  add_figure(path, ptfx);
  path->open = true;
  count_points(path, path->figures.back(), 0, 1);
  update_head(path);
  return TRUE;
}

extern "C" BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  PathObject* path = path_of(ppo);
  if (!path || (!pptfx && cptfx)) return FALSE;
  if (!cptfx) return TRUE;
  PathFigure* figure = current_figure(path);
  const size_t first = figure->points.size();
  figure->points.insert(figure->points.end(), pptfx, pptfx + cptfx);
  figure->bezier.insert(figure->bezier.end(), cptfx, false);
  count_points(path, *figure, first, 1);
  update_head(path);
  return TRUE;
}

extern "C" BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  PathObject* path = path_of(ppo);
  if (!path || (!pptfx && cptfx) || cptfx % 3 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!cptfx) return TRUE;
  PathFigure* figure = current_figure(path);
  const size_t first = figure->points.size();
  figure->points.insert(figure->points.end(), pptfx, pptfx + cptfx);
  figure->bezier.insert(figure->bezier.end(), cptfx, true);
  count_points(path, *figure, first, 1);
  update_head(path);
  return TRUE;
}

extern "C" BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo) {
  PathObject* path = path_of(ppo);
  if (!path) return FALSE;
  if (path->open) {
    path->figures.back().closed = true;
    path->open = false;
  }
  return TRUE;
}

extern "C" void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (PathObject* path = path_of(ppo)) build_records(path);
}

extern "C" BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  PathObject* path = path_of(ppo);
  if (!path || !ppd) return FALSE;
  if (!path->built) build_records(path);
  if (path->next >= path->records.size()) {
    *ppd = {0, 0, nullptr};
    return FALSE;
  }
  Record& record = path->records[path->next++];
  ppd->flags = record.flags;
  ppd->count = static_cast<ULONG>(record.points.size());
  ppd->pptfx = record.points.data();
  return path->next < path->records.size() ? TRUE : FALSE;
}

extern "C" void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx) {
  PathObject* path = path_of(ppo);
  if (!prectfx) return;
  *prectfx = {0, 0, 0, 0};
  if (!path) return;
  bool first = true;
  for (const PathFigure& figure : path->figures) {
    for (const POINTFIX& p : figure.points) {
      if (first) {
        *prectfx = {p.x, p.y, p.x, p.y};
        first = false;
      }
      prectfx->xLeft = std::min(prectfx->xLeft, p.x);
      prectfx->yTop = std::min(prectfx->yTop, p.y);
      prectfx->xRight = std::max(prectfx->xRight, p.x);
      prectfx->yBottom = std::max(prectfx->yBottom, p.y);
    }
  }
}
