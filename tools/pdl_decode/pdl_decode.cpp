/*
 * Decodes a spool file, or a bare operator stream, into a flat list of items with byte offsets
 * plus a summary, and prints either one as text for the pdl_decode command. Decoder walks the
 * bytes with a single cursor. File loops over jobs: an optional block before the UEL, the PJL
 * header lines, two header lines, the operators and the trailer. Operators loops over operators
 * alone, and each operator's operands are read by interpreting its catalogue layout string, with a
 * precomputed fast path for layouts made only of fixed-size numbers. Errors unwind as DecodeError
 * carrying an offset and a stop by the callback unwinds as DecodeStop; Decode catches both and
 * fills the result.
 */
#include "pdl_decode.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <ostream>
#include <string_view>

#include "render/pdl_catalogue.h"
#include "render/pdl_encoding.h"
#include "win/endian.h"

namespace morva::tools {

namespace {

using render::PdlFindOpcode;
using render::PdlOperatorInfo;

constexpr std::string_view kUel = "\x1b%-12345X";
constexpr std::string_view kInfoPrefix = "@PJL COMMENT QZJOBINFO ";

// Thrown anywhere in decoding and caught only in Decode; offset is where the offending element
// begins, which is not always the exact failing byte.
struct DecodeError {
  std::size_t offset;
  std::string message;
};

// The item callback asked to stop.
struct DecodeStop {};

// Uppercase hex with a 0x prefix; 24 bytes hold "0x", 16 digits and the terminator, so a 64-bit
// value always fits.
std::string Hex(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

class Decoder {
 public:
  // data is not owned and must stay valid for the decoder's life; r receives items and summary
  // counts as they are read.
  Decoder(const std::uint8_t* data, std::size_t size, PdlDecodeOptions opt, PdlDecodeResult* r)
      : p_(data), size_(size), opt_(opt), r_(r) {}

  void File() {
    // An empty input is an error here, while Operators accepts it and yields no items.
    if (size_ == 0) throw DecodeError{0, "empty file"};
    while (pos_ < size_) Job();
  }

  void Operators() {
    while (pos_ < size_) Operator();
  }

  // The operators read so far into the summary's counts by name.
  void CountOperators() {
    // Counts are kept by catalogue index during decoding and turned into names only once, here, so
    // the hot path does no map lookups.
    for (std::size_t i = 0; i < op_counts_.size(); ++i)
      if (op_counts_[i]) r_->summary.op_counts[render::PdlCatalogue()[i].name] += op_counts_[i];
  }

 private:
  // ---- bytes ----
  void Need(std::size_t n, std::size_t at, const char* what) {
    // Written as a comparison with the bytes left, which cannot overflow because pos_ never passes
    // size_; an n near the top of size_t would wrap in pos_ + n instead.
    if (n > size_ - pos_)
      throw DecodeError{at, std::string(what) + " runs past the end (" + std::to_string(n) + " bytes needed, " +
                                std::to_string(size_ - pos_) + " left)"};
  }
  bool At(std::string_view s) const {
    // Same non-overflowing test as Need, so a prefix that would cross the end is simply not
    // matched.
    return s.size() <= size_ - pos_ && std::memcmp(p_ + pos_, s.data(), s.size()) == 0;
  }

  // Items and operands are filled in place, field by field: a value built
  // apart and copied in whole is read back wider than it was written, which
  // stalls the processor on every operand.
  PdlItem& Add(PdlItem::Kind kind, std::size_t offset, std::size_t length, std::string_view text) {
    // Without keep_items every item goes into the one scratch_ item, which is overwritten each
    // time, so callers must not hold the reference across another Add.
    PdlItem& item = opt_.keep_items ? r_->items.emplace_back() : scratch_;
    item.kind = kind;
    item.offset = offset;
    item.length = length;
    item.text.assign(text);
    // Operand lists are recycled only for kept items; the scratch item never collects operands
    // because Push returns early in that mode.
    if (!opt_.keep_items) return item;
    // An operand list handed back by the last stretch's items, or one with
    // room for most operators' operands: one allocation at most.
    if (!spare_.empty()) {
      item.operands = std::move(spare_.back());
      spare_.pop_back();
    }
    return item;
  }

  // ---- job framing ----

  // One line up to LF; the LF (and a CR before it) is not part of the text.
  std::string_view Line(const char* where) {
    // Finds the next LF; the cursor moves past it before the text is checked, but a failed check
    // throws anyway.
    std::size_t start = pos_;
    const void* lf = std::memchr(p_ + pos_, '\n', size_ - pos_);
    if (!lf) throw DecodeError{start, std::string(where) + " line without a line end"};
    std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - p_);
    pos_ = end + 1;
    // Drops a CR only when it directly precedes the LF; for "ab\r\n" the text is "ab". A CR
    // anywhere else is a control byte and is rejected below.
    if (end > start && p_[end - 1] == '\r') --end;
    for (std::size_t i = start; i < end; ++i)
      if (p_[i] < 0x20 && p_[i] != '\t')
        throw DecodeError{i, std::string("control byte ") + Hex(p_[i]) + " in a " + where + " line"};
    return {reinterpret_cast<const char*>(p_ + start), end - start};
  }

  // Hands the complete items to the caller's callback.
  void Drain() {
    // Runs only when items are kept and a callback is set; Job and Operator call it before adding
    // anything, so every item passed to the callback is complete.
    if (!opt_.keep_items || !opt_.on_items || r_->items.empty()) return;
    const bool go = opt_.on_items(r_->items);
    // The items the callback left are dropped; their operand lists'
    // memory serves the next items.
    for (PdlItem& it : r_->items)
      if (it.operands.capacity() && spare_.size() < kSpareLists) {
        // Clearing keeps the capacity; at most kSpareLists lists are kept, and the rest are freed
        // together with the items.
        it.operands.clear();
        spare_.push_back(std::move(it.operands));
      }
    r_->items.clear();
    // Thrown after the items are cleared, so a stopped result holds no items from the stretch
    // already delivered.
    if (!go) throw DecodeStop{};
  }

  // Order of a job: optional block, UEL, PJL lines ending with the %QZVKM- line, one %WINNT- line,
  // operators until an ESC, UEL, info lines, then one end-of-job line.
  void Job() {
    Drain();
    std::size_t start = pos_;
    if (!At(kUel)) {
      // A printing-instruction block may precede the UEL; it holds no zero
      // byte (it is appended up to its first zero).
      std::size_t i = pos_;
      for (; i < size_; ++i) {
        if (p_[i] == 0) throw DecodeError{i, "zero byte before the job's UEL"};
        // The scan stops at the first ESC that begins a full UEL; any ESC that does not is just
        // part of the block.
        if (p_[i] == 0x1b && kUel.size() <= size_ - i && std::memcmp(p_ + i, kUel.data(), kUel.size()) == 0) break;
      }
      if (i == size_) throw DecodeError{start, "no UEL (ESC %-12345X) opens the job"};
      Add(PdlItem::Qpif, start, i - start, "printing-instruction block");
      pos_ = i;
    }
    Add(PdlItem::Uel, pos_, kUel.size(), "UEL");
    pos_ += kUel.size();

    // PJL job header lines up to the first header line.
    for (;;) {
      std::size_t at = pos_;
      // The check comes before Line so that the end of input reports this message rather than a
      // missing line end.
      if (pos_ == size_) throw DecodeError{at, "the PJL job header ends without the %QZVKM- line"};
      std::string_view line = Line("PJL header");
      // The first line with this prefix ends the header and must match the version form exactly;
      // every earlier line is kept as a plain PJL line.
      if (line.substr(0, 7) == "%QZVKM-") {
        CheckVersionLine(line, at);
        Add(PdlItem::VersionLine, at, pos_ - at, line);
        break;
      }
      Add(PdlItem::HeaderLine, at, pos_ - at, line);
    }
    std::size_t at = pos_;
    if (pos_ == size_) throw DecodeError{at, "missing %WINNT- header line"};
    std::string_view second = Line("header");
    // Exactly one line follows the version line, and it must match the system form, such as
    // "%WINNT-0A.00,VKMDRV-3.1%".
    CheckSystemLine(second, at);
    Add(PdlItem::VersionLine, at, pos_ - at, second);

    while (pos_ < size_ && p_[pos_] != 0x1b) Operator();
    // Operators run until an ESC; a zero opcode byte cannot stop the loop, because operators are
    // decoded from whatever bytes are there.
    if (pos_ == size_) throw DecodeError{pos_, "the stream ends without the job trailer's UEL"};
    if (!At(kUel)) throw DecodeError{pos_, "ESC that does not begin a UEL"};
    Add(PdlItem::Uel, pos_, kUel.size(), "UEL");
    pos_ += kUel.size();

    for (;;) {
      std::size_t lat = pos_;
      if (pos_ == size_) throw DecodeError{lat, "the job trailer ends without an end-of-job line"};
      std::string_view line = Line("trailer");
      if (line.substr(0, kInfoPrefix.size()) == kInfoPrefix) {
        Add(PdlItem::InfoLine, lat, pos_ - lat, line);
        continue;
      }
      // Only these two exact lines end the trailer; any other line that does not carry the info
      // prefix is an error.
      if (line == "@PJL EOJ" || line == "@EOJO") {
        Add(PdlItem::EojLine, lat, pos_ - lat, line);
        break;
      }
      throw DecodeError{lat, "unexpected line in the job trailer: " + std::string(line.substr(0, 60))};
    }
    // Counted only after the full trailer, so a job cut short by an error or a stop is not
    // counted.
    ++r_->summary.jobs;
  }

  // Consumes one or more digits (hex digits when hex is set) from the front of s and fails on zero
  // digits, so "%QZVKM-.1.2%" is rejected.
  static bool Digits(std::string_view& s, bool hex) {
    std::size_t n = 0;
    while (n < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[n])) : std::isdigit(static_cast<unsigned char>(s[n]))))
      ++n;
    if (n == 0) return false;
    s.remove_prefix(n);
    return true;
  }
  // Consumes lit only on an exact prefix match; on failure s is left unchanged.
  static bool Lit(std::string_view& s, std::string_view lit) {
    if (s.substr(0, lit.size()) != lit) return false;
    s.remove_prefix(lit.size());
    return true;
  }

  void CheckVersionLine(std::string_view s, std::size_t at) {
    // Accepts only "%QZVKM-" followed by three decimal numbers joined by dots and a closing "%",
    // with nothing after it; "%QZVKM-1.2.3%" passes and "%QZVKM-1.2%" fails.
    if (!(Lit(s, "%QZVKM-") && Digits(s, false) && Lit(s, ".") && Digits(s, false) && Lit(s, ".") &&
          Digits(s, false) && Lit(s, "%") && s.empty()))
      throw DecodeError{at, "malformed %QZVKM- header line"};
  }

  void CheckSystemLine(std::string_view s, std::size_t at) {
    // The first two numbers are hex and the last two decimal, with ",VKMDRV-" between them and "%"
    // at the end.
    if (!(Lit(s, "%WINNT-") && Digits(s, true) && Lit(s, ".") && Digits(s, true) && Lit(s, ",VKMDRV-") &&
          Digits(s, false) && Lit(s, ".") && Digits(s, false) && Lit(s, "%") && s.empty()))
      throw DecodeError{at, "expected the %WINNT- header line"};
  }

  // ---- operators ----

  struct OpState {
    // Null for a glyph record's state; RunLayout reads info->name only in the errors raised by '='
    // checks, which glyph records never use.
    const PdlOperatorInfo* info = nullptr;
    std::size_t start = 0;
    // Points into r_->items, which a later Add can reallocate, so it is used only while the
    // operator's own operands are read.
    PdlItem* item = nullptr;
    // The value of the most recent 'b' or 's' operand, or -1 before any, so the '?' tests fail
    // until a byte has been read.
    int last_byte = -1;
    // Shifted on every 'W': words[1] is the latest and words[0] the one before, which 'P'
    // multiplies into a byte count.
    std::uint32_t words[2] = {0, 0};  // the last two unsigned words
    // Byte counts from '%' letters; their data follows the whole operator (and its glyph record),
    // read by Operator in this order.
    std::vector<std::uint32_t> deferred;
    // Set by 'G' so that Operator reads a glyph record right after the operands.
    bool glyph = false;
  };

  // Copies field by field into a new element, for the reason given at Add; does nothing without
  // keep_items.
  void Push(OpState& st, const PdlValue& v) {
    if (!opt_.keep_items) return;
    PdlValue& slot = st.item->operands.emplace_back();
    slot.kind = v.kind;
    slot.i = v.i;
    slot.f = v.f;
    slot.offset = v.offset;
  }

  // The bytes of a number of fixed size by its layout letter; 0 for any
  // other letter.
  static int FixedBytes(char c) {
    // Letters not listed, including 'v' and every structural letter, answer 0, which FixedLayouts
    // takes to mean "not fixed".
    switch (c) {
      case 'b': case 's': return 1;
      case 'w': case 'W': return 2;
      case 't': return 3;
      case 'd': case 'f': return 4;
      default: return 0;
    }
  }
  // The number of fixed size at b (for 'f', the real's bits).
  static std::int64_t FixedNumber(const std::uint8_t* b, char c) {
    // Big-endian throughout; 's' and 'w' are sign-extended, while 'b', 'W' and 't' are not.
    switch (c) {
      case 'b': return b[0];
      case 's': return static_cast<std::int8_t>(b[0]);
      case 'w': return static_cast<std::int16_t>(load_be16(b));
      case 'W': return load_be16(b);
      // Three big-endian bytes: 01 02 03 gives 0x010203.
      case 't': return (b[0] << 16) | (b[1] << 8) | b[2];
      // Covers 'd' and 'f'; for 'f' the caller reinterprets the low 32 bits as a float.
      default: return load_be32(b);
    }
  }

  std::int64_t ReadInt(OpState& st, char c) {
    std::size_t at = pos_;
    std::int64_t v = 0;
    switch (c) {
      case 'b': case 's': case 'w': case 'W': case 't': case 'd': {
        // Indexed by byte count (1, 2, 3 or 4), so entry 0 is never reached for these letters.
        static constexpr const char* kWhat[] = {"", "byte operand", "word operand", "triple operand",
                                                "double-word operand"};
        const int n = FixedBytes(c);
        Need(static_cast<std::size_t>(n), at, kWhat[n]);
        v = FixedNumber(p_ + pos_, c);
        pos_ += static_cast<std::size_t>(n);
        // Only byte operands update last_byte; the '?' and '*F' letters test it.
        if (c == 'b' || c == 's') st.last_byte = p_[at];
        if (c == 'W') st.words[0] = st.words[1], st.words[1] = static_cast<std::uint32_t>(v);
        break;
      }
      case 'v': {
        LONG x;
        // Answers the bytes used, or 0 when it cannot decode a number from what is left.
        std::size_t n = render::PdlDecodeVarNumber(p_ + pos_, size_ - pos_, &x);
        if (n == 0) {
          // Either the bytes end inside the number or it is malformed.
          std::size_t k = 0;
          while (pos_ + k < size_ && (p_[pos_ + k] & 0x80) && k < render::kPdlVarNumberMax) ++k;
          if (pos_ + k == size_) throw DecodeError{at, "variable-length number runs past the end"};
          throw DecodeError{at, "malformed variable-length number"};
        }
        pos_ += n;
        v = x;
        break;
      }
      // Reached only when a caller passes a letter outside the ones above.
      default: throw DecodeError{st.start, std::string("catalogue layout letter '") + c + "' not understood"};
    }
    // Recorded with the offset of its first byte, which PrintListing and the '=' errors rely on.
    Push(st, PdlValue{PdlValue::Int, v, 0, at});
    return v;
  }

  float ReadReal(OpState& st) {
    std::size_t at = pos_;
    Need(4, at, "real operand");
    std::uint32_t bits = load_be32(p_ + pos_);
    pos_ += 4;
    float f;
    // memcpy reinterprets the big-endian bits as an IEEE float without breaking aliasing rules.
    std::memcpy(&f, &bits, 4);
    Push(st, PdlValue{PdlValue::Real, 0, f, at});
    return f;
  }

  void ReadBytes(OpState& st, std::size_t n) {
    std::size_t at = pos_;
    Need(n, at, "byte run");
    pos_ += n;
    // A byte run keeps only its count and offset; PrintValue reads the bytes back from the input
    // buffer.
    Push(st, PdlValue{PdlValue::Bytes, static_cast<std::int64_t>(n), 0, at});
  }

  // Parses an optional '-' and decimal digits from a layout string and advances p past them; with
  // no digits it answers 0 and leaves p in place.
  static long Number(const char*& p) {
    long n = 0;
    bool neg = *p == '-';
    if (neg) ++p;
    while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
    return neg ? -n : n;
  }

  // The group that starts at p (just after its '('); answers the position
  // after its ')'.
  static const char* GroupEnd(const char* p) {
    // Counts nesting so that a group containing groups ends at its own ')'; an unbalanced layout
    // ends at the terminating NUL.
    int depth = 1;
    for (; *p; ++p) {
      if (*p == '(') ++depth;
      if (*p == ')' && --depth == 0) return p + 1;
    }
    return p;
  }

  void RunLayout(OpState& st, const char* p) {
    // Stops at the end of the string or at the ')' closing the group it was started in, so one
    // function serves both the whole layout and each group run.
    while (*p && *p != ')') {
      char c = *p++;
      switch (c) {
        case 'b': case 's': case 'w': case 'W': case 't': case 'd': case 'v': {
          std::size_t at = pos_;
          std::int64_t v = ReadInt(st, c);
          // "b=1" means the byte just read must equal 1; the check runs after the read, so the
          // error names the operand's offset.
          if (*p == '=') {
            ++p;
            long want = Number(p);
            if (v != want)
              throw DecodeError{at, std::string(st.info->name) + " operand is " + std::to_string(v) + ", expected " +
                                        std::to_string(want)};
          }
          break;
        }
        case 'f': {
          std::size_t at = pos_;
          float v = ReadReal(st);
          if (*p == '=') {
            ++p;
            long want = Number(p);
            // The wanted value is an integer converted to float, so only whole-number reals can be
            // required.
            if (v != static_cast<float>(want))
              throw DecodeError{at, std::string(st.info->name) + " real operand differs from " + std::to_string(want)};
          }
          break;
        }
        case 'C': case 'R': {
          std::size_t at = pos_;
          Need(1, at, "colour space");
          BYTE space = p_[pos_++];
          Push(st, PdlValue{PdlValue::Int, space, 0, at});
          // The space byte is pushed before it is checked, so a listing of the failing item still
          // shows it.
          if (space != render::kPdlSpaceGrey && space != render::kPdlSpaceRgb)
            throw DecodeError{at, "colour space " + std::to_string(space) + " is neither grey (3) nor RGB (4)"};
          // Grey takes one component and RGB three; with 'C' an RGB colour uses 1 + 3 bytes, and
          // with 'R' it uses 1 + 3 × 4 bytes.
          int n = space == render::kPdlSpaceRgb ? 3 : 1;
          for (int i = 0; i < n; ++i) {
            if (c == 'C') {
              std::size_t bat = pos_;
              Need(1, bat, "colour component");
              Push(st, PdlValue{PdlValue::Int, p_[pos_++], 0, bat});
            } else {
              ReadReal(st);
            }
          }
          break;
        }
        case '*': {
          // The letter after '*' picks the count: 'b' reads a byte count and any other letter a
          // word count; then '3' triples it, 'h' halves it, and 'F' keeps it only when the last
          // byte has bit 0 or 1 set. "*3(" with a count of 4 runs its group 12 times.
          char k = *p++;
          std::size_t at = pos_;
          std::int64_t count = ReadInt(st, k == 'b' ? 'b' : 'W');
          std::int64_t times = count;
          if (k == '3') times = 3 * count;
          if (k == 'h') {
            if (count % 2) throw DecodeError{at, "odd byte count " + std::to_string(count) + " of 16-bit codes"};
            times = count / 2;
          }
          if (k == 'F') times = (st.last_byte & 3) ? count : 0;
          // Skips the '(' that must follow the count letter; GroupEnd then places p after the
          // matching ')', even when times is 0.
          const char* group = p + 1;  // after '('
          for (std::int64_t i = 0; i < times; ++i) RunLayout(st, group);
          p = GroupEnd(group);
          break;
        }
        case '$': {
          char k = *p++;
          // '$b' takes a byte length, '$w' a word length and any other letter a double-word
          // length, followed by that many raw bytes.
          std::int64_t n = ReadInt(st, k == 'b' ? 'b' : k == 'w' ? 'W' : 'd');
          ReadBytes(st, static_cast<std::size_t>(n));
          break;
        }
        case 'P': {
          // Bytes per row are rounded up to whole bytes: with words 13 and 5 that gives (13 + 7) /
          // 8 × 5 = 10 bytes.
          std::size_t n = (static_cast<std::size_t>(st.words[0]) + 7) / 8 * st.words[1];
          ReadBytes(st, n);
          break;
        }
        case '?': {
          bool holds;
          // "?&6(" runs its group when the last byte has bit 1 or bit 2 set, "?2-5(" when it lies
          // between 2 and 5, and "?7(" only when it equals 7.
          if (*p == '&') {
            ++p;
            holds = st.last_byte >= 0 && (st.last_byte & Number(p)) != 0;
          } else {
            long lo = Number(p), hi = lo;
            if (*p == '-') {
              ++p;
              hi = Number(p);
            }
            holds = st.last_byte >= lo && st.last_byte <= hi;
          }
          const char* group = p + 1;
          if (holds) RunLayout(st, group);
          p = GroupEnd(group);
          break;
        }
        case '%': {
          // Only the count is read here; the data comes after all operands, at the point where
          // Operator takes it.
          std::int64_t n = ReadInt(st, 'd');
          st.deferred.push_back(static_cast<std::uint32_t>(n));
          break;
        }
        case 'G':
          st.glyph = true;
          break;
        default:
          // st.start is the operator's offset, so the error points at the operator rather than at
          // its operand.
          throw DecodeError{st.start, std::string("catalogue layout letter '") + c + "' not understood"};
      }
    }
  }

  // A layout of fixed-size numbers alone, with no value it must hold (most
  // operators, and the glyph draws that fill a page of text): its letters
  // and their bytes, read without interpreting the layout each time.
  struct FixedLayout {
    // True only when every letter has a fixed size and there are at most 16 of them; an '=' or any
    // structural letter clears it.
    bool fixed = false;
    std::uint8_t count = 0;
    std::uint8_t bytes = 0;
    char letters[16] = {};
  };
  static const std::vector<FixedLayout>& FixedLayouts() {
    // Built once, on first use, from the catalogue; the vector is indexed by catalogue position,
    // like op_counts_.
    static const std::vector<FixedLayout> layouts = [] {
      std::vector<FixedLayout> v(render::PdlCatalogueSize());
      for (std::size_t i = 0; i < v.size(); ++i) {
        FixedLayout& f = v[i];
        f.fixed = true;
        for (const char* p = render::PdlCatalogue()[i].layout; *p && f.fixed; ++p) {
          const int size = FixedBytes(*p);
          // Evaluated before the letter is stored; the 16th letter still fits, and a 17th makes
          // the whole layout non-fixed.
          f.fixed = size > 0 && f.count < sizeof f.letters;
          if (f.fixed) f.letters[f.count++] = *p, f.bytes = static_cast<std::uint8_t>(f.bytes + size);
        }
      }
      return v;
    }();
    return layouts;
  }

  // The operands of a fixed layout whose bytes are all there; false (none
  // read) when they are not, for RunLayout to name what is missing.
  bool ReadFixed(OpState& st, const FixedLayout& f) {
    // One bounds check covers every operand; when it fails the cursor is untouched, so RunLayout
    // re-reads from the same place and reports the first operand that runs out.
    if (f.bytes > size_ - pos_) return false;
    // last_byte and words are not updated here, because only layouts that can never be fixed ('?',
    // '*' and 'P') read them.
    std::vector<PdlValue>* out = opt_.keep_items ? &st.item->operands : nullptr;
    PdlValue unkept;
    for (std::uint8_t i = 0; i < f.count; ++i) {
      const char c = f.letters[i];
      PdlValue& v = out ? out->emplace_back() : unkept;
      v.offset = pos_;
      const std::int64_t n = FixedNumber(p_ + pos_, c);
      if (c == 'f') {
        const auto bits = static_cast<std::uint32_t>(n);
        v.kind = PdlValue::Real;
        std::memcpy(&v.f, &bits, 4);
      } else {
        v.i = n;
      }
      pos_ += static_cast<std::size_t>(FixedBytes(c));
    }
    return true;
  }

  void Operator() {
    Drain();
    std::size_t start = pos_;
    Need(2, start, "opcode");
    // Opcodes are two big-endian bytes looked up in the catalogue; the item text takes the first
    // two characters of the operator's name.
    std::uint16_t opcode = load_be16(p_ + pos_);
    const PdlOperatorInfo* info = PdlFindOpcode(opcode);
    if (!info) throw DecodeError{start, "unknown opcode " + Hex(opcode)};
    pos_ += 2;
    PdlItem& item = Add(PdlItem::Operator, start, 0, std::string_view(info->name, 2));
    // Reserved once per item; a list recycled through Add usually already has this room.
    if (opt_.keep_items && item.operands.capacity() < 8) item.operands.reserve(8);
    // The item is updated later by index rather than by reference, so the length is written into
    // the vector's current storage.
    std::size_t index = opt_.keep_items ? r_->items.size() - 1 : 0;
    OpState st;
    st.info = info;
    st.start = start;
    st.item = &item;
    // The catalogue position is the pointer difference from the catalogue's start, which requires
    // PdlFindOpcode to answer pointers into that same array.
    const FixedLayout& fixed = FixedLayouts()[static_cast<std::size_t>(info - render::PdlCatalogue())];
    if (!fixed.fixed || !ReadFixed(st, fixed)) RunLayout(st, info->layout);
    // The length covers the opcode and operands only; glyph records and data become items of their
    // own.
    if (opt_.keep_items) r_->items[index].length = pos_ - start;

    PdlSummary& sum = r_->summary;
    ++sum.operators;
    ++op_counts_[static_cast<std::size_t>(info - render::PdlCatalogue())];
    // Every "Ec" operator counts as one page.
    if (opcode == render::PdlOperator(render::PdlOp::Ec).opcode) ++sum.pages;

    // The glyph record comes before any deferred data, matching the order in which the bytes
    // appear.
    if (st.glyph) GlyphRecord();
    bool image = opcode == render::PdlOperator(render::PdlOp::Cq).opcode ||
                 opcode == render::PdlOperator(render::PdlOp::Cp).opcode;
    for (std::uint32_t n : st.deferred) {
      std::size_t at = pos_;
      // Each deferred count becomes one Data item; the bytes are not read, only skipped and
      // counted.
      Need(n, at, (std::string(info->name) + " data").c_str());
      Add(PdlItem::Data, at, n, "data");
      pos_ += n;
      // Only the data behind "Cq" and "Cp" counts as image bytes.
      if (image) sum.image_bytes += n;
    }
  }

  // A glyph record: a bitmap record (header bit 0x400000) or an outline
  // record. The size in its header counts every byte of the record.
  void GlyphRecord() {
    std::size_t start = pos_;
    Need(4, start, "glyph record header");
    std::uint32_t header = load_be32(p_ + pos_);
    OpState st;
    st.start = start;
    PdlItem& item = Add(PdlItem::Glyph, start, 0, "");
    std::size_t index = opt_.keep_items ? r_->items.size() - 1 : 0;
    st.item = &item;
    // The header is read again as operand 0, so it is pushed and the cursor moves past it;
    // PrintListing shows this operand in hex.
    ReadInt(st, 'd');
    std::string kind;
    if (header & 0x400000) {
      // Bitmap records carry their size in the low 22 bits; 18 is the fixed part: a 4-byte header,
      // two 4-byte reals, two words and two bytes.
      std::size_t size = header & 0x3FFFFF;
      kind = header & 0x2000000 ? "bitmap glyph, compressed" : "bitmap glyph";
      if (size < 18) throw DecodeError{start, "bitmap glyph record of " + std::to_string(size) + " bytes"};
      ReadReal(st);
      ReadReal(st);
      std::int64_t height = ReadInt(st, 'W');
      ReadInt(st, 'W');
      std::int64_t row = ReadInt(st, 'b');
      std::size_t one_at = pos_;
      if (ReadInt(st, 'b') != 1) throw DecodeError{one_at, "bitmap glyph record without its 1 byte"};
      // Checked only for uncompressed bitmaps: a row byte count of 2 and a height of 10 need 20
      // bytes, so the size must be at least 38.
      if (!(header & 0x2000000) && static_cast<std::size_t>(row * height) > size - 18)
        throw DecodeError{start, "bitmap glyph bits do not fit the record size"};
      // Everything after the fixed part is one byte run, which always leaves the cursor at the end
      // of the record.
      ReadBytes(st, size - 18);
    } else {
      // Outline records carry their size in the low 18 bits; the flag 0x200000 gives 8-byte points
      // instead of 4-byte ones.
      std::size_t size = header & 0x3FFFF;
      std::size_t coord = header & 0x200000 ? 8 : 4;
      kind = coord == 8 ? "outline glyph, real points" : "outline glyph, word points";
      if (header & 0x1000000) kind += ", thin line";
      if ((header & 0x38000000) == 0x38000000) kind += ", bold bounds";
      if (size < 8) throw DecodeError{start, "outline glyph record of " + std::to_string(size) + " bytes"};
      std::int64_t points = ReadInt(st, 'W');
      std::int64_t commands = ReadInt(st, 'W');
      // Commands take half a byte each, rounded up: 3 points of 4 bytes and 5 commands need 12 + 3
      // + 8 = 23 bytes, so a size of 22 fails.
      if (static_cast<std::size_t>(points) * coord + static_cast<std::size_t>(commands + 1) / 2 + 8 > size)
        throw DecodeError{start, "outline glyph points and commands do not fit the record size"};
      // The fixed part of an outline record is the header and two words, 8 bytes in all, and the
      // rest is read as one byte run.
      ReadBytes(st, size - 8);
    }
    if (opt_.keep_items) {
      r_->items[index].text = kind;
      r_->items[index].length = pos_ - start;
    }
    ++r_->summary.glyph_records;
  }

  // Not owned; the caller's buffer must outlive the decoder.
  const std::uint8_t* p_;
  std::size_t size_;
  // The single cursor; every read advances it, and it never passes size_.
  std::size_t pos_ = 0;
  // The operators read so far, by their place in the catalogue.
  std::vector<std::size_t> op_counts_ = std::vector<std::size_t>(render::PdlCatalogueSize());
  PdlDecodeOptions opt_;
  PdlDecodeResult* r_;
  PdlItem scratch_;
  // Emptied operand lists of items already handed over, for reuse.
  static constexpr std::size_t kSpareLists = 16;
  // Operand lists reused by Add; filled by Drain and capped at kSpareLists.
  std::vector<std::vector<PdlValue>> spare_;
};

