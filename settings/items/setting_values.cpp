#include "settings/items/setting_values.h"

#include <algorithm>
#include <initializer_list>

#include "ddm/ddmid.h"
#include "ddm/dma.h"
#include "settings/common/common_utils.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_host.h"
#include "settings/database/ddd_queries.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/item_info.h"
#include "win/strings.h"

using namespace morva::ddm;

namespace {

// The driver's own rows for settings a device database need not describe:
// the rows of the page layout and job tables, the orientation the page
// geometry reads, and the public fields without a database item.
struct DriverRow {
  WORD ddmid;
  const char* name;
  std::initializer_list<LONG> values;  // a list, or a range [lowest, highest] when empty
  LONG lowest, highest;
  std::initializer_list<LONG> also;  // taken besides, told of by no one
  LONG replacement;
  WORD only_when_set;
};
const DriverRow kDriverRows[] = {
    {7, "orientation", {1, 2}, 0, 0, {0}, 1, 0},
    // A public field left 0 is one the DEVMODE does not give.
    {11, "scale in percent (dmScale)", {}, 1, 1000, {0}, 100, 1324},
    {12, "copies", {}, 1, 9999, {}, 1, 0},
    {15, "colour (dmColor)", {1, 2}, 0, 0, {0}, 2, 0},
    {16, "two-sided", {1, 2, 3}, 0, 0, {0}, 1, 0},
    {17, "TrueType option (dmTTOption)", {1, 2, 3}, 0, 0, {0}, 3, 0},
    {263, "scale in percent", {}, 25, 400, {}, 100, 1281},
    {264, "order of the pages on the sheet", {}, 0, 6, {}, 3, 0},
    {267, "finishing position", {}, 0, 8, {}, 0, 0},
    {270, "colour", {1, 2}, 0, 0, {0, 3}, 0, 0},
    {294, "orientation of the pages on the sheet", {0, 1, 2}, 0, 0, {}, 0, 0},
    {295, "pages per sheet", {1, 2, 4, 8, 16, 32}, 0, 0, {0}, 1, 0},
    {321, "page layout", {0, 1, 2}, 0, 0, {}, 0, 0},
    {322, "booklet binding", {0, 1}, 0, 0, {}, 0, 0},
    {451, "hour of the timed print", {}, 0, 23, {}, 0, 0},
    {452, "minute of the timed print", {}, 0, 59, {}, 0, 0},
    {323, "sheets of a booklet part", {}, 0, 20, {}, 0, 0},
    {379, "one fax job for every destination", {0, 1}, 0, 0, {}, 0, 0},
    {381, "test fax (the cover sheet alone)", {0, 1}, 0, 0, {}, 0, 0},
    {446, "booklet kind", {0, 1, 2}, 0, 0, {}, 0, 0},
};

// Settings that are no value a user chooses: the DEVMODE's identity and
// layout, dmFields, and the settings the merge and the sheets derive.
constexpr WORD kNotChecked[] = {1, 2, 3, 4, 5, 6, 257, 258, 259, 1793};

constexpr WORD kPaperSize = 8, kPaperSource = 13, kMarginPaper = 1824, kTray = 265, kTrayFollowsSource = 258;
constexpr LONG kFormSource = 15;  // DMBIN_FORMSOURCE: the tray the paper chooses
constexpr LONG kCustomPaper = 256;  // DMPAPER_USER
// A fax's destination count: at least 1, at most the database's largest
// count (field 25) or the 100 destinations the shared address file holds,
// whichever is larger.
constexpr WORD kFaxDestinationCount = 380, kLargestCountField = 25;
constexpr LONG kSharedFileDestinations = 100;

const DriverRow* driver_row(WORD ddmid) {
  for (const DriverRow& r : kDriverRows)
    if (r.ddmid == ddmid) return &r;
  return nullptr;
}

// The ids of the database's tray records.
std::vector<LONG> tray_ids(DddHandle* database) {
  std::vector<LONG> out;
  if (!database) return out;
  const WORD count = DddGetRecordCount(&database->main, DDD_KIND_RANGE);
  for (WORD n = 1; n <= count; ++n) {
    DddValue* v = nullptr;
    if (DddLoadValue(DDD_LOAD_VALUES, &database->main, &database->linked, DDD_KIND_RANGE, n, &v) == DDD_OK && v)
      out.push_back(v->id);
    if (v) DddFreeValue(&v, 0xFFFF);
  }
  return out;
}

void take_default(DddHandle* database, WORD ddmid, SettingTakes* out);

bool in_values(const std::vector<LONG>& values, long long value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// The database's description of a number setting from its item's kind and
// values (no texts): 1 when it describes one, 0 when not, -1 when only
// BuildItemInfo tells. Without `with_default` the replacement is left for
// take_default, for a caller that needs it only for a value not taken.
int database_values(DddHandle* database, WORD ddmid, SettingTakes* out, bool with_default) {
  ItemChoiceValues item;
  const INT got = GetItemChoiceValues(database, ddmid, &item);
  if (got <= 0) return got;
  const LONG count = item.count;
  const bool number_type = item.value_type != kTypeString && item.value_type != kTypeLogFont &&
                           item.value_type != kTypeInvalid && item.value_type != 0;
  if (number_type && item.kind == kItemKindNumber && count >= 2) {
    out->range = true;
    out->lowest = item.values[0];
    out->highest = item.values[1];
    if (out->lowest > out->highest) return 0;
  } else if (number_type && item.kind != kItemKindText && item.kind != kItemKindNumber && count > 0) {
    out->values = std::move(item.values);
  } else {
    return 0;
  }
  out->from_database = true;
  if (with_default) take_default(database, ddmid, out);
  return 1;
}

// The database's (or the item handler's) description of a number setting;
// with `texts`, its name and its choices' names too.
bool database_takes(DddHandle* database, WORD ddmid, SettingTakes* out, bool texts, bool with_default = true) {
  if (!database) return false;
  if (!texts) {
    const int got = database_values(database, ddmid, out, with_default);
    if (got >= 0) return got == 1;
  }
  ItemInfo* info = BuildItemInfo(database, ddmid, nullptr, nullptr, nullptr);
  if (!info) {
    // An item whose choices its handler builds from settings (the paper
    // sizes with a custom size) is asked with settings of no value.
    std::vector<BYTE> devmode(kPrivateDevmodeSize, 0), printer_data(kPrinterDataSize, 0);
    info = BuildItemInfo(database, ddmid, devmode.data(), printer_data.data(), nullptr);
  }
  if (!info) return false;
  bool ok = false;
  const LONG count = ItemInfo_GetChoiceCount(info);
  const bool number_type = info->value_type != kTypeString && info->value_type != kTypeLogFont &&
                           info->value_type != kTypeInvalid && info->value_type != 0;
  if (number_type && info->kind == kItemKindNumber && count >= 2) {
    out->range = true;
    out->lowest = GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, 0));
    out->highest = GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, 1));
    ok = out->lowest <= out->highest;
  } else if (number_type && info->kind != kItemKindText && info->kind != kItemKindNumber && count > 0) {
    for (LONG i = 0; i < count; ++i) {
      out->values.push_back(GetTypedValue(info->value_type, ItemInfo_GetChoiceAt(info, i)));
      // A choice's text is its name, then a line of help for the sheet.
      const LPCWSTR text = ItemInfo_GetChoiceText(info, i);
      std::u16string name(text ? text : u"");
      name = name.substr(0, name.find_first_of(u"\r\n"));
      out->texts.push_back(morva::u16_to_utf8(name));
    }
    ok = true;
  }
  if (ok && info->name && *info->name) {
    out->name = morva::u16_to_utf8(info->name);
  }
  ItemInfo_Free(info);
  if (!ok) return false;
  out->from_database = true;
  if (with_default) take_default(database, ddmid, out);
  return true;
}

