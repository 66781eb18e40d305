#include "win/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win/errors.h"
#include "win/machine_root.h"
#include "win/strings.h"

namespace morva::platform {
namespace {

std::mutex g_cwd_lock;
std::u16string& g_cwd = *new std::u16string(u"C:\\");  // never destroyed: safe at exit

bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool valid_name(std::u16string_view name) {
  for (char16_t c : name)
    if (c < 32 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*' || c == u':') return false;
  return true;
}

// The names of a path between its backslashes (views into `s`).
std::vector<std::u16string_view> split(std::u16string_view s) {
  std::vector<std::u16string_view> parts;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(u'\\', i);
    if (j == std::u16string_view::npos) j = s.size();
    if (j > i) parts.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::u16string current_dir() {
  std::lock_guard<std::mutex> g(g_cwd_lock);
  return g_cwd;
}

std::u16string lower(std::u16string s) {
  for (auto& c : s) c = u16_lower(c);
  return s;
}

// The entries of a native folder, kept while the folder is unchanged: same
// inode and modification time. A folder changed shortly before it was
// listed may change again within the same time-stamp tick without a new
// time, so such a listing is not kept. The tick is the file system's: fine
// stamps move every few milliseconds, but some file systems keep whole
// seconds (ext2/ext3 with small inodes) or even seconds (FAT), which show
// as stamps without nanoseconds; a listing of such a folder is kept only
// when read more than 2 s after its last change.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  std::string names;  // the entries' names in listing order, each ended by a zero byte
};

// Whether native name `entry` (UTF-8) lower-cased is `want`. Most names are
// ASCII: they are compared a byte at a time, with no conversion.
bool same_ignoring_case(std::string_view entry, const std::u16string& want) {
  bool ascii = true;
  for (const char c : entry) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return lower(utf8_to_u16(std::string(entry))) == want;
  if (entry.size() != want.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i)
    if (u16_lower(static_cast<char16_t>(entry[i])) != want[i]) return false;
  return true;
}

// The first of a listing's names equal to `want` ignoring case; empty when none.
std::string first_match(const std::string& names, const std::u16string& want) {
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    const std::string_view entry(names.data() + at, end - at);
    if (same_ignoring_case(entry, want)) return std::string(entry);
    at = end + 1;
  }
  return {};
}
std::mutex g_listings_lock;
std::unordered_map<std::string, Listing>& g_listings = *new std::unordered_map<std::string, Listing>;
constexpr std::size_t kMaxListings = 256;
constexpr long long kSettledNs = 100'000'000;         // well above a fine file-time tick
constexpr long long kCoarseSettledNs = 2'000'000'000;  // a whole tick of the coarsest stamps

// How long after its last change a folder must be listed for the listing to be kept.
long long settled_after(const struct timespec& changed) { return changed.tv_nsec ? kSettledNs : kCoarseSettledNs; }

long long ns(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

// The first entry of native folder `folder` (its status `st`) equal to
// `name` ignoring case; empty when none.
std::string find_entry_ignoring_case(const std::string& folder, const struct stat& st, const std::string& name) {
  const std::u16string want = lower(utf8_to_u16(name));
  {
    std::lock_guard<std::mutex> g(g_listings_lock);
    auto it = g_listings.find(folder);
    if (it != g_listings.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
        ns(it->second.mtime) == ns(st.st_mtim)) {
      return first_match(it->second.names, want);
    }
  }
  struct timespec listed {};
  clock_gettime(CLOCK_REALTIME, &listed);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return {};
  Listing listing{st.st_dev, st.st_ino, st.st_mtim, {}};
  while (dirent* e = ::readdir(d)) {
    listing.names += e->d_name;
    listing.names += '\0';
  }
  ::closedir(d);
  std::string result = first_match(listing.names, want);
  std::lock_guard<std::mutex> g(g_listings_lock);
  if (ns(st.st_mtim) + settled_after(st.st_mtim) < ns(listed)) {
    if (g_listings.size() >= kMaxListings) g_listings.clear();
    g_listings[folder] = std::move(listing);
  } else {
    g_listings.erase(folder);
  }
  return result;
}

// Looks `name` up in native folder `dir`: the exact name, else the first
// entry equal to it ignoring case; empty when neither exists.
std::string find_entry(const std::string& dir, const std::string& name) {
  struct stat st {};
  std::string exact = dir + "/" + name;
  if (::lstat(exact.c_str(), &st) == 0) return name;
  const std::string folder = dir.empty() ? "/" : dir;
  if (::stat(folder.c_str(), &st) != 0) return {};
  return find_entry_ignoring_case(folder, st, name);
}

}  // namespace

bool full_windows_path(std::u16string_view in, std::u16string* out, DWORD* error) {
  DWORD dummy;
  if (!error) error = &dummy;
  std::u16string p(in);
  for (auto& c : p)
    if (c == u'/') c = u'\\';
  if (p.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (p.rfind(u"\\\\?\\UNC\\", 0) == 0)
    p = u"\\\\" + p.substr(8);
  else if (p.rfind(u"\\\\?\\", 0) == 0 || p.rfind(u"\\\\.\\", 0) == 0)
    p = p.substr(4);

  std::u16string root;  // "C:" or "\\server\share"
  std::u16string rest;
  if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    auto parts = split(std::u16string_view(p).substr(2));
    if (parts.size() < 2) {
      *error = ERROR_BAD_PATHNAME;
      return false;
    }
    root = u"\\\\";
    root += parts[0];
    root += u'\\';
    root += parts[1];
    for (size_t i = 2; i < parts.size(); ++i) {
      rest += u'\\';
      rest += parts[i];
    }
  } else if (p.size() >= 2 && is_letter(p[0]) && p[1] == u':') {
    root = std::u16string(1, u16_upper(p[0])) + u":";
    if (p.size() > 2 && p[2] == u'\\') {
      rest = p.substr(2);
    } else {
      std::u16string cwd = current_dir();
      rest = (u16_upper(cwd[0]) == root[0] ? cwd.substr(2) : std::u16string()) + u"\\" + p.substr(2);
    }
  } else {
    std::u16string cwd = current_dir();
    root = cwd.substr(0, 2);
    rest = p[0] == u'\\' ? p : cwd.substr(2) + u"\\" + p;
  }
  bool trailing = !rest.empty() && rest.back() == u'\\' && rest.size() > 1;
  std::vector<std::u16string_view> kept;
  for (std::u16string_view part : split(rest)) {
    if (part == u".") continue;
    if (part == u"..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    // Windows drops trailing dots and blanks of every name.
    while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.remove_suffix(1);
    if (part.empty()) continue;
    if (!valid_name(part)) {
      *error = ERROR_INVALID_NAME;
      return false;
    }
    kept.push_back(part);
  }
  std::u16string result = root;
  size_t length = result.size() + 1;
  for (const auto& k : kept) length += k.size() + 1;
  result.reserve(length);
  for (const auto& k : kept) {
    result += u'\\';
    result += k;
  }
  if (kept.empty() || trailing) result += u'\\';
  *out = result;
  return true;
}

bool native_path(std::u16string_view path, std::string* out, DWORD* error) {
  DWORD dummy;
  if (!error) error = &dummy;
  std::u16string full;
  if (!full_windows_path(path, &full, error)) return false;
  std::string base;
  std::vector<std::u16string_view> parts;  // views into `full`
  if (full[0] == u'\\') {
    parts = split(std::u16string_view(full).substr(2));
    std::string root = machine_root();
    if (root.empty()) {
      *error = ERROR_BAD_NETPATH;
      return false;
    }
    base = root + "/unc";
  } else {
    char16_t drive = full[0];
    parts = split(std::u16string_view(full).substr(2));
    if (drive != u'Z') {
      std::string root = machine_root();
      if (root.empty()) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
      }
      base = root + "/drive_" + static_cast<char>(u16_lower(drive));
    }
  }
  // A path whose every name is spelt as on disk resolves to itself: one
  // look at the whole path instead of one a name (each name's look would
  // find it as given).
  if (!parts.empty()) {
    std::string exact = base;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      exact += '/';
      exact += u16_to_utf8(parts[i]);
    }
    const std::string folder = exact.empty() ? "/" : exact;
    const std::string last = u16_to_utf8(parts.back());
    exact += '/';
    exact += last;
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) {
      *out = std::move(exact);
      return true;
    }
    // A folder found as spelt has every name before it spelt as on disk
    // too: only the last name is looked for (a file not there yet, most
    // often), without a look at each folder on the way.
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const std::string found = find_entry_ignoring_case(folder, st, last);
      *out = (folder == "/" ? std::string() : folder) + "/" + (found.empty() ? last : found);
      return true;
    }
  }
  bool looking = true;
  for (const auto& part : parts) {
    std::string name = u16_to_utf8(part);
    if (looking) {
      std::string found = find_entry(base, name);
      if (found.empty())
        looking = false;
      else
        name = found;
    }
    base += "/" + name;
  }
  if (base.empty()) base = "/";
  *out = base;
  return true;
}

