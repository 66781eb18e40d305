// Binding controls to settings while a dialog is open: the ControlStates
// with their setting slots, the sheet's shared ItemInfos, the constraint
// state of each setting and choice, the change of a setting from a
// control, and the refresh of the dialog after it.
#include <algorithm>
#include <cstring>
#include <utility>

#include "control_handlers.h"
#include "fax/key_list.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_fonts.h"
#include "property_sheets/engine/sheet_texts.h"
#include "settings/common/module_state.h"
#include "settings/constraints/conflict_check.h"
#include "settings/constraints/conflict_messages.h"
#include "settings/constraints/conflict_report.h"
#include "settings/constraints/settings_validation.h"
#include "settings/database/ddd_file.h"
#include "settings/database/model_config.h"
#include "settings/items/item_info.h"
#include "settings/items/setting_items.h"
#include "win/memory.h"

namespace {

// Indices into the context's lists: ControlStates keyed by record id and window, and
// ConstraintEntries keyed by setting.
constexpr INT kStatesList = 3;
constexpr INT kConstraintsList = 4;
// Value type of text settings, whose slot values are compared through ItemText.
constexpr WORD kTypeText = 6;

// Constraint state of one setting: a report for the setting as a whole and, for list settings, one
// report per choice.
struct ConstraintEntry {
  WORD ddmid;
  // Fixed when the entry is created, and never negative.
  INT choices;
  ConflictReport* report;
  ConflictReport** choice_reports;
};

// Null when the window has no context.
KeyList* context_list(HWND window, INT which) {
  SheetContext* context = GetSheetContext(window);
  return context ? context->lists[which] : nullptr;
}

// The ItemInfo cache lives in the sheet state's dialog tables, so all dialogs that reach the same
// state share it.
KeyList* item_cache(HWND window) {
  const SheetState* state = GetSheetState(window);
  return state && state->dialog_tables ? state->dialog_tables->item_infos : nullptr;
}

// Returns a setting's ItemInfo and adds one reference. A cached entry is reused; otherwise an info
// is built with the sheet's unit options and face choices and cached with a count of 1. Returns
// null when there is no cache, the build fails or the entry cannot be stored.
ItemInfo* acquire_item(HWND window, ControlEvent* event, WORD ddmid) {
  KeyList* cache = item_cache(window);
  if (!cache) return nullptr;
  if (auto* entry = static_cast<CachedItem*>(KeyList_FindData(cache, ddmid, kKeyListAnyKey2))) {
    ++entry->references;
    return entry->info;
  }
  const SheetState* state = GetSheetState(window);
  ConflictMessageOptions options{};
  GetConflictMessageOptions(state, &options);
  ItemInfoOptions item_options{};
  item_options.inches = options.inches;
  item_options.tenths = options.tenths;
  // state is not null here, since the cache is only reached through it.
  item_options.printer = state->printer;
  AddSheetFaceChoices(state, ddmid, &item_options);
  ItemInfo* info = BuildItemInfo(event->database, ddmid, event->devmode, event->printer_data, GetResourceModule(),
                                 &item_options);
  if (!info) return nullptr;
  auto* entry = static_cast<CachedItem*>(GlobalAlloc(GPTR, sizeof(CachedItem)));
  // On failure both the new entry and the built info are freed, so nothing stays half cached.
  if (!entry || !KeyList_Push(cache, ddmid, 0xFFFF, entry)) {
    SafeGlobalFree(entry);
    ItemInfo_Free(info);
    return nullptr;
  }
  *entry = CachedItem{ddmid, info, 1};
  return info;
}

// Drops one reference; the info is freed and its entry removed when the count reaches 0. For
// example, two records bound to one setting give a count of 2, and the first release leaves the
// info cached.
void release_item(HWND window, WORD ddmid) {
  KeyList* cache = item_cache(window);
  auto* entry = static_cast<CachedItem*>(KeyList_FindData(cache, ddmid, kKeyListAnyKey2));
  if (!entry || --entry->references > 0) return;
  ItemInfo_Free(entry->info);
  KeyList_Remove(cache, ddmid, kKeyListAnyKey2);
  GlobalFree(entry);
}

// Used both for complete entries and for ones create_constraint could not finish; GPTR zero-fills,
// so reports never created are null.
void free_constraint(ConstraintEntry* entry) {
  FreeConflictReport(entry->report);
  if (entry->choice_reports) {
    for (INT i = 0; i < entry->choices; ++i) FreeConflictReport(entry->choice_reports[i]);
    GlobalFree(entry->choice_reports);
  }
  GlobalFree(entry);
}

// An existing entry for the setting is kept as it is, so its choice count stays the one from the
// first creation. A negative count is stored as 0, and any failed allocation or push frees
// everything made here.
bool create_constraint(HWND window, WORD ddmid, INT choices) {
  KeyList* list = context_list(window, kConstraintsList);
  if (!list) return false;
  if (KeyList_FindData(list, ddmid, kKeyListAnyKey2)) return true;
  auto* entry = static_cast<ConstraintEntry*>(GlobalAlloc(GPTR, sizeof(ConstraintEntry)));
  if (!entry) return false;
  entry->ddmid = ddmid;
  entry->choices = choices > 0 ? choices : 0;
  entry->report = NewConflictReport();
  bool ok = entry->report != nullptr;
  if (ok && entry->choices) {
    entry->choice_reports =
        static_cast<ConflictReport**>(GlobalAlloc(GPTR, sizeof(ConflictReport*) * static_cast<SIZE_T>(entry->choices)));
    ok = entry->choice_reports != nullptr;
    // Stops at the first report that cannot be made.
    for (INT i = 0; ok && i < entry->choices; ++i) ok = (entry->choice_reports[i] = NewConflictReport()) != nullptr;
  }
  if (!ok || !KeyList_Push(list, ddmid, 0xFFFF, entry)) {
    free_constraint(entry);
    return false;
  }
  return true;
}

ConstraintEntry* find_constraint(HWND window, WORD ddmid) {
  return static_cast<ConstraintEntry*>(KeyList_FindData(context_list(window, kConstraintsList), ddmid, kKeyListAnyKey2));
}

// Frees the slot array and the state; null is ignored.
void free_state(ControlState* state) {
  if (!state) return;
  SafeGlobalFree(state->slots);
  GlobalFree(state);
}

// Evaluates one setting (and its choices) into its constraint entry.
bool recheck_setting(ControlEvent* event, WORD ddmid, WORD flag, const SettingSlot* slot) {
  ItemInfo* info = GetItemInfo(event->window, ddmid);
  ConstraintEntry* entry = find_constraint(event->window, ddmid);
  const SheetState* state = GetSheetState(event->window);
  // Nothing to check (no info, entry or state) counts as success; a failing check or an unusable
  // setting gives false, which stops the caller's recheck.
  if (!info || !entry || !state) return true;
  if (CheckSettingChange(kCheckModeAll, state->printer, event->database, event->devmode, event->printer_data,
                         event->changed, ddmid, info->value_type, nullptr, entry->report, nullptr, 0))
    return false;
  if (info->kind == kItemKindUnusable) return false;
  // Number and text settings have only the whole-setting report.
  if (info->kind == kItemKindNumber || info->kind == kItemKindText) return true;
  // Bounded by both counts, since RebuildItemInfo can replace the info while the entry keeps the
  // count from its creation.
  for (INT i = 0; i < entry->choices && i < info->count; ++i) {
    // On a change only the slot's current choice is evaluated again; on activation every choice
    // is.
    if (flag == kRecheckOnChange && (!slot || slot->choice != i)) continue;
    CheckSettingChange(kCheckModeView, state->printer, event->database, event->devmode, event->printer_data,
                       event->changed, ddmid, info->value_type, ItemInfo_GetChoiceAt(info, i), entry->choice_reports[i],
                       nullptr, 0);
  }
  return true;
}

// The availability kinds that allow a setting to become a control's current one.
bool usable_kind(INT kind) { return kind == 0 || kind == 14 || kind == 15; }

}  // namespace

