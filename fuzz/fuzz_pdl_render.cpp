// Spool-file renderer on arbitrary bytes, each page handed out row by row
// as the command takes it: every fault must end in a message, never a
// crash. The input's length picks the drawing: at a low resolution so
// that the pages stay small, whole or (odd lengths) in bands of a few
// rows; or (lengths 3 modulo 4) at 700 dpi in bands, where within the
// pixel bound only small pages or narrow ones fit, a 1300 mm page among
// them longer than a cairo surface (35827 rows).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdl_render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morva::tools::PdlRenderOptions opt;
  opt.dpi = 12;
  opt.max_pixels = 4u * 1000u * 1000u;
  if (size % 2) opt.band_bytes = 4096;  // an A4 page in 14 bands of 10 rows
  if (size % 4 == 3) {
    opt.dpi = 700;
    opt.band_bytes = 1u << 16;
  }
  std::vector<std::uint8_t> row;
  unsigned sum = 0;
  const morva::tools::PageSink sink = [&](const morva::tools::RenderedPage& page,
                                          const morva::tools::PageRaster& raster) {
    if (!raster.pixels) return true;
    row.resize(static_cast<std::size_t>(page.width) * 3);
    for (int y = 0; y < page.height; ++y) {
      raster.RgbRow(y, row.data());
      sum += row[0];
    }
    return true;
  };
  morva::tools::PdlRenderResult r = morva::tools::RenderSpoolFile(data, size, opt, sink);
  if (!r.ok && r.error.empty()) __builtin_trap();
  return static_cast<int>(sum & 0);
}
