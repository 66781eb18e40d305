// The installable-options page of the device sheet: the options the
// printer has, and the button that reads them, with the trays and the
// printer's network address, from the device itself.
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "property_sheets/controls/control_data.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/device/device_pages.h"
#include "property_sheets/device/device_query.h"
#include "property_sheets/engine/dialog_helpers.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_records.h"
#include "property_sheets/engine/sheet_texts.h"
#include "property_sheets/pictures/picture_handlers.h"
#include "settings/common/module_state.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_queries.h"
#include "settings/constraints/conflict_report.h"
#include "settings/items/item_access.h"
#include "settings/items/item_info.h"
#include "win/codepage.h"
#include "win/msgbox.h"
#include "win/win.h"

namespace {

constexpr INT kCaption = 265;
constexpr INT kOptionsNotConfirmed = 4638;
constexpr INT kFaxLineChanged = 5023;
constexpr INT kNoFaxOption = 5215;
constexpr INT kAddressTooLong = 9412;
constexpr INT kDeviceInfoButton = 1749;
constexpr INT kAddressField = 1750;
constexpr INT kOptionList = 1046;
constexpr INT kTrayPaperList = 1743;
constexpr UINT kOptionColumnString = 2014;
constexpr LONG kTraySizePaper = 275;

// Declared ahead because g_option_list names it while its definition sits in the later anonymous
// namespace, after the setting tables it draws from.
INT draw_option_row(ControlEvent* event, DRAWITEMSTRUCT* item, const ControlRecord* record,
                    const ListControlData* data, INT variant);
// The option list: one "name TAB value" row per option, a double-click
// steps the option to its next value. The value column (dialog units) is
// taken from string 2014 when the page is made.
ListControlData g_option_list{kListSettings, kRowName | kRowValue, 96, kListStepOnDoubleClick | kListOwnDraw,
                              nullptr, nullptr, draw_option_row, nullptr};
constexpr WORD kDeviceNameId = 1;
// The low byte of this setting's value carries the card type: ApplyDeviceConfiguration and
// ApplyOptionSideEffects test value & 0xFF, and the page check reads the byte member.
constexpr WORD kFaxCardType = 4369;
constexpr WORD kSipFax = 4142;
constexpr WORD kHardDisk = 4099;
constexpr WORD kFaxLine = 4111;
// The database's name lists of the device query: the library, the two
// names the connection is opened with, and the library of models that
// store their SNMP version; the device-selection text is record 37.
constexpr WORD kLibraryList = 6, kOpenList1 = 7, kOpenList2 = 8, kVersionLibraryList = 24;
constexpr WORD kSelectionRecord = 37;
// Its value is the key of the tray chosen in the tray list; TrayColumnHandler turns that key into
// the tray's column setting ids through TrayColumnIds.
constexpr WORD kSelectedTrayId = 8208;
constexpr UINT kLanguageString = 5146;
constexpr UINT kDeviceButtonCaption = 9251;
// Capability bits tested on the sheet state; each sets the matching flag of the device query, and
// kCapSnmpVersion also picks the library name list in query_names.
constexpr DWORD kCapCommunity = 0xFFFF0031;
constexpr DWORD kCapSnmpVersion = 0xFFFF0039;
constexpr DWORD kCapSecondNames = 0xFFFF0036;

// Converts to the ANSI code page in two passes: the first asks for the length, the second fills
// the buffer. The length passed excludes the terminator, so the result has no trailing null; empty
// input or a failed length query gives an empty string.
std::string ansi(const std::u16string& text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// True only when GetItemValue returns 0; the value always comes from the event's devmode and
// printer data.
bool read_setting(ControlEvent* event, WORD ddmid, WORD* type, DWORD* size, ItemValue* value) {
  return GetItemValue(ddmid, event->devmode, event->printer_data, type, size, value) == 0;
}

// Type 6 is the text type on this page (write_text stores with 6), so a readable setting of
// another type gives no text, as an unreadable one does.
std::optional<std::u16string> read_stored_text(ControlEvent* event, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (!read_setting(event, ddmid, &type, &size, &v) || type != 6) return std::nullopt;
  return ItemText(v, size);
}

// An empty result stands for both an empty setting and one that cannot be read as text.
std::u16string read_text(ControlEvent* event, WORD ddmid) { return read_stored_text(event, ddmid).value_or(u""); }

// The size counts the terminating null, so "ab" is stored as 6 bytes; the value handed over is the
// address of the text pointer.
bool write_text(ControlEvent* event, WORD ddmid, const std::u16string& text) {
  const char16_t* p = text.c_str();
  return SetItemValue(ddmid, event->devmode, event->printer_data, static_cast<DWORD>(2 * text.size() + 2), 6, &p);
}

void warn(ControlEvent* event, INT text_id) {
  ShowResourceMessageBox(event->window, kCaption, nullptr, MB_ICONWARNING | MB_OK, text_id, nullptr);
}

// A text answer is stored only whole: a setting that cannot hold all of
// it keeps its old text and the user is told.
bool store_text_record(ControlEvent* event, const SettingValueRecord& r) {
  const std::u16string old = read_text(event, r.ddmid);
  // Reading the text back is what shows whether all of it fit: a write that succeeds but keeps
  // less than r.text fails the comparison.
  if (write_text(event, r.ddmid, r.text) && read_text(event, r.ddmid) == r.text) return true;
  // Puts the previous text back; the outcome of this write is not checked.
  write_text(event, r.ddmid, old);
  return false;
}

bool store_record(ControlEvent* event, const SettingValueRecord& r) {
  // Text records take the whole-or-nothing path; any other type is written in one call with the
  // record's own size and type.
  if (r.type == 6) return store_text_record(event, r);
  return SetItemValue(r.ddmid, event->devmode, event->printer_data, r.size, r.type, &r.value);
}

// An answered option goes through the change flow as a user's change
// would; a setting the sheet does not show is written as it is.
WORD change_option(ControlEvent* event, const SettingValueRecord& r) {
  SettingSlot slot{};
  slot.choice = -1;
  slot.ddmid = r.ddmid;
  // A setting that cannot be read is not changed at all, and no changed setting is reported.
  if (!read_setting(event, r.ddmid, &slot.type, &slot.size, &slot.value)) return 0;
  WORD* changed = nullptr;
  // The change flow hands back a list of the settings it changed; that list is owned here and
  // released with GlobalFree whatever the result.
  const INT result = OnControlValueChanged(event, nullptr, &slot, r.type, &r.value, &changed);
  WORD first = 0;
  // Only result 1 reports a changed setting; ApplyDeviceConfiguration compares the returned id
  // with kFaxLine.
  if (result == 1 && changed) first = changed[0];
  if (changed) GlobalFree(changed);
  // On -1 the record is stored with store_record, so a text answer is still kept only whole.
  if (result == -1) store_record(event, r);
  return first;
}

// A name list of the database; none when it cannot be read.
std::optional<std::u16string> name_list(SheetState* state, WORD list) {
  WCHAR* text = nullptr;
  // A missing database, a failed read and a null text all give no list.
  if (!state->database || DddGetDatabaseString(&state->database->main, list, &text) != DDD_OK || !text)
    return std::nullopt;
  // The database allocates the text; it is copied here before being released with GlobalFree.
  std::u16string out = text;
  GlobalFree(text);
  return out;
}

// The names of the query for this sheet; FALSE when one is missing.
bool query_names(ControlEvent* event, SheetState* state, DeviceQueryNames* names) {
  // CachePortName is asked to fill state->port_name first; without a port name or a database no
  // query can be named.
  CachePortName(state);
  if (!state->port_name || !state->database) return false;
  DddStatus status = 0;
  WCHAR* model = DddGetModelName(state->database, &status);
  if (!model) return false;
  names->model = ansi(model);
  GlobalFree(model);
  names->port = ansi(state->port_name);
  names->device = ansi(read_text(event, kDeviceNameId));
  WCHAR directory[MAX_PATH * 2] = {};
  // Models with the SNMP-version capability name their library in list 24; all others use list 6.
  const WORD library_list =
      TestCapabilityBit(&state->capabilities, kCapSnmpVersion) ? kVersionLibraryList : kLibraryList;
  const auto library = name_list(state, library_list);
  const auto open1 = name_list(state, kOpenList1);
  const auto open2 = name_list(state, kOpenList2);
  WCHAR* selection = nullptr;
  // All three name lists are read before any is checked, and the selection text is required before
  // the rest are judged.
  if (DddReadVarRecord(&state->database->main, kSelectionRecord, 0, &selection) != DDD_OK || !selection) return false;
  names->selection = ansi(selection);
  GlobalFree(selection);
  if (!library || library->empty() || !open1 || !open2 || !GetModuleDirectory(directory, sizeof directory))
    return false;
  // The module directory and the list text are joined as they stand, with no separator added here;
  // an empty list text has already failed above.
  names->library = ansi(directory + *library);
  names->open1 = ansi(*open1);
  names->open2 = ansi(*open2);
  // The converted library path must also be non-empty; a conversion that yields nothing fails the
  // query.
  return !names->library.empty();
}

// The library's language id: the decimal number of string 5146 (at most
// four digits); none without the string.
std::optional<DWORD> language_id() {
  WCHAR text[8] = {};
  // A buffer size of 5 lets LoadStringW copy at most four characters plus the terminating null.
  if (LoadStringW(GetResourceModule(), kLanguageString, text, 5) <= 0) return std::nullopt;
  DWORD n = 0;
  // Digits are taken until the first non-digit, so "12a" gives 12, and a string that does not
  // start with a digit gives 0 rather than none.
  for (const WCHAR* p = text; *p >= u'0' && *p <= u'9'; ++p) n = n * 10 + static_cast<DWORD>(*p - u'0');
  return n;
}

// The stored community name of a device that needs one, as the library
// takes it; none when the settings do not hold it.
std::optional<std::string> community_name(ControlEvent* event) {
  // Only a text-typed setting counts; a stored empty name gives an empty string, not none.
  const auto name = read_stored_text(event, kCommunityNameId);
  if (!name) return std::nullopt;
  return ansi(*name);
}

// The user paper sizes the trays may be matched with.
std::vector<UserPaperSlot> user_paper_slots(ControlEvent* event) {
  // The paper ids of the 20 user sizes in slot order; tray_mapping's is_user_paper skips these
  // same ids when matching database papers.
  static constexpr WORD kIds[] = {262, 263, 264, 265, 266, 287, 288, 289, 290, 291,
                                  292, 293, 294, 295, 296, 297, 298, 299, 300, 301};
  std::vector<UserPaperSlot> slots;
  for (WORD n = 0; n < 20; ++n) {
    WORD type = 0;
    DWORD size = 0;
    ItemValue a{}, b{};
    UserPaperSlot s{kIds[n], 0, 0};
    // Slot n reads its first side from setting 5889 + n and its second from 5909 + n, and an
    // unreadable setting leaves 0. Example: slot 5 pairs paper 287 with settings 5894 and 5914.
    // MatchTrayPaper tests a against a tray's short side and b against its long side, each times
    // 100.
    if (read_setting(event, static_cast<WORD>(5889 + n), &type, &size, &a)) s.a = a.w;
    if (read_setting(event, static_cast<WORD>(5909 + n), &type, &size, &b)) s.b = b.w;
    // Every slot is pushed, whether or not its settings could be read.
    slots.push_back(s);
  }
  return slots;
}

}  // namespace

// Reads the device's configuration and writes it into the settings: address, community and SNMP
// version first, then the options, then the trays. It returns 0 when the sheet, printer data,
// names or query fail, with *no_device left to the query; once the query has answered it returns
// 1, even when the options were not confirmed and nothing past the address was applied.
INT ApplyDeviceConfiguration(ControlEvent* event, const ControlRecord*, BOOL* no_device) {
  if (no_device) *no_device = FALSE;
  SheetState* state = GetSheetState(event->window);
  if (!state || !event->printer_data) return 0;
  // The field is emptied first; on any early return below it stays empty.
  SetDlgItemTextW(event->window, kAddressField, u"");
  DeviceQueryInput in;
  in.window = event->window;
  in.database = state->database;
  in.printer_data = event->printer_data;
  in.mode = kQueryReadConfiguration;
  in.flags.community = TestCapabilityBit(&state->capabilities, kCapCommunity);
  in.flags.snmp_version = TestCapabilityBit(&state->capabilities, kCapSnmpVersion);
  in.flags.second_names = TestCapabilityBit(&state->capabilities, kCapSecondNames);
  in.language = language_id();
  in.slots = user_paper_slots(event);
  // The stored community name is sent only for models with the community capability.
  if (in.flags.community) in.community = community_name(event);
  // The query names are gathered after the rest of the input; a missing name ends the reading
  // before the device is asked.
  if (!query_names(event, state, &in.names)) return 0;
  DeviceQueryResult result;
  if (!QueryDeviceConfiguration(in, &result, no_device)) return 0;

  // When the answered address cannot be stored whole, the old address stays and the user is
  // warned; the remaining steps still run.
  if (!store_record(event, result.address)) warn(event, kAddressTooLong);
  // The community name and SNMP version answers are stored only when their capability flag was
  // sent.
  if (in.flags.community) store_record(event, result.community);
  if (in.flags.snmp_version) store_record(event, result.snmp_version);

  const auto& first = result.first_options;
  size_t from = 0;
  bool go_on = true;
  // When the model lacks bit 0xFFFF0040 and the first answered option is not the fax card type,
  // that option (and a hard disk right after it) must be confirmed; in any other non-empty case
  // every option is applied and only the fax check below can warn.
  if (!first.empty() && !TestCapabilityBit(&state->capabilities, 0xFFFF0040) && first[0].ddmid != kFaxCardType) {
    // The device must confirm the first option (and the hard disk).
    const bool disk_follows = first.size() > 1 && first[1].ddmid == kHardDisk;
    // A value of 0 in the first option, or in the hard-disk record right after it, counts as not
    // confirmed: then no option and no tray is applied, but the stored address is still shown.
    if (first[0].value == 0 || (disk_follows && first[1].value == 0)) {
      warn(event, kOptionsNotConfirmed);
      go_on = false;
    }
    // Confirmed records are not passed through the change flow again. Example: first = [option,
    // hard disk, x] starts at index 2, and [option, x] at index 1.
    from = disk_follows ? 2 : 1;
  } else if (!first.empty()) {
    bool fax = false;
    // A fax card whose value has a nonzero low byte, or a nonzero SIP fax value, counts as a fax
    // option; without either the user is warned, and every option is still applied from index 0.
    for (const SettingValueRecord& r : first)
      if ((r.ddmid == kFaxCardType && (r.value & 0xFF)) || (r.ddmid == kSipFax && r.value)) fax = true;
    if (!fax) warn(event, kOptionsNotConfirmed);
  }
  if (go_on) {
    for (size_t i = from; i < first.size(); ++i) {
      if (!first[i].ddmid) continue;
      // change_option returns the first setting the change flow altered; the user is told only
      // when that is the fax line and the answered value is nonzero.
      if (change_option(event, first[i]) == kFaxLine && first[i].value) warn(event, kFaxLineChanged);
    }
    // The other options go through the same change flow, and their results are not looked at.
    for (const SettingValueRecord& r : result.other_options)
      if (r.ddmid) change_option(event, r);
    for (const SettingValueRecord& r : result.trays)
      if (r.ddmid) store_record(event, r);
  }
  // The field shows what is now stored, not the raw answer, so a refused address shows the
  // previous one.
  SetDlgItemTextW(event->window, kAddressField, read_text(event, kNetworkAddressId).c_str());
  // The trays' papers were written past the change flow: their choice lists
  // and the reports of their choices are made again from the new settings.
  if (const ControlRecord* paper = FindControlById(event->window, event->kind, 1743))
    for (WORD ddmid = 6145; ddmid <= 6159; ++ddmid) RefreshItemInfo(event->window, paper, ddmid);
  // Reached whenever the query answered, including the case where unconfirmed options were left
  // out.
  return 1;
}

// The default handler runs first for every message, and its result is what this handler returns.
INT DeviceInfoButtonHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                            const ControlRecord* record, const void* kind_data) {
  const INT result =
      event->default_handler ? event->default_handler(event, message, wParam, lParam, record, kind_data) : 0;
  if (message == WM_INITDIALOG) {
    WCHAR caption[kLabelTextChars] = {};
    // When the caption cannot be built the button keeps its dialog text.
    if (BuildLabelTextFromString(GetResourceModule(), caption, kDeviceButtonCaption, kNone, kNone, nullptr))
      SetDlgItemTextW(event->window, record->id, caption);
    return result;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return result;
  BOOL no_device = FALSE;
  // Every failure of ApplyDeviceConfiguration returns 0; the flag alone tells the no-device answer
  // apart.
  if (!ApplyDeviceConfiguration(event, record, &no_device) && no_device) {
    // Only a definite "no such device" answer discards the address and
    // community name; any other failure leaves what the user entered.
    write_text(event, kNetworkAddressId, u"");
    write_text(event, kCommunityNameId, u"");
  }
  // A refresh request naming this button is raised, the page controls are refreshed, and the
  // request is lowered again, in that order, after success and failure alike.
  SetRefreshRequest(event, 1, nullptr, record);
  RefreshPageControls(event, nullptr);
  SetRefreshRequest(event, 0, nullptr, nullptr);
  return result;
}

INT NetworkAddressFieldHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                               const ControlRecord* record, const void* kind_data) {
  // event->changed is read as a zero-terminated list of setting ids.
  if (message == UM_REFRESH_CONTROLS && event->changed) {
    // A hand-edited option or tray discards the address and community name
    // of the last reading from the device.
    bool hand_edit = false;
    // One id in IsTrayOrOptionSetting's ranges is enough to mark the refresh as a hand edit.
    for (const WORD* p = event->changed; *p; ++p) hand_edit = hand_edit || IsTrayOrOptionSetting(*p);
    if (hand_edit) {
      write_text(event, kNetworkAddressId, u"");
      write_text(event, kCommunityNameId, u"");
    }
  }
  // The clearing above happens before the default handler runs, and the text below is set after
  // it, so the field ends showing the stored address.
  const INT result =
      event->default_handler ? event->default_handler(event, message, wParam, lParam, record, kind_data) : 0;
  // On creation, refresh and page activation the field shows the stored address, which is empty
  // after a hand edit.
  if (message == WM_INITDIALOG || message == UM_REFRESH_CONTROLS ||
      (message == WM_NOTIFY && lParam && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_SETACTIVE))
    SetDlgItemTextW(event->window, record->id, read_text(event, kNetworkAddressId).c_str());
  return result;
}

