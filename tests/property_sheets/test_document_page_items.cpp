// The document sheet's pages as a user drives them through morvaui's
// DrvDocumentPropertySheets, on a model that places items on the page,
// stores jobs to files and feeds paper from trays: the stamp page's item
// placement dialog (colour swatches, a size that may be typed) and its
// store folder, the colour page's icon lists, the detail page's selector
// and its defaults, the paper page's web page button and summary line; what
// the sheet hands back, and the job printed with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdl_decode.h"
#include "printer_dc.h"
#include "settings/database/ddd_file.h"
#include "settings/items/item_access.h"
#include "settings/stores/printer_data_kinds.h"
#include "settings/stores/printer_settings.h"
#include "sheet_picture_host.h"
#include "sheet_ui_fixture.h"
#include "win/commdlg.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;
namespace pictures = morva::sheet_pictures;
using morva::gfx_demo::kDemoPrinter;

constexpr DWORD kFullDevmode = 5988;
constexpr INT kPaperTab = 0, kColourTab = 1, kStampTab = 2, kDetailTab = 3;

std::string png_path(const std::string& name) {
  std::filesystem::create_directories(std::string(MORVA_BIN_DIR) + "/pictures");
  return std::string(MORVA_BIN_DIR) + "/pictures/" + name;
}

// The demo model with the settings these pages edit.
nlohmann::json page_model() {
  nlohmann::json d = pictures::demo_model();
  auto& fields = d["main"]["fields"];
  fields["26"] = fields["26"].get<int>() | 0x200;  // jobs may be stored to files
  auto& records = d["main"]["records"];
  int choices = 0;
  for (const auto& r : records) choices += r.value("kind", 0) == 14 ? 1 : 0;
  auto choice = [&](const std::string& name, int type, long value) {
    records.push_back({{"kind", 14}, {"name", name}, {"value", {{"type", type}, {"value", value}}}});
    return ++choices;
  };
  auto item = [&](int id, const std::string& name, std::vector<int> list, int flags = 0) {
    nlohmann::json r{{"kind", 4}, {"id", id}, {"name", name}, {"default", 1}, {"choices", list}};
    if (flags) r["flags"] = flags;
    // This model's own item takes the place of the demo model's.
    for (auto it = records.begin(); it != records.end();)
      it = it->value("kind", 0) == 4 && it->value("id", 0) == id ? records.erase(it) : it + 1;
    records.push_back(r);
  };
  // This model places only its own items: the demo model's others go.
  for (auto it = records.begin(); it != records.end();) {
    const int id = it->value("id", 0);
    const bool placed = it->value("kind", 0) == 4 && ((id >= 1296 && id <= 1301) || (id >= 351 && id <= 356));
    it = placed ? records.erase(it) : it + 1;
  }
  const int off = choice("Off", 1, 0), on = choice("On", 1, 1);
  std::vector<int> places;
  for (const char* name : {"Top Left", "Top Centre", "Top Right", "Bottom Left", "Bottom Centre", "Bottom Right"})
    places.push_back(choice(name, 3, static_cast<long>(places.size()) + 1));
  // Check boxes list their checked choice first.
  item(1296, "Date", {on, off});
  records.back()["default"] = 2;
  item(1297, "Page Number", {on, off});
  records.back()["default"] = 2;
  item(351, "Position", places);
  item(352, "Position", places);
  item(373, "Item Colour", {choice("Black", 5, 0x000000), choice("Red", 5, 0x0000FF), choice("Blue", 5, 0xFF0000)});
  // The item size: typed between 6 and 72 points.
  item(359, "Item Size", {choice("6", 3, 6), choice("72", 3, 72)});
  // Jobs stored to a file.
  item(336, "Store Job", {choice("Off", 3, 0), choice("On", 3, 1)});
  records.push_back({{"kind", 4}, {"id", 338}, {"name", "File Name"}, {"flags", 6}, {"choices", {52}}, {"default", 1}});
  // The detail selector's tray setting and switches.
  item(469, "Paper Source", {choice("Upper Tray", 3, 1), choice("Lower Tray", 3, 2)});
  item(1324, "Copies by Driver", {choice("Off", 1, 0), choice("On", 1, 1)});
  // A check box: its first choice is the checked one.
  item(5146, "Secure Print", {choice("On", 3, 1), choice("Off", 3, 0)});
  records.back()["default"] = 2;
  records.push_back({{"kind", 4}, {"id", 5147}, {"name", "PIN"}, {"flags", 6}, {"choices", {52}}, {"default", 1}});
  return d;
}

