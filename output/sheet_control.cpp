// Sheets: which tray feeds each one, banner and blank pages, the empty back
// face of a two-sided sheet, and the operators for a paper or duplex value
// that changes from one page to the next.
#include "output/sheet_control.h"

#include "output/job_texts.h"
#include "render/pdl_operators.h"
#include "settings/database/ddd_queries.h"
#include "settings/gfx/gfx_ddd_accessors.h"
#include "settings/gfx/graphics_module.h"

namespace morva::gfx {

namespace {

constexpr BYTE kPaperCodeOwnSize = 0x51;
constexpr WORD kQueryTrayCode = 0x8002;
constexpr WORD kSourceFromPublic = 15;
constexpr WORD kSourcePrivateDefers = 258;
constexpr DWORD kVersionSheetChange = 0x01010903;
constexpr DWORD kVersionBlankValue = 0x01020000;
constexpr BYTE kBlankSheetEndValue = 17;

DocumentControl* doc(PDEV* pdev) { return pdev ? pdev->document : nullptr; }
render::PdlSink* sink(PDEV* pdev) { return pdev->writer ? pdev->writer->sink : nullptr; }

constexpr BYTE kPaperCodeA4 = 5;
constexpr WORD kA4Width = 2100, kA4Height = 2970;

// The PDL paper code of the output sheet: the database paper's media code.
// A paper without a code (0), or none at all, is given by its size (code
// 0x51). A paper that takes a range of sizes must have code 0x51 (-1
// otherwise); an A4 sheet on it is sent as A4.
INT sheet_paper_code(PDEV* pdev, BYTE* out) {
  const PaperRecord& r = pdev->output_paper;
  *out = kPaperCodeOwnSize;
  WORD code = 0;
  if (!r.paper || GetPaperObjectMediaCode(r.paper, &code) != DDD_OK) code = 0;
  DddPair a{}, b{};
  const bool range = r.paper && DddGetPaperSize(r.paper, &a) == DDD_OK && DddGetPaperSizeAlt(r.paper, &b) == DDD_OK &&
                     (a.first != b.first || a.second != b.second);
  if (range) {
    if (code != 0 && code != kPaperCodeOwnSize) return -1;
    const PageGeometry& g = doc(pdev)->page.sheet;
    if (g.width == kA4Width && g.height == kA4Height) *out = kPaperCodeA4;
    return 0;
  }
  if (r.custom || code == 0 || code > 0xFF) return 0;
  *out = static_cast<BYTE>(code);
  return 0;
}

// The source byte of a page begin: the low byte of the tray code the
// database gives the source (query 0x8002); a source the database has no
// tray record for is sent as its own value.
BYTE source_byte(PDEV* pdev, WORD source) {
  if (!pdev->database) return static_cast<BYTE>(source);
  DddValue* v = nullptr;
  WORD kind = 0, code = source;
  if (DddGetItemValue(DDD_LOAD_FULL, &pdev->database->main, &pdev->database->linked, kQueryTrayCode, &source, &kind,
                      &v) == DDD_OK &&
      v) {
    WORD c = 0;
    if (DddGetKind5Code(v, &c) == 0) code = c;

    DddFreeValue(&v, 0xFFFF);
  }
  return static_cast<BYTE>(code & 0xFF);
}

INT page_begin(PDEV* pdev, BYTE colour, WORD source, DWORD page_kind) {
  DocumentControl* d = doc(pdev);
  const PageGeometry& g = d->page.sheet;
  BYTE media = kPaperCodeOwnSize;
  if (sheet_paper_code(pdev, &media) != 0) return -1;
  INT r = RecordOrWritePageBegin(pdev, colour, source_byte(pdev, source), media, static_cast<float>(g.width) / 10.0f,
                                 static_cast<float>(g.height) / 10.0f, source, page_kind);
  static constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};
  r |= PdlWriter_SetMatrix(pdev->writer, kIdentity);
  return r;
}

// The duplex value of the page about to start: 1 one-sided, 2 two-sided.
DWORD page_duplex(PDEV* pdev) {
  LONG v = PdevGetNumber(pdev, 16);
  return v == 2 || v == 3 ? 2 : 1;
}

INT put_duplex(PDEV* pdev) {
  BYTE a = 0, b = 0;
  if (!pdev->writer || !render::Pdl_DuplexToFH(static_cast<DWORD>(PdevGetNumber(pdev, 16)), &a, &b)) return -1;
  return PdlWriter_SetFH(pdev->writer, a, b);
}

bool per_page_changes(const DocumentControl* d) { return d->job.per_page_duplex && !d->job.copies_by_playback; }

}  // namespace

