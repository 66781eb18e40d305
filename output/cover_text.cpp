// The cover page's text written into the document: the device fonts of
// the cover's font kinds come from the database (global field 27), the
// resolution from the PDEV.
#include "output/cover_text.h"

#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "render/pdl_writer.h"
#include "settings/database/ddd_queries.h"
#include "win/fonts.h"

namespace morva::gfx {

namespace {

namespace fonts = platform::fonts;

// The installed faces that draw the cover's characters its device fonts
// lack: for each character the first upright, non-symbol family that has
// it, opened at the sizes the cover asks for.
class OtherFaces {
 public:
  explicit OtherFaces(LONG yres) : yres_(yres) {}
  // The font of the family that has `ch` at `size` tenths of a point and
  // the character's glyph there; null when no face has it.
  std::pair<fonts::FontInstance*, UINT> glyph(char32_t ch, LONG size) {
    auto found = family_of_.find(ch);
    if (found == family_of_.end()) found = family_of_.emplace(ch, find_family(ch)).first;
    if (!found->second.face) return {nullptr, 0};
    auto& font = sized_[{found->second.face->family, size}];
    if (!font) font = fonts::open_font(found->second, {size * yres_ / 720.0, 0, 0});
    const UINT glyph = font ? font->glyph_index(ch) : 0;
    return {glyph ? font.get() : nullptr, glyph};
  }
  // The character's advance in device dots, or -1.
  float advance(char32_t ch, LONG size) {
    const auto [font, glyph] = this->glyph(ch, size);
    fonts::GlyphMetrics m;
    if (!font || !font->glyph_metrics(glyph, &m)) return -1.0f;
    return static_cast<float>(m.advance_x) / 64.0f;
  }

 private:
  static fonts::FontMatch find_family(char32_t ch) {
    for (const fonts::Face& face : fonts::installed_faces()) {
      if (!face || face->italic || face->symbol || face->family.empty() || face->weight > FW_MEDIUM) continue;
      fonts::FontMatch match;
      match.face = face;
      const auto probe = fonts::open_font(match, {32, 0, 0});
      if (probe && probe->glyph_index(ch) != 0) return match;
    }
    return {};
  }
  LONG yres_;
  std::map<char32_t, fonts::FontMatch> family_of_;
  std::map<std::pair<std::u16string, LONG>, std::shared_ptr<fonts::FontInstance>> sized_;
};

// Each character drawn from another face as a stencil of its black-and-white
// glyph at its place on the baseline, painted in the black the cover's text
// block has set.
INT draw_other_glyphs(PDEV* pdev, OtherFaces* faces, const std::vector<CoverOtherGlyph>& glyphs) {
  for (const CoverOtherGlyph& g : glyphs) {
    const auto [font, glyph] = faces->glyph(g.ch, g.size);
    fonts::GlyphBitmap bitmap;
    if (!font || !font->render(glyph, true, &bitmap) || !bitmap.one_bit) return -1;
    if (bitmap.width <= 0 || bitmap.height <= 0) continue;  // a blank glyph
    const std::size_t row = (static_cast<std::size_t>(bitmap.width) + 7) / 8;
    std::vector<BYTE> rows(row * static_cast<std::size_t>(bitmap.height));
    for (LONG y = 0; y < bitmap.height; ++y)
      for (std::size_t x = 0; x < row; ++x)
        rows[static_cast<std::size_t>(y) * row + x] =
            bitmap.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.pitch) + x];
    const float m[6] = {1, 0, 0, 1, 0, 0};
    if (PdlWriter_PutStencil(pdev->writer, std::floor(g.x) + static_cast<float>(bitmap.left),
                             std::floor(g.y) - static_cast<float>(bitmap.top), static_cast<std::size_t>(bitmap.width),
                             static_cast<std::size_t>(bitmap.height), 0, m, static_cast<DWORD>(rows.size())) != 0 ||
        PdlWriter_WriteData(pdev->writer, rows.data(), rows.size()) != 0)
      return -1;
  }
  return 0;
}

