// DrvTextOut: every string is cut into runs. Characters a resident font of
// the printer can print go as character codes under a device-font
// selection; the others go as TrueType glyphs, downloaded into the
// printer's glyph memory and drawn by address, or drawn inline.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/document_control.h"
#include "render/call_buffer.h"
#include "render/drawing_core.h"
#include "render/glyph_cache.h"
#include "render/glyph_compression.h"
#include "render/glyph_records.h"
#include "render/images.h"
#include "render/text_output.h"
#include "settings/database/ddd_queries.h"
#include "settings/gfx/graphics_module.h"
#include "win/codepage.h"
#include "win/ddi_engine.h"
#include "win/errors.h"
#include "win/fonts.h"
#include "win/gdi.h"

namespace morva::gfx {

namespace {

// Most codes one text operator carries: their byte count is a word.
constexpr std::size_t kMaxCodesPerOp = 32767;
constexpr WORD kNoCode = 0xFFFF;
// Keys of glyphs drawn from a glyph-index string carry the handle, not a
// character: their kind is marked so that the two never meet.
constexpr BYTE kGlyphIndexKey = 0x80;
// dmTTOption: TrueType as bitmaps, or substituted by device fonts.
constexpr LONG kTtBitmap = 1;
constexpr LONG kTtSubstituteDevice = 3;

struct TextCall {
  PDEV* pdev;
  PdlWriter* w;
  FONTOBJ* pfo;
  STROBJ* pstro;
  IFIMETRICS* ifi;
  BRUSHOBJ* fore;
  MIX mix;
  bool device_object;
  LONG tt_option;        // dmTTOption
  LONG device_font_use;  // 292: how TrueType text takes device fonts
  LONG thin_lines;       // 1307: the thin-line hint
};

bool is_device(FONTOBJ* pfo) { return (pfo->flFontType & FO_TYPE_DEVICE) != 0; }

DeviceFontSet* fonts_of(PDEV* pdev) { return pdev->device_fonts; }

DeviceFontBlock* block_of_face(PDEV* pdev, ULONG face) {
  DeviceFontSet* set = fonts_of(pdev);
  if (!set || face == 0 || face > set->reported) return nullptr;
  return set->blocks[face - 1].get();
}

DeviceFontBlock* reported_block_with_id(PDEV* pdev, WORD id) {
  DeviceFontSet* set = fonts_of(pdev);
  for (ULONG i = 0; set && i < set->reported; ++i)
    if (set->blocks[i]->font_id == id) return set->blocks[i].get();
  return nullptr;
}

bool italic(const TextCall& c) {
  return (c.pfo->flFontType & FO_SIM_ITALIC) || (c.ifi && (c.ifi->fsSelection & FM_SEL_ITALIC));
}

WORD raise_class(WORD code, int by) {
  const int cls = std::min(15, ((code >> 4) & 0xF) + by);
  return static_cast<WORD>((code & ~0xF0) | (cls << 4));
}

WORD DeviceFontCode(const TextCall& c) {
  DeviceFontBlock* b = block_of_face(c.pdev, c.pfo->iFace);
  if (!b) return 0;
  WORD code = static_cast<WORD>(b->font_id);
  if (italic(c)) code |= 0x8;
  if ((c.pfo->flFontType & FO_SIM_BOLD) || (c.ifi && (c.ifi->fsSelection & FM_SEL_BOLD))) code = raise_class(code, 3);
  return code;
}

WORD DeviceFontCodeForRecord(const TextCall& c, std::size_t record, bool plain) {
  WORD code = fonts_of(c.pdev)->names[record].code;
  if (plain) return code;
  if (italic(c)) code |= 0x8;
  const bool sim_bold = (c.pfo->flFontType & FO_SIM_BOLD) != 0;
  if (!sim_bold && c.ifi && (c.ifi->fsSelection & FM_SEL_BOLD))
    code = static_cast<WORD>((code & ~0xF0) | ((std::min(15, c.ifi->usWinWeight / 100)) << 4));
  if (sim_bold) code = raise_class(code, 3);
  return code;
}

// The device font code standing in for a TrueType font object: kNoCode when
// none applies; false when the choice failed.
bool FindDeviceFontForTrueType(const TextCall& c, bool plain, WORD* code) {
  *code = kNoCode;
  DeviceFontSet* set = fonts_of(c.pdev);
  if (c.device_object || !set || set->names.empty() || c.tt_option != kTtSubstituteDevice) return true;
  const LONG how = c.device_font_use;
  if (how != 2 && how != 0) return true;
  if (!set->substitution) LoadFontSubstitutionList(c.pdev);
  const WCHAR* face = c.ifi ? reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(c.ifi) + c.ifi->dpwszFamilyName)
                            : nullptr;
  static const WCHAR kEmpty[] = {0};
  // The name-group table the document chose for the device's fonts.
  const UINT table = CurrentFontSubstitutionTable(nullptr) == 1 ? kSubstTableLatin : kSubstTableFull;
  SubstituteRequest r{set->substitution ? set->substitution : kEmpty, face, c.ifi,
                      (c.pfo->flFontType & FO_SIM_ITALIC) != 0, set->names.data(), set->names.size(), table};
  std::size_t index = 0;
  const int found = how == 2 ? FindSubstituteFont(r, &index) : SelectSubstituteFont(r, &index);
  if (found == kSubstFound) {
    *code = DeviceFontCodeForRecord(c, index, plain);
    return true;
  }
  return how == 2 && found == kSubstNotApplicable;
}

int layout_kind(const TextCall& c, std::size_t n, const GLYPHPOS* gp) {
  if (n < 2) return 0;
  if (c.pstro->flAccel & SO_HORIZONTAL) return 1;
  if (c.pstro->flAccel & SO_VERTICAL) return 2;
  bool same_y = true, same_x = true;
  for (std::size_t i = 1; i < n; ++i) {
    same_y = same_y && gp[i].ptl.y == gp[0].ptl.y;
    same_x = same_x && gp[i].ptl.x == gp[0].ptl.x;
  }
  return same_y ? 1 : same_x ? 2 : 0;
}

// ---- device-font runs -------------------------------------------------------------

int EmitTextRun(const TextCall& c, WORD code, std::vector<WORD> codes, const GLYPHPOS* gp) {
  const bool sjis = c.ifi && c.ifi->jWinCharSet == SHIFTJIS_CHARSET;
  // The Shift-JIS fix-ups apply to the characters before they are coded
  // (SplitGlyphRun): code 0xA5 is the half-width middle dot, not a yen sign.
  if (!sjis)
    for (WORD& v : codes)
      if (v > 0xEFFF) v &= 0x0FFF;
  XFORML x{};
  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(c.pfo);
  if (!pxo || !XFORMOBJ_iGetXform(pxo, &x)) return -1;
  const float em = c.ifi ? static_cast<float>(c.ifi->fwdUnitsPerEm) : 1000.0f;
  const float m[6] = {x.eM11 * em, x.eM12 * em, x.eM21 * -em, x.eM22 * -em, 0, 0};
  if (PdlWriter_SelectDeviceFont(c.w, static_cast<WORD>(code | 1)) != 0 || PdlWriter_SetTextMatrix(c.w, m) != 0)
    return -1;
  const std::size_t n = codes.size();
  if (layout_kind(c, n, gp) == 1) {
    // One operator per chunk of at most kMaxCodesPerOp codes, each at the
    // position of its first glyph.
    for (std::size_t at = 0; at < n; at += kMaxCodesPerOp) {
      const std::size_t k = std::min(kMaxCodesPerOp, n - at);
      std::vector<float> gaps;
      bool equal = true;
      for (std::size_t i = 1; i < k; ++i) {
        gaps.push_back(static_cast<float>(gp[at + i].ptl.x - gp[at + i - 1].ptl.x));
        equal = equal && gaps.back() == gaps.front();
      }
      int r;
      if (k > 2 && !equal)
        r = PdlWriter_PutText(c.w, 1, gp[at].ptl, k, codes.data() + at, 1, gaps.size(), gaps.data());
      else {
        const float one = gaps.empty() ? 0.0f : gaps.front();
        r = PdlWriter_PutText(c.w, 1, gp[at].ptl, k, codes.data() + at, 0, 1, &one);
      }
      if (r != 0) return -1;
    }
    return 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const float zero = 0;
    if (PdlWriter_PutText(c.w, 1, gp[i].ptl, 1, &codes[i], 0, 1, &zero) != 0) return -1;
  }
  return 0;
}

// ---- TrueType runs -------------------------------------------------------------------

// The page matrix maps device pixels to points (72 / resolution a pixel on
// a plain page); never written yet, it is the printer's plain default.
bool page_matrix_unset(const float* m) { return m[0] == 0 && m[1] == 0 && m[2] == 0 && m[3] == 0; }

// How many device pixels of a plain page one pixel becomes down the page.
float PageScale(const TextCall& c) {
  const float* m = c.w->cache.matrix;
  if (page_matrix_unset(m)) return 1.0f;
  return std::hypot(m[2], m[3]) * static_cast<float>(DeviceResolution(c.pdev, 21)) / 72.0f;
}

bool IsPlainPageMatrix(const TextCall& c) {
  // Neither turned nor skewed, and 72 / resolution in both directions.
  const float* m = c.w->cache.matrix;
  if (page_matrix_unset(m)) return true;
  if (m[1] != 0 || m[2] != 0) return false;
  auto plain = [&](float v, int id) {
    return std::fabs(static_cast<float>(DeviceResolution(c.pdev, static_cast<WORD>(id))) * std::fabs(v) - 72.0f) <= 0.0109f;
  };
  return plain(m[0], 20) && plain(m[3], 21);
}

// The font's em height in device pixels (28.4 length / 16).
float EmPixels(const TextCall& c) {
  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(c.pfo);
  if (!pxo || !c.ifi) return 0;
  POINTL in{0, c.ifi->fwdUnitsPerEm};
  POINTFIX out{};
  XFORMOBJ_bApplyXform(pxo, XF_LTOFX, 1, &in, &out);
  return static_cast<float>(VectorLength(out.x, out.y)) / 16.0f;
}

LONG FontPointSize(const TextCall& c) {
  return MulDiv(static_cast<LONG>(EmPixels(c)), 72, DeviceResolution(c.pdev, 21));
}

bool UseOutlineGlyphs(const TextCall& c) {
  if (PdevGetNumber(c.pdev, 1335)) return false;
  if ((c.pfo->flFontType & FO_TYPE_RASTER) && !(c.pfo->flFontType & FO_TYPE_TRUETYPE)) return false;
  const DWORD caps = PdevCapabilities(c.pdev);
  if ((caps & 0x2000) || !IsPlainPageMatrix(c) || (c.pfo->flFontType & FO_SIM_BOLD)) return true;
  return FontPointSize(c) > (PdevGetEffective(c.pdev, 346) & 0xFF);
}

// Word coordinates while no plug-in draws and the font is small enough for
// 1/64 pixel words.
bool UseWordCoordinates(const TextCall& c) {
  if (IsRenderPluginOn(c.pdev)) return false;
  const LONG res = DeviceResolution(c.pdev, 21);
  const LONG limit = res > 600 ? 24000 / res : 40;
  const LONG xres = DeviceResolution(c.pdev, 20);
  const LONG widest = xres > 600 ? 333 : xres * 40 / 72;
  return FontPointSize(c) <= limit && static_cast<LONG>(c.pfo->cxMax) <= widest;
}

bool black_text(const TextCall& c) {
  return c.fore && (c.fore->iSolidColor == 0xFFFFFFFF || (c.fore->iSolidColor & 0xFFFFFF) == 0);
}

bool thin_kind(const TextCall& c) { return c.thin_lines != 0 && c.fore && (c.fore->iSolidColor & 0xFFFFFF) == 0; }

// The default of a database item as a number; `missing` without one.
LONG ItemDefault(const TextCall& c, WORD id, LONG missing) {
  WORD type = 0;
  DWORD_PTR value = 0;
  if (!c.pdev->database || !DddGetItemDefaultValue(c.pdev->database, id, &type, &value, nullptr) || type == 6)
    return missing;
  return static_cast<LONG>(value);
}

// The points from which a glyph of this call takes the thin-line hint: black
// text copied onto the page in a font that is not bold, at a height on the
// page between the database's two limits; 0 when the hint does not apply.
std::size_t ThinLinePoints(const TextCall& c) {
  if (!c.thin_lines || (c.mix & 0xFF) != R2_COPYPEN || !black_text(c)) return 0;
  if ((c.pfo->flFontType & FO_SIM_BOLD) || (c.ifi && (c.ifi->fsSelection & FM_SEL_BOLD))) return 0;
  const float height = EmPixels(c) * PageScale(c);
  if (!(height > static_cast<float>(ItemDefault(c, 0x8008, 7)) && height < static_cast<float>(ItemDefault(c, 0x8009, 16))))
    return 0;
  return static_cast<std::size_t>(std::max<LONG>(1, ItemDefault(c, 0x800A, 50)));
}

bool older_system(const TextCall& c) {
  const DocumentControl* d = c.pdev->document;
  return d && (d->job.os_major < 5 || (d->job.os_major == 5 && d->job.os_minor < 1));
}

OutlineOptions outline_options(const TextCall& c) {
  OutlineOptions o;
  o.reals = !UseWordCoordinates(c);
  o.em_points = EmPixels(c) * 72.0f / static_cast<float>(DeviceResolution(c.pdev, 21));
  o.em_box = IsRenderPluginOn(c.pdev) != FALSE;
  o.bold_bounds = (c.pfo->flFontType & FO_SIM_BOLD) && older_system(c);
  o.thin_points = ThinLinePoints(c);
  return o;
}

bool fetch(const TextCall& c, HGLYPH hg, bool outline, GlyphRecord* r) {
  if (outline) return GetOutlineGlyph(c.pfo, hg, outline_options(c), r);
  if (!GetBitmapGlyph(c.pfo, hg, r)) return false;
  CompressGlyphBits(DocumentGlyphCompressor(c.pdev), r);
  return true;
}

int inline_glyph(const TextCall& c, const GLYPHPOS& g, const GlyphRecord& r, BYTE kind) {
  if (PdlWriter_DrawInlineGlyph(c.w, static_cast<float>(g.ptl.x), static_cast<float>(g.ptl.y), kind) != 0) return -1;
  return WriteGlyphRecord(c.w, r);
}

// Glyphs drawn once, from records in the stream: each distinct glyph of
// the run goes once, at all its places. A glyph met once is drawn with the
// single form; one met again with the array form, whose arrays hold the
// further places as distances from the first: x distances along a
// horizontal run, y distances down a vertical one, both otherwise.
int InlineGlyphPart(const TextCall& c, std::size_t n, const GLYPHPOS* gp,
                    const std::unordered_map<HGLYPH, GlyphRecord>& records, BYTE kind) {
  const int layout = layout_kind(c, n, gp);
  const BYTE flags = layout == 1 ? 1 : layout == 2 ? 2 : 3;
  // Places of each glyph, in the order the glyphs first appear.
  std::vector<std::vector<std::size_t>> places;
  {
    std::unordered_map<HGLYPH, std::size_t> seen;  // glyph, index into places
    for (std::size_t i = 0; i < n; ++i) {
      const auto [it, fresh] = seen.try_emplace(gp[i].hg, places.size());
      if (fresh) places.emplace_back();
      places[it->second].push_back(i);
    }
  }
  for (const std::vector<std::size_t>& at : places) {
    const GlyphRecord& r = records.at(gp[at[0]].hg);
    // At most 32767 further places an operator, so that the count word holds both arrays.
    for (std::size_t from = 0; from < at.size(); from += kMaxCodesPerOp + 1) {
      const std::size_t k = std::min(at.size() - from, kMaxCodesPerOp + 1);
      const GLYPHPOS& first = gp[at[from]];
      int rc;
      if (k == 1) {
        rc = inline_glyph(c, first, r, kind);
      } else {
        std::vector<float> dx, dy;
        for (std::size_t j = from + 1; j < from + k; ++j) {
          dx.push_back(static_cast<float>(gp[at[j]].ptl.x - first.ptl.x));
          dy.push_back(static_cast<float>(gp[at[j]].ptl.y - first.ptl.y));
        }
        rc = PdlWriter_DrawInlineGlyphArray(c.w, static_cast<float>(first.ptl.x), static_cast<float>(first.ptl.y),
                                            flags, k - 1, (flags & 1) ? dx.data() : nullptr,
                                            (flags & 2) ? dy.data() : nullptr, kind);
        if (rc == 0) rc = WriteGlyphRecord(c.w, r);
      }
      if (rc != 0) return -1;
    }
  }
  return 0;
}

// A run is cut into parts the printer takes as one: at most 65536 glyphs
// along a line, 32768 down a column, and glyph records of at most 0xFFFFFF
// bytes counted at every place.
constexpr std::size_t kMaxHorizontalRun = 65536;
constexpr std::size_t kMaxVerticalRun = 32768;
constexpr ULONGLONG kMaxRunRecordBytes = 0xFFFFFF;

int InlineGlyphRun(const TextCall& c, std::size_t n, const GLYPHPOS* gp) {
  const bool raster = (c.pfo->flFontType & FO_TYPE_RASTER) && !(c.pfo->flFontType & FO_TYPE_TRUETYPE);
  const bool outline = !raster;
  const BYTE kind = outline ? kGlyphKindOutline : kGlyphKindBitmap;
  std::unordered_map<HGLYPH, GlyphRecord> records;
  for (std::size_t i = 0; i < n; ++i) {
    const auto [it, fresh] = records.try_emplace(gp[i].hg);
    if (fresh && !fetch(c, gp[i].hg, outline, &it->second)) return -1;
  }
  const int layout = layout_kind(c, n, gp);
  const std::size_t most = layout == 1 ? kMaxHorizontalRun : layout == 2 ? kMaxVerticalRun : n;
  for (std::size_t from = 0; from < n;) {
    std::size_t end = from;
    ULONGLONG bytes = 0;
    while (end < n && end - from < most) {
      const ULONGLONG size = records.at(gp[end].hg).size;
      if (end > from && bytes + size > kMaxRunRecordBytes) break;
      bytes += size;
      ++end;
    }
    if (InlineGlyphPart(c, end - from, gp + from, records, kind) != 0) return -1;
    from = end;
  }
  return 0;
}

// UseOutlineGlyphs for a call, kept for the next call with the same font,
// page matrix and settings answers: a stamp draws its text in one font many
// times a page.
bool KeptUseOutlineGlyphs(const TextCall& c) {
  KeptTextAnswers::Outline& kept = c.pdev->text_answers.outline;
  const unsigned long long generation = PdevAnswersGeneration(c.pdev);
  const float* m = c.w->cache.matrix;
  if (kept.generation == generation && kept.font == c.pfo && kept.uniq == c.pfo->iUniq &&
      kept.type == c.pfo->flFontType && std::memcmp(kept.matrix, m, sizeof kept.matrix) == 0)
    return kept.outline;
  const bool outline = UseOutlineGlyphs(c);
  // Kept only when working it out left the answers as they were.
  if (PdevAnswersGeneration(c.pdev) == generation)
    kept = {generation, c.pfo, c.pfo->iUniq, static_cast<DWORD>(c.pfo->flFontType), {m[0], m[1], m[2], m[3]}, outline};
  return outline;
}

int CachedGlyphRun(const TextCall& c, std::size_t n, const GLYPHPOS* gp, const WCHAR* chars) {
  bool outline = KeptUseOutlineGlyphs(c);
  const bool thin = outline && thin_kind(c);
  const WORD font_id = static_cast<WORD>(c.pfo->iUniq);
  const BYTE mark = chars ? 0 : kGlyphIndexKey;
  auto code_of = [&](std::size_t i) { return chars ? static_cast<WORD>(chars[i]) : static_cast<WORD>(gp[i].hg); };
  std::size_t i = 0;
  if (n <= PdlWriter::KeptGlyphRuns::kMost) {
    // The glyphs the printer holds already, from the first on, looked up
    // together (a stamp draws the same run many times a page) and drawn
    // by address; the rest go one by one below.
    WORD codes[PdlWriter::KeptGlyphRuns::kMost];
    DWORD addresses[PdlWriter::KeptGlyphRuns::kMost];
    static_assert(sizeof(WCHAR) == sizeof(WORD));
    if (chars) std::memcpy(codes, chars, n * sizeof *codes);  // a character is its code
    else
      for (std::size_t k = 0; k < n; ++k) codes[k] = static_cast<WORD>(gp[k].hg);
    const BYTE kind = !outline ? kGlyphKindBitmap : thin ? kGlyphKindOutlineThin : kGlyphKindOutline;
    // The run drawn last, drawn again, goes from its kept addresses.
    const int again = PdlWriter_DrawLastGlyphRun(c.w, codes, n, font_id, static_cast<BYTE>(kind | mark), gp);
    if (again != 0) return again > 0 ? 0 : -1;
    const std::size_t found = PdlWriter_FindGlyphRun(c.w, codes, n, font_id, static_cast<BYTE>(kind | mark), addresses);
    if (PdlWriter_DrawCachedGlyphsAt(c.w, gp, addresses, found) != 0) return -1;
    i = found;
  }
  for (; i < n; ++i) {
    const WORD code = code_of(i);
    BYTE kind;
    LONG address;
    GlyphRecord r;
    for (;;) {
      kind = !outline ? kGlyphKindBitmap : thin ? kGlyphKindOutlineThin : kGlyphKindOutline;
      address = PdlWriter_FindGlyph(c.w, code, font_id, static_cast<BYTE>(kind | mark));
      if (address >= 0 || fetch(c, gp[i].hg, outline, &r)) break;
      if (!outline) return -1;
      outline = false;  // this and the following glyphs go as bitmaps
    }
    if (address >= 0) {
      if (PdlWriter_DrawCachedGlyphAt(c.w, gp[i].ptl, static_cast<DWORD>(address)) != 0) return -1;
      continue;
    }
    const LONG at = PdlWriter_AllocGlyph(c.w, code, font_id, static_cast<BYTE>(kind | mark), r.size, 0);
    if (at < 0) {  // no room in the printer's memory: drawn once, inline
      if (inline_glyph(c, gp[i], r, kind) != 0) return -1;
      continue;
    }
    if (PdlWriter_DownloadAt(c.w, static_cast<DWORD>(at)) != 0 || WriteGlyphRecord(c.w, r) != 0) return -1;
    if (PdlWriter_AllocGlyph(c.w, code, font_id, static_cast<BYTE>(kind | mark), r.size, 1) != at) {
      if (PdlWriter_ResetGlyphCache(c.w) != 0 || inline_glyph(c, gp[i], r, kind) != 0) return -1;
      continue;
    }
    if (PdlWriter_DrawCachedGlyphAt(c.w, gp[i].ptl, static_cast<DWORD>(at)) != 0) return -1;
  }
  return 0;
}

int EmitTrueTypeRun(const TextCall& c, std::size_t n, const GLYPHPOS* gp, const WCHAR* chars) {
  if (n == 0) return 0;
  if (PdlWriter_HasGlyphCache(c.w)) return CachedGlyphRun(c, n, gp, chars);
  return InlineGlyphRun(c, n, gp);
}

int EmitDeviceFontRun(const TextCall& c, std::size_t n, const GLYPHPOS* gp, const WCHAR* chars,
                      const std::vector<WORD>& codes) {
  if (n == 0) return 0;
  // A device font has no shapes GDI could give as glyphs: its text goes as
  // character codes even in store mode, where TrueType text is never
  // replaced by device fonts.
  const bool store_mode = c.pdev->document && c.pdev->document->job.store_mode;
  WORD code = kNoCode;
  if (c.device_object) {
    code = DeviceFontCode(c);
    if (code == 0) return -1;
  } else if (!store_mode && chars && !(c.pstro->flAccel & SO_GLYPHINDEX_TEXTOUT) && c.tt_option != kTtBitmap) {
    if (!FindDeviceFontForTrueType(c, false, &code)) return -1;
  }
  if (code != kNoCode) return EmitTextRun(c, code, codes, gp);
  return EmitTrueTypeRun(c, n, gp, chars);
}

UINT font_code_page(const IFIMETRICS* ifi) {
  if (!ifi || ifi->jWinCharSet == ANSI_CHARSET || ifi->jWinCharSet == DEFAULT_CHARSET) return CP_ACP;
  if (ifi->jWinCharSet == SYMBOL_CHARSET) return CP_SYMBOL;
  CHARSETINFO info{};
  DWORD cs = ifi->jWinCharSet;
  return TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(cs)), &info, TCI_SRCCHARSET) ? info.ciACP
                                                                                                          : CP_ACP;
}

