// The version information dialog's texts, fonts and logo mode.
#include "property_sheets/pictures/version_dialog.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/engine/sheet_records.h"
#include "property_sheets/pictures/margin_checks.h"
#include "property_sheets/pictures/picture_handlers.h"
#include "property_sheets/pictures/pictures.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_queries.h"
#include "settings/database/model_config.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/resources.h"
#include "win/window.h"

namespace {

// Loads string resource id from module into a 256-character buffer capped at max_chars plus the
// terminator, so max_chars 8 passes a size of 9 and keeps at most 8 characters. A missing resource
// (LoadStringW returning 0 or less) gives an empty string.
std::u16string text_of(HMODULE module, UINT id, INT max_chars = 255) {
  WCHAR buffer[256] = {};
  const INT n = LoadStringW(module, id, buffer, std::min(256, max_chars + 1));
  return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// Copies at most chars-1 characters and always terminates. It returns the count copied, or 0 for a
// null out or non-positive chars. Example: chars 5 with "abcdefg" writes "abcd" and returns 4.
INT copy_out(const std::u16string& s, LPWSTR out, INT chars) {
  if (!out || chars <= 0) return 0;
  const size_t n = std::min(s.size(), static_cast<size_t>(chars - 1));
  std::memcpy(out, s.data(), n * sizeof(WCHAR));
  out[n] = 0;
  return static_cast<INT>(n);
}

// Double-byte charsets keep the template's.
bool single_byte_high(BYTE charset) {
  // True for charsets from 128 up except the four listed. For example, 161 takes the dialog's
  // charset, while 129 or anything up to 127 leaves the font's ANSI_CHARSET.
  return charset > 127 && charset != 128 && charset != 129 && charset != 134 && charset != 136;
}

// Guards g_state while fonts are made or deleted.
std::mutex g_lock;
// One process-wide record of the fonts and logo mode, shared by every About dialog.
AboutDialogState g_state{};

}  // namespace

// A word whose high 16 bits are 0x0209 shows only its low half, so 0x02090005 displays as 5. Any
// other word is shown whole.
DWORD DisplayedVersionNumber(DWORD word) { return (word & 0xFFFF0000u) == 0x02090000u ? word & 0xFFFF : word; }

// Picks the logo or plain template, fills it with the displayed version, the language string and
// host_class, and appends a period when host_class is 0. It returns 0 when the template is missing
// or out is unusable, and 1 otherwise, even if copy_out truncated the line.
INT BuildAboutVersionLine(HMODULE module, DWORD version_word, INT host_class, BOOL logo, LPWSTR out, INT chars) {
  const std::u16string templ = text_of(module, logo ? 494 : 490);
  if (templ.empty() || !out || chars <= 0) return 0;
  const std::u16string language = text_of(module, 5146);
  WCHAR line[512] = {};
  FormatResourceMessage(line, 512, templ.c_str(), 2, 9, 7, 1, static_cast<INT>(DisplayedVersionNumber(version_word)),
                        language.c_str(), host_class, u"02080101");
  std::u16string s = line;
  if (host_class == 0) s += u".";
  copy_out(s, out, chars);
  return 1;
}

// The logo layout puts name, version line and rights on three lines. The plain layout joins name
// and version with a space, then the rights, a blank line and the notice. Null inputs count as
// empty, so a missing name leaves a leading space.
INT BuildAboutVersionBlock(HMODULE module, LPCWSTR name, LPCWSTR version_line, LPCWSTR notice, BOOL logo,
                           LPWSTR out, INT chars) {
  if (!out || chars <= 0) return 0;
  const std::u16string n = name ? name : u"", v = version_line ? version_line : u"";
  const std::u16string rights = text_of(module, 444);
  const std::u16string block = logo ? n + u"\n" + v + u"\n" + rights
                                    : n + u" " + v + u"\n" + rights + u"\n\n" + (notice ? notice : u"");
  copy_out(block, out, chars);
  return 1;
}

// out must hold kAboutCommentChars characters. Heading and comment are joined by CRLF only when
// both exist. With both empty, out stays empty and the result is 0. A longer text is cut to
// kAboutCommentShown-3 characters plus "...", so it is exactly kAboutCommentShown long before
// copy_out applies its own limit.
INT BuildAboutComment(HMODULE module, LPCWSTR config_comment, LPWSTR out) {
  if (!out) return 0;
  out[0] = 0;
  const std::u16string heading = text_of(module, 491, 128);
  const std::u16string comment = config_comment ? config_comment : u"";
  if (heading.empty() && comment.empty()) return 0;
  std::u16string s = heading;
  if (!heading.empty() && !comment.empty()) s += u"\r\n";
  s += comment;
  if (s.size() > static_cast<size_t>(kAboutCommentShown)) s = s.substr(0, kAboutCommentShown - 3) + u"...";
  return copy_out(s, out, kAboutCommentChars);
}

// Starts from normal-weight Arial at ANSI and picks face and size resources plus a default point
// size per kind. Resource strings then override both. The height is negative, meaning character
// height: 9 points at 96 dpi gives -MulDiv(9,96,72) = -12.
BOOL MakeAboutLogFont(HMODULE module, AboutFont which, BYTE dialog_charset, BOOL logo, BOOL logo_first,
                      INT screen_dpi, LOGFONTW* out) {
  if (!out) return FALSE;
  LOGFONTW lf{};
  lf.lfHeight = 12;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  const char16_t arial[] = u"Arial";
  std::memcpy(lf.lfFaceName, arial, sizeof arial);
  if (single_byte_high(dialog_charset)) lf.lfCharSet = dialog_charset;
  UINT face_id, size_id;
  INT points, dpi = screen_dpi > 0 ? screen_dpi : 96;
  switch (which) {
    case AboutFont::kTitle:
      face_id = 5182;
      size_id = 5183;
      points = 18;
      // Logo dialogs pass logo_first true, so their title is normal weight. The title's charset
      // may also come from a resource of one to three digits, any value but 128.
      lf.lfWeight = logo_first ? FW_NORMAL : FW_BOLD;
      {
        const std::u16string charset = text_of(module, 1790);
        if (!charset.empty() && charset.size() < 4 &&
            charset.find_first_not_of(u"0123456789") == std::u16string::npos) {
          const INT value = std::stoi(std::string(charset.begin(), charset.end()));
          if (value != 128) lf.lfCharSet = static_cast<BYTE>(value);
        }
      }
      break;
    case AboutFont::kVersion:
      face_id = logo ? 5329 : 5185;
      size_id = logo ? 5330 : 5186;
      points = 14;
      // At a fixed 96 dpi, the logo-mode version font and the small font keep the same pixel
      // height on any screen.
      if (logo) dpi = 96;
      break;
    default:
      face_id = 5329;
      size_id = 5330;
      points = 9;
      dpi = 96;
      break;
  }
  // The face is capped at LF_FACESIZE-1 characters so lfFaceName keeps a terminator. The memset
  // clears the leftover "Arial" bytes.
  const std::u16string face = text_of(module, face_id, LF_FACESIZE - 1);
  if (!face.empty()) {
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::memcpy(lf.lfFaceName, face.data(), face.size() * sizeof(WCHAR));
  }
  const std::u16string size = text_of(module, size_id, 8);
  // Only an all-digit size string of up to 8 characters replaces the kind's default point size.
  if (!size.empty() && size.find_first_not_of(u"0123456789") == std::u16string::npos)
    points = std::stoi(std::string(size.begin(), size.end()));
  lf.lfHeight = -MulDiv(points, dpi, 72);
  *out = lf;
  return TRUE;
}

AboutDialogState* GetAboutDialogState() { return &g_state; }

// Sets logo mode and creates each font only when its slot is empty, so later dialogs reuse earlier
// fonts even if charset or dpi differ. It returns 1 only when title, version and, in logo mode,
// small fonts all exist.
INT AboutDialogInit(HMODULE module, BYTE dialog_charset, BOOL has_logo_control, INT screen_dpi) {
  std::lock_guard<std::mutex> g(g_lock);
  // Each dialog decides the mode from its own template.
  g_state.logo_mode = has_logo_control;
  auto make = [&](HFONT* font, AboutFont which, BOOL logo_first) {
    if (*font) return true;
    LOGFONTW lf{};
    if (!MakeAboutLogFont(module, which, dialog_charset, has_logo_control, logo_first, screen_dpi, &lf)) return false;
    *font = CreateFontIndirectW(&lf);
    return *font != nullptr;
  };
  bool ok = make(&g_state.title, AboutFont::kTitle, has_logo_control) && make(&g_state.version, AboutFont::kVersion, FALSE);
  if (ok && has_logo_control) ok = make(&g_state.small, AboutFont::kSmall, FALSE);
  return ok ? 1 : 0;
}

// Deletes the title and version fonts and nulls their slots so the next AboutDialogInit recreates
// them.
void AboutDialogDestroy() {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_state.title) DeleteObject(g_state.title);
  if (g_state.version) DeleteObject(g_state.version);
  g_state.title = nullptr;
  g_state.version = nullptr;
}

