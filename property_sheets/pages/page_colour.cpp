// The colour page of the document sheet in its two forms: with buttons that
// open the image, colour balance and profile pages in a nested sheet, or
// with two colour channels on the page itself.
#include <iterator>

#include "engine/control_handlers.h"
#include "pictures/document_pictures.h"
#include "property_sheets/engine/sheet_texts.h"
#include "property_sheets/pages/document_pages.h"
#include "property_sheets/pictures/picture_handlers.h"
#include "settings/common/module_state.h"
#include "settings/items/item_info.h"
#include "win/codepage.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/resources.h"

using document_pages::ReadEventNumber;

namespace {

constexpr WORD kColourMode = 270;
constexpr WORD kColourType = 271;
constexpr WORD kAdjustment = 293;
constexpr WORD kPaperColourNote = 4104;
constexpr WORD kJobType = 334;
constexpr UINT kNestedCaption = 76;

// Makes the record's reference to `ddmid` its current one.
void select_reference(ControlEvent* event, const ControlRecord* record, WORD ddmid) {
  // FindSettingRefIndex finds where `ddmid` sits among the record's references; if it is not one
  // of them, the control state keeps its current reference. For example, ddmid 390 in kDetailRefs
  // {placeholder, 23, 390} makes index 2 current.
  INT index = 0;
  if (!FindSettingRefIndex(record, ddmid, &index)) return;
  if (ControlState* state = FindControlState(event->window, record)) state->current = index;
}

// The detail list edits the setting the colour adjustment asks for.
INT ColourDetailListHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                            const ControlRecord* record, const void*) {
  // Only show-again messages choose a reference; every other message reaches the default handler
  // with whichever reference is already current.
  if (!ShowsAgain(message, lParam)) return ChainDefaultHandler(event, message, wParam, lParam, record);
  LONG adjustment = 0;
  // When the adjustment cannot be read, the handler returns 1 without chaining, so the list is not
  // refilled.
  if (!ReadEventNumber(event, kAdjustment, &adjustment)) return 1;
  // Adjustment 2 edits setting 390 and 3 edits setting 23; every other value, 1 and 4 included,
  // falls to the placeholder reference.
  const WORD ddmid = adjustment == 2 ? 390 : adjustment == 3 ? 23 : kEmptyPseudoSetting;
  select_reference(event, record, ddmid);
  // The default handler runs after the reference is chosen, so it fills the list from the setting
  // just selected.
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  // The placeholder names no setting: the list's label goes with it, as
  // the list is empty.
  if (ddmid == kEmptyPseudoSetting) SetDlgItemTextW(event->window, record->label_id, u"");
  return result;
}

// The detail title names the setting the list edits.
INT ColourDetailTitleHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                             const ControlRecord* record, const void*) {
  if (!ShowsAgain(message, lParam)) return ChainDefaultHandler(event, message, wParam, lParam, record);
  LONG adjustment = 0;
  if (!ReadEventNumber(event, kAdjustment, &adjustment)) return 1;
  WORD ddmid = 0;
  switch (adjustment) {
    case 1:
    // For adjustments 1 and 4 the title names the adjustment setting itself, the first of
    // kTitleRefs, while the detail list for those values is empty.
    case 4: ddmid = kAdjustment; break;
    case 2: ddmid = 390; break;
    case 3: ddmid = 23; break;
    default:
      // No setting to name: the title keeps its text, and a read-only
      // sheet shows it disabled like every other control.
      if (!event->permission) EnableWindow(GetDlgItem(event->window, record->id), FALSE);
      // Returns without chaining, so the default handler does not touch the title for unknown
      // adjustments.
      return 0;
  }
  select_reference(event, record, ddmid);
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  // The title is shown and its enabling is set after the default handler has run, so these calls
  // decide its final state.
  if (HWND title = GetDlgItem(event->window, record->id)) {
    ShowWindow(title, SW_SHOW);
    EnableWindow(title, event->permission != 0);
  }
  return result;
}

