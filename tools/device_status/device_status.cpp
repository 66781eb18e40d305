/*
 * Probes one networked device through a device library loaded at run time and prints a plain-text
 * report of it. report first checks that the address resolves, then loads the library and binds
 * every function that STATUS_FUNCTIONS lists into an Api table. It opens the device with PSWInit
 * and PSWInitDevice and drives a Session, which prints the title, then the options (only after
 * PSWRefreshOptions succeeds), then the status tables. The handle is released with PSWUnInit and
 * the library is closed last. The free helpers turn the numeric codes and levels that the library
 * returns into words and percentages.
 */
#include "device_status.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "device_api/psw.h"

namespace morva::device_status {
namespace {

// X-macro holding the one list of library entry points; Api and the binding in report both expand
// it, so a function added here gets a member and a lookup by the same name.
#define STATUS_FUNCTIONS(X)                                                                                 \
  X(PSWInit) X(PSWUnInit) X(PSWInitDevice) X(PSWRefreshOptions)    \
  X(PSWGetOptionValueBoolean) X(PSWGetOptionValueInteger) X(PSWGetOptionValueString)                       \
  X(PSWGetNumberOfDeviceInfo) X(PSWGetDeviceInfo) X(PSWGetPrinterInfo) X(PSWGetNumberOfInputTrayInfo)      \
  X(PSWGetInputTrayInfo) X(PSWGetNumberOfOutputTrayInfo) X(PSWGetOutputTrayInfo) X(PSWGetNumberOfTonerInfo) \
  X(PSWGetTonerInfo) X(PSWGetNumberOfAlertInfo) X(PSWGetAlertInfo) X(PSWGetNumberOfJobInfo) X(PSWGetJobInfo)

struct Api {
// Each member takes the exact pointer type of the function declared in psw.h, so calls through Api
// are type-checked; it stays null until report binds it.
#define STATUS_MEMBER(name) decltype(&::name) name = nullptr;
  STATUS_FUNCTIONS(STATUS_MEMBER)
#undef STATUS_MEMBER
};

// Result codes as words.
std::string code_text(int32_t code) {
  struct Row {
    int32_t code;
    const char* text;
  };
  // A linear search over sixteen rows is enough, since this runs only for error messages.
  static const Row rows[] = {{-2, "refused (bad argument or unsupported device)"},
                             {-3, "out of memory"},
                             {-5, "not supported (no such transport)"},
                             {-7, "the device has no such value"},
                             {-8, "no device is open"},
                             {-10, "the SNMPv3 library cannot be started"},
                             {-11, "index out of range"},
                             {-200, "SNMP library error"},
                             {-201, "no socket could be opened"},
                             {-202, "the socket could not be bound"},
                             {-203, "no answer (timeout)"},
                             {-204, "no answer could be received"},
                             {-205, "the request could not be sent"},
                             {-211, "the answer is too big"},
                             {-214, "SNMPv3 security failure (user, pass phrase or protocol)"},
                             {-250, "the answer could not be read"}};
  for (const Row& r : rows)
    if (r.code == code) return std::to_string(code) + ", " + r.text;
  // Unknown codes still print as their number, so no failure is ever shown without its code.
  return std::to_string(code);
}

std::string format(const char* f, auto... args) {
  // Two passes: the first call measures the output and the second writes it into a buffer one byte
  // larger, leaving room for the terminating NUL.
  const int n = std::snprintf(nullptr, 0, f, args...);
  // A negative count (an encoding error) or an empty result both yield an empty string.
  if (n <= 0) return "";
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), f, args...);
  // Drops the NUL that snprintf wrote, so size() equals the visible length.
  text.pop_back();
  return text;
}

// hrPrinterStatus.
const char* printer_status_text(int32_t s) {
  // Slot 0 is a filler so that the status value indexes its text directly; values outside 1..5 map
  // to "?".
  static const char* const texts[] = {"?", "other", "unknown", "idle", "printing", "warming up"};
  return s >= 1 && s <= 5 ? texts[s] : "?";
}

// hrPrinterDetectedErrorState: the first octet is the low byte.
struct ErrorBit {
  uint32_t mask;
  const char* text;
};
// Bits are tested against info[1] from PSWGetPrinterInfo, and every set bit adds its text; for
// example 0x24 gives "low toner, jammed".
constexpr ErrorBit kErrorBits[] = {
    {0x80, "low paper"},         {0x40, "no paper"},          {0x20, "low toner"},
    {0x10, "no toner"},          {0x08, "door open"},         {0x04, "jammed"},
    {0x02, "offline"},           {0x01, "service requested"}, {0x8000, "input tray missing"},
    {0x4000, "output tray missing"}, {0x2000, "supply missing"}, {0x1000, "output nearly full"},
    {0x0800, "output full"},     {0x0400, "input tray empty"}, {0x0200, "maintenance overdue"},
};

