// Drop-down lists and list boxes over settings: the choices of one setting
// (with the conflict icons of choices in conflict), or one row per setting
// of the record with its current value. The user's selection, keys and
// double-clicks become setting changes; the list refills itself after every
// change in the dialog.
#include <string>

#include "engine/control_handlers.h"
#include "fax/key_list.h"
#include "settings/common/module_state.h"
#include "settings/constraints/conflict_check.h"
#include "settings/constraints/conflict_report.h"
#include "settings/items/item_info.h"
#include "value_controls.h"
#include "win/controls.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/resources.h"

namespace {

// The first two values index kVariants and are the `variant` argument of every handler here;
// kIconList is an index into the sheet context's lists, not a variant.
constexpr INT kListBox = 0;
constexpr INT kDropDown = 1;
constexpr INT kIconList = 2;
// Size of the buffer for string resources and the cap on a drawn row's text: at most 127
// characters plus the terminator.
constexpr INT kRowChars = 128;

// The messages of each variant, list box first.
struct Variant {
  // Each field holds the message for one list operation, so the fill, change and draw code runs
  // unchanged on either control by picking kVariants[variant].
  UINT add, insert, remove, reset, select, select_text, current, text, text_length, set_data, get_data, count;
  LONG sorted_style;
  // The WM_COMMAND notification codes that list_handler dispatches on. The drop-down reacts to
  // CBN_SELENDOK, so a selection the user cancels does not store a value.
  UINT selection_code, focus_loss_code;
};
constexpr Variant kVariants[2] = {
    {LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_SETCURSEL, LB_SELECTSTRING, LB_GETCURSEL,
     LB_GETTEXT, LB_GETTEXTLEN, LB_SETITEMDATA, LB_GETITEMDATA, LB_GETCOUNT, LBS_SORT, LBN_SELCHANGE, LBN_KILLFOCUS},
    {CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT, CB_SETCURSEL, CB_SELECTSTRING, CB_GETCURSEL,
     CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_SETITEMDATA, CB_GETITEMDATA, CB_GETCOUNT, CBS_SORT, CBN_SELENDOK,
     CBN_KILLFOCUS},
};

// Used when a control has no kind data: a list of choices with no flags and no callbacks.
constexpr ListControlData kPlainList{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

// `event->changed` is a zero-terminated array of ddmids and may be null. The zero ends the scan,
// so a ddmid of 0 never matches.
bool changed_now(const ControlEvent* event, WORD ddmid) {
  for (const WORD* p = event->changed; p && *p; ++p)
    if (*p == ddmid) return true;
  return false;
}

// Whether `ddmid` is among the settings the report of the record's current
// setting names (its third list): a resolution may have changed them
// without the event saying so.
bool in_current_report(const ControlEvent* event, const SettingSlot* current, WORD ddmid) {
  const ConflictReport* report = current ? GetSettingReport(event->window, current->ddmid) : nullptr;
  if (!report || !report->ddmids.ids) return false;
  for (WORD i = 0; i < report->ddmids.count; ++i)
    if (report->ddmids.ids[i] == ddmid) return true;
  return false;
}

// The window handle, truncated to 32 bits, is the second key of every icon entry, so each dialog
// keeps its own icons in the shared list.
DWORD window_key(HWND window) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window)); }

// ---- the icons of the rows, loaded per dialog ----

KeyList* icon_list(HWND window) {
  SheetContext* context = GetSheetContext(window);
  return context ? context->lists[kIconList] : nullptr;
}

// Ids already present are skipped, so repeated activation does not load them twice. An icon the
// list refuses is destroyed at once. An icon that fails to load is not pushed, and row_icon then
// returns null for that id.
void load_icons(HWND window) {
  KeyList* list = icon_list(window);
  if (!list) return;
  for (UINT id : {kIconWarning, kIconNote, kIconOff, kIconOn}) {
    if (KeyList_FindData(list, id, window_key(window))) continue;
    HICON icon = LoadIconW(GetResourceModule(), MAKEINTRESOURCEW(id));
    if (icon && !KeyList_Push(list, id, window_key(window), icon)) DestroyIcon(icon);
  }
}

// Called on kill-active, reset, apply and destroy. Ids that are not found are skipped, so later
// calls after the first find nothing to release.
void free_icons(HWND window) {
  KeyList* list = icon_list(window);
  if (!list) return;
  for (UINT id : {kIconWarning, kIconNote, kIconOff, kIconOn})
    if (auto icon = static_cast<HICON>(KeyList_FindData(list, id, window_key(window)))) {
      KeyList_Remove(list, id, window_key(window));
      DestroyIcon(icon);
    }
}

