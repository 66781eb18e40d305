// The address-book dialog of the fax page: the source (an address-book file
// or the device's own address book), the file, and the button that runs the
// outside address-book library over the destination list.
#include <string>
#include <vector>

#include "fax/fax_address_book.h"
#include "fax/fax_list.h"
#include "fax/fax_phonebook.h"
#include "fax/fax_registry_lists.h"
#include "fax/ui/fax_pages.h"
#include "fax/ui/fax_text_input.h"
#include "fax_dialogs.h"
#include "property_sheets/engine/sheet_texts.h"
#include "settings/common/common_utils.h"
#include "win/controls.h"
#include "win/win.h"

using namespace morva::fax;
using namespace fax_ui;

namespace {

// Control ids of the page: the two source radio buttons, the path drop-down and its label, and the
// run and browse buttons.
constexpr INT kDeviceSource = 4910, kFileSource = 4911, kFile = 4008, kFileLabel = 4050, kRun = 4005, kBrowse = 4009;

// True for the messages after which the controls show the settings again: the page becoming
// active, and the engine's refresh and restore messages.
bool wants_display(UINT message, LPARAM lParam) {
  return IsNotifyCode(message, lParam, PSN_SETACTIVE) || message == UM_REFRESH_CONTROLS ||
         message == UM_RESTORE_CONTROLS;
}
bool clicked(UINT message, WPARAM wParam) { return message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED; }

// At most ten paths are stored and listed; the list is cut to this count when a path is put in.
constexpr INT kMaxFiles = 10;
// Byte size of each stored path and of setting 1799: 522 bytes are 261 WCHARs, room for a
// 260-character path and its terminator.
constexpr DWORD kFileBytes = 522;
constexpr INT kPathLimit = 260;  // characters of a typed path, and its ANSI bytes
// UM_SELECT_FILE is answered by FileHandler by selecting the file setting's item again.
constexpr UINT kClearFiles = 5223, kClearFilesQuestion = 5224, UM_SELECT_FILE = 2536, kBadPath = 5041;

// A path of blanks only counts as no path.
bool blank(const std::u16string& text) { return text.empty() || IsBlankText(text.c_str()); }
// Paths are compared without regard to case, so a path that differs only in case is treated as the
// same file.
bool same(const std::u16string& a, const std::u16string& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// The user's key of the stored address-book files.
std::u16string files_key(HWND window) { return FaxUserKey(window, 4649); }

// The paths of the drop-down (its last item clears them).
std::vector<std::u16string> file_items(HWND window) {
  HWND combo = GetDlgItem(window, kFile);
  std::vector<std::u16string> out;
  const INT n = static_cast<INT>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  // Stops before the last item, the clearing item. A list of three items gives two paths; a list
  // holding only the clearing item gives none.
  for (INT i = 0; i + 1 < n; ++i) {
    // The item's length sizes a buffer one character longer, for the terminator CB_GETLBTEXT
    // writes.
    std::u16string text(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)), u'\0');
    std::vector<WCHAR> buffer(text.size() + 1);
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.data()));
    out.emplace_back(buffer.data());
  }
  return out;
}

// The drop-down's edit text, at most `limit` characters.
std::u16string typed_path(HWND window, INT limit) {
  // The zeroed buffer of limit + 1 characters lets GetDlgItemTextW cut a longer text at `limit`
  // and still end it.
  std::vector<WCHAR> text(static_cast<size_t>(limit) + 1, 0);
  GetDlgItemTextW(window, kFile, text.data(), limit + 1);
  return text.data();
}

void put_path(HWND window, const std::u16string& text) {
  HWND combo = GetDlgItem(window, kFile);
  SetWindowTextW(combo, text.c_str());
  // The caret goes behind the last character. Start and end are equal, so nothing is selected.
  const WORD end = static_cast<WORD>(text.size());
  SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(end, end));
}

