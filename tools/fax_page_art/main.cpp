// morva-fax-page-art <directory>: writes the fax page's row icons and
// pictures and the resource source "fax_page_art.json" listing them.
#include <cstdio>
#include <string>
#include <exception>
#include <filesystem>

#include "fax_page_art.h"

int main(int argc, char** argv) {
  // --help is answered before anything is read or written.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs("usage: morva-fax-page-art <directory>\n\nWrites the fax page's pictures (BMP files) and their list, fax_page_art.json,\ninto <directory>, which is made when missing; the resource build uses them.\n", stdout);
      return 0;
    }
  if (argc != 2) {
    std::fprintf(stderr, "usage: morva-fax-page-art <directory>\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    morva::fax_page_art::write_fax_page_art(argv[1], "fax_page_art.json");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morva-fax-page-art: %s\n", e.what());
    return 1;
  }
  return 0;
}
