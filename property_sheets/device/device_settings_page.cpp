// The device settings page of the device sheet: the account mode and the
// account fields that depend on it (identification type, user id,
// password), and a few device-wide settings.
#include <algorithm>
#include <iterator>
#include <string>

#include "property_sheets/device/account_fields.h"
#include "property_sheets/device/device_pages.h"
#include "property_sheets/controls/control_data.h"
#include "property_sheets/engine/dialog_helpers.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_records.h"
#include "property_sheets/engine/sheet_texts.h"
#include "property_sheets/pages/document_pages.h"
#include "settings/items/item_access.h"
#include "settings/items/item_info.h"
#include "win/win.h"

namespace {

// Control id of the identification type drop-down. Its current setting decides which user id and
// password settings the two edit fields work on, through shown_id_type.
constexpr INT kIdTypeList = 1061;
// Control id of the defaults button, which has a record in kSettingsRecords. Without the right to
// change the printer, DevicePageActivateHook enables or disables it.
constexpr INT kDefaultsButton = 1090;
constexpr WORD kAccountUsable = 5203;   // 0: the account fields are not used
constexpr WORD kAccountLocked = 5204;   // 1: the user id and password are fixed
// All three are read through number(), so a setting that cannot be read counts as 0. A policy that
// reads 0 or 1 is neither of the device-set values.
constexpr WORD kAccountPolicy = 4367;   // 2, 3: the fields are set by the device
// The popup flags for the two account modes. Handlers pick kPopupAdmin in mode 0 and kPopupUser in
// mode 1.
constexpr WORD kPopupAdmin = 5164, kPopupUser = 5165;
// Message ids for a password that is too short. kPasswordLength takes two arguments, the shortest
// and the longest length. kPasswordLengthNamed also takes the field's name, before those two.
constexpr UINT kPasswordLength = 743, kPasswordLengthNamed = 9743;
// Availability value that hides a field: the user id and password fields and their labels are
// hidden when their chosen setting reports it.
constexpr INT kHidden = 6;
// User id length used when the chosen setting gives no usable range. BuildUserHostText also takes
// it as the length of the login text.
constexpr INT kUserIdLimit = 31;
constexpr INT kPasswordLimit = 128;
// Window property that keeps the identification type seen at activation. It is stored as type plus
// one, so type 0 differs from an absent property, which reads as 0.
constexpr const char16_t* kRememberedIdType = u"MorvaAccountIdType";

// Handlers select settings and set enabling only on these two messages: page activation and a
// controls refresh.
bool shows(UINT message, LPARAM lParam) {
  return IsNotifyCode(message, lParam, PSN_SETACTIVE) || message == UM_REFRESH_CONTROLS;
}

// Reads a setting from the event's devmode and printer data as a typed number. Any nonzero status
// from GetItemValue gives `fallback` instead.
LONG number(ControlEvent* event, WORD ddmid, LONG fallback = 0) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, event->devmode, event->printer_data, &type, &size, &v) != 0) return fallback;
  return GetTypedValue(type, &v);
}

// Returns an empty string when the read fails or the item's type is not 6. A setting of another
// type therefore reads the same as an empty text.
std::u16string text(ControlEvent* event, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, event->devmode, event->printer_data, &type, &size, &v) != 0 || type != 6) return {};
  return ItemText(v, size);
}

// Folds any nonzero account mode to 1. The result is always 0 or 1, so it can pick between the
// per-mode popup flags and settings.
BYTE account_mode(ControlEvent* event) { return number(event, kAccountModeId) ? 1 : 0; }

// Without sheet state, every capability reads as absent.
bool option(ControlEvent* event, DWORD mask) {
  const SheetState* state = GetSheetState(event->window);
  return state && TestCapabilityBit(&state->capabilities, mask);
}

// Passes the message on to the control's default handling, or returns 0 when there is none.
// Handlers use it to swap in another record or other kind data before that handling runs.
INT chain(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
          const void* kind_data) {
  return event->default_handler ? event->default_handler(event, message, wParam, lParam, record, kind_data) : 0;
}

// Makes `ddmid` the setting the control edits now.
void select_setting(ControlEvent* event, const ControlRecord* record, WORD ddmid) {
  INT index = 0;
  ControlState* state = FindControlState(event->window, record);
  // When the control has no state, or `ddmid` is not among the record's setting refs, nothing
  // changes and the control keeps editing its previous setting.
  if (state && FindSettingRefIndex(record, ddmid, &index)) state->current = index;
}

