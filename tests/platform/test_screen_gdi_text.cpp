// Text of the software GDI: metrics and extents against FreeType itself,
// drawing with alignment and background modes, rotated text and the
// DrawTextW layout flags.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "temp_root.h"
#include "win/win.h"

namespace {

class TextCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bm_ = CreateCompatibleBitmap(screen, 200, 80);
    ReleaseDC(nullptr, screen);
    old_bm_ = SelectObject(dc_, bm_);
    clear();
    LOGFONTW lf{};
    lf.lfHeight = -16;
    lf.lfWeight = FW_NORMAL;
    std::u16string face = u"DejaVu Sans";
    face.copy(lf.lfFaceName, face.size());
    font_ = CreateFontIndirectW(&lf);
    old_font_ = SelectObject(dc_, font_);
  }
  void TearDown() override {
    SelectObject(dc_, old_font_);
    SelectObject(dc_, old_bm_);
    EXPECT_TRUE(DeleteObject(font_));
    DeleteObject(bm_);
    DeleteDC(dc_);
  }
  void clear() {
    RECT all{0, 0, 200, 80};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // The box of pixels that are not white.
  RECT ink() const {
    RECT r{1000, 1000, -1, -1};
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 200; ++x)
        if (GetPixel(dc_, x, y) != RGB(255, 255, 255)) {
          r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1), r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r;
  }
  int count(COLORREF c) const {
    int n = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 200; ++x) n += GetPixel(dc_, x, y) == c;
    return n;
  }

  HDC dc_ = nullptr;
  HBITMAP bm_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_bm_ = nullptr, old_font_ = nullptr;
};

TEST_F(TextCanvas, ExtentsAndMetricsAgreeWithFreeType) {
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 16);  // the em height asked for
  WCHAR face[LF_FACESIZE];
  ASSERT_GT(GetTextFaceW(dc_, LF_FACESIZE, face), 0);
  EXPECT_EQ(std::u16string(face), u"DejaVu Sans");

  // The advance widths of the same face at a 16-pixel em, unhinted.
  LOGFONTW lf{};
  GetObjectW(font_, sizeof(lf), &lf);
  auto match = morva::platform::fonts::match_font(lf);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face ft;
  ASSERT_EQ(FT_New_Face(lib, match.face->file.c_str(), match.face->index, &ft), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(ft, 0, 16), 0);
  for (const std::u16string text : {u"Paper size", u"A4 (210 x 297 mm)", u"WWWWiiii", u"x"}) {
    double expect = 0;
    for (char16_t c : text) {
      ASSERT_EQ(FT_Load_Char(ft, c, FT_LOAD_NO_HINTING), 0);
      expect += ft->glyph->linearHoriAdvance / 65536.0;
    }
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc_, text.data(), static_cast<INT>(text.size()), &size));
    EXPECT_NEAR(size.cx, expect, 1.0 + text.size() / 2.0) << std::string(text.begin(), text.end());
    EXPECT_EQ(size.cy, tm.tmHeight);
  }
  FT_Done_Face(ft);
  FT_Done_FreeType(lib);
  SIZE empty{5, 5};
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"", 0, &empty));
  EXPECT_EQ(empty.cx, 0);
}

