// Playback of recorded pages: raw bytes copied into the job, typed records
// turned back into operators (changed or dropped as the layout needs), and
// the three layouts built on it: copies made by the driver, tiles and
// booklets.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "output/document_control.h"
#include "output/job_texts.h"
#include "output/page_recording.h"
#include "output/recorded_pages.h"
#include "output/sheet_control.h"
#include "output/spool_stream.h"
#include "render/pdl_operators.h"
#include "render/pdl_writer.h"
#include "render/render_plugin.h"

namespace morva::gfx {

namespace {

constexpr DWORD kPieceBytes = 1024;
constexpr DWORD kVersionSheetChange = 0x01010903;
constexpr WORD kNoOverride = 0xFFFF;
constexpr BYTE kPaperCodeBySize = 0x51;

RecordingControl* rec(PDEV* pdev) { return pdev && pdev->document ? &pdev->document->rec : nullptr; }

// A matrix of device dots taken to 1/72 inch: the same placement for
// points.
Affine in_points(const Affine& m, double res) {
  Affine up{res / 72.0, 0, 0, res / 72.0, 0, 0}, down{72.0 / res, 0, 0, 72.0 / res, 0, 0};
  return Then(Then(up, m), down);
}

// A colour mode of the job's own decides; an automatic one follows the
// recorded page's.
BYTE playback_colour(PDEV* pdev, DWORD colour_mode) {
  switch (pdev->document->job.colour_mode) {
    case 0: return colour_mode == 2 ? 2 : 1;
    case 1: return 1;
    case 2: return 2;
    default: return 3;
  }
}

// A played page whose sheet or duplex value differs from the page played
// before it starts a new sheet (FC) and, for a new duplex value, says so
// (FH), as the pages did when they were printed straight.
INT emit_playback_sheet_changes(PDEV* pdev, const PageBeginRecord& b) {
  RecordingControl* r = rec(pdev);
  const bool had = r->played_duplex != 0;
  const bool new_duplex = b.page_duplex != r->played_duplex;
  const bool new_sheet = std::memcmp(&b.sheet, &r->played_sheet, sizeof b.sheet) != 0;
  INT result = 0;
  // A copy starts on a new sheet already: its first page needs no second
  // sheet change.
  if (had && (new_duplex || new_sheet) && !r->sheet_changed) result |= render::Pdl_OpSheetChange(pdev->document->sink);
  r->played_sheet = b.sheet;
  if (new_duplex) {
    BYTE x = 0, y = 0;
    if (!render::Pdl_DuplexToFH(b.page_duplex, &x, &y)) return -1;
    result |= render::Pdl_OpPageDuplex(pdev->document->sink, x, y);
    r->played_duplex = b.page_duplex;
  }
  return result;
}

INT replay_page_begin(PDEV* pdev, const PageRecordHead& h, DWORD honoured, WORD source_override, BYTE colour) {
  PageBeginRecord b{};
  if (h.length != sizeof b || ReadRecordData(pdev->stream, sizeof b, &b) != static_cast<INT>(sizeof b)) return -1;
  if (!(honoured & kHonourBegin)) return 0;
  BYTE source = source_override != kNoOverride ? static_cast<BYTE>(source_override) : b.source;
  RecordingControl* r = rec(pdev);
  // Every side of a booklet is its sheet, whatever paper the page on it
  // was drawn for.
  if (r->job.booklet && r->has_booklet_begin && b.page_kind == 2) {
    b.paper_code = r->booklet_begin.paper_code;
    b.width_mm = r->booklet_begin.width_mm;
    b.height_mm = r->booklet_begin.height_mm;
    b.sheet = r->booklet_begin.sheet;
    b.orientation_code = r->booklet_begin.orientation_code;
  }
  INT changes = 0;
  const JobSettings& job = pdev->document->job;
  if (job.per_page_duplex && job.copies_by_playback) changes = emit_playback_sheet_changes(pdev, b);
  r->sheet_changed = 0;
  // The page begin as played is the job information's page.
  r->last_begin = b;
  r->last_begin.colour = colour;
  r->last_begin.source = source;
  const INT group = JobInfo_AddPageGroup(pdev, b.paper_code == kPaperCodeBySize);
  // An ordinary page of a render plug-in job goes to the plug-in.
  if (b.page_kind == 2 && RenderPluginBlock(pdev, 1)) return RenderPageBegin(pdev, b, colour, source) | group | changes;
  INT result = PdlWriter_BeginPage(pdev->writer, colour, source, b.paper_code, b.width_mm, b.height_mm);
  return result | WriteSheetOrientation(pdev, b.orientation_code) | group | changes;
}

// A clip coordinate in whole dots, held within a billion dots either way:
// a transform that all but flattens the page (or one a changed recording
// holds) puts the sheet's corners beyond any LONG.
LONG ClipDot(double v) {
  constexpr double kMost = 1e9;
  if (!(v > -kMost)) return static_cast<LONG>(-kMost);  // NaN too
  if (v > kMost) return static_cast<LONG>(kMost);
  return static_cast<LONG>(std::floor(v + 0.5));
}

// The page's dots that a tile transform puts on the sheet rectangle
// (left, bottom, right, top in points), rounded to whole dots; false for a
// transform without an inverse.
bool TileClip(const Affine& m, const double area[4], RECTL* out) {
  const double det = m.a * m.d - m.b * m.c;
  if (std::fabs(det) < 1e-12) return false;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int i = 0; i < 4; ++i) {
    const double px = area[i & 1 ? 2 : 0] - m.e, py = area[i & 2 ? 3 : 1] - m.f;
    const double x = (m.d * px - m.c * py) / det, y = (m.a * py - m.b * px) / det;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  *out = RECTL{ClipDot(x0), ClipDot(y0), ClipDot(x1), ClipDot(y1)};
  return true;
}

// The inverse of an affine transform; false for one without.
bool Invert(const Affine& m, Affine* out) {
  const double det = m.a * m.d - m.b * m.c;
  if (std::fabs(det) < 1e-12) return false;
  *out = Affine{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det,
                (m.b * m.e - m.a * m.f) / det};
  return true;
}

// A poster tile's transforms: the page's own (the first one it recorded)
// becomes the tile's; any other (a header item's origin, a pen's world
// transform) keeps its place against the page's own.
struct TileReplay {
  bool seen = false;
  Affine page_inverse;
};

INT replay_transform(PDEV* pdev, const PageRecordHead& h, DWORD honoured, const PlaybackCell& cell,
                     TileReplay* tile) {
  TransformRecord t{};
  if (h.length != sizeof t || ReadRecordData(pdev->stream, sizeof t, &t) != static_cast<INT>(sizeof t)) return -1;
  if (!(honoured & kHonourTransform)) return 0;
  Affine m = FromFloats(t.matrix);
  const bool plugin = IsRenderPageOpen(pdev);
  RECTL clip = cell.clip;
  bool clipped = cell.clipped;
  if (cell.placed && (t.flags[1] || t.flags[2])) {
    // A placement on the booklet page of N-up cells (the sheet stamp's or
    // a header item's) is in the booklet page's points, as its cells'
    // transforms are: it goes on the half sheet with them.
    m = Then(m, cell.m);
  } else if (plugin && t.flags[0]) {
    // A transform the plug-in's page takes as it stands.
  } else if (cell.present && cell.replaces) {
    if (!tile->seen) {
      tile->seen = Invert(m, &tile->page_inverse);
      m = cell.m;
    } else {
      m = Then(Then(m, tile->page_inverse), cell.m);
      if (clipped) clipped = TileClip(m, cell.sheet_area, &clip);
    }
  } else if (cell.present) {
    m = Then(m, cell.m);
  }
  float f[6];
  ToFloats(m, f);
  // The plug-in's page is measured in device dots.
  if (plugin) ToRenderDeviceMatrix(pdev, f);
  INT result = PdlWriter_SetMatrix(pdev->writer, f);
  if (clipped && !plugin) result |= PdlWriter_SetClipRect(pdev->writer, clip);
  return result;
}

INT put_bytes(PDEV* pdev, const void* bytes, DWORD n) {
  return pdev->document->sink->Write(bytes, n) == static_cast<long>(n) ? 0 : -1;
}

// A side with nothing on it: the latest page begin (in a blank page's
// colour), the identity, the sheet end and the page end.
INT write_blank_page(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  PdlWriter* w = pdev->writer;
  const PageBeginRecord begin = r->last_begin;
  const PageBeginRecord& b = begin;
  r->sheet_changed = 0;
  INT result =
      PdlWriter_BeginPage(w, BlankPageColour(pdev->document->job), b.source, b.paper_code, b.width_mm, b.height_mm);
  // An empty page from the version that knows one, a blank one before.
  r->last_begin.colour = BlankPageColour(pdev->document->job);
  r->last_begin.page_kind = pdev->document->job.pdl_version >= 0x01020000 ? 0 : 1;
  result |= JobInfo_AddPageGroup(pdev, b.paper_code == kPaperCodeBySize);
  r->last_begin = begin;
  static constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};
  result |= PdlWriter_SetMatrix(w, kIdentity);
  if (pdev->document->job.pdl_version >= 0x01020000)
    result |= render::Pdl_OpSheetEndValue(pdev->document->sink, 17);
  else
    result |= PdlWriter_PutFB(w);
  result |= PdlWriter_EndPage(w);
  return result;
}

RecordedPage page_entry(PDEV* pdev, DWORD page) {
  RecordedPage e{};
  GetPageRecord(pdev->stream, page, sizeof e, &e);
  return e;
}

}  // namespace