// The user id's length limit: the largest value of the chosen setting's
// range when the database gives one, else the field's own.
INT user_id_field_limit(ControlEvent* event, const ControlRecord* record, WORD ddmid) {
  LONG low = 0, high = 0;
  // The "nothing" setting, a failed range query and a range whose top is not positive all give 31.
  // For example, a range of 0..20 gives 20, while 0..0 gives 31.
  if (ddmid == kAccountNothingId || !GetControlValueRange(event, record, &low, &high) || high <= 0) return kUserIdLimit;
  return static_cast<INT>(high);
}

void enable_pair(ControlEvent* event, const ControlRecord* record, bool enable) {
  EnableWindow(GetDlgItem(event->window, record->id), enable);
  // Records with kNone as label id have no label, so only the control itself changes.
  if (record->label_id != kNone) EnableWindow(GetDlgItem(event->window, record->label_id), enable);
}

void show_pair(ControlEvent* event, const ControlRecord* record, bool show) {
  ShowWindow(GetDlgItem(event->window, record->id), show ? SW_SHOW : SW_HIDE);
  if (record->label_id != kNone) ShowWindow(GetDlgItem(event->window, record->label_id), show ? SW_SHOW : SW_HIDE);
}

// The identification type control 1061 shows now; FALSE without one.
bool shown_id_type(ControlEvent* event, WORD* id_type, WORD* setting) {
  const ControlRecord* list = FindControlById(event->window, event->kind, kIdTypeList);
  const SettingSlot* slot = list ? GetCurrentSlot(event->window, list) : nullptr;
  // On failure both outputs stay as the caller set them. Callers start them at 0.
  if (!slot) return false;
  *setting = slot->ddmid;
  *id_type = static_cast<WORD>(GetTypedValue(slot->type, &slot->value));
  return true;
}

bool fields_fixed(ControlEvent* event) {
  const LONG policy = number(event, kAccountPolicy);
  // The user id and password handlers use this to disable only the edit window, leaving its label
  // as it is.
  return number(event, kAccountLocked) == 1 || policy == 2 || policy == 3;
}

// The fields' rules: printable single bytes, the double-byte ranges, and
// the message that names the allowed length.
constexpr DWORD kValidateAll = 0xFFFF;
// Field kind of the user id: edit text with one more flag bit set. The password fields use plain
// kEditText.
constexpr WORD kTypedText = kEditText | 0x100;
// Each character list is a set of ids ended by 0. The rules below take up to four such lists and
// then a message id.
constexpr UINT kPrintable[] = {9279, 0};
constexpr UINT kWideDoubleBytes[] = {9280, 0};
constexpr UINT kPasswordBytes[] = {9235, 9220, 0};
constexpr UINT kNarrowDoubleBytes[] = {9233, 0};
constexpr TextRule kUserIdRule{{kPrintable, kWideDoubleBytes, nullptr, nullptr}, 425};
constexpr TextRule kPasswordRule{{kPasswordBytes, kNarrowDoubleBytes, nullptr, nullptr}, 738};

// The user code of the account dialog: a number of up to eight digits, or
// on models with long user codes up to 32 printable characters.
constexpr UINT kDigits[] = {9235, 0};
// The short user code allows digits only and reports with message 743, the same id as
// kPasswordLength.
constexpr TextRule kShortCodeRule{{kDigits, nullptr, nullptr, nullptr}, 743};
constexpr TextRule kLongCodeRule{{kPrintable, kNarrowDoubleBytes, nullptr, nullptr}, 738};
constexpr EditFieldData kShortUserCode{kEditText | kEditLenient, 8, &kShortCodeRule, nullptr, kValidateAll, nullptr};
constexpr EditFieldData kLongUserCode{kEditText | kEditLenient, 32, &kLongCodeRule, nullptr, kValidateAll, nullptr};
// Capability mask that switches the user code field from the 8-digit data to the 32-character
// data.
constexpr DWORD kOptionLongUserCode = 0xFFFF002F;
constexpr INT kUserCodeField = 3531;

