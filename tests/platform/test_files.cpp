/*
 * Checks the emulated Win32 file API against expected results. Each test maps C: onto a drive_c
 * folder under a fresh temporary root and calls the API with Windows-style paths. It then checks
 * return values, GetLastError codes and the host files left behind. The Files fixture creates
 * drive_c/dir before each test and clears any injected write failure afterwards. Sharing rules are
 * checked within one process, across two processes (a child re-runs FilesChild in a named role)
 * and across threads. Paths match regardless of case, so C:\DIR and c:\dir reach the same host
 * folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>
#include <set>

#include "child_process.h"
#include "temp_root.h"
#include "win/clock.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/strings.h"
#include "win/sysinfo.h"

namespace {

using morva::test::read_file;
using morva::test::write_file;

class Files : public ::testing::Test {
 protected:
  // Every C:\dir path used by the tests lands in this host folder.
  void SetUp() override { std::filesystem::create_directories(root_.file("drive_c/dir")); }
  // Clears any write failure a test injected, so it cannot leak into the next test.
  void TearDown() override { morva::platform::inject_file_write_failure(0, 0, 0); }
  // Passes no security attributes or template and always uses FILE_ATTRIBUTE_NORMAL, so tests
  // needing other flags call CreateFileW directly.
  HANDLE open(const char16_t* name, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  morva::test::TempRoot root_;
};

TEST_F(Files, CreationDispositions) {
  // Each row starts from a file that is either absent or holds "old", opens it with one
  // disposition, and states the expected handle, last error and content.
  struct Step {
    DWORD disposition;
    bool exists_before;
    bool opens;
    DWORD error;  // last error after the call
    // nullptr skips the content check; the rows that use it are those where no file should exist
    // afterwards.
    const char* content_after;
  } steps[] = {
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
  };
  const std::string path = root_.file("drive_c/dir/f.txt");
  for (const auto& s : steps) {
    // Removing first makes each step independent of the file left by the previous row.
    std::filesystem::remove(path);
    if (s.exists_before) write_file(path, "old");
    // The upper-case DIR still resolves to drive_c/dir; share mode 0 is harmless because the
    // handle is closed before the next step.
    HANDLE h = open(u"C:\\DIR\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, s.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, s.opens) << s.disposition;
    // Checked on success too, because OPEN_ALWAYS and CREATE_ALWAYS on an existing file succeed
    // yet set ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), s.error) << s.disposition;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (s.content_after) {
      EXPECT_EQ(read_file(path), s.content_after) << s.disposition;
    }
  }
  // A missing parent folder gives ERROR_PATH_NOT_FOUND rather than ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(open(u"C:\\nodir\\f.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Opening a directory as a file is refused with ERROR_ACCESS_DENIED.
  EXPECT_EQ(open(u"C:\\dir", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Files, ReadWriteSeekAndSize) {
  HANDLE h = open(u"C:\\dir\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  // Size 11 minus 5 gives position 6, the start of "world".
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  char buf[16] = {};
  // Only 5 bytes remain, so n is 5; the zero-filled buffer keeps the terminator that EXPECT_STREQ
  // needs.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 5u);
  EXPECT_STREQ(buf, "world");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // end of file
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  LONG high = 1;  // 4 GiB + 2: beyond the 32-bit answer
  // Low part 2 with high part 1 is returned as 2 and high stays 1; seeking past the end is not an
  // error.
  EXPECT_EQ(SetFilePointer(h, 2, &high, FILE_BEGIN), 2u);
  EXPECT_EQ(high, 1);
  // Truncating at 5 cuts "hello world" down to "hello".
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 5);
  // The OVERLAPPED offset reads from byte 1 regardless of the file pointer, so 3 bytes of "hello"
  // give "ell".
  OVERLAPPED at{};
  at.Offset = 1;
  ASSERT_TRUE(ReadFile(h, buf, 3, &n, &at));
  EXPECT_EQ(std::string(buf, 3), "ell");
  ASSERT_TRUE(FlushFileBuffers(h));
  ASSERT_TRUE(CloseHandle(h));
  // A second close of the same handle fails, and later reads through it fail as well.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
}

TEST_F(Files, AccessRights) {
  write_file(root_.file("drive_c/dir/r.txt"), "abc");
  HANDLE h = open(u"C:\\dir\\r.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  DWORD n;
  // The handle has only GENERIC_READ, so writing is denied.
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  h = open(u"C:\\dir\\r.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  char c;
  // A write-only handle cannot read.
  EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
  CloseHandle(h);
}

TEST_F(Files, SharingModesBetweenHandles) {
  write_file(root_.file("drive_c/dir/s.txt"), "abc");
  // The second open must be permitted by the first handle's share mode, and its own share mode
  // must permit the first handle's access.
  struct Case {
    DWORD access1, share1, access2, share2;
    bool second_opens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // 2nd must share write
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {0, 0, GENERIC_READ | GENERIC_WRITE, 0, true},  // attribute-only opens do not lock
  };
  for (const auto& c : cases) {
    HANDLE a = open(u"C:\\dir\\s.txt", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // A different spelling of the path still refers to the same file, so the sharing checks apply.
    HANDLE b = open(u"c:\\DIR\\s.txt", c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second_opens) << c.access1 << "/" << c.share1 << " " << c.access2 << "/" << c.share2;
    if (b == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    } else {
      CloseHandle(b);
    }
    // Closing the first handle leaves the file unlocked for the next case.
    CloseHandle(a);
  }
  // Deleting or moving an open file needs FILE_SHARE_DELETE.
  HANDLE a = open(u"C:\\dir\\s.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // The open handle does not share delete, so both deleting and moving the file fail.
  EXPECT_FALSE(DeleteFileW(u"C:\\dir\\s.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileW(u"C:\\dir\\s.txt", u"C:\\dir\\t.txt"));
  CloseHandle(a);
  a = open(u"C:\\dir\\s.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  // With FILE_SHARE_DELETE on the open handle, deletion succeeds while it is still open.
  EXPECT_TRUE(DeleteFileW(u"C:\\dir\\s.txt"));
  CloseHandle(a);
}

// Opens of one file by two processes: the first process's open (each
// case a file of its own, held open) against the second's open and delete.
struct CrossCase {
  // access1/share1 describe the handle held by the first process; access2/share2 describe the
  // child's open.
  DWORD access1, share1, access2, share2;
  // second_deletes says whether the child's DeleteFileW succeeds while the first handle is held.
  bool second_opens, second_deletes;
};
constexpr CrossCase kCrossCases[] = {
    {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true, false},
    {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false, false},
    {GENERIC_READ | GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false, false},
    {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false, false},  // 2nd must share write
    {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true, false},
    {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, GENERIC_READ | GENERIC_WRITE,
     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true, true},
    {0, 0, GENERIC_READ | GENERIC_WRITE, 0, true, true},  // attribute-only opens do not lock
};

// Example: i = 3 gives C:\dir\x3.txt. Only one digit is used, so names stay distinct for up to ten
// cases.
std::u16string cross_file(size_t i) { return u"C:\\dir\\x" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".txt"; }

TEST_F(Files, SharingModesHoldAcrossProcesses) {
  std::vector<HANDLE> held;
  for (size_t i = 0; i < std::size(kCrossCases); ++i) {
    const CrossCase& c = kCrossCases[i];
    // CREATE_NEW makes a fresh file per case, and the handle stays open through the first child
    // run.
    held.push_back(open(cross_file(i).c_str(), c.access1, c.share1, CREATE_NEW));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << i;
  }
  // The child is given the same root, so it sees the same drive_c, and checks each case in the
  // "second opener" role.
  EXPECT_EQ(morva::test::run_child_tests("FilesChild.*", root_.path(), "second opener"), 0);
  for (HANDLE h : held) CloseHandle(h);
  // Once the first process's handles are closed, every file is free.
  EXPECT_EQ(morva::test::run_child_tests("FilesChild.*", root_.path(), "after close"), 0);
}

TEST(FilesChild, OpensAndDeletesBesideTheFirstProcess) {
  const std::string role = morva::test::child_role();
  // Outside the two child roles the test is skipped, so a plain run of the binary does not execute
  // it.
  if (role != "second opener" && role != "after close") GTEST_SKIP() << "runs in the child process only";
  // "after close" means no first-process handle remains, so every open and delete must succeed.
  const bool free = role == "after close";
  for (size_t i = 0; i < std::size(kCrossCases); ++i) {
    const CrossCase& c = kCrossCases[i];
    const std::u16string name = cross_file(i);
    // Files deleted during the first child run (cases 5 and 6) no longer exist, so they are
    // skipped.
    if (free && GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) continue;  // deleted before
    HANDLE h = CreateFileW(name.c_str(), c.access2, c.share2, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, free || c.second_opens) << i;
    if (h == INVALID_HANDLE_VALUE) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << i;
    else CloseHandle(h);
    // The delete is attempted even if the open failed, because the table expects separate results
    // for each.
    const BOOL deleted = DeleteFileW(name.c_str());
    EXPECT_EQ(deleted != FALSE, free || c.second_deletes) << i;
    if (!deleted) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << i;
  }
}

TEST_F(Files, FailingWritesAreReported) {
  // A real full device: writes fail with ENOSPC.
  ASSERT_EQ(::symlink("/dev/full", root_.file("drive_c/dir/full").c_str()), 0);
  // The symlink resolves to /dev/full, which exists, so OPEN_EXISTING succeeds.
  HANDLE h = open(u"C:\\dir\\full", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // n starts at 99 to show that a failed write resets the count to 0.
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(h, "data", 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
  // Injected failures for callers that test their error paths.
  h = open(u"C:\\dir\\w.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
  // With these arguments, the first write passes, the second fails with ERROR_WRITE_FAULT, and the
  // third passes again.
  morva::platform::inject_file_write_failure(ERROR_WRITE_FAULT, 1, 1);
  EXPECT_TRUE(WriteFile(h, "a", 1, &n, nullptr));
  EXPECT_FALSE(WriteFile(h, "b", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_TRUE(WriteFile(h, "c", 1, &n, nullptr));
  CloseHandle(h);
  // The failed write stored nothing, so only "a" and "c" reach the file.
  EXPECT_EQ(read_file(root_.file("drive_c/dir/w.bin")), "ac");
}

TEST_F(Files, ReadOnlyAttribute) {
  // Creation succeeds with write access even though the new file is read-only.
  HANDLE h = CreateFileW(u"C:\\dir\\ro.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // ARCHIVE is added to the requested attribute.
  EXPECT_EQ(GetFileAttributesW(u"C:\\dir\\ro.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(open(u"C:\\dir\\ro.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"C:\\dir\\ro.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The read-only attribute must be cleared before the delete is allowed.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\dir\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(u"C:\\dir\\ro.txt"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\dir\\ro.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\nodir\\x"), INVALID_FILE_ATTRIBUTES);
  // A missing parent folder reports ERROR_PATH_NOT_FOUND, whereas a missing file reports
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"c:\\DIR"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(Files, CopyMoveAndFolders) {
  write_file(root_.file("drive_c/dir/a.txt"), "AAA");
  write_file(root_.file("drive_c/dir/b.txt"), "B");
  // Failing because the target exists sets ERROR_FILE_EXISTS.
  EXPECT_FALSE(CopyFileW(u"C:\\dir\\a.txt", u"C:\\dir\\b.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFileW(u"C:\\dir\\a.txt", u"C:\\dir\\b.txt", FALSE));
  EXPECT_EQ(read_file(root_.file("drive_c/dir/b.txt")), "AAA");
  EXPECT_FALSE(CopyFileW(u"C:\\dir\\none", u"C:\\dir\\c.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // MoveFileW does not overwrite, and it reports ERROR_ALREADY_EXISTS, unlike CopyFileW.
  EXPECT_FALSE(MoveFileW(u"C:\\dir\\a.txt", u"C:\\dir\\b.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(u"C:\\dir\\a.txt", u"C:\\dir\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(MoveFileW(u"C:\\dir\\b.txt", u"C:\\dir\\c.txt"));
  EXPECT_EQ(read_file(root_.file("drive_c/dir/c.txt")), "AAA");

  EXPECT_TRUE(CreateDirectoryW(u"C:\\dir\\sub", nullptr));
  // SUB collides with sub because names match regardless of case.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\dir\\SUB", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\no\\sub", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  write_file(root_.file("drive_c/dir/sub/x"), "");
  // A non-empty folder cannot be removed until its file is deleted.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\dir\\sub"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(DeleteFileW(u"C:\\dir\\sub\\x"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\dir\\sub"));
}

TEST_F(Files, FindFiles) {
  for (const char* n : {"Alpha.txt", "beta.TXT", "gamma.dat", "README"}) write_file(root_.file(std::string("drive_c/dir/") + n), "12345");
  // Returns an empty set when nothing matches; otherwise it collects names until FindNextFileW
  // fails and checks that the failure means the names ran out.
  auto find = [](const char16_t* pattern) {
    std::set<std::u16string> names;
    WIN32_FIND_DATAW data{};
    HANDLE h = FindFirstFileW(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.insert(data.cFileName);
    while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  };
  using S = std::set<std::u16string>;
  EXPECT_EQ(find(u"C:\\dir\\*.txt"), (S{u"Alpha.txt", u"beta.TXT"}));
  // *.* also matches names without a dot, such as README, and includes the . and .. entries.
  EXPECT_EQ(find(u"C:\\dir\\*.*"), (S{u".", u"..", u"Alpha.txt", u"beta.TXT", u"gamma.dat", u"README"}));
  // ? stands for exactly one character, so only beta.TXT matches.
  EXPECT_EQ(find(u"C:\\dir\\?eta.*"), (S{u"beta.TXT"}));
  // The .* part also matches an empty extension, and the name matches regardless of case.
  EXPECT_EQ(find(u"C:\\dir\\readme.*"), (S{u"README"}));
  EXPECT_EQ(find(u"c:\\DIR\\ALPHA.TXT"), (S{u"Alpha.txt"}));
  EXPECT_EQ(find(u"C:\\*"), (S{u"dir"}));  // no dots at a drive's root
  WIN32_FIND_DATAW data{};
  EXPECT_EQ(FindFirstFileW(u"C:\\dir\\*.none", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(u"C:\\nodir\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  HANDLE h = FindFirstFileW(u"C:\\dir\\gamma.dat", &data);
  // The size 5 comes from the "12345" written to each file.
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  FindClose(h);
}

TEST_F(Files, TempAndSystemFolders) {
  WCHAR buf[MAX_PATH];
  // "C:\Windows\Temp\" is 16 characters, counted without the terminator.
  EXPECT_EQ(GetTempPathW(MAX_PATH, buf), 16u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\Temp\\");
  // A buffer that is too small yields the required size including the terminator: 16 + 1 = 17.
  EXPECT_EQ(GetTempPathW(4, buf), 17u);
  EXPECT_TRUE(std::filesystem::is_directory(root_.file("drive_c/Windows/Temp")));
  // "C:\Windows" is 10 characters, and "C:\Windows\System32" is 19.
  EXPECT_EQ(GetWindowsDirectoryW(buf, MAX_PATH), 10u);
  EXPECT_EQ(GetSystemDirectoryW(buf, MAX_PATH), 19u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\System32");

  WCHAR name[MAX_PATH];
  // With unique 0, a number is chosen, the file is created, and that number is returned; only the
  // first three prefix characters are used, as the QZF check shows.
  UINT n = GetTempFileNameW(u"C:\\dir", u"QZFX", 0, name);
  ASSERT_NE(n, 0u);
  std::u16string made(name);
  EXPECT_EQ(made.rfind(u"C:\\dir\\QZF", 0), 0u);
  EXPECT_EQ(made.substr(made.size() - 4), u".tmp");
  EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // created
  // The same three-character prefix gets a different number because the first file now exists.
  UINT m = GetTempFileNameW(u"C:\\dir", u"QZF", 0, name);
  EXPECT_NE(m, n);
  // A nonzero unique value becomes the hex digits of the name, is returned as is, and no file is
  // created.
  EXPECT_EQ(GetTempFileNameW(u"C:\\dir\\", u"A", 0x1AB, name), 0x1ABu);
  EXPECT_EQ(std::u16string(name), u"C:\\dir\\A1AB.tmp");
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // not created
  EXPECT_EQ(GetTempFileNameW(u"C:\\missing", u"A", 0, name), 0u);
  // A missing folder fails with ERROR_DIRECTORY.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(Files, FileTimes) {
  HANDLE h = open(u"C:\\dir\\t.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  // Fields in order: year, month, day of week (ignored on input), day, hour, minute, second and
  // milliseconds, giving 29 Feb 2024 13:45:30.250.
  SYSTEMTIME st{2024, 2, 0, 29, 13, 45, 30, 250};
  FILETIME ft{}, got{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  // Only the last-write time is set; the creation and access times are passed as nullptr.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
  EXPECT_EQ(CompareFileTime(&ft, &got), 0);
  SYSTEMTIME back{};
  // Converting back fills in the day of the week that the input left as 0.
  ASSERT_TRUE(FileTimeToSystemTime(&got, &back));
  EXPECT_EQ(back.wYear, 2024);
  EXPECT_EQ(back.wDay, 29);
  EXPECT_EQ(back.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(back.wMilliseconds, 250);
  CloseHandle(h);
}

TEST_F(Files, DeleteOnClose) {
  HANDLE h = CreateFileW(u"C:\\dir\\gone.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The host file exists while the handle is open and is removed when it is closed.
  EXPECT_TRUE(std::filesystem::exists(root_.file("drive_c/dir/gone.tmp")));
  CloseHandle(h);
  EXPECT_FALSE(std::filesystem::exists(root_.file("drive_c/dir/gone.tmp")));
}

}  // namespace

namespace {

// Threads writing their own files and reading a shared one at once.
TEST(FilesThreads, ConcurrentHandles) {
  // This test is not part of the fixture, so it sets up its own root.
  morva::test::TempRoot root;
  write_file(root.file("drive_c/shared.txt"), "shared");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes only its own C:\t<digit>.bin, so writers never contend for a file.
      std::u16string mine = u"C:\\t" + std::u16string(1, static_cast<char16_t>(u'0' + t)) + u".bin";
      for (int i = 0; i < 40; ++i) {
        HANDLE w = CreateFileW(mine.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        bool ok = w != INVALID_HANDLE_VALUE && WriteFile(w, "abcd", 4, &n, nullptr) && n == 4;
        CloseHandle(w);
        // Every reader shares read, so the concurrent opens of the shared file never conflict.
        HANDLE r = CreateFileW(u"C:\\shared.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buf[8] = {};
        // 6 is the length of "shared"; the 8-byte buffer leaves room for it.
        ok = ok && r != INVALID_HANDLE_VALUE && ReadFile(r, buf, 8, &n, nullptr) && n == 6;
        CloseHandle(r);
        if (ok) ++good;
      }
    });
  for (auto& t : threads) t.join();
  // 8 threads × 40 iterations = 320, so every iteration must succeed.
  EXPECT_EQ(good.load(), 320);
  // With every reader gone the shared file can be opened exclusively.
  HANDLE x = CreateFileW(u"C:\\shared.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The exclusive open succeeds only if every reader's handle has released its share.
  EXPECT_NE(x, INVALID_HANDLE_VALUE);
  CloseHandle(x);
}

}  // namespace
