/*
 * Installs the demo printer and the demo fax device from the build's outputs, builds the DC
 * DEVMODE from a printer's default settings, and writes the sample JSON print documents. Both
 * install functions share install_device, which fills a PrinterSetup from a database folder and
 * the bin folder and hands it to install_printer. make_dc_devmode_default builds its buffer with
 * dc_devmode and then stores it. The printer must already be installed under the given name,
 * because both DEVMODE functions open it by that name first. The sample builders only assemble
 * strings and touch no printer.
 */
#include "gfx_demo.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "printer_install.h"
#include "settings/database/ddd_file.h"
#include "settings/devmode/driver_devmode.h"
#include "win/memory.h"
#include "win/spooler.h"

namespace fs = std::filesystem;

namespace morva::gfx_demo {

namespace {
constexpr std::size_t kDriverDevmode = 5988;
// The DC buffer is the driver DEVMODE plus the tail: 5988 + 24 = 6012 bytes.
constexpr std::size_t kDcDevmode = 6012;
// Written into the buffer's dmDriverExtra once the default settings have been read.
constexpr WORD kDcDevmodeExtra = 5792;
constexpr WORD kTailSize = 24;

// A missing library yields an empty path rather than a failure, so install_printer decides what an
// absent DLL means.
std::string exists_or_empty(const fs::path& p) { return fs::exists(p) ? p.string() : std::string(); }
}  // namespace

bool install_demo_printer(const std::string& bin_dir, std::string* error, const std::string& database) {
  // The graphics driver is the build's libmorvagfx.so, or empty when the build has none.
  return install_demo_printer_as(bin_dir, kDemoPrinter, exists_or_empty(fs::path(bin_dir) / "libmorvagfx.so"), error,
                                 database);
}

namespace {

// Every call sets replace, so installing again overwrites the earlier printer of that name.
bool install_device(const std::string& bin_dir, const std::u16string& name, const std::u16string& driver_name,
                    const std::string& graphics_driver, const fs::path& folder, const std::string& main_file,
                    std::string* error) {
  fs::path bin(bin_dir);
  fs::path sources = fs::path(MORVA_SOURCE_DIR) / "resources" / "demo_printer";
  install::PrinterSetup s;
  s.name = name;
  s.driver_name = driver_name;
  s.comment = u"demo printer";
  s.graphics_driver = graphics_driver;
  s.interface_driver = exists_or_empty(bin / "libmorvaui.so");
  s.database = (folder / main_file).string();
  s.resource_module = (bin / "morvares.xrs").string();
  s.replace = true;
  // The linked database is left out of the copied files, as are the main database and
  // database.stamp.
  std::string linked = install::linked_database_name(s.database);
  // This directory_iterator overload throws filesystem_error when the folder does not exist.
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string file = e.path().filename().string();
    if (file == main_file || file == linked || file == "database.stamp") continue;
    s.files.push_back(e.path().string());
  }
  // The data manager that the graphics driver loads from its own folder.
  if (fs::exists(bin / "libmorvadat.so")) s.files.push_back((bin / "libmorvadat.so").string());
  // When the sources hold several .cfg files, the one iterated last wins, and iteration order is
  // unspecified.
  for (const auto& e : fs::directory_iterator(sources))
    if (e.path().extension() == ".cfg") s.model_config = e.path().string();
  auto r = install::install_printer(s);
  // error is written only on failure.
  if (!r.ok) *error = r.message;
  return r.ok;
}

}  // namespace

bool install_demo_printer_as(const std::string& bin_dir, const std::u16string& name,
                             const std::string& graphics_driver, std::string* error, const std::string& database,
                             const std::string& main_file) {
  // With an empty database and bin_dir "/build/bin", the folder is "/build/demo_printer".
  fs::path folder = database.empty() ? fs::path(bin_dir).parent_path() / "demo_printer" : fs::path(database);
  // The demo name gets "Morva Printer Driver"; another name such as "Lab" gets "Lab Driver".
  const std::u16string driver = name != kDemoPrinter ? name + u" Driver" : u"Morva Printer Driver";
  return install_device(bin_dir, name, driver, graphics_driver, folder, main_file, error);
}

