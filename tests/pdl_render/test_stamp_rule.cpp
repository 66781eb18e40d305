// Stamps and print-header items as printed: jobs on the demo printer through
// the print host and both libraries, their sides drawn by the renderer and
// judged by the stamp rule (tests/support/stamp_rule.h). A table over the
// stamp's script, face kind (TrueType, fallback, the printer's own),
// length, size, angle, frame, position and repetition, the paper's
// orientation and the page layout (a page a sheet, 2-up, 4-up, booklet:
// the page's cell cut out of the sheet and read upright) (a covering array
// of it; MORVA_STAMP_RULE_FULL=1 runs every combination), each stamp read
// against its text drawn level (its length and the way it reads); the header's six places with Japanese names, each
// item known by its ink drawn alone; text in the printer's own fonts,
// condensed stamps and header items too long for their place; and the
// rule's own faults planted into good pictures. Pictures of the rows are
// kept in the build folder (stamp_rule_pictures/).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "drivers_kept_loaded.h"
#include "picture_check.h"
#include "stamp_rule.h"
#include "win/machine_settings.h"

namespace {

namespace rule = morva::test::stamp_rule;
using morva::test::Picture;

constexpr double kDpi = morva::test::kPictureDpi;  // 127: the 4.2 mm margin is 21 pixels
constexpr int kMargin = 21;
constexpr int kStampPoints = 24;
constexpr int kHeaderPoints = 14;
// Red stamps and blue header items on a page that draws a small green square.
const std::array<int, 3> kRed{255, 0, 0}, kBlue{0, 0, 255};

// The stamp's text: its script and length, and the kind of face it is
// drawn in. Each text starts with a glyph unlike its end, so that a text
// read the wrong way shows.
const char* const kScripts[] = {"latin", "japanese", "mixed"};
const char* const kTextsByLength[3][2] = {
    {"COPY", "CONFIDENTIAL DRAFT"},
    {"\xE7\xA4\xBE\xE5\xA4\x96\xE7\xA7\x98",  // 社外秘
     "\xE7\xA4\xBE\xE5\xA4\x96\xE7\xA7\x98\xE8\xB3\x87\xE6\x96\x99\xE7\xAC\xAC\xE4\xB8\x89\xE7\x89\x88"},  // 社外秘資料第三版
    {"COPY\xE7\xA4\xBE\xE5\xA4\x96\xE7\xA7\x98",  // COPY社外秘
     "CONFIDENTIAL\xE7\xA4\xBE\xE5\xA4\x96\xE7\xA7\x98\xE8\xB3\x87\xE6\x96\x99"},  // CONFIDENTIAL社外秘資料
};
// A TrueType face that has the text; a fallback (a face that lacks the
// text's characters, or one not installed); the printer's own font.
const char* const kFaceKinds[] = {"truetype", "fallback", "printer"};
const char* const kFaces[3][3] = {
    {"DejaVu Sans", "Missing Face", "CS Courier"},
    {"IPAGothic", "DejaVu Sans", "QZ Gothic"},
    {"DejaVu Sans", "Missing Face", "CS Courier"},
};
const int kSizes[] = {16, 36};
// The angle setting runs from -90 to 90 degrees (a half turn is refused):
// both quarter turns stand for the extremes.
const int kAngles[] = {0, 45, 90, -30, -90};
const char* const kFrames[] = {"none", "box", "circle"};
// The middle, the four corners, and repeated over the sheet (position 0).
const int kPositions[] = {0x0202, 0x0101, 0x0301, 0x0103, 0x0303, 0};
// The page layout: a page a sheet, two or four, or a booklet; with the
// paper's orientation it decides how the page lies on the sheet.
const char* const kLayouts[] = {"1up", "2up", "4up", "booklet"};
const char* const kLayoutSettings[] = {"", R"("295": 2, "264": 3)", R"("295": 4, "264": 3)", R"("321": 2, "16": 2)"};

struct Row {
  int script, face, length, size, angle, frame, position;
  bool landscape;
  int layout;
  static constexpr int kFactors = 9;
  static constexpr std::array<int, kFactors> kLevels{3, 3, 2, 2, 5, 3, 6, 2, 4};
  std::array<int, kFactors> values() const {
    return {script, face, length, size, angle, frame, position, landscape ? 1 : 0, layout};
  }
  static Row of(const std::array<int, kFactors>& v) {
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7] == 1, v[8]};
  }
  const char* text() const { return kTextsByLength[script][length]; }
  const char* face_name() const { return kFaces[script][face]; }
  int points() const { return kSizes[size]; }
  std::string name() const {
    char pos[8];
    std::snprintf(pos, sizeof pos, "%04x", kPositions[position]);
    return std::string(kScripts[script]) + (length ? "-long" : "-short") + "_" + kFaceKinds[face] + "_" +
           std::to_string(points()) + "pt_" + std::to_string(kAngles[angle]) + "_" + kFrames[frame] + "_" +
           (kPositions[position] ? pos : "repeated") + (landscape ? "_landscape" : "_portrait") +
           (layout ? std::string("_") + kLayouts[layout] : std::string());
  }
};

// Every combination of the factors' values, in order.
std::vector<Row> AllRows() {
  std::vector<Row> all;
  std::array<int, Row::kFactors> v{};
  while (true) {
    all.push_back(Row::of(v));
    int i = Row::kFactors - 1;
    while (i >= 0 && ++v[static_cast<std::size_t>(i)] == Row::kLevels[static_cast<std::size_t>(i)])
      v[static_cast<std::size_t>(i)] = 0, --i;
    if (i < 0) break;
  }
  return all;
}

// Every pair of two factors' values in some row, rows picked greedily from
// the whole product (the same rows on every run).
std::vector<Row> CoveringRows() {
  const std::vector<Row> all = AllRows();
  constexpr int n = Row::kFactors;
  std::set<std::tuple<int, int, int, int>> missing;
  for (const Row& r : all) {
    const auto v = r.values();
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) missing.insert({i, v[i], j, v[j]});
  }
  std::vector<Row> rows;
  while (!missing.empty()) {
    const Row* best = nullptr;
    std::size_t best_new = 0;
    for (const Row& r : all) {
      const auto v = r.values();
      std::size_t fresh = 0;
      for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) fresh += missing.count({i, v[i], j, v[j]});
      if (fresh > best_new) best_new = fresh, best = &r;
    }
    const auto v = best->values();
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) missing.erase({i, v[i], j, v[j]});
    rows.push_back(*best);
  }
  return rows;
}

