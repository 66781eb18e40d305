// The font-list cache lies in the machine root, where any program may write
// it: whatever it holds, listing the installed faces stays inside its
// buffers and lists only faces of the installed files, each with the names
// and character sets the rest of the layer relies on. (A cache whose keys
// match the files is believed: it may name other faces for them.)
//
// The input's first byte chooses: odd, the rest is the cache's content,
// written behind a right header (so that the fuzzer gets past the check);
// even, the rest is the whole file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_machine_root.h"
#include "win/fonts.h"

namespace {

namespace fonts = morva::platform::fonts;

std::string with_header(std::string_view content) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : content) hash = (hash ^ c) * 0x100000001b3ULL;
  std::string out = "MVFONTLC";
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(1, 4);
  put(content.size(), 8);
  put(hash, 8);
  out.append(content);
  return out;
}

std::vector<std::string> files_of(const std::vector<fonts::Face>& faces) {
  std::vector<std::string> out;
  for (const fonts::Face& face : faces) out.push_back(face->file);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& root = morva::fuzz::machine_root();
  static const std::vector<std::string> files = files_of(fonts::installed_faces());  // before any input
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const std::string bytes = input[0] & 1 ? with_header(input.substr(1)) : std::string(input.substr(1));
  {
    std::ofstream out(root + "/font-list.cache", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  fonts::reload_installed_faces();
  for (const fonts::Face& face : fonts::installed_faces()) {
    if (std::find(files.begin(), files.end(), face->file) == files.end()) std::abort();
    if (face->family.empty() || face->charsets.empty() || face->units_per_em == 0) std::abort();
  }
  return 0;
}
