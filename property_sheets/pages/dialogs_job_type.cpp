// The job-type detail dialogs: the details some job types need (an
// identifier with a code, a name, an hour and minute pair, a number with
// its code), with the checks that keep a required detail from staying
// empty and set the job type back when the user leaves without it.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "engine/control_handlers.h"
#include "property_sheets/engine/dialog_helpers.h"
#include "property_sheets/engine/sheet_texts.h"
#include "property_sheets/pages/document_pages.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/database/model_config.h"
#include "settings/items/item_info.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/resources.h"

using document_pages::ReadEventNumber;

namespace {

constexpr WORD kTypeWord = 3;
constexpr WORD kTypeText = 6;
constexpr INT kCaptionText = 265;
// Setting ids read and written through the event's devmode and printer data. kPlainCode and
// kProtectedCode are the two forms of the same code, and the kProtectedCodes option picks which
// one is used.
constexpr WORD kJobType = 334;
constexpr WORD kIdentifier = 5129;
constexpr WORD kPlainCode = 5130;
constexpr WORD kProtectedCode = 5159;
constexpr WORD kUserBox = 1831;
// A number setting whose value, read in JobCodeFieldHandler, is the shortest length named in the
// code's label.
constexpr WORD kMinimumCodeLength = 4366;
// The code's label control, the resource text formatted with the minimum and maximum lengths, and
// the keys handed to BuildLabelText to turn that text into the label.
constexpr INT kCodeLabel = 1546;
constexpr UINT kCodeLabelText = 9431;
constexpr INT kCodeLabelKey = 9142, kLabelColon = 466;
constexpr WORD kNumber = 435;
constexpr WORD kHour = 451;
constexpr WORD kMinute = 452;
// Options tested through option_on; their values go to HasDeviceCapability as they stand.
constexpr DWORD kLongIdentifiers = 2;
constexpr DWORD kProtectedCodes = 0x40000000;
constexpr DWORD kNoEmptyChecks = 0xFFFF002E;
// Control ids: the heading that names the job type, the user name field checked by the number
// dialog's OK, and the hour and minute edits written by ShowTwoDigitPair.
constexpr INT kHeading = 1555;
constexpr INT kNameField = 1552;
constexpr INT kHourEdit = 3371, kMinuteEdit = 3374;

// Message texts. kLineText takes a setting name and a value. kChangedText takes that line.
// kCannotSetText takes the job type's name, its choice and the line. kNumberRangeText takes a name
// and the bounds 1 and maximum. kCodeLengthText takes a name, a minimum and a maximum.
// kHeaderCharacterText takes a setting name.
constexpr UINT kNoneText = 306;
constexpr UINT kLineText = 706;
constexpr UINT kChangedText = 711;
constexpr UINT kCannotSetText = 701;
constexpr UINT kNumberRangeText = 446;
constexpr UINT kNameRequiredText = 4723;
constexpr UINT kCodeLengthText = 9743;
constexpr UINT kHeaderCharacterText = 4724;

// True when HasDeviceCapability reports anything nonzero for this option on the event's database.
bool option_on(ControlEvent* event, DWORD option) { return HasDeviceCapability(event->database, option) != 0; }

// The buffer holds limit characters plus the terminator, so a longer text comes back cut to limit
// characters. When GetDlgItemTextW returns 0 or less (empty control or failure), the result is an
// empty string.
std::u16string control_text(HWND window, INT id, INT limit = 256) {
  std::u16string text(static_cast<size_t>(limit) + 1, u'\0');
  const INT n = GetDlgItemTextW(window, id, text.data(), limit + 1);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// Only emptiness matters here, so a short read of 24 characters is enough.
bool field_empty(HWND window, INT id) { return control_text(window, id, 24).empty(); }

// Up to 255 characters of a resource string, or an empty string when it cannot be loaded.
std::u16string resource_text(UINT id) {
  WCHAR text[256] = {};
  const INT n = LoadStringW(GetResourceModule(), id, text, 256);
  return n > 0 ? std::u16string(text, static_cast<size_t>(n)) : std::u16string();
}

// The parts of a choice text around its last carriage return: the name
// before it and the description after it.
std::u16string before_last_return(const std::u16string& text) {
  // A text without a carriage return comes back whole from both helpers, so it serves as both name
  // and description. For "A\rB\rC", the name is "A\rB" and the description is "C".
  const size_t at = text.rfind(u'\r');
  return at == std::u16string::npos ? text : text.substr(0, at);
}
std::u16string after_last_return(const std::u16string& text) {
  const size_t at = text.rfind(u'\r');
  return at == std::u16string::npos ? text : text.substr(at + 1);
}

// The name and choices of a setting, for texts.
struct Item {
  ItemInfo* info = nullptr;
  // The item's info is built from the event's database, devmode and printer data. The sheet
  // state's printer is used when a sheet state exists, and null otherwise.
  explicit Item(ControlEvent* event, WORD ddmid) {
    const SheetState* state = GetSheetState(event->window);
    ItemInfoOptions options{};
    options.printer = state ? state->printer : nullptr;
    info = BuildItemInfo(event->database, ddmid, event->devmode, event->printer_data, GetResourceModule(), &options);
  }
  ~Item() { ItemInfo_Free(info); }
  // Copying is deleted so that ItemInfo_Free runs once for each built info.
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  // Empty when the info could not be built or has no name.
  std::u16string name() const { return info && info->name ? std::u16string(info->name) : std::u16string(); }
  // The text of the choice whose value is `value`.
  std::u16string text_of(LONG value) const {
    // A linear scan over the choices. The first choice whose value matches and that has a text
    // wins; a match without a text lets the scan go on. The result is empty when nothing matches.
    for (LONG i = 0; info && i < info->count; ++i)
      if (GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, i)) == value)
        if (LPCWSTR t = ItemInfo_GetChoiceText(info, i)) return t;
    return {};
  }
  // Empty when there is no info, when index is at or past count, or when that choice has no text.
  std::u16string text_at(LONG index) const {
    LPCWSTR t = info && index < info->count ? ItemInfo_GetChoiceText(info, index) : nullptr;
    return t ? std::u16string(t) : std::u16string();
  }
};