// A page that draws a small green square (or `ops`), stamped as `ddmid` asks.
std::string Json(const std::string& document, const std::string& ddmid, bool landscape, int layout = 0,
                 const std::string& ops = {}) {
  const std::string layout_settings = kLayoutSettings[layout];
  const std::string settings = layout_settings.empty() || ddmid.empty() ? layout_settings + ddmid
                                                                       : layout_settings + ", " + ddmid;
  return R"({"printer": "Morva Demo Printer", "document": ")" + document + R"(", "units": "px", "ddmid": {)" +
         settings + "}, " + (landscape ? R"("devmode": {"dmOrientation": 2}, )" : "") +
         R"("pages": [{"ops": [)" +
         (ops.empty() ? R"({"op": "brush", "style": "solid", "color": "#00A000"}, {"op": "fill", "rect": [100, 100, 160, 160]})"
                      : ops) +
         "]}]}";
}

// The printable area of the A4 page across, in device pixels.
constexpr int kAcross = 6814, kDown = 4760;
const std::array<int, 3> kTopLeftMark{0, 0, 160}, kOtherMarks{0, 160, 0};

std::string Hex(const std::array<int, 3>& c) {
  char s[8];
  std::snprintf(s, sizeof s, "#%02X%02X%02X", c[0], c[1], c[2]);
  return s;
}

// Squares in the four corners of a page's printable area, the top left in
// a colour of its own: where the page lies on the sheet, and which way up.
std::string CornerMarks(bool landscape) {
  constexpr int kCorner = 60;
  const int w = landscape ? kAcross : kDown, h = landscape ? kDown : kAcross;
  auto square = [&](const std::array<int, 3>& c, int x, int y) {
    return R"({"op": "brush", "style": "solid", "color": ")" + Hex(c) + R"("}, {"op": "fill", "rect": [)" +
           std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(x + kCorner) + ", " +
           std::to_string(y + kCorner) + "]}";
  };
  return square(kTopLeftMark, 0, 0) + ", " + square(kOtherMarks, w - kCorner, 0) + ", " +
         square(kOtherMarks, 0, h - kCorner) + ", " + square(kOtherMarks, w - kCorner, h - kCorner);
}

// A page's cell on its sheet: its box, the quarter turns clockwise that
// bring its top left to the top left, and its scale against a sheet of its
// own.
struct Cell {
  morva::test::Box box;
  int turns = 0;
  double scale = 1;
  bool found = false;
};

// The cell the corner marks of a page of `page_w` device pixels across
// (as the page reads) show on a side.
Cell CellOf(const Picture& corners, int page_w, int page_h) {
  Cell c;
  const morva::test::Box first = morva::test::BoxOf(corners, kTopLeftMark[0], kTopLeftMark[1], kTopLeftMark[2]);
  morva::test::Box cell = morva::test::BoxOf(corners, kOtherMarks[0], kOtherMarks[1], kOtherMarks[2]);
  if (first.empty() || cell.empty()) return c;
  cell.left = std::min(cell.left, first.left), cell.top = std::min(cell.top, first.top);
  cell.right = std::max(cell.right, first.right), cell.bottom = std::max(cell.bottom, first.bottom);
  const bool left = first.cx() < cell.cx(), top = first.cy() < cell.cy();
  c.turns = left ? (top ? 0 : 1) : (top ? 3 : 2);
  c.scale = (c.turns % 2 ? cell.height() : cell.width()) / (page_w * kDpi / 600);
  EXPECT_NEAR((c.turns % 2 ? cell.width() : cell.height()) / (page_h * kDpi / 600), c.scale, 0.02) << "the cell's shape";
  // The corners' box and the page's edges as drawn lie on pixels a pixel
  // apart: the cell is taken a little wider.
  constexpr int kPad = 2;
  cell.left = std::max(0, cell.left - kPad), cell.top = std::max(0, cell.top - kPad);
  cell.right = std::min(corners.w - 1, cell.right + kPad), cell.bottom = std::min(corners.h - 1, cell.bottom + kPad);
  c.box = cell;
  c.found = true;
  return c;
}

// Pixels of `colour`'s ink on a side outside a cell (on a neighbour's).
std::size_t InkBeyond(const Picture& side, const Cell& c, const std::array<int, 3>& colour) {
  std::size_t beyond = 0;
  for (int y = 0; y < side.h; ++y)
    for (int x = 0; x < side.w; ++x)
      if ((x < c.box.left || x > c.box.right || y < c.box.top || y > c.box.bottom) &&
          rule::InkShare(side.at(x, y), colour) >= 0.3)
        ++beyond;
  return beyond;
}

// The cell of a side, turned upright.
Picture Upright(const Picture& side, const Cell& c) {
  const int cw = c.box.width(), ch = c.box.height();
  Picture upright;
  upright.w = c.turns % 2 ? ch : cw, upright.h = c.turns % 2 ? cw : ch;
  upright.rgb.resize(static_cast<std::size_t>(upright.w) * upright.h * 3);
  for (int v = 0; v < upright.h; ++v)
    for (int u = 0; u < upright.w; ++u) {
      int x = u, y = v;  // in the cell, before the turns
      if (c.turns == 1) x = v, y = ch - 1 - u;
      if (c.turns == 2) x = cw - 1 - u, y = ch - 1 - v;
      if (c.turns == 3) x = cw - 1 - v, y = u;
      std::copy_n(side.at(c.box.left + x, c.box.top + y), 3, &upright.rgb[(static_cast<std::size_t>(v) * upright.w + u) * 3]);
    }
  return upright;
}

// The settings of a row's stamp; `points` (when not 0) in place of its size.
std::string StampSettings(const Row& r, int position, int points = 0) {
  return std::string(R"("297": "Rule", "299": ")") + r.text() + R"(", "305": ")" + r.face_name() +
         R"(", "301": "0x0000FF", "306": )" + std::to_string(points ? points : r.points()) + R"(, "311": )" +
         std::to_string(kAngles[r.angle] * 10) + R"(, "302": )" + std::to_string(r.frame) + R"(, "303": )" +
         std::to_string(position ? position : 0x0202) + R"(, "1288": )" + (position ? "0" : "1");
}

rule::Side SideOf(const Picture& p) { return {p.w, p.h, p.rgb.data()}; }
rule::Rect AreaOf(const Picture& p) { return {kMargin, kMargin, p.w - kMargin, p.h - kMargin}; }

std::string Joined(const std::vector<std::string>& faults) {
  std::string s;
  for (const auto& f : faults) s += "\n  " + f;
  return s;
}