TEST_F(TextCanvas, TextOutFollowsAlignmentAndBackgroundMode) {
  SIZE size{};
  GetTextExtentPoint32W(dc_, u"Hello", 5, &size);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc_, &tm);
  SetBkMode(dc_, TRANSPARENT);
  ASSERT_TRUE(TextOutW(dc_, 10, 10, u"Hello", 5));
  RECT r = ink();
  EXPECT_GE(r.left, 10);
  EXPECT_LE(r.right, 10 + size.cx + 1);
  EXPECT_GE(r.top, 10);
  EXPECT_LE(r.bottom, 10 + tm.tmHeight);

  // TA_RIGHT | TA_BASELINE: the text ends at x and stands on y.
  clear();
  SetTextAlign(dc_, TA_RIGHT | TA_BASELINE);
  ASSERT_TRUE(TextOutW(dc_, 150, 40, u"Hello", 5));
  r = ink();
  EXPECT_LE(r.right, 151);
  EXPECT_GE(r.left, 150 - size.cx - 1);
  EXPECT_EQ(r.bottom, 40);  // no descenders in "Hello"
  SetTextAlign(dc_, TA_LEFT | TA_TOP);

  // Opaque background fills the whole cell in the background colour.
  clear();
  SetBkMode(dc_, OPAQUE);
  SetBkColor(dc_, RGB(0, 0, 255));
  SetTextColor(dc_, RGB(255, 255, 0));
  TextOutW(dc_, 0, 0, u"Hello", 5);
  EXPECT_EQ(GetPixel(dc_, 0, tm.tmHeight - 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc_, size.cx - 1, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc_, size.cx, 0), RGB(255, 255, 255));
  EXPECT_GT(count(RGB(255, 255, 0)), 20);

  // TA_UPDATECP: drawn at the current position, which moves on.
  clear();
  SetTextAlign(dc_, TA_UPDATECP);
  MoveToEx(dc_, 5, 5, nullptr);
  TextOutW(dc_, 0, 0, u"Hello", 5);
  POINT pos{};
  GetCurrentPositionEx(dc_, &pos);
  EXPECT_EQ(pos.x, 5 + size.cx);
  SetTextAlign(dc_, TA_LEFT | TA_TOP);

  // ETO_CLIPPED keeps the text inside the rectangle.
  clear();
  SetBkMode(dc_, TRANSPARENT);
  RECT box{10, 10, 20, 60};
  ExtTextOutW(dc_, 10, 10, ETO_CLIPPED, &box, u"Hello", 5, nullptr);
  r = ink();
  EXPECT_LE(r.right, 20);
}

TEST_F(TextCanvas, EscapementTurnsTheText) {
  LOGFONTW lf{};
  GetObjectW(font_, sizeof(lf), &lf);
  lf.lfEscapement = lf.lfOrientation = 900;  // upwards
  HFONT up = CreateFontIndirectW(&lf);
  SelectObject(dc_, up);
  SetBkMode(dc_, TRANSPARENT);
  TextOutW(dc_, 100, 70, u"Long text", 9);
  RECT r = ink();
  EXPECT_GT(r.bottom - r.top, r.right - r.left);  // taller than wide
  EXPECT_LE(r.bottom, 71);
  SelectObject(dc_, font_);
  EXPECT_TRUE(DeleteObject(up));
}

// A text is measured along its baseline in the faces that draw it: turned,
// it is as long as level; characters its face lacks take the widths of the
// linked face that draws them (Japanese in DejaVu Sans as in IPAGothic),
// and the text drawn is as long as measured.
TEST_F(TextCanvas, TextMeasuredAlongItsBaselineInTheFacesThatDrawIt) {
  auto extent = [&](const char16_t* face, LONG tenths, const std::u16string& text) {
    LOGFONTW lf{};
    lf.lfHeight = -16;
    std::u16string(face).copy(lf.lfFaceName, LF_FACESIZE - 1);
    lf.lfEscapement = lf.lfOrientation = tenths;
    HFONT f = CreateFontIndirectW(&lf);
    SelectObject(dc_, f);
    SIZE s{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc_, text.c_str(), static_cast<INT>(text.size()), &s));
    RECT calc{0, 0, 0, 0};
    DrawTextW(dc_, text.c_str(), -1, &calc, DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE);
    EXPECT_EQ(calc.right, s.cx) << "DrawTextW measures as GetTextExtentPoint32W";
    SelectObject(dc_, font_);
    DeleteObject(f);
    return s.cx;
  };
  const LONG level = extent(u"DejaVu Sans", 0, u"CONFIDENTIAL");
  for (LONG tenths : {450, 900, -300, 1800}) EXPECT_NEAR(extent(u"DejaVu Sans", tenths, u"CONFIDENTIAL"), level, 2) << tenths;
  const std::u16string japanese = u"社外秘資料";
  const LONG own = extent(u"IPAGothic", 0, japanese);
  EXPECT_EQ(extent(u"DejaVu Sans", 0, japanese), own);
  EXPECT_EQ(extent(u"DejaVu Sans", 0, u"AB" + japanese), extent(u"DejaVu Sans", 0, u"AB") + own);
  // Drawn: the glyphs of the linked face, as long as measured.
  SetBkMode(dc_, TRANSPARENT);
  LOGFONTW lf{};
  lf.lfHeight = -16;
  std::u16string(u"DejaVu Sans").copy(lf.lfFaceName, LF_FACESIZE - 1);
  HFONT latin = CreateFontIndirectW(&lf);
  SelectObject(dc_, latin);
  TextOutW(dc_, 10, 10, japanese.c_str(), static_cast<INT>(japanese.size()));
  const RECT r = ink();
  EXPECT_NEAR(r.right - r.left, own, 3);
  SelectObject(dc_, font_);
  DeleteObject(latin);
}

