// Steps of a document's start: protected-mode clean-up, the job's private
// settings, the security-marking count, the secure-code check and the check
// of a job held at the printer.
#include "pi/start_doc_steps.h"

#include <string>
#include <vector>

#include "pi/pjl_header.h"
#include "pi/security_marking.h"
#include "settings/common/common_utils.h"
#include "settings/common/job_stream_text.h"
#include "settings/common/module_state.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_queries.h"
#include "settings/items/item_access.h"
#include "settings/stores/private_blobs.h"
#include "settings/stores/user_registry_values.h"
#include "win/errors.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/registry.h"
#include "win/resources.h"
#include "win/spooler.h"
#include "win/strings.h"
#include "win/window.h"

namespace morva::pi {
namespace {

constexpr DWORD kShortDevmode = 1604;
constexpr WORD kSettingsFile = 374, kPerUserSettings = 439, kMarkingText = 259;
constexpr WORD kSecurePrint = 334;
constexpr WORD kJobType = 334, kStoredName = 335, kIdentifier = 5129, kCode = 5130, kUserBox = 1831;
constexpr LONG kLockedPrint = 1, kStoredJob = 3;

// Reads a setting as a number through GetTypedValue. A nonzero result from GetItemValue reads as
// 0, so an absent setting never equals 1 or 3 in the tests below.
LONG number(void* devmode, void* printer_data, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &v)) return 0;
  return GetTypedValue(type, &v);
}

// Accepts only a value of type 6 and leaves *out untouched otherwise. HeldJobRefusal relies on
// this, since its value starts empty and stays empty when the setting is missing.
bool text(void* devmode, void* printer_data, WORD ddmid, std::u16string* out) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &v) || type != 6) return false;
  *out = ItemText(v, size);
  return true;
}

std::u16string resource_string(UINT id) {
  WCHAR buffer[512] = {};
  // LoadStringW copies at most 511 characters plus the terminator into the 512-character buffer. A
  // missing string gives an empty result.
  const int n = LoadStringW(GetResourceModule(), id, buffer, 512);
  return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n)) : std::u16string();
}

// Deletes sub-keys of HKEY_CURRENT_USER\<global field>DirectFax.
void delete_direct_fax_keys(DddHandle* database, WORD field, std::initializer_list<LPCWSTR> sub_keys) {
  WCHAR* base = DddGetFieldString(&database->main, field, 0);
  if (!base) return;
  const std::u16string path = std::u16string(base) + u"DirectFax";
  GlobalFree(base);
  HKEY key = nullptr;
  // If the key cannot be opened, nothing is deleted. The result of each RegDeleteTreeW is ignored,
  // so a missing sub-key does not stop the others.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  for (LPCWSTR sub : sub_keys) RegDeleteTreeW(key, sub);
  RegCloseKey(key);
}

std::u16string printer_name(HANDLE printer) {
  DWORD needed = 0;
  // Two-call pattern: the first GetPrinterW only reports the level-1 size in `needed`. An empty
  // name comes back when that size is 0, the second call fails or pName is null.
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (!needed || !GetPrinterW(printer, 1, buffer.data(), needed, &needed)) return {};
  const WCHAR* name = reinterpret_cast<PRINTER_INFO_1W*>(buffer.data())->pName;
  return name ? std::u16string(name) : std::u16string();
}

std::u16string decimal(LONG n) {
  // std::to_string yields only ASCII digits and a minus sign, so widening each char to char16_t is
  // exact. For example, 5129 becomes u"5129".
  const std::string text = std::to_string(n);
  return std::u16string(text.begin(), text.end());
}

// Why the job header cannot carry a held job's text as its attribute,
// else empty: a quotation mark or a brace would end the attribute, a
// control of the job stream its line.
std::u16string uncarried(const std::u16string& text) {
  // The first offending character decides the answer, and the control test is checked before the
  // quote and brace tests.
  for (char16_t c : text) {
    if (IsJobStreamControl(c)) return u"a control character";
    if (c == u'"') return u"a quotation mark";
    if (c == u'{' || c == u'}') return u"a brace";
  }
  return {};
}

}  // namespace

