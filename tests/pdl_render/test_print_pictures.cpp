// Sample documents printed on the demo printer through the print host and
// both libraries, their pages drawn by the renderer, and compared with the
// same documents drawn by the screen GDI on a memory DC at the same
// resolution; and the examples of docs/ printed and looked at. The
// pictures are kept in the build folder (pdl_render_pictures/) to be
// looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "drivers_kept_loaded.h"
#include "image_test_pictures.h"
#include "pdl_decode.h"
#include "picture_check.h"
#include "win/strings.h"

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
    drivers_.Keep();
    folder_ = std::string(MORVA_BIN_DIR) + "/../pdl_render_pictures";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { drivers_.Release(); }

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
    const Picture printed_picture = morva::test::PictureOf(std::move(rendered.pages[0]));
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

  morva::test::DriversKeptLoaded drivers_;
  std::string folder_;
  Picture last_printed_, last_screen_;
};

// Lines, a polyline, shapes filled and outlined, a rectangle fill cut by a
// clip rectangle, hollow shapes: under 3 % of the inked pixels differ.
TEST_F(PrintPictures, VectorPageMatchesTheScreen) {
  const auto d = PrintAndCompare("vector", kVectorOps);
  EXPECT_LT(d.share(), 0.03) << d.differing << " of " << d.ink << " inked pixels differ";
}

// The same vector page drawn at a screen and at printer resolutions: below
// 300 dpi edges are smoothed (pixels between a paint and the paper); from
// 300 dpi up every pixel is the paper or one of the page's paints, as a
// printer inks it.
TEST_F(PrintPictures, EdgesAreSmoothedOnlyBelowPrinterResolution) {
  const std::string json = R"({"printer": "Morva Demo Printer", "document": "edges", "units": "px", "pages": [{"ops": [)" +
                           kVectorOps + "]}]}";
  const auto printed = morva::test::PrintJson(json, root_.path());
  const std::vector<std::uint32_t> paints = {0xFFFFFF, 0x000000, 0x0000FF, 0x008000, 0xFFCC00,
                                             0x3366CC, 0xCC0000, 0x800080};
  for (const double dpi : {150.0, 299.0, 300.0, 600.0}) {
    auto rendered = morva::test::RenderJob(printed, dpi);
    ASSERT_EQ(rendered.pages.size(), 1u) << dpi;
    const Picture p = morva::test::PictureOf(std::move(rendered.pages[0]));
    std::size_t between = 0;
    const std::uint8_t* px = p.rgb.data();
    const std::uint32_t* paint = paints.data();
    for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
      const std::uint32_t c = static_cast<std::uint32_t>(px[i]) << 16 | px[i + 1] << 8 | px[i + 2];
      bool listed = false;
      for (std::size_t k = 0; k < paints.size() && !listed; ++k) listed = paint[k] == c;
      between += !listed;
    }
    if (dpi < 300) EXPECT_GT(between, 2000u) << dpi << " dpi: edges are not smoothed";
    else EXPECT_EQ(between, 0u) << dpi << " dpi: pixels between paints";
    if (dpi == 300) morva::test::SavePicture(p, folder_ + "/edges-300dpi.png");
  }
}

// Lines of a round pen in one colour are inked by the renderer itself (thin
// ones smoothed at a screen resolution, any up to 128 pixels wide unsmoothed
// at a printer's), unless a clip is set (here one that cuts nothing drawn),
// when cairo strokes them. The two agree on every pixel but a few along the
// edges (sharp joins, a line turning back on itself, a closed shape, a
// curve, a dot; a hairline of square ends beside them): smoothed, within 24
// of 255 levels; unsmoothed, where an edge passes a pixel's centre. So no
// join is inked twice, none left open and no line moved.
TEST_F(PrintPictures, RoundPenLinesMatchTheGeneralStroker) {
  const std::string lines = R"(
    {"op": "pen", "style": "solid", "width": 0, "color": "#000000"},
    {"op": "polyline", "points": [[300, 300], [1500, 900], [300, 1000], [1800, 1100], [400, 1400]]},
    {"op": "pen", "style": "solid", "width": 8, "color": "#CC0000"},
    {"op": "polyline", "points": [[2000, 300], [3800, 700], [2100, 320], [3900, 1500], [3890, 1510]]},
    {"op": "line", "from": [2500, 1800], "to": [2500, 1800]},
    {"op": "pen", "style": "solid", "width": 6, "color": "#008000"},
    {"op": "brush", "style": "null"},
    {"op": "ellipse", "rect": [300, 1800, 2000, 2600]},
    {"op": "pen", "style": "solid", "width": 4, "color": "#0000FF"},
    {"op": "polygon", "points": [[2300, 2000], [4200, 2100], [2400, 2600]]},
    {"op": "pen", "style": "solid", "width": 60, "color": "#806000"},
    {"op": "polyline", "points": [[600, 3000], [2000, 3300], [700, 3500]]})";
  const auto draw = [&](const std::string& name, const std::string& ops, double dpi) {
    const std::string json = R"({"printer": "Morva Demo Printer", "document": ")" + name +
                             R"(", "units": "px", "pages": [{"ops": [)" + ops + "]}]}";
    auto rendered = morva::test::RenderJob(morva::test::PrintJson(json, root_.path()), dpi);
    EXPECT_EQ(rendered.pages.size(), 1u) << name;
    const Picture p = rendered.pages.empty() ? Picture{} : morva::test::PictureOf(std::move(rendered.pages[0]));
    if (dpi < 300) morva::test::SavePicture(p, folder_ + "/" + name + ".png");
    return p;
  };
  for (const auto& [dpi, share] : {std::pair{150.0, 0.005}, std::pair{300.0, 0.005}}) {
    const Picture direct = draw("round-pen-lines", lines, dpi);
    const Picture stroked = draw(
        "round-pen-lines-clipped", R"({"op": "clip", "rects": [[100, 100, 4600, 2800], [100, 2800, 2300, 6400]]},)" + lines,
        dpi);
    ASSERT_EQ(direct.rgb.size(), stroked.rgb.size());
    std::size_t ink[2] = {0, 0}, apart = 0;
    for (int y = 0; y < direct.h; ++y)
      for (int x = 0; x < direct.w; ++x) {
        ink[0] += direct.ink(x, y), ink[1] += stroked.ink(x, y);
        int most = 0;
        for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(direct.at(x, y)[c] - stroked.at(x, y)[c]));
        apart += most > 24;
      }
    ASSERT_GT(ink[1], 2000u) << dpi;
    EXPECT_NEAR(static_cast<double>(ink[0]), static_cast<double>(ink[1]), 0.01 * ink[1]) << dpi;
    EXPECT_LT(apart, share * ink[1]) << dpi << " dpi: " << apart << " of " << ink[1] << " inked pixels differ";
  }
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