BYTE ComputePlaybackColour(PDEV* pdev, DWORD page, int partner) {
  RecordedPage e = page_entry(pdev, page);
  if (partner >= 0) {
    // Two pages on one side: their colours together, colour when either is.
    const RecordedPage p = page_entry(pdev, static_cast<DWORD>(partner));
    render::PageColourSet_AddList(&e.colour_set, &p.colour_set);
    // A partner that stopped counting had more colours than it could hold
    // (or colours it never saw): the side cannot be counted either.
    if (!p.colour_set.enabled) render::PageColourSet_Disable(&e.colour_set);
    e.colour_mode = e.colour_mode == 2 || p.colour_mode == 2 ? 2 : 1;
  }
  BYTE colour = playback_colour(pdev, e.colour_mode);
  render::PageColourSet_GetColourMode(&e.colour_set, colour, &colour);
  if (RecordingControl* r = rec(pdev)) r->page_colour_mode = e.colour_mode;
  return colour;
}

INT PlayBackPageRecords(PDEV* pdev, DWORD page, DWORD honoured, WORD source_override, const PlaybackCell& cell,
                        BYTE colour) {
  if (!pdev || !pdev->writer || IsRecordingOpen(pdev->stream) != 1) return -1;
  if (BeginPagePlayback(pdev->stream, page) != 0) return -1;
  DWORD cache = PdlWriter_EnableCache(pdev->writer, 0);
  INT result = 0;
  BYTE buffer[kPieceBytes];
  TileReplay tile;
  for (;;) {
    INT n = ReadRecordedRaw(pdev->stream, kPieceBytes, buffer);
    if (n < 0 || (n > 0 && put_bytes(pdev, buffer, static_cast<DWORD>(n)) != 0)) {
      result = -1;
      break;
    }
    if (n == static_cast<INT>(kPieceBytes)) continue;
    PageRecordHead h{};
    INT got = ReadRecordHead(pdev->stream, &h);
    if (got == kRecordPageEnd) break;
    if (got != 0) {
      result = -1;
      break;
    }
    switch (h.kind) {
      case kRecPageBegin: result = replay_page_begin(pdev, h, honoured, source_override, colour); break;
      case kRecFB: result = h.length ? -1 : (honoured & kHonourFB) ? PdlWriter_PutFB(pdev->writer) : 0; break;
      case kRecPageEnd:
        result = h.length                    ? -1
                 : !(honoured & kHonourEnd)  ? 0
                 : IsRenderPageOpen(pdev)    ? RenderPageEnd(pdev)
                                             : PdlWriter_EndPage(pdev->writer);
        break;
      case kRecTransform: result = replay_transform(pdev, h, honoured, cell, &tile); break;
      case kRecClipReset:
        result = h.length ? -1 : (honoured & kHonourClipReset) ? PdlWriter_ResetClip(pdev->writer) : 0;
        break;
      default: result = -1; break;
    }
    if (result != 0) break;
  }
  // A reader stopped early would block every later playback.
  if (pdev->stream->cursor.mode == 1) pdev->stream->cursor = PageRecordCursor{0, -1, -1, -1, -1, -1};
  PdlWriter_EnableCache(pdev->writer, cache);
  return result;
}

