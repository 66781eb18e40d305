// The user settings page that replaces the device settings page on models
// whose account fields live in a dialog of their own, that account dialog,
// and the confirmation of a changed account entry.
#include <iterator>
#include <string>

#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/device/account_fields.h"
#include "property_sheets/device/device_pages.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_records.h"
#include "property_sheets/engine/sheet_texts.h"
#include "property_sheets/pages/document_pages.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/stores/user_setting_info.h"
#include "win/win.h"

namespace {

// Setting ids read by AccountButtonStateHandler through number(); a read failure makes any of them
// count as 0.
constexpr WORD kAccountUsable = 5203;
constexpr WORD kAccountLocked = 5204;
constexpr WORD kAccountPolicy = 4367;
constexpr WORD kComponentPopup = 5186;

// State handlers act only here: when a page becomes active through the PSN_SETACTIVE notification,
// or when the sheet asks its controls to refresh with UM_REFRESH_CONTROLS.
bool shows(UINT message, LPARAM lParam) {
  return IsNotifyCode(message, lParam, PSN_SETACTIVE) || message == UM_REFRESH_CONTROLS;
}

// Reads the setting from the event's devmode and printer data and converts it to a LONG by its
// stored type. Any read failure gives 0, so a setting the model lacks reads as 0, the same as an
// off or first value.
LONG number(ControlEvent* event, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, event->devmode, event->printer_data, &type, &size, &v) != 0) return 0;
  return GetTypedValue(type, &v);
}

// Tests one capability bit of the sheet that owns the window. It is false when the window has no
// sheet state.
bool option(ControlEvent* event, DWORD mask) {
  const SheetState* state = GetSheetState(event->window);
  return state && TestCapabilityBit(&state->capabilities, mask);
}

// Calls the event's default handler if there is one, and gives 0 otherwise. The state handlers
// call this first and then change enabling or visibility on top of what the default handler did,
// so their changes are the ones that last.
INT chain(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
          const void* kind_data) {
  return event->default_handler ? event->default_handler(event, message, wParam, lParam, record, kind_data) : 0;
}

// Every control that AccountDialogStateHandler disables together when the user has no permission
// and the account mode reads 0.
constexpr INT kAccountControls[] = {1061, 1343, 1347, 3523, 3537, 3531, 3532, 3525, 3526, 3527, 3521, 3524, 3533, 3534};

}  // namespace

// Runs on WM_INITDIALOG and whenever the dialog is shown or refreshed. It first lets the default
// handler set up the controls. Without permission, in account mode 0, it disables every id in
// kAccountControls. With capability bit 0xFFFF002C it also hides the dialog's user code fields.
INT AccountDialogStateHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                              const ControlRecord* record, const void* kind_data) {
  const INT result = chain(event, message, wParam, lParam, record, kind_data);
  // Any other message returns the default handler's result untouched.
  if (!shows(message, lParam) && message != WM_INITDIALOG) return result;
  // Because number() gives 0 on a failed read, a missing mode setting also disables these controls
  // when the user has no permission.
  if (!event->permission && number(event, kAccountModeId) == 0)
    for (INT id : kAccountControls) EnableWindow(GetDlgItem(event->window, id), FALSE);
  if (option(event, 0xFFFF002C)) {
    // A model without user codes: the dialog's own user id (the user code,
    // 5179/5180) and its password go; the account's user id and password
    // (1343, 1347) stay with their own handlers.
    for (const WORD ddmid : {WORD{5179}, WORD{5180}, WORD{5181}, WORD{5182}}) SetSettingUiState(event->window, ddmid, kUiStateHidden);
    // Each control is both hidden and disabled, so it can no longer take focus or input. The list
    // also covers 3528, 3529 and 3530, which are not records of the dialog.
    for (INT id : {3528, 3531, 3532, 3529, 3530}) {
      ShowWindow(GetDlgItem(event->window, id), SW_HIDE);
      EnableWindow(GetDlgItem(event->window, id), FALSE);
    }
  }
  return result;
}

