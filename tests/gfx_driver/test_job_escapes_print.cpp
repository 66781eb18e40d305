// What the escapes of an outside program and of the interface library
// change in a job on the demo printer: the private protocol's overrides
// reach the printed sheets and are undone at the document's end.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gfx_demo.h"
#include "icc_profile_builder.h"
#include "png_file.h"
#include "gfx_print_job.h"
#include "output_collating_printer.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "printer_dc.h"
#include "temp_root.h"
#include "settings/database/ddd_file.h"
#include "settings/items/item_access.h"
#include "settings/stores/paper_margin_store.h"
#include "win/endian.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

using morva::print_host::PrinterDc;
using morva::tools::PdlItem;

class JobEscapes : public ::testing::Test {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }

  static std::unique_ptr<PrinterDc> demo_dc() {
    std::string error;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error);
    EXPECT_NE(dc, nullptr) << error;
    return dc;
  }
  static int protocol_on(PrinterDc* dc) {
    BYTE on[8] = {8, 0, 0, 0, 1, 0, 0, 0};
    return dc->escape(0x1071, 8, on, 0, nullptr);
  }
  // 0x1074: request and value.
  static int duplex_and_depth(PrinterDc* dc, WORD request, WORD value) {
    BYTE in[8] = {8, 0, 0, 0};
    morva::store_le16(in + 4, request);
    morva::store_le16(in + 6, value);
    return dc->escape(0x1074, 8, in, 0, nullptr);
  }
  // Prints `pages` pages of one line each; the decoded job.
  static morva::tools::PdlDecodeResult print(PrinterDc* dc, int pages) {
    EXPECT_TRUE(dc->start_doc(u"Overrides"));
    for (int i = 0; i < pages; ++i)
      EXPECT_TRUE(dc->start_page() && dc->line_to({100.0 + 10 * i, 100}) && dc->end_page()) << dc->failed_entry();
    EXPECT_TRUE(dc->end_doc()) << dc->failed_entry();
    return morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id()));
  }
  static std::size_t count(const morva::tools::PdlDecodeResult& d, const std::string& name) {
    std::size_t n = 0;
    for (const PdlItem& i : d.items) n += i.kind == PdlItem::Operator && i.text == name;
    return n;
  }
  // The job-information block's lines.
  static std::string info(const morva::tools::PdlDecodeResult& d) {
    std::string out;
    for (const PdlItem& i : d.items)
      if (i.kind == PdlItem::InfoLine) out += i.text + "\n";
    return out;
  }
  static DEVMODEW settings_of(PrinterDc* dc) {
    std::vector<BYTE> devmode(5988);
    EXPECT_EQ(dc->escape(0x5002, 0, nullptr, 5988, devmode.data()), 1);
    DEVMODEW out{};
    std::memcpy(&out, devmode.data(), sizeof out);
    return out;
  }

  morva::test::TempRoot root_;
};

// An outside program asks for two-sided printing and then for two pages
// per sheet: the job's sheets are two-sided, three pages take two sides,
// and the settings are one-sided and one-up again once the document has
// ended. The override stays for the next document until the
// program clears it.
TEST_F(JobEscapes, OutsideProgramsDuplexAndNupOverridesReachTheSheets) {
  auto dc = demo_dc();
  ASSERT_NE(dc, nullptr);
  ASSERT_EQ(settings_of(dc.get()).dmDuplex, 1);
  auto plain = print(dc.get(), 3);
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.summary.pages, 3u);
  EXPECT_NE(info(plain).find("DUPLEXTYPE=SIMPLEX"), std::string::npos) << info(plain);

  ASSERT_EQ(protocol_on(dc.get()), 1);
  ASSERT_EQ(duplex_and_depth(dc.get(), 0x1302, 0x1312), 1);
  auto duplex = print(dc.get(), 3);
  ASSERT_TRUE(duplex.ok) << duplex.error;
  EXPECT_EQ(duplex.summary.pages, 3u);
  EXPECT_NE(info(duplex).find("DUPLEXTYPE=DUPLEX"), std::string::npos) << info(duplex);
  EXPECT_NE(info(duplex).find("DUPLEX[DUPLEX]"), std::string::npos) << info(duplex);
  EXPECT_EQ(settings_of(dc.get()).dmDuplex, 1);

  ASSERT_EQ(duplex_and_depth(dc.get(), 0x1304, 2), 1);
  auto nup = print(dc.get(), 3);
  ASSERT_TRUE(nup.ok) << nup.error;
  // Two sides of two cells each, still two-sided.
  EXPECT_EQ(nup.summary.pages, 2u);
  EXPECT_NE(info(nup).find("NUP=2"), std::string::npos) << info(nup);
  EXPECT_NE(info(nup).find("DUPLEXTYPE=DUPLEX"), std::string::npos) << info(nup);
  EXPECT_EQ(settings_of(dc.get()).dmDuplex, 1);

  ASSERT_EQ(duplex_and_depth(dc.get(), 0x1302, 0x1314), 1);
  ASSERT_EQ(duplex_and_depth(dc.get(), 0x1304, 0), 1);
  auto cleared = print(dc.get(), 3);
  ASSERT_TRUE(cleared.ok) << cleared.error;
  EXPECT_EQ(cleared.summary.pages, 3u);
  EXPECT_NE(info(cleared).find("DUPLEXTYPE=SIMPLEX"), std::string::npos) << info(cleared);
}

