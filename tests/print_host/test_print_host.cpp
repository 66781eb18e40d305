// The print host against a recording driver installed as a printer: the
// document events and DDI calls it makes, the objects it builds, and what
// reaches the spooler.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <png.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures/recording.h"
#include "images.h"
#include "print_job.h"
#include "printer_dc.h"
#include "printer_install.h"
#include "png_file.h"
#include "child_process.h"
#include "fax/fax_list.h"
#include "fax/fax_store.h"
#include "fax_address_file.h"
#include "gfx_demo.h"
#include "pdl_decode.h"
#include "temp_root.h"
#include "win/ddi_engine.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/gdi.h"
#include "win/machine_root.h"
#include "win/machine_settings.h"
#include "win/machine_store.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace {

namespace fs = std::filesystem;
using morva::print_host::Document;
using morva::print_host::PrintResult;

const char16_t* kPrinter = u"Recording Printer";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> with_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (starts(l, prefix)) out.push_back(l);
  return out;
}

using morva::test::write_rgba_png;

// Writes a w x h RGB JPEG whose rows `fill` makes (row y into a buffer of
// w * 3 bytes).
void write_jpeg_rows(const std::string& path, int w, int h, int quality,
                     const std::function<void(int y, std::vector<BYTE>& row)>& fill,
                     const std::function<void(jpeg_compress_struct*)>& settings = {}, int components = 3) {
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (settings) settings(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<BYTE> row(w * components);
  while (c.next_scanline < c.image_height) {
    fill(static_cast<int>(c.next_scanline), row);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

void write_jpeg(const std::string& path, int w, int h, BYTE r, BYTE g, BYTE b) {
  write_jpeg_rows(path, w, h, 95, [&](int, std::vector<BYTE>& row) {
    for (int x = 0; x < w; ++x) {
      row[3 * x] = r;
      row[3 * x + 1] = g;
      row[3 * x + 2] = b;
    }
  });
}

// A JPEG of smooth colour with noise: big enough to be cut short in its scan.
void write_photo_jpeg(const std::string& path, int w, int h, unsigned seed = 1,
                      const std::function<void(jpeg_compress_struct*)>& settings = {}, int components = 3) {
  std::minstd_rand noise(seed);
  write_jpeg_rows(
      path, w, h, 90,
      [&](int y, std::vector<BYTE>& row) {
        for (int x = 0; x < w; ++x) {
          row[components * x] = static_cast<BYTE>(x * 255 / w ^ (noise() & 15));
          if (components == 1) continue;
          row[3 * x + 1] = static_cast<BYTE>(y * 255 / h ^ (noise() & 15));
          row[3 * x + 2] = static_cast<BYTE>(128 ^ (noise() & 31));
        }
      },
      settings, components);
}

// A JPEG's pixels as libjpeg decodes them, each as 0x00RRGGBB, row after
// row; its width in *width.
std::vector<std::uint32_t> jpeg_pixels(const std::string& path, unsigned* width) {
  FILE* f = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  *width = d.output_width;
  std::vector<BYTE> row(d.output_width * 3);
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<size_t>(d.output_width) * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&d, &p, 1);
    for (const BYTE* q = row.data(); q != row.data() + row.size(); q += 3)
      out.push_back(std::uint32_t{q[0]} << 16 | std::uint32_t{q[1]} << 8 | q[2]);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return out;
}

// The hash the recording driver gives a big 24-bit bitmap: FNV-1a over
// each pixel as 0x00RRGGBB (rows `from` to `from + count` of decoded
// pixels `width` wide, all by default).
std::uint32_t pixel_hash(const std::vector<std::uint32_t>& pixels, unsigned width, unsigned from = 0,
                         unsigned count = ~0u) {
  const size_t rows = width ? pixels.size() / width : 0;
  if (from >= rows) return 2166136261u;
  const size_t end = std::min<size_t>(rows, size_t{from} + std::min<size_t>(count, rows));
  return morva::recording::hash(pixels.data() + size_t{from} * width, (end - from) * width * sizeof(std::uint32_t));
}

// The same of a JPEG file as libjpeg decodes it.
std::uint32_t jpeg_pixel_hash(const std::string& path, unsigned from = 0, unsigned count = ~0u) {
  unsigned width = 0;
  return pixel_hash(jpeg_pixels(path, &width), width, from, count);
}

// What the print host command did: its exit code, its output and its
// peak memory.
struct HostRun {
  int code = -1;
  std::string out, err;
  long peak_kb = 0;
};

// Runs the built morva-print-host with `args`. With `terminal` its stderr is
// a pseudo-terminal, read here. A `wrapper` command is run in its place
// with the arguments (unshare ... sh -c '...' for a mount of the test's own).
// With `watch_peak` its peak memory is read while it runs (peak_kb).
HostRun run_host(const std::vector<std::string>& args, bool terminal = false,
             const std::vector<std::string>& env = {}, const std::vector<std::string>& wrapper = {},
             bool watch_peak = false) {
  const std::string host = wrapper.empty() ? std::string(MORVA_BIN_DIR) + "/morva-print-host" : wrapper[0];
  const std::string out_file = fs::temp_directory_path() / ("ph-out-" + std::to_string(getpid()));
  const std::string err_file = out_file + "-err";
  // With a wrapper the arguments are the wrapper's, which runs the host.
  std::vector<std::string> all = wrapper.empty() ? std::vector<std::string>{host} : wrapper;
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A variable given here replaces the inherited one of its name (the
  // first of two would be the one the program reads); ASAN_OPTIONS is
  // added to, so the suite's own options stay.
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& given : env) replaced = replaced || given.rfind(name, 0) == 0;
    if (!replaced) envs.push_back(entry);
  }
  for (std::string given : env) {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    if (given.rfind("ASAN_OPTIONS=", 0) == 0 && inherited && *inherited)
      given = std::string("ASAN_OPTIONS=") + inherited + ":" + given.substr(13);
    envs.push_back(given);
  }
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int master = -1;
  if (terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    posix_spawn_file_actions_addopen(&actions, 2, ptsname(master), O_RDWR | O_NOCTTY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  HostRun r;
  pid_t pid = 0;
  if (posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return r;
  posix_spawn_file_actions_destroy(&actions);
  if (terminal) {
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.err.append(buf, n);
    close(master);
  }
  // The child's peak memory as the kernel counts it for its own program
  // (the high-water mark starts afresh at exec), read until it ends; a run
  // whose peak is not asked for is waited for without reading it.
  int status = 0;
  if (watch_peak) {
    const std::string proc = "/proc/" + std::to_string(pid) + "/status";
    while (waitpid(pid, &status, WNOHANG) == 0) {
      std::ifstream in(proc);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) r.peak_kb = std::max(r.peak_kb, std::atol(line.c_str() + 6));
      usleep(2000);
    }
  } else {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = morva::test::read_file(out_file);
  if (!terminal) r.err = morva::test::read_file(err_file);
  fs::remove(out_file);
  fs::remove(err_file);
  return r;
}

class PrintHost : public ::testing::Test {
 protected:
  void SetUp() override {
    morva::install::PrinterSetup setup;
    setup.name = kPrinter;
    setup.driver_name = u"Recording Driver";
    setup.graphics_driver = std::string(MORVA_BIN_DIR) + "/librecording_driver.so";
    setup.interface_driver = setup.graphics_driver;
    auto r = morva::install::install_printer(setup);
    ASSERT_TRUE(r.ok) << r.message;
    folder_ = root_.file("docs");
    fs::create_directories(folder_);
  }

  // Prints a document given as JSON text; the lines the driver spooled.
  PrintResult print(const std::string& json, std::string* error = nullptr) {
    Document doc;
    std::string parse_error;
    if (!morva::print_host::parse_document(json, "doc.json", folder_, &doc, &parse_error)) {
      if (error) *error = parse_error;
      PrintResult r;
      r.error = parse_error;
      return r;
    }
    PrintResult r = morva::print_host::print_document(doc);
    if (r.ok) spooled_ = lines_of(read_job(r.job_id));
    return r;
  }

  std::string read_job(DWORD job) {
    std::ifstream in(morva::platform::job_spool_file(job), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::vector<std::string> events() {
    return lines_of(morva::test::read_file(root_.file(morva::recording::kEventsFile)));
  }

  std::string doc_text() { return doc(R"({"op": "line", "from": [0, 0], "to": [9, 9]})"); }
  std::string doc(const std::string& ops, const std::string& extra = "") {
    return R"({"printer": "Recording Printer", "document": "Test", "units": "px",)" + extra +
           R"( "pages": [{"ops": [)" + ops + "]}]}";
  }

  morva::test::TempRoot root_;
  std::string folder_;
  std::vector<std::string> spooled_;
};

TEST_F(PrintHost, DocumentEventsAndDriverCallsComeInGdiOrder) {
  auto r = print(doc(R"({"op": "line", "from": [10, 10], "to": [100, 10]})",
                     R"( "devmode": {"dmPrintQuality": 600, "dmOrientation": 2, "dmCopies": 3},)"));
  ASSERT_TRUE(r.ok) << r.error;
  const auto ev = events();
  const std::vector<std::string> expected_events = {
      "event 1 dc 0", "event 2 dc 1", "event 5 dc 1 name Test", "event 13 dc 1 escape 1 dcba", "event 6 dc 1", "event 7 dc 1",
      "event 8 dc 1", "event 12 dc 1", "event 10 dc 1"};
  EXPECT_EQ(ev, expected_events);
  ASSERT_GE(spooled_.size(), 8u);
  EXPECT_EQ(spooled_[0], "EnablePDEV dpi 600 patterns 6 orientation 2 copies 3");
  EXPECT_EQ(spooled_[1], "CompletePDEV");
  EXPECT_EQ(spooled_[2], "EnableSurface");
  EXPECT_EQ(spooled_[3], "QueryFont 1");
  EXPECT_EQ(spooled_[4], "QueryFontTree 3");
  EXPECT_EQ(spooled_[5], "StartDoc Test job " + std::to_string(r.job_id));
  EXPECT_EQ(spooled_[6], "Escape 28673 in 4");
  EXPECT_EQ(spooled_[7], "StartPage");
  EXPECT_TRUE(starts(spooled_[8], "StrokePath"));
  EXPECT_EQ(spooled_[spooled_.size() - 2], "SendPage");
  EXPECT_EQ(spooled_.back(), "EndDoc 0");
  auto jobs = morva::platform::spool_jobs(kPrinter);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].document, u"Test");
}

TEST_F(PrintHost, APageWithOtherSettingsResetsTheDc) {
  auto r = print(R"({"printer": "Recording Printer", "document": "Reset", "devmode": {"dmCopies": 2},
    "pages": [{"ops": [{"op": "fill", "rect": [0, 0, 5, 5]}]},
              {"devmode": {"dmOrientation": 2}, "ops": [{"op": "fill", "rect": [0, 0, 5, 5]}]}]})");
  ASSERT_TRUE(r.ok) << r.error;
  const auto ev = events();
  const std::vector<std::string> expected_events = {
      "event 1 dc 0", "event 2 dc 1", "event 5 dc 1 name Reset", "event 13 dc 1 escape 1 dcba", "event 6 dc 1", "event 7 dc 1",
      "event 3 dc 1", "event 4 dc 1", "event 6 dc 1", "event 7 dc 1", "event 8 dc 1", "event 12 dc 1",
      "event 10 dc 1"};
  EXPECT_EQ(ev, expected_events);
  // The new PDEV takes the settings of both and the document of the old.
  auto enables = with_prefix(spooled_, "EnablePDEV");
  ASSERT_EQ(enables.size(), 2u);
  EXPECT_EQ(enables[1], "EnablePDEV dpi 300 patterns 6 orientation 2 copies 2");
  auto reset = std::find(spooled_.begin(), spooled_.end(), "ResetPDEV");
  ASSERT_NE(reset, spooled_.end());
  EXPECT_LT(std::find(spooled_.begin(), spooled_.end(), "SendPage"), reset);
  EXPECT_EQ(with_prefix(spooled_, "StartPage").size(), 2u);
  EXPECT_EQ(spooled_.back(), "EndDoc 0");
}

TEST_F(PrintHost, PathsComeInBatchesWithTheirPens) {
  // 10 lines and 2 Beziers in one closed figure, 4 points a record.
  std::string lines;
  for (int i = 1; i <= 10; ++i) lines += (i > 1 ? "," : "") + std::string("[") + std::to_string(i * 10) + ", 5]";
  auto r = print(doc(R"({"op": "pen", "style": "dash", "width": 3, "geometric": true, "join": "miter", "cap": "flat"},
                        {"op": "path", "steps": [{"move": [0, 0]}, {"line": [)" + lines + R"(]},
                          {"bezier": [[1,1],[2,2],[3,3],[4,4],[5,5],[6,6]]}, {"close": true}]},
                        {"op": "pen"},
                        {"op": "brush", "color": "#00FF00"},
                        {"op": "ellipse", "rect": [0, 0, 100, 50]})",
                     R"( "batches": {"path": 4},)"));
  ASSERT_TRUE(r.ok) << r.error;
  auto strokes = with_prefix(spooled_, "StrokePath");
  ASSERT_EQ(strokes.size(), 1u);
  // Geometric, styled; dashes 6 and 2 times the width; miter join, flat cap.
  EXPECT_NE(strokes[0].find("la 9 width 3.0"), std::string::npos) << strokes[0];
  EXPECT_NE(strokes[0].find("join 2 cap 2 style 18.0"), std::string::npos) << strokes[0];
  std::vector<std::string> records;
  size_t at = std::find(spooled_.begin(), spooled_.end(), strokes[0]) - spooled_.begin();
  for (size_t i = at + 1; i < spooled_.size() && starts(spooled_[i], "rec "); ++i)
    records.push_back(spooled_[i].substr(0, spooled_[i].find(' ', 4 + spooled_[i].substr(4).find(' ') + 1)));
  // begin (start + 4), 4, 2 lines closing nothing yet, Beziers 3 + 3 with end and close.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0], "rec 5 5");
  EXPECT_EQ(records[1], "rec 0 4");
  EXPECT_EQ(records[2], "rec 0 2");
  EXPECT_EQ(records[3], "rec 16 3");
  EXPECT_EQ(records[4], "rec 26 3");
  // The ellipse: one figure of four Beziers, marked, stroked and filled.
  auto both = with_prefix(spooled_, "StrokeAndFillPath");
  ASSERT_EQ(both.size(), 1u);
  EXPECT_NE(both[0].find(" fl " + std::to_string(PO_BEZIERS | PO_ELLIPSE)), std::string::npos) << both[0];
  EXPECT_NE(both[0].find(" la 0"), std::string::npos);  // cosmetic solid pen
  EXPECT_EQ(with_prefix(spooled_, "brush fill solid 00FF00").size(), 1u);
}

TEST_F(PrintHost, ClipsReachTheDriverAsGdiBuildsThem) {
  auto r = print(doc(R"({"op": "fill", "rect": [0, 0, 50, 50]},
                        {"op": "clip", "rect": [10, 10, 40, 40]}, {"op": "fill", "rect": [0, 0, 50, 50]},
                        {"op": "clip", "rects": [[0, 0, 20, 20], [10, 10, 30, 30]]}, {"op": "fill", "rect": [0, 0, 50, 50]},
                        {"op": "clip", "path": [{"move": [0, 0]}, {"line": [[40, 0], [0, 40]]}, {"close": true}]},
                        {"op": "fill", "rect": [0, 0, 50, 50]},
                        {"op": "clip"}, {"op": "fill", "rect": [0, 0, 50, 50]})"));
  ASSERT_TRUE(r.ok) << r.error;
  auto clips = with_prefix(spooled_, "clip ");
  ASSERT_EQ(clips.size(), 5u);
  EXPECT_TRUE(starts(clips[0], "clip 0 0,0,2481,3507")) << clips[0];
  EXPECT_EQ(clips[1], "clip 1 10,10,40,40");
  EXPECT_EQ(clips[2], "clip 3 0,0,30,30");
  EXPECT_TRUE(starts(clips[3], "clip 3 0,0,39,39")) << clips[3];
  EXPECT_TRUE(starts(clips[4], "clip 0"));
  // The union of two squares: three bands, each a rectangle and a closed
  // figure of the clip path.
  auto rects = with_prefix(spooled_, "cliprect ");
  ASSERT_GE(rects.size(), 3u);
  EXPECT_EQ(rects[0], "cliprect 0,0,20,10");
  EXPECT_EQ(rects[1], "cliprect 0,10,30,20");
  EXPECT_EQ(rects[2], "cliprect 10,20,30,30");
  auto figures = with_prefix(spooled_, "clippath ");
  EXPECT_TRUE(starts(figures[0], "clippath 15 4 0,0 320,0 320,160 0,160")) << figures[0];
  // The triangle: a band per row, each a pixel narrower than the one above.
  const size_t triangle = rects.size() - 3;
  EXPECT_EQ(triangle, 39u);
  EXPECT_EQ(rects[3], "cliprect 0,0,39,1");
  EXPECT_EQ(rects.back(), "cliprect 0,38,1,39");
}

TEST_F(PrintHost, BrushesAreRealisedOncePerBrushAndFreedWithIt) {
  std::vector<BYTE> rgba;
  for (int i = 0; i < 64; ++i) {
    const bool on = (i / 8 + i % 8) % 2;
    rgba.insert(rgba.end(), {BYTE(on ? 255 : 0), BYTE(on ? 255 : 0), BYTE(on ? 255 : 0), 255});
  }
  write_rgba_png(folder_ + "/checker.png", 8, 8, rgba);
  auto r = print(doc(R"({"op": "bk_color", "color": "#0000FF"},
                        {"op": "brush", "style": "hatch", "hatch": "cross", "color": "#FF0000"},
                        {"op": "fill", "rect": [0, 0, 50, 50]}, {"op": "rectangle", "rect": [0, 0, 60, 60]},
                        {"op": "text_color", "color": "#112233"},
                        {"op": "brush", "style": "pattern", "file": "checker.png", "bpp": 1},
                        {"op": "fill", "rect": [0, 0, 50, 50]}, {"op": "fill", "rect": [0, 0, 50, 50]},
                        {"op": "brush", "style": "pattern", "file": "checker.png", "bpp": 24},
                        {"op": "polygon", "points": [[0, 0], [10, 0], [0, 10]]})"));
  ASSERT_TRUE(r.ok) << r.error;
  auto realized = with_prefix(spooled_, "RealizeBrush");
  ASSERT_EQ(realized.size(), 3u);
  EXPECT_EQ(realized[0], "RealizeBrush hatch 4 mask 0");
  EXPECT_EQ(realized[1], "RealizeBrush hatch 6 mask 0");
  auto fills = with_prefix(spooled_, "brush fill pattern");
  ASSERT_EQ(fills.size(), 5u);
  // The hatch: background then lines; both uses see the same realisation.
  EXPECT_TRUE(starts(fills[0], "brush fill pattern 8x8 fmt 1 hatch 4 table 0000FF FF0000")) << fills[0];
  EXPECT_EQ(fills[0], fills[1]);
  // A monochrome pattern takes the text and background colours.
  EXPECT_TRUE(starts(fills[2], "brush fill pattern 8x8 fmt 1 hatch 6 table 112233 0000FF")) << fills[2];
  EXPECT_EQ(fills[2], fills[3]);
  EXPECT_TRUE(starts(fills[4], "brush fill pattern 8x8 fmt 5 hatch 6")) << fills[4];
  EXPECT_EQ(morva::platform::engine::live_brush_realizations(), 0);
}

// A glyph as FreeType renders it for black and white at an em height.
struct Rendered {
  LONG left, top, width, height;
  std::uint32_t hash;
};

Rendered freetype_glyph(const std::string& file, double em, char32_t ch) {
  FT_Library lib;
  FT_Face face;
  FT_Init_FreeType(&lib);
  FT_New_Face(lib, file.c_str(), 0, &face);
  FT_Set_Char_Size(face, 0, std::lround(em * 64), 72, 72);
  FT_Load_Char(face, ch, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
  FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
  const FT_Bitmap& b = face->glyph->bitmap;
  const int row = (static_cast<int>(b.width) + 7) / 8;
  std::vector<BYTE> bits;
  for (unsigned y = 0; y < b.rows; ++y) bits.insert(bits.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + row);
  Rendered r{face->glyph->bitmap_left, face->glyph->bitmap_top, static_cast<LONG>(b.width), static_cast<LONG>(b.rows),
             morva::recording::hash(bits.data(), bits.size())};
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return r;
}

std::string hex6(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06X", v);
  return buf;
}

TEST_F(PrintHost, TrueTypeTextCarriesFreeTypesGlyphBitmaps) {
  // 12 points at 300 dpi: an em of 50 pixels.
  auto r = print(doc(R"({"op": "font", "face": "Arial", "size": 12},
                        {"op": "text_color", "color": "#FF0000"},
                        {"op": "text", "x": 100, "y": 200, "text": "Agxy!"},
                        {"op": "font", "face": "ＭＳ ゴシック", "size": 12, "charset": 128},
                        {"op": "text", "x": 100, "y": 400, "text": "日本"})",
                     R"( "batches": {"glyphs": 2},)"));
  ASSERT_TRUE(r.ok) << r.error;
  auto texts = with_prefix(spooled_, "TextOut");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(starts(texts[0], "TextOut truetype face DejaVu Sans iface 0 sim 0 glyphs 5 accel 3")) << texts[0];
  EXPECT_NE(texts[0].find("text Agxy!"), std::string::npos);
  EXPECT_TRUE(starts(texts[1], "TextOut truetype face IPAGothic")) << texts[1];
  EXPECT_NE(texts[1].find("text 日本"), std::string::npos);
  EXPECT_EQ(with_prefix(spooled_, "brush fore solid FF0000").size(), 2u);
  auto batches = with_prefix(spooled_, "batch ");
  EXPECT_EQ(batches, (std::vector<std::string>{"batch 2", "batch 2", "batch 1", "batch 2"}));
  auto glyphs = with_prefix(spooled_, "glyph ");
  ASSERT_EQ(glyphs.size(), 7u);
  const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::u32string chars = U"Agxy!";
  LONG previous_x = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    SCOPED_TRACE(i);
    Rendered ft = freetype_glyph(sans, 50, chars[i]);
    std::istringstream in(glyphs[i]);
    std::string word, at, bits, origin, size, hash;
    HGLYPH hg;
    in >> word >> hg >> at >> at >> bits >> origin >> size >> hash;
    EXPECT_EQ(origin, std::to_string(ft.left) + "," + std::to_string(-ft.top));
    EXPECT_EQ(size, std::to_string(ft.width) + "x" + std::to_string(ft.height));
    EXPECT_EQ(hash, hex6(ft.hash));
    // Origins on one baseline (the cell top at 200 plus the ascent), rising in x.
    const LONG x = std::stol(glyphs[i].substr(glyphs[i].find(" at ") + 4));
    EXPECT_GT(x, previous_x);
    previous_x = x;
    EXPECT_NE(glyphs[i].find("," + std::to_string(200 + 46) + " bits"), std::string::npos) << glyphs[i];
    EXPECT_NE(glyphs[i].find(" curves "), std::string::npos);
  }
  Rendered ni = freetype_glyph("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 50, U'日');
  EXPECT_NE(glyphs[5].find(" " + hex6(ni.hash) + " "), std::string::npos) << glyphs[5];
}

// The records of the last text call the driver spooled: its TextOut line
// and the opaque, brush, clip, batch and glyph lines after it.
std::vector<std::string> last_text_call(const std::vector<std::string>& lines) {
  size_t at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (starts(lines[i], "TextOut ")) at = i;
  std::vector<std::string> call;
  for (size_t i = at; i < lines.size(); ++i) {
    if (i > at && !starts(lines[i], "opaque ") && !starts(lines[i], "brush ") && !starts(lines[i], "clip") &&
        !starts(lines[i], "batch ") && !starts(lines[i], "glyph "))
      break;
    call.push_back(lines[i]);
  }
  return call;
}

TEST_F(PrintHost, TextDrawnAgainReachesTheDriverAsAFreshDcDrawsIt) {
  // A text drawn twice (the second time from what the DC kept of the
  // first), then a call that differs from it in one thing: that call, and
  // the repeat itself, must reach the driver exactly as on a DC that never
  // drew the text before.
  const std::string kept = R"({"op": "font", "face": "DejaVu Sans", "size": 12},
                              {"op": "text", "x": 100, "y": 200, "text": "DRAFT"},
                              {"op": "text", "x": 100, "y": 200, "text": "DRAFT"}, )";
  const std::string font = R"({"op": "font", "face": "DejaVu Sans", "size": 12}, )";
  struct Case {
    const char* what;
    std::string ops;  // the call after the kept text, with the state it needs
    std::string extra = {};
  };
  const Case cases[] = {
      {"the same text again", font + R"({"op": "text", "x": 100, "y": 200, "text": "DRAFT"})"},
      {"in glyph batches", font + R"({"op": "text", "x": 100, "y": 200, "text": "DRAFT"})",
       R"( "batches": {"glyphs": 2},)"},
      {"another size", R"({"op": "font", "face": "DejaVu Sans", "size": 13},
                         {"op": "text", "x": 100, "y": 200, "text": "DRAFT"})"},
      {"another escapement", R"({"op": "font", "face": "DejaVu Sans", "size": 12, "escapement": 450},
                               {"op": "text", "x": 100, "y": 200, "text": "DRAFT"})"},
      {"another face", R"({"op": "font", "face": "DejaVu Serif", "size": 12},
                         {"op": "text", "x": 100, "y": 200, "text": "DRAFT"})"},
      {"bold", R"({"op": "font", "face": "DejaVu Sans", "size": 12, "weight": 700},
                 {"op": "text", "x": 100, "y": 200, "text": "DRAFT"})"},
      {"italic", R"({"op": "font", "face": "DejaVu Sans", "size": 12, "italic": true},
                   {"op": "text", "x": 100, "y": 200, "text": "DRAFT"})"},
      {"another text", font + R"({"op": "text", "x": 100, "y": 200, "text": "DRAFTS"})"},
      {"one letter changed", font + R"({"op": "text", "x": 100, "y": 200, "text": "DRAFF"})"},
      {"moved right", font + R"({"op": "text", "x": 101, "y": 200, "text": "DRAFT"})"},
      {"moved down", font + R"({"op": "text", "x": 100, "y": 230, "text": "DRAFT"})"},
      {"as glyph indices", font + R"({"op": "text", "x": 100, "y": 200, "text": "DRAFT", "glyph_index": true})"},
      {"underlined and struck out",
       R"({"op": "font", "face": "DejaVu Sans", "size": 12, "underline": true, "strikeout": true},
          {"op": "text", "x": 100, "y": 200, "text": "DRAFT"})"},
      {"another colour on an opaque background",
       font + R"({"op": "text_color", "color": "#0000FF"}, {"op": "bk_mode", "mode": "opaque"},
                 {"op": "text", "x": 100, "y": 200, "text": "DRAFT"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fresh = print(doc(c.ops, c.extra));
    ASSERT_TRUE(fresh.ok) << fresh.error;
    const auto expected = last_text_call(spooled_);
    ASSERT_FALSE(expected.empty());
    auto after = print(doc(kept + c.ops, c.extra));
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(last_text_call(spooled_), expected);
  }
}

// The same for text a library draws with GDI on the printer DC (a stamp
// repeated over the sheet): a call that repeats the one before goes from
// what the DC kept; the repeat, and any call that differs from it in one
// thing, reach the driver as on a DC that never drew the text before.
TEST_F(PrintHost, GdiTextDrawnAgainReachesTheDriverAsAFreshDcDrawsIt) {
  using morva::print_host::PrinterDc;
  using Step = std::function<void(PrinterDc&, HDC)>;
  auto text = [](const char16_t* face, LONG height, int x, int y, std::u16string_view what) -> Step {
    return [=](PrinterDc&, HDC dc) {
      LOGFONTW lf{};
      lf.lfHeight = height;
      lf.lfWeight = FW_NORMAL;
      morva::u16view(face).copy(lf.lfFaceName, LF_FACESIZE - 1);
      HFONT font = CreateFontIndirectW(&lf);
      HGDIOBJ old = SelectObject(dc, font);
      EXPECT_TRUE(TextOutW(dc, x, y, what.data(), static_cast<int>(what.size())));
      SelectObject(dc, old);
      DeleteObject(font);
    };
  };
  // The DC's own font, which a request without a face name takes.
  auto dc_font = [](const char16_t* face) -> Step {
    return [=](PrinterDc& dc, HDC) {
      morva::print_host::Font f;
      f.face = face;
      dc.select_font(f);
    };
  };
  auto colour = [](COLORREF c) -> Step { return [=](PrinterDc&, HDC dc) { SetTextColor(dc, c); }; };
  // The last text call of a job of these steps.
  auto last_call = [&](const std::vector<Step>& steps) {
    std::string error;
    auto dc = PrinterDc::create(kPrinter, nullptr, &error);
    EXPECT_NE(dc, nullptr) << error;
    if (!dc) return std::vector<std::string>{};
    EXPECT_TRUE(dc->start_doc(u"Gdi Text") && dc->start_page()) << dc->failed_entry();
    for (const Step& step : steps) step(*dc, dc->hdc());
    EXPECT_TRUE(dc->end_page() && dc->end_doc()) << dc->failed_entry();
    return last_text_call(lines_of(read_job(dc->job_id())));
  };
  const Step draft = text(u"DejaVu Sans", -50, 100, 200, u"DRAFT");
  const Step unnamed = text(u"", -50, 100, 200, u"DRAFT");
  struct Case {
    const char* what;
    std::vector<Step> before;  // drawn twice, then the call
    std::vector<Step> call;
  } cases[] = {
      {"the same call again", {draft}, {draft}},
      {"one of two texts drawn in turn", {draft, text(u"DejaVu Sans", -50, 300, 400, u"COPY")}, {draft}},
      {"a text drawn in turn with another at its place",
       {draft, text(u"DejaVu Sans", -50, 100, 200, u"COPY")},
       {text(u"DejaVu Sans", -50, 100, 200, u"COPY")}},
      {"another text", {draft}, {text(u"DejaVu Sans", -50, 100, 200, u"DRAFF")}},
      {"moved", {draft}, {text(u"DejaVu Sans", -50, 101, 200, u"DRAFT")}},
      {"another height", {draft}, {text(u"DejaVu Sans", -51, 100, 200, u"DRAFT")}},
      {"another face", {draft}, {text(u"DejaVu Serif", -50, 100, 200, u"DRAFT")}},
      {"another colour", {draft}, {colour(0x0000FF), draft}},
      {"no face named, the same DC font", {unnamed}, {unnamed}},
      {"no face named, the DC's font changed", {dc_font(u"DejaVu Sans"), unnamed},
       {dc_font(u"DejaVu Serif"), unnamed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto expected = last_call(c.call);
    ASSERT_FALSE(expected.empty());
    std::vector<Step> steps = c.before;
    steps.insert(steps.end(), c.before.begin(), c.before.end());
    steps.insert(steps.end(), c.call.begin(), c.call.end());
    EXPECT_EQ(last_call(steps), expected);
  }
}

TEST_F(PrintHost, DeviceFontTextUsesTheDriversFont) {
  auto r = print(doc(R"({"op": "font", "face": "RecFont", "size": 12},
                        {"op": "bk_mode", "mode": "opaque"},
                        {"op": "text", "x": 10, "y": 20, "text": "AB"})"));
  ASSERT_TRUE(r.ok) << r.error;
  auto texts = with_prefix(spooled_, "TextOut");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(starts(texts[0], "TextOut device face RecFont iface 1 sim 0 glyphs 2")) << texts[0];
  // 600 of 1000 units at an em of 50 pixels: 30 pixels apart; baseline at 20 + 40.
  auto glyphs = with_prefix(spooled_, "glyph ");
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0], "glyph 65 at 10,60");
  EXPECT_EQ(glyphs[1], "glyph 66 at 40,60");
  EXPECT_EQ(with_prefix(spooled_, "opaque ").front(), "opaque 10,20,70,70 extra -");
}

TEST_F(PrintHost, ImagesKeepTheirColoursAtEveryDepth) {
  // Red, green, blue, white / black, white, red, blue; the last two half transparent.
  std::vector<BYTE> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255,
                            0,   0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 255, 0};
  write_rgba_png(folder_ + "/colours.png", 4, 2, rgba);
  write_jpeg(folder_ + "/grey.jpg", 4, 4, 128, 128, 128);
  std::string ops;
  for (int bpp : {1, 4, 8, 16, 24, 32})
    ops += R"({"op": "image", "file": "colours.png", "rect": [0, 0, 4, 2], "bpp": )" + std::to_string(bpp) + "},";
  ops += R"({"op": "image", "file": "colours.png", "rect": [0, 0, 4, 2], "mask": true},
            {"op": "image", "file": "colours.png", "rect": [0, 0, 40, 20]},
            {"op": "image", "file": "grey.jpg", "rect": [0, 0, 4, 4]})";
  auto r = print(doc(ops));
  ASSERT_TRUE(r.ok) << r.error;
  auto blts = with_prefix(spooled_, "blt ");
  ASSERT_EQ(blts.size(), 9u);
  const std::string colours = "px FF0000 00FF00 0000FF FFFFFF 000000 FFFFFF FF0000 0000FF";
  EXPECT_NE(blts[0].find("src fmt 1 4x2 xlate 2 px 000000 FFFFFF 000000 FFFFFF 000000 FFFFFF 000000 000000"),
            std::string::npos)
      << blts[0];
  for (int i = 1; i < 6; ++i) EXPECT_NE(blts[i].find(colours), std::string::npos) << blts[i];
  EXPECT_NE(blts[1].find("fmt 2 4x2 xlate 2"), std::string::npos);
  EXPECT_NE(blts[3].find("fmt 4 4x2 xlate 0"), std::string::npos);  // 5-5-5 through the translation
  EXPECT_NE(blts[4].find("fmt 5 4x2 xlate 1"), std::string::npos);
  // Alpha as a mask: the transparent pixels keep the page.
  EXPECT_TRUE(starts(blts[6], "blt BitBlt rop 00AACC")) << blts[6];
  EXPECT_NE(blts[6].find("mask11111100"), std::string::npos) << blts[6];
  EXPECT_TRUE(starts(blts[7], "blt StretchBlt rop 00CCCC dst 0,0,40,20")) << blts[7];
  // The JPEG: grey within the coder's error.
  std::istringstream jpeg(blts[8].substr(blts[8].find(" px ") + 4));
  int pixels = 0;
  for (std::string word; jpeg >> word && word.size() == 6; ++pixels) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::stoi(word.substr(2 * i, 2), nullptr, 16), 128, 6) << word;
  }
  EXPECT_EQ(pixels, 16);
}

// Whatever a document holds, it is printed as written or refused whole with
// its file and line: wrong types, numbers beyond their field, misspelt keys.
TEST_F(PrintHost, DocumentsThatDoNotParseAreRefusedWithFileAndLine) {
  struct Case {
    std::string json;
    std::string error;
  } cases[] = {
      {"{\"printer\": \"x\",\n \"pages\": [\n", "doc.json:3: parse error"},
      // A number beyond a double is refused, not thrown out of the reader.
      {"{\"printer\": \"x\",\n \"ddmid\": {\"5\": 4e9496729}, \"pages\": [{}]}",
       "doc.json:2: number overflow parsing '4e9496729'"},
      {"{\"pages\": [{}]}", "doc.json:1: \"printer\" is missing"},
      {"{\"printer\": \"Recording Printer\",\n \"pages\": [{\"ops\": [\n  {\"op\": \"line\", \"from\": [1, 2]},\n"
       "  {\"op\": \"circle\"}]}]}",
       "doc.json:3: \"to\" is missing"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [\n\n {\"op\": \"circle\"}]}]}",
       "doc.json:3: unknown drawing call \"circle\""},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [\n {\"op\": \"pen\", \"color\": \"red\"}]}]}",
       "doc.json:2: a colour is \"#RRGGBB\" or [r, g, b]"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [\n {\"op\": \"image\", \"file\": \"none.png\", "
       "\"rect\": [0, 0, 1, 1]}]}]}",
       "doc.json:2: cannot open"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [\n {\"op\": \"bezier\", \"points\": "
       "[[0,0],[1,1],[2,2],[3,3],[4,4]]}]}]}",
       "doc.json:2: a Bezier line is a start point and 3 points per curve"},
      {"{\"printer\": \"Recording Printer\", \"pages\": []}", "doc.json:1: \"pages\" is a list of at least one page"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [\n {\"op\": \"image\", \"file\": \"/dev/stdin\", "
       "\"rect\": [0, 0, 1, 1]}]}]}",
       "doc.json:2: /dev/stdin: is not a plain file"},
      // A misspelt or unknown key names itself at its line.
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [\n {\"op\": \"pen\",\n  \"colr\": \"#FF0000\"}]}]}",
       "doc.json:3: unknown key \"colr\""},
      {"{\"printer\": \"Recording Printer\",\n \"pagez\": [], \"pages\": [{}]}", "doc.json:2: unknown key \"pagez\""},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"opz\": []}]}", "doc.json:1: unknown key \"opz\""},
      {"{\"printer\": \"Recording Printer\", \"devmode\": {\n\"dmCopy\": 2}, \"pages\": [{}]}",
       "doc.json:2: unknown key \"dmCopy\""},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"path\", \"steps\": [{\"mov\": [0, 0]}]}]}]}",
       "doc.json:1: unknown key \"mov\""},
      // Values of the wrong type or beyond their field's range.
      {"{\"printer\": \"Recording Printer\",\n \"devmode\": {\"dmCopies\": \"two\"}, \"pages\": [{}]}",
       "doc.json:2: DEVMODE field dmCopies is a number from -32768 to 32767"},
      {"{\"printer\": \"Recording Printer\", \"devmode\": {\"dmCopies\": \"99999999999999999999999\"}, \"pages\": [{}]}",
       "doc.json:1: DEVMODE field dmCopies is a number from -32768 to 32767"},
      {"{\"printer\": \"Recording Printer\", \"devmode\": {\"dmCopies\": 100000}, \"pages\": [{}]}",
       "doc.json:1: DEVMODE field dmCopies lies in -32768 to 32767"},
      {"{\"printer\": \"Recording Printer\", \"devmode\": {\"dmFormName\": 4}, \"pages\": [{}]}",
       "doc.json:1: DEVMODE field dmFormName is a string"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"devmode\": {\"dmScale\": 1e300}}]}",
       "doc.json:1: DEVMODE field dmScale lies in -32768 to 32767"},
      {"{\"printer\": \"Recording Printer\", \"ddmid\": {\"300\": 1e300}, \"pages\": [{}]}",
       "doc.json:1: setting 300 lies in"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [\n {\"op\": \"image\", \"file\": \"x.jpg\", "
       "\"rect\": [0, 0, 1, 1], \"rop\": \"zz\"}]}]}",
       "doc.json:2: a raster operation is 16 bits, as a number or in hexadecimal"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"rop2\", \"mode\": 1e300}]}]}",
       "doc.json:1: a mix mode lies in 1 to 16"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"font\", \"weight\": -1e40}]}]}",
       "doc.json:1: \"weight\" lies in 0 to 1000"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"font\", \"charset\": 256}]}]}",
       "doc.json:1: \"charset\" lies in 0 to 255"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"pen\", \"color\": [1e300, 0, 0]}]}]}",
       "doc.json:1: colour components lie in 0-255"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"line\", \"from\": [0, 0], \"to\": [1e300, 0]}]}]}",
       "doc.json:1: x lies in"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"escape\", \"code\": 1e20}]}]}",
       "doc.json:1: \"code\" lies in"},
      {"{\"printer\": \"Recording Printer\", \"batches\": {\"path\": 1e300}, \"pages\": [{}]}",
       "doc.json:1: \"path\" lies in 0 to 1000000"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"brush\", \"style\": \"pattern\", "
       "\"file\": \"x.jpg\", \"bpp\": 1e300}]}]}",
       "doc.json:1: \"bpp\" lies in 1 to 32"},
      // JSON the parser refuses, however plain the rest of the document.
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [\n{\"op\": \"pen\", \"width\": 01}]}]}",
       "doc.json:2: parse error at line 2, column 25: syntax error while parsing object - unexpected number literal"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"pen\", \"width\": 1.}]}]}",
       "doc.json:1: parse error at line 1, column 78: syntax error while parsing value - invalid number; expected digit "
       "after '.'"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"pen\", \"style\": \"so\tlid\"}]}]}",
       "doc.json:1: parse error at line 1, column 79: syntax error while parsing value - invalid string: control "
       "character U+0009 (HT)"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"pen\", \"style\": \"\\ud800\"}]}]}",
       "doc.json:1: parse error at line 1, column 83: syntax error while parsing value - invalid string: surrogate"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"text\", \"x\": 0, \"y\": 0, "
       "\"text\": \"\xC0\x80\"}]}]}",
       "doc.json:1: parse error at line 1, column 93: syntax error while parsing value - invalid string: ill-formed UTF-8"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [{\"op\": \"pen\", \"width\": 1,}]}]}",
       "doc.json:1: parse error at line 1, column 78: syntax error while parsing object key"},
      {"{\"printer\": \"Recording Printer\", \"pages\": [{}]} x",
       "doc.json:1: parse error at line 1, column 49: syntax error while parsing value - invalid literal"},
  };
  write_jpeg(folder_ + "/x.jpg", 2, 2, 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string error;
    PrintResult r = print(c.json, &error);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(starts(error, c.error)) << error;
  }
  EXPECT_TRUE(morva::platform::spool_jobs(kPrinter).empty());
  EXPECT_TRUE(events().empty());  // no DC was made
}

TEST_F(PrintHost, AFailingDriverEntryAbortsTheJob) {
  for (const char* entry : {"DrvBitBlt", "DrvStartPage", "DrvTextOut", "DrvStartDoc"}) {
    SCOPED_TRACE(entry);
    morva::test::write_file(root_.file(morva::recording::kFailFile), entry);
    std::filesystem::remove(root_.file(morva::recording::kEventsFile));
    auto r = print(doc(R"({"op": "fill", "rect": [0, 0, 5, 5]}, {"op": "text", "x": 0, "y": 0, "text": "x"})"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failed_entry, entry);
    EXPECT_NE(r.error.find(std::string(entry) + " failed; the job was aborted"), std::string::npos) << r.error;
    EXPECT_TRUE(morva::platform::spool_jobs(kPrinter).empty());
    const auto ev = events();
    EXPECT_NE(std::find(ev.begin(), ev.end(), "event 9 dc 1"), ev.end());  // ABORTDOC
    EXPECT_EQ(std::find(ev.begin(), ev.end(), "event 8 dc 1"), ev.end());  // no ENDDOC
    EXPECT_EQ(ev.back(), "event 10 dc 1");                                  // the DC is still deleted
  }
}

TEST_F(PrintHost, PlainTextIsPaginatedInATrueTypeFont) {
  std::string text;
  for (int i = 1; i <= 120; ++i) text += "Line " + std::to_string(i) + "\tend\n";
  text += std::string(300, 'w') + "\f" + "after the form feed\n";
  morva::test::write_file(folder_ + "/plain.txt", text);
  morva::print_host::TextOptions options;
  options.printer = kPrinter;
  options.size_pt = 10;
  auto r = morva::print_host::print_text_file(folder_ + "/plain.txt", options);
  ASSERT_TRUE(r.ok) << r.error;
  auto lines = lines_of(read_job(r.job_id));
  auto pages = with_prefix(lines, "StartPage");
  EXPECT_EQ(pages.size(), 3u);
  auto texts = with_prefix(lines, "TextOut");
  // 120 lines, the long word wrapped over more than one line, and the last.
  EXPECT_GT(texts.size(), 122u);
  EXPECT_NE(texts[0].find("face DejaVu Sans Mono"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("text Line 1  end"), std::string::npos) << texts[0];
  EXPECT_NE(texts.back().find("text after the form feed"), std::string::npos);
  auto jobs = morva::platform::spool_jobs(kPrinter);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].document, u"plain.txt");
}

// A file with nothing to print, or a folder in its place, is refused before
// any DC is made: never a job of no pages reported as spooled.
TEST_F(PrintHost, EmptyBlankOrFolderFilesAreRefused) {
  morva::test::write_file(folder_ + "/empty.txt", "");
  morva::test::write_file(folder_ + "/blank.txt", " \n\t\r\n\f \n");
  fs::create_directories(folder_ + "/folder.txt");
  morva::print_host::TextOptions options;
  options.printer = kPrinter;
  struct Case {
    const char* file;
    const char* error;
  } cases[] = {
      {"empty.txt", "the file is empty"},
      {"blank.txt", "the file holds only blanks"},
      {"folder.txt", "is a folder, not a file"},
      {"missing.txt", "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = morva::print_host::print_text_file(folder_ + "/" + c.file, options);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(starts(r.error, folder_ + "/" + c.file + ": " + c.error)) << r.error;
    Document doc;
    std::string error;
    EXPECT_FALSE(morva::print_host::read_document(folder_ + "/" + c.file, &doc, &error));
    EXPECT_TRUE(starts(error, folder_ + "/" + c.file + ": ")) << error;
  }
  EXPECT_TRUE(morva::platform::spool_jobs(kPrinter).empty());
  EXPECT_TRUE(events().empty());
}


// The command as a user runs it: a document file and the root.
class PrintHostCommand : public PrintHost {
 protected:
  // Starts a job on the printer and leaves it spooling, as a print that
  // never ended does: its id (0 when it could not start), the printer left
  // open in *printer.
  DWORD leave_job_spooling(HANDLE* printer) {
    std::u16string name = kPrinter;
    if (!OpenPrinterW(name.data(), printer, nullptr)) return 0;
    std::u16string doc_name = u"Left behind", type = u"RAW";
    DOC_INFO_1W info{doc_name.data(), nullptr, type.data()};
    return StartDocPrinterW(*printer, 1, reinterpret_cast<LPBYTE>(&info));
  }
  // Writes `json` as a document beside the images and prints it.
  HostRun print_file(const std::string& json, const std::vector<std::string>& extra = {}, bool terminal = false) {
    const std::string path = folder_ + "/doc.json";
    morva::test::write_file(path, json);
    std::vector<std::string> args{"--root", root_.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    return run_host(args, terminal);
  }
  std::string text_file(const std::string& name, const std::string& bytes) {
    morva::test::write_file(folder_ + "/" + name, bytes);
    return folder_ + "/" + name;
  }
  HostRun print_text(const std::string& file, const std::vector<std::string>& extra = {}, bool terminal = false) {
    std::vector<std::string> args{"--root", root_.path(), "--printer", "Recording Printer"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--text", file});
    return run_host(args, terminal);
  }
  // The spool file of the one job the command spooled.
  std::vector<std::string> only_job() {
    auto jobs = morva::platform::spool_jobs(kPrinter);
    EXPECT_EQ(jobs.size(), 1u);
    return jobs.empty() ? std::vector<std::string>{} : lines_of(read_job(jobs.back().id));
  }
};

// Escape data, colours and raster operations written in hexadecimal take
// hex digits only: a sign, a blank, a prefix or one digit is refused with
// the file and line, and nothing is spooled.
TEST_F(PrintHostCommand, HexFieldsTakeOnlyHexDigits) {
  const std::string doc_file = folder_ + "/doc.json";
  struct Case {
    std::string op;
    std::string error;  // empty: printed
  } cases[] = {
      {R"({"op": "escape", "code": 4100, "data": "1g"})", ":3: \"data\" is hexadecimal bytes (pairs of 0-9, A-F), not \"1g\""},
      {R"({"op": "escape", "code": 4100, "data": "-1"})", ":3: \"data\" is hexadecimal bytes"},
      {R"({"op": "escape", "code": 4100, "data": " 1"})", ":3: \"data\" is hexadecimal bytes"},
      {R"({"op": "escape", "code": 4100, "data": "0x"})", ":3: \"data\" is hexadecimal bytes"},
      {R"({"op": "pen", "color": "#-1-1-1"})", ":3: a colour is \"#RRGGBB\" or [r, g, b]"},
      {R"({"op": "pen", "color": "# 1 2 3"})", ":3: a colour is \"#RRGGBB\" or [r, g, b]"},
      {R"({"op": "pen", "color": "#0x1234"})", ":3: a colour is \"#RRGGBB\" or [r, g, b]"},
      {R"({"op": "image", "file": "x.jpg", "rect": [0, 0, 2, 2], "rop": "-1"})", ":3: a raster operation is 16 bits"},
      {R"({"op": "image", "file": "x.jpg", "rect": [0, 0, 2, 2], "rop": "+CC"})", ":3: a raster operation is 16 bits"},
      {R"({"op": "image", "file": "x.jpg", "rect": [0, 0, 2, 2], "rop": "12345"})", ":3: a raster operation is 16 bits"},
      {R"({"op": "pen", "color": "#a0B1c2"}, {"op": "line", "from": [0, 0], "to": [9, 9]},
          {"op": "image", "file": "x.jpg", "rect": [0, 0, 2, 2], "rop": "0x8888"})", ""},
  };
  write_jpeg(folder_ + "/x.jpg", 2, 2, 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const HostRun r = print_file("{\"printer\": \"Recording Printer\", \"units\": \"px\",\n \"pages\": [{\"ops\": [\n" + c.op +
                             "]}]}");
    if (c.error.empty()) {
      EXPECT_EQ(r.code, 0) << r.err;
      const auto job = only_job();
      EXPECT_EQ(with_prefix(job, "brush pen solid A0B1C2").size(), 1u);
      auto blts = with_prefix(job, "blt ");
      ASSERT_EQ(blts.size(), 1u);
      EXPECT_TRUE(starts(blts[0], "blt BitBlt rop 008888")) << blts[0];
      continue;
    }
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(starts(r.err, "morva-print-host: " + doc_file + c.error)) << r.err;
    EXPECT_TRUE(morva::platform::spool_jobs(kPrinter).empty());
  }
}

// A JPEG or PNG cut short or damaged is refused while the document is
// checked, with the file and line; the libraries' own messages never reach
// the terminal on lines of their own.
TEST_F(PrintHostCommand, DamagedImagesAreRefusedBeforeAnythingIsPrinted) {
  write_photo_jpeg(folder_ + "/photo.jpg", 600, 400);
  const std::string whole = morva::test::read_file(folder_ + "/photo.jpg");
  ASSERT_GT(whole.size(), 20000u);
  morva::test::write_file(folder_ + "/cut.jpg", whole.substr(0, 5000));
  morva::test::write_file(folder_ + "/no-end.jpg", whole.substr(0, whole.size() - 2));
  std::string scrambled = whole;
  for (size_t i = whole.size() / 2; i < whole.size() / 2 + 64; ++i) scrambled[i] = static_cast<char>(0xFF);
  morva::test::write_file(folder_ + "/scrambled.jpg", scrambled);
  std::vector<BYTE> rgba(64 * 64 * 4, 200);
  write_rgba_png(folder_ + "/whole.png", 64, 64, rgba);
  const std::string png = morva::test::read_file(folder_ + "/whole.png");
  morva::test::write_file(folder_ + "/cut.png", png.substr(0, png.size() / 2));
  struct Case {
    std::string file;
    std::string reason;
  } cases[] = {
      {"cut.jpg", "the JPEG data is cut short or damaged (Premature end of JPEG file)"},
      // All the coded data, but the file ends before the image's end marker.
      {"no-end.jpg", "the JPEG data is cut short or damaged (Premature end of JPEG file)"},
      // Scrambled data: refused by libjpeg as a fault or a warning, either way with its reason.
      {"scrambled.jpg", "JPEG"},
      {"cut.png", "not a readable PNG file ("},
      {"missing.jpg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The damaged image is on the last of three pages: nothing is printed.
    const HostRun r = print_file(
        "{\"printer\": \"Recording Printer\", \"units\": \"px\", \"pages\": [\n"
        "{\"ops\": [{\"op\": \"image\", \"file\": \"photo.jpg\", \"rect\": [0, 0, 300, 200]}]},\n"
        "{\"ops\": [{\"op\": \"line\", \"from\": [0, 0], \"to\": [9, 9]}]},\n"
        "{\"ops\": [\n {\"op\": \"image\", \"file\": \"" + c.file + "\", \"rect\": [0, 0, 30, 20]}]}]}");
    EXPECT_EQ(r.code, 1);
    const std::string where = "morva-print-host: " + folder_ + "/doc.json:5: ";
    if (c.reason.empty())
      EXPECT_EQ(r.err, where + "cannot open " + folder_ + "/missing.jpg: No such file or directory\n");
    else if (c.reason == "JPEG")
      EXPECT_TRUE(starts(r.err, where + folder_ + "/scrambled.jpg: ") && r.err.find(" JPEG ") != std::string::npos &&
                  r.err.find(" (") != std::string::npos)
          << r.err;
    else
      EXPECT_TRUE(starts(r.err, where + folder_ + "/" + c.file + ": " + c.reason)) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(morva::platform::spool_jobs(kPrinter).empty());
  }
  EXPECT_TRUE(events().empty());
}

// libjpeg's own read-through of a file, as a check once made it: true when
// it ends without a fault or warning.
bool libjpeg_reads_cleanly(const std::string& path) {
  struct Failure {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
  } failure;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct d;
  d.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->back, 1); };
  failure.mgr.output_message = [](j_common_ptr) {};
  jpeg_create_decompress(&d);
  std::vector<BYTE> row;
  bool clean = false;
  if (!setjmp(failure.back)) {
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    if (d.image_width <= 20000 && d.image_height <= 20000) {
      d.out_color_space = JCS_RGB;
      d.scale_num = 1;
      d.scale_denom = 8;
      d.dct_method = JDCT_IFAST;
      d.do_fancy_upsampling = FALSE;
      jpeg_start_decompress(&d);
      row.resize(static_cast<size_t>(d.output_width) * 3);
      if (d.output_height > 1) jpeg_skip_scanlines(&d, d.output_height - 1);
      JSAMPROW line = row.data();
      jpeg_read_scanlines(&d, &line, 1);
      jpeg_finish_decompress(&d);
      clean = failure.mgr.num_warnings == 0;
    }
  }
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return clean;
}

// The check of an image file refuses a JPEG exactly when libjpeg's read of
// it faults or warns: files cut short, with bytes changed, put in, taken out
// or added before and after the image's end, of each kind of scan.
TEST(ImageCheck, RefusesTheJpegFilesLibjpegFindsFaultIn) {
  const morva::test::TempRoot root;
  const std::string folder = root.path();
  const std::string path = folder + "/mutated.jpg";
  std::vector<std::string> originals;
  const auto original = [&](int w, int h, int components, const std::function<void(jpeg_compress_struct*)>& settings) {
    const std::string file = folder + "/original.jpg";
    write_photo_jpeg(file, w, h, static_cast<unsigned>(originals.size() + 1), settings, components);
    originals.push_back(morva::test::read_file(file));
  };
  original(240, 160, 3, {});
  original(1200, 800, 3, {});  // its data read in several pieces
  original(123, 77, 1, {});
  original(200, 90, 3, [](jpeg_compress_struct* c) { c->comp_info[0].h_samp_factor = 1; });
  original(150, 100, 3, [](jpeg_compress_struct* c) { c->optimize_coding = TRUE; });
  original(150, 100, 3, [](jpeg_compress_struct* c) { c->restart_interval = 2; });
  std::mt19937 rng(5);
  int refused = 0, checked = 0;
  for (const std::string& whole : originals) {
    for (int change = 0; change < 60; ++change) {
      std::string bytes = whole;
      const size_t at = rng() % bytes.size();
      const char any = static_cast<char>(rng());
      switch (change % 8) {
        case 0: bytes.resize(at); break;
        case 1: bytes[at] = static_cast<char>(bytes[at] ^ (1 << rng() % 8)); break;
        case 2: bytes[at] = any; break;
        case 3: bytes.insert(at, 1, any); break;
        case 4: bytes.erase(at, 1); break;
        case 5: bytes.insert(bytes.size() - 2, 1, rng() % 2 ? '\xFF' : any); break;
        case 6: bytes.push_back(any); break;
        case 7: bytes.insert(bytes.size() - 2 - rng() % 48, rng() % 2 ? "\xFF" : "\xFF\xD9"); break;
      }
      morva::test::write_file(path, bytes);
      std::string error;
      const bool accepted = morva::print_host::verify_image(path, &error);
      EXPECT_EQ(accepted, libjpeg_reads_cleanly(path)) << "change " << change << " at " << at << ": " << error;
      refused += !accepted;
      ++checked;
    }
  }
  // Both kinds were among them.
  EXPECT_GT(refused, checked / 4);
  EXPECT_LT(refused, checked * 3 / 4);
}

// The quick walk a check takes first answers for every clean file of the
// common kind, each layout of blocks, in one piece of its reading and in
// many (where a second walk takes the piece's second half, in step with
// the first or not), and accepts no file libjpeg finds fault in.
TEST(ImageCheck, TheWalkAnswersForCleanFilesAndTakesNoDamagedOne) {
  const morva::test::TempRoot root;
  const std::string path = root.path() + "/photo.jpg";
  const auto subsampled = [](int h, int v) {
    return [h, v](jpeg_compress_struct* c) { c->comp_info[0].h_samp_factor = h, c->comp_info[0].v_samp_factor = v; };
  };
  struct Original {
    int w, h, components;
    std::function<void(jpeg_compress_struct*)> settings;
  };
  const Original originals[] = {
      {240, 160, 3, {}},
      {1600, 1200, 3, {}},
      {1600, 1200, 3, subsampled(1, 1)},
      {1600, 1200, 3, subsampled(2, 1)},
      {2400, 1600, 1, {}},
      {1200, 2400, 3, [](jpeg_compress_struct* c) { c->optimize_coding = TRUE; }},
  };
  std::mt19937 rng(9);
  int walked = 0;
  for (size_t i = 0; i < std::size(originals); ++i) {
    const Original& o = originals[i];
    SCOPED_TRACE(i);
    write_photo_jpeg(path, o.w, o.h, static_cast<unsigned>(i + 1), o.settings, o.components);
    EXPECT_TRUE(morva::print_host::jpeg_walk_finds_clean(path));
    const std::string whole = morva::test::read_file(path);
    for (int change = 0; change < 40; ++change) {
      std::string bytes = whole;
      const size_t at = rng() % bytes.size();
      if (change % 2) bytes[at] = static_cast<char>(bytes[at] ^ (1 << rng() % 8));
      else bytes.erase(at, 1 + rng() % 3);
      morva::test::write_file(path, bytes);
      if (!morva::print_host::jpeg_walk_finds_clean(path)) continue;
      ++walked;
      EXPECT_TRUE(libjpeg_reads_cleanly(path)) << "change " << change << " at " << at;
    }
  }
  // Changed bits that leave the codes whole are walked through too.
  EXPECT_GT(walked, 20);
}

// The check reads a file through as libjpeg reads it: what libjpeg takes
// without a warning is printed, whether the check walks its codes itself
// (one sequential scan, several MCUs a piece of its reading, bytes after
// the end) or leaves the file to libjpeg (restart markers, a progressive
// file, a stray byte or marker libjpeg passes over before the end).
TEST_F(PrintHostCommand, JpegFilesLibjpegReadsWithoutWarningArePrinted) {
  write_photo_jpeg(folder_ + "/photo.jpg", 1200, 800, 3);
  const std::string whole = morva::test::read_file(folder_ + "/photo.jpg");
  ASSERT_GT(whole.size(), size_t{128} << 10);  // read in several pieces
  ASSERT_EQ(whole.substr(whole.size() - 2), "\xFF\xD9");
  const std::string data = whole.substr(0, whole.size() - 2);
  const std::pair<std::string, std::string> variants[] = {
      {"after-end.jpg", whole + std::string("\0\x01 not an image", 16)},
      {"fill-bytes.jpg", data + "\xFF\xFF\xFF\xD9"},
      {"stray-byte.jpg", data + std::string("\0", 1) + "\xFF\xD9"},
      {"stray-restart.jpg", data + "\xFF\xD0\xFF\xD9"},
  };
  for (const auto& [name, bytes] : variants) morva::test::write_file(folder_ + "/" + name, bytes);
  write_photo_jpeg(folder_ + "/grey.jpg", 300, 200, 4, {}, 1);
  write_photo_jpeg(folder_ + "/full-colour.jpg", 300, 200, 5, [](jpeg_compress_struct* c) {
    c->comp_info[0].h_samp_factor = c->comp_info[0].v_samp_factor = 1;
  });
  write_photo_jpeg(folder_ + "/optimized.jpg", 300, 200, 6, [](jpeg_compress_struct* c) { c->optimize_coding = TRUE; });
  write_photo_jpeg(folder_ + "/restarts.jpg", 300, 200, 7, [](jpeg_compress_struct* c) { c->restart_interval = 3; });
  write_photo_jpeg(folder_ + "/progressive.jpg", 300, 200, 8, [](jpeg_compress_struct* c) { jpeg_simple_progression(c); });
  const std::string files[] = {"photo.jpg",   "after-end.jpg",       "fill-bytes.jpg", "stray-byte.jpg",
                               "stray-restart.jpg", "grey.jpg", "full-colour.jpg", "optimized.jpg",
                               "restarts.jpg", "progressive.jpg"};
  std::string ops;
  for (const auto& file : files)
    ops += std::string(ops.empty() ? "" : ", ") + R"({"op": "image", "file": ")" + file + R"(", "rect": [0, 0, 30, 20]})";
  const HostRun r = print_file(R"({"printer": "Recording Printer", "units": "px", "pages": [{"ops": [)" + ops + "]}]}");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(with_prefix(only_job(), "blt ").size(), std::size(files));
}

// An image is decoded straight into the 24-bit bitmap the driver gets: its
// pixels are those libjpeg gives, and the same file on the following pages
// is the same bitmap.
TEST_F(PrintHostCommand, ImagesReachTheDriverAsLibjpegDecodesThem) {
  write_photo_jpeg(folder_ + "/photo.jpg", 640, 480, 7);
  const std::string page = R"({"ops": [{"op": "image", "file": "photo.jpg", "rect": [0, 0, 640, 480]}]})";
  const HostRun r = print_file("{\"printer\": \"Recording Printer\", \"units\": \"px\", \"pages\": [" + page + ", " + page +
                           ", " + page + "]}");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto blts = with_prefix(only_job(), "blt ");
  ASSERT_EQ(blts.size(), 3u);
  char hash[16];
  std::snprintf(hash, sizeof hash, "%06X", jpeg_pixel_hash(folder_ + "/photo.jpg"));
  for (const auto& b : blts) {
    EXPECT_TRUE(starts(b, "blt BitBlt rop 00CCCC dst 0,0,640,480 src fmt 5 640x480 xlate 1 px hash ")) << b;
    EXPECT_NE(b.find(std::string("hash ") + hash), std::string::npos) << b << " against " << hash;
  }
}

// A large image is never held whole: it is decoded a band of rows at a
// time and each band drawn to its share of the rectangle, the bands
// overlapping so that no seam is left between them; together they carry
// every row as libjpeg decodes it.
TEST_F(PrintHostCommand, LargeImagesAreDrawnInBands) {
  constexpr unsigned kSide = 3400;  // 35 MB at 24 bits a pixel
  write_photo_jpeg(folder_ + "/large.jpg", kSide, kSide, 3);
  // The file's pixels, decoded once for every band's candidate rows.
  unsigned large_width = 0;
  const std::vector<std::uint32_t> large = jpeg_pixels(folder_ + "/large.jpg", &large_width);
  const HostRun r = print_file(
      R"({"printer": "Recording Printer", "units": "px", "pages": [{"ops": [
        {"op": "image", "file": "large.jpg", "rect": [100, 200, 1800, 1900]}]}]})");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto blts = with_prefix(only_job(), "blt ");
  ASSERT_GE(blts.size(), 3u);
  unsigned covered = 0;  // source rows drawn so far
  int previous_bottom = 200;
  for (size_t i = 0; i < blts.size(); ++i) {
    SCOPED_TRACE(blts[i]);
    int left, top, right, bottom;
    unsigned width, rows;
    char hash[16];
    ASSERT_EQ(std::sscanf(blts[i].c_str(), "blt StretchBlt rop 00CCCC dst %d,%d,%d,%d src fmt 5 %ux%u xlate 1 px hash %15s",
                          &left, &top, &right, &bottom, &width, &rows, hash),
              7);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 1800);
    EXPECT_EQ(width, kSide);
    EXPECT_LT(rows * 3 * kSide, 16u << 20);
    // Whole 16-row strips, as a JPEG coder takes them, but for the last.
    if (i + 1 < blts.size()) EXPECT_EQ(rows % 16, 0u);
    // Each band begins within the one before and goes beyond it.
    if (i == 0) EXPECT_EQ(top, 200);
    else EXPECT_LT(top, previous_bottom);
    EXPECT_GT(bottom, previous_bottom);
    previous_bottom = bottom;
    // Its rows are those of the file where it is drawn, ending past those
    // drawn before.
    const unsigned from = static_cast<unsigned>((top - 200) * 2);
    bool found = false;
    for (unsigned s = from > 4 ? from - 4 : 0; s <= from + 4 && !found; ++s) {
      char want[16];
      std::snprintf(want, sizeof want, "%06X", pixel_hash(large, large_width, s, rows));
      if (hash == std::string(want)) {
        found = true;
        EXPECT_LE(s, covered);
        covered = s + rows;
      }
    }
    EXPECT_TRUE(found) << "no rows of the file near " << from << " give the band's pixels";
  }
  EXPECT_EQ(covered, kSide);
  EXPECT_EQ(previous_bottom, 1900);
}

// A document is read as a stream: its memory does not grow with its pages,
// and a fault on its last page still stops it before anything is printed.
TEST_F(PrintHostCommand, MemoryStaysFlatInThePageCount) {
  auto document = [](int pages) {
    std::string json = "{\"printer\": \"Recording Printer\", \"units\": \"px\", \"pages\": [\n";
    for (int p = 0; p < pages; ++p) {
      json += std::string(p ? ",\n" : "") + "{\"ops\": [";
      for (int i = 0; i < 20; ++i)
        json += std::string(i ? ", " : "") + "{\"op\": \"polyline\", \"points\": [[" + std::to_string(i) +
                ", 10], [200, 300], [400, 20], [600, 310], [800, 40]]}";
      json += "]}";
    }
    return json + "]}";
  };
  // Freed memory is given back at once, so that the peak is what is held.
  const std::vector<std::string> env{"ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
  auto run = [&](const std::string& json) {
    morva::test::write_file(folder_ + "/doc.json", json);
    return run_host({"--root", root_.path(), folder_ + "/doc.json"}, false, env, {}, true);
  };
  const HostRun small = run(document(10));
  ASSERT_EQ(small.code, 0) << small.err;
  const std::string big_json = document(1500);
  ASSERT_GT(big_json.size(), 2500000u);
  const HostRun big = run(big_json);
  ASSERT_EQ(big.code, 0) << big.err;
  EXPECT_LT(big.peak_kb, small.peak_kb * 13 / 10 + 4096) << "10 pages " << small.peak_kb << " kB, 1500 pages "
                                                         << big.peak_kb << " kB";
  // The same document with a fault on its last page: refused whole.
  const std::string broken = big_json.substr(0, big_json.size() - 4) + ", {\"op\": \"circle\"}]}]}";
  const HostRun refused = run(broken);
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(starts(refused.err, "morva-print-host: " + folder_ + "/doc.json:1501: unknown drawing call \"circle\""))
      << refused.err;
  EXPECT_EQ(morva::platform::spool_jobs(kPrinter).size(), 2u);
}

// A 1-bit grey PNG of w x h, every row `row` (a byte of eight pixels
// repeated): a huge picture in a small file.
void write_one_bit_png(const std::string& path, int w, int h, BYTE row_byte) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  std::vector<BYTE> row((w + 7) / 8, row_byte);
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A pattern brush names its file; its pixels are read once, not copied
// into every call that selects it: a page selecting a 256 x 256 pattern
// two thousand times takes the memory of one that selects it twenty times.
// A larger pattern, such as a 48 KB PNG of 20000 x 20000 pixels, is refused
// as the document is read, before its pixels are read through, with the
// memory of a small document.
TEST_F(PrintHostCommand, PatternBrushesAreReadOnceAndBounded) {
  write_one_bit_png(folder_ + "/tile.png", 256, 256, 0x5A);
  write_one_bit_png(folder_ + "/wide.png", 257, 8, 0x5A);
  write_one_bit_png(folder_ + "/huge.png", 20000, 20000, 0x00);
  ASSERT_LT(fs::file_size(folder_ + "/huge.png"), 100000u);
  const std::vector<std::string> env{"ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
  auto run = [&](const std::string& file, int selects) {
    std::string json = "{\"printer\": \"Recording Printer\", \"units\": \"px\", \"pages\": [{\"ops\": [\n";
    for (int i = 0; i < selects; ++i)
      json += std::string(i ? ",\n" : "") + R"({"op": "brush", "style": "pattern", "file": ")" + file +
              R"(", "bpp": 1}, {"op": "fill", "rect": [0, 0, 40, 40]})";
    morva::test::write_file(folder_ + "/doc.json", json + "]}]}");
    return run_host({"--root", root_.path(), folder_ + "/doc.json"}, false, env, {}, true);
  };
  const HostRun few = run("tile.png", 20);
  ASSERT_EQ(few.code, 0) << few.err;
  const HostRun many = run("./tile.png", 2000);
  ASSERT_EQ(many.code, 0) << many.err;
  EXPECT_LT(many.peak_kb, few.peak_kb * 13 / 10 + 4096) << "20 selections " << few.peak_kb << " kB, 2000 selections "
                                                        << many.peak_kb << " kB";
  const auto jobs = morva::platform::spool_jobs(kPrinter);
  ASSERT_EQ(jobs.size(), 2u);
  const auto fills = with_prefix(lines_of(read_job(jobs.back().id)), "brush fill pattern 256x256 fmt 1");
  EXPECT_EQ(fills.size(), 2000u);
  for (const char* file : {"wide.png", "huge.png"}) {
    SCOPED_TRACE(file);
    const HostRun refused = run(file, 1);
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(starts(refused.err, "morva-print-host: " + folder_ + "/doc.json:2: " + folder_ + "/" + file +
                                        ": a pattern is at most 256 pixels a side, not "))
        << refused.err;
    EXPECT_LT(refused.peak_kb, few.peak_kb * 13 / 10 + 4096);
  }
  EXPECT_EQ(morva::platform::spool_jobs(kPrinter).size(), 2u);
}

// However a document writes its values (escapes, exponents, blanks and
// line breaks, a key given twice), the driver gets the same calls; a page
// whose text the quick reading leaves to the full parser (a \u escape)
// comes between its neighbours, each page printed once.
TEST_F(PrintHostCommand, EveryFormOfAValuePrintsTheSame) {
  // The text A/\"é, written in JSON without escapes of code points.
  const std::string text = "A/\\\\\\\"\xC3\xA9";
  auto page = [](const std::string& text, const std::string& x, const std::string& pen) {
    return "{\"ops\": [{\"op\": \"pen\", " + pen + "}, {\"op\": \"line\", \"from\": [" + x +
           ", 0], \"to\": [40, 50]}, {\"op\": \"font\", \"face\": \"DejaVu Sans\", \"size\": 10}, "
           "{\"op\": \"text\", \"x\": " + x + ", \"y\": 20, \"text\": \"" + text + "\"}]}";
  };
  const std::string pen = "\"width\": 2, \"color\": \"#FF0000\"";
  const std::string plain = page(text, "10", pen);
  struct Case {
    const char* what;
    std::string middle;
  } cases[] = {
      {"as the other pages", plain},
      {"escaped slash and code point", page("A\\/\\\\\\\"\\u00e9", "10", pen)},
      {"exponent and fraction", page(text, "1e1", "\"width\": 2.0, \"color\": \"#FF0000\"")},
      {"negative exponent", page(text, "100E-1", "\"width\": 0.2e+1, \"color\": \"#FF0000\"")},
      {"a key twice, the last kept", page(text, "10", "\"width\": 7, \"color\": \"#FF0000\", \"width\": 2")},
      {"blanks and line breaks",
       "\r\n\t{ \"ops\" :\n[ {\"op\":\"pen\",\"width\":2\n,\"color\":\"#FF0000\"},{\"op\":\"line\",\"from\":[10\n,0],"
       "\"to\":[40,50]},{\"op\":\"font\",\"face\":\"DejaVu Sans\",\"size\":10},{\"op\":\"text\",\"x\":10,\"y\":20,"
       "\"text\":\"" + text + "\"}\n]\n}\n"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRun r = print_file("{\"printer\": \"Recording Printer\", \"units\": \"px\", \"pages\": [" + plain + ", " +
                           c.middle + ", " + plain + "]}");
    ASSERT_EQ(r.code, 0) << r.err;
    auto jobs = morva::platform::spool_jobs(kPrinter);
    ASSERT_FALSE(jobs.empty());
    std::vector<std::string> calls;
    for (const std::string& line : lines_of(read_job(jobs.back().id)))
      if (!starts(line, "StartDoc")) calls.push_back(line);
    EXPECT_EQ(with_prefix(calls, "StartPage").size(), 3u);
    const auto texts = with_prefix(calls, "TextOut");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[1].find(" text A/\\\"\xC3\xA9"), std::string::npos) << texts[1];
    if (expected.empty()) expected = calls;
    else EXPECT_EQ(calls, expected);
  }
}

// The command prints the calls it kept when it checked the document: every
// kind of call, its fields away from their defaults, reaches the driver as
// from the document read in memory, over pages with settings of their own
// and a last page the quick reader leaves to the full parser (a \u escape).
TEST_F(PrintHostCommand, KeptCallsPrintAsTheDocumentReads) {
  write_rgba_png(folder_ + "/colours.png", 2, 1, {255, 0, 0, 255, 0, 0, 255, 100});
  write_jpeg(folder_ + "/grey.jpg", 4, 4, 128, 128, 128);
  const std::string ops = R"(
      {"op": "pen", "style": "dashdot", "width": 3, "color": [10, 20, 30], "geometric": true, "join": "miter",
       "cap": "flat", "world": [1, 0.5, 0, 2]},
      {"op": "brush", "style": "hatch", "hatch": "diagcross", "color": "#123456"},
      {"op": "bk_mode", "mode": "opaque"}, {"op": "bk_color", "color": "#00FF00"},
      {"op": "text_color", "color": "#FF0000"}, {"op": "rop2", "mode": 7}, {"op": "fill_mode", "mode": "winding"},
      {"op": "brush_origin", "at": [3, 4]},
      {"op": "path", "steps": [{"move": [10, 10]}, {"line": [[100, 10], [100, 100]]},
       {"bezier": [[120, 120], [140, 80], [160, 100]]}, {"close": true}], "fill": true, "stroke": false},
      {"op": "ellipse", "rect": [200, 200, 300, 260]}, {"op": "rectangle", "rect": [1, 2, 30, 40]},
      {"op": "polygon", "points": [[1, 1], [5, 9], [9, 1]]},
      {"op": "brush", "style": "pattern", "file": "colours.png", "bpp": 8}, {"op": "fill", "rect": [0, 0, 20, 20]},
      {"op": "clip", "path": [{"move": [0, 0]}, {"line": [[50, 0], [50, 50], [0, 50]]}, {"close": true}],
       "mode": "winding"},
      {"op": "image", "file": "colours.png", "rect": [0, 0, 4, 2], "bpp": 4, "mask": true, "rop": "CCAA"},
      {"op": "image", "file": "grey.jpg", "rect": [5, 5, 9, 9]},
      {"op": "clip", "rects": [[0, 0, 10, 10], [20, 20, 30, 30]]},
      {"op": "font", "face": "DejaVu Serif", "size": 14, "weight": 700, "italic": true, "underline": true,
       "strikeout": true, "escapement": 300},
      {"op": "text", "x": 5, "y": 60, "text": "Gr)" "\xC3\xBC\xC3\x9F" R"(e"},
      {"op": "text", "x": 5, "y": 80, "text": "AB", "glyph_index": true},
      {"op": "clip"}, {"op": "escape", "code": 4100, "data": "00FF"},
      {"op": "polyline", "points": [[1.5, 2.25], [30, 45]]},
      {"op": "bezier", "points": [[0, 0], [1, 2], [3, 4], [5, 6]]}, {"op": "line", "from": [0, 0], "to": [59, 84]})";
  const std::string json = R"({"printer": "Recording Printer", "document": "Kept", "units": "mm", "pages": [)"
                           R"({"ops": [)" + ops + R"(]}, {"devmode": {"dmOrientation": 2}, "ops": [)" + ops +
                           R"(]}, {"ops": [{"op": "font", "face": "DejaVu Sans", "size": 9},
                              {"op": "text", "x": 1, "y": 9, "text": "\u00e9t\u00e9"}]}]})";
  // The lines that tell a run from another (the job's start, a realised
  // brush's address) left out.
  auto without_start = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
      if (!starts(line, "StartDoc")) out.push_back(starts(line, "brush ") ? line.substr(0, line.find(" at ")) : line);
    return out;
  };
  auto read = print(json);
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<std::string> expected = without_start(spooled_);
  ASSERT_EQ(with_prefix(expected, "StartPage").size(), 3u);
  HostRun r = print_file(json);
  ASSERT_EQ(r.code, 0) << r.err;
  auto jobs = morva::platform::spool_jobs(kPrinter);
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(without_start(lines_of(read_job(jobs.back().id))), expected);
}

// Calls written plainly are read in one step; each reaches the driver as
// the full parser reads it (which a \u escape in the document's name makes
// read the whole document): every kind so read, with fractions, exponents,
// colours in both forms, members it ignores and a call over several lines.
TEST_F(PrintHostCommand, PlainCallsPrintAsTheFullParserReadsThem) {
  const std::string ops = R"(
      {"op": "pen", "style": "dashdotdot", "width": 2.5e0, "color": [0, 128, 255], "join": "bevel", "cap": "square"},
      {"op": "line", "from": [-0, 1.25], "to": [40, 5E1]},
      {"op": "pen", "style": "null"}, {"op": "rectangle", "rect": [1, 2, 30, 40]},
      {"op": "pen", "width": 0, "color": "#a0B0c0", "join": "miter", "cap": "flat"},
      {"op": "brush", "style": "hatch", "hatch": "fdiagonal", "color": "#102030"},
      {"op": "polygon", "points": [[1, 1], [5, 9.5], [9, 1]]},
      {"op": "brush", "style": "null", "hatch": "cross"}, {"op": "rectangle", "rect": [-1.5, 2, 30, 40.75]},
      {"op": "brush", "color": [1, 2, 3]},
      {"op": "ellipse",
       "rect": [10, 10,
                50, 30]},
      {"op": "clip", "rect": [0, 0, 100, 100], "mode": "winding"}, {"op": "fill", "rect": [5, 5, 20, 20]},
      {"op": "text_color", "color": "#FF0000"}, {"op": "bk_color", "color": [9, 8, 7]}, {"op": "clip"},
      {"op": "bezier", "points": [[0, 0], [1, 2], [3, 4], [5, 6], [7, 8], [9, 10], [11, 12.125]]},
      {"op":"polyline","points":[ [ 1.5 , 2.25e-0 ] , [30,45] ]})";
  auto document = [&](const std::string& name) {
    return R"({"printer": "Recording Printer", "document": ")" + name + R"(", "units": "mm", "pages": [)"
           R"({"ops": [)" + ops + R"(]}, {"ops": [)" + ops + "]}]}";
  };
  std::vector<std::vector<std::string>> printed;
  for (const char* name : {"Plain", "\\u0050lain"}) {
    SCOPED_TRACE(name);
    HostRun r = print_file(document(name));
    ASSERT_EQ(r.code, 0) << r.err;
    auto jobs = morva::platform::spool_jobs(kPrinter);
    ASSERT_FALSE(jobs.empty());
    std::vector<std::string> calls;
    for (const std::string& line : lines_of(read_job(jobs.back().id)))
      if (!starts(line, "StartDoc")) calls.push_back(starts(line, "brush ") ? line.substr(0, line.find(" at ")) : line);
    EXPECT_EQ(with_prefix(calls, "StartPage").size(), 2u);
    printed.push_back(calls);
  }
  EXPECT_GT(printed[0].size(), 30u);
  EXPECT_EQ(printed[0], printed[1]);
}

// Page coordinates are rounded as std::lround rounds them: halves away
// from zero, and the values just beside a half (where adding 0.5 first
// would round wrongly) to the nearest.
TEST(PrintHostRounding, CoordinatesRoundAsLround) {
  const double cases[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                          0.5000000000000001, 1e-300, -1e-300, 4503599627370495.5, -4503599627370495.5,
                          4503599627370497.0, 9007199254740993.0, 123456.75, -123456.25, 1.6e8 + 0.5, -1.6e8 - 0.5};
  for (double v : cases) {
    SCOPED_TRACE(v);
    EXPECT_EQ(morva::print_host::round_half_away(v), std::lround(v));
    EXPECT_EQ(morva::print_host::round_half_away(std::nextafter(v, 1e300)), std::lround(std::nextafter(v, 1e300)));
    EXPECT_EQ(morva::print_host::round_half_away(std::nextafter(v, -1e300)), std::lround(std::nextafter(v, -1e300)));
  }
}

// Files that are no JSON document are told apart from broken documents.
TEST_F(PrintHostCommand, FilesThatAreNoDocumentSaySo) {
  write_jpeg(folder_ + "/photo.jpg", 8, 8, 10, 20, 30);
  text_file("letter.txt", "Dear reader,\nthis is a letter.\n");
  text_file("blank.json", "  \n\n");
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {"photo.jpg", ": not a JSON document\n"},
      {"letter.txt", ": not a JSON document; it reads as plain text, which --text prints (with --printer NAME)\n"},
      {"blank.json", ": the document is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const HostRun r = run_host({"--root", root_.path(), folder_ + "/" + c.file});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "morva-print-host: " + folder_ + "/" + c.file + c.error);
  }
  EXPECT_TRUE(morva::platform::spool_jobs(kPrinter).empty());
}

// Every option's value is checked before anything is done: a number, within
// its range, leaving room to print; a refusal ends with the usage line.
TEST_F(PrintHostCommand, OptionValuesAreCheckedWithAUsageLine) {
  const std::string file = text_file("plain.txt", "Some text\n");
  const std::string doc = folder_ + "/doc.json";
  morva::test::write_file(doc, doc_text());
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--size", "abc", "--text", file}, "--size takes a number, not \"abc\""},
      {{"--size", "0", "--text", file}, "--size takes 2 to 400 points, not 0"},
      {{"--size", "1e999", "--text", file}, "--size takes a number, not \"1e999\""},
      {{"--size", "12pt", "--text", file}, "--size takes a number, not \"12pt\""},
      {{"--margin", "abc", "--text", file}, "--margin takes a number, not \"abc\""},
      {{"--margin", "150", "--text", file}, "--margin takes 0 to 100 millimetres, not 150"},
      {{"--margin", "-1", "--text", file}, "--margin takes 0 to 100 millimetres, not -1"},
      {{"--margin", "nan", "--text", file}, "--margin takes a number, not \"nan\""},
      {{"--text"}, "--text needs a value"},
      {{"--cancel", "Recording Printer"}, "--cancel takes a printer and a job number: --cancel PRINTER JOB"},
      {{"--list", "extra"}, "one thing at a time, not --list and extra"},
      {{"--jobs", "Recording Printer", "--list"}, "one thing at a time, not --list and --jobs"},
      {{"--frobnicate", "--text", file}, "unknown argument --frobnicate"},
      {{"--text", file, doc}, "one document at a time: " + doc + " is a document of its own; --text prints " + file},
      {{doc, doc}, "one document at a time, not " + doc + " and " + doc},
      {{}, "no document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args{"--root", root_.path(), "--printer", "Recording Printer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun r = run_host(args);
    EXPECT_EQ(r.code, 2);
    const auto lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], "morva-print-host: " + c.error);
    EXPECT_TRUE(starts(lines[1], "usage: morva-print-host ")) << lines[1];
  }
  // A size (within 2 to 400) that leaves no line of four characters on the
  // paper, with no margin or wide ones, is refused naming the largest that
  // fits, which prints; nothing is printed a character a line.
  struct Tight {
    std::vector<std::string> args;
    std::string refused;  // the refusal up to the size that fits
  } const tight[] = {
      {{"--margin", "0", "--size", "150"}, "--size 150 is too large for a line of four characters on the printable "
                                           "area of "},
      {{"--margin", "100", "--size", "40"}, "--size 40 is too large for a line of four characters on the printable "
                                            "area of "},
  };
  for (const Tight& t : tight) {
    SCOPED_TRACE(t.args[1] + " " + t.args[3]);
    const size_t jobs = morva::platform::spool_jobs(kPrinter).size();
    const HostRun refused = print_text(file, t.args);
    EXPECT_EQ(refused.code, 1);
    std::smatch fit;
    ASSERT_TRUE(std::regex_search(refused.err, fit, std::regex("with --margin [0-9]+ mm: up to ([0-9]+) points fit\n$")))
        << refused.err;
    EXPECT_TRUE(starts(refused.err, "morva-print-host: " + t.refused)) << refused.err;
    const std::string largest = fit[1];
    EXPECT_EQ(print_text(file, {t.args[0], t.args[1], "--size", largest}).code, 0) << largest;
    EXPECT_EQ(print_text(file, {t.args[0], t.args[1], "--size", std::to_string(std::stoi(largest) + 1)}).code, 1);
    EXPECT_EQ(morva::platform::spool_jobs(kPrinter).size(), jobs + 1) << "the largest size alone prints";
  }
  // --help and -h answer at once, whatever else is given, and touch nothing.
  for (const char* help : {"--help", "-h"}) {
    const std::string nowhere = root_.file("no-such-root");
    const HostRun r = run_host({"--root", nowhere, "--size", "abc", help, "--text", file});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(starts(r.out, "usage: morva-print-host")) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_FALSE(fs::exists(nowhere));
  }
}

// Text files in UTF-16 or with a byte-order mark print their text; bytes
// that are not UTF-8 are refused with their line; characters the chosen
// face lacks come in a face that has them, and characters no face has are
// named.
TEST_F(PrintHostCommand, TextFilesAreReadInTheirEncoding) {
  auto utf16 = [](const std::u16string& text, bool big_endian, bool mark) {
    std::string out = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t c : text) {
      const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  struct Case {
    std::string name, bytes;
    std::string text;   // the first line printed
    std::string error;  // or the refusal
  } cases[] = {
      {"bom8.txt", "\xEF\xBB\xBFHello there\n", "text Hello there", ""},
      {"le.txt", utf16(u"Hello there\nsecond\n", false, true), "text Hello there", ""},
      {"be.txt", utf16(u"Hello there\n", true, true), "text Hello there", ""},
      {"le-nomark.txt", utf16(u"Hello there, no mark\n", false, false), "text Hello there, no mark", ""},
      {"latin1.txt", "first line\nCaf\xE9 au lait\n", "",
       "latin1.txt: line 2: byte 0xE9 at column 4 is not UTF-8 (the file may be in another encoding, such as "
       "Latin-1: convert it to UTF-8)"},
      {"overlong.txt", "ok\n\xC0\xAF\n", "", "overlong.txt: line 2: byte 0xC0 at column 1 is not UTF-8"},
      {"odd16.txt", "\xFF\xFEH\x00i", "", "odd16.txt: UTF-16 text that ends in the middle of a character"},
      // Files of other kinds are told as such, not as text to convert.
      {"photo.txt", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11), "",
       "photo.txt: not a text file: it is a JPEG image (--text prints plain text)"},
      {"data.bin", std::string("abc\x00\x01\x02\x03" "def", 10), "",
       "data.bin: not a text file: it holds binary data (a zero byte at offset 3; --text prints plain text)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun r = print_text(text_file(c.name, c.bytes));
    if (!c.error.empty()) {
      EXPECT_EQ(r.code, 1);
      EXPECT_TRUE(starts(r.err, "morva-print-host: " + folder_ + "/" + c.error)) << r.err;
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.err;
    auto jobs = morva::platform::spool_jobs(kPrinter);
    ASSERT_FALSE(jobs.empty());
    auto texts = with_prefix(lines_of(read_job(jobs.back().id)), "TextOut");
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts[0].find(c.text), std::string::npos) << texts[0];
  }
  // Japanese in the default monospaced face, which has no Japanese: the
  // Japanese runs come in a face fontconfig offers for them, the Latin run
  // stays in the chosen face. A private-use character no face has is named.
  const HostRun r = print_text(text_file("mixed.txt", "ab 日本語 cd\nx\xEE\x80\x80y\n"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "morva-print-host: warning: " + folder_ + "/mixed.txt: no installed font has U+E000 (\xEE\x80\x80)\n");
  auto jobs = morva::platform::spool_jobs(kPrinter);
  auto texts = with_prefix(lines_of(read_job(jobs.back().id)), "TextOut");
  ASSERT_GE(texts.size(), 3u);
  EXPECT_TRUE(starts(texts[0], "TextOut truetype face DejaVu Sans Mono")) << texts[0];
  EXPECT_NE(texts[0].find("text ab "), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1].find("face DejaVu Sans Mono"), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find("text 日本語"), std::string::npos) << texts[1];
  EXPECT_NE(texts[2].find("face DejaVu Sans Mono"), std::string::npos) << texts[2];
}

// Text in a face that lacks some of its characters: they come from an
// installed face that has them, on the same baseline (Japanese in "DejaVu
// Sans" from IPAGothic); a character no face has, or one beyond the Basic
// Multilingual Plane, is a box, and the warning names each such character.
TEST_F(PrintHostCommand, CharactersAFaceLacksComeFromAFaceThatHasThem) {
  const HostRun r = print_file(
      "{\"printer\": \"Recording Printer\", \"pages\": [{\"ops\": [\n"
      R"({"op": "font", "face": "DejaVu Sans", "size": 20},)"
      "\n{\"op\": \"text\", \"x\": 10, \"y\": 10, \"text\": \"ab \u65e5\u672c cd \\ud83d\\ude00 \\ue000\"}]}]}");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "morva-print-host: warning: " + folder_ +
                       "/doc.json: no installed font has U+E000 (\xEE\x80\x80), U+1F600 (\xF0\x9F\x98\x80); "
                       "printed as boxes\n");
  const auto texts = with_prefix(lines_of(read_job(morva::platform::spool_jobs(kPrinter).back().id)), "TextOut");
  ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
  EXPECT_NE(texts[0].find("face DejaVu Sans "), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("text ab "), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1].find("face DejaVu Sans "), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find("text \u65e5\u672c"), std::string::npos) << texts[1];
  EXPECT_NE(texts[2].find("face DejaVu Sans "), std::string::npos) << texts[2];
}

// On a terminal the command shows which page it is at, on one line
// rewritten in place and cleared at the end; --quiet and a stderr that is
// no terminal show nothing.
TEST_F(PrintHostCommand, ProgressIsShownOnATerminalOnly) {
  std::string pages;
  for (int i = 0; i < 3; ++i)
    pages += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [0, 0], "to": [9, 9]}]})";
  const std::string json = R"({"printer": "Recording Printer", "pages": [)" + pages + "]}";
  const HostRun shown = print_file(json, {}, true);
  EXPECT_EQ(shown.code, 0);
  EXPECT_EQ(shown.err, "\rpage 1 of 3\rpage 2 of 3\rpage 3 of 3\r\033[K");
  const HostRun quiet = print_file(json, {"--quiet"}, true);
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err, "");
  const HostRun piped = print_file(json);
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.err, "");
  const HostRun text = print_text(text_file("two.txt", "one\ftwo\n"), {}, true);
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.err, "\rpage 1\rpage 2\r\033[K");
}