template <typename Run>
PdlDecodeResult Decode(const std::uint8_t* data, std::size_t size, PdlDecodeOptions opt, Run run) {
  // The result is built here and returned by value; the decoder holds a pointer to it only while
  // this function runs.
  PdlDecodeResult r;
  Decoder d(data, size, opt, &r);
  try {
    run(d);
    r.ok = true;
  } catch (const DecodeStop&) {
    r.ok = true;
    // A stop counts as success; the items of the unfinished stretch stay in r.items.
    r.stopped = true;
  } catch (const DecodeError& e) {
    r.ok = false;
    r.error_offset = e.offset;
    r.error = e.message;
  }
  // Runs after a stop or an error as well, so op_counts includes every operator read before
  // decoding ended.
  d.CountOperators();
  return r;
}

}  // namespace

PdlDecodeResult DecodeSpoolFile(const std::uint8_t* data, std::size_t size, PdlDecodeOptions opt) {
  return Decode(data, size, opt, [](Decoder& d) { d.File(); });
}

PdlDecodeResult DecodeOperators(const std::uint8_t* data, std::size_t size, PdlDecodeOptions opt) {
  return Decode(data, size, opt, [](Decoder& d) { d.Operators(); });
}

namespace {

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // End of file sets failbit but not badbit, so only a real read error fails; an empty file reads
  // as no bytes.
  return !f.bad();
}

}  // namespace