// A typed path must have an ANSI form of at most 260 bytes: a longer one
// is cut there (a double-byte character stays whole), one without an ANSI
// form gives way to the text accepted before. 0 accepted, 1 taken back,
// 2 cut.
INT check_typed_path(HWND window, const std::u16string& previous) {
  const std::u16string text = ItemText(window, kFile);
  LPSTR bytes = nullptr;
  INT length = 0;
  // An empty text is not converted. `length` stays 0 and the text is accepted below.
  if (!text.empty() && (!WideToMultiByteStrict(text.c_str(), &bytes, &length) || !bytes)) {
    put_path(window, previous);
    return 1;
  }
  // The ANSI bytes were only needed for their count; they are freed once the text is accepted.
  if (length <= kPathLimit) {
    if (bytes) GlobalFree(bytes);
    return 0;
  }
  INT cut = 0;
  // Walks whole characters. A lead byte with a byte after it counts 2 and stops the walk when it
  // would pass 260. Example: 262 bytes with a lead byte at 259 give cut = 259.
  while (cut < length) {
    const INT width = IsDBCSLeadByte(static_cast<BYTE>(bytes[cut])) && cut + 1 < length ? 2 : 1;
    if (cut + width > kPathLimit) break;
    cut += width;
  }
  std::u16string kept(static_cast<size_t>(cut), u'\0');
  // `kept` holds `cut` characters, enough because each character takes at least one byte. A failed
  // conversion returns 0 and leaves an empty path.
  const INT n = MultiByteToWideChar(CP_ACP, 0, bytes, cut, kept.data(), cut);
  GlobalFree(bytes);
  kept.resize(static_cast<size_t>(std::max(n, 0)));
  put_path(window, kept);
  return 2;
}

// The run button: with a file source it needs a path and files allowed.
void enable_run(HWND window) {
  // Acts only with the file source (setting 1890 = 1). Otherwise the run button keeps the state
  // apply_source gave it.
  if (NumberOr(window, 1890, 0) != 1) return;
  std::u16string path;
  ReadText(window, 1799, &path);
  EnableWindow(GetDlgItem(window, kRun), !blank(path) && NumberOr(window, 5211, 0) != 1);
}

// Which controls the source leaves usable.
void apply_source(HWND window) {
  const LONG source = NumberOr(window, 1890, 0);
  const bool no_files = NumberOr(window, 5211, 0) == 1;
  // With 1890 nonzero and 5211 not 1, the file controls are usable. Example: source 1 with 5211 =
  // 1 disables the label, the drop-down and the run button.
  const bool file = source != 0 && !no_files;
  EnableWindow(GetDlgItem(window, kFileLabel), file);
  EnableWindow(GetDlgItem(window, kFile), file);
  EnableWindow(GetDlgItem(window, kRun), source == 0 || file);
  enable_run(window);
}

// Selects the item naming the file setting, else shows the setting's text.
void select_file(HWND window) {
  std::u16string path;
  ReadText(window, 1799, &path);
  HWND combo = GetDlgItem(window, kFile);
  const std::vector<std::u16string> items = file_items(window);
  INT at = -1;
  // The first item that matches the setting, case-insensitively, is taken.
  for (size_t i = 0; i < items.size() && at < 0; ++i)
    if (same(items[i], path)) at = static_cast<INT>(i);
  // With no match, index -1 clears the selection, and the setting's text is shown in the edit
  // instead.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  if (at < 0) SetWindowTextW(combo, path.c_str());
  enable_run(window);
}

