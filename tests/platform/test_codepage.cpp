#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "temp_root.h"
#include "win/codepage.h"
#include "win/errors.h"
#include "win/machine_root.h"
#include "win/machine_settings.h"
#include "win/strings.h"

namespace {

std::u16string to_wide(UINT cp, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n) {
    EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  }
  return out;
}

std::string to_bytes(UINT cp, const std::u16string& text, DWORD flags = 0, BOOL* used = nullptr,
                     const char* dflt = nullptr) {
  int n = WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, dflt, used);
  std::string out(static_cast<size_t>(n), '\0');
  if (n) {
    EXPECT_EQ(WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), out.data(), n, dflt, used), n);
  }
  return out;
}

class CodePage : public ::testing::Test {
 protected:
  morva::test::TempRoot root_;
};

TEST_F(CodePage, RoundTrips) {
  struct Case {
    UINT cp;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {1252, "caf\xe9 \x80 \x9f \x81", u"caf\u00e9 \u20ac \u0178 \u0081"},
      {932, "\x93\xfa\x96\x7b abc \xb1", u"\u65e5\u672c abc \uff71"},
      {932, "\x81\x5f\x5c", u"\uff3c\\"},
      {CP_UTF8, "\xe6\x97\xa5\xf0\x9f\x98\x80", u"\u65e5\U0001F600"},
      {1251, "\xc0\xff", u"\u0410\u044f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_wide(c.cp, c.bytes), c.text) << c.cp;
    BOOL used = TRUE;
    EXPECT_EQ(to_bytes(c.cp, c.text, 0, c.cp == CP_UTF8 ? nullptr : &used), c.bytes) << c.cp;
    if (c.cp != CP_UTF8) {
      EXPECT_FALSE(used);
    }
  }
  // Every byte of 1252 survives a round trip.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(to_bytes(1252, to_wide(1252, all)), all);
}

// The code page 1252 table is built in; iconv's conversion of the same code
// page is the reference, byte by byte and unit by unit (its five undefined
// bytes are the C1 controls of the same value).
TEST_F(CodePage, Windows1252AgreesWithIconv) {
  iconv_t dec = iconv_open("UTF-16LE", "CP1252");
  iconv_t enc = iconv_open("CP1252", "UTF-16LE");
  ASSERT_NE(dec, reinterpret_cast<iconv_t>(-1));
  ASSERT_NE(enc, reinterpret_cast<iconv_t>(-1));
  for (unsigned b = 1; b < 256; ++b) {
    char in = static_cast<char>(b), out[4];
    char *ip = &in, *op = out;
    size_t il = 1, ol = sizeof out;
    const bool mapped = iconv(dec, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && op - out == 2;
    const char16_t expected = mapped ? static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                             static_cast<unsigned char>(out[1]) << 8)
                                     : static_cast<char16_t>(b);
    EXPECT_EQ(to_wide(1252, std::string(1, in)), std::u16string(1, expected)) << b;
  }
  for (unsigned u = 1; u < 0x10000; ++u) {
    if (u >= 0xD800 && u < 0xE000) continue;
    const char16_t unit = static_cast<char16_t>(u);
    char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)}, out[4];
    char *ip = in, *op = out;
    size_t il = 2, ol = sizeof out;
    iconv(enc, nullptr, nullptr, nullptr, nullptr);
    const bool mapped = iconv(enc, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && op - out == 1;
    const bool c1 = u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D;
    BOOL used = FALSE;
    const std::string bytes = to_bytes(1252, std::u16string(1, unit), WC_NO_BEST_FIT_CHARS, &used);
    if (mapped || c1) {
      EXPECT_EQ(bytes, c1 ? std::string(1, static_cast<char>(u)) : std::string(1, out[0])) << u;
      EXPECT_FALSE(used) << u;
    } else {
      EXPECT_TRUE(used) << u;
    }
  }
  iconv_close(dec);
  iconv_close(enc);
}

