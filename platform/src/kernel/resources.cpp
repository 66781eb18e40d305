#include "win/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>

#include "kernel/guarded_map.h"
#include "kernel/module_image_reading.h"
#include "registry_spooler/store.h"
#include "win/endian.h"
#include "win/errors.h"
#include "win/machine_settings.h"
#include "win/modules.h"
#include "win/paths.h"
#include "win/resource_container.h"

namespace {

namespace st = morva::platform::store;
using morva::platform::ResourceImage;

// A resource type or name as the index keeps it: an id below 0x10000, or
// kFirstName plus the number of its upper-cased name.
constexpr std::uint32_t kFirstName = 0x10000;
constexpr std::uint32_t kNoSuchName = 0xFFFFFFFFu;

// One directory entry, as the index keeps it.
struct Slot {
  std::uint64_t key = 0;    // type << 32 | name
  std::uint32_t place = 0;  // its number in the directory
  WORD language = 0;
  std::uint32_t type() const { return static_cast<std::uint32_t>(key >> 32); }
  std::uint32_t name() const { return static_cast<std::uint32_t>(key); }
};

std::uint64_t slot_key(std::uint32_t type, std::uint32_t name) { return std::uint64_t{type} << 32 | name; }

// A container's directory, checked and read once: its entries ordered by
// type and name, keeping directory order within one type and name, so that
// a look-up is a binary search that finds the first match first. Data offsets
// and sizes stay in the bytes, read from an entry's record when it is used.
struct Directory {
  DWORD status = ERROR_BAD_FORMAT;  // ERROR_SUCCESS, or the container is malformed
  std::size_t first = 0;            // offset of the first record
  std::size_t count = 0;
  std::vector<Slot> slots;
  std::map<std::u16string, std::uint32_t> names;  // upper-cased name -> its key
};

// The bytes of one container and its directory; a handle (HRSRC) is the
// address of an entry's record in the bytes.
struct Image {
  const BYTE* data = nullptr;
  std::size_t size = 0;
  const Directory* directory = nullptr;
};

struct Container {
  std::vector<BYTE> bytes;
  // A file's bytes mapped instead (guarded, see map_guarded); the same file
  // mapped by the driver's own load shares its pages.
  std::shared_ptr<BYTE[]> mapped;
  SIZE_T mapped_size = 0;
  std::shared_ptr<const Directory> directory;  // of these bytes, read when opened
};

std::mutex g_lock;
std::set<Container*> g_containers;
std::map<HMODULE, Container*> g_attached;
std::map<std::string, std::unique_ptr<Container>> g_sidecars;  // by native path
std::set<ResourceImage*> g_images;

std::u16string upper(std::u16string s) {
  // Resource names compare as upper case, ASCII being what names use.
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

// Reads a NUL-terminated UTF-16 name from the pool; false when it runs out.
bool pool_name(const BYTE* b, std::size_t pool, std::size_t pool_size, std::uint32_t offset, std::u16string& out) {
  if (offset >= pool_size || (offset & 1)) return false;
  for (std::size_t at = pool + offset; at + 1 < pool + pool_size; at += 2) {
    auto c = static_cast<char16_t>(morva::load_le16(b + at));
    if (c == 0) return !out.empty();
    out += c;
  }
  return false;
}

// Whether an entry's data lies within the bytes, aligned.
bool data_fits(std::size_t n, std::uint32_t offset, std::uint32_t size) {
  return offset <= n && size <= n - offset && offset % morva::xrs::kDataAlignment == 0;
}

// Checks a container and reads its directory; status ERROR_BAD_FORMAT when
// any part lies outside the bytes or is malformed.
Directory read_directory(const BYTE* b, std::size_t n) {
  namespace h = morva::xrs::header;
  namespace e = morva::xrs::entry;
  Directory d;
  if (!b || n < morva::xrs::kHeaderSize || std::memcmp(b, morva::xrs::kMagic, 4) != 0) return d;
  if (morva::load_le16(b + h::version) != morva::xrs::kVersion) return d;
  std::uint64_t count = morva::load_le32(b + h::count);
  std::uint64_t dir = morva::load_le32(b + h::directory);
  std::uint64_t pool = morva::load_le32(b + h::names);
  std::uint64_t pool_size = morva::load_le32(b + h::names_size);
  if (morva::load_le32(b + h::file_size) != n) return d;
  if (dir > n || count > (n - dir) / morva::xrs::kEntrySize) return d;
  if (pool > n || pool_size > n - pool) return d;
  // A type or name field's key; false when it is malformed.
  auto named_key = [&](std::uint32_t field, std::uint32_t& key) {
    std::u16string name;
    if (!pool_name(b, pool, pool_size, field & ~morva::xrs::kNamedResource, name)) return false;
    key = d.names.try_emplace(upper(std::move(name)), kFirstName + static_cast<std::uint32_t>(d.names.size()))
              .first->second;
    return true;
  };
  auto key_of = [&](std::uint32_t field, std::uint32_t& key) {
    if (field & morva::xrs::kNamedResource) return named_key(field, key);
    key = field;
    return field != 0 && field <= 0xFFFF;
  };
  d.slots.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const BYTE* p = b + dir + std::size_t{i} * morva::xrs::kEntrySize;
    std::uint32_t type = 0, name = 0;
    if (!key_of(morva::load_le32(p + e::type), type) || !key_of(morva::load_le32(p + e::name), name)) return {};
    if (!data_fits(n, morva::load_le32(p + e::offset), morva::load_le32(p + e::size))) return {};
    d.slots[i] = {slot_key(type, name), i, morva::load_le16(p + e::language)};
  }
  // Directories come mostly in order: the sorted head is merged with the
  // rest sorted, both stably.
  auto order = [](const Slot& a, const Slot& b) { return a.key < b.key; };
  auto rest = std::is_sorted_until(d.slots.begin(), d.slots.end(), order);
  if (rest != d.slots.end()) {
    std::stable_sort(rest, d.slots.end(), order);
    std::inplace_merge(d.slots.begin(), rest, d.slots.end(), order);
  }
  d.first = dir;
  d.count = count;
  d.status = ERROR_SUCCESS;
  return d;
}

std::shared_ptr<const Directory> directory_of(const BYTE* data, SIZE_T size) {
  return std::make_shared<const Directory>(read_directory(data, size));
}

// The reader whose directory a data-file module keeps with its bytes.
std::shared_ptr<const void> module_directory(const BYTE* data, SIZE_T size) { return directory_of(data, size); }

// Reads a file whole in one call (the string module is several megabytes).
bool read_file_bytes(const std::string& path, std::vector<BYTE>& bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || !in.seekg(0)) return false;
  bytes.resize(static_cast<std::size_t>(size));
  return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

Image image_of(const Container* c) {
  Image im = c->mapped ? Image{c->mapped.get(), c->mapped_size} : Image{c->bytes.data(), c->bytes.size()};
  im.directory = c->directory.get();
  return im;
}

// Reads a container's directory; its status, ERROR_SUCCESS when it is sound.
DWORD read_container(Container* c) {
  Image im = image_of(c);
  c->directory = directory_of(im.data, im.size);
  return c->directory->status;
}

// A container file's bytes, mapped read-only where it can be, else read.
bool load_file(const std::string& path, Container* c) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    c->mapped = morva::platform::map_guarded(fd, static_cast<SIZE_T>(st.st_size), path);
    c->mapped_size = static_cast<SIZE_T>(st.st_size);
  }
  ::close(fd);
  return c->mapped || read_file_bytes(path, c->bytes);
}

