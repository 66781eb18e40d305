// The default handlers of check boxes, radio groups, push buttons, static
// texts, titles, choice icons and availability-only controls: each shows
// its setting on activation and refresh, and the buttons turn clicks into
// setting changes.
#include <cstring>

#include "engine/control_handlers.h"
#include "fax/key_list.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/engine/sheet_engine.h"
#include "settings/common/module_state.h"
#include "settings/constraints/conflict_check.h"
#include "settings/constraints/conflict_report.h"
#include "settings/constraints/constraint_rules.h"
#include "settings/items/item_info.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/resources.h"

namespace {

// Index into the SheetContext lists of the list that holds each subclassed icon's saved procedure,
// keyed by control id and dialog handle.
constexpr INT kIconBuffers = 2;  // SheetContext list of loaded icons and saved procedures

bool wants_display(UINT message, LPARAM lParam) {
  // A page's activation and the refresh message both redraw a control from its setting.
  return IsNotifyCode(message, lParam, PSN_SETACTIVE) || message == UM_REFRESH_CONTROLS;
}

SettingSlot* fresh_slot(ControlEvent* event, const ControlRecord* record) {
  // Values and choices are reloaded first so that the slot read next reflects the current devmode.
  // The result is null when the record has no current setting.
  ReloadControlValues(event, record, 1);
  SelectCurrentChoices(event, record, 1);
  return GetCurrentSlot(event->window, record);
}

// The availability of the record's current setting; 0 when it has none.
INT record_kind(ControlEvent* event, const ControlRecord* record) {
  const SettingSlot* slot = GetCurrentSlot(event->window, record);
  if (!slot) return 0;
  const INT kind = GetSettingAvailability(event->window, slot->ddmid);
  // A negative availability is clamped to 0.
  return kind < 0 ? 0 : kind;
}

// The generic show rule, and disabled in a sheet the user may not change.
void refresh_state(ControlEvent* event, const ControlRecord* record, HWND control) {
  if (!control) return;
  ShowControlByKind(control, record_kind(event, record));
  // Without permission, the control is disabled after the show rule, overriding the enablement
  // that ShowControlByKind chose.
  if (!event->permission) EnableWindow(control, FALSE);
}

// A fresh check of the setting (with a value: of that choice) in mode 0;
// its conflict kind, or -1 when the check fails.
INT check_kind(ControlEvent* event, WORD ddmid, WORD type, const void* value) {
  // A new report is made for each check and freed on every path, including when only one of the
  // state and the report is missing.
  const SheetState* state = GetSheetState(event->window);
  ConflictReport* report = NewConflictReport();
  if (!state || !report) {
    FreeConflictReport(report);
    return -1;
  }
  const INT failed = CheckSettingChange(kCheckModeAll, state->printer, event->database, event->devmode,
                                        event->printer_data, nullptr, ddmid, type, value, report, nullptr, 0);
  // Any nonzero return from CheckSettingChange counts as failure, whatever the report holds.
  const INT kind = failed ? -1 : report->kind;
  FreeConflictReport(report);
  return kind;
}

// Stores choice `choice` of the record's setting: 1 stored (a refresh is
// requested), 2 refused, 3 unchanged, -1 error.
INT store_choice(ControlEvent* event, const ControlRecord* record, INT choice) {
  SettingSlot* slot = GetCurrentSlot(event->window, record);
  ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  const void* value = info ? ItemInfo_GetChoiceAt(info, choice) : nullptr;
  // Returns -1 when there is no current slot, no item information or no choice at that index.
  if (!value) return -1;
  WORD* changed = nullptr;
  const INT result = OnControlValueChanged(event, record, slot, info->value_type, value, &changed);
  // On success, the list of changed settings passes to the refresh request. On any other result,
  // it is freed here.
  if (result == 1)
    SetRefreshRequest(event, 1, changed, record);
  else
    SafeGlobalFree(changed);
  return result;
}

// ---- check box ------------------------------------------------------------------

// A setting of the database that the model has no item for: its controls
// show nothing and take no clicks.
bool lacks_item(ControlEvent* event, const SettingSlot* slot) {
  // A pseudo setting (ddmid at or above kPseudoSettingBase) never counts as lacking an item.
  return slot && slot->ddmid < kPseudoSettingBase && !GetItemInfo(event->window, slot->ddmid);
}

// A record none of whose settings the model has: no setting is current.
bool lacks_all_items(ControlEvent* event, const ControlRecord* record) {
  // False as soon as the record has no settings or already has a current setting. True only when
  // every listed setting is a real one with no item information.
  if (record->setting_count <= 0 || GetCurrentSlot(event->window, record)) return false;
  for (INT i = 0; i < record->setting_count; ++i) {
    const WORD ddmid = RefDdmid(record->settings[i]);
    if (ddmid >= kPseudoSettingBase || GetItemInfo(event->window, ddmid)) return false;
  }
  return true;
}

void show_nothing(HWND control) {
  // Cleared and disabled, so the box neither shows a state nor takes clicks.
  SendMessageW(control, BM_SETCHECK, BST_UNCHECKED, 0);
  EnableWindow(control, FALSE);
}

// A check box's setting lists its "on" choice first: choice 0 is shown
// checked, choice 1 unchecked; a value that is neither leaves the box as it
// is.
bool show_check(ControlEvent* event, const ControlRecord* record) {
  HWND control = GetDlgItem(event->window, record->id);
  SettingSlot* slot = fresh_slot(event, record);
  // The missing-item test runs before the slot checks, so such a box is cleared and disabled even
  // when no slot exists.
  if (control && (lacks_item(event, slot) || lacks_all_items(event, record))) {
    show_nothing(control);
    return false;
  }
  // For a choice outside 0 to 1, the box keeps its state, and refresh_state is not applied either.
  if (!control || !slot || slot->choice < 0 || slot->choice > 1) return false;
  SendMessageW(control, BM_SETCHECK, slot->choice == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  refresh_state(event, record, control);
  return true;
}

// ---- radio group ------------------------------------------------------------------

void show_radio_button(ControlEvent* event, const ControlRecord* record, const RadioGroupData* group, INT index) {
  HWND button = GetDlgItem(event->window, group->buttons[index]);
  const SettingSlot* slot = GetCurrentSlot(event->window, record);
  ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  if (!button || !slot) return;
  if (lacks_item(event, slot)) {
    show_nothing(button);
    return;
  }
  // Each button of the group is judged alone: it is checked only when its own index is the stored
  // choice.
  SendMessageW(button, BM_SETCHECK, index == slot->choice ? BST_CHECKED : BST_UNCHECKED, 0);
  // The button's kind starts from the setting's availability and is raised by the conflict kind of
  // this button's own choice. One button can therefore be disabled or hidden while the rest of the
  // group stays usable.
  WORD kind = static_cast<WORD>(record_kind(event, record));
  const void* value = info ? ItemInfo_GetChoiceAt(info, index) : nullptr;
  if (value) {
    const INT choice_kind = check_kind(event, slot->ddmid, info->value_type, value);
    if (choice_kind > 0) RaiseConflictSeverity(&kind, static_cast<WORD>(choice_kind));
  }
  ShowControlByKind(button, kind);
  if (!event->permission) EnableWindow(button, FALSE);
}

INT button_index(const RadioGroupData* group, INT id) {
  // A linear search that gives -1 when the id is not one of the group's buttons.
  for (INT i = 0; i < RadioButtonCount(group); ++i)
    if (group->buttons[i] == id) return i;
  return -1;
}

// ---- push button and availability control -----------------------------------------------

void show_command_state(ControlEvent* event, const ControlRecord* record) {
  HWND control = GetDlgItem(event->window, record->id);
  const SettingSlot* slot = fresh_slot(event, record);
  if (!control || !slot) return;
  const ItemInfo* info = GetItemInfo(event->window, slot->ddmid);
  // The setting is checked without a value. If the check fails, the control keeps its current
  // look.
  INT kind = check_kind(event, slot->ddmid, info ? info->value_type : 0, nullptr);
  if (kind < 0) return;
  // Without permission, kinds 0 and 6 pass unchanged and every other kind becomes 1.
  if (!event->permission && kind != 0 && kind != 6) kind = 1;
  ShowControlByKind(control, kind);
}

// ---- title ------------------------------------------------------------------------

// Makes the record's current setting the one the other control shows now.
void follow_control(ControlEvent* event, const ControlRecord* record, INT other_id) {
  // The other control's slot is refreshed first. When several of this record's settings share its
  // ddmid, the last one becomes current; when none do, the current index is unchanged.
  const ControlRecord* other = FindControlById(event->window, event->kind, other_id);
  const SettingSlot* followed = other ? fresh_slot(event, other) : nullptr;
  ControlState* state = FindControlState(event->window, record);
  if (!followed || !state) return;
  for (INT i = 0; i < record->setting_count; ++i)
    if (RefDdmid(record->settings[i]) == followed->ddmid) state->current = i;
}

// ---- choice icon ------------------------------------------------------------------------

struct SavedProcedure {
  WNDPROC procedure;
};

SavedProcedure* saved_procedure(HWND dialog, INT id) {
  SheetContext* context = GetSheetContext(dialog);
  // Returns null when the sheet has no context or no icon list. The key is the control id plus the
  // dialog handle cut to 32 bits.
  if (!context || !context->lists[kIconBuffers]) return nullptr;
  return static_cast<SavedProcedure*>(KeyList_FindData(context->lists[kIconBuffers], static_cast<DWORD>(id),
                                                       static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(dialog))));
}

// Paints the icon of the current choice of the control's record, then lets
// the static control's own procedure paint.
LRESULT CALLBACK choice_icon_proc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND dialog = GetParent(control);
  const INT id = GetDlgCtrlID(control);
  SavedProcedure* saved = saved_procedure(dialog, id);
  // WM_SHOWWINDOW goes to DefWindowProcW only and never reaches the saved procedure.
  if (message == WM_SHOWWINDOW) {
    DefWindowProcW(control, message, wParam, lParam);
    return 0;
  }
  if (message == WM_PAINT) {
    INT kind = kNoKind;
    // The dialog reports its kind through UM_QUERY_DIALOG_KIND, which is needed to find this
    // control's record. The kind stays kNoKind if the dialog does not answer.
    SendMessageW(dialog, UM_QUERY_DIALOG_KIND, 0, reinterpret_cast<LPARAM>(&kind));
    const ControlRecord* record = FindControlById(dialog, kind, id);
    const SettingSlot* slot = record ? GetCurrentSlot(dialog, record) : nullptr;
    ItemInfo* info = slot ? GetItemInfo(dialog, slot->ddmid) : nullptr;
    PAINTSTRUCT paint{};
    BeginPaint(control, &paint);
    // The icon is set between BeginPaint and EndPaint. The saved procedure then also gets WM_PAINT
    // and draws it.
    if (info && slot->choice >= 0)
      SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(ItemInfo_GetChoiceIcon(info, slot->choice)), 0);
    EndPaint(control, &paint);
  }
  // Without a saved procedure, every message returns 0 unhandled.
  return saved && saved->procedure ? CallWindowProcW(saved->procedure, control, message, wParam, lParam) : 0;
}

