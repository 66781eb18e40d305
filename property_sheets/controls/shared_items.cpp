// Item handlers many pages share (unit labels, the millimetre/inch radio
// pair, the per-user defaults button, controls shown in pairs, rebuilding
// a cached choice list) and the label texts with access keys.
#include <cstring>
#include <cwctype>

#include "engine/control_handlers.h"
#include "fax/key_list.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/engine/dialog_helpers.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_fonts.h"
#include "property_sheets/engine/sheet_texts.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/constraints/conflict_messages.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_queries.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/item_info.h"
#include "settings/items/setting_items.h"
#include "settings/stores/user_setting_info.h"
#include "win/memory.h"
#include "win/resources.h"

namespace {

constexpr INT kCopiedTextChars = 253;
constexpr INT kShortText = 16;
constexpr UINT kAccessKeyMarker = 5188;
constexpr UINT kUnitMillimetres = 460;
constexpr UINT kUnitInches = 461;

bool wants_display(UINT message, LPARAM lParam) {
  return (message == WM_NOTIFY && lParam && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_SETACTIVE) ||
         message == UM_REFRESH_CONTROLS;
}

INT chain(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
          const void* kind_data) {
  return event->default_handler ? event->default_handler(event, message, wParam, lParam, record, kind_data) : 0;
}

// A short resource text (at most 16 characters), empty for kNone.
void load_short(HMODULE module, INT id, WCHAR (&out)[kShortText + 1]) {
  // The buffer is cleared first, so it stays empty when the id is skipped or LoadStringW finds no
  // string. Ids that are zero or negative are skipped as well as kNone.
  out[0] = 0;
  if (id != kNone && id > 0) LoadStringW(module, static_cast<UINT>(id), out, kShortText + 1);
}

// The range label is built from template string kRangeTemplate, filled with the low number, the
// high number and the unit name from kRangeUnitInches or kRangeUnitMillimetres. kLabelSuffix is
// then passed to BuildItemLabel as the suffix string.
constexpr UINT kRangeTemplate = 730;
constexpr UINT kRangeUnitMillimetres = 2012;
constexpr UINT kRangeUnitInches = 2013;
constexpr UINT kLabelSuffix = 466;

// Decimals shown for a length in the unit (1 inch, else millimetres); -1
// for a setting that is no length.
INT display_decimals(WORD ddmid, WORD unit) {
  // u is 1 for inches. For example, ddmid 460 gets 2 decimals in inches and 1 in millimetres,
  // while ddmid 268 gets 1 in inches and 0 in millimetres.
  const INT u = unit == 1 ? 1 : 0;
  if (ddmid == 460 || ddmid == 461 || ddmid == 470 || (ddmid >= 1825 && ddmid <= 1828) || ddmid == 1863 ||
      ddmid == 1864 || IsUserPaperId(ddmid))
    return u + 1;
  if (ddmid == 268 || ddmid == 269 || ddmid == 324) return u;
  return -1;
}

// With positive decimals, FormatFixedPoint makes the text. Otherwise the plain decimal digits (and
// any minus sign) are widened into a 24-character GlobalAlloc buffer; for example, -1234 gives
// "-1234". *out may be allocated even when false is returned, so the caller frees it in every
// case.
bool number_text(INT decimals, LONG value, LPWSTR* out) {
  if (decimals > 0) return FormatFixedPoint(out, decimals, TRUE, 0x40, value) != 0;
  const std::u16string digits = [&] {
    std::string a = std::to_string(value);
    return std::u16string(a.begin(), a.end());
  }();
  *out = static_cast<LPWSTR>(GlobalAlloc(GPTR, 24 * sizeof(WCHAR)));
  return *out && AppendTextBounded(*out, digits.c_str(), 24);
}

// The number range of the record's current setting: choices 0 and 1 of a
// value without a choice list.
bool value_range(ControlEvent* event, const ControlRecord* record, LONG* low, LONG* high, WORD* type) {
  const SettingSlot* slot = GetCurrentSlot(event->window, record);
  ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  // Fails without touching the outputs when there is no slot or item info, when the item is not a
  // number, or when it has fewer than two choices.
  if (!info || info->kind != kItemKindNumber || info->count < 2) return false;
  *type = info->value_type;
  *low = GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, 0));
  *high = GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, 1));
  return true;
}

}  // namespace

