// The demo printer's document and device sheets as the spooler and
// applications open them: morvaui's exports run by the common
// property-sheet component, driven through the window system like a user.
// Paper size, orientation and two-sided printing are changed through the
// controls, a rule conflict is answered both ways, OK hands the DEVMODE
// back, Cancel restores, and the device sheet's settings are read by a
// second process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <algorithm>

#include "child_process.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "printer_dc.h"
#include "sheet_picture_host.h"
#include "gfx_demo.h"
#include "settings/database/ddd_file.h"
#include "settings/devmode/driver_devmode.h"
#include "settings/items/item_access.h"
#include "settings/stores/printer_settings.h"
#include "sheet_ui_fixture.h"
#include "temp_root.h"
#include "win/commdlg.h"
#include "win/spooler.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;
using morva::gfx_demo::kDemoPrinter;

constexpr DWORD kShortDevmode = 1604;

// Page tabs of the document sheet and the controls the tests use.
constexpr INT kPaperTab = 0, kColourTab = 1, kDetailsTab = 3;
constexpr INT kOptionsTab = 1;  // of the device sheet
constexpr INT kPaperSize = 1006, kPortrait = 3836, kLandscape = 3837, kTwoSided = 1766;
constexpr INT kColourMode = 1079, kDeviceFonts = 3311, kAsBitmaps = 3140;
constexpr INT kOptionList = 1046, kOptionValue = 3742;  // of the device sheet's options page

LONG setting(void* devmode, void* printer_data, WORD ddmid) {
  return morva::test::SettingNumber(devmode, printer_data, ddmid);
}

// Selects the item of a drop-down list whose text begins with `prefix`.
// (A change the sheet refuses shows the old item again.)
void choose(HWND sheet, INT id, const std::u16string& prefix) {
  HWND list = ui::find(sheet, id);
  ASSERT_NE(list, nullptr) << id;
  const auto items = ui::items(list);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].rfind(prefix, 0) == 0) {
      ui::select(list, static_cast<INT>(i));
      return;
    }
  ADD_FAILURE() << "no item starting with the wanted text in control " << id;

}

std::u16string shown(HWND sheet, INT id) { return ui::text(ui::find(sheet, id)); }

// Selects the options list's row of the duplex unit, as a user does before
// choosing its value in the drop-down below.
void select_duplex_row(HWND sheet) {
  HWND list = ui::find(sheet, kOptionList);
  ASSERT_NE(list, nullptr);
  const auto rows = ui::items(list);
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [](const std::u16string& r) { return r.rfind(u"Duplex Unit\t", 0) == 0; });
  ASSERT_NE(row, rows.end());
  ASSERT_TRUE(ui::select(list, static_cast<INT>(row - rows.begin())));
}

class PrinterSheets : public morva::test::SheetUiTest {
 protected:
  struct Outcome {
    LONG answer = 0;
    DWORD result = 0;
    std::vector<BYTE> devmode;
  };
  // Opens the document sheet for an application asking for a DEVMODE; the
  // script acts on the sheet.
  Outcome document_sheet(ui::ModalScript script, DWORD out_size = kShortDevmode, DWORD fMode = DM_COPY | DM_PROMPT,
                         const DEVMODEW* input = nullptr) {
    Outcome o;
    o.devmode.assign(kShortDevmode, 0xEE);
    o.answer = run_document_sheet(std::move(script), o.devmode.data(), out_size, input, fMode, &o.result);
    return o;
  }
  Outcome device_sheet(ui::ModalScript script, WORD flags = 0) {
    Outcome o;
    o.answer = run_device_sheet(std::move(script), flags, &o.result);
    return o;
  }
  // A setting of a DEVMODE the sheet returned, read in the driver's full form.
  LONG returned(const Outcome& o, WORD ddmid) {
    std::vector<BYTE> full(5988);
    std::memcpy(full.data(), o.devmode.data(), kShortDevmode);
    std::vector<BYTE> block(kPrinterDataBlockSize);
    return setting(full.data(), block.data(), ddmid);
  }
  // The printer's stored settings as a fresh load reads them.
  LONG stored(WORD ddmid) { return stored_number(ddmid); }
};

