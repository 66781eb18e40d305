// The demo printer's document sheet as an application opens it, with a
// model that offers the custom paper size: the custom size dialog opened
// from the paper list, sizes entered in millimetres and in inches, sides
// out of range and turned, and what the caller's DEVMODE carries back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx_demo.h"
#include "sheet_picture_host.h"
#include "temp_root.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;
using morva::gfx_demo::kDemoPrinter;

constexpr DWORD kShortDevmode = 1604;
constexpr INT kPaperSize = 1006, kCustomSizeButton = 1816, kSummary = 3838;
constexpr INT kWidth = 3791, kHeight = 3792, kInch = 3805, kWidthRange = 3795, kHeightRange = 3796,
              kWidthUnit = 3797, kWidthSpin = 3793, kOk = 1092, kCancel = 1091;

std::string png_path(const std::string& name) { return std::string(MORVA_BIN_DIR) + "/" + name; }

void choose(HWND sheet, INT id, const std::u16string& prefix) {
  HWND list = ui::find(sheet, id);
  ASSERT_NE(list, nullptr) << id;
  const auto items = ui::items(list);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].rfind(prefix, 0) == 0) {
      ui::select(list, static_cast<INT>(i));
      return;
    }
  ADD_FAILURE() << "no such item in control " << id;
}

class DocumentPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The demo model with the custom paper among its paper sizes.
    nlohmann::json d = morva::sheet_pictures::demo_model();
    auto& records = d["main"]["records"];
    int choices = 0;
    for (const auto& r : records) choices += r.value("kind", 0) == 14 ? 1 : 0;
    records[0]["choices"].push_back(choices + 1);
    records.push_back({{"kind", 14},
                       {"name", "Custom Size"},
                       {"target_kind", 10},
                       {"target_id", 256},
                       {"value", {{"type", 3}, {"value", 256}}}});
    // The margin settings (the switch, the paper list and four margins of
    // 0 to 150 mm) are the demo model's own.
    auto choice = [&](const std::string& name, nlohmann::json value) {
      records.push_back({{"kind", 14}, {"name", name}, {"value", value}});
      return ++choices;
    };
    ++choices;  // the custom paper's choice above
    // The output paper, the zoom and the layout of pages on the sheet.
    auto item = [&](int id, const std::string& name, std::vector<std::pair<std::string, nlohmann::json>> list,
                    int flags = 0, int default_choice = 1) {
      std::vector<int> ids;
      for (auto& [text, value] : list) ids.push_back(choice(text, value));
      nlohmann::json r{{"kind", 4}, {"id", id}, {"name", name}, {"default", default_choice}, {"choices", ids}};
      if (flags) r["flags"] = flags;
      // The model's own item takes the place of the demo model's.
      for (auto it = records.begin(); it != records.end();)
        it = it->value("kind", 0) == 4 && it->value("id", 0) == id ? records.erase(it) : it + 1;
      records.push_back(r);
    };
    item(1281, "Fixed Zoom", {{"On", {{"type", 1}, {"value", 1}}}, {"Off", {{"type", 1}, {"value", 0}}}}, 0, 2);
    item(263, "Zoom", {{"25", {{"type", 3}, {"value", 25}}}, {"400", {{"type", 3}, {"value", 400}}}}, 4);
    {
      std::vector<int> outputs;
      for (auto [name, id] : {std::pair{"A4", 9}, {"Letter", 1}}) {
        records.push_back({{"kind", 14}, {"name", name}, {"target_kind", 10}, {"target_id", id},
                           {"value", {{"type", 3}, {"value", id}}}});
        outputs.push_back(++choices);
      }
      outputs.insert(outputs.begin(), choice("Same as Paper Size", {{"type", 3}, {"value", 267}}));
      records.push_back({{"kind", 4}, {"id", 262}, {"name", "Output Paper"}, {"default", 1}, {"choices", outputs}});
    }
    item(295, "Pages per Sheet", {{"1", {{"type", 8}, {"value", 1}}}, {"2", {{"type", 8}, {"value", 2}}},
                                  {"4", {{"type", 8}, {"value", 4}}}});
    item(264, "Page Order", {{"Across", {{"type", 8}, {"value", 1}}}, {"Down", {{"type", 8}, {"value", 2}}}});
    item(294, "Page Borders", {{"None", {{"type", 8}, {"value", 0}}}, {"Thin", {{"type", 8}, {"value", 1}}}});
    item(437, "Binding Side", {{"Left", {{"type", 8}, {"value", 1}}}, {"Top", {{"type", 8}, {"value", 2}}}});
    // The detail page's switch with its required text, and the copies
    // detail with its count.
    item(5146, "Secure Print", {{"On", {{"type", 3}, {"value", 1}}}, {"Off", {{"type", 3}, {"value", 0}}}}, 0, 2);
    records.push_back({{"kind", 4}, {"id", 5147}, {"name", "PIN"}, {"flags", 6}, {"choices", {52}}, {"default", 1}});
    item(1324, "Copies by Driver", {{"Off", {{"type", 1}, {"value", 0}}}, {"On", {{"type", 1}, {"value", 1}}}});
    item(11, "Copies", {{"1", {{"type", 2}, {"value", 1}}}, {"999", {{"type", 2}, {"value", 999}}}}, 4);
    // The size-unit dialog's length, its second value and the setting that
    // may force the unit.
    item(470, "Gutter", {{"0", {{"type", 3}, {"value", 0}}}, {"50", {{"type", 3}, {"value", 500}}}}, 4);
    item(472, "Sheets", {{"1", {{"type", 3}, {"value", 1}}}, {"99", {{"type", 3}, {"value", 99}}}}, 4);
    // The pattern page's cell: its mode and size of 1.0 to 20.0 mm.
    item(459, "Pattern Cell", {{"Standard", {{"type", 8}, {"value", 0}}}, {"Custom", {{"type", 8}, {"value", 1}}}}, 0, 2);
    item(460, "Cell Width", {{"1", {{"type", 2}, {"value", 10}}}, {"20", {{"type", 2}, {"value", 200}}}}, 4);
    item(461, "Cell Height", {{"1", {{"type", 2}, {"value", 10}}}, {"20", {{"type", 2}, {"value", 200}}}}, 4);
    // The image options page's placement and its shifts of 0 to 19 mm.
    item(267, "Image Placement", {{"Centred", {{"type", 8}, {"value", 0}}}, {"Shifted", {{"type", 8}, {"value", 1}}}},
         0, 2);
    item(268, "Horizontal Shift", {{"0", {{"type", 3}, {"value", 0}}}, {"19", {{"type", 3}, {"value", 190}}}}, 4);
    item(269, "Vertical Shift", {{"0", {{"type", 3}, {"value", 0}}}, {"19", {{"type", 3}, {"value", 190}}}}, 4);
    // The custom paper's sides: 90.0 to 304.8 mm across, 127.0 to 431.8 mm
    // along.
    item(1863, "Width", {{"90", {{"type", 4}, {"value", 900}}}, {"304.8", {{"type", 4}, {"value", 3048}}}}, 4);
    item(1864, "Height", {{"127", {{"type", 4}, {"value", 1270}}}, {"431.8", {{"type", 4}, {"value", 4318}}}}, 4);
    item(473, "Size Unit", {{"Inches", {{"type", 8}, {"value", 1}}}, {"Millimetres", {{"type", 8}, {"value", 2}}},
                            {"As Chosen", {{"type", 8}, {"value", 3}}}}, 0, 3);
    const std::string folder = root_.file("custom_model");
    ASSERT_EQ(morva::sheet_pictures::write_model(d, folder), "");
    std::string error;
    ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error, folder)) << error;
    ui::reset();
    morva::platform::reset_message_boxes();
    // An administrator's application: the per-user stores of the printer
    // get the printer's identity on first use.
    ASSERT_TRUE(host_.open(kDemoPrinter, &error)) << error;
  }
  void TearDown() override {
    ui::reset();
    morva::platform::reset_message_boxes();
    host_.close();
  }

  std::vector<BYTE> document_sheet(ui::ModalScript script, LONG* answer = nullptr) {
    return host_.document_sheet(std::move(script), nullptr, kShortDevmode, answer);
  }

  morva::test::TempRoot root_;
  morva::sheet_pictures::SheetHost host_;
};

