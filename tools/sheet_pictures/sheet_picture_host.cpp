/*
 * Builds the demo printer model used by the page-picture demo and the sheet tests, and hosts the
 * interface library's property sheets headless. full_model reads the demo database through
 * demo_model and adds choice records, numbered by their position among kind-14 records. It also
 * adds item records that list those numbers, and picture records whose bitmaps come from
 * bitmap_hex. write_model turns such a model into files. A SheetHost must be opened before either
 * sheet call, since both use its printer handle and loaded library; show then captures one control
 * of a displayed sheet as a PNG and a pixel grid.
 */
#include "sheet_picture_host.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ddd_builder.h"

namespace morva::sheet_pictures {

// Resolves the /proc/self/exe link to the running executable; readlink adds no terminator, so one
// byte is kept free and the zero is written at n; when the link cannot be read, "." is returned.
std::string program_directory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  return std::filesystem::path(path).parent_path().string();
}

// nlohmann::json::parse throws when the file is missing or not valid JSON, so callers get an
// exception rather than an empty model.
nlohmann::json demo_model() {
  std::ifstream in(MORVA_DEMO_DATABASE);
  return nlohmann::json::parse(in);
}

nlohmann::json full_model() {
  nlohmann::json d = demo_model();
  auto& fields = d["main"]["fields"];
  fields["26"] = fields["26"].get<long>() | 0x200;  // jobs may be stored to files
  fields["39"] = {0x10000000, 0};                   // the model's picture on the paper page
  fields["1"] = 100;                                // the logo
  auto& records = d["main"]["records"];
  // Choice numbers are 1-based positions among all kind-14 records, so the demo's own are counted
  // first: with 30 already present, the first choice() returns 31 and the next 32.
  int choices = 0;
  for (const auto& r : records) choices += r.value("kind", 0) == 14 ? 1 : 0;
  // Elements of a braced list are evaluated left to right, so the choices of one item get
  // consecutive numbers in the order written.
  auto choice = [&](const std::string& name, int type, long value) {
    records.push_back({{"kind", 14}, {"name", name}, {"value", {{"type", type}, {"value", value}}}});
    return ++choices;
  };
  // `first` is the 1-based default within the list, so first = 2 picks the second choice; flags
  // are stored only when nonzero.
  auto item = [&](int id, const std::string& name, std::vector<int> list, int flags = 0, int first = 1) {
    nlohmann::json r{{"kind", 4}, {"id", id}, {"name", name}, {"default", first}, {"choices", list}};
    if (flags) r["flags"] = flags;
    // The model's own item takes the place of the demo model's.
    for (auto it = records.begin(); it != records.end();)
      it = it->value("kind", 0) == 4 && it->value("id", 0) == id ? records.erase(it) : it + 1;
    records.push_back(r);
  };
  // Text settings get fixed flags 6 and the single choice number 52 as it stands, without a new
  // choice record.
  auto text_item = [&](int id, const std::string& name) {
    records.push_back({{"kind", 4}, {"id", id}, {"name", name}, {"flags", 6}, {"choices", {52}}, {"default", 1}});
  };
  item(1281, "Fixed Zoom", {choice("On", 1, 1), choice("Off", 1, 0)}, 0, 2);
  item(263, "Zoom", {choice("25", 3, 25), choice("400", 3, 400)}, 4);
  {
    // These choices carry target fields, so they are pushed by hand; ++choices still advances the
    // count so later choice() numbers stay aligned.
    std::vector<int> outputs{choice("Same as Paper Size", 3, 267)};
    for (auto [name, id] : {std::pair{"A4", 9}, {"Letter", 1}}) {
      records.push_back({{"kind", 14}, {"name", name}, {"target_kind", 10}, {"target_id", id},
                         {"value", {{"type", 3}, {"value", id}}}});
      outputs.push_back(++choices);
    }
    item(262, "Output Paper", outputs);
  }
  item(294, "Page Borders", {choice("None", 8, 0), choice("Thin", 8, 1)});
  item(437, "Binding Side", {choice("Left", 8, 1), choice("Top", 8, 2)});
  // A check box's setting lists its "on" choice first.
  item(336, "Store Job", {choice("On", 3, 1), choice("Off", 3, 0)}, 0, 2);
  text_item(338, "File Name");
  // The store option is a switch; its text is a setting of its own.
  item(339, "Store Option", {choice("On", 3, 1), choice("Off", 3, 0)}, 0, 2);
  text_item(340, "Option Text");
  text_item(1829, "Folder");
  item(469, "Paper Source", {choice("Upper Tray", 3, 1), choice("Lower Tray", 3, 2)});
  item(1324, "Copies by Driver", {choice("Off", 1, 0), choice("On", 1, 1)});
  item(5146, "Secure Print", {choice("On", 3, 1), choice("Off", 3, 0)}, 0, 2);
  // The custom paper's sides: 90.0 to 304.8 mm across, 127.0 to 431.8 mm
  // along.
  item(1863, "Width", {choice("90", 4, 900), choice("304.8", 4, 3048)}, 4);
  item(1864, "Height", {choice("127", 4, 1270), choice("431.8", 4, 4318)}, 4);
  // Every job type that has details, each with its dialog.
  item(334, "Job Type",
       {choice("Normal Print\rPrints at once.", 3, 0),
        choice("Locked Print\rLocked print: enter the identifier and its code.", 3, 1),
        choice("Sample Print\rSample print: enter the identifier and the user name.", 3, 2),
        choice("Stored Job\rStored job: enter the user name.", 3, 3),
        choice("Timed Print\rTimed print: enter the hour and minute.", 3, 4)});
  // item() pushes its record last, so back() is the Job Type item just added.
  records.back()["name2"] = "Job Type";
  item(335, "Handling", {choice("Print and Keep", 3, 0), choice("Print and Delete", 3, 1)});
  // The custom paper among the paper sizes, its size asked for when chosen.
  records.push_back({{"kind", 14}, {"name", "Custom Size"}, {"target_kind", 10}, {"target_id", 256},
                     {"value", {{"type", 3}, {"value", 256}}}});
  // The custom size becomes a further choice of every kind-4 record with id 8; item() never
  // replaced that record, so the demo's own list is extended.
  const int custom = ++choices;
  for (auto& r : records)
    if (r.value("kind", 0) == 4 && r.value("id", 0) == 8) r["choices"].push_back(custom);
  text_item(5147, "PIN");
  // The framed 110x70 body is placed at (10, 10) and ends at y 80; the 110x12 unit sits two pixels
  // below it at (10, 82).
  preview_art::Canvas body(110, 70, preview_art::kLight);
  body.frame(0, 0, 110, 70, preview_art::kDark);
  preview_art::Canvas unit(110, 12, preview_art::kOrange);
  const nlohmann::json on{{"type", 1}, {"value", 1}};
  // One kind-9 record names picture 1 unconditionally, the other names picture 2 under a condition
  // on DDMID 4103 equal to `on`; picture 100 is the one field 1 refers to.
  for (const nlohmann::json& r : nlohmann::json::array({
           {{"kind", 9}, {"picture", {0, 0, 1}}},
           {{"kind", 9},
            {"conditions", {{{"op", 1}, {"ddmid", 4103}, {"value", on}, {"connector", 3}}}},
            {"picture", {0, 0, 2}}},
           picture_record(1, body, 10, 10),
           picture_record(2, unit, 10, 82),
           picture_record(100, preview_art::demo_logo()),
       }))
    records.push_back(r);
  return d;
}

