// Stamp and print-header drawing on the application's printer DC.
#include "pi/stamp_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/devmode/placement_colour.h"
#include "settings/items/item_access.h"
#include "win/format.h"
#include "win/gdi.h"
#include "win/printer_dc.h"
#include "win/resources.h"
#include "win/strings.h"

namespace morva::pi {
namespace {

LONG number(void* devmode, void* printer_data, WORD ddmid) { return ReadItemNumber(devmode, printer_data, ddmid); }

std::u16string text_setting(void* devmode, void* printer_data, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &value) != 0 || type != 6) return {};
  return ItemText(value, size);
}

bool font_setting(void* devmode, void* printer_data, WORD ddmid, LOGFONTW* out) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &value) != 0 || !value.ptr ||
      size < sizeof(LOGFONTW))
    return false;
  std::memcpy(out, value.ptr, sizeof(LOGFONTW));
  return true;
}

// The device's resolution for stamps and headers: the print quality, or
// 600 dots per inch when the settings give none, as the graphics DLL takes it.
LONG resolution(void* devmode, void* printer_data) {
  const LONG dpi = number(devmode, printer_data, 20);
  return dpi > 0 ? dpi : 600;
}

INT send(HDC dc, WORD code, DWORD in_size, const void* in, DWORD out_size, void* out) {
  return ExtEscape(dc, code, static_cast<int>(in_size), static_cast<LPCSTR>(in), static_cast<int>(out_size),
                   static_cast<LPSTR>(out));
}

INT draw_mode(HDC dc, WORD code, DWORD on) {
  BYTE in[4], out[4];
  WriteEscapeDword(in, on);
  return send(dc, code, 4, in, 4, out);
}

// The stamp text's extent; italic text leans out by tan 15 degrees of its
// height.
void measure_stamp_text(HDC dc, LPCWSTR text, int length, BOOL italic, LONG* width, LONG* height) {
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text, length, &r, DT_CALCRECT | DT_NOCLIP);
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  if (italic) *width += static_cast<LONG>(*height * 0.2679492);
}

// The header number in its format: the digits themselves for the plain
// "%d" the resources give, else as wsprintfW writes it.
void format_header_number(WCHAR* out, const WCHAR* format, WORD number) {
  if (format[0] == u'%' && format[1] == u'd' && format[2] == 0) {
    WCHAR digits[5];
    int n = 0;
    for (unsigned v = number; n == 0 || v; v /= 10) digits[n++] = static_cast<WCHAR>(u'0' + v % 10);
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = 0;
    return;
  }
  wsprintfW(out, format, number);
}

// The font of `lf`: the kept one when it was made for the same LOGFONTW,
// else a new one, which replaces the kept one. *owned: the caller deletes it.
HFONT stamp_font(const LOGFONTW& lf, StampFont* kept, bool* owned) {
  *owned = !kept;
  if (kept && kept->font && std::memcmp(&kept->log, &lf, sizeof lf) == 0) return kept->font;
  HFONT font = CreateFontIndirectW(&lf);
  if (kept && font) {
    ReleaseStampFont(kept);
    kept->log = lf;
    kept->font = font;
  }
  return font;
}

// The width a header item's text takes as DrawStamp draws it: measured in
// the same font on the device's pixels.
LONG header_text_width(HDC dc, const LOGFONTW& font_block, LONG resolution, std::u16string_view text,
                       StampFont* kept) {
  const INT saved = SaveDC(dc);
  if (saved <= 0) return 0;
  SetMapMode(dc, MM_TEXT);
  LOGFONTW lf = font_block;
  lf.lfHeight = -MulDiv(lf.lfHeight, resolution, 72);
  lf.lfWidth = -MulDiv(lf.lfWidth, resolution, 72);
  bool own = true;
  HFONT font = stamp_font(lf, kept, &own);
  LONG width = 0, height = 0;
  if (font) {
    HGDIOBJ old = SelectObject(dc, font);
    measure_stamp_text(dc, reinterpret_cast<LPCWSTR>(text.data()), static_cast<int>(text.size()), lf.lfItalic,
                       &width, &height);
    SelectObject(dc, old);
    if (own) DeleteObject(font);
  }
  RestoreDC(dc, saved);
  return width;
}