TEST_F(PrinterSheets, PaperOrientationAndTwoSidedChangedThroughTheControlsComeBackWithOk) {
  const Outcome o = document_sheet([](HWND sheet) {
    // The first page shows the printer's defaults.
    EXPECT_EQ(shown(sheet, kPaperSize).rfind(u"A4", 0), 0u);
    EXPECT_EQ(ui::state(ui::find(sheet, kPortrait)).check, BST_CHECKED);
    EXPECT_EQ(shown(sheet, kTwoSided), u"Off");
    // Letter prints in black and white only: the colour mode first.
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kColourTab));
    choose(sheet, kColourMode, u"Black and White");
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kPaperTab));
    choose(sheet, kPaperSize, u"Letter");
    ASSERT_TRUE(ui::click(ui::find(sheet, kLandscape)));
    choose(sheet, kTwoSided, u"Long Edge");
    EXPECT_EQ(shown(sheet, kPaperSize).rfind(u"Letter", 0), 0u);
    EXPECT_EQ(ui::state(ui::find(sheet, kLandscape)).check, BST_CHECKED);
    EXPECT_EQ(ui::state(ui::find(sheet, kPortrait)).check, BST_UNCHECKED);
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_EQ(o.answer, CPSUI_OK);
  EXPECT_EQ(o.result, static_cast<DWORD>(CPSUI_OK));
  EXPECT_TRUE(morva::platform::message_box_log().empty());
  // The DEVMODE a job would be printed with carries the new settings.
  const auto* dm = reinterpret_cast<const DEVMODEW*>(o.devmode.data());
  EXPECT_EQ(dm->dmPaperSize, 1);  // letter
  EXPECT_EQ(std::u16string(dm->dmFormName), u"Letter") << "the form name follows the new paper";
  EXPECT_TRUE(dm->dmFields & DM_FORMNAME);
  EXPECT_EQ(dm->dmOrientation, 2);  // landscape
  EXPECT_EQ(dm->dmDuplex, 2);       // long edge
  EXPECT_EQ(returned(o, 8), 1);
  EXPECT_EQ(returned(o, 7), 2);
  EXPECT_EQ(returned(o, 16), 2);
  EXPECT_EQ(returned(o, 270), 1);
  EXPECT_EQ(o.devmode[kShortDevmode - 1] == 0xEE, false);
}

// Two-sided printing with the manual feed (the caller's DEVMODE asks for
// it) asks; OK moves the paper source to automatic, Cancel leaves both as
// they were.
TEST_F(PrinterSheets, ConflictQuestionAnsweredEachWay) {
  struct Case {
    INT answer;
    LONG two_sided, source;
    std::u16string list_shows;
  } const cases[] = {{IDOK, 2, 7, u"Long Edge"}, {IDCANCEL, 1, 4, u"Off"}};
  for (const Case& c : cases) {
    ui::reset();
    morva::platform::reset_message_boxes();
    morva::platform::script_message_box_answers({c.answer});
    DEVMODEW manual_feed{};
    manual_feed.dmSize = sizeof manual_feed;
    manual_feed.dmSpecVersion = DM_SPECVERSION;
    manual_feed.dmFields = DM_DEFAULTSOURCE;
    manual_feed.dmDefaultSource = 4;  // the manual feed
    const Outcome o = document_sheet(
        [&](HWND sheet) {
          choose(sheet, kTwoSided, u"Long Edge");
          EXPECT_EQ(shown(sheet, kTwoSided), c.list_shows);
          EXPECT_TRUE(ui::press_ok(sheet));
        },
        kShortDevmode, DM_COPY | DM_PROMPT, &manual_feed);
    const auto log = morva::platform::message_box_log();
    ASSERT_EQ(log.size(), 1u) << c.answer;
    EXPECT_EQ(log[0].style, static_cast<UINT>(MB_ICONINFORMATION | MB_OKCANCEL));
    EXPECT_NE(log[0].text.find(u"Two-Sided"), std::u16string::npos);
    EXPECT_EQ(o.answer, CPSUI_OK);
    EXPECT_EQ(returned(o, 16), c.two_sided) << c.answer;
    EXPECT_EQ(returned(o, 13), c.source) << c.answer;
  }
}