// Null when the setting is not cached or the window has no cache.
ItemInfo* GetItemInfo(HWND window, WORD ddmid) {
  auto* entry = static_cast<CachedItem*>(KeyList_FindData(item_cache(window), ddmid, kKeyListAnyKey2));
  return entry ? entry->info : nullptr;
}

// Builds the setting's info again and swaps it into the cached entry, keeping its reference count.
// Returns 0 and keeps the old info when there is no entry or the build fails.
INT RebuildItemInfo(ControlEvent* event, WORD ddmid) {
  KeyList* cache = item_cache(event->window);
  auto* entry = cache ? static_cast<CachedItem*>(KeyList_FindData(cache, ddmid, kKeyListAnyKey2)) : nullptr;
  if (!entry) return 0;
  const SheetState* state = GetSheetState(event->window);
  ConflictMessageOptions options{};
  GetConflictMessageOptions(state, &options);
  ItemInfoOptions item_options{};
  item_options.inches = options.inches;
  item_options.tenths = options.tenths;
  item_options.printer = state->printer;
  AddSheetFaceChoices(state, ddmid, &item_options);
  ItemInfo* info = BuildItemInfo(event->database, ddmid, event->devmode, event->printer_data, GetResourceModule(),
                                 &item_options);
  if (!info) return 0;
  ItemInfo_Free(entry->info);
  entry->info = info;
  return 1;
}