class StampRule : public morva::test::PrintTest {
 protected:
  void SetUp() override {
    morva::test::InstallDemoPrinter();
    drivers_.Keep();
    folder_ = std::string(MORVA_BIN_DIR) + "/../stamp_rule_pictures";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { drivers_.Release(); }

  // The one side of a job, kept as <name>.png.
  Picture Print(const std::string& name, const std::string& json) {
    auto printed = morva::test::PrintJson(json, root_.path());
    warnings_.clear();
    for (const auto& n : printed.warnings) warnings_ += n.text + "\n";
    auto rendered = morva::test::RenderJob(printed, kDpi);
    if (rendered.pages.size() != 1) {
      ADD_FAILURE() << name << ": " << rendered.pages.size() << " sides";
      return {};
    }
    Picture p = morva::test::PictureOf(std::move(rendered.pages[0]));
    morva::test::SavePicture(p, folder_ + "/" + name + ".png");
    return p;
  }

  // The cell of a page of a layout and orientation on its sheet, from a
  // job that marks the page's corners (kept for each pair).
  const Cell& LayoutCell(int layout, bool landscape) {
    const std::string key = std::string(kLayouts[layout]) + (landscape ? "_landscape" : "_portrait");
    if (auto it = cells_.find(key); it != cells_.end()) return it->second;
    const Picture corners =
        Print("cell_" + key, Json("Corners", "", landscape, layout, CornerMarks(landscape)));
    Cell c = CellOf(corners, landscape ? kAcross : kDown, landscape ? kDown : kAcross);
    if (!c.found) ADD_FAILURE() << key << ": no page cell found";
    return cells_[key] = c;
  }

  // A row's page as printed: the side in a page a sheet, else the page's
  // cell cut out of the side and turned upright (kept as <name>_cell.png);
  // *scale its scale against a sheet of its own, *beyond the stamp's ink
  // on the side outside the cell.
  Picture PrintPage(const std::string& name, const std::string& json, const Row& r, double* scale,
                    std::size_t* beyond = nullptr) {
    *scale = 1;
    if (beyond) *beyond = 0;
    Picture side = Print(name, json);
    if (!OnCell(r) || side.rgb.empty()) return side;
    const Cell& c = LayoutCell(r.layout, r.landscape);
    if (!c.found) return {};
    *scale = c.scale;
    if (beyond) *beyond = InkBeyond(side, c, kRed);
    Picture page = Upright(side, c);
    morva::test::SavePicture(page, folder_ + "/" + name + "_cell.png");
    return page;
  }
  // Whether a row's stamp lies on its page's cell: a stamp repeated over
  // the area goes over the whole sheet in 2- and 4-up, over the page's
  // half in a booklet.
  static bool OnCell(const Row& r) { return r.layout && (kPositions[r.position] || r.layout == 3); }
  // The printable area of a row's page as PrintPage gives it.
  static rule::Rect PageArea(const Row& r, const Picture& p) {
    return OnCell(r) ? rule::Rect{0, 0, p.w, p.h} : AreaOf(p);
  }

  // A text drawn level and whole, unframed in the middle of a portrait
  // page (or of a page of the row's layout and orientation): its ink.
  const rule::Shape& Level(const Row& r) {
    Row level = r;
    // A stamp over the sheet is drawn at the sheet's scale: its level text
    // is a page's of its own.
    if (!OnCell(r)) level.layout = 0;
    level.angle = level.frame = level.position = 0;
    if (!level.layout) level.landscape = false;
    const std::string name = level.name();
    if (auto it = levels_.find(name); it != levels_.end()) return it->second;
    double scale = 1;
    const Picture p = PrintPage(name + "_level", Json("Level", StampSettings(level, 0x0202), level.landscape, level.layout),
                                level, &scale);
    return levels_[name] = rule::ShapeOf(SideOf(p), kRed);
  }

  // Prints a row and judges it; the faults found.
  std::vector<std::string> Judge(const Row& r) {
    const int position = kPositions[r.position];
    rule::Asked asked;
    asked.colour = kRed;
    asked.frame = r.frame;
    asked.angle = kAngles[r.angle];
    asked.position = position;
    asked.repeated = position == 0;
    const rule::Shape& level = Level(r);
    asked.length = level.w;
    asked.level = &level;
    rule::Reading alone;
    double scale = 1;
    if (asked.repeated) {
      Row middle = r;
      middle.position = 0;
      // Drawn alone at the scale of its repetitions: the page's in a
      // booklet, else the sheet's.
      const Picture p = PrintPage(r.name() + "_alone",
                                  Json("Alone", StampSettings(middle, 0x0202), r.landscape, OnCell(r) ? r.layout : 0),
                                  r, &scale);
      asked.em = r.points() * kDpi / 72 * scale;
      asked.area = PageArea(r, p);
      rule::Asked single = asked;
      single.position = 0x0202;
      single.repeated = false;
      alone = rule::ReadStamps(SideOf(p), single);
      asked.alone = &alone.shape;
    }
    std::size_t beyond = 0;
    const Picture p =
        PrintPage(r.name(), Json("Stamp", StampSettings(r, position), r.landscape, r.layout), r, &scale, &beyond);
    if (p.rgb.empty()) return {"not printed"};
    asked.em = r.points() * kDpi / 72 * scale;
    if (r.face == 2) asked.outside_slack = 0.06 * asked.em;
    asked.area = PageArea(r, p);
    std::vector<std::string> faults = rule::ReadStamps(SideOf(p), asked).faults;
    if (beyond) faults.push_back(std::to_string(beyond) + " pixels of stamp ink outside the page's cell");
    return faults;
  }

  morva::test::DriversKeptLoaded drivers_;
  std::string folder_;
  std::string warnings_;  // the last print's, a line each
  std::map<std::string, rule::Shape> levels_;
  std::map<std::string, Cell> cells_;
};

// The two faults, each as rows of the table: a turned stamp measured by its
// level shadow (its frame too small, the text off its place), and text
// from a linked face laid out with the Latin face's widths.
TEST_F(StampRule, TurnedAndLinkedFaceStampsAreMeasuredAsDrawn) {
  // script, face kind, length, size, angle, frame, position, landscape, layout
  const Row rows[] = {
      {0, 0, 1, 0, 1, 1, 0, false, 0},  // CONFIDENTIAL DRAFT at 45 degrees in a box: the end outside it
      {0, 0, 1, 0, 1, 2, 0, false, 0},  // ... in a circle smaller than the text
      {0, 0, 1, 0, 2, 0, 0, false, 0},  // at 90 degrees unframed: run up from the middle
      {0, 0, 1, 0, 2, 1, 0, true, 0},   // at 90 degrees in a box: the frame a short stroke
      {0, 0, 1, 0, 3, 1, 4, false, 0},  // at -30 degrees at the bottom right: the last letter out
      {1, 1, 1, 0, 0, 1, 0, false, 0},  // Japanese in a Latin face in a box: only part enclosed
      {1, 1, 1, 0, 0, 2, 0, true, 0},   // ... in a circle: off-centre
      {1, 1, 1, 0, 0, 0, 5, false, 0},  // ... repeated over the sheet: overprinted
      {1, 1, 1, 0, 0, 0, 2, false, 0},  // ... at the top right: run off the paper
      {2, 0, 1, 0, 1, 1, 1, true, 0},   // mixed at 45 degrees in a box at the top left
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name());
    const auto faults = Judge(r);
    EXPECT_TRUE(faults.empty()) << Joined(faults);
  }
}

