// Picture tests of printed pages: a document printed through the print host
// and both libraries, its spool file drawn by the renderer, and the same
// document drawn by the screen GDI on a memory DC at the same resolution.
// Pictures are compared with a tolerance for anti-aliasing and hinting.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gfx_print_job.h"
#include "pdl_render.h"
#include "png_file.h"
#include "temp_root.h"
#include "win/win.h"

namespace morva::test {

// At 127 dpi the demo sheet's 4.2 mm margin is a whole 21 pixels, so the
// device origin falls on a pixel corner in both pictures.
inline constexpr double kPictureDpi = 127;
inline constexpr double kDeviceDpi = 600;

struct Picture {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * w + x) * 3]; }
  bool ink(int x, int y) const {
    const std::uint8_t* p = at(x, y);
    return p[0] < 235 || p[1] < 235 || p[2] < 235;
  }
};

inline Picture PictureOf(const tools::RenderedPage& p) { return {p.width, p.height, p.rgb}; }
// The page's pixels taken over (its size stays), where the page is not read again.
inline Picture PictureOf(tools::RenderedPage&& p) { return {p.width, p.height, std::move(p.rgb)}; }

inline void SavePicture(const Picture& p, const std::string& path) {
  std::vector<unsigned char> rgba(p.rgb.size() / 3 * 4, 255);
  const std::uint8_t* in = p.rgb.data();
  unsigned char* out = rgba.data();
  for (std::size_t i = 0; i < p.rgb.size(); i += 3, out += 4) out[0] = in[i], out[1] = in[i + 1], out[2] = in[i + 2];
  write_rgba_png(path, p.w, p.h, rgba);
}

// The pages of a printed job as the renderer draws them; a job that failed
// or a spool file that does not render fails the test.
inline tools::PdlRenderResult RenderJob(const print_host::PrintResult& r, double dpi = kPictureDpi) {
  EXPECT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  if (!r.ok) return {};
  tools::PdlRenderOptions opt;
  opt.dpi = dpi;
  const std::vector<std::uint8_t> bytes = read_bytes(platform::job_spool_file(r.job_id));
  tools::PdlRenderResult out = tools::RenderSpoolFile(bytes.data(), bytes.size(), opt);
  EXPECT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(out.unknown.empty()) << out.unknown.size() << " operators not drawn, the first " << out.unknown[0].text;
  return out;
}

// Where device pixel (0, 0) of the first page lies in its picture: from the
// page transform that maps device pixels into the sheet's points.
inline POINT DeviceOrigin(const print_host::PrintResult& r, const tools::RenderedPage& page, double dpi = kPictureDpi) {
  const tools::PdlDecodeResult d = DecodeJob(r);
  for (const tools::PdlItem& i : d.items)
    if (i.kind == tools::PdlItem::Operator && i.text == "Aa" && i.operands.size() == 6 && i.operands[0].f != 1.0f) {
      const double k = dpi / 72;
      return {static_cast<LONG>(std::lround(i.operands[4].f * k)),
              static_cast<LONG>(std::lround(page.height - i.operands[5].f * k))};
    }
  ADD_FAILURE() << "no page transform in the job";
  return {0, 0};
}

