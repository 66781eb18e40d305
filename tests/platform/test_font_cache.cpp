// The font-list cache of a machine root: a list taken from it is the list a
// scan gives, a process whose font files did not change opens none, changed
// files are read again, and a damaged cache is never trusted.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "win/font_files.h"
#include "win/fonts.h"
#include "win/machine_root.h"
#include "win/strings.h"

namespace {

namespace fonts = morva::platform::fonts;
namespace fs = std::filesystem;

void expect_same_face(const fonts::FaceInfo& a, const fonts::FaceInfo& b) {
  SCOPED_TRACE(a.file + " #" + std::to_string(a.index));
  EXPECT_EQ(a.family, b.family);
  EXPECT_EQ(a.style, b.style);
  EXPECT_EQ(a.full_name, b.full_name);
  EXPECT_EQ(a.aliases, b.aliases);
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.weight, b.weight);
  EXPECT_EQ(a.italic, b.italic);
  EXPECT_EQ(a.fixed_pitch, b.fixed_pitch);
  EXPECT_EQ(a.family_class, b.family_class);
  EXPECT_EQ(a.charsets, b.charsets);
  EXPECT_EQ(0, std::memcmp(&a.signature, &b.signature, sizeof a.signature));
  EXPECT_EQ(a.units_per_em, b.units_per_em);
  const auto metrics = [](const fonts::FaceInfo& f) {
    return std::array<SHORT, 28>{f.win_ascent, f.win_descent, f.typo_ascender, f.typo_descender, f.typo_line_gap,
                                 f.hhea_ascender, f.hhea_descender, f.hhea_line_gap, f.avg_char_width,
                                 f.max_advance, f.x_height, f.cap_height, f.underline_position,
                                 f.underline_thickness, f.strikeout_position, f.strikeout_size, f.subscript_x_size,
                                 f.subscript_y_size, f.subscript_x_offset, f.subscript_y_offset,
                                 f.superscript_x_size, f.superscript_y_size, f.superscript_x_offset,
                                 f.superscript_y_offset, f.x_min, f.y_min, f.x_max, f.y_max};
  };
  const auto fields_a = metrics(a), fields_b = metrics(b);
  for (size_t i = 0; i < fields_a.size(); ++i) EXPECT_EQ(fields_a[i], fields_b[i]) << "metric " << i;
  EXPECT_EQ(a.fs_selection, b.fs_selection);
  EXPECT_EQ(a.fs_type, b.fs_type);
  EXPECT_EQ(0, std::memcmp(a.panose, b.panose, sizeof a.panose));
  EXPECT_EQ(0, std::memcmp(a.vendor, b.vendor, sizeof a.vendor));
  EXPECT_EQ(a.first_char, b.first_char);
  EXPECT_EQ(a.last_char, b.last_char);
  EXPECT_EQ(a.symbol, b.symbol);
}

void expect_same_list(const std::vector<fonts::Face>& a, const std::vector<fonts::Face>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) expect_same_face(*a[i], *b[i]);
}

LOGFONTW request(std::u16string_view face) {
  LOGFONTW lf{};
  lf.lfHeight = -20;
  lf.lfCharSet = DEFAULT_CHARSET;
  face.copy(lf.lfFaceName, LF_FACESIZE - 1);
  return lf;
}

std::string read_all(const std::string& path) { return morva::test::read_file(path); }

// A collection file (TTC) holding the given TrueType files in order: each
// font's table offsets move by where the font now starts.
std::string make_collection(const std::vector<std::string>& files) {
  auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  auto get32 = [](const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
  };
  std::string out(12 + 4 * files.size(), '\0');
  out.replace(0, 4, "ttcf");
  put32(out, 4, 0x00010000);
  put32(out, 8, static_cast<uint32_t>(files.size()));
  for (size_t f = 0; f < files.size(); ++f) {
    while (out.size() % 4) out.push_back('\0');
    std::string font = read_all(files[f]);
    const auto base = static_cast<uint32_t>(out.size());
    const uint32_t tables = static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
    for (uint32_t t = 0; t < tables; ++t) put32(font, 12 + 16 * t + 8, get32(font, 12 + 16 * t + 8) + base);
    put32(out, 12 + 4 * f, base);
    out += font;
  }
  return out;
}

// Font files written just now may still change within their time stamps'
// tick; the cache keeps them once that has passed.
void let_files_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// A machine root with fonts of its own: a system font under another name
// and a collection of two faces.
class FontCache : public ::testing::Test {
 protected:
  void SetUp() override {
    fonts::reload_installed_faces();
    folder_ = root_.file("drive_c/Windows/Fonts");
    fs::create_directories(folder_);
    serif_ = fonts::family_faces(u"DejaVu Serif")[0]->file;
    sans_ = fonts::family_faces(u"DejaVu Sans")[0]->file;
    mono_ = fonts::family_faces(u"DejaVu Sans Mono")[0]->file;
    fs::copy_file(serif_, folder_ + "/serif.TTF");
    morva::test::write_file(folder_ + "/pair.ttc", make_collection({sans_, mono_}));
    let_files_settle();
    fonts::reload_installed_faces();
  }

