// Whole-settings validation over any DEVMODE and PrinterData pair: it reads
// only within the two blocks (each an exact-size heap buffer), and the pair
// it repairs is a fixed point: validating it again changes nothing and
// answers 3, and the conflict check of the rule items finds no conflict.
// Input: records of four bytes {WORD selector, WORD value} applied to the
// demo printer's defaults; a selector with the high bit writes the value
// at byte (selector & 0x7FFF) of the DEVMODE followed by the PrinterData,
// any other selector sets a setting of the table below to the value (with
// bit 14: of the finisher and output tray table). When the input's length
// is not a multiple of four, its last byte picks a database with output
// trays instead of the demo printer's: the demo database with the output
// tray capability, an output destination item whose choices carry rules,
// and (bits 0-2 of the byte) the finisher flag, punch tray and "no job type
// check" capabilities, so that the finisher state, the output value and the
// destination's rules are reached; bit 3 has the paper checked by its form
// name as well (the repaired pair then holds the driver's paper ids, which
// a validation without form names keeps).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ddm/ddmid.h"
#include "fuzz_demo_database.h"
#include "settings/constraints/conflict_check.h"
#include "settings/constraints/settings_validation.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "win/memory.h"
#include "win/modules.h"

namespace {

using namespace morva::ddm;

constexpr WORD kSettings[] = {8, 16, 13, 7, 18, 270, 12, 262, 265, 14, 6, 334, 1354, 1321, 5200, 1863, 1864, 4359, 444};
constexpr WORD kRuleItems[] = {8, 16, 13, 7, 18, 270};
constexpr WORD kTraySettings[] = {266, 4359, 4368, 444, 4098, 331, 320, 321, 341, 448, 4126,
                                  469, 465, 1328, 404, 407, 405, 408, 406, 409, 16, 18};
const HANDLE kPrinter = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x5150));

// The demo database with output trays: capability bits of the second word
// (the output trays always; the finisher flag, punch tray and no job type
// check as `variant` says) and an output destination item whose choices
// carry constraint rules. Built once per variant into its own folder.
DddHandle* tray_database(int variant) {
  // Kept open for the run (the map is never destroyed, so the handles
  // stay reachable at exit).
  static auto* open = new std::map<int, DddHandle*>;
  if (auto it = open->find(variant); it != open->end()) return it->second;
  morva::fuzz::demo_database();
  std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
  nlohmann::json d = nlohmann::json::parse(in);
  nlohmann::json& main = d["main"];
  DWORD word = 1u << 8;  // output trays
  if (variant & 1) word |= 1u << 13;
  if (variant & 2) word |= 1u << 26;
  if (variant & 4) word |= 1u << 14;
  main["fields"]["39"] = {word, 0};
  nlohmann::json& records = main["records"];
  int choices = 0, rules = 0;
  for (const auto& r : records) {
    choices += r["kind"] == 14;
    rules += r["kind"] == 7;
  }
  // Rules that the destinations set off: collation off, one-sided, the
  // tray of a punch, and a rule whose condition never holds.
  auto rule = [&](const char* text, WORD if_id, int if_value, WORD then_id, int then_value) {
    records.push_back({{"kind", 7},
                       {"head", {{"op", 0}, {"value", {{"type", 3}, {"hex", ""}}}}},
                       {"flags", 3},
                       {"text", text},
                       {"conditions", {{{"ddmid", if_id}, {"op", 1}, {"value", {{"type", 2}, {"value", if_value}}},
                                        {"connector", 4}}}},
                       {"actions", {{{"ddmid", then_id}, {"value", {{"type", 2}, {"value", then_value}}}}}}});
    return ++rules;
  };
  const int collate = rule("Stapled output is not collated", 18, 1, 18, 0);
  const int one_sided = rule("This tray takes one-sided pages", 16, 3, 16, 1);
  const int tray = rule("Punched pages come from tray 1", 13, 4, 13, 1);
  const int never = rule("Never", 7, 99, 7, 1);
  nlohmann::json ids = nlohmann::json::array();
  const std::pair<int, std::vector<int>> destinations[] = {
      {1, {}}, {12, {collate}}, {15, {one_sided}}, {20, {tray, never}}, {21, {collate, one_sided}},
      {23, {tray}}, {24, {}}, {25, {never}}, {26, {one_sided}}, {27, {}}, {28, {collate}}, {5, {tray}}};
  for (const auto& [value, on] : destinations) {
    nlohmann::json c = {{"kind", 14}, {"name", "Output " + std::to_string(value)},
                        {"value", {{"type", 2}, {"value", value}}}};
    if (!on.empty()) c["rules"] = on;
    records.push_back(c);
    ids.push_back(++choices);
  }
  records.push_back({{"kind", 4}, {"id", 266}, {"name", "Output Destination"}, {"default", 1}, {"choices", ids},
                     {"name2", "Output Destination"}});
  const std::string folder = morva::fuzz::machine_root() + "/drive_c/trays" + std::to_string(variant);
  morva::ddd_build::write_images(morva::ddd_build::build_images(d), folder);
  std::u16string path = u"C:\\trays" + std::u16string(1, static_cast<char16_t>(u'0' + variant)) + u"\\MVDEMO.DDD";
  DddStatus status = 0;
  DddHandle* h = DddOpenPath(path.c_str(), &status);
  if (!h) std::abort();
  (*open)[variant] = h;
  return h;
}

