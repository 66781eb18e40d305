// What the fax page and its dialogs share: the sheet's fax words, setting
// access, message boxes and the plain text checks.
#include "fax_dialogs.h"

#include <cstring>
#include <map>
#include <mutex>

#include "fax/fax_list.h"
#include "fax/fax_registry_lists.h"
#include "property_sheets/engine/sheet_records.h"
#include "property_sheets/engine/sheet_texts.h"
#include "property_sheets/pictures/picture_control.h"
#include "settings/common/common_utils.h"
#include "settings/database/ddd_queries.h"
#include "settings/common/module_state.h"
#include "settings/items/item_access.h"
#include "win/win.h"

using namespace morva::fax;

namespace fax_ui {
namespace {

// Keeps per-sheet fax words, wraps reads and writes of the sheet's settings, resource strings and
// message boxes for the fax page and its dialogs, and adds text checks that work on system ANSI
// bytes. Words live in a map keyed by the sheet's state pointer under one mutex: SheetWords
// creates an entry on first use, and ForgetSheetWords must be called before the state goes away or
// the entry stays. Setting reads and writes go through context_of, so they fail with false on a
// sheet without a devmode.
constexpr INT kCaption = 265;

// Guards only lookup, insertion and erase; std::map nodes do not move when other keys are added,
// so a pointer from SheetWords stays valid until that key is erased.
std::mutex g_words_lock;
std::map<SheetState*, FaxSheetWords> g_words;

// Null unless the window has a context whose current devmode is set.
SheetContext* context_of(HWND window) {
  SheetContext* c = GetSheetContext(window);
  return c && c->current.devmode ? c : nullptr;
}

}  // namespace

// operator[] default-constructs FaxSheetWords on a state's first call; returns null when the
// window has no sheet state.
FaxSheetWords* SheetWords(HWND window) {
  SheetState* state = GetSheetState(window);
  if (!state) return nullptr;
  std::lock_guard<std::mutex> hold(g_words_lock);
  return &g_words[state];
}

// Erasing a key that is absent, including null, does nothing.
void ForgetSheetWords(HWND window) {
  SheetState* state = GetSheetState(window);
  std::lock_guard<std::mutex> hold(g_words_lock);
  g_words.erase(state);
}

bool ReadNumber(HWND window, WORD ddmid, LONG* value) { return ReadSheetNumber(window, ddmid, value); }

// NumberOr(w, 377, 0) yields 0 whenever the read fails, so a failed read looks like a stored zero.
LONG NumberOr(HWND window, WORD ddmid, LONG fallback) {
  LONG v = 0;
  return ReadNumber(window, ddmid, &v) ? v : fallback;
}

bool HasStandardCoverFile(HWND window) {
  const SheetState* state = GetSheetState(window);
  if (!state || !state->database) return false;
  // The string from DddGetFieldString is freed with GlobalFree; an empty string counts as no cover
  // file.
  WCHAR* name = DddGetFieldString(&state->database->main, 28, 0);
  const bool named = name && *name;
  if (name) GlobalFree(name);
  return named;
}

void AvoidUnsendableCoverKind(HWND window) {
  // Writes 1 (type 8, size 1) only when there is no standard cover file and setting 377 reads 0 or
  // cannot be read.
  if (!HasStandardCoverFile(window) && NumberOr(window, 377, 0) == 0) WriteNumber(window, 377, 8, 1, 1);
}

bool ReadText(HWND window, WORD ddmid, std::u16string* text) {
  SheetContext* c = context_of(window);
  if (!c) return false;
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  // A nonzero return from GetItemValue means failure; only type 6 is read as a wide string, and a
  // null pointer gives empty text.
  if (GetItemValue(ddmid, c->current.devmode, c->current.printer_data, &type, &size, &v) || type != 6) return false;
  *text = v.ptr ? std::u16string(static_cast<LPCWSTR>(v.ptr)) : std::u16string();
  return true;
}

bool WriteNumber(HWND window, WORD ddmid, WORD type, DWORD size, LONG value) {
  return WriteSheetNumber(window, ddmid, type, size, value);
}

bool WriteText(HWND window, WORD ddmid, const std::u16string& text, DWORD max_bytes) {
  SheetContext* c = context_of(window);
  if (!c) return false;
  // Keeps room for the terminator: max_bytes 64 keeps 31 chars, and 31 chars plus the null is 64
  // bytes.
  std::u16string cut = text.substr(0, max_bytes / 2 - 1);
  LPCWSTR p = cut.c_str();
  const DWORD bytes = static_cast<DWORD>((cut.size() + 1) * sizeof(WCHAR));
  return SetItemValueRaw(ddmid, c->current.devmode, c->current.printer_data, 6, bytes, &p) == 0;
}

bool ReadLineSettings(HWND window, FaxLineSettings* line) {
  FaxLineSettings s{};
  std::u16string outside, extension;
  LONG w4111 = 0, w5142 = 0, w5144 = 0, w5145 = 0, w4142 = 0;
  // All seven settings must read; if any fails, *line is left untouched and false is returned.
  if (!ReadNumber(window, 4111, &w4111) || !ReadNumber(window, 5142, &w5142) || !ReadNumber(window, 5144, &w5144) ||
      !ReadNumber(window, 5145, &w5145) || !ReadNumber(window, 4142, &w4142) || !ReadText(window, 5141, &outside) ||
      !ReadText(window, 5143, &extension))
    return false;
  s.Word4111 = static_cast<WORD>(w4111);
  s.OutsideLineDial = static_cast<WORD>(w5142);
  s.ExtensionDial = static_cast<WORD>(w5144);
  s.DirectDial = static_cast<WORD>(w5145);
  s.Word4142 = static_cast<WORD>(w4142);
  // Copies at most 5 chars and no terminator; shorter prefixes are followed by zeros left by s{}.
  std::memcpy(s.OutsideLinePrefix, outside.c_str(), std::min<size_t>(outside.size(), 5) * sizeof(WCHAR));
  std::memcpy(s.ExtensionPrefix, extension.c_str(), std::min<size_t>(extension.size(), 5) * sizeof(WCHAR));
  *line = s;
  return true;
}

WORD FaxMode(HWND window) { return DirectFaxMode(window); }

BOOL SipFaxOn(HWND window) { return NumberOr(window, 4142, 0) == 1; }

std::u16string FaxUserKey(HWND window, UINT tail_id) {
  const SheetState* state = GetSheetState(window);
  WCHAR key[morva::fax::kFaxUserKeyChars] = {};
  const std::u16string tail = ResourceText(tail_id);
  // Empty result when there is no state, the tail resource is empty, or the key path lookup fails.
  if (!state || tail.empty() ||
      !morva::fax::GetFaxUserKeyPath(state->database, 1, tail.c_str(), key, morva::fax::kFaxUserKeyChars))
    return {};
  return key;
}

std::u16string ResourceText(UINT id) {
  WCHAR buffer[1024] = {};
  HMODULE module = GetResourceModule();
  // LoadStringW returns the char count, 0 on failure, so a missing string gives empty text; longer
  // strings are cut to 1023 chars.
  const INT n = module ? LoadStringW(module, id, buffer, 1024) : 0;
  return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

INT Warn(HWND owner, UINT id) {
  return ShowResourceMessageBox(owner, kCaption, nullptr, MB_ICONWARNING, static_cast<INT>(id), nullptr);
}

INT Ask(HWND owner, UINT id, UINT buttons) {
  return ShowResourceMessageBox(owner, kCaption, nullptr, buttons | MB_ICONINFORMATION, static_cast<INT>(id),
                                nullptr);
}

INT AskText(HWND owner, const std::u16string& text, UINT buttons) {
  // Passes the text itself rather than a resource id and adds no icon flag of its own.
  return ShowResourceMessageBox(owner, kCaption, nullptr, buttons, -3, text.c_str());
}

std::u16string ItemText(HWND window, INT id) {
  WCHAR buffer[1024] = {};
  const INT n = GetDlgItemTextW(window, id, buffer, 1024);
  return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

INT ValidateDialog(ControlEvent* event) {
  const ControlSet* set = GetDialogControlSet(event->window, event->kind);
  // 0 when the dialog has no control set; otherwise the result of dispatching validation to its
  // records.
  if (!set) return 0;
  return DispatchToControls(event, UM_VALIDATE_CONTROLS, 0, 0, set->records, set->count, 0);
}

void RequestRefresh(ControlEvent* event, const WORD* settings) {
  // settings must end with a zero WORD.
  INT n = 0;
  while (settings[n]) ++n;
  // GPTR zero-fills, so the unused last slot becomes the terminator: {5142, 5144, 0} gives n = 2
  // and three WORDs, the third zero.
  auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, (n + 1) * sizeof(WORD)));
  if (!list) return;
  std::memcpy(list, settings, n * sizeof(WORD));
  RefreshPageControls(event, list);
  GlobalFree(list);
}

INT PagePictureHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void* kind_data) {
  const UINT id = static_cast<UINT>(record->id);
  if (message == WM_INITDIALOG) {
    SubclassPictureControl(event->window, id, static_cast<const PictureKindData*>(kind_data), GetResourceModule());
  } else if (ShowsAgain(message, lParam) || message == WM_QUERYNEWPALETTE ||
             (message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) != GetDlgItem(event->window, record->id))) {
    InvalidatePicture(event->window, id);
  }
  return 0;
}

}  // namespace fax_ui