// The container of a code module: a file beside the library named like it
// with the extension ".xrs" (libmorvaui.so -> libmorvaui.xrs), opened once.
Container* sidecar_of(HMODULE module) {
  std::string path = morva::platform::module_native_path(module);
  if (path.empty()) return nullptr;
  std::string xrs = std::filesystem::path(path).replace_extension(".xrs").string();
  if (xrs == path) return nullptr;
  auto it = g_sidecars.find(xrs);
  if (it != g_sidecars.end()) return it->second.get();
  auto c = std::make_unique<Container>();
  if (!load_file(xrs, c.get())) return nullptr;
  if (read_container(c.get()) != ERROR_SUCCESS) return nullptr;
  return (g_sidecars[xrs] = std::move(c)).get();
}

// The container a module handle stands for, with its directory: one opened
// here, one attached to a code module, a data-file module's bytes, or a
// code module's sidecar. A data-file module's directory is kept with its
// bytes; `keep` holds it for the look-up. False when there is none or it is
// malformed.
bool image_for(HMODULE module, Image& out, std::shared_ptr<const void>& keep) {
  auto* c = reinterpret_cast<Container*>(module);
  if (g_containers.count(c)) {
    out = image_of(c);
    return true;
  }
  auto it = g_attached.find(module);
  if (it != g_attached.end()) {
    out = image_of(it->second);
    return true;
  }
  const BYTE* data = nullptr;
  SIZE_T size = 0;
  if (morva::platform::module_image_read(module, module_directory, &data, &size, &keep)) {
    out = {data, size, static_cast<const Directory*>(keep.get())};
    return out.directory->status == ERROR_SUCCESS;
  }
  if (Container* side = sidecar_of(module)) {
    out = image_of(side);
    return true;
  }
  return false;
}

