// The demo's vector sample page printed on the demo printer by the print
// host command, as a user runs it (the process started, its JSON document
// read, checked and printed), as a 1-page and as a 20000-page job: the
// marginal cost of a page is (time of 20000 pages - time of 1 page) / 19999,
// and the peak memory of each job is the process's own.
//
// The anchor: Ghostscript (the `gs` of Debian's ghostscript package)
// turning the same pages, written as PostScript with the page size set
// once and every page's drawing written out (read and parsed page by page,
// as the host reads each page of its document), into a binary
// page-description language at 600 dpi, 1 page and the same 20000 pages,
// by the same formula; its start-up and the PostScript parsing are in both
// runs. A one-page job with a setting given by DDMID is timed beside the
// one without, in the same iteration, both right after a one-page job: its
// start-up should cost the same. Each iteration runs the host and the anchor in
// turn (1 page, then the long job), so that a change of the machine's load
// falls on both; the least processor time of each is kept, and the spread
// is the least and the most of the ratio taken iteration by iteration. The
// one-page jobs compare the start-up of both, each taken right after one of
// our one-page jobs (a process right after the long jobs pays more, whatever
// it runs). Without `gs` the report says that the anchor is missing.
#include <benchmark/benchmark.h>

#include <stdlib.h>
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
constexpr int kShort = 1;
const int kLong = morva::bench::Sized(20000, 2);

morva::bench::Least g_host[2], g_gs[2];  // [0]: 1 page, [1]: the long job
morva::bench::Least g_host_ddmid;         // 1 page with a setting given by DDMID
morva::bench::Least g_host_plain;         // the 1-page job again, right after it
double g_bytes = 0;                      // of the host's long job

// The sample page in PostScript (points, origin at the top left like the
// print host's page), each page shifted like the print host's. Every page
// is written out whole, as the print host's document gives every page's
// calls: the anchor reads and parses each page as the host does (a page
// called as a procedure defined once would spare it the reading).
std::string postscript(int pages) {
  const std::string page =
      "gsave 0 842 translate 1 -1 scale\n"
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
      "grestore showpage\n";
  std::string ps = "%!PS-Adobe-3.0\n<< /PageSize [595 842] >> setpagedevice\n";
  for (int i = 0; i < pages; ++i) ps += std::to_string(20 * (i % 5)) + "\n" + page;
  return ps;
}

void print_and_anchor(benchmark::State& state) {
  morva::bench::DemoMachine machine;
  if (!machine.error.empty()) {
    state.SkipWithError(machine.error.c_str());
    return;
  }
  const bool gs = morva::bench::have_gs();
  char folder[] = "/tmp/morva-bench-gs-XXXXXX";
  const std::string dir = mkdtemp(folder) ? folder : "/tmp";
  std::vector<std::string> host[2], anchor[2];
  const int sizes[2] = {kShort, kLong};
  for (int i = 0; i < 2; ++i) {
    const std::string document = machine.root + "/bench-" + std::to_string(i) + ".json";
    std::ofstream(document) << morva::gfx_demo::sample_vector_document(morva::gfx_demo::kDemoPrinter, sizes[i]);
    host[i] = {morva::bench::print_host_program(), "--root", machine.root, "--quiet", document};
    const std::string in = dir + "/pages-" + std::to_string(i) + ".ps";
    std::ofstream(in) << postscript(sizes[i]);
    anchor[i] = {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pxlcolor", "-r600",
                 "-sOutputFile=" + dir + "/pages.pxl", in};
  }
  // The one-page job with a setting by DDMID (copies, 1: the same pages):
  // the device database and its texts are opened for it.
  std::string with_ddmid = morva::gfx_demo::sample_vector_document(morva::gfx_demo::kDemoPrinter, 1);
  with_ddmid.insert(with_ddmid.find('{') + 1, R"("ddmid": {"12": 1}, )");
  const std::string ddmid_document = machine.root + "/bench-ddmid.json";
  std::ofstream(ddmid_document) << with_ddmid;
  const std::vector<std::string> host_ddmid{morva::bench::print_host_program(), "--root", machine.root, "--quiet",
                                            ddmid_document};
  int iteration = 0;
  for (auto _ : state) {
    ++iteration;
    for (int i = 0; i < 2; ++i) {
      const morva::bench::ProcessRun r = morva::bench::run_process(host[i]);
      if (r.code != 0) {
        state.SkipWithError("morva-print-host failed");
        return;
      }
      g_host[i].keep(r);
      const auto jobs = morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter);
      if (!jobs.empty()) {
        if (i == 1) g_bytes = static_cast<double>(jobs.back().size);
        std::filesystem::remove(jobs.back().spool_file);
      }
      // The job with a DDMID and the plain one again, each right after a
      // one-page job: a job that follows the long ones (or gs) costs more
      // processor time whatever it prints, so neither takes that place.
      // They take turns at going first.
      for (int k = 0; i == 0 && k < 2; ++k) {
        const bool ddmid = (k == 0) == (iteration % 2 == 0);
        const morva::bench::ProcessRun d = morva::bench::run_process(ddmid ? host_ddmid : host[0]);
        if (d.code != 0) {
          state.SkipWithError("morva-print-host failed on the one-page documents");
          return;
        }
        (ddmid ? g_host_ddmid : g_host_plain).keep(d);
        for (const auto& job : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter))
          std::filesystem::remove(job.spool_file);
      }
      if (!gs) continue;
      const morva::bench::ProcessRun a = morva::bench::run_process(anchor[i]);
      if (a.code != 0) {
        state.SkipWithError("gs failed");
        return;
      }
      g_gs[i].keep(a);
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(print_and_anchor)->Iterations(morva::bench::Sized(3))->Unit(benchmark::kMillisecond);

double marginal_ms(const morva::bench::Least* r) { return 1e3 * (r[1].seconds - r[0].seconds) / (kLong - kShort); }
double marginal_cpu_ms(const morva::bench::Least* r) { return 1e3 * (r[1].cpu - r[0].cpu) / (kLong - kShort); }
double marginal_cpu_ms(const morva::bench::Least* r, size_t i) {
  return 1e3 * (r[1].cpus[i] - r[0].cpus[i]) / (kLong - kShort);
}

}  // namespace