// A text shortened to at most `room` pixels: its start and its end (a
// path's file name, a name's last part) with "..." between them; the
// whole text when it fits.
std::u16string shortened_to(HDC dc, const LOGFONTW& font, LONG resolution, const std::u16string& text, LONG room,
                            StampFont* kept) {
  if (header_text_width(dc, font, resolution, text, kept) <= room) return text;
  auto cut = [&](std::size_t keep) {
    std::size_t head = keep / 3, tail = keep - head;
    // A surrogate pair stays whole or goes whole.
    if (head > 0 && text[head - 1] >= 0xD800 && text[head - 1] < 0xDC00) --head;
    std::size_t from = text.size() - tail;
    if (from < text.size() && text[from] >= 0xDC00 && text[from] < 0xE000) ++from;
    return text.substr(0, head) + u"..." + text.substr(from);
  };
  // The most characters kept that fit (none kept: the dots alone).
  std::size_t lo = 0, hi = text.size() - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (header_text_width(dc, font, resolution, cut(mid), kept) <= room) lo = mid;
    else hi = mid - 1;
  }
  return cut(lo);
}

// The room of each item on one line of the header: left, centre, right
// (a width of -1 where no item is), so that none runs into another or off
// the area, `gap` apart. An item that fits keeps its width.
void fit_header_line(double area, double gap, const double (&want)[3], double (&room)[3]) {
  const bool left = want[0] >= 0, centre = want[1] >= 0, right = want[2] >= 0;
  for (int k = 0; k < 3; ++k) room[k] = std::min(want[k], area);
  if (!centre) {
    if (!left || !right || want[0] + want[2] + gap <= area) return;
    const double half = (area - gap) / 2;
    if (want[0] <= half) room[2] = area - gap - want[0];
    else if (want[2] <= half) room[0] = area - gap - want[2];
    else room[0] = room[2] = half;
    return;
  }
  if (!left && !right) return;
  // The centre item spreads both ways: the wider side item bounds it.
  const double side = std::max(left ? want[0] : 0.0, right ? want[2] : 0.0);
  const double usable = area - 2 * gap;
  if (want[1] + 2 * side <= usable) return;
  const double fair = usable / 3;
  double side_room = side;
  if (side <= fair) {
    room[1] = usable - 2 * side;
  } else if (want[1] <= fair) {
    side_room = (usable - want[1]) / 2;
  } else {
    room[1] = side_room = fair;
  }
  if (left) room[0] = std::min(want[0], side_room);
  if (right) room[2] = std::min(want[2], side_room);
}

}  // namespace

void ReleaseStampFont(StampFont* kept) {
  if (kept && kept->font) DeleteObject(kept->font);
  if (kept) kept->font = nullptr;
}

