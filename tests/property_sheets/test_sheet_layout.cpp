// Both sheets as a user sees them, whole: every page of the document and
// device sheets, every dialog a push button on them opens (nested sheets
// page by page), the dialogs the cover sheet opens in turn, each job type's
// dialog, the custom paper's size dialog as the paper is chosen, Edit Stamp
// with a stamp chosen and the fax dialogs with a destination listed (the
// number typed again, the phonebook tool's wait, the notice of a sender no
// longer stored), on the demo model and on models with every optional
// setting, picture and option, editable and read-only. On each window: every
// visible text fits its control in the font it is painted in (the choices of
// drop-downs, those their owner draws too, list rows at their tab stops,
// tabs and read-only entries), no two visible controls overlap (but a group
// box and what it holds), every control lies inside its window, every label
// whose record names an access key shows one and no access key is used
// twice, every enabled control a user can work has a record that holds a
// setting, handles it or runs a command, every check box and every radio
// group shows its setting, every list box shows its rows (or a scroll bar
// and at least two), every preview draws a picture and the print preview as
// many pages a sheet as the settings say, each numbered in the place the
// page order gives it, every control of a setting is enabled just when the
// model's rules leave the setting open, edits, sliders and up-downs show
// their setting's value, and the read-only window shows exactly what the
// editable one shows, disabled. Each editable window is then walked through
// its other states: each value of every list and drop-down in turn (a dozen
// spread over long lists), the other state of every check box and radio
// button, a value typed into every edit and every drop-down that takes
// typing, every slider dragged to its ends and every up-down clicked, every
// rule checked again after each (and a typed value that no message refused
// shown and stored as typed); the pages behind a button walked again with a
// choice that opens their controls (Image... with custom adjustment); on the
// document sheet's pages two lists' values one after the other, without
// going back between them; every enabled push button of every dialog but
// those that close it is clicked and must show an effect, and a file dialog
// it opens is answered with a file once. Both sheets are then closed with
// another value of every control chosen (OK; Apply and Cancel on the device
// sheet) and opened again: every page shows what it showed. The walk covers
// the demo printer, the demo fax device (its fax sheet too) and models with
// every optional part; sequences of choices on the paper page end in a print
// the printed-job rule judges, and each rule is shown to find a fault
// planted of its kind. Each window, and each state that shows a fault, is
// written as a PNG file (bin/pictures/layout/); MORVA_FULL_WALK set walks
// every value and every pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fax/fax_registry_lists.h"
#include "gfx_demo.h"
#include "preview_art.h"
#include "printed_job.h"
#include "png_file.h"
#include "printer_dc.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/pictures/preview_tables.h"
#include "sheet_picture_host.h"
#include "settings/items/item_access.h"
#include "settings/items/item_info.h"
#include "settings/constraints/conflict_check.h"
#include "settings/constraints/conflict_report.h"
#include "settings/common/common_utils.h"
#include "sheet_ui_fixture.h"
#include "temp_root.h"
#include "win/spooler.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;
namespace pictures = morva::sheet_pictures;
namespace fax = morva::fax;

std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

std::string picture(const std::string& name) {
  const std::string folder = std::string(MORVA_BIN_DIR) + "/pictures/layout";
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

// A window's own child controls.
std::vector<HWND> children(HWND window) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetParent(c) == window) out.push_back(c);
  return out;
}

std::u16string class_of(HWND w) {
  WCHAR name[64] = {};
  GetClassNameW(w, name, 64);
  return name;
}

LONG style_of(HWND w) { return GetWindowLongW(w, GWL_STYLE); }
bool visible(HWND w) { return (style_of(w) & WS_VISIBLE) != 0; }

bool is_button(HWND w, LONG type) { return class_of(w) == WC_BUTTONW && (style_of(w) & BS_TYPEMASK) == type; }
bool is_group_box(HWND w) { return is_button(w, BS_GROUPBOX); }
bool is_push_button(HWND w) { return is_button(w, BS_PUSHBUTTON) || is_button(w, BS_DEFPUSHBUTTON); }

// The text as drawn: "&&" is one "&", a single "&" marks the access key.
std::u16string drawn_text(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

bool shows_access_key(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return true;
    ++i;
  }
  return false;
}

RECT rect_in(HWND window, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A drop-down's closed field (its window reaches down over its list).
RECT combo_rect(HWND window, HWND control) {
  RECT r = rect_in(window, control);
  if (class_of(control) == WC_COMBOBOXW && (style_of(control) & CBS_DROPDOWNLIST) != CBS_SIMPLE) {
    const LRESULT item = SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    if (item > 0) r.bottom = std::min<LONG>(r.bottom, r.top + static_cast<LONG>(item) + 6);
  }
  return r;
}

// A group box, or a picture the texts stand on (a bitmap, or a frame
// without text that its dialog paints), and a control wholly inside it.
bool holds(const RECT& outer, const RECT& inner, HWND box) {
  const LONG type = style_of(box) & SS_TYPEMASK;
  const bool picture =
      class_of(box) == WC_STATICW && (type == SS_BITMAP || (type <= SS_SIMPLE && ui::text(box).empty()));
  return (is_group_box(box) || picture) && inner.left >= outer.left && inner.right <= outer.right &&
         inner.top >= outer.top && inner.bottom <= outer.bottom;
}

// An up-down control and the entry it is attached to.
bool buddies(HWND updown, HWND other) {
  return class_of(updown) == UPDOWN_CLASSW &&
         reinterpret_cast<HWND>(SendMessageW(updown, UDM_GETBUDDY, 0, 0)) == other;
}

// The font a control is painted in: its own, else the default GUI font.
HGDIOBJ font_of(HWND control) {
  const auto own = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
  return own ? own : GetStockObject(DEFAULT_GUI_FONT);
}

LONG text_width(HWND control, const std::u16string& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font_of(control));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<INT>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

std::u16string list_item(HWND control, UINT length_message, UINT text_message, INT i) {
  const LRESULT n = SendMessageW(control, length_message, static_cast<WPARAM>(i), 0);
  if (n <= 0) return {};
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  SendMessageW(control, text_message, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
  s.resize(std::char_traits<char16_t>::length(s.c_str()));
  return s;
}

// The tab stops list boxes were given, as the audit saw them set.
std::map<HWND, std::vector<INT>>& tab_stops() {
  static std::map<HWND, std::vector<INT>> stops;
  return stops;
}

// The right end of what an owner-drawn choice or row inks when its owner
// draws it as painting does, in the control's font, into a row far wider
// than the control: 0 when nothing is inked.
LONG inked_right(HWND control, INT item, LONG height) {
  constexpr LONG kWide = 1200;
  HDC screen = GetDC(control);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kWide, height);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  HGDIOBJ old_font = SelectObject(dc, font_of(control));
  RECT row{0, 0, kWide, height};
  FillRect(dc, &row, GetSysColorBrush(COLOR_WINDOW));
  const bool list = class_of(control) == WC_LISTBOXW;
  const auto data =
      static_cast<ULONG_PTR>(SendMessageW(control, list ? LB_GETITEMDATA : CB_GETITEMDATA, static_cast<WPARAM>(item), 0));
  DRAWITEMSTRUCT draw{static_cast<UINT>(list ? ODT_LISTBOX : ODT_COMBOBOX), static_cast<UINT>(GetDlgCtrlID(control)),
                      static_cast<UINT>(item), ODA_DRAWENTIRE, list ? 0u : ODS_COMBOBOXEDIT, control, dc, row, data};
  SendMessageW(GetParent(control), WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
  SelectObject(dc, old_font);
  SelectObject(dc, old_bitmap);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kWide;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<DWORD> pixels(static_cast<size_t>(kWide * height));
  GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(control, screen);
  // The row's far end is its background.
  LONG right = 0;
  for (LONG y = 0; y < height; ++y) {
    const DWORD background = pixels[static_cast<size_t>(y * kWide + kWide - 1)];
    for (LONG x = kWide - 1; x > right; --x)
      if (pixels[static_cast<size_t>(y * kWide + x)] != background) {
        right = x + 1;
        break;
      }
  }
  return right;
}

// (a2) The texts of drop-downs (every choice in the closed field), of list
// rows (each part after a tab from its stop) and of read-only entries,
// measured as they are painted; a fault per text cut.
std::vector<std::string> value_faults(HWND control) {
  std::vector<std::string> out;
  const std::u16string cls = class_of(control);
  const LONG style = style_of(control);
  RECT client{};
  GetClientRect(control, &client);
  auto cut = [&](const std::u16string& text, LONG needs, LONG room) {
    if (needs > room) out.push_back("text \"" + narrow(text) + "\" needs " + std::to_string(needs) + ", has " +
                                    std::to_string(room));
  };
  if (cls == WC_COMBOBOXW && (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))) {
    // Drawn by the window's own code: each choice as it is drawn in the
    // closed field, within the field less its edge and arrow button.
    const LONG room = client.right - 22;
    const LONG height = static_cast<LONG>(SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    const INT n = static_cast<INT>(SendMessageW(control, CB_GETCOUNT, 0, 0));
    for (INT i = 0; i < n && height > 0; ++i) {
      const LONG right = inked_right(control, i, height);
      if (right > room)
        out.push_back("drawn choice \"" + narrow(list_item(control, CB_GETLBTEXTLEN, CB_GETLBTEXT, i)) + "\" needs " +
                      std::to_string(right) + ", has " + std::to_string(room));
    }
  } else if (cls == WC_COMBOBOXW) {
    // The field inside its sunken edge, less the arrow button and the
    // text's own margin.
    const LONG room = client.right - 24;
    const INT n = static_cast<INT>(SendMessageW(control, CB_GETCOUNT, 0, 0));
    for (INT i = 0; i < n; ++i) {
      const std::u16string t = list_item(control, CB_GETLBTEXTLEN, CB_GETLBTEXT, i);
      cut(t, text_width(control, t), room);
    }
  } else if (cls == WC_LISTBOXW && (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))) {
    // Rows drawn by the window's own code, within the list less its
    // scroll bar.
    const LONG room = client.right - ((style & WS_VSCROLL) ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    const INT n = static_cast<INT>(SendMessageW(control, LB_GETCOUNT, 0, 0));
    for (INT i = 0; i < n; ++i) {
      const LONG height = static_cast<LONG>(SendMessageW(control, LB_GETITEMHEIGHT, static_cast<WPARAM>(i), 0));
      const LONG right = height > 0 ? inked_right(control, i, height) : 0;
      if (right > room)
        out.push_back("drawn row \"" + narrow(list_item(control, LB_GETTEXTLEN, LB_GETTEXT, i)) + "\" needs " +
                      std::to_string(right) + ", has " + std::to_string(room));
    }
  } else if (cls == WC_LISTBOXW) {
    const LONG room = client.right - 6;
    const INT n = static_cast<INT>(SendMessageW(control, LB_GETCOUNT, 0, 0));
    for (INT i = 0; i < n; ++i) {
      const std::u16string t = list_item(control, LB_GETTEXTLEN, LB_GETTEXT, i);
      const size_t tab = t.rfind(u'\t');
      if (tab == std::u16string::npos) {
        cut(t, text_width(control, t), room);
        continue;
      }
      // The last part of the row, from the tab stop it is drawn at.
      const auto stops = tab_stops().find(control);
      const std::vector<INT> none;
      const std::vector<INT>& st = stops == tab_stops().end() ? none : stops->second;
      const INT part = static_cast<INT>(std::count(t.begin(), t.end(), u'\t'));
      LONG at = 0;
      if (st.empty()) {
        at = text_width(control, t.substr(0, tab)) + 8;  // the default stops: at least past the text before
      } else {
        RECT units{st.size() == 1 ? st[0] * part : st[std::min<size_t>(static_cast<size_t>(part), st.size()) - 1], 0, 0, 0};
        MapDialogRect(GetParent(control), &units);
        at = units.left;
        if (part == 1) cut(t.substr(0, tab), text_width(control, t.substr(0, tab)), at - 4);
      }
      cut(t, at + text_width(control, t.substr(tab + 1)), room);
    }
  } else if (cls == WC_EDITW && (style & ES_READONLY) && !(style & ES_MULTILINE)) {
    const std::u16string t = ui::text(control);
    const bool edge = (style & WS_BORDER) || (GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    cut(t, text_width(control, t), client.right - (edge ? 4 : 0) - 4);
  }
  return out;
}

// (a) The text's extent in the control's font against the room the
// control gives it; empty when it fits.
std::string text_fault(HWND control) {
  const std::u16string cls = class_of(control);
  const LONG style = style_of(control);
  const bool button = cls == WC_BUTTONW, label = cls == WC_STATICW;
  if (!button && !label) return {};
  if (label && (style & SS_TYPEMASK) > SS_SIMPLE && (style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP) return {};
  if (button && (style & BS_TYPEMASK) == BS_OWNERDRAW) return {};
  std::u16string text = ui::text(control);
  if (!(label && (style & SS_NOPREFIX))) text = drawn_text(text);
  if (text.empty()) return {};
  RECT client{};
  GetClientRect(control, &client);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font_of(control));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<INT>(text.size()), &size);
  LONG room = client.right;
  bool fits = true;
  if (button) {
    const LONG type = style & BS_TYPEMASK;
    room -= type == BS_GROUPBOX ? 12 : is_push_button(control) ? 4 : 17;
    fits = size.cx <= room;
  } else if ((style & SS_TYPEMASK) == SS_SIMPLE || (style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP ||
             (style & SS_CENTERIMAGE)) {
    fits = size.cx <= room;
  } else {
    // Wrapped: every line within the width, all lines within the height.
    RECT need{0, 0, client.right, 0};
    DrawTextW(dc, text.c_str(), static_cast<INT>(text.size()), &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    fits = need.right <= client.right && need.bottom <= client.bottom;
    if (!fits) size.cx = need.right, size.cy = need.bottom;
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  if (fits) return {};
  return "text \"" + narrow(text) + "\" needs " + std::to_string(size.cx) + "x" + std::to_string(size.cy) +
         ", has " + std::to_string(room) + "x" + std::to_string(client.bottom);
}

constexpr INT kFaxKind = 4016, kFaxNumber = 4018, kFaxName = 4019, kFaxAdd = 4003, kFaxCover = 4023, kFaxCoverButton = 4024;
constexpr INT kConfirmNumber = 1096, kSenders = 4106, kSenderName = 4302, kNewSender = 4319, kRegisterSender = 4320;
constexpr INT kToPhonebook = 4046, kDialogOk = 1092, kDialogCancel = 1091;
constexpr INT kCoverKind = 4103, kFormName = 4104, kFormsButton = 4105, kBrowseForm = 4209;
constexpr INT kNoticeKind = 57;
constexpr INT kJobTypeList = 3846, kPaperList = 1006, kCustomSize = 1816;

constexpr INT kPreview = 1186;
// The long walk (MORVA_FULL_WALK set): every value of every list, and on
// each page every pair of two lists' values in sequence. Otherwise a dozen
// values of a list, and pairs that cover each value of both lists once.
bool full_walk() { return std::getenv("MORVA_FULL_WALK") != nullptr; }
// The values of one list the walk chooses at most.
const INT kMostValues = full_walk() ? 1 << 20 : 12;

// Whether a control, as last drawn into its window's picture, is all one
// colour.
bool blank(HWND control) {
  RECT r{};
  GetClientRect(control, &r);
  HDC dc = GetDC(control);
  const COLORREF ground = GetPixel(dc, 0, 0);
  bool one = true;
  for (LONG y = 0; y < r.bottom && one; y += 2)
    for (LONG x = 0; x < r.right && one; x += 2) one = GetPixel(dc, x, y) == ground;
  ReleaseDC(control, dc);
  return one;
}

// The kinds of control whose enabling follows their setting.
bool judged_kind(INT kind) {
  return kind == kControlDropDown || kind == kControlListBox || kind == kControlEdit || kind == kControlTrackbar ||
         kind == kControlUpDown || kind == kControlScrollBar || kind == kControlCheckBox ||
         kind == kControlRadioGroup;
}

// Controls a page disables for a reason besides their setting's rules
// while the setting itself is open: the detail page's entry that takes
// text only while the switch beside it is on.
const std::set<INT> kMayBeDisabled{3294};

// The setting's availability now: the model's configuration where it
// fixes it, else the rules checked afresh on the current settings.
INT availability(HWND window, const SheetContext& context, WORD ddmid, WORD type) {
  const INT configured = GetSettingAvailability(window, ddmid);
  ConflictReport* report = NewConflictReport();
  if (!report) return -1;
  const INT failed = CheckSettingChange(kCheckModeView, context.state->printer, context.state->database,
                                        context.current.devmode, context.current.printer_data, nullptr, ddmid, type,
                                        nullptr, report, nullptr, 0);
  const INT kind = failed ? -1 : report->kind;
  FreeConflictReport(report);
  if (configured == 1 || configured == 6 || configured == 15) return configured;
  return kind;
}

// A number as a field shows it with `decimals` places ("12.5"), as an
// integer of its smallest step; false when the text is no number.
bool parse_shown(const std::u16string& text, INT decimals, LONG* out) {
  LONG value = 0;
  INT places = -1;
  bool negative = false, digits = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'-' && i == 0) negative = true;
    else if ((c == u'.' || c == u',') && places < 0) places = 0;
    else if (c >= u'0' && c <= u'9') {
      if (places >= decimals) return false;
      value = value * 10 + (c - u'0');
      digits = true;
      if (places >= 0) ++places;
    } else {
      return false;
    }
  }
  for (INT p = std::max(places, 0); p < decimals; ++p) value *= 10;
  *out = negative ? -value : value;
  return digits;
}

// (m) What an edit field, a slider or an up-down shows against the value
// the settings hold; empty when they agree.
std::string value_fault(HWND window, const SheetContext& context, const ControlRecord& record, HWND control,
                        WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, context.current.devmode, context.current.printer_data, &type, &size, &value) != 0) return {};
  const LONG number = GetTypedValue(type, &value);
  auto shown_form = [&](bool convert) {
    LONG out = number;
    if (convert) ConvertSettingUnits(2, ddmid, 4, &number, &out);
    return out;
  };
  const std::string of = " setting " + std::to_string(ddmid);
  if (record.kind == kControlTrackbar) {
    const auto* data = static_cast<const TrackbarData*>(record.kind_data);
    const LONG expected = shown_form(data && data->convert);
    const LONG at = static_cast<LONG>(SendMessageW(control, TBM_GETPOS, 0, 0));
    if (at != expected)
      return "slider at " + std::to_string(at) + " while" + of + " is " + std::to_string(expected);
  } else if (record.kind == kControlUpDown) {
    const auto* data = static_cast<const UpDownData*>(record.kind_data);
    const LONG expected = shown_form(data && data->convert);
    const LONG at = static_cast<SHORT>(LOWORD(SendMessageW(control, UDM_GETPOS, 0, 0)));
    if (at != expected)
      return "up-down at " + std::to_string(at) + " while" + of + " is " + std::to_string(expected);
  } else if (record.kind == kControlEdit && record.kind_data) {
    const auto* data = static_cast<const EditFieldData*>(record.kind_data);
    const std::u16string text = ui::text(control);
    if (data->flags & kEditText) {
      if (data->flags & (kEditProtect | kEditShowProtected)) return {};
      if (type == 6 && text != ItemText(value, size))
        return "shows \"" + narrow(text) + "\" while" + of + " is \"" + narrow(ItemText(value, size)) + "\"";
      return {};
    }
    if (!(data->flags & kEditNumeric)) return {};
    // Lengths in inches are rounded to their steps as they are shown.
    if ((data->flags & kEditLength) && context.state->current_measurement == 1) return {};
    INT decimals = data->unit ? data->unit->decimals : 0;
    if (data->flags & kEditLength) GetDisplayDecimals(ddmid, 0, &decimals);
    const LONG expected = shown_form(data->unit && data->unit->converts);
    LONG shown = 0;
    if (!parse_shown(text, decimals, &shown) || shown != expected)
      return "shows \"" + narrow(text) + "\" while" + of + " is " + std::to_string(expected) + " (" +
             std::to_string(decimals) + " decimals)";
  }
  (void)window;
  return {};
}

// The record of a window's control, by its id; null when it has none.
const ControlRecord* record_of(HWND window, INT id) {
  INT kind = -1;
  SendMessageW(window, UM_QUERY_DIALOG_KIND, 0, reinterpret_cast<LPARAM>(&kind));
  const ControlSet* set = kind >= 0 ? GetDialogControlSet(window, kind) : nullptr;
  for (INT r = 0; set && r < set->count; ++r)
    if (set->records[r].id == id) return &set->records[r];
  return nullptr;
}

// (p) A value a user typed into a field (an edit, or an editable
// drop-down) and left with Tab, which no message refused, against what was
// typed: the field shows it and its setting holds it; a number outside the
// setting's range is never taken unsaid. Judged against the typed text,
// not against the setting, which a field that drops the value changes with
// it. Empty when they agree.
std::string typed_fault(HWND window, HWND control, const std::u16string& entered) {
  const ControlRecord* record = record_of(window, GetDlgCtrlID(control));
  const SheetContext* context = GetSheetContext(window);
  if (!record || !record->setting_count || !context) return {};
  const SettingSlot* slot = GetCurrentSlot(window, record);
  if (!slot || slot->ddmid >= kPseudoSettingBase || !GetItemInfo(window, slot->ddmid)) return {};
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(slot->ddmid, context->current.devmode, context->current.printer_data, &type, &size, &value) != 0)
    return {};
  const std::u16string shown = ui::text(control);
  std::u16string typed = entered;
  const std::string of = "typed \"" + narrow(typed) + "\": ";
  const std::string setting = " setting " + std::to_string(slot->ddmid);
  // A number: the field's own places (a length as the sheet measures it),
  // in the units it shows.
  bool numeric = false, converts = false;
  INT decimals = 0;
  // An editable drop-down's field is described as an edit's.
  const auto* list = record->kind == kControlDropDown ? static_cast<const ListControlData*>(record->kind_data) : nullptr;
  const EditFieldData* data = record->kind == kControlEdit ? static_cast<const EditFieldData*>(record->kind_data)
                              : list && (list->flags & kListEditable) ? list->edit
                                                                       : nullptr;
  if (data) {
    if (data->flags & (kEditProtect | kEditShowProtected)) return {};
    // Lengths in inches are rounded to their steps as they are shown.
    if ((data->flags & kEditLength) && context->state->current_measurement == 1) return {};
    numeric = (data->flags & kEditNumeric) != 0;
    decimals = data->unit ? data->unit->decimals : 0;
    if (data->flags & kEditLength) GetDisplayDecimals(slot->ddmid, 0, &decimals);
    converts = data->unit && data->unit->converts;
    // A text longer than the field takes is cut as it is typed: a number
    // is judged as cut.
    const auto limit = static_cast<size_t>(SendMessageW(control, EM_GETLIMITTEXT, 0, 0));
    if (record->kind == kControlEdit && limit && typed.size() > limit) {
      if (!numeric) return {};
      typed.resize(limit);
    }
  } else if (record->kind == kControlDropDown) {
    LONG any = 0;
    numeric = parse_shown(typed, 0, &any);
  } else {
    return {};
  }
  // The zoom follows the papers while no fixed zoom is set: a value typed
  // there gives way to the one the papers give.
  if (record->id == 1010 && slot->ddmid == 263 &&
      ReadItemNumber(context->current.devmode, context->current.printer_data, 1281) == 0)
    return {};
  if (!numeric) {
    if (shown != typed) return of + "the field shows \"" + narrow(shown) + "\"";
    if (type == 6 && ItemText(value, size) != typed)
      return of + setting + " holds \"" + narrow(ItemText(value, size)) + "\"";
    return {};
  }
  LONG want = 0, now = 0;
  if (!parse_shown(typed, decimals, &want)) return {};
  // A value outside the setting's range is the range check's to refuse,
  // and no message refused it.
  const ItemInfo* info = GetItemInfo(window, slot->ddmid);
  if (record->kind == kControlEdit && info->kind == kItemKindNumber && info->count >= 2) {
    LONG low = GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, 0));
    LONG high = GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, 1));
    if (converts) {
      const LONG stored_low = low, stored_high = high;
      ConvertSettingUnits(2, slot->ddmid, 4, &stored_low, &low);
      ConvertSettingUnits(2, slot->ddmid, 4, &stored_high, &high);
    }
    if (want < std::min(low, high) || want > std::max(low, high))
      return of + "outside " + std::to_string(std::min(low, high)) + " to " + std::to_string(std::max(low, high)) +
             ", taken with no message; the field shows \"" + narrow(shown) + "\"";
  }
  if (!parse_shown(shown, decimals, &now) || now != want) return of + "the field shows \"" + narrow(shown) + "\"";
  const LONG stored = GetTypedValue(type, &value);
  LONG held = stored;
  if (converts) ConvertSettingUnits(2, slot->ddmid, 4, &stored, &held);
  if (held != want) return of + setting + " holds " + std::to_string(held) + " (" + std::to_string(decimals) + " decimals)";
  return {};
}

