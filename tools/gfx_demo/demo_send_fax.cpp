// demo-34-send-fax <machine root>: sends a one-page fax from the demo fax
// device to two destinations with a cover sheet each, as a user does:
// the address file written by the fax library, the document printed
// through the print host, and the spooled jobs read back by the decoder:
// one job per destination, its header addressing that destination alone.
#include <cstdio>
#include <string>

#include "gfx_demo.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "win/machine_root.h"
#include "win/spooler.h"
#include "win/strings.h"

int main(int argc, char** argv) {
  // --help is answered before anything is read or written.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(
          "usage: demo-34-send-fax <machine root>\n"
          "\n"
          "Sends a one-page fax from the demo fax device to two destinations with a cover\n"
          "sheet each, as a user does: the address file written by the fax library, the\n"
          "document printed through the print host, and the spooled jobs read back by the\n"
          "decoder: one job per destination, its header addressing that destination\n"
          "alone.\n",
          stdout);
      return 0;
    }
  if (argc < 2) {
    std::fprintf(stderr, "usage: demo-34-send-fax <machine root>\n");
    return 2;
  }
  morva::platform::set_machine_root(argv[1]);
  using namespace morva::gfx_demo;
  const std::u16string file = u"C:\\fax\\quarterly.tmp";
  const auto list = sample_fax_addresses();
  std::string error;
  if (!morva::fax_addresses::WriteAddressFile(file, list, &error)) {
    std::fprintf(stderr, "demo-34-send-fax: %s\n", error.c_str());
    return 1;
  }
  std::printf("address file %s: %zu destinations, subject \"%s\"\n", morva::u16_to_utf8(file).c_str(),
              list.destinations.size(), morva::u16_to_utf8(list.subject).c_str());
  DWORD before = 0;
  for (const auto& j : morva::platform::spool_jobs(kDemoFaxPrinter)) before = std::max(before, j.id);
  morva::print_host::Document doc;
  if (!morva::print_host::parse_document(sample_fax_document(file, list.destinations.size()), "fax.json", ".", &doc,
                                         &error)) {
    std::fprintf(stderr, "demo-34-send-fax: %s\n", error.c_str());
    return 1;
  }
  auto result = morva::print_host::print_document(doc);
  if (!result.ok) {
    std::fprintf(stderr, "demo-34-send-fax: sending failed: %s %s\n", result.error.c_str(),
                 result.failed_entry.c_str());
    return 1;
  }
  int jobs = 0;
  bool ok = true;
  for (const auto& j : morva::platform::spool_jobs(kDemoFaxPrinter)) {
    if (j.id <= before) continue;
    ++jobs;
    auto decoded = morva::tools::DecodeSpoolFilePath(j.spool_file);
    ok = ok && decoded.ok;
    std::string fax_line;
    std::size_t pages = 0;
    for (const auto& item : decoded.items) {
      if (item.kind == morva::tools::PdlItem::HeaderLine && item.text.find("@FANU=") != std::string::npos)
        fax_line = item.text;
      if (item.kind == morva::tools::PdlItem::Operator && item.text == "Ec") ++pages;
    }
    std::printf("job %u \"%s\": %s, %zu pages (the cover sheet first): %s\n", static_cast<unsigned>(j.id),
                morva::u16_to_utf8(j.document).c_str(), fax_line.c_str(), pages, j.spool_file.c_str());
  }
  return ok && jobs == static_cast<int>(list.destinations.size()) ? 0 : 1;
}