// A photograph-like picture sent uncompressed, run-length coded, as JPEG
// and with the model's default: each prints as the screen draws it.
TEST_F(PrintPictures, ImageMatchesTheScreenInEveryCoding) {
  ASSERT_TRUE(morva::test::write_rgba_png(root_.path() + "/photo.png", 240, 160,
                                          morva::test::rgba_of(morva::test::gradient(240, 160))));
  const std::string ops = R"({"op": "image", "file": "photo.png", "rect": [300, 300, 3900, 2700], "bpp": 24})";
  // "": the model's default (JPEG).
  for (const char* coding : {"0", "1", "2", ""}) {
    const auto d = PrintAndCompare(std::string("image-") + (*coding ? coding : "default"), ops,
                                   *coding ? R"("330": )" + std::string(coding) : std::string());
    EXPECT_LT(d.share(), 0.03) << "setting 330 = " << coding << ": " << d.differing << " of " << d.ink;
  }
}

// Black and white (270 = 1) prints a picture's greys as they are: a dark
// part stays dark and a light part light, whatever the bitmap's depth, its
// raster operation and the coding it is spooled in (none, run length,
// JPEG). A picture drawn as its negative fails at once.
TEST_F(PrintPictures, BlackAndWhitePicturesKeepTheirTones) {
  std::vector<morva::test::Rgb> px;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x)
      px.push_back(x < 120 ? morva::test::Rgb{0x18, 0x20, 0x50} : morva::test::Rgb{0xF0, 0xE8, 0xD0});
  ASSERT_TRUE(morva::test::write_rgba_png(root_.path() + "/halves.png", 240, 160, morva::test::rgba_of(px)));
  // Mean level of a rectangle given in device pixels.
  auto level = [](const Picture& p, POINT origin, int l, int t, int r, int b) {
    const double k = morva::test::kPictureDpi / morva::test::kDeviceDpi;
    double sum = 0;
    std::size_t n = 0;
    const int x0 = origin.x + static_cast<int>(l * k), x1 = origin.x + static_cast<int>(r * k);
    for (int y = origin.y + static_cast<int>(t * k); y < origin.y + static_cast<int>(b * k); ++y) {
      const std::uint8_t* c = x0 < x1 ? p.at(x0, y) : nullptr;
      for (int x = x0; x < x1; ++x, c += 3) sum += (c[0] + c[1] + c[2]) / 3.0, ++n;
    }
    return n ? sum / n : -1.0;
  };
  for (const char* mode : {"1", "2"})
    for (int bpp : {1, 4, 8, 24, 32})
      for (const char* rop : {"", R"(, "rop": "0x8888")"})
        for (const char* coding : {"0", "1", "2"}) {
          const std::string what = std::string("270 = ") + mode + ", " + std::to_string(bpp) + " bits" +
                                   (*rop ? ", raster operation 0x8888" : "") + ", 330 = " + coding;
          const std::string json = std::string(R"({"printer": "Morva Demo Printer", "document": "tones", "units": "px", )") +
                                   R"("ddmid": {"270": )" + mode + R"(, "330": )" + coding + R"(}, "pages": [{"ops": [)" +
                                   R"({"op": "image", "file": "halves.png", "rect": [300, 300, 3900, 2700], "bpp": )" +
                                   std::to_string(bpp) + rop + "}]}]}";
          const auto printed = morva::test::PrintJson(json, root_.path());
          auto rendered = morva::test::RenderJob(printed);
          ASSERT_EQ(rendered.pages.size(), 1u) << what;
          const Picture p = morva::test::PictureOf(std::move(rendered.pages[0]));
          const POINT origin = morva::test::DeviceOrigin(printed, rendered.pages[0]);
          const double dark = level(p, origin, 500, 500, 1900, 2500), light = level(p, origin, 2300, 500, 3700, 2500);
          EXPECT_LT(dark, 100) << what << ": the dark half";
          EXPECT_GT(light, 180) << what << ": the light half";
          if (dark > 100 || light < 180)
            morva::test::SavePicture(p, folder_ + "/tones-" + mode + "-" + std::to_string(bpp) + (*rop ? "-rop" : "") +
                                            "-" + coding + ".png");
        }
}

