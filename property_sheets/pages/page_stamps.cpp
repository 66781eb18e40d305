// The stamp page of the document sheet and the dialogs that make and edit
// a stamp: the stored stamps are the choices of the stamp list, the
// selected stamp's fields live in the stamp settings, and New, Edit,
// Delete and the page's opening check keep the stamp store in line with
// the settings.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/control_handlers.h"
#include "fax/key_list.h"
#include "pi/security_marking.h"
#include "pictures/document_pictures.h"
#include "property_sheets/engine/sheet_fonts.h"
#include "property_sheets/engine/sheet_texts.h"
#include "property_sheets/pages/document_pages.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/items/item_info.h"
#include "settings/items/stamp_defaults.h"
#include "settings/stores/printer_data_kinds.h"
#include "win/codepage.h"
#include "win/commdlg.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/resources.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace {

// Value type tags as GetItemValue reports them: read_number refuses kTypeText and kTypeBlock
// values, the stamp colour is written as kTypeColour, the font as kTypeBlock and the marking
// switch as kTypeNumber32.
constexpr WORD kTypeNumber32 = 1;
constexpr WORD kTypeColour = 5;
constexpr WORD kTypeText = 6;
constexpr WORD kTypeBlock = 9;
constexpr INT kCaptionText = 265;

// Settings of a stamp.
constexpr WORD kStampName = 297;
constexpr WORD kStampList = 298;
constexpr WORD kStampText = 299;
constexpr WORD kStampColourChoice = 300;
constexpr WORD kStampColour = 301;
constexpr WORD kStampFrame = 302;
constexpr WORD kStampPlacement = 303;
constexpr WORD kStampFont = 304;
constexpr WORD kStampFace = 305;
constexpr WORD kStampSwitchA = 1287;
constexpr WORD kStampSwitchB = 1288;
constexpr WORD kCustomColour = 1855;
constexpr WORD kModelName = 259;
constexpr WORD kMarkingSwitch = 1339;
// Buffer sizes in bytes that write_text gives the name and text settings: 66 bytes are 33 WCHARs,
// room for 32 characters and a terminating zero.
constexpr DWORD kNameBytes = 66;
// 130 bytes are 65 WCHARs, room for the 64 text characters that CaptureStampRecord copies, plus a
// terminating zero.
constexpr DWORD kTextBytes = 130;

// Controls of the page.
constexpr INT kStampListBox = 1361;
constexpr INT kNewButton = 1358;
constexpr INT kEditButton = 1359;
constexpr INT kDeleteButton = 1360;
constexpr INT kStampSwitch = 1362;
constexpr INT kPagePreview = 1451;
// Controls of the dialogs.
constexpr INT kNameEdit = 1369;
constexpr INT kStampFaceList = 1371;
constexpr INT kReloadButton = 1406;
constexpr INT kDialogPreview = 1453;

// Messages of the store.
constexpr UINT kAskOverwriteStored = 429;
constexpr UINT kStoredNewStamp = 430;
constexpr UINT kCannotStoreStamp = 431;
constexpr UINT kAskDelete = 484;
constexpr UINT kNewStampCaption = 423;
constexpr UINT kEditStampCaption = 424;
constexpr UINT kAskReplaceNamed = 428;
constexpr UINT kStoreFull = 9427;
constexpr UINT kSaveFailed = 9428;

// Returns an empty string both when the setting cannot be read or is not text and when it holds no
// text, so callers cannot tell these cases apart.
std::u16string read_text(void* devmode, void* printer_data, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &value) != 0 || type != kTypeText) return {};
  return ItemText(value, size);
}

// Reads a setting of any number-like type and converts it through GetTypedValue; text and block
// values give false and leave *out as it was.
bool read_number(void* devmode, void* printer_data, WORD ddmid, LONG* out) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &value) != 0 || type == kTypeText ||
      type == kTypeBlock)
    return false;
  *out = GetTypedValue(type, &value);
  return true;
}

// Builds a zero-filled buffer of bytes/2 WCHARs and copies at most one character less than that,
// so the stored text always ends in a zero. With kNameBytes (66) the room is 33 characters, so a
// 40-character name is cut to 32. The setting gets the address of the buffer's pointer, not the
// buffer itself.
bool write_text(void* devmode, void* printer_data, WORD ddmid, const std::u16string& text, DWORD bytes) {
  std::u16string room(bytes / sizeof(WCHAR), u'\0');
  std::memcpy(room.data(), text.data(), std::min(text.size(), room.size() - 1) * sizeof(WCHAR));
  const WCHAR* p = room.c_str();
  return SetItemValueRaw(ddmid, devmode, printer_data, kTypeText, bytes, &p) == 0;
}

// A number written in the type and size the setting stores.
bool write_number(void* devmode, void* printer_data, WORD ddmid, LONG number) {
  // The current value is read only to learn the type and size the setting stores. The number is
  // then narrowed to that size: on a one-byte setting, 300 becomes 44.
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &value) != 0) return false;
  ItemValue out{};
  if (size == 1)
    out.b = static_cast<BYTE>(number);
  else if (size == 2)
    out.w = static_cast<WORD>(number);
  else
    out.l = number;
  return SetItemValueRaw(ddmid, devmode, printer_data, type, size, &out) == 0;
}

// Appends settings to the event's changed list and asks for a refresh.
void add_changed(ControlEvent* event, const WORD* ids, INT count) {
  // Counts the zero-terminated list already on the event, then allocates have + count + 1
  // zero-filled words (GPTR), so the new list also ends in a zero. For example, {297, 0} plus two
  // ids gives four words: 297, the two ids, and 0. The list goes to SetRefreshRequest together
  // with the event's current refresh_record.
  INT have = 0;
  if (event->changed)
    while (event->changed[have]) ++have;
  auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, sizeof(WORD) * static_cast<SIZE_T>(have + count + 1)));
  if (!list) return;
  if (have) std::memcpy(list, event->changed, sizeof(WORD) * static_cast<SIZE_T>(have));
  std::memcpy(list + have, ids, sizeof(WORD) * static_cast<SIZE_T>(count));
  SetRefreshRequest(event, 1, list, event->refresh_record);
}

// A null name is formatted as an empty string. -1 means the text could not be formatted and no box
// was shown, and callers use this to stop. Otherwise it returns the button the user pressed.
INT message_box(HWND owner, UINT type, UINT id, LPCWSTR name) {
  LPWSTR text = nullptr;
  if (!FormatResourceStringV(&text, 0, id, name ? name : u"") || !text) return -1;
  const INT answer = ShowResourceMessageBox(owner, kCaptionText, nullptr, type, kNone, text);
  GlobalFree(text);
  return answer;
}

// Gives null when the window has no sheet state, and the stamp store calls then get a null
// printer.
HANDLE sheet_printer(HWND window) {
  const SheetState* state = GetSheetState(window);
  return state ? state->printer : nullptr;
}