TEST_F(PrinterSheets, CancelRestoresAndHandsNothingBack) {
  const Outcome o = document_sheet([](HWND sheet) {
    ASSERT_TRUE(ui::click(ui::find(sheet, kLandscape)));
    EXPECT_TRUE(ui::press_cancel(sheet));
  });
  EXPECT_EQ(o.answer, CPSUI_CANCEL);
  EXPECT_EQ(o.result, static_cast<DWORD>(CPSUI_CANCEL));
  EXPECT_EQ(o.devmode, std::vector<BYTE>(kShortDevmode, 0xEE));
  // Opened again, the sheet shows what was there before.
  document_sheet([](HWND sheet) {
    EXPECT_EQ(ui::state(ui::find(sheet, kPortrait)).check, BST_CHECKED);
    ui::press_cancel(sheet);
  });
}

// Apply, then a dialog opened from a page where a change is cancelled,
// then a change on the page and Cancel: the applied settings are what the
// caller gets, without either cancelled change.
TEST_F(PrinterSheets, CancelAfterApplyAndAChildDialogKeepsOnlyTheAppliedSettings) {
  const Outcome o = document_sheet([&](HWND sheet) {
    HWND tabs = GetDlgItem(sheet, IDC_PS_TABCONTROL);
    ASSERT_TRUE(ui::click(ui::find(sheet, kLandscape)));
    SendMessageW(sheet, PSM_APPLY, 0, 0);
    ui::pump();
    ASSERT_TRUE(ui::select(tabs, kDetailsTab));
    bool seen = false;
    ui::script_modal([&](HWND dialog) {
      seen = true;
      EXPECT_EQ(ui::state(ui::find(dialog, kAsBitmaps)).check, BST_UNCHECKED);
      EXPECT_TRUE(ui::click(ui::find(dialog, kAsBitmaps)));
      EXPECT_EQ(ui::state(ui::find(dialog, kAsBitmaps)).check, BST_CHECKED);
      EXPECT_TRUE(ui::click(ui::find(dialog, 1091)));
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kDeviceFonts)));
    EXPECT_TRUE(seen);
    ASSERT_TRUE(ui::select(tabs, kPaperTab));
    ASSERT_TRUE(ui::click(ui::find(sheet, kPortrait)));
    EXPECT_TRUE(ui::press_cancel(sheet));
  });
  // The component keeps what Apply reported.
  EXPECT_EQ(o.result, static_cast<DWORD>(CPSUI_OK));
  EXPECT_EQ(returned(o, 7), 2);
  EXPECT_EQ(returned(o, 1335), 0);
}

// Short-edge binding chosen while collation is on is a forbidden pair: the
// change asks, and OK leaves collation off, so that the sheet opened again
// with what it returned finds nothing to mend and shows no message.
TEST_F(PrinterSheets, ShortEdgeWithCollationAsksBeforeItIsCommitted) {
  morva::platform::script_message_box_answers({IDOK});
  const Outcome o = document_sheet([](HWND sheet) {
    ASSERT_TRUE(ui::click(ui::find(sheet, kLandscape)));
    choose(sheet, kTwoSided, u"Short Edge");
    EXPECT_EQ(shown(sheet, kTwoSided), u"Short Edge");
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  const auto log = morva::platform::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].text.find(u"Collate"), std::u16string::npos);
  EXPECT_EQ(o.answer, CPSUI_OK);
  EXPECT_EQ(returned(o, 16), 3);
  EXPECT_EQ(returned(o, 18), 0);

  morva::platform::reset_message_boxes();
  std::vector<BYTE> again = o.devmode;
  document_sheet(
      [](HWND sheet) {
        ui::pump();
        EXPECT_EQ(shown(sheet, kTwoSided), u"Short Edge");
        ui::press_cancel(sheet);
      },
      kShortDevmode, DM_COPY | DM_PROMPT, reinterpret_cast<const DEVMODEW*>(again.data()));
  EXPECT_TRUE(morva::platform::message_box_log().empty());
}

