// The command items of push buttons: OK and Cancel of engine dialogs,
// restoring a dialog's defaults, child dialogs and nested property sheets
// on a copy of the settings, help, choosing a file whose path goes into
// the settings, opening a document with the shell, and ending a dialog
// with code 11.
#include <cstring>
#include <string>

#include "ddm/ddmid.h"
#include "engine/control_handlers.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/engine/dialog_helpers.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_texts.h"
#include "settings/common/module_state.h"
#include "property_sheets/engine/conflict_boxes.h"
#include "settings/constraints/conflict_check.h"
#include "settings/constraints/conflict_report.h"
#include "settings/constraints/constraint_rules.h"
#include "settings/constraints/settings_validation.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_queries.h"
#include "settings/items/default_check.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/setting_items.h"
#include "settings/stores/printer_settings.h"
#include "win/commdlg.h"
#include "win/files.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/resources.h"

namespace {

// Size in bytes of the devmode block that restore_settings copies back from a snapshot over the
// live one; both blocks must hold at least this many bytes.
constexpr SIZE_T kDevmodeBytes = 5988;
// String resource id passed as the caption of the warning boxes that show_file_message raises.
constexpr INT kMessageCaption = 265;
// Restoring defaults gives up when the self-check keeps asking for more
// changes than the database has settings.
constexpr INT kMaxDefaultRounds = 1000;

// Gathers the records and record count of the event's dialog control set for the dispatch calls;
// when no set is found, records stays null and count stays 0.
DialogEventFrame dialog_frame(ControlEvent* event) {
  DialogEventFrame frame{event, nullptr, 0, event->type};
  if (const ControlSet* set = GetDialogControlSet(event->window, event->kind)) {
    frame.records = set->records;
    frame.count = set->count;
  }
  return frame;
}

// A growing zero-ended DDMID list in GlobalAlloc'ed memory.
struct DdmidList {
  // Zero-ended array owned by the list until release(); null until the first add.
  WORD* ids = nullptr;
  INT count = 0;
  // Slots allocated, counting the one kept for the zero end.
  INT room = 0;
  // Grows when the new entry plus its zero end would not fit, doubling from 32 slots. With room 32
  // and count 31, 31 + 1 >= 32, so 64 slots are allocated and the 31 ids are copied before the
  // write. GPTR memory starts zeroed. On a failed allocation the old list stays intact and false
  // is returned.
  bool add(WORD ddmid) {
    if (count + 1 >= room) {
      const INT grown = room ? room * 2 : 32;
      auto* bigger = static_cast<WORD*>(GlobalAlloc(GPTR, sizeof(WORD) * static_cast<SIZE_T>(grown)));
      if (!bigger) return false;
      if (ids) {
        std::memcpy(bigger, ids, sizeof(WORD) * static_cast<SIZE_T>(count));
        GlobalFree(ids);
      }
      ids = bigger;
      room = grown;
    }
    ids[count++] = ddmid;
    ids[count] = 0;
    return true;
  }
  // Linear scan over the stored ids; an empty list answers false. The callers use it to keep each
  // setting listed once.
  bool has(WORD ddmid) const {
    for (INT i = 0; i < count; ++i)
      if (ids[i] == ddmid) return true;
    return false;
  }
  // Hands the array to the caller, who then owns it. The list is left empty, so its destructor
  // frees nothing. The answer is null when nothing was ever added.
  WORD* release() {
    WORD* out = ids;
    ids = nullptr;
    count = room = 0;
    return out;
  }
  // Frees an array that was never released.
  ~DdmidList() { SafeGlobalFree(ids); }
};

// True only when both values can be read, have the same type and GetTypeCompare reports them
// equal. A value unreadable on either side counts as different; GetItemValue answers zero on
// success.
bool same_value(WORD ddmid, void* devmode_a, void* data_a, void* devmode_b, void* data_b) {
  WORD type_a = 0, type_b = 0;
  DWORD size_a = 0, size_b = 0;
  ItemValue a{}, b{};
  if (GetItemValue(ddmid, devmode_a, data_a, &type_a, &size_a, &a) ||
      GetItemValue(ddmid, devmode_b, data_b, &type_b, &size_b, &b))
    return false;
  return type_a == type_b && GetTypeCompare(type_a, &a, &b) == 0;
}

// ---- OK and Cancel -----------------------------------------------------------------

void run_ok(ControlEvent* event, WPARAM wParam, DialogEventFrame* frame) {
  // A nonzero answer means a control refused its value (an edit field answers 1 to
  // UM_VALIDATE_CONTROLS when its validation returned 2). The dialog then stays open and its page
  // controls are refreshed instead of committing.
  if (DispatchToControls(event, UM_VALIDATE_CONTROLS, wParam, 0, frame->records, frame->count, 0)) {
    event->refresh = 0;
    RefreshPageControls(event, event->changed);
    return;
  }
  // Controls get PSN_KILLACTIVE before the commit so they can take their final values and drop
  // per-field state; edit fields validate on it and free their buffers.
  NMHDR leave{event->window, 0, PSN_KILLACTIVE};
  DispatchToControls(event, WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(&leave), frame->records, frame->count, 0);
  // The commit goes through PSN_APPLY with lParam TRUE, and the dialog then ends with 1, the IDOK
  // value.
  PSHNOTIFY apply{{event->window, 0, PSN_APPLY}, TRUE};
  CommitSheet(event, event->window, WM_NOTIFY, wParam, &apply, frame->records, frame->count, kDialogTypeCommit);
  EndDialog(event->window, 1);
}

// Controls are first told to show their stored values again, then deactivated and reset, and the
// dialog ends with 2, the IDCANCEL value. RunCommandItem has set event->command to kCommandCancel,
// so edit fields skip validation on this PSN_KILLACTIVE.
void run_cancel(ControlEvent* event, WPARAM wParam, DialogEventFrame* frame) {
  DispatchToControls(event, UM_RESTORE_CONTROLS, wParam, 0, frame->records, frame->count, 0);
  NMHDR leave{event->window, 0, PSN_KILLACTIVE};
  DispatchToControls(event, WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(&leave), frame->records, frame->count, 0);
  NMHDR reset{event->window, 0, PSN_RESET};
  ResetSheet(event, event->window, WM_NOTIFY, wParam, &reset, frame->records, frame->count, kDialogTypeCommit);
  EndDialog(event->window, 2);
}

// ---- restoring defaults --------------------------------------------------------------

bool read_number(WORD ddmid, const ControlEvent* event, LONG* out) {
  // False when the setting cannot be read; otherwise its value as a number through GetTypedValue,
  // whatever its stored type.
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, event->devmode, event->printer_data, &type, &size, &v)) return false;
  *out = GetTypedValue(type, &v);
  return true;
}