std::string native_path(std::u16string_view path) {
  std::string out;
  return native_path(path, &out) ? out : std::string();
}

std::u16string windows_path(const std::string& native) {
  std::string root = machine_root();
  if (!root.empty() && native.size() >= root.size() + 8 && native.compare(0, root.size(), root) == 0 &&
      native.compare(root.size(), 7, "/drive_") == 0) {
    char letter = native[root.size() + 7];
    size_t after = root.size() + 8;
    if (letter >= 'a' && letter <= 'y' && (native.size() == after || native[after] == '/')) {
      std::u16string out(1, static_cast<char16_t>(letter - 'a' + 'A'));
      out += u":";
      std::u16string tail = utf8_to_u16(native.substr(after));
      for (auto& c : tail)
        if (c == u'/') c = u'\\';
      out += tail.empty() ? u"\\" : tail;
      return out;
    }
  }
  std::u16string tail = utf8_to_u16(native);
  for (auto& c : tail)
    if (c == u'/') c = u'\\';
  return u"Z:" + tail;
}

DWORD copy_out_string(std::u16string_view text, LPWSTR buffer, DWORD size) {
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

}  // namespace morva::platform

using namespace morva::platform;

extern "C" {

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  std::u16string cwd = [] {
    std::lock_guard<std::mutex> g(g_cwd_lock);
    return g_cwd;
  }();
  // The current directory carries no trailing backslash except at a root.
  if (cwd.size() > 3 && cwd.back() == u'\\') cwd.pop_back();
  return copy_out_string(cwd, buffer, size);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string full;
  std::string native;
  DWORD error = 0;
  if (!full_windows_path(morva::u16view(path), &full, &error) || !native_path(full, &native, &error)) {
    SetLastError(error);
    return FALSE;
  }
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (full.back() != u'\\') full += u'\\';
  std::lock_guard<std::mutex> g(g_cwd_lock);
  g_cwd = full;
  return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::u16string full;
  DWORD error = 0;
  if (!full_windows_path(morva::u16view(path), &full, &error)) {
    SetLastError(error);
    return 0;
  }
  DWORD n = copy_out_string(full, buffer, size);
  if (filePart) {
    *filePart = nullptr;
    if (n == full.size() && full.back() != u'\\') *filePart = buffer + full.rfind(u'\\') + 1;
  }
  return n;
}

}  // extern "C"
