// The device sheet's font substitution and user-defined paper sizes
// dialogs, opened on the demo printer's sheet data and driven like a user:
// the substitution chosen reaches the next job's font selection, the paper
// sizes become spooler forms that another process sees, and a printer that
// cannot be changed is reported without closing the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ddd_builder.h"

#include "child_process.h"
#include "dialog_sheet_fixture.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "property_sheets/pages/document_pages.h"
#include "settings/database/ddd_file.h"
#include "settings/items/item_access.h"
#include "settings/stores/font_substitution.h"
#include "settings/stores/printer_settings.h"

namespace {

namespace ui = morva::platform::ui;
using morva::gfx_demo::kDemoPrinter;

// Dialog resource ids handed to open() together with the procedure that runs them; every control
// id below is looked up with ui::find inside the dialog that open() shows.
constexpr UINT kFontDialog = 513, kPaperDialog = 514;
// Controls of the font substitution dialog. The value open() returns is the id of the button that
// closed the dialog, which is why tests compare it with kFontOk or kFontCancel.
constexpr INT kRows = 1223, kDeviceFonts = 1268, kFontOk = 1307, kFontCancel = 1308, kFontDefaults = 1309;
// Controls of the user paper dialog. kInch switches the width and height edits of the selected
// slot from millimetres to inches.
constexpr INT kSlots = 1286, kWidth = 1010, kHeight = 1011, kInch = 1566, kName = 1204, kPaperDefaults = 1304,
              kPaperOk = 1306, kPaperCancel = 1305;

// The row of a list that starts with `prefix`, or -1.
INT row_of(HWND list, const std::u16string& prefix) {
  // rfind with a start position of 0 only looks for the prefix at the front of the row, so this is
  // a starts-with test. The first matching row wins. With the tab added by callers, "DejaVu
  // Serif\t" matches "DejaVu Serif\tCS Courier" but not a row for a longer face that merely begins
  // with "DejaVu Serif".
  const auto rows = ui::items(list);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].rfind(prefix, 0) == 0) return static_cast<INT>(i);
  return -1;
}

// Returns an empty string both when the printer has no table and when the face has no pair in it,
// so an empty result cannot tell those two cases apart.
std::u16string stored_substitute(HANDLE printer, const std::u16string& face) {
  WCHAR* table = GetFontSubstitutionTable(printer);
  const WCHAR* value = table ? FindMultiSzPairValue(table, face.c_str()) : nullptr;
  // The value points into the table, so it is copied into out here, before the table is freed on
  // the next line.
  std::u16string out = value ? value : u"";
  if (table) GlobalFree(table);
  return out;
}

// Pictures go straight into the binary folder; unlike the placement test's helper, no folder is
// created first.
std::string png_path(const std::string& name) { return std::string(MORVA_BIN_DIR) + "/" + name; }

// Builds on DialogSheet, whose sheet(), open(), printer_, root_ and context_ the tests here use.
class DeviceDialogs : public morva::test::DialogSheet {
 protected:
  // The device-font code of the text run a job with TrueType faces
  // replaced by device fonts prints "DejaVu Serif" in.
  std::int64_t printed_font_code() {
    std::string error;
    // One page holding a font operation and then a text operation at pixel coordinates, printed to
    // the demo printer through the same parse and print path the print host uses for a document
    // file.
    const std::string json = R"({"printer": "Morva Demo Printer", "document": "Fonts", "units": "px",
      "devmode": {"dmTTOption": 3}, "pages": [{"ops": [{"op": "font", "face": "DejaVu Serif", "size": 12},
      {"op": "text", "x": 100, "y": 200, "text": "Text"}]}]})";
    morva::print_host::Document doc;
    EXPECT_TRUE(morva::print_host::parse_document(json, "doc.json", root_.path(), &doc, &error)) << error;
    const auto r = morva::print_host::print_document(doc);
    EXPECT_TRUE(r.ok) << r.error;
    // A failed print gives -1 rather than a code, so the caller's comparison with a real code
    // fails instead of reading a spool file that may not exist.
    if (!r.ok) return -1;
    // Only the first DA operator that has operands is looked at; its first integer operand is the
    // code. If no such operator is found, -1 comes back.
    const auto decoded = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(r.job_id));
    for (const auto& item : decoded.items)
      if (item.kind == morva::tools::PdlItem::Operator && item.text == "DA" && !item.operands.empty())
        return item.operands[0].i;
    return -1;
  }
};

