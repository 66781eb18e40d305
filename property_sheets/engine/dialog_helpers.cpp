// Small helpers of the pages and dialogs, and the one formatter of the
// sheets' message texts with its table of argument lists.
#include "property_sheets/engine/dialog_helpers.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "property_sheets/engine/sheet_texts.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/items/item_access.h"
#include "win/codepage.h"
#include "win/memory.h"
#include "win/resources.h"
#include "win/strings.h"
#include "win/window.h"

namespace {

constexpr INT kMessageChars = 512;

struct MessageRow {
  UINT id;
  const char* arguments;
};

// Each message id with the one argument list every caller uses. Ids whose
// callers wanted different lists are split: the name-first forms of 425,
// 447 and 743 are 9425, 9447 and 9743.
constexpr MessageRow kMessages[] = {
    {265, ""},        // caption of the sheets' message boxes
    {427, ""},        // the range note of an entry check
    {3904, ""},       // security marking switched off
    {4623, ""},       // title of the device settings page
    {700, "sss"},     // name, lowest, highest (numbers already formatted)
    {425, "dddd"},    // minimum, maximum, maximum, half the maximum
    {9425, "sdddd"},  // field name, minimum, maximum, maximum, half the maximum
    {447, "dd"},      // minimum, maximum
    {9447, "sdd"},    // name, minimum, maximum
    {743, "dd"},      // minimum, maximum
    {9743, "sdd"},    // name, minimum, maximum
    {445, "dd"},      // minimum, maximum
    {737, "d"},       // the field's length limit
    {738, ""},        // characters the field does not take
};

constexpr UINT kMessageIds[] = {265, 427, 3904, 4623, 700, 425, 9425, 447, 9447, 743, 9743, 445, 737, 738};
static_assert(sizeof kMessageIds / sizeof kMessageIds[0] == sizeof kMessages / sizeof kMessages[0]);

// Positional placeholders: "%Ns" / "%Nd" name argument N (1-9), "%s" /
// "%d" the placeholder's own position; "%%" is a percent sign. False when
// a placeholder names a missing argument or one of the other kind.
bool format_positional(const std::u16string& templ, const MessageArg* args, INT count, std::u16string* out) {
  INT position = 0;
  for (size_t i = 0; i < templ.size(); ++i) {
    const char16_t c = templ[i];
    if (c != u'%' || i + 1 >= templ.size()) {
      out->push_back(c);
      continue;
    }
    if (templ[i + 1] == u'%') {
      out->push_back(u'%');
      ++i;
      continue;
    }
    size_t j = i + 1;
    INT index = position;
    if (templ[j] >= u'1' && templ[j] <= u'9') index = templ[j++] - u'1';
    if (j >= templ.size() || (templ[j] != u's' && templ[j] != u'd')) {
      out->push_back(c);
      continue;
    }
    ++position;
    const bool text = templ[j] == u's';
    if (index >= count || args[index].is_text != text) return false;
    if (text)
      *out += args[index].text ? std::u16string(args[index].text) : std::u16string();
    else {
      const std::string digits = std::to_string(args[index].number);
      out->append(digits.begin(), digits.end());
    }
    i = j;
  }
  return true;
}

// The text in the ANSI code page, converted strictly, or loosely (the
// characters the code page cannot hold become its default character).
bool to_ansi(const std::u16string& text, std::string* out, bool loose) {
  out->clear();
  if (text.empty()) return true;
  LPSTR bytes = nullptr;
  INT length = 0;
  const INT done = loose ? WideToMultiByteLoose(text.c_str(), &bytes, &length)
                         : WideToMultiByteStrict(text.c_str(), &bytes, &length);
  if (!done || !bytes) return false;
  out->assign(bytes, static_cast<size_t>(length));
  GlobalFree(bytes);
  return true;
}

bool strict_ansi(const std::u16string& text, std::string* out) { return to_ansi(text, out, false); }

std::u16string resource_text(UINT id, INT chars = 257) {
  std::vector<WCHAR> buffer(static_cast<size_t>(chars), 0);
  const INT n = LoadStringW(GetResourceModule(), id, buffer.data(), chars);
  return n > 0 ? std::u16string(buffer.data(), static_cast<size_t>(n)) : std::u16string();
}

// The byte values of a list of resource strings (hexadecimal numbers
// separated by commas), ended by four zero bytes.
std::vector<BYTE> char_class_table(const UINT* ids) {
  std::vector<BYTE> table;
  for (const UINT* id = ids; id && *id; ++id) {
    const std::u16string text = resource_text(*id);
    std::string number;
    for (size_t i = 0; i <= text.size(); ++i) {
      const char16_t c = i < text.size() ? text[i] : u',';
      if (c == u',') {
        if (!number.empty()) table.push_back(static_cast<BYTE>(std::stoul(number, nullptr, 16)));
        number.clear();
      } else if (c != u' ' && c != u'\t' && number.size() < 8) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {0, 0, 0, 0};
        number += static_cast<char>(c);
      }
    }
  }
  table.insert(table.end(), 4, 0);
  return table;
}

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