PdlDecodeResult DecodeSpoolFilePath(const std::string& path, PdlDecodeOptions opt) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    PdlDecodeResult r;
    // error_offset stays at 0 and ok stays false.
    r.error = "cannot read " + path;
    return r;
  }
  return DecodeSpoolFile(bytes.data(), bytes.size(), opt);
}

namespace {

void PrintValue(const PdlValue& v, const std::uint8_t* data, std::ostream& out) {
  char b[48];
  switch (v.kind) {
    case PdlValue::Int:
      out << v.i;
      return;
    case PdlValue::Real:
      std::snprintf(b, sizeof b, "%.7g", static_cast<double>(v.f));
      out << b << 'f';
      return;
    case PdlValue::Bytes: {
      std::size_t n = static_cast<std::size_t>(v.i);
      // Runs of 1 to 96 bytes, all printable ASCII, print quoted, such as "Arial"; longer runs,
      // empty runs or runs with any other byte print as "<n bytes>".
      bool text = n > 0 && n <= 96;
      for (std::size_t i = 0; text && i < n; ++i) text = data[v.offset + i] >= 0x20 && data[v.offset + i] < 0x7F;
      if (text)
        out << '"' << std::string_view(reinterpret_cast<const char*>(data + v.offset), n) << '"';
      else
        out << '<' << n << " bytes>";
      return;
    }
  }
}

}  // namespace