// The replacement is the database's default, or its first value when the
// default is none of them (the values the database lists: not `also`).
void take_default(DddHandle* database, WORD ddmid, SettingTakes* out) {
  out->replacement = 0;
  ItemValue v{};
  WORD type = 0;
  DWORD size = 0;
  const INT got = GetItemDefault(database, ddmid, &v, &type, &size);
  if (got == 1 && type != kTypeString && type != kTypeLogFont) out->replacement = GetTypedValue(type, &v);
  if (got == 1) ReleaseItemDefault(ddmid, &v, type);
  const bool listed = out->range ? out->replacement >= out->lowest && out->replacement <= out->highest
                                 : in_values(out->values, out->replacement);
  if (got != 1 || !listed) out->replacement = out->range ? out->lowest : out->values.front();
}

// The record whose choices a per-object image setting shares (274, 278 or
// 282), else 0.
WORD shared_record(WORD ddmid) {
  for (WORD record : {WORD{274}, WORD{278}, WORD{282}})
    if (ddmid >= record && ddmid <= record + 3) return record;
  return 0;
}

// The settings the database describes, in its order.
std::vector<WORD> database_items(DddHandle* database) {
  std::vector<WORD> out;
  if (!database) return out;
  for (WORD kind : {WORD{DDD_KIND_ITEM}, WORD{DDD_KIND_ITEM_ALT}}) {
    const WORD count = DddGetRecordCount(&database->main, kind);
    for (WORD n = 1; n <= count; ++n) {
      DddItem item;
      if (DddReadItemRecord(DDD_LOAD_VALUES, TRUE, &database->main, &database->linked, kind, n, &item) == DDD_OK)
        out.push_back(item.id);
      DddReleaseItemRecord(&item);
    }
  }
  return out;
}

}  // namespace

