// Font and string objects. A TrueType font object is realised by the
// engine through the font layer: its IFIMETRICS, its notional-to-device
// transform, and glyph bitmaps or outlines on request. A device font
// object carries the driver's own IFIMETRICS; its glyphs are the driver's.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>

#include "gdi_engine/engine_internal.h"
#include "win/errors.h"

namespace morva::platform::engine {

namespace {

// font_of and string_of compare these words with the one stored just after the record, so a
// foreign pointer, or a string passed as a font, is refused.
constexpr std::uint32_t kFontMagic = 0x464F4E54;    // "FONT"
constexpr std::uint32_t kStringMagic = 0x53545249;  // "STRI"
constexpr double kPi = 3.14159265358979323846;
// Bytes of GLYPHBITS blocks a font object keeps.
constexpr size_t kGlyphBitsBudget = 8u << 20;

// A glyph's GLYPHBITS block and its metrics, rendered once per font object.
struct GlyphBits {
  // A GLYPHBITS header followed by 1-bpp rows. Its size is what counts against kGlyphBitsBudget.
  std::vector<BYTE> block;
  GLYPHDATA data{};
};

// The FONTOBJ comes first, so the record's address is the object's. font stays null for a device
// font, and the functions below use that to tell the two kinds apart.
struct FontObject {
  FONTOBJ head{};
  std::uint32_t magic = kFontMagic;
  std::shared_ptr<fonts::FontInstance> font;
  std::vector<BYTE> ifi_block;  // a TrueType font's IFIMETRICS with its names
  // Points into ifi_block for a TrueType font and at the driver's own record for a device font.
  // delete_font frees neither.
  IFIMETRICS* ifi = nullptr;
  XFORMOBJ* xform = nullptr;
  // The answer of the last FONTOBJ_cGetGlyphs, valid until the next call.
  GLYPHDATA data{};
  // Holds the block of the last FO_GLYPHBITS answer, so data.gdf.pgb stays valid even for a glyph
  // that went over budget and was not kept in rendered.
  std::shared_ptr<const GlyphBits> bits;
  // The path of the last FO_PATHOBJ answer. It is deleted at the next FONTOBJ_cGetGlyphs or with
  // the font.
  PATHOBJ* path = nullptr;
  // Glyphs rendered so far: every string drawn with the font (a stamp
  // repeated over a sheet, the same font on every page) shares them.
  std::unordered_map<HGLYPH, std::shared_ptr<const GlyphBits>> rendered;
  // Sum of the block sizes held in rendered. Once the next block would push it past
  // kGlyphBitsBudget, new glyphs are still rendered but no longer kept.
  size_t rendered_bytes = 0;
  // The same glyphs by handle, in pages of 256 made on first use, for the
  // lookup of every glyph of every string.
  std::array<std::unique_ptr<std::array<const GlyphBits*, 256>>, 256> rendered_pages;
};

// The font's kept block of a glyph; null when it has none.
const GlyphBits* kept_glyph_bits(const FontObject* object, HGLYPH hg) {
  // A handle below 0x10000 is looked up in the two-level page table: the high byte picks the page
  // and the low byte the slot, so 0x1234 is page 0x12, slot 0x34. Larger handles fall back to the
  // hash map.
  if (hg < 0x10000) {
    const auto& page = object->rendered_pages[hg >> 8];
    return page ? (*page)[hg & 0xFF] : nullptr;
  }
  auto it = object->rendered.find(hg);
  return it == object->rendered.end() ? nullptr : it->second.get();
}

// The cast is sound only because head is the object's first member. A null record gives null.
FontObject* font_of(FONTOBJ* pfo) {
  auto* object = reinterpret_cast<FontObject*>(pfo);
  return object && object->magic == kFontMagic ? object : nullptr;
}

// Shared by every font object and every thread. The first value handed out is 1.
ULONG next_uniq() {
  static std::atomic<ULONG> counter{1};
  return counter++;
}

// Rounds to the nearest integer, with halves away from zero: 6/4 gives 2 and -6/4 gives -2.
LONG round_div(LONG v, LONG d) { return static_cast<LONG>(std::lround(static_cast<double>(v) / d)); }

// GLYPHBITS of a glyph (a blank pixel for a glyph without ink) and the
// glyph's metrics in GLYPHDATA.
bool render_glyph_bits(fonts::FontInstance* font, HGLYPH hg, std::vector<BYTE>* block, GLYPHDATA* data) {
  fonts::GlyphBitmap bitmap;
  fonts::GlyphMetrics metrics;
  // Both the bitmap and the metrics must be found, or nothing is written for the glyph.
  if (!font->render(hg, true, &bitmap) || !font->glyph_metrics(hg, &metrics)) return false;
  // A glyph with no ink becomes a 1x1 blank, so the block always has at least one pixel.
  const LONG width = std::max<LONG>(bitmap.width, 1), height = std::max<LONG>(bitmap.height, 1);
  // Bytes per 1-bpp row, padded to a whole byte: a width of 10 gives 2.
  const LONG row = (width + 7) / 8;
  // The header up to aj plus the rows, zero-filled so that padding and blank pixels are clear.
  block->assign(offsetof(GLYPHBITS, aj) + std::max<size_t>(static_cast<size_t>(row) * height, 1), 0);
  auto* gb = reinterpret_cast<GLYPHBITS*>(block->data());
  // Each axis takes the bitmap's offset only when the bitmap has extent on that axis; otherwise
  // the origin is 0.
  gb->ptlOrigin = {bitmap.width ? bitmap.left : 0, bitmap.height ? -bitmap.top : 0};
  gb->sizlBitmap = {width, height};
  for (LONG y = 0; y < bitmap.height; ++y)
    std::memcpy(gb->aj + y * row, bitmap.bits.data() + y * bitmap.pitch, bitmap.pitch);
  if (data) {
    *data = {};
    data->hg = hg;
    // The advance takes the same division by 4 that FONTOBJ_cGetGlyphs applies to outline points
    // when going from 1/64 pixel to 28.4: 640 becomes 160.
    data->fxD = round_div(metrics.advance_x, 4);
    // Pixel edges times 16 give 28.4 values: an origin x of 2 and a width of 5 give fxA 32 and
    // fxAB 112.
    data->fxA = gb->ptlOrigin.x * 16;
    data->fxAB = (gb->ptlOrigin.x + width) * 16;
    // The ink edges are positive above the baseline: an origin y of -7 and a height of 9 give a
    // top of 112 and a bottom of -32.
    data->fxInkTop = -gb->ptlOrigin.y * 16;
    data->fxInkBottom = -(gb->ptlOrigin.y + height) * 16;
    data->rclInk = {gb->ptlOrigin.x, gb->ptlOrigin.y, gb->ptlOrigin.x + width, gb->ptlOrigin.y + height};
    // The high parts of ptqD get the same rounded values as fxD, for x and y.
    data->ptqD.x.u.HighPart = round_div(metrics.advance_x, 4);
    data->ptqD.y.u.HighPart = round_div(metrics.advance_y, 4);
  }
  return true;
}

// The font object's block of a glyph, rendered on first use; null when the
// glyph cannot be rendered.
std::shared_ptr<const GlyphBits> glyph_bits(FontObject* object, HGLYPH hg) {
  // Kept glyphs are returned as they are. A glyph that was rendered earlier but not kept is
  // rendered again.
  if (auto it = object->rendered.find(hg); it != object->rendered.end()) return it->second;
  auto bits = std::make_shared<GlyphBits>();
  if (!render_glyph_bits(object->font.get(), hg, &bits->block, &bits->data)) return nullptr;
  // Over budget, the caller still gets the block, but only its own shared pointer holds it.
  if (object->rendered_bytes + bits->block.size() <= kGlyphBitsBudget) {
    object->rendered_bytes += bits->block.size();
    object->rendered.emplace(hg, bits);
    // The page entry is a raw pointer; the rendered map owns the block and keeps it alive.
    if (hg < 0x10000) {
      auto& page = object->rendered_pages[hg >> 8];
      if (!page) page = std::make_unique<std::array<const GlyphBits*, 256>>();
      (*page)[hg & 0xFF] = bits.get();
    }
  }
  return bits;
}

// Aligns to 2 bytes, because the names are 16-bit strings. The field gets the offset from the
// start of the block, which is also the start of the IFIMETRICS. The zero terminator comes from
// resize: a block of 0x101 bytes is padded to 0x102, and "Ab" then adds 6 bytes.
void put_name(std::vector<BYTE>* block, PTRDIFF* field, const std::u16string& name) {
  while (block->size() % 2) block->push_back(0);
  *field = static_cast<PTRDIFF>(block->size());
  const size_t at = block->size();
  block->resize(at + (name.size() + 1) * 2, 0);
  std::memcpy(block->data() + at, name.data(), name.size() * 2);
}

// The IFIMETRICS of a TrueType face, names after the record.
std::vector<BYTE> truetype_ifimetrics(const fonts::FontMatch& match) {
  // The caller must have checked that match.face is not null; create_font_truetype does so.
  const fonts::FaceInfo& face = *match.face;
  IFIMETRICS ifi{};
  ifi.jWinCharSet = match.charset;
  ifi.jWinPitchAndFamily = static_cast<BYTE>(face.family_class | (face.fixed_pitch ? FIXED_PITCH : VARIABLE_PITCH));
  ifi.usWinWeight = static_cast<USHORT>(face.weight);
  ifi.flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_RETURNS_OUTLINES | FM_INFO_RETURNS_BITMAPS |
               FM_INFO_1BPP | FM_INFO_RIGHT_HANDED;
  if (face.fixed_pitch) ifi.flInfo |= FM_INFO_CONSTANT_WIDTH | FM_INFO_OPTICALLY_FIXED_PITCH;
  // Only the low seven bits of the face's selection flags are kept.
  ifi.fsSelection = static_cast<USHORT>(face.fs_selection & 0x7F);
  ifi.fsType = face.fs_type;
  ifi.fwdUnitsPerEm = static_cast<FWORD>(face.units_per_em);
  ifi.fwdLowestPPEm = 9;
  ifi.fwdWinAscender = face.win_ascent;
  ifi.fwdWinDescender = face.win_descent;
  ifi.fwdMacAscender = face.hhea_ascender;
  ifi.fwdMacDescender = face.hhea_descender;
  ifi.fwdMacLineGap = face.hhea_line_gap;
  ifi.fwdTypoAscender = face.typo_ascender;
  ifi.fwdTypoDescender = face.typo_descender;
  ifi.fwdTypoLineGap = face.typo_line_gap;
  ifi.fwdAveCharWidth = face.avg_char_width;
  ifi.fwdMaxCharInc = face.max_advance;
  ifi.fwdCapHeight = face.cap_height;
  ifi.fwdXHeight = face.x_height;
  ifi.fwdSubscriptXSize = face.subscript_x_size;
  ifi.fwdSubscriptYSize = face.subscript_y_size;
  ifi.fwdSubscriptXOffset = face.subscript_x_offset;
  ifi.fwdSubscriptYOffset = face.subscript_y_offset;
  ifi.fwdSuperscriptXSize = face.superscript_x_size;
  ifi.fwdSuperscriptYSize = face.superscript_y_size;
  ifi.fwdSuperscriptXOffset = face.superscript_x_offset;
  ifi.fwdSuperscriptYOffset = face.superscript_y_offset;
  ifi.fwdUnderscoreSize = face.underline_thickness;
  ifi.fwdUnderscorePosition = face.underline_position;
  ifi.fwdStrikeoutSize = face.strikeout_size;
  ifi.fwdStrikeoutPosition = face.strikeout_position;
  ifi.chFirstChar = 0x20;
  ifi.chLastChar = 0xFF;
  ifi.chDefaultChar = 0x1F;
  ifi.chBreakChar = 0x20;
  ifi.wcFirstChar = face.first_char;
  ifi.wcLastChar = face.last_char;
  ifi.wcDefaultChar = 0x1F;
  ifi.wcBreakChar = 0x20;
  ifi.ptlBaseline = {1, 0};
  ifi.ptlAspect = {1, 1};
  ifi.ptlCaret = {0, 1};
  // The box's top takes the face's largest y and its bottom the smallest.
  ifi.rclFontBox = {face.x_min, face.y_max, face.x_max, face.y_min};
  std::memcpy(ifi.achVendId, face.vendor, 4);
  std::memcpy(&ifi.panose, face.panose, sizeof(ifi.panose));
  // Room for the record is reserved first and the names are appended after it. The record is
  // copied in last, once the name offsets and cjThis are known.
  std::vector<BYTE> block(sizeof(IFIMETRICS));
  put_name(&block, &ifi.dpwszFamilyName, face.family);
  put_name(&block, &ifi.dpwszStyleName, face.style);
  put_name(&block, &ifi.dpwszFaceName, face.full_name);
  put_name(&block, &ifi.dpwszUniqueName, face.full_name);
  while (block.size() % 4) block.push_back(0);
  ifi.cjThis = static_cast<ULONG>(block.size());
  std::memcpy(block.data(), &ifi, sizeof(ifi));
  return block;
}

// glyphs is a copy of the caller's array. defs runs parallel to it, and each glyph's pgdf points
// into defs. bits holds the blocks the font did not keep. text backs pwszOrg. batch 0 means the
// whole string is handed out at once. next is the index of the next glyph to enumerate.
struct StringObject {
  STROBJ head{};
  std::uint32_t magic = kStringMagic;
  FontObject* font = nullptr;
  std::vector<GLYPHPOS> glyphs;
  std::vector<GLYPHDEF> defs;
  std::map<HGLYPH, std::shared_ptr<const GlyphBits>> bits;  // one GLYPHBITS block per glyph
  std::u16string text;
  ULONG batch = 0;
  size_t next = 0;
};

StringObject* string_of(STROBJ* pstro) {
  auto* object = reinterpret_cast<StringObject*>(pstro);
  return object && object->magic == kStringMagic ? object : nullptr;
}

// Points the glyphs [from, to) at their bitmaps, rendering each once.
void fill_glyph_bits(StringObject* str, size_t from, size_t to) {
  // For a device font, or a foreign font record, the glyphs keep a null pgdf.
  if (!str->font || !str->font->font) return;
  for (size_t i = from; i < to; ++i) {
    const HGLYPH hg = str->glyphs[i].hg;
    // A glyph the font keeps lives as long as the font, which outlives its
    // strings: the string points at it without holding it.
    const GlyphBits* bits = kept_glyph_bits(str->font, hg);
    if (!bits) {
      auto it = str->bits.find(hg);
      if (it == str->bits.end()) {
        auto made = glyph_bits(str->font, hg);
        // A glyph that cannot be rendered keeps a null pgdf, and the loop goes on to the next
        // glyph.
        if (!made) continue;
        it = str->bits.emplace(hg, std::move(made)).first;
      }
      bits = it->second.get();
    }
    // Several glyphs with the same handle point at the same block.
    str->defs[i].pgb = reinterpret_cast<GLYPHBITS*>(const_cast<BYTE*>(bits->block.data()));
    // pgdf points into defs, so defs must not be reallocated while the string is in use.
    str->glyphs[i].pgdf = &str->defs[i];
  }
}

}  // namespace

// Returns null when there is no font instance or the match has no face. The IFIMETRICS is built
// from the face and owned by the object.
FONTOBJ* create_font_truetype(std::shared_ptr<fonts::FontInstance> font, LONG dpi) {
  if (!font || !font->match().face) return nullptr;
  auto* object = new FontObject;
  const fonts::FontMatch& match = font->match();
  const fonts::FontScale& scale = font->scale();
  object->ifi_block = truetype_ifimetrics(match);
  object->ifi = reinterpret_cast<IFIMETRICS*>(object->ifi_block.data());
  const double upem = match.face->units_per_em;
  // Scale from font units to device pixels: an em height of 32 pixels on a 2048-unit em gives
  // 0.015625. An em width of 0 means the width scale equals the height scale.
  const double sy = scale.em_height / upem;
  const double sx = (scale.em_width > 0 ? scale.em_width : scale.em_height) / upem;
  // The angle is in tenths of a degree: 900 becomes pi/2.
  const double a = scale.angle / 10.0 * kPi / 180.0;
  // Notional space runs with y downward, as device space does.
  XFORML m{static_cast<FLOATL>(sx * std::cos(a)), static_cast<FLOATL>(-sx * std::sin(a)),
           static_cast<FLOATL>(sy * std::sin(a)), static_cast<FLOATL>(sy * std::cos(a)), 0, 0};
  // The font object owns this transform; delete_font deletes it.
  object->xform = create_xform(m);
  FONTOBJ& fo = object->head;
  fo.iUniq = next_uniq();
  fo.iFace = 0;
  fo.cxMax = static_cast<ULONG>(font->text_metrics().tmMaxCharWidth);
  fo.flFontType = FO_TYPE_TRUETYPE | (match.simulate_bold ? FO_SIM_BOLD : 0) |
                  (match.simulate_italic ? FO_SIM_ITALIC : 0);
  fo.iTTUniq = fo.iUniq;
  // The face's address, so fonts built on the same face share iFile.
  fo.iFile = reinterpret_cast<ULONG_PTR>(match.face.get());
  fo.sizLogResPpi = {dpi, dpi};
  // Point size from the pixel em height: 50 pixels at 600 dpi give 6 points. A dpi of 0 or less is
  // taken as 96.
  fo.ulStyleSize = static_cast<ULONG>(std::lround(scale.em_height * 72.0 / (dpi > 0 ? dpi : 96)));
  // Moved last: font is still read through the lines above, and it is empty after the move.
  object->font = std::move(font);
  return &fo;
}

// The driver's IFIMETRICS is kept by pointer, not copied. font stays null, so FONTOBJ_cGetGlyphs
// returns 0 for this font and its strings get no glyph bits.
FONTOBJ* create_font_device(ULONG face, IFIMETRICS* ifi, const XFORML& xform, LONG dpi, FLONG simulations) {
  auto* object = new FontObject;
  object->ifi = ifi;
  object->xform = create_xform(xform);
  FONTOBJ& fo = object->head;
  fo.iUniq = next_uniq();
  fo.iFace = face;
  fo.flFontType = FO_TYPE_DEVICE | (simulations & (FO_SIM_BOLD | FO_SIM_ITALIC));
  fo.sizLogResPpi = {dpi, dpi};
  if (ifi) {
    // Em height in pixels is the length of (eM21, eM22) times the em units: 0.02 times 2500 gives
    // 50 pixels, which is 6 points at 600 dpi.
    const double height = std::hypot(xform.eM21, xform.eM22) * ifi->fwdUnitsPerEm;
    fo.ulStyleSize = static_cast<ULONG>(std::lround(height * 72.0 / (dpi > 0 ? dpi : 96)));
    // Without an IFIMETRICS, both ulStyleSize and cxMax stay 0.
    fo.cxMax = static_cast<ULONG>(std::lround(std::hypot(xform.eM11, xform.eM12) * ifi->fwdMaxCharInc));
  }
  return &fo;
}

// Strings made with this font point at its kept blocks, so they must be deleted before the font. A
// device font's IFIMETRICS is left to the driver.
void delete_font(FONTOBJ* pfo) {
  FontObject* object = font_of(pfo);
  if (!object) return;
  if (object->path) EngDeletePath(object->path);
  delete_xform(object->xform);
  delete object;
}

// Null for a device font or a foreign record.
fonts::FontInstance* font_instance(FONTOBJ* pfo) {
  FontObject* object = font_of(pfo);
  return object ? object->font.get() : nullptr;
}

namespace {

// The last deleted string, kept for the next: text drawn call after call
// reuses its buffers instead of allocating them again.
std::atomic<StringObject*> g_spare_string{nullptr};

}  // namespace

STROBJ* create_string(FONTOBJ* pfo, const std::vector<GLYPHPOS>& glyphs, const std::u16string& text, FLONG accel,
                      ULONG char_inc, const RECTL& background, ULONG batch) {
  // Exchanging with null leaves no spare behind, so two callers never get the same object. Acquire
  // pairs with the exchange in delete_string.
  StringObject* str = g_spare_string.exchange(nullptr, std::memory_order_acquire);
  if (str) {
    // A reused object gets a fresh record, while its vectors keep their room and are overwritten
    // below.
    str->head = STROBJ{};
    str->next = 0;
  } else {
    str = new StringObject;
  }
  // A foreign font record gives a null font, and then no glyph gets bits.
  str->font = font_of(pfo);
  str->glyphs = glyphs;
  str->defs.assign(glyphs.size(), GLYPHDEF{});
  str->text = text;
  str->batch = batch;
  STROBJ& so = str->head;
  so.cGlyphs = static_cast<ULONG>(glyphs.size());
  so.flAccel = accel;
  so.ulCharInc = char_inc;
  so.rclBkGround = background;
  // Points into str->text and stays valid until the string is deleted or reused.
  so.pwszOrg = str->text.empty() ? nullptr : str->text.data();
  // With batch 0 the bits are filled now and pgp is set. Otherwise pgp stays null and STROBJ_bEnum
  // fills each batch as it goes.
  if (batch == 0) {
    fill_glyph_bits(str, 0, str->glyphs.size());
    so.pgp = str->glyphs.data();
  }
  return &so;
}

void delete_string(STROBJ* pstro) {
  StringObject* str = string_of(pstro);
  if (!str) return;
  // Glyphs rendered for this string alone go with it.
  str->bits.clear();
  str->font = nullptr;
  // This string becomes the spare, and the previous spare, if any, is deleted.
  delete g_spare_string.exchange(str, std::memory_order_acq_rel);
}

}  // namespace morva::platform::engine

