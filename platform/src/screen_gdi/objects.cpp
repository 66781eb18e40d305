// GDI objects: the handle table, stock objects, bitmap pixel formats,
// pens, brushes, palettes, SelectObject, DeleteObject and GetObjectW.
//
// Rules of the real platform kept here:
// - Stock objects are never deleted: DeleteObject on one succeeds and does
//   nothing. They are not counted as live objects.
// - DeleteObject fails on an object that is selected into a DC, and never
//   deletes a DC.
// - A bitmap can be selected into one memory DC at a time, and only into a
//   memory DC; SelectObject answers NULL otherwise.
// - SelectObject with a region selects a copy of it as the clip region and
//   answers the region's complexity.
// - A pattern brush keeps its own copy of the bitmap: the bitmap may be
//   deleted after the brush is made.
// - Bitmaps that the resource reader loaded (LoadBitmapW) are device
//   bitmaps of the screen's format once GDI first uses them.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "screen_gdi/gdi_internal.h"
#include "win/resources.h"

namespace morva::platform::gdi {
namespace {

// The map is allocated once and never deleted, so it is never destroyed at exit and stays usable
// by code that runs during static destruction. Each entry shares ownership of its object, and the
// object lives at least as long as its handle is in the table.
std::unordered_map<HGDIOBJ, std::shared_ptr<Object>>& table() {
  static auto* t = new std::unordered_map<HGDIOBJ, std::shared_ptr<Object>>();
  return *t;
}
// insert advances this by 4, so table handles are 0x10000, 0x10004, and so on. They are never null
// and never fall in 1..31, which brush_arg reads as system colour numbers.
ULONG_PTR g_next_handle = 0x10000;

// RGBQUAD stores blue, green, red, reserved, so the arguments are reordered here and the reserved
// byte is 0.
constexpr RGBQUAD q(BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; }

// The table comes to 256 entries: 10 fixed colours, 216 cube colours (226), 20 greys up to 246,
// then the last 10 fixed colours.
std::vector<RGBQUAD> make_default_8() {
  // The twenty static colours of the default palette at both ends, a
  // 6 x 6 x 6 colour cube and a grey ramp between them.
  std::vector<RGBQUAD> c = {q(0, 0, 0), q(128, 0, 0), q(0, 128, 0), q(128, 128, 0), q(0, 0, 128),
                            q(128, 0, 128), q(0, 128, 128), q(192, 192, 192), q(192, 220, 192), q(166, 202, 240)};
  // Each cube component steps by 51, so it takes the values 0, 51, 102, 153, 204 and 255.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) c.push_back(q(static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51)));
  // The ramp runs i = 1..20 and gives greys 11, 22, ..., 220. It stops when the table reaches 246
  // entries, leaving exactly 10 slots for the final static colours.
  for (int i = 1; c.size() < 246; ++i) c.push_back(q(static_cast<BYTE>(i * 11), static_cast<BYTE>(i * 11), static_cast<BYTE>(i * 11)));
  for (RGBQUAD e : {q(255, 251, 240), q(160, 160, 164), q(128, 128, 128), q(255, 0, 0), q(0, 255, 0),
                    q(255, 255, 0), q(0, 0, 255), q(255, 0, 255), q(0, 255, 255), q(255, 255, 255)})
    c.push_back(e);
  return c;
}

// Scales a masked field to 0..255. Wide fields keep their top 8 bits. Narrow fields are rescaled
// with rounding: with mask 0x7C00 and a field value of 31, the result is (31*255+15)/31 = 255. A
// zero mask gives 0.
int channel(std::uint32_t raw, DWORD mask) {
  if (!mask) return 0;
  int shift = std::countr_zero(mask), bits = std::popcount(mask);
  std::uint32_t v = (raw & mask) >> shift;
  if (bits >= 8) return static_cast<int>(v >> (bits - 8));
  std::uint32_t max = (1u << bits) - 1;
  return static_cast<int>((v * 255 + max / 2) / max);
}

// The reverse of channel, but narrow fields are truncated. 200 in a 5-bit field becomes 200>>3 =
// 25, and channel reads that back as (25*255+15)/31 = 206, so a round trip can change the value.
std::uint32_t pack(int v, DWORD mask) {
  if (!mask) return 0;
  int shift = std::countr_zero(mask), bits = std::popcount(mask);
  std::uint32_t x = bits >= 8 ? static_cast<std::uint32_t>(v) << (bits - 8) : static_cast<std::uint32_t>(v) >> (8 - bits);
  return (x << shift) & mask;
}

// Stock objects by GetStockObject index, made on first use.
std::shared_ptr<Object> g_stock[20];
// The 1x1 monochrome bitmap that make_stock creates, and default_bitmap hands out.
std::shared_ptr<Bitmap> g_default_bitmap;
// The brush for each GetSysColorBrush index, made on first request.
std::shared_ptr<Brush> g_sys_brushes[31];

// Stock objects get a table handle like any other object. The stock flag makes DeleteObject answer
// TRUE without erasing them, keeps them out of gdi_object_counts, and lets SelectObject put a
// stock bitmap into more than one DC.
template <class T>
std::shared_ptr<T> keep_stock(std::shared_ptr<T> o) {
  o->stock = true;
  insert(o);
  return o;
}

constexpr LONG kNormal = FW_NORMAL, kBold = FW_BOLD;
constexpr BYTE kFixedModern = FIXED_PITCH | FF_MODERN, kVariableSwiss = VARIABLE_PITCH | FF_SWISS;

// The remaining LOGFONTW fields keep whatever the Font object starts with. Only the face name's
// characters are copied, not its terminator.
std::shared_ptr<Font> stock_font(LONG height, LONG weight, const char16_t* face, BYTE pitch) {
  auto f = std::make_shared<Font>();
  f->log.lfHeight = height;
  f->log.lfWeight = weight;
  f->log.lfPitchAndFamily = pitch;
  std::char_traits<char16_t>::copy(f->log.lfFaceName, face, std::char_traits<char16_t>::length(face));
  return keep_stock(f);
}

// WHITE_BRUSH is index 0 and is the first slot filled, so a non-null g_stock[0] shows that the
// whole set has been built. All callers in this file hold the GDI lock when they call this.
void make_stock() {
  if (g_stock[0]) return;
  auto brush = [](UINT style, COLORREF c) {
    auto b = std::make_shared<Brush>();
    b->style = style;
    b->colour = c;
    return keep_stock(b);
  };
  auto pen = [](UINT style, COLORREF c) {
    auto p = std::make_shared<Pen>();
    p->style = style;
    p->colour = c;
    return keep_stock(p);
  };
  g_stock[WHITE_BRUSH] = brush(BS_SOLID, RGB(255, 255, 255));
  g_stock[LTGRAY_BRUSH] = brush(BS_SOLID, RGB(192, 192, 192));
  g_stock[GRAY_BRUSH] = brush(BS_SOLID, RGB(128, 128, 128));
  g_stock[DKGRAY_BRUSH] = brush(BS_SOLID, RGB(64, 64, 64));
  g_stock[BLACK_BRUSH] = brush(BS_SOLID, RGB(0, 0, 0));
  // The null brush is BS_NULL with colour 0. In GetObjectW it reports that style.
  g_stock[NULL_BRUSH] = brush(BS_NULL, 0);
  g_stock[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
  g_stock[BLACK_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
  g_stock[NULL_PEN] = pen(PS_NULL, 0);
  g_stock[OEM_FIXED_FONT] = stock_font(12, kNormal, u"DejaVu Sans Mono", kFixedModern);
  g_stock[ANSI_FIXED_FONT] = stock_font(12, kNormal, u"DejaVu Sans Mono", kFixedModern);
  g_stock[ANSI_VAR_FONT] = stock_font(12, kNormal, u"DejaVu Sans", kVariableSwiss);
  g_stock[SYSTEM_FONT] = stock_font(16, kBold, u"DejaVu Sans", kVariableSwiss);
  g_stock[DEVICE_DEFAULT_FONT] = stock_font(16, kNormal, u"DejaVu Sans", kVariableSwiss);
  g_stock[SYSTEM_FIXED_FONT] = stock_font(16, kNormal, u"DejaVu Sans Mono", kFixedModern);
  // A negative LOGFONT height asks for that character height rather than a cell height.
  g_stock[DEFAULT_GUI_FONT] = stock_font(-11, kNormal, u"DejaVu Sans", kVariableSwiss);
  // The stock palette keeps only the 20 static colours, indices 0..9 and 246..255 of the default
  // table. The index comes from pointer arithmetic, which works because default_colours(8) returns
  // the same static vector on every call.
  auto pal = std::make_shared<Palette>();
  for (const RGBQUAD& c : default_colours(8))
    if (&c - default_colours(8).data() < 10 || &c - default_colours(8).data() >= 246)
      pal->entries.push_back(PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0});
  g_stock[DEFAULT_PALETTE] = keep_stock(pal);
  // DC_BRUSH and DC_PEN are separate stock objects from WHITE_BRUSH and BLACK_PEN. They carry the
  // dc_brush and dc_pen flags instead.
  auto dcb = brush(BS_SOLID, RGB(255, 255, 255));
  dcb->dc_brush = true;
  g_stock[DC_BRUSH] = dcb;
  auto dcp = pen(PS_SOLID, 0);
  dcp->dc_pen = true;
  g_stock[DC_PEN] = dcp;
  // A monochrome device bitmap, stored top-down. Because it is stock, SelectObject's one-DC rule
  // does not apply to it.
  g_default_bitmap = make_bitmap(1, 1, 1, false, true, {});
  keep_stock(g_default_bitmap);
}

// The classic colour scheme.
constexpr COLORREF kSysColours[31] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(180, 180, 180), RGB(0, 0, 128),     RGB(166, 202, 240), RGB(192, 192, 192), RGB(49, 106, 197),
    RGB(236, 233, 216)};

}  // namespace

// constinit makes the lock ready before any dynamic initializer runs, so GDI calls made from other
// static constructors can already take it.
constinit GdiLock g_gdi_lock;

// A waiting thread marks the lock as waited for (2) and sleeps while it
// stays so; the thread that frees a lock so marked wakes one sleeper.
void GdiLock::wait() {
  // The futex calls treat the atomic as a plain int, so the two must have the same size.
  static_assert(sizeof(std::atomic<int>) == sizeof(int));
  // A 0 from the exchange means the lock was free; this thread now holds it, marked as waited for.
  // Any other value sends the thread to sleep. FUTEX_WAIT returns at once if the word is no longer
  // 2, and then the exchange is tried again.
  int seen = state_.exchange(2, std::memory_order_acquire);
  while (seen != 0) {
    syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
    seen = state_.exchange(2, std::memory_order_acquire);
  }
}

void GdiLock::wake() {
  // Wakes at most one thread sleeping in wait. That thread then retries its exchange.
  syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// --- bitmaps ---------------------------------------------------------------

const std::vector<RGBQUAD>& default_colours(int bpp) {
  // One, four and eight bits per pixel get 2, 16 and 256 entries. Any other depth, including 16,
  // 24 and 32, gets the 256-entry table.
  static const std::vector<RGBQUAD> mono = {q(0, 0, 0), q(255, 255, 255)};
  static const std::vector<RGBQUAD> vga = {
      q(0, 0, 0),       q(128, 0, 0),   q(0, 128, 0),   q(128, 128, 0), q(0, 0, 128),   q(128, 0, 128),
      q(0, 128, 128),   q(192, 192, 192), q(128, 128, 128), q(255, 0, 0), q(0, 255, 0), q(255, 255, 0),
      q(0, 0, 255),     q(255, 0, 255), q(0, 255, 255), q(255, 255, 255)};
  static const std::vector<RGBQUAD> eight = make_default_8();
  return bpp == 1 ? mono : bpp == 4 ? vga : eight;
}

// Each dimension must be 1..32768 and the depth one of six values, or the answer is null. Rows are
// padded to 4 bytes: a width of 10 at 24 bpp gives (240+31)/32*4 = 32 bytes.
std::shared_ptr<Bitmap> make_bitmap(int width, int height, int bpp, bool dib, bool top_down,
                                    const std::vector<RGBQUAD>& colours) {
  if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  auto b = std::make_shared<Bitmap>();
  b->width = width;
  b->height = height;
  b->bpp = bpp;
  b->dib = dib;
  b->top_down = top_down;
  b->stride = ((width * bpp + 31) / 32) * 4;
  std::size_t size = static_cast<std::size_t>(b->stride) * static_cast<std::size_t>(height);
  // The limit is 256 MiB of pixels. 32768 x 32768 at 32 bpp would need 4 GiB and is refused.
  if (size > (std::size_t{1} << 28)) return nullptr;
  // calloc zeroes the pixels, so a new bitmap is palette index 0 or black throughout.
  b->store.reset(static_cast<BYTE*>(std::calloc(size, 1)));
  if (!b->store) return nullptr;
  b->bits = b->store.get();
  // The table is padded with black, or cut, to exactly 2^bpp entries. Every raw value a pixel can
  // hold then has an entry.
  if (bpp <= 8) {
    b->colours = colours.empty() ? default_colours(bpp) : colours;
    b->colours.resize(std::size_t{1} << bpp, RGBQUAD{0, 0, 0, 0});
  } else if (bpp == 16) {
    b->masks[0] = 0x7C00;
    b->masks[1] = 0x03E0;
    b->masks[2] = 0x001F;
  }
  return b;
}

// Returns the stored pixel value as is. Coordinates are not checked, so callers keep them inside
// the bitmap. One-bit pixels are taken from the high bit down: x = 10 reads byte 1, bit 5.
// Four-bit pixels put the even x in the high nibble.
std::uint32_t Bitmap::get(int x, int y) const {
  const BYTE* r = row(y);
  switch (bpp) {
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (r[x >> 1] & 0x0Fu) : (r[x >> 1] >> 4);
    case 8: return r[x];
    case 16: return static_cast<std::uint32_t>(r[x * 2] | (r[x * 2 + 1] << 8));
    case 24: return static_cast<std::uint32_t>(r[x * 3] | (r[x * 3 + 1] << 8) | (r[x * 3 + 2] << 16));
    // The 32-bit case goes through memcpy, so it does not depend on the row's alignment.
    default: {
      std::uint32_t v;
      std::memcpy(&v, r + x * 4, 4);
      return v;
    }
  }
}

// Writes the low bits of v that fit the depth. For 1 and 4 bpp only the addressed bit or nibble
// changes, and its neighbours in the same byte are kept.
void Bitmap::put(int x, int y, std::uint32_t v) {
  BYTE* r = row(y);
  switch (bpp) {
    case 1: {
      BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
      r[x >> 3] = static_cast<BYTE>((v & 1) ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit));
      break;
    }
    case 4:
      r[x >> 1] = static_cast<BYTE>((x & 1) ? ((r[x >> 1] & 0xF0) | (v & 0x0F)) : ((r[x >> 1] & 0x0F) | ((v & 0x0F) << 4)));
      break;
    case 8: r[x] = static_cast<BYTE>(v); break;
    case 16:
      r[x * 2] = static_cast<BYTE>(v);
      r[x * 2 + 1] = static_cast<BYTE>(v >> 8);
      break;
    case 24:
      r[x * 3] = static_cast<BYTE>(v);
      r[x * 3 + 1] = static_cast<BYTE>(v >> 8);
      r[x * 3 + 2] = static_cast<BYTE>(v >> 16);
      break;
    default: std::memcpy(r + x * 4, &v, 4); break;
  }
}

// A palette index past the table's end reads as black. A 24-bit value is laid out as 0xRRGGBB,
// since the bytes are stored blue first.
COLORREF Bitmap::colour_of(std::uint32_t raw) const {
  if (bpp <= 8) {
    if (raw >= colours.size()) return 0;
    const RGBQUAD& c = colours[raw];
    return RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
  }
  if (bpp == 24) return RGB((raw >> 16) & 0xFF, (raw >> 8) & 0xFF, raw & 0xFF);
  return RGB(channel(raw, masks[0]), channel(raw, masks[1]), channel(raw, masks[2]));
}

// For palette depths this picks the entry nearest by squared RGB distance. Ties keep the lower
// index, and an exact match ends the search. With the 16-colour table, RGB(130,0,0) gives index 1,
// (128,0,0), at distance 4.
std::uint32_t Bitmap::raw_of(COLORREF c) const {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  if (bpp <= 8) {
    std::uint32_t best = 0;
    long best_d = -1;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      long dr = colours[i].rgbRed - r, dg = colours[i].rgbGreen - g, db = colours[i].rgbBlue - b;
      long d = dr * dr + dg * dg + db * db;
      if (best_d < 0 || d < best_d) {
        best_d = d;
        best = static_cast<std::uint32_t>(i);
        if (d == 0) break;
      }
    }
    return best;
  }
  // The inverse of colour_of's 24-bit case. The 16- and 32-bit cases go through the masks.
  if (bpp == 24) return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
  return pack(r, masks[0]) | pack(g, masks[1]) | pack(b, masks[2]);
}