// Setting 1794 follows from 4125, 4142 and 5211 rather than from a default.
bool derive_1794(const ControlEvent* event) {
  // Worked: with 4125 nonzero the result is 1 when 5211 is 1, and 0 otherwise. With 4125 zero it
  // is 2 when 4142 is nonzero, and 1 otherwise; for example, 4125 = 0 and 4142 = 3 give 2. An
  // unreadable source leaves 1794 untouched and fails the restore. The value is written as type 3,
  // two bytes.
  LONG a = 0, b = 0, c = 0;
  if (!read_number(4125, event, &a) || !read_number(4142, event, &b) || !read_number(5211, event, &c)) return false;
  const WORD value = static_cast<WORD>(a ? (c == 1 ? 1 : 0) : (b ? 2 : 1));
  return SetItemValueRaw(1794, event->devmode, event->printer_data, 3, 2, &value) == 0;
}

// Checks a setting's value (`value`, or the stored one when null) against
// the rules as a default, and settles what it breaks as a change in a
// control would: the resolution of a default asks the user where the rules
// say so.
void settle_default(ControlEvent* event, HANDLE printer, WORD ddmid, WORD type, const void* value) {
  // The resolution runs only when CheckSettingChange answers zero, and a null report skips the
  // check. The list of settings the resolution changed is freed unused, so those changes reach the
  // caller only through the devmode and printer data.
  ConflictReport* report = NewConflictReport();
  if (report && !CheckSettingChange(kCheckModeDefault, printer, event->database, event->devmode, event->printer_data,
                                    nullptr, ddmid, type, value, report, nullptr, 0)) {
    WORD* changed = nullptr;
    if (value)
      ResolveSettingChange(event->window, printer, TRUE, event->database, event->devmode, event->printer_data, ddmid,
                           type, value, &changed, report);
    else
      ResolveConflict(event->window, printer, TRUE, event->database, event->devmode, event->printer_data, ddmid,
                      type, nullptr, &changed, report);
    SafeGlobalFree(changed);
  }
  FreeConflictReport(report);
}

// Puts one setting back to its default through the conflict check and the
// resolution of a default, so that the rules it breaks are settled (or the
// user is asked) like a change in a control. A text goes as its text; a
// font block, which the resolution cannot write, is written first and then
// checked as it stands.
bool reset_setting_to_default(ControlEvent* event, HANDLE printer, WORD ddmid) {
  // These two settings bypass the conflict check: 12 is reset directly, and 1794 is computed from
  // its sources.
  if (ddmid == 12) return ResetItemToDefault(event->database, event->devmode, ddmid, event->printer_data);
  if (ddmid == 1794) return derive_1794(event);
  ItemValue value{};
  WORD type = 0;
  DWORD size = 0;
  // GetItemDefault answering 2 counts as done, with nothing to reset; any answer other than 1 or 2
  // fails the whole restore.
  const INT got = GetItemDefault(event->database, ddmid, &value, &type, &size, nullptr, event->printer_data);
  if (got == 2) return true;
  if (got != 1) return false;
  // The default's storage is released before the block is written from the database. The check
  // then runs on the stored value, through a null value argument.
  if (type == morva::ddm::kTypeLogFont) {
    ReleaseItemDefault(ddmid, &value, type);
    if (!ResetItemToDefault(event->database, event->devmode, ddmid, event->printer_data)) return false;
    settle_default(event, printer, ddmid, type, nullptr);
    return true;
  }
  // A string default is passed as the text pointer it holds, and any other type as the address of
  // the value. The default is released only after the settle, which still reads it.
  settle_default(event, printer, ddmid, type, type == morva::ddm::kTypeString ? value.ptr : &value);
  ReleaseItemDefault(ddmid, &value, type);
  return true;
}