// A page stamp on a page that its layout turns onto the sheet (a landscape
// document 2-, 4- and 8-up or as a booklet, a landscape page of its own in
// an upright 2-up document) is whole at its place on the page's own cell,
// as on a sheet of its own. The cell is found on the same job printed with
// the corners of its printable area marked (the top left in a colour of
// its own), cut out of the stamped side, turned upright and judged by the
// rule at the cell's scale; no stamp ink may lie outside it.
TEST_F(StampRule, StampsOnTurnedPagesAreWholeInTheirCells) {
  struct Layout {
    const char* name;
    const char* ddmid;
    bool landscape_document;
  };
  const Layout two_up{"2up", R"("295": 2, "264": 3)", true}, four_up{"4up", R"("295": 4, "264": 3)", true},
      eight_up{"8up", R"("295": 8, "264": 3)", true}, booklet{"booklet", R"("321": 2, "16": 2)", true},
      own_page{"2up-own-landscape-page", R"("295": 2, "264": 3)", false};
  struct Case {
    Layout layout;
    int text, frame, position, points;
  } const cases[] = {
      {two_up, 0, 1, 0x0301, kStampPoints},    // CONFIDENTIAL DRAFT in a box at the top right: "CC" left of it
      {two_up, 0, 0, 0x0202, 48},              // ... large, unframed in the middle: cut short
      {four_up, 0, 0, 0x0303, kStampPoints},   // at the bottom right
      {eight_up, 0, 2, 0x0302, kStampPoints},  // in a circle at the right: a short arc
      {booklet, 0, 1, 0x0301, kStampPoints},
      {own_page, 0, 1, 0x0303, kStampPoints},
  };
  for (const Case& c : cases) {
    const Row row{c.text, 0, 1, 0, 0, c.frame, 0, true, 0};
    char position[8];
    std::snprintf(position, sizeof position, "%04x", c.position);
    const std::string name =
        std::string("turned_") + c.layout.name + "_" + kScripts[c.text] + "_" + kFrames[c.frame] + "_" + position +
        "_" + std::to_string(c.points);
    SCOPED_TRACE(name);
    auto job = [&](const std::string& ddmid, const std::string& ops) {
      const std::string page_devmode = c.layout.landscape_document ? "" : R"("devmode": {"dmOrientation": 2}, )";
      return R"({"printer": "Morva Demo Printer", "document": "Turned", "units": "px", "ddmid": {)" + ddmid + "}, " +
             (c.layout.landscape_document ? R"("devmode": {"dmOrientation": 2}, )" : "") + R"("pages": [{)" +
             page_devmode + R"("ops": [)" + ops + "]}]}";
    };
    const Picture corners = Print(name + "_corners", job(c.layout.ddmid, CornerMarks(true)));
    // The stamped page draws one grey dot where no stamp goes.
    const Picture stamped =
        Print(name, job(std::string(c.layout.ddmid) + ", " + StampSettings(row, c.position, c.points),
                        R"({"op": "brush", "style": "solid", "color": "#D0D0D0"}, {"op": "fill", "rect": [600, 2300, 660, 2360]})"));
    ASSERT_FALSE(corners.rgb.empty());
    ASSERT_FALSE(stamped.rgb.empty());
    const Cell cell = CellOf(corners, kAcross, kDown);
    ASSERT_TRUE(cell.found);
    EXPECT_EQ(InkBeyond(stamped, cell, kRed), 0u) << "pixels of stamp ink outside the page's cell";
    const Picture upright = Upright(stamped, cell);
    morva::test::SavePicture(upright, folder_ + "/" + name + "_cell.png");
    rule::Asked asked;
    asked.colour = kRed;
    asked.em = c.points * kDpi / 72 * cell.scale;
    asked.frame = c.frame;
    asked.position = c.position;
    asked.length = Level(row).w * cell.scale * c.points / row.points();
    asked.area = {0, 0, upright.w, upright.h};
    const auto faults = rule::ReadStamps(SideOf(upright), asked).faults;
    EXPECT_TRUE(faults.empty()) << Joined(faults);
  }
}

// The table's covering array (every pair of values of two factors in some
// row); MORVA_STAMP_RULE_FULL=1 prints every combination instead.
TEST_F(StampRule, EveryStampOfTheTableAsAsked) {
  std::vector<Row> rows;
  const char* full = std::getenv("MORVA_STAMP_RULE_FULL");
  if (full && std::string(full) == "1") {
    // MORVA_STAMP_RULE_PART=k/n: the k-th of n parts of them, for processes side by side.
    int part = 0, parts = 1;
    if (const char* p = std::getenv("MORVA_STAMP_RULE_PART")) std::sscanf(p, "%d/%d", &part, &parts);
    int index = 0;
    for (const Row& r : AllRows())
      if (index++ % std::max(1, parts) == part) rows.push_back(r);
  } else {
    rows = CoveringRows();
  }
  std::size_t failed = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name());
    const auto faults = Judge(r);
    failed += !faults.empty();
    EXPECT_TRUE(faults.empty()) << Joined(faults);
  }
  std::printf("%zu rows, %zu with faults\n", rows.size(), failed);
}