INT PlayBackPage(PDEV* pdev, DWORD page, DWORD honoured, const PlaybackCell& cell, int partner, WORD source_override) {
  if (!IsJobOutputBegun(pdev)) return -1;
  RecordingControl* r = rec(pdev);
  if (!r || !(r->word & kRecordOpen)) return 0;
  if (partner >= 0 && static_cast<DWORD>(partner) == page) return -1;
  return PlayBackPageRecords(pdev, page, honoured, source_override, cell, ComputePlaybackColour(pdev, page, partner));
}

namespace {

// Whether the last recorded page is the front of a two-sided sheet whose
// back is still empty. Booklet and poster pages are not sides: their
// playback lays out their sheets.
bool last_sheet_open(PDEV* pdev) {
  const SpoolStream* s = pdev->stream;
  if (s->recorded_pages == 0) return false;
  // A booklet's sheets are closed by CloseBookletSheet.
  if (IsBookletJob(pdev)) return false;
  if (pdev->document->job.duplex != 2) return false;
  if (IsTilingJob(pdev) && !IsStripJob(pdev)) return false;
  const RecordedPage e = page_entry(pdev, static_cast<DWORD>(s->base_page + s->recorded_pages - 1));
  return !e.back_side && !e.inserted;
}

INT tiled_cells(PDEV* pdev, DWORD page, std::vector<PlaybackCell>* out);

INT play_recorded_page(PDEV* pdev, DWORD page) {
  const bool inserted = page_entry(pdev, page).inserted != 0;
  if (rec(pdev)->job.tiling && !inserted) return PlayBackTiledPage(pdev, page);
  // A sheet the job put in among the tiled pages is played as it stands,
  // on a sheet of its own.
  const INT closed = inserted ? CloseTiledSheet(pdev) : 0;
  return closed | PlayBackPage(pdev, page, kHonourBegin | (IsRenderPluginOn(pdev) ? kHonourEnd | kHonourTransform : 0),
                               PlaybackCell{}, -1, kNoOverride);
}

}  // namespace