// The machine root's printers and a printer's jobs, with a job left
// spooling by a print that never ended shown as such.
TEST_F(PrintHostCommand, PrintersAndJobsAreListed) {
  ASSERT_EQ(print_file(doc(R"({"op": "line", "from": [0, 0], "to": [9, 9]})")).code, 0);
  HANDLE printer = nullptr;
  const DWORD left = leave_job_spooling(&printer);
  ASSERT_NE(left, 0u);
  const HostRun list = run_host({"--root", root_.path(), "--list"});
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.out, "Recording Printer\tdriver Recording Driver\t2 jobs\n");
  const HostRun jobs = run_host({"--root", root_.path(), "--jobs", "Recording Printer"});
  EXPECT_EQ(jobs.code, 0);
  const auto lines = lines_of(jobs.out);
  ASSERT_EQ(lines.size(), 2u) << jobs.out;
  EXPECT_TRUE(starts(lines[0], "job ")) << lines[0];
  EXPECT_NE(lines[0].find("\tcomplete\t1 page\t"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\tTest\t"), std::string::npos) << lines[0];
  EXPECT_TRUE(starts(lines[1], "job " + std::to_string(left) + "\tspooling\t0 pages\t")) << lines[1];
  EXPECT_NE(lines[1].find("\tLeft behind\t"), std::string::npos) << lines[1];
  AbortPrinter(printer);
  ClosePrinter(printer);
  const HostRun unknown = run_host({"--root", root_.path(), "--jobs", "Nobody"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(starts(unknown.err, "morva-print-host: printer \"Nobody\" cannot be opened")) << unknown.err;
}


// A root given relative to the folder the command runs in names the same
// spool files from any other folder, and a copied root lists its own
// copies of them: a job is flagged missing only when its file is gone.
TEST_F(PrintHostCommand, ARelativeRootKeepsItsJobsFromAnyFolder) {
  const fs::path root = fs::path(root_.path());
  const std::string parent = root.parent_path().string(), name = root.filename().string();
  const std::string doc_path = folder_ + "/doc.json";
  morva::test::write_file(doc_path, doc(R"({"op": "line", "from": [0, 0], "to": [9, 9]})"));
  const std::string host = std::string(MORVA_BIN_DIR) + "/morva-print-host";
  auto run_in = [&](const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--", "/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder, host};
    all.insert(all.end(), args.begin(), args.end());
    return run_host(all, false, {}, {"/usr/bin/env"});
  };
  const HostRun printed = run_in(parent, {"--root", name, doc_path});
  ASSERT_EQ(printed.code, 0) << printed.err;
  const auto jobs = morva::platform::spool_jobs(kPrinter);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string file = morva::platform::job_spool_file(jobs[0].id);
  const std::string up = root.parent_path().parent_path().string();
  const std::string from_above = root.parent_path().filename().string() + "/" + name;
  const HostRun listed = run_in(up, {"--root", from_above, "--jobs", "Recording Printer"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out.find("missing"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\t" + file + "\n"), std::string::npos) << listed.out;

  // A copy of the root lists its own files; the original's going does
  // not touch it, and a file gone from the copy is flagged there.
  const std::string copy = parent + "/" + name + "-copy";
  fs::copy(root, copy, fs::copy_options::recursive);
  fs::remove(file);
  const HostRun copied = run_in(parent, {"--root", name + "-copy", "--jobs", "Recording Printer"});
  ASSERT_EQ(copied.code, 0) << copied.err;
  EXPECT_EQ(copied.out.find("missing"), std::string::npos) << copied.out;
  const std::string copy_file = copy + file.substr(root_.path().size());
  EXPECT_NE(copied.out.find("\t" + copy_file + "\n"), std::string::npos) << copied.out;
  fs::remove(copy_file);
  const HostRun gone = run_in(parent, {"--root", name + "-copy", "--jobs", "Recording Printer"});
  EXPECT_NE(gone.out.find(" (missing: the job cannot print; --cancel removes it)"), std::string::npos) << gone.out;
  fs::remove_all(copy);
}

// A job is removed with --cancel, record and spool file; a job whose spool
// file is gone is flagged in the list; a printer name the root does not
// have is answered with the names it has.
TEST_F(PrintHostCommand, JobsAreCancelledAndMissingSpoolFilesFlagged) {
  ASSERT_EQ(print_file(doc(R"({"op": "line", "from": [0, 0], "to": [9, 9]})")).code, 0);
  const DWORD done = morva::platform::spool_jobs(kPrinter).back().id;
  HANDLE printer = nullptr;
  const DWORD left = leave_job_spooling(&printer);
  ASSERT_NE(left, 0u);
  ClosePrinter(printer);
  const std::string left_file = morva::platform::job_spool_file(left);
  const HostRun cancel = run_host({"--root", root_.path(), "--cancel", "Recording Printer", std::to_string(left)});
  EXPECT_EQ(cancel.code, 0) << cancel.err;
  EXPECT_EQ(cancel.out, "job " + std::to_string(left) + " of \"Recording Printer\" removed\n");
  EXPECT_FALSE(fs::exists(left_file));
  ASSERT_EQ(morva::platform::spool_jobs(kPrinter).size(), 1u);
  // The finished job's spool file removed by hand: flagged.
  fs::remove(morva::platform::job_spool_file(done));
  const HostRun jobs = run_host({"--root", root_.path(), "--jobs", "Recording Printer"});
  EXPECT_EQ(jobs.code, 0);
  EXPECT_NE(jobs.out.find(" (missing: the job cannot print; --cancel removes it)\n"), std::string::npos) << jobs.out;
  struct Refused {
    std::vector<std::string> args;
    int code;
    std::string err;
  } const refused[] = {
      {{"--cancel", "Recording Printer", "999"}, 1,
       "morva-print-host: printer \"Recording Printer\" has no job 999 (--jobs 'Recording Printer' lists its jobs)\n"},
      {{"--cancel", "Recording Printer", "abc"}, 2, "morva-print-host: --cancel takes a job number, not \"abc\"\n"},
      {{"--cancel", "Nobody", "1"}, 1, "morva-print-host: printer \"Nobody\" cannot be opened: not installed"},
      {{"--jobs", "Nobody"}, 1, "morva-print-host: printer \"Nobody\" cannot be opened: not installed"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args{"--root", root_.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun r = run_host(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(starts(r.err, c.err)) << r.err;
    if (c.args[1] == "Nobody") {
      EXPECT_NE(r.err.find("; its printers are \"Recording Printer\" (--list shows them)\n"), std::string::npos)
          << r.err;
    }
  }
  EXPECT_EQ(morva::platform::spool_jobs(kPrinter).size(), 1u);
}

// Runs the command in a mount namespace of its own where `mount` (shell
// commands, $ROOT the machine root) has been done first; false with the
// reason when this machine lets the test make none.
bool can_mount_privately(std::string* why) {
  const int rc = morva::test::run_program({"/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c",
                                           "mount -t tmpfs -o size=64k tmpfs /mnt 2>/dev/null"});
  if (rc == 0) return true;
  *why = "this machine lets the test mount no file system of its own (unshare --mount and mount need the right)";
  return false;
}

// The command on the demo printer: its real driver and device database.
class DemoPrinterCommand : public PrintHostCommand {
 protected:
  void SetUp() override {
    PrintHostCommand::SetUp();
    std::string error;
    ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error)) << error;
  }
  std::string demo_doc(const std::string& settings, const std::string& pages = R"([{"ops": [{"op": "line", "from": [0, 0], "to": [50, 50]}]}])") {
    return "{\"printer\": \"Morva Demo Printer\",\n" + settings + ",\n \"pages\": " + pages + "}";
  }
  size_t demo_jobs() { return morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).size(); }
};

// A job without pictures maps none of the libraries that only pictures,
// screen DCs or JPEG coding need: each costs every print its loading. (The
// machine's first job lists the installed fonts through FreeType, which
// needs libpng and zlib: the job looked at is the next one.)
TEST_F(DemoPrinterCommand, AJobWithoutPicturesLoadsNoPictureLibrary) {
  const std::string file = folder_ + "/doc.json";
  morva::test::write_file(file, demo_doc(R"("ddmid": {})"));
  ASSERT_EQ(run_host({"--root", root_.path(), file}).code, 0);
  const std::string log = folder_ + "/loader";
  const HostRun r = run_host({"--root", root_.path(), file}, false, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + log});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(folder_))
    if (entry.path().filename().string().rfind("loader", 0) == 0) loaded += morva::test::read_file(entry.path());
  ASSERT_NE(loaded.find("libmorvagfx.so"), std::string::npos) << "the loader's log names no driver library";
  for (const char* library : {"libjpeg.so", "libpng16.so", "libz.so", "libpixman-1.so"})
    EXPECT_EQ(loaded.find(std::string("file=") + library), std::string::npos) << library << " was loaded";
}

// A setting given by DDMID with a value the printer does not take is
// refused naming the setting and what it takes, from the device database,
// and nothing is spooled; a printer's own setting is refused with the
// reason. DEVMODE fields the driver replaces are printed with a warning
// naming the field and the value used.
TEST_F(DemoPrinterCommand, SettingsThePrinterDoesNotTakeAreNamed) {
  const std::string file = folder_ + "/doc.json";
  struct Refused {
    std::string ddmid;
    std::string error;
  } refused[] = {
      {R"("12": 5000)", ":3: setting 12 (copies) takes 1 to 999, not 5000 (the printer's driver would use 1)"},
      {R"("12": 0)", ":3: setting 12 (copies) takes 1 to 999, not 0 (the printer's driver would use 1)"},
      {R"("270": 3)",
       ":3: setting 270 (Colour Mode) takes 1 (Black and White), 2 (Colour), 0 (Automatic), not 3 (the printer's driver "
       "would use 2)"},
      {R"("13": 260)",
       ":3: setting 13 (Paper Source) takes 7 (Automatic), 1 (Tray 1), 4 (Manual Feed), not 260 (the printer's driver "
       "would use 7)"},
      // Sources the driver's own settings may hold besides, which its merge
      // of a job's settings drops: a tray record's source, the tray the
      // paper chooses.
      {R"("13": 2)",
       ":3: setting 13 (Paper Source) takes 7 (Automatic), 1 (Tray 1), 4 (Manual Feed), not 2 (the printer's driver "
       "would use 7)"},
      {R"("13": 15)",
       ":3: setting 13 (Paper Source) takes 7 (Automatic), 1 (Tray 1), 4 (Manual Feed), not 15 (the printer's driver "
       "would use 7)"},
      {R"("7": 3)", ":3: setting 7 (Orientation) takes 1 (Portrait), 2 (Landscape), not 3 (the printer's driver would use 1)"},
      {R"("16": 9)",
       ":3: setting 16 (Two-Sided) takes 1 (Off), 2 (Long Edge), 3 (Short Edge), not 9 (the printer's driver would use 1)"},
      {R"("18": 4)", ":3: setting 18 (Collate) takes 0 (Off), 1 (On), not 4 (the printer's driver would use 1)"},
      // Values the database gives no list for, which the driver reads as
      // something else: no poster, reverse order; and no driver's value
      // named that the setting does not take.
      {R"("321": 1, "296": 2570)",
       ":3: setting 296 (poster tiles) takes 258 (0x0102), 259 (0x0103), 260 (0x0104), 514 (0x0202), 771 (0x0303), "
       "1028 (0x0404) with a poster (321 = 1); another prints no poster, not 2570"},
      {R"("1312": 2)", ":3: setting 1312 (page order) takes 0 (first page first), 1 (last page first), not 2"},
      {R"("11": 5000)",
       ":3: setting 11 (scale in percent (dmScale)) takes 1 to 1000, not 5000 (the printer's driver would keep it: "
       "setting 1324 is off)"},
      {R"("1324": 1, "11": 5000)",
       ":3: setting 11 (scale in percent (dmScale)) takes 1 to 1000, not 5000 (the printer's driver would use 100)"},
      {R"("8205": 1)",
       ":3: setting 8205 is a printer setting, kept with the printer rather than in a document's settings: change "
       "it in the printer's properties"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.ddmid);
    const HostRun r = print_file(demo_doc(" \"ddmid\": {\n" + c.ddmid + "}"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "morva-print-host: " + file + c.error + "\n");
    EXPECT_EQ(demo_jobs(), 0u);
  }
  // The source as a DEVMODE field likewise.
  const HostRun source = print_file(demo_doc(R"( "devmode": {"dmDefaultSource": 15})"));
  EXPECT_EQ(source.code, 1);
  EXPECT_EQ(source.err, "morva-print-host: " + file +
                            ": DEVMODE field dmDefaultSource is setting 13 (Paper Source), which takes 7 (Automatic), 1 "
                            "(Tray 1), 4 (Manual Feed), not 15\n");
  EXPECT_EQ(demo_jobs(), 0u);
  for (const char* taken : {R"("13": 4)", R"("12": 999)"}) {
    SCOPED_TRACE(taken);
    const HostRun r = print_file(demo_doc(" \"ddmid\": {" + std::string(taken) + "}"));
    EXPECT_EQ(r.code, 0) << r.err;
  }
  struct Replaced {
    std::string devmode;
    std::string warning;
  } replaced[] = {
      {R"("dmCopies": 1000)", "DEVMODE field dmCopies 1000 is not taken by the printer's driver; 1 is used"},
      {R"("dmCopies": -5)", "DEVMODE field dmCopies -5 is not taken by the printer's driver; 1 is used"},
      {R"("dmOrientation": 7)", "DEVMODE field dmOrientation 7 is not taken by the printer's driver; 1 is used"},
      {R"("dmScale": 1000)", "DEVMODE field dmScale 1000 is not taken by the printer's driver; 100 % (no scaling) is used"},
      {R"("dmYResolution": 5)", "DEVMODE field dmYResolution 5 is not taken by the printer's driver; 600 is used"},
      {R"("dmCopies": 3)", ""},
  };
  for (const Replaced& c : replaced) {
    SCOPED_TRACE(c.devmode);
    const size_t before = demo_jobs();
    const HostRun r = print_file(demo_doc(" \"devmode\": {" + c.devmode + "}"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, c.warning.empty() ? "" : "morva-print-host: warning: " + c.warning + "\n");
    EXPECT_EQ(demo_jobs(), before + 1);
    // The same field on a page of its own: named with the page's line.
    const HostRun page = print_file(demo_doc(
        " \"units\": \"px\"", "[{\"ops\": []},\n {\"devmode\": {" + c.devmode + "}, \"ops\": []}]"));
    EXPECT_EQ(page.code, 0) << page.err;
    EXPECT_EQ(page.err, c.warning.empty() ? "" : "morva-print-host: warning: " + file + ":4: " + c.warning + "\n");
  }
  // A paper code the printer has no paper for prints on a size of the
  // driver's choosing: named with that size (a page's own is the driver's
  // message box).
  const HostRun paper = print_file(demo_doc(R"( "devmode": {"dmPaperSize": 99})"));
  EXPECT_EQ(paper.code, 0) << paper.err;
  EXPECT_EQ(paper.err,
            "morva-print-host: warning: DEVMODE field dmPaperSize 99 is no paper of the printer; the page is 110 x 208 mm\n");
}

// A paper given by its width and length alone, or with the custom paper
// code (256) or no code (0), prints on the size given, unwarned; a size
// within a millimetre of one of the printer's papers is that paper.
TEST_F(DemoPrinterCommand, APaperGivenByItsSizePrintsOnThatSize) {
  struct Case {
    std::string devmode;
    float width_mm, length_mm;
  } const cases[] = {
      {R"("dmPaperWidth": 1500, "dmPaperLength": 2000)", 150, 200},
      {R"("dmPaperSize": 256, "dmPaperWidth": 1500, "dmPaperLength": 2000)", 150, 200},
      {R"("dmPaperSize": 0, "dmPaperWidth": 1500, "dmPaperLength": 2000)", 150, 200},
      {R"("dmPaperWidth": 2100, "dmPaperLength": 2970)", 210, 297},
      {R"("dmPaperSize": 256, "dmPaperWidth": 2100, "dmPaperLength": 2970)", 210, 297},
      {R"("dmPaperSize": 256, "dmPaperWidth": 2108, "dmPaperLength": 2964)", 210, 297},
      {R"("dmPaperWidth": 2159, "dmPaperLength": 2794)", 215.9f, 279.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.devmode);
    const HostRun r = print_file(demo_doc(" \"devmode\": {" + c.devmode + "}"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto jobs = morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter);
    ASSERT_FALSE(jobs.empty());
    const auto decoded = morva::tools::DecodeSpoolFilePath(jobs.back().spool_file);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    int begins = 0;
    for (const auto& i : decoded.items) {
      if (i.kind != morva::tools::PdlItem::Operator || i.text != "Ec") continue;
      ++begins;
      ASSERT_EQ(i.operands.size(), 5u);
      EXPECT_NEAR(i.operands[3].f, c.width_mm, 0.1);
      EXPECT_NEAR(i.operands[4].f, c.length_mm, 0.1);
    }
    EXPECT_EQ(begins, 1);
  }
}

// A value outside a setting's list or range, by the device database where
// it describes the setting and by the page layout's rows where it does not,
// is refused naming what the setting takes, and nothing is spooled; a text
// longer than its field is refused naming the limit. Values inside print.
TEST_F(DemoPrinterCommand, ValuesOutsideASettingsListAreRefused) {
  const std::string file = folder_ + "/doc.json";
  const std::string long_name(40, 'S');
  struct Refused {
    std::string ddmid;
    std::string error;
  } refused[] = {
      {R"("264": 7)", "setting 264 (Page Order) takes 3 (Across), 4 (Down), 5 (Across from Right), 6 (Down from Right), 1 (Left to Right), 2 (Right to Left), not 7 (the printer's driver would use 3)"},
      {R"("264": 9)", "setting 264 (Page Order) takes 3 (Across), 4 (Down), 5 (Across from Right), 6 (Down from Right), 1 (Left to Right), 2 (Right to Left), not 9 (the printer's driver would use 3)"},
      // The database's list wins over the driver's own rows.
      {R"("264": 0)", "setting 264 (Page Order) takes 3 (Across), 4 (Down), 5 (Across from Right), 6 (Down from Right), 1 (Left to Right), 2 (Right to Left), not 0 (the printer's driver would use 3)"},
      {R"("295": 0)",
       "setting 295 (Pages per Sheet) takes 1 (1), 2 (2), 4 (4), 8 (8), 16 (16), 32 (32), not 0 (the printer's "
       "driver would use 1)"},
      {R"("264": 99)", "setting 264 (Page Order) takes 3 (Across), 4 (Down), 5 (Across from Right), 6 (Down from Right), 1 (Left to Right), 2 (Right to Left), not 99 (the printer's driver would use 3)"},
      {R"("264": -1)", "setting 264 (Page Order) takes 3 (Across), 4 (Down), 5 (Across from Right), 6 (Down from Right), 1 (Left to Right), 2 (Right to Left), not -1 (the printer's driver would use 3)"},
      {R"("294": 3)",
       "setting 294 (N-up Orientation) takes 0 (As Document), 1 (Portrait), 2 (Landscape), not 3 (the printer's driver "
       "would use 0)"},
      {R"("294": 99)",
       "setting 294 (N-up Orientation) takes 0 (As Document), 1 (Portrait), 2 (Landscape), not 99 (the printer's "
       "driver would use 0)"},
      {R"("1281": 1, "263": 10)", "setting 263 (Zoom) takes 25 to 400, not 10 (the printer's driver would use 100)"},
      {R"("1281": 1, "263": 401)", "setting 263 (Zoom) takes 25 to 400, not 401 (the printer's driver would use 100)"},
      {R"("437": 4)",
       "setting 437 (Binding Side) takes 0 (Standard), 3 (Opposite), 2 (Opposite if Portrait), 1 (Opposite if "
       "Landscape), not 4 (the printer's driver would use 0)"},
      {R"("262": 8)",
       "setting 262 (Output Paper) takes 0 (Same as Paper Size), 267 (Same as Each Page), 9 (A4), 1 (Letter), not 8 "
       "(the printer's driver would use 0)"},
      {R"("321": 5)", "setting 321 (page layout) takes 0, 1 or 2, not 5 (the printer's driver would use 0)"},
      {R"("295": 3)",
       "setting 295 (Pages per Sheet) takes 1 (1), 2 (2), 4 (4), 8 (8), 16 (16), 32 (32), not 3 (the printer's "
       "driver would use 1)"},
      {R"("270": 9)",
       "setting 270 (Colour Mode) takes 1 (Black and White), 2 (Colour), 0 (Automatic), not 9 (the printer's driver "
       "would use 2)"},
      {R"("302": 7)",
       "setting 302 (Stamp Frame) takes 0 (None), 1 (Box), 2 (Circle), not 7 (the printer's driver would use 0)"},
      {"\"297\": \"" + long_name + "\"",
       "setting 297 takes a text of at most 32 characters, not \"" + long_name + "\" (40)"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.ddmid);
    const HostRun r = print_file(demo_doc(" \"ddmid\": {\n" + c.ddmid + "}"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "morva-print-host: " + file + ":3: " + c.error + "\n");
    EXPECT_EQ(demo_jobs(), 0u);
  }
  for (const char* taken : {R"("264": 6)", R"("294": 2)", R"("1281": 1, "263": 400)", R"("1281": 1, "263": 25)",
                            R"("321": 2)", R"("295": 4, "264": 4)", R"("270": 1)", R"("437": 3)", R"("262": 1)"}) {
    SCOPED_TRACE(taken);
    const HostRun r = print_file(demo_doc(" \"ddmid\": {" + std::string(taken) + "}"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// A text file takes settings by DDMID: two-sided and two pages a sheet
// reach the job; a value outside the list is refused with the option that
// gave it; --ddmid without --text is a usage error.
TEST_F(DemoPrinterCommand, TextFilesTakeSettingsByDdmid) {
  const std::string text = text_file("letter.txt", "one\ftwo\fthree\n");
  auto print = [&](const std::vector<std::string>& settings) {
    std::vector<std::string> args{"--root", root_.path(), "--printer", "Morva Demo Printer"};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), {"--text", text});
    return run_host(args);
  };
  const HostRun two = print({"--ddmid", "16=2", "--ddmid", "295=2"});
  ASSERT_EQ(two.code, 0) << two.err;
  const auto jobs = morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string spool = morva::test::read_file(jobs[0].spool_file);
  EXPECT_NE(spool.find("@PJL SET DUPLEX=ON"), std::string::npos);
  // Three pages two a sheet: two sheets.
  const auto decoded = morva::tools::DecodeSpoolFilePath(jobs[0].spool_file);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.summary.pages, 2u);
  const HostRun refused = print({"--ddmid", "264=7"});
  constexpr const char* order_refusal =
      "setting 264 (Page Order) takes 3 (Across), 4 (Down), 5 (Across from Right), 6 (Down from Right), 1 (Left to Right), 2 (Right to Left), not ";
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err,
            "morva-print-host: --ddmid 264=7: " + std::string(order_refusal) + "7 (the printer's driver would use 3)\n");
  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--ddmid", "16"}, "--ddmid takes ID=VALUE with a DDMID from 1 to 65535, not \"16\""},
           {{"--ddmid", "x=1"}, "--ddmid takes ID=VALUE with a DDMID from 1 to 65535, not \"x=1\""}}) {
    const HostRun r = print(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(starts(r.err, "morva-print-host: " + err + "\n")) << r.err;
  }
  const HostRun no_text = run_host({"--root", root_.path(), "--ddmid", "16=2", folder_ + "/doc.json"});
  EXPECT_EQ(no_text.code, 2);
  EXPECT_TRUE(starts(no_text.err, "morva-print-host: --ddmid is for --text")) << no_text.err;
  EXPECT_EQ(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).size(), 1u);
}

// A fax sent to two destinations is one job each, written by the driver
// in one piece: --jobs counts the sides each prints (the cover and the
// document's page), not the one piece; a job of four pages two a sheet
// prints two sides.
TEST_F(DemoPrinterCommand, FaxJobsAreListedWithTheirPages) {
  const std::string bin = MORVA_BIN_DIR;
  ASSERT_EQ(run_host({root_.path()}, false, {}, {bin + "/demo-10-install-printer"}).code, 0);
  const HostRun fax = run_host({root_.path()}, false, {}, {bin + "/demo-34-send-fax"});
  ASSERT_EQ(fax.code, 0) << fax.err;
  const HostRun jobs = run_host({"--root", root_.path(), "--jobs", "Morva Demo Fax"});
  EXPECT_EQ(jobs.code, 0) << jobs.err;
  const auto lines = lines_of(jobs.out);
  ASSERT_EQ(lines.size(), 2u) << jobs.out;
  for (const std::string& line : lines) EXPECT_NE(line.find("\tcomplete\t2 sides\t"), std::string::npos) << line;
  const std::string page = R"({"ops": [{"op": "line", "from": [0, 0], "to": [50, 50]}]})";
  ASSERT_EQ(print_file(demo_doc(R"( "ddmid": {"295": 2})", "[" + page + "," + page + "," + page + "," + page + "]")).code,
            0);
  const HostRun nup = run_host({"--root", root_.path(), "--jobs", "Morva Demo Printer"});
  EXPECT_NE(nup.out.find("\tcomplete\t2 sides\t"), std::string::npos) << nup.out;
}

// A machine root on a read-only file system, as a user meets it: installed
// by the installer and printed on by the host, both ended (no process holds
// the store, so its write-ahead log is gone), then mounted read-only (a
// bind mount of the test's own). --list and --jobs only read: they list as
// on the writable root, and, while another process has the root open,
// what it changed. Printing, --text, --cancel and writing a fax
// address file each say the root is read-only, rather than "not installed"
// or a bare "cannot be written".
TEST_F(DemoPrinterCommand, AReadOnlyRootIsTheReasonGiven) {
  std::string why;
  const std::vector<std::string> namespace_command = morva::test::private_mount_command(&why);
  if (namespace_command.empty()) GTEST_SKIP() << why;
  const std::string bin = MORVA_BIN_DIR;
  const std::string root = folder_ + "/installed";
  ASSERT_EQ(morva::test::run_program({bin + "/demo-10-install-printer", root}), 0);
  const std::string text = text_file("note.txt", "a line\n");
  const std::string doc = folder_ + "/ro.json";
  morva::test::write_file(doc, demo_doc(" \"units\": \"px\""));
  const HostRun printed = run_host({"--root", root, "--printer", "Morva Demo Printer", "--text", text});
  ASSERT_EQ(printed.code, 0) << printed.err;
  ASSERT_FALSE(fs::exists(root + "/" + morva::platform::kMachineStoreFile + "-wal"));
  const std::string read_only =
      "mount --bind '" + root + "' '" + root + "' && mount -o remount,bind,ro '" + root + "' && exec \"$0\" \"$@\"";
  const std::string said = "the machine root " + root + " is on a read-only file system";
  struct Case {
    std::string program;
    std::vector<std::string> args;
    bool reads = false;  // lists what the writable root lists
  } const cases[] = {
      {"morva-print-host", {"--root", root, doc}},
      {"morva-print-host", {"--root", root, "--printer", "Morva Demo Printer", "--text", text}},
      {"morva-print-host", {"--root", root, "--jobs", "Morva Demo Printer"}, true},
      {"morva-print-host", {"--root", root, "--cancel", "Morva Demo Printer", "1"}},
      {"morva-print-host", {"--root", root, "--list"}, true},
      {"morva-print-host", {"--root", root, "--jobs", "Morva Demo Fax"}, true},
      {"morva-fax-addresses", {"--root", root, "C:\\fax\\read-only.tmp", "--to", "0301"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args[2]);
    std::vector<std::string> args{"--", "/bin/sh", "-c", read_only, bin + "/" + c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun r = run_host(args, false, {}, namespace_command);
    if (c.reads) {
      const HostRun writable = run_host(c.args);
      ASSERT_EQ(writable.code, 0) << writable.err;
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, writable.out);
    } else if (c.program == "morva-print-host") {
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
      EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    } else {
      // The address file's reason is the file system's.
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find("C:\\fax\\read-only.tmp cannot be written ("), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("Read-only file system)"), std::string::npos) << r.err;
    }
  }
  // What was listed is the root's: its printer and the job printed.
  const HostRun list = run_host({"--root", root, "--list"});
  EXPECT_NE(list.out.find("Morva Demo Printer\t"), std::string::npos) << list.out;
  const HostRun jobs = run_host({"--root", root, "--jobs", "Morva Demo Printer"});
  EXPECT_NE(jobs.out.find("job 1\tcomplete\t"), std::string::npos) << jobs.out;

  // A root another process has open (this one), its job removed there and
  // the removal still in the write-ahead log beside the database: the
  // listings read the database through the log, and list no job.
  morva::platform::set_machine_root(root);
  std::u16string printer(morva::gfx_demo::kDemoPrinter);
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(printer.data(), &handle, &access));
  EXPECT_TRUE(SetJobW(handle, 1, 0, nullptr, JOB_CONTROL_DELETE));
  ClosePrinter(handle);
  EXPECT_TRUE(fs::exists(root + "/" + morva::platform::kMachineStoreFile + "-wal"));
  for (const std::vector<std::string>& listing :
       {std::vector<std::string>{"--jobs", "Morva Demo Printer"}, std::vector<std::string>{"--list"}}) {
    SCOPED_TRACE(listing[0] + " beside a writer");
    std::vector<std::string> args{"--", "/bin/sh", "-c", read_only, bin + "/morva-print-host", "--root", root};
    args.insert(args.end(), listing.begin(), listing.end());
    const HostRun r = run_host(args, false, {}, namespace_command);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, listing[0] == "--list" ? "Morva Demo Printer\tdriver Morva Printer Driver\t0 jobs\n"
                                                "Morva Demo Fax\tdriver Morva Fax Driver\t0 jobs\n"
                                              : "no jobs for \"Morva Demo Printer\"\n");
  }
  morva::platform::close_machine_store();
  morva::platform::set_machine_root(root_.path());
}

// A machine root the user cannot write, as a plain user meets a root
// installed for the whole system: --list and --jobs list what its owner
// lists; a print is refused, permission denied. The user is this test's,
// the root's files made read-only, or, where the test runs as root (whom
// permissions do not stop), the unprivileged user 65534.
TEST_F(DemoPrinterCommand, ARootTheUserCannotWriteIsListed) {
  const std::string bin = MORVA_BIN_DIR;
  const std::string root = folder_ + "/system";
  ASSERT_EQ(morva::test::run_program({bin + "/demo-10-install-printer", root}), 0);
  const std::string text = text_file("note.txt", "a line\n");
  ASSERT_EQ(run_host({"--root", root, "--printer", "Morva Demo Printer", "--text", text}).code, 0);
  const std::vector<std::vector<std::string>> listings = {{"--list"}, {"--jobs", "Morva Demo Printer"}};
  std::vector<std::string> owner_lists;
  for (const auto& listing : listings) {
    std::vector<std::string> args{"--root", root};
    args.insert(args.end(), listing.begin(), listing.end());
    owner_lists.push_back(run_host(args).out);
  }
  std::vector<std::string> wrapper;
  const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv to run as a plain user";
    wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // The plain user reaches the root through the test's folders.
    for (const std::string& folder : {root_.path(), folder_})
      fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // The programs must be within the plain user's reach too: a build in a
    // folder only its owner may enter (as mktemp -d makes) is not.
    if (run_host({bin + "/morva-print-host", "--help"}, false, {}, wrapper).code != 0)
      GTEST_SKIP() << "user 65534 cannot run the programs built in " << bin
                   << ": a folder above them lets no other user in";
  } else {
    fs::permissions(root, writable, fs::perm_options::remove);
    for (const auto& entry : fs::recursive_directory_iterator(root))
      fs::permissions(entry.path(), writable, fs::perm_options::remove);
  }
  auto as_user = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all{bin + "/morva-print-host", "--root", root};
    all.insert(all.end(), args.begin(), args.end());
    return wrapper.empty() ? run_host(std::vector<std::string>(all.begin() + 1, all.end()))
                           : run_host(all, false, {}, wrapper);
  };
  for (size_t i = 0; i < listings.size(); ++i) {
    SCOPED_TRACE(listings[i][0]);
    const HostRun r = as_user(listings[i]);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, owner_lists[i]);
  }
  EXPECT_NE(owner_lists[1].find("job 1\tcomplete\t"), std::string::npos) << owner_lists[1];
  const HostRun print = as_user({"--printer", "Morva Demo Printer", "--text", text});
  EXPECT_EQ(print.code, 1);
  EXPECT_EQ(print.err, "morva-print-host: printer \"Morva Demo Printer\" cannot be opened: permission denied on the "
                       "machine root " + root + "\n");
  if (wrapper.empty()) {
    fs::permissions(root, fs::perms::owner_write, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(root))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  }
}