namespace {

// Without `with_default`, a database's replacement is left for
// take_default (see database_values).
bool find_takes(DddHandle* database, WORD ddmid, SettingTakes* out, bool texts, bool with_default = true) {
  if (!out || std::find(std::begin(kNotChecked), std::end(kNotChecked), ddmid) != std::end(kNotChecked))
    return false;
  *out = SettingTakes{};
  out->ddmid = ddmid;
  const DddCodePageScope code_page;
  const DriverRow* row = driver_row(ddmid);
  if (ddmid == kTray) {
    // The tray follows the paper source (258), or names a tray record or
    // a source the database lists.
    // A database without trays or sources says nothing of it.
    SettingTakes source;
    const std::vector<LONG> trays = tray_ids(database);
    const bool sources = database_takes(database, kPaperSource, &source, texts, false);
    if (trays.empty() && !sources) return false;
    out->name = "tray";
    out->values = {kTrayFollowsSource};
    for (LONG id : trays) out->values.push_back(id);
    for (LONG v : source.values)
      if (!in_values(out->values, v)) out->values.push_back(v);
    if (!in_values(out->values, kFormSource)) out->values.push_back(kFormSource);
    out->also = {0};  // a device without a tray setting of its own
    out->replacement = kTrayFollowsSource;
    return true;
  }
  if (ddmid == kFaxDestinationCount) {
    if (!database) return false;
    out->name = "destination count";
    out->range = true;
    out->lowest = 1;
    out->highest = std::max<LONG>(static_cast<LONG>(DddGetFieldValue(&database->main, kLargestCountField, 2, 0)),
                                  kSharedFileDestinations);
    out->replacement = 1;
    out->refused_by_job = true;
    return true;
  }
  if (database_takes(database, ddmid, out, texts, with_default)) {
    if (row) out->only_when_set = row->only_when_set;
    if (out->name.empty() && row) out->name = row->name;
    if (ddmid == kPaperSource) {
      // A tray record, or the tray the paper chooses.
      out->also = tray_ids(database);
      out->also.push_back(kFormSource);
      out->also.push_back(0);  // none given: the merge takes the tray's or the form's source
    }
    if (ddmid == kMarginPaper) out->also.push_back(0);  // margins of no paper of their own
    if (ddmid == kPaperSize) {
      // A custom size and the user's own papers.
      out->also.push_back(kCustomPaper);
      for (LONG code = kCustomPaper; code <= 2 * kCustomPaper; ++code)
        if (IsUserPaperCode(static_cast<WORD>(code))) out->also.push_back(code);
    }
    return true;
  }
  if (!row) return false;
  out->name = row->name;
  out->values.assign(row->values.begin(), row->values.end());
  out->range = out->values.empty();
  out->lowest = row->lowest;
  out->highest = row->highest;
  out->also.assign(row->also.begin(), row->also.end());
  out->replacement = row->replacement;
  out->only_when_set = row->only_when_set;
  return true;
}

}  // namespace

bool FindSettingTakes(DddHandle* database, WORD ddmid, SettingTakes* out) {
  return find_takes(database, ddmid, out, true);
}

bool SettingTakesValue(const SettingTakes& takes, long long value) {
  if (in_values(takes.also, value)) return true;
  if (takes.range) return value >= takes.lowest && value <= takes.highest;
  return in_values(takes.values, value);
}

std::string SettingTakesText(const SettingTakes& takes) {
  if (takes.range) return std::to_string(takes.lowest) + " to " + std::to_string(takes.highest);
  // Named values one after the other ("1 (Portrait), 2 (Landscape)"), bare
  // numbers as a list ("0, 1 or 2").
  std::string out;
  const size_t n = takes.values.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string text = i < takes.texts.size() ? takes.texts[i] : std::string();
    const char* gap = i == 0 ? "" : takes.texts.empty() && i + 1 == n ? " or " : ", ";
    out += gap + std::to_string(takes.values[i]) + (text.empty() ? "" : " (" + text + ")");
  }
  return out;
}

std::string SettingTakesSentence(const SettingTakes& takes) {
  return "setting " + std::to_string(takes.ddmid) + (takes.name.empty() ? "" : " (" + takes.name + ")") +
         " takes " + SettingTakesText(takes);
}