INT PlayBackAllPages(PDEV* pdev) {
  SpoolStream* s = pdev->stream;
  RecordingControl* r = rec(pdev);
  INT result = 0;
  const int n = static_cast<int>(s->recorded_pages);
  const DWORD base = s->base_page;
  if (!r->job.reverse_order) {
    for (int i = 0; i < n; ++i) result |= play_recorded_page(pdev, static_cast<DWORD>(base + i));
    return result;
  }
  // A strip prints each page on one sheet side, as a page of its own is
  // printed: its sheets go last first as theirs do (below). A poster page
  // of several tiles makes sheets of its own.
  if (r->job.tiling && r->job.tiles_across > 1) {
    // Tiled pages last first, run by run: a sheet the job put in (a
    // separator) stays between the runs of pages it stood between. A page
    // of an even number of tiles fills sheets of its own; pages of an odd
    // number share sheets, and go last first in pairs of sides, front
    // before back, when the run holds both sides of every sheet.
    // Whether a page prints an odd number of tiles is its own: a zoomed
    // page may print on fewer sheets than the grid holds.
    const JobSettings& job = pdev->document->job;
    for (int end = n; end > 0;) {
      int first = end;
      while (first > 0 && !page_entry(pdev, static_cast<DWORD>(base + first - 1)).inserted) --first;
      const int count = end - first;
      bool odd_tiles = job.duplex == 2 && !job.per_page_duplex;
      for (int i = first; i < end && odd_tiles; ++i) {
        std::vector<PlaybackCell> cells;
        odd_tiles = tiled_cells(pdev, static_cast<DWORD>(base + i), &cells) == 0 && cells.size() % 2 == 1;
      }
      const int sides = odd_tiles ? 2 : 1;
      // Of an odd count, the last page starts a sheet whose back stays
      // empty: it goes first, and its sheet is closed before the pairs
      // before it go on. Alone in the run, it leaves its sheet to what
      // follows (an inserted sheet closes it, the copy's end ends it).
      const int lone = odd_tiles && count % 2 == 1 ? 1 : 0;
      if (lone) {
        result |= play_recorded_page(pdev, static_cast<DWORD>(base + end - 1));
        if (count > 1) result |= CloseTiledSheet(pdev);
      }
      const int paired = count - lone;
      const int sheets = paired / sides;
      for (int i = 0; i < paired; ++i) {
        const int page = first + (sheets - 1 - i / sides) * sides + i % sides;
        result |= play_recorded_page(pdev, static_cast<DWORD>(base + page));
      }
      int inserted = first;
      while (inserted > 0 && page_entry(pdev, static_cast<DWORD>(base + inserted - 1)).inserted) --inserted;
      // A run that ends on the front of a sheet leaves its back empty: the
      // inserted sheet takes a sheet of its own (play_recorded_page).
      for (int i = inserted; i < first; ++i) result |= play_recorded_page(pdev, static_cast<DWORD>(base + i));
      end = inserted;
    }
    return result;
  }
  // Last first by sheet: each sheet keeps its front before its back, and a
  // sheet the job put in (a separator, a banner) stays between the sheets
  // it was put between.
  for (int end = n; end > 0;) {
    int first = end - 1;
    while (first > 0 && page_entry(pdev, static_cast<DWORD>(base + first)).back_side) --first;
    for (int i = first; i < end; ++i) result |= play_recorded_page(pdev, static_cast<DWORD>(base + i));
    end = first;
  }
  return result;
}

INT PlayBackCopies(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  if (!r || !(r->word & kRecordOpen) || IsRecordingOpen(pdev->stream) != 1) return -1;
  int copies = r->job.driver_collation ? std::max<int>(r->job.copies, 1) : 1;
  DocumentControl* d = pdev->document;
  const JobSettings& job = d->job;
  // Each copy has its own banner page (kind 2) and its own closing banner
  // sheet, written as they stand, not recorded. Played last first, the
  // copy's pages come out face up the other way round: the banner sheet
  // leads and the banner page closes the copy.
  const bool banner = job.banner == 2;
  const bool reverse = r->job.reverse_order != 0;
  DWORD cache = PdlWriter_EnableCache(pdev->writer, 0);
  INT result = 0;
  r->playing = 1;
  for (int copy = 0; copy < copies; ++copy) {
    // A new copy starts on a sheet of its own.
    if (copy > 0) {
      // The sheet change below closes a poster's or a booklet's open sheet too.
      if (job.pdl_version < kVersionSheetChange) result |= CloseTiledSheet(pdev) | CloseBookletSheet(pdev);
      r->tile_front_open = 0;
      r->booklet_front_open = 0;
      result |= FinishSpecialSheet(pdev, d->page_source, 1);
      r->sheet_changed = job.pdl_version >= kVersionSheetChange;
    }
    if (reverse && job.banner_sheet) {
      result |= ResetWriterForPage(pdev, TRUE);
      result |= WriteBlankPage(pdev, job.banner_sheet_tray);
      result |= FinishSpecialSheet(pdev, job.banner_sheet_tray, 2);
    } else if (banner && !reverse) {
      result |= WriteBlankPage(pdev, job.banner_tray);
      result |= FinishSpecialSheet(pdev, job.banner_tray, 2);
    }
    result |= r->job.booklet ? PlayBackBooklet(pdev) : PlayBackAllPages(pdev);
    if (banner && reverse) {
      result |= CloseTiledSheet(pdev);
      result |= WriteBlankPage(pdev, job.banner_tray);
      if (job.pdl_version < kVersionSheetChange && NeedsBackFaceFill(pdev, 2))
        result |= WriteBlankPage(pdev, job.banner_tray);
    } else if (job.banner_sheet && !reverse) {
      // The banner sheet is a sheet of its own: the copy's last sheet, when
      // only its front is printed, gets its blank back first (a booklet's
      // a sheet change where the language has one).
      result |= CloseBookletSheet(pdev);
      if (last_sheet_open(pdev)) result |= write_blank_page(pdev);
      result |= CloseTiledSheet(pdev);
      result |= ResetWriterForPage(pdev, TRUE);
      if (d->page_source == job.banner_sheet_tray) result |= FinishSpecialSheet(pdev, job.banner_sheet_tray, 1);
      result |= WriteBlankPage(pdev, job.banner_sheet_tray);
      // Without a sheet change the next copy's first page would take its
      // back: a blank back ends it.
      if (copy + 1 < copies && job.pdl_version < kVersionSheetChange && NeedsBackFaceFill(pdev, 2))
        result |= WriteBlankPage(pdev, job.banner_sheet_tray);
    }
  }
  r->playing = 0;
  PdlWriter_EnableCache(pdev->writer, cache);
  return result;
}

