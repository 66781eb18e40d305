// Edit fields bound to a number setting: the value shown with its decimals
// and, for lengths, in millimetres or inches by the sheet's measurement;
// what the user types is checked, converted back to the stored form and
// handed to the change flow. An invalid number goes on as the range
// maximum plus one, so that the conflict resolution shows the range.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/control_handlers.h"
#include "fax/key_list.h"
#include "property_sheets/engine/dialog_helpers.h"
#include "property_sheets/engine/sheet_texts.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/constraints/entry_checks.h"
#include "settings/items/item_info.h"
#include "settings/items/setting_items.h"
#include "value_controls.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/strings.h"
#include "win/msgbox.h"
#include "win/resources.h"

namespace {

// Index of the sheet context list that holds the edit buffers.
constexpr INT kBufferList = 0;
// Type code with which numbers are stored and converted.
constexpr WORD kTypeLongValue = 4;

// Per field while its dialog is active: the busy flag that keeps a loss of
// focus from validating while a message or a step runs, and for text
// fields the text as last accepted (put back when a keystroke is refused).
struct EditBuffer {
  // Nonzero while StoreNumber runs, so an EN_KILLFOCUS arriving meanwhile is not validated again.
  BOOL busy;
  // Heap string owned by the buffer: created in create_buffer and deleted with the buffer.
  std::u16string* previous;
};

// Second key of a buffer, next to the record id, so one record on two dialog windows gets two
// buffers; the handle is cut to 32 bits.
DWORD window_key(HWND window) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window)); }

// Null when the window has no sheet context; every buffer call then does nothing.
KeyList* buffer_list(HWND window) {
  SheetContext* context = GetSheetContext(window);
  return context ? context->lists[kBufferList] : nullptr;
}

EditBuffer* find_buffer(ControlEvent* event, const ControlRecord* record) {
  return static_cast<EditBuffer*>(
      KeyList_FindData(buffer_list(event->window), static_cast<DWORD>(record->id), window_key(event->window)));
}

// Makes at most one buffer per record and window. busy starts at zero because GPTR memory is
// zeroed, and previous starts empty. A failed push frees both parts.
void create_buffer(ControlEvent* event, const ControlRecord* record) {
  KeyList* list = buffer_list(event->window);
  if (!list || find_buffer(event, record)) return;
  auto* buffer = static_cast<EditBuffer*>(GlobalAlloc(GPTR, sizeof(EditBuffer)));
  if (!buffer) return;
  buffer->previous = new std::u16string();
  if (!KeyList_Push(list, static_cast<DWORD>(record->id), window_key(event->window), buffer)) {
    delete buffer->previous;
    GlobalFree(buffer);
  }
}

// Called on leaving, resetting, applying and destroying; a missing buffer is ignored.
void free_buffer(ControlEvent* event, const ControlRecord* record) {
  EditBuffer* buffer = find_buffer(event, record);
  if (!buffer) return;
  KeyList_Remove(buffer_list(event->window), static_cast<DWORD>(record->id), window_key(event->window));
  delete buffer->previous;
  GlobalFree(buffer);
}

// Zero when the record has no current slot; the callers treat zero as an error.
WORD current_ddmid(ControlEvent* event, const ControlRecord* record) {
  const SettingSlot* slot = GetCurrentSlot(event->window, record);
  return slot ? slot->ddmid : 0;
}

// The three settings shown as adjustments: no decimals in millimetres and one in inches (see
// GetDisplayDecimals).
bool is_adjustment(WORD ddmid) { return ddmid == 268 || ddmid == 269 || ddmid == 324; }
// Length settings: one decimal in millimetres and two in inches.
bool is_length(WORD ddmid) {
  return ddmid == 460 || ddmid == 461 || ddmid == 470 || (ddmid >= 1825 && ddmid <= 1828) || ddmid == 1863 ||
         ddmid == 1864;
}

// How a field shows its current setting: its flags with the fixed-point
// bit set by the measurement, its decimals, and whether lengths convert.
struct FieldView {
  WORD flags;
  INT decimals;
  bool inches;
};

// Only fields flagged kEditLength change their view, and only for adjustment and length settings;
// inches follow a current measurement of 1. An adjustment in inches gains the fixed-point bit and
// in millimetres loses it. Other settings keep the unit's decimals and the field's flags.
FieldView field_view(ControlEvent* event, const EditFieldData* data, WORD ddmid) {
  FieldView view{data->flags, data->unit ? data->unit->decimals : 0, false};
  const SheetState* state = GetSheetState(event->window);
  const bool us = state && state->current_measurement == 1;
  if (!(data->flags & kEditLength)) return view;
  if (is_adjustment(ddmid)) {
    GetDisplayDecimals(ddmid, us, &view.decimals);
    view.inches = us;
    view.flags = static_cast<WORD>(us ? view.flags | kEditFixedPoint : view.flags & ~kEditFixedPoint);
  } else if (is_length(ddmid)) {
    GetDisplayDecimals(ddmid, us, &view.decimals);
    view.inches = us;
  }
  return view;
}

