#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "temp_root.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/paths.h"
#include "win/strings.h"

namespace {

using morva::platform::native_path;
using morva::platform::windows_path;

class Paths : public ::testing::Test {
 protected:
  void SetUp() override { SetCurrentDirectoryW(u"C:\\"); }
  morva::test::TempRoot root_;
};

TEST_F(Paths, MapsDrivesIntoTheRoot) {
  std::filesystem::create_directories(root_.file("drive_c/Program Files/Morva"));
  morva::test::write_file(root_.file("drive_c/Program Files/Morva/Data.BIN"), "x");
  const std::string r = root_.path();
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"C:\\a\\b", r + "/drive_c/a/b"},
      {u"c:/a/b", r + "/drive_c/a/b"},
      {u"D:\\x", r + "/drive_d/x"},
      {u"C:\\PROGRAM FILES\\morva\\data.bin", r + "/drive_c/Program Files/Morva/Data.BIN"},
      {u"C:\\program files\\MORVA\\new.txt", r + "/drive_c/Program Files/Morva/new.txt"},
      {u"C:\\a\\.\\b\\..\\c", r + "/drive_c/a/c"},
      {u"C:\\..\\..\\a", r + "/drive_c/a"},
      {u"C:\\a\\name. .", r + "/drive_c/a/name"},
      {u"\\\\?\\C:\\a", r + "/drive_c/a"},
      {u"\\\\srv\\share\\f", r + "/unc/srv/share/f"},
      {u"Z:\\tmp\\x", "/tmp/x"},
      {u"C:\\", r + "/drive_c"},
      {u"\\top", r + "/drive_c/top"},
  };
  for (const auto& c : cases) EXPECT_EQ(native_path(c.in), c.out) << morva::u16_to_utf8(c.in);
}

TEST_F(Paths, RelativePathsFollowTheCurrentDirectory) {
  std::filesystem::create_directories(root_.file("drive_c/Work/Sub"));
  ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\work\\"));
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 7u);
  EXPECT_EQ(std::u16string(buf), u"C:\\work");
  EXPECT_EQ(GetCurrentDirectoryW(3, buf), 8u);  // too small: size needed
  EXPECT_EQ(native_path(u"sub\\f.txt"), root_.file("drive_c/Work/Sub/f.txt"));
  EXPECT_EQ(native_path(u"..\\x"), root_.file("drive_c/x"));
  LPWSTR file = nullptr;
  EXPECT_EQ(GetFullPathNameW(u"sub/f.txt", MAX_PATH, buf, &file), 17u);
  EXPECT_EQ(std::u16string(buf), u"C:\\work\\sub\\f.txt");
  EXPECT_EQ(std::u16string(file), u"f.txt");
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Names looked up ignoring case follow the folder as it changes, also
// after the folder was listed once and kept.
TEST_F(Paths, CaseInsensitiveLookupsFollowFolderChanges) {
  namespace fs = std::filesystem;
  const fs::path dir = root_.file("drive_c/Docs");
  fs::create_directories(dir);
  // A folder last changed long ago: its listing is kept.
  const auto settle = [&] { fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1)); };
  settle();
  EXPECT_EQ(native_path(u"C:\\docs\\REPORT.txt"), root_.file("drive_c/Docs/REPORT.txt"));
  std::ofstream(dir / "report.TXT").put('x');
  EXPECT_EQ(native_path(u"C:\\docs\\REPORT.txt"), root_.file("drive_c/Docs/report.TXT"));
  settle();
  EXPECT_EQ(native_path(u"C:\\docs\\Report.Txt"), root_.file("drive_c/Docs/report.TXT"));
  fs::rename(dir / "report.TXT", dir / "Other.txt");
  EXPECT_EQ(native_path(u"C:\\docs\\REPORT.txt"), root_.file("drive_c/Docs/REPORT.txt"));
  EXPECT_EQ(native_path(u"C:\\docs\\OTHER.TXT"), root_.file("drive_c/Docs/Other.txt"));
  // The folder replaced by another of the same name.
  settle();
  EXPECT_EQ(native_path(u"C:\\docs\\OTHER.TXT"), root_.file("drive_c/Docs/Other.txt"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "oTHER.txt").put('y');
  settle();
  EXPECT_EQ(native_path(u"C:\\docs\\OTHER.TXT"), root_.file("drive_c/Docs/oTHER.txt"));
}

// Names that differ from a wanted one only in length or in the case of a
// letter beyond ASCII, looked up in a folder listing kept and in a fresh one.
TEST_F(Paths, CaseInsensitiveLookupsCompareWholeNames) {
  namespace fs = std::filesystem;
  const fs::path dir = root_.file("drive_c/Names");
  fs::create_directories(dir);
  for (const char* name : {"report.txt.bak", "rep", "R\xc3\xa9sum\xc3\xa9.TXT", "\xc3\x84pfel"})
    std::ofstream(dir / name).put('x');
  const struct {
    const char16_t* in;
    const char* found;  // the entry's name, or the name as given when none answers
  } cases[] = {
      {u"C:\\names\\REPORT.TXT", "REPORT.TXT"},
      {u"C:\\names\\REPORT.TXT.BA", "REPORT.TXT.BA"},
      {u"C:\\names\\REPORT.TXT.BAK", "report.txt.bak"},
      {u"C:\\names\\REP", "rep"},
      {u"C:\\names\\r\u00c9SUM\u00c9.txt", "R\xc3\xa9sum\xc3\xa9.TXT"},
      {u"C:\\names\\\u00e4PFEL", "\xc3\x84pfel"},
      {u"C:\\names\\APFEL", "APFEL"},
  };
  for (const bool kept : {false, true}) {
    if (kept) fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
    for (const auto& c : cases)
      EXPECT_EQ(native_path(c.in), root_.file(std::string("drive_c/Names/") + c.found))
          << morva::u16_to_utf8(c.in) << (kept ? " (listing kept)" : "");
  }
}

