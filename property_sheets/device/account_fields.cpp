// Account settings: the mode table, the choice of the user-id and password
// settings, the login-name text and the password-length rule.
#include "property_sheets/device/account_fields.h"

#include "property_sheets/engine/dialog_helpers.h"
#include "settings/common/common_utils.h"
#include "settings/common/system_utils.h"
#include "win/codepage.h"
#include "win/strings.h"
#include "win/sysinfo.h"

namespace {

// Each row pairs one control with two settings; the mode chooses between them, with a zero mode
// taking the first and any nonzero mode the second.
struct ModeRow {
  INT control;
  WORD setting[2];
};
constexpr ModeRow kAccountModeRows[] = {
    {3521, {5164, 5165}}, {3524, {5164, 5165}}, {1061, {5127, 5178}}, {3523, {5166, 5167}},
    {3537, {5213, 5214}}, {3531, {5179, 5180}}, {3532, {5181, 5182}}, {3525, {5168, 5169}},
    {3526, {5170, 5171}}, {3527, {5172, 5173}},
};

}  // namespace

// Returns -1 when the conversion fails or any character has no exact form in the ANSI code page,
// because WC_NO_BEST_FIT_CHARS makes the lost flag catch these. Empty text gives 0 without a call.
INT AnsiByteCount(const std::u16string& text) {
  if (text.empty()) return 0;
  BOOL lost = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, &lost);
  return n <= 0 || lost ? -1 : n;
}

// This is a linear search of the table. For example, control 1061 gives 5127 with mode 0 and 5178
// with mode 2, and a control not in the table gives 0.
WORD AccountModeSetting(INT control, BYTE mode) {
  for (const ModeRow& r : kAccountModeRows)
    if (r.control == control) return r.setting[mode ? 1 : 0];
  return 0;
}

AccountChoice ChooseAccountSetting(const AccountChoiceRow* rows, INT count, WORD id_type, BYTE mode,
                                   const DeviceCapabilityBits* options) {
  AccountChoice c;
  // With a zero id type and no login-name-type capability, the default AccountChoice is returned
  // untouched. Otherwise the first row that matches both the id type and the mode wins, and any
  // later duplicates are ignored.
  if (id_type == 0 && !(options && TestCapabilityBit(options, kOptionLoginNameType))) return c;
  for (INT i = 0; i < count; ++i) {
    if (rows[i].id_type != id_type || rows[i].mode != mode) continue;
    c.setting = rows[i].setting;
    c.id_type_setting = rows[i].id_type_setting;
    break;
  }
  // When the device has the protected-password capability, 5148 becomes 5161 and 5152 becomes
  // 5160, and the choice is flagged as the protected form.
  if ((c.setting == 5148 || c.setting == 5152) && options && TestCapabilityBit(options, kOptionProtectedPassword)) {
    c.setting = c.setting == 5148 ? 5161 : 5160;
    c.protected_form = TRUE;
  }
  return c;
}

BOOL BuildUserHostText(INT limit, const UINT* sbcs_ranges, const UINT* dbcs_ranges, WORD flags, BOOL user_only,
                       std::u16string* out) {
  if (!out) return FALSE;
  // The user keeps a name the code page cannot wholly hold, its other
  // letters shown as "?"; a host name must convert as it is.
  WCHAR buffer[260] = {};
  DWORD size = 260;
  std::u16string user = GetLogonUserName(buffer, &size) > 0 ? std::u16string(buffer) : std::u16string();
  // The user name gets the loose check, and the host name further on gets the strict one. A failed
  // read or a failed check puts a placeholder name in its place.
  if (user.empty() || ValidateTextInputLoose(user.c_str(), sbcs_ranges, dbcs_ranges, nullptr, nullptr, flags, 0) != 1)
    user = u"UnknownUser";
  std::u16string text = user;
  if (!user_only) {
    WCHAR host_buffer[260] = {};
    DWORD host_size = 260;
    std::u16string host = GetComputerNameW(host_buffer, &host_size) ? std::u16string(host_buffer) : std::u16string();
    if (host.empty() || ValidateTextInput(host.c_str(), sbcs_ranges, dbcs_ranges, nullptr, nullptr, flags, 0) != 1)
      host = u"UnknownHost";
    // The joined form is the user name, a backslash, then the host name.
    text += u"\\" + host;
  }
  // Cut on a character boundary to the limit, in the form the field holds.
  INT cut = 0;
  if (!TruncateToAnsiBytesLoose(limit, text.data(), &cut)) return FALSE;
  // Shrinking the string to its first null character makes its length match what the cut left.
  // Text cut down to nothing counts as failure.
  text.resize(morva::u16len(text.c_str()));
  if (text.empty()) return FALSE;
  *out = text;
  return TRUE;
}

BOOL PasswordLongEnough(BOOL popup, const std::u16string& user_id, LONG rule, const std::u16string& password,
                        LONG minimum) {
  // The check passes outright for a popup, an empty user id or a zero rule. Otherwise it counts
  // UTF-16 units, so "abc" against a minimum of 4 gives FALSE.
  if (popup || user_id.empty() || rule == 0) return TRUE;
  return static_cast<LONG>(password.size()) >= minimum;
}
