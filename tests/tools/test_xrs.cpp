/*
 * Exercises the resource container format, its compiler and the loader functions that read it.
 * Helpers build BMP and ICO bytes by hand. A fixture compiles the JSON source kSource against
 * those files, keeps the container bytes and opens them as a module. The tests read strings,
 * dialog templates, bitmaps, icons and raw resources back through the Win32-style calls, parse a
 * hand-built extended dialog template, and feed truncated and corrupted containers. Further tests
 * load containers through LoadLibraryExW as data files or beside a code module, check that each
 * look-up follows the bytes loaded at that moment, and check the compiler's error messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_root.h"
#include "win/win.h"
#include "win/resource_container.h"
#include "win/dialog_template.h"
#include "win/modules.h"
#include "win/resources.h"
#include "xrs_compiler.h"

namespace {

using Bytes = std::vector<BYTE>;

// Writes little-endian, low byte first: 0x1234 becomes 34 12. put32 writes the low half first,
// then the high half.
void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<BYTE>(v));
  b.push_back(static_cast<BYTE>(v >> 8));
}
void put32(Bytes& b, unsigned v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Builds a 40-byte BITMAPINFOHEADER: size, width, height (4 bytes each), planes and bit count (2
// each), then six zero DWORDs, so 12 + 4 + 24 = 40.
Bytes info_header(int w, int h, int bits) {
  Bytes b;
  put32(b, 40);
  put32(b, static_cast<unsigned>(w));
  put32(b, static_cast<unsigned>(h));
  put16(b, 1);
  put16(b, static_cast<unsigned>(bits));
  for (int i = 0; i < 6; ++i) put32(b, 0);
  return b;
}

// A 4 x 3 24-bit BMP file with a recognisable pattern.
Bytes bmp_file() {
  Bytes dib = info_header(4, 3, 24);
  // Each 4-pixel row at 24 bits is 12 bytes, already a multiple of 4, so 36 pixel bytes need no
  // padding. i * 7 reaches at most 245, so every byte differs and none wraps.
  for (int i = 0; i < 36; ++i) dib.push_back(static_cast<BYTE>(i * 7));
  // The 14-byte file header: 'BM', the total file size, a reserved zero, and the pixel offset 54 =
  // 14 + 40.
  Bytes f = {'B', 'M'};
  put32(f, static_cast<unsigned>(14 + dib.size()));
  put32(f, 0);
  put32(f, 54);
  f.insert(f.end(), dib.begin(), dib.end());
  return f;
}

Bytes icon_image(int size) {
  // An icon's DIB height is doubled to cover the colour image and the AND mask. Mask rows are
  // padded to 32 bits: for size 16, 16*16*4 = 1024 colour bytes plus (47/32)*4*16 = 64 mask bytes.
  // Filling with the size value makes the 16 and 32 images differ.
  Bytes b = info_header(size, size * 2, 32);
  b.resize(b.size() + size * size * 4 + ((size + 31) / 32) * 4 * size, static_cast<BYTE>(size));
  return b;
}

// An ICO file with a 16 x 16 and a 32 x 32 image.
Bytes ico_file() {
  Bytes a = icon_image(16), b = icon_image(32);
  Bytes f;
  // Writes the ICONDIR header: reserved, type 1 (icon), two images. The 6-byte header plus two
  // 16-byte entries puts the first image at offset 38.
  put16(f, 0);
  put16(f, 1);
  put16(f, 2);
  unsigned offset = 6 + 32;
  for (const Bytes* img : {&a, &b}) {
    int size = img == &a ? 16 : 32;
    // Each entry gives width, height, colour count 0, a reserved zero, planes 1, 32 bits, the
    // image's size and its offset; the offset then moves past that image.
    f.push_back(static_cast<BYTE>(size));
    f.push_back(static_cast<BYTE>(size));
    f.push_back(0);
    f.push_back(0);
    put16(f, 1);
    put16(f, 32);
    put32(f, static_cast<unsigned>(img->size()));
    put32(f, offset);
    offset += static_cast<unsigned>(img->size());
  }
  f.insert(f.end(), a.begin(), a.end());
  f.insert(f.end(), b.begin(), b.end());
  return f;
}

// kSource covers every section. The string ids fall in different 16-string blocks (id / 16 + 1): 1
// in block 1, 17 in block 2, 265 in block 17, 40000 in block 2501. The 0x0411 table holds only
// 265. The static control's text 300 is an ordinal naming icon 300. LOGO is a bitmap with a string
// name, and the raw section uses a numeric and a named type.
const char* kSource = R"json({
  "strings": [
    {"table": {"1": "One", "17": "Seventeen", "265": "Caption", "40000": "Last block"}},
    {"language": "0x0411", "table": {"265": "キャプション"}}
  ],
  "dialogs": [{
    "id": 100, "style": "WS_POPUP | WS_CAPTION | DS_MODALFRAME", "x": 1, "y": 2, "cx": 200, "cy": 120,
    "caption": "Paper", "font": {"size": 9, "face": "MS Shell Dlg"},
    "controls": [
      {"id": 1, "class": "button", "text": "OK", "style": "WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | 0x20", "x": 5, "y": 6, "cx": 50, "cy": 14},
      {"id": 1001, "class": "SysListView32", "style": "WS_CHILD | LVS_REPORT", "x": 5, "y": 30, "cx": 190, "cy": 80},
      {"id": -1, "class": "STATIC", "text": 300, "style": "WS_CHILD | SS_ICON"}
    ]
  }],
  "bitmaps": [{"id": 200, "file": "pattern.bmp"}, {"id": "LOGO", "file": "pattern.bmp"}],
  "icons": [{"id": 300, "file": "printer.ico"}],
  "raw": [
    {"type": 260, "id": 6, "hex": "00 01 02 ff"},
    {"type": "GlyphSet", "id": "Sjis", "text": "abc"}
  ]
})json";

class ResourceModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The compiler resolves "file" entries against the src folder given to it, so the images must
    // be written there first.
    morva::test::write_file(root_.file("src/pattern.bmp"), std::string(bmp.begin(), bmp.end()));
    morva::test::write_file(root_.file("src/printer.ico"), std::string(ico.begin(), ico.end()));
    auto result = morva::xrs::compile_resource_text(kSource, root_.file("src"));
    ASSERT_TRUE(result.error.empty()) << result.error;
    // The container bytes are kept so later tests can truncate them, corrupt them, reopen them or
    // write them to disk.
    container_ = result.container;
    DWORD error = 0;
    module_ = morva::platform::open_resource_container(container_, &error);
    ASSERT_NE(module_, nullptr) << error;
  }
  void TearDown() override { morva::platform::close_resource_container(module_); }

  std::u16string string_of(UINT id) {
    WCHAR buf[128];
    int n = LoadStringW(module_, id, buf, 128);
    // LoadStringW returns the number of characters copied, 0 when the string is missing, which
    // gives an empty string here.
    return std::u16string(buf, static_cast<std::size_t>(n));
  }

  morva::test::TempRoot root_;
  // These members are built before SetUp runs, so SetUp and the tests can read them.
  Bytes bmp = bmp_file(), ico = ico_file();
  Bytes container_;
  HMODULE module_ = nullptr;
};

TEST_F(ResourceModule, StringsByIdAndLanguage) {
  EXPECT_EQ(string_of(1), u"One");
  EXPECT_EQ(string_of(17), u"Seventeen");
  EXPECT_EQ(string_of(40000), u"Last block");
  // Id 2 lies in block 1 with id 1 but has no text; id 999 falls in block 63, which does not
  // exist; both read as empty.
  EXPECT_EQ(string_of(2), u"");  // a gap in a block
  EXPECT_EQ(string_of(999), u"");  // no block

  WCHAR small[4];
  // A 4-character buffer holds 3 characters plus the terminator, so the count returned is 3.
  EXPECT_EQ(LoadStringW(module_, 17, small, 4), 3);
  EXPECT_EQ(std::u16string(small), u"Sev");
  const WCHAR* direct = nullptr;
  // A buffer size of 0 makes LoadStringW store a pointer to the text inside the resource and
  // return its full length, 9. That text has no terminator, so it is read with an explicit length.
  EXPECT_EQ(LoadStringW(module_, 17, reinterpret_cast<LPWSTR>(&direct), 0), 9);
  EXPECT_EQ(std::u16string(direct, 9), u"Seventeen");

  // The user's UI language wins where it has the string.
  EXPECT_EQ(string_of(265), u"Caption");
  // Switches the machine's UI language, which decides the language block LoadStringW tries first.
  ASSERT_TRUE(morva::platform::set_machine_setting("lcid", "0x0411"));
  EXPECT_EQ(string_of(265), u"キャプション");
  EXPECT_EQ(string_of(1), u"One");  // no Japanese block for it: English
  // String blocks are named id / 16 + 1, so 265 lives in block 17, which has a 0x0411 version.
  // Block 1 (ids 0 to 15) has none, so the look-up fails with a language error rather than a name
  // error.
  EXPECT_NE(FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(17), 0x0411), nullptr);
  EXPECT_EQ(FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(1), 0x0411), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST_F(ResourceModule, DialogTemplateHasTheDocumentedLayout) {
  HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(100), RT_DIALOG);
  ASSERT_NE(r, nullptr);
  // The dialog is read back as raw bytes and handed to the parser, so the compiled layout itself
  // is checked.
  const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(module_, r)));
  DWORD size = SizeofResource(module_, r);
  morva::platform::DialogTemplate t;
  ASSERT_TRUE(morva::platform::parse_dialog_template(p, size, t));
  EXPECT_FALSE(t.extended);
  // The compiler adds DS_SETFONT (0x40) because the source gives a font.
  EXPECT_EQ(t.style, 0x80C00080u | 0x40u);  // DS_SETFONT added for the font
  EXPECT_EQ(t.x, 1);
  EXPECT_EQ(t.cy, 120);
  EXPECT_TRUE(t.menu.empty());
  EXPECT_TRUE(t.class_name.empty());
  EXPECT_EQ(t.title, u"Paper");
  EXPECT_TRUE(t.has_font);
  EXPECT_EQ(t.point_size, 9);
  EXPECT_EQ(t.face, u"MS Shell Dlg");
  ASSERT_EQ(t.items.size(), 3u);
  struct Item { DWORD style; DWORD id; WORD atom; std::u16string cls; std::u16string title; WORD ordinal; };
  // 0x80 and 0x82 are the predefined class atoms for button and static, so those classes are
  // stored as ordinals while SysListView32 stays a string. The OK style is WS_CHILD 0x40000000 |
  // WS_VISIBLE 0x10000000 | BS_DEFPUSHBUTTON 1 | 0x20 = 0x50000021. The id -1 is stored as 0xFFFF
  // in the classic template's 16-bit id field.
  const Item items[] = {{0x50000021u, 1, 0x80, u"", u"OK", 0},
                        {0x40000001u, 1001, 0, u"SysListView32", u"", 0},
                        {0x40000003u, 0xFFFF, 0x82, u"", u"", 300}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& got = t.items[i];
    EXPECT_EQ(got.style, items[i].style);
    EXPECT_EQ(got.id, items[i].id);
    EXPECT_EQ(got.class_name.is_ordinal, items[i].atom != 0);
    EXPECT_EQ(got.class_name.ordinal, items[i].atom);
    EXPECT_EQ(got.class_name.text, items[i].cls);
    EXPECT_EQ(got.title.is_ordinal, items[i].ordinal != 0);
    EXPECT_EQ(got.title.ordinal, items[i].ordinal);
    EXPECT_EQ(got.title.text, items[i].title);
  }
  EXPECT_EQ(t.items[0].x, 5);
  EXPECT_EQ(t.items[1].cx, 190);
  // The template ends with its last control: any shorter piece is refused.
  for (DWORD n = 0; n < size; ++n) {
    morva::platform::DialogTemplate cut;
    EXPECT_FALSE(morva::platform::parse_dialog_template(p, n, cut)) << n;
  }
}

// Builds a DLGTEMPLATEEX by hand: version 1, the 0xFFFF signature, help id, extended style, style,
// one item, the rectangle, menu and class as empty strings, the title "Ex", then point size,
// weight 400, italic 0, charset 1 and the face name. The single item carries a 32-bit id of 70000,
// which the classic template cannot hold, plus two bytes of creation data.
TEST(DialogTemplates, ExtendedLayout) {
  // DLGTEMPLATEEX with a font and one control carrying creation data.
  Bytes b;
  put16(b, 1);
  put16(b, 0xFFFF);
  put32(b, 77);           // help id
  put32(b, 0x100);        // ex style
  put32(b, 0x80C80048u);  // style with DS_SHELLFONT
  put16(b, 1);
  for (int v : {0, 0, 100, 50}) put16(b, static_cast<unsigned>(v));
  put16(b, 0);  // menu
  put16(b, 0);  // class
  for (char16_t c : std::u16string(u"Ex")) put16(b, c);
  put16(b, 0);
  put16(b, 8);
  put16(b, 400);
  b.push_back(0);
  b.push_back(1);
  for (char16_t c : std::u16string(u"Tahoma")) put16(b, c);
  put16(b, 0);
  while (b.size() % 4) b.push_back(0);
  put32(b, 5);           // help id
  put32(b, 0);
  put32(b, 0x50010000u);
  for (int v : {1, 2, 30, 12}) put16(b, static_cast<unsigned>(v));
  put32(b, 70000);       // a DWORD id
  for (char16_t c : std::u16string(u"msctls_updown32")) put16(b, c);
  put16(b, 0);
  // 0xFFFF followed by 12 stores the title as the ordinal 12 rather than as text.
  put16(b, 0xFFFF);
  put16(b, 12);
  put16(b, 2);           // two bytes of creation data
  b.push_back(0xAB);
  b.push_back(0xCD);
  morva::platform::DialogTemplate t;
  ASSERT_TRUE(morva::platform::parse_dialog_template(b.data(), b.size(), t));
  EXPECT_TRUE(t.extended);
  EXPECT_EQ(t.help_id, 77u);
  EXPECT_EQ(t.weight, 400);
  EXPECT_EQ(t.charset, 1);
  EXPECT_EQ(t.face, u"Tahoma");
  ASSERT_EQ(t.items.size(), 1u);
  EXPECT_EQ(t.items[0].id, 70000u);
  EXPECT_EQ(t.items[0].class_name.text, u"msctls_updown32");
  EXPECT_EQ(t.items[0].title.ordinal, 12);
  EXPECT_EQ(t.items[0].creation_data, (Bytes{0xAB, 0xCD}));
  // With one byte of creation data missing, the declared count of 2 exceeds the bytes left, so
  // parsing must fail.
  b.pop_back();
  EXPECT_FALSE(morva::platform::parse_dialog_template(b.data(), b.size(), t));
}

TEST_F(ResourceModule, BitmapsAndIconsKeepTheirPixels) {
  // The same bitmap is reached three ways: by integer id, by the name "logo" matched
  // case-insensitively against LOGO, and by "#200", a string read as the id 200.
  for (LPCWSTR name : std::initializer_list<LPCWSTR>{MAKEINTRESOURCEW(200), u"logo", u"#200"}) {
    HBITMAP bm = LoadBitmapW(module_, name);
    ASSERT_NE(bm, nullptr);
    const auto* img = morva::platform::resource_image(bm);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 4);
    EXPECT_EQ(img->height, 3);
    EXPECT_EQ(img->bit_count, 24);
    // The stored DIB is the BMP file without its 14-byte file header.
    EXPECT_EQ(img->dib, Bytes(bmp.begin() + 14, bmp.end()));
    EXPECT_TRUE(morva::platform::release_resource_image(bm));
  }
  HICON icon = LoadIconW(module_, MAKEINTRESOURCEW(300));
  ASSERT_NE(icon, nullptr);
  // Of the two images, LoadIconW returns the 32 x 32 one here. The second DestroyIcon fails
  // because the handle was already released.
  EXPECT_EQ(morva::platform::resource_image(icon)->width, 32);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  // Asking for 16 x 16 selects the smaller image, whose DIB matches the bytes icon_image(16)
  // built.
  HANDLE small = LoadImageW(module_, MAKEINTRESOURCEW(300), IMAGE_ICON, 16, 16, 0);
  ASSERT_NE(small, nullptr);
  const auto* img = morva::platform::resource_image(small);
  EXPECT_EQ(img->width, 16);
  EXPECT_EQ(img->dib, icon_image(16));
  morva::platform::release_resource_image(small);
  // A null module asks for a system icon rather than one from the container.
  HICON system = LoadIconW(nullptr, IDI_WARNING);
  EXPECT_NE(system, nullptr);
  DestroyIcon(system);
}

TEST_F(ResourceModule, RawTypedResources) {
  // Type 260 and name 6 are looked up as integer ids and as "#" strings. GlyphSet/Sjis are found
  // through different letter case.
  struct Case { LPCWSTR type; LPCWSTR name; Bytes data; } cases[] = {
      {MAKEINTRESOURCEW(260), MAKEINTRESOURCEW(6), {0, 1, 2, 0xff}},
      {u"#260", u"#6", {0, 1, 2, 0xff}},
      {u"glyphset", u"SJIS", {'a', 'b', 'c'}},
  };
  for (const auto& c : cases) {
    HRSRC r = FindResourceW(module_, c.name, c.type);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(SizeofResource(module_, r), c.data.size());
    const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(module_, r)));
    EXPECT_EQ(Bytes(p, p + c.data.size()), c.data);
  }
  // A missing name under an existing type and a missing type give different errors.
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(260)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(261)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // A handle of one module is not a resource of another.
  HMODULE other = morva::platform::open_resource_container(container_);
  HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(260));
  EXPECT_EQ(SizeofResource(other, r), 0u);
  morva::platform::close_resource_container(other);
  // A code module reaches the container attached to it.
  auto* code = reinterpret_cast<HMODULE>(0x5000);
  morva::platform::attach_module_resources(code, module_);
  EXPECT_NE(FindResourceW(code, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(260)), nullptr);
  morva::platform::attach_module_resources(code, nullptr);
  EXPECT_EQ(FindResourceW(code, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(260)), nullptr);
}

TEST_F(ResourceModule, DamagedContainersAreRefused) {
  // Every truncation fails cleanly.
  for (std::size_t n = 0; n < container_.size(); ++n) {
    DWORD error = 0;
    Bytes cut(container_.begin(), container_.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(morva::platform::open_resource_container(cut, &error), nullptr) << n;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_FORMAT));
  }
  namespace x = morva::xrs;
  // The first directory entry follows the header directly, so its fields sit at kHeaderSize plus
  // their offset within an entry.
  auto first_entry = [](std::size_t field) { return x::kHeaderSize + field; };
  // Each case overwrites one little-endian 32-bit field of the header or the first entry with a
  // value the loader must refuse.
  struct Damage { std::size_t at; DWORD value; } damages[] = {
      {x::header::version, 2},
      {x::header::count, 0x10000000},
      {x::header::names_size, 0xFFFFFFF0u},
      {first_entry(x::entry::offset), 0xFFFFFF00u},
      {first_entry(x::entry::size), 0x7FFFFFFFu},
      {first_entry(x::entry::type), 0},
  };
  for (const auto& d : damages) {
    Bytes bad = container_;
    morva::store_le32(&bad[d.at], d.value);
    EXPECT_EQ(morva::platform::open_resource_container(bad), nullptr) << d.at;
  }
}

// The loader's modules reach their resources: a data-file load of a
// container, as the driver loads its resource module, and a code module's
// container beside it.
TEST_F(ResourceModule, ThroughTheModuleLoader) {
  // The file under drive_c in the temp root is what C:\Driver\morvares.xrs names below.
  morva::test::write_file(root_.file("drive_c/Driver/morvares.xrs"), std::string(container_.begin(), container_.end()));
  // Both the flags a driver uses to load its resource module and a plain data-file load must give
  // a module whose strings and raw resources read.
  for (DWORD flags : {DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH, LOAD_LIBRARY_AS_DATAFILE}) {
    HMODULE m = LoadLibraryExW(u"C:\\Driver\\morvares.xrs", nullptr, flags);
    ASSERT_NE(m, nullptr) << morva::platform::last_load_error();
    WCHAR text[32];
    EXPECT_EQ(LoadStringW(m, 17, text, 32), 9);
    HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(260));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(m, r), 4u);
    EXPECT_EQ(static_cast<const BYTE*>(LockResource(LoadResource(m, r)))[3], 0xff);
    EXPECT_TRUE(FreeLibrary(m));
  }
  // A module that is no container has no resources.
  morva::test::write_file(root_.file("drive_c/Driver/plain.bin"), "not a container at all, just bytes");
  // Loading bytes that are no container as a data file still succeeds; only the resource look-ups
  // fail, with ERROR_RESOURCE_DATA_NOT_FOUND.
  HMODULE plain = LoadLibraryExW(u"C:\\Driver\\plain.bin", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(plain, nullptr);
  WCHAR text[8];
  EXPECT_EQ(LoadStringW(plain, 17, text, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  FreeLibrary(plain);

  std::filesystem::copy_file(std::string(MORVA_BIN_DIR) + "/libmodtest.so", root_.file("drive_c/Driver/libmodtest.so"));
  morva::test::write_file(root_.file("drive_c/Driver/libmodtest.xrs"), std::string(container_.begin(), container_.end()));
  // modtest.dll resolves to libmodtest.so in the same folder, and that module's resources come
  // from libmodtest.xrs beside it.
  HMODULE code = LoadLibraryW(u"C:\\Driver\\modtest.dll");
  ASSERT_NE(code, nullptr) << morva::platform::last_load_error();
  WCHAR own[32];
  EXPECT_EQ(LoadStringW(code, 1, own, 32), 3);
  EXPECT_EQ(std::u16string(own), u"One");
  FreeLibrary(code);
}

// Each look-up answers from the bytes of the container or module it names:
// containers closed and others opened, and a data file freed, written anew
// and loaded again. The other container is of about the same size, so that
// its bytes may well land where the freed ones were, and its directory has
// one more entry before raw resource 6.
TEST_F(ResourceModule, LookupsAnswerFromTheBytesLoadedNow) {
  std::string source = kSource;
  const std::string raw = R"({"type": 260, "id": 6, "hex": "00 01 02 ff"})";
  // The other container gets an extra raw entry 5 before 6. Its 6 holds the single byte 07, and
  // string 17 becomes the equally long "Otherwise", so both containers are of about the same size.
  source.replace(source.find(raw), raw.size(), R"({"type": 260, "id": 5, "hex": "05"}, {"type": 260, "id": 6, "hex": "07"})");
  source.replace(source.find("Seventeen"), 9, "Otherwise");
  auto other = morva::xrs::compile_resource_text(source, root_.file("src"));
  ASSERT_TRUE(other.error.empty()) << other.error;
  // Which bytes are expected is decided by pointer identity. max(n, 0) keeps a negative count from
  // becoming a huge length.
  auto check = [&](HMODULE m, const Bytes* bytes, const std::string& what) {
    const bool first = bytes == &container_;
    WCHAR text[32];
    const int n = LoadStringW(m, 17, text, 32);
    EXPECT_EQ(std::u16string(text, static_cast<std::size_t>(std::max(n, 0))), first ? u"Seventeen" : u"Otherwise") << what;
    HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(260));
    ASSERT_NE(r, nullptr) << what;
    ASSERT_EQ(SizeofResource(m, r), first ? 4u : 1u) << what;
    EXPECT_EQ(*static_cast<const BYTE*>(LockResource(LoadResource(m, r))), first ? 0x00 : 0x07) << what;
  };
  // Three rounds of opening and closing the two containers in turn, so a freed region may be
  // reused by the other's bytes.
  for (int round = 0; round < 3; ++round)
    for (const Bytes* bytes : {&container_, &other.container}) {
      HMODULE m = morva::platform::open_resource_container(*bytes);
      ASSERT_NE(m, nullptr);
      check(m, bytes, "container, round " + std::to_string(round));
      morva::platform::close_resource_container(m);
    }
  const std::string file = root_.file("drive_c/Driver/swapped.xrs");
  // The same path is rewritten with alternating contents and loaded after each FreeLibrary, so a
  // load must not answer from the file's earlier bytes.
  for (const Bytes* bytes : {&container_, &other.container, &container_, &other.container}) {
    morva::test::write_file(file, std::string(bytes->begin(), bytes->end()));
    HMODULE m = LoadLibraryExW(u"C:\\Driver\\swapped.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(m, nullptr) << morva::platform::last_load_error();
    check(m, bytes, "data file");
    EXPECT_TRUE(FreeLibrary(m));
  }
}

// Each faulty source must give an empty container and an error containing the message. 70000 is
// beyond the 16-bit string ids. The base folder "/nonexistent" makes the bitmap file unreadable.
TEST(ResourceCompiler, ReportsFaultySources) {
  struct Case { const char* json; const char* message; } cases[] = {
      {R"({"strings": [{"table": {"5": "a"}}, {"table": {"5": "b"}}]})", "duplicate string 5"},
      {R"({"strings": [{"table": {"70000": "a"}}]})", "out of range"},
      {R"({"dialogs": [{"id": 1, "style": "WS_NOPE"}]})", "unknown style name WS_NOPE"},
      {R"({"dialogs": [{"id": 1}, {"id": 1}]})", "duplicate resource"},
      {R"({"bitmaps": [{"id": 1, "file": "missing.bmp"}]})", "cannot read"},
      {R"({"raw": [{"type": 260, "id": 1, "hex": "0g"}]})", "hex digit"},
      {R"({"pictures": []})", "unknown section"},
      {R"({"strings": [)", "parse"},
  };
  for (const auto& c : cases) {
    auto r = morva::xrs::compile_resource_text(c.json, "/nonexistent");
    EXPECT_TRUE(r.container.empty()) << c.json;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
  }
}

TEST(ResourceCompiler, BuildMakesTheResourceModule) {
  DWORD error = 0;
  // Opens the build's own morvares.xrs, the file the installer test passes as --resources, and
  // needs string 265 from it.
  HMODULE m = morva::platform::open_resource_container(std::string(MORVA_BIN_DIR) + "/morvares.xrs", &error);
  ASSERT_NE(m, nullptr) << error;
  WCHAR caption[64];
  EXPECT_GT(LoadStringW(m, 265, caption, 64), 0);
  morva::platform::close_resource_container(m);
}

}  // namespace
