// The demo printer's device settings page and document paper page as a
// user works them: the lists the demo model gives their controls, the
// choices still shown after OK when the sheet is opened again, and what a
// job printed afterwards makes of them (its PJL header and its pages as
// the renderer draws them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "gfx_demo.h"
#include "pdl_decode.h"
#include "pdl_render.h"
#include "png_file.h"
#include "print_job.h"
#include "settings/items/item_access.h"
#include "sheet_ui_fixture.h"
#include "win/machine_settings.h"
#include "win/spooler.h"
#include "win/strings.h"
#include "win/win.h"
#include "temp_root.h"

namespace {

namespace ui = morva::platform::ui;

constexpr DWORD kShortDevmode = 1604;
constexpr INT kFirstTab = 0;

// The device settings page.
constexpr INT kAccountMode = 3474, kIdType = 1061, kUserId = 1343, kPassword = 1347, kHeaderLock = 1063,
              kConfirmation = 3481, kSingleNumber = 3488;
// The stamps page's button of the item placement dialog, and that dialog's
// defaults button and font size list.
constexpr INT kStampsTab = 2, kPlacementButton = 1091, kPlacementDefaults = 1614, kPlacementFontSize = 1583;
// The fax page (the first page of the document sheet with direct fax on) and
// the number confirmation dialog.
constexpr INT kFaxKind = 4016, kFaxNumber = 4018, kFaxName = 4019, kFaxAdd = 4003, kFaxList = 4002, kConfirmEntry = 1096,
              kDialogOk = 1092;
// The paper page.
constexpr INT kOutputPaper = 1008, kFixedZoom = 1184, kZoom = 1010, kPagesPerSheet = 1351, kNupOrientation = 1009,
              kBindingSide = 1353, kPageOrder = 1107;
// The item placement dialog; the colour page and its Image page.
constexpr INT kPlacementList = 1578, kPlacementPrint = 1369;
constexpr INT kColourTab = 1, kColourMode = 1079, kAdjustment = 1093, kImageButton = 1087, kBrightness = 1094,
              kContrast = 1103;

std::u16string drawn(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::u16string shown(HWND sheet, INT id) { return ui::text(ui::find(sheet, id)); }

std::string picture_path(const std::string& name) {
  const std::string folder = std::string(MORVA_BIN_DIR) + "/pictures/demo_device_paper";
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

// The box of a rendered page's ink.
struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  bool empty() const { return right < left; }
};

Ink ink_of(const morva::tools::RenderedPage& p, int top = 0, int bottom = -1) {
  Ink box;
  if (bottom < 0) bottom = p.height;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      if (px[0] < 128 && px[1] < 128 && px[2] < 128)
        box.left = std::min(box.left, x), box.right = std::max(box.right, x), box.top = std::min(box.top, y),
        box.bottom = std::max(box.bottom, y);
    }
  return box;
}

void save(const morva::tools::RenderedPage& p, const std::string& name) {
  std::vector<unsigned char> rgba;
  for (size_t i = 0; i < p.rgb.size(); i += 3) rgba.insert(rgba.end(), {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2], 255});
  morva::test::write_rgba_png(picture_path(name), p.width, p.height, rgba);
}

// A job as printed: its header lines and its first page as drawn.
struct Printed {
  std::vector<std::string> lines;
  morva::tools::RenderedPage page;
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

class DemoDevicePaper : public morva::test::SheetUiTest {
 protected:
  // The printer's stored value of a setting, as a fresh load reads it.
  LONG stored(WORD ddmid) { return stored_number(ddmid); }

  // A setting of a DEVMODE the document sheet returned.
  static LONG returned(const std::vector<BYTE>& devmode, WORD ddmid) {
    std::vector<BYTE> full(5988), block(kPrinterDataBlockSize);
    std::memcpy(full.data(), devmode.data(), kShortDevmode);
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    EXPECT_EQ(GetItemValue(ddmid, full.data(), block.data(), &type, &size, &v), 0) << ddmid;
    return GetTypedValue(type, &v);
  }

  // The device sheet, closed by the script with OK (or Cancel).
  void device_sheet(ui::ModalScript script, LONG answer = CPSUI_OK) {
    DWORD result = 0;
    EXPECT_EQ(run_device_sheet(std::move(script), 0, &result), answer);
  }