// Gives the stamp list (setting 298) the stored names again.
void rebuild_stamp_names(HWND window, ControlEvent* event) {
  // Replaces the cached item info of setting 298 with one built again from the current settings,
  // so its choices match the store. If either the cache entry or the new info is missing, the old
  // cache is kept unchanged.
  SheetState* state = GetSheetState(window);
  KeyList* cache = state && state->dialog_tables ? state->dialog_tables->item_infos : nullptr;
  auto* entry = static_cast<CachedItem*>(KeyList_FindData(cache, kStampList, kKeyListAnyKey2));
  if (!entry) return;
  ItemInfoOptions options{};
  options.printer = state->printer;
  ItemInfo* info = BuildItemInfo(event->database, kStampList, event->devmode, event->printer_data,
                                 GetResourceModule(), &options);
  if (!info) return;
  ItemInfo_Free(entry->info);
  entry->info = info;
}

// The refresh is caused by `by` (a button or the page), so that the stamp
// list, which skips refreshes of its own changes, fills again.
void refresh_stamp_list(HWND window, ControlEvent* event, const ControlRecord* by) {
  // The order matters. The record is set first so the refresh counts as caused by `by`. The names
  // are rebuilt before the refresh is requested, so the list fills from the new choices. The name
  // and list settings are then added to the changed settings.
  event->refresh_record = by;
  rebuild_stamp_names(window, event);
  RequestStampRefresh(event);
  const WORD names[] = {kStampName, kStampList};
  add_changed(event, names, 2);
}

// A settings read that fails is reported as kStampRegistryError; otherwise the result is
// SaveStamp's.
INT save_settings_stamp(ControlEvent* event) {
  StampRecord record{};
  if (!CaptureStampRecord(event->devmode, event->printer_data, &record)) return kStampRegistryError;
  return SaveStamp(sheet_printer(event->window), &record, event->database);
}

// The page's opening check: a stamp in the settings that the store does not
// have is stored (or, when it cannot be, replaced by the default stamp); one
// whose stored twin differs is stored or taken back as the user says.
void check_selected_stamp(ControlEvent* event, const ControlRecord* page) {
  // A stamp whose settings cannot be read, or that has an empty name, is not checked at all.
  StampRecord record{};
  if (!CaptureStampRecord(event->devmode, event->printer_data, &record) || !record.name[0]) return;
  HANDLE printer = sheet_printer(event->window);
  // Any result other than not stored or differs (for example, the stored twin matches) needs
  // nothing.
  switch (CompareStoredStamp(printer, &record, event->database)) {
    case kStampNotStored:
      if (CheckNewStampName(printer, record.name, event->database) == kStampOk) {
        // When the message cannot be formatted, nothing is stored; the settings stay as they are
        // until the next check.
        if (message_box(event->window, MB_OK | MB_ICONWARNING, kStoredNewStamp, record.name) == -1) return;
        if (SaveStamp(printer, &record, event->database) == kStampOk) refresh_stamp_list(event->window, event, page);
      } else {
        // Mode 0 loads the stamp with its name and text cleared (see LoadStampIntoSettings), so
        // the settings no longer name the stamp that could not be stored.
        if (message_box(event->window, MB_OK | MB_ICONWARNING, kCannotStoreStamp, record.name) == -1) return;
        LoadStampIntoSettings(event->window, 0, printer, event->database, event->devmode, event->printer_data,
                              nullptr);
      }
      break;
    case kStampDiffers: {
      // OK writes the settings over the stored stamp. Cancel loads the stored stamp back into the
      // settings under the same name (mode 1). Any other answer, including -1, changes nothing.
      const INT answer = message_box(event->window, MB_OKCANCEL | MB_ICONWARNING, kAskOverwriteStored, record.name);
      if (answer == IDOK)
        SaveStamp(printer, &record, event->database);
      else if (answer == IDCANCEL)
        LoadStampIntoSettings(event->window, 1, printer, event->database, event->devmode, event->printer_data,
                              record.name);
      break;
    }
    default: break;
  }
}

// Missing controls are skipped.
void show_enabled(HWND window, INT id, bool on) {
  if (HWND control = GetDlgItem(window, id)) EnableWindow(control, on);
}

// The preview follows the stamp settings.
INT StampPreviewHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord* record,
                        const void*) {
  // Subclassing happens once, at dialog start. Each time the page is shown again the picture is
  // invalidated, so it repaints from the current stamp settings.
  if (message == WM_INITDIALOG) SubclassStampPreview(event->window, static_cast<UINT>(record->id));
  else if (ShowsAgain(message, lParam))
    InvalidateDocumentPicture(event->window, static_cast<UINT>(record->id));
  return 0;
}

// ---- the page ------------------------------------------------------------------------

// The store-to-file controls with the labels of its fields and the button
// that sends a stored job again, and their settings.
constexpr INT kStoreFileControls[] = {1364, 1537, 1539, 1542, 1544, 1546, 1540, 1375, 1538, 1541, 1543};
// The settings behind the store option, folder, file name, option and option text records of the
// page.
constexpr WORD kStoreFileSettings[] = {336, 1829, 338, 339, 340};
// The stamp list, New, Edit, Delete and the stamp switch; all of them are disabled while the
// sheet's stamp_lock is set.
constexpr INT kLockedControls[] = {kStampListBox, kNewButton, kEditButton, kDeleteButton, kStampSwitch};

// The page's own record; it comes last, so that on activation and refresh
// it acts after the controls have shown their settings.
INT StampPageHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord* record,
                     const void*) {
  // At page start the only work is the check of the selected stamp against the store; the enabling
  // below runs only when the page is shown again.
  if (message == WM_INITDIALOG) {
    check_selected_stamp(event, record);
    return 0;
  }
  if (!ShowsAgain(message, lParam)) return 0;
  // Controls are only disabled here, never enabled again, so their default enabling comes from the
  // refresh that runs before this last record.
  const SheetState* state = GetSheetState(event->window);
  if (state && state->stamp_lock)
    for (INT id : kLockedControls) show_enabled(event->window, id, false);
  // Without the device option the group is hidden through its settings'
  // UI state, so that labels and the read-only pass follow; the controls
  // without a setting are hidden and disabled here.
  if (!HasDeviceCapability(event->database, 0x200)) {
    // Marking the settings hidden lets the engine hide the fields bound to them, together with
    // their labels.
    for (WORD ddmid : kStoreFileSettings) SetSettingUiState(event->window, ddmid, kUiStateHidden);
    for (INT id : kStoreFileControls)
      if (HWND control = GetDlgItem(event->window, id)) {
        ShowWindow(control, SW_HIDE);
        EnableWindow(control, FALSE);
      }
  }
  return 0;
}