// The note shows for one combination only: plain paper (4104 = 0) with
// colour mode 3 and colour type 513.
INT ColourNoteHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                      const void*) {
  // The default handling runs for every message first; the visibility set below only overrides it
  // on show-again messages.
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  if (!ShowsAgain(message, lParam)) return result;
  HWND note = GetDlgItem(event->window, record->id);
  if (!note) return result;
  LONG paper = -1, mode = -1, type = -1;
  // The reads short-circuit, so a setting that cannot be read hides the note just as a mismatched
  // value does.
  const bool shown = ReadEventNumber(event, kPaperColourNote, &paper) && ReadEventNumber(event, kColourMode, &mode) &&
                     ReadEventNumber(event, kColourType, &type) && paper == 0 && mode == 3 && type == 513;
  ShowWindow(note, shown ? SW_SHOW : SW_HIDE);
  // Enabling is set only for a shown note; a hidden one keeps whatever state it had.
  if (shown) EnableWindow(note, event->permission != 0);
  return result;
}

// Restoring the defaults is not offered for job type 5.
INT ColourButtonHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                        const ControlRecord* record, const void* kind_data) {
  // Enabling is decided only when the page becomes active. If the job type cannot be read, the
  // button stays enabled.
  if (IsNotifyCode(message, lParam, PSN_SETACTIVE)) {
    LONG job_type = 0;
    if (HWND button = GetDlgItem(event->window, record->id)) {
      EnableWindow(button, !(ReadEventNumber(event, kJobType, &job_type) && job_type == 5));
      ShowWindow(button, SW_SHOW);
    }
  }
  // The command button handler runs for every message, including the activation handled above.
  return CommandButtonHandler(event, message, wParam, lParam, record, kind_data);
}

// The colour-mode picture follows the colour settings.
INT ColourModePictureHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord* record,
                             const void*) {
  // The picture is subclassed once, when the dialog starts; later show-again messages only
  // invalidate it so that it repaints with the current settings.
  if (message == WM_INITDIALOG)
    SubclassColourModePicture(event->window, static_cast<UINT>(record->id));
  else if (ShowsAgain(message, lParam))
    InvalidateDocumentPicture(event->window, static_cast<UINT>(record->id));
  return 0;
}

// ---- the nested sheet of the colour dialogs -------------------------------------

constexpr UINT kNestedResources[] = {506, 512, 507};
// These procedures line up with kNestedResources: entry i of both arrays is page i of the nested
// sheet, and the start index chosen by ColourDialogsButton addresses them.
constexpr DLGPROC kNestedProcs[] = {EngineDialogProc<11, kDialogTypeNestedPage>,
                                    EngineDialogProc<26, kDialogTypeNestedPage>,
                                    EngineDialogProc<27, kDialogTypeNestedPage>};

// Opens the image, colour balance and profile pages in a sheet of their own
// on `start`; what is applied there comes back to the page.
INT open_colour_sheet(ControlEvent* event, INT start) {
  // Without an opener context, or when the child context cannot be created, 1 is returned and no
  // sheet opens.
  SheetContext* opener = GetSheetContext(event->window);
  if (!opener) return 1;
  // The child starts from a copy of the opener's snapshot with the event's devmode and printer
  // data, so the nested pages see the page's edits that are not yet saved.
  SheetSnapshot snapshot = opener->current;
  snapshot.devmode = event->devmode;
  snapshot.printer_data = event->printer_data;
  SheetContext* child = CreateSheetContext(event->window, opener->state, &snapshot, nullptr);
  if (!child) return 1;
  PROPSHEETPAGEW pages[3] = {};
  for (INT i = 0; i < 3; ++i) {
    pages[i].dwSize = sizeof(PROPSHEETPAGEW);
    pages[i].hInstance = GetResourceModule();
    pages[i].pszTemplate = MAKEINTRESOURCEW(kNestedResources[i]);
    pages[i].pfnDlgProc = kNestedProcs[i];
    // Every page carries the same child context, so the three pages edit one snapshot.
    pages[i].lParam = reinterpret_cast<LPARAM>(child);
  }
  WCHAR caption[128] = {};
  LoadStringW(GetResourceModule(), kNestedCaption, caption, 128);
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  // PSH_PROPSHEETPAGE makes ppsp an array of page structures; PSH_NOAPPLYNOW removes the Apply
  // button, so changes come back only when the sheet closes.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.hwndParent = event->window;
  header.hInstance = GetResourceModule();
  header.pszCaption = caption;
  header.nPages = 3;
  header.nStartPage = static_cast<UINT>(start);
  header.ppsp = pages;
  // PropertySheetW runs modally; a positive result means changes were made and kept, while zero or
  // -1 leaves the page unchanged.
  const INT_PTR applied = PropertySheetW(&header);
  opener->state->commit_flag = FALSE;
  // The child's snapshot is copied back only for a positive result and a successful copy;
  // otherwise the opener keeps its own.
  const bool copied = applied > 0 && CopySnapshot(&opener->current, &child->current) != 0;
  // The child context is destroyed in both cases, but only after the copy, since the copy reads
  // from it.
  DestroySheetContext(&child);
  if (copied) {
    // The event is pointed at the opener's updated copy before the refresh, so the page's controls
    // show what was applied in the nested sheet.
    event->devmode = opener->current.devmode;
    event->printer_data = opener->current.printer_data;
    RefreshPageControls(event, nullptr);
  }
  // Returns 0 whether or not anything was copied back.
  return 0;
}