// A photo too large to be drawn whole goes to the printer in bands of rows,
// each an image of its own. Drawn at any resolution, the picture shows no
// seam where two bands meet: one even colour covers it from edge to edge.
// So it is with the model's defaults (bands coded as JPEG), run-length
// coded, and on a landscape page.
TEST_F(PrintPictures, APictureInBandsHasNoSeams) {
  const int w = 4096, h = 3072;  // 36 MB of pixels: decoded and sent in bands
  const morva::test::Rgb colour{0x70, 0x90, 0xB0};
  ASSERT_TRUE(morva::test::write_jpeg_file(root_.path() + "/large.jpg", w, h,
                                           std::vector<morva::test::Rgb>(static_cast<std::size_t>(w) * h, colour), 90));
  for (const char* settings : {"", R"("ddmid": {"330": 1}, )", R"("ddmid": {"7": 2}, )"}) {
    SCOPED_TRACE(settings);
    const std::string json = R"({"printer": "Morva Demo Printer", "document": "bands", "units": "px", )" +
                             std::string(settings) +
                             R"("pages": [{"ops": [{"op": "image", "file": "large.jpg", "rect": [300, 300, 4400, 3375]}]}]})";
    const auto printed = morva::test::PrintJson(json, root_.path());
    std::size_t bands = 0;
    for (const auto& i : morva::test::DecodeJob(printed).items)
      bands += i.kind == morva::tools::PdlItem::Operator && i.text == "Cq";
    EXPECT_GE(bands, 3u) << "the picture is not sent in bands";
    for (double dpi : {40.0, 127.0, 150.0, 600.0}) {
      auto rendered = morva::test::RenderJob(printed, dpi);
      ASSERT_EQ(rendered.pages.size(), 1u);
      const Picture p = morva::test::PictureOf(std::move(rendered.pages[0]));
      const POINT origin = morva::test::DeviceOrigin(printed, rendered.pages[0], dpi);
      const double k = dpi / morva::test::kDeviceDpi;
      // The picture's rows and columns, a pixel inside its edges.
      const int left = origin.x + static_cast<int>(std::ceil(300 * k)) + 1, right = origin.x + static_cast<int>(4400 * k) - 2;
      const int top = origin.y + static_cast<int>(std::ceil(300 * k)) + 1, bottom = origin.y + static_cast<int>(3375 * k) - 2;
      int off_rows = 0, first = -1;
      const std::size_t span = static_cast<std::size_t>(right - left + 1) * 3;
      bool off = false;
      for (int y = top; y <= bottom; ++y) {
        // A row the same as the one above is off as that one is.
        if (y == top || std::memcmp(p.at(left, y), p.at(left, y - 1), span) != 0) {
          off = false;
          const std::uint8_t* c = p.at(left, y);
          for (int x = left; x <= right && !off; ++x, c += 3)
            off = c[0] + 6u - colour.r > 12u || c[1] + 6u - colour.g > 12u || c[2] + 6u - colour.b > 12u;
        }
        if (off && first < 0) first = y;
        off_rows += off;
      }
      EXPECT_EQ(off_rows, 0) << dpi << " dpi: " << off_rows << " rows of the picture differ from its colour, the first "
                             << first << " of " << top << " to " << bottom;
      if (off_rows) morva::test::SavePicture(p, folder_ + "/bands-" + std::to_string(static_cast<int>(dpi)) + ".png");
    }
  }
}

