// Paper margins against their paper, and the start-up warnings of a sheet.
#include "property_sheets/pictures/margin_checks.h"

#include <cstring>
#include <string>

#include "property_sheets/engine/dialog_helpers.h"
#include "property_sheets/engine/sheet_records.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/constraints/conflict_messages.h"
#include "settings/constraints/constraint_rules.h"
#include "settings/constraints/entry_checks.h"
#include "settings/constraints/settings_validation.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_queries.h"
#include "settings/database/ddd_records.h"
#include "settings/items/item_access.h"
#include "win/memory.h"
#include "win/resources.h"

namespace {

// Paper id handled apart from the user slots. Its size comes from items 1863 and 1864 and its name
// from its database record, and it is collected for the start-up margin check together with the
// user slots.
constexpr WORD kCustomPaper = 256;
// Item read as the margin place in CollectApplyWarnings and written by ResetBadPaperMargins: 1
// after resetting into the registry, 0 after resetting into the temporary array.
constexpr WORD kMarginPlaceDdmid = 463;
// Message id meaning that no resource message wraps the text: BuildMarginWarningText then uses the
// paper lines alone. It is also passed to ValidateSettings.
constexpr INT kNewText = -3;
// Size in characters, terminator included, of a newly made warning text before anything is
// appended to it.
constexpr INT kWarningChars = 1024;

// Maps user paper ids to slots 0 to 19: 262 to 266 give 0 to 4, and 287 to 301 give 5 to 19 (289
// gives 7). Any other id gives -1, which callers treat as not a user paper.
int user_slot(WORD id) {
  if (id >= 262 && id <= 266) return id - 262;
  if (id >= 287 && id <= 301) return id - 282;
  return -1;
}

// Reads one numeric setting from the DEVMODE and printer data pair. It returns false when the
// lookup fails and leaves *value untouched.
bool read(const MarginCheckContext* c, WORD ddmid, LONG* value) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, c->devmode, c->printer_data, &type, &size, &v) != 0) return false;
  *value = GetTypedValue(type, &v);
  return true;
}

// A failed lookup or a value of any type but 6 gives an empty string rather than an error.
std::u16string read_text(const MarginCheckContext* c, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(ddmid, c->devmode, c->printer_data, &type, &size, &v) != 0 || type != 6) return {};
  return ItemText(v, size);
}

// The buffer cuts the string to 127 characters; a missing resource (LoadStringW returning 0) gives
// an empty string.
std::u16string resource_text(UINT id) {
  WCHAR buffer[128] = {};
  const INT n = LoadStringW(GetResourceModule(), id, buffer, 128);
  return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// A paper's width and length: user slots and the custom paper from their
// settings, others from the database.
bool paper_size(const MarginCheckContext* c, WORD paper, LONG size[2]) {
  // For example, paper 289 is slot 7, so its width is item 5896 and its length item 5916. Both
  // reads must succeed.
  const int slot = user_slot(paper);
  if (slot >= 0) return read(c, static_cast<WORD>(5889 + slot), &size[0]) && read(c, static_cast<WORD>(5909 + slot), &size[1]);
  if (paper == kCustomPaper) return read(c, 1863, &size[0]) && read(c, 1864, &size[1]);
  SettingsTarget target{c->database, c->devmode, c->printer_data};
  DddPair pair{};
  // Any other paper must be found in the database; an unknown id makes the whole call fail.
  if (!GetPaperDimensions(&target, paper, &pair)) return false;
  size[0] = pair.first;
  size[1] = pair.second;
  return true;
}

// Sum of the two margins across side `side` (0 width, 1 length) of margins
// in the caller's order: in portrait the first and third lie across the
// width, in landscape across the length.
LONG across(const PaperMargin& m, LONG orientation, int side) {
  // Portrait (1) with side 0 gives false, so m[0]+m[2] lie across the width. Landscape (2) with
  // side 0 gives true, so m[1]+m[3] are used.
  const bool odd_pair = (side == 0) != (orientation == 1);
  return odd_pair ? m.m[1] + m.m[3] : m.m[0] + m.m[2];
}

// Returns a GlobalAlloc copy of s in a zero-filled block of chars characters, cut to chars-1 so
// the zero fill supplies the terminator. The caller frees it with GlobalFree, and chars must be at
// least 1.
LPWSTR new_text(const std::u16string& s, INT chars) {
  auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(chars) * sizeof(WCHAR)));
  if (!out) return nullptr;
  const size_t n = std::min(s.size(), static_cast<size_t>(chars - 1));
  std::memcpy(out, s.data(), n * sizeof(WCHAR));
  return out;
}

}  // namespace