// A folder that is no machine root is left as it was, whatever is asked of
// it: listing it writes nothing there (it has no printer and no job), and a
// print, a text or a default to store is refused with the listing's reason
// rather than making the folder a machine root.
TEST_F(DemoPrinterCommand, AFolderThatIsNoMachineRootIsLeftAsItWas) {
  const std::string empty = folder_ + "/not-a-root";
  fs::create_directories(empty);
  const std::string document = text_file("office.json", R"({"printer": "Office", "pages": [{"ops": []}]})");
  const std::string text = text_file("office.txt", "Hello\n");
  const std::string devmode = text_file("office.devmode", std::string(sizeof(DEVMODEW), '\0'));
  const std::string no_printer = "morva-print-host: printer \"Office\" cannot be opened: the machine root " + empty +
                                 " has no printer (morva-install-printer installs one)\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } const cases[] = {
      {{"--list"}, 0, "no printer is installed in the machine root " + empty + "\n", ""},
      {{"--jobs", "Office"}, 1, "", no_printer},
      {{"--cancel", "Office", "3"}, 1, "", no_printer},
      {{document}, 1, "", no_printer},
      {{"--printer", "Office", "--text", text}, 1, "", no_printer},
      {{"--printer", "Office", "--store-default", devmode}, 1, "", no_printer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args{"--root", empty};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun r = run_host(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_empty(empty)) << fs::directory_iterator(empty)->path();
  }
}