// --- handle table -------------------------------------------------------------

// The DC found last. Table entries stay where they are until erased (the
// table's nodes do not move), and the entry holds the DC, so the kept DC
// holds until its handle leaves the table.
LastDc g_last_dc;

// This must run before a handle's entry is erased, or g_last_dc would keep pointers into the
// erased node.
static void forget_last_dc(HGDIOBJ handle) {
  if (handle == g_last_dc.handle) g_last_dc = LastDc{};
}

// Handles are taken in steps of 4, and any handle already in the table is skipped. find_bitmap
// puts entries under resource handles, which can be among them. The new object records its own
// handle before it is stored.
HGDIOBJ insert(std::shared_ptr<Object> object) {
  GdiGuard g(gdi_lock());
  auto& t = table();
  while (true) {
    const auto h = reinterpret_cast<HGDIOBJ>(g_next_handle);
    g_next_handle += 4;
    if (auto [it, fresh] = t.try_emplace(h); fresh) {
      object->handle = h;
      it->second = std::move(object);
      return h;
    }
  }
}

// The caller holds the lock. The pointer stays valid until that entry is erased.
const std::shared_ptr<Object>* entry_locked(HGDIOBJ handle) {
  if (!handle) return nullptr;
  auto it = table().find(handle);
  return it != table().end() ? &it->second : nullptr;
}

