// The font substitution dialog: for each TrueType family installed on the
// screen the user picks a device font of the printer, or none. The rows
// show the printer's substitution table; OK writes the edited table back
// as the printer's data, where the graphics driver reads it for the next
// job.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "property_sheets/engine/sheet_fonts.h"
#include "property_sheets/engine/sheet_records.h"
#include "property_sheets/pages/document_pages.h"
#include "settings/common/module_state.h"
#include "settings/stores/font_substitution.h"
#include "win/controls.h"
#include "win/fonts.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/resources.h"
#include "win/spooler.h"

namespace {

constexpr INT kRows = 1223, kDeviceFonts = 1268, kDeviceFontLabel = 1303, kFaceHeading = 1318,
              kFontHeading = 1319;
constexpr INT kOkButton = 1307, kCancelButton = 1308, kDefaultsButton = 1309;
constexpr UINT kNoSubstitution = 81, kTabPosition = 2010, kWriteFailed = 9397;

// One installed TrueType family: `face` is the key looked up in the substitution table and the
// text left of the row's tab.
struct Family {
  std::u16string face;
  INT index = 0;  // 0 no substitution, n the n-th device font
};

// Working copy for one open dialog. A Family index n refers to device_fonts[n-1]. It also refers
// to combo entry n, because the combo holds the no-substitution text at 0 and then the device
// fonts in this order.
struct FontSubstitutionState {
  std::vector<Family> families;
  // Owned here and released by the destructor. update_row and DefaultsHandler free the old buffer
  // only after a replacement was obtained.
  WCHAR* table = nullptr;  // GlobalAlloc'ed pair list
  std::vector<std::u16string> device_fonts;
  ~FontSubstitutionState() { SafeGlobalFree(table); }
};

// One state per open dialog.
std::map<HWND, std::unique_ptr<FontSubstitutionState>>& states() {
  // Keyed by dialog window. Erasing a window that has no entry does nothing, so the several paths
  // that call free_state may overlap.
  static std::map<HWND, std::unique_ptr<FontSubstitutionState>> open;
  return open;
}
FontSubstitutionState* state_of(HWND dialog) {
  auto it = states().find(dialog);
  // nullptr when build_state failed at WM_INITDIALOG; every handler then ignores its event.
  return it == states().end() ? nullptr : it->second.get();
}
void free_state(HWND dialog) { states().erase(dialog); }

// Enumeration callback. It skips non-TrueType fonts and faces starting with '@', and returns 1 to
// keep enumerating. With DEFAULT_CHARSET a face is reported once per character set, so only its
// first report is kept.
int CALLBACK collect_family(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM lParam) {
  auto* families = reinterpret_cast<std::vector<Family>*>(lParam);
  if (!(type & TRUETYPE_FONTTYPE) || font->lfFaceName[0] == u'@') return 1;
  const std::u16string face(font->lfFaceName);
  const bool known = std::any_of(families->begin(), families->end(), [&](const Family& f) { return f.face == face; });
  if (!known) families->push_back(Family{face, 0});
  return 1;
}

// Fails as a whole when either the table or the device font names cannot be read. Dropping `s`
// then releases any table already fetched.
std::unique_ptr<FontSubstitutionState> build_state(const SheetState* sheet) {
  auto s = std::make_unique<FontSubstitutionState>();
  HDC dc = GetDC(nullptr);
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &all, collect_family, reinterpret_cast<LPARAM>(&s->families), 0);
  ReleaseDC(nullptr, dc);
  s->table = GetFontSubstitutionTable(sheet->printer);
  if (!s->table) return nullptr;
  if (!ReadDeviceFontNames(sheet->database, &s->device_fonts, false)) return nullptr;
  return s;
}

