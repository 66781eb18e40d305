// morva-install-printer: installs a printer into a machine root; `--help`
// prints the usage.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "option_args.h"
#include "printer_install.h"
#include "win/machine_root.h"
#include "win/strings.h"

namespace {

// Printed to stdout for --help, and to stderr after an unknown argument or when --name is missing.
constexpr char kUsage[] =
    "usage: morva-install-printer [--root <dir>] --name <printer> [options]\n"
    "\n"
    "Installs a printer into a machine root (--root, else MORVA_ROOT): the driver's\n"
    "files are copied into the spooler's driver folder, the driver is registered and\n"
    "the printer added.\n"
    "\n"
    "  --root <dir>             the machine root\n"
    "  --name <printer>         the printer's name (required)\n"
    "  --port <port>            its port (IP_127.0.0.1)\n"
    "  --driver-name <name>     the driver's name (Morva Printer Driver)\n"
    "  --gfx <libmorvagfx.so>   the graphics DLL\n"
    "  --ui <libmorvaui.so>     the interface DLL\n"
    "  --database <main .DDD>   the device database's main file (its linked file beside it)\n"
    "  --config <model .cfg>    the model configuration file\n"
    "  --resources <morvares.xrs>  the resource module\n"
    "  --file <file>            a further dependent file (repeatable)\n"
    "  --data <[key\\]name=type:value>  printer data, type dword, sz, multi_sz or binary\n"
    "  --replace                replace a printer of the same name\n"
    "  --help, -h               this text\n"
    "\n"
    "The graphics driver, the interface driver, the device database and the resource\n"
    "module are required. The settings data manager (libmorvadat.so) is taken from\n"
    "beside the graphics driver, and every file the database names from beside the\n"
    "database: its string libraries and, for a fax model, its cover sheet file (the\n"
    "demo fax's FAXCOVER.BIN); a named file that is not there installs nothing. The\n"
    "demo printer and the demo fax device from the release build (scripts/demo\n"
    "builds it), from the project's top folder:\n"
    "\n"
    "  b=build/release\n"
    "  morva-install-printer --root /tmp/morva-root --name \"My Printer\" \\\n"
    "    --gfx $b/bin/libmorvagfx.so --ui $b/bin/libmorvaui.so \\\n"
    "    --database $b/demo_printer/MVDEMO.DDD --resources $b/bin/morvares.xrs\n"
    "  morva-install-printer --root /tmp/morva-root --name \"My Fax\" \\\n"
    "    --driver-name \"My Fax Driver\" \\\n"
    "    --gfx $b/bin/libmorvagfx.so --ui $b/bin/libmorvaui.so \\\n"
    "    --database $b/demo_fax/MVFAX.DDD --resources $b/bin/morvares.xrs\n";

}  // namespace