// Whether the control edits no setting now.
bool bound_to_nothing(ControlEvent* event, INT id) {
  // A missing record or slot also counts as "nothing". apply_variant_states then leaves such an
  // identity control disabled.
  const ControlRecord* record = FindControlById(event->window, event->kind, id);
  const SettingSlot* slot = record ? GetCurrentSlot(event->window, record) : nullptr;
  return !slot || slot->ddmid == kAccountNothingId;
}

void enable_id(ControlEvent* event, INT id, bool enable) {
  // Controls without a record in this page's table fall back to their plain window, and then no
  // label is changed.
  if (const ControlRecord* record = FindControlById(event->window, event->kind, id)) enable_pair(event, record, enable);
  else EnableWindow(GetDlgItem(event->window, id), enable);
}

bool changed(const ControlEvent* event, WORD ddmid) {
  // `event->changed` is a list of setting ids ended by 0, and it may be null.
  for (const WORD* p = event->changed; p && *p; ++p)
    if (*p == ddmid) return true;
  return false;
}

// The account dialog in each user's mode: which fields a user edits
// follows the user's popup flag, the lock and the device's account policy.
// Applied whenever the dialog shows its controls without the right to
// change the printer, and after the popup flag itself was changed.
void apply_variant_states(ControlEvent* event, UINT message, LPARAM lParam) {
  // Only account mode 1, in sheets with the account dialog option, on activation or refresh, gets
  // these states.
  if (!shows(message, lParam) || !option(event, kOptionAccountDialog) || account_mode(event) != 1) return;
  if (event->permission && !changed(event, kPopupUser)) return;
  constexpr INT kIdentity[] = {kIdTypeList, 1343, 1347};
  constexpr INT kCodes[] = {3523, 3537};
  constexpr INT kChecks[] = {3525, 3526, 3527};
  constexpr INT kCodePassword = 3532;
  // A user with the popup flag set gets all ten controls disabled. Nothing further is applied.
  if (number(event, kPopupUser) == 1) {
    for (INT id : {kIdTypeList, 1343, 1347, 3523, 3537, kUserCodeField, kCodePassword, 3525, 3526, 3527})
      enable_id(event, id, false);
    return;
  }
  const bool locked = number(event, kAccountLocked) == 1;
  const LONG policy = number(event, kAccountPolicy);
  const bool device_ids = locked || policy == 3;
  // With policy 0 and no lock, the identity controls keep whatever state they had. Otherwise they
  // are enabled only under policy 1 without the lock, and only while bound. For example, policy 2
  // disables all three, and policy 1 with the lock also disables them.
  if (device_ids || policy == 1 || policy == 2)
    for (INT id : kIdentity) enable_id(event, id, policy == 1 && !device_ids && !bound_to_nothing(event, id));
  // The code controls are enabled only when the ids come from the device, that is, when locked or
  // under policy 3.
  for (INT id : kCodes) enable_id(event, id, device_ids);
  enable_id(event, kUserCodeField, true);
  // The code password follows the user code, and is fixed while locked.
  enable_id(event, kCodePassword, !locked && !text(event, 5180).empty());
  for (INT id : kChecks) enable_id(event, id, true);
}

}  // namespace

// Shared field data of the user id edit. UserIdFieldHandler also passes its flags when it builds
// the login text.
const EditFieldData kUserIdField{kTypedText | kEditLenient, 31, &kUserIdRule, nullptr, kValidateAll, nullptr};
const EditFieldData kPasswordField{kEditText | kEditLenient, 128, &kPasswordRule, nullptr, kValidateAll, nullptr};
// The password data with kEditProtect added. PasswordFieldHandler swaps it in for kPasswordField
// when the chosen setting keeps a protected form.
const EditFieldData kProtectedPasswordField{kEditText | kEditLenient | kEditProtect, 128, &kPasswordRule, nullptr,
                                            kValidateAll, nullptr};