// A type or name given as MAKEINTRESOURCE, "#123" or a string.
struct Key {
  std::uint32_t id = 0;
  std::u16string name;
};

bool make_key(LPCWSTR r, Key& k) {
  if (!r) return false;
  if (IS_INTRESOURCE(r)) {
    k.id = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(r));
    return k.id != 0;
  }
  std::u16string s = st::wstr(r);
  if (s.size() > 1 && s[0] == u'#') {
    std::uint32_t v = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (s[i] < u'0' || s[i] > u'9' || v > 0xFFFF) return false;
      v = v * 10 + (s[i] - u'0');
    }
    k.id = v;
    return v != 0 && v <= 0xFFFF;
  }
  k.name = upper(s);
  return !s.empty();
}

// The key a directory gives a type or name; kNoSuchName for a name none of
// its entries has.
std::uint32_t key_in(const Directory& d, const Key& k) {
  if (k.id) return k.id;
  auto it = d.names.find(k.name);
  return it == d.names.end() ? kNoSuchName : it->second;
}

// Languages tried, best first, when the caller names none.
std::vector<WORD> language_preference() {
  auto user = static_cast<WORD>(morva::platform::machine_setting_number("lcid", 0x0409) & 0xFFFF);
  WORD primary = PRIMARYLANGID(user);
  return {user, MAKELANGID(primary, SUBLANG_NEUTRAL), MAKELANGID(primary, SUBLANG_DEFAULT),
          MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
          MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT)};
}

// The entries of one type and name, in directory order; `type_seen` tells
// whether any entry has the type.
std::span<const Slot> collect(const Directory& d, const Key& type, const Key& name, bool& type_seen) {
  const std::uint32_t t = key_in(d, type);
  const std::uint64_t want = slot_key(t, key_in(d, name));
  auto below = [](const Slot& s, std::uint64_t key) { return s.key < key; };
  auto by_type = std::lower_bound(d.slots.begin(), d.slots.end(), slot_key(t, 0), below);
  type_seen = by_type != d.slots.end() && by_type->type() == t;
  auto from = std::lower_bound(by_type, d.slots.end(), want, below);
  auto to = std::find_if(from, d.slots.end(), [&](const Slot& s) { return s.key != want; });
  return {from, to};
}

