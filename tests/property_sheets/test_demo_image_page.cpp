// The Image page of the demo printer's nested colour sheet as a user meets
// it: the document sheet opened through morvaui's export, the colour page's
// Image button clicked, brightness, saturation and contrast typed, dragged
// and stepped per object, OK, the sheet opened again with what came back;
// and a job printed through the print host with the sheet's result,
// its page drawn by the renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx_demo.h"
#include "document.h"
#include "pdl_render.h"
#include "png_file.h"
#include "print_job.h"
#include "settings/devmode/placement_colour.h"
#include "settings/items/item_access.h"
#include "settings/stores/printer_settings.h"
#include "sheet_ui_fixture.h"
#include "win/spooler.h"
#include "win/win.h"
#include "temp_root.h"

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

// The objects a set of values applies to, by what each set changes on paper.
const std::vector<std::u16string> kObjectNames{u"Stencils", u"Text and Graphics", u"Images and Photos"};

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
      EXPECT_EQ(ui::items(ui::find(nested, kObjects)), kObjectNames);
      EXPECT_EQ(ui::state(ui::find(nested, kAllObjects)).check, BST_CHECKED);
      EXPECT_EQ(ui::state(ui::find(nested, kByObject)).check, BST_UNCHECKED);
      EXPECT_EQ(shown(nested), (std::vector<std::u16string>{u"0", u"0", u"0"}));
      // The sliders step a quarter of -100..100 a page, with a tick at
      // each quarter.
      for (const Channel& c : kChannels) {
        EXPECT_EQ(SendMessageW(ui::find(nested, c.bar), TBM_GETPAGESIZE, 0, 0), 25) << c.bar;
        EXPECT_EQ(SendMessageW(ui::find(nested, c.bar), TBM_GETNUMTICS, 0, 0), 9) << c.bar;
      }
      EXPECT_TRUE(ui::write_png(nested, picture("demo-image-page-opened.png")));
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
    const std::vector<std::uint8_t> bytes = morva::test::read_bytes(morva::platform::job_spool_file(r.job_id));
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