void PrintListing(const PdlDecodeResult& r, const std::uint8_t* data, std::ostream& out) {
  char off[24];
  for (const PdlItem& it : r.items) {
    // The offset is padded to at least 8 hex digits, so offset 26 prints as 0000001A.
    std::snprintf(off, sizeof off, "%08zX  ", it.offset);
    out << off;
    switch (it.kind) {
      case PdlItem::Qpif: out << "QPIF  " << it.length << " bytes"; break;
      case PdlItem::Uel: out << "UEL"; break;
      case PdlItem::HeaderLine: out << "PJL   " << it.text; break;
      case PdlItem::VersionLine: out << "HDR   " << it.text; break;
      // Only the part after the info prefix is printed; every InfoLine text begins with that
      // prefix because Job matched it.
      case PdlItem::InfoLine: out << "INFO  " << it.text.substr(kInfoPrefix.size()); break;
      case PdlItem::EojLine: out << "EOJ   " << it.text; break;
      case PdlItem::Data: out << "      data " << it.length << " bytes"; break;
      case PdlItem::Glyph:
      case PdlItem::Operator: {
        // Glyph items show their kind and a colon, indented under their operator; operators show
        // their two-letter name.
        out << (it.kind == PdlItem::Glyph ? "      " + it.text + ":" : it.text + " ");
        for (std::size_t i = 0; i < it.operands.size(); ++i) {
          out << ' ';
          if (it.kind == PdlItem::Glyph && i == 0) {
            out << Hex(static_cast<std::uint64_t>(it.operands[0].i));  // the record header
            continue;
          }
          PrintValue(it.operands[i], data, out);
        }
        break;
      }
    }
    out << '\n';
  }
  // The error line follows the items decoded up to the failure; with keep_items off the listing
  // holds only this line.
  if (!r.ok) {
    std::snprintf(off, sizeof off, "%08zX  ", r.error_offset);
    out << off << "ERROR " << r.error << '\n';
  }
}