// An outside program switches image mode on (0x1073) before a document:
// the document's colour is decided page by page (a page of black lines is
// grey in a colour job), the setting is the job's own again at the
// document's end, and the mode cannot change within a document.
TEST_F(JobEscapes, ImageModeLeavesEachPagesColourToItsDrawing) {
  // A device whose language takes image mode.
  morva::test::InstallCollatingPrinter(root_.path() + "/db", 0x01010903);
  std::vector<BYTE> devmode;
  std::string error;
  ASSERT_TRUE(morva::print_host::build_devmode(morva::gfx_demo::kDemoPrinter, {}, {{1332, "1"}}, &devmode, &error))
      << error;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
  ASSERT_NE(dc, nullptr) << error;
  auto colour_of_pages = [&](const morva::tools::PdlDecodeResult& d) {
    std::vector<std::int64_t> out;
    for (const PdlItem& i : d.items)
      if (i.kind == PdlItem::Operator && i.text == "Ec") out.push_back(i.operands.empty() ? -1 : i.operands[0].i);
    return out;
  };
  auto image_mode = [&](WORD request) {
    BYTE in[2];
    morva::store_le16(in, request);
    return dc->escape(0x1073, 2, in, 0, nullptr);
  };
  auto colour_setting = [&] {
    std::vector<BYTE> devmode(5988);
    EXPECT_EQ(dc->escape(0x5002, 0, nullptr, 5988, devmode.data()), 1);
    return GetItemNumber(devmode.data(), nullptr, 270, 3);
  };
  ASSERT_EQ(colour_setting(), 2);
  auto plain = print(dc.get(), 2);
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(colour_of_pages(plain), (std::vector<std::int64_t>{2, 2}));

  ASSERT_EQ(protocol_on(dc.get()), 1);
  ASSERT_EQ(image_mode(0x1201), 1);
  auto imaged = print(dc.get(), 2);
  ASSERT_TRUE(imaged.ok) << imaged.error;
  EXPECT_EQ(colour_of_pages(imaged), (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(colour_setting(), 2);

  ASSERT_TRUE(dc->start_doc(u"Within"));
  EXPECT_EQ(image_mode(0x1202), -6);
  dc->abort_doc();
}

// The interface library's draw modes (0x5003 stamp, 0x5008 header) on a
// job without a stamp or print header. Each request answers with the state
// it found: the header mode reads as suppressing. A stamp mode asked for
// then is refused (-1), and the suppression flag it sets stays set: the
// next request finds the stamp mode on, suppressing nothing without a
// suppression mode, where the header mode's state would still read 1.
TEST_F(JobEscapes, ARefusedStampModeLeavesItsFlagSet) {
  auto dc = demo_dc();
  ASSERT_NE(dc, nullptr);
  auto draw_mode = [&](int code, DWORD on, DWORD* before) {
    BYTE in[4], out[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    morva::store_le32(in, on);
    const int answer = dc->escape(code, 4, in, 4, out);
    *before = morva::load_le32(out);
    return answer;
  };
  ASSERT_TRUE(dc->start_doc(u"Draw modes"));
  ASSERT_TRUE(dc->start_page());
  ASSERT_TRUE(dc->line_to({100, 100}));
  DWORD before = 0;
  EXPECT_EQ(draw_mode(0x5008, 1, &before), 1);
  EXPECT_EQ(draw_mode(0x5003, 0, &before), 1);
  EXPECT_EQ(before, 1u) << "the header mode reads as suppressing";
  EXPECT_EQ(draw_mode(0x5008, 1, &before), 1);
  EXPECT_EQ(draw_mode(0x5003, 1, &before), -1);
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(draw_mode(0x5003, 1, &before), -1);
  EXPECT_EQ(before, 0u) << "the refused request left the suppression flag as it was";
  ASSERT_TRUE(dc->end_page());
  EXPECT_TRUE(dc->end_doc()) << dc->failed_entry();
}

// The interface library's paper region (0x5100) decides the default paper
// that stands in for a custom page size: a page of 100 x 150 mm goes on a
// Letter sheet in a letter-paper region and on an A4 sheet elsewhere.
TEST_F(JobEscapes, ThePaperRegionChoosesTheSheetForACustomSize) {
  // A model whose default paper follows the region.
  morva::test::InstallDemoPrinterWith(root_.path() + "/db", [](nlohmann::json& d) {
    d["main"]["fields"]["26"] = d["main"]["fields"]["26"].get<long>() | 0x400000;
  });
  // An application's DC DEVMODE of its own, naming the custom size.
  const std::vector<BYTE> devmode =
      morva::test::DcDevmode({{"dmFormName", ""}, {"dmPaperWidth", "1000"}, {"dmPaperLength", "1500"}});
  std::string error;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
  ASSERT_NE(dc, nullptr) << error;
  for (BYTE region : {1, 2, 1}) {
    SCOPED_TRACE(region);
    ASSERT_TRUE(dc->start_doc(u"Region"));
    // After the interface library's own region, sent at the document start.
    BYTE in[2] = {region, 0};
    ASSERT_EQ(dc->escape(0x5100, 2, in, 0, nullptr), 1);
    ASSERT_TRUE(dc->start_page() && dc->line_to({100, 100}) && dc->end_page() && dc->end_doc()) << dc->failed_entry();
    auto job = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id()));
    ASSERT_TRUE(job.ok) << job.error;
    const PdlItem* begin = nullptr;
    for (const PdlItem& i : job.items)
      if (!begin && i.kind == PdlItem::Operator && i.text == "Ec") begin = &i;
    ASSERT_NE(begin, nullptr);
    ASSERT_EQ(begin->operands.size(), 5u);
    EXPECT_NEAR(begin->operands[3].f, region == 1 ? 215.9 : 210, 0.01);
    EXPECT_NEAR(begin->operands[4].f, region == 1 ? 279.4 : 297, 0.01);
  }
  BYTE bad[2] = {3, 0};
  EXPECT_EQ(dc->escape(0x5100, 2, bad, 0, nullptr), -1);
}

// The user's paper margins reach the page: the margins kept for the
// paper, by the printer or (with setting 463) by the user, become the
// margins of the page, which the page's drawing rectangle keeps to when a
// page stamp is due. Nothing stored: 4.6 mm.
TEST_F(JobEscapes, StoredAndSentPaperMarginsReachThePage) {
  // The printer's default settings in the driver's form, from which the
  // interface library makes each DC's DEVMODE with its paper record.
  auto build = [&](const char* per_user, std::vector<BYTE>* devmode) {
    std::string error;
    std::map<WORD, std::string> ddmid = {{387, "1"}, {463, per_user}, {297, "Mark"}, {299, "DRAFT"}, {1288, "0"}};
    *devmode = morva::test::DcDevmode({}, ddmid);
    if (devmode->size() == 6012) {
      devmode->resize(5988);
      reinterpret_cast<DEVMODEW*>(devmode->data())->dmDriverExtra -= 24;
    }
    ASSERT_EQ(devmode->size(), 5988u);
    ASSERT_TRUE(morva::print_host::store_default_devmode(
        morva::gfx_demo::kDemoPrinter, reinterpret_cast<const DEVMODEW*>(devmode->data()), &error))
        << error;
  };
  auto make_dc = [](const std::vector<BYTE>&) {
    std::string error;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error);
    EXPECT_NE(dc, nullptr) << error;
    if (dc) {
      EXPECT_EQ(dc->devmode().size(), 6012u);
    }
    return dc;
  };
  std::vector<BYTE> devmode;
  build("0", &devmode);
  WORD paper = 0;
  {
    auto dc = make_dc(devmode);
    ASSERT_NE(dc, nullptr);
    paper = morva::load_le16(dc->devmode().data() + 5992);
    ASSERT_NE(paper, 0);
    EXPECT_EQ(morva::load_le16(dc->devmode().data() + 5994), 46);
  }
  // Stored order: the record's left and right are the third and fourth,
  // its top and bottom the first and second.
  PaperMargin printers{{100, 120, 80, 60}}, users{{150, 30, 40, 200}};
  HANDLE printer = nullptr;
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &access));
  DddHandle* database = DddOpen(printer);
  PaperMarginArray* array = LoadPaperMarginArray(printer);
  const bool array_saved =
      array && SetPaperMargin(array, paper, &printers) == 1 && SavePaperMarginArray(printer, array) == 1;
  if (array) FreePaperMarginArray(array);
  const bool user_saved = database && WritePaperMargin(printer, database, nullptr, paper, &users) == 1;
  if (database) DddClose(database);
  ClosePrinter(printer);
  ASSERT_TRUE(array_saved && user_saved);

  // The page paper the interface library names at a page's start (0x5010)
  // gives the page its margins: its own for another paper, those of the
  // DC's paper record for that paper.
  struct Case {
    const char* per_user;
    int sent;  // 0 none beyond the interface library's own, 1 another paper, 2 the DC's paper
    double left, right, top, bottom;
  } cases[] = {
      {"0", 0, 80, 60, 100, 120},
      {"1", 0, 40, 200, 150, 30},
      {"0", 1, 200, 100, 150, 250},
      {"0", 2, 80, 60, 100, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("463 = ") + c.per_user + ", sent " + std::to_string(c.sent));
    build(c.per_user, &devmode);
    auto dc = make_dc(devmode);
    ASSERT_NE(dc, nullptr);
    if (c.sent == 0) {
      EXPECT_EQ(morva::load_le16(dc->devmode().data() + 5994), c.left);
      EXPECT_EQ(morva::load_le16(dc->devmode().data() + 5998), c.top);
    }
    ASSERT_TRUE(dc->start_doc(u"Margins") && dc->start_page()) << dc->failed_entry();
    if (c.sent) {
      BYTE record[10];
      morva::store_le16(record, c.sent == 1 ? 999 : paper);
      const WORD margins[4] = {200, 100, 150, 250};
      for (int i = 0; i < 4; ++i) morva::store_le16(record + 2 + 2 * i, margins[i]);
      ASSERT_EQ(dc->escape(0x5010, 10, record, 0, nullptr), 1);
    }
    ASSERT_TRUE(dc->line_to({300, 300})) << dc->failed_entry();
    BYTE answer[44] = {};
    ASSERT_EQ(dc->escape(0x5001, 0, nullptr, 44, answer), 1);
    ASSERT_EQ(morva::load_le32(answer + 4), 1u);  // a page stamp is due
    float page[4];
    std::memcpy(page, answer + 12, sizeof page);
    const double dots = dc->dpi_x() / 254.0;
    const double expected[4] = {c.left * dots, c.top * dots, (2100 - c.right) * dots, (2970 - c.bottom) * dots};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(page[i], expected[i], 3) << i;
    dc->abort_doc();
  }
}

