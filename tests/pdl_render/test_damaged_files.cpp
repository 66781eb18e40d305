// Spool files cut short or damaged: the pages before the fault are drawn,
// the fault is named by page and offset, nothing crashes; the command
// writes the pages it drew and says what went wrong. Crafted files that
// would cost memory or time out of proportion are drawn by the command in
// little memory, and the command's help, progress and output errors.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gfx_print_job.h"
#include "image_test_pictures.h"
#include "pdl_render.h"
#include "png_file.h"
#include "temp_root.h"

extern char** environ;

namespace {

// A job of three pages, printed once for the suite on a root of its own:
// the tests only read its spool file, each damaging a copy of it.
class DamagedFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    printed_root_ = new morva::test::TempRoot;
    morva::test::InstallDemoPrinter();
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Three pages", "units": "px", "pages": [)";
    for (int i = 0; i < 3; ++i)
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "brush", "style": "solid", "color": "#3366CC"},
                         {"op": "fill", "rect": [)" + std::to_string(300 + 500 * i) + R"(, 300, 2000, 2000]}]})";
    const auto r = morva::test::PrintJson(json + "]}", printed_root_->path());
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    job_spool_ = new std::vector<unsigned char>(
        morva::test::ReadSpoolFile(morva::platform::job_spool_file(r.job_id)));
  }
  static void TearDownTestSuite() {
    delete job_spool_;
    job_spool_ = nullptr;
    delete printed_root_;
    printed_root_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(job_spool_, nullptr) << "the three-page job did not print";
    root_ = std::make_unique<morva::test::TempRoot>();
    spool_ = *job_spool_;
    decoded_ = morva::tools::DecodeSpoolFile(spool_.data(), spool_.size());
    for (const auto& i : decoded_.items)
      if (i.kind == morva::tools::PdlItem::Operator && i.text == "Ec") page_begins_.push_back(i.offset);
    ASSERT_EQ(page_begins_.size(), 3u);
  }

  morva::tools::PdlRenderResult Render(const std::vector<unsigned char>& bytes, double dpi = 50) {
    morva::tools::PdlRenderOptions opt;
    opt.dpi = dpi;
    return morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), opt);
  }

  static morva::test::TempRoot* printed_root_;
  static std::vector<unsigned char>* job_spool_;
  std::unique_ptr<morva::test::TempRoot> root_;
  std::vector<unsigned char> spool_;
  morva::tools::PdlDecodeResult decoded_;
  std::vector<std::size_t> page_begins_;
};

morva::test::TempRoot* DamagedFiles::printed_root_ = nullptr;
std::vector<unsigned char>* DamagedFiles::job_spool_ = nullptr;

TEST_F(DamagedFiles, TheWholeFileDrawsEveryPage) {
  auto r = Render(spool_);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.pages.size(), 3u);
  EXPECT_TRUE(r.unknown.empty());
}

// Cut inside page 3 at several places (its operators, its middle, just
// before its end): pages 1 and 2 are drawn, the error names page 3 and an
// offset within the file.
TEST_F(DamagedFiles, AFileCutShortKeepsThePagesBefore) {
  const std::size_t third = page_begins_[2];
  std::size_t end = 0;
  for (const auto& i : decoded_.items)
    if (i.kind == morva::tools::PdlItem::Operator && i.text == "ED" && i.offset > third) end = i.offset;
  ASSERT_NE(end, 0u);
  for (std::size_t cut : {third + 5, third + 40, end}) {
    std::vector<unsigned char> bytes(spool_.begin(), spool_.begin() + static_cast<long>(cut));
    auto r = Render(bytes);
    EXPECT_FALSE(r.ok) << "cut at " << cut;
    EXPECT_EQ(r.pages.size(), 2u) << "cut at " << cut;
    EXPECT_EQ(r.error_page, 3u) << r.error;
    EXPECT_NE(r.error.find("page 3, offset "), std::string::npos) << r.error;
    EXPECT_LE(r.error_offset, cut) << r.error;
  }
}

// An opcode no printer knows in page 2: page 1 is drawn, the error names
// page 2, the offset of the bad opcode and the opcode.
TEST_F(DamagedFiles, AnUnknownOpcodeIsNamedWithItsOffset) {
  std::vector<unsigned char> bytes = spool_;
  std::size_t at = 0;
  for (const auto& i : decoded_.items)
    if (i.kind == morva::tools::PdlItem::Operator && i.text == "CG" && i.offset > page_begins_[1]) {
      at = i.offset;
      break;
    }
  ASSERT_NE(at, 0u);
  bytes[at] = 'Z';
  bytes[at + 1] = 'z';
  auto r = Render(bytes);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.error_offset, at);
  EXPECT_NE(r.error.find("page 2, offset " + std::to_string(at)), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("0x5A7A"), std::string::npos) << r.error;
}

// Every single-byte change of the first page's drawing ends in pages or a
// message, never in a crash or a fault without words.
TEST_F(DamagedFiles, ChangedBytesNeverCrash) {
  for (std::size_t at = page_begins_[0]; at < page_begins_[1]; ++at)
    for (unsigned char v : {0x00, 0xFF}) {
      std::vector<unsigned char> bytes = spool_;
      bytes[at] = v;
      auto r = Render(bytes, 10);
      EXPECT_TRUE(r.ok || !r.error.empty()) << at;
    }
}

// The command: the pages before the fault are written as PNG files, the
// fault goes to the error stream, and the exit status is 1.
TEST_F(DamagedFiles, TheCommandWritesThePagesBeforeTheFault) {
  const std::string cut = root_->path() + "/cut.spl", out_dir = root_->path() + "/pages";
  {
    std::ofstream f(cut, std::ios::binary);
    f.write(reinterpret_cast<const char*>(spool_.data()), static_cast<long>(page_begins_[2] + 10));
  }
  std::string a0 = "morva-pdl-render", a1 = cut, a2 = "--dpi", a3 = "40", a4 = "--out", a5 = out_dir;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
  std::ostringstream out, err;
  EXPECT_EQ(morva::tools::PdlRenderMain(6, argv, out, err), 1);
  EXPECT_TRUE(std::filesystem::exists(out_dir + "/page-1.png"));
  EXPECT_TRUE(std::filesystem::exists(out_dir + "/page-2.png"));
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/page-3.png"));
  EXPECT_NE(err.str().find("page 3, offset"), std::string::npos) << err.str();
  EXPECT_NE(out.str().find("page-2.png"), std::string::npos) << out.str();
}

// Asked for the first page only (as the demo asks), the command draws it
// alone and answers success.
TEST_F(DamagedFiles, TheCommandDrawsTheFirstPagesAskedFor) {
  const std::string whole = root_->path() + "/whole.spl", out_dir = root_->path() + "/first";
  {
    std::ofstream f(whole, std::ios::binary);
    f.write(reinterpret_cast<const char*>(spool_.data()), static_cast<long>(spool_.size()));
  }
  std::string a0 = "morva-pdl-render", a1 = whole, a2 = "--pages", a3 = "1", a4 = "--out", a5 = out_dir;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
  std::ostringstream out, err;
  EXPECT_EQ(morva::tools::PdlRenderMain(6, argv, out, err), 0) << err.str();
  EXPECT_TRUE(std::filesystem::exists(out_dir + "/page-1.png"));
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/page-2.png"));
}

}  // namespace

// ---- crafted files through the installed command ----
//
// Files made byte by byte to cost a renderer memory or time out of all
// proportion to their size, run through the morva-pdl-render program as a
// user runs it. The peak memory of each run is the child's own (its
// resident set, as getrusage reports it).