// Returns the handle stored by load_icons for this dialog, or null before loading and after
// freeing.
HICON row_icon(HWND window, UINT id) {
  return static_cast<HICON>(KeyList_FindData(icon_list(window), id, window_key(window)));
}

// ---- what the rows show ----

// A choice's text up to its last carriage return.
std::u16string choice_text(const ItemInfo* info, LONG choice) {
  LPCWSTR text = ItemInfo_GetChoiceText(info, choice);
  std::u16string s = text ? text : u"";
  // Example: "A\rB\rC" becomes "A\rB", "Letter" stays whole, and a null text gives an empty
  // string.
  const size_t cut = s.rfind(u'\r');
  if (cut != std::u16string::npos) s.resize(cut);
  return s;
}

INT choice_kind(HWND window, WORD ddmid, LONG choice) {
  const ConflictReport* report = GetChoiceReport(window, ddmid, static_cast<INT>(choice));
  // A choice with no report counts as kind 0, which gets no icon and stays listed.
  return report ? report->kind : 0;
}

// Choices and settings of these two kinds get no row in fill_choices or fill_settings and are
// skipped by double-click stepping.
bool unlisted(INT kind) { return kind == 1 || kind == 6; }

LONG choice_number(const ItemInfo* info, LONG choice) {
  return GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, choice));
}

// The item data of a choice's row: its conflict icon, its on/off icon or
// its colour; false when it has none.
bool item_data(HWND window, const ListControlData* data, const ItemInfo* info, LONG choice, LPARAM* out) {
  if (data->flags & kListConflictIcons) {
    const INT kind = choice_kind(window, info->ddmid, choice);
    const UINT id = kind == 2 || (kind >= 10 && kind <= 13) ? kIconWarning : kind == 3 || kind == 5 ? kIconNote : 0;
    if (!id) return false;
    *out = reinterpret_cast<LPARAM>(row_icon(window, id));
    return *out != 0;
  }
  if (data->flags & kListOnOff) {
    *out = reinterpret_cast<LPARAM>(row_icon(window, choice_number(info, choice) ? kIconOn : kIconOff));
    return *out != 0;
  }
  if (data->flags & kListSwatches) {
    *out = choice_number(info, choice);
    return true;
  }
  return false;
}

