// The PDEV: its private heap, the settings copy from the DC DEVMODE, the
// paper geometry, the device capabilities reported to GDI and the device
// surface whose hooks route all drawing to the driver.
#include "render/pdev.h"

#include "settings/common/common_utils.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "output/document_control.h"
#include "output/fax_jobs.h"
#include "render/paper_select.h"
#include "render/device_fonts.h"
#include "render/drawing_core.h"
#include "render/text_output.h"
#include "render/escape_receiver.h"
#include "settings/common/module_state.h"
#include "settings/common/trace_log.h"
#include "settings/database/ddd_queries.h"
#include "settings/gfx/graphics_module.h"
#include "settings/items/item_access.h"
#include "settings/items/setting_values.h"
#include "settings/stores/printer_settings.h"
#include "win/ddi_engine.h"
#include "win/errors.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/resources.h"
#include "win/window.h"

namespace morva::gfx {

namespace {

constexpr SIZE_T kHeapInitial = 8192;
constexpr WORD kDdmidFields = 6;
constexpr WORD kDdmidOrientation = 7;
constexpr WORD kDdmidPaperSize = 8;
constexpr WORD kDdmidPaperLength = 9;
constexpr WORD kDdmidPaperWidth = 10;
constexpr WORD kDdmidScale = 11;
constexpr WORD kDdmidCopies = 12;
constexpr WORD kDdmidColour = 15;
constexpr WORD kDdmidResolution = 20;
constexpr WORD kDdmidEdgeToEdge = 383;
constexpr WORD kDdmidMarginRecord = 387;
constexpr DWORD kHookAll = 0x24EB;

WORD units_to_tenths(LONG units) {
  ULONGLONG micrometres = static_cast<ULONGLONG>(static_cast<DWORD>(units)) * 25400 / 18432;
  return static_cast<WORD>((micrometres + 50) / 100);
}

void free_paper(PaperRecord* record) {
  if (record->paper) DddFreeValue(&record->paper, 0xFFFF);
  record->paper = nullptr;
}

void rotate_landscape(PaperRecord* r) {
  LONG left = r->top, top = r->width - r->right, right = r->bottom, bottom = r->width - r->left;
  r->left = left;
  r->top = top;
  r->right = right;
  r->bottom = bottom;
  std::swap(r->width, r->height);
  r->rotated = 1;
}

void release_pdev(PDEV* pdev) {
  if (!pdev) return;
  FreeEscapeReceiver(pdev);
  if (pdev->palette) EngDeletePalette(pdev->palette);
  FreeDeviceFonts(pdev);
  free_paper(&pdev->page_paper);
  free_paper(&pdev->output_paper);
  if (pdev->database) {
    LockSlotGuard lock(kSlotDatabase);
    DddClose(pdev->database);
  }
  HANDLE heap = pdev->heap;
  pdev->signature = pdev->signature_end = 0;
  HeapDestroy(heap);
}

// A DC DEVMODE of the printer-interface library: its public part of 220
// bytes, the driver part of 5792 with the tail's mark. Both sizes are
// checked before the tail is read, as nothing else says how long the
// caller's buffer is.
bool is_dc_devmode(const DEVMODEW* dm) {
  if (dm->dmSize != sizeof(DEVMODEW) || dm->dmDriverExtra != kDcDevmodeExtra) return false;
  WORD mark;
  std::memcpy(&mark, reinterpret_cast<const BYTE*>(dm) + kDriverDevmodeBytes, 2);
  return mark == kDcTailMark;
}

const LONG kChromaticity[][2] = {{6380, 3350}, {2345, 6075}, {1410, 932}, {2000, 2450},
                                 {5210, 2100}, {4750, 5100}, {3127, 3290}};

ULONG halftone_pattern(LONG dpi) {
  if (dpi >= 2400) return HT_PATSIZE_16x16_M;
  if (dpi >= 1800) return HT_PATSIZE_14x14_M;
  if (dpi >= 1200) return HT_PATSIZE_12x12_M;
  if (dpi >= 900) return HT_PATSIZE_10x10_M;
  if (dpi >= 400) return HT_PATSIZE_8x8_M;
  if (dpi >= 180) return HT_PATSIZE_6x6_M;
  return HT_PATSIZE_4x4_M;
}

// The scale in percent: the DEVMODE's when it names one, else 100; a scale
// of 0 would make every logical length zero.
LONG logical_scale(PDEV* pdev) {
  LONG scale = (PdevGetNumber(pdev, kDdmidFields) & DM_SCALE) ? PdevGetNumber(pdev, kDdmidScale) : 100;
  return scale > 0 ? scale : 100;
}

bool fill_gdi_info(PDEV* pdev, ULONG cj, ULONG* caps) {
  PrintableArea area{};
  if (!ComputePrintableArea(pdev, FALSE, &area)) return false;
  LONG dpi = PdevResolution(pdev);
  LONG scale = logical_scale(pdev);
  bool colour = PdevGetNumber(pdev, kDdmidColour) == 2;
  GDIINFO g{};
  g.ulVersion = 0x400;
  g.ulTechnology = DT_RASPRINTER;
  g.ulHorzSize = static_cast<ULONG>(MulDivHalfUp(area.width, 10, scale));
  g.ulVertSize = static_cast<ULONG>(MulDivHalfUp(area.height, 10, scale));
  g.ulHorzRes = static_cast<ULONG>(MulDivHalfUp(area.width, dpi, 254));
  g.ulVertRes = static_cast<ULONG>(MulDivHalfUp(area.height, dpi, 254));
  g.cBitsPixel = colour ? 24 : 1;
  g.cPlanes = 1;
  g.ulNumColors = colour ? (PdevGetEffective(pdev, 464) == 1 ? 0xFFFFFF : 16) : 2;
  g.ulLogPixelsX = g.ulLogPixelsY = static_cast<ULONG>(pdev->logical_dpi);
  g.flTextCaps = 0x19F7;
  g.ulAspectX = g.ulAspectY = static_cast<ULONG>(dpi);
  g.ulAspectXY = static_cast<ULONG>(dpi * 1414 / 1000);
  g.xStyleStep = g.yStyleStep = 1;
  g.denStyleStep = static_cast<ULONG>(dpi / 25);
  g.ptlPhysOffset = {MulDivHalfUp(area.left, dpi, 254), MulDivHalfUp(area.top, dpi, 254)};
  g.szlPhysSize = {MulDivHalfUp(area.phys_width, dpi, 254), MulDivHalfUp(area.phys_height, dpi, 254)};
  CIECHROMA* chroma[] = {&g.ciDevice.Red, &g.ciDevice.Green, &g.ciDevice.Blue, &g.ciDevice.Cyan,
                         &g.ciDevice.Magenta, &g.ciDevice.Yellow, &g.ciDevice.AlignmentWhite};
  for (int i = 0; i < 7; ++i) *chroma[i] = {kChromaticity[i][0], kChromaticity[i][1], 0};
  g.ciDevice.RedGamma = g.ciDevice.GreenGamma = g.ciDevice.BlueGamma = 12500;
  g.ciDevice.MagentaInCyanDye = 585;
  g.ciDevice.YellowInCyanDye = 120;
  g.ciDevice.MagentaInYellowDye = 10000;
  g.ulPrimaryOrder = 0;
  g.ulHTPatternSize = halftone_pattern(dpi);
  g.ulHTOutputFormat = colour && PdevGetNumber(pdev, 270) != 1 ? HT_FORMAT_4BPP : HT_FORMAT_1BPP;
  g.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
  std::memcpy(caps, &g, std::min<std::size_t>(cj, std::min<std::size_t>(304, sizeof g)));
  return true;
}

void set_face(LOGFONTW* lf, std::u16string_view face, BYTE pitch_and_family) {
  std::memset(lf->lfFaceName, 0, sizeof lf->lfFaceName);
  std::copy(face.begin(), face.end(), lf->lfFaceName);
  lf->lfPitchAndFamily = pitch_and_family;
  lf->lfCharSet = ANSI_CHARSET;
}

bool fill_dev_info(PDEV* pdev, ULONG cj, DEVINFO* out) {
  DEVINFO d{};
  d.flGraphicsCaps = 0x11F;
  if (PdevGetNumber(pdev, 1333) == 0) d.flGraphicsCaps |= GCAPS_DONTJOURNAL;
  const ULONG fonts = pdev->device_fonts ? pdev->device_fonts->reported : 0;
  if (fonts) {
    // GDI's default and stock fonts are taken from the device font the
    // settings name; a device without it cannot give GDI its defaults.
    if (!DefaultDeviceFontLogfont(pdev, &d)) return false;
    d.lfAnsiVarFont = d.lfAnsiFixFont = d.lfDefaultFont;
    set_face(&d.lfAnsiVarFont, u"Helvetica", 0x22);
    set_face(&d.lfAnsiFixFont, u"Courier", 0x31);
  }
  // Device fonts switched off, or a job drawn by the render plug-in: GDI
  // renders every text itself.
  d.cFonts = PdevGetNumber(pdev, 292) == 1 || PdevGetEffective(pdev, 1343) == 1 ? 0 : fonts;
  d.iDitherFormat = BMF_24BPP;
  if (pdev->palette) EngDeletePalette(pdev->palette);
  pdev->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  if (!pdev->palette) return false;
  // The palette field is not pointer-aligned in the record.
  std::memcpy(reinterpret_cast<BYTE*>(&d) + offsetof(DEVINFO, hpalDefault), &pdev->palette, sizeof pdev->palette);
  std::memcpy(out, &d, std::min<std::size_t>(cj, std::min<std::size_t>(300, sizeof d)));
  return true;
}

// A paper's form name, or its size in millimetres when it has none.
std::u16string paper_name(const PaperRecord& r) {
  const std::u16string name(r.form_name, std::find(r.form_name, std::end(r.form_name), u'\0'));
  if (!name.empty()) return name;
  auto mm = [](LONG v) { return std::to_string((v * 254 / 18432 + 5) / 10); };
  const std::string size = mm(r.width) + " x " + mm(r.height) + " mm";
  return std::u16string(size.begin(), size.end());
}

}  // namespace


void PdevSettingsChanged(PDEV* pdev) { pdev->answers.valid = 0; }

void PdevSettingsMayHaveChanged(PDEV* pdev) {
  const SettingsAnswers& a = pdev->answers;
  if (!a.valid || a.printer_data != pdev->printer_data ||
      std::memcmp(a.settings_read, pdev->settings, sizeof a.settings_read) != 0 ||
      (pdev->printer_data && std::memcmp(a.printer_data_read, pdev->printer_data, sizeof a.printer_data_read) != 0))
    PdevSettingsChanged(pdev);
}

namespace {

// Empties the kept answers and starts a new generation; kept apart so the
// check every call makes stays short.
[[gnu::noinline]] void renew_answers(PDEV* pdev, unsigned long long writes) {
  SettingsAnswers& a = pdev->answers;
  std::memset(a.slots, 0, sizeof a.slots);
  std::memset(a.effective, 0, sizeof a.effective);
  a.valid = 1;
  a.writes = writes;
  a.printer_data = pdev->printer_data;
  std::memcpy(a.settings_read, pdev->settings, sizeof a.settings_read);
  if (pdev->printer_data) std::memcpy(a.printer_data_read, pdev->printer_data, sizeof a.printer_data_read);
  static std::atomic<unsigned long long> generations{0};
  a.generation = generations.fetch_add(1, std::memory_order_relaxed) + 1;
}

unsigned long long fresh_answers(PDEV* pdev) {
  SettingsAnswers& a = pdev->answers;
  const unsigned long long writes = DdmValueWrites();
  if (!a.valid || a.writes != writes || a.printer_data != pdev->printer_data) renew_answers(pdev, writes);
  return writes;
}

// The kept answers, emptied first when they may no longer hold; the data
// manager's write count as they stand.

// The two slots an answer may be kept in: by the DDMID's low bits, and by
// those added to the rest, so that settings whose low bits meet (the print
// header's 1296-1301 and the drawing calls' 16-21) are kept together.
std::size_t first_slot(WORD ddmid) { return ddmid % SettingsAnswers::kSlots; }
std::size_t second_slot(WORD ddmid) { return (ddmid + ddmid / SettingsAnswers::kSlots) % SettingsAnswers::kSlots; }

SettingsAnswer* slot_holding(SettingsAnswers& a, WORD ddmid) {
  SettingsAnswer& first = a.slots[first_slot(ddmid)];
  if (first.kept && first.ddmid == ddmid) return &first;
  SettingsAnswer& second = a.slots[second_slot(ddmid)];
  if (second.kept && second.ddmid == ddmid) return &second;
  return nullptr;
}

// GetDdmValue on the PDEV's settings, with outputs that start at zero,
// answered from the kept answers where they still hold.
WORD settings_value(PDEV* pdev, WORD ddmid, WORD* type, DWORD* size, DWORD_PTR* value) {
  SettingsAnswers& a = pdev->answers;
  const unsigned long long writes = fresh_answers(pdev);
  if (const SettingsAnswer* kept = slot_holding(a, ddmid)) {
    *type = kept->type;
    *size = kept->size;
    *value = kept->value;
    return kept->status;
  }
  *type = 0;
  *size = 0;
  *value = 0;
  const WORD status = GetDdmValue(ddmid, pdev->settings, pdev->printer_data, type, size, value);
  // An unbound data manager may be bound later: that answer is not kept,
  // nor one read while a write ran.
  if (status != kDdmNotBound && DdmValueWrites() == writes) {
    SettingsAnswer& first = a.slots[first_slot(ddmid)];
    SettingsAnswer& second = a.slots[second_slot(ddmid)];
    SettingsAnswer& slot = !first.kept || second.kept ? first : second;
    slot = SettingsAnswer{ddmid, *type, status, 1, *size, *value};
  }
  return status;
}

// The answer kept for `ddmid` while the kept answers hold, as
// settings_value would give it without reading anything; null when it
// would have to ask.
const SettingsAnswer* kept_answer(PDEV* pdev, WORD ddmid) {
  SettingsAnswers& a = pdev->answers;
  const SettingsAnswer* slot = slot_holding(a, ddmid);
  if (!slot || !a.valid || a.printer_data != pdev->printer_data) return nullptr;
  return a.writes == DdmValueWrites() ? slot : nullptr;
}

LONG number_of(WORD type, DWORD_PTR value) {
  switch (type) {
    case 2: return static_cast<SHORT>(value);
    case 3: return static_cast<WORD>(value);
    case 8: return static_cast<BYTE>(value);
    default: return static_cast<LONG>(value);
  }
}

[[gnu::noinline]] LONG asked_number(PDEV* pdev, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  DWORD_PTR value = 0;
  if (settings_value(pdev, ddmid, &type, &size, &value) != 0) return 0;
  return number_of(type, value);
}

[[gnu::noinline]] const WCHAR* asked_string(PDEV* pdev, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  DWORD_PTR value = 0;
  if (settings_value(pdev, ddmid, &type, &size, &value) != 0 || type != 6) return nullptr;
  return reinterpret_cast<const WCHAR*>(value);
}

}  // namespace

unsigned long long RenewedAnswersGeneration(PDEV* pdev) {
  fresh_answers(pdev);
  return pdev->answers.generation;
}

// The drawing calls ask the same few settings again and again: a kept
// answer is taken without setting up the full question.
LONG PdevGetNumber(PDEV* pdev, WORD ddmid) {
  if (const SettingsAnswer* kept = kept_answer(pdev, ddmid)) return kept->status != 0 ? 0 : number_of(kept->type, kept->value);
  return asked_number(pdev, ddmid);
}

LONG PdevGetEffective(PDEV* pdev, WORD ddmid) {
  const unsigned long long writes = fresh_answers(pdev);
  EffectiveAnswer& slot = pdev->answers.effective[ddmid % SettingsAnswers::kEffectiveSlots];
  if (slot.kept && slot.ddmid == ddmid) return slot.value;
  const LONG value = GetEffectiveItemValue(pdev->settings, pdev->printer_data, ddmid);
  // Kept as the plain answers are: not from an unbound data manager, nor
  // read while a write ran.
  WORD type = 0;
  DWORD size = 0;
  DWORD_PTR plain = 0;
  if (DdmValueWrites() == writes && settings_value(pdev, ddmid, &type, &size, &plain) != kDdmNotBound)
    slot = EffectiveAnswer{ddmid, 1, value};
  return value;
}

const WCHAR* PdevGetString(PDEV* pdev, WORD ddmid) {
  if (const SettingsAnswer* kept = kept_answer(pdev, ddmid))
    return kept->status != 0 || kept->type != 6 ? nullptr : reinterpret_cast<const WCHAR*>(kept->value);
  return asked_string(pdev, ddmid);
}

std::u16string PdevGetText(PDEV* pdev, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  DWORD_PTR value = 0;
  if (settings_value(pdev, ddmid, &type, &size, &value) != 0 || type != 6) return {};
  // The engine's size is the text's length within its field, plus the
  // terminator it may lack.
  const auto* text = reinterpret_cast<const BYTE*>(value);
  const DWORD chars = size >= 2 ? (size - 2) / 2 : 0;
  std::u16string out(chars, u'\0');
  for (DWORD i = 0; i < chars; ++i) out[i] = static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8));
  return out;
}