// A page larger than the band budget is drawn a band of rows at a time,
// its operators read again for each band from the state the page began
// with (its clips, brushes, downloaded glyphs and palettes): text, lines,
// clips, hatches, patterns and pictures come out as the page drawn whole,
// pixel for pixel, smoothed or not, also on a landscape sheet and where a
// picture is scaled, in every coding and in black and white. On a 2-up
// sheet, where the patterns are turned and scaled, a handful of pixels (of
// two million inked at 300 dpi) may still take a neighbouring texel.
TEST_F(PrintPictures, APageDrawnInBandsIsThePageDrawnWhole) {
  ASSERT_TRUE(morva::test::write_rgba_png(root_.path() + "/photo.png", 240, 160,
                                          morva::test::rgba_of(morva::test::gradient(240, 160))));
  const std::string brushes = R"(,
    {"op": "brush", "style": "hatch", "hatch": "diagcross", "color": "#884400"},
    {"op": "ellipse", "rect": [200, 4400, 4500, 6600]},
    {"op": "brush", "style": "pattern", "file": "photo.png", "bpp": 8},
    {"op": "polygon", "points": [[400, 2800], [4200, 3400], [2200, 6400]]},
    {"op": "clip", "rect": [1000, 1000, 3000, 5000]},
    {"op": "pen", "style": "dash", "width": 1, "color": "#0000AA"},
    {"op": "polyline", "points": [[0, 0], [4700, 6800], [0, 6800], [4700, 0]]},
    {"op": "clip"})";
  const std::string image = R"(,
    {"op": "image", "file": "photo.png", "rect": [300, 300, 4400, 3000]},
    {"op": "image", "file": "photo.png", "rect": [300, 3100, 2300, 4500], "bpp": 8},
    {"op": "image", "file": "photo.png", "rect": [2400, 3100, 4400, 4500], "bpp": 1},
    {"op": "image", "file": "photo.png", "rect": [300, 4600, 4400, 6400], "rop": "0x8888"})";
  struct Case {
    std::string name, ops, members;
    bool exact = true;
  } cases[] = {
      {"vector and text", kVectorOps + "," + kTextOps + brushes, ""},
      {"landscape", kTextOps + brushes, R"("devmode": {"dmOrientation": 2}, )"},
      {"2-up", kVectorOps + brushes, R"("ddmid": {"295": 2}, )", false},
      {"images", kTextOps + image, R"("ddmid": {"330": 1}, )"},
      {"JPEG images", kTextOps + image, R"("ddmid": {"330": 2}, )"},
      {"black and white images", kTextOps + image, R"("ddmid": {"270": 1, "330": 0}, )"},
  };
  for (const Case& c : cases) {
    const std::string json = R"({"printer": "Morva Demo Printer", "document": "bands", "units": "px", )" + c.members +
                             R"("pages": [{"ops": [)" + c.ops + "]}, {\"ops\": [" + c.ops + "]}]}";
    const auto printed = morva::test::PrintJson(json, root_.path());
    ASSERT_TRUE(printed.ok) << c.name << ": " << printed.error;
    const std::vector<std::uint8_t> bytes = morva::test::read_bytes(morva::platform::job_spool_file(printed.job_id));
    for (const double dpi : {150.0, 300.0}) {
      const std::string at = c.name + " at " + std::to_string(static_cast<int>(dpi)) + " dpi";
      morva::tools::PdlRenderOptions whole, banded;
      whole.dpi = banded.dpi = dpi;
      whole.band_bytes = std::size_t{1} << 30;
      banded.band_bytes = std::size_t{1} << 20;  // about 100 rows a band at 300 dpi, the last one short
      const auto a = morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), whole);
      const auto b = morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), banded);
      ASSERT_TRUE(a.ok && b.ok) << at << ": " << a.error << b.error;
      ASSERT_EQ(a.pages.size(), b.pages.size()) << at;
      // A sink may ask for a band's rows again and in any order: down to
      // the page's middle, back up, then every third row down, each is the
      // row drawn in order.
      std::size_t wrong = 0, asked = 0;
      const morva::tools::PageSink scrambled = [&](const morva::tools::RenderedPage& p,
                                                   const morva::tools::PageRaster& raster) {
        const std::size_t row = static_cast<std::size_t>(p.width) * 3;
        std::vector<std::uint8_t> got(row);
        auto check = [&](int y) {
          raster.RgbRow(y, got.data());
          ++asked;
          wrong += !std::equal(got.begin(), got.end(), b.pages[p.number - 1].rgb.begin() + static_cast<std::ptrdiff_t>(row * y));
        };
        for (int y = 0; y < p.height / 2; ++y) check(y);
        for (int y = p.height / 2; y >= 0; --y) check(y);
        for (int y = 0; y < p.height; y += 3) check(y);
        return true;
      };
      if (&c == cases)
        for (const morva::tools::PdlRenderOptions* o : {&banded, &whole}) {
          const std::string how = at + (o == &whole ? ", drawn whole" : ", in bands");
          asked = wrong = 0;
          ASSERT_TRUE(morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), *o, scrambled).ok) << how;
          EXPECT_GT(asked, 0u) << how;
          EXPECT_EQ(wrong, 0u) << how << ": rows asked for out of order";
        }
      EXPECT_EQ(b.notes.size(), a.notes.size()) << at << ": notes are taken once";
      for (std::size_t i = 0; i < a.pages.size(); ++i) {
        ASSERT_EQ(a.pages[i].height, b.pages[i].height) << at;
        ASSERT_EQ(a.pages[i].rgb.size(), b.pages[i].rgb.size()) << at;
        std::size_t differ = 0, most = 0, ink = 0, first = 0;
        const std::uint8_t* pa = a.pages[i].rgb.data();
        const std::uint8_t* pb = b.pages[i].rgb.data();
        // Pixel by pixel only where the pictures differ.
        const bool same = a.pages[i].rgb == b.pages[i].rgb;
        for (std::size_t k = 0, n = a.pages[i].rgb.size(); k < n; k += 3) {
          ink += pa[k] < 235;
          if (same) continue;
          int d = 0;
          for (int ch = 0; ch < 3; ++ch) {
            const int e = pa[k + ch] > pb[k + ch] ? pa[k + ch] - pb[k + ch] : pb[k + ch] - pa[k + ch];
            if (e > d) d = e;
          }
          if (d && !differ) first = k / 3;
          differ += d > 0;
          if (static_cast<std::size_t>(d) > most) most = static_cast<std::size_t>(d);
        }
        EXPECT_GT(ink, dpi > 200 ? 10000u : 2500u) << at;
        EXPECT_LE(differ, c.exact ? 0u : ink / 20000)
            << at << ", page " << i + 1 << ": " << differ << " pixels differ, by up to " << most << ", the first at row "
            << first / a.pages[i].width << ", column " << first % a.pages[i].width;
        if (differ && c.exact) {
          morva::test::SavePicture(morva::test::PictureOf(a.pages[i]), folder_ + "/bands-whole.png");
          morva::test::SavePicture(morva::test::PictureOf(b.pages[i]), folder_ + "/bands-banded.png");
        }
      }
    }
  }
}

// The pieces of ink of a picture, split into lines by empty rows and each
// line into glyphs by empty columns, each cropped to its ink.
std::vector<std::vector<Picture>> GlyphLines(const Picture& p) {
  auto row_ink = [&](int y, int x0, int x1) {
    for (int x = x0; x < x1; ++x)
      if (p.ink(x, y)) return true;
    return false;
  };
  auto column_ink = [&](int x, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      if (p.ink(x, y)) return true;
    return false;
  };
  std::vector<std::vector<Picture>> lines;
  for (int y = 0; y < p.h;) {
    if (!row_ink(y, 0, p.w)) {
      ++y;
      continue;
    }
    const int y0 = y;
    while (y < p.h && row_ink(y, 0, p.w)) ++y;
    lines.emplace_back();
    for (int x = 0; x < p.w;) {
      if (!column_ink(x, y0, y)) {
        ++x;
        continue;
      }
      const int x0 = x;
      while (x < p.w && column_ink(x, y0, y)) ++x;
      int top = y0, bottom = y - 1;
      while (!row_ink(top, x0, x)) ++top;
      while (!row_ink(bottom, x0, x)) --bottom;
      Picture g{x - x0, bottom - top + 1, {}};
      for (int gy = top; gy <= bottom; ++gy)
        g.rgb.insert(g.rgb.end(), p.at(x0, gy), p.at(x0, gy) + 3 * g.w);
      lines.back().push_back(std::move(g));
    }
  }
  return lines;
}