// hrDeviceStatus.
const char* device_status_text(int32_t s) {
  // Slot 0 is a filler here too, so hrDeviceStatus 2 reads "running".
  static const char* const texts[] = {"?", "unknown", "running", "warning", "testing", "down"};
  return s >= 1 && s <= 5 ? texts[s] : "?";
}

// prtAlertSeverityLevel and prtAlertGroup.
const char* severity_text(int32_t s) {
  // Every level other than 3, 4 and 5 is shown as "other".
  switch (s) {
    case 3: return "critical";
    case 4: return "warning";
    case 5: return "notice";
    default: return "other";
  }
}
const char* alert_group_text(int32_t g) {
  struct Row {
    int32_t group;
    const char* text;
  };
  static const Row rows[] = {{5, "general"},   {6, "cover"},         {7, "localization"},
                             {8, "input"},     {9, "output"},        {10, "marker"},
                             {11, "supplies"}, {12, "colorant"},     {13, "media path"},
                             {14, "channel"},  {15, "interpreter"},  {30, "finisher"}};
  for (const Row& r : rows)
    if (r.group == g) return r.text;
  // Groups not in the table, including 1 to 4, fall back to "other".
  return "other";
}

// A tray's level: prtInputCurrentLevel -2 unknown, -3 some left.
std::string tray_level(const PSWInputTrayInfo& t) {
  // Capacity unit 8 counts sheets; any other unit prints as generic "units".
  const char* unit = t.capacity_unit == 8 ? "sheets" : "units";
  // -3 must be tested before the general negative case, or it would read as unknown.
  if (t.current_level == -3) return format("some paper left (holds %d %s)", t.max_capacity, unit);
  if (t.current_level < 0) return "level unknown";
  if (t.current_level == 0) return format("empty (holds %d %s)", t.max_capacity, unit);
  // The percentage rounds to the nearest whole number: 1 of 3 gives (100 + 1) / 3 = 33, and 2 of 3
  // gives (200 + 1) / 3 = 67.
  if (t.max_capacity > 0)
    return format("%d of %d %s (%d%%)", t.current_level, t.max_capacity, unit,
                  (t.current_level * 100 + t.max_capacity / 2) / t.max_capacity);
  // With no positive capacity the code cannot divide, so it prints the bare level.
  return format("%d %s", t.current_level, unit);
}

std::string supply_level(const PSWTonerInfo& s) {
  if (s.level == -3) return "some left";
  if (s.level < 0) return "unknown";
  // Unit 19 already holds a percentage, so the level is printed as it is.
  if (s.supply_unit == 19) return format("%d%%", s.level);  // percent
  // Other units are scaled against max_capacity with the same round-half-up rule as tray_level:
  // 150 of 400 gives (15000 + 200) / 400 = 38%.
  if (s.max_capacity > 0) return format("%d%%", (s.level * 100 + s.max_capacity / 2) / s.max_capacity);
  return std::to_string(s.level);
}