// A null text shows nothing, so callers can pass the result of a formatting step that failed.
void warn(HWND window, LPCWSTR text) {
  if (text) ShowResourceMessageBox(window, kCaptionText, nullptr, MB_OK | MB_ICONWARNING, kNone, text);
}

// The identifier, the codes and the user name go into the printer's job
// header as quoted attributes: a quotation mark or a brace would end the
// attribute, and a control character the line.
bool header_cannot_carry(char16_t c) { return c == u'"' || c == u'{' || c == u'}' || c < 0x20 || c == 0x7F; }

// A text typed into one of those fields that holds such a character: the
// user is told why, and the characters are taken out again (as typed), or
// the field keeps the focus and its dialog stays open (on leaving or OK).
// True when the text was refused.
bool refuse_header_text(ControlEvent* event, UINT message, WPARAM wParam, const ControlRecord* record, WORD ddmid) {
  // Typing is this control's EN_CHANGE. Leaving is its EN_KILLFOCUS or a UM_VALIDATE_CONTROLS
  // pass. Every other message returns false and goes on to the caller's own handling.
  const bool typed = message == WM_COMMAND && LOWORD(wParam) == record->id && HIWORD(wParam) == EN_CHANGE;
  const bool leaving = (message == WM_COMMAND && LOWORD(wParam) == record->id && HIWORD(wParam) == EN_KILLFOCUS) ||
                       message == UM_VALIDATE_CONTROLS;
  if (!typed && !leaving) return false;
  HWND control = GetDlgItem(event->window, record->id);
  // A missing or disabled control is never refused, so a field the dialog has turned off cannot
  // hold the dialog open.
  if (!control || !IsWindowEnabled(control)) return false;
  const std::u16string text = control_text(event->window, record->id);
  // Only a text holding at least one barred character is refused.
  if (std::none_of(text.begin(), text.end(), header_cannot_carry)) return false;
  const Item item(event, ddmid);
  // FormatResourceStringV allocates the message. SafeGlobalFree runs whether or not formatting
  // succeeded.
  LPWSTR said = nullptr;
  if (FormatResourceStringV(&said, 0, kHeaderCharacterText, item.name().c_str()) && said) warn(event->window, said);
  SafeGlobalFree(said);
  // While typing, the text is rewritten without the barred characters and the caret goes to its
  // end. For example, "ab{c" becomes "abc" with the caret at 3.
  if (typed) {
    std::u16string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept), [](char16_t c) { return !header_cannot_carry(c); });
    SetWindowTextW(control, kept.c_str());
    SendMessageW(control, EM_SETSEL, kept.size(), static_cast<LPARAM>(kept.size()));
  } else {
    // On leaving, the focus goes back to the field. Returning true lets the handler stop the
    // message, so the field keeps the refused text until the user edits it.
    SetFocus(control);
  }
  return true;
}

