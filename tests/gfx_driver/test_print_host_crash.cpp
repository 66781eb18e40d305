// The print host killed in the middle of a job: what was finished before
// (a printed job, stored settings) is intact, the half-written job is not
// reported complete, and the machine prints again afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gfx_print_job.h"
#include "win/win.h"

// Passed to posix_spawn so the print host inherits the test's environment.
extern char** environ;

namespace {

using morva::gfx_demo::kDemoPrinter;

// A missing or unreadable file yields an empty vector.
std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What a command prints on its standard output.
std::string output_of(const std::string& command) {
  // If popen fails the result is empty. Otherwise output is read in 4096-byte chunks until fread
  // returns 0.
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

// The returned pointer points into jobs and is valid only while that vector lives.
const morva::platform::SpoolJob* find_job(const std::vector<morva::platform::SpoolJob>& jobs, DWORD id) {
  for (const auto& j : jobs)
    if (j.id == id) return &j;
  return nullptr;
}

TEST(PrintHostCrash, KilledMidJobKeepsFinishedWorkAndLeavesTheJobIncomplete) {
  morva::test::TempRoot root;
  morva::test::InstallDemoPrinter();

  // Stored settings: a printer-data value and a user registry value.
  HANDLE printer = nullptr;
  // This handle stays open across the kill so the stored value can be read back afterwards.
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &printer, nullptr));
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE admin_printer = nullptr;
  // A second handle with PRINTER_ALL_ACCESS is needed to write printer data; it is closed right
  // after.
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &admin_printer, &admin));
  BYTE setting[4] = {4, 3, 2, 1};
  ASSERT_EQ(SetPrinterDataExW(admin_printer, u"CrashTest", u"Kept", REG_BINARY, setting, 4),
            static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(admin_printer);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\CrashTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  DWORD user_value = 77;
  ASSERT_EQ(RegSetValueExW(key, u"Kept", 0, REG_DWORD, reinterpret_cast<BYTE*>(&user_value), 4), ERROR_SUCCESS);

  // A finished job.
  auto done = morva::test::PrintJson(morva::gfx_demo::sample_vector_document(kDemoPrinter, 3), root.path());
  ASSERT_TRUE(done.ok) << done.error;
  // A byte copy of the finished job's spool file, compared again after the crash.
  const std::vector<char> done_bytes = file_bytes(morva::platform::job_spool_file(done.job_id));
  ASSERT_FALSE(done_bytes.empty());

  // A long job in the print host, killed once its pages are reaching the
  // spool file.
  const std::string document = root.path() + "/long.json";
  // A 400-page document keeps the host busy long enough to be caught mid-job.
  std::ofstream(document) << morva::gfx_demo::sample_vector_document(kDemoPrinter, 400);
  const std::string host = std::string(MORVA_BIN_DIR) + "/morva-print-host";
  std::vector<std::string> args{host, "--root", root.path(), document};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  DWORD killed_job = 0;
  // Polls every 2 ms for up to 120 s. It looks for a job other than the finished one whose spool
  // has grown past the 3-page job's size, which shows pages are being written.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       !killed_job && std::chrono::steady_clock::now() < until;) {
    for (const auto& j : morva::platform::spool_jobs(kDemoPrinter))
      if (j.id != done.job_id && j.size > done_bytes.size()) killed_job = j.id;
    if (!killed_job) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // SIGKILL cannot be caught, so the host gets no chance to clean up or cancel.
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_NE(killed_job, 0u) << "the print host's job never grew";
  // If the host were not signalled, it exited on its own and the job may be complete.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the print host finished before it was killed";

  const auto jobs = morva::platform::spool_jobs(kDemoPrinter);
  const auto* finished = find_job(jobs, done.job_id);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->status & JOB_STATUS_COMPLETE, static_cast<DWORD>(JOB_STATUS_COMPLETE));
  EXPECT_EQ(finished->pages, 3u);
  EXPECT_EQ(file_bytes(finished->spool_file), done_bytes);
  const auto* cut = find_job(jobs, killed_job);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->status & JOB_STATUS_COMPLETE, 0u);
  // --jobs shows the job the killed host left, and the help of --cancel,
  // which removes it, names what --jobs shows.
  const std::string listed = output_of(host + " --root " + root.path() + " --jobs 'Morva Demo Printer'");
  std::smatch shown;
  ASSERT_TRUE(std::regex_search(listed, shown, std::regex("job " + std::to_string(killed_job) + "\t([a-z ,]+)\t")))
      << listed;
  const std::string help = output_of(host + " --help");
  const size_t at = help.find("  --cancel ");
  ASSERT_NE(at, std::string::npos) << help;
  // The --cancel section runs to the next line starting with "  --". If there is none, find
  // returns npos and substr takes the rest of the text.
  const std::string cancel_help = help.substr(at, help.find("\n  --", at + 1) - at);
  // The status text that --jobs showed must appear quoted in --cancel's help.
  EXPECT_NE(cancel_help.find("\"" + shown.str(1) + "\""), std::string::npos) << shown.str(1) << "\n" << cancel_help;

  BYTE read_setting[4] = {};
  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataExW(printer, u"CrashTest", u"Kept", &type, read_setting, 4, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::vector<BYTE>(read_setting, read_setting + 4), std::vector<BYTE>(setting, setting + 4));
  DWORD read_value = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&read_value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(read_value, 77u);
  RegCloseKey(key);
  ClosePrinter(printer);

  // The machine prints again.
  auto again = morva::test::PrintJson(morva::gfx_demo::sample_vector_document(kDemoPrinter, 1), root.path());
  EXPECT_TRUE(again.ok) << again.error;
}

// Ctrl-C or SIGTERM in the middle of a job cancels it: the program says
// so and ends with a failure, and neither the job's record nor its spool
// file is left behind.
TEST(PrintHostCrash, AStopSignalCancelsTheJobAndSaysSo) {
  morva::test::TempRoot root;
  morva::test::InstallDemoPrinter();
  const std::string document = root.path() + "/long.json";
  std::ofstream(document) << morva::gfx_demo::sample_vector_document(kDemoPrinter, 400);
  const std::string host = std::string(MORVA_BIN_DIR) + "/morva-print-host";
  const std::string err_file = root.path() + "/stderr.txt";
  // Unlike SIGKILL, both signals are handled by the host. It must exit normally with status 1, say
  // so on stderr, and remove the job's record and spool file.
  struct Case {
    int signal;
    const char* said;
  } cases[] = {{SIGTERM, "interrupted by SIGTERM; the job was cancelled"},
               {SIGINT, "interrupted by SIGINT (Ctrl-C); the job was cancelled"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args{host, "--root", root.path(), document};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File descriptor 2 of the host is redirected to err_file, truncated for each case.
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    DWORD job = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !job && std::chrono::steady_clock::now() < until;) {
      for (const auto& j : morva::platform::spool_jobs(kDemoPrinter))
        if (j.size > 0 && !(j.status & JOB_STATUS_COMPLETE)) job = j.id;
      if (!job) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_NE(job, 0u) << "the print host's job never grew";
    // WIFEXITED shows the host caught the signal and exited, rather than being ended by it.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(err_file);
    const std::string err{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(find_job(morva::platform::spool_jobs(kDemoPrinter), job), nullptr);
    // The spool file of the cancelled job must no longer open.
    EXPECT_FALSE(std::ifstream(morva::platform::job_spool_file(job)).good());
  }
}

}  // namespace