  std::vector<BYTE> document_sheet(ui::ModalScript script, const std::vector<BYTE>* input = nullptr) {
    std::vector<BYTE> out(kShortDevmode, 0);
    run_document_sheet(std::move(script), out.data(), kShortDevmode, input ? input->data() : nullptr);
    return out;
  }

  // The width of the print header's job owner, printed at the top left
  // of a page that holds only a small square at its foot.
  int header_owner_width() {
    const std::string json =
        R"({"printer": "Morva Demo Printer", "document": "Owner", "units": "mm",
            "ddmid": {"1297": 1, "352": 257},
            "pages": [{"ops": [{"op": "brush", "style": "solid", "color": "#000000"},
                               {"op": "rectangle", "rect": [150, 250, 160, 260]}]}]})";
    morva::print_host::Document doc;
    std::string error;
    EXPECT_TRUE(morva::print_host::parse_document(json, "owner.json", root_.path(), &doc, &error)) << error;
    const auto r = morva::print_host::print_document(doc);
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return -1;
    const std::vector<std::uint8_t> bytes = morva::test::read_bytes(morva::platform::job_spool_file(r.job_id));
    morva::tools::PdlRenderOptions options;
    options.dpi = 100;
    auto rendered = morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), options);
    EXPECT_TRUE(rendered.ok) << rendered.error;
    if (rendered.pages.empty()) return -1;
    const auto& page = rendered.pages[0];
    save(page, "owner-" + std::to_string(r.job_id) + ".png");
    const Ink owner = ink_of(page, 0, page.height / 4);
    return owner.empty() ? 0 : owner.width();
  }

  // Renders the first sheet side of a job.
  static morva::tools::RenderedPage first_side(DWORD job) {
    const std::vector<std::uint8_t> bytes = morva::test::read_bytes(morva::platform::job_spool_file(job));
    morva::tools::PdlRenderOptions options;
    options.dpi = 50;
    auto rendered = morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), options);
    EXPECT_TRUE(rendered.ok) << rendered.error;
    return rendered.pages.empty() ? morva::tools::RenderedPage{} : rendered.pages[0];
  }

  // Prints a page holding one black bar across its top (160 x 30 mm, 20 mm
  // from the left and 10 mm from the top of the printable area) with the
  // printer's default settings; `members` adds members to the document.
  Printed print_bar(const std::string& members = "") {
    const std::string json =
        R"({"printer": "Morva Demo Printer", "document": "Bar", "units": "mm", )" + members +
        R"("pages": [{"ops": [{"op": "brush", "style": "solid", "color": "#000000"},
                              {"op": "rectangle", "rect": [20, 10, 180, 40]}]}]})";
    Printed out;
    morva::print_host::Document doc;
    std::string error;
    EXPECT_TRUE(morva::print_host::parse_document(json, "bar.json", root_.path(), &doc, &error)) << error;
    const auto r = morva::print_host::print_document(doc);
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return out;
    const std::string spool = morva::platform::job_spool_file(r.job_id);
    for (const auto& item : morva::tools::DecodeSpoolFilePath(spool).items)
      if (item.kind == morva::tools::PdlItem::HeaderLine) out.lines.push_back(item.text);
    out.page = first_side(r.job_id);
    return out;
  }
};

// A login name with letters the ANSI code page (1252 here) cannot hold is
// shown with those letters as "?", not replaced by a stand-in name.
TEST_F(DemoDevicePaper, ALoginNameKeepsTheLettersTheCodePageCannotHoldAsQuestionMarks) {
  ASSERT_TRUE(morva::platform::set_machine_setting("user_name", "\xc5\x81ukasz"));
  device_sheet([&](HWND s) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kFirstTab));
    const std::u16string login = ui::text(ui::find(s, kUserId));
    EXPECT_EQ(login.substr(0, 6), u"?ukasz") << morva::u16_to_utf8(login);
    EXPECT_TRUE(ui::press_ok(s));
  });
}