ConflictReport* GetSettingReport(HWND window, WORD ddmid) {
  ConstraintEntry* entry = find_constraint(window, ddmid);
  return entry ? entry->report : nullptr;
}

// Overwrites the setting's availability kind; returns 0 when the setting has no constraint entry.
INT SetSettingUiState(HWND window, WORD ddmid, WORD kind) {
  ConflictReport* report = GetSettingReport(window, ddmid);
  if (!report) return 0;
  report->kind = kind;
  return 1;
}

ConflictReport* GetChoiceReport(HWND window, WORD ddmid, INT choice) {
  ConstraintEntry* entry = find_constraint(window, ddmid);
  // Null for a choice outside 0 to choices - 1.
  if (!entry || choice < 0 || choice >= entry->choices) return nullptr;
  return entry->choice_reports[choice];
}

// Configured flags win over the rules and are checked in the order 0x4, 0x8, 0x10, so 0x4 gives 6
// (kHiddenKind below) even when 0x8 is also set. Without such flags the result is the report's
// kind, or -1 when the setting has no entry.
INT GetSettingAvailability(HWND window, WORD ddmid) {
  const SheetState* state = GetSheetState(window);
  if (state && state->database && state->database->config) {
    WORD flags = 0;
    if (FindConfiguredItemFlags(ddmid, state->database->config, &flags)) {
      if (flags & 0x4) return 6;
      if (flags & 0x8) return 1;
      if (flags & 0x10) return 0;
    }
  }
  const ConflictReport* report = GetSettingReport(window, ddmid);
  return report ? report->kind : -1;
}

ControlState* FindControlState(HWND window, const ControlRecord* record) {
  if (!record) return nullptr;
  // Keyed by record id and window handle, so the same record in two open dialogs has two states.
  return static_cast<ControlState*>(KeyList_FindData(context_list(window, kStatesList), static_cast<DWORD>(record->id),
                                                     static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window))));
}

// For each record with settings, makes a state with one slot per setting (or keeps one already
// there) and acquires each setting's info and constraint entry. On failure the records handled so
// far are released and 0 is returned.
INT CreateControlStates(HWND window, ControlEvent* event, const ControlRecord* records, INT count) {
  KeyList* states = context_list(window, kStatesList);
  if (!states || !records) return 0;
  const DWORD key2 = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window));
  for (INT r = 0; r < count; ++r) {
    const ControlRecord& record = records[r];
    if (!record.setting_count) continue;
    if (!FindControlState(window, &record)) {
      auto* state = static_cast<ControlState*>(GlobalAlloc(GPTR, sizeof(ControlState)));
      if (state) {
        state->id = record.id;
        state->current = kNoCurrent;
        state->slots = static_cast<SettingSlot*>(
            GlobalAlloc(GPTR, sizeof(SettingSlot) * static_cast<SIZE_T>(record.setting_count)));
      }
      if (!state || !state->slots || !KeyList_Push(states, static_cast<DWORD>(record.id), key2, state)) {
        free_state(state);
        // This state was not stored, so only the records before this one are released.
        ReleaseControlStates(event, records, r);
        return 0;
      }
      for (INT i = 0; i < record.setting_count; ++i) {
        state->slots[i].ddmid = RefDdmid(record.settings[i]);
        // No choice is matched until SelectCurrentChoices runs.
        state->slots[i].choice = -1;
      }
    }
    for (INT i = 0; i < record.setting_count; ++i) {
      const WORD ddmid = RefDdmid(record.settings[i]);
      ItemInfo* info = acquire_item(window, event, ddmid);
      // A setting the model does not have is skipped without error.
      if (info && !create_constraint(window, ddmid, info->count)) {
        // This record's state is stored, so it is released too.
        ReleaseControlStates(event, records, r + 1);
        return 0;
      }
    }
  }
  return 1;
}

