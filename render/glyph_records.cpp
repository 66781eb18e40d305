// Glyph records and the operator layer's text and glyph calls: the glyph
// cache it owns, downloads and draws by address, inline glyphs, device
// font selection and text runs.
#include "render/glyph_records.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <type_traits>

#include "render/glyph_cache.h"
#include "render/pdl_operators.h"
#include "win/ddi_engine.h"

namespace morva::gfx {

using namespace morva::render;

namespace {

constexpr DWORD kBitmapHeader = 0x400000;
// A bitmap glyph's size must stay within this mask, below the header's flag bits.
constexpr DWORD kBitmapSizeMask = 0x3FFFFF;
constexpr DWORD kOutlineSizeMask = 0x3FFFF;
constexpr DWORD kOutlineReals = 0x200000;
constexpr DWORD kOutlineThin = 0x1000000;
constexpr DWORD kOutlineBoldBounds = 0x38000000;
constexpr DWORD kBitmapCompressed = 0x2000000;
// The em box's commands: a move and a close, twice.
constexpr BYTE kEmBoxCommands = 0x15;

}  // namespace

// The fixed fields WriteGlyphRecord puts first take 18 bytes, and the total is rounded up to 4: 10
// bitmap bytes give 28, 11 give 32, leaving 3 bytes of filler.
DWORD BitmapGlyphSize(std::size_t bitmap_bytes) { return static_cast<DWORD>((bitmap_bytes + 21) & ~std::size_t{3}); }

// Command nibbles pack two to a byte, and 8 bytes of header and counts are added before rounding
// up to 4: 10 word points and 5 commands give 40 + 3 + 8 = 51, stored as 52.
DWORD OutlineGlyphSize(std::size_t points, std::size_t coordinate_bytes, std::size_t commands) {
  return static_cast<DWORD>((points * coordinate_bytes + (commands + 1) / 2 + 11) & ~std::size_t{3});
}

bool GetBitmapGlyph(FONTOBJ* pfo, HGLYPH hg, GlyphRecord* out) {
  GLYPHDATA* gd = nullptr;
  HGLYPH one = hg;
  // Exactly one glyph with bits is required; any other answer from the engine fails the call.
  if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &one, reinterpret_cast<PVOID*>(&gd)) != 1 || !gd || !gd->gdf.pgb)
    return false;
  const GLYPHBITS* gb = gd->gdf.pgb;
  const LONG width = gb->sizlBitmap.cx, height = gb->sizlBitmap.cy;
  // Rows take whole bytes: width 13 needs 2.
  const LONG row = (width + 7) / 8;
  // Limits follow the record's fields: width and height must fit a WORD and row bytes a BYTE, so
  // widths above 2040 are refused.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || row > 0xFF) return false;
  const std::size_t bytes = static_cast<std::size_t>(row) * static_cast<std::size_t>(height);
  if (BitmapGlyphSize(bytes) > kBitmapSizeMask) return false;
  *out = GlyphRecord{};
  out->origin_x = static_cast<float>(gb->ptlOrigin.x);
  out->origin_y = static_cast<float>(gb->ptlOrigin.y);
  out->width = static_cast<WORD>(width);
  out->height = static_cast<WORD>(height);
  out->row_bytes = static_cast<BYTE>(row);
  out->bits.assign(gb->aj, gb->aj + bytes);
  out->size = BitmapGlyphSize(bytes);
  return true;
}

