// Resolution of one setting change on a sheet: the check policy of the
// setting, the entry check, the question or warning the rules ask for, and
// the store of the value with what the rules' actions demand.
#include "control_handlers.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_texts.h"
#include "property_sheets/engine/conflict_boxes.h"
#include "settings/constraints/conflict_report.h"
#include "settings/constraints/entry_checks.h"
#include "settings/devmode/placement_colour.h"
#include "settings/items/item_access.h"
#include "win/memory.h"
#include "win/msgbox.h"

namespace {

// Set in a row's flags, this makes the range message of a refused number use the sheet's current
// measurement and the decimals and field flags of the control the value was typed into.
constexpr WORD kPolicyNumericField = 0x8;
// Set, an answer that asks for a message first goes to CheckStampItemConflict, and a nonzero
// result there leaves the change unmade and silent.
constexpr WORD kPolicyStampCheck = 0x20;
// Set, a change stored with a value is followed by derive_finishing. Only the with-value entries
// of 295 and 7 carry it: 132 is 0x80 | 0x4.
constexpr WORD kPolicyFinishing = 0x80;
// Set in with_value, this makes the without_value entry apply even when a value comes with the
// change. No row of kPolicies sets it, so a given value always takes with_value.
constexpr WORD kPolicySameAsWithout = 0x2;
// Flags of any setting that has no row in kPolicies.
constexpr WORD kDefaultPolicy = 4;

struct PolicyRow {
  WORD ddmid;
  WORD without_value;
  WORD with_value;
};

// Lookup is linear and stops at the first row whose ddmid matches. Example: 296 with a value gives
// 68 (0x40 | 0x4), and without one gives 36 (kPolicyStampCheck | 0x4).
constexpr PolicyRow kPolicies[] = {
    {11, 12, 12},   {12, 12, 12},   {1814, 12, 12}, {1801, 12, 12}, {1802, 12, 12}, {1812, 12, 12},
    {8210, 12, 12}, {323, 12, 12},  {475, 12, 12},  {477, 12, 12},  {472, 12, 12},
    {451, 8, 8},    {452, 8, 8},    {268, 8, 8},    {269, 8, 8},    {460, 8, 8},    {461, 8, 8},
    {274, 8, 8},    {275, 8, 8},    {276, 8, 8},    {277, 8, 8},    {278, 8, 8},    {279, 8, 8},
    {280, 8, 8},    {281, 8, 8},    {282, 8, 8},    {283, 8, 8},    {284, 8, 8},    {285, 8, 8},
    {324, 8, 8},    {401, 8, 8},    {392, 8, 8},    {395, 8, 8},    {398, 8, 8},    {393, 8, 8},
    {402, 8, 8},    {396, 8, 8},    {399, 8, 8},    {403, 8, 8},    {394, 8, 8},    {397, 8, 8},
    {400, 8, 8},    {263, 8, 8},    {306, 8, 8},    {359, 8, 8},    {385, 8, 8},    {311, 8, 8},
    {309, 8, 8},    {310, 8, 8},    {1863, 8, 8},   {1864, 8, 8},   {470, 8, 8},    {1856, 8, 8},
    {36865, 16, 16}, {272, 16, 16}, {296, 36, 68},  {321, 100, 100}, {262, 68, 68}, {8, 100, 100},
    {295, 1, 132},  {7, 1, 132},
};

// Message kinds of an entry check that asks.
constexpr INT kMessageKindRangeNote = 3;

// Returns true and fills *out only when GetItemValue returns zero. On any nonzero result *out
// keeps what the caller put there.
bool read_word(const SettingsTarget* t, WORD ddmid, WORD* out) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, t->devmode, t->printer_data, &type, &size, &v)) return false;
  *out = static_cast<WORD>(GetTypedValue(type, &v));
  return true;
}