INT StampListHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                     const void*) {
  // A double-click acts as Edit, but only while Edit is enabled. The click is posted, so it runs
  // after the list has finished handling its own notification; the double-click is not passed to
  // the default handler.
  if (message == WM_COMMAND && HIWORD(wParam) == LBN_DBLCLK) {
    HWND edit = GetDlgItem(event->window, kEditButton);
    if (edit && IsWindowEnabled(edit))
      PostMessageW(event->window, WM_COMMAND, MAKEWPARAM(kEditButton, BN_CLICKED), reinterpret_cast<LPARAM>(edit));
    return 0;
  }
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  // Only an accepted user change (refresh == 1) loads a stamp. The named stored stamp is loaded in
  // mode 1; an empty name loads in mode 0 with name and text cleared. All stamp settings are then
  // asked to refresh.
  if ((message == WM_COMMAND || message == WM_VKEYTOITEM) && event->refresh == 1) {
    const std::u16string name = read_text(event->devmode, event->printer_data, kStampName);
    LoadStampIntoSettings(event->window, name.empty() ? 0 : 1, sheet_printer(event->window), event->database,
                          event->devmode, event->printer_data, name.empty() ? nullptr : name.c_str());
    RequestStampRefresh(event);
  }
  return result;
}

// New and Edit: the stamp dialog, then the stamp list again.
INT StampDialogButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                      const void* kind_data) {
  // Anything but a click goes to the default command handling.
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return ChainDefaultHandler(event, message, wParam, lParam, record);
  SheetState* state = GetSheetState(event->window);
  if (!state) return 1;
  // page_scratch is set before the dialog opens, so that leaving the page for it skips the
  // store-field checks in store_field.
  state->page_scratch = 1;
  RunCommandItem(event, message, wParam, lParam, record, static_cast<const CommandItem*>(kind_data));
  // The name a new stamp started with (kept by StampDialogHandler) is no longer needed once the
  // dialog has run; clearing it here also keeps a later Edit from treating its name as the
  // starting name.
  SafeGlobalFree(state->stamp_initial_name);
  state->stamp_initial_name = nullptr;
  // The dialog may have stored, replaced or renamed a stamp, so the list is rebuilt from the store
  // whatever the result.
  refresh_stamp_list(event->window, event, record);
  return 0;
}

INT StampDeleteButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                      const void*) {
  // Shown like any command button: disabled while the chosen stamp is not
  // in the user's stamp store, where there is nothing to delete.
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
    return ChainDefaultHandler(event, message, wParam, lParam, record);
  // Nothing happens for an empty name or for a name the store does not hold. The user must confirm
  // with OK.
  const std::u16string name = read_text(event->devmode, event->printer_data, kStampName);
  HANDLE printer = sheet_printer(event->window);
  if (name.empty() || StampExists(printer, name.c_str(), event->database) != kStampOk) return 0;
  if (message_box(event->window, MB_OKCANCEL | MB_ICONWARNING, kAskDelete, name.c_str()) != IDOK) return 0;
  if (DeleteStamp(printer, name.c_str(), event->database) != kStampOk) return 0;
  // After deletion the stamp is loaded in mode 0 (name and text cleared), so the settings do not
  // keep naming a deleted stamp. The list is rebuilt, and focus goes back to it, since the button
  // may become disabled.
  LoadStampIntoSettings(event->window, 0, printer, event->database, event->devmode, event->printer_data, nullptr);
  refresh_stamp_list(event->window, event, record);
  SetFocus(GetDlgItem(event->window, kStampListBox));
  return 0;
}

// The item placement dialog opens with the page's scratch word set, so
// that leaving the page for it does not check the store fields.
INT PlacementButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                    const void* kind_data) {
  // Only the click sets the flag; every message, the click included, still goes to the command
  // button handler, which opens the dialog.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
    if (SheetState* state = GetSheetState(event->window)) state->page_scratch = 1;
  return CommandButtonHandler(event, message, wParam, lParam, record, kind_data);
}

// The file name and the option text are checked on leaving the page only
// while their store option is on and no stamp dialog is being opened.
INT store_field(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                WORD governing) {
  // Only the page's kill-active notification differs from default handling. The default check runs
  // only when page_scratch is 0 and the governing option reads exactly 1. In every other case it
  // returns 0, which lets the page be left. Example: with store option 336 off, the file name is
  // not checked.
  if (!IsNotifyCode(message, lParam, PSN_KILLACTIVE)) return ChainDefaultHandler(event, message, wParam, lParam, record);
  const SheetState* state = GetSheetState(event->window);
  LONG on = 0;
  if (state && state->page_scratch == 0 && read_number(event->devmode, event->printer_data, governing, &on) && on == 1)
    return ChainDefaultHandler(event, message, wParam, lParam, record);
  return 0;
}
INT StoreFileNameHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                         const void*) {
  // The file name is governed by the store option (336).
  return store_field(event, message, wParam, lParam, record, 336);
}
INT StoreOptionTextHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                           const ControlRecord* record, const void*) {
  // The option text is governed by 339. It then resets page_scratch, after the check. Records run
  // in table order and this record (1546) comes after the file name (1542), so both checks see the
  // flag before it is cleared.
  const INT result = store_field(event, message, wParam, lParam, record, 339);
  if (IsNotifyCode(message, lParam, PSN_KILLACTIVE))
    if (SheetState* state = GetSheetState(event->window)) state->page_scratch = 0;
  return result;
}

// The security-marking plug-in's own settings dialog, for this printer
// and model; settings it returns replace the sheet's marking settings, and
// its answer says whether marking is on.
void run_marking_settings(ControlEvent* event) {
  // Nothing is done without a sheet context and state.
  SheetContext* context = GetSheetContext(event->window);
  if (!context || !context->state) return;
  // Level-1 printer info gives the printer name that the plug-in session is opened with, together
  // with the model name setting.
  BYTE* info = AllocGetPrinter(context->state->printer, 1);
  const std::u16string model = read_text(event->devmode, event->printer_data, kModelName);
  SealmarkSession* session = nullptr;
  if (info && Sealmark_OpenSession(reinterpret_cast<PRINTER_INFO_1W*>(info)->pName, model.c_str(), 0, &session) ==
                  kSealmarkOk) {
    SealmarkIdList list{};
    // The settings dialog is offered only when the driver settings were both collected and handed
    // to the session.
    const bool passed = Sealmark_CollectDriverSettings(session, event->devmode, event->printer_data, &list) ==
                            kSealmarkOk &&
                        Sealmark_SetDriverSettings(session, &list) == kSealmarkOk;
    Sealmark_FreeIdList(&list);
    SheetSnapshot& now = context->current;
    // The dialog starts from the marking data of the sheet's current snapshot.
    const SealmarkSettings settings{now.marking_size, now.marking, 0, nullptr};
    DWORD size = 0;
    BYTE* blob = nullptr;
    BYTE flag = 0;
    // Only a kSealmarkChanged answer updates anything; any other answer leaves the snapshot and
    // the marking switch as they were.
    if (passed && Sealmark_ShowSettingsUI(event->window, session, &settings, &size, &blob, &flag) == kSealmarkChanged) {
      // At least one byte is allocated, so a zero-size answer still gets a valid block. The old
      // marking data is freed only once the copy exists.
      auto* copy = static_cast<BYTE*>(GlobalAlloc(GPTR, size ? size : 1));
      if (copy) {
        std::memcpy(copy, blob, size);
        SafeGlobalFree(now.marking);
        now.marking = copy;
        now.marking_size = size;
        // The marking switch is 1 only when the plug-in's flag is exactly 1; any other flag gives
        // 0.
        const DWORD on = flag == 1 ? 1 : 0;
        SetItemValueRaw(kMarkingSwitch, event->devmode, event->printer_data, kTypeNumber32, 4, &on);
      }
      delete[] blob;
    }
    Sealmark_CloseSession(session);
  }
  SafeGlobalFree(info);
}

