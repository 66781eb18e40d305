#include "pdl_render.h"

#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <jpeglib.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>

#include "page_geometry.h"
#include "pdl_decode.h"
#include "render_text.h"
#include "run_length_decode.h"
#include "shrunk_picture.h"
#include "spool_map.h"
#include "win/endian.h"

namespace morva::tools {

namespace {

using render::Box;
using render::ClipLine;
using render::ClipPolygon;
using render::DevSeg;
using render::FillCapsules;
using render::Hex;
using render::InkCapsules;
using render::InkOnPaper;
using render::PagePixels;
using render::PathPt;
using render::Polyline;
using render::Polylines;
using render::Pt;

struct Fault {
  std::size_t offset;
  std::string text;
  bool truncated = false;  // the operator's data is missing: the decoder's fault says why
};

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
  std::uint64_t id = 0;            // one for each paint set: the key of its kept pattern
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
  // The glyph drawn into an alpha mask in picture pixels, for one page
  // transform and one phase (an eighth of a pixel), made at its first use:
  // a page of text draws each glyph a few times, not at every character.
  struct Scaled {
    double lin[4] = {};
    long qx = 0, qy = 0;  // the phase in eighths of a pixel
    int dx = 0, dy = 0;   // the mask's corner from the whole pixel of the glyph's origin
    std::shared_ptr<cairo_surface_t> mask;
    int w = 0, h = 0, stride = 0;  // the mask's
    const std::uint8_t* bits = nullptr;
    // Each mask row's stretch from its first to its last inked pixel, top
    // down (rows with none left out), so that laying it passes over the
    // clear margins.
    struct Run {
      std::uint16_t y, x, n;
      // The pixels laid from x when the whole mask lies on the page: the
      // stretch grown to whole fours within the mask's width.
      std::uint16_t laid;
    };
    std::vector<Run> runs;
  };
  mutable std::vector<Scaled> scaled;
  // The kept masks of the transform last drawn with, by phase (an eighth
  // of a pixel across and down: y * 8 + x): 1 + their place in `scaled`,
  // 0 for none yet. A page of text finds each mask here at once.
  mutable double indexed[4] = {};
  mutable std::array<std::uint16_t, 64> by_phase{};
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

// An operator's two-letter name as one number, to tell operators apart
// without comparing strings.
constexpr std::uint16_t OpCode(const char (&name)[3]) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(name[0]) << 8 | static_cast<unsigned char>(name[1]));
}
std::uint16_t OpCode(const std::string& name) {
  return name.size() == 2 ? static_cast<std::uint16_t>(static_cast<unsigned char>(name[0]) << 8 |
                                                       static_cast<unsigned char>(name[1]))
                          : 0;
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

// libjpeg errors end the decoding through a jump back to the caller, and
// so do its warnings: each means damaged data (a scan cut short, bytes
// where a marker belongs) that it would draw as grey.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  const std::uint8_t* data = nullptr;
  std::size_t len = 0;
  std::size_t at = 0;  // how far into the data libjpeg had read
};

void JpegStop(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->format_message)(c, e->message);
  const jpeg_source_mgr* src = reinterpret_cast<j_decompress_ptr>(c)->src;
  e->at = e->len;
  if (src && src->next_input_byte >= e->data && src->next_input_byte <= e->data + e->len)
    e->at = static_cast<std::size_t>(src->next_input_byte - e->data);
  std::longjmp(e->jump, 1);
}

void JpegMessage(j_common_ptr c, int level) {
  if (level < 0) JpegStop(c);  // a warning; trace levels stay silent
}


// ---- resident-font character codes ----
// The driver codes a resident font's characters in the font's code page,
// one byte or a lead byte and a trail byte (lead << 8 | trail) a
// character: the Latin fonts, which hold the characters of Windows 1252,
// in the ANSI code page (1252 unless the machine is set otherwise), the
// Japanese Gothic font in Shift-JIS. The font code carries no character
// set; the id in its high byte names the font.

// The printer's resident fonts whose codes are Shift-JIS, by the high byte
// of their id.
bool ShiftJisFont(long font_code) { return ((font_code >> 8) & 0xFF) == 0x04; }

// Windows 1252 to Unicode: the codes 0x80-0x9F; the rest are Latin-1. Its
// five undefined codes stay the C1 controls of the same value.
char32_t Windows1252(unsigned code) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return code >= 0x80 && code <= 0x9F ? kHigh[code - 0x80] : code;
}

// Shift-JIS (code page 932) codes to characters through iconv, opened on
// first use; 0 for a code that is no character of the code page.
class ShiftJis {
 public:
  ShiftJis() = default;
  ShiftJis(const ShiftJis&) = delete;
  ShiftJis& operator=(const ShiftJis&) = delete;
  ~ShiftJis() {
    if (cd_ != kNone) iconv_close(cd_);
  }
  // False when this machine has no converter for the code page.
  bool Ready() {
    if (cd_ == kNone && !tried_) {
      tried_ = true;
      cd_ = iconv_open("UTF-32LE", "CP932");
    }
    return cd_ != kNone;
  }
  char32_t Character(unsigned code) {
    if (!Ready() || code > 0xFFFF) return 0;
    char in[2];
    std::size_t in_left = 0;
    if (code > 0xFF) in[in_left++] = static_cast<char>(code >> 8);
    in[in_left++] = static_cast<char>(code & 0xFF);
    unsigned char out[8];
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t out_left = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &ip, &in_left, &op, &out_left) == static_cast<std::size_t>(-1) || in_left != 0 ||
        sizeof out - out_left != 4)
      return 0;
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24);
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  iconv_t cd_ = kNone;
  bool tried_ = false;
};

class Renderer {
 public:
  // `sink` (may be empty) takes each page as it ends; `consumed` (may be
  // empty) learns how far the file has been drawn, so that the bytes before
  // may leave memory.
  // `present` (may be empty) tells how many of the bytes are still in the
  // file: another process may cut it short while it is drawn.
  Renderer(const std::uint8_t* data, std::size_t size, const PdlRenderOptions& opt, PdlRenderResult* r,
           const PageSink* sink = nullptr, std::function<void(std::size_t)> consumed = {},
           std::function<std::size_t()> present = {})
      : data_(data),
        size_(size),
        opt_(opt),
        r_(r),
        sink_(sink),
        consumed_(std::move(consumed)),
        present_(std::move(present)) {}

  ~Renderer() {
    ClosePage();
    if (surface_) cairo_surface_destroy(surface_);
    if (map_) munmap(map_, map_len_);
    for (FT_Face f : faces_)
      if (f) FT_Done_Face(f);
    if (gothic_) FT_Done_Face(gothic_);
    if (ft_) FT_Done_FreeType(ft_);
  }

  void Run() {
    // The decoder hands over each stretch of complete items as it reads;
    // they are drawn and dropped at once.
    PdlDecodeOptions dopt;
    dopt.on_items = [this](std::vector<PdlItem>& items) {
      const bool go = Consume(items);
      if (!items.empty() && consumed_) consumed_(items.back().offset + items.back().length);
      return go;
    };
    PdlDecodeResult d = DecodeSpoolFile(data_, size_, dopt);
    // Bytes read after the file was cut short are not the file's: what they
    // gave is dropped, and the cut is the fault.
    if (CutShort(size_)) {
      fault_ = Fault{present_(), "the file was cut short at offset " + std::to_string(present_()) +
                                     " while it was read (it had " + std::to_string(size_) + " bytes)"};
      d.ok = true;
      d.items.clear();
    }
    bool cut_page_begin = false;  // the fault lies in the operator that begins the next page
    if (!fault_ && !done_) {
      auto& items = d.items;
      // An operator cut short by the fault keeps no length; it is not drawn.
      while (!d.ok && !items.empty() && items.back().length == 0 &&
             (items.back().kind == PdlItem::Operator || items.back().kind == PdlItem::Glyph)) {
        cut_page_begin = items.back().kind == PdlItem::Operator && items.back().text == "Ec";
        items.pop_back();
      }
      if (Consume(items) && !done_) {
        if (!d.ok) fault_ = Fault{d.error_offset, d.error};
        else if (page_open_) fault_ = Fault{size_, "the file ends inside a page", true};
      }
    }
    if (!fault_) {
      r_->ok = true;
      ClosePage();
      return;
    }
    Fault fault = *fault_;
    if (fault.truncated && !d.ok) fault = Fault{d.error_offset, d.error};
    if (CutShort(size_))
      fault = Fault{present_(), "the file was cut short at offset " + std::to_string(present_()) +
                                    " while it was read (it had " + std::to_string(size_) + " bytes)"};
    r_->ok = false;
    r_->error_offset = fault.offset;
    const bool in_page = page_open_ || (cut_page_begin && fault.offset == d.error_offset);
    r_->error_page = page_open_ ? page_number_ : in_page ? page_number_ + 1 : 0;
    std::string where = in_page        ? "page " + std::to_string(r_->error_page)
                        : page_number_ ? "after page " + std::to_string(page_number_)
                                       : "before the first page";
    r_->error = where + ", offset " + std::to_string(fault.offset) + " (" + Hex(fault.offset) + "): " + fault.text;
    ClosePage();
  }

 private:
  // Draws a stretch of complete items; false once drawing ends (a fault,
  // the pages asked for, or the sink's wish).
  bool Consume(std::vector<PdlItem>& items) {
    items_ = &items;
    try {
      for (k_ = 0; k_ < items.size() && !done_; ++k_) Item(items[k_]);
    } catch (const Fault& f) {
      fault_ = f;
    }
    items_ = nullptr;
    return !fault_ && !done_;
  }

  // ---- items ----

