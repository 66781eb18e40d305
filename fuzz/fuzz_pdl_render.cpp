// Spool-file renderer on arbitrary bytes, at a low resolution so that the
// pages stay small: every fault must end in a message, never a crash.
#include <cstddef>
#include <cstdint>

#include "pdl_render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morva::tools::PdlRenderOptions opt;
  opt.dpi = 12;
  opt.max_pixels = 4u * 1000u * 1000u;
  morva::tools::PdlRenderResult r = morva::tools::RenderSpoolFile(data, size, opt);
  if (!r.ok && r.error.empty()) __builtin_trap();
  return 0;
}
