// A recorded page lies in a temp file on disk until it is played back, where
// anything may change it. This target installs the demo printer and one
// that collates copies itself once and, for each input, prints a document through the print host's DC and the
// real driver libraries, with the layout the input asks for: pages played
// last first (the driver's copies), a poster of 2, 3, 4, 9 or 16 tiles or a
// strip, copies collated by the driver, a booklet in one piece, in signatures or in sets, of pages or of
// 2-up cells, on one side or two. The driver records the pages as it draws
// them; before the document ends, the input is written over the recording's
// temp file, and the document's end plays the pages back with the driver's
// own layouts (copies, tiles, booklet ranges). Whatever the file holds, the
// playback stays inside its buffers, never loops, and the document ends;
// a file left as recorded plays back in full, and the job decodes whole.
//
// Input: two bytes of layout, then the bytes written over the start of the
// recording. The first byte: bits 0-1 the arrangement (0 pages as drawn,
// 1 a poster, 2 a booklet, 3 a booklet of 2-up cells), bit 2 last first
// (always for pages as drawn and not copied: only then does the driver
// keep them), bit 3
// two-sided, bits 4-6 the pages less one, bit 7 text on the pages (fonts of
// the printer and downloaded glyphs). The second: the poster's grid, or the
// booklet's kind (in one piece, signatures of the printer's sheets, sets)
// and sheets per set, from bits 0-4; bit 7 the printer of a newer
// language that collates copies itself, bits 5-6 its copies less one.
//
// MORVA_FUZZ_WRITE_SEEDS=<folder> writes, for a choice of layouts, the
// recording the driver wrote (its comments' time stamps differ from one
// print to the next) and the layout alone, which leaves it as written.
// fuzz-max-len: 65536
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ddd_builder.h"
#include "fuzz_machine_root.h"
#include "gfx_demo.h"
#include "output/spool_stream.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "printer_dc.h"
#include "render/pdev.h"
#include "win/paths.h"
#include "win/spooler.h"

