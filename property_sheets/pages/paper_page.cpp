// The document sheet's paper page: paper size, output paper and zoom,
// orientation, two-sided printing, pages per sheet with their order,
// borders and binding side, the job type, the layout preview and the
// settings summary, and the buttons that open the custom paper size, the
// margin and the job detail dialogs. Choosing the custom paper in the
// paper list opens the custom size dialog at once (through the same button,
// which the page shows only while the custom paper is chosen).
#include <set>
#include <string>

#include "controls/value_controls.h"
#include "engine/control_handlers.h"
#include "pictures/paper_preview.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/pictures/picture_handlers.h"
#include "property_sheets/engine/sheet_records.h"
#include "property_sheets/pages/document_pages.h"
#include "property_sheets/pictures/settings_summary.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "property_sheets/engine/conflict_boxes.h"
#include "settings/items/item_access.h"
#include "settings/items/item_info.h"
#include "win/controls.h"
#include "win/window.h"

namespace {

constexpr WORD kPaper = 8, kCustomPaper = 256, kZoomSetting = 263, kFixedZoom = 1281, kPagesASheet = 295, kOrder = 264;
constexpr INT kPaperList = 1006, kCustomSizeButton = 1816, kPreview = 1186, kSummary = 3838;
constexpr INT kZoomEdit = 1010, kFixedZoomBox = 1184, kNoFocus = -3;
constexpr WORD kTypeWord = 3, kTypeLong = 4;
constexpr UINT kOpenCustomSize = 2533;
// A request posted to a control of the page (routed by its id).
constexpr UINT kControlRequest = 2533;

bool wants_display(UINT message, LPARAM lParam) {
  return IsNotifyCode(message, lParam, PSN_SETACTIVE) || message == UM_REFRESH_CONTROLS || message == UM_RESTORE_CONTROLS;
}
bool listed(const WORD* changed, WORD ddmid) {
  for (const WORD* p = changed; p && *p; ++p)
    if (*p == ddmid) return true;
  return false;
}
bool custom_paper_chosen(const ControlEvent* event) {
  return GetEffectiveItemValue(event->devmode, event->printer_data, kPaper) == kCustomPaper;
}

// The page's own start and activation: the model's picture 3841 shows only
// where the model says so, and the tips that name each fitted tray's paper
// are laid over the device picture and follow the trays' settings.
constexpr INT kDevicePicture = 1187, kModelPicture = 3841;
constexpr DWORD kModelPictureOption = 0xFFFF003C;
INT PaperPageHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord*, const void*) {
  if (message == WM_INITDIALOG) {
    if (!HasDeviceCapability(event->database, kModelPictureOption))
      if (HWND picture = GetDlgItem(event->window, kModelPicture)) {
        ShowWindow(picture, SW_HIDE);
        EnableWindow(picture, FALSE);
      }
    if (GetDlgItem(event->window, kDevicePicture) && CreateTrayTooltips(event->window)) AddTrayTools(event->window);
  } else if (IsNotifyCode(message, lParam, PSN_SETACTIVE)) {
    UpdateTrayTooltips(event, event->window);
  }
  return 0;
}

// The paper lists: after a change to the custom paper the page is asked to
// open the custom size dialog; that request runs the custom size button.
INT PaperListHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                     const void* kind_data) {
  if (message == kOpenCustomSize) {
    const ControlRecord* button = FindControlById(event->window, event->kind, kCustomSizeButton);
    if (button && custom_paper_chosen(event))
      return CommandButtonHandler(event, WM_COMMAND, MAKEWPARAM(kCustomSizeButton, BN_CLICKED), 0, button,
                                  button->kind_data);
    return 0;
  }
  // The paper lists show stored sizes (the custom paper's among them):
  // their choices are built again whenever the page is shown.
  if (IsNotifyCode(message, lParam, PSN_SETACTIVE))
    if (const SettingSlot* slot = GetCurrentSlot(event->window, record)) RebuildItemInfo(event, slot->ddmid);
  const INT result = DropDownListHandler(event, message, wParam, lParam, record, kind_data);
  if (message == UM_REFRESH_CONTROLS && record->id == kPaperList &&
      listed(reinterpret_cast<const WORD*>(lParam), kPaper) && custom_paper_chosen(event))
    PostMessageW(event->window, kOpenCustomSize, kPaperList, 0);
  return result;
}

