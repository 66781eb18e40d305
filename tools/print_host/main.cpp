// morva-print-host: prints a JSON document, or a plain-text file, on an
// installed printer of a machine root; the job lands in the spooler.
// `--help` prints the usage; the document format is docs/print-documents.md.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "print_job.h"
#include "printer_dc.h"
#include "win/machine_root.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace {

constexpr char kUsage[] =
    "usage: morva-print-host [--root DIR] DOCUMENT.json\n"
    "       morva-print-host [--root DIR] --printer NAME [--font FACE] [--size PT] [--margin MM] --text FILE\n"
    "\n"
    "Prints a JSON print document, or a UTF-8 text file, on a printer installed in a\n"
    "machine root (--root, else the environment variable MORVA_ROOT). The job goes\n"
    "to the spooler; its spool file is <root>/spool/<job id>.SPL.\n"
    "\n"
    "  --root DIR       the machine root the printer is installed in\n"
    "  --printer NAME   the printer of a text file (a document names its own)\n"
    "  --font FACE      the TrueType face of a text file (DejaVu Sans Mono)\n"
    "  --size PT        its size in points (10)\n"
    "  --margin MM      the page margins in millimetres (15)\n"
    "  --text FILE      print FILE as text: lines wrapped, a form feed starts a page\n"
    "  --store-default FILE  make the DEVMODE in FILE (as a document sheet returned it)\n"
    "                   the default of --printer, as the printer folder does\n"
    "  --help           this text\n"
    "\n"
    "The document format (every drawing call, units, DEVMODE fields and settings by\n"
    "DDMID) is described in docs/print-documents.md.\n";

// The highest job id of a printer's spooler queue (0 when it has none).
DWORD last_job(const std::u16string& printer) {
  DWORD last = 0;
  for (const auto& j : morva::platform::spool_jobs(printer)) last = std::max(last, j.id);
  return last;
}

// Every job of the print, first to last: the print's own job and the jobs
// the driver opened beside it (a fax sends one job per destination), those
// of the printer after `before` that came to an end.
std::vector<DWORD> spooled_jobs(const std::u16string& printer, DWORD before, DWORD own) {
  std::vector<DWORD> ids;
  for (const auto& j : morva::platform::spool_jobs(printer))
    if (j.id > before && (j.id == own || (j.status & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED))))
      ids.push_back(j.id);
  return ids;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morva::print_host;
  std::string document, text_file, default_file;
  TextOptions options;
  install_printer_dc_maker();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "morva-print-host: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--root") morva::platform::set_machine_root(value());
    else if (arg == "--printer") options.printer = morva::utf8_to_u16(value());
    else if (arg == "--font") options.face = morva::utf8_to_u16(value());
    else if (arg == "--size") options.size_pt = std::stod(value());
    else if (arg == "--margin") options.margin_mm = std::stod(value());
    else if (arg == "--text") text_file = value();
    else if (arg == "--store-default") default_file = value();
    else if (!arg.empty() && arg[0] != '-' && document.empty()) document = arg;
    else {
      std::fprintf(stderr, "morva-print-host: unknown argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (!default_file.empty()) {
    std::ifstream in(default_file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* dm = reinterpret_cast<const DEVMODEW*>(bytes.data());
    std::string error;
    if (options.printer.empty()) error = "--store-default needs --printer";
    else if (!std::ifstream(default_file)) error = default_file + ": cannot be read";
    else if (bytes.size() < sizeof(DEVMODEW) || dm->dmSize < sizeof(DEVMODEW) ||
             static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra > bytes.size())
      error = default_file + ": not a DEVMODE";
    if (error.empty() && store_default_devmode(options.printer, dm, &error)) {
      std::printf("default settings of \"%s\" stored\n", morva::u16_to_utf8(options.printer).c_str());
      return 0;
    }
    std::fprintf(stderr, "morva-print-host: %s\n", error.c_str());
    return 1;
  }
  PrintResult result;
  std::u16string printer;
  DWORD before = 0;
  if (!text_file.empty()) {
    if (options.printer.empty()) {
      std::fprintf(stderr, "morva-print-host: --text needs --printer\n");
      return 2;
    }
    printer = options.printer;
    before = last_job(printer);
    result = print_text_file(text_file, options);
  } else if (!document.empty()) {
    Document doc;
    std::string error;
    if (!read_document(document, &doc, &error)) {
      std::fprintf(stderr, "morva-print-host: %s\n", error.c_str());
      return 1;
    }
    printer = doc.printer;
    before = last_job(printer);
    result = print_document(doc);
  } else {
    std::fprintf(stderr, "morva-print-host: no document\n");
    return 2;
  }
  const std::vector<DWORD> jobs = spooled_jobs(printer, before, result.ok ? result.job_id : 0);
  if (!result.ok) {
    std::fprintf(stderr, "morva-print-host: %s\n", result.error.c_str());
    for (DWORD id : jobs) std::fprintf(stderr, "morva-print-host: job %u spooled all the same\n", id);
    return 1;
  }
  for (DWORD id : jobs) std::printf("job %u spooled\n", id);
  return 0;
}
