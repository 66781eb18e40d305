// The item placement dialog on the demo printer, as a user meets it: the
// stamp page's "Placement..." opens it over the six items the demo model
// can print on a page (user name, job owner, document name, side number,
// date and time), each off until the user ticks it, with its place and the
// font, size and colour the items are printed in. What the user sets is
// kept through OK and shown again when the dialog is opened anew; a place
// is offered only for an item that is printed; and the page printed with
// the sheet's settings, or by the print host with the settings given by
// DDMID, carries the items where they were placed (the spool file drawn by
// the renderer and looked at).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx_demo.h"
#include "pdl_render.h"
#include "png_file.h"
#include "printer_dc.h"
#include "sheet_picture_host.h"
#include "sheet_ui_fixture.h"
#include "temp_root.h"
#include "win/spooler.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;
namespace pictures = morva::sheet_pictures;
using morva::gfx_demo::kDemoPrinter;

constexpr DWORD kFullDevmode = 5988;
constexpr INT kStampTab = 2, kPlacementButton = 1091;
constexpr INT kItemList = 1578, kPrintItem = 1369, kFirstPlace = 1603, kPlaceBox = 1609, kFace = 1581, kSize = 1583,
              kColour = 1587, kBold = 1584, kItalic = 1585, kDefaults = 1614, kDialogOk = 1092,
              kDialogCancel = 1091;
constexpr WORD kFirstItem = 1296, kFirstPosition = 351;

// The six places as the buttons 1603-1608 offer them, with the alignment
// word each stores (horizontal part in the high byte, vertical in the low).
constexpr LONG kPlaces[6] = {0x101, 0x201, 0x301, 0x103, 0x203, 0x303};

std::string png_path(const std::string& name) {
  const std::string folder = std::string(MORVA_BIN_DIR) + "/pictures/item-placement";
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

// What the dialog shows of the item selected in its list.
struct ItemShown {
  INT row = -1;
  bool printed = false, print_enabled = false;
  INT place = -1;  // the checked button, 0-5
  bool places_enabled = false;
  bool operator==(const ItemShown&) const = default;
};

ItemShown shown_item(HWND d) {
  ItemShown s;
  s.row = ui::state(ui::find(d, kItemList)).selection;
  s.printed = ui::state(ui::find(d, kPrintItem)).check == BST_CHECKED;
  s.print_enabled = ui::state(ui::find(d, kPrintItem)).enabled;
  s.places_enabled = ui::state(ui::find(d, kPlaceBox)).enabled;
  for (INT i = 0; i < 6; ++i) {
    const ui::ControlState b = ui::state(ui::find(d, kFirstPlace + i));
    if (b.check == BST_CHECKED) s.place = s.place < 0 ? i : 99;  // 99: more than one checked
    // Every button of the group has the group's state.
    EXPECT_EQ(b.enabled, s.places_enabled) << "button " << i << " of row " << s.row;
  }
  return s;
}

// The dialog's font controls as shown.
struct FontShown {
  std::u16string face, size, colour;
  bool bold = false, italic = false;
  bool operator==(const FontShown&) const = default;
};

FontShown shown_font(HWND d) {
  return {ui::text(ui::find(d, kFace)), ui::text(ui::find(d, kSize)), ui::text(ui::find(d, kColour)),
          ui::state(ui::find(d, kBold)).check == BST_CHECKED, ui::state(ui::find(d, kItalic)).check == BST_CHECKED};
}

std::vector<std::u16string> rows(HWND d) { return ui::items(ui::find(d, kItemList)); }

// A printed page as the renderer draws it, and the ink on it at each of
// the six places: the top and bottom tenth of the page in thirds, in the
// order of the buttons.
struct PrintedPage {
  morva::tools::RenderedPage page;
  int ink[6] = {}, red[6] = {};
  int body = 0;  // ink between the two bands
};

PrintedPage render_first_page(DWORD job_id, const std::string& picture) {
  PrintedPage out;
  const std::vector<std::uint8_t> bytes = morva::test::read_bytes(morva::platform::job_spool_file(job_id));
  morva::tools::PdlRenderOptions options;
  options.dpi = 72;
  morva::tools::PdlRenderResult r = morva::tools::RenderSpoolFile(bytes.data(), bytes.size(), options);
  EXPECT_TRUE(r.ok) << r.error;
  if (r.pages.empty()) {
    ADD_FAILURE() << "job " << job_id << " has no page";
    return out;
  }
  out.page = std::move(r.pages[0]);
  const int w = out.page.width, h = out.page.height, band = h / 10;
  std::vector<unsigned char> rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &out.page.rgb[(static_cast<size_t>(y) * w + x) * 3];
      rgba.insert(rgba.end(), {p[0], p[1], p[2], 255});
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) continue;
      if (y >= band && y < h - band) {
        ++out.body;
        continue;
      }
      const int place = (y < band ? 0 : 3) + std::min(2, x * 3 / w);
      ++out.ink[place];
      if (p[0] > 150 && p[1] < 110 && p[2] < 110) ++out.red[place];
    }
  morva::test::write_rgba_png(png_path(picture), w, h, rgba);
  return out;
}