// Frees each record's state and, for each of its settings that still has info, drops one info
// reference and frees the setting's constraint entry.
void ReleaseControlStates(ControlEvent* event, const ControlRecord* records, INT count) {
  if (!event || !records) return;
  HWND window = event->window;
  const DWORD key2 = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window));
  KeyList* states = context_list(window, kStatesList);
  KeyList* constraints = context_list(window, kConstraintsList);
  for (INT r = 0; r < count; ++r) {
    const ControlRecord& record = records[r];
    if (!record.setting_count) continue;
    ControlState* state = FindControlState(window, &record);
    if (!state) continue;
    free_state(state);
    KeyList_Remove(states, static_cast<DWORD>(record.id), key2);
    for (INT i = 0; i < record.setting_count; ++i) {
      const WORD ddmid = RefDdmid(record.settings[i]);
      if (!GetItemInfo(window, ddmid)) continue;
      release_item(window, ddmid);
      if (auto* entry = static_cast<ConstraintEntry*>(KeyList_FindData(constraints, ddmid, kKeyListAnyKey2))) {
        free_constraint(entry);
        KeyList_Remove(constraints, ddmid, kKeyListAnyKey2);
      }
    }
  }
}

INT GetCurrentRefIndex(HWND window, const ControlRecord* record) {
  if (!record) return -1;
  // A single-setting record always uses slot 0, whatever its state holds.
  if (record->setting_count == 1) return 0;
  const ControlState* state = FindControlState(window, record);
  return state ? state->current : -1;
}

SettingSlot* GetCurrentSlot(HWND window, const ControlRecord* record) {
  ControlState* state = FindControlState(window, record);
  const INT i = GetCurrentRefIndex(window, record);
  // Null when there is no state or the current index falls outside the slots.
  if (!state || i < 0 || i >= record->setting_count) return nullptr;
  return &state->slots[i];
}

// Reads each slot's value from devmode and printer data; pseudo settings have no stored value and
// are skipped. A read error stops with 0.
INT ReloadControlValues(ControlEvent* event, const ControlRecord* records, INT count) {
  if (!event || !records) return 0;
  for (INT r = 0; r < count; ++r) {
    ControlState* state = FindControlState(event->window, &records[r]);
    if (!state) continue;
    for (INT i = 0; i < records[r].setting_count; ++i) {
      SettingSlot& slot = state->slots[i];
      if (slot.ddmid >= kPseudoSettingBase) continue;
      if (GetItemValue(slot.ddmid, event->devmode, event->printer_data, &slot.type, &slot.size, &slot.value))
        return 0;
    }
  }
  return 1;
}

// For each state: drops a current setting that is no longer usable, takes the first usable slot
// with info when none is current, and matches each slot's value to its list choices. For example,
// with availabilities 1, 0, 14 and no current setting, slot 1 becomes current.
INT SelectCurrentChoices(ControlEvent* event, const ControlRecord* records, INT count) {
  if (!event || !records) return 0;
  HWND window = event->window;
  for (INT r = 0; r < count; ++r) {
    ControlState* state = FindControlState(window, &records[r]);
    if (!state) continue;
    // The empty placeholder a page chose stays current: the list stands
    // for no setting until the page's handler picks one.
    if (state->current != kNoCurrent && state->slots[state->current].ddmid != kEmptyPseudoSetting &&
        !usable_kind(GetSettingAvailability(window, state->slots[state->current].ddmid)))
      state->current = kNoCurrent;
    for (INT i = 0; i < records[r].setting_count; ++i) {
      SettingSlot& slot = state->slots[i];
      ItemInfo* info = GetItemInfo(window, slot.ddmid);
      if (!info) continue;
      if (state->current == kNoCurrent && usable_kind(GetSettingAvailability(window, slot.ddmid))) state->current = i;
      // Reset first, so a value that matches no choice leaves -1.
      slot.choice = -1;
      if (info->kind == kItemKindList || info->kind == kItemKindNumberedList)
        for (LONG c = 0; c < info->count; ++c)
          // A text choice is matched with the text the slot points to.
          if (info->value_type == kTypeText
                  ? ItemText(slot.value, slot.size) == static_cast<LPCWSTR>(ItemInfo_GetChoiceAt(info, c))
                  : GetTypeCompare(info->value_type, ItemInfo_GetChoiceAt(info, c), &slot.value) == 0) {
            slot.choice = static_cast<INT>(c);
            break;
          }
    }
    // A single-setting record gets slot 0 even when its setting is not usable.
    if (state->current == kNoCurrent && records[r].setting_count == 1) state->current = 0;
  }
  return 1;
}

