// The spool-file renderer on a vector and text page printed by the demo
// printer (filled boxes, lines, ellipses and 50 lines of text), as a user
// runs it: the morva-pdl-render command, a whole process, drawing alone
// (--no-png: every row drawn, no file written) and drawing with the PNG
// files written, at 150 and at 600 dpi. The cost of a page is the marginal
// one: (processor time of 12 pages - that of 1 page) / 11, each the least
// of four runs, so start-up is left out.
//
// The anchor, measured in the same run on the same pages written as
// PostScript (the page size set once): Ghostscript (the `gs` of Debian's
// ghostscript package), a whole process too, rasterising them to raw PPM
// into /dev/null (drawing alone) and to png16m files (with PNG), by the
// same formula. The two alternate run by run (ours, then Ghostscript, for
// 1 page and for 12), so that a change of load reaches both; each side's
// processor time is its process's and its children's (the shell that
// starts either counts for both). Without `gs` the anchor is reported
// missing. Ghostscript's default rasteriser does not smooth edges, as the
// renderer does not from 300 dpi up, while at 150 dpi the renderer smooths
// them (Ghostscript asked to smooth, with GraphicsAlphaBits and
// TextAlphaBits 4, is far slower).
//
// Peak memory: the morva-pdl-render command's for 1 page and 40 pages at
// 150 dpi and for 1 page at 600 dpi (drawn in bands) with their PNG files,
// beside Ghostscript's for the same pages (each read from the process as
// it exits).
#include <benchmark/benchmark.h>

#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_print_machine.h"
#include "pdl_render.h"
#include "print_job.h"
#include "win/spooler.h"

namespace {

constexpr int kShort = 1;
const int kLong = morva::bench::Sized(12, 2), kMemory = morva::bench::Sized(40, 2), kRuns = morva::bench::Sized(4);

// One shape of the page, in device pixels at 600 dpi from the printable
// area's corner.
struct Shape {
  enum Kind { kBox, kLine, kEllipse, kText } kind;
  int x0, y0, x1, y1;
  int r, g, b;
  std::vector<std::pair<int, int>> points;  // kLine
  std::string text;
};

std::vector<Shape> PageShapes() {
  std::vector<Shape> s;
  std::uint32_t seed = 17;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  for (int i = 0; i < 150; ++i) {
    const int x = next(4000), y = next(3000), w = 100 + next(500), h = 100 + next(500);
    s.push_back({Shape::kBox, x, y, x + w, y + h, next(256), next(256), next(256), {}, {}});
  }
  for (int i = 0; i < 60; ++i) {
    Shape l{Shape::kLine, 0, 0, 0, 0, next(200), next(200), next(200), {}, {}};
    for (int k = 0; k < 12; ++k) l.points.push_back({next(4600), next(3200)});
    s.push_back(l);
  }
  for (int i = 0; i < 30; ++i) {
    const int x = next(4000), y = next(3000), w = 200 + next(600), h = 200 + next(600);
    s.push_back({Shape::kEllipse, x, y, x + w, y + h, next(256), next(256), next(256), {}, {}});
  }
  for (int i = 0; i < 50; ++i)
    s.push_back({Shape::kText, 100, 3400 + i * 70, 0, 0, 0, 0, 0, {},
                 "Line " + std::to_string(i + 1) + " of a page drawn by the renderer, beside its anchor: 0123456789"});
  return s;
}

std::string Colour(const Shape& s) {
  char b[8];
  std::snprintf(b, sizeof b, "#%02X%02X%02X", s.r, s.g, s.b);
  return b;
}

std::string PageJson(const std::vector<Shape>& shapes) {
  std::string j = R"({"ops": [{"op": "pen", "style": "solid", "width": 6, "color": "#000000"},
    {"op": "font", "face": "DejaVu Sans", "size": 10})";
  for (const Shape& s : shapes) {
    const std::string rect = "[" + std::to_string(s.x0) + ", " + std::to_string(s.y0) + ", " + std::to_string(s.x1) +
                             ", " + std::to_string(s.y1) + "]";
    switch (s.kind) {
      case Shape::kBox:
        j += R"(, {"op": "brush", "style": "solid", "color": ")" + Colour(s) + R"("}, {"op": "fill", "rect": )" + rect + "}";
        break;
      case Shape::kLine: {
        j += R"(, {"op": "pen", "style": "solid", "width": 6, "color": ")" + Colour(s) + R"("}, {"op": "polyline", "points": [)";
        for (std::size_t k = 0; k < s.points.size(); ++k)
          j += (k ? ", [" : "[") + std::to_string(s.points[k].first) + ", " + std::to_string(s.points[k].second) + "]";
        j += "]}";
        break;
      }
      case Shape::kEllipse:
        j += R"(, {"op": "pen", "style": "solid", "width": 6, "color": "#000000"}, {"op": "brush", "style": "solid", "color": ")" +
             Colour(s) + R"("}, {"op": "ellipse", "rect": )" + rect + "}";
        break;
      case Shape::kText:
        j += R"(, {"op": "text", "x": )" + std::to_string(s.x0) + R"(, "y": )" + std::to_string(s.y0) + R"(, "text": ")" +
             s.text + R"("})";
        break;
    }
  }
  return j + "]}";
}

