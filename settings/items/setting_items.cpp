/*
 * Holds the constant table of setting items, built at compile time: one SettingItem for each id
 * that has a descriptor in kDdmidRanges, grouped per range, each naming an optional handler
 * record. FindItem finds an item by a presence bitmap and a count of the bits below the id.
 * Handlers receive an ItemHandlerContext and a mode. The default mode writes the out slots, the
 * check modes read value, type and size, and the kind and choice modes fill the info being built.
 * CallItemHandler runs the checks, and the file also compares, formats and masks typed values.
 */
#include "settings/items/setting_items.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "ddm/ddmid.h"
#include "ddm/ddmid_tables.h"
#include "settings/database/capability_maps.h"
#include "settings/database/ddd_file.h"
#include "settings/items/item_database.h"
#include "settings/items/item_info.h"
#include "settings/common/module_state.h"
#include "settings/devmode/paper_size_list.h"
#include "settings/items/stamp_defaults.h"
#include "settings/stores/stamp_store.h"
#include "settings/common/system_utils.h"
#include "win/memory.h"
#include "win/resources.h"

using namespace morva::ddm;

namespace {

// ---- handler callbacks ------------------------------------------------------

LONG number_of(const ItemHandlerContext* c) { return GetTypedValue(c->type, c->value); }

bool is_check(WORD mode) { return mode == kItemModeCheck || mode == kItemModeCheckDevmode; }

// Hands a scalar default back through the mode-1 slots.
BOOL give_number(ItemHandlerContext* c, WORD type, DWORD value) {
  if (!c->out_type || !c->out_value || !c->out_size) return FALSE;
  c->out_value->raw = 0;
  switch (type) {
    case kTypeShort: case kTypeWord: c->out_value->w = static_cast<WORD>(value); break;
    case kTypeByte: c->out_value->b = static_cast<BYTE>(value); break;
    default: c->out_value->dw = value; break;
  }
  *c->out_type = type;
  *c->out_size = dma_TypeSize(type);
  return TRUE;
}

// Hands a text default back in a new block of `bytes` bytes (zero padded).
BOOL give_text(ItemHandlerContext* c, const WCHAR* text, size_t chars, DWORD bytes) {
  if (!c->out_type || !c->out_value || !c->out_size) return FALSE;
  // Truncates so the terminator fits. With 64 bytes, at most 31 characters plus the terminator
  // fit; with 30 bytes, 14. The GPTR block is zero padded. The reported size counts the characters
  // and terminator, not the block.
  if ((chars + 1) * sizeof(WCHAR) > bytes) chars = bytes / sizeof(WCHAR) - 1;
  auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, bytes));
  if (!block) return FALSE;
  if (chars) std::memcpy(block, text, chars * sizeof(WCHAR));
  c->out_value->ptr = block;
  *c->out_type = kTypeString;
  *c->out_size = static_cast<DWORD>((chars + 1) * sizeof(WCHAR));
  return TRUE;
}

// A handler whose source has no value reports "no default".
BOOL no_default(ItemHandlerContext* c) {
  // A TRUE return with kTypeInvalid says the handler ran but there is no default.
  if (!c->out_type) return FALSE;
  *c->out_type = kTypeInvalid;
  return TRUE;
}