void PrintSummary(const PdlDecodeResult& r, std::ostream& out) {
  const PdlSummary& s = r.summary;
  out << "jobs: " << s.jobs << "\npages: " << s.pages << "\noperators: " << s.operators
      << "\nimage bytes: " << s.image_bytes << "\nglyph records: " << s.glyph_records << '\n';
  // Adds up the counts of the given operator names; names that never occurred count as 0.
  auto sum = [&s](std::initializer_list<const char*> names) {
    std::size_t n = 0;
    for (const char* name : names) {
      auto it = s.op_counts.find(name);
      if (it != s.op_counts.end()) n += it->second;
    }
    return n;
  };
  out << "text runs: " << sum({"DC", "Dc", "DD", "Dd", "BX", "BY"}) << "\nfont selections: " << sum({"DA"})
      << "\nglyph downloads: " << sum({"DH", "DL"}) << "\ncached glyph draws: " << sum({"DI", "DM", "Di", "Dm"})
      << "\ninline glyphs: " << sum({"DE", "De", "DF", "Df"}) << '\n';
  // op_counts is a std::map, so operators are listed in name order; the meaning is found by a
  // linear search of the catalogue for each name.
  for (const auto& [name, n] : s.op_counts) {
    const PdlOperatorInfo* op = nullptr;
    for (std::size_t i = 0; i < render::PdlCatalogueSize() && !op; ++i)
      if (name == render::PdlCatalogue()[i].name) op = &render::PdlCatalogue()[i];
    out << "  " << name << ' ' << n;
    if (op) out << "  " << op->meaning;
    out << '\n';
  }
}

