// The job-monitor client and the loader of its client library.
#include "pi/job_monitor.h"

#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "pi/pjl_header.h"
#include "settings/common/driver_locks.h"
#include "settings/common/module_state.h"
#include "settings/common/system_utils.h"
#include "settings/items/item_access.h"
#include "win/clock.h"
#include "win/codepage.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/modules.h"
#include "win/registry.h"
#include "win/resources.h"
#include "win/spooler.h"

namespace morva::pi {

namespace {

// Value kept in WQLibDll::tag while a library is loaded. Get compares a handle's tag with it to
// refuse pointers that did not come from WQLibLoader_Init, and the destructor and the
// constructor's failure path set the tag back to 0.
constexpr DWORD kDllTag = 44;
// The info block passed to Set is 600 bytes of fields followed by the record's address at offset
// 600. Its size therefore follows pointer width: 604 bytes in a 32-bit build, 608 in a 64-bit one.
constexpr DWORD kInfoBytes = 600 + sizeof(void*);

using LogFn = void (*)(const char*);
using SetLogFn = void (*)(LogFn);
using InitFn = void* (*)(DWORD);
using UninitFn = INT (*)(void*);
using ClientIdFn = const char* (*)(void*);
using JobIdFn = INT (*)(void*, char*, DWORD);
using SetFn = INT (*)(void*, const void*);
using SendFn = INT (*)(void*);

// The loader's log: the texts are not kept, the driver has no log of its
// own for them; the client library is given the same method.
void ignore_log(const char*) {}
// Every loader message passes through here, so this one call decides where they all go; today all
// of them are dropped.
void log_text(const char* text) { ignore_log(text); }

// A registry key opened for reading; its errors are values of RegKey::Error.
class RegKey {
 public:
  struct Error {
    int value;  // 0 the key cannot be opened, 1 its value cannot be read
  };