bool install_demo_fax_printer(const std::string& bin_dir, std::string* error) {
  // The fax device uses the demo_fax folder beside bin with the main file MVFAX.DDD.
  return install_device(bin_dir, kDemoFaxPrinter, u"Morva Fax Driver",
                        exists_or_empty(fs::path(bin_dir) / "libmorvagfx.so"),
                        fs::path(bin_dir).parent_path() / "demo_fax", "MVFAX.DDD", error);
}

// out is touched only on success. error names the step that failed: the printer, the database or
// the default settings.
bool dc_devmode(const std::u16string& printer, std::vector<BYTE>* out, std::string* error) {
  // OpenPrinterW takes a non-const pointer, so the name is copied.
  std::u16string name = printer;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.data(), &h, &access)) {
    *error = "the printer cannot be opened";
    return false;
  }
  DddHandle* db = DddOpen(h);
  // The buffer starts zeroed, so the tail beyond the size word stays all zero.
  std::vector<BYTE> dc(kDcDevmode, 0);
  // size limits the default DEVMODE to the first 5988 bytes, leaving the tail for the code below.
  DWORD size = kDriverDevmode;
  BOOL converted = FALSE;
  PRINTER_INFO_2W* info = db ? GetPrinterDefaultDevmode(h, db, dc.data(), &size, &converted) : nullptr;
  if (!info) *error = db ? "the printer's default settings cannot be read" : "the device database cannot be opened";
  if (info) {
    // The tail's size word is copied as two bytes in host byte order at offset 5988.
    std::memcpy(dc.data() + kDriverDevmode, &kTailSize, 2);
    reinterpret_cast<DEVMODEW*>(dc.data())->dmDriverExtra = kDcDevmodeExtra;
    *out = std::move(dc);
    // The block returned by GetPrinterDefaultDevmode is freed only after the buffer has been moved
    // out.
    GlobalFree(info);
  }
  if (db) DddClose(db);
  // The printer handle is closed on every path that opened it.
  ClosePrinter(h);
  return info != nullptr;
}

// The printer is opened a second time because dc_devmode closes its own handle.
bool make_dc_devmode_default(const std::u16string& printer, std::string* error) {
  std::vector<BYTE> dc;
  if (!dc_devmode(printer, &dc, error)) return false;
  std::u16string name = printer;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.data(), &h, &access)) {
    *error = "the printer cannot be opened";
    return false;
  }
  DWORD needed = 0;
  // The first GetPrinterW call only reports the size that level 2 needs.
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  // A reported size of zero counts as failure without a second call.
  bool ok = needed && GetPrinterW(h, 2, info.data(), needed, &needed);
  if (ok) {
    // The new pDevMode points into dc, which lives until the function returns, beyond the
    // SetPrinterW call.
    reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode = reinterpret_cast<DEVMODEW*>(dc.data());
    ok = SetPrinterW(h, 2, info.data(), 0) != FALSE;
  }
  ClosePrinter(h);
  if (!ok) *error = "the printer's default DEVMODE cannot be stored";
  return ok;
}

std::string sample_vector_document(const std::u16string& printer, int pages) {
  // Each UTF-16 unit is cast to one char, so only ASCII printer names survive.
  std::string p(printer.begin(), printer.end());
  std::string doc = R"({"printer": ")" + p + R"(", "document": "Vector sample", "units": "pt", "pages": [)";
  for (int i = 0; i < pages; ++i) {
    // The rectangle's left edge moves by 20 per page and repeats every five pages: page 0 gets 0,
    // page 3 gets 60, page 5 gets 0 again.
    std::string shift = std::to_string(20 * (i % 5));
    // Every page but the first is preceded by a comma, so the pages array stays valid JSON.
    doc += std::string(i ? "," : "") + R"({"ops": [
      {"op": "pen", "style": "solid", "width": 2, "color": "#000000"},
      {"op": "line", "from": [50, 50], "to": [500, 50]},
      {"op": "pen", "style": "dash", "width": 0, "color": "#0000FF"},
      {"op": "polyline", "points": [[50, 80], [150, 120], [250, 80], [350, 120], [450, 80]]},
      {"op": "pen", "style": "dot", "width": 0, "color": "#FF0000"},
      {"op": "bezier", "points": [[50, 200], [150, 100], [250, 300], [350, 200]]},
      {"op": "pen", "style": "solid", "width": 1, "color": "#008000"},
      {"op": "brush", "style": "solid", "color": "#FFFF00"},
      {"op": "rectangle", "rect": [)" + shift + R"(, 320, 300, 420]},
      {"op": "ellipse", "rect": [320, 320, 520, 420]},
      {"op": "polygon", "points": [[60, 450], [200, 600], [340, 450]]},
      {"op": "clip", "rect": [50, 620, 300, 760]},
      {"op": "brush", "style": "solid", "color": "#808080"},
      {"op": "fill", "rect": [0, 600, 400, 780]},
      {"op": "clip"}
    ]})";
  }
  return doc + "]}";
}