INT SealmarkSettingsButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                           const ControlRecord* record, const void*) {
  // The plug-in dialog runs before the default handling of the same click.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) run_marking_settings(event);
  return ChainDefaultHandler(event, message, wParam, lParam, record);
}

// ---- the stamp dialogs -------------------------------------------------------------

bool is_face_choice(HWND window, const std::u16string& face) {
  // Compares the face exactly with each choice text of the face setting. With no item info the
  // answer is false, and so is it for an empty face.
  const ItemInfo* info = GetItemInfo(window, kStampFace);
  for (LONG i = 0; info && i < info->count; ++i)
    if (LPCWSTR text = ItemInfo_GetChoiceText(info, i); text && face == text) return true;
  return false;
}

// The stamp's face, when it is none of the faces listed, gives way to a
// usable one, with the font settings that go with it.
void substitute_missing_face(ControlEvent* event) {
  // Only a face that is missing from the list is changed.
  const std::u16string face = read_text(event->devmode, event->printer_data, kStampFace);
  if (is_face_choice(event->window, face)) return;
  WORD* changed = nullptr;
  INT count = 0;
  // The changed list from ApplyFontSelection is freed without being added to the event, because
  // the dialog's controls are filled afterwards at start anyway.
  if (ApplyFontSelection(event, &changed, &count, 1)) GlobalFree(changed);
}

// The bold and italic check boxes, whose label fonts are set up on activation.
constexpr INT kLabelFontControls[2] = {1435, 1436};

// The stamp settings of the dialog are taken from the built-in stamps for a
// new stamp; the name it starts with is kept to follow the text. An edited
// stamp whose face is not installed gets a substitute.
INT StampDialogHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord*, const void*) {
  // Label fonts are made each time the dialog becomes active and released on kill-active, Apply,
  // Reset and destroy; the font lists are let go only on destroy.
  if (IsNotifyCode(message, lParam, PSN_SETACTIVE)) {
    SetupLabelFonts(event->window, kLabelFontControls);
    return 0;
  }
  if (IsNotifyCode(message, lParam, PSN_KILLACTIVE) || IsNotifyCode(message, lParam, PSN_APPLY) ||
      IsNotifyCode(message, lParam, PSN_RESET) || message == WM_DESTROY) {
    ReleaseLabelFonts(event->window);
    if (message == WM_DESTROY) LetGoDialogFontLists(event->window);
    return 0;
  }
  if (message != WM_INITDIALOG) return 0;
  SheetState* state = GetSheetState(event->window);
  if (!state) return 0;
  // The page lets its font lists go on Apply though it stays open; the
  // dialog then holds them itself, so that its face list is never empty.
  HoldDialogFontLists(event->window, event->kind, kStampFaceList, kStampFace);
  // Kind 18 is the kind kNewStampDialog runs with; the Edit dialog runs as 19.
  const bool new_stamp = event->kind == 18;
  WCHAR caption[128] = {};
  if (LoadStringW(GetResourceModule(), new_stamp ? kNewStampCaption : kEditStampCaption, caption, 128) > 0)
    SetWindowTextW(event->window, caption);
  if (!new_stamp) {
    substitute_missing_face(event);
    return 0;
  }
  // Mode 2 reads the built-in stamp. If this fails, no initial name is kept, so the name never
  // follows the text.
  if (LoadStampIntoSettings(event->window, 2, state->printer, event->database, event->devmode, event->printer_data,
                            nullptr) != 0)
    return 0;
  const std::u16string name = read_text(event->devmode, event->printer_data, kStampName);
  SafeGlobalFree(state->stamp_initial_name);
  // 33 zero-filled WCHARs with at most 32 copied, so the kept name always ends in a zero.
  state->stamp_initial_name = static_cast<LPWSTR>(GlobalAlloc(GPTR, 33 * sizeof(WCHAR)));
  if (state->stamp_initial_name)
    std::memcpy(state->stamp_initial_name, name.data(), std::min<size_t>(name.size(), 32) * sizeof(WCHAR));
  return 0;
}

// The text's first 32 bytes in the ANSI code page, never ending inside a
// double-byte character.
std::u16string name_from_text(const std::u16string& text) {
  // Two bytes per character plus one cover any double-byte code page result.
  std::string bytes(text.size() * 2 + 1, '\0');
  const INT n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<INT>(text.size()), bytes.data(),
                                    static_cast<INT>(bytes.size()), nullptr, nullptr);
  if (n <= 0) return {};
  bytes.resize(static_cast<size_t>(n));
  // The cut advances whole characters only. For example, with 31 single bytes followed by a lead
  // byte, the step of 2 would reach 33, so the cut stops at 31 and the 31 bytes are kept.
  if (bytes.size() > 32) {
    size_t cut = 0;
    while (cut < 32) {
      const size_t step = IsDBCSLeadByte(static_cast<BYTE>(bytes[cut])) ? 2 : 1;
      if (cut + step > 32) break;
      cut += step;
    }
    bytes.resize(cut);
  }
  std::u16string out(bytes.size() + 1, u'\0');
  // One WCHAR per byte is enough room; a failed conversion gives an empty name.
  const INT w = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<INT>(bytes.size()), out.data(),
                                    static_cast<INT>(out.size()));
  out.resize(w > 0 ? static_cast<size_t>(w) : 0);
  return out;
}

// Walks the zero-terminated list of changed settings carried in lParam; a null list matches
// nothing.
bool lists(LPARAM changed, WORD ddmid) {
  for (const WORD* p = reinterpret_cast<const WORD*>(changed); p && *p; ++p)
    if (*p == ddmid) return true;
  return false;
}

// While a new stamp keeps the name it started with, the name follows the
// text.
INT StampTextHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                     const void*) {
  // Refreshes that do not name the text setting are dropped, and the default handler does not see
  // them.
  if (message == UM_REFRESH_CONTROLS && !lists(lParam, kStampText)) return 0;
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  // The field stores what is typed at once; the name follows when the
  // field is left after an accepted change.
  static HWND changed_in = nullptr;
  if (message != WM_COMMAND) return result;
  if (HIWORD(wParam) == EN_CHANGE && event->refresh == 1) changed_in = event->window;
  if (HIWORD(wParam) != EN_KILLFOCUS) return result;
  // A change counts either when it was recorded earlier for this window or when the kill-focus
  // itself comes with an accepted change.
  const bool changed = changed_in == event->window || event->refresh == 1;
  changed_in = nullptr;
  if (!changed) return result;
  // Focus moving to Reload skips the update, because Reload writes the name itself.
  if (GetFocus() == GetDlgItem(event->window, kReloadButton)) return result;
  const SheetState* state = GetSheetState(event->window);
  if (!state || !state->stamp_initial_name) return result;
  // The name follows only while it still equals the name the new stamp started with; once the user
  // edits the name, they differ and this stops. The Edit dialog has no initial name.
  if (read_text(event->devmode, event->printer_data, kStampName) != state->stamp_initial_name) return result;
  const std::u16string name = name_from_text(read_text(event->devmode, event->printer_data, kStampText));
  // The name takes at most 32 ANSI bytes of the text and is stored with kNameBytes, after which
  // the name setting is refreshed.
  if (write_text(event->devmode, event->printer_data, kStampName, name, kNameBytes)) {
    const WORD changed[] = {kStampName};
    add_changed(event, changed, 1);
  }
  return result;
}