  // Because the constructor throws when the open fails, no RegKey exists for an unopened key, so
  // the destructor only ever closes keys that opened.
  RegKey(HKEY root, const char16_t* name, REGSAM sam) {
    if (RegOpenKeyExW(root, name, 0, sam, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
      log_text("RegKey::Open: RegOpenKeyEx() failed");
      throw Error{0};
    }
  }
  ~RegKey() {
    if (key_ && RegCloseKey(key_) != ERROR_SUCCESS) log_text("RegKey::~RegKey: RegCloseKey() failed");
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // A REG_SZ value that fits `chars` characters with room to spare.
  std::u16string Get(const char16_t* value, std::size_t chars) const {
    std::vector<WCHAR> buffer(chars, 0);
    // The size is in bytes, not characters, as RegQueryValueExW expects.
    DWORD type = 0, size = static_cast<DWORD>(chars * sizeof(WCHAR));
    if (RegQueryValueExW(key_, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS) {
      log_text("RegKey::Get: RegQueryValueEx() failed");
      throw Error{1};
    }
    if (type != REG_SZ) {
      log_text("RegKey::Get: entry is not REG_SZ");
      throw Error{1};
    }
    // The size returned includes any terminator. With chars 261 the buffer is 522 bytes; a value
    // of 522 bytes is refused, so the last slot always stays spare.
    if (size == 0 || size >= chars * sizeof(WCHAR)) {
      log_text("RegKey::Get: insufficient buffer");
      throw Error{1};
    }
    // Registry strings need not end in a zero, so the spare slot is forced to zero before the text
    // is read up to its first zero.
    buffer.back() = 0;
    return std::u16string(buffer.data());
  }

 private:
  HKEY key_ = nullptr;
};

// The client library loaded from the product's install folder. Its errors
// are values of WQLibDll::Error; none leaves the flat interface below.
struct WQLibDll {
  struct Error {
    // 0 unknown monitor, 1 no install folder, 2 library or export missing,
    // 3 Init, 4 Uninit, 5 invalid handle, 6 GetClientId, 7 GetJobId, 8 Set,
    // 9 Send answered 0.
    int value;
  };

  DWORD tag = 0;
  DWORD kind = 0;
  HMODULE module = nullptr;
  SetLogFn set_log = nullptr;
  InitFn init = nullptr;
  UninitFn uninit = nullptr;
  ClientIdFn client_id = nullptr;
  JobIdFn job_id = nullptr;
  SetFn set = nullptr;
  SendFn send = nullptr;
  // What the library's Init returned; every export bound below takes it as its first argument.
  void* context = nullptr;

  explicit WQLibDll(DWORD monitor_kind);
  // The library stays loaded for the object's whole life, because the bound function pointers
  // point into it.
  ~WQLibDll() {
    if (module) FreeLibrary(module);
    tag = 0;
  }
  WQLibDll(const WQLibDll&) = delete;
  WQLibDll& operator=(const WQLibDll&) = delete;

  // Every flat WQLibLoader_ function except Init validates its handle here. A null pointer, a
  // wrong tag or an unloaded module throws Error 5, which each caller turns into its failure
  // result.
  static WQLibDll* Get(void* handle) {
    auto* dll = static_cast<WQLibDll*>(handle);
    if (!dll || dll->tag != kDllTag || !dll->module) {
      log_text("WQLibDll::Get: Invalid handle");
      throw Error{5};
    }
    return dll;
  }
};

struct MonitorKey {
  const char16_t* key;
  const char16_t* value;
};
// Indexed by monitor kind, so only kinds 0 and 1 exist; install_dir refuses others before
// indexing.
constexpr MonitorKey kKeys[] = {
    {u"SOFTWARE\\Orvanto\\OutputNexus", u"InstalledPath"},
    {u"SOFTWARE\\Orvanto\\JobTracer\\JbTrc", u"InstallDir"},
};

// The product's install folder: the first registry value that names an
// existing path; a file is reduced to its folder.
std::u16string install_dir(DWORD kind) {
  if (kind > 1) {
    log_text("WQLibDll::GetRegData: Unknown monitor");
    throw WQLibDll::Error{0};
  }
  // Four attempts in order: current user then local machine, each first through the default
  // registry view and then the 64-bit view. The first value that reads and names an existing path
  // wins.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (REGSAM sam : {static_cast<REGSAM>(KEY_READ), static_cast<REGSAM>(KEY_READ | KEY_WOW64_64KEY)}) {
      std::u16string path;
      try {
        RegKey key(root, kKeys[kind].key, sam);
        // A limit of 261 characters admits paths of up to 260 characters plus the terminator.
        path = key.Get(kKeys[kind].value, 261);
      } catch (const RegKey::Error&) {
        // A missing key or an unreadable value only moves the search on to the next root and view.
        continue;
      }
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES) continue;
      // A file path keeps everything through its last slash or backslash; for example
      // "C:\App\bin\tool.exe" becomes "C:\App\bin\".
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) path = path.substr(0, path.find_last_of(u"\\/") + 1);
      return path;
    }
  }
  log_text("WQLibDll::GetRegData: failed");
  log_text("WQLibDll::GetInstallDir: failed");
  throw WQLibDll::Error{1};
}

WQLibDll::WQLibDll(DWORD monitor_kind) : tag(kDllTag), kind(monitor_kind) {
  try {
    std::u16string dir = install_dir(kind);
    // A separator is added when missing, so "C:\App" yields "C:\App\WQLib32.dll".
    if (dir.empty() || (dir.back() != u'\\' && dir.back() != u'/')) dir += u'\\';
    const std::u16string path = dir + u"WQLib32.dll";
    // A full path of MAX_PATH (260) characters or more is refused as Error 2 before loading.
    if (path.size() >= MAX_PATH) {
      log_text("WQLibDll::WQLibDll: _tmakepath_s() failed");
      throw Error{2};
    }
    module = LoadLibraryW(path.c_str());
    if (!module) {
      log_text("WQLibDll::WQLibDll: LoadLibrary() failed");
      throw Error{2};
    }
    // Stores each export, cast to the slot's own pointer type. A missing export throws Error 2
    // after logging its short name.
    auto bind = [&](auto* slot, const char* export_name, const char* short_name) {
      using Fn = std::remove_reference_t<decltype(*slot)>;
      *slot = morva_proc_as<Fn>(GetProcAddress(module, export_name));
      if (!*slot) {
        const std::string text = std::string("WQLibDll::WQLibDll: GetProcAddress(") + short_name + ") failed";
        log_text(text.c_str());
        throw Error{2};
      }
    };
    bind(&set_log, "WQLib_SetLogMethodA", "SetLogMethod");
    bind(&init, "WQLib_Init", "Init");
    bind(&uninit, "WQLib_Uninit", "Uninit");
    bind(&client_id, "WQLib_GetClientIdA", "GetClientId");
    bind(&job_id, "WQLib_GetJobIdA", "GetJobId");
    bind(&set, "WQLib_SetA", "Set");
    bind(&send, "WQLib_Send", "Send");
    // Runs only once all seven exports are bound; the library gets the same log sink as the
    // loader.
    set_log(ignore_log);
  } catch (const Error&) {
    if (module) FreeLibrary(module);
    module = nullptr;
    tag = 0;
    log_text("WQLibDll::WQLibDll: failed");
    throw;
  }
}

// At most size - 1 bytes are copied, so the field's last byte keeps the buffer's prior content;
// callers zero their buffers first, so each field ends in a zero. A null text leaves the field
// untouched.
void put_text(BYTE* at, const char* text, std::size_t size) {
  if (text) std::strncpy(reinterpret_cast<char*>(at), text, size - 1);
}
void put_dword(BYTE* at, DWORD value) { std::memcpy(at, &value, 4); }

// A null text passes; otherwise the text must be shorter than the limit. For example, below(port,
// 260) accepts up to 259 bytes.
bool below(const char* text, std::size_t limit) { return !text || std::strlen(text) < limit; }

std::string ansi(const std::u16string& text) {
  if (text.empty()) return {};
  // The first call only measures. Because the input length is given explicitly, n excludes any
  // terminator and the result holds exactly the converted bytes.
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string wide(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

// A numeric setting of any width (0 when it cannot be read).
LONG number(const JobMonitorRequest& r, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (!r.devmode || GetItemValue(ddmid, r.devmode, r.printer_data, &type, &size, &value) != 0 || type == 6 ||
      type == 9)
    return 0;
  if (size == 1) return static_cast<BYTE>(value.dw);
  if (size == 2) return static_cast<SHORT>(value.dw);
  return static_cast<LONG>(value.dw);
}

std::u16string setting_text(const JobMonitorRequest& r, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, r.devmode, r.printer_data, &type, &size, &value) != 0 || type != 6) return {};
  return ItemText(value, size);
}

// The name and number of the fax destination `index` of a "DFAX002" list.
bool fax_texts(const JobMonitorRequest& r, std::string* name, std::string* number) {
  // A list has a 1442-byte head, with the destination count as a little-endian WORD at bytes 16
  // and 17, followed by 820-byte entries. Reading destination 2 needs 1442 + 3 × 820 = 3902 bytes,
  // or false is returned.
  constexpr std::size_t kHead = 1442, kEntry = 820;
  if (!r.fax_list || r.fax_list_size < kHead) return false;
  const WORD count = static_cast<WORD>(r.fax_list[16] | (r.fax_list[17] << 8));
  if (r.destination_index >= count || kHead + (std::size_t{r.destination_index} + 1) * kEntry > r.fax_list_size)
    return false;
  const BYTE* e = r.fax_list + kHead + std::size_t{r.destination_index} * kEntry;
  // Reads little-endian UTF-16 at an entry offset until a zero or the character limit. The name is
  // up to 41 characters at 262 and the number up to 129 at 2.
  auto text_at = [&](std::size_t at, std::size_t chars) {
    std::u16string t;
    for (std::size_t i = 0; i < chars; ++i) {
      const char16_t c = static_cast<char16_t>(e[at + 2 * i] | (e[at + 2 * i + 1] << 8));
      if (!c) break;
      t += c;
    }
    return t;
  };
  const WORD kind = static_cast<WORD>(e[0] | (e[1] << 8));
  FormatMonitorFaxTexts(text_at(262, 41), text_at(2, 129), kind, r.destination_count, name, number);
  return true;
}

std::u16string resource_text(UINT id) {
  WCHAR buffer[64] = {};
  // LoadStringW truncates to fit the 64-character buffer, so a resource text is at most 63
  // characters.
  const int n = LoadStringW(GetResourceModule(), id, buffer, 64);
  return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n)) : std::u16string();
}

