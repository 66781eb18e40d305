// The item handler of the pages' built-in pictures: the device picture with
// its installed options (1187, 1310), the model's picture (1217), the
// colour sample (1282), the position icons (1199, 1205, 1508, 1531) and the
// fixed bitmaps named by their records; and the default handler of picture
// records. The pictures become picture
// controls when the page is created and are painted again when the page
// shows its settings again or the palette changes; the colour sample's
// record is kept while its page is active.
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_records.h"
#include "property_sheets/pictures/device_pictures.h"
#include "property_sheets/pictures/picture_control.h"
#include "property_sheets/pictures/picture_handlers.h"
#include "settings/common/module_state.h"

namespace {

constexpr UINT kColourSampleControl = 1282;

constexpr PictureKindData kDevicePicture{BuildDeviceOptionPicture, 0, nullptr, 0, TRUE, kPictureBackgroundParent,
                                         TRUE};
constexpr PictureKindData kModelPicture{BuildModelPicture, 0, nullptr, 0, TRUE, kPictureBackgroundButtonFace, FALSE};
constexpr PictureKindData kColourSample{BuildColourSamplePicture, 0, nullptr, 0, FALSE, 0, FALSE};

const PictureKindData* built_in(UINT id) {
  switch (id) {
    case kDevicePictureControl:
    case kInstalledOptionsPictureControl: return &kDevicePicture;
    case kColourSampleControl: return &kColourSample;
    case kModelPictureControl: return &kModelPicture;
    default: return nullptr;
  }
}

bool is_position_icon(UINT id) { return id == 1199 || id == 1205 || id == 1508 || id == 1531; }

// The fixed bitmaps: what they show comes with their record.
bool is_fixed_picture(UINT id) {
  return id == 1105 || id == 1761 || id == 1762 || id == 3841 || (id >= 4026 && id <= 4028) || id == 4308 ||
         id == 4309;
}

}  // namespace

INT PicturePageHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void* kind_data) {
  const UINT id = static_cast<UINT>(record->id);
  const PictureKindData* data =
      is_fixed_picture(id) ? static_cast<const PictureKindData*>(kind_data) : built_in(id);
  if (!data && !is_position_icon(id)) return 0;
  HMODULE module = GetResourceModule();
  if (message == WM_INITDIALOG) {
    if (data) SubclassPictureControl(event->window, id, data, module);
    return 0;
  }
  if (message == WM_DESTROY) {
    if (id == kColourSampleControl) FreeDialogColourSample(event->window);
    if (is_position_icon(id)) ClearPositionIcon(event->window, id);
    return 0;
  }
  if (id == kColourSampleControl && (IsNotifyCode(message, lParam, PSN_KILLACTIVE) ||
                                     IsNotifyCode(message, lParam, PSN_APPLY) ||
                                     IsNotifyCode(message, lParam, PSN_RESET))) {
    FreeDialogColourSample(event->window);
    return 0;
  }
  if (ShowsAgain(message, lParam)) {
    // The sample's record is loaded on activation; without it the page
    // shows no icons either.
    bool loaded = true;
    if (id == kColourSampleControl && IsNotifyCode(message, lParam, PSN_SETACTIVE))
      loaded = LoadDialogColourSample(module, event->window) == 0;
    if (is_position_icon(id)) {
      if (loaded) SetPositionIcon(module, event->window, id, event->devmode, event->printer_data);
      return 0;
    }
    // The device picture is drawn over the page again as it is shown.
    if ((id == 1187 || id == 1310) && IsNotifyCode(message, lParam, PSN_SETACTIVE))
      MarkPictureBackgroundStale(event->window, id);
    InvalidatePicture(event->window, id);
    return 0;
  }
  HWND control = GetDlgItem(event->window, record->id);
  if (data && (message == WM_QUERYNEWPALETTE ||
               (message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) != control)))
    InvalidatePicture(event->window, id);
  return 0;
}

INT PictureItemHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void* kind_data) {
  const auto* data = static_cast<const PictureKindData*>(kind_data);
  const UINT id = static_cast<UINT>(record->id);
  HWND control = GetDlgItem(event->window, record->id);
  if (!control || !data) return 0;
  if (message == WM_INITDIALOG) {
    SubclassPictureControl(event->window, id, data, GetResourceModule());
    return 0;
  }
  if (ShowsAgain(message, lParam)) {
    InvalidatePicture(event->window, id);
    if (const SettingSlot* slot = record->setting_count ? GetCurrentSlot(event->window, record) : nullptr) {
      const INT kind = slot->ddmid == kEmptyPseudoSetting ? 6 : GetSettingAvailability(event->window, slot->ddmid);
      ShowControlByKind(control, kind < 0 ? 0 : kind);
    }
    return 0;
  }
  if (message == WM_QUERYNEWPALETTE || (message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) != control))
    InvalidatePicture(event->window, id);
  return 0;
}
