// One rule that judges a printed job from the pictures of its sheet sides
// and what the spool file says about each side (its tray, the sheet
// changes), given the document and its settings.
//
// Every page of a judged document is drawn by MarkedPageOps: a frame in a
// colour of its own inset from the page's edge, a tick of its own size in
// each corner of the frame (so any corner seen alone tells which one it is
// and which way the page lies), an arrow pointing to the page's top and its
// number, large, and a code mark telling pages of one colour apart (page
// 9 from page 1). Whatever the job adds (print-header items, stamps) is
// drawn in black and shows as neutral ink. The rule finds every page's
// marks on every side and checks, for the whole job:
// - the sides form the sheets the layout, order, copies (the driver's, or
//   the printer's the job header asks for), sides and inserted sheets say,
//   in reading order, each two-sided sheet front before back, a blank back
//   where the model ends a sheet with one;
// - every side is of the job's paper (a size the model cannot take on
//   the paper the driver takes instead, and the host names both);
// - every page is whole (its four corners on the sheet; a poster's corners
//   once each over its tiles), upright as its neighbours (a page of the
//   other orientation the quarter turn its layout gives), at the scale its
//   cell, half or tile gives it and inside that cell, placed where a
//   reader reads it;
// - every inserted page is a blank side from its tray on a sheet of its own;
// - the header items and stamps lie on the page or sheet they belong to,
//   the header along its top and bottom edges as read, and ink lies
//   nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morva::test::rule {

// A page of the document: its orientation and paper (its own DEVMODE when
// they differ from the document's: Letter, or the job's own size) and its
// printable area in device pixels.
struct Page {
  bool landscape = false;
  bool letter = false;
  bool own_size = false;
  int w = 0, h = 0;
};

// A paper as a DC made on it reports it, upright, in device pixels at
// 600 dpi: the form name the driver gives it (empty for a size of its
// own), the sheet (PHYSICALWIDTH, PHYSICALHEIGHT) and the printable area
// (HORZRES, VERTRES) at its offset from the sheet's corner
// (PHYSICALOFFSETX, PHYSICALOFFSETY).
struct PaperSize {
  std::string name;
  int w = 0, h = 0;
  int area_w = 0, area_h = 0, left = 0, top = 0;
};
// The paper's name, or its size in millimetres ("200 x 300 mm").
std::string PaperName(const PaperSize& paper);
// The millimetres of a length in tenths of a millimetre as the host
// writes them (210, 304.8).
std::string Millimetres(double tenths);

enum class Layout { kOneUp, kTwoUp, kFourUp, kBookletPortrait, kBookletLandscape, kBookletTwoUp, kPoster2x2, kStrip1x3 };
// What the job draws on its pages: a page stamp "DRAFT" in the middle of
// each page, a sheet stamp repeated over the sheet, the header; or a page
// stamp at the page's right-hand bottom corner, or a long one ("CONFIDENTIAL") in the middle.
enum class OnPage { kNothing, kHeader, kPageStamp, kSheetStamp, kPageStampRight, kLongStamp };
// What the job inserts: a blank banner page before it, the closing banner
// sheet after it, separators before listed sides; or the banner page as
// the document's first page, its first page (on two sides its first
// sheet) fed from the banner tray.
enum class Inserted { kNone, kBannerPage, kBannerSheet, kSeparator, kBannerFirstPage };
enum class Paper { kDocument, kOutputLetter, kLetterPage };
// A paper of its own size (dmPaperSize 256 with a width and length): none
// (the paper A4, or Letter where `Paper` says), one within the model's
// custom size range, or one past it that the driver replaces with a paper
// of its own choosing. The document asks for it (Paper kDocument and
// kOutputLetter, on the document's pages), or the page that kLetterPage
// gives a DEVMODE of its own asks for it in place of Letter.
enum class Size { kStandard, kCustom, kUnsupported };
enum class Pages { kPortrait, kLandscape, kMixed };
// The models jobs are printed on: the banner model at language version
// 0x01020000 collating copies in the driver; the banner model at a version
// below 0x01010903 (no sheet change: a blank back ends a sheet) leaving
// copies to the printer; the demo model as shipped (its own default
// version, no page list, copies by the printer).
enum class Model { kCollating, kOld, kShipped };

// A job as the sweep describes it.
struct Job {
  Layout layout = Layout::kOneUp;
  Pages pages_kind = Pages::kPortrait;
  Paper paper = Paper::kDocument;
  Size size = Size::kStandard;
  // The paper the driver prints the size asked on (the size itself, or the
  // paper taken in its place), as a DC made on it reports it: set by
  // whoever prints the job, before the rule judges it.
  PaperSize size_paper;
  OnPage on_page = OnPage::kNothing;
  Inserted inserted = Inserted::kNone;
  bool reverse = false;
  int sides = 1;
  int copies = 1;
  int page_count = 4;
  bool collate = true;  // copies collated (setting 18)
  int zoom = 0;         // a fixed zoom in percent (settings 1281, 263), 0 none
  Model model = Model::kCollating;
  // The model may feed inserted sheets from their trays (its database says
  // so); when it may not, none is printed.
  bool inserted_usable = true;
  // The banner page's tray: 0 one the model feeds it from; 1 one its
  // database refuses (the job's paper kind, setting 266, is one it has no
  // record for), which still gives the banner page, a sheet of its own, but
  // never a page's back.
  int banner_tray = 0;
  // Binding side (setting 437): 0 standard, 1 landscape pages, 2 portrait
  // pages, 3 every page turned end over end.
  int binding = 0;
  // The orientation of the pages on an N-up sheet (setting 294): 0 the
  // document's, 1 portrait, 2 landscape.
  int nup_orientation = 0;
  // Booklets of so many sheets each (settings 446 = 2 and 323), 0 one
  // booklet of the whole job.
  int booklet_sheets = 0;
  // Tile marks on every tile sheet of a poster or strip (setting 1285).
  bool tile_marks = false;
  // A setting the model refuses the job for (0 none, 1 a fixed zoom past
  // 400 %, 2 a reverse-order value other than 0 and 1).
  int refused = 0;