class DocumentPageItems : public morva::test::SheetUiTest {
 protected:
  std::string database_folder() override {
    const std::string folder = root_.file("items_model");
    const std::string error = pictures::write_model(page_model(), folder);
    EXPECT_EQ(error, "");
    return folder;
  }
  DWORD printer_access() const override { return PRINTER_ALL_ACCESS; }

  std::vector<BYTE> sheet(ui::ModalScript script, const std::vector<BYTE>* input = nullptr,
                          DWORD mode = DM_COPY | DM_PROMPT) {
    std::vector<BYTE> out(kFullDevmode, 0);
    EXPECT_EQ(run_document_sheet(std::move(script), out.data(), kFullDevmode, input ? input->data() : nullptr, mode),
              CPSUI_OK);
    return out;
  }
  static void to_tab(HWND s, INT tab) { ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), tab)); }

  LONG number(std::vector<BYTE>& devmode, WORD ddmid) { return morva::test::DevmodeNumber(devmode, ddmid); }
  std::u16string text(std::vector<BYTE>& devmode, WORD ddmid) { return morva::test::DevmodeText(devmode, ddmid); }
  void set_number(std::vector<BYTE>& devmode, WORD ddmid, LONG value) {
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    ASSERT_EQ(GetItemValue(ddmid, devmode.data(), scratch_.data(), &type, &size, &v), 0) << ddmid;
    ASSERT_EQ(SetItemValueRaw(ddmid, devmode.data(), scratch_.data(), type, size, &value), 0) << ddmid;
  }

  std::vector<BYTE> scratch_ = std::vector<BYTE>(kPrinterDataBlockSize);
};

// "Placement..." on the stamp page opens the item placement dialog on the
// page's settings: colours are swatches, the size may be typed; what the
// dialog keeps comes back with the stamp the user had chosen.
TEST_F(DocumentPageItems, PlacementDialogOfTheStampPageKeepsTheChosenStamp) {
  constexpr INT kStampList = 1361, kPlacement = 1091, kItems = 1578, kCheck = 1369, kColour = 1587, kSize = 1583;
  std::vector<BYTE> out = sheet([&](HWND s) {
    to_tab(s, kStampTab);
    ASSERT_TRUE(ui::select_text(ui::find(s, kStampList), u"Draft"));
    ui::script_modal([&](HWND dialog) {
      HWND colours = ui::find(dialog, kColour);
      ASSERT_EQ(ui::items(colours), (std::vector<std::u16string>{u"Black", u"Red", u"Blue"}));
      // Each row carries its colour, drawn as a swatch.
      EXPECT_EQ(SendMessageW(colours, CB_GETITEMDATA, 1, 0), 0x0000FF);
      EXPECT_EQ(SendMessageW(colours, CB_GETITEMDATA, 2, 0), 0xFF0000);
      ASSERT_TRUE(ui::select_text(colours, u"Red"));
      ASSERT_TRUE(ui::select(ui::find(dialog, kItems), 1));
      ASSERT_TRUE(ui::click(ui::find(dialog, kCheck)));
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kSize), u"14"));
      ASSERT_TRUE(ui::focus(ui::find(dialog, kItems)));
      EXPECT_EQ(ui::text(ui::find(dialog, kSize)), u"14");
      const pictures::Shown swatch = pictures::show(dialog, colours, png_path("item-placement-colours.png"));
      EXPECT_TRUE(swatch.any(RGB(255, 0, 0)));
      EXPECT_TRUE(ui::write_png(dialog, png_path("item-placement-from-stamp-page.png")));
      EXPECT_TRUE(ui::click(ui::find(dialog, 1092)));
    });
    ASSERT_TRUE(ui::click(ui::find(s, kPlacement)));
    ASSERT_EQ(ui::modal_log().size(), 1u);
    EXPECT_EQ(ui::modal_log()[0].result, 1);
    ui::press_ok(s);
  });
  EXPECT_EQ(text(out, 297), u"Draft");
  EXPECT_EQ(number(out, 373), 0x0000FF);
  EXPECT_EQ(number(out, 359), 14);
  EXPECT_EQ(number(out, 1297), 1);
  EXPECT_EQ(number(out, 1296), 0);
}

