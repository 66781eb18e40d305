// Applications draw anything on a printer DC: lines, curves, paths, brushes
// and patterns, text in any font and size, images of any format, under any
// clip. This target installs the demo printer once and opens a DC on it
// through the real libraries, then for each input prints a document on that
// DC, playing the input's drawing calls on one or more pages, so the driver's drawing entry points get the
// PATHOBJ, BRUSHOBJ, FONTOBJ, STROBJ, CLIPOBJ and bitmap SURFOBJ objects
// the print host builds for them. Whatever is drawn, the job the printer
// gets decodes as a whole.
//
// Input: records of one op byte and the op's own bytes (coordinates are
// 16-bit device pixels, so off the page too), up to 96 records.
// fuzz-max-len: 8192
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_machine_root.h"
#include "gfx_demo.h"
#include "pdl_decode.h"
#include "printer_dc.h"
#include "win/spooler.h"

namespace {

namespace ph = morva::print_host;

void check(bool ok) {
  if (!ok) std::abort();
}

// The demo printer installed and one DC on it for the run, as an
// application prints one document after another on its DC; a DC that a
// failed document left unusable is made again. The DC is never closed at
// exit: the libraries' own exit handlers have run by then.
ph::PrinterDc*& dc_slot() {
  static ph::PrinterDc* dc = nullptr;
  return dc;
}

ph::PrinterDc* printer_dc() {
  static const bool installed = [] {
    morva::fuzz::machine_root();
    std::error_code ignored;
    const std::string bin = std::filesystem::canonical("/proc/self/exe", ignored).parent_path().string();
    std::string error;
    return morva::gfx_demo::install_demo_printer(bin, &error) &&
           morva::gfx_demo::make_dc_devmode_default(morva::gfx_demo::kDemoPrinter, &error);
  }();
  if (!installed) return nullptr;
  auto& dc = dc_slot();
  std::string error;
  if (!dc) dc = ph::PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error).release();
  return dc;
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  COLORREF colour() { return static_cast<COLORREF>(byte() | (byte() << 8) | (byte() << 16)); }
  double coordinate() { return static_cast<std::int16_t>(word()); }
  ph::Point point() {
    const double x = coordinate();
    return {x, coordinate()};
  }
  std::vector<ph::Point> points(std::size_t n) {
    std::vector<ph::Point> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(point());
    return out;
  }
  RECTL rect() {
    RECTL r;
    r.left = static_cast<std::int16_t>(word());
    r.top = static_cast<std::int16_t>(word());
    r.right = static_cast<std::int16_t>(word());
    r.bottom = static_cast<std::int16_t>(word());
    return r;
  }
  std::vector<ph::PathStep> steps() {
    std::vector<ph::PathStep> out;
    const int n = 1 + byte() % 8;
    for (int i = 0; i < n; ++i) {
      ph::PathStep s;
      const std::uint8_t b = byte();
      s.kind = static_cast<ph::PathStep::Kind>(b % 4);
      if (s.kind == ph::PathStep::kMove) s.points = points(1);
      if (s.kind == ph::PathStep::kLine) s.points = points(1 + (b >> 2) % 4);
      if (s.kind == ph::PathStep::kBezier) s.points = points(3 * (1 + (b >> 2) % 3));
      out.push_back(std::move(s));
    }
    return out;
  }
  // A small image of up to 24 x 24 pixels, its RGBA bytes from the input.
  ph::Image image() {
    ph::Image im;
    im.width = 1 + byte() % 24;
    im.height = 1 + byte() % 24;
    im.has_alpha = byte() & 1;
    im.rgba.resize(static_cast<std::size_t>(im.width * im.height * 4));
    for (auto& b : im.rgba) b = byte();
    return im;
  }
  int bpp() {
    static constexpr int kFormats[] = {1, 4, 8, 16, 24, 32};
    return kFormats[byte() % 6];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ph::PrinterDc* dc = printer_dc();
  if (!dc) return 0;
  // Each document starts from the DC's first state.
  dc->select_pen(ph::Pen{});
  dc->select_brush(ph::Brush{});
  dc->select_font(ph::Font{});
  dc->set_text_color(0);
  dc->set_bk_color(0xFFFFFF);
  dc->set_bk_mode_opaque(false);
  dc->set_rop2(R2_COPYPEN);
  dc->set_poly_fill_winding(false);
  dc->set_brush_origin({0, 0});
  dc->set_batches(0, 0);
  dc->clip_none();
  check(dc->start_doc(u"Drawing") && dc->start_page());
  std::vector<std::u16string> faces = {u"DejaVu Sans", u"DejaVu Serif", u"DejaVu Sans Mono", u"No Such Face"};
  for (const auto& f : dc->device_fonts()) faces.push_back(f);

  Input in(data, size);
  bool ok = true;
  for (int ops = 0; ops < 96 && ok && !in.empty(); ++ops) {
    switch (in.byte() % 24) {
      case 0: {
        ph::Pen pen;
        pen.style = in.byte() % 6;
        pen.width = in.byte() / 4.0;
        pen.color = in.colour();
        const std::uint8_t b = in.byte();
        pen.geometric = b & 1;
        pen.join = (b >> 1) % 3;
        pen.cap = (b >> 3) % 3;
        dc->select_pen(pen);
        break;
      }
      case 1: {
        ph::Brush brush;
        brush.kind = static_cast<ph::Brush::Kind>(in.byte() % 4);
        brush.color = in.colour();
        brush.hatch = in.byte() % 6;
        if (brush.kind == ph::Brush::kPattern) {
          brush.pattern_bpp = in.bpp();
          brush.pattern = std::make_shared<const ph::Image>(in.image());
        }
        dc->select_brush(brush);
        break;
      }
      case 2: {
        ph::Font font;
        font.face = faces[in.byte() % faces.size()];
        font.size_pt = 0.5 + in.word() / 64.0;
        font.weight = in.byte() * 4;
        const std::uint8_t b = in.byte();
        font.italic = b & 1;
        font.underline = b & 2;
        font.strikeout = b & 4;
        font.charset = in.byte();
        font.escapement = static_cast<std::int16_t>(in.word());
        dc->select_font(font);
        break;
      }
      case 3: {
        const std::uint8_t b = in.byte();
        dc->set_text_color(in.colour());
        dc->set_bk_color(in.colour());
        dc->set_bk_mode_opaque(b & 1);
        dc->set_poly_fill_winding(b & 2);
        dc->set_rop2(1 + in.byte() % 16);
        dc->set_brush_origin({static_cast<std::int16_t>(in.word()), static_cast<std::int16_t>(in.word())});
        break;
      }
      case 4: {
        const ULONG points = in.byte();
        dc->set_batches(points, in.byte());
        break;
      }
      case 5:
        dc->clip_none();
        break;
      case 6: {
        std::vector<RECTL> rects(in.byte() % 5);
        for (auto& r : rects) r = in.rect();
        dc->clip_rects(rects);
        break;
      }
      case 7: {
        // A clip path within the page's reach: the host makes its region
        // row by row.
        const bool winding = in.byte() & 1;
        auto steps = in.steps();
        for (auto& step : steps)
          for (auto& p : step.points) p = {std::fmod(std::fabs(p.x), 2048.0), std::fmod(std::fabs(p.y), 2048.0)};
        dc->clip_path(steps, winding);
        break;
      }
      case 8:
        ok = dc->move_to(in.point());
        break;
      case 9:
        ok = dc->line_to(in.point());
        break;
      case 10:
        ok = dc->polyline(in.points(in.byte() % 12));
        break;
      case 11:
        ok = dc->poly_bezier(in.points(1 + 3 * (in.byte() % 5)));
        break;
      case 12:
        ok = dc->polygon(in.points(in.byte() % 12));
        break;
      case 13:
        ok = dc->rectangle(in.rect());
        break;
      case 14:
        ok = dc->ellipse(in.rect());
        break;
      case 15: {
        const std::uint8_t b = in.byte();
        ok = dc->draw_path(in.steps(), b & 1, b & 2);
        break;
      }
      case 16:
        ok = dc->fill_rect(in.rect());
        break;
      case 17: {
        const RECTL r = in.rect();
        ok = dc->pat_blt(r, in.word());
        break;
      }
      case 18: {
        const ph::Point p = in.point();
        const std::uint8_t b = in.byte();
        std::u16string text(b % 24, u' ');
        for (auto& c : text) c = (b & 0x80) ? static_cast<char16_t>(in.word()) : static_cast<char16_t>(in.byte());
        ok = dc->text_out(p, text, b & 0x40);
        break;
      }
      case 19: {
        const RECTL r = in.rect();
        const int bpp = in.bpp();
        const ROP4 rop = in.word();
        const bool mask = in.byte() & 1;
        ok = dc->draw_image(in.image(), r, bpp, rop, mask);
        break;
      }
      case 20: {
        ph::ImageBitmap bitmap;
        const RECTL r = in.rect();
        const int bpp = in.bpp();
        const ROP4 rop = in.word();
        const bool mask = in.byte() & 1;
        if (ph::make_bitmap(in.image(), bpp, mask, &bitmap)) ok = dc->draw_bitmap(bitmap, r, rop);
        break;
      }
      case 21:
        dc->text_width(std::u16string(1 + in.byte() % 8, u'W'));
        dc->line_height();
        break;
      case 22:
        ok = dc->end_page() && dc->start_page();
        break;
      case 23:
        dc->select_pen(ph::Pen{});
        dc->select_brush(ph::Brush{});
        break;
    }
  }
  if (!ok) {
    // A refused drawing call aborts the document; the next input gets a
    // fresh DC.
    check(!dc->failed_entry().empty());
    delete dc_slot();
    dc_slot() = nullptr;
    return 0;
  }
  check(dc->end_page() && dc->end_doc());
  const std::string spool = morva::platform::job_spool_file(dc->job_id());
  const auto decoded = morva::tools::DecodeSpoolFilePath(spool);
  check(decoded.ok);
  ::unlink(spool.c_str());
  return 0;
}
