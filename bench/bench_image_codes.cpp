// Throughput of the image paths that touch every pixel: the run-length
// coder on a band of a page (photo-like content, a screen shot and plain
// white) and on a whole A4 page at 600 dpi, each beside JPEG (the driver's
// JPEG coder) on the same pixels in the same run, like with like at two
// layers: the bare coders, and the driver's coding calls (EncodeRunLength,
// EncodeJpeg); and the colour conversion in matrix and grid mode. Rates are
// in bytes of input, times are processor time.
// Targets: run-length coding of photo-like RGB rows at 200 MB/s or more,
// colour conversion at 20 M pixels/s or more, so that a 600 dpi A4 page
// (35 M pixels) costs a few seconds at most.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "bench_smoke.h"
#include "render/icc_transform.h"
#include "render/image_compression.h"
#include "render/run_length_code.h"
#include "win/memory.h"

using namespace morva::render;

namespace {

constexpr DWORD kWidth = 2400;
constexpr DWORD kRows = 64;

// Photo-like content, as the image path benchmark draws: a few smooth
// colour fields (gradients crossing the page at different angles, the
// fields changing every 1240 x 1754 pixels) with noise of +-6 in every
// component, as a scanned photo has.
std::vector<BYTE> Photo(DWORD width, DWORD rows) {
  std::vector<BYTE> b(std::size_t{width} * rows * 3);
  std::mt19937 rng(7);
  for (DWORD y = 0; y < rows; ++y) {
    BYTE* p = b.data() + std::size_t{y} * width * 3;
    for (DWORD x = 0; x < width; ++x, p += 3) {
      const int xi = static_cast<int>(x), yi = static_cast<int>(y);
      const int field = (xi / 1240 + yi / 1754) % 3;
      const int base[3] = {(xi + yi) / 48 + 40 * field, (3 * xi - yi + 21000) / 120, (yi - xi + 5000) / 64 + 30 * field};
      const std::uint32_t noise = rng();
      for (int c = 0; c < 3; ++c) {
        const int v = base[c] % 256 + static_cast<int>((noise >> (8 * c)) % 13) - 6;
        p[c] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return b;
}

// The photo as a JPEG file (quality 90) decodes: what the image path
// benchmark draws. The coding removes some of the noise, and equal
// neighbours (short runs) turn up among the literals.
std::vector<BYTE> DecodedPhoto(DWORD width, DWORD rows) {
  const std::vector<BYTE> rgb = Photo(width, rows);
  jpeg_error_mgr error{};
  jpeg_compress_struct c{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* file = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &file, &size);
  c.image_width = width;
  c.image_height = rows;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < rows) {
    JSAMPROW row = const_cast<BYTE*>(rgb.data() + std::size_t{c.next_scanline} * width * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  jpeg_decompress_struct d{};
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file, size);
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  std::vector<BYTE> out(std::size_t{width} * rows * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + std::size_t{d.output_scanline} * width * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::free(file);
  return out;
}

// A screen shot: flat panels of a few colours with thin dark strokes, as
// text and rules on a window give: long runs and few literals.
std::vector<BYTE> Screen(DWORD width, DWORD rows) {
  std::vector<BYTE> b(std::size_t{width} * rows * 3);
  for (DWORD y = 0; y < rows; ++y)
    for (DWORD x = 0; x < width; ++x) {
      BYTE* p = b.data() + (std::size_t{y} * width + x) * 3;
      const int panel = static_cast<int>((x / 700 + y / 300) % 4);
      const bool ink = (x * 7 + y * 13) % 97 < 3 && y % 40 < 20;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<BYTE>(ink ? 10 : panel * 50 + 40 + c);
    }
  return b;
}

// The band of argument 0 (white), 1 (photo) or 2 (screen shot).
std::vector<BYTE> Band(int kind) {
  if (kind == 1) return Photo(kWidth, kRows);
  if (kind == 2) return Screen(kWidth, kRows);
  return std::vector<BYTE>(std::size_t{kWidth} * kRows * 3, 0xFF);
}

// Processor time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Run-length codes an RGB image; answers the coded bytes or -1.
long RunLength(const std::vector<BYTE>& image, DWORD width, DWORD rows, std::vector<BYTE>& out) {
  RunLengthCoder* coder = RunLengthCoder_Create(width, rows, 24);
  std::size_t total = 0;
  for (DWORD y = 0; y < rows; ++y) {
    const LONG n = RunLengthCoder_EncodeRow(coder, image.data() + std::size_t{y} * width * 3, out.data() + total,
                                            static_cast<DWORD>(out.size() - total));
    if (n < 0) {
      RunLengthCoder_Finish(coder, nullptr, 0);
      return -1;
    }
    total += static_cast<std::size_t>(n);
  }
  const LONG n = RunLengthCoder_Finish(coder, out.data() + total, static_cast<DWORD>(out.size() - total));
  return n < 0 ? -1 : static_cast<long>(total) + n;
}

// The two layers each coding is timed at:
// - the bare coder: the run-length coder's rows into a buffer in memory,
//   and the driver's JPEG coder (libjpeg with the driver's settings) into
//   the document's scratch space, kept in memory here;
// - the driver's coding call: EncodeRunLength (the coder, the buffer it
//   codes into and the copy back over the image) and EncodeJpeg (the coder,
//   the scratch write and the read back over the image).
enum Layer { kBare, kDriver, kLayers };
enum Coding { kRunLength, kJpeg, kCodings };

// Processor seconds of one coding of the image at one layer, or -1 when it
// failed; the copy the driver's call codes over is made before the clock.
double CodingSeconds(Layer layer, Coding coding, const std::vector<BYTE>& image, DWORD width, DWORD rows,
                     std::vector<BYTE>& work, MemoryImageScratch& scratch) {
  if (layer == kBare) {
    work.resize(image.size());
    const double t0 = ThreadSeconds();
    bool ok = false;
    if (coding == kRunLength) {
      ok = RunLength(image, width, rows, work) >= 0;
    } else {
      DWORD coded = 0;
      ok = CodeJpegRows(&scratch, width, rows, JpegRows{image.data(), static_cast<LONG>(width * 3), JpegPixels::kRgb},
                        &coded);
    }
    const double t = ThreadSeconds() - t0;
    return ok ? t : -1.0;
  }
  work.assign(image.begin(), image.end());
  BYTE method = 0, format = kImageRgb24;
  DWORD length = static_cast<DWORD>(work.size());
  ImageCompressionRecord record{};
  record.has_data = TRUE;
  record.bits_per_pixel = 24;
  record.width = static_cast<WORD>(width);
  record.height = static_cast<WORD>(rows);
  record.method = &method;
  record.format = &format;
  record.length = &length;
  record.scratch = &scratch;
  const double t0 = ThreadSeconds();
  const INT r = coding == kJpeg ? EncodeJpeg(&record, work.data()) : EncodeRunLength(&record, work.data());
  const double t = ThreadSeconds() - t0;
  return r == kCompressDone ? t : -1.0;
}

// Each iteration codes the image both ways at both layers, one after the
// other, so that a change of the machine's load falls on all four; the
// least processor time of each counts. "rl_over_jpeg_bare" and
// "rl_over_jpeg_driver" are the run-length coding's time over JPEG's at
// each layer (below 1: run length is the quicker there).
void CompareCodings(benchmark::State& state, const std::vector<BYTE>& image, DWORD width, DWORD rows) {
  std::vector<BYTE> work;
  MemoryImageScratch scratch;
  double best[kLayers][kCodings];
  for (auto& layer : best)
    for (double& t : layer) t = 1e30;
  bool failed = false;
  for (auto _ : state)
    for (int layer = 0; layer < kLayers; ++layer)
      for (int coding = 0; coding < kCodings; ++coding) {
        const double t = CodingSeconds(static_cast<Layer>(layer), static_cast<Coding>(coding), image, width, rows,
                                       work, scratch);
        failed = failed || t < 0;
        best[layer][coding] = std::min(best[layer][coding], t);
      }
  if (failed) state.SkipWithError("a coder failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.size()));
  state.counters["rl_MBps"] = static_cast<double>(image.size()) / best[kBare][kRunLength] * 1e-6;
  state.counters["rl_bare_ms"] = best[kBare][kRunLength] * 1e3;
  state.counters["jpeg_bare_ms"] = best[kBare][kJpeg] * 1e3;
  state.counters["rl_driver_ms"] = best[kDriver][kRunLength] * 1e3;
  state.counters["jpeg_driver_ms"] = best[kDriver][kJpeg] * 1e3;
  state.counters["rl_over_jpeg_bare"] = best[kBare][kRunLength] / best[kBare][kJpeg];
  state.counters["rl_over_jpeg_driver"] = best[kDriver][kRunLength] / best[kDriver][kJpeg];
}

// A band of a page: white, photo or screen shot (argument 0, 1, 2).
void BM_BandCodings(benchmark::State& state) {
  const std::vector<BYTE> band = Band(static_cast<int>(state.range(0)));
  CompareCodings(state, band, kWidth, kRows);
}
BENCHMARK(BM_BandCodings)->ArgName("content")->Arg(0)->Arg(1)->Arg(2)->Iterations(morva::bench::Sized(20));

// A whole A4 page at 600 dpi (4960 x 7016 RGB pixels, 104 MB) of photo
// content, as scanned (argument 0: mostly literals) and as its JPEG file
// decodes (argument 1: literals and short runs mixed). The graphics
// driver's drawing call codes a page image band by band instead;
// bench_image_path times that call.
void BM_A4PagePhoto(benchmark::State& state) {
  constexpr DWORD kPageWidth = 4960, kPageRows = 7016;
  const bool decoded = state.range(0) != 0;
  static std::vector<BYTE> scanned, from_file;
  std::vector<BYTE>& page = decoded ? from_file : scanned;
  if (page.empty()) page = decoded ? DecodedPhoto(kPageWidth, kPageRows) : Photo(kPageWidth, kPageRows);
  CompareCodings(state, page, kPageWidth, kPageRows);
}
BENCHMARK(BM_A4PagePhoto)->ArgName("decoded")->Arg(0)->Arg(1)->Iterations(morva::bench::Sized(3))->Unit(benchmark::kMillisecond);

void BM_ConvertPixels(benchmark::State& state) {
  IccTransform t;
  InitIccTransform(&t);
  if (state.range(0) == 0) {
    SelectColourTemperature(&t, 5000, 0x16);
  } else {
    // A grid mode transform with identity curves and a smooth grid.
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) t.input_curves[c][i] = static_cast<WORD>(i * 257);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, kIccGridEntries * sizeof(WORD));
    t.grid = static_cast<WORD*>(GlobalLock(h));
    for (std::size_t i = 0; i < kIccGridEntries; ++i) t.grid[i] = static_cast<WORD>((i * 977) & 0xFFFF);
    t.mode = kIccModeGrid;
  }
  std::vector<BYTE> pixels = Band(1);
  const DWORD count = static_cast<DWORD>(pixels.size() / 3);
  for (auto _ : state) {
    ConvertPixelsGrid(&t, pixels.data(), pixels.data(), count);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
  FreeIccTransform(&t);
}
BENCHMARK(BM_ConvertPixels)->Arg(0)->Arg(1);

// MORVA_RL_VECTORS=0/1/2 limits the coder's vector builds (see
// RunLengthCoder_LimitVectors), to time each on one machine.
const int kVectorsLimited = [] {
  const char* v = std::getenv("MORVA_RL_VECTORS");
  return v != nullptr ? RunLengthCoder_LimitVectors(std::atoi(v)) : 0;
}();

}  // namespace

BENCHMARK_MAIN();
