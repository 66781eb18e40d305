// A full-page photo (A4 at 600 dpi, 4960 x 7016 pixels: smooth colour
// fields with noise in every component, as a scanned photo has) through the
// graphics driver's image path on the demo printer.
//
// The whole path, each a process of its own measured in the same run:
// the print host printing a one-page document of the photo as a JPEG file
// (it decodes the file, the driver codes the page again and spools it) with
// JPEG, with the run-length code and uncompressed, beside the anchor: the
// same JPEG file decoded and coded again by libjpeg-turbo alone, with the
// driver's JPEG settings, streamed (each row coded as it is decoded), by a
// lean program that links libjpeg alone (bench/anchors/jpeg_recode.c). The photo's own cost is the JPEG
// job less a one-page vector job of the same host (start-up, the document
// and the job's framing), timed in the same iteration. Each iteration runs every process
// once, in turn, so that a change of the machine's load falls on all, the
// turn starting one process later from iteration to iteration (no process
// always runs first, or always after the same one); the least processor
// time of each counts, and the spread is the least and the most of the
// ratio taken iteration by iteration.
//
// The driver's drawing call alone (DrvBitBlt with the whole page: reading
// the bitmap, classification, colour conversion, compression and the spool
// output), the program's bitmap (the decoded file) made before the clock
// starts: the page
// raw, run-length coded and as JPEG, and the paths that change its pixels
// on the way (reduced to 300 dpi, colour corrected, turned a quarter, an
// 8-bit palette image), each beside the JPEG drawing call of the same page.
// The peak memory is what the drawing call adds to the process above what
// it held before the call (the bitmap included).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "bench_host_process.h"
#include "bench_print_machine.h"
#include "gfx_demo.h"
#include "images.h"
#include "print_job.h"
#include "printer_dc.h"
#include "win/machine_root.h"
#include "win/spooler.h"

extern char** environ;

