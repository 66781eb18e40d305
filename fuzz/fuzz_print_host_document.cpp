// The print host's JSON document reader takes files written by anyone: for
// any bytes it either gives a document whose every value lies in the
// ranges the printing code converts without overflow, or refuses the file
// with "file:line: reason"; it never throws and never aborts. Read from a
// file as the command reads it (checked, then its pages read once more)
// it gives the same answer and the same pages.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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
  const bool parsed = morva::print_host::parse_document(text, "doc.json", folder, &doc, &error);
  static const std::string file = folder + "/doc.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  morva::print_host::Document checked;
  std::string file_error;
  const bool file_ok = morva::print_host::check_document(file, &checked, &file_error);
  check(parsed == file_ok);
  if (!parsed) {
    check(error.rfind("doc.json:", 0) == 0);
    check(file_error.rfind(file + ":", 0) == 0 && file_error.substr(file.size()) == error.substr(8));
    return 0;
  }
  check(checked.page_count == doc.pages.size());
  size_t page = 0;
  const bool reread = morva::print_host::read_document_pages(
      checked,
      [&](morva::print_host::Page& p) {
        check(page < doc.pages.size() && p.ops.size() == doc.pages[page].ops.size() && p.line == doc.pages[page].line);
        ++page;
        return true;
      },
      &file_error);
  check(reread && page == doc.pages.size());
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