TEST_F(TextCanvas, DrawTextLayoutFlags) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc_, &tm);
  SIZE file{}, word{};
  GetTextExtentPoint32W(dc_, u"File", 4, &file);
  GetTextExtentPoint32W(dc_, u"Duplex printing", 15, &word);

  // Measuring only: prefixes take no room; lines break at CR/LF.
  RECT calc{0, 0, 0, 0};
  EXPECT_EQ(DrawTextW(dc_, u"&File", -1, &calc, DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(calc.right, file.cx);
  EXPECT_EQ(ink().right, -1);  // nothing drawn
  calc = RECT{0, 0, 0, 0};
  EXPECT_EQ(DrawTextW(dc_, u"a\r\nbb\nccc", -1, &calc, DT_CALCRECT), 3 * tm.tmHeight);
  // Word breaking at spaces inside the width.
  calc = RECT{0, 0, word.cx - 5, 0};
  EXPECT_EQ(DrawTextW(dc_, u"Duplex printing", -1, &calc, DT_CALCRECT | DT_WORDBREAK), 2 * tm.tmHeight);
  calc = RECT{0, 0, word.cx + 5, 0};
  EXPECT_EQ(DrawTextW(dc_, u"Duplex printing", -1, &calc, DT_CALCRECT | DT_WORDBREAK), tm.tmHeight);

  // Centred in both directions on one line; the answer is the offset of
  // the text's bottom.
  SetBkMode(dc_, TRANSPARENT);
  RECT cell{0, 0, 200, 80};
  INT bottom = DrawTextW(dc_, u"File", 4, &cell, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  EXPECT_EQ(bottom, (80 - tm.tmHeight) / 2 + tm.tmHeight);
  RECT r = ink();
  EXPECT_NEAR((r.left + r.right) / 2.0, 100, 3);
  EXPECT_GE(r.top, (80 - tm.tmHeight) / 2);

  // A prefix underlines its character; DT_NOPREFIX shows the ampersand.
  clear();
  DrawTextW(dc_, u"&File", -1, &cell, DT_SINGLELINE);
  int underlined = count(RGB(0, 0, 0));
  clear();
  DrawTextW(dc_, u"&File", -1, &cell, DT_SINGLELINE | DT_HIDEPREFIX);
  EXPECT_GT(underlined, count(RGB(0, 0, 0)));
  SIZE amp{};
  GetTextExtentPoint32W(dc_, u"&File", 5, &amp);
  calc = RECT{0, 0, 0, 0};
  DrawTextW(dc_, u"&File", -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(calc.right, amp.cx);

  // An ellipsis shortens a line that does not fit, and can be written back.
  clear();
  WCHAR path[] = u"A very long name of a stamp";
  RECT narrow{0, 0, 80, 20};
  DrawTextW(dc_, path, -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  std::u16string shown(path);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), u"...");
  SIZE fit{};
  GetTextExtentPoint32W(dc_, path, static_cast<INT>(shown.size()), &fit);
  EXPECT_LE(fit.cx, 80);
  EXPECT_LE(ink().right, 80);
}

// DrawTextW keeps the measurements it made: each must give way to a fresh
// one when the font or the logical mapping changes.
TEST_F(TextCanvas, MeasuringAfterTheFontOrMappingChangesGivesTheNewAnswer) {
  const std::u16string text = u"Printed by user : 12";
  auto measure = [&] {
    RECT r{0, 0, 0, 0};
    const INT height = DrawTextW(dc_, text.c_str(), -1, &r, DT_CALCRECT | DT_NOCLIP);
    EXPECT_EQ(r.bottom, height);
    return std::pair<LONG, LONG>{r.right, height};
  };
  // What the text measures now, from the calls that keep nothing.
  auto fresh = [&] {
    SIZE size{};
    TEXTMETRICW tm{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc_, text.c_str(), static_cast<INT>(text.size()), &size));
    EXPECT_TRUE(GetTextMetricsW(dc_, &tm));
    return std::pair<LONG, LONG>{size.cx, tm.tmHeight};
  };
  const auto first = measure();
  EXPECT_EQ(first, fresh());
  EXPECT_EQ(measure(), first);

  // Logical units two pixels wide and one high, then back.
  SetMapMode(dc_, MM_ANISOTROPIC);
  SetWindowExtEx(dc_, 1, 1, nullptr);
  SetViewportExtEx(dc_, 2, 1, nullptr);
  const auto wide = measure();
  EXPECT_EQ(wide, fresh());
  EXPECT_NEAR(wide.first, first.first / 2.0, 1);
  EXPECT_EQ(wide.second, first.second);
  SetMapMode(dc_, MM_TEXT);
  EXPECT_EQ(measure(), first);

  // A bigger font; then, with it deleted, one at the first size again.
  LOGFONTW lf{};
  GetObjectW(font_, sizeof(lf), &lf);
  lf.lfHeight = -24;
  HFONT big = CreateFontIndirectW(&lf);
  SelectObject(dc_, big);
  const auto large = measure();
  EXPECT_EQ(large, fresh());
  EXPECT_GT(large.first, first.first);
  EXPECT_GT(large.second, first.second);
  SelectObject(dc_, font_);
  EXPECT_TRUE(DeleteObject(big));
  lf.lfHeight = -16;
  HFONT same = CreateFontIndirectW(&lf);
  SelectObject(dc_, same);
  EXPECT_EQ(measure(), first);
  SelectObject(dc_, font_);
  EXPECT_TRUE(DeleteObject(same));
}

// Fonts made again with the same request share their realisation; one made
// after the installed faces change is matched anew.
TEST_F(TextCanvas, AFontMadeAfterTheInstalledFacesChangeIsMatchedAnew) {
  morva::test::TempRoot root;
  const std::u16string family = u"DejaVu Serig";  // not installed yet: a stand-in answers
  LOGFONTW lf{};
  GetObjectW(font_, sizeof(lf), &lf);
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
  family.copy(lf.lfFaceName, family.size());
  const std::u16string text = u"Printed by user";
  std::u16string face;
  auto measure_with_new_font = [&] {
    HFONT font = CreateFontIndirectW(&lf);
    SelectObject(dc_, font);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc_, text.c_str(), -1, &r, DT_CALCRECT | DT_NOCLIP);
    WCHAR name[LF_FACESIZE] = {};
    GetTextFaceW(dc_, LF_FACESIZE, name);
    face = name;
    SelectObject(dc_, font_);
    EXPECT_TRUE(DeleteObject(font));
    return r.right;
  };
  const LONG stand_in = measure_with_new_font();
  EXPECT_NE(face, family);
  EXPECT_EQ(measure_with_new_font(), stand_in);

  // The regular serif face installed under that family name.
  std::string file;
  for (const auto& f : morva::platform::fonts::family_faces(u"DejaVu Serif"))
    if (f->weight == FW_NORMAL && !f->italic) file = f->file;
  ASSERT_FALSE(file.empty());
  // Its family name in the name table's records, UTF-16 big-endian and
  // single-byte, with the last letter changed.
  std::string bytes = morva::test::read_file(file);
  std::string wide, narrow;
  for (char c : std::string("DejaVu Serif")) wide += {'\0', c}, narrow += c;
  for (const std::string& name : {wide, narrow})
    for (std::size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1))
      bytes[at + name.size() - 1] = 'g';
  morva::test::write_file(root.file("drive_c/Windows/Fonts/serig.ttf"), bytes);
  morva::platform::fonts::reload_installed_faces();
  const LONG installed = measure_with_new_font();
  EXPECT_EQ(face, family);
  EXPECT_NE(installed, stand_in);
}

}  // namespace
