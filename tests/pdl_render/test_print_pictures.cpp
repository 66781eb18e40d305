// Sample documents printed on the demo printer through the print host and
// both libraries, their pages drawn by the renderer, and compared with the
// same documents drawn by the screen GDI on a memory DC at the same
// resolution. Both pictures and their comparison are kept in the build
// folder (pdl_render_pictures/) to be looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "image_test_pictures.h"
#include "picture_check.h"

namespace {

using morva::test::Compare;
using morva::test::Picture;

const std::string kVectorOps = R"(
  {"op": "pen", "style": "solid", "width": 0, "color": "#000000"},
  {"op": "line", "from": [300, 300], "to": [4000, 300]},
  {"op": "pen", "style": "solid", "width": 24, "color": "#0000FF"},
  {"op": "polyline", "points": [[300, 600], [1500, 1200], [2700, 600], [3900, 1200]]},
  {"op": "pen", "style": "solid", "width": 8, "color": "#008000"},
  {"op": "brush", "style": "solid", "color": "#FFCC00"},
  {"op": "rectangle", "rect": [300, 1600, 2000, 2600]},
  {"op": "ellipse", "rect": [2300, 1600, 4200, 2600]},
  {"op": "polygon", "points": [[300, 3000], [2000, 3000], [1150, 4200]]},
  {"op": "brush", "style": "solid", "color": "#3366CC"},
  {"op": "fill", "rect": [2300, 3000, 4200, 4200]},
  {"op": "clip", "rect": [300, 4500, 2000, 5500]},
  {"op": "brush", "style": "solid", "color": "#CC0000"},
  {"op": "fill", "rect": [0, 4300, 4700, 6200]},
  {"op": "clip"},
  {"op": "pen", "style": "solid", "width": 0, "color": "#800080"},
  {"op": "brush", "style": "null"},
  {"op": "rectangle", "rect": [2300, 4500, 4200, 5500]},
  {"op": "ellipse", "rect": [2600, 4700, 3900, 5300]}
)";

const std::string kTextOps = R"(
  {"op": "text_color", "color": "#000000"},
  {"op": "font", "face": "DejaVu Sans", "size": 12},
  {"op": "text", "x": 300, "y": 300, "text": "Printed pages as pictures: DejaVu Sans at twelve points"},
  {"op": "font", "face": "DejaVu Sans", "size": 24},
  {"op": "text", "x": 300, "y": 700, "text": "Twenty-four points"},
  {"op": "font", "face": "DejaVu Serif", "size": 48, "weight": 700},
  {"op": "text_color", "color": "#204A87"},
  {"op": "text", "x": 300, "y": 1300, "text": "Bold serif"},
  {"op": "font", "face": "DejaVu Sans Mono", "size": 18},
  {"op": "text_color", "color": "#A40000"},
  {"op": "text", "x": 300, "y": 2200, "text": "fixed pitch 0123456789"}
)";

class PrintPictures : public morva::test::PrintTest {
 protected:
  void SetUp() override {
    morva::test::InstallDemoPrinter();
    folder_ = std::string(MORVA_BIN_DIR) + "/../pdl_render_pictures";
    std::filesystem::create_directories(folder_);
  }

  // Prints one page of `ops` with the settings given, draws it both ways,
  // keeps the pictures under `name` and answers their difference.
  morva::test::Difference PrintAndCompare(const std::string& name, const std::string& ops,
                                          const std::string& ddmid = {}) {
    const std::string json = R"({"printer": "Morva Demo Printer", "document": ")" + name + R"(", "units": "px", )" +
                             (ddmid.empty() ? "" : R"("ddmid": {)" + ddmid + "}, ") + R"("pages": [{"ops": [)" + ops +
                             "]}]}";
    morva::print_host::Document doc;
    std::string error;
    EXPECT_TRUE(morva::print_host::parse_document(json, name + ".json", root_.path(), &doc, &error)) << error;
    auto printed = morva::test::PrintJson(json, root_.path());
    auto rendered = morva::test::RenderJob(printed);
    if (rendered.pages.size() != 1) {
      ADD_FAILURE() << name << ": " << rendered.pages.size() << " pages";
      return {};
    }
    const Picture printed_picture = morva::test::PictureOf(rendered.pages[0]);
    const POINT origin = morva::test::DeviceOrigin(printed, rendered.pages[0]);
    const Picture screen = morva::test::ScreenPicture(doc.pages[0], printed_picture.w, printed_picture.h, origin);
    morva::test::SavePicture(printed_picture, folder_ + "/" + name + "-printed.png");
    morva::test::SavePicture(screen, folder_ + "/" + name + "-screen.png");
    const auto d = Compare(printed_picture, screen);
    last_printed_ = printed_picture;
    last_screen_ = screen;
    EXPECT_GT(d.ink, 1000u) << name << ": the pictures are nearly empty";
    return d;
  }

  std::string folder_;
  Picture last_printed_, last_screen_;
};

// Lines, a polyline, shapes filled and outlined, a rectangle fill cut by a
// clip rectangle, hollow shapes: under 3 % of the inked pixels differ.
TEST_F(PrintPictures, VectorPageMatchesTheScreen) {
  const auto d = PrintAndCompare("vector", kVectorOps);
  EXPECT_LT(d.share(), 0.03) << d.differing << " of " << d.ink << " inked pixels differ";
}

// TrueType text sent as glyphs: hinting and anti-aliasing differ, so up to
// a fifth of the inked pixels (the glyphs' edges) may; each coloured line
// lies where the screen puts it, within two pixels.
TEST_F(PrintPictures, TextPageMatchesTheScreen) {
  const auto d = PrintAndCompare("text", kTextOps);
  EXPECT_LT(d.share(), 0.20) << d.differing << " of " << d.ink << " inked pixels differ";
  const Picture printed = last_printed_, screen = last_screen_;
  for (auto [r, g, b] : {std::tuple{0x20, 0x4A, 0x87}, std::tuple{0xA4, 0x00, 0x00}}) {
    const auto p = morva::test::BoxOf(printed, r, g, b), s = morva::test::BoxOf(screen, r, g, b);
    ASSERT_FALSE(p.empty());
    EXPECT_NEAR(p.left, s.left, 2);
    EXPECT_NEAR(p.right, s.right, 2);
    EXPECT_NEAR(p.top, s.top, 2);
    EXPECT_NEAR(p.bottom, s.bottom, 2);
  }
}

// A photograph-like picture sent uncompressed, run-length coded and as
// JPEG: each prints as the screen draws it.
TEST_F(PrintPictures, ImageMatchesTheScreenInEveryCoding) {
  ASSERT_TRUE(morva::test::write_rgba_png(root_.path() + "/photo.png", 240, 160,
                                          morva::test::rgba_of(morva::test::gradient(240, 160))));
  const std::string ops = R"({"op": "image", "file": "photo.png", "rect": [300, 300, 3900, 2700], "bpp": 24})";
  for (const char* coding : {"0", "1", "2"}) {
    const auto d = PrintAndCompare(std::string("image-") + coding, ops, R"("330": )" + std::string(coding));
    EXPECT_LT(d.share(), 0.03) << "setting 330 = " << coding << ": " << d.differing << " of " << d.ink;
  }
}

}  // namespace