// Two uppercase hex digits per byte, high nibble first: byte 0x3C becomes "3C", so the string is
// twice the BMP's length.
std::string bitmap_hex(const preview_art::Canvas& canvas) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (auto b : preview_art::bmp_bytes(canvas, 8)) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

nlohmann::json picture_record(unsigned id, const preview_art::Canvas& canvas, unsigned x, unsigned y) {
  return {{"kind", 12}, {"id", id}, {"format", 1}, {"word1", x}, {"word2", y}, {"bitmap", bitmap_hex(canvas)}};
}

// Only std::exception and its subclasses become the returned message; anything else propagates.
std::string write_model(const nlohmann::json& model, const std::string& folder) {
  try {
    ddd_build::write_images(ddd_build::build_images(model), folder);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

SheetHost::SheetHost() = default;
SheetHost::~SheetHost() { close(); }

bool SheetHost::open(LPCWSTR printer, std::string* error) {
  // Closing first lets one host be reopened on another printer without keeping the old handle or
  // library.
  close();
  PRINTER_DEFAULTSW full{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(printer), &printer_, &full)) {
    if (error) *error = "the printer is not installed";
    return false;
  }
  name_ = printer;
  // When the library fails to load or lacks the export, the printer handle and name stay set until
  // close() or the destructor.
  ui_ = LoadLibraryW(u"morvaui.dll");
  if (!ui_ || !GetProcAddress(ui_, "DrvDocumentPropertySheets")) {
    if (error) *error = "morvaui.dll has no sheets: " + platform::last_load_error();
    return false;
  }
  return true;
}

// Handles are nulled after release, so a second close, as the destructor makes after an explicit
// one, does nothing.
void SheetHost::close() {
  if (ui_) FreeLibrary(ui_);
  if (printer_) ClosePrinter(printer_);
  ui_ = nullptr;
  printer_ = nullptr;
}

std::vector<BYTE> SheetHost::document_sheet(platform::ui::ModalScript script, const std::vector<BYTE>* input,
                                            DWORD size, LONG* answer) {
  // The output buffer is zeroed and its size given as the header's capacity; a null input leaves
  // the input pointer null.
  std::vector<BYTE> out(size, 0);
  DOCUMENTPROPERTYHEADER header{sizeof header, 0, printer_, const_cast<LPWSTR>(name_.c_str()),
                                input ? reinterpret_cast<PDEVMODEW>(const_cast<BYTE*>(input->data())) : nullptr,
                                reinterpret_cast<PDEVMODEW>(out.data()), size, DM_COPY | DM_PROMPT};
  // The script is queued first because CommonPropertySheetUIW shows the sheet modally and returns
  // only after it closes.
  platform::ui::script_modal(std::move(script));
  DWORD result = 0;
  const LONG a = CommonPropertySheetUIW(
      nullptr, morva_proc_as<PFNPROPSHEETUI>(GetProcAddress(ui_, "DrvDocumentPropertySheets")),
      reinterpret_cast<LPARAM>(&header), &result);
  // The buffer is returned even when the component fails, still zeroed unless the library wrote to
  // it; `answer` is the only sign of the outcome.
  if (answer) *answer = a;
  return out;
}

LONG SheetHost::device_sheet(platform::ui::ModalScript script) {
  DEVICEPROPERTYHEADER header{sizeof header, 0, printer_, const_cast<LPWSTR>(name_.c_str())};
  platform::ui::script_modal(std::move(script));
  DWORD result = 0;
  return CommonPropertySheetUIW(nullptr,
                                morva_proc_as<PFNPROPSHEETUI>(GetProcAddress(ui_, "DrvDevicePropertySheets")),
                                reinterpret_cast<LPARAM>(&header), &result);
}

void select_tab(HWND sheet, INT tab) { platform::ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), tab); }

