// morva-fax-addresses: writes the address file of a fax job, the list of
// destinations that a print on a fax device is sent to.
#include <cstdio>
#include <string>

#include "fax_address_file.h"
#include "option_args.h"
#include "win/machine_root.h"
#include "win/strings.h"

namespace {

constexpr char kUsage[] =
    "usage: morva-fax-addresses [--root DIR] FILE [--subject TEXT] [--comment TEXT]\n"
    "                           --to NUMBER [--name NAME] [--company TEXT]...\n"
    "\n"
    "Writes FILE, a whole Windows path (such as C:\\fax\\list.tmp) in the machine\n"
    "root (--root, else the environment variable MORVA_ROOT), as the fax address\n"
    "file of a fax job: the cover sheet's subject and comment, and one destination\n"
    "for each --to, in their order; each --to needs a number. A --name or --company\n"
    "belongs to the --to before it. A print document names the file in setting 375\n"
    "and the number of destinations in setting 380 (see docs/print-documents.md,\n"
    "\"Sending a fax\").\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace morva::fax_addresses;
  // The list of options that take a value is passed here, and the loop below reads the argc and
  // argv that OptionArgv gives back, not the originals.
  morva::cli::OptionArgv args(argc, argv, {"--root", "--subject", "--comment", "--to", "--name", "--company"});
  argc = args.argc();
  argv = args.argv();
  std::string file;
  AddressFile list;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Any argument starting with "--" that comes last is reported as needing a value. This also
    // applies to an unknown one such as a trailing "--foo", which is never reported as unknown.
    if (arg.rfind("--", 0) == 0 && i + 1 >= argc) {
      std::fprintf(stderr, "morva-fax-addresses: %s needs a value\n", arg.c_str());
      return 2;
    }
    if (arg == "--root") {
      // The machine root is set straight away, so it already applies when WriteAddressFile
      // resolves the path later. If --root is repeated, the last one wins.
      morva::platform::set_machine_root(argv[++i]);
    } else if (arg == "--subject") {
      list.subject = morva::utf8_to_u16(argv[++i]);
    } else if (arg == "--comment") {
      list.comment = morva::utf8_to_u16(argv[++i]);
    } else if (arg == "--to") {
      // Each --to starts a new destination with an empty name and company. Any --name or --company
      // that follows fills in this destination through back().
      list.destinations.push_back({morva::utf8_to_u16(argv[++i]), {}, {}});
    } else if ((arg == "--name" || arg == "--company") && list.destinations.empty()) {
      std::fprintf(stderr, "morva-fax-addresses: %s comes after the --to it belongs to\n", arg.c_str());
      return 2;
    } else if (arg == "--name") {
      // A second --name for the same --to replaces the first. For example, "--to 123 --name A
      // --name B" keeps B.
      list.destinations.back().name = morva::utf8_to_u16(argv[++i]);
    } else if (arg == "--company") {
      list.destinations.back().company = morva::utf8_to_u16(argv[++i]);
    } else if (arg[0] != '-' && file.empty()) {
      file = arg;
    } else {
      std::fprintf(stderr, "morva-fax-addresses: unknown argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (file.empty() || list.destinations.empty()) {
    std::fprintf(stderr, "morva-fax-addresses: %s\n%s", file.empty() ? "no file" : "no destination (--to)", kUsage);
    return 2;
  }
  std::string error, native;
  std::u16string written;
  // Failures found while writing (a bad number, a text too long, an unusable path or file) exit
  // with 1, which keeps them apart from usage errors, which exit with 2.
  if (!WriteAddressFile(morva::utf8_to_u16(file), list, &error, &written, &native)) {
    std::fprintf(stderr, "morva-fax-addresses: %s\n", error.c_str());
    return 1;
  }
  // The path to name in setting 375, and the file that holds it.
  std::printf("%s: %zu destination%s (the file %s)\n", morva::u16_to_utf8(written).c_str(), list.destinations.size(),
              list.destinations.size() == 1 ? "" : "s", native.c_str());
  return 0;
}
