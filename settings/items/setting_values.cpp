#include "settings/items/setting_values.h"

#include "settings/items/item_access.h"

namespace {

// The rows of the page layout and job tables, and the orientation the
// page geometry reads.
const SettingValues kRules[] = {
    {7, "orientation", {1, 2}, 0, 0, {0}, 1, 0},
    {16, "two-sided", {1, 2, 3}, 0, 0, {0}, 1, 0},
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
};

}  // namespace

const SettingValues* FindSettingValues(WORD ddmid) {
  for (const SettingValues& r : kRules)
    if (r.ddmid == ddmid) return &r;
  return nullptr;
}

bool SettingValueTaken(const SettingValues& rule, LONG value) {
  for (LONG v : rule.also)
    if (v == value) return true;
  if (rule.values.size() == 0) return value >= rule.lowest && value <= rule.highest;
  for (LONG v : rule.values)
    if (v == value) return true;
  return false;
}

std::string SettingValuesText(const SettingValues& rule) {
  if (rule.values.size() == 0) return std::to_string(rule.lowest) + " to " + std::to_string(rule.highest);
  std::string out;
  size_t i = 0;
  for (LONG v : rule.values) {
    if (i) out += i + 1 == rule.values.size() ? " or " : ", ";
    out += std::to_string(v);
    ++i;
  }
  return out;
}

INT MendSettingValues(void* devmode, void* printer_data) {
  if (!devmode) return 0;
  INT mended = 0;
  for (const SettingValues& r : kRules) {
    if (r.only_when_set && ReadItemNumber(devmode, printer_data, r.only_when_set) == 0) continue;
    WORD type = 0;
    DWORD size = 0;
    LONG value = 0;
    if (!ReadItemNumberTyped(devmode, printer_data, r.ddmid, &value, &type, &size)) continue;
    if (SettingValueTaken(r, value)) continue;
    SetItemNumber(devmode, printer_data, r.ddmid, type, size, static_cast<DWORD>(r.replacement));
    ++mended;
  }
  return mended;
}
