// Printing as a user meets it: the demo printer installed into a fresh
// machine root by the installer alone (no demo step), documents of one's
// own printed through the print host and their spool files read back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "ddm/ddmid.h"
#include "ddm/dma.h"
#include "gfx_demo.h"
#include "gfx_print_job.h"
#include "image_test_pictures.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "settings/database/ddd_file.h"
#include "settings/items/item_access.h"
#include "settings/stores/paper_margin_store.h"
#include "settings/stores/printer_settings.h"
#include "settings/stores/user_setting_info.h"
#include "sheet_picture_host.h"
#include "win/driver_ui.h"
#include "win/endian.h"
#include "win/msgbox.h"
#include "printer_dc.h"
#include "temp_root.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace {

// The demo printer's driver's merge of an application's DEVMODE, as
// DocumentPropertiesW (in and out buffers) hands it back; empty on failure.
std::vector<BYTE> DriverMerged(const std::vector<BYTE>& dm) {
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return {};
  std::vector<BYTE> in = dm, out(5988, 0);
  const LONG r = DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                     reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_OUT_BUFFER);
  ClosePrinter(printer);
  return r == IDOK ? out : std::vector<BYTE>{};
}


using morva::print_host::PrinterDc;
using morva::tools::PdlItem;

// The demo printer's default DEVMODE as the spooler stores it (held in
// *info), or null.
const DEVMODEW* StoredDemoDevmode(std::vector<BYTE>* info) {
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return nullptr;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  info->assign(needed, 0);
  const bool got = needed && GetPrinterW(printer, 2, info->data(), needed, &needed);
  ClosePrinter(printer);
  return got ? reinterpret_cast<const PRINTER_INFO_2W*>(info->data())->pDevMode : nullptr;
}

// Stores margins of one's own for a paper of the demo printer, as its
// paper sheet does; false when they could not be stored.
bool save_paper_margin(WORD paper, const PaperMargin& margins) {
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, &access)) return false;
  PaperMarginArray* array = LoadPaperMarginArray(printer);
  const bool saved = array && SetPaperMargin(array, paper, &margins) == 1 && SavePaperMarginArray(printer, array) == 1;
  if (array) FreePaperMarginArray(array);
  ClosePrinter(printer);
  return saved;
}

class UserPrinting : public morva::test::PrintTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error)) << error;
  }

  // The PJL header lines of the last job.
  std::vector<std::string> header_lines() const {
    std::vector<std::string> out;
    for (const PdlItem& i : decoded_.items)
      if (i.kind == PdlItem::HeaderLine) out.push_back(i.text);
    return out;
  }
  bool has_line(const std::string& line) const {
    const auto lines = header_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::size_t glyph_draws() const {
    std::size_t n = 0;
    for (const PdlItem& i : decoded_.items)
      if (i.kind == PdlItem::Operator && (i.text[0] == 'D')) ++n;
    return n;
  }
};

// The installer stores the driver's own default DEVMODE, private part
// included, as the printer's default; a printer just installed takes a
// document's settings by DDMID at once.
TEST_F(UserPrinting, AFreshPrinterTakesSettingsByDdmid) {
  std::vector<BYTE> info;
  const DEVMODEW* stored = StoredDemoDevmode(&info);
  ASSERT_NE(stored, nullptr);
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  const LONG driver_size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
  ClosePrinter(printer);
  EXPECT_GT(stored->dmDriverExtra, 0);
  EXPECT_EQ(stored->dmSize + stored->dmDriverExtra, driver_size);

  auto r = PrintPages("Settings", {R"({"op": "rectangle", "rect": [100, 100, 900, 900]})"},
                      R"("ddmid": {"16": 2, "7": 2})");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(has_line("@PJL SET DUPLEX=ON"));
  EXPECT_TRUE(has_line("@PJL SET BINDING=LONGEDGE"));
  EXPECT_TRUE(has_line("@PJL SET ORIENTATION=LANDSCAPE"));
}

// Pages per sheet outside the layout's table are refused with the reason
// before anything is spooled.
TEST_F(UserPrinting, PagesPerSheetOutsideTheLayoutTableAreRefused) {
  const std::string page = R"({"op": "rectangle", "rect": [100, 100, 900, 900]})";
  for (const char* n : {"3", "6", "9"}) {
    auto r = PrintPages("N-up", {page}, std::string(R"("ddmid": {"295": )") + n + "}");
    EXPECT_FALSE(r.ok) << n;
    EXPECT_NE(r.error.find("setting 295 (Pages per Sheet) takes 1 (1), 2 (2), 4 (4), 8 (8), 16 (16), 32 (32)"),
              std::string::npos)
        << n << ": " << r.error;
  }
  EXPECT_TRUE(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).empty());
  auto r = PrintPages("N-up", {page}, R"("ddmid": {"295": 4})");
  EXPECT_TRUE(r.ok) << r.error;
}

// What a setting takes, read from a model database's own records (a
// choice list, or a range for a number item), and the driver's rows for
// the settings the database does not describe.
struct Takes {
  bool range = false;
  long lowest = 0, highest = 0;
  std::vector<long> values;
  bool has(long v) const {
    return range ? v >= lowest && v <= highest : std::find(values.begin(), values.end(), v) != values.end();
  }
};

std::map<WORD, Takes> ModelSettingTakes(const nlohmann::json& model) {
  const nlohmann::json& records = model["main"]["records"];
  // A choice reference is the id of a record of kind 13 (items of kind 3)
  // or 14 (kind 4); a record without an id has its place among its kind.
  std::map<std::pair<int, int>, nlohmann::json> choices;
  std::map<int, int> place;
  for (const auto& r : records) {
    const int kind = r["kind"];
    if (kind != 13 && kind != 14) continue;
    const int id = r.contains("id") ? r["id"].get<int>() : place[kind] + 1;
    ++place[kind];
    choices.emplace(std::make_pair(kind, id), r);
  }
  std::map<WORD, Takes> out;
  for (const auto& r : records) {
    const int kind = r["kind"];
    if ((kind != 3 && kind != 4) || !r.contains("choices") || r.value("flags", 0) == 6) continue;
    Takes t;
    bool numbers = true;
    for (const auto& c : r["choices"]) {
      const auto found = choices.find({kind == 3 ? 13 : 14, c.get<int>()});
      if (found == choices.end() || !found->second.contains("value")) {
        numbers = false;
        break;
      }
      const auto& v = found->second["value"];
      if (v["type"] == 6 || v["type"] == 7 || v["type"] == 9 || !v.contains("value")) numbers = false;
      else t.values.push_back(v["value"].get<long>());
    }
    if (!numbers || t.values.empty()) continue;
    if (r.value("flags", 0) == 4) {
      if (t.values.size() < 2) continue;
      t.range = true;
      t.lowest = t.values[0];
      t.highest = t.values[1];
    }
    out[r["id"].get<WORD>()] = t;
  }
  auto row = [&](WORD id, std::vector<long> values, long lowest = 0, long highest = 0) {
    Takes t;
    t.range = values.empty();
    t.values = std::move(values);
    t.lowest = lowest;
    t.highest = highest;
    out.emplace(id, t);
  };
  row(12, {}, 1, 999);  // dmCopies: the model's maximum
  row(15, {0, 1, 2});     // dmColor (0: not given)
  row(17, {0, 1, 2, 3});  // dmTTOption
  row(267, {}, 0, 8);
  row(321, {0, 1, 2});
  row(322, {0, 1});
  row(323, {}, 0, 20);
  row(379, {0, 1});
  row(381, {0, 1});
  row(446, {0, 1, 2});
  // The paper source also takes the tray records and the tray the paper
  // chooses; the paper size a custom size and the user's papers.
  for (long v : {0L, 2L, 15L}) out[13].values.push_back(v);
  out[8].values.push_back(256);
  out[1824].values.push_back(0);
  // The tray: a source, or following the source (258).
  Takes tray = out[13];
  tray.values.push_back(258);
  out.emplace(265, tray);
  // The per-object image settings share the records of 274, 278 and 282.
  for (const WORD shared : {274, 278, 282})
    if (out.count(shared))
      for (WORD id = shared + 1; id <= shared + 3; ++id) out.emplace(id, out.at(shared));
  return out;
}

// The values each row tries: below the range, above it, between two
// listed values, -1, 65535, a large number and the 32-bit extremes (a
// narrower field holds their low bytes).
std::vector<std::pair<std::string, long>> OutsideValues(const Takes& t) {
  const long lowest = t.range ? t.lowest : *std::min_element(t.values.begin(), t.values.end());
  const long highest = t.range ? t.highest : *std::max_element(t.values.begin(), t.values.end());
  std::vector<std::pair<std::string, long>> out = {{"below", lowest - 1}, {"above", highest + 1}};
  for (long v = lowest + 1; !t.range && v < highest; ++v)
    if (!t.has(v)) {
      out.push_back({"between", v});
      break;
    }
  for (const auto& [kind, value] : {std::pair<const char*, long>{"-1", -1},
                                    {"65535", 65535},
                                    {"large", 12345},
                                    {"int32max", 2147483647L},
                                    {"int32min", -2147483648L}})
    if (!t.has(value)) out.push_back({kind, value});
  return out;
}

// The settings of a DEVMODE (the driver's full form) outside what they
// take, as "id=value" texts; settings held elsewhere, or beyond `extent`
// bytes, are not looked at.
std::string SettingsOutside(const std::vector<BYTE>& devmode, const std::map<WORD, Takes>& takes, size_t extent) {
  std::vector<BYTE> dm(std::max<size_t>(devmode.size(), 5988), 0);
  std::memcpy(dm.data(), devmode.data(), devmode.size());
  std::string out;
  for (const auto& [id, t] : takes) {
    morva::ddm::DdmidLocation at;
    if (morva::ddm::dma_FindDescriptor(id, dm.data(), nullptr, &at) != morva::ddm::kDdmOk || !at.address ||
        at.address + std::max<DWORD>(at.typeSize, 1) > dm.data() + extent)
      continue;
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    if (GetItemValue(id, dm.data(), nullptr, &type, &size, &v) != 0 || type == 6 || type == 9) continue;
    // The scale counts only while the fixed scale is on.
    if (id == 263 && GetItemNumber(dm.data(), nullptr, 1281, 0) == 0) continue;
    const long value = GetTypedValue(type, &v);
    if (!t.has(value)) out += " " + std::to_string(id) + "=" + std::to_string(value);
  }
  return out;
}

std::vector<std::array<size_t, 3>> TextFields(std::vector<BYTE>* dm, size_t extent);
std::string Unended(const std::vector<BYTE>& dm, const std::vector<std::array<size_t, 3>>& fields);
void StoreDefaultWith(const std::map<WORD, DWORD>& numbers);
void StoreUserTexts(const std::map<WORD, std::u16string>& texts);

// The models the value table runs on: the demo model, and the demo model
// with every optional setting the sheets show ("full").
nlohmann::json TableModel(const std::string& name) {
  if (name == "full") return morva::sheet_pictures::full_model();
  std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
  return nlohmann::json::parse(in);
}

