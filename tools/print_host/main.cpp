// morva-print-host: prints a JSON document, or a plain-text file, on an
// installed printer of a machine root; the job lands in the spooler.
// `--help` prints the usage; the document format is docs/print-documents.md.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "option_args.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "printer_dc.h"
#include "win/errors.h"
#include "win/machine_root.h"
#include "win/machine_settings.h"
#include "win/machine_store.h"
#include "win/msgbox.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace {

// A text as the terminal is to show it: control characters (C0 but the
// line breaks the host puts between its own lines, DEL, C1) are written
// as JSON writes them, \u001b for ESC, so that a name taken from a
// document, a job or the driver's message cannot move the cursor, clear
// the screen or retitle the window.
std::string shown(const std::string& text, bool keep_line_breaks = false) {
  std::string out;
  char escaped[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    unsigned code = 0x100;
    if ((c < 0x20 && !(keep_line_breaks && c == '\n')) || c == 0x7F) code = c;
    else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) code = next;  // U+0080..U+009F in UTF-8
    if (code == 0x100) {
      out += static_cast<char>(c);
      continue;
    }
    if (code >= 0x80) ++i;
    std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
    out += escaped;
  }
  return out;
}
std::string shown(const std::u16string& text) { return shown(morva::u16_to_utf8(text)); }
// A name as a shell takes it back whole, for a command line the user may
// paste: in single quotes unless it is one plain word.
std::string shell_word(const std::u16string& name) {
  const std::string text = morva::u16_to_utf8(name);
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.,/+:@") ==
                           std::string::npos)
    return text;
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
// A message of several lines.
std::string lines(const std::string& text) { return shown(text, true); }

constexpr char kUsage[] =
    "usage: morva-print-host [--root DIR] [--quiet] DOCUMENT.json\n"
    "       morva-print-host [--root DIR] [--quiet] --printer NAME [--font FACE] [--size PT] [--margin MM]\n"
    "                        [--ddmid ID=VALUE]... --text FILE\n"
    "       morva-print-host [--root DIR] --list | --jobs PRINTER | --cancel PRINTER JOB\n"
    "\n"
    "Prints a JSON print document, or a UTF-8 text file, on a printer installed in a\n"
    "machine root (--root, else the environment variable MORVA_ROOT). The job goes\n"
    "to the spooler; its spool file is <root>/spool/<job id>.SPL.\n"
    "\n"
    "  --root DIR       the machine root the printer is installed in\n"
    "  --printer NAME   the printer of a text file (a document names its own)\n"
    "  --font FACE      the TrueType face of a text file (DejaVu Sans Mono); a script\n"
    "                   the face lacks is printed in a face that has it\n"
    "  --size PT        its size in points, 2 to 400 (10), as far as a line holds\n"
    "                   four characters: on A4 up to 121 (142 with --margin 0)\n"
    "  --margin MM      the page margins in millimetres, 0 to 100 (15)\n"
    "  --text FILE      print FILE as text: lines wrapped, a form feed starts a page;\n"
    "                   UTF-8, or UTF-16 with its byte-order mark\n"
    "  --ddmid ID=VALUE a setting of the text's job by its DDMID, as a document's\n"
    "                   \"ddmid\" member gives it (16=2 two-sided, 295=2 two pages a\n"
    "                   sheet); repeat it for more settings\n"
    "  --quiet, -q      no progress line (it is shown only when stderr is a terminal)\n"
    "  --list           the printers installed in the machine root\n"
    "  --jobs PRINTER   the printer's jobs, oldest first, with their status; a\n"
    "                   complete job counts the sides it prints, others the pages\n"
    "                   the application ended\n"
    "  --cancel PRINTER JOB  remove job JOB of PRINTER: its record and spool file; a\n"
    "                   job that failed, or whose program ended before the job did,\n"
    "                   shows as \"error\" in --jobs until it is removed\n"
    "  --store-default FILE  make the DEVMODE in FILE (as a document sheet returned it)\n"
    "                   the default of --printer, as the printer folder does\n"
    "  --help, -h       this text\n"
    "\n"
    "The document format (every drawing call, units, DEVMODE fields and settings by\n"
    "DDMID) is described in docs/print-documents.md.\n";

// Every job of the print, first to last: the print's own job and the jobs
// the driver opened beside it (a fax sends one job per destination), those
// this process started after `before` that came to an end. Jobs another
// program spooled on the printer meanwhile are not this print's.
std::vector<DWORD> spooled_jobs(const std::u16string& printer, DWORD before, DWORD own) {
  std::vector<DWORD> ids;
  for (const auto& j : morva::platform::spool_jobs_after(printer, before))
    if (j.started_here && (j.id == own || (j.status & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED))))
      ids.push_back(j.id);
  return ids;
}

