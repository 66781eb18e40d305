// The sender records of the cover sheet: a drop-down of up to ten named
// records (the most recent first, a "no sender" item last) whose data the
// six sender settings show, with buttons to register, start, edit and
// delete records. The stored list changes only when the dialog closes
// with OK.
#include <cstring>
#include <vector>

#include "fax/fax_phonebook.h"
#include "fax/fax_registry_lists.h"
#include "fax/ui/fax_pages.h"
#include "fax/ui/fax_text_input.h"
#include "fax_dialogs.h"
#include "fax_sender_list.h"
#include "property_sheets/pictures/picture_control.h"
#include "settings/common/module_state.h"
#include "win/controls.h"
#include "win/win.h"

using namespace morva::fax;
using namespace fax_ui;

namespace {

// Control ids of the drop-down and of the Edit, Delete, Register and New buttons; the six field
// ids are in kFields.
constexpr INT kList = 4301, kEdit = 4321, kDelete = 4318, kRegister = 4320, kNew = 4319;
constexpr INT kNoticeIcon = 4323, kNoticeText = 4324;

// One sender edit control: its id, the setting it shows (ddmid), that setting's size in bytes, and
// the sender_mask bit that enables it.
struct SenderField {
  INT id;
  WORD ddmid;
  DWORD bytes;
  WORD bit;
};
// Each control's character limit is bytes / 2 - 1, so 82 bytes allow 40 characters, 418 allow 208,
// 62 allow 30 and 258 allow 128.
constexpr SenderField kFields[] = {{4302, 1819, 82, 0x1},  {4303, 1820, 82, 0x2},  {4304, 1821, 418, 0x4},
                                   {4305, 1822, 62, 0x8},  {4306, 1823, 62, 0x10}, {4317, 1876, 258, 0x100}};
// The six settings refreshed after each button state change; the 0 ends the list.
constexpr WORD kSenderSettings[] = {1819, 1820, 1821, 1822, 1823, 1876, 0};

// Buttons Edit, Delete, Register, New and the field mask of each state.
struct ButtonState {
  bool edit, remove, reg, add;
  WORD mask;
};
// Indexed by state number: 0 placeholder chosen, 1 stored record chosen, 2 Edit, 3 after Register,
// 4 New, 5 after Delete. Mask 0x1FF sets every field bit plus 0x40 (hides the notice) and 0x80
// (focuses the name field once). Mask 0x13F sets the field bits without those two. Mask 0x20 sets
// no field bit, so all six fields are disabled.
constexpr ButtonState kStates[] = {{false, false, false, true, 0x20}, {true, true, false, true, 0x20},
                                   {false, false, true, true, 0x1FF},  {true, true, false, true, 0x20},
                                   {false, false, true, true, 0x13F},  {false, false, false, true, 0x20}};

// The list's helpers bound to this dialog's drop-down.
INT item_count(HWND window) { return SenderItemCount(window, kList); }
INT selection(HWND window) { return SenderSelection(window, kList); }
SenderRecord* record_at(HWND window, INT i) { return SenderItemRecord(window, kList, i); }
// False when the placeholder or nothing is selected.
bool stored_selected(HWND window) { return StoredSenderSelected(window, kList); }
HWND list_of(HWND window) { return GetDlgItem(window, kList); }

// The notice of a selected record that is not confirmed yet.
void show_notice(HWND window) {
  const FaxSheetWords* words = SheetWords(window);
  // The record is looked up only for a stored item, so the placeholder and an empty selection
  // never show the notice.
  const SenderRecord* r = stored_selected(window) ? record_at(window, selection(window)) : nullptr;
  // Bit 0x40 is set only by the Edit state's mask, so the notice stays hidden while a record is
  // being retyped.
  const bool notice = r && !r->Confirmed && !(words && (words->sender_mask & 0x40));
  SetDlgItemTextW(window, kNoticeText, notice ? ResourceText(5219).c_str() : u"");
  ShowWindow(GetDlgItem(window, kNoticeIcon), notice ? SW_SHOW : SW_HIDE);
}

void set_button_state(ControlEvent* event, INT n) {
  HWND window = event->window;
  // A zero permission disables all four buttons and forces mask 0x20, so every field is disabled
  // whatever the state.
  const bool editable = event->permission != 0;
  const ButtonState& s = kStates[n];
  EnableWindow(GetDlgItem(window, kEdit), editable && s.edit);
  EnableWindow(GetDlgItem(window, kDelete), editable && s.remove);
  EnableWindow(GetDlgItem(window, kRegister), editable && s.reg);
  EnableWindow(GetDlgItem(window, kNew), editable && s.add);
  if (FaxSheetWords* words = SheetWords(window)) words->sender_mask = editable ? s.mask : 0x20;
  // The refresh makes each field handler re-read its setting and re-apply its enable bit from the
  // new mask.
  RequestRefresh(event, kSenderSettings);
  show_notice(window);
}

// The messages on which the fields and the notice are redrawn from the settings: the page becoming
// active and the two refresh requests.
bool wants_display(UINT message, LPARAM lParam) {
  return IsNotifyCode(message, lParam, PSN_SETACTIVE) || message == UM_REFRESH_CONTROLS ||
         message == UM_RESTORE_CONTROLS;
}
bool clicked(UINT message, WPARAM wParam) { return message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED; }

// A stored record, or the placeholder, was chosen: the settings take its
// values and the buttons their state.
void on_selection(ControlEvent* event) {
  HWND window = event->window;
  const INT at = selection(window);
  // Nothing is applied when no item is selected; choosing the placeholder applies its zeroed
  // record and so empties the settings.
  if (const SenderRecord* r = at >= 0 ? record_at(window, at) : nullptr) ApplySenderToSettings(window, *r);
  // A stored record gives state 1, the placeholder state 0.
  set_button_state(event, stored_selected(window) ? 1 : 0);
}

// Declared ahead because the dialog's initialisation calls it.
void delete_or_edit(ControlEvent* event, bool edit);

INT SenderDialogHandler(ControlEvent* event, UINT message, WPARAM, LPARAM lParam, const ControlRecord*,
                        const void*) {
  HWND window = event->window;
  if (message == WM_INITDIALOG) {
    // Without the company font the rest of the setup is skipped.
    if (!SetCompanyEditFont(window, 4304)) return 0;
    // The notice shows the note icon of the list's unconfirmed records.
    SendDlgItemMessageW(window, kNoticeIcon, STM_SETICON,
                        reinterpret_cast<WPARAM>(LoadIconW(GetResourceModule(), MAKEINTRESOURCEW(860))), 0);
    SetSenderItemHeight(window, kList);
    // Mode 0 answers 1 when the record named by setting 1819 was found and moved to the top, 0
    // when it was not (placeholder selected), and -1 when the stored list could not be read; on -1
    // the buttons keep their initial state.
    const INT found = FillSenderList(window, kList, 0);
    if (found == 1) on_selection(event);
    else if (found == 0) delete_or_edit(event, false);
    return 0;
  }
  if (message == WM_WINDOWPOSCHANGED) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
    FaxSheetWords* words = SheetWords(window);
    // A prompt value of 2 is acted on only when the page is being shown.
    if (pos && (pos->flags & SWP_SHOWWINDOW) && words && words->sender_prompt == 2) {
      // The cover sheet's check asks for the unconfirmed record to be edited.
      words->sender_prompt = 0;
      // A simulated click on Edit drops the selected record and keeps its values for retyping;
      // focus then goes to the last field with its text selected.
      SendMessageW(window, WM_COMMAND, MAKEWPARAM(kEdit, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, kEdit)));
      SetFocus(GetDlgItem(window, 4317));
      SendDlgItemMessageW(window, 4317, EM_SETSEL, 0, -1);
    }
    return 0;
  }
  if (wants_display(message, lParam)) {
    show_notice(window);
    return 0;
  }
  // Both closing paths free the items' records; after OK, SaveSenderList has already emptied the
  // list, so the loop finds nothing. Setting the icon to 0 hands back the icon loaded at
  // initialisation so it can be destroyed.
  if (message == WM_DESTROY || IsNotifyCode(message, lParam, PSN_RESET)) {
    FreeSenderListData(window, kList);
    FreeCompanyEditFont(window, 4304);
    if (auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(window, kNoticeIcon, STM_SETICON, 0, 0)))
      DestroyIcon(icon);
  }
  return 0;
}