// Resets every setting of the dialog's records (but the dialog record and
// records flagged to keep theirs) and lists those reset.
bool collect_default_changes(ControlEvent* event, DdmidList* list) {
  // Without sheet state, the conflict checks run with a null printer.
  const SheetState* state = GetSheetState(event->window);
  const DialogEventFrame frame = dialog_frame(event);
  for (INT r = 0; r < frame.count; ++r) {
    const ControlRecord& record = frame.records[r];
    // The dialog's own record and records flagged kFlagNoDefaults keep their settings.
    if (record.id == kDialogRecordId || (record.flags && (*record.flags & kFlagNoDefaults))) continue;
    for (INT i = 0; i < record.setting_count; ++i) {
      const WORD ddmid = RefDdmid(record.settings[i]);
      // Pseudo settings at or above kPseudoSettingBase are passed over. A setting bound to several
      // records is reset once, the first time it is met.
      if (ddmid >= kPseudoSettingBase || list->has(ddmid)) continue;
      // One failed reset or a failed add stops the pass; run_restore_defaults then puts the backup
      // back.
      if (!reset_setting_to_default(event, state ? state->printer : nullptr, ddmid)) return false;
      if (!list->add(ddmid)) return false;
    }
  }
  return true;
}

// Runs the database's self-check until it passes, resetting what it names;
// the settings it changed go to `changed`. False when the check fails,
// answers something else, or never settles.
bool settle_defaults(ControlEvent* event, const SheetState* state, DdmidList* changed) {
  // The table and the last answer are kept across all rounds, not reset between calls.
  DefaultCheckEntry table[kDefaultCheckEntries] = {};
  WORD last = 0;
  for (INT round = 0; round < kMaxDefaultRounds; ++round) {
    WORD* names = nullptr;
    const INT answer = CheckDefaultSettings(GetResourceModule(), state->printer, event->database, event->devmode,
                                            event->printer_data, &names, event->window, table, &last);
    // Answer 1 means the check passed, and 2 with a list of names asks for those settings to be
    // reset. Any other answer, or 2 without a list, fails.
    if (answer == 1) {
      SafeGlobalFree(names);
      return true;
    }
    if (answer != 2 || !names) {
      SafeGlobalFree(names);
      return false;
    }
    bool ok = true;
    for (const WORD* p = names; ok && *p; ++p) {
      // Names from 4097 through 4371 are passed over without a reset.
      if (*p >= 4097 && *p <= 4371) continue;
      WORD type = 0;
      DWORD size = 0;
      ItemValue before{};
      // A name is recorded only when it could be read both before and after, its value changed,
      // and it is not listed yet. A failed reset stops this round's walk and the whole settle.
      const bool had = GetItemValue(*p, event->devmode, event->printer_data, &type, &size, &before) == 0;
      if (!ResetItemToDefault(event->database, event->devmode, *p, event->printer_data)) ok = false;
      WORD type_after = 0;
      DWORD size_after = 0;
      ItemValue after{};
      const bool now = GetItemValue(*p, event->devmode, event->printer_data, &type_after, &size_after, &after) == 0;
      if (ok && had && now && GetTypeCompare(type, &before, &after) != 0 && !changed->has(*p)) ok = changed->add(*p);
    }
    // names is freed on every path out of a round. A check that keeps answering 2 runs until the
    // round limit and then fails.
    GlobalFree(names);
    if (!ok) return false;
  }
  return false;
}

// Copies in place into the live buffers, so event->devmode and event->printer_data keep pointing
// at the same memory.
void restore_settings(ControlEvent* event, const SheetSnapshot& backup) {
  std::memcpy(event->devmode, backup.devmode, kDevmodeBytes);
  std::memcpy(event->printer_data, backup.printer_data, kPrinterDataBlockSize);
}

