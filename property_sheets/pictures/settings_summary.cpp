// The settings summary line and the zoom from the document paper onto the
// output paper.
#include "property_sheets/pictures/settings_summary.h"

#include <algorithm>
#include <string>

#include "engine/control_handlers.h"
#include "fax/key_list.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_records.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_queries.h"
#include "settings/database/ddd_records.h"
#include "settings/devmode/paper_size_list.h"
#include "settings/items/item_access.h"
#include "settings/items/item_info.h"
#include "win/codepage.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/resources.h"
#include "win/window.h"

namespace {

// The custom paper, whose size comes from settings 1863 and 1864 in GetPaperAreas.
constexpr LONG kCustomPaper = 256;
// An output paper with this value prints on the document's paper: the summary names no output
// paper and the zoom uses the source paper on both sides.
constexpr LONG kSameAsDocument = 267;

// False when the item cannot be read; *value is then left unchanged.
bool read(const SheetContext* c, WORD ddmid, LONG* value) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, c->current.devmode, c->current.printer_data, &type, &size, &v) != 0) return false;
  *value = GetTypedValue(type, &v);
  return true;
}

// The slot of a user-defined paper, or -1.
int user_slot(LONG id) {
  // Maps 262-266 to slots 0-4 and 287-301 to slots 5-19 (290 gives 8). A slot selects the size
  // settings 5889+slot and 5909+slot.
  if (id >= 262 && id <= 266) return static_cast<int>(id - 262);
  if (id >= 287 && id <= 301) return static_cast<int>(id - 282);
  return -1;
}

// Limits to 0..65535: -3 becomes 0 and 70000 becomes 65535.
WORD clamp_word(LONG v) { return static_cast<WORD>(std::clamp<LONG>(v, 0, 0xFFFF)); }

std::u16string resource_text(UINT id, int max_chars) {
  WCHAR buffer[64] = {};
  // The buffer length passed is at most max_chars + 1, so at most max_chars characters are loaded.
  // A count of 0 or less gives an empty string.
  const INT n = LoadStringW(GetResourceModule(), id, buffer, std::min(64, max_chars + 1));
  return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::u16string paper_name(const SheetContext* c, LONG id) {
  DddHandle* db = c->state->database;
  // Papers the model's own list adds have no record: the list names them.
  if (HasPaperSizeList(db) && id >= kFirstAddedPaperId) {
    const WCHAR* listed = nullptr;
    if (FindPaperSize(db, kPaperKeyDriverId, static_cast<DWORD_PTR>(id), kPaperResultName, &listed) ==
            kPaperListOk &&
        listed)
      return listed;
  }
  WCHAR* name = nullptr;
  std::u16string out;
  // The record's name is allocated by the call and freed here after copying. A missing record
  // gives an empty string.
  if (DddGetRecordName(&db->main, &db->linked, DDD_KIND_PAPER, clamp_word(id), 0, &name) == DDD_OK && name) {
    out = name;
    GlobalFree(name);
  }
  return out;
}

// A paper's name cut before its size: the text before the last "(", less
// one trailing separator (string 2009).
std::u16string trim_paper_name(const std::u16string& text) {
  // For example, "Letter (8.5 x 11)" becomes "Letter ". If that ends with the separator text, its
  // last character is dropped. Text without "(" is returned whole.
  const size_t open = text.rfind(u'(');
  if (open == std::u16string::npos) return text;
  std::u16string name = text.substr(0, open);
  const std::u16string separator = resource_text(2009, 8);
  if (!separator.empty() && name.size() >= separator.size() &&
      name.compare(name.size() - separator.size(), separator.size(), separator) == 0)
    name.pop_back();
  return name;
}

// The text the setting's list shows for its current value (user papers by
// the names their users gave them), trimmed to the paper's name unless the
// model lists its papers itself; the paper record's name when the sheet
// holds no choice list of the setting.
std::u16string paper_text(const SheetContext* c, WORD ddmid, LONG id) {
  const bool listed = HasPaperSizeList(c->state->database) != 0;
  const DialogTableSet* tables = c->state->dialog_tables;
  // The choice list cached for the setting, looked up under any second key; with no dialog tables
  // or no entry, the record name is used.
  const auto* cached =
      tables ? static_cast<const CachedItem*>(KeyList_FindData(tables->item_infos, ddmid, kKeyListAnyKey2)) : nullptr;
  const ItemInfo* info = cached ? cached->info : nullptr;
  for (LONG i = 0; info && i < info->count; ++i) {
    // Finds the choice whose typed value equals the paper id.
    if (GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, i)) != id) continue;
    LPCWSTR text = ItemInfo_GetChoiceText(info, i);
    // A matching choice without text falls back to the record name rather than trying later
    // choices.
    if (!text) break;
    std::u16string shown = text;
    // Only the text before the last carriage return is shown.
    const size_t cut = shown.rfind(u'\r');
    if (cut != std::u16string::npos) shown.resize(cut);
    return listed ? shown : trim_paper_name(shown);
  }
  return paper_name(c, id);
}

}  // namespace