namespace {

// The fax line prefixes: at most five characters, an empty one allowed.
// Modes 0 and 2 dial printable characters less those the fax header
// cannot carry, the fax unit (mode 1) digits, * and #; mode 3 anything.
constexpr UINT kDialBytes[] = {9228, 0};
constexpr UINT kDialForbidden[] = {9238, 0};
constexpr UINT kUnitDialBytes[] = {9285, 0};
constexpr TextRule kOutsideRule{{kDialBytes, kNarrowDoubleBytes, kDialForbidden, nullptr}, 5030};
constexpr TextRule kExtensionRule{{kDialBytes, kNarrowDoubleBytes, kDialForbidden, nullptr}, 5031};
constexpr TextRule kUnitOutsideRule{{kUnitDialBytes, kNarrowDoubleBytes, nullptr, nullptr}, 5196};
constexpr TextRule kUnitExtensionRule{{kUnitDialBytes, kNarrowDoubleBytes, nullptr, nullptr}, 5197};
// The free-entry rules have no character lists at all but keep the message ids of modes 0 and 2.
constexpr TextRule kFreeOutsideRule{{nullptr, nullptr, nullptr, nullptr}, 5030};
constexpr TextRule kFreeExtensionRule{{nullptr, nullptr, nullptr, nullptr}, 5031};
// Every prefix field is limited to five characters; only the rule differs between modes.
constexpr EditFieldData prefix_field(const TextRule* rule) {
  return {kEditText | kEditLenient, 5, rule, nullptr, kValidateAll, nullptr};
}
// Indexed by direct-fax mode 0..3. Modes 0 and 2 share the same rule, and each array must keep
// four entries for the clamp in FaxModeEntryHandler.
constexpr EditFieldData kOutsideFields[] = {prefix_field(&kOutsideRule), prefix_field(&kUnitOutsideRule),
                                            prefix_field(&kOutsideRule), prefix_field(&kFreeOutsideRule)};
constexpr EditFieldData kExtensionFields[] = {prefix_field(&kExtensionRule), prefix_field(&kUnitExtensionRule),
                                              prefix_field(&kExtensionRule), prefix_field(&kFreeExtensionRule)};
constexpr SettingRef kOutsidePrefix[] = {Bound(5141)};
constexpr SettingRef kExtensionPrefix[] = {Bound(5143)};

}  // namespace

// Builds an edit record with one setting ref, taking fields[mode] as its kind data. The four
// variants of each control share id, label and tip and differ only in kind data.
#define MORVA_PREFIX_VARIANT(id, refs, fields, mode, label, tip) \
  {id, 1, refs, kControlEdit, nullptr, &fields[mode], label, tip, nullptr}
const ControlRecord kOutsidePrefixVariants[4] = {
    MORVA_PREFIX_VARIANT(4610, kOutsidePrefix, kOutsideFields, 0, 4615, 9065),
    MORVA_PREFIX_VARIANT(4610, kOutsidePrefix, kOutsideFields, 1, 4615, 9065),
    MORVA_PREFIX_VARIANT(4610, kOutsidePrefix, kOutsideFields, 2, 4615, 9065),
    MORVA_PREFIX_VARIANT(4610, kOutsidePrefix, kOutsideFields, 3, 4615, 9065)};
const ControlRecord kExtensionPrefixVariants[4] = {
    MORVA_PREFIX_VARIANT(4611, kExtensionPrefix, kExtensionFields, 0, 4616, 9066),
    MORVA_PREFIX_VARIANT(4611, kExtensionPrefix, kExtensionFields, 1, 4616, 9066),
    MORVA_PREFIX_VARIANT(4611, kExtensionPrefix, kExtensionFields, 2, 4616, 9066),
    MORVA_PREFIX_VARIANT(4611, kExtensionPrefix, kExtensionFields, 3, 4616, 9066)};
#undef MORVA_PREFIX_VARIANT

INT FaxModeEntryHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                        const void* kind_data) {
  // The kind data holds one variant of the record per direct-fax mode; the
  // variant of the current mode brings the characters that mode dials.
  const auto* variants = static_cast<const ControlRecord*>(kind_data);
  // A record without variants is handled as a plain edit.
  if (!variants) return chain(event, message, wParam, lParam, record, kind_data);
  // Modes above 3 are clamped to the free-entry variant, so for example a mode of 5 uses
  // variants[3].
  const WORD mode = std::min<WORD>(DirectFaxMode(event->window), 3);
  const ControlRecord* variant = &variants[mode];
  // The variant record and its kind data replace the table's, so the default handling checks the
  // text with that mode's rule.
  return chain(event, message, wParam, lParam, variant, variant->kind_data);
}