INT OptionsPageCheckHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                            const ControlRecord* record, const void* kind_data) {
  // When the page is left with no fax card (low byte 0) and no SIP fax, the user is asked; if
  // either setting cannot be read, no question is asked.
  if (message == WM_NOTIFY && lParam && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_KILLACTIVE) {
    WORD type = 0;
    DWORD size = 0;
    ItemValue card{}, sip{};
    if (read_setting(event, kFaxCardType, &type, &size, &card) && read_setting(event, kSipFax, &type, &size, &sip) &&
        card.b == 0 && sip.dw == 0) {
      const INT answer = ShowResourceMessageBox(event->window, kCaption, nullptr, MB_ICONINFORMATION | MB_OKCANCEL,
                                                kNoFaxOption, nullptr);
      // Cancel returns 1 and OK returns 0; this message is never passed on to the default handler.
      return answer == IDCANCEL ? 1 : 0;
    }
    return 0;
  }
  return event->default_handler ? event->default_handler(event, message, wParam, lParam, record, kind_data) : 0;
}

// Ranges are inclusive: 4097 to 4371 holds the option ids, and the others hold the per-tray column
// blocks and the custom-name blocks bound by the page records. Example: 6230 lies in 6220 to 6234,
// the paper block of trays 16 to 30.
BOOL IsTrayOrOptionSetting(WORD ddmid) {
  static constexpr WORD kRanges[][2] = {{4097, 4371}, {6145, 6159}, {6160, 6174}, {6175, 6189}, {6401, 6410},
                                        {6220, 6234}, {6235, 6249}, {6250, 6264}, {6295, 6324}, {6411, 6420}};
  for (const auto& r : kRanges)
    if (ddmid >= r[0] && ddmid <= r[1]) return TRUE;
  return FALSE;
}

