// The device font dialog opened from the detail page: how TrueType text is
// printed (substituted by device fonts, sent as TrueType, or substituted
// only where the table says so; setting 292), whether it goes as bitmaps
// (1335), the default device font (384) and its size (385, an editable
// list in points with one decimal). A static text explains the choices.
#include <iterator>

#include "engine/control_handlers.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/engine/dialog_helpers.h"
#include "property_sheets/pages/document_pages.h"
#include "settings/common/module_state.h"
#include "win/resources.h"
#include "win/window.h"

namespace {

constexpr INT kExplanation = 1315;
constexpr UINT kExplanationParts[] = {9256, 9257, 9258};
constexpr size_t kExplanationLimit = 770;

// The explanation: its three texts, one a line, each added only while the
// whole stays below the limit.
INT Dialog4Init(ControlEvent* event, UINT message, WPARAM, LPARAM, const ControlRecord*, const void*) {
  if (message != WM_INITDIALOG) return 0;
  std::u16string text;
  for (UINT id : kExplanationParts) {
    WCHAR part[kExplanationLimit] = {};
    if (LoadStringW(GetResourceModule(), id, part, static_cast<INT>(kExplanationLimit)) <= 0) continue;
    std::u16string next = text.empty() ? std::u16string(part) : text + u"\n" + part;
    if (next.size() >= kExplanationLimit) break;
    text = std::move(next);
  }
  SetDlgItemTextW(event->window, kExplanation, text.c_str());
  return 0;
}

constexpr SettingRef kMode[] = {Bound(292)}, kBitmap[] = {Bound(1335)}, kFont[] = {Bound(384)},
                     kSize[] = {Bound(385)};
constexpr RadioGroupData kModeButtons{3, {1035, 1036, 1037}};
constexpr UnitRecord kOneDecimal{1, 0};
constexpr EditFieldData kSizeField{0x1341, 4, nullptr, &kOneDecimal, 0xFFFF, nullptr};
constexpr ListControlData kFontList{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
constexpr ListControlData kSizeList{kListChoices, 0, 0, kListEditable, &kSizeField, nullptr, nullptr, nullptr};

constexpr ControlRecord kRecords[] = {
    {kDialogRecordId, 0, nullptr, 0, Dialog4Init, nullptr, kNone, kNone, nullptr},
    {1035, 1, kMode, kControlRadioGroup, nullptr, &kModeButtons, kNone, kNone, nullptr},
    {1036, 1, kMode, kControlRadioGroup, nullptr, &kModeButtons, kNone, kNone, nullptr},
    {1037, 1, kMode, kControlRadioGroup, nullptr, &kModeButtons, kNone, kNone, nullptr},
    {3140, 1, kBitmap, kControlCheckBox, nullptr, nullptr, 3140, 9273, nullptr},
    {871, 1, kFont, kControlDropDown, nullptr, &kFontList, 870, 9044, nullptr},
    {1390, 1, kSize, kControlDropDown, nullptr, &kSizeList, 872, 9034, nullptr},
};
constexpr INT kHelp[] = {1068, 3000, 1035, 3010, 1036, 3020, 1037, 3030, 3140, 3033, 1314, 3040, 869, 3050,
                         870,  3060, 871,  3060, 872,  3070, 1390, 3070, 1092, 1520, 1091, 1530, 1090, 1540,
                         1341, 7777, 0,    0};
constexpr INT kReadOnly[] = {1314, 1068, 1315, 1069, 1071, 1073, 869, kNone};

}  // namespace

const ControlSet kDeviceFontControls{kRecords, static_cast<INT>(std::size(kRecords)), 3080, kHelp, kReadOnly, 0};
