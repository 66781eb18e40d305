// Commit on OK and Apply, restoring on Cancel, and the snapshots they keep.
#include <algorithm>

#include "control_handlers.h"
#include "pi/security_marking.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_texts.h"
#include "settings/constraints/settings_validation.h"
#include "settings/database/ddd_file.h"
#include "settings/devmode/driver_devmode.h"
#include "settings/devmode/paper_selection.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/stores/printer_data_kinds.h"
#include "settings/stores/user_registry_values.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/registry.h"

namespace {

// Item read as a switch in CommitSheet: a nonzero value makes check_marking run, and check_marking
// writes 0 here when the check cannot run.
constexpr WORD kMarkingSwitch = 1339;
// Item whose value must be text (type 6) with a pointer; that text is the second argument of
// Sealmark_OpenSession.
constexpr WORD kMarkingBlock = 259;
// Answers of Sealmark_CheckConflict: only these two are mapped, and every other answer falls to
// the fallback at the end of check_marking.
constexpr INT kMarkingAccepted = 1;
constexpr INT kMarkingConflict = 4;

// Sets result_flag so that a later ResetSheet on a page reports OK again, then reports CPSUI_OK
// through the first page handle; the report is skipped when there is no callback or no page
// handles.
void report_ok(SheetState* state) {
  state->result_flag = TRUE;
  auto callback = reinterpret_cast<PFNCOMPROPSHEET>(state->compstui_callback);
  if (callback && state->page_handles)
    callback(state->compstui_handle, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(state->page_handles[0]), CPSUI_OK);
}

// The security-marking check of a commit: 1 go on, 2 refused.
INT check_marking(HWND window, SheetContext* context) {
  SheetState* state = context->state;
  SheetSnapshot& now = context->current;
  // The -101 start value is kept when the printer info, the block item, the session or the
  // collected list is missing, and it leads to the fallback below.
  INT answer = -101;
  BYTE* info = AllocGetPrinter(state->printer, 1);
  WORD type = 0;
  DWORD size = 0;
  ItemValue block{};
  const bool have_block = GetItemValue(kMarkingBlock, now.devmode, now.printer_data, &type, &size, &block) == 0;
  if (info && have_block && type == 6 && block.ptr) {
    SealmarkSession* session = nullptr;
    if (Sealmark_OpenSession(reinterpret_cast<PRINTER_INFO_1W*>(info)->pName, static_cast<LPCWSTR>(block.ptr), 0,
                             &session) == 1) {
      SealmarkIdList list{};
      if (Sealmark_CollectDriverSettings(session, now.devmode, now.printer_data, &list) == 1) {
        const SealmarkSettings settings{now.marking_size, now.marking, 0, nullptr};
        answer = Sealmark_CheckConflict(window, session, &list, &settings);
      }
      // The collected list is freed whatever the check answered.
      Sealmark_FreeIdList(&list);
      Sealmark_CloseSession(session);
    }
  }
  SafeGlobalFree(info);
  // A conflict refuses the commit; CommitSheet then returns 2 before anything is saved.
  if (answer == kMarkingAccepted) return 1;
  if (answer == kMarkingConflict) return 2;
  // The check could not run: the user is told that marking is off for
  // these settings, and the opening marking data comes back.
  ShowResourceMessageBox(window, 265, nullptr, MB_ICONWARNING, 3904, nullptr);
  const DWORD off = 0;
  // Writes 0 as a 4-byte value of type 1 into the switch, so the next commit skips the check.
  SetItemValueRaw(kMarkingSwitch, now.devmode, now.printer_data, 1, 4, &off);
  // The current marking is dropped before the opening one is copied; if the opening has none or
  // the allocation fails, current ends with no marking and a size of 0.
  SafeGlobalFree(now.marking);
  now.marking = nullptr;
  now.marking_size = 0;
  const SheetSnapshot& opening = context->initial;
  if (opening.marking && opening.marking_size) {
    now.marking = static_cast<BYTE*>(GlobalAlloc(GPTR, opening.marking_size));
    if (now.marking) {
      std::copy(opening.marking, opening.marking + opening.marking_size, now.marking);
      now.marking_size = opening.marking_size;
    }
  }
  // Returns 1 after the fallback, so the commit still goes on.
  return 1;
}

}  // namespace

// With use_opening FALSE the applied snapshot is the source when one exists (its devmode is set
// only after CreateSheetContext got a third snapshot or an Apply saved one), else the initial one.
// So a Cancel before any Apply returns the sheet to its opening settings, and after an Apply it
// returns to what was applied.
INT RestoreCurrentSnapshot(SheetContext* context, BOOL use_opening) {
  if (!context) return 0;
  const SheetSnapshot* source = (!use_opening && context->applied.devmode) ? &context->applied : &context->initial;
  return CopySnapshot(&context->current, source);
}

// Called on Apply so that a later Cancel restores to this point rather than to the opening
// settings.
INT SaveAppliedSnapshot(SheetContext* context) {
  return context ? CopySnapshot(&context->applied, &context->current) : 0;
}