// A new face brings the font settings that go with it.
INT StampFontHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                     const void*) {
  // Refreshes that do not name the face setting are ignored, like those of the text field.
  if (message == UM_REFRESH_CONTROLS && !lists(lParam, kStampFace)) return 0;
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  if (message != WM_COMMAND || event->refresh != 1) return result;
  WORD* changed = nullptr;
  INT count = 0;
  // The font settings ApplyFontSelection reports as changed are added to the event and the list is
  // freed, since add_changed copies it.
  if (!ApplyFontSelection(event, &changed, &count, 1)) return result;
  add_changed(event, changed, count);
  GlobalFree(changed);
  return result;
}

// A colour choice sets the stamp's colour: one of the seven fixed colours
// or, for choice 8, the user's own.
INT StampColourChoiceHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                             const ControlRecord* record, const void*) {
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  if (message != WM_COMMAND || event->refresh != 1) return result;
  LONG choice = 0;
  if (!read_number(event->devmode, event->printer_data, kStampColourChoice, &choice)) return result;
  DWORD colour = 0;
  LONG custom = 0;
  // Choice 8 copies the custom colour setting (1855). Any other choice is mapped through
  // LookupKeyedConstant, and a choice it does not know leaves the stamp colour unchanged.
  if (choice == 8) {
    if (!read_number(event->devmode, event->printer_data, kCustomColour, &custom)) return result;
    colour = static_cast<DWORD>(custom);
  } else if (!LookupKeyedConstant(choice, &colour, -1)) {
    return result;
  }
  // The colour is refreshed only when it was written.
  if (SetItemValueRaw(kStampColour, event->devmode, event->printer_data, kTypeColour, 4, &colour) == 0) {
    const WORD changed[] = {kStampColour};
    add_changed(event, changed, 1);
  }
  return result;
}

// The custom colour: the dialog's fields are checked first, then the
// colour chooser starts from the custom colour; the colour chosen becomes
// the custom colour and the stamp's colour.
INT StampColourButtonHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                             const ControlRecord* record, const void*) {
  // Anything but a click goes to the default handling.
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return ChainDefaultHandler(event, message, wParam, lParam, record);
  const ControlSet* set = GetDialogControlSet(event->window, event->kind);
  if (!set) return 0;
  // Every control of the dialog is validated first. A pending accepted change is pushed to the
  // page controls and the changed list is dropped, so a later refresh does not repeat it. A
  // refusal stops the chooser from opening.
  const INT refused = DispatchToControls(event, UM_VALIDATE_CONTROLS, wParam, 0, set->records, set->count, 0);
  if (event->refresh == 1) {
    event->refresh = 0;
    RefreshPageControls(event, event->changed);
    SafeGlobalFree(event->changed);
    event->changed = nullptr;
  }
  if (refused) return 0;
  LONG custom = 0;
  if (!read_number(event->devmode, event->printer_data, kCustomColour, &custom)) return 0;
  // The chooser's sixteen custom slots start white, with the current custom colour in the first
  // slot, and the chooser opens on that colour, fully expanded.
  COLORREF customs[16];
  std::fill(std::begin(customs), std::end(customs), COLORREF{0xFFFFFF});
  customs[0] = static_cast<COLORREF>(custom);
  CHOOSECOLORW chooser{};
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = event->window;
  chooser.rgbResult = static_cast<COLORREF>(custom);
  chooser.lpCustColors = customs;
  chooser.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (!ChooseColorW(&chooser)) return 0;
  const DWORD colour = chooser.rgbResult;
  // The custom colour is written first and the stamp colour second; if either write fails, nothing
  // is refreshed, though a written custom colour stays.
  if (!write_number(event->devmode, event->printer_data, kCustomColour, static_cast<LONG>(colour)) ||
      SetItemValueRaw(kStampColour, event->devmode, event->printer_data, kTypeColour, 4, &colour) != 0)
    return 0;
  // The refresh is attributed to the button itself.
  event->refresh_record = record;
  const WORD changed[] = {kStampColour};
  add_changed(event, changed, 1);
  return 0;
}

// The frame and labels of the nine positions follow the group's state.
INT StampPositionHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                         const ControlRecord* record, const void*) {
  // The default handling runs for every message; the group is reshown only when the page shows
  // again and the event has permission.
  const INT result = ChainDefaultHandler(event, message, wParam, lParam, record);
  if (!ShowsAgain(message, lParam) || !event->permission) return result;
  // An availability of 6 hides the frame and labels; KindTakesInput decides whether they are
  // enabled. These controls also appear in kDialogReadOnly.
  const INT kind = GetSettingAvailability(event->window, kStampPlacement);
  for (INT id : {1385, 1367, 1386, 1387, 1365}) {
    HWND control = GetDlgItem(event->window, id);
    if (!control) continue;
    ShowWindow(control, kind == 6 ? SW_HIDE : SW_SHOW);
    EnableWindow(control, KindTakesInput(kind));
  }
  return result;
}

// Reload: the built-in values again, under the name typed.
INT StampReloadButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM, const ControlRecord* record,
                      const void*) {
  // Messages other than a click are consumed without default handling.
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return 0;
  // Focus moves to Reload first, so the text field's kill-focus sees Reload focused and leaves the
  // name alone.
  SetFocus(GetDlgItem(event->window, kReloadButton));
  std::u16string name = read_text(event->devmode, event->printer_data, kStampName);
  // The typed name is cut to 32 characters before any use.
  if (name.size() > 32) name.resize(32);
  const SheetState* state = GetSheetState(event->window);
  // Only the Edit dialog (kind 19) with a non-empty name looks up the built-in values under that
  // name; otherwise the default built-in stamp is read. If the load fails, nothing else changes.
  if (LoadStampIntoSettings(event->window, 2, state ? state->printer : nullptr, event->database, event->devmode,
                            event->printer_data, event->kind == 19 && !name.empty() ? name.c_str() : nullptr) != 0)
    return 0;
  // The loaded stamp's name is replaced by the typed one, so Reload keeps what the user named the
  // stamp.
  write_text(event->devmode, event->printer_data, kStampName, name, kNameBytes);
  event->refresh_record = record;
  RequestStampRefresh(event);
  return 0;
}