// Pixels are row-major: with width 110, (3, 2) is pixels[223]; outside the picture, or after a
// failed show with width 0, CLR_INVALID is returned.
COLORREF Shown::at(INT x, INT y) const {
  return x >= 0 && y >= 0 && x < width && y < height ? pixels[static_cast<size_t>(y * width + x)] : CLR_INVALID;
}

bool Shown::any(COLORREF c) const {
  for (COLORREF p : pixels)
    if (p == c) return true;
  return false;
}

// Returns an empty Shown, with no pixels and size 0, when the control is null or the window
// picture cannot be written.
Shown show(HWND root, HWND control, const std::string& file) {
  Shown s;
  // The whole window is drawn first, so that the control's picture has
  // what lies behind it; the control's part is then copied out.
  if (!control || !platform::ui::write_png(root, file)) return s;
  RECT r{};
  GetClientRect(control, &r);
  HDC dc = GetDC(control);
  HDC copy = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, r.right, r.bottom);
  HGDIOBJ old = SelectObject(copy, bitmap);
  BitBlt(copy, 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
  // Top row first, left to right, matching the indexing in Shown::at.
  for (INT y = 0; y < r.bottom; ++y)
    for (INT x = 0; x < r.right; ++x) s.pixels.push_back(GetPixel(copy, x, y));
  // The old object is selected back before the memory DC is deleted, so the bitmap is free when it
  // is written and deleted.
  SelectObject(copy, old);
  DeleteDC(copy);
  ReleaseDC(control, dc);
  // The control's PNG replaces the whole-window picture in the same file; on failure the pixels
  // are dropped, so an empty result always has size 0.
  if (morva::platform::write_png(bitmap, file)) {
    s.width = r.right;
    s.height = r.bottom;
  } else {
    s.pixels.clear();
  }
  DeleteObject(bitmap);
  return s;
}

}  // namespace morva::sheet_pictures