// ---- what the fields accept ---------------------------------------------------------

constexpr DWORD kValidateAlways = kValidateOnKillActive | kValidateOnKillFocus | kValidateOnCommand;
// The text form used by the identifier fields and the number fields; the name and code fields use
// kEditText alone.
constexpr WORD kTextField = kEditText | 0x100;

// Character classes (resource strings of byte ranges).
constexpr UINT kPrintable[] = {9279, 0};
// Each class list ends with 0. The long name rule pairs the printable class with the wide
// double-byte class, while the short name and code rules use the narrow one.
constexpr UINT kWideDoubleBytes[] = {9280, 0};
constexpr UINT kNarrowDoubleBytes[] = {9233, 0};
constexpr UINT kCodeBytes[] = {9219, 0};
constexpr UINT kDigits[] = {9235, 0};
constexpr TextRule kLongNameRule{{kPrintable, kWideDoubleBytes, nullptr, nullptr}, 425};
constexpr TextRule kShortNameRule{{kPrintable, kNarrowDoubleBytes, nullptr, nullptr}, 445};
constexpr TextRule kCodeRule{{kCodeBytes, kNarrowDoubleBytes, nullptr, nullptr}, 743};
constexpr TextRule kNumberRule{{kDigits, nullptr, nullptr, nullptr}, kNone};

// The identifier and the name: an empty text passes the field (the
// required checks are the handlers' own).
constexpr EditFieldData kLongIdentifierField{kTextField | kEditLenient, 24, &kLongNameRule, nullptr, kValidateAlways,
                                             nullptr};
// The short identifier takes 8 characters against the long one's 24. IdentifierFieldHandler picks
// between them for each message.
constexpr EditFieldData kShortIdentifierField{kTextField | kEditLenient, 8, &kShortNameRule, nullptr, kValidateAlways,
                                              nullptr};
// Names take 24 characters in the long form and 12 in the short form. NameFieldHandler chooses the
// form from the job type and the long identifier option.
constexpr EditFieldData kLongNameField{kEditText | kEditLenient, 24, &kLongNameRule, nullptr, kValidateAlways, nullptr};
constexpr EditFieldData kShortNameField{kEditText | kEditLenient, 12, &kShortNameRule, nullptr, kValidateAlways,
                                        nullptr};
// The codes, in plain or protected form.
constexpr EditFieldData kPlainCodeField{kEditText | kEditLenient, 4, &kCodeRule, nullptr,
                                        kValidateAlways, nullptr};
// The protected forms of the code take 12 characters (first code) and 20 (second code), against
// the plain form's 4.
constexpr EditFieldData kProtectedCodeField{kEditText | kEditLenient | kEditShowProtected, 12, &kCodeRule,
                                            nullptr, kValidateAlways, nullptr};
constexpr EditFieldData kProtectedSecondCodeField{kEditText | kEditLenient | kEditShowProtected, 20,
                                                  &kCodeRule, nullptr, kValidateAlways, nullptr};
// The number is kept as a text of digits; an empty one passes only where
// the model turns the empty checks off.
constexpr EditFieldData kNumberField{kTextField, 3, &kNumberRule, nullptr, kValidateAlways, nullptr};
// Used by NumberFieldHandler only when the model turns the empty checks off.
constexpr EditFieldData kLenientNumberField{kTextField | kEditLenient, 3, &kNumberRule, nullptr, kValidateAlways,
                                            nullptr};
// Hour and minute: whole numbers of two digits (their range is checked
// when they are stored).
constexpr UnitRecord kWhole{0, 0};
// Two numeric characters, in whole units.
constexpr EditFieldData kPairField{kEditNumeric, 2, nullptr, &kWhole, kValidateAlways, nullptr};

// Passes the message on to the edit kind with the field data the handler
// chose.
INT chain_edit(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
               const EditFieldData* data) {
  // Hands the handler's own choice of field data to the default handler in place of the record's,
  // so limits and rules follow the model's options at each message. Returns 0 when there is no
  // default handler.
  return event->default_handler ? event->default_handler(event, message, wParam, lParam, record, data) : 0;
}

}  // namespace

