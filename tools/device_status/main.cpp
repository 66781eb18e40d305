// demo-20-device-status: opens the demo device (the agent's address
// from MORVA_SNMP_AGENT_ADDRESS, else 127.0.0.1, on UDP port 161) through
// the PSW functions and prints its options and status.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "device_status.h"

namespace {

constexpr char kUsage[] =
    "usage: demo-20-device-status\n"
    "\n"
    "Opens a printer over SNMP through the PSW functions of libdevlink.so (beside\n"
    "this program) and prints its model, options, trays, supplies, alerts and jobs.\n"
    "The device's address comes from MORVA_SNMP_AGENT_ADDRESS, else 127.0.0.1; the\n"
    "PSW functions always use UDP port 161. To ask the demo device, let the test\n"
    "agent serve it on 127.0.0.1:161 in a network namespace of its own and run this\n"
    "program there:\n"
    "\n"
    "  morva-snmp-agent --netns -- demo-20-device-status\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "demo-20-device-status: unknown argument " << argv[1] << "\n" << kUsage;
    return 2;
  }
  morva::device_status::Request r;
  r.library = morva::device_status::library_beside_program();
  const char* address = std::getenv("MORVA_SNMP_AGENT_ADDRESS");
  r.address = address && *address ? address : "127.0.0.1";
  return morva::device_status::report(r, std::cout, std::cerr);
}
