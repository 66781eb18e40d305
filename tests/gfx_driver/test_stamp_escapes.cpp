// The graphics driver's answers to the stamp drawing on the demo printer:
// the page's drawing rectangle (0x5001) keeps to the page margins when page
// stamps are due, and a stamp origin (0x5004) moves the page transform by
// its offset in device dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gfx_demo.h"
#include "gfx_print_job.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "printer_dc.h"
#include "printer_settings_store.h"
#include "render/pdev.h"
#include "temp_root.h"
#include "win/endian.h"
#include "win/spooler.h"

namespace {

using morva::print_host::PrinterDc;
using morva::tools::PdlItem;

class StampEscapes : public ::testing::Test {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }

  // A DC whose settings name a page stamp (mode B: not over the whole area)
  // when `stamp` is set.
  std::unique_ptr<PrinterDc> dc_with(const std::map<std::string, std::string>& fields,
                                     std::map<WORD, std::string> ddmid, bool stamp) {
    const std::vector<BYTE> devmode = devmode_with(fields, std::move(ddmid), stamp);
    if (devmode.empty()) return nullptr;
    std::string error;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, reinterpret_cast<const DEVMODEW*>(devmode.data()),
                                &error);
    EXPECT_NE(dc, nullptr) << error;
    return dc;
  }
  static std::vector<BYTE> devmode_with(const std::map<std::string, std::string>& fields,
                                        std::map<WORD, std::string> ddmid, bool stamp) {
    if (stamp) {
      ddmid[297] = "Mark";
      ddmid[299] = "DRAFT";
      ddmid[1288] = "0";
    }
    // The tests hand the driver DC DEVMODEs of their own (a paper record in
    // the tail).
    std::vector<BYTE> devmode = morva::test::DcDevmode(fields, ddmid);
    // The DC DEVMODE's paper record names 4.6 mm margins for its paper, as
    // the interface library stores them when the settings ask for them.
    EXPECT_EQ(devmode.size(), 6012u);
    if (devmode.size() < 6012) return {};
    const WORD paper = reinterpret_cast<const DEVMODEW*>(devmode.data())->dmPaperSize;
    const WORD record[6] = {paper, 0, 46, 46, 46, 46};
    std::memcpy(devmode.data() + 5990, record, sizeof record);
    return devmode;
  }

  // 0x5001's flags and the page's rectangle (dots); asking leaves the page
  // count where it is.
  struct DrawInfo {
    DWORD page_stamp = 0;
    float page[4] = {};
    float sheet[4] = {};
  };
  static bool draw_info(PrinterDc* dc, bool asking, DrawInfo* out) {
    BYTE answer[44] = {};
    BYTE ask[4] = {1, 0, 0, 0};
    if (dc->escape(0x5001, asking ? 4 : 0, asking ? ask : nullptr, 44, answer) != 1) return false;
    out->page_stamp = morva::load_le32(answer + 4);
    std::memcpy(out->page, answer + 12, sizeof out->page);
    std::memcpy(out->sheet, answer + 28, sizeof out->sheet);
    return true;
  }

  morva::test::TempRoot root_;
};

