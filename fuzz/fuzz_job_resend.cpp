// A saved job file is re-sent as the cover form of a fax whose settings
// name it; the file may have been changed or replaced by anyone since it
// was saved. For any bytes, a fax printed through the print host on the
// demo printer as a fax device, with the saved form as its cover, re-sends
// at most one job of its own before the fax's job, with a fresh job
// header, and only a file that switches language; the fax itself goes on
// either way.
//
// Input: the saved job file.
// fuzz-max-len: 16384
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ddd_builder.h"
#include "fuzz_machine_root.h"
#include "gfx_demo.h"
#include "print_job.h"
#include "printer_dc.h"
#include "win/spooler.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The demo printer's database as a fax device (device class 2, room for
// the fax attribute line, the cover's device fonts), built into the root.
std::string fax_database() {
  std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
  nlohmann::json d = nlohmann::json::parse(in);
  d["main"]["fields"]["23"] = 1;
  d["main"]["fields"]["24"] = 100;
  d["main"]["fields"]["25"] = 600;
  d["main"]["fields"]["27"] = nlohmann::json::array({0x0100, 0x0200});
  const std::string folder = morva::fuzz::machine_root() + "/fax_database";
  morva::ddd_build::write_images(morva::ddd_build::build_images(d), folder);
  return folder;
}

// A fax address file of one destination ("DFAX002": the 1442-byte head
// with the count at 16, then the 820-byte entry with its number at 2).
std::string one_destination() {
  std::string blob(1442 + 820, '\0');
  const std::string_view tag = "DFAX002", number = "0123";
  for (std::size_t i = 0; i < tag.size(); ++i) blob[2 * i] = tag[i];
  blob[16] = 1;
  for (std::size_t i = 0; i < number.size(); ++i) blob[1442 + 2 + 2 * i] = number[i];
  return blob;
}

// The demo printer installed as a fax device and one DC on it whose
// settings make every document a fax to one destination with the saved
// file as its cover form, made once for the run: every document started on
// it re-sends the file, as a fax of one page does.
morva::print_host::PrinterDc* dc() {
  static morva::print_host::PrinterDc* the_dc = []() -> morva::print_host::PrinterDc* {
    morva::fuzz::machine_root();
    std::error_code ignored;
    const std::string bin = std::filesystem::canonical("/proc/self/exe", ignored).parent_path().string();
    std::string error;
    std::vector<BYTE> devmode;
    if (!morva::gfx_demo::install_demo_printer(bin, &error, fax_database()) ||
        !morva::gfx_demo::make_dc_devmode_default(morva::gfx_demo::kDemoPrinter, &error) ||
        !morva::fuzz::write_drive_c_file("fax/addresses.tmp", one_destination()) ||
        !morva::print_host::build_devmode(morva::gfx_demo::kDemoPrinter, {},
                                          {{1830, "C:\\Jobs\\Saved.PRN"},
                                           {375, "C:\\fax\\addresses.tmp"},
                                           {376, "1"},
                                           {377, "1"},
                                           {380, "1"}},
                                          &devmode, &error))
      return nullptr;
    return morva::print_host::PrinterDc::create(morva::gfx_demo::kDemoPrinter,
                                                reinterpret_cast<const DEVMODEW*>(devmode.data()), &error)
        .release();
  }();
  return the_dc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morva::print_host::PrinterDc* printer = dc();
  if (!printer) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  if (!morva::fuzz::write_drive_c_file("Jobs/Saved.PRN", file)) return 0;
  constexpr std::string_view kUel = "\x1B%-12345X";

  DWORD last = 0;
  for (const auto& job : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) last = std::max(last, job.id);
  if (!printer->start_doc(u"Next")) {
    // A form that is no saved job refuses the fax: nothing goes out.
    for (const auto& job : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) check(job.id <= last);
    return 0;
  }
  check(printer->line_to({400, 300}) && printer->end_page() && printer->end_doc());
  const DWORD printed = printer->job_id();
  std::string resent;
  bool sent = false;
  for (const auto& job : morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter)) {
    if (job.id <= last) continue;
    if (job.document == u"Saved.PRN") {
      check(!sent && job.id < printed);
      sent = true;
      std::FILE* in = std::fopen(job.spool_file.c_str(), "rb");
      check(in != nullptr);
      char chunk[4096];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) resent.append(chunk, n);
      std::fclose(in);
    }
    // The run keeps no spool files.
    ::unlink(job.spool_file.c_str());
  }
  // A re-sent job starts with a fresh job header (its own universal exit),
  // and only a file with a line that switches language is re-sent.
  if (sent) {
    check(resent.rfind(kUel, 0) == 0);
    const std::size_t plain = file.find("\n@PL>"), enter = file.find("\n@PJL ENTER LANGUAGE=");
    check(plain != std::string_view::npos || enter != std::string_view::npos ||
          file.rfind("@PL>", 0) == 0 || file.rfind("@PJL ENTER LANGUAGE=", 0) == 0);
  }
  return 0;
}