TEST_F(DeviceDialogs, ChosenSubstitutionIsStoredAndUsedByTheNextJob) {
  ASSERT_NE(sheet(), nullptr);
  // Measured before the dialog opens, so the different code after OK can only come from what the
  // dialog stored.
  EXPECT_EQ(printed_font_code(), 0x0201);  // the database's default: CS Times Roman
  // open() runs the dialog modally and calls the lambda with its window, then returns the dialog's
  // result.
  const INT_PTR result = open(kFontDialog, FontSubstitutionDialogProc, [&](HWND dialog) {
    HWND rows = ui::find(dialog, kRows);
    const INT row = row_of(rows, u"DejaVu Serif\t");
    ASSERT_GE(row, 0);
    EXPECT_EQ(ui::items(rows)[static_cast<size_t>(row)], u"DejaVu Serif\tCS Times Roman");
    ASSERT_TRUE(ui::select(rows, row));
    EXPECT_EQ(ui::text(ui::find(dialog, kDeviceFonts)), u"CS Times Roman");
    // Choosing a device font rewrites the selected row at once, before OK, as the next check
    // shows.
    ASSERT_TRUE(ui::select_text(ui::find(dialog, kDeviceFonts), u"CS Courier"));
    EXPECT_EQ(ui::items(rows)[static_cast<size_t>(row)], u"DejaVu Serif\tCS Courier");
    EXPECT_TRUE(ui::write_png(dialog, png_path("font-substitution-dialog.png")));
    EXPECT_TRUE(ui::click(ui::find(dialog, kFontOk)));
  });
  EXPECT_EQ(result, kFontOk);
  // A store that succeeds shows no message box; compare the refused printer test, where exactly
  // one is logged.
  EXPECT_TRUE(morva::platform::message_box_log().empty());
  EXPECT_EQ(stored_substitute(printer_, u"DejaVu Serif"), u"CS Courier");
  // A fresh job now prints with a different code than the 0x0201 measured above, showing that the
  // stored table reaches the next job's font selection.
  EXPECT_EQ(printed_font_code(), 0x0101);
}

// The sequence starts from the database default, CS Times Roman. Each double click moves one step,
// and after "(No substitution)" it wraps round to CS Courier.
TEST_F(DeviceDialogs, SubstitutionRowsCycleRemoveAndRestoreDefaults) {
  ASSERT_NE(sheet(), nullptr);
  open(kFontDialog, FontSubstitutionDialogProc, [&](HWND dialog) {
    HWND rows = ui::find(dialog, kRows);
    const INT row = row_of(rows, u"DejaVu Serif\t");
    ASSERT_GE(row, 0);
    // Double clicks step through the device fonts and back to none.
    const std::vector<std::u16string> steps = {u"CS Triumvirate", u"QZ Gothic", u"(No substitution)", u"CS Courier"};
    for (const auto& want : steps) {
      // The row is selected again before each double click, so every click acts on that row.
      ASSERT_TRUE(ui::select(rows, row));
      ASSERT_TRUE(ui::double_click(rows));
      EXPECT_EQ(ui::items(rows)[static_cast<size_t>(row)], u"DejaVu Serif\t" + want);
    }
    // Defaults puts the row back to the database value.
    ASSERT_TRUE(ui::click(ui::find(dialog, kFontDefaults)));
    EXPECT_EQ(ui::items(rows)[static_cast<size_t>(row)], u"DejaVu Serif\tCS Times Roman");
    ASSERT_TRUE(ui::select(rows, row));
    // Picking "(No substitution)" leaves the face with no stored pair, which stored_substitute
    // reports as an empty string.
    ASSERT_TRUE(ui::select_text(ui::find(dialog, kDeviceFonts), u"(No substitution)"));
    EXPECT_TRUE(ui::click(ui::find(dialog, kFontOk)));
  });
  EXPECT_EQ(stored_substitute(printer_, u"DejaVu Serif"), u"");
  // A row this test never touched is stored too, with the value Defaults gave it.
  EXPECT_EQ(stored_substitute(printer_, u"DejaVu Sans"), u"CS Triumvirate");
  // Cancel keeps what is stored.
  open(kFontDialog, FontSubstitutionDialogProc, [&](HWND dialog) {
    // Defaults followed by Cancel writes nothing: the empty value stored above survives.
    ASSERT_TRUE(ui::click(ui::find(dialog, kFontDefaults)));
    EXPECT_TRUE(ui::click(ui::find(dialog, kFontCancel)));
  });
  EXPECT_EQ(stored_substitute(printer_, u"DejaVu Serif"), u"");
}

TEST_F(DeviceDialogs, ReadOnlySheetChangesNoSubstitution) {
  // The FALSE passed as the second argument gives the read-only sheet the test is named for. In it
  // the double click leaves the row as it was and the device font chooser is disabled.
  ASSERT_NE(sheet(kSheetTypeDevice, FALSE), nullptr);
  open(kFontDialog, FontSubstitutionDialogProc, [&](HWND dialog) {
    HWND rows = ui::find(dialog, kRows);
    const INT row = row_of(rows, u"DejaVu Serif\t");
    ASSERT_TRUE(ui::select(rows, row));
    // The results of the double click and of OK are not checked; only their effect on the row and
    // on the store is.
    ui::double_click(rows);
    EXPECT_EQ(ui::items(rows)[static_cast<size_t>(row)], u"DejaVu Serif\tCS Times Roman");
    EXPECT_FALSE(ui::state(ui::find(dialog, kDeviceFonts)).enabled);
    ui::click(ui::find(dialog, kFontOk));
  });
  EXPECT_EQ(stored_substitute(printer_, u"DejaVu Serif"), u"CS Times Roman");
}