INT DevicePageActivateHook(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                           const ControlRecord* record, const void* kind_data) {
  // Default handling runs first, so the enabling below overrides the read-only pass for the
  // defaults button.
  const INT result = chain(event, message, wParam, lParam, record, kind_data);
  if (IsNotifyCode(message, lParam, PSN_SETACTIVE) && !event->permission) {
    // The button is disabled only when the sheet has no account dialog and the account mode
    // setting reads 0. An unreadable mode reads as 0 here.
    const bool off = !option(event, kOptionAccountDialog) && number(event, kAccountModeId) == 0;
    EnableWindow(GetDlgItem(event->window, kDefaultsButton), !off);
  }
  return result;
}

INT AccountFieldHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                        const void* kind_data) {
  const BYTE mode = account_mode(event);
  // A setting of 0 means the control has nothing to edit in this mode, and then it gets default
  // handling only.
  const WORD setting = AccountModeSetting(record->id, mode);
  if (!setting) return chain(event, message, wParam, lParam, record, kind_data);
  if (shows(message, lParam)) select_setting(event, record, setting);
  // Control 3532 is the code password of the account dialog. Its length is checked against the
  // device's rules before the default validation.
  if (message == UM_VALIDATE_CONTROLS && record->id == 3532 && option(event, kOptionAccountDialog)) {
    const BOOL popup = number(event, mode ? kPopupUser : kPopupAdmin) == 1;
    std::u16string password;
    WCHAR* plain = nullptr;
    // The stored password is converted from its protected form and freed with GlobalFree. If the
    // conversion fails, it is checked as empty.
    if (ConvertProtectedString(0, text(event, mode ? 5182 : 5181).c_str(), &plain) && plain) {
      password = plain;
      GlobalFree(plain);
    }
    const LONG minimum = number(event, 4366);
    // The user code of the current mode (setting 5180 or 5179) and the lock as 0 or 1 go in with
    // the popup flag and the minimum from setting 4366.
    if (!PasswordLongEnough(popup, text(event, mode ? 5180 : 5179), number(event, kAccountLocked) == 0 ? 0 : 1,
                            password, minimum)) {
      // The field's name with the shortest and the longest password it takes.
      const auto* field = static_cast<const EditFieldData*>(kind_data);
      // The longest length comes from the field's max_chars, or 0 when the control has no kind
      // data.
      const LONG maximum = field ? static_cast<LONG>(field->max_chars) : 0;
      const ItemInfo* info = GetItemInfo(event->window, setting);
      const LPCWSTR name = info ? ItemInfo_GetName(info) : nullptr;
      const MessageArg named[] = {MessageText(name), MessageNumber(minimum), MessageNumber(maximum)};
      // A field without a name uses the two-argument message and skips the name: named + 1 starts
      // at the minimum.
      LPWSTR message = name && name[0] ? FormatSheetMessage(kPasswordLengthNamed, named, 3)
                                       : FormatSheetMessage(kPasswordLength, named + 1, 2);
      if (message) {
        ShowResourceMessageBox(event->window, 265, nullptr, MB_ICONWARNING | MB_OK, kNone, message);
        GlobalFree(message);
      }
      // Returning without chaining keeps the default validation from running for this message.
      return 1;
    }
  }
  const void* data = kind_data;
  // The user code field's limit and rule depend on the model: 8 digits, or up to 32 characters
  // when the long-code capability is set.
  if (record->id == kUserCodeField) data = option(event, kOptionLongUserCode) ? &kLongUserCode : &kShortUserCode;
  const INT result = chain(event, message, wParam, lParam, record, data);
  // Outside the account dialog, without the right to change the printer, the field is disabled in
  // mode 0 or when the account is not usable.
  if (shows(message, lParam) && !event->permission && !option(event, kOptionAccountDialog) &&
      (number(event, kAccountUsable) == 0 || mode == 0))
    enable_pair(event, record, false);
  // The code password can be entered only while the user code of this mode has text.
  if (shows(message, lParam) && (setting == 5179 || setting == 5180))
    EnableWindow(GetDlgItem(event->window, 3532), !text(event, setting).empty());
  // Runs last, so the account dialog's per-user states override everything set above.
  apply_variant_states(event, message, lParam);
  return result;
}