  void Item(const PdlItem& it) {
    switch (it.kind) {
      case PdlItem::VersionLine:
        if (it.text.rfind("%QZVKM-", 0) == 0) {
          ++job_;
          glyphs_.clear();
          found_.fill({});
          glyph_mask_bytes_ = 0;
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

  // Notes are taken while a page's first band is drawn, not again for
  // its other bands.
  void Note(std::size_t offset, const std::string& text) {
    if (replaying_) return;
    if (noted_.count(text)) return;
    if (r_->notes.size() >= PdlRenderResult::kMaxNotes) {
      ++r_->more_notes;
      return;
    }
    noted_.insert(text);
    r_->notes.push_back({offset, page_number_, text});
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
      Canvas(it);
      FinishPage();
      if (done_) return;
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
    // What the page's drawing changes beyond its own state, kept as it
    // was for the bands drawn after the first.
    page_start_.orientation = orientation_;
    page_start_.palette = palette_;
    page_start_.palette_rgb = palette_rgb_;
    page_start_.text_x = text_x_, page_start_.text_y = text_y_;
    page_start_.glyphs.clear();
    band_fault_.reset();
  }

  // The page's canvas, made at its first drawing (after the orientation).
  // One surface serves every page of its size: it is whitened, not made
  // anew, so that a page costs no fresh memory.
  void Canvas(const PdlItem& it) {
    if (!page_open_) throw Fault{it.offset, it.text + " outside a page"};
    if (cr_) return;
    const double scale = opt_.dpi / 25.4;
    // A landscape page (orientation 3 or 4) has its long side across.
    const bool across = orientation_ == 3 || orientation_ == 4;
    const double w = (across ? paper_h_ : paper_w_) * scale, h = (across ? paper_w_ : paper_h_) * scale;
    page_h_px_ = h;
    if (!(paper_w_ <= opt_.max_sheet_mm && paper_h_ <= opt_.max_sheet_mm))
      throw Fault{page_offset_, "page of " + Mm(paper_w_) + " x " + Mm(paper_h_) + " mm is larger than any sheet (" +
                                    Mm(opt_.max_sheet_mm) + " mm at most)"};
    if (!(w >= 1 && h >= 1) || w * h > static_cast<double>(opt_.max_pixels))
      throw Fault{page_offset_, "page of " + Mm(paper_w_) + " x " + Mm(paper_h_) + " mm is too large or empty"};
    const int width = static_cast<int>(std::lround(w)), height = static_cast<int>(std::lround(h));
    // No surface is wider than kMostRows columns: a page turned with its
    // long side across that would be wider is refused, naming the highest
    // resolution that draws it.
    if (width > kMostRows)
      throw Fault{page_offset_, "page of " + Mm(paper_w_) + " x " + Mm(paper_h_) + " mm" +
                                    (across ? " turned landscape" : "") + " is " + std::to_string(width) +
                                    " pixels wide at " + Mm(opt_.dpi) + " dpi, wider than can be drawn (" +
                                    std::to_string(kMostRows) + " pixels at most); --dpi " +
                                    std::to_string(WidestDpi(across ? paper_h_ : paper_w_, across ? paper_w_ : paper_h_)) +
                                    " draws it"};
    // A page larger than the band budget is drawn a band of rows at a
    // time on a surface of one band: the first band now, the others when
    // the page's rows are asked for (DrawBand).
    // A page longer than a surface takes is drawn in bands too, however
    // narrow.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    const int rows = static_cast<int>(std::clamp<std::size_t>(opt_.band_bytes / row_bytes, std::min(16, height),
                                                              static_cast<std::size_t>(std::min(height, kMostRows))));
    if (!map_ || width != width_ || rows != height_ || height != page_rows_) {
      if (surface_) cairo_surface_destroy(surface_);
      surface_ = nullptr;
      if (map_) munmap(map_, map_len_);
      map_ = nullptr;
      width_ = width;
      height_ = rows;
      page_rows_ = height;
      if (!MapBand()) throw Fault{page_offset_, "no memory for the page"};
    }
    band_y0_ = 0;
    OpenBand();
  }

  // The highest whole resolution (10 at least) at which a page of these
  // millimetres across and down is no wider than a surface and within the
  // pixel budget.
  int WidestDpi(double across_mm, double down_mm) const {
    int dpi = static_cast<int>(std::floor((kMostRows + 0.5) * 25.4 / across_mm));
    auto fits = [&](int d) {
      const double w = std::lround(across_mm * d / 25.4), h = std::lround(down_mm * d / 25.4);
      return w <= kMostRows && w * h <= static_cast<double>(opt_.max_pixels);
    };
    while (dpi > 10 && !fits(dpi)) --dpi;
    return std::max(dpi, 10);
  }

  // The band's pixels; for a page in bands, inside a reservation of address
  // space as long as the page on either side of them that no access may
  // touch: the band's surface lays the whole page's rows over it (see
  // OpenBand), and a slip outside the band's rows faults at once instead of
  // writing elsewhere. Only the band's own rows take memory.
  bool MapBand() {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width_);
    if (stride <= 0) return false;
    stride_ = stride;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto whole_pages = [page](std::size_t n) { return (n + page - 1) / page * page; };
    // A band's surface begins at most page_rows_ rows before the band and
    // ends at most as far after it.
    const std::size_t guard = page_rows_ > height_ ? whole_pages(static_cast<std::size_t>(page_rows_) * stride_) : 0;
    const std::size_t band = whole_pages(static_cast<std::size_t>(height_) * stride_);
    map_len_ = guard + band + guard;
    void* m = mmap(nullptr, map_len_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return false;
    map_ = m;
    white_rows_ = 0;
    handed_ = -1;
    band_ = static_cast<std::uint8_t*>(m) + guard;
    if (mprotect(band_, band, PROT_READ | PROT_WRITE) != 0) {
      munmap(map_, map_len_);
      map_ = nullptr;
      return false;
    }
    // Large pages where the system grants them: a page's pixels otherwise
    // take a fault for every 4 KB the first time they are drawn.
    madvise(band_, band, MADV_HUGEPAGE);
    return true;
  }

  // The first surface row: cairo places a filtered sample (a picture, a
  // scaled pattern) by fixed-point arithmetic from the surface's own
  // pixels, so a band whose surface began at its own top row would sample
  // a few pixels differently from the page drawn whole. Each band's
  // surface therefore holds the page's rows, from row 0, and is clipped to
  // the band's; a page longer than cairo takes (32767 rows) is drawn on
  // surfaces of the band's rows.
  static constexpr int kMostRows = 32767;
  int Lo() const { return band_y0_ - org_; }  // the band's top row on its surface

  // The band at band_y0_ whitened, its surface and a new context.
  void OpenBand() {
    EndInking();
    if (cr_) cairo_destroy(cr_);
    cr_ = nullptr;
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    WhitenBand();
    const bool tall = page_rows_ > kMostRows;
    org_ = tall ? band_y0_ : 0;
    // The surface's row 0 is the page's row org_: its data pointer lies
    // Lo() rows before the band's pixels, within the reservation (MapBand).
    // The clip keeps every drawing to the band's rows.
    surface_ = cairo_image_surface_create_for_data(band_ - static_cast<std::ptrdiff_t>(Lo()) * stride_,
                                                   CAIRO_FORMAT_RGB24, width_, tall ? height_ : page_rows_, stride_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS)
      throw Fault{page_offset_, std::string("no surface for the page: ") +
                                    cairo_status_to_string(cairo_surface_status(surface_))};
    cr_ = cairo_create(surface_);
    clipped_ = false;
    cairo_set_antialias(cr_, Antialias());
    BandClip();
  }

  // The clip to the band's rows (none for a page drawn whole), and the
  // page's matrix.
  void BandClip() {
    if (page_rows_ > height_) {
      cairo_identity_matrix(cr_);
      cairo_new_path(cr_);
      cairo_rectangle(cr_, 0, Lo(), width_, height_);
      cairo_clip(cr_);
    }
    ApplyMatrix();
  }

  // The band's rows whitened, but for the first white_rows_ of them: rows
  // of a finished page are whitened once handed out, while in cache.
  void WhitenBand() {
    const auto from = static_cast<std::size_t>(std::clamp(white_rows_, 0, height_));
    std::memset(band_ + from * stride_, 0xFF, static_cast<std::size_t>(stride_) * (height_ - from));
    white_rows_ = 0;
    handed_ = -1;
  }

  // Row y of the finished page, drawing the band that holds it when it is
  // not the one on the surface. Rows are handed out one at a time: asked
  // for in order from the band's top, each row is whitened once the next
  // is asked for (the band is whitened anyway before it is drawn again),
  // and one asked for again after that draws its band anew.
  const std::uint8_t* PageRow(int y) {
    if (y < band_y0_ || y >= band_y0_ + height_ || y - band_y0_ < white_rows_) {
      // Past a band's fault the page is lost: its other bands stay blank.
      if (band_fault_) {
        band_y0_ = y / height_ * height_;
        white_rows_ = 0;
        handed_ = -1;
        std::memset(band_, 0xFF, static_cast<std::size_t>(stride_) * height_);
        return PageRow(y);
      }
      DrawBand(y / height_ * height_);
      cairo_surface_flush(surface_);
    }
    const int at = y - band_y0_;
    if (at == white_rows_ + 1 && handed_ == white_rows_) {
      std::memset(band_ + static_cast<std::size_t>(handed_) * stride_, 0xFF, static_cast<std::size_t>(stride_));
      white_rows_ = at;
    }
    handed_ = at;
    return band_ + static_cast<std::size_t>(at) * static_cast<std::size_t>(stride_);
  }

  // Draws the page's rows from y0 on: its operators read again from the
  // file and drawn from the state the page began with. Notes were taken
  // at the first band. A fault now (what the first band did not reach,
  // as a figure or a picture's rows below it) is the page's, as it would
  // be in the first band: FinishPage names it once the page is handed out.
  void DrawBand(int y0) {
    band_y0_ = y0;
    OpenBand();
    st_ = State{};
    orientation_ = page_start_.orientation;
    palette_ = page_start_.palette;
    palette_rgb_ = page_start_.palette_rgb;
    text_x_ = page_start_.text_x, text_y_ = page_start_.text_y;
    for (auto& [address, was] : page_start_.glyphs) {
      auto at = glyphs_.find(address);
      if (at != glyphs_.end()) Forget(at->second), glyphs_.erase(at);
      if (was) glyphs_[address] = GlyphRecord{*was};
    }
    if (!page_start_.glyphs.empty()) found_.fill({});
    std::vector<PdlItem>* items = items_;
    const std::size_t k = k_;
    const std::uint8_t* data = data_;
    std::optional<Fault> fault = std::move(fault_);
    fault_.reset();
    replaying_ = true;
    replay_done_ = false;
    // The page's bytes alone, from its page begin: offsets count from there.
    data_ = data + page_offset_;
    PdlDecodeOptions dopt;
    dopt.on_items = [this](std::vector<PdlItem>& got) {
      const bool go = Consume(got);
      return go && !replay_done_;
    };
    PdlDecodeResult d = DecodeOperators(data_, page_end_ - page_offset_, dopt);
    if (!fault_ && !replay_done_) Consume(d.items);
    // The band's offsets count from the page's begin.
    if (fault_) band_fault_ = Fault{page_offset_ + fault_->offset, fault_->text};
    data_ = data;
    items_ = items;
    k_ = k;
    fault_ = std::move(fault);
    replaying_ = false;
  }

  // At printer resolutions (300 dpi and above) edges are drawn unsmoothed,
  // as a printer prints them: a pixel is inked or not. Below, at screen
  // resolutions, edges are smoothed.
  cairo_antialias_t Antialias() const {
    return opt_.dpi >= kPrinterDpi ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT;
  }
  static constexpr double kPrinterDpi = 300;

  static std::string Mm(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
  }

  // Whether the file no longer holds the bytes up to `end`.
  bool CutShort(std::size_t end) const { return present_ && present_() < end; }

  void FinishPage() {
    // A page whose bytes were cut from the file while it was drawn was
    // drawn from what is no longer there: it is not handed out.
    std::size_t end = size_;
    if (items_ && k_ < items_->size()) {
      const PdlItem& at = (*items_)[k_];
      // A page ended by the next page's begin ends before it.
      end = at.kind == PdlItem::Operator && at.text == "Ec" ? at.offset : at.offset + at.length;
    }
    if (CutShort(end)) throw Fault{present_(), "the file was cut short"};
    page_end_ = end;
    RenderedPage p;
    p.number = page_number_;
    p.job = job_;
    p.offset = page_offset_;
    p.orientation = orientation_;
    p.grey = grey_page_;
    PageRaster raster;
    if (cr_) {
      EndInking();
      cairo_surface_flush(surface_);
      p.width = width_;
      p.height = page_rows_;
      raster.pixels = band_;
      raster.stride = static_cast<std::size_t>(stride_);
      raster.grey = grey_page_;
      raster.width = width_;
      // A page drawn whole is one band: its rows are whitened behind the
      // sink too, which spares the next page a fill of its own.
      raster.row_source = [this](int y) { return PageRow(y); };
    }
    if (sink_ && *sink_) {
      if (!(*sink_)(p, raster)) done_ = true;
    } else if (cr_) {
      // Each row is made in a buffer of one row and appended: the page's
      // bytes are written once, not zeroed first and written again.
      const std::size_t row_bytes = static_cast<std::size_t>(width_) * 3;
      p.rgb.reserve(row_bytes * static_cast<std::size_t>(page_rows_));
      std::vector<std::uint8_t> line(row_bytes);
      for (int y = 0; y < page_rows_; ++y) {
        raster.RgbRow(y, line.data());
        p.rgb.insert(p.rgb.end(), line.begin(), line.end());
      }
    }
    // Bands drawn after the first read the page's bytes again: cut from
    // the file meanwhile, they drew what is no longer there.
    if (page_rows_ > height_ && CutShort(end)) throw Fault{present_(), "the file was cut short"};
    if (band_fault_) throw *band_fault_;
    r_->pages.push_back(std::move(p));
    ClosePage();
    if (opt_.max_pages && r_->pages.size() >= opt_.max_pages) done_ = true;
  }

  void ClosePage() {
    EndInking();
    if (cr_) cairo_destroy(cr_);
    cr_ = nullptr;
    page_open_ = false;
    jpegs_.clear();
  }

  // The page's transformation matrix, then the page space (points from the
  // sheet's bottom-left corner, y upwards) to picture pixels.
  void ApplyMatrix() {
    cairo_matrix_t base, m, out;
    const double k = opt_.dpi / 72.0;
    cairo_matrix_init(&base, k, 0, 0, -k, 0, page_h_px_ - org_);
    cairo_matrix_init(&m, st_.ctm[0], st_.ctm[1], st_.ctm[2], st_.ctm[3], st_.ctm[4], st_.ctm[5]);
    cairo_matrix_multiply(&out, &m, &base);
    cairo_set_matrix(cr_, &out);
  }

  // Cairo hands pixman a scaled picture's, pattern's or mask's matrix in
  // fixed point, its translation moved so that the middle of the area
  // drawn maps exactly; a band's area is not the page's, and a sample on a
  // texel's edge could take its neighbour in the one and not in the other.
  // `draw` runs with no page matrix and the source's (and the mask's) own
  // matrix from picture pixels, held to whole 32768ths, which fixed point
  // holds exactly also at a pixel's middle: no area moves it, and every
  // band samples as the page drawn whole. (A path is already in picture
  // pixels; a stroke, whose pen the page matrix shapes, is not drawn so.)
  template <class Draw>
  void Sampled(cairo_pattern_t* mask, Draw draw) {
    cairo_pattern_t* pats[2] = {cairo_get_source(cr_), mask};
    cairo_matrix_t ctm, inv, was[2], exact[2];
    bool set[2] = {false, false};
    cairo_get_matrix(cr_, &ctm);
    inv = ctm;
    if (cairo_matrix_invert(&inv) == CAIRO_STATUS_SUCCESS)
      for (int i = 0; i < 2; ++i) {
        cairo_surface_t* s = nullptr;
        if (!pats[i] || cairo_pattern_get_surface(pats[i], &s) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
          continue;
        cairo_pattern_get_matrix(pats[i], &was[i]);
        cairo_matrix_t dev;
        cairo_matrix_multiply(&dev, &inv, &was[i]);
        // Some rows of an image: placed as the whole image would be.
        const auto* part = static_cast<const Part*>(cairo_pattern_get_user_data(pats[i], &kPartKey));
        const double col0 = part ? static_cast<double>(part->col0) : 0, row0 = part ? static_cast<double>(part->row0) : 0;
        dev.x0 += col0, dev.y0 += row0;
        set[i] = part ? ExactMatrix(dev, static_cast<int>(part->w), static_cast<int>(part->h), &exact[i])
                      : ExactMatrix(dev, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), &exact[i]);
        if (set[i]) exact[i].x0 -= col0, exact[i].y0 -= row0;
      }
    if (!set[0] && !set[1]) return draw();
    // The source keeps the page matrix it was set under: set again.
    cairo_pattern_reference(pats[0]);
    cairo_identity_matrix(cr_);
    for (int i = 0; i < 2; ++i)
      if (set[i]) cairo_pattern_set_matrix(pats[i], &exact[i]);
    cairo_set_source(cr_, pats[0]);
    draw();
    for (int i = 0; i < 2; ++i)
      if (set[i]) cairo_pattern_set_matrix(pats[i], &was[i]);
    cairo_set_matrix(cr_, &ctm);
    cairo_set_source(cr_, pats[0]);
    cairo_pattern_destroy(pats[0]);
  }

  // The matrix from picture pixels to a w x h image's, its turn and scale
  // held to 32768ths and its translation to 65536ths, the image's middle
  // where it was; false where that would not keep it (a scale too small or
  // too large for fixed point).
  static bool ExactMatrix(const cairo_matrix_t& dev, int w, int h, cairo_matrix_t* out) {
    auto held = [](double v, double unit) { return std::nearbyint(v * unit) / unit; };
    for (const double v : {dev.xx, dev.yx, dev.xy, dev.yy})
      if (!(std::fabs(v) < 16384)) return false;
    if (std::max(std::hypot(dev.xx, dev.yx), std::hypot(dev.xy, dev.yy)) < 1.0 / 256) return false;
    cairo_matrix_t back = dev;
    if (cairo_matrix_invert(&back) != CAIRO_STATUS_SUCCESS) return false;
    double dx = w / 2.0, dy = h / 2.0;
    cairo_matrix_transform_point(&back, &dx, &dy);
    cairo_matrix_t r;
    r.xx = held(dev.xx, 32768), r.yx = held(dev.yx, 32768), r.xy = held(dev.xy, 32768), r.yy = held(dev.yy, 32768);
    r.x0 = held(w / 2.0 - (r.xx * dx + r.xy * dy), 65536);
    r.y0 = held(h / 2.0 - (r.yx * dx + r.yy * dy), 65536);
    back = r;
    if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || cairo_matrix_invert(&back) != CAIRO_STATUS_SUCCESS) return false;
    *out = r;
    return true;
  }