class DemoItemPlacement : public morva::test::SheetUiTest {
 protected:
  // The document sheet with `in_dialog` acting on the placement dialog
  // opened from the stamp page, then OK on the sheet; the DEVMODE handed
  // back.
  std::vector<BYTE> with_dialog(const ui::ModalScript& in_dialog, const std::vector<BYTE>* input = nullptr) {
    std::vector<BYTE> out(kFullDevmode, 0);
    EXPECT_EQ(run_document_sheet(
                  [&](HWND s) {
                    ASSERT_TRUE(ui::select(GetDlgItem(s, IDC_PS_TABCONTROL), kStampTab));
                    bool ran = false;
                    ui::script_modal([&](HWND d) {
                      ran = true;
                      in_dialog(d);
                    });
                    ASSERT_TRUE(ui::click(ui::find(s, kPlacementButton)));
                    EXPECT_TRUE(ran);
                    ui::press_ok(s);
                  },
                  out.data(), kFullDevmode, input ? input->data() : nullptr),
              CPSUI_OK);
    return out;
  }

  LONG number(std::vector<BYTE>& devmode, WORD ddmid) { return morva::test::DevmodeNumber(devmode, ddmid); }
  std::u16string text(std::vector<BYTE>& devmode, WORD ddmid) { return morva::test::DevmodeText(devmode, ddmid); }
};

// Opened on the printer's settings: every item is listed off, at the place
// the model gives it; the selected item's box is clear and its places are
// shown but not offered; the font lists hold the model's choices, the
// colours drawn as swatches.
TEST_F(DemoItemPlacement, ListsEveryItemOffAtItsPlace) {
  with_dialog([&](HWND d) {
    EXPECT_EQ(rows(d), (std::vector<std::u16string>{
                           u"User Name\tOff\tTop Left", u"Job Owner\tOff\tTop Left", u"Document Name\tOff\tTop Centre",
                           u"Side Number\tOff\tBottom Centre", u"Date\tOff\tTop Right", u"Time\tOff\tTop Right"}));
    EXPECT_EQ(shown_item(d), (ItemShown{0, false, true, 0, false}));
    EXPECT_EQ(ui::items(ui::find(d, kColour)),
              (std::vector<std::u16string>{u"Black", u"Grey", u"Red", u"Green", u"Blue"}));
    EXPECT_EQ(SendMessageW(ui::find(d, kColour), CB_GETITEMDATA, 2, 0), 0x0000FF);
    EXPECT_EQ(ui::items(ui::find(d, kSize)).size(), 20u);
    EXPECT_FALSE(ui::items(ui::find(d, kFace)).empty());
    const FontShown font = shown_font(d);
    EXPECT_EQ(font.size, u"10");
    EXPECT_EQ(font.colour, u"Black");
    EXPECT_FALSE(font.bold || font.italic);
    for (INT id : {kFace, kSize, kColour, kBold, kItalic}) EXPECT_TRUE(ui::state(ui::find(d, id)).enabled) << id;
    EXPECT_TRUE(ui::write_png(d, png_path("opened.png")));
    ASSERT_TRUE(ui::click(ui::find(d, kDialogOk)));
  });
}