// A handle that is not in the table may be a bitmap the resource reader loaded. find_bitmap turns
// it into a table entry on first use.
std::shared_ptr<Object> find(HGDIOBJ handle) {
  GdiGuard g(gdi_lock());
  if (!handle) return nullptr;
  if (const auto* e = entry_locked(handle)) return *e;
  return find_bitmap(handle);
}

// The cache is cleared first, because the erase destroys the node that g_last_dc.entry points
// into.
bool erase_handle(HGDIOBJ handle) {
  GdiGuard g(gdi_lock());
  forget_last_dc(handle);
  return table().erase(handle) != 0;
}

namespace {
// The table's entry of a DC (the caller holds the lock): an entry is a DC
// exactly when its kind says so (only Dc objects carry Kind::dc).
const std::shared_ptr<Object>* dc_entry(HDC dc) {
  // A hit skips the table lookup. This is sound only because every erase goes through
  // forget_last_dc.
  if (dc && dc == g_last_dc.handle) return g_last_dc.entry;
  const auto* e = entry_locked(dc);
  if (!e || (*e)->kind != Kind::dc) return nullptr;
  // Only confirmed DC entries are cached. A miss leaves the cache as it was.
  g_last_dc = LastDc{dc, static_cast<Dc*>(e->get()), e};
  return e;
}
}  // namespace

