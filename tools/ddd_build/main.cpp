// ddd-build <description.json> [--patch <changes.json>]... <output directory>
// Writes the device-database pair and string libraries a description makes;
// each patch changes the description first (a JSON merge patch), so that a
// model can be described as its differences from another.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ddd_builder.h"

int main(int argc, char** argv) {
  std::vector<std::string> patches, paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--patch" && i + 1 < argc) patches.push_back(argv[++i]);
    else paths.push_back(arg);
  }
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: %s <description.json> [--patch <changes.json>]... <output directory>\n", argv[0]);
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
