/*
 * Tests the printer installer from the command line and from code. A fixture writes driver files
 * under a temporary machine root and builds the option list with tool_args. Most tests run
 * morva-install-printer as a child process, then use the spooler API in this process to check what
 * was installed: driver files, dependent files, printer data and forms. Other tests check that
 * reinstalling needs --replace, that incomplete or conflicting driver sets are refused with the
 * reason named and nothing installed, that failures of install_printer add no printer, and that
 * --data arguments parse into typed values.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "ddd_builder.h"
#include "printer_install.h"
#include "temp_root.h"
#include "win/paths.h"
#include "win/resources.h"
#include "win/win.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = MORVA_BIN_DIR;
// The demo printer's database and string library sit in demo_printer, one level above the bin
// folder.
const std::string kDemo = kBin + "/../demo_printer";

// The driver info fields may be null; a null pointer becomes an empty string here, so native_path
// always gets a string.
std::u16string s16(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

// Runs a program through the shell without MORVA_ROOT, its output and
// errors into `out`; its exit status.
int run_captured(const std::vector<std::string>& args, std::string* out) {
  // Removing MORVA_ROOT leaves --root as the only way to choose the machine root, which the
  // no_root case needs to get its error. Each argument is wrapped in single quotes, and a quote
  // inside it is closed, escaped and reopened: O'x becomes 'O'\''x'.
  std::string command = "env -u MORVA_ROOT";
  for (const auto& a : args) {
    command += " '";
    for (char c : a) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  return morva::test::run_shell(command, out);
}

// This is the usual two-call pattern. The first call, with no buffer and size zero, only reports
// the size needed in `needed`. The second call fills a buffer of exactly that size. The raw bytes
// are returned for the caller to reinterpret. If the second call fails, the expectation logs
// GetLastError and the buffer is still returned.
template <typename Call>
std::vector<BYTE> fetch(Call call) {
  DWORD needed = 0;
  call(nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  EXPECT_TRUE(call(buf.data(), needed, &needed)) << GetLastError();
  return buf;
}

// Runs SetUp before each test: it lays out under root_ the build files the tool copies into the
// driver folder. The .xrs sits beside libmorvaui.so because the installed interface driver's
// resources are found under the same stem.
class PrinterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    morva::test::write_file(root_.file("build/libmorvagfx.so"), "graphics driver stand-in");
    morva::test::write_file(root_.file("build/libmorvaui.so"), "interface driver stand-in");
    morva::test::write_file(root_.file("build/libmorvaui.xrs"), "its resources");
    morva::test::write_file(root_.file("build/libmorvadat.so"), "data manager stand-in");
    morva::test::write_file(root_.file("build/model.cfg"), "[default]\r\n");
  }
  // The order of this list is relied on. Element 2 is the --root value, which in_fresh overwrites
  // and no_root erases along with element 1. The last four elements are the two --data pairs,
  // which ReinstallNeedsReplace removes with end() - 4.
  std::vector<std::string> tool_args(const std::string& name) {
    return {kBin + "/morva-install-printer", "--root", root_.path(), "--name", name,
            "--gfx", root_.file("build/libmorvagfx.so"), "--ui", root_.file("build/libmorvaui.so"),
            "--database", kDemo + "/MVDEMO.DDD",
            "--config", root_.file("build/model.cfg"), "--resources", kBin + "/morvares.xrs",
            "--data", "PRNID=binary:00112233445566778899aabbccddeeff",
            "--data", "DsDriver\\printDuplexSupported=dword:1"};
  }
  morva::test::TempRoot root_;
};

// The tool runs in its own process; this one sees the printer it made.
TEST_F(PrinterInstall, ToolInstallsAPrinterOthersCanUse) {
  // The tool runs as a separate program; exit status 0 means it installed.
  ASSERT_EQ(morva::test::run_program(tool_args("Demo Printer")), 0);

  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Demo Printer"), &h, nullptr)) << GetLastError();
  // Level 3 gives DRIVER_INFO_3W, the level that carries the data file, config file and dependent
  // file list checked below.
  auto buf = fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverW(h, nullptr, 3, b, n, need); });
  const auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  // The data file is the installed database, byte for byte.
  std::string data_file = morva::platform::native_path(s16(d->pDataFile));
  ASSERT_FALSE(data_file.empty());
  EXPECT_EQ(morva::test::read_file(data_file), morva::test::read_file(kDemo + "/MVDEMO.DDD"));
  EXPECT_EQ(fs::path(data_file).filename(), "MVDEMO.DDD");
  // "x.dll" is the module loader's name of the library "libx.so" beside it.
  auto library = [](const WCHAR* dll) {
    fs::path p = morva::platform::native_path(s16(dll));
    return (p.parent_path() / ("lib" + p.stem().string() + ".so")).string();
  };
  EXPECT_EQ(fs::path(morva::platform::native_path(s16(d->pDriverPath))).filename(), "morvagfx.dll");
  EXPECT_EQ(morva::test::read_file(library(d->pDriverPath)), "graphics driver stand-in");
  EXPECT_EQ(morva::test::read_file(library(d->pConfigFile)), "interface driver stand-in");
  // The interface driver's resources are copied beside it: libmorvaui.so gives libmorvaui.xrs.
  EXPECT_EQ(morva::test::read_file(fs::path(library(d->pConfigFile)).replace_extension(".xrs")), "its resources");
  std::vector<std::u16string> deps;
  // pDependentFiles is a list of strings ended by an empty string. The pointer steps past each
  // string and its terminator using the length of the entry just pushed. The loop stops at the
  // empty string.
  for (const WCHAR* p = d->pDependentFiles; *p; p += deps.back().size() + 1) deps.push_back(p);
  // The database's string library and the data manager beside the graphics
  // driver come with the driver without being named.
  ASSERT_EQ(deps.size(), 4u);
  // The --config file model.cfg is installed under the database's stem as MVDEMO.cfg. It comes
  // first, then the --resources module, then the two files that were not named on the command
  // line.
  EXPECT_EQ(fs::path(morva::platform::native_path(deps[0])).filename(), "MVDEMO.cfg");
  EXPECT_EQ(fs::path(morva::platform::native_path(deps[1])).filename(), "morvares.xrs");
  EXPECT_EQ(fs::path(morva::platform::native_path(deps[2])).filename(), "MVDEMOSTR.DLL");
  EXPECT_EQ(morva::test::read_file(morva::platform::native_path(deps[2])), morva::test::read_file(kDemo + "/MVDEMOSTR.DLL"));
  EXPECT_EQ(fs::path(morva::platform::native_path(deps[3])).filename(), "libmorvadat.so");

  // The installed resource module reads.
  HMODULE res = morva::platform::open_resource_container(morva::platform::native_path(deps[1]));
  ASSERT_NE(res, nullptr);
  WCHAR caption[64];
  EXPECT_GT(LoadStringW(res, 265, caption, 64), 0);
  morva::platform::close_resource_container(res);

  BYTE id[16];
  DWORD type = 0, needed = 0;
  // The 32 hex digits given to --data make exactly 16 bytes, so a 16-byte buffer suffices; only
  // the type and the last byte are compared.
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"PRNID"), &type, id, 16, &needed), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(id[15], 0xff);
  DWORD duplex = 0;
  // The backslash in "DsDriver\printDuplexSupported" puts the value under the DsDriver key rather
  // than the default key; a dword is read back as 4 bytes.
  ASSERT_EQ(GetPrinterDataExW(h, u"DsDriver", u"printDuplexSupported", &type, reinterpret_cast<LPBYTE>(&duplex), 4, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(duplex, 1u);

  DWORD forms = 0;
  // Only the count is wanted; the form records in the buffer are discarded.
  fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return EnumFormsW(h, 1, b, n, need, &forms); });
  EXPECT_EQ(forms, 118u);
  ClosePrinter(h);
}

// A second install under the same name fails with exit code 1. With --replace it succeeds, and the
// printer starts over without the first install's data.
TEST_F(PrinterInstall, ReinstallNeedsReplace) {
  ASSERT_EQ(morva::test::run_program(tool_args("Twice")), 0);
  EXPECT_EQ(morva::test::run_program(tool_args("Twice")), 1);
  auto args = tool_args("Twice");
  args.erase(args.end() - 4, args.end());  // no initial data this time
  args.push_back("--replace");
  ASSERT_EQ(morva::test::run_program(args), 0);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Twice"), &h, nullptr));
  DWORD type = 0, needed = 0;
  // PRNID was set only by the first install; after replacing without --data, the value is gone
  // rather than carried over.
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"PRNID"), &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ClosePrinter(h);
}

// A set that cannot print is refused, naming what is missing; nothing is
// installed.
TEST_F(PrinterInstall, AnIncompleteDriverSetIsRefusedByName) {
  // Removes the first occurrence of the option together with the value that follows it.
  auto without = [&](const std::string& option) {
    auto args = tool_args("Incomplete");
    for (auto it = args.begin(); it != args.end(); ++it)
      if (*it == option) {
        args.erase(it, it + 2);
        break;
      }
    return args;
  };
  // Copies the database alone, without the string library it names, so the tool must refuse it by
  // naming that file.
  const fs::path lone = root_.file("lone");
  fs::create_directories(lone);
  fs::copy_file(kDemo + "/MVDEMO.DDD", lone / "MVDEMO.DDD");
  auto lone_database = tool_args("Incomplete");
  for (std::size_t i = 0; i + 1 < lone_database.size(); ++i)
    if (lone_database[i] == "--database") lone_database[i + 1] = (lone / "MVDEMO.DDD").string();
  // A fax model's database names its cover sheet file too.
  const fs::path lone_fax = root_.file("lone_fax");
  fs::create_directories(lone_fax);
  // Copies every file of the fax demo except the cover sheet its database names.
  for (const auto& e : fs::directory_iterator(kBin + "/../demo_fax"))
    if (e.path().filename() != "FAXCOVER.BIN") fs::copy_file(e.path(), lone_fax / e.path().filename());
  auto lone_fax_database = tool_args("Incomplete");
  for (std::size_t i = 0; i + 1 < lone_fax_database.size(); ++i)
    if (lone_fax_database[i] == "--database") lone_fax_database[i + 1] = (lone_fax / "MVFAX.DDD").string();
  auto no_root = tool_args("Incomplete");
  // Erases "--root" and its path; run_captured also unsets MORVA_ROOT, so no machine root remains.
  no_root.erase(no_root.begin() + 1, no_root.begin() + 3);
  // Missing options or a missing root give exit code 2. A database that names files absent beside
  // it gives 1. `said` is matched as a substring of the combined output.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string said;
  } cases[] = {
      {{kBin + "/morva-install-printer", "--root", root_.path(), "--name", "Incomplete"}, 2,
       "it lacks the graphics driver (--gfx), the interface driver (--ui), the device database (--database), the resource "
       "module (--resources)"},
      {without("--ui"), 2, "incomplete: it lacks the interface driver (--ui)\n"},
      {lone_database, 1, "names the file MVDEMOSTR.DLL, which is not beside it"},
      {lone_fax_database, 1, "names the file FAXCOVER.BIN, which is not beside it"},
      {no_root, 2, "no machine root: give --root <dir> or set MORVA_ROOT"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(run_captured(c.args, &out), c.code) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
  }
  // The data manager is never named on the command line; it is picked up from beside the graphics
  // driver, so deleting it makes the install fail by naming that file.
  fs::remove(root_.file("build/libmorvadat.so"));
  std::string out;
  EXPECT_EQ(run_captured(tool_args("Incomplete"), &out), 1);
  EXPECT_NE(out.find("libmorvadat.so is missing"), std::string::npos) << out;
  HANDLE h = nullptr;
  // None of the refused runs above left a printer named Incomplete.
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Incomplete"), &h, nullptr));
}

// Refusals say why and change nothing: a name already installed (with the
// way to replace it), a file that does not exist (the driver folder is not
// even made), a device database other than the one the printers of the
// same driver use (of the same file name or another). A replaced printer's
// jobs are named.
TEST_F(PrinterInstall, RefusalsSayWhyAndCopyNothing) {
  std::string out;
  // Office is installed first, so every case below collides with it by name, by driver or by
  // database.
  ASSERT_EQ(run_captured(tool_args("Office"), &out), 0) << out;
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // Unlike `without`, this replaces the value after every occurrence of the option.
  auto with = [&](const std::string& name, const std::string& option, const std::string& value) {
    auto args = tool_args(name);
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == option) args[i + 1] = value;
    return args;
  };
  // A database of its own under the demo database's file name.
  const std::string other = root_.file("other");
  // Rebuilds the demo database from its JSON source with one field changed. The result has the
  // same file name, MVDEMO.DDD, but different bytes from the one Office's driver uses.
  std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
  nlohmann::json d = nlohmann::json::parse(in);
  d["main"]["fields"]["4"] = 5;  // five copies at most
  morva::ddd_build::write_images(morva::ddd_build::build_images(d), other);
  // The string library is supplied so that this database is refused for differing, not for naming
  // a missing file.
  if (!fs::exists(other + "/MVDEMOSTR.DLL")) fs::copy_file(kDemo + "/MVDEMOSTR.DLL", other + "/MVDEMOSTR.DLL");
  const std::string fresh = root_.file("fresh-root");
  auto in_fresh = with("Elsewhere", "--database", root_.file("missing/MVDEMO.DDD"));
  // Element 2 is the --root value. The fresh root does not exist, and the check after the loop
  // shows a refused install does not create it.
  in_fresh[2] = fresh;
  // A driver of another name keeps its files in the same driver folder.
  auto other_driver = with("Third", "--database", other + "/MVDEMO.DDD");
  // A different driver name still shares the driver folder, so copying MVDEMO.DDD there would
  // overwrite the file Office's driver uses.
  other_driver.insert(other_driver.end(), {"--driver-name", "Other Driver"});
  const Case cases[] = {
      {tool_args("Office"), "a printer named \"Office\" is already installed in the machine root " + root_.path() +
                                "; --replace replaces it"},
      {tool_args("office"), "a printer named \"Office\" is already installed"},
      {in_fresh, root_.file("missing/MVDEMO.DDD") + " does not exist; nothing was installed"},
      {with("Second", "--database", other + "/MVDEMO.DDD"),
       "the driver \"Morva Printer Driver\" of the printer \"Office\" has MVDEMO.DDD as its device data, and " +
           other + "/MVDEMO.DDD differs from it: installing it would change that printer"},
      {other_driver,
       "the driver \"Morva Printer Driver\" of the printer \"Office\" has MVDEMO.DDD as its device data, and " +
           other + "/MVDEMO.DDD differs from it: installing it would change that printer"},
      // Another database under the driver name Office uses would make
      // Office a fax device.
      {with("Fax", "--database", kBin + "/../demo_fax/MVFAX.DDD"),
       "the driver \"Morva Printer Driver\" of the printer \"Office\" has the device database MVDEMO.DDD; "
       "installing MVFAX.DDD under its name would change that printer: give this printer a driver name of its own "
       "(--driver-name), or replace that printer; nothing was installed"},
  };
  WCHAR dir[MAX_PATH] = {};
  DWORD needed = 0;
  // The driver folder's "\3" subfolder holds the installed MVDEMO.DDD. Its modification time is
  // taken before the refusals so that any rewrite by them would show.
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
  const fs::path driver_folder = morva::platform::native_path(std::u16string(dir) + u"\\3");
  const auto before = fs::last_write_time(driver_folder / "MVDEMO.DDD");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // Every refusal in the table exits with code 1.
    EXPECT_EQ(run_captured(c.args, &out), 1) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(fs::last_write_time(driver_folder / "MVDEMO.DDD"), before);
  HANDLE h = nullptr;
  // Neither refused name may have become a printer.
  for (const char16_t* refused : {u"Second", u"Fax"}) EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(refused), &h, nullptr));
  // Office's own database replaced along with Office is no other printer's.
  auto replaced = with("Office", "--database", other + "/MVDEMO.DDD");
  replaced.push_back("--replace");
  // A job of the printer being replaced is named.
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &h, nullptr));
  // Queues a finished job on Office, so replacing Office must deal with a job and its spool file.
  std::u16string doc_name = u"Queued", type = u"RAW";
  DOC_INFO_1W info{doc_name.data(), nullptr, type.data()};
  const DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(EndDocPrinter(h));
  ClosePrinter(h);
  const std::string spool_file = morva::platform::job_spool_file(job);
  ASSERT_TRUE(fs::exists(spool_file));
  // Replacing Office with a different MVDEMO.DDD is allowed: no other printer uses Office's
  // database.
  EXPECT_EQ(run_captured(replaced, &out), 0) << out;
  EXPECT_NE(out.find("the replaced printer's job " + std::to_string(job) + " was removed with it\n"), std::string::npos)
      << out;
  // Record and spool file both: the new printer starts without them.
  EXPECT_FALSE(fs::exists(spool_file));
  // The job's record is gone as well as its spool file, so the new Office has an empty queue.
  EXPECT_TRUE(morva::platform::spool_jobs(u"Office").empty());
  EXPECT_NE(out.find("installed printer \"Office\" in " + root_.path() + "\n"), std::string::npos) << out;
}

// Calls install_printer in this process. A missing database fails with ERROR_FILE_NOT_FOUND. An
// injected access-denied fault fails with ERROR_ACCESS_DENIED. The fault is switched off before
// the checks so later calls are unaffected. The final successful install shows that neither
// failure left a partial "Broken" behind.
TEST_F(PrinterInstall, FailuresAddNoPrinter) {
  morva::install::PrinterSetup s;
  s.name = u"Broken";
  s.database = root_.file("missing.DDD");
  auto r = morva::install::install_printer(s);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  s.database = kDemo + "/MVDEMO.DDD";
  morva::platform::inject_printer_access_denied(true);
  r = morva::install::install_printer(s);
  morva::platform::inject_printer_access_denied(false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));

  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Broken"), &h, nullptr));
  EXPECT_EQ(morva::install::install_printer(s).ok, true);
}

// Without a backslash the key defaults to PrinterDriverData. dword is 4 bytes, low byte first:
// 0x10 gives 10 00 00 00. sz is UTF-16 with a terminator. multi_sz splits on ';', ends each string
// and adds a final terminator: "a;b" gives 10 bytes. binary takes hex pairs. An odd digit count, a
// non-hex digit, 4294967296 (one past the largest 32-bit value), an unknown type or a missing '='
// is refused with a message.
TEST(PrinterDataArguments, Parse) {
  struct Case {
    const char* text;
    bool ok;
    const char16_t* key;
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {"Permission=dword:0x10", true, u"PrinterDriverData", u"Permission", REG_DWORD, {0x10, 0, 0, 0}},
      {"DsDriver\\printStaplingSupported=dword:0", true, u"DsDriver", u"printStaplingSupported", REG_DWORD, {0, 0, 0, 0}},
      {"Name=sz:ab", true, u"PrinterDriverData", u"Name", REG_SZ, {'a', 0, 'b', 0, 0, 0}},
      {"List=multi_sz:a;b", true, u"PrinterDriverData", u"List", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {"Blob=binary:00ff10", true, u"PrinterDriverData", u"Blob", REG_BINARY, {0, 0xff, 0x10}},
      {"Blob=binary:0f0", false, u"", u"", 0, {}},
      {"Blob=binary:zz", false, u"", u"", 0, {}},
      {"N=dword:4294967296", false, u"", u"", 0, {}},
      {"N=qword:1", false, u"", u"", 0, {}},
      {"no value", false, u"", u"", 0, {}},
  };
  for (const auto& c : cases) {
    morva::install::PrinterDataValue v;
    std::string error;
    ASSERT_EQ(morva::install::parse_data_value(c.text, v, error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(v.key, c.key);
    EXPECT_EQ(v.name, c.name);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.data, c.data);
  }
}

}  // namespace