// The device page offers the demo model's account mode, identification,
// header item lock and the two fax options, each under the name the
// database gives it; what the administrator chose is shown again and
// stored for every job.
TEST_F(DemoDevicePaper, DevicePageListsKeepWhatWasChosen) {
  struct Row {
    INT control, label_id;
    std::u16string label;
    std::vector<std::u16string> items;
    std::u16string choice;
    WORD ddmid;
    LONG stored;
  };
  const std::vector<Row> rows = {
      {kAccountMode, 3473, u"Account Mode:", {u"Shared", u"Each User"}, u"Shared", 5163, 0},
      {kHeaderLock, 1301, u"Header Item Lock:", {u"Off", u"On"}, u"On", 5138, 1},
      {kConfirmation, 3480, u"Confirmation:", {u"Off", u"On"}, u"On", 5210, 1},
      {kSingleNumber, 3487, u"Single Number:", {u"Off", u"On"}, u"On", 5212, 1},
      {kIdType, 1298, u"Identification:", {u"Login Name", u"User ID"}, u"User ID", 5127, 7},
  };
  device_sheet([&](HWND s) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kFirstTab));
    // The login name stands in the user id field, which cannot be edited.
    HWND user = ui::find(s, kUserId);
    EXPECT_FALSE(ui::text(user).empty());
    EXPECT_TRUE(GetWindowLongW(user, GWL_STYLE) & ES_READONLY);
    for (const Row& r : rows) {
      HWND control = ui::find(s, r.control);
      EXPECT_EQ(drawn(shown(s, r.label_id)), r.label) << r.control;
      EXPECT_EQ(ui::items(control), r.items) << r.control;
      EXPECT_TRUE(ui::state(control).enabled) << r.control;
      ASSERT_TRUE(ui::select_text(control, r.choice)) << r.control;
      EXPECT_EQ(ui::text(control), r.choice) << r.control;
    }
    // With an identification of their own the user id and password take
    // what is typed.
    EXPECT_FALSE(GetWindowLongW(user, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(ui::state(user).enabled);
    EXPECT_TRUE(ui::enter_text(user, u"alice"));
    EXPECT_TRUE(ui::state(ui::find(s, kPassword)).enabled);
    EXPECT_TRUE(ui::enter_text(ui::find(s, kPassword), u"secret"));
    EXPECT_TRUE(ui::write_png(s, picture_path("device-page-chosen.png")));
    EXPECT_TRUE(ui::press_ok(s));
  });
  for (const Row& r : rows) EXPECT_EQ(stored(r.ddmid), r.stored) << r.ddmid;
  device_sheet([&](HWND s) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kFirstTab));
    for (const Row& r : rows) EXPECT_EQ(shown(s, r.control), r.choice) << r.control;
    EXPECT_EQ(shown(s, kUserId), u"alice");
    EXPECT_TRUE(ui::press_cancel(s));
  }, CPSUI_CANCEL);
}