DWORD PdevCapabilities(PDEV* pdev) {
  if (!pdev->capability_bits_kept) {
    pdev->capability_bits = pdev->database ? DddGetFieldValue(&pdev->database->main, 26, 4, 0) : 0;
    pdev->capability_bits_kept = 1;
  }
  return pdev->capability_bits;
}

BOOL PdevCapabilityWords(PDEV* pdev, DeviceCapabilityBits* out) {
  if (pdev->capability_words_state == 0) {
    DeviceCapabilityBits bits{};
    const bool read = LoadCapabilityBits(pdev->database, &bits);
    std::memcpy(pdev->capability_words, bits.words, sizeof bits.words);
    pdev->capability_words_state = read ? 1 : 2;
  }
  std::memcpy(out->words, pdev->capability_words, sizeof out->words);
  return pdev->capability_words_state == 1;
}

LONG PdevResolution(PDEV* pdev) {
  LONG dpi = PdevGetNumber(pdev, kDdmidResolution);
  return dpi > 0 ? dpi : 600;
}

LONG MulDivHalfUp(LONG a, LONG b, LONG c) {
  if (c == 0) return 0;
  LONGLONG p = static_cast<LONGLONG>(a) * b;
  LONGLONG q = p / c;
  if ((p % c) * 10 / c > 4) ++q;
  return static_cast<LONG>(q);
}