// Whether a page order places this many pages a sheet: 1 and 2 order two
// pages, 3 to 6 four and more; one page needs no order.
bool order_fits(LONG pages, LONG order) {
  if (pages == 1) return true;
  return pages == 2 ? order == 1 || order == 2 : order >= 3 && order <= 6;
}

// A new count of pages a sheet takes the first order the model lists for
// it when the order chosen does not place that many.
void fit_page_order(ControlEvent* event, const ControlRecord* record) {
  LONG pages = 0, order = 0;
  if (!document_pages::ReadEventNumber(event, kPagesASheet, &pages) ||
      !document_pages::ReadEventNumber(event, kOrder, &order) ||
      order_fits(pages, order))
    return;
  const ItemInfo* info = GetItemInfo(event->window, kOrder);
  for (LONG i = 0; info && i < info->count; ++i) {
    const LONG value = GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, i));
    if (order_fits(pages, value)) {
      StoreNumber(event, record, value);
      return;
    }
  }
}

// Page order: its icons follow the orientation, so its choices are drawn
// again on every refresh, its own changes included. The model's rules offer
// only the orders of the count of pages a sheet, so each refresh judges
// every order afresh; a new count, or a page shown with an order that does
// not fit its count, brings an order of its own.
INT RefillListHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                      const void* kind_data) {
  // The new order is stored once the refresh is over, on the request the
  // refresh posts to the list.
  if (message == kControlRequest) {
    fit_page_order(event, record);
    return 0;
  }
  if ((message == UM_REFRESH_CONTROLS && listed(reinterpret_cast<const WORD*>(lParam), kPagesASheet)) ||
      IsNotifyCode(message, lParam, PSN_SETACTIVE))
    PostMessageW(event->window, kControlRequest, static_cast<WPARAM>(record->id), 0);
  if (message == UM_REFRESH_CONTROLS) RecheckControlConstraints(event, record, 1, kRecheckOnActivate);
  if (message == UM_REFRESH_CONTROLS && event->refresh_record == record) {
    const ControlRecord* cause = event->refresh_record;
    event->refresh_record = FindControlById(event->window, event->kind, kDialogRecordId);
    const INT result = event->refresh_record
                           ? DropDownListHandler(event, message, wParam, lParam, record, kind_data)
                           : DropDownListHandler(event, UM_RESTORE_CONTROLS, wParam, lParam, record, kind_data);
    event->refresh_record = cause;
    return result;
  }
  return DropDownListHandler(event, message, wParam, lParam, record, kind_data);
}

// The sheets whose zoom edit runs the image-fit check now: the check's own
// message box takes the focus from the edit, which must not start it again.
std::set<const SheetState*>& fit_checks_running() {
  static std::set<const SheetState*> running;
  return running;
}

// Before the zoom edit shows its value: with the fixed zoom just switched
// on, the zoom starts again from 100 %; with it off the zoom is the one that
// fits the document paper onto the output paper. False when the records
// the edit needs are missing.
bool synchronise_zoom(ControlEvent* event, UINT message, LPARAM lParam, const ControlRecord* record) {
  SettingSlot* slot = GetCurrentSlot(event->window, record);
  ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  const SheetContext* context = GetSheetContext(event->window);
  if (!slot || !info || !context || !event->devmode || !event->printer_data) return false;
  if (GetEffectiveItemValue(event->devmode, event->printer_data, kFixedZoom)) {
    if (message == UM_REFRESH_CONTROLS && listed(reinterpret_cast<const WORD*>(lParam), kFixedZoom)) {
      SetFocus(GetDlgItem(event->window, record->id));
      if (!document_pages::SetNumberSetting(event->devmode, event->printer_data, slot->ddmid, 100)) return false;
      slot->value.l = 0;
      slot->value.w = 100;
    }
    return true;
  }
  const INT availability = GetSettingAvailability(event->window, slot->ddmid);
  if (availability != 0 && availability != 14) return true;
  INT percent = 0;
  if (!GetSummaryZoom(context, &percent)) return true;
  ItemValue value{};
  value.l = percent;
  WORD* changed = nullptr;
  const INT result = OnControlValueChanged(event, record, slot, kTypeLong, &value, &changed);
  // The refresh that runs now shows the rest; this one only keeps the value.
  SafeGlobalFree(changed);
  if (result == 1) {
    slot->value = ItemValue{};
    if (slot->size == 1)
      slot->value.b = static_cast<BYTE>(percent);
    else if (slot->size == 2)
      slot->value.w = static_cast<WORD>(percent);
    else
      slot->value.l = percent;
  }
  return true;
}

