// The demo printer's device sheet as a user drives it: the installable
// options page reads the options, trays and network address from a real
// SNMP agent through the device-configuration library, and OK stores them
// for the printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ddd_builder.h"
#include "gfx_demo.h"
#include "netns_test.h"
#include "settings/database/ddd_file.h"
#include "settings/items/item_access.h"
#include "settings/stores/printer_data_kinds.h"
#include "settings/stores/printer_settings.h"
#include "settings/stores/user_setting_info.h"
#include "sheet_picture_host.h"
#include "snmp_agent.h"
#include "temp_root.h"
#include "win/commdlg.h"
#include "win/strings.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;
using morva::gfx_demo::kDemoPrinter;

constexpr INT kOptionsTab = 1;
constexpr INT kWebPage = 3831;
constexpr WORD kNetworkAddress = 8213;
constexpr DWORD kDocumentDevmode = 5988;
constexpr INT kOptionList = 1046, kOptionValue = 3742, kDeviceInfo = 1749, kAddress = 1750;
constexpr INT kAccountMode = 3474, kIdType = 1061, kUserId = 1343, kPassword = 1347;
constexpr WORD kAccountModeId = 5163;

// Letter in tray 1 (the driver's default paper there is A4).
constexpr const char* kLetterInTray1 =
    "1.3.6.1.2.1.43.8.2.1.4.1.1 integer 279400\n"
    "1.3.6.1.2.1.43.8.2.1.5.1.1 integer 215900\n";
constexpr INT kTrayPaper = 1743, kTrayList = 1739, kTrayFeed = 1744, kTrayMedia = 1741, kMediaName = 1752;

// The demo printer with the account settings of the device settings page
// in its database, and `capabilities` added to its capability bits.
const char* const kAccountRecords[] = {
    R"({"kind": 4, "id": 5163, "name": "Account Mode", "default": 1, "choices": [3601, 3602], "name2": "Account Mode"})",
    R"({"kind": 4, "id": 5127, "name": "Identification", "default": 1, "choices": [3603, 3604, 3760], "name2": "Identification"})",
    R"({"kind": 14, "id": 3760, "name": "Card number", "value": {"type": 3, "value": 4}})",
    R"({"kind": 4, "id": 5121, "name": "User ID", "flags": 6, "name2": "User ID", "choices": [52], "default": 1})",
    R"({"kind": 4, "id": 5178, "name": "Identification", "default": 1, "choices": [3605, 3606], "name2": "Identification"})",
    R"({"kind": 14, "id": 3601, "name": "Administrator", "value": {"type": 8, "value": 0}})",
    R"({"kind": 14, "id": 3602, "name": "Each user", "value": {"type": 8, "value": 1}})",
    R"({"kind": 14, "id": 3603, "name": "Login name", "value": {"type": 3, "value": 0}})",
    R"({"kind": 14, "id": 3604, "name": "User ID", "value": {"type": 3, "value": 7}})",
    R"({"kind": 14, "id": 3605, "name": "Login name", "value": {"type": 3, "value": 0}})",
    R"({"kind": 14, "id": 3606, "name": "User ID", "value": {"type": 3, "value": 7}})",
    R"({"kind": 4, "id": 5203, "name": "Accounts", "default": 2, "choices": [3607, 3608], "name2": "Accounts"})",
    R"({"kind": 14, "id": 3607, "name": "Not used", "value": {"type": 8, "value": 0}})",
    R"({"kind": 14, "id": 3608, "name": "Used", "value": {"type": 8, "value": 1}})",
    R"({"kind": 4, "id": 5141, "name": "Outside line", "flags": 6, "name2": "Outside line", "choices": [52], "default": 1})",
    R"({"kind": 4, "id": 5143, "name": "Extension", "flags": 6, "name2": "Extension", "choices": [52], "default": 1})",
    R"({"kind": 4, "id": 5152, "name": "Password", "flags": 6, "name2": "Password", "choices": [52], "default": 1})",
    // The account dialog's own settings.
    R"({"kind": 4, "id": 5164, "name": "Popup", "default": 1, "choices": [3709, 3710], "name2": "Popup"})",
    R"({"kind": 4, "id": 5165, "name": "Popup", "default": 1, "choices": [3709, 3710], "name2": "Popup"})",
    R"({"kind": 14, "id": 3709, "name": "Use these settings", "value": {"type": 8, "value": 0}})",
    R"({"kind": 14, "id": 3710, "name": "Ask when printing", "value": {"type": 8, "value": 1}})",
    R"({"kind": 4, "id": 5204, "name": "Account lock", "default": 1, "choices": [3607, 3608], "name2": "Lock"})",
    R"({"kind": 4, "id": 4367, "name": "Policy", "default": 1, "choices": [3711, 3712, 3713, 3714], "name2": "Policy"})",
    R"({"kind": 14, "id": 3711, "name": "Open", "value": {"type": 8, "value": 0}})",
    R"({"kind": 14, "id": 3712, "name": "User", "value": {"type": 8, "value": 1}})",
    R"({"kind": 14, "id": 3713, "name": "Device", "value": {"type": 8, "value": 2}})",
    R"({"kind": 14, "id": 3714, "name": "Fixed", "value": {"type": 8, "value": 3}})",
    R"({"kind": 4, "id": 5167, "name": "Code", "flags": 6, "name2": "Code", "choices": [52], "default": 1})",
    R"({"kind": 4, "id": 5150, "name": "User ID", "flags": 6, "name2": "User ID", "choices": [52], "default": 1})",
    R"({"kind": 4, "id": 5180, "name": "User code", "flags": 6, "name2": "User code", "choices": [52], "default": 1})",
    R"({"kind": 4, "id": 5182, "name": "Code password", "flags": 6, "name2": "Code password", "choices": [52], "default": 1})",
    R"({"kind": 4, "id": 5169, "name": "Account option", "default": 2, "choices": [3608, 3607], "name2": "Option"})"};

// `options`: the model's capability word 1 (field 39), when not 0.
void install_account_printer(const morva::test::TempRoot& root, long capabilities, long options = 0) {
  std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
  nlohmann::json d = nlohmann::json::parse(in);
  // The capabilities are the test's own: the demo's identification by
  // login name (0x1000000) only where a test asks for it.
  d["main"]["fields"]["26"] = (d["main"]["fields"]["26"].get<long>() & ~0x1000000L) | capabilities;
  if (options) d["main"]["fields"]["39"] = {options, 0};
  auto& records = d["main"]["records"];
  for (const char* r : kAccountRecords) {
    const nlohmann::json record = nlohmann::json::parse(r);
    // The model's own item takes the place of the demo model's.
    if (record.value("kind", 0) == 4)
      for (auto it = records.begin(); it != records.end();)
        it = it->value("kind", 0) == 4 && it->value("id", 0) == record.value("id", 0) ? records.erase(it) : it + 1;
    records.push_back(record);
  }
  const std::string folder = root.path() + "/account_database";
  std::filesystem::create_directories(folder);
  morva::ddd_build::write_images(morva::ddd_build::build_images(d), folder);
  std::string error;
  ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error, folder)) << error;
}

class DeviceSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error)) << error;
  }

  // Opens the device sheet (with the header's `flags`) and runs `script`
  // in it, on the calling thread.
  LONG device_sheet(ui::ModalScript script, DWORD flags = 0) {
    ui::reset();
    morva::platform::reset_message_boxes();
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &printer, nullptr));
    HMODULE dll = LoadLibraryW(u"morvaui.dll");
    EXPECT_NE(dll, nullptr) << morva::platform::last_load_error();
    auto sheets = morva_proc_as<PFNPROPSHEETUI>(GetProcAddress(dll, "DrvDevicePropertySheets"));
    DEVICEPROPERTYHEADER header{sizeof header, static_cast<WORD>(flags), printer, const_cast<LPWSTR>(kDemoPrinter)};
    ui::script_modal(std::move(script));
    DWORD result = 0;
    const LONG answer = CommonPropertySheetUIW(nullptr, sheets, reinterpret_cast<LPARAM>(&header), &result);
    ui::reset();
    FreeLibrary(dll);
    ClosePrinter(printer);
    return answer;
  }

  // The printer's stored settings as a fresh load reads them.
  struct Stored {
    std::vector<BYTE> block = std::vector<BYTE>(kPrinterDataBlockSize);
    LONG number(WORD ddmid) {
      WORD type = 0;
      DWORD size = 0;
      ItemValue v{};
      EXPECT_EQ(GetItemValue(ddmid, nullptr, block.data(), &type, &size, &v), 0) << ddmid;
      return GetTypedValue(type, &v);
    }
    std::u16string text(WORD ddmid) {
      WORD type = 0;
      DWORD size = 0;
      ItemValue v{};
      EXPECT_EQ(GetItemValue(ddmid, nullptr, block.data(), &type, &size, &v), 0) << ddmid;
      return ItemText(v, size);
    }
  };
  // Writes the printer's settings as an administrator would have stored
  // them: byte-sized choices and texts.
  void preset(std::initializer_list<std::pair<WORD, BYTE>> numbers,
              std::initializer_list<std::pair<WORD, std::u16string>> texts = {}) {
    Stored s = stored();
    std::vector<BYTE> devmode(5988);
    for (const auto& [ddmid, value] : numbers) {
      WORD type = 0;
      DWORD size = 0;
      ItemValue v{};
      ASSERT_EQ(GetItemValue(ddmid, devmode.data(), s.block.data(), &type, &size, &v), 0) << ddmid;
      const DWORD wide = value;
      ASSERT_EQ(SetItemValueRaw(ddmid, devmode.data(), s.block.data(), type, size, &wide), 0) << ddmid << " " << type << " " << size;
    }
    for (const auto& [ddmid, value] : texts) {
      const char16_t* text = value.c_str();
      ASSERT_EQ(SetItemValueRaw(ddmid, devmode.data(), s.block.data(), 6, 2 * value.size() + 2, &text), 0) << ddmid;
    }
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &admin, &all));
    EXPECT_TRUE(WritePrinterDataKind(admin, s.block.data(), kPrinterDataBlockSize, kPrinterDataPrinterData));
    // Each user's account settings live in the user's own record.
    DddHandle* database = DddOpen(admin);
    ASSERT_NE(database, nullptr);
    std::vector<BYTE> record(kUserRecordSize);
    EXPECT_EQ(FillUserSettingInfoFromSettings(admin, database, s.block.data(), record.data()), 1);
    EXPECT_EQ(WriteUserSettingInfo(admin, database, record.data(), 7), 1);
    DddClose(database);
    ClosePrinter(admin);
  }

  Stored stored() {
    Stored s;
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &printer, nullptr));
    DddHandle* database = DddOpen(printer);
    EXPECT_NE(database, nullptr);
    EXPECT_EQ(ReadPrinterSettings(printer, s.block.data(), database), 1);
    DddClose(database);
    ClosePrinter(printer);
    return s;
  }

  morva::test::TempRoot root_;
};

TEST_F(DeviceSheet, DeviceInformationFillsTheOptionsAndTrays) {
  if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
  MORVA_SKIP_WITHOUT_NETNS();
  morva::test::run_in_netns([&](morva::test::NetNamespace&) {
    morva::test::SnmpAgentOptions o;
    o.port = 161;
    o.fixture_text = kLetterInTray1;
    morva::test::SnmpAgent agent(o);
    // The demo model comes with its duplex unit; this printer was set up
    // without one, which the device then reports.
    preset({{4103, 0}});
    EXPECT_EQ(stored().number(4103), 0);
    // MORVA_PNG_DIR keeps the page's picture for a look after the test.
    const char* keep = std::getenv("MORVA_PNG_DIR");
    const std::string png = (keep ? std::string(keep) : root_.path()) + "/installable_options.png";
    const LONG answer = device_sheet([&](HWND sheet) {
      EXPECT_TRUE(ui::write_png(sheet, (keep ? std::string(keep) : root_.path()) + "/device_settings.png"));
      ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kOptionsTab));
      EXPECT_EQ(ui::items(ui::find(sheet, kOptionList)), std::vector<std::u16string>{u"Duplex Unit\tNot Installed"});
      EXPECT_EQ(ui::text(ui::find(sheet, kAddress)), u"");
      EXPECT_EQ(ui::text(ui::find(sheet, kTrayPaper)), u"A4");
      ASSERT_TRUE(ui::click(ui::find(sheet, kDeviceInfo)));
      EXPECT_EQ(ui::text(ui::find(sheet, kTrayPaper)), u"Letter") << "tray 1 is the tray chosen";
      // The demo device has a duplex module; the page shows it at once.
      EXPECT_EQ(ui::items(ui::find(sheet, kOptionList)), std::vector<std::u16string>{u"Duplex Unit\tInstalled"});
      EXPECT_EQ(ui::text(ui::find(sheet, kAddress)), u"127.0.0.1");
      EXPECT_TRUE(morva::platform::message_box_log().empty());
      EXPECT_TRUE(ui::write_png(sheet, png));
      EXPECT_TRUE(ui::press_ok(sheet));
    });
    EXPECT_EQ(answer, CPSUI_OK);
    Stored s = stored();
    EXPECT_EQ(s.number(4103), 1);
    EXPECT_EQ(s.text(8213), u"127.0.0.1");
    // Both device trays hold Letter long side first, plain stationery.
    // Tray 2 is paper source 2, whose settings follow those of source 3.
    const struct {
      WORD ddmid;
      LONG value;
    } trays[] = {{6145, 1}, {6190, 2159}, {6205, 2794}, {6160, 1}, {6175, 1},
                 {6147, 1}, {6192, 2159}, {6207, 2794}, {6162, 1}, {6177, 1}};
    for (const auto& t : trays) EXPECT_EQ(s.number(t.ddmid), t.value) << t.ddmid;
  });
}