// The text a user types for the next value of a field: a number one step
// on in its last place, any other text with a letter added.
std::u16string next_value(const std::u16string& shown) {
  if (shown.empty()) return u"1";
  std::u16string out = shown;
  if (std::all_of(shown.begin(), shown.end(),
                  [](char16_t c) { return (c >= u'0' && c <= u'9') || c == u'.' || c == u',' || c == u'-'; })) {
    for (size_t i = out.size(); i-- > 0;) {
      if (out[i] < u'0' || out[i] > u'9') continue;
      if (out[i] != u'9') {
        ++out[i];
        return out;
      }
      out[i] = u'0';
      if (i == 0 || out[i - 1] < u'0' || out[i - 1] > u'9') return out.insert(i, u"1"), out;
    }
    return out;
  }
  return out + u"W";
}

// The stamp page's and the stamp dialog's previews, the fax cover's.
constexpr INT kPagePreview = 1451, kStampDialogPreview = 1453, kCoverPreview = 4117;

// A page the print preview shows on its sheet: the number it bears (0 when
// it reads as no digit) and the middle of that number.
struct ShownPage {
  INT number = 0;
  LONG x = 0, y = 0;
};

// The digit a blue mark of the preview reads as: each page bears its
// number in the preview's 3x5 pixel font, scaled, and the mark's cells are
// read against that font's digits.
INT read_digit(const std::vector<char>& blue, LONG w, LONG left, LONG top, LONG right, LONG bottom) {
  const LONG scale = (bottom - top + 1) / 5;
  if (scale < 1 || (bottom - top + 1) % 5 || right - left + 1 != 3 * scale) return 0;
  auto cells = [](const std::function<bool(int, int)>& inked) {
    unsigned bits = 0;
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col) bits = bits << 1 | (inked(col, row) ? 1u : 0u);
    return bits;
  };
  const unsigned seen = cells([&](int col, int row) {
    return blue[static_cast<size_t>((top + row * scale + scale / 2) * w + left + col * scale + scale / 2)] != 0;
  });
  for (INT digit = 1; digit <= 9; ++digit) {
    morva::preview_art::Canvas glyph(3, 5, 0);
    glyph.text(0, 0, std::to_string(digit), 1);
    if (cells([&](int col, int row) { return glyph.pixels[static_cast<size_t>(row * 3 + col)] != 0; }) == seen)
      return digit;
  }
  return 0;
}

// The pages the print preview shows on its sheet, counted and read as
// painted right of the icons down the preview's left edge: one number a
// page, of one digit up to nine pages.
std::vector<ShownPage> preview_pages(HWND preview) {
  RECT r{};
  GetClientRect(preview, &r);
  const LONG w = r.right, h = r.bottom;
  std::vector<char> blue(static_cast<size_t>(w * h));
  HDC dc = GetDC(preview);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) blue[static_cast<size_t>(y * w + x)] = GetPixel(dc, x, y) == RGB(40, 90, 200);
  ReleaseDC(preview, dc);
  const std::vector<char> painted = blue;
  std::vector<ShownPage> out;
  std::vector<std::pair<LONG, LONG>> stack;
  // Right of the icons down the left edge, where the sheet lies.
  const LONG sheet_left = preview_geometry::kSheetLandscape.x - 4;
  for (LONG y0 = 0; y0 < h; ++y0)
    for (LONG x0 = sheet_left; x0 < w; ++x0) {
      if (!blue[static_cast<size_t>(y0 * w + x0)]) continue;
      LONG left = x0, right = x0, top = y0, bottom = y0;
      blue[static_cast<size_t>(y0 * w + x0)] = 0;
      stack.assign(1, {x0, y0});
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        for (LONG dy = -1; dy <= 1; ++dy)
          for (LONG dx = -1; dx <= 1; ++dx) {
            const LONG nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || !blue[static_cast<size_t>(ny * w + nx)]) continue;
            blue[static_cast<size_t>(ny * w + nx)] = 0;
            stack.push_back({nx, ny});
          }
      }
      out.push_back({read_digit(painted, w, left, top, right, bottom), (left + right) / 2, (top + bottom) / 2});
    }
  return out;
}

// The places of pages on a sheet: the distinct columns (or rows) their
// middles stand in, left to right (top to bottom), within a few pixels.
std::vector<LONG> lanes(std::vector<LONG> at) {
  std::sort(at.begin(), at.end());
  std::vector<LONG> out;
  for (LONG v : at)
    if (out.empty() || v - out.back() > 4) out.push_back(v);
  return out;
}
size_t lane_of(const std::vector<LONG>& lanes, LONG v) {
  size_t best = 0;
  for (size_t i = 1; i < lanes.size(); ++i)
    if (std::abs(lanes[i] - v) < std::abs(lanes[best] - v)) best = i;
  return best;
}

// What the print preview composes against the settings, in the plain
// layout with up to nine pages a sheet: as many pages as setting 295 puts
// on a sheet, numbered 1 to N, each in the cell the page order (setting
// 264) gives it as the sheet is read with its pages upright (rows from the
// left or from the right, columns from the left or from the right);
// empty when they agree.
std::string preview_fault(HWND preview, const SheetContext& context) {
  const LONG layout = ReadItemNumber(context.current.devmode, context.current.printer_data, 321);
  const LONG per_sheet = ReadItemNumber(context.current.devmode, context.current.printer_data, 295);
  const LONG order = ReadItemNumber(context.current.devmode, context.current.printer_data, 264);
  if (layout != 0 || per_sheet < 1 || per_sheet > 9) return {};
  const std::vector<ShownPage> pages = preview_pages(preview);
  if (static_cast<LONG>(pages.size()) != per_sheet)
    return "the preview shows " + std::to_string(pages.size()) + " pages a sheet while setting 295 is " +
           std::to_string(per_sheet);
  std::vector<LONG> xs, ys;
  for (const ShownPage& p : pages) xs.push_back(p.x), ys.push_back(p.y);
  const std::vector<LONG> columns = lanes(xs), rows = lanes(ys);
  const size_t c = columns.size(), r = rows.size();
  if (c * r != pages.size()) return "the preview's " + std::to_string(pages.size()) + " pages stand in no grid";
  // Each cell's page as the order reads the sheet; 0 for an order of
  // another kind.
  const bool down = order == 4 || order == 6, from_right = order == 2 || order == 5 || order == 6;
  if (order < 1 || order > 6) return {};
  std::string shown, wanted;
  for (size_t row = 0; row < r; ++row)
    for (size_t col = 0; col < c; ++col) {
      const size_t across = from_right ? c - 1 - col : col;
      const size_t k = down ? across * r + row : row * c + across;
      wanted += (wanted.empty() ? "" : " ") + std::to_string(k + 1);
      INT here = -1;
      for (const ShownPage& p : pages)
        if (lane_of(columns, p.x) == col && lane_of(rows, p.y) == row) here = p.number;
      shown += (shown.empty() ? "" : " ") + (here > 0 ? std::to_string(here) : std::string("?"));
    }
  if (shown == wanted) return {};
  return "the preview shows the pages " + shown + " (rows from the top) where page order " + std::to_string(order) +
         " puts " + wanted;
}

// The extension a file dialog's filter asks for first ("Forms|*.frm|..."
// gives ".frm"); ".txt" for any file.
std::u16string extension_of(const std::u16string& filter) {
  const size_t bar = filter.find(u'|');
  if (bar == std::u16string::npos) return u".txt";
  std::u16string pattern = filter.substr(bar + 1);
  pattern = pattern.substr(0, pattern.find_first_of(u"|;"));
  const size_t dot = pattern.rfind(u'.');
  if (dot == std::u16string::npos || pattern.find(u'*', dot) != std::u16string::npos) return u".txt";
  return pattern.substr(dot);
}

// Closes a dialog as a user does who changes nothing: its Cancel button,
// whatever its id, else Escape.
void close(HWND dialog) {
  for (HWND c : children(dialog))
    if (visible(c) && IsWindowEnabled(c) && is_push_button(c) && drawn_text(ui::text(c)) == u"Cancel") {
      ui::click(c);
      return;
    }
  ui::press_cancel(dialog);
}

// What a user answers to the questions a button asks before its dialog
// opens: the phonebook file the entry goes into, and yes to making it.
struct Answers {
  std::vector<INT> boxes;
  std::u16string file;
};
const std::map<INT, Answers> kAnswers{{4046, {{IDYES}, u"C:\\books\\walk.fab"}}};