// Rechecks only the settings whose reference flags contain flag; the first failure stops with 0.
INT RecheckControlConstraints(ControlEvent* event, const ControlRecord* records, INT count, WORD flag) {
  if (!event || !records) return 0;
  for (INT r = 0; r < count; ++r) {
    const ControlState* state = FindControlState(event->window, &records[r]);
    if (!state) continue;
    for (INT i = 0; i < records[r].setting_count; ++i)
      if ((RefFlags(records[r].settings[i]) & flag) && !recheck_setting(event, state->slots[i].ddmid, flag, &state->slots[i]))
        return 0;
  }
  return 1;
}

// Brings a dialog up to date after a change; returns 0 without a control set or when a step fails.
INT RefreshPageControls(ControlEvent* event, const WORD* changed) {
  if (!event) return 0;
  HWND window = event->window;
  event->message = UM_REFRESH_CONTROLS;
  if (event->type == kDialogTypePage)
    SendMessageW(GetParent(window), PSM_CHANGED, reinterpret_cast<WPARAM>(window), 0);
  const ControlSet* set = GetDialogControlSet(window, event->kind);
  if (!set) return 0;
  // Same order as activation, with the recheck limited to settings flagged kRecheckOnChange.
  if (!ReloadControlValues(event, set->records, set->count) || !SelectCurrentChoices(event, set->records, set->count) ||
      !RecheckControlConstraints(event, set->records, set->count, kRecheckOnChange) ||
      !SelectCurrentChoices(event, set->records, set->count))
    return 0;
  DispatchToControls(event, UM_REFRESH_CONTROLS, 0, reinterpret_cast<LPARAM>(changed), set->records, set->count, 0);
  static constexpr WORD kNothingChanged[] = {0};
  // A null list becomes an empty one, so labels of single-setting records are left as they are and
  // only records with several settings are updated.
  UpdateControlLabels(event, set->records, set->count, changed ? changed : kNothingChanged);
  return 1;
}

// Steps a list setting to the next choice its report allows, wrapping round; only the first
// allowed choice is tried. Returns 1 when the choice changed or stayed the same, 0 otherwise.
INT CycleToNextChoice(ControlEvent* event, const ControlRecord* record) {
  if (!event || !record) return 0;
  const SettingSlot* slot = GetCurrentSlot(event->window, record);
  ItemInfo* info = slot ? GetItemInfo(event->window, slot->ddmid) : nullptr;
  if (!info || (info->kind != kItemKindList && info->kind != kItemKindNumberedList) || info->count <= 0) return 0;
  // A drop-down list's choices are judged afresh before one is taken.
  if (record->kind == kControlDropDown && !recheck_setting(event, slot->ddmid, kRecheckOnActivate, slot))
    return 0;
  // Only a setting with availability 0 may be stepped.
  if (GetSettingAvailability(event->window, slot->ddmid) != 0) return 0;
  const LONG count = info->count;
  for (LONG step = 1; step <= count; ++step) {
    // Starts after the current choice: with 4 choices and choice 2 the order is 3, 0, 1, 2; with
    // no choice (-1) the search starts at 0.
    const INT choice = static_cast<INT>((slot->choice + step + count) % count);
    const ConflictReport* report = GetChoiceReport(event->window, slot->ddmid, choice);
    // A choice without a report counts as kind 0.
    const INT kind = report ? report->kind : 0;
    if (kind != 0 && kind != 4 && kind != 9) continue;
    // Arriving back at the current choice means no other choice is allowed, so nothing changes.
    if (choice == slot->choice) return 1;
    WORD* changed = nullptr;
    const INT result =
        OnControlValueChanged(event, record, slot, info->value_type, ItemInfo_GetChoiceAt(info, choice), &changed);
    if (result == 1) {
      // The step comes from outside the control (a click on a picture), so
      // the control shows the new choice as after a change elsewhere: the
      // refresh is the dialog's own.
      const ControlRecord* origin = FindControlById(event->window, event->kind, kDialogRecordId);
      SetRefreshRequest(event, 1, changed, origin ? origin : record);
      return 1;
    }
    // A refused change frees the list; an unchanged value (3) still counts as success.
    SafeGlobalFree(changed);
    return result == 3 ? 1 : 0;
  }
  return 0;
}

INT OnControlValueChanged(ControlEvent* event, const ControlRecord* record, const SettingSlot* slot, WORD type,
                          const void* value, WORD** changed) {
  // Uses the setting's cached info.
  return OnValueChangedAsItem(event, record, slot, type, value, changed, nullptr);
}