TEST_F(CodePage, UnmappableCharactersAndBestFit) {
  struct Case {
    UINT cp;
    std::u16string text;
    DWORD flags;
    const char* dflt;
    std::string bytes;
    BOOL used;
  } cases[] = {
      {1252, u"\u0101x", 0, nullptr, "ax", FALSE},                      // best fit drops the mark
      {1252, u"\u0101x", WC_NO_BEST_FIT_CHARS, nullptr, "?x", TRUE},
      {1252, u"\u65e5", 0, nullptr, "?", TRUE},
      {1252, u"\u65e5", 0, "*", "*", TRUE},
      {1252, u"\U0001F600", WC_NO_BEST_FIT_CHARS, nullptr, "?", TRUE},  // one default per pair
      {932, u"\u00e9", WC_NO_BEST_FIT_CHARS, nullptr, "?", TRUE},
      {932, u"\uff21", 0, nullptr, "\x82\x60", FALSE},                  // exact full-width A
      {1252, u"\uff21", 0, nullptr, "A", FALSE},                        // best fit to A
  };
  for (const auto& c : cases) {
    BOOL used = 7;
    EXPECT_EQ(to_bytes(c.cp, c.text, c.flags, &used, c.dflt), c.bytes) << c.cp << " " << morva::u16_to_utf8(c.text);
    EXPECT_EQ(used, c.used) << c.cp << " " << morva::u16_to_utf8(c.text);
  }
}

TEST_F(CodePage, InvalidInput) {
  // Undecodable bytes become a default character, or fail when asked.
  EXPECT_EQ(to_wide(CP_UTF8, "a\xc0\xaf" "b"), u"a\uFFFD\uFFFDb");
  EXPECT_EQ(to_wide(932, "a\x81"), u"a\u30FB");  // lead byte without trail
  for (auto [cp, bytes] : {std::pair<UINT, std::string>{CP_UTF8, "\xed\xa0\x80"}, {932, "\x81"}, {932, "\x85\x40"}}) {
    WCHAR out[8];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), out, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION)) << cp;
  }
  char out[8];
  std::u16string lone(1, u'\xDC00');
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 1, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(to_bytes(CP_UTF8, lone), "\xef\xbf\xbd");
  BOOL used;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 8, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePage, LengthsAndBuffers) {
  WCHAR w[4];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);  // the 0 counts
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 4), 4);
  EXPECT_EQ(w[3], 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "abc", 3, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  char a[3];
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65e5\u65e5", -1, a, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(CodePage, AnsiCodePageIsAMachineSetting) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  EXPECT_FALSE(IsDBCSLeadByte(0x82));
  EXPECT_EQ(to_wide(CP_ACP, "\x82\xa0"), u"\u201a\u00a0");
  ASSERT_TRUE(morva::platform::set_ansi_code_page(932));
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
  EXPECT_TRUE(IsDBCSLeadByte(0x82));
  EXPECT_EQ(to_wide(CP_ACP, "\x82\xa0"), u"\u3042");
  EXPECT_EQ(morva::u16_to_ansi(u"\u3042"), "\x82\xa0");
  EXPECT_FALSE(morva::platform::set_ansi_code_page(12345));
}

// The settings file changed behind this process's back (another process,
// an editor, a restore): the next call sees it, whether the file had been
// read long after its last change or just after it.
TEST_F(CodePage, AnsiCodePageFollowsTheSettingsFile) {
  const std::string cfg = root_.file("machine.cfg");
  struct Case {
    const char* name;
    std::function<void()> edit;
    UINT expected;
  } cases[] = {
      {"replaced by a renamed file",
       [&] {
         morva::test::write_file(cfg + ".new", "acp=936\n");
         ASSERT_EQ(std::rename((cfg + ".new").c_str(), cfg.c_str()), 0);
       },
       936},
      // Same size, and the old modification time put back, as a file system
      // with whole-second stamps would show a rewrite within the second.
      {"rewritten in place",
       [&] {
         struct stat before {};
         ASSERT_EQ(stat(cfg.c_str(), &before), 0);
         std::ofstream(cfg, std::ios::in | std::ios::out | std::ios::binary).write("acp=949\n", 8);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, cfg.c_str(), times, 0), 0);
       },
       949},
      {"moved away", [&] { ASSERT_EQ(std::rename(cfg.c_str(), (cfg + ".old").c_str()), 0); }, 1252},
      {"deleted and made again",
       [&] {
         ASSERT_EQ(unlink(cfg.c_str()), 0);
         morva::test::write_file(cfg, "acp=950\n");
       },
       950},
  };
  for (bool just_read : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (just_read ? ", read just after its change" : ", read long after"));
      morva::test::write_file(cfg, "acp=932\n");
      if (!just_read) usleep(150'000);
      EXPECT_EQ(GetACP(), 932u);
      c.edit();
      EXPECT_EQ(GetACP(), c.expected);
      EXPECT_EQ(to_wide(CP_ACP, "\x82\xa0"), to_wide(c.expected, "\x82\xa0"));
    }
  }
}