// Settings 267, 320 and 341 again after 295 or 7 changed.
void derive_finishing(const SettingsTarget* t, WORD ddmid, const void* value) {
  WORD page_class = 0, orientation = 0, code = 0, derived = 0;
  // Both current values are read first, so only the changed one needs replacing. A failed read
  // leaves 267, 320 and 341 untouched.
  if (!read_word(t, 295, &page_class) || !read_word(t, 7, &orientation)) return;
  // The new value is read as type 2 for setting 7 and type 3 for 295, before the id is checked.
  // For any other id it is discarded by the return below.
  const WORD now = static_cast<WORD>(GetTypedValue(ddmid == 7 ? 2 : 3, value));
  if (ddmid == 295)
    page_class = now;
  else if (ddmid == 7)
    orientation = now;
  else
    return;
  // positionCode starts at zero and is replaced, for each derived item, by the value of that
  // item's own source setting.
  FinishingContext c{orientation, page_class, 0, 0};
  if (!read_word(t, 325, &code)) return;
  c.positionCode = code;
  // A nonzero result from a derive or a store ends the walk, so a failure on 267 leaves 320 and
  // 341 as they were.
  if (DeriveFinishingItem267(&c, &derived) || SetTargetItemValue(t, 267, 3, &derived)) return;
  // Each pair names the setting that holds a position code, then the setting derived from it: 326
  // feeds 320, and 344 feeds 341.
  const WORD pairs[2][2] = {{326, 320}, {344, 341}};
  for (const auto& p : pairs) {
    if (!read_word(t, p[0], &code)) return;
    c.positionCode = code;
    if (DeriveFinishingPositionItem(p[1], &c, &derived) || SetTargetItemValue(t, p[1], 3, &derived)) return;
  }
}

// The zero-ended list of what changed, in a buffer of its own.
WORD* finish_list(const WORD* ids, WORD count) {
  // GPTR zero-fills the buffer, so the extra word past count ends the list. With count zero the
  // list is a single zero; the result is null when the allocation fails.
  auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, sizeof(WORD) * (static_cast<SIZE_T>(count) + 1)));
  if (!list) return nullptr;
  for (WORD i = 0; i < count; ++i) list[i] = ids[i];
  return list;
}

}  // namespace

// Returns 0 and leaves *flags untouched for a null pointer or ddmid 0. Otherwise returns 1,
// including for unlisted ids, which get kDefaultPolicy.
INT GetResolutionPolicy(WORD* flags, WORD ddmid, BOOL value_given) {
  if (!flags || !ddmid) return 0;
  *flags = kDefaultPolicy;
  for (const PolicyRow& row : kPolicies)
    if (row.ddmid == ddmid) {
      *flags = value_given && !(row.with_value & kPolicySameAsWithout) ? row.with_value : row.without_value;
      break;
    }
  return 1;
}