// Returning 1 keeps the dialog open, with focus on the name field.
INT refuse(ControlEvent* event) {
  SetFocus(GetDlgItem(event->window, kNameEdit));
  return 1;
}

// Storing the stamp of the dialog; a store that fails is said, and the
// dialog stays open so that nothing typed is lost.
INT store_dialog_stamp(ControlEvent* event, const std::u16string& name) {
  // A stamp that cannot be stored keeps the dialog open, after the message.
  if (save_settings_stamp(event) == kStampOk) return 0;
  message_box(event->window, MB_OK | MB_ICONWARNING, kSaveFailed, name.c_str());
  return refuse(event);
}

// OK checks the name against the store before the dialog closes: 0 lets it
// close with the stamp stored, 1 keeps it open.
INT StampOkCheck(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                 const void* kind_data) {
  // Messages other than validation go to the OK button's command handling.
  if (message != UM_VALIDATE_CONTROLS) return CommandButtonHandler(event, message, wParam, lParam, record, kind_data);
  // Validation that is not for OK is let through.
  if (event->command != kCommandOk) return 0;
  const std::u16string name = read_text(event->devmode, event->printer_data, kStampName);
  const INT check = CheckNewStampName(sheet_printer(event->window), name.c_str(), event->database);
  if (check == kStampOk) return store_dialog_stamp(event, name);
  if (check == kStampNameTaken) {
    const SheetContext* context = GetSheetContext(event->window);
    // An Edit dialog whose name is still the one it opened with replaces its own stored stamp
    // without asking. Example: editing "Draft" and keeping the name stores at once, while a new
    // stamp named "Draft" asks first.
    const bool unchanged = event->kind == 19 && context &&
                           read_text(context->initial.devmode, context->initial.printer_data, kStampName) == name;
    if (!unchanged &&
        message_box(event->window, MB_OKCANCEL | MB_ICONWARNING, kAskReplaceNamed, name.c_str()) != IDOK)
      return refuse(event);
    return store_dialog_stamp(event, name);
  }
  if (check == kStampStoreFull) {
    message_box(event->window, MB_OK | MB_ICONWARNING, kStoreFull, name.c_str());
    return refuse(event);
  }
  // No key, a registry error or no memory: nothing was stored, so the
  // dialog must not close as if it had been.
  message_box(event->window, MB_OK | MB_ICONWARNING, kSaveFailed, name.c_str());
  return refuse(event);
}

// ---- tables ---------------------------------------------------------------------------

constexpr WORD kKeepEnabled = kFlagKeepEnabled;
constexpr INT kRadio = kControlRadioGroup;
constexpr INT kTrackbarKind = 12;
constexpr INT kUpDownKind = 9;

// Fields with this flag are checked on leaving the page, on losing focus and on commands.
constexpr DWORD kValidateAlways = kValidateOnKillActive | kValidateOnKillFocus | kValidateOnCommand;
// The angle is stored in tenths of a degree and shown in degrees.
constexpr UnitRecord kDegrees{0, 1};
// The spin control changes the angle by 1.
constexpr UpDownData kDegreesSpin{1};
// Page Up and Down turn by 15 degrees; a tick every 45.
constexpr TrackbarData kDegreesBar{15, 45, 1};
// The store folder is at most 127 characters, matching the folder limit of the file dialog.
constexpr EditFieldData kFolderField{kEditText | kEditLenient, 127, nullptr, nullptr, kValidateAlways, nullptr};
// Used by both the store file name and the option text, each at most 8 characters.
constexpr EditFieldData kShortTextField{kEditText, 8, nullptr, nullptr, kValidateAlways, nullptr};
// The stamp name is at most 32 characters, the same as the name room in CaptureStampRecord and
// write_text.
constexpr EditFieldData kNameField{kEditText | kEditLenient, 32, nullptr, nullptr, kValidateAlways, nullptr};
// The stamp text is at most 64 characters, the same as the text room in CaptureStampRecord.
constexpr EditFieldData kTextField{kEditText | kEditLenient, 64, nullptr, nullptr, kValidateAlways, nullptr};
// A negative angle turns the other way: the sign is taken off before the
// digits are checked, and kept in the number.
constexpr EditFieldData kAngleField{kEditNumeric | kEditRounding, 4, nullptr, &kDegrees, kValidateAlways, nullptr};

// Each reference binds a record to the setting it shows or commands.
constexpr SettingRef kStampListRef[] = {Bound(kStampList)};
constexpr SettingRef kNewRef[] = {Bound(36865)};
constexpr SettingRef kEditRef[] = {Bound(36866)};
constexpr SettingRef kDeleteRef[] = {Bound(36867)};
constexpr SettingRef kSwitchRef[] = {Bound(1286)};
constexpr SettingRef kStoreRef[] = {Bound(336)};
constexpr SettingRef kFolderRef[] = {Bound(1829)};
constexpr SettingRef kFileRef[] = {Bound(338)};
constexpr SettingRef kOptionRef[] = {Bound(339)};
constexpr SettingRef kOptionTextRef[] = {Bound(340)};
constexpr SettingRef kSealRef[] = {Bound(36903)};
// The page's own record is bound to the stamp text setting.
constexpr SettingRef kPageRecordRef[] = {Bound(kStampText, 0)};

// New and Edit open the two stamp dialog templates, which differ only in their kind (18 or 19).
constexpr ChildDialogCommand kOpenNew{kNewStampDialog, 0, 0};
constexpr ChildDialogCommand kOpenEdit{kEditStampDialog, 0, 0};
constexpr CommandItem kNewCommand{kCommandChildDialog, &kOpenNew};
constexpr CommandItem kEditCommand{kCommandChildDialog, &kOpenEdit};

// The item placement dialog of the page.
constexpr ChildDialogTemplate kPlacementDialog[] = {{536, EngineDialogProc<25, kDialogTypeDialog>, 25, kNone, 0}};
constexpr ChildDialogCommand kOpenPlacement{kPlacementDialog, 0, 0};
constexpr CommandItem kPlacementCommand{kCommandChildDialog, &kOpenPlacement};
// The store folder and file name picked in the file dialog: a name of at
// most 8 characters (its extension cut off) and a folder of at most 127.
constexpr FileDialogCommand kStoreFile{449, 450, 1, 8, 127, 0, 448, kNone, 0, kNone, 0, 726, -1, 451, nullptr,
                                       1829, 338, 0, 0x2C, nullptr, nullptr, 0};
// The folder and file name fields are bound to settings 1829 and 338 in kStoreFile.
constexpr CommandItem kStoreFileCommand{kCommandOpenFile, &kStoreFile};