const DEVMODEW* dm(const std::vector<BYTE>& b) { return reinterpret_cast<const DEVMODEW*>(b.data()); }

// The custom size dialog opens when the custom paper is chosen; sizes are
// typed in millimetres or in inches.
TEST_F(DocumentPages, CustomSizeEnteredInMillimetresAndInches) {
  struct Case {
    bool inches;
    std::u16string width, height;
    SHORT dm_width, dm_length;
    std::u16string shown;
    std::vector<std::pair<bool, std::u16string>> steps;
  } const cases[] = {{false, u"150", u"200.5", 1500, 2005, u"Custom Size (150 x 200 mm)",
                      {{true, u"150.1"}, {false, u"150.0"}, {false, u"149.9"}, {true, u"150.0"}}},
                     {true, u"5", u"7.5", 1270, 1905, u"Custom Size (127 x 190 mm)",
                      {{false, u"4.99"}, {true, u"5.00"}}}};
  for (const Case& c : cases) {
    ui::reset();
    bool opened = false;
    LONG answer = 0;
    const auto devmode = document_sheet(
        [&](HWND sheet) {
          EXPECT_FALSE(ui::state(ui::find(sheet, kCustomSizeButton)).visible);
          ui::script_modal([&](HWND dialog) {
            opened = true;
            if (c.inches) {
              ASSERT_TRUE(ui::click(ui::find(dialog, kInch)));
              EXPECT_EQ(ui::text(ui::find(dialog, kWidthRange)), u"&Width (3.54 - 12.00 inch):");
              EXPECT_EQ(ui::text(ui::find(dialog, kWidthUnit)), u"inch");
            } else {
              EXPECT_EQ(ui::text(ui::find(dialog, kWidthRange)), u"&Width (90.0 - 304.8 mm):");
              EXPECT_EQ(ui::text(ui::find(dialog, kHeightRange)), u"&Height (127.0 - 431.8 mm):");
              EXPECT_EQ(ui::text(ui::find(dialog, kWidthUnit)), u"mm");
            }
            ASSERT_TRUE(ui::enter_text(ui::find(dialog, kWidth), c.width));
            ASSERT_TRUE(ui::enter_text(ui::find(dialog, kHeight), c.height));
            // The width's up-down steps one unit shown each way, whatever
            // came before.
            for (const auto& [up, shown] : c.steps) {
              ASSERT_TRUE(ui::spin(ui::find(dialog, kWidthSpin), up));
              EXPECT_EQ(ui::text(ui::find(dialog, kWidth)), shown) << up;
            }
            if (!c.inches) {
              EXPECT_TRUE(ui::write_png(dialog, png_path("custom-size-dialog.png")));
            }
            EXPECT_TRUE(ui::click(ui::find(dialog, kOk)));
          });
          choose(sheet, kPaperSize, u"Custom Size");
          EXPECT_TRUE(opened);
          EXPECT_EQ(ui::text(ui::find(sheet, kPaperSize)), c.shown);
          EXPECT_TRUE(ui::state(ui::find(sheet, kCustomSizeButton)).visible);
          EXPECT_TRUE(ui::press_ok(sheet));
        },
        &answer);
    EXPECT_EQ(answer, CPSUI_OK);
    EXPECT_TRUE(morva::platform::message_box_log().empty());
    EXPECT_EQ(dm(devmode)->dmPaperSize, 256);
    EXPECT_EQ(dm(devmode)->dmPaperWidth, c.dm_width) << c.inches;
    EXPECT_EQ(dm(devmode)->dmPaperLength, c.dm_length) << c.inches;
  }
}