int main(int argc, char** argv) {
  return morva::bench::RunBenchmarks(argc, argv, [] {
    if (g_host[1].cpus.empty()) return;
    std::printf("vector print, the whole print host process (JSON included): %.4f ms a page marginal (1 page %.1f ms, "
                "%d pages %.1f ms), processor time %.4f ms a page marginal, %.0f bytes a page\n",
                marginal_ms(g_host), 1e3 * g_host[0].seconds, kLong, 1e3 * g_host[1].seconds, marginal_cpu_ms(g_host),
                g_bytes / kLong);
    std::printf("peak memory of the process: %.1f MB for 1 page, %.1f MB for %d pages (%.2fx)\n",
                g_host[0].peak_kb / 1024.0, g_host[1].peak_kb / 1024.0, kLong,
                static_cast<double>(g_host[1].peak_kb) / static_cast<double>(g_host[0].peak_kb));
    if (g_gs[1].cpus.size() != g_host[1].cpus.size()) {
      std::printf("anchor missing: gs is not installed (Debian's ghostscript package), so no ratio is measured\n");
      return;
    }
    const size_t n = g_host[1].cpus.size();
    const auto page = morva::bench::spread(
        n, [](size_t i) { return marginal_cpu_ms(g_host, i) / marginal_cpu_ms(g_gs, i); });
    std::printf("anchor gs (PostScript, every page written out, page size set once, to a page-description language at "
                "600 dpi): %.4f ms a "
                "page marginal (1 page %.1f ms, %d pages %.1f ms), processor time %.4f ms a page marginal\n",
                marginal_ms(g_gs), 1e3 * g_gs[0].seconds, kLong, 1e3 * g_gs[1].seconds, marginal_cpu_ms(g_gs));
    std::printf("vector page, processor time a page marginal: ours/anchor %.3g (spread %.3g-%.3g over %zu "
                "iterations; goal at most 0.3); wall time ratio %.3g\n",
                marginal_cpu_ms(g_host) / marginal_cpu_ms(g_gs), page.first, page.second, n,
                marginal_ms(g_host) / marginal_ms(g_gs));
    const auto ddmid = morva::bench::spread(n, [](size_t i) { return g_host_ddmid.cpus[i] / g_host_plain.cpus[i]; });
    std::printf("start-up with a setting by DDMID, processor time: %.1f ms against %.1f ms without (each run after a "
                "one-page job); ratio %.3g (spread %.3g-%.3g; goal the same)\n",
                1e3 * g_host_ddmid.cpu, 1e3 * g_host_plain.cpu, g_host_ddmid.cpu / g_host_plain.cpu, ddmid.first,
                ddmid.second);
    // Both one-page jobs of the ratio run right after one of our one-page
    // jobs; ours right after the long jobs (or gs) is told beside it, as
    // any process there pays more processor time whatever it prints.
    const auto start = morva::bench::spread(n, [](size_t i) { return g_host_plain.cpus[i] / g_gs[0].cpus[i]; });
    std::printf("start-up, a one-page job's processor time (each right after a one-page job): ours %.1f ms, gs %.1f ms; "
                "ratio %.3g (spread %.3g-%.3g; goal at most 0.25); ours right after the long jobs %.1f ms\n",
                1e3 * g_host_plain.cpu, 1e3 * g_gs[0].cpu, g_host_plain.cpu / g_gs[0].cpu, start.first, start.second,
                1e3 * g_host[0].cpu);
  });
}