namespace {

// Runs the entry check, shows what its answer asks for, then stores the change. *changed gets a
// zero-ended list only when the result is kAnswerApplied; the early returns of 1 leave it as the
// caller set it.
INT resolve_conflict(HWND window, HANDLE printer, BOOL default_mode, DddHandle* database, void* devmode,
                     void* printer_data, WORD ddmid, WORD type, const void* value, WORD** changed,
                     ConflictReport* report) {
  if (!report || !printer_data || !database || !devmode || !changed) return 1;
  WORD flags = kDefaultPolicy;
  // Whether a value was given picks one of a row's two entries. The return is ignored, because
  // ddmid 0 simply keeps kDefaultPolicy.
  GetResolutionPolicy(&flags, ddmid, value != nullptr);
  const SettingsTarget target{database, devmode, printer_data};
  const SettingChange change{ddmid, type, value};
  EntryCheckState work{};
  // May be null. Then the numeric-field data stays zeroed and GetConflictMessageOptions receives
  // null.
  SheetState* state = GetSheetState(window);
  if ((flags & kPolicyNumericField) && state) {
    // The range message speaks in the unit and decimals of the field the
    // value was typed into.
    work.step_switch = state->current_measurement;
    FindNumericField(window, ddmid, default_mode, &work.decimals, &work.field_flags);
  }
  INT message = 0;
  // code is the check's answer. message says which message the check wants when code is
  // kAnswerShowMessage.
  INT code = CheckEnteredValue(printer, &target, &change, report, flags, &message, &work);
  if (code == kAnswerError) return 1;
  ConflictExtras extras{};
  // A change the stamp check declines (it cannot read the stamp, or the
  // change is none of the stamp's) stays unmade without a message.
  const bool stamp_declined = code == kAnswerShowMessage && (flags & kPolicyStampCheck) &&
                              CheckStampItemConflict(&target, &change, &extras) != 0;
  if (code == kAnswerShowMessage && !stamp_declined) {
    ConflictMessageOptions options{};
    // With no options no message can be shown, so the change is abandoned with 1, after releasing
    // what the stamp check may have filled in.
    if (!GetConflictMessageOptions(state, &options)) {
      FreeConflictExtras(&extras);
      return 1;
    }
    // The stamp check's extras go to the conflict message only when it found a condition line or
    // items to list.
    const bool stamp = extras.condition_line || extras.item_count;
    switch (message) {
      case kMessageConflict:
        code = ShowConflictMessageByKind(window, &target, &change, stamp ? &extras : nullptr, report);
        break;
      case kMessageRange:
        ShowConflictWarning(window, &target, &work, ddmid, &options);
        // After a range warning the change is refused, whatever the box returned.
        code = kAnswerRefused;
        break;
      case kMessageKindRangeNote:
        ShowResourceMessageBox(window, 265, nullptr, MB_ICONWARNING, 427, nullptr);
        code = kAnswerRefusedAfterNote;
        break;
      case kMessageImagePlacement:
        code = ShowConflictMessageByKind(window, &target, &change, nullptr, report);
        // The paper-fit dialog runs only when the first message answered go-ahead, and its answer
        // replaces that one.
        if (code == kAnswerGoAhead) code = CheckImageFitsPaperDialog(window, &target, &change);
        break;
      default: code = kAnswerRefused; break;
    }
  }
  WORD inline_ids[kChangedItemRoom] = {};
  WORD* ids = inline_ids;
  WORD count = 0;
  // The list carries the addresses of ids and count along with the inline room, so whatever the
  // apply calls record is read back through ids and count below.
  const DdmidListRef list{&ids, &count, kChangedItemRoom, inline_ids};
  if (code == kAnswerGoAhead) {
    // Without a value there is nothing of its own to write: only what the
    // rules demand.
    // Written with a value, or by the rules' actions: stored (4).
    if (value)
      code = ApplySettingChange(window, &target, &change, report, extras.item_count ? &extras : nullptr, &list);
    else
      code = report->kind ? ApplyReportRuleActions(&target, report, &list) : kAnswerRefused;
    // Any non-error answer counts as applied when something was written: either the value itself,
    // or the rule actions of a report whose kind is nonzero. With neither, code stays
    // kAnswerRefused.
    if (code != kAnswerError && (value || report->kind)) code = kAnswerApplied;
    // Only a stored value under kPolicyFinishing recomputes the derived finishing items, and their
    // failures do not change the result.
    if (code == kAnswerApplied && value && (flags & kPolicyFinishing)) derive_finishing(&target, ddmid, value);
  }
  FreeConflictExtras(&extras);
  // An answer of 2 reaches callers as 1.
  if (code == 2) code = 1;
  // The caller receives its own GlobalAlloc copy of the list, and the list's storage is cleared on
  // both paths.
  if (code == kAnswerApplied) {
    *changed = finish_list(ids, count);
    ClearDdmidList(&list);
    // If the copy fails the result is 1 and *changed is null, while the values stored above stay
    // stored.
    return *changed ? kAnswerApplied : 1;
  }
  ClearDdmidList(&list);
  *changed = nullptr;
  return code;
}

}  // namespace

// Unlike ResolveConflict, this first asks TestItemRuleValue about a given value, and may stop
// there.
INT ResolveSettingChange(HWND window, HANDLE printer, BOOL default_mode, DddHandle* database, void* devmode,
                         void* printer_data, WORD ddmid, WORD type, const void* value, WORD** changed,
                         ConflictReport* report) {
  // window is required here, in addition to the pointers resolve_conflict checks; any null gives
  // 1.
  if (!report || !database || !devmode || !printer_data || !window || !changed) return 1;
  if (value) {
    const SettingsTarget target{database, devmode, printer_data};
    const SettingChange item{ddmid, type, value};
    const INT same = TestItemRuleValue(&target, &item);
    if (same == kAnswerError) return 1;
    // A go-ahead from the rule test ends the change as kAnswerRefused, before any check or
    // message. Settings 263 and 266 are the exception and go on to full resolution.
    if (same == kAnswerGoAhead && ddmid != 263 && ddmid != 266) return kAnswerRefused;
  }
  *changed = nullptr;
  return resolve_conflict(window, printer, default_mode, database, devmode, printer_data, ddmid, type, value, changed,
                          report);
}

// Goes straight to resolution without the rule test. *changed is cleared first, so it is null on
// every return past the null checks unless a list is handed back.
INT ResolveConflict(HWND window, HANDLE printer, BOOL default_mode, DddHandle* database, void* devmode,
                    void* printer_data, WORD ddmid, WORD type, const void* value, WORD** changed,
                    ConflictReport* report) {
  if (!window || !changed) return 1;
  *changed = nullptr;
  return resolve_conflict(window, printer, default_mode, database, devmode, printer_data, ddmid, type, value, changed,
                          report);
}
