// A 600-dpi A4 page with images drawn by the spool-file renderer, beside
// its anchor measured in the same run: decoding the same spool file alone.
// The page is printed once, before the clock starts, on the demo printer
// through the print host: a photograph-like picture over most of the page
// (run-length coded by the driver), a second picture, lines, shapes and
// text. Reported: pages drawn per second, the time against decoding alone,
// and the peak memory one drawing adds to the process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>

#include "bench_print_machine.h"
#include "pdl_decode.h"
#include "pdl_render.h"
#include "print_job.h"
#include "win/spooler.h"

namespace {

std::vector<std::uint8_t> g_spool;
std::string g_error;
double g_render_s = 0, g_decode_s = 0, g_peak_mb = 0;

long status_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A photograph-like gradient with a checker of tiles, as a PNG file.
bool write_picture(const std::string& path, int w, int h) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / w);
      p[1] = static_cast<unsigned char>(y * 255 / h);
      p[2] = static_cast<unsigned char>(((x / 64 + y / 64) % 2) * 120 + 60);
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

void print_page() {
  static morva::bench::DemoMachine machine;
  if (!g_spool.empty() || !g_error.empty()) return;
  if (!machine.error.empty()) {
    g_error = machine.error;
    return;
  }
  const std::string folder = machine.root;
  if (!write_picture(folder + "/photo.png", 2400, 1700) || !write_picture(folder + "/small.png", 300, 200)) {
    g_error = "cannot write the pictures";
    return;
  }
  const std::string json = R"({"printer": "Morva Demo Printer", "document": "Render bench", "units": "px",
    "ddmid": {"330": 1}, "pages": [{"ops": [
      {"op": "image", "file": "photo.png", "rect": [100, 100, 4700, 3400], "bpp": 24},
      {"op": "image", "file": "small.png", "rect": [100, 3600, 1900, 4800], "bpp": 24},
      {"op": "pen", "style": "solid", "width": 12, "color": "#003399"},
      {"op": "brush", "style": "solid", "color": "#FFCC00"},
      {"op": "ellipse", "rect": [2100, 3600, 4600, 4800]},
      {"op": "polyline", "points": [[100, 5000], [1500, 5600], [2900, 5000], [4300, 5600]]},
      {"op": "font", "face": "DejaVu Sans", "size": 14},
      {"op": "text", "x": 100, "y": 6000, "text": "A page with images drawn by the renderer at 600 dpi"}
    ]}]})";
  morva::print_host::Document doc;
  if (!morva::print_host::parse_document(json, "bench.json", folder, &doc, &g_error)) return;
  auto r = morva::print_host::print_document(doc);
  if (!r.ok) {
    g_error = "printing failed: " + r.error;
    return;
  }
  std::ifstream f(morva::platform::job_spool_file(r.job_id), std::ios::binary);
  g_spool.assign(std::istreambuf_iterator<char>(f), {});
}

void render_page(benchmark::State& state) {
  print_page();
  if (!g_error.empty()) {
    state.SkipWithError(g_error.c_str());
    return;
  }
  morva::tools::PdlRenderOptions opt;
  opt.dpi = 600;
  std::size_t pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    reset_peak();
    const long before = status_kb("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    morva::tools::PdlRenderResult r = morva::tools::RenderSpoolFile(g_spool.data(), g_spool.size(), opt);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_peak_mb = std::max(g_peak_mb, (status_kb("VmHWM:") - before) / 1024.0);
    if (!r.ok || r.pages.size() != 1) {
      state.SkipWithError(("the page does not render: " + r.error).c_str());
      return;
    }
    pages += r.pages.size();
    benchmark::DoNotOptimize(r.pages[0].rgb.data());
  }
  g_render_s = seconds / static_cast<double>(state.iterations());
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}

void decode_page(benchmark::State& state) {
  print_page();
  if (!g_error.empty()) {
    state.SkipWithError(g_error.c_str());
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    morva::tools::PdlDecodeResult r = morva::tools::DecodeSpoolFile(g_spool.data(), g_spool.size());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(r.items.data());
  }
  g_decode_s = seconds / static_cast<double>(state.iterations());
}

BENCHMARK(decode_page)->Unit(benchmark::kMillisecond);
BENCHMARK(render_page)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return morva::bench::RunBenchmarks(argc, argv, [] {
    if (g_render_s <= 0 || g_decode_s <= 0) return;
    std::printf("spool file of %zu bytes; 600-dpi A4 page with images: %.2f pages/s drawn, %.0f pages/s decoded alone\n",
                g_spool.size(), 1 / g_render_s, 1 / g_decode_s);
    std::printf("drawing / decoding alone: %.1f x the time; peak memory a drawing adds: %.0f MB\n",
                g_render_s / g_decode_s, g_peak_mb);
  });
}