// The same page in PostScript: device pixels to points from the printable
// area's corner (4.2 mm in), y downwards as on the device.
std::string PagePostScript(const std::vector<Shape>& shapes) {
  std::string p =
      "gsave 11.9 830.1 translate 0.12 -0.12 scale 1 setlinejoin /Helvetica findfont 83 scalefont setfont\n";
  char b[1200];
  for (const Shape& s : shapes) {
    switch (s.kind) {
      case Shape::kBox:
        std::snprintf(b, sizeof b, "%.3f %.3f %.3f setrgbcolor %d %d %d %d rectfill\n", s.r / 255.0, s.g / 255.0,
                      s.b / 255.0, s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0);
        p += b;
        break;
      case Shape::kLine:
        std::snprintf(b, sizeof b, "%.3f %.3f %.3f setrgbcolor 6 setlinewidth %d %d moveto", s.r / 255.0, s.g / 255.0,
                      s.b / 255.0, s.points[0].first, s.points[0].second);
        p += b;
        for (std::size_t k = 1; k < s.points.size(); ++k) {
          std::snprintf(b, sizeof b, " %d %d lineto", s.points[k].first, s.points[k].second);
          p += b;
        }
        p += " stroke\n";
        break;
      case Shape::kEllipse:
        std::snprintf(b, sizeof b,
                      "matrix currentmatrix %d %d translate %d %d scale 0 0 1 0 360 arc setmatrix "
                      "gsave %.3f %.3f %.3f setrgbcolor fill grestore 0 setgray 6 setlinewidth stroke\n",
                      (s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2, (s.x1 - s.x0) / 2, (s.y1 - s.y0) / 2, s.r / 255.0,
                      s.g / 255.0, s.b / 255.0);
        p += b;
        break;
      case Shape::kText:
        std::snprintf(b, sizeof b, "0 setgray %d %d moveto 1 -1 scale (", s.x0, s.y0 + 70);
        p += b + s.text + ") show 1 -1 scale\n";
        break;
    }
  }
  return p + "grestore showpage\n";
}

// ---- the spool files and the PostScript, made once ----

std::string g_error;
std::vector<std::uint8_t> g_spool[3];  // 1, 8 and 40 pages
std::string g_ps[3];
std::string g_folder;

int PagesOf(int i) { return i == 0 ? kShort : i == 1 ? kLong : kMemory; }

void Prepare() {
  static morva::bench::DemoMachine machine;
  if (!g_spool[0].empty() || !g_error.empty()) return;
  if (!machine.error.empty()) {
    g_error = machine.error;
    return;
  }
  g_folder = machine.root;
  const std::vector<Shape> shapes = PageShapes();
  const std::string page = PageJson(shapes), ps = PagePostScript(shapes);
  for (int i = 0; i < 3; ++i) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Render bench", "units": "px", "pages": [)";
    g_ps[i] = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
    for (int p = 0; p < PagesOf(i); ++p) {
      json += (p ? "," : "") + page;
      g_ps[i] += ps;
    }
    json += "]}";
    morva::print_host::Document doc;
    if (!morva::print_host::parse_document(json, "bench.json", g_folder, &doc, &g_error)) return;
    auto r = morva::print_host::print_document(doc);
    if (!r.ok) {
      g_error = "printing failed: " + r.error;
      return;
    }
    std::ifstream f(morva::platform::job_spool_file(r.job_id), std::ios::binary);
    g_spool[i].assign(std::istreambuf_iterator<char>(f), {});
  }
}

double Cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// One run of our renderer over spool i: processor seconds; with PNG files
// written into a fresh folder when `png`.
double OurRun(int i, double dpi, bool png, bool* ok) {
  morva::tools::PdlRenderOptions opt;
  opt.dpi = dpi;
  const std::string out = g_folder + "/ours";
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  std::string why;
  const morva::tools::PageSink sink = [&](const morva::tools::RenderedPage& p, const morva::tools::PageRaster& raster) {
    if (!png) return true;
    return morva::tools::WritePagePng(p, raster, out + "/page-" + std::to_string(p.number) + ".png", &why);
  };
  const double t0 = Cpu();
  const morva::tools::PdlRenderResult r = morva::tools::RenderSpoolFile(g_spool[i].data(), g_spool[i].size(), opt, sink);
  const double t = Cpu() - t0;
  *ok = r.ok && why.empty() && r.pages.size() == static_cast<std::size_t>(PagesOf(i));
  return t;
}

bool HaveGs() {
  static const bool have = std::system("gs --version > /dev/null 2>&1") == 0;
  return have;
}

std::string GsCommand(int i, double dpi, bool png) {
  const std::string in = g_folder + "/pages-" + std::to_string(i) + ".ps";
  if (!std::filesystem::exists(in)) std::ofstream(in) << g_ps[i];
  const std::string out = png ? g_folder + "/gs/page-%d.png" : "/dev/null";
  char r[32];
  std::snprintf(r, sizeof r, "-r%g", dpi);
  return std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=") + (png ? "png16m" : "ppmraw") + " " + r +
         " -sOutputFile=" + out + " " + in;
}

// One Ghostscript run over the PostScript of spool i: its processor seconds.
double GsRun(int i, double dpi, bool png, bool* ok) {
  std::filesystem::remove_all(g_folder + "/gs");
  std::filesystem::create_directories(g_folder + "/gs");
  const double t0 = ChildrenCpu();
  *ok = std::system((GsCommand(i, dpi, png) + " > /dev/null 2>&1").c_str()) == 0;
  return ChildrenCpu() - t0;
}

// The spool file i as a file, written once.
std::string SpoolFile(int i) {
  const std::string file = g_folder + "/pages-" + std::to_string(i) + ".spl";
  if (!std::filesystem::exists(file))
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(g_spool[i].data()), static_cast<std::streamsize>(g_spool[i].size()));
  return file;
}

std::string OurCommand(int i, double dpi, bool png) {
  char r[32];
  std::snprintf(r, sizeof r, "%g", dpi);
  return std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/morva-pdl-render " + SpoolFile(i) +
         " --quiet --dpi " + r + (png ? " --out " + g_folder + "/ours" : std::string(" --no-png"));
}

// One run of our command over spool i: its processor seconds.
double OurProcessRun(int i, double dpi, bool png, bool* ok) {
  std::filesystem::remove_all(g_folder + "/ours");
  const double t0 = ChildrenCpu();
  *ok = std::system((OurCommand(i, dpi, png) + " > /dev/null 2>&1").c_str()) == 0;
  return ChildrenCpu() - t0;
}

// Marginal processor time of a page on both sides: for 1 page and for
// kLong pages, ours and Ghostscript's run by turns, kRuns times; each
// keeps its least time. Also the least and the greatest ratio of one
// round's marginals, to show the spread.
struct Pair {
  double ours = 0, gs = 0, low = 1e30, high = 0;
  bool ours_ok = true, gs_ok = true;
};
Pair AlternatingMarginals(double dpi, bool png, bool with_gs) {
  double best[2][2] = {{1e30, 1e30}, {1e30, 1e30}};  // [side][1 page, kLong pages]
  Pair p;
  for (int run = 0; run < kRuns; ++run) {
    double round[2][2] = {{0, 0}, {0, 0}};
    for (int i = 0; i < 2; ++i) {
      bool fine = false;
      round[0][i] = OurProcessRun(i, dpi, png, &fine);
      p.ours_ok = p.ours_ok && fine;
      if (with_gs) {
        round[1][i] = GsRun(i, dpi, png, &fine);
        p.gs_ok = p.gs_ok && fine;
      }
      for (int side = 0; side < 2; ++side) best[side][i] = std::min(best[side][i], round[side][i]);
    }
    if (with_gs) {
      const double r = (round[0][1] - round[0][0]) / (round[1][1] - round[1][0]);
      p.low = std::min(p.low, r), p.high = std::max(p.high, r);
    }
  }
  p.ours = (best[0][1] - best[0][0]) / (kLong - kShort);
  p.gs = (best[1][1] - best[1][0]) / (kLong - kShort);
  return p;
}