INT OnValueChangedAsItem(ControlEvent* event, const ControlRecord* /*record*/, const SettingSlot* slot, WORD type,
                         const void* value, WORD** changed, const ItemInfo* as_item) {
  // Returns 1 when the value is stored (changed then holds the list of changed settings), 3 when
  // it is already current, 2 when the change is refused, and -1 on an error or a failed check.
  if (!event || !slot || !value || !changed) return -1;
  *changed = nullptr;
  SheetState* state = GetSheetState(event->window);
  if (!event->window || !state) return -1;
  // A change made while another is being resolved is refused with 2; the guard below clears the
  // flag on every return after it is set.
  if (state->change_guard) return 2;
  state->change_guard = TRUE;
  struct Guard {
    SheetState* s;
    ~Guard() { s->change_guard = FALSE; }
  } guard{state};
  if (state->database && IsItemEnforced(slot->ddmid, state->database->config)) return 2;
  // A number goes to the settings in the type the setting stores.
  const void* choice_value = value;
  ItemValue converted{};
  if (type != kTypeText && slot->type && slot->type != kTypeText && slot->type != type) {
    const LONG n = GetTypedValue(type, value);
    // For example, a 1-byte slot given the number 300 stores 44, the low byte.
    if (slot->size == 1)
      converted.b = static_cast<BYTE>(n);
    else if (slot->size == 2)
      converted.w = static_cast<WORD>(n);
    else
      converted.l = n;
    value = &converted;
    type = slot->type;
  }
  // A text is compared with the text the slot points to.
  if (type == kTypeText ? ItemText(slot->value, slot->size) == static_cast<LPCWSTR>(value)
                        : GetTypeCompare(type, value, &slot->value) == 0)
    return 3;
  const ItemInfo* info = as_item ? as_item : GetItemInfo(event->window, slot->ddmid);
  ConstraintEntry* entry = find_constraint(event->window, slot->ddmid);
  // Returns -1 without info, a constraint entry, a devmode or printer data.
  if (!info || !entry || !event->devmode || !event->printer_data) return -1;
  ConflictReport* report = nullptr;
  WORD check_mode = kCheckModeChange;
  if (info->kind == kItemKindUnusable) return -1;
  if (info->kind == kItemKindNumber || info->kind == kItemKindText) {
    report = entry->report;
  } else {
    INT found = -1;
    for (LONG c = 0; c < info->count && found < 0; ++c)
      if (GetTypeCompare(info->value_type, ItemInfo_GetChoiceAt(info, c), choice_value) == 0) found = static_cast<INT>(c);
    // A value that is not a choice, or a choice index the entry has no report for, is an error.
    if (found < 0 || found >= entry->choices) return -1;
    report = entry->choice_reports[found];
    check_mode = kCheckModeView;
  }
  if (CheckSettingChange(check_mode, state->printer, event->database, event->devmode, event->printer_data, nullptr,
                         slot->ddmid, type, value, report, nullptr, 0))
    return -1;
  // changed receives the list of settings the resolution changed.
  const INT code = ResolveSettingChange(event->window, state->printer, FALSE, event->database, event->devmode,
                                        event->printer_data, slot->ddmid, type, value, changed, report);
  if (code == 4) {
    // What resolution stored stays stored and is reported (so that the
    // dialog shows it) even when the tray rules then fail.
    CheckOutputTrayRules(event->database, event->devmode, event->printer_data);
    if (state->database) ApplyForcedSettings(state->database->config, event->devmode, event->printer_data, 1);
    // A stored change opens a new commit cycle: a later Cancel restores.
    state->commit_flag = FALSE;
    return 1;
  }
  // Code 1 is an error; any other code except 4 is a refusal.
  return code == 1 ? -1 : 2;
}

// ---- labels and the read-only mode -------------------------------------------------------

