// Client of the security-marking plug-in. The plug-in module is shared by
// every open session of the process: the first open loads it, the last
// close (or failed open) frees it, counted under the module lock; its entry
// points are looked up by name at each call.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <string>

#include "pi/security_marking.h"
#include "settings/constraints/conflict_check.h"
#include "settings/items/item_access.h"
#include "settings/common/driver_locks.h"
#include "settings/common/module_state.h"
#include "win/codepage.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/memory.h"
#include "win/modules.h"
#include "win/msgbox.h"
#include "win/registry.h"

namespace {

// Both keys are opened under HKEY_LOCAL_MACHINE for reading only; the second is the PRINTERS
// subkey of the first, whose values printer_registered scans.
constexpr char kPluginKey[] = "SOFTWARE\\Selmar Quillan\\Sealmark Basic";
constexpr char kPrintersKey[] = "SOFTWARE\\Selmar Quillan\\Sealmark Basic\\PRINTERS";
constexpr DWORD kCapabilitySealmark = 0xFFFF0024;  // capability bit 36
constexpr DWORD kExtensionVersion = 21072;
// Indexed by the pdl argument of Sealmark_OpenSession, which refuses any pdl of 2 or more; the
// chosen string is handed to the plug-in's create call.
constexpr const char* kPdlKeys[] = {"VANTIQ", "PCLXL"};

using LoadLibraryExAFn = HMODULE (*)(LPCSTR, HANDLE, DWORD);
using FreeLibraryFn = BOOL (*)(HMODULE);
using GetProcAddressFn = FARPROC (*)(HMODULE, LPCSTR);

// Loader functions taken from KERNEL32 at run time; bind_loader keeps either all three or none.
struct Loader {
  LoadLibraryExAFn load = nullptr;
  FreeLibraryFn free = nullptr;
  GetProcAddressFn find = nullptr;
};
// Both change only under kLockModule; g_plugin stays put while any session
// holds a reference, so entry points are looked up without the lock.
Loader g_loader;
HMODULE g_plugin = nullptr;
// Number of sessions that hold a plug-in handle; while it is 0, g_plugin is null.
DWORD g_plugin_references = 0;

// Binding happens once and then stays; a failed binding leaves the loader empty, so the next call
// tries again.
bool bind_loader() {
  DriverLockGuard lock(kLockModule);
  if (g_loader.load) return true;
  if (HMODULE kernel = GetModuleHandleA("KERNEL32.DLL")) {
    g_loader.load = morva_proc_as<LoadLibraryExAFn>(GetProcAddress(kernel, "LoadLibraryExA"));
    g_loader.free = morva_proc_as<FreeLibraryFn>(GetProcAddress(kernel, "FreeLibrary"));
    g_loader.find = morva_proc_as<GetProcAddressFn>(GetProcAddress(kernel, "GetProcAddress"));
  }
  // A partial binding is thrown away, so a non-null load implies non-null free and find;
  // take_plugin relies on this when it calls load unchecked.
  if (!g_loader.load || !g_loader.free || !g_loader.find) g_loader = Loader{};
  return g_loader.load != nullptr;
}

// Yields null when no module is loaded or the name is not exported; every caller treats null as a
// plug-in failure. It reads g_plugin without the lock, as the comment on the globals allows.
template <class Fn>
Fn entry(const char* name) {
  if (!g_plugin || !g_loader.find) return nullptr;
  return morva_proc_as<Fn>(g_loader.find(g_plugin, name));
}

// One reference to the module for a session; false when it cannot be loaded.
bool take_plugin(const std::string& path) {
  DriverLockGuard lock(kLockModule);
  // Only the first reference loads the module; a failed load returns before counting, so the count
  // stays 0 and g_plugin null.
  if (g_plugin_references == 0) {
    g_plugin = g_loader.load(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!g_plugin) return false;
  }
  ++g_plugin_references;
  return true;
}

// Gives a session's reference back; the last one frees the module.
void free_plugin() {
  DriverLockGuard lock(kLockModule);
  // An unbalanced call at 0 does nothing; from 2 the count drops to 1 and returns, and from 1 it
  // drops to 0 and frees the module.
  if (g_plugin_references == 0 || --g_plugin_references > 0) return;
  if (g_plugin && g_loader.free) g_loader.free(g_plugin);
  g_plugin = nullptr;
}

// The plug-in file named in the registry, when it names one (< 256 bytes).
bool plugin_path(std::string* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPluginKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char buffer[257] = {};
  // The size passed is 256, not 257, so buffer[256] is always left for a terminator, even when the
  // stored string has none.
  DWORD size = 256;
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExA(key, "DRVIFInstallPath", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // size is in bytes and counts a stored terminator: a stored "C:\p.dll" gives size 9, and
  // buffer[9] is set to 0 again, which is harmless.
  buffer[size < 256 ? size : 256] = '\0';
  *path = buffer;
  return !path->empty();
}

bool plugin_installed(std::string* path) {
  if (!plugin_path(path)) return false;
  // Only checks that the file opens for reading; it is closed at once and not loaded here.
  HANDLE file = CreateFileA(path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) return false;
  CloseHandle(file);
  return true;
}

bool to_ansi(LPCWSTR text, std::string* out) {
  // With length -1 the count includes the terminator: "AB" gives n = 3, and the resize below trims
  // it to 2.
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out->assign(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out->data(), n, nullptr, nullptr) != n) return false;
  out->resize(static_cast<size_t>(n - 1));
  return true;
}

// A value of PRINTERS registers the printer when its name holds "TYPE_"
// and a digit as its sixth character, and its data holds the quoted name
// with the opening quote past the first character.
bool printer_registered(const std::string& printer) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const std::string quoted = "\"" + printer + "\"";
  bool found = false;
  // The scan stops at the first match or at the first enumeration failure, which includes running
  // out of values.
  for (DWORD index = 0; !found; ++index) {
    char16_t wide_name[256];
    DWORD name_chars = 256;
    if (RegEnumValueW(key, index, wide_name, &name_chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::string name;
    if (!to_ansi(wide_name, &name)) continue;
    // Index 5 is the sixth character: "TYPE_3" passes and "TYPE_X" is skipped.
    if (name.find("TYPE_") == std::string::npos || name.size() < 6 || name[5] < '0' || name[5] > '9') continue;
    DWORD size = 0;
    DWORD type = 0;
    // The first query only sizes the data in bytes; the second reads it into a string of that
    // size.
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
      continue;
    // The second query may report fewer bytes than the first, so the string is trimmed to what was
    // read.
    data.resize(std::min<size_t>(size, data.size()));
    data = data.c_str();  // the text ends at its first terminator
    // With printer P1, data "\"P1\"" matches only at 0 and is not counted, while "x\"P1\"" matches
    // at 1 and is.
    const size_t at = data.find(quoted, 1);
    found = at != std::string::npos;
  }
  RegCloseKey(key);
  return found;
}

// A null window shows nothing; callers still return kSealmarkPluginError.
void warn_unexpected(HWND window) {
  if (!window) return;
  MessageBoxW(window,
              u"An unexpected error occured.\nChanges on Deterrent Effect settings will be discarded.",
              u"Warning", MB_OK | MB_ICONWARNING);
}

// The setting's value as the plug-in takes it: numbers only.
bool read_setting(WORD ddmid, void* devmode, void* printer_data, DWORD* out) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &value) != 0) return false;
  // Any other type code fails the read, which makes Sealmark_CollectDriverSettings discard the
  // whole list.
  switch (type) {
    case 1: case 4: case 10: *out = static_cast<DWORD>(value.l); return true;
    case 5: *out = value.dw; return true;
    case 2: *out = static_cast<DWORD>(static_cast<LONG>(value.s)); return true;
    case 3: *out = value.w; return true;
    case 8: *out = value.b; return true;
    default: return false;
  }
}

}  // namespace