// Stored form to shown form and back.
LONG to_shown(const EditFieldData* data, const FieldView& view, WORD ddmid, LONG value) {
  // Conversion direction 2 gives the shown form; in inches the value then passes through
  // ClampAdjustmentStep. Without a unit, the value is shown as stored.
  if (!data->unit) return value;
  if (data->unit->converts) {
    LONG converted = value;
    ConvertSettingUnits(2, ddmid, kTypeLongValue, &value, &converted);
    value = converted;
  }
  if (view.inches) value = ClampAdjustmentStep(value, ddmid);
  return value;
}

// The reverse order of to_shown: inches go back to metric first, then conversion direction 1 runs.
LONG to_stored(const EditFieldData* data, const FieldView& view, WORD ddmid, LONG value) {
  if (!data->unit) return value;
  if (view.inches) value = InchToMetric(value);
  if (data->unit->converts) {
    LONG converted = value;
    ConvertSettingUnits(1, ddmid, kTypeLongValue, &value, &converted);
    value = converted;
  }
  return value;
}

// First character of string 9241, or "." when that string is empty or missing.
WCHAR decimal_separator() {
  WCHAR text[8] = {};
  LoadStringW(GetResourceModule(), 9241, text, 8);
  return text[0] ? text[0] : u'.';
}

// The characters of a number: the digits of list 9219 and none of the
// characters of list 9233; the field's flags say whether a leading sign is
// dropped, refused or checked as a character, whether one separator may
// come with at most `decimals` digits after it (any number with
// kEditLenient) and whether an empty text will do.
bool valid_number_text(const std::u16string& text, const FieldView& view) {
  static const UINT kDigits[] = {9219, 0}, kForbidden[] = {9233, 0};
  WORD flags = view.flags;
  // Any positive decimals force the fixed-point bit. ValidateTextInput answering 1 means the text
  // passes.
  if (view.decimals > 0) flags |= kEditFixedPoint;
  return ValidateTextInput(text.c_str(), kDigits, nullptr, kForbidden, nullptr, flags, view.decimals) == 1;
}

// Worked: with 2 decimals, "12.5" gives 12 * 100 + 5 * 10 = 1250, and "-0.25" gives -25. "1.234"
// fails unless kEditLenient is set, which cuts it to 123. Two separators, a bare sign, a bare
// separator, a non-digit or a result above 0x7FFFFFFF fail.
bool parse_fixed_point(const std::u16string& text, const FieldView& view, LONG* value) {
  const WCHAR separator = decimal_separator();
  const size_t at = text.find(separator);
  if (at != std::u16string::npos && text.find(separator, at + 1) != std::u16string::npos) return false;
  std::u16string whole = text.substr(0, at);
  std::u16string fraction = at == std::u16string::npos ? std::u16string() : text.substr(at + 1);
  bool negative = false;
  if (!whole.empty() && (whole[0] == u'-' || whole[0] == u'+')) {
    negative = whole[0] == u'-';
    whole.erase(0, 1);
  }
  if (whole.empty() && fraction.empty()) return false;
  if (static_cast<INT>(fraction.size()) > view.decimals) {
    if (!(view.flags & kEditLenient)) return false;
    fraction.resize(static_cast<size_t>(view.decimals));
  }
  long long number = 0;
  for (char16_t c : whole) {
    if (c < u'0' || c > u'9') return false;
    number = number * 10 + (c - u'0');
    // The whole part is checked after each digit, so the long long stays small before the scaling
    // below.
    if (number > 0x7FFFFFFF) return false;
  }
  long long part = 0;
  for (char16_t c : fraction) {
    if (c < u'0' || c > u'9') return false;
    part = part * 10 + (c - u'0');
  }
  // Scales to the field's decimals: the whole part by 10 per decimal, and the fraction by 10 for
  // each missing digit.
  for (INT i = 0; i < view.decimals; ++i) number *= 10;
  for (INT i = static_cast<INT>(fraction.size()); i < view.decimals; ++i) part *= 10;
  const long long result = number + part;
  if (result > 0x7FFFFFFF) return false;
  *value = static_cast<LONG>(negative ? -result : result);
  return true;
}