INT run_restore_defaults(ControlEvent* event, const ControlRecord* record) {
  // Focus goes to the pressed control unless the record is the dialog record.
  if (record && record->id != kDialogRecordId) SetFocus(GetDlgItem(event->window, record->id));
  SheetContext* context = GetSheetContext(event->window);
  SheetState* state = context ? context->state : nullptr;
  // command_result starts at 0. -1 marks a failure, and 0 covers success, a decline, and a sheet
  // that may not be edited.
  event->command_result = 0;
  if (!state || !event->devmode || !event->printer_data) return -1;
  // A sheet the user may not change keeps its settings.
  if (!event->permission || !state->can_edit) return 0;
  // The sheet's current measurement is set back to its base measurement before the defaults apply.
  state->current_measurement = state->measurement;
  SheetSnapshot backup{};
  // The backup is taken before any setting changes; failing to take it ends the command with -1
  // and nothing touched.
  if (!CopySnapshot(&backup, &context->current)) return -1;
  DdmidList defaults;
  DdmidList changed;
  // The three steps run in order and stop at the first failure: the dialog's own defaults, then
  // the database self-check over the result, then the output-tray rules.
  bool ok = collect_default_changes(event, &defaults) && settle_defaults(event, state, &changed) &&
            CheckOutputTrayRules(event->database, event->devmode, event->printer_data);
  bool declined = false;
  if (ok && changed.count) {
    // What the self-check changed beyond the dialog's own defaults is shown
    // to the user for confirmation.
    DdmidList shown;
    // A setting the self-check changed is shown when it is not one of the dialog's own defaults,
    // or when its final value differs from the backup. A dialog default that ended at its old
    // value is not shown.
    for (INT i = 0; ok && i < changed.count; ++i) {
      const WORD ddmid = changed.ids[i];
      if (!defaults.has(ddmid) ||
          !same_value(ddmid, event->devmode, event->printer_data, backup.devmode, backup.printer_data))
        ok = shown.add(ddmid);
    }
    if (ok && shown.count) {
      // ConfirmSettingChange answering 8 means the user declined, and 0 means go on; any other
      // answer is an error.
      const INT answer = ConfirmSettingChange(event->window, event->database, event->devmode, event->printer_data,
                                              shown.ids, static_cast<WORD>(shown.count));
      if (answer == 8)
        declined = true;
      else if (answer != 0)
        ok = false;
    }
  }
  // An error and a decline both put the backup back. Only a decline asks for a refresh, with no
  // list, so the controls show the restored values again, and it still reports 0.
  if (!ok || declined) {
    restore_settings(event, backup);
    FreeSnapshot(&backup);
    if (declined) SetRefreshRequest(event, 1, nullptr, record);
    event->command_result = ok ? 0 : -1;
    return event->command_result;
  }
  FreeSnapshot(&backup);
  // The refresh list gets the dialog's defaults plus what the self-check changed, each once; a
  // failed add here only shortens the list.
  for (INT i = 0; i < changed.count; ++i)
    if (!defaults.has(changed.ids[i])) defaults.add(changed.ids[i]);
  state->commit_flag = FALSE;
  // release() passes the merged list to the refresh request, so the list's destructor does not
  // free it.
  SetRefreshRequest(event, 1, defaults.release(), record);
  return 0;
}

// ---- child dialogs and nested sheets ---------------------------------------------------

// The check of the setting a child dialog is about, before it opens:
// false when it must not open.
bool child_may_open(ControlEvent* event, WORD ddmid) {
  // Asks the conflict check about the setting with no new value. The answer is refused at once
  // when there is no sheet state or no report.
  const SheetState* state = GetSheetState(event->window);
  ConflictReport* report = NewConflictReport();
  if (!state || !report) {
    FreeConflictReport(report);
    return false;
  }
  // Worked cases: a nonzero answer from the check leaves code 1 and refuses. A zero answer opens
  // the dialog only when the resolution answers something other than 1 or 10 and the output-tray
  // rules still hold, since failing them forces code 1.
  INT code = 1;
  if (!CheckSettingChange(kCheckModeAll, state->printer, event->database, event->devmode, event->printer_data,
                          nullptr, ddmid, 0, nullptr, report, nullptr, 0)) {
    WORD* changed = nullptr;
    code = ResolveSettingChange(event->window, state->printer, FALSE, event->database, event->devmode,
                                event->printer_data, ddmid, 0, nullptr, &changed, report);
    SafeGlobalFree(changed);
    if (!CheckOutputTrayRules(event->database, event->devmode, event->printer_data)) code = 1;
  }
  FreeConflictReport(report);
  return code != 10 && code != 1;
}

LPWSTR nested_caption(ControlEvent* event, const NestedSheetCommand* command) {
  // Room for 128 characters plus the zero end; the caller frees the result with GlobalFree.
  auto* caption = static_cast<LPWSTR>(GlobalAlloc(GPTR, 129 * sizeof(WCHAR)));
  if (!caption) return nullptr;
  // The database text wins. An empty or unreadable one falls back to the string resource, and null
  // comes back when neither gives text.
  if (command->caption_text_id && event->database) {
    WCHAR* text = nullptr;
    if (DddGetItemString(&event->database->main, &event->database->linked, command->caption_text_id, nullptr,
                         &text) == 0 &&
        text)
      AppendTextBounded(caption, text, 129);
    if (text) GlobalFree(text);
    if (caption[0]) return caption;
  }
  if (command->caption_id != kNone &&
      LoadStringW(GetResourceModule(), static_cast<UINT>(command->caption_id), caption, 129) > 0)
    return caption;
  GlobalFree(caption);
  return nullptr;
}