// Needs both the shared logo mode and a caller-reported visible logo. The dialog procedure then
// paints static text transparently over the picture.
BOOL AboutAnswersStaticColour(BOOL logo_shown) { return g_state.logo_mode && logo_shown; }

// ---- the dialog ----

namespace {

constexpr INT kTitle = 1215, kBlock = 1213, kLogoTitle = 1219, kLogoBlock = 1220, kLogoNotice = 1222,
              kPaintNotice = 1223, kDevicePicture = 1217, kLogoPlaceholder = 3280, kWebSiteButton = 1353, kOk = 1092;
// The global field naming the model's logo picture.
constexpr WORD kLogoPictureField = 1;
// The database's text records: the driver's name, its notice, the title.
constexpr WORD kNameRecord = 31, kNoticeRecord = 32, kTitleRecord = 38;
// Device capability checked before showing the device picture control.
constexpr DWORD kDevicePictureOption = 0xFFFF003C;
// Property on the logo control holding its palette. show_logo sets it, and about_palette and
// about_destroy read it.
constexpr char16_t kLogoPaletteProperty[] = u"PROP_LOGOBMP_PALHNDL";

// The record's buffer is copied, then released with GlobalFree. A null database or an absent
// record gives an empty string.
std::u16string database_text(DddHandle* database, WORD record) {
  if (!database) return {};
  WCHAR* text = nullptr;
  DddReadVarRecord(&database->main, record, 0, &text);
  std::u16string s = text ? text : u"";
  if (text) GlobalFree(text);
  return s;
}

struct AboutTexts {
  std::u16string title, block, notice;
};

// Without a sheet database, the texts stay empty and the version word is 0. The block is built
// only when the version line could be built.
AboutTexts about_texts(HMODULE module, HWND dialog, BOOL logo) {
  AboutTexts t;
  const SheetContext* context = GetSheetContext(dialog);
  DddHandle* database = context && context->state ? context->state->database : nullptr;
  t.title = database_text(database, kTitleRecord);
  t.notice = database_text(database, kNoticeRecord);
  WCHAR line[512] = {}, block[1024] = {};
  if (BuildAboutVersionLine(module, database ? database->main.version : 0, SheetHostClass(context), logo, line, 512)) {
    const std::u16string name = database_text(database, kNameRecord);
    if (BuildAboutVersionBlock(module, name.c_str(), line, t.notice.c_str(), logo, block, 1024)) t.block = block;
    // Without a driver name the block starts with the version line.
    if (!logo && name.empty() && !t.block.empty() && t.block[0] == u' ') t.block.erase(0, 1);
  }
  return t;
}

// A missing text leaves the control's own; the font is set when there is one.
void show_text(HWND dialog, INT id, HFONT font, const std::u16string& text) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return;
  // Comparing fonts first avoids resending WM_SETFONT, with its redraw, on every WM_PAINT.
  if (font && reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)) != font)
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (text.empty()) return;
  WCHAR shown[1024] = {};
  // Text is reset only when it differs from what the control shows. A control text over 1023
  // characters never matches and is always reset.
  GetWindowTextW(control, shown, 1024);
  if (text != shown) SetWindowTextW(control, text.c_str());
}

