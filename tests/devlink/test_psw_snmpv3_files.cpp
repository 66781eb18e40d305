// Where SNMPv3 through libdevlink.so keeps net-snmp's configuration and
// persistent files, seen by a caller without a machine root that loads the
// library and reads a device: in the caller's SNMP_PERSISTENT_DIR, else in
// a folder of the user's own in the temporary folder; never at the file
// system's root, and nothing on the caller's stderr. Each case runs in a
// fresh process, since the library starts net-snmp once per process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "devlink_library.h"
#include "netns_test.h"
#include "snmp_agent.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using devlink_test::Devlink;

constexpr const char* kStderrFile = "MORVA_TEST_STDERR";

// The demo device's name, read with SNMPv3 (user md5des) through the PSW
// functions; "" when every step succeeded, else what failed.
std::string read_name_with_snmpv3(Devlink& d) {
  const auto& u = morva::test::find_snmp_user("md5des");
  const PSWUsmParam p = devlink_test::usm_param(u.name, 2, 1, 1, u.auth_pass, u.priv_pass);
  PSWHANDLE h = nullptr;
  if (d.PSWInit(&h) != 0) return "init";
  std::string what;
  char name[256] = {};
  if (int32_t r = d.PSWInitDeviceEx(h, "127.0.0.1", 1, 2, p, 3000, 1))
    what = "open " + std::to_string(r);
  else if (int32_t r = d.PSWRefreshOptions(h))
    what = "refresh " + std::to_string(r);
  else if (d.PSWGetOptionValueString(h, "SysName", 0, name) != 0 || std::string(name) != "corvane-m30-demo")
    what = std::string("name ") + name;
  d.PSWUnInit(h);
  return what;
}

}  // namespace

// The caller's side, started by the test below: the library's output to
// stderr goes to the file the parent names.
TEST(PswSnmpV3FilesChild, ReadsTheDevice) {
  if (morva::test::child_role().empty()) GTEST_SKIP() << "runs as a child of PswSnmpV3Files";
  const char* caught = std::getenv(kStderrFile);
  ASSERT_NE(caught, nullptr);
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int fd = ::open(caught, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 2);
  ::close(fd);
  std::string result;
  {
    Devlink d;
    result = read_name_with_snmpv3(d);
  }
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(result, "");
}

TEST(PswSnmpV3Files, TheCallersFolderOrOneOfTheUsersOwn) {
  if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
  MORVA_SKIP_WITHOUT_NETNS();
  const bool root_had_snmp = fs::exists("/snmp");
  std::string base = (fs::temp_directory_path() / "morva-v3files-XXXXXX").string();
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::string user_folder = "morva-snmp-" + std::to_string(::geteuid());
  auto run = [&](const std::string& tmpdir, const std::string& persistent_dir, const std::string& caught) {
    fs::create_directories(tmpdir);
    // No machine root: MORVA_ROOT is empty.
    return morva::test::run_child_tests("PswSnmpV3FilesChild.*", "", "reader",
                                        {{"SNMP_PERSISTENT_DIR", persistent_dir},
                                         {"TMPDIR", tmpdir},
                                         {kStderrFile, caught}});
  };
  morva::test::run_in_netns([&](morva::test::NetNamespace&) {
    morva::test::SnmpAgentOptions o;
    o.port = 161;
    morva::test::SnmpAgent agent(o);

    // The caller names the folder.
    const std::string callers = base + "/callers-snmp";
    ASSERT_EQ(run(base + "/tmp1", callers, base + "/stderr1"), 0);
    EXPECT_TRUE(fs::is_directory(callers + "/cert_indexes")) << "net-snmp's files are in the caller's folder";
    EXPECT_FALSE(fs::exists(base + "/tmp1/" + user_folder));
    EXPECT_EQ(morva::test::read_file(base + "/stderr1"), "");

    // No folder named: one of the user's own in the temporary folder.
    ASSERT_EQ(run(base + "/tmp2", "", base + "/stderr2"), 0);
    const std::string own = base + "/tmp2/" + user_folder;
    EXPECT_TRUE(fs::is_directory(own + "/cert_indexes"));
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(morva::test::read_file(base + "/stderr2"), "");

    // That name taken by a link to someone else's folder: a fresh folder
    // of the user's own, nothing written through the link.
    fs::create_directories(base + "/tmp3");
    fs::create_directories(base + "/elsewhere");
    fs::create_directory_symlink(base + "/elsewhere", base + "/tmp3/" + user_folder);
    ASSERT_EQ(run(base + "/tmp3", "", base + "/stderr3"), 0);
    EXPECT_TRUE(fs::is_empty(base + "/elsewhere"));
    bool fresh = false;
    for (const auto& e : fs::directory_iterator(base + "/tmp3"))
      fresh = fresh || (e.path().filename().string().rfind(user_folder + "-", 0) == 0 &&
                        fs::is_directory(e.path() / "cert_indexes"));
    EXPECT_TRUE(fresh);
    EXPECT_EQ(morva::test::read_file(base + "/stderr3"), "");
  });
  if (!root_had_snmp) {
    EXPECT_FALSE(fs::exists("/snmp")) << "nothing at the file system's root";
  }
  std::error_code ec;
  fs::remove_all(base, ec);
}