// The conflict check of the common settings code asks the plug-in through
// this check in every library that links the client.
namespace {
// The comma expression runs the registration during static initialization and yields true, so the
// call can initialize a const.
[[maybe_unused]] const bool g_check_registered = (SetSecurityMarkingCheck(&Sealmark_IsAvailable), true);
}  // namespace

// Returns 1 only when the capability bit is set, the plug-in file exists and the printer is
// listed, and 0 in every other case, including a failed conversion. Only null arguments give
// kSealmarkBadArgument. The module is neither bound nor loaded here.
INT Sealmark_IsAvailable(const DeviceCapabilityBits* bits, LPCWSTR printer) {
  if (!bits || !printer) return kSealmarkBadArgument;
  if (!TestCapabilityBit(bits, kCapabilitySealmark)) return 0;
  std::string path;
  std::string name;
  if (!plugin_installed(&path) || !to_ansi(printer, &name)) return 0;
  return printer_registered(name) ? 1 : 0;
}

// *session is nulled right after the argument check, so a caller sees null on every later failure.
// Each failure after take_plugin gives the reference back and frees the block, which keeps the
// reference count equal to the number of sessions with a handle.
INT Sealmark_OpenSession(LPCWSTR text1, LPCWSTR printer, DWORD pdl, SealmarkSession** session) {
  if (!text1 || !printer || !session || pdl >= std::size(kPdlKeys)) return kSealmarkBadArgument;
  *session = nullptr;
  INT number = 0;
  if (!ReadResourceNumber(&number)) return kSealmarkNoResourceNumber;
  std::string text, name;
  if (!to_ansi(text1, &text) || !to_ansi(printer, &name)) return kSealmarkTextConversion;
  std::string path;
  if (!bind_loader() || !plugin_path(&path)) return kSealmarkPluginFailed;
  // GPTR zero-fills the block, so handle starts null and output_count starts at 0.
  auto* block = static_cast<SealmarkSession*>(GlobalAlloc(GPTR, sizeof(SealmarkSession)));
  if (!block) return kSealmarkNoMemory;
  if (!take_plugin(path)) {
    GlobalFree(block);
    return kSealmarkPluginFailed;
  }
  auto create = entry<QzwpkCreateHandleFn>("QZWPK_CreateHandle");
  // A missing export is handled like a create call that returns no handle.
  HANDLE handle = create ? create(text.c_str(), name.c_str(), kPdlKeys[pdl], number) : nullptr;
  if (!handle) {
    free_plugin();
    GlobalFree(block);
    return kSealmarkPluginFailed;
  }
  block->handle = handle;
  *session = block;
  return kSealmarkOk;
}

