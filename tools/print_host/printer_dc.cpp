/*
 * Drives a printer's own driver through its DDI entries to print pages into the spooler.
 * `PrinterDc::create` loads the driver's interface and graphics libraries, settles the DEVMODE
 * through the CREATEDCPRE document event, enables the driver once per process, then its PDEV and
 * surface, and registers an HDC for the DC. A job runs as `start_doc`, then pairs of `start_page`
 * and `end_page`, then `end_doc`; each step pairs a document event, a driver entry and a spooler
 * call. Drawing turns paths, blits and text into DrvStrokePath, DrvBitBlt or DrvTextOut calls,
 * each with the current clip and a cached realized brush. Text goes in a device font or a TrueType
 * font, with characters the face lacks drawn in linked faces, and recent TrueType strings are kept
 * for reuse. The first failing entry is recorded by `fail`, which also aborts the open job; the
 * file also words system errors and checks DEVMODE fields the driver did not take.
 */
#include "printer_dc.h"

#include "document.h"

#include <span>

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <filesystem>

#include "win/errors.h"
#include "win/machine_root.h"
#include "win/memory.h"
#include "win/data_files.h"
#include "win/modules.h"
#include "win/printer_ui.h"
#include "win/resources.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace morva::print_host {

namespace engine = platform::engine;

