// The demo fax device as a user meets it: a document printed on it without
// destinations opens its fax sheet at the document's start; what the user
// adds there is sent, one job per destination, each opening with its cover
// page, and the renderer draws the jobs (pictures in bin/pictures/layout/).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "document.h"
#include "gfx_demo.h"
#include "pdl_decode.h"
#include "pdl_render.h"
#include "png_file.h"
#include "print_job.h"
#include "printer_dc.h"
#include "sheet_ui_fixture.h"
#include "temp_root.h"
#include "win/commdlg.h"
#include "win/machine_settings.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/strings.h"
#include "win/spooler.h"
#include "win/ui_driver.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;
using morva::gfx_demo::kDemoFaxPrinter;
using morva::gfx_demo::kDemoPrinter;

std::string picture(const std::string& name) {
  const std::string folder = std::string(MORVA_BIN_DIR) + "/pictures/layout";
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

// A job's pages as the renderer draws them (72 dots an inch), each written
// as a picture; the job's header lines and bytes beside them.
struct Printed {
  std::vector<morva::tools::RenderedPage> pages;
  std::vector<std::string> header;
  std::string bytes;
};

Printed render_job(const std::string& spool_file, const std::string& name) {
  Printed out;
  out.bytes = morva::test::read_file(spool_file);
  const auto* data = reinterpret_cast<const std::uint8_t*>(out.bytes.data());
  const auto decoded = morva::tools::DecodeSpoolFile(data, out.bytes.size());
  EXPECT_TRUE(decoded.ok) << decoded.error;
  for (const auto& item : decoded.items)
    if (item.kind == morva::tools::PdlItem::HeaderLine) out.header.push_back(item.text);
  morva::tools::PdlRenderOptions options;
  options.dpi = 72;
  auto r = morva::tools::RenderSpoolFile(data, out.bytes.size(), options);
  EXPECT_TRUE(r.ok) << r.error;
  out.pages = std::move(r.pages);
  for (size_t p = 0; p < out.pages.size(); ++p) {
    const auto& page = out.pages[p];
    std::vector<unsigned char> rgba;
    rgba.reserve(page.rgb.size() / 3 * 4);
    for (size_t i = 0; i + 2 < page.rgb.size(); i += 3)
      rgba.insert(rgba.end(), {page.rgb[i], page.rgb[i + 1], page.rgb[i + 2], 255});
    morva::test::write_rgba_png(picture(name + "-page" + std::to_string(p + 1) + ".png"), page.width, page.height,
                                rgba);
  }
  return out;
}

// The pixels of a page that are not paper white.
int ink(const morva::tools::RenderedPage& page) {
  int n = 0;
  for (size_t i = 0; i + 2 < page.rgb.size(); i += 3) n += page.rgb[i] < 200 || page.rgb[i + 1] < 200 || page.rgb[i + 2] < 200;
  return n;
}

// Whether the bytes hold the text as 16-bit character codes, in either
// byte order (the cover page's device-font texts).
bool holds_codes(const std::string& bytes, const std::string& text) {
  std::string little, big;
  for (char c : text) {
    little += c, little += '\0';
    big += '\0', big += c;
  }
  return bytes.find(little) != std::string::npos || bytes.find(big) != std::string::npos;
}

// Prints a one-page document through the print host.
morva::print_host::PrintResult print(const std::string& json, const std::string& folder) {
  morva::print_host::Document doc;
  std::string error;
  EXPECT_TRUE(morva::print_host::parse_document(json, "doc.json", folder, &doc, &error)) << error;
  return morva::print_host::print_document(doc);
}

// ---- the demo fax device ----------------------------------------------------

constexpr INT kKind = 4016, kNumber = 4018, kName = 4019, kAdd = 4003, kList = 4002, kCover = 4023,
              kCoverButton = 4024, kSubject = 4107, kSenders = 4106, kDialogOk = 1092;
constexpr INT kCoverKind = 4103, kFormName = 4104, kFormsButton = 4105, kFormList = 4202, kBrowseForm = 4209,
              kLayout = 4115;
constexpr INT kSenderKey = 4302, kNewSender = 4319, kRegisterSender = 4320;

// The edit a label names in a dialog: the control after the label.
HWND labelled(HWND dialog, const std::u16string& label) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (ui::text(c) == label) return GetWindow(c, GW_HWNDNEXT);
  return nullptr;
}

class DemoFaxRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(morva::gfx_demo::install_demo_fax_printer(MORVA_BIN_DIR, &error)) << error;
    ui::reset();
    morva::platform::reset_message_boxes();
    morva::print_host::install_printer_dc_maker();
  }
  void TearDown() override {
    morva::platform::set_printer_dc_maker(nullptr);
    ui::reset();
    morva::platform::reset_message_boxes();
  }
  morva::test::TempRoot root_;
};

// Prints the one-page document "Figures" on the demo fax device without
// destinations, so that its fax sheet opens and `act` works in it.
morva::print_host::PrintResult print_through_sheet(const std::string& folder, const std::function<void(HWND)>& act) {
  ui::script_modal(act);
  return print(R"({"printer": "Morva Demo Fax", "document": "Figures", "units": "mm",
      "ddmid": {"379": 0},
      "pages": [{"ops": [{"op": "rectangle", "rect": [30, 30, 120, 120]}]}]})",
               folder);
}

std::vector<std::u16string> told() {
  std::vector<std::u16string> out;
  for (const auto& m : morva::platform::message_box_log()) out.push_back(m.text);
  return out;
}

// A document printed on the demo fax device without destinations opens
// its fax sheet. The demo fax has a fax card: Add takes a typed number.
// Two destinations are added and the cover sheet is on; a sender is
// registered with the name and company typed where the sender dialog says
// "Name" and "Company". The cover is the one the dialog opens on (the
// model's standard cover sheet), or a form the user browses to. Send
// spools one job per destination, each with its cover page first: the
// cover names the sender as typed, the subject and its own destination
// alone, and the renderer draws it.
TEST_F(DemoFaxRoad, TwoDestinationsAndACoverSendTwoJobs) {
  {
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoFaxPrinter), &printer, nullptr));
    DddHandle* database = DddOpen(printer);
    ASSERT_NE(database, nullptr);
    std::vector<BYTE> block(kPrinterDataBlockSize);
    EXPECT_EQ(ReadPrinterSettings(printer, block.data(), database), 1);
    EXPECT_EQ(morva::test::SettingNumber(nullptr, block.data(), 4369), 2) << "the fax card";
    DddClose(database);
    ClosePrinter(printer);
  }
  // A form is a saved job: its header, page data and job end.
  morva::test::write_file(morva::platform::native_path(u"C:\\forms\\memo.frm"),
                          "\x1B%-12345X@PJL JOB NAME=\"memo\"\n@PJL ENTER LANGUAGE=VANTIQ\n"
                          "\x1B%-12345X@PJL EOJ\n\x1B%-12345X");
  const struct {
    const char* what;
    bool browse;  // a form of the user's, else the standard cover sheet
    const char16_t* sender;
  } cases[] = {{"standard", false, u"Office"}, {"form", true, u"Home"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    morva::platform::reset_message_boxes();
    const size_t before = morva::platform::spool_jobs(kDemoFaxPrinter).size();
    bool add_waits = false, add_takes_number = false;
    const auto r = print_through_sheet(root_.path(), [&](HWND sheet) {
      HWND list = ui::find(sheet, kList);
      ASSERT_NE(list, nullptr);
      add_waits = !ui::state(ui::find(sheet, kAdd)).enabled;
      const struct {
        const char16_t* number;
        const char16_t* name;
      } destinations[] = {{u"0301234567", u"Ann Lake"}, {u"0302345678", u"Ben Hill"}};
      for (const auto& d : destinations) {
        ASSERT_TRUE(ui::select(ui::find(sheet, kKind), 0));
        ASSERT_TRUE(ui::enter_text(ui::find(sheet, kNumber), d.number));
        ASSERT_TRUE(ui::enter_text(ui::find(sheet, kName), d.name));
        add_takes_number = ui::state(ui::find(sheet, kAdd)).enabled;
        ASSERT_TRUE(add_takes_number);
        EXPECT_TRUE(ui::click(ui::find(sheet, kAdd)));
      }
      EXPECT_EQ(ui::state(list).count, 2);
      if (ui::state(ui::find(sheet, kCover)).check != BST_CHECKED) {
        EXPECT_TRUE(ui::click(ui::find(sheet, kCover)));
      }
      ui::script_modal([&](HWND cover) {
        EXPECT_EQ(ui::text(ui::find(cover, kCoverKind)), u"Standard cover sheet");
        // Outside the Japanese interface the layout offers its second
        // choice alone, and shows it chosen.
        EXPECT_EQ(ui::items(ui::find(cover, kLayout)), std::vector<std::u16string>{u"Facsimile"});
        EXPECT_EQ(ui::text(ui::find(cover, kLayout)), u"Facsimile");
        EXPECT_TRUE(ui::enter_text(ui::find(cover, kSubject), u"Figures"));
        ui::script_modal([&](HWND senders) {
          EXPECT_TRUE(ui::click(ui::find(senders, kNewSender)));
          EXPECT_TRUE(ui::enter_text(ui::find(senders, kSenderKey), c.sender));
          HWND name = labelled(senders, u"&Name:"), company = labelled(senders, u"&Company:");
          ASSERT_NE(name, nullptr) << "the sender dialog has a field labelled Name";
          ASSERT_NE(company, nullptr) << "and one labelled Company";
          EXPECT_TRUE(ui::enter_text(name, u"Erin Berg"));
          EXPECT_TRUE(ui::enter_text(company, u"Berg Figures"));
          EXPECT_TRUE(ui::click(ui::find(senders, kRegisterSender)));
          EXPECT_TRUE(ui::write_png(senders, picture(std::string("demo-fax-senders-") + c.what + ".png")));
          EXPECT_TRUE(ui::press_ok(senders));
        });
        EXPECT_TRUE(ui::click(ui::find(cover, kSenders)));
        if (c.browse) {
          ui::script_modal([](HWND forms) {
            morva::platform::script_common_dialog_answers({{true, u"C:\\forms\\memo.frm"}});
            EXPECT_TRUE(ui::click(ui::find(forms, kBrowseForm)));
            EXPECT_EQ(ui::items(ui::find(forms, kFormList)), std::vector<std::u16string>{u"memo"});
            EXPECT_EQ(ui::state(ui::find(forms, kFormList)).selection, 0);
            EXPECT_TRUE(ui::click(ui::find(forms, kDialogOk)));
          });
          EXPECT_TRUE(ui::click(ui::find(cover, kFormsButton)));
          EXPECT_TRUE(ui::select(ui::find(cover, kCoverKind), 1));
          EXPECT_EQ(ui::text(ui::find(cover, kFormName)), u"memo");
        }
        EXPECT_TRUE(ui::write_png(cover, picture(std::string("demo-fax-cover-dialog-") + c.what + ".png")));
        EXPECT_TRUE(ui::click(ui::find(cover, kDialogOk)));
      });
      EXPECT_TRUE(ui::click(ui::find(sheet, kCoverButton)));
      EXPECT_TRUE(ui::write_png(sheet, picture("demo-fax-sheet.png")));
      EXPECT_TRUE(ui::press_ok(sheet));
    });
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    EXPECT_TRUE(add_waits) << "Add waits for a number";
    EXPECT_TRUE(add_takes_number);
    for (const auto& m : told()) ADD_FAILURE() << "told: " << morva::u16_to_utf8(m);
    // A chosen form goes ahead of the faxes, a job of its own.
    std::vector<morva::platform::SpoolJob> all;
    size_t forms = 0;
    for (const auto& job : morva::platform::spool_jobs(kDemoFaxPrinter))
      if (job.document == u"memo.frm")
        ++forms;
      else
        all.push_back(job);
    EXPECT_EQ(forms, c.browse ? 1u : 0u);
    ASSERT_EQ(all.size(), before + 2);
    const char* numbers[] = {"0301234567", "0302345678"};
    const char* names[] = {"Ann Lake", "Ben Hill"};
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(numbers[i]);
      const Printed job =
          render_job(all[before + i].spool_file, std::string("demo-fax-") + c.what + "-job" + std::to_string(i + 1));
      int addressed = 0;
      for (const std::string& line : job.header)
        if (line.find("@FANU=") != std::string::npos) {
          ++addressed;
          EXPECT_NE(line.find(std::string("@FANU=") + numbers[i]), std::string::npos) << line;
        }
      EXPECT_EQ(addressed, 1);
      ASSERT_EQ(job.pages.size(), 2u) << "the cover and the document's page";
      EXPECT_GT(ink(job.pages[0]), 500) << "the cover page is drawn";
      EXPECT_GT(ink(job.pages[1]), 500) << "and the document's page after it";
      EXPECT_TRUE(holds_codes(job.bytes, "Erin Berg")) << "the cover's From line is the name typed";
      EXPECT_TRUE(holds_codes(job.bytes, "Berg Figures")) << "and the company";
      EXPECT_FALSE(holds_codes(job.bytes, morva::u16_to_utf8(c.sender))) << "the entry's key is not printed";
      EXPECT_TRUE(holds_codes(job.bytes, "Figures")) << "the subject";
      EXPECT_TRUE(holds_codes(job.bytes, "Facsimile")) << "the layout the dialog showed";
      EXPECT_TRUE(holds_codes(job.bytes, names[i]));
      EXPECT_FALSE(holds_codes(job.bytes, names[1 - i]));
    }
  }
}