namespace {

using morva::test::TempRoot;

// A spool file built operator by operator.
struct Spool {
  std::string b;
  Spool& Op(const char* name) { return b.append(name, 2), *this; }
  Spool& U8(int v) { return b.push_back(static_cast<char>(v)), *this; }
  Spool& U16(int v) { return U8((v >> 8) & 0xFF).U8(v & 0xFF); }
  Spool& U32(std::uint32_t v) { return U16(static_cast<int>(v >> 16)).U16(static_cast<int>(v & 0xFFFF)); }
  Spool& F(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return U32(u);
  }
  Spool& Raw(const std::string& s) { return b.append(s), *this; }
  Spool& Page(int paper = 9) { return Op("Ec").U8(3).U8(1).U8(paper); }
  Spool& CustomPage(float w_mm, float h_mm) { return Op("Ec").U8(3).U8(1).U8(0x51).F(w_mm).F(h_mm); }
  Spool& Matrix(std::initializer_list<float> m) {
    Op("Aa");
    for (float v : m) F(v);
    return *this;
  }
  // A filled rectangle in the page's units (points).
  Spool& Box(int l, int t, int r, int bt) { return Op("CG").U16(l).U16(t).U16(r).U16(bt); }
  Spool& Brush(int r, int g, int bl) { return Op("AM").U8(2).U8(4).U8(r).U8(g).U8(bl); }
  // A line through points given as reals.
  Spool& Lines(const std::vector<std::pair<float, float>>& pts) {
    Op("Bb").F(pts[0].first).F(pts[0].second).Op("Bp").U16(static_cast<int>(pts.size() - 1));
    for (std::size_t i = 1; i < pts.size(); ++i) F(pts[i].first).F(pts[i].second);
    return *this;
  }
  // A JPEG image of w x h pixels over a 200-point square at (100, 100).
  Spool& JpegImage(int w, int h, const std::string& jpeg) { return JpegAt(w, h, jpeg, 100, 100, 200, 200); }
  // The same over a rectangle of points from (x, y), its first row at y
  // (a negative height runs its rows down the page).
  Spool& JpegAt(int w, int h, const std::string& jpeg, float x, float y, float width, float height) {
    Op("Cq").F(x).F(y).F(w / width).F(0).F(0).F(h / height).F(0).F(0).U16(w).U16(h);
    U8(0);                                   // no mask
    U8(2).U8(4).U8(1).U8(8).U8(4);           // RGB source, 8 bits, JPEG
    return U32(static_cast<std::uint32_t>(jpeg.size())).Raw(jpeg);
  }
  // The brush: a monochrome 8 x 8 checker pattern of 4 x 4 squares in red, its cells
  // beginning at (ox, oy) in the page's units.
  Spool& CheckerBrush(float ox, float oy) {
    Op("Ao").F(ox).F(oy).U8(2).U8(4).F(0.8f).F(0.1f).F(0.1f).U8(1).U16(8).U16(8);
    for (int i = 0; i < 8; ++i) U8(i < 4 ? 0xF0 : 0x0F);
    return *this;
  }
  // The brush: a blue cross hatch, its cells beginning at (ox, oy).
  Spool& HatchBrush(float ox, float oy) { return Op("An").F(ox).F(oy).U8(2).U8(4).F(0).F(0).F(0.7f).U8(6); }
  // A filled rectangle given by reals.
  Spool& RealBox(float l, float b, float r, float t) { return Lines({{l, b}, {r, b}, {r, t}, {l, t}}).Op("BC").Op("BD"); }
  std::string Job() const {
    return "\x1b%-12345X%QZVKM-1.0.0%\n%WINNT-0A.00,VKMDRV-1.0%\n" + b + "\x1b%-12345X@PJL EOJ\n";
  }
};

// A photo-like JPEG (smooth fields and noise) from libjpeg.
std::string EncodeJpeg(int w, int h) {
  std::vector<morva::test::Rgb> px(static_cast<std::size_t>(w) * h);
  std::uint32_t seed = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      px[static_cast<std::size_t>(y) * w + x] = {static_cast<unsigned char>(x * 255 / w),
                                                 static_cast<unsigned char>(y * 255 / h),
                                                 static_cast<unsigned char>(seed >> 24)};
    }
  // 75: the quality libjpeg's defaults choose.
  return morva::test::jpeg_bytes(w, h, px, 75);
}

// A picture whose rows take a few kinds: each kind's row is made once by
// `fill` (of the row's first y of that kind) and copied for the rest.
class RowsByKind {
 public:
  RowsByKind(int w, std::function<int(int y)> kind, std::function<void(int y, unsigned char* row)> fill)
      : bytes_(static_cast<std::size_t>(w) * 3), kind_(std::move(kind)), fill_(std::move(fill)) {}
  void operator()(int y, unsigned char* row) {
    std::vector<unsigned char>& made = rows_[kind_(y)];
    if (made.empty()) {
      made.resize(bytes_);
      fill_(y, made.data());
    }
    std::memcpy(row, made.data(), bytes_);
  }

 private:
  std::size_t bytes_;
  std::function<int(int y)> kind_;
  std::function<void(int y, unsigned char* row)> fill_;
  std::map<int, std::vector<unsigned char>> rows_;
};

// A JPEG of w x h pixels in four even quadrants of kQuadrant's colours
// (top left, top right, bottom left, bottom right), coded a row at a time
// by libjpeg: a large picture in little memory.
const morva::test::Rgb kQuadrant[4] = {{200, 40, 40}, {40, 160, 40}, {40, 40, 200}, {230, 200, 40}};
std::string QuadrantJpeg(int w, int h) {
  // Every row of a half is the same row.
  RowsByKind rows(w, [&](int y) { return y >= h / 2; }, [&](int y, unsigned char* row) {
    for (int x = 0; x < w; ++x) {
      const morva::test::Rgb& q = kQuadrant[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      row[3 * x] = q.r, row[3 * x + 1] = q.g, row[3 * x + 2] = q.b;
    }
  });
  return morva::test::jpeg_bytes_by_rows(w, h, 75, std::ref(rows));
}

// A page the command wrote, as RGB rows.
struct PagePicture {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * w + x) * 3]; }
};
PagePicture ReadPage(const std::string& path) {
  PagePicture p;
  png_image image;
  if (!morva::test::read_png_file(path, PNG_FORMAT_RGB, &image, &p.rgb)) return p;
  p.w = static_cast<int>(image.width), p.h = static_cast<int>(image.height);
  return p;
}

// The same JPEG with the picture size in its frame header changed.
std::string WithFrameSize(std::string jpeg, int w, int h) {
  const std::size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos) return jpeg;
  jpeg[sof + 5] = static_cast<char>(h >> 8), jpeg[sof + 6] = static_cast<char>(h & 0xFF);
  jpeg[sof + 7] = static_cast<char>(w >> 8), jpeg[sof + 8] = static_cast<char>(w & 0xFF);
  return jpeg;
}

// Points of a zigzag from a fixed seed, within +-scale.
std::vector<std::pair<float, float>> Zigzag(int n, float scale) {
  std::vector<std::pair<float, float>> pts;
  std::uint32_t seed = 11;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const float x = (static_cast<float>(seed >> 16 & 0x7FFF) / 16384.f - 1) * scale;
    seed = seed * 1103515245u + 12345u;
    const float y = (static_cast<float>(seed >> 16 & 0x7FFF) / 16384.f - 1) * scale;
    pts.push_back({x, y});
  }
  return pts;
}

struct Outcome {
  int status = -1;      // exit status; -1 killed or not run
  double peak_mb = -1;  // the command's own peak resident set; -1 unknown
  std::string out, err;
};

// The peak resident set of a process, from its status.
double PeakMb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  return -1;
}

