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
#include "fax/fax_registry_lists.h"
#include "gfx_demo.h"
#include "pdl_decode.h"
#include "pdl_render.h"
#include "png_file.h"
#include "print_job.h"
#include "printer_dc.h"
#include "sheet_ui_fixture.h"
#include "temp_root.h"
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
constexpr INT kCoverKind = 4103, kFormName = 4104, kFormsButton = 4105, kFormList = 4202;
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

// A document printed on the demo fax device without destinations opens
// its fax sheet. The demo fax has a fax card: Add takes a typed number.
// Two destinations are added, the cover sheet is on, a sender is
// registered with the name typed where the sender dialog says "Name", and
// the cover is put on a form used before; Send spools one job per
// destination, each with its cover page first: the cover names the sender
// as typed, the subject and its own destination alone, and the renderer
// draws it.
TEST_F(DemoFaxRoad, TwoDestinationsAndACoverSendTwoJobs) {
  {
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoFaxPrinter), &printer, nullptr));
    DddHandle* database = DddOpen(printer);
    ASSERT_NE(database, nullptr);
    std::vector<BYTE> block(kPrinterDataBlockSize);
    EXPECT_EQ(ReadPrinterSettings(printer, block.data(), database), 1);
    EXPECT_EQ(morva::test::SettingNumber(nullptr, block.data(), 4369), 2) << "the fax card";
    // The demo fax has no standard cover sheet: the user sends covers on a
    // form of the forms used before.
    morva::test::write_file(morva::platform::native_path(u"C:\\forms\\letterhead.frm"), "form");
    WCHAR key[morva::fax::kFaxUserKeyChars] = {};
    ASSERT_TRUE(morva::fax::GetFaxUserKeyPath(database, 1, morva::fax::kCoverSheetFormsKeyTail, key,
                                              morva::fax::kFaxUserKeyChars));
    LPCWSTR forms[] = {u"C:\\forms\\letterhead.frm"};
    ASSERT_EQ(morva::fax::WriteNumberedStrings(key, morva::fax::kFormPathValuePrefix, forms, 1), 1);
    DddClose(database);
    ClosePrinter(printer);
  }
  bool add_waits = false, add_takes_number = false;
  ui::script_modal([&](HWND sheet) {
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
      EXPECT_TRUE(ui::enter_text(ui::find(cover, kSubject), u"Figures"));
      ui::script_modal([&](HWND senders) {
        EXPECT_TRUE(ui::click(ui::find(senders, kNewSender)));
        EXPECT_TRUE(ui::enter_text(ui::find(senders, kSenderKey), u"Office"));
        HWND name = labelled(senders, u"&Name:");
        ASSERT_NE(name, nullptr) << "the sender dialog has a field labelled Name";
        EXPECT_TRUE(ui::enter_text(name, u"Erin Berg"));
        EXPECT_TRUE(ui::click(ui::find(senders, kRegisterSender)));
        EXPECT_TRUE(ui::write_png(senders, picture("demo-fax-senders.png")));
        EXPECT_TRUE(ui::press_ok(senders));
      });
      EXPECT_TRUE(ui::click(ui::find(cover, kSenders)));
      ui::script_modal([](HWND list) {
        EXPECT_TRUE(ui::select(ui::find(list, kFormList), 0));
        EXPECT_TRUE(ui::click(ui::find(list, kDialogOk)));
      });
      EXPECT_TRUE(ui::click(ui::find(cover, kFormsButton)));
      EXPECT_TRUE(ui::select(ui::find(cover, kCoverKind), 1));
      EXPECT_EQ(ui::text(ui::find(cover, kFormName)), u"letterhead");
      EXPECT_TRUE(ui::write_png(cover, picture("demo-fax-cover-dialog.png")));
      EXPECT_TRUE(ui::click(ui::find(cover, kDialogOk)));
    });
    EXPECT_TRUE(ui::click(ui::find(sheet, kCoverButton)));
    EXPECT_TRUE(ui::write_png(sheet, picture("demo-fax-sheet.png")));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  const auto r = print(R"({"printer": "Morva Demo Fax", "document": "Figures", "units": "mm",
      "ddmid": {"379": 0},
      "pages": [{"ops": [{"op": "rectangle", "rect": [30, 30, 120, 120]}]}]})",
                       root_.path());
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  EXPECT_TRUE(add_waits) << "Add waits for a number";
  EXPECT_TRUE(add_takes_number);
  for (const auto& m : morva::platform::message_box_log()) ADD_FAILURE() << "told: " << morva::u16_to_utf8(m.text);
  const auto jobs = morva::platform::spool_jobs(kDemoFaxPrinter);
  ASSERT_EQ(jobs.size(), 2u);
  const char* numbers[] = {"0301234567", "0302345678"};
  const char* names[] = {"Ann Lake", "Ben Hill"};
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(numbers[i]);
    const Printed job = render_job(jobs[i].spool_file, "demo-fax-job" + std::to_string(i + 1));
    int addressed = 0;
    for (const std::string& line : job.header)
      if (line.find("@FANU=") != std::string::npos) {
        ++addressed;
        EXPECT_NE(line.find(std::string("@FANU=") + numbers[i]), std::string::npos) << line;
      }
    EXPECT_EQ(addressed, 1);
    ASSERT_EQ(job.pages.size(), 2u) << "the cover and the document's page";
    EXPECT_GT(ink(job.pages[0]), 500) << "the cover page is drawn";
    EXPECT_TRUE(holds_codes(job.bytes, "Erin Berg")) << "the cover's From line is the name typed";
    EXPECT_FALSE(holds_codes(job.bytes, "Office")) << "the entry's key is not printed";
    EXPECT_TRUE(holds_codes(job.bytes, "Figures")) << "the subject";
    EXPECT_TRUE(holds_codes(job.bytes, names[i]));
    EXPECT_FALSE(holds_codes(job.bytes, names[1 - i]));
  }
}

}  // namespace
