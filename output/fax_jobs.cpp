// Fax jobs: one job per destination with its cover page.
#include "output/fax_jobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fax/fax_blob.h"
#include "fax/fax_job_attr.h"
#include "fax/fax_temp_files.h"
#include "output/channels.h"
#include "output/cover_text.h"
#include "output/document_control.h"
#include "output/document_stream.h"
#include "output/imposition.h"
#include "output/job_settings.h"
#include "output/job_monitor_jobs.h"
#include "output/job_texts.h"
#include "output/recorded_pages.h"
#include "output/sheet_control.h"
#include "pi/pjl_header.h"
#include "render/escape_receiver.h"
#include "render/pdl_operators.h"
#include "render/pdl_writer.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/database/ddd_queries.h"
#include "settings/gfx/gfx_ddd_accessors.h"
#include "settings/gfx/graphics_module.h"
#include "win/memory.h"
#include "win/win.h"

namespace morva::gfx {

namespace {

constexpr DWORD kCapWideCover = 0xFFFF0040;
constexpr WORD kCoverPaper = 9;
constexpr BYTE kPaperCodeOwnSize = 0x51;

template <std::size_t N>
void copy_setting(PDEV* pdev, WORD ddmid, WCHAR (&out)[N]) {
  std::memset(out, 0, sizeof out);
  const WCHAR* s = PdevGetString(pdev, ddmid);
  for (std::size_t i = 0; s && s[i] && i + 1 < N; ++i) out[i] = s[i];
}

WORD word_setting(PDEV* pdev, WORD ddmid) { return static_cast<WORD>(PdevGetNumber(pdev, ddmid)); }

void fill_cover_record(PDEV* pdev, WORD count, fax::CoverSheetRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->Variant = word_setting(pdev, 1804);
  copy_setting(pdev, 1805, r->Title);
  r->OneJob = count < 2 ? 0 : word_setting(pdev, 379);
  copy_setting(pdev, 1806, r->Recipient);
  r->ChoiceA = word_setting(pdev, 1807);
  r->ChoiceB = word_setting(pdev, 1808);
  r->LinePrefix = word_setting(pdev, 1809);
  copy_setting(pdev, 1820, r->Sender1820);
  copy_setting(pdev, 1821, r->Sender1821);
  copy_setting(pdev, 1822, r->Sender1822);
  copy_setting(pdev, 1823, r->Sender1823);
  copy_setting(pdev, 1876, r->Sender1876);
}

void fill_line_settings(PDEV* pdev, fax::FaxLineSettings* l) {
  std::memset(l, 0, sizeof *l);
  l->Word4111 = word_setting(pdev, 4111);
  copy_setting(pdev, 5141, l->OutsideLinePrefix);
  l->OutsideLineDial = word_setting(pdev, 5142);
  copy_setting(pdev, 5143, l->ExtensionPrefix);
  l->ExtensionDial = word_setting(pdev, 5144);
  l->DirectDial = word_setting(pdev, 5145);
  l->Word4142 = word_setting(pdev, 4142);
}

// The cover sheet's text items of a destination.
INT write_cover_text(PDEV* pdev, const fax::CoverSheetDestination& destination, DWORD cover_kind, WORD count) {
  fax::CoverSheetRecord record;
  fill_cover_record(pdev, count, &record);
  fax::FaxLineSettings line;
  fill_line_settings(pdev, &line);
  DeviceCapabilityBits bits{};
  const bool have_bits = pdev->database && LoadCapabilityBits(pdev->database, &bits);
  fax::CoverSheetItem* items = nullptr;
  INT n = 0;
  if (!fax::BuildCoverSheetItems(&destination, &record, &line, &items, &n, static_cast<INT>(cover_kind),
                                 have_bits ? &bits : nullptr, GetResourceModule()))
    return -1;
  std::vector<CoverTextItem> texts;
  for (INT i = 0; i < n; ++i)
    texts.push_back({items[i].X, items[i].Y, items[i].Size, items[i].Style, std::u16string(items[i].Text)});
  GlobalFree(items);
  // The wide layout is measured from the sheet's edge, the others from the
  // printable area.
  LONG left = 0;
  if (have_bits && TestCapabilityBit(&bits, kCapWideCover) && cover_kind != 1 && pdev->document) {
    const auto& sheet = pdev->document->page.sheet;
    const LONG res = PdevGetNumber(pdev, 20) > 0 ? PdevGetNumber(pdev, 20) : PdevResolution(pdev);
    left = static_cast<LONG>(sheet.left_offset) * res / 254;
  }
  return WriteCoverText(pdev, texts, left);
}

}  // namespace

INT ReadFaxJobSettings(PDEV* pdev, FaxJobSettings* out) {
  if (!pdev || !out) return -1;
  *out = FaxJobSettings{};
  out->fax_device = pdev->device_class_flag ? 1 : 0;
  out->cover_only = PdevGetNumber(pdev, 381) == 1;
  out->cover_on = PdevGetNumber(pdev, 376) == 1;
  out->cover_kind = !out->cover_on ? 0 : PdevGetNumber(pdev, 377) != 0 ? 2 : 1;
  out->count = word_setting(pdev, 380);
  out->per_destination =
      FaxJobPerDestination(PdevGetNumber(pdev, 376), PdevGetNumber(pdev, 379), out->count, PdevGetNumber(pdev, 381))
          ? 1
          : 0;
  return 0;
}

void CarryOverJobFileSettings(void* new_settings, void* old_settings, void* printer_data) {
  static constexpr WORD kJobFileSettings[] = {374, 375, 376, 377, 379, 380, 381};
  for (WORD id : kJobFileSettings) CopySettingValue(id, new_settings, old_settings, printer_data);
}

INT ReplaceFaxJobContext(PDEV* pdev, const BYTE* block, DWORD size) {
  if (!pdev) return -1;
  if (!pdev->device_class_flag) return 0;
  fax::FaxBookView view;
  if (!block || !size || !fax::FaxBook_Parse(block, size, &view) || view.kind != fax::FaxBookKind::kDfax002) {
    KeepFaxAddresses(pdev, nullptr, 0);
    return -1;
  }
  return KeepFaxAddresses(pdev, block, view.size) ? 0 : -1;
}

BOOL IsFaxPerDestination(PDEV* pdev) {
  FaxJobSettings f;
  if (ReadFaxJobSettings(pdev, &f) != 0 || !f.fax_device || !f.per_destination) return FALSE;
  const std::vector<BYTE>* list = GetReceivedFaxAddresses(pdev);
  fax::FaxBookView view;
  // Without a list of that many destinations there is nobody to send to.
  return list && fax::FaxBook_Parse(list->data(), list->size(), &view) && view.count >= f.count;
}

INT GetFaxDestinationRecord(PDEV* pdev, WORD index, fax::CoverSheetDestination* out) {
  const std::vector<BYTE>* list = GetReceivedFaxAddresses(pdev);
  fax::FaxBookView view;
  if (!out || !list || !fax::FaxBook_Parse(list->data(), list->size(), &view) || index >= view.count ||
      view.entrySize != fax::kFaxEntrySize)
    return -1;
  std::memset(out, 0, sizeof *out);
  std::memcpy(&out->Destination, view.data + fax::kFaxBookHeaderSize + std::size_t{index} * fax::kFaxEntrySize,
              fax::kFaxEntrySize);
  std::memcpy(out->Subject, view.data + fax::kFaxText1Offset, sizeof out->Subject - sizeof(WCHAR));
  std::memcpy(out->Comment, view.data + fax::kFaxText2Offset, sizeof out->Comment - sizeof(WCHAR));
  return 0;
}

namespace {

// The standard cover sheet's file: the driver's folder and the name the
// model gives it (global field 28); empty when the model names none.
std::u16string standard_cover_path(PDEV* pdev) {
  if (!pdev || !pdev->database) return {};
  WCHAR* name = DddGetFieldString(&pdev->database->main, 28, 0);
  const std::u16string file = name ? name : u"";
  if (name) GlobalFree(name);
  LPWSTR dir = file.empty() ? nullptr : GetDriverDirectory(pdev->printer);
  if (!dir) return {};
  const std::u16string path = std::u16string(dir) + file;
  GlobalFree(dir);
  return path;
}

}  // namespace

INT WriteCoverFile(PDEV* pdev) {
  const std::u16string path = standard_cover_path(pdev);
  if (path.empty()) return -1;
  // Read only, never made: a missing file fails the cover.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return -1;
  INT r = 0;
  BYTE piece[16384];
  for (;;) {
    DWORD got = 0;
    // Read in steps of 512 bytes into the piece.
    while (got < sizeof piece) {
      DWORD n = 0;
      if (!FileRead(f, piece + got, 512, &n) || n == 0) break;
      got += n;
    }
    if (got == 0) break;
    // Through the page's writer, behind the operators it holds still.
    if (r == 0 && (!pdev->writer || PdlWriter_WriteText(pdev->writer, got, reinterpret_cast<const char*>(piece)) != 0))
      r = -1;
    if (got < sizeof piece) break;
  }
  FileClose(f);
  return r;
}

INT FillCoverGeometry(PDEV* pdev, PageGeometry* out, BYTE* media) {
  if (!pdev || !pdev->database || !out || !media) return -1;
  DddValue* paper = nullptr;
  if (DddLoadValueEx(DDD_LOAD_FULL, &pdev->database->main, &pdev->database->linked, DDD_KIND_PAPER, kCoverPaper, 0,
                     &paper) != DDD_OK ||
      !paper) {
    if (paper) DddFreeValue(&paper, 0xFFFF);
    return -1;
  }
  DddPair size{}, area{}, left_bottom{}, right_top{};
  INT r = -1;
  if (DddGetPaperSize(paper, &size) == DDD_OK && DddGetPaperArea(paper, &area) == DDD_OK && size.first &&
      size.second) {
    PageGeometry g{};
    g.paper_code = kCoverPaper;
    g.width = size.first;
    g.height = size.second;
    g.printable_width = std::min(area.first, size.first);
    g.printable_height = std::min(area.second, size.second);
    g.left_offset = static_cast<WORD>((g.width - g.printable_width + 1) / 2);
    g.top_offset = static_cast<WORD>((g.height - g.printable_height + 1) / 2);
    if (DddGetPaperMarginPairs(paper, &left_bottom, &right_top) == DDD_OK) {
      g.left = left_bottom.first;
      g.bottom = left_bottom.second;
      g.right = right_top.first;
      g.top = right_top.second;
    }
    g.flag = 1;
    // A paper without a media code of its own goes by its size.
    WORD code = 0;
    *media = GetPaperObjectMediaCode(paper, &code) == DDD_OK && code && code <= 0xFF ? static_cast<BYTE>(code)
                                                                                       : kPaperCodeOwnSize;
    *out = g;
    r = 0;
  }
  DddFreeValue(&paper, 0xFFFF);
  return r;
}

namespace {

// The cover's own page state: its sheet as page and sheet, upright, one
// page a sheet, unscaled, at 600 x 600 dpi.
constexpr WORD kCoverResolution = 600;

PageState cover_page_state(const PageGeometry& sheet) {
  PageState s{};
  s.page = s.sheet = sheet;
  s.orientation = PageOrientation::kPortrait;
  s.scale = 100;
  s.nup = 1;
  s.grid_columns = s.grid_rows = 1;
  s.resolution_x = s.resolution_y = kCoverResolution;
  return s;
}

// The cell transform of the logical page that the document's page state
// describes, at the cover's resolution: its dots from the printable area's
// top left (y down) to points of the sheet.
INT cover_cell_matrix(PDEV* pdev, Affine* m) {
  DocumentControl* d = pdev->document;
  const LONG job_resolution = d->rec.job.resolution;
  d->rec.job.resolution = kCoverResolution;
  PageLayout layout;
  const INT r = LayoutFromPageState(pdev, &layout);
  d->rec.job.resolution = job_resolution;
  if (r != 0 || PlacementMatrix(m, layout, 0, 0, 0, kCoverResolution, kCoverResolution, true) != 0) return -1;
  return 0;
}

INT set_cover_cell_transform(PDEV* pdev) {
  Affine m;
  if (cover_cell_matrix(pdev, &m) != 0) return -1;
  float f[6];
  ToFloats(m, f);
  return PdlWriter_SetMatrix(pdev->writer, f);
}

// The cover file and the cover form are drawn in the points of the upright
// cover sheet (y up from its bottom left). A printer that keeps the job
// header's orientation feeds a landscape job's sheets across: the cover's
// texts are turned onto such a sheet by the cell transform, and the file
// and the form are turned with them.
INT set_cover_form_transform(PDEV* pdev) {
  Affine turned;
  if (cover_cell_matrix(pdev, &turned) != 0) return -1;
  const PageGeometry& sheet = pdev->document->page.sheet;
  const double k = 72.0 / kCoverResolution, points = 72.0 / 254.0;
  const double left = sheet.left_offset * points, top = (sheet.height - sheet.top_offset) * points;
  // The cell transform of the cover on a sheet fed upright, and its inverse.
  const Affine upright{k, 0, 0, -k, left, top};
  const Affine from_points{1 / k, 0, 0, -1 / k, -left / k, top / k};
  const double d[6] = {turned.a - upright.a, turned.b - upright.b, turned.c - upright.c,
                       turned.d - upright.d, turned.e - upright.e, turned.f - upright.f};
  if (std::all_of(std::begin(d), std::end(d), [](double x) { return std::fabs(x) < 1e-3; })) return 0;
  float f[6];
  ToFloats(Then(from_points, turned), f);
  return PdlWriter_SetMatrix(pdev->writer, f);
}

}  // namespace

INT PrepareDestinationCover(PDEV* pdev) {
  DocumentControl* d = pdev ? pdev->document : nullptr;
  if (!d) return -1;
  PageState state = d->page;
  if (FillSheetGeometry(pdev, &state) != 0) return -1;
  d->destination_cover_sheet = state.sheet;
  d->destination_cover_code = SheetMediaCode(pdev);
  d->destination_cover_prepared = 1;
  return 0;
}

INT WriteCoverPage(PDEV* pdev, const fax::CoverSheetDestination& destination) {
  DocumentControl* d = pdev ? pdev->document : nullptr;
  if (!d || !pdev->writer) return -1;
  FaxJobSettings f;
  ReadFaxJobSettings(pdev, &f);
  PdlWriter* w = pdev->writer;
  const PageState saved = d->page;
  // The cover's paper: a sheet of its own for a cover-only job or a cover
  // with the document name; per destination the sheet prepared as the job
  // output began; else the job's output sheet.
  BYTE code = 0;
  float width_mm = 0, height_mm = 0;
  PageGeometry sheet{};
  if (f.cover_only || f.cover_kind == 2) {
    if (FillCoverGeometry(pdev, &sheet, &code) != 0) return -1;
    if (code == kPaperCodeOwnSize) {
      width_mm = static_cast<float>(sheet.width) / 10.0f;
      height_mm = static_cast<float>(sheet.height) / 10.0f;
    }
  } else {
    const bool prepared = f.per_destination && d->destination_cover_prepared;
    sheet = prepared ? d->destination_cover_sheet : d->page.sheet;
    code = prepared ? d->destination_cover_code : SheetMediaCode(pdev);
    width_mm = static_cast<float>(sheet.width) / 10.0f;
    height_mm = static_cast<float>(sheet.height) / 10.0f;
  }
  const PageState cover_state = cover_page_state(sheet);
  d->page = cover_state;
  // The cover's page begin: grey, from no tray of its own, upright, and a
  // page of the job information like every page begun. The job's latest
  // page begin stays what its own pages left.
  RecordingControl& rc = d->rec;
  const PageBeginRecord latest = rc.last_begin;
  PageBeginRecord& cover = rc.last_begin;
  cover = PageBeginRecord{};
  cover.colour = 1;
  cover.paper_code = code;
  cover.width_mm = width_mm;
  cover.height_mm = height_mm;
  static_assert(sizeof cover.sheet == sizeof d->page.sheet);
  std::memcpy(&cover.sheet, &d->page.sheet, sizeof cover.sheet);
  cover.source_value = 7;
  cover.page_kind = 2;
  cover.orientation_code = 1;
  INT r = PdlWriter_BeginPage(w, 1, 0, code, width_mm, height_mm);
  r |= WriteSheetOrientation(pdev, cover.orientation_code);
  r |= JobInfo_AddPageGroup(pdev, code == kPaperCodeOwnSize);
  rc.last_begin = latest;
  if (d->job.setting_1293 >= 0 && d->job.setting_1294 >= 0) {
    r |= PdlWriter_SetFlagsFF(w, d->job.setting_1293 ? 1 : 0, d->job.setting_1294 ? 1 : 0);
    r |= PdlWriter_SetFlagAI(w, d->job.setting_1293 ? 1 : 0);
  }
  r |= WriteEventComment(pdev, 1);
  if (f.cover_kind != 0) r |= set_cover_form_transform(pdev);
  if (f.cover_kind == 2) r |= WriteDocumentNameBlock(pdev);
  if (f.cover_kind == 1) r |= WriteCoverFile(pdev);
  // The cell transform, of the job's page state and then of the cover's:
  // the cover's texts are placed from its printable area's top left. The
  // second replaces the first at once, so only the second must succeed.
  d->page = saved;
  if (r == 0) set_cover_cell_transform(pdev);
  d->page = cover_state;
  if (r == 0) r = set_cover_cell_transform(pdev);
  if (r == 0) r = write_cover_text(pdev, destination, f.cover_kind, f.count);
  r |= WriteEventComment(pdev, 3);
  r |= PdlWriter_PutFB(w);
  r |= PdlWriter_EndPage(w);
  r |= WriteEventComment(pdev, 2);
  r |= PdlWriter_ResetForPage(w);
  d->page = saved;
  return r == 0 ? 0 : -1;
}

BOOL IsCoverOnlyFax(PDEV* pdev) {
  // Only a fax device has fax settings to read (every page asks).
  if (!pdev || !pdev->device_class_flag) return FALSE;
  FaxJobSettings f;
  return ReadFaxJobSettings(pdev, &f) == 0 && f.fax_device && f.cover_only;
}

namespace {

// Why a destination was not sent, when the loop knows it.
constexpr char16_t kReasonHeaderText[] =
    u"its number, F-code, password or relay numbers hold a character other than ASCII, or a quotation mark, "
    u"a brace or a control character, which a fax job header cannot carry";
constexpr char16_t kReasonNoNumber[] = u"it has no number to send to";
constexpr char16_t kReasonNoCoverFile[] =
    u"the standard cover sheet was chosen, but this printer model has no cover sheet file for it";
constexpr char16_t kReasonTestWithoutCover[] =
    u"a test fax is the cover sheet alone, and the cover sheet is switched off (setting 376)";

// Tells the user which destinations the fax did not go to: their names
// (or numbers) one a line, each with its reason when known.
void report_unsent_destinations(PDEV* pdev, const std::vector<std::pair<WORD, std::u16string>>& unsent) {
  std::u16string text = u"The fax was not sent to:\n";
  for (const auto& [i, reason] : unsent) {
    fax::CoverSheetDestination destination{};
    std::u16string line;
    if (GetFaxDestinationRecord(pdev, i, &destination) == 0) {
      const std::u16string name(destination.Destination.Name);
      std::u16string number(destination.Destination.Number);
      // A refused number is shown without the characters that refused it.
      std::replace_if(number.begin(), number.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; }, u' ');
      line = name.empty() ? number : number.empty() ? name : name + u" (" + number + u")";
    }
    if (line.empty()) {
      const std::string n = std::to_string(i + 1);
      line = u"destination " + std::u16string(n.begin(), n.end());
    }
    text += u"\n" + line;
    if (!reason.empty()) text += u": " + reason;
  }
  const WCHAR* document = pdev->document ? pdev->document->document_name : nullptr;
  // An error: the job may go on for the other destinations, but these
  // got nothing.
  MessageBoxW(GetActiveWindow(), text.c_str(), document && *document ? document : u"Fax",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// Why the standard cover sheet cannot go: the model names no file for it,
// or the file is not in the driver's folder. Empty when it is there.
std::u16string no_cover_file_reason(PDEV* pdev) {
  const std::u16string path = standard_cover_path(pdev);
  if (path.empty()) return kReasonNoCoverFile;
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  return u"the standard cover sheet was chosen, but its file " + path +
         u" is not in the driver's folder (install the printer again with all of its model's files)";
}

}  // namespace

INT WriteJobCoverPage(PDEV* pdev) {
  FaxJobSettings f;
  if (ReadFaxJobSettings(pdev, &f) != 0 || !f.fax_device) return 0;
  if (f.cover_only && !f.cover_on) {
    // A test fax is its cover sheet alone: without one it would send a job
    // with a header and no page.
    report_unsent_destinations(pdev, {{WORD{0}, kReasonTestWithoutCover}});
    return -1;
  }
  if (!f.cover_on) return 0;
  fax::CoverSheetDestination destination{};
  if (GetFaxDestinationRecord(pdev, 0, &destination) != 0) return -1;
  if (WriteCoverPage(pdev, destination) != 0) {
    // The one job goes to every destination: none of them gets the fax.
    const std::u16string no_cover_file = f.cover_kind == 1 ? no_cover_file_reason(pdev) : std::u16string();
    if (!no_cover_file.empty()) {
      std::vector<std::pair<WORD, std::u16string>> unsent;
      fax::CoverSheetDestination listed{};
      // A test fax goes to the first destination alone.
      const WORD count = f.cover_only ? 1 : f.count;
      for (WORD i = 0; i == 0 || (i < count && GetFaxDestinationRecord(pdev, i, &listed) == 0); ++i)
        unsent.emplace_back(i, no_cover_file);
      report_unsent_destinations(pdev, unsent);
    }
    return -1;
  }
  // A cover-only job has no other page: the cover is what it prints.
  if (f.cover_only) ++pdev->document->logical_pages;
  return 0;
}

void ForgetFaxAddressFile(PDEV* pdev) {
  if (!pdev || !pdev->device_class_flag) return;
  const WCHAR* name = PdevGetString(pdev, 375);
  if (name && *name) fax::DeleteFaxAddressFile(name);
}

INT SendPerDestinationJobs(PDEV* pdev) {
  DocumentControl* d = pdev ? pdev->document : nullptr;
  if (!d || !pdev->writer) return -1;
  FaxJobSettings f;
  ReadFaxJobSettings(pdev, &f);
  const DWORD cache = PdlWriter_EnableCache(pdev->writer, 0);
  INT result = 0;
  std::vector<std::pair<WORD, std::u16string>> unsent;
  const std::u16string no_cover_file = f.cover_kind == 1 ? no_cover_file_reason(pdev) : std::u16string();
  bool own_job_taken = false;
  WORD own_job_index = 0;
  for (WORD i = 0; i < f.count; ++i) {
    fax::CoverSheetDestination destination{};
    INT r = GetFaxDestinationRecord(pdev, i, &destination);
    std::u16string reason;
    // A destination without a number, or whose texts would break out of
    // its job header's fields, is refused: its job gets no bytes.
    const bool no_number = r == 0 && !fax::HasFaxNumber(&destination.Destination);
    const bool refused = no_number || (r == 0 && !fax::IsFaxDestinationHeaderSafe(&destination.Destination));
    if (refused) {
      r = -1;
      reason = no_number ? kReasonNoNumber : kReasonHeaderText;
    } else if (!no_cover_file.empty()) {
      reason = no_cover_file;
    }
    // The first destination sent goes into the engine's own job; a refused
    // one gets no job, so that the engine's job is not lost with it.
    const bool channel = !refused && (!own_job_taken || OpenDocumentChannel(pdev) == 0);
    if (!refused && !own_job_taken) {
      own_job_taken = true;
      own_job_index = i;
    }
    if (channel) {
      if (r == 0) r = WriteJobStart(pdev, i);
      if (r == 0 && f.cover_on) r = WriteCoverPage(pdev, destination);
      if (r == 0) r = PlayBackCopies(pdev);
      if (r == 0) r = WriteJobEnd(pdev);
      if (DrainDocumentSink(pdev) != 0) r = -1;
      // A destination whose job is incomplete is not reported as printed;
      // its job is aborted, never left complete. The others go on.
      if (CloseDocumentJob(pdev, r == 0) != 0) r = -1;
    } else {
      r = -1;
    }
    if (r != 0) {
      // A destination refused for its texts fails alone; any other failure
      // fails the document.
      if (!refused) result = -1;
      unsent.emplace_back(i, reason);
    }
    CompleteJobMonitor(pdev, r == 0);
  }
  PdlWriter_EnableCache(pdev->writer, cache);
  // Every destination refused: the engine's job has nothing to send.
  if (!own_job_taken) {
    CloseDocumentJob(pdev, FALSE);
    result = -1;
  }
  if (EndDocumentRecording(pdev) != 0) result = -1;
  if (result != 0) {
    // The document fails, and with it the engine's own job: the
    // destination it held is not sent either.
    auto at = std::find_if(unsent.begin(), unsent.end(), [&](const auto& u) { return u.first >= own_job_index; });
    if (own_job_taken && (at == unsent.end() || at->first != own_job_index))
      unsent.insert(at, {own_job_index, std::u16string()});
  }
  if (!unsent.empty()) report_unsent_destinations(pdev, unsent);
  return result;
}

}  // namespace morva::gfx
