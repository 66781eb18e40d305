// The line-dialing dialog of the device and user settings pages (how each
// fax line dials), and the direct-fax mode that the fax line prefixes
// follow. Both read the settings of the sheet's current snapshot.
#include "fax/fax_registry_lists.h"
#include "property_sheets/device/device_pages.h"
#include "property_sheets/engine/sheet_fonts.h"
#include "property_sheets/engine/sheet_records.h"
#include "settings/common/common_utils.h"
#include "settings/items/item_access.h"
#include "win/win.h"

namespace {

SheetContext* context_of(HWND window) {
  SheetContext* c = GetSheetContext(window);
  return c && c->current.devmode ? c : nullptr;
}

LONG number_or(HWND window, WORD ddmid, LONG fallback) {
  SheetContext* c = context_of(window);
  if (!c) return fallback;
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, c->current.devmode, c->current.printer_data, &type, &size, &v)) return fallback;
  return GetTypedValue(type, &v);
}

bool write_number(HWND window, WORD ddmid, WORD type, DWORD size, LONG value) {
  SheetContext* c = context_of(window);
  const DWORD v = static_cast<DWORD>(value);
  return c && SetItemValueRaw(ddmid, c->current.devmode, c->current.printer_data, type, size, &v) == 0;
}

bool clicked(UINT message, WPARAM wParam) { return message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED; }

constexpr WORD kLineKind = 4111, kExtensionDial = 5144;

// After the defaults, a device whose line setting is 1 dials its extension
// line the second way.
INT LineDialDefaultsButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                           const ControlRecord* record, const void*) {
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  if (clicked(message, wParam) && event->command_result == 0 && number_or(event->window, kLineKind, 0) == 1 &&
      write_number(event->window, kExtensionDial, 3, 2, 1)) {
    const WORD changed[] = {kExtensionDial};
    AppendChangedSettings(event, changed, 1);
  }
  return result;
}

constexpr SettingRef kOutsideRef[] = {Bound(5142)};
constexpr SettingRef kExtensionRef[] = {Bound(kExtensionDial)};
constexpr SettingRef kDirectRef[] = {Bound(5145)};
constexpr CommandItem kDefaults{kCommandDefaults, nullptr};

constexpr ControlRecord kLineDialRecords[] = {
    {4801, 1, kOutsideRef, kControlDropDown, nullptr, nullptr, 4804, 9067, nullptr},
    {4802, 1, kExtensionRef, kControlDropDown, nullptr, nullptr, 4805, 9068, nullptr},
    {4803, 1, kDirectRef, kControlDropDown, nullptr, nullptr, 4806, 9069, nullptr},
    {1090, 0, nullptr, kControlCommand, LineDialDefaultsButton, &kDefaults, kNone, kNone, nullptr},
};
constexpr INT kLineDialHelp[] = {4801, 40040, 4802, 40050, 4803, 40060, 0, 0};

}  // namespace

const ControlSet kLineDialSet{kLineDialRecords, static_cast<INT>(sizeof kLineDialRecords / sizeof kLineDialRecords[0]),
                              41300, kLineDialHelp, nullptr, 0};

WORD DirectFaxMode(HWND window) {
  SheetContext* c = context_of(window);
  if (!c) return 0;
  const BOOL unit = c->state && TestCapabilityBit(&c->state->capabilities, 0xFFFF0029);
  WORD mode = 0;
  return morva::fax::GetDirectFaxMode(unit, c->current.devmode, c->current.printer_data, &mode) ? mode : 0;
}