// A missing control or an empty field gives an empty string; the buffer holds the length plus the
// zero end.
std::u16string control_text(HWND window, INT id) {
  HWND control = GetDlgItem(window, id);
  const INT length = control ? GetWindowTextLengthW(control) : 0;
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  if (length > 0) GetDlgItemTextW(window, id, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

// Set while a field writes its own text, so that the EN_CHANGE it causes
// is not taken as typing.
bool g_showing = false;

bool is_text_field(const EditFieldData* data) { return (data->flags & kEditText) != 0; }

// Bytes of the text in the ANSI code page; false when a character has no
// single- or double-byte form there.
bool ansi_length(const std::u16string& text, INT* bytes) {
  LPSTR narrow = nullptr;
  INT length = 0;
  if (!WideToMultiByteStrict(text.c_str(), &narrow, &length)) return false;
  GlobalFree(narrow);
  *bytes = length;
  return true;
}

// The longest start of the text that fits `limit` ANSI bytes.
std::u16string cut_to_bytes(const std::u16string& text, INT limit) {
  // Grows a prefix one character at a time and converts it each time. A double-byte character that
  // would pass the limit is dropped whole, never split; limit 3 on "abcd" gives "abc". A character
  // that cannot be converted ends the prefix there.
  std::u16string kept;
  for (char16_t c : text) {
    INT bytes = 0;
    if (!ansi_length(kept + c, &bytes) || bytes > limit) break;
    kept += c;
  }
  return kept;
}

// Whether the typed text passes the field's character rule: single bytes
// in the allowed ranges and not forbidden, double-byte characters likewise
// by their own lists, and not blank alone when the field's flags say so.
// An empty text is left to the length range.
bool text_passes_rule(const std::u16string& text, const TextRule* rule, WORD flags) {
  if (text.empty()) return true;
  // The sign and decimal bits are removed before the check, so a text field never takes the number
  // rules.
  const WORD checked = flags & static_cast<WORD>(~(kTextSign | kTextDecimal));
  if (!rule) return ValidateTextInput(text.c_str(), nullptr, nullptr, nullptr, nullptr, checked, 0) == 1;
  return ValidateTextInput(text.c_str(), rule->lists[0], rule->lists[1], rule->lists[2], rule->lists[3], checked, 0) == 1;
}

}  // namespace

// ---- shared by the value controls ---------------------------------------------------

bool TextPassesRule(const std::u16string& text, const TextRule* rule) { return text_passes_rule(text, rule, 0); }

// The slot is read only after the control values and choices are reloaded, so it reflects the
// current settings.
SettingSlot* ReloadedSlot(ControlEvent* event, const ControlRecord* record) {
  ReloadControlValues(event, record, 1);
  SelectCurrentChoices(event, record, 1);
  return GetCurrentSlot(event->window, record);
}

// A null slot reads as 0.
LONG SlotNumber(const SettingSlot* slot) { return slot ? GetTypedValue(slot->type, &slot->value) : 0; }

// Answer 1 means stored; it asks for a refresh with the changed settings, and the list goes with
// the request. Any other answer frees the list, and a missing slot answers -1. Callers move focus
// back to the field on 2.
INT StoreChoiceValue(ControlEvent* event, const ControlRecord* record, WORD type, const void* value,
                     const ItemInfo* as_item) {
  SettingSlot* slot = GetCurrentSlot(event->window, record);
  if (!slot) return -1;
  WORD* changed = nullptr;
  const INT result = OnValueChangedAsItem(event, record, slot, type, value, &changed, as_item);
  if (result == 1)
    SetRefreshRequest(event, 1, changed, record);
  else
    SafeGlobalFree(changed);
  return result;
}

// The number goes through the change flow as type 4.
INT StoreNumber(ControlEvent* event, const ControlRecord* record, LONG value, const ItemInfo* as_item) {
  return StoreChoiceValue(event, record, kTypeLongValue, &value, as_item);
}

// -1 when the record has no current setting.
INT ControlAvailability(ControlEvent* event, const ControlRecord* record) {
  const WORD ddmid = current_ddmid(event, record);
  return ddmid ? GetSettingAvailability(event->window, ddmid) : -1;
}

// Kind 6 hides the control. It is enabled only with permission and with a kind that KindTakesInput
// accepts.
void ApplyGenericState(ControlEvent* event, HWND control, INT kind) {
  if (!control) return;
  ShowWindow(control, kind == 6 ? SW_HIDE : SW_SHOW);
  EnableWindow(control, event->permission && KindTakesInput(kind));
}

// kFlagKeepEnabled keeps the control enabled without permission.
void ApplyReadOnlyState(const ControlRecord* record, HWND control) {
  if (control && !(record->flags && (*record->flags & kFlagKeepEnabled))) EnableWindow(control, FALSE);
}

// unit 1 counts as inches and any other value as millimetres. Worked: a length gives 1 or 2
// decimals, and an adjustment gives 0 or 1. Settings 5889 through 5928 take the length rule. Other
// settings answer 0 and leave decimals untouched.
INT GetDisplayDecimals(WORD ddmid, INT unit, INT* decimals) {
  if (!decimals) return 0;
  const INT u = unit == 1 ? 1 : 0;
  if (is_length(ddmid) || (ddmid >= 5889 && ddmid <= 5928)) {
    *decimals = u + 1;
    return 1;
  }
  if (is_adjustment(ddmid)) {
    *decimals = u;
    return 1;
  }
  return 0;
}

INT GetControlValueRange(ControlEvent* event, const ControlRecord* record, LONG* minimum, LONG* maximum) {
  if (!event || !record || !minimum || !maximum) return 0;
  const WORD ddmid = current_ddmid(event, record);
  if (!ddmid) return 0;
  // Drop-downs other than 1795 use this table. An unlisted setting still answers 1, with minimum
  // and maximum left as the caller set them, so the caller's starting values matter.
  if (record->kind == kControlDropDown && ddmid != 1795) {
    struct Fixed {
      WORD ddmid;
      LONG low, high;
    } const fixed[] = {{306, 7, 600}, {359, 5, 24}, {385, 50, 240}};
    for (const Fixed& f : fixed)
      if (f.ddmid == ddmid) {
        *minimum = f.low;
        *maximum = f.high;
      }
    return 1;
  }
  const ItemInfo* info = GetItemInfo(event->window, ddmid);
  if (!info) return 0;
  // A numbered list ranges from 1 to its count. A number or text item with at least two choices
  // takes its first two choices as minimum and maximum, a text's read as type 3. A single-choice
  // number needs ClockSettingLargest for its maximum.
  if (info->kind == kItemKindNumberedList) {
    *minimum = 1;
    *maximum = info->count;
  } else if ((info->kind == kItemKindNumber || info->kind == kItemKindText) && info->count >= 2) {
    const WORD type = info->kind == kItemKindText ? 3 : info->value_type;
    *minimum = GetTypedValue(type, ItemInfo_GetChoiceAt(info, 0));
    *maximum = GetTypedValue(type, ItemInfo_GetChoiceAt(info, 1));
  } else if (info->kind == kItemKindNumber && info->count == 1 && ClockSettingLargest(ddmid, maximum)) {
    *minimum = GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, 0));
  } else {
    return 0;
  }
  // Setting 12's maximum may be replaced by the limit that AdjustCopiesLimit gives.
  if (ddmid == 12) {
    const SheetState* state = GetSheetState(event->window);
    DWORD limit = static_cast<DWORD>(*maximum);
    if (state && AdjustCopiesLimit(event->devmode, event->printer_data, event->database, &state->capabilities, &limit))
      *maximum = static_cast<LONG>(limit);
  }
  // Setting 1795's maximum becomes 128 when 1794 reads 2, which is what derive_1794 writes when
  // 4125 is zero and 4142 is nonzero.
  if (ddmid == 1795) {
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    if (GetItemValue(1794, event->devmode, event->printer_data, &type, &size, &v) == 0 && GetTypedValue(type, &v) == 2)
      *maximum = 128;
  }
  return 1;
}