// Asks the device at the stored address for its address and opens the device's web page through
// the shell. FALSE when no address is stored, or when the names, the query, the URL or
// ShellExecuteW fail.
BOOL OpenPrinterWebPage(HWND window) {
  SheetState* state = GetSheetState(window);
  SheetContext* context = GetSheetContext(window);
  if (!state || !context) return FALSE;
  // A ControlEvent is built by hand from the sheet's current devmode and printer data, so the same
  // readers work outside a control message.
  ControlEvent event{};
  event.window = window;
  event.devmode = context->current.devmode;
  event.printer_data = context->current.printer_data;
  const std::u16string stored = read_text(&event, kNetworkAddressId);
  // Without a stored address the device is not asked at all.
  if (stored.empty()) return FALSE;
  DeviceQueryInput in;
  in.window = window;
  in.database = state->database;
  in.printer_data = event.printer_data;
  in.address = ansi(stored);
  in.flags.snmp_version = TestCapabilityBit(&state->capabilities, kCapSnmpVersion);
  in.flags.community = TestCapabilityBit(&state->capabilities, kCapCommunity);
  if (in.flags.community) in.community = community_name(&event);
  in.language = language_id();
  if (in.flags.snmp_version) {
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    // The stored SNMP version is read only for models that store one, and its byte member is what
    // is sent.
    if (read_setting(&event, kSnmpVersionId, &type, &size, &v)) in.stored_snmp_version = v.b;
  }
  if (!query_names(&event, state, &in.names)) return FALSE;
  std::string address;
  if (!QueryPrinterAddress(in, &address)) return FALSE;
  const std::wstring url = DeviceWebPageUrl(address);
  if (url.empty()) return FALSE;
  // Widened one unit at a time; on Windows std::wstring and std::u16string both hold 16-bit units.
  const std::u16string wide(url.begin(), url.end());
  // ShellExecuteW reports success with a value greater than 32.
  return reinterpret_cast<INT_PTR>(ShellExecuteW(window, u"open", wide.c_str(), u"", u"", SW_SHOW)) > 32;
}