// Returns 1 without work when the sheet has no database, and 0 at the first step that fails. Item
// 8 is read as the paper code; a typed value of 256 takes the custom path, which copies the stored
// custom size and ORs 0x0C into item 6 before the shared sync steps run.
INT FinalizeSettings(HWND window, void* devmode, void* printer_data) {
  const SheetState* state = GetSheetState(window);
  DddHandle* database = state ? state->database : nullptr;
  if (!database) return 1;
  WORD type = 0;
  DWORD size = 0;
  ItemValue paper{};
  if (GetItemValue(8, devmode, printer_data, &type, &size, &paper)) return 0;
  const bool custom = GetTypedValue(type, &paper) == 256;
  if (custom && !CopyStoredCustomSize(0, devmode, printer_data)) return 0;
  if (custom) {
    ItemValue fields{};
    if (GetItemValue(6, devmode, printer_data, &type, &size, &fields)) return 0;
    DWORD f = static_cast<DWORD>(GetTypedValue(type, &fields)) | 0x0C;
    if (!SetItemValue(6, devmode, printer_data, static_cast<DWORD>(-1), type, &f)) return 0;
  }
  // The form name follows the paper code, then the derived settings and
  // the DEVMODE's field bits follow what the sheet changed: the public
  // TrueType option follows the sheet's choice (292).
  if (!SyncFormName(database, state->printer, devmode, printer_data) ||
      !SyncTrueTypeOption(devmode, printer_data, 292) ||
      !ApplyPositionGroup(devmode, printer_data) || !SyncIcmMethod(devmode, printer_data) ||
      !UpdateCollateFieldBit(database, devmode, printer_data) || !SyncColorSettings(devmode, printer_data) ||
      !SyncScaleFieldBit(devmode, printer_data))
    return 0;
  // Paper dimension bits are synced only when the paper is not custom, since the custom path set
  // them from the stored size.
  if (!custom && !SyncPaperDimensionBits(devmode, printer_data)) return 0;
  return 1;
}

// commit_flag makes the save work run only once, however many pages receive the notification. On a
// page, a refused marking check returns 2, the SelPosition value under Favorite is deleted, the
// settings are finalized (their result is not checked) and OK is reported. Other types only mark
// the sheet changed. Every call then forwards a PSN_APPLY to the controls.
INT CommitSheet(ControlEvent* event, HWND window, UINT message, WPARAM wParam, PSHNOTIFY* notify,
                const ControlRecord* records, INT count, WORD type) {
  SheetContext* context = GetSheetContext(window);
  SheetState* state = context ? context->state : nullptr;
  if (!state) return 0;
  // Only the dialog tooltip is cleared here; ResetSheet clears the tooltip that matches its type.
  if (type != kDialogTypePage) state->dialog_tooltip = nullptr;
  if (!state->commit_flag) {
    if (type == kDialogTypePage) {
      WORD vtype = 0;
      DWORD size = 0;
      ItemValue marking{};
      if (GetItemValue(kMarkingSwitch, context->current.devmode, context->current.printer_data, &vtype, &size, &marking))
        return 0;
      if (GetTypedValue(vtype, &marking) && check_marking(window, context) == 2) return 2;
      HKEY favorite = nullptr;
      if (OpenUserRegistryKey(state->printer, state->database, u"Favorite", &favorite) == 1 && favorite) {
        RegDeleteValueW(favorite, u"SelPosition");
        RegCloseKey(favorite);
      }
      FinalizeSettings(window, context->current.devmode, context->current.printer_data);
      report_ok(state);
      // A zero lParam means Apply rather than OK. If saving the snapshot fails, the return comes
      // before commit_flag is set, so a later call runs the save work again.
      if (notify && !notify->lParam && !SaveAppliedSnapshot(context)) return 0;
    } else if (event && event->owner) {
      // PSM_CHANGED to the owner's parent enables the sheet's Apply button for the owning page.
      SendMessageW(GetParent(event->owner), PSM_CHANGED, reinterpret_cast<WPARAM>(event->owner), 0);
    }
    state->commit_flag = TRUE;
  }
  INT result = 0;
  if (event && event->kind >= 0 && event->kind < kDialogKindCount) {
    PSHNOTIFY apply{};
    // The caller's notification is copied and its code forced to PSN_APPLY, so the controls see an
    // apply even when the call comes from another message.
    if (notify) apply = *notify;
    apply.hdr.code = PSN_APPLY;
    result = DispatchToControls(event, message, wParam, reinterpret_cast<LPARAM>(&apply), records, count, 0);
    ReleaseControlStates(event, records, count);
    // Marks the control set for a rebuild once ReleaseControlStates has dropped the states the
    // controls held.
    if (ControlSet* set = GetDialogControlSet(window, event->kind)) set->rebuild = 1;
  }
  return result;
}

// The counterpart of CommitSheet for Cancel. The first call while commit_flag is clear restores
// current from the applied or initial snapshot. If OK had already been reported, a page reports it
// again. The controls are reloaded from the restored values and then get PSN_RESET.
void ResetSheet(ControlEvent* event, HWND window, UINT message, WPARAM wParam, NMHDR* notify,
                const ControlRecord* records, INT count, WORD type) {
  SheetContext* context = GetSheetContext(window);
  SheetState* state = context ? context->state : nullptr;
  if (!state) return;
  if (type == kDialogTypePage)
    state->page_tooltip = nullptr;
  else
    state->dialog_tooltip = nullptr;
  if (!state->commit_flag) {
    RestoreCurrentSnapshot(context, FALSE);
    state->commit_flag = TRUE;
    if (type == kDialogTypePage && state->result_flag) report_ok(state);
  }
  if (event && event->kind >= 0 && event->kind < kDialogKindCount) {
    // The event's settings pair points at the restored snapshot now.
    event->devmode = context->current.devmode;
    event->printer_data = context->current.printer_data;
    // UM_RESTORE_CONTROLS goes first, so the controls hold the restored values before they handle
    // PSN_RESET.
    DispatchToControls(event, UM_RESTORE_CONTROLS, wParam, reinterpret_cast<LPARAM>(notify), records, count, 0);
    NMHDR reset{};
    if (notify) reset = *notify;
    reset.code = PSN_RESET;
    DispatchToControls(event, message, wParam, reinterpret_cast<LPARAM>(&reset), records, count, 0);
    ReleaseControlStates(event, records, count);
    if (ControlSet* set = GetDialogControlSet(window, event->kind)) set->rebuild = 1;
  }
}
