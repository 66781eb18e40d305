// One rule for stamps and print-header items as printed: it reads a rendered
// side, finds every stamp's (or header item's) ink by its colour and, for a
// framed stamp, every frame with the glyphs it encloses, and says what is
// wrong with them:
// - every glyph's ink lies inside its frame, clear of the frame's line;
// - a single stamp lies wholly on the printable area where the position
//   asks (its frame's or ink's box against the area's edges, its centre on
//   the area's centre for the middle), the text centred in its frame, and
//   no shorter than the text drawn whole (nothing of it cut off);
// - repetitions over the sheet lie in a grid of cells none of whose ink
//   crosses into another's;
// - a single stamp's text reads the way its level drawing does (its start
//   first along the asked direction, not turned end over end);
// - header items each at its place along the top or bottom edge, whole,
//   apart from one another, and each the item asked there (told apart by
//   its ink drawn alone);
// - no ink of the colour lies outside the printable area.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morva::test::stamp_rule {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
};

// A rendered side: RGB rows, top first.
struct Side {
  int w = 0, h = 0;
  const std::uint8_t* rgb = nullptr;
};

// The ink of a stamp alone: its box's pixels, 1 where inked.
struct Shape {
  int w = 0, h = 0;
  std::vector<char> ink;
};

// What was asked of the stamp (or the header) drawn in `colour`.
struct Asked {
  std::array<int, 3> colour{};
  Rect area;            // the printable area the positions refer to, in the side's pixels
  double em = 0;        // the font's em in the side's pixels
  int frame = 0;        // 0 none, 1 box, 2 circle
  double angle = 0;     // degrees, counter-clockwise
  int position = 0x0202;  // horizontal in the high byte (1 left, 2 centre, 3 right), vertical in the low byte
  bool repeated = false;  // over the whole area
  // The text's length along its baseline as drawn whole (its ink), read off
  // a level drawing of it; 0 leaves the length unchecked.
  double length = 0;
  // Repeated: the stamp as drawn alone (the shape of a reading of it), each
  // whole repetition of which must show with no other ink in its box.
  const Shape* alone = nullptr;
  // The text's ink drawn level and unframed: a single stamp's text must
  // read the same way along its direction (its start where the level
  // text's start is, not turned end over end). Null: unchecked.
  const Shape* level = nullptr;
  // Ink this far outside the printable area is let pass: text in the
  // printer's own fonts is drawn with the outlines of another face, whose
  // glyphs may reach a little past the printer font's cell.
  double outside_slack = 0;
};

// One stamp or header item as found.
struct Found {
  Rect box;                   // of all its ink, frame included
  bool framed = false;
  Rect frame;                 // the frame's box, when framed
  double cx = 0, cy = 0;      // the centre of its text's ink
  double along = 0, across = 0;  // its text's ink extent along and across the text's direction
  std::size_t ink = 0;
};

struct Reading {
  std::vector<Found> found;
  std::vector<std::string> faults;  // empty: as asked
  Shape shape;  // all the colour's ink, in its box
};

// The stamps of `asked.colour` on a side, judged.
Reading ReadStamps(const Side& side, const Asked& asked);

// Header items on a side: `asked` gives the colour, area and em (frame,
// angle and position unused); `places` the positions items were asked at,
// `lengths` (beside them, 0 unchecked) each item's length drawn whole;
// `items` (beside them, may be empty) each item's ink as drawn alone, by
// which the item at each place must be the one asked there.
Reading ReadHeader(const Side& side, const Asked& asked, const std::vector<int>& places,
                   const std::vector<double>& lengths, const std::vector<Shape>& items = {});

// The ink of `colour` on a side, in its box.
Shape ShapeOf(const Side& side, const std::array<int, 3>& colour);

// How much of a pixel is the colour's ink: 0 paper, 1 the colour itself;
// 0 for another colour's ink.
double InkShare(const std::uint8_t* rgb, const std::array<int, 3>& colour);

// The ink length of a text of `colour` drawn level on a side: the extent of
// its ink along x.
double LevelLength(const Side& side, const std::array<int, 3>& colour);

}  // namespace morva::test::stamp_rule
