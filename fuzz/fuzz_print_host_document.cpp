// The print host's JSON document reader takes files written by anyone: for
// any bytes it either gives a document whose every value lies in the
// ranges the printing code converts without overflow, or refuses the file
// with "file:line: reason"; it never throws and never aborts.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "document.h"
#include "fuzz_machine_root.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_point(const morva::print_host::Point& p) {
  check(std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= 100000 && std::fabs(p.y) <= 100000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Image files are looked for beside the document: an empty folder of the
  // fuzzing root.
  static const std::string folder = morva::fuzz::machine_root() + "/drive_c";
  const std::string text(reinterpret_cast<const char*>(data), size);
  morva::print_host::Document doc;
  std::string error;
  if (!morva::print_host::parse_document(text, "doc.json", folder, &doc, &error)) {
    check(error.rfind("doc.json:", 0) == 0);
    return 0;
  }
  check(!doc.pages.empty());
  for (const auto& [name, value] : doc.devmode) check(morva::print_host::find_devmode_field(name) != nullptr);
  for (const auto& page : doc.pages) {
    for (const auto& op : page.ops) {
      for (const auto& p : op.points) check_point(p);
      for (const auto& r : op.rects)
        for (double v : r) check(std::isfinite(v) && std::fabs(v) <= 100000);
      for (const auto& step : op.steps)
        for (const auto& p : step.points) check_point(p);
      check(op.rop <= 0xFFFF);
    }
  }
  return 0;
}