constexpr char kUsageLine[] =
    "usage: morva-print-host [--root DIR] [--quiet] DOCUMENT.json | --printer NAME [--font FACE] [--size PT] "
    "[--margin MM] [--ddmid ID=VALUE]... --text FILE | --list | --jobs PRINTER | --cancel PRINTER JOB "
    "(--help for more)\n";

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "morva-print-host: %s\n%s", lines(message).c_str(), kUsageLine);
  std::exit(2);
}

// A number given to an option: the whole text a finite number within
// [lowest, highest]; anything else ends the program with a usage line.
double number_option(const std::string& option, const std::string& text, double lowest, double highest,
                     const char* unit) {
  errno = 0;
  char* end = nullptr;
  const double v = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || !end || *end || errno == ERANGE ||
      !std::isfinite(v))
    usage_error(option + " takes a number, not \"" + text + "\"");
  if (v < lowest || v > highest) {
    std::ostringstream range;
    range << option << " takes " << lowest << " to " << highest << " " << unit << ", not " << text;
    usage_error(range.str());
  }
  return v;
}

std::string job_status(DWORD status) {
  static const std::pair<DWORD, const char*> kNames[] = {
      {JOB_STATUS_SPOOLING, "spooling"}, {JOB_STATUS_PRINTING, "printing"}, {JOB_STATUS_PRINTED, "printed"},
      {JOB_STATUS_COMPLETE, "complete"}, {JOB_STATUS_ERROR, "error"},       {JOB_STATUS_PAUSED, "paused"},
      {JOB_STATUS_OFFLINE, "offline"},   {JOB_STATUS_PAPEROUT, "paper out"}, {JOB_STATUS_DELETING, "deleting"},
      {JOB_STATUS_DELETED, "deleted"},
  };
  std::string out;
  for (const auto& [bit, name] : kNames)
    if (status & bit) out += std::string(out.empty() ? "" : ", ") + name;
  // A job neither spooling nor complete was left behind by a print that
  // did not finish (the program ended or crashed before its end).
  return out.empty() ? "incomplete" : out;
}

// The printers cannot be listed: the reason the system gives, with the root.
int list_error(DWORD error) {
  const std::string root = morva::platform::machine_root();
  std::error_code ec;
  if (root.empty()) {
    std::fputs("morva-print-host: no machine root is set (--root or MORVA_ROOT)\n", stderr);
    return 1;
  }
  if (!std::filesystem::is_directory(root, ec)) {
    std::fprintf(stderr, "morva-print-host: the machine root %s does not exist\n", shown(root).c_str());
    return 1;
  }
  const std::string reason = morva::print_host::system_reason(error, "the machine root " + root, root);
  std::fprintf(stderr, "morva-print-host: the printers of the machine root %s cannot be listed: %s\n", shown(root).c_str(),
               reason.empty() ? ("error " + std::to_string(error)).c_str() : lines(reason).c_str());
  return 1;
}

// Whether the machine root (an existing folder) holds no machine store: a
// folder that is no machine root has no printer, and looking at it makes
// none there.
bool root_without_store() {
  const std::string root = morva::platform::machine_root();
  std::error_code ec;
  return !root.empty() && std::filesystem::is_directory(root, ec) &&
         !std::filesystem::exists(root + "/" + morva::platform::kMachineStoreFile, ec);
}

// A printer asked for in a folder without a machine store.
void say_root_has_no_printer(const std::u16string& printer) {
  std::fprintf(stderr,
               "morva-print-host: printer \"%s\" cannot be opened: the machine root %s has no printer "
               "(morva-install-printer installs one)\n",
               shown(printer).c_str(), shown(morva::platform::machine_root()).c_str());
}

// A printer asked for in a folder without a machine store: said so; true
// when it was.
bool refused_without_store(const std::u16string& printer) {
  if (!root_without_store()) return false;
  say_root_has_no_printer(printer);
  return true;
}