// ---- range labels -------------------------------------------------------------------

INT FormatRangeText(HWND dialog, INT, WORD ddmid, LONG upper, LONG lower, WORD unit, LPWSTR out) {
  // Writes "low to high unit" from the template into out, which must hold kLabelTextChars, and
  // returns 1. On any failure it returns 0 and leaves out as it was. The upper bound comes before
  // the lower one in the arguments.
  HMODULE module = GetResourceModule();
  if (!module || !out) return 0;
  if (unit == 1) {
    upper = ClampAdjustmentStep(upper, ddmid);
    lower = ClampAdjustmentStep(lower, ddmid);
    ConflictMessageOptions options{};
    // For ddmids 5889..5928 with the tenths option set, inch values are rounded to the nearest
    // multiple of 10. For example, 1234 becomes 1239/10*10 = 1230 and 1235 becomes 1240.
    if (ddmid >= 5889 && ddmid <= 5928 && GetConflictMessageOptions(GetSheetState(dialog), &options) &&
        options.tenths) {
      upper = (upper + 5) / 10 * 10;
      lower = (lower + 5) / 10 * 10;
    }
  }
  // A negative result, meaning the setting is no length, is passed on as 0 decimals, so the number
  // prints as a plain integer.
  const INT decimals = display_decimals(ddmid, unit);
  LPWSTR low = nullptr, high = nullptr, text = nullptr;
  WCHAR unit_name[33] = {};
  LoadStringW(module, unit == 1 ? kRangeUnitInches : kRangeUnitMillimetres, unit_name, 33);
  // The && chain stops at the first failure, so later texts are not made. All three pointers are
  // still freed below; the unset ones are null.
  INT made = number_text(decimals > 0 ? decimals : 0, lower, &low) && number_text(decimals > 0 ? decimals : 0, upper, &high) &&
             FormatResourceStringV(&text, kLabelTextChars, kRangeTemplate, low, high, unit_name);
  if (made) {
    out[0] = 0;
    AppendTextBounded(out, text, kLabelTextChars);
  }
  SafeGlobalFree(low);
  SafeGlobalFree(high);
  SafeGlobalFree(text);
  return made;
}

// On page activation or refresh, the control is set to the current setting's name with its range
// appended in the sheet's current unit. Every message, handled or not, is then passed to the
// default handler.
INT RangeLabelHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                      const void* kind_data) {
  const SheetState* state = GetSheetState(event->window);
  LONG low = 0, high = 0;
  WORD type = 0;
  if (wants_display(message, lParam) && state && value_range(event, record, &low, &high, &type)) {
    const SettingSlot* slot = GetCurrentSlot(event->window, record);
    LONG shown_low = low, shown_high = high;
    // Each bound is converted with mode 2 into its shown copy, which starts as the raw value. The
    // shown values are what FormatRangeText prints.
    ConvertSettingUnits(2, slot->ddmid, type, &low, &shown_low);
    ConvertSettingUnits(2, slot->ddmid, type, &high, &shown_high);
    WCHAR range[kLabelTextChars], label[kLabelTextChars];
    // The control text changes only when both the range and the label are built; otherwise the old
    // text stays.
    if (FormatRangeText(event->window, record->id, slot->ddmid, shown_high, shown_low, state->current_measurement,
                        range) &&
        BuildItemLabel(event->window, label, slot->ddmid, record->access_key_id, static_cast<INT>(kLabelSuffix), range))
      SetDlgItemTextW(event->window, record->id, label);
  }
  return chain(event, message, wParam, lParam, record, kind_data);
}