size_t text_length(const WCHAR* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// TRUE only when the value equals one of the listed numbers.
BOOL check_one_of(const ItemHandlerContext* c, std::initializer_list<LONG> allowed) {
  LONG v = number_of(c);
  for (LONG a : allowed)
    if (v == a) return TRUE;
  return FALSE;
}

// Items with a fixed value: dmSpecVersion, the layout version and the
// layout identifier.
struct FixedValue {
  WORD ddmid;
  DWORD value;
};
constexpr FixedValue kFixedValues[] = {
    {2, 1025}, {3, kLayoutVersion}, {257, kLayoutVersion}, {1793, kLayoutVersion},
    {8204, kLayoutVersion}, {258, kLayoutId}, {8203, kLayoutId},
};

// Defaults are handed back as kTypeWord, and checks pass only on an exact match. Unlisted ids and
// other modes return FALSE.
BOOL fixed_value_handler(DddHandle*, WORD mode, WORD ddmid, ItemHandlerContext* c) {
  for (const FixedValue& f : kFixedValues) {
    if (f.ddmid != ddmid) continue;
    if (mode == kItemModeDefault) return give_number(c, kTypeWord, f.value);
    if (is_check(mode)) return number_of(c) == static_cast<LONG>(f.value);
  }
  return FALSE;
}

BOOL device_name_handler(DddHandle*, WORD mode, WORD, ItemHandlerContext* c) {
  if (mode != kItemModeDefault) return FALSE;  // never a valid value to check
  const WCHAR* name = c->printer_name ? c->printer_name : u"";
  size_t n = text_length(name);
  // The name is capped at 31 characters so it fits the 64-byte block with its terminator.
  if (n > 31) n = 31;
  return give_text(c, name, n, 64);
}

BOOL size_handler(DddHandle*, WORD mode, WORD, ItemHandlerContext* c) {
  if (mode == kItemModeDefault) return give_number(c, kTypeWord, kPublicDevmodeSize);
  // Checks accept only the three listed sizes.
  return is_check(mode) && check_one_of(c, {220, 1604, 212});
}

BOOL driver_extra_handler(DddHandle*, WORD mode, WORD, ItemHandlerContext* c) {
  if (mode == kItemModeDefault) return give_number(c, kTypeWord, kShortDevmodeSize - kPublicDevmodeSize);
  return is_check(mode) && check_one_of(c, {1384, 5792});
}

BOOL fields_handler(DddHandle* database, WORD mode, WORD, ItemHandlerContext* c) {
  if (mode != kItemModeDefault) return FALSE;
  DWORD mask = 0;
  // Use bit 1 selects the feature rows whose column value includes 1.
  if (!GetOsFeatureFlags(database, &mask, 1)) return FALSE;
  return give_number(c, kTypeDword, mask);
}

BOOL orientation_handler(DddHandle*, WORD mode, WORD, ItemHandlerContext* c) {
  return is_check(mode) && check_one_of(c, {1, 2});
}

BOOL positive_handler(DddHandle*, WORD mode, WORD, ItemHandlerContext* c) {
  return is_check(mode) && number_of(c) > 0;
}

// Sets the kind, value type and number of choices of the item being built.
BOOL give_kind(ItemHandlerContext* c, WORD kind, WORD type, LONG count) {
  if (!c->info) return FALSE;
  c->info->kind = kind;
  c->info->value_type = type;
  // A count of zero or less is stored as -1, meaning no choices.
  c->info->count = count > 0 ? count : -1;
  return TRUE;
}

// Fills choice c->index with a number shown as its decimal text.
BOOL give_number_choice(ItemHandlerContext* c, WORD type, LONG number) {
  ItemValue v{};
  StoreTypedValue(type, &v, &number);  // the low bytes of a little-endian LONG
  WCHAR text[16];
  // 16 characters hold any 32-bit number in decimal with its sign and terminator.
  if (!FormatTypedValue(type, &v, text, 16)) return FALSE;
  return ItemInfoSetChoice(c->info, c->index, type, &v, text, c->resources, 0);
}

// Fills choice c->index with a text that is its own value.
BOOL give_text_choice(ItemHandlerContext* c, LPCWSTR value, LPCWSTR text) {
  return value && ItemInfoSetChoice(c->info, c->index, kTypeString, value, text ? text : value, c->resources, 0);
}

// dmCopies: a number from 1 to the model's maximum, in steps of 1; its
// choices are the minimum, the maximum and the step.
BOOL copies_handler(DddHandle* database, WORD mode, WORD, ItemHandlerContext* c) {
  if (mode == kItemModeDefault) return give_number(c, kTypeShort, 1);
  if (mode == kItemModeKind) return give_kind(c, kItemKindNumber, kTypeShort, 3);
  if (mode == kItemModeChoice) {
    // The maximum is read from the database again for each choice call.
    const LONG choices[3] = {1, ItemDbMaxCopies(database), 1};
    return c->index >= 0 && c->index < 3 && give_number_choice(c, kTypeShort, choices[c->index]);
  }
  LONG v = number_of(c);
  // The devmode check wants only a positive count, while the full check also wants the model's
  // maximum. With a maximum of 99, a value of 100 passes the first and fails the second.
  if (mode == kItemModeCheckDevmode) return v > 0;
  if (mode == kItemModeCheck) return v >= 1 && v <= ItemDbMaxCopies(database);
  return FALSE;
}

// dmPaperSize: the papers of the model's paper-size list when the database
// context holds one (their driver paper ids and names), else the database
// item's paper choices.
BOOL paper_size_handler(DddHandle* database, WORD mode, WORD, ItemHandlerContext* c) {
  if (!c->info) return FALSE;
  const bool listed = HasPaperSizeList(database) == 1;
  if (mode == kItemModeKind) {
    // Kind and count as the database item gives them; without its paper
    // choices the setting is not available.
    if (!listed) return c->info->count > 0;
    WORD count = 0;
    if (CountPaperSizes(database, &count, kPaperCountAll) != kPaperListOk) return FALSE;
    // The database kind is kept when it has one; otherwise the item is a list. The count is that
    // of every listed paper.
    return give_kind(c, c->info->kind ? c->info->kind : kItemKindList, kTypeWord, count);
  }
  if (mode != kItemModeChoice) return FALSE;
  if (!listed) return ItemInfoSetDatabaseChoice(database, c->info, c->index);
  WORD id = 0;
  const WCHAR* name = nullptr;
  // The paper list is indexed by WORD.
  if (c->index < 0 || c->index > 0xFFFF) return FALSE;
  const WORD index = static_cast<WORD>(c->index);
  if (FindPaperSizeByIndex(database, index, kPaperResultDriverId, &id) != kPaperListOk ||
      FindPaperSizeByIndex(database, index, kPaperResultName, &name) != kPaperListOk)
    return FALSE;
  return ItemInfoSetChoice(c->info, c->index, kTypeWord, &id, name, c->resources, 0);
}

// Any value passes when the model's capability value map takes over the
// setting: a map read from the model's own section, DDMID 5201 non-zero and
// the group's entry 1. A file without the section gives a default map, which
// does not count.
bool map_takes_any(DddHandle* database, const ItemHandlerContext* c, INT group) {
  if (!database || !HasCapabilityOverrides(database->capabilities)) return false;
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (GetItemValue(5201, c->devmode, c->printer_data, &type, &size, &v) != kDdmOk ||
      GetTypedValue(type, &v) == 0)
    return false;
  SHORT entry = 0;
  // Only a merge result of 1 with the group's entry 1 means the map takes any value.
  return GetCapabilityMerge(database->capabilities, group, &entry) == 1 && entry == 1;
}

BOOL source_handler(DddHandle* database, WORD mode, WORD ddmid, ItemHandlerContext* c) {
  // The capability map is tried first. Without it, a devmode check wants any positive source, and
  // a full check wants a value the database lists.
  if (is_check(mode) && map_takes_any(database, c, kCapBin)) return TRUE;
  if (mode == kItemModeCheckDevmode) return number_of(c) > 0;
  if (mode == kItemModeCheck) return ItemDbHasValue(database, ddmid, c->type, c->size, c->value);
  return FALSE;
}

// Default of a setting as a number (0 when it has none).
LONG default_number(DddHandle* database, WORD ddmid);

BOOL color_handler(DddHandle* database, WORD mode, WORD, ItemHandlerContext* c) {
  if (mode == kItemModeDefault)
    return give_number(c, kTypeShort,
                       default_number(database, 270) == 1 && default_number(database, 345) == 1 ? 1 : 2);
  return is_check(mode) && check_one_of(c, {1, 2});
}

BOOL duplex_handler(DddHandle*, WORD mode, WORD, ItemHandlerContext* c) {
  // Answers only devmode checks. Its mask has no check bit, so CallItemHandler sends full checks
  // to the database values.
  return mode == kItemModeCheckDevmode && check_one_of(c, {1, 2, 3});
}

BOOL one_to_four_handler(DddHandle*, WORD mode, WORD, ItemHandlerContext* c) {
  return is_check(mode) && number_of(c) >= 1 && number_of(c) <= 4;
}

BOOL collate_handler(DddHandle* database, WORD mode, WORD, ItemHandlerContext* c) {
  if (is_check(mode) && map_takes_any(database, c, kCapCollate)) return TRUE;
  return is_check(mode) && check_one_of(c, {0, 1});
}

// dmICMMethod and dmICMIntent: 1-4, any value on platforms 257 and 513.
BOOL icm_handler(DddHandle*, WORD mode, WORD ddmid, ItemHandlerContext* c) {
  // Only id 22 has a default. Id 23 reports that it has none.
  if (mode == kItemModeDefault) return ddmid == 22 ? give_number(c, kTypeDword, 1) : no_default(c);
  if (!is_check(mode)) return FALSE;
  INT code = 0;
  // Any platform code other than 257 and 513 falls through to the range 1-4.
  if (GetOsVersionCode(&code) == -1) return FALSE;
  if (code == 257 || code == 513) return TRUE;
  return number_of(c) >= 1 && number_of(c) <= 4;
}

// With a mask of 0, this is still called for devmode checks, since CallItemHandler tests the mask
// only for full checks.
BOOL always_valid_handler(DddHandle*, WORD mode, WORD, ItemHandlerContext*) {
  return mode == kItemModeCheckDevmode;
}

BOOL signature_handler(DddHandle* database, WORD mode, WORD, ItemHandlerContext* c) {
  WCHAR text[64] = {};
  // The text comes from the database each call. If it cannot be read, every mode fails.
  if (!ItemDbSignatureText(database, text, 64)) return FALSE;
  size_t n = text_length(text);
  if (n > 31) n = 31;
  if (mode == kItemModeDefault) return give_text(c, text, n, 64);
  // A check passes only when the stored text equals the first 31 characters of the signature.
  if (!is_check(mode) || c->type != kTypeString || !c->value || !c->value->ptr) return FALSE;
  text[n] = 0;
  std::u16string have = ItemText(*c->value, c->size);
  return have == std::u16string(text, n);
}

// Names of the stamps the user has stored for the options' printer, in
// the store's order; none without a printer.
std::vector<std::u16string> stored_stamp_names(DddHandle* database, const ItemInfoOptions* options) {
  std::vector<std::u16string> names;
  if (!options || !options->printer || !database) return names;
  DWORD count = 0, size = 0;
  // The first call, with no buffer, must report that the buffer is too small and return the size
  // needed.
  if (ListStampNames(options->printer, nullptr, &count, &size, database) != kStampBufferTooSmall || size == 0)
    return names;
  // One extra zeroed character makes sure the list ends in an empty string.
  std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1);
  if (ListStampNames(options->printer, buffer.data(), &count, &size, database) != kStampOk) return names;
  // Walks the list of null-terminated names, which ends at an empty name.
  for (const WCHAR* p = buffer.data(); *p; p += std::char_traits<char16_t>::length(p) + 1) names.emplace_back(p);
  return names;
}

