// morva-rc: compiles resource sources into a resource container.
//   morva-rc -o <out.xrs> [--depfile <file>] <source.json>...
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "option_args.h"
#include "xrs_compiler.h"

int main(int argc, char** argv) {
  morva::cli::OptionArgv args(argc, argv, {"--depfile"});
  argc = args.argc();
  argv = args.argv();
  // --help is answered before anything is read or written.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs("usage: morva-rc -o <out.xrs> [--depfile <file>] <source.json>...\n\nCompiles resource sources (strings, dialogs, bitmaps, icons described in JSON)\ninto one resource container; --depfile writes the files it read as a make rule.\n", stdout);
      return 0;
    }
  std::string out, depfile;
  std::vector<std::string> sources;
  // A flag lacking its value falls through as a source: "a.json -o" makes "-o" a source and leaves
  // out empty, which the check below rejects; a repeated -o keeps the last.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) out = argv[++i];
    else if (a == "--depfile" && i + 1 < argc) depfile = argv[++i];
    else sources.push_back(a);
  }
  // Exit code 2 marks bad usage; 1 marks compile or write failures.
  if (out.empty() || sources.empty()) {
    std::fprintf(stderr, "usage: morva-rc -o <out.xrs> [--depfile <file>] <source.json>...\n");
    return 2;
  }
  auto result = morva::xrs::compile_resources(sources);
  if (!result.error.empty()) {
    std::fprintf(stderr, "morva-rc: %s\n", result.error.c_str());
    return 1;
  }
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(result.container.data()), static_cast<std::streamsize>(result.container.size()));
  f.close();
  // Checked after close, so a failure while flushing is reported too.
  if (!f) {
    std::fprintf(stderr, "morva-rc: cannot write %s\n", out.c_str());
    return 1;
  }
  if (!depfile.empty()) {
    std::ofstream d(depfile, std::ios::trunc);
    d << out << ":";
    for (const auto& in : result.inputs) {
      d << " ";
      for (char c : in) {
        if (c == ' ') d << '\\';
        d << c;
      }
    }
    d << "\n";
  }
  return 0;
}