// The header's six places with a Japanese document and user name in a
// Latin face: each item at its place, whole, apart from the others. The
// items' lengths drawn whole come from the same header with the places
// mirrored (an item at a left place is never cut).
TEST_F(StampRule, HeaderItemsAtTheirPlacesWithJapaneseNames) {
  ASSERT_TRUE(morva::platform::set_machine_setting("user_name", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E"));  // 山田太郎
  const char* const document = "\xE4\xBC\x9A\xE8\xAD\xB0\xE8\xB3\x87\xE6\x96\x99\xE7\xAC\xAC\xE4\xB8\x89\xE7\x89\x88";  // 会議資料第三版
  // Items 1296-1301 (user, owner, document, side number, date, time) at
  // positions 351-356.
  const std::vector<int> places = {0x0101, 0x0201, 0x0301, 0x0103, 0x0203, 0x0303};
  const std::vector<int> mirrored = {0x0301, 0x0201, 0x0101, 0x0303, 0x0203, 0x0103};
  for (const bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    auto header = [&](const std::vector<int>& at, const std::string& name) {
      std::string ddmid = R"("358": "DejaVu Sans", "359": )" + std::to_string(kHeaderPoints) + R"(, "373": "0xFF0000")";
      for (int k = 0; k < 6; ++k)
        ddmid += ", \"" + std::to_string(1296 + k) + "\": 1, \"" + std::to_string(351 + k) + "\": " + std::to_string(at[static_cast<std::size_t>(k)]);
      return Print(name + (landscape ? "_landscape" : "_portrait"), Json(document, ddmid, landscape));
    };
    const Picture a = header(places, "header"), b = header(mirrored, "header_mirrored");
    ASSERT_FALSE(a.rgb.empty());
    ASSERT_FALSE(b.rgb.empty());
    // Each item drawn alone, at the top left: which item is which.
    std::vector<rule::Shape> items;
    for (int k = 0; k < 6; ++k) {
      std::string ddmid = R"("358": "DejaVu Sans", "359": )" + std::to_string(kHeaderPoints) + R"(, "373": "0xFF0000")";
      for (int j = 0; j < 6; ++j) ddmid += ", \"" + std::to_string(1296 + j) + "\": " + (j == k ? "1" : "0");
      ddmid += ", \"" + std::to_string(351 + k) + "\": 257";
      items.push_back(rule::ShapeOf(
          SideOf(Print("header_item_" + std::to_string(k) + (landscape ? "_landscape" : "_portrait"),
                       Json(document, ddmid, landscape))),
          kBlue));
    }
    rule::Asked asked;
    asked.colour = kBlue;
    asked.em = kHeaderPoints * kDpi / 72;
    asked.area = AreaOf(a);
    // Each item's length at a left place, read off the other picture.
    auto lengths_from = [&](const Picture& p, const std::vector<int>& at) {
      const rule::Reading r = rule::ReadHeader(SideOf(p), asked, at, {});
      std::vector<double> out(6, 0);
      for (std::size_t k = 0; k < 6 && k < r.found.size(); ++k)
        if ((at[k] >> 8) == 1) out[k] = r.found[k].along;
      return out;
    };
    const std::vector<double> from_b = lengths_from(b, mirrored), from_a = lengths_from(a, places);
    std::vector<double> want_a(6, 0), want_b(6, 0);
    for (std::size_t k = 0; k < 6; ++k) want_a[k] = from_b[k], want_b[k] = from_a[k];
    const auto faults_a = rule::ReadHeader(SideOf(a), asked, places, want_a, items).faults;
    EXPECT_TRUE(faults_a.empty()) << Joined(faults_a);
    const auto faults_b = rule::ReadHeader(SideOf(b), asked, mirrored, want_b, items).faults;
    EXPECT_TRUE(faults_b.empty()) << Joined(faults_b);
  }
}

// Text as the printer draws it: a printer's own font with characters it
// lacks (drawn in a TrueType face, at that face's widths), the stamp's
// font width, and header items longer than their room. Each stamp row is
// judged with the length its text has drawn whole in a face that has all
// of it.
TEST_F(StampRule, TextInPrinterFontsWidthsAndLongHeaderItems) {
  const std::string japanese = "\xE7\xA4\xBE\xE5\xA4\x96\xE7\xA7\x98\xE8\xB3\x87\xE6\x96\x99";  // 社外秘資料
  auto stamp = [](const std::string& text, const std::string& face, int frame, int width = 0,
                  int points = kStampPoints) {
    return R"("297": "Rule", "299": ")" + text + R"(", "305": ")" + face + R"(", "301": "0x0000FF", "306": )" +
           std::to_string(points) + R"(, "311": 0, "302": )" + std::to_string(frame) +
           R"(, "303": 514, "1288": 0)" + (width ? R"(, "319": )" + std::to_string(width) : std::string());
  };
  struct StampCase {
    const char* name;
    std::string settings;
    std::string whole;  // the same text drawn whole (unframed), for its length; empty: unchecked
    int frame;
  } const stamps[] = {
      // Japanese in the printer's Courier: drawn in the linked face, at its widths.
      {"device_japanese_box", stamp(japanese, "CS Courier", 1), stamp(japanese, "IPAGothic", 0), 1},
      {"device_japanese_circle", stamp(japanese, "CS Courier", 2), {}, 2},
      {"device_mixed_box", stamp("AB" + japanese + "CD", "CS Courier", 1), {}, 1},
      // Latin in the printer's Japanese face: measured at the printer's widths.
      {"device_gothic_latin_box", stamp("CONFIDENTIAL", "QZ Gothic", 1), stamp("CONFIDENTIAL", "QZ Gothic", 0), 1},
      // A condensed stamp (width 10 points at 24): drawn as measured.
      {"condensed_box", stamp("CONFIDENTIAL", "DejaVu Sans", 1, 10), {}, 1},
      {"condensed_japanese_circle", stamp(japanese, "DejaVu Sans", 2, 10), {}, 2},
  };
  for (const StampCase& c : stamps) {
    SCOPED_TRACE(c.name);
    rule::Asked asked;
    asked.colour = kRed;
    asked.em = kStampPoints * kDpi / 72;
    asked.frame = c.frame;
    if (!c.whole.empty())
      asked.length = rule::LevelLength(SideOf(Print(std::string(c.name) + "_whole", Json("Whole", c.whole, false))), kRed);
    const Picture p = Print(c.name, Json("Stamp", c.settings, false));
    ASSERT_FALSE(p.rgb.empty());
    asked.area = AreaOf(p);
    const auto faults = rule::ReadStamps(SideOf(p), asked).faults;
    EXPECT_TRUE(faults.empty()) << Joined(faults);
  }

  // Page text in the printer's Courier with Japanese: as long as in the
  // face that draws the Japanese.
  auto page_text = [&](const std::string& face) {
    const std::string json = R"({"printer": "Morva Demo Printer", "document": "Text", "units": "px", "pages": [{"ops": [)"
                             R"({"op": "text_color", "color": "#FF0000"}, {"op": "font", "face": ")" + face +
                             R"(", "size": 28}, {"op": "text", "x": 100, "y": 100, "text": ")" + japanese + R"("}]}]})";
    return rule::LevelLength(SideOf(Print("page_text_" + face, json)), kRed);
  };
  const double device = page_text("CS Courier"), truetype = page_text("IPAGothic");
  EXPECT_NEAR(device, truetype, 3) << "the printer's Courier, the linked face";

  // Header items: a document name of a hundred characters at the top
  // right beside the user and the owner, at 14 and 24 points, Latin and
  // Japanese: each item apart at its place, on the area, and the user
  // told what was shortened.
  ASSERT_TRUE(morva::platform::set_machine_setting("user_name", "rule"));
  std::string path = "C:\\\\Users\\\\rule\\\\Documents";
  while (path.size() < 90) path += "\\\\Reports";
  const std::string names[] = {path + "\\\\summary.doc", japanese + japanese + japanese + japanese + japanese + japanese};
  const std::vector<int> places = {0x0101, 0x0201, 0x0301};
  for (const int points : {14, 24})
    for (const std::string& name : names) {
      SCOPED_TRACE(std::to_string(points) + " points, " + name);
      std::string ddmid = R"("358": "DejaVu Sans", "359": )" + std::to_string(points) + R"(, "373": "0xFF0000")";
      for (int k = 0; k < 3; ++k)
        ddmid += ", \"" + std::to_string(1296 + k) + "\": 1, \"" + std::to_string(351 + k) + "\": " +
                 std::to_string(places[static_cast<std::size_t>(k)]);
      const Picture p = Print("header_long_" + std::to_string(points) + (&name == &names[0] ? "_latin" : "_japanese"),
                              Json(name, ddmid, false));
      ASSERT_FALSE(p.rgb.empty());
      rule::Asked asked;
      asked.colour = kBlue;
      asked.em = points * kDpi / 72;
      asked.area = AreaOf(p);
      const auto faults = rule::ReadHeader(SideOf(p), asked, places, {}).faults;
      EXPECT_TRUE(faults.empty()) << Joined(faults);
      EXPECT_NE(warnings_.find("document name does not fit"), std::string::npos) << warnings_;
    }
  // A stamp larger than the page (64 letters at 72 points) is cut by the
  // page's edges, and named in a warning; one that fits is not.
  Print("stamp_larger", Json("Large", stamp(std::string(64, 'W'), "DejaVu Sans", 0, 0, 72), false));
  EXPECT_NE(warnings_.find("Stamp: The stamp \"Rule\" is larger than the page"), std::string::npos) << warnings_;
  Print("stamp_fits", Json("Fits", stamp("CONFIDENTIAL", "DejaVu Sans", 1), false));
  EXPECT_EQ(warnings_.find("larger than the page"), std::string::npos) << warnings_;
  // A user name past the header's 63 bytes prints nothing, and says so.
  ASSERT_TRUE(morva::platform::set_machine_setting("user_name", std::string(70, 'u')));
  Print("header_long_user", Json("Short", R"("358": "DejaVu Sans", "359": 14, "373": "0xFF0000", "1296": 1, "351": 257)", false));
  EXPECT_NE(warnings_.find("user name is longer than 63 bytes"), std::string::npos) << warnings_;
}