// The pages of a document heavy enough to spool a good deal: each page 200
// overlapping ellipses, without the list's brackets.
std::string ellipse_pages(int count) {
  std::string ops;
  for (int i = 0; i < 200; ++i)
    ops += std::string(i ? ", " : "") + "{\"op\": \"ellipse\", \"rect\": [" + std::to_string(i) + ", 0, 500, 700]}";
  std::string pages;
  for (int i = 0; i < count; ++i) pages += std::string(i ? ", " : "") + "{\"ops\": [" + ops + "]}";
  return pages;
}

// The demo printer reinstalled (--replace) while the host is writing a job
// on it: the job goes with the old printer, and the host says so and
// fails, rather than ending well having printed nothing. The document is
// long enough that the job is still being written when the installer,
// started once it is, has ended.
TEST_F(DemoPrinterCommand, AReinstallDuringAPrintFailsThePrint) {
  const std::string bin = MORVA_BIN_DIR;
  const std::string doc = folder_ + "/long.json";
  morva::test::write_file(doc, demo_doc(" \"units\": \"px\"", "[" + ellipse_pages(1000) + "]"));
  const std::string out_file = folder_ + "/host.out", err_file = folder_ + "/host.err";
  std::vector<std::string> all{bin + "/morva-print-host", "--root", root_.path(), doc};
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  DWORD writing = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       !writing && std::chrono::steady_clock::now() < until;) {
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter))
      if ((j.status & JOB_STATUS_SPOOLING) && j.size > 0) writing = j.id;
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const int reinstall = morva::test::run_program(
      {bin + "/morva-install-printer", "--root", root_.path(), "--name", "Morva Demo Printer", "--gfx",
       bin + "/libmorvagfx.so", "--ui", bin + "/libmorvaui.so", "--database", bin + "/../demo_printer/MVDEMO.DDD",
       "--resources", bin + "/morvares.xrs", "--replace"});
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_NE(writing, 0u) << "the host's job was never being written";
  ASSERT_EQ(reinstall, 0);
  const std::string err = morva::test::read_file(err_file), out = morva::test::read_file(out_file);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << out << err;
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("the printer was removed or replaced (a reinstall) while the job was written"), std::string::npos)
      << err;
  EXPECT_TRUE(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).empty());
}