// Buttons that may rightly change nothing the window shows: the defaults
// of a window that shows them already (a page's, the user paper sizes',
// the font substitutions', the item placement's, the account mode's), the
// stored stamp loaded again into a stamp dialog nothing has changed, and
// the two that ask the device (its options, its web page at the address a
// query stored), which no device answers here.
const std::set<INT> kMayShowNoChange{1090, 1304, 1309, 1614, 3533, 1406, 1749, 3831};

// Buttons whose dialog is walked again with a choice made on their window:
// Image... with custom colour adjustment, which opens the Image pages'
// sliders.
const std::map<INT, std::pair<INT, std::u16string>> kOpenedAlsoWith{{1087, {1093, u"Custom"}}};

struct Seen {
  std::set<INT> shown, enabled;
  INT kind = -1;  // the window's dialog kind
};

// The checks of one window; faults are added with the window's name.
class Audit {
 public:
  std::vector<std::string> faults;
  std::map<std::string, Seen> seen;
  bool read_only = false;

  void fault(const std::string& where, INT id, const std::string& what) {
    faults.push_back(where + " control " + std::to_string(id) + ": " + what);
  }

  // `drawn` is the window drawn into the picture (a page's sheet frame, so
  // that the pictures that paint over their parent's background show).
  // The states a choice, a typed value or a pair leads to are written only
  // when they show a fault.
  bool quiet = false;

  void check(HWND window, const std::string& where, HWND drawn = nullptr) {
    const size_t faults_before = faults.size();
    if (!quiet) {
      EXPECT_TRUE(ui::write_png(drawn ? drawn : window, picture(where + (read_only ? "-read-only" : "") + ".png")))
          << where;
    } else {
      // Painted as the user sees it, into the picture the rules read; a
      // file only when the state shows a fault.
      ui::draw(drawn ? drawn : window);
    }
    judge(window, where);
    if (quiet && faults.size() > faults_before) ui::write_png(drawn ? drawn : window, picture(where + ".png"));
  }

