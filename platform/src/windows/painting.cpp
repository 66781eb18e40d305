// Drawing windows into the screen GDI: window DCs, BeginPaint/EndPaint,
// and the plain look of the standard and common controls (frame, text,
// check marks, selection, focus), drawn from what each control answers to
// its own messages.
//
// A window is drawn on demand (ui::write_png): the window and then its
// visible children, each through a DC on one bitmap clipped to the window
// and its parents, with WM_ERASEBKGND and then WM_PAINT. Children are
// drawn after their parent, the lowest of the z-order first. Owner-drawn
// buttons, list boxes and combo boxes ask their parent with WM_DRAWITEM;
// static controls and edits ask it for their colours with WM_CTLCOLOR*.
#include <algorithm>

#include "win/gdi.h"
#include "win/resources.h"
#include "win/strings.h"
#include "win/ui_driver.h"
#include "windows/window_internal.h"

namespace morva::platform::win {
namespace {

// The DC of the window being drawn (BeginPaint answers it).
std::map<HWND, HDC>& paint_dcs() {
  // Allocated once and never deleted, so the map stays usable at any point of program shutdown.
  // draw_tree adds an entry for a window only while it sends that window WM_ERASEBKGND and
  // WM_PAINT, and erases it right after; BeginPaint looks the window up here.
  static auto* m = new std::map<HWND, HDC>;
  return *m;
}

// The bitmap a top-level window was last drawn into, for GetDC.
struct Surface {
  // Owned here: draw deletes the previous bitmap before storing a new one, and the last one stays
  // alive after drawing so write_png and later GetDC calls can use it.
  HBITMAP bitmap = nullptr;
  // window_dc only hands out DCs for this window or windows that IsChild reports under it.
  HWND root = nullptr;
};
Surface& last_surface() {
  static Surface s;
  return s;
}

// The buffer holds the length plus one for the terminator, and is then cut to the count
// GetWindowTextW copied. Negative results count as zero. For example, the text "OK" gives a
// 3-character buffer, a copy of 2 and a 2-character string.
std::u16string window_text(HWND h) {
  INT n = GetWindowTextLengthW(h);
  std::u16string t(static_cast<std::size_t>(std::max(n, 0)) + 1, u'\0');
  t.resize(static_cast<std::size_t>(std::max(GetWindowTextW(h, t.data(), n + 1), 0)));
  return t;
}

// A brush is created and deleted on each call, so no brush is left selected in or owned by the DC.
void fill(HDC dc, RECT r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void frame(HDC dc, RECT r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

// Leaves the DC in transparent background mode with the given text colour, and does not restore
// either. The explicit length means the string's own size, not a terminator, bounds the text.
void text(HDC dc, const std::u16string& s, RECT r, UINT format, COLORREF colour) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  DrawTextW(dc, s.c_str(), static_cast<INT>(s.size()), &r, format);
}

// The previous pen is put back before the new pen is deleted, because a GDI object must not be
// deleted while it is still selected into a DC.
void line(HDC dc, INT x0, INT y0, INT x1, INT y1, COLORREF colour, INT width = 1) {
  HPEN pen = CreatePen(PS_SOLID, width, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

COLORREF text_colour(HWND h) { return GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT); }

RECT client(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  return r;
}

// The background a static-like control gets from its parent, or the face colour.
void ctl_background(HWND h, HDC dc, UINT message, COLORREF fallback) {
  // The parent answers WM_CTLCOLOR* with a brush and gets the DC and the control as parameters.
  // With no parent, or a null answer, the control is filled with the fallback colour.
  HWND parent = GetParent(h);
  auto brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                                              reinterpret_cast<LPARAM>(h)))
                      : nullptr;
  RECT r = client(h);
  if (brush)
    FillRect(dc, &r, brush);
  else
    fill(dc, r, fallback);
}

// Nothing is drawn when the control has no parent. The item action is always ODA_DRAWENTIRE, and
// the control ID goes both into the structure and into wParam.
void draw_item(HWND h, HDC dc, UINT type, INT item, RECT r, UINT state, ULONG_PTR data) {
  HWND parent = GetParent(h);
  if (!parent) return;
  DRAWITEMSTRUCT di{type, static_cast<UINT>(GetDlgCtrlID(h)), static_cast<UINT>(item), ODA_DRAWENTIRE, state, h, dc, r, data};
  SendMessageW(parent, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

// Owner-drawn buttons are handed to the parent before anything is painted. Group boxes skip the
// background fill, push buttons get an edge, and every other button type is drawn as a check box
// or radio button.
void paint_button(HWND h, HDC dc) {
  LONG style = GetWindowLongW(h, GWL_STYLE);
  LONG type = style & BS_TYPEMASK;
  RECT r = client(h);
  std::u16string label = window_text(h);
  UINT check = static_cast<UINT>(SendMessageW(h, BM_GETCHECK, 0, 0));
  bool focused = GetFocus() == h;
  if (type == BS_OWNERDRAW) {
    // The pushed state from BM_GETSTATE becomes ODS_SELECTED, the same way it picks the sunken
    // edge for a plain push button.
    UINT state = (focused ? ODS_FOCUS : 0) | (IsWindowEnabled(h) ? 0 : ODS_DISABLED) |
                 ((SendMessageW(h, BM_GETSTATE, 0, 0) & BST_PUSHED) ? ODS_SELECTED : 0);
    draw_item(h, dc, ODT_BUTTON, 0, r, state, 0);
    return;
  }
  // Group boxes skip the fill so that whatever the parent painted inside them stays visible.
  if (type != BS_GROUPBOX) ctl_background(h, dc, WM_CTLCOLORBTN, GetSysColor(COLOR_BTNFACE));
  if (type == BS_GROUPBOX) {
    // A group box leaves its inside to the controls it groups.
    RECT box{r.left, r.top + 6, r.right, r.bottom};
    DrawEdge(dc, &box, EDGE_ETCHED, BF_RECT);
    SIZE size{};
    GetTextExtentPoint32W(dc, label.c_str(), static_cast<INT>(label.size()), &size);
    // This cuts a gap in the etched line that is 4 pixels wider than the caption, and the caption
    // is then drawn 2 pixels into it. For example, a caption 40 pixels wide gives a gap from
    // left+6 to left+50, with the text starting at left+8.
    RECT t{r.left + 6, r.top, r.left + 10 + size.cx, r.top + size.cy};
    fill(dc, t, GetSysColor(COLOR_BTNFACE));
    text(dc, label, RECT{t.left + 2, t.top, t.right, t.bottom}, DT_LEFT | DT_SINGLELINE, text_colour(h));
    return;
  }
  if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
    RECT e = r;
    // A default push button gets a black outer frame, and its raised or sunken edge is drawn one
    // pixel inside that frame.
    if (type == BS_DEFPUSHBUTTON) {
      frame(dc, e, RGB(0, 0, 0));
      InflateRect(&e, -1, -1);
    }
    DrawEdge(dc, &e, (SendMessageW(h, BM_GETSTATE, 0, 0) & BST_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
    text(dc, label, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, text_colour(h));
    if (focused) {
      RECT f = r;
      // The focus rectangle sits 4 pixels inside the client area, within the edge.
      InflateRect(&f, -4, -4);
      DrawFocusRect(dc, &f);
    }
    return;
  }
  // Check boxes and radio buttons: a 13-pixel box, then the label.
  INT box = 13;
  // The box is centred vertically. For example, a 20-pixel-high client gives a top of (0+20-13)/2
  // = 3 and a bottom of 16.
  RECT b{r.left, (r.top + r.bottom - box) / 2, r.left + box, (r.top + r.bottom - box) / 2 + box};
  fill(dc, b, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOW : COLOR_BTNFACE));
  // Only these two types are round. Any other type that reaches this point, such as three-state
  // boxes, is drawn as a square check box.
  bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  if (radio) {
    // The null brush makes Ellipse draw only the outline, so the fill from above shows through.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    Ellipse(dc, b.left, b.top, b.right, b.bottom);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(pen);
    // Any nonzero check state, indeterminate included, shows the dot.
    if (check) {
      HBRUSH dot = CreateSolidBrush(text_colour(h));
      HGDIOBJ ob = SelectObject(dc, dot);
      // The dot is inset 4 pixels on each side, which leaves a 5-pixel circle in the 13-pixel box.
      Ellipse(dc, b.left + 4, b.top + 4, b.right - 4, b.bottom - 4);
      SelectObject(dc, ob);
      DeleteObject(dot);
    }
  } else {
    DrawEdge(dc, &b, EDGE_SUNKEN, BF_RECT);
    // Two strokes with a 2-pixel pen form the tick. An indeterminate box shows the same tick in
    // the grey text colour.
    if (check == BST_CHECKED || check == BST_INDETERMINATE) {
      COLORREF c = check == BST_INDETERMINATE ? GetSysColor(COLOR_GRAYTEXT) : text_colour(h);
      line(dc, b.left + 3, b.top + 6, b.left + 5, b.top + 9, c, 2);
      line(dc, b.left + 5, b.top + 9, b.left + 10, b.top + 3, c, 2);
    }
  }
  // The label starts 4 pixels after the box and is centred vertically like the box.
  RECT t{r.left + box + 4, r.top, r.right, r.bottom};
  text(dc, label, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE, text_colour(h));
  if (focused) {
    SIZE size{};
    GetTextExtentPoint32W(dc, label.c_str(), static_cast<INT>(label.size()), &size);
    // The focus rectangle hugs the measured label with a 1-pixel margin, centred the same way
    // DT_VCENTER placed the text.
    RECT f{t.left - 1, (r.top + r.bottom - size.cy) / 2 - 1, t.left + size.cx + 1, (r.top + r.bottom + size.cy) / 2 + 1};
    DrawFocusRect(dc, &f);
  }
}

// Owner-drawn statics go to the parent. All other types first get the parent's WM_CTLCOLORSTATIC
// background, and then an icon, an image or rectangle, an etched line, or text, depending on the
// type.
void paint_static(HWND h, HDC dc) {
  LONG style = GetWindowLongW(h, GWL_STYLE);
  LONG type = style & SS_TYPEMASK;
  RECT r = client(h);
  if (type == SS_OWNERDRAW) {
    draw_item(h, dc, ODT_STATIC, 0, r, 0, 0);
    return;
  }
  ctl_background(h, dc, WM_CTLCOLORSTATIC, GetSysColor(COLOR_BTNFACE));
  if (type == SS_ICON) {
    auto icon = reinterpret_cast<HICON>(SendMessageW(h, STM_GETICON, 0, 0));
    // Zero sizes with DI_DEFAULTSIZE draw the icon at the system's default icon size, at the top
    // left.
    if (icon) DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
    return;
  }
  if (type == SS_BITMAP || type == SS_BLACKRECT || type == SS_GRAYRECT || type == SS_WHITERECT || type == SS_BLACKFRAME) {
    if (type == SS_BLACKRECT) fill(dc, r, RGB(0, 0, 0));
    if (type == SS_GRAYRECT) fill(dc, r, GetSysColor(COLOR_BTNSHADOW));
    if (type == SS_WHITERECT) fill(dc, r, RGB(255, 255, 255));
    // Only SS_BITMAP asks for an image, so the rectangle and frame types always reach the frame
    // step below.
    auto image = type == SS_BITMAP ? reinterpret_cast<HBITMAP>(SendMessageW(h, STM_GETIMAGE, IMAGE_BITMAP, 0)) : nullptr;
    BITMAP shape{};
    // GetObjectW returns the number of bytes it wrote. Only a full BITMAP answer means the handle
    // is a usable bitmap.
    if (image && GetObjectW(image, sizeof shape, &shape) == static_cast<INT>(sizeof shape)) {
      // The bitmap at the top left, or centred with SS_CENTERIMAGE.
      const bool centred = (style & SS_CENTERIMAGE) != 0;
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, image);
      // Client rectangles start at 0, so r.right is the width. For example, a 100-pixel-wide
      // client and a 40-pixel-wide bitmap put the left edge at 30.
      BitBlt(dc, centred ? (r.right - shape.bmWidth) / 2 : 0, centred ? (r.bottom - shape.bmHeight) / 2 : 0,
             shape.bmWidth, shape.bmHeight, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
      return;
    }
    // A bitmap static with no usable image, and a black frame, both get a shadow-coloured outline.
    if (type == SS_BLACKFRAME || type == SS_BITMAP) frame(dc, r, GetSysColor(COLOR_BTNSHADOW));
    return;
  }
  if (type == SS_ETCHEDHORZ || type == SS_ETCHEDFRAME) {
    // A horizontal etched line is only the top edge of the client area.
    DrawEdge(dc, &r, EDGE_ETCHED, type == SS_ETCHEDHORZ ? BF_TOP : BF_RECT);
    return;
  }
  // Alignment comes from the type, and word wrapping from everything except the single-line types.
  // SS_CENTERIMAGE adds DT_SINGLELINE because DT_VCENTER only works on single-line text.
  UINT format = (type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT) |
                (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK) |
                ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0) | ((style & SS_CENTERIMAGE) ? DT_VCENTER | DT_SINGLELINE : 0);
  // BF_ADJUST shrinks r to the inside of the border, so the text does not overlap it.
  if (style & SS_SUNKEN) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  text(dc, window_text(h), r, format, text_colour(h));
}

// A sunken white field, as edits, lists and combo boxes have.
RECT field(HWND h, HDC dc, bool read_only) {
  // Read-only and disabled fields are filled with the face colour. Combo boxes always get the
  // sunken edge, and other controls get it only with WS_BORDER or WS_EX_CLIENTEDGE. The returned
  // rectangle is the area inside the edge.
  RECT r = client(h);
  fill(dc, r, GetSysColor(read_only || !IsWindowEnabled(h) ? COLOR_BTNFACE : COLOR_WINDOW));
  if ((GetWindowLongW(h, GWL_STYLE) & WS_BORDER) || (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) ||
      is_class(h, WC_COMBOBOXW))
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  return r;
}

void paint_edit(HWND h, HDC dc) {
  LONG style = GetWindowLongW(h, GWL_STYLE);
  ctl_background(h, dc, WM_CTLCOLOREDIT, GetSysColor(COLOR_WINDOW));
  RECT r = field(h, dc, (style & ES_READONLY) != 0);
  // The text is inset 2 pixels horizontally and 1 pixel vertically from the field's inner edge.
  InflateRect(&r, -2, -1);
  std::u16string s = window_text(h);
  // Each character is replaced by one asterisk, so the selection positions still index the same
  // number of characters.
  if (style & ES_PASSWORD) s.assign(s.size(), u'*');
  DWORD start = 0, end = 0;
  SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  UINT align = (style & ES_RIGHT) ? DT_RIGHT : (style & ES_CENTER) ? DT_CENTER : DT_LEFT;
  bool multi = (style & ES_MULTILINE) != 0;
  text(dc, s, r, align | DT_NOPREFIX | (multi ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER), text_colour(h));
  // The selection highlight and caret are drawn only for a focused single-line edit. Multiline
  // edits show plain wrapped text.
  if (GetFocus() != h || multi) return;
  SIZE before{}, upto{};
  // The pixel widths of the prefixes up to start and up to end give the selection's x offsets. For
  // example, "hello" with a selection from 1 to 3 spans from the width of "h" to the width of
  // "hel", which covers "el".
  GetTextExtentPoint32W(dc, s.c_str(), static_cast<INT>(start), &before);
  GetTextExtentPoint32W(dc, s.c_str(), static_cast<INT>(end), &upto);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  INT top = (r.top + r.bottom - tm.tmHeight) / 2;
  // With an empty selection, a 1-pixel black caret is drawn at the end position instead.
  if (end > start) {
    RECT sel{r.left + before.cx, top, r.left + upto.cx, top + tm.tmHeight};
    fill(dc, sel, GetSysColor(COLOR_HIGHLIGHT));
    // The selected characters are drawn again on top of the highlight, using the highlight text
    // colour.
    text(dc, s.substr(start, end - start), sel, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    line(dc, r.left + upto.cx, top, r.left + upto.cx, top + tm.tmHeight, RGB(0, 0, 0));
  }
}

// One row of a list: owner-drawn by the parent, or text on the selection colour.
void list_row(HWND h, HDC dc, UINT type, INT index, RECT row, bool selected, bool focus_row, bool owner_draw,
              const std::u16string& s, ULONG_PTR data) {
  if (owner_draw) {
    UINT state = (selected ? ODS_SELECTED : 0) | (focus_row ? ODS_FOCUS : 0) | (IsWindowEnabled(h) ? 0 : ODS_DISABLED) |
                 (index < 0 || (type == ODT_COMBOBOX && !selected && focus_row) ? 0 : 0);
    draw_item(h, dc, type, index, row, state, data);
    return;
  }
  // Non-owner-drawn rows fill the highlight only when selected, and their text starts 2 pixels in.
  if (selected) fill(dc, row, GetSysColor(COLOR_HIGHLIGHT));
  RECT t = row;
  t.left += 2;
  const COLORREF colour = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text_colour(h);
  // Only list boxes have custom tab stops. Combo box and list view rows rely on DT_EXPANDTABS and
  // its default tab spacing.
  const std::vector<INT> stops = type == ODT_LISTBOX ? listbox_tab_stops(h) : std::vector<INT>{};
  if (stops.empty() || s.find(u'\t') == std::u16string::npos) {
    text(dc, s, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS, colour);
  } else {
    // Each part after a tab starts at its stop (dialog units of the list's
    // dialog); one stop given repeats at its multiples.
    std::size_t from = 0;
    for (std::size_t part = 0;; ++part) {
      const std::size_t tab = s.find(u'\t', from);
      RECT at = t;
      if (part > 0) {
        // One stop repeats: with {16}, part 1 starts at 16 and part 2 at 32. Several stops are
        // used in order, and every part past them starts at the last stop. With {10, 40}, parts 1
        // to 3 start at 10, 40 and 40.
        const INT stop = stops.size() == 1 ? stops[0] * static_cast<INT>(part)
                                           : part <= stops.size() ? stops[part - 1] : stops.back();
        RECT units{stop, 0, 0, 0};
        // MapDialogRect turns the dialog units into pixels using the dialog that dialog_of
        // returns, so the stop's pixel position depends on that dialog's font.
        MapDialogRect(dialog_of(h), &units);
        at.left = row.left + 2 + units.left;
      }
      // A part whose stop lies past the row's right edge is not drawn, but the loop still moves
      // past its tab.
      if (at.left < at.right)
        text(dc, s.substr(from, tab == std::u16string::npos ? std::u16string::npos : tab - from), at,
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, colour);
      if (tab == std::u16string::npos) break;
      from = tab + 1;
    }
  }
  // The focus rectangle covers the whole row and is drawn after the text.
  if (focus_row) DrawFocusRect(dc, &row);
}

std::u16string list_text(HWND h, UINT len_msg, UINT text_msg, INT i) {
  // A negative length, such as the error answer for a bad index, gives an empty string without
  // asking for the text.
  LRESULT n = SendMessageW(h, len_msg, static_cast<WPARAM>(i), 0);
  if (n < 0) return {};
  // The buffer has 8 characters of spare room. After the copy, it is cut at the first terminator
  // rather than trusted to the reported length.
  std::u16string s(static_cast<std::size_t>(n) + 8, u'\0');
  SendMessageW(h, text_msg, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
  s.resize(u16len(s.c_str()));
  return s;
}

// Declared here so the list box scroll bar can use arrow before it is defined below.
void arrow(HDC dc, RECT b, bool down, COLORREF colour);

void paint_listbox(HWND h, HDC dc) {
  LONG style = GetWindowLongW(h, GWL_STYLE);
  RECT r = field(h, dc, false);
  bool owner = (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
  // Owner-drawn lists without LBS_HASSTRINGS get an empty string, and the parent has only the item
  // data to draw from.
  bool strings = !owner || (style & LBS_HASSTRINGS);
  bool multi = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  INT count = static_cast<INT>(SendMessageW(h, LB_GETCOUNT, 0, 0));
  // Multiple-selection lists report their focus row through the caret index, and single-selection
  // lists through the current selection.
  INT cur = static_cast<INT>(SendMessageW(h, multi ? LB_GETCARETINDEX : LB_GETCURSEL, 0, 0));
  INT height = static_cast<INT>(SendMessageW(h, LB_GETITEMHEIGHT, 0, 0));
  INT top = static_cast<INT>(SendMessageW(h, LB_GETTOPINDEX, 0, 0));
  // Rows that do not all fit bring the vertical scroll bar, when the list
  // has one, at the right edge: its two arrows and a thumb as long as the
  // share of the rows shown.
  const INT shown = height > 0 ? std::max(1, static_cast<INT>((r.bottom - r.top) / height)) : count;
  if ((style & WS_VSCROLL) && count > shown) {
    const INT width = GetSystemMetrics(SM_CXVSCROLL);
    // The bar never starts left of the field, and the rows are narrowed so they end where the bar
    // begins.
    RECT bar{std::max(r.left, r.right - width), r.top, r.right, r.bottom};
    r.right = bar.left;
    fill(dc, bar, GetSysColor(COLOR_SCROLLBAR));
    // Arrow buttons are square up to the bar's width, but never more than a third of the bar's
    // height each.
    const INT side = std::min<INT>(width, (bar.bottom - bar.top) / 3);
    RECT up{bar.left, bar.top, bar.right, bar.top + side}, down{bar.left, bar.bottom - side, bar.right, bar.bottom};
    DrawEdge(dc, &up, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    DrawEdge(dc, &down, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    arrow(dc, up, false, text_colour(h));
    arrow(dc, down, true, text_colour(h));
    const INT track = down.top - up.bottom;
    if (track > 2) {
      // For example, a 60-pixel track with 6 of 24 rows shown gives a 15-pixel thumb. A top index
      // of 9 out of 18 possible puts it MulDiv(45, 9, 18) = 22 pixels below the up arrow. The top
      // index is clamped so the thumb never passes the track.
      const INT length = std::max(4, MulDiv(track, shown, count));
      const INT at = up.bottom + MulDiv(track - length, std::min(top, count - shown), std::max(1, count - shown));
      RECT thumb{bar.left, at, bar.right, at + length};
      DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    }
  }
  // Rows start at the list's top index and stop when the items or the space run out. Every row
  // uses the single height LB_GETITEMHEIGHT reports.
  for (INT i = top, y = r.top; i < count && y < r.bottom; ++i, y += height) {
    RECT row{r.left, y, r.right, y + height};
    // Only a positive answer counts as selected, so an error answer draws the row unselected.
    bool selected = SendMessageW(h, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
    list_row(h, dc, ODT_LISTBOX, i, row, selected, GetFocus() == h && i == cur, owner,
             strings ? list_text(h, LB_GETTEXTLEN, LB_GETTEXT, i) : std::u16string(),
             static_cast<ULONG_PTR>(SendMessageW(h, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
  }
}

void arrow(HDC dc, RECT b, bool down, COLORREF colour) {
  INT cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  // The triangle is centred in b. A down arrow has its 7-pixel base one pixel above the centre and
  // its tip 3 pixels below it. An up arrow is the same shape flipped.
  POINT p[3] = {{cx - 3, down ? cy - 1 : cy + 2}, {cx + 4, down ? cy - 1 : cy + 2}, {cx, down ? cy + 3 : cy - 2}};
  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  // Both a brush and a pen of the same colour are selected so that Polygon fills and outlines the
  // triangle alike. Both are restored before they are deleted.
  HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, pen);
  Polygon(dc, p, 3);
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(brush);
  DeleteObject(pen);
}

void paint_combobox(HWND h, HDC dc) {
  LONG style = GetWindowLongW(h, GWL_STYLE);
  RECT whole = client(h);
  // Index -1 asks for the height of the selection field rather than of a list item. The added 6
  // pixels make room for the edge and padding; for example, 16 becomes 22.
  INT field_h = static_cast<INT>(SendMessageW(h, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) + 6;
  // Only the selection field: the rest of the window's height is the room
  // of the list when it drops down.
  RECT r{whole.left, whole.top, whole.right, std::min(whole.bottom, whole.top + field_h)};
  fill(dc, r, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOW : COLOR_BTNFACE));
  DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  // The drop button is 16 pixels wide and sits inside the edge, because BF_ADJUST has already
  // shrunk r.
  RECT button{r.right - 16, r.top, r.right, r.bottom};
  DrawEdge(dc, &button, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  arrow(dc, button, true, text_colour(h));
  RECT value{r.left + 1, r.top + 1, button.left - 1, r.bottom - 1};
  INT cur = static_cast<INT>(SendMessageW(h, CB_GETCURSEL, 0, 0));
  bool owner = (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
  // Compares the low style bits that hold the combo box kind with the drop-down list kind.
  bool list_only = (style & 3) == CBS_DROPDOWNLIST;
  bool focused = GetFocus() == h;
  if (owner) {
    // ODS_COMBOBOXEDIT tells the parent it is drawing the selection field. Focus adds both
    // selected and focus, and the item data is fetched only when an item is selected.
    draw_item(h, dc, ODT_COMBOBOX, cur, value, (focused ? ODS_SELECTED | ODS_FOCUS : 0) | ODS_COMBOBOXEDIT |
                                                   (IsWindowEnabled(h) ? 0 : ODS_DISABLED),
              cur >= 0 ? static_cast<ULONG_PTR>(SendMessageW(h, CB_GETITEMDATA, static_cast<WPARAM>(cur), 0)) : 0);
    return;
  }
  // The window text is the shown value. Only a focused drop-down list highlights it and draws a
  // focus rectangle; other kinds draw it plain.
  list_row(h, dc, ODT_COMBOBOX, cur, value, focused && list_only, focused && list_only, false, window_text(h), 0);
}

void paint_trackbar(HWND h, HDC dc) {
  RECT r = client(h);
  fill(dc, r, GetSysColor(COLOR_BTNFACE));
  bool vertical = (GetWindowLongW(h, GWL_STYLE) & TBS_VERT) != 0;
  INT lo = static_cast<INT>(SendMessageW(h, TBM_GETRANGEMIN, 0, 0));
  INT hi = static_cast<INT>(SendMessageW(h, TBM_GETRANGEMAX, 0, 0));
  INT pos = static_cast<INT>(SendMessageW(h, TBM_GETPOS, 0, 0));
  // A 6-pixel margin is kept at each end. For example, a width of 112 gives a 100-pixel length,
  // and position 5 in the range 0..10 puts the thumb centre at 6 + 50 = 56.
  INT length = (vertical ? r.bottom - r.top : r.right - r.left) - 12;
  // An empty or inverted range puts the thumb at the start of the channel.
  INT at = 6 + (hi > lo ? MulDiv(pos - lo, length, hi - lo) : 0);
  RECT channel = vertical ? RECT{r.right / 2 - 2, r.top + 6, r.right / 2 + 2, r.bottom - 6}
                          : RECT{r.left + 6, r.bottom / 2 - 2, r.right - 6, r.bottom / 2 + 2};
  DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
  // The tick marks, below (or right of) the channel: the ends and the
  // ticks between them.
  const INT ticks = static_cast<INT>(SendMessageW(h, TBM_GETNUMTICS, 0, 0));
  // TBM_GETNUMTICS counts the two ends, so the loop reads ticks - 2 inner ticks with TBM_GETTIC.
  // For example, 5 gives the low end, 3 inner ticks and the high end. The high end is only drawn
  // when the count is above 1.
  if (ticks > 0 && hi > lo) {
    HPEN pen = CreatePen(PS_SOLID, 1, text_colour(h));
    HGDIOBJ old = SelectObject(dc, pen);
    auto tick = [&](INT value) {
      const INT t = 6 + MulDiv(value - lo, length, hi - lo);
      // Each tick is a 3-pixel line starting 4 pixels in from the bottom edge, or from the right
      // edge when vertical.
      const INT from = (vertical ? r.right : r.bottom) - 4;
      if (vertical) {
        MoveToEx(dc, from, t, nullptr);
        LineTo(dc, from + 3, t);
      } else {
        MoveToEx(dc, t, from, nullptr);
        LineTo(dc, t, from + 3);
      }
    };
    tick(lo);
    for (INT i = 0; i + 2 < ticks; ++i) tick(static_cast<INT>(SendMessageW(h, TBM_GETTIC, static_cast<WPARAM>(i), 0)));
    if (ticks > 1) tick(hi);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  // The thumb is 9 pixels along the channel, from at-4 to at+5, and spans the control's depth
  // minus 2 pixels on each side.
  RECT thumb = vertical ? RECT{r.left + 2, at - 4, r.right - 2, at + 5} : RECT{at - 4, r.top + 2, at + 5, r.bottom - 2};
  if (IsWindowEnabled(h)) {
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  } else {
    // A disabled slider's thumb is flat: a grey outline around a
    // checkered face that does not stand out from the channel.
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
    HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, thumb.left, thumb.top, thumb.right, thumb.bottom);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    // Pixels alternate between the face and highlight colours by the parity of x+y, inside the
    // 1-pixel outline.
    for (INT y = thumb.top + 1; y < thumb.bottom - 1; ++y)
      for (INT x = thumb.left + 1; x < thumb.right - 1; ++x) SetPixel(dc, x, y, (x + y) % 2 ? face : light);
  }
  // A focused slider gets its focus rectangle around the whole client area.
  if (GetFocus() == h) DrawFocusRect(dc, &r);
}

void paint_updown(HWND h, HDC dc) {
  RECT r = client(h);
  bool horizontal = (GetWindowLongW(h, GWL_STYLE) & UDS_HORZ) != 0;
  // Each half gets a raised button. The first half, top or left, gets the upward triangle and the
  // second half the downward one, in both orientations.
  RECT a = r, b = r;
  if (horizontal)
    a.right = b.left = (r.left + r.right) / 2;
  else
    a.bottom = b.top = (r.top + r.bottom) / 2;
  DrawEdge(dc, &a, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  DrawEdge(dc, &b, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  arrow(dc, a, false, text_colour(h));
  arrow(dc, b, true, text_colour(h));
}

void paint_scrollbar(HWND h, HDC dc) {
  RECT r = client(h);
  fill(dc, r, GetSysColor(COLOR_SCROLLBAR));
  bool vertical = (GetWindowLongW(h, GWL_STYLE) & SBS_VERT) != 0;
  INT lo = 0, hi = 0;
  GetScrollRange(h, SB_CTL, &lo, &hi);
  INT pos = GetScrollPos(h, SB_CTL);
  INT span = vertical ? r.bottom - r.top : r.right - r.left;
  // The thumb is an eighth of the length, at least 8 pixels. There are no arrow buttons. For
  // example, a span of 160 gives a 20-pixel thumb, and position 50 in the range 0..100 puts it at
  // MulDiv(50, 140, 100) = 70.
  INT thumb = std::max(8, span / 8);
  INT at = hi > lo ? MulDiv(pos - lo, span - thumb, hi - lo) : 0;
  RECT t = vertical ? RECT{r.left, at, r.right, at + thumb} : RECT{at, r.top, at + thumb, r.bottom};
  DrawEdge(dc, &t, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

void paint_tabs(HWND h, HDC dc) {
  RECT r = client(h);
  // The body is left to the page shown in it (which lies under the tab
  // control in the tab order); only the tab strip is filled.
  INT count = static_cast<INT>(SendMessageW(h, TCM_GETITEMCOUNT, 0, 0));
  INT cur = static_cast<INT>(SendMessageW(h, TCM_GETCURSEL, 0, 0));
  // The strip has a fixed height of 20 pixels, whatever the font.
  INT tab_h = 20;
  fill(dc, RECT{r.left, r.top, r.right, r.top + tab_h}, GetSysColor(COLOR_BTNFACE));
  RECT body{r.left, r.top + tab_h, r.right, r.bottom};
  DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
  INT x = r.left + 2;
  for (INT i = 0; i < count; ++i) {
    // Each tab's text is read into 128 characters. The tab is 12 pixels wider than its measured
    // text.
    WCHAR buf[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buf;
    item.cchTextMax = 128;
    SendMessageW(h, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    SIZE size{};
    GetTextExtentPoint32W(dc, buf, static_cast<INT>(u16len(buf)), &size);
    // The selected tab starts 2 pixels higher and reaches one pixel into the body, covering the
    // body's top edge under it. For example, the selected tab spans top..top+21 and the others
    // top+2..top+20.
    RECT tab{x, r.top + (i == cur ? 0 : 2), x + size.cx + 12, r.top + tab_h + (i == cur ? 1 : 0)};
    fill(dc, tab, GetSysColor(COLOR_BTNFACE));
    DrawEdge(dc, &tab, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    text(dc, buf, tab, DT_CENTER | DT_VCENTER | DT_SINGLELINE, text_colour(h));
    if (i == cur && GetFocus() == h) {
      RECT f = tab;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
    // Tabs are laid out left to right with no wrapping. Tabs past the right edge are only cut off
    // by the DC's clipping.
    x = tab.right;
  }
}

// Rows of a list view. With columns, each column's text (the item's or a
// subitem's) is drawn within the column's width, cut at its right edge,
// the item's small image before the first column's text; without columns
// the item text takes the whole row.
void paint_listview(HWND h, HDC dc) {
  RECT r = field(h, dc, false);
  INT count = static_cast<INT>(SendMessageW(h, LVM_GETITEMCOUNT, 0, 0));
  constexpr UINT kListViewColumns = 0x7FF5;  // the list view's number of columns
  // A count of zero takes the no-columns path below, where each row is a single piece of item
  // text.
  std::vector<INT> widths(static_cast<std::size_t>(SendMessageW(h, kListViewColumns, 0, 0)));
  for (std::size_t c = 0; c < widths.size(); ++c)
    widths[c] = static_cast<INT>(SendMessageW(h, LVM_GETCOLUMNWIDTH, c, 0));
  // Reads up to 255 characters of an item or subitem, and cuts the string at the terminator.
  auto cell = [&](INT i, INT sub) {
    WCHAR buf[256] = {};
    LVITEMW item{};
    item.iSubItem = sub;
    item.pszText = buf;
    item.cchTextMax = 256;
    SendMessageW(h, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    return std::u16string(buf);
  };
  // The header and the rows share a fixed height of 17 pixels. With a header, rows start one
  // height lower.
  INT height = 17;
  INT first = r.top;
  if (!widths.empty() && !(GetWindowLongW(h, GWL_STYLE) & LVS_NOCOLUMNHEADER)) {
    // The column headers above the rows, each a raised button of its width.
    LONG x = r.left;
    for (std::size_t c = 0; c < widths.size() && x < r.right; ++c) {
      // A header is cut at the client's right edge, and headers that start past it are not drawn.
      RECT head{x, r.top, std::min<LONG>(x + widths[c], r.right), r.top + height};
      x += widths[c];
      fill(dc, head, GetSysColor(COLOR_BTNFACE));
      DrawEdge(dc, &head, EDGE_RAISED, BF_RECT);
      WCHAR buf[128] = {};
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT;
      column.pszText = buf;
      column.cchTextMax = 128;
      SendMessageW(h, LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
      RECT t{head.left + 4, head.top, head.right - 4, head.bottom};
      if (t.right > t.left)
        text(dc, buf, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, text_colour(h));
    }
    first += height;
  }
  const auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(h, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  // Rows always start from item 0 and stop when the items or the space run out.
  for (INT i = 0, y = first; i < count && y < r.bottom; ++i, y += height) {
    // The mask limits the answer to the selected and focused bits.
    UINT state = static_cast<UINT>(SendMessageW(h, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED | LVIS_FOCUSED));
    const bool selected = (state & LVIS_SELECTED) != 0;
    const bool focus_row = GetFocus() == h && (state & LVIS_FOCUSED);
    const RECT row{r.left, y, r.right, y + height};
    if (widths.empty()) {
      // Type 0 gives no list box tab stops and no owner drawing, so the row is drawn plainly by
      // list_row.
      list_row(h, dc, 0, i, row, selected, focus_row, false, cell(i, 0), 0);
      continue;
    }
    // The highlight covers the whole row, across all columns, before any cell text is drawn.
    if (selected) fill(dc, row, GetSysColor(COLOR_HIGHLIGHT));
    LONG x = r.left;
    for (std::size_t c = 0; c < widths.size() && x < r.right; ++c) {
      // Each cell keeps 2 pixels of padding on both sides of its column, cut at the client's right
      // edge.
      RECT t{x + 2, y, std::min<LONG>(x + widths[c], r.right) - 2, y + height};
      x += widths[c];
      if (c == 0 && images) {
        // The item's small image leads its first column.
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        INT cx = 0, cy = 0;
        // The image is drawn only if the item's image index and the image size can be read and the
        // image fits in the cell. The text then moves right by the image width plus 2 pixels.
        if (SendMessageW(h, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) &&
            ImageList_GetIconSize(images, &cx, &cy) && t.left + cx <= t.right) {
          ImageList_Draw(images, item.iImage, dc, t.left, y + (height - cy) / 2, ILD_TRANSPARENT);
          t.left += cx + 2;
        }
      }
      // Columns too narrow to hold any text after padding and the image are skipped.
      if (t.right <= t.left) continue;
      text(dc, cell(i, static_cast<INT>(c)), t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
           selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text_colour(h));
    }
    if (focus_row) DrawFocusRect(dc, &row);
  }
}

struct Painter {
  const char16_t* class_name;
  void (*paint)(HWND, HDC);
};
// paint_standard looks a class name up here without regard to case. Classes not listed get an
// empty paint.
constexpr Painter kPainters[] = {
    {WC_BUTTONW, &paint_button},       {WC_STATICW, &paint_static},     {WC_EDITW, &paint_edit},
    {WC_LISTBOXW, &paint_listbox},     {WC_COMBOBOXW, &paint_combobox}, {TRACKBAR_CLASSW, &paint_trackbar},
    {UPDOWN_CLASSW, &paint_updown},    {WC_SCROLLBARW, &paint_scrollbar}, {WC_TABCONTROLW, &paint_tabs},
    {WC_LISTVIEWW, &paint_listview},
};

// Serves GetDC: it answers only for the last drawn root or a window under it, while that root
// still exists. The DC is placed at the window's offset in the root and limited to its client
// area, not clipped to its parents.
HDC window_dc(HWND window) {
  Surface& s = last_surface();
  if (!s.bitmap || !IsWindow(s.root) || (window != s.root && !IsChild(s.root, window))) return nullptr;
  POINT at{0, 0};
  MapWindowPoints(window, s.root, &at, 1);
  RECT c = client(window);
  RECT visible{at.x, at.y, at.x + c.right, at.y + c.bottom};
  return create_surface_dc(s.bitmap, at, visible);
}

void draw_tree(HWND h, HWND root, HBITMAP surface, RECT clip) {
  // A hidden window is skipped together with all its children, but the root is drawn even when
  // hidden.
  if (!(GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) && h != root) return;
  POINT at{0, 0};
  MapWindowPoints(h, root, &at, 1);
  RECT c = client(h);
  RECT mine{at.x, at.y, at.x + c.right, at.y + c.bottom}, visible;
  // clip is the parent's visible part, so each level can only narrow what its children may touch.
  // A window entirely outside it is not drawn, and neither are its children.
  if (!IntersectRect(&visible, &mine, &clip)) return;
  HDC dc = create_surface_dc(surface, at, visible);
  if (!dc) return;
  // Registered before the messages so that BeginPaint inside WM_PAINT finds this DC.
  paint_dcs()[h] = dc;
  // A window that reports no font is drawn with DEFAULT_GUI_FONT.
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0)) ? reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0))
                                                                               : GetStockObject(DEFAULT_GUI_FONT));
  // The window is checked again before each message, because handling a message can destroy it.
  if (IsWindow(h)) SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  if (IsWindow(h)) SendMessageW(h, WM_PAINT, 0, 0);
  paint_dcs().erase(h);
  DeleteDC(dc);
  std::vector<HWND> kids;
  // The children are collected before recursing, so the order used is fixed even if painting
  // changes the window list.
  for (HWND k = GetWindow(h, GW_CHILD); k; k = GetWindow(k, GW_HWNDNEXT)) kids.push_back(k);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) draw_tree(*it, root, surface, visible);
}

}  // namespace

bool paint_standard(HWND h, UINT message, WPARAM wParam) {
  Window* w = find(h);
  // Windows this layer does not know, or that have no class, are left to the caller.
  if (!w || !w->cls) return false;
  if (message == WM_ERASEBKGND) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    RECT r = client(h);
    // Dialogs ask themselves for a WM_CTLCOLORDLG brush and use the face colour if the answer is
    // null.
    if (w->is_dialog) {
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(h, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(h)));
      if (brush)
        FillRect(dc, &r, brush);
      else
        fill(dc, r, GetSysColor(COLOR_BTNFACE));
      return true;
    }
    if (w->cls->background) {
      FillRect(dc, &r, w->cls->background);
      return true;
    }
    // Without a class background brush, the erase is reported as not done.
    return false;
  }
  for (const Painter& p : kPainters) {
    if (!u16_iequal(w->cls->name, p.class_name)) continue;
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(h, &ps);
    // BeginPaint gives a null DC outside draw_tree, and then nothing is painted but the message
    // still counts as handled.
    if (dc) p.paint(h, dc);
    EndPaint(h, &ps);
    return true;
  }
  // Windows of other classes get an empty BeginPaint/EndPaint pair and are still reported as
  // painted.
  PAINTSTRUCT ps{};
  BeginPaint(h, &ps);
  EndPaint(h, &ps);
  return true;
}

void install_window_dcs() {
  // The static flag makes repeated calls register window_dc only once.
  static bool done = false;
  if (done) return;
  done = true;
  set_window_dc_source(&window_dc);
}

}  // namespace morva::platform::win

using namespace morva::platform::win;

extern "C" {

HDC BeginPaint(HWND window, LPPAINTSTRUCT ps) {
  // The DC comes only from paint_dcs, so it is non-null only while draw_tree is painting this
  // window. rcPaint is always the whole client area, and the other fields are zero.
  if (!ps || !IsWindow(window)) return nullptr;
  *ps = PAINTSTRUCT{};
  auto it = paint_dcs().find(window);
  ps->hdc = it != paint_dcs().end() ? it->second : nullptr;
  GetClientRect(window, &ps->rcPaint);
  return ps->hdc;
}

// Does nothing, since draw_tree deletes the DC after WM_PAINT.
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

}  // extern "C"

namespace morva::platform::ui {

bool draw(HWND window) {
  using namespace morva::platform::win;
  if (!IsWindow(window)) return false;
  install_window_dcs();
  RECT c;
  GetClientRect(window, &c);
  // A window with an empty client area is not drawn and leaves the last surface unchanged.
  if (c.right <= 0 || c.bottom <= 0) return false;
  HDC screen = GetDC(nullptr);
  // Made compatible with the screen DC, so the bitmap has the screen's format.
  HBITMAP surface = CreateCompatibleBitmap(screen, c.right, c.bottom);
  ReleaseDC(nullptr, screen);
  if (!surface) return false;
  Surface& s = last_surface();
  // The new bitmap replaces the old one before drawing, so any GetDC made during painting targets
  // the new surface.
  if (s.bitmap) DeleteObject(s.bitmap);
  s.bitmap = surface;
  s.root = window;
  draw_tree(window, window, surface, c);
  return true;
}

bool write_png(HWND window, const std::string& native_path) {
  // Writes only after a successful draw, and writes the bitmap draw has just set.
  return draw(window) && morva::platform::write_png(last_surface().bitmap, native_path);
}

}  // namespace morva::platform::ui