namespace {

// The height GDI gives a font asked for with a height of 0.
constexpr double kDefaultFontPoints = 12;

// Equal texts, compared as bytes: the character-by-character compare of
// the string classes is asked for on every text call.
bool same_text(std::u16string_view a, std::u16string_view b) {
  // Sizes are compared first, so the byte compare only runs on equal lengths; two empty views are
  // equal, and memcmp with a length of 0 reads nothing.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// Bezier control distance of a quarter ellipse.
constexpr double kKappa = 0.5522847498;

// A FIX is a 28.4 fixed-point value: the coordinate is scaled by 16 and rounded halves away from
// zero. For example, x = 1.53 gives 24.48, which becomes 24, that is 1.5 pixels.
POINTFIX fix(Point p) { return {static_cast<FIX>(round_half_away(p.x * 16)), static_cast<FIX>(round_half_away(p.y * 16))}; }

// Uses the two-call pattern: the first call only reports the size needed. A zero size or a failing
// second call yields an empty vector, which callers read as no information.
std::vector<BYTE> printer_info(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  GetPrinterW(printer, level, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (!needed || !GetPrinterW(printer, level, buffer.data(), needed, &needed)) buffer.clear();
  return buffer;
}

// Level 3 gives DRIVER_INFO_3W, with the interface (config) and graphics paths; the null
// environment asks for the current one. An empty result means the driver could not be described.
std::vector<BYTE> driver_info(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (!needed || !GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed)) buffer.clear();
  return buffer;
}

// The 8 x 8 hatch patterns, 1 bit a pixel, 1 where the hatch line is.
constexpr BYTE kHatches[HS_DDI_MAX][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

// The 8 x 8 monochrome bitmap is filled row by row at the surface's stride (lDelta), because a row
// may be padded beyond its one byte. The hatch must be below HS_DDI_MAX, which
// realize_brush_object ensures. The caller keeps the handle: create stores the six surfaces in
// patterns_, and the destructor deletes them.
HSURF hatch_surface(int hatch) {
  HSURF surface = reinterpret_cast<HSURF>(EngCreateBitmap({8, 8}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* so = EngLockSurface(surface);
  for (int y = 0; y < 8; ++y) static_cast<BYTE*>(so->pvScan0)[y * so->lDelta] = kHatches[hatch][y];
  return surface;
}

// GDI enables a graphics driver once for all the DCs of a process and
// disables it when the last of them is gone: the driver's process-wide data
// (the device fonts' glyph sets) lives while any DC of it may use it.
struct EnabledDriver {
  // The number of live DCs using this driver library; the driver is disabled when it drops to
  // zero.
  int users = 0;
  // The entry table the first DrvEnableDriver filled; later DCs of the same library get this copy
  // without enabling again.
  DRVENABLEDATA data{};
};
// Guards g_enabled_drivers, since DCs can be made and destroyed on several threads.
std::mutex g_drivers_lock;
// Keyed by the graphics module handle, so two printers sharing one driver library share one
// enable.
std::map<HMODULE, EnabledDriver> g_enabled_drivers;

// Counts a DC in. Only the first user calls DrvEnableDriver; if that fails, the entry just made by
// operator[] is erased, so the next attempt enables afresh instead of seeing a zero-user entry.
bool enable_driver_for_dc(HMODULE dll, PFN_DrvEnableDriver enable, DRVENABLEDATA* out) {
  std::lock_guard<std::mutex> hold(g_drivers_lock);
  EnabledDriver& d = g_enabled_drivers[dll];
  // For example, the first DC finds users 0 and enables, ending at users 1; a second DC finds 1,
  // skips the enable and copies the stored data.
  if (d.users == 0 && !enable(DDI_DRIVER_VERSION_NT5, sizeof(d.data), &d.data)) {
    g_enabled_drivers.erase(dll);
    return false;
  }
  ++d.users;
  *out = d.data;
  return true;
}

// Counts a DC out. An unknown module, or one still used by another DC, changes nothing else. The
// last user erases the entry and then calls DrvDisableDriver, if the library exports it.
void disable_driver_for_dc(HMODULE dll) {
  std::lock_guard<std::mutex> hold(g_drivers_lock);
  auto it = g_enabled_drivers.find(dll);
  if (it == g_enabled_drivers.end() || --it->second.users > 0) return;
  g_enabled_drivers.erase(it);
  if (auto disable = morva_proc_as<PFN_DrvDisableDriver>(GetProcAddress(dll, "DrvDisableDriver"))) disable();
}

}  // namespace

// Returns a sentence for the errors it knows, with place naming what was being written, and an
// empty string for the rest, so callers fall back to their own wording. path, when given, is the
// directory checked with statvfs.
std::string system_reason(DWORD error, const std::string& place, const std::string& path) {
  // The store and the spooler say "access denied" or "cannot open" for a
  // read-only file system too: the file system tells them apart.
  struct statvfs fs {};
  // Example: ERROR_ACCESS_DENIED on a root mounted read-only becomes ERROR_WRITE_PROTECT, and the
  // caller reads "... is on a read-only file system" instead of a permissions message. An empty
  // path skips the check.
  if ((error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_CANTOPEN) && !path.empty() &&
      statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
    error = ERROR_WRITE_PROTECT;
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "the disk holding " + place + " is full";
    case ERROR_WRITE_PROTECT: return place + " is on a read-only file system";
    case ERROR_ACCESS_DENIED: return "permission denied on " + place;
    // The spooler removed the job while it was written.
    case ERROR_PRINTER_DELETED:
      return "the printer was removed or replaced (a reinstall) while the job was written, and its job with it";
    case ERROR_PRINT_CANCELLED: return "the job was removed (--cancel) while it was written";
    default: return {};
  }
}

// Checks a DDMID setting against the values the driver's table takes. It returns an empty string
// when the value is taken, or when the id and layout are not among the pairs checked here;
// otherwise it returns a sentence listing the values that are taken.
std::string driver_table_refusal(WORD id, long long value, long long layout) {
  constexpr WORD kPosterTiles = 296, kReverseOrder = 1312;
  constexpr long long kPosterLayout = 1;
  // Poster tiles are checked only with the poster layout; with any other layout the setting is
  // left unchecked.
  if (id == kPosterTiles && layout == kPosterLayout) {
    // The tilings the driver prints (output/job_settings.cpp).
    static constexpr long long kTiles[] = {0x0102, 0x0103, 0x0104, 0x0202, 0x0303, 0x0404};
    std::string list;
    for (long long t : kTiles) {
      // A matching value returns at once, so a partly built list is never used; only a value
      // matching none of them gets the full list.
      if (t == value) return {};
      // "0x" with four hex digits and the terminator needs 7 bytes, so each listed value fits in
      // 8.
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%04llX", t);
      // Each value is listed in decimal and in hex: for example, 0x0102 is written "258 (0x0102)",
      // and entries are separated by commas.
      list += (list.empty() ? "" : ", ") + std::to_string(t) + " (" + hex + ")";
    }
    return "setting 296 (poster tiles) takes " + list + " with a poster (321 = 1); another prints no poster";
  }
  // Page order takes only 0 or 1; any other value, negative ones included, gets the sentence.
  if (id == kReverseOrder && value != 0 && value != 1)
    return "setting 1312 (page order) takes 0 (first page first), 1 (last page first)";
  return {};
}

// Compares some fields the caller asked for with the DEVMODE the DC holds after the driver has
// seen it, and returns one warning per field that differs. Only dmYResolution and dmPaperSize are
// checked.
std::vector<std::string> dc_fields_not_taken(const std::u16string& printer,
                                             const std::map<std::string, std::string>& fields, const PrinterDc& dc) {
  std::vector<std::string> out;
  const std::vector<BYTE>& used = dc.devmode();
  // A field counts as given only when it is present and parses as a base-10 integer; an unparsable
  // value is treated like an absent one.
  auto given = [&](const char* name, long long* value) {
    const auto it = fields.find(name);
    return it != fields.end() && parse_integer(it->second, 10, value);
  };
  long long v = 0;
  // The DC's DEVMODE must reach past dmYResolution before that field is read from its bytes; a
  // shorter one is not checked.
  if (given("dmYResolution", &v) && used.size() >= offsetof(DEVMODEW, dmYResolution) + sizeof(SHORT)) {
    SHORT now = 0;
    std::memcpy(&now, used.data() + offsetof(DEVMODEW, dmYResolution), sizeof now);
    // Example: the field asked 600, and the driver stored 300, so the warning names 600 as not
    // taken and 300 as used.
    if (now != v)
      out.push_back("DEVMODE field dmYResolution " + std::to_string(v) + " is not taken by the printer's driver; " +
                    std::to_string(now) + " is used");
  }
  // The custom paper (or no paper code) with a width and length is a size
  // of its own, which no list of the printer's papers holds: whether the
  // driver takes it the print says beside the DC (note_paper_not_taken).
  long long width = 0, length = 0;
  const bool own_size = given("dmPaperWidth", &width) && given("dmPaperLength", &length);
  constexpr long long kCustomPaper = 256;
  // A paper code is looked up in the printer's paper list unless it is the custom code or 0
  // together with both a width and a length. For example, 256 with dmPaperWidth and dmPaperLength
  // is skipped, but 256 alone is checked.
  if (given("dmPaperSize", &v) && !((v == kCustomPaper || v == 0) && own_size)) {
    // A count first, then the list; a failing call or a count that differs between the two calls
    // gives no warning, instead of a warning built on a list that cannot be relied on.
    const int count = DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
    std::vector<WORD> papers(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 &&
        DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(papers.data()), nullptr) ==
            count &&
        std::find(papers.begin(), papers.end(), v) == papers.end()) {
      const GDIINFO& g = dc.gdi_info();
      // Pixels are turned into millimetres at the DC's resolution; a resolution below 1 is raised
      // to 1 so there is no division by zero. Example: 2480 pixels at 300 dpi give 209.97, written
      // as 210.
      auto mm = [](LONG pixels, LONG dpi) { return std::to_string(std::lround(pixels * 25.4 / std::max<LONG>(dpi, 1))); };
      out.push_back("DEVMODE field dmPaperSize " + std::to_string(v) + " is no paper of the printer; the page is " +
                    mm(g.szlPhysSize.cx, dc.dpi_x()) + " x " + mm(g.szlPhysSize.cy, dc.dpi_y()) + " mm");
    }
  }
  return out;
}

// The caller's last error is kept over both: the calls that follow (or
// came before) report their own.
namespace {
// The innermost holder alive on this thread: a holder made inside another
// for the same printer (a page's settings built while its job prints)
// takes its libraries without opening the printer or loading again.
thread_local const DriverLibraries* t_holder = nullptr;
}  // namespace

// Keeps the driver's interface and graphics libraries and its data manager loaded while the holder
// lives. A holder made on this thread inside another holder for the same printer borrows the outer
// holder's data manager, marks itself borrowed and does not join the chain. Any other holder links
// itself in front of the current innermost holder.
DriverLibraries::DriverLibraries(const std::u16string& printer) : printer_(printer) {
  if (t_holder && t_holder->printer_ == printer) {
    data_manager_ = t_holder->data_manager_;
    borrowed_ = true;
    return;
  }
  outer_ = t_holder;
  t_holder = this;
  // The Win32 last error is saved and restored at the end, so making a holder does not change what
  // the caller's next GetLastError reports.
  const DWORD error = GetLastError();
  std::u16string name = printer;
  HANDLE handle = nullptr;
  // OpenPrinterW takes a writable name, hence the copy. If the printer cannot be opened, nothing
  // is loaded and data_manager_ stays null.
  if (OpenPrinterW(name.data(), &handle, nullptr)) {
    const auto info = driver_info(handle);
    ClosePrinter(handle);
    const auto* driver = info.empty() ? nullptr : reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
    HMODULE graphics = nullptr;
    // The config (interface) file and then the graphics driver are each loaded if named. The
    // graphics module is recognised by the very pointer of pDriverPath.
    for (LPCWSTR file : {driver ? driver->pConfigFile : nullptr, driver ? driver->pDriverPath : nullptr})
      if (file && *file)
        if (HMODULE module = LoadLibraryW(file)) {
          held_.push_back(module);
          if (file == driver->pDriverPath) graphics = module;
        }
    // The data manager, the file the graphics library loads from its own
    // folder (named by its string 32766, else morvadat.dll): the same copy
    // the driver uses, not a second one found beside this program.
    if (driver && driver->pDriverPath && *driver->pDriverPath) {
      const std::u16string path(u16view(driver->pDriverPath));
      // The folder keeps its trailing separator. When the path has none, npos + 1 wraps to 0, the
      // folder is empty, and no load from the driver's folder is tried.
      const std::u16string folder = path.substr(0, path.find_last_of(u"\\/") + 1);
      WCHAR named[MAX_PATH + 1] = {};
      // The file name comes from the graphics library's string resource when it has one
      // (LoadStringW returns a positive length); otherwise, and when no graphics module loaded,
      // the default name is used.
      const std::u16string file =
          graphics && LoadStringW(graphics, 32766, named, MAX_PATH + 1) > 0 ? std::u16string(named) : u"morvadat.dll";
      if (!folder.empty()) data_manager_ = LoadLibraryW((folder + file).c_str());
    }
    // A driver installed without one: the copy beside this program.
    if (!data_manager_ && graphics) data_manager_ = LoadLibraryW(u"morvadat.dll");
  }
  SetLastError(error);
}

// Holders must end in the reverse order they were made on a thread, because each one puts back the
// holder that was innermost before it. A borrowed holder loaded nothing and never became
// innermost, so it returns at once.
DriverLibraries::~DriverLibraries() {
  if (borrowed_) return;
  t_holder = outer_;
  const DWORD error = GetLastError();
  // The data manager is released before the driver libraries that load from its folder; the last
  // error is saved around the frees.
  if (data_manager_) FreeLibrary(data_manager_);
  for (HMODULE module : held_) FreeLibrary(module);
  SetLastError(error);
}

// Must be called right after OpenPrinterW failed, since the first step reads GetLastError. Causes
// are tried in order: no root set, no root directory, a system reason, any error other than an
// unknown printer name, and finally an unknown name, which lists the printers that are installed.
std::string printer_open_error(const std::u16string& printer) {
  const DWORD os = GetLastError();
  const std::string root = platform::machine_root();
  std::string where;
  std::error_code ec;
  if (root.empty()) where = "no machine root is set (--root or MORVA_ROOT)";
  else if (!std::filesystem::is_directory(root, ec)) where = "the machine root " + root + " does not exist";
  else if (std::string reason = system_reason(os, "the machine root " + root, root); !reason.empty()) where = reason;
  else if (os != ERROR_INVALID_PRINTER_NAME)
    // Any other failure is no missing printer: the root could not be read.
    where = "the machine root " + root + " could not be read (error " + std::to_string(os) + ")";
  else {
    // The printers the root has, so that a misspelt name is seen at once.
    std::string names;
    // EnumPrintersW, two-call pattern, at level 2; if either call fails, count is set to 0 so the
    // message says the root has no printer instead of listing an unfilled buffer.
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) {
      const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
      for (DWORD i = 0; i < count; ++i)
        names += std::string(i ? ", \"" : "\"") + u16_to_utf8(u16view(printers[i].pPrinterName)) + "\"";
    } else {
      count = 0;
    }
    where = "not installed in the machine root " + root + " (error " + std::to_string(os) + "); " +
            (count ? "its printers are " + names + " (--list shows them)"
                   : std::string("it has no printer (morva-install-printer installs one)"));
  }
  return "printer \"" + u16_to_utf8(printer) + "\" cannot be opened: " + where;
}

// Steps run in a fixed order: open the printer, describe its driver, load the interface DLL and
// its DrvDocumentEvent, load the graphics DLL, copy the DEVMODE, send CREATEDCPRE, enable the
// driver, check the entries, make the hatch patterns, enable the PDEV and surface, then send
// CREATEDCPOST. Any failure sets *error and returns null; the unique_ptr's destructor then
// releases whatever was taken. event_printer, when given, receives the document events instead of
// this DC's own handle.
std::unique_ptr<PrinterDc> PrinterDc::create(const std::u16string& printer, const DEVMODEW* devmode,
                                             std::string* error, HANDLE event_printer) {
  std::unique_ptr<PrinterDc> dc(new PrinterDc);
  dc->printer_name_ = printer;
  std::u16string name = printer;
  if (!OpenPrinterW(name.data(), &dc->printer_, nullptr)) {
    *error = printer_open_error(printer);
    return nullptr;
  }
  // Document events go to the caller's printer handle when one was given, else to the handle just
  // opened.
  dc->event_printer_ = event_printer ? event_printer : dc->printer_;
  auto info = driver_info(dc->printer_);
  if (info.empty()) {
    *error = "the driver of printer \"" + u16_to_utf8(printer) + "\" is not installed";
    return nullptr;
  }
  const auto* driver = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
  // The interface DLL is optional for drawing; its document events are
  // sent only when it exports them.
  if (driver->pConfigFile && *driver->pConfigFile) {
    dc->interface_dll_ = LoadLibraryW(driver->pConfigFile);
    if (dc->interface_dll_)
      dc->document_event_ =
          morva_proc_as<PFN_DrvDocumentEvent>(GetProcAddress(dc->interface_dll_, "DrvDocumentEvent"));
  }
  dc->graphics_dll_ = driver->pDriverPath ? LoadLibraryW(driver->pDriverPath) : nullptr;
  if (!dc->graphics_dll_) {
    *error = "the graphics DLL " + u16_to_utf8(u16view(driver->pDriverPath)) + " cannot be loaded";
    return nullptr;
  }
  auto enable_driver =
      morva_proc_as<PFN_DrvEnableDriver>(GetProcAddress(dc->graphics_dll_, "DrvEnableDriver"));
  if (!enable_driver) {
    *error = "the graphics DLL does not export DrvEnableDriver";
    return nullptr;
  }

  // The application's DEVMODE: the one given, else the printer's default.
  if (devmode) {
    // The whole DEVMODE is copied, public part (dmSize) plus the driver's private part
    // (dmDriverExtra), so the DC does not depend on the caller's memory afterwards.
    dc->devmode_.assign(reinterpret_cast<const BYTE*>(devmode),
                        reinterpret_cast<const BYTE*>(devmode) + devmode->dmSize + devmode->dmDriverExtra);
  } else {
    // With no DEVMODE given, the printer's level-2 default is used. When there is none, devmode_
    // stays empty and the driver is enabled with a null DEVMODE.
    auto p2 = printer_info(dc->printer_, 2);
    const auto* pi = p2.empty() ? nullptr : reinterpret_cast<const PRINTER_INFO_2W*>(p2.data());
    if (pi && pi->pDevMode)
      dc->devmode_.assign(reinterpret_cast<const BYTE*>(pi->pDevMode),
                          reinterpret_cast<const BYTE*>(pi->pDevMode) + pi->pDevMode->dmSize +
                              pi->pDevMode->dmDriverExtra);
  }
  DEVMODEW* app_devmode = dc->devmode_.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dc->devmode_.data());

  // CREATEDCPRE may hand back a DEVMODE of the driver's own to use instead.
  DEVMODEW* replacement = nullptr;
  std::u16string driver_name(u16view(driver->pName));
  // The final FALSE asks for a DC, not an information context. name is the writable copy already
  // made for OpenPrinterW.
  DOCEVENT_CREATEDCPRE pre{driver_name.data(), name.data(), app_devmode, FALSE};
  // Only an explicit failure stops the creation; an interface DLL without DrvDocumentEvent gives
  // DOCUMENTEVENT_UNSUPPORTED and creation goes on with no replacement.
  if (dc->document_event(DOCUMENTEVENT_CREATEDCPRE, sizeof(pre), &pre, sizeof(replacement), &replacement) ==
      DOCUMENTEVENT_FAILURE) {
    *error = "DrvDocumentEvent(CREATEDCPRE) failed";
    return nullptr;
  }
  DEVMODEW* enable_devmode = replacement ? replacement : app_devmode;
  // devmode_ is made to hold the replacement, so devmode() reports what the driver was actually
  // enabled with.
  if (replacement)
    dc->devmode_.assign(reinterpret_cast<const BYTE*>(replacement),
                        reinterpret_cast<const BYTE*>(replacement) + replacement->dmSize + replacement->dmDriverExtra);

  DRVENABLEDATA ded{};
  if (!enable_driver_for_dc(dc->graphics_dll_, enable_driver, &ded)) {
    *error = "DrvEnableDriver failed";
    return nullptr;
  }
  // Set as soon as the count was taken, so that the destructor gives it back even when a later
  // step fails.
  dc->driver_enabled_ = true;
  dc->device_ = std::make_unique<engine::Device>();
  if (!dc->device_->set_functions(ded)) {
    *error = "DrvEnableDriver named no function";
    return nullptr;
  }
  if (!dc->device_->function(INDEX_DrvEnablePDEV) || !dc->device_->function(INDEX_DrvCompletePDEV) ||
      !dc->device_->function(INDEX_DrvEnableSurface)) {
    *error = "the driver lacks DrvEnablePDEV, DrvCompletePDEV or DrvEnableSurface";
    return nullptr;
  }
  // The patterns must exist before DrvEnablePDEV, which is handed them.
  for (int i = 0; i < HS_DDI_MAX; ++i) dc->patterns_[i] = hatch_surface(i);
  DHPDEV pdev = dc->enable_pdev(enable_devmode, &dc->gdi_info_, &dc->dev_info_);
  if (pdev) {
    dc->device_->dhpdev = pdev;
    // DrvEnableSurface is called only when a PDEV came back.
    dc->surface_ = dc->device_->get<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(pdev);
  }
  // Both the surface the driver returned and the device's own surface record must be set; one
  // without the other counts as not made.
  const bool made = pdev && dc->surface_ && dc->device_->surface;
  if (made) {
    // Device fonts are queried and the HDC registered only for a DC that was made, so a failed DC
    // is never reachable through an HDC.
    dc->query_device_fonts();
    dc->hdc_ = platform::register_printer_dc(dc.get());
  }
  // CREATEDCPOST always follows a CREATEDCPRE that succeeded: with the new
  // DC, or with none when the DC could not be made, and with the DEVMODE
  // handed out at CREATEDCPRE for the interface DLL to free.
  DEVMODEW* freed = replacement;
  // Sent on success and failure alike once CREATEDCPRE succeeded, carrying the replacement
  // pointer, or null when there was none.
  dc->document_event(DOCUMENTEVENT_CREATEDCPOST, sizeof(freed), &freed, 0, nullptr);
  // The failure is reported only after CREATEDCPOST has gone out, so the interface DLL always sees
  // the pair.
  if (!pdev) {
    *error = "DrvEnablePDEV failed";
    return nullptr;
  }
  if (!made) {
    *error = "DrvEnableSurface gave no surface associated with the device";
    return nullptr;
  }
  return dc;
}

// Enables a PDEV for the DEVMODE given and completes it with the engine's device handle, filling
// *gdi and *info. It returns null when DrvEnablePDEV fails, and DrvCompletePDEV is then not
// called.
DHPDEV PrinterDc::enable_pdev(DEVMODEW* devmode, GDIINFO* gdi, DEVINFO* info) {
  HSURF patterns[HS_DDI_MAX];
  // The driver is handed a copy of the pattern handles, so whatever it writes into that array
  // leaves patterns_ unchanged.
  std::copy(patterns_, patterns_ + HS_DDI_MAX, patterns);
  std::u16string name = printer_name_;
  DHPDEV pdev = device_->get<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
      devmode, nullptr, HS_DDI_MAX, patterns, sizeof(GDIINFO), reinterpret_cast<ULONG*>(gdi), sizeof(DEVINFO), info,
      device_->hdev(), name.data(), printer_);
  if (!pdev) return nullptr;
  device_->get<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(pdev, device_->hdev());
  // A driver that reports 0 logical pixels is treated as 300 dpi in both directions, so the
  // point-to-pixel sizes elsewhere never divide by zero.
  if (gdi->ulLogPixelsX == 0) gdi->ulLogPixelsX = gdi->ulLogPixelsY = 300;
  return pdev;
}