// The character a resource string names: its hexadecimal byte value, as
// the character-class strings write it ("2D"), or its one character (".").
BYTE first_ansi_byte(UINT id) {
  const std::u16string text = resource_text(id, 7);
  auto hex = [](char16_t c) { return c < 0x80 && std::isxdigit(static_cast<int>(c)); };
  if (text.size() == 2 && hex(text[0]) && hex(text[1]))
    return static_cast<BYTE>(std::stoul(std::string(text.begin(), text.end()), nullptr, 16));
  std::string a;
  return strict_ansi(text, &a) && !a.empty() ? static_cast<BYTE>(a[0]) : 0;
}

// The sign and decimal separator handling of numeric texts; false when the
// text is refused.
bool prepare_numeric(std::string* text, WORD flags, INT max_decimals) {
  if (flags & kTextSign) {
    const BYTE plus = first_ansi_byte(9239), minus = first_ansi_byte(9240);
    if (!text->empty() && ((plus && BYTE((*text)[0]) == plus) || (minus && BYTE((*text)[0]) == minus))) {
      if (flags & kTextDropSign) text->erase(0, 1);
      else if (flags & kTextRefuseSign) return false;
    }
  }
  if (flags & kTextDecimal) {
    const BYTE separator = first_ansi_byte(9241);
    const size_t at = separator ? text->find(static_cast<char>(separator)) : std::string::npos;
    if (at != std::string::npos) {
      if (text->find(static_cast<char>(separator), at + 1) != std::string::npos) return false;
      if (!(flags & kTextEmptyValid) && static_cast<INT>(text->size() - at - 1) > max_decimals) return false;
      text->erase(at, 1);
    }
  }
  return !text->empty();
}

}  // namespace

const char* MessageArgumentList(UINT id) {
  for (const MessageRow& row : kMessages)
    if (row.id == id) return row.arguments;
  return nullptr;
}

const UINT* SheetMessageIds(INT* count) {
  if (count) *count = static_cast<INT>(sizeof kMessageIds / sizeof kMessageIds[0]);
  return kMessageIds;
}

LPWSTR FormatSheetMessage(UINT id, const MessageArg* args, INT count) {
  const char* list = MessageArgumentList(id);
  if (!list || static_cast<INT>(std::strlen(list)) != count) return nullptr;
  for (INT i = 0; i < count; ++i)
    if (args[i].is_text != (list[i] == 's')) return nullptr;
  WCHAR templ[kMessageChars] = {};
  const INT loaded = LoadStringW(GetResourceModule(), id, templ, kMessageChars);
  if (loaded <= 0) return nullptr;
  std::u16string text;
  if (!format_positional(std::u16string(templ, static_cast<size_t>(loaded)), args, count, &text) ||
      text.size() >= static_cast<size_t>(kMessageChars))
    return nullptr;
  auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return out;
}

INT ParseDecimalText(const char* text, INT* value) {
  if (!text || !value) return 0;
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const size_t digits = std::strlen(p);
  if (digits == 0 || digits > 10) return 0;
  for (size_t i = 0; i < digits; ++i)
    if (p[i] < '0' || p[i] > '9') return 0;
  if (digits == 10 && std::strcmp(p, negative ? "2147483648" : "4294967295") > 0) return 0;
  // Accumulated in 64 bits: the bounds above keep it within 32.
  long long magnitude = 0;
  for (size_t i = 0; i < digits; ++i) magnitude = magnitude * 10 + (p[i] - '0');
  const long long signed_value = negative ? -magnitude : magnitude;
  *value = static_cast<INT>(static_cast<DWORD>(static_cast<unsigned long long>(signed_value) & 0xFFFFFFFFu));
  return 1;
}