// Matches on the same settings array pointer, not on equal contents, and answers the first such
// record of the kind.
const ControlRecord* FindBoundControl(ControlEvent* event, HWND window, const ControlRecord* record, INT kind) {
  if (!event || !record) return nullptr;
  const ControlSet* set = GetDialogControlSet(window, event->kind);
  if (!set) return nullptr;
  for (INT i = 0; i < set->count; ++i)
    if (set->records[i].kind == kind && set->records[i].settings == record->settings) return &set->records[i];
  return nullptr;
}

// Looks on the sheet's active page for a numeric edit field bound to the setting. In default mode
// any of its settings matches; otherwise its current slot does, or without a slot a single-setting
// record. Length fields report adjustment steps and their display decimals. When nothing is found,
// the answer is 0 with kFieldFixedRange, and decimals is untouched.
INT FindNumericField(HWND window, WORD ddmid, BOOL default_mode, LONG* decimals, WORD* field_flags) {
  const SheetState* state = GetSheetState(window);
  if (!state || !decimals || !field_flags) return 0;
  const ControlSet* set = GetDialogControlSet(window, state->active_page);
  for (INT i = 0; set && i < set->count; ++i) {
    const ControlRecord& record = set->records[i];
    const auto* data = static_cast<const EditFieldData*>(record.kind_data);
    if (record.kind != kControlEdit || !data || !(data->flags & kEditNumeric)) continue;
    bool bound = false;
    if (default_mode) {
      for (INT s = 0; s < record.setting_count && !bound; ++s) bound = RefDdmid(record.settings[s]) == ddmid;
    } else {
      const SettingSlot* slot = GetCurrentSlot(window, &record);
      bound = slot ? slot->ddmid == ddmid : record.setting_count == 1 && RefDdmid(record.settings[0]) == ddmid;
    }
    if (!bound) continue;
    *decimals = data->unit ? data->unit->decimals : 0;
    *field_flags = 0;
    if (data->flags & kEditLength) {
      *field_flags |= kFieldAdjustmentSteps;
      INT shown = 0;
      if (GetDisplayDecimals(ddmid, state->current_measurement, &shown)) *decimals = shown;
    }
    if (data->unit && data->unit->converts) *field_flags |= kFieldConvertedUnits;
    return 1;
  }
  *field_flags = kFieldFixedRange;
  return 0;
}