int list_printers() {
  if (root_without_store()) {
    std::printf("no printer is installed in the machine root %s\n", shown(morva::platform::machine_root()).c_str());
    return 0;
  }
  DWORD needed = 0, count = 0;
  // A root without printers answers with nothing needed; a failure to
  // read the root is no empty list.
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return list_error(GetLastError());
  std::vector<BYTE> buffer(needed);
  if (needed && !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count))
    return list_error(GetLastError());
  if (!needed) count = 0;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  if (count == 0) std::printf("no printer is installed in the machine root %s\n", shown(morva::platform::machine_root()).c_str());
  for (DWORD i = 0; i < count; ++i) {
    const auto jobs = morva::platform::spool_jobs(std::u16string(morva::u16view(printers[i].pPrinterName)));
    std::printf("%s\tdriver %s\t%zu job%s\n", shown(std::u16string(morva::u16view(printers[i].pPrinterName))).c_str(),
                shown(std::u16string(morva::u16view(printers[i].pDriverName))).c_str(), jobs.size(),
                jobs.size() == 1 ? "" : "s");
  }
  return 0;
}

int list_jobs(const std::u16string& printer) {
  if (refused_without_store(printer)) return 1;
  std::u16string name = printer;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) {
    std::fprintf(stderr, "morva-print-host: %s\n", lines(morva::print_host::printer_open_error(printer)).c_str());
    return 1;
  }
  ClosePrinter(handle);
  const auto jobs = morva::platform::spool_jobs(printer);
  if (jobs.empty()) std::printf("no jobs for \"%s\"\n", shown(printer).c_str());
  for (const auto& job : jobs) {
    std::error_code ec;
    const bool missing = !std::filesystem::is_regular_file(job.spool_file, ec);
    // A complete job is counted in the sides its bytes print (N-up puts
    // several pages on one; a job the driver wrote in one piece, such as a
    // fax sent to one destination, is one page to the spooler); a job still
    // being written, or one the decoder cannot read, in the pages the
    // application ended.
    size_t count = job.pages;
    const char* unit = "page";
    if (!missing && (job.status & JOB_STATUS_COMPLETE)) {
      morva::tools::PdlDecodeOptions only_count;
      only_count.keep_items = false;
      const auto decoded = morva::tools::DecodeSpoolFilePath(job.spool_file, only_count);
      if (decoded.ok) {
        count = decoded.summary.pages;
        unit = "side";
      }
    }
    std::printf("job %u\t%s\t%zu %s%s\t%llu bytes\t%s\t%s%s\n", static_cast<unsigned>(job.id),
                job_status(job.status).c_str(), count, unit, count == 1 ? "" : "s",
                static_cast<unsigned long long>(job.size), shown(job.document).c_str(),
                shown(job.spool_file).c_str(), missing ? " (missing: the job cannot print; --cancel removes it)" : "");
  }
  return 0;
}

// Removes a job of a printer, its record and its spool file.
int cancel_job(const std::u16string& printer, const std::string& job_text) {
  long long id = 0;
  if (!morva::print_host::parse_integer(job_text, 10, &id) || id < 1 || id > 0xFFFFFFFFLL)
    usage_error("--cancel takes a job number, not \"" + job_text + "\"");
  if (refused_without_store(printer)) return 1;
  std::u16string name = printer;
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.data(), &handle, &access)) {
    std::fprintf(stderr, "morva-print-host: %s\n", lines(morva::print_host::printer_open_error(printer)).c_str());
    return 1;
  }
  const DWORD job = static_cast<DWORD>(id);
  bool known = false;
  for (const auto& j : morva::platform::spool_jobs(printer)) known = known || j.id == job;
  const BOOL removed = known && SetJobW(handle, job, 0, nullptr, JOB_CONTROL_DELETE);
  const DWORD error = GetLastError();
  ClosePrinter(handle);
  if (!known) {
    std::fprintf(stderr, "morva-print-host: printer \"%s\" has no job %u (--jobs %s lists its jobs)\n",
                 shown(printer).c_str(), static_cast<unsigned>(job), shown(shell_word(printer)).c_str());
    return 1;
  }
  if (!removed) {
    const std::string root = morva::platform::machine_root();
    const std::string reason = morva::print_host::system_reason(error, "the machine root " + root, root);
    std::fprintf(stderr, "morva-print-host: job %u cannot be removed: %s\n", static_cast<unsigned>(job),
                 reason.empty() ? ("error " + std::to_string(error)).c_str() : lines(reason).c_str());
    return 1;
  }
  std::printf("job %u of \"%s\" removed\n", static_cast<unsigned>(job), shown(printer).c_str());
  return 0;
}

// "page N of M" on the terminal's stderr line, rewritten in place; nothing
// when stderr is not a terminal or --quiet was given.
class ProgressLine {
 public:
  explicit ProgressLine(bool quiet) : shown_(!quiet && isatty(STDERR_FILENO)) {}
  ~ProgressLine() { clear(); }
  void operator()(size_t done, size_t total) {
    if (!shown_) return;
    if (total) std::fprintf(stderr, "\rpage %zu of %zu", done, total);
    else std::fprintf(stderr, "\rpage %zu", done);
    std::fflush(stderr);
    written_ = true;
  }
  void clear() {
    if (written_) std::fputs("\r\033[K", stderr);
    written_ = false;
  }