// Device faces are numbered from 1 up to cFonts. Each face with metrics is kept, together with its
// glyph set (null if DrvQueryFontTree is missing) and its family name. The face lookup cache is
// reset, because it pointed into the list being rebuilt.
void PrinterDc::query_device_fonts() {
  device_fonts_.clear();
  device_font_looked_up_ = false;
  auto query_font = device_->get<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
  auto query_tree = device_->get<PFN_DrvQueryFontTree>(INDEX_DrvQueryFontTree);
  for (ULONG face = 1; query_font && face <= dev_info_.cFonts; ++face) {
    ULONG_PTR id = 0;
    IFIMETRICS* ifi = query_font(device_->dhpdev, 0, face, &id);
    if (!ifi) continue;
    auto* glyphs =
        query_tree ? static_cast<FD_GLYPHSET*>(query_tree(device_->dhpdev, 0, face, QFT_GLYPHSET, &id)) : nullptr;
    // The family name lies dpwszFamilyName bytes from the start of the IFIMETRICS.
    std::u16string family(
        u16view(reinterpret_cast<const char16_t*>(reinterpret_cast<BYTE*>(ifi) + ifi->dpwszFamilyName)));
    device_fonts_.push_back({face, ifi, glyphs, family});
  }
}

// The PDEV and its surface go; brushes realised for it and the trivial
// clip of its page go with them.
void PrinterDc::disable_pdev() {
  // The brush objects and the trivial clip were realized for this PDEV and its page size. Deleting
  // them makes the next call build them again for whatever PDEV comes next.
  if (brush_object_) engine::delete_brush(brush_object_);
  brush_object_ = nullptr;
  if (text_brush_) engine::delete_brush(text_brush_);
  text_brush_ = nullptr;
  if (trivial_clip_) engine::delete_clip(trivial_clip_);
  trivial_clip_ = nullptr;
  if (!device_) return;
  // The surface is disabled before its PDEV. Each entry is called only when the driver exports it
  // and the handle it would close is set.
  if (surface_)
    if (auto disable = device_->get<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) disable(device_->dhpdev);
  surface_ = nullptr;
  device_->surface = nullptr;
  if (device_->dhpdev)
    if (auto disable = device_->get<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disable(device_->dhpdev);
  device_->dhpdev = nullptr;
}

// Switches the DC to another DEVMODE between pages: a page must not be open, and the buffer must
// hold at least a DEVMODEW. Sequence: RESETDCPRE, a new PDEV, DrvResetPDEV from the old PDEV to
// the new one, disabling the old one, a new surface and fonts, then RESETDCPOST. When the new PDEV
// is not made, or the reset refuses, the old PDEV stays in use.
bool PrinterDc::reset_dc(const std::vector<BYTE>& devmode) {
  if (page_open_ || devmode.size() < sizeof(DEVMODEW)) return false;
  // Kept strings were laid out at the old resolution.
  forget_kept_texts();
  // A writable copy whose address can be handed to the interface DLL, which may hand back a
  // replacement in its place.
  std::vector<BYTE> app = devmode;
  DEVMODEW* in = reinterpret_cast<DEVMODEW*>(app.data());
  DEVMODEW* replacement = nullptr;
  if (document_event(DOCUMENTEVENT_RESETDCPRE, sizeof(in), &in, sizeof(replacement), &replacement) ==
      DOCUMENTEVENT_FAILURE)
    return fail("DrvDocumentEvent(RESETDCPRE)");
  DEVMODEW* use = replacement ? replacement : in;
  GDIINFO gdi{};
  DEVINFO info{};
  DHPDEV fresh = enable_pdev(use, &gdi, &info);
  if (fresh) {
    const auto* bytes = reinterpret_cast<const BYTE*>(use);
    devmode_.assign(bytes, bytes + use->dmSize + use->dmDriverExtra);
  }
  DEVMODEW* freed = replacement;
  if (!fresh) {
    document_event(DOCUMENTEVENT_RESETDCPOST, sizeof(freed), &freed, 0, nullptr);
    return fail("DrvEnablePDEV");
  }
  const DHPDEV old = device_->dhpdev;
  auto reset = device_->get<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
  // A driver without DrvResetPDEV skips the handover. When the reset refuses, only the fresh PDEV
  // is disabled and the old one keeps drawing.
  if (reset && !reset(old, fresh)) {
    if (auto disable = device_->get<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disable(fresh);
    document_event(DOCUMENTEVENT_RESETDCPOST, sizeof(freed), &freed, 0, nullptr);
    return fail("DrvResetPDEV");
  }
  // disable_pdev still sees the old PDEV in device_ and disables that one; only afterwards is the
  // fresh PDEV installed with its GDIINFO and DEVINFO.
  disable_pdev();
  device_->dhpdev = fresh;
  gdi_info_ = gdi;
  dev_info_ = info;
  surface_ = device_->get<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(fresh);
  query_device_fonts();
  // RESETDCPOST goes out before the surface is checked, so the interface DLL gets the post event
  // whenever it got the pre event.
  if (document_event(DOCUMENTEVENT_RESETDCPOST, sizeof(freed), &freed, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return fail("DrvDocumentEvent(RESETDCPOST)");
  if (!surface_ || !device_->surface) return fail("DrvEnableSurface");
  return true;
}

// Teardown runs in a set order. An open job is aborted, and DELETEDC is sent while the HDC is
// still registered. Then come the clip, the kept strings and realized fonts, the PDEV, this DC's
// count on the driver and the pattern surfaces. Only after all driver calls are done are the
// libraries unloaded and the printer closed.
PrinterDc::~PrinterDc() {
  if (doc_open_) abort_doc();
  if (hdc_) document_event(DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
  if (clip_) engine::delete_clip(clip_);
  forget_kept_texts();
  for (const RealizedFont& f : realized_fonts_) engine::delete_font(f.fo);
  disable_pdev();
  if (driver_enabled_ && graphics_dll_) disable_driver_for_dc(graphics_dll_);
  for (HSURF pattern : patterns_)
    if (pattern) EngDeleteSurface(pattern);
  if (hdc_) platform::unregister_printer_dc(hdc_);
  device_.reset();
  if (graphics_dll_) FreeLibrary(graphics_dll_);
  if (interface_dll_) FreeLibrary(interface_dll_);
  if (printer_) ClosePrinter(printer_);
}

// Family names in the order of the driver's face numbers; duplicates, if the driver reports any,
// are not removed.
std::vector<std::u16string> PrinterDc::device_fonts() const {
  std::vector<std::u16string> out;
  for (const auto& f : device_fonts_) out.push_back(f.family);
  return out;
}

// Without an exported DrvDocumentEvent, every event answers DOCUMENTEVENT_UNSUPPORTED, which the
// callers do not treat as failure. Events are sent on event_printer_ with the DC's HDC, which is
// null until create registers it.
int PrinterDc::document_event(int event, ULONG in_size, void* in, ULONG out_size, void* out) {
  if (!document_event_) return DOCUMENTEVENT_UNSUPPORTED;
  return document_event_(event_printer_, hdc_, event, in_size, in, out_size, out);
}

// GDI drawing of the interface DLL on this DC (stamps, print header): the
// DC's state at the call becomes the pen, brush and font of the drawing,
// and the host's own selections come back afterwards.
BOOL PrinterDc::draw_text(POINT at, const LOGFONTW& lf, unsigned long long font_id, COLORREF colour, LPCWSTR text,
                          UINT count) {
  // The host's text colour is saved and restored around the call, so the interface DLL's colour
  // applies to this drawing alone.
  const COLORREF saved_colour = text_color_;
  Font& f = drawn_font_;
  // The call before again, its text still kept: drawn_font_ is what this
  // font gives (a face without a name is the DC's, which must be the same
  // too), and the text goes as kept. The font is the same when its id is,
  // else when its fields are.
  LastDrawn& last = last_drawn_;
  // Fast path: the text kept by the previous call is still alive (same epoch), in the same glyph
  // batch, at the same point and with the same characters, and the font is the same. When these
  // hold, the kept string is sent again without any layout.
  if (last.kept && last.epoch == kept_epoch_ && last.kept->batch == glyph_batch_ &&
      last.kept->at.x == static_cast<double>(at.x) && last.kept->at.y == static_cast<double>(at.y) &&
      same_text(last.kept->text, std::u16string_view(text, count)) &&
      ((font_id && font_id == last.font_id) || std::memcmp(&lf, &last.lf, sizeof lf) == 0) &&
      (lf.lfFaceName[0] || same_text(f.face, font_.face))) {
    // The id is recorded so that the next call can match on it.
    last.font_id = font_id;
    if (!ensure_page()) return FALSE;
    text_color_ = colour;
    const bool ok = send_kept(f, *last.kept);
    text_color_ = saved_colour;
    return ok ? TRUE : FALSE;
  }
  const std::size_t face_length = std::char_traits<char16_t>::length(lf.lfFaceName);
  // The face name runs up to its terminator; an empty name takes the DC's current face.
  const std::u16string_view face = face_length ? std::u16string_view(lf.lfFaceName, face_length) : font_.face;
  if (!same_text(f.face, face)) f.face.assign(face);
  // A height of 0 asks for the font's default height, as GDI takes it.
  f.size_pt = lf.lfHeight ? std::abs(lf.lfHeight) * 72.0 / (dpi_y() > 0 ? dpi_y() : 300) : kDefaultFontPoints;
  f.weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  f.italic = lf.lfItalic != 0;
  f.underline = f.strikeout = false;
  f.charset = DEFAULT_CHARSET;
  f.escapement = lf.lfEscapement;
  f.width = std::abs(lf.lfWidth);
  text_color_ = colour;
  // Cleared so that, after text_out_in, a non-null last_kept_ means this very call kept a string
  // that a repeat can reuse.
  last_kept_ = nullptr;
  const bool ok = text_out_in(f, {static_cast<double>(at.x), static_cast<double>(at.y)}, std::u16string_view(text, count));
  text_color_ = saved_colour;
  last_drawn_.kept = nullptr;
  // Only a successful call that kept its string is remembered; a linked or device-font text leaves
  // nothing to repeat.
  if (ok && last_kept_) {
    last_drawn_.lf = lf;
    last_drawn_.font_id = font_id;
    last_drawn_.kept = last_kept_;
    last_drawn_.epoch = kept_epoch_;
  }
  return ok ? TRUE : FALSE;
}

// kind 0 draws a closed polygon through the points; any other kind draws the ellipse bounded by
// points[0] and points[1]. The DLL's pen and fill replace the DC's pen and brush for the call, and
// the DC's own are put back afterwards.
BOOL PrinterDc::draw_shape(int kind, const POINT* points, int count, const LOGPEN& pen, BOOL hollow, COLORREF fill) {
  if (!points || count < 2) return FALSE;
  const Pen saved_pen = pen_;
  const Brush saved_brush = brush_;
  Pen p;
  p.style = pen.lopnStyle == PS_NULL ? PS_NULL : PS_SOLID;
  p.width = pen.lopnWidth.x;
  // A pen wider than 1 pixel becomes a geometric pen; widths of 0 and 1 stay cosmetic.
  p.geometric = pen.lopnWidth.x > 1;
  p.color = pen.lopnColor;
  pen_ = p;
  Brush b;
  b.kind = hollow ? Brush::kNull : Brush::kSolid;
  b.color = fill;
  // select_brush drops the realized brush object, both here and when the saved brush is restored,
  // so the next fill realizes the brush that is current then.
  select_brush(b);
  bool ok;
  if (kind == 0) {
    std::vector<Point> corners;
    for (int i = 0; i < count; ++i) corners.push_back({static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
    ok = polygon(corners);
  } else {
    ok = ellipse(RECTL{points[0].x, points[0].y, points[1].x, points[1].y});
  }
  pen_ = saved_pen;
  select_brush(saved_brush);
  return ok ? TRUE : FALSE;
}

// GDI-style results for the registered HDC: 1 on success, 0 on failure.
int PrinterDc::start_page_call() { return start_page() ? 1 : 0; }
int PrinterDc::end_page_call() { return end_page() ? 1 : 0; }

// A successful StartDoc answers with the spooler's job id, as GDI does; a null name is sent as an
// empty one.
int PrinterDc::start_doc_call(LPCWSTR name, LPCWSTR) {
  return start_doc(name ? name : u"") ? static_cast<int>(job_id_) : 0;
}
int PrinterDc::end_doc_call() { return end_doc() ? 1 : 0; }
// Answers 0 when no job is open, else aborts the job and answers 1.
int PrinterDc::abort_doc_call() {
  if (!doc_open_) return 0;
  abort_doc();
  return 1;
}

// Answers from the GDIINFO the driver filled; an index not listed returns FALSE and leaves *value
// untouched.
BOOL PrinterDc::device_caps(int index, int* value) {
  const GDIINFO& g = gdi_info_;
  switch (index) {
    case TECHNOLOGY: *value = static_cast<int>(g.ulTechnology); break;
    case HORZSIZE: *value = static_cast<int>(g.ulHorzSize); break;
    case VERTSIZE: *value = static_cast<int>(g.ulVertSize); break;
    case HORZRES: *value = static_cast<int>(g.ulHorzRes); break;
    case VERTRES: *value = static_cast<int>(g.ulVertRes); break;
    case LOGPIXELSX: *value = static_cast<int>(g.ulLogPixelsX); break;
    case LOGPIXELSY: *value = static_cast<int>(g.ulLogPixelsY); break;
    case PHYSICALWIDTH: *value = static_cast<int>(g.szlPhysSize.cx); break;
    case PHYSICALHEIGHT: *value = static_cast<int>(g.szlPhysSize.cy); break;
    case PHYSICALOFFSETX: *value = static_cast<int>(g.ptlPhysOffset.x); break;
    case PHYSICALOFFSETY: *value = static_cast<int>(g.ptlPhysOffset.y); break;
    default: return FALSE;
  }
  return TRUE;
}

namespace {

// Lets the platform layer make printer DCs from a device name and a DEVMODE. The error text is
// dropped and null is returned; on success the DC's ownership passes to the caller through
// release, and the HDC goes out through *hdc.
platform::PrinterDcTarget* make_printer_dc(LPCWSTR device, const DEVMODEW* devmode, HDC* hdc) {
  std::string error;
  std::unique_ptr<PrinterDc> dc = PrinterDc::create(device, devmode, &error);
  if (!dc) return nullptr;
  *hdc = dc->hdc();
  return dc.release();
}

}  // namespace

void install_printer_dc_maker() { platform::set_printer_dc_maker(&make_printer_dc); }

// Passes an escape straight to DrvEscape on the DC's surface; 0 when the driver has none.
int PrinterDc::escape(int code, int in_size, const void* in, int out_size, void* out) {
  auto drv_escape = device_->get<PFN_DrvEscape>(INDEX_DrvEscape);
  if (!drv_escape) return 0;
  return static_cast<int>(drv_escape(surface(), static_cast<ULONG>(code), static_cast<ULONG>(in_size),
                                     const_cast<void*>(in), static_cast<ULONG>(out_size), out));
}

SURFOBJ* PrinterDc::surface() const {
  // Every driver call asks; the engine's lock of the surface is looked up
  // again only when the device has another surface.
  const HSURF current = device_->surface;
  // The locked SURFOBJ is looked up again only when the device's surface handle changed, or is
  // null.
  if (!current || current != locked_surface_) {
    locked_surface_ = current;
    locked_object_ = device_->surface_object();
  }
  return locked_object_;
}

// Records the first failing entry and the last error at that moment; later failures keep the
// first. Any open job is aborted. It always returns false, so callers write return fail(...).
bool PrinterDc::fail(const std::string& entry) {
  if (failed_entry_.empty()) {
    failed_entry_ = entry;
    failed_error_ = GetLastError();
  }
  if (doc_open_) abort_doc();
  return false;
}

// A file the driver had mapped (its resources), cut short in place by
// another program while the job printed: the driver read zeros where its
// texts and tables were, so the job may not be finished. Installing the
// driver's files again writes beside them and renames, which no running
// job notices. A page looks only for a read past the file's end (no call
// to the system); the job's end looks at the files' sizes too, before the
// job is complete.
bool PrinterDc::driver_file_cut(bool sizes) {
  // A non-empty name means a mapped driver file was cut short; the reason is kept for the job's
  // error. sizes asks for the file sizes to be checked too, which end_doc does and end_page does
  // not.
  const std::string cut = platform::cut_data_file(sizes);
  if (cut.empty()) return false;
  failed_reason_ = "the driver's file " + cut + " was cut short while the job printed (another program wrote over it "
                   "in place)";
  return true;
}

// Failure state from any earlier job is cleared first. STARTDOCPRE is sent with a pointer to the
// DOCINFOW. A failure before StartDocPrinter has no job to abort, so it records the entry
// directly; from DrvStartDoc on, fail() also aborts the new job.
bool PrinterDc::start_doc(const std::u16string& name) {
  failed_entry_.clear();
  failed_error_ = NO_ERROR;
  failed_reason_.clear();
  std::u16string doc_name = name;
  DOCINFOW info{sizeof(DOCINFOW), doc_name.c_str(), nullptr, nullptr, 0};
  DOCINFOW* info_pointer = &info;
  if (document_event(DOCUMENTEVENT_STARTDOCPRE, sizeof(info_pointer), &info_pointer, 0, nullptr) ==
      DOCUMENTEVENT_FAILURE) {
    failed_entry_ = "DrvDocumentEvent(STARTDOCPRE)";
    failed_error_ = GetLastError();
    return false;
  }
  // The driver writes printer-ready data, so the job is spooled as RAW with no further processing.
  std::u16string datatype = u"RAW";
  DOC_INFO_1W job{doc_name.data(), nullptr, datatype.data()};
  job_id_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&job));
  if (!job_id_) {
    failed_entry_ = "StartDocPrinter";
    failed_error_ = GetLastError();
    return false;
  }
  // Set before DrvStartDoc so that a failure from here on aborts the spool job that now exists.
  doc_open_ = true;
  auto start = device_->get<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
  if (!start || !start(surface(), doc_name.data(), job_id_)) return fail("DrvStartDoc");
  // STARTDOCPOST carries the job id by address.
  DWORD id = job_id_;
  if (document_event(DOCUMENTEVENT_STARTDOCPOST, sizeof(id), &id, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return fail("DrvDocumentEvent(STARTDOCPOST)");
  return true;
}

// No page can start outside a job. The STARTPAGE event goes first, then the spooler's page and
// DrvStartPage; the page counts as open only after the driver took it.
bool PrinterDc::start_page() {
  if (!doc_open_) return false;
  if (document_event(DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return fail("DrvDocumentEvent(STARTPAGE)");
  StartPagePrinter(printer_);
  auto start = device_->get<PFN_DrvStartPage>(INDEX_DrvStartPage);
  if (!start || !start(surface())) return fail("DrvStartPage");
  page_open_ = true;
  return true;
}

// Drawing calls start a page lazily, so the first drawing after end_page begins the next page.
bool PrinterDc::ensure_page() { return page_open_ || start_page(); }

// Ending a page that was never started begins one first, so every end_page emits a page, blank if
// nothing was drawn. Order: ENDPAGE (the interface DLL may still draw), DrvSendPage, the
// mapped-file check, then EndPagePrinter.
bool PrinterDc::end_page() {
  if (!doc_open_) return false;
  if (!page_open_ && !start_page()) return false;
  // The interface DLL may still draw on the page (stamps, headers).
  if (document_event(DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return fail("DrvDocumentEvent(ENDPAGE)");
  auto send = device_->get<PFN_DrvSendPage>(INDEX_DrvSendPage);
  if (!send || !send(surface())) return fail("DrvSendPage");
  // A cut driver file fails the job before the spooler closes the page.
  if (driver_file_cut(false)) return fail("EndPage");
  EndPagePrinter(printer_);
  page_open_ = false;
  return true;
}

// An open page is ended first. Order: ENDDOCPRE, DrvEndDoc, the mapped-file check with sizes,
// EndDocPrinter; ENDDOCPOST follows on both the failing and the succeeding spooler path.
bool PrinterDc::end_doc() {
  if (!doc_open_) return false;
  if (page_open_ && !end_page()) return false;
  if (document_event(DOCUMENTEVENT_ENDDOCPRE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return fail("DrvDocumentEvent(ENDDOCPRE)");
  auto end = device_->get<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
  if (!end || !end(surface(), 0)) return fail("DrvEndDoc");
  if (driver_file_cut(true)) return fail("EndDoc");
  // A job the spooler could not finish (its file not written out) failed;
  // the spooler keeps it marked as in error.
  if (!EndDocPrinter(printer_)) {
    // The job is marked closed before returning, so neither fail() nor the destructor calls
    // AbortPrinter on a job the spooler has already ended.
    doc_open_ = page_open_ = false;
    // A failure recorded earlier is kept; only a first failure is reported as EndDocPrinter.
    if (failed_entry_.empty()) {
      failed_entry_ = "EndDocPrinter";
      failed_error_ = GetLastError();
    }
    document_event(DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr);
    return false;
  }
  doc_open_ = false;
  document_event(DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr);
  return true;
}

// The job and page flags are cleared first, so a second abort, from fail() or from the destructor,
// does nothing. The ABORTDOC event, DrvEndDoc with ED_ABORTDOC, and AbortPrinter follow, each
// without a result check.
void PrinterDc::abort_doc() {
  if (!doc_open_) return;
  doc_open_ = false;
  page_open_ = false;
  document_event(DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr);
  if (auto end = device_->get<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) end(surface(), ED_ABORTDOC);
  AbortPrinter(printer_);
}

// ---- state -------------------------------------------------------------------

void PrinterDc::select_brush(const Brush& brush) {
  // The realized object belongs to the previous brush; dropping it makes realize_brush_object
  // build one for this brush on first use.
  brush_ = brush;
  if (brush_object_) engine::delete_brush(brush_object_);
  brush_object_ = nullptr;
}

// Realizes the current brush lazily and caches the object until select_brush or disable_pdev. A
// null brush gives a null object. A hatch index out of range falls back to horizontal, and its
// two-entry colour table maps bit 0 to the background and bit 1 to the brush colour. A pattern
// whose bitmap cannot be made gives null.
BRUSHOBJ* PrinterDc::realize_brush_object() {
  if (brush_object_ || brush_.kind == Brush::kNull) return brush_object_;
  if (brush_.kind == Brush::kSolid) {
    brush_object_ = engine::create_brush_solid(device_color(brush_.color));
  } else if (brush_.kind == Brush::kHatch) {
    const int hatch = brush_.hatch >= 0 && brush_.hatch < HS_DDI_MAX ? brush_.hatch : HS_HORIZONTAL;
    // Entry 0 is the background, entry 1 the hatch lines.
    XLATEOBJ* xlate = engine::create_xlate_table({device_color(bk_color_), device_color(brush_.color)});
    brush_object_ = engine::create_brush_pattern(device_.get(), hatch_surface(hatch), nullptr, xlate,
                                                 static_cast<ULONG>(hatch));
  } else {
    ImageBitmap bitmap;
    if (!brush_.pattern || !make_bitmap(*brush_.pattern, brush_.pattern_bpp, false, &bitmap)) return nullptr;
    XLATEOBJ* xlate = bitmap.xlate;
    // Without this table, a 1-bit pattern is drawn in the text colour for its 0 bits and the
    // background colour for its 1 bits, the way GDI colours monochrome patterns.
    if (brush_.pattern_bpp == 1)  // a monochrome pattern takes the text and background colours
      xlate = engine::create_xlate_table({device_color(text_color_), device_color(bk_color_)});
    else
      bitmap.xlate = nullptr;
    // HS_DDI_MAX as the hatch value marks a pattern brush rather than a hatch.
    brush_object_ = engine::create_brush_pattern(device_.get(), bitmap.surface, nullptr, xlate, HS_DDI_MAX);
    bitmap.surface = nullptr;
  }
  return brush_object_;
}

void PrinterDc::clip_none() {
  if (clip_) engine::delete_clip(clip_);
  clip_ = nullptr;
}

// Each rectangle is clamped to the page. Example: {-10, 5, 9000, 100} on a page 4960 pixels wide
// becomes {0, 5, 4960, 100}.
void PrinterDc::clip_rects(const std::vector<RECTL>& rects) {
  clip_none();
  const SIZEL page = page_size();
  std::vector<RECTL> inside;
  for (RECTL r : rects) {
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, page.cx);
    r.bottom = std::min<LONG>(r.bottom, page.cy);
    inside.push_back(r);
  }
  clip_ = engine::create_clip_rects(inside);
}

// A path clip is turned into the rectangles of its region and then stored like any rectangle clip,
// clamped to the page; the path and the temporary clip object are released here.
void PrinterDc::clip_path(const std::vector<PathStep>& steps, bool winding) {
  clip_none();
  PATHOBJ* path = build_path(steps);
  CLIPOBJ* inside = engine::create_clip_path(path, winding);
  EngDeletePath(path);
  clip_rects(engine::clip_rects(inside));
  engine::delete_clip(inside);
}

// With no clip set, calls get a trivial clip covering the page. It is made once and kept until
// disable_pdev, because the page size changes only with a new PDEV.
CLIPOBJ* PrinterDc::clip_for_call() {
  if (clip_) return clip_;
  if (!trivial_clip_) {
    const SIZEL page = page_size();
    trivial_clip_ = engine::create_clip_trivial({0, 0, page.cx, page.cy});
  }
  return trivial_clip_;
}

// ---- paths -------------------------------------------------------------------

PATHOBJ* PrinterDc::build_path(const std::vector<PathStep>& steps) const {
  // fixed_ is a scratch buffer reused across calls, to save allocations; it is cleared for every
  // step. path_batch_, when non-zero, limits the path's batches.
  PATHOBJ* path = EngCreatePath();
  if (path_batch_) engine::set_path_batch_limit(path, path_batch_);
  std::vector<POINTFIX>& points = fixed_;
  for (const PathStep& step : steps) {
    points.clear();
    for (const Point& p : step.points) points.push_back(fix(p));
    switch (step.kind) {
      case PathStep::kMove:
        // A move with no point adds nothing to the path.
        if (!points.empty()) PATHOBJ_bMoveTo(path, points.front());
        break;
      case PathStep::kLine: PATHOBJ_bPolyLineTo(path, points.data(), static_cast<ULONG>(points.size())); break;
      case PathStep::kBezier:
        // Beziers take whole groups of three points; extras are dropped. Example: 7 points send 6.
        PATHOBJ_bPolyBezierTo(path, points.data(), static_cast<ULONG>(points.size() - points.size() % 3));
        break;
      case PathStep::kClose: PATHOBJ_bCloseFigure(path); break;
    }
  }
  return path;
}

// Needs count of at least 1 (points[0] is read unchecked); the callers pass 2 or more, and 4 or
// more for Beziers. Points after the first are converted into the shared scratch buffer, and
// Beziers are truncated to a multiple of three.
PATHOBJ* PrinterDc::figure_path(const Point* points, size_t count, bool bezier, bool close) const {
  PATHOBJ* path = EngCreatePath();
  if (path_batch_) engine::set_path_batch_limit(path, path_batch_);
  PATHOBJ_bMoveTo(path, fix(points[0]));
  std::vector<POINTFIX>& rest = fixed_;
  rest.clear();
  for (size_t i = 1; i < count; ++i) rest.push_back(fix(points[i]));
  if (bezier) PATHOBJ_bPolyBezierTo(path, rest.data(), static_cast<ULONG>(rest.size() - rest.size() % 3));
  else PATHOBJ_bPolyLineTo(path, rest.data(), static_cast<ULONG>(rest.size()));
  if (close) PATHOBJ_bCloseFigure(path);
  return path;
}

bool PrinterDc::draw_figure(const Point* points, size_t count, bool bezier, bool close, bool fill) {
  PATHOBJ* path = figure_path(points, count, bezier, close);
  const bool ok = stroke_fill(path, true, fill);
  EngDeletePath(path);
  return ok;
}

// A null pen drops the stroke and a null brush drops the fill; when neither remains, the call
// succeeds without starting a page. Otherwise the page is ensured and the pen's line attributes,
// transform and brushes are built for one DrvStrokeAndFillPath, DrvStrokePath or DrvFillPath call.
bool PrinterDc::stroke_fill(PATHOBJ* path, bool stroke, bool fill) {
  stroke = stroke && pen_.style != PS_NULL;
  fill = fill && brush_.kind != Brush::kNull;
  if (!stroke && !fill) return true;
  if (!ensure_page()) return false;
  CLIPOBJ* clip = clip_for_call();
  // The ROP2 goes in both the foreground and the background byte of the MIX.
  const MIX mix = static_cast<MIX>(rop2_ | (rop2_ << 8));
  POINTL origin = brush_origin_;
  // The pen: cosmetic (one pixel, integer styles in style steps) or
  // geometric (a width in device units, styles in device units).
  const bool geometric = pen_.geometric || pen_.width > 1;
  // A width below 1 is raised to 1, so a zero-width geometric pen still has a width and its dash
  // lengths are not zero.
  const double w = std::max(pen_.width, 1.0);
  static constexpr double kDash[] = {6, 2}, kDot[] = {1, 1}, kDashDot[] = {3, 1, 1, 1},
                          kDashDotDot[] = {3, 1, 1, 1, 1, 1};
  std::span<const double> dashes;
  switch (pen_.style) {
    case PS_DASH: dashes = kDash; break;
    case PS_DOT: dashes = kDot; break;
    case PS_DASHDOT: dashes = kDashDot; break;
    case PS_DASHDOTDOT: dashes = kDashDotDot; break;
    default: break;
  }
  std::array<FLOAT_LONG, 6> style{};
  LINEATTRS la{};
  if (geometric) {
    la.fl = LA_GEOMETRIC;
    la.elWidth.e = static_cast<FLOATL>(w);
    la.iJoin = pen_.join;
    la.iEndCap = pen_.cap;
    la.eMiterLimit = 10;
    // Geometric dash lengths scale with the width: PS_DASH at width 4 gives dashes of 24 and gaps
    // of 8 device units.
    for (size_t i = 0; i < dashes.size(); ++i) style[i].e = static_cast<FLOATL>(dashes[i] * w);
  } else {
    la.elWidth.l = 1;
    // Cosmetic styles stay whole style steps, independent of any width.
    for (size_t i = 0; i < dashes.size(); ++i) style[i].l = static_cast<LONG>(dashes[i]);
  }
  if (!dashes.empty()) {
    la.fl |= LA_STYLED;
    la.cstyle = static_cast<ULONG>(dashes.size());
    la.pstyle = style.data();
  }
  // The pen's world transform applies only to geometric pens; cosmetic pens get the identity.
  XFORMOBJ* world = engine::create_xform(
      geometric ? XFORML{static_cast<FLOATL>(pen_.world[0]), static_cast<FLOATL>(pen_.world[1]),
                         static_cast<FLOATL>(pen_.world[2]), static_cast<FLOATL>(pen_.world[3]), 0, 0}
                : XFORML{1, 0, 0, 1, 0, 0});
  // The pen's brush is made for this call and deleted after it; the fill brush is the DC's cached
  // realized one and stays.
  BRUSHOBJ* pen_brush = engine::create_brush_solid(device_color(pen_.color));
  BRUSHOBJ* fill_brush = fill ? realize_brush_object() : nullptr;
  const FLONG fill_mode = winding_ ? FP_WINDINGMODE : FP_ALTERNATEMODE;
  bool ok = true;
  const char* entry;
  if (stroke && fill) {
    auto call = device_->get<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath);
    entry = "DrvStrokeAndFillPath";
    ok = call && call(surface(), path, clip, world, pen_brush, &la, fill_brush, &origin, mix, fill_mode);
  } else if (stroke) {
    auto call = device_->get<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
    entry = "DrvStrokePath";
    ok = call && call(surface(), path, clip, world, pen_brush, &origin, &la, mix);
  } else {
    auto call = device_->get<PFN_DrvFillPath>(INDEX_DrvFillPath);
    entry = "DrvFillPath";
    ok = call && call(surface(), path, clip, fill_brush, &origin, mix, fill_mode);
  }
  engine::delete_brush(pen_brush);
  engine::delete_xform(world);
  // A missing or failing entry fails the job under that entry's name.
  return ok ? true : fail(entry);
}

bool PrinterDc::draw_path(const std::vector<PathStep>& steps, bool stroke, bool fill) {
  PATHOBJ* path = build_path(steps);
  const bool ok = stroke_fill(path, stroke, fill);
  EngDeletePath(path);
  return ok;
}

bool PrinterDc::move_to(Point p) {
  // Only the position moves; nothing is drawn and no page is started.
  position_ = p;
  return true;
}

bool PrinterDc::line_to(Point p) {
  // The segment runs from the current position; the position moves to p even when drawing fails.
  const Point line[2] = {position_, p};
  const bool ok = draw_figure(line, 2, false, false, false);
  position_ = p;
  return ok;
}

bool PrinterDc::polyline(const std::vector<Point>& points) {
  // Fewer than two points draw nothing and succeed.
  if (points.size() < 2) return true;
  return draw_figure(points.data(), points.size(), false, false, false);
}

bool PrinterDc::poly_bezier(const std::vector<Point>& points) {
  // Fewer than four points make no Bezier and succeed; trailing points beyond whole groups of
  // three are dropped in figure_path.
  if (points.size() < 4) return true;
  return draw_figure(points.data(), points.size(), true, false, false);
}

bool PrinterDc::polygon(const std::vector<Point>& points) {
  if (points.size() < 2) return true;
  // Closed and filled, so the brush fills it as well as the pen outlining it.
  return draw_figure(points.data(), points.size(), false, true, true);
}

bool PrinterDc::rectangle(const RECTL& r) {
  const Point corners[4] = {{double(r.left), double(r.top)},
                            {double(r.right), double(r.top)},
                            {double(r.right), double(r.bottom)},
                            {double(r.left), double(r.bottom)}};
  // Corners are taken in order from the top left, and the figure is closed and filled like a
  // polygon.
  return draw_figure(corners, 4, false, true, true);
}

bool PrinterDc::ellipse(const RECTL& r) {
  // Four Bezier quarters from the right-hand middle point, 3 points each after the start, 13
  // points in all. Example: {0, 0, 200, 100} gives centre (100, 50), radii 100 and 50, and control
  // offsets 55.23 and 27.61.
  const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  const double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
  const double kx = rx * kKappa, ky = ry * kKappa;
  const Point outline[13] = {{cx + rx, cy},      {cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry},
                             {cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy},      {cx - rx, cy - ky},
                             {cx - kx, cy - ry}, {cx, cy - ry},      {cx + kx, cy - ry}, {cx + rx, cy - ky},
                             {cx + rx, cy}};
  PATHOBJ* path = figure_path(outline, 13, true, true);
  // The path is marked as an ellipse for the engine's path object, then stroked and filled like
  // any closed figure.
  engine::mark_path_ellipse(path);
  const bool ok = stroke_fill(path, true, true);
  EngDeletePath(path);
  return ok;
}

// ---- blits -------------------------------------------------------------------

bool PrinterDc::fill_rect(const RECTL& rect) { return pat_blt(rect, 0xF0F0); }

// A blit with the brush alone: no source, no mask and no colour table. A null brush is passed as
// null.
bool PrinterDc::pat_blt(const RECTL& rect, ROP4 rop4) {
  if (!ensure_page()) return false;
  RECTL target = rect;
  POINTL origin = brush_origin_;
  BRUSHOBJ* brush = realize_brush_object();
  auto blt = device_->get<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  if (!blt || !blt(surface(), nullptr, nullptr, clip_for_call(), nullptr, &target, nullptr, nullptr, brush, &origin,
                   rop4))
    return fail("DrvBitBlt");
  return true;
}

// The image's bitmap is made at the bits per pixel given, with its mask when use_mask is set; a
// bitmap that cannot be made fails the job as "image bitmap".
bool PrinterDc::draw_image(const Image& image, const RECTL& rect, int bpp, ROP4 rop4, bool use_mask) {
  if (!ensure_page()) return false;
  ImageBitmap bitmap;
  if (!make_bitmap(image, bpp, use_mask, &bitmap)) return fail("image bitmap");
  return draw_bitmap(bitmap, rect, rop4);
}

// Three routes: a same-size copy goes through DrvBitBlt; a stretch using this one rop and no mask
// goes through DrvStretchBlt with halftoning; anything else stretched goes through
// DrvStretchBltROP with the brush and the mask.
bool PrinterDc::draw_bitmap(const ImageBitmap& bitmap, const RECTL& rect, ROP4 rop4) {
  if (!ensure_page()) return false;
  SURFOBJ* src = EngLockSurface(bitmap.surface);
  SURFOBJ* mask = bitmap.mask ? EngLockSurface(bitmap.mask) : nullptr;
  if (mask) rop4 = (rop4 & 0xFF) | 0xAA00;  // the destination stays where the mask is clear
  RECTL target = rect;
  const LONG width = src ? src->sizlBitmap.cx : 0, height = src ? src->sizlBitmap.cy : 0;
  RECTL source{0, 0, width, height};
  POINTL zero{0, 0}, origin = brush_origin_;
  // In each ROP byte, the high nibble holds the results where the pattern bit is 1 and the low
  // nibble those where it is 0, so they differ only when the pattern matters. Example: 0xCCCC
  // needs no brush, 0xF0F0 does.
  BRUSHOBJ* brush = ((rop4 ^ (rop4 >> 4)) & 0x0F0F) ? realize_brush_object() : nullptr;
  const bool same_size = rect.right - rect.left == width && rect.bottom - rect.top == height;
  if (same_size) {
    auto blt = device_->get<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
    if (!blt || !blt(surface(), src, mask, clip_for_call(), bitmap.xlate, &target, &zero, mask ? &zero : nullptr,
                     brush, &origin, rop4))
      return fail("DrvBitBlt");
    return true;
  }
  // A neutral colour adjustment: gammas of 10000 (1.0), reference black 0, reference white 10000,
  // and no contrast, brightness, colourfulness or tint change.
  COLORADJUSTMENT ca{sizeof(COLORADJUSTMENT), 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
  // DrvStretchBlt takes no rop, so only this rop without a mask can use it; other rops, and any
  // masked image, need DrvStretchBltROP.
  if (rop4 == 0xCCCC && !mask) {
    auto stretch = device_->get<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt);
    if (!stretch || !stretch(surface(), src, nullptr, clip_for_call(), bitmap.xlate, &ca, &zero, &target, &source,
                             nullptr, HALFTONE))
      return fail("DrvStretchBlt");
    return true;
  }
  auto stretch = device_->get<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP);
  if (!stretch || !stretch(surface(), src, mask, clip_for_call(), bitmap.xlate, &ca, &zero, &target, &source,
                           mask ? &zero : nullptr, HALFTONE, brush, rop4))
    return fail("DrvStretchBltROP");
  return true;
}

// ---- text --------------------------------------------------------------------

namespace {

// std::lround for the coordinates of text, without the library call: the
// truncated value and the exact remainder give the same rounding, halves
// away from zero.
LONG round_to_long(double v) {
  // The cast truncates toward zero, so the remainder keeps the value's sign. Examples: 2.5 gives
  // 3, -2.5 gives -3, -2.4 gives -2.
  const long long t = static_cast<long long>(v);
  const double rest = v - static_cast<double>(t);
  return static_cast<LONG>(rest >= 0.5 ? t + 1 : rest <= -0.5 ? t - 1 : t);
}

}  // namespace

// The height of a line in the DC's point size, matched with no face name: tmHeight plus the
// external leading. When no face matches or opens, the em in pixels is returned. Example: 10
// points at 600 dpi is 83.33, so an 83-pixel em.
double PrinterDc::line_height() {
  LOGFONTW lf{};
  lf.lfHeight = -static_cast<LONG>(std::lround(font_.size_pt * dpi_y() / 72.0));
  auto match = platform::fonts::match_font(lf);
  if (!match.face) return -lf.lfHeight;
  auto font = platform::fonts::open_font(match, {-static_cast<double>(lf.lfHeight), 0, 0});
  if (!font) return -lf.lfHeight;
  TEXTMETRICW tm = font->text_metrics();
  return tm.tmHeight + tm.tmExternalLeading;
}

// The width in pixels of the text in the DC's font: each glyph's advance, in 26.6 units, is
// rounded to whole pixels before summing. A font that does not open gives 0.
double PrinterDc::text_width(const std::u16string& text) {
  LOGFONTW lf{};
  lf.lfHeight = -static_cast<LONG>(std::lround(font_.size_pt * dpi_y() / 72.0));
  lf.lfWeight = font_.weight;
  lf.lfItalic = font_.italic;
  lf.lfCharSet = font_.charset;
  font_.face.copy(lf.lfFaceName, LF_FACESIZE - 1);
  auto font = platform::fonts::open_font(platform::fonts::match_font(lf), {-static_cast<double>(lf.lfHeight), 0, 0});
  if (!font) return 0;
  double width = 0;
  for (char16_t ch : text) {
    platform::fonts::GlyphMetrics gm;
    if (font->glyph_metrics(font->glyph_index(ch), &gm)) width += std::lround(gm.advance_x / 64.0);
  }
  return width;
}

// Returns the cached font with the same face, exact em, width, weight, escapement, italic and
// charset, else matches, opens and appends a new one with its ascent and descent. Null when the
// font cannot be opened.
PrinterDc::RealizedFont* PrinterDc::realize_truetype(const LOGFONTW& lf, double em) {
  const std::u16string_view face(lf.lfFaceName, std::char_traits<char16_t>::length(lf.lfFaceName));
  for (RealizedFont& f : realized_fonts_)
    if (same_text(f.face, face) && f.em == em && f.width == std::abs(lf.lfWidth) && f.weight == lf.lfWeight &&
        f.escapement == lf.lfEscapement &&
        f.italic == (lf.lfItalic != 0) && f.charset == lf.lfCharSet)
      return &f;
  const platform::fonts::FontMatch match = platform::fonts::match_font(lf);
  // A width asked for is the face's average character width, as GDI takes it.
  double em_width = 0;
  if (lf.lfWidth && match.face && match.face->avg_char_width > 0)
    em_width = static_cast<double>(std::abs(lf.lfWidth)) * match.face->units_per_em / match.face->avg_char_width;
  auto font = platform::fonts::open_font(match, {em, em_width, lf.lfEscapement});
  FONTOBJ* fo = font ? engine::create_font_truetype(std::move(font), dpi_y()) : nullptr;
  if (!fo) return nullptr;
  const TEXTMETRICW tm = engine::font_instance(fo)->text_metrics();
  realized_fonts_.push_back({std::u16string(face), em, std::abs(lf.lfWidth), lf.lfWeight, lf.lfEscapement, lf.lfItalic != 0, lf.lfCharSet,
                             fo, {}, tm.tmAscent, tm.tmDescent});
  return &realized_fonts_.back();
}

PrinterDc::RealizedFont* PrinterDc::realize_text_font(const Font& font, double em) {
  LOGFONTW lf{};
  // The LOGFONT height is the rounded em, but the cache key keeps the exact em, so two sizes that
  // round alike stay separate fonts.
  lf.lfHeight = -static_cast<LONG>(std::lround(em));
  lf.lfWeight = font.weight;
  lf.lfItalic = font.italic;
  lf.lfCharSet = font.charset;
  lf.lfEscapement = font.escapement;
  lf.lfWidth = font.width;
  font.face.copy(lf.lfFaceName, LF_FACESIZE - 1);
  return realize_truetype(lf, em);
}

const std::u16string& PrinterDc::linked_family(char32_t ch) {
  // The per-character answers and the opened probe fonts are dropped whenever the set of installed
  // faces changes.
  const unsigned long long generation = platform::fonts::installed_faces_generation();
  if (link_generation_ != generation) {
    linked_families_.clear();
    link_probes_.clear();
    link_generation_ = generation;
  }
  // An empty answer is cached too, so a character no face has is not probed again.
  if (auto it = linked_families_.find(ch); it != linked_families_.end()) return it->second;
  std::u16string found;
  // Text goes one glyph per UTF-16 unit: a character outside the Basic
  // Multilingual Plane has no face to be drawn in.
  if (ch <= 0xFFFF && !(ch >= 0xD800 && ch <= 0xDFFF)) {
    for (const platform::fonts::Face& face : platform::fonts::installed_faces()) {
      // Italic, symbol and nameless faces are never offered as linked faces.
      if (!face || face->italic || face->symbol || face->family.empty()) continue;
      auto [probe, fresh] = link_probes_.try_emplace(face->family);
      // Each family is opened once, at 32 pixels, purely to ask whether it has a glyph; a family
      // that fails to open stays cached as null and is skipped.
      if (fresh) {
        platform::fonts::FontMatch match;
        match.face = face;
        probe->second = platform::fonts::open_font(match, {32, 0, 0});
      }
      if (probe->second && probe->second->glyph_index(ch) != 0) {
        found = face->family;
        break;
      }
    }
  }
  return linked_families_.emplace(ch, std::move(found)).first->second;
}

// Adds the characters at the given indices to boxed_, which is what gets named as having no face.
// A surrogate pair is combined into one code point: for example, D83D DE00 gives 0x10000 + (0x3D
// << 10) + 0x200 = 0x1F600.
void PrinterDc::note_boxes(std::u16string_view text, const std::vector<size_t>& missing) {
  for (size_t k = 0; k < missing.size(); ++k) {
    const size_t i = missing[k];
    char32_t c = text[i];
    // A surrogate pair is one character, drawn as boxes for both halves.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // The low half's index is skipped when it is also listed, so a pair is recorded once.
      if (k + 1 < missing.size() && missing[k + 1] == i + 1) ++k;
    } else if (c >= 0xDC00 && c <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF) {
      continue;  // the second half of a pair noted with its first
    }
    boxed_.insert(c);
  }
}

namespace {

// A device font's glyph handle for a character: HGLYPH_INVALID where its
// glyph set has none (the last run holding the character answers).
HGLYPH glyph_in_set(const FD_GLYPHSET* set, char16_t ch) {
  // Every run is scanned, and a later run holding the character overrides an earlier one. A run
  // without a handle table maps a character to its own code.
  HGLYPH hg = HGLYPH_INVALID;
  for (ULONG r = 0; set && r < set->cRuns; ++r) {
    const WCRUN& run = set->awcrun[r];
    if (ch >= run.wcLow && ch < run.wcLow + run.cGlyphs)
      hg = run.phg ? run.phg[ch - run.wcLow] : static_cast<HGLYPH>(ch);
  }
  return hg;
}

}  // namespace

// Case-insensitive; when several faces share a family, the last one listed wins. The result for
// the last face asked is cached until the face changes or query_device_fonts resets the cache;
// null when no device font has that family.
const PrinterDc::DeviceFont* PrinterDc::device_font_named(std::u16string_view face) {
  if (!device_font_looked_up_ || !same_text(device_font_face_, face)) {
    device_font_of_face_ = nullptr;
    for (const auto& f : device_fonts_)
      if (u16_iequal(f.family, face)) device_font_of_face_ = &f;
    device_font_face_ = face;
    device_font_looked_up_ = true;
  }
  return device_font_of_face_;
}

// Ascent in pixels from font units. Example: fwdWinAscender 800 with 1000 units per em at an em of
// 50 gives 40. A zero units-per-em is taken as 1000.
LONG PrinterDc::device_ascent(const DeviceFont& device_font, double em) const {
  const IFIMETRICS* ifi = device_font.ifi;
  return static_cast<LONG>(std::lround(ifi->fwdWinAscender * em / (ifi->fwdUnitsPerEm ? ifi->fwdUnitsPerEm : 1000)));
}

LONG PrinterDc::device_descent(const DeviceFont& device_font, double em) const {
  const IFIMETRICS* ifi = device_font.ifi;
  return static_cast<LONG>(std::lround(ifi->fwdWinDescender * em / (ifi->fwdUnitsPerEm ? ifi->fwdUnitsPerEm : 1000)));
}

// Makes a device FONTOBJ for one text and fills a glyph handle and a pixel advance for each UTF-16
// unit; characters missing from the set get handle 0. The caller owns and deletes the object. It
// returns null when DrvQueryAdvanceWidths fails; without that entry the advances stay 0.
FONTOBJ* PrinterDc::device_font_glyphs(const DeviceFont& device_font, const Font& font, double em,
                                       std::u16string_view text, std::vector<HGLYPH>* handles,
                                       std::vector<LONG>* advances) {
  const IFIMETRICS* ifi = device_font.ifi;
  // Escapement is in tenths of a degree: 900 is 90 degrees.
  const double angle = font.escapement / 10.0 * 3.14159265358979323846 / 180.0;
  const double s = em / (ifi->fwdUnitsPerEm ? ifi->fwdUnitsPerEm : 1000);
  // Scales font units to pixels and rotates by the escapement; with escapement 0 it is a plain
  // scale by em over the units per em.
  XFORML m{static_cast<FLOATL>(s * std::cos(angle)), static_cast<FLOATL>(-s * std::sin(angle)),
           static_cast<FLOATL>(s * std::sin(angle)), static_cast<FLOATL>(s * std::cos(angle)), 0, 0};
  // Bold and italic the font lacks are simulated when it offers them.
  FLONG sim = 0;
  if (ifi->dpFontSim) {
    // Bold is simulated for a weight of at least FW_SEMIBOLD on a face lighter than that, and
    // italic for a face not marked italic, only when the font declares simulations.
    if (font.weight >= FW_SEMIBOLD && ifi->usWinWeight < FW_SEMIBOLD) sim |= FO_SIM_BOLD;
    if (font.italic && !(ifi->fsSelection & FM_SEL_ITALIC)) sim |= FO_SIM_ITALIC;
  }
  FONTOBJ* fo = engine::create_font_device(device_font.face, device_font.ifi, m, dpi_y(), sim);
  handles->clear();
  for (char16_t ch : text) {
    const HGLYPH hg = glyph_in_set(device_font.glyphs, ch);
    handles->push_back(hg == HGLYPH_INVALID ? 0 : hg);
  }
  std::vector<USHORT> widths(handles->size(), 0);
  auto query = device_->get<PFN_DrvQueryAdvanceWidths>(INDEX_DrvQueryAdvanceWidths);
  if (query && !query(device_->dhpdev, fo, QAW_GETWIDTHS, handles->data(), widths.data(),
                      static_cast<ULONG>(handles->size()))) {
    engine::delete_font(fo);
    return nullptr;
  }
  advances->resize(widths.size());
  // The driver's widths are 28.4 fixed point; adding 8 before dividing by 16 rounds to the nearest
  // pixel. Example: 803 gives 50.
  for (size_t i = 0; i < widths.size(); ++i) (*advances)[i] = (widths[i] + 8) / 16;
  return fo;
}

// Decides for each UTF-16 unit whether the text's own face draws it; an empty entry in *faces
// means it does. For a device font, characters it lacks go first to the TrueType face standing in
// for it, then to any installed face that has them. Returns true when any entry names another
// face, and false when none does or the TrueType base font cannot be realized.
bool PrinterDc::linked_faces(const Font& font, const DeviceFont* device_font, double em, std::u16string_view text,
                             std::vector<std::u16string>* faces) {
  faces->assign(text.size(), std::u16string());
  // Whether the text's own face has each character: a device font by its
  // glyph handles, a TrueType face by its glyphs.
  std::vector<char> own(text.size(), 0);
  if (device_font) {
    const FD_GLYPHSET* set = device_font->glyphs;
    auto in_set = [set](char16_t ch) { return glyph_in_set(set, ch) != HGLYPH_INVALID; };
    // The printer prints a Shift-JIS font's yen sign at the backslash's
    // code and a no-break space as a space: they are the font's own.
    const bool sjis = device_font->ifi->jWinCharSet == SHIFTJIS_CHARSET;
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t ch = text[i];
      if (sjis && ch == 0xA5) ch = 0x5C;
      if (sjis && ch == 0xA0) ch = 0x20;
      // A character counts as the font's own when either its own code or its Shift-JIS equivalent
      // is in the set.
      own[i] = in_set(text[i]) || in_set(ch);
    }
  } else {
    RealizedFont* base = realize_text_font(font, em);
    platform::fonts::FontInstance* instance = base && base->fo ? engine::font_instance(base->fo) : nullptr;
    if (!instance) return false;
    // A TrueType character is the face's own when its glyph index is non-zero; index 0 is the
    // face's missing glyph.
    for (size_t i = 0; i < text.size(); ++i) own[i] = base->glyph_of(text[i], instance).glyph != 0;
  }
  // A device font's characters it lacks come first from the TrueType face
  // that stands for it (the one the font layer gives for its name, set and
  // pitch), as the printer's driver draws them.
  std::u16string stand_in;
  RealizedFont* stand_in_font = nullptr;
  platform::fonts::FontInstance* stand_in_instance = nullptr;
  if (device_font) {
    LOGFONTW lf{};
    lf.lfCharSet = device_font->ifi->jWinCharSet;
    lf.lfPitchAndFamily = device_font->ifi->jWinPitchAndFamily;
    device_font->family.copy(lf.lfFaceName, LF_FACESIZE - 1);
    const platform::fonts::FontMatch match = platform::fonts::match_font(lf);
    if (match.face && !match.face->family.empty()) {
      stand_in = match.face->family;
      Font run = font;
      run.face = stand_in;
      stand_in_font = realize_text_font(run, em);
      stand_in_instance = stand_in_font && stand_in_font->fo ? engine::font_instance(stand_in_font->fo) : nullptr;
    }
  }
  bool linked = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (own[i]) continue;
    if (stand_in_instance && stand_in_font->glyph_of(text[i], stand_in_instance).glyph != 0) {
      (*faces)[i] = stand_in;
      linked = true;
      continue;
    }
    char32_t c = text[i];
    // A surrogate pair goes with its face, or neither half does.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    const std::u16string& family = linked_family(c);
    // A linked family equal to the text's own face is not taken, so such a character stays in its
    // own run and is boxed if the face lacks it.
    if (!family.empty() && !same_text(family, font.face)) {
      (*faces)[i] = family;
      linked = true;
    }
  }
  return linked;
}

// *drawn tells the caller whether this took over the drawing. When nothing is linked, it draws
// nothing, returns true and leaves *drawn false. Otherwise the text is drawn as runs of equal
// face, each placed at the advance of the runs before it along the escapement direction.
bool PrinterDc::text_out_linked(const Font& font, Point p, std::u16string_view text, bool* drawn) {
  *drawn = false;
  const double em = font.size_pt * dpi_y() / 72.0;
  const DeviceFont* device_font = device_font_named(font.face);
  std::vector<std::u16string> faces;
  if (!linked_faces(font, device_font, em, text, &faces)) return true;
  LONG base_ascent = 0;
  if (device_font) {
    base_ascent = device_ascent(*device_font, em);
  } else {
    RealizedFont* base = realize_text_font(font, em);
    if (!base) return false;
    base_ascent = base->ascent;
  }
  *drawn = true;
  const double angle = font.escapement / 10.0 * 3.14159265358979323846 / 180.0;
  const double dir_x = std::cos(angle), dir_y = -std::sin(angle);
  double along = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = start + 1;
    while (end < text.size() && faces[end] == faces[start]) ++end;
    Font run = font;
    if (!faces[start].empty()) run.face = faces[start];
    // On the text's baseline: the cell's top moves by the difference of
    // the ascents. A linked face is a TrueType face: a run in the text's
    // own device font keeps its ascent.
    LONG ascent = base_ascent;
    if (!faces[start].empty()) {
      RealizedFont* realized = realize_text_font(run, em);
      // A linked face that cannot be realized fails the job under that face's name.
      if (!realized || !realized->fo) return fail("font " + u16_to_utf8(run.face));
      ascent = realized->ascent;
    }
    const double drop = base_ascent - ascent;
    // Baselines are aligned by moving each run's top by the difference of ascents. Example at
    // escapement 0: base ascent 40 and linked ascent 46 give a drop of -6, so the run starts 6
    // pixels higher.
    const Point at{p.x + along * dir_x + drop * std::sin(angle), p.y + along * dir_y + drop * std::cos(angle)};
    LONG advance = 0;
    // Each run is drawn by text_out_in, which again calls text_out_linked with the run's font; a
    // run all of whose characters are in its face finds nothing linked and is drawn directly.
    if (!text_out_in(run, at, text.substr(start, end - start), false, &advance)) return false;
    along += advance;
    start = end;
  }
  // The text as a whole was not kept: a repeated call lays it out again.
  last_kept_ = nullptr;
  return true;
}

// Measures text only for a face that names a device font; any other face, a null size, or
// characters missing for a non-zero count give FALSE. Width is the sum over the same runs
// text_out_linked draws; height is the device font's ascent plus descent.
BOOL PrinterDc::text_extent(const LOGFONTW& lf, LPCWSTR chars, UINT count, SIZE* size) {
  if (!size || (count && !chars)) return FALSE;
  const std::size_t face_length = std::char_traits<char16_t>::length(lf.lfFaceName);
  const std::u16string_view face = face_length ? std::u16string_view(lf.lfFaceName, face_length) : font_.face;
  const DeviceFont* device_font = device_font_named(face);
  if (!device_font) return FALSE;
  Font font;
  font.face.assign(face);
  font.size_pt = lf.lfHeight ? std::abs(lf.lfHeight) * 72.0 / (dpi_y() > 0 ? dpi_y() : 300) : kDefaultFontPoints;
  font.weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  font.italic = lf.lfItalic != 0;
  font.width = std::abs(lf.lfWidth);
  const double em = font.size_pt * dpi_y() / 72.0;
  const std::u16string_view text(chars ? chars : u"", count);
  // The runs as text_out_linked draws them: the device font's at its
  // widths, the characters it lacks at their TrueType face's.
  std::vector<std::u16string> faces;
  linked_faces(font, device_font, em, text, &faces);
  LONG width = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = start + 1;
    while (end < text.size() && faces[end] == faces[start]) ++end;
    const std::u16string_view part = text.substr(start, end - start);
    if (faces[start].empty()) {
      std::vector<HGLYPH> handles;
      std::vector<LONG> advances;
      FONTOBJ* fo = device_font_glyphs(*device_font, font, em, part, &handles, &advances);
      if (!fo) return FALSE;
      // The font object was needed only for the advance widths.
      engine::delete_font(fo);
      for (LONG a : advances) width += a;
    } else {
      Font run = font;
      run.face = faces[start];
      RealizedFont* realized = realize_text_font(run, em);
      platform::fonts::FontInstance* instance = realized && realized->fo ? engine::font_instance(realized->fo) : nullptr;
      if (!instance) return FALSE;
      for (char16_t ch : part) width += realized->glyph_of(ch, instance).advance;
    }
    start = end;
  }
  size->cx = width;
  size->cy = device_ascent(*device_font, em) + device_descent(*device_font, em);
  return TRUE;
}

const PrinterDc::RealizedFont::Glyph& PrinterDc::RealizedFont::look_up(char16_t ch,
                                                                       platform::fonts::FontInstance* font) {
  // Glyphs are cached in 256 pages of 256 entries, a page allocated on first use. Entry ch & 0xFF
  // of page ch >> 8 holds the character's glyph.
  std::unique_ptr<std::array<Glyph, 256>>& page = glyph_pages[ch >> 8];
  if (!page) page = std::make_unique<std::array<Glyph, 256>>();
  Glyph& g = (*page)[ch & 0xFF];
  // A negative advance marks an entry not yet looked up.
  if (g.advance < 0) {
    g.glyph = font->glyph_index(ch);
    platform::fonts::GlyphMetrics gm;
    font->glyph_metrics(g.glyph, &gm);
    // The advance is the length of the advance vector, so rotated fonts measure along their
    // direction. Example: (640, 0) in 26.6 units is 10 pixels.
    g.advance = static_cast<LONG>(std::lround(std::hypot(gm.advance_x, gm.advance_y) / 64.0));
  }
  return g;
}

// Finds a live kept string drawn at the same point, in the same glyph mode and batch, with the
// same text and the same font size, width, weight, italic, charset, escapement and face. Null when
// there is none.
PrinterDc::KeptText* PrinterDc::kept_text(const Font& font, Point p, std::u16string_view text, bool glyph_index) {
  for (KeptText& k : kept_texts_) {
    if (!k.str || k.at.x != p.x || k.at.y != p.y || k.glyph_index != glyph_index || k.batch != glyph_batch_ ||
        !same_text(k.text, text))
      continue;
    const Font& f = k.font;
    if (f.size_pt == font.size_pt && f.width == font.width && f.weight == font.weight && f.italic == font.italic &&
        f.charset == font.charset && f.escapement == font.escapement && same_text(f.face, font.face))
      return &k;
  }
  return nullptr;
}

// A free slot, else the one drawn longest ago, its string deleted.
PrinterDc::KeptText& PrinterDc::free_kept_text() {
  // Returns the first free slot; when all are taken, the least recently sent string is deleted and
  // its slot reused. Starts from slot 0, so kept_texts_ must not be empty.
  KeptText* oldest = &kept_texts_[0];
  for (KeptText& k : kept_texts_) {
    if (!k.str) return k;
    if (k.used < oldest->used) oldest = &k;
  }
  engine::delete_string(oldest->str);
  oldest->str = nullptr;
  // Bumping the epoch tells draw_text that the kept string it remembered may be gone.
  ++kept_epoch_;
  return *oldest;
}

// Deletes every kept string. Called on reset_dc, because strings were laid out at the old
// resolution, and in the destructor.
void PrinterDc::forget_kept_texts() {
  for (KeptText& k : kept_texts_) {
    if (k.str) engine::delete_string(k.str);
    k.str = nullptr;
  }
  ++kept_epoch_;
}

bool PrinterDc::send_kept(const Font& font, KeptText& kept) {
  // Marks the slot as just used, so free_kept_text evicts it last.
  kept.used = ++text_clock_;
  last_kept_ = &kept;
  // The string as it was made, from its first glyph.
  *kept.str = kept.head;
  STROBJ_vEnumStart(kept.str);
  return send_text(font, kept.str, kept.fo, kept.head.rclBkGround, kept.ascent, kept.baseline,
                   font.size_pt * dpi_y() / 72.0);
}

// Draws in the DC's current font.
bool PrinterDc::text_out(Point p, std::u16string_view text, bool glyph_index) {
  return text_out_in(font_, p, text, glyph_index);
}

// Draws text at p, the top left of its cell. A kept string is reused when it matches; a text with
// linked faces is drawn in runs by text_out_linked; otherwise the glyphs are laid out in the
// device font or the TrueType font and sent. *advance, when asked for, gets the total advance in
// pixels, or 0 for empty text.
bool PrinterDc::text_out_in(const Font& font, Point p, std::u16string_view text, bool glyph_index, LONG* advance) {
  if (advance) *advance = 0;
  if (text.empty()) return true;
  if (!ensure_page()) return false;
  const double em = font.size_pt * dpi_y() / 72.0;
  // Only TrueType texts are kept, and the device fonts change only with a
  // DC reset, which drops them: a kept text's face is no device font's.
  if (KeptText* kept = kept_text(font, p, text, glyph_index)) {
    if (advance) *advance = kept->advance;
    return send_kept(font, *kept);
  }
  // A device font when the face names one, else a TrueType font.
  const DeviceFont* device_font = device_font_named(font.face);
  if (!glyph_index) {
    bool drawn = false;
    const bool ok = text_out_linked(font, p, text, &drawn);
    if (drawn) return ok;
  }
  const double angle = font.escapement / 10.0 * 3.14159265358979323846 / 180.0;
  const double dir_x = std::cos(angle), dir_y = -std::sin(angle);
  std::vector<GLYPHPOS>& glyphs = text_glyphs_;
  FONTOBJ* fo = nullptr;
  // Every text uses default placement; level text is also marked horizontal, and glyph-index text
  // is marked as giving indices instead of characters.
  const FLONG accel = SO_FLAG_DEFAULT_PLACEMENT | (font.escapement == 0 ? SO_HORIZONTAL : 0) |
                      (glyph_index ? SO_GLYPHINDEX_TEXTOUT : 0);
  LONG ascent = 0, descent = 0;
  // Glyph origins on the baseline, GDI's default alignment putting the
  // given point at the top left of the cell; the pen moves by each glyph's
  // advance in whole pixels.
  double y = 0, pen_x = 0, pen_y = 0;
  LONG first_advance = 0, total_advance = 0;
  bool equal_advances = true;
  // Stores a glyph at the pen's rounded position, then moves the pen along the escapement
  // direction by the step. It also tracks whether all advances equal the first one.
  auto place = [&](size_t i, HGLYPH hg, LONG step) {
    glyphs[i] = {hg, nullptr, {round_to_long(pen_x), round_to_long(pen_y)}};
    pen_x += step * dir_x;
    pen_y += step * dir_y;
    total_advance += step;
    if (i == 0) first_advance = step;
    else if (step != first_advance) equal_advances = false;
  };
  auto start_pen = [&] {
    // Moves from the cell's top left down to the baseline, along the rotated downward direction.
    // Example at escapement 0: pen_y is p.y plus the ascent.
    pen_x = p.x + ascent * std::sin(angle);
    y = pen_y = p.y + ascent * std::cos(angle);
  };
  if (device_font) {
    std::vector<HGLYPH>& handles = text_handles_;
    std::vector<LONG> advances;
    fo = device_font_glyphs(*device_font, font, em, text, &handles, &advances);
    // The driver refusing the advance widths fails the job under that entry.
    if (!fo) return fail("DrvQueryAdvanceWidths");
    // What no face has is a box (text_out_linked drew what a face has).
    if (!glyph_index) {
      std::vector<size_t> boxes;
      for (size_t i = 0; i < text.size(); ++i) {
        if (handles[i] != 0) continue;
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
          c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        if (c >= 0xDC00 && c <= 0xDFFF) continue;
        // Only characters that no face has, not even a linked one, are noted as boxes; a low
        // surrogate is noted with its high half.
        if (linked_family(c).empty()) boxes.push_back(i);
      }
      note_boxes(text, boxes);
    }
    ascent = device_ascent(*device_font, em);
    descent = device_descent(*device_font, em);
    start_pen();
    glyphs.resize(handles.size());
    for (size_t i = 0; i < handles.size(); ++i) place(i, handles[i], advances[i]);
  } else {
    LOGFONTW lf{};
    lf.lfHeight = -static_cast<LONG>(std::lround(em));
    lf.lfWeight = font.weight;
    lf.lfItalic = font.italic;
    lf.lfCharSet = font.charset;
    lf.lfEscapement = font.escapement;
    lf.lfWidth = font.width;
    font.face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    RealizedFont* realized = realize_truetype(lf, em);
    fo = realized ? realized->fo : nullptr;
    platform::fonts::FontInstance* instance = fo ? engine::font_instance(fo) : nullptr;
    if (!instance) return fail("font " + u16_to_utf8(font.face));
    ascent = realized->ascent;
    descent = realized->descent;
    start_pen();
    glyphs.resize(text.size());
    if (!glyph_index) {
      std::vector<size_t> boxes;
      for (size_t i = 0; i < text.size(); ++i)
        if (realized->glyph_of(text[i], instance).glyph == 0) boxes.push_back(i);
      note_boxes(text, boxes);
    }
    // Level text stays on its row (a step along it adds a zero to y, which
    // leaves y as it is) and moves by the advances alone.
    if (font.escapement == 0) {
      // The row is rounded once, and every glyph of the text gets it.
      const LONG row = round_to_long(pen_y);
      GLYPHPOS* out = glyphs.data();
      for (size_t i = 0; i < text.size(); ++i) {
        const RealizedFont::Glyph& g = realized->glyph_of(text[i], instance);
        out[i] = {g.glyph, nullptr, {round_to_long(pen_x), row}};
        pen_x += g.advance;
        total_advance += g.advance;
        if (i == 0) first_advance = g.advance;
        else if (g.advance != first_advance) equal_advances = false;
      }
    } else {
      for (size_t i = 0; i < text.size(); ++i) {
        const RealizedFont::Glyph& g = realized->glyph_of(text[i], instance);
        place(i, g.glyph, g.advance);
      }
    }
  }
  const LONG x0 = round_to_long(p.x), y0 = round_to_long(p.y);
  // The background box runs from the start to the furthest pen x, and its height is ascent plus
  // descent. Example: p at (100, 200) with ascent 40, descent 10 and advances summing to 300 gives
  // {100, 200, 400, 250}.
  const RECTL box{x0, y0, round_to_long(std::max(pen_x, p.x)), y0 + ascent + descent};
  // Glyph-index text carries no characters. The fixed pitch is passed only for level text whose
  // advances are all equal, otherwise 0.
  STROBJ* str = engine::create_string(fo, glyphs, glyph_index ? std::u16string() : std::u16string(text), accel,
                                      equal_advances && font.escapement == 0 ? static_cast<ULONG>(first_advance) : 0,
                                      box, glyph_batch_);
  if (advance) *advance = total_advance;
  // Device-font text is not kept: the string and its font object are deleted after the call.
  if (device_font) {
    // A device font's object is made for the call; its string goes with it.
    const bool ok = send_text(font, str, fo, box, ascent, y, em);
    engine::delete_string(str);
    engine::delete_font(fo);
    return ok;
  }
  // The TrueType string is stored with everything needed to send it again: its header copy, font
  // object, ascent, baseline and advance.
  KeptText& kept = free_kept_text();
  kept.font = font;
  kept.text = text;
  kept.at = p;
  kept.glyph_index = glyph_index;
  kept.batch = glyph_batch_;
  kept.str = str;
  kept.head = *str;
  kept.fo = fo;
  kept.ascent = ascent;
  kept.baseline = y;
  kept.advance = total_advance;
  kept.used = ++text_clock_;
  last_kept_ = &kept;
  return send_text(font, str, fo, box, ascent, y, em);
}

// The text brush is remade only when the device colour changes. With an opaque background, a
// background brush is made for the call and the text box filled. Underline and strikeout
// rectangles are sent as a list ended by an empty rectangle. Example: em 50 gives a thickness of
// lround(2.5) = 3, so the underline spans baseline + 3 to baseline + 6.
bool PrinterDc::send_text(const Font& font, STROBJ* str, FONTOBJ* fo, const RECTL& box, LONG ascent, double baseline, double em) {
  // The text colour's brush: made again only when the colour changes.
  if (!text_brush_ || text_brush_color_ != device_color(text_color_)) {
    if (text_brush_) engine::delete_brush(text_brush_);
    text_brush_color_ = device_color(text_color_);
    text_brush_ = engine::create_brush_solid(text_brush_color_);
  }
  BRUSHOBJ* fore = text_brush_;
  BRUSHOBJ* back = bk_opaque_ ? engine::create_brush_solid(device_color(bk_color_)) : nullptr;
  RECTL opaque = box;
  // Underline and strikeout as extra rectangles, ended by an empty one.
  RECTL extra[3];
  int extras = 0;
  if (font.underline || font.strikeout) {
    const LONG thickness = std::max<LONG>(1, static_cast<LONG>(std::lround(em / 20)));
    const LONG y = static_cast<LONG>(baseline);
    if (font.underline) extra[extras++] = {box.left, y + thickness, box.right, y + 2 * thickness};
    if (font.strikeout) extra[extras++] = {box.left, y - ascent / 3, box.right, y - ascent / 3 + thickness};
    extra[extras++] = {0, 0, 0, 0};
  }
  POINTL org{0, 0};
  auto call = device_->get<PFN_DrvTextOut>(INDEX_DrvTextOut);
  const bool ok = call && call(surface(), str, fo, clip_for_call(), extras ? extra : nullptr, back ? &opaque : nullptr,
                               fore, back, &org, R2_COPYPEN | (R2_COPYPEN << 8));
  if (back) engine::delete_brush(back);
  // The background brush was only for this call; a missing or failing DrvTextOut fails the job.
  return ok ? true : fail("DrvTextOut");
}

}  // namespace morva::print_host
