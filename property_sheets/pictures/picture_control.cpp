// Picture controls: the replaced window procedure of static controls that
// paint positioned bitmaps, their background capture and invalidation.
#include "property_sheets/pictures/picture_control.h"

#include <map>
#include <mutex>

#include "property_sheets/engine/sheet_records.h"
#include "settings/common/system_utils.h"

namespace {

// Per-control record: the window procedure replaced at subclassing, which gets every message the
// picture passes on, and the module handed to the builders.
struct PictureState {
  WNDPROC previous = nullptr;
  HMODULE module = nullptr;
};

// Guards the control table and the sheets' memory-DC chains. Pointers from state_of are only used
// while it is held.
std::recursive_mutex g_lock;
// Created on first use, so it exists before the first control is subclassed.
std::map<HWND, PictureState>& controls() {
  static std::map<HWND, PictureState> table;
  return table;
}

// The pointer stays valid only until the entry is erased at WM_DESTROY.
PictureState* state_of(HWND control) {
  auto it = controls().find(control);
  return it == controls().end() ? nullptr : &it->second;
}

// The copy of the parent's pixels under a control lives in its sheet's
// chain of memory DCs; a picture outside a sheet keeps none.
SheetState* sheet_of(HWND control) { return control ? GetSheetState(GetParent(control)) : nullptr; }
MemoryDcLink* cache_of(HWND control) { return FindMemoryDc(sheet_of(control), control); }

const PictureKindData* kind_data(HWND control) {
  return static_cast<const PictureKindData*>(GetPropW(control, kPictureProperty));
}

// Copies the previous procedure under the lock but calls it outside the lock, so the lock is not
// held while that procedure runs. A control missing from the table gets DefWindowProcW.
LRESULT pass_on(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC previous = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (PictureState* s = state_of(window)) previous = s->previous;
  }
  return previous ? CallWindowProcW(previous, window, message, wparam, lparam)
                  : DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// The kind data is stored as a property, not copied, so it must outlive the control. A second call
// only updates the data and module; previous is set once, so PictureWindowProc never becomes its
// own previous procedure.
INT SubclassPictureControl(HWND dialog, UINT control_id, const PictureKindData* data, HMODULE module) {
  HWND control = GetDlgItem(dialog, static_cast<INT>(control_id));
  if (!control || !data) return 0;
  std::lock_guard<std::recursive_mutex> g(g_lock);
  SetPropW(control, kPictureProperty, const_cast<PictureKindData*>(data));
  PictureState& s = controls()[control];
  s.module = module;
  if (!s.previous)
    s.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PictureWindowProc)));
  return 1;
}

// Returns 0 on success, and also when nothing was built. Returns 6 when there is no kind data,
// BeginPaint fails or the draw fails.
INT PaintPictureControl(HWND control) {
  const PictureKindData* data = kind_data(control);
  if (!data) return 6;
  HMODULE module = nullptr;
  HDC cached = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (PictureState* s = state_of(control)) module = s->module;
    if (MemoryDcLink* cache = cache_of(control)) cached = cache->dc;
  }
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  if (!dc) return 6;
  RECT client{};
  GetClientRect(control, &client);
  PreviewImage* list = nullptr;
  HPALETTE palette = nullptr;
  HWND dialog = GetParent(control);
  const INT built = data->builder
                        ? data->builder(module, dialog, static_cast<UINT>(GetDlgCtrlID(control)), &list, &palette)
                        : LoadPictureBitmap(module, dialog, data->bitmap, &list, &palette);
  BOOL background = TRUE;
  COLORREF colour = GetSysColor(COLOR_BTNFACE);
  switch (data->background) {
    case kPictureBackgroundButtonFace: break;
    // For a parent background, colour 0 is passed along with the cached copy of the parent's
    // pixels.
    case kPictureBackgroundParent: colour = 0; break;
    case kPictureBackgroundPattern: colour = kPicturePatternColour; break;
    // Any other background kind paints no background.
    default: background = FALSE; break;
  }
  INT result = 0;
  if (built == 0 && list)
    result = DrawPreviewImages(module, control, dc, client.left, client.top, client.right, client.bottom, list,
                               palette, data->transparent, background, colour, cached) == 0
                 ? 0
                 : 6;
  // Palette and images are built afresh for each paint and released here; EndPaint follows on
  // every path past BeginPaint.
  if (palette) DeleteObject(palette);
  FreePreviewImages(list);
  EndPaint(control, &ps);
  return result;
}