  std::string cache() const { return root_.file("font-list.cache"); }
  // Lists the faces again from the files (and the cache, when there is one);
  // the count of font files opened meanwhile.
  unsigned long long reload(std::vector<fonts::Face>* faces) {
    fonts::reload_installed_faces();
    const unsigned long long before = fonts::font_files_read();
    *faces = fonts::installed_faces();
    return fonts::font_files_read() - before;
  }

  morva::test::TempRoot root_;
  std::string folder_, serif_, sans_, mono_;
};

TEST_F(FontCache, TheListFromTheCacheIsTheScannedList) {
  fs::remove(cache());
  std::vector<fonts::Face> scanned, cached;
  const unsigned long long files = reload(&scanned);
  EXPECT_GE(files, 3u);  // the system fonts and the root's two files
  ASSERT_TRUE(fs::exists(cache()));
  const std::string bytes = read_all(cache());

  EXPECT_EQ(reload(&cached), 0u);
  expect_same_list(scanned, cached);
  EXPECT_EQ(read_all(cache()), bytes);

  // The root's files are in it, the collection with both of its faces.
  auto serif = fonts::family_faces(u"DejaVu Serif");
  ASSERT_EQ(serif.size(), 3u);
  EXPECT_EQ(serif.back()->file, folder_ + "/serif.TTF");
  auto mono = fonts::family_faces(u"DejaVu Sans Mono");
  ASSERT_EQ(mono.size(), 3u);
  EXPECT_EQ(mono.back()->file, folder_ + "/pair.ttc");
  EXPECT_EQ(mono.back()->index, 1);
  EXPECT_EQ(fonts::match_font(request(u"DejaVu Sans Mono")).face->family, u"DejaVu Sans Mono");
}