// The code page of text in ANSI fonts: the machine's, resolved by the job's
// first text and kept for the job, rather than asked for every character.
UINT JobAnsiCodePage(PDEV* pdev) {
  DocumentControl* d = pdev ? pdev->document : nullptr;
  if (!d) return GetACP();
  if (!d->ansi_code_page) d->ansi_code_page = GetACP();
  return d->ansi_code_page;
}

// The bytes a code page gives one character, as WideCharToMultiByte gives
// them. A code page's mapping never changes, so each thread keeps the last
// answers in a small table (by character) and asks again only for a
// character it has not seen; failures are asked every time.
int CharacterBytes(UINT cp, WCHAR ch, char bytes[2], BOOL* used_default) {
  struct Known {
    UINT cp;
    WCHAR ch;
    int got;  // 0: empty
    char bytes[2];
    BOOL used_default;
  };
  thread_local Known known[512];
  Known& k = known[ch % 512];
  if (k.got > 0 && k.cp == cp && k.ch == ch) {
    bytes[0] = k.bytes[0];
    bytes[1] = k.bytes[1];
    *used_default = k.used_default;
    return k.got;
  }
  const int got = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, &ch, 1, bytes, 2, nullptr, used_default);
  if (got > 0) k = {cp, ch, got, {bytes[0], bytes[1]}, *used_default};
  return got;
}