// A text with its "%d" replaced by `value`.
std::u16string with_count(std::u16string text, unsigned value) {
  const std::size_t at = text.find(u"%d");
  if (at == std::u16string::npos) return text;
  const std::string digits = std::to_string(value);
  return text.replace(at, 2, std::u16string(digits.begin(), digits.end()));
}

}  // namespace

// Byte limits are counted in the active ANSI code page, and CutAnsiText never splits a double-byte
// character. Both results end at most 32 bytes long, which BuildJobMonitorRecord accepts for fax
// texts (under 33).
void FormatMonitorFaxTexts(const std::u16string& name, const std::u16string& number, WORD kind, WORD count,
                           std::string* name_out, std::string* number_out) {
  const UINT cp = GetACP();
  // The name, and how many more destinations the job has: at its end, or
  // over the tail of a long name.
  std::string n = CutAnsiText(ansi(name), 31, cp);
  if (count > 1) {
    // For example, with count 4 and a 10-byte name, the name gets text 5140 with 3 appended. A
    // name of 25 bytes or more is first cut to 20 and gets text 5139 instead.
    if (n.size() < 25)
      n += ansi(with_count(resource_text(5140), count - 1u));
    else
      n = CutAnsiText(n, 20, cp) + ansi(with_count(resource_text(5139), count - 1u));
    n = CutAnsiText(n, 32, cp);
  }
  // The number (a speed dial marked as such), and a mark that more follow.
  std::string m = CutAnsiText(ansi((kind == 1 ? resource_text(5143) : std::u16string()) + number), 32, cp);
  if (count > 1) {
    // A number of 29 bytes or more is cut to 25 before text 5141 is added; a shorter one gets text
    // 5142.
    if (m.size() >= 29)
      m = CutAnsiText(m, 25, cp) + ansi(resource_text(5141));
    else
      m += ansi(resource_text(5142));
    m = CutAnsiText(m, 32, cp);
  }
  if (name_out) *name_out = n;
  if (number_out) *number_out = m;
}