constexpr UINT kNoStampTextId = 426;
constexpr char16_t kNoStampText[] = u"None";

// DDMID 298, the stamp's name: "none" (an empty name), then the stored
// stamps by name.
BOOL stamp_name_handler(DddHandle* database, WORD mode, WORD, ItemHandlerContext* c) {
  // The default is an empty name in a zero padded 66-byte block.
  if (mode == kItemModeDefault) return give_text(c, u"", 0, 66);
  if (mode == kItemModeKind) {
    const auto names = stored_stamp_names(database, c->options);
    // Choice 0 is "none", so the count is one more than the number of stored names.
    return give_kind(c, kItemKindList, kTypeString, 1 + static_cast<LONG>(names.size()));
  }
  if (mode != kItemModeChoice) return FALSE;
  // Choice k > 0 is the stored name k - 1. The names are listed again for each call, and an index
  // past the list fails.
  if (c->index > 0) {
    const auto names = stored_stamp_names(database, c->options);
    if (static_cast<size_t>(c->index) > names.size()) return FALSE;
    return give_text_choice(c, names[static_cast<size_t>(c->index - 1)].c_str(), nullptr);
  }
  WCHAR text[64] = {};
  // The fallback copy includes its terminator, since sizeof counts it.
  if (!c->resources || LoadStringW(c->resources, kNoStampTextId, text, 64) <= 0)
    std::memcpy(text, kNoStampText, sizeof kNoStampText);
  return give_text_choice(c, u"", text);
}

