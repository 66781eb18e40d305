#include "pdl_render.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string_view>

#include "pdl_decode.h"
#include "run_length_decode.h"
#include "win/endian.h"

namespace morva::tools {

namespace {

struct Fault {
  std::size_t offset;
  std::string text;
  bool truncated = false;  // the operator's data is missing: the decoder's fault says why
};

std::string Hex(std::size_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%zX", v);
  return b;
}

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// The operands of one decoded operator, read in order.
class Operands {
 public:
  Operands(const PdlItem& it, const std::uint8_t* data) : it_(it), data_(data) {}
  double Num() {
    const PdlValue& v = Next();
    if (v.kind == PdlValue::Bytes) throw Fault{it_.offset, it_.text + ": a byte run where a number belongs"};
    if (v.kind == PdlValue::Int) return static_cast<double>(v.i);
    const double d = v.f;
    if (!std::isfinite(d) || std::fabs(d) > 1e9) throw Fault{v.offset, it_.text + ": real number out of range"};
    return d;
  }
  long Int() { return static_cast<long>(Num()); }
  std::pair<const std::uint8_t*, std::size_t> Bytes() {
    const PdlValue& v = Next();
    if (v.kind != PdlValue::Bytes) throw Fault{it_.offset, it_.text + ": a number where a byte run belongs"};
    return {data_ + v.offset, static_cast<std::size_t>(v.i)};
  }
  // A colour operand: the space byte, then one or three components (bytes,
  // or reals in the real form).
  Rgb Colour(bool reals) {
    const long space = Int();
    const double k = reals ? 1.0 : 1.0 / 255.0;
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    if (space == 4) {
      Rgb c;
      c.r = clamp(Num() * k);
      c.g = clamp(Num() * k);
      c.b = clamp(Num() * k);
      return c;
    }
    const double g = clamp(Num() * k);
    return {g, g, g};
  }
  bool Left() const { return i_ < it_.operands.size(); }

