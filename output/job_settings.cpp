// JobSettings and PageState: the job's settings read once, by setting id,
// from the PDEV's settings copy and turned into the decisions document and
// page control needs while it produces pages.
#include "output/job_settings.h"

#include <algorithm>
#include <cstring>

#include "output/document_control.h"
#include "render/escape_receiver.h"
#include "render/render_plugin.h"
#include "settings/database/ddd_queries.h"
#include "settings/gfx/gfx_ddd_accessors.h"
#include "settings/gfx/graphics_module.h"
#include "win/sysinfo.h"

namespace morva::gfx {

namespace {

// is_set counts any non-zero number as on, is_one only exactly 1 (so 2 or -1 is off), and
// non_empty needs a non-null string whose first character is not the terminator.
bool is_set(PDEV* pdev, WORD id) { return PdevGetNumber(pdev, id) != 0; }
bool is_one(PDEV* pdev, WORD id) { return PdevGetNumber(pdev, id) == 1; }
bool non_empty(PDEV* pdev, WORD id) {
  const WCHAR* s = PdevGetString(pdev, id);
  return s && *s;
}

// Scales by 254/18432 and rounds to nearest by adding half the divisor (9216) before dividing:
// 18432 becomes 254, and 100 becomes 1 because 25400 + 9216 = 34616 and 34616 / 18432 is 1. The
// result is cut to 16 bits.
WORD to_tenths(LONG units) {
  return static_cast<WORD>((static_cast<ULONGLONG>(static_cast<DWORD>(units)) * 254 + 9216) / 18432);
}

// Loads the database's capability bits once per use; when loading fails the bits stay zero, so
// has() answers false for every id.
struct CapabilityReader {
  DeviceCapabilityBits bits{};
  explicit CapabilityReader(PDEV* pdev) {
    if (!LoadCapabilityBits(pdev->database, &bits)) bits = {};
  }
  bool has(DWORD id) const { return TestCapabilityBit(&bits, id) != FALSE; }
};

// Geometry of a paper record: size, printable area from the imageable
// area, centred offsets and the margins around it.
void geometry_of(const PaperRecord& r, bool swap, PageGeometry* g) {
  // Clears the whole geometry first, so every field not written below is 0.
  std::memset(g, 0, sizeof *g);
  WORD w = to_tenths(r.width), h = to_tenths(r.height);
  WORD pw = to_tenths(r.right - r.left), ph = to_tenths(r.bottom - r.top);
  if (swap) {
    std::swap(w, h);
    std::swap(pw, ph);
  }
  // The printable area is clamped to the paper so that w - pw and h - ph cannot wrap below zero as
  // unsigned WORDs.
  if (pw > w) pw = w;
  if (ph > h) ph = h;
  g->width = w;
  g->height = h;
  g->printable_width = pw;
  g->printable_height = ph;
  // The extra space is split with the odd unit going left or top: w 2100 and pw 1999 give
  // left_offset (101 + 1) / 2 = 51 and right 101 - 51 = 50.
  g->left_offset = static_cast<WORD>((w - pw + 1) / 2);
  g->top_offset = static_cast<WORD>((h - ph + 1) / 2);
  g->left = g->left_offset;
  g->right = static_cast<WORD>(w - pw - g->left_offset);
  g->top = g->top_offset;
  g->bottom = static_cast<WORD>(h - ph - g->top_offset);
  g->flag = 1;
}

// Only the offsets and printable size change; the left, right, top and bottom margin fields keep
// the values geometry_of gave them.
void edge_to_edge(PageGeometry* g) {
  g->left_offset = g->top_offset = 0;
  g->printable_width = g->width;
  g->printable_height = g->height;
}

}  // namespace

// Setting 8205 clamped to the range kPdlVersionMin to kPdlVersionMax, so every version test below
// sees a value inside it.
DWORD GetTargetPdlVersion(PDEV* pdev) {
  DWORD v = static_cast<DWORD>(PdevGetNumber(pdev, 8205));
  if (v > kPdlVersionMax) return kPdlVersionMax;
  if (v < kPdlVersionMin) return kPdlVersionMin;
  return v;
}

BOOL IsPdlVersionAtLeast(PDEV* pdev, DWORD version) { return IsVersionAtLeast(GetTargetPdlVersion(pdev), version); }

// Answers whether the capability words could be read at all; presence goes to `present`, which is
// left untouched when the answer is FALSE.
BOOL HasCapability(PDEV* pdev, DWORD id, BOOL* present) {
  DeviceCapabilityBits bits{};
  if (!pdev || !PdevCapabilityWords(pdev, &bits)) return FALSE;
  if (present) *present = TestCapabilityBit(&bits, id);
  return TRUE;
}

// The job is zeroed first, so any field not set below reads 0. The only -1 comes from an unknown
// duplex value, and filling still goes on after it.
INT FillJobSettings(PDEV* pdev, JobSettings* job) {
  std::memset(job, 0, sizeof *job);
  INT r = 0;
  CapabilityReader cap(pdev);
  DWORD version = GetTargetPdlVersion(pdev);
  auto at_least = [&](DWORD v) { return IsVersionAtLeast(version, v) != FALSE; };
  job->pdl_version = version;
  OSVERSIONINFOW os{};
  os.dwOSVersionInfoSize = sizeof os;
  if (GetVersionExW(&os)) {
    job->os_major = static_cast<WORD>(os.dwMajorVersion);
    job->os_minor = static_cast<WORD>(os.dwMinorVersion);
  }
  job->copies = static_cast<WORD>(PdevGetNumber(pdev, 12));
  job->collate = is_one(pdev, 18);
  job->setting_1320 = is_set(pdev, 1320);
  job->capability_40000 = cap.has(0x40000);
  LONG type = PdevGetNumber(pdev, 334);
  // A job type outside 1 to 3 is stored as 0.
  job->job_type = type >= 1 && type <= 3 ? static_cast<DWORD>(type) : 0;
  // A type-3 job on a device with capability 0xFFFF002A gets no booklet, banner, banner sheet or
  // page list further down.
  const bool type3_special = cap.has(0xFFFF002A) && job->job_type == 3;

  // Colour.
  job->setting_1289 = is_set(pdev, 1289);
  // Colour setting 3 depends on setting 1289: it becomes mode 0 when that is set, else mode 2; any
  // unknown value becomes 0.
  switch (PdevGetNumber(pdev, 270)) {
    case 1: job->colour_mode = 1; break;
    case 2: job->colour_mode = 2; break;
    case 3: job->colour_mode = job->setting_1289 ? 0 : 2; break;
    default: job->colour_mode = 0; break;
  }
  // The device colour override applies only to a job left at colour mode 0.
  job->device_colour_override = is_set(pdev, 4129) && PdevGetNumber(pdev, 5153) == 1 && job->colour_mode == 0;
  // Setting 5126 packs the value in its low byte and the kind in bits 8 to 11: 0x0203 gives value
  // 3 and kind 2. A kind above 2 cancels the override.
  DWORD override = static_cast<DWORD>(PdevGetNumber(pdev, 5126));
  job->override_value = override & 0xFF;
  job->override_kind = (override >> 8) & 0xF;
  if (job->override_kind > 2) job->device_colour_override = 0;

  // Duplex and N-up.
  // A device without two-sided printing leaves the setting 0.
  switch (PdevGetNumber(pdev, 16)) {
    case 0:
    case 1: job->duplex = 1; break;
    case 2:
    case 3: job->duplex = 2; break;
    default: r = -1; break;
  }
  LONG nup = PdevGetNumber(pdev, 295);
  // Any N-up count other than 2, 4, 8, 16 or 32 is taken as 1.
  job->nup = static_cast<WORD>(nup == 2 || nup == 4 || nup == 8 || nup == 16 || nup == 32 ? nup : 1);

  // Tiling or booklet.
  LONG layout = PdevGetNumber(pdev, 321);
  job->tiling = layout == 1;
  if (job->tiling) {
    switch (PdevGetNumber(pdev, 296)) {
      // A tile code not listed below turns tiling off, and tiling_option is then never read.
      case 0x0102: job->tiles_across = 2, job->tiles_down = 1; break;
      case 0x0103: job->tiles_across = 1, job->tiles_down = 3; break;
      case 0x0104: job->tiles_across = 1, job->tiles_down = 4; break;
      case 0x0202: job->tiles_across = 2, job->tiles_down = 2; break;
      case 0x0303: job->tiles_across = 3, job->tiles_down = 3; break;
      case 0x0404: job->tiles_across = 4, job->tiles_down = 4; break;
      default: job->tiling = 0; break;
    }
    if (job->tiling) job->tiling_option = is_set(pdev, 1285);
  }
  job->booklet = layout == 2 && !type3_special;
  if (job->booklet) {
    LONG kind = PdevGetNumber(pdev, 446) & 0xFF;
    // A booklet kind above 2 becomes 0; booklet_value is read only for kinds 1 and 2, from
    // different settings.
    job->booklet_kind = kind <= 2 ? static_cast<DWORD>(kind) : 0;
    if (job->booklet_kind == 1) job->booklet_value = static_cast<DWORD>(PdevGetNumber(pdev, 4364));
    if (job->booklet_kind == 2) job->booklet_value = static_cast<DWORD>(PdevGetNumber(pdev, 323));
    job->booklet_page_order = !cap.has(0x400);
    // Which setting means "staple" depends on capability 0xFFFF002D: setting 465 equal to 2 with
    // it, setting 1328 equal to 1 without.
    bool staple_setting = cap.has(0xFFFF002D) ? PdevGetNumber(pdev, 465) == 2 : PdevGetNumber(pdev, 1328) == 1;
    job->booklet_staple = cap.has(0x4000000) && job->booklet_kind == 1 && staple_setting;
  }

  // Output suppression.
  if (non_empty(pdev, 297) && non_empty(pdev, 299)) {
    if (is_set(pdev, 1288))
      job->suppression_a = 1;
    else
      job->suppression_b = 1;
    job->suppression_values[0] = static_cast<DWORD>(PdevGetNumber(pdev, 1286));
    job->suppression_values[1] = static_cast<DWORD>(PdevGetNumber(pdev, 1287));
  }
  job->store_mode = is_one(pdev, 336);
  job->annotation = is_one(pdev, 339);
  // With setting 1313 on, a non-zero low byte of setting 441 gives kind 2, otherwise kind 1; with
  // 1313 off the kind stays 0.
  if (is_set(pdev, 1313)) job->secure_print_kind = (PdevGetNumber(pdev, 441) & 0xFF) ? 2 : 1;

  // Per-page paper and duplex.
  const bool combined = job->nup > 1 || job->booklet;
  job->output_follows_page = PdevGetNumber(pdev, 262) == kPaperFollowsPage && !combined;
  job->per_page_sheet = !combined;
  job->per_page_duplex = is_set(pdev, 1350) && is_set(pdev, 4103) && at_least(0x01020008) && !combined &&
                         job->job_type != 3 && !job->tiling && !job->store_mode && !job->secure_print_kind;
  // Before PDL version 0x01010701 both settings are -1 rather than 0, which sets them apart from
  // "off".
  if (at_least(0x01010701)) {
    job->setting_1293 = is_set(pdev, 1293);
    job->setting_1294 = is_set(pdev, 1294);
  } else {
    job->setting_1293 = job->setting_1294 = -1;
  }

  // Banner, banner sheet and page list.
  if (cap.has(0xFFFF0026) && is_one(pdev, 404)) {
    job->banner_tray = static_cast<WORD>(PdevGetNumber(pdev, 407));
    job->banner = is_set(pdev, 1340) && job->banner_tray != 264 ? 1 : 2;
  } else {
    LONG banner = PdevGetNumber(pdev, 332);
    job->banner = banner == 1 ? 1 : (banner == 2 && at_least(0x01020000) ? 2 : 0);
    job->banner_tray = static_cast<WORD>(PdevGetNumber(pdev, 333));
  }
  if (cap.has(0xFFFF0026)) {
    job->banner_sheet = is_one(pdev, 405);
    if (job->banner_sheet) job->banner_sheet_tray = static_cast<WORD>(PdevGetNumber(pdev, 408));
    job->page_list = is_one(pdev, 406);
    if (job->page_list) {
      job->page_list_tray = static_cast<WORD>(PdevGetNumber(pdev, 409));
      for (WORD i = 0; i < 20; ++i) job->page_list_pages[i] = static_cast<WORD>(PdevGetNumber(pdev, 1834 + i));
    }
  }
  // Clears what the capability branch above may have set for a type-3 special job.
  if (type3_special) job->banner = job->banner_sheet = job->page_list = 0;

  // Print header.
  for (WORD i = 0; i < 6; ++i) {
    bool on = (PdevGetNumber(pdev, 1296 + i) & 0xFF) == 1;
    if (on) job->print_header = 1;
    job->header_positions[i] = on ? static_cast<WORD>(PdevGetNumber(pdev, 351 + i)) : 0xFFFF;
  }
  // The booklet header tests the raw setting 295 for exactly 1, not job->nup, so a setting of 0
  // leaves it off.
  job->booklet_header = job->print_header && layout == 2 && nup == 1 && cap.has(0xFFFF0035);
  job->setting_383 = is_one(pdev, 383);
  job->setting_387 = is_one(pdev, 387);
  // Setting 1343 also turns glyph downloads off (the writer reads it); the
  // render plug-in it asks for draws the job only where the database names
  // one.
  job->render_plugin = is_set(pdev, 1343) && RenderPluginNamed(pdev);
  job->image_queue = !job->render_plugin;
  job->finishing_positions[0] = static_cast<WORD>(PdevGetNumber(pdev, 326));
  job->finishing_positions[1] = static_cast<WORD>(PdevGetNumber(pdev, 344));

  // Copies and marking.
  DeviceCapabilityBits bits = cap.bits;
  // Driver collation needs more than one copy, collation on and a device data level of 2.
  job->driver_collation =
      job->copies > 1 && job->collate && GetDeviceDataLevel(pdev->settings, pdev->printer_data, &bits) == 2;
  job->reverse_order = is_set(pdev, 1312);
  const ReceivedJobValues received = GetReceivedJobValues(pdev);
  job->store_warning_confirmed = received.warning_confirmed;
  job->marking_counts[0] = received.marking_counts[0];
  job->marking_counts[1] = received.marking_counts[1];
  job->per_output_marking = is_set(pdev, 1339) && job->marking_counts[0] != 0;
  // Any of these options makes copies come from replaying the recording instead of from the
  // device.
  job->copies_by_playback =
      job->driver_collation || job->reverse_order || job->per_output_marking || job->render_plugin;
  job->recording_needed = job->booklet_staple || job->per_output_marking || job->store_mode;

  // Setting 386 equal to 1 takes the quality from setting 14, else from 348; zero or negative
  // becomes 200.
  LONG quality = PdevGetNumber(pdev, is_one(pdev, 386) ? 14 : 348);
  job->quality = quality > 0 ? static_cast<DWORD>(quality) : 200;
  return r;
}

namespace {

// The N-up orientation (294, 0 for none) where it lays the sheet out:
// pages put several to a sheet (N-up) or one page across several (a
// poster). A page alone on its sheet lies as its own orientation says; a
// booklet's pages, and the cells of its booklet pages, as its document's.
LONG nup_orientation(PDEV* pdev, const JobSettings& job) {
  // A page alone on its sheet, and every booklet, answers 0 so that the caller falls back to the
  // page's own orientation.
  const bool alone = job.nup <= 1 && !job.tiling;
  return alone || job.booklet ? 0 : PdevGetNumber(pdev, 294);
}

}  // namespace

// Unlike FillJobSettings this does not clear `p`: an early -1 leaves it partly filled, and the
// conditional booklet, cover and fold fields keep their old values when skipped.
INT FillPageLayout(PDEV* pdev, const JobSettings& job, PageState* p) {
  CapabilityReader cap(pdev);
  const bool tiling = job.tiling != 0, booklet = job.booklet != 0;
  LONG staple = PdevGetNumber(pdev, 437) & 0xFF;
  p->staple_kind = staple >= 1 && staple <= 3 ? static_cast<DWORD>(staple) : 0;
  switch (PdevGetNumber(pdev, 16)) {
    case 0:
    // Duplex setting 2 gives binding 2 and setting 3 gives binding 1; a tiled or booklet job
    // always gets 0.
    case 1: p->duplex_binding = 0; break;
    case 2: p->duplex_binding = 2; break;
    case 3: p->duplex_binding = 1; break;
    default: return -1;
  }
  if (tiling || booklet) p->duplex_binding = 0;
  // Maps finishing settings 0 to 8 to positions; for example 3 and 1 both give position 1.
  static constexpr DWORD kFinishing[] = {0, 1, 2, 1, 4, 3, 3, 2, 4};
  LONG finishing = PdevGetNumber(pdev, 267);
  if (finishing < 0 || finishing > 8) return -1;
  p->finishing_position = kFinishing[finishing];
  if (tiling || booklet || (cap.has(0xFFFF002A) && job.job_type == 3)) p->finishing_position = 0;
  p->finishing_values[0] = p->finishing_position ? static_cast<WORD>(PdevGetNumber(pdev, 268)) : 0;
  p->finishing_values[1] = p->finishing_position ? static_cast<WORD>(PdevGetNumber(pdev, 269)) : 0;
  p->scaling = is_set(pdev, 1281);
  p->scale = p->scaling ? static_cast<DWORD>(PdevGetNumber(pdev, 263)) : 100;
  p->setting_1283 = p->scaling ? 0 : is_set(pdev, 1283);
  LONG kind = PdevGetNumber(pdev, 264);
  if (kind < 0 || kind > 6) return -1;
  p->print_kind = tiling ? 0 : static_cast<DWORD>(kind);
  // A device without N-up leaves the setting 0: one page per sheet.
  LONG nup = PdevGetNumber(pdev, 295);
  if (nup == 0) nup = 1;
  if (nup != 1 && nup != 2 && nup != 4 && nup != 8 && nup != 16 && nup != 32) return -1;
  // Tiling forces one page per sheet, and N-up forces scaling off at 100 percent, so the 25 to 400
  // check below can fail only for a single-page scaled job.
  p->nup = tiling ? 1 : static_cast<DWORD>(nup);
  if (p->nup > 1) {
    p->scaling = 0;
    p->scale = 100;
  }
  if (p->scale < 25 || p->scale > 400) return -1;
  // 2-, 8- and 32-up grids turn each cell sideways; the grid is given as columns by rows.
  p->nup_rotated = p->nup == 2 || p->nup == 8 || p->nup == 32;
  switch (p->nup) {
    case 2: p->grid_columns = 1, p->grid_rows = 2; break;
    case 4: p->grid_columns = 2, p->grid_rows = 2; break;
    case 8: p->grid_columns = 2, p->grid_rows = 4; break;
    case 16: p->grid_columns = 4, p->grid_rows = 4; break;
    case 32: p->grid_columns = 4, p->grid_rows = 8; break;
    default: p->grid_columns = 1, p->grid_rows = 1; break;
  }
  // Orientation falls back from the N-up orientation to setting 7 and then to portrait; any other
  // value fails.
  LONG landscape = nup_orientation(pdev, job);
  if (landscape == 0) landscape = PdevGetNumber(pdev, 7);
  if (landscape == 0) landscape = 1;  // no orientation setting: portrait
  if (landscape != 1 && landscape != 2) return -1;
  p->landscape = landscape == 2;
  // Landscape and rotated cells cancel: a landscape 2-up sheet has cells_rotated 0.
  p->cells_rotated = p->landscape ^ p->nup_rotated;
  p->resolution_x = p->resolution_y = static_cast<WORD>(PdevResolution(pdev));
  p->booklet_with_nup = booklet && p->nup > 1;
  if (booklet) {
    p->booklet_cover = is_set(pdev, 1291);
    if (p->booklet_cover) {
      p->booklet_option = is_set(pdev, 1292);
      p->booklet_cover_value = static_cast<WORD>(PdevGetNumber(pdev, 324));
    }
    LONG binding = PdevGetNumber(pdev, 322);
    if (binding != 0 && binding != 1) return -1;
    // Binding 0 or 1 is stored as 1 or 2, so 0 is left to mean "no booklet".
    p->booklet_binding = static_cast<DWORD>(binding) + 1;
  }
  p->tiles_across = tiling ? job.tiles_across : 1;
  p->tiles_down = tiling ? job.tiles_down : 1;
  LONG option = PdevGetNumber(pdev, 382);
  p->print_option = tiling ? 0 : (option >= 1 && option <= 4 ? static_cast<DWORD>(option) : 0);
  p->page_paper_code = static_cast<WORD>(PdevGetNumber(pdev, 8));
  LONG fold = PdevGetNumber(pdev, 459) & 0xFF;
  p->fold_kind = fold == 1 || fold == 2 ? static_cast<DWORD>(fold) : 0;
  if (p->fold_kind == 1) {
    p->fold_values[0] = static_cast<WORD>(PdevGetNumber(pdev, 460));
    p->fold_values[1] = static_cast<WORD>(PdevGetNumber(pdev, 461));
  }
  return 0;
}

// An invalid orientation sets the result to -1, but the geometry and margins are still filled.
INT FillPageGeometry(PDEV* pdev, PageState* p) {
  const PaperRecord& r = pdev->page_paper;
  PageGeometry* g = &p->page;
  geometry_of(r, false, g);
  g->paper_code = static_cast<WORD>(PdevGetNumber(pdev, 8));
  LONG orientation = PdevGetNumber(pdev, 7);
  INT result = 0;
  if (orientation == 0) orientation = 1;  // no orientation setting: portrait
  if (orientation == 1 || orientation == 2)
    p->orientation = orientation == 2 ? PageOrientation::kLandscape : PageOrientation::kPortrait;
  else
    result = -1;
  // One page a sheet: the sheet lies as its page does, also for a page of
  // its own orientation after a reset (the N-up orientation, when set,
  // stays the job's).
  if (result == 0 && pdev->document && pdev->document->job.per_page_sheet) {
    LONG landscape = nup_orientation(pdev, pdev->document->job);
    if (landscape == 0) landscape = orientation;
    p->landscape = landscape == 2;
    p->cells_rotated = p->landscape ^ p->nup_rotated;
  }
  // Edge to edge wins for any non-custom paper when setting 383 is in effect; own margins from
  // setting 387 apply only otherwise.
  if (g->paper_code != kPaperCustom && PdevGetEffective(pdev, 383) == 1) {
    edge_to_edge(g);
  } else if (PdevGetNumber(pdev, 387) == 1) {
    // The margins the printer interface sent for this page, else those it
    // stored for this paper.
    const DcPaperRecord& m = pdev->margins[1].paper_size ? pdev->margins[1] : pdev->margins[0];
    WORD id = 0, u[4] = {m.left, m.right, m.top, m.bottom};
    const bool sent = GetReceivedPagePaper(pdev, &id, u) != FALSE;
    // Margins the interface sent for this page are used directly; stored ones only when their
    // paper matches this page. Both must pass OwnMarginsFitPage.
    if ((sent || m.paper_size == g->paper_code) && OwnMarginsFitPage(pdev, u)) {
      g->left = u[0];
      g->right = u[1];
      g->top = u[2];
      g->bottom = u[3];
    }
  }
  return result;
}

INT FillSheetGeometry(PDEV* pdev, PageState* p) {
  const PaperRecord& r = pdev->output_paper;
  PageGeometry* g = &p->sheet;
  // The output paper's imageable area is measured with width and height swapped when the record is
  // marked rotated.
  geometry_of(r, r.rotated != 0, g);
  g->paper_code = static_cast<WORD>(PdevGetNumber(pdev, 262));
  g->left = g->left_offset;
  g->top = g->top_offset;
  // The sheet's paper kind decides the flag: a paper of kind 0 never sets
  // it, one of kind 2 (a size range) only for a sheet within its range.
  g->flag = 1;
  BYTE kind = 0;
  const DddPair *first = nullptr, *second = nullptr;
  if (r.paper && DddGetPaperExtent(r.paper, &kind, &first, &second) == DDD_OK) {
    auto within = [](WORD v, WORD x, WORD y) { return v >= std::min(x, y) && v <= std::max(x, y); };
    // For a kind-2 range from 1000 by 1500 to 2000 by 3000, a 1200 by 3100 sheet falls outside the
    // height range, so the flag is cleared. The pairs are ordered with min and max, so either
    // corner may come first.
    if (kind == 0 || (kind == 2 && !(within(g->width, first->first, second->first) &&
                                     within(g->height, first->second, second->second))))
      g->flag = 0;
  }
  if (g->paper_code != kPaperCustom && PdevGetEffective(pdev, 383) == 1) edge_to_edge(g);
  return 0;
}

// Booklets answer 1 to 4 by binding and landscape; other sheets answer 1 or 3, and a two-across,
// one-down poster inverts the plain landscape mapping.
DWORD SheetOrientationCode(const JobSettings& job, const PageState& page) {
  if (job.booklet) {
    bool landscape = page.nup > 1 ? page.cells_rotated : page.landscape;
    if (page.booklet_binding == 2) return landscape ? 1 : 4;
    return landscape ? 2 : 3;
  }
  if (page.nup > 1) return page.cells_rotated ? 3 : 1;
  if (job.tiling && job.tiles_across == 2 && job.tiles_down == 1) return page.landscape ? 1 : 3;
  return page.landscape ? 3 : 1;
}

// When the value cannot be read, nothing is copied and the target keeps its own value.
void CopySettingValue(WORD ddmid, void* to, void* from, void* printer_data) {
  WORD type = 0;
  DWORD size = 0;
  DWORD_PTR value = 0;
  if (GetDdmValue(ddmid, from, printer_data, &type, &size, &value) != 0) return;
  // A string goes in by the address of its pointer.
  if (type == 6)
    SetDdmValue(ddmid, to, printer_data, type, size, &value);
  else
    SetDdmValueByType(ddmid, to, printer_data, type, static_cast<DWORD>(value));
}

}  // namespace morva::gfx