// The tray list picks the tray by its paper source: tray 2 (source 2)
// edits the paper setting of source 2, not the second tray setting.
TEST_F(DeviceSheet, TheChosenTrayEditsThePaperOfItsSource) {
  const LONG answer = device_sheet([&](HWND sheet) {
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kOptionsTab));
    ASSERT_TRUE(ui::select_text(ui::find(sheet, kTrayList), u"Tray 2"));
    EXPECT_EQ(ui::text(ui::find(sheet, kTrayPaper)), u"A4");
    ASSERT_TRUE(ui::select_text(ui::find(sheet, kTrayPaper), u"Letter"));
    ASSERT_TRUE(ui::select_text(ui::find(sheet, kTrayList), u"Tray 1"));
    EXPECT_EQ(ui::text(ui::find(sheet, kTrayPaper)), u"A4") << "tray 1 keeps its own paper";
    ASSERT_TRUE(ui::select_text(ui::find(sheet, kTrayList), u"Tray 2"));
    EXPECT_EQ(ui::text(ui::find(sheet, kTrayPaper)), u"Letter");
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_EQ(answer, CPSUI_OK);
  Stored s = stored();
  EXPECT_EQ(s.number(6145), 9);
  EXPECT_EQ(s.number(6147), 1);
}

// The user paper sizes button of the device page: a display name with a
// character outside the printable single bytes is refused with the name's
// message and keeps the focus, a width that is no number with the width's;
// the ranges, named with their access keys, and the units follow the inch
// button.
TEST_F(DeviceSheet, UserPaperNamesAndRangesAsTheDeviceSheetShowsThem) {
  constexpr INT kUserPapers = 1065, kName = 1204, kList = 1286, kInch = 1566, kWidth = 1010, kWidthRange = 1275,
                kHeightRange = 1276, kWidthUnit = 1278, kOk = 1306;
  bool opened = false;
  const LONG answer = device_sheet([&](HWND sheet) {
    ui::script_modal([&](HWND dialog) {
      opened = true;
      EXPECT_EQ(ui::text(ui::find(dialog, kWidthUnit)), u"mm");
      EXPECT_EQ(ui::text(ui::find(dialog, kWidthRange)), u"&Width (90.0 - 304.8 mm):");
      EXPECT_EQ(ui::text(ui::find(dialog, kHeightRange)), u"&Height (148.0 - 1200.0 mm):");
      morva::platform::reset_message_boxes();
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kWidth), u"1x"));
      ui::focus(ui::find(dialog, kList));
      ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
      EXPECT_EQ(morva::platform::message_box_log()[0].text, u"Width must lie between 90.0 and 304.8.");
      morva::platform::reset_message_boxes();
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kName), u"Caf\u00e9"));
      ui::focus(ui::find(dialog, kList));
      ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
      EXPECT_EQ(morva::platform::message_box_log()[0].text,
                u"Name: enter between 0 and 14 characters (at most 14 single-byte or 7 double-byte characters).");
      EXPECT_TRUE(ui::state(ui::find(dialog, kName)).focused);
      morva::platform::reset_message_boxes();
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kName), u"Postcard"));
      ui::focus(ui::find(dialog, kList));
      EXPECT_TRUE(morva::platform::message_box_log().empty());
      ASSERT_TRUE(ui::click(ui::find(dialog, kInch)));
      EXPECT_EQ(ui::text(ui::find(dialog, kWidthUnit)), u"inch");
      EXPECT_EQ(ui::text(ui::find(dialog, kWidthRange)), u"&Width (3.54 - 12.00 inch):");
      EXPECT_TRUE(ui::write_png(dialog, std::string(MORVA_BIN_DIR) + "/user-paper-dialog.png"));
      EXPECT_TRUE(ui::click(ui::find(dialog, kOk)));
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kUserPapers)));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_TRUE(opened);
  EXPECT_EQ(answer, CPSUI_OK);
  EXPECT_EQ(stored().text(5929), u"Postcard");
}

TEST_F(DeviceSheet, NoDeviceAnswersChangesNoOption) {
  MORVA_SKIP_WITHOUT_NETNS();
  preset({{4103, 0}});
  morva::test::run_in_netns([&](morva::test::NetNamespace&) {
    // No agent in this namespace: the library finds no device there.
    const LONG answer = device_sheet([&](HWND sheet) {
      ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kOptionsTab));
      ASSERT_TRUE(ui::click(ui::find(sheet, kDeviceInfo)));
      EXPECT_EQ(ui::items(ui::find(sheet, kOptionList)), std::vector<std::u16string>{u"Duplex Unit\tNot Installed"});
      EXPECT_EQ(ui::text(ui::find(sheet, kAddress)), u"");
      EXPECT_TRUE(ui::press_ok(sheet));
    });
    EXPECT_EQ(answer, CPSUI_OK);
    EXPECT_EQ(stored().number(4103), 0);
  });
}

// The document sheet's web page button: the device at the printer's stored
// address is asked for its own address, and the browser opens the device's
// page there.
TEST_F(DeviceSheet, WebPageButtonOpensTheDevicesPage) {
  if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
  MORVA_SKIP_WITHOUT_NETNS();
  preset({}, {{kNetworkAddress, u"127.0.0.1"}});
  morva::test::run_in_netns([&](morva::test::NetNamespace&) {
    morva::test::SnmpAgentOptions o;
    o.port = 161;
    morva::test::SnmpAgent agent(o);
    morva::sheet_pictures::SheetHost host;
    std::string error;
    ASSERT_TRUE(host.open(kDemoPrinter, &error)) << error;
    morva::platform::reset_common_dialogs();
    morva::platform::reset_message_boxes();
    ui::reset();
    host.document_sheet([&](HWND sheet) {
      ASSERT_TRUE(ui::click(ui::find(sheet, kWebPage)));
      EXPECT_TRUE(ui::press_ok(sheet));
    }, nullptr, kDocumentDevmode);
    std::vector<std::u16string> opened;
    for (const auto& r : morva::platform::common_dialog_log())
      if (r.kind == morva::platform::CommonDialogRecord::kShellExecute) opened.push_back(r.title + u" " + r.text);
    EXPECT_EQ(opened, std::vector<std::u16string>{u"open http://127.0.0.1/"});
    ui::reset();
    for (const auto& m : morva::platform::message_box_log())
      ADD_FAILURE() << std::string(m.text.begin(), m.text.end());
  });
}

