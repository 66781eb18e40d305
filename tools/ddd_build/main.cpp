// ddd-build <description.json> [--patch <changes.json>]... <output directory>
// Writes the device-database pair and string libraries a description makes;
// each patch changes the description first (a JSON merge patch), so that a
// model can be described as its differences from another.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ddd_builder.h"
#include "option_args.h"

namespace {

constexpr char kUsage[] =
    "usage: ddd-build <description.json> [--patch <changes.json>]... <output directory>\n"
    "\n"
    "Builds a device database from its description (resources/demo_printer/database.json\n"
    "is one): the main and linked database files and the string libraries they name,\n"
    "written into the output directory. Each patch (a JSON merge patch) changes the\n"
    "description first, so that a model can be described by its differences.\n";

}  // namespace

int main(int argc, char** argv) {
  morva::cli::OptionArgv args(argc, argv, {"--patch"});
  argc = args.argc();
  argv = args.argv();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<std::string> patches, paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--patch" && i + 1 < argc) patches.push_back(argv[++i]);
    else paths.push_back(arg);
  }
  if (paths.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    morva::ddd_build::build_file(paths[0], paths[1], patches);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ddd-build: %s\n", e.what());
    return 1;
  }
  return 0;
}