// A size outside its range is refused with the range message when the
// field is left, and the field shows the stored size again.
TEST_F(DocumentPageItems, PlacementSizeOutsideItsRangeIsRefused) {
  std::vector<BYTE> out = sheet([&](HWND s) {
    to_tab(s, kStampTab);
    ui::script_modal([&](HWND dialog) {
      HWND size = ui::find(dialog, 1583);
      ASSERT_TRUE(ui::enter_text(size, u"99"));
      // Leaving the field is refused: it keeps the focus.
      ui::focus(ui::find(dialog, 1578));
      ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
      EXPECT_NE(morva::platform::message_box_log()[0].text.find(u"between"), std::u16string::npos);
      EXPECT_EQ(ui::text(size), u"6");
      EXPECT_TRUE(ui::state(size).focused);
      ASSERT_TRUE(ui::enter_text(size, u"20"));
      ASSERT_TRUE(ui::click(ui::find(dialog, 1092)));
    });
    ASSERT_TRUE(ui::click(ui::find(s, 1091)));
    ui::press_ok(s);
  });
  EXPECT_EQ(number(out, 359), 20);
}

// The folder button picks the store folder and file name; the job printed
// with store mode on is written there.
TEST_F(DocumentPageItems, StoreFolderButtonPicksWhereTheJobIsStored) {
  constexpr INT kStore = 1537, kFolderButton = 1540;
  std::filesystem::create_directories(root_.file("drive_c/Jobs"));
  morva::platform::script_common_dialog_answers({{true, u"C:\\Jobs\\report.prn", 0, 0}});
  std::vector<BYTE> out = sheet([&](HWND s) {
    to_tab(s, kStampTab);
    ASSERT_TRUE(ui::state(ui::find(s, kFolderButton)).visible);
    ASSERT_TRUE(ui::click(ui::find(s, kStore)));
    ASSERT_TRUE(ui::click(ui::find(s, kFolderButton)));
    EXPECT_EQ(ui::text(ui::find(s, 1539)), u"C:\\Jobs");
    EXPECT_EQ(ui::text(ui::find(s, 1542)), u"report");
    ui::press_ok(s);
  });
  const auto log = morva::platform::common_dialog_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, morva::platform::CommonDialogRecord::kOpenFile);
  // The folder travels in the extension block: the job shows where it went.
  EXPECT_EQ(text(out, 338), u"report");
  EXPECT_EQ(number(out, 336), 1);

  std::string error;
  auto dc = morva::print_host::PrinterDc::create(kDemoPrinter, reinterpret_cast<const DEVMODEW*>(out.data()), &error);
  ASSERT_NE(dc, nullptr) << error;
  ASSERT_TRUE(dc->start_doc(u"Stored") && dc->start_page() && dc->line_to({300, 300}) && dc->end_page() &&
              dc->end_doc())
      << dc->failed_entry();
  bool stored = false;
  for (const auto& e : std::filesystem::directory_iterator(root_.file("drive_c/Jobs")))
    stored = stored || (e.path().stem() == "report" && std::filesystem::file_size(e.path()) > 0);
  EXPECT_TRUE(stored);
}

// The colour page's colour-mode and processing lists draw each choice's
// icon in rows of 26 pixels; the other lists keep rows of 15.
TEST_F(DocumentPageItems, ColourPageIconListsDrawTheirIconsInTallRows) {
  sheet([&](HWND s) {
    to_tab(s, kColourTab);
    HWND mode = ui::find(s, 1079);
    EXPECT_EQ(SendMessageW(mode, CB_GETITEMHEIGHT, 0, 0), 26);
    EXPECT_EQ(SendMessageW(ui::find(s, 1080), CB_GETITEMHEIGHT, 0, 0), 15);
    EXPECT_EQ(SendMessageW(ui::find(s, 1225), LB_GETITEMHEIGHT, 0, 0), 26);
    EXPECT_EQ(SendMessageW(ui::find(s, 1224), LB_GETITEMHEIGHT, 0, 0), 15);
    // The chosen mode's icon shows beside its text: a sheet filled with
    // ink, with colours or with greys.
    ASSERT_TRUE(ui::select_text(mode, u"Black and White"));
    const pictures::Shown shown = pictures::show(s, mode, png_path("colour-page-mode-list.png"));
    EXPECT_TRUE(shown.any(RGB(0x20, 0x20, 0x20)) || shown.any(RGB(0xD0, 0x20, 0x20)) ||
                shown.any(RGB(0x80, 0x80, 0x80)));
    // Without an adjustment chosen the detail list's title stays empty,
    // and its label goes with the placeholder it stands for.
    EXPECT_EQ(ui::text(ui::find(s, 1086)), u"");
    EXPECT_EQ(ui::text(ui::find(s, 1084)), u"");
    EXPECT_TRUE(ui::write_png(s, png_path("colour-page.png")));
    ui::press_ok(s);
  });
}