namespace {

// The tiles of a recorded page that print, in the page's reading order.
INT tiled_cells(PDEV* pdev, DWORD page, std::vector<PlaybackCell>* out) {
  RecordingControl* r = rec(pdev);
  if (!r) return -1;
  RecordedPage e = page_entry(pdev, page);
  double res = r->job.resolution;
  PageLayout l;
  l.page_width = e.page_width;
  l.page_height = e.page_height;
  l.printable_left = e.printable_left;
  l.printable_top = e.printable_top;
  l.printable_right = e.printable_right;
  l.printable_bottom = e.printable_bottom;
  // The tiles are sheets: the grid is made of the sheet's printable area
  // as the printer draws the sheet.
  const bool landscape = IsLandscape(static_cast<PageOrientation>(e.landscape));
  GeometryTenths paper;
  double left, top, width, height;
  // The tiles are sheets of the output paper, which need not be the
  // page's own (an output paper, a page of another paper).
  const PageGeometry& sheet = pdev->document->page.sheet;
  if (sheet.width == 0 || sheet.height == 0) return -1;
  left = sheet.left_offset, top = sheet.top_offset;
  width = sheet.printable_width, height = sheet.printable_height;
  paper = GeometryTenths{static_cast<double>(sheet.width), static_cast<double>(sheet.height), left,
                         sheet.width - left - width, top, sheet.height - top - height};
  // A page of the other orientation (its own DEVMODE) gives its paper
  // across; the sheets are that paper upright, drawn as the sheet lies.
  if (paper.width > paper.height) {
    paper = GeometryTenths{paper.height,     paper.width,      paper.margin_top,
                           paper.margin_bottom, paper.margin_left, paper.margin_right};
    std::swap(left, top);
    std::swap(width, height);
  }
  const bool turn = SheetIsLandscapeForPdev(pdev);
  l.sheet_width = TenthMmToDots(turn ? paper.height : paper.width, res);
  l.sheet_height = TenthMmToDots(turn ? paper.width : paper.height, res);
  l.area_left = TenthMmToDots(turn ? top : left, res);
  l.area_top = TenthMmToDots(turn ? left : top, res);
  l.area_right = l.area_left + TenthMmToDots(turn ? height : width, res);
  l.area_bottom = l.area_top + TenthMmToDots(turn ? width : height, res);
  l.margin_left = e.printable_left;
  l.margin_top = e.printable_top;
  l.margin_right = e.page_width - e.printable_right;
  l.margin_bottom = e.page_height - e.printable_bottom;
  // The binding side turns a page of the shape it names end over end on
  // its tiles as on a sheet of its own; the tile steps follow the turned
  // base matrix, so the tiles still come in the page's reading order. The
  // shape is the page's own (it may carry its own orientation): drawn
  // across, it is landscape; a square page takes the job's orientation.
  const bool page_across = e.page_width != e.page_height ? e.page_width > e.page_height : landscape;
  if (HalfTurnForShape(pdev->document->page.staple_kind, page_across)) l.half_turn_kind = 3;
  // The sheet's printable area in the sheet's points, y measured up: no
  // tile prints outside it.
  const double k = 72.0 / res;
  const double sheet_area[4] = {l.area_left * k, (l.sheet_height - l.area_bottom) * k, l.area_right * k,
                                (l.sheet_height - l.area_top) * k};
  // The page as drawn, in its own dots.
  const double page_w = e.printable_right - e.printable_left, page_h = e.printable_bottom - e.printable_top;
  // A fixed zoom gives the page its size on the sheets, from the top left
  // of the first; without one it is enlarged to fill them.
  const PageState& state = pdev->document->page;
  l.fixed_scale = state.scaling;
  l.scale_percent = static_cast<WORD>(state.scale);
  // A strip one sheet wide prints its page whole on the first sheet, at
  // the size that fits one sheet: enlarged to the strip's width alone, a
  // page relatively taller than the sheet (an output paper of another
  // shape, a page of another paper) would spill onto the next. A zoomed
  // page runs on down the strip's sheets as far as it reaches.
  const int across = r->job.tiles_across, down = across == 1 && !l.fixed_scale ? 1 : r->job.tiles_down;
  TileLayout t;
  if (ComputeTileGrid(l, across, down, res, res, &t, landscape ? 1 : 0) != 0) return -1;
  INT result = 0;
  const int tiles = t.across * t.down;
  // The tiles that print, in the page's reading order.
  std::vector<PlaybackCell> cells;
  for (int n = 0; n < tiles; ++n) {
    PlaybackCell cell;
    if (ComputeTileTransform(t, n, &cell.m) != 0) {
      result = -1;
      continue;
    }
    cell.present = true;
    cell.replaces = true;
    std::copy_n(sheet_area, 4, cell.sheet_area);
    cell.clipped = TileClip(cell.m, sheet_area, &cell.clip);
    // The page is enlarged as a whole, never stretched: on a strip of
    // sheets it may not reach every sheet, and a sheet it leaves empty is
    // not printed.
    if (cell.clipped && (std::min<double>(cell.clip.right, page_w) - std::max<double>(cell.clip.left, 0) < 1 ||
                         std::min<double>(cell.clip.bottom, page_h) - std::max<double>(cell.clip.top, 0) < 1))
      continue;
    cells.push_back(cell);
  }
  *out = std::move(cells);
  return result;
}

}  // namespace