// Commands mirror the points: a subpath's first point is a start, each later point a line, and
// each three Bezier points one curve. A closed triangle in one record gives three points and
// start, line, line, close, end.
bool PathToGlyphCommands(PATHOBJ* ppo, std::vector<POINTFIX>* points, std::vector<BYTE>* commands) {
  points->clear();
  commands->clear();
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd{};
  BOOL more;
  // PATHOBJ_bEnum reports FALSE with the last record still filled in, so the body runs once more
  // before the loop ends.
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    if (more == static_cast<BOOL>(DDI_ERROR)) return false;
    ULONG i = 0;
    if (pd.flags & PD_BEGINSUBPATH) {
      if (pd.count == 0) return false;
      points->push_back(pd.pptfx[0]);
      commands->push_back(kGlyphCmdStart);
      i = 1;
    }
    const ULONG rest = pd.count - i;
    if (pd.flags & PD_BEZIERS) {
      // Bezier points that are not whole triples fail the call, as does a subpath start with no
      // points.
      if (rest % 3) return false;
      for (ULONG k = 0; k < rest / 3; ++k) commands->push_back(kGlyphCmdCurve);
    } else {
      for (ULONG k = 0; k < rest; ++k) commands->push_back(kGlyphCmdLine);
    }
    points->insert(points->end(), pd.pptfx + i, pd.pptfx + pd.count);
    // Close is written only where the subpath both ends and is closed; an open one just runs into
    // the next start or the end.
    if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE)) commands->push_back(kGlyphCmdClose);
  } while (more);
  commands->push_back(kGlyphCmdEnd);
  return true;
}

bool OutlineGlyphFromPath(PATHOBJ* ppo, const OutlineOptions& how, GlyphRecord* out) {
  *out = GlyphRecord{};
  out->outline = true;
  if (!PathToGlyphCommands(ppo, &out->points, &out->commands)) return false;
  // The threshold counts the path's own points, before any bounds or em box points; zero turns it
  // off.
  out->thin = how.thin_points != 0 && out->points.size() >= how.thin_points;
  if (how.bold_bounds) {
    // Older systems widen a simulated-bold glyph from its bounds, put
    // first as a figure of its own, with the em height as the second point.
    RECTFX bounds{};
    PATHOBJ_vGetBounds(ppo, &bounds);
    // POINTFIX holds 1/16 pixel, so 12.5 em points become 200.
    const FIX em = static_cast<FIX>(std::lround(how.em_points * 16.0f));
    out->points.insert(out->points.begin(), {POINTFIX{bounds.xLeft, bounds.yTop}, POINTFIX{em, em}});
    out->commands.insert(out->commands.begin(), {kGlyphCmdStart, kGlyphCmdClose, kGlyphCmdStart, kGlyphCmdClose});
    out->bold_bounds = true;
  }
  bool reals = how.reals || how.em_box;
  // Word coordinates are 1/64 pixel: a glyph that does not fit goes as reals.
  if (!reals)
    for (const POINTFIX& p : out->points)
      if (std::abs(static_cast<long>(p.x) * 4) > 32767 || std::abs(static_cast<long>(p.y) * 4) > 32767) reals = true;
  out->reals = reals;
  // The em box counts as two points and four commands.
  const std::size_t extra_points = how.em_box ? 2 : 0, extra_commands = how.em_box ? 4 : 0;
  if (how.em_box) out->em_box = how.em_points;
  const std::size_t points = out->points.size() + extra_points, commands = out->commands.size() + extra_commands;
  // WriteGlyphRecord sends both counts as WORDs.
  if (points > 0xFFFF || commands > 0xFFFF) return false;
  out->size = OutlineGlyphSize(points, reals ? 8 : 4, commands);
  return out->size <= kOutlineSizeMask;
}

bool GetOutlineGlyph(FONTOBJ* pfo, HGLYPH hg, const OutlineOptions& how, GlyphRecord* out) {
  GLYPHDATA* gd = nullptr;
  HGLYPH one = hg;
  if (FONTOBJ_cGetGlyphs(pfo, FO_PATHOBJ, 1, &one, reinterpret_cast<PVOID*>(&gd)) != 1 || !gd || !gd->gdf.ppo)
    return false;
  return OutlineGlyphFromPath(gd->gdf.ppo, how, out);
}

bool CompressGlyphBits(const render::CompressPlugin* plugin, GlyphRecord* r) {
  // The compressed bits replace the originals only when every plugin step succeeds and the result
  // is no longer than the bits; otherwise the record is untouched, and Finish runs on every path
  // past this check.
  if (!plugin || r->outline || r->bits.empty()) return false;
  const INT rows = r->height, width = r->width, row_bytes = r->row_bytes;
  DWORD size = 0;
  bool used = false;
  if (render::CompressPlugin_Init(plugin, 2, width, rows, row_bytes) == 0 &&
      render::CompressPlugin_Compress(plugin, r->bits.data(), rows, &size) == 0 && size > 0 && size <= r->bits.size()) {
    std::vector<BYTE> coded(size);
    if (render::CompressPlugin_Get(plugin, coded.data()) == 0) {
      r->bits = std::move(coded);
      r->compressed = true;
      // Width, height and row bytes stay as they were; only the stored bytes and size change, so
      // the filler written later follows the new length.
      r->size = BitmapGlyphSize(r->bits.size());
      used = true;
    }
  }
  render::CompressPlugin_Finish(plugin);
  return used;
}

