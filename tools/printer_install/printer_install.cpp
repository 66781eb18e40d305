#include "printer_install.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings/database/ddd_file.h"
#include "win/driver_ui.h"
#include "win/errors.h"
#include "win/machine_root.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/strings.h"
#include "win/paths.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace morva::install {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLinkedNameOffset = 160;  // in the database header
constexpr std::size_t kLinkedNameSize = 64;

}  // namespace

std::u16string from_utf8(const std::string& s) { return morva::utf8_to_u16(s); }

namespace {

InstallResult failed(InstallResult r, DWORD error, const std::string& message) {
  r.ok = false;
  r.error = error;
  r.message = message + " (error " + std::to_string(error) + ")";
  return r;
}

// Copies `from` into the driver folder as `name`; false when it cannot.
// The copy is written beside the file and renamed over it, never written
// into it: a process printing maps the libraries and the resource module,
// and a file cut short under a mapping would fault its reader.
bool copy_in(const std::string& from, const fs::path& folder, const std::string& name, std::string& error) {
  std::error_code ec;
  const fs::path fresh = folder / ("." + name + ".new");
  fs::copy_file(from, fresh, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(fresh, folder / name, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(fresh, ignored);
    error = "cannot copy " + from + ": " + ec.message();
  }
  return !ec;
}

// A printer name as the spooler compares it: case does not count.
std::u16string fold(std::u16string name) {
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return name;
}

// The spooler's error for a driver that printers still use.
constexpr DWORD kDriverInUse = 3001;

// Whether two files hold the same bytes.
bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

// The printers installed, with the file names of their drivers' device
// data (data file and dependent files), as the spooler records them.
struct InstalledPrinter {
  std::u16string name, driver;
  std::string data_file;  // the driver's device database, without folder
  std::vector<std::string> driver_files;
};
std::vector<InstalledPrinter> installed_printers() {
  std::vector<InstalledPrinter> out;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (!needed || !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return out;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    InstalledPrinter p;
    p.name = morva::u16view(printers[i].pPrinterName);
    if (printers[i].pDriverName) p.driver = morva::u16view(printers[i].pDriverName);
    HANDLE h = nullptr;
    if (OpenPrinterW(const_cast<LPWSTR>(printers[i].pPrinterName), &h, nullptr)) {
      DWORD size = 0;
      GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &size);
      std::vector<BYTE> info(size);
      if (size && GetPrinterDriverW(h, nullptr, 3, info.data(), size, &size)) {
        const auto* d = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
        auto base = [](const WCHAR* path) {
          std::string name = morva::u16_to_utf8(morva::u16view(path));
          return name.substr(name.find_last_of("\\/") + 1);
        };
        if (d->pDataFile) {
          p.data_file = base(d->pDataFile);
          p.driver_files.push_back(p.data_file);
        }
        for (const WCHAR* f = d->pDependentFiles; f && *f; f += std::char_traits<char16_t>::length(f) + 1)
          p.driver_files.push_back(base(f));
      }
      ClosePrinter(h);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Asks the driver for its default DEVMODE and stores it as the printer's.
// A driver whose interface library does not load or offers no document
// properties leaves the printer without one, as before.
bool store_driver_default(HANDLE h, std::u16string& printer, std::string* why) {
  const LONG size = DocumentPropertiesW(nullptr, h, printer.data(), nullptr, nullptr, 0);
  if (size <= 0) return true;
  if (size < static_cast<LONG>(offsetof(DEVMODEW, dmFields) + sizeof(DWORD))) {
    *why = "the driver gives no default DEVMODE";
    return false;
  }
  std::vector<BYTE> devmode(static_cast<std::size_t>(size));
  auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
  if (DocumentPropertiesW(nullptr, h, printer.data(), dm, nullptr, DM_OUT_BUFFER) != IDOK ||
      std::size_t{dm->dmSize} + dm->dmDriverExtra > devmode.size()) {
    *why = "the driver gives no default DEVMODE";
    return false;
  }
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (!needed || !GetPrinterW(h, 2, info.data(), needed, &needed)) {
    *why = "GetPrinterW failed";
    return false;
  }
  reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode = dm;
  if (!SetPrinterW(h, 2, info.data(), 0)) {
    *why = "the driver's default DEVMODE cannot be stored";
    return false;
  }
  return true;
}

}  // namespace

std::string linked_database_name(const std::string& main_file) {
  std::ifstream in(main_file, std::ios::binary);
  char name[kLinkedNameSize] = {};
  in.seekg(static_cast<std::streamoff>(kLinkedNameOffset));
  if (!in.read(name, kLinkedNameSize)) return {};
  std::string s(name, strnlen(name, kLinkedNameSize));
  // Only a plain file name in the same folder.
  if (s.find_first_of("/\\:") != std::string::npos) return {};
  return s;
}

// The database whose main file is `main_file`, or null.
static DddHandle* open_database(const std::string& main_file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(main_file, ec);
  if (ec) return nullptr;
  DddStatus status = DDD_OK;
  return DddOpenPath(morva::platform::windows_path(absolute.string()).c_str(), &status);
}

std::vector<std::string> database_libraries(const std::string& main_file) {
  std::vector<std::string> names;
  DddHandle* h = open_database(main_file);
  if (!h) return names;
  // The list ends at its first missing or empty element.
  for (WORD i = 0; i < 64; ++i) {
    WCHAR* text = nullptr;
    if (DddReadFieldString(&h->main, 35, i, &text) != DDD_OK || !text) break;
    std::string name = morva::u16_to_utf8(text);
    GlobalFree(text);
    if (name.empty()) break;
    // Only a plain file name in the database's own folder.
    if (name.find_first_of("/\\:") == std::string::npos) names.push_back(name);
  }
  DddClose(h);
  return names;
}

std::vector<std::string> database_files(const std::string& main_file) {
  std::vector<std::string> names = database_libraries(main_file);
  DddHandle* h = open_database(main_file);
  if (!h) return names;
  // The fax cover sheet's file, which the graphics driver opens from its
  // own folder.
  WCHAR* text = nullptr;
  if (DddReadFieldString(&h->main, 28, 0, &text) == DDD_OK && text) {
    const std::string name = morva::u16_to_utf8(text);
    GlobalFree(text);
    if (!name.empty() && name.find_first_of("/\\:") == std::string::npos &&
        std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  DddClose(h);
  return names;
}

bool parse_data_value(const std::string& text, PrinterDataValue& out, std::string& error) {
  auto eq = text.find('=');
  auto colon = eq == std::string::npos ? std::string::npos : text.find(':', eq);
  if (eq == std::string::npos || colon == std::string::npos || eq == 0) {
    error = "expected [key\\]name=type:value: " + text;
    return false;
  }
  std::string path = text.substr(0, eq), type = text.substr(eq + 1, colon - eq - 1), value = text.substr(colon + 1);
  auto slash = path.rfind('\\');
  out = PrinterDataValue{};
  if (slash != std::string::npos) {
    out.key = from_utf8(path.substr(0, slash));
    path = path.substr(slash + 1);
  }
  out.name = from_utf8(path);
  auto put_text = [&](const std::u16string& s) {
    for (char16_t c : s) {
      out.data.push_back(static_cast<BYTE>(c));
      out.data.push_back(static_cast<BYTE>(c >> 8));
    }
    out.data.push_back(0);
    out.data.push_back(0);
  };
  if (type == "dword") {
    out.type = REG_DWORD;
    char* end = nullptr;
    unsigned long v = std::strtoul(value.c_str(), &end, 0);
    if (value.empty() || *end || v > 0xFFFFFFFFul) {
      error = "not a DWORD: " + value;
      return false;
    }
    for (int i = 0; i < 4; ++i) out.data.push_back(static_cast<BYTE>(v >> (8 * i)));
  } else if (type == "sz") {
    out.type = REG_SZ;
    put_text(from_utf8(value));
  } else if (type == "multi_sz") {
    out.type = REG_MULTI_SZ;
    std::size_t start = 0;
    while (start <= value.size()) {
      auto end = value.find(';', start);
      if (end == std::string::npos) end = value.size();
      if (end > start) put_text(from_utf8(value.substr(start, end - start)));
      start = end + 1;
    }
    out.data.push_back(0);
    out.data.push_back(0);
  } else if (type == "binary") {
    out.type = REG_BINARY;
    if (value.size() % 2) {
      error = "odd number of hex digits: " + value;
      return false;
    }
    for (std::size_t i = 0; i < value.size(); i += 2) {
      char* end = nullptr;
      std::string pair = value.substr(i, 2);
      long v = std::strtol(pair.c_str(), &end, 16);
      if (*end) {
        error = "not hex: " + value;
        return false;
      }
      out.data.push_back(static_cast<BYTE>(v));
    }
  } else {
    error = "unknown type " + type;
    return false;
  }
  return true;
}

InstallResult install_printer(const PrinterSetup& s) {
  InstallResult r;
  if (s.name.empty()) return failed(r, ERROR_INVALID_PRINTER_NAME, "no printer name");

  // The driver folder: GetPrinterDriverDirectory's folder, version 3.
  DWORD needed = 0;
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
  std::u16string dir(needed / 2, u'\0');
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir.data()), needed, &needed))
    return failed(r, GetLastError(), "no driver folder");
  dir.resize(dir.find(u'\0'));
  DWORD error = 0;
  std::string folder;
  if (morva::platform::machine_root().empty())
    return failed(r, ERROR_PATH_NOT_FOUND, "no machine root: give --root <dir> or set MORVA_ROOT");
  if (!morva::platform::native_path(dir + u"\\3", &folder, &error))
    return failed(r, error, "the driver folder has no place in the machine root");
  // Everything is checked before anything is copied: a refused install
  // leaves the root as it was.
  std::u16string printer = s.name;
  const auto printers = installed_printers();
  for (const auto& p : printers)
    if (fold(p.name) == fold(printer) && !s.replace)
      return failed(r, ERROR_PRINTER_ALREADY_EXISTS,
                    "a printer named \"" + morva::u16_to_utf8(p.name) + "\" is already installed in the machine root " +
                        morva::platform::machine_root() + "; --replace replaces it");
  std::string database_name = s.database.empty() ? std::string("MORVA.DDD") : fs::path(s.database).filename().string();
  std::string linked = s.database.empty() ? std::string() : linked_database_name(s.database);
  std::string config_name =
      fs::path(linked.empty() ? database_name : linked).replace_extension(".cfg").filename().string();
  {
    // A driver is registered once for all its printers: another device
    // database under a driver name printers already use would become
    // theirs too (a printer would turn into a fax device).
    std::string users, theirs;
    std::size_t count = 0;
    for (const auto& p : printers) {
      if (s.replace && fold(p.name) == fold(printer)) continue;
      if (fold(p.driver) != fold(s.driver_name) || p.data_file.empty() ||
          fold(from_utf8(p.data_file)) == fold(from_utf8(database_name)))
        continue;
      users += std::string(users.empty() ? "\"" : ", \"") + morva::u16_to_utf8(p.name) + "\"";
      ++count;
      if (theirs.find(p.data_file) == std::string::npos) theirs += (theirs.empty() ? "" : ", ") + p.data_file;
    }
    const char* those = count == 1 ? "that printer" : "those printers";
    if (!users.empty())
      return failed(r, kDriverInUse,
                    "the driver \"" + morva::u16_to_utf8(s.driver_name) + "\" of " +
                        (count == 1 ? "the printer " : "the printers ") + users + " has the device database " +
                        theirs + "; installing " + database_name + " under its name would change " + those +
                        ": give this printer a driver name of its own (--driver-name), or replace " + those +
                        "; nothing was installed");
  }
  {
    std::vector<std::string> sources = {s.graphics_driver, s.interface_driver, s.database, s.model_config,
                                        s.resource_module};
    if (!linked.empty()) sources.push_back((fs::path(s.database).parent_path() / linked).string());
    sources.insert(sources.end(), s.files.begin(), s.files.end());
    for (const std::string& from : sources) {
      std::error_code exists_ec;
      if (!from.empty() && !fs::is_regular_file(from, exists_ec))
        return failed(r, ERROR_FILE_NOT_FOUND, from + " does not exist; nothing was installed");
    }
  }
  // The files the database names (its string libraries, the fax cover
  // sheet's file) come from its own folder: without them its texts cannot
  // be read, or a fax cannot be sent.
  std::vector<std::string> libraries;
  if (!s.database.empty()) {
    for (const std::string& lib : database_files(s.database)) {
      bool given = false;
      for (const auto& f : s.files) given = given || fs::path(f).filename() == lib;
      if (given) continue;
      const fs::path from = fs::path(s.database).parent_path() / lib;
      std::error_code lib_ec;
      if (!fs::exists(from, lib_ec))
        return failed(r, ERROR_FILE_NOT_FOUND,
                      "the device database " + s.database + " names the file " + lib +
                          ", which is not beside it; nothing was installed");
      libraries.push_back(from.string());
    }
  }
  {
    // The device data of a driver is shared by every printer of the
    // driver: other bytes under its name would change those printers too.
    const std::pair<std::string, std::string> data[] = {
        {s.database, database_name},
        {linked.empty() ? std::string() : (fs::path(s.database).parent_path() / linked).string(), linked},
        {s.model_config, config_name}};
    for (const auto& [from, name] : data) {
      std::error_code in_ec;
      if (from.empty() || !fs::exists(fs::path(folder) / name, in_ec) || same_bytes(from, fs::path(folder) / name))
        continue;
      // Every driver's files share the one driver folder: a driver of
      // another name with a file of this name is changed as well.
      std::string users, drivers;
      std::size_t count = 0, driver_count = 0;
      for (const auto& p : printers) {
        if (s.replace && fold(p.name) == fold(printer)) continue;
        if (std::find(p.driver_files.begin(), p.driver_files.end(), name) == p.driver_files.end()) continue;
        users += std::string(users.empty() ? "\"" : ", \"") + morva::u16_to_utf8(p.name) + "\"";
        ++count;
        const std::string driver = "\"" + morva::u16_to_utf8(p.driver) + "\"";
        if (drivers.find(driver) == std::string::npos) {
          drivers += (drivers.empty() ? "" : ", ") + driver;
          ++driver_count;
        }
      }
      const char* those = count == 1 ? "that printer" : "those printers";
      if (!users.empty())
        return failed(r, kDriverInUse,
                      std::string(driver_count == 1 ? "the driver " : "the drivers ") + drivers + " of " +
                          (count == 1 ? "the printer " : "the printers ") + users + (driver_count == 1 ? " has " : " have ") +
                          name + " as " + (driver_count == 1 ? "its" : "their") + " device data, and " + from +
                          " differs from it: installing it would change " + those +
                          "; give this printer a driver name and a device database file name of its own "
                          "(--driver-name), or replace " + those + "; nothing was installed");
    }
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return failed(r, ERROR_ACCESS_DENIED, "cannot create " + folder + ": " + ec.message());
  r.driver_folder = folder;

  std::string message;
  std::vector<std::u16string> dependent;
  auto install = [&](const std::string& from, const std::string& name, bool is_dependent) {
    if (from.empty()) return true;
    if (!copy_in(from, folder, name, message)) return false;
    if (is_dependent) dependent.push_back(from_utf8(name));
    return true;
  };
  // A driver library's own resources travel with it.
  auto library = [&](const std::string& from, const std::string& name) {
    if (from.empty() || !install(from, name + ".so", false)) return from.empty();
    std::string own = fs::path(from).replace_extension(".xrs").string();
    return !fs::exists(own) || install(own, name + ".xrs", false);
  };
  bool copied = library(s.graphics_driver, "libmorvagfx") && library(s.interface_driver, "libmorvaui") &&
                install(s.database, database_name, false) &&
                (linked.empty() || install((fs::path(s.database).parent_path() / linked).string(), linked, true)) &&
                install(s.model_config, config_name, true) && install(s.resource_module, "morvares.xrs", true);
  for (const std::string& from : libraries)
    copied = copied && install(from, fs::path(from).filename().string(), true);
  for (const auto& f : s.files)
    copied = copied && install(f, fs::path(f).filename().string(), true);
  if (!copied) return failed(r, ERROR_FILE_NOT_FOUND, message);

  std::u16string deps;
  for (const auto& d : dependent) deps += d + u'\0';
  deps += u'\0';
  std::u16string name = s.driver_name, env = u"Windows x64", gfx = u"morvagfx.dll", ui = u"morvaui.dll",
                 data = from_utf8(database_name), help = u"morva.chm", datatype = u"RAW";
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = name.data();
  d.pEnvironment = env.data();
  d.pDriverPath = gfx.data();
  d.pDataFile = data.data();
  d.pConfigFile = ui.data();
  d.pHelpFile = help.data();
  d.pDependentFiles = deps.data();
  d.pDefaultDataType = datatype.data();
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) return failed(r, GetLastError(), "AddPrinterDriverW failed");

  std::u16string port = s.port, comment = s.comment, location = s.location;
  if (s.replace) {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE old = nullptr;
    // The replaced printer's jobs go with it: named for the user.
    for (const auto& job : morva::platform::spool_jobs(printer))
      r.removed_jobs.push_back(job.id);
    if (OpenPrinterW(printer.data(), &old, &all)) {
      BOOL deleted = DeletePrinter(old);
      DWORD e = GetLastError();
      ClosePrinter(old);
      if (!deleted) return failed(r, e, "cannot replace the existing printer");
    }
  }
  PRINTER_INFO_2W p{};
  p.pPrinterName = printer.data();
  p.pPortName = port.data();
  p.pDriverName = name.data();
  p.pComment = comment.data();
  p.pLocation = location.data();
  p.pDatatype = datatype.data();
  p.Attributes = PRINTER_ATTRIBUTE_QUEUED | PRINTER_ATTRIBUTE_LOCAL;
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!h) return failed(r, GetLastError(), "AddPrinterW failed");
  for (const auto& v : s.data) {
    std::vector<BYTE> bytes = v.data;
    DWORD e = SetPrinterDataExW(h, v.key.c_str(), v.name.c_str(), v.type, bytes.data(), static_cast<DWORD>(bytes.size()));
    if (e != ERROR_SUCCESS) {
      ClosePrinter(h);
      return failed(r, e, "SetPrinterDataExW failed");
    }
  }
  // The printer's default DEVMODE is the driver's own default, private part
  // included, as the printer folder stores it for a new printer: jobs and
  // settings by DDMID then start from the driver's settings.
  if (!s.interface_driver.empty()) {
    std::string why;
    if (!store_driver_default(h, printer, &why)) {
      DWORD e = GetLastError();
      ClosePrinter(h);
      return failed(r, e, why);
    }
  }
  ClosePrinter(h);
  r.ok = true;
  return r;
}

}  // namespace morva::install