// Out of range, wider than high: each is said once, the dialog stays open
// and the sides it keeps are the ones that passed.
TEST_F(DocumentPages, CustomSizeRefusesWhatDoesNotFit) {
  const auto devmode = document_sheet([&](HWND sheet) {
    ui::script_modal([&](HWND dialog) {
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kWidth), u"50"));
      ui::focus(ui::find(dialog, kHeight));
      ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
      EXPECT_EQ(morva::platform::message_box_log()[0].text, u"Width must lie between 90.0 and 304.8.");
      EXPECT_NE(ui::text(ui::find(dialog, kWidth)), u"50");
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kWidth), u"300"));
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kHeight), u"200"));
      ui::click(ui::find(dialog, kOk));
      ASSERT_EQ(morva::platform::message_box_log().size(), 2u);
      EXPECT_EQ(morva::platform::message_box_log()[1].text,
                u"The width is greater than the height: the two sides are exchanged.");
      EXPECT_EQ(ui::text(ui::find(dialog, kWidth)), u"200.0");
      EXPECT_EQ(ui::text(ui::find(dialog, kHeight)), u"300.0");
      EXPECT_TRUE(ui::click(ui::find(dialog, kOk)));
    });
    choose(sheet, kPaperSize, u"Custom Size");
    // The button opens the dialog again; Cancel there keeps the size.
    ui::script_modal([&](HWND dialog) {
      EXPECT_EQ(ui::text(ui::find(dialog, kWidth)), u"200.0");
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kWidth), u"250"));
      EXPECT_TRUE(ui::click(ui::find(dialog, kCancel)));
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kCustomSizeButton)));
    EXPECT_FALSE(ui::text(ui::find(sheet, kSummary)).empty());
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_EQ(dm(devmode)->dmPaperSize, 256);
  EXPECT_EQ(dm(devmode)->dmPaperWidth, 2000);
  EXPECT_EQ(dm(devmode)->dmPaperLength, 3000);
}

// Margins kept per paper: typed margins are checked against the range and
// against the paper, and OK keeps them for the next time.
TEST_F(DocumentPages, MarginsOutsideThePaperAreRefusedWithAWarning) {
  constexpr INT kMargins = 1354, kOwn = 1658, kLeft = 1666, kRight = 1681, kTop = 1676;
  document_sheet([&](HWND sheet) {
    ui::script_modal([&](HWND dialog) {
      EXPECT_EQ(ui::state(ui::find(dialog, kOwn)).check, BST_UNCHECKED);
      EXPECT_EQ(ui::text(ui::find(dialog, 1361)), u"A4");
      ASSERT_TRUE(ui::click(ui::find(dialog, kOwn)));
      EXPECT_EQ(ui::text(ui::find(dialog, kLeft)), u"4.6");
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kLeft), u"120"));
      ASSERT_TRUE(ui::focus(ui::find(dialog, kTop)));
      EXPECT_TRUE(morva::platform::message_box_log().empty());
      // Beyond the range, then inside it but with no room left on A4.
      const std::pair<std::u16string, std::u16string> refused[] = {
          {u"151", u"Right margin must lie between 0.0 and 150.0."},
          {u"100", u"These margins leave no room for printing on the paper."}};
      for (const auto& [typed, message] : refused) {
        morva::platform::reset_message_boxes();
        ASSERT_TRUE(ui::enter_text(ui::find(dialog, kRight), typed));
        ui::focus(ui::find(dialog, kTop));
        ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
        EXPECT_EQ(morva::platform::message_box_log()[0].text, message);
        EXPECT_EQ(ui::text(ui::find(dialog, kRight)), u"4.6");
      }
      // Each entry's edge is shown by its icon.
      for (INT icon : {1661, 1662, 1663, 1664})
        EXPECT_NE(SendMessageW(ui::find(dialog, icon), STM_GETICON, 0, 0), 0) << icon;
      EXPECT_TRUE(ui::write_png(dialog, png_path("paper-area-sheet.png")));
      morva::platform::reset_message_boxes();
      EXPECT_TRUE(ui::press_ok(dialog));
      EXPECT_TRUE(morva::platform::message_box_log().empty());
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kMargins)));
    ui::script_modal([&](HWND dialog) {
      EXPECT_EQ(ui::state(ui::find(dialog, kOwn)).check, BST_CHECKED);
      EXPECT_EQ(ui::text(ui::find(dialog, kLeft)), u"120.0");
      ui::press_cancel(dialog);
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kMargins)));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
}