BYTE SheetMediaCode(PDEV* pdev) {
  BYTE code = kPaperCodeOwnSize;
  return sheet_paper_code(pdev, &code) == 0 ? code : kPaperCodeOwnSize;
}

BYTE BlankPageColour(const JobSettings& job) { return job.colour_mode ? 3 : 1; }

namespace {

constexpr WORD kQueryPaperKind = 0x8003;
constexpr WORD kQueryMediaKind = 0x800B;
constexpr WORD kTrayOwnSheets = 7, kTrayOwnMedia = 4;

// Whether the device database holds a record for `key` under the keyed
// query `query` (a tray, a paper kind, a media kind): what it lacks, the
// device cannot take.
bool database_has(PDEV* pdev, WORD query, WORD key) {
  if (!pdev->database) return false;
  DddValue* v = nullptr;
  WORD kind = 0;
  const bool found = DddGetItemValue(DDD_LOAD_FULL, &pdev->database->main, &pdev->database->linked, query, &key,
                                     &kind, &v) == DDD_OK &&
                     v;
  if (v) DddFreeValue(&v, 0xFFFF);
  return found;
}

}  // namespace

BOOL IsBannerTrayUsable(PDEV* pdev) {
  DocumentControl* d = doc(pdev);
  if (!d) return FALSE;
  const WORD tray = d->job.banner_tray;
  // Tray 7 serves only a job whose every page has a sheet of its own (no
  // N-up, no booklet); tray 4 that too, and only for a media kind the
  // database knows.
  if (tray == kTrayOwnSheets) {
    if (!d->job.per_page_sheet) return FALSE;
  } else {
    if (!database_has(pdev, kQueryTrayCode, tray)) return FALSE;
    if (tray == kTrayOwnMedia &&
        (!d->job.per_page_sheet || !database_has(pdev, kQueryMediaKind, static_cast<WORD>(PdevGetNumber(pdev, 388)))))
      return FALSE;
  }
  // A paper kind that is set must be one the database knows.
  const WORD paper_kind = static_cast<WORD>(PdevGetNumber(pdev, 266));
  return paper_kind == 0 || database_has(pdev, kQueryPaperKind, paper_kind);
}

INT SelectPageSource(PDEV* pdev, WORD* out) {
  DocumentControl* d = doc(pdev);
  if (!d || !out) return -1;
  JobSettings& job = d->job;
  BOOL bit = FALSE;
  HasCapability(pdev, 0xFFFF0010, &bit);
  WORD public_source = static_cast<WORD>(PdevGetNumber(pdev, 13));
  WORD private_source = static_cast<WORD>(PdevGetNumber(pdev, 265));
  WORD source;
  bool is_public;
  if (bit && (PdevGetNumber(pdev, 457) & 0xFF) != 2) {
    is_public = public_source != kSourceFromPublic;
    source = is_public ? public_source : private_source;
  } else {
    // A device without a tray setting of its own leaves it 0.
    is_public = private_source == kSourcePrivateDefers || private_source == 0;
    source = is_public ? public_source : private_source;
  }
  // A tray the application chose leaves no room for a banner tray.
  if (is_public) job.banner = 0;
  if (d->sheet_number == 0) {
    d->first_source = source;
    // Booklet playback gives the banner tray to the sides of the first
    // pages, after the banner itself was switched off.
    d->rec.job.banner_kind = job.banner;
    d->rec.job.banner_tray = job.banner_tray;
  } else if (job.booklet || job.nup > 1)
    source = d->first_source;
  if (job.banner == 1) {
    if (d->sheet_number == 0) {
      source = job.banner_tray;
    } else if (job.duplex == 2 && d->sheet_number == 1) {
      if (IsBannerTrayUsable(pdev))
        source = job.banner_tray;
      else
        job.booklet_cover_rule = 1;
    } else if (job.duplex == 2 && d->sheet_number >= 2) {
      job.banner = 0;
    }
  }
  *out = source;
  return 0;
}