  void judge(HWND window, const std::string& where) {
    std::vector<HWND> shown;
    Seen s;
    for (HWND c : children(window)) {
      if (!visible(c)) continue;
      RECT r = rect_in(window, c);
      if (r.right <= r.left || r.bottom <= r.top) continue;
      shown.push_back(c);
      s.shown.insert(GetDlgCtrlID(c));
      if (IsWindowEnabled(c)) s.enabled.insert(GetDlgCtrlID(c));
      const std::string t = text_fault(c);
      if (!t.empty()) fault(where, GetDlgCtrlID(c), t);
      for (const std::string& v : value_faults(c)) fault(where, GetDlgCtrlID(c), v);
      // (e) inside its window.
      RECT inside{};
      GetClientRect(window, &inside);
      const RECT own = combo_rect(window, c);
      if (own.left < inside.left || own.top < inside.top || own.right > inside.right || own.bottom > inside.bottom)
        fault(where, GetDlgCtrlID(c), "reaches out of its window");
    }
    // (f) each access key once in the window.
    std::map<char16_t, std::vector<INT>> keys;
    for (HWND c : shown) {
      const std::u16string cls = class_of(c);
      if (cls != WC_STATICW && cls != WC_BUTTONW) continue;
      if (cls == WC_STATICW && (style_of(c) & SS_NOPREFIX)) continue;
      const std::u16string text = ui::text(c);
      for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] != u'&') {
          keys[static_cast<char16_t>(std::towupper(text[i + 1]))].push_back(GetDlgCtrlID(c));
          break;
        }
        ++i;
      }
    }
    for (const auto& [key, ids] : keys)
      if (ids.size() > 1)
        fault(where, ids[1], "access key " + narrow(std::u16string(1, key)) + " also of control " + std::to_string(ids[0]));
    // (b) overlaps.
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j) {
        HWND a = shown[i], b = shown[j];
        RECT ra = combo_rect(window, a), rb = combo_rect(window, b), both{};
        if (!IntersectRect(&both, &ra, &rb)) continue;
        if (holds(ra, rb, a) || holds(rb, ra, b)) continue;
        if (buddies(a, b) || buddies(b, a)) continue;
        fault(where, GetDlgCtrlID(a), "overlaps control " + std::to_string(GetDlgCtrlID(b)));
      }
    // (c) access keys of the labels the records name.
    INT kind = -1;
    SendMessageW(window, UM_QUERY_DIALOG_KIND, 0, reinterpret_cast<LPARAM>(&kind));
    const DialogDescriptor* d = FindDialogDescriptor(kind);
    for (INT r = 0; d && d->controls && r < d->controls->count; ++r) {
      const ControlRecord& record = d->controls->records[r];
      if (record.access_key_id == kNone || record.id == kDialogRecordId) continue;
      HWND label = GetDlgItem(window, record.label_id != kNone ? record.label_id : record.id);
      if (!label || !visible(label) || (class_of(label) != WC_STATICW && class_of(label) != WC_BUTTONW)) continue;
      if (!ui::text(label).empty() && !shows_access_key(ui::text(label)))
        fault(where, GetDlgCtrlID(label), "label \"" + narrow(ui::text(label)) + "\" shows no access key");
    }
    // (g) every enabled control a user can work is bound to a setting or
    // a command of the window's records; (h) a check box shows its setting.
    const ControlSet* set = d ? GetDialogControlSet(window, kind) : nullptr;
    if (d && !set) set = d->controls;
    if (set) {
      INT common_count = 0;
      const ControlRecord* common = CommonControlRecords(&common_count);
      auto record_of = [&](INT id) -> const ControlRecord* {
        for (INT r = 0; r < set->count; ++r)
          if (set->records[r].id == id) return &set->records[r];
        for (INT r = 0; r < common_count; ++r)
          if (common[r].id == id) return &common[r];
        return nullptr;
      };
      // A record acts when it holds a setting, has a handler of its own or
      // runs a command; one with none of these leaves its control inert.
      auto acts = [](const ControlRecord* r) {
        if (!r) return false;
        if (r->setting_count > 0 || r->handler) return true;
        return r->kind == kControlCommand && r->kind_data &&
               static_cast<const CommandItem*>(r->kind_data)->type != kCommandNone;
      };
      std::set<INT> radios;
      for (INT r = 0; r < set->count; ++r) {
        const ControlRecord& record = set->records[r];
        if (record.kind == kControlRadioGroup && record.kind_data) {
          const auto* group = static_cast<const RadioGroupData*>(record.kind_data);
          for (INT b = 0; b < RadioButtonCount(group); ++b) radios.insert(group->buttons[b]);
        }
      }
      for (HWND c : shown) {
        if (!IsWindowEnabled(c)) continue;
        const std::u16string cls = class_of(c);
        const bool works = (cls == WC_BUTTONW && !is_group_box(c)) || cls == WC_COMBOBOXW || cls == WC_LISTBOXW ||
                           (cls == WC_EDITW && !(style_of(c) & ES_READONLY)) || cls == TRACKBAR_CLASSW ||
                           cls == UPDOWN_CLASSW || cls == WC_LISTVIEWW;
        const INT id = GetDlgCtrlID(c);
        if (works && !acts(record_of(id)) && !radios.count(id)) fault(where, id, "enabled but bound to nothing");
      }
      for (INT r = 0; r < set->count; ++r) {
        const ControlRecord& record = set->records[r];
        HWND box = GetDlgItem(window, record.id);
        if ((record.kind != kControlCheckBox && record.kind != kControlRadioGroup) || !record.setting_count || !box ||
            !visible(box))
          continue;
        // A box or button none of whose settings the model has shows
        // nothing and takes no clicks.
        bool none = !GetCurrentSlot(window, &record);
        for (INT i = 0; none && i < record.setting_count; ++i) {
          const WORD ddmid = RefDdmid(record.settings[i]);
          none = ddmid < kPseudoSettingBase && !GetItemInfo(window, ddmid);
        }
        if (none && (IsWindowEnabled(box) || SendMessageW(box, BM_GETCHECK, 0, 0) != BST_UNCHECKED))
          fault(where, record.id, "shows settings the model lacks");
        const SettingSlot* slot = GetCurrentSlot(window, &record);
        if (!slot || slot->ddmid >= kPseudoSettingBase) continue;
        const LRESULT checked = SendMessageW(box, BM_GETCHECK, 0, 0);
        if (record.kind == kControlRadioGroup) {
          // The button of the setting's choice is checked, the others not.
          const auto* group = static_cast<const RadioGroupData*>(record.kind_data);
          INT index = -1;
          for (INT b = 0; group && b < RadioButtonCount(group); ++b)
            if (group->buttons[b] == record.id) index = b;
          if (index >= 0 && slot->choice >= 0 && GetItemInfo(window, slot->ddmid) &&
              (checked == BST_CHECKED) != (slot->choice == index))
            fault(where, record.id,
                  std::string(checked == BST_CHECKED ? "checked" : "empty") + " while setting " +
                      std::to_string(slot->ddmid) + " has choice " + std::to_string(slot->choice));
          continue;
        }
        if (!GetItemInfo(window, slot->ddmid)) {
          if (checked != BST_UNCHECKED || IsWindowEnabled(box))
            fault(where, record.id, "shows setting " + std::to_string(slot->ddmid) + " the model lacks");
        } else if (slot->choice == 0 || slot->choice == 1) {
          // The first choice is the box's tick.
          if ((checked == BST_CHECKED) != (slot->choice == 0))
            fault(where, record.id, "check box differs from setting " + std::to_string(slot->ddmid));
        } else if (!record.handler && GetItemInfo(window, slot->ddmid)->kind != kItemKindText && slot->size > 0 &&
                   slot->size <= 4 &&
                   (checked == BST_CHECKED) != (GetTypedValue(slot->type, &slot->value) != 0)) {
          // A setting that is off (0) shows an empty box, one that is on a tick.
          fault(where, record.id, std::string(checked == BST_CHECKED ? "checked" : "empty") + " while setting " +
                                      std::to_string(slot->ddmid) + " is " +
                                      std::to_string(GetTypedValue(slot->type, &slot->value)));
        }
      }
    }
    // (k) a drop-down list of one setting's choices shows the setting's
    // choice and offers the choices the model's rules allow now: each
    // choice judged afresh on the window's settings, as the list fills.
    const SheetContext* context = GetSheetContext(window);
    for (INT r = 0; set && context && context->state && r < set->count; ++r) {
      const ControlRecord& record = set->records[r];
      const auto* data = static_cast<const ListControlData*>(record.kind_data);
      HWND list = GetDlgItem(window, record.id);
      if (record.kind != kControlDropDown || !record.setting_count || !list || !visible(list) ||
          (data && (data->mode != kListChoices || (data->flags & (kListEditable | kListOwnFill)))))
        continue;
      const SettingSlot* slot = GetCurrentSlot(window, &record);
      const ItemInfo* info = slot && slot->ddmid < kPseudoSettingBase ? GetItemInfo(window, slot->ddmid) : nullptr;
      if (!info || slot->choice < 0 || slot->choice >= info->count) continue;
      const INT kind = GetSettingAvailability(window, slot->ddmid);
      if (kind == 1 || kind == 6) continue;
      auto text_of = [&](LONG c) {
        const LPCWSTR t = ItemInfo_GetChoiceText(info, c);
        std::u16string row = t ? t : u"";
        if (const size_t cut = row.rfind(u'\r'); cut != std::u16string::npos) row.resize(cut);
        return row;
      };
      // A list whose own handler shows rows other than the setting's
      // choices (the colour profiles' files) is left out.
      std::set<std::u16string> texts;
      for (LONG c = 0; c < info->count; ++c) texts.insert(text_of(c));
      const std::vector<std::u16string> rows = ui::items(list);
      if (record.handler && std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return !texts.count(row); }))
        continue;
      std::vector<std::u16string> allowed;
      for (LONG c = 0; c < info->count; ++c) {
        ConflictReport* report = NewConflictReport();
        if (!report) break;
        const INT failed = CheckSettingChange(kCheckModeView, context->state->printer, context->state->database,
                                              context->current.devmode, context->current.printer_data, nullptr,
                                              slot->ddmid, info->value_type, ItemInfo_GetChoiceAt(info, c), report,
                                              nullptr, 0);
        if (!failed && report->kind != 1 && report->kind != 6) allowed.push_back(text_of(c));
        FreeConflictReport(report);
      }
      if (rows != allowed)
        fault(where, record.id, "offers " + std::to_string(rows.size()) + " choices of setting " +
                                    std::to_string(slot->ddmid) + " where its rules allow " +
                                    std::to_string(allowed.size()));
      if (ui::text(list) != text_of(slot->choice))
        fault(where, record.id, "shows \"" + narrow(ui::text(list)) + "\" while setting " +
                                    std::to_string(slot->ddmid) + " is \"" + narrow(text_of(slot->choice)) + "\"");
    }
    // (l) every control of a setting is enabled just when the model's rules
    // let the user change the setting now, and (m) an edit field, a slider
    // and an up-down show the setting's value: each judged afresh on the
    // window's settings, not on what the window keeps of them.
    for (INT r = 0; !read_only && set && context && context->state && r < set->count; ++r) {
      const ControlRecord& record = set->records[r];
      HWND control = GetDlgItem(window, record.id);
      if (!record.setting_count || !control || !visible(control) || !judged_kind(record.kind)) continue;
      if (record.flags && (*record.flags & kFlagKeepEnabled)) continue;
      const SettingSlot* slot = GetCurrentSlot(window, &record);
      const ItemInfo* info = slot && slot->ddmid < kPseudoSettingBase ? GetItemInfo(window, slot->ddmid) : nullptr;
      if (!info) continue;
      const INT now = availability(window, *context, slot->ddmid, info->value_type);
      if (now < 0) continue;
      const bool takes = KindTakesInput(now), enabled = IsWindowEnabled(control) != 0;
      // A list of several settings' rows stands for all of them; a radio
      // button may be off limits while its setting's other choices are not.
      const auto* list = static_cast<const ListControlData*>(record.kind_data);
      const bool rows_of_settings = (record.kind == kControlDropDown || record.kind == kControlListBox) && list &&
                                    list->mode == kListSettings;
      const bool may_be_disabled = rows_of_settings || record.kind == kControlRadioGroup || kMayBeDisabled.count(record.id);
      if (rows_of_settings && enabled) continue;
      if (takes != enabled && !(takes && may_be_disabled))
        fault(where, record.id, std::string(enabled ? "enabled" : "disabled") + " while setting " +
                                    std::to_string(slot->ddmid) + " is " + (takes ? "open" : "locked") +
                                    " (kind " + std::to_string(now) + ")");
      if (now == 1 || now == 6) continue;
      const std::string shown = value_fault(window, *context, record, control, slot->ddmid);
      if (!shown.empty()) fault(where, record.id, shown);
    }
    // (i) a list box shows all its rows, or a scroll bar and at least two.
    for (HWND c : shown) {
      if (class_of(c) != WC_LISTBOXW) continue;
      const LRESULT rows = SendMessageW(c, LB_GETCOUNT, 0, 0);
      const LRESULT height = SendMessageW(c, LB_GETITEMHEIGHT, 0, 0);
      RECT client{};
      GetClientRect(c, &client);
      const bool edge = (style_of(c) & WS_BORDER) || (GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
      const LONG room = client.bottom - (edge ? 4 : 0);
      if (height <= 0 || rows * height <= room) continue;
      if (!(style_of(c) & WS_VSCROLL))
        fault(where, GetDlgCtrlID(c), std::to_string(rows) + " rows, room for " + std::to_string(room / height) +
                                          ", and no scroll bar");
      else if (room / height < 2)
        fault(where, GetDlgCtrlID(c), std::to_string(rows) + " rows, room for " + std::to_string(room / height));
    }
    // (j) each preview shows a picture: something drawn besides its ground;
    // the print preview as many pages on its sheet as the settings put on
    // one.
    for (INT id : {kPreview, kPagePreview, kStampDialogPreview, kCoverPreview})
      if (HWND preview = GetDlgItem(window, id); preview && visible(preview) && blank(preview))
        fault(where, id, "the preview is blank");
    if (HWND preview = GetDlgItem(window, kPreview); preview && visible(preview) && context) {
      const std::string composed = preview_fault(preview, *context);
      if (!composed.empty()) fault(where, kPreview, composed);
    }
    // (d) the read-only window against the editable one.
    s.kind = kind;
    if (!read_only) {
      seen[where] = s;
    } else if (auto it = seen.find(where); it != seen.end()) {
      for (INT id : it->second.shown)
        if (!s.shown.count(id)) fault(where, id, "shown when editable, hidden when read-only");
      for (INT id : s.shown)
        if (!it->second.shown.count(id)) fault(where, id, "hidden when editable, shown when read-only");
      // Every control of a setting, and every label of one, is disabled;
      // push buttons stay usable to open their dialogs, read-only too, as
      // do the controls whose records keep them enabled.
      for (INT id : s.enabled) {
        HWND c = GetDlgItem(window, id);
        const ControlRecord *record = nullptr, *labelled = nullptr;
        for (INT r = 0; d && d->controls && r < d->controls->count; ++r) {
          const ControlRecord& each = d->controls->records[r];
          if (each.id == id) record = &each;
          if (each.label_id == id && each.id != id && each.setting_count > 0) labelled = &each;
        }
        const auto keeps = [](const ControlRecord* r) { return r && r->flags && (*r->flags & kFlagKeepEnabled); };
        const bool setting = record && record->setting_count > 0 && !keeps(record);
        const bool label = class_of(c) == WC_STATICW && labelled && !keeps(labelled);
        if ((setting && !is_push_button(c)) || label) fault(where, id, "enabled on a read-only sheet");
      }
    }
  }

  // Every page of a sheet frame, and the dialogs its buttons open.
  void sheet(HWND frame, const std::string& name, INT depth) {
    const INT pages = static_cast<INT>(SendMessageW(GetDlgItem(frame, IDC_PS_TABCONTROL), TCM_GETITEMCOUNT, 0, 0));
    for (INT p = 0; p < pages; ++p) {
      ASSERT_TRUE(ui::select(GetDlgItem(frame, IDC_PS_TABCONTROL), p)) << name << p;
      if (p == 0) tabs(GetDlgItem(frame, IDC_PS_TABCONTROL), name);
      HWND page = ui::current_page(frame);
      ASSERT_NE(page, nullptr);
      const std::string where = name + "-page" + std::to_string(p);
      check(page, where, frame);
      if (depth < 2) {
        choices(page, where, frame);
        // Pairs in sequence on the document sheet's pages (the long walk:
        // on every sheet's).
        if (depth == 0 && (full_walk() || name.find("-document") != std::string::npos)) pairs(page, where, frame);
        if (prepare(page, where)) check(page, where + "-ready", frame);
        buttons(page, where, depth);
        opened_with_a_choice(page, where, depth);
        openers(page, where);
      }
    }
    // Last, as it closes the sheet when it does not refuse: OK with a
    // sender that is no longer stored.
    for (INT p = 0; depth == 0 && !read_only && p < pages; ++p) {
      ASSERT_TRUE(ui::select(GetDlgItem(frame, IDC_PS_TABCONTROL), p)) << name << p;
      if (unstored_sender(frame, ui::current_page(frame), name + "-page" + std::to_string(p))) break;
    }
  }

  // On the fax page: a number typed, put into a phonebook where the
  // outside tool is at hand (the user stops the tool in its wait dialog),
  // typed again where the model asks for that, and added, with the cover
  // sheet on. The dialogs are checked when `where` names the page. True
  // when the page is a fax page.
  bool add_destination(HWND page, const std::u16string& typed, const std::string& where) {
    HWND number = GetDlgItem(page, kFaxNumber);
    if (!number || !visible(number) || !IsWindowEnabled(number)) return false;
    ui::select(GetDlgItem(page, kFaxKind), 0);  // a fax number
    ui::enter_text(number, typed);
    ui::enter_text(GetDlgItem(page, kFaxName), u"Ann Example");
    HWND phonebook = GetDlgItem(page, kToPhonebook);
    if (!where.empty() && phonebook && visible(phonebook) && IsWindowEnabled(phonebook)) {
      const Answers& answers = kAnswers.at(kToPhonebook);
      morva::platform::script_message_box_answers(answers.boxes);
      morva::platform::script_common_dialog_answers({{true, answers.file}});
      ui::set_modal_handler([&](HWND dialog) {
        check(dialog, where + "-phonebook");
        ui::set_modal_handler(nullptr);
        close(dialog);
      });
      ui::click(phonebook);
      ui::set_modal_handler(nullptr);
      morva::platform::reset_common_dialogs();
      morva::platform::reset_message_boxes();
    }
    morva::platform::script_message_box_answers({IDOK, IDOK});
    ui::set_modal_handler([&](HWND dialog) {
      if (!where.empty()) check(dialog, where + "-confirm");
      ui::set_modal_handler(nullptr);
      ui::enter_text(GetDlgItem(dialog, kConfirmNumber), typed);
      ui::click(GetDlgItem(dialog, kDialogOk));
    });
    ui::click(GetDlgItem(page, kFaxAdd));
    ui::set_modal_handler(nullptr);
    morva::platform::reset_message_boxes();
    if (HWND cover = GetDlgItem(page, kFaxCover);
        cover && IsWindowEnabled(cover) && SendMessageW(cover, BM_GETCHECK, 0, 0) != BST_CHECKED)
      ui::click(cover);
    return true;
  }

  // What a user does before the buttons of a page open all they can: the
  // first row of each list chosen (a stamp to edit, a destination to
  // change), and on the fax page a destination added first.
  // True when it changed the page.
  bool prepare(HWND page, const std::string& where) {
    bool changed = add_destination(page, u"0301234567", where);
    for (HWND c : children(page)) {
      if (!visible(c) || !IsWindowEnabled(c)) continue;
      // A list box's second row where the first is chosen: the first may
      // stand for none (as the stamps' "None" does).
      const LRESULT rows = class_of(c) == WC_LISTBOXW ? SendMessageW(c, LB_GETCOUNT, 0, 0) : 0;
      const LRESULT current = rows ? SendMessageW(c, LB_GETCURSEL, 0, 0) : -1;
      if (rows > 0 && current < 0) changed = ui::select(c, 0) || changed;
      if (rows > 1 && current == 0) changed = ui::select(c, 1) || changed;
      if (class_of(c) == WC_LISTVIEWW && SendMessageW(c, LVM_GETITEMCOUNT, 0, 0) > 0 &&
          SendMessageW(c, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
        changed = ui::select(c, 0) || changed;
    }
    return changed;
  }

  // A cover of a form file (all a model without a standard cover sheet
  // sends) needs the form: one is chosen with Forms... and Browse.
  static void choose_form(HWND cover) {
    HWND kinds = GetDlgItem(cover, kCoverKind);
    const LRESULT at = SendMessageW(kinds, CB_GETCURSEL, 0, 0);
    if (at < 0 || SendMessageW(kinds, CB_GETITEMDATA, static_cast<WPARAM>(at), 0) == 0 ||
        !ui::text(GetDlgItem(cover, kFormName)).empty())
      return;
    const std::u16string form = u"C:\\walk\\cover.frm";
    std::filesystem::create_directories(morva::platform::native_path(u"C:\\walk"));
    if (std::FILE* f = std::fopen(morva::platform::native_path(form).c_str(), "wb")) std::fputs("form", f), std::fclose(f);
    ui::script_modal([&](HWND forms) {
      morva::platform::script_common_dialog_answers({{true, form}});
      ui::click(GetDlgItem(forms, kBrowseForm));
      morva::platform::reset_common_dialogs();
      ui::click(GetDlgItem(forms, kDialogOk));
    });
    ui::click(GetDlgItem(cover, kFormsButton));
  }

  // A sender registered for the cover sheet and then no longer stored
  // (taken out by another program): applying the fax page shows the
  // notice that says so, then the cover-sheet dialog to pick another.
  std::function<void()> forget_senders;
  // True when the page has the cover sheet.
  bool unstored_sender(HWND frame, HWND page, const std::string& where) {
    if (!forget_senders || !add_destination(page, u"0307654321", {})) return false;
    HWND cover = GetDlgItem(page, kFaxCoverButton);
    if (!cover || !visible(cover) || !IsWindowEnabled(cover)) return false;
    ui::script_modal([&](HWND dialog) {
      ui::script_modal([&](HWND senders) {
        ui::click(GetDlgItem(senders, kNewSender));
        ui::enter_text(GetDlgItem(senders, kSenderName), u"Walk Sender");
        ui::click(GetDlgItem(senders, kRegisterSender));
        ui::click(GetDlgItem(senders, kDialogOk));
      });
      ui::click(GetDlgItem(dialog, kSenders));
      choose_form(dialog);
      ui::click(GetDlgItem(dialog, kDialogOk));
    });
    ui::click(cover);
    forget_senders();
    bool noticed = false;
    ui::set_modal_handler([&](HWND dialog) {
      INT kind = -1;
      SendMessageW(dialog, UM_QUERY_DIALOG_KIND, 0, reinterpret_cast<LPARAM>(&kind));
      if (kind == kNoticeKind) {
        noticed = true;
        check(dialog, where + "-sender-notice");
        ui::press_ok(dialog);
      } else {
        close(dialog);
      }
    });
    morva::platform::script_message_box_answers({IDCANCEL, IDCANCEL, IDCANCEL});
    ui::press_ok(frame);
    ui::set_modal_handler(nullptr);
    morva::platform::reset_message_boxes();
    if (!noticed) fault(where, kFaxCoverButton, "applying with a sender not stored gives no notice");
    if (!IsWindow(frame)) fault(where, kFaxCoverButton, "OK with a sender not stored closes the sheet");
    return true;
  }

  // The windows that open from a choice rather than a button: each job
  // type's dialog opens as it is chosen, the custom paper's size dialog
  // from its button.
  void openers(HWND page, const std::string& where) {
    HWND types = GetDlgItem(page, kJobTypeList);
    if (types && visible(types) && IsWindowEnabled(types)) {
      const LRESULT was = SendMessageW(types, CB_GETCURSEL, 0, 0);
      const INT n = static_cast<INT>(SendMessageW(types, CB_GETCOUNT, 0, 0));
      for (INT i = 0; i < n; ++i) {
        const std::string inner = where + "-jobtype" + std::to_string(i);
        ui::set_modal_handler([&, inner](HWND dialog) {
          check(dialog, inner);
          ui::set_modal_handler(nullptr);
          ui::press_cancel(dialog);
        });
        ui::select(types, i);
        ui::set_modal_handler(nullptr);
      }
      if (was >= 0) ui::select(types, static_cast<INT>(was));
    }
    // The custom paper: choosing it opens its size dialog at once, and the
    // button that opens it again shows while it is chosen.
    HWND papers = GetDlgItem(page, kPaperList);
    if (papers && visible(papers) && IsWindowEnabled(papers)) {
      const LRESULT was = SendMessageW(papers, CB_GETCURSEL, 0, 0);
      const std::vector<std::u16string> sizes = ui::items(papers);
      for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i].rfind(u"Custom Size", 0) != 0) continue;
        const std::string inner = where + "-custom-size";
        bool opened = false;
        ui::set_modal_handler([&, inner](HWND dialog) {
          opened = true;
          check(dialog, inner);
          ui::set_modal_handler(nullptr);
          ui::press_cancel(dialog);
        });
        ui::select(papers, static_cast<INT>(i));
        ui::set_modal_handler(nullptr);
        if (!opened) fault(where, kPaperList, "choosing the custom paper asks for no size");
        HWND again = GetDlgItem(page, kCustomSize);
        if (!again || !visible(again) || IsWindowEnabled(again) == read_only)
          fault(where, kCustomSize, "the custom paper's size cannot be set again");
        if (was >= 0) ui::select(papers, static_cast<INT>(was));
        break;
      }
    }
  }

  // The tabs side by side, each as wide as its text, within the strip.
  void tabs(HWND tab, const std::string& where) {
    const INT n = static_cast<INT>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    LONG x = 2;
    for (INT i = 0; i < n; ++i) {
      WCHAR buf[128] = {};
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = buf;
      item.cchTextMax = 128;
      SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      x += text_width(tab, buf) + 12;
    }
    RECT client{};
    GetClientRect(tab, &client);
    if (x > client.right) fault(where, IDC_PS_TABCONTROL, "tabs need " + std::to_string(x) + ", have " + std::to_string(client.right));
  }

  // Each enabled push button that opens a dialog: the dialog is checked
  // and closed.
  void buttons(HWND window, const std::string& where, INT depth, const std::set<INT>& only = {},
               bool dialog = false) {
    std::vector<INT> ids;
    for (HWND c : children(window))
      if (visible(c) && IsWindowEnabled(c) && is_push_button(c) && (only.empty() || only.count(GetDlgCtrlID(c))) &&
          !(dialog && closes(c)))
        ids.push_back(GetDlgCtrlID(c));
    for (INT id : ids) {
      HWND button = GetDlgItem(window, id);
      if (!button || !visible(button) || !IsWindowEnabled(button)) continue;
      const std::string inner = where + "-button" + std::to_string(id);
      ui::set_modal_handler([&, inner, depth](HWND dialog) {
        if (ui::current_page(dialog)) {
          sheet(dialog, inner, depth + 1);
        } else {
          check(dialog, inner);
          // Each choice the dialog offers, then each of its buttons but
          // those that close it.
          if (depth < 2) {
            choices(dialog, inner);
            buttons(dialog, inner, depth + 1, {}, true);
          }
        }
        ui::set_modal_handler(nullptr);
        close(dialog);
      });
      const std::vector<std::u16string> before = looks(window);
      const size_t dialogs = ui::modal_log().size(), others = morva::platform::common_dialog_log().size();
      morva::platform::script_message_box_answers({IDCANCEL, IDCANCEL, IDCANCEL});
      ui::click(button);
      ui::set_modal_handler(nullptr);
      const bool said = !morva::platform::message_box_log().empty();
      morva::platform::reset_message_boxes();
      // A button that opens nothing, says nothing and changes nothing the
      // window shows does nothing for the user.
      if (!said && ui::modal_log().size() == dialogs && morva::platform::common_dialog_log().size() == others &&
          looks(window) == before && !kMayShowNoChange.count(id))
        fault(where, id, "clicked, does nothing");
      // A file dialog cancelled above is answered with a file the second
      // time: one of the kind its filter asks for, made beforehand when it
      // is to be opened.
      const auto asked = morva::platform::common_dialog_log();
      if (read_only || asked.size() <= others || !IsWindow(window)) continue;
      const auto& file_dialog = asked[others];
      if (file_dialog.kind != morva::platform::CommonDialogRecord::kOpenFile &&
          file_dialog.kind != morva::platform::CommonDialogRecord::kSaveFile)
        continue;
      button = GetDlgItem(window, id);
      if (!button || !visible(button) || !IsWindowEnabled(button)) continue;
      const std::u16string file = u"C:\\walk\\walk" + extension_of(file_dialog.extra);
      std::filesystem::create_directories(morva::platform::native_path(u"C:\\walk"));
      if (file_dialog.kind == morva::platform::CommonDialogRecord::kOpenFile) {
        std::FILE* f = std::fopen(morva::platform::native_path(file).c_str(), "wb");
        if (f) std::fputs("walk", f), std::fclose(f);
      }
      ui::set_modal_handler([](HWND dialog) { close(dialog); });
      morva::platform::script_common_dialog_answers({{true, file}});
      morva::platform::script_message_box_answers({IDCANCEL, IDCANCEL, IDCANCEL});
      ui::click(button);
      ui::set_modal_handler(nullptr);
      morva::platform::reset_common_dialogs();
      morva::platform::reset_message_boxes();
      if (IsWindow(window)) check(window, inner + "-file");
    }
  }

  // A dialog whose controls a choice on the window opens (the Image
  // pages' sliders, locked while the colour adjustment is automatic): it is
  // walked again with that choice made, then the choice before is made.
  void opened_with_a_choice(HWND window, const std::string& where, INT depth) {
    for (const auto& [button_id, with] : kOpenedAlsoWith) {
      HWND button = GetDlgItem(window, button_id), list = GetDlgItem(window, with.first);
      if (read_only || !button || !list || !visible(button) || !IsWindowEnabled(button) || !IsWindowEnabled(list))
        continue;
      const LRESULT was = SendMessageW(list, CB_GETCURSEL, 0, 0);
      if (!ui::select_text(list, with.second)) continue;
      const std::string inner = where + "-button" + std::to_string(button_id) + "-" + narrow(with.second);
      ui::set_modal_handler([&, inner, depth](HWND dialog) {
        ui::set_modal_handler(nullptr);
        if (ui::current_page(dialog)) sheet(dialog, inner, depth + 1);
        else check(dialog, inner);
        close(dialog);
      });
      ui::click(button);
      ui::set_modal_handler(nullptr);
      if (IsWindow(list) && was >= 0) ui::select(list, static_cast<INT>(was));
    }
  }

  // A dialog's buttons that end it.
  static bool closes(HWND button) {
    const INT id = GetDlgCtrlID(button);
    const std::u16string t = drawn_text(ui::text(button));
    return id == IDOK || id == IDCANCEL || id == kDialogOk || id == kDialogCancel || t == u"OK" || t == u"Cancel" ||
           t == u"Close";
  }

  // Each value of every list and drop-down in turn, and the other state of
  // every check box and radio button, with every rule checked again after
  // each choice; then what was chosen before. Dialogs a choice opens (a
  // job type's details, the custom paper's size) are closed, and questions
  // are answered yes.
  void choices(HWND window, const std::string& where, HWND drawn = nullptr, const std::set<INT>& only = {}) {
    if (read_only) return;
    std::vector<INT> ids;
    for (HWND c : children(window)) {
      if (!visible(c) || !IsWindowEnabled(c) || (!only.empty() && !only.count(GetDlgCtrlID(c)))) continue;
      const std::u16string cls = class_of(c);
      // Drop-downs with a field to type in too.
      const bool list = cls == WC_COMBOBOXW || cls == WC_LISTBOXW;
      const bool box = is_button(c, BS_AUTOCHECKBOX) || is_button(c, BS_CHECKBOX) ||
                       is_button(c, BS_AUTORADIOBUTTON) || is_button(c, BS_RADIOBUTTON);
      const bool typed = cls == WC_EDITW && !(style_of(c) & ES_READONLY);
      if (list || box || typed || cls == TRACKBAR_CLASSW || cls == UPDOWN_CLASSW) ids.push_back(GetDlgCtrlID(c));
    }
    ui::set_modal_handler([](HWND dialog) { close(dialog); });
    morva::platform::set_message_box_handler([](const morva::platform::MessageBoxRecord& box) -> INT {
      const UINT type = box.style & MB_TYPEMASK;
      return type == MB_OKCANCEL ? IDOK : type == MB_YESNO || type == MB_YESNOCANCEL ? IDYES : 0;
    });
    auto after = [&](INT id, INT value, const std::string& typed_wrong = {}) {
      if (!IsWindow(window)) return;
      const std::string name = where + "-c" + std::to_string(id) + "-" + std::to_string(value);
      quiet = true;
      check(window, name, drawn);
      quiet = false;
      if (typed_wrong.empty()) return;
      fault(name, id, typed_wrong);
      ui::write_png(drawn ? drawn : window, picture(name + ".png"));
    };
    // Typed as a user types and left with Tab; what was typed is judged
    // unless a message or a dialog answered it.
    auto type_into = [&](HWND c, const std::u16string& typed) {
      const size_t said = morva::platform::message_box_log().size(), dialogs = ui::modal_log().size();
      ui::enter_text(c, typed);
      ui::tab();
      const bool answered =
          morva::platform::message_box_log().size() != said || ui::modal_log().size() != dialogs;
      return answered || !IsWindow(window) || !IsWindow(c) ? std::string() : typed_fault(window, c, typed);
    };
    for (INT id : ids) {
      HWND c = GetDlgItem(window, id);
      if (!c || !visible(c) || !IsWindowEnabled(c)) continue;
      const std::u16string cls = class_of(c);
      if (cls == WC_EDITW) {
        // Typed as a user types: a value one step on from the one shown,
        // then one far out of any range, each left with Tab; the rules
        // then find what the field shows against what was stored.
        const std::u16string was = ui::text(c);
        for (const std::u16string& typed : {next_value(was), std::u16string(u"99999")}) {
          const std::string wrong = type_into(c, typed);
          after(id, static_cast<INT>(typed.size()), wrong);
          if (!IsWindow(window) || !IsWindow(c) || !IsWindowEnabled(c)) break;
        }
        if (IsWindow(c) && IsWindowEnabled(c) && ui::text(c) != was) {
          ui::enter_text(c, was);
          ui::tab();
        }
      } else if (cls == TRACKBAR_CLASSW) {
        // Dragged to each end and back.
        const INT was = static_cast<INT>(SendMessageW(c, TBM_GETPOS, 0, 0));
        for (WPARAM end : {TBM_GETRANGEMIN, TBM_GETRANGEMAX}) {
          const INT to = static_cast<INT>(SendMessageW(c, static_cast<UINT>(end), 0, 0));
          if (to == was) continue;
          ui::drag_trackbar(c, to);
          after(id, to);
          if (!IsWindow(c) || !IsWindowEnabled(c)) break;
        }
        if (IsWindow(c) && IsWindowEnabled(c)) ui::drag_trackbar(c, was);
      } else if (cls == UPDOWN_CLASSW) {
        // A click on each arrow.
        for (const bool up : {true, false}) {
          ui::spin(c, up);
          after(id, up ? 1 : 0);
          if (!IsWindow(c) || !IsWindowEnabled(c)) break;
        }
      } else if (cls == WC_COMBOBOXW || cls == WC_LISTBOXW) {
        const bool combo = cls == WC_COMBOBOXW;
        const INT was = static_cast<INT>(SendMessageW(c, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
        const INT n = static_cast<INT>(SendMessageW(c, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
        // Long lists (font faces and sizes) by a dozen values spread over
        // them, the first and the last among them.
        const INT step = n > kMostValues ? (n + kMostValues - 2) / (kMostValues - 1) : 1;
        for (INT i = 0; i < n && IsWindow(c) && IsWindowEnabled(c); i = i + step < n || i == n - 1 ? i + step : n - 1) {
          if (i == was) continue;
          ui::select(c, i);
          after(id, i);
        }
        if (was >= 0 && IsWindow(c) && IsWindowEnabled(c)) ui::select(c, was);
        // A drop-down with a field: a value typed one step on from the one
        // shown, then the value before.
        if (combo && (style_of(c) & 3) == CBS_DROPDOWN && IsWindow(c) && IsWindowEnabled(c)) {
          const std::u16string before = ui::text(c);
          const std::string wrong = type_into(c, next_value(before));
          after(id, n, wrong);
          if (IsWindow(c) && IsWindowEnabled(c) && ui::text(c) != before) {
            ui::enter_text(c, before);
            ui::tab();
          }
        }
      } else {
        // A radio button's group: the one checked before is clicked again.
        HWND before = nullptr;
        const bool radio = is_button(c, BS_AUTORADIOBUTTON) || is_button(c, BS_RADIOBUTTON);
        if (radio) {
          if (SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED) continue;
          for (HWND other : children(window))
            if (other != c && (is_button(other, BS_AUTORADIOBUTTON) || is_button(other, BS_RADIOBUTTON)) &&
                visible(other) && SendMessageW(other, BM_GETCHECK, 0, 0) == BST_CHECKED &&
                group_of(window, other) == group_of(window, c))
              before = other;
        }
        ui::click(c);
        after(id, 1);
        if (IsWindow(window)) ui::click(radio ? before : c);
      }
    }
    ui::set_modal_handler(nullptr);
    morva::platform::reset_message_boxes();
  }

  // Choices in sequence: for each two drop-downs of a page, a value of the
  // first then one of the second, every rule checked after each, without
  // going back to the first state between them; then the values before.
  // The pairs cover every value of each list (the long walk: every pair).
  void pairs(HWND window, const std::string& where, HWND drawn) {
    if (read_only) return;
    std::vector<INT> lists;
    for (HWND c : children(window))
      if (visible(c) && IsWindowEnabled(c) && class_of(c) == WC_COMBOBOXW && (style_of(c) & 3) == CBS_DROPDOWNLIST)
        lists.push_back(GetDlgCtrlID(c));
    ui::set_modal_handler([](HWND dialog) { close(dialog); });
    morva::platform::set_message_box_handler([](const morva::platform::MessageBoxRecord& box) -> INT {
      const UINT type = box.style & MB_TYPEMASK;
      return type == MB_OKCANCEL ? IDOK : type == MB_YESNO || type == MB_YESNOCANCEL ? IDYES : 0;
    });
    auto count = [&](INT id) {
      HWND c = GetDlgItem(window, id);
      return c && IsWindowEnabled(c) ? static_cast<INT>(SendMessageW(c, CB_GETCOUNT, 0, 0)) : 0;
    };
    auto choose = [&](INT id, INT i) {
      HWND c = GetDlgItem(window, id);
      if (!c || !IsWindowEnabled(c) || i >= count(id)) return false;
      if (SendMessageW(c, CB_GETCURSEL, 0, 0) != i) ui::select(c, i);
      return IsWindow(window) != 0;
    };
    for (INT first : lists)
      for (INT second : lists) {
        if (first == second || !IsWindow(window)) continue;
        const INT was_first = static_cast<INT>(SendMessageW(GetDlgItem(window, first), CB_GETCURSEL, 0, 0));
        const INT was_second = static_cast<INT>(SendMessageW(GetDlgItem(window, second), CB_GETCURSEL, 0, 0));
        const INT n = std::min(count(first), kMostValues), m = std::min(count(second), kMostValues);
        const INT rounds = full_walk() ? n * m : std::max(n, m);
        for (INT k = 0; k < rounds && IsWindow(window); ++k) {
          const INT i = full_walk() ? k / std::max(m, 1) : k % std::max(n, 1);
          const INT j = full_walk() ? k % std::max(m, 1) : (k + 1) % std::max(m, 1);
          if (!choose(first, i) || !choose(second, j)) continue;
          quiet = true;
          check(window, where + "-p" + std::to_string(first) + "-" + std::to_string(i) + "-" + std::to_string(second) +
                            "-" + std::to_string(j),
                drawn);
          quiet = false;
        }
        if (IsWindow(window) && was_second >= 0) choose(second, was_second);
        if (IsWindow(window) && was_first >= 0) choose(first, was_first);
      }
    ui::set_modal_handler(nullptr);
    morva::platform::reset_message_boxes();
  }

  // The first control of the group a control belongs to.
  static HWND group_of(HWND window, HWND control) {
    HWND first = control;
    for (HWND c = control; c; c = GetWindow(c, GW_HWNDPREV)) {
      if (GetParent(c) != window) continue;
      first = c;
      if (style_of(c) & WS_GROUP) break;
    }
    return first;
  }

  // (q) What a user chose comes back: on each page of a sheet every check
  // box clicked, a radio button of each group, the next value of every
  // drop-down list, a value typed into every field and every slider moved
  // to the other side of its middle; the sheet is closed with OK (or Apply,
  // then Cancel, where it has Apply) and opened again, and every page must
  // show what it showed when it was closed. `before_ok` acts on the sheet
  // just before it is closed (a fault planted).
  std::function<void(HWND frame)> before_ok;
  using Shown = std::vector<std::vector<std::pair<INT, std::u16string>>>;

  // Every page's controls as shown: id, text, tick, choice and position.
  static Shown every_page(HWND frame) {
    Shown out;
    HWND tab = GetDlgItem(frame, IDC_PS_TABCONTROL);
    const INT pages = static_cast<INT>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    for (INT p = 0; p < pages; ++p) {
      ui::select(tab, p);
      out.emplace_back();
      HWND page = ui::current_page(frame);
      for (HWND c : page ? children(page) : std::vector<HWND>{}) {
        if (!visible(c)) continue;
        const std::u16string cls = class_of(c);
        std::u16string state = ui::text(c) + u"|" + (IsWindowEnabled(c) ? u"on" : u"off");
        if (cls == WC_BUTTONW) state += u"|tick " + u16(SendMessageW(c, BM_GETCHECK, 0, 0));
        if (cls == WC_COMBOBOXW) state += u"|choice " + u16(SendMessageW(c, CB_GETCURSEL, 0, 0));
        if (cls == WC_LISTBOXW) state += u"|row " + u16(SendMessageW(c, LB_GETCURSEL, 0, 0));
        if (cls == TRACKBAR_CLASSW) state += u"|at " + u16(SendMessageW(c, TBM_GETPOS, 0, 0));
        out.back().push_back({GetDlgCtrlID(c), state});
      }
    }
    if (pages > 0) ui::select(tab, 0);
    return out;
  }
  static std::u16string u16(LRESULT n) {
    const std::string t = std::to_string(n);
    return std::u16string(t.begin(), t.end());
  }

  // Another value of every control of a page a user can change.
  void choose_others(HWND page) {
    std::set<HWND> groups;
    for (HWND c : children(page)) {
      if (!IsWindow(page) || !IsWindow(c) || !visible(c) || !IsWindowEnabled(c)) continue;
      const std::u16string cls = class_of(c);
      if (is_button(c, BS_AUTOCHECKBOX) || is_button(c, BS_CHECKBOX)) {
        ui::click(c);
      } else if (is_button(c, BS_AUTORADIOBUTTON) || is_button(c, BS_RADIOBUTTON)) {
        if (SendMessageW(c, BM_GETCHECK, 0, 0) != BST_CHECKED && groups.insert(group_of(page, c)).second) ui::click(c);
      } else if (cls == WC_COMBOBOXW && (style_of(c) & 3) == CBS_DROPDOWNLIST) {
        const LRESULT n = SendMessageW(c, CB_GETCOUNT, 0, 0), at = SendMessageW(c, CB_GETCURSEL, 0, 0);
        if (n > 1) ui::select(c, static_cast<INT>((at + 1) % n));
      } else if (cls == WC_EDITW && !(style_of(c) & ES_READONLY)) {
        ui::enter_text(c, next_value(ui::text(c)));
        ui::tab();
      } else if (cls == TRACKBAR_CLASSW) {
        const LRESULT low = SendMessageW(c, TBM_GETRANGEMIN, 0, 0), high = SendMessageW(c, TBM_GETRANGEMAX, 0, 0);
        const LRESULT at = SendMessageW(c, TBM_GETPOS, 0, 0);
        ui::drag_trackbar(c, static_cast<INT>(at > (low + high) / 2 ? low + (high - low) / 4 : high - (high - low) / 4));
      }
    }
  }

  // The sheet's choices made, then it is closed as `close_sheet` closes it;
  // what its pages showed then.
  Shown choose_and_close(HWND frame, const std::function<void(HWND)>& close_sheet) {
    ui::set_modal_handler([](HWND dialog) { close(dialog); });
    morva::platform::set_message_box_handler([](const morva::platform::MessageBoxRecord& box) -> INT {
      const UINT type = box.style & MB_TYPEMASK;
      return type == MB_OKCANCEL ? IDOK : type == MB_YESNO || type == MB_YESNOCANCEL ? IDYES : 0;
    });
    HWND tab = GetDlgItem(frame, IDC_PS_TABCONTROL);
    const INT pages = static_cast<INT>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    for (INT p = 0; p < pages && IsWindow(frame); ++p) {
      ui::select(tab, p);
      // The fax page's entry is one destination of the job being made, not
      // a setting the sheet keeps; one half made stops the page being left.
      HWND page = ui::current_page(frame);
      if (page && !GetDlgItem(page, kFaxNumber)) choose_others(page);
    }
    Shown shown = IsWindow(frame) ? every_page(frame) : Shown{};
    if (IsWindow(frame) && before_ok) before_ok(frame);
    if (IsWindow(frame)) close_sheet(frame);
    ui::set_modal_handler(nullptr);
    morva::platform::reset_message_boxes();
    return shown;
  }

  // The pages as opened again against what they showed when closed.
  void compare_reopened(const Shown& closed, const Shown& opened, const std::string& where) {
    if (closed.empty()) return;
    if (opened.size() != closed.size()) {
      fault(where, 0, std::to_string(opened.size()) + " pages after reopening, " + std::to_string(closed.size()) +
                          " when it was closed");
      return;
    }
    for (size_t p = 0; p < closed.size(); ++p) {
      const std::string page = where + "-page" + std::to_string(p);
      std::map<INT, std::vector<std::u16string>> was, is;
      for (const auto& [id, state] : closed[p]) was[id].push_back(state);
      for (const auto& [id, state] : opened[p]) is[id].push_back(state);
      for (const auto& [id, states] : was)
        if (is[id] != states)
          fault(page, id, "shows \"" + narrow(is[id].empty() ? u"nothing" : is[id][0]) + "\" after closing and reopening, \"" +
                              narrow(states[0]) + "\" when closed");
      for (const auto& [id, states] : is)
        if (!was.count(id)) fault(page, id, "shown after reopening, not when closed");
    }
  }

  // What a window shows: each child's text, state and value.
  static std::vector<std::u16string> looks(HWND window) {
    std::vector<std::u16string> out;
    for (HWND c : children(window)) {
      std::u16string state = ui::text(c);
      for (LRESULT n : {static_cast<LRESULT>(visible(c)), static_cast<LRESULT>(IsWindowEnabled(c)),
                        SendMessageW(c, BM_GETCHECK, 0, 0), SendMessageW(c, CB_GETCURSEL, 0, 0),
                        SendMessageW(c, LB_GETCOUNT, 0, 0), SendMessageW(c, LVM_GETITEMCOUNT, 0, 0)})
        state += u"|" + std::u16string(1, static_cast<char16_t>(u'0' + (n & 0xFF)));
      for (const std::u16string& item : ui::items(c)) state += u"|" + item;
      out.push_back(state);
    }
    return out;
  }
};

class SheetLayout : public morva::test::SheetUiTest {
 protected:
  DWORD printer_access() const override { return PRINTER_ALL_ACCESS; }

  void reopen(Audit& a, const std::string& model);

  // Both sheets, editable then read-only, every window checked.
  // `expected`: windows the walk must have opened on this model.
  // Answers the windows opened, with their dialog kinds.
  std::map<std::string, Seen> audit(const std::string& model, const std::set<std::string>& expected = {}) {
    Audit a;
    a.forget_senders = [this] {
      DddHandle* database = DddOpen(printer_);
      ASSERT_NE(database, nullptr);
      WCHAR key[fax::kFaxUserKeyChars] = {};
      ASSERT_TRUE(fax::GetFaxUserKeyPath(database, 0, fax::kSenderInfoKeyTail, key, fax::kFaxUserKeyChars));
      EXPECT_TRUE(fax::WriteSenderRecords(key, fax::kSenderValuePrefix, nullptr, 0));
      DddClose(database);
    };
    tab_stops().clear();
    ui::trace_messages([](const ui::Delivered& m) {
      if (m.message == LB_SETTABSTOPS)
        tab_stops()[m.window].assign(reinterpret_cast<const INT*>(m.lParam),
                                     reinterpret_cast<const INT*>(m.lParam) + (m.lParam ? m.wParam : 0));
    });
    for (const bool read_only : {false, true}) {
      a.read_only = read_only;
      std::vector<BYTE> out(5988);
      bool shown = false;
      run_document_sheet(
          [&](HWND s) {
            shown = true;
            a.sheet(s, model + "-document", 0);
            ui::press_cancel(s);
          },
          out.data(), static_cast<DWORD>(out.size()), nullptr,
          DM_COPY | DM_PROMPT | (read_only ? DM_NOPERMISSION : 0));
      EXPECT_TRUE(shown);
      shown = false;
      run_device_sheet(
          [&](HWND s) {
            shown = true;
            a.sheet(s, model + "-device", 0);
            ui::press_cancel(s);
          },
          read_only ? DPS_NOPERMISSION : 0);
      EXPECT_TRUE(shown);
    }
    ui::trace_messages(nullptr);
    a.read_only = false;
    reopen(a, model);
    EXPECT_GT(a.seen.size(), 8u);
    for (const std::string& name : expected) EXPECT_TRUE(a.seen.count(name)) << name << " was not opened";
    for (const std::string& f : a.faults) ADD_FAILURE() << f;
    return a.seen;
  }
};

// (q) Both sheets with another value of each control chosen, closed with
// OK (a sheet with Apply: Apply, then Cancel) and opened again: each page
// shows what it showed when closed.
void SheetLayout::reopen(Audit& a, const std::string& model) {
  std::vector<BYTE> out(5988), again(5988);
  Audit::Shown closed, opened;
  run_document_sheet([&](HWND s) { closed = a.choose_and_close(s, [](HWND f) { ui::press_ok(f); }); }, out.data(),
                     static_cast<DWORD>(out.size()));
  run_document_sheet(
      [&](HWND s) {
        opened = Audit::every_page(s);
        ui::press_cancel(s);
      },
      again.data(), static_cast<DWORD>(again.size()), out.data());
  a.compare_reopened(closed, opened, model + "-document-reopened");
  closed.clear(), opened.clear();
  run_device_sheet([&](HWND s) {
    closed = a.choose_and_close(s, [](HWND f) {
      // Apply, then Cancel, where the sheet has Apply; else OK.
      HWND apply = GetDlgItem(f, ID_APPLY_NOW);
      if (apply && visible(apply) && ui::press_apply(f)) ui::press_cancel(f);
      else ui::press_ok(f);
    });
  });
  run_device_sheet([&](HWND s) {
    opened = Audit::every_page(s);
    ui::press_cancel(s);
  });
  a.compare_reopened(closed, opened, model + "-device-reopened");
}

// Every window of the demo model's two sheets, each page and each dialog a
// button or a choice on them opens, by name.
TEST_F(SheetLayout, DemoModelPagesAndDialogsAreWholeAndAgree) {
  std::set<std::string> windows;
  for (const char* name :
       {"device-page0", "device-page0-button1064", "device-page0-button1065", "device-page0-button3477",
        "device-page1", "device-page1-ready", "document-page0", "document-page0-jobtype1", "document-page0-jobtype2",
        "document-page0-jobtype3", "document-page0-button1354-page0", "document-page0-button1354-page1",
        "document-page0-button1354-page2", "document-page0-button1354-page3", "document-page1",
        "document-page1-ready", "document-page1-button1087-page0", "document-page1-button1087-page1",
        "document-page1-button1087-page2", "document-page1-button1087-Custom-page0",
        "document-page1-button1087-Custom-page1", "document-page1-button1088-page0", "document-page1-button1088-page1",
        "document-page1-button1088-page2", "document-page1-button1091-page0", "document-page1-button1091-page1",
        "document-page1-button1091-page2", "document-page2", "document-page2-ready", "document-page2-button1091",
        "document-page2-button1358", "document-page2-button1359", "document-page3", "document-page3-button3311",
        "document-page3-button3312", "document-page3-button3313"})
    windows.insert(std::string("demo-") + name);
  audit("demo", windows);
}

// Each of the walk's rules finds a fault of its kind: a known-bad state is
// planted in a window of the demo model's document sheet (on its pages or
// on the Image page behind the colour page's button), and the window's
// check must name it.
using Plant = std::function<bool(HWND window)>;

// The first visible record of one of `kinds` whose setting the model has
// and whose state `fits` accepts: its control is handed to `act`.
bool plant_on(HWND window, const std::set<INT>& kinds,
              const std::function<bool(HWND, const ControlRecord&, const SheetContext&, WORD, INT)>& act) {
  INT kind = -1;
  SendMessageW(window, UM_QUERY_DIALOG_KIND, 0, reinterpret_cast<LPARAM>(&kind));
  const ControlSet* set = kind >= 0 ? GetDialogControlSet(window, kind) : nullptr;
  const SheetContext* context = GetSheetContext(window);
  for (INT r = 0; set && context && context->state && r < set->count; ++r) {
    const ControlRecord& record = set->records[r];
    HWND c = GetDlgItem(window, record.id);
    if (!record.setting_count || !c || !visible(c) || !kinds.count(record.kind)) continue;
    const SettingSlot* slot = GetCurrentSlot(window, &record);
    const ItemInfo* info = slot && slot->ddmid < kPseudoSettingBase ? GetItemInfo(window, slot->ddmid) : nullptr;
    if (!info) continue;
    const INT now = availability(window, *context, slot->ddmid, info->value_type);
    if (now >= 0 && act(c, record, *context, slot->ddmid, now)) return true;
  }
  return false;
}

// A control of a setting enabled while its setting is locked, or the
// other way round.
Plant wrong_enabling(std::set<INT> kinds, bool locked) {
  return [kinds, locked](HWND w) {
    return plant_on(w, kinds, [locked](HWND c, const ControlRecord&, const SheetContext&, WORD, INT now) {
      if (KindTakesInput(now) == locked || (IsWindowEnabled(c) != 0) == locked) return false;
      EnableWindow(c, locked);
      return true;
    });
  };
}

// A setting changed behind its control's back: the control still shows
// the value before.
Plant changed_behind(INT kind, WORD ddmid = 0) {
  return [kind, ddmid](HWND w) {
    return plant_on(w, {kind}, [ddmid](HWND c, const ControlRecord& record, const SheetContext& context, WORD setting,
                                       INT now) {
      if (!KindTakesInput(now) || !IsWindowEnabled(c) || (ddmid && setting != ddmid)) return false;
      if (record.kind == kControlEdit &&
          !(record.kind_data && (static_cast<const EditFieldData*>(record.kind_data)->flags & kEditNumeric)))
        return false;
      LONG value = 0;
      WORD type = 0;
      DWORD size = 0;
      if (!ReadItemNumberTyped(context.current.devmode, context.current.printer_data, setting, &value, &type, &size))
        return false;
      return SetItemNumber(context.current.devmode, context.current.printer_data, setting, type, size,
                           static_cast<DWORD>(value + 1)) == 0;
    });
  };
}

// A slider or an up-down moved to the other end of its range unstored.
Plant moved_unstored(INT kind) {
  return [kind](HWND w) {
    return plant_on(w, {kind}, [kind](HWND c, const ControlRecord&, const SheetContext&, WORD, INT now) {
      if (!KindTakesInput(now) || !IsWindowEnabled(c)) return false;
      if (kind == kControlTrackbar) {
        const LRESULT low = SendMessageW(c, TBM_GETRANGEMIN, 0, 0), high = SendMessageW(c, TBM_GETRANGEMAX, 0, 0);
        SendMessageW(c, TBM_SETPOS, TRUE, SendMessageW(c, TBM_GETPOS, 0, 0) == low ? high : low);
      } else {
        const LRESULT range = SendMessageW(c, UDM_GETRANGE, 0, 0);
        const SHORT high = static_cast<SHORT>(LOWORD(range)), low = static_cast<SHORT>(HIWORD(range));
        const SHORT at = static_cast<SHORT>(LOWORD(SendMessageW(c, UDM_GETPOS, 0, 0)));
        SendMessageW(c, UDM_SETPOS, 0, MAKELONG(at == low ? high : low, 0));
      }
      return true;
    });
  };
}

// A check box ticked or cleared, a drop-down showing another choice, with
// nothing stored.
Plant shown_unstored(INT kind) {
  return [kind](HWND w) {
    return plant_on(w, {kind}, [kind](HWND c, const ControlRecord&, const SheetContext&, WORD, INT now) {
      if (!KindTakesInput(now) || !IsWindowEnabled(c)) return false;
      if (kind == kControlCheckBox) {
        SendMessageW(c, BM_SETCHECK, SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED,
                     0);
        return true;
      }
      const LRESULT n = SendMessageW(c, CB_GETCOUNT, 0, 0), at = SendMessageW(c, CB_GETCURSEL, 0, 0);
      if (n < 2) return false;
      SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>((at + 1) % n), 0);
      return true;
    });
  };
}

// A preview that paints other settings than the sheet holds: while it
// paints, the settings of `g_painted_with` hold their values there.
WNDPROC g_preview_proc = nullptr;
const SheetContext* g_preview_context = nullptr;
std::vector<std::pair<WORD, LONG>> g_painted_with;

LRESULT CALLBACK OtherSettingsPreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT || !g_preview_context)
    return CallWindowProcW(g_preview_proc, window, message, wParam, lParam);
  void* devmode = g_preview_context->current.devmode;
  void* block = g_preview_context->current.printer_data;
  std::vector<LONG> was(g_painted_with.size());
  std::vector<WORD> types(g_painted_with.size());
  std::vector<DWORD> sizes(g_painted_with.size());
  for (size_t i = 0; i < g_painted_with.size(); ++i) {
    ReadItemNumberTyped(devmode, block, g_painted_with[i].first, &was[i], &types[i], &sizes[i]);
    SetItemNumber(devmode, block, g_painted_with[i].first, types[i], sizes[i], static_cast<DWORD>(g_painted_with[i].second));
  }
  const LRESULT result = CallWindowProcW(g_preview_proc, window, message, wParam, lParam);
  for (size_t i = 0; i < g_painted_with.size(); ++i)
    SetItemNumber(devmode, block, g_painted_with[i].first, types[i], sizes[i], static_cast<DWORD>(was[i]));
  return result;
}

