// The recording side of recorded pages: the job's layout decisions, the
// record-or-write operators, the document recording on the PDEV and the
// decisions of the sheet start and end that open and close recordings.
#include <algorithm>
#include <cstring>

#include "output/document_control.h"
#include "output/job_texts.h"
#include "output/page_recording.h"
#include "output/placed_image.h"
#include "output/recorded_pages.h"
#include "output/spool_stream.h"
#include "render/images.h"
#include "render/pdl_operators.h"
#include "render/pdl_writer.h"
#include "settings/common/common_utils.h"
#include "settings/gfx/graphics_module.h"

namespace morva::gfx {

namespace {

constexpr WORD kCopiesCapacity = 80;
constexpr WORD kBookletCapacity = 80;
constexpr DWORD kKindBits = 0x3E;
constexpr BYTE kPaperCodeBySize = 0x51;
constexpr DWORD kVersionOrientation = 0x01020006;

DocumentControl* doc(PDEV* pdev) { return pdev ? pdev->document : nullptr; }
RecordingControl* rec(PDEV* pdev) { return pdev && pdev->document ? &pdev->document->rec : nullptr; }

bool word_has(PDEV* pdev, DWORD bits) {
  RecordingControl* r = rec(pdev);
  return r && (r->word & bits) == bits;
}

// Records go between raw bytes: what the writer holds goes first.
INT write_record(PDEV* pdev, WORD kind, WORD length, const void* data) {
  if (DrainDocumentSink(pdev) != 0) return -1;
  return WritePageRecord(pdev->stream, kind, length, data);
}

DWORD supported_nup(LONG v) {
  switch (v) {
    case 2: case 4: case 8: case 16: case 32: return static_cast<DWORD>(v);
    default: return 1;
  }
}

}  // namespace

void PrepareImposition(PDEV* pdev) {
  DocumentControl* d = doc(pdev);
  if (!d) return;
  ImpositionJob& j = d->rec.job;
  const PageState& page = d->page;
  j = ImpositionJob{};
  j.resolution = PdevResolution(pdev);
  j.orientation = page.orientation;
  j.print_kind = page.print_kind;
  if (d->job.tiling) {
    j.tiling = 1;
    j.tiles_across = d->job.tiles_across;
    j.tiles_down = d->job.tiles_down;
    j.tiling_option = d->job.tiling_option;
  }
  if (d->job.booklet) {
    j.booklet = 1;
    j.booklet_kind = d->job.booklet_kind;
    j.booklet_value = d->job.booklet_value > 0 ? d->job.booklet_value : 1;
    j.booklet_binding = page.booklet_binding == 2 ? 2 : 1;
  }
  // With a booklet, the N-up cells fill each booklet page, which then
  // goes on its half sheet.
  j.nup = j.tiling ? 1 : supported_nup(static_cast<LONG>(page.nup));
  j.columns = j.rows = 1;
  NupGrid(j.nup, &j.columns, &j.rows);
  j.cells_turned = page.cells_rotated;
  LONG copies = PdevGetNumber(pdev, 12);
  if (copies < 1) copies = pdev->copies > 0 ? pdev->copies : 1;
  j.copies = static_cast<WORD>(std::min<LONG>(copies, 9999));
  DeviceCapabilityBits bits{};
  bool have_bits = pdev->database && LoadCapabilityBits(pdev->database, &bits);
  bool collate = PdevGetNumber(pdev, 18) == 1;
  j.driver_collation = j.copies > 1 && collate && have_bits &&
                       GetDeviceDataLevel(pdev->settings, pdev->printer_data, &bits) == 2;
  j.reverse_order = PdevGetNumber(pdev, 1312) != 0 ? 1 : 0;
  j.copies_by_playback = j.driver_collation || j.reverse_order;
  j.booklet_order_option = have_bits && !TestCapabilityBit(&bits, 0x400) ? 1 : 0;
  // A stapled booklet's header names its sheet count: its job start waits
  // until the whole booklet is recorded.
  j.recording_needed = d->job.booklet_staple ? 1 : 0;
  d->job.nup = static_cast<WORD>(j.nup);
}

BOOL IsBookletJob(PDEV* pdev) { return rec(pdev) && rec(pdev)->job.booklet; }
bool BookletCoverRule(PDEV* pdev) { return doc(pdev) && doc(pdev)->job.booklet_cover_rule != 0; }
BOOL IsTilingJob(PDEV* pdev) { return rec(pdev) && rec(pdev)->job.tiling; }
BOOL IsStripJob(PDEV* pdev) { return IsTilingJob(pdev) && rec(pdev)->job.tiles_across == 1; }

// A recording of the job's own kind holds back the job start: a stapled
// booklet's. Store mode and marked outputs write their job starts on their
// own paths.
BOOL IsPageRecordingNeeded(PDEV* pdev) { return rec(pdev) && rec(pdev)->job.recording_needed; }

// ---- record-or-write operators ---------------------------------------------------

INT RecordOrWritePageBegin(PDEV* pdev, BYTE colour, BYTE source, BYTE paper_code, float width_mm, float height_mm,
                           WORD source_value, DWORD page_kind) {
  RecordingControl* r = rec(pdev);
  if (!r || !pdev->writer) return -1;
  DocumentControl* d = pdev->document;
  PageBeginRecord b{};
  b.colour = colour;
  b.source = source;
  b.paper_code = paper_code;
  b.width_mm = width_mm;
  b.height_mm = height_mm;
  static_assert(sizeof b.sheet == sizeof d->page.sheet);
  std::memcpy(&b.sheet, &d->page.sheet, sizeof b.sheet);
  b.source_value = source_value;
  b.page_kind = page_kind;
  b.orientation_code = d->sheet_orientation;
  // The page's own duplex setting. A blank page (a back face, a separator)
  // belongs with the page before it.
  if (d->job.per_page_duplex)
    b.page_duplex = page_kind != 2 && r->has_begin ? r->last_begin.page_duplex
                                                   : static_cast<DWORD>(PdevGetNumber(pdev, 16));
  r->last_begin = b;
  r->has_begin = 1;
  if (r->job.booklet && page_kind == 2 && !r->has_booklet_begin) {
    r->booklet_begin = b;
    r->has_booklet_begin = 1;
  }
  if (word_has(pdev, kRecordOpen | kRecordPage | kRecordBegin)) return write_record(pdev, kRecPageBegin, sizeof b, &b);
  INT result = PdlWriter_BeginPage(pdev->writer, colour, source, paper_code, width_mm, height_mm);
  result |= WriteSheetOrientation(pdev, b.orientation_code);
  return result | JobInfo_AddPageGroup(pdev, paper_code == kPaperCodeBySize);
}

namespace {
bool writes_sheet_orientation(const DocumentControl* d, DWORD code) {
  return IsVersionAtLeast(d->job.pdl_version, kVersionOrientation) && code >= 1 && code <= 4;
}
}  // namespace

INT WriteSheetOrientation(PDEV* pdev, DWORD code) {
  if (!writes_sheet_orientation(pdev->document, code)) return 0;
  return PdlWriter_SetOrientation(pdev->writer, static_cast<int>(code));
}

bool SheetIsLandscape(const PageState& p) {
  bool c = p.landscape != 0;
  if (p.nup_rotated)
    c = !c;
  else if (p.duplex_binding == 1)
    c = IsLandscape(p.orientation);
  if (p.tiles_across == 2 && p.tiles_down == 1) c = !c;
  return c;
}

bool SheetIsLandscapeForPdev(PDEV* pdev) {
  const DocumentControl* d = doc(pdev);
  if (!d) return false;
  // A printer told how each sheet lies draws it so; any other keeps the
  // orientation the job header gave it, the job's first page's, also for
  // a later page of its own orientation.
  if (writes_sheet_orientation(d, d->sheet_orientation)) return SheetIsLandscape(d->page);
  return IsLandscape((d->state & kDocOutputBegun) ? d->rec.job.orientation : d->page.orientation);
}

bool BookletSheetIsLandscapeForPdev(PDEV* pdev) {
  const DocumentControl* d = doc(pdev);
  if (!d) return false;
  // The booklet's sheet lies as its first page's did, whatever a page of
  // its own orientation set since.
  const DWORD code = d->rec.has_booklet_begin ? d->rec.booklet_begin.orientation_code : d->sheet_orientation;
  if (writes_sheet_orientation(d, code)) return code == 3 || code == 4;
  return IsLandscape(d->rec.has_booklet_begin ? d->rec.job.orientation : d->page.orientation);
}

INT RecordOrWriteFB(PDEV* pdev) {
  if (!IsJobOutputBegun(pdev)) return -1;
  if (word_has(pdev, kRecordOpen | kRecordPage | kRecordFB)) return write_record(pdev, kRecFB, 0, nullptr);
  return PdlWriter_PutFB(pdev->writer);
}

INT RecordOrWritePageEnd(PDEV* pdev) {
  if (!IsJobOutputBegun(pdev)) return -1;
  if (word_has(pdev, kRecordOpen | kRecordPage | kRecordEnd)) return write_record(pdev, kRecPageEnd, 0, nullptr);
  return PdlWriter_EndPage(pdev->writer);
}

INT RecordOrSetPageTransform(PDEV* pdev, const float m[6]) {
  DocumentControl* d = doc(pdev);
  if (!d || !pdev->writer) return -1;
  if ((d->state & (kDocOpen | kDocOutputBegun | kDocSheetOpen)) != (kDocOpen | kDocOutputBegun | kDocSheetOpen)) return 0;
  if (!word_has(pdev, kRecordOpen | kRecordPage | kRecordTransform)) return PdlWriter_SetMatrix(pdev->writer, m);
  TransformRecord t{};
  std::memcpy(t.matrix, m, sizeof t.matrix);
  DWORD w = d->rec.word;
  t.flags[0] = (w & 0x40) ? 1 : 0;
  t.flags[1] = (w & 0x80) ? 1 : 0;
  t.flags[2] = (w & 0x100) ? 1 : 0;
  static_assert(sizeof t.page == sizeof d->page.page);
  std::memcpy(&t.page, &d->page.page, sizeof t.page);
  t.orientation = static_cast<DWORD>(d->rec.job.orientation);
  if (write_record(pdev, kRecTransform, sizeof t, &t) != 0) return -1;
  // The writer keeps the matrix as if written: drawing composes with it.
  std::memcpy(pdev->writer->cache.matrix, m, sizeof pdev->writer->cache.matrix);
  return 0;
}

INT RecordOrEmitAR(PDEV* pdev) {
  if (!IsJobOutputBegun(pdev)) return -1;
  if (word_has(pdev, kRecordOpen | kRecordPage)) return write_record(pdev, kRecClipReset, 0, nullptr);
  return PdlWriter_ResetClip(pdev->writer);
}

// ---- document recording --------------------------------------------------------------

INT BeginDocumentRecording(PDEV* pdev, DWORD base_page, DWORD capacity) {
  RecordingControl* r = rec(pdev);
  if (!r || !IsJobOutputBegun(pdev) || r->word != 0 || !pdev->stream) return -1;
  r->word = kRecordOpen;
  if (BeginDocumentRecordingTables(pdev->stream, base_page, sizeof(RecordedPage), capacity) != 0) {
    r->word = 0;
    return -1;
  }
  return 0;
}

INT BeginRecordedPage(DWORD kinds, PDEV* pdev, DWORD page, DWORD colour_mode) {
  RecordingControl* r = rec(pdev);
  if (!r || r->word != kRecordOpen || kinds == 0 || (kinds & ~kKindBits)) return -1;
  if (DrainDocumentSink(pdev) != 0) return -1;
  r->word = kinds | kRecordOpen | kRecordPage;
  r->page_colour_mode = colour_mode;
  if (BeginPageRecording(pdev->stream, page) != 0) {
    r->word = kRecordOpen;
    return -1;
  }
  // The geometry of the page as drawn, for playback that places it anew:
  // with a booklet of N-up pages, the upright sheet the cells were put on.
  RecordedPage e{};
  // Which side of its sheet the page is, so that sheets played last first
  // keep their front before their back.
  e.back_side = pdev->document->sides_on_sheet == 1;
  PrintableArea area{};
  double res = r->job.resolution;
  if (r->job.booklet && r->job.nup > 1) {
    PageLayout sheet;
    if (PageLayoutOfPdev(pdev, false, &sheet) == 0) {
      e.page_width = static_cast<float>(sheet.sheet_width);
      e.page_height = static_cast<float>(sheet.sheet_height);
      e.printable_left = static_cast<float>(sheet.area_left);
      e.printable_top = static_cast<float>(sheet.area_top);
      e.printable_right = static_cast<float>(sheet.area_right);
      e.printable_bottom = static_cast<float>(sheet.area_bottom);
    }
    e.colour_mode = colour_mode;
    return PutPageRecord(pdev->stream, page, sizeof e, &e);
  }
  if (ComputePrintableArea(pdev, FALSE, &area)) {
    e.page_width = static_cast<float>(area.phys_width * res / 254.0);
    e.page_height = static_cast<float>(area.phys_height * res / 254.0);
    e.printable_left = static_cast<float>(area.left * res / 254.0);
    e.printable_top = static_cast<float>(area.top * res / 254.0);
    e.printable_right = e.printable_left + static_cast<float>(area.width * res / 254.0);
    e.printable_bottom = e.printable_top + static_cast<float>(area.height * res / 254.0);
  }
  e.landscape = static_cast<DWORD>(r->job.orientation);
  e.colour_mode = colour_mode;
  return PutPageRecord(pdev->stream, page, sizeof e, &e);
}

INT EndRecordedPage(PDEV* pdev, DWORD page) {
  RecordingControl* r = rec(pdev);
  if (!r || (r->word & (kRecordOpen | kRecordPage)) != (kRecordOpen | kRecordPage)) return -1;
  if (DrainDocumentSink(pdev) != 0) return -1;
  // The page keeps the colours it drew, for playback to count them.
  RecordedPage e{};
  const render::PageColourSet* set = PageColourSetOf(pdev);
  if (set && GetPageRecord(pdev->stream, page, sizeof e, &e) == 0) {
    e.colour_set = *set;
    if (PutPageRecord(pdev->stream, page, sizeof e, &e) != 0) return -1;
  }
  INT result = EndPageRecording(pdev->stream);
  r->word &= ~0x3Fu;
  if (r->word != kRecordOpen) return -1;
  return result;
}

INT EndDocumentRecording(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  if (!r || !(r->word & kRecordOpen)) return 0;
  if (r->word & kRecordPage) return -1;
  INT result = EndDocumentRecordingTables(pdev->stream);
  r->word = 0;
  return result;
}

// ---- recording decisions -------------------------------------------------------------

namespace {

DWORD sheet_number(PDEV* pdev) { return pdev->document->sheet_count; }

bool colour_undecided(PDEV* pdev) {
  const JobSettings& j = pdev->document->job;
  return j.colour_mode == 0 || j.device_colour_override;
}

// The recorded page's colour mode as decided while it was drawn.
INT store_page_colour(PDEV* pdev, DWORD page) {
  RecordedPage e{};
  if (GetPageRecord(pdev->stream, page, sizeof e, &e) != 0) return -1;
  e.colour_mode = IsPageColourKnown(pdev) && pdev->document->page_colour_mode == 2 ? 2 : 1;
  return PutPageRecord(pdev->stream, page, sizeof e, &e);
}

DWORD plugin_kinds(PDEV* pdev) { return IsRenderPluginOn(pdev) ? kRecordEnd | kRecordTransform : 0; }

// Ends a page recorded for its colour, plays it once and ends the
// recording.
INT play_colour_page(PDEV* pdev, DWORD page) {
  INT result = store_page_colour(pdev, page);
  if (EndRecordedPage(pdev, page) != 0) return -1;
  const DWORD honoured = kHonourBegin | (IsRenderPluginOn(pdev) ? kHonourEnd | kHonourTransform : 0);
  result |= PlayBackPage(pdev, page, honoured, PlaybackCell{}, -1, 0xFFFF);
  result |= EndDocumentRecording(pdev);
  return result;
}

INT record_sheet(PDEV* pdev, DWORD kinds, DWORD capacity) {
  RecordingControl* r = rec(pdev);
  DWORD page = sheet_number(pdev);
  if (r->word == 0 && BeginDocumentRecording(pdev, page, capacity) != 0) return -1;
  return BeginRecordedPage(kinds, pdev, page, pdev->document->job.colour_mode == 2 ? 2 : 1);
}

}  // namespace

INT RecordSheetStart(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  if (!r) return -1;
  if (r->word & kRecordPage) return -1;  // one page at a time
  if (r->playing) return 0;
  const ImpositionJob& j = r->job;
  if (j.booklet) return record_sheet(pdev, kKindsBooklet, kBookletCapacity);
  // The render plug-in needs each page's end (and its transforms) as
  // records, to take the page out of its side file there.
  if (j.tiling)
    return record_sheet(pdev, kKindsTiling | plugin_kinds(pdev), j.copies_by_playback ? kCopiesCapacity : 1);
  if (j.copies_by_playback) return record_sheet(pdev, kKindsCopies | plugin_kinds(pdev), kCopiesCapacity);
  // An undecided colour: the page is held back until its colour is known.
  if (colour_undecided(pdev)) return record_sheet(pdev, kKindsColour | plugin_kinds(pdev), 1);
  return 0;
}

INT RecordSheetEnd(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  if (!r) return -1;
  // An image whose header promised bytes that never came breaks the page.
  INT placed = CheckPlacedImagesComplete(pdev);
  if (!(r->word & kRecordPage)) return placed;
  const ImpositionJob& j = r->job;
  DWORD page = sheet_number(pdev);
  if (!(r->word & kRecordKeep)) return play_colour_page(pdev, page) | placed;
  if (colour_undecided(pdev) && store_page_colour(pdev, page) != 0) return -1;
  INT result = EndRecordedPage(pdev, page);
  if (result != 0) return -1;
  result = placed;
  if (j.tiling && !j.copies_by_playback) {
    // Each tiled page is played as soon as it ends.
    result |= PlayBackTiledPage(pdev, page);
    result |= EndDocumentRecording(pdev);
  } else if (j.booklet && j.booklet_kind == 2 && !j.copies_by_playback) {
    // A complete set is played at once, and the next set is recorded anew.
    SpoolStream* s = pdev->stream;
    int first = s->base_page, last = s->base_page + s->recorded_pages - 1;
    if (SheetFitsSignature(first, last, static_cast<int>(j.booklet_value), BookletCoverRule(pdev)) == 1) {
      result |= PlayBackBookletRange(pdev, first, last);
      result |= EndDocumentRecording(pdev);
    }
  }
  return result;
}

INT RecordInsertedSheetStart(PDEV* pdev, bool* recorded) {
  RecordingControl* r = rec(pdev);
  *recorded = false;
  if (!r || (r->word & kRecordPage)) return -1;
  // A booklet's recording holds its pages only; sheets played as they
  // come need no recording.
  if (r->playing || !r->job.copies_by_playback || r->job.booklet) return 0;
  if (record_sheet(pdev, kKindsCopies | plugin_kinds(pdev), kCopiesCapacity) != 0) return -1;
  *recorded = true;
  return 0;
}

INT RecordInsertedSheetEnd(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  if (!r || !(r->word & kRecordPage)) return -1;
  DWORD page = sheet_number(pdev);
  if (EndRecordedPage(pdev, page) != 0) return -1;
  RecordedPage e{};
  if (GetPageRecord(pdev->stream, page, sizeof e, &e) != 0) return -1;
  e.inserted = 1;
  e.colour_mode = 1;
  return PutPageRecord(pdev->stream, page, sizeof e, &e);
}

INT ResumeAfterColourDecision(PDEV* pdev) {
  RecordingControl* r = rec(pdev);
  DocumentControl* d = doc(pdev);
  if (!r || !d) return -1;
  constexpr DWORD kDrawing = kDocOpen | kDocOutputBegun | kDocSheetOpen | kDocPageOpen;
  if ((d->state & kDrawing) != kDrawing || (r->word & (kRecordPage | kRecordKeep)) != kRecordPage) return 0;
  const render::PageColourSet* set = PageColourSetOf(pdev);
  if (!IsPageColourKnown(pdev) || (set && set->enabled) || pdev->stream->recorded_pages != 0) return 0;
  return play_colour_page(pdev, sheet_number(pdev));
}

INT PageLayoutOfPdev(PDEV* pdev, bool own_sheet, PageLayout* out) {
  DocumentControl* d = doc(pdev);
  if (!d || !out) return -1;
  const ImpositionJob& j = d->rec.job;
  PrintableArea area{};
  if (!ComputePrintableArea(pdev, FALSE, &area)) return -1;
  double res = j.resolution;
  auto dots = [&](double tenths) { return TenthMmToDots(tenths, res); };
  PageLayout l;
  l.page_width = dots(area.phys_width);
  l.page_height = dots(area.phys_height);
  l.printable_left = dots(area.left);
  l.printable_top = dots(area.top);
  l.printable_right = l.printable_left + dots(area.width);
  l.printable_bottom = l.printable_top + dots(area.height);
  l.margin_left = l.printable_left;
  l.margin_top = l.printable_top;
  l.margin_right = l.page_width - l.printable_right;
  l.margin_bottom = l.page_height - l.printable_bottom;
  // The cells of a booklet page lie on the half sheet enlarged to the
  // sheet's scale; the booklet placement puts that page on its half.
  if (!own_sheet && j.booklet && j.nup > 1) {
    GeometryTenths g;
    double left, top;
    if (BookletSheetOfPdev(pdev, &g, &left, &top, nullptr, nullptr) != 0) return -1;
    const double cover = d->page.booklet_cover ? d->page.booklet_cover_value : 0;
    CellBox rect;
    if (ComputeSheetPlacement(res, g, left, top, cover, &rect, &l.sheet_width, &l.sheet_height) != 0) return -1;
    l.area_left = rect.left, l.area_bottom = rect.bottom, l.area_right = rect.right, l.area_top = rect.top;
  }
  // The N-up sheet goes through the printer upright.
  bool turn = !own_sheet && IsLandscape(j.orientation);
  if (own_sheet || !j.booklet || j.nup <= 1) {
    l.sheet_width = turn ? l.page_height : l.page_width;
    l.sheet_height = turn ? l.page_width : l.page_height;
    l.area_left = turn ? l.printable_top : l.printable_left;
    l.area_top = turn ? l.printable_left : l.printable_top;
    l.area_right = l.area_left + (turn ? dots(area.height) : dots(area.width));
    l.area_bottom = l.area_top + (turn ? dots(area.width) : dots(area.height));
  }
  l.pages_per_sheet = static_cast<WORD>(own_sheet ? 1 : j.nup);
  l.columns = own_sheet ? 1 : j.columns;
  l.rows = own_sheet ? 1 : j.rows;
  l.halving = !own_sheet && (j.nup == 2 || j.nup == 8 || j.nup == 32);
  l.cells_turned = own_sheet ? 0 : j.cells_turned;
  // A page of the other orientation than the job's (its own DEVMODE) takes
  // the opposite quarter turn against the cells, as on an N-up sheet.
  if (!own_sheet && j.nup > 1 && IsLandscape(d->page.orientation) != IsLandscape(j.orientation) &&
      area.phys_width != area.phys_height) {
    l.cell_turn_direction = 1;
    l.halving = !l.halving;
  }
  l.nup_order = j.print_kind;
  *out = l;
  return 0;
}

// A sheet's geometry held upright: turned when it lies across.
static void upright_geometry(bool turn, double phys_w, double phys_h, double area_left, double area_top,
                             double area_w, double area_h, GeometryTenths* g, double* left, double* top,
                             double* width, double* height) {
  const double w = turn ? phys_h : phys_w, h = turn ? phys_w : phys_h;
  const double l = turn ? area_top : area_left, t = turn ? area_left : area_top;
  const double pw = turn ? area_h : area_w, ph = turn ? area_w : area_h;
  *g = GeometryTenths{w, h, l, w - l - pw, t, h - t - ph};
  *left = l, *top = t;
  if (width) *width = pw;
  if (height) *height = ph;
}

INT BookletSheetOfPdev(PDEV* pdev, GeometryTenths* g, double* left, double* top, double* width, double* height) {
  DocumentControl* d = doc(pdev);
  if (!d) return -1;
  RecordedGeometry s{};
  static_assert(sizeof s == sizeof d->page.sheet);
  if (d->rec.has_booklet_begin)
    s = d->rec.booklet_begin.sheet;
  else
    std::memcpy(&s, &d->page.sheet, sizeof s);
  if (s.width == 0 || s.height == 0) return -1;
  upright_geometry(s.width > s.height, s.width, s.height, s.left_offset, s.top_offset, s.printable_width,
                   s.printable_height, g, left, top, width, height);
  return 0;
}

INT UprightSheetOfPdev(PDEV* pdev, GeometryTenths* g, double* left, double* top, double* width, double* height) {
  DocumentControl* d = doc(pdev);
  PrintableArea area{};
  if (!d || !ComputePrintableArea(pdev, FALSE, &area)) return -1;
  upright_geometry(IsLandscape(d->rec.job.orientation), area.phys_width, area.phys_height, area.left, area.top,
                   area.width, area.height, g, left, top, width, height);
  return 0;
}

INT LayoutFromPageState(PDEV* pdev, PageLayout* out) {
  DocumentControl* d = doc(pdev);
  if (!d || !out) return -1;
  const PageState& ps = d->page;
  const double res = d->rec.job.resolution;
  if (res <= 0) return -1;
  auto dots = [&](double tenths) { return TenthMmToDots(tenths, res); };
  const PageGeometry& p = ps.page;
  const PageGeometry& s = ps.sheet;
  const bool landscape = IsLandscape(ps.orientation);
  PageLayout l;
  // The layout works in the axes the page is drawn in: the page geometry
  // holds a landscape page across. The cells lie on the sheet in the axes
  // the printer draws the sheet in; the sheet geometry is kept upright, so
  // a landscape sheet takes it turned, and the N-up grid with it.
  l.page_width = dots(p.width);
  l.page_height = dots(p.height);
  l.printable_left = dots(p.left_offset);
  l.printable_top = dots(p.top_offset);
  l.printable_right = l.printable_left + dots(p.printable_width);
  l.printable_bottom = l.printable_top + dots(p.printable_height);
  l.margin_left = dots(p.left);
  l.margin_right = dots(p.right);
  l.margin_top = dots(p.top);
  l.margin_bottom = dots(p.bottom);
  const bool turn_sheet = SheetIsLandscapeForPdev(pdev);
  l.sheet_width = dots(turn_sheet ? s.height : s.width);
  l.sheet_height = dots(turn_sheet ? s.width : s.height);
  l.area_left = dots(turn_sheet ? s.top_offset : s.left_offset);
  l.area_top = dots(turn_sheet ? s.left_offset : s.top_offset);
  l.area_right = l.area_left + dots(turn_sheet ? s.printable_height : s.printable_width);
  l.area_bottom = l.area_top + dots(turn_sheet ? s.printable_width : s.printable_height);
  // The finishing edges name edges of the paper: on a turned sheet they
  // lie on the other axis.
  l.area_axes_swapped = turn_sheet ? 1 : 0;
  // The orientation the N-up cells are made for: the N-up orientation
  // (294) when set, else the document's (a booklet's pages always lie as
  // its document's).
  const LONG nup_orientation = d->rec.job.booklet ? 0 : PdevGetNumber(pdev, 294);
  const bool cells_landscape =
      nup_orientation == 1 || nup_orientation == 2 ? nup_orientation == 2 : IsLandscape(d->rec.job.orientation);
  // In drawn axes the page is upright (landscape 0, no turn of its own),
  // so its own orientation decides the half turn of a page alone; several
  // pages a sheet turn with the sheet, all of them or none, by the
  // orientation of the cells (a page of the other one would otherwise
  // turn onto its neighbour's cell).
  const bool turned_kind = ps.nup > 1 ? cells_landscape : landscape;
  l.half_turn_kind = HalfTurnForShape(ps.staple_kind, turned_kind) ? 3 : 0;
  l.fixed_scale = ps.scaling;
  l.scale_percent = static_cast<WORD>(ps.scale);
  l.landscape = 0;
  l.cell_turn_direction = 0;
  l.gutter_mode = ps.duplex_binding;
  l.nup_order = ps.print_kind;
  l.pages_per_sheet = static_cast<WORD>(ps.nup);
  // The grid counts columns and rows of the upright sheet.
  l.columns = turn_sheet ? ps.grid_rows : ps.grid_columns;
  l.rows = turn_sheet ? ps.grid_columns : ps.grid_rows;
  // Cells that the upright sheet would turn the page into lie the other
  // way on a turned sheet.
  l.cells_turned = ps.cells_rotated ^ (turn_sheet ? 1u : 0u);
  // A page of the other orientation than the cells' (its own DEVMODE, or
  // every page where the N-up orientation is not the document's) takes
  // the opposite quarter turn first: across a turned
  // cell it stands as drawn, in an upright cell it is turned, and either
  // way it fills its cell as its neighbours do.
  const bool other = ps.nup > 1 && landscape != cells_landscape && p.width != p.height;
  if (other) l.cell_turn_direction = 1;
  // In drawn axes a page lies across its cell exactly when the cell is
  // turned (or, for a page of the other orientation, when it is not): that
  // is what its aligned size follows.
  l.halving = l.cells_turned ^ (other ? 1u : 0u);
  l.gutter_edge_kind = ps.finishing_position;
  l.gutter_front = dots(ps.finishing_values[0]);
  l.gutter_back = dots(ps.finishing_values[1]);
  l.gutter_shrinks = ps.setting_1283;
  l.alignment = ps.print_option;
  l.binding_shift = ps.fold_kind != 0;
  l.shift1 = dots(ps.fold_values[0]);
  l.shift2 = dots(ps.fold_values[1]);
  *out = l;
  return 0;
}

INT SetCellTransform(PDEV* pdev) {
  DocumentControl* d = doc(pdev);
  if (!d) return -1;
  const ImpositionJob& j = d->rec.job;
  // Booklet and tiled pages are placed on their sheets at playback and
  // record the page alone (or, for a booklet, its N-up cell on the page).
  const bool placed_later = j.tiling || j.booklet;
  bool own_sheet = j.tiling || j.nup <= 1;
  PageLayout l;
  if (placed_later ? PageLayoutOfPdev(pdev, own_sheet, &l) : LayoutFromPageState(pdev, &l)) return -1;
  Affine m;
  int cell = own_sheet ? 0 : d->cells_on_sheet % std::max<DWORD>(j.nup, 1);
  int side = d->job.duplex >= 2 && !j.booklet ? d->sides_on_sheet % 2 : 0;
  if (PlacementMatrix(&m, l, cell, side, 0, j.resolution, j.resolution, true) != 0) return -1;
  float f[6];
  ToFloats(m, f);
  return RecordOrSetPageTransform(pdev, f);
}

}  // namespace morva::gfx
