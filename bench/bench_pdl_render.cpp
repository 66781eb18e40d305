// The spool-file renderer on four pages printed by the demo printer, as
// a user runs it: the morva-pdl-render command, a whole process, drawing
// alone (--no-png: every row drawn, no file written) and drawing with the
// PNG files written, at 150, 300 and 600 dpi. The pages: vector (150
// filled boxes, 60 lines, 30 ellipses), text (70 lines of 10-point
// text), photo (a 2400 x 3400 JPEG photo over the page, sent as JPEG) and
// turned (the photo on a landscape page: turned on the sheet, its rows
// across the bands).
// The cost of a page is the marginal one: (processor time of kLong pages
// - that of 1 page) / (kLong - 1), each the least of kRuns runs, so
// start-up is left out. Drawing text and vector pages alone takes a few
// milliseconds a page, less than either side's start-up varies by: those
// rows take kMemory pages in place of kLong, and at 150 dpi, where a text
// page takes a millisecond or two and a vector page about ten while
// Ghostscript's start-up alone varies by tens of milliseconds, kManyText
// and kManyVector (Ghostscript at the renderer's drawing settings, many
// times slower there, takes kLong).
//
// The anchor, measured in the same run on the same pages written as
// PostScript (the page size set once; the photo the same JPEG file,
// decoded through DCTDecode): Ghostscript (the `gs` of Debian's
// ghostscript package), a whole process too, rasterising them to raw PPM
// into /dev/null (drawing alone) and to png16m files at its default
// settings (with PNG), by the same formula. Ghostscript also runs at the
// renderer's drawing settings where they differ from its defaults (edges
// smoothed at 150 dpi, TextAlphaBits and GraphicsAlphaBits 4; photos
// interpolated, DOINTERPOLATE), with PNG at every resolution, where the
// files' sizes then compare the coding alone, and drawing alone at 150 dpi,
// where the drawing is then the same work. The two alternate run by run
// (ours, then Ghostscript, for 1 page and for kLong), so that a change of
// load reaches both; each side's processor time is its process's and its
// children's (the shell that starts either counts for both). With PNG the
// files' sizes are set side by side too (bytes a page, of the kLong-page
// runs). Without `gs` the anchor is reported missing. Ghostscript's
// default rasteriser does not smooth edges, as the renderer does not from
// 300 dpi up, while at 150 dpi the renderer smooths them, and it draws
// pictures by repeating their pixels where the renderer interpolates.
//
// The whole table takes a quarter of an hour, most of it Ghostscript
// writing PNG files: MORVA_RENDER_ROWS, a list of rows named
// kind-dpi-drawing or kind-dpi-png (e.g. "turned-150-drawing,text-150-drawing"),
// runs those rows alone.
//
// Peak memory: the morva-pdl-render command's for 1 page and 40 vector
// pages at 150 dpi and for 1 vector, 1 photo and 1 turned photo page at
// 600 dpi (drawn in bands) with their PNG files, beside Ghostscript's for the same pages
// (each read from the process as it exits).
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

#include <jpeglib.h>

#include "bench_print_machine.h"
#include "pdl_render.h"
#include "print_job.h"
#include "win/spooler.h"