INT SenderListHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord*,
                      const void*) {
  HWND window = event->window;
  if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELENDOK) on_selection(event);
  // On close-up the item named by setting 1819 is reselected, so a drop-down closed without a
  // choice shows the sender the settings hold.
  if (message == WM_COMMAND && HIWORD(wParam) == CBN_CLOSEUP) ReselectCurrentSender(window, kList);
  if (message == WM_DRAWITEM) {
    DrawSenderItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    // Returning 1 reports the draw as handled.
    return 1;
  }
  return 0;
}

INT SenderFieldHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void* kind_data) {
  // kind_data is this control's kFields entry, as given in kSenderRecords.
  const auto* f = static_cast<const SenderField*>(kind_data);
  HWND window = event->window;
  if (message == WM_INITDIALOG) {
    SendDlgItemMessageW(window, f->id, EM_LIMITTEXT, static_cast<WPARAM>(f->bytes / 2 - 1), 0);
    // Only the field of setting 1821 gets the company margins.
    if (f->ddmid == 1821) SetCompanyEditMargins(window, f->id);
    return 0;
  }
  if (wants_display(message, lParam)) {
    std::u16string text;
    ReadText(window, f->ddmid, &text);
    // Compared first so an unchanged setting neither resets the text and caret nor raises a
    // needless EN_CHANGE.
    if (ItemText(window, f->id) != text) SetDlgItemTextW(window, f->id, text.c_str());
    FaxSheetWords* words = SheetWords(window);
    // Without sheet words every field is disabled.
    EnableWindow(GetDlgItem(window, f->id), words && (words->sender_mask & f->bit) != 0);
    // Bit 0x80 is consumed here by the name field, so the focus moves on one refresh only.
    if (f->ddmid == 1819 && words && (words->sender_mask & 0x80)) {
      words->sender_mask &= static_cast<WORD>(~0x80);
      SetFocus(GetDlgItem(window, f->id));
      SendDlgItemMessageW(window, f->id, EM_SETSEL, 0, -1);
    }
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
    if (f->ddmid == 1821) {
      // A sixth line, or a 41st byte in the fifth line, is taken back; a
      // full line goes on in the next one.
      const INT refused = FitEditTextToLines(window, record->id, 40, 5);
      // Refused input is undone and nothing is written.
      UndoEditIfRefused(window, record->id, refused);
      if (refused) return 0;
    }
    const std::u16string text = ItemText(window, record->id);
    std::u16string stored;
    ReadText(window, f->ddmid, &stored);
    // Text put in by the display path already equals the setting, so it is not written back.
    if (stored != text) WriteText(window, f->ddmid, text, f->bytes);
  }
  return 0;
}

