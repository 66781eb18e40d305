// The demo printer as a model with the sheets a job inserts: banner pages
// from a banner tray, a closing banner sheet and page-list separators
// (capability 0xFFFF0026, bit 6 of the second capability word), that also
// collates copies itself (capability bits 0x30000 and a PDL version in its
// printer data).
#pragma once

#include <string>

#include "output_collating_printer.h"

namespace morva::test {

inline void InstallBannerPrinter(const std::string& folder, DWORD pdl_version) {
  InstallDemoPrinterWith(folder, [](nlohmann::json& d) {
    d["main"]["fields"]["26"] = d["main"]["fields"]["26"].get<long>() | 0x30000;
    d["main"]["fields"]["39"] = {1u << 6, 0};
  });
  if (::testing::Test::HasFatalFailure()) return;
  EditPrinterSettings([&](BYTE* devmode, BYTE* block) {
    EXPECT_TRUE(SetItemValue(8205, devmode, block, sizeof pdl_version, 5, &pdl_version));
  });
  std::string error;
  ASSERT_TRUE(gfx_demo::make_dc_devmode_default(gfx_demo::kDemoPrinter, &error)) << error;
}

}  // namespace morva::test