// Two pages a sheet in the order `order` set, the preview painting
// `painted` in their place.
Plant preview_painting(LONG order, std::vector<std::pair<WORD, LONG>> painted) {
  return [order, painted](HWND w) {
    HWND preview = GetDlgItem(w, kPreview);
    const SheetContext* context = GetSheetContext(w);
    if (!preview || !visible(preview) || !context) return false;
    for (WORD ddmid : {295, 264}) {
      LONG v = 0;
      WORD type = 0;
      DWORD size = 0;
      if (!ReadItemNumberTyped(context->current.devmode, context->current.printer_data, ddmid, &v, &type, &size))
        return false;
      SetItemNumber(context->current.devmode, context->current.printer_data, ddmid, type, size,
                    static_cast<DWORD>(ddmid == 295 ? 2 : order));
    }
    g_preview_context = context;
    g_painted_with = painted;
    g_preview_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(preview, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OtherSettingsPreviewProc)));
    return true;
  };
}

// A field that drops what a user typed into it: as it loses the focus it
// shows again what it showed when it got it, and that is stored.
WNDPROC g_field_proc = nullptr;
std::u16string g_field_kept;
INT g_planted = 0;

LRESULT CALLBACK DroppingFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS) g_field_kept = ui::text(window);
  if (message == WM_KILLFOCUS) SetWindowTextW(window, g_field_kept.c_str());
  return CallWindowProcW(g_field_proc, window, message, wParam, lParam);
}

