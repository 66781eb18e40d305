/*
 * Tests the platform layer's Windows system-information calls (version, locale, user and computer
 * names, environment variables, clock) against values the test writes with set_machine_setting.
 * Each test writes settings, calls the Win32-style function and checks both the result and, on
 * failure, the code GetLastError reports. The fixture's TearDown drops the frozen test clock and
 * resets the process environment so that no test sees another's changes.
 */
#include <gtest/gtest.h>

#include "temp_root.h"
#include "win/clock.h"
#include "win/codepage.h"
#include "win/errors.h"
#include "win/machine_settings.h"
#include "win/strings.h"
#include "win/sysinfo.h"

namespace {

using morva::platform::set_machine_setting;

class SysInfo : public ::testing::Test {
 protected:
  void TearDown() override {
    morva::platform::clear_test_clock();
    morva::platform::reset_process_environment();
  }
  morva::test::TempRoot root_;
};

TEST_F(SysInfo, VersionAndVerification) {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&v)));
  EXPECT_EQ(v.dwMajorVersion, 10u);
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
  // 100 matches the size of neither version structure, so the call is refused.
  v.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&v)));

  // From here the reported version is 6.1, which every case below is compared against.
  set_machine_setting("os_version", "6.1.7601");
  set_machine_setting("os_csd", "Service Pack 1");
  set_machine_setting("os_service_pack", "1.0");
  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_EQ(a.dwMinorVersion, 1u);
  EXPECT_STREQ(a.szCSDVersion, "Service Pack 1");

  // Each case applies one condition to both major and minor. For example {6, 2, VER_GREATER_EQUAL}
  // fails because 6.1 is below 6.2, and {7, 0, VER_LESS} holds because 6.1 is below 7.0.
  struct Case {
    DWORD major, minor;
    BYTE cond;
    BOOL ok;
  } cases[] = {{5, 1, VER_GREATER_EQUAL, TRUE}, {6, 0, VER_GREATER_EQUAL, TRUE}, {6, 1, VER_GREATER_EQUAL, TRUE},
               {6, 2, VER_GREATER_EQUAL, FALSE}, {10, 0, VER_GREATER_EQUAL, FALSE}, {6, 1, VER_EQUAL, TRUE},
               {7, 0, VER_LESS, TRUE}, {6, 1, VER_LESS, FALSE}};
  for (const auto& c : cases) {
    OSVERSIONINFOEXW want{};
    want.dwOSVersionInfoSize = sizeof want;
    want.dwMajorVersion = c.major;
    want.dwMinorVersion = c.minor;
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, c.cond);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, c.cond);
    EXPECT_EQ(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION, mask), c.ok) << c.major << "." << c.minor;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
    }
  }
}