// Each family's index: the device font its table entry names exactly, or 0.
void map_families(FontSubstitutionState* s) {
  // The reset to 0 matters after defaults are loaded: a family absent from the new table must lose
  // its old choice. Example: with device_fonts {"A","B"} and a table pairing this face with "B",
  // index becomes 2. A value naming no known device font also leaves 0.
  for (Family& f : s->families) {
    f.index = 0;
    const WCHAR* value = FindMultiSzPairValue(s->table, f.face.c_str());
    if (!value) continue;
    for (size_t i = 0; i < s->device_fonts.size(); ++i)
      if (s->device_fonts[i] == value) {
        f.index = static_cast<INT>(i + 1);
        break;
      }
  }
}

// Reads combo entry `index`. An invalid index makes CB_GETLBTEXTLEN return CB_ERR, giving empty
// text. The buffer gets one extra char for the terminator and is trimmed afterwards. Row text
// therefore needs the combo filled first.
std::u16string choice_text(HWND dialog, INT index) {
  HWND list = GetDlgItem(dialog, kDeviceFonts);
  const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// Entry 0 is the no-substitution string, and each device font follows in vector order. Selection
// starts at 0.
void fill_device_fonts(HWND dialog, const FontSubstitutionState* s) {
  HWND list = GetDlgItem(dialog, kDeviceFonts);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  WCHAR none[256] = {};
  LoadStringW(GetResourceModule(), kNoSubstitution, none, 256);
  SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none));
  for (const std::u16string& name : s->device_fonts)
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  SendMessageW(list, CB_SETCURSEL, 0, 0);
}

std::u16string row_text(HWND dialog, const Family& f) { return f.face + u"\t" + choice_text(dialog, f.index); }