// A printer that cannot be opened for changes: the user is told, the
// dialog stays open and nothing is stored.
TEST_F(DeviceDialogs, RefusedPrinterIsReportedAndTheDialogsStayOpen) {
  ASSERT_NE(sheet(), nullptr);
  // The refusal is injected before the dialog opens, so the store attempted on OK fails.
  morva::platform::inject_printer_access_denied(true);
  bool still_open = false;
  INT_PTR result = open(kFontDialog, FontSubstitutionDialogProc, [&](HWND dialog) {
    HWND rows = ui::find(dialog, kRows);
    ASSERT_TRUE(ui::select(rows, row_of(rows, u"DejaVu Serif\t")));
    ASSERT_TRUE(ui::select_text(ui::find(dialog, kDeviceFonts), u"CS Courier"));
    ui::click(ui::find(dialog, kFontOk));
    // Read right after OK. IsWindow is checked first, so a dialog that had closed counts as not
    // open rather than being queried.
    still_open = IsWindow(dialog) && ui::state(ui::find(dialog, kRows)).visible;
    EXPECT_TRUE(ui::click(ui::find(dialog, kFontCancel)));
  });
  EXPECT_TRUE(still_open);
  // Cancel's id as the result shows it was Cancel, not the refused OK, that ended the dialog.
  EXPECT_EQ(result, kFontCancel);
  ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
  EXPECT_EQ(morva::platform::message_box_log()[0].text, u"The font substitution table could not be stored on the printer.");
  // The refusal is switched off again before the stored value is read back, so the check sees the
  // CS Times Roman default that was never replaced.
  morva::platform::inject_printer_access_denied(false);
  EXPECT_EQ(stored_substitute(printer_, u"DejaVu Serif"), u"CS Times Roman");

  // The log is cleared so that the count below covers only the paper dialog, and the refusal is
  // injected again for it.
  morva::platform::reset_message_boxes();
  morva::platform::inject_printer_access_denied(true);
  still_open = false;
  result = open(kPaperDialog, UserPaperDialogProc, [&](HWND dialog) {
    ASSERT_TRUE(ui::enter_text(ui::find(dialog, kName), u"Refused"));
    ui::click(ui::find(dialog, kPaperOk));
    still_open = ui::state(ui::find(dialog, kSlots)).visible;
    EXPECT_TRUE(ui::click(ui::find(dialog, kPaperCancel)));
  });
  EXPECT_TRUE(still_open);
  EXPECT_EQ(result, kPaperCancel);
  EXPECT_EQ(morva::platform::message_box_log().size(), 1u);
}

// Reads the printer's settings as a fresh process does.
LONG stored_number(HANDLE printer, WORD ddmid) {
  DddHandle* database = DddOpen(printer);
  std::vector<BYTE> block(kPrinterDataBlockSize);
  // ReadPrinterSettings returning 1 is what the tests take as a complete read.
  EXPECT_EQ(ReadPrinterSettings(printer, block.data(), database), 1);
  DddClose(database);
  return GetEffectiveItemValue(nullptr, block.data(), ddmid);
}