// Leaving without a required detail: the job type goes back to its choice of
// value 0, and the user is told.
INT ResetJobTypeWithNotice(ControlEvent* event) {
  // Without a window or a sheet state, nothing is shown or changed and the result is 0.
  if (!event || !event->window || !GetSheetState(event->window)) return 0;
  const Item job(event, kJobType);
  // The line names the job type together with its value-0 choice, using only the part before the
  // description.
  const std::u16string plain = before_last_return(job.text_of(0));
  LPWSTR line = nullptr;
  LPWSTR text = nullptr;
  // The full message is formatted only when the line succeeded. Both strings are freed on every
  // path.
  if (FormatResourceStringV(&line, 0, kLineText, job.name().c_str(), plain.c_str()) && line &&
      FormatResourceStringV(&text, 0, kChangedText, line))
    warn(event->window, text);
  SafeGlobalFree(line);
  SafeGlobalFree(text);
  const SheetState* state = GetSheetState(event->window);
  // The job type is written back to 0 only when there is no database, or when the config does not
  // enforce the item. Otherwise the user sees the notice and the value stays as it is. The result
  // is 1 either way.
  if (!state->database || !IsItemEnforced(kJobType, state->database->config)) {
    const WORD zero = 0;
    SetItemValueRaw(kJobType, event->devmode, event->printer_data, kTypeWord, 2, &zero);
  }
  return 1;
}

// OK without a required identifier: the user is told what is missing.
INT ShowJobDetailRequiredNotice(ControlEvent* event) {
  // The message names the identifier as having the "none" text and names the current job type
  // choice. When the job type cannot be read, current stays 0 and the value-0 choice is named
  // instead. The result is always 1.
  const Item identifier(event, kIdentifier);
  const Item job(event, kJobType);
  LONG current = 0;
  ReadEventNumber(event, kJobType, &current);
  LPWSTR line = nullptr;
  LPWSTR text = nullptr;
  const std::u16string none = resource_text(kNoneText);
  if (FormatResourceStringV(&line, 0, kLineText, identifier.name().c_str(), none.c_str()) && line &&
      FormatResourceStringV(&text, 0, kCannotSetText, job.name().c_str(),
                            before_last_return(job.text_of(current)).c_str(), line))
    warn(event->window, text);
  SafeGlobalFree(line);
  SafeGlobalFree(text);
  return 1;
}

// Each of the hour and minute is written with at least two digits: 7 is shown as "07" and 12 as
// "12". A setting that cannot be read leaves its field untouched.
INT ShowTwoDigitPair(ControlEvent* event) {
  for (auto [ddmid, id] : {std::pair{kHour, kHourEdit}, std::pair{kMinute, kMinuteEdit}}) {
    LONG value = 0;
    if (!ReadEventNumber(event, ddmid, &value)) continue;
    char text[16];
    std::snprintf(text, sizeof text, value < 10 ? "0%ld" : "%ld", static_cast<long>(value));
    std::u16string wide(text, text + std::char_traits<char>::length(text));
    SetDlgItemTextW(event->window, id, wide.c_str());
  }
  return 1;
}

namespace {

// The heading names the job type.
void show_heading(HWND window) {
  // The heading is set outside the engine's handlers, so a ControlEvent is built from the sheet
  // context. Only the window, database, devmode and printer data are filled in; the rest stays
  // zeroed.
  ControlEvent event{};
  event.window = window;
  SheetContext* context = GetSheetContext(window);
  if (!context || !context->state) return;
  event.database = context->state->database;
  event.devmode = context->current.devmode;
  event.printer_data = context->current.printer_data;
  LONG current = 0;
  if (!ReadEventNumber(&event, kJobType, &current)) return;
  const Item job(&event, kJobType);
  // The heading shows the description part of the current choice. For "Name\rDesc", it shows
  // "Desc".
  SetDlgItemTextW(window, kHeading, after_last_return(job.text_of(current)).c_str());
}

// Kind is baked into each instance, so a plain DLGPROC can carry it. The engine handles the
// message first, and the heading is written only after the engine's own WM_INITDIALOG work is
// done.
template <INT Kind>
INT_PTR JobTypeDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const INT_PTR result = RunEngineDialog(window, message, wParam, lParam, Kind, kDialogTypeDialog);
  if (message == WM_INITDIALOG) show_heading(window);
  return result;
}