// ---- characters a device font lacks ------------------------------------------------

}  // namespace

// TrueType fonts realised to draw the characters a device font lacks,
// kept with the device fonts: each string of the same device font, size,
// direction and simulations finds its font, and so the glyphs it
// downloaded, again.
struct StandInFonts {
  struct Realised {
    ULONG face;  // the device font's face number
    XFORML xform;
    FLONG simulations;
    std::u16string family;  // empty: the device font's own stand-in face
    FONTOBJ* fo;
    unsigned long long used;
  };
  std::vector<Realised> fonts;
  unsigned long long clock = 0;
  // For a character the stand-in face lacks, the first installed family
  // that has it (empty when none has it), and the faces opened to find out.
  unsigned long long faces_generation = 0;
  std::unordered_map<char32_t, std::u16string> family_of;
  std::unordered_map<std::u16string, std::shared_ptr<platform::fonts::FontInstance>> probes;
};

void FreeStandInFonts(StandInFonts* fonts) {
  if (!fonts) return;
  for (const StandInFonts::Realised& r : fonts->fonts) platform::engine::delete_font(r.fo);
  delete fonts;
}

namespace {

// Fonts realised at once; the least recently used goes first.
constexpr std::size_t kMostStandIns = 16;

const WCHAR* ifi_name(const IFIMETRICS* ifi, PTRDIFF at) {
  return reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + at);
}