namespace {

namespace ph = morva::print_host;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr char kCollatingPrinter[] = "Fuzz Collating Printer";

// The demo printer, whose database names no language version (the
// oldest), and beside it one of a newer version at which the driver
// collates copies itself.
bool installed() {
  static const bool done = [] {
    morva::fuzz::machine_root();
    std::error_code ignored;
    const std::string bin = std::filesystem::canonical("/proc/self/exe", ignored).parent_path().string();
    std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
    nlohmann::json d = nlohmann::json::parse(in, nullptr, false);
    if (d.is_discarded()) return false;
    d["main"]["file"] = "MVFZCOLL.DDD";
    d["main"]["fields"]["26"] = d["main"]["fields"]["26"].get<long>() | 0x30000;
    auto& records = d["main"]["records"];
    records.push_back({{"kind", 4}, {"id", 8205}, {"name", "Language Version"}, {"default", 1}, {"choices", {4500}},
                       {"name2", "Language Version"}});
    records.push_back({{"kind", 14}, {"id", 4500}, {"name", "Version"}, {"value", {{"type", 5}, {"value", 0x01020008}}}});
    const std::string folder = morva::fuzz::machine_root() + "/collating_database";
    std::filesystem::create_directories(folder, ignored);
    morva::ddd_build::write_images(morva::ddd_build::build_images(d), folder);
    const std::u16string collating(kCollatingPrinter, kCollatingPrinter + sizeof kCollatingPrinter - 1);
    std::string error;
    if (!morva::gfx_demo::install_demo_printer(bin, &error) ||
        !morva::gfx_demo::install_demo_printer_as(bin, collating, bin + "/libmorvagfx.so", &error, folder,
                                                  "MVFZCOLL.DDD"))
      return false;
    for (const std::u16string& printer : {std::u16string(morva::gfx_demo::kDemoPrinter), collating}) {
      if (!morva::gfx_demo::make_dc_devmode_default(printer, &error)) return false;
      // The driver's libraries stay loaded for the run, as the print host
      // holds them for a job; never freed, as the DCs made on them are not
      // freed at exit in other targets either.
      new ph::DriverLibraries(printer);
    }
    return true;
  }();
  return done;
}

// The document's settings by DDMID and its pages, for the two layout bytes.
std::string document_for(std::uint8_t a, std::uint8_t b) {
  static constexpr int kGrids[] = {0x0102, 0x0103, 0x0104, 0x0202, 0x0303, 0x0404};
  std::map<int, long> settings;
  const int arrangement = a & 3, choice = b & 0x1F;
  const bool collating = b & 0x80;
  const int copies = collating ? 1 + ((b >> 5) & 3) : 1;
  if (copies > 1) settings[12] = copies, settings[18] = 1;
  // Pages as drawn are kept only to be played last first or copied.
  settings[1312] = (arrangement == 0 && copies == 1) || (a & 4) ? 1 : 0;
  settings[16] = a & 8 ? 2 : 1;
  if (arrangement == 1) {
    settings[321] = 1;
    settings[296] = kGrids[choice % 6];
  } else if (arrangement >= 2) {
    settings[321] = 2;
    settings[446] = choice % 3;
    if (choice % 3 == 2) settings[323] = 1 + (choice / 3) % 4;
    if (arrangement == 3) settings[295] = 2, settings[264] = 3;
  }
  std::string json = std::string(R"({"printer": ")") + (collating ? kCollatingPrinter : "Morva Demo Printer") +
                     R"(", "document": "Recorded pages", "units": "pt", "ddmid": {)";
  for (auto it = settings.begin(); it != settings.end(); ++it)
    json += (it == settings.begin() ? "\"" : ", \"") + std::to_string(it->first) + "\": " + std::to_string(it->second);
  json += R"(}, "pages": [)";
  const int pages = 1 + ((a >> 4) & 7);
  for (int i = 0; i < pages; ++i) {
    const std::string left = std::to_string(40 + 20 * i);
    json += std::string(i ? "," : "") + R"({"ops": [
      {"op": "pen", "style": "solid", "width": 2, "color": "#000000"},
      {"op": "line", "from": [50, 50], "to": [500, 50]},
      {"op": "pen", "style": "dash", "width": 0, "color": "#0000FF"},
      {"op": "bezier", "points": [[50, 200], [150, 100], [250, 300], [350, 200]]},
      {"op": "brush", "style": "solid", "color": "#FFFF00"},
      {"op": "rectangle", "rect": [)" + left + R"(, 320, 300, 420]},
      {"op": "clip", "rect": [50, 620, 300, 760]},
      {"op": "fill", "rect": [0, 600, 400, 780]},
      {"op": "clip"})";
    if (a & 0x80)
      json += R"(,
      {"op": "font", "face": "CS Courier", "size": 12},
      {"op": "text", "x": 50, "y": 80, "text": "Resident font, page )" + std::to_string(i + 1) + R"("},
      {"op": "font", "face": "DejaVu Sans", "size": 11},
      {"op": "text", "x": 50, "y": 110, "text": "Downloaded glyphs"})";
    json += "]}";
  }
  return json + "]}";
}

std::string file_bytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

// The recording's temp file of the DC's document; empty when the driver
// keeps none at this point.
std::string recording_file(const ph::PrinterDc& dc) {
  const auto* pdev = reinterpret_cast<const morva::gfx::PDEV*>(dc.device()->dhpdev);
  if (!pdev || !pdev->stream || !pdev->stream->page_file.path[0]) return {};
  if (pdev->stream->page_file.file == INVALID_HANDLE_VALUE) return {};
  return morva::platform::native_path(std::u16string(pdev->stream->page_file.path));
}

struct Printed {
  bool parsed = false;  // the layout makes a document the print host takes
  std::string recorded;  // the recording as the driver left it before the end
  bool unchanged = false;  // the patch left the recording as it was
  bool ended = false;
  bool decoded = false;
};