// The zoom with Fixed Zoom ticked: 80 typed goes back to 100, and 100 is
// stored.
Plant drops_typed_value() {
  return [](HWND w) {
    HWND fixed = GetDlgItem(w, 1184);
    if (!fixed || !visible(fixed)) return false;
    if (SendMessageW(fixed, BM_GETCHECK, 0, 0) != BST_CHECKED) ui::click(fixed);
    return plant_on(w, {kControlEdit}, [](HWND c, const ControlRecord& record, const SheetContext&, WORD, INT now) {
      const auto* data = static_cast<const EditFieldData*>(record.kind_data);
      if (record.id != 1010 || !KindTakesInput(now) || !IsWindowEnabled(c) || !data || !(data->flags & kEditNumeric))
        return false;
      g_planted = record.id;
      g_field_kept = ui::text(c);  // the focus may be there already
      g_field_proc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(c, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DroppingFieldProc)));
      return true;
    });
  };
}

TEST_F(SheetLayout, EachRuleFindsAPlantedFaultOfItsKind) {
  constexpr INT kColourTab = 1, kAdjustment = 1093, kImageButton = 1087;
  struct Row {
    const char* name;
    Plant plant;
    const char* finds;
    // What the user does after the plant, the rules judging it (else the
    // window is judged as it stands).
    bool typed = false;
  };
  const Row rows[] = {
      {"locked-list-enabled", wrong_enabling({kControlDropDown, kControlListBox}, true), "enabled while setting"},
      {"locked-edit-enabled", wrong_enabling({kControlEdit}, true), "enabled while setting"},
      {"locked-slider-enabled", wrong_enabling({kControlTrackbar, kControlUpDown}, true), "enabled while setting"},
      {"open-list-disabled", wrong_enabling({kControlDropDown, kControlListBox}, false), "disabled while setting"},
      {"open-edit-disabled", wrong_enabling({kControlEdit}, false), "disabled while setting"},
      {"edit-not-refreshed", changed_behind(kControlEdit), "shows \""},
      {"slider-not-refreshed", changed_behind(kControlTrackbar), "slider at"},
      {"slider-moved-unstored", moved_unstored(kControlTrackbar), "slider at"},
      {"up-down-moved-unstored", moved_unstored(kControlUpDown), "up-down at"},
      {"check-box-unstored", shown_unstored(kControlCheckBox), "check box differs"},
      {"drop-down-unstored", shown_unstored(kControlDropDown), "shows \""},
      // The preview composing one page a sheet while two are set, and two
      // pages in the order left to right while right to left is set.
      {"preview-one-page-a-sheet", preview_painting(1, {{295, 1}}),
       "the preview shows 1 pages a sheet while setting 295 is 2"},
      {"preview-pages-in-the-other-order", preview_painting(2, {{264, 1}}),
       "the preview shows the pages 1 2 (rows from the top) where page order 2 puts 2 1"},
      // A value typed into a field, which the field drops and stores the
      // value it showed before.
      {"field-drops-a-typed-value", drops_typed_value(), "the field shows", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> faults;
    bool planted = false;
    auto judge = [&](HWND window, HWND drawn) {
      if (planted || !row.plant(window)) return;
      planted = true;
      Audit a;
      if (row.typed) a.choices(window, std::string("plant-") + row.name, drawn, {g_planted});
      else a.check(window, std::string("plant-") + row.name, drawn);
      faults = a.faults;
    };
    std::vector<BYTE> out(5988);
    run_document_sheet(
        [&](HWND s) {
          HWND tabs = GetDlgItem(s, IDC_PS_TABCONTROL);
          const INT pages = static_cast<INT>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
          for (INT p = 0; p < pages && !planted; ++p) {
            ASSERT_TRUE(ui::select(tabs, p));
            judge(ui::current_page(s), s);
          }
          // The pages behind Image... with automatic adjustment (the
          // sliders locked) and with custom adjustment (open).
          for (const char16_t* adjustment : {u"Automatic", u"Custom"}) {
            if (planted) break;
            ASSERT_TRUE(ui::select(tabs, kColourTab));
            ui::select_text(ui::find(s, kAdjustment), adjustment);
            ui::script_modal([&](HWND image) {
              HWND inner = GetDlgItem(image, IDC_PS_TABCONTROL);
              const INT n = static_cast<INT>(SendMessageW(inner, TCM_GETITEMCOUNT, 0, 0));
              for (INT p = 0; p < n && !planted; ++p) {
                ui::select(inner, p);
                judge(ui::current_page(image), image);
              }
              ui::press_cancel(image);
            });
            ui::click(ui::find(s, kImageButton));
          }
          ui::press_cancel(s);
        },
        out.data(), static_cast<DWORD>(out.size()));
    EXPECT_TRUE(planted) << "no window to plant on";
    g_preview_context = nullptr;
    g_planted = 0;
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(),
                            [&](const std::string& f) { return f.find(row.finds) != std::string::npos; }))
        << "found only: " << ::testing::PrintToString(faults);
  }
}

