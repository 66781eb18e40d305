// The device status report of the demo step, against the real agent
// serving the demo device on 127.0.0.1:161 inside a namespace of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "device_status.h"
#include "devlink_library.h"
#include "netns_test.h"
#include "snmp_agent.h"
#include "temp_root.h"

namespace {

class DeviceStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
    MORVA_SKIP_WITHOUT_NETNS();
  }
  morva::test::TempRoot root_;
};

}  // namespace

TEST_F(DeviceStatus, ReportOfTheDemoDeviceAndOfNoDevice) {
  morva::test::run_in_netns([&](morva::test::NetNamespace&) {
    morva::test::SnmpAgentOptions o;
    o.port = 161;
    morva::test::SnmpAgent agent(o);
    morva::device_status::Request r;
    r.library = devlink_test::library_path();
    r.address = "127.0.0.1";
    std::ostringstream out, err;
    ASSERT_EQ(morva::device_status::report(r, out, err), 0) << err.str();
    const std::string text = out.str();
    for (const char* expected :
         {"Corvane M30 at 127.0.0.1", "corvane-m30-demo", "512 MB", "scanner, copier, fax unit",
          "idle; low paper", "Fax over SIP", "down", "Tray 1", "ISO A4 (210 x 297 mm)", "250 of 500 sheets (50%)",
          "some paper left", "Finisher tray", "Black toner", "95%", "Tray 2 is low on paper (input, code 808)",
          "JB000001  \"Quarterly report.pdf\" from alice: Printing, since 2026-12-10 14:05:30"})
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(err.str(), "");

    r.address = "127.0.0.2";  // nothing answers there
    r.timeout_ms = 200;
    r.retries = 0;
    std::ostringstream out2, err2;
    EXPECT_EQ(morva::device_status::report(r, out2, err2), 1);
    EXPECT_EQ(out2.str() + err2.str(), "no device answered at 127.0.0.2: -203, no answer (timeout)\n");

    // A name that does not resolve is said so (the namespace has no way out,
    // so the look-up sends nothing beyond it).
    r.address = "printer.invalid";
    std::ostringstream out4, err4;
    EXPECT_EQ(morva::device_status::report(r, out4, err4), 1);
    EXPECT_NE(err4.str().find("cannot open the device at printer.invalid: the name printer.invalid does not resolve"),
              std::string::npos)
        << err4.str();

    // The program as a user runs it, the address given on its command
    // line: the report, and a silent address worded in one line.
    auto run = [](const std::string& address, std::string* text) {
      const std::string command = std::string(MORVA_BIN_DIR) + "/demo-20-device-status " + address + " 2>&1";
      FILE* p = ::popen(command.c_str(), "r");
      if (!p) return -1;
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text->append(buffer, n);
      const int status = ::pclose(p);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string shown;
    EXPECT_EQ(run("127.0.0.1", &shown), 0) << shown;
    EXPECT_NE(shown.find("Corvane M30 at 127.0.0.1"), std::string::npos) << shown;
    std::string silent;
    EXPECT_EQ(run("127.0.0.2", &silent), 1) << silent;
    EXPECT_EQ(silent, "no device answered at 127.0.0.2: -203, no answer (timeout)\n");

    r.address = "127.0.0.2";
    r.library = "/nonexistent/libdevlink.so";
    std::ostringstream out3, err3;
    EXPECT_EQ(morva::device_status::report(r, out3, err3), 1);
    EXPECT_NE(err3.str().find("cannot load"), std::string::npos);
  });
}

// The report reads the device without searching for it first (a search
// waits its whole time for answers); a device whose options cannot be read
// still shows its status; a device that cannot be opened is said why.
TEST_F(DeviceStatus, ReportsWhatCanBeReadAndWhyTheRestCannot) {
  struct Case {
    const char* what;
    std::string fixture;
    int result;
    std::vector<std::string> shown;  // in the report
    std::string said;                // on the error stream
  } const cases[] = {
      {"the demo device", "", 0, {"Corvane M30 at 127.0.0.1", "Tray 1"}, ""},
      {"no memory size", "@delete 1.3.6.1.2.1.25.2.2\n", 1, {"Corvane M30 at 127.0.0.1", "Input trays", "Tray 1", "Black toner"},
       "cannot read the device's options: -7, the device has no such value\n"},
      {"a model not supported", "1.3.6.1.2.1.1.2.0 objectid 1.3.6.1.4.1.32473.2.1.11.93.1.37.24.211\n", 1, {},
       "cannot open the device at 127.0.0.1: -2, it answers, but its model is not one the PSW functions support\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    morva::test::run_in_netns([&](morva::test::NetNamespace&) {
      morva::test::SnmpAgentOptions o;
      o.port = 161;
      o.fixture_text = c.fixture;
      morva::test::SnmpAgent agent(o);
      morva::device_status::Request r;
      r.library = devlink_test::library_path();
      r.address = "127.0.0.1";
      r.timeout_ms = 30000;
      std::ostringstream out, err;
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(morva::device_status::report(r, out, err), c.result) << err.str();
      // Far less than the time a search would wait.
      if (c.result == 0)
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
      for (const std::string& expected : c.shown) EXPECT_NE(out.str().find(expected), std::string::npos) << expected << "\n" << out.str();
      EXPECT_EQ(err.str(), c.said);
    });
  }
}
