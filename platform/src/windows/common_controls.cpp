// Tooltips, list views and tab controls, as far as the system uses them.
//
// Rules kept from the real platform:
// - Tooltips: a tool is a window (TTF_IDISHWND, uId the window) or a
//   rectangle of a window (uId an id, rect in that window's client area).
//   A tip whose text is LPSTR_TEXTCALLBACKW is asked for with
//   TTN_GETDISPINFOW (WM_NOTIFY to the tool's window) each time it shows;
//   a text given as a resource id is loaded from hinst. TTM_SETMAXTIPWIDTH
//   answers the previous width (-1 at first). An inactive tooltip
//   (TTM_ACTIVATE FALSE) shows nothing. Showing sends TTN_SHOW.
// - List view: every change of an item's state, by message or by the user,
//   sends LVN_ITEMCHANGING (a non-zero answer refuses) and then
//   LVN_ITEMCHANGED. With LVS_SINGLESEL selecting an item first deselects
//   the one selected before. A click selects and focuses the item, then
//   sends NM_CLICK; a double click then sends NM_DBLCLK. Gaining and
//   losing the focus send NM_SETFOCUS and NM_KILLFOCUS.
// - List view image lists: LVM_SETIMAGELIST answers the list set before;
//   the list view destroys its lists with itself unless the style has
//   LVS_SHAREIMAGELISTS. In report view the small image of an item is
//   drawn at the left of its first column.
// - Tab control: the first tab inserted becomes the current one; a user's
//   change sends TCN_SELCHANGING (a non-zero answer refuses) and then
//   TCN_SELCHANGE; TCM_SETCURSEL sends nothing.
#include <algorithm>

#include "win/resources.h"
#include "win/ui_driver.h"
#include "windows/window_internal.h"