INT DrawStamp(HDC dc, const PageDrawInfo& info, LONG resolution, WORD placement, const LOGFONTW& font_block,
              LPCWSTR text, COLORREF colour, DWORD frame, DWORD area_flag, StampFont* kept, BOOL* larger) {
  if (larger) *larger = FALSE;
  if (!dc || !text) return -1;
  const INT saved = SaveDC(dc);
  if (saved <= 0) return -1;
  SetMapMode(dc, MM_TEXT);
  SetTextAlign(dc, TA_TOP);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetBkMode(dc, TRANSPARENT);
  SelectClipRgn(dc, nullptr);
  LOGFONTW lf = font_block;
  const LONG size_pt = lf.lfHeight;
  lf.lfHeight = -MulDiv(size_pt, resolution, 72);
  lf.lfWidth = -MulDiv(lf.lfWidth, resolution, 72);
  bool own_font = true;
  HFONT font = stamp_font(lf, kept, &own_font);
  HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
  HPEN pen = nullptr;
  HGDIOBJ old_pen = nullptr, old_brush = nullptr;
  INT result = font ? 1 : -1;
  LONG text_w = 0, text_h = 0;
  const int length = static_cast<int>(std::char_traits<char16_t>::length(text));
  if (result == 1) measure_stamp_text(dc, text, length, lf.lfItalic, &text_w, &text_h);
  const float* rect = info.rects + (area_flag ? 0 : 4);
  PlacementSize area{std::fabs(rect[2] - rect[0]), std::fabs(rect[3] - rect[1])};
  POINT window{0, 0};
  GetWindowOrgEx(dc, &window);
  float box_w = static_cast<float>(text_w), box_h = static_cast<float>(text_h);
  float offset_x = 0, offset_y = 0;
  LONG pen_width = 0;
  if (result == 1 && (frame == 1 || frame == 2)) {
    const double base = MulDiv(size_pt, resolution, 72);
    pen_width = static_cast<LONG>(base * (font_block.lfWeight == 700 ? 0.07 : 0.06));
    pen = CreatePen(PS_SOLID, pen_width, colour);
    if (!pen) result = -1;
    if (pen) old_pen = SelectObject(dc, pen);
    old_brush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    if (frame == 1) {
      box_w = static_cast<float>(text_w * 1.2 + pen_width);
      box_h = static_cast<float>(text_h * 1.2 + pen_width);
    } else {
      box_w = box_h = static_cast<float>(std::sqrt(double(text_w) * text_w + double(text_h) * text_h) + 2 * pen_width);
    }
    offset_x = (box_w - static_cast<float>(text_w)) / 2;
    offset_y = (box_h - static_cast<float>(text_h)) / 2;
  }
  PlacementTransform place{};
  PlacementSize box{box_w, box_h};
  INT n = -1;
  if (result == 1)
    n = ComputeRotatedPlacement(&area, &box, static_cast<SHORT>(font_block.lfEscapement / 10),
                                static_cast<WORD>(frame), placement, &place);
  if (n <= 0) result = -1;
  // The stamp turned is wider or taller than its area: the area's edges
  // cut it.
  if (result == 1 && larger) {
    const double turn = font_block.lfEscapement / 10 * 3.14159265358979323846 / 180;
    const double c = std::fabs(std::cos(turn)), s = std::fabs(std::sin(turn));
    *larger = c * box_w + s * box_h > area.width + 1 || s * box_w + c * box_h > area.height + 1;
  }
  place.offsetX += static_cast<float>(window.x);
  place.offsetY += static_cast<float>(window.y);
  SetROP2(dc, R2_COPYPEN);
  SetTextColor(dc, colour);
  PlacementPoint origin{offset_x, offset_y}, first{};
  // A grid's cells along a row differ only by whole cell widths: the
  // row's first point is transformed, the others add their columns' widths
  // to it as the transform does (the same float sums).
  PlacementPoint row_start{};
  for (INT i = 0; result == 1 && i < n; ++i) {
    PlacementPoint p{};
    const DWORD column = place.columns ? static_cast<DWORD>(i) % place.columns : 0;
    if (column == 0) {
      if (TransformPlacementPoint(&place, &origin, static_cast<DWORD>(i), &row_start) != 0) {
        result = -1;
        break;
      }
      p = row_start;
    } else {
      p = {row_start.x + static_cast<float>(column) * place.cellWidth, row_start.y};
    }
    if (i == 0) first = p;
    StampOffset sent{0, 0};
    bool did_send = false;
    if (placement == 0) {
      sent = {static_cast<std::int32_t>(p.x - first.x), static_cast<std::int32_t>(p.y - first.y)};
      did_send = true;
    } else if (!area_flag) {
      sent = {static_cast<std::int32_t>(first.x), static_cast<std::int32_t>(first.y)};
      did_send = true;
    }
    if (did_send) {
      BYTE payload[kStampOffsetSize];
      PackStampOffset(sent, payload);
      if (send(dc, DRVESC_STAMP_OFFSET, kStampOffsetSize, payload, 0, nullptr) <= 0) {
        result = -1;
        break;
      }
    }
    LONG x = static_cast<LONG>(p.x), y = static_cast<LONG>(p.y);
    if (did_send) {
      x -= sent.x;
      y -= sent.y;
    }
    if (!TextOutW(dc, x, y, text, length)) {
      result = -1;
      break;
    }
    if (frame == 1 || frame == 2) {
      const float h = static_cast<float>(pen_width / 2);
      const LONG dx = did_send ? sent.x : 0, dy = did_send ? sent.y : 0;
      auto corner = [&](float cx, float cy) {
        PlacementPoint in{cx, cy}, out{};
        TransformPlacementPoint(&place, &in, static_cast<DWORD>(i), &out);
        return POINT{static_cast<LONG>(out.x) - dx, static_cast<LONG>(out.y) - dy};
      };
      BOOL ok;
      if (frame == 1) {
        POINT pts[4] = {corner(h, h), corner(box_w - h, h), corner(box_w - h, box_h - h), corner(h, box_h - h)};
        ok = Polygon(dc, pts, 4);
      } else {
        POINT c = corner(box_w / 2, box_h / 2);
        const LONG rx = static_cast<LONG>(box_w / 2 - h), ry = static_cast<LONG>(box_h / 2 - h);
        ok = Ellipse(dc, c.x - rx, c.y - ry, c.x + rx, c.y + ry);
      }
      if (!ok) result = -1;
    }
  }
  if (old_font) SelectObject(dc, old_font);
  if (old_pen) SelectObject(dc, old_pen);
  if (old_brush) SelectObject(dc, old_brush);
  if (font && own_font) DeleteObject(font);
  if (pen) DeleteObject(pen);
  RestoreDC(dc, saved);
  return result;
}