namespace {

// Availability kind of a hidden setting.
constexpr UINT kHiddenKind = 6;
constexpr UINT kLabelSuffix = 466;   // ":"
constexpr UINT kButtonSuffix = 477;  // "..."
// Control 1353 shows its setting's name without a suffix.
constexpr INT kPlainButton = 1353;

// A record without flags counts as having none.
WORD record_flags(const ControlRecord& record) { return record.flags ? *record.flags : 0; }

// Shows or hides a control, and disables it either way.
void show_disabled(HWND control, bool hidden) {
  ShowWindow(control, hidden ? SW_HIDE : SW_SHOW);
  EnableWindow(control, FALSE);
}

// A pseudo-setting has no item of its own: its availability is what the
// rules say of it as it stands.
INT pseudo_setting_availability(const ControlEvent* event, WORD ddmid) {
  const SheetState* state = GetSheetState(event->window);
  // A new report is made and freed on each call; the result is -1 when the report cannot be made
  // or the check fails.
  ConflictReport* report = NewConflictReport();
  INT kind = -1;
  if (report && !CheckSettingChange(kCheckModeAll, state ? state->printer : nullptr, event->database, event->devmode,
                                    event->printer_data, nullptr, ddmid, 0, nullptr, report, nullptr, 0))
    kind = report->kind;
  FreeConflictReport(report);
  return kind;
}

// The label of a pseudo-setting: the database's name of it, with the dots
// of a button that opens something, or the colon of a label.
void set_pseudo_setting_label(HWND window, const ControlRecord& record, WORD ddmid) {
  INT suffix = static_cast<INT>(kLabelSuffix);
  // Check boxes and control 1353 get no suffix, command buttons get the dots, and all other
  // controls get the colon.
  if (record.kind == kControlCheckBox || record.id == kPlainButton)
    suffix = kNone;
  else if (record.kind == kControlCommand)
    suffix = static_cast<INT>(kButtonSuffix);
  WCHAR text[kLabelTextChars] = {};
  // The label keeps its text when the name cannot be built.
  if (BuildItemLabel(window, text, ddmid, record.access_key_id, suffix, nullptr))
    SetDlgItemTextW(window, record.label_id, text);
}

}  // namespace

