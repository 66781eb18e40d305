// Text checks and multi-line edit helpers of the fax dialogs.
#include "fax/ui/fax_text_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "property_sheets/engine/sheet_texts.h"
#include "settings/common/module_state.h"
#include "win/controls.h"
#include "win/edit_word_break.h"
#include "win/win.h"

namespace {

// Loads the resource text into a buffer of `chars` characters; LoadStringW's count leaves out the
// terminator, and a missing string (count 0) gives an empty text.
std::u16string resource_text(UINT id, INT chars = 257) {
  std::vector<WCHAR> buffer(static_cast<size_t>(chars), 0);
  const INT n = LoadStringW(GetResourceModule(), id, buffer.data(), chars);
  return n > 0 ? std::u16string(buffer.data(), static_cast<size_t>(n)) : std::u16string();
}

// The byte values of a list of resource strings (hexadecimal numbers
// separated by commas), ended by four zero bytes.
std::vector<BYTE> char_class_table(const UINT* ids) {
  std::vector<BYTE> table;
  // A null list or its first zero id ends the walk, so a null list yields only the four closing
  // zeros.
  for (const UINT* id = ids; id && *id; ++id) {
    const std::u16string text = resource_text(*id);
    std::string number;
    for (size_t i = 0; i <= text.size(); ++i) {
      // A comma is fed in after the last character so that the final number is flushed like the
      // others, e.g. "41, 5A" gives 0x41 then 0x5A.
      const char16_t c = i < text.size() ? text[i] : u',';
      if (c == u',') {
        if (!number.empty()) table.push_back(static_cast<BYTE>(std::stoul(number, nullptr, 16)));
        number.clear();
      } else if (c != u' ' && c != u'\t' && number.size() < 8) {
        // Any other non-hex character makes the whole table empty (only its end marker), so a
        // check built on it matches nothing.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {0, 0, 0, 0};
        number += static_cast<char>(c);
      }
    }
  }
  // The zero end marker lets the in_* scans stop at a zero first byte without knowing the table
  // length.
  table.insert(table.end(), 4, 0);
  return table;
}

// Single-byte ranges are pairs of bytes, first and last: the table 41 5A 00 00 0 0 admits 'A'
// through 'Z'.
bool in_sbcs_ranges(const std::vector<BYTE>& t, BYTE b) {
  for (size_t i = 0; i + 1 < t.size() && t[i]; i += 2)
    if (t[i] <= b && b <= t[i + 1]) return true;
  return false;
}
bool in_sbcs_list(const std::vector<BYTE>& t, BYTE b) {
  for (size_t i = 0; i < t.size() && t[i]; ++i)
    if (t[i] == b) return true;
  return false;
}
// A double-byte range takes four bytes, lead and trail of the first code then of the last,
// compared as lead*256+trail.
bool in_dbcs_ranges(const std::vector<BYTE>& t, WORD c) {
  for (size_t i = 0; i + 3 < t.size() && t[i]; i += 4)
    if (((t[i] << 8) | t[i + 1]) <= c && c <= ((t[i + 2] << 8) | t[i + 3])) return true;
  return false;
}
bool in_dbcs_list(const std::vector<BYTE>& t, WORD c) {
  for (size_t i = 0; i + 1 < t.size() && t[i]; i += 2)
    if (((t[i] << 8) | t[i + 1]) == c) return true;
  return false;
}

bool ansi_of(const std::u16string& text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  LPSTR bytes = nullptr;
  INT length = 0;
  // The converted bytes come back in a global block that is freed here once copied; a conversion
  // that fails makes the caller refuse the text.
  if (!WideToMultiByteStrict(text.c_str(), &bytes, &length) || !bytes) return false;
  out->assign(bytes, static_cast<size_t>(length));
  GlobalFree(bytes);
  return true;
}

std::u16string wide_of(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(std::max(n, 0)), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// A zero result (empty or unconvertible text) turns off the check that uses this byte in
// prepare_numeric.
BYTE first_ansi_byte(UINT id) {
  std::string a;
  return ansi_of(resource_text(id, 7), &a) && !a.empty() ? static_cast<BYTE>(a[0]) : 0;
}

// The sign and decimal separator handling of numeric texts; false when the
// text is refused.
bool prepare_numeric(std::string* text, WORD flags, INT max_decimals) {
  if (flags & kTextSign) {
    const BYTE plus = first_ansi_byte(9239), minus = first_ansi_byte(9240);
    // A leading plus or minus is dropped, refused or left to the character checks, as the flags
    // choose.
    if (!text->empty() && ((plus && BYTE((*text)[0]) == plus) || (minus && BYTE((*text)[0]) == minus))) {
      if (flags & kTextDropSign) text->erase(0, 1);
      else if (flags & kTextRefuseSign) return false;
    }
  }
  if (flags & kTextDecimal) {
    const BYTE separator = first_ansi_byte(9241);
    const size_t at = separator ? text->find(static_cast<char>(separator)) : std::string::npos;
    if (at != std::string::npos) {
      // A second separator refuses the text. Unless kTextEmptyValid is set, the digits after the
      // separator are limited: "12.345" with two decimals allowed has 3 after it and is refused.
      if (text->find(static_cast<char>(separator), at + 1) != std::string::npos) return false;
      if (!(flags & kTextEmptyValid) && static_cast<INT>(text->size() - at - 1) > max_decimals) return false;
      text->erase(at, 1);
    }
  }
  // A text that was only a sign or a separator is refused.
  return !text->empty();
}

// Breaks of the wrapped layout: where each line starts in the ANSI text
// and whether it starts after a line end of the text (true) or because the
// line before ran full (false).
struct Line {
  size_t start;
  bool hard;
};

// Lines hold at most `bytes` bytes. With bytes 4, "abcdef" starts a soft line at 4; "ab\r\ncd"
// starts a hard line at 4, the CR LF staying with the first line.
std::vector<Line> lay_out(const std::string& a, INT bytes) {
  std::vector<Line> lines{{0, true}};
  INT used = 0;
  for (size_t i = 0; i < a.size();) {
    if (a[i] == '\r' && i + 1 < a.size() && a[i + 1] == '\n') {
      i += 2;
      lines.push_back({i, true});
      used = 0;
      continue;
    }
    // A double-byte character counts as 2 and is never split over two lines; a lead byte at the
    // very end counts as 1.
    const INT width = IsDBCSLeadByte(static_cast<BYTE>(a[i])) && i + 1 < a.size() ? 2 : 1;
    if (used + width > bytes) {
      lines.push_back({i, false});
      used = 0;
    }
    used += width;
    i += static_cast<size_t>(width);
  }
  return lines;
}

// Window property that keeps the font created for the edit, so that FreeCompanyEditFont can find
// and delete it.
const WCHAR kFontProp[] = u"MorvaCompanyFont";

}  // namespace

INT ValidateTextInput(LPCWSTR text, const UINT* sbcs_ranges, const UINT* dbcs_ranges, const UINT* sbcs_forbidden,
                      const UINT* dbcs_forbidden, WORD flags, INT max_decimals) {
  if (!text) return 0;
  std::string a;
  if (!ansi_of(text, &a)) return 0;
  // Empty text skips the character checks, so kTextEmptyValid alone decides whether it is
  // accepted.
  if (a.empty()) return (flags & kTextEmptyValid) ? 1 : 0;
  if ((flags & (kTextSign | kTextDecimal)) && !prepare_numeric(&a, flags, max_decimals)) return 0;
  // A null id list gives a table of zeros, and the matching check below is skipped because it
  // tests the list pointer itself.
  const std::vector<BYTE> ranges = char_class_table(sbcs_ranges), wide_ranges = char_class_table(dbcs_ranges);
  const std::vector<BYTE> forbidden = char_class_table(sbcs_forbidden), wide_forbidden = char_class_table(dbcs_forbidden);
  static const UINT kBlank[] = {9236, 0};
  const std::vector<BYTE> blank = char_class_table(kBlank);
  size_t blanks = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const BYTE b = static_cast<BYTE>(a[i]);
    if (IsDBCSLeadByte(b) && i + 1 < a.size()) {
      const BYTE trail = static_cast<BYTE>(a[++i]);
      const WORD c = static_cast<WORD>((b << 8) | trail);
      if (dbcs_ranges && !in_dbcs_ranges(wide_ranges, c)) return 0;
      if (dbcs_forbidden && in_dbcs_list(wide_forbidden, c)) return 0;
      // The double-byte blank is the first two bytes of the resource text; each one found counts
      // its 2 bytes toward the blank total.
      if (blank[0] && blank[0] == b && blank[1] == trail) blanks += 2;
      continue;
    }
    if (sbcs_ranges && !in_sbcs_ranges(ranges, b)) return 0;
    if (sbcs_forbidden && in_sbcs_list(forbidden, b)) return 0;
    if (b < 0x80 && std::isspace(b)) ++blanks;
  }
  // With kTextNotBlank set, a text made only of blanks is refused. A text that still holds
  // anything else passes. Note that `a` may already have lost its sign and separator.
  return (flags & kTextNotBlank) && blanks == a.size() ? 0 : 1;
}

