// The print host's JSON document reader takes files written by anyone: for
// any bytes it either gives a document whose every value lies in the
// ranges the printing code converts without overflow, or refuses the file
// with "file:line: reason"; it never throws and never aborts.
//
// Differential: the quick reader (with the full parser where it gives up)
// and the full parser alone give the same answer and the same calls, field
// by field. Read from a file as the command reads it (checked, then its
// pages read back), with the document placed so that the reader's 64 KB
// piece ends at a point the input chooses, it gives that answer and those
// calls again. Beside the document lie small PNG and JPEG files that its
// calls can name (images and pattern brushes), a damaged one and one too
// large for a pattern.
// fuzz-max-len: 8192

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "document.h"
#include "fuzz_machine_root.h"

namespace {

namespace ph = morva::print_host;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_point(const ph::Point& p) {
  check(std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= 100000 && std::fabs(p.y) <= 100000);
}

// A w x h PNG: 8-bit RGBA, or 1-bit grey.
void write_png(const std::string& path, int w, int h, bool one_bit) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, one_bit ? 1 : 8, one_bit ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(one_bit ? (w + 7) / 8 : w * 4);
  for (int y = 0; y < h; ++y) {
    for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<png_byte>(one_bit ? 0x5A ^ y : x * 37 + y * 11);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// The bytes of a w x h RGB JPEG of a smooth picture.
std::string jpeg_bytes(int w, int h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<JSAMPLE>(x * 5 + c.next_scanline * 9);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  return bytes;
}

// The folder the documents are read in, with the pictures they can name:
// a.png (8 x 8 RGBA), m.png (16 x 8, 1 bit), p.jpg (16 x 16), cut.jpg (p.jpg
// cut short), big.png (300 x 300, 1 bit: an image, but no pattern).
const std::string& folder() {
  static const std::string dir = [] {
    const std::string d = morva::fuzz::machine_root() + "/drive_c";
    write_png(d + "/a.png", 8, 8, false);
    write_png(d + "/m.png", 16, 8, true);
    write_png(d + "/big.png", 300, 300, true);
    const std::string jpeg = jpeg_bytes(16, 16);
    std::ofstream(d + "/p.jpg", std::ios::binary) << jpeg;
    std::ofstream(d + "/cut.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
    return d;
  }();
  return dir;
}

void same_points(const std::vector<ph::Point>& a, const std::vector<ph::Point>& b) {
  check(a.size() == b.size());
  for (size_t i = 0; i < a.size(); ++i) check(a[i].x == b[i].x && a[i].y == b[i].y);
}

// Two readings of one call agree on every field.
void same_op(const ph::Op& a, const ph::Op& b) {
  check(a.kind == b.kind && a.line == b.line);
  check(a.pen.style == b.pen.style && a.pen.width == b.pen.width && a.pen.color == b.pen.color &&
        a.pen.geometric == b.pen.geometric && a.pen.join == b.pen.join && a.pen.cap == b.pen.cap &&
        a.pen.world == b.pen.world);
  check(a.brush.kind == b.brush.kind && a.brush.color == b.brush.color && a.brush.hatch == b.brush.hatch &&
        a.brush.pattern_bpp == b.brush.pattern_bpp && !a.brush.pattern && !b.brush.pattern);
  check(a.font.face == b.font.face && a.font.size_pt == b.font.size_pt && a.font.weight == b.font.weight &&
        a.font.italic == b.font.italic && a.font.underline == b.font.underline &&
        a.font.strikeout == b.font.strikeout && a.font.charset == b.font.charset &&
        a.font.escapement == b.font.escapement);
  check(a.color == b.color && a.value == b.value && a.flag == b.flag && a.stroke == b.stroke && a.fill == b.fill);
  same_points(a.points, b.points);
  check(a.rects == b.rects);
  check(a.steps.size() == b.steps.size());
  for (size_t i = 0; i < a.steps.size(); ++i) {
    check(a.steps[i].kind == b.steps[i].kind);
    same_points(a.steps[i].points, b.steps[i].points);
  }
  check(a.text == b.text);
  check(!a.image == !b.image && (!a.image || a.image->path() == b.image->path()));
  check(a.bpp == b.bpp && a.rop == b.rop && a.mask == b.mask && a.data == b.data);
}

void same_page(const ph::Page& a, const ph::Page& b) {
  check(a.line == b.line && a.devmode == b.devmode && a.ops.size() == b.ops.size());
  for (size_t i = 0; i < a.ops.size(); ++i) same_op(a.ops[i], b.ops[i]);
}

void same_settings(const ph::Document& a, const ph::Document& b) {
  check(a.printer == b.printer && a.name == b.name && a.unit == b.unit && a.units == b.units &&
        a.devmode == b.devmode && a.ddmid == b.ddmid && a.ddmid_line == b.ddmid_line &&
        a.path_batch == b.path_batch && a.glyph_batch == b.glyph_batch && a.line == b.line);
}

// A message of the padded file as it reads for the document alone: a
// column on the first line counts the blanks put before it, and the text
// the parser quotes as last read may take in blanks before the document.
std::string without_padding(std::string error, size_t pad) {
  const size_t last = error.find("; last read: '");
  if (last != std::string::npos) error.resize(last);
  static const std::string kFirstLine = "at line 1, column ";
  const size_t at = error.find(kFirstLine);
  if (at == std::string::npos) return error;
  const size_t digits = at + kFirstLine.size();
  size_t end = digits, column = 0;
  while (end < error.size() && error[end] >= '0' && error[end] <= '9') column = column * 10 + (error[end++] - '0');
  if (end == digits || column < pad) return error;
  return error.replace(digits, end - digits, std::to_string(column - pad));
}

// A refusal without a line: the file as a whole is no document.
bool whole_file_refusal(const std::string& error, const std::string& file) {
  return error.size() > file.size() + 1 && error.compare(0, file.size() + 2, file + ": ") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = folder();
  const std::string text(reinterpret_cast<const char*>(data), size);
  ph::Document doc, full;
  std::string error, full_error;
  const bool parsed = ph::parse_document(text, "doc.json", dir, &doc, &error);
  const bool fully = ph::parse_document_fully(text, "doc.json", dir, &full, &full_error);
  check(parsed == fully);
  if (parsed) {
    same_settings(doc, full);
    check(doc.pages.size() == full.pages.size());
    for (size_t i = 0; i < doc.pages.size(); ++i) same_page(doc.pages[i], full.pages[i]);
  } else {
    check(error == full_error);
    check(error.rfind("doc.json:", 0) == 0);
  }

  // The file as the command reads it, blanks before the document so that
  // the first 64 KB piece ends `cut` bytes into it (blanks before a JSON
  // document change neither its meaning nor its line numbers).
  const size_t cut = size == 0 ? 0 : (data[0] * 257u + data[size - 1]) % (size + 1);
  static const std::string file = dir + "/doc.json";
  const size_t pad = (size_t{1} << 16) - cut;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << std::string(pad, ' ') << text;
  }
  ph::Document checked;
  std::string file_error;
  const bool file_ok = ph::check_document(file, &checked, &file_error);
  check(parsed == file_ok);
  if (!parsed) {
    // The same message with the file's path; a file refused as a whole
    // may be named otherwise (its first bytes are now blanks).
    check(file_error.rfind(file + ":", 0) == 0);
    check(without_padding(file_error.substr(file.size()), pad) == without_padding(error.substr(8), 0) ||
          whole_file_refusal(error, "doc.json"));
    return 0;
  }
  same_settings(doc, checked);
  check(checked.page_count == doc.pages.size());
  size_t page = 0;
  const bool reread = ph::read_document_pages(
      checked,
      [&](ph::Page& p) {
        check(page < doc.pages.size());
        same_page(p, doc.pages[page]);
        ++page;
        return true;
      },
      &file_error);
  check(reread && page == doc.pages.size());
  check(!doc.pages.empty());
  for (const auto& [name, value] : doc.devmode) check(ph::find_devmode_field(name) != nullptr);
  for (const auto& p : doc.pages) {
    for (const auto& op : p.ops) {
      for (const auto& pt : op.points) check_point(pt);
      for (const auto& r : op.rects)
        for (double v : r) check(std::isfinite(v) && std::fabs(v) <= 100000);
      for (const auto& step : op.steps)
        for (const auto& pt : step.points) check_point(pt);
      check(op.rop <= 0xFFFF);
    }
  }
  return 0;
}