INT UserIdFieldHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void* kind_data) {
  WORD id_type = 0, id_setting = 0;
  // With no identification type shown, the user id field and its label are hidden.
  if (!shown_id_type(event, &id_type, &id_setting)) {
    show_pair(event, record, false);
    return chain(event, message, wParam, lParam, record, kind_data);
  }
  const BYTE mode = account_mode(event);
  const SheetState* state = GetSheetState(event->window);
  // The row table picks the setting from identification type, account mode and capabilities. That
  // setting must be among kUserIdRefs, or select_setting leaves the control unchanged.
  const AccountChoice choice =
      ChooseAccountSetting(kUserIdRows, kUserIdRowCount, id_type, mode, state ? &state->capabilities : nullptr);
  HWND edit = GetDlgItem(event->window, record->id);
  const bool popup = number(event, mode ? kPopupUser : kPopupAdmin) == 1;
  INT asked = -1;  // the shortening question's outcome, when it was asked
  if (shows(message, lParam)) {
    // The identification type at activation is the one a refused
    // shortening goes back to.
    if (IsNotifyCode(message, lParam, PSN_SETACTIVE))
      SetPropW(event->window, kRememberedIdType, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(id_type) + 1));
    select_setting(event, record, choice.setting);
    // The type's limit never exceeds the field's limit. For example, the field's 31 with a type
    // that keeps nine bytes back gives 22.
    const INT field = user_id_field_limit(event, record, choice.setting);
    const INT limit = UserIdLimit(id_type, field);
    // Only a type that shortens the limit while the stored text is longer in ANSI bytes asks the
    // question. With a limit of 22, a 25-byte id asks and a 20-byte one does not.
    if (choice.setting != kAccountNothingId && limit < field &&
        AnsiByteCount(text(event, choice.setting)) > limit) {
      const ControlRecord* list = FindControlById(event->window, event->kind, kIdTypeList);
      const auto remembered = reinterpret_cast<UINT_PTR>(GetPropW(event->window, kRememberedIdType));
      if (list)
        asked = ConfirmAccountEntry(event, choice.setting, limit, list,
                                    static_cast<WORD>(remembered ? remembered - 1 : id_type));
    }
    // The field and its label are hidden when the chosen setting's availability is kHidden.
    show_pair(event, record, GetSettingAvailability(event->window, choice.setting) != kHidden);
  }
  // In the account dialog an empty user id is refused unless the popup flag is set. Message 5191
  // is shown and default validation is skipped.
  if (message == UM_VALIDATE_CONTROLS && option(event, kOptionAccountDialog) && !popup &&
      GetWindowTextLengthW(edit) == 0) {
    ShowResourceMessageBox(event->window, 265, nullptr, MB_ICONWARNING | MB_OK, 5191, nullptr);
    return 1;
  }
  const INT result = chain(event, message, wParam, lParam, record, kind_data);
  if (shows(message, lParam)) {
    // The field's default handling falls back to the first setting the
    // model has when the chosen one is the login name, which has no item;
    // the table's choice stays the one edited, so that the login name
    // shown below is never stored as a user id.
    select_setting(event, record, choice.setting);
    // After the field's own limit: identification types 4 and 6 keep
    // nine bytes back.
    if (choice.setting != kAccountNothingId)
      SendMessageW(edit, EM_LIMITTEXT,
                    static_cast<WPARAM>(UserIdLimit(id_type, user_id_field_limit(event, record, choice.setting))), 0);
    if (choice.setting == kLoginNameId) {
      std::u16string login;
      // The login text replaces the field's text only when BuildUserHostText succeeds.
      if (BuildUserHostText(kUserIdLimit, kPrintable, kWideDoubleBytes, kUserIdField.flags,
                            option(event, kOptionAccountDialog), &login))
        SetWindowTextW(edit, login.c_str());
    }
    // The field is usable only without the popup flag, with a usable account and a real setting.
    const bool usable = !popup && number(event, kAccountUsable) != 0 && choice.setting != kAccountNothingId;
    enable_pair(event, record, usable);
    // The login name is shown read-only, so it can be seen but not typed over.
    SendMessageW(edit, EM_SETREADONLY, choice.setting == kLoginNameId, 0);
    if (!event->permission && choice.id_type_setting == id_setting && mode == 0) enable_pair(event, record, false);
    // A fixed account disables only the edit window and leaves its label enabled.
    if (fields_fixed(event)) EnableWindow(edit, FALSE);
  }
  // When the shortening question was asked, its outcome replaces the default handling's result.
  return asked >= 0 ? asked : result;
}