namespace {

bool same_form_name(const WCHAR* a, const WCHAR* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return true;
}

// The geometry of the form `name`, read once per job.
INT form_geometry(PDEV* pdev, const WCHAR* name, LONG geometry[6]) {
  FormGeometryCache& c = pdev->form;
  constexpr std::size_t n = sizeof c.name / sizeof c.name[0];
  if (!c.valid || !same_form_name(c.name, name, n)) {
    const INT status = GetFormGeometry(pdev->printer, name, 0, c.geometry);
    if (status != kFormStatusOk) {
      c.valid = 0;
      return status;
    }
    std::memcpy(c.name, name, sizeof c.name);
    c.valid = 1;
  }
  std::memcpy(geometry, c.geometry, sizeof c.geometry);
  return kFormStatusOk;
}

}  // namespace

void ForgetFormGeometry(PDEV* pdev) {
  if (pdev) pdev->form.valid = 0;
}

BOOL OwnMarginsFitPage(PDEV* pdev, const WORD margins[4]) {
  const LONG width = units_to_tenths(pdev->page_paper.width), height = units_to_tenths(pdev->page_paper.height);
  const bool landscape = PdevGetNumber(pdev, kDdmidOrientation) == 2;
  const LONG sides = LONG{margins[0]} + margins[1], ends = LONG{margins[2]} + margins[3];
  return (landscape ? ends : sides) < width && (landscape ? sides : ends) < height;
}