// Adjusts settings that depend on a changed option, written raw, outside the change flow. changed
// is the first setting the change altered; shown is the setting the value list edits.
void ApplyOptionSideEffects(ControlEvent* event, WORD changed, WORD shown) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  // Gives -1 for a setting that cannot be read, otherwise the typed value.
  auto value = [&](WORD ddmid) -> LONG {
    if (!read_setting(event, ddmid, &type, &size, &v)) return -1;
    return GetTypedValue(type, &v);
  };
  // Writes n bytes of a DWORD under type t; with n = 1 only its low byte is stored.
  auto raw = [&](WORD ddmid, WORD t, DWORD n, DWORD number) {
    SetItemValueRaw(ddmid, event->devmode, event->printer_data, t, n, &number);
  };
  // The empty text is 2 bytes: the terminating null only.
  auto empty_text = [&](WORD ddmid) {
    const char16_t* p = u"";
    SetItemValueRaw(ddmid, event->devmode, event->printer_data, 6, 2, &p);
  };
  // A fax line change (4111 or 4161) only warns, and only when the value list shows one of them
  // and the fax line is above 0; nothing below runs for it.
  if (changed == kFaxLine || changed == 4161) {
    if ((shown == kFaxLine || shown == 4161) && value(kFaxLine) > 0) warn(event, kFaxLineChanged);
    return;
  }
  if (changed == kFaxCardType) {
    const LONG card = value(kFaxCardType);
    // Setting 4125 follows whether the card's low byte is nonzero, stored as 1 or 0 in 4 bytes.
    if (card >= 0) raw(4125, 1, 4, (card & 0xFF) != 0);
    // Texts 5141 and 5143 are emptied only when the card was removed through the value list
    // itself.
    if (shown == kFaxCardType && (card & 0xFF) == 0) {
      empty_text(5141);
      empty_text(5143);
    }
  }
  if (changed == kFaxCardType || changed == kSipFax) {
    // With neither a fax card nor SIP fax, settings 5210 to 5212 are zeroed; 5211 is written as a
    // one-byte value of type 8.
    if ((shown == kFaxCardType || shown == kSipFax) && (value(kFaxCardType) & 0xFF) == 0 && value(kSipFax) == 0) {
      raw(5210, 1, 4, 0);
      raw(5211, 8, 1, 0);
      raw(5212, 1, 4, 0);
    }
  }
}

