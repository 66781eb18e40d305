// The Image page of the demo printer's nested colour sheet as a user meets
// it: the document sheet opened through morvaui's export, the colour page's
// Image button clicked, brightness, saturation and contrast typed, dragged
// and stepped per object, OK, the sheet opened again with what came back;
// and a job printed through the print host with the sheet's result,
// its page drawn by the renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx_demo.h"
#include "pdl_render.h"
#include "print_job.h"
#include "settings/devmode/placement_colour.h"
#include "settings/items/item_access.h"
#include "settings/stores/printer_settings.h"
#include "sheet_ui_fixture.h"
#include "win/spooler.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;

constexpr DWORD kFullDevmode = 5988;
constexpr INT kColourTab = 1, kAdjustment = 1093, kColourMode = 1079, kImageButton = 1087;
constexpr INT kAllObjects = 1317, kByObject = 1311, kObjects = 1098;
constexpr INT kBrightness = 1094, kSaturation = 1099, kContrast = 1103;
constexpr INT kBrightnessSpin = 3531, kSaturationSpin = 3533, kContrastSpin = 3532;
constexpr INT kBrightnessBar = 1097, kSaturationBar = 1101, kContrastBar = 1104;
constexpr INT kBrightnessLabel = 1173, kSaturationLabel = 1106, kContrastLabel = 1107, kObjectLabel = 3530;
constexpr INT kDefaults = 1090;

std::string picture(const std::string& name) {
  const std::string folder = std::string(MORVA_BIN_DIR) + "/pictures/image_page";
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

LONG number(std::vector<BYTE>& devmode, WORD ddmid) { return morva::test::DevmodeNumber(devmode, ddmid); }

// Every control of one channel: entry, up-down and trackbar.
struct Channel {
  INT edit, spin, bar;
};
constexpr Channel kChannels[] = {{kBrightness, kBrightnessSpin, kBrightnessBar},
                                 {kSaturation, kSaturationSpin, kSaturationBar},
                                 {kContrast, kContrastSpin, kContrastBar}};

class DemoImagePage : public morva::test::SheetUiTest {
 protected:
  DWORD printer_access() const override { return PRINTER_ALL_ACCESS; }

  // The document sheet with `input` (or the printer's defaults); the
  // script acts on the sheet; the full DEVMODE comes back.
  std::vector<BYTE> sheet(ui::ModalScript script, const std::vector<BYTE>* input = nullptr) {
    std::vector<BYTE> out(kFullDevmode, 0);
    run_document_sheet(std::move(script), out.data(), kFullDevmode, input ? input->data() : nullptr);
    return out;
  }
  // On the colour page of sheet `s`: the Image page opened with its
  // button, `script` run on the nested sheet.
  static void image_page(HWND s, const std::function<void(HWND)>& script) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
    bool opened = false;
    ui::script_modal([&](HWND nested) {
      opened = true;
      script(nested);
    });
    ASSERT_TRUE(ui::click(ui::find(s, kImageButton)));
    EXPECT_TRUE(opened);
  }
  static std::vector<std::u16string> shown(HWND nested) {
    std::vector<std::u16string> out;
    for (const Channel& c : kChannels) out.push_back(ui::text(ui::find(nested, c.edit)));
    return out;
  }
  static std::vector<INT> bars(HWND nested) {
    std::vector<INT> out;
    for (const Channel& c : kChannels) out.push_back(ui::state(ui::find(nested, c.bar)).selection);
    return out;
  }
};