TEST_F(SysInfo, LocaleValues) {
  WCHAR buf[32];
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, buf, 32), 2);
  EXPECT_EQ(std::u16string(buf), u"1");
  // With no buffer the call returns the length it needs, counting the terminating 0.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 2);
  ASSERT_TRUE(morva::platform::set_ansi_code_page(932));  // a Japanese machine
  EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
  // Code page 1252 is set back so that the LCID below comes from the "lcid" setting alone, not
  // from the code page.
  morva::platform::set_ansi_code_page(1252);
  set_machine_setting("lcid", "0x0411");
  EXPECT_EQ(GetUserDefaultLangID(), 0x0411);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0411);
  struct Case {
    LCTYPE type;
    std::u16string value;
  } cases[] = {{LOCALE_IMEASURE, u"0"}, {LOCALE_IDATE, u"2"}, {LOCALE_ICOUNTRY, u"81"}, {LOCALE_SNAME, u"ja-JP"},
               {LOCALE_IDEFAULTANSICODEPAGE, u"932"}, {LOCALE_ILANGUAGE, u"0411"}};
  for (const auto& c : cases) {
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, c.type, buf, 32), 0) << c.type;
    EXPECT_EQ(std::u16string(buf), c.value) << c.type;
  }
  DWORD number = 0;
  // LOCALE_RETURN_NUMBER writes a DWORD, so the buffer length of 2 is in WCHARs, the size of that
  // DWORD.
  EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number), 2), 2);
  EXPECT_EQ(number, 49u);
  // "ja-JP" needs 6 WCHARs with its 0, so a buffer of 3 is too small.
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SNAME, buf, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetLocaleInfoW(0x9999, LOCALE_SNAME, buf, 32), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SysInfo, UserAndComputerNames) {
  set_machine_setting("user_name", "alice");
  WCHAR buf[32];
  DWORD size = 32;
  ASSERT_TRUE(GetUserNameW(buf, &size));
  EXPECT_EQ(std::u16string(buf), u"alice");
  // "alice" is 5 characters; the count includes the terminator, so it is 6.
  EXPECT_EQ(size, 6u);  // with the 0
  size = 3;
  EXPECT_FALSE(GetUserNameW(buf, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 6u);
  size = 32;
  ASSERT_TRUE(GetComputerNameW(buf, &size));
  EXPECT_EQ(std::u16string(buf), u"MORVA-PC");
  // On success GetComputerNameW leaves the terminator out of the count (8), but on failure it asks
  // for room for it (9). It also reports ERROR_BUFFER_OVERFLOW, where GetUserNameW reports
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(size, 8u);  // without the 0
  size = 2;
  EXPECT_FALSE(GetComputerNameW(buf, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, 9u);
}

TEST_F(SysInfo, Environment) {
  set_machine_setting("user_name", "bob");
  set_machine_setting("env.MORVA_MODE", "demo");
  WCHAR buf[64];
  // Names match regardless of case, and USERPROFILE follows the user_name setting: "C:\Users\bob"
  // is 12 characters.
  EXPECT_EQ(GetEnvironmentVariableW(u"userprofile", buf, 64), 12u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Users\\bob");
  EXPECT_EQ(GetEnvironmentVariableW(u"Morva_Mode", buf, 64), 4u);
  // A buffer too small returns the size needed including the 0: "demo" plus 1 gives 5.
  EXPECT_EQ(GetEnvironmentVariableW(u"MORVA_MODE", buf, 2), 5u);
  EXPECT_EQ(GetEnvironmentVariableW(u"NOPE", buf, 64), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  ASSERT_TRUE(SetEnvironmentVariableW(u"NOPE", u"yes"));
  EXPECT_EQ(GetEnvironmentVariableW(u"nope", buf, 64), 3u);
  ASSERT_TRUE(SetEnvironmentVariableW(u"windir", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"WINDIR", buf, 64), 0u);
  // Unknown names and a lone % stay as written. %SystemRoot% still expands although windir was
  // removed. The result is 31 characters plus the 0, giving 32.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%SystemRoot%\\x;%UNKNOWN%;100%;%nope%", buf, 64), 32u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\x;%UNKNOWN%;100%;yes");
  // Too small a buffer returns the size needed rather than 0.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%TEMP%", buf, 3), 16u);
}

TEST_F(SysInfo, ClockCanBeFrozenAndStepped) {
  SYSTEMTIME st{2025, 12, 0, 31, 23, 59, 59, 900};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  // The second argument sets the tick count, which advance_test_clock then moves.
  morva::platform::set_test_clock(morva::platform::from_filetime(ft), 5000);
  set_machine_setting("utc_offset_minutes", "540");
  EXPECT_EQ(GetTickCount(), 5000u);
  // 200 ms carries 2025-12-31 23:59:59.900 over to 2026-01-01 00:00:00.100 UTC. With an offset of
  // 540 minutes, local time is 09:00.
  morva::platform::advance_test_clock(200);
  EXPECT_EQ(GetTickCount(), 5200u);
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(utc.wYear, 2026);
  EXPECT_EQ(utc.wMonth, 1);
  EXPECT_EQ(utc.wMilliseconds, 100);
  EXPECT_EQ(local.wHour, 9);
  EXPECT_EQ(local.wDayOfWeek, 4);  // 2026-01-01 is a Thursday

  // Each date is invalid: 29 February 2025 (not a leap year), month 13, hour 24, and year 1600,
  // before FILETIME's 1601 epoch.
  SYSTEMTIME bad[] = {{2025, 2, 0, 29, 0, 0, 0, 0}, {2025, 13, 0, 1, 0, 0, 0, 0}, {2025, 1, 0, 1, 24, 0, 0, 0},
                      {1600, 1, 0, 1, 0, 0, 0, 0}};
  for (const auto& b : bad) EXPECT_FALSE(SystemTimeToFileTime(&b, &ft));
}

// The settings file's numbers: one sign at most, decimal or hexadecimal,
// the whole range of a 64-bit number; a UTC offset beyond a day is no
// offset. Anything else is no setting: the clock keeps the system's offset.
TEST_F(SysInfo, TheUtcOffsetTakesOnlyANumberAClockCanHave) {
  SYSTEMTIME st{2026, 1, 0, 1, 0, 0, 0, 0};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  morva::platform::set_test_clock(morva::platform::from_filetime(ft), 0);
  // At 00:00 UTC the local clock shows the offset itself. A negative offset lands on the previous
  // day, so 1440 is subtracted: for example, -60 shows as 23:00 on 31 December, and 1380 - 1440
  // gives -60.
  const auto local_minutes = [] {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return (local.wDay == 1 ? 0 : -24 * 60) + local.wHour * 60 + local.wMinute;
  };
  // An empty value is no setting, so this reading is the system's own offset.
  set_machine_setting("utc_offset_minutes", "");
  const int system = local_minutes();
  const struct {
    const char* value;
    int minutes;  // -1: the system's offset
  } cases[] = {
      {"540", 540},       {"0x21C", 540},     {"-0x3C", -60},   {"-60", -60},        {"--540", -1},
      {"0x-21C", -1},     {"+540", -1},       {"-", -1},        {"1441", -1},        {"9223372036854775807", -1},
      {"-9223372036854775808", -1},           {"--9223372036854775808", -1},         {"18446744073709551615", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(set_machine_setting("utc_offset_minutes", c.value));
    EXPECT_EQ(local_minutes(), c.minutes == -1 ? system : c.minutes);
  }
  // Cleared here because TearDown resets only the clock and the environment.
  set_machine_setting("utc_offset_minutes", "");
}

}  // namespace