// Cover Sheet... -> Forms... -> Browse...: a new form file is listed first
// and selected, a listed one selected, and OK keeps it; a name longer than 8.3 or a path
// longer than 127 bytes is refused with the form-name message and the
// file dialog opens again, once, for the user to choose again or cancel.
TEST_F(DemoFaxRoad, BrowsingForACoverFormKeepsTheChosenFile) {
  const std::u16string deep = u"C:\\" + std::u16string(120, u'f') + u"\\memo.frm";
  const std::u16string form_message =
      u"The name of a cover-sheet form has at most eight characters followed by one extension.";
  morva::test::write_file(morva::platform::native_path(u"C:\\forms\\memo.frm"), "form");
  morva::test::write_file(morva::platform::native_path(u"C:\\forms\\letter.frm"), "form");
  const struct {
    const char* what;
    std::vector<morva::platform::CommonDialogAnswer> answers;
    std::vector<std::u16string> items;  // the list after the choices
    INT selected;                       // the item selected then (-1: none; OK is not pressed)
    std::vector<std::u16string> told;
  } cases[] = {
      {"a form", {{true, u"C:\\forms\\memo.frm"}}, {u"memo"}, 0, {}},
      {"a second form goes first", {{true, u"C:\\forms\\letter.frm"}}, {u"letter", u"memo"}, 0, {}},
      {"a name of nine characters", {{true, u"C:\\forms\\memoranda.frm"}, {false, u""}}, {u"letter", u"memo"}, -1,
       {form_message}},
      {"a path of 132 bytes, then a listed form", {{true, deep}, {true, u"C:\\forms\\memo.frm"}}, {u"letter", u"memo"},
       1, {form_message}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    morva::platform::reset_message_boxes();
    morva::platform::reset_common_dialogs();
    print_through_sheet(root_.path(), [&](HWND sheet) {
      if (ui::state(ui::find(sheet, kCover)).check != BST_CHECKED) EXPECT_TRUE(ui::click(ui::find(sheet, kCover)));
      ui::script_modal([&](HWND cover) {
        ui::script_modal([&](HWND forms) {
          morva::platform::script_common_dialog_answers(c.answers);
          EXPECT_TRUE(ui::click(ui::find(forms, kBrowseForm)));
          EXPECT_EQ(ui::items(ui::find(forms, kFormList)), c.items);
          EXPECT_EQ(ui::state(ui::find(forms, kFormList)).selection, c.selected) << "the chosen form is selected";
          if (c.selected >= 0) EXPECT_TRUE(ui::click(ui::find(forms, kDialogOk)));
          else EXPECT_TRUE(ui::press_cancel(forms));
        });
        EXPECT_TRUE(ui::click(ui::find(cover, kFormsButton)));
        EXPECT_TRUE(ui::press_cancel(cover));
      });
      EXPECT_TRUE(ui::click(ui::find(sheet, kCoverButton)));
      EXPECT_TRUE(ui::press_cancel(sheet));
    });
    EXPECT_EQ(morva::platform::common_dialog_log().size(), c.answers.size()) << "each answer read once";
    EXPECT_EQ(told(), c.told);
  }
}

// The address-book dialog's Browse holds the chosen file's folder and name
// to 260 ANSI bytes each: a longer one is refused with the message that
// says so and the file stays as it was; a fitting one is taken.
TEST_F(DemoFaxRoad, AnAddressBookPathTooLongIsRefused) {
  constexpr INT kBookButton = 4049, kFileBook = 4911, kFiles = 4008, kBrowseBook = 4009;
  morva::platform::set_machine_setting("acp", "932");
  const std::u16string wide_folder = u"C:\\" + std::u16string(140, u'\u3042') + u"\\book.fab";  // 283-byte folder
  const struct {
    const char* what;
    std::vector<morva::platform::CommonDialogAnswer> answers;
    std::u16string file;  // the file after Browse
    bool refused;
  } cases[] = {
      {"a folder of 283 bytes", {{true, wide_folder}, {false, u""}}, u"", true},
      {"a plain path", {{true, u"C:\\books\\office.fab"}}, u"C:\\books\\office.fab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    morva::platform::reset_message_boxes();
    morva::platform::reset_common_dialogs();
    print_through_sheet(root_.path(), [&](HWND sheet) {
      ui::script_modal([&](HWND book) {
        EXPECT_TRUE(ui::click(ui::find(book, kFileBook)));
        morva::platform::script_common_dialog_answers(c.answers);
        EXPECT_TRUE(ui::click(ui::find(book, kBrowseBook)));
        EXPECT_EQ(ui::text(ui::find(book, kFiles)), c.file);
        EXPECT_TRUE(ui::click(ui::find(book, 1091)));  // Cancel
      });
      EXPECT_TRUE(ui::click(ui::find(sheet, kBookButton)));
      EXPECT_TRUE(ui::press_cancel(sheet));
    });
    EXPECT_EQ(morva::platform::common_dialog_log().size(), c.answers.size());
    const auto messages = told();
    ASSERT_EQ(messages.size(), c.refused ? 1u : 0u);
    if (c.refused) EXPECT_EQ(messages[0].rfind(u"A folder name may have 1 to 260 characters", 0), 0u);
  }
  morva::platform::set_machine_setting("acp", "1252");
}

// A button of the fax page that opens a dialog leaves the page without its
// leaving checks: with no destination and a number typed but not added,
// Cover Sheet... opens its dialog at once, asking nothing. Leaving the
// sheet with OK then checks the page: the typed number is asked about.
TEST_F(DemoFaxRoad, OpeningADialogFromTheFaxPageChecksNothing) {
  morva::platform::script_message_box_answers({IDCANCEL});
  bool opened = false;
  std::vector<std::u16string> before_ok;
  print_through_sheet(root_.path(), [&](HWND sheet) {
    ASSERT_TRUE(ui::select(ui::find(sheet, kKind), 0));
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kNumber), u"0301234567"));
    if (ui::state(ui::find(sheet, kCover)).check != BST_CHECKED) EXPECT_TRUE(ui::click(ui::find(sheet, kCover)));
    ui::script_modal([&](HWND cover) {
      opened = true;
      EXPECT_TRUE(ui::press_cancel(cover));
    });
    EXPECT_TRUE(ui::click(ui::find(sheet, kCoverButton)));
    before_ok = told();
    EXPECT_TRUE(ui::press_ok(sheet));  // the typed number is asked about: Cancel stays
    EXPECT_TRUE(ui::press_cancel(sheet));
  });
  EXPECT_TRUE(opened);
  EXPECT_TRUE(before_ok.empty()) << morva::u16_to_utf8(before_ok.front());
  EXPECT_EQ(told().size(), 1u) << "OK asks about the typed number";
}