INT PlayBackTiledPage(PDEV* pdev, DWORD page) {
  RecordingControl* r = rec(pdev);
  if (!r) return -1;
  std::vector<PlaybackCell> cells;
  INT result = tiled_cells(pdev, page, &cells);
  const int across = r->job.tiles_across;
  // Last first, by sheet as other pages go: on two sides, a page whose
  // tiles fill sheets of their own keeps each sheet's front before its
  // back; otherwise tile by tile.
  const JobSettings& job = pdev->document->job;
  const bool two_sided = across > 1 && job.duplex == 2 && !job.per_page_duplex;
  const int played = static_cast<int>(cells.size());
  const bool by_sheet = two_sided && played % 2 == 0 && !r->tile_front_open;
  for (int i = 0; i < played; ++i) {
    int k = i;
    if (r->job.reverse_order) k = by_sheet ? (played / 2 - 1 - i / 2) * 2 + i % 2 : played - 1 - i;
    // Each tile is a sheet of its own: the render plug-in takes it at its
    // recorded page end, before the next tile begins.
    result |= PlayBackPage(pdev, page, kHonourBegin | kHonourTransform | (IsRenderPluginOn(pdev) ? kHonourEnd : 0),
                           cells[static_cast<std::size_t>(k)], -1, kNoOverride);
  }
  // An odd number of a poster's tiles on two sides leaves the sheet they
  // end on open, or fills the one the page before left open.
  if (two_sided && played % 2 == 1)
    r->tile_front_open = !r->tile_front_open;
  result |= PdlWriter_ResetForPage(pdev->writer);
  return result;
}

INT CloseTiledSheet(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  if (!r || !r->tile_front_open) return 0;
  r->tile_front_open = 0;
  return pdev->document->job.pdl_version >= kVersionSheetChange ? render::Pdl_OpSheetChange(pdev->document->sink)
                                                                : write_blank_page(pdev);
}

INT CloseBookletSheet(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  if (!r || !r->booklet_front_open || !IsBookletJob(pdev)) return 0;
  r->booklet_front_open = 0;
  // A sheet change ends the sheet where the language has one; before it,
  // a blank back from the front's tray does (a set played as it is
  // recorded has the next set's first page begun since).
  if (pdev->document->job.pdl_version >= kVersionSheetChange) return render::Pdl_OpSheetChange(pdev->document->sink);
  const PageBeginRecord latest = r->last_begin;
  r->last_begin = r->booklet_front_begin;
  const INT result = write_blank_page(pdev);
  r->last_begin = latest;
  return result;
}

INT PlayBackBooklet(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  if (!r || !r->job.booklet || r->job.tiling || !IsJobOutputBegun(pdev)) return -1;
  if (!(r->word & kRecordOpen)) return 0;
  return PlayBackBookletSets(pdev);
}