// The page's labels name the database's settings with their own access
// keys, the object list offers the demo's objects, and with custom colour
// adjustment every control of the page is there to be used.
TEST_F(DemoImagePage, LabelsObjectsAndChannelsOfTheDemoModel) {
  sheet([&](HWND s) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
    ASSERT_TRUE(ui::select_text(ui::find(s, kAdjustment), u"Custom"));
    image_page(s, [&](HWND nested) {
      EXPECT_EQ(ui::text(ui::find(nested, kBrightnessLabel)), u"Br&ightness:");
      EXPECT_EQ(ui::text(ui::find(nested, kSaturationLabel)), u"&Saturation:");
      EXPECT_EQ(ui::text(ui::find(nested, kContrastLabel)), u"&Contrast:");
      EXPECT_EQ(ui::text(ui::find(nested, kObjectLabel)), u"&Object:");
      EXPECT_EQ(ui::items(ui::find(nested, kObjects)),
                (std::vector<std::u16string>{u"Images", u"Graphics", u"Photos"}));
      EXPECT_EQ(ui::state(ui::find(nested, kAllObjects)).check, BST_CHECKED);
      EXPECT_EQ(ui::state(ui::find(nested, kByObject)).check, BST_UNCHECKED);
      EXPECT_EQ(shown(nested), (std::vector<std::u16string>{u"0", u"0", u"0"}));
      for (INT id : {kAllObjects, kByObject, kObjects, kBrightness, kBrightnessSpin, kBrightnessBar, kSaturation,
                     kSaturationSpin, kSaturationBar, kContrast, kContrastSpin, kContrastBar, kDefaults})
        EXPECT_TRUE(ui::state(ui::find(nested, id)).enabled) << id;
      ui::press_cancel(nested);
    });
    ui::press_cancel(s);
  });
}

// Values typed, dragged and stepped per object stay with their object
// when another is chosen, come back after OK, and open the sheet again
// where they were left; the common values stay apart from the objects'.
TEST_F(DemoImagePage, ValuesStayWithTheirObjectThroughOkAndReopening) {
  std::vector<std::u16string> photographs, images, back;
  std::vector<INT> photograph_bars;
  std::vector<BYTE> out = sheet([&](HWND s) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
    ASSERT_TRUE(ui::select_text(ui::find(s, kAdjustment), u"Custom"));
    image_page(s, [&](HWND nested) {
      // The common values first, then per object.
      ASSERT_TRUE(ui::enter_text(ui::find(nested, kBrightness), u"-25"));
      ASSERT_TRUE(ui::click(ui::find(nested, kByObject)));
      EXPECT_EQ(shown(nested), (std::vector<std::u16string>{u"0", u"0", u"0"}));
      ASSERT_TRUE(ui::select(ui::find(nested, kObjects), 2));
      ASSERT_TRUE(ui::enter_text(ui::find(nested, kBrightness), u"30"));
      ASSERT_TRUE(ui::drag_trackbar(ui::find(nested, kSaturationBar), -40));
      ASSERT_TRUE(ui::enter_text(ui::find(nested, kContrast), u"15"));
      ASSERT_TRUE(ui::spin(ui::find(nested, kContrastSpin), true));
      photographs = shown(nested);
      photograph_bars = bars(nested);
      ASSERT_TRUE(ui::select(ui::find(nested, kObjects), 0));
      images = shown(nested);
      ASSERT_TRUE(ui::enter_text(ui::find(nested, kBrightness), u"7"));
      ASSERT_TRUE(ui::select(ui::find(nested, kObjects), 2));
      back = shown(nested);
      EXPECT_TRUE(ui::write_png(nested, picture("demo-image-page.png")));
      ui::press_ok(nested);
    });
    ui::press_ok(s);
  });
  EXPECT_EQ(photographs, (std::vector<std::u16string>{u"30", u"-40", u"16"}));
  EXPECT_EQ(photograph_bars, (std::vector<INT>{30, -40, 16}));
  EXPECT_EQ(images, (std::vector<std::u16string>{u"0", u"0", u"0"}));
  EXPECT_EQ(back, photographs);
  struct Stored {
    WORD ddmid;
    LONG value;
  } const stored[] = {{1314, 1}, {272, 2}, {274, -25}, {278, 0}, {282, 0}, {275, 7}, {279, 0}, {283, 0},
                      {276, 0},  {280, 0}, {284, 0},   {277, 30}, {281, -40}, {285, 16}, {273, 5}};
  for (const Stored& s : stored) EXPECT_EQ(number(out, s.ddmid), s.value) << s.ddmid;

  std::vector<std::u16string> reopened, common;
  std::vector<INT> reopened_bars;
  INT object = -1;
  sheet(
      [&](HWND s) {
        image_page(s, [&](HWND nested) {
          EXPECT_EQ(ui::state(ui::find(nested, kByObject)).check, BST_CHECKED);
          object = ui::state(ui::find(nested, kObjects)).selection;
          reopened = shown(nested);
          reopened_bars = bars(nested);
          ASSERT_TRUE(ui::click(ui::find(nested, kAllObjects)));
          common = shown(nested);
          ui::press_cancel(nested);
        });
        ui::press_cancel(s);
      },
      &out);
  EXPECT_EQ(object, 2);
  EXPECT_EQ(reopened, photographs);
  EXPECT_EQ(reopened_bars, photograph_bars);
  EXPECT_EQ(common, (std::vector<std::u16string>{u"-25", u"0", u"0"}));
}