// Returns 1 when the two margins across one side sum to less than that side, -1 when they reach or
// pass it, and 0 on missing input or a failed read. From the store, index is the side itself (0
// width, 1 length). Otherwise index picks one of four given margins, and the paper size comes from
// paper_size.
INT CheckPaperMargins(const MarginCheckContext* c, WORD paper, INT index, const PaperMargin* margins,
                      const LONG* dimensions, const PaperMarginArray* array, BOOL store_flag, BOOL from_store) {
  if (!c) return 0;
  LONG orientation = 0;
  // Only orientations 1 and 2 are handled; any other value gives 0, not a fit.
  if (!read(c, 7, &orientation) || (orientation != 1 && orientation != 2)) return 0;
  PaperMargin m{};
  int side;
  LONG length;
  if (from_store) {
    if (!dimensions || index < 0 || index > 1) return 0;
    PaperMargin stored{};
    if (GetStoredPaperMargins(c->printer, c->database, nullptr, paper, &stored, store_flag, array,
                              static_cast<INT>(orientation)) != 1)
      return 0;
    // Stored margins are rotated into the order across expects: stored m[3], m[0], m[2], m[1]
    // become m[0] to m[3].
    m = PaperMargin{{stored.m[3], stored.m[0], stored.m[2], stored.m[1]}};
    side = index;
    length = dimensions[index];
  } else {
    if (!margins || index < 0 || index > 3) return 0;
    m = *margins;
    LONG size[2];
    if (!paper_size(c, paper, size)) return 0;
    // In portrait, index 0 or 2 gives side 0 (width) and index 1 or 3 gives side 1. Landscape
    // swaps them, so index 0 gives side 1.
    side = ((index % 2) == 0) == (orientation == 1) ? 0 : 1;
    length = size[side];
  }
  // For example, a width of 2100 with margins of 100 and 150 across it sums to 250, which is less
  // than 2100 and gives 1. A sum equal to the side already gives -1.
  return across(m, orientation, side) < length ? 1 : -1;
}

// Gathers up to kBadPaperSlots custom and user papers in record order, then checks both sides of
// each against the stored margins. Returns 1 when all fit, -1 when at least one is listed in out,
// and 0 on a failed load or size read. out is cleared first, so unused slots stay 0, and later
// loops skip them.
INT FindPapersWithBadMargins(const MarginCheckContext* c, BOOL store_flag, BadPaperList* out) {
  if (!c || !c->database || !out) return 0;
  *out = BadPaperList{};
  DddHandle* db = c->database;
  WORD papers[kBadPaperSlots] = {};
  int count = 0;
  const WORD records = DddGetRecordCount(&db->main, DDD_KIND_PAPER);
  for (WORD position = 1; position <= records && count < kBadPaperSlots; ++position) {
    DddValue* v = nullptr;
    // Positions are 1-based. A load failure ends the whole scan with 0, and each header is freed
    // as soon as its id is copied.
    if (DddLoadValue(DDD_LOAD_HEADER, &db->main, &db->linked, DDD_KIND_PAPER, position, &v) != DDD_OK) return 0;
    const WORD id = v->id;
    DddFreeValue(&v, 0xFFFF);
    if (id == kCustomPaper || user_slot(id) >= 0) papers[count++] = id;
  }
  PaperMarginArray* array = LoadPaperMarginArray(c->printer);
  if (!array) return 0;
  INT result = 1;
  int bad = 0;
  // A -1 does not stop the outer loop, so every bad paper is listed; only a 0 ends it early.
  for (int k = 0; k < count && result != 0; ++k) {
    LONG size[2];
    if (!paper_size(c, papers[k], size)) {
      result = 0;
      break;
    }
    // A paper whose size was never given (a custom or user paper still
    // 0 x 0) holds no margins to check: resetting them would only repeat
    // the same warning at every start.
    if (size[0] <= 0 || size[1] <= 0) continue;
    for (int side = 0; side < 2; ++side) {
      const INT r = CheckPaperMargins(c, papers[k], side, nullptr, size, array, store_flag, TRUE);
      if (r == 0) {
        result = 0;
        break;
      }
      // One failing side is enough, and the break keeps a paper from being listed twice.
      if (r == -1) {
        // bad never exceeds count, which is capped at kBadPaperSlots.
        out->ids[bad++] = papers[k];
        result = -1;
        break;
      }
    }
  }
  // Freed on every path after a successful load, including the early break on 0.
  FreePaperMarginArray(array);
  return result;
}