// A stamp in its lighter shade: its text is screened as its frame is (paper
// showing between the pattern's dots), and in full strength neither is.
TEST_F(StampRule, TheLighterShadeScreensTextAndFrameAlike) {
  // Of the text (inside the frame's line) and of the frame: the paper
  // pixels between two ink pixels of a row, for each ink pixel.
  auto screened = [&](bool lighter) {
    const std::string settings = R"("297": "Rule", "299": "CONFIDENTIAL", "305": "DejaVu Sans", "301": "0x0000FF", )"
                                 R"("306": 48, "311": 0, "302": 1, "303": 514, "1288": 0, "1287": )" +
                                 std::string(lighter ? "1" : "0");
    const Picture p = Print(lighter ? "lighter_shade" : "full_shade", Json("Shade", settings, false));
    rule::Asked asked;
    asked.colour = kRed;
    asked.em = 48 * kDpi / 72;
    asked.frame = 1;
    asked.area = AreaOf(p);
    const rule::Reading r = rule::ReadStamps(SideOf(p), asked);
    EXPECT_TRUE(r.faults.empty()) << Joined(r.faults);
    std::array<double, 2> share{0, 0};
    if (r.found.size() != 1 || !r.found[0].framed) {
      ADD_FAILURE() << "no framed stamp found";
      return share;
    }
    const rule::Rect f = r.found[0].frame;
    const int line = static_cast<int>(std::ceil(48 * kDpi / 72 * 0.06)) + 2;
    std::array<int, 2> ink{0, 0}, holes{0, 0};
    auto inked = [&](int x, int y) { return rule::InkShare(p.at(x, y), kRed) >= 0.5; };
    for (int y = f.top; y < f.bottom; ++y)
      for (int x = f.left + 1; x + 1 < f.right; ++x) {
        const int k = x >= f.left + line && x < f.right - line && y >= f.top + line && y < f.bottom - line ? 0 : 1;
        if (inked(x, y)) ++ink[k];
        else if (inked(x - 1, y) && inked(x + 1, y)) ++holes[k];
      }
    for (int k = 0; k < 2; ++k) share[k] = ink[k] ? static_cast<double>(holes[k]) / ink[k] : 0;
    return share;
  };
  const auto full = screened(false), lighter = screened(true);
  EXPECT_LT(full[0], 0.02) << "the text in full strength";
  EXPECT_LT(full[1], 0.02) << "the frame in full strength";
  EXPECT_GT(lighter[1], 0.08) << "the frame screened";
  EXPECT_GT(lighter[0], 0.08) << "the text screened";
  EXPECT_NEAR(lighter[0], lighter[1], 0.04) << "the text as light as the frame";
}

// A Japanese stamp in bold italics prints bold and leaning in every kind of
// face: a TrueType face that has the text, one that lacks it (the text
// drawn in a linked face), the printer's Japanese face and the printer's
// Courier (its characters drawn in the face that stands in for it). Against
// the same stamp plain it has more ink, and its first and last glyphs lean
// (their outer edges move right going up).
TEST_F(StampRule, BoldItalicJapaneseStampsInEveryFaceKind) {
  const std::string japanese = "\xE7\xA4\xBE\xE5\xA4\x96\xE7\xA7\x98\xE8\xB3\x87\xE6\x96\x99";  // 社外秘資料
  auto shape = [&](const std::string& face, bool styled) {
    const std::string settings = R"("297": "Rule", "299": ")" + japanese + R"(", "305": ")" + face +
                                 R"(", "301": "0x0000FF", "306": 48, "311": 0, "302": 0, "303": 514, "1288": 0, )" +
                                 (styled ? R"("307": 700, "308": 1)" : R"("307": 400, "308": 0)");
    const Picture p = Print("style_" + face + (styled ? "_bold_italic" : "_regular"), Json("Style", settings, false));
    return p.rgb.empty() ? rule::Shape{} : rule::ShapeOf(SideOf(p), kRed);
  };
  auto inked = [](const rule::Shape& s, int x, int y) {
    return x >= 0 && y >= 0 && x < s.w && y < s.h && s.ink[static_cast<std::size_t>(y) * s.w + x];
  };
  auto amount_and_centre = [&](const rule::Shape& s) {
    std::array<double, 3> a{0, 0, 0};
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        if (inked(s, x, y)) a[0] += 1, a[1] += x, a[2] += y;
    if (a[0] > 0) a[1] /= a[0], a[2] /= a[0];
    return a;
  };
  // How far the text's left (or right) edge moves right for each pixel up:
  // the slope of the first (last) ink of each row over the rows.
  auto edge_lean = [&](const rule::Shape& s, bool left) {
    double n = 0, sy = 0, sx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < s.h; ++y) {
      int edge = -1;
      for (int i = 0; i < s.w; ++i) {
        const int x = left ? i : s.w - 1 - i;
        if (inked(s, x, y)) {
          edge = x;
          break;
        }
      }
      if (edge < 0) continue;
      n += 1, sy += y, sx += edge, syy += static_cast<double>(y) * y, sxy += static_cast<double>(y) * edge;
    }
    const double d = n * syy - sy * sy;
    return d > 0 ? -(n * sxy - sy * sx) / d : 0;
  };
  for (const char* face : {"IPAGothic", "DejaVu Sans", "QZ Gothic", "CS Courier"}) {
    SCOPED_TRACE(face);
    const rule::Shape regular = shape(face, false), styled = shape(face, true);
    const double plain_ink = amount_and_centre(regular)[0];
    ASSERT_GT(plain_ink, 0);
    EXPECT_GT(amount_and_centre(styled)[0], 1.2 * plain_ink) << "bold";
    // A fifth of the height's lean on both ends of the text, against the plain text.
    for (const bool left : {true, false})
      EXPECT_GT(edge_lean(styled, left) - edge_lean(regular, left), 0.12)
          << "italic at the " << (left ? "start" : "end") << ": " << edge_lean(styled, left) << " against "
          << edge_lean(regular, left);
  }
}

}  // namespace

