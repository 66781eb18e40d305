// A page of text (58 lines, Latin and Japanese, 10 points) printed on the
// demo printer by the print host command as a user runs it (the process
// started, its JSON document read, checked and printed), as a 1-page and as
// a 2000-page job: the marginal cost of a page is the difference over 1999
// pages. The peak memory of the process is measured for 10 and 1000 pages.
//
// The anchor, run in alternation with the host: Ghostscript (`gs`, Debian's
// ghostscript package) turning the same text, written as PostScript with
// the page size set once (DejaVu Sans by its name, IPAGothic as a CID font
// by glyph index), into a binary page-description language at 600 dpi, 1
// page and the same 2000 pages, by the same formula. Without `gs` the report says
// that the anchor is missing.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_host_process.h"
#include "bench_print_machine.h"
#include "bench_smoke.h"
#include "gfx_demo.h"
#include "win/fonts.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace {

constexpr int kShort = 1;
const int kLong = morva::bench::Sized(2000, 2), kGsLong = kLong;
constexpr int kLines = 58;
constexpr const char* kLatin = "The quick brown fox jumps over the lazy dog; 0123456789 (text page)";
constexpr const char16_t* kJapanese = u"日本語の文章を印刷する試験の行です。漢字とかなを含みます";
constexpr const char* kIpaFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

morva::bench::Least g_host[2], g_gs[2], g_memory[2];  // [0]: short, [1]: long; memory: 10 and 1000 pages

bool japanese_line(int line) { return line % 3 == 2; }

std::string text_document(int pages) {
  std::string page = "{\"ops\": [";
  for (int line = 0; line < kLines; ++line) {
    const bool japanese = japanese_line(line);
    page += std::string(line ? ", " : "") + "{\"op\": \"font\", \"face\": \"" +
            (japanese ? "IPAGothic\", \"charset\": 128" : "DejaVu Sans\"") + ", \"size\": 10}, " +
            "{\"op\": \"text\", \"x\": 50, \"y\": " + std::to_string(40 + 13 * line) + ", \"text\": \"" +
            (japanese ? morva::u16_to_utf8(kJapanese) : std::string(kLatin)) + "\"}";
  }
  page += "]}";
  std::string json = "{\"printer\": \"Morva Demo Printer\", \"document\": \"Text\", \"pages\": [";
  for (int p = 0; p < pages; ++p) json += (p ? ",\n" : "\n") + page;
  return json + "]}";
}

// The Japanese line as 2-byte glyph indices of IPAGothic, for its CID font
// of identity ordering.
std::string japanese_glyphs() {
  LOGFONTW lf{};
  lf.lfHeight = -100;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  std::u16string(u"IPAGothic").copy(lf.lfFaceName, LF_FACESIZE - 1);
  auto font = morva::platform::fonts::open_font(morva::platform::fonts::match_font(lf), {100, 0, 0});
  std::string hex = "<";
  for (const char16_t* c = kJapanese; *c; ++c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", font ? font->glyph_index(*c) : 0u);
    hex += buf;
  }
  return hex + ">";
}

std::string postscript(int pages) {
  std::string ps =
      "%!PS-Adobe-3.0\n<< /PageSize [595 842] >> setpagedevice\n"
      "/latin /DejaVuSans findfont 10 scalefont def\n"
      "/japanese /IPAGothic-Identity-H findfont 10 scalefont def\n"
      "/pg { gsave\n";
  for (int line = 0; line < kLines; ++line)
    ps += std::string(japanese_line(line) ? "japanese" : "latin") + " setfont 50 " +
          std::to_string(842 - 48 - 13 * line) + " moveto " +
          (japanese_line(line) ? japanese_glyphs() : "(" + std::string(kLatin) + ")") + " show\n";
  ps += "grestore showpage } def\n";
  for (int i = 0; i < pages; ++i) ps += "pg\n";
  return ps;
}