INT PlayBackBookletSets(PDEV* pdev) {
  if (!IsJobOutputBegun(pdev)) return -1;
  RecordingControl* r = rec(pdev);
  SpoolStream* s = pdev->stream;
  const int pages = static_cast<int>(s->recorded_pages), b = static_cast<int>(s->base_page);
  if (pages == 0) return 0;
  const ImpositionJob& j = r->job;
  bool cover = BookletCoverRule(pdev);
  std::vector<Signature> ranges;
  if (j.booklet_kind == 2 && j.copies_by_playback) {
    int c = static_cast<int>(static_cast<WORD>(4 * j.booklet_value));
    ranges = SplitIntoBookletSets(b, pages, c, cover);
    if (j.reverse_order) std::reverse(ranges.begin(), ranges.end());
  } else if (j.booklet_kind == 1) {
    std::vector<Signature> split;
    if (SplitIntoSignatures(pages, j.reverse_order != 0, static_cast<int>(j.booklet_value), &split, nullptr) <= 0)
      return -1;
    for (const Signature& g : split)
      ranges.push_back(Signature{b + g.first, b + g.last});
  } else {
    ranges.push_back(Signature{b, b + pages - 1});
  }
  // Every range is played; a failure of any of them fails the call, so
  // a booklet that lost a range is not reported as printed.
  INT result = 0;
  for (const Signature& g : ranges) {
    if (g.last < g.first) return -1;
    result |= PlayBackBookletRange(pdev, g.first, g.last);
  }
  return result;
}

namespace {

// The transform of a booklet page on its half sheet, for points.
PlaybackCell booklet_cell(PDEV* pdev, DWORD page, DWORD position) {
  RecordingControl* r = rec(pdev);
  RecordedPage e = page_entry(pdev, page);
  // A page of the other orientation (its own DEVMODE: across in a booklet
  // of upright pages, upright in one of pages across) is turned a quarter
  // to stand as a page of the booklet's orientation on the same paper, and
  // so fills its half as its neighbours do.
  const bool across = e.page_width > e.page_height;
  const bool turned = r->job.nup <= 1 && across != IsLandscape(r->job.orientation) && e.page_width != e.page_height;
  const Affine turn{0, 1, -1, 0, e.page_height, 0};
  if (turned) {
    const RecordedPage across = e;
    e.page_width = across.page_height;
    e.page_height = across.page_width;
    e.printable_left = across.printable_top;
    e.printable_right = across.printable_bottom;
    e.printable_top = across.page_width - across.printable_right;
    e.printable_bottom = across.page_width - across.printable_left;
  }
  BookletPlacementRequest q{};
  q.page_width = e.page_width;
  q.page_height = e.page_height;
  q.page_left = e.printable_left;
  q.page_top = e.printable_top;
  q.page_right = e.printable_right;
  q.page_bottom = e.printable_bottom;
  // The sheet is the booklet's: its first page's paper (an output paper,
  // or the document's for a page drawn on another), upright; failing that
  // the page's own paper, turned for two pages side by side. A booklet page
  // of N-up cells is the enlarged half of that sheet.
  bool landscape = e.landscape != 0;
  q.sheet_width = landscape ? e.page_height : e.page_width;
  q.sheet_height = landscape ? e.page_width : e.page_height;
  q.sheet_left = landscape ? e.printable_top : e.printable_left;
  q.sheet_top = landscape ? e.printable_left : e.printable_top;
  q.sheet_right = q.sheet_left + (landscape ? e.printable_bottom - e.printable_top : e.printable_right - e.printable_left);
  q.sheet_bottom = q.sheet_top + (landscape ? e.printable_right - e.printable_left : e.printable_bottom - e.printable_top);
  GeometryTenths paper;
  double left, top, width, height;
  const bool cells = r->job.nup > 1;
  if (BookletSheetOfPdev(pdev, &paper, &left, &top, &width, &height) == 0) {
    const double res = r->job.resolution;
    q.sheet_width = TenthMmToDots(paper.width, res);
    q.sheet_height = TenthMmToDots(paper.height, res);
    q.sheet_left = TenthMmToDots(left, res);
    q.sheet_top = TenthMmToDots(top, res);
    q.sheet_right = q.sheet_left + TenthMmToDots(width, res);
    q.sheet_bottom = q.sheet_top + TenthMmToDots(height, res);
  }
  q.margin_left = e.printable_left;
  q.margin_top = e.printable_top;
  q.margin_right = e.page_width - e.printable_right;
  q.margin_bottom = e.page_height - e.printable_bottom;
  q.res_x = q.res_y = static_cast<WORD>(r->job.resolution);
  q.position = position;
  q.binding_is_2 = r->job.booklet_binding == 2;
  // The cover's width and the fold shifts of the job's page state.
  const PageState& ps = pdev->document->page;
  const double res = r->job.resolution;
  q.cover_value = ps.booklet_cover ? TenthMmToDots(ps.booklet_cover_value, res) : 0;
  q.option = ps.booklet_option;
  // The binding side turns a page end over end by the page's own shape
  // (a page of the other orientation among its neighbours too): the
  // placement below turns it whatever its shape (3) or not at all (0).
  q.staple_kind = HalfTurnForShape(ps.staple_kind, across) ? 3 : 0;
  q.fold_kind = ps.fold_kind;
  q.fold1 = TenthMmToDots(ps.fold_values[0], res);
  q.fold2 = TenthMmToDots(ps.fold_values[1], res);
  // A booklet page of N-up cells is neither turned end over end nor moved
  // by the fold shifts: its cells lie on it in their reading order.
  if (cells) q.staple_kind = 0, q.fold_kind = 0, q.fold1 = q.fold2 = 0;
  q.nup = 1;
  // A page drawn across goes upright on a half of the upright sheet.
  q.page_orientation = landscape && !cells ? 1 : 0;
  PlaybackCell cell;
  Affine dots;
  ComputeBookletPlacement(&dots, q);
  if (turned) dots = Then(turn, dots);
  // The placement on the upright sheet, taken into the axes the printer
  // draws the sheet in when it draws it across.
  if (BookletSheetIsLandscapeForPdev(pdev)) dots = Then(dots, Affine{0, -1, 1, 0, 0, q.sheet_width});
  cell.present = true;
  cell.m = in_points(dots, r->job.resolution);
  // The stamp and the header of a booklet page go on its half with it.
  cell.placed = cells;
  return cell;
}

}  // namespace