// With the interface library's paper margins (387 on: 4.6 mm on each side)
// the rectangle of a page that takes a page stamp moves from the printable
// area's edges to the margins, on portrait and landscape pages alike; the
// question that does not advance the page leaves it at the edges, and
// without stored margins the margins are the edges.
TEST_F(StampEscapes, ThePageRectangleKeepsToThePageMargins) {
  struct Case {
    const char* orientation;
    const char* margins;
    double width_tenths, height_tenths;  // the page as the DC has it
    bool moved;
  } cases[] = {
      {"1", "1", 2100, 2970, true},
      {"2", "1", 2970, 2100, true},
      {"1", "0", 2100, 2970, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("orientation ") + c.orientation + ", margins " + c.margins);
    auto dc = dc_with({{"dmOrientation", c.orientation}}, {{387, c.margins}}, true);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->start_doc(u"Margins") && dc->start_page() && dc->line_to({300, 300})) << dc->failed_entry();
    DrawInfo edges, page;
    ASSERT_TRUE(draw_info(dc.get(), true, &edges));
    ASSERT_TRUE(draw_info(dc.get(), false, &page));
    EXPECT_EQ(edges.page_stamp, 0u);
    EXPECT_EQ(page.page_stamp, 1u);
    const double dpi = dc->dpi_x();
    const double margin = 46 * dpi / 254;
    const double w = c.width_tenths * dpi / 254, h = c.height_tenths * dpi / 254;
    const double expected[4] = {margin, margin, w - margin, h - margin};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      if (c.moved) {
        EXPECT_NEAR(page.page[i], expected[i], 3);
        EXPECT_GT(std::fabs(page.page[i] - edges.page[i]), 3);  // the demo's offsets are not 4.6 mm
      } else {
        EXPECT_EQ(page.page[i], edges.page[i]);
      }
    }
    // The stamps themselves are not the point here.
    dc->abort_doc();
  }
}

// Settings pushed into the DC (the interface library's settings copy, 0x5005)
// decide the very next question: a page stamp the push names, drops or
// turns into a sheet stamp (1288) shows in the page's drawing rectangle
// answer at once, the same page's answers before it having read the
// settings as they were.
TEST_F(StampEscapes, PushedSettingsDecideTheNextAnswer) {
  const std::map<WORD, std::string> none, page_stamp = {{297, "Mark"}, {299, "DRAFT"}, {1288, "0"}},
                                          sheet_stamp = {{297, "Mark"}, {299, "DRAFT"}, {1288, "1"}};
  struct Case {
    const char* name;
    const std::map<WORD, std::string>* first;
    const std::map<WORD, std::string>* pushed;
    DWORD before, after;  // the page stamp due
  } cases[] = {
      {"the push drops the stamp", &page_stamp, &none, 1, 0},
      {"the push names a stamp", &none, &page_stamp, 0, 1},
      {"the push makes it a sheet stamp", &page_stamp, &sheet_stamp, 1, 0},
      {"the push makes it a page stamp", &sheet_stamp, &page_stamp, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dc = dc_with({}, *c.first, false);
    ASSERT_NE(dc, nullptr);
    const std::vector<BYTE> devmode = morva::test::DcDevmode({}, *c.pushed);
    ASSERT_GE(devmode.size(), 5988u);
    ASSERT_TRUE(dc->start_doc(u"Pushed") && dc->start_page() && dc->line_to({300, 300})) << dc->failed_entry();
    DrawInfo before, again, after;
    ASSERT_TRUE(draw_info(dc.get(), false, &before));
    ASSERT_TRUE(draw_info(dc.get(), false, &again));
    EXPECT_EQ(before.page_stamp, c.before);
    EXPECT_EQ(again.page_stamp, c.before);
    ASSERT_EQ(dc->escape(0x5005, 5988, devmode.data(), 0, nullptr), 1);
    ASSERT_TRUE(draw_info(dc.get(), false, &after));
    EXPECT_EQ(after.page_stamp, c.after);
    dc->abort_doc();
  }
}

// The settings' answers are kept from page to page while the settings
// block is as they were read from it. A block written behind the driver's
// calls between pages (here the page stamp made a sheet stamp in the
// PDEV's own copy) is read again when the next page starts.
TEST_F(StampEscapes, ASettingsBlockChangedBetweenPagesIsReadAgainAtThePageStart) {
  auto dc = dc_with({}, {}, true);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(dc->start_doc(u"Behind")) << dc->failed_entry();
  // Two pages, so that the job's output has begun and its settings are
  // read from the block as the driver left it.
  DrawInfo first, second;
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(dc->start_page() && dc->line_to({300, 300})) << dc->failed_entry();
    ASSERT_TRUE(draw_info(dc.get(), false, &first));
    EXPECT_EQ(first.page_stamp, 1u) << page;
    ASSERT_TRUE(dc->end_page()) << dc->failed_entry();
  }
  // Where the sheet-stamp switch lies: the bytes in which blocks made with
  // it off and on differ.
  const std::vector<BYTE> off = devmode_with({}, {}, true);
  const std::vector<BYTE> on = devmode_with({}, {{297, "Mark"}, {299, "DRAFT"}, {1288, "1"}}, false);
  ASSERT_TRUE(off.size() >= morva::gfx::kDriverDevmodeBytes && on.size() >= morva::gfx::kDriverDevmodeBytes);
  auto* pdev = reinterpret_cast<morva::gfx::PDEV*>(dc->device()->dhpdev);
  std::size_t changed = 0;
  for (std::size_t k = 0; k < morva::gfx::kDriverDevmodeBytes; ++k)
    if (off[k] != on[k]) {
      pdev->settings[k] = on[k];
      ++changed;
    }
  ASSERT_GT(changed, 0u);
  ASSERT_TRUE(dc->start_page() && dc->line_to({300, 300})) << dc->failed_entry();
  ASSERT_TRUE(draw_info(dc.get(), false, &second));
  EXPECT_EQ(second.page_stamp, 0u) << "a sheet stamp is no page stamp";
  dc->abort_doc();
}