int main(int argc, char** argv) {
  // The loop below reads the argc and argv this object gives back, not the process's own; the list
  // names the options that take a value.
  morva::cli::OptionArgv args(argc, argv,
                              {"--root", "--name", "--port", "--driver-name", "--gfx", "--ui", "--database", "--config",
                               "--resources", "--file", "--data"});
  argc = args.argc();
  argv = args.argv();
  morva::install::PrinterSetup s;
  std::string root;
  // Only the printer's name, port and driver name become UTF-16; file paths stay narrow strings
  // for the filesystem calls.
  auto u16 = [](const char* a) { return morva::install::from_utf8(a); };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // v is the following argument, or null after the last one; take() consumes it by advancing i,
    // so a value is never read again as an option. For example, a trailing "--name" exits with 2
    // and "--name needs a value".
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    auto take = [&]() -> const char* {
      if (!v) {
        std::fprintf(stderr, "morva-install-printer: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      ++i;
      return v;
    };
    // --help wins wherever it stands: options parsed before it are dropped and nothing is
    // installed.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // A repeated option overwrites the earlier value, except --file and --data, which accumulate
    // in order.
    if (a == "--root") root = take();
    else if (a == "--name") s.name = u16(take());
    else if (a == "--port") s.port = u16(take());
    else if (a == "--driver-name") s.driver_name = u16(take());
    else if (a == "--gfx") s.graphics_driver = take();
    else if (a == "--ui") s.interface_driver = take();
    else if (a == "--database") s.database = take();
    else if (a == "--config") s.model_config = take();
    else if (a == "--resources") s.resource_module = take();
    else if (a == "--file") s.files.push_back(take());
    else if (a == "--replace") s.replace = true;
    else if (a == "--data") {
      morva::install::PrinterDataValue value;
      std::string error;
      // A malformed --data ends the run with 2 and the parser's message, without the usage text.
      if (!morva::install::parse_data_value(take(), value, error)) {
        std::fprintf(stderr, "morva-install-printer: %s\n", error.c_str());
        return 2;
      }
      s.data.push_back(value);
    } else {
      std::fprintf(stderr, "morva-install-printer: unknown argument %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // Checked after the loop, so --name may come anywhere among the arguments.
  if (s.name.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A printer without any of these cannot load its driver: refuse it here
  // rather than have every print fail later.
  std::string missing;
  // Collects every missing part into one message rather than stopping at the first. With both
  // --gfx and --ui missing it reads "the graphics driver (--gfx), the interface driver (--ui)".
  auto need = [&](const std::string& value, const char* what) {
    if (value.empty()) missing += std::string(missing.empty() ? "" : ", ") + what;
  };
  need(s.graphics_driver, "the graphics driver (--gfx)");
  need(s.interface_driver, "the interface driver (--ui)");
  need(s.database, "the device database (--database)");
  need(s.resource_module, "the resource module (--resources)");
  if (!missing.empty()) {
    std::fprintf(stderr, "morva-install-printer: the driver set is incomplete: it lacks %s\n(see --help)\n",
                 missing.c_str());
    return 2;
  }
  // The graphics driver loads the settings data manager from its own folder.
  namespace fs = std::filesystem;
  bool data_manager = false;
  // A --file counts by file name alone, from any folder. Once one is given, nothing is added from
  // beside the graphics driver.
  for (const auto& f : s.files) data_manager = data_manager || fs::path(f).filename() == "libmorvadat.so";
  if (!data_manager) {
    // With a bare --gfx such as "libmorvagfx.so", parent_path is empty and the data manager is
    // looked for in the current directory.
    const fs::path beside = fs::path(s.graphics_driver).parent_path() / "libmorvadat.so";
    if (!fs::exists(beside)) {
      std::fprintf(stderr,
                   "morva-install-printer: the settings data manager %s is missing: the graphics driver loads it "
                   "from its own folder (give it with --file)\n",
                   beside.string().c_str());
      // Returns 1, not 2: the arguments parsed, but a file they point to is absent.
      return 1;
    }
    // Added to the dependent files, so install_printer copies it into the driver folder with the
    // rest.
    s.files.push_back(beside.string());
  }
  // Checked before anything is set: --root alone, or an already known machine root alone, is
  // enough.
  if (root.empty() && morva::platform::machine_root().empty()) {
    std::fputs("morva-install-printer: no machine root: give --root <dir> or set MORVA_ROOT\n", stderr);
    return 2;
  }
  // --root overrides any machine root already known for this process.
  if (!root.empty()) morva::platform::set_machine_root(root);
  // install_printer checks names, the driver's device data and every source file before copying
  // anything, so a refusal leaves the root unchanged.
  auto r = morva::install::install_printer(s);
  if (!r.ok) {
    std::fprintf(stderr, "morva-install-printer: %s\n", r.message.c_str());
    return 1;
  }
  if (!r.removed_jobs.empty()) {
    std::string ids;
    // Joins the ids with commas, e.g. jobs 4 and 7 give "4, 7" and the plural message.
    for (DWORD id : r.removed_jobs) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    if (r.removed_jobs.size() == 1)
      std::fprintf(stderr, "morva-install-printer: the replaced printer's job %s was removed with it\n", ids.c_str());
    else
      std::fprintf(stderr, "morva-install-printer: the replaced printer's %zu jobs (%s) were removed with it\n",
                   r.removed_jobs.size(), ids.c_str());
  }
  // The machine root is read again here, so with --root this prints that folder.
  std::printf("installed printer \"%s\" in %s\n", morva::u16_to_utf8(s.name).c_str(),
              morva::platform::machine_root().c_str());
  // driver_folder is set only once the checks have passed, so it is filled whenever the result is
  // ok.
  std::printf("driver files in %s\n", r.driver_folder.c_str());
  // Exit codes: 0 when installed, 2 for a usage error, 1 when a file or the install fails.
  return 0;
}