INT PlayBackBookletRange(PDEV* pdev, int first, int last) {
  RecordingControl* r = rec(pdev);
  if (!r || first < 0 || last < first) return -1;
  const ImpositionJob& j = r->job;
  bool cover = BookletCoverRule(pdev);
  bool reverse = j.reverse_order != 0;
  int sides = SignatureSideCount(first, last, cover);
  // Page numbers of the signature counted from its first page.
  int base = first;
  INT result = 0;
  // Each booklet begins on a sheet of its own: a front the booklet before
  // left open (a side left out, the single side of a cover) is closed.
  result |= CloseBookletSheet(pdev);
  // Each side written turns the sheet: a side that begins one leaves its
  // front open until the next side.
  auto written = [&] {
    r->booklet_front_open ^= 1;
    if (r->booklet_front_open) r->booklet_front_begin = r->last_begin;
  };
  // The cover is one side of a sheet of its own: played last first, the
  // booklet's other sheets follow it.
  const int cover_slot = cover && base == 0 && reverse ? 0 : -1;
  for (int s = 0; s < sides; ++s) {
    int p0 = BookletPageForSlot(0, last - base, s, static_cast<int>(j.booklet_binding), 0, reverse, cover && base == 0);
    int p1 = BookletPageForSlot(0, last - base, s, static_cast<int>(j.booklet_binding), 1, reverse, cover && base == 0);
    if (p0 != kBlankSlot) p0 += base;
    if (p1 != kBlankSlot) p1 += base;
    if (p0 == kBlankSlot && p1 == kBlankSlot) {
      bool option = (j.booklet_order_option != 0) != reverse;
      if (!option && r->has_begin) {
        result |= write_blank_page(pdev);
        written();
      }
      continue;
    }
    // The banner page's tray feeds the side of the first page (and of the
    // second, unless the banner became the cover).
    auto holds = [&](int page) { return p0 == page || p1 == page; };
    const WORD source = j.banner_kind == 1 && (holds(0) || (!cover && holds(1))) ? j.banner_tray : kNoOverride;
    if (p0 != kBlankSlot && p1 != kBlankSlot) {
      // The higher page begins the side; the other one ends it.
      int hi = std::max(p0, p1), lo = std::min(p0, p1);
      DWORD hi_position = hi == p0 ? 0 : 1;
      result |= PlayBackPage(pdev, static_cast<DWORD>(hi), kHonourBegin | kHonourTransform,
                             booklet_cell(pdev, static_cast<DWORD>(hi), hi_position), lo, source);
      result |= PlayBackPage(pdev, static_cast<DWORD>(lo), kHonourFB | kHonourEnd | kHonourTransform,
                             booklet_cell(pdev, static_cast<DWORD>(lo), 1 - hi_position), hi, source);
    } else {
      int p = p0 != kBlankSlot ? p0 : p1;
      result |= PlayBackPage(pdev, static_cast<DWORD>(p), 0x1F,
                             booklet_cell(pdev, static_cast<DWORD>(p), p == p0 ? 0 : 1), -1, source);
    }
    written();
    if (s == cover_slot) result |= CloseBookletSheet(pdev);
  }
  if (j.driver_collation && first == last && pdev->document->job.pdl_version < kVersionSheetChange && r->has_begin) {
    result |= write_blank_page(pdev);
    written();
  }
  result |= PdlWriter_ResetForPage(pdev->writer);
  return result;
}

INT PlayRecordedPages(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  if (!r || !(r->word & kRecordOpen)) return 0;
  INT result = 0;
  if (r->job.recording_needed) {
    result |= WriteJobStart(pdev, 0);
    // The banner page that waited for the job start.
    const JobSettings& job = pdev->document->job;
    if (job.banner == 2 && !r->job.copies_by_playback) {
      result |= WriteBlankPage(pdev, job.banner_tray);
      result |= FinishSpecialSheet(pdev, job.banner_tray, 2);
    }
  }
  if (r->job.copies_by_playback)
    result |= PlayBackCopies(pdev);
  else if (r->job.booklet)
    result |= PlayBackBooklet(pdev);
  else
    result = -1;
  result |= EndDocumentRecording(pdev);
  return result;
}

}  // namespace morva::gfx