// The interface library reports that the user confirmed its warning about
// storing through a shared printer (escape 0x502B): the job is sent with
// its store name, and no file is made in the store folder, nor is any
// message shown about it. Without the report the file is written.
TEST_F(JobEscapes, AConfirmedStoreWarningWritesNoStoreFile) {
  morva::platform::reset_message_boxes();
  auto print = [&](bool confirmed) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Stored", "units": "px",
        "ddmid": {"336": 1, "338": "Invoice", "1829": "C:\\Jobs"}, "pages": [{"ops": [)";
    if (confirmed) json += R"({"op": "escape", "code": 20523, "data": "01000000"}, )";
    json += R"({"op": "rectangle", "rect": [100, 100, 900, 900]}]}]})";
    return morva::test::PrintJson(json, root_.path());
  };
  const std::string stored = morva::platform::native_path(u"C:\\Jobs\\Invoice.PRN");
  auto r = print(true);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto job = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(r.job_id));
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(count(job, "EE"), 1u);
  EXPECT_EQ(count(job, "EF"), 1u);
  EXPECT_FALSE(std::filesystem::exists(stored));
  EXPECT_TRUE(morva::platform::message_box_log().empty());

  r = print(false);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  EXPECT_TRUE(std::filesystem::exists(stored));
  morva::platform::reset_message_boxes();
}