// The paper page's output paper, fixed zoom, N-up orientation and binding
// side: each choice is shown again when the sheet opens the DEVMODE it
// returned, and a job printed with that DEVMODE as the printer's default
// puts its page where the choice says. The page holds a bar across its
// top; unchanged, it prints on A4 at full size.
TEST_F(DemoDevicePaper, PaperPageChoicesStayAndPrintAsChosen) {
  const std::vector<BYTE> base = document_sheet([](HWND s) { EXPECT_TRUE(ui::press_ok(s)); });
  const Printed plain = print_bar();
  const Ink bar = ink_of(plain.page);
  ASSERT_FALSE(bar.empty());
  save(plain.page, "bar-default.png");
  EXPECT_TRUE(plain.has("@PJL SET PAPER=A4"));
  EXPECT_GT(bar.width(), 4 * bar.height());
  EXPECT_LT(bar.bottom, plain.page.height / 4);
  auto near = [](double a, double b, double tolerance) { return a >= b - tolerance && a <= b + tolerance; };
  Ink first_of_two;  // the bar as two pages a sheet place it, first page first

  struct Case {
    const char* name;
    std::function<void(HWND)> choose;
    std::vector<std::pair<WORD, LONG>> settings;
    std::vector<std::pair<INT, std::u16string>> shows;
    std::function<void(const Printed&, const Ink&)> check;
  };
  const Case cases[] = {
      {"letter-sheet",
       [](HWND s) { EXPECT_TRUE(ui::select_text(ui::find(s, kOutputPaper), u"Letter")); },
       {{262, 1}, {8, 9}},
       // Without a fixed zoom the page shows the zoom that fits A4 onto Letter.
       {{kOutputPaper, u"Letter"}, {kZoom, u"94"}},
       [&](const Printed& p, const Ink& ink) {
         // The A4 page shrinks onto a Letter sheet, and the printer is
         // told to take Letter paper.
         EXPECT_TRUE(p.has("@PJL SET PAPER=LETTER"));
         EXPECT_FALSE(p.has("@PJL SET PAPER=A4"));
         EXPECT_NEAR(static_cast<double>(p.page.width) / p.page.height, 215.9 / 279.4, 0.01);
         EXPECT_LT(ink.width(), 0.97 * bar.width());
         EXPECT_GT(ink.width(), 0.9 * bar.width());
       }},
      {"zoom-50",
       [](HWND s) {
         EXPECT_TRUE(ui::click(ui::find(s, kFixedZoom)));
         EXPECT_TRUE(ui::enter_text(ui::find(s, kZoom), u"50"));
       },
       {{1281, 1}, {263, 50}},
       {{kZoom, u"50"}},
       [&](const Printed& p, const Ink& ink) {
         EXPECT_TRUE(p.has("@PJL SET PAPER=A4"));
         EXPECT_TRUE(near(ink.width(), bar.width() / 2.0, 3)) << ink.width();
         EXPECT_TRUE(near(ink.height(), bar.height() / 2.0, 3)) << ink.height();
       }},
      {"binding-opposite",
       [](HWND s) { EXPECT_TRUE(ui::select_text(ui::find(s, kBindingSide), u"Opposite")); },
       {{437, 3}},
       {{kBindingSide, u"Opposite"}},
       [&](const Printed& p, const Ink& ink) {
         // Turned end over end: the bar runs across the foot of the sheet.
         EXPECT_TRUE(near(ink.width(), bar.width(), 2));
         EXPECT_GT(ink.top, 3 * p.page.height / 4);
         EXPECT_TRUE(near(ink.right, p.page.width - 1 - bar.left, 3));
       }},
      {"binding-opposite-if-landscape",
       [](HWND s) { EXPECT_TRUE(ui::select_text(ui::find(s, kBindingSide), u"Opposite if Landscape")); },
       {{437, 1}},
       {{kBindingSide, u"Opposite if Landscape"}},
       [&](const Printed&, const Ink& ink) {
         // A portrait page is not turned.
         EXPECT_EQ(ink.top, bar.top);
         EXPECT_EQ(ink.left, bar.left);
       }},
      {"two-up-binding-opposite",
       [](HWND s) {
         EXPECT_TRUE(ui::select(ui::find(s, kPagesPerSheet), 1));
         EXPECT_TRUE(ui::select_text(ui::find(s, kBindingSide), u"Opposite"));
       },
       {{295, 2}, {437, 3}},
       {{kBindingSide, u"Opposite"}},
       [&](const Printed& p, const Ink& ink) {
         // Each page turned end over end in its half: the bar of the turned
         // page lies along the sheet's right edge instead of its left.
         EXPECT_GT(ink.height(), 3 * ink.width());
         EXPECT_GT(ink.left, p.page.width / 2);
       }},
      {"two-up-as-document",
       [](HWND s) { EXPECT_TRUE(ui::select(ui::find(s, kPagesPerSheet), 1)); },
       {{295, 2}, {294, 0}},
       {{kNupOrientation, u"As Document"}},
       [&](const Printed& p, const Ink& ink) {
         // Two portrait pages lie turned on the portrait sheet.
         EXPECT_GT(ink.height(), 3 * ink.width());
         EXPECT_LT(ink.right, p.page.width / 2);
         first_of_two = ink;
       }},
      {"two-up-landscape",
       [](HWND s) {
         EXPECT_TRUE(ui::select(ui::find(s, kPagesPerSheet), 1));
         EXPECT_TRUE(ui::select_text(ui::find(s, kNupOrientation), u"Landscape"));
       },
       {{295, 2}, {294, 2}},
       {{kNupOrientation, u"Landscape"}},
       [&](const Printed& p, const Ink& ink) {
         // Landscape cells lie one above the other on the portrait sheet:
         // each portrait page is turned a quarter to fill its cell, the
         // first in the upper half.
         EXPECT_GT(ink.height(), 3 * ink.width());
         EXPECT_LT(ink.bottom, p.page.height / 2);
       }},
      // Settings of several pages together.
      {"letter-sheet-with-user-name",
       [](HWND s) {
         EXPECT_TRUE(ui::select_text(ui::find(s, kOutputPaper), u"Letter"));
         ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kStampsTab));
         ui::script_modal([](HWND d) {
           EXPECT_TRUE(ui::select(ui::find(d, kPlacementList), 0));
           EXPECT_TRUE(ui::click(ui::find(d, kPlacementPrint)));
           EXPECT_TRUE(ui::click(ui::find(d, kDialogOk)));
         });
         EXPECT_TRUE(ui::click(ui::find(s, kPlacementButton)));
       },
       {{262, 1}, {1296, 1}},
       {{kOutputPaper, u"Letter"}},
       [&](const Printed& p, const Ink& ink) {
         EXPECT_TRUE(p.has("@PJL SET PAPER=LETTER"));
         EXPECT_NEAR(static_cast<double>(p.page.width) / p.page.height, 215.9 / 279.4, 0.01);
         // The page shrinks onto the Letter sheet with the item placed: the
         // bar's lower half (below the item along the page's top) is narrower.
         const Ink lower = ink_of(p.page, ink.bottom - bar.height() / 2, ink.bottom + 1);
         EXPECT_LT(lower.width(), bar.width());
       }},
      {"two-up-right-to-left",
       [](HWND s) {
         // Two pages a sheet bring the first of their own orders.
         EXPECT_TRUE(ui::select_text(ui::find(s, kPagesPerSheet), u"2"));
         EXPECT_EQ(ui::text(ui::find(s, kPageOrder)), u"Left to Right");
         EXPECT_TRUE(ui::select_text(ui::find(s, kPageOrder), u"Right to Left"));
       },
       {{295, 2}, {264, 2}},
       {{kPagesPerSheet, u"2"}, {kPageOrder, u"Right to Left"}},
       [&](const Printed&, const Ink& ink) {
         // The first page is placed last: in the other half of the sheet.
         EXPECT_GT(ink.height(), 3 * ink.width());
         EXPECT_TRUE(ink.left != first_of_two.left || ink.top != first_of_two.top);
       }},
      {"black-and-white-brighter",
       [](HWND s) {
         ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
         EXPECT_TRUE(ui::select_text(ui::find(s, kColourMode), u"Black and White"));
         EXPECT_TRUE(ui::select_text(ui::find(s, kAdjustment), u"Custom"));
         ui::script_modal([](HWND image) {
           EXPECT_TRUE(ui::enter_text(ui::find(image, kBrightness), u"40"));
           EXPECT_TRUE(ui::focus(ui::find(image, kContrast)));
           EXPECT_TRUE(ui::press_ok(image));
         });
         EXPECT_TRUE(ui::click(ui::find(s, kImageButton)));
       },
       {{270, 1}, {293, 2}, {274, 40}},
       {},
       [&](const Printed& p, const Ink&) {
         // The black bar prints as an even grey.
         const int x = (bar.left + bar.right) / 2, y = (bar.top + bar.bottom) / 2;
         const std::uint8_t* px = &p.page.rgb[(static_cast<size_t>(y) * p.page.width + x) * 3];
         EXPECT_EQ(px[0], px[1]);
         EXPECT_EQ(px[1], px[2]);
         EXPECT_GT(px[0], 10) << "black made brighter";
         EXPECT_LT(px[0], 250);
       }},
      {"four-up-with-fixed-zoom",
       [](HWND s) {
         EXPECT_TRUE(ui::click(ui::find(s, kFixedZoom)));
         EXPECT_TRUE(ui::enter_text(ui::find(s, kZoom), u"50"));
         EXPECT_TRUE(ui::select_text(ui::find(s, kPagesPerSheet), u"4"));
         EXPECT_EQ(ui::text(ui::find(s, kPageOrder)), u"Across");
       },
       {{295, 4}, {264, 3}, {1281, 1}, {263, 50}},
       {{kPagesPerSheet, u"4"}, {kZoom, u"50"}},
       [&](const Printed& p, const Ink& ink) {
         // The page in the top left quarter, the bar across it.
         EXPECT_LT(ink.right, p.page.width / 2);
         EXPECT_LT(ink.bottom, p.page.height / 2);
         EXPECT_GT(ink.width(), 3 * ink.height());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BYTE> out = document_sheet(
        [&](HWND s) {
          ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kFirstTab));
          c.choose(s);
          EXPECT_TRUE(ui::write_png(s, picture_path(std::string("paper-page-") + c.name + ".png")));
          EXPECT_TRUE(ui::press_ok(s));
        },
        &base);
    for (const auto& [ddmid, value] : c.settings) EXPECT_EQ(returned(out, ddmid), value) << ddmid;
    document_sheet(
        [&](HWND s) {
          ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kFirstTab));
          for (const auto& [id, text] : c.shows) EXPECT_EQ(shown(s, id), text) << id;
          EXPECT_TRUE(ui::press_cancel(s));
        },
        &out);
    std::string error;
    ASSERT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter,
                                                         reinterpret_cast<const DEVMODEW*>(out.data()), &error))
        << error;
    const Printed p = print_bar();
    const Ink ink = ink_of(p.page);
    ASSERT_FALSE(ink.empty());
    save(p.page, std::string("bar-") + c.name + ".png");
    c.check(p, ink);
  }
}