void ApplyLabelState(HWND window, const ControlRecord* record, INT availability, BOOL may_edit) {
  HWND label = record && record->label_id != kNone ? GetDlgItem(window, record->label_id) : nullptr;
  // A record without a label, or a label window that does not exist, is left alone.
  if (!label) return;
  const bool hidden = availability == static_cast<INT>(kHiddenKind);
  HWND control = GetDlgItem(window, record->id);
  if (may_edit) {
    // Without a known availability the page's own handler decides; an
    // available setting's label follows its control, which the page may
    // have hidden or disabled for reasons of its own.
    // A control that is its own label (a check box's text) is left to its handler.
    if (availability < 0 || control == label) return;
    // The control's own style: a page not yet on the screen has every
    // control invisible.
    const bool shown = !hidden && (!control || (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE));
    ShowWindow(label, shown ? SW_SHOW : SW_HIDE);
    // Availabilities 1 and 15 leave the label shown but disabled.
    EnableWindow(label, shown && availability != 1 && availability != 15 && (!control || IsWindowEnabled(control)));
    return;
  }
  const WORD flags = record_flags(*record);
  // A label flagged to stay enabled keeps its state on a read-only page.
  if (flags & kFlagKeepEnabled) return;
  // A read-only page shows what the editable page shows: a label stays
  // hidden with its setting, and with a control its page hid.
  const bool control_hidden = control && !(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
  ShowWindow(label, hidden || control_hidden ? SW_HIDE : SW_SHOW);
  // On a read-only page a label is enabled only when it is flagged to follow its control and that
  // control is enabled.
  EnableWindow(label, (flags & kFlagFollowControl) && control && IsWindowEnabled(control));
}

// With changed_only, a single-setting record is updated only when its setting is in the zero-ended
// list; records with several settings are always updated.
void UpdateControlLabels(ControlEvent* event, const ControlRecord* records, INT count, const WORD* changed_only) {
  if (!event || !records) return;
  HWND window = event->window;
  for (INT r = 0; r < count; ++r) {
    const ControlRecord& record = records[r];
    if (record.label_id == kNone || !GetDlgItem(window, record.label_id)) continue;
    const SettingSlot* slot = GetCurrentSlot(window, &record);
    if (!slot) {
      // Without a current setting the label keeps its text and place; a
      // read-only page still disables it as it does the labels of settings.
      const WORD flags = record_flags(record);
      if (!event->permission && !(flags & kFlagKeepEnabled) && record.label_id != record.id) {
        HWND control = GetDlgItem(window, record.id);
        EnableWindow(GetDlgItem(window, record.label_id),
                     (flags & kFlagFollowControl) && control && IsWindowEnabled(control));
      }
      continue;
    }
    if (changed_only && record.setting_count == 1) {
      bool listed = false;
      for (const WORD* d = changed_only; *d; ++d) listed = listed || *d == slot->ddmid;
      if (!listed) continue;
    }
    const ItemInfo* info = GetItemInfo(window, slot->ddmid);
    // -1 for a setting without info.
    INT availability = info ? GetSettingAvailability(window, slot->ddmid) : -1;
    const LPCWSTR name = info ? ItemInfo_GetName(info) : nullptr;
    if (name && name[0] && availability >= 0) {
      // The database's name of the setting with the record's access key.
      if (!(changed_only && availability == static_cast<INT>(kHiddenKind) && record.access_key_id == kNone)) {
        WCHAR text[kLabelTextChars] = {};
        // A check box's text carries no colon.
        const INT suffix = record.kind == kControlCheckBox ? kNone : static_cast<INT>(kLabelSuffix);
        if (BuildLabelText(GetResourceModule(), text, name, record.access_key_id, suffix, nullptr))
          SetDlgItemTextW(window, record.label_id, text);
      }
    } else if (slot->ddmid == kEmptyPseudoSetting) {
      // The empty placeholder clears the label.
      SetDlgItemTextW(window, record.label_id, u"");
    } else if (slot->ddmid >= kPseudoSettingBase) {
      availability = pseudo_setting_availability(event, slot->ddmid);
      // A hidden one keeps the text it has.
      if (availability >= 0 && availability != static_cast<INT>(kHiddenKind))
        set_pseudo_setting_label(window, record, slot->ddmid);
    }
    // A label of two controls that take turns (one shown, one hidden)
    // follows the one shown.
    bool other_shown = false;
    // For example, when two records share one label and one is shown while the other is hidden,
    // the hidden record leaves the label to the shown one.
    for (INT o = 0; o < count && !other_shown; ++o) {
      HWND other = o == r || records[o].label_id != record.label_id ? nullptr : GetDlgItem(window, records[o].id);
      other_shown = other && (GetWindowLongW(other, GWL_STYLE) & WS_VISIBLE);
    }
    HWND own = GetDlgItem(window, record.id);
    if (other_shown && own && !(GetWindowLongW(own, GWL_STYLE) & WS_VISIBLE)) continue;
    ApplyLabelState(window, &record, availability, event->permission);
  }
}

// Disables a read-only dialog's controls: the common records first, then the dialog's own, then
// the ids listed in the control set.
void ApplyReadOnlyMode(HWND window, INT kind, const ControlRecord* records, INT count) {
  INT common_count = 0;
  const ControlRecord* common = CommonControlRecords(&common_count);
  for (const auto& [list, n] : {std::pair{common, common_count}, std::pair{records, records ? count : 0}}) {
    for (INT r = 0; r < n; ++r) {
      const ControlRecord& record = list[r];
      if (record.id == kDialogRecordId) continue;
      // A common record stands in only for controls the dialog has no
      // record of its own for.
      if (list == common && records &&
          std::any_of(records, records + count, [&](const ControlRecord& own) { return own.id == record.id; }))
        continue;
      HWND control = GetDlgItem(window, record.id);
      if (!control) continue;
      const WORD flags = record_flags(record);
      // Controls flagged to stay enabled are enabled even on a read-only page.
      if (flags & kFlagKeepEnabled) {
        EnableWindow(control, TRUE);
        continue;
      }
      // Controls that follow another control, or are already disabled, are left as they are.
      if ((flags & kFlagFollowControl) || !IsWindowEnabled(control)) continue;
      const SettingSlot* slot = GetCurrentSlot(window, &record);
      // Hidden with its setting, or kept hidden where its page hid it
      // (the page's own handlers run on read-only pages too).
      const bool hidden = (slot && GetSettingAvailability(window, slot->ddmid) == static_cast<INT>(kHiddenKind)) ||
                          !(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
      // Controls 4045 and 4018 are only disabled when visible; the others are shown or hidden and
      // disabled.
      if (hidden || (record.id != 4045 && record.id != 4018))
        show_disabled(control, hidden);
      else
        EnableWindow(control, FALSE);
    }
  }
  // Labels, group boxes and pictures without a record.
  const ControlSet* set = GetDialogControlSet(window, kind);
  // The list ends at kNone; each control that is still enabled is disabled and keeps its
  // visibility.
  for (const INT* id = set ? set->read_only : nullptr; id && *id != kNone; ++id) {
    HWND control = GetDlgItem(window, *id);
    if (control && IsWindowEnabled(control))
      show_disabled(control, !(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE));
  }
}
