#include "win/machine_root.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace morva::platform {
namespace {
std::mutex g_root_lock;
std::string g_root_override;
// Whether a root is set (so MORVA_ROOT is not consulted), and the number
// machine_root_generation() answers: moved by every set_machine_root and,
// while none is set, whenever MORVA_ROOT reads differently than at the
// last look (g_env_seen, with g_root_lock).
std::atomic<bool> g_overridden{false};
std::atomic<unsigned long long> g_generation{1};
std::string g_env_seen;

// A root given relative to the working folder, made absolute: the paths
// recorded under it (spool files) must name the same files from any
// folder the next program starts in.
std::string absolute_root(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}
}  // namespace

std::string machine_root() {
  std::lock_guard<std::mutex> g(g_root_lock);
  std::string root = g_root_override;
  if (root.empty()) {
    const char* env = std::getenv("MORVA_ROOT");
    if (env) root = absolute_root(env);
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

unsigned long long machine_root_generation() {
  if (g_overridden.load()) return g_generation.load();
  std::lock_guard<std::mutex> g(g_root_lock);
  if (g_root_override.empty()) {
    const char* env = std::getenv("MORVA_ROOT");
    const std::string_view now = env ? env : "";
    if (now != g_env_seen) {
      g_env_seen.assign(now);
      ++g_generation;
    }
  }
  return g_generation.load();
}

void set_machine_root(const std::string& path) {
  std::lock_guard<std::mutex> g(g_root_lock);
  g_root_override = absolute_root(path);
  g_overridden.store(!path.empty());
  ++g_generation;
}

}  // namespace morva::platform
