// The line-dialing dialog of the device and user settings pages: how each
// fax line dials, read from the sheet's current snapshot.
#include "property_sheets/device/device_pages.h"
#include "property_sheets/engine/sheet_fonts.h"
#include "property_sheets/engine/sheet_records.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/items/item_access.h"
#include "win/win.h"

namespace {

// Returns `fallback` when the sheet's snapshot has no readable value for the setting.
LONG number_or(HWND window, WORD ddmid, LONG fallback) {
  LONG value = 0;
  return ReadSheetNumber(window, ddmid, &value) ? value : fallback;
}

bool clicked(UINT message, WPARAM wParam) { return message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED; }

// The setting read to recognise the line kind, and the extension dialing setting that drop-down
// 4802 edits.
constexpr WORD kLineKind = 4111, kExtensionDial = 5144;

// After the defaults, a device whose line setting is 1 dials its extension
// line the second way.
INT LineDialDefaultsButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                           const ControlRecord* record, const void*) {
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  // Runs after the defaults were applied, and only when the command reports success and the line
  // setting reads 1. An unreadable line setting reads as 0 and changes nothing.
  if (clicked(message, wParam) && event->command_result == 0 && number_or(event->window, kLineKind, 0) == 1 &&
      WriteSheetNumber(event->window, kExtensionDial, 3, 2, 1)) {
    const WORD changed[] = {kExtensionDial};
    // Only a successful write is added to the event's changed settings.
    AppendChangedSettings(event, changed, 1);
  }
  return result;
}

// Each drop-down's tip says what its setting is for.
constexpr struct {
  INT control;
  UINT tip;
} kLineDialTips[] = {{4801, 9067}, {4802, 9068}, {4803, 9069}};

INT LineDialTipsHandler(ControlEvent* event, UINT message, WPARAM, LPARAM, const ControlRecord*, const void*) {
  // Tips are added once, when the dialog initialises. A sheet without a dialog tooltip gets none.
  if (message != WM_INITDIALOG) return 0;
  const SheetState* state = GetSheetState(event->window);
  HWND tooltip = state ? state->dialog_tooltip : nullptr;
  if (!tooltip) return 0;
  for (const auto& t : kLineDialTips) {
    HWND control = GetDlgItem(event->window, t.control);
    WCHAR text[257] = {};
    // A missing control or a tip string that fails to load skips only that control.
    if (!control || LoadStringW(GetResourceModule(), t.tip, text, 257) <= 0) continue;
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    // The tool is identified by the control's window handle, and the tooltip subclasses the
    // control to see its mouse messages.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = event->window;
    info.uId = reinterpret_cast<UINT_PTR>(control);
    info.lpszText = text;
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
  return 0;
}

constexpr SettingRef kOutsideRef[] = {Bound(5142)};
constexpr SettingRef kExtensionRef[] = {Bound(kExtensionDial)};
constexpr SettingRef kDirectRef[] = {Bound(5145)};
constexpr CommandItem kDefaults{kCommandDefaults, nullptr};

constexpr ControlRecord kLineDialRecords[] = {
    {kDialogRecordId, 0, nullptr, 0, LineDialTipsHandler, nullptr, kNone, kNone, nullptr},
    {4801, 1, kOutsideRef, kControlDropDown, nullptr, nullptr, 4804, 9418, nullptr},
    {4802, 1, kExtensionRef, kControlDropDown, nullptr, nullptr, 4805, 9419, nullptr},
    {4803, 1, kDirectRef, kControlDropDown, nullptr, nullptr, 4806, 9420, nullptr},
    {1090, 0, nullptr, kControlCommand, LineDialDefaultsButton, &kDefaults, kNone, kNone, nullptr},
};
// Pairs of control id and help id, ended by 0, 0.
constexpr INT kLineDialHelp[] = {4801, 40040, 4802, 40050, 4803, 40060, 0, 0};

}  // namespace

const ControlSet kLineDialSet{kLineDialRecords, static_cast<INT>(sizeof kLineDialRecords / sizeof kLineDialRecords[0]),
                              41300, kLineDialHelp, nullptr, 0};
