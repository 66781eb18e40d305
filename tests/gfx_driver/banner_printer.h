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
  InstallCollatingPrinter(folder, pdl_version, [](nlohmann::json& d) { d["main"]["fields"]["39"] = {1u << 6, 0}; });
}

}  // namespace morva::test