// Runs the installed command in `dir` with its output to files (its error
// stream to a terminal when `tty`) and waits for it. The command is traced
// only to be stopped as it exits, when its own peak memory is read: the
// peak that wait4 reports would include this test's own, taken over at exec.
Outcome RunRender(const std::vector<std::string>& args, const std::string& dir, bool tty = false) {
  Outcome r;
  const std::string out_file = dir + "/.stdout", err_file = dir + "/.stderr";
  std::vector<std::string> argv = {std::string(MORVA_BIN_DIR) + "/morva-pdl-render"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // ASan keeps freed blocks in a quarantine of its own, which is not the
  // program's memory; its leak check cannot run in a traced process.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "quarantine_size_mb=0:detect_leaks=0");
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  int master = -1, slave = -1;
  if (tty && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  const int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd = tty ? slave : open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    if (chdir(dir.c_str()) != 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  if (pid < 0) {
    if (tty) close(master);
    return r;
  }
  int status = 0;
  bool traced = false;
  for (;;) {
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    if (!traced && WSTOPSIG(status) == SIGTRAP) {
      // Stopped at its exec: ask to be stopped at its exit too.
      traced = true;
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      r.peak_mb = PeakMb(pid);
    } else {
      deliver = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = morva::test::read_file(out_file);
  if (tty) {
    // What the command wrote to the terminal waits in its buffer.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<std::size_t>(n));
    close(master);
  } else {
    r.err = morva::test::read_file(err_file);
  }
  return r;
}

constexpr const char* kNoPeak = "this system lets no test trace a child, to read its peak memory as it exits";

// One A4 page's surface at 150 dpi, in MB.
const double kA4Surface150 = 1240.0 * 1754 * 4 / (1024 * 1024);

class CraftedFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = root_.path() + "/" + name;
    morva::test::write_file(path, bytes);
    return path;
  }
  // A job of n A4 pages with a coloured box each.
  static std::string Pages(int n) {
    Spool s;
    for (int i = 0; i < n; ++i) s.Page().Brush(51, 102, 204).Box(100, 100, 300 + i, 500).Op("ED");
    return s.Job();
  }
  Outcome Render(const std::string& file, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {file, "--out", root_.path() + "/out"};
    args.insert(args.end(), more.begin(), more.end());
    return RunRender(args, root_.path());
  }
  TempRoot root_;
};

// 40 pages take no more memory than one: each page is written and let go as
// it ends, on the one surface every page is drawn on. One page costs about
// its surface above a run that draws none.
TEST_F(CraftedFiles, MemoryStaysFlatInThePageCount) {
  const Outcome none = Render(Write("none.spl", Spool{}.Job()));
  const Outcome one = Render(Write("one.spl", Pages(1)));
  const Outcome forty = Render(Write("forty.spl", Pages(40)));
  ASSERT_EQ(none.status, 0) << none.err;
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(forty.status, 0) << forty.err;
  if (none.peak_mb < 0) GTEST_SKIP() << kNoPeak;
  EXPECT_TRUE(std::filesystem::exists(root_.path() + "/out/page-40.png"));
  EXPECT_LE(forty.peak_mb, one.peak_mb + kA4Surface150 / 2) << "1 page " << one.peak_mb << " MB";
  EXPECT_LE(one.peak_mb, none.peak_mb + 1.5 * kA4Surface150) << "no page " << none.peak_mb << " MB";
}

// The file is mapped and let go as it is drawn, not read whole; --pages N
// reads no further than page N (here the file goes on with a gigabyte of
// nothing the decoder could read).
TEST_F(CraftedFiles, TheFileIsReadInStepWithTheDrawing) {
  const Outcome one = Render(Write("one.spl", Pages(1)));
  ASSERT_EQ(one.status, 0) << one.err;
  if (one.peak_mb < 0) GTEST_SKIP() << kNoPeak;

  // 96 MB of annotations inside the second of three pages.
  Spool s;
  s.Page().Brush(200, 0, 0).Box(100, 100, 200, 200).Op("ED").Page();
  const std::string note(65000, 'n');
  for (int i = 0; i < 1500; ++i) s.Op("EH").U16(1).U16(65000).Raw(note);
  s.Brush(0, 200, 0).Box(100, 100, 200, 200).Op("ED").Page().Box(0, 0, 50, 50).Op("ED");
  const Outcome big = Render(Write("big.spl", s.Job()));
  EXPECT_EQ(big.status, 0) << big.err;
  EXPECT_TRUE(std::filesystem::exists(root_.path() + "/out/page-3.png"));
  EXPECT_LE(big.peak_mb, one.peak_mb + 32) << "one page alone " << one.peak_mb << " MB";

  const std::string endless = Write("endless.spl", Pages(3));
  std::filesystem::resize_file(endless, std::filesystem::file_size(endless) + (1ull << 30));
  std::filesystem::remove_all(root_.path() + "/out");
  const Outcome two = Render(endless, {"--pages", "2"});
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_TRUE(std::filesystem::exists(root_.path() + "/out/page-2.png"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/out/page-3.png"));
  EXPECT_LE(two.peak_mb, one.peak_mb + 8) << "one page alone " << one.peak_mb << " MB";
  const Outcome all = Render(endless);
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.err.find("after page 3, offset " + std::to_string(Pages(3).size())), std::string::npos) << all.err;
}

// A 600-dpi page (139 MB of pixels whole) is drawn and written a band of
// rows at a time: the command's peak stays a fraction of the page, and the
// picture holds what lies on every band (boxes from top to bottom).
TEST_F(CraftedFiles, A600DpiPageIsDrawnInBands) {
  const Outcome none = Render(Write("none.spl", Spool{}.Job()), {"--dpi", "600"});
  Spool s;
  s.Page().Brush(51, 102, 204);
  for (int i = 0; i < 16; ++i) s.Box(40 + i * 30, 20 + i * 50, 100 + i * 30, 60 + i * 50);
  s.Lines({{10, 10}, {585, 832}, {10, 832}, {585, 10}}).Op("BD").Op("ED");
  const Outcome page = Render(Write("page.spl", s.Job()), {"--dpi", "600"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.out.find(" x 7016 pixels)"), std::string::npos) << page.out;
  // --no-png draws the same (every band) and writes nothing.
  const std::string dir = root_.path() + "/drawn";
  std::filesystem::create_directories(dir);
  const Outcome drawn = RunRender({root_.path() + "/page.spl", "--dpi", "600", "--no-png"}, dir);
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_NE(drawn.out.find("page 1 (4961 x 7016 pixels)\n"), std::string::npos) << drawn.out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string()[0], '.') << e.path();
  if (none.peak_mb < 0) GTEST_SKIP() << kNoPeak;
  EXPECT_LE(page.peak_mb, none.peak_mb + 40) << "no page " << none.peak_mb << " MB; the page whole takes 133 MB";
  EXPECT_LE(drawn.peak_mb, none.peak_mb + 40) << "no page " << none.peak_mb << " MB";
}

// Small files that once took gigabytes or minutes: each ends in its
// pictures or a message naming page and offset, in little memory.
TEST_F(CraftedFiles, HostileFilesCostLittle) {
  const std::string tiny = EncodeJpeg(1, 1), photo = EncodeJpeg(64, 64);
  std::string mono(375 * 3000, '\0');
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<char>(i * 2654435761u >> 13);
  Spool brush;
  brush.Page().Op("AO").U16(0).U16(0).U8(2).U8(4).U8(200).U8(30).U8(30).U8(1).U16(3000).U16(3000).Raw(mono);
  for (int i = 0; i < 200; ++i) brush.Box(i * 2, i * 3, i * 2 + 20, i * 3 + 20);
  brush.Op("ED");
  auto strokes = [](std::initializer_list<float> m, float scale, bool dashed) {
    Spool s;
    s.Page().Op("AF").U8(2).Op("AE").U8(2).Op("Ad").F(dashed ? 524288 : 1).Op("AK").U8(3).Matrix(m);
    if (dashed) s.Op("Ah").U8(6).F(0).U8(2).F(1).F(100);
    for (int k = 0; k < 4; ++k) s.Lines(Zigzag(60, scale)).Op("BD");
    return s.Op("ED").Job();
  };
  // A glyph of 400 points drawn 2000 times, each at another fraction of a
  // pixel.
  Spool glyph;
  glyph.Page().Op("DH").U32(1).U32(27).U16(4).U16(5);
  for (int v : {0, 0, 400 * 64, 0, 400 * 64, 400 * 64, 0, 400 * 64}) glyph.U16(v);  // 1/64 units
  glyph.U8(0x12).U8(0x22).U8(0x50);
  for (int i = 0; i < 2000; ++i) glyph.Op("Di").F(100 + i * 0.13f).F(100 + i * 0.07f).U32(1);
  glyph.Op("ED");
  const std::size_t page_at = 48;  // the first page begin, after the two header lines
  const std::size_t image_at = page_at + 5;
  const std::size_t data_at = image_at + 2 + 32 + 4 + 1 + 5 + 4;
  struct Case {
    const char* name;
    std::string file;
    int status;
    std::string says;  // in the errors or the notes
  } cases[] = {
      {"three 2350 mm pages", Spool{}.CustomPage(2350, 2350).Box(1, 1, 2, 2).Op("ED").CustomPage(2350, 2350).Op("ED").Job(),
       1, "page 1, offset " + std::to_string(page_at) + " (0x30): page of 2350 x 2350 mm is larger than any sheet"},
      {"a JPEG header larger than its image", Spool{}.Page().JpegImage(1, 1, WithFrameSize(tiny, 14000, 14000)).Op("ED").Job(),
       1, "page 1, offset " + std::to_string(image_at) + " (0x35): Cq: the JPEG picture is 14000 x 14000 pixels, the image 1 x 1"},
      {"a JPEG smaller than its image", Spool{}.Page().JpegImage(64, 65, photo).Op("ED").Job(), 1,
       "Cq: the JPEG picture is 64 x 64 pixels, the image 64 x 65"},
      {"a JPEG cut inside its scan", Spool{}.Page().JpegImage(64, 64, photo.substr(0, photo.size() / 2)).Op("ED").Job(),
        1, "page 1, offset "},
      {"a whole JPEG", Spool{}.Page().JpegImage(64, 64, photo).Op("ED").Job(), 0, ""},
      {"a huge shear with round joins", strokes({-524288, 1.35e8f, 0, 1, 0, 0}, 1, false), 0, ""},
      {"a huge shift with round joins", strokes({1, -524288, 0, 1, 0, 1.35e8f}, 1000, false), 0, ""},
      {"fine dashes along a path far past the page", strokes({1, 1e-6f, 0, -1e-6f, 0.001f, 0}, 8e8f, true), 0, ""},
      {"a 3000 x 3000 brush painting 200 boxes", brush.Job(), 0, ""},
      {"a big glyph drawn at 2000 places", glyph.Job(), 0, ""},
      {"dashes finer than pixels round a flat ellipse 10^8 points long",
       Spool{}.Page().Matrix({1.3f, 0.4f, -0.002734378f, 4.768372e-08f, 100, 50}).Op("AE").U8(2).Op("Ad").F(8)
           .Op("AK").U8(3).Op("Ah").U8(6).F(5).U8(2).F(20).F(10)
           .Op("Cc").F(12.22412f).F(0).F(6.27577e-39f).F(1.816051e+08f).F(6.336925e-10f).F(7.960878e-33f).Op("BD")
           .Op("ED").Job(),
       0, "dash pattern finer than the picture's pixels"},
      {"a page begun before the last one ended, with nothing drawn", Spool{}.Page().Page().Box(1, 1, 9, 9).Op("ED").Job(), 0, ""},
  };
  const Outcome none = Render(Write("none.spl", Spool{}.Job()));
  for (const Case& c : cases) {
    const Outcome r = Render(Write("case.spl", c.file), {"--dpi", "150"});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_NE((r.err + r.out).find(c.says), std::string::npos) << c.name << ": " << r.err << " wanted: " << c.says;
    if (none.peak_mb >= 0) {
      EXPECT_LE(r.peak_mb, none.peak_mb + 2 * kA4Surface150 + 48) << c.name;
    }
  }
  // Notes are kept to a thousand, however many a file could raise.
  Spool rops;
  rops.Page();
  for (int i = 0; i < 3000; ++i) rops.Op("AL").U8(3).U32(0x10000u + static_cast<std::uint32_t>(i) * 0x100u + 0x11u).Box(1, 1, 2, 2);
  const Outcome noted = Render(Write("rops.spl", rops.Op("ED").Job()));
  EXPECT_EQ(noted.status, 0) << noted.err;
  EXPECT_NE(noted.out.find("note: 2000 more notes"), std::string::npos) << noted.out.substr(0, 300);

  // The damaged JPEG is named as such, with libjpeg's own words, at the
  // offset within its data where the picture could not go on.
  const Outcome cut = Render(Write("cut.spl", cases[3].file));
  EXPECT_NE(cut.err.find("damaged JPEG data: Premature end of JPEG file"), std::string::npos) << cut.err;
  const std::size_t at = std::strtoul(cut.err.c_str() + cut.err.find("offset ") + 7, nullptr, 10);
  EXPECT_GT(at, data_at) << cut.err;
  EXPECT_LE(at, data_at + photo.size() / 2) << cut.err;
}

// A path reaching far past the page is cut before it is drawn; what shows
// on the page is what the whole path draws. The same figures (lines and
// curves from 3000 points away, joins, closed figures, a winding fill, then
// dashes whose phase runs on from far off the page) on an
// A4 page, where they reach far past it, and on a 1.3 m sheet, where they
// do not: the A4 page is the big sheet's bottom-left corner.
TEST_F(CraftedFiles, FarReachingPathsDrawAsTheWholePath) {
  auto page = [](bool big) {
    Spool s;
    if (big) s.CustomPage(1300, 1300);
    else s.Page();
    s.Op("AF").U8(2).Op("AE").U8(2).Op("Ad").F(5).Op("AK").U8(3).Op("AJ").U8(0);
    s.Op("AM").U8(1).U8(4).U8(20).U8(40).U8(160).Op("AM").U8(2).U8(4).U8(200).U8(230).U8(120);
    s.Matrix({1, 0.2f, -0.3f, 1, 0, 0});
    for (int round = 0; round < 2; ++round) {
      s.Lines({{-3000, 100}, {3000, 400}, {100, 3000}, {300, -2500}, {500, 500}}).Op("BC");
      s.Op("Bb").F(-2000).F(-2000).Op("Bu").U16(2);
      for (float v : {4000.f, 0.f, 0.f, 4000.f, 300.f, 300.f, 600.f, 200.f, 100.f, 900.f, 2500.f, 2500.f}) s.F(v);
      s.Op("BD");
      // Then dashed lines alone, moved up, over the first round.
      s.Op("Ah").U8(6).F(5).U8(2).F(20).F(10).Op("AK").U8(1).Matrix({1, 0.2f, -0.3f, 1, 0, 150});
    }
    return s.Op("ED").Job();
  };
  morva::tools::PdlRenderOptions opt;
  opt.dpi = 25.4;  // a pixel a millimetre: both sheets' corners fall on whole pixels
  const std::string a4 = page(false), big = page(true);
  const auto a = morva::tools::RenderSpoolFile(reinterpret_cast<const std::uint8_t*>(a4.data()), a4.size(), opt);
  const auto b = morva::tools::RenderSpoolFile(reinterpret_cast<const std::uint8_t*>(big.data()), big.size(), opt);
  ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
  ASSERT_EQ(a.pages.size(), 1u);
  ASSERT_EQ(b.pages.size(), 1u);
  const auto& pa = a.pages[0];
  const auto& pb = b.pages[0];
  ASSERT_GE(pb.height, pa.height);
  std::size_t ink = 0, differ = 0;
  for (int y = 0; y < pa.height; ++y)
    for (int x = 0; x < pa.width; ++x) {
      const std::uint8_t* p = &pa.rgb[(static_cast<std::size_t>(y) * pa.width + x) * 3];
      const std::uint8_t* q = &pb.rgb[(static_cast<std::size_t>(y + pb.height - pa.height) * pb.width + x) * 3];
      int most = 0;
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(p[c] - q[c]));
      ink += p[2] > 128 && p[0] < 128;  // the blue lines
      differ += most > 64;
    }
  EXPECT_GT(ink, 1000u);
  EXPECT_LE(differ, 4u) << "of " << ink << " pixels of lines";
}

// A dashed line of 15000 dashes is handed to cairo a stretch at a time,
// each with the phase it has along the line: it draws as the same line
// drawn as two figures of fewer dashes, split where the stretch ends.
TEST_F(CraftedFiles, LongDashedLinesKeepTheirPhase) {
  // A serpentine of 60 rows of 500 points and 10-point steps between them.
  std::vector<std::pair<float, float>> pts;
  for (int row = 0; row < 60; ++row) {
    const float y = 100 + row * 10.f, x0 = row % 2 ? 550.f : 50.f, x1 = row % 2 ? 50.f : 550.f;
    pts.push_back({x0, y});
    pts.push_back({x1, y});
  }
  // 10000 dashes of 2 points end 20000 points along it: in row 39, 200
  // points in (39 rows and steps of 510 points make 19890).
  const std::size_t split_row = 39;
  const float split_x = pts[2 * split_row].first + (split_row % 2 ? -110.f : 110.f);
  const std::pair<float, float> split{split_x, pts[2 * split_row].second};
  auto page = [&](bool whole) {
    Spool s;
    s.Page().Op("AE").U8(1).Op("AF").U8(1).Op("Ad").F(1).Op("AK").U8(1);
    s.Op("AM").U8(1).U8(4).U8(0).U8(0).U8(0).Op("Ah").U8(6).F(0).U8(2).F(1).F(1);
    if (whole) return s.Lines(pts).Op("BD").Op("ED").Job();
    std::vector<std::pair<float, float>> first(pts.begin(), pts.begin() + 2 * split_row + 1), second{split};
    first.push_back(split);
    second.insert(second.end(), pts.begin() + 2 * split_row + 1, pts.end());
    s.Lines(first).Op("BD").Op("Ah").U8(6).F(20000).U8(2).F(1).F(1).Lines(second).Op("BD");
    return s.Op("ED").Job();
  };
  morva::tools::PdlRenderOptions opt;
  opt.dpi = 150;
  const std::string one = page(true), two = page(false);
  const auto a = morva::tools::RenderSpoolFile(reinterpret_cast<const std::uint8_t*>(one.data()), one.size(), opt);
  const auto b = morva::tools::RenderSpoolFile(reinterpret_cast<const std::uint8_t*>(two.data()), two.size(), opt);
  ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
  ASSERT_EQ(a.pages.size(), 1u);
  ASSERT_EQ(b.pages.size(), 1u);
  std::size_t ink = 0, differ = 0;
  for (std::size_t i = 0; i < a.pages[0].rgb.size(); ++i) {
    ink += a.pages[0].rgb[i] < 128;
    differ += std::abs(a.pages[0].rgb[i] - b.pages[0].rgb[i]) > 64;
  }
  EXPECT_GT(ink, 30000u);
  EXPECT_LE(differ, 6u) << "of " << ink;
}

// When the pictures cannot be written the message names the folder or the
// file and the system's reason.
TEST_F(CraftedFiles, OutputErrorsNameTheirReason) {
  const std::string file = Write("one.spl", Pages(1));
  Write("plain", "not a folder");
  Outcome r = RunRender({file, "--out", root_.path() + "/plain/pages"}, root_.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot make the output folder " + root_.path() + "/plain/pages: Not a directory"),
            std::string::npos)
      << r.err;

  // A read-only folder (bound read-only over itself) and a full one (a
  // file system of 64 KB), each in a mount namespace of the command's own:
  // as root, file modes alone would not stop it.
  const std::string ro = root_.path() + "/ro";
  std::filesystem::create_directories(ro);
  const std::string forty = Write("forty.spl", Pages(40));
  auto in_mount = [&](const std::string& mount, const std::string& spool, const std::string& out) {
    const std::string script = mount + " && exec " + MORVA_BIN_DIR + "/morva-pdl-render " + spool + " --out " + out +
                               " 2>" + root_.path() + "/mount.err";
    const std::string cmd = "unshare --mount --map-root-user sh -c '" + script + "' >/dev/null";
    const int rc = std::system(cmd.c_str());
    return std::make_pair(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, morva::test::read_file(root_.path() + "/mount.err"));
  };
  if (std::system("unshare --mount --map-root-user true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace can be made here for a read-only or a full folder";
  const std::string read_only = "mount --bind " + ro + " " + ro + " && mount -o remount,bind,ro " + ro;
  auto [sub_status, sub_err] = in_mount(read_only, file, ro + "/pages");
  EXPECT_EQ(sub_status, 2);
  EXPECT_NE(sub_err.find("cannot make the output folder " + ro + "/pages: Read-only file system"), std::string::npos)
      << sub_err;
  auto [ro_status, ro_err] = in_mount(read_only, file, ro);
  EXPECT_EQ(ro_status, 2);
  EXPECT_NE(ro_err.find("cannot write " + ro + "/page-1.png: Read-only file system"), std::string::npos) << ro_err;
  auto [full_status, full_err] = in_mount("mount -t tmpfs -o size=64k tmpfs " + ro, forty, ro);
  EXPECT_EQ(full_status, 2);
  EXPECT_NE(full_err.find(": No space left on device"), std::string::npos) << full_err;
  EXPECT_NE(full_err.find("cannot write " + ro + "/page-"), std::string::npos) << full_err;
}

// Another process cuts the spool file short while the command draws it:
// the command names the offset of the cut, keeps the pages it wrote before,
// and answers 1 (never a bus error). The command is stopped after its first
// page, the file cut to about half its length, and the command let go on.
TEST_F(CraftedFiles, AFileCutShortWhileItIsDrawnKeepsThePagesBefore) {
  const std::string photo = EncodeJpeg(96, 96);
  Spool s;
  for (int i = 0; i < 240; ++i) s.Page().Brush(51, 102, 204).Box(100, 100, 300 + i, 500).JpegImage(96, 96, photo).Op("ED");
  const std::string file = Write("long.spl", s.Job());
  // On a page boundary of memory: the first read past the cut finds no
  // page of the file at all (within a page it would read zeros).
  const std::size_t cut = std::filesystem::file_size(file) / 2 / 4096 * 4096;
  const std::string out_dir = root_.path() + "/cut";
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const int err_fd = open((root_.path() + "/cut.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string a0 = std::string(MORVA_BIN_DIR) + "/morva-pdl-render", a1 = file, a2 = "--out", a3 = out_dir;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(pipe_fds[1], 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
    execv(argv[0], argv);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(pipe_fds[1]);
  close(err_fd);
  std::string out;
  char buf[4096];
  bool stopped = false;
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<std::size_t>(n));
    if (!stopped && out.find("page-1.png") != std::string::npos) {
      kill(pid, SIGSTOP);
      waitpid(pid, nullptr, WUNTRACED);
      std::filesystem::resize_file(file, cut);
      kill(pid, SIGCONT);
      stopped = true;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string err = morva::test::read_file(root_.path() + "/cut.err");
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ": " << err;
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  EXPECT_NE(err.find("the file was cut short at offset " + std::to_string(cut)), std::string::npos) << err;
  // The pages it named are kept whole; none after them was written.
  std::size_t named = 0;
  while (out.find("page-" + std::to_string(named + 1) + ".png") != std::string::npos) ++named;
  EXPECT_GE(named, 1u);
  EXPECT_LT(named, 120u) << "the cut came after page " << named;
  for (std::size_t i = 1; i <= named; ++i) EXPECT_TRUE(std::filesystem::exists(out_dir + "/page-" + std::to_string(i) + ".png"));
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/page-" + std::to_string(named + 1) + ".png"));
}

// A wrong argument is named with what it takes (exit 2), and a refused
// run, or a file that cannot be read, leaves the folder it runs in empty:
// no output folder is made before a page is drawn.
TEST_F(CraftedFiles, WrongArgumentsAreNamedAndLeaveNothing) {
  const std::string file = Write("one.spl", Pages(1));
  const std::string missing = root_.path() + "/missing.spl";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{file, "--dpi", "0"}, "--dpi takes 10 to 2400 dots per inch, not 0"},
      {{file, "--dpi", "9999"}, "--dpi takes 10 to 2400 dots per inch, not 9999"},
      {{file, "--dpi", "abc"}, "--dpi takes a number, not \"abc\""},
      {{file, "--dpi", "150x"}, "--dpi takes a number, not \"150x\""},
      {{file, "--dpi"}, "--dpi needs a value"},
      {{file, "--pages", "-1"}, "--pages takes a whole number of pages from 1 to 1000000000, not \"-1\""},
      {{file, "--pages", "0"}, "--pages takes a whole number of pages from 1 to 1000000000, not \"0\""},
      {{file, "--pages", "2.5"}, "--pages takes a whole number of pages from 1 to 1000000000, not \"2.5\""},
      {{file, "--bogus"}, "unknown argument --bogus"},
      {{file, "--no-png"}, "--no-png writes no file: it takes no --out"},
      {{file, file}, "one spool file at a time, not " + file + " and " + file},
      {{"--dpi", "100"}, "no spool file"},
      {{missing}, "cannot open " + missing + ": No such file or directory"},
      {{root_.path()}, "cannot read " + root_.path() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    const std::string dir = root_.path() + "/run";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", dir + "/pages"});
    if (c.args.size() == 2 && c.args[1] == "--dpi") args = {file, "--out", dir + "/pages", "--dpi"};
    const Outcome r = RunRender(args, dir);
    const std::string what = c.args.empty() ? "" : c.args.back();
    EXPECT_EQ(r.status, 2) << what << ": " << r.err;
    EXPECT_NE(r.err.find("morva-pdl-render: " + c.says + "\n"), std::string::npos) << r.err;
    // One line with the reason and, for a wrong argument, the usage line;
    // never the whole help.
    EXPECT_EQ(r.err.find("Exit status"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << what;
    std::size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      left += e.path().filename().string()[0] != '.';
    EXPECT_EQ(left, 0u) << what << ": the run left something in its folder";
  }
}

// A render into the folder of an earlier one (the current folder, by
// default) leaves that folder holding its own pages alone: the earlier
// render's pages past its last are removed, and said so.
TEST_F(CraftedFiles, ARenderOverAnEarlierOneLeavesNoPageOfIt) {
  const std::string dir = root_.path() + "/again";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/page-notes.png") << "not a page";
  const struct {
    int pages;
    std::vector<std::string> extra;
    std::string says;  // what it says of the earlier pages
  } runs[] = {
      {4, {}, ""},
      {3, {}, "removed ./page-4.png, a page of an earlier render\n"},
      {5, {}, ""},
      {3, {"--pages", "1"}, "removed 4 pages of an earlier render (./page-2.png to page-5.png)\n"},
  };
  for (const auto& run : runs) {
    std::vector<std::string> args{Write("doc" + std::to_string(run.pages) + ".spl", Pages(run.pages))};
    args.insert(args.end(), run.extra.begin(), run.extra.end());
    const Outcome r = RunRender(args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const int drawn = run.extra.empty() ? run.pages : 1;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().filename().string()[0] != '.') files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> want{"page-notes.png"};
    for (int p = 1; p <= drawn; ++p) want.push_back("page-" + std::to_string(p) + ".png");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files, want) << run.pages;
    const size_t said = r.out.find("removed");
    EXPECT_EQ(said == std::string::npos ? "" : r.out.substr(said), run.says) << r.out;
  }
}

// --help and -h print the usage and answer 0 without drawing or writing
// anything; a progress line shows on a terminal only, and --quiet (-q, as
// the print host takes it) stops it.
TEST_F(CraftedFiles, HelpAndProgress) {
  for (const char* help : {"--help", "-h"}) {
    const std::string dir = root_.path() + "/help" + help;
    std::filesystem::create_directories(dir);
    const Outcome r = RunRender({help, "--out", dir + "/pages"}, dir);
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_NE(r.out.find("usage: morva-pdl-render SPOOLFILE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--quiet"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/pages")) << help;
  }
  const std::string file = Write("three.spl", Pages(3));
  struct Case {
    std::vector<std::string> args;
    bool tty;
    std::vector<std::string> shows;  // empty: no progress at all
  } cases[] = {
      {{file, "--out", "a"}, true, {"page 1", "page 3"}},
      {{file, "--out", "b", "--pages", "2"}, true, {"page 1 of 2", "page 2 of 2"}},
      {{file, "--out", "c", "--quiet"}, true, {}},
      {{file, "--out", "e", "-q"}, true, {}},
      {{file, "--out", "d"}, false, {}},
  };
  for (const Case& c : cases) {
    const Outcome r = RunRender(c.args, root_.path(), c.tty);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& s : c.shows) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
    if (c.shows.empty()) {
      EXPECT_EQ(r.err.find("page "), std::string::npos) << r.err;
    }
    EXPECT_NE(r.out.find("page-1.png"), std::string::npos) << r.out;
  }
}

// A page longer than a surface holds (32767 rows: here 1300 mm at 700
// dpi, 35827 rows) is drawn in bands of its own rows, however narrow: a
// diagonal from the bottom-left corner to the top-right one runs on
// unbroken through every band, each row inked where the line crosses it.
TEST_F(CraftedFiles, PagesLongerThanASurfaceAreDrawn) {
  for (const float width_mm : {30.f, 4.f}) {
    const std::string name = std::to_string(static_cast<int>(width_mm)) + " x 1300 mm";
    const float w = width_mm / 25.4f * 72, h = 1300 / 25.4f * 72;  // points
    Spool s;
    s.CustomPage(width_mm, 1300).Op("AK").U8(1).Op("Ad").F(2).Op("AM").U8(1).U8(4).U8(0).U8(0).U8(0);
    s.Lines({{0, 0}, {w, h}}).Op("BD").Op("ED");
    std::filesystem::remove_all(root_.path() + "/out");
    const Outcome r = Render(Write("tall.spl", s.Job()), {"--dpi", "700"});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_NE(r.out.find(" x 35827 pixels)"), std::string::npos) << name << ": " << r.out;
    const PagePicture p = ReadPage(root_.path() + "/out/page-1.png");
    ASSERT_EQ(p.h, 35827) << name;
    int unlinked = 0, first = -1;
    double last = -1;
    for (int y = 0; y < p.h; ++y) {
      int x0 = p.w, x1 = -1;
      for (int x = 0; x < p.w; ++x)
        if (p.at(x, y)[0] < 128) x0 = std::min(x0, x), x1 = x;
      const double mid = (x0 + x1) / 2.0, want = p.w * (1 - (y + 0.5) / p.h);
      // Inked where the line crosses the row, next to the row above.
      // (A pen 19 pixels wide, cut by the page's side at its ends.)
      const bool fine = x1 >= 0 && std::abs(mid - want) < 12 && (last < 0 || std::abs(mid - last) < 3);
      if (!fine && first < 0) first = y;
      unlinked += !fine;
      last = x1 >= 0 ? mid : -1;
    }
    EXPECT_EQ(unlinked, 0) << name << ": rows off the line, the first " << first;
  }
}

// A page turned landscape is wider than a surface holds (32767 columns)
// from 641 dpi on, when 1300 mm long: it is refused before it is drawn,
// naming the highest resolution that draws it, and drawn at that one to
// its last column. The pages before it are written.
TEST_F(CraftedFiles, PagesWiderThanASurfaceNameTheResolutionThatDrawsThem) {
  auto landscape = [](float across_mm, int pages_before) {
    Spool s;
    for (int i = 0; i < pages_before; ++i) s.CustomPage(20, 20).Brush(51, 102, 204).Box(10, 10, 30, 30).Op("ED");
    s.CustomPage(across_mm, 1300).Op("AM").U8(1).U8(4).U8(0).U8(0).U8(0);
    s.RealBox(-10000, -10000, 100000, 100000).Op("ED");
    std::string job = s.Job();
    return job.insert(9, "@PJL SET ORIENTATION=LANDSCAPE\n");  // after the UEL
  };
  std::filesystem::remove_all(root_.path() + "/out");
  const Outcome refused = Render(Write("wide.spl", landscape(100, 1)), {"--dpi", "641"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("page 2, offset "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find(": page of 100 x 1300 mm turned landscape is 32807 pixels wide at 641 dpi, wider than "
                             "can be drawn (32767 pixels at most); --dpi 640 draws it\n"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(std::filesystem::exists(root_.path() + "/out/page-1.png"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/out/page-2.png"));
  const Outcome drawn = RunRender({Write("wide.spl", landscape(100, 0)), "--dpi", "640", "--no-png"}, root_.path());
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_NE(drawn.out.find("page 1 (32756 x 2520 pixels)"), std::string::npos) << drawn.out;
  // A narrow one, its picture looked at: inked to its last column.
  std::filesystem::remove_all(root_.path() + "/out");
  const Outcome narrow = Render(Write("wide.spl", landscape(10, 0)), {"--dpi", "640"});
  ASSERT_EQ(narrow.status, 0) << narrow.err;
  const PagePicture p = ReadPage(root_.path() + "/out/page-1.png");
  ASSERT_EQ(p.w, 32756);
  ASSERT_EQ(p.h, 252);
  for (const auto& [x, y] : {std::pair{0, 0}, {p.w - 1, 0}, {p.w / 2, p.h / 2}, {0, p.h - 1}, {p.w - 1, p.h - 1}})
    EXPECT_EQ(p.at(x, y)[0], 0) << x << ", " << y;
}

// A fault met while a later band of a page is drawn fails the page as the
// same fault in its first band does: the error names the page and the
// fault's offset, the page's picture is not kept, the page before is, and
// the command answers 1. Cases: a box painted with a pattern scaled far
// finer than a pixel (too fine for cairo's fixed point) at the page's top
// or at its bottom, and a JPEG picture cut short, its rows drawn down the
// whole page (the cut is met where its last rows are decoded), each at
// 600 dpi (the page in 9 bands) and at 150 (drawn whole).
TEST_F(CraftedFiles, AFaultInALaterBandFailsThePage) {
  const std::size_t header = Spool{}.Job().size() - std::string("\x1b%-12345X@PJL EOJ\n").size();
  auto fine_box = [&](float bottom, std::size_t* at) {
    Spool s;
    s.Page().Brush(51, 102, 204).Box(100, 100, 300, 300).Op("ED");
    const float k = 2e-6f;
    s.Page().Matrix({k, 0, 0, k, 0, 0}).CheckerBrush(0, 0);
    *at = header + s.b.size() + 40;  // the BD after the line's Bb, Bp and BC
    s.RealBox(100 / k, bottom / k, 400 / k, (bottom + 100) / k).Op("ED");
    return s.Job();
  };
  std::size_t top_at = 0, bottom_at = 0;
  const std::string top = fine_box(700, &top_at), bottom = fine_box(40, &bottom_at);
  const std::string photo = QuadrantJpeg(1200, 1800);
  Spool cut;
  cut.Page().Brush(51, 102, 204).Box(100, 100, 300, 300).Op("ED").Page();
  const std::size_t data_at = header + cut.b.size() + 2 + 32 + 4 + 1 + 5 + 4;
  cut.JpegAt(1200, 1800, photo.substr(0, photo.size() * 9 / 10), 0, 842, 595, -842).Op("ED");
  struct Case {
    const char* name;
    std::string file;
    std::string says;
  } cases[] = {
      {"a pattern too fine at the top", top, "page 2, offset " + std::to_string(top_at) + " "},
      {"a pattern too fine at the bottom", bottom, "page 2, offset " + std::to_string(bottom_at) + " "},
      {"a JPEG cut short down the page", cut.Job(), "Cq: damaged JPEG data: Premature end of JPEG file"},
  };
  for (const Case& c : cases)
    for (const char* dpi : {"600", "150"}) {
      std::filesystem::remove_all(root_.path() + "/out");
      const Outcome r = Render(Write("fault.spl", c.file), {"--dpi", dpi});
      const std::string what = std::string(c.name) + " at " + dpi + " dpi";
      EXPECT_EQ(r.status, 1) << what << ": " << r.err << r.out;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
      EXPECT_NE(r.err.find("page 2, offset "), std::string::npos) << what << ": " << r.err;
      EXPECT_EQ(r.out.find("band from row"), std::string::npos) << what << ": " << r.out;
      EXPECT_TRUE(std::filesystem::exists(root_.path() + "/out/page-1.png")) << what;
      EXPECT_FALSE(std::filesystem::exists(root_.path() + "/out/page-2.png")) << what;
      // Only the page that is kept is named.
      EXPECT_NE(r.out.find("page-1.png"), std::string::npos) << what << ": " << r.out;
      EXPECT_EQ(r.out.find("page-2.png"), std::string::npos) << what << ": " << r.out;
      const Outcome drawn = RunRender({root_.path() + "/fault.spl", "--dpi", dpi, "--no-png"}, root_.path());
      EXPECT_EQ(drawn.status, 1) << what << ", --no-png: " << drawn.err;
      EXPECT_NE(drawn.out.find("page 1 ("), std::string::npos) << what << ", --no-png: " << drawn.out;
      EXPECT_EQ(drawn.out.find("page 2 ("), std::string::npos) << what << ", --no-png: " << drawn.out;
      if (c.file == cases[2].file) {
        // The offset is where libjpeg stopped: within the last tenth kept.
        const std::size_t at = std::strtoul(r.err.c_str() + r.err.find("page 2, offset ") + 15, nullptr, 10);
        EXPECT_GT(at, data_at + photo.size() / 2) << what << ": " << r.err;
        EXPECT_LE(at, data_at + photo.size() * 9 / 10) << what << ": " << r.err;
      }
    }
}

// An outline glyph ends the path it is drawn within, in every band: a line
// begun before a small glyph at the page's foot paints nothing, whether the
// page is drawn whole or in bands (where the glyph lies off all but the
// last), with the plain brush, a pattern or a raster operation.
TEST(BandedGlyphs, AnOutlineGlyphEndsThePathInEveryBand) {
  for (const char* brush : {"plain", "checker", "inverted"}) {
    Spool s;
    s.Page();
    if (std::string(brush) == "checker") s.CheckerBrush(0, 0);
    if (std::string(brush) == "inverted") s.Op("AL").U8(3).U32(0x55);  // the page's colours inverted where drawn
    s.Op("DH").U32(1).U32(27).U16(4).U16(5);
    for (int v : {0, 0, 10 * 64, 0, 10 * 64, 10 * 64, 0, 10 * 64}) s.U16(v);  // a 10-point square, in 1/64 units
    s.U8(0x12).U8(0x22).U8(0x50);
    s.Lines({{100, 100}, {500, 800}, {100, 800}});
    s.Op("Di").F(300).F(20).U32(1);
    s.Op("BD").Op("ED");
    const std::string job = s.Job();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(job.data());
    morva::tools::PdlRenderOptions whole, banded;
    whole.dpi = banded.dpi = 300;
    whole.band_bytes = std::size_t{1} << 30;
    banded.band_bytes = std::size_t{1} << 20;
    const auto a = morva::tools::RenderSpoolFile(bytes, job.size(), whole);
    const auto b = morva::tools::RenderSpoolFile(bytes, job.size(), banded);
    ASSERT_TRUE(a.ok && b.ok) << brush << ": " << a.error << b.error;
    ASSERT_EQ(a.pages.size(), 1u) << brush;
    ASSERT_EQ(b.pages.size(), 1u) << brush;
    const auto& px = a.pages[0].rgb;
    const int w = a.pages[0].width, h = a.pages[0].height;
    std::size_t ink_above = 0, ink_foot = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (px[(static_cast<std::size_t>(y) * w + x) * 3 + 1] != 255) ++(y < h * 9 / 10 ? ink_above : ink_foot);
    EXPECT_EQ(ink_above, 0u) << brush << ": the line was painted";
    EXPECT_GT(ink_foot, 0u) << brush << ": no glyph";
    EXPECT_TRUE(a.pages[0].rgb == b.pages[0].rgb) << brush << ": drawn in bands, the page differs";
  }
}

// A glyph laid straight into the page in one plain colour inks each pixel
// as cairo composites it: the same page with a clip over all of it (which
// sends every glyph through cairo) is the same, pixel for pixel. The glyphs,
// black and blue, lie at many phases, on paper, on a coloured box and on
// one another, and across every edge of the page. Glyphs with no points
// ink nothing, end the path and take the same notes.
TEST(BandedGlyphs, PlainGlyphsInkAsCairoCompositesThem) {
  std::vector<std::uint8_t> drawn[2];
  std::string notes[2];
  int width = 0;
  for (const bool clipped : {false, true}) {
    Spool s;
    s.Page();
    if (clipped) s.Op("AB").U16(0).U16(0).U16(4000).U16(4000);
    s.Brush(200, 120, 40).Box(50, 50, 300, 300);
    s.Op("DH").U32(1).U32(27).U16(4).U16(5);
    for (int v : {0, 0, 10 * 64, 0, 10 * 64, 10 * 64, 0, 10 * 64}) s.U16(v);  // a 10-point square, in 1/64 units
    s.U8(0x12).U8(0x22).U8(0x50);
    s.Brush(0, 0, 0);
    for (int i = 0; i < 80; ++i) s.Op("Di").F(40 + i * 3.37f).F(140 + i * 2.71f).U32(1);
    s.Brush(30, 90, 160);
    for (int i = 0; i < 80; ++i) s.Op("Di").F(40 + i * 3.37f).F(40 + i * 2.71f).U32(1);
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{{-4.3f, 400}, {590.6f, 400}, {300, -4.6f}, {300, 837.2f}})
      s.Op("Di").F(x).F(y).U32(1);
    // Outline glyphs with no points: a space, which ends the path begun
    // before it, and one whose command asks for a point it lacks.
    s.Op("DH").U32(2).U32(8).U16(0).U16(0);
    s.Op("DH").U32(3).U32(9).U16(0).U16(1).U8(0x10);
    s.Lines({{100, 600}, {400, 600}, {400, 700}, {100, 700}}).Op("Di").F(120).F(650).U32(2).Op("BC").Op("BD");
    s.Op("Di").F(130).F(650).U32(3);
    s.Op("ED");
    const std::string job = s.Job();
    morva::tools::PdlRenderOptions o;
    o.dpi = 150;
    const auto r = morva::tools::RenderSpoolFile(reinterpret_cast<const std::uint8_t*>(job.data()), job.size(), o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.pages.size(), 1u);
    drawn[clipped] = r.pages[0].rgb;
    width = r.pages[0].width;
    notes[clipped].clear();
    for (const auto& n : r.notes) notes[clipped] += n.text + "\n";
  }
  EXPECT_EQ(notes[0], notes[1]);
  EXPECT_NE(notes[0].find("commands its points do not carry"), std::string::npos) << notes[0];
  ASSERT_EQ(drawn[0].size(), drawn[1].size());
  std::size_t differ = 0, blended = 0, edges = 0;
  for (std::size_t i = 0; i < drawn[0].size(); i += 3) {
    const std::uint8_t* p = &drawn[0][i];
    differ += !std::equal(p, p + 3, &drawn[1][i]);
    const bool plain = (p[0] == 255 && p[1] == 255 && p[2] == 255) || (p[0] == 200 && p[1] == 120 && p[2] == 40) ||
                       (p[0] == 30 && p[1] == 90 && p[2] == 160) || (p[0] == 0 && p[1] == 0 && p[2] == 0);
    blended += !plain;
    const std::size_t x = i / 3 % static_cast<std::size_t>(width);
    edges += !plain && (x < 2 || x + 2 >= static_cast<std::size_t>(width));
  }
  EXPECT_EQ(differ, 0u) << "pixels inked unlike cairo's compositing";
  EXPECT_GT(blended, 2000u) << "too few smoothed edges to tell";
  EXPECT_GT(edges, 0u) << "no glyph reaches the page's sides";
}

// A repeating pattern's cells may begin anywhere: an origin far from the
// page (30000, 40000 or 100000 points away, or a page matrix that shifts
// by 10^6 points) draws the box as the origin within one cell of the
// page does, pixel for pixel, at 600 dpi on a 100 mm sheet drawn in two
// bands.
TEST_F(CraftedFiles, PatternsBeginningFarAwayDrawAsNearOnes) {
  auto page = [](const std::function<void(Spool&)>& brush, float shift) {
    Spool s;
    s.CustomPage(100, 100);
    if (shift != 0) s.Matrix({1, 0, 0, 1, shift, shift});
    brush(s);
    return s.RealBox(20 - shift, 20 - shift, 260 - shift, 260 - shift).Op("ED").Job();
  };
  auto checker = [](float ox, float oy) { return [=](Spool& s) { s.CheckerBrush(ox, oy); }; };
  auto hatch = [](float ox, float oy) { return [=](Spool& s) { s.HatchBrush(ox, oy); }; };
  struct Case {
    const char* name;
    std::string far, near;
  } cases[] = {
      {"checker from 30000", page(checker(30000, 30000), 0), page(checker(0, 0), 0)},
      {"checker from 40000", page(checker(40000, -40000), 0), page(checker(0, 0), 0)},
      {"checker from 100003", page(checker(100003, 1e5f), 0), page(checker(3, 0), 0)},
      {"hatch from 100000", page(hatch(1e5f, -1e5f), 0), page(hatch(0, 0), 0)},
      {"checker through a page shifted by 10^6", page(checker(0, 0), 1e6f), page(checker(0, 0), 0)},
  };
  for (const Case& c : cases) {
    PagePicture drawn[2];
    for (int i = 0; i < 2; ++i) {
      std::filesystem::remove_all(root_.path() + "/out");
      const Outcome r = Render(Write("pattern.spl", i ? c.near : c.far), {"--dpi", "600"});
      EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
      EXPECT_EQ(r.out.find("note:"), std::string::npos) << c.name << ": " << r.out;
      drawn[i] = ReadPage(root_.path() + "/out/page-1.png");
    }
    ASSERT_EQ(drawn[0].rgb.size(), drawn[1].rgb.size()) << c.name;
    std::size_t ink = 0, differ = 0;
    const unsigned char* a = drawn[0].rgb.data();
    const unsigned char* b = drawn[1].rgb.data();
    for (const unsigned char* end = b + drawn[1].rgb.size(); b != end; a += 3, b += 3) {
      ink += b[0] + b[1] + b[2] < 600;
      differ += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
    }
    EXPECT_GT(ink, 100000u) << c.name;
    EXPECT_EQ(differ, 0u) << c.name << ": of " << ink << " inked";
  }
}

// A picture turned across the page, its rows running across the bands
// (rightwards or leftwards), draws as the same picture turned in its own
// pixels and drawn upright: pixel for pixel, within the filter's rounding
// (2 levels), at 600 dpi, where the page is drawn in bands and each band's
// columns of the turned picture are decoded a stretch at a time. The
// picture: quadrants of 64-pixel cells, each block of it one colour, so
// that its JPEG turned is the JPEG of it turned.
TEST_F(CraftedFiles, ATurnedPictureDrawsAsThePictureTurnedUpright) {
  const int w = 4000, h = 5600;
  auto fill = [&](int x, int y, unsigned char* px) {
    const morva::test::Rgb& q = kQuadrant[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
    const int dim = (x / 64 + y / 64) % 2 ? 2 : 1;
    px[0] = static_cast<unsigned char>(q.r / dim), px[1] = static_cast<unsigned char>(q.g / dim);
    px[2] = static_cast<unsigned char>(q.b / dim);
  };
  // The picture, and turned: T(x, y) = P(y, x) and M(x, y) = P(y, h - 1 - x).
  // A row of any of them is one of four: its half and its band of cells.
  auto kind = [](int half) { return [=](int y) { return (y >= half ? 2 : 0) + y / 64 % 2; }; };
  RowsByKind picture_rows(w, kind(h / 2), [&](int y, unsigned char* row) {
    for (int x = 0; x < w; ++x) fill(x, y, row + 3 * x);
  });
  RowsByKind transposed_rows(h, kind(w / 2), [&](int y, unsigned char* row) {
    for (int x = 0; x < h; ++x) fill(y, x, row + 3 * x);
  });
  RowsByKind mirrored_rows(h, kind(w / 2), [&](int y, unsigned char* row) {
    for (int x = 0; x < h; ++x) fill(y, h - 1 - x, row + 3 * x);
  });
  const std::string picture = morva::test::jpeg_bytes_by_rows(w, h, 90, std::ref(picture_rows));
  const std::string transposed = morva::test::jpeg_bytes_by_rows(h, w, 90, std::ref(transposed_rows));
  const std::string mirrored = morva::test::jpeg_bytes_by_rows(h, w, 90, std::ref(mirrored_rows));
  auto page = [](const std::string& jpeg, int iw, int ih, std::initializer_list<float> m) {
    Spool s;
    s.Page().Op("Cq").F(0).F(0);
    for (float v : m) s.F(v);
    s.U16(iw).U16(ih).U8(0).U8(2).U8(4).U8(1).U8(8).U8(4);
    return s.U32(static_cast<std::uint32_t>(jpeg.size())).Raw(jpeg).Op("ED").Job();
  };
  const std::string upright = page(transposed, h, w, {h / 595.f, 0, 0, w / 842.f, 0, 0});
  struct Case {
    const char* name;
    std::string turned, upright;
  } cases[] = {
      {"rows rightwards", page(picture, w, h, {0, h / 595.f, w / 842.f, 0, 0, 0}), upright},
      {"rows leftwards", page(picture, w, h, {0, -h / 595.f, w / 842.f, 0, 0, static_cast<float>(h)}),
       page(mirrored, h, w, {h / 595.f, 0, 0, w / 842.f, 0, 0})},
  };
  for (const Case& c : cases) {
    PagePicture drawn[2];
    for (int i = 0; i < 2; ++i) {
      std::filesystem::remove_all(root_.path() + "/out");
      const Outcome r = Render(Write("turned.spl", i ? c.upright : c.turned), {"--dpi", "600"});
      ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
      drawn[i] = ReadPage(root_.path() + "/out/page-1.png");
    }
    ASSERT_EQ(drawn[0].rgb.size(), drawn[1].rgb.size()) << c.name;
    std::size_t paper = 0, differ = 0, most = 0;
    const unsigned char* a = drawn[0].rgb.data();
    const unsigned char* b = drawn[1].rgb.data();
    for (const unsigned char* end = b + drawn[1].rgb.size(); b != end; a += 3, b += 3) {
      paper += (b[0] & b[1] & b[2]) == 255;
      if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
      int d = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const int e = a[ch] > b[ch] ? a[ch] - b[ch] : b[ch] - a[ch];
        if (e > d) d = e;
      }
      differ += d > 2;
      if (static_cast<std::size_t>(d) > most) most = static_cast<std::size_t>(d);
    }
    EXPECT_LT(paper, drawn[1].rgb.size() / 3 / 50) << c.name << ": the picture covers the page";
    EXPECT_EQ(differ, 0u) << c.name << ": by up to " << most;
  }
}

// A JPEG picture far larger than it is drawn (10000 x 14000 pixels, 560
// MB decoded) costs the command a few megabytes of it, not the picture:
// it is decoded at the scale it is drawn at, a stretch of rows at a time,
// with its rows down the page, up it, or turned across it, at 150 dpi
// and at 600 (in bands). Its quadrants show where they belong.
TEST_F(CraftedFiles, APictureLargerThanThePageCostsAStretchOfIt) {
  const int w = 10000, h = 14000;
  const std::string jpeg = QuadrantJpeg(w, h);
  auto page = [&](float x, float y, float a, float b, float c, float d) {
    Spool s;
    s.Page().Op("Cq").F(x).F(y).F(a).F(b).F(c).F(d).F(0).F(0).U16(w).U16(h).U8(0).U8(2).U8(4).U8(1).U8(8).U8(4);
    return s.U32(static_cast<std::uint32_t>(jpeg.size())).Raw(jpeg).Op("ED").Job();
  };
  struct Case {
    const char* name;
    std::string file;
    int corner[4];  // the quadrant seen at the page's top left, top right, bottom left, bottom right
    double most_mb;  // above a run that draws nothing
  } cases[] = {
      // The page's band (16 MB at 600 dpi) and a stretch of the picture.
      {"rows down the page", page(0, 842, w / 595.f, 0, 0, -h / 842.f), {0, 1, 2, 3}, 48},
      {"rows up the page", page(0, 0, w / 595.f, 0, 0, h / 842.f), {2, 3, 0, 1}, 48},
      // The band and a stretch of the band's columns of every row.
      {"turned", page(0, 0, 0, h / 595.f, w / 842.f, 0), {1, 3, 0, 2}, 48},
  };
  for (const char* dpi : {"150", "600"}) {
    const Outcome none = Render(Write("none.spl", Spool{}.Job()), {"--dpi", dpi});
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + " at " + dpi + " dpi";
      std::filesystem::remove_all(root_.path() + "/out");
      const Outcome r = Render(Write("photo.spl", c.file), {"--dpi", dpi});
      ASSERT_EQ(r.status, 0) << what << ": " << r.err;
      const PagePicture p = ReadPage(root_.path() + "/out/page-1.png");
      ASSERT_GT(p.w, 0) << what;
      for (int q = 0; q < 4; ++q) {
        const unsigned char* px = p.at(q % 2 ? p.w * 3 / 4 : p.w / 4, q / 2 ? p.h * 3 / 4 : p.h / 4);
        const morva::test::Rgb& want = kQuadrant[c.corner[q]];
        EXPECT_TRUE(std::abs(px[0] - want.r) < 12 && std::abs(px[1] - want.g) < 12 && std::abs(px[2] - want.b) < 12)
            << what << ", quarter " << q << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
      }
      if (none.peak_mb >= 0) {
        EXPECT_LE(r.peak_mb, none.peak_mb + c.most_mb) << what << ": no page " << none.peak_mb << " MB";
      }
    }
  }
}

// Each PNG file takes the smallest colour type that holds the page's
// pixels exactly: grey while every pixel is grey, a palette while the page
// has at most 256 colours, else RGB. The type is settled only at the
// page's end, so a colour (or the 257th) far down the page codes the rows
// above again. libpng reads every file back to the pixels the renderer drew.
TEST_F(CraftedFiles, PngFilesHoldThePixelsDrawnInTheSmallestType) {
  const std::string photo = EncodeJpeg(64, 64);
  // Points run up the page: the rows of y 600 to 800 come first.
  auto grey_top = [](Spool& s) -> Spool& {
    return s.Brush(0, 0, 0).Box(100, 700, 300, 800).Brush(128, 128, 128).Box(100, 550, 300, 650);
  };
  // Rows of thin white zigzags on black, smoothed at 150 dpi: grey rows
  // filtered every way, many left unfiltered; with a red box below them.
  auto zigzags = [](bool red) {
    Spool z;
    z.Page().Brush(0, 0, 0).Box(0, 0, 595, 842);
    if (red) z.Brush(200, 40, 40).Box(100, 100, 300, 200);
    z.Op("AM").U8(1).U8(4).U8(255).U8(255).U8(255).Op("Ad").F(0.5f).Op("AK").U8(1);
    for (int r = 0; r < 40; ++r) {
      std::vector<std::pair<float, float>> pts;
      for (int k = 0; k < 120; ++k) pts.push_back({20.f + 4.5f * k, 400.f + 9 * r + (k % 2) * 7});
      z.Lines(pts).Op("BD");
    }
    return z.Op("ED").Job();
  };
  Spool many;  // 300 colours in a grid over the lower part
  grey_top(many.Page());
  for (int i = 0; i < 300; ++i)
    many.Brush(i % 7 * 36, i / 7 % 7 * 36, 20 + i / 49 * 30).Box(50 + i % 20 * 24, 300 - i / 20 * 14, 70 + i % 20 * 24,
                                                                312 - i / 20 * 14);
  struct Case {
    const char* name;
    std::string file;
    int type;  // the IHDR's colour type: 0 grey, 2 RGB, 3 palette
  } cases[] = {
      {"blank", Spool{}.Page().Op("ED").Job(), 0},
      {"grey", grey_top(Spool{}.Page()).Op("ED").Job(), 0},
      {"colours on a page printed in grey",
       Spool{}.Op("Ec").U8(1).U8(1).U8(9).Brush(200, 40, 40).Box(100, 100, 300, 200).JpegImage(64, 64, photo).Op("ED").Job(),
       0},
      {"three colours", Spool{}.Page().Brush(200, 40, 40).Box(100, 100, 300, 200).Brush(40, 40, 200).Box(150, 150, 400, 300)
                            .Op("ED").Job(), 3},
      {"a colour below grey rows", grey_top(Spool{}.Page()).Brush(40, 160, 40).Box(100, 100, 300, 200).Op("ED").Job(), 3},
      {"300 colours below grey rows", many.Op("ED").Job(), 2},
      {"a photo", Spool{}.Page().JpegImage(64, 64, photo).Op("ED").Job(), 2},
      {"thin zigzags", zigzags(false), 0},
      // The zigzags' grey rows coded again.
      {"a colour below thin zigzags", zigzags(true), 3},
  };
  for (const char* dpi : {"150", "300"}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + " at " + dpi + " dpi";
      std::filesystem::remove_all(root_.path() + "/out");
      const Outcome r = Render(Write("page.spl", c.file), {"--dpi", dpi});
      ASSERT_EQ(r.status, 0) << what << ": " << r.err;
      const std::string png = morva::test::read_file(root_.path() + "/out/page-1.png");
      ASSERT_GT(png.size(), 26u) << what;
      EXPECT_EQ(png[25], c.type) << what;
      morva::tools::PdlRenderOptions opt;
      opt.dpi = std::atof(dpi);
      const auto drawn = morva::tools::RenderSpoolFile(reinterpret_cast<const std::uint8_t*>(c.file.data()),
                                                        c.file.size(), opt);
      ASSERT_TRUE(drawn.ok && drawn.pages.size() == 1) << what << ": " << drawn.error;
      const PagePicture p = ReadPage(root_.path() + "/out/page-1.png");
      ASSERT_EQ(p.w, drawn.pages[0].width) << what;
      ASSERT_EQ(p.h, drawn.pages[0].height) << what;
      std::size_t differ = 0, first = 0;
      // Compared whole first; byte by byte only where they differ.
      if (p.rgb != drawn.pages[0].rgb) {
        const unsigned char* a = p.rgb.data();
        const unsigned char* b = drawn.pages[0].rgb.data();
        for (std::size_t i = 0; i < p.rgb.size(); ++i)
          if (a[i] != b[i] && !differ++) first = i / 3;
      }
      EXPECT_EQ(differ, 0u) << what << ": first at pixel " << first % p.w << ", " << first / p.w;
    }
  }
}

}  // namespace