// Values outside the lists and ranges of every setting of a model's
// database (and the driver's own rows), written by the value engine (which
// checks nothing), through every entrance a caller has: an application's
// DEVMODE at CreateDC and at ResetDC, DocumentProperties with it as input,
// the printer's default stored through the driver's conversion, the user's
// stored record, the print host's settings by DDMID and a page's own
// DEVMODE fields. Each row either is refused, naming the setting and what
// it takes, or prints a page of text, a path and a picture with every value
// the driver keeps one that the setting takes, and the replacement named
// where the print host was handed the value. One process runs each model
// and entrance.
class EveryValue : public UserPrinting,
                   public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {
 protected:
  void SetUp() override {
    model_ = TableModel(std::get<0>(GetParam()));
    takes_ = ModelSettingTakes(model_);
    std::string error;
    std::string folder;
    if (std::string(std::get<0>(GetParam())) == "full") {
      folder = root_.file("full_model");
      ASSERT_EQ(morva::sheet_pictures::write_model(model_, folder), "");
    }
    ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error, folder)) << error;
    ASSERT_TRUE(morva::test::write_jpeg_file(root_.file("photo.jpg"), 64, 48, morva::test::gradient(64, 48), 90));
    stored_ = StoredDemoDevmode(&info_);
    ASSERT_NE(stored_, nullptr);
    app_size_ = size_t{stored_->dmSize} + stored_->dmDriverExtra;
    ASSERT_EQ(app_size_, 1604u);
    plain_.assign(reinterpret_cast<const BYTE*>(stored_), reinterpret_cast<const BYTE*>(stored_) + app_size_);
    ASSERT_EQ(SettingsOutside(plain_, takes_, app_size_), "");
    for (const auto& [id, t] : takes_)
      for (const auto& [kind, value] : OutsideValues(t)) kinds_.insert(kind);
    // The driver stays loaded over the rows, as in an application that
    // prints again and again: each row's calls would otherwise load it anew.
    libraries_.emplace(morva::gfx_demo::kDemoPrinter);
  }
  void TearDown() override { libraries_.reset(); }

  // Writes a number at the setting's own width; the settings written.
  void put(std::vector<BYTE>* dm, WORD id, long value, std::set<WORD>* written) const {
    morva::ddm::DdmidLocation at;
    if (morva::ddm::dma_FindDescriptor(id, dm->data(), nullptr, &at) != morva::ddm::kDdmOk || !at.address ||
        at.address + at.typeSize > dm->data() + app_size_ || at.type == 6 || at.type == 9 || at.typeSize == 0)
      return;
    const DWORD v = static_cast<DWORD>(value);
    if (dma_SetValue(id, dm->data(), nullptr, at.type, std::min<DWORD>(at.typeSize, 4), &v) == 0)
      written->insert(id);
  }
  // Every setting of the application's part at once, each at its value of
  // the kind; the fixed scale on, so that the scale counts.
  std::pair<std::vector<BYTE>, std::set<WORD>> outside(const std::string& kind) const {
    std::vector<BYTE> dm(5988, 0);
    std::memcpy(dm.data(), plain_.data(), app_size_);
    std::set<WORD> written;
    put(&dm, 1281, 1, &written);
    for (const auto& [id, t] : takes_)
      for (const auto& [k, value] : OutsideValues(t))
        if (k == kind) put(&dm, id, value, &written);
    dm.resize(app_size_);
    return {dm, written};
  }
  static bool page(PrinterDc& dc) {
    return dc.start_page() && dc.text_out({200, 200}, u"Outside the lists") && dc.move_to({100, 100}) &&
           dc.line_to({900, 900}) && dc.end_page();
  }
  // A page of text, a path filled with a pattern and a picture through the
  // print host, with a stamp and the header items: a value that breaks
  // drawing fails the page. The stamp's five glyphs are drawn.
  morva::print_host::PrintResult print_page() {
    auto r = PrintPages("Values", {R"({"op": "text", "x": 200, "y": 200, "text": "Outside the lists"},
                                  {"op": "brush", "style": "hatch", "hatch": "diagcross", "color": "#0000ff"},
                                  {"op": "rectangle", "rect": [100, 100, 900, 900]},
                                  {"op": "image", "file": "photo.jpg", "rect": [1000, 1000, 1640, 1480]})"},
                        R"("ddmid": {"297": "Mark", "299": "DRAFT", "1288": 0, "1286": 0, "303": 514,
                                     "1298": 1, "353": 257})");
    if (r.ok) {
      EXPECT_GE(glyph_draws(), 5u);
    }
    return r;
  }
  // The job's header names no value a 16-bit field wrapped, and copies
  // the model takes.
  void expect_header_listed() {
    for (const std::string& line : header_lines()) {
      if (line.rfind("@PJL SET COPIES=", 0) == 0) {
        EXPECT_EQ(line, "@PJL SET COPIES=1");
      }
      EXPECT_EQ(line.find("=65535"), std::string::npos) << line;
      EXPECT_EQ(line.find("=-"), std::string::npos) << line;
    }
  }

  nlohmann::json model_;
  std::map<WORD, Takes> takes_;
  std::set<std::string> kinds_;
  std::vector<BYTE> info_, plain_;
  const DEVMODEW* stored_ = nullptr;
  size_t app_size_ = 0;
  std::optional<morva::print_host::DriverLibraries> libraries_;
};


TEST_P(EveryValue, IsRefusedOrReplaced) {
  const std::string entrance = std::get<1>(GetParam());
  if (entrance == "createdc" || entrance == "resetdc" || entrance == "documentproperties" ||
      entrance == "storeddefault") {
    if (entrance == "createdc") {
      // The old rows of the page layout, the Default Font, the header and
      // stamp font sizes, the tray, the output paper, the compression and
      // the handling all lie in the application's part.
      const auto written = outside("large").second;
      for (WORD id : {7, 8, 12, 13, 16, 264, 270, 294, 295, 321, 322, 384, 359, 306, 262, 330, 335, 20})
        EXPECT_EQ(written.count(id), 1u) << id;
    }
    for (const std::string& kind : kinds_) {
      SCOPED_TRACE("values " + kind);
      const std::vector<BYTE> dm = outside(kind).first;
      const auto* app = reinterpret_cast<const DEVMODEW*>(dm.data());
      if (entrance == "createdc") {
        std::string why;
        auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, app, &why);
        ASSERT_TRUE(dc) << why;
        EXPECT_EQ(SettingsOutside(dc->devmode(), takes_, 5988), "");
        EXPECT_TRUE(dc->start_doc(u"Outside the lists") && page(*dc) && dc->end_doc()) << dc->failed_entry();
      } else if (entrance == "resetdc") {
        std::string why;
        auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, stored_, &why);
        ASSERT_TRUE(dc) << why;
        EXPECT_TRUE(dc->start_doc(u"Outside the lists") && page(*dc) && dc->reset_dc(dm) && page(*dc) &&
                    dc->end_doc())
            << dc->failed_entry();
        EXPECT_EQ(SettingsOutside(dc->devmode(), takes_, 5988), "");
      } else if (entrance == "documentproperties") {
        const std::vector<BYTE> out = DriverMerged(dm);
        ASSERT_FALSE(out.empty()) << "DocumentPropertiesW";
        EXPECT_EQ(SettingsOutside(out, takes_, app_size_), "");
      } else {
        std::string error;
        std::vector<std::string> replaced;
        ASSERT_TRUE(
            morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter, app, &error, &replaced))
            << error;
        std::vector<BYTE> now_info;
        const DEVMODEW* now = StoredDemoDevmode(&now_info);
        ASSERT_NE(now, nullptr);
        const std::vector<BYTE> kept(reinterpret_cast<const BYTE*>(now),
                                     reinterpret_cast<const BYTE*>(now) + now->dmSize + now->dmDriverExtra);
        EXPECT_EQ(SettingsOutside(kept, takes_, kept.size()), "");
        // Each replacement is named: the copies among them.
        std::string told;
        for (const auto& r : replaced) told += r + "\n";
        EXPECT_NE(told.find(kind == "between" ? "setting 295 " : "setting 12 (copies) takes 1 to 999"),
                  std::string::npos)
            << told;
        auto r = print_page();
        EXPECT_TRUE(r.ok) << r.error;
        expect_header_listed();
        ASSERT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter, stored_, &error))
            << error;
      }
    }
  } else if (entrance == "userrecord") {
    // The user's stored record (kept per user and printer, outside any
    // DEVMODE): its numbers written outside their settings' lists; the job
    // prints with each replacement named, and the settings the driver reads
    // hold what the settings take.
    std::u16string name = morva::gfx_demo::kDemoPrinter;
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    DddHandle* database = DddOpen(printer);
    ASSERT_NE(database, nullptr);
    std::vector<BYTE> before(kUserRecordSize, 0);
    ASSERT_EQ(ReadUserSettingInfo(printer, database, before.data(), kUserSectionsAll, FALSE), 1);
    size_t rows = 0;
    for (const std::string& kind : kinds_) {
      SCOPED_TRACE("values " + kind);
      std::vector<BYTE> record = before;
      std::map<WORD, long> written;
      for (DWORD list = 1; const morva::ddm::DmaFieldDescriptor* fields = morva::ddm::dma_UserSettingInfoFields(list);
           ++list)
        for (const auto* f = fields; f->ddmid; ++f) {
          const auto t = takes_.find(f->ddmid);
          if (f->type == 6 || t == takes_.end()) continue;
          for (const auto& [k, value] : OutsideValues(t->second)) {
            if (k != kind) continue;
            // Stored at the field's width, as a number of that width reads.
            const DWORD bits = static_cast<DWORD>(value);
            for (DWORD b = 0; b < std::min<DWORD>(f->size, 4); ++b)
              record[static_cast<size_t>(f->offset) + b] = static_cast<BYTE>(bits >> (8 * b));
            const long held = f->size == 1   ? static_cast<long>(bits & 0xFF)
                              : f->size == 2 ? static_cast<long>(static_cast<WORD>(bits))
                                             : value;
            if (!t->second.has(held)) written[f->ddmid] = held;
          }
        }
      if (written.empty()) continue;
      ++rows;
      ASSERT_EQ(WriteUserSettingInfo(printer, database, record.data(), kUserSectionsAll), 1);
      auto r = print_page();
      EXPECT_TRUE(r.ok) << r.error;
      std::string said;
      for (const auto& w : r.warnings) said += w.text + "\n";
      std::vector<BYTE> block(morva::ddm::kPrinterDataSize, 0);
      ASSERT_EQ(ReadPrinterSettings(printer, block.data(), database), 1);
      for (const auto& [id, value] : written) {
        EXPECT_NE(said.find("the user's stored setting " + std::to_string(id) + " "), std::string::npos)
            << id << " = " << value << ": " << said;
        EXPECT_NE(said.find(", not " + std::to_string(value) + ";"), std::string::npos) << said;
        WORD type = 0;
        DWORD size = 0;
        ItemValue now{};
        ASSERT_EQ(GetItemValue(id, nullptr, block.data(), &type, &size, &now), 0);
        EXPECT_TRUE(takes_.at(id).has(GetTypedValue(type, &now))) << id << " = " << value;
      }
      ASSERT_EQ(WriteUserSettingInfo(printer, database, before.data(), kUserSectionsAll), 1);
    }
    EXPECT_GT(rows, 0u) << "the model lists none of the record's numbers";
    DddClose(database);
    ClosePrinter(printer);
  } else if (entrance.rfind("ddmid_", 0) == 0) {
    // The print host's settings by DDMID: every value outside is refused,
    // naming the setting and what it takes, before anything is spooled
    // (the document's settings are built first). A process for each kind
    // of value.
    const std::string only = entrance.substr(6) == "minus1" ? "-1" : entrance.substr(6);
    for (const auto& [id, t] : takes_) {
      for (const auto& [kind, value] : OutsideValues(t)) {
        if (kind != only) continue;
        std::vector<BYTE> devmode;
        std::string error;
        std::map<WORD, std::string> ddmid = {{1281, "1"}};
        ddmid[id] = std::to_string(value);
        const bool built =
            morva::print_host::build_document_devmode(morva::gfx_demo::kDemoPrinter, {}, ddmid, &devmode, &error);
        EXPECT_FALSE(built) << id << " = " << value << " (" << kind << ")";
        EXPECT_NE(error.find("setting " + std::to_string(id)), std::string::npos)
            << id << " = " << value << ": " << error;
        if (error.find(" takes ") == std::string::npos) {
          EXPECT_NE(error.find("printer setting"), std::string::npos) << id << " = " << value << ": " << error;
        }
      }
    }
  } else if (entrance == "pagedevmode") {
    // A page's own DEVMODE fields: refused naming the field, or printed with
    // the value used named.
    const std::pair<const char*, WORD> fields[] = {{"dmCopies", 12},      {"dmPrintQuality", 20}, {"dmColor", 15},
                                                   {"dmDefaultSource", 13}, {"dmOrientation", 7},  {"dmDuplex", 16},
                                                   {"dmCollate", 18},     {"dmTTOption", 17}};
    for (const auto& [field, id] : fields) {
      if (!takes_.count(id)) continue;
      for (const auto& [kind, value] : OutsideValues(takes_.at(id))) {
        const std::string doc = R"({"printer": "Morva Demo Printer", "document": "Page", "units": "px", "pages": [)"
                                R"({"ops": [{"op": "rectangle", "rect": [100, 100, 900, 900]}]},)"
                                R"({"devmode": {")" + std::string(field) + R"(": )" + std::to_string(value) +
                                R"(}, "ops": [{"op": "text", "x": 200, "y": 200, "text": "Page"},)"
                                R"({"op": "rectangle", "rect": [100, 100, 900, 900]}]}]})";
        morva::print_host::Document parsed;
        std::string said;
        if (!morva::print_host::parse_document(doc, "doc.json", root_.path(), &parsed, &said)) {
          EXPECT_NE(said.find(field), std::string::npos) << said;
          continue;
        }
        auto r = morva::print_host::print_document(parsed);
        said = r.error;
        for (const auto& w : r.warnings) said += "\n" + w.text;
        EXPECT_NE(said.find(field), std::string::npos) << field << " = " << value << " (" << kind << "): " << said;
      }
    }
  }
}