// The page order list offers the orders of the count of pages a sheet: two
// pages are ordered left to right or right to left, four and more across
// or down; one page takes any. A count the chosen order does not fit
// brings the first order that fits, shown and returned; a sheet opened on
// such a pair shows the fitting order at once.
TEST_F(DemoDevicePaper, PageOrderListOffersTheOrdersOfTheCount) {
  const std::vector<std::u16string> two{u"Left to Right", u"Right to Left"},
      four{u"Across", u"Down", u"Across from Right", u"Down from Right"};
  std::vector<std::u16string> all = four;
  all.insert(all.end(), two.begin(), two.end());
  struct Step {
    const char16_t* count;
    const char16_t* order;  // chosen after the count; null: none
    std::vector<std::u16string> offered;
    const char16_t* shows;
  } const steps[] = {
      {u"2", nullptr, two, u"Left to Right"},
      {u"2", u"Right to Left", two, u"Right to Left"},
      {u"4", nullptr, four, u"Across"},
      {u"16", u"Down from Right", four, u"Down from Right"},
      {u"2", nullptr, two, u"Left to Right"},
      {u"32", nullptr, four, u"Across"},
      {u"1", nullptr, all, u"Across"},
      {u"8", u"Down", four, u"Down"},
  };
  const std::vector<BYTE> out = document_sheet([&](HWND s) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kFirstTab));
    EXPECT_EQ(ui::items(ui::find(s, kPageOrder)), all);
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.count, step.count + std::char_traits<char16_t>::length(step.count)));
      EXPECT_TRUE(ui::select_text(ui::find(s, kPagesPerSheet), step.count));
      if (step.order) {
        EXPECT_TRUE(ui::select_text(ui::find(s, kPageOrder), step.order));
      }
      EXPECT_EQ(ui::items(ui::find(s, kPageOrder)), step.offered);
      EXPECT_EQ(ui::text(ui::find(s, kPageOrder)), step.shows);
      EXPECT_TRUE(ui::state(ui::find(s, kPageOrder)).visible);
    }
    EXPECT_TRUE(ui::write_png(s, picture_path("page-order-eight-down.png")));
    EXPECT_TRUE(ui::press_ok(s));
  });
  EXPECT_EQ(returned(out, 295), 8);
  EXPECT_EQ(returned(out, 264), 4);

  // Opened on two pages a sheet ordered across (an order of four): the
  // page offers and shows the two-page orders, and OK returns the first.
  std::vector<BYTE> full(5988, 0), scratch(kPrinterDataBlockSize);
  std::memcpy(full.data(), out.data(), out.size());
  for (const auto& [ddmid, value] : {std::pair<WORD, LONG>{295, 2}, {264, 3}}) {
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    ASSERT_EQ(GetItemValue(ddmid, full.data(), scratch.data(), &type, &size, &v), 0);
    ASSERT_EQ(SetItemValueRaw(ddmid, full.data(), scratch.data(), type, size, &value), 0);
  }
  const std::vector<BYTE> unfitting(full.begin(), full.begin() + kShortDevmode);
  ASSERT_EQ(returned(unfitting, 264), 3);
  const std::vector<BYTE> fitted = document_sheet(
      [&](HWND s) {
        ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kFirstTab));
        EXPECT_EQ(ui::items(ui::find(s, kPageOrder)), two);
        EXPECT_EQ(ui::text(ui::find(s, kPageOrder)), u"Left to Right");
        EXPECT_TRUE(ui::state(ui::find(s, kPageOrder)).visible);
        EXPECT_TRUE(ui::press_ok(s));
      },
      &unfitting);
  EXPECT_EQ(returned(fitted, 295), 2);
  EXPECT_EQ(returned(fitted, 264), 1);
}