// Ticking an item offers its places; a place chosen while it is printed
// stays when the tick is taken away again, shown but not offered. The
// other items are not touched.
TEST_F(DemoItemPlacement, APlaceIsOfferedOnlyForAPrintedItem) {
  std::vector<BYTE> out = with_dialog([&](HWND d) {
    ASSERT_TRUE(ui::select(ui::find(d, kItemList), 3));
    EXPECT_EQ(shown_item(d), (ItemShown{3, false, true, 4, false}));
    ASSERT_TRUE(ui::click(ui::find(d, kPrintItem)));
    EXPECT_EQ(shown_item(d), (ItemShown{3, true, true, 4, true}));
    ASSERT_TRUE(ui::click(ui::find(d, kFirstPlace + 2)));
    EXPECT_EQ(shown_item(d), (ItemShown{3, true, true, 2, true}));
    EXPECT_EQ(rows(d)[3], u"Side Number\tOn\tTop Right");
    EXPECT_TRUE(ui::write_png(d, png_path("ticked.png")));
    ASSERT_TRUE(ui::click(ui::find(d, kPrintItem)));
    EXPECT_EQ(shown_item(d), (ItemShown{3, false, true, 2, false}));
    EXPECT_EQ(rows(d)[3], u"Side Number\tOff\tTop Right");
    EXPECT_TRUE(ui::write_png(d, png_path("unticked.png")));
    ASSERT_TRUE(ui::click(ui::find(d, kDialogOk)));
  });
  EXPECT_EQ(number(out, 1299), 0);
  EXPECT_EQ(number(out, 354), 0x301);
  for (WORD k = 0; k < 6; ++k) {
    if (k == 3) continue;
    EXPECT_EQ(number(out, static_cast<WORD>(kFirstItem + k)), 0) << k;
  }
}

// Items ticked and placed, a font, size and colour chosen: the box and the
// buttons follow the row chosen, OK keeps all of it, the sheet hands it
// back, and the dialog opened on it shows it again. Cancel in the dialog
// keeps nothing of what was changed in it.
TEST_F(DemoItemPlacement, WhatTheUserSetsIsKeptAndShownAgain) {
  struct Step {
    INT row;
    INT place;
  };
  // User name at the bottom right, document name at the top left, time at
  // the bottom centre (the second of two items there).
  const Step steps[] = {{0, 5}, {2, 0}, {5, 4}, {3, 4}};
  const std::vector<std::u16string> placed{
      u"User Name\tOn\tBottom Right",    u"Job Owner\tOff\tTop Left",  u"Document Name\tOn\tTop Left",
      u"Side Number\tOn\tBottom Centre", u"Date\tOff\tTop Right",      u"Time\tOn\tBottom Centre"};
  FontShown chosen;
  auto check_rows = [&](HWND d, const char* when) {
    EXPECT_EQ(rows(d), placed) << when;
    for (const Step& s : steps) {
      ASSERT_TRUE(ui::select(ui::find(d, kItemList), s.row));
      EXPECT_EQ(shown_item(d), (ItemShown{s.row, true, true, s.place, true})) << when << ", row " << s.row;
    }
    ASSERT_TRUE(ui::select(ui::find(d, kItemList), 4));
    EXPECT_EQ(shown_item(d), (ItemShown{4, false, true, 2, false})) << when;
  };
  std::vector<BYTE> out = with_dialog([&](HWND d) {
    for (const Step& s : steps) {
      ASSERT_TRUE(ui::select(ui::find(d, kItemList), s.row));
      ASSERT_TRUE(ui::click(ui::find(d, kPrintItem)));
      ASSERT_TRUE(ui::click(ui::find(d, kFirstPlace + s.place)));
    }
    const auto faces = ui::items(ui::find(d, kFace));
    ASSERT_GE(faces.size(), 2u);
    const std::u16string face = faces[0] == ui::text(ui::find(d, kFace)) ? faces[1] : faces[0];
    ASSERT_TRUE(ui::select_text(ui::find(d, kFace), face));
    ASSERT_TRUE(ui::select_text(ui::find(d, kSize), u"14"));
    ASSERT_TRUE(ui::select_text(ui::find(d, kColour), u"Blue"));
    ASSERT_TRUE(ui::click(ui::find(d, kBold)));
    ASSERT_TRUE(ui::click(ui::find(d, kItalic)));
    chosen = shown_font(d);
    EXPECT_EQ(chosen, (FontShown{face, u"14", u"Blue", true, true}));
    check_rows(d, "before OK");
    EXPECT_EQ(shown_font(d), chosen);
    EXPECT_TRUE(ui::write_png(d, png_path("set.png")));
    ASSERT_TRUE(ui::click(ui::find(d, kDialogOk)));
  });
  const LONG printed[6] = {1, 0, 1, 1, 0, 1};
  const LONG places[6] = {0x303, 0x101, 0x101, 0x203, 0x301, 0x203};
  for (WORD k = 0; k < 6; ++k) {
    EXPECT_EQ(number(out, static_cast<WORD>(kFirstItem + k)), printed[k]) << k;
    EXPECT_EQ(number(out, static_cast<WORD>(kFirstPosition + k)), places[k]) << k;
  }
  EXPECT_EQ(text(out, 358), chosen.face);
  EXPECT_EQ(number(out, 359), 14);
  EXPECT_EQ(number(out, 360), 700);
  EXPECT_EQ(number(out, 361), 1);
  EXPECT_EQ(number(out, 373), 0xFF0000);

  std::vector<BYTE> again = with_dialog(
      [&](HWND d) {
        EXPECT_EQ(shown_font(d), chosen);
        check_rows(d, "reopened");
        // Changed, then cancelled.
        ASSERT_TRUE(ui::select(ui::find(d, kItemList), 0));
        ASSERT_TRUE(ui::click(ui::find(d, kPrintItem)));
        ASSERT_TRUE(ui::select_text(ui::find(d, kColour), u"Red"));
        ASSERT_TRUE(ui::click(ui::find(d, kDialogCancel)));
      },
      &out);
  for (WORD ddmid : {1296, 351, 373, 359, 360, 361}) EXPECT_EQ(number(again, ddmid), number(out, ddmid)) << ddmid;
}