INT PasswordFieldHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                         const void* kind_data) {
  WORD id_type = 0, id_setting = 0;
  const bool have_type = shown_id_type(event, &id_type, &id_setting);
  if (!have_type) {
    if (shows(message, lParam)) show_pair(event, record, false);
    return chain(event, message, wParam, lParam, record, kind_data);
  }
  const SheetState* state = GetSheetState(event->window);
  // The password rows are looked up the same way as the user id rows, four rows long.
  const AccountChoice choice =
      ChooseAccountSetting(kPasswordRows, 4, id_type, account_mode(event), state ? &state->capabilities : nullptr);
  // A protected password is stored in its protected form.
  const void* data = choice.protected_form && kind_data == &kPasswordField ? &kProtectedPasswordField : kind_data;
  if (shows(message, lParam)) {
    select_setting(event, record, choice.setting);
    show_pair(event, record, GetSettingAvailability(event->window, choice.setting) != kHidden);
    // A new identification type asks for a new password. The refresh runs
    // inside a change already, so the empty text is written directly.
    if (message == UM_REFRESH_CONTROLS && choice.setting != kAccountNothingId && changed(event, id_setting)) {
      const char16_t* empty = u"";
      // The empty text is also shown in the edit so that the field and the setting agree.
      SetItemValue(choice.setting, event->devmode, event->printer_data, 2, 6, &empty);
      SetDlgItemTextW(event->window, record->id, u"");
    }
  }
  const INT result = chain(event, message, wParam, lParam, record, data);
  if (shows(message, lParam)) {
    HWND edit = GetDlgItem(event->window, record->id);
    // Set after default handling so that 128 is the limit that stays in force.
    SendMessageW(edit, EM_LIMITTEXT, kPasswordLimit, 0);
    if (event->permission) {
      // With the right to change the printer, only a visible field of a fixed account is disabled.
      if (fields_fixed(event) && IsWindowVisible(edit)) EnableWindow(edit, FALSE);
    } else if (IsWindowVisible(edit) && choice.id_type_setting == id_setting) {
      // Without that right, a field bound like the shown type stays enabled only for settings 5148
      // or 5161, and only with a usable account.
      const bool keep = (choice.setting == 5148 || choice.setting == 5161) && number(event, kAccountUsable) != 0;
      if (!keep) enable_pair(event, record, false);
    }
  }
  return result;
}