// Returns the open client from BuildJobMonitorRecord with id filled in, or null. The client must
// later go to SendJobMonitorRecord, which also releases it.
void* RegisterJobWithMonitor(const JobMonitorRequest& r, char* id) {
  if (!id) return nullptr;
  std::u16string printer_name = wide(r.printer_name), port = wide(r.port);
  if ((printer_name.empty() || port.empty()) && r.printer) {
    DWORD needed = 0;
    // The first call only learns the needed size; the second fills the buffer. The printer is
    // queried only when the caller left the name or port empty.
    GetPrinterW(r.printer, 5, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed && GetPrinterW(r.printer, 5, buffer.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<PRINTER_INFO_5W*>(buffer.data());
      if (printer_name.empty()) printer_name = wide(info->pPrinterName);
      if (port.empty()) port = wide(info->pPortName);
    }
  }
  // The owner the job is registered for.
  std::u16string user;
  // Setting 5127 picks the owner: 1 or 4 takes text setting 5121, and 5 or 6 takes 5150. Any other
  // value uses the caller's user or, failing that, the logon name.
  switch (number(r, 5127)) {
    case 1: case 4: user = setting_text(r, 5121); break;
    case 5: case 6: user = setting_text(r, 5150); break;
    default:
      if (r.user) {
        user = r.user;
      } else {
        WCHAR logon[65] = {};
        DWORD chars = 65;
        if (GetLogonUserName(logon, &chars) >= 0) user = logon;
      }
  }
  JobMonitorEntry e;
  // These cuts match the limits BuildJobMonitorRecord checks: printer 256 bytes (under 257), port
  // 259 (under 260), user 64 (under 65).
  const std::string printer_a = CutAnsiText(ansi(printer_name), 256, GetACP());
  const std::string port_a = CutAnsiText(ansi(port), 259, GetACP());
  const std::string user_a = CutAnsiText(ansi(user), 64, GetACP());
  const std::string document_a = ansi(wide(r.document));
  std::string job_text, fax_name, fax_number;
  // The entry only points into these local strings, so they must live until BuildJobMonitorRecord
  // returns at the end of this method.
  e.printer = printer_a.c_str();
  e.port = port_a.c_str();
  e.user = user_a.c_str();
  e.document = document_a.c_str();
  // Fax registration applies unless setting 381 is 1. The kind is 5 when setting 1800 is 1, else
  // 1. An unreadable destination fails the whole registration with null.
  if (r.fax && number(r, 381) != 1) {
    e.fax_form = 1;
    e.kind = number(r, 1800) == 1 ? 5 : 1;
    if (!fax_texts(r, &fax_name, &fax_number)) return nullptr;
    e.fax_name = fax_name.c_str();
    e.fax_number = fax_number.c_str();
  } else if (number(r, 336) == 1) {
    e.kind = 7;
    job_text = CutAnsiText(ansi(setting_text(r, 338)), 80, GetACP());
  } else {
    switch (number(r, 334)) {
      case 1: e.kind = 2; break;
      case 2: e.kind = 3; break;
      case 3: e.kind = 8; break;
      case 4: e.kind = 4; break;
      default: e.kind = 0;
    }
    if (e.kind == 4)
      e.delay_time = static_cast<WORD>((number(r, 451) & 0xFF) | ((number(r, 452) & 0xFF) << 8));
    e.staple = number(r, 320) != 0 ? 1 : 0;
    // The job's own text is its document name, as far as the record takes it.
    job_text = CutAnsiText(document_a, 80, GetACP());
  }
  // Fax entries carry their name and number instead, and BuildJobMonitorRecord requires job_text
  // to be set exactly when fax_form is 0.
  if (!e.fax_form) e.job_text = job_text.c_str();
  void* client = nullptr;
  return BuildJobMonitorRecord(&client, id, e) == kMonitorOk ? client : nullptr;
}

// Both outputs are cleared first and filled only at the end, so every early return leaves them
// empty. The result is 1 when nothing needs registering or all went well, and -1 when a
// registration or send fails.
INT RegisterCopiesWithJobMonitor(const CopyRegistration& c, std::vector<BYTE>* ids, std::vector<BYTE>* records) {
  if (ids) ids->clear();
  if (records) records->clear();
  JobMonitorRequest r = c.request;
  // Setting 1321 or 1333 at zero, a closed database, or a kind-1 library that cannot be loaded and
  // initialised all mean no registration, with result 1.
  if (number(r, 1321) == 0 || !c.database_open || number(r, 1333) == 0 || !OpenJobMonitorClient(1)) return 1;
  // One registration per fax destination sent alone, one for a fax to all
  // destinations at once, one per marked output, else one.
  const WORD destinations = static_cast<WORD>(number(r, 380));
  const bool per_destination =
      r.fax && FaxJobPerDestination(number(r, 376), number(r, 379), destinations, number(r, 381));
  const bool marked = !r.fax && number(r, 1339) != 0 && c.marking_active && c.marking_outputs > 0;
  const std::size_t count = per_destination ? destinations : marked ? static_cast<std::size_t>(c.marking_outputs) : 1;
  if (count == 0) return 1;
  // The id list is a 2-byte little-endian count followed by one kCopyIdBytes slot per
  // registration; for example, 3 registrations take 2 + 3 × kCopyIdBytes bytes.
  std::vector<BYTE> list(count * kCopyIdBytes + 2, 0);
  list[0] = static_cast<BYTE>(count & 0xFF);
  list[1] = static_cast<BYTE>(count >> 8);
  // Each marked-output record holds a 1-based output number as a DWORD, then the registration's
  // id.
  std::vector<BYTE> copies(marked ? count * kCopyRecordBytes : 0, 0);
  for (std::size_t i = 0; i < count; ++i) {
    // A per-destination registration names only its own destination, with a count of 1. The others
    // use destination 0 and the full count, so the fax texts show how many more follow.
    r.destination_index = per_destination ? static_cast<WORD>(i) : 0;
    r.destination_count = per_destination ? 1 : destinations;
    char id[kJobMonitorIdBytes] = {};
    void* client = RegisterJobWithMonitor(r, id);
    // Each registration goes to the monitor at once.
    if (!client || SendJobMonitorRecord(client) != kMonitorOk) return -1;
    std::memcpy(list.data() + 2 + i * kCopyIdBytes, id, sizeof id);
    if (marked) {
      put_dword(copies.data() + i * kCopyRecordBytes, static_cast<DWORD>(i + 1));
      std::memcpy(copies.data() + i * kCopyRecordBytes + 4, id, sizeof id);
    }
  }
  if (ids) *ids = std::move(list);
  if (records) *records = std::move(copies);
  return 1;
}

// The client is released whatever the result, so the handle cannot be used after this call.
INT ReleaseJobMonitorClient(void* client) {
  if (!client) return kMonitorMissingText;
  return WQLibLoader_Uninit(client) ? kMonitorOk : kMonitorClientFailed;
}

// The flat interface: each logs its name on entry and, on failure, its
// name followed by " failed"; no error leaves it.
void* WQLibLoader_Init(DWORD kind) {
  log_text("WQLibLoader_Init");
  WQLibDll* dll = nullptr;
  try {
    dll = new WQLibDll(kind);
    dll->context = dll->init(kind);
    if (!dll->context) throw WQLibDll::Error{3};
    return dll;
  } catch (const WQLibDll::Error&) {
  } catch (const std::bad_alloc&) {
  }
  delete dll;
  log_text("WQLibLoader_Init failed");
  return nullptr;
}

// Once the handle validates, the object is deleted even when Uninit answers 0, so any validated
// handle is finished after this call. An invalid handle deletes nothing and returns 0.
INT WQLibLoader_Uninit(void* handle) {
  log_text("WQLibLoader_Uninit");
  WQLibDll* dll = nullptr;
  INT ok = 0;
  try {
    dll = WQLibDll::Get(handle);
    const INT answered = dll->uninit(dll->context);
    dll->context = nullptr;
    if (!answered) throw WQLibDll::Error{4};
    ok = 1;
  } catch (const WQLibDll::Error&) {
    log_text("WQLibLoader_Uninit failed");
  }
  delete dll;
  return ok;
}

// Returns the library's own string without copying it; BuildJobMonitorRecord copies it before
// releasing the handle.
const char* WQLibLoader_GetClientId(void* handle) {
  log_text("WQLibLoader_GetClientId");
  try {
    WQLibDll* dll = WQLibDll::Get(handle);
    const char* id = dll->client_id(dll->context);
    if (!id) throw WQLibDll::Error{6};
    return id;
  } catch (const WQLibDll::Error&) {
    log_text("WQLibLoader_GetClientId failed");
    return nullptr;
  }
}

// A null buffer fails like a failed export, with 0, and the export is not called.
INT WQLibLoader_GetJobId(void* handle, char* buffer, DWORD size) {
  log_text("WQLibLoader_GetJobId");
  try {
    WQLibDll* dll = WQLibDll::Get(handle);
    if (!buffer || !dll->job_id(dll->context, buffer, size)) throw WQLibDll::Error{7};
    return 1;
  } catch (const WQLibDll::Error&) {
    log_text("WQLibLoader_GetJobId failed");
    return 0;
  }
}

INT WQLibLoader_Set(void* handle, const void* info) {
  log_text("WQLibLoader_Set");
  try {
    WQLibDll* dll = WQLibDll::Get(handle);
    if (!info) {
      log_text("WQLibLoader_Set: info is null");
      throw WQLibDll::Error{8};
    }
    if (!dll->set(dll->context, info)) throw WQLibDll::Error{8};
    return 1;
  } catch (const WQLibDll::Error&) {
    log_text("WQLibLoader_Set failed");
    return 0;
  }
}

INT WQLibLoader_Send(void* handle) {
  log_text("WQLibLoader_Send");
  try {
    WQLibDll* dll = WQLibDll::Get(handle);
    if (!dll->send(dll->context)) throw WQLibDll::Error{9};
    return 1;
  } catch (const WQLibDll::Error&) {
    log_text("WQLibLoader_Send failed");
    return 0;
  }
}

// Probes whether the library for kind can be loaded and initialised; the client is released at
// once and not kept.
INT OpenJobMonitorClient(DWORD kind) {
  void* client = WQLibLoader_Init(kind);
  if (!client) return 0;
  WQLibLoader_Uninit(client);
  return 1;
}

// Keeps whole characters within limit bytes, counting a lead byte and its trail as 2. With limit 5
// and "ab" followed by two double-byte characters, it stops at 4. The min covers a final lead byte
// whose pair would pass the end of the text.
std::string CutAnsiText(const std::string& text, std::size_t limit, UINT code_page) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t step = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(text[at])) ? 2 : 1;
    if (at + step > limit) break;
    at += step;
  }
  return text.substr(0, std::min(at, text.size()));
}