INT RegisterButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM, const ControlRecord*, const void*) {
  if (!clicked(message, wParam)) return 0;
  HWND window = event->window;
  std::u16string name;
  ReadText(window, 1819, &name);
  // An empty or blank name is refused with warning 5021, and focus goes to the name field.
  if (name.empty() || !ValidateTextInput(name.c_str(), nullptr, nullptr, nullptr, nullptr, kTextNotBlank, 0)) {
    Warn(window, 5021);
    SetFocus(GetDlgItem(window, 4302));
    return 0;
  }
  // The loop stops before the last item, which is the placeholder. A stored record with the same
  // name is replaced only after OK in prompt 5019; Cancel leaves the list unchanged.
  for (INT i = 0; i + 1 < item_count(window); ++i) {
    if (name != record_at(window, i)->SenderName) continue;
    if (Ask(window, 5019, MB_OKCANCEL) != IDOK) return 0;
    DeleteSenderItem(window, kList, i);
    break;
  }
  SenderRecord record{};
  SheetContext* c = GetSheetContext(window);
  // The new record is taken from the current settings, not from the edit controls. Without a sheet
  // context, or when the capture fails, nothing is inserted.
  if (!c || !CaptureSenderRecord(c->current.devmode, c->current.printer_data, &record)) return 0;
  // A registered record counts as confirmed, so it shows neither the row icon nor the notice.
  record.Confirmed = 1;
  const INT at = InsertSenderItem(window, kList, 0, record);
  if (at < 0) return 0;
  SendMessageW(list_of(window), CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  // State 3 enables Edit, Delete and New and disables the fields.
  set_button_state(event, 3);
  SetFocus(list_of(window));
  return 0;
}

INT NewButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM, const ControlRecord*, const void*) {
  if (!clicked(message, wParam)) return 0;
  HWND window = event->window;
  // The count includes the placeholder. Ten records make 11 items, so New is refused with warning
  // 5027; nine records make 10 items and pass.
  if (item_count(window) > 10) {
    Warn(window, 5027);
    SetFocus(GetDlgItem(window, kNew));
    return 0;
  }
  // The placeholder empties the settings, and state 4 enables all six fields for typing a new
  // record.
  SelectSenderPlaceholder(window, kList);
  set_button_state(event, 4);
  return 0;
}