void subclass_icon(ControlEvent* event, const ControlRecord* record, const ChoiceIconData* data) {
  HWND control = GetDlgItem(event->window, record->id);
  SheetContext* context = GetSheetContext(event->window);
  // A control already in the list has been subclassed and is left alone, so a repeated activation
  // does not save choice_icon_proc as its own predecessor.
  if (!control || !context || saved_procedure(event->window, record->id)) return;
  RECT frame{};
  GetWindowRect(control, &frame);
  RECT client{};
  GetClientRect(control, &client);
  // The border is the window size minus the client size. For example, a 40-wide window with a
  // 36-wide client has a border of 4, so a 32-wide system icon gives a width of 36 and a client
  // area exactly one icon wide.
  const INT border_x = (frame.right - frame.left) - client.right;
  const INT border_y = (frame.bottom - frame.top) - client.bottom;
  SetWindowPos(control, nullptr, 0, 0, GetSystemMetrics(SM_CXICON) + border_x, GetSystemMetrics(SM_CYICON) + border_y,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The resize happens for every icon, but the procedure is replaced only when the flag is 1 and
  // the list exists.
  if (!data || data->flag != 1 || !context->lists[kIconBuffers]) return;
  auto* saved = static_cast<SavedProcedure*>(GlobalAlloc(GPTR, sizeof(SavedProcedure)));
  if (!saved) return;
  saved->procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
  // The entry is pushed before the procedure is replaced, so choice_icon_proc finds it from its
  // first message. If the push fails, the buffer is freed and the control keeps its own procedure.
  if (!KeyList_Push(context->lists[kIconBuffers], static_cast<DWORD>(record->id),
                    static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(event->window)), saved)) {
    GlobalFree(saved);
    return;
  }
  SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(choice_icon_proc));
}