// The interface library's marking counts (0x5030) with per-output marking
// switched on ask for one marked job per output, which cannot be written:
// the job fails and the user is told, instead of printing unmarked copies
// and reporting success. Without the counts the job prints.
TEST_F(JobEscapes, PerOutputMarkingFailsTheJobWithAMessage) {
  morva::platform::reset_message_boxes();
  auto print = [&](bool counts, const std::string& first_drawing) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Marked", "units": "px",
        "ddmid": {"1339": 1}, "pages": [{"ops": [)";
    if (counts) json += R"({"op": "escape", "code": 20528, "data": "0100000003000000"}, )";
    json += first_drawing + R"(, {"op": "rectangle", "rect": [100, 100, 900, 900]}]}]})";
    return morva::test::PrintJson(json, root_.path());
  };
  // The page that cannot be started fails the document at its first
  // drawing call, a text's as a rectangle's.
  const std::pair<std::string, std::string> drawings[] = {
      {R"({"op": "rectangle", "rect": [50, 50, 60, 60]})", "DrvStrokeAndFillPath"},
      {R"({"op": "text", "x": 100, "y": 100, "text": "Marked"})", "DrvTextOut"},
  };
  for (const auto& [drawing, entry] : drawings) {
    SCOPED_TRACE(entry);
    auto r = print(true, drawing);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.failed_entry.find(entry), std::string::npos) << r.failed_entry;
    const auto boxes = morva::platform::message_box_log();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"security marking"), std::u16string::npos);
    morva::platform::reset_message_boxes();
  }
  auto r = print(false, drawings[1].first);
  EXPECT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  EXPECT_TRUE(morva::platform::message_box_log().empty());
}