// The value's kind and its combination are factors of the table beside its
// entrance: a number outside its list, every text setting without its end,
// margins of one's own together past the paper, the render plug-in asked
// for, a locked print's identifier the job header cannot carry, a stored
// job kept under a document name no box takes. A pair is two values each
// valid alone; "split" takes the pair's second value from the printer's
// stored default instead of the entrance. Each row is refused naming why,
// before anything is spooled, or prints with what it holds made sound.
struct KindRow {
  const char* kind;
  const char* combination;
  std::map<WORD, long> given, stored;
  std::u16string document;
  const char* refused;  // words of the reason; null: the job prints
};

const KindRow kKindRows[] = {
    {"number", "alone", {{12, 12345}}, {}, u"Values", nullptr},
    {"text", "alone", {}, {}, u"Values", nullptr},
    {"margins", "alone", {{387, 1}}, {}, u"Values", nullptr},
    {"margins", "pair", {{387, 1}, {383, 1}}, {}, u"Values", nullptr},
    {"plugin", "alone", {{1343, 1}}, {}, u"Values", nullptr},
    {"held", "alone", {{334, 1}}, {}, u"Values", "setting 5129 (identifier)"},
    {"docname", "pair", {{334, 3}, {335, 1}}, {}, u"Quarterly report", "the document's name"},
    {"docname", "split", {{334, 3}}, {{335, 1}}, u"Quarterly report", "the document's name"},
};