// The outline faces that draw the cover's device fonts: for each font
// kind the TrueType face the font layer gives for the device font's name,
// character set and pitch, opened at the sizes the cover asks for.
class PrintedFaces {
 public:
  explicit PrintedFaces(LONG xres) : xres_(xres) {}
  // The character's advance in device dots along x, or -1 when the face
  // lacks it (or there is no face).
  float advance(const DeviceFontBlock* block, LONG kind, char32_t ch, LONG size) {
    if (!block || block->ifi.size() < sizeof(IFIMETRICS) || ch > 0xFFFF) return -1.0f;
    auto& font = sized_[{kind, size}];
    if (!font) {
      const IFIMETRICS* ifi = reinterpret_cast<const IFIMETRICS*>(block->ifi.data());
      LOGFONTW lf{};
      lf.lfCharSet = ifi->jWinCharSet;
      lf.lfPitchAndFamily = ifi->jWinPitchAndFamily;
      const std::size_t at = static_cast<std::size_t>(ifi->dpwszFamilyName);
      for (std::size_t i = 0; i < LF_FACESIZE - 1 && at + 2 * i + 1 < block->ifi.size(); ++i) {
        const WCHAR c = static_cast<WCHAR>(block->ifi[at + 2 * i] | block->ifi[at + 2 * i + 1] << 8);
        if (!c) break;
        lf.lfFaceName[i] = c;
      }
      const fonts::FontMatch match = fonts::match_font(lf);
      font = match.face ? fonts::open_font(match, {size * xres_ / 720.0, 0, 0}) : nullptr;
      if (!font) return -1.0f;
    }
    const UINT glyph = font->glyph_index(ch);
    fonts::GlyphMetrics m;
    if (!glyph || !font->glyph_metrics(glyph, &m)) return -1.0f;
    return static_cast<float>(m.advance_x) / 64.0f;
  }

 private:
  LONG xres_;
  std::map<std::pair<LONG, LONG>, std::shared_ptr<fonts::FontInstance>> sized_;
};

LONG resolution(PDEV* pdev, WORD ddmid) {
  const LONG v = PdevGetNumber(pdev, ddmid);
  return v > 0 ? v : PdevResolution(pdev);
}

// The device font block of a cover font kind (named by the database), or null.
const DeviceFontBlock* block_of_kind(PDEV* pdev, LONG kind, WORD* id) {
  if (!pdev->database || !pdev->device_fonts) return nullptr;
  const WORD index = kind == 2 ? 1 : 0;
  if (DddGetFieldCount(&pdev->database->main, 27) <= index) return nullptr;
  *id = static_cast<WORD>(DddGetFieldValue(&pdev->database->main, 27, 2, index));
  for (const auto& b : pdev->device_fonts->blocks)
    if (b->font_id == *id && b->lookup_ok) return b.get();
  return nullptr;
}

CoverTextContext context(PDEV* pdev, LONG left_offset) {
  CoverTextContext c{resolution(pdev, 20), resolution(pdev, 21), left_offset, nullptr, nullptr, nullptr};
  c.font = [pdev](LONG kind, WORD* id) -> const DeviceFontMetrics* {
    const DeviceFontBlock* b = block_of_kind(pdev, kind, id);
    return b ? &b->lookup : nullptr;
  };
  return c;
}

INT write_all(PDEV* pdev, const std::vector<BYTE>& block) {
  return PdlWriter_WriteText(pdev->writer, block.size(), reinterpret_cast<const char*>(block.data())) == 0 ? 0 : -1;
}

}  // namespace

INT WriteCoverText(PDEV* pdev, const std::vector<CoverTextItem>& items, LONG left_offset) {
  if (!IsValidPdev(pdev) || !pdev->writer) return -1;
  CoverTextContext c = context(pdev, left_offset);
  OtherFaces faces(c.yres);
  c.other_face = [&faces](char32_t ch, LONG size) { return faces.advance(ch, size); };
  PrintedFaces printed(c.xres);
  c.printed_width = [pdev, &printed](LONG kind, char32_t ch, LONG size) {
    WORD id = 0;
    return printed.advance(block_of_kind(pdev, kind, &id), kind, ch, size);
  };
  const INT size = CoverTextBlockSize(c, items);
  std::vector<BYTE> block;
  CoverTextLacks lacks;
  if (size < 0 || BuildCoverTextBlock(c, items, &block, &lacks) != size) return -1;
  if (write_all(pdev, block) != 0 || draw_other_glyphs(pdev, &faces, lacks.drawn) != 0) return -1;
  fonts::note_unprintable_characters(lacks.unprintable);
  return 0;
}

INT WriteDocumentNameBlock(PDEV* pdev) {
  if (!IsValidPdev(pdev) || !pdev->writer) return -1;
  const WCHAR* path = PdevGetString(pdev, 1830);
  const std::vector<BYTE> block = DocumentNameBlock(path ? std::u16string(path) : std::u16string());
  return block.empty() ? 0 : write_all(pdev, block);
}

}  // namespace morva::gfx