TEST_F(DeviceDialogs, UserPaperSizeBecomesASpoolerFormAndIsRemovedAgain) {
  ASSERT_NE(sheet(), nullptr);
  INT_PTR result = open(kPaperDialog, UserPaperDialogProc, [&](HWND dialog) {
    HWND slots = ui::find(dialog, kSlots);
    // Twenty slots, the first selected one showing the A4 default of 210.0 by 297.0 millimetres.
    ASSERT_EQ(ui::items(slots).size(), 20u);
    EXPECT_EQ(ui::text(ui::find(dialog, kWidth)), u"210.0");
    EXPECT_EQ(ui::text(ui::find(dialog, kHeight)), u"297.0");
    ASSERT_TRUE(ui::select(slots, 1));
    ASSERT_TRUE(ui::enter_text(ui::find(dialog, kWidth), u"150"));
    ASSERT_TRUE(ui::enter_text(ui::find(dialog, kHeight), u"200.5"));
    ASSERT_TRUE(ui::enter_text(ui::find(dialog, kName), u"Postcard large"));
    // The row text drops the half millimetre that was typed: 200.5 shows as 200.
    EXPECT_NE(ui::items(slots)[1].find(u"150 x 200 mm\tPostcard large"), std::u16string::npos);
    // The same slot in inches.
    ASSERT_TRUE(ui::click(ui::find(dialog, kInch)));
    // Same slot in inches, rounded to two decimals: 150 / 25.4 = 5.905… shows as 5.91, and 200.5 /
    // 25.4 = 7.893… shows as 7.89.
    EXPECT_EQ(ui::text(ui::find(dialog, kWidth)), u"5.91");
    EXPECT_EQ(ui::text(ui::find(dialog, kHeight)), u"7.89");
    ASSERT_TRUE(ui::enter_text(ui::find(dialog, kWidth), u"6"));
    EXPECT_TRUE(ui::write_png(dialog, png_path("user-paper-sizes-dialog.png")));
    EXPECT_TRUE(ui::click(ui::find(dialog, kPaperOk)));
  });
  EXPECT_EQ(result, kPaperOk);
  EXPECT_TRUE(morva::platform::message_box_log().empty());
  // Stored in tenths of a millimetre: 6 in × 25.4 = 152.4 mm, stored as 1524.
  EXPECT_EQ(stored_number(printer_, 5890), 1524);  // 6 in
  // The height was not retyped in inches, so it keeps the exact 200.5 mm (2005) rather than a
  // value converted back from the shown 7.89.
  EXPECT_EQ(stored_number(printer_, 5910), 2005);
  // Runs the UserPaperChild tests in a second process with the role string, which carries the
  // expected width, height and name. An exit code of 0 means the other process saw the form.
  EXPECT_EQ(morva::test::run_child_tests("UserPaperChild.*", root_.path(), "form 1524 2005 Postcard large"), 0);

  // Defaults give every slot A4 and its own name again: the form goes.
  result = open(kPaperDialog, UserPaperDialogProc, [&](HWND dialog) {
    // The name typed in the first run is still there when the dialog is opened again.
    ASSERT_TRUE(ui::select(ui::find(dialog, kSlots), 1));
    EXPECT_EQ(ui::text(ui::find(dialog, kName)), u"Postcard large");
    ASSERT_TRUE(ui::click(ui::find(dialog, kPaperDefaults)));
    EXPECT_TRUE(ui::click(ui::find(dialog, kPaperOk)));
  });
  EXPECT_EQ(result, kPaperOk);
  // After Defaults and OK, the second process must find no form under slot 1's name.
  EXPECT_EQ(morva::test::run_child_tests("UserPaperChild.*", root_.path(), "no form"), 0);
}

TEST_F(DeviceDialogs, UserPaperEntriesAreCheckedBeforeTheyAreTaken) {
  ASSERT_NE(sheet(), nullptr);
  const INT_PTR result = open(kPaperDialog, UserPaperDialogProc, [&](HWND dialog) {
    // Each case types into one edit and states the text the edit should then show and whether a
    // warning box appears. A refused value leaves the previous value in the edit; an accepted one
    // is shown with one decimal, so 300 shows as 300.0.
    struct Case {
      INT field;
      std::u16string typed, shown;
      bool warned;
    } const cases[] = {
        {kWidth, u"120.55", u"210.0", true},   // two decimals in millimetres
        {kWidth, u"12a", u"210.0", true},
        {kWidth, u"50", u"210.0", true},       // below the smallest width
        {kHeight, u"1300", u"297.0", true},    // above the largest height
        {kWidth, u"300", u"300.0", false},
    };
    for (const Case& c : cases) {
      morva::platform::reset_message_boxes();
      // The log is cleared before each case, so every count covers that case only.
      ASSERT_TRUE(ui::enter_text(ui::find(dialog, c.field), c.typed));
      // Leaving the field checks it; a refused value keeps the focus there.
      EXPECT_EQ(ui::focus(ui::find(dialog, kName)), !c.warned);
      EXPECT_EQ(ui::text(ui::find(dialog, c.field)), c.shown) << std::string(c.typed.begin(), c.typed.end());
      EXPECT_EQ(morva::platform::message_box_log().size(), c.warned ? 1u : 0u);
    }
    // Wider than high: OK turns the slot and stays open.
    morva::platform::reset_message_boxes();
    // The width of 300 is now larger than the height of 297. OK warns once, swaps the two values
    // and leaves the dialog open, as the next checks show.
    ui::click(ui::find(dialog, kPaperOk));
    ASSERT_EQ(morva::platform::message_box_log().size(), 1u);
    EXPECT_EQ(ui::text(ui::find(dialog, kWidth)), u"297.0");
    EXPECT_EQ(ui::text(ui::find(dialog, kHeight)), u"300.0");
    // A name of 14 characters is kept whole.
    ASSERT_TRUE(ui::enter_text(ui::find(dialog, kName), u"ABCDEFGHIJKLMN"));
    EXPECT_TRUE(ui::click(ui::find(dialog, kPaperOk)));
  });
  EXPECT_EQ(result, kPaperOk);
  DddHandle* database = DddOpen(printer_);
  std::vector<BYTE> block(kPrinterDataBlockSize);
  ASSERT_EQ(ReadPrinterSettings(printer_, block.data(), database), 1);
  DddClose(database);
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  // GetItemValue returns 0 on success and fills the type, the size and the value; ItemText turns
  // the value of that size into text.
  ASSERT_EQ(GetItemValue(5929, nullptr, block.data(), &type, &size, &v), 0);
  EXPECT_EQ(ItemText(v, size), u"ABCDEFGHIJKLMN");
}