// A model without a zoom setting shows none of the zoom's controls. True
// when the control was hidden.
bool hide_without_zoom(ControlEvent* event, INT id) {
  if (GetItemInfo(event->window, kZoomSetting)) return false;
  HWND control = GetDlgItem(event->window, id);
  ShowWindow(control, SW_HIDE);
  EnableWindow(control, FALSE);
  return true;
}

// The fixed-zoom box and the zoom's labels go with the zoom.
INT ZoomPartHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                    const void*) {
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  if (ShowsAgain(message, lParam)) hide_without_zoom(event, record->id);
  return result;
}

// The zoom percentage. Leaving the edit (for anything but the fixed-zoom
// box, whose change rewrites the zoom anyway) checks that the image still
// fits the paper; the check's answer changes nothing here.
INT ZoomEditHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                    const void* kind_data) {
  HWND focus = GetFocus();
  const INT focused = focus && GetParent(focus) == event->window ? GetDlgCtrlID(focus) : kNoFocus;
  const bool leaving_page = IsNotifyCode(message, lParam, PSN_KILLACTIVE) && focused == record->id;
  bool check_due = leaving_page;
  if (message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS && focused != kFixedZoomBox) check_due = true;
  if (ShowsAgain(message, lParam) && !synchronise_zoom(event, message, lParam, record)) {
    hide_without_zoom(event, record->id);
    return 0;
  }
  const INT result = NumericEditHandler(event, message, wParam, lParam, record, kind_data);
  SheetState* state = GetSheetState(event->window);
  auto& running = fit_checks_running();
  if (check_due && state && !running.count(state)) {
    running.insert(state);
    SettingsTarget target{event->database, event->devmode, event->printer_data};
    const LONG zoom = GetEffectiveItemValue(event->devmode, event->printer_data, kZoomSetting);
    const WORD value = static_cast<WORD>(zoom);
    SettingChange change{kZoomSetting, kTypeWord, &value};
    CheckImageFitsPaperDialog(event->window, &target, &change);
    if (!leaving_page) running.erase(state);
  } else if (state && !leaving_page) {
    running.erase(state);
  }
  if (message == WM_DESTROY && state) running.erase(state);
  return result;
}

// Shown while the custom paper is chosen.
INT CustomSizeButtonHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                            const ControlRecord* record, const void* kind_data) {
  if (wants_display(message, lParam)) {
    HWND button = GetDlgItem(event->window, record->id);
    const bool shown = custom_paper_chosen(event);
    ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
    EnableWindow(button, shown && event->permission);
    return 0;
  }
  return CommandButtonHandler(event, message, wParam, lParam, record, kind_data);
}

INT SummaryHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                   const void* kind_data) {
  return SummaryTextHandler(event, message, wParam, lParam, record, kind_data);
}