// The up-downs step their own margin by one unit shown, up widening it, in
// millimetres and in inches, stop at the range's ends, and undo a step that
// leaves no room on the paper. A second opening starts from the margins,
// not from the steps of the first.
TEST_F(DocumentPages, MarginUpDownsStepTheirOwnMarginByTheUnitShown) {
  constexpr INT kMargins = 1354, kOwn = 1658, kLeft = 1666, kLeftSpin = 1667, kRight = 1681, kRightSpin = 1682,
                kTopSpin = 1677, kMetricButton = 1674, kInchButton = 1690, kLeftUnit = 1668, kLeftRange = 1665,
                kBottomRange = 1685;
  auto spin = [](HWND dialog, INT id, bool up, INT times = 1) {
    for (INT i = 0; i < times; ++i) ASSERT_TRUE(ui::spin(ui::find(dialog, id), up));
  };
  document_sheet([&](HWND sheet) {
    ui::script_modal([&](HWND dialog) {
      ASSERT_TRUE(ui::click(ui::find(dialog, kOwn)));
      EXPECT_EQ(ui::text(ui::find(dialog, kLeft)), u"4.6");
      EXPECT_EQ(ui::text(ui::find(dialog, kLeftUnit)), u"mm");
      EXPECT_EQ(ui::text(ui::find(dialog, kLeftRange)), u"&Left Margin (0.0 - 150.0 mm):");
      const std::pair<bool, std::u16string> steps[] = {
          {false, u"4.5"}, {false, u"4.4"}, {true, u"4.5"}, {true, u"4.6"}, {true, u"4.7"}, {false, u"4.6"}};
      for (const auto& [up, shown] : steps) {
        spin(dialog, kLeftSpin, up);
        EXPECT_EQ(ui::text(ui::find(dialog, kLeft)), shown) << up;
      }
      // Another margin's up-down leaves this one alone.
      spin(dialog, kTopSpin, true);
      EXPECT_EQ(ui::text(ui::find(dialog, kLeft)), u"4.6");
      // The range's lower end holds.
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kLeft), u"0.1"));
      ASSERT_TRUE(ui::focus(ui::find(dialog, kRight)));
      spin(dialog, kLeftSpin, false, 3);
      EXPECT_EQ(ui::text(ui::find(dialog, kLeft)), u"0.0");
      // In inches a step is a hundredth of an inch, and the labels say so.
      ASSERT_TRUE(ui::click(ui::find(dialog, kInchButton)));
      EXPECT_EQ(ui::text(ui::find(dialog, kLeftUnit)), u"inch");
      EXPECT_EQ(ui::text(ui::find(dialog, kLeftRange)), u"&Left Margin (0.00 - 5.91 inch):");
      EXPECT_EQ(ui::text(ui::find(dialog, kBottomRange)), u"&Bottom Margin (0.00 - 5.91 inch):");
      EXPECT_EQ(ui::text(ui::find(dialog, kRight)), u"0.18");
      spin(dialog, kRightSpin, true);
      EXPECT_EQ(ui::text(ui::find(dialog, kRight)), u"0.19");
      spin(dialog, kRightSpin, false, 2);
      EXPECT_EQ(ui::text(ui::find(dialog, kRight)), u"0.17");
      ASSERT_TRUE(ui::click(ui::find(dialog, kMetricButton)));
      EXPECT_EQ(ui::text(ui::find(dialog, kLeftUnit)), u"mm");
      EXPECT_EQ(ui::text(ui::find(dialog, kRight)), u"4.3");
      // Wide margins: the step that leaves no room is undone and said.
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kLeft), u"120"));
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kRight), u"80"));
      ASSERT_TRUE(ui::focus(ui::find(dialog, kLeft)));
      morva::platform::reset_message_boxes();
      std::u16string before;
      for (INT i = 0; i < 400 && morva::platform::message_box_log().empty(); ++i) {
        before = ui::text(ui::find(dialog, kRight));
        spin(dialog, kRightSpin, true);
      }
      ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
      EXPECT_EQ(morva::platform::message_box_log()[0].text, u"These margins leave no room for printing on the paper.");
      EXPECT_EQ(ui::text(ui::find(dialog, kRight)), before);
      morva::platform::reset_message_boxes();
      spin(dialog, kRightSpin, false);
      EXPECT_TRUE(morva::platform::message_box_log().empty());
      auto number = [](const std::u16string& t) { return std::stod(std::string(t.begin(), t.end())); };
      EXPECT_LT(number(ui::text(ui::find(dialog, kRight))), number(before));
      ui::press_cancel(dialog);
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kMargins)));
    ui::script_modal([&](HWND dialog) {
      ASSERT_TRUE(ui::click(ui::find(dialog, kOwn)));
      spin(dialog, kLeftSpin, true);
      EXPECT_EQ(ui::text(ui::find(dialog, kLeft)), u"4.7");
      ui::press_cancel(dialog);
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kMargins)));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
}

// Where OK of the margin dialog keeps the margins follows the window that
// hosts the sheet: the user's store (the margin place 463 says 1) for an
// application's sheet and for the printer folder's preferences window (its
// caption says so), the printer's own otherwise.
TEST_F(DocumentPages, MarginsAreKeptWhereTheHostWindowSays) {
  constexpr INT kMargins = 1354, kOwn = 1658;
  struct Case {
    const char* what;
    std::u16string title;  // what the caller names the sheet by
    DWORD mode;
    LONG place;
  } const cases[] = {
      {"an application's sheet", kDemoPrinter, DM_COPY | DM_PROMPT, 1},
      {"the printer folder's preferences", std::u16string(kDemoPrinter) + u" Printing Preferences",
       DM_COPY | DM_PROMPT | DM_USER_DEFAULT, 1},
      {"the printer's own sheet", kDemoPrinter, DM_COPY | DM_PROMPT | DM_USER_DEFAULT, 0},
  };
  HMODULE ui_dll = LoadLibraryW(u"morvaui.dll");
  ASSERT_NE(ui_dll, nullptr);
  auto sheets = morva_proc_as<PFNPROPSHEETUI>(GetProcAddress(ui_dll, "DrvDocumentPropertySheets"));
  ASSERT_NE(sheets, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::reset();
    HWND folder = CreateWindowExW(0, u"STATIC", u"Printers", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                  nullptr);
    std::vector<BYTE> out(kShortDevmode, 0);
    std::u16string title = c.title;
    DOCUMENTPROPERTYHEADER header{sizeof header, 0, host_.printer(), title.data(), nullptr,
                                  reinterpret_cast<PDEVMODEW>(out.data()), kShortDevmode, c.mode};
    ui::script_modal([&](HWND sheet) {
      ui::script_modal([&](HWND dialog) {
        ASSERT_TRUE(ui::click(ui::find(dialog, kOwn)));
        ui::press_ok(dialog);
      });
      ASSERT_TRUE(ui::click(ui::find(sheet, kMargins)));
      ui::press_ok(sheet);
    });
    DWORD result = 0;
    CommonPropertySheetUIW(folder, sheets, reinterpret_cast<LPARAM>(&header), &result);
    EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
    EXPECT_EQ(out[1534], c.place);
    DestroyWindow(folder);
  }
  FreeLibrary(ui_dll);
}