// DDMIDs 305 and 358, font face names: the names the page lists.
BOOL face_name_handler(DddHandle*, WORD mode, WORD ddmid, ItemHandlerContext* c) {
  if (mode == kItemModeDefault) {
    // Id 305 defaults to an empty name.
    if (ddmid != 358) return give_text(c, u"", 0, 64);
    // 358 is the face name inside the stamp font 357: the same face.
    LOGFONTW font;
    if (!DefaultStampFont(&font)) return FALSE;
    return give_text(c, font.lfFaceName, text_length(font.lfFaceName), 64);
  }
  const ItemInfoOptions* o = c->options;
  // No options or no list gives 0, which give_kind turns into no choices.
  const LONG listed = o && o->list ? o->list_count : 0;
  if (mode == kItemModeKind) return give_kind(c, kItemKindList, kTypeString, listed);
  if (mode == kItemModeChoice) return c->index >= 0 && c->index < listed && give_text_choice(c, o->list[c->index], nullptr);
  return FALSE;
}

// DDMID 357: the font of a new stamp.
BOOL stamp_font_handler(DddHandle*, WORD mode, WORD, ItemHandlerContext* c) {
  if (mode != kItemModeDefault || !c->out_type || !c->out_value || !c->out_size) return FALSE;
  // The font block is handed to the caller, as a kTypeLogFont ptr of sizeof(LOGFONTW) bytes.
  auto* font = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
  if (!font) return FALSE;
  if (!DefaultStampFont(font)) {
    GlobalFree(font);
    return FALSE;
  }
  c->out_value->ptr = font;
  *c->out_type = kTypeLogFont;
  *c->out_size = sizeof(LOGFONTW);
  return TRUE;
}

BOOL user_paper_handler(DddHandle* database, WORD mode, WORD ddmid, ItemHandlerContext* c) {
  if (mode != kItemModeDefault) return FALSE;
  // Ids from 5929 on are names of slot ddmid - 5929, in a 30-byte block of at most 14 characters.
  // Below 5909 are widths and the rest are lengths, all defaulting to the A4 size, so 5895 gives
  // the width and 5915 the length.
  if (ddmid >= 5929) {
    WCHAR name[33] = {};
    INT n = FormatUserPaperName(ddmid - 5929, name, 33);
    if (n < 0) return FALSE;
    return give_text(c, name, text_length(name), 30);
  }
  WORD width = 0, length = 0;
  if (!ItemDbA4Size(database, &width, &length)) return no_default(c);
  return give_number(c, kTypeShort, ddmid < 5909 ? width : length);
}

