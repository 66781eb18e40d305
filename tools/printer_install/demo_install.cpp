// demo-10-install-printer <machine root>: the first step of scripts/demo.
// Installs the demo printer and, beside it, the demo fax device from the
// build's outputs (device database pair and string libraries, model
// configuration, resource module, the driver libraries that exist) and
// reports what the spooler now holds.
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "printer_install.h"
#include "win/endian.h"
#include "win/errors.h"
#include "win/machine_root.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace fs = std::filesystem;

namespace {

std::string narrow(const WCHAR* s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 0x80 ? static_cast<char>(*s) : '?';
  return out;
}

std::string exists_or_empty(const fs::path& p) { return fs::exists(p) ? p.string() : std::string(); }

// Machine-wide paper margins (tenths of a millimetre, stored order) that
// every new user of the demo printer starts from: under the database's
// machine-wide key (global field 30) + "Paper Margin", one 20-byte value
// {DWORD paper id, four margins} per paper, named by the paper id.
struct DemoMargins {
  const char16_t* name;
  DWORD paper;
  LONG margins[4];
};
constexpr DemoMargins kDemoMargins[] = {{u"9", 9, {50, 50, 60, 60}}, {u"1", 1, {64, 64, 64, 64}}};
constexpr char16_t kDemoMarginKey[] = u"Software\\Morva\\Demo Printer\\Paper Margin";

bool write_demo_margins() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDemoMarginKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = true;
  for (const DemoMargins& m : kDemoMargins) {
    BYTE value[20];
    morva::store_le32(value, m.paper);
    for (int i = 0; i < 4; ++i) morva::store_le32(value + 4 + 4 * i, static_cast<DWORD>(m.margins[i]));
    ok = RegSetValueExW(key, m.name, 0, REG_BINARY, value, sizeof value) == ERROR_SUCCESS && ok;
  }
  RegCloseKey(key);
  return ok;
}

// One demo device: its printer name, driver name and database folder and
// main file.
struct DemoDevice {
  const char16_t* name;
  const char16_t* driver;
  const char* comment;
  const char* folder;
  const char* database;
};
constexpr DemoDevice kDevices[] = {
    {u"Morva Demo Printer", u"Morva Printer Driver", "demo printer", "demo_printer", "MVDEMO.DDD"},
    {u"Morva Demo Fax", u"Morva Fax Driver", "demo fax device", "demo_fax", "MVFAX.DDD"},
};

bool install(const DemoDevice& device, const fs::path& bin) {
  fs::path demo = bin.parent_path() / device.folder;
  fs::path sources = fs::path(MORVA_SOURCE_DIR) / "resources" / "demo_printer";

  morva::install::PrinterSetup s;
  s.name = device.name;
  s.driver_name = device.driver;
  s.port = u"IP_127.0.0.1";
  s.comment = morva::install::from_utf8(device.comment);
  s.graphics_driver = exists_or_empty(bin / "libmorvagfx.so");
  s.interface_driver = exists_or_empty(bin / "libmorvaui.so");
  s.database = (demo / device.database).string();
  s.resource_module = (bin / "morvares.xrs").string();
  s.replace = true;
  std::string linked = morva::install::linked_database_name(s.database);
  for (const auto& e : fs::directory_iterator(demo)) {
    std::string name = e.path().filename().string();
    if (name == device.database || name == linked || name == "database.stamp") continue;
    s.files.push_back(e.path().string());
  }
  // The data manager that the graphics driver loads from its own folder.
  if (fs::exists(bin / "libmorvadat.so")) s.files.push_back((bin / "libmorvadat.so").string());
  for (const auto& e : fs::directory_iterator(sources))
    if (e.path().extension() == ".cfg") s.model_config = e.path().string();

  auto r = morva::install::install_printer(s);
  if (!r.ok) {
    std::fprintf(stderr, "demo-10-install-printer: %s: %s\n", narrow(device.name).c_str(), r.message.c_str());
    return false;
  }

  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(device.name), &h, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  if (!GetPrinterDriverW(h, nullptr, 3, buf.data(), needed, &needed)) {
    ClosePrinter(h);
    return false;
  }
  const auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  std::printf("printer \"%s\" on port IP_127.0.0.1, driver \"%s\"\n", narrow(device.name).c_str(),
              narrow(d->pName).c_str());
  std::printf("  graphics driver  %s%s\n", narrow(d->pDriverPath).c_str(), s.graphics_driver.empty() ? " (not built yet)" : "");
  std::printf("  interface driver %s%s\n", narrow(d->pConfigFile).c_str(), s.interface_driver.empty() ? " (not built yet)" : "");
  std::printf("  data file        %s\n", narrow(d->pDataFile).c_str());
  for (const WCHAR* p = d->pDependentFiles; p && *p; p += std::char_traits<char16_t>::length(p) + 1)
    std::printf("  dependent file   %s\n", narrow(p).c_str());
  DWORD forms = 0;
  EnumFormsW(h, 1, nullptr, 0, &needed, &forms);
  buf.assign(needed, 0);
  EnumFormsW(h, 1, buf.data(), needed, &needed, &forms);
  std::printf("  forms            %u\n", static_cast<unsigned>(forms));
  ClosePrinter(h);
  std::printf("driver folder: %s\n", r.driver_folder.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kUsage[] =
      "usage: demo-10-install-printer <machine root>\n"
      "\n"
      "Installs the demo printer and the demo fax device from this build (their\n"
      "libraries, device databases, string libraries and resource module) into the\n"
      "machine root, which it creates.\n";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  morva::platform::set_machine_root(argv[1]);
  fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  if (!install(kDevices[0], bin)) return 1;
  if (!write_demo_margins()) {
    std::fprintf(stderr, "demo-10-install-printer: the machine-wide paper margins cannot be written\n");
    return 1;
  }
  std::printf("  paper margins    %u papers, machine-wide\n", static_cast<unsigned>(std::size(kDemoMargins)));
  // The fax device: jobs on it are faxes to the destinations of an address
  // file (docs/print-documents.md, "Sending a fax").
  if (!install(kDevices[1], bin)) return 1;
  return 0;
}