// The identifier: required unless the model turns the check off.
INT IdentifierFieldHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                           const ControlRecord* record, const void*) {
  // The long form applies when there is no sheet state or when the long identifier option is on.
  const bool long_ids = !GetSheetState(event->window) || option_on(event, kLongIdentifiers);
  const EditFieldData* data = long_ids ? &kLongIdentifierField : &kShortIdentifierField;
  const bool checks = !option_on(event, kNoEmptyChecks);
  // Barred header characters are checked before anything else. A refused text ends the message
  // here.
  if (refuse_header_text(event, message, wParam, record, kIdentifier)) return 1;
  // When ShowsAgain reports true, the default handler shows the value and the length limit is then
  // set to the chosen form's maximum. An empty identifier also clears the code in its active form,
  // so no code is kept without an identifier.
  if (ShowsAgain(message, lParam)) {
    const INT result = chain_edit(event, message, wParam, lParam, record, data);
    SendDlgItemMessageW(event->window, record->id, EM_LIMITTEXT, data->max_chars, 0);
    if (field_empty(event->window, record->id)) {
      const WCHAR* empty = u"";
      SetItemValueRaw(option_on(event, kProtectedCodes) ? kProtectedCode : kPlainCode, event->devmode,
                      event->printer_data, kTypeText, 2, &empty);
    }
    return result;
  }
  // Cancelling with a required identifier left empty resets the job type, then lets the default
  // handler finish the cancel.
  if (IsNotifyCode(message, lParam, PSN_RESET) && checks && field_empty(event->window, record->id)) {
    ResetJobTypeWithNotice(event);
    return chain_edit(event, message, wParam, lParam, record, data);
  }
  // Validating with an empty required identifier shows the notice and keeps the focus on the
  // field. The message is not chained, so validation stops here.
  if (message == UM_VALIDATE_CONTROLS && checks && field_empty(event->window, record->id)) {
    ShowJobDetailRequiredNotice(event);
    SetFocus(GetDlgItem(event->window, record->id));
    return 1;
  }
  return chain_edit(event, message, wParam, lParam, record, data);
}

// The code: its length lies between the model's minimum and the maximum of
// its form.
INT JobCodeFieldHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                        const void*) {
  // The setting and the field data are chosen together, so the shown value and its limits always
  // match the active form.
  const bool protected_codes = option_on(event, kProtectedCodes);
  const WORD ddmid = protected_codes ? kProtectedCode : kPlainCode;
  const EditFieldData* data = protected_codes ? &kProtectedCodeField : &kPlainCodeField;
  if (refuse_header_text(event, message, wParam, record, ddmid)) return 1;
  if (IsNotifyCode(message, lParam, PSN_SETACTIVE)) {
    // The code's label names the lengths it takes.
    LONG minimum = 0;
    // The minimum stays 0 when it cannot be read.
    ReadEventNumber(event, kMinimumCodeLength, &minimum);
    LPWSTR lengths = nullptr;
    WCHAR label[kLabelTextChars] = {};
    // For example, a minimum of 4 names the lengths 4 to 4 in the plain form and 4 to 12 in the
    // protected form. The label changes only when both formatting and BuildLabelText succeed.
    if (FormatResourceStringV(&lengths, 0, kCodeLabelText, static_cast<INT>(minimum),
                              static_cast<INT>(data->max_chars)) &&
        BuildLabelText(GetResourceModule(), label, lengths, kCodeLabelKey, kLabelColon, nullptr))
      SetDlgItemTextW(event->window, kCodeLabel, label);
    if (lengths) GlobalFree(lengths);
  }
  if (ShowsAgain(message, lParam)) {
    // The record holds both forms (plain, then protected). Pointing the control state at the
    // active one before chaining makes the default handler show that setting.
    if (ControlState* state = FindControlState(event->window, record)) {
      INT index = 0;
      if (FindSettingRefIndex(record, ddmid, &index)) state->current = index;
    }
    const INT result = chain_edit(event, message, wParam, lParam, record, data);
    SendDlgItemMessageW(event->window, record->id, EM_LIMITTEXT, data->max_chars, 0);
    return result;
  }
  // CheckCodeLength fills in the bounds used in the message. The check stops validation only when
  // the code has a name and the message could be formatted; otherwise the message goes on to the
  // default handler.
  if (message == UM_VALIDATE_CONTROLS && !option_on(event, kNoEmptyChecks)) {
    INT maximum = 0, minimum = 0;
    if (!CheckCodeLength(event->devmode, event->printer_data, protected_codes, &maximum, &minimum)) {
      const Item code(event, ddmid);
      LPWSTR text = nullptr;
      if (!code.name().empty() &&
          FormatResourceStringV(&text, 0, kCodeLengthText, code.name().c_str(), minimum, maximum)) {
        warn(event->window, text);
        GlobalFree(text);
        return 1;
      }
    }
  }
  return chain_edit(event, message, wParam, lParam, record, data);
}