// What a clickable picture posts: the named list steps to its next choice
// that the rules allow, wrapping round. Short-edge binding conflicts with
// collation (on by default) and Letter with colour printing (the default
// colour mode), so both are stepped over without a question.
TEST_F(PrinterSheets, CycleChoiceStepsToTheNextAllowedChoice) {
  constexpr UINT kCycleChoice = 2532;
  const Outcome o = document_sheet([](HWND sheet) {
    auto cycle = [&](INT id) {
      PostMessageW(ui::current_page(sheet), kCycleChoice, static_cast<WPARAM>(id), 0);
      ui::pump();
      return shown(sheet, id);
    };
    EXPECT_EQ(shown(sheet, kPaperSize), u"A4");
    EXPECT_EQ(cycle(kPaperSize), u"A4");
    EXPECT_EQ(shown(sheet, kTwoSided), u"Off");
    EXPECT_EQ(cycle(kTwoSided), u"Long Edge");
    EXPECT_EQ(cycle(kTwoSided), u"Off");
    EXPECT_EQ(cycle(kTwoSided), u"Long Edge");
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_TRUE(morva::platform::message_box_log().empty());
  EXPECT_EQ(o.answer, CPSUI_OK);
  EXPECT_EQ(returned(o, 8), 9);
  EXPECT_EQ(returned(o, 16), 2);
}

// The detail page's device font dialog: how TrueType text is printed, as
// bitmaps or not, and the font size typed into its list; its explanation
// is the three texts, one a line. OK keeps what was chosen.
TEST_F(PrinterSheets, DeviceFontDialogKeepsItsChoicesOnOk) {
  constexpr INT kSubstitute = 1035, kTrueType = 1036, kListedOnly = 1037, kFont = 871, kSize = 1390,
                kExplanation = 1315;
  const Outcome o = document_sheet([&](HWND sheet) {
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kDetailsTab));
    ui::script_modal([&](HWND dialog) {
      EXPECT_EQ(ui::state(ui::find(dialog, kSubstitute)).check, BST_CHECKED);
      EXPECT_EQ(ui::state(ui::find(dialog, kListedOnly)).check, BST_UNCHECKED);
      EXPECT_EQ(ui::state(ui::find(dialog, kAsBitmaps)).check, BST_UNCHECKED);
      EXPECT_EQ(ui::text(ui::find(dialog, kSize)), u"12");
      // The model's one device font is offered as the default font.
      EXPECT_TRUE(ui::state(ui::find(dialog, kFont)).enabled);
      EXPECT_EQ(ui::text(ui::find(dialog, kFont)), u"CS Courier");
      const std::u16string explanation = ui::text(ui::find(dialog, kExplanation));
      EXPECT_EQ(std::count(explanation.begin(), explanation.end(), u'\n'), 2) << std::string(explanation.begin(), explanation.end());
      EXPECT_TRUE(ui::click(ui::find(dialog, kTrueType)));
      EXPECT_TRUE(ui::click(ui::find(dialog, kAsBitmaps)));
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, kSize), u"9.5"));
      EXPECT_TRUE(ui::focus(ui::find(dialog, kSubstitute)));
      EXPECT_TRUE(ui::write_png(dialog, std::string(MORVA_BIN_DIR) + "/device-font-dialog.png"));
      EXPECT_TRUE(ui::click(ui::find(dialog, 1092)));
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, kDeviceFonts)));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_EQ(o.answer, CPSUI_OK);
  EXPECT_EQ(returned(o, 292), 1);
  EXPECT_EQ(returned(o, 1335), 1);
  EXPECT_EQ(returned(o, 385), 95);
}

// The printer folder's way: the DEVMODE a document sheet returned becomes
// the printer's default, and the next job printed without settings of its
// own carries the sheet's choices; a document's own settings by DDMID go
// over them.
TEST_F(PrinterSheets, SheetResultStoredAsDefaultIsCarriedByTheNextJob) {
  const Outcome o = document_sheet([](HWND sheet) {
    ASSERT_TRUE(ui::click(ui::find(sheet, kLandscape)));
    choose(sheet, kTwoSided, u"Long Edge");
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  ASSERT_EQ(o.answer, CPSUI_OK);
  std::string error;
  ASSERT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter,
                                                       reinterpret_cast<const DEVMODEW*>(o.devmode.data()), &error))
      << error;
  auto header = [&](const std::string& members) {
    const std::string json = R"({"printer": "Morva Demo Printer", )" + members +
                             R"("pages": [{"ops": [{"op": "rectangle", "rect": [10, 10, 100, 100]}]}]})";
    morva::print_host::Document doc;
    std::string parse_error;
    EXPECT_TRUE(morva::print_host::parse_document(json, "doc.json", root_.path(), &doc, &parse_error)) << parse_error;
    const auto r = morva::print_host::print_document(doc);
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<std::string> lines;
    if (!r.ok) return lines;
    for (const auto& item : morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(r.job_id)).items)
      if (item.kind == morva::tools::PdlItem::HeaderLine) lines.push_back(item.text);
    return lines;
  };
  auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  auto lines = header("");
  EXPECT_TRUE(has(lines, "@PJL SET ORIENTATION=LANDSCAPE"));
  EXPECT_TRUE(has(lines, "@PJL SET BINDING=LONGEDGE"));
  lines = header(R"("ddmid": {"16": 1}, )");
  EXPECT_TRUE(has(lines, "@PJL SET ORIENTATION=LANDSCAPE"));
  EXPECT_TRUE(has(lines, "@PJL SET DUPLEX=OFF"));
}