void unsubclass_icon(ControlEvent* event, const ControlRecord* record) {
  SavedProcedure* saved = saved_procedure(event->window, record->id);
  if (!saved) return;
  // The old procedure is restored before the entry is removed and freed, so no message can reach
  // choice_icon_proc after its saved procedure is gone.
  if (HWND control = GetDlgItem(event->window, record->id))
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved->procedure));
  KeyList_Remove(GetSheetContext(event->window)->lists[kIconBuffers], static_cast<DWORD>(record->id),
                 static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(event->window)));
  GlobalFree(saved);
}

}  // namespace

void ShowControlByKind(HWND control, INT kind) {
  if (!control) return;
  // Kind 6 hides the control and every other kind shows it. Whether it takes input comes from
  // KindTakesInput.
  ShowWindow(control, kind == 6 ? SW_HIDE : SW_SHOW);
  EnableWindow(control, KindTakesInput(kind));
}

INT CheckBoxHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                    const void*) {
  if (wants_display(message, lParam)) {
    show_check(event, record);
    return 0;
  }
  if (message != WM_COMMAND) return 0;
  if (wParam > 0xFFFF) return 1;  // a notification other than BN_CLICKED
  // This reads the state after the click. Checked maps to choice 0, matching show_check's rule
  // that the "on" choice is listed first.
  const INT choice = IsDlgButtonChecked(event->window, record->id) == BST_CHECKED ? 0 : 1;
  // Refused, or not stored at all: the box shows the setting again.
  const INT result = store_choice(event, record, choice);
  if (result != 1) show_check(event, record);
  // Only an error returns 1. A stored, refused or unchanged choice returns 0.
  return result == -1 ? 1 : 0;
}

