#include "kernel/guarded_map.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "win/data_files.h"

namespace morva::platform {

namespace {

struct Guarded {
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> cut{false};
  // Written before begin is published, read under g_lock: the file's name
  // and the file itself, kept open to tell its size now (a cut inside the
  // last page reads zeros without a fault).
  std::string native;
  int fd = -1;
};
constexpr std::size_t kPlaces = 64;
Guarded g_places[kPlaces];
std::mutex g_lock;
struct sigaction g_previous_bus {};

void on_bus_error(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Guarded& g : g_places) {
    const std::uintptr_t b = g.begin.load(), e = g.end.load();
    if (at < b || at >= e) continue;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = at / page * page;
    if (::mmap(reinterpret_cast<void*>(from), e - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      g.cut.store(true);
      return;
    }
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

void release(Guarded* g) {
  std::lock_guard<std::mutex> lock(g_lock);
  g->cut.store(false);
  g->end.store(0);
  g->begin.store(0);
  if (g->fd >= 0) ::close(g->fd);
  g->fd = -1;
}

// Whether the live mapping of `g` met its file cut short, or the file is
// shorter now than what was mapped.
bool is_cut(const Guarded& g, bool sizes = true) {
  if (g.cut.load()) return true;
  if (!sizes) return false;
  struct stat st {};
  return g.fd >= 0 && ::fstat(g.fd, &st) == 0 && static_cast<std::uintptr_t>(st.st_size) < g.end.load() - g.begin.load();
}

}  // namespace

std::shared_ptr<BYTE[]> map_guarded(int fd, SIZE_T size, const std::string& native) {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_bus_error;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous_bus);
  });
  if (size == 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_lock);
  Guarded* place = nullptr;
  for (Guarded& g : g_places)
    if (g.begin.load() == 0) {
      place = &g;
      break;
    }
  if (!place) return nullptr;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(mapped);
  place->native = native;
  place->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  place->cut.store(false);
  place->end.store(at + size);
  place->begin.store(at);
  return std::shared_ptr<BYTE[]>(static_cast<BYTE*>(mapped), [place, size](BYTE* b) {
    release(place);
    ::munmap(b, size);
  });
}

bool mapping_cut(const BYTE* bytes) {
  std::lock_guard<std::mutex> lock(g_lock);
  const auto at = reinterpret_cast<std::uintptr_t>(bytes);
  for (const Guarded& g : g_places)
    if (at && g.begin.load() == at) return is_cut(g);
  return false;
}

std::string cut_data_file(bool sizes) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (const Guarded& g : g_places)
    if (g.begin.load() && is_cut(g, sizes)) return g.native;
  return {};
}

}  // namespace morva::platform