INT ColourDialogsButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                        const ControlRecord* record, const void*) {
  // Only button clicks open the nested sheet; every other message takes the default path.
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return ChainDefaultHandler(event, message, wParam, lParam, record);
  // Button 1087 starts on the image page (0), 1091 on colour balance (1), and any other button,
  // here 1088, on the profile page (2).
  return open_colour_sheet(event, record->id == 1087 ? 0 : record->id == 1091 ? 1 : 2);
}

// ---- tables ---------------------------------------------------------------------------

constexpr WORD kFollow = kFlagFollowControl;
constexpr WORD kKeepEnabled = kFlagKeepEnabled;
constexpr INT kTitleKind = 11;
constexpr INT kAvailabilityKind = 15;
constexpr INT kUpDownKind = 9;
constexpr INT kTrackbarKind = 12;

constexpr SettingRef kModeRef[] = {Bound(kColourMode)};
constexpr SettingRef kTypeRef[] = {Bound(kColourType)};
constexpr SettingRef kAdjustmentRef[] = {Bound(kAdjustment)};
// The placeholder comes first, so a missing or unknown adjustment selects an empty list;
// select_reference picks among these three.
constexpr SettingRef kDetailRefs[] = {Bound(kEmptyPseudoSetting), Bound(23), Bound(390)};
// Same settings as the detail list, but with the adjustment itself first, so the title can name it
// for adjustments 1 and 4.
constexpr SettingRef kTitleRefs[] = {Bound(kAdjustment), Bound(23), Bound(390)};
constexpr SettingRef kGreyRef[] = {Bound(1289)};
constexpr SettingRef kAvailabilityRef[] = {Bound(36879)};
constexpr SettingRef kProcessingRef[] = {Bound(291)};
constexpr SettingRef kImageRef[] = {Bound(36907)};
constexpr SettingRef kBalanceRef[] = {Bound(36908)};
constexpr SettingRef kProfilesRef[] = {Bound(36909)};
// The restore-defaults command used by button 1090 on both forms of the page.
constexpr CommandItem kDefaults{kCommandDefaults, nullptr};