// dmPaperLength, dmPaperWidth and dmFormName of the database's default
// paper.
BOOL default_paper_handler(DddHandle* database, WORD mode, WORD ddmid, ItemHandlerContext* c) {
  if (mode != kItemModeDefault) return FALSE;
  WORD width = 0, length = 0;
  WCHAR name[32] = {};
  if (!ItemDbDefaultPaper(database, &width, &length, name, 32)) return no_default(c);
  // Id 19 gets the name, id 9 the length and id 10 the width.
  if (ddmid == 19) return give_text(c, name, text_length(name), 64);
  return give_number(c, kTypeShort, ddmid == 9 ? length : width);
}

// ---- handler records ----------------------------------------------------------

constexpr ItemConstantDefault kDefaultPrinterDataSize = {0x1, kTypeWord, 2, kPrinterDataSize};
constexpr ItemConstantDefault kUnusedByte = {0x0, kTypeByte, 1, 0};

// Shorthands for the mode bits in the record table's masks.
constexpr DWORD D = kItemModeDefault, C = kItemModeCheck, K = kItemModeKind, H = kItemModeChoice,
                M = kItemModeCheckDevmode;

// The handler records; an item names its record by its place here.
enum Record : BYTE {
  kNoRecord, kFixed, kDeviceName, kSize, kDriverExtra, kFields, kOrientation, kPaperSize, kPaperDimension,
  kPositive, kCopies, kSource, kColor, kDuplex, kOneToFour, kCollate, kFormName, kIcmMethod, kIcmIntent,
  kAlwaysValid, kSignature, kStampName, kFaceName, kStampFont, kUserPaper, kPrinterDataSizeRecord, kUnused,
  kRecordCount
};
// Entries follow the Record enum's order. Entry 0 is unreachable because SettingItem::handler
// returns null for record 0. BuildItemInfo consults the mask for the kind and choice modes, and
// CallItemHandler only for full checks.
constexpr ItemHandlerRecord kRecords[kRecordCount] = {
    {nullptr, nullptr, 0},                             // kNoRecord (never handed out)
    {nullptr, fixed_value_handler, D | C | M},         // kFixed
    {nullptr, device_name_handler, D},                 // kDeviceName
    {nullptr, size_handler, D | C | M},                // kSize
    {nullptr, driver_extra_handler, D | C | M},        // kDriverExtra
    {nullptr, fields_handler, D},                      // kFields
    {nullptr, orientation_handler, C | M},             // kOrientation
    {nullptr, paper_size_handler, K | H},              // kPaperSize
    {nullptr, default_paper_handler, D},               // kPaperDimension
    {nullptr, positive_handler, C | M},                // kPositive
    {nullptr, copies_handler, D | C | M | K | H},      // kCopies
    {nullptr, source_handler, C | M},                  // kSource
    {nullptr, color_handler, D | C | M},               // kColor
    {nullptr, duplex_handler, M},                      // kDuplex
    {nullptr, one_to_four_handler, C | M},             // kOneToFour
    {nullptr, collate_handler, C | M},                 // kCollate
    {nullptr, default_paper_handler, D},               // kFormName
    {nullptr, icm_handler, D | C | M},                 // kIcmMethod
    {nullptr, icm_handler, C | M},                     // kIcmIntent
    {nullptr, always_valid_handler, 0},                // kAlwaysValid
    {nullptr, signature_handler, D | C | M},           // kSignature
    {nullptr, stamp_name_handler, D | K | H},          // kStampName
    {nullptr, face_name_handler, D | K | H},           // kFaceName
    {nullptr, stamp_font_handler, D},                  // kStampFont
    {nullptr, user_paper_handler, D},                  // kUserPaper
    {&kDefaultPrinterDataSize, nullptr, D},            // kPrinterDataSizeRecord
    {&kUnusedByte, nullptr, 0},                        // kUnused
};

// DDMIDs low..high share a handler record.
struct HandlerRow {
  WORD low;
  WORD high;
  Record record;
};
// Rows must ascend without overlap, because make_item_table walks them once per group. An id in no
// row gets kNoRecord.
constexpr HandlerRow kHandlerRows[] = {
    {1, 1, kDeviceName},       {2, 3, kFixed},          {4, 4, kSize},
    {5, 5, kDriverExtra},      {6, 6, kFields},         {7, 7, kOrientation},
    {8, 8, kPaperSize},        {9, 10, kPaperDimension}, {11, 11, kPositive},
    {12, 12, kCopies},         {13, 13, kSource},       {15, 15, kColor},
    {16, 16, kDuplex},         {17, 17, kOneToFour},    {18, 18, kCollate},
    {19, 19, kFormName},       {22, 22, kIcmMethod},   {23, 23, kIcmIntent},          {24, 25, kAlwaysValid},
    {257, 258, kFixed},        {259, 259, kSignature},  {298, 298, kStampName},
    {305, 305, kFaceName},     {357, 357, kStampFont},  {358, 358, kFaceName},
    {439, 439, kUnused},       {463, 463, kUnused},     {1793, 1793, kFixed},
    {5889, 5948, kUserPaper},  {8202, 8202, kPrinterDataSizeRecord},
    {8203, 8204, kFixed},
};

