// A picture drawn shrunk by a third or more along a side (scaled only, not
// turned or slanted), as cairo draws it with its GOOD filter: pixman's
// separable convolution with a box kernel, each pixel the same integer sum
// of the same weighted picture pixels. pixman makes those sums one pixel
// and one tap at a time through its general fetcher, hundreds of
// instructions a pixel; here the taps of a column and the weights of a row
// are found once, and the renderer draws the pixels made 1:1.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace morva::tools {

class ShrunkPicture {
 public:
  // A picture of w x h pixels (0x..RRGGBB, `stride` bytes a row) drawn with
  // cairo's GOOD filter and PAD extend through `to_image` (surface pixels to
  // picture pixels: its scale held to 32768ths and its translation to
  // 65536ths, as the renderer holds it). False where cairo would not shrink
  // it by box convolution (it interpolates pictures shrunk less, through
  // pixman's own fast paths) or where the sums could not be made as pixman
  // makes them.
  bool Set(const cairo_matrix_t& to_image, const std::uint32_t* pixels, int w, int h, int stride);
  // Whether the cairo and pixman this process runs choose the kernel and
  // make the sums as this class does (the versions it was checked
  // against); with others the renderer leaves every picture to cairo.
  static bool Known();
  // Whether surface columns x0 to x1 and rows y0 to y1 fall where pixman's
  // fixed-point positions hold.
  bool Reaches(int x0, int y0, int x1, int y1) const;
  // The surface's pixels of columns x0 to x0 + cols, rows y0 to y0 + rows,
  // into `out` (`out_stride` bytes a row), each opaque.
  void Make(int x0, int y0, int cols, int rows, std::uint32_t* out, int out_stride);
  // Fills cr's current path, which lies within columns x0 to x1 and rows
  // y0 to y1 of its surface (held by Reaches), with the pixels made, at
  // most `most` rows at a time, each stretch drawn 1:1 through the path, clip
  // and operator; the path is then cleared. False, with nothing drawn,
  // where there is no memory for a stretch.
  bool Fill(cairo_t* cr, int x0, int y0, int x1, int y1, int most);

 private:
  // One side: pixman's kernel of `taps` weights (16.16) for each of
  // 1 << bits phases, and where a surface pixel's middle falls, in 16.16:
  // unit * index + start.
  struct Side {
    int taps = 0, bits = 0;
    std::vector<std::int32_t> weights;
    std::int64_t unit = 0, start = 0;
    bool Set(double scale, double offset);
    std::int64_t At(int i) const { return unit * i + start; }
  };
  Side x_, y_;
  const std::uint32_t* pixels_ = nullptr;
  int w_ = 0, h_ = 0, stride_ = 0;  // stride_ in pixels
  // For each phase down: the products of the weights across and down, by
  // phase across, row tap and column tap (made when first needed).
  std::vector<std::vector<std::int32_t>> products_;
};

}  // namespace morva::tools