 private:
  bool shown_;
  bool written_ = false;
};

// Nobody is there to answer the driver's message boxes: each takes its
// default button, except that a question with a Cancel button asked again
// right after itself (a write that keeps failing, tried again on OK) is
// answered Cancel, so that the job ends rather than asking for ever.
void answer_boxes_unattended() {
  static morva::platform::MessageBoxRecord last;
  morva::platform::set_message_box_handler([](const morva::platform::MessageBoxRecord& box) {
    const UINT type = box.style & MB_TYPEMASK;
    const bool cancels = type == MB_OKCANCEL || type == MB_YESNOCANCEL || type == MB_RETRYCANCEL ||
                         type == MB_CANCELTRYCONTINUE;
    const bool again = box.caption == last.caption && box.text == last.text && box.style == last.style;
    last = box;
    return cancels && again ? IDCANCEL : 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morva::print_host;
  // A page's buffers of a few megabytes (a photo's bands, their device
  // form and coding) are freed and made again band after band: kept in the
  // heap instead of handed back to the system and faulted in afresh each
  // time (a photo page: a third less system time). The peak is unchanged.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  morva::cli::OptionArgv args(argc, argv,
                              {"--root", "--printer", "--font", "--size", "--margin", "--text", "--store-default",
                               "--jobs", "--cancel", "--ddmid"});
  argc = args.argc();
  argv = args.argv();
  std::string document, text_file, default_file, jobs_of, cancel_of, cancel_job_id;
  bool quiet = false, list = false;
  TextOptions options;
  // --help is answered before anything else is looked at or changed.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  install_printer_dc_maker();
  answer_boxes_unattended();
  set_unattended(true);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--root") morva::platform::set_machine_root(value());
    else if (arg == "--printer") options.printer = morva::utf8_to_u16(value());
    else if (arg == "--font") {
      options.face = morva::utf8_to_u16(value());
      if (options.face.empty()) usage_error("--font takes a face name");
    } else if (arg == "--size") options.size_pt = number_option(arg, value(), 2, 400, "points");
    else if (arg == "--margin") options.margin_mm = number_option(arg, value(), 0, 100, "millimetres");
    else if (arg == "--text") {
      if (!text_file.empty()) usage_error("one text file at a time");
      text_file = value();
    } else if (arg == "--store-default") default_file = value();
    else if (arg == "--quiet" || arg == "-q") quiet = true;
    else if (arg == "--list") list = true;
    else if (arg == "--jobs") jobs_of = value();
    else if (arg == "--cancel") {
      if (i + 2 >= argc) usage_error("--cancel takes a printer and a job number: --cancel PRINTER JOB");
      cancel_of = argv[++i];
      cancel_job_id = argv[++i];
    } else if (arg == "--ddmid") {
      const std::string setting = value();
      const size_t eq = setting.find('=');
      long long id = 0;
      if (eq == std::string::npos || !parse_integer(setting.substr(0, eq), 10, &id) || id < 1 || id > 0xFFFF)
        usage_error("--ddmid takes ID=VALUE with a DDMID from 1 to 65535, not \"" + setting + "\"");
      options.ddmid[static_cast<WORD>(id)] = setting.substr(eq + 1);
    }
    else if (!arg.empty() && arg[0] != '-') {
      if (!document.empty()) usage_error("one document at a time, not " + document + " and " + arg);
      document = arg;
    } else {
      usage_error("unknown argument " + arg);
    }
  }
  // A listing or a cancel is all a run does: anything else given with it
  // (a document, another listing) is named, not left undone unsaid.
  std::vector<std::string> runs;
  if (list) runs.push_back("--list");
  if (!jobs_of.empty()) runs.push_back("--jobs");
  if (!cancel_of.empty()) runs.push_back("--cancel");
  if (!runs.empty()) {
    if (!document.empty()) runs.push_back(document);
    if (!text_file.empty()) runs.push_back("--text");
    if (!default_file.empty()) runs.push_back("--store-default");
    if (runs.size() > 1) usage_error("one thing at a time, not " + runs[0] + " and " + runs[1]);
  }
  if (!text_file.empty() && !document.empty())
    usage_error("one document at a time: " + document + " is a document of its own; --text prints " + text_file);
  if (!options.ddmid.empty() && text_file.empty())
    usage_error("--ddmid is for --text; a document gives its settings in its \"ddmid\" member");
  // Listing writes nothing: a root the user cannot write (installed for
  // the system, on read-only media) is listed all the same.
  if (list || !jobs_of.empty()) morva::platform::allow_read_only_store(true);
  if (list) return list_printers();
  if (!cancel_of.empty()) return cancel_job(morva::utf8_to_u16(cancel_of), cancel_job_id);
  if (!jobs_of.empty()) return list_jobs(morva::utf8_to_u16(jobs_of));
  // A folder that is no machine root has no printer to print on or store
  // for: it is not made one.
  const bool no_store = root_without_store();
  if (!default_file.empty()) {
    if (!options.printer.empty() && refused_without_store(options.printer)) return 1;
    std::ifstream in(default_file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* dm = reinterpret_cast<const DEVMODEW*>(bytes.data());
    std::string error;
    if (options.printer.empty()) error = "--store-default needs --printer";
    else if (!std::ifstream(default_file)) error = default_file + ": cannot be read";
    else if (bytes.size() < sizeof(DEVMODEW) || dm->dmSize < sizeof(DEVMODEW) ||
             static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra > bytes.size())
      error = default_file + ": not a DEVMODE";
    std::vector<std::string> replaced;
    if (error.empty() && store_default_devmode(options.printer, dm, &error, &replaced)) {
      for (const std::string& r : replaced) std::fprintf(stderr, "morva-print-host: warning: %s\n", lines(r).c_str());
      std::printf("default settings of \"%s\" stored\n", shown(options.printer).c_str());
      return 0;
    }
    std::fprintf(stderr, "morva-print-host: %s\n", lines(error).c_str());
    return 1;
  }
  PrintResult result;
  ProgressLine progress(quiet);
  std::u16string printer;
  DWORD before = 0;
  // One job: the machine's settings are read once for it.
  const morva::platform::MachineSettingsHold settings_held;
  // Ctrl-C or SIGTERM cancels the job being printed, which the print then
  // says; a second one ends the program at once.
  struct sigaction stop {};
  stop.sa_handler = [](int signal) {
    request_cancel(signal);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
  };
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  if (!text_file.empty()) {
    if (options.printer.empty()) usage_error("--text needs --printer");
    if (refused_without_store(options.printer)) return 1;
    options.progress = [&](size_t done, size_t total) { progress(done, total); };
    printer = options.printer;
    before = morva::platform::spool_last_job(printer);
    result = print_text_file(text_file, options);
  } else if (!document.empty()) {
    Document doc;
    std::string error;
    if (!check_document(document, &doc, &error)) {
      std::fprintf(stderr, "morva-print-host: %s\n", lines(error).c_str());
      return 1;
    }
    if (no_store) {
      say_root_has_no_printer(doc.printer);
      return 1;
    }
    printer = doc.printer;
    before = morva::platform::spool_last_job(printer);
    result = print_document_file(doc, [&](size_t done, size_t total) { progress(done, total); });
  } else {
    usage_error("no document");
  }
  progress.clear();
  // The driver's messages come with the host's own warnings, --quiet or not.
  for (const Notice& notice : result.warnings)
    std::fprintf(stderr, "morva-print-host: %s: %s\n", notice.error ? "error" : "warning", lines(notice.text).c_str());
  const std::vector<DWORD> jobs = spooled_jobs(printer, before, result.ok ? result.job_id : 0);
  if (!result.ok) {
    std::fprintf(stderr, "morva-print-host: %s\n", lines(result.error).c_str());
    for (DWORD id : jobs) std::fprintf(stderr, "morva-print-host: job %u spooled all the same\n", id);
    return 1;
  }
  // A job the spooler no longer has (removed with its printer by a
  // reinstall while it was written) prints nothing: no success.
  if (result.job_id && std::find(jobs.begin(), jobs.end(), result.job_id) == jobs.end()) {
    std::fprintf(stderr,
                 "morva-print-host: job %u of \"%s\" was removed while it was written (its printer was removed or "
                 "replaced, or the job cancelled); nothing was printed\n",
                 static_cast<unsigned>(result.job_id), shown(printer).c_str());
    for (DWORD id : jobs) std::fprintf(stderr, "morva-print-host: job %u spooled all the same\n", id);
    return 1;
  }
  for (DWORD id : jobs) std::printf("job %u spooled\n", id);
  // A job the driver finished while telling of an error (a fax destination
  // that got nothing) did not do all it was asked.
  return result.driver_error() ? 1 : 0;
}