// Enables the control of this record only when the account is usable. Two cases still disable it:
// the prompt component is installed and its popup setting is non-zero, or the account is unlocked
// and the policy reads 3. Example: usable 1, locked 0, policy 3 gives disabled; with locked 1 and
// the same policy it stays enabled.
INT AccountButtonStateHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                              const ControlRecord* record, const void* kind_data) {
  const INT result = chain(event, message, wParam, lParam, record, kind_data);
  if (!shows(message, lParam)) return result;
  const SheetState* state = GetSheetState(event->window);
  bool enable = number(event, kAccountUsable) != 0;
  // The state pointer is checked before its flag is read. A window without sheet state skips this
  // test.
  if (enable && state && state->prompt_component_installed && number(event, kComponentPopup)) enable = false;
  // Both values come through number(), so a policy that cannot be read counts as 0 and does not
  // disable the button.
  if (enable && number(event, kAccountLocked) == 0 && number(event, kAccountPolicy) == 3) enable = false;
  EnableWindow(GetDlgItem(event->window, record->id), enable);
  return result;
}

// Only a button click is handled here; every other message goes to the default handler. The click
// returns 0 without ever calling the default handler.
INT ResetAccountModeHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                            const ControlRecord* record, const void* kind_data) {
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return chain(event, message, wParam, lParam, record, kind_data);
  SetFocus(GetDlgItem(event->window, record->id));
  // The defaults of exactly the settings of the current mode: each user's
  // in mode 1, the administrator's in mode 0.
  const bool users = number(event, kAccountModeId) != 0;
  // The loop walks every setting referenced by every record of the dialog's control set. A setting
  // bound to two records, such as the popup pair of 3521 and 3524, is reset once per reference.
  const SheetState* state = GetSheetState(event->window);
  const ControlSet* set = GetDialogControlSet(event->window, event->kind);
  if (state && set) {
    for (INT r = 0; r < set->count; ++r)
      for (INT i = 0; i < set->records[r].setting_count; ++i) {
        // Ids at or above kPseudoSettingBase are skipped, so only ids below that base are reset.
        const WORD ddmid = RefDdmid(set->records[r].settings[i]);
        if (ddmid >= kPseudoSettingBase) continue;
        // A result of 0 or less counts as not a user item. Such items are therefore reset only in
        // mode 0.
        if ((IsUserSettingItem(ddmid) > 0) == users)
          ResetItemToDefault(state->database, event->devmode, ddmid, event->printer_data);
      }
  }
  // Asks the engine to refresh the controls so that they show the reset values.
  SetRefreshRequest(event, 1, nullptr, record);
  return 0;
}

INT UserDefaultsButtonHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                              const ControlRecord* record, const void* kind_data) {
  // Without the right to change the printer's settings the button resets
  // only what belongs to the user (the shared defaults button), and
  // nothing on models whose account fields live in a dialog of their own.
  if (message == WM_COMMAND && !event->permission && option(event, kOptionAccountDialog)) return 0;
  // Every other case goes to the shared defaults handler. This includes commands when the user has
  // permission or the sheet lacks kOptionAccountDialog.
  return DefaultsButtonHandler(event, message, wParam, lParam, record, kind_data);
}