int WriteGlyphRecord(PdlWriter* w, const GlyphRecord& r) {
  // Every value is written even after one fails; any failure turns the result into -1.
  int rc = 0;
  if (!r.outline) {
    const DWORD header = kBitmapHeader | (r.compressed ? kBitmapCompressed : 0) | r.size;
    const BYTE one = 1;
    rc |= PdlWriter_PutGlyphValue(w, 14, &header, 4);
    rc |= PdlWriter_PutGlyphValue(w, 3, &r.origin_x, 4);
    rc |= PdlWriter_PutGlyphValue(w, 3, &r.origin_y, 4);
    rc |= PdlWriter_PutGlyphValue(w, 4, &r.height, 2);
    rc |= PdlWriter_PutGlyphValue(w, 5, &r.width, 2);
    rc |= PdlWriter_PutGlyphValue(w, 6, &r.row_bytes, 1);
    rc |= PdlWriter_PutGlyphValue(w, 7, &one, 1);
    if (!r.bits.empty()) rc |= PdlWriter_PutGlyphValue(w, 8, r.bits.data(), r.bits.size());
    // What remains of size after the bits and the 18 fixed bytes is filler: 11 bits in a 32-byte
    // record leave 3.
    const std::size_t pad = r.size - r.bits.size() - 18;
    if (pad) {
      std::vector<BYTE> fill(pad, 0x11);
      rc |= PdlWriter_PutGlyphValue(w, 8, fill.data(), pad);
    }
    return rc ? -1 : 0;
  }
  const DWORD header = r.size | (r.reals ? kOutlineReals : 0) | (r.thin ? kOutlineThin : 0) |
                       (r.bold_bounds ? kOutlineBoldBounds : 0);
  const bool em_box = r.em_box != 0;
  // When em_box is nonzero the counts include its two points and four commands, matching the size
  // OutlineGlyphFromPath computed.
  const WORD points = static_cast<WORD>(r.points.size() + (em_box ? 2 : 0));
  const WORD commands = static_cast<WORD>(r.commands.size() + (em_box ? 4 : 0));
  rc |= PdlWriter_PutGlyphValue(w, 14, &header, 4);
  rc |= PdlWriter_PutGlyphValue(w, 9, &points, 2);
  rc |= PdlWriter_PutGlyphValue(w, 10, &commands, 2);
  // Four copies of the em size, giving both em box points that value as x and y.
  if (em_box)
    for (int i = 0; i < 4; ++i) rc |= PdlWriter_PutGlyphValue(w, 11, &r.em_box, 4);
  for (const POINTFIX& p : r.points) {
    if (r.reals) {
      // Reals are pixels: the POINTFIX value divided by 16.
      const float x = static_cast<float>(p.x) / 16.0f, y = static_cast<float>(p.y) / 16.0f;
      rc |= PdlWriter_PutGlyphValue(w, 11, &x, 4);
      rc |= PdlWriter_PutGlyphValue(w, 11, &y, 4);
    } else {
      // Words carry 1/64 pixel as 16-bit values; OutlineGlyphFromPath picked reals for any glyph
      // these would not hold.
      const WORD x = static_cast<WORD>(p.x * 4), y = static_cast<WORD>(p.y * 4);
      rc |= PdlWriter_PutGlyphValue(w, 13, &x, 2);
      rc |= PdlWriter_PutGlyphValue(w, 13, &y, 2);
    }
  }
  if (em_box)
    for (int i = 0; i < 2; ++i) rc |= PdlWriter_PutGlyphValue(w, 12, &kEmBoxCommands, 1);
  for (std::size_t i = 0; i < r.commands.size(); i += 2) {
    // Two commands per byte, the earlier in the high nibble; an odd count leaves the last low
    // nibble 0, so start, line, end go out as start<<4|line and end<<4.
    const BYTE b = static_cast<BYTE>((r.commands[i] << 4) | (i + 1 < r.commands.size() ? r.commands[i + 1] : 0));
    rc |= PdlWriter_PutGlyphValue(w, 12, &b, 1);
  }
  // The bytes written apart from filler, the 8 being header and the two counts; OutlineGlyphSize
  // rounds this same sum up to 4.
  const std::size_t used = std::size_t{points} * (r.reals ? 8 : 4) + (std::size_t{commands} + 1) / 2 + 8;
  if (r.size > used) {
    std::vector<BYTE> fill(r.size - used, 0x22);
    rc |= PdlWriter_PutGlyphValue(w, 8, fill.data(), fill.size());
  }
  return rc ? -1 : 0;
}