// The selector lists its rows with the values at its tab stop; the tray
// setting widens the drop-down beside it and draws tray rows.
TEST_F(DocumentPageItems, DetailSelectorWidensForTheTraySetting) {
  constexpr INT kSelector = 3300, kSelected = 3303;
  std::vector<INT> stops;
  sheet([&](HWND s) {
    ui::trace_messages([&](const ui::Delivered& d) {
      if (d.message == LB_SETTABSTOPS && GetDlgCtrlID(d.window) == kSelector && d.wParam == 1 && d.lParam)
        stops.push_back(*reinterpret_cast<const INT*>(d.lParam));
    });
    to_tab(s, kDetailTab);
    ui::trace_messages(nullptr);
    HWND page = ui::current_page(s);
    HWND selector = ui::find(s, kSelector);
    auto width_of = [&](INT dialog_units) {
      RECT r{0, 0, dialog_units, 0};
      MapDialogRect(page, &r);
      return r.right;
    };
    auto select_row = [&](const std::u16string& prefix) {
      const auto rows = ui::items(selector);
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].rfind(prefix, 0) == 0) return ui::select(selector, static_cast<INT>(i));
      return false;
    };
    ASSERT_TRUE(select_row(u"Paper Source\t"));
    // Wider, up to the page's right margin.
    RECT r{}, inside{};
    GetWindowRect(ui::find(s, kSelected), &r);
    GetClientRect(page, &inside);
    MapWindowPoints(page, nullptr, reinterpret_cast<POINT*>(&inside), 2);
    EXPECT_GT(r.right - r.left, width_of(180));
    EXPECT_LE(r.right, inside.right - width_of(7));
    EXPECT_EQ(ui::items(ui::find(s, kSelected)), (std::vector<std::u16string>{u"Upper Tray", u"Lower Tray"}));
    EXPECT_TRUE(ui::write_png(s, png_path("detail-page-tray-selector.png")));
    ASSERT_TRUE(select_row(u"Copies by Driver\t"));
    GetWindowRect(ui::find(s, kSelected), &r);
    EXPECT_EQ(r.right - r.left, width_of(125));
    ui::press_ok(s);
  });
  ASSERT_FALSE(stops.empty());
  for (INT stop : stops) EXPECT_EQ(stop, 170);
}