// A test fax sent from the cover dialog, then the sheet cancelled: the
// print ends because the sheet was cancelled, which is what it says; the
// test fax's question is told as what it was, not as the reason.
TEST_F(DemoFaxRoad, ACancelledSheetIsTheReasonAfterATestFax) {
  constexpr INT kTestPrint = 4101;
  const auto r = print_through_sheet(root_.path(), [&](HWND sheet) {
    ASSERT_TRUE(ui::select(ui::find(sheet, kKind), 0));
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kNumber), u"0301234567"));
    EXPECT_TRUE(ui::click(ui::find(sheet, kAdd)));
    if (ui::state(ui::find(sheet, kCover)).check != BST_CHECKED) EXPECT_TRUE(ui::click(ui::find(sheet, kCover)));
    ui::script_modal([&](HWND cover) {
      EXPECT_TRUE(ui::click(ui::find(cover, kTestPrint)));
      EXPECT_TRUE(ui::press_cancel(cover));
    });
    EXPECT_TRUE(ui::click(ui::find(sheet, kCoverButton)));
    EXPECT_TRUE(ui::press_cancel(sheet));
  });
  ASSERT_FALSE(r.ok);
  bool asked = false;
  for (const auto& m : told()) asked = asked || m.find(u"Send the test fax?") != std::u16string::npos;
  EXPECT_TRUE(asked) << "the test fax was asked about";
  EXPECT_NE(r.error.find("the driver's dialog was cancelled"), std::string::npos) << r.error;
  EXPECT_EQ(r.error.find("test fax"), std::string::npos) << r.error;
}

}  // namespace
