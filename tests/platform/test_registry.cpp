#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "win/win.h"

namespace {

using morva::platform::StoreFault;

std::vector<BYTE> bytes_of(const std::u16string& s) {
  std::vector<BYTE> b((s.size() + 1) * 2);
  std::memcpy(b.data(), s.c_str(), b.size());
  return b;
}

std::vector<BYTE> query(HKEY key, const char16_t* name, DWORD* type = nullptr) {
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return {};
  std::vector<BYTE> out(size);
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, out.data(), &size), ERROR_SUCCESS);
  return out;
}

std::vector<std::u16string> enum_values(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    DWORD chars = 64;
    LSTATUS rc = RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    names.emplace_back(name, chars);
  }
  return names;
}

std::vector<std::u16string> enum_keys(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD chars = 256;
    LSTATUS rc = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    names.emplace_back(name, chars);
  }
  return names;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { morva::platform::use_in_memory_store(true); }
  void TearDown() override {
    if (key_) RegCloseKey(key_);
    morva::platform::clear_store_faults();
    morva::platform::use_in_memory_store(false);
  }
  HKEY create(HKEY root, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, &k, nullptr), ERROR_SUCCESS);
    return k;
  }
  HKEY key_ = nullptr;
};

TEST_F(Registry, KeysOpenWhateverTheCaseAndKeepTheirOwn) {
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Morva\\Printers", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key_, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\morva\\PRINTERS", 0, nullptr, 0, KEY_READ, nullptr,
                            &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(again);

  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\MORVA", 0, KEY_READ, &parent), ERROR_SUCCESS);
  EXPECT_EQ(enum_keys(parent), std::vector<std::u16string>{u"Printers"});
  RegCloseKey(parent);

  // Case is ignored beyond ASCII too.
  HKEY accented = create(HKEY_LOCAL_MACHINE, u"Software\\\u00c4rger\\\u041f\u0440\u0438\u043d\u0442\u0435\u0440");
  RegCloseKey(accented);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\\u00e4RGER\\\u041f\u0420\u0418\u041d\u0422\u0415\u0420", 0,
                          KEY_READ, &accented),
            ERROR_SUCCESS);
  RegCloseKey(accented);

  // The two hives are separate.
  HKEY user = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Morva", 0, KEY_READ, &user), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ValuesOfEveryTypeRoundTrip) {
  key_ = create(HKEY_CURRENT_USER, u"Software\\Morva\\Values");
  const DWORD dword = 0x12345678;
  const BYTE binary[] = {0, 1, 2, 0xff, 0};
  const char16_t multi[] = u"first\0second\0";
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {u"Text", REG_SZ, bytes_of(u"h\u00e9llo")},
      {u"Number", REG_DWORD, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&dword), reinterpret_cast<const BYTE*>(&dword) + 4)},
      {u"Blob", REG_BINARY, std::vector<BYTE>(binary, binary + sizeof binary)},
      {u"List", REG_MULTI_SZ, std::vector<BYTE>(reinterpret_cast<const BYTE*>(multi), reinterpret_cast<const BYTE*>(multi) + sizeof multi)},
      {u"", REG_SZ, bytes_of(u"unnamed")},
      {u"Empty", REG_BINARY, {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RegSetValueExW(key_, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())), ERROR_SUCCESS);
  }
  for (const auto& c : cases) {
    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key_, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(query(key_, c.name), c.data);
  }
  // The unnamed value is reached by a null name as well, and names ignore case.
  EXPECT_EQ(query(key_, nullptr), bytes_of(u"unnamed"));
  EXPECT_EQ(query(key_, u"NUMBER").size(), 4u);
  // RegSetValueW writes the unnamed value of a sub-key, creating it.
  ASSERT_EQ(RegSetValueW(key_, u"Sub\\Deeper", REG_SZ, u"[stamp]", 0), ERROR_SUCCESS);
  HKEY sub = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key_, u"sub\\deeper", 0, KEY_READ, &sub), ERROR_SUCCESS);
  EXPECT_EQ(query(sub, u""), bytes_of(u"[stamp]"));
  RegCloseKey(sub);
}

