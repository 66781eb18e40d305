// The image adjustment page (three colour channels, each an edit, an
// up-down and a trackbar over the setting of the selected object) and the
// image option page of the document sheet's nested sheets.
#include <iterator>

#include "engine/control_handlers.h"
#include "property_sheets/controls/sheet_controls.h"
#include "pictures/document_pictures.h"
#include "property_sheets/pages/document_pages.h"
#include "property_sheets/pictures/picture_control.h"
#include "property_sheets/pictures/picture_handlers.h"
#include "settings/common/module_state.h"
#include "settings/constraints/conflict_report.h"
#include "win/controls.h"
#include "win/gdi.h"
#include "win/resources.h"
#include "win/window.h"

using document_pages::ReadEventNumber;

namespace {

// Drives two pages. On the adjustment page, each of three channels is an edit, an up-down and a
// trackbar built by one macro, all bound to four settings. ChannelSettingHandler points them at
// the selected object's setting or, when the per-object switch is off, at the last one, and it
// keeps a switched-off setting's value visible. Three sample pictures are subclassed so that
// SamplePaintProc stretches a bitmap resource over each one. On the option page,
// OptionalControlHandler shows control 1205 only while the low byte of the placement setting is
// non-zero. Both record tables, with their help and read-only lists, are published as ControlSets
// at the end.
constexpr WORD kPerObject = 1314;
constexpr WORD kObject = 272;
constexpr WORD kImagePlacement = 267;

// Control 1205 is offered only while an image placement is chosen.
INT OptionalControlHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                           const ControlRecord* record, const void* kind_data) {
  // PicturePageHandler runs first on every message, and its result is returned unchanged; the show
  // and hide steps below only add to it on a refresh.
  const INT result = PicturePageHandler(event, message, wParam, lParam, record, kind_data);
  if (!ShowsAgain(message, lParam)) return result;
  LONG placement = 0;
  HWND control = GetDlgItem(event->window, record->id);
  // A missing control or a failed read leaves the control as PicturePageHandler left it.
  if (!control || !ReadEventNumber(event, kImagePlacement, &placement)) return result;
  // Only the low byte of the placement decides: 0x100 hides the control and 0x101 shows it.
  const bool on = (placement & 0xFF) != 0;
  ShowWindow(control, on ? SW_SHOW : SW_HIDE);
  // The control is enabled exactly when it is shown.
  EnableWindow(control, on);
  return result;
}

// ---- tables ---------------------------------------------------------------------------

constexpr INT kUpDownKind = 9;
constexpr INT kTrackbarKind = 12;
constexpr INT kAvailabilityKind = 15;

constexpr SettingRef kPerObjectRef[] = {Bound(kPerObject)};
constexpr SettingRef kObjectRef[] = {Bound(kObject)};
// Each channel binds four settings. The object's index picks one while the per-object switch is
// on; otherwise the last one is used, e.g. 274 for brightness.
constexpr SettingRef kBrightness[] = {Bound(275), Bound(276), Bound(277), Bound(274)};
constexpr SettingRef kSaturation[] = {Bound(279), Bound(280), Bound(281), Bound(278)};
constexpr SettingRef kContrast[] = {Bound(283), Bound(284), Bound(285), Bound(282)};
// Both per-object radio records share this data and the single per-object setting.
constexpr RadioGroupData kPerObjectButtons{2, {1317, 1311}};
// A channel's entry takes a whole number with its sign ("-100").
constexpr UnitRecord kWholeNumber{0, 0};
constexpr EditFieldData kChannelField{kEditNumeric | kEditRounding, 4, nullptr, &kWholeNumber, 0xFFFF, nullptr};
// The sliders step a quarter of their range with Page Up and Down and show
// a tick at each quarter.
constexpr TrackbarData kChannelBar{25, 25, 0};

// Expands to the edit, up-down and trackbar records of one channel, which share its settings,
// label and tip; only the up-down has no kind data.
#define MORVA_CHANNEL(edit, updown, track, refs, label, tip)                                                  \
  {edit, 4, refs, kControlEdit, ChannelSettingHandler, &kChannelField, label, tip, nullptr},                  \
      {updown, 4, refs, kUpDownKind, ChannelSettingHandler, nullptr, label, tip, nullptr},                    \
      {track, 4, refs, kTrackbarKind, ChannelSettingHandler, &kChannelBar, label, tip, nullptr}