using namespace morva::platform;
using namespace morva::platform::engine;

extern "C" XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  FontObject* object = font_of(pfo);
  return object ? object->xform : nullptr;
}

extern "C" IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo) {
  FontObject* object = font_of(pfo);
  return object ? object->ifi : nullptr;
}

// Only phg[0] is answered, and a success always returns 1. The answer lives in object->data and is
// overwritten by the next call. A path handed out by the previous call is deleted first, so a
// driver must be done with it before calling again.
extern "C" ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  FontObject* object = font_of(pfo);
  if (!object || !object->font || cGlyph == 0 || !phg || !ppvGlyph) return 0;
  if (object->path) {
    EngDeletePath(object->path);
    object->path = nullptr;
  }
  const HGLYPH hg = phg[0];
  if (iMode == FO_GLYPHBITS) {
    // Held in object->bits, so pgb stays valid even for a block the font did not keep.
    object->bits = glyph_bits(object, hg);
    if (!object->bits) return 0;
    object->data = object->bits->data;
    object->data.gdf.pgb = reinterpret_cast<GLYPHBITS*>(const_cast<BYTE*>(object->bits->block.data()));
  } else if (iMode == FO_PATHOBJ) {
    fonts::GlyphOutline outline;
    fonts::GlyphMetrics metrics;
    if (!object->font->outline(hg, &outline) || !object->font->glyph_metrics(hg, &metrics)) return 0;
    object->path = EngCreatePath();
    // 1/64 pixel to 28.4.
    auto fix = [](const POINT& p) { return POINTFIX{round_div(p.x, 4), round_div(p.y, 4)}; };
    for (size_t i = 0; i < outline.points.size();) {
      // The close flag is stripped to find the point type, then checked again after the point is
      // consumed.
      const BYTE type = outline.types[i] & ~PT_CLOSEFIGURE;
      if (type == PT_MOVETO) {
        PATHOBJ_bMoveTo(object->path, fix(outline.points[i]));
        ++i;
      } else if (type == PT_BEZIERTO && i + 2 < outline.points.size()) {
        POINTFIX curve[3] = {fix(outline.points[i]), fix(outline.points[i + 1]), fix(outline.points[i + 2])};
        PATHOBJ_bPolyBezierTo(object->path, curve, 3);
        i += 3;
      } else {
        POINTFIX line = fix(outline.points[i]);
        PATHOBJ_bPolyLineTo(object->path, &line, 1);
        ++i;
      }
      // types[i - 1] belongs to the last point just consumed, whichever branch ran.
      if (outline.types[i - 1] & PT_CLOSEFIGURE) PATHOBJ_bCloseFigure(object->path);
    }
    object->data = {};
    object->data.hg = hg;
    object->data.gdf.ppo = object->path;
    object->data.fxD = round_div(metrics.advance_x, 4);
    object->data.ptqD.x.u.HighPart = object->data.fxD;
    object->data.ptqD.y.u.HighPart = round_div(metrics.advance_y, 4);
    // The ink box is taken from the metrics as it is, without conversion.
    object->data.rclInk = metrics.box;
  } else {
    // Any other mode leaves *ppvGlyph untouched.
    return 0;
  }
  *ppvGlyph = &object->data;
  return 1;
}

extern "C" void STROBJ_vEnumStart(STROBJ* pstro) {
  if (StringObject* str = string_of(pstro)) str->next = 0;
}

extern "C" BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  StringObject* str = string_of(pstro);
  if (!str || !pc || !ppgpos) return DDI_ERROR;
  // A string made with batch 0 has pgp set, and the whole array is handed out in one call. FALSE
  // means nothing more follows.
  if (str->head.pgp || str->batch == 0) {
    *pc = str->head.cGlyphs;
    *ppgpos = str->glyphs.data();
    return FALSE;
  }
  const size_t from = str->next;
  // Ten glyphs in batches of 4 give 0-4 (TRUE), 4-8 (TRUE), then 8-10 (FALSE). A call after the
  // end gives a count of 0 and FALSE.
  const size_t to = std::min(str->glyphs.size(), from + str->batch);
  fill_glyph_bits(str, from, to);
  *pc = static_cast<ULONG>(to - from);
  *ppgpos = str->glyphs.data() + from;
  str->next = to;
  return to < str->glyphs.size() ? TRUE : FALSE;
}