// The second process of the paper size test: role "form W H NAME" or "no form".
TEST(UserPaperChild, FormAsAnotherProcessSeesIt) {
  // An empty role means the test was started in an ordinary run, not by run_child_tests, so it
  // skips itself.
  const std::string role = morva::test::child_role();
  if (role.empty()) GTEST_SKIP() << "runs as the second process of the user paper test";
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &printer, nullptr));
  // Slot 1's form name, built the same way the dialog names the spooler form.
  WCHAR name[40] = {};
  FormatUserPaperName(1, name, 40);
  DWORD needed = 0;
  // The first call, with no buffer, only reports the size needed.
  GetFormW(printer, name, 1, nullptr, 0, &needed);
  // At least one byte is allocated, so data() points to storage even when no size was reported.
  std::vector<BYTE> buffer(needed ? needed : 1);
  // A form counts as found only if a size was reported and the second call succeeds with a buffer
  // of that size.
  const BOOL found = needed && GetFormW(printer, name, 1, buffer.data(), needed, &needed);
  if (role == "no form") {
    EXPECT_FALSE(found);
  } else {
    ASSERT_TRUE(found);
    const auto* form = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
    // Form sizes are in thousandths of a millimetre: the stored 1524 tenths are 152.4 mm, that is
    // 152400, and 2005 tenths give 200500.
    EXPECT_EQ(form->Size.cx, 152400);
    EXPECT_EQ(form->Size.cy, 200500);
    EXPECT_EQ(form->Flags, static_cast<DWORD>(FORM_PRINTER));
    DddHandle* database = DddOpen(printer);
    std::vector<BYTE> block(kPrinterDataBlockSize);
    EXPECT_EQ(ReadPrinterSettings(printer, block.data(), database), 1);
    DddClose(database);
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    // Read in a fresh process, the slot's name comes from the printer's stored settings, not from
    // the first process.
    ASSERT_EQ(GetItemValue(5930, nullptr, block.data(), &type, &size, &v), 0);
    EXPECT_EQ(ItemText(v, size), u"Postcard large");
  }
  ClosePrinter(printer);
}

// A model with two items to place on the page, each at one of six
// positions.
class ItemPlacement : public morva::test::DialogSheet {
 protected:
  // The demo database is rewritten and built into images in a folder of the test root, and the
  // fixture loads its model from that folder.
  std::string model() override {
    std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
    nlohmann::json d = nlohmann::json::parse(in);
    auto& records = d["main"]["records"];
    // Existing choice records are counted so that the new ones are numbered after them.
    int choices = 0;
    for (const auto& r : records) choices += r.value("kind", 0) == 14 ? 1 : 0;
    // Appends a choice record and returns its 1-based number. For example, with 40 choices already
    // in the file, the first call returns 41.
    auto choice = [&](const std::string& name, int type, int value) {
      records.push_back({{"kind", 14}, {"name", name}, {"value", {{"type", type}, {"value", value}}}});
      return ++choices;
    };
    // Two items of its own in place of the demo model's six.
    for (auto it = records.begin(); it != records.end();) {
      // All kind-4 records for the demo's six items (1296–1301) and their positions (351–356) are
      // removed. erase returns the next element, so the loop advances only when nothing was
      // erased.
      const int id = it->value("id", 0);
      const bool placed = it->value("kind", 0) == 4 && ((id >= 1296 && id <= 1301) || (id >= 351 && id <= 356));
      it = placed ? records.erase(it) : it + 1;
    }
    const int off = choice("Off", 1, 0), on = choice("On", 1, 1);
    std::vector<int> places;
    // The six places store the values 1 to 6 in button order. This is why choosing Top Right, the
    // third place, stores 3.
    for (const char* name : {"Top Left", "Top Centre", "Top Right", "Bottom Left", "Bottom Centre", "Bottom Right"})
      places.push_back(choice(name, 3, static_cast<int>(places.size()) + 1));
    const char* names[] = {"Date", "Page Number"};
    for (int k = 0; k < 2; ++k) {
      // The defaults are 1-based positions in the choices list. Item default 2 picks off, the
      // second of {on, off}; position default 1 picks Top Left; both match the rows the dialog
      // first shows.
      records.push_back({{"kind", 4}, {"id", 1296 + k}, {"name", names[k]}, {"default", 2}, {"choices", {on, off}}});
      records.push_back({{"kind", 4}, {"id", 351 + k}, {"name", "Position"}, {"default", 1}, {"choices", places}});
    }
    const std::string folder = root_.file("placement_model");
    morva::ddd_build::write_images(morva::ddd_build::build_images(d), folder);
    return folder;
  }
  // Reads the effective value from the sheet's current devmode and printer data, which is where
  // the dialog's OK leaves its changes.
  LONG current(WORD ddmid) { return GetEffectiveItemValue(context_->current.devmode, context_->current.printer_data, ddmid); }
};