// A stamp origin makes the page transform that of the page moved by the
// offset: right by x and down by y device dots (1/72 inch in the
// transform, whose y runs upward). An origin of any other size than 8
// bytes changes nothing.
TEST_F(StampEscapes, AStampOriginMovesThePageTransformByItsOffset) {
  auto dc = dc_with({}, {}, false);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(dc->start_doc(u"Origin") && dc->start_page() && dc->line_to({300, 300})) << dc->failed_entry();
  BYTE origin[8];
  morva::store_le32(origin, 600);
  morva::store_le32(origin + 4, 300);
  EXPECT_EQ(dc->escape(0x5004, 4, origin, 0, nullptr), 1);
  EXPECT_EQ(dc->escape(0x5004, 8, origin, 0, nullptr), 1);
  ASSERT_TRUE(dc->line_to({400, 400}) && dc->end_page() && dc->end_doc()) << dc->failed_entry();
  auto job = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id()));
  ASSERT_TRUE(job.ok) << job.error << " at " << job.error_offset;
  std::vector<std::vector<float>> matrices;
  for (const PdlItem& i : job.items) {
    if (i.kind != PdlItem::Operator || i.text != "Aa" || i.operands.size() != 6) continue;
    matrices.emplace_back();
    for (const auto& v : i.operands) matrices.back().push_back(v.f);
  }
  // The page's own transform, then the moved one, come last.
  ASSERT_GE(matrices.size(), 2u);
  const std::vector<float>& page = matrices[matrices.size() - 2];
  const std::vector<float>& moved = matrices.back();
  EXPECT_NE(page[0], 1.0f) << "the page transform scales dots to 1/72 inch";
  const double unit = 72.0 / dc->dpi_x();
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(moved[k], page[k]) << k;
  // Offsets go through whole tenths of a millimetre: within a dot.
  EXPECT_NEAR(moved[4] - page[4], 600 * unit, unit);
  EXPECT_NEAR(moved[5] - page[5], -300 * unit, unit);
}