// Resident-font text arrives as the codes of the font's code page: for the
// Latin fonts Windows 1252, whose codes 0x80-0x9F are no Latin-1
// characters (the euro, quotes, dashes, the ellipsis, the OE ligature);
// for the Gothic font Shift-JIS, double-byte kanji and a single-byte
// half-width katakana. The renderer draws resident fonts with DejaVu Sans
// (IPAGothic for what it lacks), so each glyph of a resident-font line is
// the glyph of the same character in the TrueType line below it, where the
// face draws it as downloaded glyphs (within the smoothing of a thin dash's
// edges); a code drawn as the Latin-1 character of its value, a
// missing-glyph box or nothing differs.
TEST_F(PrintPictures, ResidentFontCodesDrawTheCharactersTheDriverCoded) {
  struct Case {
    const char* resident;
    const char* truetype;
    const char* text;
    std::vector<std::int64_t> codes;  // the resident font's codes of the text's characters
  };
  const Case cases[] = {
      {"CS Times Roman", "DejaVu Sans", "\u20ac \u2019 \u201c \u2014 \u2026 \u0152 \u00e9",
       {0x80, 0x92, 0x93, 0x97, 0x85, 0x8C, 0xE9}},
      {"QZ Gothic", "IPAGothic", "\u65e5 \u672c \uff71", {0x93FA, 0x967B, 0xB1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resident);
    const std::string charset = std::string(c.resident) == "QZ Gothic" ? R"(, "charset": 128)" : "";
    auto font = [&](const char* face) {
      return R"({"op": "font", "face": ")" + std::string(face) + R"(", "size": 48)" + charset + "}";
    };
    const std::string json = R"({"printer": "Morva Demo Printer", "document": "codes", "units": "px", "pages": [{"ops": [)" +
                             font(c.resident) + R"(, {"op": "text", "x": 300, "y": 300, "text": ")" + c.text + R"("},)" +
                             font(c.truetype) + R"(, {"op": "text", "x": 300, "y": 900, "text": ")" + c.text +
                             R"("}]}]})";
    const auto printed = morva::test::PrintJson(json, root_.path());
    ASSERT_TRUE(printed.ok) << printed.error;
    // The first line went as the resident font's codes (spaces aside).
    const std::vector<std::uint8_t> spool = morva::test::read_bytes(morva::platform::job_spool_file(printed.job_id));
    const auto decoded = morva::tools::DecodeSpoolFile(spool.data(), spool.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::int64_t> codes;
    for (const morva::tools::PdlItem& i : decoded.items) {
      if (i.kind != morva::tools::PdlItem::Operator || i.text.size() != 2 || i.text[0] != 'D' ||
          std::string("CcDd").find(i.text[1]) == std::string::npos)
        continue;
      const std::size_t count_at = i.text[1] == 'D' || i.text[1] == 'd' ? 4 + i.operands.at(3).i : 4;
      for (std::size_t k = count_at + 1; k < i.operands.size(); ++k)
        if (i.operands[k].i != ' ') codes.push_back(i.operands[k].i);
    }
    EXPECT_EQ(codes, c.codes);

    auto rendered = morva::test::RenderJob(printed);
    ASSERT_EQ(rendered.pages.size(), 1u);
    const Picture page = morva::test::PictureOf(std::move(rendered.pages[0]));
    morva::test::SavePicture(page, folder_ + "/resident-codes-" + std::to_string(&c - cases) + ".png");
    const auto lines = GlyphLines(page);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), lines[1].size());
    for (std::size_t g = 0; g < lines[0].size(); ++g) {
      const Picture &a = lines[0][g], &b = lines[1][g];
      EXPECT_NEAR(a.w, b.w, 2) << "glyph " << g;
      EXPECT_NEAR(a.h, b.h, 2) << "glyph " << g;
      const auto d = Compare(a, b);
      EXPECT_LT(d.share(), 0.25) << "glyph " << g << ": " << d.differing << " of " << d.ink << " inked pixels differ";
    }
  }
}

// The JSON examples of the pages in docs/, read from the files as they
// stand: each is printed through the print host on the demo printer (or
// the demo fax device) and its pages drawn by the renderer, and each must
// show on the page what its text says it does.
struct DocsExample {
  std::string where;  // "print-documents.md:12"
  std::string json;
};

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<DocsExample> DocsExamples() {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(MORVA_SOURCE_DIR) + "/docs"))
    if (e.path().extension() == ".md") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<DocsExample> out;
  for (const auto& f : files) {
    std::ifstream in(f);
    std::string line;
    int n = 0;
    DocsExample* open = nullptr;
    while (std::getline(in, line)) {
      ++n;
      const std::string t = Trimmed(line);
      if (!open && t == "```json") {
        out.push_back({f.filename().string() + ":" + std::to_string(n + 1), {}});
        open = &out.back();
      } else if (open && t == "```") {
        open = nullptr;
      } else if (open) {
        open->json += line + "\n";
      }
    }
    EXPECT_EQ(open, nullptr) << f << ": a JSON example is not closed";
  }
  return out;
}

// One printed job: its pages as the renderer draws them, and the lines of
// its job header and closing job information.
struct PrintedJob {
  std::vector<Picture> pages;
  std::vector<std::string> lines;
  // The texts written in the printer's fonts (a fax cover's lines), and the
  // form names of cover pages, in the order written.
  std::vector<std::string> texts;
  bool has_text(const std::string& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
  // A header line as it stands, or an item of the job information
  // ("@PJL COMMENT ... NUP=1").
  bool has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line || (l.size() > line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0 &&
                        l[l.size() - line.size() - 1] == ' '))
        return true;
    return false;
  }
};

constexpr double kDocsDpi = 50;
// Millimetres as pixels of the pictures, and the demo printer's unprinted
// edge of 4.2 mm.
double Px(double mm) { return mm * kDocsDpi / 25.4; }
const double kEdge = Px(4.2);