// The TrueType face a device font stands for: a face of its name group
// that is installed, else one the font layer has a stand-in for, else the
// device font's own name, which the font layer answers by character set,
// pitch and family.
std::u16string StandInFamily(const IFIMETRICS* ifi) {
  const std::u16string own(ifi_name(ifi, ifi->dpwszFaceName));
  const std::vector<std::u16string_view> group = EquivalentFaceNames(own);
  for (std::u16string_view name : group)
    if (name != own && !platform::fonts::family_faces(name).empty()) return std::u16string(name);
  for (std::u16string_view name : group)
    if (name != own) return std::u16string(name);
  return own;
}

LOGFONTW StandInRequest(const TextCall& c, const std::u16string& family, double em) {
  LOGFONTW lf{};
  lf.lfHeight = -static_cast<LONG>(std::lround(em));
  const bool bold = (c.pfo->flFontType & FO_SIM_BOLD) || (c.ifi->fsSelection & FM_SEL_BOLD);
  lf.lfWeight = bold ? std::max<LONG>(FW_BOLD, c.ifi->usWinWeight) : c.ifi->usWinWeight;
  lf.lfItalic = italic(c) ? 1 : 0;
  if (family.empty()) {
    // The face of the device font itself: its character set, pitch and family.
    lf.lfCharSet = c.ifi->jWinCharSet;
    lf.lfPitchAndFamily = c.ifi->jWinPitchAndFamily;
    StandInFamily(c.ifi).copy(lf.lfFaceName, LF_FACESIZE - 1);
  } else {
    lf.lfCharSet = DEFAULT_CHARSET;
    family.copy(lf.lfFaceName, LF_FACESIZE - 1);
  }
  return lf;
}