// ---- the operator layer's glyph cache and text calls ---------------------------

namespace {

using KeptGlyphRuns = PdlWriter::KeptGlyphRuns;
using Block = std::list<GlyphBlock>::iterator;

// A list position is kept as the one pointer it is.
static_assert(sizeof(Block) == sizeof(void*) && std::is_trivially_copyable_v<Block>);
// Stores a list iterator's bits in a void*, and block_of takes them back; the result stays usable
// while the block stays in the same list, since splicing within one list keeps iterators valid.
void* kept_block(Block b) {
  void* p;
  std::memcpy(&p, &b, sizeof p);
  return p;
}
Block block_of(void* p) {
  Block b;
  std::memcpy(static_cast<void*>(&b), &p, sizeof b);
  return b;
}

// One counter shared by every writer, starting at 1, so each stamp differs from every earlier one;
// relaxed order suffices because only uniqueness is used.
unsigned long long fresh_name() {
  static std::atomic<unsigned long long> names{0};
  return names.fetch_add(1, std::memory_order_relaxed) + 1;
}

// What the model holds changed (and with it its order).
void glyph_contents_change(PdlWriter* w) {
  // Renewing both stamps makes every kept run and the last-run shortcut stale.
  w->glyph_contents = fresh_name();
  w->glyph_order = fresh_name();
}

}  // namespace

int PdlWriter_OpenGlyphCache(PdlWriter* w, DWORD capacity) {
  if (!w) return -1;
  // The stamps change even when the cache stays closed, and a zero capacity opens nothing yet
  // succeeds.
  glyph_contents_change(w);
  w->glyph_cache_open = 0;
  if (capacity == 0) return 0;
  GlyphCache* cache = nullptr;
  if (CreateDownloadCache(&cache, capacity) != kCacheOk) return -1;
  w->glyph_cache = cache;
  w->glyph_cache_open = 1;
  return 0;
}

void PdlWriter_CloseGlyphCache(PdlWriter* w) {
  if (!w) return;
  glyph_contents_change(w);
  if (w->glyph_cache) DestroyDownloadCache(w->glyph_cache);
  w->glyph_cache = nullptr;
  w->glyph_cache_open = 0;
}

int PdlWriter_ResetGlyphCache(PdlWriter* w) {
  if (!w || !w->glyph_cache_open) return 0;
  // Only an open cache is reset; reopening with the stored capacity starts an empty model.
  PdlWriter_CloseGlyphCache(w);
  return PdlWriter_OpenGlyphCache(w, w->glyph_capacity);
}

LONG PdlWriter_FindGlyph(PdlWriter* w, WORD code, WORD font_id, BYTE kind) {
  DWORD address = 0;
  if (!PdlWriter_HasGlyphCache(w)) return -1;
  // Every lookup renews the order stamp, found or not, since a hit moves a block to the front.
  w->glyph_order = fresh_name();
  if (LookupDownloadCache(w->glyph_cache, code, font_id, kind, &address) != kCacheOk) return -1;
  return static_cast<LONG>(address);
}