namespace {

constexpr SettingRef kAccountModeRef[] = {Bound(kAccountModeId)};
constexpr SettingRef kIdTypeRefs[] = {Bound(5127), Bound(5178)};
// Every setting ChooseAccountSetting may return for the user id must be listed here, or the field
// cannot be switched to it.
constexpr SettingRef kUserIdRefs[] = {Bound(kLoginNameId), Bound(5121), Bound(5150), Bound(kAccountNothingId)};
constexpr SettingRef kPasswordRefs[] = {Bound(5148), Bound(5152), Bound(5161), Bound(5160), Bound(kAccountNothingId)};
constexpr SettingRef kFontSubstitution[] = {Bound(36906)};
constexpr SettingRef kFaxSettings[] = {Bound(36901)};
constexpr SettingRef k5138[] = {Bound(5138)};
constexpr SettingRef kSpecial[] = {Bound(5153)};
constexpr SettingRef kFaxEntry1[] = {Bound(5141)};
constexpr SettingRef kFaxEntry2[] = {Bound(5143)};
constexpr SettingRef kDirectFax[] = {Bound(5177)};
constexpr SettingRef k5210[] = {Bound(5210)};
constexpr SettingRef k5211[] = {Bound(5211)};
constexpr SettingRef k5212[] = {Bound(5212)};

constexpr WORD kKeepEnabled = kFlagKeepEnabled;

constexpr ChildDialogTemplate kFontDialog[] = {{513, FontSubstitutionDialogProc, 23, kNone, 0}};
constexpr ChildDialogTemplate kPaperDialog[] = {{514, UserPaperDialogProc, 24, kNone, 0}};
constexpr ChildDialogTemplate kFaxDialog[] = {{4800, EngineDialogProc<45, kDialogTypeDialog>, 45, kNone, 0}};
constexpr ChildDialogCommand kOpenFont{kFontDialog, 0, 0};
constexpr ChildDialogCommand kOpenPaper{kPaperDialog, 0, 0};
constexpr ChildDialogCommand kOpenFax{kFaxDialog, 0, 0};
constexpr CommandItem kFontCommand{kCommandChildDialog, &kOpenFont};
constexpr CommandItem kPaperCommand{kCommandChildDialog, &kOpenPaper};
constexpr CommandItem kFaxCommand{kCommandChildDialog, &kOpenFax};
constexpr CommandItem kDefaultsCommand{kCommandDefaults, nullptr};

// The defaults button's state in a sheet the user may not change is set
// by the page's activation hook, not by the read-only pass after it.
constexpr WORD kActivateHookDecides = kFlagFollowControl;
// Each row gives control id, ref count, refs, kind, handler, kind data, label, tip and flags. The
// ref count must match its array: 2, 4 and 5 for the account rows. The first row carries the
// page's activation hook.
constexpr ControlRecord kSettingsRecords[] = {
    {kDialogRecordId, 0, nullptr, 0, DevicePageActivateHook, nullptr, kNone, kNone, nullptr},
    {3474, 1, kAccountModeRef, kControlDropDown, nullptr, nullptr, 3473, 9300, nullptr},
    {kIdTypeList, 2, kIdTypeRefs, kControlDropDown, AccountFieldHandler, nullptr, 1298, 9060, nullptr},
    {1343, 4, kUserIdRefs, kControlEdit, UserIdFieldHandler, &kUserIdField, 1299, 9061, nullptr},
    {1064, 1, kFontSubstitution, kControlCommand, nullptr, &kFontCommand, kNone, kNone, &kKeepEnabled},
    {1065, 0, nullptr, kControlCommand, nullptr, &kPaperCommand, kNone, kNone, &kKeepEnabled},
    {1347, 5, kPasswordRefs, kControlEdit, PasswordFieldHandler, &kPasswordField, 1300, 9062, nullptr},
    {1090, 0, nullptr, kControlCommand, UserDefaultsButtonHandler, &kDefaultsCommand, kNone, kNone, &kActivateHookDecides},
    {1063, 1, k5138, kControlDropDown, nullptr, nullptr, 1301, 9063, nullptr},
    {3470, 1, kSpecial, kControlCheckBox, nullptr, nullptr, 3470, 9064, nullptr},
    {4610, 1, kFaxEntry1, kControlEdit, FaxModeEntryHandler, kOutsidePrefixVariants, 4615, 9065, nullptr},
    {4611, 1, kFaxEntry2, kControlEdit, FaxModeEntryHandler, kExtensionPrefixVariants, 4616, 9066, nullptr},
    {3477, 1, kFaxSettings, kControlCommand, nullptr, &kFaxCommand, 3477, 9246, &kKeepEnabled},
    {3478, 1, kDirectFax, kControlCheckBox, nullptr, nullptr, 3478, 9248, nullptr},
    {3481, 1, k5210, kControlDropDown, nullptr, nullptr, 3480, 9322, nullptr},
    {3482, 1, k5211, kControlDropDown, nullptr, nullptr, 3483, 9323, nullptr},
    {3488, 1, k5212, kControlDropDown, nullptr, nullptr, 3487, 9324, nullptr},
};
// Pairs of control or label id and help id, ended by 0, 0. Each label shares its control's help
// id.
constexpr INT kSettingsHelp[] = {1298, 40070, 1061, 40070, 1299, 40080, 1343, 40080, 1300, 40090, 1347, 40090,
                                 1301, 40100, 1063, 40100, 3470, 40110, 1064, 4030,  1065, 4040,  1090, 1540,
                                 3473, 42420, 3474, 42420, 4610, 40020, 4615, 40020, 4611, 40030, 4616, 40030,
                                 3477, 41100, 3478, 41200, 3480, 42490, 3481, 42490, 3483, 42600, 3482, 42600,
                                 3487, 42610, 3488, 42610, 0,    0};

}  // namespace

// The record count comes from the array itself, so rows can be added without changing it.
const ControlSet kDeviceSettingsPageControls{kSettingsRecords, static_cast<INT>(std::size(kSettingsRecords)), 9999,
                                             kSettingsHelp, nullptr, 0};