namespace {

// The record of another control of the same page.
const ControlRecord* page_record(ControlEvent* event, INT id) { return FindControlById(event->window, event->kind, id); }

// The current value of the setting another control of the page shows; -1 when that control or its
// slot is missing.
LONG shown_value(ControlEvent* event, INT id) {
  const ControlRecord* r = page_record(event, id);
  const SettingSlot* slot = r ? GetCurrentSlot(event->window, r) : nullptr;
  return slot ? GetTypedValue(slot->type, &slot->value) : -1;
}

// The setting another control of the page currently shows; 0 when there is none.
WORD shown_setting(ControlEvent* event, INT id) {
  const ControlRecord* r = page_record(event, id);
  const SettingSlot* slot = r ? GetCurrentSlot(event->window, r) : nullptr;
  return slot ? slot->ddmid : 0;
}

// Points the control at the binding for ddmid; a ddmid of 0, or one the record does not bind,
// leaves the current choice as it is.
void select_setting(ControlEvent* event, const ControlRecord* record, WORD ddmid) {
  INT index = 0;
  ControlState* state = FindControlState(event->window, record);
  if (state && ddmid && FindSettingRefIndex(record, ddmid, &index)) state->current = index;
}

// True for the two moments when a control's content is rebuilt: a refresh and page activation.
bool shows(UINT message, LPARAM lParam) {
  return message == UM_REFRESH_CONTROLS ||
         (message == WM_NOTIFY && lParam && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_SETACTIVE);
}

INT chain(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
          const void* kind_data) {
  return event->default_handler ? event->default_handler(event, message, wParam, lParam, record, kind_data) : 0;
}

}  // namespace