PrintedJob RenderSpool(const std::string& path) {
  PrintedJob job;
  const std::vector<unsigned char> bytes = morva::test::ReadSpoolFile(path);
  morva::tools::PdlRenderOptions opt;
  opt.dpi = kDocsDpi;
  const auto rendered = morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), opt);
  EXPECT_TRUE(rendered.ok) << rendered.error;
  for (const auto& p : rendered.pages) job.pages.push_back(morva::test::PictureOf(p));
  const auto decoded = morva::tools::DecodeSpoolFile(bytes.data(), bytes.size());
  for (const auto& i : decoded.items) {
    if (i.kind == morva::tools::PdlItem::HeaderLine || i.kind == morva::tools::PdlItem::InfoLine)
      job.lines.push_back(i.text);
    if (i.kind != morva::tools::PdlItem::Operator) continue;
    const auto& v = i.operands;
    if (i.text == "Dd" || i.text == "DD" || i.text == "Dc" || i.text == "DC") {
      // After x, y, the kind and the advances (a counted list, or one), the
      // byte count and the character codes.
      const bool list = i.text == "Dd" || i.text == "DD";
      const std::size_t count_at = list && v.size() > 3 ? 4 + static_cast<std::size_t>(v[3].i) : 4;
      std::string text;
      for (std::size_t k = count_at + 1; k < v.size(); ++k) text += static_cast<char>(v[k].i);
      job.texts.push_back(text);
    } else if (i.text == "Eg") {
      for (const auto& operand : v)
        if (operand.kind == morva::tools::PdlValue::Bytes && operand.offset + operand.i <= bytes.size())
          job.texts.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(operand.offset),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(operand.offset + operand.i));
    }
  }
  return job;
}

using morva::test::Box;
using morva::test::BoxOf;

// Inked pixels within a part of a picture (fractions of its width and height).
std::size_t InkIn(const Picture& p, double l, double t, double r, double b) {
  std::size_t n = 0;
  for (int y = static_cast<int>(t * p.h); y < static_cast<int>(b * p.h); ++y)
    for (int x = static_cast<int>(l * p.w); x < static_cast<int>(r * p.w); ++x) n += p.ink(x, y);
  return n;
}

// Pages in their own colours: where page n's colour lies.
const int kPageColours[4][3] = {{0xCC, 0, 0}, {0, 0xA0, 0}, {0, 0, 0xCC}, {0xFF, 0x99, 0}};
Box PageColour(const Picture& p, int page) {
  const int* c = kPageColours[page - 1];
  return BoxOf(p, c[0], c[1], c[2]);
}

using Check = std::function<void(const std::vector<PrintedJob>&)>;