namespace {

using morva::print_host::PrinterDc;

constexpr int kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi
constexpr double kPageBytes = 3.0 * kWidth * kHeight;
// The driver's JPEG settings.
constexpr int kJpegQuality = 83;

std::vector<unsigned char> g_rgb;  // the page, 3 bytes a pixel

// The photo: a few smooth colour fields (gradients that cross the page at
// different angles) with noise of +-6 in every component.
void make_page() {
  if (!g_rgb.empty()) return;
  g_rgb.resize(static_cast<std::size_t>(kPageBytes));
  std::mt19937 rng(7);
  for (int y = 0; y < kHeight; ++y) {
    unsigned char* p = g_rgb.data() + static_cast<std::size_t>(y) * kWidth * 3;
    for (int x = 0; x < kWidth; ++x, p += 3) {
      const int field = (x / 1240 + y / 1754) % 3;
      const int base[3] = {(x + y) / 48 + 40 * field, (3 * x - y + 21000) / 120, (y - x + 5000) / 64 + 30 * field};
      const std::uint32_t noise = rng();
      for (int c = 0; c < 3; ++c) {
        const int v = base[c] % 256 + static_cast<int>((noise >> (8 * c)) % 13) - 6;
        p[c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
}

// libjpeg's error handling without its exit: the message is kept.
struct JpegError {
  jpeg_error_mgr mgr{};
  static void fail(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    throw std::runtime_error(text);
  }
};

// Codes RGB rows as JPEG with the driver's settings into *out.
void encode_jpeg(const unsigned char* rgb, int width, int height, int quality, std::vector<unsigned char>* out) {
  jpeg_compress_struct cinfo{};
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegError::fail;
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.dct_method = JDCT_IFAST;
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<unsigned char*>(rgb) + static_cast<std::size_t>(y) * width * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  out->assign(mem, mem + size);
  free(mem);
}

// Decodes JPEG bytes into RGB rows.
void decode_jpeg(const std::vector<unsigned char>& file, int* width, int* height, std::vector<unsigned char>* rgb) {
  jpeg_decompress_struct dinfo{};
  JpegError err;
  dinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegError::fail;
  jpeg_create_decompress(&dinfo);
  jpeg_mem_src(&dinfo, file.data(), file.size());
  jpeg_read_header(&dinfo, TRUE);
  dinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&dinfo);
  *width = static_cast<int>(dinfo.output_width);
  *height = static_cast<int>(dinfo.output_height);
  rgb->resize(static_cast<std::size_t>(*width) * *height * 3);
  while (dinfo.output_scanline < dinfo.output_height) {
    JSAMPROW row = rgb->data() + static_cast<std::size_t>(dinfo.output_scanline) * *width * 3;
    jpeg_read_scanlines(&dinfo, &row, 1);
  }
  jpeg_finish_decompress(&dinfo);
  jpeg_destroy_decompress(&dinfo);
}

// The photo as the JPEG file both paths print.
const std::vector<unsigned char>& photo_jpeg() {
  static const std::vector<unsigned char> file = [] {
    make_page();
    std::vector<unsigned char> jpeg;
    encode_jpeg(g_rgb.data(), kWidth, kHeight, 90, &jpeg);
    return jpeg;
  }();
  return file;
}

// ---- The whole path, process by process ----

enum Process { kHostDefault, kHostJpeg, kHostRunLength, kHostRaw, kHostVector, kAnchor, kProcesses };
const char* const kProcessNames[kProcesses] = {"print host, the model's defaults", "print host, JPEG",
                                               "print host, run length", "print host, raw",
                                               "print host, the one-page vector sample (its fixed cost)",
                                               "libjpeg-turbo streamed decode + encode"};
morva::bench::Least g_process[kProcesses];
double g_bytes[kProcesses] = {};  // what each process wrote

std::string bin_folder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

void whole_path(benchmark::State& state) {
  morva::bench::DemoMachine machine;
  if (!machine.error.empty()) {
    state.SkipWithError(machine.error.c_str());
    return;
  }
  const std::vector<unsigned char>& jpeg = photo_jpeg();
  const std::string photo = machine.root + "/photo.jpg";
  std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                static_cast<std::streamsize>(jpeg.size()));
  const std::string out = machine.root + "/again.jpg";
  std::vector<std::string> args[kProcesses];
  for (int p = 0; p < kProcesses; ++p) {
    if (p == kAnchor) {
      args[p] = {bin_folder() + "/jpeg-recode-anchor", photo, out, std::to_string(kJpegQuality)};
      continue;
    }
    const std::string doc = machine.root + "/photo-" + std::to_string(p) + ".json";
    args[p] = {bin_folder() + "/morva-print-host", "--root", machine.root, doc};
    if (p == kHostVector) {
      std::ofstream(doc) << morva::gfx_demo::sample_vector_document(morva::gfx_demo::kDemoPrinter, 1);
      continue;
    }
    std::ofstream(doc) << R"({"printer": "Morva Demo Printer", "document": "Photo", "units": "px", )"
                       << (p == kHostDefault ? std::string()
                                             : R"("ddmid": {"330": )" +
                                                   std::to_string(p == kHostJpeg ? 2 : p == kHostRunLength ? 1 : 0) +
                                                   "}, ")
                       << R"("pages": [{"ops": [{"op": "image", "file": "photo.jpg", "rect": [0, 0, )" << kWidth << ", "
                       << kHeight << "]}]}]}";
  }
  int first = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < kProcesses; ++turn) {
      const int p = (first + turn) % kProcesses;
      const morva::bench::ProcessRun r = morva::bench::run_process(args[p]);
      if (r.code != 0) {
        state.SkipWithError((std::string(kProcessNames[p]) + " failed").c_str());
        return;
      }
      g_process[p].keep(r);
      if (p == kAnchor) {
        g_bytes[p] = static_cast<double>(std::filesystem::file_size(out));
        continue;
      }
      for (const auto& entry : std::filesystem::directory_iterator(machine.root + "/spool"))
        if (entry.path().extension() == ".SPL") {
          g_bytes[p] = static_cast<double>(entry.file_size());
          std::filesystem::remove(entry.path());
        }
    }
    first = (first + 1) % kProcesses;
  }
}
BENCHMARK(whole_path)->Iterations(morva::bench::Sized(12))->Unit(benchmark::kMillisecond);

// ---- The driver's drawing call ----

// Resident and peak resident size of the process in kB; writing 5 to
// clear_refs starts the peak again from the current size.
long status_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The paths: the page as it is, and the ones that change its pixels.
enum Kind { kPlain, kReduced, kCorrected, kTurned, kIndexed, kKinds };
const char* const kKindNames[kKinds] = {"page image", "reduced", "colour corrected", "turned", "8-bit palette"};
// Settings of each path beside the compression (330).
const std::vector<std::pair<std::string, std::string>> kKindSettings[kKinds] = {
    {},
    {{"1302", "1"}, {"350", "300"}},
    {{"293", "2"}, {"286", "1"}, {"287", "1"}, {"288", "0"}},
    {{"326", "257"}},
    {},
};
const char* const kMethodNames[3] = {"raw", "run length", "JPEG"};
double g_seconds[kKinds][3] = {};  // per path and compression, best of the iterations
double g_peak_mb[kKinds][3] = {};  // what each drawing call added

struct Scratch {
  morva::bench::DemoMachine machine;
  std::string& error = machine.error;
  morva::print_host::ImageBitmap bitmap, indexed;
  Scratch() {
    if (!error.empty()) return;
    // The page as the JPEG file decodes, in the bitmap a program would
    // hand GDI: 24 bits, BGR.
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    decode_jpeg(photo_jpeg(), &width, &height, &rgb);
    morva::print_host::Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
      std::memcpy(&image.rgba[4 * i], &rgb[3 * i], 3);
      image.rgba[4 * i + 3] = 255;
    }
    if (!morva::print_host::make_bitmap(image, 24, false, &bitmap) ||
        !morva::print_host::make_bitmap(image, 8, false, &indexed))
      error = "cannot make the page bitmaps";
  }
};

