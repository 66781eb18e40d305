// Spool-file renderer on arbitrary bytes, each page handed out row by row
// as the command takes it: every fault must end in a message, never a
// crash. The input's length picks the drawing: at a low resolution so
// that the pages stay small, whole (lengths 0 modulo 4) or in bands of a
// few rows (1 modulo 4); at 150 dpi whole (2 modulo 8) or 200 dpi in bands
// (6 modulo 8), where a picture drawn smaller than itself is made by the
// renderer's own shrinking and a wide pen's lines are filled capsules; or
// (3 modulo 4) at 700 dpi in bands, where within the pixel bound only small
// pages or narrow ones fit, a 1300 mm page among them longer than a cairo
// surface (35827 rows).
//
// Lengths 0 modulo 8 are drawn again from a file, mapped as the command
// maps it: the same pages with the same pixels and the same answer. Where
// the file's last byte asks for it (its low two bits, 1 to 3), the file is
// cut short as that page is handed out, as another process may cut it:
// the pages before stay as they were and the drawing ends, whatever it met.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_machine_root.h"
#include "pdl_render.h"

namespace {

// Each page handed out: its number, size and a sum over its rows.
struct Drawn {
  std::size_t number;
  int width, height;
  std::uint64_t sum;
  bool operator==(const Drawn&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morva::tools::PdlRenderOptions opt;
  opt.dpi = 12;
  opt.max_pixels = 4u * 1000u * 1000u;
  if (size % 2) opt.band_bytes = 4096;  // an A4 page in 14 bands of 10 rows
  if (size % 4 == 3) {
    opt.dpi = 700;
    opt.band_bytes = 1u << 16;
  } else if (size % 4 == 2) {
    opt.dpi = size % 8 == 2 ? 150 : 200;
    if (size % 8 == 6) opt.band_bytes = 1u << 18;  // an A4 page in 13 bands of 40 rows
  }
  std::vector<std::uint8_t> row;
  std::vector<Drawn> drawn;
  // Set to cut the file short as a page is handed out.
  std::size_t cut_page = 0, cut_to = 0;
  std::string cut_path;
  const morva::tools::PageSink sink = [&](const morva::tools::RenderedPage& page,
                                          const morva::tools::PageRaster& raster) {
    Drawn d{page.number, page.width, page.height, 0};
    if (raster.pixels) {
      row.resize(static_cast<std::size_t>(page.width) * 3);
      for (int y = 0; y < page.height; ++y) {
        raster.RgbRow(y, row.data());
        for (int x = 0; x < page.width * 3; x += 7) d.sum = d.sum * 31 + row[x];
      }
    }
    drawn.push_back(d);
    if (cut_page && page.number == cut_page && truncate(cut_path.c_str(), static_cast<off_t>(cut_to)) != 0)
      std::abort();
    return true;
  };
  morva::tools::PdlRenderResult r = morva::tools::RenderSpoolFile(data, size, opt, sink);
  if (!r.ok && r.error.empty()) __builtin_trap();
  if (size % 8 != 0) return 0;

  // The same bytes from a file.
  static const std::string path = morva::fuzz::machine_root() + "/drive_c/job.spl";
  if (!morva::fuzz::write_drive_c_file("job.spl", {reinterpret_cast<const char*>(data), size})) return 0;
  const std::vector<Drawn> from_memory = std::move(drawn);
  drawn.clear();
  cut_page = size ? data[size - 1] & 3 : 0;
  cut_to = size ? (data[size - 1] >> 2) * size / 64 : 0;
  cut_path = path;
  morva::tools::PdlRenderResult mapped;
  std::string error;
  if (!morva::tools::RenderSpoolFilePath(path, opt, sink, &mapped, &error)) __builtin_trap();
  if (!mapped.ok && mapped.error.empty()) __builtin_trap();
  if (cut_page == 0 || cut_page > from_memory.size()) {
    // Not cut: as drawn from memory.
    if (drawn != from_memory || mapped.ok != r.ok || mapped.error != r.error) __builtin_trap();
  } else {
    // Cut: the pages up to the cut as from memory, and no more pages than
    // those the memory had.
    if (drawn.size() < cut_page || drawn.size() > from_memory.size()) __builtin_trap();
    for (std::size_t i = 0; i < cut_page; ++i)
      if (!(drawn[i] == from_memory[i])) __builtin_trap();
  }
  return 0;
}