// The margins button opens the nested sheet of the printing area at its
// margin page; its edge-to-edge page switches setting 383, after which the
// margins shown are none, and OK hands the choice back to the paper page.
TEST_F(DocumentPages, MarginsButtonOpensThePrintingAreaSheet) {
  constexpr INT kMargins = 1354, kLeft = 1666, kWithMargins = 3435, kEdgeToEdge = 3436, kNote = 3434,
                kEdgeIcon = 3431;
  document_sheet([&](HWND sheet) {
    ui::script_modal([&](HWND area) {
      EXPECT_EQ(ui::text(area), u"Margins and Printing Area");
      HWND tabs = GetDlgItem(area, IDC_PS_TABCONTROL);
      EXPECT_EQ(ui::items(tabs),
                (std::vector<std::u16string>{u"Image Options", u"Printing Area", u"Paper Margins", u"Pattern"}));
      EXPECT_EQ(ui::state(tabs).selection, 2);
      EXPECT_EQ(ui::text(ui::find(area, kLeft)), u"4.2");
      ASSERT_TRUE(ui::select(tabs, 1));
      EXPECT_EQ(ui::state(ui::find(area, kWithMargins)).check, BST_CHECKED);
      EXPECT_NE(ui::text(ui::find(area, kNote)).find(u"Edge to edge"), std::u16string::npos);
      EXPECT_TRUE(ui::state(ui::find(area, kEdgeIcon)).visible);
      ASSERT_TRUE(ui::click(ui::find(area, kEdgeToEdge)));
      EXPECT_EQ(ui::state(ui::find(area, kWithMargins)).check, BST_UNCHECKED);
      EXPECT_TRUE(ui::write_png(area, png_path("printing-area-page.png")));
      ASSERT_TRUE(ui::select(tabs, 0));
      EXPECT_EQ(ui::text(ui::find(area, 1202)), u"Horizontal Shift (0 - 19 mm):");
      EXPECT_TRUE(ui::write_png(area, png_path("image-options-page.png")));
      ASSERT_TRUE(ui::select(tabs, 2));
      EXPECT_EQ(ui::text(ui::find(area, kLeft)), u"0.0");
      // The pattern page's cell size: range and unit labels in the unit
      // chosen by its own millimetre/inch pair.
      constexpr INT kCellWidthRange = 2773, kCellWidthUnit = 2776, kCellWidth = 2774, kCellInch = 2785;
      ASSERT_TRUE(ui::select(tabs, 3));
      EXPECT_EQ(ui::text(ui::find(area, kCellWidthUnit)), u"mm");
      EXPECT_EQ(ui::text(ui::find(area, kCellWidthRange)), u"Cell Width (1.0 - 20.0 mm):");
      EXPECT_EQ(ui::text(ui::find(area, kCellWidth)), u"1.0");
      ASSERT_TRUE(ui::click(ui::find(area, kCellInch)));
      EXPECT_EQ(ui::text(ui::find(area, kCellWidthUnit)), u"inch");
      EXPECT_EQ(ui::text(ui::find(area, kCellWidthRange)), u"Cell Width (0.04 - 0.79 inch):");
      EXPECT_EQ(ui::text(ui::find(area, kCellWidth)), u"0.04") << "1.0 mm in hundredths of an inch";
      // The labels' texts fit their controls.
      for (INT label : {kCellWidthRange, 2777}) {
        HWND control = ui::find(area, label);
        RECT r{};
        GetClientRect(control, &r);
        HDC dc = GetDC(control);
        HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
        const std::u16string text = ui::text(control);
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<INT>(text.size()), &extent);
        SelectObject(dc, old_font);
        ReleaseDC(control, dc);
        EXPECT_LE(extent.cx, r.right) << label;
      }
      EXPECT_TRUE(ui::write_png(area, png_path("pattern-page.png")));
      ASSERT_TRUE(ui::click(ui::find(area, 2782)));
      EXPECT_TRUE(ui::press_ok(area));
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kMargins)));
    // Opened again, the sheet shows what the first one handed back.
    ui::script_modal([&](HWND area) {
      ASSERT_TRUE(ui::select(GetDlgItem(area, IDC_PS_TABCONTROL), 1));
      EXPECT_EQ(ui::state(ui::find(area, kEdgeToEdge)).check, BST_CHECKED);
      EXPECT_TRUE(ui::press_cancel(area));
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kMargins)));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_TRUE(morva::platform::message_box_log().empty());
}