// Every iteration runs the host and the anchor in turn, 1 page then the
// long job, so that a change of the machine's load falls on both; the least
// processor time of each is kept.
void text_and_anchor(benchmark::State& state) {
  morva::bench::DemoMachine machine;
  if (!machine.error.empty()) {
    state.SkipWithError(machine.error.c_str());
    return;
  }
  const bool gs = morva::bench::have_gs() && std::filesystem::exists(kIpaFile);
  char folder[] = "/tmp/morva-bench-gs-XXXXXX";
  const std::string dir = mkdtemp(folder) ? folder : "/tmp";
  // The Japanese face as a CID font whose codes are its glyph indices.
  std::ofstream(dir + "/cidfmap") << "/IPAGothic << /FileType /TrueType /Path (" << kIpaFile
                                  << ") /SubfontID 0 /CSI [(Identity) 0] >> ;\n";
  std::vector<std::string> host[2], anchor[2];
  const int sizes[2] = {kShort, kLong};
  for (int i = 0; i < 2; ++i) {
    const std::string document = machine.root + "/text-" + std::to_string(i) + ".json";
    std::ofstream(document) << text_document(sizes[i]);
    host[i] = {morva::bench::print_host_program(), "--root", machine.root, "--quiet", document};
    const std::string in = dir + "/pages-" + std::to_string(i) + ".ps";
    std::ofstream(in) << postscript(sizes[i]);
    anchor[i] = {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sCIDFMAP=" + dir + "/cidfmap", "-sDEVICE=pxlcolor",
                 "-r600", "-sOutputFile=" + dir + "/pages.pxl", in};
  }
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      const auto r = morva::bench::run_process(host[i]);
      if (r.code != 0) {
        state.SkipWithError("morva-print-host failed");
        return;
      }
      g_host[i].keep(r);
      for (const auto& job : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter))
        std::filesystem::remove(job.spool_file);
      if (!gs) continue;
      const auto a = morva::bench::run_process(anchor[i]);
      if (a.code != 0) {
        state.SkipWithError("gs failed");
        return;
      }
      g_gs[i].keep(a);
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(text_and_anchor)->Iterations(morva::bench::Sized(3))->Unit(benchmark::kMillisecond);

void text_memory(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  morva::bench::DemoMachine machine;
  if (!machine.error.empty()) {
    state.SkipWithError(machine.error.c_str());
    return;
  }
  const std::string document = machine.root + "/text.json";
  std::ofstream(document) << text_document(pages);
  for (auto _ : state) {
    const auto r = morva::bench::run_process(
        {morva::bench::print_host_program(), "--root", machine.root, "--quiet", document});
    if (r.code != 0) {
      state.SkipWithError("morva-print-host failed");
      return;
    }
    g_memory[pages == 1000].keep(r);
    for (const auto& job : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter))
      std::filesystem::remove(job.spool_file);
  }
}
BENCHMARK(text_memory)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(text_memory)->Arg(morva::bench::Sized(1000, 2))->Iterations(1)->Unit(benchmark::kMillisecond);

double marginal_ms(const morva::bench::Least* r) { return 1e3 * (r[1].seconds - r[0].seconds) / (kLong - kShort); }
double marginal_cpu_ms(const morva::bench::Least* r) { return 1e3 * (r[1].cpu - r[0].cpu) / (kLong - kShort); }
double marginal_cpu_ms(const morva::bench::Least* r, size_t i) {
  return 1e3 * (r[1].cpus[i] - r[0].cpus[i]) / (kLong - kShort);
}

}  // namespace

int main(int argc, char** argv) {
  return morva::bench::RunBenchmarks(argc, argv, [] {
    if (g_host[1].cpus.empty()) return;
    std::printf("text page (%d lines, Latin and Japanese), the whole print host process (JSON included): %.3f ms a "
                "page marginal (1 page %.1f ms, %d pages %.1f ms), processor time %.3f ms a page marginal\n",
                kLines, marginal_ms(g_host), 1e3 * g_host[0].seconds, kLong, 1e3 * g_host[1].seconds,
                marginal_cpu_ms(g_host));
    if (g_memory[0].peak_kb > 0 && g_memory[1].peak_kb > 0)
      std::printf("peak memory of the process: %.1f MB for 10 pages, %.1f MB for 1000 pages (%.2fx, goal at most "
                  "1.3x)\n",
                  g_memory[0].peak_kb / 1024.0, g_memory[1].peak_kb / 1024.0,
                  static_cast<double>(g_memory[1].peak_kb) / static_cast<double>(g_memory[0].peak_kb));
    if (g_gs[1].cpus.size() != g_host[1].cpus.size()) {
      std::printf("anchor missing: gs (or the IPAGothic font it is given) is not installed, so no ratio is measured\n");
      return;
    }
    const auto page = morva::bench::spread(
        g_host[1].cpus.size(), [](size_t i) { return marginal_cpu_ms(g_host, i) / marginal_cpu_ms(g_gs, i); });
    std::printf("anchor gs (the same text, page size set once, to a page-description language at 600 dpi): %.3f ms "
                "a page marginal (1 page %.1f ms, %d pages %.1f ms), processor time %.3f ms a page marginal\n",
                marginal_ms(g_gs), 1e3 * g_gs[0].seconds, kGsLong, 1e3 * g_gs[1].seconds, marginal_cpu_ms(g_gs));
    std::printf("text page, processor time a page marginal: ours/anchor %.3g (spread %.3g-%.3g over %zu iterations; "
                "goal at most 1.0); wall time ratio %.3g\n",
                marginal_cpu_ms(g_host) / marginal_cpu_ms(g_gs), page.first, page.second, g_host[1].cpus.size(),
                marginal_ms(g_host) / marginal_ms(g_gs));
  });
}