StandInFonts* stand_ins_of(PDEV* pdev) {
  DeviceFontSet* set = fonts_of(pdev);
  if (!set) return nullptr;
  if (!set->stand_ins) set->stand_ins = new StandInFonts;
  return set->stand_ins;
}

// The TrueType font object that draws characters of the call's device
// font: of its stand-in face (family empty) or of the family given, at the
// device font's size and direction. Null when no face can be opened.
FONTOBJ* RealiseStandIn(StandInFonts* s, const TextCall& c, const std::u16string& family) {
  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(c.pfo);
  XFORML x{};
  if (!pxo || !XFORMOBJ_iGetXform(pxo, &x) || !c.ifi) return nullptr;
  const FLONG sims = c.pfo->flFontType & (FO_SIM_BOLD | FO_SIM_ITALIC);
  for (StandInFonts::Realised& r : s->fonts)
    if (r.face == c.pfo->iFace && r.simulations == sims && r.family == family &&
        std::memcmp(&r.xform, &x, sizeof x) == 0) {
      r.used = ++s->clock;
      return r.fo;
    }
  const double upem = c.ifi->fwdUnitsPerEm > 0 ? c.ifi->fwdUnitsPerEm : 1000;
  platform::fonts::FontScale scale;
  scale.em_height = std::hypot(x.eM21, x.eM22) * upem;
  scale.em_width = std::hypot(x.eM11, x.eM12) * upem;
  scale.angle = std::lround(std::atan2(x.eM21, x.eM22) * 1800.0 / 3.14159265358979323846);
  if (!(scale.em_height > 0) || !(scale.em_width > 0)) return nullptr;
  auto font = platform::fonts::open_font(platform::fonts::match_font(StandInRequest(c, family, scale.em_height)), scale);
  FONTOBJ* fo = font ? platform::engine::create_font_truetype(std::move(font), c.pfo->sizLogResPpi.cy) : nullptr;
  if (!fo) return nullptr;
  if (s->fonts.size() >= kMostStandIns) {
    auto oldest = std::min_element(s->fonts.begin(), s->fonts.end(),
                                   [](const auto& a, const auto& b) { return a.used < b.used; });
    platform::engine::delete_font(oldest->fo);
    s->fonts.erase(oldest);
  }
  s->fonts.push_back({c.pfo->iFace, x, sims, family, fo, ++s->clock});
  return fo;
}