// The resource module beside this program, loaded as data.
HMODULE resources() {
  static HMODULE module = [] {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return static_cast<HMODULE>(nullptr);
    std::string dir(path, static_cast<size_t>(n));
    dir.resize(dir.rfind('/') + 1);
    std::u16string name = u"Z:";
    for (char c : dir + "morvares.xrs") name += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }();
  return module;
}

INT validate(BOOL form_name, DddHandle* database, std::vector<std::uint8_t>& dm, std::vector<std::uint8_t>& pd) {
  LPWSTR text = nullptr;
  const INT r = ValidateSettings(form_name, resources(), kPrinter, database, dm.data(), pd.data(), 714, nullptr, &text);
  if (text) GlobalFree(text);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096 || !resources()) return 0;
  DddHandle* database = size % 4 ? tray_database(data[size - 1] & 7) : morva::fuzz::demo_database();
  const BOOL form_name = size % 4 && (data[size - 1] & 8) ? TRUE : FALSE;
  // Each database's defaults, made once.
  static std::map<DddHandle*, std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> defaults;
  auto& [default_dm, default_pd] = defaults[database];
  if (default_dm.empty()) {
    default_dm.resize(kPrivateDevmodeSize);
    default_pd.resize(kPrinterDataSize);
    FillDefaultSettings(database, default_dm.data(), nullptr, u"Fuzz");
    std::vector<std::uint8_t> dm(kPrivateDevmodeSize);
    FillDefaultSettings(database, dm.data(), default_pd.data(), u"Fuzz");
  }
  std::vector<std::uint8_t> dm = default_dm, pd = default_pd;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const WORD selector = static_cast<WORD>(data[i] | (data[i + 1] << 8));
    const WORD value = static_cast<WORD>(data[i + 2] | (data[i + 3] << 8));
    if (selector & 0x8000) {
      std::size_t at = (selector & 0x7FFF) % (dm.size() + pd.size() - 1);
      std::uint8_t* p = at < dm.size() ? &dm[at] : &pd[at - dm.size()];
      if (at + 1 == dm.size()) p = &dm[at - 1];  // both bytes in one block
      std::memcpy(p, &value, 2);
    } else {
      const WORD ddmid = selector & 0x4000 ? kTraySettings[(selector & 0x3FFF) % std::size(kTraySettings)]
                                           : kSettings[selector % std::size(kSettings)];
      const DdmidDescriptor* d = dma_Descriptor(ddmid);
      if (!d || d->type == kTypeString || d->type == kTypeLogFont) continue;
      const DWORD wide = value;
      SetItemValueRaw(ddmid, dm.data(), pd.data(), d->type, dma_TypeSize(d->type), &wide);
    }
  }
  dm.shrink_to_fit();
  pd.shrink_to_fit();
  const INT first = validate(form_name, database, dm, pd);
  if (first == 0) return 0;  // no output destination: nothing after it ran
  const std::vector<std::uint8_t> dm_after = dm, pd_after = pd;
  const INT second = validate(FALSE, database, dm, pd);
  if (first != 1 && (second != 3 || dm != dm_after || pd != pd_after)) std::abort();
  if (first == 1) return 0;
  ConflictReport* report = NewConflictReport();
  for (WORD ddmid : kRuleItems) {
    ResetConflictReport(report);
    if (CheckSettingChange(kCheckModeView, kPrinter, database, dm.data(), pd.data(), nullptr, ddmid,
                           2, nullptr, report, nullptr, 0) == 0 &&
        report->kind != 0)
      std::abort();
  }
  FreeConflictReport(report);
  return 0;
}