// The reopen rule finds a choice lost as the sheet closes: the Fixed Zoom
// tick the walk made, taken out of the sheet's settings just before OK
// while the box still shows it, is not ticked when the sheet opens again.
TEST_F(SheetLayout, TheReopenRuleFindsAChoiceLostOnOk) {
  Audit a;
  bool planted = false;
  a.before_ok = [&](HWND frame) {
    const SheetContext* context = GetSheetContext(ui::current_page(frame));
    LONG on = 0;
    WORD type = 0;
    DWORD size = 0;
    if (!context || !ReadItemNumberTyped(context->current.devmode, context->current.printer_data, 1281, &on, &type, &size) ||
        on == 0)
      return;
    planted = SetItemNumber(context->current.devmode, context->current.printer_data, 1281, type, size, 0) == 0;
  };
  reopen(a, "plant-reopen");
  EXPECT_TRUE(planted) << "the walk ticked no Fixed Zoom";
  EXPECT_TRUE(std::any_of(a.faults.begin(), a.faults.end(), [](const std::string& f) {
    return f.find("plant-reopen-document-reopened-page0 control 1184: shows") != std::string::npos;
  })) << "found only: " << ::testing::PrintToString(a.faults);
}

// Choices made one after another on the demo model's paper page, every
// rule checked after each; then OK, and a document of marked pages printed
// with what the sheet returned, its rendered sides judged by the
// printed-job rule against the layout the sheet showed.
TEST_F(SheetLayout, DemoChoicesInSequencePrintWhatTheSheetShowed) {
  constexpr INT kOutputPaper = 1008, kFixedZoom = 1184, kZoom = 1010, kPerSheet = 1351, kOrder = 1107;
  namespace rule = morva::test::rule;
  using Step = std::function<void(HWND page)>;
  auto choose = [](INT id, const char16_t* text) -> Step {
    return [id, text](HWND page) { EXPECT_TRUE(ui::select_text(GetDlgItem(page, id), text)) << id; };
  };
  struct Sequence {
    const char* name;
    std::vector<Step> steps;
    rule::Job job;
  };
  auto job = [](rule::Layout layout, rule::Paper paper = rule::Paper::kDocument) {
    rule::Job j;
    j.model = rule::Model::kShipped;  // the demo printer as installed
    j.layout = layout;
    j.paper = paper;
    return j;
  };
  const Sequence sequences[] = {
      {"two-up-then-orders",
       {choose(kPerSheet, u"2"), choose(kOrder, u"Right to Left"), choose(kOrder, u"Left to Right")},
       job(rule::Layout::kTwoUp)},
      {"letter-then-four-up", {choose(kOutputPaper, u"Letter"), choose(kPerSheet, u"4")},
       job(rule::Layout::kFourUp, rule::Paper::kOutputLetter)},
      // A fixed zoom is kept with four pages a sheet, and not used.
      {"zoom-then-four-up",
       {[](HWND page) { EXPECT_TRUE(ui::click(GetDlgItem(page, kFixedZoom))); },
        [](HWND page) {
          EXPECT_TRUE(ui::enter_text(GetDlgItem(page, kZoom), u"50"));
          ui::tab();
        },
        choose(kPerSheet, u"4"), choose(kPerSheet, u"2"), choose(kPerSheet, u"4")},
       job(rule::Layout::kFourUp)},
  };
  // Each sequence starts from the printer's first settings, not from what
  // the sequence before it stored.
  std::vector<BYTE> first(5988);
  run_document_sheet([](HWND s) { EXPECT_TRUE(ui::press_ok(s)); }, first.data(), static_cast<DWORD>(first.size()));
  for (const Sequence& q : sequences) {
    SCOPED_TRACE(q.name);
    Audit a;
    std::vector<BYTE> out(5988);
    run_document_sheet(
        [&](HWND s) {
          ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), 0));
          HWND page = ui::current_page(s);
          for (size_t i = 0; i < q.steps.size(); ++i) {
            q.steps[i](page);
            a.check(page, std::string("demo-sequence-") + q.name + "-" + std::to_string(i + 1), s);
          }
          EXPECT_TRUE(ui::press_ok(s));
        },
        out.data(), static_cast<DWORD>(out.size()), first.data());
    for (const std::string& f : a.faults) ADD_FAILURE() << f;
    std::string error;
    ASSERT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter,
                                                         reinterpret_cast<const DEVMODEW*>(out.data()), &error))
        << error;
    std::string pages;
    const std::vector<rule::Page> marked = q.job.pages();
    for (size_t i = 0; i < marked.size(); ++i)
      pages += std::string(i ? ", " : "") + R"({"ops": [)" +
               rule::MarkedPageOps(static_cast<int>(i), marked[i].w, marked[i].h) + "]}";
    const auto r = morva::test::PrintJson(
        R"({"printer": "Morva Demo Printer", "document": "Walk", "units": "px", "pages": [)" + pages + "]}",
        root_.path());
    const rule::Printed printed =
        morva::test::ReadPrinted(r, 36, picture(""), std::string("demo-sequence-") + q.name + "-printed");
    for (const std::string& f : rule::Judge(q.job, printed))
      ADD_FAILURE() << f << " (read as " << rule::SheetsText(q.job, printed) << ")";
  }
}

// Both sheets are titled "<printer> Properties", the word said once.
TEST_F(SheetLayout, SheetTitlesNameThePrinterOnce) {
  const std::u16string expected = std::u16string(morva::gfx_demo::kDemoPrinter) + u" Properties";
  std::u16string document, device;
  std::vector<BYTE> out(5988);
  run_document_sheet(
      [&](HWND s) {
        document = ui::text(s);
        ui::press_cancel(s);
      },
      out.data(), static_cast<DWORD>(out.size()));
  run_device_sheet([&](HWND s) {
    device = ui::text(s);
    ui::press_cancel(s);
  });
  EXPECT_EQ(document, expected);
  EXPECT_EQ(device, expected);
}

// The demo printer's Paper Margins page (behind Margins... on the paper
// page) lists the papers that have margins, shows the range of each margin,
// and with own margins on keeps a margin typed for each paper.
TEST_F(SheetLayout, DemoPaperMarginsPageKeepsAMarginPerPaper) {
  constexpr INT kMargins = 1354, kOwn = 1658, kPaper = 1361, kLeft = 1666, kLeftRange = 1665, kTop = 1676;
  std::vector<std::u16string> papers, shown;
  std::u16string range;
  std::vector<BYTE> out(5988);
  run_document_sheet(
      [&](HWND s) {
        ui::script_modal([&](HWND area) {
          ASSERT_TRUE(ui::select(GetDlgItem(area, IDC_PS_TABCONTROL), 2));
          HWND paper = ui::find(area, kPaper), left = ui::find(area, kLeft);
          papers = ui::items(paper);
          range = ui::text(ui::find(area, kLeftRange));
          ASSERT_TRUE(ui::click(ui::find(area, kOwn)));
          EXPECT_TRUE(ui::state(paper).enabled);
          EXPECT_TRUE(ui::state(left).enabled);
          ASSERT_TRUE(ui::select_text(paper, u"A4"));
          ASSERT_TRUE(ui::enter_text(left, u"10.0"));
          ASSERT_TRUE(ui::focus(ui::find(area, kTop)));
          for (const std::u16string name : {u"Letter", u"A4"}) {
            ASSERT_TRUE(ui::select_text(paper, name));
            shown.push_back(ui::text(left));
          }
          EXPECT_TRUE(ui::write_png(area, picture("demo-paper-margins.png")));
          ui::press_cancel(area);
        });
        ASSERT_TRUE(ui::click(ui::find(s, kMargins)));
        ui::press_cancel(s);
      },
      out.data(), static_cast<DWORD>(out.size()));
  EXPECT_EQ(papers, (std::vector<std::u16string>{u"A4", u"Letter"}));
  EXPECT_EQ(range, u"&Left Margin (0.0 - 150.0 mm):");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0], u"10.0");
  EXPECT_EQ(shown[1], u"10.0");
}

// The demo model stores no jobs in files: the Stamps page hides the store
// group, and with it the button that sends a stored job again.
TEST_F(SheetLayout, DemoStampsPageHidesResendWithTheStoreGroup) {
  constexpr INT kStoreGroup = 1364, kStore = 1537, kResend = 1543;
  std::vector<BYTE> out(5988);
  run_document_sheet(
      [&](HWND s) {
        ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), 2));
        HWND page = ui::current_page(s);
        for (INT id : {kStoreGroup, kStore, kResend}) {
          EXPECT_FALSE(visible(GetDlgItem(page, id))) << id;
          EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
        }
        ui::press_cancel(s);
      },
      out.data(), static_cast<DWORD>(out.size()));
}

// The demo printer's colour page offers its colour types and processing,
// and "Custom" adjustment lists the custom choices under their own label;
// the choice made comes back when the sheet is opened again.
TEST_F(SheetLayout, DemoColourPageOffersTypesProcessingAndCustomAdjustment) {
  constexpr INT kColourTab = 1, kType = 1080, kAdjustment = 1093, kDetail = 1224, kDetailLabel = 1084,
                kProcessing = 1225;
  const std::vector<std::u16string> custom{u"Standard", u"Vivid", u"Soft", u"Bright", u"Cool", u"Warm"};
  std::vector<BYTE> out(5988);
  run_document_sheet(
      [&](HWND s) {
        ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
        EXPECT_EQ(ui::items(ui::find(s, kType)),
                  (std::vector<std::u16string>{u"General", u"Photograph", u"Presentation"}));
        EXPECT_EQ(ui::state(ui::find(s, kProcessing)).count, 3);
        EXPECT_EQ(ui::state(ui::find(s, kDetail)).count, 0);
        EXPECT_EQ(ui::text(ui::find(s, kDetailLabel)), u"");
        ASSERT_TRUE(ui::select_text(ui::find(s, kAdjustment), u"Custom"));
        EXPECT_EQ(ui::items(ui::find(s, kDetail)), custom);
        EXPECT_EQ(drawn_text(ui::text(ui::find(s, kDetailLabel))), u"Custom Adjustment:");
        ASSERT_TRUE(ui::select_text(ui::find(s, kDetail), u"Warm"));
        EXPECT_TRUE(ui::write_png(s, picture("demo-colour-custom.png")));
        ui::press_ok(s);
      },
      out.data(), static_cast<DWORD>(out.size()));
  std::vector<BYTE> again(5988);
  run_document_sheet(
      [&](HWND s) {
        ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
        EXPECT_EQ(ui::state(ui::find(s, kDetail)).selection, 5);
        // Back to automatic adjustment the list stands for nothing again.
        ASSERT_TRUE(ui::select_text(ui::find(s, kAdjustment), u"Automatic"));
        EXPECT_EQ(ui::state(ui::find(s, kDetail)).count, 0);
        EXPECT_EQ(ui::text(ui::find(s, kDetailLabel)), u"");
        ui::press_cancel(s);
      },
      again.data(), static_cast<DWORD>(again.size()), out.data());
}

// The demo fax device's sheets, walked as the demo printer's are.
class DemoFaxLayout : public SheetLayout {
 protected:
  bool install_sheet_printer(const std::string&, std::string* error) override {
    return morva::gfx_demo::install_demo_fax_printer(MORVA_BIN_DIR, error);
  }
  const char16_t* printer_name() const override { return morva::gfx_demo::kDemoFaxPrinter; }
};

TEST_F(DemoFaxLayout, DemoFaxPagesAndDialogsAreWholeAndAgree) { audit("demofax"); }

// ---- the fax the walk sends ----------------------------------------------------------

// Dark pixels of a picture, row by row.
struct Ink {
  LONG w = 0, h = 0;
  std::vector<char> on;
  bool at(LONG x, LONG y) const { return on[static_cast<size_t>(y * w + x)] != 0; }
};

// The long bars and lines of a cover form (runs of ink longer than 20 mm
// across or down) taken out: what is left is the cover's text.
Ink text_ink(Ink ink, double mm_per_px) {
  const LONG longest = static_cast<LONG>(20 / mm_per_px);
  std::vector<char> bar(ink.on.size(), 0);
  for (LONG y = 0; y < ink.h; ++y)
    for (LONG x = 0; x < ink.w;) {
      LONG e = x;
      while (e < ink.w && ink.at(e, y)) ++e;
      if (e - x > longest)
        for (LONG k = x; k < e; ++k) bar[static_cast<size_t>(y * ink.w + k)] = 1;
      x = e + 1;
    }
  for (LONG x = 0; x < ink.w; ++x)
    for (LONG y = 0; y < ink.h;) {
      LONG e = y;
      while (e < ink.h && ink.at(x, e)) ++e;
      if (e - y > longest)
        for (LONG k = y; k < e; ++k) bar[static_cast<size_t>(k * ink.w + x)] = 1;
      y = e + 1;
    }
  for (size_t i = 0; i < ink.on.size(); ++i)
    if (bar[i]) ink.on[i] = 0;
  return ink;
}

// A line of a cover's text: its rows (mm from the page's top) and where
// each of its words starts (mm from the page's left).
struct TextLine {
  double top = 0, bottom = 0;
  std::vector<double> words;
  double middle() const { return (top + bottom) / 2; }
};

std::vector<TextLine> text_lines(const Ink& ink, double mm_per_px) {
  std::vector<TextLine> out;
  const LONG row_gap = std::max<LONG>(1, static_cast<LONG>(1.5 / mm_per_px));
  const LONG word_gap = std::max<LONG>(1, static_cast<LONG>(3 / mm_per_px));
  LONG y = 0;
  auto row_inked = [&](LONG row) {
    for (LONG x = 0; x < ink.w; ++x)
      if (ink.at(x, row)) return true;
    return false;
  };
  while (y < ink.h) {
    if (!row_inked(y)) {
      ++y;
      continue;
    }
    LONG bottom = y, blank = 0;
    for (LONG r = y; r < ink.h && blank <= row_gap; ++r) {
      if (row_inked(r)) bottom = r, blank = 0;
      else ++blank;
    }
    TextLine line{y * mm_per_px, (bottom + 1) * mm_per_px, {}};
    LONG last = -word_gap - 1;
    for (LONG x = 0; x < ink.w; ++x) {
      bool inked = false;
      for (LONG r = y; r <= bottom && !inked; ++r) inked = ink.at(x, r);
      if (!inked) continue;
      if (x - last > word_gap) line.words.push_back(x * mm_per_px);
      last = x;
    }
    out.push_back(line);
    y = bottom + 1;
  }
  return out;
}

std::string mm(double v) { return std::to_string(static_cast<int>(v + 0.5)) + " mm"; }

// (n) The cover preview against the cover that prints: every line of text
// the one shows, at its height, the other shows too, each word starting
// where it starts (within 3 mm, what the preview's scale leaves of a
// place). The printed texts stand off by the printer's margins: the
// preview is moved onto the print by the offset of their first lines and
// of their leftmost words. Empty when they agree.
std::vector<std::string> cover_faults(std::vector<TextLine> shown, const std::vector<TextLine>& printed) {
  std::vector<std::string> out;
  constexpr double kNear = 3;
  auto leftmost = [](const std::vector<TextLine>& lines) {
    double x = 1e9;
    for (const TextLine& l : lines)
      for (double w : l.words) x = std::min(x, w);
    return x;
  };
  if (!shown.empty() && !printed.empty()) {
    const double dx = leftmost(printed) - leftmost(shown), dy = printed.front().middle() - shown.front().middle();
    for (TextLine& l : shown) {
      l.top += dy, l.bottom += dy;
      for (double& w : l.words) w += dx;
    }
  }
  auto partner = [&](const TextLine& line, const std::vector<TextLine>& others) -> const TextLine* {
    const TextLine* best = nullptr;
    for (const TextLine& o : others)
      if (std::abs(o.middle() - line.middle()) <= kNear &&
          (!best || std::abs(o.middle() - line.middle()) < std::abs(best->middle() - line.middle())))
        best = &o;
    return best;
  };
  auto words_of = [&](const TextLine& line, const TextLine& other, const char* has, const char* lacks) {
    for (double w : line.words)
      if (std::none_of(other.words.begin(), other.words.end(), [&](double o) { return std::abs(o - w) <= kNear; }))
        out.push_back(std::string("the ") + has + " has a word at " + mm(w) + " in its line at " + mm(line.middle()) +
                      " where the " + lacks + " has none");
  };
  for (const TextLine& p : printed) {
    const TextLine* s = partner(p, shown);
    if (!s) {
      out.push_back("the cover prints a line of text at " + mm(p.middle()) + " that the preview does not show");
      continue;
    }
    words_of(p, *s, "printed cover", "preview");
    words_of(*s, p, "preview", "printed cover");
  }
  for (const TextLine& s : shown)
    if (!partner(s, printed))
      out.push_back("the preview shows a line of text at " + mm(s.middle()) + " that the cover does not print");
  return out;
}