namespace {

bool own_margins_fit(PDEV* pdev, const DcPaperRecord& m) {
  const WORD margins[4] = {m.left, m.right, m.top, m.bottom};
  return OwnMarginsFitPage(pdev, margins) != FALSE;
}

}  // namespace

BOOL OwnMarginsLeaveNoArea(PDEV* pdev, std::u16string* why) {
  const DcPaperRecord& m = pdev->margins[0];
  if (PdevGetNumber(pdev, kDdmidMarginRecord) != 1 || m.paper_size != PdevGetNumber(pdev, kDdmidPaperSize))
    return FALSE;
  PrintableArea area{};
  if (!ComputePrintableArea(pdev, FALSE, &area) || own_margins_fit(pdev, m)) return FALSE;
  if (why) {
    auto mm = [](LONG tenths) {
      const std::string text =
          std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " mm";
      return std::u16string(text.begin(), text.end());
    };
    *why = u"The margins set for this paper (setting 387: left " + mm(m.left) + u", right " + mm(m.right) +
           u", top " + mm(m.top) + u", bottom " + mm(m.bottom) + u") leave no printable area on the " +
           mm(area.phys_width) + u" x " + mm(area.phys_height) +
           u" sheet; the pages print " +
           (PdevGetEffective(pdev, kDdmidEdgeToEdge) == 1 ? u"to the paper's edges (edge to edge, setting 383)."
                                                          : u"within the paper's own margins.");
  }
  return TRUE;
}