// Asks the user to confirm the text shown in the control. On OK, or on a negative answer, it trims
// the stored text setting and writes it back. It returns 1 if that succeeds, and 3 if the read or
// write fails or the type is not 6. On Cancel it restores the remembered identification type and
// refreshes the page: 0 if the refresh succeeds, 1 otherwise. It also returns 1 when the question
// text cannot be built.
INT ConfirmAccountEntry(ControlEvent* event, WORD ddmid, INT limit, const ControlRecord* control,
                        WORD remembered_id_type) {
  // GetDlgItemTextW keeps at most 127 characters plus the terminator, so a longer entry appears
  // cut in the question.
  WCHAR shown[128] = {};
  GetDlgItemTextW(event->window, control->id, shown, 128);
  LPWSTR question = nullptr;
  // The question is resource string 492 formatted with the shown text. It is freed with GlobalFree
  // right after the box.
  if (!FormatResourceStringV(&question, 0, 492, shown) || !question) return 1;
  const INT answer = ShowResourceMessageBox(event->window, 265, nullptr, MB_ICONINFORMATION | MB_OKCANCEL, -3, question);
  GlobalFree(question);
  // A negative answer is treated like OK, so the entry is kept rather than the identification type
  // being reverted.
  if (answer == IDOK || answer < 0) {
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    if (GetItemValue(ddmid, event->devmode, event->printer_data, &type, &size, &v) != 0 || type != 6) return 3;
    // Trimming example: with limit 4 and three characters that take 2 ANSI bytes each (6 bytes),
    // one character is dropped, giving 4 bytes, and the loop stops. Whole UTF-16 units are
    // removed, one per pass.
    std::u16string text = ItemText(v, size);
    // Cut to `limit` ANSI bytes on a character boundary.
    while (!text.empty() &&
           WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr) >
               limit)
      text.pop_back();
    const char16_t* p = text.c_str();
    // The size is in bytes and includes the terminator: 5 characters give 2·5+2 = 12. The address
    // of the pointer p is passed, not the text itself.
    return SetItemValue(ddmid, event->devmode, event->printer_data, static_cast<DWORD>(2 * text.size() + 2), 6, &p) ? 1
                                                                                                                     : 3;
  }
  // Cancel: the identification type the sheet remembered comes back.
  const SettingSlot* slot = GetCurrentSlot(event->window, control);
  // The remembered type is written as a 2-byte value of type 3 into the setting of the slot
  // currently bound to the control.
  if (!slot || !SetItemValue(slot->ddmid, event->devmode, event->printer_data, 2, 3, &remembered_id_type)) return 1;
  return RefreshPageControls(event, nullptr) ? 0 : 1;
}