// ---- label texts -------------------------------------------------------------------

INT BuildLabelText(HMODULE module, LPWSTR out, LPCWSTR text, INT access_key_id, INT suffix_id, LPCWSTR inserted) {
  // Returns 0 only on a null module, out or text; otherwise 1. out must hold kLabelTextChars. The
  // result is the escaped text, then `inserted`, then the access text unless its key was placed in
  // the text, then the suffix, each appended within the same bound.
  if (!module || !out || !text) return 0;
  // The text with each "&" doubled, never more than 253 characters and
  // never half a doubled pair.
  WCHAR copy[kCopiedTextChars + 2] = {};
  INT length = 0;
  for (LPCWSTR p = text; *p; ++p) {
    const INT need = *p == u'&' ? 2 : 1;
    // Stops before a character that would not fit, so a "&" is never left without its double.
    if (length + need > kCopiedTextChars) break;
    copy[length++] = *p;
    if (*p == u'&') copy[length++] = u'&';
  }
  copy[length] = 0;
  WCHAR access[kShortText + 1], suffix[kShortText + 1], marker[kShortText + 1];
  load_short(module, access_key_id, access);
  load_short(module, suffix_id, suffix);
  load_short(module, static_cast<INT>(kAccessKeyMarker), marker);
  bool inserted_key = false;
  // The access key is the character right after the marker in the access text. If the text has
  // that letter (compared case-insensitively), a "&" goes before its first occurrence; for
  // example, key 'p' turns "Copies" into "Co&pies", and the access text is then not appended.
  if (marker[0] && access[0]) {
    const std::u16string_view access_view(access);
    const size_t at = access_view.find(marker);
    const size_t key_at = at == std::u16string_view::npos ? at : at + std::char_traits<char16_t>::length(marker);
    // This test also rejects a marker that is not found, since npos is never below the size, and a
    // marker at the very end of the text.
    if (key_at < access_view.size() && access_view[key_at] != u'&') {
      const auto key = static_cast<wint_t>(std::towlower(static_cast<wint_t>(access_view[key_at])));
      for (INT i = 0; i < length; ++i) {
        if (static_cast<wint_t>(std::towlower(static_cast<wint_t>(copy[i]))) != key) continue;
        // The move shifts the tail and its terminator one place right. At most 253 characters plus
        // the inserted "&" and the terminator need 255 slots, which is the size of copy.
        std::memmove(copy + i + 1, copy + i, static_cast<size_t>(length - i + 1) * sizeof(WCHAR));
        copy[i] = u'&';
        inserted_key = true;
        break;
      }
    }
  }
  out[0] = 0;
  AppendTextBounded(out, copy, kLabelTextChars);
  if (inserted) AppendTextBounded(out, inserted, kLabelTextChars);
  if (!inserted_key) AppendTextBounded(out, access, kLabelTextChars);
  AppendTextBounded(out, suffix, kLabelTextChars);
  return 1;
}

INT BuildLabelTextFromString(HMODULE module, LPWSTR out, INT text_id, INT access_key_id, INT suffix_id,
                             LPCWSTR inserted) {
  // The string id must be positive, and the string is read up to 128 characters. A missing string
  // gives 0.
  if (!module || !out || text_id <= 0) return 0;
  WCHAR text[129] = {};
  if (LoadStringW(module, static_cast<UINT>(text_id), text, 129) <= 0) return 0;
  return BuildLabelText(module, out, text, access_key_id, suffix_id, inserted);
}

// The label text is the database's string for ddmid. The GlobalAlloc string returned by
// DddGetItemString is freed here on both the failure path and the success path.
INT BuildItemLabel(HWND dialog, LPWSTR out, WORD ddmid, INT access_key_id, INT suffix_id, LPCWSTR inserted) {
  const SheetState* state = GetSheetState(dialog);
  if (!state || !state->database || !out) return 0;
  WCHAR* name = nullptr;
  if (DddGetItemString(&state->database->main, &state->database->linked, ddmid, nullptr, &name) != 0 || !name) {
    if (name) GlobalFree(name);
    return 0;
  }
  const INT made = BuildLabelText(GetResourceModule(), out, name, access_key_id, suffix_id, inserted);
  GlobalFree(name);
  return made;
}