// What each example shows, by the name of its document.
const std::map<std::string, Check>& DocsChecks() {
  static const std::map<std::string, Check> checks = {
      {"Quarterly report",
       [](const std::vector<PrintedJob>& jobs) {
         const PrintedJob& j = jobs.at(0);
         for (const char* line : {"@PJL SET COPIES=2", "@PJL SET DUPLEX=ON", "@PJL SET BINDING=LONGEDGE",
                                  "@PJL SET ORIENTATION=LANDSCAPE"})
           EXPECT_TRUE(j.has(line)) << line;
         ASSERT_EQ(j.pages.size(), 2u);
         const Picture& first = j.pages[0];
         EXPECT_GT(first.w, first.h) << "a landscape sheet";
         // "Hello" 20 mm right of and 30 mm below the printable area's corner
         // (its letters' ink starts some 3 pixels below the text's top).
         const Box hello = BoxOf(first, 0x1F, 0x4E, 0x9B, 60);
         ASSERT_FALSE(hello.empty());
         EXPECT_NEAR(hello.left, kEdge + Px(20), 3);
         EXPECT_NEAR(hello.top, kEdge + Px(30) + 3, 4);
         // The stamp in black, in the middle of each page; the portrait page
         // lies turned on its sheet, its text and stamp running up the sheet.
         for (std::size_t i = 0; i < 2; ++i) {
           const Box stamp = BoxOf(j.pages[i], 0, 0, 0, 60);
           ASSERT_FALSE(stamp.empty()) << "page " << i + 1;
           EXPECT_NEAR(stamp.cx(), j.pages[i].w / 2.0, j.pages[i].w * 0.05) << "page " << i + 1;
           EXPECT_NEAR(stamp.cy(), j.pages[i].h / 2.0, j.pages[i].h * 0.05) << "page " << i + 1;
           EXPECT_EQ(stamp.width() > stamp.height(), i == 0) << "page " << i + 1;
         }
         const Box turned = BoxOf(j.pages[1], 0x1F, 0x4E, 0x9B, 60);
         ASSERT_FALSE(turned.empty());
         EXPECT_GT(turned.height(), 3 * turned.width());
       }},
      {"Stamp at the top right",
       [](const std::vector<PrintedJob>& jobs) {
         const Picture& p = jobs.at(0).pages.at(0);
         const Box stamp = BoxOf(p, 0xFF, 0, 0, 80);
         ASSERT_FALSE(stamp.empty());
         // In the printable area's top right corner, within its frame.
         EXPECT_NEAR(stamp.right, p.w - kEdge, 3);
         EXPECT_NEAR(stamp.top, kEdge, 3);
         EXPECT_LT(stamp.width(), p.w / 2);
         std::size_t frame = 0;
         for (int y = stamp.top; y < stamp.top + 3; ++y) {
           std::size_t row = 0;
           for (int x = stamp.left; x <= stamp.right; ++x) {
             const std::uint8_t* c = p.at(x, y);
             row += c[0] > 160 && c[1] < 120 && c[2] < 120;
           }
           frame = std::max(frame, row);
         }
         EXPECT_GT(frame, 0.9 * stamp.width()) << "the box's top edge";
       }},
      {"Diagonal stamp on the first page",
       [](const std::vector<PrintedJob>& jobs) {
         const auto& pages = jobs.at(0).pages;
         ASSERT_EQ(pages.size(), 2u);
         // The square at the top left; the stamp across the middle of the
         // first page, as high as it is wide.
         EXPECT_GT(InkIn(pages[0], 0.3, 0.35, 0.7, 0.65), 500u);
         EXPECT_EQ(InkIn(pages[1], 0.3, 0.35, 0.7, 0.65), 0u);
         Box stamp;
         for (int y = static_cast<int>(0.3 * pages[0].h); y < pages[0].h; ++y)
           for (int x = 0; x < pages[0].w; ++x)
             if (pages[0].ink(x, y)) stamp.left = std::min(stamp.left, x), stamp.right = std::max(stamp.right, x),
                                     stamp.top = std::min(stamp.top, y), stamp.bottom = std::max(stamp.bottom, y);
         EXPECT_NEAR(static_cast<double>(stamp.height()) / stamp.width(), 1.0, 0.4);
       }},
      {"Copy over the sheet",
       [](const std::vector<PrintedJob>& jobs) {
         const Picture& p = jobs.at(0).pages.at(0);
         const Box grey = BoxOf(p, 0x80, 0x80, 0x80, 40);
         ASSERT_FALSE(grey.empty());
         // Repeated from corner to corner of the sheet.
         EXPECT_LT(grey.left, kEdge + Px(3));
         EXPECT_LT(grey.top, kEdge + Px(3));
         EXPECT_GT(grey.right, p.w - kEdge - 12);
         EXPECT_GT(grey.bottom, p.h - kEdge - 12);
         EXPECT_GT(grey.count, static_cast<std::size_t>(p.w * p.h / 20));
       }},
      {"Header",
       [](const std::vector<PrintedJob>& jobs) {
         const auto& pages = jobs.at(0).pages;
         ASSERT_EQ(pages.size(), 2u);
         for (const Picture& p : pages) {
           // The name centred in the top margin area, the number at the
           // bottom right; the square below the name.
           Box top;
           for (int y = 0; y < static_cast<int>(kEdge + Px(15)); ++y)
             for (int x = 0; x < p.w; ++x)
               if (p.ink(x, y)) top.left = std::min(top.left, x), top.right = std::max(top.right, x), ++top.count;
           ASSERT_FALSE(top.empty());
           EXPECT_NEAR((top.left + top.right) / 2.0, p.w / 2.0, 3);
           EXPECT_GT(top.right - top.left, Px(14)) << "\"Header\" in 14-point text";
           EXPECT_GT(InkIn(p, 0.9, 0.95, 1, 1), 10u);
         }
         EXPECT_NE(InkIn(pages[0], 0.9, 0.95, 1, 1), InkIn(pages[1], 0.9, 0.95, 1, 1)) << "page numbers 1 and 2";
       }},
      {"Four pages down",
       [](const std::vector<PrintedJob>& jobs) {
         const auto& pages = jobs.at(0).pages;
         ASSERT_EQ(pages.size(), 1u);
         const Picture& p = pages[0];
         const bool right[] = {false, false, true, true}, lower[] = {false, true, false, true};
         for (int n = 1; n <= 4; ++n) {
           const Box b = PageColour(p, n);
           ASSERT_FALSE(b.empty()) << "page " << n;
           EXPECT_EQ(b.cx() > p.w / 2.0, right[n - 1]) << "page " << n;
           EXPECT_EQ(b.cy() > p.h / 2.0, lower[n - 1]) << "page " << n;
         }
       }},
      {"Booklet",
       [](const std::vector<PrintedJob>& jobs) {
         const PrintedJob& j = jobs.at(0);
         ASSERT_EQ(j.pages.size(), 2u) << "one sheet, two sides";
         EXPECT_TRUE(j.has("BOOKLETTYPE=TYPE[NONEDIVIDE]"));
         // Two pages on each side, one on each half of the folded sheet;
         // the first and last pages share the outer side.
         std::vector<int> sides(4, -1);
         for (std::size_t s = 0; s < 2; ++s) {
           int upper = 0, lower = 0;
           for (int n = 1; n <= 4; ++n) {
             const Box b = PageColour(j.pages[s], n);
             if (b.empty()) continue;
             sides[n - 1] = static_cast<int>(s);
             (b.cy() < j.pages[s].h / 2.0 ? upper : lower) += 1;
           }
           EXPECT_EQ(upper, 1) << "side " << s + 1;
           EXPECT_EQ(lower, 1) << "side " << s + 1;
         }
         EXPECT_EQ(sides[0], sides[3]);
         EXPECT_EQ(sides[1], sides[2]);
         EXPECT_NE(sides[0], sides[1]);
       }},
      {"Poster",
       [](const std::vector<PrintedJob>& jobs) {
         const PrintedJob& j = jobs.at(0);
         EXPECT_TRUE(j.has("POSTER=4"));
         ASSERT_EQ(j.pages.size(), 4u);
         // Each sheet holds a quarter of the ellipse, enlarged: most of it blue.
         for (std::size_t s = 0; s < 4; ++s)
           EXPECT_GT(PageColour(j.pages[s], 3).count, static_cast<std::size_t>(j.pages[s].w * j.pages[s].h / 2))
               << "sheet " << s + 1;
       }},
      {"Last page first",
       [](const std::vector<PrintedJob>& jobs) {
         const PrintedJob& j = jobs.at(0);
         EXPECT_TRUE(j.has("PAGEORDER=NTO1"));
         ASSERT_EQ(j.pages.size(), 3u);
         for (int s = 0; s < 3; ++s) EXPECT_FALSE(PageColour(j.pages[s], 3 - s).empty()) << "sheet " << s + 1;
       }},
      {"Ten copies",
       [](const std::vector<PrintedJob>& jobs) {
         const PrintedJob& j = jobs.at(0);
         EXPECT_EQ(j.pages.size(), 1u) << "the printer makes the copies";
         for (const char* line : {"@PJL SET COPIES=10", "@PJL SET QTY=1", "PAGECOPIES=10", "JOBCOPIES=1"})
           EXPECT_TRUE(j.has(line)) << line;
       }},
      {"Stored job",
       [](const std::vector<PrintedJob>& jobs) {
         const PrintedJob& j = jobs.at(0);
         EXPECT_EQ(j.pages.size(), 1u);
         EXPECT_TRUE(j.has("STOREDJOBTYPE=PERSONALBOX"));
         EXPECT_TRUE(j.has("@PJL SET JOBATTR=\"@UBOX=anna\""));
       }},
      {"Locked print",
       [](const std::vector<PrintedJob>& jobs) {
         const PrintedJob& j = jobs.at(0);
         EXPECT_EQ(j.pages.size(), 1u);
         for (const char* line : {"STOREDJOBTYPE=SECURITY", "@PJL SET JOBATTR=\"@LKID=anna\"",
                                  "@PJL SET JOBATTR=\"@LKCD=1234\""})
           EXPECT_TRUE(j.has(line)) << line;
       }},
      {"Masthead",
       [](const std::vector<PrintedJob>& jobs) {
         ASSERT_EQ(jobs.size(), 1u);
         EXPECT_EQ(jobs[0].pages.size(), 1u);
         EXPECT_GT(InkIn(jobs[0].pages[0], 0, 0, 1, 1), 100u) << "the masthead's band";
       }},
      {"Figures for every branch",
       [](const std::vector<PrintedJob>& jobs) {
         // The form goes first, a job of its own (the masthead's band);
         // then one job for both destinations: the cover page on the form,
         // with the recipient text in place of a destination and the
         // sender's lines; the sender's key in the list is not printed.
         ASSERT_EQ(jobs.size(), 2u);
         ASSERT_EQ(jobs[0].pages.size(), 1u);
         EXPECT_GT(InkIn(jobs[0].pages[0], 0, 0, 1, 1), 100u) << "the form";
         const PrintedJob& j = jobs[1];
         ASSERT_EQ(j.pages.size(), 2u);
         for (const char* text : {"masthead", "All branch offices", "Anna Berg", "Morva Works", "Harbour Road 5",
                                  "0300 111", "0300 112"})
           EXPECT_TRUE(j.has_text(text)) << text;
         for (const auto& text : j.texts) EXPECT_EQ(text.find("Anna at the office"), std::string::npos) << text;
         std::size_t addressed = 0;
         for (const auto& line : j.lines) addressed += line.find("@FANU=") != std::string::npos;
         EXPECT_EQ(addressed, 2u);
       }},
      {"Quarterly figures",
       [](const std::vector<PrintedJob>& jobs) {
         // A fax to the two destinations of the address file: a job for
         // each, the cover sheet before the page.
         ASSERT_EQ(jobs.size(), 2u);
         for (const PrintedJob& j : jobs) {
           ASSERT_EQ(j.pages.size(), 2u);
           EXPECT_GT(InkIn(j.pages[0], 0, 0, 1, 1), 1000u) << "the cover sheet";
           EXPECT_GT(InkIn(j.pages[1], 0, 0, 1, 1), 100u) << "the rectangle";
         }
       }},
  };
  return checks;
}