BOOL ComputePrintableArea(PDEV* pdev, BOOL use_second, PrintableArea* out) {
  const PaperRecord& r = pdev->page_paper;
  if (r.width <= 0 || r.height <= 0) return FALSE;
  if (!r.paper) {
    // A sheet the database does not know: its imageable area, centred.
    out->phys_width = units_to_tenths(r.width);
    out->phys_height = units_to_tenths(r.height);
    out->width = units_to_tenths(r.right - r.left);
    out->height = units_to_tenths(r.bottom - r.top);
    out->left = out->width < out->phys_width ? static_cast<WORD>((out->phys_width - out->width) / 2) : 0;
    out->top = out->height < out->phys_height ? static_cast<WORD>((out->phys_height - out->height) / 2) : 0;
    return TRUE;
  }
  // A database paper: the spooler's form of its name gives the sheet, the
  // paper's margins the area, kept within the paper's area bounds.
  LONG form[6];
  if (form_geometry(pdev, r.form_name, form) != kFormStatusOk) return FALSE;
  DddPair lb{}, rt{}, low{}, high{};
  if (DddGetPaperMarginPairs(r.paper, &lb, &rt) != DDD_OK) lb = rt = {0, 0};
  if (DddGetPaperArea(r.paper, &low) != DDD_OK) low = {0, 0};
  if (DddGetPaperArea2(r.paper, &high) != DDD_OK) high = {0xFFFF, 0xFFFF};
  WORD width = static_cast<WORD>(form[0] - lb.first - rt.first);
  WORD height = static_cast<WORD>(form[1] - lb.second - rt.second);
  width = std::max(std::min(width, high.first), low.first);
  height = std::max(std::min(height, high.second), low.second);
  // The sheet is the page's own (a custom size near the paper keeps it).
  const WORD phys_width = units_to_tenths(r.rotated ? r.height : r.width);
  const WORD phys_height = units_to_tenths(r.rotated ? r.width : r.height);
  if (r.rotated) {
    *out = {height, width, phys_height, phys_width, lb.second, lb.first};
  } else {
    *out = {width, height, phys_width, phys_height, lb.first, rt.second};
  }
  if (PdevGetEffective(pdev, kDdmidEdgeToEdge) == 1) {
    out->width = out->phys_width;
    out->height = out->phys_height;
    out->left = out->top = 0;
  }
  // Margins the printer interface stored for this paper win, edge to edge
  // or not, where they leave an area on the sheet: margins at or past a
  // side of the paper (each within its own range, their sum need not be)
  // are not taken, and the user is told when the DC is made
  // (OwnMarginsLeaveNoArea).
  const DcPaperRecord& m = use_second && pdev->margins[1].paper_size ? pdev->margins[1] : pdev->margins[0];
  if (PdevGetNumber(pdev, kDdmidMarginRecord) == 1 && m.paper_size == PdevGetNumber(pdev, kDdmidPaperSize) &&
      own_margins_fit(pdev, m)) {
    if (PdevGetNumber(pdev, kDdmidOrientation) != 2) {
      out->width = static_cast<WORD>(out->phys_width - m.left - m.right);
      out->height = static_cast<WORD>(out->phys_height - m.top - m.bottom);
      out->left = m.left;
      out->top = m.top;
    } else {
      out->width = static_cast<WORD>(out->phys_width - m.top - m.bottom);
      out->height = static_cast<WORD>(out->phys_height - m.left - m.right);
      out->left = m.bottom;
      out->top = m.left;
    }
  }
  return TRUE;
}

}  // namespace morva::gfx

