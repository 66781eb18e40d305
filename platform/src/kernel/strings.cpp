/*
 * Provides UTF-8/UTF-16 conversion, a table-driven simple case mapping for UTF-16 code units,
 * ordinal and case-folded comparison, and integer parsing, and builds Win32-style string entry
 * points (lstr*, Char*, _wto*) on top of them. Conversion replaces each bad sequence or lone
 * surrogate with U+FFFD and can report this through an optional flag. The UTF-16 case tests,
 * conversions and comparisons all go through u16_lower and u16_upper, which share kCaseRanges, so
 * a change to that table changes all of them at once. The C entry points keep no state and work
 * only on the buffers they are given.
 */
#include "win/strings.h"

#include "utf_internal.h"

#include <climits>

namespace morva {
namespace {

// One block of the simple case mapping: upper-case letters first..last
// (every `step`-th unit) map to lower case by adding `delta`.
struct CaseRange {
  char16_t first, last;
  int delta;
  int step;
};

// Searched in order by u16_lower (matching the upper unit) and by u16_upper (matching the unit
// minus delta), so the first matching block wins. Example: for 0x0100 the block {0x0100, 0x012E,
// 1, 2} gives offset 0, and 0 % 2 == 0, so it lowers to 0x0101; 0x0101 has offset 1 and is not
// lowered by that block. A negative delta works the other way round: u16_upper(0x00FF) computes
// 0x00FF + 121 = 0x0178, which the single-unit block accepts.
constexpr CaseRange kCaseRanges[] = {
    {0x0041, 0x005A, 32, 1},  {0x00C0, 0x00D6, 32, 1},  {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012E, 1, 2},   {0x0132, 0x0136, 1, 2},   {0x0139, 0x0147, 1, 2},
    {0x014A, 0x0176, 1, 2},   {0x0178, 0x0178, -121, 1}, {0x0179, 0x017D, 1, 2},
    {0x0386, 0x0386, 38, 1},  {0x0388, 0x038A, 37, 1},  {0x038C, 0x038C, 64, 1},
    {0x038E, 0x038F, 63, 1},  {0x0391, 0x03A1, 32, 1},  {0x03A3, 0x03AB, 32, 1},
    {0x0400, 0x040F, 80, 1},  {0x0410, 0x042F, 32, 1},  {0x0460, 0x0480, 1, 2},
    {0x048A, 0x04BE, 1, 2},   {0xFF21, 0xFF3A, 32, 1},
};

// Space plus the control characters from tab through carriage return.
bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int digit_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  // 99 is not below any base from 2 to 36, so any non-digit ends the digit loop of u16_to_integer
  // through its d >= base test.
  return 99;
}

// Writes 1 to 4 bytes using the UTF-8 layout. Its one caller passes only values up to 0x10FFFF;
// for example 0x1F600 takes the last branch and becomes F0 9F 98 80.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Wrappers that drop the invalid flag; bad input still comes back with U+FFFD in place of each bad
// sequence.
std::u16string utf8_to_u16(std::string_view in) {
  return platform::utf8_to_utf16(reinterpret_cast<const unsigned char*>(in.data()), in.size(), nullptr);
}

std::string u16_to_utf8(std::u16string_view in) { return platform::utf16_to_utf8(in, nullptr); }

namespace platform {
// Strict UTF-8 decoding; *invalid is set when any sequence was bad
// (each bad sequence becomes U+FFFD).
std::u16string utf8_to_utf16(const unsigned char* s, size_t n, bool* invalid) {
  // ASCII (most text handed here) is widened as it is; the rest is decoded
  // a sequence at a time.
  size_t i = 0;
  while (i < n && s[i] < 0x80) ++i;
  // Fast path: the leading ASCII run is widened unit by unit, and if it spans the whole input
  // nothing else is done.
  std::u16string out(i, u'\0');
  for (size_t k = 0; k < i; ++k) out[k] = static_cast<char16_t>(s[k]);
  if (i == n) return out;
  // No input yields more UTF-16 units than it has bytes (a 4-byte sequence gives 2 units, a bad
  // byte at most 1), so n units is always enough.
  out.reserve(n);
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    size_t need;
    char32_t cp, min;
    // C0 and C1 are left out of the 2-byte class because any sequence they start is overlong.
    // Continuation bytes 80..BF and bytes F5..FF used as a lead fall to the else branch, and each
    // one becomes a single U+FFFD.
    if (b >= 0xC2 && b <= 0xDF)
      need = 1, cp = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
      need = 2, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
      need = 3, cp = b & 0x07, min = 0x10000;
    else {
      // *invalid is only ever set and never cleared, so the caller must start it at false.
      if (invalid) *invalid = true;
      out += u'\xFFFD';
      ++i;
      continue;
    }
    size_t j = 1;
    // Takes up to `need` continuation bytes. j reaches need + 1 only when all of them were
    // present, so j <= need afterwards means a non-continuation byte or the end of input cut the
    // sequence short.
    for (; j <= need && i + j < n && (s[i + j] & 0xC0) == 0x80; ++j) cp = (cp << 6) | (s[i + j] & 0x3F);
    // Rejects truncated sequences, overlong ones (value under min, e.g. E0 80 80 decodes to 0),
    // out-of-range ones (F4 90 80 80 gives 0x110000) and encoded surrogates.
    if (j <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      if (invalid) *invalid = true;
      out += u'\xFFFD';
      // Skips the lead byte and the continuation bytes read so far. In a cut-short sequence the
      // byte that broke it is not skipped and is decoded afresh on the next pass.
      i += j;
      continue;
    }
    i += j;
    // Supplementary values go out as a surrogate pair: 0x1F600 - 0x10000 = 0xF600, which gives
    // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view in, bool* invalid) {
  // ASCII (most text handed here) is copied as it is; the rest is coded
  // a character at a time.
  size_t ascii = 0;
  while (ascii < in.size() && in[ascii] < 0x80) ++ascii;
  std::string out(ascii, '\0');
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(in[i]);
  if (ascii == in.size()) return out;
  // The worst case for each remaining unit is 3 bytes (a pair gives 4 bytes for 2 units), so this
  // reserve covers the whole output.
  out.reserve(in.size() + (in.size() - ascii) * 2);
  for (size_t i = ascii; i < in.size(); ++i) {
    char32_t c = in[i];
    // A high surrogate followed by a low one is combined, e.g. D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, and the low unit is consumed as well.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (invalid) *invalid = true;
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}
}  // namespace platform

std::size_t u16len(const char16_t* s) {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

char16_t u16_lower(char16_t c) {
  // ASCII is handled directly and never reaches the table.
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  for (const auto& r : kCaseRanges)
    if (c >= r.first && c <= r.last && (c - r.first) % r.step == 0) return static_cast<char16_t>(c + r.delta);
  return c;
}

char16_t u16_upper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  for (const auto& r : kCaseRanges) {
    // Tries each block in reverse: the candidate upper-case unit is c minus delta, and it is
    // accepted only if it lies in the block on its step. For example, 0x0101 - 1 = 0x0100 passes
    // for {0x0100, 0x012E, 1, 2}.
    int up = c - r.delta;
    if (up >= r.first && up <= r.last && (up - r.first) % r.step == 0) return static_cast<char16_t>(up);
  }
  return c;
}

std::u16string u16_to_upper(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = u16_upper(c);
  return out;
}

std::u16string u16_to_lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = u16_lower(c);
  return out;
}

int u16_compare(std::u16string_view a, std::u16string_view b) {
  // compare only promises a sign, so the result is reduced to -1, 0 or 1.
  int r = a.compare(b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int u16_icompare(std::u16string_view a, std::u16string_view b) {
  // Compares each pair of units after passing both through u16_lower. When one string is a folded
  // prefix of the other, the shorter sorts first, e.g. "ab" against "ABc" gives -1.
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = u16_lower(a[i]), y = u16_lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Accepts leading whitespace, one sign and, for base 0 or 16, a 0x/0X prefix; otherwise base 0
// picks octal for a leading 0 and decimal for anything else. When given, *consumed is set to the
// index after the last digit, or left at 0 when no digit was read. Values out of range saturate to
// LLONG_MIN or LLONG_MAX.
long long u16_to_integer(std::u16string_view s, int base, std::size_t* consumed) {
  size_t i = 0;
  if (consumed) *consumed = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  // The prefix is taken only when a hex digit follows it. With base 0, "0x" on its own falls
  // through to base 8 and parses as 0 with *consumed = 1.
  if ((base == 0 || base == 16) && i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') &&
      i + 2 < s.size() && digit_value(s[i + 2]) < 16) {
    i += 2;
    base = 16;
  } else if (base == 0) {
    base = (i < s.size() && s[i] == u'0') ? 8 : 10;
  }
  // Checked once the base is settled; an out-of-range base returns 0 with *consumed still 0.
  if (base < 2 || base > 36) return 0;
  size_t start = i;
  unsigned long long v = 0;
  bool overflow = false;
  // The negative side reaches one step further than the positive one, so "-9223372036854775808"
  // fits while the same digits without the sign overflow.
  const unsigned long long limit = neg ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
  for (; i < s.size(); ++i) {
    int d = digit_value(s[i]);
    if (d >= base) break;
    if (!overflow) {
      // v * base + d <= limit holds exactly when v <= (limit - d) / base in integer division, so
      // overflow is caught before it happens. After an overflow the loop keeps reading digits so
      // that *consumed still covers the whole number.
      if (v > (limit - static_cast<unsigned>(d)) / static_cast<unsigned>(base))
        overflow = true;
      else
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
  }
  if (i == start) return 0;
  if (consumed) *consumed = i;
  if (overflow) return neg ? LLONG_MIN : LLONG_MAX;
  // LLONG_MIN has no positive counterpart in long long, so its magnitude is matched here instead
  // of being negated.
  if (neg) return v == static_cast<unsigned long long>(LLONG_MAX) + 1 ? LLONG_MIN : -static_cast<long long>(v);
  return static_cast<long long>(v);
}

}  // namespace morva

using morva::u16_lower;
using morva::u16_upper;

namespace {

// Compares unit by unit until a difference or a shared terminator; a null pointer sorts before any
// string, and two nulls are equal. Each unit is first cast to the unsigned type of C, so a byte
// 0xE9 becomes unit 0x00E9 rather than a sign-extended value. With `fold`, both units are lowered
// before they are compared.
template <class C>
int ordinal_compare(const C* a, const C* b, bool fold) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    auto x = static_cast<char16_t>(static_cast<std::make_unsigned_t<C>>(*a));
    auto y = static_cast<char16_t>(static_cast<std::make_unsigned_t<C>>(*b));
    if (fold) x = u16_lower(x), y = u16_lower(y);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// Case-insensitive first; among strings equal so, lower case sorts first.
template <class C>
int word_compare(const C* a, const C* b) {
  // Strings that are equal under folding have the same length, so the second pass can walk both
  // strings up to a's terminator. The first differing unit decides: if a's unit is already lower
  // case, a sorts first, e.g. "abc" against "aBc" gives -1 at index 1.
  int r = ordinal_compare(a, b, true);
  if (r != 0 || !a || !b) return r;
  for (; *a; ++a, ++b)
    if (*a != *b) {
      auto x = static_cast<char16_t>(static_cast<std::make_unsigned_t<C>>(*a));
      return u16_lower(x) == x ? -1 : 1;
    }
  return 0;
}

// Copies at most max - 1 units and adds a terminator whenever max is positive, e.g. max 4 and
// "hello" give "hel". A max of 0 or less writes nothing and returns dst.
template <class C>
C* copy_n(C* dst, const C* src, int max) {
  if (!dst || !src) return nullptr;
  if (max <= 0) return dst;
  int i = 0;
  for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

// Widens each unit to char16_t, parses the text in base 10 with u16_to_integer and clamps the
// result to [lo, hi]; text without digits gives 0.
template <class C>
long long to_number(const C* s, long long lo, long long hi) {
  if (!s) return 0;
  std::u16string text;
  for (; *s; ++s) text += static_cast<char16_t>(*s);
  long long v = morva::u16_to_integer(text, 10);
  return v < lo ? lo : v > hi ? hi : v;
}

// True when the pointer value fits in 16 bits, meaning it carries one character and not the
// address of a string. CharUpperW and CharLowerW use this to choose their mode.
bool is_single_char(const void* p) { return (reinterpret_cast<UINT_PTR>(p) >> 16) == 0; }

}  // namespace

extern "C" {

int lstrlenW(LPCWSTR s) { return static_cast<int>(morva::u16len(s)); }
// The do/while copies the terminator too, so dst must have room for all of src plus one unit.
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  size_t i = 0;
  do dst[i] = src[i];
  while (src[i++]);
  return dst;
}
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) { return copy_n(dst, src, max); }
// Appends at dst's terminator; dst must have room for both strings and one terminator.
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  lstrcpyW(dst + morva::u16len(dst), src);
  return dst;
}
// Case-insensitive order, with lower case first on ties; lstrcmpiW returns 0 for such strings.
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return word_compare(a, b); }
int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return ordinal_compare(a, b, true); }

int lstrlenA(LPCSTR s) {
  int n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}
LPSTR lstrcpyA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  size_t i = 0;
  do dst[i] = src[i];
  while (src[i++]);
  return dst;
}
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max) { return copy_n(dst, src, max); }
LPSTR lstrcatA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  lstrcpyA(dst + lstrlenA(dst), src);
  return dst;
}
// ANSI comparisons fold ASCII letters only (bytes above 0x7F are code-page
// dependent and compare by value).
int lstrcmpA(LPCSTR a, LPCSTR b) {
  // First pass: a comparison with ASCII letters folded, using the same null rule as
  // ordinal_compare.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (const char *x = a, *y = b;; ++x, ++y) {
    unsigned char p = static_cast<unsigned char>(*x), q = static_cast<unsigned char>(*y);
    unsigned char lp = (p >= 'A' && p <= 'Z') ? p + 32 : p, lq = (q >= 'A' && q <= 'Z') ? q + 32 : q;
    if (lp != lq) return lp < lq ? -1 : 1;
    if (!p) break;
  }
  // Strings equal after folding have equal length. The first raw difference is decided by whether
  // a's byte is an ASCII lower-case letter, e.g. "ab" against "aB" gives -1.
  for (; *a; ++a, ++b)
    if (*a != *b) return (*a >= 'a' && *a <= 'z') ? -1 : 1;
  return 0;
}
int lstrcmpiA(LPCSTR a, LPCSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    unsigned char p = static_cast<unsigned char>(*a), q = static_cast<unsigned char>(*b);
    if (p >= 'A' && p <= 'Z') p += 32;
    if (q >= 'A' && q <= 'Z') q += 32;
    if (p != q) return p < q ? -1 : 1;
    if (!p) return 0;
  }
}