namespace {

// A resolution the paper's length lowered the model's to (the longest side
// kept within 28000 device pixels): the driver's own, kept though the
// model does not list it. The print quality (20), the vertical resolution
// (21), and the pair of both (14, high and low word).
bool paper_lowered_resolution(void* devmode, WORD id, const SettingTakes& takes, LONG value) {
  if ((id != 14 && id != 20 && id != 21) || takes.range || takes.values.empty()) return false;
  const LONG lowered = PaperLoweredResolution(devmode);
  if (lowered <= 0 || value != (id == 14 ? lowered << 16 | lowered : lowered)) return false;
  // The paper is too long for a resolution the model lists.
  const LONG limit = PaperResolutionLimit(devmode);
  return std::any_of(takes.values.begin(), takes.values.end(), [&](LONG v) {
    return (id == 14 ? std::min<LONG>(v >> 16 & 0xFFFF, v & 0xFFFF) : v) > limit;
  });
}

}  // namespace

INT MendSettingValues(DddHandle* database, void* devmode, void* printer_data, std::vector<SettingMend>* mends,
                      DWORD extent) {
  if (!devmode) return 0;
  const DddCodePageScope code_page;
  std::vector<WORD> ids = database_items(database);
  for (const DriverRow& r : kDriverRows)
    if (std::find(ids.begin(), ids.end(), r.ddmid) == ids.end()) ids.push_back(r.ddmid);
  if (std::find(ids.begin(), ids.end(), kTray) == ids.end()) ids.push_back(kTray);
  // The resolution pair (14) after the print quality (20), which it holds.
  const auto pair = std::find(ids.begin(), ids.end(), WORD{14});
  if (pair != ids.end()) std::rotate(pair, pair + 1, ids.end());
  // The per-object image settings share the records of 274, 278 and 282;
  // each is checked by its own id, right after its record's.
  for (WORD shared : {WORD{274}, WORD{278}, WORD{282}}) {
    const auto at = std::find(ids.begin(), ids.end(), shared);
    if (at == ids.end()) continue;
    ids.insert(at + 1, {WORD(shared + 1), WORD(shared + 2), WORD(shared + 3)});
  }
  INT mended = EndSettingTexts(devmode, mends, extent);
  SettingTakes shared_takes;
  WORD shared_from = 0;
  for (WORD id : ids) {
    // Only the DEVMODE's own settings: those of the PrinterData are the
    // printer's, changed in its properties.
    morva::ddm::DdmidLocation at;
    if (morva::ddm::dma_FindDescriptor(id, devmode, nullptr, &at) != morva::ddm::kDdmOk || !at.address) continue;
    if (extent && at.address + std::max<DWORD>(at.typeSize, 1) > static_cast<BYTE*>(devmode) + extent) continue;
    WORD type = 0;
    DWORD size = 0;
    LONG value = 0;
    if (!ReadItemNumberTyped(devmode, nullptr, id, &value, &type, &size)) continue;
    SettingTakes takes;
    // A database's replacement is looked up only for a value it does not take.
    bool default_due = true;
    const WORD record = shared_record(id);
    if (record && record != id && shared_from == record) {
      // The record's choices, built once for its settings.
      takes = shared_takes;
      takes.ddmid = id;
    } else if (!find_takes(database, id, &takes, false, false) || takes.refused_by_job) {
      continue;
    } else {
      default_due = takes.from_database;
    }
    if (record == id) {
      shared_takes = takes;
      shared_from = id;
    }
    if (takes.only_when_set && ReadItemNumber(devmode, printer_data, takes.only_when_set) == 0) continue;
    if (SettingTakesValue(takes, value)) continue;
    if (paper_lowered_resolution(devmode, id, takes, value)) continue;
    if (default_due) take_default(database, id, &takes);
    // A DEVMODE mended alone (the conversion's) writes through a scratch
    // PrinterData: some settings' writes reach settings kept there.
    std::vector<BYTE> scratch;
    void* data = printer_data;
    if (!data) {
      scratch.assign(kPrinterDataSize, 0);
      data = scratch.data();
    }
    SetItemNumber(devmode, data, id, type, size, static_cast<DWORD>(takes.replacement));
    LONG now = 0;
    if (!ReadItemNumberTyped(devmode, nullptr, id, &now, &type, &size) || now == value) continue;
    if (mends) mends->push_back({id, value, now});
    ++mended;
  }
  return mended;
}