// Rejects null, an empty name and any name that starts with the local pipe prefix, compared
// without regard to case. For example, \\.\PIPE\x is refused, while C:\a.dat is accepted, as is
// any name shorter than the prefix.
bool IsUsableFileName(LPCWSTR name) {
  if (!name || !name[0]) return false;
  static constexpr char16_t kPipe[] = u"\\\\.\\pipe\\";
  const std::u16string text(name);
  // The length excludes the terminator, so it counts only the prefix's own characters.
  const std::size_t n = std::char_traits<char16_t>::length(kPipe);
  return !(text.size() >= n && lstrcmpiW(text.substr(0, n).c_str(), kPipe) == 0);
}

void CleanUpProtectedModeSettings(HANDLE printer, DddHandle* database) {
  // Does nothing unless a database is given and the process runs in Internet Explorer protected
  // mode.
  if (!database || !IsIEProtectedModeProcess()) return;
  // Each global field gives its own base path, and each base has its own set of sub-keys removed.
  delete_direct_fax_keys(database, 33, {u"AddressBookFiles", u"CoverSheetForms"});
  delete_direct_fax_keys(database, 30, {u"SenderInfo"});
  DeleteUserSettingInfoValue(printer, database);
}

void ReloadJobPrivateSettings(HANDLE printer, DddHandle* database, void* devmode, void* printer_data,
                              bool marking_wanted, BYTE** marking, DWORD* marking_size, BYTE** spinfo,
                              DWORD* spinfo_size) {
  *marking = *spinfo = nullptr;
  *marking_size = *spinfo_size = 0;
  // Byte offset of the driver's extension block within the devmode. Every load path below fills
  // this block in place.
  BYTE* extension = static_cast<BYTE*>(devmode) + kShortDevmode;
  // The marking outputs are passed on only when marking is wanted. Otherwise null pointers go in
  // their place, and the caller's marking values keep the null and 0 set just above.
  BYTE** wanted_marking = marking_wanted ? marking : nullptr;
  DWORD* wanted_marking_size = marking_wanted ? marking_size : nullptr;
  std::u16string file;
  bool loaded = false;
  // A settings file is tried first, and only when the setting holds text that IsUsableFileName
  // accepts.
  if (text(devmode, printer_data, kSettingsFile, &file) && IsUsableFileName(file.c_str()))
    loaded = LoadPrivateSettings(printer, database, file.c_str(), morva::settings::kPrivateStorePrinterData, nullptr, extension,
                                 wanted_marking, wanted_marking_size, spinfo, spinfo_size);
  if (!loaded) {
    // A value of exactly 1 chooses the per-user registry store. Any other value, including 0 for a
    // missing setting, chooses the printer-data store.
    const WORD kind = number(devmode, printer_data, kPerUserSettings) == 1 ? morva::settings::kPrivateStoreUserRegistry
                                                                         : morva::settings::kPrivateStorePrinterData;
    loaded = LoadPrivateSettings(printer, database, nullptr, kind, nullptr, extension, wanted_marking,
                                 wanted_marking_size, spinfo, spinfo_size);
  }
  // Last resort when both loads fail: the extension block takes the printer's current extension.
  if (!loaded) GetCurrentDevmodeExtension(printer, extension);
}

INT PrepareSealmarkCounts(HANDLE printer, DddHandle* database, void* devmode, void* printer_data,
                          const BYTE* settings, DWORD settings_size, const BYTE* extra, DWORD extra_size,
                          DWORD* active, INT* outputs) {
  std::u16string marking_text;
  // Returns -1 when the database is missing or closed, or when no marking text is set.
  if (!database || !database->main.open || !text(devmode, printer_data, kMarkingText, &marking_text)) return -1;
  DeviceCapabilityBits bits{};
  LoadCapabilityBits(database, &bits);
  const std::u16string name = printer_name(printer);
  // Returns 1 with *active and *outputs untouched when the printer name cannot be read or marking
  // is not reported as available (exactly 1). Printing then goes on without marking counts.
  if (name.empty() || Sealmark_IsAvailable(&bits, name.c_str()) != 1) return 1;
  SealmarkSession* session = nullptr;
  if (Sealmark_OpenSession(marking_text.c_str(), name.c_str(), kSealmarkPdlVantiq, &session) != kSealmarkOk ||
      !session)
    return -1;
  // The settings structure takes non-const pointers, hence the const_cast on the caller's
  // read-only buffers.
  SealmarkSettings blob{settings_size, const_cast<BYTE*>(settings), extra_size, const_cast<BYTE*>(extra)};
  DWORD count = 0;
  // Marking is wanted and available: a plug-in that cannot say how many
  // marked outputs it makes fails the job rather than letting it print
  // unmarked as if all were well.
  const bool counted = Sealmark_GetOutputCount(session, &blob, &count) == kSealmarkOk;
  if (counted) {
    *active = 1;
    *outputs = static_cast<INT>(count);
  }
  // The session is closed on both the success and failure paths before the result is returned.
  Sealmark_CloseSession(session);
  return counted ? 1 : -1;
}

