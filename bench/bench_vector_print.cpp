// The demo's vector sample page printed on the demo printer by the print
// host command, as a user runs it (the process started, its JSON document
// read, checked and printed), as a 1-page and as a 20000-page job: the
// marginal cost of a page is (time of 20000 pages - time of 1 page) / 19999,
// and the peak memory of each job is the process's own.
//
// The anchor, measured in the same run: Ghostscript (the `gs` of Debian's
// ghostscript package) turning the same pages, written as PostScript with
// the page size set once, into a binary page-description language at 600
// dpi, 1 page and the same 20000 pages, by the same formula; its start-up
// and the PostScript parsing are in both runs. Without `gs` the report says that
// the anchor is missing.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_host_process.h"
#include "bench_print_machine.h"
#include "gfx_demo.h"
#include "print_job.h"
#include "win/machine_root.h"
#include "win/spooler.h"

namespace {

// Both programs' start-up varies by more than a thousand pages cost them,
// so the long jobs are long enough for the marginal cost to stand out.
constexpr int kShort = 1, kLong = 20000;
constexpr int kGsLong = kLong;

struct Run {
  double seconds = 0;  // best of the iterations
  double cpu = 0;      // processor time (user + system) of the best
  double peak_mb = 0;  // the process's peak
  double bytes = 0;
};
Run g_print[2], g_gs[2];  // [0]: 1 page, [1]: the long job
void keep_best(Run& r, double seconds, double cpu) {
  if (r.seconds == 0 || seconds < r.seconds) {
    r.seconds = seconds;
    r.cpu = cpu;
  }
}

double children_cpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void print_pages(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  Run& run = g_print[pages == kLong];
  morva::bench::DemoMachine machine;
  if (!machine.error.empty()) {
    state.SkipWithError(machine.error.c_str());
    return;
  }
  const std::string document = machine.root + "/bench.json";
  std::ofstream(document) << morva::gfx_demo::sample_vector_document(morva::gfx_demo::kDemoPrinter, pages);
  const std::vector<std::string> command{morva::bench::print_host_program(), "--root", machine.root, "--quiet",
                                         document};
  for (auto _ : state) {
    const morva::bench::ProcessRun r = morva::bench::run_process(command);
    if (r.code != 0) {
      state.SkipWithError("morva-print-host failed");
      return;
    }
    keep_best(run, r.seconds, r.cpu);
    run.peak_mb = std::max(run.peak_mb, r.peak_kb / 1024.0);
    const auto jobs = morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter);
    if (!jobs.empty()) {
      run.bytes = static_cast<double>(jobs.back().size);
      std::filesystem::remove(jobs.back().spool_file);
    }
  }
}
BENCHMARK(print_pages)->Arg(kShort)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(print_pages)->Arg(kLong)->Iterations(3)->Unit(benchmark::kMillisecond);

// The sample page in PostScript (points, origin at the top left like the
// print host's page), each page shifted like the print host's.
std::string postscript(int pages) {
  std::string ps =
      "%!PS-Adobe-3.0\n<< /PageSize [595 842] >> setpagedevice\n"
      "/pg { gsave 0 842 translate 1 -1 scale\n"
      "2 setlinewidth 0 setgray [] 0 setdash 50 50 moveto 500 50 lineto stroke\n"
      "0.24 setlinewidth 0 0 1 setrgbcolor [6 4] 0 setdash 50 80 moveto 150 120 lineto 250 80 lineto 350 120 lineto "
      "450 80 lineto stroke\n"
      "1 0 0 setrgbcolor [1 2] 0 setdash 50 200 moveto 150 100 250 300 350 200 curveto stroke\n"
      "[] 0 setdash 1 setlinewidth\n"
      "dup 320 moveto 300 320 lineto 300 420 lineto dup 420 lineto closepath gsave 1 1 0 setrgbcolor fill grestore "
      "0 0.5 0 setrgbcolor stroke pop\n"
      "matrix currentmatrix 420 370 translate 100 50 scale 0 0 1 0 360 arc closepath setmatrix gsave 1 1 0 setrgbcolor fill "
      "grestore 0 0.5 0 setrgbcolor stroke\n"
      "60 450 moveto 200 600 lineto 340 450 lineto closepath gsave 1 1 0 setrgbcolor fill grestore 0 0.5 0 "
      "setrgbcolor stroke\n"
      "gsave 50 620 250 140 rectclip 0.5 setgray 0 600 400 180 rectfill grestore\n"
      "grestore showpage } def\n";
  for (int i = 0; i < pages; ++i) ps += std::to_string(20 * (i % 5)) + " pg\n";
  return ps;
}