// Without the fixed zoom the zoom is the one that fits the paper onto the
// output paper; switching the fixed zoom on starts it at 100 % in the edit.
TEST_F(DocumentPages, ZoomFollowsTheOutputPaperUntilFixed) {
  constexpr INT kOutput = 1008, kZoom = 1010, kFixed = 1184, kPagesPerSheet = 1351;
  document_sheet([&](HWND sheet) {
    EXPECT_EQ(ui::text(ui::find(sheet, kZoom)), u"100");
    // A4 onto Letter: the shorter paper takes the page at 94 %.
    choose(sheet, kOutput, u"Letter");
    EXPECT_EQ(ui::text(ui::find(sheet, kZoom)), u"94");
    choose(sheet, kOutput, u"Same as Paper Size");
    EXPECT_EQ(ui::text(ui::find(sheet, kZoom)), u"100");
    choose(sheet, kOutput, u"Letter");
    ASSERT_TRUE(ui::click(ui::find(sheet, kFixed)));
    EXPECT_EQ(ui::text(ui::find(sheet, kZoom)), u"100");
    EXPECT_TRUE(ui::state(ui::find(sheet, kZoom)).focused);
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kZoom), u"150"));
    ASSERT_TRUE(ui::focus(ui::find(sheet, kPagesPerSheet)));
    EXPECT_EQ(ui::text(ui::find(sheet, kZoom)), u"150");
    // The row reads "[x] Fixed Zoom  Zoom: [150] %": the switch, the
    // zoom's label, its entry and the percent sign, left to right.
    EXPECT_EQ(ui::text(ui::find(sheet, kFixed)), u"Fi&xed Zoom");
    EXPECT_EQ(ui::text(ui::find(sheet, 1177)), u"&Zoom:");
    LONG left = -1;
    for (INT id : {kFixed, 1177, kZoom, 1185}) {
      RECT r{};
      GetWindowRect(ui::find(sheet, id), &r);
      EXPECT_GE(r.left, left) << id;
      left = r.right;
    }
    EXPECT_EQ(ui::items(ui::find(sheet, kPagesPerSheet)), (std::vector<std::u16string>{u"1", u"2", u"4"}));
    choose(sheet, kPagesPerSheet, u"2");
    EXPECT_TRUE(ui::write_png(sheet, png_path("paper-page.png")));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_TRUE(morva::platform::message_box_log().empty());
}

// Choosing a job type that needs details opens its detail dialog; the
// button beside the list opens it again and hides for a job type without.
TEST_F(DocumentPages, JobTypeOpensItsDetailDialog) {
  constexpr INT kJobType = 3846, kDetails = 3848, kHeading = 1555, kIdentifier = 1549;
  struct Case {
    std::u16string job_type;
    std::u16string heading;
  } const cases[] = {{u"Locked Print", u"Locked print: enter the identifier and its code."},
                     {u"Timed Print", u"Timed print: enter the hour and minute."}};
  for (const Case& c : cases) {
    ui::reset();
    int opened = 0;
    std::u16string heading;
    document_sheet([&](HWND sheet) {
      EXPECT_FALSE(ui::state(ui::find(sheet, kDetails)).visible);
      auto details = [&](HWND dialog) {
        ++opened;
        heading = ui::text(ui::find(dialog, kHeading));
        if (HWND identifier = ui::find(dialog, kIdentifier)) ui::enter_text(identifier, u"A17");
        EXPECT_TRUE(ui::click(ui::find(dialog, kOk)));
      };
      ui::script_modal(details);
      choose(sheet, kJobType, c.job_type);
      EXPECT_EQ(opened, 1);
      EXPECT_TRUE(ui::state(ui::find(sheet, kDetails)).visible);
      ui::script_modal(details);
      ASSERT_TRUE(ui::click(ui::find(sheet, kDetails)));
      EXPECT_EQ(opened, 2);
      choose(sheet, kJobType, u"Normal Print");
      EXPECT_EQ(opened, 2);
      EXPECT_FALSE(ui::state(ui::find(sheet, kDetails)).visible);
      EXPECT_TRUE(ui::press_ok(sheet));
    });
    EXPECT_EQ(heading, c.heading);
  }
}

// The switch's text must be entered before the page is left or a dialog
// opens; the copies count is kept within its range.
TEST_F(DocumentPages, DetailPageKeepsTheRequiredTextAndTheCopiesRange) {
  constexpr INT kDetailsTab = 3, kSwitch = 3292, kText = 3294, kUnitButton = 3313, kSelector = 3300, kCopies = 1010;
  const std::u16string required = u"Secure Print is switched on, so PIN must be entered.";
  document_sheet([&](HWND sheet) {
    HWND tabs = GetDlgItem(sheet, IDC_PS_TABCONTROL);
    ASSERT_TRUE(ui::select(tabs, kDetailsTab));
    EXPECT_FALSE(ui::state(ui::find(sheet, kText)).enabled);
    ASSERT_TRUE(ui::click(ui::find(sheet, kSwitch)));
    EXPECT_TRUE(ui::state(ui::find(sheet, kText)).enabled);
    // Neither another page nor the size-unit dialog while the text is empty.
    ui::select(tabs, 0);
    ui::click(ui::find(sheet, kUnitButton));
    ASSERT_EQ(morva::platform::message_box_log().size(), 2u);
    for (const auto& box : morva::platform::message_box_log()) EXPECT_EQ(box.text, required);
    EXPECT_TRUE(ui::state(ui::find(sheet, kText)).focused);
    EXPECT_TRUE(ui::state(ui::find(sheet, kSelector)).visible);
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kText), u"4711"));
    ui::focus(ui::find(sheet, kSelector));
    EXPECT_EQ(ui::text(ui::find(sheet, kText)), u"4711");
    // The copies count shows with its detail; beyond its range it is said
    // with whole-number bounds and not kept.
    HWND selector = ui::find(sheet, kSelector);
    const auto rows = ui::items(selector);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].rfind(u"Copies by Driver", 0) == 0) ui::select(selector, static_cast<INT>(i));
    ASSERT_TRUE(ui::state(ui::find(sheet, kCopies)).visible);
    EXPECT_FALSE(ui::state(ui::find(sheet, kCopies)).enabled);
    choose(sheet, 3303, u"On");
    ASSERT_TRUE(ui::state(ui::find(sheet, kCopies)).enabled);
    morva::platform::reset_message_boxes();
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kCopies), u"1000"));
    ui::focus(selector);
    ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
    EXPECT_EQ(morva::platform::message_box_log()[0].text, u"Copies must lie between 1 and 999.");
    EXPECT_EQ(ui::text(ui::find(sheet, kCopies)), u"1");
    EXPECT_TRUE(ui::write_png(sheet, png_path("detail-page-required-text.png")));
    morva::platform::reset_message_boxes();
    EXPECT_EQ(ui::text(ui::find(sheet, kText)), u"4711");
    ASSERT_TRUE(ui::select(tabs, 0));
    EXPECT_TRUE(morva::platform::message_box_log().empty());
    EXPECT_TRUE(ui::press_ok(sheet));
  });
}