// One page of a document in device pixels drawn by the screen GDI on a
// memory DC of w x h pixels, scaled to `dpi` and moved to `origin`.
inline Picture ScreenPicture(const print_host::Page& page, int w, int h, POINT origin, double dpi = kPictureDpi) {
  using print_host::Op;
  std::vector<BYTE> buf(sizeof(BITMAPINFOHEADER));
  auto* info = reinterpret_cast<BITMAPINFO*>(buf.data());
  info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  BYTE* bits = nullptr;
  HBITMAP bm = CreateDIBSection(dc, info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ old_bm = SelectObject(dc, bm);
  PatBlt(dc, 0, 0, w, h, WHITENESS);
  const double k = dpi / kDeviceDpi;
  auto X = [&](double v) { return static_cast<INT>(std::lround(v * k)) + origin.x; };
  auto Y = [&](double v) { return static_cast<INT>(std::lround(v * k)) + origin.y; };
  std::vector<HGDIOBJ> made;
  auto select = [&](HGDIOBJ o) {
    made.push_back(o);
    SelectObject(dc, o);
  };
  select(CreatePen(PS_SOLID, 0, 0));
  select(CreateSolidBrush(0xFFFFFF));
  auto points = [&](const std::vector<print_host::Point>& ps) {
    std::vector<POINT> out;
    for (const auto& p : ps) out.push_back({X(p.x), Y(p.y)});
    return out;
  };
  for (const Op& op : page.ops) {
    switch (op.kind) {
      case Op::kPen: select(CreatePen(op.pen.style, static_cast<INT>(std::lround(op.pen.width * k)), op.pen.color)); break;
      case Op::kBrush:
        if (op.brush.kind == print_host::Brush::kHatch) select(CreateHatchBrush(op.brush.hatch, op.brush.color));
        else if (op.brush.kind == print_host::Brush::kNull) SelectObject(dc, GetStockObject(NULL_BRUSH));
        else select(CreateSolidBrush(op.brush.color));
        break;
      case Op::kFont: {
        LOGFONTW lf{};
        lf.lfHeight = -static_cast<LONG>(std::lround(op.font.size_pt * dpi / 72));
        lf.lfWeight = op.font.weight;
        lf.lfItalic = op.font.italic;
        lf.lfCharSet = op.font.charset;
        lf.lfEscapement = op.font.escapement;
        std::copy_n(op.font.face.c_str(), std::min<std::size_t>(op.font.face.size(), 31), lf.lfFaceName);
        select(CreateFontIndirectW(&lf));
        break;
      }
      case Op::kTextColor: SetTextColor(dc, op.color); break;
      case Op::kBkColor: SetBkColor(dc, op.color); break;
      case Op::kBkMode: SetBkMode(dc, op.flag ? OPAQUE : TRANSPARENT); break;
      case Op::kRop2: SetROP2(dc, op.value); break;
      case Op::kFillMode: SetPolyFillMode(dc, op.flag ? WINDING : ALTERNATE); break;
      case Op::kText:
        TextOutW(dc, X(op.points[0].x), Y(op.points[0].y), reinterpret_cast<LPCWSTR>(op.text.c_str()),
                 static_cast<INT>(op.text.size()));
        break;
      case Op::kLine:
        MoveToEx(dc, X(op.points[0].x), Y(op.points[0].y), nullptr);
        LineTo(dc, X(op.points[1].x), Y(op.points[1].y));
        break;
      case Op::kPolyline: {
        auto ps = points(op.points);
        Polyline(dc, ps.data(), static_cast<INT>(ps.size()));
        break;
      }
      case Op::kPolygon: {
        auto ps = points(op.points);
        Polygon(dc, ps.data(), static_cast<INT>(ps.size()));
        break;
      }
      case Op::kRectangle: Rectangle(dc, X(op.rects[0][0]), Y(op.rects[0][1]), X(op.rects[0][2]), Y(op.rects[0][3])); break;
      case Op::kEllipse: Ellipse(dc, X(op.rects[0][0]), Y(op.rects[0][1]), X(op.rects[0][2]), Y(op.rects[0][3])); break;
      case Op::kFill: {
        RECT r{X(op.rects[0][0]), Y(op.rects[0][1]), X(op.rects[0][2]), Y(op.rects[0][3])};
        FillRect(dc, &r, static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
        break;
      }
      case Op::kImage: {
        std::string error;
        const std::shared_ptr<const print_host::Image> decoded = op.image->decoded(&error);
        if (!decoded) {
          ADD_FAILURE() << error;
          break;
        }
        const print_host::Image& im = *decoded;
        std::vector<BYTE> bgra(im.rgba.size());
        for (std::size_t i = 0; i < im.rgba.size(); i += 4) {
          bgra[i] = im.rgba[i + 2];
          bgra[i + 1] = im.rgba[i + 1];
          bgra[i + 2] = im.rgba[i];
        }
        std::vector<BYTE> ibuf(sizeof(BITMAPINFOHEADER));
        auto* ii = reinterpret_cast<BITMAPINFO*>(ibuf.data());
        ii->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), im.width, -im.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        SetStretchBltMode(dc, HALFTONE);
        const auto& r = op.rects[0];
        StretchDIBits(dc, X(r[0]), Y(r[1]), X(r[2]) - X(r[0]), Y(r[3]) - Y(r[1]), 0, 0, im.width, im.height,
                      bgra.data(), ii, DIB_RGB_COLORS, SRCCOPY);
        break;
      }
      case Op::kClipNone: SelectClipRgn(dc, nullptr); break;
      case Op::kClipRects: {
        HRGN all = CreateRectRgn(0, 0, 0, 0);
        for (const auto& r : op.rects) {
          HRGN one = CreateRectRgn(X(r[0]), Y(r[1]), X(r[2]), Y(r[3]));
          CombineRgn(all, all, one, RGN_OR);
          DeleteObject(one);
        }
        SelectClipRgn(dc, all);
        DeleteObject(all);
        break;
      }
      default: ADD_FAILURE() << "the screen comparison has no drawing for the call of line " << op.line;
    }
  }
  Picture out{w, h, {}};
  out.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const BYTE* p = bits + (static_cast<std::size_t>(y) * w + x) * 4;
      std::uint8_t* o = &out.rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      o[0] = p[2], o[1] = p[1], o[2] = p[0];
    }
  SelectObject(dc, old_bm);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  SelectObject(dc, GetStockObject(NULL_PEN));
  for (HGDIOBJ o : made) DeleteObject(o);
  DeleteObject(bm);
  DeleteDC(dc);
  return out;
}

// Pixels of one picture that no pixel of the other within one pixel
// matches to `tolerance` in every channel, counted both ways, against the
// pixels that carry ink in either.
struct Difference {
  std::size_t ink = 0, differing = 0;
  double share() const { return ink ? static_cast<double>(differing) / static_cast<double>(ink) : 0; }
};

inline Difference Compare(const Picture& a, const Picture& b, int tolerance = 64) {
  Difference d;
  const int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
  auto near = [&](const Picture& p, const Picture& q, int x, int y) {
    const std::uint8_t* c = p.at(x, y);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int qx = x + dx, qy = y + dy;
        if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
        const std::uint8_t* o = q.at(qx, qy);
        if (std::abs(c[0] - o[0]) <= tolerance && std::abs(c[1] - o[1]) <= tolerance && std::abs(c[2] - o[2]) <= tolerance)
          return true;
      }
    return false;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!a.ink(x, y) && !b.ink(x, y)) continue;
      ++d.ink;
      if (!near(a, b, x, y) || !near(b, a, x, y)) ++d.differing;
    }
  return d;
}

// The bounding box of the pixels near a colour.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  std::size_t count = 0;
  bool empty() const { return count == 0; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  double cx() const { return (left + right) / 2.0; }
  double cy() const { return (top + bottom) / 2.0; }
};

inline Box BoxOf(const Picture& p, int r, int g, int b, int tolerance = 40) {
  Box box;
  const std::uint8_t* c = p.rgb.data();
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x, c += 3) {
      if (std::abs(c[0] - r) > tolerance || std::abs(c[1] - g) > tolerance || std::abs(c[2] - b) > tolerance) continue;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      ++box.count;
    }
  return box;
}

}  // namespace morva::test
