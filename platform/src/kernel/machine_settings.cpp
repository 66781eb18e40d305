#include "win/machine_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <charconv>
#include <climits>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "win/machine_root.h"

namespace morva::platform {
namespace {

std::mutex g_lock;
// The parsed settings file, kept with the file open: a call looks up the
// settings file's name once (stat, following links) and reads the file
// again only when the name leads to another file than the one read (the
// file replaced, moved away, a linked one switched, the root restored from
// a copy), when the file changed (size, times, links), or when the root
// changed. The file stays open so that its identity (device and inode)
// cannot pass to another file meanwhile. A file changed shortly before it
// was read may change again within the same time-stamp tick without a new
// stamp, so until that tick has passed each call reads it again.
struct Cache {
  std::string root;
  unsigned long long root_generation = 0;  // machine_root_generation() when root was taken
  std::string path;                        // the settings file of root
  bool valid = false;
  int fd = -1;  // the file as read; -1: there was none
  struct stat st {};
  bool settled = false;
  std::map<std::string, std::string, std::less<>> values;
};
// Never destroyed, so calls from exit handlers stay safe.
Cache& g_cache = *new Cache;
// Counts the readings of the settings (machine_settings_generation).
unsigned long long g_generation = 1;
// MachineSettingsHold objects alive.
int g_holds = 0;

long long ns(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

// Whether a file last changed at `changed` and read at `read` cannot change
// again unseen: its time-stamp tick has passed (fine stamps move every few
// milliseconds; stamps without nanoseconds may be whole or even seconds).
bool settled(const struct timespec& changed, const struct timespec& read) {
  return ns(changed) + (changed.tv_nsec ? 100'000'000LL : 2'000'000'000LL) < ns(read);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_nlink == b.st_nlink && a.st_size == b.st_size &&
         ns(a.st_mtim) == ns(b.st_mtim) && ns(a.st_ctim) == ns(b.st_ctim);
}

std::string settings_path(const std::string& root) { return root + "/machine.cfg"; }

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

std::map<std::string, std::string, std::less<>> parse(const std::string& text) {
  std::map<std::string, std::string, std::less<>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    out[trim(std::string_view(t).substr(0, eq))] = trim(std::string_view(t).substr(eq + 1));
  }
  return out;
}

// Brings the cache up to date; called with g_lock held. The root is
// copied only when its generation moved.
void refresh() {
  const unsigned long long root_generation = machine_root_generation();
  if (g_cache.valid && g_cache.root_generation != root_generation) {
    if (machine_root() == g_cache.root) g_cache.root_generation = root_generation;
    else g_cache.valid = false;
  }
  if (g_cache.valid && g_holds > 0) return;
  if (g_cache.valid) {
    struct stat st {};
    if (g_cache.fd >= 0) {
      if (g_cache.settled && ::stat(g_cache.path.c_str(), &st) == 0 && same_file(st, g_cache.st)) return;
    } else if (g_cache.root.empty() || ::stat(g_cache.path.c_str(), &st) != 0) {
      return;  // still none
    }
  }
  if (g_cache.fd >= 0) ::close(g_cache.fd);
  g_cache = Cache{};
  ++g_generation;
  std::string root = machine_root();
  g_cache.root = root;
  g_cache.root_generation = root_generation;
  g_cache.valid = true;
  if (root.empty()) return;
  g_cache.path = settings_path(root);
  const int fd = ::open(g_cache.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct timespec read_at {};
  clock_gettime(CLOCK_REALTIME, &read_at);
  if (::fstat(fd, &g_cache.st) != 0) {
    ::close(fd);
    return;
  }
  g_cache.fd = fd;
  g_cache.settled = settled(g_cache.st.st_ctim, read_at) && settled(g_cache.st.st_mtim, read_at);
  std::string text;
  char buf[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  g_cache.values = parse(text);
}

}  // namespace

std::string machine_setting(std::string_view key, std::string_view fallback) {
  std::lock_guard<std::mutex> g(g_lock);
  refresh();
  auto it = g_cache.values.find(key);
  return it == g_cache.values.end() ? std::string(fallback) : it->second;
}

unsigned long long machine_settings_generation() {
  std::lock_guard<std::mutex> g(g_lock);
  refresh();
  return g_generation;
}

long long machine_setting_number(std::string_view key, long long fallback) {
  std::string v = machine_setting(key);
  if (v.empty()) return fallback;
  int base = 10;
  std::string_view digits = v;
  bool neg = false;
  if (!digits.empty() && digits[0] == '-') {
    neg = true;
    digits.remove_prefix(1);
  }
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  // One sign at most, before the digits: the magnitude is read unsigned,
  // so that "-9223372036854775808" reads and nothing is negated past the
  // range.
  unsigned long long magnitude = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (digits.empty() || digits[0] == '-' || digits[0] == '+' || ec != std::errc() ||
      p != digits.data() + digits.size())
    return fallback;
  constexpr unsigned long long kMost = static_cast<unsigned long long>(LLONG_MAX);
  if (magnitude > kMost + (neg ? 1 : 0)) return fallback;
  if (!neg) return static_cast<long long>(magnitude);
  return magnitude == kMost + 1 ? LLONG_MIN : -static_cast<long long>(magnitude);
}

MachineSettingsHold::MachineSettingsHold() {
  std::lock_guard<std::mutex> g(g_lock);
  // Held as they are now.
  if (g_holds == 0) refresh();
  ++g_holds;
}

MachineSettingsHold::~MachineSettingsHold() {
  std::lock_guard<std::mutex> g(g_lock);
  --g_holds;
}

bool set_machine_setting(std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> g(g_lock);
  std::string root = machine_root();
  if (root.empty()) return false;
  // Read afresh, held or not: a write keeps what others wrote.
  g_cache.valid = false;
  refresh();
  auto values = g_cache.values;
  if (value.empty())
    values.erase(std::string(key));
  else
    values[std::string(key)] = std::string(value);
  std::string path = settings_path(root);
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    for (const auto& [k, v] : values) out << k << '=' << v << '\n';
    out.flush();
    if (!out) return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return false;
  g_cache.valid = false;  // reread on next use
  return true;
}

}  // namespace morva::platform