std::string sample_text_document(const std::u16string& printer) {
  std::string p(printer.begin(), printer.end());
  // The document has exactly one page, whatever the printer.
  return R"({"printer": ")" + p + R"(", "document": "Text sample", "units": "pt", "pages": [
    {"ops": [
      {"op": "font", "face": "CS Times Roman", "size": 18},
      {"op": "text", "x": 50, "y": 50, "text": "Resident font: CS Times Roman"},
      {"op": "font", "face": "CS Courier", "size": 12},
      {"op": "text", "x": 50, "y": 80, "text": "Resident font: CS Courier, fixed pitch"},
      {"op": "font", "face": "DejaVu Sans", "size": 11},
      {"op": "text", "x": 50, "y": 110, "text": "TrueType glyphs downloaded into the printer's glyph memory"},
      {"op": "font", "face": "DejaVu Serif", "size": 30, "weight": 700, "italic": true},
      {"op": "text_color", "color": "#1F4E9A"},
      {"op": "text", "x": 50, "y": 140, "text": "Bold italic outlines"},
      {"op": "text_color", "color": "#000000"},
      {"op": "font", "face": "DejaVu Sans", "size": 14, "escapement": 450},
      {"op": "text", "x": 80, "y": 400, "text": "Rotated text"},
      {"op": "font", "face": "IPAGothic", "size": 16, "charset": 128},
      {"op": "text", "x": 50, "y": 200, "text": "日本語の印刷 テキスト"},
      {"op": "font", "face": "QZ Gothic", "size": 16, "charset": 128},
      {"op": "text", "x": 50, "y": 240, "text": "デバイスフォントの日本語"}
    ]}]})";
}

}  // namespace morva::gfx_demo

namespace morva::gfx_demo {

fax_addresses::AddressFile sample_fax_addresses() {
  fax_addresses::AddressFile list;
  list.subject = u"Gr\u00fc\u00dfe aus K\u00f6ln";
  list.comment = u"The figures of the quarter follow.";
  // Each destination is three strings; the non-ASCII letters are written as escapes.
  list.destinations = {{u"0301", u"Bernd M\u00fcller", u"M\u00fcller & S\u00f6hne"},
                       {u"0302", u"Zo\u00eb \u00c5ngstr\u00f6m", u"Caf\u00e9 Nordl\u00e4nder"}};
  return list;
}

std::string sample_fax_document(const std::u16string& address_file, std::size_t destinations) {
  std::string file;
  // Each backslash is doubled for the JSON string, so C:\fax becomes C:\\fax; every other unit is
  // cast to one byte.
  for (char16_t c : address_file) file += c == u'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(c));
  // Setting 375 carries the escaped address file path and 380 the count of destinations given by
  // the caller.
  return R"({"printer": "Morva Demo Fax", "document": "Quarterly figures", "units": "pt",
    "ddmid": {"375": ")" + file + R"(", "376": 1, "377": 1, "379": 0, "380": )" + std::to_string(destinations) + R"(},
    "pages": [{"ops": [
      {"op": "font", "face": "DejaVu Sans", "size": 20},
      {"op": "text", "x": 72, "y": 72, "text": "Quarterly figures"},
      {"op": "font", "face": "DejaVu Sans", "size": 12},
      {"op": "text", "x": 72, "y": 110, "text": "Sales rose by four per cent; costs stayed where they were."},
      {"op": "pen", "style": "solid", "width": 2, "color": "#000000"},
      {"op": "brush", "style": "solid", "color": "#C0C0C0"},
      {"op": "rectangle", "rect": [72, 150, 172, 400]},
      {"op": "rectangle", "rect": [200, 200, 300, 400]},
      {"op": "rectangle", "rect": [328, 120, 428, 400]}
    ]}]})";
}

}  // namespace morva::gfx_demo
