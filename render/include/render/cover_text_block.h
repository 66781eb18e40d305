// The text block of a fax cover page: positioned items set in the
// printer's resident fonts, written as one ready block of operators in
// which every character is placed by the width it prints at.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "render/device_fonts.h"
#include "win/types.h"

namespace morva::gfx {

// One positioned text: tenths of a millimetre from the page's top left,
// size in tenths of a point, the font kind (1 or 2) choosing the device
// font named by the database.
struct CoverTextItem {
  LONG x, y;
  LONG size;
  LONG font_kind;
  std::u16string text;
};

struct CoverTextContext {
  LONG xres, yres;    // dots per inch
  LONG left_offset;   // device dots taken off every x
  // The metrics and id of the device font of a font kind, or null.
  std::function<const DeviceFontMetrics*(LONG kind, WORD* id)> font;
  // For a character the code page or the device font cannot show: its
  // advance in device dots at a size (tenths of a point) in another face
  // that has it, or a negative number when no face has it. Unset: such a
  // character prints as '?'.
  std::function<float(char32_t ch, LONG size)> other_face;
  // For a character the device font of a kind has: its advance in device
  // dots at a size as it prints (in the outline face that draws the
  // device font), or a negative number for the device font's own width.
  // Unset: the device font's widths.
  std::function<float(LONG kind, char32_t ch, LONG size)> printed_width;
};

// A character of an item drawn from another face: where its origin lies
// on the baseline (device dots) and its size in tenths of a point.
struct CoverOtherGlyph {
  char32_t ch;
  float x, y;
  LONG size;
};
// What the block could not set in the device font: the characters drawn
// from another face (their place in the device text left blank) and those
// no face has, printed as '?'.
struct CoverTextLacks {
  std::vector<CoverOtherGlyph> drawn;
  std::vector<char32_t> unprintable;
};

// The block's size from what it will hold; -1 when an item's font or a
// character's width is missing.
INT CoverTextBlockSize(const CoverTextContext& c, const std::vector<CoverTextItem>& items);
// The block: clip reset, fill mode, raster operation, black; per item the
// font when its kind changes, the text matrix when its size changes, and
// the text with one advance per character. The bytes appended, or -1
// (nothing appended) when an item fails.
INT BuildCoverTextBlock(const CoverTextContext& c, const std::vector<CoverTextItem>& items, std::vector<BYTE>* out,
                        CoverTextLacks* lacks = nullptr);
// The "Eg" block of a document name: the file name without folder and
// extension, in the ANSI code page (at most 255 bytes); empty for an
// empty name.
std::vector<BYTE> DocumentNameBlock(const std::u16string& path);

}  // namespace morva::gfx