// ---- units ----------------------------------------------------------------------------

INT SetUnitLabels(HWND dialog, WORD unit, const INT* ids) {
  // ids is a zero-terminated list of control ids; ids without a control are skipped. Unit 1
  // selects the inch name, and any other value selects millimetres. Returns 0 only on null input
  // or a missing unit string.
  if (!dialog || !ids) return 0;
  WCHAR text[33] = {};
  if (LoadStringW(GetResourceModule(), unit == 1 ? kUnitInches : kUnitMillimetres, text, 33) <= 0) return 0;
  for (const INT* id = ids; *id; ++id)
    if (HWND control = GetDlgItem(dialog, *id)) SetWindowTextW(control, text);
  return 1;
}

INT UnitLabelHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                     const void* kind_data) {
  if (wants_display(message, lParam)) {
    const SheetState* state = GetSheetState(event->window);
    // The record's own id is given as a one-entry, zero-terminated list.
    const INT ids[] = {record->id, 0};
    if (state) SetUnitLabels(event->window, state->current_measurement, ids);
  }
  return chain(event, message, wParam, lParam, record, kind_data);
}

INT UnitRadioHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                     const void* kind_data) {
  // The default handler runs first; its result is returned unchanged, and the radio pair is
  // updated afterwards.
  const INT result = chain(event, message, wParam, lParam, record, kind_data);
  const auto* pair = static_cast<const RadioGroupData*>(kind_data);
  SheetState* state = GetSheetState(event->window);
  if (!pair || pair->count < 2 || !state) return result;
  const INT millimetres = pair->buttons[0], inches = pair->buttons[1];
  // CheckRadioButton takes an ascending id range. The two ids are therefore ordered, whichever of
  // the two buttons has the lower id.
  const INT first = millimetres < inches ? millimetres : inches;
  const INT last = millimetres < inches ? inches : millimetres;
  if (wants_display(message, lParam)) {
    CheckRadioButton(event->window, first, last, state->current_measurement ? inches : millimetres);
  } else if (message == WM_COMMAND) {
    // Any command from the record sets the measurement: 1 when the sender is the inch button,
    // otherwise 0. The refresh request then lets the unit-dependent controls redraw.
    state->current_measurement = LOWORD(wParam) == inches ? 1 : 0;
    SetRefreshRequest(event, 1, nullptr, nullptr);
  }
  return result;
}

INT DefaultsButtonHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                          const ControlRecord* record, const void* kind_data) {
  const SheetState* state = GetSheetState(event->window);
  // Defaults are reset only for a command when the sheet state has can_edit at zero. Every other
  // case goes to CommandButtonHandler.
  if (message != WM_COMMAND || !state || state->can_edit)
    return CommandButtonHandler(event, message, wParam, lParam, record, kind_data);
  if (HWND button = GetDlgItem(event->window, record->id)) SetFocus(button);
  const ControlRecord* records = GetDialogControls(event->window, event->kind);
  const INT count = GetDialogControlCount(event->window, event->kind);
  INT result = 0;
  // The loop walks every control record of this dialog kind and resets each referenced setting
  // that is a user setting item. The first failed reset sets result to 1 and ends both loops. The
  // refresh is requested whether or not a reset failed.
  for (INT r = 0; result == 0 && records && r < count; ++r)
    for (INT i = 0; i < records[r].setting_count; ++i) {
      const WORD ddmid = RefDdmid(records[r].settings[i]);
      if (!IsUserSettingItem(ddmid)) continue;
      if (!ResetItemToDefault(event->database, event->devmode, ddmid, event->printer_data)) {
        result = 1;
        break;
      }
    }
  SetRefreshRequest(event, 1, nullptr, record);
  return result;
}