// Ignores out-of-range rows, e.g. when no family was found. The combo shows the family's index
// directly, since combo positions equal Family indices.
void select_row(HWND dialog, const FontSubstitutionState* s, INT row, BOOL editable) {
  if (row < 0 || row >= static_cast<INT>(s->families.size())) return;
  SendMessageW(GetDlgItem(dialog, kRows), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  SendMessageW(GetDlgItem(dialog, kDeviceFonts), CB_SETCURSEL, static_cast<WPARAM>(s->families[row].index), 0);
  EnableWindow(GetDlgItem(dialog, kDeviceFonts), editable);
  EnableWindow(GetDlgItem(dialog, kDeviceFontLabel), editable);
}

// The tab position comes from string resource kTabPosition, read as leading decimal digits. A
// missing or non-numeric string gives 0. MapDialogRect turns it into pixels for the headings.
void fill_rows(HWND dialog, const FontSubstitutionState* s) {
  WCHAR tab_text[16] = {};
  LoadStringW(GetResourceModule(), kTabPosition, tab_text, 16);
  LONG tab = 0;
  for (const WCHAR* p = tab_text; *p >= u'0' && *p <= u'9'; ++p) tab = tab * 10 + (*p - u'0');
  RECT units{0, 0, tab, 0};
  MapDialogRect(dialog, &units);
  const INT pixels = units.right;
  HWND face = GetDlgItem(dialog, kFaceHeading), font = GetDlgItem(dialog, kFontHeading);
  RECT a{}, b{};
  if (face && font && GetWindowRect(face, &a) && GetWindowRect(font, &b)) {
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    // The headings meet at the list's tab stop without covering each other.
    const INT left = a.left - origin.x + pixels - 2;
    MoveWindow(face, a.left - origin.x, a.top - origin.y, left - (a.left - origin.x), a.bottom - a.top, TRUE);
    MoveWindow(font, left, b.top - origin.y, b.right - origin.x - left, b.bottom - b.top, TRUE);
  }
  HWND rows = GetDlgItem(dialog, kRows);
  SendMessageW(rows, LB_RESETCONTENT, 0, 0);
  // The raw resource value is used here, not `pixels`.
  INT stop = tab;  // list box tab stops are in dialog units
  SendMessageW(rows, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  for (size_t i = 0; i < s->families.size(); ++i) {
    const std::u16string text = row_text(dialog, s->families[i]);
    const LRESULT at = SendMessageW(rows, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // Item data holds the family's index, so handlers map a row back to its family wherever the
    // list placed the string.
    if (at >= 0) SendMessageW(rows, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
  }
  SendMessageW(rows, LB_SETCURSEL, 0, 0);
}

// The row's family gets `index`: its table entry is replaced by the chosen
// device font, or removed for no substitution; the row shows the choice.
void update_row(HWND dialog, FontSubstitutionState* s, INT row, INT index, BOOL editable) {
  // A row whose item data is not a valid family index is ignored. If the table edit fails, table,
  // family and row stay unchanged.
  HWND rows = GetDlgItem(dialog, kRows);
  const LRESULT item = SendMessageW(rows, LB_GETITEMDATA, static_cast<WPARAM>(row), 0);
  if (item < 0 || item >= static_cast<LRESULT>(s->families.size())) return;
  Family& f = s->families[static_cast<size_t>(item)];
  // index - 1 because 0 means no substitution. Callers pass at most device_fonts.size(), from the
  // combo or the modulo in RowListHandler.
  const std::u16string font = index > 0 ? s->device_fonts[static_cast<size_t>(index - 1)] : std::u16string();
  WCHAR* edited = EditMultiSzPairList(s->table, f.face.c_str(), index > 0 ? font.c_str() : nullptr);
  if (!edited) return;
  SafeGlobalFree(s->table);
  s->table = edited;
  f.index = index;
  const std::u16string text = row_text(dialog, f);
  // Deleting the string drops its item data, so it is restored after reinserting at the same
  // position.
  SendMessageW(rows, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
  SendMessageW(rows, LB_INSERTSTRING, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(rows, LB_SETITEMDATA, static_cast<WPARAM>(row), item);
  select_row(dialog, s, row, editable);
}

// LB_ERR (-1) when no row is selected; callers check for negatives.
INT selected_row(HWND dialog) {
  return static_cast<INT>(SendMessageW(GetDlgItem(dialog, kRows), LB_GETCURSEL, 0, 0));
}

// Selection changes sync the combo. A double-click, allowed only with permission, cycles the
// family to the next choice.
INT RowListHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM, const ControlRecord*, const void*) {
  FontSubstitutionState* s = state_of(event->window);
  if (!s || message != WM_COMMAND) return 0;
  const INT row = selected_row(event->window);
  if (row < 0) return 0;
  if (HIWORD(wParam) == LBN_SELCHANGE) {
    select_row(event->window, s, row, event->permission);
  } else if (HIWORD(wParam) == LBN_DBLCLK && event->permission) {
    const INT item = static_cast<INT>(SendMessageW(GetDlgItem(event->window, kRows), LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
    if (item < 0 || item >= static_cast<INT>(s->families.size())) return 0;
    // Wraps past the last device font to no substitution. Example: with 3 device fonts, index 3
    // gives (3+1) % 4 = 0.
    const INT next = (s->families[static_cast<size_t>(item)].index + 1) % (static_cast<INT>(s->device_fonts.size()) + 1);
    update_row(event->window, s, row, next, event->permission);
  }
  return 0;
}

INT DeviceFontListHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM, const ControlRecord*,
                          const void*) {
  FontSubstitutionState* s = state_of(event->window);
  // Combo positions equal Family indices, so the selection is passed to update_row unchanged.
  if (!s || message != WM_COMMAND || HIWORD(wParam) != CBN_SELCHANGE || !event->permission) return 0;
  const INT row = selected_row(event->window);
  const INT index = static_cast<INT>(SendMessageW(GetDlgItem(event->window, kDeviceFonts), CB_GETCURSEL, 0, 0));
  if (row >= 0 && index >= 0) update_row(event->window, s, row, index, event->permission);
  return 0;
}

// OK: the table goes to the printer. A printer that cannot be opened for
// changes, or a refused write, is reported and the dialog stays open.
INT OkHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM, const ControlRecord*, const void*) {
  // Without state, sheet or permission the dialog closes without writing.
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return 0;
  FontSubstitutionState* s = state_of(event->window);
  SheetState* sheet = GetSheetState(event->window);
  if (s && sheet && event->permission) {
    HANDLE printer = document_pages::OpenPrinterForChanges(sheet);
    // Only a result of exactly 1 counts as written. The printer handle is closed before any
    // warning is shown.
    const INT written = printer ? WriteFontSubstitutionTable(printer, s->table) : 0;
    if (printer) ClosePrinter(printer);
    if (written != 1) {
      document_pages::Warn(event->window, kWriteFailed);
      return 0;
    }
  }
  free_state(event->window);
  EndDialog(event->window, kOkButton);
  return 0;
}

// Discards every edit: the table goes with the state, and nothing reaches the printer.
INT CloseHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM, const ControlRecord*, const void*) {
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return 0;
  free_state(event->window);
  EndDialog(event->window, kCancelButton);
  return 0;
}

// The table is replaced by one built from the sheet's database. Families are remapped and rows
// rebuilt with the combo filled at init. Nothing is written until OK.
INT DefaultsHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM, const ControlRecord*, const void*) {
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return 0;
  FontSubstitutionState* s = state_of(event->window);
  SheetState* sheet = GetSheetState(event->window);
  if (!s || !sheet) return 0;
  SetFocus(GetDlgItem(event->window, kDefaultsButton));
  WCHAR* defaults = BuildFontSubstitutionTable(sheet->database);
  if (!defaults) return 0;
  SafeGlobalFree(s->table);
  s->table = defaults;
  map_families(s);
  fill_rows(event->window, s);
  select_row(event->window, s, 0, event->permission);
  return 0;
}

constexpr WORD kKeepEnabled = kFlagKeepEnabled;
constexpr INT kHelp[] = {1267, 4100, 1223, 4100, 1318, 4105, 1319, 4108, 1303, 4110, 1268, 4110,
                         1307, 4120, 1308, 4130, 1309, 4140, 1341, 7777, 0, 0};
constexpr ControlRecord kRecords[] = {
    {kRows, 0, nullptr, kControlListBox, RowListHandler, nullptr, kNone, kNone, &kKeepEnabled},
    {kDeviceFonts, 0, nullptr, kControlListBox, DeviceFontListHandler, nullptr, kNone, kNone, nullptr},
    {kOkButton, 0, nullptr, kControlCommand, OkHandler, nullptr, kNone, kNone, nullptr},
    {kCancelButton, 0, nullptr, kControlCommand, CloseHandler, nullptr, kNone, kNone, &kKeepEnabled},
    {kDefaultsButton, 0, nullptr, kControlCommand, DefaultsHandler, nullptr, kNone, kNone, nullptr},
};

}  // namespace

const ControlSet kFontSubstitutionControls{kRecords, static_cast<INT>(std::size(kRecords)), 4150, kHelp, nullptr, 0};

// Every message is passed on to RunEngineDialog, after this proc's own handling.
INT_PTR FontSubstitutionDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* context = reinterpret_cast<SheetContext*>(lParam);
    // Stored before the state is built, so it is there even when building fails.
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    if (context && context->state) {
      if (auto built = build_state(context->state)) {
        FontSubstitutionState* s = built.get();
        states()[window] = std::move(built);
        // The combo must be filled before fill_rows, because row text reads its choice strings
        // from the combo.
        fill_device_fonts(window, s);
        map_families(s);
        fill_rows(window, s);
        select_row(window, s, 0, context->state->can_edit);
      }
    }
  } else if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    // Both the cancel command and window destruction free the state. A second call finds no entry
    // and does nothing.
    free_state(window);
  } else if (message == WM_DESTROY) {
    free_state(window);
  }
  return RunEngineDialog(window, message, wParam, lParam, 23, kDialogTypeDialog);
}
