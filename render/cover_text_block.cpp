// The cover page's text block and the document-name block. The block is
// sized from exactly what is written, so that a double-byte character
// (one advance, two text bytes) never leaves unwritten bytes behind.
#include "render/cover_text_block.h"

#include <cstring>

#include "render/pdl_text.h"
#include "win/codepage.h"

namespace morva::gfx {

namespace {

constexpr std::size_t kMaxItemBytes = 258;
constexpr std::size_t kHeadBytes = 19;  // AR, AK, AL, AM
constexpr std::size_t kFontBytes = 4;   // DA
constexpr std::size_t kMatrixBytes = 26;  // Db

struct Prepared {
  WORD font_id = 0;
  std::vector<float> advances;
  std::vector<WORD> codes;  // one per character: a byte, or a double-byte pair
  float x = 0, y = 0;
  std::vector<CoverOtherGlyph> drawn;  // x: the advance before the character
  std::vector<char32_t> unprintable;
};

// Big-endian values into a byte string.
struct Out {
  std::string b;
  void byte(DWORD v) { b += static_cast<char>(v & 0xFF); }
  void w(DWORD v) { byte(v >> 8), byte(v); }
  void d(DWORD v) { w(v >> 16), w(v & 0xFFFF); }
  void f(float v) {
    DWORD bits;
    std::memcpy(&bits, &v, 4);
    d(bits);
  }
  void op(const char name[3]) { b.append(name, 2); }
};

std::string to_ansi(const std::u16string& text, std::size_t max_bytes) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  PdlTextWithoutControls(out.data(), out.size());
  if (out.size() > max_bytes) {
    // Never cut a double-byte character in two.
    std::size_t keep = 0;
    while (keep < max_bytes) {
      const std::size_t step = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(out[keep])) ? 2 : 1;
      if (keep + step > max_bytes) break;
      keep += step;
    }
    out.resize(keep);
  }
  return out;
}

// One character of an item in the code page: its bytes (a control made
// '?'), none when the code page has no bytes for it.
std::string character_bytes(char32_t ch) {
  if (ch > 0xFFFF) return {};
  const WCHAR wide = static_cast<WCHAR>(ch);
  char bytes[2] = {};
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, 0, &wide, 1, bytes, 2, nullptr, &used_default);
  if (n <= 0 || used_default) return {};
  std::string out(bytes, static_cast<std::size_t>(n));
  PdlTextWithoutControls(out.data(), out.size());
  return out;
}

bool PrepareCoverItem(const CoverTextContext& c, const CoverTextItem& item, Prepared* out) {
  const DeviceFontMetrics* font = c.font ? c.font(item.font_kind, &out->font_id) : nullptr;
  if (!font) return false;
  const double scale = static_cast<double>(c.xres) * item.size / 720000.0;
  const int question = LookupDeviceFontGlyph(font, '?');
  const int space = LookupDeviceFontGlyph(font, ' ');
  std::size_t bytes = 0;
  float pen = 0;
  for (std::size_t i = 0; i < item.text.size(); ++i) {
    char32_t ch = item.text[i];
    std::size_t units = 1;
    if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < item.text.size() && item.text[i + 1] >= 0xDC00 &&
        item.text[i + 1] < 0xE000) {
      ch = 0x10000 + ((ch - 0xD800) << 10) + (item.text[i + 1] - 0xDC00);
      units = 2;
    }
    const std::string ansi = ch >= 0xD800 && ch < 0xE000 ? std::string() : character_bytes(ch);
    WORD code = 0;
    int width = -1;
    if (!ansi.empty()) {
      code = ansi.size() == 2 ? static_cast<WORD>((static_cast<BYTE>(ansi[0]) << 8) | static_cast<BYTE>(ansi[1]))
                              : static_cast<BYTE>(ansi[0]);
      width = LookupDeviceFontGlyph(font, code);
    }
    float advance = 0;
    bool other = false;
    if (width >= 0) {
      // The printer draws the device font's characters with the outlines
      // of a face whose widths may differ from the font's table: the
      // characters go at the widths they print at, so that none runs into
      // the next.
      const float printed = c.printed_width ? c.printed_width(item.font_kind, ch, item.size) : -1.0f;
      advance = printed >= 0 ? printed : static_cast<float>(width * scale);
    } else {
      // A character the printer's font cannot show (a letter of a name in
      // another script) comes from an installed face that has it, its place
      // in the device text left blank; one no face has is printed as '?',
      // so that one letter does not cost the whole fax its cover page. A
      // font without '?' (or without a blank) still fails the item.
      const float other_advance = c.other_face && space >= 0 ? c.other_face(ch, item.size) : -1.0f;
      other = other_advance >= 0;
      if (!other && question < 0) return false;
      code = other ? ' ' : '?';
      advance = other ? other_advance : static_cast<float>(question * scale);
    }
    const std::size_t size = code > 0xFF ? 2 : 1;
    if (bytes + size > kMaxItemBytes) break;
    if (other) out->drawn.push_back({ch, pen, 0, item.size});
    else if (width < 0) out->unprintable.push_back(ch);
    bytes += size;
    out->advances.push_back(advance);
    out->codes.push_back(code);
    pen += advance;
    i += units - 1;
  }
  out->x = static_cast<float>(item.x * c.xres / 254 - c.left_offset);
  out->y = static_cast<float>(item.y * c.yres / 254);
  for (CoverOtherGlyph& g : out->drawn) {
    g.x += out->x;
    g.y = out->y;
  }
  return true;
}