  // ---- paint ----

  struct Kept {
    std::uint64_t id = 0;
    bool invert = false, opaque = false;
    Rgb bg;
    double device_dpi = 0;
    Pattern pat;
    cairo_matrix_t base;  // the pattern's matrix from the page's units, as built
  };
  Kept kept_[2];  // the pen's and the brush's

  // What the raster operation in force does where something is drawn.
  RopEffect Rop() const { return st_.rop_kind == 1 ? BinaryRop(st_.rop_code) : TernaryRop(st_.rop_code); }

  // The one colour a raster operation paints with a solid paint of colour c:
  // black, white, c inverted or c.
  static Rgb PlainColour(const RopEffect& e, Rgb c) {
    if (e.colour == 1) return {0, 0, 0};
    if (e.colour == 2) return {1, 1, 1};
    return e.colour == 3 ? Rgb{1 - c.r, 1 - c.g, 1 - c.b} : c;
  }

  // Sets the source and operator for painting with the pen (1) or the brush
  // (2); false when the raster operation leaves the page as it is.
  bool SetSource(int target, std::size_t offset) {
    const Paint& p = target == 1 ? st_.pen : st_.brush;
    const Background& bg = target == 1 ? st_.pen_back : st_.brush_back;
    RopEffect e = Rop();
    if (e.approximate) Note(offset, "raster operation " + std::to_string(st_.rop_kind) + "/" + Hex(st_.rop_code) + " drawn as a copy");
    if (e.skip) return false;
    cairo_set_operator(cr_, e.op);
    if (e.colour == 1 || e.colour == 2 || p.kind == Paint::kSolid) {
      const Rgb c = PlainColour(e, p.colour);
      cairo_set_source_rgb(cr_, c.r, c.g, c.b);
      return true;
    }
    const bool invert = e.colour == 3;
    auto put = [invert](Rgb c) { return invert ? Rgb{1 - c.r, 1 - c.g, 1 - c.b} : c; };
    // A pattern is built once for its paint, background and inversion, not
    // for every figure it paints.
    Kept& kept = kept_[target == 1 ? 0 : 1];
    if (!kept.pat || kept.id != p.id || kept.invert != invert || kept.opaque != bg.opaque || kept.bg.r != bg.colour.r ||
        kept.bg.g != bg.colour.g || kept.bg.b != bg.colour.b || kept.device_dpi != DeviceDpi()) {
      kept = Kept{p.id, invert, bg.opaque, bg.colour, DeviceDpi(), BrushPattern(p, bg, put), {}};
      if (kept.pat) cairo_pattern_get_matrix(kept.pat.get(), &kept.base);
    }
    if (!kept.pat) {
      Rgb c = put(p.colour);
      cairo_set_source_rgb(cr_, c.r, c.g, c.b);
      return true;
    }
    PlacePattern(kept);
    cairo_set_source(cr_, kept.pat.get());
    return true;
  }

  // A repeating pattern's matrix from the page as it is now to the
  // pattern's cells, its translation taken modulo the cell: where the
  // cells begin matters only within one, and cairo's fixed point holds
  // pattern coordinates of a few thousand cells at most (an origin or a
  // page matrix that shifts by 40000 points would leave the figure blank
  // or fail). The pattern keeps its own matrix, from the page's units.
  void PlacePattern(const Kept& kept) {
    cairo_surface_t* s = nullptr;
    if (cairo_pattern_get_surface(kept.pat.get(), &s) != CAIRO_STATUS_SUCCESS) return;
    const double w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_matrix_t ctm, inv, dev, placed;
    cairo_get_matrix(cr_, &ctm);
    inv = ctm;
    if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return;
    cairo_matrix_multiply(&dev, &inv, &kept.base);
    dev.x0 = Wrap(dev.x0, w), dev.y0 = Wrap(dev.y0, h);
    cairo_matrix_multiply(&placed, &ctm, &dev);
    cairo_pattern_set_matrix(kept.pat.get(), &placed);
  }

