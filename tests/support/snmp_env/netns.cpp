/*
 * Runs code inside fresh Linux network namespaces and builds their links by running the ip tool.
 * run_in_netns does it on a new thread and run_in_netns_process in a forked child; each unshares
 * the network namespace, then applies set_up_namespace before calling the body. NetNamespace
 * methods run ip or nsenter through run_command, and any non-zero exit becomes std::runtime_error.
 * netns_unavailable_reason runs the same steps once on a throwaway thread, so tests can skip with
 * a reason.
 */
#include "netns.h"

#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "process.h"

namespace morva::test {
namespace {

// Uses /usr/sbin/ip when it is executable there; otherwise the bare name is passed to run_command.
std::string ip_program() { return access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "ip"; }

// Splits on whitespace only, with no quoting, so no single ip argument can contain a space.
std::vector<std::string> split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Called on the thread (or in the child) that just entered the namespace.
void set_up_namespace(NetNamespace& ns) {
  // Loopback starts down in a new namespace; bringing it up and routing the default through it
  // gives every destination a route.
  ns.ip("link set lo up");
  ns.ip("route add default dev lo");
}

std::string enter_new_namespace() {
  // For CLONE_NEWNET this moves only the calling thread (or the child after fork), and an empty
  // result means success.
  if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
  return "";
}

}  // namespace

void NetNamespace::ip(const std::string& args) const {
  std::vector<std::string> argv = {ip_program()};
  for (auto& w : split(args)) argv.push_back(w);
  CommandResult r = run_command(argv, {}, 10000);
  // The error text carries both captured streams, since ip may report on either.
  if (r.exit_code != 0) throw std::runtime_error("ip " + args + " failed: " + r.output + r.errors);
}

void NetNamespace::add_address(const std::string& cidr, const std::string& dev) const {
  // Any colon marks IPv6; nodad skips duplicate address detection so the address is usable at
  // once.
  bool v6 = cidr.find(':') != std::string::npos;
  ip(std::string(v6 ? "-6 " : "") + "addr add " + cidr + " dev " + dev + (v6 ? " nodad" : ""));
}

// Switches IPv6 duplicate address detection off for devices that appear
// later: in this thread's namespace (`nsenter_net` empty; /proc/sys/net
// belongs to the namespace of the task that opens it) or in another one.
void NetNamespace::disable_dad(const std::string& nsenter_net) const {
  const char* knobs[] = {"/proc/sys/net/ipv6/conf/default/accept_dad", "/proc/sys/net/ipv6/conf/all/accept_dad"};
  if (nsenter_net.empty()) {
    for (const char* knob : knobs) std::ofstream(knob) << "0\n";
    return;
  }
  // Without IPv6 in the kernel the knobs are missing; IPv4 works regardless.
  run_command({"nsenter", nsenter_net, "sh", "-c",
               std::string("for k in ") + knobs[0] + " " + knobs[1] + "; do [ -e $k ] && echo 0 > $k; done; true"},
              {}, 10000);
}

void NetNamespace::add_veth_pair(const std::string& a, const std::string& b) const {
  // The default knob is written first so that both new veth ends inherit accept_dad 0.
  disable_dad("");
  ip("link add " + a + " type veth peer name " + b);
  ip("link set " + a + " up");
  ip("link set " + b + " up");
}

void NetNamespace::add_lan(const std::string& gateway_cidr, const std::string& gateway6_cidr) const {
  disable_dad("");
  // forward_delay 0 lets bridge ports forward as soon as they are up.
  ip(std::string("link add ") + kLanBridge + " type bridge forward_delay 0");
  ip("addr add " + gateway_cidr + " dev " + kLanBridge);
  if (!gateway6_cidr.empty()) add_address(gateway6_cidr, kLanBridge);
  ip(std::string("link set ") + kLanBridge + " up");
  // replace, not add: set_up_namespace has already added a default route via lo, and a second add
  // would fail.
  ip(std::string("route replace default dev ") + kLanBridge);
}

void NetNamespace::attach_to_lan(int pid, const std::string& cidr, const std::string& cidr6) const {
  // Names come from the pid, e.g. pid 4242 gives mv4242 on the bridge side and mp4242 inside that
  // process's namespace.
  const std::string here = "mv" + std::to_string(pid), there = "mp" + std::to_string(pid);
  const std::string ns = "--net=/proc/" + std::to_string(pid) + "/ns/net";
  disable_dad(ns);  // before the device arrives there, so its link-local address is usable at once
  ip("link add " + here + " type veth peer name " + there);
  // After this move the peer is visible only in pid's namespace, so the steps below must run
  // through nsenter.
  ip("link set " + there + " netns " + std::to_string(pid));
  ip("link set " + here + " master " + kLanBridge);
  ip("link set " + here + " up");
  std::vector<std::string> steps = {"link set lo up", "addr add " + cidr + " dev " + there};
  if (!cidr6.empty()) steps.push_back("-6 addr add " + cidr6 + " dev " + there + " nodad");
  // The link must be up before the default route can name it as its device.
  steps.insert(steps.end(), {"link set " + there + " up", "route add default dev " + there});
  for (const std::string& args : steps) {
    std::vector<std::string> argv = {"nsenter", ns, ip_program()};
    for (auto& w : split(args)) argv.push_back(w);
    CommandResult r = run_command(argv, {}, 10000);
    if (r.exit_code != 0) throw std::runtime_error("nsenter ip " + args + " failed: " + r.output + r.errors);
  }
}

// Looks the name up in the calling thread's namespace and returns 0 when no such device exists.
unsigned NetNamespace::if_index(const std::string& dev) const { return if_nametoindex(dev.c_str()); }

std::string netns_unavailable_reason() {
  // The probe runs once per process, and later calls return the cached reason with no new check.
  static std::once_flag once;
  static std::string reason;
  std::call_once(once, [] {
    if (geteuid() != 0) {
      reason = "network namespaces need root (without it, run the test through scripts/in_user_netns, as ctest does where the system allows user namespaces)";
      return;
    }
    if (!program_available("ip") && access("/usr/sbin/ip", X_OK) != 0) {
      reason = "the ip tool (iproute2) is not installed";
      return;
    }
    // Try on a throwaway thread, so this thread keeps its namespace.
    std::thread t([] {
      reason = enter_new_namespace();
      if (reason.empty()) {
        try {
          NetNamespace ns;
          set_up_namespace(ns);
        } catch (const std::exception& e) {
          reason = e.what();
        }
      }
    });
    t.join();
    if (!reason.empty()) reason = "network namespaces unavailable: " + reason;
  });
  return reason;
}

void run_in_netns(const std::function<void(NetNamespace&)>& body) {
  std::string failure;
  std::exception_ptr error;
  std::thread t([&] {
    failure = enter_new_namespace();
    if (!failure.empty()) return;
    try {
      NetNamespace ns;
      set_up_namespace(ns);
      body(ns);
    } catch (...) {
      error = std::current_exception();
    }
  });
  t.join();
  if (!failure.empty()) throw NetnsUnavailable(failure);
  if (error) std::rethrow_exception(error);
}

int run_in_netns_process(const std::function<int(NetNamespace&)>& body) {
  // Flushing first keeps buffered output from being written by both parent and child.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  // 125 reports a failed fork or unshare, and 126 a body that threw.
  if (pid < 0) return 125;
  if (pid == 0) {
    int rc = 125;
    if (enter_new_namespace().empty()) {
      try {
        NetNamespace ns;
        set_up_namespace(ns);
        rc = body(ns);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "network namespace body failed: %s\n", e.what());
        rc = 126;
      } catch (...) {
        rc = 126;
      }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit leaves the child without running the parent's atexit handlers or static destructors.
    _exit(rc);
  }
  int status = 0;
  // Retries only when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A killed child maps to 128 plus the signal number; SIGKILL (9), for example, gives 137.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace morva::test