// ---- the field ---------------------------------------------------------------------

void SetEditBusy(ControlEvent* event, const ControlRecord* record, BOOL busy) {
  // Does nothing when the field has no buffer.
  if (EditBuffer* buffer = find_buffer(event, record)) buffer->busy = busy;
}

// Answers 1 when the text was written, and 0 on missing arguments, slot, control or memory.
INT ShowEditValue(ControlEvent* event, const ControlRecord* record, const EditFieldData* data) {
  if (!event || !record || !data) return 0;
  SettingSlot* slot = ReloadedSlot(event, record);
  HWND control = GetDlgItem(event->window, record->id);
  if (!slot || !control) return 0;
  const FieldView view = field_view(event, data, slot->ddmid);
  const LONG shown = to_shown(data, view, slot->ddmid, SlotNumber(slot));
  LPWSTR text = nullptr;
  if (is_text_field(data)) {
    // A text field shows its stored text, unprotected when kEditShowProtected is set, and its
    // buffer remembers it as the last accepted text.
    std::u16string value = ItemText(slot->value, slot->size);
    LPWSTR plain = nullptr;
    if ((data->flags & kEditShowProtected) && !value.empty() && ConvertProtectedString(2, value.c_str(), &plain)) {
      value = plain;
      GlobalFree(plain);
    }
    text = static_cast<LPWSTR>(GlobalAlloc(GPTR, (value.size() + 1) * sizeof(WCHAR)));
    if (text) value.copy(text, value.size());
    if (EditBuffer* buffer = find_buffer(event, record)) *buffer->previous = value;
  } else if (view.flags & kEditFixedPoint)
    FormatFixedPoint(&text, view.decimals, TRUE, view.flags, shown);
  else if (view.decimals > 0)
    FormatFixedPoint(&text, view.decimals, TRUE, kEditFixedPoint, shown);
  else {
    // Without decimals, the number is written as plain ASCII digits; for example, -5 becomes "-5".
    const std::string digits = std::to_string(shown);
    text = static_cast<LPWSTR>(GlobalAlloc(GPTR, (digits.size() + 1) * sizeof(WCHAR)));
    for (size_t i = 0; text && i < digits.size(); ++i) text[i] = static_cast<WCHAR>(digits[i]);
  }
  if (!text) return 0;
  // g_showing covers the write, so the EN_CHANGE it causes is not taken as typing.
  g_showing = true;
  SetDlgItemTextW(event->window, record->id, text);
  // For control 4045, the text is also sent to the dialog window itself through WM_SETTEXT.
  if (record->id == 4045) SendMessageW(event->window, WM_SETTEXT, 4045, reinterpret_cast<LPARAM>(text));
  g_showing = false;
  GlobalFree(text);
  // With permission, an edit field follows its availability: 6 hides it, 1 and 6 disable it, and
  // 14 makes it read-only. Without permission, only ApplyReadOnlyState applies.
  if (event->permission && record->kind == kControlEdit) {
    const INT kind = ControlAvailability(event, record);
    ShowWindow(control, kind == 6 ? SW_HIDE : SW_SHOW);
    // A read-only setting keeps its field enabled; only typing is refused.
    EnableWindow(control, kind != 1 && kind != 6);
    SendMessageW(control, EM_SETREADONLY, kind == 14, 0);
  } else if (!event->permission) {
    ApplyReadOnlyState(record, control);
  }
  return 1;
}

// Answers 0 with the parsed number in shown units, and -1 on missing arguments, setting or range.
// It answers -2 with the range maximum in shown units plus one when the text is invalid.
INT ParseEditText(ControlEvent* event, const ControlRecord* record, const EditFieldData* data, BOOL validate,
                  LONG* value) {
  if (!event || !record || !data || !value) return -1;
  const WORD ddmid = current_ddmid(event, record);
  if (!ddmid) return -1;
  const FieldView view = field_view(event, data, ddmid);
  const std::u16string text = control_text(event->window, record->id);
  // max_chars 0 means no length limit. Any character at or above 0x80 makes the text invalid.
  bool valid = text.size() <= data->max_chars || !data->max_chars;
  for (char16_t c : text) valid = valid && c < 0x80;
  if (valid && validate) valid = valid_number_text(text, view);
  LONG parsed = 0;
  if (valid) {
    if (view.flags & kEditFixedPoint || view.decimals > 0) {
      valid = parse_fixed_point(text, view, &parsed);
    } else {
      // Every character is below 0x80 here, so narrowing by cast keeps each one.
      std::string narrow(text.begin(), text.end());
      INT n = 0;
      valid = ParseDecimalText(narrow.c_str(), &n) != 0;
      parsed = n;
    }
  }
  if (valid) {
    *value = parsed;
    return 0;
  }
  // An invalid number goes on as just above the range, so that the range
  // check of the resolution reports the range.
  LONG low = 0, high = 0;
  if (!GetControlValueRange(event, record, &low, &high)) return -1;
  *value = to_shown(data, view, ddmid, high) + 1;
  // Worked: with no unit and a range of 1 to 100, "abc" goes on as 101 and answers -2.
  // ValidateEditAsItem stops only on -1, so this number continues as if typed.
  return -2;
}