// ---- installable options and trays -------------------------------------------------

// The demo printer with six installable options, four trays and the keys
// and rules that read them from the device: a fax card, the high-capacity
// feeder (the two keys the trays' rules test), memory, finisher, hard disk
// and duplex unit. `capability_word` replaces the model's capability word
// (its sign decides the feed of a tray); the model needs a community name.
nlohmann::json options_database(unsigned long capability_word) {
  std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
  nlohmann::json d = nlohmann::json::parse(in);
  auto& m = d["main"];
  m["fields"]["26"] = capability_word;
  m["fields"]["36"] = nlohmann::json::array({"mvredore.dll", "MVOPEN1", "MVOPEN2", "", "", "", "", "", "", "", "", "",
                                             "", "", "", "mvredore.dll"});
  m["fields"]["37"] = "DEMO-SELECT";
  m["fields"]["39"] = nlohmann::json::array({1u << 17, 0u});  // the device needs a community name
  auto typed = [](int type, long value) { return nlohmann::json{{"type", type}, {"value", value}}; };
  auto choice = [&](int id, const char* name, int type, long value) {
    m["records"].push_back({{"kind", 14}, {"id", id}, {"name", name}, {"value", typed(type, value)}});
  };
  auto item = [&](int id, const char* name, nlohmann::json choices) {
    m["records"].push_back(
        {{"kind", 4}, {"id", id}, {"name", name}, {"default", 1}, {"choices", choices}, {"name2", name}});
  };
  // The options are items of their own kind, whose choices are numbered
  // apart from the other items' choices.
  auto option_choice = [&](int id, const char* name, int type, long value) {
    m["records"].push_back({{"kind", 13}, {"id", id}, {"name", name}, {"value", typed(type, value)}});
  };
  auto option = [&](int id, const char* name, nlohmann::json choices) {
    m["records"].push_back(
        {{"kind", 3}, {"id", id}, {"name", name}, {"default", 1}, {"choices", choices}, {"name2", name}});
  };
  option_choice(10, "Not Installed", 8, 0);
  option_choice(11, "Installed", 8, 1);
  option_choice(12, "256 MB", 8, 1);
  option_choice(13, "512 MB", 8, 2);
  option_choice(14, "1024 MB", 8, 3);
  option_choice(15, "None", 8, 0);
  option_choice(16, "Finisher", 8, 4);
  option_choice(17, "Finisher with Stapler", 8, 5);
  option_choice(18, "G3 Fax", 8, 1);
  option(4369, "Fax Card", {15, 18});
  option(4355, "Memory", {12, 13, 14});
  option(4362, "High Capacity Feeder", {10, 11});
  option(4359, "Finisher", {15, 16, 17});
  option(4099, "Hard Disk", {1, 2});
  choice(3960, "Tray 3", 3, 3);
  choice(3961, "Bypass Tray", 3, 257);
  choice(3962, "Custom (Tray size)", 3, 275);
  choice(3963, "Long side first", 3, 1);
  choice(3964, "Short side first", 3, 2);
  choice(3965, "Plain", 3, 1);
  choice(3966, "Recycled", 3, 2);
  choice(3967, "Special", 3, 13);
  choice(3968, "Other", 3, 28);
  for (auto& r : m["records"])
    if (r["kind"] == 4 && r["id"] == 8208) r["choices"] = {3609, 3610, 3960, 3961};
  // The papers, feeds and media of trays 1, 3 (source 3), 2 and the bypass
  // tray; each paper list holds the size a tray reports that is no paper.
  for (auto& r : m["records"])
    if (r["kind"] == 4 && (r["id"] == 6145 || r["id"] == 6147)) r["name"] = "Paper";
  for (int n = 0; n < 4; ++n) {
    if (n == 1 || n == 3) item(6145 + n, "Paper", {3611, 3612, 3962});
    item(6160 + n, "Feed", {3963, 3964});
    item(6175 + n, "Media", {3965, 3966, 3967, 3968});
  }
  for (auto& r : m["records"])
    if (r["kind"] == 4 && (r["id"] == 6145 || r["id"] == 6147)) r["choices"] = {3611, 3612, 3962};
  m["records"].push_back({{"kind", 5}, {"id", 3}, {"name", "Tray 3"}, {"dimension", 6}, {"ddmids", {9, 1}}});
  m["records"].push_back({{"kind", 5}, {"id", 257}, {"name", "Bypass"}, {"dimension", 6}, {"ddmids", {9, 1}}});
  // Device tray 3 is the driver's tray 3 only with the feeder.
  m["records"].push_back({{"kind", 23},
                          {"conditions", nlohmann::json::array({{{"op", 1}, {"ddmid", 4362}, {"value", typed(8, 1)}}})},
                          {"triples", nlohmann::json::array({{3, 3, 0}})}});
  m["records"].push_back(
      {{"kind", 23}, {"conditions", nlohmann::json::array()}, {"triples", nlohmann::json::array({{257, 4, 0}})}});
  // Option keys (word1 3: the first list, whose answers the tray rules test).
  auto key = [&](int list, int ddmid, int type, int size, int source, int flags, nlohmann::json names,
                 nlohmann::json values) {
    m["records"].push_back({{"kind", 22}, {"word1", list}, {"word2", ddmid}, {"type", type}, {"size", size},
                            {"byte", source}, {"word4", flags}, {"strings", names}, {"values", values}});
  };
  key(3, 4369, 8, 1, 0x81, 0x0200, {"FAXType"}, {typed(4, 3), typed(8, 1)});
  key(3, 4362, 8, 1, 0x81, 0x0800, {"InTrayExistHCF"}, {typed(1, 1), typed(8, 1), typed(1, 0), typed(8, 0)});
  key(1, 4355, 8, 1, 0x81, 0x0100, {"MemorySizeInMByte"},
      {typed(4, 256), typed(8, 1), typed(4, 512), typed(8, 2), typed(4, 1024), typed(8, 3)});
  key(1, 4359, 8, 1, 0x81, 0x0400, {"Finisher", "FinisherStaple", "FinisherPunch"},
      {typed(4, 3), typed(8, 5), typed(4, 1), typed(8, 4)});
  key(1, 4099, 1, 4, 1, 0, {"HardDisk"}, nlohmann::json::array());
  return d;
}

void install_options_printer(const morva::test::TempRoot& root, unsigned long capability_word) {
  const std::string folder = root.path() + "/options_database";
  std::filesystem::create_directories(folder);
  morva::ddd_build::write_images(morva::ddd_build::build_images(options_database(capability_word)), folder);
  std::string error;
  ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error, folder)) << error;
}

