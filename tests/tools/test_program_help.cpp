// Every program the build puts in its bin folder (found by listing the
// folder) answers --help and -h with its usage on stdout and exit code 0,
// and does nothing else: run in an empty folder, with a machine root and a
// home that do not exist, it leaves the folder empty and makes neither.
// Every program that takes --quiet takes -q alike.
// The folder's test, benchmark and fuzz programs (named after their sources
// under tests/, bench/ and fuzz/) are the developers' and are left out.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "temp_root.h"

namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The names of the developers' programs, from their sources:
// tests/<dir>/test_<stem>.cpp builds <dir>_<stem> (the folder's name in
// lower case), bench/<stem>.cpp and fuzz/<stem>.cpp build <stem> (and a
// fuzz target <stem>_replay).
std::set<std::string> developer_programs() {
  std::set<std::string> out;
  const fs::path source = MORVA_SOURCE_DIR;
  for (const auto& dir : fs::directory_iterator(source / "tests")) {
    if (!dir.is_directory()) continue;
    for (const auto& f : fs::recursive_directory_iterator(dir.path())) {
      const std::string stem = f.path().stem().string();
      if (f.path().extension() == ".cpp" && stem.starts_with("test_"))
        out.insert(lower(dir.path().filename().string()) + "_" + stem.substr(5));
    }
  }
  for (const char* folder : {"bench", "fuzz"})
    for (const auto& f : fs::directory_iterator(source / folder))
      if (f.path().extension() == ".cpp") {
        out.insert(f.path().stem().string());
        out.insert(f.path().stem().string() + "_replay");  // a fuzz target's corpus replay
      }
  return out;
}

// The programs of the bin folder: executable files that are no libraries
// or resource containers, and no developer's program.
std::vector<std::string> programs() {
  const auto developers = developer_programs();
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(MORVA_BIN_DIR)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.find(".so") != std::string::npos || name.ends_with(".xrs")) continue;
    if ((e.status().permissions() & fs::perms::owner_exec) == fs::perms::none) continue;
    if (developers.count(name) || developers.count(e.path().stem().string())) continue;
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

struct HelpRun {
  std::string program, flag, out, left_behind;
  int code = -1;
};

// Runs `program flag` in a folder of its own under `base`.
HelpRun run(const std::string& base, const std::string& program, const std::string& flag) {
  HelpRun r{program, flag, {}, {}, -1};
  const std::string cwd = base + "/cwd", root = base + "/no-root", home = base + "/no-home", out = base + "/out.txt";
  fs::create_directories(cwd);
  const std::string command = "cd " + quoted(cwd) + " && MORVA_ROOT=" + quoted(root) + " HOME=" + quoted(home) + " " +
                              quoted(std::string(MORVA_BIN_DIR) + "/" + program) + " " + flag + " >" + quoted(out) +
                              " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = morva::test::read_file(out);
  for (const auto& e : fs::directory_iterator(cwd)) r.left_behind += " " + e.path().filename().string();
  for (const std::string& made : {root, home})
    if (fs::exists(made)) r.left_behind += " " + made;
  return r;
}

TEST(ProgramHelp, EveryProgramOfTheBuildAnswersHelpAndChangesNothing) {
  morva::test::TempRoot temp;
  const auto found = programs();
  // The listing found the programs: the print host and the demos among them.
  ASSERT_NE(std::find(found.begin(), found.end(), "morva-print-host"), found.end());
  ASSERT_NE(std::find(found.begin(), found.end(), "demo-30-print-vector"), found.end());
  std::vector<std::future<HelpRun>> runs;
  size_t n = 0;
  for (const std::string& program : found)
    for (const char* flag : {"--help", "-h"}) {
      const std::string base = temp.file("run" + std::to_string(n++));
      runs.push_back(std::async(std::launch::async, run, base, program, flag));
      // A few at a time: the machine is shared.
      if (runs.size() % 4 == 0) runs[runs.size() - 4].wait();
    }
  std::set<std::string> quiet;
  for (auto& f : runs) {
    const HelpRun r = f.get();
    SCOPED_TRACE(r.program + " " + r.flag);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(r.out.starts_with("usage: " + r.program)) << r.out;
    EXPECT_EQ(r.left_behind, "");
    if (r.out.find("--quiet") != std::string::npos) quiet.insert(r.program);
  }
  // The short options are the same in every program: -h for --help, and
  // -q for --quiet wherever --quiet is taken (its help says so).
  EXPECT_GE(quiet.size(), 2u) << "the print host and the renderer take --quiet";
  for (const std::string& program : quiet) {
    SCOPED_TRACE(program);
    const HelpRun help = run(temp.file(program + "-help"), program, "--help");
    const std::regex short_quiet("(^|[^-])-q([^a-z]|$)");
    EXPECT_TRUE(std::regex_search(help.out, short_quiet)) << help.out;
    // Alone it is no unknown argument: what is refused is what is missing.
    const HelpRun r = run(temp.file(program + "-q"), program, "-q");
    EXPECT_FALSE(std::regex_search(r.out, short_quiet)) << r.out;
    EXPECT_EQ(r.left_behind, "");
  }
}

}  // namespace