namespace morva::platform::win {

// listview_proc handles this message by focusing the list view, selecting and focusing item
// wParam, and sending NM_CLICK. It then sends NM_DBLCLK as well when lParam is non-zero.
constexpr UINT kListViewPick = 0x7FF3;  // the driver's click on item wParam (lParam 1: double click)
constexpr UINT kTabPick = 0x7FF4;       // the driver's click on tab wParam
// listview_proc answers this message with the current size of its column vector.
constexpr UINT kListViewColumns = 0x7FF5;  // the number of columns, for the painter

namespace {

// ---- tooltips ----

struct Tool {
  // These are the TTF_ flags as given in TOOLINFOW. Only TTF_IDISHWND changes how tooltip_hover
  // matches a tool.
  UINT flags = 0;
  // This is the tool's owner window, which receives TTN_GETDISPINFOW and TTN_SHOW. Together with
  // id it is the key that find_tool and TTM_DELTOOLW match on.
  HWND window = nullptr;
  UINT_PTR id = 0;
  // This rectangle is in the client coordinates of window. It is used only when the tool is not a
  // TTF_IDISHWND tool.
  RECT rect{};
  HINSTANCE instance = nullptr;
  // This is true when the text was LPSTR_TEXTCALLBACKW. text then stays empty, and show_tip asks
  // for the text each time the tip shows.
  bool callback = false;
  std::u16string text;
  // This holds TOOLINFOW's lParam, kept only when the caller's cbSize covers that field. It is
  // passed back in NMTTDISPINFOW.
  LPARAM param = 0;
};

struct TooltipData : ControlData {
  // There is at most one entry per (window, id) pair, because TTM_ADDTOOLW overwrites an existing
  // match instead of appending.
  std::vector<Tool> tools;
  // This starts at -1, so the first TTM_SETMAXTIPWIDTH answers -1.
  INT max_width = -1;
  // TTM_ACTIVATE clears or sets this flag, and tooltip_hover skips any tooltip whose flag is
  // false.
  bool active = true;
};

// Every live tooltip window is listed here in creation order: WM_CREATE appends and WM_NCDESTROY
// removes. The vector is heap-allocated and never deleted, so it stays valid through static
// destruction.
std::vector<HWND>& tooltip_windows() {
  static auto* v = new std::vector<HWND>;
  return *v;
}

// This is the smallest cbSize accepted for tool messages: everything up to, but not including,
// lParam. A shorter structure makes every tool message fail or do nothing.
constexpr std::size_t kToolInfoMin = offsetof(TOOLINFOW, lParam);

// This sets t.callback and t.text from ti->lpszText. A null pointer and a callback both leave the
// text empty, and a resource id is loaded from ti->hinst. Every path returns true.
bool tool_text(const TOOLINFOW* ti, Tool& t) {
  t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
  t.text.clear();
  if (t.callback || !ti->lpszText) return true;
  if (IS_INTRESOURCE(ti->lpszText)) {
    WCHAR buf[1024];
    // LoadStringW copies at most 1023 characters plus the terminator and answers the count copied.
    // The max with 0 keeps a failed load from giving a negative length.
    INT n = LoadStringW(ti->hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(ti->lpszText)), buf, 1024);
    t.text.assign(buf, static_cast<std::size_t>(std::max(n, 0)));
  } else {
    t.text = text_of(ti->lpszText);
  }
  return true;
}

// This is a linear search on the (hwnd, uId) key. A null ti finds nothing.
Tool* find_tool(TooltipData* d, const TOOLINFOW* ti) {
  if (!ti) return nullptr;
  for (Tool& t : d->tools)
    if (t.window == ti->hwnd && t.id == ti->uId) return &t;
  return nullptr;
}

// The tool is taken by value, so its fields stay usable even if a WM_NOTIFY handler adds or
// deletes tools and the tools vector reallocates.
std::u16string show_tip(HWND tooltip, Tool tool) {
  std::u16string text = tool.text;
  if (tool.callback) {
    // Zero-initialising the structure leaves szText empty. A handler that fills in nothing
    // therefore yields an empty tip.
    NMTTDISPINFOW di{};
    di.hdr.hwndFrom = tooltip;
    di.hdr.idFrom = tool.id;
    di.hdr.code = TTN_GETDISPINFOW;
    di.hinst = nullptr;
    di.uFlags = tool.flags;
    di.lParam = tool.param;
    SendMessageW(tool.window, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&di));
    // There are three kinds of answer, in this order: a resource id with an instance is loaded
    // with LoadStringW; any other non-null lpszText is read as a string; otherwise the text is
    // taken from szText.
    if (di.hinst && di.lpszText && IS_INTRESOURCE(di.lpszText)) {
      WCHAR buf[1024];
      INT n = LoadStringW(di.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(di.lpszText)), buf, 1024);
      text.assign(buf, static_cast<std::size_t>(std::max(n, 0)));
    } else if (di.lpszText) {
      text = text_of(di.lpszText);
    } else {
      text = text_of(di.szText);
    }
  }
  // TTN_SHOW is sent only after the text is settled, and only if the tool's window still exists.
  // The display-info handler may have destroyed it.
  NMHDR show{tooltip, tool.id, TTN_SHOW};
  if (find(tool.window)) SendMessageW(tool.window, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&show));
  return text;
}

}  // namespace