// The stored files (the setting's file among them, first unless a stored
// one replaces it), then the item that clears them.
void fill_files(HWND window) {
  HWND combo = GetDlgItem(window, kFile);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  std::vector<std::u16string> stored;
  const std::u16string key = files_key(window);
  if (!key.empty()) {
    std::vector<std::vector<WCHAR>> texts(kMaxFiles, std::vector<WCHAR>(kFileBytes / sizeof(WCHAR)));
    LPWSTR buffers[kMaxFiles];
    for (INT i = 0; i < kMaxFiles; ++i) buffers[i] = texts[static_cast<size_t>(i)].data();
    // Up to ten stored paths are read, each into a buffer of 522 bytes. `n` is how many were
    // found.
    const INT n = ReadNumberedStrings(key.c_str(), kAddressBookValuePrefix, buffers, kFileBytes, kMaxFiles);
    for (INT i = 0; i < n; ++i) stored.emplace_back(buffers[i]);
  }
  std::u16string path;
  ReadText(window, 1799, &path);
  std::vector<std::u16string> items;
  for (const std::u16string& s : stored)
    if (!same(s, path)) items.push_back(s);
  // A stored first path replaces the setting when the setting does not begin with ':' and differs
  // from it. Example: stored {A, B} and setting C give items {A, C, B}; A is selected and becomes
  // the setting. A setting ":X" gives {":X", A, B} and stays.
  const bool replace = (path.empty() || path[0] != u':') && !stored.empty() && !same(stored[0], path);
  if (blank(path)) {
    // With no path and nothing stored, a file source cannot run.
    if (stored.empty() && NumberOr(window, 1890, 0) == 1) EnableWindow(GetDlgItem(window, kRun), FALSE);
  } else {
    items.insert(items.begin() + (replace && !items.empty() ? 1 : 0), path);
    if (items.size() > kMaxFiles) items.resize(kMaxFiles);
  }
  for (const std::u16string& item : items) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  const std::u16string clear = ResourceText(kClearFiles);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(clear.c_str()));
  // The first item is selected. When stored[0] replaces the setting, that item is stored[0], so
  // the selection and the rewritten setting agree.
  if (!items.empty()) SendMessageW(combo, CB_SETCURSEL, 0, 0);
  if (replace) WriteText(window, 1799, stored[0], kFileBytes);
}

// Keeps the chosen file first in the stored list.
void save_files(HWND window) {
  std::u16string path;
  ReadText(window, 1799, &path);
  std::vector<std::u16string> items = file_items(window);
  std::vector<std::u16string> list;
  // The setting's path goes first, then the drop-down's paths other than it, ten in all at most.
  // After the list has been cleared, only the path is stored.
  if (!blank(path)) list.push_back(path);
  for (const std::u16string& item : items)
    if (list.size() < kMaxFiles && !(!blank(path) && same(item, path))) list.push_back(item);
  std::vector<LPCWSTR> strings;
  for (const std::u16string& s : list) strings.push_back(s.c_str());
  const std::u16string key = files_key(window);
  // The pointers in `strings` point into `list`, which lives until the write returns.
  if (!key.empty())
    WriteNumberedStrings(key.c_str(), kAddressBookValuePrefix, strings.data(), static_cast<INT>(strings.size()));
}

INT AddressBookDialogHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord*,
                             const void*) {
  HWND window = event->window;
  SheetState* state = GetSheetState(window);
  // Hides both radio buttons, so the user-default sheet offers no choice of source.
  if (message == WM_INITDIALOG && state && state->mode == kSheetModeUserDefault) {
    // The sheet of the user's defaults has no device to ask.
    ShowWindow(GetDlgItem(window, kDeviceSource), SW_HIDE);
    ShowWindow(GetDlgItem(window, kFileSource), SW_HIDE);
  }
  if (message == WM_INITDIALOG || wants_display(message, lParam)) apply_source(window);
  // Leaving the page stores the file list with the chosen file first.
  if (IsNotifyCode(message, lParam, PSN_KILLACTIVE)) save_files(window);
  return 0;
}