// The copies entry takes digits alone: a pasted sign, blank or letter
// makes the text a number beyond the range, which is said and not kept.
TEST_F(DocumentPages, CopiesTakeDigitsAlone) {
  constexpr INT kDetailsTab = 3, kSelector = 3300, kCopies = 1010;
  struct Case {
    std::u16string typed;
    bool refused;
    std::u16string shown;
  } const cases[] = {
      {u"12", false, u"12"}, {u"+5", true, u"12"}, {u"-3", true, u"12"}, {u"1 2", true, u"12"}, {u"7x", true, u"12"},
  };
  document_sheet([&](HWND sheet) {
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kDetailsTab));
    HWND selector = ui::find(sheet, kSelector);
    const auto rows = ui::items(selector);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].rfind(u"Copies by Driver", 0) == 0) ui::select(selector, static_cast<INT>(i));
    choose(sheet, 3303, u"On");
    for (const Case& c : cases) {
      SCOPED_TRACE(morva::u16_to_utf8(c.typed));
      morva::platform::reset_message_boxes();
      // Pasted: the entry lets only digits be typed.
      HWND copies = ui::find(sheet, kCopies);
      ASSERT_TRUE(ui::focus(copies));
      SendMessageW(copies, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed.c_str()));
      ui::focus(selector);
      const auto boxes = morva::platform::message_box_log();
      ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
      if (c.refused) {
        EXPECT_EQ(boxes[0].text, u"Copies must lie between 1 and 999.");
      }
      EXPECT_EQ(ui::text(ui::find(sheet, kCopies)), c.shown);
    }
    EXPECT_TRUE(ui::press_ok(sheet));
  });
}

// The switch's text takes printable single bytes only and may not be blank:
// a blank or an accented text is refused with the field's message when the
// field is left, a plain one is kept.
TEST_F(DocumentPages, RequiredTextRefusesBlankAndUnlistedCharacters) {
  constexpr INT kDetailsTab = 3, kSwitch = 3292, kText = 3294, kSelector = 3300;
  document_sheet([&](HWND sheet) {
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kDetailsTab));
    ASSERT_TRUE(ui::click(ui::find(sheet, kSwitch)));
    for (const std::u16string typed : {u"   ", u"caf\u00e9"}) {
      morva::platform::reset_message_boxes();
      ASSERT_TRUE(ui::enter_text(ui::find(sheet, kText), typed));
      ui::focus(ui::find(sheet, kSelector));
      ASSERT_EQ(morva::platform::message_box_log().size(), 1u) << std::string(typed.begin(), typed.end());
      EXPECT_TRUE(ui::state(ui::find(sheet, kText)).focused);
    }
    morva::platform::reset_message_boxes();
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kText), u"Room 4"));
    ui::focus(ui::find(sheet, kSelector));
    EXPECT_TRUE(morva::platform::message_box_log().empty());
    EXPECT_EQ(ui::text(ui::find(sheet, kText)), u"Room 4");
    EXPECT_TRUE(ui::press_ok(sheet));
  });
}