TEST_F(ItemPlacement, CheckAndPositionEditTheItemSelectedInTheList) {
  constexpr UINT kDialog = 536;
  // kTopRight is the third of the six place buttons, which start at 1603.
  constexpr INT kList = 1578, kCheck = 1369, kTopRight = 1605;
  ASSERT_NE(sheet(kSheetTypeDocument), nullptr);
  const INT_PTR result = open(kDialog, EngineDialogProc<25, kDialogTypeDialog>, [&](HWND dialog) {
    HWND list = ui::find(dialog, kList);
    EXPECT_EQ(ui::items(list), (std::vector<std::u16string>{u"Date\tOff\tTop Left", u"Page Number\tOff\tTop Left"}));
    ASSERT_TRUE(ui::select(list, 1));
    ASSERT_TRUE(ui::click(ui::find(dialog, kCheck)));
    ASSERT_TRUE(ui::click(ui::find(dialog, kTopRight)));
    EXPECT_EQ(ui::items(list)[1], u"Page Number\tOn\tTop Right");
    EXPECT_EQ(ui::items(list)[0], u"Date\tOff\tTop Left");
    // Back on the first item the controls show its own state.
    ASSERT_TRUE(ui::select(list, 0));
    EXPECT_EQ(ui::state(ui::find(dialog, kCheck)).check, BST_UNCHECKED);
    // 1603 is the first place button, Top Left, which is the first item's default.
    EXPECT_EQ(ui::state(ui::find(dialog, 1603)).check, BST_CHECKED);
    EXPECT_TRUE(ui::write_png(dialog, png_path("item-placement-dialog.png")));
    EXPECT_TRUE(ui::click(ui::find(dialog, 1092)));
  });
  // Button 1092 ends the dialog with 1.
  EXPECT_EQ(result, 1);
  // Only the selected second item changed: 1297 now holds On's value, 1, its position 352 holds
  // Top Right's value, 3, and the first item's 1296 stays 0.
  EXPECT_EQ(current(1297), 1);
  EXPECT_EQ(current(352), 3);
  EXPECT_EQ(current(1296), 0);
}

// Locked for applications by the administrator: every control is shown
// disabled.
TEST_F(ItemPlacement, LockedSettingsAreShownDisabled) {
  ASSERT_NE(sheet(kSheetTypeDocument), nullptr);
  const BYTE locked = 1;
  // Item 5138 is written as a one-byte value of type 8 set to 1 before the dialog opens.
  // SetItemValueRaw returns 0 on success.
  ASSERT_EQ(SetItemValueRaw(5138, context_->current.devmode, context_->current.printer_data, 8, 1, &locked), 0);
  open(536, EngineDialogProc<25, kDialogTypeDialog>, [&](HWND dialog) {
    // 1603 and 1608 are the first and last place buttons, 1369 is the print box and 1614 is
    // Defaults. Each of them must be visible but disabled.
    for (INT id : {1369, 1603, 1608, 1614}) {
      EXPECT_TRUE(ui::state(ui::find(dialog, id)).visible) << id;
      EXPECT_FALSE(ui::state(ui::find(dialog, id)).enabled) << id;
    }
    // Closed with 1091, so the 0 read afterwards is the default and nothing was taken over.
    ui::click(ui::find(dialog, 1091));
  });
  EXPECT_EQ(current(1296), 0);
}

// The item font as the screen's enumeration describes the family.
LOGFONTW enumerated_family(const std::u16string& face) {
  LOGFONTW found{};
  // The callback copies the first family reported and returns 0, which stops the enumeration. If
  // the face is not installed, found stays zeroed, and the callers' check of lfFaceName fails.
  EnumFontFamiliesW(nullptr, face.c_str(),
                    [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM out) {
                      *reinterpret_cast<LOGFONTW*>(out) = *font;
                      return 0;
                    },
                    reinterpret_cast<LPARAM>(&found));
  return found;
}