// Picks among the entries of one type and name; `language` < 0 picks by
// preference. Sets the last error.
const Slot* pick(std::span<const Slot> named, bool type_seen, int language) {
  if (named.empty()) {
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (language >= 0) {
    for (const Slot& e : named)
      if (e.language == language) return &e;
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
  }
  for (WORD want : language_preference())
    for (const Slot& e : named)
      if (e.language == want) return &e;
  return &named.front();
}

// One entry in use: its record (the HRSRC), language and data.
struct Entry {
  const BYTE* record = nullptr;
  WORD language = 0;
  const BYTE* data = nullptr;
  std::uint32_t size = 0;
};

// One look-up: the module's image and the entry found in it.
struct Lookup {
  Image image;
  std::shared_ptr<const void> keep;
  Entry entry;
};

// Reads the data of the entry whose record is the `place`th; false when
// the record no longer describes data within the bytes (a mapped file
// written over in place since its directory was read).
bool read_entry(const Image& im, std::size_t place, Entry& out) {
  namespace e = morva::xrs::entry;
  const BYTE* p = im.data + im.directory->first + place * morva::xrs::kEntrySize;
  const std::uint32_t offset = morva::load_le32(p + e::offset), size = morva::load_le32(p + e::size);
  if (!data_fits(im.size, offset, size)) return false;
  out = {p, morva::load_le16(p + e::language), im.data + offset, size};
  return true;
}

// Reads a picked entry, checking that its record still holds its type,
// name and language.
bool read_slot(const Image& im, const Slot& s, Entry& out) {
  namespace e = morva::xrs::entry;
  const BYTE* p = im.data + im.directory->first + std::size_t{s.place} * morva::xrs::kEntrySize;
  auto holds = [](std::uint32_t field, std::uint32_t key) {
    return key < kFirstName ? field == key : (field & morva::xrs::kNamedResource) != 0;
  };
  return holds(morva::load_le32(p + e::type), s.type()) && holds(morva::load_le32(p + e::name), s.name()) &&
         read_entry(im, s.place, out) && out.language == s.language;
}

bool locate(HMODULE module, LPCWSTR type, LPCWSTR name, int language, Lookup& l) {
  Key t, n;
  const bool type_ok = make_key(type, t);
  const bool name_ok = type_ok && make_key(name, n);
  if (!image_for(module, l.image, l.keep)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  if (!type_ok) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  if (!name_ok) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  bool type_seen = false;
  const Slot* s = pick(collect(*l.image.directory, t, n, type_seen), type_seen, language);
  if (!s) return false;
  if (!read_slot(l.image, *s, l.entry)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

// The entry an HRSRC of `module` stands for; false when it is not one of
// that module's directory records.
bool entry_of(HMODULE module, HRSRC resource, Lookup& l) {
  if (!image_for(module, l.image, l.keep)) return false;
  const Directory& d = *l.image.directory;
  const auto at = reinterpret_cast<std::uintptr_t>(resource);
  const auto first = reinterpret_cast<std::uintptr_t>(l.image.data + d.first);
  if (at < first || (at - first) % morva::xrs::kEntrySize != 0) return false;
  const std::size_t place = (at - first) / morva::xrs::kEntrySize;
  return place < d.count && read_entry(l.image, place, l.entry);
}

HANDLE keep_image(std::unique_ptr<ResourceImage> image) {
  ResourceImage* p = image.release();
  g_images.insert(p);
  return reinterpret_cast<HANDLE>(p);
}

// Checks a packed DIB (BITMAPINFOHEADER, colours, rows) and fills the
// image's size fields; `rows_factor` is 2 for icons (colour rows + mask).
bool read_dib(const BYTE* p, std::size_t size, int rows_factor, ResourceImage& img) {
  if (size < 40) return false;
  std::uint32_t header = morva::load_le32(p);
  if (header < 40 || header > size) return false;
  auto width = static_cast<std::int32_t>(morva::load_le32(p + 4));
  auto height = static_cast<std::int32_t>(morva::load_le32(p + 8));
  WORD bits = morva::load_le16(p + 14);
  std::uint32_t compression = morva::load_le32(p + 16);
  std::uint32_t used = morva::load_le32(p + 32);
  if (width <= 0 || width > 0x8000 || height == 0 || height < -0x8000 || height > 0x8000) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  std::uint64_t colours = bits <= 8 ? (used ? used : (1u << bits)) : (compression == 3 ? 3 : used);
  if (colours > 256 && bits <= 8) return false;
  std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  std::uint64_t need = header + colours * 4;
  if (compression == 0 || compression == 3) {
    if (rows_factor == 2) {
      std::uint64_t mask_stride = ((static_cast<std::uint64_t>(width) + 31) / 32) * 4;
      need += stride * rows / 2 + mask_stride * rows / 2;
    } else {
      need += stride * rows;
    }
  }
  if (need > size) return false;
  img.width = width;
  img.height = static_cast<INT>(rows / static_cast<std::uint64_t>(rows_factor));
  img.bit_count = bits;
  img.dib.assign(p, p + size);
  return true;
}

HANDLE load_bitmap_bytes(const BYTE* p, std::size_t size) {
  auto img = std::make_unique<ResourceImage>();
  img->type = IMAGE_BITMAP;
  if (!read_dib(p, size, 1, *img)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return keep_image(std::move(img));
}

// Chooses the icon of a group closest to the wanted size (32 by default).
HANDLE load_icon_group(const Lookup& l, int cx, int cy) {
  const Entry& group = l.entry;
  const BYTE* p = group.data;
  if (group.size < 6 || morva::load_le16(p + 2) != 1) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  WORD count = morva::load_le16(p + 4);
  if (count == 0 || 6u + count * 14u > group.size) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  int want_x = cx > 0 ? cx : 32, want_y = cy > 0 ? cy : 32;
  int best = -1;
  long best_score = 0;
  for (int i = 0; i < count; ++i) {
    const BYTE* d = p + 6 + i * 14;
    int w = d[0] ? d[0] : 256, h = d[1] ? d[1] : 256;
    long score = std::labs(w - want_x) + std::labs(h - want_y);
    if (best < 0 || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  WORD id = morva::load_le16(p + 6 + best * 14 + 12);
  Key t{3, {}}, n{id, {}};
  bool type_seen = false;
  const std::span<const Slot> icons = collect(*l.image.directory, t, n, type_seen);
  const Slot* icon = pick(icons, type_seen, group.language);
  if (!icon) icon = pick(icons, type_seen, -1);
  if (!icon) return nullptr;
  Entry e;
  if (!read_slot(l.image, *icon, e)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  auto img = std::make_unique<ResourceImage>();
  img->type = IMAGE_ICON;
  if (!read_dib(e.data, e.size, 2, *img)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return keep_image(std::move(img));
}

// The stand-in of a system icon: a blank 32 x 32 icon.
HANDLE system_icon() {
  auto img = std::make_unique<ResourceImage>();
  img->type = IMAGE_ICON;
  img->width = img->height = 32;
  img->bit_count = 32;
  img->dib.assign(40 + 32 * 32 * 4 + 32 * 4, 0);
  morva::store_le32(&img->dib[0], 40);
  morva::store_le32(&img->dib[4], 32);
  morva::store_le32(&img->dib[8], 64);
  morva::store_le16(&img->dib[12], 1);
  morva::store_le16(&img->dib[14], 32);
  return keep_image(std::move(img));
}

HANDLE load_image_file(LPCWSTR name, UINT type) {
  std::string path;
  DWORD error = ERROR_FILE_NOT_FOUND;
  if (!morva::platform::native_path(st::wstr(name), &path, &error)) {
    SetLastError(error);
    return nullptr;
  }
  std::vector<BYTE> bytes;
  if (!read_file_bytes(path, bytes)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (type != IMAGE_BITMAP || bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return load_bitmap_bytes(bytes.data() + 14, bytes.size() - 14);
}

}  // namespace

extern "C" {

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  std::lock_guard<std::mutex> g(g_lock);
  Lookup l;
  return locate(module, type, name, -1, l) ? reinterpret_cast<HRSRC>(const_cast<BYTE*>(l.entry.record)) : nullptr;
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  std::lock_guard<std::mutex> g(g_lock);
  // The neutral language asks for the usual choice.
  int lang = language == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL) ? -1 : language;
  Lookup l;
  return locate(module, type, name, lang, l) ? reinterpret_cast<HRSRC>(const_cast<BYTE*>(l.entry.record)) : nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  std::lock_guard<std::mutex> g(g_lock);
  Lookup l;
  if (!entry_of(module, resource, l)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return const_cast<BYTE*>(l.entry.data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  std::lock_guard<std::mutex> g(g_lock);
  Lookup l;
  if (!entry_of(module, resource, l)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return l.entry.size;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

INT LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, INT max_chars) {
  if (!buffer || max_chars < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (max_chars > 0) buffer[0] = 0;
  std::lock_guard<std::mutex> g(g_lock);
  Lookup l;
  if (!locate(module, RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), -1, l)) return 0;
  const Entry* e = &l.entry;
  const BYTE* p = e->data;
  std::size_t at = 0;
  for (UINT i = 0; i < (id & 15); ++i) {
    if (at + 2 > e->size) return 0;
    at += 2 + std::size_t{morva::load_le16(p + at)} * 2;
  }
  if (at + 2 > e->size) return 0;
  std::size_t len = morva::load_le16(p + at);
  at += 2;
  if (len == 0 || at + len * 2 > e->size) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const auto* text = reinterpret_cast<const WCHAR*>(p + at);
  if (max_chars == 0) {
    *reinterpret_cast<const WCHAR**>(buffer) = text;
    return static_cast<INT>(len);
  }
  std::size_t n = std::min<std::size_t>(len, static_cast<std::size_t>(max_chars) - 1);
  std::memcpy(buffer, text, n * sizeof(WCHAR));
  buffer[n] = 0;
  return static_cast<INT>(n);
}

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  return reinterpret_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  return reinterpret_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, INT cx, INT cy, UINT flags) {
  std::lock_guard<std::mutex> g(g_lock);
  if (flags & LR_LOADFROMFILE) return load_image_file(name, type);
  if (type == IMAGE_ICON && !module && IS_INTRESOURCE(name) &&
      reinterpret_cast<ULONG_PTR>(name) >= 32512 && reinterpret_cast<ULONG_PTR>(name) <= 32518)
    return system_icon();
  Lookup l;
  if (type == IMAGE_BITMAP) {
    return locate(module, RT_BITMAP, name, -1, l) ? load_bitmap_bytes(l.entry.data, l.entry.size) : nullptr;
  }
  if (type == IMAGE_ICON) {
    return locate(module, RT_GROUP_ICON, name, -1, l) ? load_icon_group(l, cx, cy) : nullptr;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HICON CopyIcon(HICON icon) {
  std::lock_guard<std::mutex> g(g_lock);
  auto* p = reinterpret_cast<ResourceImage*>(icon);
  if (!g_images.count(p) || p->type != IMAGE_ICON) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HICON>(keep_image(std::make_unique<ResourceImage>(*p)));
}

BOOL DestroyIcon(HICON icon) {
  if (!morva::platform::release_resource_image(icon)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"

namespace morva::platform {

namespace {

HMODULE open_container(std::unique_ptr<Container> c, DWORD* error) {
  DWORD e = read_container(c.get());
  if (error) *error = e;
  if (e != ERROR_SUCCESS) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  Container* p = c.release();
  g_containers.insert(p);
  return reinterpret_cast<HMODULE>(p);
}

}  // namespace

HMODULE open_resource_container(const std::vector<BYTE>& bytes, DWORD* error) {
  auto c = std::make_unique<Container>();
  c->bytes = bytes;
  return open_container(std::move(c), error);
}

HMODULE open_resource_container(const std::string& native_path, DWORD* error) {
  auto c = std::make_unique<Container>();
  if (!load_file(native_path, c.get())) {
    if (error) *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  return open_container(std::move(c), error);
}

bool close_resource_container(HMODULE container) {
  std::lock_guard<std::mutex> g(g_lock);
  auto* c = reinterpret_cast<Container*>(container);
  if (!g_containers.erase(c)) return false;
  for (auto it = g_attached.begin(); it != g_attached.end();) {
    if (it->second == c) it = g_attached.erase(it); else ++it;
  }
  delete c;
  return true;
}

bool is_resource_container(HMODULE module) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_containers.count(reinterpret_cast<Container*>(module)) != 0;
}

void attach_module_resources(HMODULE module, HMODULE container) {
  std::lock_guard<std::mutex> g(g_lock);
  auto* c = reinterpret_cast<Container*>(container);
  if (c && g_containers.count(c)) g_attached[module] = c;
  else g_attached.erase(module);
}

const ResourceImage* resource_image(HANDLE image) {
  std::lock_guard<std::mutex> g(g_lock);
  auto* p = reinterpret_cast<ResourceImage*>(image);
  return g_images.count(p) ? p : nullptr;
}

bool release_resource_image(HANDLE image) {
  std::lock_guard<std::mutex> g(g_lock);
  auto* p = reinterpret_cast<ResourceImage*>(image);
  if (!g_images.erase(p)) return false;
  delete p;
  return true;
}

}  // namespace morva::platform
