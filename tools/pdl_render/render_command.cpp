// The command morva-pdl-render: its arguments, the progress line, and a
// PNG file for each page as it is drawn.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "option_args.h"
#include "pdl_render.h"
#include "render_text.h"

namespace morva::tools {

namespace {

using render::Hex;

constexpr const char* kUsageLine =
    "usage: morva-pdl-render SPOOLFILE [--dpi N] [--out DIR | --no-png] [--pages N] [--quiet] (--help for more)\n";

// The whole text a finite number (a whole one when asked).
bool WholeText(const std::string& text, double* v, bool whole) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  *v = std::strtod(text.c_str(), &end);
  if (!end || *end || errno == ERANGE || !std::isfinite(*v)) return false;
  return !whole || *v == std::floor(*v);
}

constexpr const char* kUsage =
    "usage: morva-pdl-render SPOOLFILE [--dpi N] [--out DIR | --no-png] [--pages N] [--quiet]\n"
    "  draws every page of a spool file (or its first N) as page-<n>.png in DIR\n"
    "  (default: the current folder) at N dots per inch (default 150, 10 to 2400).\n"
    "  Each page is written as soon as it is drawn; --pages N reads no further\n"
    "  than page N; page files an earlier render left there past the last page\n"
    "  are removed. Each PNG file takes the smallest colour type that holds the\n"
    "  page exactly: grey, a palette of up to 256 colours, else RGB. At 300 dpi\n"
    "  and above edges are drawn unsmoothed, as a printer inks them; below, they\n"
    "  are smoothed. A page's line names its job: the spooler's, for a file the\n"
    "  spooler named (<root>/spool/00007.SPL is job 7).\n"
    "  Its speed and file sizes beside Ghostscript: docs/print-documents.md.\n"
    "  --no-png draws every page, every row of it, and writes no file (to time\n"
    "  the drawing alone).\n"
    "  On a terminal a progress line goes to stderr; --quiet (-q) turns it off.\n"
    "  Exit status: 0 every page drawn, 1 a fault in the file (the pages before\n"
    "  it are written), 2 a usage, file or output error.\n";

// The progress line on a terminal: rewritten in place, wiped before any
// other line and at the end.
class Progress {
 public:
  Progress(bool on, std::ostream& err, std::size_t total) : on_(on), err_(err), total_(total) {}
  ~Progress() { Wipe(); }
  void Show(std::size_t page) {
    if (!on_) return;
    std::string text = "page " + std::to_string(page);
    if (total_) text += " of " + std::to_string(total_);
    Wipe();
    err_ << text << std::flush;
    shown_ = text.size();
  }
  void Wipe() {
    if (!on_ || !shown_) return;
    err_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
    shown_ = 0;
  }

 private:
  bool on_;
  std::ostream& err_;
  std::size_t total_, shown_ = 0;
};

// The spooler's job of a spool file by the name the spooler gives it
// (<root>/spool/00007.SPL is job 7); 0 for a file named otherwise.
std::size_t SpoolerJob(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 9 || name.size() != dot + 4) return 0;
  std::size_t id = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    id = id * 10 + static_cast<std::size_t>(name[i] - '0');
  }
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[dot + 1 + i])) != "SPL"[i]) return 0;
  return id;
}

// Removes the files page-<n>.png of `folder` past page `last`, which an
// earlier render left there, and says which went.
void RemoveEarlierPages(const std::string& folder, std::size_t last, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  std::vector<std::size_t> found;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 10 || name.rfind("page-", 0) != 0 || name.substr(name.size() - 4) != ".png") continue;
    const std::string digits = name.substr(5, name.size() - 9);
    if (digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::size_t n = std::stoul(digits);
    if (n > last) found.push_back(n);
  }
  if (found.empty()) return;
  std::sort(found.begin(), found.end());
  std::size_t removed = 0, low = 0, high = 0;
  for (std::size_t n : found) {
    const std::string file = folder + "/page-" + std::to_string(n) + ".png";
    std::error_code remove_error;
    if (!std::filesystem::remove(file, remove_error) && remove_error) {
      err << "morva-pdl-render: warning: " << file << " of an earlier render cannot be removed: "
          << remove_error.message() << '\n';
      continue;
    }
    if (!removed++) low = n;
    high = n;
  }
  if (!removed) return;
  const std::string first = folder + "/page-" + std::to_string(low) + ".png";
  if (removed == 1)
    out << "removed " << first << ", a page of an earlier render\n";
  else
    out << "removed " << removed << " pages of an earlier render (" << first << " to page-" << high << ".png)\n";
}

}  // namespace

int PdlRenderMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  cli::OptionArgv args(argc, argv, {"--dpi", "--out", "--pages"});
  argc = args.argc();
  argv = args.argv();
  PdlRenderOptions opt;
  std::string path, folder = ".";
  bool quiet = false, no_png = false, out_given = false;
  // A wrong argument is named with what it takes, then the usage line.
  auto refuse = [&](const std::string& why) {
    err << "morva-pdl-render: " << why << '\n' << kUsageLine;
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return 0;
    }
    const bool valued = a == "--dpi" || a == "--out" || a == "--pages";
    if (valued && i + 1 >= argc) return refuse(a + " needs a value");
    if (a == "--dpi") {
      const std::string v = argv[++i];
      if (!WholeText(v, &opt.dpi, false)) return refuse("--dpi takes a number, not \"" + v + "\"");
      if (!(opt.dpi >= 10 && opt.dpi <= 2400)) return refuse("--dpi takes 10 to 2400 dots per inch, not " + v);
    } else if (a == "--out") {
      folder = argv[++i];
      out_given = true;
      if (folder.empty()) return refuse("--out takes a folder, not an empty name");
    } else if (a == "--pages") {
      const std::string v = argv[++i];
      double n = 0;
      if (!WholeText(v, &n, true) || n < 1 || n > 1e9)
        return refuse("--pages takes a whole number of pages from 1 to 1000000000, not \"" + v + "\"");
      opt.max_pages = static_cast<std::size_t>(n);
    } else if (a == "--quiet" || a == "-q") {
      quiet = true;
    } else if (a == "--no-png") {
      no_png = true;
    } else if (!a.empty() && a[0] == '-') {
      return refuse("unknown argument " + a);
    } else if (!path.empty()) {
      return refuse("one spool file at a time, not " + path + " and " + a);
    } else if (a.empty()) {
      return refuse("an empty spool file name");
    } else {
      path = a;
    }
  }
  if (path.empty()) return refuse("no spool file");
  if (no_png && out_given) return refuse("--no-png writes no file: it takes no --out");
  // Only the real error stream, on a terminal, shows progress.
  Progress progress(!quiet && &err == &std::cerr && ::isatty(STDERR_FILENO) == 1, err, opt.max_pages);
  std::string write_error;
  // The folder is made for the first page drawn: a file that is refused
  // or holds no page leaves nothing behind.
  bool folder_made = false;
  std::vector<std::uint8_t> line;
  // A page's job: the spooler's, where the file's name gives it; a later
  // job the file holds is counted within it.
  const std::size_t spooler_job = SpoolerJob(path);
  const auto job_of = [&](const RenderedPage& p) -> std::string {
    if (spooler_job)
      return "job " + std::to_string(spooler_job) + (p.job > 1 ? ", part " + std::to_string(p.job) : "") + ", ";
    return p.job > 1 ? "the file's job " + std::to_string(p.job) + ", " : "";
  };
  // A page's line waits until the page is final: a fault in one of its
  // later bands fails it after its rows were handed out (and its file is
  // removed). The next page, or the end of the file, makes it final.
  std::string pending;
  std::size_t pending_page = 0;
  auto announce = [&] {
    if (pending.empty()) return;
    progress.Wipe();
    out << pending << std::endl;
    pending.clear();
  };
  const PageSink sink = [&](const RenderedPage& p, const PageRaster& raster) {
    announce();
    if (no_png) {
      // Every row is asked for, as the PNG writer asks: a page drawn in
      // bands draws each of them.
      line.resize(static_cast<std::size_t>(p.width) * 3);
      for (int y = 0; raster.pixels && y < p.height; ++y) raster.RgbRow(y, line.data());
      pending_page = p.number;
      pending = "page " + std::to_string(p.number) + " (" + job_of(p) + std::to_string(p.width) + " x " +
                std::to_string(p.height) + " pixels)";
      progress.Show(p.number);
      return true;
    }
    if (!folder_made) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec) {
        write_error = "cannot make the output folder " + folder + ": " + ec.message();
        return false;
      }
      folder_made = true;
    }
    const std::string file = folder + "/page-" + std::to_string(p.number) + ".png";
    if (!WritePagePng(p, raster, file, &write_error)) return false;
    pending_page = p.number;
    pending = "page " + std::to_string(p.number) + " (" + job_of(p) + std::to_string(p.width) + " x " +
              std::to_string(p.height) + " pixels): " + file;
    progress.Show(p.number);
    return true;
  };
  PdlRenderResult r;
  std::string open_error;
  if (!RenderSpoolFilePath(path, opt, sink, &r, &open_error)) {
    err << "morva-pdl-render: " << open_error << '\n';
    return 2;
  }
  // The last page drawn is final unless the fault was its own.
  if (r.ok || r.error_page != pending_page) announce();
  progress.Wipe();
  // The folder then holds this file's pages alone: the pages an earlier
  // render left beyond them are removed, and said so.
  if (!no_png && write_error.empty()) RemoveEarlierPages(folder, pending_page, out, err);
  if (!write_error.empty()) {
    err << "morva-pdl-render: " << write_error << '\n';
    return 2;
  }
  for (const RenderNote& u : r.unknown)
    out << "not drawn: operator " << u.text << " at offset " << u.offset << " (" << Hex(u.offset) << ") on page "
        << u.page << '\n';
  if (r.more_unknown) out << "not drawn: " << r.more_unknown << " more operators\n";
  for (const RenderNote& n : r.notes) out << "note: page " << n.page << ", offset " << n.offset << ": " << n.text << '\n';
  if (r.more_notes) out << "note: " << r.more_notes << " more notes\n";
  if (!r.ok) {
    // A page drawn in bands is written as its bands are drawn; one whose
    // fault came while it was written (its file cut short, a fault in a
    // later band) is not kept.
    if (r.error_page && !no_png) std::remove((folder + "/page-" + std::to_string(r.error_page) + ".png").c_str());
    err << "morva-pdl-render: " << path << ": " << r.error << '\n';
    return 1;
  }
  return 0;
}

}  // namespace morva::tools