// Returns 0 on a null argument. Otherwise it starts from the whole or printable size and shortens
// one side for a binding margin. It then scales for layout mode 1.
INT GetPlacedArea(const PaperAreas* paper, BOOL whole, const PlacementSettings* p, LONG* width, LONG* length) {
  if (!paper || !p || !width || !length) return 0;
  LONG w = whole ? paper->size[0] : paper->printable[0];
  LONG l = whole ? paper->size[1] : paper->printable[1];
  if (p->binding_on && p->binding_position != 0) {
    const LONG lead_w = whole ? 0 : paper->lead[0], lead_l = whole ? 0 : paper->lead[1];
    const LONG trail_w = whole ? 0 : paper->trail[0], trail_l = whole ? 0 : paper->trail[1];
    const LONG m = p->binding_margin;
    switch (p->binding_position) {
      // Each position tests one margin against the binding margin. Width 2100, lead 50, trail 50,
      // margin 100 at position 1: 50 < 100, so w = 2100 - 50 - 100 = 1950. With whole, the margins
      // count as 0, so any positive margin applies.
      case 1: case 3: if (lead_w < m) w = paper->size[0] - trail_w - m; break;
      case 2: case 7: if (trail_w < m) w = paper->size[0] - lead_w - m; break;
      case 4: case 8: if (lead_l < m) l = paper->size[1] - m - trail_l; break;
      case 5: case 6: if (trail_l < m) l = paper->size[1] - m - lead_l; break;
      default: break;
    }
  }
  if (p->layout_mode == 1) {
    // Code 258 swaps the sides and doubles the new length: 2000 x 2900 becomes 2900 x 4000. Other
    // codes multiply the width by the high byte and the length by the low byte; 0x0203 gives width
    // x2 and length x3.
    if (p->layout_code == 258) {
      const LONG old_w = w;
      w = l;
      l = 2 * old_w;
    } else {
      w *= (p->layout_code >> 8) & 0xFF;
      l *= p->layout_code & 0xFF;
    }
  }
  *width = w;
  *length = l;
  return 1;
}

// Each ratio is rounded to a whole percent and the smaller one is kept, so the source fits both
// ways. 2000 x 2900 onto 2900 x 4000 gives 145 and (1379 + 5) / 10 = 138, so 138. A non-positive
// source side returns 0 and leaves *percent untouched.
INT ComputeZoomFromAreas(LONG w1, LONG l1, LONG w2, LONG l2, INT* percent) {
  if (!percent || w1 <= 0 || l1 <= 0) return 0;
  const LONG by_width = (w2 * 1000 / w1 + 5) / 10;
  const LONG by_length = (l2 * 1000 / l1 + 5) / 10;
  *percent = static_cast<INT>(std::min(by_width, by_length));
  return 1;
}