 private:
  const PdlValue& Next() {
    if (i_ >= it_.operands.size()) throw Fault{it_.offset, it_.text + " has fewer operands than its layout", true};
    return it_.operands[i_++];
  }
  const PdlItem& it_;
  const std::uint8_t* data_;
  std::size_t i_ = 0;
};

// A pen or brush as the printer keeps it.
struct Paint {
  enum Kind { kSolid, kHatch, kMono, kColour } kind = kSolid;
  Rgb colour;
  int style = 2;
  double ox = 0, oy = 0;
  int w = 0, h = 0;
  std::vector<std::uint8_t> bits;  // mono: 1-bit rows; colour: RGB pixels
};

struct Background {
  bool opaque = false;
  Rgb colour{1, 1, 1};
};

struct GlyphRecord {
  bool bitmap = true;
  bool compressed = false;
  double ox = 0, oy = 0;
  int w = 0, h = 0, row = 0;
  std::vector<std::uint8_t> bits;
  std::vector<std::pair<double, double>> points;
  std::vector<std::uint8_t> commands;
};

// What a raster operation does to the page, in cairo's terms.
struct RopEffect {
  bool skip = false;                 // leaves the page as it is
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  int colour = 0;                    // 0 the paint's own, 1 black, 2 white, 3 the paint inverted
  bool approximate = false;
};

RopEffect BinaryRop(long code) {
  switch (code) {
    case 1: return {false, CAIRO_OPERATOR_OVER, 1};
    case 4: return {false, CAIRO_OPERATOR_OVER, 3};
    case 6: return {false, CAIRO_OPERATOR_DIFFERENCE, 2};
    case 7: return {false, CAIRO_OPERATOR_DIFFERENCE, 0};
    case 9: return {false, CAIRO_OPERATOR_MULTIPLY, 0};
    case 11: return {true};
    case 13: return {};
    case 15: return {false, CAIRO_OPERATOR_LIGHTEN, 0};
    case 16: return {false, CAIRO_OPERATOR_OVER, 2};
    default: return {false, CAIRO_OPERATOR_OVER, 0, true};
  }
}

// A ternary code as it acts where the source (or the pattern alone) paints.
RopEffect TernaryRop(long code) {
  switch (code & 0xFF) {
    case 0x00: return {false, CAIRO_OPERATOR_OVER, 1};
    case 0xFF: return {false, CAIRO_OPERATOR_OVER, 2};
    case 0xAA: return {true};
    case 0x55: return {false, CAIRO_OPERATOR_DIFFERENCE, 2};
    case 0xCC: case 0xF0: case 0xB8: case 0xE2: return {};
    case 0x33: case 0x0F: return {false, CAIRO_OPERATOR_OVER, 3};
    case 0x88: case 0xA0: case 0xC0: return {false, CAIRO_OPERATOR_MULTIPLY, 0};
    case 0xEE: case 0xFA: case 0xFC: return {false, CAIRO_OPERATOR_LIGHTEN, 0};
    case 0x66: case 0x5A: case 0x3C: return {false, CAIRO_OPERATOR_DIFFERENCE, 0};
    default: return {false, CAIRO_OPERATOR_OVER, 0, true};
  }
}

// Built-in paper sizes by page-begin paper code (millimetres).
const std::map<int, std::pair<double, double>>& BuiltinPapers() {
  static const std::map<int, std::pair<double, double>> kPapers = {
      {1, {215.9, 279.4}}, {2, {215.9, 279.4}}, {3, {279.4, 431.8}}, {5, {215.9, 355.6}},
      {7, {184.15, 266.7}}, {8, {297, 420}},   {9, {210, 297}},      {11, {148, 210}},
      {12, {250, 353}},    {13, {182, 257}},   {70, {105, 148}},
  };
  return kPapers;
}

cairo_surface_t* NewImage(cairo_format_t format, int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(format, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
struct PatternFree {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Pattern = std::unique_ptr<cairo_pattern_t, PatternFree>;

// libjpeg errors end the decoding through a jump back to the caller.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

class Renderer {
 public:
  Renderer(const std::uint8_t* data, std::size_t size, const PdlRenderOptions& opt, PdlRenderResult* r)
      : data_(data), size_(size), opt_(opt), r_(r) {}

  ~Renderer() {
    ClosePage();
    for (FT_Face f : faces_)
      if (f) FT_Done_Face(f);
    if (ft_) FT_Done_FreeType(ft_);
  }

  void Run() {
    PdlDecodeResult d = DecodeSpoolFile(data_, size_);
    auto& items = d.items;
    // An operator cut short by the fault keeps no length; it is not drawn.
    bool cut_page_begin = false;  // the fault lies in the operator that begins the next page
    while (!d.ok && !items.empty() && items.back().length == 0 &&
           (items.back().kind == PdlItem::Operator || items.back().kind == PdlItem::Glyph)) {
      cut_page_begin = items.back().kind == PdlItem::Operator && items.back().text == "Ec";
      items.pop_back();
    }
    items_ = &items;
    try {
      for (k_ = 0; k_ < items.size(); ++k_) {
        Item(items[k_]);
        if (opt_.max_pages && r_->pages.size() >= opt_.max_pages) {
          r_->ok = true;
          return;
        }
      }
      if (!d.ok) throw Fault{d.error_offset, d.error};
      if (page_open_) throw Fault{size_, "the file ends inside a page", true};
      r_->ok = true;
    } catch (const Fault& f) {
      Fault fault = f;
      if (f.truncated && !d.ok) fault = Fault{d.error_offset, d.error};
      r_->ok = false;
      r_->error_offset = fault.offset;
      const bool in_page = page_open_ || (cut_page_begin && fault.offset == d.error_offset);
      r_->error_page = page_open_ ? page_number_ : in_page ? page_number_ + 1 : 0;
      std::string where = in_page        ? "page " + std::to_string(r_->error_page)
                          : page_number_ ? "after page " + std::to_string(page_number_)
                                         : "before the first page";
      r_->error = where + ", offset " + std::to_string(fault.offset) + " (" + Hex(fault.offset) + "): " + fault.text;
    }
    ClosePage();
  }

 private:
  // ---- items ----

  void Item(const PdlItem& it) {
    switch (it.kind) {
      case PdlItem::VersionLine:
        if (it.text.rfind("%QZVKM-", 0) == 0) {
          ++job_;
          glyphs_.clear();
          palette_.clear();
        }
        return;
      case PdlItem::HeaderLine: {
        // The job's orientation turns the page space of every page that does
        // not give its own.
        if (it.text.find("ORIENTATION=LANDSCAPE") != std::string::npos) job_landscape_ = true;
        if (it.text.find("ORIENTATION=PORTRAIT") != std::string::npos) job_landscape_ = false;
        auto at = it.text.find("RESOLUTION=");
        if (at != std::string::npos && opt_.device_dpi <= 0) {
          double v = std::atof(it.text.c_str() + at + 11);
          if (v >= 50 && v <= 4800) device_dpi_ = v;
        }
        return;
      }
      case PdlItem::EojLine:
        // The next job's header gives its own orientation and resolution.
        job_landscape_ = false;
        device_dpi_ = 600;
        return;
      case PdlItem::Operator: Operator(it); return;
      default: return;
    }
  }

  // The data items after the current operator (and its glyph record).
  std::vector<std::pair<const std::uint8_t*, std::size_t>> DataAfter(std::size_t want) {
    std::vector<std::pair<const std::uint8_t*, std::size_t>> out;
    for (std::size_t j = k_ + 1; j < items_->size() && (*items_)[j].kind == PdlItem::Data; ++j)
      out.push_back({data_ + (*items_)[j].offset, (*items_)[j].length});
    if (out.size() < want) throw Fault{(*items_)[k_].offset, (*items_)[k_].text + " without its data", true};
    return out;
  }

  const PdlItem* GlyphAfter() {
    std::size_t j = k_ + 1;
    if (j < items_->size() && (*items_)[j].kind == PdlItem::Glyph) return &(*items_)[j];
    throw Fault{(*items_)[k_].offset, (*items_)[k_].text + " without its glyph record", true};
  }

  void Note(std::size_t offset, const std::string& text) {
    if (noted_.insert(text).second) r_->notes.push_back({offset, page_number_, text});
  }

  void Check(const PdlItem& it) {
    if (cr_ && cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
      throw Fault{it.offset, it.text + ": " + cairo_status_to_string(cairo_status(cr_))};
  }

  // ---- pages ----

  double DeviceDpi() const { return opt_.device_dpi > 0 ? opt_.device_dpi : device_dpi_; }

  void BeginPage(const PdlItem& it, Operands& o) {
    if (page_open_) {
      Note(it.offset, "a page begins before the previous one ended; the previous page is kept as drawn");
      FinishPage();
    }
    grey_page_ = o.Int() == 1;  // colour byte: 1 a page printed in grey, 3 in colour
    o.Int();                    // source
    const long code = o.Int();
    if (code == 0x51) {
      paper_w_ = o.Num();
      paper_h_ = o.Num();
    } else {
      auto from = [&](const std::map<int, std::pair<double, double>>& m) {
        auto f = m.find(static_cast<int>(code));
        if (f == m.end()) return false;
        paper_w_ = f->second.first;
        paper_h_ = f->second.second;
        return true;
      };
      if (!from(opt_.paper_mm) && !from(BuiltinPapers())) {
        Note(it.offset, "paper code " + std::to_string(code) + " has no known size; drawn on A4");
        paper_w_ = 210;
        paper_h_ = 297;
      }
    }
    page_open_ = true;
    ++page_number_;
    page_offset_ = it.offset;
    orientation_ = job_landscape_ ? 3 : 1;
    st_ = State{};
  }

  // The page's canvas, made at its first drawing (after the orientation).
  void Canvas(const PdlItem& it) {
    if (!page_open_) throw Fault{it.offset, it.text + " outside a page"};
    if (cr_) return;
    const double scale = opt_.dpi / 25.4;
    // A landscape page (orientation 3 or 4) has its long side across.
    const bool across = orientation_ == 3 || orientation_ == 4;
    const double w = (across ? paper_h_ : paper_w_) * scale, h = (across ? paper_w_ : paper_h_) * scale;
    page_h_px_ = h;
    if (!(w >= 1 && h >= 1) || w * h > static_cast<double>(opt_.max_pixels))
      throw Fault{page_offset_, "page of " + std::to_string(paper_w_) + " x " + std::to_string(paper_h_) +
                                    " mm is too large or empty"};
    width_ = static_cast<int>(std::lround(w));
    height_ = static_cast<int>(std::lround(h));
    surface_ = NewImage(CAIRO_FORMAT_RGB24, width_, height_);
    if (!surface_) throw Fault{page_offset_, "no memory for the page"};
    cr_ = cairo_create(surface_);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    ApplyMatrix();
  }

  void FinishPage() {
    RenderedPage p;
    p.number = page_number_;
    p.job = job_;
    p.offset = page_offset_;
    p.orientation = orientation_;
    p.grey = grey_page_;
    if (cr_) {
      cairo_surface_flush(surface_);
      p.width = width_;
      p.height = height_;
      const unsigned char* px = cairo_image_surface_get_data(surface_);
      const int stride = cairo_image_surface_get_stride(surface_);
      p.rgb.resize(static_cast<std::size_t>(width_) * height_ * 3);
      for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(px + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint8_t* o = p.rgb.data() + static_cast<std::size_t>(y) * width_ * 3;
        for (int x = 0; x < width_; ++x) {
          std::uint8_t r = static_cast<std::uint8_t>(row[x] >> 16), g = static_cast<std::uint8_t>(row[x] >> 8),
                       b = static_cast<std::uint8_t>(row[x]);
          if (grey_page_) r = g = b = static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
          o[3 * x] = r, o[3 * x + 1] = g, o[3 * x + 2] = b;
        }
      }
    }
    r_->pages.push_back(std::move(p));
    ClosePage();
  }

  void ClosePage() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
    page_open_ = false;
  }

  // The page's transformation matrix, then the page space (points from the
  // sheet's bottom-left corner, y upwards) to picture pixels.
  void ApplyMatrix() {
    cairo_matrix_t base, m, out;
    const double k = opt_.dpi / 72.0;
    cairo_matrix_init(&base, k, 0, 0, -k, 0, page_h_px_);
    cairo_matrix_init(&m, st_.ctm[0], st_.ctm[1], st_.ctm[2], st_.ctm[3], st_.ctm[4], st_.ctm[5]);
    cairo_matrix_multiply(&out, &m, &base);
    cairo_set_matrix(cr_, &out);
  }

  // ---- paint ----

  // Sets the source and operator for painting with the pen (1) or the brush
  // (2); false when the raster operation leaves the page as it is.
  bool SetSource(int target, std::size_t offset) {
    const Paint& p = target == 1 ? st_.pen : st_.brush;
    const Background& bg = target == 1 ? st_.pen_back : st_.brush_back;
    RopEffect e = st_.rop_kind == 1 ? BinaryRop(st_.rop_code) : TernaryRop(st_.rop_code);
    if (e.approximate) Note(offset, "raster operation " + std::to_string(st_.rop_kind) + "/" + Hex(st_.rop_code) + " drawn as a copy");
    if (e.skip) return false;
    cairo_set_operator(cr_, e.op);
    if (e.colour == 1) {
      cairo_set_source_rgb(cr_, 0, 0, 0);
      return true;
    }
    if (e.colour == 2) {
      cairo_set_source_rgb(cr_, 1, 1, 1);
      return true;
    }
    const bool invert = e.colour == 3;
    auto put = [invert](Rgb c) { return invert ? Rgb{1 - c.r, 1 - c.g, 1 - c.b} : c; };
    if (p.kind == Paint::kSolid) {
      Rgb c = put(p.colour);
      cairo_set_source_rgb(cr_, c.r, c.g, c.b);
      return true;
    }
    Pattern pat = BrushPattern(p, bg, put);
    if (!pat) {
      Rgb c = put(p.colour);
      cairo_set_source_rgb(cr_, c.r, c.g, c.b);
      return true;
    }
    cairo_set_source(cr_, pat.get());
    return true;
  }

  template <typename Put>
  Pattern BrushPattern(const Paint& p, const Background& bg, Put put) {
    Surface s;
    cairo_matrix_t m;
    if (p.kind == Paint::kHatch) {
      // A hatch cell of a twelfth of an inch, drawn at the picture's resolution.
      const double cell = DeviceDpi() / 12;
      const int n = std::max(4, static_cast<int>(std::lround(cell * opt_.dpi / DeviceDpi())));
      s.reset(NewImage(CAIRO_FORMAT_ARGB32, n, n));
      if (!s) return nullptr;
      cairo_t* c = cairo_create(s.get());
      if (bg.opaque) {
        Rgb b = put(bg.colour);
        cairo_set_source_rgb(c, b.r, b.g, b.b);
        cairo_paint(c);
      }
      Rgb f = put(p.colour);
      cairo_set_source_rgb(c, f.r, f.g, f.b);
      cairo_set_line_width(c, 1);
      const double mid = n / 2.0 + 0.5 - 1;
      const int st = p.style;
      if (st == 2 || st == 6) cairo_move_to(c, 0, mid), cairo_line_to(c, n, mid);
      if (st == 3 || st == 6) cairo_move_to(c, mid, 0), cairo_line_to(c, mid, n);
      if (st == 4 || st == 7) cairo_move_to(c, 0, n), cairo_line_to(c, n, 0);
      if (st == 5 || st == 7) cairo_move_to(c, 0, 0), cairo_line_to(c, n, n);
      if (st < 2 || st > 7) cairo_move_to(c, 0, mid), cairo_line_to(c, n, mid);
      cairo_stroke(c);
      cairo_destroy(c);
      cairo_matrix_t t, sc;
      cairo_matrix_init_translate(&t, -p.ox, -p.oy);
      cairo_matrix_init_scale(&sc, n / cell, n / cell);
      cairo_matrix_multiply(&m, &t, &sc);
    } else {
      if (p.w <= 0 || p.h <= 0) return nullptr;
      s.reset(NewImage(CAIRO_FORMAT_ARGB32, p.w, p.h));
      if (!s) return nullptr;
      cairo_surface_flush(s.get());
      unsigned char* px = cairo_image_surface_get_data(s.get());
      const int stride = cairo_image_surface_get_stride(s.get());
      const std::size_t row = (static_cast<std::size_t>(p.w) + 7) / 8;
      for (int y = 0; y < p.h; ++y) {
        auto* o = reinterpret_cast<std::uint32_t*>(px + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < p.w; ++x) {
          Rgb c;
          bool show = true;
          if (p.kind == Paint::kMono) {
            const bool set = (p.bits[y * row + x / 8] >> (7 - x % 8)) & 1;
            c = set ? p.colour : bg.colour;
            show = set || bg.opaque;
          } else {
            const std::uint8_t* q = &p.bits[(static_cast<std::size_t>(y) * p.w + x) * 3];
            c = {q[0] / 255.0, q[1] / 255.0, q[2] / 255.0};
          }
          c = put(c);
          o[x] = show ? 0xFF000000u | static_cast<std::uint32_t>(std::lround(c.r * 255)) << 16 |
                            static_cast<std::uint32_t>(std::lround(c.g * 255)) << 8 |
                            static_cast<std::uint32_t>(std::lround(c.b * 255))
                      : 0;
        }
      }
      cairo_surface_mark_dirty(s.get());
      cairo_matrix_init_translate(&m, -p.ox, -p.oy);
    }
    Pattern pat(cairo_pattern_create_for_surface(s.get()));
    cairo_pattern_set_extend(pat.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat.get(), CAIRO_FILTER_NEAREST);
    cairo_pattern_set_matrix(pat.get(), &m);
    return pat;
  }

  void LineState() {
    double w = st_.line_width;
    // A line of width 0 or thinner than a picture pixel is drawn one pixel wide.
    double ux = 1, uy = 0;
    cairo_device_to_user_distance(cr_, &ux, &uy);
    const double pixel = std::hypot(ux, uy);
    cairo_set_line_width(cr_, std::max(w, pixel));
    cairo_set_line_cap(cr_, st_.cap == 2 ? CAIRO_LINE_CAP_ROUND : st_.cap == 3 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, st_.join == 2 ? CAIRO_LINE_JOIN_ROUND : st_.join == 3 ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr_, std::max(1.0, st_.miter));
    double sum = 0;
    for (double d : st_.dash) sum += d;
    if (st_.dash.empty() || sum <= 0)
      cairo_set_dash(cr_, nullptr, 0, 0);
    else
      cairo_set_dash(cr_, st_.dash.data(), static_cast<int>(st_.dash.size()), st_.dash_offset);
  }

  // Paints the current path with the paint mode: 1 stroke, 2 fill, 3 both.
  void PaintPath(const PdlItem& it) {
    cairo_set_fill_rule(cr_, st_.fill_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    const int mode = st_.paint_mode;
    if (mode == 2 || mode == 3) {
      cairo_save(cr_);
      if (SetSource(2, it.offset)) cairo_fill_preserve(cr_);
      cairo_restore(cr_);
    }
    if (mode == 1 || mode == 3) {
      cairo_save(cr_);
      LineState();
      if (SetSource(1, it.offset)) cairo_stroke_preserve(cr_);
      cairo_restore(cr_);
    }
    if (mode < 1 || mode > 3) Note(it.offset, "paint mode " + std::to_string(mode) + " paints nothing");
    cairo_new_path(cr_);
  }

  // ---- operators ----

  void Operator(const PdlItem& it) {
    Operands o(it, data_);
    const std::string& n = it.text;
    if (n == "Ec") return BeginPage(it, o);
    if (n == "ED") {
      if (!page_open_) throw Fault{it.offset, n + " without a page begin"};
      Canvas(it);
      return FinishPage();
    }
    if (n == "AA") {
      const long a = o.Int(), b = o.Int();
      orientation_ = a == 1 ? 1 : a == -1 ? 2 : b == 1 ? 3 : 4;
      if (cr_) Note(it.offset, "orientation set after the page's first drawing");
      return;
    }
    // Job framing and values with no picture of their own.
    static const std::set<std::string, std::less<>> kNoPicture = {"AI", "FF", "EA", "EB", "EE", "EF", "Eg",
                                                                  "EH", "EP", "FA", "FB", "FC", "FE", "FH", "FI"};
    if (kNoPicture.count(n)) return;
    // Graphics state kept across the page.
    if (n == "AD" || n == "Ad") return void(st_.line_width = std::fabs(o.Num()));
    if (n == "AE") return void(st_.cap = static_cast<int>(o.Int()));
    if (n == "AF") return void(st_.join = static_cast<int>(o.Int()));
    if (n == "AG" || n == "Ag") return void(st_.miter = o.Num());
    if (n == "AH" || n == "Ah") {
      st_.dash.clear();
      if (o.Int() == 6) {
        st_.dash_offset = o.Num();
        const long count = o.Int();
        for (long i = 0; i < count; ++i) st_.dash.push_back(std::fabs(o.Num()));
      }
      return;
    }
    if (n == "AJ") return void(st_.fill_rule = static_cast<int>(o.Int()));
    if (n == "AK") return void(st_.paint_mode = static_cast<int>(o.Int()));
    if (n == "AL") {
      st_.rop_kind = static_cast<int>(o.Int());
      st_.rop_code = o.Int();
      return;
    }
    if (n == "AM") {
      const long target = o.Int();
      Paint p;
      p.colour = o.Colour(false);
      SetPaint(target, p);
      return;
    }
    if (n == "AN" || n == "An") {
      Paint p;
      p.kind = Paint::kHatch;
      p.ox = o.Num();
      p.oy = o.Num();
      const long target = o.Int();
      p.colour = o.Colour(n == "An");
      p.style = static_cast<int>(o.Int());
      SetPaint(target, p);
      return;
    }
    if (n == "AO" || n == "Ao") {
      Paint p;
      p.kind = Paint::kMono;
      p.ox = o.Num();
      p.oy = o.Num();
      const long target = o.Int();
      p.colour = o.Colour(n == "Ao");
      o.Int();
      p.w = static_cast<int>(o.Int());
      p.h = static_cast<int>(o.Int());
      auto [bytes, len] = o.Bytes();
      if (len < (static_cast<std::size_t>(p.w) + 7) / 8 * p.h || static_cast<double>(p.w) * p.h > 1e7)
        throw Fault{it.offset, n + ": a " + std::to_string(p.w) + " x " + std::to_string(p.h) + " pattern in " +
                                   std::to_string(len) + " bytes"};
      p.bits.assign(bytes, bytes + len);
      SetPaint(target, p);
      return;
    }
    if (n == "AP") return ColourPattern(it, o);
    if (n == "AQ") {
      const long target = o.Int();
      Background b;
      b.opaque = o.Int() == 1;
      b.colour = o.Colour(false);
      if (target == 1 || target == 3) st_.pen_back = b;
      if (target == 2 || target == 3) st_.brush_back = b;
      return;
    }
    if (n == "AV") {
      const long format = o.Int();
      o.Int();
      o.Int();
      o.Int();
      auto [bytes, len] = o.Bytes();
      palette_.assign(bytes, bytes + len);
      palette_rgb_ = format == 11;
      return;
    }
    if (n == "Aa") {
      double m[6];
      for (double& v : m) v = o.Num();
      if (std::fabs(m[0] * m[3] - m[1] * m[2]) < 1e-12) {
        Note(it.offset, "a transformation matrix without an inverse is ignored");
        return;
      }
      std::copy(m, m + 6, st_.ctm);
      if (cr_) ApplyMatrix();
      return;
    }
    if (n == "DA") return void(st_.font_code = o.Int());
    if (n == "Db") {
      for (double& v : st_.text_matrix) v = o.Num();
      return;
    }
    if (n == "DH" || n == "DL") {
      std::uint64_t address = static_cast<std::uint64_t>(o.Int()) * (n == "DL" ? 64 : 1);
      glyphs_[address] = ReadGlyph(*GlyphAfter());
      return;
    }
    // Everything below draws.
    if (!page_open_) {
      if (n == "BA" || n == "AR") return;
      throw Fault{it.offset, n + " outside a page"};
    }
    Canvas(it);
    Draw(it, o);
    Check(it);
  }

  void SetPaint(long target, const Paint& p) {
    if (target == 1 || target == 3) st_.pen = p;
    if (target == 2 || target == 3) st_.brush = p;
  }

  void ColourPattern(const PdlItem& it, Operands& o) {
    Paint p;
    p.kind = Paint::kColour;
    p.ox = o.Num();
    p.oy = o.Num();
    const long target = o.Int();
    const long space = o.Int();
    o.Int();
    p.w = static_cast<int>(o.Int());
    p.h = static_cast<int>(o.Int());
    o.Int();
    o.Int();
    auto [bytes, len] = o.Bytes();
    const std::size_t px = static_cast<std::size_t>(p.w) * p.h;
    const std::size_t per = space == 4 ? 3 : 1;
    if (px > 10000000u || len < px * per) throw Fault{it.offset, "AP: " + std::to_string(len) + " bytes for a " + std::to_string(p.w) +
                                                   " x " + std::to_string(p.h) + " pattern"};
    p.bits.resize(px * 3);
    for (std::size_t i = 0; i < px; ++i)
      for (int c = 0; c < 3; ++c) p.bits[i * 3 + c] = bytes[i * per + (per == 3 ? c : 0)];
    SetPaint(target, p);
  }

  void Draw(const PdlItem& it, Operands& o) {
    const std::string& n = it.text;
    if (n == "AR") return cairo_reset_clip(cr_);
    if (n == "AB" || n == "Ab") {
      const double l = o.Num(), t = o.Num(), r = o.Num(), b = o.Num();
      // A printer clips whole device pixels: an edge of the clip that
      // cuts a pixel does not fade what is drawn at it.
      cairo_new_path(cr_);
      cairo_rectangle(cr_, std::min(l, r), std::min(t, b), std::fabs(r - l), std::fabs(b - t));
      const cairo_antialias_t antialias = cairo_get_antialias(cr_);
      cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
      cairo_clip(cr_);
      cairo_set_antialias(cr_, antialias);
      return;
    }
    if (n == "AC") {
      cairo_set_fill_rule(cr_, st_.fill_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      cairo_clip(cr_);
      return;
    }
    if (n == "BA") return cairo_new_path(cr_);
    if (n == "BB" || n == "Bb") {
      const double x = o.Num(), y = o.Num();
      return cairo_move_to(cr_, x, y);
    }
    if (n == "BP" || n == "Bp") {
      const long count = o.Int();
      for (long i = 0; i < count; ++i) {
        const double x = o.Num(), y = o.Num();
        LineTo(x, y);
      }
      return;
    }
    if (n == "B0") {
      const long count = o.Int();
      for (long i = 0; i < count; ++i) {
        const double dx = o.Num(), dy = o.Num();
        double x = 0, y = 0;
        if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x, &y);
        LineTo(x + dx, y + dy);
      }
      return;
    }
    if (n == "BU" || n == "Bu") {
      const long count = o.Int();
      for (long i = 0; i < count; ++i) {
        double p[6];
        for (double& v : p) v = o.Num();
        if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, p[0], p[1]);
        cairo_curve_to(cr_, p[0], p[1], p[2], p[3], p[4], p[5]);
      }
      return;
    }
    if (n == "BC") return cairo_close_path(cr_);
    if (n == "BD") return PaintPath(it);
    if (n == "CG" || n == "Cg") {
      const double l = o.Num(), t = o.Num(), r = o.Num(), b = o.Num();
      cairo_new_path(cr_);
      cairo_rectangle(cr_, std::min(l, r), std::min(t, b), std::fabs(r - l), std::fabs(b - t));
      return PaintPath(it);
    }
    if (n == "Cc") {
      const double cx = o.Num(), cy = o.Num(), rx = o.Num(), ry = o.Num(), a0 = o.Num(), a1 = o.Num();
      cairo_new_path(cr_);
      if (rx > 0 && ry > 0) {
        cairo_save(cr_);
        cairo_translate(cr_, cx, cy);
        cairo_scale(cr_, rx, ry);
        if (std::fabs(a1 - a0) >= 360)
          cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
        else
          cairo_arc(cr_, 0, 0, 1, a0 * M_PI / 180, a1 * M_PI / 180);
        cairo_close_path(cr_);
        cairo_restore(cr_);
      }
      return PaintPath(it);
    }
    if (n == "Cq") return Image(it, o);
    if (n == "Cp") return Stencil(it, o);
    if (n == "DI" || n == "DM" || n == "Di" || n == "Dm") {
      const double x = o.Num(), y = o.Num();
      const std::uint64_t address = static_cast<std::uint64_t>(o.Int()) * (n == "DM" || n == "Dm" ? 64 : 1);
      auto g = glyphs_.find(address);
      if (g == glyphs_.end()) throw Fault{it.offset, n + ": no glyph was downloaded at address " + std::to_string(address)};
      return DrawGlyph(it, g->second, x, y);
    }
    if (n == "DE" || n == "De") {
      const double x = o.Num(), y = o.Num();
      GlyphRecord g = ReadGlyph(*GlyphAfter());
      return DrawGlyph(it, g, x, y);
    }
    if (n == "DF" || n == "Df") {
      const double x = o.Num(), y = o.Num();
      o.Int();
      const long flags = o.Int();
      const long count = o.Int();
      std::vector<double> values;
      if (flags & 3)
        for (long i = 0; i < count; ++i) values.push_back(o.Num());
      const std::size_t places = (flags & 3) == 3 ? values.size() / 2 : values.size();
      GlyphRecord g = ReadGlyph(*GlyphAfter());
      DrawGlyph(it, g, x, y);
      for (std::size_t i = 0; i < places; ++i) {
        const double dx = (flags & 1) ? values[i] : 0;
        const double dy = (flags & 2) ? values[(flags & 1) ? places + i : i] : 0;
        DrawGlyph(it, g, x + dx, y + dy);
      }
      return;
    }
    if (n == "DC" || n == "Dc" || n == "DD" || n == "Dd" || n == "BX" || n == "BY") return DeviceText(it, o);
    r_->unknown.push_back({it.offset, page_number_, n});
  }

  void LineTo(double x, double y) {
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, x, y);
    cairo_line_to(cr_, x, y);
  }

  // ---- images ----

  // The pixels of an image as an opaque cairo surface, or null with a note
  // when they are coded by a method the renderer cannot read.
  Surface ImagePixels(const PdlItem& it, long format, long bpc, long method, long w, long h,
                      const std::vector<std::uint8_t>& own_palette, const std::uint8_t* data, std::size_t len) {
    std::vector<std::uint8_t> decoded;
    const std::uint8_t* px = data;
    std::size_t have = len;
    long bits = format == 4 ? 24 : bpc;
    if (method == 4 || format == 5) return Jpeg(it, data, len, w, h);
    if (method == 8) {
      std::string why;
      std::size_t at = 0;
      if (format == 4) bits = 24;
      else if (bpc != 8) throw Fault{it.offset, "Cq: run-length code of " + std::to_string(bpc) + "-bit data"};
      if (!DecodeRunLengthImage(data, len, static_cast<unsigned>(w), static_cast<unsigned>(h), bits == 24 ? 24 : 8,
                                &decoded, &why, &at))
        throw Fault{static_cast<std::size_t>(data - data_) + at, "Cq: run-length image data: " + why};
      px = decoded.data();
      have = decoded.size();
    } else if (method != 1) {
      Note(it.offset, "image coded by the outside coder (method " + std::to_string(method) + ") is not drawn");
      return nullptr;
    }
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24)
      throw Fault{it.offset, "Cq: " + std::to_string(bits) + " bits per pixel"};
    const std::size_t row = (static_cast<std::size_t>(w) * bits + 7) / 8;
    if (have < row * h)
      throw Fault{it.offset, "Cq: " + std::to_string(have) + " data bytes for " + std::to_string(h) + " rows of " +
                                 std::to_string(row)};
    const std::vector<std::uint8_t>& pal = format == 15 ? palette_ : own_palette;
    const bool pal_rgb = format == 15 ? palette_rgb_ : format == 11;
    const bool indexed = format == 10 || format == 11 || format == 15;
    if (!indexed && format != 3 && format != 4)
      throw Fault{it.offset, "Cq: image format " + std::to_string(format)};
    Surface s(NewImage(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h)));
    if (!s) throw Fault{it.offset, "Cq: no memory for the image"};
    cairo_surface_flush(s.get());
    unsigned char* out = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    const std::size_t entries = pal.size() / (pal_rgb ? 3 : 1);
    for (long y = 0; y < h; ++y) {
      const std::uint8_t* in = px + row * y;
      auto* o = reinterpret_cast<std::uint32_t*>(out + y * stride);
      for (long x = 0; x < w; ++x) {
        std::uint32_t r, g, b;
        if (bits == 24) {
          r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
        } else {
          const std::size_t bit = static_cast<std::size_t>(x) * bits;
          const std::uint32_t v = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          if (!indexed) {
            r = g = b = v;
          } else if (v < entries) {
            const std::uint8_t* e = &pal[v * (pal_rgb ? 3 : 1)];
            r = e[0], g = pal_rgb ? e[1] : e[0], b = pal_rgb ? e[2] : e[0];
          } else {
            throw Fault{it.offset, "Cq: palette index " + std::to_string(v) + " beyond its " + std::to_string(entries) +
                                       " entries"};
          }
        }
        o[x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
  }

  Surface Jpeg(const PdlItem& it, const std::uint8_t* data, std::size_t len, long w, long h) {
    jpeg_decompress_struct c{};
    JpegError e{};
    c.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = JpegErrorExit;
    e.mgr.emit_message = JpegQuiet;
    Surface s;
    std::vector<std::uint8_t> line;
    if (setjmp(e.jump)) {
      jpeg_destroy_decompress(&c);
      throw Fault{it.offset, std::string("Cq: JPEG data: ") + e.message};
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, static_cast<unsigned long>(len));
    jpeg_read_header(&c, TRUE);
    if (static_cast<double>(c.image_width) * c.image_height > static_cast<double>(opt_.max_pixels)) {
      jpeg_destroy_decompress(&c);
      throw Fault{it.offset, "Cq: JPEG image too large"};
    }
    const bool grey = c.num_components == 1;
    c.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&c);
    if (static_cast<long>(c.output_width) != w || static_cast<long>(c.output_height) != h)
      Note(it.offset, "JPEG picture size differs from the image's; drawn at the JPEG's size");
    s.reset(NewImage(CAIRO_FORMAT_RGB24, static_cast<int>(c.output_width), static_cast<int>(c.output_height)));
    if (!s) {
      jpeg_destroy_decompress(&c);
      throw Fault{it.offset, "Cq: no memory for the image"};
    }
    cairo_surface_flush(s.get());
    unsigned char* out = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    line.resize(static_cast<std::size_t>(c.output_width) * c.output_components);
    while (c.output_scanline < c.output_height) {
      JSAMPROW rows[1] = {line.data()};
      const JDIMENSION y = c.output_scanline;
      jpeg_read_scanlines(&c, rows, 1);
      auto* o = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * stride);
      for (JDIMENSION x = 0; x < c.output_width; ++x) {
        std::uint32_t r, g, b;
        if (grey) {
          // Grey pictures are coded inverted.
          r = g = b = 255u - line[x];
        } else {
          r = line[3 * x], g = line[3 * x + 1], b = line[3 * x + 2];
        }
        o[x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    cairo_surface_mark_dirty(s.get());
    return s;
  }

  // An A8 surface from 1-bit rows: alpha where the bit equals `on`.
  Surface BitsMask(const std::uint8_t* bits, long w, long h, bool on) {
    Surface s(NewImage(CAIRO_FORMAT_A8, static_cast<int>(w), static_cast<int>(h)));
    if (!s) return nullptr;
    cairo_surface_flush(s.get());
    unsigned char* out = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    const std::size_t row = (static_cast<std::size_t>(w) + 7) / 8;
    for (long y = 0; y < h; ++y)
      for (long x = 0; x < w; ++x) {
        const bool set = (bits[row * y + x / 8] >> (7 - x % 8)) & 1;
        out[y * stride + x] = set == on ? 255 : 0;
      }
    cairo_surface_mark_dirty(s.get());
    return s;
  }

  // The matrix from the page's units to image pixels: the operator's matrix
  // after moving the image's corner to the origin.
  bool PlacementMatrix(const double m[6], double x, double y, cairo_matrix_t* out) {
    if (std::fabs(m[0] * m[3] - m[1] * m[2]) < 1e-12) return false;
    cairo_matrix_t t, mm;
    cairo_matrix_init_translate(&t, -x, -y);
    cairo_matrix_init(&mm, m[0], m[1], m[2], m[3], m[4], m[5]);
    cairo_matrix_multiply(out, &t, &mm);
    return true;
  }

  void Image(const PdlItem& it, Operands& o) {
    const double x = o.Num(), y = o.Num();
    double m[6];
    for (double& v : m) v = o.Num();
    const long w = o.Int(), h = o.Int();
    std::size_t wanted = 0;
    const bool mask = o.Int() == 2;
    if (mask) o.Int(), o.Int(), ++wanted;
    const bool source = o.Int() == 2;
    long format = 0, bpc = 8, method = 1;
    std::vector<std::uint8_t> own_palette;
    if (source) {
      format = o.Int();
      if (format >= 8 && format <= 11) {
        o.Int();
        o.Int();
        o.Int();
        auto [b, l] = o.Bytes();
        own_palette.assign(b, b + l);
      }
      o.Int();
      bpc = o.Int();
      method = o.Int();
      o.Int();
      ++wanted;
    }
    auto data = DataAfter(wanted);
    if (w <= 0 || h <= 0) return Note(it.offset, "image without pixels");
    if (static_cast<double>(w) * h > static_cast<double>(opt_.max_pixels)) throw Fault{it.offset, "Cq: image too large"};
    if (!source) return Note(it.offset, "image without source data");
    cairo_matrix_t pm;
    if (!PlacementMatrix(m, x, y, &pm)) return Note(it.offset, "image with a matrix without an inverse is not drawn");
    Surface pixels = ImagePixels(it, format, bpc, method, w, h, own_palette, data[mask ? 1 : 0].first,
                                 data[mask ? 1 : 0].second);
    if (!pixels) return;
    Pattern pat(cairo_pattern_create_for_surface(pixels.get()));
    cairo_pattern_set_filter(pat.get(), CAIRO_FILTER_GOOD);
    if (cairo_image_surface_get_width(pixels.get()) != w) {
      // A JPEG of another size: scale it onto the image's pixels.
      cairo_matrix_t sc, out;
      cairo_matrix_init_scale(&sc, cairo_image_surface_get_width(pixels.get()) / static_cast<double>(w),
                              cairo_image_surface_get_height(pixels.get()) / static_cast<double>(h));
      cairo_matrix_multiply(&out, &pm, &sc);
      cairo_pattern_set_matrix(pat.get(), &out);
    } else {
      cairo_pattern_set_matrix(pat.get(), &pm);
    }
    // Where a mask is, its set bits take the foreground operation (low
    // byte) and its clear bits the background one (high byte).
    struct Pass {
      long code;
      bool on;
    };
    std::vector<Pass> passes;
    const bool four = st_.rop_kind == 3;
    if (mask) {
      if (data[0].second < (static_cast<std::size_t>(w) + 7) / 8 * h) throw Fault{it.offset, "Cq: mask shorter than its rows"};
      passes.push_back({four ? (st_.rop_code & 0xFF) : st_.rop_code, true});
      if (four) passes.push_back({(st_.rop_code >> 8) & 0xFF, false});
    } else {
      passes.push_back({st_.rop_kind == 1 ? 0xCC : st_.rop_code, true});
    }
    for (const Pass& p : passes) {
      RopEffect e = TernaryRop(p.code);
      if (e.approximate) Note(it.offset, "raster operation " + Hex(static_cast<std::size_t>(p.code)) + " drawn as a copy");
      if (e.skip) continue;
      cairo_save(cr_);
      cairo_set_operator(cr_, e.op);
      cairo_set_source(cr_, pat.get());
      if (e.colour == 1) cairo_set_source_rgb(cr_, 0, 0, 0);
      if (e.colour == 2) cairo_set_source_rgb(cr_, 1, 1, 1);
      if (mask) {
        Surface ms = BitsMask(data[0].first, w, h, p.on);
        if (!ms) throw Fault{it.offset, "Cq: no memory for the mask"};
        Pattern mp(cairo_pattern_create_for_surface(ms.get()));
        cairo_pattern_set_filter(mp.get(), CAIRO_FILTER_NEAREST);
        cairo_pattern_set_matrix(mp.get(), &pm);
        cairo_mask(cr_, mp.get());
      } else {
        ImageArea(pm, w, h);
        cairo_fill(cr_);
      }
      cairo_restore(cr_);
    }
  }

  // The image's area on the page as the current path.
  void ImageArea(const cairo_matrix_t& to_image, long w, long h) {
    cairo_matrix_t inv = to_image;
    cairo_matrix_invert(&inv);
    const double corners[4][2] = {{0, 0}, {static_cast<double>(w), 0}, {static_cast<double>(w), static_cast<double>(h)},
                                  {0, static_cast<double>(h)}};
    cairo_new_path(cr_);
    for (const auto& c : corners) {
      double px = c[0], py = c[1];
      cairo_matrix_transform_point(&inv, &px, &py);
      cairo_line_to(cr_, px, py);
    }
    cairo_close_path(cr_);
  }

  void Stencil(const PdlItem& it, Operands& o) {
    const double x = o.Num(), y = o.Num();
    const long w = o.Int(), h = o.Int();
    const long polarity = o.Int();
    double m[6];
    for (double& v : m) v = o.Num();
    o.Int();
    auto data = DataAfter(1);
    if (w <= 0 || h <= 0) return Note(it.offset, "stencil without pixels");
    if (static_cast<double>(w) * h > static_cast<double>(opt_.max_pixels)) throw Fault{it.offset, "Cp: stencil too large"};
    if (data[0].second < (static_cast<std::size_t>(w) + 7) / 8 * h) throw Fault{it.offset, "Cp: data shorter than its rows"};
    cairo_matrix_t pm;
    if (!PlacementMatrix(m, x, y, &pm)) return Note(it.offset, "stencil with a matrix without an inverse is not drawn");
    // Polarity 1 paints where the bits are clear, 0 where they are set.
    Surface ms = BitsMask(data[0].first, w, h, polarity == 0);
    if (!ms) throw Fault{it.offset, "Cp: no memory for the stencil"};
    Pattern mp(cairo_pattern_create_for_surface(ms.get()));
    cairo_pattern_set_filter(mp.get(), CAIRO_FILTER_GOOD);
    cairo_pattern_set_matrix(mp.get(), &pm);
    cairo_save(cr_);
    if (SetSource(2, it.offset)) cairo_mask(cr_, mp.get());
    cairo_restore(cr_);
  }

  // ---- glyphs and text ----

  GlyphRecord ReadGlyph(const PdlItem& g) {
    Operands o(g, data_);
    GlyphRecord r;
    const std::uint32_t header = static_cast<std::uint32_t>(o.Int());
    if (header & 0x400000) {
      r.bitmap = true;
      r.compressed = (header & 0x2000000) != 0;
      r.ox = o.Num();
      r.oy = o.Num();
      r.h = static_cast<int>(o.Int());
      r.w = static_cast<int>(o.Int());
      r.row = static_cast<int>(o.Int());
      o.Int();
      auto [b, l] = o.Bytes();
      if (static_cast<double>(r.w) * r.h > static_cast<double>(opt_.max_pixels))
        throw Fault{g.offset, "bitmap glyph of " + std::to_string(r.w) + " x " + std::to_string(r.h) + " pixels"};
      if (!r.compressed) {
        if (static_cast<std::size_t>(r.row) < (static_cast<std::size_t>(r.w) + 7) / 8 ||
            static_cast<std::size_t>(r.row) * r.h > l)
          throw Fault{g.offset, "bitmap glyph rows do not fit its record"};
        r.bits.assign(b, b + static_cast<std::size_t>(r.row) * r.h);
      }
      return r;
    }
    r.bitmap = false;
    const bool reals = (header & 0x200000) != 0;
    const long points = o.Int(), commands = o.Int();
    auto [b, l] = o.Bytes();
    const std::size_t coord = reals ? 8 : 4;
    if (static_cast<std::size_t>(points) * coord + static_cast<std::size_t>(commands + 1) / 2 > l)
      throw Fault{g.offset, "outline glyph points and commands do not fit its record"};
    for (long i = 0; i < points; ++i) {
      const std::uint8_t* p = b + i * coord;
      if (reals) {
        float fx, fy;
        const std::uint32_t bx = load_be32(p), by = load_be32(p + 4);
        std::memcpy(&fx, &bx, 4);
        std::memcpy(&fy, &by, 4);
        if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e6 || std::fabs(fy) > 1e6)
          throw Fault{g.offset, "outline glyph point out of range"};
        r.points.push_back({fx, fy});
      } else {
        // Words in 1/64 pixel.
        r.points.push_back({static_cast<std::int16_t>(load_be16(p)) / 64.0, static_cast<std::int16_t>(load_be16(p + 2)) / 64.0});
      }
    }
    const std::uint8_t* c = b + points * coord;
    for (long i = 0; i < commands; ++i) r.commands.push_back(i % 2 == 0 ? c[i / 2] >> 4 : c[i / 2] & 0xF);
    return r;
  }

  void DrawGlyph(const PdlItem& it, const GlyphRecord& g, double x, double y) {
    cairo_save(cr_);
    if (!SetSource(2, it.offset)) {
      cairo_restore(cr_);
      return;
    }
    if (g.bitmap) {
      if (g.compressed) {
        cairo_restore(cr_);
        return Note(it.offset, "bitmap glyph compressed by the outside coder is not drawn");
      }
      if (g.w > 0 && g.h > 0) {
        Surface ms = BitsMask(g.bits.data(), g.w, g.h, true);
        if (!ms) throw Fault{it.offset, "no memory for a glyph"};
        // The rows may be wider than the glyph: repack by the record's row length.
        if (static_cast<std::size_t>(g.row) != (static_cast<std::size_t>(g.w) + 7) / 8) {
          std::vector<std::uint8_t> packed;
          const std::size_t row = (static_cast<std::size_t>(g.w) + 7) / 8;
          for (int r = 0; r < g.h; ++r) packed.insert(packed.end(), &g.bits[r * g.row], &g.bits[r * g.row] + row);
          ms = BitsMask(packed.data(), g.w, g.h, true);
          if (!ms) throw Fault{it.offset, "no memory for a glyph"};
        }
        Pattern mp(cairo_pattern_create_for_surface(ms.get()));
        cairo_pattern_set_filter(mp.get(), CAIRO_FILTER_GOOD);
        cairo_matrix_t t;
        cairo_matrix_init_translate(&t, -(x + g.ox), -(y + g.oy));
        cairo_pattern_set_matrix(mp.get(), &t);
        cairo_mask(cr_, mp.get());
      }
      cairo_restore(cr_);
      return;
    }
    cairo_new_path(cr_);
    std::size_t p = 0;
    auto pt = [&](double* px, double* py) {
      if (p >= g.points.size()) return false;
      *px = x + g.points[p].first;
      *py = y + g.points[p].second;
      ++p;
      return true;
    };
    bool bad = false;
    for (std::uint8_t c : g.commands) {
      double a, b, c2, d, e, f;
      if (c == 1) {
        if (!pt(&a, &b)) bad = true;
        else cairo_move_to(cr_, a, b);
      } else if (c == 2) {
        if (!pt(&a, &b)) bad = true;
        else LineTo(a, b);
      } else if (c == 4) {
        if (!pt(&a, &b) || !pt(&c2, &d) || !pt(&e, &f)) bad = true;
        else {
          if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, a, b);
          cairo_curve_to(cr_, a, b, c2, d, e, f);
        }
      } else if (c == 5) {
        cairo_close_path(cr_);
      } else if (c == 6) {
        break;
      } else if (c != 0) {
        bad = true;
      }
      if (bad) break;
    }
    if (bad) Note(it.offset, "outline glyph with commands its points do not carry; drawn up to the fault");
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }

  // Text in a resident font, drawn with the outlines of a face of this
  // machine (DejaVu Sans) at the size and turn of the text matrix.
  void DeviceText(const PdlItem& it, Operands& o) {
    const std::string& n = it.text;
    double x = text_x_, y = text_y_;
    if (n[0] == 'D') {
      x = o.Num();
      y = o.Num();
    }
    const long kind = o.Int();
    std::vector<double> advances;
    if (kind == 1) {
      advances.push_back(o.Num());
    } else {
      const long k = o.Int();
      for (long i = 0; i < k; ++i) advances.push_back(o.Num());
    }
    const long bytes = o.Int();
    std::vector<unsigned> codes;
    for (long i = 0; i < bytes / 2; ++i) codes.push_back(static_cast<unsigned>(o.Int()));
    double t[6];
    std::copy(st_.text_matrix, st_.text_matrix + 6, t);
    if (std::fabs(t[0] * t[3] - t[1] * t[2]) < 1e-9) {
      // No text matrix yet: twelve points upright.
      const double em = DeviceDpi() / 6;
      t[0] = em, t[1] = 0, t[2] = 0, t[3] = -em;
    }
    const int style = ((st_.font_code & 8) ? 1 : 0) | (((st_.font_code >> 4) & 0xF) >= 6 ? 2 : 0);
    FT_Face face = Face(style);
    if (!face) Note(it.offset, "no outline face for resident-font text; the text is not drawn");
    else Note(it.offset, "resident-font text is drawn with the outlines of DejaVu Sans");
    cairo_save(cr_);
    const bool draw = SetSource(2, it.offset) && face;
    double cx = x;
    cairo_new_path(cr_);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const unsigned code = codes[i];
      if (code > 0xFF) Note(it.offset, "double-byte resident-font codes are not drawn");
      else if (draw && code > 0x20) GlyphOutline(face, code, cx, y, t);
      const double adv = advances.empty() ? 0 : kind == 1 ? advances[0] : advances[std::min(i, advances.size() - 1)];
      cx += adv;
    }
    if (draw) {
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
      cairo_fill(cr_);
    }
    cairo_new_path(cr_);
    cairo_restore(cr_);
    text_x_ = cx;
    text_y_ = y;
  }

  // Regular, oblique, bold, bold oblique; null when the face is missing.
  FT_Face Face(int style) {
    if (!ft_ && FT_Init_FreeType(&ft_) != 0) ft_ = nullptr;
    if (!ft_) return nullptr;
    if (!faces_[style] && !face_tried_[style]) {
      face_tried_[style] = true;
      static const char* const kFiles[4] = {"DejaVuSans.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-Bold.ttf",
                                            "DejaVuSans-BoldOblique.ttf"};
      const std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + kFiles[style];
      if (FT_New_Face(ft_, path.c_str(), 0, &faces_[style]) != 0) faces_[style] = nullptr;
    }
    return faces_[style];
  }

  // The outline of a character added to the path: em units through the
  // text matrix, placed at (x, y).
  void GlyphOutline(FT_Face face, unsigned code, double x, double y, const double t[6]) {
    if (FT_Load_Char(face, code, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
    struct Ctx {
      cairo_t* cr;
      double x, y, k;
      const double* t;
      double lx, ly;  // the last point, in font units
      void Map(double gx, double gy, double* ox, double* oy) const {
        gx *= k, gy *= k;
        *ox = x + gx * t[0] + gy * t[2];
        *oy = y + gx * t[1] + gy * t[3];
      }
    } ctx{cr_, x, y, 1.0 / face->units_per_EM, t, 0, 0};
    FT_Outline_Funcs f{};
    f.move_to = [](const FT_Vector* to, void* u) {
      auto* c = static_cast<Ctx*>(u);
      double px, py;
      c->Map(to->x, to->y, &px, &py);
      cairo_close_path(c->cr);
      cairo_move_to(c->cr, px, py);
      c->lx = to->x, c->ly = to->y;
      return 0;
    };
    f.line_to = [](const FT_Vector* to, void* u) {
      auto* c = static_cast<Ctx*>(u);
      double px, py;
      c->Map(to->x, to->y, &px, &py);
      cairo_line_to(c->cr, px, py);
      c->lx = to->x, c->ly = to->y;
      return 0;
    };
    f.conic_to = [](const FT_Vector* ctl, const FT_Vector* to, void* u) {
      auto* c = static_cast<Ctx*>(u);
      // The quadratic curve as a cubic one.
      const double c1x = c->lx + 2.0 / 3 * (ctl->x - c->lx), c1y = c->ly + 2.0 / 3 * (ctl->y - c->ly);
      const double c2x = to->x + 2.0 / 3 * (ctl->x - to->x), c2y = to->y + 2.0 / 3 * (ctl->y - to->y);
      double a, b, d, e, g, h;
      c->Map(c1x, c1y, &a, &b);
      c->Map(c2x, c2y, &d, &e);
      c->Map(to->x, to->y, &g, &h);
      cairo_curve_to(c->cr, a, b, d, e, g, h);
      c->lx = to->x, c->ly = to->y;
      return 0;
    };
    f.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
      auto* c = static_cast<Ctx*>(u);
      double a, b, d, e, g, h;
      c->Map(c1->x, c1->y, &a, &b);
      c->Map(c2->x, c2->y, &d, &e);
      c->Map(to->x, to->y, &g, &h);
      cairo_curve_to(c->cr, a, b, d, e, g, h);
      c->lx = to->x, c->ly = to->y;
      return 0;
    };
    FT_Outline_Decompose(&face->glyph->outline, &f, &ctx);
    cairo_close_path(cr_);
  }

  // ---- state ----

  struct State {
    double ctm[6] = {1, 0, 0, 1, 0, 0};
    Paint pen, brush;
    Background pen_back, brush_back;
    double line_width = 0;
    int cap = 1, join = 1;
    double miter = 10;
    std::vector<double> dash;
    double dash_offset = 0;
    int fill_rule = 1, paint_mode = 2;
    int rop_kind = 1;
    long rop_code = 13;
    long font_code = 0;
    double text_matrix[6] = {0, 0, 0, 0, 0, 0};
  };

  const std::uint8_t* data_;
  std::size_t size_;
  const PdlRenderOptions& opt_;
  PdlRenderResult* r_;
  std::vector<PdlItem>* items_ = nullptr;
  std::size_t k_ = 0;
  double device_dpi_ = 600;
  std::size_t job_ = 0;
  std::map<std::uint64_t, GlyphRecord> glyphs_;
  std::vector<std::uint8_t> palette_;
  bool palette_rgb_ = true;
  std::set<std::string> noted_;

  bool page_open_ = false;
  std::size_t page_number_ = 0, page_offset_ = 0;
  double paper_w_ = 210, paper_h_ = 297;
  int orientation_ = 1;
  bool job_landscape_ = false;
  bool grey_page_ = false;
  int width_ = 0, height_ = 0;
  double page_h_px_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  State st_;
  double text_x_ = 0, text_y_ = 0;
  FT_Library ft_ = nullptr;
  FT_Face faces_[4] = {};
  bool face_tried_[4] = {};
};

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

}  // namespace

PdlRenderResult RenderSpoolFile(const std::uint8_t* data, std::size_t size, const PdlRenderOptions& options) {
  PdlRenderResult r;
  Renderer(data, size, options, &r).Run();
  return r;
}

bool WritePagePng(const RenderedPage& page, const std::string& path, std::string* error) {
  if (page.width <= 0 || page.height <= 0) {
    *error = "page " + std::to_string(page.number) + " has no picture";
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(page.width);
  image.height = static_cast<png_uint_32>(page.height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, page.rgb.data(), 0, nullptr)) {
    *error = path + ": " + image.message;
    return false;
  }
  return true;
}

int PdlRenderMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  PdlRenderOptions opt;
  std::string path, folder = ".";
  bool usage = false;
  for (int i = 1; i < argc && !usage; ++i) {
    std::string_view a = argv[i];
    if (a == "--dpi" && i + 1 < argc) {
      opt.dpi = std::atof(argv[++i]);
      usage = !(opt.dpi >= 10 && opt.dpi <= 2400);
    } else if (a == "--out" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--pages" && i + 1 < argc) {
      const long n = std::atol(argv[++i]);
      usage = n < 1;
      opt.max_pages = static_cast<std::size_t>(std::max(1L, n));
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = argv[i];
    } else {
      usage = true;
    }
  }
  if (usage || path.empty()) {
    err << "usage: morva-pdl-render SPOOLFILE [--dpi N] [--out DIR] [--pages N]\n"
           "  draws every page of a spool file (or its first N) as page-<n>.png in DIR\n"
           "  (default: the current folder) at N dots per inch (default 150, 10 to 2400)\n";
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    err << "morva-pdl-render: cannot open " << path << '\n';
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  PdlRenderResult r = RenderSpoolFile(bytes.data(), bytes.size(), opt);
  for (const RenderedPage& p : r.pages) {
    const std::string file = folder + "/page-" + std::to_string(p.number) + ".png";
    std::string why;
    if (!WritePagePng(p, file, &why)) {
      err << "morva-pdl-render: " << why << '\n';
      return 2;
    }
    out << "page " << p.number << " (job " << p.job << ", " << p.width << " x " << p.height << " pixels): " << file
        << '\n';
  }
  for (const RenderNote& u : r.unknown)
    out << "not drawn: operator " << u.text << " at offset " << u.offset << " (" << Hex(u.offset) << ") on page "
        << u.page << '\n';
  for (const RenderNote& n : r.notes) out << "note: page " << n.page << ", offset " << n.offset << ": " << n.text << '\n';
  if (!r.ok) {
    err << "morva-pdl-render: " << path << ": " << r.error << '\n';
    return 1;
  }
  return 0;
}

}  // namespace morva::tools