// A file system that keeps whole seconds: a file made in the same second
// as the folder's listing changes nothing the folder's stamp shows, and is
// still found by a case-insensitive lookup. Simulated by giving the folder
// whole-second stamps after each change, as such a file system shows them.
TEST_F(Paths, FileMadeInTheListingsSecondIsFound) {
  namespace fs = std::filesystem;
  const fs::path dir = root_.file("drive_c/Coarse");
  fs::create_directories(dir);
  std::ofstream(dir / "Alpha.txt").put('a');
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // Listed at least 150 ms into the folder's second, as a slow caller would.
  if (now.tv_nsec < 150'000'000) usleep(static_cast<useconds_t>((150'000'000 - now.tv_nsec) / 1000 + 1000));
  const struct timespec whole_second[2] = {{now.tv_sec, 0}, {now.tv_sec, 0}};
  const std::string folder = dir.string();
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), whole_second, 0), 0);
  EXPECT_EQ(native_path(u"C:\\coarse\\ALPHA.TXT"), root_.file("drive_c/Coarse/Alpha.txt"));
  std::ofstream(dir / "beta.txt").put('b');
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), whole_second, 0), 0);
  EXPECT_EQ(native_path(u"C:\\coarse\\BETA.TXT"), root_.file("drive_c/Coarse/beta.txt"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\COARSE\\Beta.Txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

// The same on a real file system with whole-second stamps: an ext3 image
// with small inodes, mounted from a loop device.
TEST_F(Paths, FileMadeInTheListingsSecondIsFoundOnExt3) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system image needs root";
  std::string mkfs;
  for (const char* p : {"/usr/sbin/mkfs.ext3", "/sbin/mkfs.ext3", "/usr/bin/mkfs.ext3"})
    if (access(p, X_OK) == 0) mkfs = p;
  if (mkfs.empty()) GTEST_SKIP() << "mkfs.ext3 is not installed";
  const std::string image = root_.file("coarse.img"), mount_point = root_.file("drive_c/Mounted");
  std::filesystem::create_directories(mount_point);
  {
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 8 << 20);
  }
  ASSERT_EQ(morva::test::run_program({mkfs, "-q", "-F", "-I", "128", image}), 0);
  if (morva::test::run_program({"/usr/bin/mount", "-o", "loop", image, mount_point}) != 0 &&
      morva::test::run_program({"/bin/mount", "-o", "loop", image, mount_point}) != 0)
    GTEST_SKIP() << "the image could not be mounted (no loop device or no right to mount here)";
  struct Unmount {
    std::string at;
    ~Unmount() {
      if (morva::test::run_program({"/usr/bin/umount", at}) != 0) morva::test::run_program({"/bin/umount", at});
    }
  } unmount{mount_point};
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(mount_point) / "Docs";
  // The folder's last change, the listing and the new file within one second
  // (tried again when the clock crosses a second in between).
  bool same_second = false;
  for (int attempt = 0; attempt < 5 && !same_second; ++attempt) {
    fs::remove_all(dir);
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    usleep(static_cast<useconds_t>((1'000'000'000 - now.tv_nsec) / 1000 + 20'000));  // early in a second
    fs::create_directories(dir);
    std::ofstream(dir / "Alpha.txt").put('a');
    struct stat made {};
    ASSERT_EQ(stat(dir.c_str(), &made), 0);
    EXPECT_EQ(made.st_mtim.tv_nsec, 0) << "the image keeps fine time stamps";
    usleep(200'000);
    EXPECT_EQ(native_path(u"C:\\mounted\\docs\\ALPHA.TXT"), dir.string() + "/Alpha.txt");
    std::ofstream(dir / "beta.txt").put('b');
    EXPECT_EQ(native_path(u"C:\\mounted\\docs\\BETA.TXT"), dir.string() + "/beta.txt");
    struct stat after {};
    ASSERT_EQ(stat(dir.c_str(), &after), 0);
    same_second = after.st_mtim.tv_sec == made.st_mtim.tv_sec;
  }
  EXPECT_TRUE(same_second) << "the clock crossed a second in every attempt";
}

TEST_F(Paths, InvalidNames) {
  std::string out;
  DWORD error = 0;
  for (const char16_t* bad : {u"C:\\a<b", u"C:\\a|b", u"C:\\a\\b:c", u"C:\\a\"b"}) {
    EXPECT_FALSE(native_path(bad, &out, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_NAME));
  }
  EXPECT_FALSE(native_path(u"", &out, &error));
}

TEST_F(Paths, WindowsNamesOfNativePaths) {
  EXPECT_EQ(windows_path(root_.file("drive_c/a/b")), u"C:\\a\\b");
  EXPECT_EQ(windows_path(root_.file("drive_c")), u"C:\\");
  EXPECT_EQ(windows_path(root_.file("drive_e/x")), u"E:\\x");
  EXPECT_EQ(windows_path("/usr/lib/x.so"), u"Z:\\usr\\lib\\x.so");
  EXPECT_EQ(native_path(windows_path("/usr/lib")), "/usr/lib");
}

}  // namespace