// Texts are rebuilt from the database on each call. Plain mode writes title and block at init and
// at paint. Logo mode writes the logo title and block only at init, and the plain pair only during
// paint. Its notice goes to the logo-notice control at init and the paint-notice control at paint.
void show_texts(HMODULE module, HWND dialog, bool painting) {
  const AboutDialogState* s = GetAboutDialogState();
  const BOOL logo = s->logo_mode;
  const AboutTexts t = about_texts(module, dialog, logo);
  if (!logo || painting) {
    show_text(dialog, kTitle, s->title, t.title);
    show_text(dialog, kBlock, s->version, t.block);
  }
  if (logo) {
    if (!painting) {
      show_text(dialog, kLogoTitle, s->title, t.title);
      show_text(dialog, kLogoBlock, s->version, t.block);
    }
    show_text(dialog, painting ? kPaintNotice : kLogoNotice, s->small, t.notice);
  }
}

BYTE dialog_charset(HWND dialog) {
  LOGFONTW lf{};
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  // ANSI_CHARSET when the dialog has no font or GetObjectW fails to fill a whole LOGFONTW.
  return font && GetObjectW(font, sizeof lf, &lf) == static_cast<INT>(sizeof lf) ? lf.lfCharSet : ANSI_CHARSET;
}

INT screen_dpi() {
  HDC screen = GetDC(nullptr);
  // Vertical pixels per inch of the screen, with 96 when no DC or a non-positive value comes back.
  const INT dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

RECT rect_in(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  // Maps both corners from screen to dialog client coordinates.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The model's logo in control 1221 with its own palette. The picture
// control takes the logo's size; the dialog grows to hold it, the buttons
// move with the growth, and the placeholder and the comment give way.
void show_logo(HWND dialog, DddHandle* database) {
  HWND logo = GetDlgItem(dialog, static_cast<INT>(kAboutLogoControl));
  if (!logo || !database) return;
  // The DIB is freed as soon as the bitmap and palette are made. The palette is stored even if no
  // bitmap results.
  BYTE* dib = DddLoadPictureByField(&database->main, &database->linked, kLogoPictureField, nullptr, nullptr);
  if (!dib) return;
  HPALETTE palette = nullptr;
  HBITMAP bitmap = nullptr;
  CreateBitmapFromDib(dialog, reinterpret_cast<const BITMAPINFOHEADER*>(dib), static_cast<DWORD>(GlobalSize(dib)),
                      &palette, &bitmap);
  GlobalFree(dib);
  if (palette) SetPropW(logo, kLogoPaletteProperty, palette);
  if (!bitmap) return;
  SendMessageW(logo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  BITMAP shape{};
  GetObjectW(bitmap, sizeof shape, &shape);
  RECT client{};
  GetClientRect(dialog, &client);
  // The dialog widens only by how far the bitmap exceeds the client width. Its height changes by
  // the logo's bottom minus the placeholder's bottom: logo bottom 300 against placeholder bottom
  // 220 makes it 80 pixels taller.
  const INT wider = shape.bmWidth > client.right ? shape.bmWidth - client.right : 0;
  HWND placeholder = GetDlgItem(dialog, kLogoPlaceholder);
  const INT taller = placeholder ? rect_in(dialog, logo).bottom - rect_in(dialog, placeholder).bottom : 0;
  RECT outer{};
  GetWindowRect(dialog, &outer);
  SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left + wider, outer.bottom - outer.top + taller,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The texts over the logo keep their size in pixels of a 96-dpi screen.
  const INT dpi = screen_dpi();
  for (INT id : {kLogoTitle, kLogoBlock, kLogoNotice, static_cast<INT>(kAboutCommentControl)}) {
    if (HWND control = GetDlgItem(dialog, id)) {
      const RECT r = rect_in(dialog, control);
      // At 120 dpi, a 150-pixel-wide text control becomes MulDiv(150,96,120) = 120 pixels.
      SetWindowPos(control, nullptr, 0, 0, MulDiv(r.right - r.left, 96, dpi), MulDiv(r.bottom - r.top, 96, dpi),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  for (INT id : {kWebSiteButton, kOk}) {
    if (HWND control = GetDlgItem(dialog, id)) {
      const RECT r = rect_in(dialog, control);
      // Buttons shift by the same growth so they stay at the new edges.
      SetWindowPos(control, nullptr, r.left + wider, r.top + taller, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  for (INT id : {kLogoPlaceholder, static_cast<INT>(kAboutCommentControl)})
    if (HWND control = GetDlgItem(dialog, id)) ShowWindow(control, SW_HIDE);
}

// Steps run in a fixed order. The comment comes first, and the path, model name and comment
// strings are each freed with GlobalFree. Fonts are made before show_texts reads them from the
// shared state. The logo is loaded last, so its resizing applies to controls that already hold
// their texts.
void about_init(HMODULE module, HWND dialog) {
  const SheetContext* context = GetSheetContext(dialog);
  DddHandle* database = context && context->state ? context->state->database : nullptr;
  // The model configuration's comment under its heading.
  WCHAR* comment = nullptr;
  if (database) {
    WCHAR* path = GetConfigFilePath(database);
    DddStatus status = 0;
    WCHAR* model = DddGetModelName(database, &status);
    if (path && model) comment = ReadConfigComment(model, path);
    if (path) GlobalFree(path);
    if (model) GlobalFree(model);
  }
  WCHAR text[kAboutCommentChars] = {};
  const INT length = BuildAboutComment(module, comment, text);
  if (comment) GlobalFree(comment);
  if (HWND control = GetDlgItem(dialog, static_cast<INT>(kAboutCommentControl))) {
    if (length > 0) SetWindowTextW(control, text);
    else ShowWindow(control, SW_HIDE);
  }
  if (!HasDeviceCapability(database, kDevicePictureOption))
    if (HWND picture = GetDlgItem(dialog, kDevicePicture)) ShowWindow(picture, SW_HIDE);
  const BOOL logo = GetDlgItem(dialog, static_cast<INT>(kAboutLogoControl)) != nullptr;
  // Logo mode is decided by whether the template has the logo control.
  AboutDialogInit(module, dialog_charset(dialog), logo, screen_dpi());
  show_texts(module, dialog, false);
  if (logo) show_logo(dialog, database);
}

// STM_SETIMAGE with 0 detaches and returns the old bitmap for deletion, and RemovePropW hands back
// the palette.
void about_destroy(HWND dialog) {
  AboutDialogDestroy();
  if (HWND logo = GetDlgItem(dialog, static_cast<INT>(kAboutLogoControl))) {
    if (HGDIOBJ bitmap = reinterpret_cast<HGDIOBJ>(SendMessageW(logo, STM_SETIMAGE, IMAGE_BITMAP, 0)))
      DeleteObject(bitmap);
    if (HANDLE palette = RemovePropW(logo, kLogoPaletteProperty)) DeleteObject(palette);
  }
}

// Palette messages matter only in logo mode with a stored palette. The palette is realized in the
// logo's DC, the old one is reselected, and the whole dialog is repainted. A WM_PALETTECHANGED
// caused by the logo control itself is ignored.
void about_palette(HWND dialog, UINT message, WPARAM wParam) {
  HWND logo = GetDlgItem(dialog, static_cast<INT>(kAboutLogoControl));
  if (!GetAboutDialogState()->logo_mode || !logo) return;
  if (message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) == logo) return;
  auto palette = static_cast<HPALETTE>(GetPropW(logo, kLogoPaletteProperty));
  if (!palette) return;
  HDC dc = GetDC(logo);
  HPALETTE old = SelectPalette(dc, palette, FALSE);
  RealizePalette(dc);
  SelectPalette(dc, old, FALSE);
  ReleaseDC(logo, dc);
  InvalidateRect(dialog, nullptr, TRUE);
}

constexpr ShellOpenCommand kWebSite{kNone};
constexpr CommandItem kWebSiteCommand{kCommandShellOpen, &kWebSite};
// The engine handles the web-site button as a shell-open command and the device picture with
// PicturePageHandler.
constexpr ControlRecord kVersionRecords[] = {
    {1353, 0, nullptr, kControlCommand, nullptr, &kWebSiteCommand, kNone, kNone, nullptr},
    {kDevicePicture, 0, nullptr, 0, PicturePageHandler, nullptr, kNone, kNone, nullptr},
};
// Laid out as control and help id pairs ending in a zero pair.
constexpr INT kVersionHelp[] = {1353, 10000, 1092, 99010, 0, 0};

}  // namespace

const ControlSet kVersionDialogControls{kVersionRecords, static_cast<INT>(std::size(kVersionRecords)), 9999,
                                        kVersionHelp, nullptr, 0};

// WM_INITDIALOG lets the engine initialise before about_init, then returns the engine's result.
// WM_PAINT validates through BeginPaint and EndPaint, then still reaches the engine, as does every
// message the switch does not return from.
INT_PTR VersionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  HMODULE module = GetResourceModule();
  switch (message) {
    case WM_INITDIALOG: {
      const INT_PTR result = RunEngineDialog(dialog, message, wParam, lParam, kVersionDialogKind, kDialogTypeDialog);
      about_init(module, dialog);
      return result;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      BeginPaint(dialog, &paint);
      show_texts(module, dialog, true);
      EndPaint(dialog, &paint);
      break;
    }
    case WM_DESTROY: about_destroy(dialog); break;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED: about_palette(dialog, message, wParam); break;
    case WM_CTLCOLORSTATIC: {
      HWND logo = GetDlgItem(dialog, static_cast<INT>(kAboutLogoControl));
      // Transparent black-on-clear statics apply only while the logo control actually holds a
      // bitmap.
      if (AboutAnswersStaticColour(logo && SendMessageW(logo, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0)) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
      }
      break;
    }
    default: break;
  }
  return RunEngineDialog(dialog, message, wParam, lParam, kVersionDialogKind, kDialogTypeDialog);
}