// Each object of the list, made brighter on its own: a page with a
// one-bit image drawn as a stencil (its ink in the brush's colour), a grey
// square, a line of grey text, a grey photo and a one-bit image drawn as it
// is; only the pixels of what the object's name says move.
TEST_F(DemoImagePage, EachObjectBrightensWhatItsNameSays) {
  // A 24 x 24 picture, dark grey: as a one-bit image it is black ink.
  std::vector<unsigned char> grey;
  for (int i = 0; i < 24 * 24; ++i) grey.insert(grey.end(), {0x40, 0x40, 0x40, 255});
  ASSERT_TRUE(morva::test::write_rgba_png(root_.file("grey.png"), 24, 24, grey));
  // Each object's area on the printed page (72 dots an inch, in points from
  // the printable area's corner): stencil, square, text, photo, image.
  struct Area {
    int left, top, right, bottom;
  };
  constexpr Area kAreas[] = {
      {20, 20, 60, 60}, {80, 20, 120, 60}, {80, 70, 200, 90}, {140, 20, 180, 60}, {200, 20, 240, 60}};
  constexpr size_t kCount = std::size(kAreas);
  // The mean of the darkest quarter of an area's pixels (green), so that
  // the ink of the text counts, not the paper between its letters.
  auto printed = [&](const std::vector<BYTE>& devmode, const std::string& name) {
    std::vector<int> means;
    std::string error;
    EXPECT_TRUE(morva::print_host::store_default_devmode(morva::gfx_demo::kDemoPrinter,
                                                         reinterpret_cast<const DEVMODEW*>(devmode.data()), &error))
        << error;
    const std::string json = R"({"printer": "Morva Demo Printer", "units": "pt", "pages": [{"ops": [
        {"op": "brush", "color": "#404040"},
        {"op": "image", "file": "grey.png", "rect": [20, 20, 60, 60], "bpp": 1, "rop": "B8B8"},
        {"op": "fill", "rect": [80, 20, 120, 60]},
        {"op": "font", "face": "DejaVu Sans", "size": 16, "weight": 700}, {"op": "text_color", "color": "#404040"},
        {"op": "text", "x": 80, "y": 70, "text": "HHHHHHHHHH"},
        {"op": "image", "file": "grey.png", "rect": [140, 20, 180, 60], "bpp": 24},
        {"op": "image", "file": "grey.png", "rect": [200, 20, 240, 60], "bpp": 1}]}]})";
    morva::print_host::Document doc;
    EXPECT_TRUE(morva::print_host::parse_document(json, root_.file("doc.json"), root_.path(), &doc, &error)) << error;
    const auto r = morva::print_host::print_document(doc);
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return means;
    const std::vector<std::uint8_t> bytes = morva::test::read_bytes(morva::platform::job_spool_file(r.job_id));
    morva::tools::PdlRenderOptions options;
    options.dpi = 72;
    const morva::tools::PdlRenderResult page = morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), options);
    EXPECT_TRUE(page.ok) << page.error;
    if (page.pages.empty()) return means;
    const auto& p = page.pages[0];
    std::vector<unsigned char> rgba;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) rgba.insert(rgba.end(), {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2], 255});
    morva::test::write_rgba_png(picture("objects-" + name + ".png"), p.width, p.height, rgba);
    const int margin = static_cast<int>(4.2 / 25.4 * 72);
    for (const Area& a : kAreas) {
      std::vector<int> green;
      for (int y = a.top + margin + 2; y < a.bottom + margin - 2 && y < p.height; ++y)
        for (int x = a.left + margin + 2; x < a.right + margin - 2 && x < p.width; ++x)
          green.push_back(p.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + 1]);
      std::sort(green.begin(), green.end());
      const size_t n = std::max<size_t>(1, green.size() / 4);
      long sum = 0;
      for (size_t i = 0; i < n && i < green.size(); ++i) sum += green[i];
      means.push_back(green.empty() ? -1 : static_cast<int>(sum / static_cast<long>(n)));
    }
    return means;
  };
  const std::vector<BYTE> base = sheet([](HWND s) { ui::press_ok(s); });
  const std::vector<int> plain = printed(base, "plain");
  ASSERT_EQ(plain.size(), kCount);
  // Which areas each object's brightness moves: stencil, square, text,
  // photo, image.
  const std::vector<bool> moves[] = {{true, false, false, false, false},
                                     {false, true, true, false, false},
                                     {false, false, false, true, true}};
  for (INT object = 0; object < 3; ++object) {
    SCOPED_TRACE(morva::u16_to_utf8(kObjectNames[static_cast<size_t>(object)]));
    std::vector<BYTE> out = sheet(
        [&](HWND s) {
          ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
          ASSERT_TRUE(ui::select_text(ui::find(s, kAdjustment), u"Custom"));
          image_page(s, [&](HWND nested) {
            ASSERT_TRUE(ui::click(ui::find(nested, kByObject)));
            ASSERT_TRUE(ui::select(ui::find(nested, kObjects), object));
            ASSERT_TRUE(ui::enter_text(ui::find(nested, kBrightness), u"60"));
            ASSERT_TRUE(ui::focus(ui::find(nested, kContrast)));
            ui::press_ok(nested);
          });
          ui::press_ok(s);
        },
        &base);
    const std::vector<int> brighter = printed(out, "object" + std::to_string(object));
    ASSERT_EQ(brighter.size(), kCount);
    for (size_t a = 0; a < kCount; ++a)
      EXPECT_EQ(brighter[a] > plain[a] + 10, moves[object][a])
          << "area " << a << ": " << plain[a] << " -> " << brighter[a];
  }
}

}  // namespace

// The brightness slider's page keys step a quarter of its range and a drag
// goes where it is let go: the entry follows, and OK stores the value.
TEST_F(DemoImagePage, SliderPageKeysAndDragStoreTheBrightness) {
  struct Move {
    UINT key;  // 0: a drag
    INT drag_to;
    const char16_t* shows;
  };
  struct Case {
    const char* name;
    std::vector<Move> moves;
    LONG stored;
  } const cases[] = {
      {"page down twice", {{VK_NEXT, 0, u"25"}, {VK_NEXT, 0, u"50"}}, 50},
      {"page up below nought", {{VK_PRIOR, 0, u"-25"}, {VK_PRIOR, 0, u"-50"}}, -50},
      {"dragged then paged", {{0, 80, u"80"}, {VK_NEXT, 0, u"100"}, {VK_PRIOR, 0, u"75"}}, 75},
      {"dragged below nought", {{0, -37, u"-37"}}, -37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> out = sheet([&](HWND s) {
      ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kColourTab));
      ASSERT_TRUE(ui::select_text(ui::find(s, kAdjustment), u"Custom"));
      image_page(s, [&](HWND nested) {
        HWND bar = ui::find(nested, kBrightnessBar);
        for (const Move& m : c.moves) {
          if (m.key) {
            ASSERT_TRUE(ui::focus(bar));
            ASSERT_TRUE(ui::press_key(m.key));
          } else {
            ASSERT_TRUE(ui::drag_trackbar(bar, m.drag_to));
          }
          EXPECT_EQ(ui::text(ui::find(nested, kBrightness)), m.shows) << m.key;
        }
        ui::press_ok(nested);
      });
      ui::press_ok(s);
    });
    EXPECT_EQ(number(out, 274), c.stored);
  }
}