// Gives the seconds until hour:minute, adding a day when that time is earlier than the current
// hour and minute. Setting 8:00 at 22:30:15 gives 28800 - 81015 + 86400 = 34185. The current
// minute with seconds already past gives 0.
DWORD DelayedStartSeconds(int hour, int minute, int now_hour, int now_minute, int now_second) {
  const LONG target = hour * 3600 + minute * 60;
  const LONG now = now_hour * 3600 + now_minute * 60 + now_second;
  if (hour * 100 + minute < now_hour * 100 + now_minute) return static_cast<DWORD>(target - now + 86400);
  return static_cast<DWORD>(target > now ? target - now : 0);
}

// Validates the entry, opens a client, builds the id "clientid.jobid", fills the record and info
// block, and passes them to Set. On kMonitorOk the client stays open in *client; every failure
// after the open releases it first.
INT BuildJobMonitorRecord(void** client, char* id, const JobMonitorEntry& e) {
  if (!client || !id) return kMonitorMissingText;
  *client = nullptr;
  if (e.fax_form > 1) return kMonitorBadFaxForm;
  if (!e.port || !e.document || !e.printer || !e.user) return kMonitorMissingText;
  if (e.fax_form ? (!e.fax_name || !e.fax_number) : !e.job_text) return kMonitorMissingText;
  // A long document name is cut rather than losing the registration.
  const std::string document = CutAnsiText(e.document, 259, GetACP());
  if (!below(e.port, 260) || !below(e.printer, 257) || !below(e.user, 65)) return kMonitorTooLong;
  if (e.fax_form ? !below(e.fax_name, 33) || !below(e.fax_number, 33) : !below(e.job_text, 81)) return kMonitorTooLong;
  // Only kinds 0 and 1 exist, so others fail before any library is loaded.
  if (e.monitor_kind > 1) return kMonitorClientFailed;
  void* c = WQLibLoader_Init(e.monitor_kind);
  if (!c) return kMonitorClientFailed;
  const char* client_id = WQLibLoader_GetClientId(c);
  char job_id[65] = {};
  if (!client_id || std::strlen(client_id) >= 65 || !WQLibLoader_GetJobId(c, job_id, sizeof job_id) ||
      std::strlen(job_id) >= 65) {
    WQLibLoader_Uninit(c);
    return kMonitorClientFailed;
  }
  const std::string joined = std::string(client_id) + "." + job_id;
  // The id, with its terminator, must fit the caller's kJobMonitorIdBytes buffer.
  if (joined.size() >= kJobMonitorIdBytes) {
    WQLibLoader_Uninit(c);
    return kMonitorTooLong;
  }
  std::memcpy(id, joined.c_str(), joined.size() + 1);

  static BYTE record[kJobMonitorRecordBytes];  // shared module data, under the lock
  BYTE info[kInfoBytes] = {};
  {
    DriverLockGuard lock(kLockJobMonitor);
    // Clearing the shared record first removes every field from the previous job and gives each
    // text its final zero.
    std::memset(record, 0, sizeof record);
    put_dword(record, kJobMonitorRecordBytes);
    put_text(record + 4, joined.c_str(), 65);
    put_text(record + 69, document.c_str(), 261);
    if (e.fax_form) {
      put_text(record + 411, e.fax_name, 33);
      put_text(record + 444, e.fax_number, 33);
    } else {
      put_text(record + 330, e.job_text, 81);
    }
    put_dword(record + 480, e.kind);
    const std::time_t now = std::time(nullptr);
    // Seconds since the epoch, truncated to 32 bits.
    put_dword(record + 484, static_cast<DWORD>(now));
    if (e.kind == 4) {
      SYSTEMTIME local{};
      GetLocalTime(&local);
      put_dword(record + 488, DelayedStartSeconds(e.delay_time & 0xFF, e.delay_time >> 8, local.wHour, local.wMinute,
                                                  local.wSecond));
    }
    put_dword(record + 492, e.staple);
    put_text(record + 496, e.port, 260);
    // The info block holds printer (257 bytes) at 4, port (257) at 261, user (65) at 522, DWORDs
    // 2, 1 and 1 at 588 to 596, then the record's address. Set is called while the lock still
    // guards the record.
    put_dword(info, kInfoBytes);
    put_text(info + 4, e.printer, 257);
    put_text(info + 261, e.port, 257);
    put_text(info + 522, e.user, 65);
    put_dword(info + 588, 2);
    put_dword(info + 592, 1);
    put_dword(info + 596, 1);
    const BYTE* pointer = record;
    std::memcpy(info + 600, &pointer, sizeof pointer);
    if (!WQLibLoader_Set(c, info)) {
      WQLibLoader_Uninit(c);
      return kMonitorClientFailed;
    }
  }
  *client = c;
  return kMonitorOk;
}

// The client is released even when the send fails, so it is finished either way. The result is
// kMonitorOk only when both steps succeed.
INT SendJobMonitorRecord(void* client) {
  if (!client) return kMonitorMissingText;
  const INT sent = WQLibLoader_Send(client);
  const INT released = WQLibLoader_Uninit(client);
  return sent && released ? kMonitorOk : kMonitorClientFailed;
}

}  // namespace morva::pi