// Re-send without a file name asks for one by the setting's name, with the
// name's length range; the file name field gets the focus.
TEST_F(DocumentPageItems, ResendWithoutAFileNameNamesTheSetting) {
  constexpr INT kResend = 1543, kFileNameField = 1542;
  bool focused = false;
  sheet([&](HWND s) {
    to_tab(s, kStampTab);
    ASSERT_TRUE(ui::enter_text(ui::find(s, kFileNameField), u""));
    ASSERT_TRUE(ui::click(ui::find(s, kResend)));
    focused = ui::state(ui::find(s, kFileNameField)).focused;
    ui::press_ok(s);
  });
  const auto log = morva::platform::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, u"File Name: enter a value between 1 and 8.");
  EXPECT_EQ(log[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  EXPECT_TRUE(focused);
}

// Re-send of a stored job file that is not there says so with its path;
// the file name gets the focus. (The demo model stores no jobs and shows
// no Resend at all.)
TEST_F(DocumentPageItems, ResendOfAJobFileThatIsNotThereNamesItsPath) {
  constexpr INT kResend = 1543, kFileNameField = 1542;
  bool focused = false;
  sheet([&](HWND s) {
    to_tab(s, kStampTab);
    ASSERT_TRUE(ui::enter_text(ui::find(s, kFileNameField), u"GONE"));
    ASSERT_TRUE(ui::click(ui::find(s, kResend)));
    focused = ui::state(ui::find(s, kFileNameField)).focused;
    ui::press_ok(s);
  });
  const auto log = morva::platform::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].text.find(u"cannot be opened:\nGONE.PRN"), std::u16string::npos);
  EXPECT_EQ(log[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  EXPECT_TRUE(focused);
}

// A double click on a row of the detail selector steps its setting to the
// next choice; a sheet that may not be edited changes nothing.
TEST_F(DocumentPageItems, DetailSelectorDoubleClickStepsTheSetting) {
  constexpr INT kSelector = 3300;
  const struct {
    DWORD mode;
    std::u16string row;
    LONG value;
  } cases[] = {{DM_COPY | DM_PROMPT, u"Copies by Driver\tOn", 1},
               {DM_COPY | DM_PROMPT | DM_NOPERMISSION, u"Copies by Driver\tOff", 0}};
  for (const auto& c : cases) {
    std::u16string row;
    std::vector<BYTE> out = sheet(
        [&](HWND s) {
          to_tab(s, kDetailTab);
          HWND selector = ui::find(s, kSelector);
          const auto rows = ui::items(selector);
          const auto at = std::find(rows.begin(), rows.end(), u"Copies by Driver\tOff");
          ASSERT_NE(at, rows.end());
          const INT index = static_cast<INT>(at - rows.begin());
          ASSERT_TRUE(ui::select(selector, index));
          ASSERT_TRUE(ui::double_click(selector));
          row = ui::items(selector)[static_cast<size_t>(index)];
          ui::press_ok(s);
        },
        nullptr, c.mode);
    EXPECT_EQ(row, c.row) << c.mode;
    EXPECT_EQ(number(out, 1324), c.value) << c.mode;
  }
}

// The detail page's About button is named by the model's database, with
// its access key, and opens the version dialog.
TEST_F(DocumentPageItems, AboutButtonIsNamedByTheDatabaseAndOpensTheVersionDialog) {
  constexpr INT kAbout = 3312, kVersionBlock = 1220;
  std::u16string caption, block;
  sheet([&](HWND s) {
    to_tab(s, kDetailTab);
    caption = ui::text(ui::find(s, kAbout));
    ui::script_modal([&](HWND dialog) {
      block = ui::text(ui::find(dialog, kVersionBlock));
      ui::press_cancel(dialog);
    });
    ASSERT_TRUE(ui::click(ui::find(s, kAbout)));
    ui::press_ok(s);
  });
  EXPECT_EQ(caption, u"&About...");
  EXPECT_NE(block.find(u"Version "), std::u16string::npos);
}

// Without the right to change the settings, Defaults on the detail page
// resets only the user's own settings: the secure-print switch goes back,
// the copies detail stays.
TEST_F(DocumentPageItems, DetailDefaultsWithoutEditRightsResetOnlyTheUsersSettings) {
  constexpr INT kSwitch = 3292, kPin = 3294, kSelector = 3300;
  auto copies_row = [](HWND s) {
    for (const auto& row : ui::items(ui::find(s, kSelector)))
      if (row.rfind(u"Copies by Driver\t", 0) == 0) return row;
    return std::u16string();
  };
  std::vector<BYTE> input = sheet([&](HWND s) {
    to_tab(s, kDetailTab);
    ASSERT_TRUE(ui::click(ui::find(s, kSwitch)));
    ASSERT_TRUE(ui::enter_text(ui::find(s, kPin), u"4711"));
    ASSERT_TRUE(ui::focus(ui::find(s, kSelector)));
    ui::press_ok(s);
  });
  set_number(input, 1324, 1);
  std::vector<BYTE> out = sheet(
      [&](HWND s) {
        to_tab(s, kDetailTab);
        EXPECT_EQ(ui::state(ui::find(s, kSwitch)).check, BST_CHECKED);
        EXPECT_EQ(copies_row(s), u"Copies by Driver\tOn");
        ASSERT_TRUE(ui::click(ui::find(s, 1090)));
        EXPECT_EQ(ui::state(ui::find(s, kSwitch)).check, BST_UNCHECKED);
        EXPECT_EQ(copies_row(s), u"Copies by Driver\tOn");
        ui::press_ok(s);
      },
      &input, DM_COPY | DM_PROMPT | DM_NOPERMISSION);
  EXPECT_EQ(number(out, 1324), 1);
}

// Letter fed by hand breaks a rule of the model: the paper size is not
// available for the preview, which still draws the sheet with the size it
// takes by default.
TEST_F(DocumentPageItems, PreviewDrawsWhileAPreviewSettingIsInConflict) {
  std::vector<BYTE> input = sheet([](HWND s) { ui::press_ok(s); });
  set_number(input, 8, 1);   // Letter
  set_number(input, 13, 4);  // the manual feed
  sheet(
      [&](HWND s) {
        to_tab(s, kPaperTab);
        const pictures::Shown shown =
            pictures::show(s, ui::find(s, 1186), png_path("paper-page-preview-in-conflict.png"));
        ASSERT_GE(shown.width, 200);
        EXPECT_EQ(shown.at(96, 17), RGB(255, 255, 255));  // the sheet's corner
        ui::press_ok(s);
      },
      &input);
}

// A model with the first user-defined paper among its paper sizes.
class UserPaperSummary : public DocumentPageItems {
 protected:
  std::string database_folder() override {
    nlohmann::json d = page_model();
    auto& records = d["main"]["records"];
    int choices = 0;
    for (const auto& r : records) choices += r.value("kind", 0) == 14 ? 1 : 0;
    records.push_back({{"kind", 14}, {"name", "User Paper 1"}, {"target_kind", 10}, {"target_id", 262},
                       {"value", {{"type", 3}, {"value", 262}}}});
    records[0]["choices"].push_back(choices + 1);
    const std::string folder = root_.file("user_paper_model");
    EXPECT_EQ(pictures::write_model(d, folder), "");
    return folder;
  }
  // The administrator names the user paper and gives it its size.
  void name_user_paper(const std::u16string& name, WORD width, WORD length) {
    DddHandle* database = DddOpen(printer_);
    ASSERT_NE(database, nullptr);
    std::vector<BYTE> block(kPrinterDataBlockSize), devmode(kFullDevmode);
    ASSERT_EQ(ReadPrinterSettings(printer_, block.data(), database), 1);
    std::u16string room(32, u'\0');
    room.replace(0, name.size(), name);
    const WCHAR* text = room.c_str();
    ASSERT_EQ(SetItemValueRaw(5929, devmode.data(), block.data(), 6, 64, &text), 0);
    ASSERT_EQ(SetItemValueRaw(5889, devmode.data(), block.data(), 3, 2, &width), 0);
    ASSERT_EQ(SetItemValueRaw(5909, devmode.data(), block.data(), 3, 2, &length), 0);
    EXPECT_TRUE(WritePrinterDataKind(printer_, block.data(), kPrinterDataBlockSize, kPrinterDataPrinterData));
    DddClose(database);
  }
};

// The summary line names a user paper by the name its user gave it.
TEST_F(UserPaperSummary, SummaryNamesTheUserPaperByItsName) {
  ASSERT_NO_FATAL_FAILURE(name_user_paper(u"Postcard", 1000, 1480));
  std::u16string summary;
  sheet([&](HWND s) {
    to_tab(s, kPaperTab);
    ASSERT_TRUE(ui::select_text(ui::find(s, 1006), u"Postcard (100.0 x 148.0 mm)") ||
                ui::select(ui::find(s, 1006), 2));
    summary = ui::text(ui::find(s, 3838));
    EXPECT_TRUE(ui::write_png(s, png_path("paper-page-user-paper-summary.png")));
    ui::press_ok(s);
  });
  EXPECT_EQ(summary.rfind(u"Postcard", 0), 0u) << morva::u16_to_utf8(summary);
}

// A model whose colour settings sit on the colour page itself: the
// brightness and contrast of all objects, from -10 to 10.
class SmallColourPage : public DocumentPageItems {
 protected:
  std::string database_folder() override {
    nlohmann::json d = page_model();
    d["main"]["fields"]["5"] = 1;
    auto& records = d["main"]["records"];
    int choices = 0;
    for (const auto& r : records) choices += r.value("kind", 0) == 14 ? 1 : 0;
    for (int id : {274, 282}) {
      // The model's own item takes the place of the demo model's.
      for (auto it = records.begin(); it != records.end();)
        it = it->value("kind", 0) == 4 && it->value("id", 0) == id ? records.erase(it) : it + 1;
      records.push_back({{"kind", 4}, {"id", id}, {"name", id == 274 ? "Brightness" : "Contrast"}, {"flags", 4},
                         {"default", 1}, {"choices", {choices + 1, choices + 2}}});
      records.push_back({{"kind", 14}, {"name", "-10"}, {"value", {{"type", 10}, {"value", -10}}}});
      records.push_back({{"kind", 14}, {"name", "10"}, {"value", {{"type", 10}, {"value", 10}}}});
      choices += 2;
    }
    const std::string folder = root_.file("small_colour_model");
    EXPECT_EQ(pictures::write_model(d, folder), "");
    return folder;
  }
};

// The brightness and contrast entries show their settings and store what
// is typed.
TEST_F(SmallColourPage, ChannelEntriesShowAndStoreTheirValues) {
  constexpr INT kBrightness = 1094, kContrast = 1103;
  std::vector<BYTE> out = sheet([&](HWND s) {
    to_tab(s, kColourTab);
    EXPECT_EQ(ui::text(ui::find(s, kBrightness)), u"-10");
    ASSERT_TRUE(ui::enter_text(ui::find(s, kBrightness), u"4"));
    ASSERT_TRUE(ui::enter_text(ui::find(s, kContrast), u"-3"));
    ASSERT_TRUE(ui::focus(ui::find(s, kBrightness)));
    EXPECT_TRUE(ui::write_png(s, png_path("colour-page-channels.png")));
    ui::press_ok(s);
  });
  EXPECT_EQ(number(out, 274), 4);
  EXPECT_EQ(number(out, 282), -3);
}

// The paper page's web page button asks the device for its address; a
// printer without a stored address opens nothing.
TEST_F(DocumentPageItems, WebPageButtonOpensNothingWithoutAnAddress) {
  sheet([&](HWND s) {
    to_tab(s, kPaperTab);
    HWND button = ui::find(s, 3831);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(ui::state(button).visible);
    ASSERT_TRUE(ui::click(button));
    ui::press_ok(s);
  });
  for (const auto& r : morva::platform::common_dialog_log())
    EXPECT_NE(r.kind, morva::platform::CommonDialogRecord::kShellExecute);
}

}  // namespace