// The first installed family (upright faces, not symbol faces) that has a
// character; empty when none has it. Answers are kept while the installed
// faces stay the same.
const std::u16string& FamilyWithCharacter(StandInFonts* s, char32_t ch) {
  const unsigned long long generation = platform::fonts::installed_faces_generation();
  if (s->faces_generation != generation) {
    s->family_of.clear();
    s->probes.clear();
    s->faces_generation = generation;
  }
  if (auto it = s->family_of.find(ch); it != s->family_of.end()) return it->second;
  std::u16string found;
  for (const platform::fonts::Face& face : platform::fonts::installed_faces()) {
    if (!face || face->italic || face->symbol || face->family.empty()) continue;
    auto [probe, fresh] = s->probes.try_emplace(face->family);
    if (fresh) {
      platform::fonts::FontMatch match;
      match.face = face;
      probe->second = platform::fonts::open_font(match, {32, 0, 0});
    }
    if (probe->second && probe->second->glyph_index(ch) != 0) {
      found = face->family;
      break;
    }
  }
  return s->family_of.emplace(ch, std::move(found)).first->second;
}

// The characters of a device font object that the font lacks, drawn as
// TrueType glyphs of the face the device font stands for; a character that
// face lacks comes from the first installed family that has it, and one no
// face has shows as the stand-in face's missing-glyph shape. The glyphs are
// keyed by their index in their font, so a character outside the 16-bit
// range (a surrogate pair, drawn at the place of its first half) has a key
// of its own. Without any TrueType face the characters go to the device
// font, which prints its default character for them.
int EmitLackingDeviceCharacters(const TextCall& c, std::size_t n, const GLYPHPOS* gp, const WCHAR* chars,
                                const WORD* codes) {
  StandInFonts* s = stand_ins_of(c.pdev);
  FONTOBJ* primary = chars && s ? RealiseStandIn(s, c, std::u16string()) : nullptr;
  platform::fonts::FontInstance* primary_font = primary ? platform::engine::font_instance(primary) : nullptr;
  if (!primary_font) return EmitDeviceFontRun(c, n, gp, chars, std::vector<WORD>(codes, codes + n));
  struct Part {
    FONTOBJ* fo;
    std::vector<GLYPHPOS> glyphs;
  };
  std::vector<Part> parts;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t ch = chars[i];
    if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < n && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000) {
      ch = 0x10000 + ((ch - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
    } else if (ch >= 0xDC00 && ch < 0xE000 && i > 0 && chars[i - 1] >= 0xD800 && chars[i - 1] < 0xDC00) {
      continue;  // the second half of a pair, drawn with the first
    }
    FONTOBJ* fo = primary;
    UINT glyph = primary_font->glyph_index(ch);
    if (glyph == 0) {
      const std::u16string& family = FamilyWithCharacter(s, ch);
      FONTOBJ* other = family.empty() ? nullptr : RealiseStandIn(s, c, family);
      platform::fonts::FontInstance* other_font = other ? platform::engine::font_instance(other) : nullptr;
      if (other_font && (glyph = other_font->glyph_index(ch)) != 0) fo = other;
    }
    if (parts.empty() || parts.back().fo != fo) parts.push_back({fo, {}});
    GLYPHPOS at = gp[i];
    at.hg = glyph;
    at.pgdf = nullptr;
    parts.back().glyphs.push_back(at);
  }
  for (const Part& part : parts) {
    TextCall tt = c;
    tt.pfo = part.fo;
    tt.ifi = FONTOBJ_pifi(part.fo);
    tt.device_object = false;
    if (EmitTrueTypeRun(tt, part.glyphs.size(), part.glyphs.data(), nullptr) != 0) return -1;
  }
  return 0;
}