constexpr WORD kKeepEnabled = kFlagKeepEnabled;
constexpr SettingRef kFitToPaper[] = {Bound(1281)};
constexpr SettingRef kZoom[] = {Bound(263)};
constexpr SettingRef kPaperSize[] = {Bound(kPaper)};
constexpr SettingRef kOrientation[] = {Bound(7)};
constexpr SettingRef kOutputPaper[] = {Bound(262)};
constexpr SettingRef kTwoSided[] = {Bound(16)};
constexpr SettingRef kPagesPerSheet[] = {Bound(295)};
constexpr SettingRef kPageOrder[] = {Bound(264)};
constexpr SettingRef kBindingSide[] = {Bound(437)};
constexpr SettingRef kNupOrientation[] = {Bound(294)};
constexpr SettingRef kJobTypeSetting[] = {Bound(334)};
constexpr SettingRef kWebPage[] = {Bound(36897)};
constexpr SettingRef kPrintingArea[] = {Bound(36880)};
constexpr CommandItem kNoCommand{kCommandNone, nullptr};
constexpr RadioGroupData kOrientationButtons{2, {3836, 3837}};
constexpr StaticTextData kStateOnly{kStaticStateOnly, 0};
constexpr UnitRecord kWholeNumber{0, 0};
constexpr EditFieldData kZoomField{kEditNumeric, 3, nullptr, &kWholeNumber, 0xFFFF, nullptr};

// The icon lists draw each choice's icon beside its text.
UINT PagesPerSheetIcon(INT control, const ItemChoice* choice, void* devmode, void* printer_data) {
  const LONG key = choice ? choice->value.b : 0;
  return ChoiceIconFor295(control, &key, devmode, printer_data);
}
UINT PageOrderIcon(INT control, const ItemChoice* choice, void* devmode, void* printer_data) {
  const LONG key = choice ? choice->value.b : 0;
  return ChoiceIconFor264(control, &key, devmode, printer_data);
}
constexpr ListControlData kPagesPerSheetList{kListChoices, 0, 0, kListChoiceIcons, nullptr, nullptr, nullptr,
                                             PagesPerSheetIcon};
constexpr ListControlData kPageOrderList{kListChoices, 0, 0, kListChoiceIcons, nullptr, nullptr, nullptr,
                                         PageOrderIcon};

// The page's fixed pictures: the model, the two-sided sheet and the two
// orientations.
constexpr PictureKindData kModelBitmap = FixedPagePicture(3841), kTwoSidedBitmap = FixedPagePicture(1105),
                          kPortraitBitmap = FixedPagePicture(1761), kLandscapeBitmap = FixedPagePicture(1762);

constexpr ChildDialogTemplate kCustomSizeDialog[] = {
    {3790, EngineDialogProc<55, kDialogTypeDialog>, 55, kNone, 0}};
constexpr ChildDialogCommand kOpenCustomSizeDialog{kCustomSizeDialog, 0, 0};
constexpr CommandItem kCustomSizeCommand{kCommandChildDialog, &kOpenCustomSizeDialog};
// The nested sheet of the page's printing area: image options, edge to
// edge, the margins of each paper (where it opens) and the pattern; OK
// there stores the margins and hands the settings back to the page.
constexpr ChildDialogTemplate kAreaPages[] = {
    {2590, EngineDialogProc<14, kDialogTypeNestedPage>, 14, kNone, 0},
    {3430, EngineDialogProc<39, kDialogTypeNestedPage>, 39, kNone, 0},
    {2440, EngineDialogProc<28, kDialogTypeNestedPage>, 28, kNone, 0},
    {2770, EngineDialogProc<29, kDialogTypeNestedPage>, 29, kNone, 0}};
constexpr UINT kAreaCaption = 9409;
constexpr NestedSheetCommand kOpenArea{kAreaPages, 4, 2440, {0, 0}, kAreaCaption, 36880};
constexpr CommandItem kMarginCommand{kCommandNestedSheet, &kOpenArea};