// The programs as a new user tries them: an option's value after "=" as
// after a blank, in every program; the renderer naming the spooler's job
// and its --help short of speed figures; the document's units refusal
// worded; the demo listing each picture once. (A hint's printer name,
// quoted as the shell takes it back: JobsAreCancelledAndMissingSpoolFilesFlagged.)
TEST_F(DemoPrinterCommand, TheProgramsEdgesAsANewUserMeetsThem) {
  const std::string bin = MORVA_BIN_DIR;
  const std::string text = text_file("note.txt", "a line\n");
  ASSERT_EQ(run_host({"--root", root_.path(), "--printer", "Morva Demo Printer", "--text", text}).code, 0);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string out;  // a part of its output
  };
  const std::string spooled = morva::platform::job_spool_file(2);
  const Case with_equals[] = {
      {"morva-print-host",
       {"--root=" + root_.path(), "--printer=Morva Demo Printer", "--ddmid=16=2", "--size=12", "--text=" + text},
       "job 2 spooled\n"},
      {"morva-pdl-render", {spooled, "--out=" + folder_ + "/pages", "--dpi=50", "--pages=1"},
       "page 1 (job 2, 413 x 585 pixels): " + folder_ + "/pages/page-1.png\n"},
      {"morva-print-host", {"--root=" + root_.path(), "--jobs=Morva Demo Printer"}, "job 2\tcomplete\t"},
      {"morva-fax-addresses", {"--root=" + root_.path(), "C:\\fax\\equals.tmp", "--to=0301", "--name=Ann"}, ""},
      {"morva-install-printer",
       {"--root=" + root_.path(), "--name=Second Demo", "--gfx=" + bin + "/libmorvagfx.so",
        "--ui=" + bin + "/libmorvaui.so", "--database=" + bin + "/../demo_printer/MVDEMO.DDD",
        "--resources=" + bin + "/morvares.xrs"},
       "installed printer \"Second Demo\""},
      {"ddd-build",
       {std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json",
        "--patch=" + std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/fax_model.json", folder_ + "/fax-db"},
       ""},
  };
  for (const Case& c : with_equals) {
    SCOPED_TRACE(c.program + " " + c.args[0]);
    const HostRun r = run_host(c.args, false, {}, {bin + "/" + c.program});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  // A file named otherwise names no job.
  fs::copy_file(spooled, folder_ + "/copy.spl");
  const HostRun copy = run_host({folder_ + "/copy.spl", "--no-png", "--dpi", "50"}, false, {}, {bin + "/morva-pdl-render"});
  EXPECT_EQ(copy.out, "page 1 (413 x 585 pixels)\n") << copy.err;
  // The host's help says how large --size prints on A4, as the refusal of
  // one point more names it.
  const HostRun host_help = run_host({"--help"});
  std::smatch a4;
  ASSERT_TRUE(std::regex_search(host_help.out, a4, std::regex("on A4 up to ([0-9]+) \\(([0-9]+) with --margin 0\\)")))
      << host_help.out;
  for (const auto& [margin, largest] : {std::pair<std::string, std::string>{"15", a4[1]}, {"0", a4[2]}}) {
    const HostRun over = run_host({"--root", root_.path(), "--printer", "Morva Demo Printer", "--margin", margin,
                                   "--size", std::to_string(std::stoi(largest) + 1), "--text", text});
    EXPECT_NE(over.err.find("with --margin " + margin + " mm: up to " + largest + " points fit"), std::string::npos)
        << over.err;
  }
  // The renderer's help gives no measured figures (they are in the docs).
  const HostRun help = run_host({"--help"}, false, {}, {bin + "/morva-pdl-render"});
  EXPECT_FALSE(std::regex_search(help.out, std::regex("[0-9.]+ times"))) << help.out;
  const HostRun units = print_file(demo_doc(" \"units\": \"in\""));
  EXPECT_EQ(units.err, "morva-print-host: " + folder_ + "/doc.json:2: \"units\" is one of pt, px, mm\n");
  // The demo's pictures: each file listed once.
  const HostRun pictures = run_host({root_.path()}, false, {}, {bin + "/demo-41-sheet-pictures"});
  ASSERT_EQ(pictures.code, 0) << pictures.err;
  std::set<std::string> listed;
  for (const std::string& line : lines_of(pictures.out)) {
    std::istringstream words(line);
    std::string file;
    if (words >> file && file.ends_with(".png")) EXPECT_TRUE(listed.insert(file).second) << file << " twice";
  }
  EXPECT_TRUE(listed.count("colour-sample.png")) << pictures.out;
}

// Failures of the operating system are told with its reason and the path:
// a spool folder without space, a machine root on a read-only file system.
TEST_F(DemoPrinterCommand, SystemFailuresGiveTheirReasonAndPath) {
  std::string why;
  if (!can_mount_privately(&why)) GTEST_SKIP() << why;
  const std::string pages = ellipse_pages(20);
  const std::string doc_file = folder_ + "/doc.json";
  morva::test::write_file(doc_file, demo_doc(" \"units\": \"px\"", "[" + pages + "]"));
  const std::string host = std::string(MORVA_BIN_DIR) + "/morva-print-host";
  const std::string spool = morva::platform::spool_folder();
  fs::create_directories(spool);
  struct Case {
    std::string mount;
    std::string error;
  } cases[] = {
      {"mount -t tmpfs -o size=16k tmpfs '" + spool + "'", ": the disk holding the spool folder " + spool + " is full ("},
      {"mount --bind '" + root_.path() + "' '" + root_.path() + "' && mount -o remount,bind,ro '" + root_.path() + "'",
       ": the machine root " + root_.path() + " is on a read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mount);
    const HostRun r = run_host({"--", "/bin/sh", "-c", c.mount + " && exec \"$0\" \"$@\"", host, "--root", root_.path(),
                                doc_file},
                               false, {}, {"/usr/bin/unshare", "--mount"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  }
  // The job the full folder cut short is not complete.
  const auto jobs = morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter);
  for (const auto& job : jobs) EXPECT_EQ(job.status & JOB_STATUS_COMPLETE, 0u);
}

// The command on the demo fax device beside the demo printer: its address
// files written with morva-fax-addresses, as a user does.
class DemoFaxCommand : public DemoPrinterCommand {
 protected:
  void SetUp() override {
    DemoPrinterCommand::SetUp();
    std::string error;
    ASSERT_TRUE(morva::gfx_demo::install_demo_fax_printer(MORVA_BIN_DIR, &error)) << error;
  }
  // The address file C:\fax\a.tmp with these numbers and names; none
  // writes a list of no destination (which morva-fax-addresses refuses).
  void write_addresses(const std::vector<std::pair<std::string, std::string>>& to) {
    const bool unsendable = std::any_of(to.begin(), to.end(), [](const auto& d) {
      return d.first.empty() || d.first.find('"') != std::string::npos;
    });
    if (unsendable) {
      // Written by another program: morva-fax-addresses refuses a
      // destination without a number, or with one the job header cannot
      // carry.
      morva::fax::FaxDestinationList* list = morva::fax::FaxList_Create();
      for (const auto& [number, name] : to) {
        morva::fax::FaxDestination d{};
        d.Kind = morva::fax::kFaxKindNumber;
        d.MailboxId = d.RelayId = 1;
        morva::utf8_to_u16(number).copy(d.Number, 40);
        morva::utf8_to_u16(name).copy(d.Name, 40);
        morva::fax::FaxList_Append(list, d);
      }
      morva::test::write_file(root_.file("drive_c/fax/a.tmp"), "");
      ASSERT_TRUE(morva::fax::FaxList_WriteFile(nullptr, nullptr, u"C:\\fax\\a.tmp", list));
      morva::fax::FaxList_Destroy(list);
      return;
    }
    if (to.empty()) {
      std::string error;
      ASSERT_TRUE(morva::fax_addresses::WriteAddressFile(u"C:\\fax\\a.tmp", {u"Hello", u"", {}}, &error)) << error;
      return;
    }
    std::vector<std::string> args{std::string(MORVA_BIN_DIR) + "/morva-fax-addresses", "--root", root_.path(),
                                  "C:\\fax\\a.tmp", "--subject", "Hello"};
    for (const auto& [number, name] : to) args.insert(args.end(), {"--to", number, "--name", name});
    ASSERT_EQ(morva::test::run_program(args), 0);
  }
  std::string fax_doc(const std::string& ddmid) {
    return "{\"printer\": \"Morva Demo Fax\", \"document\": \"Figures\",\n \"ddmid\": {" + ddmid +
           "},\n \"pages\": [{\"ops\": [{\"op\": \"rectangle\", \"rect\": [72, 72, 300, 300]}]}]}";
  }
  // The spool files of the fax device's jobs after `before`, complete or not.
  std::vector<std::string> fax_jobs_after(DWORD before) {
    std::vector<std::string> out;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoFaxPrinter))
      if (j.id > before && (j.status & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED))) out.push_back(read_job(j.id));
    return out;
  }
  DWORD last_fax_job() {
    DWORD last = 0;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoFaxPrinter)) last = std::max(last, j.id);
    return last;
  }
};