std::string date_text(const PSWDateTime& d) {
  // A zero year marks an unset date and prints as a single dash.
  if (d.year == 0) return "-";
  return format("%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minutes, d.seconds);
}

// Installed options as they are named to the library and to a person.
struct NamedOption {
  const char* name;
  const char* label;
};
// The first name of each row is the option key passed to PSWGetOptionValueBoolean; the second is
// what the report prints when that option reads true.
constexpr NamedOption kInstalled[] = {
    {"Scanner", "scanner"},
    {"Copier", "copier"},
    {"FAXUnit", "fax unit"},
    {"FAXISDNG4Kit", "ISDN G4 fax kit"},
    {"FAXLineSwitchKit", "fax line switch kit"},
    {"HardDisk", "hard disk"},
    {"DuplexModule", "duplex unit"},
    {"InTrayMSI", "manual feed tray"},
    {"InTrayExistHCF", "high-capacity feeder"},
    {"InTrayExistHCF2", "second high-capacity feeder"},
    {"InTrayExistTTM", "tandem tray module"},
    {"InTrayExistHCFA3", "A3 high-capacity feeder"},
    {"OutTraySide", "side output tray"},
    {"OutTrayOffsetCatch", "offset catch tray"},
    {"OffsetCatch", "offset stacking"},
    {"Finisher", "finisher"},
    {"FinisherStaple", "stapler"},
    {"FinisherPunch", "hole punch"},
    {"FinisherBooklet", "booklet maker"},
    {"FinisherFolder", "folder"},
};

// Prints the report sections for one open handle. It holds references only, so the Api and the
// stream must outlive it, and title should come before options and status for the report to read
// in order.
class Session {
 public:
  Session(const Api& api, std::ostream& out) : api_(api), out_(out) {}

  // The first line: the model, as the device's printer unit names it.
  void title(PSWHANDLE h, const std::string& address) {
    // Only the first unit whose type is 5 names the model; the loop stops once model is set.
    constexpr int32_t kPrinterUnit = 5;
    int32_t n = 0;
    std::string model;
    if (api_.PSWGetNumberOfDeviceInfo(h, &n) == 0)
      for (int32_t i = 0; i < n && model.empty(); ++i) {
        PSWDeviceInfo d{};
        if (api_.PSWGetDeviceInfo(h, i, &d) == 0 && d.type == kPrinterUnit) model = d.description;
      }
    // Without a printer unit, or when the count fails, the title falls back to "Device".
    out_ << (model.empty() ? "Device" : model) << " at " << address << "\n";
  }

  void options(PSWHANDLE h) {
    // One buffer is reused for every string option, and each line is printed only when its own
    // read returns 0.
    char text[256] = {};
    long value = 0;
    out_ << "\nDevice\n";
    if (api_.PSWGetOptionValueString(h, "SysName", 0, text) == 0) out_ << "  name             " << text << "\n";
    if (api_.PSWGetOptionValueString(h, "PrinterRomVersion", 0, text) == 0)
      out_ << "  controller       " << text << "\n";
    if (api_.PSWGetOptionValueInteger(h, "MemorySizeInMByte", 0, &value) == 0)
      out_ << "  memory           " << value << " MB\n";
    // The NetWare name is printed only when it is non-empty as well as readable.
    if (api_.PSWGetOptionValueString(h, "NetWareSAPUnitName", 0, text) == 0 && text[0])
      out_ << "  NetWare name     " << text << "\n";

    std::string installed;
    for (const NamedOption& o : kInstalled) {
      PSWBOOL on = 0;
      // An option counts as installed only if the read succeeds and returns true; a failed read is
      // treated like an absent option.
      if (api_.PSWGetOptionValueBoolean(h, o.name, 0, &on) == 0 && on)
        installed += (installed.empty() ? "" : ", ") + std::string(o.label);
    }
    // The comma-joined list is wrapped to 76 columns and indented 2 spaces, matching the leading "
    // ".
    out_ << "\nInstalled options\n  " << (installed.empty() ? "none" : wrap(installed, 2, 76)) << "\n";
    long fax_dials = 0, booklet = 0, min_password = 0;
    PSWBOOL fax = 0, has_booklet = 0;
    // The speed-dial count is printed only when a fax unit is present, and the booklet limit only
    // when a booklet maker is, so a readable value for a missing unit is never shown.
    if (api_.PSWGetOptionValueBoolean(h, "FAXUnit", 0, &fax) == 0 && fax &&
        api_.PSWGetOptionValueInteger(h, "FAXMaxSpeedDial", 0, &fax_dials) == 0)
      out_ << "  fax speed dials: " << fax_dials << "\n";
    if (api_.PSWGetOptionValueBoolean(h, "FinisherBooklet", 0, &has_booklet) == 0 && has_booklet &&
        api_.PSWGetOptionValueInteger(h, "FinisherBookletImpression", 0, &booklet) == 0)
      out_ << "  booklets of up to " << booklet << " sheets\n";
    // A minimum password length of zero is not printed.
    if (api_.PSWGetOptionValueInteger(h, "MinPasswordLength", 0, &min_password) == 0 && min_password)
      out_ << "  passwords of at least " << min_password << " characters\n";
  }

  void status(PSWHANDLE h) {
    int32_t info[2] = {};
    // info[0] is the printer status and info[1] the error-bit word.
    if (api_.PSWGetPrinterInfo(h, info) == 0) {
      std::string errors;
      for (const ErrorBit& b : kErrorBits)
        if (static_cast<uint32_t>(info[1]) & b.mask) errors += (errors.empty() ? "" : ", ") + std::string(b.text);
      out_ << "\nStatus\n  " << printer_status_text(info[0]) << (errors.empty() ? "" : "; " + errors) << "\n";
    }

    // n is reused by every table below; each count call rewrites it, and a table whose count call
    // fails is left out entirely.
    int32_t n = 0;
    if (api_.PSWGetNumberOfDeviceInfo(h, &n) == 0 && n > 0) {
      out_ << "\nUnits and their state\n";
      for (int32_t i = 0; i < n; ++i) {
        PSWDeviceInfo d{};
        if (api_.PSWGetDeviceInfo(h, i, &d) == 0)
          out_ << format("  %-40s %s\n", d.description, device_status_text(d.status));
      }
    }

    long trays = 0;
    api_.PSWGetOptionValueInteger(h, "NumberOfInputTray", 0, &trays);
    if (api_.PSWGetNumberOfInputTrayInfo(h, &n) == 0) {
      out_ << "\nInput trays\n";
      for (int32_t i = 0; i < n; ++i) {
        PSWInputTrayInfo t{};
        if (api_.PSWGetInputTrayInfo(h, i, &t) != 0) continue;
        std::string paper = t.media_name;
        // Dim unit 4 is divided by 1000 and shown in mm, so 210000 x 297000 prints as "(210 x 297
        // mm)"; adding 500 first rounds to the nearest millimetre.
        if (t.dim_unit == 4 && t.feed_dir_chosen > 0 && t.xfeed_dir_chosen > 0)
          paper += format(" (%d x %d mm)", (t.xfeed_dir_chosen + 500) / 1000, (t.feed_dir_chosen + 500) / 1000);
        out_ << format("  %-12s %-24s %-10s %s\n", t.name, paper.c_str(), t.media_type, tray_level(t).c_str());
      }
      // An empty table still gets its heading, followed by "none".
      if (n == 0) out_ << "  none\n";
    }

    if (api_.PSWGetNumberOfOutputTrayInfo(h, &n) == 0) {
      out_ << "\nOutput trays\n";
      for (int32_t i = 0; i < n; ++i) {
        PSWOutputTrayInfo t{};
        if (api_.PSWGetOutputTrayInfo(h, i, &t) == 0) out_ << format("  %-16s %s\n", t.name, t.description);
      }
      if (n == 0) out_ << "  none\n";
    }

    if (api_.PSWGetNumberOfTonerInfo(h, &n) == 0) {
      out_ << "\nToner\n";
      for (int32_t i = 0; i < n; ++i) {
        PSWTonerInfo s{};
        if (api_.PSWGetTonerInfo(h, i, &s) == 0)
          out_ << format("  %-16s %5s  %s\n", s.description, supply_level(s).c_str(), bar(s).c_str());
      }
      if (n == 0) out_ << "  none\n";
    }

    if (api_.PSWGetNumberOfAlertInfo(h, &n) == 0) {
      out_ << "\nAlerts\n";
      for (int32_t i = 0; i < n; ++i) {
        PSWAlertInfo a{};
        if (api_.PSWGetAlertInfo(h, i, &a) == 0)
          out_ << format("  %-8s %s (%s, code %d)\n", severity_text(a.severity_level), a.description,
                         alert_group_text(a.group), a.code);
      }
      if (n == 0) out_ << "  none\n";
    }

    if (api_.PSWGetNumberOfJobInfo(h, 0, &n) == 0) {
      out_ << "\nJobs\n";
      for (int32_t i = 0; i < n; ++i) {
        PSWJobInfo j{};
        if (api_.PSWGetJobInfo(h, i, &j) != 0) continue;
        out_ << format("  %s  \"%s\" from %s: %s, since %s\n", j.job_id, j.text_j6_6, j.text_j6_5, j.text_j10_7,
                       date_text(j.time_j10_10).c_str());
      }
      if (n == 0) out_ << "  none\n";
    }
  }

 private:
  static std::string bar(const PSWTonerInfo& s) {
    // Only percentage supplies with a known level get a bar; all others get an empty string.
    if (s.supply_unit != 19 || s.level < 0) return "";
    // Levels above 100 are capped, and each '#' stands for 5%: 57 gives 11 '#' and 9 '.', always
    // 20 cells in total.
    const int filled = (s.level > 100 ? 100 : s.level) / 5;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') + std::string(20 - static_cast<std::size_t>(filled), '.') + "]";
  }

  // Breaks a comma list into lines of at most `width` characters.
  static std::string wrap(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out, line;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(", ", start);
      // Each piece keeps its trailing comma (the +1), so joining pieces with a single space
      // restores ", "; the last piece runs to the end of the text.
      std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
      start = end == std::string::npos ? text.size() : end + 2;
      // A line is broken before a piece that would pass width, counting the indent and the joining
      // space; a single piece longer than width still goes on its own line rather than being
      // split.
      if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
        // Each new line starts with the indent, because the caller indents only the first.
        out += line + "\n" + std::string(indent, ' ');
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
  }

  const Api& api_;
  std::ostream& out_;
};

}  // namespace

