// A DEVMODE handed to DrvConvertDevMode comes from an application or
// another machine: its header words may claim anything. The conversion must
// read only the bytes handed in, answer a too-small output with the size
// needed, and write no more than the 1604 bytes it announces.
//
// Input: byte 0 picks the mode (low two bits: CDM_CONVERT, CDM_DRIVER_DEFAULT,
// CDM_CONVERT351 or an unknown mode), whether the DEVMODE gets this
// driver's identity (bit 2, so that the conversions behind the identity
// check are reached), whether no DEVMODE is handed in (bit 3) and whether
// the call goes to the DrvConvertDevMode export of the installed demo
// printer (bit 4), which the spooler calls with a DEVMODE as long as its
// size fields claim; bytes 1-2 are the output size offered (little-endian,
// scaled to reach past 1604); the rest, in a buffer of exactly its size
// (for the export: cut or padded with zeros to what its header claims), is
// the input DEVMODE. A DEVMODE the export accepts is then checked by
// DevQueryPrintEx as a job's would be; the printer's defaults always pass.
// fuzz-max-len: 12000
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ddm/ddmid.h"
#include "fuzz_demo_defaults.h"
#include "fuzz_machine_root.h"
#include "gfx_demo.h"
#include "pi/printer_level.h"
#include "settings/items/default_settings.h"
#include "win/endian.h"
#include "win/machine_store.h"

namespace {

// The demo printer, installed once for the run with the build's libraries.
bool installed() {
  static const bool ok = [] {
    morva::fuzz::demo_default_devmode();
    std::error_code ignored;
    const std::string bin = std::filesystem::canonical("/proc/self/exe", ignored).parent_path().string();
    std::string error;
    return morva::gfx_demo::install_demo_printer(bin, &error);
  }();
  return ok;
}

// The export as the spooler calls it: the DEVMODE in a buffer of exactly
// dmSize + dmDriverExtra bytes.
void through_export(DWORD mode, bool null_in, std::vector<std::uint8_t> dm, LONG offered) {
  dm.resize(std::max<std::size_t>(dm.size(), 72));
  dm.resize(std::max<std::size_t>(72, std::size_t{morva::load_le16(dm.data() + 68)} + morva::load_le16(dm.data() + 70)));
  std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[dm.size()]);
  std::copy(dm.begin(), dm.end(), in.get());
  std::unique_ptr<std::uint8_t[]> out(offered > 0 ? new std::uint8_t[static_cast<std::size_t>(offered)]() : nullptr);
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  LONG size = offered;
  const BOOL ok = DrvConvertDevMode(name.data(), null_in ? nullptr : reinterpret_cast<DEVMODEW*>(in.get()),
                                    reinterpret_cast<DEVMODEW*>(out.get()), &size, mode);
  if (!ok) return;
  if (size != static_cast<LONG>(morva::ddm::kShortDevmodeSize) || size > offered) std::abort();
  DEVQUERYPRINT_INFO info{};
  WCHAR error[64];
  info.cbSize = sizeof info;
  info.Level = 1;
  info.pDevMode = reinterpret_cast<DEVMODEW*>(out.get());
  info.pszErrorStr = error;
  info.cchErrorStr = 64;
  if (!DevQueryPrintEx(&info) && mode == CDM_DRIVER_DEFAULT) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 12000) return 0;
  const std::vector<std::uint8_t>& defaults = morva::fuzz::demo_default_devmode();
  constexpr DWORD kModes[] = {CDM_CONVERT, CDM_DRIVER_DEFAULT, CDM_CONVERT351, 0x80};
  const DWORD mode = kModes[data[0] & 3];
  const bool own = (data[0] & 4) != 0;
  const bool null_in = (data[0] & 8) != 0;
  LONG offered = static_cast<LONG>((data[1] | (data[2] << 8)) % 2400);
  std::vector<std::uint8_t> in(data + 3, data + size);
  if (own && in.size() >= 288) {
    std::copy(defaults.begin() + 64, defaults.begin() + 66, in.begin() + 64);    // dmSpecVersion
    std::copy(defaults.begin() + 68, defaults.begin() + 70, in.begin() + 68);    // dmSize
    std::copy(defaults.begin() + 224, defaults.begin() + 288, in.begin() + 224);  // driver name
  }
  if ((data[0] & 16) && installed()) {
    through_export(mode, null_in, in, offered);
    return 0;
  }
  in.shrink_to_fit();
  // The output is exactly as large as offered, plus a guard zone that must
  // stay untouched.
  constexpr std::size_t kGuard = 64;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max<LONG>(offered, 0)) + kGuard, 0xA5);
  LONG announced = offered;
  const auto* source = (null_in || in.empty()) ? nullptr : reinterpret_cast<const DEVMODEW*>(in.data());
  const INT result = ConvertDevModeWorker(u"Fuzz", morva::fuzz::demo_database(), source,
                                          reinterpret_cast<DEVMODEW*>(out.data()), &announced, mode,
                                          static_cast<DWORD>(in.size()));
  if (offered < static_cast<LONG>(morva::ddm::kShortDevmodeSize) && (mode == CDM_CONVERT || mode == CDM_DRIVER_DEFAULT)) {
    if (result != kConvertTooSmall || announced != static_cast<LONG>(morva::ddm::kShortDevmodeSize)) std::abort();
  }
  const std::size_t written = result >= kConvertConverted ? morva::ddm::kShortDevmodeSize : 0;
  if (written > static_cast<std::size_t>(std::max<LONG>(offered, 0))) std::abort();
  for (std::size_t i = static_cast<std::size_t>(std::max<LONG>(offered, 0)); i < out.size(); ++i)
    if (out[i] != 0xA5) std::abort();
  return 0;
}