// A value outside -100..100 is refused with the range, and the entry
// shows the stored value again and keeps the focus; Restore Defaults puts
// every channel back to 0.
TEST_F(DemoImagePage, OutOfRangeRefusedAndDefaultsRestored) {
  std::vector<std::u16string> after_refusal, after_defaults;
  std::vector<BYTE> out = sheet([&](HWND s) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
    ASSERT_TRUE(ui::select_text(ui::find(s, kAdjustment), u"Custom"));
    image_page(s, [&](HWND nested) {
      ASSERT_TRUE(ui::enter_text(ui::find(nested, kContrast), u"60"));
      ASSERT_TRUE(ui::enter_text(ui::find(nested, kBrightness), u"250"));
      // Leaving the field is refused: the focus stays in it.
      ui::focus(ui::find(nested, kSaturation));
      EXPECT_EQ(GetFocus(), ui::find(nested, kBrightness));
      after_refusal = shown(nested);
      ASSERT_TRUE(ui::click(ui::find(nested, kDefaults)));
      after_defaults = shown(nested);
      ui::press_ok(nested);
    });
    ui::press_ok(s);
  });
  EXPECT_EQ(after_refusal, (std::vector<std::u16string>{u"0", u"0", u"60"}));
  bool told = false;
  for (const auto& m : morva::platform::message_box_log())
    told = told || (m.text.find(u"-100") != std::u16string::npos && m.text.find(u"100") != std::u16string::npos);
  EXPECT_TRUE(told);
  EXPECT_EQ(after_defaults, (std::vector<std::u16string>{u"0", u"0", u"0"}));
  EXPECT_EQ(number(out, 282), 0);
  EXPECT_EQ(number(out, 273), 0);
}