// The colour-mode and processing lists draw each choice's icon beside its
// text; the colour lists mark choices in conflict.
UINT ColourModeIcon(INT control, const ItemChoice* choice, void* devmode, void* printer_data) {
  // A null choice is passed as key 0; otherwise the choice's value picks the icon.
  const LONG key = choice ? choice->value.b : 0;
  return ChoiceIconFor270(control, &key, devmode, printer_data);
}
UINT ProcessingIcon(INT control, const ItemChoice* choice, void* devmode, void* printer_data) {
  const LONG key = choice ? choice->value.b : 0;
  return ChoiceIconFor291(control, &key, devmode, printer_data);
}
// The mode and processing lists show choice icons as well as conflict marks; kConflictList only
// marks conflicts.
constexpr WORD kIconList = kListConflictIcons | kListChoiceIcons;
constexpr ListControlData kModeList{kListChoices, 0, 0, kIconList, nullptr, nullptr, nullptr, ColourModeIcon};
constexpr ListControlData kProcessingList{kListChoices, 0, 0, kIconList, nullptr, nullptr, nullptr, ProcessingIcon};
constexpr ListControlData kConflictList{kListChoices, 0, 0, kListConflictIcons, nullptr, nullptr, nullptr, nullptr};

// Button form of the page: each record ties a control id to its references (the count before the
// array is its length), its kind, an optional handler, kind data, label id, help id and flags.
constexpr ControlRecord kRecords[] = {
    {1079, 1, kModeRef, kControlDropDown, nullptr, &kModeList, 1075, 9048, nullptr},
    {1080, 1, kTypeRef, kControlDropDown, nullptr, &kConflictList, 1077, 9049, nullptr},
    {1093, 1, kAdjustmentRef, kControlDropDown, nullptr, &kConflictList, 1082, 9050, nullptr},
    {1224, 3, kDetailRefs, kControlListBox, ColourDetailListHandler, &kConflictList, 1084, 9051, nullptr},
    {1353, 1, kGreyRef, kControlCheckBox, nullptr, nullptr, 1353, 9052, nullptr},
    {1094, 1, kAvailabilityRef, kAvailabilityKind, nullptr, nullptr, kNone, kNone, nullptr},
    {1086, 3, kTitleRefs, kTitleKind, ColourDetailTitleHandler, nullptr, kNone, kNone, &kFollow},
    {1225, 1, kProcessingRef, kControlListBox, nullptr, &kProcessingList, 1170, 9053, nullptr},
    {1087, 1, kImageRef, kControlCommand, ColourDialogsButton, nullptr, kNone, kNone, &kFollow},
    {1091, 1, kBalanceRef, kControlCommand, ColourDialogsButton, nullptr, kNone, kNone, &kFollow},
    {1088, 1, kProfilesRef, kControlCommand, ColourDialogsButton, nullptr, kNone, kNone, &kFollow},
    {1285, 0, nullptr, 0, ColourModePictureHandler, nullptr, kNone, kNone, nullptr},
    {1092, 0, nullptr, kControlStatic, ColourNoteHandler, nullptr, kNone, kNone, &kFollow},
    {1090, 0, nullptr, kControlCommand, ColourButtonHandler, &kDefaults, kNone, kNone, nullptr},
};
// Pairs of control id and help id, ended by 0, 0; labels and their controls share one help id.
constexpr INT kHelp[] = {1075, 2000, 1079, 2000, 1353, 2005, 1077, 2010, 1080, 2010, 1082, 2015, 1093, 2015,
                         1084, 2020, 1224, 2020, 1575, 2030, 1087, 2050, 1091, 2060, 1088, 2070, 1285, 2090,
                         1170, 20000, 1225, 20000, 1090, 1540, 0, 0};
// Controls kept read-only, ended by kNone.
constexpr INT kReadOnly[] = {1575, kNone};

constexpr SettingRef kProfileChoiceRef[] = {Bound(1346)};
constexpr SettingRef kPerObjectRef[] = {Bound(1314)};
constexpr SettingRef kObjectRef[] = {Bound(272)};
// One reference per channel; the edit, up-down, trackbar and static records for brightness all
// share this array, and so do the contrast records with theirs.
constexpr SettingRef kBrightnessRefs[] = {Bound(275), Bound(276), Bound(277), Bound(274)};
constexpr SettingRef kContrastRefs[] = {Bound(283), Bound(284), Bound(285), Bound(282)};
constexpr RadioGroupData kPerObjectButtons{2, {1317, 1311}};
constexpr UnitRecord kWholeNumber{0, 0};
constexpr EditFieldData kChannelField{kEditNumeric | kEditRounding, 4, nullptr, &kWholeNumber, 0xFFFF, nullptr};
// The sliders step a quarter of their range with Page Up and Down and show
// a tick at each quarter.
constexpr TrackbarData kChannelBar{25, 25, 0};