// Records run in this order. The store file picker (1540) and the re-send button (1543) have no
// setting of their own.
constexpr ControlRecord kPageRecords[] = {
    {kStampListBox, 1, kStampListRef, kControlListBox, StampListHandler, nullptr, 1363, 9414, nullptr},
    {kNewButton, 1, kNewRef, kControlCommand, StampDialogButton, &kNewCommand, kNone, kNone, nullptr},
    {kEditButton, 1, kEditRef, kControlCommand, StampDialogButton, &kEditCommand, kNone, kNone, nullptr},
    {kDeleteButton, 1, kDeleteRef, kControlCommand, StampDeleteButton, nullptr, kNone, kNone, nullptr},
    {kStampSwitch, 1, kSwitchRef, kControlCheckBox, nullptr, nullptr, 1362, 9143, nullptr},
    {1537, 1, kStoreRef, kControlCheckBox, nullptr, nullptr, 1537, 9144, nullptr},
    {1539, 1, kFolderRef, kControlEdit, nullptr, &kFolderField, 1538, 9145, nullptr},
    {1542, 1, kFileRef, kControlEdit, StoreFileNameHandler, &kShortTextField, 1541, 9146, nullptr},
    {1544, 1, kOptionRef, kControlCheckBox, nullptr, nullptr, 1544, 9147, nullptr},
    {1546, 1, kOptionTextRef, kControlEdit, StoreOptionTextHandler, &kShortTextField, 1545, 9148, nullptr},
    {1540, 0, nullptr, kControlCommand, nullptr, &kStoreFileCommand, kNone, kNone, nullptr},
    {1543, 0, nullptr, kControlCommand, ResendStoredJobButton, nullptr, kNone, kNone, nullptr},
    {1091, 0, nullptr, kControlCommand, PlacementButton, &kPlacementCommand, kNone, kNone, nullptr},
    {1547, 1, kSealRef, kControlCommand, SealmarkSettingsButton, nullptr, kNone, kNone, nullptr},
    {kPagePreview, 0, nullptr, 0, StampPreviewHandler, nullptr, kNone, kNone, nullptr},
    {kDialogRecordId, 1, kPageRecordRef, 0, StampPageHandler, nullptr, kNone, kNone, nullptr},
};
// Pairs of control id and help id, ended by 0, 0.
constexpr INT kPageHelp[] = {1361, 7020, 1358, 7030, 1359, 7040, 1360, 7050, 1362, 7060, 1537, 70000, 1539, 70010,
                             1542, 70020, 1544, 70030, 1546, 70040, 1540, 70050, 1543, 70060, 1364, 70070,
                             1375, 70090, 1451, 7010, 1091, 70080, 1547, 70100, 0, 0};
// Read-only control ids, ended by kNone.
constexpr INT kPageReadOnly[] = {1363, 1364, kNone};

constexpr SettingRef kNameRef[] = {Bound(kStampName)};
constexpr SettingRef kTextRef[] = {Bound(kStampText)};
constexpr SettingRef kFaceRef[] = {Bound(kStampFace)};
constexpr SettingRef kSizeRef[] = {Bound(306)};
constexpr SettingRef kBoldRef[] = {Bound(307)};
constexpr SettingRef kItalicRef[] = {Bound(308)};
constexpr SettingRef kSwitchBRef[] = {Bound(kStampSwitchB)};
constexpr SettingRef kSwitchARef[] = {Bound(kStampSwitchA)};
constexpr SettingRef kColourChoiceRef[] = {Bound(kStampColourChoice)};
constexpr SettingRef kColourRef[] = {Bound(kStampColour)};
constexpr SettingRef kFrameRef[] = {Bound(kStampFrame)};
constexpr SettingRef kAngleRef[] = {Bound(311)};
constexpr SettingRef kPositionRef[] = {Bound(kStampPlacement)};

// Three frame buttons share setting 302; each button's record lists all three.
constexpr RadioGroupData kFrameButtons{3, {1398, 1373, 1392}};
// Nine placement buttons share setting 303.
constexpr RadioGroupData kPositionButtons{9, {1437, 1438, 1439, 1440, 1441, 1442, 1443, 1444, 1445}};
constexpr CommandItem kOkItem{kCommandOk, nullptr};

// The same as the 1437 record but without a handler, so only that record hides and shows the frame
// and labels.
#define MORVA_POSITION(id) {id, 1, kPositionRef, kRadio, nullptr, &kPositionButtons, kNone, kNone, nullptr}
// The dialog's own record comes first here, so its start work (font lists, caption, built-in
// stamp) happens before the fields are handled.
constexpr ControlRecord kDialogRecords[] = {
    {kDialogRecordId, 0, nullptr, 0, StampDialogHandler, nullptr, kNone, kNone, nullptr},
    {kNameEdit, 1, kNameRef, kControlEdit, nullptr, &kNameField, 1370, 9032, nullptr},
    {1388, 1, kTextRef, kControlEdit, StampTextHandler, &kTextField, 1389, 9033, nullptr},
    {kStampFaceList, 1, kFaceRef, kControlDropDown, StampFontHandler, nullptr, 1393, 9415, nullptr},
    {1390, 1, kSizeRef, kControlDropDown, nullptr, nullptr, 1394, 9202, nullptr},
    {1435, 1, kBoldRef, kControlCheckBox, nullptr, nullptr, kNone, kNone, nullptr},
    {1436, 1, kItalicRef, kControlCheckBox, nullptr, nullptr, kNone, kNone, nullptr},
    {1405, 1, kSwitchBRef, kControlCheckBox, nullptr, nullptr, 1405, 9035, nullptr},
    {1368, 1, kSwitchARef, kControlCheckBox, nullptr, nullptr, 1368, 9036, nullptr},
    {1372, 1, kColourChoiceRef, kControlDropDown, StampColourChoiceHandler, nullptr, 1447, 9037, nullptr},
    {1424, 1, kColourRef, kControlCommand, StampColourButtonHandler, nullptr, kNone, kNone, nullptr},
    {1398, 1, kFrameRef, kRadio, nullptr, &kFrameButtons, kNone, kNone, nullptr},
    {1373, 1, kFrameRef, kRadio, nullptr, &kFrameButtons, kNone, kNone, nullptr},
    {1392, 1, kFrameRef, kRadio, nullptr, &kFrameButtons, kNone, kNone, nullptr},
    {1383, 1, kAngleRef, kTrackbarKind, nullptr, &kDegreesBar, kNone, kNone, nullptr},
    {1399, 1, kAngleRef, kUpDownKind, nullptr, &kDegreesSpin, kNone, kNone, nullptr},
    {1397, 1, kAngleRef, kControlEdit, nullptr, &kAngleField, kNone, kNone, nullptr},
    {1437, 1, kPositionRef, kRadio, StampPositionHandler, &kPositionButtons, kNone, kNone, nullptr},
    MORVA_POSITION(1438), MORVA_POSITION(1439), MORVA_POSITION(1440), MORVA_POSITION(1441),
    MORVA_POSITION(1442), MORVA_POSITION(1443), MORVA_POSITION(1444), MORVA_POSITION(1445),
    {1408, 0, nullptr, kControlCommand, StampOkCheck, &kOkItem, kNone, kNone, &kKeepEnabled},
    {kReloadButton, 0, nullptr, kControlCommand, StampReloadButton, nullptr, kNone, kNone, nullptr},
    {kDialogPreview, 0, nullptr, 0, StampPreviewHandler, nullptr, kNone, kNone, nullptr},
};
#undef MORVA_POSITION
// Pairs of control id and help id, ended by 0, 0.
constexpr INT kDialogHelp[] = {1369, 7120, 1370, 7120, 1388, 7125, 1389, 7125, 1371, 7135, 1393, 7135, 1390, 7140,
                               1394, 7140, 1435, 7145, 1436, 7150, 1405, 7115, 1368, 7200, 1372, 7260, 1447, 7260,
                               1424, 7195, 1398, 7210, 1373, 7220, 1392, 7215, 1383, 7225, 1399, 7225, 1397, 7225,
                               1437, 7105, 1365, 7105, 1367, 7105, 1385, 7105, 1386, 7105, 1387, 7105, 1408, 1520,
                               1406, 1580, 1453, 7100, 1374, 7130, 1426, 7205, 1384, 7225, 1395, 7225, 1396, 7225,
                               1454, 7225, 1091, 1530, 1341, 7777, 0, 0};