// "Defaults" takes every item and the font back to what the model gives:
// all items off at their places, black letters of 10 points.
TEST_F(DemoItemPlacement, DefaultsTakeEverythingBack) {
  std::vector<BYTE> first = with_dialog([&](HWND d) {
    ASSERT_TRUE(ui::select(ui::find(d, kItemList), 1));
    ASSERT_TRUE(ui::click(ui::find(d, kPrintItem)));
    ASSERT_TRUE(ui::click(ui::find(d, kFirstPlace + 3)));
    ASSERT_TRUE(ui::select_text(ui::find(d, kColour), u"Green"));
    ASSERT_TRUE(ui::click(ui::find(d, kBold)));
    ASSERT_TRUE(ui::click(ui::find(d, kDialogOk)));
  });
  ASSERT_EQ(number(first, 1297), 1);
  std::vector<BYTE> out = with_dialog(
      [&](HWND d) {
        ASSERT_TRUE(ui::click(ui::find(d, kDefaults)));
        EXPECT_EQ(rows(d)[1], u"Job Owner\tOff\tTop Left");
        ASSERT_TRUE(ui::select(ui::find(d, kItemList), 1));
        EXPECT_EQ(shown_item(d), (ItemShown{1, false, true, 0, false}));
        const FontShown font = shown_font(d);
        EXPECT_EQ(font.colour, u"Black");
        EXPECT_EQ(font.size, u"10");
        EXPECT_FALSE(font.bold);
        ASSERT_TRUE(ui::click(ui::find(d, kDialogOk)));
      },
      &first);
  EXPECT_EQ(number(out, 1297), 0);
  EXPECT_EQ(number(out, 352), 0x101);
  EXPECT_EQ(number(out, 373), 0);
  EXPECT_EQ(number(out, 360), 400);
}

// A model without any of the items: the list says so, and the box and the
// places show nothing and take no click.
class ModelWithoutItems : public DemoItemPlacement {
 protected:
  std::string database_folder() override {
    nlohmann::json d = pictures::demo_model();
    auto& records = d["main"]["records"];
    for (auto it = records.begin(); it != records.end();) {
      const int id = it->value("id", 0);
      const bool placed = it->value("kind", 0) == 4 && ((id >= 1296 && id <= 1301) || (id >= 351 && id <= 356));
      it = placed ? records.erase(it) : it + 1;
    }
    const std::string folder = root_.file("no_items_model");
    EXPECT_EQ(pictures::write_model(d, folder), "");
    return folder;
  }
};