TEST_F(PrinterSheets, DeviceSheetStoresItsSettingsForTheNextProcess) {
  // The demo model comes with its duplex unit; this one is taken out.
  EXPECT_EQ(stored(4103), 1);
  const Outcome o = device_sheet([](HWND sheet) {
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kOptionsTab));
    select_duplex_row(sheet);
    EXPECT_EQ(shown(sheet, kOptionValue), u"Installed");
    ASSERT_TRUE(ui::select_text(ui::find(sheet, kOptionValue), u"Not Installed"));
    EXPECT_EQ(shown(sheet, kOptionValue), u"Not Installed");
    const auto rows = ui::items(ui::find(sheet, kOptionList));
    EXPECT_NE(std::find(rows.begin(), rows.end(), u"Duplex Unit\tNot Installed"), rows.end());
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  EXPECT_EQ(o.answer, CPSUI_OK);
  EXPECT_EQ(stored(4103), 0);
  EXPECT_EQ(morva::test::run_child_tests("PrinterSheetsChild.*", root_.path(), "reader"),
            0);
}

// An output buffer smaller than the DEVMODE gets no more than it holds.
TEST_F(PrinterSheets, OkFillsNoMoreThanTheCallersBuffer) {
  constexpr DWORD kSmall = 220;
  const Outcome o = document_sheet([](HWND sheet) { EXPECT_TRUE(ui::press_ok(sheet)); }, kSmall);
  EXPECT_EQ(o.answer, CPSUI_OK);
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(o.devmode.data())->dmPaperSize, 9);
  EXPECT_EQ(std::vector<BYTE>(o.devmode.begin() + kSmall, o.devmode.end()),
            std::vector<BYTE>(kShortDevmode - kSmall, 0xEE));
}