// Channel form of the page: the colour type and profile lists, a per-object radio pair, and
// brightness and contrast shown as edit, up-down, slider and static controls under
// ChannelSettingHandler.
constexpr ControlRecord kSmallRecords[] = {
    {1080, 1, kTypeRef, kControlDropDown, nullptr, &kConflictList, 1077, 9054, nullptr},
    {1081, 1, kProfileChoiceRef, kControlDropDown, nullptr, &kConflictList, 1078, 9281, nullptr},
    {1311, 1, kPerObjectRef, kControlRadioGroup, nullptr, &kPerObjectButtons, kNone, kNone, nullptr},
    {1317, 1, kPerObjectRef, kControlRadioGroup, nullptr, &kPerObjectButtons, kNone, kNone, nullptr},
    {1098, 1, kObjectRef, kControlListBox, nullptr, nullptr, 3560, 9055, nullptr},
    {1094, 4, kBrightnessRefs, kControlEdit, ChannelSettingHandler, &kChannelField, 1173, 9056, nullptr},
    {1103, 4, kContrastRefs, kControlEdit, ChannelSettingHandler, &kChannelField, 1107, 9057, nullptr},
    {3563, 4, kBrightnessRefs, kUpDownKind, ChannelSettingHandler, nullptr, kNone, kNone, nullptr},
    {3562, 4, kContrastRefs, kUpDownKind, ChannelSettingHandler, nullptr, kNone, kNone, nullptr},
    {1097, 4, kBrightnessRefs, kTrackbarKind, ChannelSettingHandler, &kChannelBar, kNone, kNone, nullptr},
    {1104, 4, kContrastRefs, kTrackbarKind, ChannelSettingHandler, &kChannelBar, kNone, kNone, nullptr},
    {1147, 4, kBrightnessRefs, kControlStatic, ChannelSettingHandler, nullptr, kNone, kNone, nullptr},
    {1146, 4, kBrightnessRefs, kControlStatic, ChannelSettingHandler, nullptr, kNone, kNone, nullptr},
    {1151, 4, kContrastRefs, kControlStatic, ChannelSettingHandler, nullptr, kNone, kNone, nullptr},
    {1150, 4, kContrastRefs, kControlStatic, ChannelSettingHandler, nullptr, kNone, kNone, nullptr},
    {1100, 0, nullptr, 0, SampleBitmapHandler, nullptr, kNone, kNone, nullptr},
    {1110, 0, nullptr, 0, SampleBitmapHandler, nullptr, kNone, kNone, nullptr},
    {1282, 0, nullptr, 0, PicturePageHandler, nullptr, kNone, kNone, &kKeepEnabled},
    {1090, 0, nullptr, kControlCommand, ColourButtonHandler, &kDefaults, kNone, kNone, nullptr},
};
constexpr INT kSmallHelp[] = {1077, 2010, 1080, 2010, 1078, 20030, 1081, 20030, 3561, 20020, 1317, 2500, 1311, 2510,
                              1098, 2510, 3560, 2510, 1100, 2520, 1173, 2520, 1146, 2520, 1097, 2520, 1147, 2520,
                              1094, 2520, 3563, 2520, 1110, 2540, 1107, 2540, 1150, 2540, 1104, 2540, 1151, 2540,
                              1103, 2540, 3562, 2540, 1282, 2550, 1090, 1540, 0, 0};
constexpr INT kSmallReadOnly[] = {3561, kNone};

}  // namespace

// Both sets are exported so the sheet can build either form of the colour page from the same
// handlers.
const ControlSet kColourPageControls{kRecords, static_cast<INT>(std::size(kRecords)), 9999, kHelp, kReadOnly, 0};
const ControlSet kColourPageSmallControls{kSmallRecords, static_cast<INT>(std::size(kSmallRecords)), 9999,
                                          kSmallHelp, kSmallReadOnly, 0};
