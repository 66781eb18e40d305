// The demo's vector sample page printed by the print host program (the
// whole process: reading the JSON, the interface library's stamp and
// header drawing, the real graphics driver, the spool file) three ways:
// plain, with "DRAFT" stamped over the whole sheet, and with a print
// header of all six items. Each is run as a 1-page and a 10000-page job
// (long enough for the marginal cost to stand out of the start-up's
// variation); the marginal cost of a page is (time of 10000 pages - time of
// 1 page) / 9999. The anchor of the stamp and of the header is the plain page,
// measured in the same run: each ratio is the marginal page with the
// addition over the marginal page without it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_host_process.h"
#include "bench_print_machine.h"
#include "bench_smoke.h"
#include "gfx_demo.h"

extern char** environ;

namespace {

constexpr int kShort = 1;
const int kLong = morva::bench::Sized(10000, 2);

enum Kind { kPlain, kStamp, kHeader, kKinds };
const char* const kKindNames[kKinds] = {"plain page", "stamp over the sheet", "six-item print header"};
// The document settings of each kind (DDMID: value).
const char* const kKindSettings[kKinds] = {
    "",
    R"("1333": 1, "297": "Mark", "299": "DRAFT", "1288": 1)",
    (R"("1296": 1, "1297": 1, "1298": 1, "1299": 1, "1300": 1, "1301": 1,)"
     R"( "351": 257, "352": 513, "353": 769, "354": 259, "355": 515, "356": 771)"),
};

struct Run {
  double seconds = 0;  // best of the iterations
  double cpu = 0;      // least processor time (user + system) of the iterations
  double bytes = 0;    // the job's spool file
};
Run g_runs[kKinds][2];  // [kind][0: 1 page, 1: kLong pages]

// Runs `args` with its output thrown away; false when it fails.
bool run_process(const std::vector<std::string>& args, double* seconds, double* cpu) {
  const morva::bench::ProcessRun r = morva::bench::run_process(args);
  *seconds = r.seconds;
  *cpu = r.cpu;
  return r.code == 0;
}

// Every iteration prints all six jobs one after the other, so that a
// change in the machine's load falls on the page and its anchor alike; the
// best of the iterations counts, the processor time (user + system) of
// that run beside it.
void print_pages(benchmark::State& state) {
  morva::bench::DemoMachine machine;
  if (!machine.error.empty()) {
    state.SkipWithError(machine.error.c_str());
    return;
  }
  const int sizes[2] = {kShort, kLong};
  std::string files[kKinds][2];
  for (int kind = 0; kind < kKinds; ++kind)
    for (int size = 0; size < 2; ++size) {
      std::string json = morva::gfx_demo::sample_vector_document(morva::gfx_demo::kDemoPrinter, sizes[size]);
      if (*kKindSettings[kind])
        json.insert(json.find("\"pages\""), std::string("\"ddmid\": {") + kKindSettings[kind] + "}, ");
      files[kind][size] = machine.root + "/bench-" + std::to_string(kind) + "-" + std::to_string(size) + ".json";
      std::ofstream(files[kind][size]) << json;
    }
  const std::string host = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/morva-print-host";
  const std::string spool = machine.root + "/spool";
  for (auto _ : state) {
    for (int kind = 0; kind < kKinds; ++kind)
      for (int size = 0; size < 2; ++size) {
        Run& run = g_runs[kind][size];
        double seconds = 0, cpu = 0;
        if (!run_process({host, "--root", machine.root, files[kind][size]}, &seconds, &cpu)) {
          state.SkipWithError("morva-print-host failed");
          return;
        }
        if (run.seconds == 0 || seconds < run.seconds) run.seconds = seconds;
        if (run.cpu == 0 || cpu < run.cpu) run.cpu = cpu;
        for (const auto& entry : std::filesystem::directory_iterator(spool))
          if (entry.path().extension() == ".SPL") {
            run.bytes = static_cast<double>(entry.file_size());
            std::filesystem::remove(entry.path());
          }
      }
  }
}
BENCHMARK(print_pages)->Iterations(morva::bench::Sized(9))->Unit(benchmark::kMillisecond);

double marginal_ms(const Run* r) { return 1e3 * (r[1].seconds - r[0].seconds) / (kLong - kShort); }
double marginal_cpu_ms(const Run* r) { return 1e3 * (r[1].cpu - r[0].cpu) / (kLong - kShort); }

}  // namespace

int main(int argc, char** argv) {
  return morva::bench::RunBenchmarks(argc, argv, [] {
    for (int k = 0; k < kKinds; ++k)
      if (g_runs[k][0].seconds > 0 && g_runs[k][1].seconds > 0)
        std::printf("%s: %.4f ms a page marginal (1 page %.1f ms, %d pages %.1f ms), processor time %.4f ms a page "
                    "marginal, %.0f bytes a page\n",
                    kKindNames[k], marginal_ms(g_runs[k]), 1e3 * g_runs[k][0].seconds, kLong,
                    1e3 * g_runs[k][1].seconds, marginal_cpu_ms(g_runs[k]), g_runs[k][1].bytes / kLong);
    const Run* plain = g_runs[kPlain];
    if (plain[0].seconds <= 0 || plain[1].seconds <= 0) return;
    for (int k : {kStamp, kHeader})
      if (g_runs[k][0].seconds > 0 && g_runs[k][1].seconds > 0)
        std::printf("%s: adds %.4f ms to a page (processor time %.4f ms); the page with it against the same page "
                    "without it: ratio %.3g, processor time ratio %.3g (goal at most 2)\n",
                    kKindNames[k], marginal_ms(g_runs[k]) - marginal_ms(plain),
                    marginal_cpu_ms(g_runs[k]) - marginal_cpu_ms(plain), marginal_ms(g_runs[k]) / marginal_ms(plain),
                    marginal_cpu_ms(g_runs[k]) / marginal_cpu_ms(plain));
  });
}
