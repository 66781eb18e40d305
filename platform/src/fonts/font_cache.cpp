// The font-list cache file. It lies in the machine root, a folder other
// users and programs may write, so reading it trusts nothing: a magic, a
// version and a check over the content, every count and length bounded by
// the bytes left, and any fault makes it no cache at all.
//
// Layout, little-endian: "MVFONTLC", version (u32), content size (u64),
// FNV-1a 64 of the content (u64); then the content: a file count (u32) and
// per file its path, key and faces. Strings are a u32 length and their
// units; a face is its names, aliases, character sets and scalar fields.
#include "fonts/font_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace morva::platform::fonts {

namespace {

constexpr char kMagic[8] = {'M', 'V', 'F', 'O', 'N', 'T', 'L', 'C'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = sizeof(kMagic) + 4 + 8 + 8;
// Far above any machine's cache (a few hundred bytes per face), and low
// enough that what a forged one makes the reader allocate stays small.
constexpr std::size_t kMostBytes = 16u << 20;

long long ns(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ULL;
  return hash;
}

// Every scalar field of a face, in the order they are stored.
template <class Info, class Visit>
void scalar_fields(Info& f, Visit&& v) {
  v(f.index);
  v(f.weight);
  v(f.italic);
  v(f.fixed_pitch);
  v(f.family_class);
  for (auto& x : f.signature.fsUsb) v(x);
  for (auto& x : f.signature.fsCsb) v(x);
  v(f.units_per_em);
  v(f.win_ascent), v(f.win_descent);
  v(f.typo_ascender), v(f.typo_descender), v(f.typo_line_gap);
  v(f.hhea_ascender), v(f.hhea_descender), v(f.hhea_line_gap);
  v(f.avg_char_width), v(f.max_advance);
  v(f.x_height), v(f.cap_height);
  v(f.underline_position), v(f.underline_thickness);
  v(f.strikeout_position), v(f.strikeout_size);
  v(f.subscript_x_size), v(f.subscript_y_size), v(f.subscript_x_offset), v(f.subscript_y_offset);
  v(f.superscript_x_size), v(f.superscript_y_size), v(f.superscript_x_offset), v(f.superscript_y_offset);
  v(f.x_min), v(f.y_min), v(f.x_max), v(f.y_max);
  v(f.fs_selection), v(f.fs_type);
  for (auto& x : f.panose) v(x);
  for (auto& x : f.vendor) v(x);
  v(f.first_char), v(f.last_char);
  v(f.symbol);
}

// The unsigned integer a scalar is stored as.
template <class T>
using Stored = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, bool>, unsigned char,
                                                       std::conditional_t<std::is_same_v<T, char16_t>, std::uint16_t, T>>>;

class Writer {
 public:
  template <class T>
  void operator()(const T& value) {
    auto bits = static_cast<Stored<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
  void string(std::string_view s) {
    (*this)(static_cast<std::uint32_t>(s.size()));
    out.append(s);
  }
  void string(std::u16string_view s) {
    (*this)(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) (*this)(c);
  }
  std::string out;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == bytes_.size(); }
  std::size_t left() const { return bytes_.size() - at_; }

  template <class T>
  void operator()(T& value) {
    if (!ok_ || left() < sizeof(T)) {
      ok_ = false;
      return;
    }
    Stored<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bits = static_cast<Stored<T>>(bits | (static_cast<Stored<T>>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i)));
    at_ += sizeof(T);
    if constexpr (std::is_same_v<T, bool>) {
      if (bits > 1) ok_ = false;
      value = bits != 0;
    } else {
      value = static_cast<T>(bits);
    }
  }
  // A count of items of at least `least` bytes each, bounded by the bytes left.
  std::uint32_t count(std::size_t least) {
    std::uint32_t n = 0;
    (*this)(n);
    if (ok_ && n > left() / least) ok_ = false;
    return ok_ ? n : 0;
  }
  void string(std::string* s) {
    const std::uint32_t n = count(1);
    if (!ok_) return;
    s->assign(bytes_.substr(at_, n));
    at_ += n;
  }
  void string(std::u16string* s) {
    const std::uint32_t n = count(2);
    s->resize(n);
    for (char16_t& c : *s) (*this)(c);
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

void write_face(Writer& w, const FaceInfo& f) {
  w.string(f.family);
  w.string(f.style);
  w.string(f.full_name);
  w(static_cast<std::uint32_t>(f.aliases.size()));
  for (const auto& alias : f.aliases) w.string(alias);
  w.string(std::string_view(reinterpret_cast<const char*>(f.charsets.data()), f.charsets.size()));
  scalar_fields(f, w);
}

// The smallest a stored face can be: three empty names, no aliases, no
// character sets, and its scalar fields.
std::size_t least_face_bytes() {
  static const std::size_t size = [] {
    Writer w;
    write_face(w, FaceInfo{});
    return w.out.size();
  }();
  return size;
}

std::shared_ptr<FaceInfo> read_face(Reader& r, const std::string& file) {
  auto f = std::make_shared<FaceInfo>();
  f->file = file;
  r.string(&f->family);
  r.string(&f->style);
  r.string(&f->full_name);
  const std::uint32_t aliases = r.count(4);
  for (std::uint32_t i = 0; i < aliases && r.ok(); ++i) r.string(&f->aliases.emplace_back());
  std::string charsets;
  r.string(&charsets);
  f->charsets.assign(charsets.begin(), charsets.end());
  scalar_fields(*f, r);
  // What the rest of the layer relies on for every listed face.
  if (!r.ok() || f->family.empty() || f->charsets.empty() || f->units_per_em == 0) return nullptr;
  return f;
}

}  // namespace

bool font_file_key(const std::string& path, FontFileKey* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out->device = st.st_dev;
  out->inode = st.st_ino;
  out->size = static_cast<unsigned long long>(st.st_size);
  out->modified_ns = ns(st.st_mtim);
  out->changed_ns = ns(st.st_ctim);
  return true;
}

bool font_key_settled(const FontFileKey& key, long long now_ns) {
  // Fine stamps move every few milliseconds; stamps without nanoseconds
  // may be whole or even seconds.
  for (long long stamp : {key.modified_ns, key.changed_ns})
    if (stamp + (stamp % 1'000'000'000LL ? 100'000'000LL : 2'000'000'000LL) >= now_ns) return false;
  return true;
}

std::string font_cache_path(const std::string& root) { return root + "/font-list.cache"; }

std::string read_font_cache_file(const std::string& path) {
  // Not blocking on a FIFO or a device put in its place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<unsigned long long>(st.st_size) <= kMostBytes) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);  // a file cut short meanwhile is only shorter
  }
  ::close(fd);
  return bytes;
}

bool decode_font_cache(std::string_view bytes, std::vector<CachedFontFile>* out) {
  out->clear();
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return false;
  Reader header(bytes.substr(sizeof(kMagic), kHeaderSize - sizeof(kMagic)));
  std::uint32_t version = 0;
  std::uint64_t size = 0, check = 0;
  header(version), header(size), header(check);
  const std::string_view content = bytes.substr(kHeaderSize);
  if (!header.ok() || version != kVersion || size != content.size() || check != fnv1a(content)) return false;

  Reader r(content);
  // A file is at least its path's length, its key and its face count.
  std::vector<CachedFontFile> files(r.count(4 + 5 * 8 + 4));
  for (CachedFontFile& file : files) {
    r.string(&file.path);
    r(file.key.device), r(file.key.inode), r(file.key.size), r(file.key.modified_ns), r(file.key.changed_ns);
    const std::uint32_t faces = r.count(least_face_bytes());
    for (std::uint32_t i = 0; i < faces && r.ok(); ++i) {
      auto face = read_face(r, file.path);
      if (!face) return false;
      file.faces.push_back(std::move(face));
    }
    if (!r.ok()) return false;
  }
  if (!r.ok() || !r.at_end()) return false;
  *out = std::move(files);
  return true;
}

std::string encode_font_cache(const std::vector<CachedFontFile>& files) {
  Writer content;
  content(static_cast<std::uint32_t>(files.size()));
  for (const CachedFontFile& file : files) {
    content.string(file.path);
    content(file.key.device), content(file.key.inode), content(file.key.size);
    content(file.key.modified_ns), content(file.key.changed_ns);
    content(static_cast<std::uint32_t>(file.faces.size()));
    for (const Face& face : file.faces) write_face(content, *face);
  }
  Writer out;
  out.out.append(kMagic, sizeof(kMagic));
  out(kVersion);
  out(static_cast<std::uint64_t>(content.out.size()));
  out(fnv1a(content.out));
  out.out += content.out;
  return out.out;
}

bool write_font_cache_file(const std::string& path, const std::string& bytes) {
  // A name of its own in the same folder: two processes may write at once,
  // and the rename leaves readers either cache whole.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0;
  for (std::size_t put = 0; ok && put < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else put += static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace morva::platform::fonts