constexpr ControlRecord kRecords[] = {
    {kDialogRecordId, 0, nullptr, 0, PaperPageHandler, nullptr, kNone, kNone, nullptr},
    {kDevicePicture, 0, nullptr, 0, PicturePageHandler, nullptr, kNone, kNone, nullptr},
    {kFixedZoomBox, 1, kFitToPaper, kControlCheckBox, ZoomPartHandler, nullptr, 1184, 9110, nullptr},
    {kZoomEdit, 1, kZoom, kControlEdit, ZoomEditHandler, &kZoomField, kNone, kNone, nullptr},
    {1177, 1, kZoom, kControlStatic, ZoomPartHandler, &kStateOnly, 1177, 9111, nullptr},
    {1185, 1, kZoom, kControlStatic, ZoomPartHandler, &kStateOnly, kNone, kNone, nullptr},
    {kPaperList, 1, kPaperSize, kControlDropDown, PaperListHandler, nullptr, 1174, 9113, nullptr},
    {3836, 1, kOrientation, kControlRadioGroup, nullptr, &kOrientationButtons, kNone, kNone, nullptr},
    {3837, 1, kOrientation, kControlRadioGroup, nullptr, &kOrientationButtons, kNone, kNone, nullptr},
    {1008, 1, kOutputPaper, kControlDropDown, PaperListHandler, nullptr, 1175, 9114, nullptr},
    {1351, 1, kPagesPerSheet, kControlDropDown, nullptr, &kPagesPerSheetList, 1350, 9115, nullptr},
    {1107, 1, kPageOrder, kControlDropDown, RefillListHandler, &kPageOrderList, 1176, 9116, nullptr},
    {kPreview, 0, nullptr, 0, document_pages::PreviewFrameHandler, nullptr, kNone, kNone, nullptr},
    {kModelPicture, 0, nullptr, kControlPicture, PicturePageHandler, &kModelBitmap, kNone, kNone, nullptr},
    {1105, 0, nullptr, kControlPicture, PicturePageHandler, &kTwoSidedBitmap, kNone, kNone, nullptr},
    {1761, 0, nullptr, kControlPicture, PicturePageHandler, &kPortraitBitmap, kNone, kNone, nullptr},
    {1762, 0, nullptr, kControlPicture, PicturePageHandler, &kLandscapeBitmap, kNone, kNone, nullptr},
    {1353, 1, kBindingSide, kControlDropDown, nullptr, nullptr, 3842, 9122, nullptr},
    {1009, 1, kNupOrientation, kControlDropDown, nullptr, nullptr, 1178, 9203, nullptr},
    {1766, 1, kTwoSided, kControlDropDown, nullptr, nullptr, 1765, 9416, nullptr},
    {document_pages::kJobTypeList, 1, kJobTypeSetting, kControlDropDown, document_pages::JobTypeListHandler, nullptr,
     3847, 9417, nullptr},
    {document_pages::kJobDetailsButton, 1, kJobTypeSetting, kControlCommand, document_pages::JobDetailsButtonHandler,
     nullptr, kNone, kNone, nullptr},
    {kCustomSizeButton, 1, kPaperSize, kControlCommand, CustomSizeButtonHandler, &kCustomSizeCommand, kNone, kNone,
     nullptr},
    {1354, 1, kPrintingArea, kControlCommand, nullptr, &kMarginCommand, 1354, 9124, nullptr},
    {kSummary, 0, nullptr, kControlStatic, SummaryHandler, nullptr, kNone, kNone, &kKeepEnabled},
    {3831, 1, kWebPage, kControlCommand, document_pages::WebPageButtonHandler, &kNoCommand, kNone, kNone, nullptr},
};

constexpr INT kHelp[] = {1186, 1000, 1187, 1010, 1327, 1020, 1011, 1020, 1029, 1020, 1174, 1030, 1006, 1030,
                         1175, 1040, 1008, 1040, 1184, 1050, 1177, 1060, 1010, 1065, 1185, 1065, 1179, 1100,
                         1012, 1100, 1350, 1080, 1351, 1080, 1176, 1195, 1107, 1195, 1352, 1095, 1698, 10090,
                         1699, 10090, 3833, 10100, 3831, 10110, 1354, 10120, 1353, 10080, 3842, 10080, 1009, 18110,
                         1178, 18110, 1090, 1190, 3835, 10140, 3836, 10150, 3837, 10160, 3838, 10130, 1091, 1191,
                         1765, 1090, 1766, 1090, 3846, 1090, 3847, 1090, 3848, 1090, 0, 0};
constexpr INT kReadOnly[] = {3835, kNone};

}  // namespace

const ControlSet kPaperPageControls{kRecords, static_cast<INT>(std::size(kRecords)), 9999, kHelp, kReadOnly, 0};