namespace {

// Hands a text to the change flow, in its protected form when the field
// stores one.
INT store_text(ControlEvent* event, const ControlRecord* record, const EditFieldData* data, const std::u16string& text,
               const ItemInfo* as_item) {
  // Stores the text in protected form when the field stores one. It answers 3 without storing when
  // the result equals the stored text; otherwise it returns the change flow's answer.
  std::u16string value = text;
  LPWSTR protected_form = nullptr;
  if ((data->flags & (kEditProtect | kEditShowProtected)) && !text.empty() &&
      ConvertProtectedString(1, text.c_str(), &protected_form)) {
    value = protected_form;
    GlobalFree(protected_form);
  }
  const SettingSlot* slot = GetCurrentSlot(event->window, record);
  if (slot && ItemText(slot->value, slot->size) == value) return 3;
  return StoreChoiceValue(event, record, 6, value.c_str(), as_item);
}

// The message of an invalid text, with the length range of the setting.
void show_text_message(ControlEvent* event, const ControlRecord* record, const EditFieldData* data) {
  // No message is shown without a rule message id.
  const INT id = data->rule ? data->rule->message_id : kNone;
  if (id == kNone) return;
  LONG low = 0, high = 0;
  GetControlValueRange(event, record, &low, &high);
  const WORD ddmid = current_ddmid(event, record);
  // The shown minimum is raised to 1 for two settings. For four others it becomes the value of
  // 4366 when that reads nonzero.
  if (ddmid == 5129 || ddmid == 5147) low = 1;
  if (ddmid == 5130 || ddmid == 5159 || ddmid == 5181 || ddmid == 5182) {
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    if (GetItemValue(4366, event->devmode, event->printer_data, &type, &size, &v) == 0 && GetTypedValue(type, &v))
      low = GetTypedValue(type, &v);
  }
  LPWSTR text = nullptr;
  const INT lo = static_cast<INT>(low), hi = static_cast<INT>(high);
  // Four message layouts are chosen by id. Any other id, or a failed formatting, shows the plain
  // resource string.
  if (id == 425)
    FormatResourceStringV(&text, 512, static_cast<UINT>(id), lo, hi, hi, hi / 2);
  else if (id == 445 || id == 447 || id == 738 || id == 743)
    FormatResourceStringV(&text, 512, static_cast<UINT>(id), lo, hi);
  else if (id == 737)
    FormatResourceStringV(&text, 512, static_cast<UINT>(id), hi);
  ShowResourceMessageBox(event->window, 265, nullptr, MB_ICONWARNING, text ? kNone : id, text);
  if (text) GlobalFree(text);
}

INT validate_text(ControlEvent* event, const ControlRecord* record, const EditFieldData* data, HWND control,
                  const ItemInfo* as_item) {
  const std::u16string text = control_text(event->window, record->id);
  // Defaults for a setting with no range: any byte length up to 0x7FFFFFFF.
  LONG low = 0, high = 0x7FFFFFFF;
  GetControlValueRange(event, record, &low, &high);
  INT bytes = 0;
  // The text must convert to ANSI, pass the character rule and have a byte length in range. An
  // empty text also passes under kEditLenient.
  bool valid = ansi_length(text, &bytes) && text_passes_rule(text, data->rule, data->flags) &&
               ((bytes >= low && bytes <= high) || (text.empty() && (data->flags & kEditLenient)));
  // A refused text shows its message, takes focus, shows the stored value again and answers 2.
  if (!valid) {
    show_text_message(event, record, data);
    SetFocus(control);
    ShowEditValue(event, record, data);
    SetRefreshRequest(event, 1, nullptr, record);
    return 2;
  }
  const INT result = store_text(event, record, data, text, as_item);
  // 1 (stored) and 3 (unchanged) leave the field as typed; other answers show the stored value
  // again.
  if (result == 1 || result == 3) return result;
  ShowEditValue(event, record, data);
  if (result == 2) SetFocus(control);
  return result;
}

}  // namespace