TEST_F(Registry, QueryReportsSizesAndMoreData) {
  key_ = create(HKEY_LOCAL_MACHINE, u"Software\\Sizes");
  const BYTE data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(RegSetValueExW(key_, u"Ten", 0, REG_BINARY, data, 10), ERROR_SUCCESS);

  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key_, u"Ten", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);

  BYTE small[4] = {0xee, 0xee, 0xee, 0xee};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key_, u"Ten", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);

  BYTE exact[10] = {};
  size = 10;
  EXPECT_EQ(RegQueryValueExW(key_, u"Ten", nullptr, nullptr, exact, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(exact, data, 10), 0);

  EXPECT_EQ(RegQueryValueExW(key_, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key_, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key_, u"Ten", nullptr, nullptr, exact, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, ValuesEnumerateInOrderAfterChangesAndDeletion) {
  key_ = create(HKEY_CURRENT_USER, u"Software\\Enum");
  DWORD one = 1;
  for (const char16_t* n : {u"alpha", u"Bravo", u"charlie", u"delta"})
    ASSERT_EQ(RegSetValueExW(key_, n, 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  // Rewriting a value (in another case) keeps its place and its name.
  DWORD two = 2;
  ASSERT_EQ(RegSetValueExW(key_, u"BRAVO", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), ERROR_SUCCESS);
  EXPECT_EQ(enum_values(key_), (std::vector<std::u16string>{u"alpha", u"Bravo", u"charlie", u"delta"}));

  ASSERT_EQ(RegDeleteValueW(key_, u"bravo"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key_, u"bravo"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(enum_values(key_), (std::vector<std::u16string>{u"alpha", u"charlie", u"delta"}));

  // A name buffer without room for the terminator, and a data buffer too small.
  WCHAR name[8];
  DWORD chars = 7;  // "charlie" needs 8 with its terminator
  EXPECT_EQ(RegEnumValueW(key_, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  BYTE data[2];
  DWORD size = sizeof data;
  DWORD type = 0;
  chars = 8;
  EXPECT_EQ(RegEnumValueW(key_, 1, name, &chars, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, REG_DWORD);

  DWORD values = 0, max_name = 0, max_data = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &max_name,
                             &max_data, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(max_name, 7u);
  EXPECT_EQ(max_data, 4u);
}

TEST_F(Registry, KeysEnumerateByNameAfterDeletion) {
  key_ = create(HKEY_LOCAL_MACHINE, u"Software\\Tree");
  for (const char16_t* n : {u"gamma", u"Alpha", u"beta", u"Beta2"}) RegCloseKey(create(key_, n));
  EXPECT_EQ(enum_keys(key_), (std::vector<std::u16string>{u"Alpha", u"beta", u"Beta2", u"gamma"}));
  ASSERT_EQ(RegDeleteKeyW(key_, u"BETA"), ERROR_SUCCESS);
  EXPECT_EQ(enum_keys(key_), (std::vector<std::u16string>{u"Alpha", u"Beta2", u"gamma"}));
  WCHAR name[4];
  DWORD chars = 4;
  EXPECT_EQ(RegEnumKeyExW(key_, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(RegDeleteKeyW(key_, u"beta"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, TreesDeleteWholeAndHandlesNoticeIt) {
  key_ = create(HKEY_CURRENT_USER, u"Software\\Gone");
  HKEY deep = create(key_, u"a\\b\\c");
  DWORD v = 7;
  ASSERT_EQ(RegSetValueExW(deep, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key_, u"top", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);

  // A key with sub-keys is not deleted on its own.
  EXPECT_EQ(RegDeleteKeyW(key_, u"a"), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegDeleteTreeW(key_, u"A"), ERROR_SUCCESS);
  EXPECT_TRUE(enum_keys(key_).empty());
  EXPECT_EQ(RegSetValueExW(deep, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(deep), ERROR_SUCCESS);
  // Re-creating the path gives a new, empty key.
  deep = create(key_, u"a\\b\\c");
  EXPECT_TRUE(enum_values(deep).empty());
  RegCloseKey(deep);

  // A null sub-key empties the key but keeps it.
  ASSERT_EQ(RegDeleteTreeW(key_, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(enum_keys(key_).empty());
  EXPECT_TRUE(enum_values(key_).empty());
  EXPECT_EQ(RegSetValueExW(key_, u"again", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
}

TEST_F(Registry, HandlesKeepTheirAccessRights) {
  RegCloseKey(create(HKEY_LOCAL_MACHINE, u"Software\\Locked"));
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Locked", 0, KEY_READ, &key_), ERROR_SUCCESS);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExW(key_, u"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(key_, u"child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(enum_values(key_).empty());
}

TEST_F(Registry, InjectedFaultsAreReportedAndChangeNothing) {
  key_ = create(HKEY_CURRENT_USER, u"Software\\Faults");
  DWORD v = 5;
  struct Case {
    StoreFault fault;
    LSTATUS error;
  } cases[] = {{StoreFault::access_denied, ERROR_ACCESS_DENIED},
               {StoreFault::write_failure, ERROR_WRITE_FAULT},
               {StoreFault::disk_full, ERROR_DISK_FULL}};
  for (const auto& c : cases) {
    morva::platform::inject_store_fault(c.fault, 0, 1);
    EXPECT_EQ(RegSetValueExW(key_, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), c.error);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key_, u"v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  }
  // A fault that lets one write through strikes the second: a new key.
  morva::platform::inject_store_fault(StoreFault::disk_full, 1, 1);
  EXPECT_EQ(RegSetValueExW(key_, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(key_, u"new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_DISK_FULL);
  EXPECT_EQ(sub, nullptr);
  EXPECT_TRUE(enum_keys(key_).empty());
  EXPECT_EQ(RegDeleteValueW(key_, u"v"), ERROR_SUCCESS);
}

// A real limit from the system: the database cannot grow past a file-size
// limit. The write fails with an error, and the store works on afterwards.
TEST(RegistryOnDisk, FileSizeLimitFailsTheWrite) {
  morva::test::TempRoot root;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Big", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::vector<BYTE> big(1 << 20, 0x5a);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = old;
  low.rlim_cur = 256 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  LSTATUS rc = RegSetValueExW(key, u"Blob", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size()));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(rc == ERROR_DISK_FULL || rc == ERROR_WRITE_FAULT) << rc;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Blob", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExW(key, u"Small", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Several processes writing at once: every write that succeeded is there.
TEST(RegistryAcrossProcesses, ConcurrentWritersLoseNothing) {
  morva::test::TempRoot root;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Busy", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::vector<std::thread> writers;
  std::vector<int> results(3, -1);
  for (int i = 0; i < 3; ++i)
    writers.emplace_back([&, i] {
      results[i] = morva::test::run_child_tests("RegistryChild.*", root.path(), "writer",
                                                {{"WRITER", std::to_string(i)}});
    });
  for (DWORD n = 0; n < 40; ++n) {
    std::u16string name = u"parent-" + std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) + std::u16string(1, static_cast<char16_t>(u'a' + n / 26));
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4), ERROR_SUCCESS);
  }
  for (auto& t : writers) t.join();
  for (int r : results) EXPECT_EQ(r, 0);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 40u + 3u * 40u);
  RegCloseKey(key);
}

TEST(RegistryChild, WritesBesideOthers) {
  if (morva::test::child_role() != "writer") GTEST_SKIP() << "runs in the child process only";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Busy", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  std::string writer = std::getenv("WRITER");
  for (DWORD n = 0; n < 40; ++n) {
    std::string name = "w" + writer + "-" + std::to_string(n);
    std::u16string wide(name.begin(), name.end());
    ASSERT_EQ(RegSetValueExW(key, wide.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4), ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

// Persistence: a write that returned success is seen by another process.
TEST(RegistryAcrossProcesses, WrittenValuesSurviveTheProcess) {
  morva::test::TempRoot root;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Morva\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  auto text = bytes_of(u"from the parent");
  ASSERT_EQ(RegSetValueExW(key, u"Text", 0, REG_SZ, text.data(), static_cast<DWORD>(text.size())), ERROR_SUCCESS);
  DWORD gone = 1;
  ASSERT_EQ(RegSetValueExW(key, u"Gone", 0, REG_DWORD, reinterpret_cast<BYTE*>(&gone), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key, u"Gone"), ERROR_SUCCESS);
  // Read here before the child writes them: answers kept in memory must
  // not hide another process's writes.
  EXPECT_TRUE(query(key, u"Reply").empty());
  EXPECT_EQ(query(key, u"Text"), text);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key, u"FromChild", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(morva::test::run_child_tests("RegistryChild.*", root.path(), "registry"), 0);

  // The child's answers are visible here.
  EXPECT_EQ(query(key, u"Reply"), bytes_of(u"from the child"));
  EXPECT_EQ(query(key, u"Text"), bytes_of(u"changed by the child"));
  ASSERT_EQ(RegOpenKeyExW(key, u"FromChild", 0, KEY_READ, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(key);
}

// A process that ends folds its write-ahead log into the database: left
// behind, the next process to open the database would read all of it back.
// What it wrote stays.
TEST(RegistryAcrossProcesses, AProcessThatEndsLeavesNoLogBehind) {
  morva::test::TempRoot root;  // never opened by this process before the child ends
  ASSERT_EQ(morva::test::run_child_tests("RegistryChild.*", root.path(), "log"), 0);
  EXPECT_TRUE(std::filesystem::exists(root.file("machine.db")));
  EXPECT_FALSE(std::filesystem::exists(root.file("machine.db-wal")));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Logged", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(query(key, u"Value"), bytes_of(u"kept"));
  RegCloseKey(key);
}

TEST(RegistryChild, WritesAndEnds) {
  if (morva::test::child_role() != "log") GTEST_SKIP() << "runs in the child process only";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Logged", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  auto text = bytes_of(u"kept");
  ASSERT_EQ(RegSetValueExW(key, u"Value", 0, REG_SZ, text.data(), static_cast<DWORD>(text.size())), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(std::filesystem::exists(morva::platform::machine_root() + "/machine.db-wal"));
}

TEST(RegistryChild, ReadsWhatTheParentWrote) {
  if (morva::test::child_role() != "registry") GTEST_SKIP() << "runs in the child process only";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\morva\\shared", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(query(key, u"text"), bytes_of(u"from the parent"));
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Gone", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  auto reply = bytes_of(u"from the child"), changed = bytes_of(u"changed by the child");
  EXPECT_EQ(RegSetValueExW(key, u"Reply", 0, REG_SZ, reply.data(), static_cast<DWORD>(reply.size())), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, u"Text", 0, REG_SZ, changed.data(), static_cast<DWORD>(changed.size())),
            ERROR_SUCCESS);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(key, u"FromChild", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(key);
}

}  // namespace

namespace {

TEST_F(Registry, AnsiCallsConvertNamesAndText) {
  morva::test::TempRoot root;  // holds the machine's code page
  struct Case {
    unsigned code_page;
    std::string ansi;       // "caf\xe9" in 1252, a kana pair in 932
    std::u16string wide;
  } cases[] = {{1252, "caf\xe9", u"caf\u00e9"}, {932, "\x83\x65\x83\x58\x83\x67", u"\u30c6\u30b9\u30c8"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(morva::platform::set_ansi_code_page(c.code_page));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ("Software\\" + c.ansi).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::string text = c.ansi + std::string(1, '\0');
    ASSERT_EQ(RegSetValueExA(key, c.ansi.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(text.size())),
              ERROR_SUCCESS);
    // The registry holds UTF-16; the W call sees it so.
    std::u16string name = c.wide;
    EXPECT_EQ(query(key, name.c_str()), bytes_of(c.wide));
    // The A call converts back, and reports the ANSI size.
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(key, c.ansi.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, text.size());
    std::string back(size, 'x');
    ASSERT_EQ(RegQueryValueExA(key, c.ansi.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(back.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(back, text);
    RegCloseKey(key);
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &software), ERROR_SUCCESS);
    char sub[64];
    DWORD chars = sizeof sub;
    ASSERT_EQ(RegEnumKeyExA(software, 0, sub, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::string(sub, chars), c.ansi);
    RegCloseKey(software);
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software"), ERROR_SUCCESS);
  }
}

}  // namespace

namespace {

// HKEY_CURRENT_USER follows the machine's current user; HKEY_LOCAL_MACHINE
// is shared.
TEST(RegistryUsers, EachUserHasAHiveOfItsOwn) {
  morva::test::TempRoot root;
  auto write = [](HKEY hive, const std::u16string& text) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, u"Software\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    auto b = bytes_of(text);
    ASSERT_EQ(RegSetValueExW(k, u"who", 0, REG_SZ, b.data(), static_cast<DWORD>(b.size())), ERROR_SUCCESS);
    RegCloseKey(k);
  };
  auto read = [](HKEY hive) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(hive, u"Software\\Mine", 0, KEY_READ, &k) != ERROR_SUCCESS) return std::u16string(u"<none>");
    auto b = query(k, u"who");
    RegCloseKey(k);
    return std::u16string(reinterpret_cast<const char16_t*>(b.data()));
  };
  write(HKEY_CURRENT_USER, u"default user");
  ASSERT_TRUE(morva::platform::set_machine_setting("user_name", "alice"));
  EXPECT_EQ(read(HKEY_CURRENT_USER), u"<none>");
  write(HKEY_CURRENT_USER, u"alice");
  write(HKEY_LOCAL_MACHINE, u"machine");
  ASSERT_TRUE(morva::platform::set_machine_setting("user_name", "Bob"));
  EXPECT_EQ(read(HKEY_CURRENT_USER), u"<none>");
  write(HKEY_CURRENT_USER, u"bob");
  EXPECT_EQ(read(HKEY_LOCAL_MACHINE), u"machine");
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);  // the hive itself stays
  ASSERT_TRUE(morva::platform::set_machine_setting("user_name", "ALICE"));
  EXPECT_EQ(read(HKEY_CURRENT_USER), u"alice");
  ASSERT_TRUE(morva::platform::set_machine_setting("user_name", ""));
  EXPECT_EQ(read(HKEY_CURRENT_USER), u"default user");
}

}  // namespace

namespace {

// The machine's change counter beside the database, and what other
// processes or people may do to it while processes keep answers in memory.
// Each case: this process reads a value (and keeps the answer), the file is
// mishandled, another process writes; the write is seen here. Then a
// process started after the mishap keeps an answer while this one writes;
// that write is seen there.
constexpr const char16_t* kSharedKey = u"Software\\Morva\\Counted";

std::u16string shared_value() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
  auto b = query(key, u"Value");
  RegCloseKey(key);
  return b.empty() ? u"<no value>" : std::u16string(reinterpret_cast<const char16_t*>(b.data()));
}

LSTATUS set_shared_value(const std::u16string& text) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSharedKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  auto b = bytes_of(text);
  rc = RegSetValueExW(key, u"Value", 0, REG_SZ, b.data(), static_cast<DWORD>(b.size()));
  RegCloseKey(key);
  return rc;
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 3000; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
}

// Another process keeps an answer, and sees this process's later write.
void expect_watcher_sees_write(const morva::test::TempRoot& root, const std::string& now, const std::string& next) {
  const std::string ready = root.file("watcher.ready"), go = root.file("watcher.go");
  int status = -1;
  std::thread watcher([&] {
    status = morva::test::run_child_tests("RegistryChild.KeepsAnAnswerAndSeesTheNext", root.path(), "watcher",
                                          {{"NOW", now}, {"NEXT", next}});
  });
  const bool started = wait_for_file(ready);
  EXPECT_TRUE(started) << "the watcher never read its first answer";
  if (started) {
    EXPECT_EQ(set_shared_value(wide(next)), ERROR_SUCCESS);
  }
  morva::test::write_file(go, "");
  watcher.join();
  EXPECT_EQ(status, 0);
  unlink(ready.c_str());
  unlink(go.c_str());
}

TEST(RegistryChild, KeepsAnAnswerAndSeesTheNext) {
  if (morva::test::child_role() != "watcher") GTEST_SKIP() << "runs in the child process only";
  const std::string root = std::getenv("MORVA_ROOT");
  EXPECT_EQ(shared_value(), wide(std::getenv("NOW")));
  morva::test::write_file(root + "/watcher.ready", "");
  ASSERT_TRUE(wait_for_file(root + "/watcher.go"));
  EXPECT_EQ(shared_value(), wide(std::getenv("NEXT")));
}

TEST(RegistryChild, ReadsTheSharedValue) {
  if (morva::test::child_role() != "reader") GTEST_SKIP() << "runs in the child process only";
  EXPECT_EQ(shared_value(), wide(std::getenv("EXPECTED")));
}

TEST(RegistryChild, WritesTheSharedValue) {
  if (morva::test::child_role() != "setter") GTEST_SKIP() << "runs in the child process only";
  if (const char* user = std::getenv("AS_USER")) {
    const uid_t id = static_cast<uid_t>(std::atoi(user));
    ASSERT_EQ(setgid(id), 0);
    ASSERT_EQ(setuid(id), 0);
    prctl(PR_SET_DUMPABLE, 1);  // lets the leak checker look at the process
  }
  const char* refused = std::getenv("REFUSED");
  EXPECT_EQ(set_shared_value(wide(std::getenv("VALUE"))), refused ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
}

// A process that starts while another holds the database's write lock (a
// writer in the middle of its transaction) reads at once: opening a made
// database writes nothing. The writer is a process of its own, on SQLite
// itself: the platform library holds its own copy of SQLite, and two copies
// in one process do not see each other's locks.
TEST(RegistryAcrossProcesses, AProcessStartingDuringAnotherWriteReads) {
  morva::test::TempRoot root;
  ASSERT_EQ(set_shared_value(u"made before"), ERROR_SUCCESS);
  int held[2], done[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Holds the write lock until told, then rolls back.
    sqlite3* db = nullptr;
    char ok = sqlite3_open(root.file("machine.db").c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK
                  ? 'y'
                  : 'n';
    (void)!write(held[1], &ok, 1);
    char go = 0;
    (void)!read(done[0], &go, 1);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(ok == 'y' ? 0 : 1);
  }
  char ok = 0;
  ASSERT_EQ(read(held[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y') << "the writer could not take the write lock";
  EXPECT_EQ(morva::test::run_child_tests("RegistryChild.ReadsTheSharedValue", root.path(), "reader",
                                         {{"EXPECTED", "made before"}}),
            0);
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {held[0], held[1], done[0], done[1]}) close(fd);
}

TEST(RegistryAcrossProcesses, MishandledChangeCounterNeverHidesWrites) {
  morva::test::TempRoot root;
  const std::string counter = root.file("machine.db-changes");
  auto cut = [&](off_t size) { return [&, size] { ASSERT_EQ(truncate(counter.c_str(), size), 0); }; };
  std::string saved;
  struct Case {
    const char* name;
    std::function<void()> mishap;
  } cases[] = {
      {"cut to nothing", cut(0)},
      {"cut inside its record", cut(12)},
      {"zeroed", [&] { morva::test::write_file(counter, std::string(64, '\0')); }},
      {"overwritten with text", [&] { morva::test::write_file(counter, std::string(4096, 'x')); }},
      {"deleted", [&] { ASSERT_EQ(unlink(counter.c_str()), 0); }},
      {"moved away", [&] { ASSERT_EQ(rename(counter.c_str(), (counter + ".old").c_str()), 0); }},
      // A copy taken earlier put back: the same counts in a new file.
      {"restored from a copy",
       [&] {
         morva::test::write_file(counter + ".copy", saved);
         ASSERT_EQ(rename((counter + ".copy").c_str(), counter.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = std::string("before ") + c.name, after = std::string("after ") + c.name;
    ASSERT_EQ(set_shared_value(wide(before)), ERROR_SUCCESS);
    saved = morva::test::read_file(counter);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(shared_value(), wide(before));  // kept from here on
    c.mishap();
    EXPECT_EQ(shared_value(), wide(before));  // read at once: never a crash
    ASSERT_EQ(morva::test::run_child_tests("RegistryChild.WritesTheSharedValue", root.path(), "setter",
                                           {{"VALUE", after}}),
              0);
    EXPECT_EQ(shared_value(), wide(after));
    expect_watcher_sees_write(root, after, std::string("parent ") + c.name);
  }
}

// A writer running as another user, which may write the database but not
// the counter file this process made: its write is seen here, whether it
// can put a counter file of its own in place or not.
TEST(RegistryAcrossProcesses, WriterThatCannotCountIsSeen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the writer as a second user";
  morva::test::TempRoot root;
  const std::string db = root.file("machine.db");
  struct Case {
    const char* name;
    mode_t folder;  // the machine root's permissions for the other user
  } cases[] = {{"folder writable: the writer replaces the counter", 0777},
               {"folder read-only: the writer cannot replace it", 0755}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = std::string("before: ") + c.name, after = std::string("after: ") + c.name;
    ASSERT_EQ(set_shared_value(wide(before)), ERROR_SUCCESS);
    EXPECT_EQ(shared_value(), wide(before));
    // The database is shared afterwards; the counter stays as it was made.
    for (const char* suffix : {"", "-wal", "-shm"}) ASSERT_EQ(chmod((db + suffix).c_str(), 0666), 0);
    ASSERT_EQ(chmod(root.path().c_str(), c.folder), 0);
    struct stat cs {};
    ASSERT_EQ(stat((db + "-changes").c_str(), &cs), 0);
    ASSERT_EQ(chown((db + "-changes").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod((db + "-changes").c_str(), 0644), 0);
    ASSERT_EQ(morva::test::run_child_tests("RegistryChild.WritesTheSharedValue", root.path(), "setter",
                                           {{"VALUE", after}, {"AS_USER", "65534"}}),
              0);
    EXPECT_EQ(shared_value(), wide(after));
    for (const char* suffix : {"", "-wal", "-shm"}) chmod((db + suffix).c_str(), 0644);
    chmod(root.path().c_str(), 0700);
  }
}

// A process that only reads, in a machine root it cannot write (another
// user's, no process having it open: no write-ahead log beside the
// database), reads it, is refused a write, and sees a write the root's
// owner makes while it runs (the log then beside the database, kept there
// while the reader reads).
TEST(RegistryAcrossProcesses, AReaderOfARootItCannotWriteSeesItsOwnersWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the reader as a second user";
  morva::test::TempRoot root;
  ASSERT_EQ(set_shared_value(u"made before"), ERROR_SUCCESS);
  morva::platform::close_machine_store();
  ASSERT_FALSE(std::filesystem::exists(root.file("machine.db-wal")));
  ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
  // The two processes' signals, in a folder both may write.
  const std::string signals = root.file("signals");
  ASSERT_EQ(mkdir(signals.c_str(), 0777), 0);
  ASSERT_EQ(chmod(signals.c_str(), 0777), 0);
  int status = -1;
  std::thread reader([&] {
    status = morva::test::run_child_tests("RegistryChild.ReadsWhatItCannotWrite", root.path(), "read-only",
                                          {{"SIGNALS", signals}, {"AS_USER", "65534"}});
  });
  const bool started = wait_for_file(signals + "/ready");
  EXPECT_TRUE(started) << "the reader never read its first answer";
  if (started) EXPECT_EQ(set_shared_value(u"made after"), ERROR_SUCCESS);
  // The reader's shared lock keeps this process, closing as the last
  // writer, from folding its log into the database under the reader.
  morva::platform::close_machine_store();
  EXPECT_TRUE(std::filesystem::exists(root.file("machine.db-wal")));
  morva::test::write_file(signals + "/go", "");
  reader.join();
  EXPECT_EQ(status, 0);
  chmod(root.path().c_str(), 0700);
}

TEST(RegistryChild, ReadsWhatItCannotWrite) {
  if (morva::test::child_role() != "read-only") GTEST_SKIP() << "runs in the child process only";
  const uid_t id = static_cast<uid_t>(std::atoi(std::getenv("AS_USER")));
  ASSERT_EQ(setgid(id), 0);
  ASSERT_EQ(setuid(id), 0);
  prctl(PR_SET_DUMPABLE, 1);  // lets the leak checker look at the process
  const std::string signals = std::getenv("SIGNALS");
  morva::platform::allow_read_only_store(true);
  EXPECT_EQ(shared_value(), u"made before");
  EXPECT_EQ(set_shared_value(u"from the reader"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(shared_value(), u"made before");
  morva::test::write_file(signals + "/ready", "");
  ASSERT_TRUE(wait_for_file(signals + "/go"));
  EXPECT_EQ(shared_value(), u"made after");
}

// The machine root restored from a copy while processes run on it
// (mv R R.old; cp -a copy R): this process and another that keeps an
// answer from before both move to the restored database. What either
// writes afterwards lands there, seen by every process, never in the
// database put aside.
TEST(RegistryAcrossProcesses, ARestoredMachineRootIsTheOneWrittenAndRead) {
  morva::test::TempRoot root;
  const std::string put_aside = root.path() + ".old", copy = root.path() + ".copy";
  struct Cleanup {
    std::vector<std::string> folders;
    ~Cleanup() {
      for (const auto& f : folders) std::filesystem::remove_all(f);
    }
  } cleanup{{put_aside, copy}};
  ASSERT_EQ(set_shared_value(u"in the copy"), ERROR_SUCCESS);
  ASSERT_EQ(morva::test::run_program({"/bin/cp", "-a", root.path(), copy}), 0);
  ASSERT_EQ(set_shared_value(u"after the copy"), ERROR_SUCCESS);
  EXPECT_EQ(shared_value(), u"after the copy");  // kept from here on

  // Another process keeps the answer of the database before the restore,
  // then reads again after this process wrote into the restored one.
  const std::string ready = root.file("watcher.ready"), go = root.file("watcher.go");
  int status = -1;
  std::thread watcher([&] {
    status = morva::test::run_child_tests("RegistryChild.KeepsAnAnswerAndSeesTheNext", root.path(), "watcher",
                                          {{"NOW", "after the copy"}, {"NEXT", "after the restore"}});
  });
  const bool started = wait_for_file(ready);
  EXPECT_TRUE(started) << "the watcher never read its first answer";
  ASSERT_EQ(rename(root.path().c_str(), put_aside.c_str()), 0);
  ASSERT_EQ(morva::test::run_program({"/bin/cp", "-a", copy, root.path()}), 0);
  EXPECT_EQ(shared_value(), u"in the copy");
  EXPECT_EQ(set_shared_value(u"after the restore"), ERROR_SUCCESS);
  morva::test::write_file(go, "");
  watcher.join();
  EXPECT_EQ(status, 0);

  // A process started now reads the restored database with the write.
  EXPECT_EQ(morva::test::run_child_tests("RegistryChild.ReadsTheSharedValue", root.path(), "reader",
                                         {{"EXPECTED", "after the restore"}}),
            0);
  // Another process writes; this one sees it.
  ASSERT_EQ(morva::test::run_child_tests("RegistryChild.WritesTheSharedValue", root.path(), "setter",
                                         {{"VALUE", "from another process"}}),
            0);
  EXPECT_EQ(shared_value(), u"from another process");
  // The database put aside kept what it held.
  EXPECT_EQ(morva::test::run_child_tests("RegistryChild.ReadsTheSharedValue", put_aside, "reader",
                                         {{"EXPECTED", "after the copy"}}),
            0);
  morva::platform::close_machine_store();
}

// A write that is the first call after a restore (its key opened before)
// lands in the restored database, never only in the one put aside.
TEST(RegistryAcrossProcesses, AWriteFirstAfterARestoreLandsInTheRestoredRoot) {
  morva::test::TempRoot root;
  const std::string put_aside = root.path() + ".old", copy = root.path() + ".copy";
  struct Cleanup {
    std::vector<std::string> folders;
    ~Cleanup() {
      for (const auto& f : folders) std::filesystem::remove_all(f);
    }
  } cleanup{{put_aside, copy}};
  ASSERT_EQ(set_shared_value(u"in the copy"), ERROR_SUCCESS);
  ASSERT_EQ(morva::test::run_program({"/bin/cp", "-a", root.path(), copy}), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  ASSERT_EQ(rename(root.path().c_str(), put_aside.c_str()), 0);
  ASSERT_EQ(morva::test::run_program({"/bin/cp", "-a", copy, root.path()}), 0);
  auto b = bytes_of(u"after the restore");
  EXPECT_EQ(RegSetValueExW(key, u"Value", 0, REG_SZ, b.data(), static_cast<DWORD>(b.size())), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(morva::test::run_child_tests("RegistryChild.ReadsTheSharedValue", root.path(), "reader",
                                         {{"EXPECTED", "after the restore"}}),
            0);
  morva::platform::close_machine_store();
}

TEST(RegistryChild, FailsWhileTheRootIsHalfRestored) {
  if (morva::test::child_role() != "restore watcher") GTEST_SKIP() << "runs in the child process only";
  const std::string root = std::getenv("MORVA_ROOT");
  EXPECT_EQ(shared_value(), u"after the copy");
  morva::test::write_file(root + ".ready", "");
  ASSERT_TRUE(wait_for_file(root + ".emptied"));
  // The folder is there, empty: every call fails, none makes a database.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedKey, 0, KEY_READ, &key), ERROR_CANTOPEN);
  EXPECT_EQ(set_shared_value(u"into the empty folder"), ERROR_CANTOPEN);
  EXPECT_EQ(shared_value(), u"<no key>");
  EXPECT_TRUE(std::filesystem::is_empty(root));
  morva::test::write_file(root + ".tried", "");
  ASSERT_TRUE(wait_for_file(root + ".filled"));
  EXPECT_EQ(shared_value(), u"in the copy");
  EXPECT_EQ(set_shared_value(u"after the restore"), ERROR_SUCCESS);
}

// The machine root restored step by step while another process reads it
// (mv R R.old; mkdir R; cp copy/machine.db R/): between the folder and
// the copy, that process's calls fail and make no database there, so the
// copy lands in a file of its own and keeps what it held.
TEST(RegistryAcrossProcesses, AHalfRestoredRootIsNeverMadeAfresh) {
  morva::test::TempRoot root;
  const std::string put_aside = root.path() + ".old", copy = root.path() + ".copy";
  struct Cleanup {
    std::vector<std::string> paths;
    ~Cleanup() {
      for (const auto& f : paths) std::filesystem::remove_all(f);
    }
  } cleanup{{put_aside, copy, root.path() + ".ready", root.path() + ".emptied", root.path() + ".tried",
             root.path() + ".filled"}};
  ASSERT_EQ(set_shared_value(u"in the copy"), ERROR_SUCCESS);
  morva::platform::close_machine_store();  // the copy is taken whole, its log checkpointed
  std::filesystem::create_directory(copy);
  std::filesystem::copy_file(root.file("machine.db"), copy + "/machine.db");
  ASSERT_EQ(set_shared_value(u"after the copy"), ERROR_SUCCESS);
  morva::platform::close_machine_store();

  int status = -1;
  std::thread watcher([&] {
    status = morva::test::run_child_tests("RegistryChild.FailsWhileTheRootIsHalfRestored", root.path(),
                                          "restore watcher", {});
  });
  const bool started = wait_for_file(root.path() + ".ready");
  EXPECT_TRUE(started) << "the watcher never read its first answer";
  ASSERT_EQ(rename(root.path().c_str(), put_aside.c_str()), 0);
  ASSERT_EQ(mkdir(root.path().c_str(), 0700), 0);
  morva::test::write_file(root.path() + ".emptied", "");
  EXPECT_TRUE(wait_for_file(root.path() + ".tried"));
  ASSERT_EQ(morva::test::run_program({"/bin/cp", copy + "/machine.db", root.path() + "/"}), 0);
  morva::test::write_file(root.path() + ".filled", "");
  watcher.join();
  EXPECT_EQ(status, 0);
  // What the watcher wrote after the restore stands, beside the copy's keys.
  EXPECT_EQ(morva::test::run_child_tests("RegistryChild.ReadsTheSharedValue", root.path(), "reader",
                                         {{"EXPECTED", "after the restore"}}),
            0);
}

// A counter file nobody may write or replace (made immutable), which the
// readers still trust: a write would go unseen, so it is refused, and
// nothing is written.
TEST(RegistryAcrossProcesses, WriteThatCouldGoUnseenIsRefused) {
  morva::test::TempRoot root;
  const std::string counter = root.file("machine.db-changes");
  ASSERT_EQ(set_shared_value(u"kept"), ERROR_SUCCESS);
  EXPECT_EQ(shared_value(), u"kept");
  struct Immutable {
    std::string path;
    bool set(bool on) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      int flags = 0;
      bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      close(fd);
      return ok;
    }
    ~Immutable() { set(false); }
  } immutable{counter};
  if (!immutable.set(true)) GTEST_SKIP() << "the file system or the process cannot make files immutable";
  ASSERT_EQ(morva::test::run_child_tests("RegistryChild.WritesTheSharedValue", root.path(), "setter",
                                         {{"VALUE", "unseen"}, {"REFUSED", "1"}}),
            0);
  EXPECT_EQ(set_shared_value(u"unseen here"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(shared_value(), u"kept");
  immutable.set(false);
  EXPECT_EQ(set_shared_value(u"written"), ERROR_SUCCESS);
  EXPECT_EQ(shared_value(), u"written");
}

}  // namespace