  std::vector<Page> pages() const;  // the document's pages
  // The size asked (Size not kStandard) in tenths of a millimetre, width
  // then length: 200 x 300 mm where the model takes it; past its range a
  // document asks for 100 x 1300 mm, a page for 3000 x 3000 mm.
  std::pair<int, int> asked_size() const;
  // Whether the document's pages (not one page's own DEVMODE) ask for it.
  bool document_size() const { return size != Size::kStandard && paper != Paper::kLetterPage; }
  bool document_landscape() const;
  // Whether the binding side turns a page of this shape end over end.
  bool binding_turns(bool landscape) const {
    return binding == 3 || (binding == 1 && landscape) || (binding == 2 && !landscape);
  }
  // Whether the model ends a sheet with a sheet change (else a blank back).
  bool sheet_change() const { return model == Model::kCollating; }
  // Whether a page stamp is asked for, and where on the page (the
  // stamp's position, horizontal in the high byte).
  bool page_stamp() const {
    return on_page == OnPage::kPageStamp || on_page == OnPage::kPageStampRight || on_page == OnPage::kLongStamp;
  }
  int stamp_position() const { return on_page == OnPage::kPageStampRight ? 0x0303 : 0x0202; }
  const char* stamp_text() const { return on_page == OnPage::kLongStamp ? "CONFIDENTIAL" : "DRAFT"; }
  // The page stamp's size in points: the long one wider than a landscape
  // page is high.
  int stamp_points() const { return on_page == OnPage::kLongStamp ? 60 : 24; }
  // The booklet cover rule: a booklet printed on two sides whose first
  // page the banner tray cannot take twice (the database refuses it) gets
  // the banner page as its cover, printed on one side.
  bool cover_rule() const;
  std::string name() const;  // a short name of the combination
};

// Trays of the banner model: the document's pages, a banner page, the
// closing banner sheet, a separator.
inline constexpr int kPageTray = 7, kBannerTray = 1, kBannerSheetTray = 4, kSeparatorTray = 2;
// The sides listed for separators: every second page from the third.
std::vector<int> SeparatorSides(int page_count);

// The marks of page `index` (from 0) of a w x h printable area as filled
// rectangles (left, top, right, bottom) in its device pixels: the frame,
// the corner ticks, the arrow and a code mark of the page's eight (which
// of the pages of one colour it is); the number is drawn as text beside
// them. Without an index, the marks of one of the first eight pages.
std::vector<std::array<int, 4>> MarkRects(int index, int w, int h);
std::vector<std::array<int, 4>> MarkRects(int w, int h);

// The drawing calls of page `index` (from 0) of a w x h printable area, as
// print-host JSON operations (without the surrounding brackets).
std::string MarkedPageOps(int index, int w, int h);
// The colour of page `index`'s marks.
void PageColour(int index, int rgb[3]);

// One printed side: its picture (RGB rows, top first) and what its page
// begin and the operators before it say.
struct Side {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  int tray = -1;
  bool sheet_change = false;  // a sheet change (FC) since the previous side
  int duplex = -1;            // the per-page duplex pair's first value in force (FH), -1 when never set
};

// What a printed job did: refused with its reason, or its sides.
struct Printed {
  bool ok = false;
  std::string error;
  std::vector<Side> sides;
  // The copies the job header asks the printer for (@PJL SET COPIES), and
  // whether it makes them page by page (@PJL SET QTY=1 follows).
  int printer_copies = 1;
  bool printer_uncollated = false;
  // What the host told the user beside the result (its warnings' texts).
  std::vector<std::string> warnings = {};
};

// Header items as the rule's jobs print them: bold DejaVu Sans at 24
// points; the side number at the bottom left, the document name ("Rule")
// at the top right.
inline constexpr int kHeaderPoints = 24;
inline constexpr const char* kDocumentName = "Rule";

// A text drawn in the header's face, cropped to its ink: coverage 0-255,
// rows top first, its digits `digit_height` pixels high, its ink from
// `phase_x`, `phase_y` eighths of a pixel into its first column and row.
struct Coverage {
  int w = 0, h = 0;
  std::vector<std::uint8_t> a;
};
Coverage HeaderText(const std::string& text, double digit_height, int phase_x = 0, int phase_y = 0);

// The faults found, each a sentence naming the side and page; empty when
// the job printed as it should. A job the model cannot print must be
// refused with a reason.
std::vector<std::string> Judge(const Job& job, const Printed& printed);

// Why the model cannot print the job (empty when it can).
std::string Unprintable(const Job& job);

// The sheets as the rule reads them off the sides, e.g. "[1|2] [-2] [3]";
// for messages and for looking at a job by hand.
std::string SheetsText(const Job& job, const Printed& printed);

}  // namespace morva::test::rule