std::u16string row_text(HWND list, const Variant& v, LRESULT at) {
  // A negative length (the control's error value) gives an empty string. Otherwise one extra
  // character is allocated for the terminator the control writes, then trimmed.
  const LRESULT length = SendMessageW(list, v.text_length, static_cast<WPARAM>(at), 0);
  if (length < 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SendMessageW(list, v.text, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::u16string string_resource(UINT id) {
  WCHAR text[kRowChars] = {};
  // LoadStringW fills at most 127 characters plus the terminator; a missing resource gives an
  // empty string.
  const INT n = LoadStringW(GetResourceModule(), id, text, kRowChars);
  return n > 0 ? std::u16string(text, static_cast<size_t>(n)) : std::u16string();
}

// The text of a settings list's row for setting slot `i`.
std::u16string setting_row(ControlEvent* event, const ListControlData* data, const SettingSlot& slot,
                           const ItemInfo* info) {
  // The value comes from availability 15 (a fixed resource string), a text item's stored text, or
  // the choice text when a choice is set; otherwise it is empty. Example: with both parts,
  // "Copies" and "2" give "Copies\t2"; with neither format bit the row is empty.
  std::u16string name = info->name ? info->name : u"";
  std::u16string value;
  if (GetSettingAvailability(event->window, slot.ddmid) == 15)
    value = string_resource(5157);
  else if (info->kind == kItemKindText)
    value = ItemText(slot.value, slot.size);
  else if (slot.choice >= 0)
    value = choice_text(info, slot.choice);
  const bool both = (data->row_format & kRowName) && (data->row_format & kRowValue);
  if (both) return name + u"\t" + value;
  return ((data->row_format & kRowName) ? name : u"") + ((data->row_format & kRowValue) ? value : u"");
}

// The list state of a drop-down list: read-only settings disable it.
void apply_list_state(ControlEvent* event, HWND list, INT variant, INT kind) {
  if (variant == kDropDown && kind == 14) {
    ShowWindow(list, SW_SHOW);
    EnableWindow(list, FALSE);
    // Returning here skips ApplyGenericState entirely, so the list stays visible but cannot be
    // used.
    return;
  }
  ApplyGenericState(event, list, kind);
}

// ---- filling ----

// Where a list box stood before it was filled again: its first shown row
// and its chosen row (-1: none).
struct ListPosition {
  // From LB_GETTOPINDEX and LB_GETCURSEL, taken by fill_list before values are reloaded.
  LRESULT top;
  LRESULT selection;
};

// Returns 1 when filled, and 0 when the setting has no item info (the list is then disabled) or
// when a row cannot be added. With `full` false no rows are added: positions are only counted over
// listed choices, on the assumption that the existing rows match. A setting without a choice
// returns 0 unless the list is editable, after its state has been applied.
INT fill_choices(ControlEvent* event, const ControlRecord* record, const ListControlData* data, INT variant,
                 HWND list, bool full, ListPosition shown) {
  const Variant& v = kVariants[variant];
  SettingSlot* slot = GetCurrentSlot(event->window, record);
  const ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  if (!info) {
    EnableWindow(list, FALSE);
    return 0;
  }
  INT kind = 0;
  // Without permission the kind stays 0, so the unlisted checks on `kind` below never fire.
  if (event->permission) {
    kind = GetSettingAvailability(event->window, slot->ddmid);
    apply_list_state(event, list, variant, kind);
  } else {
    ApplyReadOnlyState(record, list);
  }
  if (slot->choice < 0 && !(data->flags & kListEditable)) return 0;
  // In a sorted control the index returned by the add message differs from the choice order, so
  // the current row is then chosen by its text.
  const bool sorted = (GetWindowLongW(list, GWL_STYLE) & v.sorted_style) != 0;
  LRESULT position = 0, current = -1;
  std::u16string current_text;
  for (LONG c = 0; c < info->count; ++c) {
    if (unlisted(choice_kind(event->window, slot->ddmid, c))) continue;
    const std::u16string text = choice_text(info, c);
    LRESULT at = position;
    // With conflict icons, a setting that is itself unlisted gets no rows even on a full fill; its
    // choices are still counted.
    if (full && !((data->flags & kListConflictIcons) && unlisted(kind))) {
      at = SendMessageW(list, v.add, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (at < 0) return 0;
      LPARAM value = 0;
      if (item_data(event->window, data, info, c, &value)) SendMessageW(list, v.set_data, static_cast<WPARAM>(at), value);
    }
    if (c == slot->choice) {
      // `at` is the row the add message returned when a row was added, otherwise the counted
      // position.
      current = at;
      current_text = text;
    }
    ++position;
  }
  // A list box whose setting is unlisted shows no selection.
  if (variant == kListBox && unlisted(kind)) {
    SendMessageW(list, v.select, static_cast<WPARAM>(-1), 0);
  } else if (current >= 0) {
    if (sorted)
      SendMessageW(list, v.select_text, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(current_text.c_str()));
    else
      SendMessageW(list, v.select, static_cast<WPARAM>(current), 0);
  }
  // A list box filled again with the same row chosen stays where the user
  // scrolled it: a click that moved the focus here (and so refreshed the
  // dialog) then lands on the row under the pointer.
  if (variant == kListBox && shown.selection >= 0 && SendMessageW(list, v.current, 0, 0) == shown.selection)
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(shown.top), 0);
  return 1;
}

// One row per slot in record order, leaving out settings without item info or with an unlisted
// availability. With kListReplaceChangedRows and no clear, rows are edited in place. Only the
// current setting, settings the event changed, settings named by the current setting's report, and
// rows past the list's end are rewritten. Returns 0 when the control has no state or an insert
// fails.
INT fill_settings(ControlEvent* event, const ControlRecord* record, const ListControlData* data, INT variant,
                  HWND list, bool clear, LRESULT top) {
  const Variant& v = kVariants[variant];
  ControlState* state = FindControlState(event->window, record);
  if (!state) return 0;
  const bool keep_rows = (data->flags & kListReplaceChangedRows) && !clear;
  const SettingSlot* current_slot = GetCurrentSlot(event->window, record);
  LRESULT row = 0, selected = -1;
  for (INT i = 0; i < record->setting_count; ++i) {
    const SettingSlot& slot = state->slots[i];
    const ItemInfo* info = GetItemInfo(event->window, slot.ddmid);
    if (!info || unlisted(GetSettingAvailability(event->window, slot.ddmid))) continue;
    const bool is_current = &slot == current_slot;
    // `selected` counts listed rows only, so it is the row index of the current setting, or -1
    // when that setting has no row.
    if (is_current) selected = row;
    if (keep_rows && !is_current && !changed_now(event, slot.ddmid) &&
        !in_current_report(event, current_slot, slot.ddmid) && row < SendMessageW(list, v.count, 0, 0)) {
      ++row;
      continue;
    }
    // Deleting and then inserting at the same index replaces the row in place and keeps the rows
    // after it where they were.
    if (keep_rows) SendMessageW(list, v.remove, static_cast<WPARAM>(row), 0);
    const std::u16string text = setting_row(event, data, slot, info);
    const LRESULT at = SendMessageW(list, v.insert, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.c_str()));
    if (at < 0) return 0;
    LPARAM value = 0;
    // Text settings and settings without a choice carry no item data, so DrawListItem draws no
    // icon or swatch for them.
    if (info->kind != kItemKindText && slot.choice >= 0 && item_data(event->window, data, info, slot.choice, &value))
      SendMessageW(list, v.set_data, static_cast<WPARAM>(at), value);
    ++row;
  }
  if (variant == kListBox && (data->row_format & kRowName) && (data->row_format & kRowValue)) {
    INT stop = data->tab_stop;
    // LB_SETTABSTOPS takes the stop in dialog template units. DrawListItem converts the same value
    // with MapDialogRect, so drawn columns line up.
    SendMessageW(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  }
  // With no listed setting, a single placeholder row from resource 391 is added. It matches no
  // setting name, so selecting it changes nothing.
  if (row == 0) {
    const std::u16string none = string_resource(391);
    SendMessageW(list, v.add, 0, reinterpret_cast<LPARAM>(none.c_str()));
    return 1;
  }
  if (variant == kListBox) SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
  // A `selected` of -1 clears the selection.
  SendMessageW(list, v.select, static_cast<WPARAM>(selected), 0);
  return 1;
}

// The entry point for every refill. It reads the list box's scroll and selection, reloads the
// record's values and current choices, clears the rows when needed, and then fills through the
// record's own callback, the settings rows or the choice rows, in that order of precedence.
// Returns the filler's answer, or 0 when the control is missing.
INT fill_list(ControlEvent* event, const ControlRecord* record, const ListControlData* data, INT variant, bool full,
              bool clear) {
  HWND list = GetDlgItem(event->window, record->id);
  if (!list) return 0;
  const Variant& v = kVariants[variant];
  // Settings rows show values and conflict rows show icons, so a partial refill of such a list is
  // turned into a full one.
  if (!full && !clear && (data->mode == kListSettings || (data->flags & kListConflictIcons))) full = true;
  const LRESULT top = variant == kListBox ? SendMessageW(list, LB_GETTOPINDEX, 0, 0) : 0;
  // Drop-downs have no saved position: top 0 and selection -1, so fill_choices never restores a
  // scroll for them.
  const ListPosition shown{top, variant == kListBox ? SendMessageW(list, LB_GETCURSEL, 0, 0) : -1};
  ReloadControlValues(event, record, 1);
  SelectCurrentChoices(event, record, 1);
  const bool keep_rows = (data->flags & kListReplaceChangedRows) && !clear;
  // With rows kept in place, fill_settings needs the old rows, so they are not cleared.
  if ((full || clear) && !keep_rows) SendMessageW(list, v.reset, 0, 0);
  INT result = 0;
  if (data->flags & kListOwnFill)
    result = data->fill ? data->fill(event, record, data, variant) : 0;
  else if (data->mode == kListSettings)
    result = fill_settings(event, record, data, variant, list, clear, top);
  else
    result = fill_choices(event, record, data, variant, list, full || clear, shown);
  if (data->flags & kListEditable) ShowEditValue(event, record, data->edit);
  return result;
}

// ---- changes ----

// Evaluates every choice of the current setting again.
void recheck_choices(ControlEvent* event, const ControlRecord* record) {
  // Asks for a fresh check of each choice's report in kCheckModeAll. The loop stops at the first
  // choice with no report or a nonzero answer, leaving the later choices as they were.
  const SettingSlot* slot = ReloadedSlot(event, record);
  const ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  const SheetState* state = GetSheetState(event->window);
  if (!info || !state) return;
  for (LONG c = 0; c < info->count; ++c) {
    ConflictReport* report = GetChoiceReport(event->window, slot->ddmid, static_cast<INT>(c));
    if (!report || CheckSettingChange(kCheckModeAll, state->printer, event->database, event->devmode,
                                      event->printer_data, nullptr, slot->ddmid, info->value_type,
                                      ItemInfo_GetChoiceAt(info, c), report, nullptr, 0))
      return;
  }
}

// The on/off value opposite to the setting's current one.
LONG opposite(const SettingSlot* slot) { return SlotNumber(slot) == 0 ? 1 : 0; }

// The index of the settings-list row's setting, matched by its name.
INT setting_of_row(ControlEvent* event, const ControlRecord* record, const ListControlData* data,
                   const std::u16string& row) {
  std::u16string name = row;
  if ((data->row_format & kRowName) && (data->row_format & kRowValue)) name = name.substr(0, name.find(u'\t'));
  for (INT i = 0; i < record->setting_count; ++i) {
    const ItemInfo* info = GetItemInfo(event->window, RefDdmid(record->settings[i]));
    if (info && info->name && name == info->name) return i;
  }
  return -1;
}

// Stores the choice of the current setting whose text is `text` (with
// on/off lists its opposite value): the change flow's answer, -1 when no
// choice has the text.
INT store_choice_text(ControlEvent* event, const ControlRecord* record, const ListControlData* data,
                      const std::u16string& text) {
  const SettingSlot* slot = GetCurrentSlot(event->window, record);
  const ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  if (!info) return -1;
  for (LONG c = 0; c < info->count; ++c) {
    if (choice_text(info, c) != text) continue;
    if (data->flags & kListOnOff) return StoreNumber(event, record, choice_number(info, c) ? 0 : 1);
    return StoreChoiceValue(event, record, info->value_type, ItemInfo_GetChoiceAt(info, c));
  }
  return -1;
}

// Out-of-range indices and controls without state are ignored, so a -1 from the callers leaves the
// current setting unchanged.
void set_current(ControlEvent* event, const ControlRecord* record, INT index) {
  ControlState* state = FindControlState(event->window, record);
  if (state && index >= 0 && index < record->setting_count) state->current = index;
}

// A refused change puts the previous current setting back and shows the
// settings again.
void refill_after(ControlEvent* event, const ControlRecord* record, const ListControlData* data, INT variant,
                  INT result, INT previous) {
  if (result == 1 || result == 3) return;
  set_current(event, record, previous);
  fill_list(event, record, data, variant, true, true);
}

// A settings list makes the clicked row's setting current. On/off lists then toggle its value;
// other lists only request a refresh, and `result` stays 3, so no refill follows here. A choice
// list stores the clicked choice.
void on_selection(ControlEvent* event, const ControlRecord* record, const ListControlData* data, INT variant) {
  HWND list = GetDlgItem(event->window, record->id);
  const Variant& v = kVariants[variant];
  const LRESULT at = SendMessageW(list, v.current, 0, 0);
  if (at < 0) return;
  const std::u16string text = row_text(list, v, at);
  const INT previous = GetCurrentRefIndex(event->window, record);
  INT result = 3;
  if (data->mode == kListSettings) {
    const INT index = setting_of_row(event, record, data, text);
    if (index < 0) return;
    set_current(event, record, index);
    if (data->flags & kListOnOff)
      result = StoreNumber(event, record, opposite(ReloadedSlot(event, record)));
    else
      SetRefreshRequest(event, 1, nullptr, record);
  } else {
    result = store_choice_text(event, record, data, text);
  }
  refill_after(event, record, data, variant, result, previous);
}

// Double-click: the row's setting steps to its next listed choice.
void on_double_click(ControlEvent* event, const ControlRecord* record, const ListControlData* data, INT variant) {
  if (!(data->flags & kListStepOnDoubleClick)) return;
  HWND list = GetDlgItem(event->window, record->id);
  const Variant& v = kVariants[variant];
  const LRESULT at = SendMessageW(list, v.current, 0, 0);
  if (at < 0) return;
  const INT previous = GetCurrentRefIndex(event->window, record);
  if (data->mode == kListSettings) {
    const INT index = setting_of_row(event, record, data, row_text(list, v, at));
    if (index < 0) return;
    set_current(event, record, index);
  }
  const SettingSlot* slot = ReloadedSlot(event, record);
  const ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  const INT kind = slot ? GetSettingAvailability(event->window, slot->ddmid) : -1;
  if (!info || info->count <= 0 || kind == 14 || kind == 15) return;
  for (LONG step = 1; step <= info->count; ++step) {
    const LONG c = (slot->choice + step + info->count) % info->count;
    if (c == slot->choice) return;
    // Choices without text or with an unlisted kind are passed over, so a setting whose other
    // choices are all skipped keeps its value.
    if (!ItemInfo_GetChoiceText(info, c) || unlisted(choice_kind(event->window, slot->ddmid, c))) continue;
    const INT result = StoreChoiceValue(event, record, info->value_type, ItemInfo_GetChoiceAt(info, c));
    refill_after(event, record, data, variant, result, previous);
    return;
  }
}

// Keys of a list box: -2 handled, -1 the list's own handling.
INT on_key(ControlEvent* event, const ControlRecord* record, const ListControlData* data, WPARAM wParam) {
  // VK_SPACE to VK_DOWN covers space, page up and down, end, home and the arrows; every other key
  // returns -1 to the list's default handling. Space targets the current row. A target outside the
  // rows, such as up on the first row or any key on an empty list, is swallowed with -2.
  const UINT key = LOWORD(wParam);
  if (key < VK_SPACE || key > VK_DOWN) return -1;
  HWND list = GetDlgItem(event->window, record->id);
  const Variant& v = kVariants[kListBox];
  const LRESULT count = SendMessageW(list, v.count, 0, 0);
  const LRESULT current = SendMessageW(list, v.current, 0, 0);
  LRESULT target = current;
  switch (key) {
    case VK_PRIOR:
    case VK_HOME: target = 0; break;
    case VK_NEXT:
    case VK_END: target = count - 1; break;
    case VK_LEFT:
    case VK_UP: target = current - 1; break;
    case VK_RIGHT:
    case VK_DOWN: target = current + 1; break;
    default: break;
  }
  if (target < 0 || target >= count) return -2;
  const std::u16string text = row_text(list, v, target);
  const INT previous = GetCurrentRefIndex(event->window, record);
  INT result = 3;
  // In a settings list, moving only selects the row and requests a refresh; only space on an
  // on/off list stores a value. In a choice list, every handled key stores the target row's
  // choice, and space stores the current one again.
  if (data->mode == kListSettings) {
    const INT index = setting_of_row(event, record, data, text);
    if (index < 0) return -2;
    set_current(event, record, index);
    if (key == VK_SPACE && (data->flags & kListOnOff)) {
      result = StoreNumber(event, record, opposite(ReloadedSlot(event, record)));
    } else {
      SendMessageW(list, v.select, static_cast<WPARAM>(target), 0);
      SetRefreshRequest(event, 1, nullptr, record);
      return -2;
    }
  } else {
    result = store_choice_text(event, record, data, text);
  }
  // The row is moved only after a store that answered 1; refill_after handles every result other
  // than 1 and 3.
  if (result == 1) SendMessageW(list, v.select, static_cast<WPARAM>(target), 0);
  refill_after(event, record, data, kListBox, result, previous);
  return -2;
}

// Checks the text of an editable drop-down list as a number, judging the
// setting as a value item. The sheet's shared item stays as it is: other
// dialogs of the sheet may read it while the range message is shown.
INT validate_editable(ControlEvent* event, const ControlRecord* record, const ListControlData* data, UINT message,
                      DWORD mask_bit) {
  // Returns 0 when the list is not editable, has no edit data, the command is cancel, the trigger
  // bit is not in the edit's mask, or the setting has no item info. Returns 1 only when
  // ValidateEditAsItem answers 2.
  if (!(data->flags & kListEditable) || !data->edit || event->command == kCommandCancel) return 0;
  if (!(data->edit->validate_mask & mask_bit)) return 0;
  const SettingSlot* slot = ReloadedSlot(event, record);
  const ItemInfo* shared = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  if (!shared) return 0;
  ItemInfo as_value = *shared;
  // Only the local copy changes kind; an unusable item keeps that kind.
  if (as_value.kind != kItemKindUnusable) as_value.kind = kItemKindText;
  return ValidateEditAsItem(event, record, data->edit, message, mask_bit, &as_value) == 2 ? 1 : 0;
}

INT list_handler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                 const ListControlData* data, INT variant) {
  // A null kind data falls back to kPlainList, so every path below can read `data` without checks.
  if (!data) data = &kPlainList;
  const Variant& v = kVariants[variant];
  INT result = 0;
  if (message == WM_NOTIFY && lParam) {
    const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code == PSN_SETACTIVE) {
      // Icons are loaded before the fill so item_data can attach them; a wParam of -201 loads them
      // but skips the fill.
      load_icons(event->window);
      if (static_cast<INT>(wParam) != -201) fill_list(event, record, data, variant, true, false);
    } else if (code == PSN_KILLACTIVE || code == PSN_RESET) {
      // The validation result is what this handler returns for the notification.
      result = validate_editable(event, record, data, message, kValidateOnKillActive);
      free_icons(event->window);
    } else if (code == PSN_APPLY) {
      free_icons(event->window);
    }
  } else if (message == WM_COMMAND) {
    // Every WM_COMMAND returns 0 here, so the visible-item setting at the end is never reached for
    // it.
    const UINT code = HIWORD(wParam);
    if (code == v.selection_code)
      on_selection(event, record, data, variant);
    else if (code == v.focus_loss_code) {
      // What was typed into an editable list is checked before the list
      // shows its setting again, so that leaving the field keeps it.
      validate_editable(event, record, data, message, kValidateOnKillFocus);
      fill_list(event, record, data, variant, false, false);
    }
    else if (variant == kDropDown && code == CBN_DROPDOWN) {
      recheck_choices(event, record);
      fill_list(event, record, data, variant, false, false);
    } else if (code == LBN_DBLCLK)
      on_double_click(event, record, data, variant);
    return 0;
  } else if (message == WM_DRAWITEM) {
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    // A callback draws only with kListOwnDraw; otherwise the shared drawer runs without a row
    // callback.
    if ((data->flags & kListOwnDraw) && data->draw) return data->draw(event, item, record, data, variant);
    return DrawListItem(event, item, record, data, variant, nullptr);
  } else if (message == WM_VKEYTOITEM) {
    // Drop-downs return -1, leaving every key to the control.
    return variant == kListBox ? on_key(event, record, data, wParam) : -1;
  } else if (message == UM_REFRESH_CONTROLS) {
    if (!event->refresh_record) return 0;
    // List boxes with kListKeepOnRefresh still recheck their choices and report 1, but they are
    // not refilled.
    if (variant == kListBox) recheck_choices(event, record);
    // A list of settings shows the values in its rows: it is filled again
    // after its own changes too. A list of choices keeps its rows after its
    // own change but selects the setting's choice again, which the rules
    // the change set off may have moved.
    const bool own = event->refresh_record == record && data->mode != kListSettings;
    if (!(variant == kListBox && (data->flags & kListKeepOnRefresh))) fill_list(event, record, data, variant, !own, false);
    return 1;
  } else if (message == UM_VALIDATE_CONTROLS) {
    return validate_editable(event, record, data, message, kValidateOnCommand);
  } else if (message == UM_RESTORE_CONTROLS) {
    return fill_list(event, record, data, variant, false, false);
  } else if (message == WM_DESTROY) {
    free_icons(event->window);
  }
  // After dialog init and after every notification, the drop-down's visible item count is set: 14
  // for control 1018, 10 otherwise.
  if (variant == kDropDown && (message == WM_INITDIALOG || message == WM_NOTIFY))
    SendDlgItemMessageW(event->window, record->id, CB_SETMINVISIBLE, record->id == 1018 ? 14 : 10, 0);
  return result;
}

}  // namespace

