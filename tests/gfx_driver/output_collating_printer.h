// The demo printer as one the driver collates copies for: its database
// with the capability bits of driver collation, and a language version at
// which the driver makes collated copies itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gfx_print_job.h"
#include "settings/database/ddd_file.h"
#include "settings/items/item_access.h"
#include "settings/stores/printer_settings.h"

namespace morva::test {

// Changes the printer's stored settings: `change` sets items in them, which
// are then stored; the default DEVMODE is not made again.
inline void EditPrinterSettings(const std::function<void(BYTE* devmode, BYTE* block)>& change) {
  std::u16string name = gfx_demo::kDemoPrinter;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &access));
  DddHandle* db = DddOpen(h);
  ASSERT_NE(db, nullptr);
  std::vector<BYTE> block(7972), devmode(5988);
  EXPECT_EQ(ReadPrinterSettings(h, block.data(), db), 1);
  change(devmode.data(), block.data());
  EXPECT_EQ(InitializePrinterSettings(h, block.data(), db, TRUE), 1);
  DddClose(db);
  ClosePrinter(h);
}

// Writes settings into the printer's stored settings, each in its item's own
// type.
inline void StorePrinterSettings(const std::vector<std::pair<WORD, DWORD>>& settings) {
  EditPrinterSettings([&](BYTE* devmode, BYTE* block) {
    for (auto [id, value] : settings) {
      WORD type = 0;
      DWORD size = 0;
      ItemValue old{};
      EXPECT_EQ(GetItemValue(id, devmode, block, &type, &size, &old), 0) << id;
      EXPECT_TRUE(SetItemValue(id, devmode, block, static_cast<DWORD>(-1), type, &value)) << id;
    }
  });
}

// The model's language version (setting 8205) in its database: the item
// with one choice, its default, which a newly installed printer's settings
// take.
inline void SetLanguageVersion(nlohmann::json& d, DWORD version) {
  auto& records = d["main"]["records"];
  records.push_back({{"kind", 4}, {"id", 8205}, {"name", "Language Version"}, {"default", 1}, {"choices", {4500}},
                     {"name2", "Language Version"}});
  records.push_back({{"kind", 14}, {"id", 4500}, {"name", "Version"}, {"value", {{"type", 5}, {"value", version}}}});
}

// Installs the model as morva-install-printer does: its database gives the
// language version, and the printer starts from the driver's own default
// DEVMODE. `more` edits the database further (nothing by default).
inline void InstallCollatingPrinter(const std::string& folder, DWORD pdl_version,
                                    const std::function<void(nlohmann::json&)>& more = {}) {
  InstallDemoPrinterWith(folder, [&](nlohmann::json& d) {
    d["main"]["fields"]["26"] = d["main"]["fields"]["26"].get<long>() | 0x30000;
    SetLanguageVersion(d, pdl_version);
    if (more) more(d);
  });
}

}  // namespace morva::test
