// ddd-build <description.json> <output directory>
// Writes the device-database pair and string libraries a description makes.
#include <cstdio>
#include <cstring>
#include <exception>

#include "ddd_builder.h"

namespace {

constexpr char kUsage[] =
    "usage: ddd-build <description.json> <output directory>\n"
    "\n"
    "Builds a device database from its description (resources/demo_printer/database.json\n"
    "is one): the main and linked database files and the string libraries they name,\n"
    "written into the output directory.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    morva::ddd_build::build_file(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ddd-build: %s\n", e.what());
    return 1;
  }
  return 0;
}