TEST_P(EveryValue, EveryKindAndPairIsRefusedOrMadeSound) {
  std::string entrance = std::get<1>(GetParam());
  // The settings by DDMID run the kinds once, in the first of their
  // processes; the others try the numbers' kinds of value.
  if (entrance.rfind("ddmid_", 0) == 0) {
    if (entrance != "ddmid_below") GTEST_SKIP() << "the kinds run with ddmid_below";
    entrance = "ddmid";
  }
  const std::u16string printer = morva::gfx_demo::kDemoPrinter;
  // The paper the margins are stored for, and margins each within its
  // range but together past the A4 sheet's width.
  WORD paper = 0;
  {
    StoreDefaultWith({{387, 1}});
    std::string why;
    auto dc = PrinterDc::create(printer, nullptr, &why);
    ASSERT_TRUE(dc) << why;
    paper = morva::load_le16(dc->devmode().data() + 5992);
    ASSERT_NE(paper, 0);
    std::string error;
    ASSERT_TRUE(morva::print_host::store_default_devmode(printer, reinterpret_cast<const DEVMODEW*>(plain_.data()),
                                                         &error))
        << error;
  }
  auto store_margins = [&](const PaperMargin& m) {
    std::u16string name = printer;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &handle, &access));
    PaperMarginArray* array = LoadPaperMarginArray(handle);
    const bool saved = array && SetPaperMargin(array, paper, &m) == 1 && SavePaperMarginArray(handle, array) == 1;
    if (array) FreePaperMarginArray(array);
    ClosePrinter(handle);
    ASSERT_TRUE(saved);
  };
  store_margins(PaperMargin{{100, 100, 1500, 1500}});
  auto spooled = [&] { return morva::platform::spool_jobs(printer).size(); };
  // The header lines of the last job spooled.
  auto last_header = [&] {
    std::vector<std::string> lines;
    const auto jobs = morva::platform::spool_jobs(printer);
    if (jobs.empty()) return lines;
    const auto bytes = morva::test::read_bytes(jobs.back().spool_file);
    for (const PdlItem& i : morva::tools::DecodeSpoolFile(bytes.data(), bytes.size()).items)
      if (i.kind == PdlItem::HeaderLine) lines.push_back(i.text);
    return lines;
  };
  // The user's record, read or written whole.
  auto user_record = [&](std::vector<BYTE>* record, bool write) {
    std::u16string name = printer;
    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &handle, nullptr));
    DddHandle* database = DddOpen(handle);
    ASSERT_NE(database, nullptr);
    record->resize(kUserRecordSize);
    if (write) {
      EXPECT_EQ(WriteUserSettingInfo(handle, database, record->data(), kUserSectionsAll), 1);
    } else {
      EXPECT_EQ(ReadUserSettingInfo(handle, database, record->data(), kUserSectionsAll, FALSE), 1);
    }
    DddClose(database);
    ClosePrinter(handle);
  };
  std::vector<BYTE> record_before;
  user_record(&record_before, false);
  size_t rows = 0;
  for (const KindRow& row : kKindRows) {
    SCOPED_TRACE(std::string(row.kind) + " " + row.combination + " at " + entrance);
    const std::string kind = row.kind;
    std::map<WORD, DWORD> stored_numbers;
    for (const auto& [id, value] : row.stored) stored_numbers[id] = static_cast<DWORD>(value);
    if (!stored_numbers.empty()) StoreDefaultWith(stored_numbers);
    // The application's part as the printer's default gives it, with the
    // row's numbers, and for the texts every text setting filled to its
    // end.
    std::vector<BYTE> now_info;
    const DEVMODEW* now = StoredDemoDevmode(&now_info);
    ASSERT_NE(now, nullptr);
    std::vector<BYTE> dm(5988, 0);
    std::memcpy(dm.data(), now, app_size_);
    std::set<WORD> written;
    for (const auto& [id, value] : row.given) put(&dm, id, value, &written);
    const auto fields = TextFields(&dm, app_size_);
    if (kind == "text") {
      ASSERT_FALSE(fields.empty());
      for (const auto& [id, offset, chars] : fields)
        for (size_t i = 0; i < chars; ++i) dm[offset + 2 * i] = static_cast<BYTE>('A' + i % 26), dm[offset + 2 * i + 1] = 0;
    }
    dm.resize(app_size_);
    const bool dc_entrance = entrance == "createdc" || entrance == "resetdc" || entrance == "documentproperties";
    // An application's DEVMODE carries only its own part: a setting kept
    // in the extension does not come through it.
    if (dc_entrance && written.size() != row.given.size()) continue;
    // The stored default holds both values already.
    if (entrance == "storeddefault" && !row.stored.empty()) {
      std::string error;
      ASSERT_TRUE(morva::print_host::store_default_devmode(printer, reinterpret_cast<const DEVMODEW*>(plain_.data()),
                                                           &error))
          << error;
      continue;
    }
    if (kind == "held") StoreUserTexts({{5129, u"a\"b"}, {5130, u"12"}});
    const size_t before = spooled();
    bool printed = false;
    std::string said;
    std::vector<std::string> header;
    std::vector<BYTE> held_devmode;  // the DC's settings, where a DC was made
    std::optional<GDIINFO> area;
    bool ran = true;
    auto run_dc = [&](const std::vector<BYTE>& settings) {
      morva::platform::reset_message_boxes();
      std::string why;
      auto dc = PrinterDc::create(printer, reinterpret_cast<const DEVMODEW*>(settings.data()), &why);
      ASSERT_TRUE(dc) << why;
      held_devmode = dc->devmode();
      area = dc->gdi_info();
      printed = dc->start_doc(row.document) && page(*dc) && dc->end_doc();
      for (const auto& box : morva::platform::message_box_log()) said += morva::u16_to_utf8(box.text) + "\n";
    };
    if (entrance == "createdc") {
      run_dc(dm);
    } else if (entrance == "documentproperties") {
      const std::vector<BYTE> merged = DriverMerged(dm);
      ASSERT_FALSE(merged.empty()) << "DocumentPropertiesW";
      if (kind == "text") {
        EXPECT_EQ(Unended(merged, fields), "") << "DocumentPropertiesW";
      }
      run_dc(std::vector<BYTE>(merged.begin(), merged.begin() + app_size_));
    } else if (entrance == "resetdc") {
      // The job's type and name are settled at its start, from the
      // default: a page's reset makes no held job.
      morva::platform::reset_message_boxes();
      std::vector<BYTE> now_info;
      const DEVMODEW* now = StoredDemoDevmode(&now_info);
      std::string why;
      auto dc = PrinterDc::create(printer, now, &why);
      ASSERT_TRUE(dc) << why;
      printed = dc->start_doc(row.document) && page(*dc) && dc->reset_dc(dm) && page(*dc) && dc->end_doc();
      held_devmode = dc->devmode();
      area = dc->gdi_info();
      for (const auto& box : morva::platform::message_box_log()) said += morva::u16_to_utf8(box.text) + "\n";
    } else if (entrance == "storeddefault" || entrance == "userrecord" || entrance == "ddmid" ||
               entrance == "pagedevmode") {
      std::string members;
      std::string json_pages;
      if (entrance == "storeddefault") {
        std::string error;
        std::vector<std::string> replaced;
        ASSERT_TRUE(morva::print_host::store_default_devmode(printer, reinterpret_cast<const DEVMODEW*>(dm.data()),
                                                             &error, &replaced))
            << error;
        for (const auto& r : replaced) said += r + "\n";
      } else if (entrance == "userrecord") {
        // The record's numbers, where the record keeps the row's settings.
        std::vector<BYTE> record = record_before;
        std::set<WORD> kept;
        for (DWORD list = 1; const morva::ddm::DmaFieldDescriptor* f = morva::ddm::dma_UserSettingInfoFields(list);
             ++list)
          for (; f->ddmid; ++f) {
            const auto it = row.given.find(f->ddmid);
            if (it == row.given.end() || f->type == 6) continue;
            for (DWORD b = 0; b < std::min<DWORD>(f->size, 4); ++b)
              record[static_cast<size_t>(f->offset) + b] = static_cast<BYTE>(static_cast<DWORD>(it->second) >> (8 * b));
            kept.insert(f->ddmid);
          }
        // The numbers it does not keep come from the printer's default (a
        // locked print's identifier is the record's whatever its type).
        std::map<WORD, DWORD> elsewhere;
        for (const auto& [id, value] : row.given)
          if (!kept.count(id)) elsewhere[id] = static_cast<DWORD>(value);
        ran = kind != "text";
        if (ran) user_record(&record, true);
        if (ran && !elsewhere.empty()) StoreDefaultWith(elsewhere);
      } else if (entrance == "ddmid") {
        for (const auto& [id, value] : row.given)
          members += std::string(members.empty() ? "" : ", ") + "\"" + std::to_string(id) + "\": " + std::to_string(value);
        // Each text setting at its field's whole length: one more than it
        // takes with its end.
        if (kind == "text")
          for (const auto& [id, offset, chars] : fields)
            members += std::string(members.empty() ? "" : ", ") + "\"" + std::to_string(id) + "\": \"" +
                       std::string(chars, 'A') + "\"";
        members = R"("ddmid": {)" + members + "}";
      } else {
        // A page's own DEVMODE carries the public fields alone.
        ran = kind == "number";
        members = R"("devmode": {"dmCopies": 12345})";
      }
      if (ran) {
        std::string doc = morva::u16_to_utf8(row.document);
        auto r = PrintPages(doc, {R"({"op": "text", "x": 200, "y": 200, "text": "Outside the lists"},
                                     {"op": "rectangle", "rect": [100, 100, 900, 900]})"},
                            members);
        printed = r.ok;
        said += r.error + "\n";
        for (const auto& w : r.warnings) said += w.text + "\n";
      }
    }
    if (ran) {
      ++rows;
      if (printed) header = last_header();
      if (row.refused && entrance != "resetdc") {
        EXPECT_FALSE(printed);
        EXPECT_NE(said.find(row.refused), std::string::npos) << said;
        EXPECT_EQ(spooled(), before);
      } else if (kind == "text" && entrance == "ddmid") {
        // A text given at its field's whole length is one more than it
        // takes: refused, naming the setting.
        EXPECT_FALSE(printed);
        EXPECT_NE(said.find(" takes a text of at most "), std::string::npos) << said;
        EXPECT_EQ(spooled(), before);
      } else if (kind == "number" && !printed) {
        // Refused as given, naming the setting or the DEVMODE field.
        EXPECT_TRUE(said.find("setting 12 ") != std::string::npos || said.find("dmCopies") != std::string::npos)
            << said;
        EXPECT_EQ(spooled(), before);
      } else {
        EXPECT_TRUE(printed) << said;
        EXPECT_EQ(spooled(), before + 1);
        for (const std::string& line : header) {
          EXPECT_EQ(line.find("@LKID=a"), std::string::npos) << line;
          EXPECT_EQ(line.find("@UBOX="), std::string::npos) << line;
          if (line.rfind("@PJL SET COPIES=", 0) == 0) {
            EXPECT_EQ(line, "@PJL SET COPIES=1");
          }
        }
        if (kind == "text" && !held_devmode.empty()) {
          EXPECT_EQ(Unended(held_devmode, fields), "");
        }
        if (kind == "margins") {
          // The sheet's area, and the user told why the margins were not
          // taken.
          if (area) {
            EXPECT_LE(area->ulHorzRes + static_cast<ULONG>(area->ptlPhysOffset.x),
                      static_cast<ULONG>(area->szlPhysSize.cx));
            EXPECT_LE(area->ulVertRes + static_cast<ULONG>(area->ptlPhysOffset.y),
                      static_cast<ULONG>(area->szlPhysSize.cy));
          }
          if (entrance != "resetdc") {
            EXPECT_NE(said.find("setting 387: left 150 mm, right 150 mm"), std::string::npos) << said;
          }
        }
      }
    }
    if (kind == "held") StoreUserTexts({{5129, u""}, {5130, u""}});
    std::string error;
    ASSERT_TRUE(morva::print_host::store_default_devmode(printer, reinterpret_cast<const DEVMODEW*>(plain_.data()),
                                                         &error))
        << error;
    if (entrance == "userrecord") user_record(&record_before, true);
  }
  EXPECT_GT(rows, 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, EveryValue,
                         ::testing::Combine(::testing::Values("demo", "full"),
                                            ::testing::Values("createdc", "resetdc", "documentproperties",
                                                              "storeddefault", "userrecord", "pagedevmode",
                                                              "ddmid_below", "ddmid_above", "ddmid_between",
                                                              "ddmid_minus1", "ddmid_65535", "ddmid_large")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

// A print quality the model does not list never reaches the DC: its
// logical resolution, as an application asks for it, is the one the page
// is drawn at, the model's 600 dpi, and an inch drawn is 600 device pixels.
TEST_F(UserPrinting, APrintQualityTheModelDoesNotListLeavesTheDcAtItsResolution) {
  std::vector<BYTE> info;
  const DEVMODEW* stored = StoredDemoDevmode(&info);
  ASSERT_NE(stored, nullptr);
  morva::print_host::install_printer_dc_maker();
  // Taken as a pair, and (by the model's capability map beside the
  // driver) as the print quality alone.
  WCHAR folder[MAX_PATH] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed));
  const std::string map = morva::platform::native_path(std::u16string(folder) + u"\\3\\MVDEMO.cfg");
  for (const bool quality_alone : {false, true}) {
    if (quality_alone) morva::test::write_file(map, "[DME,1]\nresolution.merge=1\nresolution.mode=1\n");
    for (const SHORT quality : {SHORT{1200}, SHORT{300}, SHORT{600}, SHORT{12345}}) {
      SCOPED_TRACE(std::to_string(quality) + (quality_alone ? " alone" : " as a pair"));
      std::vector<BYTE> dm(reinterpret_cast<const BYTE*>(stored),
                           reinterpret_cast<const BYTE*>(stored) + stored->dmSize + stored->dmDriverExtra);
      auto* app = reinterpret_cast<DEVMODEW*>(dm.data());
      app->dmPrintQuality = quality;
      app->dmYResolution = quality;
      app->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
      HDC dc = CreateDCW(u"WINSPOOL", morva::gfx_demo::kDemoPrinter, nullptr, app);
      ASSERT_NE(dc, nullptr);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
      // A4 at 600 dpi, and its printable width.
      EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 4961);
      EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4762);
      DOCINFOW doc{};
      doc.cbSize = sizeof doc;
      doc.lpszDocName = u"Quality";
      ASSERT_GT(StartDocW(dc, &doc), 0);
      ASSERT_GT(StartPage(dc), 0);
      // An inch square, an inch from the corner, by the DC's own count.
      const int inch = GetDeviceCaps(dc, LOGPIXELSX);
      const POINT square[] = {{inch, inch}, {2 * inch, inch}, {2 * inch, 2 * inch}, {inch, 2 * inch}};
      EXPECT_TRUE(Polygon(dc, square, 4));
      ASSERT_GT(EndPage(dc), 0);
      ASSERT_GT(EndDoc(dc), 0);
      DeleteDC(dc);
      const auto jobs = morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter);
      ASSERT_FALSE(jobs.empty());
      const std::string bytes = morva::test::read_file(jobs.back().spool_file);
      const auto decoded = morva::tools::DecodeSpoolFile(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size());
      ASSERT_TRUE(decoded.ok) << decoded.error;
      // The square is drawn 600 pixels wide, 600 from the corner.
      std::vector<std::int64_t> box;
      for (const PdlItem& item : decoded.items)
        if (item.kind == PdlItem::Operator && item.text == "CG")
          for (const auto& o : item.operands) box.push_back(o.i);
      EXPECT_EQ(box, (std::vector<std::int64_t>{600, 600, 1200, 1200}));
      // The DC's DEVMODE, which the document events and a ResetDC start
      // from, holds the resolution drawn at.
      std::string why;
      auto made = PrinterDc::create(morva::gfx_demo::kDemoPrinter, app, &why);
      ASSERT_TRUE(made) << why;
      const auto* used = reinterpret_cast<const DEVMODEW*>(made->devmode().data());
      EXPECT_EQ(used->dmPrintQuality, 600);
      EXPECT_EQ(used->dmYResolution, 600);
    }
  }
  morva::platform::set_printer_dc_maker(nullptr);
}

// A paper too long for the model's resolution (1.2 m at 600 dpi: more than
// 28000 device pixels) is printed at the resolution the driver lowers it
// to, 300 dpi, which the value check keeps; the user, who gave no print
// quality, is told of none.
TEST_F(UserPrinting, ALongPaperPrintsAtTheResolutionTheDriverLowersItTo) {
  const std::string paper = R"("devmode": {"dmPaperSize": 256, "dmPaperWidth": 3048, "dmPaperLength": 12000})";
  auto r = PrintPages("Banner", {R"({"op": "rectangle", "rect": [100, 100, 900, 900]})"}, paper);
  ASSERT_TRUE(r.ok) << r.error;
  for (const auto& w : r.warnings) {
    EXPECT_EQ(w.text.find("setting 20 "), std::string::npos) << w.text;
    EXPECT_EQ(w.text.find("300"), std::string::npos) << w.text;
  }
  std::vector<BYTE> info;
  const DEVMODEW* stored = StoredDemoDevmode(&info);
  ASSERT_NE(stored, nullptr);
  std::vector<BYTE> dm(reinterpret_cast<const BYTE*>(stored),
                       reinterpret_cast<const BYTE*>(stored) + stored->dmSize + stored->dmDriverExtra);
  auto* app = reinterpret_cast<DEVMODEW*>(dm.data());
  app->dmPaperSize = 256;
  app->dmPaperWidth = 3048;
  app->dmPaperLength = 12000;
  app->dmFields = (app->dmFields & ~DM_FORMNAME) | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
  std::string why;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, app, &why);
  ASSERT_TRUE(dc) << why;
  EXPECT_EQ(dc->dpi_y(), 300);
  EXPECT_LE(dc->gdi_info().szlPhysSize.cy, 28000);
  EXPECT_NEAR(dc->gdi_info().szlPhysSize.cy, 14173, 2);
}