namespace {

// Pictures painted by hand for the rule's own test: frames, and texts as
// rows of letters (a block with a counter), turned about their centres.
struct Canvas {
  int w = 600, h = 800;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(600 * 800 * 3, 255);
  void ink(int x, int y, const std::array<int, 3>& c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    for (int k = 0; k < 3; ++k) rgb[(static_cast<std::size_t>(y) * w + x) * 3 + k] = static_cast<std::uint8_t>(c[k]);
  }
  // Every pixel whose (u, v) about (cx, cy) along a text turned by `degrees` passes `in`.
  template <typename In>
  void paint(double cx, double cy, double degrees, const std::array<int, 3>& c, In in) {
    const double a = degrees * 3.14159265358979323846 / 180;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        const double u = dx * std::cos(a) - dy * std::sin(a), v = dx * std::sin(a) + dy * std::cos(a);
        if (in(u, v)) ink(x, y, c);
      }
  }
  void box(double cx, double cy, double bw, double bh, double pen, double degrees = 0, std::array<int, 3> c = kRed) {
    paint(cx, cy, degrees, c, [&](double u, double v) {
      return std::fabs(u) <= bw / 2 && std::fabs(v) <= bh / 2 && !(std::fabs(u) < bw / 2 - pen && std::fabs(v) < bh / 2 - pen);
    });
  }
  void circle(double cx, double cy, double d, double pen) {
    paint(cx, cy, 0, kRed, [&](double u, double v) {
      const double r = std::hypot(u, v);
      return r <= d / 2 && r >= d / 2 - pen;
    });
  }
  // `letters` letters of an em `em`, centred on (cx, cy).
  void text(double cx, double cy, int letters, double em, double degrees = 0, std::array<int, 3> c = kRed) {
    const double length = letters * 0.8 * em;
    paint(cx, cy, degrees, c, [&](double u, double v) {
      if (std::fabs(v) > 0.35 * em || u < -length / 2 || u >= length / 2) return false;
      const double in = std::fmod(u + length / 2, 0.8 * em);
      if (in > 0.6 * em) return false;
      return !(in > 0.2 * em && in < 0.4 * em && std::fabs(v) < 0.15 * em);  // the counter
    });
  }
  // A text whose first letter is a solid block: it reads one way only.
  void marked_text(double cx, double cy, int letters, double em, double degrees = 0,
                   std::array<int, 3> c = kRed) {
    text(cx, cy, letters, em, degrees, c);
    const double length = letters * 0.8 * em;
    paint(cx, cy, degrees, c, [&](double u, double v) {
      return std::fabs(v) <= 0.35 * em && u >= -length / 2 && u < -length / 2 + 0.6 * em;
    });
  }
  rule::Side side() const { return {w, h, rgb.data()}; }
};

rule::Asked HandAsked(int frame, int position, bool repeated = false) {
  rule::Asked a;
  a.colour = kRed;
  a.area = {20, 20, 580, 780};
  a.em = 30;
  a.frame = frame;
  a.position = position;
  a.repeated = repeated;
  return a;
}