// Exported entry for drop-down controls; `kind_data` may be null and then means kPlainList.
INT DropDownListHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                        const void* kind_data) {
  return list_handler(event, message, wParam, lParam, record, static_cast<const ListControlData*>(kind_data),
                      kDropDown);
}

INT ListBoxHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                   const void* kind_data) {
  return list_handler(event, message, wParam, lParam, record, static_cast<const ListControlData*>(kind_data),
                      kListBox);
}

// Returns 0 for no item or data, a negative item id (an empty list drawing its focus), or an
// action that is neither a full draw nor a selection change. Icons and the swatch go at the left
// edge, and the text starts after them.
INT DrawListItem(ControlEvent* event, DRAWITEMSTRUCT* item, const ControlRecord* record, const ListControlData* data,
                 INT variant, ListRowDrawer drawer) {
  if (!item || !data || static_cast<INT>(item->itemID) < 0 ||
      !(item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)))
    return 0;
  HWND list = item->hwndItem;
  const Variant& v = kVariants[variant];
  // Depending on the flags, the item data is an icon handle or a colour.
  const LPARAM item_value = SendMessageW(list, v.get_data, item->itemID, 0);
  std::u16string text = row_text(list, v, item->itemID);
  if (text.size() > kRowChars - 1) text.resize(kRowChars - 1);
  HDC dc = item->hDC;
  INT back = COLOR_WINDOW, fore = COLOR_WINDOWTEXT;
  if (item->itemState & ODS_DISABLED) {
    // Disabled drop-downs get the button face background; disabled list boxes keep the window
    // colour.
    back = variant == kListBox ? COLOR_WINDOW : COLOR_BTNFACE;
    fore = COLOR_GRAYTEXT;
  } else if (item->itemState & ODS_SELECTED) {
    back = COLOR_HIGHLIGHT;
    fore = COLOR_HIGHLIGHTTEXT;
  }
  const COLORREF old_text = SetTextColor(dc, GetSysColor(fore));
  const COLORREF old_back = SetBkColor(dc, GetSysColor(back));
  FillRect(dc, &item->rcItem, GetSysColorBrush(back));
  const RECT& r = item->rcItem;
  SIZE extent{};
  // The height of "X" gives the swatch side and the vertical centring of the text.
  GetTextExtentPoint32W(dc, u"X", 1, &extent);
  // Pixel offsets are written for 96 DPI and scaled; MulDiv rounds, so at 144 DPI an offset of 47
  // becomes 71.
  auto scale_x = [&](INT n) { return MulDiv(n, GetDeviceCaps(dc, LOGPIXELSX), 96); };
  auto scale_y = [&](INT n) { return MulDiv(n, GetDeviceCaps(dc, LOGPIXELSY), 96); };
  if ((data->flags & kListConflictIcons) && item_value) {
    // With choice icons on the same row, the conflict icon is drawn 6 scaled pixels lower.
    DrawIconEx(dc, r.left, r.top + ((data->flags & kListChoiceIcons) ? scale_y(6) : 0),
               reinterpret_cast<HICON>(item_value), 0, 0, 0, nullptr, DI_NORMAL);
  } else if ((data->flags & kListOnOff) && item_value) {
    DrawIconEx(dc, r.left, r.top, reinterpret_cast<HICON>(item_value), 0, 0, 0, nullptr, DI_NORMAL);
  } else if (data->flags & kListSwatches) {
    const INT side = extent.cy;
    // The swatch is a square one text line high, centred vertically, 2 scaled pixels from the left
    // and framed in black. The old objects are selected back before the new ones are deleted.
    const INT top = (r.top + r.bottom - side) / 2;
    HBRUSH fill = CreateSolidBrush(static_cast<COLORREF>(item_value));
    HPEN frame = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old_brush = SelectObject(dc, fill);
    HGDIOBJ old_pen = SelectObject(dc, frame);
    Rectangle(dc, r.left + scale_x(2), top, r.left + scale_x(2) + side, top + side);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(fill);
    DeleteObject(frame);
  }
  // The choice is found by matching the row text against the current setting's choice texts, first
  // match only. The callback's id 0 means no icon; an icon that loads is drawn and destroyed on
  // each paint.
  if ((data->flags & kListChoiceIcons) && data->icon) {
    const SettingSlot* slot = GetCurrentSlot(event->window, record);
    const ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
    for (LONG c = 0; info && c < info->count; ++c) {
      if (choice_text(info, c) != text) continue;
      const UINT id = data->icon(record->id, ItemInfo_GetChoice(info, c), event->devmode, event->printer_data);
      if (HICON icon = id ? LoadIconW(GetResourceModule(), MAKEINTRESOURCEW(id)) : nullptr) {
        const INT x = r.left + ((data->flags & kListConflictIcons) ? scale_x(16) : 0);
        DrawIconEx(dc, x, r.top + scale_y(1), icon, 0, 0, 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
      }
      break;
    }
  }
  // The text starts 20 units in after a leading icon or swatch, otherwise 4, plus 27 more with
  // choice icons. Example: swatches with choice icons give 47 before scaling.
  INT x = (data->flags & (kListOnOff | kListConflictIcons | kListSwatches)) ? 20 : 4;
  if (data->flags & kListChoiceIcons) x += 27;
  x = r.left + scale_x(x);
  const INT y = (r.top + r.bottom - extent.cy) / 2;
  if (drawer) {
    // A row callback gets the computed text origin and draws the text itself instead of the
    // default.
    drawer(event, record, item, variant, x, y);
  } else {
    // The value column of a two-column row starts at the list's tab stop.
    const size_t tab = text.find(u'\t');
    const std::u16string first = text.substr(0, tab);
    TextOutW(dc, x, y, first.c_str(), static_cast<INT>(first.size()));
    if (tab != std::u16string::npos) {
      // The tab stop is in dialog units; MapDialogRect on the parent dialog turns it into pixels
      // for the value column.
      RECT stop{0, 0, data->tab_stop, 0};
      MapDialogRect(GetParent(list), &stop);
      const std::u16string second = text.substr(tab + 1);
      TextOutW(dc, x + stop.right, y, second.c_str(), static_cast<INT>(second.size()));
    }
  }
  SetTextColor(dc, old_text);
  SetBkColor(dc, old_back);
  return 1;
}