// The channels apply only with custom colour adjustment (saturation only
// in colour): otherwise their controls are shown disabled, and they come
// back as soon as the adjustment is custom again.
TEST_F(DemoImagePage, ChannelsFollowTheColourAdjustmentAndMode) {
  struct Case {
    const char16_t* adjustment;
    const char16_t* mode;
    bool objects, brightness, saturation;
  } const cases[] = {
      {u"Automatic", u"Colour", false, false, false},
      {u"Custom", u"Black and White", true, true, false},
      {u"Custom", u"Colour", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(morva::u16_to_utf8(std::u16string(c.adjustment) + u" " + c.mode));
    sheet([&](HWND s) {
      ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
      ASSERT_TRUE(ui::select_text(ui::find(s, kColourMode), c.mode));
      ASSERT_TRUE(ui::select_text(ui::find(s, kAdjustment), c.adjustment));
      image_page(s, [&](HWND nested) {
        for (INT id : {kAllObjects, kByObject, kObjects})
          EXPECT_EQ(ui::state(ui::find(nested, id)).enabled, c.objects) << id;
        for (INT id : {kBrightness, kBrightnessSpin, kBrightnessBar, kContrast, kContrastSpin, kContrastBar})
          EXPECT_EQ(ui::state(ui::find(nested, id)).enabled, c.brightness) << id;
        for (INT id : {kSaturation, kSaturationSpin, kSaturationBar})
          EXPECT_EQ(ui::state(ui::find(nested, id)).enabled, c.saturation) << id;
        if (!c.objects) {
          EXPECT_TRUE(ui::write_png(nested, picture("demo-image-page-automatic.png")));
        }
        ui::press_cancel(nested);
      });
      ui::press_cancel(s);
    });
  }
}

// The sheet's result as the printer's default, and a page with a filled
// square printed through the print host: the printed colour is the paint
// adjusted as the Image page says, and the paint itself by default; a
// document that names the settings itself prints the same.
TEST_F(DemoImagePage, PrintedColourFollowsTheImagePage) {
  constexpr BYTE kPaint[3] = {0xC0, 0x40, 0x20};
  auto printed = [&](const std::vector<BYTE>& devmode, const std::string& members = "") {
    std::vector<BYTE> pixel;
    std::string error;
    EXPECT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter,
                                                         reinterpret_cast<const DEVMODEW*>(devmode.data()), &error))
        << error;
    const std::string json = R"({"printer": "Morva Demo Printer", "units": "mm", )" + members + R"("pages": [{"ops": [
        {"op": "brush", "color": "#C04020"}, {"op": "fill", "rect": [20, 20, 60, 60]}]}]})";
    morva::print_host::Document doc;
    EXPECT_TRUE(morva::print_host::parse_document(json, "doc.json", root_.path(), &doc, &error)) << error;
    const auto r = morva::print_host::print_document(doc);
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return pixel;
    std::ifstream in(morva::platform::job_spool_file(r.job_id), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    morva::tools::PdlRenderOptions options;
    options.dpi = 72;
    const morva::tools::PdlRenderResult page = morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), options);
    EXPECT_TRUE(page.ok) << page.error;
    if (page.pages.empty()) return pixel;
    // 40 mm from the printable area's corner: inside the square.
    const auto& p = page.pages[0];
    const int x = static_cast<int>((4.2 + 40) / 25.4 * 72), y = x;
    const BYTE* at = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
    pixel.assign(at, at + 3);
    return pixel;
  };
  std::vector<BYTE> defaults = sheet([](HWND s) { ui::press_ok(s); });
  EXPECT_EQ(printed(defaults), (std::vector<BYTE>{kPaint[0], kPaint[1], kPaint[2]}));

  std::vector<BYTE> adjusted = sheet([&](HWND s) {
    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
    ASSERT_TRUE(ui::select_text(ui::find(s, kAdjustment), u"Custom"));
    image_page(s, [&](HWND nested) {
      ASSERT_TRUE(ui::enter_text(ui::find(nested, kBrightness), u"40"));
      ASSERT_TRUE(ui::enter_text(ui::find(nested, kSaturation), u"20"));
      ASSERT_TRUE(ui::focus(ui::find(nested, kContrast)));
      ui::press_ok(nested);
    });
    ui::press_ok(s);
  });
  ColorAdjustMatrix m{};
  ASSERT_EQ(BuildColorAdjustMatrix(&m, 40, 20, 0), 0);
  BYTE expected[3] = {kPaint[2], kPaint[1], kPaint[0]};
  ApplyColorAdjustMatrix(&m, expected, expected, 1);
  const std::vector<BYTE> got = printed(adjusted);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got, (std::vector<BYTE>{expected[2], expected[1], expected[0]}));
  EXPECT_NE(got, (std::vector<BYTE>{kPaint[0], kPaint[1], kPaint[2]}));
  // A document that gives the same settings itself prints the same colour.
  EXPECT_EQ(printed(defaults, R"("ddmid": {"293": 2, "1314": 0, "273": 7, "274": 40, "278": 20}, )"), got);
}

}  // namespace