namespace {

constexpr int kShort = 1;
// The goal: each page kind at each resolution at most this ratio of
// Ghostscript's processor time, both drawing only and with PNG files.
constexpr double kGoal = 1.5;
const int kLong = morva::bench::Sized(7, 2), kMemory = morva::bench::Sized(40, 2), kRuns = morva::bench::Sized(3);
const int kManyText = morva::bench::Sized(200, 3), kManyVector = morva::bench::Sized(100, 3);

// One shape of the page, in device pixels at 600 dpi from the printable
// area's corner.
struct Shape {
  enum Kind { kBox, kLine, kEllipse, kText } kind;
  int x0, y0, x1, y1;
  int r, g, b;
  std::vector<std::pair<int, int>> points;  // kLine
  std::string text;
};

enum Kind { kVector, kText, kPhoto, kTurnedPhoto, kKinds };
const char* const kKindName[kKinds] = {"vector", "text", "photo", "turned"};
bool IsPhoto(int kind) { return kind == kPhoto || kind == kTurnedPhoto; }

std::vector<Shape> PageShapes(Kind kind) {
  std::vector<Shape> s;
  std::uint32_t seed = 17;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  if (kind == kText) {
    for (int i = 0; i < 70; ++i)
      s.push_back({Shape::kText, 100, 100 + i * 95, 0, 0, 0, 0, 0, {},
                   "Line " + std::to_string(i + 1) + " of a page of text drawn by the renderer, beside its anchor: "
                   "the quick brown fox jumps over the lazy dog 0123456789"});
    return s;
  }
  if (IsPhoto(kind)) return s;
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
  return s;
}

// The photo page's picture: smooth colour fields with noise, as a scan.
constexpr int kPhotoW = 2400, kPhotoH = 3400;
// Where it lies, in device pixels at 600 dpi from the printable area's corner.
constexpr int kPhotoRect[4] = {100, 100, 4700, 6620};
// The same on a landscape page: the driver turns it, and the picture with
// it, on the portrait sheet.
constexpr int kTurnedPhotoRect[4] = {100, 100, 6620, 4700};

std::vector<unsigned char> PhotoJpeg() {
  std::vector<unsigned char> row(static_cast<std::size_t>(kPhotoW) * 3);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = kPhotoW;
  c.image_height = kPhotoH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::uint32_t seed = 5;
  for (int y = 0; y < kPhotoH; ++y) {
    for (int x = 0; x < kPhotoW; ++x) {
      const int field = (x / 800 + y / 1100) % 3;
      const int base[3] = {(x + y) / 24 + 40 * field, (3 * x - y + 10000) / 60, (y - x + 3000) / 32 + 30 * field};
      seed = seed * 1103515245u + 12345u;
      for (int k = 0; k < 3; ++k) {
        const int v = base[k] % 256 + static_cast<int>((seed >> (8 + 5 * k)) % 13) - 6;
        row[static_cast<std::size_t>(x) * 3 + k] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<unsigned char> out(mem, mem + size);
  std::free(mem);
  return out;
}

std::string Colour(const Shape& s) {
  char b[8];
  std::snprintf(b, sizeof b, "#%02X%02X%02X", s.r, s.g, s.b);
  return b;
}

std::string PageJson(Kind kind, const std::vector<Shape>& shapes) {
  std::string j = R"({"ops": [{"op": "pen", "style": "solid", "width": 6, "color": "#000000"},
    {"op": "font", "face": "DejaVu Sans", "size": 10})";
  const int* rect = kind == kTurnedPhoto ? kTurnedPhotoRect : kPhotoRect;
  if (IsPhoto(kind))
    j += R"(, {"op": "image", "file": "photo.jpg", "rect": [)" + std::to_string(rect[0]) + ", " +
         std::to_string(rect[1]) + ", " + std::to_string(rect[2]) + ", " + std::to_string(rect[3]) +
         "]}";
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
// area's corner (4.2 mm in), y downwards as on the device; a landscape page
// turned onto the portrait sheet.
std::string PagePostScript(Kind kind, const std::vector<Shape>& shapes, const std::string& photo) {
  std::string p = kind == kTurnedPhoto
                      ? "gsave 90 rotate 0 -595 translate 11.9 583.1 translate 0.12 -0.12 scale\n"
                      : "gsave 11.9 830.1 translate 0.12 -0.12 scale 1 setlinejoin /Helvetica findfont 83 scalefont "
                        "setfont\n";
  const int* rect = kind == kTurnedPhoto ? kTurnedPhotoRect : kPhotoRect;
  char b[1200];
  if (IsPhoto(kind)) {
    std::snprintf(b, sizeof b,
                  "gsave /DeviceRGB setcolorspace %d %d translate %d %d scale << /ImageType 1 /Width %d /Height %d "
                  "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [%d 0 0 %d 0 0] /DataSource (%s) (r) file "
                  "/DCTDecode filter >> image grestore\n",
                  rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1], kPhotoW,
                  kPhotoH, kPhotoW, kPhotoH, photo.c_str());
    p += b;
  }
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
// By kind: 1 and kLong pages (and kMemory and kManyText or kManyVector
// text and vector pages).
constexpr int kSpools = 4;
std::vector<std::uint8_t> g_spool[kKinds][kSpools];
std::string g_ps[kKinds][kSpools];
std::string g_folder;

int PagesOf(int kind, int i) {
  return i == 0 ? kShort : i == 1 ? kLong : i == 2 ? kMemory : kind == kText ? kManyText : kManyVector;
}

void Prepare() {
  static morva::bench::DemoMachine machine;
  if (!g_spool[0][0].empty() || !g_error.empty()) return;
  if (!machine.error.empty()) {
    g_error = machine.error;
    return;
  }
  g_folder = machine.root;
  const std::vector<unsigned char> photo = PhotoJpeg();
  const std::string photo_file = g_folder + "/photo.jpg";
  std::ofstream(photo_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(photo.data()), static_cast<std::streamsize>(photo.size()));
  for (int kind = 0; kind < kKinds; ++kind) {
    const std::vector<Shape> shapes = PageShapes(static_cast<Kind>(kind));
    const std::string page = PageJson(static_cast<Kind>(kind), shapes),
                      ps = PagePostScript(static_cast<Kind>(kind), shapes, photo_file);
    for (int i = 0; i < kSpools; ++i) {
      if (i >= 2 && kind != kVector && kind != kText) continue;
      // The photo is sent as JPEG (the model's default codes it otherwise).
      std::string json = R"({"printer": "Morva Demo Printer", "document": "Render bench", "units": "px", )" +
                         std::string(kind == kTurnedPhoto ? R"("devmode": {"dmOrientation": 2}, )" : "") +
                         std::string(IsPhoto(kind) ? R"("ddmid": {"330": 2}, )" : "") + R"("pages": [)";
      g_ps[kind][i] = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
      for (int p = 0; p < PagesOf(kind, i); ++p) {
        json += (p ? "," : "") + page;
        g_ps[kind][i] += ps;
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
      g_spool[kind][i].assign(std::istreambuf_iterator<char>(f), {});
    }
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

// One run of our renderer over spool i of a kind: processor seconds; with
// PNG files written into a fresh folder when `png`.
double OurRun(int kind, int i, double dpi, bool png, bool* ok) {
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
  const auto& spool = g_spool[kind][i];
  const double t0 = Cpu();
  const morva::tools::PdlRenderResult r = morva::tools::RenderSpoolFile(spool.data(), spool.size(), opt, sink);
  const double t = Cpu() - t0;
  *ok = r.ok && why.empty() && r.pages.size() == static_cast<std::size_t>(PagesOf(kind, i));
  return t;
}

bool HaveGs() {
  static const bool have = std::system("gs --version > /dev/null 2>&1") == 0;
  return have;
}

std::string Name(int kind, int i, const char* ext) {
  return g_folder + "/" + kKindName[kind] + "-" + std::to_string(i) + ext;
}

// Ghostscript's options for the renderer's drawing settings: none where
// its defaults draw as the renderer does.
std::string EqualSettings(int kind, double dpi) {
  return std::string(dpi < 300 ? " -dTextAlphaBits=4 -dGraphicsAlphaBits=4" : "") +
         (IsPhoto(kind) ? " -dDOINTERPOLATE" : "");
}

std::string GsCommand(int kind, int i, double dpi, bool png, bool equal = false) {
  const std::string in = Name(kind, i, ".ps");
  if (!std::filesystem::exists(in)) std::ofstream(in) << g_ps[kind][i];
  const std::string out = png ? g_folder + "/gs/page-%d.png" : "/dev/null";
  char r[32];
  std::snprintf(r, sizeof r, "-r%g", dpi);
  return std::string("gs -q -dNOPAUSE -dBATCH -dSAFER --permit-file-read=") + g_folder + "/ -sDEVICE=" +
         (png ? "png16m" : "ppmraw") + " " + r + (equal ? EqualSettings(kind, dpi) : "") + " -sOutputFile=" + out +
         " " + in;
}

// The bytes of the files in a folder.
double FolderBytes(const std::string& folder) {
  double n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) n += static_cast<double>(e.file_size());
  return n;
}

// One Ghostscript run over the PostScript of spool i of a kind: its
// processor seconds (*bytes: its files').
double GsRun(int kind, int i, double dpi, bool png, bool* ok, double* bytes, bool equal = false) {
  std::filesystem::remove_all(g_folder + "/gs");
  std::filesystem::create_directories(g_folder + "/gs");
  const double t0 = ChildrenCpu();
  *ok = std::system((GsCommand(kind, i, dpi, png, equal) + " > /dev/null 2>&1").c_str()) == 0;
  const double t = ChildrenCpu() - t0;
  *bytes = FolderBytes(g_folder + "/gs");
  return t;
}

// The spool file i of a kind as a file, written once.
std::string SpoolFile(int kind, int i) {
  const std::string file = Name(kind, i, ".spl");
  if (!std::filesystem::exists(file))
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(g_spool[kind][i].data()),
               static_cast<std::streamsize>(g_spool[kind][i].size()));
  return file;
}

std::string OurCommand(int kind, int i, double dpi, bool png) {
  char r[32];
  std::snprintf(r, sizeof r, "%g", dpi);
  return std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/morva-pdl-render " +
         SpoolFile(kind, i) + " --quiet --dpi " + r + (png ? " --out " + g_folder + "/ours" : std::string(" --no-png"));
}

// One run of our command over spool i of a kind: its processor seconds
// (*bytes: its files').
double OurProcessRun(int kind, int i, double dpi, bool png, bool* ok, double* bytes) {
  std::filesystem::remove_all(g_folder + "/ours");
  const double t0 = ChildrenCpu();
  *ok = std::system((OurCommand(kind, i, dpi, png) + " > /dev/null 2>&1").c_str()) == 0;
  const double t = ChildrenCpu() - t0;
  *bytes = FolderBytes(g_folder + "/ours");
  return t;
}

// Marginal processor time of a page on both sides: for 1 page and for
// the pages of spool `many` (1: kLong, 2: kMemory, 3: kManyText or
// kManyVector), ours and
// Ghostscript's run by turns, kRuns times; each
// keeps its least time. Also the least and the greatest ratio of one
// round's marginals, to show the spread, and the files' bytes a page.
// With `equal`, Ghostscript at the renderer's drawing settings takes its
// turn too (`equal_gs`, `equal_gs_bytes`), over the pages of spool
// `equal_many`.
struct Pair {
  double ours = 0, gs = 0, low = 1e30, high = 0, equal_gs = 0;
  double ours_bytes = 0, gs_bytes = 0, equal_gs_bytes = 0;  // a page, of the kLong-page runs
  bool ours_ok = true, gs_ok = true;
};
Pair AlternatingMarginals(int kind, double dpi, bool png, bool with_gs, bool equal, int many, int equal_many) {
  double best[3][2] = {{1e30, 1e30}, {1e30, 1e30}, {1e30, 1e30}};  // [side][1 page, many pages]
  const int pages = PagesOf(kind, many), equal_pages = PagesOf(kind, equal_many);
  Pair p;
  for (int run = 0; run < kRuns; ++run) {
    double round[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    for (int i = 0; i < 2; ++i) {
      bool fine = false;
      double bytes = 0;
      const int spool = i ? many : 0;
      round[0][i] = OurProcessRun(kind, spool, dpi, png, &fine, &bytes);
      p.ours_ok = p.ours_ok && fine;
      if (i == 1) p.ours_bytes = bytes / pages;
      if (with_gs) {
        round[1][i] = GsRun(kind, spool, dpi, png, &fine, &bytes);
        p.gs_ok = p.gs_ok && fine;
        if (i == 1) p.gs_bytes = bytes / pages;
      }
      if (with_gs && equal) {
        round[2][i] = GsRun(kind, i ? equal_many : 0, dpi, png, &fine, &bytes, true);
        p.gs_ok = p.gs_ok && fine;
        if (i == 1) p.equal_gs_bytes = bytes / equal_pages;
      }
      for (int side = 0; side < 3; ++side) best[side][i] = std::min(best[side][i], round[side][i]);
    }
    if (with_gs) {
      const double r = (round[0][1] - round[0][0]) / (round[1][1] - round[1][0]);
      p.low = std::min(p.low, r), p.high = std::max(p.high, r);
    }
  }
  p.ours = (best[0][1] - best[0][0]) / (pages - kShort);
  p.gs = (best[1][1] - best[1][0]) / (pages - kShort);
  p.equal_gs = (best[2][1] - best[2][0]) / (equal_pages - kShort);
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
  const int kind = static_cast<int>(state.range(0));
  const double dpi = static_cast<double>(state.range(1));
  const bool png = state.range(2) != 0;
  for (auto _ : state) {
    bool ok = false;
    OurRun(kind, 0, dpi, png, &ok);
    if (!ok) return state.SkipWithError("the page does not render");
  }
}
BENCHMARK(draw_page)
    ->Args({kVector, 150, 0})
    ->Args({kText, 150, 0})
    ->Args({kPhoto, 150, 0})
    ->Args({kText, 600, 1})
    ->Unit(benchmark::kMillisecond);

void Report() {
  Prepare();
  if (!g_error.empty()) {
    std::printf("no report: %s\n", g_error.c_str());
    return;
  }
  std::printf("pages: vector (150 boxes, 60 lines, 30 ellipses), text (70 lines), photo (a %d x %d JPEG, sent as\n"
              "JPEG), turned (the photo on a landscape page); whole processes, marginal processor time a page (1 and %d pages;\n"
              "text and vector drawn only, 1 and %d pages, at 150 dpi text %d, vector %d (Ghostscript at equal\n"
              "settings %d); least of %d runs, the two sides by turns); Ghostscript ppmraw to /dev/null (drawing only)\n"
              "and png16m at its defaults (PNG);\n"
              "ours with PNG in the smallest colour type that holds the page (grey, a palette, RGB), grey and palette\n"
              "rows at zlib's level 4, RGB rows at level 1 coding runs (Z_RLE); files a page; where the renderer\n"
              "draws otherwise than Ghostscript's defaults, also Ghostscript at its drawing settings (equal):\n",
              kPhotoW, kPhotoH, kLong, kMemory, kManyText, kManyVector, kLong, kRuns);
  // A smoke run draws every kind both ways at 150 dpi only and runs the
  // anchor once, beside the first of them.
  const std::vector<double> dpis =
      morva::bench::Smoke() ? std::vector<double>{150.0} : std::vector<double>{150.0, 300.0, 600.0};
  bool anchor_ran = false;
  // The row whose ratio is the highest, and how many rows meet the goal.
  std::string worst;
  double worst_ratio = 0;
  int rows = 0, within = 0;
  // The rows asked for by name, or all.
  const char* const asked = std::getenv("MORVA_RENDER_ROWS");
  auto wanted = [asked](int kind, double dpi, bool png) {
    if (!asked || !*asked) return true;
    const std::string list = "," + std::string(asked) + ",";
    const std::string row = std::string(",") + kKindName[kind] + "-" + std::to_string(static_cast<int>(dpi)) +
                            (png ? "-png," : "-drawing,");
    return list.find(row) != std::string::npos;
  };
  for (const bool png : {false, true})
    for (int kind = 0; kind < kKinds; ++kind)
      for (const double dpi : dpis) {
        if (!wanted(kind, dpi, png)) continue;
        const bool with_gs = HaveGs() && !(morva::bench::Smoke() && anchor_ran);
        anchor_ran = anchor_ran || with_gs;
        // A smoke run keeps the equal settings' runs to the small pages;
        // drawing only, they run where edges are smoothed (below 300 dpi).
        const bool equal = !EqualSettings(kind, dpi).empty() && ((png && !morva::bench::Smoke()) || dpi < 300);
        const int many = png || (kind != kVector && kind != kText) ? 1 : dpi < 300 ? 3 : 2;
        const Pair p = AlternatingMarginals(kind, dpi, png, with_gs, equal, many, 1);
        std::printf("  %-6s %3.0f dpi, %-13s ours %7.1f ms", kKindName[kind], dpi,
                    png ? "with PNG:" : "drawing only:", p.ours * 1e3);
        if (!p.ours_ok) std::printf(" (the pages did not render)");
        if (!HaveGs()) {
          std::printf("; anchor missing: gs is not installed (Debian's ghostscript package)\n");
          continue;
        }
        if (!with_gs) {
          std::printf("; anchor run once in a smoke run\n");
          continue;
        }
        const double ratio = p.ours / p.gs;
        std::printf("; Ghostscript %7.1f ms; ratio %.2f (rounds %.2f-%.2f; goal at most %.1f)%s", p.gs * 1e3, ratio,
                    p.low, p.high, kGoal, p.gs_ok ? "" : " (gs failed)");
        ++rows;
        within += ratio <= kGoal;
        if (ratio > worst_ratio) {
          char b[160];
          std::snprintf(b, sizeof b, "%s %.0f dpi %s ratio %.2f (rounds %.2f-%.2f)", kKindName[kind], dpi,
                        png ? "with PNG" : "drawing only", ratio, p.low, p.high);
          worst = b, worst_ratio = ratio;
        }
        if (png)
          std::printf("; files %.0f KB vs %.0f KB, ratio %.2f", p.ours_bytes / 1024, p.gs_bytes / 1024,
                      p.ours_bytes / p.gs_bytes);
        if (equal)
          std::printf("; equal (%s): Ghostscript %.1f ms, ratio %.2f", EqualSettings(kind, dpi).c_str() + 1,
                      p.equal_gs * 1e3, p.ours / p.equal_gs);
        if (equal && png)
          std::printf(", files %.0f KB, ratio %.2f", p.equal_gs_bytes / 1024, p.ours_bytes / p.equal_gs_bytes);
        std::printf("\n");
      }
  if (rows > 0)
    std::printf("worst row: %s; %d of %d rows at most the goal of %.1f\n", worst.c_str(), within, rows, kGoal);
  std::printf("peak memory with PNG files, the whole process:\n");
  const std::string command = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/morva-pdl-render";
  // 150 dpi 1 and 40 vector pages, 600 dpi 1 vector, 1 photo and 1 turned photo page
  constexpr int kPeaks = 5;
  const int kinds[kPeaks] = {kVector, kVector, kVector, kPhoto, kTurnedPhoto}, spools[kPeaks] = {0, 2, 0, 0, 0};
  const double peak_dpis[kPeaks] = {150, 150, 600, 600, 600};
  double mb[kPeaks] = {-1, -1, -1, -1, -1};
  if (!std::filesystem::exists(command)) {
    std::printf("  ours: %s is not built\n", command.c_str());
  } else if (morva::bench::Smoke()) {
    // A smoke run reads the first peak of each side only.
    std::printf("  morva-pdl-render: 150 dpi %.1f MB for 1 page (a smoke run reads no other peak)\n",
                CommandPeakMb(command + " " + SpoolFile(kinds[0], spools[0]) + " --quiet --dpi 150 --out " + g_folder +
                              "/ours"));
    if (HaveGs()) {
      std::filesystem::create_directories(g_folder + "/gs");
      std::printf("  Ghostscript: 150 dpi %.1f MB for 1 page\n",
                  CommandPeakMb(GsCommand(kinds[0], spools[0], peak_dpis[0], true)));
    }
    return;
  } else {
    for (int k = 0; k < kPeaks; ++k)
      mb[k] = CommandPeakMb(command + " " + SpoolFile(kinds[k], spools[k]) + " --quiet --dpi " +
                            std::to_string(static_cast<int>(peak_dpis[k])) + " --out " + g_folder + "/ours");
    if (*std::min_element(mb, mb + kPeaks) < 0)
      std::printf("  ours: the peak cannot be read here (no process may be traced)\n");
    else
      std::printf("  morva-pdl-render: 150 dpi %.1f MB for 1 page, %.1f MB for 40 pages (%.2fx); 600 dpi %.1f MB for "
                  "1 page, %.1f MB for the photo page, %.1f MB turned\n",
                  mb[0], mb[1], mb[1] / mb[0], mb[2], mb[3], mb[4]);
  }
  if (!HaveGs()) {
    std::printf("  anchor missing: gs is not installed (Debian's ghostscript package)\n");
    return;
  }
  std::filesystem::create_directories(g_folder + "/gs");
  double gs[kPeaks];
  for (int k = 0; k < kPeaks; ++k) gs[k] = CommandPeakMb(GsCommand(kinds[k], spools[k], peak_dpis[k], true));
  if (*std::min_element(gs, gs + kPeaks) < 0)
    std::printf("  Ghostscript's peak cannot be read here (no process may be traced)\n");
  else
    std::printf("  Ghostscript (the whole process): 150 dpi %.1f MB for 1 page, %.1f MB for 40 pages (%.2fx); 600 dpi "
                "%.1f MB for 1 page (ours %.2fx), %.1f MB for the photo page (ours %.2fx), %.1f MB turned (ours "
                "%.2fx)\n",
                gs[0], gs[1], gs[1] / gs[0], gs[2], mb[2] / gs[2], gs[3], mb[3] / gs[3], gs[4], mb[4] / gs[4]);
}

}  // namespace

int main(int argc, char** argv) { return morva::bench::RunBenchmarks(argc, argv, Report); }