// Whether the option list shows a row for the setting.
bool listed_option(ControlEvent* event, WORD ddmid) {
  // A setting gets a row only when it has item info and its availability is neither 1 nor 6;
  // CustomNameHandler also treats 6 as hidden.
  const INT kind = GetSettingAvailability(event->window, ddmid);
  return GetItemInfo(event->window, ddmid) && kind != 1 && kind != 6;
}

INT OptionListInitHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                          const ControlRecord* record, const void* kind_data) {
  if (message == WM_INITDIALOG) {
    // The value column of the rows, in dialog units.
    WCHAR text[256] = {};
    INT column = 0;
    char digits[256] = {};
    // Characters are narrowed to ASCII, any other becoming '?', so ParseDecimalText can read the
    // string; a value outside 1 to 65535 keeps the default of 96.
    if (LoadStringW(GetResourceModule(), kOptionColumnString, text, 256) > 0) {
      for (INT i = 0; i < 255 && text[i]; ++i) digits[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
      if (ParseDecimalText(digits, &column) && column > 0 && column < 0x10000)
        g_option_list.tab_stop = static_cast<WORD>(column);
    }
  }
  if (shows(message, lParam)) {
    // The list opens on the first option the model has.
    ControlState* state = FindControlState(event->window, record);
    const SettingSlot* slot = GetCurrentSlot(event->window, record);
    // When the current choice has no row, the first bound setting that has one becomes current; if
    // none has, the choice stays.
    if (state && !(slot && listed_option(event, slot->ddmid)))
      for (INT i = 0; i < record->setting_count; ++i)
        if (listed_option(event, state->slots[i].ddmid)) {
          state->current = i;
          break;
        }
  }
  return chain(event, message, wParam, lParam, record, kind_data);
}

INT OptionValueHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void* kind_data) {
  // The value list is pointed at the option list's setting before the default handler redraws it,
  // so both controls show the same option.
  if (shows(message, lParam)) {
    // The value list edits the option chosen in the option list.
    const WORD chosen = shown_setting(event, kOptionList);
    if (chosen) select_setting(event, record, chosen);
  }
  const INT result = chain(event, message, wParam, lParam, record, kind_data);
  // After the default handler has applied a change, side effects run for the first changed
  // setting; shown_setting then reads the value list's own current setting.
  if (message == UM_REFRESH_CONTROLS && event->changed && event->changed[0])
    ApplyOptionSideEffects(event, event->changed[0], shown_setting(event, record->id));
  return result;
}

// A tray's paper list offers the custom size only while the tray holds it:
// the choice is shown but cannot be chosen.
void grey_tray_size(ControlEvent* event, const ControlRecord* record) {
  const SettingSlot* slot = GetCurrentSlot(event->window, record);
  const ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  // A text-typed setting has no choices to grey.
  if (!info || info->value_type == 6) return;
  const LONG current = GetTypedValue(slot->type, &slot->value);
  for (LONG c = 0; c < info->count; ++c) {
    // Only choices whose value is the custom size are judged; every other choice keeps its report.
    if (GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, c)) != kTraySizePaper) continue;
    // Example: a tray that holds 275 gets kind 0 for that choice, so it stays shown as current; a
    // tray holding any other value gets kind 1.
    if (ConflictReport* report = GetChoiceReport(event->window, slot->ddmid, static_cast<INT>(c)))
      report->kind = current == kTraySizePaper ? 0 : 1;
  }
}

INT TrayColumnHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                      const void* kind_data) {
  if (message == WM_COMMAND && record->id == kTrayPaperList && HIWORD(wParam) == CBN_DROPDOWN) {
    // Opening the list judges every choice again; the custom size stays
    // out of reach.
    const INT result = chain(event, message, wParam, lParam, record, kind_data);
    grey_tray_size(event, record);
    return result;
  }
  if (shows(message, lParam)) {
    const SheetState* state = GetSheetState(event->window);
    WORD type = 0;
    DWORD size = 0;
    ItemValue key{};
    TrayColumns c{};
    // The chosen tray's key gives its column setting ids; without a sheet state, a readable key or
    // ids, the controls keep their choice.
    if (state && read_setting(event, kSelectedTrayId, &type, &size, &key) &&
        TrayColumnIds(static_cast<WORD>(GetTypedValue(type, &key)), &c)) {
      WORD ddmid = 0;
      // Each column control points at its own id: 1743 paper, 1744 feed, 1741 media, 5055 second
      // attribute; any other id leaves 0, which select_setting ignores.
      switch (record->id) {
        case 1743: ddmid = c.paper; break;
        case 1744: ddmid = c.feed; break;
        case 1741: ddmid = c.media; break;
        case 5055: ddmid = c.second; break;
      }
      select_setting(event, record, ddmid);
    }
    // The paper list is greyed again after the tray has been switched.
    if (record->id == kTrayPaperList) grey_tray_size(event, record);
  }
  return chain(event, message, wParam, lParam, record, kind_data);
}