// The detail page's size-unit dialog: the length shows its range and unit
// in the unit in use and steps by its up-down; a forced unit locks the
// unit buttons on it, "As Chosen" frees them again.
TEST_F(DocumentPages, SizeUnitDialogFollowsTheUnitAndItsLock) {
  constexpr INT kDetailsTab = 3, kUnitButton = 3313, kLength = 3821, kLengthSpin = 3823, kRange = 3824,
                kUnit = 3825, kMetric = 3826, kInch = 3827, kForced = 4835, kSheets = 4831;
  bool opened = false;
  document_sheet([&](HWND sheet) {
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kDetailsTab));
    ui::script_modal([&](HWND dialog) {
      opened = true;
      EXPECT_EQ(ui::text(ui::find(dialog, kUnit)), u"mm");
      EXPECT_EQ(ui::text(ui::find(dialog, kLength)), u"0.0");
      const std::u16string range = ui::text(ui::find(dialog, kRange));
      EXPECT_NE(range.find(u"50.0"), std::u16string::npos) << std::string(range.begin(), range.end());
      ASSERT_TRUE(ui::spin(ui::find(dialog, kLengthSpin), true));
      EXPECT_EQ(ui::text(ui::find(dialog, kLength)), u"0.1");
      ASSERT_TRUE(ui::click(ui::find(dialog, kInch)));
      EXPECT_EQ(ui::text(ui::find(dialog, kUnit)), u"inch");
      // A forced unit locks the unit buttons and the length it applies to.
      choose(dialog, kForced, u"Millimetres");
      EXPECT_FALSE(ui::state(ui::find(dialog, kInch)).enabled);
      EXPECT_FALSE(ui::state(ui::find(dialog, kLength)).enabled);
      EXPECT_EQ(ui::state(ui::find(dialog, kMetric)).check, BST_CHECKED);
      EXPECT_EQ(ui::text(ui::find(dialog, kUnit)), u"mm");
      choose(dialog, kForced, u"As Chosen");
      EXPECT_TRUE(ui::state(ui::find(dialog, kInch)).enabled);
      EXPECT_TRUE(ui::state(ui::find(dialog, kLength)).enabled);
      // The pictures beside the two values: a stack of white sheets, a
      // yellow ruler; the dialog shows through around them.
      const auto sheets = morva::sheet_pictures::show(dialog, ui::find(dialog, 3829), png_path("size-unit-sheets.png"));
      const auto ruler = morva::sheet_pictures::show(dialog, ui::find(dialog, 4833), png_path("size-unit-ruler.png"));
      EXPECT_TRUE(sheets.any(RGB(255, 255, 255)));
      EXPECT_TRUE(ruler.any(RGB(240, 205, 40)));
      for (const auto* shown : {&sheets, &ruler}) {
        ASSERT_GT(shown->width, 0);
        EXPECT_FALSE(shown->any(RGB(255, 0, 255))) << "the key colour is see-through";
        EXPECT_EQ(shown->at(0, shown->height - 1), GetSysColor(COLOR_BTNFACE));
      }
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kSheets), u"7"));
      ASSERT_TRUE(ui::focus(ui::find(dialog, kLength)));
      EXPECT_TRUE(ui::write_png(dialog, png_path("size-unit-dialog.png")));
      EXPECT_TRUE(ui::click(ui::find(dialog, kOk)));
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kUnitButton)));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_TRUE(opened);
  EXPECT_TRUE(morva::platform::message_box_log().empty());
}

// The detail page's selector lists the model's detail settings with their
// values; the drop-down beside it edits the one selected.
TEST_F(DocumentPages, DetailSelectorEditsTheSelectedSetting) {
  constexpr INT kDetailsTab = 3, kSelector = 3300, kSelected = 3303, kSelectedLabel = 3304;
  LONG answer = 0;
  document_sheet(
      [&](HWND sheet) {
        ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kDetailsTab));
        HWND selector = ui::find(sheet, kSelector);
        const std::vector<std::u16string> rows = {u"Copies by Driver\tOff", u"Image Compression\tJPEG",
                                                  u"Crop Images to Clip\tOff"};
        EXPECT_EQ(ui::items(selector), rows);
        EXPECT_FALSE(ui::state(ui::find(sheet, kSelected)).visible);
        ASSERT_TRUE(ui::select(selector, 1));
        EXPECT_TRUE(ui::state(ui::find(sheet, kSelected)).visible);
        EXPECT_EQ(ui::text(ui::find(sheet, kSelectedLabel)), u"Image Compression:");
        EXPECT_EQ(ui::items(ui::find(sheet, kSelected)), (std::vector<std::u16string>{u"None", u"Run Length", u"JPEG"}));
        choose(sheet, kSelected, u"Run Length");
        EXPECT_EQ(ui::items(selector)[1], u"Image Compression\tRun Length");
        ASSERT_TRUE(ui::select(selector, 2));
        EXPECT_EQ(ui::text(ui::find(sheet, kSelected)), u"Off");
        EXPECT_TRUE(ui::write_png(sheet, png_path("detail-settings-page.png")));
        EXPECT_TRUE(ui::press_ok(sheet));
      },
      &answer);
  EXPECT_EQ(answer, CPSUI_OK);
}

// The demo model with tray 1's place on the device picture: the tip of
// tray 1 covers the picture while its place setting (4609) holds 1.
class TrayTipPages : public ::testing::Test {
 protected:
  void SetUp() override {
    nlohmann::json d = morva::sheet_pictures::demo_model();
    auto& records = d["main"]["records"];
    auto count = [&](int kind) {
      int n = 0;
      for (const auto& r : records) n += r.value("kind", 0) == kind ? 1 : 0;
      return n;
    };
    const int dimension = count(17) + 1, choice = count(14) + 1;
    records.push_back({{"kind", 17}, {"first", {0, 0}}, {"second", {3000, 3000}}});
    records.push_back({{"kind", 4}, {"id", 4609}, {"name", "Tray 1 Place"}, {"default", 1}, {"choices", {choice}}});
    records.push_back(
        {{"kind", 14}, {"name", "Fitted"}, {"value", {{"type", 1}, {"value", 1}}}, {"dimension", dimension}});
    const std::string folder = root_.file("tray_model");
    ASSERT_EQ(morva::sheet_pictures::write_model(d, folder), "");
    std::string error;
    ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error, folder)) << error;
    ui::reset();
    morva::platform::reset_message_boxes();
    ASSERT_TRUE(host_.open(kDemoPrinter, &error)) << error;
  }
  void TearDown() override {
    ui::reset();
    host_.close();
  }
  morva::test::TempRoot root_;
  morva::sheet_pictures::SheetHost host_;
};

// Over the paper page's device picture the tip names the paper of tray 1.
TEST_F(TrayTipPages, DevicePictureTipNamesTheTraysPaper) {
  constexpr INT kDevicePicture = 1187;
  host_.document_sheet(
      [&](HWND sheet) {
        HWND picture = ui::find(sheet, kDevicePicture);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(ui::hover(picture), u"A4");
        EXPECT_TRUE(ui::write_png(sheet, png_path("paper-page-tray-tip.png")));
        EXPECT_TRUE(ui::press_ok(sheet));
      },
      nullptr, kShortDevmode, nullptr);
}

}  // namespace