void gs_pages(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  Run& run = g_gs[pages == kGsLong];
  if (!morva::bench::have_gs()) {
    state.SkipWithError("gs is not installed (Debian's ghostscript package)");
    return;
  }
  char folder[] = "/tmp/morva-bench-gs-XXXXXX";
  const std::string dir = mkdtemp(folder) ? folder : "/tmp";
  const std::string in = dir + "/pages.ps", out = dir + "/pages.pxl";
  std::ofstream(in) << postscript(pages);
  const std::string command =
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pxlcolor -r600 -sOutputFile=" + out + " " + in;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const double cpu_start = children_cpu();
    const int rc = std::system(command.c_str());
    keep_best(run, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              children_cpu() - cpu_start);
    if (rc != 0) {
      state.SkipWithError("gs failed");
      break;
    }
    run.bytes = static_cast<double>(std::filesystem::file_size(out));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(gs_pages)->Arg(kShort)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(gs_pages)->Arg(kGsLong)->Iterations(3)->Unit(benchmark::kMillisecond);

double marginal_ms(const Run* r, int pages = kLong) { return 1e3 * (r[1].seconds - r[0].seconds) / (pages - kShort); }
double marginal_cpu_ms(const Run* r, int pages = kLong) { return 1e3 * (r[1].cpu - r[0].cpu) / (pages - kShort); }

}  // namespace

int main(int argc, char** argv) {
  return morva::bench::RunBenchmarks(argc, argv, [] {
    if (g_print[0].seconds <= 0 || g_print[1].seconds <= 0) return;
    const double ours = marginal_ms(g_print);
    std::printf("vector print, the whole print host process (JSON included): %.4f ms a page marginal (1 page %.1f ms, "
                "%d pages %.1f ms), processor time %.4f ms a page marginal, %.0f bytes a page\n",
                ours, 1e3 * g_print[0].seconds, kLong, 1e3 * g_print[1].seconds, marginal_cpu_ms(g_print),
                g_print[1].bytes / kLong);
    std::printf("peak memory of the process: %.1f MB for 1 page, %.1f MB for %d pages (%.2fx)\n", g_print[0].peak_mb,
                g_print[1].peak_mb, kLong, g_print[1].peak_mb / g_print[0].peak_mb);
    if (g_gs[0].seconds > 0 && g_gs[1].seconds > 0) {
      const double gs = marginal_ms(g_gs, kGsLong);
      std::printf("anchor gs (PostScript, page size set once, to a page-description language at 600 dpi): %.4f ms a "
                  "page marginal (1 page %.1f ms, %d pages %.1f ms); ratio ours/anchor %.3g (goal at most 0.667)\n",
                  gs, 1e3 * g_gs[0].seconds, kGsLong, 1e3 * g_gs[1].seconds, ours / gs);
      std::printf("processor time: ours %.4f ms a page marginal, gs %.4f ms; ratio %.3g\n", marginal_cpu_ms(g_print),
                  marginal_cpu_ms(g_gs, kGsLong), marginal_cpu_ms(g_print) / marginal_cpu_ms(g_gs, kGsLong));
    } else {
      std::printf("anchor missing: gs is not installed (Debian's ghostscript package), so no ratio is measured\n");
    }
  });
}