INT DrawPageStamps(HDC dc, const PageDrawInfo& info, void* devmode, void* printer_data, StampFont* kept,
                   BOOL* larger) {
  if (draw_mode(dc, DRVESC_STAMP_DRAW_MODE, 1) <= 0) return -1;
  const bool whole_area = number(devmode, printer_data, 1288) != 0;
  const WORD position = whole_area ? 0 : static_cast<WORD>(number(devmode, printer_data, 303));
  LOGFONTW font{};
  INT result = -1;
  const std::u16string text = text_setting(devmode, printer_data, 299);
  if (font_setting(devmode, printer_data, 304, &font))
    result = DrawStamp(dc, info, resolution(devmode, printer_data), position, font, text.c_str(),
                       static_cast<COLORREF>(number(devmode, printer_data, 301)),
                       static_cast<DWORD>(number(devmode, printer_data, 302)), whole_area ? 0 : 1, kept, larger);
  draw_mode(dc, DRVESC_STAMP_DRAW_MODE, 0);
  return result;
}

INT DrawPrintHeader(HDC dc, const PageDrawInfo& info, void* devmode, void* printer_data, DWORD end_of_document,
                    HeaderFallback fallback, void* context, DddHandle* database, WCHAR* number_format,
                    StampFont* kept, DWORD* shortened) {
  INT result = -1;
  BYTE raw[kPrintHeaderInfoSize] = {};
  PrintHeaderInfo header{};
  bool have = send(dc, DRVESC_GET_HEADER_INFO, 0, nullptr, kPrintHeaderInfoSize, raw) > 0;
  const BYTE* prepared = have || !fallback ? nullptr : fallback(context);
  if (!have && prepared) {
    // The record prepared at STARTDOC, with the number as it is now.
    std::memcpy(raw, prepared, kPrintHeaderInfoSize);
    BYTE word[4] = {};
    if (send(dc, DRVESC_GET_HEADER_WORD, 0, nullptr, 4, word) > 0) std::memcpy(raw + 730, word, 2);
    have = true;
  }
  if (have && UnpackPrintHeaderInfo(raw, kPrintHeaderInfoSize, &header)) {
    if (header.anyItemOn == 0) {
      result = 1;
    } else if (draw_mode(dc, DRVESC_HEADER_DRAW_MODE, 1) > 0) {
      // The settings the items are drawn with, read once for all six: the
      // drawing does not write them.
      const bool layout_two = number(devmode, printer_data, 321) == 2;
      const bool one_sheet = layout_two && number(devmode, printer_data, 295) == 1;
      const bool per_sheet = one_sheet && HasDeviceCapability(database, 0xFFFF0035);
      WCHAR own_format[11] = {};
      WCHAR* format = number_format ? number_format : own_format;
      if (!format[0] && LoadStringW(GetResourceModule(), 5145, format, 11) <= 0) std::memcpy(format, u"%d", 6);
      WCHAR number_text[16] = {};
      format_header_number(number_text, format, header.headerNumber);
      const std::u16string_view items[6] = {header.userName,     header.jobOwner, header.documentName,
                                            number_text,          header.date,     header.time};
      LOGFONTW font{};
      const bool has_font = font_setting(devmode, printer_data, 357, &font);
      PageDrawInfo current = info;
      const bool page_info_per_item = layout_two && !one_sheet;
      const LONG dpi = resolution(devmode, printer_data);
      const COLORREF colour = static_cast<COLORREF>(number(devmode, printer_data, 373));
      result = has_font ? 1 : -1;
      // Each place's text: an item with those sharing its position.
      std::u16string lines[6];
      DWORD in_line[6] = {};  // the items of each place's text, a bit each
      for (int i = 0; has_font && i < 6; ++i) {
        // An item without a position (0) is not drawn: placement 0 would
        // repeat its text over the whole page.
        if (header.positions[i] == kHeaderItemHidden || header.positions[i] == 0) continue;
        lines[i].assign(items[i]);
        in_line[i] = 1u << i;
        for (int j = i + 1; j < 6; ++j) {
          if (header.positions[j] != header.positions[i]) continue;
          if (!(j == 1 && items[j].empty())) lines[i].append(u" : ").append(items[j]);
          in_line[i] |= 1u << j;
          header.positions[j] = kHeaderItemHidden;
        }
      }
      // Items on one line (top, middle or bottom) share its width: one
      // longer than its room is shortened, so that none prints over
      // another or off the area.
      if (has_font) {
        const float* rect = info.rects + (per_sheet ? 0 : 4);
        // Items two ems apart, each a quarter em in from the area's edges
        // for a glyph's ink that reaches past its advance.
        const double em = MulDiv(font.lfHeight, dpi, 72);
        const double area = std::fabs(rect[2] - rect[0]) - em / 4;
        const double gap = 2 * em;
        for (int row = 1; row <= 3; ++row) {
          double want[3] = {-1, -1, -1}, room[3];
          int at[3] = {-1, -1, -1};
          for (int i = 0; i < 6; ++i) {
            const WORD place = header.positions[i];
            if (place == kHeaderItemHidden || place == 0 || (place & 0xFF) != row) continue;
            const int column = std::clamp((place >> 8) - 1, 0, 2);
            at[column] = i;
            want[column] = header_text_width(dc, font, dpi, lines[i], kept);
          }
          fit_header_line(area, gap, want, room);
          for (int k = 0; k < 3; ++k) {
            if (at[k] < 0 || room[k] >= want[k]) continue;
            lines[at[k]] = shortened_to(dc, font, dpi, lines[at[k]], static_cast<LONG>(std::floor(room[k])), kept);
            if (shortened) *shortened |= in_line[at[k]];
          }
        }
      }
      for (int i = 0; has_font && i < 6; ++i) {
        if (header.positions[i] == kHeaderItemHidden || header.positions[i] == 0) continue;
        const std::u16string& line = lines[i];
        if (page_info_per_item) {
          BYTE flag[4], answer[kPageDrawInfoSize];
          WriteEscapeDword(flag, end_of_document);
          if (send(dc, DRVESC_GET_PAGE_INFO, 4, flag, kPageDrawInfoSize, answer) <= 0) break;
          UnpackPageDrawInfo(answer, kPageDrawInfoSize, &current);
        }
        result =
            DrawStamp(dc, current, dpi, header.positions[i], font, line.c_str(), colour, 0, per_sheet ? 1 : 0, kept);
        if (result == -1) break;
      }
    }
  }
  draw_mode(dc, DRVESC_HEADER_DRAW_MODE, 0);
  return result;
}

}  // namespace morva::pi