INT GetPaperAreas(const SheetContext* c, LONG id, PaperAreas* out) {
  if (!c || !c->state || !c->state->database || !out) return 0;
  *out = PaperAreas{};
  DddHandle* db = c->state->database;
  // Papers the model's own list adds (512 and up) are described there.
  if (HasPaperSizeList(db) && id >= kFirstAddedPaperId) {
    PaperLengths size{}, printable{}, lead{}, trail{};
    if (GetPaperGeometry(db, clamp_word(id), &size, &printable, &lead, &trail) != kPaperListOk) return 0;
    out->size[0] = clamp_word(size.first);
    out->size[1] = clamp_word(size.second);
    out->printable[0] = clamp_word(printable.first);
    out->printable[1] = clamp_word(printable.second);
    out->lead[0] = clamp_word(lead.first);
    out->lead[1] = clamp_word(lead.second);
    out->trail[0] = clamp_word(trail.first);
    out->trail[1] = clamp_word(trail.second);
    return 1;
  }
  DddValue* v = nullptr;
  // The record is freed only after all its queries, and before the failure return, so it is
  // released whether or not they succeed.
  if (DddLoadValueEx(DDD_LOAD_FULL, &db->main, &db->linked, DDD_KIND_PAPER, clamp_word(id), 0, &v) != DDD_OK)
    return 0;
  DddPair size{}, area{}, area2{}, lead{}, trail{};
  const bool ok = DddGetPaperSize(v, &size) == DDD_OK && DddGetPaperArea(v, &area) == DDD_OK &&
                  DddGetPaperMarginPairs(v, &lead, &trail) == DDD_OK;
  // The upper area is optional; it is queried only when the required values were read.
  const bool has_upper = ok && DddGetPaperArea2(v, &area2) == DDD_OK;
  DddFreeValue(&v, 0xFFFF);
  if (!ok) return 0;
  out->lead[0] = lead.first;
  out->lead[1] = lead.second;
  out->trail[0] = trail.first;
  out->trail[1] = trail.second;
  LONG w = size.first, l = size.second;
  const int slot = user_slot(id);
  const bool own_size = slot >= 0 || id == kCustomPaper;
  // User papers take their size from the per-slot settings; failing either read fails the whole
  // call.
  if (slot >= 0 && !(read(c, static_cast<WORD>(5889 + slot), &w) && read(c, static_cast<WORD>(5909 + slot), &l)))
    return 0;
  if (id == kCustomPaper && !(read(c, 1863, &w) && read(c, 1864, &l))) return 0;
  out->size[0] = clamp_word(w);
  out->size[1] = clamp_word(l);
  // For example, 2100 wide with 50 and 50 margins gives 2000. This is capped by the upper area,
  // then raised to the record's area. The lower bound is applied last, so it wins if the two
  // cross.
  if (own_size) {
    // The size less both margin pairs, kept between the record's areas.
    LONG pw = w - lead.first - trail.first, pl = l - lead.second - trail.second;
    if (has_upper) {
      pw = std::min<LONG>(pw, area2.first);
      pl = std::min<LONG>(pl, area2.second);
    }
    pw = std::max<LONG>(pw, area.first);
    pl = std::max<LONG>(pl, area.second);
    out->printable[0] = clamp_word(pw);
    out->printable[1] = clamp_word(pl);
  } else {
    // Fixed papers use the record's printable area unchanged.
    out->printable[0] = area.first;
    out->printable[1] = area.second;
  }
  return 1;
}

INT ComputeZoomPercent(const SheetContext* c, LONG source, LONG output, INT* percent) {
  if (!c || !percent) return 0;
  LONG whole_setting = 0;
  PlacementSettings p;
  // Any unread setting makes the zoom unknown, returning 0.
  if (!read(c, 383, &whole_setting) || !read(c, 1283, &p.binding_on) || !read(c, 267, &p.binding_position) ||
      !read(c, 268, &p.binding_margin) || !read(c, 321, &p.layout_mode) || !read(c, 296, &p.layout_code))
    return 0;
  // Only 383 equal to 1 selects whole-paper sizes; any other value uses printable areas.
  const BOOL whole = whole_setting == 1;
  PaperAreas from{}, to{};
  if (!GetPaperAreas(c, source, &from) || !GetPaperAreas(c, output, &to)) return 0;
  LONG w2 = 0, l2 = 0;
  if (!GetPlacedArea(&to, whole, &p, &w2, &l2)) return 0;
  // Binding and layout adjust only the output side; the document side is its whole or printable
  // size as stored.
  const LONG w1 = whole ? from.size[0] : from.printable[0];
  const LONG l1 = whole ? from.size[1] : from.printable[1];
  return ComputeZoomFromAreas(w1, l1, w2, l2, percent);
}

// Setting 1281 non-zero means a fixed zoom, returned from 263 unchanged; otherwise it is computed
// from the papers.
INT GetSummaryZoom(const SheetContext* c, INT* percent) {
  if (!c || !percent) return 0;
  LONG fixed = 0;
  if (!read(c, 1281, &fixed)) return 0;
  if (fixed) {
    LONG zoom = 0;
    if (!read(c, 263, &zoom)) return 0;
    *percent = static_cast<INT>(zoom);
    return 1;
  }
  LONG source = 0, output = 0;
  if (!read(c, 8, &source) || !read(c, 262, &output)) return 0;
  if (output == 0) output = kSameAsDocument;  // a model without an output paper
  // When printing on the document's paper, the zoom compares the source paper with itself, so it
  // differs from 100 only through binding, layout or rounding.
  return ComputeZoomPercent(c, source, output == kSameAsDocument ? source : output, percent);
}