// Sets the margins of every listed paper to the defaults for the current orientation. Each is
// either saved straight to the printer's store or put into the loaded temporary array, which is
// then saved whole. Returns 1 only when every write succeeded.
INT ResetBadPaperMargins(const MarginCheckContext* c, BOOL to_registry, const BadPaperList* list) {
  if (!c || !list) return 0;
  LONG orientation = 0;
  if (!read(c, 7, &orientation)) return 0;
  PaperMargin defaults{};
  if (GetDefaultPaperMargins(&defaults, static_cast<INT>(orientation)) != 1) return 0;
  PaperMarginArray* array = to_registry ? nullptr : LoadPaperMarginArray(c->printer);
  if (!to_registry && !array) return 0;
  bool ok = true;
  for (WORD id : list->ids) {
    if (id == 0) continue;
    // The call is evaluated before && ok, so a failure on one paper still lets the remaining
    // papers be written.
    if (to_registry)
      ok = SavePaperMargin(c->printer, c->database, nullptr, id, &defaults, static_cast<INT>(orientation)) == 1 && ok;
    else
      ok = StoreTemporaryPaperMargin(array, id, &defaults, static_cast<INT>(orientation)) == 1 && ok;
  }
  if (array) {
    // The array is saved only if every paper was stored, but it is freed either way.
    ok = ok && SavePaperMarginArray(c->printer, array) == 1;
    FreePaperMarginArray(array);
  }
  const BYTE flag = to_registry ? 1 : 0;
  // Records where the defaults went; this step is skipped once anything has failed.
  ok = ok && SetItemValue(kMarginPlaceDdmid, c->devmode, c->printer_data, 1, 8, &flag);
  return ok ? 1 : 0;
}

// Writes m[3] of the portrait defaults with one decimal, a space and the unit text of resource
// 460, cut to chars-1 and terminated. Returns the number of characters written, or 0.
INT FormatDefaultMarginText(LPWSTR out, INT chars) {
  if (!out || chars <= 0) return 0;
  PaperMargin m{};
  GetDefaultPaperMargins(&m, 1);
  // One decimal with the sheets' decimal separator.
  LPWSTR number = nullptr;
  if (!FormatFixedPoint(&number, 1, TRUE, 0x40, m.m[3]) || !number) return 0;
  std::u16string text = number;
  GlobalFree(number);
  text += u" " + resource_text(460);
  const size_t n = std::min(text.size(), static_cast<size_t>(chars - 1));
  std::memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
  return static_cast<INT>(n);
}

// Names the custom paper by its database record, and a user slot by its name text (item 5929+slot)
// followed by its size. Resource 729's text is then appended in both cases. Any other paper gives
// 0.
INT FormatPaperDisplayName(const MarginCheckContext* c, WORD paper, LPWSTR out, INT chars) {
  if (!c || !out || chars <= 0) return 0;
  std::u16string name;
  if (paper == kCustomPaper) {
    WCHAR* record = nullptr;
    if (DddGetRecordName(&c->database->main, &c->database->linked, DDD_KIND_PAPER, kCustomPaper, 0, &record) !=
            DDD_OK ||
        !record)
      return 0;
    name = record;
    GlobalFree(record);
  } else {
    const int slot = user_slot(paper);
    LONG size[2];
    if (slot < 0 || !paper_size(c, paper, size)) return 0;
    const std::u16string unit = resource_text(460);
    WCHAR line[160] = {};
    // Sizes use integer division by 10, so 2100 x 2970 shows as 210 and 297. They are joined by
    // resource 736's text and followed by resource 460's unit.
    FormatResourceMessage(line, 160, u"%s (%d%s%d%s)", read_text(c, static_cast<WORD>(5929 + slot)).c_str(),
                          static_cast<INT>(size[0] / 10), resource_text(736).c_str(), static_cast<INT>(size[1] / 10),
                          unit.c_str());
    name = line;
  }
  WCHAR joined[200] = {};
  FormatResourceMessage(joined, 200, u"%s %s", name.c_str(), resource_text(729).c_str());
  const std::u16string result = joined;
  const size_t n = std::min(result.size(), static_cast<size_t>(chars - 1));
  std::memcpy(out, result.data(), n * sizeof(WCHAR));
  out[n] = 0;
  return 1;
}

// Makes one line per listed paper (resource 706 with its name and the default margin), either
// alone or inside message message_id. With append and an existing text, the new part follows it;
// otherwise any old text is freed and replaced. An empty list returns 1, and any failure returns
// 0; both leave *text as it was.
INT BuildMarginWarningText(const MarginCheckContext* c, INT message_id, const BadPaperList* list, LPWSTR* text,
                           BOOL append) {
  if (!c || !list || !text) return 0;
  bool any = false;
  for (WORD id : list->ids) any = any || id != 0;
  if (!any) return 1;
  WCHAR margin[32] = {};
  FormatDefaultMarginText(margin, 32);
  std::u16string lines;
  for (WORD id : list->ids) {
    if (id == 0) continue;
    WCHAR name[200] = {};
    if (!FormatPaperDisplayName(c, id, name, 200)) return 0;
    LPWSTR line = nullptr;
    if (!FormatResourceString(GetResourceModule(), &line, 512, 706, name, margin)) return 0;
    lines += line;
    GlobalFree(line);
  }
  LPWSTR made = nullptr;
  if (message_id == kNewText) {
    made = new_text(lines, kWarningChars);
  } else if (!FormatResourceString(GetResourceModule(), &made, kWarningChars, static_cast<UINT>(message_id),
                                   lines.c_str())) {
    return 0;
  }
  if (!made) return 0;
  if (append && *text) {
    // The joined text is reallocated at its exact length plus the terminator, so it can exceed
    // kWarningChars.
    const std::u16string joined = std::u16string(*text) + made;
    GlobalFree(made);
    made = new_text(joined, static_cast<INT>(joined.size() + 1));
    if (!made) return 0;
    GlobalFree(*text);
  } else if (*text) {
    GlobalFree(*text);
  }
  *text = made;
  return 1;
}

