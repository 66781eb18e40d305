// The security-marking client with the stand-in plug-in registered in a
// fresh machine's registry: availability, session open and close with the
// module loaded and freed, the setting list, the conflict check, the
// settings dialog and the output count; and every path without the plug-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../settings/ddd_fixture.h"
#include "ddm/ddmid.h"
#include "settings/constraints/conflict_check.h"
#include "gfx_demo.h"
#include "pi/security_marking.h"
#include "pi/start_doc_steps.h"
#include "settings/items/item_access.h"
#include "settings/common/module_state.h"
#include "temp_root.h"
#include "win/codepage.h"
#include "win/errors.h"
#include "win/msgbox.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

// Any non-null window value is enough for the dialog and message-box paths; Sealmark_CheckConflict
// shows its warning only when a window is given.
const HWND kWindow = reinterpret_cast<HWND>(UINT_PTR{0x99});
const DeviceCapabilityBits kWithBit{{0, 1u << 4, 0}};  // bit 36
// The first word has all bits set but the second is zero, so bit 36 is clear even though bits 0 to
// 31 are set.
const DeviceCapabilityBits kWithoutBit{{0xFFFFFFFFu, 0, 0}};

// Gives the directory of the running test binary, with its trailing slash, by reading
// /proc/self/exe. If readlink fails, dir is empty, rfind returns npos, npos + 1 wraps to 0 and the
// result is the empty string.
std::string bin_native() {
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string dir = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
  return dir.substr(0, dir.rfind('/') + 1);
}
// Maps a native path onto drive Z: by prefixing "Z:" and turning each '/' into '\', widening byte
// by byte; "/opt/bin/" becomes "Z:\opt\bin\".
std::u16string windows_form(const std::string& native) {
  std::u16string out = u"Z:";
  for (char ch : native) out += ch == '/' ? u'\\' : static_cast<char16_t>(ch);
  return out;
}