// The calls the device-configuration library saw, one line each.
std::vector<std::string> library_calls(const morva::test::TempRoot& root) {
  std::vector<std::string> lines;
  std::ifstream in(root.path() + "/devcfg_calls.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

constexpr unsigned long kDemoCapabilities = 262144;

class OptionsPage : public DeviceSheet {
 protected:
  explicit OptionsPage(unsigned long capability_word = kDemoCapabilities) : capability_word_(capability_word) {}
  void SetUp() override {
    install_options_printer(root_, capability_word_);
    if (HasFatalFailure()) return;
    preset({}, {{8212, u"public"}});
  }
  unsigned long capability_word_;
  std::string picture(const std::string& name) const {
    const char* keep = std::getenv("MORVA_PNG_DIR");
    return (keep ? std::string(keep) : root_.path()) + "/" + name;
  }
};

// The options as the page lists them, in the order of its table.
const std::vector<std::u16string> kDefaultRows = {
    u"Fax Card\tNone", u"Memory\t256 MB", u"High Capacity Feeder\tNot Installed", u"Finisher\tNone",
    u"Hard Disk\tNot Installed", u"Duplex Unit\tInstalled"};

// Each option has its row; choosing a row makes the value list edit that
// option, and a value chosen there shows in the row and is stored.
TEST_F(OptionsPage, EachOptionRowEditsItsSetting) {
  const struct {
    INT row;
    WORD ddmid;
    std::u16string shown, chosen, row_after;
    LONG stored;
  } cases[] = {
      {0, 4369, u"None", u"G3 Fax", u"Fax Card\tG3 Fax", 1},
      {1, 4355, u"256 MB", u"1024 MB", u"Memory\t1024 MB", 3},
      {2, 4362, u"Not Installed", u"Installed", u"High Capacity Feeder\tInstalled", 1},
      {3, 4359, u"None", u"Finisher with Stapler", u"Finisher\tFinisher with Stapler", 5},
      {4, 4099, u"Not Installed", u"Installed", u"Hard Disk\tInstalled", 1},
      {5, 4103, u"Installed", u"Not Installed", u"Duplex Unit\tNot Installed", 0},
  };
  const LONG answer = device_sheet([&](HWND sheet) {
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kOptionsTab));
    EXPECT_EQ(ui::find(sheet, 4711), nullptr) << "no check box of its own for the duplex unit";
    EXPECT_EQ(ui::text(ui::find(sheet, kDeviceInfo)), u"Get Device Information");
    HWND list = ui::find(sheet, kOptionList);
    EXPECT_EQ(ui::items(list), kDefaultRows);
    EXPECT_EQ(ui::state(list).selection, 0) << "the list opens on the first option the model has";
    EXPECT_FALSE(ui::state(ui::find(sheet, 5056)).visible) << "no custom name of a second attribute to edit";
    EXPECT_TRUE(ui::write_png(sheet, picture("options_before.png")));
    std::vector<std::u16string> rows = kDefaultRows;
    for (const auto& c : cases) {
      ASSERT_TRUE(ui::select(list, c.row)) << c.ddmid;
      EXPECT_EQ(ui::text(ui::find(sheet, kOptionValue)), c.shown) << c.ddmid;
      ASSERT_TRUE(ui::select_text(ui::find(sheet, kOptionValue), c.chosen)) << c.ddmid;
      rows[static_cast<size_t>(c.row)] = c.row_after;
      EXPECT_EQ(ui::items(list), rows) << c.ddmid;
      EXPECT_EQ(ui::state(list).selection, c.row) << c.ddmid;
    }
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_EQ(answer, CPSUI_OK);
  Stored s = stored();
  for (const auto& c : cases) EXPECT_EQ(s.number(c.ddmid), c.stored) << c.ddmid;
}

// The demo device with its bypass tray holding a named special paper.
constexpr const char* kSpecialInBypass = "1.3.6.1.2.1.43.8.2.1.21.1.4 string Special(Heavy 1)\n";

const std::vector<std::u16string> kReadRows = {
    u"Fax Card\tG3 Fax", u"Memory\t512 MB", u"High Capacity Feeder\tInstalled", u"Finisher\tFinisher with Stapler",
    u"Hard Disk\tInstalled", u"Duplex Unit\tInstalled"};

// Reading the device replaces the options and trays of the page with what
// the device reports; the library is handed the database's names and the
// stored community name.
TEST_F(OptionsPage, DeviceReadChangesOptionsAndTrays) {
  if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
  MORVA_SKIP_WITHOUT_NETNS();
  morva::test::run_in_netns([&](morva::test::NetNamespace&) {
    morva::test::SnmpAgentOptions o;
    o.port = 161;
    o.fixture_text = kSpecialInBypass;
    morva::test::SnmpAgent agent(o);
    const LONG answer = device_sheet([&](HWND sheet) {
      ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kOptionsTab));
      HWND options = ui::find(sheet, kOptionList), trays = ui::find(sheet, kTrayList);
      EXPECT_EQ(ui::items(options), kDefaultRows);
      EXPECT_EQ(ui::items(ui::find(sheet, kTrayPaper)), (std::vector<std::u16string>{u"A4", u"Letter"}));
      ASSERT_TRUE(ui::click(ui::find(sheet, kDeviceInfo)));
      EXPECT_TRUE(morva::platform::message_box_log().empty());
      EXPECT_EQ(ui::items(options), kReadRows);
      EXPECT_EQ(ui::text(ui::find(sheet, kAddress)), u"127.0.0.1");
      // Tray by tray: paper, feed and media; a size that is no paper of the
      // model shows as the tray's size and is offered only in the tray that
      // holds it.
      const struct {
        std::u16string tray, paper, feed, media, name;
        bool custom_offered;
      } rows[] = {
          {u"Tray 1", u"A4", u"Long side first", u"Plain", u"", false},
          {u"Tray 2", u"Letter", u"Long side first", u"Plain", u"", false},
          {u"Tray 3", u"(297 x 420 mm)", u"Long side first", u"Recycled", u"", true},
          {u"Bypass Tray", u"(148 x 210 mm)", u"Short side first", u"Special", u"Heavy 1", true},
      };
      for (const auto& r : rows) {
        ASSERT_TRUE(ui::select_text(trays, r.tray));
        const std::u16string paper = ui::text(ui::find(sheet, kTrayPaper));
        EXPECT_NE(paper.find(r.paper), std::u16string::npos);
        const auto papers = ui::items(ui::find(sheet, kTrayPaper));
        EXPECT_EQ(std::count_if(papers.begin(), papers.end(),
                                [](const std::u16string& p) { return p.find(u" mm)") != std::u16string::npos; }),
                  r.custom_offered ? 1 : 0);
        EXPECT_EQ(ui::text(ui::find(sheet, kTrayFeed)), r.feed);
        EXPECT_EQ(ui::text(ui::find(sheet, kTrayMedia)), r.media);
        EXPECT_EQ(ui::text(ui::find(sheet, kMediaName)), r.name);
      }
      EXPECT_TRUE(ui::write_png(sheet, picture("options_read.png")));
      EXPECT_TRUE(ui::press_ok(sheet));
    });
    EXPECT_EQ(answer, CPSUI_OK);
  });
  Stored s = stored();
  const std::pair<WORD, LONG> values[] = {
      {4369, 1}, {4355, 2}, {4362, 1}, {4359, 5}, {4099, 1}, {4103, 1},
      // paper, feed and media of trays 1, 3 (source 3), 2 and the bypass tray
      {6145, 9}, {6160, 1}, {6175, 1}, {6146, 275}, {6161, 1}, {6176, 2},
      {6147, 1}, {6162, 1}, {6177, 1}, {6148, 275}, {6163, 2}, {6178, 13}};
  for (const auto& [ddmid, value] : values) EXPECT_EQ(s.number(ddmid), value) << ddmid;
  EXPECT_EQ(s.text(6401), u"Heavy 1");
  EXPECT_EQ(s.text(8213), u"127.0.0.1");
  const auto calls = library_calls(root_);
  EXPECT_TRUE(has_line(calls, "open MVOPEN1 MVOPEN2"));
  EXPECT_TRUE(has_line(calls, "set _REDORE_Mode 1"));
  EXPECT_TRUE(has_line(calls, "set _REDORE_CommunityName public"));
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& l) {
    return l.rfind("select IP_127.0.0.1 ", 0) == 0 && l.size() > 12 && l.substr(l.size() - 12) == " DEMO-SELECT";
  })) << "the device-selection text goes with the port and model";
}