INT FormatFixedPoint(LPWSTR* out, INT decimals, BOOL is_signed, WORD flags, LONG value) {
  if (!out) return 0;
  *out = nullptr;
  if (!(flags & 0x40) || decimals < 0 || decimals > 9) return 0;
  std::string text;
  unsigned long long magnitude = static_cast<DWORD>(value);
  if (is_signed && value < 0) {
    text = "-";
    magnitude = static_cast<unsigned long long>(-static_cast<long long>(value));
  }
  unsigned long long divisor = 1;
  for (INT i = 0; i < decimals; ++i) divisor *= 10;
  const unsigned long long whole = magnitude / divisor;
  const unsigned long long fraction = magnitude % divisor;
  text += std::to_string(whole);
  if (decimals > 0 && !((flags & 0x100) && fraction == 0)) {
    WCHAR separator[8] = {};
    LoadStringW(GetResourceModule(), 9241, separator, 8);
    text += separator[0] ? static_cast<char>(separator[0]) : '.';
    std::string digits = std::to_string(fraction);
    text += std::string(static_cast<size_t>(decimals) - digits.size(), '0') + digits;
  }
  auto* buffer = static_cast<LPWSTR>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
  if (!buffer) return 0;
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<WCHAR>(text[i]);
  *out = buffer;
  return 1;
}

INT FindControlHelpTopic(const INT* table, HWND control) {
  if (!table || !control) return 0;
  HWND parent = GetParent(control);
  for (const INT* p = table; p[0]; p += 2)
    if (parent && GetDlgItem(parent, p[0]) == control) return p[1];
  return 0;
}

INT AppendTextBounded(LPWSTR dest, LPCWSTR text, INT limit) {
  if (!dest || !text || limit <= 0) return 0;
  const size_t have = std::char_traits<char16_t>::length(dest);
  const size_t add = std::char_traits<char16_t>::length(text);
  if (have >= static_cast<size_t>(limit)) return 1;
  const size_t room = static_cast<size_t>(limit) - have - 1;
  const size_t n = add < room ? add : room;
  std::memcpy(dest + have, text, n * sizeof(WCHAR));
  dest[have + n] = 0;
  return 1;
}

namespace {

INT validate_text(LPCWSTR text, const UINT* sbcs_ranges, const UINT* dbcs_ranges, const UINT* sbcs_forbidden,
                  const UINT* dbcs_forbidden, WORD flags, INT max_decimals, bool loose) {
  if (!text) return 0;
  std::string a;
  if (!to_ansi(text, &a, loose)) return 0;
  if (a.empty()) return (flags & kTextEmptyValid) ? 1 : 0;
  if ((flags & (kTextSign | kTextDecimal)) && !prepare_numeric(&a, flags, max_decimals)) return 0;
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
      if (blank[0] && blank[0] == b && blank[1] == trail) blanks += 2;
      continue;
    }
    if (sbcs_ranges && !in_sbcs_ranges(ranges, b)) return 0;
    if (sbcs_forbidden && in_sbcs_list(forbidden, b)) return 0;
    if (b < 0x80 && std::isspace(b)) ++blanks;
  }
  return (flags & kTextNotBlank) && blanks == a.size() ? 0 : 1;
}

}  // namespace

INT ValidateTextInput(LPCWSTR text, const UINT* sbcs_ranges, const UINT* dbcs_ranges, const UINT* sbcs_forbidden,
                      const UINT* dbcs_forbidden, WORD flags, INT max_decimals) {
  return validate_text(text, sbcs_ranges, dbcs_ranges, sbcs_forbidden, dbcs_forbidden, flags, max_decimals, false);
}

INT ValidateTextInputLoose(LPCWSTR text, const UINT* sbcs_ranges, const UINT* dbcs_ranges, const UINT* sbcs_forbidden,
                           const UINT* dbcs_forbidden, WORD flags, INT max_decimals) {
  return validate_text(text, sbcs_ranges, dbcs_ranges, sbcs_forbidden, dbcs_forbidden, flags, max_decimals, true);
}

INT TruncateToAnsiBytesLoose(INT limit, LPWSTR text, INT* truncated) {
  if (!text || limit < 0) return 0;
  std::string a;
  if (!to_ansi(text, &a, true)) return 0;
  // Keep whole characters: a lead byte and its trail count together.
  size_t kept = 0;
  while (kept < a.size()) {
    const size_t width = IsDBCSLeadByte(static_cast<BYTE>(a[kept])) && kept + 1 < a.size() ? 2 : 1;
    if (kept + width > static_cast<size_t>(limit)) break;
    kept += width;
  }
  // Back into the caller's buffer: never more characters than it held.
  INT chars = 0;
  if (kept) {
    chars = MultiByteToWideChar(ResolveCodePage(CP_ACP), 0, a.data(), static_cast<int>(kept), text,
                                static_cast<int>(morva::u16len(text)));
    if (chars <= 0) return 0;
  }
  text[chars] = 0;
  if (truncated) *truncated = kept < a.size() ? 1 : 0;
  return 1;
}