constexpr bool rows_in_order() {
  for (size_t i = 0; i < std::size(kHandlerRows); ++i)
    if (kHandlerRows[i].low > kHandlerRows[i].high ||
        (i > 0 && kHandlerRows[i].low <= kHandlerRows[i - 1].high))
      return false;
  return true;
}
static_assert(rows_in_order(), "handler rows ascend without overlap");

// The groups: {id, store kind}; each group is the descriptor range of the
// same place, and its items are the settings the value engine stores there.
struct GroupShape {
  DWORD id;
  WORD store_kind;
};
constexpr GroupShape kGroupShapes[kItemGroupCount] = {
    {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 1}, {12, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 0},
};
// kDdmidRanges has one entry more than there are groups.
static_assert(std::size(kDdmidRanges) == kItemGroupCount + 1, "a group for every descriptor range");

// The ids that have a descriptor (dma_Descriptor answers one for each):
// those the ranges' lists name, each inside its own range.
constexpr WORD kIdLimit = 8226;
constexpr auto kDescribed = [] {
  std::array<bool, kIdLimit> described{};
  for (int r = 0; r < kItemGroupCount; ++r)
    for (const DdmidDescriptor* d = kDdmidRanges[r].list; d->ddmid; ++d) described[d->ddmid] = true;
  return described;
}();

// The item table, constant data made at compile time: every group's items
// in id order, one after the other. Which ids of the groups' spans have an
// item is a bit per id from each group's lowest id, and for every 64-bit
// word the number of the group's items before it: an id's item is found by
// counting the bits below it.
constexpr int kItemCount = [] {
  int n = 0;
  for (int g = 0; g < kItemGroupCount; ++g)
    for (DWORD id = kDdmidRanges[g].lowest; id <= kDdmidRanges[g].highest; ++id) n += kDescribed[id];
  return n;
}();
// A group spanning lowest..highest needs (highest - lowest) / 64 + 1 words. Ids 1 to 64 need one
// word, and ids 1 to 65 need two.
constexpr int kWordCount = [] {
  int n = 0;
  for (int g = 0; g < kItemGroupCount; ++g) n += (kDdmidRanges[g].highest - kDdmidRanges[g].lowest) / 64 + 1;
  return n;
}();

// first_item and first_word give where each group starts in items and in present. before gives the
// group's item count ahead of each word.
struct ItemTable {
  std::array<SettingItem, kItemCount> items{};
  std::array<WORD, kItemGroupCount> first_item{};
  std::array<WORD, kItemGroupCount> first_word{};
  std::array<std::uint64_t, kWordCount> present{};
  std::array<WORD, kWordCount> before{};
};

constexpr ItemTable make_item_table() {
  ItemTable t;
  WORD item = 0, word = 0;
  for (int g = 0; g < kItemGroupCount; ++g) {
    const DdmidRange& range = kDdmidRanges[g];
    t.first_item[g] = item;
    t.first_word[g] = word;
    // The ids ascend, as the handler rows do: the rows are passed once.
    const HandlerRow* row = std::begin(kHandlerRows);
    for (DWORD id = range.lowest; id <= range.highest; ++id) {
      const DWORD bit = id - range.lowest;
      // The first word of a group keeps its zero. At each later word boundary, the items counted
      // so far in the group are stored. If ids 1 to 64 held 10 items, word 1 gets 10.
      if (bit % 64 == 0 && bit) t.before[word + bit / 64] = static_cast<WORD>(item - t.first_item[g]);
      if (!kDescribed[id]) continue;
      while (row != std::end(kHandlerRows) && row->high < id) ++row;
      const bool handled = row != std::end(kHandlerRows) && row->low <= id;
      t.present[word + bit / 64] |= std::uint64_t{1} << (bit % 64);
      // Items are stored in id order, which is the order the bitmap count relies on.
      t.items[item++] = {static_cast<WORD>(id), static_cast<BYTE>(handled ? row->record : kNoRecord)};
    }
    word = static_cast<WORD>(word + (range.highest - range.lowest) / 64 + 1);
  }
  return t;
}
constexpr ItemTable kItemTable = make_item_table();