// Creates the machine key if it is missing and writes a REG_SZ value. The size passed counts the
// terminating NUL, so "ab" is stored as 3 bytes.
void set_string(const char* key_path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

constexpr char kKey[] = "SOFTWARE\\Selmar Quillan\\Sealmark Basic";
constexpr char kPrinters[] = "SOFTWARE\\Selmar Quillan\\Sealmark Basic\\PRINTERS";

class SecurityMarkingTest : public ::testing::Test {
 protected:
  morva::test::TempRoot root;
  std::string log_path;
  std::vector<BYTE> dm = std::vector<BYTE>(morva::ddm::kPrivateDevmodeSize);
  std::vector<BYTE> pd = std::vector<BYTE>(morva::ddm::kPrinterDataSize);

  // Each test starts with the module directory at the binary's directory and the log going to a
  // file in a fresh temporary root. The id list is "1104", no mode is set, and the message-box
  // record is empty; the modes set later select the plug-in's failure paths.
  void SetUp() override {
    const std::u16string bin = windows_form(bin_native());
    morva::settings::set_module_directory_for_test(bin.c_str());
    log_path = root.file("sealmark.log");
    setenv("MV_SEALMARK_LOG", log_path.c_str(), 1);
    setenv("MV_SEALMARK_IDS", "1104", 1);
    unsetenv("MV_SEALMARK_MODE");
    morva::platform::reset_message_boxes();
  }
  // Clears every MV_SEALMARK_* variable and the module directory so that a mode or path set by one
  // test cannot reach the next.
  void TearDown() override {
    unsetenv("MV_SEALMARK_LOG");
    unsetenv("MV_SEALMARK_IDS");
    unsetenv("MV_SEALMARK_MODE");
    morva::settings::set_module_directory_for_test(nullptr);
  }
  // Narrows the wide Windows form back to bytes one unit at a time and registers it as the
  // plug-in's install path. Until this runs, Sealmark_IsAvailable and Sealmark_OpenSession find no
  // plug-in.
  void install() {
    std::string path;
    for (char16_t ch : windows_form(bin_native() + "libmvsealmark.so")) path += static_cast<char>(ch);
    set_string(kKey, "DRVIFInstallPath", path);
  }
  // A log file that was never written reads as an empty list.
  std::vector<std::string> log() const {
    std::ifstream in(log_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Uses EXPECT rather than ASSERT so that a failed open returns nullptr; each caller then asserts
  // on the pointer.
  SealmarkSession* open() {
    SealmarkSession* session = nullptr;
    EXPECT_EQ(Sealmark_OpenSession(u"Model X", u"Office", kSealmarkPdlVantiq, &session), kSealmarkOk);
    return session;
  }
};

TEST_F(SecurityMarkingTest, AvailabilityNeedsBitPluginAndRegisteredPrinter) {
  EXPECT_EQ(Sealmark_IsAvailable(nullptr, u"Office"), -1);
  EXPECT_EQ(Sealmark_IsAvailable(&kWithBit, nullptr), -1);
  // The first two calls show that a null capability set or a null printer name gives -1, not 0.
  EXPECT_EQ(Sealmark_IsAvailable(&kWithBit, u"Office"), 0);  // nothing installed
  set_string(kKey, "DRVIFInstallPath", "C:\\absent\\plugin.dll");
  set_string(kPrinters, "TYPE_1", "x\"Office\"");
  EXPECT_EQ(Sealmark_IsAvailable(&kWithBit, u"Office"), 0);  // the file is missing
  install();
  EXPECT_EQ(Sealmark_IsAvailable(&kWithBit, u"Office"), 1);
  EXPECT_EQ(Sealmark_IsAvailable(&kWithoutBit, u"Office"), 0);

  struct Case {
    const char* name;
    const char* data;
    int available;
  } cases[] = {
      {"TYPE_1", "x\"Other\"", 0},        {"TYPE_X", "x\"Other\" x\"Office\"", 0},
      {"TYPE_7b", "ab \"Office\" cd", 1}, {"TYPE_2", "\"Office\"", 0},  // quote first in the data
      {"TYPE_3", "x Office x", 0},        {"PRE_TYPE_4", "x\"Office\"", 0},
      {"TYPE_5", "x\"Office Two\"", 0},
  };
  // Before each case, TYPE_1 and TYPE_X are deleted, so the case's value is the only printer
  // entry. Otherwise the TYPE_1 entry written above would make every case available. The
  // expectations show that the name must be quoted, must not start the data, must match exactly,
  // and must sit in a value whose name begins with TYPE_.
  HKEY printers = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrinters, 0, KEY_ALL_ACCESS, &printers), ERROR_SUCCESS);
  for (const Case& c : cases) {
    RegDeleteValueA(printers, "TYPE_1");
    RegDeleteValueA(printers, "TYPE_X");
    set_string(kPrinters, c.name, c.data);
    EXPECT_EQ(Sealmark_IsAvailable(&kWithBit, u"Office"), c.available) << c.name << " " << c.data;
    RegDeleteValueA(printers, c.name);
  }
  RegCloseKey(printers);
}

TEST_F(SecurityMarkingTest, WithoutPluginOpenFails) {
  // The pointer is preset to a non-null value, so the later check proves that a failed open writes
  // nullptr.
  SealmarkSession* session = reinterpret_cast<SealmarkSession*>(1);
  EXPECT_EQ(Sealmark_OpenSession(u"Model X", u"Office", 2, &session), -1);
  EXPECT_EQ(Sealmark_OpenSession(nullptr, u"Office", 0, &session), -1);
  // A PDL kind of 2 and a null model give -1. With valid arguments but no install path, or a path
  // to an absent file, the result is -101 and no module stays loaded.
  EXPECT_EQ(Sealmark_OpenSession(u"Model X", u"Office", 0, &session), -101);
  EXPECT_EQ(session, nullptr);
  set_string(kKey, "DRVIFInstallPath", "C:\\absent\\plugin.dll");
  EXPECT_EQ(Sealmark_OpenSession(u"Model X", u"Office", 0, &session), -101);
  EXPECT_EQ(morva::pi::sealmark_module_for_test(), nullptr);
  // The plug-in refuses a handle: the module is freed again.
  install();
  setenv("MV_SEALMARK_MODE", "no_handle", 1);
  // The plug-in is called (the create line is logged, with kind 1 shown as PCLXL) but gives no
  // handle. The open then fails with -101 and the module count goes back to none.
  EXPECT_EQ(Sealmark_OpenSession(u"Model X", u"Office", 1, &session), -101);
  EXPECT_EQ(morva::pi::sealmark_module_for_test(), nullptr);
  EXPECT_EQ(log(), std::vector<std::string>{"create Model X Office PCLXL 0"});
  EXPECT_EQ(Sealmark_CloseSession(nullptr), -1);
  EXPECT_EQ(Sealmark_FreeIdList(nullptr), -1);
}

TEST_F(SecurityMarkingTest, SessionListCheckAndOutputs) {
  install();
  SealmarkSession* session = open();
  ASSERT_NE(session, nullptr);
  EXPECT_NE(morva::pi::sealmark_module_for_test(), nullptr);

  // Sets the value 7 on one item. The collected list then holds the one id from MV_SEALMARK_IDS
  // with size 12 and value 7, which the plug-in logs as "driver 1104=7".
  ASSERT_EQ(SetItemNumber(dm.data(), pd.data(), 5200, 1, 4, 7), 0);
  SealmarkIdList list{};
  ASSERT_EQ(Sealmark_CollectDriverSettings(session, dm.data(), pd.data(), &list), kSealmarkOk);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.items[0].size, 12u);
  EXPECT_EQ(list.items[0].value, 7u);
  EXPECT_EQ(Sealmark_SetDriverSettings(session, &list), kSealmarkOk);

  BYTE blob[] = {'a', 'b', 'c'};
  const SealmarkSettings settings{3, blob, 0, nullptr};
  // All four check calls reach the plug-in; the log has four "check 3 7" lines, the blob size and
  // the item value. Only the "error" mode with a window raises the Warning box. The null-window
  // call returns -1 without a box.
  EXPECT_EQ(Sealmark_CheckConflict(kWindow, session, &list, &settings), kSealmarkOk);
  setenv("MV_SEALMARK_MODE", "conflict", 1);
  EXPECT_EQ(Sealmark_CheckConflict(kWindow, session, &list, &settings), kSealmarkConflict);
  setenv("MV_SEALMARK_MODE", "error", 1);
  EXPECT_EQ(Sealmark_CheckConflict(kWindow, session, &list, &settings), -1);
  ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
  EXPECT_EQ(morva::platform::message_box_log()[0].caption, u"Warning");
  EXPECT_EQ(Sealmark_CheckConflict(nullptr, session, &list, &settings), -1);
  EXPECT_EQ(morva::platform::message_box_log().size(), 1u);  // no window, no box
  unsetenv("MV_SEALMARK_MODE");
  // Freeing the list also sets its items pointer back to nullptr.
  EXPECT_EQ(Sealmark_FreeIdList(&list), kSealmarkOk);
  EXPECT_EQ(list.items, nullptr);

  DWORD count = 0;
  BYTE extra[] = {1, 2};
  const SealmarkSettings both{3, blob, 2, extra};
  // The count comes from the plug-in (3 here, logged as "settings abc 2" with the blob and the
  // extra size) and is also kept in session->output_count. Sealmark_AddMarking checks output
  // indexes against that stored count.
  EXPECT_EQ(Sealmark_GetOutputCount(session, &both, &count), kSealmarkOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(session->output_count, 3u);

  // Closing the last session logs "release" and unloads the module.
  EXPECT_EQ(Sealmark_CloseSession(session), kSealmarkOk);
  EXPECT_EQ(morva::pi::sealmark_module_for_test(), nullptr);
  EXPECT_EQ(log(), (std::vector<std::string>{"create Model X Office VANTIQ 0", "driver 1104=7", "check 3 7",
                                             "check 3 7", "check 3 7", "check 3 7", "settings abc 2", "release"}));
}

// The job information and the markings: the texts go to the plug-in in
// their ANSI form, each cut to its field; a marking's output index may be
// the session's output count but not above it.
TEST_F(SecurityMarkingTest, JobInformationAndMarkings) {
  install();
  SealmarkSession* session = open();
  ASSERT_NE(session, nullptr);
  BYTE blob[] = {'a', 'b'};
  const SealmarkSettings settings{2, blob, 0, nullptr};
  DWORD count = 0;
  // This sets the session's output count to 2, the upper limit for the marking indexes below.
  ASSERT_EQ(Sealmark_GetOutputCount(session, &settings, &count), kSealmarkOk);
  ASSERT_EQ(count, 2u);

  const std::u16string long_computer = u"WORKSTATION-0123456789";  // cut to 15 bytes
  // The 22-character computer name is logged as "WORKSTATION-012": 15 bytes are kept, leaving room
  // for the terminator in a 16-byte field.
  EXPECT_EQ(Sealmark_SetJobInfo(session, 1, long_computer.c_str(), u"ann", u"Report.doc", u"Office"), kSealmarkOk);
  // A bad kind and a null user are refused before the plug-in is called, so neither adds a log
  // line. The no_job_info call is logged and then reported as kSealmarkPluginFailed.
  EXPECT_EQ(Sealmark_SetJobInfo(session, 2, u"pc", u"ann", u"Report.doc", u"Office"), kSealmarkBadKind);
  EXPECT_EQ(Sealmark_SetJobInfo(session, 1, u"pc", nullptr, u"Report.doc", u"Office"), kSealmarkBadArgument);
  setenv("MV_SEALMARK_MODE", "no_job_info", 1);
  EXPECT_EQ(Sealmark_SetJobInfo(session, 1, u"pc", u"ann", u"Report.doc", u"Office"), kSealmarkPluginFailed);
  unsetenv("MV_SEALMARK_MODE");

  EXPECT_EQ(Sealmark_AddMarking(session, 2, u"ID-2", u"ann", 7), kSealmarkOk);
  // Index 3 is above the count of 2, and a null id text is refused; neither reaches the plug-in.
  // The no_marking call reaches it and is logged as "mark 1".
  EXPECT_EQ(Sealmark_AddMarking(session, 3, u"ID-3", u"ann", 7), kSealmarkIndexTooHigh);
  EXPECT_EQ(Sealmark_AddMarking(session, 1, nullptr, u"ann", 7), kSealmarkBadArgument);
  setenv("MV_SEALMARK_MODE", "no_marking", 1);
  EXPECT_EQ(Sealmark_AddMarking(session, 1, u"ID-1", u"ann", 7), kSealmarkPluginFailed);
  unsetenv("MV_SEALMARK_MODE");
  EXPECT_EQ(Sealmark_CloseSession(session), kSealmarkOk);
  EXPECT_EQ(log(), (std::vector<std::string>{"create Model X Office VANTIQ 0", "settings ab 0",
                                             "job 800 now WORKSTATION-012|ann|Report.doc|Office",
                                             "job 800 now pc|ann|Report.doc|Office", "mark 2 ID-2 ann 7",
                                             "mark 1 ID-1 ann 7", "release"}));

  // A session without a plug-in handle.
  SealmarkSession empty{};
  // A zeroed session has no handle. That is reported before any argument check, even with index 0
  // and short texts.
  EXPECT_EQ(Sealmark_SetJobInfo(&empty, 1, u"pc", u"ann", u"d", u"p"), kSealmarkNoHandle);
  EXPECT_EQ(Sealmark_AddMarking(&empty, 0, u"a", u"b", 0), kSealmarkNoHandle);
}

// A text cut to its field never ends in the first byte of a double-byte
// character (code page 932); a text that fits is copied whole.
TEST_F(SecurityMarkingTest, AnsiFieldsAreCutBetweenCharacters) {
  // The remaining bytes are filled with 0x55 before each copy so that the loop below can show
  // every byte from the text's end up to the field size was zeroed. Worked example for size 5:
  // "ab" plus one two-byte character is 4 bytes, and the terminator makes 5. For size 4 only 3
  // bytes are usable, and a lone lead byte would follow "ab", so only "ab" is kept. For "abcdef"
  // with size 4, the result is "abc" and the terminator.
  ASSERT_TRUE(morva::platform::set_ansi_code_page(932));
  struct Case {
    std::u16string text;
    DWORD size;
    std::string field;
  } cases[] = {
      {u"ab\u65e5\u672c", 16, "ab\x93\xfa\x96\x7b"},  // fits
      // 4 bytes kept: the second byte of the first character has a first
      // byte's value, and stays.
      {u"ab\u65e5\u672c", 5, "ab\x93\xfa"},
      {u"ab\u65e5\u672c", 6, "ab\x93\xfa"},  // a fifth byte would be half of the second character
      {u"ab\u65e5\u672c", 4, "ab"},
      {u"abcdef", 4, "abc"},
  };
  for (const Case& c : cases) {
    char field[16];
    std::memset(field, 0x55, sizeof field);
    ASSERT_TRUE(CopyToAnsiField(c.text.c_str(), field, c.size));
    EXPECT_EQ(std::string(field), c.field) << c.size;
    for (DWORD i = static_cast<DWORD>(c.field.size()); i < c.size; ++i) EXPECT_EQ(field[i], 0) << i;
  }
  char field[4];
  // A null text gives false. The code page is then set to 1252 for the tests that follow.
  EXPECT_FALSE(CopyToAnsiField(nullptr, field, sizeof field));
  ASSERT_TRUE(morva::platform::set_ansi_code_page(1252));
}

// Open sessions share one loaded plug-in: closing one leaves the others
// working, the last close frees the module, and sessions opened and
// closed on several threads at once each work to their close.
TEST_F(SecurityMarkingTest, OpenSessionsShareThePluginUntilTheLastCloses) {
  install();
  SealmarkSession* first = open();
  SealmarkSession* second = open();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // With two sessions open, closing the first keeps the module loaded, and the second still gets
  // its output count from it.
  EXPECT_EQ(Sealmark_CloseSession(first), kSealmarkOk);
  EXPECT_NE(morva::pi::sealmark_module_for_test(), nullptr);
  BYTE blob[] = {'a', 'b'};
  const SealmarkSettings settings{2, blob, 0, nullptr};
  DWORD count = 0;
  EXPECT_EQ(Sealmark_GetOutputCount(second, &settings, &count), kSealmarkOk);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Sealmark_CloseSession(second), kSealmarkOk);
  EXPECT_EQ(morva::pi::sealmark_module_for_test(), nullptr);

  // The log variable is cleared before the threaded part, so those calls are not recorded in the
  // log file.
  unsetenv("MV_SEALMARK_LOG");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread copies the devmode and printer data so the threads share no buffers. Four
    // threads each open, collect, free and close 40 sessions. Any failed step adds to the atomic
    // counter, and once all threads join the module must be unloaded.
    threads.emplace_back([&] {
      std::vector<BYTE> devmode(dm), printer_data(pd);
      for (int i = 0; i < 40; ++i) {
        SealmarkSession* session = nullptr;
        if (Sealmark_OpenSession(u"Model X", u"Office", kSealmarkPdlVantiq, &session) != kSealmarkOk) {
          ++failures;
          continue;
        }
        SealmarkIdList list{};
        if (Sealmark_CollectDriverSettings(session, devmode.data(), printer_data.data(), &list) != kSealmarkOk ||
            list.count != 1)
          ++failures;
        Sealmark_FreeIdList(&list);
        if (Sealmark_CloseSession(session) != kSealmarkOk) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(morva::pi::sealmark_module_for_test(), nullptr);
}

TEST_F(SecurityMarkingTest, ListFailures) {
  install();
  struct Case {
    const char* ids;
    INT result;
  } cases[] = {{"", kSealmarkEmptyList}, {"26", kSealmarkMappingFailed}, {"1104,26", kSealmarkMappingFailed}};
  for (const Case& c : cases) {
    setenv("MV_SEALMARK_IDS", c.ids, 1);
    SealmarkSession* session = open();
    ASSERT_NE(session, nullptr);
    SealmarkIdList list{};
    EXPECT_EQ(Sealmark_CollectDriverSettings(session, dm.data(), pd.data(), &list), c.result) << c.ids;
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(Sealmark_CloseSession(session), kSealmarkOk);
  }
  setenv("MV_SEALMARK_MODE", "release_fail", 1);
  // The release fails in the plug-in, so the close returns -101, but the module is still unloaded.
  EXPECT_EQ(Sealmark_CloseSession(open()), -101);
  EXPECT_EQ(morva::pi::sealmark_module_for_test(), nullptr);
}

TEST_F(SecurityMarkingTest, SettingsDialog) {
  install();
  BYTE blob[] = {'o', 'l', 'd'};
  const SealmarkSettings settings{3, blob, 0, nullptr};
  struct Case {
    const char* mode;
    INT result;
    size_t boxes;
  } cases[] = {{"", kSealmarkChanged, 0}, {"cancel", kSealmarkCancelled, 0}, {"error", -1, 1},
               {"no_size", kSealmarkMappingFailed, 0}};
  for (const Case& c : cases) {
    morva::platform::reset_message_boxes();
    setenv("MV_SEALMARK_MODE", c.mode, 1);
    SealmarkSession* session = open();
    ASSERT_NE(session, nullptr);
    DWORD size = 0;
    BYTE* out = nullptr;
    BYTE changed = 0;
    // In the default mode the plug-in returns a 16-byte buffer holding "MARK16" and sets the
    // changed flag, and the caller frees it with delete[]. With cancel, error or no_size, no
    // buffer is handed out and the flag stays 0; only the error mode raises a message box.
    EXPECT_EQ(Sealmark_ShowSettingsUI(kWindow, session, &settings, &size, &out, &changed), c.result) << c.mode;
    EXPECT_EQ(morva::platform::message_box_log().size(), c.boxes) << c.mode;
    if (c.result == kSealmarkChanged) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(size, 16u);
      EXPECT_STREQ(reinterpret_cast<char*>(out), "MARK16");
      EXPECT_EQ(changed, 1);
      delete[] out;
    } else {
      EXPECT_EQ(out, nullptr) << c.mode;
      EXPECT_EQ(changed, 0) << c.mode;
    }
    Sealmark_CloseSession(session);
  }
}

}  // namespace

namespace {

using morva::test::json;
using namespace morva::ddm;

// The conflict check's rule for the marking setting (36903) asks the
// installed plug-in: with it and the printer registered the setting is
// offered; without the plug-in the rule marks it not available (kind 6).
class MarkingRuleTest : public morva::test::DddTest {
 protected:
  // These buffers are zeroed and stay empty until a test sets the printer name item in them.
  std::vector<BYTE> dm = std::vector<BYTE>(morva::ddm::kPrivateDevmodeSize);
  std::vector<BYTE> pd = std::vector<BYTE>(morva::ddm::kPrinterDataSize);
  // Resets the module directory that FollowsTheInstalledPlugin sets during its body, before the
  // base fixture's own teardown.
  void TearDown() override {
    morva::settings::set_module_directory_for_test(nullptr);
    DddTest::TearDown();
  }
  // 0 applied with the report's kind in *kind, 6 not applicable.
  INT check(WORD* kind) {
    // ids starts at the 10-entry inline array. The reference passes its address, the count, that
    // capacity and the inline array, and ClearDdmidList runs on it before the report is freed.
    ConflictReport* report = NewConflictReport();
    const SettingsTarget target{handle, dm.data(), pd.data()};
    // The change names the marking setting with zero data, so only the rule's plug-in lookup
    // decides the result.
    const SettingChange change{36903, 0, nullptr};
    WORD inline_ids[10];
    WORD* ids = inline_ids;
    WORD count = 0;
    const DdmidListRef out{&ids, &count, 10, inline_ids};
    const INT r = CheckSpecialItemRules(reinterpret_cast<HANDLE>(UINT_PTR{0x5150}), &target, &change, nullptr,
                                        report, &out);
    *kind = report->kind;
    ClearDdmidList(&out);
    FreeConflictReport(report);
    return r;
  }
};

TEST_F(MarkingRuleTest, FollowsTheInstalledPlugin) {
  // Capability bit 36 lies in the second word of field 39.
  open(morva::test::one_file(json::array(), 0x2000, json{{"2", 2000}, {"39", json::array({16, 0})}}));
  const char16_t* name = u"Office";
  const DWORD size = 14;
  // The size 14 is u"Office" in bytes: six characters plus the terminator, each two bytes.
  ASSERT_EQ(SetItemValueRaw(259, dm.data(), pd.data(), kTypeString, size, &name), kDdmOk);

  // The kind starts at 0xFFFF so that the expectation below proves the report was filled in.
  WORD kind = 0xFFFF;
  // No module directory is set by this fixture at this point, so the plug-in cannot be found.
  EXPECT_EQ(check(&kind), 0) << "no plug-in: the rule applies";
  EXPECT_EQ(kind, 6);

  const std::u16string bin = windows_form(bin_native());
  morva::settings::set_module_directory_for_test(bin.c_str());
  std::string path;
  for (char16_t ch : windows_form(bin_native() + "libmvsealmark.so")) path += static_cast<char>(ch);
  set_string(kKey, "DRVIFInstallPath", path);
  set_string(kPrinters, "TYPE_1", "x\"Office\"");
  // The module directory, install path and TYPE_1 entry are the same ones the session tests use.
  EXPECT_EQ(check(&kind), 6) << "plug-in installed and printer registered: the setting is offered";
}

// At a document's start, a device with marking and the plug-in installed
// asks the plug-in how many marked outputs the job makes; a plug-in that
// cannot say fails the start instead of letting the job print unmarked.
TEST_F(MarkingRuleTest, AFailedOutputCountFailsTheDocumentStart) {
  open(morva::test::one_file(json::array(), 0x2000, json{{"2", 2000}, {"39", json::array({16, 0})}}));
  std::string error;
  ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error)) << error;
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  const char16_t* text = u"Office";
  ASSERT_EQ(SetItemValueRaw(259, dm.data(), pd.data(), kTypeString, 14, &text), kDdmOk);
  const std::u16string bin = windows_form(bin_native());
  morva::settings::set_module_directory_for_test(bin.c_str());
  std::string path;
  for (char16_t ch : windows_form(bin_native() + "libmvsealmark.so")) path += static_cast<char>(ch);
  set_string(kKey, "DRVIFInstallPath", path);
  // The printer entry names the demo printer opened above, so the availability lookup matches it.
  set_string(kPrinters, "TYPE_1", "x\"Morva Demo Printer\"");
  BYTE blob[] = {'a', 'b'};
  // In the default mode the plug-in reports 2 outputs for the 2-byte blob, marking is active and
  // the result is 1. With no_outputs the result is -1 and both outputs stay 0.
  for (const char* mode : {"", "no_outputs"}) {
    SCOPED_TRACE(mode);
    setenv("MV_SEALMARK_MODE", mode, 1);
    DWORD active = 0;
    INT outputs = 0;
    const INT r = morva::pi::PrepareSealmarkCounts(printer, handle, dm.data(), pd.data(), blob, 2, nullptr, 0,
                                                  &active, &outputs);
    EXPECT_EQ(r, *mode ? -1 : 1);
    EXPECT_EQ(active, *mode ? 0u : 1u);
    EXPECT_EQ(outputs, *mode ? 0 : 2);
  }
  // This fixture's teardown does not clear MV_SEALMARK_MODE, so it is unset here.
  unsetenv("MV_SEALMARK_MODE");
  ClosePrinter(printer);
}

}  // namespace