// Texts a locked print's identifier and code, or a stored job's user box,
// cannot carry in the job header are refused with the reason, given or
// stored before; nothing is spooled or stored.
TEST_F(UserPrinting, TextsTheJobHeaderCannotCarryAreRefused) {
  const std::string page = R"({"op": "rectangle", "rect": [100, 100, 900, 900]})";
  for (const char* bad : {"a\\\"b", "a{b", "a}b"}) {
    SCOPED_TRACE(bad);
    auto r = PrintPages("Locked", {page}, std::string(R"("ddmid": {"334": 1, "5129": ")") + bad + R"(", "5130": "12"})");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("setting 5129 (identifier)"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("cannot carry"), std::string::npos) << r.error;
    r = PrintPages("Stored", {page}, std::string(R"("ddmid": {"334": 3, "335": 0, "1831": ")") + bad + R"("})");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("setting 1831"), std::string::npos) << r.error;
  }
  EXPECT_TRUE(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).empty());
  // Nothing was stored for the user: a locked print with a code alone
  // still lacks its identifier.
  auto r = PrintPages("Locked", {page}, R"("ddmid": {"334": 1, "5130": "12"})");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("give setting 5129 (identifier)"), std::string::npos) << r.error;
  r = PrintPages("Locked", {page}, R"("ddmid": {"334": 1, "5129": "Anna", "5130": "12"})");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(has_line("@PJL SET JOBATTR=\"@LKID=Anna\"")) << ::testing::PrintToString(header_lines());
}

// The demo printer's stored default with numbers written by the value
// engine (no check), stored through the print host's --store-default.
void StoreDefaultWith(const std::map<WORD, DWORD>& numbers) {
  std::vector<BYTE> info;
  const DEVMODEW* stored = StoredDemoDevmode(&info);
  ASSERT_NE(stored, nullptr);
  const size_t size = size_t{stored->dmSize} + stored->dmDriverExtra;
  std::vector<BYTE> dm(5988, 0);
  std::memcpy(dm.data(), stored, size);
  for (const auto& [id, value] : numbers) {
    morva::ddm::DdmidLocation at;
    ASSERT_EQ(morva::ddm::dma_FindDescriptor(id, dm.data(), nullptr, &at), morva::ddm::kDdmOk) << id;
    ASSERT_EQ(dma_SetValue(id, dm.data(), nullptr, at.type, std::min<DWORD>(at.typeSize, 4), &value), 0)
        << id;
  }
  dm.resize(size);
  std::string error;
  ASSERT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter,
                                                       reinterpret_cast<const DEVMODEW*>(dm.data()), &error))
      << error;
}

// Texts stored in the user's record of the demo printer, as the document
// sheet stores them on OK.
void StoreUserTexts(const std::map<WORD, std::u16string>& texts) {
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  DddHandle* database = DddOpen(printer);
  ASSERT_NE(database, nullptr);
  std::vector<BYTE> block(morva::ddm::kPrinterDataSize, 0), record(kUserRecordSize, 0);
  ASSERT_EQ(ReadPrinterSettings(printer, block.data(), database), 1);
  for (const auto& [id, text] : texts) {
    const char16_t* pointer = text.c_str();
    ASSERT_EQ(SetItemValueRaw(id, nullptr, block.data(), 6, static_cast<DWORD>((text.size() + 1) * 2), &pointer), 0)
        << id;
  }
  ASSERT_EQ(FillUserSettingInfoFromSettings(printer, database, block.data(), record.data()), 1);
  ASSERT_EQ(WriteUserSettingInfo(printer, database, record.data(), kUserSectionsAll), 1);
  DddClose(database);
  ClosePrinter(printer);
}

// A job held at the printer until it is released there is refused with the
// reason wherever its job type comes from: the stored default as well as
// the document. A locked print needs an identifier and a code the job
// header can carry (stored for the user before); a stored job its box. The
// job stream's controls (C0, DEL, C1, the line and paragraph separators)
// are refused in every text it carries, given or stored.
TEST_F(UserPrinting, AJobHeldAtThePrinterIsCheckedWhereverItsTypeComesFrom) {
  const std::string page = R"({"op": "rectangle", "rect": [100, 100, 900, 900]})";
  // Given in the document: every control is refused, naming the setting.
  for (const char* bad : {"a\\u0085b", "a\\u009bb", "a\\u2028b", "a\\u2029b", "a\\u0080b", "a\\u001bb"}) {
    SCOPED_TRACE(bad);
    auto r = PrintPages("Locked", {page}, std::string(R"("ddmid": {"334": 1, "5129": ")") + bad + R"(", "5130": "12"})");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("setting 5129 (identifier)"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("cannot carry"), std::string::npos) << r.error;
    r = PrintPages("Locked", {page}, std::string(R"("ddmid": {"334": 1, "5129": "Anna", "5130": ")") + bad + R"("})");
    EXPECT_NE(r.error.find("setting 5130 (code)"), std::string::npos) << r.error;
    r = PrintPages("Stored", {page}, std::string(R"("ddmid": {"334": 3, "335": 0, "1831": ")") + bad + R"("})");
    EXPECT_NE(r.error.find("setting 1831"), std::string::npos) << r.error;
  }
  EXPECT_TRUE(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).empty());

  // The job type from the stored default, the document naming no setting
  // or others; the user's record as the rows leave it.
  struct Row {
    const char* what;
    DWORD job_type;
    std::map<WORD, std::u16string> stored;
    const char* told;
  };
  const Row rows[] = {
      {"locked, nothing stored", 1, {}, "give setting 5129 (identifier) and setting 5130 (code)"},
      {"locked, a quote", 1, {{5129, u"a\"b"}, {5130, u"12"}}, "setting 5129 (identifier) \"a\"b\" holds \""},
      {"locked, a C1 control", 1, {{5129, u"Anna"}, {5130, u"1\u00852"}}, "setting 5130 (code)"},
      {"locked, a separator", 1, {{5129, u"An\u2028na"}, {5130, u"12"}}, "setting 5129 (identifier)"},
      {"stored job, no box", 3, {}, "give setting 1831 (user box)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StoreUserTexts({{5129, u""}, {5130, u""}});
    if (!row.stored.empty()) StoreUserTexts(row.stored);
    StoreDefaultWith({{334, row.job_type}, {335, 0}});
    for (const std::string& members : {std::string(), std::string(R"("ddmid": {"1298": 1})")}) {
      auto r = PrintPages("Held", {page}, members);
      EXPECT_FALSE(r.ok) << members;
      EXPECT_NE(r.error.find(row.told), std::string::npos) << members << ": " << r.error;
    }
  }
  EXPECT_TRUE(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).empty());
  // Released with a carried identifier and code.
  StoreUserTexts({{5129, u"Anna"}, {5130, u"12"}});
  StoreDefaultWith({{334, 1}});
  auto r = PrintPages("Held", {page});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(has_line("@PJL SET JOBATTR=\"@LKID=Anna\"")) << ::testing::PrintToString(header_lines());
  // An application's DC, past the print host: the driver itself refuses the
  // job at its start, telling why in its box, and spools nothing.
  struct DcRow {
    const char* what;
    DWORD job_type;
    std::map<WORD, std::u16string> stored;
    const char16_t* told;
  };
  const DcRow dc_rows[] = {
      {"locked, a C1 control", 1, {{5129, u"An\u0085na"}, {5130, u"12"}}, u"setting 5129 (identifier) holds a control"},
      {"locked, a separator", 1, {{5129, u"An\u2029na"}, {5130, u"12"}}, u"setting 5129 (identifier) holds a control"},
      {"locked, a quote", 1, {{5129, u"a\"b"}, {5130, u"12"}}, u"setting 5129 (identifier) holds a quotation mark"},
      {"locked, a brace in the code", 1, {{5129, u"Anna"}, {5130, u"1}"}}, u"setting 5130 (code) holds a brace"},
      {"locked, no identifier", 1, {{5129, u""}, {5130, u"12"}}, u"setting 5129 (identifier) is empty"},
      {"stored job, no box", 3, {}, u"setting 1831 (user box) is empty"},
  };
  for (const DcRow& row : dc_rows) {
    SCOPED_TRACE(row.what);
    if (!row.stored.empty()) StoreUserTexts(row.stored);
    StoreDefaultWith({{334, row.job_type}, {335, 0}});
    morva::platform::reset_message_boxes();
    std::string why;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &why);
    ASSERT_TRUE(dc) << why;
    EXPECT_FALSE(dc->start_doc(u"Held"));
    EXPECT_EQ(dc->failed_entry(), "DrvDocumentEvent(STARTDOCPRE)");
    const auto boxes = morva::platform::message_box_log();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(row.told), std::u16string::npos) << morva::u16_to_utf8(boxes[0].text);
    EXPECT_NE(boxes[0].text.find(u"could never be released"), std::u16string::npos);
  }
  // A stored job kept in a box named by the document (335 = 1): a name the
  // box cannot take (12 characters on this model) names no box.
  const std::pair<const char16_t*, const char16_t*> names[] = {
      {u"Quarterly report", u"the document's name \"Quarterly report\" has 16 characters"},
      {u"", u"the document has no name"},
      {u"   ", u"is blanks only"},
  };
  StoreDefaultWith({{334, 3}, {335, 1}});
  for (const auto& [document, told] : names) {
    SCOPED_TRACE(morva::u16_to_utf8(document));
    morva::platform::reset_message_boxes();
    std::string why;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &why);
    ASSERT_TRUE(dc) << why;
    EXPECT_FALSE(dc->start_doc(document));
    const auto boxes = morva::platform::message_box_log();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(told), std::u16string::npos) << morva::u16_to_utf8(boxes[0].text);
    EXPECT_NE(boxes[0].text.find(u"give setting 1831 (user box)"), std::u16string::npos);
  }
  EXPECT_EQ(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).size(), 1u);
  // The same DC with texts the header carries prints the held job.
  StoreUserTexts({{5129, u"Anna"}, {5130, u"12"}});
  StoreDefaultWith({{334, 1}});
  std::string why;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &why);
  ASSERT_TRUE(dc) << why;
  ASSERT_TRUE(dc->start_doc(u"Held") && dc->start_page() && dc->line_to({300, 300}) && dc->end_page() &&
              dc->end_doc())
      << dc->failed_entry();
  const auto jobs = morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NE(morva::test::read_file(jobs.back().spool_file).find("@LKID=Anna"), std::string::npos);
}