// One group per range, then a terminating group with kItemGroupEnd and no items.
constexpr std::array<SettingItemGroup, kItemGroupCount + 1> kItemGroups = [] {
  std::array<SettingItemGroup, kItemGroupCount + 1> groups{};
  for (int g = 0; g < kItemGroupCount; ++g) {
    const DdmidRange& range = kDdmidRanges[g];
    const int end = g + 1 < kItemGroupCount ? kItemTable.first_item[g + 1] : kItemCount;
    groups[g] = {kGroupShapes[g].id, kItemTable.items.data() + kItemTable.first_item[g],
                 static_cast<WORD>(end - kItemTable.first_item[g]), kGroupShapes[g].store_kind, range.lowest,
                 range.highest};
  }
  groups[kItemGroupCount] = {kItemGroupEnd, nullptr, 0, 0, 0, 0};
  return groups;
}();

// For id 100 in a group whose lowest id is 1: bit 99 lies in the group's second word at bit 35.
// The item is before[word] plus the set bits 0 to 34 of that word. Ids in no group, or without a
// descriptor, give null.
const SettingItem* find_item(WORD ddmid) {
  for (int g = 0; g < kItemGroupCount; ++g) {
    const SettingItemGroup& group = kItemGroups[g];
    if (ddmid < group.lowest || ddmid > group.highest) continue;
    const DWORD bit = ddmid - group.lowest;
    const DWORD word = kItemTable.first_word[g] + bit / 64;
    const std::uint64_t present = kItemTable.present[word];
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    if (present & mask) return group.items + kItemTable.before[word] + std::popcount(present & (mask - 1));
  }
  return nullptr;
}

// Strings and fonts come back in allocated blocks, which are freed here, and count as 0. A failed
// default read also gives 0.
LONG default_number(DddHandle* database, WORD ddmid) {
  ItemValue v{};
  WORD type = 0;
  DWORD size = 0;
  if (ItemDbDefault(database, ddmid, &v, &type, &size) != 1) return 0;
  ItemDbConfiguredValue(database, ddmid, type, &v);
  if (type == kTypeString || type == kTypeLogFont) {
    GlobalFree(const_cast<void*>(v.ptr));
    return 0;
  }
  return GetTypedValue(type, &v);
}

// Platform feature mask rows: {dmFields bit, DDMID, use per platform column}.
struct FeatureRow {
  DWORD bit;
  WORD ddmid;
  WORD use[4];
};
// A row with bit 0 ends the list. A column value is matched against `use`. Value 4 also requires
// the database's feature byte to be neither 0 nor -1 and a system newer than NT 4. The dmFields
// row for id 19 has 0 in the first two columns and so is never set for platforms 257 and 258.
constexpr FeatureRow kFeatureRows[] = {
    {0x1, 7, {3, 3, 3, 3}},         {0x2, 8, {3, 3, 3, 3}},         {0x10, 11, {3, 3, 3, 3}},
    {0x100, 12, {3, 3, 3, 3}},      {0x200, 13, {3, 3, 3, 3}},      {0x400, 20, {3, 3, 3, 3}},
    {0x800, 15, {3, 3, 3, 3}},      {0x1000, 16, {3, 3, 3, 3}},     {0x2000, 21, {3, 3, 3, 3}},
    {0x4000, 17, {3, 3, 3, 3}},     {0x8000, 18, {3, 3, 3, 3}},     {0x10000, 19, {0, 0, 3, 3}},
    {0x800000, 22, {7, 7, 7, 7}},   {0x1000000, 23, {7, 7, 7, 7}},  {0x2000000, 24, {7, 7, 7, 7}},
    {0x4000000, 25, {7, 7, 7, 7}},  {0, 0, {0, 0, 0, 0}},
};

}  // namespace

// The array ends with the kItemGroupEnd group.
const SettingItemGroup* GetItemGroups() { return kItemGroups.data(); }

const SettingItem* FindItem(WORD ddmid) { return find_item(ddmid); }

// Record 0 gives null. Any other record gives its kRecords entry, which may still have no
// function.
const ItemHandlerRecord* SettingItem::handler() const { return record ? &kRecords[record] : nullptr; }

// Reads the stored value first and fails if it cannot. With no handler function, or a full check
// its mask lacks, the answer is whether the database lists the value. Devmode checks call the
// function whatever its mask.
BOOL CallItemHandler(DddHandle* database, WORD ddmid, void* devmode, void* printer_data, WORD mode) {
  if (mode != kItemModeCheck && mode != kItemModeCheckDevmode) return FALSE;
  ItemValue value{};
  WORD type = 0;
  DWORD size = 0;
  if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &value) != kDdmOk) return FALSE;
  const SettingItem* item = FindItem(ddmid);
  if (!item) return FALSE;
  const ItemHandlerRecord* h = item->handler();
  if (!h || !h->handler || (mode == kItemModeCheck && !(h->mode_mask & kItemModeCheck)))
    return ItemDbHasValue(database, ddmid, type, size, &value);
  // Only the value fields are set, which is what every handler reads in the check modes.
  ItemHandlerContext context;
  context.value = &value;
  context.type = type;
  context.size = size;
  context.devmode = devmode;
  context.printer_data = printer_data;
  return h->handler(database, mode, ddmid, &context);
}