// Without the right to change settings the controls are shown disabled,
// and the sheet of the user's defaults has no fax page.
TEST_F(PrinterSheets, ReadOnlySheetsShowTheirControlsDisabled) {
  device_sheet(
      [](HWND sheet) {
        ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kOptionsTab));
        for (INT id : {kOptionList, kOptionValue}) {
          EXPECT_FALSE(ui::state(ui::find(sheet, id)).enabled) << id;
          EXPECT_TRUE(ui::state(ui::find(sheet, id)).visible) << id;
        }
        EXPECT_FALSE(ui::select_text(ui::find(sheet, kOptionValue), u"Installed"));
        ui::press_cancel(sheet);
      },
      DPS_NOPERMISSION);
  // Per page: the controls, their labels, group boxes and the Restore
  // Defaults button, and whether each stays enabled.
  struct Expected {
    INT tab;
    INT id;
    bool enabled;
  };
  constexpr Expected kExpected[] = {
      {kPaperTab, kPaperSize, false}, {kPaperTab, 1174, false},   // paper list and its label
      {kPaperTab, 1766, false},       {kPaperTab, 1765, false},   // two-sided and its label
      {kPaperTab, 3835, false},                                   // orientation group box
      {kPaperTab, 3838, true},                                    // the settings summary
      {kColourTab, kColourMode, false}, {kColourTab, 1075, false},  // colour mode and its label
      {kColourTab, 1225, false},        {kColourTab, 1170, false},  // processing list and its label
      {kColourTab, 1090, false},                                    // restore defaults
  };
  document_sheet(
      [&](HWND sheet) {
        EXPECT_EQ(ui::items(GetDlgItem(sheet, IDC_PS_TABCONTROL)).size(), 4u);
        EXPECT_FALSE(ui::click(ui::find(sheet, kLandscape)));
        for (const Expected& e : kExpected) {
          ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), e.tab));
          HWND control = ui::find(sheet, e.id);
          ASSERT_NE(control, nullptr) << e.id;
          EXPECT_EQ(ui::state(control).enabled, e.enabled) << "control " << e.id << " on page " << e.tab;
        }
        ui::press_cancel(sheet);
      },
      kShortDevmode, DM_COPY | DM_PROMPT | DM_NOPERMISSION | DM_USER_DEFAULT);
  // Restore Defaults reached anyway (a message to the disabled button)
  // leaves the caller's black and white as it was.
  const Outcome grey = document_sheet([](HWND sheet) {
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kColourTab));
    choose(sheet, kColourMode, u"Black and White");
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  ASSERT_EQ(returned(grey, 270), 1);
  const Outcome o = document_sheet(
      [&](HWND sheet) {
        ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kColourTab));
        HWND restore = ui::find(sheet, 1090);
        ASSERT_NE(restore, nullptr);
        SendMessageW(GetParent(restore), WM_COMMAND, MAKEWPARAM(1090, BN_CLICKED), reinterpret_cast<LPARAM>(restore));
        EXPECT_TRUE(ui::press_ok(sheet));
      },
      kShortDevmode, DM_COPY | DM_PROMPT | DM_NOPERMISSION, reinterpret_cast<const DEVMODEW*>(grey.devmode.data()));
  EXPECT_EQ(returned(o, 270), 1);
}

// The Help button asks for the page's topic, F1 on a control for the
// control's, through the driver's help file: on the sheet's pages, in a
// child dialog and on a nested sheet's page.
TEST_F(PrinterSheets, HelpAsksForThePagesAndTheControlsTopics) {
  const auto f1 = [](HWND control) {
    ASSERT_NE(control, nullptr);
    SendMessageW(control, WM_KEYDOWN, VK_F1, 0);
  };
  document_sheet([&](HWND sheet) {
    EXPECT_TRUE(ui::press_help(sheet));
    f1(ui::find(sheet, kPaperSize));
    f1(ui::find(sheet, kLandscape));
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kColourTab));
    f1(ui::find(sheet, kColourMode));
    EXPECT_TRUE(ui::press_help(sheet));
    // A child dialog's control, and the nested sheet's page.
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kDetailsTab));
    ui::script_modal([&](HWND dialog) {
      f1(ui::find(dialog, 4831));
      ui::press_cancel(dialog);
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, 3313)));
    ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kPaperTab));
    ui::script_modal([&](HWND area) {
      EXPECT_TRUE(ui::press_help(area));
      ui::press_cancel(area);
    });
    ASSERT_TRUE(ui::click(ui::find(sheet, 1354)));
    ui::press_cancel(sheet);
  });
  std::vector<ULONG_PTR> topics;
  for (const auto& r : morva::platform::common_dialog_log()) {
    if (r.kind != morva::platform::CommonDialogRecord::kHtmlHelp || r.flags != HH_HELP_CONTEXT) continue;
    EXPECT_FALSE(r.title.empty()) << "the driver's help file";
    topics.push_back(r.data);
  }
  EXPECT_EQ(topics, (std::vector<ULONG_PTR>{9999, 1030, 10160, 2000, 9999, 99560, 9060}));
  EXPECT_FALSE(morva::platform::help_window_open()) << "closing the sheet closes its help";
}