// The transforms of stamp origins are kept from page to page while the
// page's layout stays the same. A ResetDC between pages to another paper or
// orientation gives the next page's origins as a DC made for that page
// alone gives them, not the first page's.
TEST_F(StampEscapes, StampOriginsFollowAResetToAnotherPaperOrOrientation) {
  const LONG offsets[][2] = {{600, 300}, {1200, 2400}, {0, 4000}};
  // The transforms the origins write on each page of a DC's job: the
  // last written on the page, one for each origin.
  auto origins_on = [&](PrinterDc* dc, const std::vector<std::vector<BYTE>>& resets) {
    std::vector<std::vector<std::vector<float>>> pages;
    EXPECT_TRUE(dc->start_doc(u"Origins")) << dc->failed_entry();
    for (std::size_t page = 0; page <= resets.size(); ++page) {
      if (page > 0) {
        EXPECT_TRUE(dc->reset_dc(resets[page - 1])) << dc->failed_entry();
      }
      EXPECT_TRUE(dc->start_page() && dc->line_to({300, 300})) << dc->failed_entry();
      for (const auto& at : offsets) {
        BYTE origin[8];
        morva::store_le32(origin, static_cast<DWORD>(at[0]));
        morva::store_le32(origin + 4, static_cast<DWORD>(at[1]));
        EXPECT_EQ(dc->escape(0x5004, 8, origin, 0, nullptr), 1);
        EXPECT_TRUE(dc->line_to({400, 400})) << dc->failed_entry();
      }
      EXPECT_TRUE(dc->end_page()) << dc->failed_entry();
    }
    EXPECT_TRUE(dc->end_doc()) << dc->failed_entry();
    auto job = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id()));
    EXPECT_TRUE(job.ok) << job.error << " at " << job.error_offset;
    for (const PdlItem& i : job.items) {
      if (i.kind != PdlItem::Operator) continue;
      if (i.text == "Ec") pages.emplace_back();
      if (i.text != "Aa" || i.operands.size() != 6 || pages.empty()) continue;
      pages.back().emplace_back();
      for (const auto& v : i.operands) pages.back().back().push_back(v.f);
    }
    for (auto& p : pages) {
      EXPECT_GE(p.size(), std::size(offsets));
      if (p.size() >= std::size(offsets)) p.erase(p.begin(), p.end() - std::size(offsets));
    }
    return pages;
  };
  struct Case {
    const char* what;
    std::map<std::string, std::string> first, then;
    std::map<WORD, std::string> first_settings, then_settings;
  } cases[] = {
      {"A4, then Letter", {{"dmPaperSize", "9"}, {"dmFormName", "A4"}}, {{"dmPaperSize", "1"}, {"dmFormName", "Letter"}}, {}, {}},
      {"portrait, then landscape", {{"dmOrientation", "1"}}, {{"dmOrientation", "2"}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto both = dc_with(c.first, c.first_settings, false);
    auto alone = dc_with(c.then, c.then_settings, false);
    ASSERT_TRUE(both && alone);
    // The first page twice, so that its origins are kept, then the other.
    const auto reset = origins_on(
        both.get(), {devmode_with(c.first, c.first_settings, false), devmode_with(c.then, c.then_settings, false)});
    const auto expected = origins_on(alone.get(), {});
    ASSERT_EQ(reset.size(), 3u);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(reset[1], reset[0]);
    EXPECT_NE(reset[2], reset[0]) << "the other page's layout moves its origins";
    EXPECT_EQ(reset[2], expected[0]);
  }
}

// The sheet's rectangle is given in the frame the stamps are drawn in: the
// demo printer draws the sheets of a landscape job across, N-up or not. While the
// header of a booklet of N-up pages is drawn (0x5008 on), it is the area
// the cells of the booklet page fill: one half of the booklet's paper (an
// output paper when one is set), scaled back up, from the printable corner.
TEST_F(StampEscapes, TheSheetRectangleFollowsTheFrameStampsAreDrawnIn) {
  // The upright sheet of the plain portrait job, for reference.
  float upright[4];
  double dpi = 0;
  {
    auto dc = dc_with({}, {}, false);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->start_doc(u"Upright") && dc->start_page() && dc->line_to({300, 300})) << dc->failed_entry();
    DrawInfo i;
    ASSERT_TRUE(draw_info(dc.get(), true, &i));
    std::memcpy(upright, i.sheet, sizeof upright);
    dpi = dc->dpi_x();
    dc->abort_doc();
  }
  ASSERT_LT(upright[2] - upright[0], upright[3] - upright[1]);
  const double l = upright[0], t = upright[1], r = upright[2], b = upright[3];
  // The cells' area of a booklet page on a sheet of w x h tenths of a
  // millimetre: the half sheet scaled up to the sheet's width.
  auto cells = [&](double w, double h) {
    w *= dpi / 254, h *= dpi / 254;
    const double k = 1 / std::min(w / h, 0.5 * h / w);
    return std::array<double, 4>{l, t, l + 0.5 * h * k, t + w * k};
  };
  const auto a4 = cells(2100, 2970), letter = cells(2159, 2794);
  struct Case {
    const char* what;
    const char* orientation;
    std::map<WORD, std::string> settings;
    bool header_mode;
    double expected[4];
  } cases[] = {
      {"landscape page", "2", {}, false, {t, l, b, r}},
      {"landscape pages 4-up", "2", {{295, "4"}, {264, "3"}}, false, {t, l, b, r}},
      {"portrait pages 2-up", "1", {{295, "2"}, {264, "3"}}, false, {l, t, r, b}},
      {"landscape pages 2-up", "2", {{295, "2"}, {264, "3"}}, false, {t, l, b, r}},
      {"booklet of landscape pages", "2", {{321, "2"}}, false, {t, l, b, r}},
      {"booklet of 4-up pages, no header", "1", {{321, "2"}, {295, "4"}, {264, "3"}}, false, {l, t, r, b}},
      {"booklet of 4-up pages, header", "1", {{321, "2"}, {295, "4"}, {264, "3"}}, true, {a4[0], a4[1], a4[2], a4[3]}},
      {"booklet of 4-up pages on Letter, header",
       "1",
       {{321, "2"}, {295, "4"}, {264, "3"}, {262, "1"}},
       true,
       {letter[0], letter[1], letter[2], letter[3]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dc = dc_with({{"dmOrientation", c.orientation}}, c.settings, false);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->start_doc(u"Frames") && dc->start_page() && dc->line_to({300, 300})) << dc->failed_entry();
    BYTE on[4] = {1, 0, 0, 0}, flag[4] = {};
    if (c.header_mode) {
      ASSERT_EQ(dc->escape(0x5008, 4, on, 0, nullptr), 1);
      ASSERT_EQ(dc->escape(0x5008, 0, nullptr, 4, flag), 1);
      EXPECT_EQ(morva::load_le32(flag), 1u) << "the second suppression flag is on";
    }
    DrawInfo i;
    ASSERT_TRUE(draw_info(dc.get(), true, &i));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(i.sheet[k], c.expected[k], 2) << k;
    dc->abort_doc();
  }
}

// A printer told each sheet's orientation draws the sheet as told, and the
// sheet's rectangle follows: the cells' landscape setting, turned for 2-up;
// with short-edge binding the page's orientation instead; turned again for
// 2 x 1 tiles. A page alone on its sheet lies as its own orientation says.
TEST_F(StampEscapes, OnAPrinterThatTurnsSheetsTheSheetRectangleFollowsTheSheet) {
  store_printer_settings({{8205, 0x01020006}});
  float upright[4];
  {
    auto dc = dc_with({}, {}, false);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->start_doc(u"Upright") && dc->start_page() && dc->line_to({300, 300})) << dc->failed_entry();
    DrawInfo i;
    ASSERT_TRUE(draw_info(dc.get(), true, &i));
    std::memcpy(upright, i.sheet, sizeof upright);
    dc->abort_doc();
  }
  struct Case {
    const char* what;
    std::map<std::string, std::string> fields;
    std::map<WORD, std::string> settings;
    bool turned;
  } cases[] = {
      {"portrait pages 2-up", {}, {{295, "2"}, {264, "3"}}, true},
      {"landscape pages 2-up", {{"dmOrientation", "2"}}, {{295, "2"}, {264, "3"}}, false},
      {"landscape pages 4-up", {{"dmOrientation", "2"}}, {{295, "4"}, {264, "3"}}, true},
      {"landscape pages 4-up, portrait cells", {{"dmOrientation", "2"}}, {{295, "4"}, {264, "3"}, {294, "1"}}, false},
      {"landscape pages 4-up, portrait cells, short-edge binding",
       {{"dmOrientation", "2"}, {"dmDuplex", "3"}},
       {{295, "4"}, {264, "3"}, {294, "1"}},
       true},
      {"landscape pages 4-up, portrait cells, long-edge binding",
       {{"dmOrientation", "2"}, {"dmDuplex", "2"}},
       {{295, "4"}, {264, "3"}, {294, "1"}},
       false},
      // A page alone on its sheet has no cells: it lies as it is drawn.
      {"landscape page alone, portrait cells", {{"dmOrientation", "2"}}, {{294, "1"}}, true},
      {"portrait page alone, landscape cells, long-edge binding", {{"dmDuplex", "2"}}, {{294, "2"}}, false},
      {"2 x 1 tiles", {}, {{321, "1"}, {296, "258"}}, true},
      {"2 x 2 tiles", {}, {{321, "1"}, {296, "514"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dc = dc_with(c.fields, c.settings, false);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->start_doc(u"Turned") && dc->start_page() && dc->line_to({300, 300})) << dc->failed_entry();
    DrawInfo i;
    ASSERT_TRUE(draw_info(dc.get(), true, &i));
    static constexpr int kTurned[4] = {1, 0, 3, 2};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(i.sheet[k], upright[c.turned ? kTurned[k] : k], 2) << k;
    dc->abort_doc();
  }
  store_printer_settings({{8205, 0}});
}

// A sheet stamp of a booklet of N-up pages goes over the whole N-up sheet:
// the stamp's drawing is clipped to that sheet (the A4 page scaled up from
// its half of the paper: A4 again), and the clip is reset after it. The
// page's own drawing keeps the clip of its printable area.
TEST_F(StampEscapes, ABookletSheetStampIsClippedToItsNupSheet) {
  auto dc = dc_with({},
                    {{321, "2"}, {295, "4"}, {264, "3"}, {297, "Mark"}, {299, std::string(30, 'D')}, {1288, "1"},
                     {1286, "0"}},
                    false);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(dc->start_doc(u"Booklet stamp")) << dc->failed_entry();
  // One page and a long text: the stamp repeats over the whole sheet.
  ASSERT_TRUE(dc->start_page() && dc->line_to({300, 300}) && dc->end_page() && dc->end_doc()) << dc->failed_entry();
  auto job = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id()));
  ASSERT_TRUE(job.ok) << job.error << " at " << job.error_offset;
  const double dpi = dc->dpi_x();
  auto number = [](const morva::tools::PdlValue& v) {
    return v.kind == morva::tools::PdlValue::Real ? static_cast<double>(v.f) : static_cast<double>(v.i);
  };
  int clips = 0;
  bool reset_after = false;
  const SIZEL page = dc->page_size();
  for (const PdlItem& i : job.items) {
    if (i.kind != PdlItem::Operator) continue;
    const bool page_clip = i.text == "AB" && i.operands.size() == 4 && number(i.operands[0]) == 0 &&
                           number(i.operands[1]) == 0 && number(i.operands[2]) == page.cx &&
                           number(i.operands[3]) == page.cy;
    if (i.text == "AB" && i.operands.size() == 4 && !page_clip) {
      ++clips;
      reset_after = false;
      EXPECT_EQ(number(i.operands[0]), 0);
      EXPECT_EQ(number(i.operands[1]), 0);
      EXPECT_NEAR(number(i.operands[2]), 2100 * dpi / 254, 2);
      EXPECT_NEAR(number(i.operands[3]), 2970 * dpi / 254, 2);
    }
    if (i.text == "AR" && clips) reset_after = true;
  }
  EXPECT_GE(clips, 1) << "the stamp was drawn on the booklet's N-up sheet";
  EXPECT_TRUE(reset_after);
}

}  // namespace