// Each account mode has an identification of its own: the user id typed
// in the shared mode and the one typed for each user are both kept, the
// page shows the one of the mode chosen, and the print header's job owner
// is the user id of the mode the printer is in.
TEST_F(DemoDevicePaper, EachAccountModeKeepsItsOwnUserIdAndTheHeaderPrintsIt) {
  const std::u16string narrow = u"i", wide(20, u'W');
  device_sheet([&](HWND s) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kFirstTab));
    ASSERT_TRUE(ui::select_text(ui::find(s, kIdType), u"User ID"));
    EXPECT_TRUE(ui::enter_text(ui::find(s, kUserId), narrow));
    // As a click does, the focus leaves the field before the mode changes.
    EXPECT_TRUE(ui::focus(ui::find(s, kAccountMode)));
    ASSERT_TRUE(ui::select_text(ui::find(s, kAccountMode), u"Each User"));
    // The other mode's identification starts from the login name.
    EXPECT_EQ(shown(s, kIdType), u"Login Name");
    EXPECT_TRUE(GetWindowLongW(ui::find(s, kUserId), GWL_STYLE) & ES_READONLY);
    ASSERT_TRUE(ui::select_text(ui::find(s, kIdType), u"User ID"));
    EXPECT_EQ(shown(s, kUserId), u"");
    EXPECT_TRUE(ui::enter_text(ui::find(s, kUserId), wide));
    EXPECT_TRUE(ui::press_ok(s));
  });
  EXPECT_EQ(stored(5163), 1);
  EXPECT_EQ(stored(5127), 7);
  const int wide_width = header_owner_width();
  device_sheet([&](HWND s) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kFirstTab));
    EXPECT_EQ(shown(s, kAccountMode), u"Each User");
    EXPECT_EQ(shown(s, kIdType), u"User ID");
    EXPECT_EQ(shown(s, kUserId), wide);
    ASSERT_TRUE(ui::select_text(ui::find(s, kAccountMode), u"Shared"));
    EXPECT_EQ(shown(s, kIdType), u"User ID");
    EXPECT_EQ(shown(s, kUserId), narrow);
    EXPECT_TRUE(ui::press_ok(s));
  });
  EXPECT_EQ(stored(5163), 0);
  const int narrow_width = header_owner_width();
  EXPECT_GT(narrow_width, 0);
  EXPECT_GT(wide_width, 8 * narrow_width);
}