INT SourceHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord*,
                  const void*) {
  HWND window = event->window;
  if (wants_display(message, lParam)) {
    const LONG source = NumberOr(window, 1890, 0);
    // Any value but 1 shows the device source checked.
    CheckDlgButton(window, kDeviceSource, source == 1 ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(window, kFileSource, source == 1 ? BST_CHECKED : BST_UNCHECKED);
    return 0;
  }
  SheetState* state = GetSheetState(window);
  // Clicks are ignored on the user-default sheet, so its source is never written here.
  if (clicked(message, wParam) && !(state && state->mode == kSheetModeUserDefault)) {
    // The file radio button writes 1, the device button 0. The controls are then enabled to match.
    WriteNumber(window, 1890, 3, 2, LOWORD(wParam) == kFileSource ? 1 : 0);
    apply_source(window);
  }
  return 0;
}

INT FileHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord*, const void*) {
  HWND window = event->window;
  HWND combo = GetDlgItem(window, kFile);
  if (message == WM_INITDIALOG) {
    fill_files(window);
    return 0;
  }
  if (wants_display(message, lParam) || message == UM_SELECT_FILE) {
    select_file(window);
    return 0;
  }
  // The check runs only while the drop-down is enabled, or when the dialog validates all of its
  // controls.
  if (message == UM_VALIDATE_CONTROLS ||
      (message == WM_COMMAND && HIWORD(wParam) == CBN_KILLFOCUS && IsWindowEnabled(combo))) {
    // A path without an ANSI form is refused; a good one becomes the file.
    const std::u16string typed = typed_path(window, kPathLimit);
    // With no range lists and kTextEmptyValid, this passes any text that has an ANSI form, an
    // empty one included.
    if (!ValidateTextInput(typed.c_str(), nullptr, nullptr, nullptr, nullptr, kTextEmptyValid, 0)) {
      // The warning shows only when focus leaves. During dialog validation the nonzero result
      // alone stops the caller, BrowseButton among them.
      if (message != UM_VALIDATE_CONTROLS) Warn(window, kBadPath);
      SetFocus(combo);
      return 1;
    }
    std::u16string path;
    ReadText(window, 1799, &path);
    // A path that differs from the setting only in case is not written.
    if (!same(typed, path)) WriteText(window, 1799, typed, kFileBytes);
    select_file(window);
    return 0;
  }
  if (message != WM_COMMAND) return 0;
  const WORD code = HIWORD(wParam);
  if (code == CBN_EDITCHANGE || code == EN_CHANGE) {
    std::u16string path;
    ReadText(window, 1799, &path);
    // Only a text accepted as typed is stored and marks the sheet changed. A text taken back or
    // cut is not written at this point.
    if (check_typed_path(window, path) == 0) {
      WriteText(window, 1799, typed_path(window, kPathLimit), kFileBytes);
      SendMessageW(GetParent(window), PSM_CHANGED, reinterpret_cast<WPARAM>(window), 0);
    }
    enable_run(window);
  } else if (code == CBN_CLOSEUP) {
    select_file(window);
  } else if (code == CBN_SELENDOK || code == CBN_SELCHANGE) {
    const INT at = static_cast<INT>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    const INT count = static_cast<INT>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    if (at < 0) return 0;
    // The last item clears the list: on yes, items are deleted from the front until only the
    // clearing item is left.
    if (at == count - 1) {
      // The clearing item: the typed path stays the file.
      if (Ask(window, kClearFilesQuestion, MB_YESNO) == IDYES)
        while (SendMessageW(combo, CB_GETCOUNT, 0, 0) > 1) SendMessageW(combo, CB_DELETESTRING, 0, 0);
      // The selection is made again both at once and through the posted message.
      PostMessageW(combo, UM_SELECT_FILE, 0, 0);
      select_file(window);
      return 0;
    }
    const std::vector<std::u16string> items = file_items(window);
    std::u16string path;
    ReadText(window, 1799, &path);
    // Choosing the item that already names the file writes nothing and requests no refresh.
    if (static_cast<size_t>(at) < items.size() && !same(items[static_cast<size_t>(at)], path)) {
      WriteText(window, 1799, items[static_cast<size_t>(at)], kFileBytes);
      const WORD changed[] = {1799, 0};
      RequestRefresh(event, changed);
    }
    enable_run(window);
  }
  return 0;
}

constexpr CommandItem kOkCommand{kCommandOk, nullptr};

// The file's name and folder are held to their lengths (message 448); a
// longer whole path is refused by its setting with the same message.
constexpr FileDialogCommand kBrowseFile{4523, 4524, 1, kPathLimit, kPathLimit, kPathLimit, 448, kNone, 1799,
                                        kNone, 0, 4541, -1, 4525, nullptr, 0, 0, 1799, 0xC, nullptr, nullptr, 0};
// The browse button's file dialog, run through the engine's open-file command with kBrowseFile.
constexpr CommandItem kBrowseCommand{kCommandOpenFile, &kBrowseFile};