// A fax the driver refuses says why, from the driver's own message, not
// the driver entry that failed; a destination that got nothing in a job
// per destination is named with its reason and the command exits 1 though
// the others were sent; a test fax goes to its first destination alone.
TEST_F(DemoFaxCommand, FaxRefusalsAreToldWithTheirReason) {
  const std::string file = folder_ + "/doc.json";
  const std::string nothing = file + ": Figures: The fax was not sent to any destination: ";
  const std::string aborted = "; the job was aborted\n";
  const std::string header_text =
      "its number, F-code, password or relay numbers hold a character other than ASCII, or a quotation mark, a brace "
      "or a control character, which a fax job header cannot carry";
  const std::vector<std::pair<std::string, std::string>> two{{"0301", "Ann"}, {"0302", "Ben"}};
  const std::vector<std::pair<std::string, std::string>> quoted{{"0301", "Ann"}, {"03\"02", "Ben"}, {"0303", "Cid"}};
  const std::vector<std::pair<std::string, std::string>> quoted_first{{"03\"01", "Ann"}, {"0302", "Ben"}};
  const std::vector<std::pair<std::string, std::string>> unnumbered{{"", "Ann"}, {"0302", "Ben"}};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> to;
    std::string ddmid;
    int code;
    std::string err;
    size_t jobs;          // complete jobs spooled
    std::string numbers;  // the @FANU numbers of those jobs, in order
  } cases[] = {
      {"a count other than the file's", two, R"("376": 1, "377": 1, "379": 0, "380": 3)", 1,
       "morva-print-host: " + nothing + "the address file \"C:\\fax\\a.tmp\" holds 2 destinations, but the job's "
       "destination count is 3" + aborted, 0, ""},
      {"an empty list", {}, R"("376": 1, "377": 1, "379": 1, "380": 1)", 1,
       "morva-print-host: " + nothing + "the address file \"C:\\fax\\a.tmp\" holds no destination" + aborted, 0, ""},
      {"a count of 0", {{"0301", "Ann"}}, R"("376": 1, "377": 1, "379": 1, "380": 0)", 1,
       "morva-print-host: " + nothing + "the address file \"C:\\fax\\a.tmp\" holds 1 destination, but the job's "
       "destination count is 0" + aborted, 0, ""},
      {"a count above the device's", {{"0301", "Ann"}}, R"("376": 1, "377": 1, "379": 1, "380": 601)", 1,
       "morva-print-host: " + nothing + "the job's destination count (setting 380) is 601, but the device sends a "
       "fax to at most 600 destinations" + aborted, 0, ""},
      {"a quotation mark, one job for all", quoted, R"("376": 1, "377": 1, "379": 1, "380": 3)", 1,
       "morva-print-host: " + nothing + "the number, F-code, password or relay numbers of these destinations hold a "
       "character other than ASCII, or a quotation mark, a brace or a control character, which a fax job header "
       "cannot carry:\n    Ben" + aborted, 0, ""},
      {"a quotation mark, a job per destination", quoted, R"("376": 1, "377": 1, "379": 0, "380": 3)", 1,
       "morva-print-host: error: Figures: The fax was not sent to:\n    Ben (03\"02): " + header_text + "\n", 2,
       "0301 0303 "},
      {"the first of two refused, a job per destination", quoted_first, R"("376": 1, "377": 1, "379": 0, "380": 2)", 1,
       "morva-print-host: error: Figures: The fax was not sent to:\n    Ann (03\"01): " + header_text + "\n", 1,
       "0302 "},
      {"no number, a job per destination", unnumbered, R"("376": 1, "377": 1, "379": 0, "380": 2)", 1,
       "morva-print-host: error: Figures: The fax was not sent to:\n    Ann: it has no number to send to\n", 1,
       "0302 "},
      {"no number, one job for all", unnumbered, R"("376": 1, "377": 1, "379": 1, "380": 2)", 1,
       "morva-print-host: " + nothing + "these destinations have no number to send to:\n    Ann" + aborted, 0, ""},
      {"the standard cover, the model's file", two, R"("376": 1, "377": 0, "379": 0, "380": 2)", 0, "", 2,
       "0301 0302 "},
      {"a test fax to two destinations", two, R"("376": 1, "377": 1, "381": 1, "380": 2)", 0, "", 1, "0301 "},
      {"a good fax", two, R"("376": 1, "377": 1, "379": 0, "380": 2)", 0, "", 2, "0301 0302 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_addresses(c.to);
    const DWORD before = last_fax_job();
    const HostRun r = print_file(fax_doc(R"("375": "C:\\fax\\a.tmp", )" + c.ddmid));
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, c.err);
    const auto jobs = fax_jobs_after(before);
    EXPECT_EQ(jobs.size(), c.jobs);
    EXPECT_EQ(lines_of(r.out).size(), c.jobs) << r.out;
    std::string numbers;
    for (const std::string& job : jobs)
      for (size_t at = job.find("@FANU="); at != std::string::npos; at = job.find("@FANU=", at + 1))
        numbers += job.substr(at + 6, 4) + " ";
    EXPECT_EQ(numbers, c.numbers);
  }
  // An address file that is not there: named, with where it was looked for.
  const HostRun missing = print_file(fax_doc(R"("375": "C:\\fax\\none.tmp", "376": 1, "377": 1, "380": 1)"));
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "morva-print-host: " + file + ":2: the fax address file C:\\fax\\none.tmp (setting 375) was "
                         "not found (" + root_.path() + "/drive_c/fax/none.tmp): write it with morva-fax-addresses "
                         "before the fax is sent\n");
  // None named at all, a test fax too.
  const HostRun none = print_file(fax_doc(R"("376": 1, "377": 1, "381": 1, "380": 1)"));
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "morva-print-host: " + file + ": a fax is sent to the destinations of its address file, and "
                      "setting 375 names none: write the file with morva-fax-addresses and name it in setting 375\n");
}