INT CustomNameHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                      const void* kind_data) {
  // Record 1752 shows the media custom name and 5056 the second attribute's; each follows the
  // value shown by 1741 or 5055.
  const bool media = record->id == 1752;
  if (shows(message, lParam)) {
    const LONG shown = shown_value(event, media ? 1741 : 5055);
    // Example: media type 15 gives setting 6403; a type outside 13 to 17 gives kNoSettingId, the
    // first binding of the record.
    const WORD ddmid = media ? MediaCustomNameId(static_cast<WORD>(shown)) : SecondCustomNameId(static_cast<WORD>(shown));
    select_setting(event, record, ddmid);
  }
  const INT result = chain(event, message, wParam, lParam, record, kind_data);
  // A second attribute without a custom name binds nothing: its edit is
  // hidden and disabled, as a control of a hidden setting is.
  if (!media && shows(message, lParam)) {
    const SettingSlot* slot = GetCurrentSlot(event->window, record);
    if (!slot || slot->ddmid == kEmptyPseudoSetting) {
      ShowWindow(GetDlgItem(event->window, record->id), SW_HIDE);
      EnableWindow(GetDlgItem(event->window, record->id), FALSE);
    }
  }
  if (media && shows(message, lParam)) {
    // The custom name is shown greyed beside its media type, and only
    // while the media type list is shown.
    const INT kind = GetSettingAvailability(event->window, shown_setting(event, 1741));
    HWND edit = GetDlgItem(event->window, record->id), label = GetDlgItem(event->window, 1748);
    // Availability 6 or a negative value hides both the edit and its label 1748.
    const bool hidden = kind == 6 || kind < 0;
    ShowWindow(edit, hidden ? SW_HIDE : SW_SHOW);
    ShowWindow(label, hidden ? SW_HIDE : SW_SHOW);
    EnableWindow(edit, FALSE);
    EnableWindow(label, FALSE);
    const LONG shown = shown_value(event, 1741);
    const WORD name = MediaCustomNameId(static_cast<WORD>(shown));
    // kNoSettingId shows an empty edit; any other name is read from the setting itself.
    SetWindowTextW(edit, name == kNoSettingId ? u"" : read_text(event, name).c_str());
  }
  return result;
}

INT HiddenCheckHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void* kind_data) {
  // After the default handler has drawn the check, its setting is marked hidden in the sheet's UI
  // state, and the control is hidden and disabled, on every refresh and page activation.
  const INT result = chain(event, message, wParam, lParam, record, kind_data);
  if (shows(message, lParam)) {
    if (const SettingSlot* slot = GetCurrentSlot(event->window, record))
      SetSettingUiState(event->window, slot->ddmid, kUiStateHidden);
    ShowWindow(GetDlgItem(event->window, record->id), SW_HIDE);
    EnableWindow(GetDlgItem(event->window, record->id), FALSE);
  }
  return result;
}