// A community name the device does not know finds no device: nothing of
// the page changes.
TEST_F(OptionsPage, TheStoredCommunityNameIsTheOneSent) {
  if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
  MORVA_SKIP_WITHOUT_NETNS();
  preset({{4103, 0}}, {{8212, u"not-a-community"}});
  if (HasFatalFailure()) return;
  morva::test::run_in_netns([&](morva::test::NetNamespace&) {
    morva::test::SnmpAgentOptions o;
    o.port = 161;
    morva::test::SnmpAgent agent(o);
    device_sheet([&](HWND sheet) {
      ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kOptionsTab));
      ASSERT_TRUE(ui::click(ui::find(sheet, kDeviceInfo)));
      std::vector<std::u16string> rows = kDefaultRows;
      rows.back() = u"Duplex Unit\tNot Installed";
      EXPECT_EQ(ui::items(ui::find(sheet, kOptionList)), rows);
      EXPECT_EQ(ui::text(ui::find(sheet, kAddress)), u"");
      EXPECT_TRUE(ui::press_cancel(sheet));
    });
  });
  EXPECT_TRUE(has_line(library_calls(root_), "set _REDORE_CommunityName not-a-community"));
  EXPECT_EQ(stored().number(4103), 0);
}

// A model whose capability word is negative feeds a tray's first size the
// other way round.
class OptionsPageNegativeWord : public OptionsPage {
 protected:
  OptionsPageNegativeWord() : OptionsPage(kDemoCapabilities | 0x80000000ul) {}
};

TEST_F(OptionsPageNegativeWord, FeedFollowsTheSignOfTheCapabilityWord) {
  if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
  MORVA_SKIP_WITHOUT_NETNS();
  morva::test::run_in_netns([&](morva::test::NetNamespace&) {
    morva::test::SnmpAgentOptions o;
    o.port = 161;
    morva::test::SnmpAgent agent(o);
    device_sheet([&](HWND sheet) {
      ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kOptionsTab));
      ASSERT_TRUE(ui::click(ui::find(sheet, kDeviceInfo)));
      EXPECT_EQ(ui::text(ui::find(sheet, kTrayFeed)), u"Short side first") << "tray 1, A4 long side first";
      EXPECT_TRUE(ui::press_ok(sheet));
    });
  });
  Stored s = stored();
  EXPECT_EQ(s.number(6160), 2);
  EXPECT_EQ(s.number(6163), 1) << "the bypass tray, A5 short side first";
}

// The identification list edits the setting of the account mode shown:
// the administrator's in mode 0, each user's in mode 1. The user id is
// bound to nothing for a login name without the login-name option, and
// usable for a typed user id.
class AccountSheet : public DeviceSheet {
 protected:
  void SetUp() override { install_account_printer(root_, 0); }
};

TEST_F(AccountSheet, AccountModeChoosesTheSettingsTheFieldsEdit) {
  const LONG answer = device_sheet([&](HWND sheet) {
    EXPECT_EQ(ui::text(ui::find(sheet, kAccountMode)), u"Administrator");
    EXPECT_EQ(ui::text(ui::find(sheet, kIdType)), u"Login name");
    EXPECT_FALSE(ui::state(ui::find(sheet, kUserId)).enabled) << "a login name without the option binds nothing";
    EXPECT_TRUE(ui::state(ui::find(sheet, kPassword)).visible);
    ASSERT_TRUE(ui::select_text(ui::find(sheet, kIdType), u"User ID"));
    ASSERT_TRUE(ui::select_text(ui::find(sheet, kAccountMode), u"Each user"));
    // Mode 1 shows each user's identification type, still the default.
    EXPECT_EQ(ui::text(ui::find(sheet, kIdType)), u"Login name");
    ASSERT_TRUE(ui::select_text(ui::find(sheet, kIdType), u"User ID"));
    EXPECT_TRUE(ui::state(ui::find(sheet, kUserId)).visible);
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_EQ(answer, CPSUI_OK);
  Stored s = stored();
  EXPECT_EQ(s.number(5163), 1);
  EXPECT_EQ(s.number(5127), 7) << "chosen in mode 0";
  EXPECT_EQ(s.number(5178), 7) << "chosen in mode 1";
}

// Without the right to change the printer's settings, Defaults puts back
// only what belongs to the user: each user's identification type returns
// to its default, the administrator's account mode stays.
TEST_F(AccountSheet, DefaultsWithoutRightsResetOnlyTheUsersSettings) {
  preset({{kAccountModeId, 1}, {5178, 7}});
  device_sheet([&](HWND sheet) {
    EXPECT_EQ(ui::text(ui::find(sheet, kAccountMode)), u"Each user");
    EXPECT_EQ(ui::text(ui::find(sheet, kIdType)), u"User ID");
    ASSERT_TRUE(ui::click(ui::find(sheet, 1090)));
    EXPECT_EQ(ui::text(ui::find(sheet, kIdType)), u"Login name");
    EXPECT_EQ(ui::text(ui::find(sheet, kAccountMode)), u"Each user");
    ui::press_cancel(sheet);
  }, DPS_NOPERMISSION);
}

// A user id and password typed into the page are the ones stored.
TEST_F(AccountSheet, TypedUserIdAndPasswordAreStored) {
  const LONG answer = device_sheet([&](HWND sheet) {
    ASSERT_TRUE(ui::select_text(ui::find(sheet, kIdType), u"User ID"));
    ASSERT_TRUE(ui::state(ui::find(sheet, kUserId)).enabled);
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kUserId), u"alice"));
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kPassword), u"4711"));
    EXPECT_TRUE(morva::platform::message_box_log().empty());
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_EQ(answer, CPSUI_OK);
  Stored s = stored();
  EXPECT_EQ(s.text(5121), u"alice");
  EXPECT_EQ(s.text(5152), u"4711");
}