// The peak resident set of a command, read as it exits: it is traced only
// to be stopped there (the peak that wait4 reports would hold this
// program's own, taken over at exec).
double CommandPeakMb(const std::string& command) {
  const std::string line = "exec " + command + " > /dev/null 2>&1";
  const pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return -1;
  double peak = -1;
  int status = 0, execs = 0;
  while (waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int deliver = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream f("/proc/" + std::to_string(pid) + "/status");
      std::string line;
      while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024;
    } else if (WSTOPSIG(status) == SIGTRAP && execs++ < 2) {
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    } else {
      deliver = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  return peak;
}

// ---- the benchmarks the framework times ----

void draw_page(benchmark::State& state) {
  Prepare();
  if (!g_error.empty()) return state.SkipWithError(g_error.c_str());
  const double dpi = static_cast<double>(state.range(0));
  const bool png = state.range(1) != 0;
  for (auto _ : state) {
    bool ok = false;
    OurRun(0, dpi, png, &ok);
    if (!ok) return state.SkipWithError("the page does not render");
  }
}
BENCHMARK(draw_page)->Args({150, 0})->Args({150, 1})->Args({600, 0})->Unit(benchmark::kMillisecond);

void Report() {
  Prepare();
  if (!g_error.empty()) {
    std::printf("no report: %s\n", g_error.c_str());
    return;
  }
  std::printf("vector and text page (150 boxes, 60 lines, 30 ellipses, 50 lines of text), whole processes,\n"
              "marginal processor time a page (1 and %d pages, least of %d runs, the two sides by turns):\n",
              kLong, kRuns);
  for (const double dpi : {150.0, 600.0})
    for (const bool png : {false, true}) {
      const Pair p = AlternatingMarginals(dpi, png, HaveGs());
      std::printf("  %3.0f dpi, %-13s morva-pdl-render %s %7.1f ms", dpi, png ? "with PNG:" : "drawing only:",
                  png ? "        " : "--no-png", p.ours * 1e3);
      if (!p.ours_ok) std::printf(" (the pages did not render)");
      if (!HaveGs()) {
        std::printf("; anchor missing: gs is not installed (Debian's ghostscript package)\n");
        continue;
      }
      std::printf("; Ghostscript %s %7.1f ms; ratio %.2f (rounds %.2f-%.2f)%s\n",
                  png ? "png16m          " : "ppmraw /dev/null", p.gs * 1e3, p.ours / p.gs, p.low, p.high,
                  p.gs_ok ? "" : " (gs failed)");
    }
  std::printf("peak memory with PNG files, the whole process:\n");
  const std::string command = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/morva-pdl-render";
  double mb[3] = {-1, -1, -1};  // 150 dpi 1 and 40 pages, 600 dpi 1 page
  if (!std::filesystem::exists(command)) {
    std::printf("  ours: %s is not built\n", command.c_str());
  } else {
    for (int k = 0; k < 3; ++k) {
      const int i = k == 1 ? 2 : 0;
      mb[k] = CommandPeakMb(command + " " + SpoolFile(i) + " --quiet --dpi " + (k == 2 ? "600" : "150") + " --out " +
                            g_folder + "/ours");
    }
    if (mb[0] < 0 || mb[1] < 0 || mb[2] < 0)
      std::printf("  ours: the peak cannot be read here (no process may be traced)\n");
    else
      std::printf("  morva-pdl-render: 150 dpi %.1f MB for 1 page, %.1f MB for 40 pages (%.2fx); 600 dpi %.1f MB for 1 page\n",
                  mb[0], mb[1], mb[1] / mb[0], mb[2]);
  }
  if (!HaveGs()) {
    std::printf("  anchor missing: gs is not installed (Debian's ghostscript package)\n");
    return;
  }
  std::filesystem::create_directories(g_folder + "/gs");
  const double gs1 = CommandPeakMb(GsCommand(0, 150, true)), gs40 = CommandPeakMb(GsCommand(2, 150, true));
  const double gs600 = CommandPeakMb(GsCommand(0, 600, true));
  if (gs1 < 0 || gs40 < 0 || gs600 < 0)
    std::printf("  Ghostscript's peak cannot be read here (no process may be traced)\n");
  else
    std::printf("  Ghostscript (the whole process): 150 dpi %.1f MB for 1 page, %.1f MB for 40 pages (%.2fx); 600 dpi %.1f MB "
                "for 1 page (ours %.2fx)\n",
                gs1, gs40, gs40 / gs1, gs600, mb[2] / gs600);
}

}  // namespace

int main(int argc, char** argv) { return morva::bench::RunBenchmarks(argc, argv, Report); }