// The item font is checked when the dialog opens: a face the screen no
// longer has is replaced by the default face with its settings; a face
// that is installed, or a device font of the printer, stays as stored.
TEST_F(ItemPlacement, AStoredFaceThatIsNotInstalledIsReplacedAtStart) {
  constexpr WORD kFace = 358, kCharset = 367, kPitch = 371;
  const LOGFONTW fallback = enumerated_family(u"DejaVu Sans");
  ASSERT_EQ(std::u16string(fallback.lfFaceName), u"DejaVu Sans");
  struct Case {
    std::u16string stored, expected;
    bool replaced;
  } cases[] = {
      {u"DejaVu Serif", u"DejaVu Serif", false},
      {u"CS Courier", u"CS Courier", false},
      {u"Gone Sans", u"DejaVu Sans", true},
  };
  for (const Case& c : cases) {
    // A new sheet is opened for every case, so each starts from fresh settings.
    ASSERT_NE(sheet(kSheetTypeDocument), nullptr);
    void* dm = context_->current.devmode;
    void* pd = context_->current.printer_data;
    const WCHAR* text = c.stored.c_str();
    // The face is stored as text of type 6, and its byte size includes the terminator. For
    // example, "Gone Sans" has 9 characters, giving (9 + 1) × 2 = 20 bytes. The pointer's address
    // is passed, not the characters.
    ASSERT_EQ(SetItemValueRaw(kFace, dm, pd, 6, static_cast<DWORD>((c.stored.size() + 1) * 2), &text), 0);
    // 77 is a marker written into the character set and the pitch. A face that stays keeps it; a
    // replaced face takes the fallback's values instead.
    const BYTE marker = 77;
    ASSERT_EQ(SetItemValueRaw(kCharset, dm, pd, 8, 1, &marker), 0);
    ASSERT_EQ(SetItemValueRaw(kPitch, dm, pd, 8, 1, &marker), 0);
    std::vector<std::u16string> faces;
    open(536, EngineDialogProc<25, kDialogTypeDialog>, [&](HWND dialog) {
      faces = ui::items(ui::find(dialog, 1581));
      ui::click(ui::find(dialog, 1092));
    });
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    ASSERT_EQ(GetItemValue(kFace, context_->current.devmode, context_->current.printer_data, &type, &size, &v), 0);
    EXPECT_EQ(ItemText(v, size), c.expected) << morva::u16_to_utf8(c.stored);
    EXPECT_EQ(current(kCharset), c.replaced ? fallback.lfCharSet : marker) << morva::u16_to_utf8(c.stored);
    EXPECT_EQ(current(kPitch), c.replaced ? fallback.lfPitchAndFamily : marker) << morva::u16_to_utf8(c.stored);
    // The face list: the installed families, then the printer's fonts.
    ASSERT_FALSE(faces.empty());
    // A family installed on the screen must appear in the list, and the printer's fonts follow the
    // installed ones, ending with QZ Gothic.
    EXPECT_NE(std::find(faces.begin(), faces.end(), u"DejaVu Sans Mono"), faces.end());
    EXPECT_EQ(faces.back(), u"QZ Gothic");
  }
}

// Choosing a face sets the font's other settings: an installed family its
// own, a device font the character set and pitch the printer gives it.
TEST_F(ItemPlacement, ChoosingAFaceSetsItsCharacterSetAndPitch) {
  constexpr WORD kCharset = 367, kPitch = 371;
  const LOGFONTW mono = enumerated_family(u"DejaVu Sans Mono");
  ASSERT_EQ(std::u16string(mono.lfFaceName), u"DejaVu Sans Mono");
  struct Case {
    std::u16string face;
    LONG charset, pitch;
  } cases[] = {
      {u"DejaVu Sans Mono", mono.lfCharSet, mono.lfPitchAndFamily},
      // Stored pitch byte 48: family 0x30, fixed pitch.
      {u"QZ Gothic", SHIFTJIS_CHARSET, 0x31},
  };
  for (const Case& c : cases) {
    ASSERT_NE(sheet(kSheetTypeDocument), nullptr);
    open(536, EngineDialogProc<25, kDialogTypeDialog>, [&](HWND dialog) {
      // OK with 1092 takes over the settings that choosing the face wrote.
      EXPECT_TRUE(ui::select_text(ui::find(dialog, 1581), c.face));
      ui::click(ui::find(dialog, 1092));
    });
    EXPECT_EQ(current(kCharset), c.charset) << morva::u16_to_utf8(c.face);
    EXPECT_EQ(current(kPitch), c.pitch) << morva::u16_to_utf8(c.face);
  }
}

// A model with the detail settings that bring controls of their own: the
// job-monitor switch (1321) with its note, and the number mode (474) whose
// value says which of its two number entries applies.
class DetailSelection : public morva::test::DialogSheet {
 protected:
  std::string model() override {
    std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
    nlohmann::json d = nlohmann::json::parse(in);
    auto& records = d["main"]["records"];
    // Counted for the same reason as in ItemPlacement: the new choices are numbered after the
    // existing ones.
    int choices = 0;
    for (const auto& r : records) choices += r.value("kind", 0) == 14 ? 1 : 0;
    // The number mode is stored as a byte.
    auto choice = [&](const std::string& name, int value) {
      // Unlike ItemPlacement's helper, every choice here is a byte of type 8.
      records.push_back({{"kind", 14}, {"name", name}, {"value", {{"type", 8}, {"value", value}}}});
      return ++choices;
    };
    std::vector<int> modes;
    // The four modes store 0 to 3 in this order; the default of 1 picks the first one, "None".
    for (const char* name : {"None", "First Only", "Second Only", "Both"})
      modes.push_back(choice(name, static_cast<int>(modes.size())));
    records.push_back({{"kind", 4}, {"id", 474}, {"name", "Number Mode"}, {"default", 1}, {"choices", modes}});
    // A braced list is evaluated left to right, so "Off" is numbered before "On".
    records.push_back({{"kind", 4}, {"id", 1321}, {"name", "Job Monitor"}, {"default", 1},
                       {"choices", {choice("Off", 0), choice("On", 1)}}});
    const std::string folder = root_.file("detail_model");
    morva::ddd_build::write_images(morva::ddd_build::build_images(d), folder);
    return folder;
  }
};

