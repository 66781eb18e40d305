// Renderer of a spool file: every page of every job drawn into a picture
// as a printer would print it. The decoder of tools/pdl_decode reads the
// operators; this library gives them their meaning (page size and
// orientation, transformation matrix, clips, line state, brushes, paths,
// images with their masks and codes, stencils, glyph records and cached
// glyphs, device-font text, raster operations) and draws them with cairo.
// A spool file that ends early or holds bytes the decoder does not
// understand keeps the pages finished before the fault; the result names
// the page and the byte offset of the fault. Pages are drawn one at a time
// on one reused surface and handed out as each ends, so memory does not
// grow with the page count; a page larger than the band budget (16 MB of
// pixels: a 300 or 600-dpi page) is drawn a band of rows at a time, its
// operators read again for each band, so memory does not grow with the
// resolution either; a fault met in any band fails the page. Images are
// made a stretch of the rows that meet the band at a time (a JPEG picture
// decoded at the scale it is drawn at, once a page where its rows run
// down or up the page, once a band in stretches of the band's columns
// where it is turned across). A file that another process cuts short while it
// is drawn ends with the offset of the cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morva::tools {

struct PdlRenderOptions {
  double dpi = 150;          // resolution of the pictures; from 300 up edges are unsmoothed, as printed
  double device_dpi = 0;     // the job's resolution; 0: the PJL header's RESOLUTION, else 600
  // Paper sizes in millimetres by the page-begin paper code, beside the
  // built-in ones; a code that neither knows is drawn on A4 (with a note).
  std::map<int, std::pair<double, double>> paper_mm;
  std::size_t max_pixels = 200u * 1000u * 1000u;  // larger pages and images are faults
  double max_sheet_mm = 1300;  // a page longer on either side than any sheet (banners reach 1.2 m) is a fault
  std::size_t max_pages = 0;  // stop after this many pages (0: every page); the rest is not read
  // A page of more pixel bytes is drawn in bands of rows of about this many
  // bytes (a 600-dpi A4 page holds 139 MB), each band from the page's
  // operators read again; the picture is the same.
  std::size_t band_bytes = std::size_t{16} << 20;
};

struct RenderedPage {
  std::size_t number = 0;  // 1-based over the whole file
  std::size_t job = 0;     // 1-based
  std::size_t offset = 0;  // of its page-begin operator
  int width = 0, height = 0;
  int orientation = 1;     // 1, 2 portrait; 3, 4 landscape (the page's own, else the job header's)
  bool grey = false;       // a page the printer prints in grey (its page-begin colour byte is 1)
  std::vector<std::uint8_t> rgb;  // rows of width x 3 bytes, top row first (empty when handed to a PageSink)
};

// A finished page's pixels as the renderer holds them, valid only during
// the PageSink call: rows of 32-bit pixels 0x..RRGGBB in native byte order.
// A large page is held a band of rows at a time: RgbRow draws the band of
// the row asked for (rows asked for in order draw each band once).
struct PageRaster {
  const std::uint8_t* pixels = nullptr;  // the rows on hand (all of a page drawn whole, until RgbRow hands them out)
  std::size_t stride = 0;
  bool grey = false;  // RgbRow turns the colours to grey
  int width = 0;
  // Row y's pixels, its band drawn first (a page drawn whole is one band);
  // valid until the next call (rows asked for in order are whitened behind
  // it).
  std::function<const std::uint8_t*(int y)> row_source;
  // Row y as width x 3 RGB bytes.
  void RgbRow(int y, std::uint8_t* out) const;
};

// Takes each page as it ends; false stops the drawing there (the result
// stays ok: the caller keeps its own reason).
using PageSink = std::function<bool(const RenderedPage& page, const PageRaster& raster)>;

// Something drawn approximately or not at all (a method the renderer cannot
// decode, a raster operation it approximates), or an operator it does not
// draw: named with the offset of its operator.
struct RenderNote {
  std::size_t offset = 0;
  std::size_t page = 0;
  std::string text;
};

struct PdlRenderResult {
  bool ok = false;
  std::string error;            // "page N, offset X (0x...): ..." when not ok
  std::size_t error_offset = 0;
  std::size_t error_page = 0;   // the page being drawn at the fault (0: before the first page)
  std::vector<RenderedPage> pages;
  // Operators the renderer does not draw and notes, the first kMaxNotes of
  // each (a file of nothing else would otherwise fill memory); the counts
  // say how many more there were.
  static constexpr std::size_t kMaxNotes = 1000;
  std::vector<RenderNote> unknown;
  std::vector<RenderNote> notes;
  std::size_t more_unknown = 0, more_notes = 0;
};

// Every page into result.pages with its pixels.
PdlRenderResult RenderSpoolFile(const std::uint8_t* data, std::size_t size, const PdlRenderOptions& options = {});
// Every page handed to `sink` as it ends; result.pages keeps each page's
// numbers without its pixels.
PdlRenderResult RenderSpoolFile(const std::uint8_t* data, std::size_t size, const PdlRenderOptions& options,
                                const PageSink& sink);
// The same for a file, mapped rather than read, its pages dropped from
// memory once drawn. A file that cannot be read answers false with the
// reason in *error.
bool RenderSpoolFilePath(const std::string& path, const PdlRenderOptions& options, const PageSink& sink,
                         PdlRenderResult* result, std::string* error);

// Writes a page as a PNG, from its rgb or from the raster the sink got, in
// the smallest colour type that holds its pixels exactly (grey, a palette
// of up to 256 colours, else RGB; each row asked for once). Beside
// Ghostscript's png16m files of the same A4 pages (bench_pdl_render): 0.2
// to 0.6 of its time; 0.55 to 1.4 times as large, but 2.25 times for a
// photo at 600 dpi (interpolated, where Ghostscript repeats pixels) and 2.9
// to 3 times for text and vector pages at 150 dpi (smoothed); 1.06 to 1.2
// times Ghostscript's files drawn as smoothly.
// False with the path and the system's reason.
bool WritePagePng(const RenderedPage& page, const std::string& path, std::string* error);
bool WritePagePng(const RenderedPage& page, const PageRaster& raster, const std::string& path, std::string* error);

// The command: morva-pdl-render SPOOLFILE [--dpi N] [--out DIR] [--pages N]
// [--quiet]: writes page-<n>.png for every page (or the first N) into DIR
// (the current folder when none) as each is drawn and names them; on a
// terminal a progress line goes to the error stream unless --quiet.
// --help or -h prints the usage and answers 0. Answers 0 when every page was
// drawn, 1 on a fault in the file (the pages before it are written), 2 on a
// usage, file or output error.
int PdlRenderMain(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace morva::tools