// PropertySheetW's answer as a command result: 1 OK, 2 Cancel, -1 error.
INT run_nested_sheet(ControlEvent* event, const NestedSheetCommand* command, SheetContext* child) {
  LPWSTR caption = nested_caption(event, command);
  // No caption or no pages fails before PropertySheetW is called.
  if (!caption || command->page_count <= 0) {
    SafeGlobalFree(caption);
    return -1;
  }
  auto* pages = static_cast<PROPSHEETPAGEW*>(
      GlobalAlloc(GPTR, sizeof(PROPSHEETPAGEW) * static_cast<SIZE_T>(command->page_count)));
  if (!pages) {
    GlobalFree(caption);
    return -1;
  }
  UINT start = 0;
  for (INT i = 0; i < command->page_count; ++i) {
    const ChildDialogTemplate& t = command->templates[i];
    // Every page has the help button and receives the same child context through lParam, so all
    // pages edit one copy of the settings.
    pages[i].dwSize = sizeof(PROPSHEETPAGEW);
    pages[i].dwFlags = PSP_HASHELP;
    pages[i].hInstance = GetResourceModule();
    // Only the low word of the resource value names the page template, while the start page is
    // matched on the whole value. With several matches the last one wins; with none, the sheet
    // opens on the first page.
    pages[i].pszTemplate = MAKEINTRESOURCEW(t.resource & 0xFFFF);
    pages[i].pfnDlgProc = t.proc;
    pages[i].lParam = reinterpret_cast<LPARAM>(child);
    if (command->start_page != kNone && static_cast<INT>(t.resource) == command->start_page)
      start = static_cast<UINT>(i);
  }
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  // No Apply button: the settings go back to the opener only when the sheet closes.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.hwndParent = event->window;
  header.hInstance = GetResourceModule();
  header.pszCaption = caption;
  header.nPages = static_cast<UINT>(command->page_count);
  header.nStartPage = start;
  header.ppsp = pages;
  const INT_PTR answer = PropertySheetW(&header);
  GlobalFree(pages);
  GlobalFree(caption);
  // Only an answer of exactly 1 counts as OK; 0 becomes 2, and every other answer becomes -1.
  return answer == 1 ? 1 : answer == 0 ? 2 : -1;
}

// Opens a child dialog (type 4) or a nested sheet (type 5) on a copy of the
// settings, and takes the copy back when it closes. The child's Cancel has
// restored its own copy, so the opener then stays as it was.
INT open_child(ControlEvent* event, INT type, const void* data) {
  // Flow: check, copy, deactivate the opener, run the child modally, copy back, reactivate. A null
  // opener or null command data fails with -1.
  SheetContext* opener = GetSheetContext(event->window);
  if (!opener || !data) return -1;
  const ChildDialogTemplate* templates = nullptr;
  if (type == kCommandChildDialog) {
    const auto* command = static_cast<const ChildDialogCommand*>(data);
    templates = command->templates;
    // A child that must be checked first and is refused returns 0 without opening anything.
    if (command->test_first == 1 && !child_may_open(event, static_cast<WORD>(command->ddmid))) return 0;
  } else {
    templates = static_cast<const NestedSheetCommand*>(data)->templates;
  }
  if (!templates) return -1;
  // The child starts from the opener's current snapshot, but with the live buffers the event
  // holds.
  SheetSnapshot start = opener->current;
  start.devmode = event->devmode;
  start.printer_data = event->printer_data;
  SheetContext* child = CreateSheetContext(event->window, opener->state, &start, nullptr);
  if (!child) return -1;
  // The first template's title id is set on the shared state while the child runs, and cleared on
  // every path after this point.
  if (templates[0].title_text_id) opener->state->dialog_title_id = templates[0].title_text_id;
  DialogEventFrame frame = dialog_frame(event);
  NMHDR leave{event->window, 0, PSN_KILLACTIVE};
  // A nonzero answer means a control refused to leave, such as an edit field whose validation
  // answered 2. The child is then dropped and 0 returned, with the opener still active.
  if (DeactivateDialog(event->window, 0, reinterpret_cast<LPARAM>(&leave), &frame)) {
    opener->state->dialog_title_id = 0;
    DestroySheetContext(&child);
    return 0;
  }
  INT result = 0;
  if (type == kCommandChildDialog) {
    // Only the low word of the first template's resource names the dialog. A -1 from
    // DialogBoxParamW stays -1, and any other answer is passed on.
    const INT_PTR answer = DialogBoxParamW(GetResourceModule(), MAKEINTRESOURCEW(templates[0].resource & 0xFFFF),
                                           event->window, templates[0].proc, reinterpret_cast<LPARAM>(child));
    result = answer == -1 ? -1 : static_cast<INT>(answer);
  } else {
    result = run_nested_sheet(event, static_cast<const NestedSheetCommand*>(data), child);
  }
  opener->state->dialog_title_id = 0;
  opener->state->commit_flag = FALSE;
  // A dialog that could not be made leaves the opener's settings alone.
  bool copied = false;
  // Any answer but -1, Cancel included, copies the child's current settings back. Its applied
  // settings follow only when it has both buffers.
  if (result != -1) {
    copied = CopySnapshot(&opener->current, &child->current) != 0;
    if (copied && child->applied.devmode && child->applied.printer_data) CopySnapshot(&opener->applied, &child->applied);
  }
  DestroySheetContext(&child);
  if (copied) {
    // The event is pointed at the opener's current buffers, so everything after this reads what
    // the child left.
    event->devmode = opener->current.devmode;
    event->printer_data = opener->current.printer_data;
    // PSN_SETACTIVE makes the controls show the copied settings again and, for edit fields,
    // recreates the buffers dropped on PSN_KILLACTIVE.
    NMHDR again{event->window, 0, PSN_SETACTIVE};
    ActivateDialog(event->window, 0, reinterpret_cast<LPARAM>(&again), &frame);
    // On a property page, the parent sheet is told that the page changed.
    if (event->type == kDialogTypePage)
      SendMessageW(GetParent(event->window), PSM_CHANGED, reinterpret_cast<WPARAM>(event->window), 0);
  }
  return result;
}