// Returns 0 with text untouched when a setting, or a zoom it needs, cannot be read.
INT BuildSettingsSummary(const SheetContext* c, LPWSTR text, INT chars) {
  if (!c || !c->state || !c->state->database || !text || chars <= 0) return 0;
  LONG pages = 0, layout = 0, source = 0, output = 0;
  if (!read(c, 295, &pages) || !read(c, 321, &layout) || !read(c, 8, &source) || !read(c, 262, &output)) return 0;
  // A model without pages per sheet or output paper leaves their places 0:
  // one page, on the document's paper.
  if (pages == 0) pages = 1;
  if (output == 0) output = kSameAsDocument;
  std::u16string line = paper_text(c, 8, source);
  // The separator (string 9242) and output paper name are added only when an output paper is
  // chosen.
  if (output != kSameAsDocument) line += resource_text(9242, 8) + paper_text(c, 262, output);
  // Several pages per sheet, or layout 2, show string 9244 instead of a zoom.
  if (pages != 1 || layout == 2) {
    line += resource_text(9244, 16);
  } else {
    INT zoom = 0;
    if (!GetSummaryZoom(c, &zoom)) return 0;
    const std::u16string templ = resource_text(9243, 16);
    WCHAR formatted[64] = {};
    FormatResourceMessage(formatted, 64, templ.c_str(), zoom);
    line += formatted;
  }
  // Cut to chars - 1 characters and terminated; with 128, at most 127 are kept.
  const size_t n = std::min(line.size(), static_cast<size_t>(chars - 1));
  std::copy_n(line.data(), n, text);
  text[n] = 0;
  return 1;
}

namespace {

constexpr INT kSummaryTipWidth = 256;
// The line a tip keeps must convert to fewer than 128 ANSI bytes.
constexpr INT kSummaryLineBytes = 128;

// Each sheet state keeps one tooltip for the dialog type and one for pages. It is created once
// when asked and returned as is afterwards; without create, a missing tooltip gives null.
HWND summary_tooltip(ControlEvent* event, bool create) {
  SheetState* state = GetSheetState(event->window);
  if (!state) return nullptr;
  HWND& tooltip = event->type == kDialogTypeDialog ? state->dialog_tooltip : state->page_tooltip;
  if (!tooltip && create) tooltip = CreateTooltipWindow(event->window, kSummaryTipWidth);
  return tooltip;
}

}  // namespace

INT SummaryTextHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord* record,
                       const void*) {
  const SheetContext* context = GetSheetContext(event->window);
  HWND control = GetDlgItem(event->window, record->id);
  if (!context || !context->state || !control) return 0;
  const UINT tool = static_cast<UINT>(record->id);
  // On WM_INITDIALOG, class 3 or 4 devices hide the summary. Others register the control with the
  // tooltip with empty text, to be filled on later refreshes.
  if (message == WM_INITDIALOG) {
    if (IsDeviceClass3or4(context->state->database)) {
      ShowWindow(control, SW_HIDE);
      return 0;
    }
    if (HWND tooltip = summary_tooltip(event, true)) AddTooltip(event->window, tooltip, tool, TTF_SUBCLASS, u"");
    return 0;
  }
  // The text is rebuilt only when the sheet is shown again or its controls are restored.
  if (!ShowsAgain(message, lParam) && message != UM_RESTORE_CONTROLS) return 0;
  if (IsDeviceClass3or4(context->state->database)) return 0;
  WCHAR text[128] = {};
  if (!BuildSettingsSummary(context, text, 128)) return 0;  // the control keeps its text
  SetWindowTextW(control, text);
  HWND tooltip = summary_tooltip(event, false);
  if (!tooltip) return 0;
  RECT area{};
  GetWindowRect(control, &area);
  // Mapping two points converts the control's screen rectangle to dialog client coordinates for
  // the tool area.
  MapWindowPoints(nullptr, event->window, reinterpret_cast<POINT*>(&area), 2);
  SetTooltipRect(event->window, tooltip, tool, TTF_SUBCLASS, area.left, area.top, area.right, area.bottom);
  // A line too long for the tip leaves the one it holds.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // With length -1 the count includes the terminator, so bytes - 1 is the line's own size.
  if (bytes > 0 && bytes - 1 < kSummaryLineBytes) UpdateTooltipText(event->window, tooltip, tool, TTF_SUBCLASS, text);
  return 0;
}