namespace {

constexpr char kDecodeUsage[] =
    "usage: pdl_decode [--summary] [--operators] FILE\n"
    "       pdl_decode --names\n"
    "  lists every item of a spool file (--operators: a bare operator stream);\n"
    "  --summary prints jobs, pages, operator counts and image bytes instead;\n"
    "  --names lists the two-letter operator codes with what each one does\n"
    "  (the summary names them beside their counts)\n";

void PrintOperatorNames(std::ostream& out) {
  char line[96];
  for (std::size_t i = 0; i < render::PdlCatalogueSize(); ++i) {
    const auto& op = render::PdlCatalogue()[i];
    // Each line gives the name, the opcode as 4 uppercase hex digits and the meaning; 96 bytes
    // bound each line, and a longer meaning is cut short.
    std::snprintf(line, sizeof line, "%s  %04X  %s\n", op.name, static_cast<unsigned>(op.opcode), op.meaning);
    out << line;
  }
}

}  // namespace

int PdlDecodeMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  bool summary = false, operators = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      out << kDecodeUsage;
      return 0;
    }
    // --names is honoured only as the sole argument; anywhere else it falls to the last branch
    // below and ends in the usage message.
    if (a == "--names" && argc == 2) {
      PrintOperatorNames(out);
      return 0;
    }
    // A second path or any unknown option clears the path and ends the loop, so the command prints
    // usage and answers 2.
    if (a == "--summary") summary = true;
    else if (a == "--operators") operators = true;
    else if (!path && !a.empty() && a[0] != '-') path = argv[i];
    else path = nullptr, i = argc;
  }
  if (!path) {
    err << kDecodeUsage;
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    err << "pdl_decode: cannot open " << path << '\n';
    return 2;
  }
  PdlDecodeOptions opt;
  // A summary needs only counts, so items are not kept, which keeps memory flat on large files.
  opt.keep_items = !summary;
  PdlDecodeResult r = operators ? DecodeOperators(bytes.data(), bytes.size(), opt)
                                : DecodeSpoolFile(bytes.data(), bytes.size(), opt);
  // The output is printed even when decoding failed, so the listing shows everything up to the
  // error before it is reported on err.
  if (summary)
    PrintSummary(r, out);
  else
    PrintListing(r, bytes.data(), out);
  if (!r.ok) {
    err << "pdl_decode: " << path << ": error at offset " << r.error_offset << " (" << Hex(r.error_offset)
        << "): " << r.error << '\n';
    return 1;
  }
  return 0;
}

}  // namespace morva::tools