using namespace morva::gfx;

extern "C" {

namespace {

DHPDEV enable_pdev(DEVMODEW* pdm, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                   DEVINFO* pdi, HDEV hdev, HANDLE hDriver) {
  if (!pdevcaps || !pdi || !hdev || !hDriver || !pdm) return nullptr;
  HANDLE heap = HeapCreate(0, kHeapInitial, 0);
  if (!heap) return nullptr;
  auto* pdev = static_cast<PDEV*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(PDEV)));
  if (!pdev) {
    HeapDestroy(heap);
    return nullptr;
  }
  pdev->heap = heap;
  pdev->printer = hDriver;
  pdev->hdev = hdev;
  if (!LoadDataManager(GetDriverModuleHandle())) {
    HeapDestroy(heap);
    return nullptr;
  }
  LoadResourceModule();
  auto fail = [&]() -> DHPDEV {
    release_pdev(pdev);
    ReleaseResourceModule();
    ReleaseDataManager();
    return nullptr;
  };
  // Only the DC DEVMODE of the printer-interface library carries what the
  // page geometry needs.
  if (!is_dc_devmode(pdm)) return fail();
  const BYTE* tail = reinterpret_cast<const BYTE*>(pdm) + kDriverDevmodeBytes;
  std::memcpy(pdev->settings, pdm, kDriverDevmodeBytes);
  reinterpret_cast<DEVMODEW*>(pdev->settings)->dmDriverExtra = kDriverDevmodeExtra;
  PdevSettingsChanged(pdev);
  std::memcpy(&pdev->margins[0], tail + 2, sizeof(DcPaperRecord));
  std::memcpy(&pdev->paper_list_mode, tail + 16, 4);
  std::memcpy(&pdev->colour_enforced, tail + 20, 4);
  {
    LockSlotGuard lock(kSlotDatabase);
    pdev->database = DddOpen(hDriver);
  }
  if (!pdev->database) return fail();
  pdev->signature = pdev->signature_end = kPdevSignature;
  pdev->printer_data = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, kPrinterDataBytes));
  if (!pdev->printer_data || ReadPrinterSettings(hDriver, pdev->printer_data, pdev->database) != 1) return fail();
  // A DC DEVMODE that reached the driver without its merge (or was changed
  // after it) may hold a value its setting does not take.
  MendSettingValues(pdev->database, pdev->settings, pdev->printer_data);
  PdevSettingsChanged(pdev);
  if (!SelectPaperRecord(pdev, &pdev->page_paper)) return fail();
  if (!SelectOutputPaperRecord(pdev, pdev->page_paper, &pdev->output_paper)) return fail();
  if ((PdevGetNumber(pdev, kDdmidFields) & DM_ORIENTATION) && PdevGetNumber(pdev, kDdmidOrientation) == 2)
    rotate_landscape(&pdev->page_paper);
  pdev->logical_dpi = logical_scale(pdev) * PdevResolution(pdev) / 100;
  pdev->copies = PdevGetNumber(pdev, kDdmidCopies);
  pdev->announced = 0;
  pdev->device_class_flag = GetDeviceClass(pdev->database) == 2 ? 1 : 0;  // a fax device
  LoadDeviceFonts(pdev);
  // Text in TrueType fonts needs the list to find its device fonts.
  if (!LoadFontSubstitutionList(pdev)) return fail();
  if (!fill_gdi_info(pdev, cjCaps, pdevcaps) || !fill_dev_info(pdev, cjDevInfo, pdi)) return fail();
  if (std::u16string why; OwnMarginsLeaveNoArea(pdev, &why))
    MessageBoxW(GetActiveWindow(), why.c_str(), nullptr, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
  for (ULONG i = 0; phsurfPatterns && i < cPat; ++i) phsurfPatterns[i] = nullptr;
  if (GetTraceFlags() & 0x10000) {
    TraceDumpItemRange(0x10000, u"<INPUT  DEVMODE>", pdm, pdev->printer_data);
    TraceDumpItemRange(0x10000, u"<OUTPUT DEVMODE>", pdev->settings, pdev->printer_data);
  }
  return reinterpret_cast<DHPDEV>(pdev);
}