// Per-output marking with the marking plug-in installed and the printer
// registered with it: the plug-in is prepared for the job as at the
// document's start and gets the job's texts (the interface library's
// computer, user, document and printer names) in its 800-byte job
// information, but no call of it writes a marked output, so the job still
// fails with the message. An output count other than the plug-in's gives
// it no job information.
TEST_F(JobEscapes, PerOutputMarkingHandsTheJobToThePluginBeforeFailing) {
  morva::test::InstallDemoPrinterWith(root_.path() + "/db", [](nlohmann::json& d) {
    d["main"]["fields"]["39"] = {1u << 4, 0};  // security marking
    auto& records = d["main"]["records"];
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i]["kind"] == 4 && records[i]["id"] == 1832) {
        nlohmann::json text = records[i];
        text["id"] = 259;
        text["name"] = text["name2"] = "Marking Text";
        records.insert(records.begin() + static_cast<std::ptrdiff_t>(i) + 1, text);
        break;
      }
    }
  });
  std::string plugin = "Z:";
  for (char c : std::string(MORVA_BIN_DIR) + "/libmvsealmark.so") plugin += c == '/' ? '\\' : c;
  auto set_string = [](const char* path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  };
  set_string("SOFTWARE\\Selmar Quillan\\Sealmark Basic", "DRVIFInstallPath", plugin);
  set_string("SOFTWARE\\Selmar Quillan\\Sealmark Basic\\PRINTERS", "TYPE_1", "x\"Morva Demo Printer\"");
  const std::string log = root_.file("sealmark.log");
  setenv("MV_SEALMARK_LOG", log.c_str(), 1);
  unsetenv("MV_SEALMARK_IDS");
  unsetenv("MV_SEALMARK_MODE");
  morva::platform::reset_message_boxes();
  // The plug-in's settings of three bytes make three outputs.
  for (const char* outputs : {"03000000", "02000000"}) {
    SCOPED_TRACE(outputs);
    std::filesystem::remove(log);
    // The application's DC DEVMODE of its own carries the marking text the
    // plug-in is created with.
    const std::vector<BYTE> devmode = morva::test::DcDevmode({}, {{1339, "1"}, {259, "Office"}});
    std::string error;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
    ASSERT_NE(dc, nullptr) << error;
    const BYTE kinds[3] = {0x4d, 0x4b, 0x53}, ids[4] = {1, 2, 3, 4};
    const BYTE counts[8] = {1, 0, 0, 0, static_cast<BYTE>(outputs[1] - '0'), 0, 0, 0};
    ASSERT_TRUE(dc->start_doc(u"Marked") && dc->start_page());
    dc->escape(20525, sizeof kinds, kinds, 0, nullptr);
    dc->escape(20529, sizeof ids, ids, 0, nullptr);
    dc->escape(20528, sizeof counts, counts, 0, nullptr);
    const bool printed = dc->rectangle({100, 100, 900, 900}) && dc->end_page() && dc->end_doc();
    EXPECT_FALSE(printed);
    if (dc->document_open()) dc->abort_doc();
    const auto boxes = morva::platform::message_box_log();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"security marking"), std::u16string::npos);
    morva::platform::reset_message_boxes();
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The graphics library's session: the last one opened.
    std::size_t from = lines.size();
    while (from > 0 && lines[from - 1].rfind("create ", 0) != 0) --from;
    ASSERT_GT(from, 0u);
    const std::vector<std::string> session(lines.begin() + static_cast<std::ptrdiff_t>(from) - 1, lines.end());
    ASSERT_GE(session.size(), 3u);
    EXPECT_EQ(session[0].rfind("create Office Morva Demo Printer VANTIQ ", 0), 0u) << session[0];
    EXPECT_EQ(session[1], "settings MKS 4");
    if (outputs[1] == '3') {
      ASSERT_EQ(session.size(), 4u);
      EXPECT_EQ(session[2].rfind("job 800 now ", 0), 0u) << session[2];
      EXPECT_NE(session[2].find("|Marked|Morva Demo Printer"), std::string::npos) << session[2];
      EXPECT_EQ(session[2].find(" |"), std::string::npos) << "computer and user named: " << session[2];
    } else {
      ASSERT_EQ(session.size(), 3u);
    }
    EXPECT_EQ(session.back(), "release");
  }
  unsetenv("MV_SEALMARK_LOG");
}