LPWSTR CharUpperW(LPWSTR s) {
  // Single-character mode: the low 16 bits hold the character, and the converted character is
  // returned the same way, without touching memory.
  if (is_single_char(s)) return reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(u16_upper(static_cast<char16_t>(reinterpret_cast<UINT_PTR>(s)))));
  for (LPWSTR p = s; *p; ++p) *p = u16_upper(*p);
  return s;
}
LPWSTR CharLowerW(LPWSTR s) {
  if (is_single_char(s)) return reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(u16_lower(static_cast<char16_t>(reinterpret_cast<UINT_PTR>(s)))));
  for (LPWSTR p = s; *p; ++p) *p = u16_lower(*p);
  return s;
}
// Converts exactly count units, terminators included, and returns count; a null buffer returns 0.
DWORD CharUpperBuffW(LPWSTR s, DWORD count) {
  if (!s) return 0;
  for (DWORD i = 0; i < count; ++i) s[i] = u16_upper(s[i]);
  return count;
}
DWORD CharLowerBuffW(LPWSTR s, DWORD count) {
  if (!s) return 0;
  for (DWORD i = 0; i < count; ++i) s[i] = u16_lower(s[i]);
  return count;
}
// Stays in place on null or at the terminator, and steps over a valid surrogate pair as one
// character. s[1] is read only when *s is non-zero, so at worst it is the terminator.
LPWSTR CharNextW(LPCWSTR s) {
  if (!s || !*s) return const_cast<LPWSTR>(s);
  if (*s >= 0xD800 && *s <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) return const_cast<LPWSTR>(s + 2);
  return const_cast<LPWSTR>(s + 1);
}
// Never moves before start. It steps back two units only when both lie at or after start and form
// a high-low surrogate pair.
LPWSTR CharPrevW(LPCWSTR start, LPCWSTR s) {
  if (!start || !s || s <= start) return const_cast<LPWSTR>(start);
  if (s - start >= 2 && s[-1] >= 0xDC00 && s[-1] <= 0xDFFF && s[-2] >= 0xD800 && s[-2] <= 0xDBFF)
    return const_cast<LPWSTR>(s - 2);
  return const_cast<LPWSTR>(s - 1);
}
// A unit counts as upper case when lowering changes it and as lower case when raising changes it,
// so caseless units are neither.
BOOL IsCharUpperW(WCHAR c) { return u16_lower(c) != c; }
BOOL IsCharLowerW(WCHAR c) { return u16_upper(c) != c; }
// Any unit with a case mapping counts as a letter, along with the listed single unit and two
// blocks, none of which has a mapping in kCaseRanges.
BOOL IsCharAlphaW(WCHAR c) {
  return u16_lower(c) != c || u16_upper(c) != c || c == 0xDF || (c >= 0x3041 && c <= 0x30FF) ||
         (c >= 0x4E00 && c <= 0x9FFF);
}
BOOL IsCharAlphaNumericW(WCHAR c) { return IsCharAlphaW(c) || (c >= u'0' && c <= u'9'); }

// Each parses the whole run of decimal digits as a long long and then clamps it to the result
// type's range, so _wtoi("99999999999") gives INT_MAX.
int _wtoi(const WCHAR* s) { return static_cast<int>(to_number(s, INT_MIN, INT_MAX)); }
LONG _wtol(const WCHAR* s) { return static_cast<LONG>(to_number(s, INT32_MIN, INT32_MAX)); }
LONGLONG _wtoi64(const WCHAR* s) { return to_number(s, LLONG_MIN, LLONG_MAX); }

}  // extern "C"