  // v taken modulo a period, into [0, period).
  static double Wrap(double v, double period) {
    const double r = std::fmod(v, period);
    return r < 0 ? r + period : r;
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
      cairo_matrix_init_translate(&t, -Wrap(p.ox, cell), -Wrap(p.oy, cell));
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
      cairo_matrix_init_translate(&m, -Wrap(p.ox, p.w), -Wrap(p.oy, p.h));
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
  // A path, or a stroke, wholly off the page is not handed to cairo; one
  // reaching far past the page is cut to the page's surroundings first, and
  // a pen far larger than the page is traced more coarsely, so that a
  // hostile matrix or line width costs no more than a page's worth of work.
  void PaintPath(const PdlItem& it) {
    cairo_set_fill_rule(cr_, st_.fill_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    const int mode = st_.paint_mode;
    if ((mode == 2 || mode == 3) && OnPage(0)) {
      cairo_save(cr_);
      if (SetSource(2, it.offset)) {
        if (Far(0)) {
          CutPath();
          Sampled(nullptr, [this] { cairo_fill(cr_); });
        } else {
          Sampled(nullptr, [this] { cairo_fill_preserve(cr_); });
        }
      }
      cairo_restore(cr_);
    }
    if (mode == 1 || mode == 3) {
      cairo_save(cr_);
      LineState();
      cairo_matrix_t m;
      cairo_get_matrix(cr_, &m);
      const double half = cairo_get_line_width(cr_) / 2;
      // The pen's reach in picture pixels, with what a miter or a square
      // cap adds.
      const double pen = half * std::max(std::hypot(m.xx, m.xy), std::hypot(m.yx, m.yy));
      double corner = st_.cap == 3 ? M_SQRT2 : 1;
      if (st_.join != 2 && st_.join != 3) corner = std::max(corner, st_.miter);
      const double reach = pen * corner;
      const double page = std::hypot(width_, page_rows_);
      if (pen > 4 * page) {
        // Its corners alone would lie beyond what cairo can place.
        Note(it.offset, "a line wider than four page diagonals is not drawn");
      } else if (OnPage(reach)) {
        if (pen > page) cairo_set_tolerance(cr_, 0.1 * pen / page);
        if (SetSource(1, it.offset)) {
          if (Far(reach) || DashCount() > kDashes) StrokeCut(it, m, std::min(reach, 4 * page) + 2);
          else if (!RoundStroke(m, pen)) cairo_stroke_preserve(cr_);
        }
      }
      cairo_restore(cr_);
    }
    if (mode < 1 || mode > 3) Note(it.offset, "paint mode " + std::to_string(mode) + " paints nothing");
    NewPath();
  }

  // Whether the source set paints plainly: one opaque colour (*rgb, as
  // cairo stores it in a pixel) laid over the page, which no clip cuts.
  bool PlainInk(std::uint32_t* rgb) const {
    double r, g, b, a;
    if (clipped_ || cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER ||
        cairo_pattern_get_rgba(cairo_get_source(cr_), &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS || a < 1)
      return false;
    *rgb = PixelOf(Rgb{r, g, b});
    return true;
  }

  // A colour as cairo stores it in a pixel, 0xRRGGBB.
  static std::uint32_t PixelOf(Rgb c) {
    auto byte = [](double v) {
      return static_cast<std::uint32_t>(static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5) >> 8);
    };
    return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
  }

  // Whether the brush paints plainly as SetSource(2) would set it: one
  // opaque colour (*rgb) laid over the page, no clip, and nothing to note.
  bool PlainBrush(std::uint32_t* rgb) const {
    if (clipped_ || st_.brush.kind != Paint::kSolid) return false;
    const RopEffect e = Rop();
    if (e.skip || e.approximate || e.op != CAIRO_OPERATOR_OVER) return false;
    *rgb = PixelOf(PlainColour(e, st_.brush.colour));
    return true;
  }

  // Whether a mask of mw x mh pixels with its corner on picture pixel `at`
  // meets the band's rows and the page's columns.
  bool MeetsSurface(int mw, int mh, std::pair<double, double> at) const {
    return at.first > -mw && at.first < width_ && at.second > Lo() - mh && at.second < Lo() + height_;
  }

  // The source painted through a kept glyph's mask whose corner lies on
  // picture pixel `at`, as cairo_mask_surface paints it; laid into the
  // page's pixels here when the source paints plainly (with the rounding
  // of cairo's own compositing), which spares cairo's per-call setup for
  // each glyph.
  void MaskAt(const GlyphRecord::Scaled& sc, std::pair<double, double> at) {
    std::uint32_t rgb;
    if (!PlainInk(&rgb)) {
      cairo_identity_matrix(cr_);
      cairo_mask_surface(cr_, sc.mask.get(), at.first, at.second);
      return;
    }
    InkRuns(sc, at, rgb);
  }

  // A kept glyph's mask laid into the page's pixels in one opaque colour,
  // run by run. The surface is flushed before the first of a stretch of
  // glyphs laid so, and marked dirty once after the last (EndInking).
  void InkRuns(const GlyphRecord::Scaled& sc, std::pair<double, double> at, std::uint32_t rgb) {
    if (!MeetsSurface(sc.w, sc.h, at)) return;
    if (!inking_) {
      cairo_surface_flush(surface_);
      inking_ = true;
    }
    const int left = static_cast<int>(at.first), top = static_cast<int>(at.second);
    const int x0 = std::max(0, -left), x1 = std::min(sc.w, width_ - left);
    const int y0 = std::max(0, Lo() - top), y1 = std::min(sc.h, Lo() + height_ - top);
    const std::uint8_t* bits = sc.bits;
    const int mstride = sc.stride, stride = stride_;
    std::uint8_t* data = cairo_image_surface_get_data(surface_);
    ink_.SetInk(rgb);
#if defined(__SSE2__)
    // The whole mask on the page (most glyphs): no run is cut, and each
    // lays the whole fours it keeps.
    if (x0 == 0 && x1 == sc.w && y0 == 0 && y1 == sc.h) {
      std::uint8_t* const corner = data + static_cast<std::ptrdiff_t>(top) * stride + static_cast<std::ptrdiff_t>(left) * 4;
      for (const GlyphRecord::Scaled::Run& r : sc.runs) {
        const std::uint8_t* cover = bits + static_cast<std::ptrdiff_t>(r.y) * mstride + r.x;
        auto* row = reinterpret_cast<std::uint32_t*>(corner + static_cast<std::ptrdiff_t>(r.y) * stride) + r.x;
        // The page's pixels a glyph further along this line will ink: a
        // line of text reaches each stretch of its rows first with its glyphs.
        _mm_prefetch(reinterpret_cast<const char*>(row + 32), _MM_HINT_T0);
        const int n = r.laid;
        int k = 0;
        for (; k + 4 <= n; k += 4) ink_.OverFour(row + k, cover + k);
        for (; k < n; ++k) row[k] = ink_.Over(row[k], cover[k]);
      }
      return;
    }
#endif
    // A mask cut by the page's edges or the band's: each run's stretch
    // within them.
    for (const GlyphRecord::Scaled::Run& r : sc.runs) {
      if (r.y < y0) continue;
      if (r.y >= y1) break;
      const int from = std::max<int>(r.x, x0);
      int to = std::min<int>(r.x + r.n, x1);
#if defined(__SSE2__)
      // Whole fours, the last one reaching into clear mask pixels past
      // the stretch where the mask and the page go on.
      to = std::min(from + (to - from + 3) / 4 * 4, std::max(to, x1));
#endif
      const std::uint8_t* cover = bits + static_cast<std::ptrdiff_t>(r.y) * mstride;
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(top + r.y) * stride) + left;
      int k = from;
#if defined(__SSE2__)
      for (; k + 4 <= to; k += 4) ink_.OverFour(row + k, cover + k);
#endif
      for (; k < to; ++k) row[k] = ink_.Over(row[k], cover[k]);
    }
  }

  // The pixels InkRuns laid made known to cairo, before cairo draws on the
  // surface (or uses it) again.
  void EndInking() {
    if (!inking_) return;
    inking_ = false;
    cairo_surface_mark_dirty(surface_);
  }

  // Draws the current path's stroke of a round pen in one opaque colour on
  // an unclipped page here: a smoothed thin line with InkCapsules, an
  // unsmoothed line with FillCapsules; false (nothing drawn) for cairo to
  // stroke any other. `radius`: the pen's, in picture pixels, by the matrix m.
  bool RoundStroke(const cairo_matrix_t& m, double radius) {
    static constexpr double kThinRadius = 2;    // pixels: a smoothed line at most four pixels wide
    static constexpr double kSpanRadius = 64;   // an unsmoothed one at most 128
    const bool smooth = Antialias() != CAIRO_ANTIALIAS_NONE;
    if (clipped_ || radius > (smooth ? kThinRadius : kSpanRadius) || st_.cap != 2 || st_.join != 2) return false;
    double dashes = 0;
    for (double d : st_.dash) dashes += d;
    if (!st_.dash.empty() && dashes > 0) return false;
    // A round pen stays round only through a turn and an even scale.
    const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
    if (std::fabs(sx - sy) > 1e-9 * sx || std::fabs(m.xx * m.xy + m.yx * m.yy) > 1e-9 * sx * sx) return false;
    std::uint32_t rgb;
    if (!PlainInk(&rgb)) return false;
    cairo_matrix_t inv = m;
    if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return false;
    const std::vector<Polyline> lines = Polylines(dpath_, Around(radius + 2), inv);
    cairo_surface_flush(surface_);
    const PagePixels page{cairo_image_surface_get_data(surface_), cairo_image_surface_get_stride(surface_), width_,
                          Lo() + height_, Lo(), rgb};
    std::vector<Pt> pts;
    for (const Polyline& l : lines) {
      pts.clear();
      for (const PathPt& q : l.pts) pts.push_back(q.p);
      (smooth ? InkCapsules : FillCapsules)(pts, l.closed, radius, page);
    }
    cairo_surface_mark_dirty(surface_);
    return true;
  }

  // Whether the path's box, grown by `reach` pixels, meets the page.
  bool OnPage(double reach) const {
    return box_.x0 - reach < width_ && box_.x1 + reach > 0 && box_.y0 - reach < Lo() + height_ &&
           box_.y1 + reach > Lo();
  }
  // Whether it reaches more than a page's size past the page.
  // (The page's, not the band's: a path is cut the same in every band.)
  bool Far(double reach) const {
    const double f = std::max(width_, page_rows_);
    return box_.x0 - reach < -f - org_ || box_.y0 - reach < -f - org_ || box_.x1 + reach > width_ + f ||
           box_.y1 + reach > page_rows_ - org_ + f;
  }
  // The page grown by `grow` pixels, in the surface's pixels.
  Box Around(double grow) const {
    return {-grow, -grow - org_, width_ + grow, page_rows_ - org_ + grow};
  }

  // Cairo's path replaced by the recorded one cut to the page (and two
  // pixels around it), in picture pixels: it fills and clips the page as
  // the whole one would.
  void CutPath() {
    const Box r = Around(2);
    cairo_matrix_t inv;
    cairo_get_matrix(cr_, &inv);
    if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return;
    const std::vector<Polyline> lines = Polylines(dpath_, r, inv);
    cairo_new_path(cr_);
    cairo_identity_matrix(cr_);
    for (const Polyline& p : lines) {
      std::vector<Pt> pts;
      for (const PathPt& q : p.pts) pts.push_back(q.p);
      const std::vector<Pt> poly = ClipPolygon(std::move(pts), r);
      for (std::size_t i = 0; i < poly.size(); ++i)
        (i ? cairo_line_to : cairo_move_to)(cr_, poly[i].x, poly[i].y);
      if (!poly.empty()) cairo_close_path(cr_);
    }
    ApplyMatrix();
  }

  // The recorded path cut to the page grown by the pen's reach, stroked
  // with the pen of matrix m. Each piece keeps its dash phase: its distance
  // along its subpath in the page's units. Also for paths of many dashes.
  void StrokeCut(const PdlItem& it, const cairo_matrix_t& m, double grow) {
    const Box r = Around(grow);
    cairo_matrix_t inv = m;
    if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return;
    auto user_length = [&](Pt a, Pt b) {
      double dx = b.x - a.x, dy = b.y - a.y;
      cairo_matrix_transform_distance(&inv, &dx, &dy);
      return std::hypot(dx, dy);
    };
    struct Piece {
      std::vector<Pt> pts;
      double phase = 0;
      bool closed = false;
    };
    std::vector<Piece> pieces;
    double seen = 0, seen_px = 0;  // length of the pieces, in the page's units and in pixels
    for (Polyline& p : Polylines(dpath_, r, inv)) {
      std::vector<PathPt>& pts = p.pts;
      const bool whole_closed = p.closed;
      if (p.closed && pts.size() > 1) pts.push_back({pts.front().p});
      double dist = 0;
      bool open = false, cut = false;
      const std::size_t first = pieces.size();
      for (std::size_t i = 1; i < pts.size(); ++i) {
        const Pt a = pts[i - 1].p, b = pts[i].p;
        const double len = pts[i].length >= 0 ? pts[i].length : user_length(a, b);
        double t0, t1;
        if (!ClipLine(a, b, r, &t0, &t1)) {
          open = false, cut = true;
          dist += len;
          continue;
        }
        if (t0 > 0 || t1 < 1) cut = true;
        if (!open || t0 > 0) {
          pieces.push_back({{{a.x + t0 * (b.x - a.x), a.y + t0 * (b.y - a.y)}}, dist + t0 * len, false});
          open = true;
        }
        pieces.back().pts.push_back({a.x + t1 * (b.x - a.x), a.y + t1 * (b.y - a.y)});
        seen += (t1 - t0) * len;
        seen_px += (t1 - t0) * std::hypot(b.x - a.x, b.y - a.y);
        if (t1 < 1) open = false;
        dist += len;
      }
      // A closed subpath left whole keeps its closing join.
      if (whole_closed && !cut && pieces.size() == first + 1) {
        pieces.back().closed = true;
        pieces.back().pts.pop_back();
      }
    }
    double period = 0;
    for (double d : st_.dash) period += d;
    bool dashed = !st_.dash.empty() && period > 0;
    if (dashed && seen_px < seen / period) {
      // More dashes than pixels: finer than the picture can show.
      Note(it.offset, "a dash pattern finer than the picture's pixels is drawn as a solid line");
      cairo_set_dash(cr_, nullptr, 0, 0);
      dashed = false;
    }
    cairo_new_path(cr_);
    for (const Piece& pc : pieces) {
      cairo_identity_matrix(cr_);
      if (!dashed) {
        for (std::size_t i = 0; i < pc.pts.size(); ++i)
          (i ? cairo_line_to : cairo_move_to)(cr_, pc.pts[i].x, pc.pts[i].y);
        if (pc.closed) cairo_close_path(cr_);
        continue;
      }
      // Dashed: stroked a stretch of at most kDashes dashes at a time, each
      // with its own phase, so that cairo never holds more of them at once.
      // A stretch ends in the middle of a line, where no join is missed.
      const double most = kDashes * period;
      double phase = pc.phase, run = 0;
      std::vector<Pt> pts = pc.pts;
      if (pc.closed) pts.push_back(pts.front());  // closed again below when it stays one stretch
      cairo_move_to(cr_, pts[0].x, pts[0].y);
      auto stroke = [&](Pt at, bool close) {
        if (close) cairo_close_path(cr_);
        cairo_set_matrix(cr_, &m);
        cairo_set_dash(cr_, st_.dash.data(), static_cast<int>(st_.dash.size()), st_.dash_offset + phase);
        cairo_stroke(cr_);
        cairo_identity_matrix(cr_);
        cairo_move_to(cr_, at.x, at.y);
      };
      for (std::size_t i = 1; i < pts.size(); ++i) {
        Pt a = pts[i - 1];
        const Pt b = pts[i];
        double len = user_length(a, b);
        while (run + len > most) {
          const double t = (most - run) / len;
          const Pt cut{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
          cairo_line_to(cr_, cut.x, cut.y);
          stroke(cut, false);
          phase += most;
          len -= most - run;
          run = 0;
          a = cut;
        }
        cairo_line_to(cr_, b.x, b.y);
        run += len;
      }
      stroke(pts.back(), pc.closed && phase == pc.phase);
      cairo_new_path(cr_);
    }
    if (!dashed) {
      cairo_set_matrix(cr_, &m);
      cairo_stroke(cr_);
    }
    ApplyMatrix();
  }

  // Dashes cairo is given in one stroke at most.
  static constexpr double kDashes = 10000;

  // How many dashes the path being built would take.
  double DashCount() const {
    double period = 0;
    for (double d : st_.dash) period += d;
    if (st_.dash.empty() || !(period > 0)) return 0;
    cairo_matrix_t inv;
    cairo_get_matrix(cr_, &inv);
    if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return HUGE_VAL;
    double length = 0, x = 0, y = 0, sx = 0, sy = 0;
    auto step = [&](double px, double py) {
      double dx = px - x, dy = py - y;
      cairo_matrix_transform_distance(&inv, &dx, &dy);
      length += std::hypot(dx, dy);
      x = px, y = py;
    };
    for (const DevSeg& d : dpath_) {
      if (d.kind == DevSeg::kMove) x = sx = d.p[0], y = sy = d.p[1];
      else if (d.kind == DevSeg::kClose) step(sx, sy);
      else if (d.kind == DevSeg::kLine) step(d.p[0], d.p[1]);
      else step(d.p[0], d.p[1]), step(d.p[2], d.p[3]), step(d.p[4], d.p[5]);  // the control polygon: no shorter
    }
    return length / period;
  }

  // ---- operators ----

  void Operator(const PdlItem& it) {
    Operands o(it, data_);
    const std::string& n = it.text;
    const std::uint16_t op = OpCode(n);
    // A glyph drawn from the kept ones (most of a page of text) goes
    // straight to its drawing.
    if (page_open_ && KeptGlyphDraw(op)) {
      Canvas(it);
      KeptGlyph(it, o, op);
      return Check(it);
    }
    EndInking();
    if (replaying_ && (op == OpCode("Ec") || op == OpCode("ED"))) {
      // A band's drawing starts at its page's begin and stops at its end.
      if (op == OpCode("ED")) replay_done_ = true;
      return;
    }
    if (op == OpCode("Ec")) return BeginPage(it, o);
    if (op == OpCode("ED")) {
      if (!page_open_) throw Fault{it.offset, n + " without a page begin"};
      Canvas(it);
      return FinishPage();
    }
    if (op == OpCode("AA")) {
      const long a = o.Int(), b = o.Int();
      orientation_ = a == 1 ? 1 : a == -1 ? 2 : b == 1 ? 3 : 4;
      if (cr_) Note(it.offset, "orientation set after the page's first drawing");
      return;
    }
    // Job framing and values with no picture of their own.
    switch (op) {
      case OpCode("AI"): case OpCode("FF"): case OpCode("EA"): case OpCode("EB"): case OpCode("EE"):
      case OpCode("EF"): case OpCode("Eg"): case OpCode("EH"): case OpCode("EP"): case OpCode("FA"):
      case OpCode("FB"): case OpCode("FC"): case OpCode("FE"): case OpCode("FH"): case OpCode("FI"):
        return;
      default: break;
    }
    // Graphics state kept across the page.
    if (op == OpCode("AD") || op == OpCode("Ad")) return void(st_.line_width = std::fabs(o.Num()));
    if (op == OpCode("AE")) return void(st_.cap = static_cast<int>(o.Int()));
    if (op == OpCode("AF")) return void(st_.join = static_cast<int>(o.Int()));
    if (op == OpCode("AG") || op == OpCode("Ag")) return void(st_.miter = o.Num());
    if (op == OpCode("AH") || op == OpCode("Ah")) {
      st_.dash.clear();
      if (o.Int() == 6) {
        st_.dash_offset = o.Num();
        const long count = o.Int();
        for (long i = 0; i < count; ++i) st_.dash.push_back(std::fabs(o.Num()));
      }
      return;
    }
    if (op == OpCode("AJ")) return void(st_.fill_rule = static_cast<int>(o.Int()));
    if (op == OpCode("AK")) return void(st_.paint_mode = static_cast<int>(o.Int()));
    if (op == OpCode("AL")) {
      st_.rop_kind = static_cast<int>(o.Int());
      st_.rop_code = o.Int();
      return;
    }
    if (op == OpCode("AM")) {
      const long target = o.Int();
      Paint p;
      p.colour = o.Colour(false);
      SetPaint(target, p);
      return;
    }
    if (op == OpCode("AN") || op == OpCode("An")) {
      Paint p;
      p.kind = Paint::kHatch;
      p.ox = o.Num();
      p.oy = o.Num();
      const long target = o.Int();
      p.colour = o.Colour(op == OpCode("An"));
      p.style = static_cast<int>(o.Int());
      SetPaint(target, p);
      return;
    }
    if (op == OpCode("AO") || op == OpCode("Ao")) {
      Paint p;
      p.kind = Paint::kMono;
      p.ox = o.Num();
      p.oy = o.Num();
      const long target = o.Int();
      p.colour = o.Colour(op == OpCode("Ao"));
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
    if (op == OpCode("AP")) return ColourPattern(it, o);
    if (op == OpCode("AQ")) {
      const long target = o.Int();
      Background b;
      b.opaque = o.Int() == 1;
      b.colour = o.Colour(false);
      if (target == 1 || target == 3) st_.pen_back = b;
      if (target == 2 || target == 3) st_.brush_back = b;
      return;
    }
    if (op == OpCode("AV")) {
      const long format = o.Int();
      o.Int();
      o.Int();
      o.Int();
      auto [bytes, len] = o.Bytes();
      palette_.assign(bytes, bytes + len);
      palette_rgb_ = format == 11;
      return;
    }
    if (op == OpCode("Aa")) {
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
    if (op == OpCode("DA")) return void(st_.font_code = o.Int());
    if (op == OpCode("Db")) {
      for (double& v : st_.text_matrix) v = o.Num();
      return;
    }
    if (op == OpCode("DH") || op == OpCode("DL")) {
      std::uint64_t address = static_cast<std::uint64_t>(o.Int()) * (op == OpCode("DL") ? 64 : 1);
      GlyphRecord g = ReadGlyph(*GlyphAfter());
      auto old = glyphs_.find(address);
      if (old != glyphs_.end()) Forget(old->second);
      if (page_open_ && !replaying_ && !page_start_.glyphs.count(address))
        page_start_.glyphs[address] = old == glyphs_.end() ? std::nullopt : std::optional<GlyphRecord>(old->second);
      glyphs_[address] = std::move(g);
      found_.fill({});
      return;
    }
    // Everything below draws.
    if (!page_open_) {
      if (op == OpCode("BA") || op == OpCode("AR")) return;
      throw Fault{it.offset, n + " outside a page"};
    }
    Canvas(it);
    Draw(it, o);
    Check(it);
  }

  void SetPaint(long target, Paint p) {
    p.id = ++paint_ids_;
    if (target == 1 || target == 3) st_.pen = p;
    if (target == 2 || target == 3) st_.brush = p;
  }
  std::uint64_t paint_ids_ = 0;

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
    const std::uint16_t op = OpCode(n);
    if (op == OpCode("AR")) {
      clipped_ = false;
      cairo_reset_clip(cr_);
      return BandClip();
    }
    if (op == OpCode("AB") || op == OpCode("Ab")) {
      const double l = o.Num(), t = o.Num(), r = o.Num(), b = o.Num();
      // A printer clips whole device pixels: an edge of the clip that
      // cuts a pixel does not fade what is drawn at it.
      NewPath();
      RecordRectangle(l, t, r, b);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
      if (Far(0)) CutPath();
      const cairo_antialias_t antialias = cairo_get_antialias(cr_);
      cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
      cairo_clip(cr_);
      cairo_set_antialias(cr_, antialias);
      clipped_ = true;
      NewPath();
      return;
    }
    if (op == OpCode("AC")) {
      cairo_set_fill_rule(cr_, st_.fill_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      if (Far(0)) CutPath();
      cairo_clip(cr_);
      clipped_ = true;
      NewPath();
      return;
    }
    if (op == OpCode("BA")) return NewPath();
    if (op == OpCode("BB") || op == OpCode("Bb")) {
      const double x = o.Num(), y = o.Num();
      Record(DevSeg::kMove, {x, y});
      return cairo_move_to(cr_, x, y);
    }
    if (op == OpCode("BP") || op == OpCode("Bp")) {
      const long count = o.Int();
      for (long i = 0; i < count; ++i) {
        const double x = o.Num(), y = o.Num();
        LineTo(x, y);
      }
      return;
    }
    if (op == OpCode("B0")) {
      const long count = o.Int();
      for (long i = 0; i < count; ++i) {
        const double dx = o.Num(), dy = o.Num();
        double x = 0, y = 0;
        if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x, &y);
        LineTo(x + dx, y + dy);
      }
      return;
    }
    if (op == OpCode("BU") || op == OpCode("Bu")) {
      const long count = o.Int();
      for (long i = 0; i < count; ++i) {
        double p[6];
        for (double& v : p) v = o.Num();
        if (!cairo_has_current_point(cr_)) {
          Record(DevSeg::kMove, {p[0], p[1]});
          cairo_move_to(cr_, p[0], p[1]);
        }
        Record(DevSeg::kCurve, {p[0], p[1], p[2], p[3], p[4], p[5]});
        cairo_curve_to(cr_, p[0], p[1], p[2], p[3], p[4], p[5]);
      }
      return;
    }
    if (op == OpCode("BC")) {
      Record(DevSeg::kClose, {});
      return cairo_close_path(cr_);
    }
    if (op == OpCode("BD")) return PaintPath(it);
    if (op == OpCode("CG") || op == OpCode("Cg")) {
      const double l = o.Num(), t = o.Num(), r = o.Num(), b = o.Num();
      NewPath();
      RecordRectangle(l, t, r, b);
      return PaintPath(it);
    }
    if (op == OpCode("Cc")) {
      const double cx = o.Num(), cy = o.Num(), rx = o.Num(), ry = o.Num(), a0 = o.Num(), a1 = o.Num();
      NewPath();
      if (rx > 0 && ry > 0) {
        Arc(cx, cy, rx, ry, a0, a1);
        Record(DevSeg::kClose, {});
        cairo_close_path(cr_);
      }
      return PaintPath(it);
    }
    if (op == OpCode("Cq")) return Image(it, o);
    if (op == OpCode("Cp")) return Stencil(it, o);
    if (op == OpCode("DE") || op == OpCode("De")) {
      const double x = o.Num(), y = o.Num();
      GlyphRecord g = ReadGlyph(*GlyphAfter());
      return DrawGlyph(it, g, x, y);
    }
    if (op == OpCode("DF") || op == OpCode("Df")) {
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
    if (op == OpCode("DC") || op == OpCode("Dc") || op == OpCode("DD") || op == OpCode("Dd") || op == OpCode("BX") || op == OpCode("BY")) return DeviceText(it, o);
    if (replaying_) return;
    if (r_->unknown.size() < PdlRenderResult::kMaxNotes) r_->unknown.push_back({it.offset, page_number_, n});
    else ++r_->more_unknown;
  }

  static bool KeptGlyphDraw(std::uint16_t op) {
    return op == OpCode("DI") || op == OpCode("DM") || op == OpCode("Di") || op == OpCode("Dm");
  }
  void KeptGlyph(const PdlItem& it, Operands& o, std::uint16_t op) {
    const double x = o.Num(), y = o.Num();
    const std::uint64_t address = static_cast<std::uint64_t>(o.Int()) * (op == OpCode("DM") || op == OpCode("Dm") ? 64 : 1);
    FoundGlyph& found = found_[address >> 6 & (kFound - 1)];
    if (found.address != address || !found.glyph) {
      auto g = glyphs_.find(address);
      if (g == glyphs_.end()) throw Fault{it.offset, it.text + ": no glyph was downloaded at address " + std::to_string(address)};
      found = {address, &g->second};
    }
    DrawGlyph(it, *found.glyph, x, y, true);
  }

  void LineTo(double x, double y) {
    if (!cairo_has_current_point(cr_)) {
      Record(DevSeg::kMove, {x, y});
      cairo_move_to(cr_, x, y);
    }
    Record(DevSeg::kLine, {x, y});
    cairo_line_to(cr_, x, y);
  }

  // The path being built is kept beside cairo's in picture pixels (and
  // its box): what PaintPath hands to cairo is bounded by them.
  void NewPath() {
    cairo_new_path(cr_);
    box_ = Box{};
    dpath_.clear();
  }
  // A rectangle as cairo_rectangle adds it, kept beside cairo's path.
  void RecordRectangle(double l, double t, double r, double b) {
    const double x0 = std::min(l, r), y0 = std::min(t, b), x1 = std::max(l, r), y1 = std::max(t, b);
    Record(DevSeg::kMove, {x0, y0});
    Record(DevSeg::kLine, {x1, y0});
    Record(DevSeg::kLine, {x1, y1});
    Record(DevSeg::kLine, {x0, y1});
    Record(DevSeg::kClose, {});
    cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
  }
  void Record(DevSeg::Kind k, std::initializer_list<double> user) {
    DevSeg s{k, {}};
    std::size_t i = 0;
    for (auto p = user.begin(); p != user.end(); p += 2, i += 2) {
      double x = p[0], y = p[1];
      cairo_user_to_device(cr_, &x, &y);
      s.p[i] = x, s.p[i + 1] = y;
      box_.x0 = std::min(box_.x0, x), box_.y0 = std::min(box_.y0, y);
      box_.x1 = std::max(box_.x1, x), box_.y1 = std::max(box_.y1, y);
    }
    dpath_.push_back(s);
  }
  // An elliptical arc as cairo_arc would draw it (a line from the current
  // point, angles increasing), added to the path in Bezier pieces of at most
  // 360/64 degrees: within a hundredth of a pixel of the true curve even
  // when it is far larger than the page. (cairo_arc itself divides an arc
  // by its size in pixels, into millions of pieces for a hostile one.)
  void Arc(double cx, double cy, double rx, double ry, double a0, double a1) {
    double t0 = a0 * M_PI / 180, t1 = a1 * M_PI / 180;
    if (std::fabs(a1 - a0) >= 360) t0 = 0, t1 = 2 * M_PI;
    if (t1 < t0) t1 += std::ceil((t0 - t1) / (2 * M_PI)) * 2 * M_PI;
    const int n = std::clamp(static_cast<int>(std::ceil((t1 - t0) / (2 * M_PI / 64))), 1, 64);
    const double step = (t1 - t0) / n, h = 4.0 / 3 * std::tan(step / 4);
    auto at = [&](double t, double* x, double* y) { *x = cx + rx * std::cos(t), *y = cy + ry * std::sin(t); };
    double x, y;
    at(t0, &x, &y);
    if (cairo_has_current_point(cr_)) LineTo(x, y);
    else Record(DevSeg::kMove, {x, y}), cairo_move_to(cr_, x, y);
    for (int i = 0; i < n; ++i) {
      const double s0 = t0 + i * step, s1 = s0 + step;
      double x3, y3;
      at(s1, &x3, &y3);
      const double c[6] = {x - h * rx * std::sin(s0), y + h * ry * std::cos(s0), x3 + h * rx * std::sin(s1),
                           y3 - h * ry * std::cos(s1), x3, y3};
      Record(DevSeg::kCurve, {c[0], c[1], c[2], c[3], c[4], c[5]});
      cairo_curve_to(cr_, c[0], c[1], c[2], c[3], c[4], c[5]);
      x = x3, y = y3;
    }
  }

  // ---- images ----

  // A window of an image's pixels: columns c0 to c1, rows r0 to r1.
  struct Window {
    long c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    bool empty() const { return c1 <= c0 || r1 <= r0; }
  };

  // A window of an image's pixels as an opaque cairo surface, or null
  // with a note when they are coded by a method the renderer cannot read;
  // null too for an empty window (the data's size and coding are checked
  // all the same). A JPEG picture is decoded at `scale` / 8 of its size
  // (libjpeg's own scaling: the window counts pixels at that size), its
  // window widened to whole blocks of columns.
  Surface ImagePixels(const PdlItem& it, long format, long bpc, long method, long w, long h,
                      const std::vector<std::uint8_t>& own_palette, const std::uint8_t* data, std::size_t len,
                      int scale, Window* win) {
    std::vector<std::uint8_t> decoded;
    const std::uint8_t* px = data;
    std::size_t have = len;
    long bits = format == 4 ? 24 : bpc;
    if (method == 4 || format == 5) return JpegWindow(it, data, len, w, h, scale, win);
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
    if (win->empty()) return nullptr;
    Surface s(NewImage(CAIRO_FORMAT_RGB24, static_cast<int>(win->c1 - win->c0), static_cast<int>(win->r1 - win->r0)));
    if (!s) throw Fault{it.offset, "Cq: no memory for the image"};
    cairo_surface_flush(s.get());
    unsigned char* out = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    const std::size_t entries = pal.size() / (pal_rgb ? 3 : 1);
    for (long y = win->r0; y < win->r1; ++y) {
      const std::uint8_t* in = px + row * y;
      auto* o = reinterpret_cast<std::uint32_t*>(out + (y - win->r0) * stride) - win->c0;
      if (bits == 24) {
        const std::uint8_t* p = in + 3 * win->c0;
        for (long x = win->c0; x < win->c1; ++x, p += 3)
          o[x] = 0xFF000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        continue;
      }
      for (long x = win->c0; x < win->c1; ++x) {
        std::uint32_t r, g, b;
        if (bits == 24) {
          r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
        } else {
          const std::size_t bit = static_cast<std::size_t>(x) * bits;
          const std::uint32_t v = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          if (!indexed) {
            // Grey bytes are amounts of ink: 0 paper, the largest value black.
            r = g = b = 255u - v * 255u / ((1u << bits) - 1);
          } else if (v < entries) {
            const std::uint8_t* e = &pal[v * (pal_rgb ? 3 : 1)];
            // A grey palette holds amounts of ink too, an RGB one levels.
            if (pal_rgb) r = e[0], g = e[1], b = e[2];
            else r = g = b = 255u - e[0];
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

  // A JPEG picture being decoded, kept from band to band of a page: a
  // picture that spans many bands is decoded once, top to bottom, each
  // stretch of rows drawn taking the rows that meet it (and the few before
  // that the last stretch took too), so that neither the time nor the
  // memory grows with the picture's rows beyond one stretch's. The
  // pixels it hands out stay its own: they are drawn before the next
  // stretch is asked for.
  struct JpegStream {
    jpeg_decompress_struct c{};
    JpegError e{};
    bool made = false;     // c is created
    bool started = false;  // its decoding has begun
    bool finished = false; // every row is decoded
    int scale = 8;
    long c0 = 0, width = 0, height = 0;  // as decoded: the columns from c0 on
    // The rows handed out last (from row last0), in cairo's pixels: the
    // next stretch keeps those it shares and decodes the rest in place.
    std::unique_ptr<std::uint8_t[]> rows;
    std::size_t capacity = 0;  // rows' bytes
    long last0 = 0, last_rows = 0;
    // Whether the rows handed out last (with those the decoder can still
    // reach) give the window of the picture at this scale.
    bool Gives(const Window& win, int at_scale) const {
      if (!started || at_scale != scale || win.empty() || win.c0 < c0 || win.c1 > c0 + width || win.r0 < last0)
        return false;
      const long have = last0 + last_rows, end = std::min(win.r1, height);
      return end <= have || (!finished && static_cast<long>(c.output_scanline) <= std::max(win.r0, have));
    }
    // Whether it holds the window's rows already decoded.
    bool Holds(const Window& win, int at_scale) const {
      return Gives(win, at_scale) && std::min(win.r1, height) <= last0 + last_rows;
    }
    Window Held() const { return {c0, c0 + width, last0, last0 + last_rows}; }
    JpegStream() = default;
    JpegStream(const JpegStream&) = delete;
    JpegStream& operator=(const JpegStream&) = delete;
    ~JpegStream() {
      if (made) jpeg_destroy_decompress(&c);
    }
  };
  // The page's pictures being decoded, by the address of their data.
  std::map<const std::uint8_t*, std::unique_ptr<JpegStream>> jpegs_;

  // The size of a side of w pixels decoded at scale / 8, as libjpeg makes it.
  static long Scaled(long w, int scale) { return (w * scale + 7) / 8; }

  // A window of a JPEG picture decoded at scale / 8 (none: its header
  // alone is checked), from the stream of the picture where it has not
  // passed the window's rows and decodes its columns, else from the
  // picture's beginning. The window's columns widen to whole blocks.
  Surface JpegWindow(const PdlItem& it, const std::uint8_t* data, std::size_t len, long w, long h, int scale,
                     Window* win) {
    std::unique_ptr<JpegStream>& slot = jpegs_[data];
    if (slot && slot->started && !slot->Gives(*win, scale)) slot.reset();
    if (!slot) slot = std::make_unique<JpegStream>();
    JpegStream& j = *slot;
    // Only j's members change between here and libjpeg's jump back.
    if (setjmp(j.e.jump)) {
      const std::size_t at = static_cast<std::size_t>(data - data_) + j.e.at;
      const std::string message = j.e.message;
      jpegs_.erase(data);
      throw Fault{at, "Cq: damaged JPEG data: " + message};
    }
    if (!j.made) {
      j.c.err = jpeg_std_error(&j.e.mgr);
      j.e.mgr.error_exit = JpegStop;
      j.e.mgr.emit_message = JpegMessage;
      j.e.data = data;
      j.e.len = len;
      jpeg_create_decompress(&j.c);
      j.made = true;
      jpeg_mem_src(&j.c, data, static_cast<unsigned long>(len));
      jpeg_read_header(&j.c, TRUE);
      // The picture must be the image the operator declares: its size is
      // what the page was laid out for, and what memory is spent on.
      if (static_cast<long>(j.c.image_width) != w || static_cast<long>(j.c.image_height) != h) {
        const std::string says = std::to_string(j.c.image_width) + " x " + std::to_string(j.c.image_height);
        jpegs_.erase(data);
        throw Fault{it.offset, "Cq: the JPEG picture is " + says + " pixels, the image " + std::to_string(w) + " x " +
                                   std::to_string(h)};
      }
    }
    if (win->empty()) {
      jpegs_.erase(data);
      return nullptr;
    }
    if (!j.started) {
      // Straight into cairo's pixels (0xXXRRGGBB in native order).
      j.c.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
      j.c.scale_num = static_cast<unsigned>(scale);
      j.c.scale_denom = 8;
      jpeg_start_decompress(&j.c);
      j.started = true;
      j.scale = scale;
      j.height = static_cast<long>(j.c.output_height);
      JDIMENSION x = static_cast<JDIMENSION>(std::min<long>(win->c0, j.c.output_width));
      JDIMENSION n = static_cast<JDIMENSION>(std::min<long>(win->c1, j.c.output_width)) - x;
      if (n > 0 && n < j.c.output_width) jpeg_crop_scanline(&j.c, &x, &n);
      j.c0 = static_cast<long>(x);
      j.width = static_cast<long>(j.c.output_width);
    }
    const long r0 = win->r0, end = std::min(win->r1, j.height), width = j.width;
    win->c0 = j.c0, win->c1 = j.c0 + width;
    if (end <= r0) return nullptr;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, static_cast<int>(width));
    const std::size_t bytes = static_cast<std::size_t>(end - r0) * static_cast<std::size_t>(stride);
    if (stride <= 0 || bytes > static_cast<std::size_t>(opt_.max_pixels) * 4) {
      jpegs_.erase(data);
      throw Fault{it.offset, "Cq: no memory for the image"};
    }
    // The rows the last stretch took too (all it holds from r0 on, some
    // perhaps past this window's end), moved to the top.
    long held = r0;
    if (j.rows && r0 >= j.last0 && j.last0 + j.last_rows > r0) {
      held = j.last0 + j.last_rows;
      if (r0 > j.last0)
        std::memmove(j.rows.get(), j.rows.get() + static_cast<std::size_t>(r0 - j.last0) * stride,
                     static_cast<std::size_t>(held - r0) * stride);
    }
    const long from = std::min(held, end);
    if (bytes > j.capacity) {
      std::unique_ptr<std::uint8_t[]> more(new (std::nothrow) std::uint8_t[bytes]);
      if (!more) {
        jpegs_.erase(data);
        throw Fault{it.offset, "Cq: no memory for the image"};
      }
      if (from > r0) std::memcpy(more.get(), j.rows.get(), static_cast<std::size_t>(from - r0) * stride);
      j.rows = std::move(more);
      j.capacity = bytes;
      held = from;
    }
    j.last0 = r0, j.last_rows = from - r0;
    if (!j.finished && static_cast<long>(j.c.output_scanline) < from)
      jpeg_skip_scanlines(&j.c, static_cast<JDIMENSION>(from - static_cast<long>(j.c.output_scanline)));
    while (!j.finished && static_cast<long>(j.c.output_scanline) < end) {
      JSAMPROW row[1] = {j.rows.get() + static_cast<std::size_t>(static_cast<long>(j.c.output_scanline) - r0) * stride};
      jpeg_read_scanlines(&j.c, row, 1);
      j.last_rows = static_cast<long>(j.c.output_scanline) - r0;
    }
    if (!j.finished && static_cast<long>(j.c.output_scanline) == j.height) {
      jpeg_finish_decompress(&j.c);
      j.finished = true;
    }
    j.last_rows = std::max(held, end) - r0;
    Surface s(cairo_image_surface_create_for_data(j.rows.get(), CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                  static_cast<int>(end - r0), stride));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) {
      jpegs_.erase(data);
      throw Fault{it.offset, "Cq: no memory for the image"};
    }
    return s;
  }

  // An A8 surface from 1-bit rows: alpha where the bit equals `on`.
  Surface BitsMask(const std::uint8_t* bits, long w, long h, bool on) { return BitsMask(bits, w, {0, w, 0, h}, on); }
  // The same for a window of the rows (w bits long).
  Surface BitsMask(const std::uint8_t* bits, long w, const Window& win, bool on) {
    Surface s(NewImage(CAIRO_FORMAT_A8, static_cast<int>(win.c1 - win.c0), static_cast<int>(win.r1 - win.r0)));
    if (!s) return nullptr;
    cairo_surface_flush(s.get());
    unsigned char* out = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    const std::size_t row = (static_cast<std::size_t>(w) + 7) / 8;
    for (long y = win.r0; y < win.r1; ++y)
      for (long x = win.c0; x < win.c1; ++x) {
        const bool set = (bits[row * y + x / 8] >> (7 - x % 8)) & 1;
        out[(y - win.r0) * stride + x - win.c0] = set == on ? 255 : 0;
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
    // Only the pixels that meet the band are made (the data of the others
    // is checked in the first band), a stretch of the band's rows at a
    // time: a picture far larger than the band costs a few megabytes.
    const bool meets = MeetsBand(pm, w, h);
    if (replaying_ && !meets) return;
    const std::uint8_t* const pixel_data = data[mask ? 1 : 0].first;
    if (mask && data[0].second < (static_cast<std::size_t>(w) + 7) / 8 * h)
      throw Fault{it.offset, "Cq: mask shorter than its rows"};
    // A JPEG picture larger than it is drawn is decoded at the smallest of
    // libjpeg's scales (eighths) that leaves a decoded pixel no larger than
    // a pixel of the picture (a tenth larger at most).
    const bool jpeg = method == 4 || format == 5;
    const int scale = jpeg ? JpegScale(pm, w, h) : 8;
    const long sw = jpeg ? Scaled(w, scale) : w, sh = jpeg ? Scaled(h, scale) : h;
    cairo_matrix_t spm = pm, to_scaled;
    cairo_matrix_init_scale(&to_scaled, static_cast<double>(sw) / w, static_cast<double>(sh) / h);
    cairo_matrix_multiply(&spm, &pm, &to_scaled);
    // The picture's decoder is let go once no band below this one needs
    // it (after the pixels it made are drawn).
    struct LetGo {
      Renderer* r;
      const std::uint8_t* key;
      bool now;
      ~LetGo() {
        if (now) r->jpegs_.erase(key);
      }
    } let_go{this, pixel_data, jpeg && !ReachesBelow(pm, w, h)};
    if (!meets) {
      Window none;
      ImagePixels(it, format, bpc, method, w, h, own_palette, pixel_data, data[mask ? 1 : 0].second, scale, &none);
      return;
    }
    // A JPEG picture is decoded from its first row on: in stretches of
    // the band's rows when its rows run down the band (the stretches
    // taken top to bottom) or up it (bottom to top), each stretch of every
    // column, its decoder going on from stretch to stretch. A picture
    // turned across the band has every row in every band: a band's
    // window of it no larger than a stretch is decoded at once, with the
    // windows of the bands below as far as a stretch's bytes go (kept for
    // them); a larger one in stretches of the band's columns, left to
    // right or right to left as its rows run, a decoding of the picture
    // for each band (keeping the picture for the bands below would cost
    // its whole size at the scale it is drawn).
    cairo_matrix_t down = spm;
    DeviceToImage(&down);
    const bool stretches =
        !jpeg || (down.yy != 0 && std::fabs(down.yy) * height_ >= std::fabs(down.yx) * width_);
    const bool upwards = jpeg && down.yy < 0;
    constexpr double kStretchBytes = 4 << 20;
    auto bytes = [](const Window& win) { return 4.0 * static_cast<double>(win.c1 - win.c0) * (win.r1 - win.r0); };
    if (!stretches && down.yx != 0) {
      const Window band = Meeting(spm, sw, sh, Lo(), Lo() + height_);
      if (bytes(band) <= kStretchBytes) {
        Window win = band;
        const auto held = jpegs_.find(pixel_data);
        if (held != jpegs_.end() && held->second && held->second->Holds(band, scale)) {
          win = held->second->Held();
        } else {
          for (int top = Lo() + height_; top < page_rows_ - org_; top += height_) {
            const Window next = Meeting(spm, sw, sh, top, top + height_);
            if (next.empty()) break;
            const Window both{std::min(win.c0, next.c0), std::max(win.c1, next.c1), std::min(win.r0, next.r0),
                              std::max(win.r1, next.r1)};
            if (bytes(both) > kStretchBytes) break;
            win = both;
          }
        }
        DrawImageWindow(it, pm, spm, w, h, sw, sh, format, bpc, method, own_palette, data, mask, scale, win, {});
        return;
      }
      const bool leftwards = down.yx < 0;
      auto columns = [&](int left, int right) {
        Window win = Meeting(spm, sw, sh, Lo(), Lo() + height_, left, right);
        if (!win.empty()) win.c0 = band.c0, win.c1 = band.c1;
        return win;
      };
      // The band's columns [left0, left1) are still to draw.
      for (int left0 = 0, left1 = width_; left0 < left1;) {
        int cols = left1 - left0;
        Window win = columns(left0, left1);
        while (cols > 16 && bytes(win) > kStretchBytes) {
          cols = (cols + 1) / 2;
          win = leftwards ? columns(left1 - cols, left1) : columns(left0, left0 + cols);
        }
        const int x0 = leftwards ? left1 - cols : left0;
        DrawImageWindow(it, pm, spm, w, h, sw, sh, format, bpc, method, own_palette, data, mask, scale, win,
                        {x0, Lo(), cols, height_});
        (leftwards ? left1 : left0) = leftwards ? left1 - cols : left0 + cols;
      }
      return;
    }
    auto window = [&](int top, int end) {
      Window win = Meeting(spm, sw, sh, top, end);
      if (jpeg && stretches && !win.empty()) win.c0 = 0, win.c1 = sw;
      return win;
    };
    // The band's rows [left0, left1) are still to draw.
    for (int left0 = Lo(), left1 = Lo() + height_; left0 < left1;) {
      int rows = left1 - left0;
      Window win = window(left0, left1);
      while (stretches && rows > 16 && bytes(win) > kStretchBytes) {
        rows = (rows + 1) / 2;
        win = upwards ? window(left1 - rows, left1) : window(left0, left0 + rows);
      }
      const int y0 = upwards ? left1 - rows : left0;
      const bool whole = rows == height_;
      DrawImageWindow(it, pm, spm, w, h, sw, sh, format, bpc, method, own_palette, data, mask, scale, win,
                      whole ? Clip{} : Clip{0, y0, width_, rows});
      (upwards ? left1 : left0) = upwards ? left1 - rows : left0 + rows;
    }
  }

  // A rectangle of the surface's pixels a stretch of a picture is drawn
  // in (none: the whole band).
  struct Clip {
    int x = 0, y = 0, w = -1, h = -1;
    bool none() const { return w < 0; }
  };

  // Draws a window of an image (its pixels made now), clipped to `clip`.
  void DrawImageWindow(const PdlItem& it, const cairo_matrix_t& pm, const cairo_matrix_t& spm, long w,
                       long h, long sw, long sh, long format, long bpc, long method,
                       const std::vector<std::uint8_t>& own_palette,
                       const std::vector<std::pair<const std::uint8_t*, std::size_t>>& data, bool mask, int scale,
                       Window win, const Clip& clip) {
    Surface pixels = ImagePixels(it, format, bpc, method, w, h, own_palette, data[mask ? 1 : 0].first,
                                 data[mask ? 1 : 0].second, scale, &win);
    if (!pixels) return;
    // A large picture arrives in bands of rows, each an image of its own.
    // Where two bands meet, neither may fade into the paper: the pixels
    // at a band's edge repeat outwards for the filter (not transparency),
    // and the band's area covers whole pixels, each pixel of the seam
    // belonging to one band alone.
    Pattern pat(cairo_pattern_create_for_surface(pixels.get()));
    cairo_pattern_set_filter(pat.get(), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pat.get(), CAIRO_EXTEND_PAD);
    SetPart(pat.get(), spm, sw, sh, win.c0, win.r0);
    // Where a mask is, its set bits take the foreground operation (low
    // byte) and its clear bits the background one (high byte).
    struct Pass {
      long code;
      bool on;
    };
    std::vector<Pass> passes;
    const bool four = st_.rop_kind == 3;
    const Window mask_win = !mask         ? Window{}
                            : clip.none() ? Meeting(pm, w, h, Lo(), Lo() + height_)
                                          : Meeting(pm, w, h, clip.y, clip.y + clip.h, clip.x, clip.x + clip.w);
    if (mask) {
      if (mask_win.empty()) return;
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
      if (!clip.none()) {
        // A stretch of the band: whole pixels, so that each pixel is drawn
        // by one stretch alone.
        cairo_identity_matrix(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, clip.x, clip.y, clip.w, clip.h);
        cairo_clip(cr_);
        ApplyMatrix();
      }
      cairo_set_operator(cr_, e.op);
      cairo_set_source(cr_, pat.get());
      if (e.colour == 1) cairo_set_source_rgb(cr_, 0, 0, 0);
      if (e.colour == 2) cairo_set_source_rgb(cr_, 1, 1, 1);
      if (mask) {
        Surface ms = BitsMask(data[0].first, w, mask_win, p.on);
        if (!ms) throw Fault{it.offset, "Cq: no memory for the mask"};
        Pattern mp(cairo_pattern_create_for_surface(ms.get()));
        cairo_pattern_set_filter(mp.get(), CAIRO_FILTER_NEAREST);
        SetPart(mp.get(), pm, w, h, mask_win.c0, mask_win.r0);
        Sampled(mp.get(), [&] { cairo_mask(cr_, mp.get()); });
      } else {
        ImageArea(pm, w, h);
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
        Sampled(nullptr, [this] {
          if (!FillShrunk()) cairo_fill(cr_);
        });
      }
      cairo_restore(cr_);
    }
  }

  // Fills the current path (in surface pixels) with the source, a picture
  // that cairo would shrink by box convolution (see ShrunkPicture): the
  // picture's pixels made here a stretch of rows at a time and drawn 1:1,
  // through the same path, clip and operator. False, with nothing drawn,
  // where the picture is not one of those.
  bool FillShrunk() {
    cairo_pattern_t* src = cairo_get_source(cr_);
    cairo_surface_t* s = nullptr;
    cairo_matrix_t ctm, to_image;
    cairo_get_matrix(cr_, &ctm);
    if (ctm.xx != 1 || ctm.yx != 0 || ctm.xy != 0 || ctm.yy != 1 || ctm.x0 != 0 || ctm.y0 != 0 ||
        cairo_pattern_get_surface(src, &s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(s) != CAIRO_FORMAT_RGB24 || cairo_pattern_get_filter(src) != CAIRO_FILTER_GOOD ||
        cairo_pattern_get_extend(src) != CAIRO_EXTEND_PAD)
      return false;
    // A clip of whole pixels alone: through a clip that covers some pixels
    // in part cairo blends the filtered picture by other roundings.
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr_);
    bool whole = clip->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; whole && i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      whole = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
              r.height == std::floor(r.height);
    }
    cairo_rectangle_list_destroy(clip);
    if (!whole) return false;
    cairo_pattern_get_matrix(src, &to_image);
    cairo_surface_flush(s);
    ShrunkPicture picture;
    if (!picture.Set(to_image, reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s)),
                     cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
                     cairo_image_surface_get_stride(s)))
      return false;
    // The pixels the fill can reach: those of the path's extents within
    // the clip's and the band's.
    double px0, py0, px1, py1, cx0, cy0, cx1, cy1;
    cairo_fill_extents(cr_, &px0, &py0, &px1, &py1);
    cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
    const int x0 = static_cast<int>(std::max(std::floor(std::max(px0, cx0)), 0.0));
    const int x1 = static_cast<int>(std::min(std::ceil(std::min(px1, cx1)), static_cast<double>(width_)));
    const int y0 = static_cast<int>(std::max(std::floor(std::max(py0, cy0)), static_cast<double>(Lo())));
    const int y1 = static_cast<int>(std::min(std::ceil(std::min(py1, cy1)), static_cast<double>(Lo() + height_)));
    if (x1 <= x0 || y1 <= y0) {
      cairo_new_path(cr_);
      return true;
    }
    if (!picture.Reaches(x0, y0, x1, y1)) return false;
    constexpr int kStretchBytes = 1 << 20;
    return picture.Fill(cr_, x0, y0, x1, y1, std::max(1, kStretchBytes / ((x1 - x0) * 4)));
  }

  // `m`, a matrix from the page's units, made one from picture pixels.
  void DeviceToImage(cairo_matrix_t* m) {
    cairo_matrix_t inv_ctm;
    cairo_get_matrix(cr_, &inv_ctm);
    if (cairo_matrix_invert(&inv_ctm) == CAIRO_STATUS_SUCCESS) cairo_matrix_multiply(m, &inv_ctm, m);
  }

  // The libjpeg scale (eighths) for a w x h picture placed by `to_image`:
  // the smallest that keeps a decoded pixel no larger than a pixel of the
  // picture drawn, on either side.
  int JpegScale(const cairo_matrix_t& to_image, long w, long h) {
    cairo_matrix_t from_image = to_image, ctm;
    if (cairo_matrix_invert(&from_image) != CAIRO_STATUS_SUCCESS) return 8;
    cairo_get_matrix(cr_, &ctm);
    cairo_matrix_multiply(&from_image, &from_image, &ctm);  // image pixels to picture pixels
    const double across = std::hypot(from_image.xx, from_image.yx), down = std::hypot(from_image.xy, from_image.yy);
    const double most = std::max(across, down);  // picture pixels to an image pixel
    if (!(most < 1) || w < 16 || h < 16) return 8;
    return std::clamp(static_cast<int>(std::ceil(8 * most / 1.1)), 1, 8);
  }

  // The columns and rows of an image w x h pixels large, placed by
  // `to_image`, that meet the surface's rows top to end, with those around
  // them the filter reads.
  Window Meeting(const cairo_matrix_t& to_image, long w, long h, int top, int end) {
    return Meeting(to_image, w, h, top, end, 0, width_);
  }
  // The same for the surface's columns left to right of those rows.
  Window Meeting(const cairo_matrix_t& to_image, long w, long h, int top, int end, int left, int right) {
    cairo_matrix_t dev = to_image, inv_ctm;
    cairo_get_matrix(cr_, &inv_ctm);
    if (cairo_matrix_invert(&inv_ctm) != CAIRO_STATUS_SUCCESS) return {0, w, 0, h};
    cairo_matrix_multiply(&dev, &inv_ctm, &to_image);  // picture pixels to image pixels
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (const double px : {static_cast<double>(left), static_cast<double>(right)})
      for (const double py : {static_cast<double>(top), static_cast<double>(end)}) {
        const double ix = dev.xx * px + dev.xy * py + dev.x0, iy = dev.yx * px + dev.yy * py + dev.y0;
        x0 = std::min(x0, ix), x1 = std::max(x1, ix), y0 = std::min(y0, iy), y1 = std::max(y1, iy);
      }
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return {0, w, 0, h};
    // A pixel of the picture reaches this far into the image; the filter
    // reads a few pixels more around it.
    const double across = std::fabs(dev.xx) + std::fabs(dev.xy) + 4, down = std::fabs(dev.yx) + std::fabs(dev.yy) + 4;
    auto within = [](double v, long n) { return static_cast<long>(std::clamp(v, 0.0, static_cast<double>(n))); };
    return {within(std::floor(x0 - across), w), within(std::ceil(x1 + across), w), within(std::floor(y0 - down), h),
            within(std::ceil(y1 + down), h)};
  }

  // A pattern of the pixels from (col0, row0) on of a w x h image placed
  // by `to_image`: its matrix, and the whole image's size and the pixels'
  // place kept with it, so that Sampled places its samples as for the
  // whole image.
  struct Part {
    long w, h, col0, row0;
  };
  static inline const cairo_user_data_key_t kPartKey{};
  static void SetPart(cairo_pattern_t* pat, const cairo_matrix_t& to_image, long w, long h, long col0, long row0) {
    cairo_matrix_t to_part = to_image, shift;
    cairo_matrix_init_translate(&shift, -static_cast<double>(col0), -static_cast<double>(row0));
    cairo_matrix_multiply(&to_part, &to_image, &shift);
    cairo_pattern_set_matrix(pat, &to_part);
    auto* part = new Part{w, h, col0, row0};
    if (cairo_pattern_set_user_data(pat, &kPartKey, part, [](void* p) { delete static_cast<Part*>(p); }) !=
        CAIRO_STATUS_SUCCESS)
      delete part;
  }

  // Whether an image placed by `to_image` reaches below the band (a band
  // after this one may need its rows).
  bool ReachesBelow(const cairo_matrix_t& to_image, long w, long h) {
    cairo_matrix_t inv = to_image;
    if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return true;
    double most = -HUGE_VAL;
    for (const double cx : {0.0, static_cast<double>(w)})
      for (const double cy : {0.0, static_cast<double>(h)}) {
        double px = cx, py = cy;
        cairo_matrix_transform_point(&inv, &px, &py);
        cairo_user_to_device(cr_, &px, &py);
        most = std::max(most, py);
      }
    return !(most + 4 < Lo() + height_) && Lo() + height_ < page_rows_ - org_;
  }

  // Whether an image of w x h pixels placed by `to_image` reaches the
  // surface (with a few pixels around it for the filter).
  bool MeetsBand(const cairo_matrix_t& to_image, long w, long h) {
    cairo_matrix_t inv = to_image;
    if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return true;
    Box b;
    for (const double cx : {0.0, static_cast<double>(w)})
      for (const double cy : {0.0, static_cast<double>(h)}) {
        double px = cx, py = cy;
        cairo_matrix_transform_point(&inv, &px, &py);
        cairo_user_to_device(cr_, &px, &py);
        b.x0 = std::min(b.x0, px), b.y0 = std::min(b.y0, py), b.x1 = std::max(b.x1, px), b.y1 = std::max(b.y1, py);
      }
    return b.y1 > Lo() - 4 && b.y0 < Lo() + height_ + 4 && b.x1 > -4 && b.x0 < width_ + 4;
  }

  // The image's area on the page as the current path.
  void ImageArea(const cairo_matrix_t& to_image, long w, long h) {
    cairo_matrix_t inv = to_image;
    cairo_matrix_invert(&inv);
    const double corners[4][2] = {{0, 0}, {static_cast<double>(w), 0}, {static_cast<double>(w), static_cast<double>(h)},
                                  {0, static_cast<double>(h)}};
    NewPath();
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
    if (replaying_ && !MeetsBand(pm, w, h)) return;
    // Polarity 1 paints where the bits are clear, 0 where they are set.
    Surface ms = BitsMask(data[0].first, w, h, polarity == 0);
    if (!ms) throw Fault{it.offset, "Cp: no memory for the stencil"};
    Pattern mp(cairo_pattern_create_for_surface(ms.get()));
    cairo_pattern_set_filter(mp.get(), CAIRO_FILTER_GOOD);
    cairo_pattern_set_matrix(mp.get(), &pm);
    cairo_save(cr_);
    if (SetSource(2, it.offset)) Sampled(mp.get(), [&] { cairo_mask(cr_, mp.get()); });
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

  // Glyph origins are placed to an eighth of a picture pixel.
  static constexpr long kPhases = 8;

  // std::lround, inline: it is called twice for every glyph laid. The
  // fraction left by truncating is exact, so halves round as lround's do.
  static long RoundHalfAway(double v) {
    if (!(std::fabs(v) < 0x1p52)) return std::lround(v);
    long t = static_cast<long>(v);
    const double f = v - static_cast<double>(t);
    if (f >= 0.5) ++t;
    else if (f <= -0.5) --t;
    return t;
  }

  // Drops a glyph's kept masks from the budget and from memory.
  void Forget(const GlyphRecord& g) {
    for (const GlyphRecord::Scaled& s : g.scaled) glyph_mask_bytes_ -= static_cast<double>(s.w) * s.h;
    g.scaled.clear();
    g.by_phase.fill(0);
  }

  // A bitmap glyph's bits as an A8 mask of its own size.
  Surface GlyphMask(const PdlItem& it, const GlyphRecord& g) {
    // The rows may be wider than the glyph: repack by the record's row length.
    const std::size_t row = (static_cast<std::size_t>(g.w) + 7) / 8;
    Surface ms;
    if (static_cast<std::size_t>(g.row) != row) {
      std::vector<std::uint8_t> packed;
      for (int r = 0; r < g.h; ++r) packed.insert(packed.end(), &g.bits[r * g.row], &g.bits[r * g.row] + row);
      ms = BitsMask(packed.data(), g.w, g.h, true);
    } else {
      ms = BitsMask(g.bits.data(), g.w, g.h, true);
    }
    if (!ms) throw Fault{it.offset, "no memory for a glyph"};
    return ms;
  }

  // The glyph resampled for the current transform and the phase of its
  // origin (x, y), from the glyph's kept ones or made now; null when it
  // would be larger than a glyph on a page is (it is then drawn directly).
  // *corner: the picture pixel where the mask's corner lies.
  const GlyphRecord::Scaled* ScaledGlyph(const PdlItem& it, const GlyphRecord& g, double x, double y,
                                         std::pair<double, double>* corner) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    double ax = x, ay = y;
    cairo_user_to_device(cr_, &ax, &ay);
    const long qx = RoundHalfAway(ax * kPhases), qy = RoundHalfAway(ay * kPhases);
    const long fx = ((qx % kPhases) + kPhases) % kPhases, fy = ((qy % kPhases) + kPhases) % kPhases;
    // The whole pixel of the origin, where the mask's corner is counted from.
    const auto whole = [&](long q, long f, int d) { return static_cast<double>((q - f) / kPhases + d); };
    static_assert(kPhases * kPhases == std::tuple_size_v<decltype(g.by_phase)>);
    const double lin[4] = {m.xx, m.yx, m.xy, m.yy};
    if (!std::equal(lin, lin + 4, g.indexed)) {
      std::copy(lin, lin + 4, g.indexed);
      g.by_phase.fill(0);
      for (std::size_t i = 0; i < g.scaled.size(); ++i)
        if (std::equal(lin, lin + 4, g.scaled[i].lin))
          g.by_phase[static_cast<std::size_t>(g.scaled[i].qy * kPhases + g.scaled[i].qx)] = static_cast<std::uint16_t>(i + 1);
    }
    std::uint16_t& found = g.by_phase[static_cast<std::size_t>(fy * kPhases + fx)];
    if (found) {
      const GlyphRecord::Scaled& sc = g.scaled[found - 1u];
      *corner = {whole(qx, fx, sc.dx), whole(qy, fy, sc.dy)};
      return &sc;
    }
    // The glyph's corners from the origin, in picture pixels, with the
    // phase: the bitmap's, or the box of the outline's points.
    double gx0 = g.ox, gy0 = g.oy, gx1 = g.ox + g.w, gy1 = g.oy + g.h;
    if (!g.bitmap) {
      if (g.points.empty()) return nullptr;
      gx0 = gy0 = HUGE_VAL, gx1 = gy1 = -HUGE_VAL;
      for (const auto& [u, v] : g.points)
        gx0 = std::min(gx0, u), gy0 = std::min(gy0, v), gx1 = std::max(gx1, u), gy1 = std::max(gy1, v);
    }
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const double u : {gx0, gx1})
      for (const double v : {gy0, gy1}) {
        double dx = u, dy = v;
        cairo_matrix_transform_distance(&m, &dx, &dy);
        dx += fx / static_cast<double>(kPhases), dy += fy / static_cast<double>(kPhases);
        x0 = std::min(x0, dx), y0 = std::min(y0, dy), x1 = std::max(x1, dx), y1 = std::max(y1, dy);
      }
    if (!(x1 - x0 < 1024 && y1 - y0 < 1024)) return nullptr;
    // The masks of a job stay within a budget; past it glyphs are drawn directly.
    const double bytes = (x1 - x0 + 3) * (y1 - y0 + 3);
    if (glyph_mask_bytes_ + bytes > 32e6) return nullptr;
    GlyphRecord::Scaled sc;
    std::copy(std::begin(lin), std::end(lin), sc.lin);
    sc.qx = fx, sc.qy = fy;
    sc.dx = static_cast<int>(std::floor(x0)) - 1, sc.dy = static_cast<int>(std::floor(y0)) - 1;
    const int w = static_cast<int>(std::ceil(x1)) + 1 - sc.dx, h = static_cast<int>(std::ceil(y1)) + 1 - sc.dy;
    Surface out(NewImage(CAIRO_FORMAT_A8, w, h));
    if (!out) throw Fault{it.offset, "no memory for a glyph"};
    // Mask pixels from the glyph's origin in page units: the phase and the
    // corner's offset, then the page transform's turn and scale.
    cairo_matrix_t to_mask = m;
    to_mask.x0 = fx / static_cast<double>(kPhases) - sc.dx, to_mask.y0 = fy / static_cast<double>(kPhases) - sc.dy;
    cairo_t* c = cairo_create(out.get());
    cairo_set_antialias(c, Antialias());
    if (g.bitmap) {
      Surface bits = GlyphMask(it, g);
      cairo_matrix_t to_bits = to_mask, unshift;
      if (cairo_matrix_invert(&to_bits) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(c);
        return nullptr;
      }
      cairo_matrix_init_translate(&unshift, -g.ox, -g.oy);
      cairo_matrix_multiply(&to_bits, &to_bits, &unshift);
      Pattern pat(cairo_pattern_create_for_surface(bits.get()));
      cairo_pattern_set_filter(pat.get(), CAIRO_FILTER_GOOD);
      cairo_pattern_set_matrix(pat.get(), &to_bits);
      cairo_set_source(c, pat.get());
      cairo_paint(c);
    } else {
      cairo_set_matrix(c, &to_mask);
      if (!GlyphPath(c, g, 0, 0))
        Note(it.offset, "outline glyph with commands its points do not carry; drawn up to the fault");
      cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
      cairo_fill(c);
    }
    cairo_destroy(c);
    cairo_surface_flush(out.get());
    const std::uint8_t* bits = cairo_image_surface_get_data(out.get());
    const int stride = cairo_image_surface_get_stride(out.get());
    sc.w = w, sc.h = h, sc.stride = stride, sc.bits = bits;
    for (int my = 0; my < h; ++my) {
      const std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(my) * stride;
      int from = 0, to = w;
      while (from < w && !row[from]) ++from;
      while (to > from && !row[to - 1]) --to;
      if (from < to)
        sc.runs.push_back({static_cast<std::uint16_t>(my), static_cast<std::uint16_t>(from),
                           static_cast<std::uint16_t>(to - from),
                           static_cast<std::uint16_t>(std::min((to - from + 3) / 4 * 4, w - from))});
    }
    if (g.scaled.size() >= 4 * kPhases * kPhases) Forget(g);
    glyph_mask_bytes_ += static_cast<double>(w) * h;
    sc.mask.reset(out.release(), cairo_surface_destroy);
    g.scaled.push_back(std::move(sc));
    g.by_phase[static_cast<std::size_t>(fy * kPhases + fx)] = static_cast<std::uint16_t>(g.scaled.size());
    *corner = {whole(qx, fx, g.scaled.back().dx), whole(qy, fy, g.scaled.back().dy)};
    return &g.scaled.back();
  }

  // `kept`: a downloaded glyph, drawn again and again from its kept masks.
  void DrawGlyph(const PdlItem& it, const GlyphRecord& g, double x, double y, bool kept = false) {
    // A kept glyph in a plain colour is laid into the page's pixels with
    // no drawing state set up for it (most text). A band after the first
    // passes over one that lies wholly off it (most glyphs of a page lie
    // on one band only; the first band takes every glyph's notes).
    if (kept && (!g.bitmap || (!g.compressed && g.w > 0 && g.h > 0))) {
      std::uint32_t rgb;
      const bool plain = PlainBrush(&rgb);
      if (plain && !g.bitmap && g.points.empty()) {
        // An outline glyph with no points (a space) inks nothing; it ends
        // the path, and its commands are checked as when it is filled.
        NewPath();
        const bool complete = GlyphPath(cr_, g, x, y);
        NewPath();
        if (!complete) Note(it.offset, "outline glyph with commands its points do not carry; drawn up to the fault");
        return;
      }
      if (plain || replaying_) {
        std::pair<double, double> at;
        if (const GlyphRecord::Scaled* sc = ScaledGlyph(it, g, x, y, &at)) {
          if (plain || !MeetsSurface(sc->w, sc->h, at)) {
            if (!g.bitmap && (plain || !Rop().skip)) NewPath();  // an outline glyph drawn or passed over ends the path
            if (plain) InkRuns(*sc, at, rgb);
            return;
          }
        }
      }
    }
    EndInking();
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
        std::pair<double, double> at;
        if (const GlyphRecord::Scaled* sc = kept ? ScaledGlyph(it, g, x, y, &at) : nullptr) {
          MaskAt(*sc, at);
        } else {
          Surface ms = GlyphMask(it, g);
          Pattern mp(cairo_pattern_create_for_surface(ms.get()));
          cairo_pattern_set_filter(mp.get(), CAIRO_FILTER_GOOD);
          cairo_matrix_t t;
          cairo_matrix_init_translate(&t, -(x + g.ox), -(y + g.oy));
          cairo_pattern_set_matrix(mp.get(), &t);
          Sampled(mp.get(), [&] { cairo_mask(cr_, mp.get()); });
        }
      }
      cairo_restore(cr_);
      return;
    }
    NewPath();
    std::pair<double, double> at;
    if (const GlyphRecord::Scaled* sc = kept ? ScaledGlyph(it, g, x, y, &at) : nullptr) {
      MaskAt(*sc, at);
    } else {
      if (!GlyphPath(cr_, g, x, y))
        Note(it.offset, "outline glyph with commands its points do not carry; drawn up to the fault");
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
      Sampled(nullptr, [this] { cairo_fill(cr_); });
    }
    cairo_restore(cr_);
  }

  // An outline glyph's path at (x, y) in c's page units; false when its
  // commands ask for points it does not carry (the path stops there).
  static bool GlyphPath(cairo_t* c, const GlyphRecord& g, double x, double y) {
    std::size_t p = 0;
    auto pt = [&](double* px, double* py) {
      if (p >= g.points.size()) return false;
      *px = x + g.points[p].first;
      *py = y + g.points[p].second;
      ++p;
      return true;
    };
    for (std::uint8_t k : g.commands) {
      double a, b, c2, d, e, f;
      if (k == 1) {
        if (!pt(&a, &b)) return false;
        cairo_move_to(c, a, b);
      } else if (k == 2) {
        if (!pt(&a, &b)) return false;
        if (!cairo_has_current_point(c)) cairo_move_to(c, a, b);
        cairo_line_to(c, a, b);
      } else if (k == 4) {
        if (!pt(&a, &b) || !pt(&c2, &d) || !pt(&e, &f)) return false;
        if (!cairo_has_current_point(c)) cairo_move_to(c, a, b);
        cairo_curve_to(c, a, b, c2, d, e, f);
      } else if (k == 5) {
        cairo_close_path(c);
      } else if (k == 6) {
        break;
      } else if (k != 0) {
        return false;
      }
    }
    return true;
  }

  // Text in a resident font, drawn with the outlines of a face of this
  // machine (DejaVu Sans; IPAGothic for the characters it lacks) at the
  // size and turn of the text matrix. Its codes are read back into
  // characters in the font's code page.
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
    // Bit 3 asks for italics; bits 4-7 hold the weight class, which a bold
    // font's code raises by 3 from its regular one.
    const int style = ((st_.font_code & 8) ? 1 : 0) | (((st_.font_code >> 4) & 0xF) >= 3 ? 2 : 0);
    FT_Face face = Face(style);
    if (!face) Note(it.offset, "no outline face for resident-font text; the text is not drawn");
    else Note(it.offset, "resident-font text is drawn with the outlines of DejaVu Sans");
    const bool sjis = ShiftJisFont(st_.font_code);
    if (sjis && !shift_jis_.Ready())
      Note(it.offset, "no Shift-JIS converter on this machine; Japanese resident-font text is not drawn");
    cairo_save(cr_);
    const bool draw = SetSource(2, it.offset) && face;
    double cx = x;
    NewPath();
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const char32_t ch = ResidentCharacter(it, codes[i], sjis);
      if (draw && ch > 0x20) {
        // The Japanese face has one style: the one asked is made from it,
        // slanted and emboldened as the Latin face's own styles are drawn.
        const FT_Face with = FaceWith(face, ch, it.offset);
        GlyphOutline(with, ch, cx, y, t, with == face ? 0 : style);
      }
      const double adv = advances.empty() ? 0 : kind == 1 ? advances[0] : advances[std::min(i, advances.size() - 1)];
      cx += adv;
    }
    if (draw) {
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
      Sampled(nullptr, [this] { cairo_fill(cr_); });
    }
    cairo_new_path(cr_);
    cairo_restore(cr_);
    text_x_ = cx;
    text_y_ = y;
  }