// In order: the per-object radio pair, the object list, three channels of three records each,
// three sample pictures and one picture control.
constexpr ControlRecord kAdjustRecords[] = {
    {1311, 1, kPerObjectRef, kControlRadioGroup, nullptr, &kPerObjectButtons, kNone, kNone, nullptr},
    {1317, 1, kPerObjectRef, kControlRadioGroup, nullptr, &kPerObjectButtons, kNone, kNone, nullptr},
    {1098, 1, kObjectRef, kControlListBox, nullptr, nullptr, 3530, 9002, nullptr},
    MORVA_CHANNEL(1094, 3531, 1097, kBrightness, 1173, 9003),
    MORVA_CHANNEL(1099, 3533, 1101, kSaturation, 1106, 9004),
    MORVA_CHANNEL(1103, 3532, 1104, kContrast, 1107, 9005),
    {1100, 0, nullptr, 0, SampleBitmapHandler, nullptr, kNone, kNone, nullptr},
    {1102, 0, nullptr, 0, SampleBitmapHandler, nullptr, kNone, kNone, nullptr},
    {1110, 0, nullptr, 0, SampleBitmapHandler, nullptr, kNone, kNone, nullptr},
    {1282, 0, nullptr, 0, PicturePageHandler, nullptr, kNone, kNone, nullptr},
};
#undef MORVA_CHANNEL
// Pairs of control id and help id, ended by 0, 0.
constexpr INT kAdjustHelp[] = {1317, 2500, 1311, 2510, 3530, 2510, 1098, 2510, 1282, 2550, 1100, 2520, 1173, 2520,
                               1146, 2520, 1097, 2520, 1147, 2520, 1094, 2520, 3531, 2520, 1102, 2530, 1106, 2530,
                               1148, 2530, 1101, 2530, 1149, 2530, 1099, 2530, 3533, 2530, 1110, 2540, 1107, 2540,
                               1150, 2540, 1104, 2540, 1151, 2540, 1103, 2540, 3532, 2540, 1090, 1540, 0, 0};
// Ended by kNone.
constexpr INT kAdjustReadOnly[] = {1147, 1149, 1151, 1146, 1150, 1148, kNone};

constexpr SettingRef kPlacementRef[] = {Bound(kImagePlacement)};
constexpr SettingRef kSmoothRef[] = {Bound(1283)};
constexpr SettingRef kWidthRef[] = {Bound(268)};
constexpr SettingRef kHeightRef[] = {Bound(269)};
// All three availability controls bind this one setting.
constexpr SettingRef kOptionAvailability[] = {Bound(36889)};
// The image's width and height: lengths in the unit in use.
constexpr UnitRecord kSizeUnit{0, 0};
constexpr EditFieldData kSizeField{0x421, 5, nullptr, &kSizeUnit, 0xFFFF, nullptr};
constexpr UpDownData kSizeSpin{0};
// Width and height each have an edit, an up-down, a range label and a unit label bound to the same
// setting. 1205 is the control that OptionalControlHandler shows or hides according to the
// placement.
constexpr ControlRecord kOptionRecords[] = {
    {1006, 1, kPlacementRef, kControlDropDown, nullptr, nullptr, 1200, 9413, nullptr},
    {1201, 1, kSmoothRef, kControlCheckBox, nullptr, nullptr, kNone, kNone, nullptr},
    {1204, 1, kWidthRef, kControlEdit, nullptr, &kSizeField, kNone, kNone, nullptr},
    {1010, 1, kHeightRef, kControlEdit, nullptr, &kSizeField, kNone, kNone, nullptr},
    {1029, 1, kWidthRef, kUpDownKind, nullptr, &kSizeSpin, kNone, kNone, nullptr},
    {1206, 1, kHeightRef, kUpDownKind, nullptr, &kSizeSpin, kNone, kNone, nullptr},
    {1202, 1, kWidthRef, kControlStatic, RangeLabelHandler, nullptr, kNone, kNone, nullptr},
    {1203, 1, kHeightRef, kControlStatic, RangeLabelHandler, nullptr, kNone, kNone, nullptr},
    {1208, 1, kWidthRef, kControlStatic, UnitLabelHandler, nullptr, kNone, kNone, nullptr},
    {1209, 1, kHeightRef, kControlStatic, UnitLabelHandler, nullptr, kNone, kNone, nullptr},
    {1199, 0, nullptr, 0, PicturePageHandler, nullptr, kNone, kNone, nullptr},
    {1205, 1, kPlacementRef, 0, OptionalControlHandler, nullptr, kNone, kNone, nullptr},
    {1756, 1, kOptionAvailability, kAvailabilityKind, nullptr, nullptr, kNone, kNone, nullptr},
    {1757, 1, kOptionAvailability, kAvailabilityKind, nullptr, nullptr, kNone, kNone, nullptr},
    {1758, 1, kOptionAvailability, kAvailabilityKind, nullptr, nullptr, kNone, kNone, nullptr},
};
constexpr INT kOptionHelp[] = {1006, 1630, 1201, 1630, 1204, 1630, 1010, 1630, 1205, 1630, 0, 0};
constexpr INT kOptionReadOnly[] = {1200, kNone};

}  // namespace