// GDI's stock fonts come from the device font the settings name, and a
// job whose device fonts are switched off (292) reports none.
TEST_F(JobEscapes, DeviceFontsOfTheDevInfo) {
  auto dc = demo_dc();
  ASSERT_NE(dc, nullptr);
  const DEVINFO& on = dc->dev_info();
  EXPECT_GT(on.cFonts, 0u);
  EXPECT_NE(on.lfDefaultFont.lfFaceName[0], 0);
  EXPECT_EQ(std::u16string(on.lfAnsiVarFont.lfFaceName), u"Helvetica");
  EXPECT_EQ(on.lfAnsiVarFont.lfPitchAndFamily, 0x22);
  EXPECT_EQ(std::u16string(on.lfAnsiFixFont.lfFaceName), u"Courier");
  EXPECT_EQ(on.lfAnsiFixFont.lfPitchAndFamily, 0x31);
  EXPECT_EQ(on.lfAnsiFixFont.lfHeight, on.lfDefaultFont.lfHeight);
  EXPECT_EQ(on.lfAnsiFixFont.lfCharSet, ANSI_CHARSET);

  const std::vector<BYTE> devmode = morva::test::DcDevmode({}, {{292, "1"}});
  std::string error;
  auto off = PrinterDc::create(morva::gfx_demo::kDemoPrinter, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
  ASSERT_NE(off, nullptr) << error;
  EXPECT_EQ(off->dev_info().cFonts, 0u);
}

// A page stamp is placed by its own area, not cut by the application's
// clip still selected on the DC: its glyphs follow a clip reset, not the
// application's clip rectangle.
TEST_F(JobEscapes, StampsAreNotCutByTheApplicationsClip) {
  const std::string json = R"({"printer": "Morva Demo Printer", "document": "Clipped", "units": "px",
      "ddmid": {"297": "Mark", "299": "DRAFT", "1288": 0, "1286": 0, "303": 514},
      "pages": [{"ops": [{"op": "clip", "rect": [100, 100, 300, 300]},
                         {"op": "rectangle", "rect": [50, 50, 900, 900]}]}]})";
  auto r = morva::test::PrintJson(json, root_.path());
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto job = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(r.job_id));
  ASSERT_TRUE(job.ok) << job.error;
  std::string last_clip;
  bool stamp_seen = false;
  for (const PdlItem& i : job.items) {
    if (i.kind != PdlItem::Operator) continue;
    if (i.text == "AR" || i.text == "AB" || i.text == "Ab" || i.text == "AC") last_clip = i.text;
    if (i.text == "DI" && !stamp_seen) {
      stamp_seen = true;
      EXPECT_EQ(last_clip, "AR");
    }
  }
  EXPECT_TRUE(stamp_seen);
}

}  // namespace

namespace {

class HeaderPlacement : public morva::test::PrintTest {};

// The print header of a one-up booklet whose pages go on Letter sheets,
// at position 259: a device that places booklet headers per sheet
// (capability 0xFFFF0035) gets it in the page's own area, at the page's
// foot; any other device gets it placed by the stamp offset, a transform
// of its own ahead of the glyphs, which goes with the page onto its half
// of the sheet (shrunk as the page is).
TEST_F(HeaderPlacement, BookletHeadersFollowTheDevicesCapability) {
  for (bool per_sheet : {false, true}) {
    SCOPED_TRACE(per_sheet ? "per sheet" : "on the sheet's area");
    morva::test::TempRoot root;
    morva::test::InstallDemoPrinterWith(root.path() + "/db", [&](nlohmann::json& d) {
      if (per_sheet) d["main"]["fields"]["39"] = {1u << 21, 0};
    });
    const std::string page = R"({"op": "rectangle", "rect": [100, 100, 900, 900]})";
    auto r = PrintPages("Header", {page, page}, R"("ddmid": {"321": 2, "295": 1, "1298": 1, "262": 1, "353": 259})");
    ASSERT_TRUE(r.ok) << r.error;
    // Per page: the last transform before the header's first glyph and
    // the glyphs' y.
    std::vector<std::pair<const PdlItem*, double>> headers;
    const PdlItem* transform = nullptr;
    bool in_header = false;
    for (const PdlItem& i : decoded_.items) {
      if (i.kind != PdlItem::Operator) continue;
      if (i.text == "Ec") in_header = false;
      if (i.text == "Aa") transform = &i;
      if (i.text == "DI" && !in_header) {
        in_header = true;
        headers.emplace_back(transform, static_cast<double>(operand(&i, 1)));
      }
    }
    ASSERT_EQ(headers.size(), 2u);
    for (const auto& [t, y] : headers) {
      ASSERT_NE(t, nullptr);
      ASSERT_EQ(t->operands.size(), 6u);
      if (per_sheet) {
        EXPECT_EQ(t->operands[0].f, 0);  // the booklet page's own transform
        EXPECT_GT(y, 6000);
      } else {
        // The offset's transform, shrunk with the page onto its half.
        EXPECT_LT(std::hypot(t->operands[0].f, t->operands[1].f), 0.9 * 72.0 / 600);
        EXPECT_GT(std::hypot(t->operands[0].f, t->operands[1].f), 0.5 * 72.0 / 600);
        EXPECT_LT(y, 1000);
      }
    }
  }
}

}  // namespace