// The block is freed even when the release fails, so the session must not be used after this call.
// A session without a handle returns kSealmarkNoHandle, takes no reference back and is still
// freed.
INT Sealmark_CloseSession(SealmarkSession* session) {
  if (!session) return kSealmarkBadArgument;
  INT result = kSealmarkNoHandle;
  if (session->handle) {
    auto release = entry<QzwpkReleaseHandleFn>("QZWPK_ReleaseHandle");
    result = release && release(session->handle) ? kSealmarkOk : kSealmarkPluginFailed;
    free_plugin();
  }
  GlobalFree(session);
  return result;
}

// The settings are handed over before the count is asked; the count kept in the session is the
// bound that Sealmark_AddMarking checks.
INT Sealmark_GetOutputCount(SealmarkSession* session, const SealmarkSettings* settings, DWORD* count) {
  if (!session || !settings || !count) return kSealmarkBadArgument;
  if (!session->handle) return kSealmarkNoHandle;
  auto set = entry<QzwpkSetWpkSettingsFn>("QZWPK_SetWPKSettings");
  if (!set || !set(session->handle, settings->data, settings->size, settings->extra_data, settings->extra_size))
    return kSealmarkPluginFailed;
  auto outputs = entry<QzwpkGetNumOfOutputsFn>("QZWPK_GetNumOfOutputs");
  const INT n = outputs ? outputs(session->handle) : -1;
  if (n < 0) return kSealmarkPluginFailed;
  session->output_count = static_cast<DWORD>(n);
  *count = static_cast<DWORD>(n);
  return kSealmarkOk;
}