// Each selection shows the controls that belong to it and hides the
// others; the number mode's value picks the entries that apply.
TEST_F(DetailSelection, TheSelectionShowsItsOwnControls) {
  constexpr INT kSelector = 3300, kSelected = 3303, kMonitorNote = 3302, kNote = 3309, kFirst = 3315, kSecond = 3317;
  ASSERT_NE(sheet(kSheetTypeDocument), nullptr);
  context_->state->job_monitor_available = TRUE;
  open(504, EngineDialogProc<13, kDialogTypeDialog>, [&](HWND dialog) {
    HWND selector = ui::find(dialog, kSelector);
    auto pick = [&](const std::u16string& name) {
      // The tab stops a name from matching another row that merely begins with it.
      const INT row = row_of(selector, name + u"\t");
      ASSERT_GE(row, 0) << morva::u16_to_utf8(name);
      ASSERT_TRUE(ui::select(selector, row));
    };
    auto visible = [&](INT id) { return ui::state(ui::find(dialog, id)).visible; };
    pick(u"Job Monitor");
    EXPECT_TRUE(visible(kMonitorNote));
    EXPECT_TRUE(visible(kNote));
    EXPECT_FALSE(visible(kFirst));
    EXPECT_FALSE(visible(kSecond));
    pick(u"Number Mode");
    EXPECT_FALSE(visible(kMonitorNote));
    // The expected cases follow the stored mode's bits. Value 1 shows only kSecond and 3316, value
    // 2 only kFirst and 3314, 3 shows both, and 0 shows neither.
    struct Case {
      std::u16string mode;
      bool first, second;
    } cases[] = {
        {u"None", false, false},
        {u"First Only", false, true},
        {u"Second Only", true, false},
        {u"Both", true, true},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(ui::select_text(ui::find(dialog, kSelected), c.mode));
      EXPECT_EQ(visible(kFirst), c.first) << morva::u16_to_utf8(c.mode);
      EXPECT_EQ(visible(kSecond), c.second) << morva::u16_to_utf8(c.mode);
      EXPECT_EQ(visible(3314), c.first) << morva::u16_to_utf8(c.mode);
      EXPECT_EQ(visible(3316), c.second) << morva::u16_to_utf8(c.mode);
    }
    EXPECT_TRUE(ui::write_png(dialog, png_path("detail-page-number-mode.png")));
    // The dialog is ended directly, without a button click; the test checks visibility only.
    EndDialog(dialog, IDCANCEL);
  });
}

// A model without a zoom setting (the demo model without its own): the
// paper page shows no zoom edit.
class PaperPageWithoutZoom : public morva::test::DialogSheet {
 protected:
  std::string model() override {
    std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
    nlohmann::json d = nlohmann::json::parse(in);
    auto& records = d["main"]["records"];
    for (auto it = records.begin(); it != records.end();) {
      const int id = it->value("id", 0);
      // Removes the kind-4 records 263 and 1281 and keeps every other record.
      it = it->value("kind", 0) == 4 && (id == 263 || id == 1281) ? records.erase(it) : it + 1;
    }
    const std::string folder = root_.file("no_zoom_model");
    morva::ddd_build::write_images(morva::ddd_build::build_images(d), folder);
    return folder;
  }
};

TEST_F(PaperPageWithoutZoom, TheZoomEditIsHidden) {
  ASSERT_NE(sheet(kSheetTypeDocument), nullptr);
  open(4701, EngineDialogProc<1, kDialogTypeDialog>, [&](HWND dialog) {
    // The zoom edit and the controls with it are hidden, while 1006 stays visible, showing that
    // the page itself was still built.
    for (INT id : {1010, 1177, 1184, 1185}) EXPECT_FALSE(ui::state(ui::find(dialog, id)).visible) << id;
    EXPECT_TRUE(ui::state(ui::find(dialog, 1006)).visible);
    EXPECT_TRUE(ui::write_png(dialog, png_path("paper-page-without-zoom.png")));
    EndDialog(dialog, IDCANCEL);
  });
}

// The resource module holds every margin icon, the two whole-sheet ones
// among them.
TEST_F(PaperPageWithoutZoom, TheMarginIconsAreInTheResourceModule) {
  for (UINT id : {876u, 877u, 878u, 879u, 880u, 881u, 882u, 883u, 884u, 900u}) {
    // A null handle means the icon is missing from the module; each icon that was loaded is
    // destroyed again.
    HICON icon = LoadIconW(GetResourceModule(), MAKEINTRESOURCEW(id));
    EXPECT_NE(icon, nullptr) << id;
    if (icon) DestroyIcon(icon);
  }
}

}  // namespace