namespace {

class SolidColours : public morva::test::PrintTest {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }
};

// Black and white drawn by a raster operation alone (BLACKNESS and
// WHITENESS) go through the job's colour conversion as a brush of that
// colour does: under a source profile that lifts black, the blacked-out
// area prints the same lifted grey as a black rectangle, and white stays
// the same as a white one.
TEST_F(SolidColours, BlacknessAndWhitenessGoThroughTheColourConversion) {
  std::filesystem::create_directories(root_.file("drive_c"));
  std::ofstream(root_.file("drive_c/lift.icc"), std::ios::binary)
      << morva::test::icc::matrix_profile(morva::test::icc::kSrgbColorants, morva::test::icc::kD65,
                                          morva::test::icc::curve({0x2000, 0xFFFF}))
             .build();
  std::string grey, colour;
  ASSERT_TRUE(morva::test::write_colour_and_grey_pngs(root_.path(), &colour, &grey));
  const char* set = R"("ddmid": {"270": 2, "293": 2, "286": 2, "1303": 1, "1832": "C:\\lift.icc"})";
  for (const char* rop : {"0000", "FFFF"}) {
    SCOPED_TRACE(rop);
    const std::string brush = rop[0] == '0' ? "#000000" : "#FFFFFF";
    const std::string page = R"({"op": "image", "file": ")" + grey + R"(", "rect": [200, 300, 400, 500], "rop": ")" +
                             rop + R"("}, {"op": "brush", "style": "solid", "color": ")" + brush +
                             R"("}, {"op": "pen", "style": "null"}, {"op": "rectangle", "rect": [500, 500, 900, 900]})";
    auto r = PrintPages("Solid", {page}, set);
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    // The fill colour (target 2) in force at each of the two fills.
    std::vector<std::pair<std::int64_t, std::int64_t>> fills;
    std::pair<std::int64_t, std::int64_t> current{-1, -1};
    for (const PdlItem& i : decoded_.items) {
      if (i.kind != PdlItem::Operator) continue;
      if (i.text == "AM" && operand(&i, 0) == 2) current = {operand(&i, 1), operand(&i, 2)};
      if (i.text == "CG") fills.push_back(current);
    }
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0], fills[1]);
    if (rop[0] == '0') {
      EXPECT_GT(fills[0].second, 0);  // black lifted by the profile
    }
  }
}

}  // namespace

namespace {

class PenTransform : public morva::test::PrintTest {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }
};

// A geometric pen's world transform is a page transform of its own: one
// page a sheet or two, its stroke is drawn under the page's transform as
// placed on the sheet (turned and scaled into its cell for two pages a
// sheet) times the pen's transform, and the page's transform comes back
// after it.
TEST_F(PenTransform, AGeometricPensTransformIsPlacedWithItsPage) {
  const std::string page = R"({"op": "pen", "style": "solid", "width": 10, "geometric": true, "world": [2, 0, 0, 2]},
      {"op": "line", "from": [100, 100], "to": [900, 500]})";
  for (const char* nup : {"1", "2"}) {
    SCOPED_TRACE(std::string("pages per sheet ") + nup);
    auto r = PrintPages("Pen", {page, page}, std::string(R"("ddmid": {"295": )") + nup + "}");
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    // The transforms and strokes in order.
    std::vector<const PdlItem*> seq;
    for (const PdlItem& i : decoded_.items)
      if (i.kind == PdlItem::Operator && (i.text == "Aa" || i.text == "BD")) seq.push_back(&i);
    std::size_t strokes = 0;
    for (std::size_t k = 0; k < seq.size(); ++k) {
      if (seq[k]->text != "BD") continue;
      ++strokes;
      // The page's transform, the pen's, the stroke, the page's again.
      ASSERT_TRUE(k >= 2 && k + 1 < seq.size());
      const PdlItem& placed = *seq[k - 2];
      const PdlItem& pen = *seq[k - 1];
      const PdlItem& after = *seq[k + 1];
      ASSERT_EQ(placed.text, "Aa");
      ASSERT_EQ(pen.text, "Aa");
      ASSERT_EQ(after.text, "Aa");
      for (int v = 0; v < 6; ++v) {
        EXPECT_NEAR(pen.operands[v].f, (v < 4 ? 2 : 1) * placed.operands[v].f, 1e-3) << v;
        EXPECT_EQ(after.operands[v].f, placed.operands[v].f) << v;
      }
      // One page a sheet keeps the page upright at 72 / 600; two are
      // turned into half a sheet.
      if (nup[0] == '1') {
        EXPECT_NEAR(placed.operands[0].f, 0.12, 1e-4);
      } else {
        EXPECT_EQ(placed.operands[0].f, 0);
        EXPECT_NEAR(placed.operands[1].f, 0.0838, 1e-3);
      }
    }
    EXPECT_EQ(strokes, 2u);
  }
}

}  // namespace

