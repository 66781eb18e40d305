// Benchmarks of whole programs as a user runs them: the print host command
// (reading and checking its JSON document included) and its anchors, each a
// child process timed from start to end, with its processor time and its
// peak memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace morva::bench {

struct ProcessRun {
  int code = -1;
  double seconds = 0;  // wall time
  double cpu = 0;      // user + system time of the process
  long peak_kb = 0;    // its peak resident memory
};

// Runs argv[0] with its arguments, its output thrown away, and waits.
inline ProcessRun run_process(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessRun r;
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  // The peak as the kernel counts it for the program itself (it starts
  // afresh at exec), read until the program ends.
  const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    std::ifstream in(status_file);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmHWM:", 0) == 0) r.peak_kb = std::max(r.peak_kb, std::atol(line.c_str() + 6));
    usleep(1000);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The print host command beside the benchmark program.
inline std::string print_host_program() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/morva-print-host";
}

// Runs of one job taken in alternation with its anchor's: the least wall
// time and the least processor time, each kept on its own (the run with the
// least wall time need not be the one with the least processor time), the
// most memory any run took, and every run's processor time in order.
struct Least {
  double seconds = 0;
  double cpu = 0;
  long peak_kb = 0;
  std::vector<double> cpus;
  void keep(const ProcessRun& r) {
    if (seconds == 0 || r.seconds < seconds) seconds = r.seconds;
    if (cpu == 0 || r.cpu < cpu) cpu = r.cpu;
    peak_kb = std::max(peak_kb, r.peak_kb);
    cpus.push_back(r.cpu);
  }
};

// The least and the most of a ratio taken iteration by iteration: ratio(i)
// for each i below n.
template <class F>
std::pair<double, double> spread(size_t n, F ratio) {
  std::pair<double, double> out{0, 0};
  for (size_t i = 0; i < n; ++i) {
    const double v = ratio(i);
    if (i == 0 || v < out.first) out.first = v;
    if (i == 0 || v > out.second) out.second = v;
  }
  return out;
}

inline bool have_gs() { return std::system("gs --version > /dev/null 2>&1") == 0; }

}  // namespace morva::bench