// A lookup finds the first block in the order that holds its glyph and
// moves it to the front. While the model holds what it held, a glyph found
// once is found in the same block every time (the block moved to the front
// stays ahead of any other holding the glyph), so a kept run is looked up
// by moving its blocks to the front in turn. Its own lookups leave the
// order as it is when they were the last to reorder it.
namespace {

// Whether `run` holds codes[0..n) of this font and kind; a few codes,
// compared in place rather than by a library call.
bool same_run(const KeptGlyphRuns::Run& run, const WORD* codes, std::size_t n, WORD font_id, BYTE kind) {
  if (!run.used || run.n != n || run.font_id != font_id || run.kind != kind) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (run.codes[i] != codes[i]) return false;
  return true;
}

}  // namespace

int PdlWriter_DrawLastGlyphRun(PdlWriter* w, const WORD* codes, std::size_t n, WORD font_id, BYTE kind,
                               const GLYPHPOS* gp) {
  if (!PdlWriter_HasGlyphCache(w) || n == 0 || n > KeptGlyphRuns::kMost) return 0;
  const KeptGlyphRuns& k = w->kept_runs;
  // The last kept run may be drawn directly only while neither contents nor order changed since it
  // was found; k.last is 1-based, 0 meaning none. Returns 1 when drawn, 0 when the caller must
  // look the glyphs up, -1 when drawing failed.
  if (k.contents != w->glyph_contents || !k.last || k.last_order != w->glyph_order) return 0;
  const KeptGlyphRuns::Run& run = k.runs[k.last - 1];
  if (!same_run(run, codes, n, font_id, kind)) return 0;
  return PdlWriter_DrawCachedGlyphsAt(w, gp, run.addresses, n) == 0 ? 1 : -1;
}

std::size_t PdlWriter_FindGlyphRun(PdlWriter* w, const WORD* codes, std::size_t n, WORD font_id, BYTE kind,
                                   DWORD* addresses) {
  // Returns how many leading codes were found and fills their addresses: the last run unchanged is
  // copied without touching the order, any other kept run is replayed by splicing while contents
  // are unchanged, and otherwise each code is looked up and the run kept when all are found.
  if (!PdlWriter_HasGlyphCache(w)) return 0;
  KeptGlyphRuns& k = w->kept_runs;
  const bool keepable = n > 0 && n <= KeptGlyphRuns::kMost;
  auto same = [&](const KeptGlyphRuns::Run& run) { return same_run(run, codes, n, font_id, kind); };
  std::list<GlyphBlock>& blocks = w->glyph_cache->blocks;
  if (keepable && k.contents == w->glyph_contents) {
    if (k.last && k.last_order == w->glyph_order && same(k.runs[k.last - 1])) {
      std::memcpy(addresses, k.runs[k.last - 1].addresses, n * sizeof *addresses);
      return n;
    }
    for (std::size_t r = 0; r < KeptGlyphRuns::kRuns; ++r) {
      const KeptGlyphRuns::Run& run = k.runs[r];
      if (!same(run)) continue;
      for (std::size_t i = 0; i < n; ++i) blocks.splice(blocks.begin(), blocks, block_of(run.blocks[i]));
      // The order changed, so the stamp is renewed and this run becomes the last, recorded under
      // the new stamp.
      w->glyph_order = fresh_name();
      k.last = r + 1;
      k.last_order = w->glyph_order;
      std::memcpy(addresses, run.addresses, n * sizeof *addresses);
      return n;
    }
  }
  KeptGlyphRuns::Run* run = nullptr;
  if (keepable) {
    // After a change of contents any kept block may be gone, so all runs are dropped and filling
    // starts again at slot 0.
    if (k.contents != w->glyph_contents) {
      for (KeptGlyphRuns::Run& old : k.runs) old.used = 0;
      k.contents = w->glyph_contents;
      k.next = 0;
    }
    run = &k.runs[k.next];
    // Cleared before the lookups so a run that stops short is never taken as kept; the slot's
    // earlier run is lost either way.
    run->used = 0;
  }
  std::size_t found = 0;
  // Stops at the first miss; codes after it are not looked up.
  for (; found < n; ++found) {
    const LONG address = PdlWriter_FindGlyph(w, codes[found], font_id, kind);
    if (address < 0) break;
    addresses[found] = static_cast<DWORD>(address);
    // The block found is now the first.
    if (run) run->blocks[found] = kept_block(blocks.begin());
  }
  if (run && found == n) {
    run->used = 1;
    run->kind = kind;
    run->font_id = font_id;
    run->n = static_cast<WORD>(n);
    std::memcpy(run->codes, codes, n * sizeof *codes);
    std::memcpy(run->addresses, addresses, n * sizeof *addresses);
    k.last = k.next + 1;
    // The order stamp as the last of these lookups left it, so only a later reorder makes the
    // shortcut stale.
    k.last_order = w->glyph_order;
    // Slots are reused round robin, wrapping to slot 0 after the last.
    k.next = (k.next + 1) % KeptGlyphRuns::kRuns;
  }
  return found;
}