// Returns 0 on success and 1 on a bad holder, pointer or index. text is cleared first so a failure
// leaves no stale pointer. The text stays owned by the holder.
INT GetPendingWarning(const PendingWarnings* holder, INT index, LPCWSTR* text) {
  if (text) *text = nullptr;
  if (!holder || !text || index < 0 || index > 1) return 1;
  *text = holder->texts[index];
  return 0;
}

// Fills a new holder with up to two texts: first the validation text, then margin warnings
// appended to it, then the image placement text in the next free slot. Returns 1 with *out left
// null when there is nothing to say. Returns 0 on failure, freeing the holder and any text already
// in it.
INT CollectApplyWarnings(const MarginCheckContext* c, DWORD flags, BOOL check_margins, INT message_id, INT host_class,
                         PendingWarnings** out, const ConflictMessageOptions* options) {
  if (!out) return 0;
  *out = nullptr;
  if (!c) return 0;
  auto* holder = static_cast<PendingWarnings*>(GlobalAlloc(GPTR, sizeof(PendingWarnings)));
  if (!holder) return 0;
  auto fail = [&]() {
    FreePendingWarnings(&holder);
    return 0;
  };
  const HMODULE module = GetResourceModule();
  if (flags & kWarnValidate) {
    LPWSTR text = nullptr;
    const INT r = ValidateSettings(FALSE, module, c->printer, c->database, c->devmode, c->printer_data, kNewText,
                                   options, &text);
    // Only a result of 4 keeps the validation text; any other text is freed.
    if (r == 4) holder->texts[0] = text;
    else if (text) GlobalFree(text);
  }
  LONG place = 0;
  if (!read(c, kMarginPlaceDdmid, &place)) return fail();
  bool skip = false;
  BOOL to_registry = TRUE;
  // A known host picks where margins live, with 0 meaning not the registry. An unknown (negative)
  // host keeps the registry and checks margins only when the stored place is 1.
  if (host_class >= 0) to_registry = host_class != 0;
  else skip = place != 1;
  if (check_margins && !skip) {
    BadPaperList list{};
    const INT found = FindPapersWithBadMargins(c, to_registry, &list);
    if (found == 0) return fail();
    if (found == -1) {
      if (!ResetBadPaperMargins(c, to_registry, &list)) return fail();
      // Appends to slot 0 when validation already filled it, so both warnings share one message.
      if (!BuildMarginWarningText(c, message_id, &list, &holder->texts[0], holder->texts[0] != nullptr)) return fail();
    }
  }
  if (flags & kWarnImagePlacement) {
    LPWSTR text = nullptr;
    if (CheckImageFitsPaperText(module, c->database, c->devmode, c->printer_data, nullptr, &text) == 11) {
      // Slot 1 is used only when slot 0 is taken, so a lone warning is always in slot 0.
      holder->texts[holder->texts[0] ? 1 : 0] = text;
    } else if (text) {
      GlobalFree(text);
    }
  }
  if (!holder->texts[0] && !holder->texts[1]) {
    FreePendingWarnings(&holder);
    return 1;
  }
  *out = holder;
  return 1;
}

// Runs once per sheet state: a later call returns 0 without collecting. The flag is set even when
// nothing was found, and any earlier holder is freed and replaced.
INT QueueStartupWarnings(SheetContext* context, DWORD flags, INT message_id, INT host_class,
                         const ConflictMessageOptions* options) {
  if (!context || !context->state) return 0;
  SheetState* state = context->state;
  if (state->startup_warning_shown) return 0;
  const MarginCheckContext c{state->database, state->printer, context->current.devmode, context->current.printer_data};
  PendingWarnings* holder = nullptr;
  if (!CollectApplyWarnings(&c, flags, TRUE, message_id, host_class, &holder, options)) return 0;
  if (state->pending_warnings) FreePendingWarnings(&state->pending_warnings);
  state->pending_warnings = holder;
  state->startup_warning_shown = TRUE;
  return 1;
}