  // The character of a resident font's code, as the driver coded it; 0
  // when it names none.
  char32_t ResidentCharacter(const PdlItem& it, unsigned code, bool sjis) {
    if (sjis) {
      const char32_t ch = shift_jis_.Ready() ? shift_jis_.Character(code) : 0;
      if (!ch && shift_jis_.Ready())
        Note(it.offset, "a Japanese resident-font code that is no Shift-JIS character is not drawn");
      return ch;
    }
    if (code > 0xFF) {
      Note(it.offset, "double-byte codes in a single-byte resident font are not drawn");
      return 0;
    }
    return Windows1252(code);
  }

  // `face`, or the Japanese face when only that one has the character.
  FT_Face FaceWith(FT_Face face, char32_t ch, std::size_t offset) {
    if (FT_Get_Char_Index(face, ch) != 0) return face;
    if (!gothic_tried_) {
      gothic_tried_ = true;
      if (FT_New_Face(ft_, "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 0, &gothic_) != 0) gothic_ = nullptr;
    }
    if (!gothic_ || FT_Get_Char_Index(gothic_, ch) == 0) return face;
    Note(offset, "resident-font characters DejaVu Sans lacks are drawn with the outlines of IPAGothic");
    return gothic_;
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
  // `made` (1 italic, 2 bold) are styles the face lacks, made from its outline.
  void GlyphOutline(FT_Face face, char32_t ch, double x, double y, const double text[6], int made = 0) {
    if (FT_Load_Char(face, ch, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
    // Italics lean a fifth of the height; bold widens the strokes by a
    // twenty-fourth of the em.
    constexpr double kSlant = 0.2;
    double t[6];
    std::copy(text, text + 6, t);
    if (made & 1) t[2] += kSlant * t[0], t[3] += kSlant * t[1];
    if (made & 2) FT_Outline_EmboldenXY(&face->glyph->outline, face->units_per_EM / 24, 0);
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
  const PageSink* sink_;
  std::function<void(std::size_t)> consumed_;
  std::function<std::size_t()> present_;
  Box box_;
  std::vector<DevSeg> dpath_;
  std::optional<Fault> fault_;
  bool done_ = false;  // the pages asked for are drawn, or the sink stops
  std::vector<PdlItem>* items_ = nullptr;
  std::size_t k_ = 0;
  double device_dpi_ = 600;
  std::size_t job_ = 0;
  std::map<std::uint64_t, GlyphRecord> glyphs_;
  // The glyphs last drawn from glyphs_, by their address (records are laid
  // at multiples of 64 bytes): a page of text finds most of its characters
  // here, without a walk of the tree for each. Emptied whenever glyphs_
  // changes.
  struct FoundGlyph {
    std::uint64_t address = 0;
    const GlyphRecord* glyph = nullptr;
  };
  static constexpr std::size_t kFound = 256;
  std::array<FoundGlyph, kFound> found_{};
  double glyph_mask_bytes_ = 0;  // of the glyphs' kept masks
  std::vector<std::uint8_t> palette_;
  bool palette_rgb_ = true;
  std::set<std::string> noted_;

  bool page_open_ = false;
  std::size_t page_number_ = 0, page_offset_ = 0;
  double paper_w_ = 210, paper_h_ = 297;
  int orientation_ = 1;
  bool job_landscape_ = false;
  bool grey_page_ = false;
  InkOnPaper ink_;               // InkRuns' colour
  int width_ = 0, height_ = 0;  // of the surface: the page's width, the rows of a band
  int page_rows_ = 0;            // of the whole page
  int band_y0_ = 0;              // the page row at the band's top
  int org_ = 0;                  // the page row at the surface's top
  int stride_ = 0;
  void* map_ = nullptr;          // the band's reservation (MapBand)
  std::size_t map_len_ = 0;
  std::uint8_t* band_ = nullptr;  // the band's pixels
  std::size_t page_end_ = 0;     // the offset after the page's last operator
  bool replaying_ = false;       // drawing a band after the first
  bool replay_done_ = false;     // the band's page end was reached
  std::optional<Fault> band_fault_;  // met while a band after the first was drawn
  int white_rows_ = 0;               // the band's first rows, handed out and whitened (PageRow)
  int handed_ = -1;                  // the band's row last handed out (PageRow)
  struct PageStart {
    int orientation = 1;
    std::vector<std::uint8_t> palette;
    bool palette_rgb = true;
    double text_x = 0, text_y = 0;
    // The glyphs the page downloaded over, as they were (none: no glyph).
    std::map<std::uint64_t, std::optional<GlyphRecord>> glyphs;
  } page_start_;
  double page_h_px_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool clipped_ = false;  // a clip is set on the page
  bool inking_ = false;   // InkRuns laid pixels that cairo was not told of (EndInking)
  State st_;
  double text_x_ = 0, text_y_ = 0;
  FT_Library ft_ = nullptr;
  FT_Face faces_[4] = {};
  bool face_tried_[4] = {};
  FT_Face gothic_ = nullptr;  // for the characters DejaVu Sans lacks
  bool gothic_tried_ = false;
  ShiftJis shift_jis_;
};

}  // namespace

PdlRenderResult RenderSpoolFile(const std::uint8_t* data, std::size_t size, const PdlRenderOptions& options) {
  PdlRenderResult r;
  Renderer(data, size, options, &r).Run();
  return r;
}

PdlRenderResult RenderSpoolFile(const std::uint8_t* data, std::size_t size, const PdlRenderOptions& options,
                                const PageSink& sink) {
  PdlRenderResult r;
  Renderer(data, size, options, &r, &sink).Run();
  return r;
}

bool RenderSpoolFilePath(const std::string& path, const PdlRenderOptions& options, const PageSink& sink,
                         PdlRenderResult* result, std::string* error) {
  render::MappedFile file;
  if (!file.Open(path, error)) return false;
  *result = PdlRenderResult{};
  Renderer(file.data(), file.size(), options, result, &sink, [&file](std::size_t at) { file.Consumed(at); },
           [&file] { return file.Present(); })
      .Run();
  return true;
}

}  // namespace morva::tools