LONG PdlWriter_AllocGlyph(PdlWriter* w, WORD code, WORD font_id, BYTE kind, DWORD bytes, int commit) {
  DWORD address = 0, flag = 0;
  if (!PdlWriter_HasGlyphCache(w)) return -1;
  // Only a commit changes the model, so a probe keeps both stamps; a commit renews them even when
  // the allocation then fails.
  if (commit) glyph_contents_change(w);
  if (AllocateDownloadCache(w->glyph_cache, code, font_id, kind, &address, &flag, bytes, commit) != kCacheOk)
    return -1;
  return static_cast<LONG>(address);
}

int PdlWriter_DownloadAt(PdlWriter* w, DWORD address) {
  if (w->short_address) return Pdl_OpDownloadGlyphShort(w->sink, address);
  return Pdl_OpDownloadGlyph(w->sink, address);
}

int PdlWriter_DrawCachedGlyph(PdlWriter* w, float x, float y, DWORD address) {
  const float xy[2] = {x, y};
  const bool words = Pdl_RealsFitWords(xy, 2) != 0;
  if (w->short_address) {
    // A short address above the limit fails without writing anything.
    if (address > kPdlMaxShortAddress) return -1;
    return words ? Pdl_OpDrawGlyphShort(w->sink, static_cast<LONG>(x), static_cast<LONG>(y), address)
                 : Pdl_OpDrawGlyphShortReal(w->sink, x, y, address);
  }
  return words ? Pdl_OpDrawGlyph(w->sink, static_cast<LONG>(x), static_cast<LONG>(y), address)
               : Pdl_OpDrawGlyphReal(w->sink, x, y, address);
}

int PdlWriter_DrawCachedGlyphAt(PdlWriter* w, POINTL at, DWORD address) {
  // A whole number of device dots fits a word exactly when it lies within
  // the word range, as its float would.
  auto word = [](LONG v) { return v >= -32768 && v <= 32767; };
  // Positions outside the word range go through the float path, which then picks the real form.
  if (!word(at.x) || !word(at.y))
    return PdlWriter_DrawCachedGlyph(w, static_cast<float>(at.x), static_cast<float>(at.y), address);
  if (w->short_address) {
    if (address > kPdlMaxShortAddress) return -1;
    return Pdl_OpDrawGlyphShort(w->sink, at.x, at.y, address);
  }
  return Pdl_OpDrawGlyph(w->sink, at.x, at.y, address);
}