// The known-bad table: each planted fault is found and named, and the same
// stamps painted right pass.
TEST(StampRuleItself, FindsEveryPlantedFault) {
  const double em = 30, pen = 2;
  const double len = 5 * 0.8 * em;  // 120
  // A stamp as drawn alone for the repetitions: one text in a box.
  Canvas single;
  single.box(300, 400, len * 1.2 + pen, 0.7 * em * 1.2 + 14, pen);
  single.text(300, 400, 5, em);
  const rule::Shape alone = rule::ReadStamps(single.side(), HandAsked(1, 0x0202)).shape;
  // A marked text drawn level, as the stamps' texts read.
  Canvas level_canvas;
  level_canvas.marked_text(300, 400, 5, em);
  const rule::Shape level = rule::ShapeOf(level_canvas.side(), kRed);
  auto turned = [&](int frame, double angle) {
    auto a = HandAsked(frame, 0x0202);
    a.angle = angle;
    a.level = &level;
    return a;
  };
  struct Case {
    const char* name;
    std::function<void(Canvas&)> paint;
    rule::Asked asked;
    const char* fault;  // nullptr: none
  } const cases[] = {
      {"a box around its text in the middle",
       [&](Canvas& c) { c.box(300, 400, len * 1.2 + pen, 40, pen), c.text(300, 400, 5, em); }, HandAsked(1, 0x0202),
       nullptr},
      {"a turned circle around its text",
       [&](Canvas& c) { c.circle(300, 400, std::hypot(len, 21) + 2 * pen + 6, pen), c.text(300, 400, 5, em, 45); },
       [] { auto a = HandAsked(2, 0x0202); a.angle = 45; return a; }(), nullptr},
      {"a box shorter than its text",
       [&](Canvas& c) { c.box(300, 400, len * 0.7, 40, pen), c.text(300, 400, 5, em); }, HandAsked(1, 0x0202),
       "frame"},
      {"a letter outside the box",
       [&](Canvas& c) { c.box(300, 400, len * 1.2, 40, pen), c.text(300, 400, 5, em), c.text(300, 300, 1, em); },
       HandAsked(1, 0x0202), "outside every frame"},
      {"a circle off its text's centre",
       [&](Canvas& c) { c.circle(300, 400, 200, pen), c.text(280, 400, 3, em); }, HandAsked(2, 0x0202), "centre lies"},
      {"a frame collapsed to a stroke",
       [&](Canvas& c) { c.box(300, 400, 4, 60, pen), c.text(300, 400, 5, em); }, HandAsked(1, 0x0202), "frames"},
      {"text off the middle", [&](Canvas& c) { c.text(300, 340, 5, em, 90); },
       [] { auto a = HandAsked(0, 0x0202); a.angle = 90; return a; }(), "centre down"},
      {"text level in the middle", [&](Canvas& c) { c.text(300, 400, 5, em); }, HandAsked(0, 0x0202), nullptr},
      {"a box short of the top right corner",
       [&](Canvas& c) { c.box(580 - 30 - 80, 20 + 25, 160, 50, pen), c.text(580 - 30 - 80, 45, 4, em); },
       HandAsked(1, 0x0301), "right edge"},
      {"text cut at the top right",
       [&](Canvas& c) { c.text(580 - 48, 40, 4, em), c.paint(0, 0, 0, {255, 255, 255}, [](double u, double) { return u >= 580; }); },
       [] { auto a = HandAsked(0, 0x0301); a.length = 5 * 0.8 * 30 - 6; return a; }(), "long"},
      {"ink beyond the printable area",
       [&](Canvas& c) { c.text(300, 400, 5, em), c.text(300, 10, 1, em); }, HandAsked(0, 0x0202), "printable area"},
      {"repetitions apart",
       [&](Canvas& c) {
         for (int row = 0; row < 8; ++row)
           for (int col = 0; col < 3; ++col) {
             const double x = 20 + 80 + col * 160, y = 20 + 30 + row * 70;
             c.box(x, y, len * 1.2 + pen, 0.7 * em * 1.2 + 14, pen), c.text(x, y, 5, em);
           }
       },
       [&] { auto a = HandAsked(1, 0, true); a.alone = &alone; return a; }(), nullptr},
      {"repetitions overprinting one another",
       [&](Canvas& c) {
         for (int row = 0; row < 8; ++row)
           for (int col = 0; col < 5; ++col) {
             const double x = 20 + 80 + col * 110, y = 20 + 30 + row * 70;
             c.box(x, y, len * 1.2 + pen, 0.7 * em * 1.2 + 14, pen), c.text(x, y, 5, em);
           }
       },
       [&] { auto a = HandAsked(1, 0, true); a.alone = &alone; return a; }(), "repetition"},
      // A quarter turn either way has the same box, centre and length: only
      // the text's start tells them apart.
      {"a marked text reading up at 90 degrees", [&](Canvas& c) { c.marked_text(300, 400, 5, em, 90); }, turned(0, 90),
       nullptr},
      {"a marked text reading down where 90 degrees were asked",
       [&](Canvas& c) { c.marked_text(300, 400, 5, em, -90); }, turned(0, 90), "wrong way"},
      {"a framed marked text reading down where 90 degrees were asked",
       [&](Canvas& c) { c.box(300, 400, 40, len * 1.2 + pen, pen), c.marked_text(300, 400, 5, em, -90); },
       turned(1, 90), "wrong way"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c;
    k.paint(c);
    const auto faults = rule::ReadStamps(c.side(), k.asked).faults;
    if (!k.fault) {
      EXPECT_TRUE(faults.empty()) << Joined(faults);
      continue;
    }
    ASSERT_FALSE(faults.empty()) << "not found";
    EXPECT_NE(Joined(faults).find(k.fault), std::string::npos) << Joined(faults);
  }

  // Header items: six apart at their places pass; one run into its
  // neighbour, or off its place, is named.
  const std::vector<int> places = {0x0101, 0x0201, 0x0301, 0x0103, 0x0203, 0x0303};
  auto header = [&](double centre_x, int top_right_letters) {
    Canvas c;
    auto item = [&](int place, int letters, double cx_centre) {
      const double l = letters * 0.8 * em;
      const int h = place >> 8, v = place & 0xFF;
      const double cx = h == 1 ? 20 + l / 2 + 3 : h == 3 ? 580 - l / 2 - 3 : cx_centre;
      const double cy = v == 1 ? 20 + 0.35 * em + 5 : 780 - 0.35 * em - 5;
      c.text(cx, cy, letters, em, 0, kBlue);
    };
    for (int p : places) item(p, p == 0x0301 ? top_right_letters : 4, centre_x);
    return c;
  };
  rule::Asked a = HandAsked(0, 0);
  a.colour = kBlue;
  EXPECT_TRUE(rule::ReadHeader(header(300, 4).side(), a, places, {}).faults.empty())
      << Joined(rule::ReadHeader(header(300, 4).side(), a, places, {}).faults);
  EXPECT_NE(Joined(rule::ReadHeader(header(300, 12).side(), a, places, {}).faults).find("items apart"), std::string::npos);
  EXPECT_NE(Joined(rule::ReadHeader(header(340, 4).side(), a, places, {}).faults).find("centre across"), std::string::npos);

  // Items told apart by their own ink: the top and bottom edges' items
  // exchanged sit at places the rule finds items at, but not the ones asked.
  auto item_text = [&](Canvas& c, int k, double cx, double cy) {
    if (k % 2) c.marked_text(cx, cy, 2 + k, em, 0, kBlue);
    else c.text(cx, cy, 2 + k, em, 0, kBlue);
  };
  std::vector<rule::Shape> items;
  for (int k = 0; k < 6; ++k) {
    Canvas c;
    item_text(c, k, 300, 400);
    items.push_back(rule::ShapeOf(c.side(), kBlue));
  }
  auto edges = [&](bool swapped) {
    Canvas c;
    for (int k = 0; k < 6; ++k) {
      const int place = places[static_cast<std::size_t>(swapped ? (k + 3) % 6 : k)];
      const double l = (2 + k) * 0.8 * em;
      const int h = place >> 8, v = place & 0xFF;
      const double cx = h == 1 ? 20 + l / 2 + 3 : h == 3 ? 580 - l / 2 - 3 : 300;
      const double cy = v == 1 ? 20 + 0.35 * em + 5 : 780 - 0.35 * em - 5;
      item_text(c, k, cx, cy);
    }
    return c;
  };
  EXPECT_TRUE(rule::ReadHeader(edges(false).side(), a, places, {}, items).faults.empty())
      << Joined(rule::ReadHeader(edges(false).side(), a, places, {}, items).faults);
  EXPECT_NE(Joined(rule::ReadHeader(edges(true).side(), a, places, {}, items).faults).find("shows the item asked"),
            std::string::npos)
      << Joined(rule::ReadHeader(edges(true).side(), a, places, {}, items).faults);
}

}  // namespace