TEST_F(FontCache, AnotherProcessOpensNoFontFile) {
  std::vector<fonts::Face> faces;
  reload(&faces);
  struct stat before {};
  ASSERT_EQ(stat(cache().c_str(), &before), 0);
  EXPECT_EQ(morva::test::run_child_tests("FontCacheChild.ListsWithoutOpeningFonts", root_.path(), "cached",
                                         {{"FACES", std::to_string(faces.size())}}),
            0);
  // It found the cache as it should be and left it.
  struct stat after {};
  ASSERT_EQ(stat(cache().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

int CALLBACK count_family(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) {
  ++*reinterpret_cast<int*>(data);
  return 1;
}

TEST(FontCacheChild, ListsWithoutOpeningFonts) {
  if (morva::test::child_role() != "cached") GTEST_SKIP() << "runs in the child process only";
  int families = 0;
  EnumFontFamiliesW(nullptr, nullptr, count_family, reinterpret_cast<LPARAM>(&families));
  EXPECT_EQ(families, 5);
  EXPECT_EQ(fonts::installed_faces().size(), std::stoul(std::getenv("FACES")));
  EXPECT_EQ(fonts::family_faces(u"DejaVu Serif").size(), 3u);
  EXPECT_EQ(fonts::match_font(request(u"IPAGothic")).face->family, u"IPAGothic");
  EXPECT_EQ(fonts::font_files_read(), 0u);
  // FreeType itself is loaded only to open a face: a listing from the cache
  // leaves it out of the process.
  const std::string maps = morva::test::read_file("/proc/self/maps");
  ASSERT_NE(maps.find("libmorvawin"), std::string::npos);
  EXPECT_EQ(maps.find("libfreetype"), std::string::npos);
}

// Files added, replaced by other content under the same name, or removed
// are seen by the next listing; the others come from the cache.
TEST_F(FontCache, ChangedFontFilesAreSeen) {
  std::vector<fonts::Face> faces;
  reload(&faces);
  struct Step {
    const char* name;
    std::function<void()> change;
    unsigned long long opened;  // font files read with FreeType
    size_t serif, sans, mono;   // faces of the three families
  } steps[] = {
      {"nothing changed", [] {}, 0, 3, 3, 3},
      {"a font added", [&] { fs::copy_file(mono_, folder_ + "/mono.otf"); }, 1, 3, 3, 4},
      {"a font replaced by another",
       [&] { fs::copy_file(sans_, folder_ + "/serif.TTF", fs::copy_options::overwrite_existing); }, 1, 2, 4, 4},
      {"a font removed", [&] { fs::remove(folder_ + "/pair.ttc"); }, 0, 2, 3, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(reload(&faces), step.opened);
    EXPECT_EQ(fonts::family_faces(u"DejaVu Serif").size(), step.serif);
    EXPECT_EQ(fonts::family_faces(u"DejaVu Sans").size(), step.sans);
    EXPECT_EQ(fonts::family_faces(u"DejaVu Sans Mono").size(), step.mono);
    // A scan without the cache gives the same.
    let_files_settle();
    fs::remove(cache());
    std::vector<fonts::Face> scanned;
    reload(&scanned);
    expect_same_list(scanned, faces);
  }
}

// The cache's layout as far as the damage below needs it: magic, version,
// content size, check of the content (FNV-1a 64), then the file count and
// the first file's path.
constexpr size_t kVersionAt = 8, kCheckAt = 20, kContentAt = 28;

void put_le(std::string& s, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t get_le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
// Makes the check right again, so that what follows it is what is tried.
void recheck(std::string& s) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (size_t i = kContentAt; i < s.size(); ++i) hash = (hash ^ static_cast<unsigned char>(s[i])) * 0x100000001b3ULL;
  put_le(s, kCheckAt, hash, 8);
}

TEST_F(FontCache, ADamagedCacheGivesTheScannedListAndIsReplaced) {
  fs::remove(cache());
  std::vector<fonts::Face> scanned;
  const unsigned long long files = reload(&scanned);
  const std::string good = read_all(cache());
  ASSERT_GT(good.size(), 200u);
  const size_t first_path = get_le32(good, kContentAt + 4);
  const size_t first_faces = kContentAt + 8 + first_path + 40;  // after the path and its key
  std::mt19937 random(95);
  auto noise = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
  };
  // The good cache with a 32-bit count at `at` set to `value`, its check made right.
  auto with_count = [&](size_t at, std::uint32_t value) {
    std::string s = good;
    put_le(s, at, value, 4);
    recheck(s);
    return s;
  };
  struct Case {
    const char* name;
    std::function<std::string()> damage;
  } cases[] = {
      {"empty", [] { return std::string(); }},
      {"only the magic", [&] { return good.substr(0, 8); }},
      {"header cut", [&] { return good.substr(0, kContentAt - 1); }},
      {"content cut after the count", [&] { return good.substr(0, kContentAt + 6); }},
      {"half", [&] { return good.substr(0, good.size() / 2); }},
      {"last byte missing", [&] { return good.substr(0, good.size() - 1); }},
      {"a byte more", [&] { return good + "x"; }},
      {"random bytes", [&] { return noise(good.size()); }},
      {"random content with a right check",
       [&] {
         std::string s = good.substr(0, kContentAt) + noise(good.size() - kContentAt);
         recheck(s);
         return s;
       }},
      {"a huge file count", [&] { return with_count(kContentAt, 0xFFFFFFFFu); }},
      {"a path of gigabytes", [&] { return with_count(kContentAt + 4, 0x7FFFFFF0u); }},
      {"a huge face count", [&] { return with_count(first_faces, 0x10000000u); }},
      {"a wrong check",
       [&] {
         std::string s = good;
         s[s.size() - 3] ^= 0x40;
         return s;
       }},
      {"another version",
       [&] {
         std::string s = good;
         put_le(s, kVersionAt, 2, 4);
         return s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    morva::test::write_file(cache(), c.damage());
    std::vector<fonts::Face> faces;
    EXPECT_EQ(reload(&faces), files);
    expect_same_list(scanned, faces);
    EXPECT_EQ(read_all(cache()), good);
  }
}

// A machine root its user cannot write lists the faces without a cache,
// whether there is none or a damaged one.
TEST_F(FontCache, AReadOnlyRootStillListsTheFaces) {
  std::vector<fonts::Face> faces;
  reload(&faces);
  const std::string good = read_all(cache());
  for (const std::string& path : {root_.path(), root_.file("drive_c"), root_.file("drive_c/Windows"), folder_})
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  struct Case {
    const char* name;
    const char* cache;  // null: none
  } cases[] = {{"no cache", nullptr}, {"a damaged cache", "MVFONTLC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cache());
    if (c.cache) morva::test::write_file(cache(), c.cache);
    EXPECT_EQ(morva::test::run_child_tests("FontCacheChild.ListsInAReadOnlyRoot", root_.path(), "reader",
                                           {{"FACES", std::to_string(faces.size())}}),
              0);
    EXPECT_EQ(read_all(cache()), c.cache ? c.cache : "");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_.path())) ++entries;
    EXPECT_EQ(entries, c.cache ? 2u : 1u);  // drive_c and the cache as it was: nothing left behind
  }
  chmod(root_.path().c_str(), 0700);
}

TEST(FontCacheChild, ListsInAReadOnlyRoot) {
  if (morva::test::child_role() != "reader") GTEST_SKIP() << "runs in the child process only";
  ASSERT_EQ(setgid(65534), 0);
  ASSERT_EQ(setuid(65534), 0);
  prctl(PR_SET_DUMPABLE, 1);  // lets the leak checker look at the process
  EXPECT_EQ(fonts::installed_faces().size(), std::stoul(std::getenv("FACES")));
  EXPECT_EQ(fonts::family_faces(u"DejaVu Serif").size(), 3u);
  EXPECT_EQ(fonts::family_faces(u"DejaVu Sans Mono").size(), 3u);
}

}  // namespace