// ---- file dialogs ------------------------------------------------------------------------

std::u16string load_string(INT id, INT room = 260) {
  // kNone or any non-positive id gives an empty string. Up to room characters are loaded, and the
  // string is cut to the count LoadStringW returns.
  if (id == kNone || id <= 0) return {};
  std::u16string text(static_cast<size_t>(room) + 1, u'\0');
  const INT n = LoadStringW(GetResourceModule(), static_cast<UINT>(id), text.data(), room + 1);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

std::u16string setting_text(ControlEvent* event, WORD ddmid) {
  // Empty unless ddmid is nonzero and the setting reads as a type 6 value with a text pointer.
  if (!ddmid) return {};
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, event->devmode, event->printer_data, &type, &size, &value) || type != 6 || !value.ptr)
    return {};
  return ItemText(value, size);
}

// Expands "%NAME%" at the start of a folder string: the text before the
// first "%" stays, the name is replaced and what follows is dropped.
bool expand_folder(const std::u16string& text, std::u16string* out) {
  // Worked: "X%DRIVER%tail" becomes "X" plus the system directory plus "\Spool\Drivers\w32x86\3",
  // with "tail" lost. A text without "%" comes back unchanged. An unclosed "%", an unknown name or
  // a missing system directory fails.
  const size_t open = text.find(u'%');
  if (open == std::u16string::npos) {
    *out = text;
    return true;
  }
  const size_t close = text.find(u'%', open + 1);
  if (close == std::u16string::npos) return false;
  const std::u16string name = text.substr(open + 1, close - open - 1);
  WCHAR system[260] = {};
  if (!GetSystemDirectoryW(system, 260)) return false;
  std::u16string expanded = system;
  if (name == u"ICM")
    expanded += u"\\Spool\\Drivers\\Color";
  else if (name == u"DRIVER")
    expanded += u"\\Spool\\Drivers\\w32x86\\3";
  else if (name != u"SYSTEM")
    return false;
  *out = text.substr(0, open) + expanded;
  return true;
}