INT RadioGroupHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                      const void* kind_data) {
  const auto* group = static_cast<const RadioGroupData*>(kind_data);
  // Each button has its own record, and `own` is that button's position in the group. The position
  // is also the choice it stands for.
  const INT own = group ? button_index(group, record->id) : -1;
  if (wants_display(message, lParam)) {
    if (own >= 0 && fresh_slot(event, record)) show_radio_button(event, record, group, own);
    else if (own >= 0 && lacks_all_items(event, record)) show_nothing(GetDlgItem(event->window, record->id));
    return 0;
  }
  if (message != WM_COMMAND || own < 0 || LOWORD(wParam) != record->id) return 0;
  // Only the button that became checked stores its choice, so the notification of a button losing
  // its check changes nothing.
  if (IsDlgButtonChecked(event->window, record->id) != BST_CHECKED) return 0;
  const INT result = store_choice(event, record, own);
  // An unchanged choice is not redrawn here. A stored choice has already requested a refresh.
  if ((result == 2 || result == -1) && fresh_slot(event, record)) {
    // Refused or not stored: every button of the group shows the stored
    // choice again.
    for (INT i = 0; i < RadioButtonCount(group); ++i) show_radio_button(event, record, group, i);
  }
  return 0;
}

INT CommandButtonHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                         const ControlRecord* record, const void* kind_data) {
  if (wants_display(message, lParam)) {
    // A button with no settings is left as the dialog made it.
    if (record->setting_count) show_command_state(event, record);
    return 0;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return 0;
  // Only a click runs the command item, which receives kind_data as its CommandItem.
  return RunCommandItem(event, message, wParam, lParam, record, static_cast<const CommandItem*>(kind_data));
}

INT AvailabilityHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord* record,
                        const void*) {
  // This kind only shows availability and ignores clicks.
  if (wants_display(message, lParam) && record->setting_count) show_command_state(event, record);
  return 0;
}