// Restore Defaults on the colour page with Letter paper: colour, the
// default, breaks the rule that Letter prints in black and white, and the
// user is asked about that setting as if it had been chosen.
TEST_F(PrinterSheets, RestoreDefaultsSettlesEachSettingsConflict) {
  struct Case {
    INT answer;
    LONG colour;
  } const cases[] = {{IDOK, 2}, {IDCANCEL, 1}};
  for (const Case& c : cases) {
    ui::reset();
    morva::platform::reset_message_boxes();
    morva::platform::script_message_box_answers({c.answer});
    const Outcome o = document_sheet([](HWND sheet) {
      ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kColourTab));
      choose(sheet, kColourMode, u"Black and White");
      ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kPaperTab));
      choose(sheet, kPaperSize, u"Letter");
      ASSERT_TRUE(ui::select(GetDlgItem(sheet, IDC_PS_TABCONTROL), kColourTab));
      ASSERT_TRUE(ui::click(ui::find(sheet, 1090)));
      EXPECT_TRUE(ui::press_ok(sheet));
    });
    const auto log = morva::platform::message_box_log();
    ASSERT_EQ(log.size(), 1u) << c.answer;
    EXPECT_NE(log[0].text.find(u"Paper Size: A4"), std::u16string::npos) << "colour needs A4 paper";
    EXPECT_EQ(returned(o, 270), c.colour) << c.answer;
    EXPECT_EQ(returned(o, 8), c.answer == IDOK ? 9 : 1) << c.answer;
  }
}

// A model that collates copies in the printer and whose database gives no
// language version (the driver makes no copies of its own): collation
// turned off on the document sheet (short-edge binding asks for it) reaches
// the job with the DEVMODE the sheet hands back, copies uncollated
// ("@PJL SET QTY=1" after the copy count); left on, the printer collates.
class CollatingModelSheets : public PrinterSheets {
 protected:
  std::string database_folder() override {
    nlohmann::json d = morva::sheet_pictures::demo_model();
    d["main"]["fields"]["26"] = d["main"]["fields"]["26"].get<long>() | 0x30000;
    const std::string folder = root_.file("collating_model");
    EXPECT_EQ(morva::sheet_pictures::write_model(d, folder), "");
    return folder;
  }
};

TEST_F(CollatingModelSheets, CollationTurnedOffOnTheSheetLeavesTheCopiesUncollated) {
  for (const bool short_edge : {true, false}) {
    SCOPED_TRACE(short_edge);
    morva::platform::reset_message_boxes();
    morva::platform::script_message_box_answers({IDOK});
    const Outcome o = document_sheet([&](HWND sheet) {
      ASSERT_TRUE(ui::click(ui::find(sheet, kLandscape)));
      choose(sheet, kTwoSided, short_edge ? u"Short Edge" : u"Long Edge");
      EXPECT_TRUE(ui::press_ok(sheet));
    });
    ASSERT_EQ(o.answer, CPSUI_OK);
    EXPECT_EQ(returned(o, 18), short_edge ? 0 : 1);
    // The application asks for two copies of the document.
    std::vector<BYTE> devmode = o.devmode;
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
    dm->dmCopies = 2;
    dm->dmFields |= DM_COPIES;
    std::string error;
    auto dc = morva::print_host::PrinterDc::create(kDemoPrinter, dm, &error);
    ASSERT_NE(dc, nullptr) << error;
    bool ok = dc->start_doc(u"Copies") && dc->start_page() && dc->line_to({300, 300}) && dc->end_page() &&
              dc->start_page() && dc->end_page() && dc->end_doc();
    ASSERT_TRUE(ok) << dc->failed_entry();
    std::vector<std::string> header;
    for (const auto& item : morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id())).items)
      if (item.kind == morva::tools::PdlItem::HeaderLine) header.push_back(item.text);
    const auto copies = std::find(header.begin(), header.end(), "@PJL SET COPIES=2");
    ASSERT_NE(copies, header.end());
    EXPECT_EQ(std::count(header.begin(), header.end(), "@PJL SET QTY=1"), short_edge ? 1 : 0);
    if (short_edge) EXPECT_EQ(copies + 1 != header.end() ? *(copies + 1) : "", "@PJL SET QTY=1");
  }
}

// The second process of the device sheet test, on the same machine root.
TEST(PrinterSheetsChild, StoredDuplexUnitSeenByAnotherProcess) {
  if (morva::test::child_role() != "reader") GTEST_SKIP() << "runs as the second process of the device sheet test";
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &printer, nullptr));
  DddHandle* database = DddOpen(printer);
  ASSERT_NE(database, nullptr);
  std::vector<BYTE> block(kPrinterDataBlockSize);
  EXPECT_EQ(ReadPrinterSettings(printer, block.data(), database), 1);
  EXPECT_EQ(setting(nullptr, block.data(), 4103), 0);
  DddClose(database);
  ClosePrinter(printer);
}

}  // namespace