namespace {

#define OPTION_IDS                                                                                              \
  Bound(4369), Bound(4142), Bound(4112), Bound(4111), Bound(4161), Bound(4113), Bound(4356), Bound(4358),     \
      Bound(4366), Bound(4367), Bound(4355), Bound(4097), Bound(4362), Bound(4098), Bound(4359), Bound(4099), \
      Bound(4101), Bound(4102), Bound(4103), Bound(4105), Bound(4106), Bound(4107), Bound(4108), Bound(4109), \
      Bound(4110), Bound(4125), Bound(4114), Bound(4115), Bound(4116), Bound(4117), Bound(4118), Bound(4119), \
      Bound(4120), Bound(4363), Bound(4121), Bound(4122), Bound(4364), Bound(4100), Bound(4130), Bound(4131), \
      Bound(4132), Bound(4133), Bound(4134), Bound(4135), Bound(4136), Bound(4137), Bound(4138), Bound(4139), \
      Bound(4368), Bound(4124), Bound(4126), Bound(4127), Bound(4128), Bound(4360), Bound(4361), Bound(4353), \
      Bound(4354), Bound(4357), Bound(4365), Bound(4140)
// The option list (1046) and its value list (3742) both bind this array.
constexpr SettingRef kOptions[] = {OPTION_IDS};
#undef OPTION_IDS

// Per-tray settings of 15 trays (and the second range of 15 beside them).
template <WORD First, WORD Second, size_t N = 30>
constexpr auto tray_refs() {
  struct Refs {
    SettingRef r[N];
  } refs{};
  for (size_t i = 0; i < N; ++i)
    refs.r[i] = Bound(static_cast<WORD>(i < 15 ? First + i : Second + i - 15));
  return refs;
}
constexpr auto kTrayPaper = tray_refs<6145, 6220>();
constexpr auto kTrayFeed = tray_refs<6160, 6235>();
constexpr auto kTrayMedia = tray_refs<6175, 6250>();
constexpr auto kTraySecond = tray_refs<6295, 6310>();
// Index 0 is kNoSettingId, so a custom-name edit can be pointed at no setting.
constexpr SettingRef kMediaNames[] = {Bound(kNoSettingId), Bound(6401), Bound(6402), Bound(6403), Bound(6404),
                                      Bound(6405)};
constexpr SettingRef kSecondNames[] = {Bound(kNoSettingId), Bound(6411), Bound(6412), Bound(6413), Bound(6414),
                                       Bound(6415)};
constexpr SettingRef kSelectedTray[] = {Bound(kSelectedTrayId)};
constexpr SettingRef kDeviceInfo[] = {Bound(36895)};
constexpr SettingRef kNetworkAddress[] = {Bound(kNetworkAddressId)};
// Setting 5199 is bound to check 1753, which HiddenCheckHandler keeps hidden.
constexpr SettingRef kHiddenCheck[] = {Bound(5199)};
constexpr SettingRef kFaxData[] = {Bound(8210)};
constexpr SettingRef k4129[] = {Bound(4129)};
constexpr SettingRef kFaxOptions[] = {Bound(4609), Bound(4610), Bound(4611), Bound(4612), Bound(4614),
                                      Bound(4615), Bound(4616), Bound(4617), Bound(4618), Bound(4619),
                                      Bound(4613), Bound(4621), Bound(4622)};
constexpr INT kOptionCount = static_cast<INT>(std::size(kOptions));

INT draw_option_row(ControlEvent* event, DRAWITEMSTRUCT* item, const ControlRecord* record,
                    const ListControlData* data, INT variant) {
  return OptionListDrawHook(event, item, record, data, variant);
}
INT draw_tray_row(ControlEvent* event, DRAWITEMSTRUCT* item, const ControlRecord* record, const ListControlData* data,
                  INT variant) {
  return TrayListDrawHook(event, item, record, data, variant);
}
// The tray list: the choices of the chosen tray, each row drawn with the
// tray's paper, feed and media.
constexpr ListControlData kTrayList{kListChoices, 0, 0, kListOwnDraw, nullptr, nullptr, draw_tray_row, nullptr};

// kDialogRecordId appears twice: once for the page check handler and once binding setting 8210;
// the option list and value list share kOptions, and the four tray columns each bind 30 tray
// settings.
constexpr ControlRecord kOptionsRecords[] = {
    {kDialogRecordId, 0, nullptr, 0, OptionsPageCheckHandler, nullptr, kNone, kNone, nullptr},
    {kOptionList, kOptionCount, kOptions, kControlListBox, OptionListInitHandler, &g_option_list, kNone, kNone,
     nullptr},
    {3742, kOptionCount, kOptions, kControlDropDown, OptionValueHandler, nullptr, 3741, 9088, nullptr},
    {1739, 1, kSelectedTray, kControlListBox, nullptr, &kTrayList, 1740, 9089, nullptr},
    {1743, 30, kTrayPaper.r, kControlDropDown, TrayColumnHandler, nullptr, 1745, 9090, nullptr},
    {1744, 30, kTrayFeed.r, kControlDropDown, TrayColumnHandler, nullptr, 1746, 9091, nullptr},
    {1741, 30, kTrayMedia.r, kControlDropDown, TrayColumnHandler, nullptr, 1747, 9092, nullptr},
    {1752, 6, kMediaNames, kControlEdit, CustomNameHandler, nullptr, kNone, kNone, nullptr},
    {5055, 30, kTraySecond.r, kControlDropDown, TrayColumnHandler, nullptr, kNone, kNone, nullptr},
    {5056, 6, kSecondNames, kControlEdit, CustomNameHandler, nullptr, kNone, kNone, nullptr},
    {kDeviceInfoButton, 1, kDeviceInfo, kControlCommand, DeviceInfoButtonHandler, nullptr, kNone, kNone, nullptr},
    {1738, 1, kDeviceInfo, kControlAvailability, nullptr, nullptr, kNone, kNone, nullptr},
    {kAddressField, 1, kNetworkAddress, kControlEdit, NetworkAddressFieldHandler, nullptr, 1751, kNone, nullptr},
    {1753, 1, kHiddenCheck, kControlCheckBox, HiddenCheckHandler, nullptr, 1753, 9312, nullptr},
    {1310, 0, nullptr, 0, PicturePageHandler, nullptr, kNone, kNone, nullptr},
    {kDialogRecordId, 1, kFaxData, 0, nullptr, nullptr, kNone, kNone, nullptr},
    {1013, 1, k4129, 0, nullptr, nullptr, kNone, kNone, nullptr},
    {1189, static_cast<INT>(std::size(kFaxOptions)), kFaxOptions, 0, nullptr, nullptr, kNone, kNone, nullptr},
};
// Pairs of control id and help id, ended by 0, 0; a label shares the help id of its control, so
// 1745 and 1743 both take 50030.
constexpr INT kOptionsHelp[] = {1050, 5000,  1046, 5000,  3740, 50080, 3741, 50080, 3742, 50080, 1310, 5010,
                                1330, 5010,  1740, 50010, 1739, 50010, 1749, 50020, 1745, 50030, 1743, 50030,
                                1746, 50040, 1744, 50040, 1747, 50050, 1741, 50050, 1748, 50060, 1752, 50060,
                                1751, 50070, 1750, 50070, 1753, 50090, 1090, 1540,  0,    0};
// Ended by kNone.
constexpr INT kOptionsReadOnly[] = {1050, 3740, 1748, kNone};

}  // namespace

const ControlSet kOptionsPageControls{kOptionsRecords, static_cast<INT>(std::size(kOptionsRecords)), 9999,
                                      kOptionsHelp, kOptionsReadOnly, 0};