void disable_pdev(PDEV* pdev) {
  if (IsValidPdev(pdev)) {
    if ((pdev->flags & kPdevDocStarted) && !(pdev->flags & kPdevSuperseded)) EndDocumentCleanup(pdev);
    FreeClipPathCache(pdev);
    ReleaseGlyphSets(pdev);
    release_pdev(pdev);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  ReleaseResourceModule();
  ReleaseDataManager();
}

// Helpers of the entry points below, with C++ linkage.
extern "C++" {
constexpr UINT kWarningCaptionId = 6;
constexpr UINT kPaperKeptTextId = 19;

// A page that asks for a paper of its own while the document keeps the
// paper it began with: the page prints on the document's paper, and the
// user is told so rather than finding it out on the printed sheet.
void tell_paper_kept(const PaperRecord& asked, const PaperRecord& kept) {
  const LONG tolerance = 2 * 18432 * 10 / 254;  // 2 mm
  if (std::abs(std::min(asked.width, asked.height) - std::min(kept.width, kept.height)) <= tolerance &&
      std::abs(std::max(asked.width, asked.height) - std::max(kept.width, kept.height)) <= tolerance)
    return;
  HMODULE resources = GetResourceModule();
  std::u16string text(1024, u'\0'), caption(64, u'\0');
  const INT n = resources ? LoadStringW(resources, kPaperKeptTextId, text.data(), 1024) : 0;
  const INT c = resources ? LoadStringW(resources, kWarningCaptionId, caption.data(), 64) : 0;
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  caption.resize(c > 0 ? static_cast<std::size_t>(c) : 0);
  if (text.empty()) text = u"A page asks for the paper %1, but this document prints every page on %2.";
  for (const auto& [mark, value] : {std::make_pair(std::u16string(u"%1"), paper_name(asked)),
                                    std::make_pair(std::u16string(u"%2"), paper_name(kept))})
    for (std::size_t at = text.find(mark); at != std::u16string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  MessageBoxW(GetActiveWindow(), text.c_str(), caption.empty() ? nullptr : caption.c_str(),
              MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}
}  // extern "C++"

BOOL reset_pdev(PDEV* old_pdev, PDEV* new_pdev) {
  if (!IsValidPdev(old_pdev) || !IsValidPdev(new_pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (old_pdev->flags & kPdevDocStarted) std::memcpy(new_pdev->font_page_state, old_pdev->font_page_state, 8);
  // The document is marked for new page geometry at its next page; an
  // aborted document or an open logical page refuses the reset.
  INT marked = MarkPdevReset(old_pdev, new_pdev);
  if ((old_pdev->flags & kPdevDocStarted) || old_pdev->announced) {
    new_pdev->job_id = old_pdev->job_id;
    new_pdev->margins[1] = new_pdev->margins[0];
    new_pdev->margins[0] = old_pdev->margins[0];
    // The document moves with its objects; the old PDEV forgets them.
    new_pdev->document = old_pdev->document;
    new_pdev->writer = old_pdev->writer;
    new_pdev->stream = old_pdev->stream;
    old_pdev->document = nullptr;
    old_pdev->writer = nullptr;
    old_pdev->stream = nullptr;
    if (new_pdev->document) new_pdev->document->owner = new_pdev;
    new_pdev->job_info = old_pdev->job_info;
    old_pdev->job_info = nullptr;
    new_pdev->images = old_pdev->images;
    old_pdev->images = nullptr;
    // The escape state belongs to the job; a DC reset before any document
    // starts the new PDEV with its own.
    CarryEscapeReceiver(old_pdev, new_pdev);
  }
  if (new_pdev->document && (new_pdev->document->state & kDocOutputBegun)) {
    // The job keeps the settings it began with, except the page's paper
    // and orientation.
    static constexpr WORD kCarried[] = {kDdmidOrientation, kDdmidPaperSize, kDdmidPaperLength, kDdmidPaperWidth,
                                        19, 13};
    BYTE fresh[kDriverDevmodeBytes];
    std::memcpy(fresh, new_pdev->settings, sizeof fresh);
    std::memcpy(new_pdev->settings, old_pdev->settings, sizeof fresh);
    PdevSettingsChanged(new_pdev);
    for (WORD id : kCarried) CopySettingValue(id, new_pdev->settings, fresh, new_pdev->printer_data);
    if (PdevGetNumber(old_pdev, 1350)) {
      DWORD duplex = static_cast<DWORD>(PdevGetNumber(new_pdev, 16));
      WORD type = 0;
      DWORD size = 0;
      DWORD_PTR value = 0;
      if (GetDdmValue(16, fresh, new_pdev->printer_data, &type, &size, &value) == 0) duplex = static_cast<DWORD>(value);
      SetDdmValueByType(16, new_pdev->settings, new_pdev->printer_data, type, duplex);
    }
    // The sheet stays the job's unless page state is kept or the sheet
    // follows the page.
    const DocumentControl* d = new_pdev->document;
    if (!d->keep_page_state && !d->job.output_follows_page) {
      tell_paper_kept(new_pdev->output_paper, old_pdev->output_paper);
      free_paper(&new_pdev->output_paper);
      new_pdev->output_paper = old_pdev->output_paper;
      old_pdev->output_paper.paper = nullptr;
    }
  } else if (new_pdev->document) {
    CopyDevmodeExtension(new_pdev->settings, old_pdev->settings);
    PdevSettingsChanged(new_pdev);
    if (old_pdev->device_class_flag)
      CarryOverJobFileSettings(new_pdev->settings, old_pdev->settings, new_pdev->printer_data);
    SetDdmValueByType(334, new_pdev->settings, new_pdev->printer_data, 1,
                      static_cast<DWORD>(PdevGetNumber(old_pdev, 334)));
  }
  // Only a document that moved continues on the new PDEV; after a reset
  // before any document the next start opens one of its own, else the DC
  // would take drawing calls with no document to draw into.
  if (new_pdev->document) new_pdev->flags |= kPdevCarriedOver;
  new_pdev->flags |= old_pdev->flags & (kPdevDocStarted | kPdevPageBeforeOutput);
  old_pdev->flags |= kPdevSuperseded;
  new_pdev->announced = old_pdev->announced;
  if (marked != 0) return FALSE;
  std::memcpy(new_pdev->snapshot, old_pdev->snapshot, kDriverDevmodeBytes);
  if (GetTraceFlags() & 0x20000) {
    TraceDumpItemRange(0x20000, u"<OLD DEVMODE>", old_pdev->settings, old_pdev->printer_data);
    TraceDumpItemRange(0x20000, u"<NEW DEVMODE>", new_pdev->settings, new_pdev->printer_data);
  }
  return TRUE;
}

HSURF enable_surface(PDEV* pdev) {
  if (!IsValidPdev(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PrintableArea area{};
  if (!ComputePrintableArea(pdev, TRUE, &area)) return nullptr;
  LONG dpi = PdevResolution(pdev);
  SIZEL size{MulDivHalfUp(area.width, dpi, 254), MulDivHalfUp(area.height, dpi, 254)};
  HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
  if (!surface) return nullptr;
  if (!EngAssociateSurface(surface, pdev->hdev, kHookAll)) {
    EngDeleteSurface(surface);
    return nullptr;
  }
  pdev->surface = surface;
  return surface;
}

}  // namespace

MORVA_EXPORT DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                                  ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR,
                                  HANDLE hDriver) {
  TraceEnter(u"DrvEnablePDEV");
  ReloadTraceSettings();
  DHPDEV r = enable_pdev(pdm, cPat, phsurfPatterns, cjCaps, pdevcaps, cjDevInfo, pdi, hdev, hDriver);
  TraceLeave(u"DrvEnablePDEV RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(r)));
  return r;
}

MORVA_EXPORT void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  TraceEnter(u"DrvCompletePDEV");
  auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (IsValidPdev(pdev))
    pdev->hdev = hdev;
  else
    SetLastError(ERROR_INVALID_PARAMETER);
  TraceLeave(u"DrvCompletePDEV");
}

MORVA_EXPORT BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  TraceEnter(u"DrvResetPDEV");
  BOOL r = reset_pdev(reinterpret_cast<PDEV*>(dhpdevOld), reinterpret_cast<PDEV*>(dhpdevNew));
  TraceLeave(u"DrvResetPDEV RetValue = %d", r);
  return r;
}

MORVA_EXPORT void DrvDisablePDEV(DHPDEV dhpdev) {
  TraceEnter(u"DrvDisablePDEV");
  disable_pdev(reinterpret_cast<PDEV*>(dhpdev));
  TraceLeave(u"DrvDisablePDEV");
}

MORVA_EXPORT HSURF DrvEnableSurface(DHPDEV dhpdev) {
  TraceEnter(u"DrvEnableSurface");
  HSURF r = enable_surface(reinterpret_cast<PDEV*>(dhpdev));
  TraceLeave(u"DrvEnableSurface RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(r)));
  return r;
}

MORVA_EXPORT void DrvDisableSurface(DHPDEV dhpdev) {
  TraceEnter(u"DrvDisableSurface");
  auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (IsValidPdev(pdev)) {
    if (pdev->surface) EngDeleteSurface(pdev->surface);
    pdev->surface = nullptr;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  TraceLeave(u"DrvDisableSurface");
}

}  // extern "C"