// Delete drops the selected record and empties the fields; Edit drops it
// too but keeps its values in the settings for typing them again.
void delete_or_edit(ControlEvent* event, bool edit) {
  HWND window = event->window;
  // Only a stored item is deleted; with the placeholder selected the call just sets the state.
  if (stored_selected(window)) DeleteSenderItem(window, kList, selection(window));
  // The last item is the placeholder. It is selected without ApplySenderToSettings, so the
  // settings keep the dropped record's values; for example, [A, B, placeholder] with A selected
  // becomes [B, placeholder] with index 1 selected.
  if (edit) SendMessageW(list_of(window), CB_SETCURSEL, static_cast<WPARAM>(item_count(window) - 1), 0);
  else SelectSenderPlaceholder(window, kList);
  // State 2 enables every field and focuses the name field; state 5 leaves only New enabled.
  set_button_state(event, edit ? 2 : 5);
  if (!edit) SetFocus(list_of(window));
}

INT DeleteOrEditButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM, const ControlRecord* record,
                       const void*) {
  // The Edit button's id chooses editing; the Delete button's id chooses deletion.
  if (clicked(message, wParam)) delete_or_edit(event, record->id == kEdit);
  return 0;
}

constexpr CommandItem kOkCommand{kCommandOk, nullptr};
constexpr CommandItem kDefaultsCommand{kCommandDefaults, nullptr};

INT SenderOkButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                   const void*) {
  if (!clicked(message, wParam)) return 0;
  HWND window = event->window;
  // A nonzero answer from ValidateDialog stops the close.
  if (ValidateDialog(event)) return 0;
  // Field 4303 is enabled only in states 2 and 4, that is, while a record is being typed and has
  // not been registered.
  if (IsWindowEnabled(GetDlgItem(window, 4303))) {
    // Typed data that was not registered.
    if (Ask(window, 5020, MB_YESNO) != IDYES) return 0;
    for (const SenderField& f : kFields) {
      SetDlgItemTextW(window, f.id, u"");
      WriteText(window, f.ddmid, u"", f.bytes);
    }
  }
  // With -1 the selected record moves to the top, so the chosen sender heads the stored list; the
  // placeholder or no selection leaves the order as it is.
  MoveSenderToTop(window, kList, -1);
  // Stores the named items and frees the list; this is the only path that stores the list.
  SaveSenderList(window, kList);
  return RunCommandItem(event, message, wParam, lParam, record, &kOkCommand);
}