// The text settings of a DEVMODE's first `extent` bytes: a text, or a
// LOGFONT whose face is one (32 characters at byte 28); {id, offset of the
// text, its characters}, the first setting of a place. The model name
// (259), part of the DEVMODE's identity, is left out.
std::vector<std::array<size_t, 3>> TextFields(std::vector<BYTE>* dm, size_t extent) {
  std::vector<std::array<size_t, 3>> out;
  for (const morva::ddm::DdmidRange* r = morva::ddm::dma_RangeTable(); r->list; ++r)
    for (const morva::ddm::DdmidDescriptor* d = r->list; d->ddmid; ++d) {
      morva::ddm::DdmidLocation at;
      if ((d->type != 6 && d->type != 9) || d->ddmid == 259 ||
          morva::ddm::dma_FindDescriptor(d->ddmid, dm->data(), nullptr, &at) != morva::ddm::kDdmOk || !at.address)
        continue;
      const size_t offset = static_cast<size_t>(at.address - dm->data()) + (d->type == 9 ? 28 : 0);
      const size_t chars = d->type == 9 ? 32 : at.maxSize / 2;
      // Two settings of one place (297 and 298) are one text.
      const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& f) { return f[1] == offset; });
      if (chars && !seen && offset + 2 * chars <= extent) out.push_back({d->ddmid, offset, chars});
    }
  return out;
}

// Whether each text ends within its field.
std::string Unended(const std::vector<BYTE>& dm, const std::vector<std::array<size_t, 3>>& fields) {
  std::string out;
  for (const auto& [id, offset, chars] : fields) {
    bool ended = false;
    for (size_t i = 0; i < chars && !ended; ++i) ended = offset + 2 * i + 1 < dm.size() && !dm[offset + 2 * i] && !dm[offset + 2 * i + 1];
    if (!ended) out += " " + std::to_string(id);
  }
  return out;
}

// A text setting without its end (every character of its field used) is
// ended within its field at every entrance, and named where the print host
// takes it: an application's DEVMODE at CreateDC, DocumentPropertiesW,
// --store-default, and a default stored past the host (every later job
// printed with it). Every text setting of the driver's DEVMODE at once:
// the stamp's name, text and face, the header face, the fax address file.
TEST_F(UserPrinting, TextSettingsWithoutTheirEndAreEndedAtEveryEntrance) {
  std::vector<BYTE> info;
  const DEVMODEW* stored = StoredDemoDevmode(&info);
  ASSERT_NE(stored, nullptr);
  std::vector<BYTE> plain(reinterpret_cast<const BYTE*>(stored),
                          reinterpret_cast<const BYTE*>(stored) + stored->dmSize + stored->dmDriverExtra);
  // The driver's whole form (its extension block included), as a DC holds
  // it less the DC's own tail.
  std::vector<BYTE> dm;
  {
    std::string why;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &why);
    ASSERT_TRUE(dc) << why;
    dm = dc->devmode();
  }
  ASSERT_GE(dm.size(), 5988u);
  reinterpret_cast<DEVMODEW*>(dm.data())->dmDriverExtra = static_cast<WORD>(5988 - sizeof(DEVMODEW));
  dm.resize(5988);
  const size_t size = dm.size();
  const auto fields = TextFields(&dm, size);
  std::set<size_t> ids;
  for (const auto& f : fields) ids.insert(f[0]);
  // The stamp and header faces (305, 358) are the faces of their LOGFONTs
  // (304, 357).
  for (size_t id : {297, 299, 304, 357, 375}) EXPECT_EQ(ids.count(id), 1u) << id;
  for (const auto& [id, offset, chars] : fields)
    for (size_t i = 0; i < chars; ++i) dm[offset + 2 * i] = static_cast<BYTE>('A' + i % 26), dm[offset + 2 * i + 1] = 0;
  ASSERT_NE(Unended(dm, fields), "");
  const auto* app = reinterpret_cast<const DEVMODEW*>(dm.data());
  const std::string page = R"({"op": "text", "x": 200, "y": 200, "text": "Ended"})";

  const std::vector<BYTE> out = DriverMerged(dm);
  ASSERT_FALSE(out.empty()) << "DocumentPropertiesW";
  EXPECT_EQ(Unended(out, fields), "") << "DocumentPropertiesW";

  {
    std::string why;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, app, &why);
    ASSERT_TRUE(dc) << why;
    EXPECT_EQ(Unended(dc->devmode(), fields), "") << "CreateDC";
    EXPECT_TRUE(dc->start_doc(u"Ended") && dc->start_page() && dc->text_out({200, 200}, u"Ended") &&
                dc->end_page() && dc->end_doc())
        << dc->failed_entry();
  }

  std::string error;
  std::vector<std::string> replaced;
  ASSERT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter, app, &error, &replaced))
      << error;
  std::string told;
  for (const auto& r : replaced) told += r + "\n";
  for (const auto& [id, offset, chars] : fields)
    EXPECT_NE(told.find("setting " + std::to_string(id) + " "), std::string::npos) << id << ": " << told;
  EXPECT_NE(told.find("holds a text with no end within its"), std::string::npos) << told;
  std::vector<BYTE> now_info;
  const DEVMODEW* now = StoredDemoDevmode(&now_info);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(Unended(std::vector<BYTE>(reinterpret_cast<const BYTE*>(now),
                                      reinterpret_cast<const BYTE*>(now) + now->dmSize + now->dmDriverExtra),
                    fields),
            "")
      << "--store-default";
  auto r = PrintPages("Ended", {page});
  EXPECT_TRUE(r.ok) << r.error;

  // Stored past the print host: the jobs that take it print.
  {
    std::u16string name = morva::gfx_demo::kDemoPrinter;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &access));
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> level2(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, level2.data(), needed, &needed));
    std::vector<BYTE> copy = dm;
    reinterpret_cast<PRINTER_INFO_2W*>(level2.data())->pDevMode = reinterpret_cast<DEVMODEW*>(copy.data());
    ASSERT_TRUE(SetPrinterW(printer, 2, level2.data(), 0));
    ClosePrinter(printer);
  }
  for (const std::string& members : {std::string(), std::string(R"("ddmid": {"1298": 1})")}) {
    r = PrintPages("Ended", {page}, members);
    EXPECT_TRUE(r.ok) << members << ": " << r.error;
  }
  ASSERT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter,
                                                       reinterpret_cast<const DEVMODEW*>(plain.data()), &error))
      << error;
}

// Setting 1343 turns glyph downloads off and asks for the render plug-in,
// which is an optional part this driver does not ship: a job with it
// prints without the plug-in, taken from the document, from the stored
// default or from an application's DEVMODE.
TEST_F(UserPrinting, AJobAskingForTheAbsentRenderPlugInPrints) {
  const std::string page = R"({"op": "text", "x": 200, "y": 200, "text": "Plug-in"},
                              {"op": "rectangle", "rect": [100, 100, 900, 900]})";
  auto r = PrintPages("Plug-in", {page}, R"("ddmid": {"1343": 1})");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(count("Ec"), 1u);
  StoreDefaultWith({{1343, 1}});
  r = PrintPages("Plug-in", {page});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(count("Ec"), 1u);
  std::vector<BYTE> info;
  const DEVMODEW* stored = StoredDemoDevmode(&info);
  ASSERT_NE(stored, nullptr);
  std::string why;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, stored, &why);
  ASSERT_TRUE(dc) << why;
  EXPECT_TRUE(dc->start_doc(u"Plug-in") && dc->start_page() && dc->text_out({200, 200}, u"Plug-in") &&
              dc->end_page() && dc->end_doc())
      << dc->failed_entry();
}

// Margins of one's own (setting 387) stored for the paper, each within its
// range but together past the paper's width: the printable area is the
// paper's own, never wider than the sheet, and the user is told why.
TEST_F(UserPrinting, OwnMarginsPastThePaperLeaveThePapersArea) {
  std::vector<BYTE> info;
  const DEVMODEW* stored = StoredDemoDevmode(&info);
  ASSERT_NE(stored, nullptr);
  const std::vector<BYTE> plain(reinterpret_cast<const BYTE*>(stored),
                                reinterpret_cast<const BYTE*>(stored) + stored->dmSize + stored->dmDriverExtra);
  StoreDefaultWith({{387, 1}});
  WORD paper = 0;
  {
    std::string why;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &why);
    ASSERT_TRUE(dc) << why;
    ASSERT_GE(dc->devmode().size(), 6012u);
    paper = morva::load_le16(dc->devmode().data() + 5992);
    ASSERT_NE(paper, 0);
  }
  ASSERT_TRUE(save_paper_margin(paper, {{100, 100, 1500, 1500}}));  // top, bottom, left, right in tenths of a mm

  morva::print_host::install_printer_dc_maker();
  HDC dc = CreateDCW(u"WINSPOOL", morva::gfx_demo::kDemoPrinter, nullptr, nullptr);
  morva::platform::set_printer_dc_maker(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_GT(GetDeviceCaps(dc, HORZRES), 0);
  EXPECT_LE(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, PHYSICALWIDTH));
  EXPECT_LE(GetDeviceCaps(dc, HORZRES) + GetDeviceCaps(dc, PHYSICALOFFSETX), GetDeviceCaps(dc, PHYSICALWIDTH));
  EXPECT_LE(GetDeviceCaps(dc, VERTRES), GetDeviceCaps(dc, PHYSICALHEIGHT));
  DeleteDC(dc);

  auto r = PrintPages("Margins", {R"({"op": "rectangle", "rect": [100, 100, 900, 900]})"});
  ASSERT_TRUE(r.ok) << r.error;
  std::string said;
  for (const auto& w : r.warnings) said += w.text + "\n";
  EXPECT_NE(said.find("setting 387: left 150 mm, right 150 mm"), std::string::npos) << said;
  EXPECT_NE(said.find("leave no printable area on the 210 mm x 297 mm sheet"), std::string::npos) << said;

  // A landscape page takes its left and right margins down its height and
  // its top and bottom across its width, wherever the job reads them (the
  // DC's area, the page's, the page stamp's): margins past the paper leave
  // the stamp where a page without margins of its own has it; margins that
  // fit move it.
  const std::string stamped = R"("297": "Mark", "299": "DRAFT", "1288": 0, "1286": 0, "303": 514, "7": 2)";
  auto stamp_at = [&](const std::string& members, std::vector<std::string>* warnings) {
    std::vector<double> at;
    auto printed = PrintPages("Margins", {R"({"op": "rectangle", "rect": [100, 100, 900, 900]})"},
                              R"("ddmid": {)" + stamped + members + "}");
    EXPECT_TRUE(printed.ok) << printed.error;
    for (const auto& w : printed.warnings) warnings->push_back(w.text);
    for (const PdlItem* draw : ops("DI")) at.insert(at.end(), {num(draw, 0), num(draw, 1)});
    return at;
  };
  std::vector<std::string> warnings;
  const std::vector<double> alone = stamp_at(R"(, "387": 0)", &warnings);
  ASSERT_EQ(alone.size(), 10u);
  struct Row {
    const char* what;
    PaperMargin margins;  // top, bottom, left, right
    bool taken;
  };
  const Row rows[] = {
      {"left and right past the height", {{100, 100, 1200, 1000}}, false},
      {"top and bottom within the width", {{1000, 1200, 100, 100}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(save_paper_margin(paper, row.margins));
    warnings.clear();
    const std::vector<double> at = stamp_at("", &warnings);
    said.clear();
    for (const auto& w : warnings) said += w + "\n";
    EXPECT_EQ(said.find("setting 387") != std::string::npos, !row.taken) << said;
    if (row.taken) EXPECT_NE(at, alone);
    else EXPECT_EQ(at, alone);
  }
  std::string error;
  ASSERT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter,
                                                       reinterpret_cast<const DEVMODEW*>(plain.data()), &error))
      << error;
}