int SplitGlyphRun(const TextCall& c, std::size_t n, const GLYPHPOS* given, const WCHAR* chars) {
  if (n == 0) return 0;
  // A fixed pitch places the glyphs from the first one, on a copy: the
  // engine's positions are left as they are.
  const bool spaced = c.pstro->ulCharInc && n > 1;
  CallBuffer<GLYPHPOS, 64> copy(spaced ? n : 0);
  const GLYPHPOS* gp = given;
  if (spaced) {
    GLYPHPOS* at = copy.data();
    std::copy(given, given + n, at);
    const LONG inc = static_cast<LONG>(c.pstro->ulCharInc) * ((c.pstro->flAccel & SO_REVERSED) ? -1 : 1);
    for (std::size_t i = 1; i < n; ++i) {
      if (c.pstro->flAccel & SO_HORIZONTAL) at[i].ptl.x = at[i - 1].ptl.x + inc;
      if (c.pstro->flAccel & SO_VERTICAL) at[i].ptl.y = at[i - 1].ptl.y + inc;
    }
    gp = at;
  }
  const bool consider = c.device_object || (!IsRenderPluginOn(c.pdev) && c.device_font_use != 1);
  if (!consider) return EmitTrueTypeRun(c, n, gp, chars);
  DeviceFontBlock* check = nullptr;
  if (c.device_object) {
    check = block_of_face(c.pdev, c.pfo->iFace);
  } else if (c.tt_option == kTtSubstituteDevice && chars) {
    // Only that option substitutes device fonts (FindDeviceFontForTrueType).
    WORD code = kNoCode;
    if (!FindDeviceFontForTrueType(c, true, &code)) return -1;
    if (code != kNoCode) check = reported_block_with_id(c.pdev, code);
  }
  if (!check && !c.device_object) {
    // No device font to check the characters against: the whole run goes
    // as TrueType glyphs (the job's code page is still resolved here).
    JobAnsiCodePage(c.pdev);
    return EmitTrueTypeRun(c, n, gp, chars);
  }
  // Class of each character: device (true) or TrueType.
  CallBuffer<WORD, 128> codes(n, 0);
  CallBuffer<char, 128> device(n, 0);
  const IFIMETRICS* check_ifi = check ? check->metrics_record() : nullptr;
  UINT cp = font_code_page(c.device_object ? c.ifi : check_ifi);
  if (cp == CP_ACP) cp = JobAnsiCodePage(c.pdev);
  const bool sjis = check_ifi && check_ifi->jWinCharSet == SHIFTJIS_CHARSET;
  for (std::size_t i = 0; i < n; ++i) {
    if (!chars) {
      // A glyph-index string: a device font's handles are its codes.
      codes[i] = static_cast<WORD>(gp[i].hg);
      device[i] = c.device_object;
      continue;
    }
    // A copy of the character as the device font takes it: symbol-area
    // characters keep their low 12 bits; a Shift-JIS font has the yen sign
    // at the backslash's code and prints a no-break space as a space.
    WCHAR ch = chars[i];
    if (!sjis && ch > 0xEFFF) ch &= 0x0FFF;
    if (sjis && ch == 0xA5) ch = 0x5C;
    if (sjis && ch == 0xA0) ch = 0x20;
    char bytes[2] = {0, 0};
    BOOL used_default = FALSE;
    const int got = CharacterBytes(cp, ch, bytes, &used_default);
    if (got <= 0) {
      device[i] = c.device_object;
      codes[i] = ch;
      continue;
    }
    codes[i] = got == 2 ? static_cast<WORD>((static_cast<BYTE>(bytes[0]) << 8) | static_cast<BYTE>(bytes[1]))
                        : static_cast<BYTE>(bytes[0]);
    bool known = false;
    if (check)
      known = check->lookup_ok ? LookupDeviceFontGlyph(&check->lookup, codes[i]) > 0
                               : got == 1 && check->widths[codes[i] & 0xFF] > 0;
    device[i] = !used_default && known;
  }
  for (std::size_t at = 0; at < n;) {
    std::size_t end = at + 1;
    while (end < n && device[end] == device[at]) ++end;
    const WCHAR* part_chars = chars ? chars + at : nullptr;
    int r;
    if (device[at])
      r = EmitDeviceFontRun(c, end - at, gp + at, part_chars, std::vector<WORD>(codes.data() + at, codes.data() + end));
    else if (c.device_object)
      r = EmitLackingDeviceCharacters(c, end - at, gp + at, part_chars, codes.data() + at);
    else
      r = EmitTrueTypeRun(c, end - at, gp + at, part_chars);
    if (r != 0) return -1;
    at = end;
  }
  return 0;
}