INT SenderDefaultsButton(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                         const void*) {
  if (!clicked(message, wParam)) return 0;
  // The placeholder is selected and the settings emptied before the defaults command runs.
  SelectSenderPlaceholder(event->window, kList);
  set_button_state(event, 0);
  return RunCommandItem(event, message, wParam, lParam, record, &kDefaultsCommand);
}

// The sender and the sender's contact card beside the fields, on the
// dialog's face colour.
constexpr PictureKindData kSenderPicture{nullptr, 4308, nullptr, 0, TRUE, kPictureBackgroundButtonFace, FALSE};
constexpr PictureKindData kCardPicture{nullptr, 4309, nullptr, 0, TRUE, kPictureBackgroundButtonFace, FALSE};
constexpr WORD kKeepEnabled = kFlagKeepEnabled;

// One record per handled control: the dialog itself, the drop-down, the six fields (each with its
// kFields entry), the six buttons and the two pictures.
constexpr ControlRecord kSenderRecords[] = {
    {kDialogRecordId, 0, nullptr, 0, SenderDialogHandler, nullptr, kNone, kNone, nullptr},
    {kList, 0, nullptr, kControlDropDown, SenderListHandler, nullptr, 4307, kNone, nullptr},
    {4302, 0, nullptr, kControlEdit, SenderFieldHandler, &kFields[0], 4311, 9197, nullptr},
    {4303, 0, nullptr, kControlEdit, SenderFieldHandler, &kFields[1], 4312, 9198, nullptr},
    {4304, 0, nullptr, kControlEdit, SenderFieldHandler, &kFields[2], 4313, 9199, nullptr},
    {4305, 0, nullptr, kControlEdit, SenderFieldHandler, &kFields[3], 4314, 9200, nullptr},
    {4306, 0, nullptr, kControlEdit, SenderFieldHandler, &kFields[4], 4315, 9201, nullptr},
    {4317, 0, nullptr, kControlEdit, SenderFieldHandler, &kFields[5], 4316, 9287, nullptr},
    {kEdit, 0, nullptr, kControlCommand, DeleteOrEditButton, nullptr, kNone, kNone, nullptr},
    {kDelete, 0, nullptr, kControlCommand, DeleteOrEditButton, nullptr, kNone, kNone, nullptr},
    {kRegister, 0, nullptr, kControlCommand, RegisterButton, nullptr, kNone, kNone, nullptr},
    {kNew, 0, nullptr, kControlCommand, NewButton, nullptr, kNone, kNone, nullptr},
    {1092, 0, nullptr, kControlCommand, SenderOkButton, nullptr, kNone, kNone, nullptr},
    {1090, 0, nullptr, kControlCommand, SenderDefaultsButton, nullptr, kNone, kNone, nullptr},
    {4308, 0, nullptr, 0, PagePictureHandler, &kSenderPicture, kNone, kNone, &kKeepEnabled},
    {4309, 0, nullptr, 0, PagePictureHandler, &kCardPicture, kNone, kNone, &kKeepEnabled},
};
// Pairs of control id and help id, ended by 0, 0.
constexpr INT kSenderHelp[] = {kList, 31100, 4302, 31700, 4303, 31800, 4304, 31900, 4305, 32100, 4306, 32200,
                               4317, 32400, kEdit, 31300, kDelete, 31200, kRegister, 31400, kNew, 31500,
                               1092, 1520, 1090, 1540, 4310, 31600, 1091, 1530, 1341, 7777, 0, 0};

}  // namespace

// The record table is passed with its element count.
const ControlSet kSenderSet{kSenderRecords, static_cast<INT>(sizeof kSenderRecords / sizeof kSenderRecords[0]), 32300,
                            kSenderHelp, nullptr, 0};