// ---- plain checks -------------------------------------------------------------------

namespace {

std::string to_ansi(const std::u16string& text, bool* ok) {
  *ok = true;
  if (text.empty()) return {};
  BOOL lost = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, &lost);
  // Fails when any char has no ANSI form (the default char was used) or conversion fails; empty
  // input succeeds.
  if (n <= 0 || lost) {
    *ok = false;
    return {};
  }
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string from_ansi(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// IsDBCSLeadByte uses the system ANSI code page, the same one CP_ACP uses.
bool lead_byte(char c) { return IsDBCSLeadByte(static_cast<BYTE>(c)) != 0; }

}  // namespace

// Returns 0 when accepted, 1 for a bad group and 2 for more than 19 commas. Groups hold up to 2
// chars and may not be empty; '#' or a leading '0' must open a group and be followed by a fitting
// char; '*' only ends a group. "12,#3" passes, "123" gives 1.
INT CheckRelayNumbers(const std::u16string& t) {
  INT commas = 0;
  INT chars = 0;
  const size_t n = t.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = t[i];
    const char16_t next = i + 1 < n ? t[i + 1] : 0;
    if (c == u',') {
      if (chars == 0) return 1;
      if (++commas > 19) return 2;
      chars = 0;
      continue;
    }
    if (c == u'#') {
      if (chars != 0 || !next || next == u'#' || next == u'*' || next == u',' || next == u'0') return 1;
      chars = 1;
      continue;
    }
    if (c == u'0' && chars == 0) {
      if (!next || next == u',' || next == u'0') return 1;
      chars = 1;
      continue;
    }
    if (c == u'*' && next && next != u',' && next != u'*') return 1;
    if (++chars > 2) return 1;
  }
  return 0;
}