// The list is emptied before any failure can occur, so a failed call leaves count 0 and items
// null. On success the caller owns items and frees them with Sealmark_FreeIdList.
INT Sealmark_CollectDriverSettings(SealmarkSession* session, void* devmode, void* printer_data,
                                   SealmarkIdList* list) {
  if (!session || !devmode || !printer_data || !list) return kSealmarkBadArgument;
  if (!session->handle) return kSealmarkNoHandle;
  list->count = 0;
  list->items = nullptr;
  auto count_ids = entry<QzwpkGetNumOfIdsFn>("QZWPK_GetNumOfIDs");
  const INT n = count_ids ? count_ids(session->handle) : -1;
  // The count is the plug-in's word: it must fit the list's WORD count.
  if (n < 0 || n > 0xFFFF) return kSealmarkPluginFailed;
  if (n == 0) return kSealmarkEmptyList;
  auto* items = new (std::nothrow) SealmarkIdItem[static_cast<size_t>(n)];
  if (!items) return kSealmarkNoMemory;
  // The plug-in receives items whose first field holds the item size and whose other fields are
  // zero.
  for (INT i = 0; i < n; ++i) items[i] = SealmarkIdItem{sizeof(SealmarkIdItem), 0, 0, 0};
  auto get_ids = entry<QzwpkGetIdListFn>("QZWPK_GetIDList");
  if (!get_ids || !get_ids(session->handle, items)) {
    delete[] items;
    return kSealmarkPluginFailed;
  }
  // Each id is mapped with kExtensionVersion and then its value is read; one failure deletes the
  // whole array, so a list is never partly filled.
  for (INT i = 0; i < n; ++i) {
    WORD ddmid = 0;
    if (!MapLegacyCode(items[i].id, &ddmid, kExtensionVersion)) {
      delete[] items;
      return kSealmarkMappingFailed;
    }
    if (!read_setting(ddmid, devmode, printer_data, &items[i].value)) {
      delete[] items;
      return kSealmarkSettingUnreadable;
    }
  }
  list->count = static_cast<WORD>(n);
  list->items = items;
  return kSealmarkOk;
}

INT Sealmark_SetDriverSettings(SealmarkSession* session, SealmarkIdList* list) {
  if (!session || !list) return kSealmarkBadArgument;
  if (!session->handle) return kSealmarkNoHandle;
  auto set = entry<QzwpkSetDriverSettingsFn>("QZWPK_SetDriverSettings");
  return set && set(session->handle, list->items) ? kSealmarkOk : kSealmarkPluginFailed;
}

INT Sealmark_CheckConflict(HWND window, SealmarkSession* session, SealmarkIdList* list,
                           const SealmarkSettings* settings) {
  if (!session || !list || !settings) return kSealmarkBadArgument;
  if (!session->handle) return kSealmarkNoHandle;
  auto check = entry<QzwpkCheckConflictFn>("QZWPK_CheckConflict");
  // A missing export also yields -1, so it shows the warning as well.
  const INT answer = check ? check(session->handle, list->items, settings->data, settings->size, window) : -1;
  if (answer == 1) return kSealmarkOk;
  if (answer == 0) return kSealmarkConflict;
  if (answer == -1) {
    warn_unexpected(window);
    return kSealmarkPluginError;
  }
  return kSealmarkPluginFailed;
}

// Only on kSealmarkChanged are blob, blob_size and changed written; the caller then owns a new[]
// buffer of blob_size bytes. Every other result leaves them untouched.
INT Sealmark_ShowSettingsUI(HWND window, SealmarkSession* session, const SealmarkSettings* settings,
                            DWORD* blob_size, BYTE** blob, BYTE* changed) {
  if (!session || !settings || !blob_size || !blob || !changed) return kSealmarkBadArgument;
  if (!session->handle) return kSealmarkNoHandle;
  auto size_of = entry<QzwpkGetSizeOfSettingsFn>("QZWPK_GetSizeOfSettings");
  const INT size = size_of ? size_of(session->handle) : -1;
  if (size <= 0) return kSealmarkMappingFailed;
  // The trailing () zero-fills the buffer before the plug-in writes into it.
  auto* buffer = new (std::nothrow) BYTE[static_cast<size_t>(size)]();
  if (!buffer) return kSealmarkNoMemory;
  auto set = entry<QzwpkSetWpkSettingsFn>("QZWPK_SetWPKSettings");
  // Unlike Sealmark_GetOutputCount, no extra data is handed over here.
  if (!set || !set(session->handle, settings->data, settings->size, nullptr, 0)) {
    delete[] buffer;
    return kSealmarkPluginFailed;
  }
  auto display = entry<QzwpkDisplayUiFn>("QZWPK_DisplayUI");
  BYTE flag = 0;
  const INT answer = display ? display(session->handle, window, buffer, static_cast<DWORD>(size), &flag) : -1;
  if (answer == 1) {
    *blob = buffer;
    *blob_size = static_cast<DWORD>(size);
    *changed = flag;
    return kSealmarkChanged;
  }
  delete[] buffer;
  if (answer == 2) return kSealmarkCancelled;
  if (answer == -1) {
    warn_unexpected(window);
    return kSealmarkPluginError;
  }
  return kSealmarkPluginFailed;
}