namespace {

class BrushBackground : public morva::test::PrintTest {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }
};

// The background of hatch brushes (operator AQ) is state the printer keeps:
// written when it changes and again on each page, not with every brush.
TEST_F(BrushBackground, TheBrushBackgroundIsWrittenOnlyWhenItChanges) {
  const std::string page = R"({"op": "bk_mode", "mode": "opaque"}, {"op": "bk_color", "color": "#FFFFFF"},
      {"op": "brush", "style": "hatch", "hatch": "cross", "color": "#000000"},
      {"op": "rectangle", "rect": [100, 100, 300, 300]},
      {"op": "brush", "style": "hatch", "hatch": "horizontal", "color": "#000000"},
      {"op": "rectangle", "rect": [400, 100, 600, 300]},
      {"op": "brush", "style": "hatch", "hatch": "cross", "color": "#000000"},
      {"op": "rectangle", "rect": [700, 100, 900, 300]},
      {"op": "bk_color", "color": "#808080"},
      {"op": "brush", "style": "hatch", "hatch": "vertical", "color": "#000000"},
      {"op": "rectangle", "rect": [100, 400, 300, 600]})";
  auto r = PrintPages("Background", {page, page}, "");
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  // Per page: the brushes written and the backgrounds' grey levels.
  std::vector<std::pair<int, std::vector<std::int64_t>>> pages;
  for (const PdlItem& i : decoded_.items) {
    if (i.kind != PdlItem::Operator) continue;
    if (i.text == "Ec") pages.emplace_back();
    if (pages.empty()) continue;
    if (i.text == "AN") ++pages.back().first;
    if (i.text == "AQ") pages.back().second.push_back(operand(&i, 3));
  }
  ASSERT_EQ(pages.size(), 2u);
  for (const auto& [brushes, backgrounds] : pages) {
    EXPECT_EQ(brushes, 4);
    EXPECT_EQ(backgrounds, (std::vector<std::int64_t>{255, 128}));
  }
}

}  // namespace

namespace {

class GlyphRuns : public morva::test::PrintTest {
 protected:
  void SetUp() override {
    morva::test::InstallDemoPrinterWith(root_.path() + "/db", [](nlohmann::json& d) { d["main"]["fields"]["6"] = 0; });
  }
};

// Glyphs drawn inline (no glyph memory) go in runs whose records, counted
// at every place, stay within 0xFFFFFF bytes: a line of one large outline
// glyph longer than that is cut, and the glyph's record goes again with
// the second part.
TEST_F(GlyphRuns, AnInlineRunIsCutAtItsRecordBytesLimit) {
  constexpr std::size_t kGlyphs = 9000;
  std::string text;
  for (std::size_t i = 0; i < kGlyphs; ++i) text += "\u9b31";
  const std::string page = R"({"op": "font", "face": "IPAGothic", "size": 100},
      {"op": "text", "x": 100, "y": 500, "text": ")" + text + R"("})";
  auto r = PrintPages("Runs", {page}, R"("ddmid": {"292": 1})");
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  std::vector<std::int64_t> further;  // the places beyond the first, per draw
  std::vector<std::int64_t> record_bytes;
  for (const PdlItem& i : decoded_.items) {
    if (i.kind == PdlItem::Glyph && !i.operands.empty()) record_bytes.push_back(i.operands[0].i & 0x3FFFF);
    if (i.kind == PdlItem::Operator && i.text == "Df") further.push_back(operand(&i, 4));
  }
  ASSERT_EQ(record_bytes.size(), 2u);
  ASSERT_EQ(record_bytes[0], record_bytes[1]);
  const std::int64_t per_part = 0xFFFFFF / record_bytes[0];
  ASSERT_LT(per_part, static_cast<std::int64_t>(kGlyphs));
  EXPECT_EQ(further, (std::vector<std::int64_t>{per_part - 1, static_cast<std::int64_t>(kGlyphs) - per_part - 1}));
}

}  // namespace