// A model that names the detail page's size-unit setting otherwise, and
// names the paper page's printing-area setting.
class RenamedSizeUnit : public DocumentPageItems {
 protected:
  std::string database_folder() override {
    nlohmann::json d = page_model();
    for (auto& r : d["main"]["records"])
      if (r.value("kind", 0) == 4 && r.value("id", 0) == 36911) r["name"] = "Length";
    d["main"]["records"].push_back({{"kind", 4}, {"id", 36880}, {"name", "Printing Area"}});
    const std::string folder = root_.file("renamed_unit_model");
    EXPECT_EQ(pictures::write_model(d, folder), "");
    return folder;
  }
};

// The size-unit button is named by the database's text of its
// pseudo-setting, with the button's access key and the dots of a button
// that opens a dialog; a name without the key's letter takes the key
// behind it. The dialog it opens carries the same name.
TEST_F(DocumentPageItems, SizeUnitButtonIsNamedByTheDatabase) {
  sheet([&](HWND s) {
    to_tab(s, kDetailTab);
    EXPECT_EQ(ui::text(ui::find(s, 3313)), u"Size &Unit...");
    ui::press_ok(s);
  });
}

TEST_F(RenamedSizeUnit, SizeUnitButtonIsNamedByTheDatabase) {
  std::u16string caption;
  sheet([&](HWND s) {
    to_tab(s, kDetailTab);
    EXPECT_EQ(ui::text(ui::find(s, 3313)), u"Length(&U)...");
    ui::script_modal([&](HWND dialog) {
      caption = ui::text(dialog);
      ui::press_cancel(dialog);
    });
    ASSERT_TRUE(ui::click(ui::find(s, 3313)));
    to_tab(s, kPaperTab);
    EXPECT_EQ(ui::text(ui::find(s, 1354)), u"Pr&inting Area...");
    ui::press_ok(s);
  });
  EXPECT_EQ(caption, u"Length");
}