// The header item lock of the device page: an application's document
// sheet then shows the item placement dialog's settings disabled; unlocked
// (the demo's default) they can be changed.
TEST_F(DemoDevicePaper, HeaderItemLockDisablesTheItemDialogForApplications) {
  for (const std::u16string lock : {u"Off", u"On"}) {
    SCOPED_TRACE(std::string(lock.begin(), lock.end()));
    device_sheet([&](HWND s) {
      ASSERT_TRUE(ui::select_text(ui::find(s, kHeaderLock), lock));
      EXPECT_TRUE(ui::press_ok(s));
    });
    int opened = 0;
    document_sheet([&](HWND s) {
      ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kStampsTab));
      ui::script_modal([&](HWND dialog) {
        ++opened;
        for (INT id : {kPlacementDefaults, kPlacementFontSize}) {
          EXPECT_TRUE(ui::state(ui::find(dialog, id)).visible) << id;
          EXPECT_EQ(ui::state(ui::find(dialog, id)).enabled, lock == u"Off") << id;
        }
        EXPECT_TRUE(ui::press_cancel(dialog));
      });
      EXPECT_TRUE(ui::click(ui::find(s, kPlacementButton)));
      EXPECT_TRUE(ui::press_cancel(s));
    });
    EXPECT_EQ(opened, 1);
  }
}

