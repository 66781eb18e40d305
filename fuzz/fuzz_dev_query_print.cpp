// The spooler asks DevQueryPrintEx about a queued job's DEVMODE before the
// job prints; the DEVMODE was stored by whatever application queued the
// job. The check must read the DEVMODE only within its dmSize +
// dmDriverExtra bytes and write its message only within the error buffer
// it is given, answering the length the message needs.
//
// Input: byte 0 is the error buffer's length in characters (0: no buffer),
// byte 1 bit 0 gives the DEVMODE this driver's identity (version, sizes
// and name of the demo printer's default DEVMODE, whose driver part then
// follows when the input is short), the rest is the DEVMODE, in a buffer
// of exactly dmSize + dmDriverExtra bytes.
// fuzz-max-len: 8192
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_demo_defaults.h"
#include "pi/printer_level.h"
#include "win/endian.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::vector<std::uint8_t>& defaults = morva::fuzz::demo_default_devmode();
  const DWORD chars = data[0];
  const bool own = data[1] & 1;
  std::vector<std::uint8_t> dm(data + 2, data + size);
  if (own) {
    // This driver's header fields, and its driver part where the input
    // stops short of it.
    const std::size_t whole = morva::load_le16(defaults.data() + 68) + morva::load_le16(defaults.data() + 70);
    if (dm.size() < whole) dm.insert(dm.end(), defaults.begin() + static_cast<std::ptrdiff_t>(dm.size()),
                                     defaults.begin() + static_cast<std::ptrdiff_t>(whole));
    std::copy(defaults.begin(), defaults.begin() + 64, dm.begin());        // device name
    std::copy(defaults.begin() + 64, defaults.begin() + 72, dm.begin() + 64);  // versions and sizes
  }
  // The buffer holds exactly what the DEVMODE's size fields claim, the
  // input cut or padded with zeros to it, and never less than the header
  // up to those fields.
  dm.resize(std::max<std::size_t>(dm.size(), 72));
  dm.resize(std::max<std::size_t>(72, std::size_t{morva::load_le16(dm.data() + 68)} + morva::load_le16(dm.data() + 70)));
  std::unique_ptr<std::uint8_t[]> devmode(new std::uint8_t[dm.size()]);
  std::copy(dm.begin(), dm.end(), devmode.get());

  // The error buffer is a heap block of exactly its length, with a marker
  // past the message's terminator to see that nothing more is written.
  std::unique_ptr<WCHAR[]> error(chars ? new WCHAR[chars] : nullptr);
  std::fill_n(error.get(), chars, u'#');
  DEVQUERYPRINT_INFO info{};
  info.cbSize = sizeof info;
  info.Level = 1;
  info.pDevMode = reinterpret_cast<DEVMODEW*>(devmode.get());
  info.pszErrorStr = error.get();
  info.cchErrorStr = chars;
  info.cchNeeded = 0xFFFFFFFF;
  if (DevQueryPrintEx(&info)) return 0;
  const std::u16string message = u"Invalid DEVMODE structure.";
  check(info.cchNeeded == message.size() + 1);
  if (chars == 0) return 0;
  const std::size_t written = std::min<std::size_t>(message.size(), chars - 1);
  check(std::u16string(error.get(), written) == message.substr(0, written) && error[written] == 0);
  return 0;
}