// Empty means no password and is allowed; 1 to 3 chars are refused.
BOOL IsRefusedMailboxPassword(const std::u16string& text) { return !text.empty() && text.size() < 4; }

std::u16string FaxDisplayNumber(const FaxDestination& d, const std::u16string& outside, const std::u16string& extension,
                                BOOL four_digits, const std::u16string& speed_suffix, const std::u16string& ip_suffix) {
  const std::u16string number(d.Number);
  switch (d.Kind) {
    case kFaxKindSpeedDial: {
      std::u16string padded = number;
      const size_t width = four_digits ? 4 : 3;
      // Speed dials are zero-padded: "7" with four_digits becomes "0007" before the suffix.
      if (padded.size() < width) padded.insert(0, width - padded.size(), u'0');
      return padded + speed_suffix;
    }
    case kFaxKindIpAddress: return number + ip_suffix;
    default: return (d.Line == 2 ? outside : d.Line == 1 ? extension : std::u16string()) + number;
  }
}

std::u16string FitTextToBytes(const std::u16string& text, INT bytes, BOOL pad) {
  bool ok = true;
  // Only text before the first CR is used; failed conversion or negative bytes gives empty text.
  std::string a = to_ansi(text.substr(0, text.find(u'\r')), &ok);
  if (!ok || bytes < 0) return {};
  if (static_cast<INT>(a.size()) > bytes) {
    // Leaves up to 3 bytes for "...": bytes 8 and "abcdefghij" gives room 5, "abcde..." of 8
    // bytes; a lead byte at index 4 stops the cut at 4.
    const INT room = std::max(bytes - 3, 0);
    INT cut = 0;
    while (cut < room) {
      const INT step = lead_byte(a[static_cast<size_t>(cut)]) ? 2 : 1;
      if (cut + step > room) break;
      cut += step;
    }
    a = a.substr(0, static_cast<size_t>(cut)) + std::string("...").substr(0, static_cast<size_t>(bytes - cut));
  } else if (pad) {
    // Pads with spaces to exactly bytes.
    a.append(static_cast<size_t>(bytes) - a.size(), ' ');
  }
  return from_ansi(a);
}

// Returns the length of the part after the last backslash: "C:\forms\a.frm" gives folder
// "C:\forms", name "a" and 5; with no backslash the folder is the whole path.
INT SplitFormPath(const std::u16string& path, std::u16string* folder, std::u16string* name) {
  const size_t slash = path.rfind(u'\\');
  const std::u16string tail = slash == std::u16string::npos ? path : path.substr(slash + 1);
  if (folder) *folder = slash == std::u16string::npos ? path : path.substr(0, slash);
  if (name) *name = tail.substr(0, tail.find(u'.'));
  return static_cast<INT>(tail.size());
}

INT IsValidFormFileName(const std::u16string& path) {
  const size_t dot = path.find(u'.');
  // The whole path, folder included, must hold exactly one dot; 0 means valid, 1 invalid.
  if (dot == std::u16string::npos || path.find(u'.', dot + 1) != std::u16string::npos) return 1;
  std::u16string name;
  SplitFormPath(path, nullptr, &name);
  return name.size() <= 8 ? 0 : 1;
}

BOOL TextFitsLines(const std::u16string& text, INT bytes, INT lines) {
  bool ok = true;
  const std::string a = to_ansi(text, &ok);
  if (!ok) return FALSE;
  if (static_cast<INT>(a.size()) > 2 * lines * (bytes + 2) - 2) return FALSE;
  INT line = 1, used = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '\r' && i + 1 < a.size() && a[i + 1] == '\n') {
      ++i;
      ++line;
      used = 0;
      continue;
    }
    // A lead byte with a byte after it counts 2 and is never split across lines.
    const INT width = lead_byte(a[i]) && i + 1 < a.size() ? 2 : 1;
    if (used + width > bytes) {
      ++line;
      used = 0;
    }
    used += width;
    if (width == 2) ++i;
    if (line > lines) return FALSE;
  }
  return line <= lines;
}