// A program running one job holds the settings: it reads them as they are
// when the hold begins and keeps them for the job, while its own writes and
// a change of root still count; once the hold ends, the file counts again.
TEST_F(CodePage, HeldSettingsAreReadOnceForTheJob) {
  using morva::platform::machine_setting;
  const std::string cfg = root_.file("machine.cfg");
  auto replace = [&](const char* text) {
    morva::test::write_file(cfg + ".new", text);
    ASSERT_EQ(std::rename((cfg + ".new").c_str(), cfg.c_str()), 0);
  };
  morva::test::write_file(cfg, "acp=932\n");
  EXPECT_EQ(GetACP(), 932u);
  replace("acp=936\nuser_name=ann\n");
  {
    const morva::platform::MachineSettingsHold hold;
    EXPECT_EQ(GetACP(), 936u);  // as the file is when the hold begins
    replace("acp=949\nuser_name=ann\n");
    EXPECT_EQ(GetACP(), 936u);
    ASSERT_TRUE(morva::platform::set_machine_setting("user_name", "ben"));
    EXPECT_EQ(machine_setting("user_name"), "ben");
    // A write reads the file afresh: what another wrote is kept.
    EXPECT_EQ(GetACP(), 949u);
    {
      morva::test::TempRoot other;
      morva::test::write_file(other.file("machine.cfg"), "acp=950\n");
      EXPECT_EQ(GetACP(), 950u);
    }
    morva::platform::set_machine_root(root_.path());
    setenv("MORVA_ROOT", root_.path().c_str(), 1);
    EXPECT_EQ(GetACP(), 949u);  // read again for the root set back
    replace("acp=1252\n");
    EXPECT_EQ(GetACP(), 949u);
  }
  EXPECT_EQ(GetACP(), 1252u);
}

// The settings file's name led to another file than the one read, which
// itself stays as it was: a linked settings file switched to another (as
// `ln -sfn` does), or the machine root put aside and a copy put in its
// place, its settings file of the same size and times. The next call reads
// the file the name leads to, for the code page and every other setting.
TEST_F(CodePage, SettingsFollowTheFileTheirNameLeadsTo) {
  using morva::platform::machine_setting;
  const std::string cfg = root_.file("machine.cfg");
  morva::test::write_file(root_.file("a.cfg"), "acp=932\nuser_name=ann\n");
  morva::test::write_file(root_.file("b.cfg"), "acp=949\nuser_name=ben\n");
  ASSERT_EQ(symlink("a.cfg", cfg.c_str()), 0);
  usleep(150'000);  // read long after the files' last change
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(machine_setting("user_name"), "ann");
  ASSERT_EQ(symlink("b.cfg", (cfg + ".new").c_str()), 0);
  ASSERT_EQ(std::rename((cfg + ".new").c_str(), cfg.c_str()), 0);
  EXPECT_EQ(GetACP(), 949u);
  EXPECT_EQ(machine_setting("user_name"), "ben");

  const std::string put_aside = root_.path() + ".old", copy = root_.path() + ".copy";
  struct Cleanup {
    std::string a, b;
    ~Cleanup() {
      std::filesystem::remove_all(a);
      std::filesystem::remove_all(b);
    }
  } cleanup{put_aside, copy};
  ASSERT_EQ(unlink(cfg.c_str()), 0);
  morva::test::write_file(cfg, "acp=936\nuser_name=cid\n");
  usleep(150'000);
  EXPECT_EQ(GetACP(), 936u);
  std::filesystem::create_directory(copy);
  morva::test::write_file(copy + "/machine.cfg", "acp=950\nuser_name=dan\n");
  struct stat before {};
  ASSERT_EQ(stat(cfg.c_str(), &before), 0);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (copy + "/machine.cfg").c_str(), times, 0), 0);
  ASSERT_EQ(std::rename(root_.path().c_str(), put_aside.c_str()), 0);
  ASSERT_EQ(std::rename(copy.c_str(), root_.path().c_str()), 0);
  EXPECT_EQ(GetACP(), 950u);
  EXPECT_EQ(machine_setting("user_name"), "dan");
  EXPECT_EQ(to_wide(CP_ACP, "\xa4\x40"), to_wide(950, "\xa4\x40"));
}