// morva-fax-addresses tried as a new user would: a destination without a
// number or with one the job's header cannot carry, a Unix path and a
// folder are refused with the reason; a file written is named by the
// Windows path to give the print and the file that holds it.
TEST_F(DemoFaxCommand, TheAddressFileToolRefusesWhatCannotBeSent) {
  std::filesystem::create_directories(root_.file("drive_c/fax"));
  const std::string tool = std::string(MORVA_BIN_DIR) + "/morva-fax-addresses";
  const struct {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } cases[] = {
      {"no number", {"C:\\fax\\none.tmp", "--to", ""}, 1, "",
       "morva-fax-addresses: destination 1 has no number: give each --to the number to send to\n"},
      {"blanks for a number", {"C:\\fax\\none.tmp", "--to", "0301", "--to", "  ", "--name", "Ben"}, 1, "",
       "morva-fax-addresses: destination 2 (Ben) has no number: give each --to the number to send to\n"},
      {"a Unix path", {"/var/fax/list.tmp", "--to", "0301"}, 1, "",
       "morva-fax-addresses: /var/fax/list.tmp is not a whole Windows path: name the file as the driver reads it, "
       "such as C:\\fax\\list.tmp (the drive C: is the folder drive_c of the machine root)\n"},
      {"a folder", {"C:\\fax", "--to", "0301"}, 1, "",
       "morva-fax-addresses: C:\\fax cannot be written (" + root_.file("drive_c/fax") + ": Is a directory)\n"},
      // What the job's header cannot carry is refused as the file is
      // written, not left for the print to refuse.
      {"a quotation mark", {"C:\\fax\\none.tmp", "--to", "03\"01", "--name", "Ann"}, 1, "",
       "morva-fax-addresses: the number \"03\"01\" of destination 1 (Ann) holds a quotation mark, which a fax "
       "job's header cannot carry\n"},
      {"wide digits", {"C:\\fax\\none.tmp", "--to", "0301", "--to", "\xef\xbc\x90\xef\xbc\x93"}, 1, "",
       "morva-fax-addresses: the number \"\xef\xbc\x90\xef\xbc\x93\" of destination 2 holds the character "
       "U+FF10 (\xef\xbc\x90), not ASCII, which a fax job's header cannot carry\n"},
      {"a file", {"c:\\fax\\list.tmp", "--to", "0301"}, 0,
       "C:\\fax\\list.tmp: 1 destination (the file " + root_.file("drive_c/fax/list.tmp") + ")\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"--root", root_.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun r = run_host(args, false, {}, {tool});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(root_.file("drive_c/fax/none.tmp")));
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/drive_c/var"));
}

// A fax cover is set in the printer's own fonts: a character of a name the
// code page or those fonts lack (a Japanese name) is drawn from an installed
// face that has it, in its place on the line; one no face has is printed as
// "?" and named on stderr.
TEST_F(DemoFaxCommand, CoverCharactersTheFontsLackComeFromAFaceThatHasThem) {
  write_addresses({{"0301", "\xe7\x94\xb0\xe4\xb8\xad Ann"}});  // 田中
  const DWORD before = last_fax_job();
  // The sender: "Ann", Tamil KA (no installed face has it), 山.
  const HostRun r = print_file(
      fax_doc(R"("375": "C:\\fax\\a.tmp", "376": 1, "377": 1, "379": 0, "380": 1, "1820": "Ann \u0b95\u5c71")"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "morva-print-host: warning: " + folder_ +
                       "/doc.json: the fax cover: no installed font has U+0B95 (\xe0\xae\x95); printed as \"?\"\n");
  const auto jobs = fax_jobs_after(before);
  ASSERT_EQ(jobs.size(), 1u);
  const auto decoded = morva::tools::DecodeSpoolFile(reinterpret_cast<const std::uint8_t*>(jobs[0].data()),
                                                     jobs[0].size());
  ASSERT_TRUE(decoded.ok) << decoded.error;
  // 田, 中 and 山 as glyph stencils, nothing else in the job is one.
  size_t stencils = 0;
  for (const auto& item : decoded.items)
    if (item.kind == morva::tools::PdlItem::Operator && item.text == "Cp") ++stencils;
  EXPECT_EQ(stencils, 3u);
}

// The driver's warning comes beside the host's own, in the order they
// came, with --quiet too (which silences the progress line alone): a page
// that asks for Letter in an A4 document prints on A4 and says so.
TEST_F(DemoPrinterCommand, TheDriversWarningsComeBesideTheHostsOwn) {
  const std::string json = demo_doc(" \"devmode\": {\"dmCopies\": 1000}",
                                    R"([{"ops": []}, {"devmode": {"dmPaperSize": 1}, "ops": []}])");
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--quiet"}}) {
    SCOPED_TRACE(extra.empty() ? "" : extra[0]);
    const HostRun r = print_file(json, extra);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err,
              "morva-print-host: warning: DEVMODE field dmCopies 1000 is not taken by the printer's driver; 1 is used\n"
              "morva-print-host: warning: A page of this document asks for the paper Letter, but the document prints "
              "every page on the paper it began with.\n    The page is printed on A4.\n");
    EXPECT_EQ(lines_of(r.out).size(), 1u) << r.out;
  }
}

// The demo printer keeps its colour mode in a setting of its own (270):
// a document's dmColor other than that mode gets the warning the other
// DEVMODE fields get, naming what is used; one the mode already has none.
TEST_F(DemoPrinterCommand, ADmColorTheDriverDoesNotTakeIsNamed) {
  const HostRun mono = print_file(demo_doc(" \"devmode\": {\"dmColor\": 1}"));
  EXPECT_EQ(mono.code, 0) << mono.err;
  EXPECT_EQ(mono.err,
            "morva-print-host: warning: DEVMODE field dmColor 1 is not taken by the printer's driver; 2 (colour) is "
            "used\n");
  const HostRun colour = print_file(demo_doc(" \"devmode\": {\"dmColor\": 2}"));
  EXPECT_EQ(colour.code, 0) << colour.err;
  EXPECT_EQ(colour.err, "");
}

// A locked print takes its identifier and code from the document: they
// are the user's own settings, stored for the user as the document sheet
// stores them, and reach the job header. One without them could never be
// released at the printer: refused with the reason, nothing spooled or
// stored. A stored job's user box name reaches the header too.
TEST_F(DemoPrinterCommand, ALockedPrintCarriesItsIdentifierAndCode) {
  const std::string file = folder_ + "/doc.json";
  const std::string held =
      ":3: setting 334 (job type) 1, a locked print, is held at the printer until its identifier and code are entered "
      "there: give ";
  struct Case {
    const char* what;
    std::string ddmid;
    std::string err;  // empty: printed
    std::vector<std::string> header;
    std::string document = "Memo";
  } cases[] = {
      {"no identifier, no code", R"("334": 1)", held + "setting 5129 (identifier) and setting 5130 (code) too", {}},
      {"no code", R"("334": 1, "5129": "anna")", held + "setting 5130 (code) too", {}},
      {"a code too long", R"("334": 1, "5129": "anna", "5130": "12345")",
       ":3: setting 5130 takes a text of at most 4 characters, not \"12345\"", {}},
      // Texts the header cannot carry: the job could never be released.
      {"a brace in the identifier", R"("334": 1, "5129": "an{na", "5130": "1234")",
       ":3: setting 5129 (identifier) \"an{na\" holds {, which the printer's job header cannot carry (a job with it "
       "could never be released at the printer)",
       {}},
      {"a quotation mark in the user box", R"("334": 3, "1831": "bo\"x")",
       ":3: setting 1831 (user box) \"bo\"x\" holds \", which the printer's job header cannot carry (a job with it "
       "could never be released at the printer)",
       {}},
      {"both", R"("334": 1, "5129": "anna", "5130": "1234")", "",
       {"@PJL SET JOBATTR=\"@LKID=anna\"", "@PJL SET JOBATTR=\"@LKCD=1234\"",
        "@PJL COMMENT QZJOBINFO STOREDJOBTYPE=SECURITY"}},
      // The user's stored identifier and code serve the next locked print.
      {"stored before", R"("334": 1)", "",
       {"@PJL SET JOBATTR=\"@LKID=anna\"", "@PJL SET JOBATTR=\"@LKCD=1234\""}},
      {"a stored job", R"("334": 3, "1831": "box7")", "",
       {"@PJL SET JOBATTR=\"@UBOX=box7\"", "@PJL COMMENT QZJOBINFO STOREDJOBTYPE=PERSONALBOX"}},
      // Handling 1 names the user box after the document instead.
      {"a stored job in the document's box", R"("334": 3, "335": 1, "1831": "box7")", "",
       {"@PJL SET JOBATTR=\"@UBOX=Memo\"", "@PJL COMMENT QZJOBINFO STOREDJOBTYPE=PERSONALBOX"}},
      // A name the box cannot take would strand the job where no one finds it.
      {"a document's name longer than a box name", R"("334": 3, "335": 1, "1831": "box7")",
       ": A stored job (setting 334 = 3) is kept at the printer in a "
       "user box named by the document's name (setting 335 = 1), but the document's name \"Quarterly report\" has "
       "16 characters, and a box name takes at most 12: give setting 1831 (user box) with setting 335 = 0, or a "
       "shorter name; the job could never be found at the printer, and is not printed; the job was aborted",
       {},
       "Quarterly report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = demo_jobs();
    const HostRun r = print_file(demo_doc(" \"document\": \"" + c.document + "\", \"ddmid\": {\n" + c.ddmid + "}"));
    if (!c.err.empty()) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, "morva-print-host: " + file + c.err + "\n");
      EXPECT_EQ(demo_jobs(), before);
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(demo_jobs(), before + 1);
    const std::vector<std::string> lines =
        lines_of(read_job(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).back().id));
    for (const std::string& line : c.header)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The code is the locked print's alone.
    if (c.ddmid.find("\"334\": 3") != std::string::npos) {
      for (const std::string& line : lines) EXPECT_EQ(line.find("@LKCD="), std::string::npos) << line;
    }
  }
}


// Every text from outside the driver that the job stream carries outside
// its PJL header (the document name in the identification comment, the
// store name, the annotation before the pages and on each page) goes out
// with its control characters made '?': no name ends its operator, starts
// a UEL or a PJL line. In the comment, its own delimiters (quotes and
// brackets) are replaced too, so that a name never reads as another field.
TEST_F(DemoPrinterCommand, NamesNeverEndTheirOperatorOrTheLanguage) {
  struct Name {
    const char* what;
    std::u16string text;
    std::string in_comment;  // the name as the first comment carries it
  } const names[] = {
      {"a UEL with PJL commands", u"x\x1b%-12345X@PJL SET COPIES=99\r\n@PJL ENTER LANGUAGE=VANTIQ\r\n",
       "x?%-12345X@PJL SET COPIES=99??@PJL ENTER LANGUAGE=VANTIQ??"},
      {"quotes and brackets", u"a\"b][c[\"", "a'b)(c('"},
      {"controls, DEL and C1 controls", u"t\tb\bn\x7f" u"c\x85" u"d\x9b" u"e", "t?b?n?c?d?e"},
      {"a lone surrogate", u"s\xd800" u"t\xdc00", "s\xef\xbf\xbdt\xef\xbf\xbd"},
      // Lookalikes of the code pages: fullwidth brackets and quote, the
      // yen sign and overline (best fit '\' and '~' in 932), curly quotes
      // (1252's own bytes 0x93, 0x94), the symbol for escape.
      {"lookalikes", u"\xff3b\xff02\xff3d\x00a5\x203e\x201c\x201d\x241b",
       "\xef\xbc\xbb\xef\xbc\x82\xef\xbc\xbd\xc2\xa5\xe2\x80\xbe\xe2\x80\x9c\xe2\x80\x9d\xe2\x90\x9b"},
  };
  struct Text {
    const char* what;
    std::string ddmid;  // the settings that put the text into the stream
    WORD id;            // its DDMID, 0 for the document name
  } const texts[] = {
      {"document name", "", 0},
      {"store name", R"("336": 1, "1829": "C:\\store")", 338},
      {"annotation", R"("339": 1)", 340},
  };
  fs::create_directories(root_.path() + "/drive_c/store");
  for (const Text& t : texts) {
    for (const Name& n : names) {
      SCOPED_TRACE(std::string(t.what) + ", " + n.what);
      Document doc;
      std::string error;
      ASSERT_TRUE(morva::print_host::parse_document(demo_doc(" \"document\": \"Memo\", \"ddmid\": {" + t.ddmid + "}"),
                                                    "doc.json", folder_, &doc, &error))
          << error;
      if (t.id) doc.ddmid[t.id] = morva::u16_to_utf8(n.text.substr(0, 8));
      else doc.name = n.text;
      const PrintResult r = morva::print_host::print_document(doc);
      // A store name no file may have is refused as a file name.
      if (!r.ok && t.id == 338 && r.error.find("The print job file could not be saved.") != std::string::npos) continue;
      ASSERT_TRUE(r.ok) << r.error;
      const std::string spool = morva::test::read_file(morva::platform::job_spool_file(r.job_id));
      size_t uels = 0;
      for (size_t at = spool.find("\x1b%-12345X"); at != std::string::npos; at = spool.find("\x1b%-12345X", at + 1))
        ++uels;
      EXPECT_EQ(uels, 2u);
      const auto decoded = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(r.job_id));
      ASSERT_TRUE(decoded.ok) << decoded.error;
      std::string first_comment;
      size_t texts_seen = 0;
      for (const auto& item : decoded.items) {
        if (item.kind != morva::tools::PdlItem::Operator) continue;
        if (item.text != "EP" && item.text != "EE" && item.text != "EH" && item.text != "Eg") continue;
        for (const auto& v : item.operands) {
          if (v.kind != morva::tools::PdlValue::Bytes) continue;
          const std::string bytes = spool.substr(v.offset, static_cast<size_t>(v.i));
          ++texts_seen;
          for (unsigned char c : bytes) EXPECT_FALSE(c < 0x20 || c == 0x7F) << item.text << " " << bytes;
          if (item.text == "EP" && first_comment.empty()) first_comment = bytes;
        }
      }
      if (t.id) continue;
      // "[time][name][port]" between quotes.
      const size_t name_at = first_comment.find("][") + 2;
      ASSERT_NE(name_at, std::string::npos + 2) << first_comment;
      EXPECT_EQ(first_comment.substr(name_at, n.in_comment.size() + 1), n.in_comment + "]") << first_comment;
      EXPECT_EQ(std::count(first_comment.begin(), first_comment.end(), '"'), 2) << first_comment;
      EXPECT_EQ(std::count(first_comment.begin(), first_comment.end(), '['), 3) << first_comment;
      EXPECT_EQ(std::count(first_comment.begin(), first_comment.end(), ']'), 3) << first_comment;
      EXPECT_GE(texts_seen, 3u);
    }
  }
}