TEST_F(PrintPictures, EveryExampleOfTheDocsPrintsWhatItSays) {
  const auto examples = DocsExamples();
  ASSERT_FALSE(examples.empty());
  std::string error;
  ASSERT_TRUE(morva::gfx_demo::install_demo_fax_printer(MORVA_BIN_DIR, &error)) << error;
  drivers_.Keep();
  const std::string docs = std::string(MORVA_SOURCE_DIR) + "/docs";
  for (const DocsExample& e : examples) {
    SCOPED_TRACE(e.where);
    const nlohmann::json j = nlohmann::json::parse(e.json, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << "not JSON";
    const std::string name = j.value("document", "");
    const auto check = DocsChecks().find(name);
    ASSERT_NE(check, DocsChecks().end()) << "the example \"" << name << "\" has no check here: say what it shows";
    const std::u16string printer = morva::utf8_to_u16(j.value("printer", ""));
    if (printer == morva::gfx_demo::kDemoFaxPrinter) {
      // The address file the fax example names, written as its steps do.
      const std::string file = j["ddmid"].value("375", "");
      ASSERT_TRUE(morva::fax_addresses::WriteAddressFile(morva::utf8_to_u16(file),
                                                         morva::gfx_demo::sample_fax_addresses(), &error))
          << error;
    }
    const std::size_t before = morva::platform::spool_jobs(printer).size();
    morva::print_host::Document doc;
    ASSERT_TRUE(morva::print_host::parse_document(e.json, e.where, docs, &doc, &error)) << error;
    const auto r = morva::print_host::print_document(doc);
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    std::vector<PrintedJob> jobs;
    const auto spooled = morva::platform::spool_jobs(printer);
    for (std::size_t i = before; i < spooled.size(); ++i) jobs.push_back(RenderSpool(spooled[i].spool_file));
    ASSERT_FALSE(jobs.empty());
    std::string slug;
    for (char c : name) slug += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
    for (std::size_t k = 0; k < jobs.size(); ++k)
      for (std::size_t p = 0; p < jobs[k].pages.size(); ++p)
        morva::test::SavePicture(jobs[k].pages[p], folder_ + "/docs-" + slug + "-" + std::to_string(k + 1) + "-" +
                                                       std::to_string(p + 1) + ".png");
    check->second(jobs);
  }
}

}  // namespace
