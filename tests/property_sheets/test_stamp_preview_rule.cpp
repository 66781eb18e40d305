// The stamp preview of the demo printer's document sheet (morvaui's
// DrvDocumentPropertySheets, its stamp page drawn as a user sees it) judged
// by the stamp rule that judges printed stamps: turned stamps and text from
// a linked face inside their frames, centred on the preview's page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "png_file.h"
#include "property_sheets/pictures/stamp_preview.h"
#include "settings/items/item_access.h"
#include "sheet_ui_fixture.h"
#include "stamp_rule.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;
namespace rule = morva::test::stamp_rule;

constexpr DWORD kFullDevmode = 5988;
constexpr INT kStampTab = 2, kPagePreview = 1451;

void set_text(std::vector<BYTE>& devmode, WORD ddmid, const std::u16string& value, DWORD bytes) {
  morva::test::SetDevmodeText(devmode, ddmid, value, bytes);
}
void set_number(std::vector<BYTE>& devmode, WORD ddmid, LONG value) { morva::test::SetDevmodeNumber(devmode, ddmid, value); }

class StampPreviewRule : public morva::test::SheetUiTest {
 protected:
  DWORD printer_access() const override { return PRINTER_ALL_ACCESS; }
};

// Each row a stamp whose preview the rule judges as it judges the printed
// stamp: "COPY" at 45 degrees in a box (the Y outside it when the turned
// text was measured by its level shadow), Japanese in a Latin face boxed
// and circled (measured with the Latin face's widths), turned a quarter.
TEST_F(StampPreviewRule, PreviewStampsInsideTheirFramesOnThePage) {
  struct Row {
    const char* name;
    std::u16string text, face;
    LONG tenths, frame, points;
  } const rows[] = {
      {"copy_45_box", u"COPY", u"DejaVu Sans", 450, 1, 72},
      {"confidential_-30_box", u"CONFIDENTIAL", u"DejaVu Sans", -300, 1, 48},
      {"japanese_in_latin_box", u"社外秘資料", u"DejaVu Sans", 0, 1, 72},
      {"japanese_in_latin_circle", u"社外秘資料", u"DejaVu Sans", 0, 2, 72},
      {"mixed_90_box", u"COPY社外秘", u"DejaVu Sans", 900, 1, 72},
  };
  const std::string folder = std::string(MORVA_BIN_DIR) + "/pictures";
  std::filesystem::create_directories(folder);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<BYTE> input(kFullDevmode, 0);
    run_document_sheet([](HWND s) { ui::press_ok(s); }, input.data(), kFullDevmode);
    set_text(input, 297, u"Rule", 66);
    set_text(input, 299, r.text, 130);
    set_text(input, 305, r.face, 64);
    set_number(input, 306, r.points);
    set_number(input, 311, r.tenths);
    set_number(input, 302, r.frame);
    set_number(input, 303, 0x0202);
    set_number(input, 1288, 0);
    set_number(input, 301, RGB(255, 0, 0));
    set_number(input, 1287, 0);
    const std::string path = folder + "/stamp_preview_rule_" + r.name + ".png";
    std::vector<BYTE> out(kFullDevmode, 0);
    run_document_sheet(
        [&](HWND s) {
          ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kStampTab));
          HWND preview = ui::find(s, kPagePreview);
          ASSERT_NE(preview, nullptr);
          EXPECT_TRUE(ui::write_png(preview, path));
          ui::press_cancel(s);
        },
        out.data(), kFullDevmode, input.data());
    morva::platform::reset_message_boxes();
    png_image image{};
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(morva::test::read_png_file(path, PNG_FORMAT_RGB, &image, &rgb)) << path;
    // The page of the preview (portrait), on which the stamp is placed.
    rule::Asked asked;
    asked.colour = {255, 0, 0};
    asked.area = {kStampPageMargin + 2, kStampPageEdge, kStampPageMargin + 2 + kStampPageShort,
                  kStampPageEdge + kStampPageLong};
    asked.em = StampPreviewFontHeight(r.points, 600);
    asked.frame = r.frame;
    asked.angle = r.tenths / 10.0;
    asked.position = 0x0202;
    const rule::Reading reading =
        rule::ReadStamps({static_cast<int>(image.width), static_cast<int>(image.height), rgb.data()}, asked);
    std::string faults;
    for (const auto& f : reading.faults) faults += "\n  " + f;
    EXPECT_TRUE(reading.faults.empty()) << faults;
  }
}

}  // namespace