BOOL NeedsBackFaceFill(PDEV* pdev, int mode) {
  DocumentControl* d = doc(pdev);
  if (!d) return FALSE;
  // A sheet the job inserts (a banner page, a separator, the closing
  // banner sheet) is a sheet of its own, whatever tray the banner page
  // uses: without a sheet change its back is a blank page, or the next
  // page would print there. A booklet prints both sides of its sheets
  // whatever the job's duplex setting says.
  if (mode == 2) return d->job.duplex == 2 || d->job.booklet;
  if (d->job.duplex != 2) return FALSE;
  if (d->sides_on_sheet != 1 || d->job.booklet) return FALSE;
  if (d->job.reverse_order) return TRUE;
  return mode == 1 && d->job.driver_collation && !IsVersionAtLeast(d->job.pdl_version, kVersionSheetChange);
}

void CountSheet(PDEV* pdev, BOOL skipped) {
  DocumentControl* d = doc(pdev);
  ++d->sheet_count;
  ++d->sheet_number;
  if (!skipped) ++d->printed_sides;
  // With per-page duplex the sheet just printed has a value of its own.
  const bool two_sided = d->duplex_value ? d->duplex_value == 2 : d->job.duplex == 2;
  d->sides_on_sheet = static_cast<WORD>(two_sided ? (d->sides_on_sheet + 1) % 2 : 0);
}

INT WriteBlankPage(PDEV* pdev, WORD source) {
  DocumentControl* d = doc(pdev);
  if (!d || !pdev->writer) return -1;
  d->state |= kDocSheetOpen;
  d->rec.sheet_changed = 0;
  INT r = 0;
  if (per_page_changes(d) && d->duplex_value == 0) {
    d->duplex_value = page_duplex(pdev);
    r |= put_duplex(pdev);
  }
  // A blank page has nothing of colour on it: an automatic colour job
  // sends it grey, whatever the page before it was.
  if (d->job.colour_mode == 0 || d->job.device_colour_override) d->page_colour_mode = 1;
  // Written as it stands: recorded only into a page its caller records.
  // A blank page is an empty page from the version that knows one.
  r |= page_begin(pdev, BlankPageColour(d->job), source, IsVersionAtLeast(d->job.pdl_version, kVersionBlankValue) ? 0 : 1);
  if (IsVersionAtLeast(d->job.pdl_version, kVersionBlankValue))
    r |= render::Pdl_OpSheetEndValue(sink(pdev), kBlankSheetEndValue);
  else
    r |= RecordOrWriteFB(pdev);
  r |= RecordOrWritePageEnd(pdev);
  d->state &= ~kDocSheetOpen;
  return r;
}

INT FinishSpecialSheet(PDEV* pdev, WORD source, int mode) {
  DocumentControl* d = doc(pdev);
  if (!d) return -1;
  if (IsVersionAtLeast(d->job.pdl_version, kVersionSheetChange)) return render::Pdl_OpSheetChange(sink(pdev));
  if (mode == 2 && NeedsBackFaceFill(pdev, 2)) return WriteBlankPage(pdev, source);
  return 0;
}

INT FillBlankBackFace(PDEV* pdev, BOOL force) {
  DocumentControl* d = doc(pdev);
  if (!d) return 0;
  // A poster's sheets are its tiles: the sheet they left open is closed.
  if (IsTilingJob(pdev) && !IsStripJob(pdev)) return force ? CloseTiledSheet(pdev) : 0;
  // Booklet sheets are laid out by their playback; a strip's page is one
  // side, as a 1-up page is.
  if (d->sides_on_sheet != 1 || IsBookletJob(pdev)) return 0;
  // Recorded sheets are numbered by the sheet count: the skipped back face
  // is a recorded page too (empty unless written), so that the next sheet
  // is recorded under the number it is counted as.
  bool recorded = false;
  INT r = RecordInsertedSheetStart(pdev, &recorded);
  if (d->job.reverse_order || force) {
    r |= ResetWriterForPage(pdev, FALSE);
    r |= WriteBlankPage(pdev, d->page_source);
  }
  if (recorded) r |= RecordInsertedSheetEnd(pdev);
  r |= WriteEventComment(pdev, 8);
  CountSheet(pdev, TRUE);
  return r;
}