// The fax line prefixes take what the direct-fax mode dials (here mode 0,
// fax line setting 2: printable characters but those the fax header
// cannot carry).
TEST_F(AccountSheet, FaxPrefixesTakeTheCharactersOfTheFaxMode) {
  preset({{4369, 2}});
  if (HasFatalFailure()) return;
  const LONG answer = device_sheet([&](HWND sheet) {
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, 4611), u"*12"));
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, 4610), u"9;"));
    ui::press_ok(sheet);
    ASSERT_FALSE(morva::platform::message_box_log().empty()) << "the semicolon is refused";
    EXPECT_NE(morva::platform::message_box_log()[0].text.find(u"outside-line"), std::u16string::npos);
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, 4610), u"9"));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_EQ(answer, CPSUI_OK);
  Stored s = stored();
  EXPECT_EQ(s.text(5141), u"9");
  EXPECT_EQ(s.text(5143), u"*12");
}

// A card number (identification type 4) keeps nine bytes of the user-id
// field back: a longer stored id is shortened when the user agrees, and
// the identification type goes back when not.
TEST_F(AccountSheet, ACardNumberAsksToShortenALongerUserId) {
  const std::u16string stored_id = u"ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25 bytes, 22 fit
  const struct {
    INT answer;
    LONG id_type;
    std::u16string user_id;
  } cases[] = {{IDOK, 4, stored_id.substr(0, 22)}, {IDCANCEL, 7, stored_id}};
  for (const auto& c : cases) {
    // The administrator's user id, typed earlier as a user id (type 7).
    {
      Stored s = stored();
      std::vector<BYTE> devmode(5988);
      const DWORD user_id_type = 7;
      const char16_t* text = stored_id.c_str();
      ASSERT_EQ(SetItemValueRaw(5127, devmode.data(), s.block.data(), 3, 2, &user_id_type), 0);
      ASSERT_EQ(SetItemValueRaw(5121, devmode.data(), s.block.data(), 6, 2 * 25 + 2, &text), 0);
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE admin = nullptr;
      ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &admin, &all));
      EXPECT_TRUE(WritePrinterDataKind(admin, s.block.data(), kPrinterDataBlockSize, kPrinterDataPrinterData));
      ClosePrinter(admin);
    }
    size_t asked = 0;
    const LONG answer = device_sheet([&](HWND sheet) {
      EXPECT_EQ(ui::text(ui::find(sheet, kIdType)), u"User ID");
      morva::platform::script_message_box_answers({c.answer});
      // Cancel keeps the user id as it is, and the list shows its type again.
      EXPECT_EQ(ui::select_text(ui::find(sheet, kIdType), u"Card number"), c.answer == IDOK);
      EXPECT_EQ(ui::text(ui::find(sheet, kIdType)), c.answer == IDOK ? u"Card number" : u"User ID");
      asked = morva::platform::message_box_log().size();
      EXPECT_TRUE(ui::press_ok(sheet));
    });
    EXPECT_EQ(answer, CPSUI_OK);
    EXPECT_EQ(asked, 1u) << c.answer;
    Stored s = stored();
    EXPECT_EQ(s.number(5127), c.id_type) << c.answer;
    EXPECT_EQ(s.text(5121), c.user_id) << c.answer;
  }
}

// The account dialog of a model whose account fields have a dialog of
// their own, opened from the user settings page in each user's mode.
class AccountDialog : public DeviceSheet {
 public:
  void SetUp() override { install_account_printer(root_, 0x3000000); }

  // Runs `script` in the account dialog of the device sheet opened with
  // the header's `flags`.
  void account_dialog(DWORD flags, const std::function<void(HWND)>& script) {
    bool seen = false;
    device_sheet(
        [&](HWND sheet) {
          ui::script_modal([&](HWND dialog) {
            seen = true;
            script(dialog);
            EXPECT_TRUE(ui::click(ui::find(dialog, 3534)));
          });
          ASSERT_TRUE(ui::click(ui::find(sheet, 3581)));
          EXPECT_TRUE(ui::press_ok(sheet));
        },
        flags);
    EXPECT_TRUE(seen);
  }
};

constexpr INT kAskWhenPrinting = 3524, kUseTheseSettings = 3521;
// The account controls whose states the popup flag, the lock and the
// device's account policy decide, in the order of `enabled` below.
constexpr INT kVariantControls[] = {kIdType, kUserId, 3523, 3531, 3532, 3525};

std::string enabled_states(HWND dialog) {
  std::string out;
  for (INT id : kVariantControls) out += ui::state(ui::find(dialog, id)).enabled ? '1' : '0';
  return out;
}

// Without the right to change the printer, each user's account fields in
// the dialog follow the user's popup flag, the lock and the policy.
TEST_F(AccountDialog, EachUsersFieldsFollowPopupLockAndPolicy) {
  const struct {
    BYTE popup, locked, policy;
    const char* enabled;  // 1061, 1343, 3523, 3531, 3532, 3525
  } cases[] = {
      {1, 0, 1, "000000"},  // asked when printing: nothing to enter here
      {0, 1, 0, "001101"},  // locked: the device's codes and the user code, no code password
      {0, 0, 1, "110111"},  // the user's own ids; the code password follows the user code
      {0, 0, 2, "000111"},  // ids set by the device
  };
  for (const auto& c : cases) {
    preset({{kAccountModeId, 1}, {5165, c.popup}, {5204, c.locked}, {4367, c.policy}, {5178, 7}},
           {{5180, u"1234"}});
    if (HasFatalFailure()) return;
    account_dialog(DPS_NOPERMISSION, [&](HWND dialog) {
      EXPECT_EQ(enabled_states(dialog), c.enabled) << int(c.popup) << int(c.locked) << int(c.policy);
    });
  }
}