// Returns 1 when the text does not fit, 0 when it fits with no wraps, and 2 when `wrapped` gets
// the text with CR LF put in at each soft break.
INT WrapTextToLines(const std::u16string& text, INT bytes, INT lines, std::u16string* wrapped) {
  std::string a;
  if (bytes <= 0 || lines <= 0 || !ansi_of(text, &a)) return 1;
  // Fast upper bound before the layout: for 2 lines of 10 bytes, more than 2*2*12-2 = 46 bytes is
  // refused at once.
  if (static_cast<INT>(a.size()) > 2 * lines * (bytes + 2) - 2) return 1;
  const std::vector<Line> layout = lay_out(a, bytes);
  if (static_cast<INT>(layout.size()) > lines) return 1;
  bool soft = false;
  for (const Line& l : layout) soft = soft || !l.hard;
  // Text that fits using only its own line ends is left as it is.
  if (!soft) return 0;
  std::string out;
  for (size_t n = 0; n < layout.size(); ++n) {
    if (!layout[n].hard) out += "\r\n";
    const size_t end = n + 1 < layout.size() ? layout[n + 1].start : a.size();
    out.append(a, layout[n].start, end - layout[n].start);
  }
  if (wrapped) *wrapped = wide_of(out);
  return 2;
}

INT FitEditTextToLines(HWND dialog, INT edit_id, INT bytes, INT lines) {
  HWND edit = GetDlgItem(dialog, edit_id);
  if (!edit) return 0;
  const INT length = GetWindowTextLengthW(edit);
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  // GetWindowTextW may copy fewer characters than the length reported, so the text is cut to what
  // was copied.
  text.resize(static_cast<size_t>(std::max(GetWindowTextW(edit, text.data(), length + 1), 0)));
  std::u16string wrapped;
  const INT fit = WrapTextToLines(text, bytes, lines, &wrapped);
  if (fit != 2) return fit;
  // The caret stays behind the same character: every break put in before
  // it moves it on by two.
  DWORD caret = 0;
  SendMessageW(edit, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
  DWORD moved = caret;
  // Each character of `wrapped` that does not match the next original one is an inserted CR or LF.
  // For "abcdef", caret 5, wrapped "abcd\r\nef": two are skipped before 'e', so the caret goes to
  // 7.
  for (size_t i = 0, j = 0; i < caret && j < wrapped.size(); ++j) {
    if (wrapped[j] == text[i]) ++i;
    else ++moved;
  }
  SetWindowTextW(edit, wrapped.c_str());
  SendMessageW(edit, EM_SETSEL, moved, static_cast<LPARAM>(moved));
  return 0;
}

void UndoEditIfRefused(HWND dialog, INT edit_id, BOOL refused) {
  HWND edit = GetDlgItem(dialog, edit_id);
  if (!edit) return;
  // The undo buffer is emptied in both cases, so a later refusal can undo only the edit that came
  // after this check.
  if (refused && SendMessageW(edit, EM_CANUNDO, 0, 0)) SendMessageW(edit, EM_UNDO, 0, 0);
  SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
}

// Reports no character as a delimiter and answers WB_RIGHT with the position before the one asked.
INT CALLBACK NoDelimiterWordBreak(LPWSTR, INT position, INT, INT action) {
  if (action == WB_RIGHT) return position - 1;
  if (action == WB_ISDELIMITER) return FALSE;
  return position;
}

BOOL SetCompanyEditFont(HWND dialog, INT edit_id) {
  HWND edit = GetDlgItem(dialog, edit_id);
  if (!edit) return FALSE;
  SendMessageW(edit, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(&NoDelimiterWordBreak));
  LOGFONTW font{};
  auto dialog_font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  if (!dialog_font || !GetObjectW(dialog_font, sizeof font, &font)) return FALSE;
  const std::u16string face = resource_text(5096, LF_FACESIZE);
  if (face.empty()) return FALSE;
  std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
  // The face name is cut to LF_FACESIZE-1 characters and stays zero-terminated by the memset.
  std::memcpy(font.lfFaceName, face.c_str(), std::min<size_t>(face.size(), LF_FACESIZE - 1) * sizeof(WCHAR));
  INT language = 0;
  if (ReadResourceNumber(&language) && language == 1041) {
    // An odd height moves one step away from zero, e.g. -13 becomes -14, keeping its sign.
    if (font.lfHeight % 2) font.lfHeight += font.lfHeight < 0 ? -1 : 1;
  } else {
    HDC dc = GetDC(edit);
    const INT dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(edit, dc);
    // Otherwise the height is a number read from one of two resources, chosen by whether the
    // screen is at 96 dpi.
    const std::u16string height = resource_text(dpi == 96 ? 4646 : 4647, 16);
    if (height.empty()) return FALSE;
    font.lfHeight = std::stoi(std::string(height.begin(), height.end()));
  }
  HFONT made = CreateFontIndirectW(&font);
  if (!made) return FALSE;
  // Any font made before is freed first, so the property holds at most one font.
  FreeCompanyEditFont(dialog, edit_id);
  SetPropW(edit, kFontProp, made);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
  return TRUE;
}

void FreeCompanyEditFont(HWND dialog, INT edit_id) {
  HWND edit = GetDlgItem(dialog, edit_id);
  if (HANDLE font = edit ? RemovePropW(edit, kFontProp) : nullptr) {
    // The edit is switched back to its default font before the font it used is deleted.
    SendMessageW(edit, WM_SETFONT, 0, FALSE);
    DeleteObject(static_cast<HFONT>(font));
  }
}

void SetCompanyEditMargins(HWND dialog, INT edit_id) {
  HWND edit = GetDlgItem(dialog, edit_id);
  if (!edit) return;
  HDC dc = GetDC(edit);
  const INT dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(edit, dc);
  // At 96 dpi the edit keeps its default formatting rectangle; at other resolutions only its right
  // edge is replaced.
  if (dpi == 96) return;
  const std::u16string right = resource_text(4648, 16);
  if (right.empty()) return;
  RECT area{};
  GetClientRect(edit, &area);
  area.right = std::stoi(std::string(right.begin(), right.end()));
  SendMessageW(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&area));
}