namespace {

// The settings held as texts: a text, or a LOGFONT whose face is one.
const std::vector<WORD>& text_settings() {
  static const std::vector<WORD> ids = [] {
    std::vector<WORD> out;
    for (const DdmidRange* r = dma_RangeTable(); r->list; ++r)
      for (const DdmidDescriptor* d = r->list; d->ddmid; ++d)
        if ((d->type == kTypeString || d->type == kTypeLogFont)) out.push_back(d->ddmid);
    return out;
  }();
  return ids;
}

constexpr DWORD kLogFontFaceOffset = 28, kLogFontFaceChars = 32;

}  // namespace

INT EndSettingTexts(void* devmode, std::vector<SettingMend>* mends, DWORD extent) {
  if (!devmode) return 0;
  INT ended = 0;
  for (WORD id : text_settings()) {
    DdmidLocation at;
    if (dma_FindDescriptor(id, devmode, nullptr, &at) != kDdmOk || !at.address) continue;
    BYTE* text = at.address;
    DWORD chars = at.maxSize / 2;
    if (at.type == kTypeLogFont) {
      text += kLogFontFaceOffset;
      chars = kLogFontFaceChars;
    }
    if (chars == 0 || (extent && text + 2 * chars > static_cast<BYTE*>(devmode) + extent)) continue;
    bool has_end = false;
    for (DWORD i = 0; i < chars && !has_end; ++i) has_end = text[2 * i] == 0 && text[2 * i + 1] == 0;
    if (has_end) continue;
    // Ended within its field: the last character gives way to the end.
    text[2 * (chars - 1)] = text[2 * (chars - 1) + 1] = 0;
    if (mends) mends->push_back({id, static_cast<LONG>(chars), static_cast<LONG>(chars - 1), true});
    ++ended;
  }
  return ended;
}

std::string SettingName(DddHandle* database, WORD ddmid) {
  std::string name;
  if (!database) return name;
  const DddCodePageScope code_page;
  if (ItemInfo* info = BuildItemInfo(database, ddmid, nullptr, nullptr, nullptr)) {
    if (info->name && *info->name) name = morva::u16_to_utf8(info->name);
    ItemInfo_Free(info);
  }
  return name;
}

std::string SettingMendSentence(DddHandle* database, const SettingMend& mend) {
  if (mend.text_ended) {
    const std::string name = SettingName(database, mend.ddmid);
    return "setting " + std::to_string(mend.ddmid) + (name.empty() ? "" : " (" + name + ")") +
           " holds a text with no end within its " + std::to_string(mend.was) +
           " characters; the printer's driver ends it after " + std::to_string(mend.now);
  }
  SettingTakes takes;
  FindSettingTakes(database, mend.ddmid, &takes);
  return SettingTakesSentence(takes) + ", not " + std::to_string(mend.was) + "; the printer's driver uses " +
         std::to_string(mend.now);
}

INT MendUserRecordValues(DddHandle* database, void* printer_data, std::vector<SettingMend>* mends) {
  if (!printer_data) return 0;
  // The settings of the PrinterData alone (no DEVMODE).
  auto read = [&](WORD id, LONG* value, WORD* type, DWORD* size) {
    ItemValue v{};
    if (GetItemValue(id, nullptr, printer_data, type, size, &v) != kDdmOk || *type == kTypeString ||
        *type == kTypeLogFont)
      return false;
    *value = GetTypedValue(*type, &v);
    return true;
  };
  INT mended = 0;
  // Lists 1 to 3 are the record's settings (list 0 its header).
  for (DWORD list = 1; const DmaFieldDescriptor* fields = dma_UserSettingInfoFields(list); ++list) {
    for (const DmaFieldDescriptor* f = fields; f->ddmid != 0; ++f) {
      if (f->type == kTypeString || f->type == kTypeLogFont) continue;
      WORD type = 0;
      DWORD size = 0;
      LONG value = 0;
      if (!read(f->ddmid, &value, &type, &size)) continue;
      SettingTakes takes;
      if (!find_takes(database, f->ddmid, &takes, false, false) || takes.refused_by_job) continue;
      LONG on = 0;
      WORD on_type = 0;
      DWORD on_size = 0;
      if (takes.only_when_set && (!read(takes.only_when_set, &on, &on_type, &on_size) || on == 0)) continue;
      if (SettingTakesValue(takes, value)) continue;
      if (takes.from_database) take_default(database, f->ddmid, &takes);
      const DWORD replacement = static_cast<DWORD>(takes.replacement);
      if (SetItemValueRaw(f->ddmid, nullptr, printer_data, type, size, &replacement) != kDdmOk) continue;
      LONG now = 0;
      read(f->ddmid, &now, &type, &size);
      if (mends) mends->push_back({f->ddmid, value, now});
      ++mended;
    }
  }
  return mended;
}