INT StaticTextHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord* record,
                      const void* kind_data) {
  if (!wants_display(message, lParam)) return 0;
  HWND control = GetDlgItem(event->window, record->id);
  if (!control) return 0;
  // A text without settings gets no slot, so it is neither filled from a choice nor passed through
  // refresh_state.
  const SettingSlot* slot = record->setting_count ? fresh_slot(event, record) : nullptr;
  if (const auto* data = static_cast<const StaticTextData*>(kind_data)) {
    if (data->type == kStaticChoiceText && slot) {
      ItemInfo* info = GetItemInfo(event->window, slot->ddmid);
      const LPCWSTR text = info && slot->choice >= 0 ? ItemInfo_GetChoiceText(info, slot->choice) : nullptr;
      if (text) SetWindowTextW(control, text);
    } else if (data->type == kStaticString && data->string_id > 0) {
      // The 257-character buffer holds at most 256 characters of the resource string.
      WCHAR text[257] = {};
      if (LoadStringW(GetResourceModule(), static_cast<UINT>(data->string_id), text, 257) > 0)
        SetWindowTextW(control, text);
    }
  }
  if (slot) refresh_state(event, record, control);
  return 0;
}

INT TitleHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord* record,
                 const void* kind_data) {
  if (!wants_display(message, lParam)) return 0;
  HWND control = GetDlgItem(event->window, record->id);
  if (!control || !record->setting_count) return 0;
  const auto* data = static_cast<const TitleData*>(kind_data);
  // The title may first switch its current setting to the one that another control shows.
  if (data && data->follow_id != kNone) follow_control(event, record, data->follow_id);
  const SettingSlot* slot = fresh_slot(event, record);
  ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  if (!info) return 0;
  // A text item's only text is its choice 0. Other items use the stored choice.
  const INT choice = info->kind == kItemKindText ? 0 : slot->choice;
  const LPCWSTR text = choice >= 0 ? ItemInfo_GetChoiceText(info, choice) : nullptr;
  LPCWSTR last = nullptr;
  // Only the part after the last carriage return and any line feed right after it is shown. For
  // example, "Paper\r\nSize" shows "Size", and a text with no carriage return shows nothing.
  for (LPCWSTR p = text; p && *p; ++p)
    if (*p == u'\r') last = p[1] == u'\n' ? p + 2 : p + 1;
  SetWindowTextW(control, last ? last : u"");
  refresh_state(event, record, control);
  return 0;
}

INT ChoiceIconHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord* record,
                      const void* kind_data) {
  const auto* data = static_cast<const ChoiceIconData*>(kind_data);
  // On activation, the control is subclassed and then also redrawn below, since wants_display also
  // matches PSN_SETACTIVE.
  if (IsNotifyCode(message, lParam, PSN_SETACTIVE)) subclass_icon(event, record, data);
  if (wants_display(message, lParam)) {
    if (record->setting_count) fresh_slot(event, record);
    if (HWND control = GetDlgItem(event->window, record->id)) InvalidateRect(control, nullptr, TRUE);
    return 0;
  }
  // Resetting or applying the page puts the control's own procedure back and frees its saved
  // entry.
  if (IsNotifyCode(message, lParam, PSN_RESET) || IsNotifyCode(message, lParam, PSN_APPLY)) {
    unsubclass_icon(event, record);
    return 0;
  }
  if (message == UM_GET_KIND_DATA) {
    // Returns 1 when no pointer is given. Otherwise it writes this control's kind data through the
    // pointer and returns 0.
    if (!lParam) return 1;
    *reinterpret_cast<const void**>(lParam) = kind_data;
    return 0;
  }
  return 0;
}