// Only refreshes get the channel logic; every other message goes straight to the default handler.
INT ChannelSettingHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                          const ControlRecord* record, const void*) {
  if (!ShowsAgain(message, lParam)) return ChainDefaultHandler(event, message, wParam, lParam, record);
  LONG per_object = 0, object = 0;
  // Both the per-object switch and the object must be read; otherwise the handler returns 1
  // without chaining.
  if (!ReadEventNumber(event, kPerObject, &per_object) || !ReadEventNumber(event, kObject, &object)) return 1;
  ControlState* state = FindControlState(event->window, record);
  // The object must index one of the record's settings even when the switch is off and the object
  // is not used to choose.
  if (!state || object < 0 || object >= record->setting_count)
    return ChainDefaultHandler(event, message, wParam, lParam, record);
  // Example: per-object off with four settings gives chosen 3, so the brightness controls show
  // setting 274; per-object on with object 1 shows 276.
  const INT chosen = per_object ? static_cast<INT>(object) : record->setting_count - 1;
  const WORD ddmid = RefDdmid(record->settings[chosen]);
  // Set before chaining so that the default handler works on the chosen setting.
  state->current = chosen;
  // A channel whose setting the rules switch off (colour adjustment not
  // custom, saturation in black and white) still shows its value, disabled:
  // the control kind's handler shows only an available setting, so it
  // sees this one as available while it shows it.
  const INT kind = GetSettingAvailability(event->window, ddmid);
  const ConflictReport* report = GetSettingReport(event->window, ddmid);
  // Only availability kinds 1 and 6, and only when a report exists, are treated as switched off;
  // every other case passes through unchanged.
  const bool off = (kind == 1 || kind == 6) && report;
  // The report's kind is saved before the UI state is cleared, so that it can be put back after
  // the default handler has run.
  const WORD checked = report ? report->kind : 0;
  if (off) SetSettingUiState(event->window, ddmid, 0);
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  if (off) {
    // Restores the saved state and the current index, which the default handler may have changed.
    // Then, with permission, it applies the real availability kind to the control.
    SetSettingUiState(event->window, ddmid, checked);
    state->current = chosen;
    if (event->permission) ShowControlByKind(GetDlgItem(event->window, record->id), kind);
  }
  return result;
}

namespace {

// Declared ahead so that kSamples can name it before its definition.
LRESULT CALLBACK SamplePaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Each entry names its bitmap resource and gives SamplePaintProc as its painter.
constexpr PictureKindData kSamples[] = {{nullptr, 5138, SamplePaintProc, 0, FALSE, 0, FALSE},
                                        {nullptr, 5139, SamplePaintProc, 0, FALSE, 0, FALSE},
                                        {nullptr, 5140, SamplePaintProc, 0, FALSE, 0, FALSE}};

// The sample pictures are stretched over the whole control.
LRESULT CALLBACK SamplePaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without kind data in the window property, or for any message other than WM_PAINT, the default
  // picture procedure handles the message.
  const auto* data = static_cast<const PictureKindData*>(GetPropW(window, kPictureProperty));
  if (message != WM_PAINT || !data) return PictureDefaultProc(window, message, wParam, lParam, data);
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  // The bitmap is loaded from the resource module on every paint and freed at the end, so nothing
  // is kept between paints.
  HBITMAP picture = dc ? LoadBitmapW(GetResourceModule(), MAKEINTRESOURCEW(data->bitmap)) : nullptr;
  // A failed load or a failed memory DC skips the drawing, but BeginPaint is still paired with
  // EndPaint.
  HDC memory = picture ? CreateCompatibleDC(dc) : nullptr;
  if (memory) {
    BITMAP size{};
    GetObjectW(picture, sizeof size, &size);
    RECT client{};
    GetClientRect(window, &client);
    HGDIOBJ old = SelectObject(memory, picture);
    // Stretches the whole bitmap over the client rectangle, whatever their sizes; the client's
    // left and top are 0, so right and bottom give its size.
    StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
    // The old object is put back into the memory DC before the DC is deleted, so the bitmap is no
    // longer selected when DeleteObject frees it.
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  if (picture) DeleteObject(picture);
  EndPaint(window, &paint);
  return 0;
}

}  // namespace

// Acts only at dialog start. Ids 1100, 1102 and 1110 map to the three samples in that order, and
// any other id is left alone.
INT SampleBitmapHandler(ControlEvent* event, UINT message, WPARAM, LPARAM, const ControlRecord* record,
                        const void*) {
  if (message != WM_INITDIALOG) return 0;
  const INT id = record->id;
  const PictureKindData* data = id == 1100 ? &kSamples[0] : id == 1102 ? &kSamples[1] : id == 1110 ? &kSamples[2]
                                                                                                   : nullptr;
  if (data) SubclassPictureControl(event->window, static_cast<UINT>(id), data, GetResourceModule());
  return 0;
}

// Each set takes its record count from std::size of its table.
const ControlSet kImageAdjustControls{kAdjustRecords, static_cast<INT>(std::size(kAdjustRecords)), 8888,
                                      kAdjustHelp, kAdjustReadOnly, 0};
const ControlSet kImageOptionControls{kOptionRecords, static_cast<INT>(std::size(kOptionRecords)), 1630,
                                      kOptionHelp, kOptionReadOnly, 0};