INT InsertListedSeparators(PDEV* pdev) {
  DocumentControl* d = doc(pdev);
  if (!d || !d->job.page_list) return 0;
  JobSettings& job = d->job;
  INT r = 0;
  for (WORD& entry : job.page_list_pages) {
    if (entry == 0 || entry != d->printed_sides) continue;
    // The separator is a sheet of its own: a two-sided sheet with only its
    // front printed is closed first.
    r |= FillBlankBackFace(pdev, TRUE);
    // Copies the driver plays back keep the separator among their pages;
    // any other layout gets it as it stands, between the sheets it is
    // written between.
    bool recorded = false;
    r |= RecordInsertedSheetStart(pdev, &recorded);
    r |= ResetWriterForPage(pdev, FALSE);
    r |= WriteBlankPage(pdev, job.page_list_tray);
    // The separator takes a sheet of its own.
    if (IsVersionAtLeast(job.pdl_version, kVersionSheetChange))
      r |= render::Pdl_OpSheetChange(sink(pdev));
    else if (NeedsBackFaceFill(pdev, 2))
      r |= WriteBlankPage(pdev, job.page_list_tray);
    if (recorded) {
      r |= RecordInsertedSheetEnd(pdev);
      // The next sheet is recorded under the next number.
      ++d->sheet_count, ++d->sheet_number;
    }
    entry = 0;
  }
  return r;
}

INT DetectPageChanges(PDEV* pdev) {
  DocumentControl* d = doc(pdev);
  WORD source = d->page_source;
  INT r = SelectPageSource(pdev, &source);
  const bool first = d->sheet_number == 0;
  const PageGeometry& g = d->page.sheet;
  const bool new_source = !first && source != d->page_source;
  const bool new_paper = !first && d->job.output_follows_page &&
                         (g.paper_code != d->sheet_paper_code || g.width != d->sheet_width || g.height != d->sheet_height);
  DWORD duplex = d->job.per_page_duplex ? page_duplex(pdev) : d->duplex_value;
  const bool new_duplex = d->job.per_page_duplex && duplex != d->duplex_value;
  // A change starts a new sheet: the back of the open one stays empty. A
  // new tray gets that empty back written, in either order: a printer that
  // turns the sheet whatever tray the next page names would otherwise print
  // it on the back of a sheet its tray never fed (the banner page's sheet,
  // whose tray the database lets print no back). A poster's tiles close
  // their sheets as they are played.
  if ((new_source || new_paper || (new_duplex && d->duplex_value != 0)) && d->job.duplex == 2)
    r |= FillBlankBackFace(pdev, new_source && (!IsTilingJob(pdev) || IsStripJob(pdev)));
  d->page_source = source;
  if (per_page_changes(d)) {
    if (new_paper && d->duplex_value != 0) r |= render::Pdl_OpSheetChange(sink(pdev));
    if (new_duplex) r |= put_duplex(pdev);
  }
  if (d->job.per_page_duplex) d->duplex_value = duplex;
  d->sheet_paper_code = g.paper_code;
  d->sheet_width = g.width;
  d->sheet_height = g.height;
  return r;
}

INT WriteSheetStart(PDEV* pdev) {
  DocumentControl* d = doc(pdev);
  // A colour mode of the job's own decides; an automatic one follows the
  // page's (recorded pages are begun again with the decided colour).
  BYTE colour;
  switch (d->job.colour_mode) {
    case 0: colour = d->page_colour_mode == 2 ? 2 : 1; break;
    case 1: colour = 1; break;
    case 2: colour = 2; break;
    default: colour = 3; break;
  }
  // A DEVMODE that asks for monochrome (one given by a reset before the
  // first page, whose private colour mode was not merged) prints grey.
  if (PdevGetNumber(pdev, 15) == 1) colour = 1;
  return page_begin(pdev, colour, d->page_source, 2);
}

}  // namespace morva::gfx