// ---- controls shown in pairs ------------------------------------------------------------

INT MatchControlSetting(ControlEvent* event, const ControlPairInfo* info, INT* result) {
  // *result is 1 when the control's current setting matches info. A control without a current slot
  // also counts as a match. The return value is 0 only for null arguments.
  if (!event || !info || !result) return 0;
  *result = 1;
  const ControlRecord* record = FindControlById(event->window, event->kind, info->control_id);
  const SettingSlot* slot = record ? GetCurrentSlot(event->window, record) : nullptr;
  if (!slot) return 1;
  if (slot->ddmid != info->ddmid) {
    *result = 0;
  } else if (info->compare == 1) {
    const LONG wanted = static_cast<LONG>(info->value);
    ItemValue value{};
    if (slot->size == 1)
      value.b = static_cast<BYTE>(wanted);
    else if (slot->size == 2)
      value.w = static_cast<WORD>(wanted);
    else
      value.l = wanted;
    *result = GetTypeCompare(slot->type, &value, &slot->value) == 0 ? 1 : 0;
  }
  return 1;
}

// Shows and enables the control and its optional label when the setting matches, and hides and
// disables both otherwise. Returns 0 before changing anything when the control, or a label that is
// named, does not exist.
INT ShowControlPair(ControlEvent* event, HWND dialog, const ControlRecord* record, const ControlPairInfo* info) {
  if (!event || !dialog || !record || !info) return 0;
  HWND control = GetDlgItem(dialog, record->id);
  if (!control) return 0;
  INT match = 0;
  if (!MatchControlSetting(event, info, &match)) return 0;
  HWND label = info->label_id != kNone ? GetDlgItem(dialog, info->label_id) : nullptr;
  if (info->label_id != kNone && !label) return 0;
  for (HWND h : {control, label}) {
    if (!h) continue;
    ShowWindow(h, match ? SW_SHOW : SW_HIDE);
    EnableWindow(h, match ? TRUE : FALSE);
  }
  return 1;
}

// ---- rebuilding a choice list --------------------------------------------------------------

INT RefreshItemInfo(HWND dialog, const ControlRecord* record, WORD ddmid) {
  SheetState* state = GetSheetState(dialog);
  SheetContext* context = GetSheetContext(dialog);
  if (!state || !context || !record || !state->dialog_tables) return 0;
  // The entry is the sheet's cached choice list for ddmid. Without an entry, nothing is rebuilt.
  auto* entry = static_cast<CachedItem*>(KeyList_FindData(state->dialog_tables->item_infos, ddmid, kKeyListAnyKey2));
  if (!entry) return 0;
  ConflictMessageOptions options{};
  // The return value is ignored, so if the call fails, inches and tenths stay false from the zero
  // initialisation.
  GetConflictMessageOptions(state, &options);
  ItemInfoOptions item_options{};
  item_options.inches = options.inches;
  item_options.tenths = options.tenths;
  item_options.printer = state->printer;
  AddSheetFaceChoices(state, ddmid, &item_options);
  ItemInfo* fresh = BuildItemInfo(state->database, ddmid, context->current.devmode, context->current.printer_data,
                                  GetResourceModule(), &item_options);
  // The old list is freed only after the new one is built, so a failed build leaves the cache as
  // it was.
  if (!fresh) return 0;
  ItemInfo_Free(entry->info);
  entry->info = fresh;
  // The control's state and the setting's constraint record are made again
  // for the new number of choices.
  ControlEvent event{};
  event.window = dialog;
  event.database = state->database;
  event.devmode = context->current.devmode;
  event.printer_data = context->current.printer_data;
  ReleaseControlStates(&event, record, 1);
  // The result is whatever CreateControlStates returns for the one record.
  return CreateControlStates(dialog, &event, record, 1);
}