// The text operator's codes are 16-bit with a byte count, as every text
// run has them: one code per character, so an odd number of ANSI bytes
// cannot break the stream.
std::size_t text_bytes(const Prepared& p) { return 15 + 4 * p.advances.size() + 2 * p.codes.size(); }

}  // namespace

INT CoverTextBlockSize(const CoverTextContext& c, const std::vector<CoverTextItem>& items) {
  std::size_t size = kHeadBytes;
  LONG kind = -1, text_size = -1;
  for (const CoverTextItem& item : items) {
    Prepared p;
    if (!PrepareCoverItem(c, item, &p)) return -1;
    if (item.font_kind != kind) size += kFontBytes;
    if (item.size != text_size) size += kMatrixBytes;
    size += text_bytes(p);
    kind = item.font_kind;
    text_size = item.size;
  }
  return static_cast<INT>(size);
}

INT BuildCoverTextBlock(const CoverTextContext& c, const std::vector<CoverTextItem>& items, std::vector<BYTE>* out,
                        CoverTextLacks* lacks) {
  if (!out) return -1;
  CoverTextLacks found;
  Out o;
  o.op("AR");
  o.op("AK"), o.byte(2);
  o.op("AL"), o.byte(1), o.d(13);
  o.op("AM"), o.byte(2), o.byte(4), o.byte(0), o.byte(0), o.byte(0);
  LONG kind = -1, text_size = -1;
  for (const CoverTextItem& item : items) {
    Prepared p;
    if (!PrepareCoverItem(c, item, &p)) return -1;
    found.drawn.insert(found.drawn.end(), p.drawn.begin(), p.drawn.end());
    found.unprintable.insert(found.unprintable.end(), p.unprintable.begin(), p.unprintable.end());
    if (item.font_kind != kind) o.op("DA"), o.w(p.font_id | 2);
    if (item.size != text_size) {
      o.op("Db");
      o.f(static_cast<float>(item.size * c.xres) / 720.0f), o.f(0), o.f(0);
      o.f(-static_cast<float>(item.size * c.yres) / 720.0f), o.f(0), o.f(0);
    }
    o.op("Dd"), o.f(p.x), o.f(p.y), o.byte(2), o.w(static_cast<DWORD>(p.advances.size()));
    for (float a : p.advances) o.f(a);
    o.w(static_cast<DWORD>(2 * p.codes.size()));
    for (WORD code : p.codes) o.w(code);
    kind = item.font_kind;
    text_size = item.size;
  }
  const std::size_t at = out->size();
  out->resize(at + o.b.size());
  std::memcpy(out->data() + at, o.b.data(), o.b.size());
  if (lacks) *lacks = std::move(found);
  return static_cast<INT>(o.b.size());
}

std::vector<BYTE> DocumentNameBlock(const std::u16string& path) {
  std::u16string name = path;
  const std::size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos) name.erase(dot);
  const std::string ansi = to_ansi(name, 255);
  if (ansi.empty()) return {};
  Out o;
  o.op("Eg"), o.w(static_cast<DWORD>(ansi.size()));
  o.b += ansi;
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) o.f(v);
  o.byte(0);
  std::vector<BYTE> block(o.b.size());
  std::memcpy(block.data(), o.b.data(), o.b.size());
  return block;
}

}  // namespace morva::gfx