int PdlWriter_DrawCachedGlyphsAt(PdlWriter* w, const GLYPHPOS* gp, const DWORD* addresses, std::size_t n) {
  std::size_t i = 0;
  // Where the sink's buffer has room for the whole run, the glyphs at
  // whole-word positions are stored through one cursor, the same bytes as
  // one by one; the first that is not (or no room) goes the general way.
  render::PdlSink* s = w->sink;
  auto word = [](LONG v) { return v >= -32768 && v <= 32767; };
  if (s && w->short_address) {
    // Room for every glyph is checked before any is stored, and the cursor moves only by the bytes
    // actually written.
    if (s->room() >= n * render::pdl_store::FixedBytes<render::PdlOp::DM>()) {
      BYTE* const start = s->cursor();
      BYTE* q = start;
      for (; i < n; ++i) {
        const POINTL at = gp[i].ptl;
        // This form stores the address in 64-byte units, so an address that is not a multiple of
        // 64, like one past the short limit or a position outside a word, ends the fast run.
        if (!word(at.x) || !word(at.y) || addresses[i] > kPdlMaxShortAddress || addresses[i] % 64 != 0) break;
        q = render::pdl_store::FillFixed<render::PdlOp::DM>(q, at.x, at.y, addresses[i] / 64);
      }
      s->advance(static_cast<std::size_t>(q - start));
    }
  } else if (s && s->room() >= n * render::pdl_store::FixedBytes<render::PdlOp::DI>()) {
    BYTE* const start = s->cursor();
    BYTE* q = start;
    for (; i < n; ++i) {
      const POINTL at = gp[i].ptl;
      if (!word(at.x) || !word(at.y)) break;
      q = render::pdl_store::FillFixed<render::PdlOp::DI>(q, at.x, at.y, addresses[i]);
    }
    s->advance(static_cast<std::size_t>(q - start));
  }
  // Resumes at the first glyph not stored; a failure returns -1 with the glyphs before it already
  // written.
  for (; i < n; ++i)
    if (PdlWriter_DrawCachedGlyphAt(w, gp[i].ptl, addresses[i]) != 0) return -1;
  return 0;
}

int PdlWriter_DrawInlineGlyph(PdlWriter* w, float x, float y, WORD last) {
  const float xy[2] = {x, y};
  // Word form when both coordinates fit, reals otherwise; the two middle operands are always 0.
  if (Pdl_RealsFitWords(xy, 2)) return Pdl_OpInlineGlyph(w->sink, static_cast<LONG>(x), static_cast<LONG>(y), 0, 0, last);
  return Pdl_OpInlineGlyphReal(w->sink, x, y, 0, 0, last);
}

int PdlWriter_DrawInlineGlyphArray(PdlWriter* w, float x, float y, BYTE flags, std::size_t n, const float* dx,
                                   const float* dy, WORD last) {
  const float xy[2] = {x, y};
  // Bit 0 of flags says dx is present and bit 1 dy; only present arrays must fit words for the
  // word form.
  bool words = Pdl_RealsFitWords(xy, 2) && (!(flags & 1) || Pdl_RealsFitWords(dx, n)) &&
               (!(flags & 2) || Pdl_RealsFitWords(dy, n));
  if (!words) return Pdl_OpInlineGlyphArrayReal(w->sink, x, y, flags, n, dx, dy, last);
  // Arrays not present stay empty, and their data() is what the operator receives.
  std::vector<LONG> ix, iy;
  if (flags & 1) ix.assign(dx, dx + n);
  if (flags & 2) iy.assign(dy, dy + n);
  return Pdl_OpInlineGlyphArray(w->sink, static_cast<LONG>(x), static_cast<LONG>(y), flags, n, ix.data(), iy.data(),
                                last);
}

int PdlWriter_PutGlyphValue(PdlWriter* w, int type, const void* data, std::size_t n) {
  return Pdl_PutTypedValue(w->sink, type, data, n);
}

int PdlWriter_SelectDeviceFont(PdlWriter* w, WORD code) {
  // With the state cache on, selecting the current font again writes nothing; the code is recorded
  // only after the operator succeeds.
  if (w->cache.enabled && w->cache.font_code == code) return 0;
  if (Pdl_OpSelectFont(w->sink, code) != 0) return -1;
  w->cache.font_code = code;
  return 0;
}

int PdlWriter_SetTextMatrix(PdlWriter* w, const float m[6]) {
  // Compared byte by byte, so 0.0 and -0.0 differ and the matrix is sent again.
  if (w->cache.enabled && std::memcmp(w->cache.text_matrix, m, sizeof w->cache.text_matrix) == 0) return 0;
  if (Pdl_OpTextMatrix(w->sink, m) != 0) return -1;
  std::memcpy(w->cache.text_matrix, m, sizeof w->cache.text_matrix);
  return 0;
}

int PdlWriter_PutText(PdlWriter* w, int position_kind, POINTL position, std::size_t m, const WORD* codes,
                      int advance_kind, std::size_t n_advances, const float* advances) {
  return Pdl_OpText(w->sink, position_kind, {position.x, position.y}, m, codes, advance_kind, n_advances, advances);
}

}  // namespace morva::gfx