INT CheckSecureCodeBeforePrint(void* devmode, void* printer_data, DddHandle* database) {
  // Nothing to check unless the setting is exactly 1.
  if (number(devmode, printer_data, kSecurePrint) != 1) return 1;
  // A nonzero result from CheckCodeLength means the code is acceptable, and the job goes ahead
  // without asking.
  if (CheckCodeLength(devmode, printer_data, HasDeviceCapability(database, 0x40000000), nullptr, nullptr)) return 1;
  const std::u16string message = resource_string(9390);
  const std::u16string caption = resource_string(265);
  // Cancel, or any answer other than OK, returns 0 and stops the job. OK goes on, turns the
  // setting off and prints.
  if (MessageBoxW(GetActiveWindow(), message.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
    return 0;
  const DWORD off = 0;
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  // The setting is rewritten only if it can be read, and it reuses the type just read so the
  // stored value keeps its type.
  if (GetItemValue(kSecurePrint, devmode, printer_data, &type, &size, &v) == 0)
    SetItemValue(kSecurePrint, devmode, printer_data, static_cast<DWORD>(-1), type, &off);
  return 1;
}

std::u16string HeldJobRefusal(void* devmode, void* printer_data, const WCHAR* document_name, DWORD caps) {
  // Returns an empty string when the job may print. Otherwise it returns the full message that
  // CheckHeldJobBeforePrint shows.
  const LONG type = number(devmode, printer_data, kJobType);
  struct Carried {
    WORD id;
    const char16_t* name;
    bool needed;
  };
  std::vector<Carried> carried;
  std::u16string held;
  if (type == kLockedPrint) {
    // An empty code is the secure-code check's (its bounds may allow one).
    carried = {{kIdentifier, u"identifier", true}, {kCode, u"code", false}};
    held = u"A locked print (setting 334 = 1) is held at the printer until its identifier and code are entered "
           u"there";
  } else if (type == kStoredJob && number(devmode, printer_data, kStoredName) == 0) {
    carried = {{kUserBox, u"user box", true}};
    held = u"A stored job (setting 334 = 3) is kept at the printer in the user box that setting 1831 names";
  } else if (type == kStoredJob && number(devmode, printer_data, kStoredName) == 1) {
    const std::u16string why = DocumentBoxNameRefusal(document_name, caps);
    if (!why.empty())
      return u"A stored job (setting 334 = 3) is kept at the printer in a user box named by the document's name "
             u"(setting 335 = 1), but " +
             why + u": give setting 1831 (user box) with setting 335 = 0, or a shorter name; the job could never "
                   u"be found at the printer, and is not printed.";
  }
  // The checks run in list order, identifier before code, and the first failure ends the search.
  // For example, an identifier of ab"c gives "setting 5129 (identifier) holds a quotation mark,
  // which the job header cannot carry".
  for (const Carried& c : carried) {
    std::u16string value;
    text(devmode, printer_data, c.id, &value);
    const std::u16string setting = u"setting " + decimal(c.id) + u" (" + c.name + u")";
    std::u16string why;
    // An empty value that is not needed skips the character test, which passes for empty text
    // anyway.
    if (value.empty() && c.needed) why = setting + u" is empty";
    else if (const std::u16string bad = uncarried(value); !bad.empty())
      why = setting + u" holds " + bad + u", which the job header cannot carry";
    if (!why.empty()) return held + u", but " + why + u": the job could never be released, and is not printed.";
  }
  return {};
}

INT CheckHeldJobBeforePrint(void* devmode, void* printer_data, const WCHAR* document_name, DddHandle* database) {
  // With no open database, caps is 0 for the document-name check.
  const DWORD caps = database && database->main.open ? DddGetFieldValue(&database->main, 26, 4, 0) : 0;
  const std::u16string why = HeldJobRefusal(devmode, printer_data, document_name, caps);
  if (why.empty()) return 1;
  // A null caption makes MessageBoxW use its default caption.
  MessageBoxW(GetActiveWindow(), why.c_str(), nullptr, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return 0;
}

}  // namespace morva::pi