// Safe to repeat, and it works on an empty list, because delete[] of null does nothing.
INT Sealmark_FreeIdList(SealmarkIdList* list) {
  if (!list) return kSealmarkBadArgument;
  delete[] list->items;
  list->items = nullptr;
  list->count = 0;
  return kSealmarkOk;
}

// The field is zero-filled first, so it is always terminated: on a failed conversion it is all
// zeros, and a text that does not fit is cut short, not refused.
bool CopyToAnsiField(LPCWSTR text, char* field, DWORD size) {
  if (!text || !field || size == 0) return false;
  std::memset(field, 0, size);
  std::string ansi;
  if (!to_ansi(text, &ansi)) return false;
  // Cut at the last character boundary that fits. The boundary is found by
  // walking the characters: looking at the last kept byte alone would take
  // a second byte that has a lead byte's value for a lead byte and drop it,
  // leaving half a character behind.
  const size_t room = size - 1;
  // With size 4 the room is 3. For "abLT", where L is a lead byte, a and b are kept (2); the pair
  // would reach 4, so the cut is made at 2.
  size_t kept = 0;
  while (kept < ansi.size()) {
    // A lead byte that is the last byte of the text counts as a single byte.
    const size_t step = IsDBCSLeadByte(static_cast<BYTE>(ansi[kept])) && kept + 1 < ansi.size() ? 2 : 1;
    if (kept + step > room) break;
    kept += step;
  }
  std::memcpy(field, ansi.data(), kept);
  return true;
}

INT Sealmark_SetJobInfo(SealmarkSession* session, DWORD kind, LPCWSTR text1, LPCWSTR text2, LPCWSTR text3,
                        LPCWSTR text4) {
  if (!session || !text1 || !text2 || !text3 || !text4) return kSealmarkBadArgument;
  if (!session->handle) return kSealmarkNoHandle;
  if (kind != 1) return kSealmarkBadKind;
  BYTE info[kSealmarkJobInfoSize] = {};
  const DWORD size = kSealmarkJobInfoSize;
  // The first four bytes hold the block size and the next four hold the time, in seconds, cut to a
  // DWORD.
  std::memcpy(info, &size, 4);
  DWORD now = 0;
  {
    // The time records the library shares are read under their lock.
    DriverLockGuard lock(kLockJobMonitor);
    now = static_cast<DWORD>(std::time(nullptr));
  }
  std::memcpy(info + 4, &now, 4);
  const LPCWSTR texts[4] = {text1, text2, text3, text4};
  // One failed conversion fails the whole call before the plug-in is reached; the offset and size
  // of each field come from kSealmarkJobInfoText.
  for (int i = 0; i < 4; ++i)
    if (!CopyToAnsiField(texts[i], reinterpret_cast<char*>(info + kSealmarkJobInfoText[i][0]),
                         kSealmarkJobInfoText[i][1]))
      return kSealmarkPluginFailed;
  auto set = entry<QzwpkSetJobInfoFn>("QZWPK_SetJobInfo");
  return set && set(session->handle, info) ? kSealmarkOk : kSealmarkPluginFailed;
}

INT Sealmark_AddMarking(SealmarkSession* session, DWORD index, LPCWSTR text1, LPCWSTR text2, DWORD value) {
  if (!session || !text1 || !text2) return kSealmarkBadArgument;
  if (!session->handle) return kSealmarkNoHandle;
  // The index is checked against the count last stored by Sealmark_GetOutputCount; before that
  // call the count is 0, so only index 0 passes.
  if (index > session->output_count) return kSealmarkIndexTooHigh;
  std::string first, second;
  if (!to_ansi(text1, &first) || !to_ansi(text2, &second)) return kSealmarkTextConversion;
  auto add = entry<QzwpkAddTmFn>("QZWPK_AddTM");
  return add && add(session->handle, first.c_str(), second.c_str(), value, index) ? kSealmarkOk : kSealmarkPluginFailed;
}

namespace morva::pi {
// Reads g_plugin under the module lock so that a test sees a consistent value.
HMODULE sealmark_module_for_test() {
  DriverLockGuard lock(kLockModule);
  return g_plugin;
}
}  // namespace morva::pi