void drawing_call(benchmark::State& state) {
  static Scratch s;
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const int compression = static_cast<int>(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  std::map<WORD, std::string> settings{{330, std::to_string(compression)}};
  for (const auto& [id, value] : kKindSettings[kind]) settings[static_cast<WORD>(std::stoi(id))] = value;
  std::vector<BYTE> devmode;
  std::string error;
  if (!morva::print_host::build_devmode(morva::gfx_demo::kDemoPrinter, {}, settings, &devmode, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, reinterpret_cast<const DEVMODEW*>(devmode.data()),
                                &error);
    if (!dc || !dc->start_doc(u"Page image") || !dc->start_page()) {
      state.SkipWithError(dc ? dc->failed_entry().c_str() : error.c_str());
      return;
    }
    const long before_kb = status_kb("VmRSS:");
    reset_peak();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    const bool drawn =
        dc->draw_bitmap(kind == kIndexed ? s.indexed : s.bitmap, RECTL{0, 0, kWidth, kHeight}, 0xCCCC);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    double& best = g_seconds[kind][compression];
    if (best == 0 || seconds < best) best = seconds;
    g_peak_mb[kind][compression] =
        std::max(g_peak_mb[kind][compression], (status_kb("VmHWM:") - before_kb) / 1024.0);
    if (!drawn || !dc->end_page() || !dc->end_doc()) {
      state.SkipWithError(dc->failed_entry().c_str());
      return;
    }
    std::filesystem::remove(morva::platform::job_spool_file(dc->job_id()));
    dc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(drawing_call)
    ->ArgNames({"compression", "path"})
    ->Args({0, kPlain})
    ->Args({1, kPlain})
    ->Args({2, kPlain})
    ->Iterations(morva::bench::Sized(6))
    ->Unit(benchmark::kMillisecond);
// The paths that change the pixels, raw and run-length coded.
BENCHMARK(drawing_call)
    ->ArgNames({"compression", "path"})
    ->ArgsProduct({{0, 1}, {kReduced, kCorrected, kTurned, kIndexed}})
    ->Iterations(morva::bench::Sized(2))
    ->Unit(benchmark::kMillisecond);

void report() {
  for (int p = 0; p < kProcesses; ++p)
    if (g_process[p].seconds > 0)
      std::printf("%s: %.1f ms (processor time %.1f ms), %.1f MB written, peak resident %.0f MB\n", kProcessNames[p],
                  1e3 * g_process[p].seconds, 1e3 * g_process[p].cpu, g_bytes[p] / 1e6, g_process[p].peak_kb / 1024.0);
  const auto& anchor = g_process[kAnchor];
  for (int p : {kHostDefault, kHostJpeg}) {
    const auto& host = g_process[p];
    if (host.cpus.empty() || host.cpus.size() != anchor.cpus.size()) continue;
    const auto spread = morva::bench::spread(host.cpus.size(), [&](size_t i) { return host.cpus[i] / anchor.cpus[i]; });
    std::printf("%s, whole process, against libjpeg-turbo streaming the same file: processor time %.1f ms against "
                "%.1f ms, ratio %.3g (spread %.3g-%.3g over %zu iterations; the goal is on the photo's own cost, below); "
                "wall time ratio %.3g\n",
                kProcessNames[p], 1e3 * host.cpu, 1e3 * anchor.cpu, host.cpu / anchor.cpu, spread.first, spread.second,
                host.cpus.size(), host.seconds / anchor.seconds);
  }
  // The photo's own cost: the JPEG job less what any one-page job costs
  // (start-up, the document, the job's framing), run in the same iteration.
  const auto& vector = g_process[kHostVector];
  for (int p : {kHostDefault, kHostJpeg}) {
    const auto& host = g_process[p];
    if (host.cpus.empty() || host.cpus.size() != anchor.cpus.size() || vector.cpus.size() != anchor.cpus.size())
      continue;
    const auto spread = morva::bench::spread(
        host.cpus.size(), [&](size_t i) { return (host.cpus[i] - vector.cpus[i]) / anchor.cpus[i]; });
    std::printf("%s less the one-page vector job (%.1f ms), against libjpeg-turbo streaming the same file: "
                "processor time %.1f ms against %.1f ms, ratio %.3g (spread %.3g-%.3g over %zu iterations; goal at "
                "most 1.1)\n",
                kProcessNames[p], 1e3 * vector.cpu, 1e3 * (host.cpu - vector.cpu), 1e3 * anchor.cpu,
                (host.cpu - vector.cpu) / anchor.cpu, spread.first, spread.second, host.cpus.size());
  }
  const auto &rl = g_process[kHostRunLength], &jpeg = g_process[kHostJpeg];
  if (rl.seconds > 0 && jpeg.seconds > 0)
    std::printf("run-length path, whole process: processor time %.1f ms against the JPEG path %.1f ms: ratio %.3g\n",
                1e3 * rl.cpu, 1e3 * jpeg.cpu, rl.cpu / jpeg.cpu);
  if (g_bytes[kHostDefault] > 0)
    std::printf("a photo page printed with the model's defaults spools %.1f MB (goal under 10 MB)\n",
                g_bytes[kHostDefault] / 1e6);
  const double mb = kPageBytes / 1e6;
  const double jpeg_call = g_seconds[kPlain][2];
  for (int k = 0; k < kKinds; ++k)
    for (int i = 0; i < 3; ++i)
      if (g_seconds[k][i] > 0) {
        std::printf("drawing call, %s %s: %.1f ms, %.0f MB/s", kKindNames[k], kMethodNames[i], 1e3 * g_seconds[k][i],
                    mb / g_seconds[k][i]);
        if (jpeg_call > 0 && !(k == kPlain && i == 2))
          std::printf("; JPEG of the same page %.1f ms; ratio %.3g%s", 1e3 * jpeg_call, g_seconds[k][i] / jpeg_call,
                      k == kPlain && i == 1 ? " (goal at most 1)" : "");
        std::printf("\n");
      }
  for (int k = 0; k < kKinds; ++k)
    for (int i = 0; i < 3; ++i)
      if (g_seconds[k][i] > 0)
        std::printf("peak memory of the %s %s drawing call: %.0f MB above the bitmap, %.2f page images\n",
                    kKindNames[k], kMethodNames[i], g_peak_mb[k][i], g_peak_mb[k][i] * 1048576.0 / kPageBytes);
}

}  // namespace

int main(int argc, char** argv) {
  return morva::bench::RunBenchmarks(argc, argv, report);
}