INT ValidateAndStoreEdit(ControlEvent* event, const ControlRecord* record, const EditFieldData* data, UINT message,
                         DWORD mask_bit) {
  // Same as ValidateEditAsItem, with no item override.
  return ValidateEditAsItem(event, record, data, message, mask_bit, nullptr);
}

INT ValidateEditAsItem(ControlEvent* event, const ControlRecord* record, const EditFieldData* data, UINT message,
                       DWORD mask_bit, const ItemInfo* as_item) {
  // Answers -1 on missing arguments or setting. It answers 3 when the control is missing or
  // disabled, so such a field counts as unchanged.
  if (!event || !record || !data) return -1;
  HWND control = GetDlgItem(event->window, record->id);
  if (!control || !IsWindowEnabled(control)) return 3;
  const WORD ddmid = current_ddmid(event, record);
  if (!ddmid) return -1;
  if (is_text_field(data)) return validate_text(event, record, data, control, as_item);
  LONG shown = 0;
  // Only -1 stops here; an invalid text (-2) goes on as its out-of-range number.
  if (ParseEditText(event, record, data, TRUE, &shown) == -1) return -1;
  const FieldView view = field_view(event, data, ddmid);
  LONG value = to_stored(data, view, ddmid, shown);
  // A converted number typed beyond the range as the field shows it may
  // convert into the range (every exponent below a level's first step
  // stores as no step at all): it goes on as just outside the range on its
  // side, so that the range check says so rather than the field showing
  // another number unsaid.
  LONG low = 0, high = 0;
  if (data->unit && data->unit->converts && GetControlValueRange(event, record, &low, &high)) {
    // Typed below the shown minimum stores low - 1, and typed above the shown maximum stores high
    // + 1, unless that step would leave the LONG range.
    if (shown < to_shown(data, view, ddmid, low) && low > std::numeric_limits<LONG>::min()) value = low - 1;
    else if (shown > to_shown(data, view, ddmid, high) && high < std::numeric_limits<LONG>::max()) value = high + 1;
  }
  // The field's callback may rewrite value. Its answer 2 refuses, with the stored value shown
  // again and focus kept; 1 lets the value be stored; any other answer is returned without
  // storing.
  if (data->callback) {
    const INT verdict = data->callback(data, event, message, record, data, mask_bit, &value);
    if (verdict == 2) {
      ShowEditValue(event, record, data);
      SetFocus(control);
      return 2;
    }
    if (verdict != 1) return verdict;
  }
  // busy covers the store, so focus lost to a message box during the change flow does not validate
  // the field again.
  SetEditBusy(event, record, TRUE);
  const INT result = StoreNumber(event, record, value, as_item);
  SetEditBusy(event, record, FALSE);
  if (result == 1) return 1;
  ShowEditValue(event, record, data);
  if (result == 2) SetFocus(control);
  return result;
}

