// The demo printer as a model with the sheets a job inserts: banner pages
// from a banner tray, a closing banner sheet and page-list separators
// (capability 0xFFFF0026, bit 6 of the second capability word), that also
// collates copies itself (capability bits 0x30000 and a language version
// in its database).
#pragma once

#include <string>

#include "output_collating_printer.h"

namespace morva::test {

// `more` edits the database further (nothing by default).
// The banner model's edits of a database: the page list (capability bit 6)
// and, among its paper sources, the printer's own tray (15: the tray setting
// 265 names), which leaves the banner its tray. Without it in the list the
// print host refuses 15: the driver's merge would drop it for the default
// tray, a tray the application chose, and with it the banner.
inline void AddBannerTrays(nlohmann::json& d) {
  d["main"]["fields"]["39"] = {1u << 6, 0};
  auto& records = d["main"]["records"];
  long choices = 0;
  for (const auto& r : records)
    if (r.value("kind", 0) == 14) ++choices;
  records.push_back({{"kind", 14}, {"name", "Printer's Tray"}, {"value", {{"type", 2}, {"value", 15}}}});
  for (auto& r : records)
    if (r.value("kind", 0) == 4 && r.value("id", 0) == 13) r["choices"].push_back(choices + 1);
}

inline void InstallBannerPrinter(const std::string& folder, DWORD pdl_version,
                                 const std::function<void(nlohmann::json&)>& more = {}) {
  InstallCollatingPrinter(folder, pdl_version, [&](nlohmann::json& d) {
    AddBannerTrays(d);
    if (more) more(d);
  });
}

}  // namespace morva::test