// Returns a bare pointer, so the caller must hold the lock for as long as it uses the DC. A miss
// sets ERROR_INVALID_HANDLE.
Dc* dc_lookup(HDC dc) {
  if (const auto* e = dc_entry(dc)) return static_cast<Dc*>(e->get());
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Every drawing call looks its DC up.
std::shared_ptr<Dc> find_dc(HDC dc) {
  {
    // The shared pointer keeps the DC alive for the caller after the guard is released, even if
    // its handle is erased meanwhile.
    GdiGuard g(gdi_lock());
    if (const auto* e = dc_entry(dc)) return std::static_pointer_cast<Dc>(*e);
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Converts a resource bitmap the first time GDI sees its handle. Every pixel is reread as a colour
// and rewritten into a new 32 bpp top-down bitmap. The result is stored under the resource's own
// handle, so later calls find it in the table. A table entry of another kind answers null.
std::shared_ptr<Bitmap> find_bitmap(HGDIOBJ handle) {
  GdiGuard g(gdi_lock());
  auto it = table().find(handle);
  if (it != table().end()) return std::dynamic_pointer_cast<Bitmap>(it->second);
  const ResourceImage* img = resource_image(handle);
  if (!img || img->type != IMAGE_BITMAP) return nullptr;
  DibFormat f;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(img->dib.data());
  if (!read_dib_format(info, DIB_RGB_COLORS, nullptr, f)) return nullptr;
  auto dib = bitmap_from_dib(f, img->dib.data() + f.header_bytes);
  auto b = dib ? make_bitmap(f.width, f.height, 32, false, true, {}) : nullptr;
  if (!b) return nullptr;
  for (int y = 0; y < b->height; ++y)
    for (int x = 0; x < b->width; ++x) b->put(x, y, b->raw_of(dib->colour_of(dib->get(x, y))));
  b->handle = handle;
  // Marks the entry so that DeleteObject also releases the resource image behind it.
  b->resource_image = true;
  table()[handle] = b;
  return b;
}

// The index is not range-checked here. A slot holding a pen, font or palette gives null.
std::shared_ptr<Brush> stock_brush(int index) {
  GdiGuard g(gdi_lock());
  make_stock();
  return std::dynamic_pointer_cast<Brush>(g_stock[index]);
}

// Values 1..31 stand for a system colour number plus one, and each call makes a new brush that is
// not in the table. For example, 6 (COLOR_WINDOW+1) gives GetSysColor(5), which is white by
// default.
std::shared_ptr<Brush> brush_arg(HBRUSH brush) {
  auto v = reinterpret_cast<ULONG_PTR>(brush);
  if (v >= 1 && v <= 31) {
    auto b = std::make_shared<Brush>();
    b->colour = GetSysColor(static_cast<INT>(v - 1));
    return b;
  }
  return find_as<Brush>(brush);
}

// A top byte of 0x01 marks a palette index into the DC's selected palette; a missing palette or an
// index past its end gives black. Any other top byte is simply dropped, so the colour is taken as
// plain RGB.
COLORREF resolve(const Dc& dc, COLORREF c) {
  if ((c >> 24) == 0x01) {
    WORD index = static_cast<WORD>(c);
    const Palette* p = dc.s.palette.get();
    if (p && index < p->entries.size()) {
      const PALETTEENTRY& e = p->entries[index];
      return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    return 0;
  }
  return c & 0x00FFFFFFu;
}

}  // namespace morva::platform::gdi

namespace morva::platform {

// Only objects in the table are counted, and stock objects are skipped. Resource bitmaps count
// once find_bitmap has converted them.
GdiObjectCounts gdi_object_counts() {
  using namespace gdi;
  GdiGuard g(gdi_lock());
  GdiObjectCounts c;
  for (const auto& [h, o] : table()) {
    if (o->stock) continue;
    switch (o->kind) {
      case Kind::dc: ++c.dcs; break;
      case Kind::bitmap: ++c.bitmaps; break;
      case Kind::pen: ++c.pens; break;
      case Kind::brush: ++c.brushes; break;
      case Kind::font: ++c.fonts; break;
      case Kind::region: ++c.regions; break;
      case Kind::palette: ++c.palettes; break;
    }
  }
  return c;
}

}  // namespace morva::platform

using namespace morva::platform::gdi;

namespace {
// Keeps each object's selected count, which DeleteObject checks. Selecting the object already in
// the slot decrements and then increments, leaving the count unchanged. The previous handle is
// returned, or null if the slot was empty.
template <class T>
HGDIOBJ swap_selected(std::shared_ptr<T>& slot, std::shared_ptr<T> next) {
  HGDIOBJ old = slot ? slot->handle : nullptr;
  if (slot) --slot->selected;
  ++next->selected;
  slot = std::move(next);
  return old;
}
}  // namespace

extern "C" {

// Indices in 0..19 with no stock object made for them answer null.
HGDIOBJ GetStockObject(INT index) {
  GdiGuard g(gdi_lock());
  make_stock();
  if (index < 0 || index >= 20 || !g_stock[index]) return nullptr;
  return g_stock[index]->handle;
}

// The bitmap rules follow. Only a memory DC takes a bitmap. Reselecting the current bitmap returns
// its own handle and changes no count. A non-stock bitmap already selected elsewhere is refused.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  GdiGuard g(gdi_lock());
  Dc* dc = dc_locked(hdc);
  const std::shared_ptr<Object>* entry = entry_locked(object);
  std::shared_ptr<Object> made;  // a resource bitmap made a GDI bitmap now
  // A converted resource bitmap is kept in made so that entry points at something valid for the
  // rest of the call.
  if (!entry && object && (made = find_bitmap(object))) entry = &made;
  if (!dc || !entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const std::shared_ptr<Object>& o = *entry;
  switch (o->kind) {
    case Kind::pen: return swap_selected(dc->s.pen, std::static_pointer_cast<Pen>(o));
    case Kind::brush: return swap_selected(dc->s.brush, std::static_pointer_cast<Brush>(o));
    case Kind::font: return swap_selected(dc->s.font, std::static_pointer_cast<Font>(o));
    case Kind::bitmap: {
      auto b = std::static_pointer_cast<Bitmap>(o);
      if (dc->type != Dc::Type::memory) return nullptr;
      if (b == dc->s.bitmap) return b->handle;
      if (b->selected > 0 && !b->stock) return nullptr;
      return swap_selected(dc->s.bitmap, b);
    }
    case Kind::region: {
      // SelectClipRgn is called while this call still holds the lock. Its complexity result is
      // returned in place of a handle.
      INT r = SelectClipRgn(hdc, reinterpret_cast<HRGN>(object));
      return reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(r));
    }
    default: return nullptr;
  }
}

// A handle not in the table may be a resource image that GDI never converted. It is released
// directly.
BOOL DeleteObject(HGDIOBJ object) {
  GdiGuard g(gdi_lock());
  auto it = table().find(object);
  if (it == table().end()) {
    if (morva::platform::release_resource_image(object)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const Object& o = *it->second;
  if (o.stock) return TRUE;
  if (o.kind == Kind::dc || o.selected > 0) return FALSE;
  // The flag is read before the erase, because erasing drops the table's reference and may destroy
  // the object.
  const bool resource_image = o.resource_image;
  forget_last_dc(object);
  table().erase(it);
  if (resource_image) morva::platform::release_resource_image(object);
  return TRUE;
}

// find takes the lock itself, and may convert a resource bitmap on the way.
DWORD GetObjectType(HGDIOBJ object) {
  auto o = find(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (o->kind) {
    case Kind::dc: return static_cast<Dc&>(*o).type == Dc::Type::memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::bitmap: return OBJ_BITMAP;
    case Kind::pen: return OBJ_PEN;
    case Kind::brush: return OBJ_BRUSH;
    case Kind::font: return OBJ_FONT;
    case Kind::region: return OBJ_REGION;
    case Kind::palette: return OBJ_PAL;
  }
  return 0;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  GdiGuard g(gdi_lock());
  auto dc = find_dc(hdc);
  if (!dc) return nullptr;
  const Object* o = nullptr;
  switch (type) {
    case OBJ_PEN: o = dc->s.pen.get(); break;
    case OBJ_BRUSH: o = dc->s.brush.get(); break;
    case OBJ_FONT: o = dc->s.font.get(); break;
    case OBJ_PAL: o = dc->s.palette.get(); break;
    case OBJ_BITMAP: o = dc->target(); break;
    default: return nullptr;
  }
  return o ? o->handle : nullptr;
}

// With a null buffer the answer is the full size needed. Otherwise min(n, size) bytes are copied,
// and a size of 0 or less copies nothing and answers 0. For a device bitmap 10 pixels wide at 1
// bpp, bmWidthBytes is (10+15)/16*2 = 2.
INT GetObjectW(HGDIOBJ object, INT size, LPVOID out) {
  GdiGuard g(gdi_lock());
  auto o = find(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto give = [&](const void* data, INT n) -> INT {
    if (!out) return n;
    INT c = std::min(n, size);
    if (c <= 0) return 0;
    std::memcpy(out, data, static_cast<std::size_t>(c));
    return c;
  };
  switch (o->kind) {
    case Kind::bitmap: {
      const auto& b = static_cast<const Bitmap&>(*o);
      DIBSECTION ds{};
      ds.dsBm.bmWidth = b.width;
      ds.dsBm.bmHeight = b.height;
      // Device bitmaps report WORD-aligned rows, DIB sections DWORD-aligned.
      ds.dsBm.bmWidthBytes = b.dib ? b.stride : ((b.width * b.bpp + 15) / 16) * 2;
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = static_cast<WORD>(b.bpp);
      if (!b.dib) return give(&ds.dsBm, sizeof(BITMAP));
      ds.dsBm.bmBits = b.bits;
      ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
      ds.dsBmih.biWidth = b.width;
      ds.dsBmih.biHeight = b.top_down ? -b.height : b.height;
      ds.dsBmih.biPlanes = 1;
      ds.dsBmih.biBitCount = static_cast<WORD>(b.bpp);
      // For 16 and 32 bpp the masks copied into dsBitfields give the channel layout.
      ds.dsBmih.biCompression = (b.bpp == 16 || b.bpp == 32) ? BI_BITFIELDS : BI_RGB;
      ds.dsBmih.biSizeImage = static_cast<DWORD>(b.stride * b.height);
      ds.dsBmih.biClrUsed = b.bpp <= 8 ? static_cast<DWORD>(b.colours.size()) : 0;
      std::memcpy(ds.dsBitfields, b.masks, sizeof(ds.dsBitfields));
      // A DIB section answers a DIBSECTION when the buffer has room for one.
      return size >= static_cast<INT>(sizeof(DIBSECTION)) ? give(&ds, sizeof(DIBSECTION)) : give(&ds.dsBm, sizeof(BITMAP));
    }
    case Kind::pen: {
      const auto& p = static_cast<const Pen&>(*o);
      // LOGPEN carries the width in the x of a POINT. The y is always 0.
      LOGPEN lp{p.style, POINT{p.width, 0}, p.colour};
      return give(&lp, sizeof(lp));
    }
    case Kind::brush: {
      const auto& b = static_cast<const Brush&>(*o);
      LOGBRUSH lb{b.style, b.colour, static_cast<ULONG_PTR>(b.hatch)};
      return give(&lb, sizeof(lb));
    }
    case Kind::font: return give(&static_cast<const Font&>(*o).log, sizeof(LOGFONTW));
    case Kind::palette: {
      // A palette answers only its entry count, as a WORD.
      WORD n = static_cast<WORD>(static_cast<const Palette&>(*o).entries.size());
      return give(&n, sizeof(n));
    }
    default: return 0;
  }
}

// Styles past PS_INSIDEFRAME are refused. Bits outside PS_STYLE_MASK are dropped, and widths below
// 1 become 1.
HPEN CreatePen(INT style, INT width, COLORREF colour) {
  if ((style & PS_STYLE_MASK) > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Pen>();
  p->style = static_cast<UINT>(style & PS_STYLE_MASK);
  p->width = width < 1 ? 1 : width;
  p->colour = colour;
  return static_cast<HPEN>(insert(p));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) return nullptr;
  return CreatePen(static_cast<INT>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto b = std::make_shared<Brush>();
  b->colour = colour;
  return static_cast<HBRUSH>(insert(b));
}

HBRUSH CreateHatchBrush(INT style, COLORREF colour) {
  if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->style = BS_HATCHED;
  b->hatch = style;
  b->colour = colour;
  return static_cast<HBRUSH>(insert(b));
}

// The brush keeps its own copy of the pixels, masks and colour table, so the source bitmap can be
// deleted afterwards.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  GdiGuard g(gdi_lock());
  auto src = find_bitmap(bitmap);
  if (!src) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto copy = make_bitmap(src->width, src->height, src->bpp, src->dib, true, src->colours);
  if (!copy) return nullptr;
  std::memcpy(copy->masks, src->masks, sizeof(copy->masks));
  for (int y = 0; y < src->height; ++y) std::memcpy(copy->row(y), src->row(y), static_cast<std::size_t>(src->stride));
  auto b = std::make_shared<Brush>();
  b->style = BS_PATTERN;
  b->pattern = copy;
  return static_cast<HBRUSH>(insert(b));
}

// For BS_PATTERN, lbHatch carries the bitmap handle.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return nullptr;
  switch (brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(brush->lbColor);
    case BS_HATCHED: return CreateHatchBrush(static_cast<INT>(brush->lbHatch), brush->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_NULL: {
      auto b = std::make_shared<Brush>();
      b->style = BS_NULL;
      return static_cast<HBRUSH>(insert(b));
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// Only version 0x300 with at least one entry is taken, so palettes made here are never empty.
HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Palette>();
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return static_cast<HPALETTE>(insert(p));
}

// With a null buffer the answer is the palette's size. Otherwise copying stops at count entries or
// at the palette's end: with 20 entries, start 15 and count 10, it copies 5. A start past the end
// copies none.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
  GdiGuard g(gdi_lock());
  auto p = find_as<Palette>(palette);
  if (!p) return 0;
  if (!out) return static_cast<UINT>(p->entries.size());
  UINT n = 0;
  for (; n < count && start + n < p->entries.size(); ++n) out[n] = p->entries[start + n];
  return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  GdiGuard g(gdi_lock());
  auto p = find_as<Palette>(palette);
  if (!p || !entries) return 0;
  UINT n = 0;
  for (; n < count && start + n < p->entries.size(); ++n) p->entries[start + n] = entries[n];
  return n;
}

// Uses the same squared RGB distance as raw_of. Ties keep the lower index.
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
  GdiGuard g(gdi_lock());
  auto p = find_as<Palette>(palette);
  if (!p) return CLR_INVALID;
  UINT best = 0;
  long best_d = -1;
  for (UINT i = 0; i < p->entries.size(); ++i) {
    long dr = p->entries[i].peRed - GetRValue(colour), dg = p->entries[i].peGreen - GetGValue(colour),
         db = p->entries[i].peBlue - GetBValue(colour);
    long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// Defaults of the classic scheme; weak, so that the window system's own
// colours take their place when it defines them.
__attribute__((weak)) DWORD GetSysColor(INT index) {
  // Index 5, the window colour, is white in this table. Indices outside 0..30 answer 0.
  return index >= 0 && index < 31 ? kSysColours[index] : 0;
}

// Each brush is made once, coloured by GetSysColor at that moment, and kept as a stock object so
// DeleteObject leaves it alone.
__attribute__((weak)) HBRUSH GetSysColorBrush(INT index) {
  GdiGuard g(gdi_lock());
  if (index < 0 || index >= 31) return nullptr;
  if (!g_sys_brushes[index]) {
    auto b = std::make_shared<Brush>();
    b->colour = GetSysColor(index);
    g_sys_brushes[index] = keep_stock(b);
  }
  return static_cast<HBRUSH>(g_sys_brushes[index]->handle);
}

}  // extern "C"

namespace morva::platform::gdi {
// Builds the stock set if needed, then hands out the shared 1x1 monochrome bitmap.
std::shared_ptr<Bitmap> default_bitmap() {
  GdiGuard g(gdi_lock());
  make_stock();
  return g_default_bitmap;
}
}  // namespace morva::platform::gdi
