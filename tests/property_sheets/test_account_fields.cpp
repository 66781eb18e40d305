// The account fields: which setting each control edits for the account
// mode and identification type, the login-name text and the password
// length rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "property_sheets/device/account_fields.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "temp_root.h"
#include "win/win.h"

namespace {

using morva::platform::set_machine_setting;

// Each row names a control and the settings AccountModeSetting must answer for it in mode 0 and in
// mode 1; the control id is streamed so a failing row can be found.
TEST(AccountFields, EachControlEditsTheSettingOfTheMode) {
  const struct {
    INT control;
    WORD mode0, mode1;
  } rows[] = {{1061, 5127, 5178}, {3521, 5164, 5165}, {3524, 5164, 5165}, {3523, 5166, 5167},
              {3537, 5213, 5214}, {3531, 5179, 5180}, {3532, 5181, 5182}, {3527, 5172, 5173}};
  for (const auto& r : rows) {
    EXPECT_EQ(AccountModeSetting(r.control, 0), r.mode0) << r.control;
    EXPECT_EQ(AccountModeSetting(r.control, 1), r.mode1) << r.control;
  }
  EXPECT_EQ(AccountModeSetting(1343, 0), 0) << "the user id has a table of its own";
}

// Only the first of the three capability words carries the mask, so each case switches on just the
// option bits it names.
DeviceCapabilityBits options(DWORD mask) { return DeviceCapabilityBits{{mask, 0, 0}}; }

TEST(AccountFields, UserIdAndPasswordFollowModeAndIdentificationType) {
  struct Case {
    const char* what;
    const AccountChoiceRow* rows;
    WORD id_type;
    BYTE mode;
    DWORD mask;
    WORD setting;
    WORD id_type_setting;
    BOOL protected_form;
  };
  // The chosen row follows the identification type and mode: type 7 gives 5121 in mode 0 and 5150
  // in mode 1, while type 4 has no row and falls to kAccountNothingId with no id-type setting. The
  // protected-password option switches the password row to its protected twin and sets
  // protected_form.
  const Case cases[] = {
      {"login name without the option", kUserIdRows, 0, 0, 0, kAccountNothingId, 0, FALSE},
      {"login name with the option", kUserIdRows, 0, 1, kOptionLoginNameType, kLoginNameId, 5178, FALSE},
      {"typed id, mode 0", kUserIdRows, 7, 0, 0, 5121, 5127, FALSE},
      {"typed id, mode 1", kUserIdRows, 7, 1, 0, 5150, 5178, FALSE},
      {"an id type without a row", kUserIdRows, 4, 0, 0, kAccountNothingId, 0, FALSE},
      {"password, mode 0", kPasswordRows, 7, 0, 0, 5152, 5127, FALSE},
      {"password, mode 1", kPasswordRows, 7, 1, 0, 5148, 5178, FALSE},
      {"protected password, mode 0", kPasswordRows, 7, 0, kOptionProtectedPassword, 5160, 5127, TRUE},
      {"protected password, mode 1", kPasswordRows, 0, 1, kOptionProtectedPassword | kOptionLoginNameType, 5161,
       5178, TRUE},
  };
  for (const Case& c : cases) {
    const DeviceCapabilityBits bits = options(c.mask);
    // Both tables are searched with a row count of 4.
    const AccountChoice got = ChooseAccountSetting(c.rows, 4, c.id_type, c.mode, &bits);
    EXPECT_EQ(got.setting, c.setting) << c.what;
    EXPECT_EQ(got.id_type_setting, c.id_type_setting) << c.what;
    EXPECT_EQ(got.protected_form, c.protected_form) << c.what;
  }
}

TEST(AccountFields, LoginNameText) {
  morva::test::TempRoot root;
  // The character ranges are texts of the resource module.
  std::filesystem::create_directories(root.file("drive_c/driver"));
  std::filesystem::copy_file(std::string(MORVA_BIN_DIR) + "/morvares.xrs", root.file("drive_c/driver/morvares.xrs"));
  morva::settings::set_module_directory_for_test(u"C:\\driver\\");
  // Held in an optional so the module can be released before the module directory is cleared at
  // the end.
  std::optional<ResourceModuleRef> resources;
  resources.emplace();
  ASSERT_NE(GetResourceModule(), nullptr);
  // The user-id field's rule: printable single bytes without the blank,
  // the double-byte ranges, and not blank.
  static const UINT kPrintable[] = {9279, 0}, kWide[] = {9280, 0};
  constexpr WORD kFieldFlags = 0x302;
  struct Case {
    const char* user;
    const char* host;
    INT limit;
    BOOL user_only;
    bool ranges;
    std::u16string expect;
  };
  // The limit counts characters of the whole text: with 6, "taro\OFFICE-7" is cut to "taro\O", and
  // with 4 the converted user name "?ukasz" is cut to "?uka" before any host is added. A host that
  // cannot convert, or that holds a character outside the ranges, becomes UnknownHost; a user name
  // outside them becomes UnknownUser.
  const Case cases[] = {
      {"taro", "OFFICE-7", 31, FALSE, true, u"taro\\OFFICE-7"},
      {"taro", "OFFICE-7", 31, TRUE, true, u"taro"},
      {"taro", "OFFICE-7", 6, FALSE, true, u"taro\\O"},
      // Letters the ANSI code page of the machine (1252) cannot hold are
      // kept as "?" in a user name; a host name must convert whole.
      {"\xe5\xa4\xaa\xe9\x83\x8e", "OFFICE-7", 31, FALSE, true, u"??\\OFFICE-7"},
      {"\xc5\x81ukasz", "OFFICE-7", 31, FALSE, true, u"?ukasz\\OFFICE-7"},
      {"\xc5\x81ukasz", "OFFICE-7", 4, FALSE, true, u"?uka"},
      {"taro", "\xe5\xa4\xaa", 31, FALSE, true, u"taro\\UnknownHost"},
      // A blank is outside the field's ranges; without ranges any name does.
      {"taro yamada", "OFFICE-7", 31, FALSE, true, u"UnknownUser\\OFFICE-7"},
      {"taro", "OFFICE 7", 31, FALSE, true, u"taro\\UnknownHost"},
      {"taro yamada", "OFFICE 7", 31, FALSE, false, u"taro yamada\\OFFICE 7"},
  };
  for (const Case& c : cases) {
    // Both names are read from the machine settings, so each case sets them before building the
    // text.
    set_machine_setting("user_name", c.user);
    set_machine_setting("computer_name", c.host);
    // The output starts as a marker so a call that does not write it would show.
    std::u16string out = u"unchanged";
    EXPECT_TRUE(BuildUserHostText(c.limit, c.ranges ? kPrintable : nullptr, c.ranges ? kWide : nullptr, kFieldFlags,
                                  c.user_only, &out))
        << c.user << " " << c.host;
    EXPECT_EQ(out, c.expect) << c.user << " " << c.host;
  }
  std::u16string out = u"unchanged";
  // A zero limit makes the call fail without writing the output.
  EXPECT_FALSE(BuildUserHostText(0, kPrintable, kWide, kFieldFlags, TRUE, &out));
  EXPECT_EQ(out, u"unchanged");
  // The resource module is let go before the module directory goes back to its default.
  resources.reset();
  morva::settings::set_module_directory_for_test(nullptr);
}

TEST(AccountFields, PasswordLength) {
  // With the rule switched on by the third argument, the password is measured against the last
  // one: four characters pass and three fail, while asking at the device, an empty user id or a
  // zero rule each let an empty password pass.
  EXPECT_TRUE(PasswordLongEnough(FALSE, u"u1", 1, u"abcd", 4));
  EXPECT_FALSE(PasswordLongEnough(FALSE, u"u1", 1, u"abc", 4));
  EXPECT_TRUE(PasswordLongEnough(TRUE, u"u1", 1, u"", 4)) << "asked at the device";
  EXPECT_TRUE(PasswordLongEnough(FALSE, u"", 1, u"", 4)) << "no user id";
  EXPECT_TRUE(PasswordLongEnough(FALSE, u"u1", 0, u"", 4)) << "no rule";
}

}  // namespace