bool folder_accessible(const std::u16string& folder) {
  // An empty text is refused; otherwise the path must exist and be a directory.
  if (folder.empty()) return false;
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string initial_folder(ControlEvent* event, const FileDialogCommand* c, const std::u16string& file) {
  // Order of choice: first the folder setting, when it names an existing directory. Else, with no
  // folder resource, the database text, or without a text id the folder part of the start file
  // ("C:\a\b.txt" gives "C:\a"). Else the expanded folder resource. Any failure gives an empty
  // string, which leaves the dialog's initial folder unset.
  if (c->folder_ddmid) {
    const std::u16string folder = setting_text(event, c->folder_ddmid);
    if (folder_accessible(folder)) return folder;
  }
  if (c->initial_folder_id == kNone) {
    if (!c->initial_folder_text_id) {
      const size_t cut = file.rfind(u'\\');
      return cut == std::u16string::npos ? std::u16string() : file.substr(0, cut);
    }
    WCHAR* text = nullptr;
    std::u16string folder;
    if (event->database && DddGetItemString(&event->database->main, &event->database->linked,
                                            c->initial_folder_text_id, nullptr, &text) == 0 && text)
      folder = text;
    if (text) GlobalFree(text);
    return folder;
  }
  std::u16string folder;
  return expand_folder(load_string(c->initial_folder_id), &folder) ? folder : std::u16string();
}

// Bytes of the text in the ANSI code page, or -1 when it cannot be converted.
INT ansi_length(const std::u16string& text) {
  LPSTR bytes = nullptr;
  INT length = 0;
  if (!WideToMultiByteStrict(text.c_str(), &bytes, &length)) return -1;
  GlobalFree(bytes);
  return length;
}

// The message of a refused choice: 0 when the path may be stored.
INT check_chosen_path(ControlEvent* event, const FileDialogCommand* c, const OPENFILENAMEW& ofn, std::u16string* folder,
                      std::u16string* name, std::u16string* full) {
  *full = ofn.lpstrFile;
  *folder = full->substr(0, ofn.nFileOffset ? ofn.nFileOffset - 1 : 0);
  *name = full->substr(ofn.nFileOffset);
  // Worked: for "C:\d\f.txt", nFileOffset is 5 and nFileExtension is 7, so the folder is "C:\d"
  // and the name is "f.txt". With kFileCutExtension, dot is 2 and the name becomes "f". An
  // nFileExtension not past the offset skips the cut.
  if ((c->check_flags & kFileCutExtension) && ofn.nFileExtension > ofn.nFileOffset) {
    const size_t dot = static_cast<size_t>(ofn.nFileExtension - ofn.nFileOffset);
    *name = name->substr(0, dot ? dot - 1 : 0);
  }
  // Lengths are counted in ANSI bytes; a text that cannot be converted counts as too long.
  auto too_long = [](const std::u16string& text, INT maximum) {
    const INT n = ansi_length(text);
    return n < 0 || n > maximum;
  };
  // Each length check runs only when its flag is set, and the first failure answers too_long_id.
  if (((c->check_flags & kFileCheckNameLength) && too_long(*name, c->name_max)) ||
      ((c->check_flags & kFileCheckFolderLength) && too_long(*folder, c->folder_max)) ||
      ((c->check_flags & kFileCheckPathLength) && too_long(*full, c->path_max)))
    return c->too_long_id;
  // A refusal with no refused_id answers -1, so the dialog reopens without a message.
  if (c->check && !c->check(full->c_str(), event, full->c_str(), ofn.nFileOffset, ofn.nFileExtension))
    return c->refused_id == kNone ? -1 : c->refused_id;
  return 0;
}

void show_file_message(ControlEvent* event, const FileDialogCommand* c, INT id, const std::u16string& full) {
  // 0, -1 and kNone show nothing. Two ids are formatted with the limits or the path; any other id,
  // or a failed formatting, shows the plain resource string.
  if (id == kNone || id == -1 || id == 0) return;
  LPWSTR text = nullptr;
  if (id == 448)
    FormatResourceStringV(&text, 512, 448, 1, c->folder_max, c->folder_max, c->folder_max / 2, c->name_max);
  else if (id == 4716)
    FormatResourceStringV(&text, 512, 4716, full.c_str());
  if (text) {
    ShowResourceMessageBox(event->window, kMessageCaption, nullptr, MB_ICONWARNING | MB_OK, kNone, text);
    GlobalFree(text);
  } else {
    ShowResourceMessageBox(event->window, kMessageCaption, nullptr, MB_ICONWARNING | MB_OK, id, nullptr);
  }
}

// Stores a chosen name, folder or path in a setting of its maximum length
// plus one character; a longer text is refused, never cut.
bool store_text(ControlEvent* event, WORD ddmid, const std::u16string& text, INT maximum) {
  if (!ddmid) return true;
  // maximum 0 or below means 260. Worked: with maximum 8, "abc" stores 9 characters, "abc"
  // followed by six zeros, so the setting is written at its fixed size. This size check counts
  // UTF-16 units, not the ANSI bytes that check_chosen_path counts. The answer is true when
  // SetItemValue answers nonzero.
  const size_t room = static_cast<size_t>(maximum > 0 ? maximum : 260);
  if (text.size() > room) return false;
  std::u16string value = text;
  value.resize(room + 1, u'\0');
  LPCWSTR pointer = value.c_str();
  return SetItemValue(ddmid, event->devmode, event->printer_data, static_cast<DWORD>(room + 1) * sizeof(WCHAR), 6,
                      &pointer) != 0;
}

// Reopens the dialog until a choice passes the checks and is stored, or the dialog is closed. It
// answers 1 when stored, 2 when closed, and -1 on a dialog error or a null command.
INT run_file_dialog(ControlEvent* event, const ControlRecord* record, INT type, const FileDialogCommand* c) {
  if (!c) return -1;
  const std::u16string filter_text = load_string(c->filter_id, 512);
  // Filters are pairs separated by "|" in the string table.
  std::u16string filter = filter_text;
  for (char16_t& ch : filter)
    if (ch == u'|') ch = 0;
  // The common dialog wants the list to end with two zeros: this pushed zero plus the string's own
  // end. An empty filter string leaves lpstrFilter null.
  filter.push_back(0);
  const std::u16string title = load_string(c->title_id);
  const std::u16string extension = load_string(c->extension_id);
  const std::u16string start_file = setting_text(event, c->initial_file_ddmid);
  const std::u16string folder_start = initial_folder(event, c, start_file);
  INT result = 0;
  for (;;) {
    // The buffer is refilled from the start file each time, so a refused choice does not carry
    // into the next dialog.
    WCHAR file[261] = {};
    AppendTextBounded(file, start_file.c_str(), 261);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = event->window;
    ofn.hInstance = GetResourceModule();
    ofn.lpstrFilter = filter_text.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(c->filter_index);
    ofn.lpstrFile = file;
    ofn.nMaxFile = 261;
    ofn.lpstrInitialDir = folder_start.empty() ? nullptr : folder_start.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    // Flags -1 selects the default set; any other value is used as given.
    ofn.Flags = c->flags == -1 ? (OFN_READONLY | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NONETWORKBUTTON)
                               : static_cast<DWORD>(c->flags);
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    const BOOL chosen = type == kCommandOpenFile ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (!chosen) {
      // CommDlgExtendedError answering zero means the user closed the dialog (2); nonzero is a
      // dialog error (-1).
      result = CommDlgExtendedError() ? -1 : 2;
      break;
    }
    std::u16string folder, name, full;
    const INT refused = check_chosen_path(event, c, ofn, &folder, &name, &full);
    if (refused) {
      show_file_message(event, c, refused, full);
      continue;
    }
    // A choice its setting cannot hold is refused with the too-long
    // message, so the dialog that opens again says why.
    if (!store_text(event, c->name_ddmid, name, c->name_max) || !store_text(event, c->folder_ddmid, folder, c->folder_max) ||
        !store_text(event, c->path_ddmid, full, c->path_max)) {
      show_file_message(event, c, c->too_long_id, full);
      continue;
    }
    result = 1;
    break;
  }
  event->command_result = result;
  if (result == 1) {
    // The refresh list names the folder and name settings but not the full path. Three zeroed
    // slots keep it zero-ended even with both set.
    WORD* changed = static_cast<WORD*>(GlobalAlloc(GPTR, 3 * sizeof(WORD)));
    INT n = 0;
    if (changed && c->folder_ddmid) changed[n++] = c->folder_ddmid;
    if (changed && c->name_ddmid) changed[n++] = c->name_ddmid;
    if (n)
      SetRefreshRequest(event, 1, changed, record);
    else
      SafeGlobalFree(changed);
  }
  // Focus returns to the pressed control after the dialog, whatever the result.
  if (record && record->id != kDialogRecordId) SetFocus(GetDlgItem(event->window, record->id));
  return result;
}

// ---- shell -------------------------------------------------------------------------------

// The database's text record that names the model's web site.
constexpr WORD kWebSiteRecord = 29;

// With no string id, the web site text comes from the database; otherwise it comes from a string
// resource of at most 259 characters.
void run_shell_open(ControlEvent* event, const ShellOpenCommand* c) {
  if (!c) return;
  std::u16string text;
  if (c->string_id == kNone) {
    WCHAR* record = nullptr;
    if (event->database && DddReadVarRecord(&event->database->main, kWebSiteRecord, 0, &record) == 0 && record)
      text = record;
    if (record) GlobalFree(record);
  } else {
    text = load_string(c->string_id, 259);
  }
  // An empty text opens nothing, and ShellExecuteW's answer is not checked.
  if (text.empty()) return;
  ShellExecuteW(nullptr, u"open", text.c_str(), u"", u"", SW_SHOW);
}

}  // namespace