namespace {

// mask_bit names the trigger (leaving the page, losing focus or a command). A trigger not in
// validate_mask answers 0 without validating.
INT validate_for(ControlEvent* event, const ControlRecord* record, const EditFieldData* data, UINT message,
                 DWORD mask_bit) {
  // Nothing is validated while the dialog's Cancel runs.
  if (event->command == kCommandCancel || !(data->validate_mask & mask_bit)) return 0;
  return ValidateAndStoreEdit(event, record, data, message, mask_bit);
}

// The caret of an edit, or of a combo box's edit, at `at`.
void place_caret(HWND control, size_t at) {
  WCHAR name[16] = {};
  GetClassNameW(control, name, 16);
  // Combo boxes take the selection as start and end packed in lParam; edits take them in wParam
  // and lParam.
  if (lstrcmpiW(name, WC_COMBOBOXW) == 0)
    SendMessageW(control, CB_SETEDITSEL, 0, MAKELPARAM(at, at));
  else
    SendMessageW(control, EM_SETSEL, at, static_cast<LPARAM>(at));
}

// A text typed into a text field: cut to its length limit in ANSI bytes,
// refused when the code page cannot hold it, else stored at once.
void accept_text(ControlEvent* event, const ControlRecord* record, const EditFieldData* data) {
  EditBuffer* buffer = find_buffer(event, record);
  HWND control = GetDlgItem(event->window, record->id);
  if (!buffer || !control) return;
  // Limit in ANSI bytes: max_chars, or none when it is 0, lowered to the range maximum when that
  // is positive and smaller.
  INT limit = static_cast<INT>(data->max_chars ? data->max_chars : 0x7FFFFFFF);
  LONG low = 0, high = 0;
  if (GetControlValueRange(event, record, &low, &high) && high > 0 && high < limit) limit = static_cast<INT>(high);
  const std::u16string text = control_text(event->window, record->id);
  INT bytes = 0;
  if (!ansi_length(text, &bytes)) {
    // Put back the last text the field took; its EN_CHANGE finds it unchanged.
    if (!buffer->previous->empty() || !SendMessageW(control, EM_CANUNDO, 0, 0)) {
      SetWindowTextW(control, buffer->previous->c_str());
      place_caret(control, buffer->previous->size());
    } else {
      // Nothing taken yet: the keystroke itself is undone.
      SendMessageW(control, EM_UNDO, 0, 0);
      SendMessageW(control, EM_EMPTYUNDOBUFFER, 0, 0);
      place_caret(control, static_cast<size_t>(GetWindowTextLengthW(control)));
    }
    return;
  }
  // Worked: limit 3 and "abcd" leave "abc", with the caret after it. The EN_CHANGE from this write
  // arrives while accept_keystroke's guard is set and is ignored. The cut text is therefore stored
  // by the next keystroke or by validation.
  if (bytes > limit) {
    const std::u16string kept = cut_to_bytes(text, limit);
    SetWindowTextW(control, kept.c_str());
    place_caret(control, kept.size());
    return;
  }
  // Emptying the undo buffer makes a later EM_UNDO go back only as far as this text.
  SendMessageW(control, EM_EMPTYUNDOBUFFER, 0, 0);
  // previous follows only a stored text; an unchanged one (3) leaves it as it was.
  if (store_text(event, record, data, text, nullptr) == 1) *buffer->previous = text;
}

void accept_keystroke(ControlEvent* event, const ControlRecord* record, const EditFieldData* data) {
  // running drops the EN_CHANGE that this handler's own writes cause.
  static bool running = false;
  if (g_showing || running) return;
  if (is_text_field(data)) {
    running = true;
    accept_text(event, record, data);
    running = false;
    return;
  }
  // A numeric field stores on each keystroke only with kEditStoreEachKey, and only while enabled
  // and focused. Mask bit 0 reaches the callback, and validate_mask is not checked on this path.
  if (!(data->flags & kEditStoreEachKey)) return;
  HWND control = GetDlgItem(event->window, record->id);
  if (!control || !IsWindowEnabled(control) || GetFocus() != control) return;
  running = true;
  ValidateAndStoreEdit(event, record, data, WM_COMMAND, 0);
  running = false;
}

INT edit_handler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                 const EditFieldData* data, UINT kill_focus, UINT change, UINT limit_message) {
  if (!data) return 0;
  if (IsNotify(message, lParam, PSN_SETACTIVE)) {
    // Activation sets the length limit, shows the value and only then makes the buffer. A text
    // field's remembered text therefore stays empty until the next ShowEditValue.
    SendDlgItemMessageW(event->window, record->id, limit_message, data->max_chars, 0);
    ShowEditValue(event, record, data);
    create_buffer(event, record);
    return 0;
  }
  if (IsNotify(message, lParam, PSN_KILLACTIVE)) {
    const INT result = validate_for(event, record, data, message, kValidateOnKillActive);
    free_buffer(event, record);
    // Answers 1 only when validation refused the value, the answer that makes leaving the page
    // fail.
    return result == 2 ? 1 : 0;
  }
  if (IsNotify(message, lParam, PSN_RESET) || IsNotify(message, lParam, PSN_APPLY) || message == WM_DESTROY) {
    free_buffer(event, record);
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == kill_focus) {
    EditBuffer* buffer = find_buffer(event, record);
    // With no buffer, as before activation or after leaving, the answer is 1 and nothing is
    // validated.
    if (!buffer) return 1;
    // Validation is skipped while busy or while a field writes its own text.
    if (buffer->busy || g_showing) return 0;
    validate_for(event, record, data, message, kValidateOnKillFocus);
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == change) {
    accept_keystroke(event, record, data);
    return 0;
  }
  // A text field that asked for the refresh itself keeps what the user typed instead of being
  // rewritten.
  if (message == UM_REFRESH_CONTROLS && is_text_field(data) && event->refresh_record == record) return 1;
  if (message == UM_REFRESH_CONTROLS || message == UM_RESTORE_CONTROLS) return ShowEditValue(event, record, data);
  // Answers 1 when the value is refused, which stops run_ok.
  if (message == UM_VALIDATE_CONTROLS) return validate_for(event, record, data, message, kValidateOnCommand) == 2;
  return 0;
}

}  // namespace

// A plain edit: EN_KILLFOCUS, EN_CHANGE and EM_LIMITTEXT fill the notification parameters of the
// shared handler.
INT NumericEditHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void* kind_data) {
  return edit_handler(event, message, wParam, lParam, record, static_cast<const EditFieldData*>(kind_data),
                      EN_KILLFOCUS, EN_CHANGE, EM_LIMITTEXT);
}