namespace {

// Setting lists bound to the records below. Each record's second field equals its list's length,
// for example 4 for kUserIdRefs and 5 for kPasswordRefs.
constexpr SettingRef kComponentRef[] = {Bound(kComponentPopup)};
constexpr SettingRef kAccountModeRef[] = {Bound(kAccountModeId)};
constexpr SettingRef kLockedRef[] = {Bound(kAccountLocked)};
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
constexpr SettingRef kIdTypeRefs[] = {Bound(5127), Bound(5178)};
constexpr SettingRef kUserIdRefs[] = {Bound(kLoginNameId), Bound(5121), Bound(5150), Bound(kAccountNothingId)};
constexpr SettingRef kPasswordRefs[] = {Bound(5148), Bound(5152), Bound(5161), Bound(5160), Bound(kAccountNothingId)};
constexpr SettingRef kUserCodeRefs[] = {Bound(5179), Bound(5180)};
constexpr SettingRef kUserPasswordRefs[] = {Bound(5181), Bound(5182)};
constexpr SettingRef kPopupRefs[] = {Bound(5164), Bound(5165)};
constexpr SettingRef kCodeRefs[] = {Bound(5166), Bound(5167)};
constexpr SettingRef kLongCodeRefs[] = {Bound(5213), Bound(5214)};
constexpr SettingRef kCheck1Refs[] = {Bound(5168), Bound(5169)};
constexpr SettingRef kCheck2Refs[] = {Bound(5170), Bound(5171)};
constexpr SettingRef kCheck3Refs[] = {Bound(5172), Bound(5173)};

// The popup flag's two buttons; the account mode picks the flag they edit.
constexpr RadioGroupData kPopupButtons{2, {3521, 3524}};

// The dialog's own fields: codes of printable characters, and the user
// code's password in its protected form.
constexpr DWORD kValidateAll = 0xFFFF;
// Zero-terminated id lists that the two text rules combine. The code rule and the code password
// rule share kNarrowDoubleBytes but differ in their first list and in their message ids, 738 and
// 743.
constexpr UINT kCodeBytes[] = {9235, 9220, 0};
constexpr UINT kDigits[] = {9219, 0};
constexpr UINT kNarrowDoubleBytes[] = {9233, 0};
constexpr TextRule kCodeRule{{kCodeBytes, kNarrowDoubleBytes, nullptr, nullptr}, 738};
constexpr TextRule kCodePasswordRule{{kDigits, kNarrowDoubleBytes, nullptr, nullptr}, 743};
// The code field allows up to 32, the long code field 64 and the code password field 12. Only the
// password field adds kEditLength and kEditShowProtected.
constexpr EditFieldData kCodeField{kEditText | kEditLenient, 32, &kCodeRule, nullptr, kValidateAll, nullptr};
constexpr EditFieldData kLongCodeField{kEditText | kEditLenient, 64, &kCodeRule, nullptr, kValidateAll, nullptr};
constexpr EditFieldData kCodePasswordField{kEditText | kEditLenient | kEditLength | kEditShowProtected, 12,
                                           &kCodePasswordRule, nullptr, kValidateAll, nullptr};

// Flag words referenced by the records' last field. Records without a flag word pass nullptr.
constexpr WORD kKeepEnabled = kFlagKeepEnabled;
constexpr WORD kFollow = kFlagFollowControl;

// The account and fax dialogs run through the generic engine dialog procedure with numbers 47 and
// 45; the font and paper dialogs have their own procedures. Each template is wrapped in a child
// dialog command so that a command record opens it.
constexpr ChildDialogTemplate kAccountDialog[] = {{3520, EngineDialogProc<47, kDialogTypeDialog>, 47, kNone, 0}};
constexpr ChildDialogTemplate kFontDialog[] = {{513, FontSubstitutionDialogProc, 23, kNone, 0}};
constexpr ChildDialogTemplate kPaperDialog[] = {{514, UserPaperDialogProc, 24, kNone, 0}};
constexpr ChildDialogTemplate kFaxDialog[] = {{4800, EngineDialogProc<45, kDialogTypeDialog>, 45, kNone, 0}};
constexpr ChildDialogCommand kOpenAccount{kAccountDialog, 0, 0};
constexpr ChildDialogCommand kOpenFont{kFontDialog, 0, 0};
constexpr ChildDialogCommand kOpenPaper{kPaperDialog, 0, 0};
constexpr ChildDialogCommand kOpenFax{kFaxDialog, 0, 0};
constexpr CommandItem kAccountCommand{kCommandChildDialog, &kOpenAccount};
constexpr CommandItem kFontCommand{kCommandChildDialog, &kOpenFont};
constexpr CommandItem kPaperCommand{kCommandChildDialog, &kOpenPaper};
constexpr CommandItem kFaxCommand{kCommandChildDialog, &kOpenFax};
constexpr CommandItem kDefaultsCommand{kCommandDefaults, nullptr};
constexpr CommandItem kOkCommand{kCommandOk, nullptr};

// The first field is the control id and the second the number of settings bound in the third. 3581
// opens the account dialog and its enabling follows AccountButtonStateHandler; 1090 runs the
// user-aware defaults handler.
constexpr ControlRecord kUserPageRecords[] = {
    {3479, 1, kComponentRef, kControlCheckBox, nullptr, nullptr, 3479, 9262, nullptr},
    {3474, 1, kAccountModeRef, kControlDropDown, nullptr, nullptr, 3473, 9300, nullptr},
    {3486, 1, kLockedRef, kControlDropDown, nullptr, nullptr, 3485, 9313, nullptr},
    {3581, 0, nullptr, kControlCommand, AccountButtonStateHandler, &kAccountCommand, kNone, kNone, &kFollow},
    {1064, 1, kFontSubstitution, kControlCommand, nullptr, &kFontCommand, kNone, kNone, &kFollow},
    {1065, 0, nullptr, kControlCommand, nullptr, &kPaperCommand, kNone, kNone, &kKeepEnabled},
    {1090, 0, nullptr, kControlCommand, UserDefaultsButtonHandler, &kDefaultsCommand, kNone, kNone, nullptr},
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
// Pairs of control id and help id, ended by 0, 0. A control and its companion id, such as 3473 and
// 3474, share one help id.
constexpr INT kUserPageHelp[] = {3473, 42420, 3474, 42420, 3581, 42410, 1301, 40100, 1063, 40100, 3470, 40110,
                                 1064, 4030,  1065, 4040,  1090, 1540,  3479, 42430, 4610, 40020, 4615, 40020,
                                 4611, 40030, 4616, 40030, 3477, 41100, 3478, 41200, 3480, 42490, 3481, 42490,
                                 3483, 42600, 3482, 42600, 3487, 42610, 3488, 42610, 3485, 42480, 3486, 42480,
                                 0,    0};

// The first record attaches AccountDialogStateHandler to the dialog itself. 3521 and 3524 both
// bind the popup pair through the same two-button group. 3534 is the OK command, and 3533 resets
// the current mode's settings.
constexpr ControlRecord kAccountRecords[] = {
    {kDialogRecordId, 0, nullptr, 0, AccountDialogStateHandler, nullptr, kNone, kNone, nullptr},
    {3521, 2, kPopupRefs, kControlRadioGroup, AccountFieldHandler, &kPopupButtons, kNone, 9301, &kFollow},
    {1061, 2, kIdTypeRefs, kControlDropDown, AccountFieldHandler, nullptr, 1298, 9302, &kFollow},
    {1343, 4, kUserIdRefs, kControlEdit, UserIdFieldHandler, &kUserIdField, 1299, 9303, &kFollow},
    {1347, 5, kPasswordRefs, kControlEdit, PasswordFieldHandler, &kPasswordField, 1300, 9304, &kFollow},
    {3523, 2, kCodeRefs, kControlEdit, AccountFieldHandler, &kCodeField, 3522, 9305, &kFollow},
    {3537, 2, kLongCodeRefs, kControlEdit, AccountFieldHandler, &kLongCodeField, 3536, 9410, &kFollow},
    {3531, 2, kUserCodeRefs, kControlEdit, AccountFieldHandler, nullptr, 3529, 9252, &kFollow},
    {3532, 2, kUserPasswordRefs, kControlEdit, AccountFieldHandler, &kCodePasswordField, 3530, 9253, &kFollow},
    {3524, 2, kPopupRefs, kControlRadioGroup, AccountFieldHandler, &kPopupButtons, kNone, 9306, &kFollow},
    {3525, 2, kCheck1Refs, kControlCheckBox, AccountFieldHandler, nullptr, 3525, 9307, &kFollow},
    {3526, 2, kCheck2Refs, kControlCheckBox, AccountFieldHandler, nullptr, 3526, 9308, &kFollow},
    {3527, 2, kCheck3Refs, kControlCheckBox, AccountFieldHandler, nullptr, 3527, 9309, &kFollow},
    {3534, 0, nullptr, kControlCommand, nullptr, &kOkCommand, kNone, kNone, &kFollow},
    {3533, 0, nullptr, kControlCommand, ResetAccountModeHandler, nullptr, kNone, kNone, &kFollow},
};
// Pairs of help ids in the same form, ended by 0, 0. 1091 and 1341 have help entries but no
// records in the set.
constexpr INT kAccountHelp[] = {3521, 42510, 1298, 40070, 1061, 40070, 1299, 40080, 1343, 40080, 1300, 40090,
                                1347, 40090, 3522, 42530, 3523, 42530, 3536, 42620, 3537, 42620, 3529, 42580,
                                3531, 42580, 3530, 42590, 3532, 42590, 3524, 42520, 3525, 42540, 3526, 42550,
                                3527, 42560, 3534, 1520,  3533, 1540,  1091, 1530,  1341, 7777,  0,    0};

}  // namespace

const ControlSet kUserSettingsPageControls{kUserPageRecords, static_cast<INT>(std::size(kUserPageRecords)), 9999,
                                           kUserPageHelp, nullptr, 0};
const ControlSet kAccountDialogControls{kAccountRecords, static_cast<INT>(std::size(kAccountRecords)), 42570,
                                        kAccountHelp, nullptr, 0};