// ---- colour and rectangles ------------------------------------------------------------

// The colour of target 2 as the printer gets it (AM).
int write_colour(PdlWriter* w, BYTE space, DWORD packed) {
  BYTE bytes[3] = {static_cast<BYTE>(packed >> 16), static_cast<BYTE>(packed >> 8), static_cast<BYTE>(packed)};
  if (space == render::kPdlSpaceGrey) bytes[0] = static_cast<BYTE>(packed);
  return PdlWriter_SetColour(w, 2, space, bytes);
}

// The text colour: the foreground brush's solid colour (black when it has
// none), seen by the page colour detection and converted for text.
int SetTextColour(const TextCall& c) {
  int r = PdlWriter_SetRasterOp(c.w, 1, static_cast<DWORD>(c.mix & 0xFF));
  const ULONG rgb = c.fore->iSolidColor == 0xFFFFFFFF ? 0 : c.fore->iSolidColor & 0xFFFFFF;
  const INT screened = SetScreenedTextColour(c.pdev, rgb);
  if (screened <= 0) return screened < 0 ? -1 : r;
  BYTE space;
  DWORD packed;
  if (ConvertTextColour(c.pdev, rgb, &space, &packed) != 0) return -1;
  return r | write_colour(c.w, space, packed);
}

// The opaque rectangle (its brush's colour) or the extra rectangles (the
// text colour) of a string.
int FillRectangles(const TextCall& c, BRUSHOBJ* brush, bool text_brush, const RECTL* rects, std::size_t n,
                   bool until_empty) {
  PdlWriter* w = c.w;
  int r = PdlWriter_SetRasterOp(w, 1, static_cast<DWORD>(c.mix & 0xFF));
  const ULONG rgb = brush->iSolidColor == 0xFFFFFFFF ? 0 : brush->iSolidColor & 0xFFFFFF;
  const INT screened = text_brush ? SetScreenedTextColour(c.pdev, rgb) : 1;
  if (screened < 0) return -1;
  BYTE space;
  DWORD packed;
  if (screened &&
      (text_brush ? ConvertTextColour(c.pdev, rgb, &space, &packed) : ConvertSolidColour(c.pdev, rgb, &space, &packed)) != 0)
    return -1;
  if (screened) r |= write_colour(w, space, packed);
  r |= PdlWriter_SetFillRule(w, 1);
  r |= PdlWriter_SetPaintMode(w, 2);
  for (std::size_t i = 0; i < n; ++i) {
    const RECTL& q = rects[i];
    if (until_empty && q.left == 0 && q.top == 0 && q.right == 0 && q.bottom == 0) break;
    r |= PdlWriter_Rectangle(w, q);
  }
  return r ? -1 : 0;
}

// The settings every string reads, read once for the settings' answers
// as they stand.
const KeptTextAnswers& text_answers(PDEV* pdev) {
  KeptTextAnswers& kept = pdev->text_answers;
  const unsigned long long generation = PdevAnswersGeneration(pdev);
  if (kept.generation != generation) {
    kept.tt_option = PdevGetNumber(pdev, 17);
    kept.device_font_use = PdevGetNumber(pdev, 292);
    kept.thin_lines = PdevGetNumber(pdev, 1307);
    // Read while a write ran, they are read again next time.
    kept.generation = PdevAnswersGeneration(pdev) == generation ? generation : 0;
  }
  return kept;
}

}  // namespace

BOOL TextOutImpl(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                 BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL*, MIX mix) {
  if (!pso || !pstro || !pfo || !pboFore) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PDEV* pdev = PdevOf(pso);
  if (!IsValidPdev(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pdev->flags & kPdevDocFailed) return FALSE;
  if (pdev->device_class_flag && PdevGetNumber(pdev, 381) == 1) return TRUE;
  // A page that cannot be started fails the rest of the document.
  if (EnsurePageStarted(pdev) != 0) {
    pdev->flags |= kPdevDocFailed;
    return FALSE;
  }
  if (FlushQueuedImages(pdev, FALSE) != 0 || !pdev->writer) return FALSE;
  if (!ApplyClipForOutput(pdev, pco, &pstro->rclBkGround)) return FALSE;
  const KeptTextAnswers& answers = text_answers(pdev);
  TextCall c{pdev, pdev->writer, pfo, pstro, FONTOBJ_pifi(pfo), pboFore, mix, is_device(pfo),
             answers.tt_option, answers.device_font_use, answers.thin_lines};
  if (prclOpaque && pboOpaque && FillRectangles(c, pboOpaque, false, prclOpaque, 1, false) != 0) return FALSE;
  if (PdlWriter_SetPaintMode(c.w, 2) != 0 || SetTextColour(c) != 0) return FALSE;
  if (pstro->pgp) {
    if (SplitGlyphRun(c, pstro->cGlyphs, pstro->pgp, pstro->pwszOrg) != 0) return FALSE;
  } else {
    STROBJ_vEnumStart(pstro);
    std::size_t done = 0;
    BOOL more;
    do {
      ULONG n = 0;
      GLYPHPOS* batch = nullptr;
      more = STROBJ_bEnum(pstro, &n, &batch);
      if (more == static_cast<BOOL>(DDI_ERROR)) return FALSE;
      if (SplitGlyphRun(c, n, batch, pstro->pwszOrg ? pstro->pwszOrg + done : nullptr) != 0) return FALSE;
      done += n;
    } while (more);
  }
  if (prclExtra) {
    std::size_t n = 0;
    while (prclExtra[n].left || prclExtra[n].top || prclExtra[n].right || prclExtra[n].bottom) ++n;
    if (n && FillRectangles(c, pboFore, true, prclExtra, n, true) != 0) return FALSE;
  }
  return TRUE;
}

}  // namespace morva::gfx