// Answers 1 only for a null item and 0 otherwise. The results of restoring defaults, child dialogs
// and file dialogs go to event->command_result instead.
INT RunCommandItem(ControlEvent* event, UINT, WPARAM wParam, LPARAM, const ControlRecord* record,
                   const CommandItem* item) {
  if (!item) return 1;
  // event->command holds the running command until it is cleared below, so the handlers it reaches
  // can tell which command runs. Edit fields skip validation while it is kCommandCancel.
  event->command = item->type;
  DialogEventFrame frame = dialog_frame(event);
  switch (item->type) {
    case kCommandOk: run_ok(event, wParam, &frame); break;
    case kCommandCancel: run_cancel(event, wParam, &frame); break;
    case kCommandDefaults: run_restore_defaults(event, record); break;
    case kCommandChildDialog:
    // open_child's answer is stored here, while run_restore_defaults and run_file_dialog set
    // command_result themselves.
    case kCommandNestedSheet: event->command_result = open_child(event, item->type, item->data); break;
    case kCommandHelp: {
      // Context help with the dialog's own topic, as the sheet's Help button.
      NMHDR help{event->window, 0, static_cast<UINT>(PSN_HELP)};
      ShowDialogHelp(event->window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help), event->kind);
      break;
    }
    case kCommandOpenFile:
    case kCommandSaveFile:
      run_file_dialog(event, record, item->type, static_cast<const FileDialogCommand*>(item->data));
      break;
    case kCommandShellOpen: run_shell_open(event, static_cast<const ShellOpenCommand*>(item->data)); break;
    case kCommandEnd11: EndDialog(event->window, 11); break;
    default: break;
  }
  event->command = 0;
  return 0;
}