LRESULT tooltip_proc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  // The per-window data is created on first use. When it cannot be had, every message answers 0.
  auto* d = data_or_create<TooltipData>(h);
  if (!d) return 0;
  auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
  // Only these messages carry a TOOLINFOW in lParam. For any other message ti is never
  // dereferenced.
  bool tool_message = message == TTM_ADDTOOLW || message == TTM_DELTOOLW || message == TTM_NEWTOOLRECTW ||
                      message == TTM_UPDATETIPTEXTW || message == TTM_SETTOOLINFOW || message == TTM_GETTOOLINFOW ||
                      message == TTM_GETTEXTW;
  // A tool message with a null or too-small structure is treated as naming no tool.
  bool info_ok = tool_message && ti && ti->cbSize >= kToolInfoMin;
  switch (message) {
    case WM_CREATE: tooltip_windows().push_back(h); return 0;
    // std::erase removes every entry for h, so the list never keeps a destroyed tooltip.
    case WM_NCDESTROY: std::erase(tooltip_windows(), h); return 0;
    case TTM_ADDTOOLW: {
      if (!info_ok) return FALSE;
      Tool t;
      t.flags = ti->uFlags;
      t.window = ti->hwnd;
      t.id = ti->uId;
      t.rect = ti->rect;
      t.instance = ti->hinst;
      // lParam is read only when cbSize reaches lpReserved, the field after lParam. This means the
      // caller's structure really contains lParam.
      t.param = ti->cbSize >= offsetof(TOOLINFOW, lpReserved) ? ti->lParam : 0;
      tool_text(ti, t);
      // Adding a tool with an existing (window, id) key replaces the whole record, including its
      // text and flags.
      if (Tool* old = find_tool(d, ti))
        *old = std::move(t);
      else
        d->tools.push_back(std::move(t));
      return TRUE;
    }
    case TTM_DELTOOLW:
      // erase_if removes every match. A tool that is not present is not an error, and the message
      // answers 0 either way.
      if (info_ok) std::erase_if(d->tools, [&](const Tool& t) { return t.window == ti->hwnd && t.id == ti->uId; });
      return 0;
    case TTM_NEWTOOLRECTW:
      if (Tool* t = info_ok ? find_tool(d, ti) : nullptr) t->rect = ti->rect;
      return 0;
    case TTM_UPDATETIPTEXTW:
      if (Tool* t = info_ok ? find_tool(d, ti) : nullptr) {
        t->instance = ti->hinst;
        tool_text(ti, *t);
      }
      return 0;
    // The key fields (window, id) and the stored param are left as they were. Only flags, rect,
    // instance and text change.
    case TTM_SETTOOLINFOW:
      if (Tool* t = info_ok ? find_tool(d, ti) : nullptr) {
        t->flags = ti->uFlags;
        t->rect = ti->rect;
        t->instance = ti->hinst;
        tool_text(ti, *t);
      }
      return 0;
    // Only flags, rect and hinst are written back. The caller's lpszText is untouched.
    case TTM_GETTOOLINFOW: {
      Tool* t = info_ok ? find_tool(d, ti) : nullptr;
      if (!t) return FALSE;
      ti->uFlags = t->flags;
      ti->rect = t->rect;
      ti->hinst = t->instance;
      return TRUE;
    }
    case TTM_GETTEXTW: {
      Tool* t = info_ok ? find_tool(d, ti) : nullptr;
      if (!t || !ti->lpszText) return 0;
      // wParam gives the buffer size in characters. When it is zero, a buffer of 80 is assumed.
      // The answer is 0 whether or not text was copied.
      copy_text_out(t->text, wParam ? wParam : 80, reinterpret_cast<LPARAM>(ti->lpszText));
      return 0;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(d->tools.size());
    case TTM_SETMAXTIPWIDTH: {
      INT old = d->max_width;
      // The new width is stored without checking, so -1 can be set again explicitly.
      d->max_width = static_cast<INT>(lParam);
      return old;
    }
    case TTM_GETMAXTIPWIDTH: return d->max_width;
    case TTM_ACTIVATE: d->active = wParam != 0; return 0;
    case TTM_POP:
    // These are accepted and have no effect here.
    case TTM_SETDELAYTIME: return 0;
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}

// This finds the tip that would show for a pointer resting at the centre of control and returns
// its text, or an empty string when no active tooltip covers it. Tooltips are searched newest
// first, and tools within a tooltip in insertion order; the first hit wins.
std::u16string tooltip_hover(HWND control) {
  RECT cr;
  if (!GetWindowRect(control, &cr)) return {};
  // The centre is in screen coordinates. For example, a control at (100,50)-(200,80) gives
  // (150,65).
  POINT centre{(cr.left + cr.right) / 2, (cr.top + cr.bottom) / 2};
  // The list is copied, because show_tip sends messages whose handlers may create or destroy
  // tooltips while the loop runs.
  std::vector<HWND> tips = tooltip_windows();
  for (auto it = tips.rbegin(); it != tips.rend(); ++it) {
    auto* d = data<TooltipData>(*it);
    if (!d || !d->active) continue;
    for (const Tool& t : d->tools) {
      bool hit = false;
      if (t.flags & TTF_IDISHWND) {
        hit = reinterpret_cast<HWND>(t.id) == control;
      } else if (t.window == control || IsChild(t.window, control)) {
        POINT local = centre;
        ScreenToClient(t.window, &local);
        // An empty rectangle on the hovered window itself counts as covering the whole window.
        hit = PtInRect(&t.rect, local) || (t.window == control && IsRectEmpty(&t.rect));
      }
      if (hit) return show_tip(*it, t);
    }
  }
  return {};
}

// ---- list views ----

namespace {

struct LvItem {
  // Texts are indexed by subitem and grow only as texts are set. A subitem beyond the end reads as
  // an empty string.
  std::vector<std::u16string> texts;  // by subitem
  // This holds the LVIS_ bits. Changes made through set_state are announced to the parent, but
  // LVM_INSERTITEMW stores the state directly.
  UINT state = 0;
  LPARAM param = 0;
  INT image = 0;
};

struct LvColumn {
  // The width is in pixels and is never negative: both setters clamp at 0.
  INT width = 0;
  std::u16string header;
};

struct ListViewData : ControlData {
  std::vector<LvItem> items;
  std::vector<LvColumn> columns;
  DWORD ex_style = 0;
  // The two lists are indexed by wParam of LVM_SETIMAGELIST, which is checked to be at most
  // LVSIL_SMALL.
  HIMAGELIST images[2] = {};  // LVSIL_NORMAL, LVSIL_SMALL
  // This is refreshed from the window style at each LVM_SETIMAGELIST. The destructor reads it to
  // decide whether both lists are destroyed.
  bool shared_images = false;  // LVS_SHAREIMAGELISTS: the lists stay the owner's
  ~ListViewData() override {
    if (shared_images) return;
    for (HIMAGELIST list : images)
      if (list) ImageList_Destroy(list);
  }
};

// The width that shows every text of column `c` (and its header when
// `header`), measured in the control's font.
INT fitting_width(HWND h, const ListViewData& d, std::size_t c, bool header) {
  // Without a device context the width is 0. Callers must pass a column index below the column
  // count.
  HDC dc = GetDC(h);
  if (!dc) return 0;
  // The control's own font is selected so that the extents match the painted text. The previous
  // font is restored before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0)));
  auto extent = [&](const std::u16string& s) {
    SIZE size{};
    if (!s.empty()) GetTextExtentPoint32W(dc, s.c_str(), static_cast<INT>(s.size()), &size);
    return static_cast<INT>(size.cx);
  };
  INT widest = header ? extent(d.columns[c].header) : 0;
  for (const LvItem& item : d.items)
    if (c < item.texts.size()) widest = std::max(widest, extent(item.texts[c]));
  if (old) SelectObject(dc, old);
  ReleaseDC(h, dc);
  // For example, if the widest text measures 88 pixels, the answer is 100.
  return widest + 12;  // the text's margins on both sides
}

// Changes an item's state bits under `mask`; false when the parent refused.
bool set_state(HWND h, INT i, UINT state, UINT mask) {
  // An index out of range, or a missing control, counts as refused.
  auto* d = data<ListViewData>(h);
  if (!d || i < 0 || i >= static_cast<INT>(d->items.size())) return false;
  UINT old = d->items[i].state;
  // Only the bits under mask change. For example, old 0x3 with mask LVIS_SELECTED (0x2) and state
  // 0 gives 0x1.
  UINT now = (old & ~mask) | (state & mask);
  // An unchanged state sends no notification and still counts as success.
  if (now == old) return true;
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.uNewState = now;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  nm.lParam = d->items[i].param;
  if (notify_parent(h, &nm.hdr, LVN_ITEMCHANGING)) return false;
  // The parent may destroy the control or delete items while handling LVN_ITEMCHANGING, so the
  // data and the index are checked again.
  d = data<ListViewData>(h);
  if (!d || i >= static_cast<INT>(d->items.size())) return false;
  d->items[i].state = now;
  // The structure is rebuilt because the parent may have written into it during the first
  // notification.
  nm = NMLISTVIEW{};
  nm.iItem = i;
  nm.uNewState = now;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  nm.lParam = d->items[i].param;
  notify_parent(h, &nm.hdr, LVN_ITEMCHANGED);
  return true;
}

// Each deselection goes through set_state, so every item that changes sends its own
// LVN_ITEMCHANGING/LVN_ITEMCHANGED pair. An item whose change the parent refuses stays selected.
void select_item(HWND h, INT i) {
  auto* d = data<ListViewData>(h);
  if (!d) return;
  // A plain click leaves only the clicked item selected, in either mode.
  for (INT k = 0; d && k < static_cast<INT>(d->items.size()); ++k) {
    if (k == i) continue;
    UINT mask = LVIS_FOCUSED | LVIS_SELECTED;
    if (d->items[k].state & mask) set_state(h, k, 0, mask);
    // The data is fetched again after each change, and the loop ends if a notification handler
    // destroyed the control.
    d = data<ListViewData>(h);
  }
  set_state(h, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// This answers the first item after start that matches flags, or -1. A start of -1 searches from
// the first item. LVNI_ALL (zero) accepts any item. With both LVNI_SELECTED and LVNI_FOCUSED, an
// item must have both. Other bits filter nothing.
INT next_item(ListViewData* d, INT start, UINT flags) {
  for (INT i = start + 1; i < static_cast<INT>(d->items.size()); ++i) {
    if (flags == LVNI_ALL) return i;
    if ((flags & LVNI_SELECTED) && !(d->items[i].state & LVIS_SELECTED)) continue;
    if ((flags & LVNI_FOCUSED) && !(d->items[i].state & LVIS_FOCUSED)) continue;
    return i;
  }
  return -1;
}

// Only the fields named in lv->mask are copied. with_state is false where the state must instead
// go through set_state, so that the parent is notified.
void store_item(LvItem& item, const LVITEMW* lv, bool with_state) {
  if (lv->mask & LVIF_TEXT) {
    // A negative subitem is treated as subitem 0.
    std::size_t sub = static_cast<std::size_t>(std::max(lv->iSubItem, 0));
    if (item.texts.size() <= sub) item.texts.resize(sub + 1);
    // A callback text is stored as an empty string; nothing asks the parent for it.
    item.texts[sub] = lv->pszText == LPSTR_TEXTCALLBACKW ? std::u16string() : text_of(lv->pszText);
  }
  if (lv->mask & LVIF_PARAM) item.param = lv->lParam;
  if (lv->mask & LVIF_IMAGE) item.image = lv->iImage;
  if (with_state && (lv->mask & LVIF_STATE)) item.state = (item.state & ~lv->stateMask) | (lv->state & lv->stateMask);
}

}  // namespace

LRESULT listview_proc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* d = data_or_create<ListViewData>(h);
  if (!d) return 0;
  auto* lv = reinterpret_cast<LVITEMW*>(lParam);
  // count and i are taken once, before any handler can send notifications. Cases that notify
  // re-check indices inside set_state.
  INT count = static_cast<INT>(d->items.size());
  INT i = static_cast<INT>(wParam);
  switch (message) {
    case LVM_GETITEMCOUNT: return count;
    case LVM_INSERTCOLUMNW: {
      const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!column) return -1;
      // An out-of-range position is clamped. For example, inserting at 9 with 2 columns puts the
      // new column at 2 and answers 2.
      const INT at = std::clamp(i, 0, static_cast<INT>(d->columns.size()));
      LvColumn c;
      if (column->mask & LVCF_WIDTH) c.width = std::max(column->cx, 0);
      if ((column->mask & LVCF_TEXT) && column->pszText) c.header = text_of(column->pszText);
      d->columns.insert(d->columns.begin() + at, std::move(c));
      return at;
    }
    case LVM_GETCOLUMNW: {
      auto* column = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (!column || i < 0 || i >= static_cast<INT>(d->columns.size())) return FALSE;
      if (column->mask & LVCF_WIDTH) column->cx = d->columns[i].width;
      if ((column->mask & LVCF_TEXT) && column->pszText && column->cchTextMax > 0) {
        const std::u16string& t = d->columns[i].header;
        // The header is cut to leave room for the terminator. For example, cchTextMax 4 turns
        // "Name" into "Nam".
        const std::size_t n = std::min<std::size_t>(t.size(), static_cast<std::size_t>(column->cchTextMax - 1));
        std::copy_n(t.begin(), n, column->pszText);
        column->pszText[n] = 0;
      }
      return TRUE;
    }
    case LVM_DELETECOLUMN:
      if (i < 0 || i >= static_cast<INT>(d->columns.size())) return FALSE;
      d->columns.erase(d->columns.begin() + i);
      return TRUE;
    case kListViewColumns: return static_cast<LRESULT>(d->columns.size());
    case LVM_GETCOLUMNWIDTH: return i >= 0 && i < static_cast<INT>(d->columns.size()) ? d->columns[i].width : 0;
    case LVM_SETCOLUMNWIDTH: {
      if (i < 0 || i >= static_cast<INT>(d->columns.size())) return FALSE;
      // The low word is sign-extended, so LVSCW_AUTOSIZE and LVSCW_AUTOSIZE_USEHEADER arrive as
      // their negative values.
      const INT width = static_cast<SHORT>(LOWORD(lParam));
      if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        INT fit = fitting_width(h, *d, static_cast<std::size_t>(i), width == LVSCW_AUTOSIZE_USEHEADER);
        // The last column, sized to its header, fills the rest of the row.
        if (width == LVSCW_AUTOSIZE_USEHEADER && i + 1 == static_cast<INT>(d->columns.size())) {
          RECT client{};
          GetClientRect(h, &client);
          INT left = 0;
          for (INT c = 0; c < i; ++c) left += d->columns[c].width;
          // For example, with a client width of 400, earlier columns of 120 and 80, and a fitting
          // width of 90, the last column becomes 200.
          fit = std::max(fit, static_cast<INT>(client.right - client.left) - left);
        }
        d->columns[i].width = fit;
      } else {
        d->columns[i].width = std::max(width, 0);
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_INSERTITEMW: {
      if (!lv) return -1;
      // The item is inserted at the clamped iItem and its state is stored directly, so insertion
      // sends no LVN_ITEMCHANGING or LVN_ITEMCHANGED.
      INT at = std::clamp(lv->iItem, 0, count);
      LvItem item;
      store_item(item, lv, true);
      d->items.insert(d->items.begin() + at, std::move(item));
      return at;
    }
    case LVM_SETITEMW: {
      if (!lv || lv->iItem < 0 || lv->iItem >= count) return FALSE;
      LVITEMW copy = *lv;
      // The state is removed from the copy and applied afterwards through set_state, so the parent
      // is notified and may refuse. The answer is TRUE even when it refuses.
      copy.mask &= ~static_cast<UINT>(LVIF_STATE);
      store_item(d->items[lv->iItem], &copy, false);
      if (lv->mask & LVIF_STATE) set_state(h, lv->iItem, lv->state, lv->stateMask);
      return TRUE;
    }
    case LVM_GETITEMW: {
      if (!lv || lv->iItem < 0 || lv->iItem >= count) return FALSE;
      const LvItem& item = d->items[lv->iItem];
      if ((lv->mask & LVIF_TEXT) && lv->pszText && lv->cchTextMax > 0) {
        std::size_t sub = static_cast<std::size_t>(std::max(lv->iSubItem, 0));
        copy_text_out(sub < item.texts.size() ? item.texts[sub] : std::u16string(), static_cast<WPARAM>(lv->cchTextMax),
                      reinterpret_cast<LPARAM>(lv->pszText));
      }
      if (lv->mask & LVIF_PARAM) lv->lParam = item.param;
      if (lv->mask & LVIF_IMAGE) lv->iImage = item.image;
      // Only the bits the caller asked for in stateMask are returned.
      if (lv->mask & LVIF_STATE) lv->state = item.state & lv->stateMask;
      return TRUE;
    }
    case LVM_SETITEMTEXTW: {
      if (!lv || i < 0 || i >= count) return FALSE;
      // The item index comes from wParam, not from lv->iItem, and only the text of lv->iSubItem
      // changes.
      LVITEMW copy = *lv;
      copy.mask = LVIF_TEXT;
      store_item(d->items[i], &copy, false);
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      if (!lv || i < 0 || i >= count || !lv->pszText) return 0;
      std::size_t sub = static_cast<std::size_t>(std::max(lv->iSubItem, 0));
      const auto& texts = d->items[i].texts;
      // The answer is whatever copy_text_out reports for the caller's buffer of cchTextMax
      // characters.
      return copy_text_out(sub < texts.size() ? texts[sub] : std::u16string(), static_cast<WPARAM>(lv->cchTextMax),
                           reinterpret_cast<LPARAM>(lv->pszText));
    }
    // Deleting items sends no notifications.
    case LVM_DELETEITEM:
      if (i < 0 || i >= count) return FALSE;
      d->items.erase(d->items.begin() + i);
      return TRUE;
    case LVM_DELETEALLITEMS: d->items.clear(); return TRUE;
    case LVM_SETITEMSTATE: {
      if (!lv) return FALSE;
      // With index -1 the change is applied to every item, each with its own notifications. The
      // answer is TRUE even if the parent refuses some of them.
      if (i == -1) {
        for (INT k = 0; k < count; ++k) set_state(h, k, lv->state, lv->stateMask);
        return TRUE;
      }
      if (i < 0 || i >= count) return FALSE;
      return set_state(h, i, lv->state, lv->stateMask) ? TRUE : FALSE;
    }
    // lParam is the mask of state bits wanted. An invalid index answers 0.
    case LVM_GETITEMSTATE: return i >= 0 && i < count ? d->items[i].state & static_cast<UINT>(lParam) : 0;
    // wParam is the start index (-1 for the beginning), and the low word of lParam holds the LVNI_
    // flags.
    case LVM_GETNEXTITEM: return next_item(d, i, static_cast<UINT>(LOWORD(lParam)));
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(d->items.begin(), d->items.end(), [](const LvItem& it) { return it.state & LVIS_SELECTED; });
    // This only checks the index; no scrolling is done.
    case LVM_ENSUREVISIBLE: return i >= 0 && i < count;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = d->ex_style;
      // A zero wParam means every bit is affected. For example, old 0x21 with mask 0x1 and lParam
      // 0 becomes 0x20, and 0x21 is answered.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      d->ex_style = (d->ex_style & ~mask) | (static_cast<DWORD>(lParam) & mask);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return d->ex_style;
    case LVM_SETIMAGELIST: {
      if (wParam > LVSIL_SMALL) return 0;
      HIMAGELIST old = d->images[wParam];
      d->images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
      // The replaced list is returned to the caller and not destroyed here.
      d->shared_images = (GetWindowLongW(h, GWL_STYLE) & LVS_SHAREIMAGELISTS) != 0;
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: return wParam > LVSIL_SMALL ? 0 : reinterpret_cast<LRESULT>(d->images[wParam]);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case kListViewPick: {
      if (i < 0 || i >= count) return 0;
      // Focus comes first, so NM_SETFOCUS, when the focus moves, reaches the parent before the
      // selection changes and NM_CLICK.
      SetFocus(h);
      select_item(h, i);
      NMITEMACTIVATE nm{};
      nm.iItem = i;
      notify_parent(h, &nm.hdr, NM_CLICK);
      if (lParam) {
        // The structure is zeroed again because the NM_CLICK handler may have written into it.
        nm = NMITEMACTIVATE{};
        nm.iItem = i;
        notify_parent(h, &nm.hdr, NM_DBLCLK);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      // The focused item is the starting point. With none focused, cur is -1, so both VK_UP and
      // VK_DOWN go to item 0.
      INT cur = next_item(d, -1, LVNI_FOCUSED);
      INT target;
      switch (wParam) {
        case VK_UP: target = cur > 0 ? cur - 1 : 0; break;
        // The move is clamped at the last item. For example, with 5 items and item 4 focused,
        // VK_DOWN stays on 4 and nothing is sent.
        case VK_DOWN: target = cur < 0 ? 0 : std::min(cur + 1, count - 1); break;
        case VK_HOME: target = 0; break;
        case VK_END: target = count - 1; break;
        default: return DefWindowProcW(h, message, wParam, lParam);
      }
      // A target equal to the focused item sends nothing. Moving with a key selects and focuses
      // exactly as a click does, but without NM_CLICK.
      if (target >= 0 && target != cur) select_item(h, target);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      NMHDR nm{};
      notify_parent(h, &nm, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      return 0;
    }
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}

// ---- tab controls ----

namespace {

struct TabItem {
  std::u16string text;
  LPARAM param = 0;
};

struct TabData : ControlData {
  std::vector<TabItem> items;
  // This is -1 only while there are no tabs; the first inserted tab makes it 0.
  INT current = -1;
};

// This is the user's change to tab i. An invalid index, or the tab that is already current, does
// nothing. TCN_SELCHANGING is sent while the old tab is still current, and a non-zero answer keeps
// it.
void user_tab(HWND h, INT i) {
  auto* d = data<TabData>(h);
  if (!d || i < 0 || i >= static_cast<INT>(d->items.size()) || i == d->current) return;
  NMHDR nm{};
  if (notify_parent(h, &nm, TCN_SELCHANGING)) return;
  // The parent may have destroyed the control during TCN_SELCHANGING, so the data is fetched
  // again.
  if (!(d = data<TabData>(h))) return;
  d->current = i;
  nm = NMHDR{};
  notify_parent(h, &nm, TCN_SELCHANGE);
}

}  // namespace

LRESULT tabcontrol_proc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* d = data_or_create<TabData>(h);
  if (!d) return 0;
  auto* tc = reinterpret_cast<TCITEMW*>(lParam);
  INT count = static_cast<INT>(d->items.size());
  INT i = static_cast<INT>(wParam);
  switch (message) {
    case TCM_GETITEMCOUNT: return count;
    case TCM_INSERTITEMW: {
      // A negative position fails with -1. A position past the end appends. For example, 7 with 3
      // tabs inserts at 3.
      if (!tc || i < 0) return -1;
      INT at = std::min(i, count);
      TabItem item;
      if (tc->mask & TCIF_TEXT) item.text = text_of(tc->pszText);
      if (tc->mask & TCIF_PARAM) item.param = tc->lParam;
      d->items.insert(d->items.begin() + at, std::move(item));
      // Inserting at or before the current tab shifts the index so that the same tab stays
      // current. For example, with current 2, inserting at 1 makes it 3.
      if (d->current < 0)
        d->current = 0;
      else if (at <= d->current)
        ++d->current;
      return at;
    }
    case TCM_SETITEMW:
      if (!tc || i < 0 || i >= count) return FALSE;
      if (tc->mask & TCIF_TEXT) d->items[i].text = text_of(tc->pszText);
      if (tc->mask & TCIF_PARAM) d->items[i].param = tc->lParam;
      return TRUE;
    case TCM_GETITEMW:
      if (!tc || i < 0 || i >= count) return FALSE;
      if ((tc->mask & TCIF_TEXT) && tc->pszText)
        copy_text_out(d->items[i].text, static_cast<WPARAM>(tc->cchTextMax), reinterpret_cast<LPARAM>(tc->pszText));
      if (tc->mask & TCIF_PARAM) tc->lParam = d->items[i].param;
      return TRUE;
    case TCM_DELETEITEM:
      if (i < 0 || i >= count) return FALSE;
      d->items.erase(d->items.begin() + i);
      // When the current index falls off the end, it moves to the new last tab. For example, with
      // 3 tabs and current 2, deleting tab 2 gives 1. Deleting the only tab gives -1.
      if (d->current >= static_cast<INT>(d->items.size())) d->current = static_cast<INT>(d->items.size()) - 1;
      return TRUE;
    case TCM_DELETEALLITEMS:
      d->items.clear();
      d->current = -1;
      return TRUE;
    case TCM_GETCURSEL: return d->current;
    // This answers the previous current tab (or -1 for an invalid index) and sends no
    // notification, unlike user_tab.
    case TCM_SETCURSEL: {
      if (i < 0 || i >= count) return -1;
      INT old = d->current;
      d->current = i;
      return old;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    // A tab picked with the mouse takes the focus first, then goes through the same notifying path
    // as the arrow keys.
    case kTabPick: SetFocus(h); user_tab(h, i); return 0;
    case WM_KEYDOWN:
      if (wParam == VK_LEFT || wParam == VK_RIGHT) {
        // The arrows move to the neighbouring tab. At either end the target is out of range, and
        // user_tab ignores it.
        user_tab(h, d->current + (wParam == VK_LEFT ? -1 : 1));
        return 0;
      }
      return DefWindowProcW(h, message, wParam, lParam);
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}

}  // namespace morva::platform::win

extern "C" {
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  // Only an exact dwSize is accepted. dwICC is not read, and the same ensure_system_classes call
  // is made whatever classes it names.
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  morva::platform::win::ensure_system_classes();
  return TRUE;
}
void InitCommonControls() { morva::platform::win::ensure_system_classes(); }
}