LRESULT PictureDefaultProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const PictureKindData* data) {
  switch (message) {
    case WM_DESTROY: {
      // The property is removed before passing on, so later messages go straight to pass_on. The
      // entry is erased only after the previous procedure ran, because pass_on needs it.
      RemovePropW(window, kPictureProperty);
      const LRESULT r = pass_on(window, message, wparam, lparam);
      std::lock_guard<std::recursive_mutex> g(g_lock);
      RemoveMemoryDc(sheet_of(window), window);
      controls().erase(window);
      return r;
    }
    case WM_PAINT:
      PaintPictureControl(window);
      return 0;
    case WM_ERASEBKGND:
      if (data && data->background == kPictureBackgroundParent) {
        // Recaptures the background and returns 1 so the default erase does not paint over it.
        RefreshBackground(window, data->erase);
        return 1;
      }
      break;
    case WM_SETCURSOR:
      if (data && data->click_command) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      if (data && data->click_command) {
        // The click command goes to the parent as wParam; the hand cursor above marks such
        // pictures.
        PostMessageW(GetParent(window), UM_CYCLE_CHOICE, data->click_command, 0);
        return 0;
      }
      break;
    case WM_QUERYNEWPALETTE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PALETTECHANGED:
      // The control's own palette change would only come back here.
      if (reinterpret_cast<HWND>(wparam) != window) InvalidateRect(window, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return pass_on(window, message, wparam, lparam);
}

// A kind's own handler takes every message and gets no default processing unless it calls
// PictureDefaultProc.
LRESULT CALLBACK PictureWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const PictureKindData* data = kind_data(window);
  if (data && data->handler) return data->handler(window, message, wparam, lparam);
  if (!data) return pass_on(window, message, wparam, lparam);
  return PictureDefaultProc(window, message, wparam, lparam, data);
}

INT InvalidatePicture(HWND dialog, UINT control_id) {
  HWND control = GetDlgItem(dialog, static_cast<INT>(control_id));
  if (!control) return 6;
  bool refresh = false;
  // When this check fails, no background copy is consulted and only the control is invalidated.
  if (IsWindowsXPOrLater()) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    MemoryDcLink* cache = state_of(control) ? cache_of(control) : nullptr;
    // A pending refresh is consumed once: the parent's area under the control is invalidated with
    // erase instead, so the parent repaints beneath it.
    if (cache && cache->refresh) {
      cache->erase_pending = TRUE;
      cache->refresh = FALSE;
      refresh = true;
    }
  }
  if (refresh) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(dialog, &r, TRUE);
  } else {
    InvalidateRect(control, nullptr, FALSE);
  }
  return 0;
}

// Flags the background copy so the next InvalidatePicture repaints the parent under the control.
// Returns 0 when there is no copy.
INT MarkPictureBackgroundStale(HWND dialog, UINT control_id) {
  HWND control = GetDlgItem(dialog, static_cast<INT>(control_id));
  std::lock_guard<std::recursive_mutex> g(g_lock);
  MemoryDcLink* cache = control && state_of(control) ? cache_of(control) : nullptr;
  if (!cache) return 0;
  cache->refresh = TRUE;
  return 1;
}

// Copies the control's on-screen pixels into a memory DC in its sheet's chain, once per control.
// Returns 0 on success or when nothing is done (no sheet, a copy already exists, or the version
// check fails). Returns 6 for an unknown control or a failure.
INT CaptureBackground(HWND control, BOOL flag, BOOL erase) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  if (!state_of(control)) return 6;
  SheetState* sheet = sheet_of(control);
  if (!sheet || FindMemoryDc(sheet, control) || !IsWindowsXPOrLater()) return 0;
  RECT client{};
  GetClientRect(control, &client);
  HDC window_dc = GetDC(control);
  if (!window_dc) return 6;
  HDC dc = CreateCompatibleDC(window_dc);
  HBITMAP bitmap = dc ? CreateCompatibleBitmap(window_dc, client.right, client.bottom) : nullptr;
  HGDIOBJ old = bitmap ? SelectObject(dc, bitmap) : nullptr;
  MemoryDcLink* cache = AddMemoryDc(sheet, control, dc, bitmap, old);
  bool ok = cache && bitmap && BitBlt(dc, 0, 0, client.right, client.bottom, window_dc, 0, 0, SRCCOPY);
  ReleaseDC(control, window_dc);
  // Without a chain link, the GDI objects made here are released here. Once linked, a failed copy
  // is removed from the chain instead.
  if (!cache) {
    if (old) SelectObject(dc, old);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    return 6;
  }
  cache->refresh = flag;
  cache->erase_pending = erase;
  if (!ok) {
    RemoveMemoryDc(sheet, control);
    return 6;
  }
  return 0;
}

// Discards the current copy and captures again. The new refresh flag is the opposite of the old
// copy's erase_pending, or FALSE when there was no copy. The lock is released before
// CaptureBackground takes it again.
INT RefreshBackground(HWND control, BOOL erase) {
  BOOL flag = FALSE;
  {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (!state_of(control)) return 6;
    if (MemoryDcLink* cache = cache_of(control)) flag = !cache->erase_pending;
    RemoveMemoryDc(sheet_of(control), control);
  }
  return CaptureBackground(control, flag, erase);
}