// A name the host tells the user about (a store name that is no file name,
// one too long for its setting, a document name in the job list) reaches
// the terminal with its control characters written as \u001b and the
// like: no ESC, BEL, DEL or C1 control of it moves the cursor or clears the
// screen.
TEST_F(DemoPrinterCommand, NamesReachTheTerminalWithTheirControlsEscaped) {
  fs::create_directories(root_.path() + "/drive_c/store");
  auto raw_control = [](const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
      if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
          static_cast<unsigned char>(text[i + 1]) <= 0x9F)
        return true;
    }
    return false;
  };
  struct Case {
    const char* what;
    std::string settings;  // JSON members of the document
    std::string shown;     // what the terminal shows of the name
  } const cases[] = {
      // The driver cannot make the file: its message quotes the path.
      {"a store name with a slash",
       R"("document": "Kept", "ddmid": {"336": 1, "338": "a\u001b[2J/b\u0007", "1829": "C:\\store"})",
       R"(C:\store\a\u001b[2J/b\u0007.PRN)"},
      {"a store name with C1 controls and DEL",
       R"("document": "Kept", "ddmid": {"336": 1, "338": "c\u009b2J/\u007fd", "1829": "C:\\store"})",
       R"(C:\store\c\u009b2J/\u007fd.PRN)"},
      // Refused by the host before printing: too long for its setting.
      {"a store name too long",
       R"("document": "Kept", "ddmid": {"336": 1, "338": "\u001b]0;title\u0007xyz", "1829": "C:\\store"})",
       R"("\u001b]0;title\u0007xyz")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostRun r = print_file(demo_doc(" \"units\": \"px\", " + c.settings));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    EXPECT_FALSE(raw_control(r.err)) << r.err;
    EXPECT_FALSE(raw_control(r.out)) << r.out;
  }
  // A job whose document name holds controls is listed with them escaped.
  const HostRun printed = print_file(demo_doc(R"( "document": "bell\u0007\u001b[31mred")"));
  ASSERT_EQ(printed.code, 0) << printed.err;
  const HostRun jobs = run_host({"--root", root_.path(), "--jobs", "Morva Demo Printer"});
  EXPECT_EQ(jobs.code, 0) << jobs.err;
  EXPECT_NE(jobs.out.find(R"(bell\u0007\u001b[31mred)"), std::string::npos) << jobs.out;
  std::string without_tabs = jobs.out;
  std::replace(without_tabs.begin(), without_tabs.end(), '\t', ' ');
  EXPECT_FALSE(raw_control(without_tabs)) << jobs.out;
}

// A spool file as a listing of its items, the time stamps of the job's
// comments masked: two prints of one document list the same.
std::string masked_listing(const std::string& spool) {
  const auto d = morva::tools::DecodeSpoolFile(reinterpret_cast<const std::uint8_t*>(spool.data()), spool.size());
  if (!d.ok) return "undecodable: " + d.error;
  std::string out;
  for (const auto& i : d.items) {
    out += std::to_string(i.kind) + " " + i.text;
    if (i.kind != morva::tools::PdlItem::Operator) out += spool.substr(i.offset, i.length);
    for (const auto& v : i.operands)
      out += v.kind == morva::tools::PdlValue::Bytes ? spool.substr(v.offset, static_cast<size_t>(v.i))
             : " " + (v.kind == morva::tools::PdlValue::Real ? std::to_string(v.f) : std::to_string(v.i));
    out += "\n";
  }
  static const std::regex stamps(R"(\d{4},\d\d/\d\d,\d\d:\d\d:\d\d|\d+ms|EP \d+)");
  return std::regex_replace(out, stamps, "#");
}

// A write of the driver's own files that fails for want of space (the
// recording of a job that plays its pages back or decides its colour page
// by page, the image temp file a JPEG is coded through, the file a stored
// job is kept in) asks whether to try again; the spooler refusing bytes
// asks nothing. Every write of every file the job writes fails once in
// turn, in every layout: Cancel stops the job and leaves no complete job;
// OK tries again, and the job prints as one that met no fault.
TEST_F(DemoPrinterCommand, CancelledWritesStopTheJobAndRetriedOnesPrintIt) {
  const std::string store = root_.path() + "/drive_c/store";
  fs::create_directories(store);
  std::vector<unsigned char> rgba;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      rgba.insert(rgba.end(), {static_cast<unsigned char>(x * 5), static_cast<unsigned char>(y * 5),
                               static_cast<unsigned char>((x * y) % 251), 255});
  ASSERT_TRUE(write_rgba_png(folder_ + "/photo.png", 48, 48, rgba));
  std::string pages;
  for (int p = 0; p < 3; ++p) {
    std::string ops = R"({"op": "image", "file": "photo.png", "rect": [600, 100, 840, 340]})";
    for (int i = 0; i < 200; ++i)
      ops += ", {\"op\": \"ellipse\", \"rect\": [" + std::to_string(i + p) + ", 0, 500, 700]}";
    pages += std::string(p ? ", " : "") + "{\"ops\": [" + ops + "]}";
  }
  struct Layout {
    const char* what;
    std::string ddmid;
  } const layouts[] = {
      {"pages in order", ""},
      {"pages played last first", R"("1312": 1)"},
      {"automatic colour", R"("270": 0)"},
      {"a photo coded as JPEG", R"("330": 2)"},
      {"a stored job", R"("336": 1, "338": "kept", "1829": "C:\\store")"},
  };
  DWORD last = 0;
  auto new_jobs = [&] {
    std::vector<morva::platform::SpoolJob> jobs;
    for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter))
      if (j.id > last) jobs.push_back(j);
    for (const auto& j : jobs) last = std::max(last, j.id);
    return jobs;
  };
  auto complete = [](const morva::platform::SpoolJob& j) { return (j.status & JOB_STATUS_COMPLETE) != 0; };
  // Whether a fault armed before a print is still waiting: the job made
  // fewer writes than it was to pass.
  const std::string probe_file = folder_ + "/probe";
  auto fault_unused = [&] {
    const std::u16string name = morva::platform::windows_path(probe_file);
    HANDLE f = CreateFileW(reinterpret_cast<LPCWSTR>(name.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    const BOOL wrote = WriteFile(f, "x", 1, &n, nullptr);
    CloseHandle(f);
    morva::platform::inject_file_write_failure(0, 0, 0);
    return !wrote;
  };
  for (const Layout& l : layouts) {
    Document doc;
    std::string error;
    ASSERT_TRUE(morva::print_host::parse_document(
        demo_doc(" \"units\": \"px\", \"ddmid\": {" + l.ddmid + "}", "[" + pages + "]"), "doc.json", folder_, &doc,
        &error))
        << error;
    morva::platform::reset_message_boxes();
    new_jobs();
    const PrintResult plain = morva::print_host::print_document(doc);
    ASSERT_TRUE(plain.ok) << l.what << ": " << plain.error;
    const std::string spooled = morva::test::read_file(morva::platform::job_spool_file(plain.job_id));
    const std::string expected = masked_listing(spooled);
    ASSERT_EQ(new_jobs().size(), 1u) << l.what;
    ASSERT_TRUE(morva::platform::message_box_log().empty()) << l.what;
    int asked = 0;
    for (int skip = 0;; ++skip) {
      ASSERT_LT(skip, 1000) << l.what << ": the job's writes never ran out";
      bool past_the_end = false;
      for (INT answer : {IDOK, IDCANCEL}) {
        const std::string what =
            std::string(l.what) + ", write " + std::to_string(skip + 1) + (answer == IDOK ? ", OK" : ", Cancel");
        morva::platform::reset_message_boxes();
        morva::platform::set_message_box_handler([answer](const morva::platform::MessageBoxRecord&) { return answer; });
        // The write fails once: OK finds the space there again.
        morva::platform::inject_file_write_failure(ERROR_DISK_FULL, skip, 1);
        const PrintResult r = morva::print_host::print_document(doc);
        past_the_end = fault_unused();
        const auto boxes = morva::platform::message_box_log();
        morva::platform::reset_message_boxes();
        const auto jobs = new_jobs();
        if (past_the_end) {
          EXPECT_TRUE(boxes.empty()) << what;
          EXPECT_TRUE(r.ok) << what << ": " << r.error;
          break;
        }
        ASSERT_LE(boxes.size(), 1u) << what;
        // A write that asks nothing either failed the job or went through.
        const bool cancelled = answer == IDCANCEL && boxes.size() == 1;
        if (!boxes.empty()) {
          EXPECT_NE(boxes[0].text.find(u"Press Cancel to stop printing."), std::u16string::npos) << what;
          asked += answer == IDOK;
        }
        if (cancelled || !r.ok) {
          EXPECT_FALSE(r.ok) << what;
          for (const auto& j : jobs) EXPECT_FALSE(complete(j)) << what << ": job " << j.id;
          continue;
        }
        ASSERT_EQ(jobs.size(), 1u) << what;
        EXPECT_TRUE(complete(jobs[0])) << what;
        EXPECT_EQ(masked_listing(morva::test::read_file(morva::platform::job_spool_file(jobs[0].id))), expected)
            << what;
      }
      if (past_the_end) break;
    }
    // Every layout writes files of the driver's own (the photo's image temp
    // file at least).
    EXPECT_GT(asked, 0) << l.what;
    // The spooler refusing bytes (its disk full) at the job's start, middle
    // and end (before its last block, whose comment's length varies with
    // the time taken): the job fails and is not left complete.
    for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{spooled.size() / 2}, std::uint64_t{spooled.size() - 64}}) {
      morva::platform::inject_spool_fault(morva::platform::SpoolFault::disk_full, limit);
      const PrintResult r = morva::print_host::print_document(doc);
      morva::platform::clear_spool_faults();
      EXPECT_FALSE(r.ok) << l.what << ", spooler full at " << limit;
      for (const auto& j : new_jobs()) EXPECT_FALSE(complete(j)) << l.what << ", spooler full at " << limit;
    }
    morva::platform::reset_message_boxes();
  }
}

// The driver's resource file cut short in place by another program while a
// job prints (cp of a smaller file over it): the driver's next read of it
// finds zeros rather than ending the process, and the job ends with the
// reason; no complete job is left. Installed again (written beside the
// file and renamed), the file prints the next job.
TEST_F(DemoPrinterCommand, AResourceFileCutShortEndsTheJobWithTheReason) {
  std::string resources;
  for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
    if (entry.path().filename() == "morvares.xrs") resources = entry.path().string();
  ASSERT_FALSE(resources.empty());
  const std::string kept = morva::test::read_file(resources);
  // The second page asks for another paper: the driver words its warning
  // from the resource file, after the cut.
  const std::string doc_file = folder_ + "/doc.json";
  morva::test::write_file(doc_file,
                          demo_doc(" \"units\": \"px\"", R"([{"ops": []}, {"devmode": {"dmPaperSize": 1}, "ops": []}])"));
  Document doc;
  std::string error;
  ASSERT_TRUE(morva::print_host::check_document(doc_file, &doc, &error)) << error;
  const auto cut = [&](size_t done, size_t) {
    if (done == 1) {
      ASSERT_EQ(morva::test::run_program({"/usr/bin/truncate", "-s", "256", resources}), 0);
    }
  };
  const PrintResult r = morva::print_host::print_document_file(doc, cut);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(": the driver's file " + resources +
                         " was cut short while the job printed (another program wrote over it in place); the job "
                         "was aborted"),
            std::string::npos)
      << r.error;
  for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter))
    EXPECT_EQ(j.status & JOB_STATUS_COMPLETE, 0u);
  // Put back as the installer puts it: beside, then renamed over.
  morva::test::write_file(resources + ".new", kept);
  ASSERT_EQ(std::rename((resources + ".new").c_str(), resources.c_str()), 0);
  const HostRun again = print_file(demo_doc(" \"units\": \"px\""));
  EXPECT_EQ(again.code, 0) << again.err;
}

// A stamp and a print header in their default Latin faces print Japanese
// from a face that has it; what no face has (an emoji) is named wherever
// it was drawn.
TEST_F(DemoPrinterCommand, StampsAndHeadersNameTheCharactersPrintedAsBoxes) {
  const HostRun r = print_file(demo_doc(
      " \"document\": \"\u5831\u544a \\ud83d\\ude80\",\n \"ddmid\": {\"297\": \"Mark\", \"299\": \"\u79d8 \\ud83d\\udd12\", "
      "\"1288\": 0, \"1286\": 0, \"303\": 514, \"1298\": 1, \"353\": 257}"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "morva-print-host: warning: " + folder_ +
                       "/doc.json: no installed font has U+1F512 (\xF0\x9F\x94\x92), U+1F680 (\xF0\x9F\x9A\x80); "
                       "printed as boxes\n");
}

// A timed print carries its start in the header, the next time the clock
// shows the hour and minute; a time the clock never shows is refused and
// nothing is spooled.
TEST_F(DemoPrinterCommand, ATimedPrintCarriesItsStartAndRefusesTimesOffTheClock) {
  const std::string file = folder_ + "/doc.json";
  const size_t before = demo_jobs();
  const HostRun r = print_file(demo_doc(R"( "ddmid": {"334": 4, "451": 8, "452": 30})"));
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(demo_jobs(), before + 1);
  const std::vector<std::string> lines =
      lines_of(read_job(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).back().id));
  const std::regex start(R"re(@PJL SET JOBATTR="@DLST=\d{4}:\d\d:\d\d:08:30")re");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, start); }))
      << ::testing::PrintToString(lines);
  struct Refused {
    const char* ddmid;
    std::string err;
  } const refused[] = {
      {R"("334": 4, "451": 25, "452": 0)", ":3: setting 451 (hour of the timed print) takes 0 to 23, not 25 (the printer's driver would use 0)"},
      {R"("334": 4, "451": 8, "452": 61)", ":3: setting 452 (minute of the timed print) takes 0 to 59, not 61 (the printer's driver would use 0)"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.ddmid);
    const HostRun bad = print_file(demo_doc(std::string(" \"ddmid\": {\n") + c.ddmid + "}"));
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "morva-print-host: " + file + c.err + "\n");
    EXPECT_EQ(demo_jobs(), before + 1);
  }
}

// A temporary file of the driver that cannot be written (its folder full):
// the driver asks whether to try again, which the host answers OK by
// default; asked the same again at once, it answers Cancel, so that the job
// ends with the driver's word instead of trying for ever.
TEST_F(DemoPrinterCommand, AWriteThatKeepsFailingEndsTheJob) {
  std::string why;
  if (!can_mount_privately(&why)) GTEST_SKIP() << why;
  ASSERT_TRUE(morva::platform::set_machine_setting("env.TMP", "C:\\full"));
  const std::string full = root_.path() + "/drive_c/full";
  fs::create_directories(full);
  const std::string pages = ellipse_pages(6);
  const std::string doc_file = folder_ + "/doc.json";
  morva::test::write_file(doc_file, demo_doc(" \"units\": \"px\", \"ddmid\": {\"1312\": 1}", "[" + pages + "]"));
  const std::string host = std::string(MORVA_BIN_DIR) + "/morva-print-host";
  const HostRun r = run_host({"--mount", "--", "/bin/sh", "-c",
                              "mount -t tmpfs -o size=16k tmpfs '" + full + "' && exec \"$0\" \"$@\"", host, "--root",
                              root_.path(), doc_file},
                             false, {}, {"/usr/bin/timeout", "120", "/usr/bin/unshare"});
  morva::platform::set_machine_setting("env.TMP", "");
  EXPECT_EQ(r.code, 1) << r.err;
  const std::string box =
      "The print job file could not be written.\n    Make sure that drive C has enough free space.\n    Press OK to "
      "try again.\n    Press Cancel to stop printing.";
  const std::string warning = "morva-print-host: warning: " + box + " (answered OK)\n";
  const std::string error = ": " + box + " (answered Cancel); the job was aborted\n";
  ASSERT_TRUE(starts(r.err, warning + "morva-print-host: " + doc_file + ": page ")) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), error.size())), error) << r.err;
  // Cancel stopped the job: none is left complete.
  for (const auto& j : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter))
    EXPECT_EQ(j.status & JOB_STATUS_COMPLETE, 0u) << j.id;
}

}  // namespace

// A model that collates copies in the printer or the driver, built with
// ddd-build and installed by morva-install-printer with its own defaults:
// copies the user asks uncollated (by DDMID or by dmCollate) carry
// "@PJL SET QTY=1" after the copy count, so that the printer repeats each
// page; collated copies do not. A model whose database gives its language
// version (setting 8205) prints at that version from its first job, and at
// 0x01010903 or later the driver makes collated copies itself (one copy in
// the header, the pages sent again).
TEST_F(PrintHostCommand, UncollatedCopiesOnACollatingModelAreTheUsers) {
  const std::string bin = MORVA_BIN_DIR;
  const struct {
    long bits;       // 0x20000 alone: the printer collates; with 0x10000 the driver may
    long version;    // the database's default of setting 8205; 0: no such item
    const char* version_line;
    bool driver_collates;
  } models[] = {
      {0x20000L, 0, "%QZVKM-1.5.1%", false},
      {0x30000L, 0, "%QZVKM-1.5.1%", false},
      {0x30000L, 0x01010902L, "%QZVKM-1.9.2%", false},
      {0x30000L, 0x01020000L, "%QZVKM-2.0.0%", true},
  };
  int n = 0;
  for (const auto& m : models) {
    SCOPED_TRACE(std::to_string(m.bits) + " " + std::to_string(m.version));
    const std::string db = folder_ + "/db" + std::to_string(++n), description = db + ".json";
    std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
    nlohmann::json d = nlohmann::json::parse(in);
    d["main"]["fields"]["26"] = 0x1040000L | m.bits;
    if (m.version) {
      d["main"]["records"].push_back({{"kind", 4}, {"id", 8205}, {"name", "Language Version"}, {"default", 1},
                                      {"choices", {4500}}, {"name2", "Language Version"}});
      d["main"]["records"].push_back(
          {{"kind", 14}, {"id", 4500}, {"name", "Version"}, {"value", {{"type", 5}, {"value", m.version}}}});
    }
    morva::test::write_file(description, d.dump());
    const HostRun built = run_host({description, db}, false, {}, {bin + "/ddd-build"});
    ASSERT_EQ(built.code, 0) << built.err;
    // Each model replaces the one before, whose database file has its name.
    const std::string printer = "Collating Printer";
    const HostRun installed =
        run_host({"--root", root_.path(), "--replace", "--name", printer, "--driver-name", "Collating Driver",
                  "--gfx", bin + "/libmorvagfx.so", "--ui", bin + "/libmorvaui.so", "--database", db + "/MVDEMO.DDD",
                  "--resources", bin + "/morvares.xrs"},
                 false, {}, {bin + "/morva-install-printer"});
    ASSERT_EQ(installed.code, 0) << installed.err;
    const struct {
      std::string settings;
      bool uncollated;
    } cases[] = {
        {R"("ddmid": {"12": 2, "18": 0})", true},
        {R"("devmode": {"dmCopies": 2, "dmCollate": 0})", true},
        {R"("ddmid": {"12": 2, "18": 1})", false},
        {R"("devmode": {"dmCopies": 2, "dmCollate": 1})", false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.settings);
      const HostRun r = print_file("{\"printer\": \"" + printer + "\", " + c.settings +
                                   ", \"pages\": [{\"ops\": []}, {\"ops\": []}]}");
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const auto jobs = morva::platform::spool_jobs(morva::install::from_utf8(printer));
      ASSERT_FALSE(jobs.empty());
      const auto decoded = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(jobs.back().id));
      ASSERT_TRUE(decoded.ok) << decoded.error;
      std::vector<std::string> header, versions;
      for (const auto& i : decoded.items) {
        if (i.kind == morva::tools::PdlItem::HeaderLine) header.push_back(i.text);
        if (i.kind == morva::tools::PdlItem::VersionLine) versions.push_back(i.text);
      }
      ASSERT_FALSE(versions.empty());
      EXPECT_EQ(versions[0], m.version_line);
      const bool by_driver = m.driver_collates && !c.uncollated;
      const auto copies = std::find(header.begin(), header.end(), by_driver ? "@PJL SET COPIES=1" : "@PJL SET COPIES=2");
      ASSERT_NE(copies, header.end());
      EXPECT_EQ(std::count(header.begin(), header.end(), "@PJL SET QTY=1"), c.uncollated ? 1 : 0);
      if (c.uncollated) EXPECT_EQ(copies + 1 != header.end() ? *(copies + 1) : "", "@PJL SET QTY=1");
      // The driver's copies: each page sent twice, in order.
      EXPECT_EQ(decoded.summary.pages, by_driver ? 4u : 2u);
    }
  }
}
