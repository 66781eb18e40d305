// The graphics library's own job texts: the job-information block of a
// document, collected page by page and written at the job end between the
// trailer's UEL and its end-of-job line.
#include "output/job_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/document_control.h"
#include "pi/job_info.h"

namespace morva::gfx {

namespace {

// The page's paper source as the device's input tray number.
UINT input_tray(LONG source) {
  switch (source) {
    case 7: return 0;
    case 1: case 272: return 1;
    case 3: case 271: return 2;
    case 2: case 261: return 3;
    case 257: case 262: return 4;
    case 4: case 260: return 5;
    case 265: return 201;
    case 266: return 202;
    case 267: return 203;
    default: return 32768;
  }
}

// The job's two-sided kind: 2 booklet or short-edge binding, 1 long edge.
INT duplex_type(const DocumentControl* d) {
  if (d->job.booklet || d->page.duplex_binding == 1) return 2;
  return d->page.duplex_binding == 2 ? 1 : 0;
}

// MODE of a page group: 3 an empty page (page kind 0); otherwise the job's
// colour mode, and for an automatic one the colour the page was begun in.
INT page_mode(const DocumentControl* d, const PageBeginRecord& b) {
  if (b.page_kind == 0) return 3;
  switch (d->job.colour_mode) {
    case 2: return 1;
    case 1: return 2;
    case 0: return b.page_kind == 1 || b.colour != 2 ? 2 : 1;
    default: return 0;
  }
}

// DUPLEX of a page group: a booklet is turned on its short edge; with
// per-page duplex the page's own value; otherwise the job's binding.
INT page_duplex(const DocumentControl* d, const PageBeginRecord& b) {
  if (d->job.booklet) return 2;
  if (d->job.per_page_duplex) return b.page_duplex == 2 ? 1 : b.page_duplex == 3 ? 2 : 0;
  return d->page.duplex_binding == 1 ? 2 : d->page.duplex_binding == 2 ? 1 : 0;
}

}  // namespace

INT JobInfo_Open(PDEV* pdev) {
  if (!pdev->job_info) {
    pdev->job_info = JobInfo_Create(100, 100);
    if (!pdev->job_info) return -1;
  }
  JobInfo_SetLineEnd(pdev->job_info, FALSE);
  return 0;
}

void JobInfo_Close(PDEV* pdev) {
  JobInfo_Destroy(pdev->job_info);
  pdev->job_info = nullptr;
}

INT JobInfo_AddPageGroup(PDEV* pdev, BOOL by_dimensions) {
  JobInfoWriter* w = pdev->job_info;
  DocumentControl* d = pdev->document;
  if (!w || !d) return -1;
  RecordingControl& rc = d->rec;
  if (d->job.store_mode && rc.page_groups > 0) return 0;
  if (!JobInfo_AddPageGroupRecord(w)) return -1;
  ++rc.page_groups;
  const PageBeginRecord& b = rc.last_begin;
  const int x = static_cast<int>(d->page.sheet.width);
  const int y = static_cast<int>(d->page.sheet.height);
  const int s = std::min(x, y), l = std::max(x, y);
  char size[32];
  std::snprintf(size, sizeof size, "%s%d.%dX%d.%d", by_dimensions ? "*" : "", s / 10, s % 10, l / 10, l % 10);
  size[15] = 0;
  JobInfo_SetPageSize(w, size);
  const INT mode = page_mode(d, b);
  JobInfo_SetPageMode(w, mode);
  JobInfo_SetPageColors(w, d->job.device_colour_override && mode == 1 ? d->page_begin_colour : 0);
  JobInfo_SetPageInTray(w, input_tray(b.source_value));
  JobInfo_SetPageDuplex(w, page_duplex(d, b));
  return 0;
}

void JobInfo_FillJobItems(PDEV* pdev) {
  JobInfoWriter* w = pdev->job_info;
  DocumentControl* d = pdev->document;
  if (!w || !d) return;
  const JobSettings& job = d->job;
  const DWORD v = job.pdl_version;
  char version[32];
  std::snprintf(version, sizeof version, "%u.%u.%u", (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  JobInfo_SetPdlType(w, 1, version);
  const bool fax = pdev->device_class_flag != 0;
  const bool cover_only = PdevGetNumber(pdev, 381) == 1;
  JobInfo_SetJobType(w, job.store_mode ? 3 : (fax && !cover_only) ? 1 : 0);
  static constexpr INT kStoredType[4] = {0, 1, 2, 5};
  JobInfo_SetStoredJobType(w, fax && PdevGetNumber(pdev, 1800) == 1 ? 3 : kStoredType[job.job_type & 3]);
  const UINT copies = job.copies > 0 ? job.copies : pdev->copies > 0 ? static_cast<UINT>(pdev->copies) : 1;
  if (job.driver_collation) {
    JobInfo_SetJobCopies(w, 1);
    JobInfo_SetPageCopies(w, 1);
  } else if (job.collate || job.job_type == 2) {
    JobInfo_SetJobCopies(w, static_cast<INT>(copies));
    JobInfo_SetPageCopies(w, 1);
  } else {
    JobInfo_SetJobCopies(w, 1);
    JobInfo_SetPageCopies(w, static_cast<INT>(copies));
  }
  JobInfo_SetDuplexType(w, duplex_type(d));
  JobInfo_SetNup(w, static_cast<INT>(d->page.nup ? d->page.nup : 1));
  JobInfo_SetPoster(w, job.tiling ? job.tiles_across * job.tiles_down : 1);
  if (!job.booklet)
    JobInfo_SetBookletType(w, 0, 1);
  else if (job.booklet_kind == 0)
    JobInfo_SetBookletType(w, 1, 1);
  else if (job.booklet_kind == 1 || job.booklet_kind == 2)
    // No value given divides as one sheet a set, as the pages are laid out.
    JobInfo_SetBookletType(w, static_cast<INT>(job.booklet_kind) + 1,
                           job.booklet_value > 0 ? static_cast<INT>(job.booklet_value) : 1);
  else
    JobInfo_SetBookletType(w, 0, 1);
  JobInfo_SetPageOrder(w, job.reverse_order ? 1 : 0);
  JobInfo_SetSlipSheet(w, job.secure_print_kind == 1 || job.secure_print_kind == 2 ? static_cast<INT>(job.secure_print_kind) : 0);
  JobInfo_SetTonerSave(w, job.setting_1320 ? 1 : 0);
  JobInfo_SetLogicalPages(w, d->logical_pages);
  UINT sheets;
  if (job.booklet)
    sheets = (d->sheet_number + 3u) / 4u * copies;
  else if (job.tiling)
    sheets = copies * d->sheet_count * job.tiles_across * job.tiles_down;
  else if (job.store_mode)
    sheets = 0;
  else if (fax && PdevGetNumber(pdev, 376) == 1 && !cover_only)
    sheets = d->sheet_count + 1u;
  else
    sheets = copies * d->sheet_count;
  JobInfo_SetEstimatedSheets(w, sheets);
}

INT JobInfo_WritePiece(PDEV* pdev, char* buffer, DWORD* more) {
  if (!pdev->job_info || !buffer || !more) return -1;
  WORD status = 0;
  return static_cast<INT>(JobInfo_WriteLines(pdev->job_info, buffer, kJobInfoPieceSize, more, &status));
}

}  // namespace morva::gfx