INT SecondCodeFieldHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                           const ControlRecord* record, const void*) {
  // The second code follows the same protected option. Its plain form shares the first code's
  // 4-character field, and it has no header or length check.
  const bool protected_codes = option_on(event, kProtectedCodes);
  const EditFieldData* data = protected_codes ? &kProtectedSecondCodeField : &kPlainCodeField;
  if (ShowsAgain(message, lParam)) {
    if (ControlState* state = FindControlState(event->window, record)) {
      INT index = 0;
      // The ids must match the record's kSecondCodeRefs, so the state points at the form the
      // option selects.
      if (FindSettingRefIndex(record, protected_codes ? 1858 : 436, &index)) state->current = index;
    }
    const INT result = chain_edit(event, message, wParam, lParam, record, data);
    SendDlgItemMessageW(event->window, record->id, EM_LIMITTEXT, data->max_chars, 0);
    return result;
  }
  return chain_edit(event, message, wParam, lParam, record, data);
}

INT NameFieldHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                     const void*) {
  LONG job = 0;
  ReadEventNumber(event, kJobType, &job);
  // Job type 3 always takes long names. When the job type cannot be read, it stays 0 and only the
  // option decides.
  const bool long_names = job == 3 || option_on(event, kLongIdentifiers);
  const EditFieldData* data = long_names ? &kLongNameField : &kShortNameField;
  if (refuse_header_text(event, message, wParam, record, kUserBox)) return 1;
  // The limit is reapplied after the default handler, both when the value is shown and on every
  // WM_COMMAND.
  const INT result = chain_edit(event, message, wParam, lParam, record, data);
  if (ShowsAgain(message, lParam) || message == WM_COMMAND)
    SendDlgItemMessageW(event->window, record->id, EM_LIMITTEXT, data->max_chars, 0);
  return result;
}

// The hour and minute show two digits; the arrows wrap around.
INT JobPairEditHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void*) {
  // Runs after the default handler, so the two-digit form replaces whatever it displayed, both on
  // showing and when the field loses focus.
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  if (ShowsAgain(message, lParam) ||
      (message == WM_COMMAND && LOWORD(wParam) == record->id && HIWORD(wParam) == EN_KILLFOCUS))
    ShowTwoDigitPair(event);
  return result;
}

// The up-down kind writes its position into its buddy field whenever it
// shows the setting, so the pair is shown with two digits again after it.
INT JobPairSpinHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void*) {
  // Messages other than scrolls are chained first. The pair is then redisplayed after showing or
  // restoring.
  if (message != WM_VSCROLL) {
    const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
    if (ShowsAgain(message, lParam) || message == UM_RESTORE_CONTROLS) ShowTwoDigitPair(event);
    return result;
  }
  HWND updown = GetDlgItem(event->window, record->id);
  if (LOWORD(wParam) == SB_THUMBPOSITION && updown) {
    LONG value = 0;
    INT low = 0, high = 0;
    SendMessageW(updown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    // The position is sign-extended through SHORT, so a negative range end compares correctly with
    // low and high.
    const INT position = static_cast<SHORT>(HIWORD(wParam));
    // The step only wraps when the stored value can be read and the range is not empty.
    if (ReadEventNumber(event, RefDdmid(record->settings[0]), &value) && low != high) {
      // A step past an end wraps around: the kind's step goes to the
      // other end.
      INT wrapped = position;
      // A position equal to the stored value at an end counts as a step past that end. For a range
      // of 0 to 59, stored 0 at position 0 becomes 59, and stored 59 at position 59 becomes 0.
      if (position == low && value == low)
        wrapped = high;
      else if (position == high && value == high)
        wrapped = low;
      if (wrapped != position) {
        // Both the control and wParam carry the wrapped position, so the default handler stores
        // the wrapped value.
        SendMessageW(updown, UDM_SETPOS32, 0, wrapped);
        wParam = MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(wrapped));
      }
    }
  }
  // Every scroll ends with the two-digit display, wrapped or not.
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  ShowTwoDigitPair(event);
  return result;
}

}  // namespace

