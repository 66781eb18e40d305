/*
 * Starts test helper processes and waits for them. run_program builds an argument list and an
 * environment (the inherited one, with keys named in extra_env replaced), spawns with posix_spawn
 * and waits, retrying on EINTR. run_child_tests reruns the current executable, found through
 * /proc/self/exe, with a gtest filter plus root and role variables; child_role reads that role
 * back in the child. run_shell collects a shell command's merged output, and private_mount_command
 * probes unshare ways to mount a tmpfs.
 */
#include "child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>

extern char** environ;

namespace morva::test {

int run_program(const std::vector<std::string>& argv,
                const std::vector<std::pair<std::string, std::string>>& extra_env) {
  if (argv.empty()) return -1;
  // Everything is prepared before the child exists: a process with threads
  // may only call async-signal-safe functions between fork and exec.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    // An entry with no '=' gives npos here, so the whole entry is its key.
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Any pair of extra_env with this key drops the inherited entry: MORVA_ROOT=/a inherited and
    // {"MORVA_ROOT", "/b"} given leave only MORVA_ROOT=/b.
    for (const auto& kv : extra_env) replaced = replaced || kv.first == key;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [k, v] : extra_env) env.push_back(k + "=" + v);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  // args[0] is used as a path, not searched on PATH; the pointers refer into argv and env, which
  // outlive the call.
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_child_tests(const std::string& filter, const std::string& root, const std::string& role,
                    const std::vector<std::pair<std::string, std::string>>& extra_env) {
  char self[PATH_MAX] = {};
  // readlink does not terminate the text, so only the n bytes read are used.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  auto env = extra_env;
  env.emplace_back("MORVA_ROOT", root);
  env.emplace_back(kChildEnv, role);
  return run_program({std::string(self, static_cast<std::size_t>(n)), "--gtest_filter=" + filter}, env);
}

std::string child_role() {
  const char* r = std::getenv(kChildEnv);
  return r ? r : "";
}

int run_shell(const std::string& command, std::string* out) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buffer[4096];
  out->clear();
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out->append(buffer, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> private_mount_command(std::string* why) {
  const std::vector<std::vector<std::string>> ways = {
      {"/usr/bin/unshare", "--mount"}, {"/usr/bin/unshare", "--user", "--map-root-user", "--mount"}};
  for (const auto& way : ways) {
    std::vector<std::string> probe = way;
    probe.insert(probe.end(), {"--", "/bin/sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt 2>/dev/null"});
    // Ways are tried in order, so the plain mount namespace wins over the user namespace where
    // both work.
    if (run_program(probe) == 0) return way;
  }
  *why = "this machine lets the test make no mount namespace (unshare --mount needs root, and user namespaces "
         "are not allowed)";
  return {};
}

}  // namespace morva::test