TEST_F(ModelWithoutItems, ListSaysSoAndTheItemControlsShowNothing) {
  with_dialog([&](HWND d) {
    EXPECT_EQ(rows(d), (std::vector<std::u16string>{u"(No items to place)"}));
    EXPECT_EQ(shown_item(d).place, -1);
    EXPECT_FALSE(ui::state(ui::find(d, kPrintItem)).enabled);
    EXPECT_EQ(ui::state(ui::find(d, kPrintItem)).check, BST_UNCHECKED);
    EXPECT_FALSE(ui::state(ui::find(d, kPlaceBox)).enabled);
    // The font controls do not depend on the items.
    EXPECT_TRUE(ui::state(ui::find(d, kColour)).enabled);
    EXPECT_TRUE(ui::write_png(d, png_path("no-items.png")));
    ASSERT_TRUE(ui::click(ui::find(d, kDialogOk)));
  });
}

// Items ticked and placed on the sheet are printed with the job: the page
// printed with the DEVMODE the sheet hands back carries the document's name
// at the bottom right and the time at the top left, in the colour chosen,
// and nothing at the other places.
TEST_F(DemoItemPlacement, ItemsSetOnTheSheetArePrintedWhereTheyWerePlaced) {
  std::vector<BYTE> out = with_dialog([&](HWND d) {
    for (auto [row, place] : {std::pair{2, 5}, {5, 0}}) {
      ASSERT_TRUE(ui::select(ui::find(d, kItemList), row));
      ASSERT_TRUE(ui::click(ui::find(d, kPrintItem)));
      ASSERT_TRUE(ui::click(ui::find(d, kFirstPlace + place)));
    }
    ASSERT_TRUE(ui::select_text(ui::find(d, kColour), u"Red"));
    ASSERT_TRUE(ui::select_text(ui::find(d, kSize), u"14"));
    ASSERT_TRUE(ui::click(ui::find(d, kDialogOk)));
  });
  std::string error;
  auto dc = morva::print_host::PrinterDc::create(kDemoPrinter, reinterpret_cast<const DEVMODEW*>(out.data()), &error);
  ASSERT_NE(dc, nullptr) << error;
  // A short line in the middle of the page, away from the items' places.
  ASSERT_TRUE(dc->start_doc(u"Placed items") && dc->start_page() && dc->move_to({2000, 3000}) &&
              dc->line_to({2600, 3000}) && dc->end_page() && dc->end_doc())
      << dc->failed_entry();
  const PrintedPage printed = render_first_page(dc->job_id(), "printed-from-sheet.png");
  EXPECT_GT(printed.body, 0);
  for (int place = 0; place < 6; ++place) {
    const bool placed = place == 0 || place == 5;
    EXPECT_EQ(printed.ink[place] > 0, placed) << "place " << place;
    // Red letters: the text itself, not only its smoothed edges.
    if (!placed) continue;
    EXPECT_GT(printed.red[place], printed.ink[place] / 4) << "place " << place;
  }
  // The name is the wider text (14 points: "Placed items" against "hh:mm").
  EXPECT_GT(printed.ink[5], printed.ink[0]);
}

// The print host's own program prints a text with the document name
// switched on by DDMID: at each of the six places the buttons offer, by
// the value the button stores, the name is printed there and nowhere else.
TEST_F(DemoItemPlacement, PrintHostPrintsTheNameAtThePlaceGivenByDdmid) {
  const std::string text = root_.file("placed.txt");
  morva::test::write_file(text, "x\n");
  for (int place = 0; place < 6; ++place) {
    const std::string command = std::string(MORVA_BIN_DIR) + "/morva-print-host --root " + root_.path() +
                                " --quiet --printer \"Morva Demo Printer\" --margin 60 --ddmid 1298=1 --ddmid 353=" +
                                std::to_string(kPlaces[place]) + " --text " + text + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) said += buffer;
    ASSERT_EQ(pclose(p), 0) << said;
    DWORD last = 0;
    for (const auto& j : morva::platform::spool_jobs(kDemoPrinter)) last = std::max(last, j.id);
    const PrintedPage printed = render_first_page(last, "print-host-place-" + std::to_string(place) + ".png");
    EXPECT_GT(printed.body, 0) << "the text";
    for (int other = 0; other < 6; ++other)
      EXPECT_EQ(printed.ink[other] > 0, other == place) << "name placed at " << place << ", ink at " << other;
  }
}

}  // namespace