// The device page's fax options act on the fax page: "Confirmation" has
// every number typed again before it is added, "Single Number" takes one
// destination only.
TEST_F(DemoDevicePaper, FaxOptionsOfTheDevicePageRuleTheFaxPage) {
  struct Case {
    std::u16string confirmation, single;
    int confirmations, rows, warnings;
  } const cases[] = {
      {u"Off", u"Off", 0, 2, 0},
      {u"On", u"Off", 2, 2, 0},
      {u"Off", u"On", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.confirmation.begin(), c.confirmation.end()) + "/" +
                 std::string(c.single.begin(), c.single.end()));
    device_sheet([&](HWND s) {
      ASSERT_TRUE(ui::select_text(ui::find(s, kConfirmation), c.confirmation));
      ASSERT_TRUE(ui::select_text(ui::find(s, kSingleNumber), c.single));
      EXPECT_TRUE(ui::press_ok(s));
    });
    switch_direct_fax_on(2);
    reset_windows();
    int confirmations = 0, rows = -1;
    document_sheet([&](HWND s) {
      for (const std::u16string number : {u"0123456789", u"0301234567"}) {
        ASSERT_TRUE(ui::select(ui::find(s, kFaxKind), 0));
        ASSERT_TRUE(ui::enter_text(ui::find(s, kFaxNumber), number));
        ASSERT_TRUE(ui::enter_text(ui::find(s, kFaxName), u"Alice"));
        if (c.confirmation == u"On")
          ui::script_modal([&](HWND dialog) {
            ++confirmations;
            EXPECT_TRUE(ui::enter_text(ui::find(dialog, kConfirmEntry), number));
            EXPECT_TRUE(ui::click(ui::find(dialog, kDialogOk)));
          });
        EXPECT_TRUE(ui::click(ui::find(s, kFaxAdd)));
      }
      rows = ui::state(ui::find(s, kFaxList)).count;
      EXPECT_TRUE(ui::press_cancel(s));
    });
    EXPECT_EQ(confirmations, c.confirmations);
    EXPECT_EQ(rows, c.rows);
    const auto log = morva::platform::message_box_log();
    EXPECT_EQ(static_cast<int>(log.size()), c.warnings);
    for (const auto& m : log) EXPECT_EQ(m.style & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
  }
}

// A booklet binds on the side the binding side says: its pages, two on
// each side of the folded sheet, are turned end over end with "Opposite",
// so the bars at the tops of the pages run along the sheet's other edge.
TEST_F(DemoDevicePaper, ABookletBindsOnTheChosenSide) {
  Ink tops[2];
  int width = 0;
  for (int turned = 0; turned < 2; ++turned) {
    std::string pages;
    for (int n = 0; n < 4; ++n)
      pages += std::string(n ? ", " : "") +
               R"({"ops": [{"op": "brush", "style": "solid", "color": "#000000"},
                           {"op": "rectangle", "rect": [20, 10, 180, 40]}]})";
    const std::string json = R"({"printer": "Morva Demo Printer", "document": "Booklet", "units": "mm",
        "ddmid": {"321": 2, "437": )" + std::string(turned ? "3" : "0") + R"(}, "pages": [)" + pages + "]}";
    morva::print_host::Document doc;
    std::string error;
    ASSERT_TRUE(morva::print_host::parse_document(json, "booklet.json", root_.path(), &doc, &error)) << error;
    const auto r = morva::print_host::print_document(doc);
    ASSERT_TRUE(r.ok) << r.error;
    const auto side = first_side(r.job_id);
    save(side, std::string("booklet-") + (turned ? "opposite" : "standard") + ".png");
    tops[turned] = ink_of(side);
    width = side.width;
    ASSERT_FALSE(tops[turned].empty());
  }
  // The two pages of a side lie turned on the upright sheet, one above the
  // other: unturned, their bars run along the sheet's left edge; turned,
  // along its right edge, as far from it.
  EXPECT_LT(tops[0].right, width / 4);
  EXPECT_GT(tops[1].left, 3 * width / 4);
  EXPECT_NEAR(width - 1 - tops[1].right, tops[0].left, 3);
  EXPECT_NEAR(tops[0].height(), tops[1].height(), 3);
}

}  // namespace