// Switching the popup flag in each user's mode changes the states at once.
TEST_F(AccountDialog, ChangingThePopupFlagSetsTheStates) {
  preset({{kAccountModeId, 1}, {4367, 1}, {5178, 7}});
  if (HasFatalFailure()) return;
  account_dialog(0, [&](HWND dialog) {
    ASSERT_TRUE(ui::click(ui::find(dialog, kAskWhenPrinting)));
    EXPECT_EQ(enabled_states(dialog), "000000");
    ASSERT_TRUE(ui::click(ui::find(dialog, kUseTheseSettings)));
    EXPECT_EQ(enabled_states(dialog), "110101") << "no user code yet: no code password";
    ASSERT_TRUE(ui::enter_text(ui::find(dialog, kUserId), u"bob"));
  });
  Stored s = stored();
  EXPECT_EQ(s.number(5165), 0);
  EXPECT_EQ(s.text(5150), u"bob");
}

// A password typed into the account dialog and left with Tab keeps its
// field open for the next change, in each identification type that has a
// password; on a model without user codes too, where only the user code
// and its password are hidden.
void password_stays_open(AccountDialog& test) {
  for (const char16_t* type : {u"Login name", u"User ID"}) {
    SCOPED_TRACE(morva::u16_to_utf8(type));
    test.account_dialog(0, [&](HWND dialog) {
      if (ui::text(ui::find(dialog, kIdType)) != type) ASSERT_TRUE(ui::select_text(ui::find(dialog, kIdType), type));
      HWND password = ui::find(dialog, kPassword);
      ASSERT_TRUE(ui::state(password).visible);
      ASSERT_TRUE(ui::state(password).enabled);
      ASSERT_TRUE(ui::enter_text(password, u"4711"));
      ui::tab();
      EXPECT_TRUE(ui::state(password).visible);
      EXPECT_TRUE(ui::state(password).enabled) << "the password field after Tab";
      EXPECT_EQ(ui::text(password), u"4711");
    });
  }
}

class AccountDialogWithoutUserCodes : public AccountDialog {
 protected:
  void SetUp() override { install_account_printer(root_, 0x3000000, 0x1000); }
};

TEST_F(AccountDialog, ATypedPasswordLeavesItsFieldOpen) { password_stays_open(*this); }

TEST_F(AccountDialogWithoutUserCodes, ATypedPasswordLeavesItsFieldOpen) {
  password_stays_open(*this);
  account_dialog(0, [&](HWND dialog) {
    for (INT id : {3529, 3530, 3531, 3532}) EXPECT_FALSE(ui::state(ui::find(dialog, id)).visible) << id;
    for (INT id : {1299, 1300, kUserId, kPassword}) EXPECT_TRUE(ui::state(ui::find(dialog, id)).visible) << id;
  });
}

// A code password shorter than the device asks for is refused with the
// field's name and the lengths it takes.
TEST_F(AccountDialog, AShortCodePasswordNamesTheLengths) {
  preset({{kAccountModeId, 1}, {5165, 0}, {5204, 1}, {4367, 1}, {5178, 7}, {4366, 6}},
         {{5180, u"1234"}, {5150, u"bob"}});
  if (HasFatalFailure()) return;
  account_dialog(0, [&](HWND dialog) {
    ASSERT_TRUE(ui::state(ui::find(dialog, 3532)).enabled);
    ASSERT_TRUE(ui::enter_text(ui::find(dialog, 3532), u"123"));
    morva::platform::reset_message_boxes();
    ASSERT_TRUE(ui::click(ui::find(dialog, 3534)));
    ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
    EXPECT_EQ(morva::platform::message_box_log()[0].text, u"Code password: enter between 6 and 12 characters.");
    ASSERT_TRUE(ui::enter_text(ui::find(dialog, 3532), u"123456"));
  });
}

// A model whose account fields have a dialog of their own: the first page
// is the user settings page, and its account button opens the dialog,
// whose identification list edits the setting of the account mode.
TEST(UserSettings, AccountDialogOfTheUserSettingsPage) {
  morva::test::TempRoot root;
  install_account_printer(root, 0x3000000);
  if (::testing::Test::HasFatalFailure()) return;
  const char* keep = std::getenv("MORVA_PNG_DIR");
  const std::string pictures = keep ? std::string(keep) : root.path();

  ui::reset();
  morva::platform::reset_message_boxes();
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &printer, nullptr));
  HMODULE dll = LoadLibraryW(u"morvaui.dll");
  ASSERT_NE(dll, nullptr);
  auto sheets = morva_proc_as<PFNPROPSHEETUI>(GetProcAddress(dll, "DrvDevicePropertySheets"));
  DEVICEPROPERTYHEADER header{sizeof header, 0, printer, const_cast<LPWSTR>(kDemoPrinter)};
  bool dialog_seen = false;
  ui::script_modal([&](HWND sheet) {
    EXPECT_EQ(ui::items(GetDlgItem(sheet, IDC_PS_TABCONTROL)).at(0), u"User Settings");
    EXPECT_TRUE(ui::write_png(sheet, pictures + "/user_settings.png"));
    ui::script_modal([&](HWND dialog) {
      dialog_seen = true;
      EXPECT_EQ(ui::text(ui::find(dialog, kIdType)), u"Login name");
      // The login name (with the option that makes it usable) is shown
      // read-only: the user alone on this variant.
      EXPECT_EQ(ui::text(ui::find(dialog, kUserId)), u"user");
      ASSERT_TRUE(ui::select_text(ui::find(dialog, kIdType), u"User ID"));
      // The user id starts empty (the login name shown before is not
      // taken for it), and this variant takes no empty one.
      EXPECT_EQ(ui::text(ui::find(dialog, kUserId)), u"");
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kUserId), u"bob"));
      EXPECT_TRUE(ui::write_png(dialog, pictures + "/account_dialog.png"));
      EXPECT_TRUE(ui::click(ui::find(dialog, 3534)));
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, 3581)));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  DWORD result = 0;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, sheets, reinterpret_cast<LPARAM>(&header), &result), CPSUI_OK);
  EXPECT_TRUE(dialog_seen);
  ui::reset();
  FreeLibrary(dll);

  DddHandle* database = DddOpen(printer);
  ASSERT_NE(database, nullptr);
  std::vector<BYTE> block(kPrinterDataBlockSize);
  EXPECT_EQ(ReadPrinterSettings(printer, block.data(), database), 1);
  DddClose(database);
  ClosePrinter(printer);
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  ASSERT_EQ(GetItemValue(5127, nullptr, block.data(), &type, &size, &v), 0);
  EXPECT_EQ(GetTypedValue(type, &v), 7);
  ASSERT_EQ(GetItemValue(5121, nullptr, block.data(), &type, &size, &v), 0);
  EXPECT_EQ(ItemText(v, size), u"bob");
  EXPECT_TRUE(morva::platform::message_box_log().empty());
}

}  // namespace