// A model with a third placed item whose values are not a switch.
class PlacementRowsModel : public DocumentPageItems {
 protected:
  std::string database_folder() override {
    nlohmann::json d = page_model();
    auto& records = d["main"]["records"];
    int choices = 0;
    for (const auto& r : records) choices += r.value("kind", 0) == 14 ? 1 : 0;
    for (auto [name, value] : {std::pair{"Light", 1}, {"Dark", 2}})
      records.push_back({{"kind", 14}, {"name", name}, {"value", {{"type", 3}, {"value", value}}}});
    records.push_back({{"kind", 4}, {"id", 1298}, {"name", "Shade"}, {"default", 1},
                       {"choices", {choices + 1, choices + 2}}});
    for (const auto& r : nlohmann::json(records))
      if (r.value("kind", 0) == 4 && r.value("id", 0) == 351) {
        nlohmann::json third = r;
        third["id"] = 353;
        records.push_back(third);
      }
    const std::string folder = root_.file("placement_rows_model");
    EXPECT_EQ(pictures::write_model(d, folder), "");
    return folder;
  }
};

// The item list shows each item's name and state, and the place on the
// page only for items that are switched on or off.
TEST_F(PlacementRowsModel, ItemRowsShowThePlaceOfSwitchedItemsOnly) {
  std::vector<std::u16string> rows;
  sheet([&](HWND s) {
    to_tab(s, kStampTab);
    ui::script_modal([&](HWND dialog) {
      rows = ui::items(ui::find(dialog, 1578));
      ui::press_cancel(dialog);
    });
    ASSERT_TRUE(ui::click(ui::find(s, 1091)));
    ui::press_ok(s);
  });
  EXPECT_EQ(rows, (std::vector<std::u16string>{u"Date\tOff\tTop Left", u"Page Number\tOff\tTop Left",
                                               u"Shade\tLight\t"}));
}