// Read-only control ids, ended by kNone.
constexpr INT kDialogReadOnly[] = {1374, 1400, 1401, 1402, 1403, 1404, 1385, 1367, 1386, 1387, 1365, kNone};

}  // namespace

// The record count comes from the table itself, so adding a record needs no other change.
const ControlSet kStampPageControls{kPageRecords, static_cast<INT>(std::size(kPageRecords)), 9999, kPageHelp,
                                    kPageReadOnly, 0};
const ControlSet kStampDialogControls{kDialogRecords, static_cast<INT>(std::size(kDialogRecords)), 7250, kDialogHelp,
                                      kDialogReadOnly, 0};
// Both stamp dialogs use template 525 and differ only in the kind the engine runs them with.
const ChildDialogTemplate kNewStampDialog[] = {{525, EngineDialogProc<18, kDialogTypeDialog>, 18, kNone, 0}};
const ChildDialogTemplate kEditStampDialog[] = {{525, EngineDialogProc<19, kDialogTypeDialog>, 19, kNone, 0}};

INT CaptureStampRecord(void* devmode, void* printer_data, StampRecord* record) {
  // A null record gives 0. Otherwise the record is zeroed first, so anything copied short leaves
  // zeros after it.
  if (!record) return 0;
  *record = StampRecord{};
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  for (WORD ddmid : {kStampName, kStampText}) {
    if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &value) != 0 || type != kTypeText) return 0;
    const std::u16string text = ItemText(value, size);
    WCHAR* out = ddmid == kStampName ? record->name : record->text;
    // At most 32 name characters and 64 text characters are copied.
    const size_t room = ddmid == kStampName ? 32 : 64;
    std::memcpy(out, text.data(), std::min(text.size(), room) * sizeof(WCHAR));
  }
  LONG n = 0;
  // The first setting that cannot be read as a number ends the capture with 0, leaving a partly
  // filled record.
  if (!read_number(devmode, printer_data, kStampColour, &n)) return 0;
  record->colour = static_cast<DWORD>(n);
  if (!read_number(devmode, printer_data, kStampColourChoice, &record->field200)) return 0;
  if (!read_number(devmode, printer_data, kStampSwitchA, &record->field204)) return 0;
  if (!read_number(devmode, printer_data, kStampFrame, &n)) return 0;
  record->frame = static_cast<WORD>(n);
  if (!read_number(devmode, printer_data, kStampPlacement, &n)) return 0;
  record->placement = static_cast<WORD>(n);
  if (!read_number(devmode, printer_data, kStampSwitchB, &record->field212)) return 0;
  // The font must be a block of at least LOGFONTW size; a null or smaller value fails the capture.
  if (GetItemValue(kStampFont, devmode, printer_data, &type, &size, &value) != 0 || !value.ptr ||
      size < sizeof(LOGFONTW))
    return 0;
  std::memcpy(&record->font, value.ptr, sizeof(LOGFONTW));
  return 1;
}

INT ApplyStampRecord(void* devmode, void* printer_data, const StampRecord* record) {
  // The writes stop at the first one that fails, and the settings written before it stay changed.
  if (!record) return 0;
  const LOGFONTW* font = &record->font;
  return write_text(devmode, printer_data, kStampName, record->name, kNameBytes) &&
         write_text(devmode, printer_data, kStampText, record->text, kTextBytes) &&
         write_number(devmode, printer_data, kStampColour, static_cast<LONG>(record->colour)) &&
         write_number(devmode, printer_data, kStampColourChoice, record->field200) &&
         write_number(devmode, printer_data, kStampSwitchA, record->field204) &&
         write_number(devmode, printer_data, kStampFrame, record->frame) &&
         write_number(devmode, printer_data, kStampPlacement, record->placement) &&
         write_number(devmode, printer_data, kStampSwitchB, record->field212) &&
         SetItemValueRaw(kStampFont, devmode, printer_data, kTypeBlock, sizeof(LOGFONTW), &font) == 0;
}

INT LoadStampIntoSettings(HWND, INT mode, HANDLE printer, DddHandle* database, void* devmode, void* printer_data,
                          LPCWSTR name) {
  // Mode 2 reads the built-in stamp; an empty name is passed on as null. Mode 0 clears name and
  // text after reading. The result is -3 when the read fails, -1 when writing fails, and 0
  // otherwise.
  StampRecord record{};
  if (ReadStamp(printer, name && *name ? name : nullptr, &record, mode == 2, database) != kStampOk) return -3;
  if (mode == 0) {
    std::memset(record.name, 0, sizeof record.name);
    std::memset(record.text, 0, sizeof record.text);
  }
  return ApplyStampRecord(devmode, printer_data, &record) ? 0 : -1;
}

void RequestStampRefresh(ControlEvent* event) {
  // Adds every stamp setting to the event's changed list, so all stamp controls and previews
  // refresh.
  if (!event) return;
  static constexpr WORD kStampSettings[] = {297, 299, 301, 1855, 1287, 302, 303, 1288, 300, 304, 300, 305, 306,
                                            307, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319};
  add_changed(event, kStampSettings, static_cast<INT>(std::size(kStampSettings)));
}

INT_PTR CALLBACK StampPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Kind 17 is the page's kind for the engine.
  constexpr INT kKind = 17;
  if (message == WM_DESTROY) {
    ReleaseStampFontLists(window);
    return RunEngineDialog(window, message, wParam, lParam, kKind, kDialogTypePage);
  }
  if (message != WM_NOTIFY || !lParam) return RunEngineDialog(window, message, wParam, lParam, kKind, kDialogTypePage);
  const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
  // The font lists are built before the engine handles activation, so the face list can fill.
  if (code == PSN_SETACTIVE) BuildStampFontLists(window);
  const INT_PTR result = RunEngineDialog(window, message, wParam, lParam, kKind, kDialogTypePage);
  // The lists go when the page is let go (or the sheet cancelled).
  if (((code == PSN_KILLACTIVE || code == PSN_APPLY) && GetWindowLongPtrW(window, DWLP_MSGRESULT) == 0) ||
      code == PSN_RESET)
    ReleaseStampFontLists(window);
  return result;
}