// Builds the library path from the directory of the running executable. If readlink fails, p is
// empty, rfind returns npos, and npos + 1 wraps to 0, leaving the bare name "libdevlink.so".
std::string library_beside_program() {
  char path[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string p(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  return p.substr(0, p.rfind('/') + 1) + "libdevlink.so";
}

namespace {

// Empty when `address` names a host of the transport's family; else why not.
std::string unresolved_reason(const Request& request) {
  addrinfo hints{};
  // Transport 5 resolves the name as IPv6; any other transport resolves it as IPv4.
  hints.ai_family = request.transport == 5 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int e = ::getaddrinfo(request.address.c_str(), nullptr, &hints, &found);
  // A failed lookup leaves found null, so the free happens only when a result list was returned.
  if (found) ::freeaddrinfo(found);
  if (e == 0) return {};
  return "the name " + request.address + " does not resolve (" + ::gai_strerror(e) + ")";
}

}  // namespace

int report(const Request& request, std::ostream& out, std::ostream& err) {
  // Resolution is checked before the library is loaded, so a mistyped name fails quickly with the
  // resolver's own reason.
  if (std::string why = unresolved_reason(request); !why.empty()) {
    err << "cannot open the device at " << request.address << ": " << why << "\n";
    return 1;
  }
  // RTLD_NOW makes missing symbols fail here rather than at first call; RTLD_NODELETE keeps the
  // library mapped after dlclose.
  void* lib = ::dlopen(request.library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) {
    err << "cannot load " << request.library << ": " << ::dlerror() << "\n";
    return 1;
  }
  // bound is a flag rather than an early return, so every missing export is reported before giving
  // up.
  Api api;
  bool bound = true;
#define STATUS_BIND(name)                                                       \
  api.name = reinterpret_cast<decltype(&::name)>(::dlsym(lib, #name));          \
  if (!api.name) {                                                              \
    err << request.library << " does not export " #name "\n";                   \
    bound = false;                                                              \
  }
  STATUS_FUNCTIONS(STATUS_BIND)
#undef STATUS_BIND
  if (!bound) {
    ::dlclose(lib);
    return 1;
  }

  // result starts at 1 and becomes 0 only after the device opens.
  PSWHANDLE h = nullptr;
  int result = 1;
  if (int32_t r = api.PSWInit(&h)) {
    err << "PSWInit failed: " << code_text(r) << "\n";
  } else {
    // The device is opened and read at once: a search would wait its whole
    // time for answers, where the reads take a fraction of it. The model is
    // the one the device names as its printer unit.
    constexpr int32_t kNoAnswer = -203, kRefused = -2;
    // -2 and -203 are split out from the other failures to give a clearer message for each; all
    // other nonzero codes go through code_text.
    const int32_t opened =
        api.PSWInitDevice(h, request.address.c_str(), request.transport, request.timeout_ms, request.retries);
    if (opened == kRefused) {
      // The address and transport are well formed here: what is refused is
      // the model.
      err << "cannot open the device at " << request.address << ": " << opened
          << ", it answers, but its model is not one the PSW functions support\n";
    } else if (opened == kNoAnswer) {
      err << "no device answered at " << request.address << ": " << code_text(opened) << "\n";
    } else if (opened) {
      err << "cannot open the device at " << request.address << ": " << code_text(opened) << "\n";
    } else {
      Session s(api, out);
      s.title(h, request.address);
      // Options that cannot be read leave the status tables to show.
      result = 0;
      // A failed options refresh still sets the exit code to 1, but the status tables below are
      // printed anyway.
      if (int32_t r2 = api.PSWRefreshOptions(h)) {
        err << "cannot read the device's options: " << code_text(r2) << "\n";
        result = 1;
      } else {
        s.options(h);
      }
      s.status(h);
    }
    // PSWUnInit runs whenever PSWInit succeeded, whether or not the device opened.
    api.PSWUnInit(h);
  }
  ::dlclose(lib);
  // 0 when the device opened and its options were read; otherwise 1.
  return result;
}

}  // namespace morva::device_status