// Returns 0 when equal, 1 when a is greater and -1 when a is smaller. It returns 2 for a null
// operand or an uncomparable type. Word and Short differ in sign: 0xFFFF is above 1 as a Word but
// -1 as a Short. Strings compare by UTF-16 code unit.
SHORT GetTypeCompare(WORD type, const void* a, const void* b) {
  if (!a || !b) return 2;
  auto order = [](auto x, auto y) -> SHORT { return x == y ? 0 : (x > y ? 1 : -1); };
  switch (type) {
    case kTypeLong: case kTypeLong4: case kTypeLong10: {
      int32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      return order(x, y);
    }
    case kTypeShort: {
      int16_t x, y;
      std::memcpy(&x, a, 2);
      std::memcpy(&y, b, 2);
      return order(x, y);
    }
    case kTypeWord: {
      uint16_t x, y;
      std::memcpy(&x, a, 2);
      std::memcpy(&y, b, 2);
      return order(x, y);
    }
    case kTypeDword: {
      uint32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      return order(x, y);
    }
    case kTypeByte: return order(*static_cast<const uint8_t*>(a), *static_cast<const uint8_t*>(b));
    case kTypeString: {
      const auto* x = static_cast<const WCHAR*>(a);
      const auto* y = static_cast<const WCHAR*>(b);
      for (;; ++x, ++y) {
        if (*x != *y) return *x > *y ? 1 : -1;
        if (!*x) return 0;
      }
    }
    default: return 2;
  }
}

BOOL GetOsFeatureFlags(DddHandle* database, DWORD* mask, WORD use) {
  // The mask is cleared first, so every failure leaves 0.
  if (!mask) return FALSE;
  *mask = 0;
  INT code = 0;
  if (GetOsVersionCode(&code) == -1) return FALSE;
  int column;
  // Each supported platform code picks one column of kFeatureRows. Any other code fails.
  switch (code) {
    case 257: column = 0; break;
    case 258: column = 1; break;
    case 513: column = 2; break;
    case 514: column = 3; break;
    default: return FALSE;
  }
  INT newer_value = 0;
  INT newer = IsNewerThanNt4(&newer_value);
  if (newer == -1) return FALSE;
  bool feature_known = false, feature_on = false;
  DWORD result = 0;
  for (const FeatureRow* r = kFeatureRows; r->bit; ++r) {
    WORD bits = r->use[column];
    if (!(bits & use)) continue;
    if (bits & 4) {
      // The database byte is read at most once, and only when a row needs it.
      if (!feature_known) {
        INT byte = ItemDbFeatureFlagByte(database);
        feature_on = byte != 0 && byte != -1 && newer == 1;
        feature_known = true;
      }
      if (!feature_on) continue;
    }
    // With use 1, a row whose column value is 3 is set directly. A row with 7 is set only while
    // the feature is on.
    result |= r->bit;
  }
  *mask = result;
  return TRUE;
}

// Writes decimal text, or copies a string, truncated to chars - 1 characters plus a terminator.
// Returns null for bad arguments or unknown types. Sixteen characters hold any 32-bit number.
LPWSTR FormatTypedValue(WORD type, const void* value, LPWSTR buffer, DWORD chars) {
  if (!value || !buffer || chars == 0) return nullptr;
  char text[16];
  switch (type) {
    case kTypeLong: case kTypeLong4: case kTypeLong10: {
      int32_t v;
      std::memcpy(&v, value, 4);
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(v));
      break;
    }
    case kTypeDword: {
      uint32_t v;
      std::memcpy(&v, value, 4);
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(v));
      break;
    }
    case kTypeShort: {
      int16_t v;
      std::memcpy(&v, value, 2);
      std::snprintf(text, sizeof text, "%d", v);
      break;
    }
    case kTypeWord: {
      uint16_t v;
      std::memcpy(&v, value, 2);
      std::snprintf(text, sizeof text, "%d", v);
      break;
    }
    case kTypeByte: std::snprintf(text, sizeof text, "%d", *static_cast<const uint8_t*>(value)); break;
    case kTypeString: {
      const auto* s = static_cast<const WCHAR*>(value);
      DWORD i = 0;
      for (; i + 1 < chars && s[i]; ++i) buffer[i] = s[i];
      buffer[i] = 0;
      return buffer;
    }
    default: return nullptr;
  }
  DWORD i = 0;
  for (; i + 1 < chars && text[i]; ++i) buffer[i] = static_cast<WCHAR>(text[i]);
  buffer[i] = 0;
  return buffer;
}

// Returns a zeroed 800-byte GlobalAlloc block.
void* AllocItemBuffer() { return GlobalAlloc(GPTR, 800); }
