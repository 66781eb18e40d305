#include "spool_map.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace morva::tools::render {

// Mapped files that another process may cut short: a read past the file's
// new end raises SIGBUS, and the handler lays zero pages over the rest of
// the mapping so that the read goes on; the renderer then finds the file
// shorter than its mapping (fstat) and ends with the offset of the cut.
struct GuardedMap {
  std::atomic<std::uintptr_t> begin{0}, end{0};
};
namespace {

GuardedMap g_guarded[16];
struct sigaction g_previous_bus {};

void OnBusError(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardedMap& g : g_guarded) {
    const std::uintptr_t b = g.begin.load(), e = g.end.load();
    if (at < b || at >= e) continue;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = at / page * page;
    if (::mmap(reinterpret_cast<void*>(from), e - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED)
      return;
    break;
  }
  // Not a mapping of ours: as before this handler.
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    if (g_previous_bus.sa_sigaction) return g_previous_bus.sa_sigaction(sig, info, context);
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    return g_previous_bus.sa_handler(sig);
  }
  ::signal(SIGBUS, SIG_DFL);  // the fault comes again and ends the program
}

}  // namespace

bool MappedFile::Open(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    *error = "cannot read " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      fd_ = fd;
      map_ = static_cast<std::uint8_t*>(p);
      size_ = static_cast<std::size_t>(st.st_size);
      ::madvise(map_, size_, MADV_SEQUENTIAL);
      Guard();
      return true;
    }
  }
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    bytes_.insert(bytes_.end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}
MappedFile::~MappedFile() {
  if (guard_) guard_->end.store(0), guard_->begin.store(0);
  if (map_) ::munmap(map_, size_);
  if (fd_ >= 0) ::close(fd_);
}
std::size_t MappedFile::Present() const {
  struct stat st {};
  if (!map_ || ::fstat(fd_, &st) != 0) return size();
  return std::min(size_, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
}
void MappedFile::Consumed(std::size_t offset) {
  if (!map_) return;
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));  // asked once: called per operator
  const std::size_t end = std::min(offset, size_) / page * page;
  if (end < released_ + (16u << 20)) return;
  ::madvise(map_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

// Puts the mapping under the bus-error handler (installed once); with every
// place taken it stays unguarded.
void MappedFile::Guard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous_bus);
  });
  for (GuardedMap& g : g_guarded) {
    std::uintptr_t none = 0;
    if (g.begin.compare_exchange_strong(none, reinterpret_cast<std::uintptr_t>(map_))) {
      g.end.store(reinterpret_cast<std::uintptr_t>(map_) + size_);
      guard_ = &g;
      return;
    }
  }
}

}  // namespace morva::tools::render