// Margins of one's own (setting 387) win over edge-to-edge printing (383):
// the printable area is the one they leave, with edge to edge on or off.
TEST_F(UserPrinting, OwnMarginsWinOverEdgeToEdge) {
  std::vector<BYTE> info;
  const DEVMODEW* stored = StoredDemoDevmode(&info);
  ASSERT_NE(stored, nullptr);
  const std::vector<BYTE> plain(reinterpret_cast<const BYTE*>(stored),
                                reinterpret_cast<const BYTE*>(stored) + stored->dmSize + stored->dmDriverExtra);
  for (const DWORD edge : {DWORD{0}, DWORD{1}}) {
    SCOPED_TRACE(edge ? "edge to edge" : "within the paper's margins");
    StoreDefaultWith({{387, 1}, {383, edge}});
    std::string why;
    auto probe = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &why);
    ASSERT_TRUE(probe) << why;
    const WORD paper = morva::load_le16(probe->devmode().data() + 5992);
    ASSERT_NE(paper, 0);
    ASSERT_TRUE(save_paper_margin(paper, {{100, 100, 200, 300}}));  // top, bottom, left, right in tenths of a mm
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &why);
    ASSERT_TRUE(dc) << why;
    const GDIINFO& g = dc->gdi_info();
    // A4 at 600 dpi less 20 and 30 mm across, 10 and 10 mm down.
    EXPECT_NEAR(g.ptlPhysOffset.x, 472, 2);
    EXPECT_NEAR(g.ptlPhysOffset.y, 236, 2);
    EXPECT_NEAR(static_cast<double>(g.ulHorzRes), 3780, 3);
    EXPECT_NEAR(static_cast<double>(g.ulVertRes), 6543, 3);
  }
  std::string error;
  ASSERT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter,
                                                       reinterpret_cast<const DEVMODEW*>(plain.data()), &error))
      << error;
}

// The demo's stamp ("DRAFT", 72 points) prints at its size at the device's
// 600 dpi: its five glyphs stand about 1630 dots apart from first to last
// (DejaVu Sans advances of D, R, A and F), not as specks.
TEST_F(UserPrinting, StampsPrintAtTheirSize) {
  auto r = PrintPages("Stamp", {R"({"op": "rectangle", "rect": [100, 100, 900, 900]})"},
                      R"("ddmid": {"297": "Mark", "299": "DRAFT", "1288": 0, "1286": 0, "303": 514})");
  ASSERT_TRUE(r.ok) << r.error;
  const auto draws = ops("DI");
  ASSERT_EQ(draws.size(), 5u);
  const double span = num(draws.back(), 0) - num(draws.front(), 0);
  EXPECT_NEAR(span, 1634, 40);
}

// A print header item switched on without a position is not drawn over the
// whole page; with a position it is drawn once. (The demo model places the
// document name: a copy without its position setting leaves it at 0.)
TEST_F(UserPrinting, APrintHeaderWithoutPositionIsNotRepeatedOverThePage) {
  morva::test::InstallDemoPrinterWith(root_.file("unplaced_model"), [](nlohmann::json& d) {
    auto& records = d["main"]["records"];
    for (auto it = records.begin(); it != records.end();)
      it = it->value("kind", 0) == 4 && it->value("id", 0) == 353 ? records.erase(it) : it + 1;
  });
  const std::string page = R"({"op": "rectangle", "rect": [100, 100, 900, 900]})";
  auto r = PrintPages("Header", {page}, R"("ddmid": {"1298": 1})");
  ASSERT_TRUE(r.ok) << r.error;
  const std::size_t unplaced = glyph_draws();
  EXPECT_LT(spool_.size(), 100000u);
  r = PrintPages("Header", {page}, R"("ddmid": {"1298": 1, "353": 257})");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_GT(glyph_draws(), unplaced);
  EXPECT_LT(glyph_draws(), unplaced + 20);
}

// Copies reach the job only within the model's range; a number the
// DEVMODE field cannot hold is refused, never wrapped.
TEST_F(UserPrinting, CopiesAreCheckedAgainstTheModelsRange) {
  const std::string page = R"({"op": "rectangle", "rect": [100, 100, 900, 900]})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3", "@PJL SET COPIES=3"}, {"0", "@PJL SET COPIES=1"}, {"-5", "@PJL SET COPIES=1"},
      {"5000", "@PJL SET COPIES=1"}, {"999", "@PJL SET COPIES=999"}};
  for (const auto& [copies, line] : cases) {
    auto r = PrintPages("Copies", {page}, R"("devmode": {"dmCopies": )" + copies + "}");
    ASSERT_TRUE(r.ok) << copies << ": " << r.error;
    EXPECT_TRUE(has_line(line)) << copies;
  }
  // A number the 16-bit field cannot hold is refused with the document.
  morva::print_host::Document doc;
  std::string error;
  const std::string json = R"({"printer": "Morva Demo Printer", "devmode": {"dmCopies": 100000}, "pages": [{"ops": [)" +
                           page + "]}]}";
  EXPECT_FALSE(morva::print_host::parse_document(json, "doc.json", root_.path(), &doc, &error));
  EXPECT_NE(error.find("dmCopies"), std::string::npos) << error;
  EXPECT_TRUE(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).size() == 5u);
}

// Every use of one image file shares one source, which is decoded only when
// a page draws it; the pages print it.
TEST_F(UserPrinting, ImagesAreDecodedWhenTheirPageIsDrawnAndShared) {
  ASSERT_TRUE(morva::test::write_jpeg_file(root_.file("photo.jpg"), 64, 48, morva::test::gradient(64, 48), 90));
  std::string json = R"({"printer": "Morva Demo Printer", "units": "px", "pages": [)";
  for (int i = 0; i < 500; ++i)
    json += std::string(i ? "," : "") +
            R"({"ops": [{"op": "image", "file": "photo.jpg", "rect": [100, 100, 740, 580]},
                        {"op": "image", "file": "photo.jpg", "rect": [100, 700, 420, 940]}]})";
  json += "]}";
  morva::print_host::Document doc;
  std::string error;
  ASSERT_TRUE(morva::print_host::parse_document(json, "doc.json", root_.path(), &doc, &error)) << error;
  const auto& source = doc.pages[0].ops[0].image;
  ASSERT_NE(source, nullptr);
  for (const auto& page : doc.pages)
    for (const auto& op : page.ops) ASSERT_EQ(op.image, source);
  // The thousand uses hold the one source.
  EXPECT_EQ(source.use_count(), 1000);
  doc.pages.resize(3);
  auto r = morva::print_host::print_document(doc);
  ASSERT_TRUE(r.ok) << r.error;
  auto decoded = morva::test::DecodeJob(r);
  EXPECT_EQ(decoded.summary.pages, 3u);
  EXPECT_EQ(decoded.summary.op_counts["Cq"] + decoded.summary.op_counts["Cp"], 6u);
}

// Runs a program; its exit code, and what it wrote to stdout and stderr.
int run_program(const std::string& command, std::string* out) {
  return morva::test::run_shell(command, out);
}

// A test fax is its cover sheet alone: one without a cover is refused
// with the reason, naming the one destination it would have gone to, and
// leaves no job.
TEST_F(UserPrinting, ATestFaxWithoutItsCoverIsRefused) {
  const std::string bin = MORVA_BIN_DIR;
  const std::string root = root_.path();
  std::string out;
  ASSERT_EQ(run_program(bin + "/demo-10-install-printer " + root, &out), 0) << out;
  ASSERT_EQ(run_program(bin + "/morva-fax-addresses --root " + root +
                            " 'C:\\fax\\test.tmp' --to 0301 --name 'First' --to 0302 --name 'Second'",
                        &out),
            0)
      << out;
  const std::string doc = root_.file("test-fax.json");
  morva::test::write_file(doc, R"({"printer": "Morva Demo Fax", "document": "Line test",
      "ddmid": {"375": "C:\\fax\\test.tmp", "376": 0, "379": 0, "380": 2, "381": 1},
      "pages": [{"ops": [{"op": "rectangle", "rect": [72, 72, 300, 300]}]}]})");
  EXPECT_EQ(run_program(bin + "/morva-print-host --root " + root + " " + doc, &out), 1) << out;
  EXPECT_NE(out.find("a test fax is the cover sheet alone"), std::string::npos) << out;
  EXPECT_NE(out.find("First"), std::string::npos) << out;
  EXPECT_EQ(out.find("Second"), std::string::npos) << out;
  EXPECT_EQ(out.find("spooled"), std::string::npos) << out;
}

// A fax model installed with morva-install-printer as its --help shows
// gets the cover sheet file its database names beside its driver, and its
// fax starts with that file's frame. Should the file go missing from the
// driver's folder, the fax is refused naming the file; none is made there.
TEST_F(UserPrinting, AFaxModelInstalledAsTheHelpShowsSendsItsStandardCover) {
  const std::string bin = MORVA_BIN_DIR;
  const std::string b = std::filesystem::path(bin).parent_path().string();
  const std::string root = root_.path();
  std::string out;
  ASSERT_EQ(run_program(bin + "/morva-install-printer --help", &out), 0);
  ASSERT_NE(out.find("--database $b/demo_fax/MVFAX.DDD"), std::string::npos) << out;
  ASSERT_NE(out.find("cover sheet file"), std::string::npos) << out;
  ASSERT_EQ(run_program(bin + "/morva-install-printer --root " + root + " --name 'My Fax' --driver-name 'My Fax Driver'"
                            " --gfx " + b + "/bin/libmorvagfx.so --ui " + b + "/bin/libmorvaui.so --database " + b +
                            "/demo_fax/MVFAX.DDD --resources " + b + "/bin/morvares.xrs",
                        &out),
            0)
      << out;
  std::string installed;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.path().filename() == "FAXCOVER.BIN") installed = e.path().string();
  ASSERT_FALSE(installed.empty()) << "the cover sheet file was not installed";
  const std::string cover = morva::test::read_file(b + "/demo_fax/FAXCOVER.BIN");
  ASSERT_FALSE(cover.empty());
  EXPECT_EQ(morva::test::read_file(installed), cover);
  ASSERT_EQ(run_program(bin + "/morva-fax-addresses --root " + root + " 'C:\\fax\\mine.tmp' --to 0301 --name 'First'",
                        &out),
            0)
      << out;
  const std::string doc = root_.file("my-fax.json");
  morva::test::write_file(doc, R"({"printer": "My Fax", "document": "Standard cover",
      "ddmid": {"375": "C:\\fax\\mine.tmp", "376": 1, "377": 0, "379": 0, "380": 1},
      "pages": [{"ops": [{"op": "rectangle", "rect": [72, 72, 300, 300]}]}]})");
  ASSERT_EQ(run_program(bin + "/morva-print-host --root " + root + " " + doc, &out), 0) << out;
  auto jobs = morva::platform::spool_jobs(u"My Fax");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(morva::test::read_file(jobs[0].spool_file).find(cover), std::string::npos) << "the cover file's frame";

  std::filesystem::remove(installed);
  EXPECT_EQ(run_program(bin + "/morva-print-host --root " + root + " " + doc, &out), 1) << out;
  EXPECT_NE(out.find("FAXCOVER.BIN is not in the driver's folder"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(installed));
  EXPECT_EQ(morva::platform::spool_jobs(u"My Fax").size(), 1u);
}