// The number: from 1 to the maximum its second choice names (500 when it
// names none); an empty field passes. 1 accepted, 0 refused (said).
INT ValidateNumberField(ControlEvent* event, const ControlRecord* record) {
  // An empty field passes here; the required check on an empty field belongs to
  // NumberFieldHandler.
  const std::u16string typed = control_text(event->window, record->id);
  if (typed.empty()) return 1;
  const Item number(event, kNumber);
  // The maximum comes from the description of the choice at index 1. For example, "Count\r999"
  // gives 999. When there is no such choice, the text does not parse, or it parses to 0 or less,
  // the maximum is 500.
  INT maximum = 500;
  {
    const std::u16string tail = after_last_return(number.text_at(1));
    const std::string ascii(tail.begin(), tail.end());
    INT parsed = 0;
    if (!tail.empty() && ParseDecimalText(ascii.c_str(), &parsed) && parsed > 0) maximum = parsed;
  }
  const std::string ascii(typed.begin(), typed.end());
  INT value = 0;
  // Only digits in the range 1 to maximum pass. With a maximum of 500, "42" passes, while "0",
  // "501" and "4a" are refused.
  const bool digits = std::all_of(typed.begin(), typed.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  if (digits && ParseDecimalText(ascii.c_str(), &value) && value >= 1 && value <= maximum) return 1;
  LPWSTR text = nullptr;
  if (FormatResourceStringV(&text, 0, kNumberRangeText, number.name().c_str(), 1, maximum)) {
    warn(event->window, text);
    GlobalFree(text);
  }
  LONG stored = 0;
  // A refused text is replaced by the stored value, written as unsigned, when the value can be
  // read.
  if (ReadEventNumber(event, kNumber, &stored)) SetDlgItemInt(event->window, record->id, static_cast<UINT>(stored), FALSE);
  SetFocus(GetDlgItem(event->window, record->id));
  return 0;
}

namespace {

INT NumberFieldHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void*) {
  const bool checks = !option_on(event, kNoEmptyChecks);
  // Cancelling with an empty field resets the job type. The cancel still goes on to the default
  // handler afterwards.
  if (IsNotifyCode(message, lParam, PSN_RESET) && checks && field_empty(event->window, record->id))
    ResetJobTypeWithNotice(event);
  const bool leaving = message == WM_COMMAND && LOWORD(wParam) == record->id && HIWORD(wParam) == EN_KILLFOCUS;
  // A refused value returns 1, so the default handler never stores it.
  if ((leaving || message == UM_VALIDATE_CONTROLS) && !ValidateNumberField(event, record)) return 1;
  // The strict field when the empty checks apply, and the lenient one otherwise.
  return chain_edit(event, message, wParam, lParam, record, checks ? &kNumberField : &kLenientNumberField);
}

// OK of the number dialog: job type 3 needs the user name.
INT NumberDialogOkHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                          const ControlRecord* record, const void* kind_data) {
  // Only a click on OK is checked. Job type 3 with an enabled but empty name field shows the
  // notice, moves the focus to the field and returns 1, so the dialog stays open. A disabled name
  // field is not checked.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    LONG job = 0;
    HWND name = GetDlgItem(event->window, kNameField);
    if (ReadEventNumber(event, kJobType, &job) && job == 3 && name && IsWindowEnabled(name) &&
        field_empty(event->window, kNameField)) {
      ShowResourceMessageBox(event->window, kCaptionText, nullptr, MB_OK | MB_ICONWARNING,
                             static_cast<INT>(kNameRequiredText), nullptr);
      SetFocus(name);
      return 1;
    }
  }
  return CommandButtonHandler(event, message, wParam, lParam, record, kind_data);
}

// ---- tables ---------------------------------------------------------------------------

constexpr INT kUpDownKind = 9;
// Passed as the OK record's last member.
constexpr WORD kKeepEnabled = kFlagKeepEnabled;

// Records with two settings list the plain form first and the protected form second; the handlers
// find the active one through FindSettingRefIndex.
constexpr SettingRef kIdentifierRef[] = {Bound(kIdentifier)};
constexpr SettingRef kCodeRefs[] = {Bound(kPlainCode), Bound(kProtectedCode)};
constexpr SettingRef kHourRef[] = {Bound(kHour)};
constexpr SettingRef kMinuteRef[] = {Bound(kMinute)};
constexpr SettingRef kNumberRef[] = {Bound(kNumber)};
constexpr SettingRef kSecondCodeRefs[] = {Bound(436), Bound(1858)};
constexpr SettingRef kHandlingRef[] = {Bound(335)};
constexpr SettingRef kNameRef[] = {Bound(kUserBox)};
constexpr CommandItem kDefaults{kCommandDefaults, nullptr};
constexpr CommandItem kOk{kCommandOk, nullptr};