// Another machine root has its own settings: the code page follows the
// root however it is named, the kept answer of the last root never stays.
TEST_F(CodePage, AnsiCodePageFollowsTheMachineRoot) {
  morva::test::write_file(root_.file("machine.cfg"), "acp=932\n");
  const std::string first = root_.path();
  std::string second;
  {
    morva::test::TempRoot other;  // made the root, and MORVA_ROOT
    second = other.path();
    morva::test::write_file(other.file("machine.cfg"), "acp=949\n");
    struct Step {
      const char* name;
      std::function<void()> go;
      UINT expected;
    } steps[] = {
        {"the new root", [] {}, 949},
        {"set back", [&] { morva::platform::set_machine_root(first); }, 932},
        {"set again", [&] { morva::platform::set_machine_root(second); }, 949},
        {"none set, MORVA_ROOT names it", [&] { morva::platform::set_machine_root(""); }, 949},
        {"none set, MORVA_ROOT changed", [&] { setenv("MORVA_ROOT", first.c_str(), 1); }, 932},
        {"none set, MORVA_ROOT gone", [] { unsetenv("MORVA_ROOT"); }, 1252},
        {"none set, MORVA_ROOT back", [&] { setenv("MORVA_ROOT", (second + "/").c_str(), 1); }, 949},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      step.go();
      EXPECT_EQ(GetACP(), step.expected);
      EXPECT_EQ(GetACP(), step.expected);  // the kept answer
    }
  }
  morva::platform::set_machine_root(first);
  setenv("MORVA_ROOT", first.c_str(), 1);
  EXPECT_EQ(GetACP(), 932u);
}

TEST_F(CodePage, CodePageInfo) {
  CPINFO info{};
  ASSERT_TRUE(GetCPInfo(932, &info));
  EXPECT_EQ(info.MaxCharSize, 2u);
  EXPECT_EQ(info.DefaultChar[0], '?');
  const BYTE leads[] = {0x81, 0x9f, 0xe0, 0xfc, 0, 0};
  EXPECT_EQ(0, memcmp(info.LeadByte, leads, sizeof leads));
  ASSERT_TRUE(GetCPInfo(1252, &info));
  EXPECT_EQ(info.MaxCharSize, 1u);
  EXPECT_EQ(info.LeadByte[0], 0);
  ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
  EXPECT_EQ(info.MaxCharSize, 4u);
  EXPECT_FALSE(GetCPInfo(4, &info));
  struct Lead {
    BYTE b;
    BOOL lead;
  } cases[] = {{0x80, FALSE}, {0x81, TRUE}, {0x9f, TRUE}, {0xa0, FALSE}, {0xdf, FALSE}, {0xe0, TRUE}, {0xfc, TRUE}, {0x41, FALSE}};
  for (auto c : cases) EXPECT_EQ(IsDBCSLeadByteEx(932, c.b), c.lead) << int(c.b);
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));
}

}  // namespace