// A destination count the device cannot have is refused as given, naming
// the device's limit (the largest count of its database, 600 on the demo
// fax), before anything is spooled: by the print host when the setting's
// 16-bit field cannot hold it, else by the driver as the job starts.
TEST_F(UserPrinting, ADestinationCountOutsideTheDevicesIsRefusedAsGiven) {
  const std::string bin = MORVA_BIN_DIR;
  const std::string root = root_.path();
  std::string out;
  ASSERT_EQ(run_program(bin + "/demo-10-install-printer " + root, &out), 0) << out;
  ASSERT_EQ(run_program(bin + "/morva-fax-addresses --root " + root + " 'C:\\fax\\count.tmp' --to 0301 --name 'First'",
                        &out),
            0)
      << out;
  const std::pair<const char*, const char*> cases[] = {
      {"-1", "setting 380 (destination count) takes 1 to 600, not -1"},
      {"-5000", "setting 380 (destination count) takes 1 to 600, not -5000"},
      {"601", "destination count (setting 380) is 601, but the device sends a fax to at most 600 destinations"},
      {"65535", "destination count (setting 380) is 65535, but the device sends a fax to at most 600 destinations"},
  };
  for (const auto& [count, told] : cases) {
    SCOPED_TRACE(count);
    const std::string doc = root_.file("count.json");
    morva::test::write_file(doc, std::string(R"({"printer": "Morva Demo Fax", "document": "Count",
        "ddmid": {"375": "C:\\fax\\count.tmp", "376": 1, "377": 1, "379": 0, "380": )") +
                                     count + R"(},
        "pages": [{"ops": [{"op": "rectangle", "rect": [72, 72, 300, 300]}]}]})");
    EXPECT_EQ(run_program(bin + "/morva-print-host --root " + root + " " + doc, &out), 1) << out;
    EXPECT_NE(out.find(told), std::string::npos) << out;
  }
  EXPECT_TRUE(morva::platform::spool_jobs(morva::gfx_demo::kDemoFaxPrinter).empty());
}

// A fax as a user sends it, with the programs alone: the demo installer
// puts the fax device beside the demo printer, the address file is written
// with morva-fax-addresses, and the print host sends the document, naming
// every job it spooled: one per destination, each addressing its own
// destination alone and starting with a cover sheet whose texts keep
// their accented letters.
TEST_F(UserPrinting, AFaxGoesToEachDestinationWithItsOwnCover) {
  const std::string bin = MORVA_BIN_DIR;
  const std::string root = root_.path();
  std::string out;
  ASSERT_EQ(run_program(bin + "/demo-10-install-printer " + root, &out), 0) << out;
  EXPECT_NE(out.find("printer \"Morva Demo Fax\""), std::string::npos) << out;
  ASSERT_EQ(run_program(bin + "/morva-fax-addresses --root " + root +
                            " 'C:\\fax\\road.tmp' --subject 'Gr\u00fc\u00dfe aus K\u00f6ln'"
                            " --to 0301 --name 'Bernd M\u00fcller' --company 'M\u00fcller & S\u00f6hne'"
                            " --to 0302 --name 'Zo\u00eb \u00c5ngstr\u00f6m'",
                        &out),
            0)
      << out;
  const std::string doc = root_.file("fax.json");
  morva::test::write_file(doc, R"({"printer": "Morva Demo Fax", "document": "Quarterly figures",
      "ddmid": {"375": "C:\\fax\\road.tmp", "376": 1, "377": 1, "379": 0, "380": 2},
      "pages": [{"ops": [{"op": "rectangle", "rect": [72, 72, 300, 300]}]}]})");
  ASSERT_EQ(run_program(bin + "/morva-print-host --root " + root + " " + doc, &out), 0) << out;

  const auto jobs = morva::platform::spool_jobs(morva::gfx_demo::kDemoFaxPrinter);
  ASSERT_EQ(jobs.size(), 2u) << out;
  std::string named;
  for (const auto& j : jobs) named += "job " + std::to_string(j.id) + " spooled\n";
  EXPECT_EQ(out, named);
  // The cover's text codes are 16-bit, high byte first.
  auto codes = [](const std::string& ansi) {
    std::string text;
    for (char c : ansi) text += std::string(1, '\0') + c;
    return text;
  };
  const char* numbers[] = {"0301", "0302"};
  const std::string names[] = {codes("Bernd M\xFCller"), codes("Zo\xEB \xC5ngstr\xF6m")};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(numbers[i]);
    EXPECT_TRUE(jobs[i].status & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED));
    EXPECT_EQ(jobs[i].document, u"Quarterly figures");
    const std::string bytes = morva::test::read_file(jobs[i].spool_file);
    const auto decoded = morva::tools::DecodeSpoolFile(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                       bytes.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> fax_lines;
    std::size_t pages = 0;
    for (const PdlItem& item : decoded.items) {
      if (item.kind == PdlItem::HeaderLine && item.text.find("@FANU=") != std::string::npos)
        fax_lines.push_back(item.text);
      if (item.kind == PdlItem::Operator && item.text == "Ec") ++pages;
    }
    ASSERT_EQ(fax_lines.size(), 1u);
    EXPECT_EQ(fax_lines[0].find(std::string("@FANU=") + numbers[i]), fax_lines[0].find("@FANU="));
    EXPECT_EQ(pages, 2u);  // the cover and the document's page
    EXPECT_NE(bytes.find(names[i]), std::string::npos);
    EXPECT_EQ(bytes.find(names[1 - i]), std::string::npos);
    EXPECT_NE(bytes.find(codes("Gr\xFC\xDF" "e aus K\xF6ln")), std::string::npos);
  }
}

// The programs answer --help with their usage, and a machine root without
// the printer is named in the print host's message.
TEST_F(UserPrinting, ProgramsExplainThemselves) {
  auto run = [](const std::string& command, std::string* out) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buffer{};
    out->clear();
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0;) out->append(buffer.data(), n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  const std::string bin = MORVA_BIN_DIR;
  EXPECT_EQ(run(bin + "/morva-print-host --help", &out), 0);
  EXPECT_NE(out.find("usage: morva-print-host"), std::string::npos) << out;
  EXPECT_NE(out.find("docs/print-documents.md"), std::string::npos) << out;
  // Every program answers --help and -h with its usage, does nothing else
  // (no folder named "--help" appears) and exits 0.
  const std::string cwd = root_.file("cwd");
  std::filesystem::create_directories(cwd);
  for (const char* program : {"morva-install-printer", "demo-10-install-printer", "demo-20-device-status",
                              "pdl_decode", "ddd-build", "morva-snmp-agent", "morva-fax-addresses"})
    for (const char* help : {"--help", "-h"}) {
      EXPECT_EQ(run("cd " + cwd + " && " + bin + "/" + program + " " + help, &out), 0) << program << " " << help;
      EXPECT_NE(out.find(std::string("usage: ") + program), std::string::npos) << out;
    }
  EXPECT_TRUE(std::filesystem::is_empty(cwd));
  EXPECT_EQ(run(bin + "/morva-fax-addresses --help", &out), 0);
  EXPECT_NE(out.find("usage: morva-fax-addresses"), std::string::npos) << out;
  EXPECT_NE(out.find("Sending a fax"), std::string::npos) << out;
  // A name longer than its field is named with the reason, and no file is
  // written.
  EXPECT_EQ(run(bin + "/morva-fax-addresses --root " + root_.path() + " 'C:\\fax\\long.tmp' --to 0301 --name " +
                    std::string(41, 'N'),
                &out),
            1);
  EXPECT_NE(out.find("the name \"" + std::string(41, 'N') + "\" is longer than 40 characters"), std::string::npos)
      << out;
  EXPECT_FALSE(std::filesystem::exists(root_.file("drive_c/fax/long.tmp")));
  EXPECT_EQ(run(bin + "/morva-install-printer --help", &out), 0);
  EXPECT_NE(out.find("--database $b/demo_printer/MVDEMO.DDD"), std::string::npos) << out;
  EXPECT_NE(out.find("--database"), std::string::npos) << out;

  const std::string doc = root_.file("doc.json");
  morva::test::write_file(doc, R"({"printer": "Morva Demo Printer", "pages": [{"ops": []}]})");
  const std::string missing = root_.file("no-such-root");
  EXPECT_EQ(run(bin + "/morva-print-host --root " + missing + " " + doc, &out), 1);
  EXPECT_NE(out.find("cannot be opened: the machine root " + missing + " does not exist"), std::string::npos)
      << out;
  const std::string empty = root_.file("empty-root");
  std::filesystem::create_directories(empty);
  EXPECT_EQ(run(bin + "/morva-print-host --root " + empty + " " + doc, &out), 1);
  EXPECT_NE(out.find("the machine root " + empty + " has no printer (morva-install-printer installs one)"),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::filesystem::is_empty(empty));
  // Listing a root that is not there, or none, says so as printing does;
  // an empty root has no printer.
  EXPECT_EQ(run(bin + "/morva-print-host --root " + missing + " --list", &out), 1);
  EXPECT_EQ(out, "morva-print-host: the machine root " + missing + " does not exist\n");
  EXPECT_EQ(run("env -u MORVA_ROOT " + bin + "/morva-print-host --list", &out), 1);
  EXPECT_EQ(out, "morva-print-host: no machine root is set (--root or MORVA_ROOT)\n");
  const std::string bare = root_.file("bare-root");
  std::filesystem::create_directories(bare);
  EXPECT_EQ(run(bin + "/morva-print-host --root " + bare + " --list", &out), 0);
  EXPECT_EQ(out, "no printer is installed in the machine root " + bare + "\n");
}

}  // namespace
