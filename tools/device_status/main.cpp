// demo-20-device-status: opens a device (the address given, else
// MORVA_SNMP_AGENT_ADDRESS, else 127.0.0.1, on UDP port 161) through the
// PSW functions and prints its options and status.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "device_status.h"

namespace {

// Shared by two paths: --help prints it to standard output and exits 0, and an argument error
// prints it to standard error after the message and exits 2.
constexpr char kUsage[] =
    "usage: demo-20-device-status [ADDRESS]\n"
    "\n"
    "Opens a printer over SNMP through the PSW functions of libdevlink.so (beside\n"
    "this program) and prints its model, options, trays, supplies, alerts and jobs.\n"
    "ADDRESS is the device's IPv4 or IPv6 address or host name; without it the\n"
    "address comes from MORVA_SNMP_AGENT_ADDRESS, else 127.0.0.1. The PSW functions\n"
    "always use UDP port 161. To ask the demo device, let the test agent serve it\n"
    "on 127.0.0.1:161 in a network namespace of its own and run this program there:\n"
    "\n"
    "  morva-snmp-agent --netns -- demo-20-device-status\n";

}  // namespace

int main(int argc, char** argv) {
  std::string given;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
    // Three cases are refused: any other dash argument, a second address, or an empty argument.
    // For example, "a b" keeps "a" and refuses "b", because given is already set.
    if (argv[i][0] == '-' || !given.empty() || !argv[i][0]) {
      std::cerr << "demo-20-device-status: unexpected argument \"" << argv[i] << "\"\n" << kUsage;
      return 2;
    }
    given = argv[i];
  }
  morva::device_status::Request r;
  r.library = morva::device_status::library_beside_program();
  const char* address = std::getenv("MORVA_SNMP_AGENT_ADDRESS");
  // The address is chosen in this order: the command-line argument, then the environment variable
  // if it is set and not empty, else the loopback address.
  r.address = !given.empty() ? given : address && *address ? address : "127.0.0.1";
  // An IPv6 address goes over the IPv6 transport.
  if (r.address.find(':') != std::string::npos) r.transport = 5;
  // The program's exit status is whatever report returns.
  return morva::device_status::report(r, std::cout, std::cerr);
}