// A model whose colour choice breaks a rule of kind 2 (a warning) on
// Letter paper.
class ColourWarningModel : public DocumentPageItems {
 protected:
  std::string database_folder() override {
    nlohmann::json d = page_model();
    auto& records = d["main"]["records"];
    int rules = 0;
    for (const auto& r : records) rules += r.value("kind", 0) == 7 ? 1 : 0;
    records.push_back({{"kind", 7},
                       {"head", {{"op", 0}, {"value", {{"type", 3}, {"hex", ""}}}}},
                       {"flags", 2},
                       {"text", "Colour on Letter paper prints more slowly"},
                       {"conditions",
                        {{{"ddmid", 8}, {"op", 1}, {"value", {{"type", 2}, {"value", 1}}}, {"connector", 4}}}},
                       {"actions", nlohmann::json::array()}});
    // The colour mode's colour choice takes the rule.
    for (auto& r : records)
      if (r.value("kind", 0) == 14 && r["name"] == "Colour") {
        r["rules"] = {rules + 1};
        break;
      }
    const std::string folder = root_.file("colour_warning_model");
    EXPECT_EQ(pictures::write_model(d, folder), "");
    return folder;
  }
};

// On Letter paper the colour choice is still offered, marked with the
// warning icon; black and white carries none.
TEST_F(ColourWarningModel, ColourModeListMarksTheChoiceInConflict) {
  std::vector<BYTE> input = sheet([](HWND s) { ui::press_ok(s); });
  set_number(input, 8, 1);    // Letter
  set_number(input, 270, 1);  // black and white
  sheet(
      [&](HWND s) {
        to_tab(s, kColourTab);
        HWND mode = ui::find(s, 1079);
        const auto rows = ui::items(mode);
        ASSERT_EQ(rows, (std::vector<std::u16string>{u"Black and White", u"Colour", u"Automatic"}));
        EXPECT_EQ(SendMessageW(mode, CB_GETITEMDATA, 0, 0), 0);
        EXPECT_NE(SendMessageW(mode, CB_GETITEMDATA, 1, 0), 0) << "the warning icon";
        to_tab(s, kPaperTab);
        ASSERT_TRUE(ui::select_text(ui::find(s, 1006), u"A4"));
        to_tab(s, kColourTab);
        EXPECT_EQ(SendMessageW(mode, CB_GETITEMDATA, 1, 0), 0) << "no conflict on A4";
        ui::press_ok(s);
      },
      &input);
}