// Prints the layout's document, writes `patch` over the recording before
// the document ends, and ends it.
Printed print(std::uint8_t a, std::uint8_t b, const std::uint8_t* patch, std::size_t patch_size) {
  Printed out;
  ph::Document doc;
  std::string error;
  if (!ph::parse_document(document_for(a, b), "doc.json", morva::fuzz::machine_root(), &doc, &error)) return out;
  std::vector<BYTE> devmode;
  if (!ph::build_document_devmode(doc.printer, doc.devmode, doc.ddmid, &devmode, &error)) return out;
  std::unique_ptr<ph::PrinterDc> dc =
      ph::PrinterDc::create(doc.printer, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
  check(dc != nullptr);
  out.parsed = true;
  dc->set_batches(doc.path_batch, doc.glyph_batch);
  const double unit = ph::call_unit(doc, dc->dpi_y());
  check(dc->start_doc(doc.name));
  for (const ph::Page& page : doc.pages) {
    check(dc->start_page());
    for (const ph::Op& op : page.ops) check(ph::play_call(*dc, op, unit, &error));
    check(dc->end_page());
  }
  const std::string file = recording_file(*dc);
  out.recorded = file.empty() ? std::string() : file_bytes(file);
  out.unchanged =
      patch_size == 0 || out.recorded.compare(0, patch_size, reinterpret_cast<const char*>(patch), patch_size) == 0;
  if (patch_size && !file.empty()) {
    if (std::FILE* f = std::fopen(file.c_str(), "r+b")) {
      std::fwrite(patch, 1, patch_size, f);
      std::fclose(f);
    }
  }
  out.ended = dc->end_doc();
  if (!out.ended) {
    // A playback that failed fails the document's end, which names the
    // driver entry.
    check(!dc->failed_entry().empty());
    return out;
  }
  const std::string spool = morva::platform::job_spool_file(dc->job_id());
  out.decoded = morva::tools::DecodeSpoolFilePath(spool).ok;
  ::unlink(spool.c_str());
  return out;
}

// The layouts the seeds are recorded in: each arrangement, last first or
// not, on one side and two, the posters' grids and the booklets' kinds.
void write_seeds(const std::string& folder) {
  static constexpr std::uint8_t kLayouts[][2] = {
      {0x30, 0},    {0x38, 0},    {0xB0, 0},    {0x35, 3},    {0x35, 4},    {0x3D, 1},    {0x15, 0},
      {0x75, 5},    {0x3D, 2},    {0x72, 0},    {0x7A, 0},    {0x76, 4},    {0x72, 8},    {0x7E, 11},
      {0xF6, 2},    {0x73, 0},    {0x77, 5},    {0x2F, 2},    {0x30, 0xA0}, {0x38, 0xC0}, {0x34, 0x80},
      {0x3D, 0xA3}, {0x31, 0xA0}, {0x72, 0xA0}, {0x7A, 0xC8}, {0x76, 0xA4}, {0x73, 0xA0}, {0xB0, 0xE0},
  };
  for (const auto& layout : kLayouts) {
    const Printed p = print(layout[0], layout[1], nullptr, 0);
    if (!p.parsed || p.recorded.empty()) continue;
    // The recording as it was, and the layout alone (the recording left
    // as the job writes it, whatever time stamps its comments carry).
    for (const char* kind : {"recorded", "layout"}) {
      char name[32];
      std::snprintf(name, sizeof name, "/%s-%02x%02x", kind, layout[0], layout[1]);
      if (std::FILE* f = std::fopen((folder + name).c_str(), "wb")) {
        std::fwrite(layout, 1, 2, f);
        if (kind[0] == 'r') std::fwrite(p.recorded.data(), 1, p.recorded.size(), f);
        std::fclose(f);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!installed()) return 0;
  if (const char* seeds = std::getenv("MORVA_FUZZ_WRITE_SEEDS")) {
    static const bool written = (write_seeds(seeds), true);
    (void)written;
  }
  if (size < 2) return 0;
  const Printed p = print(data[0], data[1], data + 2, size - 2);
  if (!p.parsed) return 0;
  if (p.unchanged) check(p.ended && p.decoded);
  return 0;
}