// The handling drop-down and the user name edit appear in all four tables. The identifier record
// is shared by the identifier and name tables, and so is the Defaults button. The macros are
// undefined right after the tables.
#define MORVA_COMMON_FIELDS                                                                     \
  {1553, 1, kHandlingRef, kControlDropDown, nullptr, nullptr, 1547, 9210, nullptr},             \
      {kNameField, 1, kNameRef, kControlEdit, NameFieldHandler, nullptr, 1548, 9211, nullptr}
#define MORVA_IDENTIFIER \
  {1549, 1, kIdentifierRef, kControlEdit, IdentifierFieldHandler, nullptr, 1545, 9209, nullptr}
#define MORVA_DEFAULTS {1090, 0, nullptr, kControlCommand, nullptr, &kDefaults, kNone, kNone, nullptr}

constexpr ControlRecord kIdentifierRecords[] = {
    MORVA_IDENTIFIER,
    {1550, 2, kCodeRefs, kControlEdit, JobCodeFieldHandler, nullptr, kNone, kNone, nullptr},
    MORVA_COMMON_FIELDS,
    MORVA_DEFAULTS,
};
constexpr ControlRecord kNameRecords[] = {MORVA_IDENTIFIER, MORVA_COMMON_FIELDS, MORVA_DEFAULTS};
constexpr ControlRecord kPairRecords[] = {
    {kHourEdit, 1, kHourRef, kControlEdit, JobPairEditHandler, &kPairField, 3370, 9022, nullptr},
    {3372, 1, kHourRef, kUpDownKind, JobPairSpinHandler, nullptr, kNone, kNone, nullptr},
    {kMinuteEdit, 1, kMinuteRef, kControlEdit, JobPairEditHandler, &kPairField, 3373, 9023, nullptr},
    {3375, 1, kMinuteRef, kUpDownKind, JobPairSpinHandler, nullptr, kNone, kNone, nullptr},
    MORVA_COMMON_FIELDS,
};
constexpr ControlRecord kNumberRecords[] = {
    {1557, 1, kNumberRef, kControlEdit, NumberFieldHandler, nullptr, 1551, 9070, nullptr},
    {1558, 2, kSecondCodeRefs, kControlEdit, SecondCodeFieldHandler, nullptr, 1556, 9071, nullptr},
    MORVA_COMMON_FIELDS,
    {1092, 0, nullptr, kControlCommand, NumberDialogOkHandler, &kOk, kNone, kNone, &kKeepEnabled},
};
#undef MORVA_COMMON_FIELDS
#undef MORVA_IDENTIFIER
#undef MORVA_DEFAULTS

// Pairs of control id and help id, ending with 0, 0, shared by all four control sets.
constexpr INT kHelp[] = {1545, 90010, 1549, 90010, 1546, 90020, 1550, 90020, 1547, 90030, 1553, 90030, 1548, 90060,
                         1552, 90060, 1554, 90070, 3370, 90130, 3371, 90130, 3372, 90130, 3373, 90140, 3374, 90140,
                         3375, 90140, 1551, 90120, 1557, 90120, 1559, 90120, 1556, 90110, 1558, 90110, 1560, 90110,
                         1092, 1520, 1091, 1530, 1090, 1540, 1341, 7777, 0, 0};

}  // namespace

// Each set takes its count from std::size, so the count stays right when records are added.
const ControlSet kJobIdentifierControls{kIdentifierRecords, static_cast<INT>(std::size(kIdentifierRecords)), 90080,
                                        kHelp, nullptr, 0};
const ControlSet kJobNameControls{kNameRecords, static_cast<INT>(std::size(kNameRecords)), 90150, kHelp, nullptr, 0};
const ControlSet kJobPairControls{kPairRecords, static_cast<INT>(std::size(kPairRecords)), 90160, kHelp, nullptr, 0};
const ControlSet kJobNumberControls{kNumberRecords, static_cast<INT>(std::size(kNumberRecords)), 90170, kHelp,
                                    nullptr, 0};

// Maps a dialog kind to its instance. Any other kind gives nullptr.
DLGPROC JobTypeDialogProc(INT kind) {
  switch (kind) {
    case 22: return JobTypeDialogProc<22>;
    case 42: return JobTypeDialogProc<42>;
    case 43: return JobTypeDialogProc<43>;
    case 44: return JobTypeDialogProc<44>;
    default: return nullptr;
  }
}