// The preview's page as its control was last drawn: the texts' grey ink
// (the form's picture behind them is drawn in colour and in a light grey).
constexpr LONG kCoverPageX = 7, kCoverPageY = 7, kCoverPageW = 203, kCoverPageH = 293;
constexpr double kPreviewMmPerPx = 202.0 / 203.0;
Ink preview_ink(HWND preview) {
  Ink ink{kCoverPageW, kCoverPageH, std::vector<char>(static_cast<size_t>(kCoverPageW * kCoverPageH))};
  HDC dc = GetDC(preview);
  for (LONG y = 0; y < ink.h; ++y)
    for (LONG x = 0; x < ink.w; ++x) {
      const COLORREF c = GetPixel(dc, kCoverPageX + x, kCoverPageY + y);
      const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
      ink.on[static_cast<size_t>(y * ink.w + x)] = std::abs(r - g) < 16 && std::abs(g - b) < 16 && std::max({r, g, b}) < 200;
    }
  ReleaseDC(preview, dc);
  return ink;
}

// A rendered page's dark ink, at the renderer's 72 dots an inch.
constexpr double kRenderDpi = 72;
Ink page_ink(const morva::tools::RenderedPage& page) {
  Ink ink{page.width, page.height, std::vector<char>(static_cast<size_t>(page.width) * page.height)};
  for (size_t i = 0; i < ink.on.size(); ++i)
    ink.on[i] = page.rgb[3 * i] < 128 && page.rgb[3 * i + 1] < 128 && page.rgb[3 * i + 2] < 128;
  return ink;
}

// Every column of a list view's rows, joined.
std::vector<std::u16string> list_rows(HWND list) {
  std::vector<std::u16string> out;
  const INT n = static_cast<INT>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (INT i = 0; i < n; ++i) {
    std::u16string row;
    for (INT column = 0; column < 6; ++column) row += morva::test::ListCell(list, i, column) + u"\t";
    out.push_back(row);
  }
  return out;
}

// What the fax sheet showed before the fax was sent: the destinations
// listed and the text lines of the cover's preview.
struct ShownFax {
  std::vector<std::u16string> rows;
  std::vector<TextLine> cover;
  bool sent = false;
};

// A known-bad state planted into a window of the fax sheet before it is
// read (the cover dialog, then the sheet).
using FaxPlant = std::function<void(HWND window)>;

// The user sends the fax: the cover sheet with no sender (Defaults) and a
// subject, its preview looked at; then Send.
ShownFax send_fax(Audit& a, HWND sheet, const FaxPlant& plant = {}) {
  ShownFax shown;
  HWND page = ui::current_page(sheet);
  if (!a.add_destination(page, u"0301234567", {})) return shown;
  HWND cover = GetDlgItem(page, kFaxCoverButton);
  ui::script_modal([&](HWND dialog) {
    ui::click(GetDlgItem(dialog, 1090));  // Defaults: no sender
    ui::enter_text(GetDlgItem(dialog, 4107), u"Walk figures");
    Audit::choose_form(dialog);
    if (plant) plant(dialog);
    ui::draw(dialog);
    shown.cover = text_lines(text_ink(preview_ink(GetDlgItem(dialog, kCoverPreview)), kPreviewMmPerPx), kPreviewMmPerPx);
    a.check(dialog, "demofax-send-cover");
    ui::click(GetDlgItem(dialog, kDialogOk));
  });
  ui::click(cover);
  if (plant) plant(ui::current_page(sheet));
  shown.rows = list_rows(GetDlgItem(ui::current_page(sheet), 4002));
  morva::platform::script_message_box_answers({IDOK, IDOK});
  shown.sent = ui::press_ok(sheet);
  return shown;
}

// (o) The jobs the fax sent against what the sheet showed: a job for each
// destination listed, to its number, and the first job's cover page
// carrying the lines the preview showed.
std::vector<std::string> sent_faults(const ShownFax& shown, const std::vector<morva::platform::SpoolJob>& jobs,
                                     const std::string& name) {
  std::vector<std::string> out;
  std::vector<std::string> numbers;
  for (const auto& job : jobs) {
    const std::string bytes = morva::test::read_file(job.spool_file);
    const size_t at = bytes.find("@FANU=");
    numbers.push_back(at == std::string::npos ? "" : bytes.substr(at + 6, bytes.find_first_not_of("0123456789*#+-", at + 6) - at - 6));
  }
  for (const std::u16string& row : shown.rows) {
    const std::string text = narrow(row);
    if (std::none_of(numbers.begin(), numbers.end(),
                     [&](const std::string& n) { return !n.empty() && text.find(n) != std::string::npos; }))
      out.push_back("the sheet lists \"" + text + "\", and no job went to its number");
  }
  for (const std::string& n : numbers)
    if (std::none_of(shown.rows.begin(), shown.rows.end(),
                     [&](const std::u16string& row) { return !n.empty() && narrow(row).find(n) != std::string::npos; }))
      out.push_back("a job went to \"" + n + "\", which the sheet does not list");
  if (jobs.empty()) return out;
  const std::string bytes = morva::test::read_file(jobs.front().spool_file);
  morva::tools::PdlRenderOptions options;
  options.dpi = kRenderDpi;
  const auto rendered =
      morva::tools::RenderSpoolFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), options);
  if (!rendered.ok || rendered.pages.empty()) {
    out.push_back("the first job does not render: " + rendered.error);
    return out;
  }
  const auto& cover = rendered.pages.front();
  std::vector<unsigned char> rgba;
  for (size_t i = 0; i + 2 < cover.rgb.size(); i += 3) rgba.insert(rgba.end(), {cover.rgb[i], cover.rgb[i + 1], cover.rgb[i + 2], 255});
  morva::test::write_rgba_png(picture(name + "-cover.png"), cover.width, cover.height, rgba);
  const double mm_per_px = 25.4 / kRenderDpi;
  for (const std::string& f : cover_faults(shown.cover, text_lines(text_ink(page_ink(cover), mm_per_px), mm_per_px)))
    out.push_back(f);
  return out;
}

// The fax sheet a document's start opens on the demo fax device: its page,
// every dialog its buttons open and each state of its controls, as the
// sheets above; the user then sends the fax, and the jobs are judged
// against what the sheet showed.
TEST_F(DemoFaxLayout, DemoFaxSheetAtADocumentsStartIsWholeAndAgrees) {
  morva::print_host::install_printer_dc_maker();
  Audit a;
  bool shown = false;
  ShownFax fax;
  ui::script_modal([&](HWND sheet) {
    shown = true;
    a.sheet(sheet, "demofax-fax-sheet", 0);
    if (IsWindow(sheet)) fax = send_fax(a, sheet);
    if (IsWindow(sheet)) ui::press_cancel(sheet);
  });
  morva::platform::script_message_box_answers({IDOK, IDOK});
  const size_t before = morva::platform::spool_jobs(morva::gfx_demo::kDemoFaxPrinter).size();
  morva::test::PrintJson(R"({"printer": "Morva Demo Fax", "document": "Walk", "units": "mm", "ddmid": {"379": 0},
      "pages": [{"ops": [{"op": "rectangle", "rect": [30, 30, 120, 120]}]}]})",
                         root_.path());
  morva::platform::set_printer_dc_maker(nullptr);
  EXPECT_TRUE(shown) << "the fax sheet opens at the document's start";
  EXPECT_GT(a.seen.size(), 3u);
  for (const std::string& f : a.faults) ADD_FAILURE() << f;
  ASSERT_TRUE(fax.sent) << "the fax is sent";
  auto jobs = morva::platform::spool_jobs(morva::gfx_demo::kDemoFaxPrinter);
  jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(std::min(before, jobs.size())));
  EXPECT_EQ(jobs.size(), fax.rows.size()) << "a job a destination";
  EXPECT_GT(fax.cover.size(), 4u) << "the preview shows the cover's lines";
  for (const std::string& f : sent_faults(fax, jobs, "demofax-sent")) ADD_FAILURE() << f;
}

// Each rule of the sent fax finds a fault planted of its kind: the sheet
// listing a destination the fax does not go to, and a cover preview that
// leaves out the lower half of the cover's texts.
TEST_F(DemoFaxLayout, EachFaxRuleFindsAPlantedFaultOfItsKind) {
  const struct {
    const char* name;
    FaxPlant plant;
    const char* finds;
  } rows[] = {
      {"sheet-lists-an-unsent-destination",
       [](HWND window) {
         HWND list = GetDlgItem(window, 4002);
         if (!list) return;
         WCHAR text[] = u"0309999999";
         LVITEMW item{};
         item.mask = LVIF_TEXT;
         item.iItem = 0;
         item.pszText = text;
         SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
       },
       "no job went to its number"},
      {"preview-leaves-out-texts",
       [](HWND window) {
         HWND preview = GetDlgItem(window, kCoverPreview);
         if (!preview) return;
         static WNDPROC painted = nullptr;
         painted = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(preview, GWLP_WNDPROC));
         SetWindowLongPtrW(preview, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) {
           const LRESULT r = CallWindowProcW(painted, w, m, wp, lp);
           if (m == WM_PAINT) {
             HDC dc = GetDC(w);
             RECT lower{kCoverPageX, kCoverPageY + kCoverPageH / 2, kCoverPageX + kCoverPageW, kCoverPageY + kCoverPageH};
             FillRect(dc, &lower, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
             ReleaseDC(w, dc);
           }
           return r;
         }));
       },
       "that the preview does not show"},
  };
  morva::print_host::install_printer_dc_maker();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Audit a;
    ShownFax fax;
    ui::script_modal([&](HWND sheet) {
      fax = send_fax(a, sheet, row.plant);
      if (IsWindow(sheet)) ui::press_cancel(sheet);
    });
    morva::platform::script_message_box_answers({IDOK, IDOK});
    const size_t before = morva::platform::spool_jobs(morva::gfx_demo::kDemoFaxPrinter).size();
    morva::test::PrintJson(R"({"printer": "Morva Demo Fax", "document": "Plant", "units": "mm", "ddmid": {"379": 0},
        "pages": [{"ops": [{"op": "rectangle", "rect": [30, 30, 120, 120]}]}]})",
                           root_.path());
    ASSERT_TRUE(fax.sent);
    auto jobs = morva::platform::spool_jobs(morva::gfx_demo::kDemoFaxPrinter);
    jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(std::min(before, jobs.size())));
    const std::vector<std::string> faults = sent_faults(fax, jobs, std::string("plant-") + row.name);
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(),
                            [&](const std::string& f) { return f.find(row.finds) != std::string::npos; }))
        << "found only: " << ::testing::PrintToString(faults);
  }
  morva::platform::set_printer_dc_maker(nullptr);
}

class FullModelLayout : public SheetLayout {
 protected:
  std::string database_folder() override {
    const std::string folder = root_.file("full_model");
    EXPECT_EQ(pictures::write_model(pictures::full_model(), folder), "");
    return folder;
  }
};

TEST_F(FullModelLayout, EveryOptionalPartIsWholeAndAgrees) {
  audit("full", {"full-document-page0-custom-size", "full-document-page0-jobtype1", "full-document-page0-jobtype2",
                 "full-document-page0-jobtype3", "full-document-page0-jobtype4"});
}

// The same model printing in black only, with the device page's variant
// that holds the per-user settings and the account dialog, and with the
// fax page of direct fax.
class VariantModelLayout : public SheetLayout {
 protected:
  // The fax unit's own mode of direct fax, in place of the fax card's.
  virtual bool fax_unit() const { return false; }
  std::string database_folder() override {
    nlohmann::json d = pictures::full_model();
    auto& fields = d["main"]["fields"];
    fields["5"] = 1;                                      // black only
    fields["26"] = fields["26"].get<long>() | 0x2000000;  // per-user device settings
    // The model picture; the account dialog without user codes; the fax unit.
    fields["39"] = {0x10001000 | (fax_unit() ? 0x200 : 0), 0};
    auto& records = d["main"]["records"];
    int choices = 0;
    for (const auto& r : records) choices += r.value("kind", 0) == 14 ? 1 : 0;
    records.push_back({{"kind", 14}, {"name", "On"}, {"value", {{"type", 1}, {"value", 1}}}});
    records.push_back({{"kind", 14}, {"name", "Off"}, {"value", {{"type", 1}, {"value", 0}}}});
    const nlohmann::json on_off{choices + 1, choices + 2};
    records.push_back({{"kind", 4}, {"id", 5203}, {"name", "Account Available"}, {"default", 1}, {"choices", on_off}});
    // The account dialog's fields and switches under their own names.
    for (auto [id, name] :
         {std::pair{5168, "Account Option 1"}, {5170, "Account Option 2"}, {5172, "Account Option 3"}})
      records.push_back({{"kind", 4}, {"id", id}, {"name", name}, {"default", 2}, {"choices", on_off}});
    for (auto [id, name] : {std::pair{5166, "Department Code"}, {5179, "User Code"}, {5181, "Code Password"}})
      records.push_back({{"kind", 4}, {"id", id}, {"name", name}, {"flags", 6}, {"choices", {52}}, {"default", 1}});
    // Fax numbers may be asked for twice.
    records.push_back({{"kind", 14}, {"name", "Off"}, {"value", {{"type", 1}, {"value", 0}}}});
    records.push_back({{"kind", 14}, {"name", "On"}, {"value", {{"type", 1}, {"value", 1}}}});
    records.push_back(
        {{"kind", 4}, {"id", 5210}, {"name", "Verify"}, {"default", 1}, {"choices", {choices + 3, choices + 4}}});
    const std::string folder = root_.file("variant_model");
    EXPECT_EQ(pictures::write_model(d, folder), "");
    return folder;
  }
  // Both sheets walked as a fax user has them: the fax numbers asked for
  // twice (set on the device sheet) and the outside phonebook tool at hand.
  std::map<std::string, Seen> fax_user_audit(const std::string& model);
};

// With direct fax switched on the document sheet has its fax page too; the
// user has the fax numbers asked for twice (on the device sheet) and has
// the outside phonebook tool, so that adding a number, adding it to a
// phonebook and a sender not stored open their dialogs.
TEST_F(VariantModelLayout, BlackOnlyPerUserAndFaxPagesAreWholeAndAgree) {
  const auto seen = fax_user_audit("variant");
  ASSERT_TRUE(seen.count("variant-document-page0-button4022"));
  EXPECT_EQ(seen.at("variant-document-page0-button4022").kind, 31) << "the recipient details";
}

// The fax unit's mode has the reduced recipient details.
class FaxUnitModelLayout : public VariantModelLayout {
 protected:
  bool fax_unit() const override { return true; }
};

TEST_F(FaxUnitModelLayout, FaxUnitPagesAreWholeAndAgree) {
  const auto seen = fax_user_audit("faxunit");
  ASSERT_TRUE(seen.count("faxunit-document-page0-button4022"));
  EXPECT_EQ(seen.at("faxunit-document-page0-button4022").kind, 49) << "the reduced recipient details";
}

std::map<std::string, Seen> VariantModelLayout::fax_user_audit(const std::string& model) {
  constexpr INT kConfirmNumbers = 3481;
  switch_direct_fax_on();
  if (HasFatalFailure()) return {};
  bool chosen = false;
  run_device_sheet([&](HWND s) {
    HWND tabs = GetDlgItem(s, IDC_PS_TABCONTROL);
    const INT pages = static_cast<INT>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (INT p = 0; p < pages && !chosen; ++p) {
      ASSERT_TRUE(ui::select(tabs, p));
      HWND list = GetDlgItem(ui::current_page(s), kConfirmNumbers);
      if (list && visible(list)) chosen = ui::select_text(list, u"On");
    }
    ui::press_ok(s);
  });
  EXPECT_TRUE(chosen);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Morva\\Fax Phonebook Tool", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const auto& [name, value] : {std::pair<const char16_t*, std::u16string>{
                                        u"InstallDir", morva::platform::windows_path(MORVA_BIN_DIR)},
                                    {u"Version", u"60100"}})
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(key);
  std::filesystem::create_directories(root_.file("drive_c/books"));
  // The tool runs until the user stops it in the wait dialog.
  setenv("PBTOOL_MODE", "hang", 1);
  auto seen = audit(model, {model + "-document-page0-confirm", model + "-document-page0-phonebook",
                            model + "-document-page0-sender-notice"});
  unsetenv("PBTOOL_MODE");
  return seen;
}

}  // namespace