// Browse: the typed path is checked first; the file dialog starts from the
// path without its leading ":"; a cancelled dialog leaves the file as it was.
INT BrowseButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                 const void*) {
  if (!clicked(message, wParam)) return 0;
  HWND window = event->window;
  // A typed path that fails the check stops the browse before any dialog opens.
  if (FileHandler(event, UM_VALIDATE_CONTROLS, 0, 0, record, nullptr)) return 0;
  std::u16string before;
  ReadText(window, 1799, &before);
  if (!before.empty() && before[0] == u':') WriteText(window, 1799, before.substr(1), kFileBytes);
  RunCommandItem(event, message, wParam, lParam, record, &kBrowseCommand);
  // Any result but 1 counts as cancelled and puts back the path, leading ':' included.
  if (event->command_result != 1) {
    WriteText(window, 1799, before, kFileBytes);
    return 0;
  }
  const WORD changed[] = {1799, 0};
  RequestRefresh(event, changed);
  std::u16string path;
  ReadText(window, 1799, &path);
  // After the dialog, a blank path leaves the run button usable only with the device source.
  if (blank(path)) EnableWindow(GetDlgItem(window, kRun), NumberOr(window, 1890, 0) != 1);
  select_file(window);
  return 0;
}

INT RunButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
              const void*) {
  if (!clicked(message, wParam)) return 0;
  HWND window = event->window;
  SheetContext* c = GetSheetContext(window);
  if (!c || !c->state) return 0;
  const bool file = NumberOr(window, 1890, 0) == 1;
  std::u16string path;
  if (file) {
    // With the file source, every control is validated first; a refused control stops the run.
    if (ValidateDialog(event)) return 0;
    save_files(window);
    ReadText(window, 1799, &path);
    // The path passed on loses its leading ':', but the setting keeps it.
    if (!path.empty() && path[0] == u':') path.erase(0, 1);  // the colon is not part of the name
  }
  // `path` outlives RunAddressBook, so its c_str pointer stays valid for the whole call. The help
  // file is passed only when it is not empty.
  AddressBookRequest request{{window, c->state->database, c->state->port_name, c->current.devmode,
                              c->current.printer_data, c->current.fax_list},
                             file ? path.c_str() : nullptr,
                             c->state->help_file[0] ? c->state->help_file : nullptr,
                             TestCapabilityBit(&c->state->capabilities, 0xFFFF0029),
                             TestCapabilityBit(&c->state->capabilities, 0xFFFF0040),
                             nullptr};
  // Starts at 1; RunAddressBook may set it to 0 to keep the dialog open.
  INT closes = 1;
  const INT ran = RunAddressBook(request, &closes);
  // The sheet's words record 1 only when RunAddressBook returned 1.
  if (FaxSheetWords* words = SheetWords(window)) words->address_book_result = ran == 1 ? 1 : 0;
  if (!closes && !file) SetFocus(GetDlgItem(window, kFile));
  // When the library asks for it, the dialog closes as if OK had been pressed.
  if (closes) RunCommandItem(event, message, wParam, lParam, record, &kOkCommand);
  return 0;
}

// One record per control, binding its id to its handler and kind. The drop-down also names its
// label.
constexpr ControlRecord kAddressBookRecords[] = {
    {kDialogRecordId, 0, nullptr, 0, AddressBookDialogHandler, nullptr, kNone, kNone, nullptr},
    {kDeviceSource, 0, nullptr, kControlRadioGroup, SourceHandler, nullptr, kNone, kNone, nullptr},
    {kFileSource, 0, nullptr, kControlRadioGroup, SourceHandler, nullptr, kNone, kNone, nullptr},
    {kFile, 0, nullptr, kControlDropDown, FileHandler, nullptr, kFileLabel, kNone, nullptr},
    {kBrowse, 0, nullptr, kControlCommand, BrowseButton, nullptr, kNone, kNone, nullptr},
    {kRun, 0, nullptr, kControlCommand, RunButton, nullptr, kNone, kNone, nullptr},
};
// Pairs of control id and help id, ended by 0, 0.
constexpr INT kAddressBookHelp[] = {kDeviceSource, 50400, kFileSource, 50500, kFile, 30150, kFileLabel, 30150,
                                    4009, 30160, kRun, 50600, 0, 0};

}  // namespace

// The record count comes from the array's size, so a new record needs no other change.
const ControlSet kAddressBookSet{kAddressBookRecords,
                                 static_cast<INT>(sizeof kAddressBookRecords / sizeof kAddressBookRecords[0]), 0,
                                 kAddressBookHelp, nullptr, 0};
