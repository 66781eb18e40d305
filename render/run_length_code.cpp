// The predictive run-length bit code of image rows.

#include "render/run_length_code.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#include <immintrin.h>
#endif

namespace morva::render {

// The row coder is built twice where the compiler can: for the processors
// with 256-bit vectors and the newer shift and bit instructions (the steps
// over whole rows many pixels at a time, fewer moves around each put), and
// for any x86-64; the loader picks the one the processor runs. Both write
// the same code.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define MORVA_ROW_CODER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
// The row coding steps go into each build of the row coder.
#define MORVA_ROW_CODER_INLINE [[gnu::always_inline]] inline
// Steps that work on whole rows have builds of their own for processors
// with byte shuffles and with 256-bit vectors, chosen at run time.
#define MORVA_ROW_VECTORS 1
#else
#define MORVA_ROW_CODER_CLONES
#define MORVA_ROW_CODER_INLINE
#endif

// The compilers' 512-bit intrinsics start their results from undefined
// values, which they take for uninitialised reads.
#if defined(__clang__)
#define MORVA_IGNORE_UNINITIALIZED _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#else
#define MORVA_IGNORE_UNINITIALIZED                                 \
  _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
      _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#endif

namespace {

// Bytes of margin kept before and after each row buffer; references outside
// the row read them.
constexpr DWORD kMarginBefore = 8;
constexpr DWORD kMarginAfter = 12;
constexpr DWORD kMaxRowBytes = 65535 - (kMarginBefore + kMarginAfter);

struct BitCode {
  std::uint32_t bits;
  int length;
};

// Token codes by index (0 literal, 1-5 run with the reference at that
// position, 6 escape) and mode.
constexpr BitCode kTokenCodes[7][2] = {
    {{0b10, 2}, {0b0, 1}},   {{0b0, 1}, {0b10, 2}},   {{0b110, 3}, {0b110, 3}},       {{0b11100, 5}, {0b11100, 5}},
    {{0b11101, 5}, {0b11101, 5}}, {{0b11110, 5}, {0b11110, 5}}, {{0b11111, 5}, {0b11111, 5}},
};
constexpr int kLiteralIndex = 0;
constexpr int kEscapeIndex = 6;

struct LengthCode {
  DWORD first, last;
  BitCode code;
  int extra_bits;  // length minus `first`
};

constexpr LengthCode kLengthCodes[] = {
    {1, 1, {0b00, 2}, 0},          {2, 2, {0b010, 3}, 0},         {3, 3, {0b011, 3}, 0},
    {4, 5, {0b100, 3}, 1},         {6, 9, {0b101, 3}, 2},         {10, 25, {0b110, 3}, 4},
    {26, 33, {0b111000, 6}, 3},    {34, 41, {0b111001, 6}, 3},    {42, 49, {0b111010, 6}, 3},
    {50, 65, {0b111011, 6}, 4},    {66, 97, {0b111100, 6}, 5},    {98, 161, {0b111101, 6}, 6},
    {162, 673, {0b111110, 6}, 9},  {674, 17057, {0b111111, 6}, 14},
};
static_assert(kLengthCodes[std::size(kLengthCodes) - 1].last == kRunLengthMaxRun);

struct DeltaCode {
  int first, last;  // magnitudes
  BitCode code;
  int extra_bits;   // magnitude minus `first`, after the sign bit
};

// 0, +1 and -1 have codes of their own without a sign bit.
constexpr BitCode kDeltaZero = {0b000, 3};
constexpr BitCode kDeltaPlusOne = {0b001, 3};
constexpr BitCode kDeltaMinusOne = {0b010, 3};
constexpr DeltaCode kDeltaCodes[] = {
    {2, 3, {0b011, 3}, 1},    {4, 7, {0b100, 3}, 2},    {8, 15, {0b101, 3}, 3},
    {16, 47, {0b110, 3}, 5},  {48, 79, {0b1110, 4}, 5}, {80, 128, {0b1111, 4}, 6},
};

// The reference kinds in their starting order: left, above, above-left,
// above-right, and the fifth neighbour.
constexpr BYTE kStartOrder[5] = {0, 2, 1, 3, 4};

// A mode switch is written at the row end once this many more tokens of
// one kind than of the other were written in the row.
constexpr LONG kModeSwitchBalance = 8;

// The code of every literal delta, by the byte difference to the left
// neighbour: one put of up to 11 bits.
struct DeltaTable {
  BitCode codes[256];
};
constexpr DeltaTable kDeltaTable = [] {
  DeltaTable t{};
  for (int i = 0; i < 256; ++i) {
    const int d = i > 128 ? i - 256 : i;
    if (d == 0) {
      t.codes[i] = kDeltaZero;
    } else if (d == 1) {
      t.codes[i] = kDeltaPlusOne;
    } else if (d == -1) {
      t.codes[i] = kDeltaMinusOne;
    } else {
      const int magnitude = d < 0 ? -d : d;
      const DeltaCode* code = kDeltaCodes;
      while (magnitude > code->last) ++code;
      const std::uint32_t sign = d < 0 ? 1 : 0;
      const std::uint32_t extra = static_cast<std::uint32_t>(magnitude - code->first);
      t.codes[i] = {(((code->code.bits << 1) | sign) << code->extra_bits) | extra,
                    code->code.length + 1 + code->extra_bits};
    }
  }
  return t;
}();

// The length code of each run length up to 161, by length; longer runs
// take one of the last two codes.
struct LengthIndex {
  BYTE index[162];
};
constexpr LengthIndex kLengthIndex = [] {
  LengthIndex t{};
  for (DWORD n = 1; n < 162; ++n) {
    BYTE i = 0;
    while (n > kLengthCodes[i].last) ++i;
    t.index[n] = i;
  }
  return t;
}();
static_assert(kLengthCodes[11].last == 161 && kLengthCodes[12].last == 673);

// Literals of three components, coded from the row of byte deltas to the
// left neighbour: the token with the first delta from a table by mode, the
// second and third deltas from one table by the pair (65536 entries, made
// on first use). An entry holds the code's length in its low 8 bits and
// the code above them: two entries join with few steps (`joined`).
constexpr std::uint32_t delta_entry(std::uint32_t bits, int length) {
  return bits << 8 | static_cast<std::uint32_t>(length);
}

// The code of entry `a` followed by that of entry `b`, and its length.
inline std::uint64_t joined(std::uint32_t a, std::uint32_t b, int* count) {
  *count = static_cast<int>((a + b) & 0xFF);
  return (std::uint64_t{a >> 8} << (b & 0xFF)) | (b >> 8);
}

// Other tables hold the code in the low 24 bits of an entry and the
// length in the high 8.
constexpr std::uint32_t packed(std::uint32_t bits, int length) {
  return bits | static_cast<std::uint32_t>(length) << 24;
}
struct FirstDeltaTable {
  std::uint32_t codes[2][256];
};
constexpr FirstDeltaTable kFirstDelta = [] {
  FirstDeltaTable t{};
  for (int mode = 0; mode < 2; ++mode)
    for (int i = 0; i < 256; ++i) {
      const BitCode token = kTokenCodes[kLiteralIndex][mode], d = kDeltaTable.codes[i];
      t.codes[mode][i] = delta_entry((token.bits << d.length) | d.bits, token.length + d.length);
    }
  return t;
}();

struct DeltaPairTable {
  std::uint32_t codes[65536];
  DeltaPairTable() {
    for (int i = 0; i < 65536; ++i) {
      const BitCode a = kDeltaTable.codes[i & 0xFF], b = kDeltaTable.codes[i >> 8];
      codes[i] = delta_entry((a.bits << b.length) | b.bits, a.length + b.length);
    }
  }
};

const std::uint32_t* delta_pair_codes() {
  static const DeltaPairTable table;
  return table.codes;
}

// The 120 orders of the five reference kinds, and by 32 x order + set of
// matched kinds (5 bits) the step of a run: the position of the first
// matched kind in the order (5 when none), and 32 x the order after that
// kind moved to the front (the same order when none).
struct OrderSteps {
  BYTE orders[120][5];
  BYTE position[120 * 32];
  std::uint16_t next[120 * 32];

  // The number of an order, -1 for digits that are no order.
  int find(const BYTE order[5]) const {
    for (int i = 0; i < 120; ++i)
      if (std::memcmp(orders[i], order, 5) == 0) return i;
    return -1;
  }
  // An order's digits read as a number in base 5 (below 3125).
  static constexpr int code_of(const BYTE order[5]) {
    int code = 0;
    for (int p = 0; p < 5; ++p) code = code * 5 + order[p];
    return code;
  }
  constexpr OrderSteps() : orders{}, position{}, next{} {
    // Every string of five digits below 5 whose digits differ, in order,
    // and by its code its number.
    int count = 0;
    std::uint16_t number_of[5 * 5 * 5 * 5 * 5] = {};
    for (int v = 0; v < 5 * 5 * 5 * 5 * 5; ++v) {
      BYTE o[5] = {};
      unsigned seen = 0;
      for (int p = 4, rest = v; p >= 0; --p, rest /= 5) {
        o[p] = static_cast<BYTE>(rest % 5);
        seen |= 1u << o[p];
      }
      if (seen == 0x1F) {
        for (int p = 0; p < 5; ++p) orders[count][p] = o[p];
        number_of[code_of(o)] = static_cast<std::uint16_t>(count);
        ++count;
      }
    }
    for (int i = 0; i < 120; ++i)
      for (int alive = 0; alive < 32; ++alive) {
        int position = 0;
        while (position < 5 && !((alive >> orders[i][position]) & 1)) ++position;
        int moved_to = i;
        if (position < 5) {
          BYTE moved[5] = {orders[i][position]};
          for (int p = 0, q = 1; p < 5; ++p)
            if (p != position) moved[q++] = orders[i][p];
          moved_to = number_of[code_of(moved)];
        }
        this->position[i * 32 + alive] = static_cast<BYTE>(position);
        next[i * 32 + alive] = static_cast<std::uint16_t>(moved_to * 32);
      }
  }
};

constexpr OrderSteps kOrderSteps;

// The row loop's state between tokens: 32 x the reference order's number,
// plus kAfterShortRun when the token before was a run that ended off a
// 17057 boundary (the next run's index is then one less).
constexpr unsigned kAfterShortRun = 4096;
constexpr unsigned kRowStates = 2 * kAfterShortRun;
static_assert(120 * 32 <= kAfterShortRun);

// Everything the row loop looks up in one mode, reached from one pointer:
// - the literal token with its first delta (kFirstDelta);
// - run tokens of lengths below 162 with their length codes, by token
//   index (0-6; only 1-5 are runs) and length, one packed entry each, and
//   as index 7 nothing, for a literal;
// - by state + matched kinds (0 for a literal): 256 x the token's index
//   (7 for a literal), plus kIndexOne for index 1, and the state after it.
constexpr DWORD kShortRuns = 162;
constexpr unsigned kLiteralRow = 7;
constexpr unsigned kIndexOne = 1u << 12;
static_assert(kLiteralRow * 256 + 256 <= kIndexOne);
struct ModeCodes {
  std::uint32_t first_delta[256];
  std::uint32_t runs[8 * 256];
  std::uint16_t run_row[kRowStates];
  std::uint16_t next[kRowStates];
};
constexpr ModeCodes mode_codes(int mode) {
  ModeCodes t{};
  for (int i = 0; i < 256; ++i) t.first_delta[i] = kFirstDelta.codes[mode][i];
  for (int token = 0; token < 7; ++token)
    for (DWORD n = 1; n < kShortRuns; ++n) {
      const BitCode c = kTokenCodes[token][mode];
      const LengthCode& code = kLengthCodes[kLengthIndex.index[n]];
      t.runs[token * 256 + n] = packed((((c.bits << code.code.length) | code.code.bits) << code.extra_bits) | (n - code.first),
                                c.length + code.code.length + code.extra_bits);
    }
  for (unsigned shifted = 0; shifted < 2; ++shifted)
    for (unsigned order = 0; order < 120; ++order)
      for (unsigned alive = 0; alive < 32; ++alive) {
        const unsigned state = shifted * kAfterShortRun + order * 32, step = order * 32 + alive;
        // A literal leaves the order as it was and the next token
        // unshifted.
        const unsigned index = alive ? kOrderSteps.position[step] + (shifted ? 0 : 1) : kLiteralRow;
        t.run_row[state + alive] = static_cast<std::uint16_t>(index * 256 + (index == 1 ? kIndexOne : 0));
        t.next[state + alive] = static_cast<std::uint16_t>(alive ? kOrderSteps.next[step] + kAfterShortRun : order * 32);
      }
  return t;
}
constexpr ModeCodes kModeCodes[2] = {mode_codes(0), mode_codes(1)};

// The codes the vector coder of a row's pixels looks up by one index, as
// delta entries (code above, length in the low 8 bits): the literal token
// with its first delta (by the delta), then the run tokens with their
// length codes (256 + 256 x token index + length, 0 elsewhere: 256 gives
// no bits).
struct PixelCodes {
  std::uint32_t codes[256 + 8 * 256];
};
constexpr PixelCodes pixel_codes(int mode) {
  PixelCodes t{};
  for (int i = 0; i < 256; ++i) t.codes[i] = kFirstDelta.codes[mode][i];
  for (int token = 1; token <= 5; ++token)
    for (DWORD n = 1; n < kShortRuns; ++n) {
      const std::uint32_t run = kModeCodes[mode].runs[token * 256 + n];
      t.codes[256 + token * 256 + n] = delta_entry(run & 0xFFFFFF, static_cast<int>(run >> 24));
    }
  return t;
}
[[maybe_unused]] constexpr PixelCodes kPixelCodes[2] = {pixel_codes(0), pixel_codes(1)};

// The same codes for the 512-bit row coder, each at the top of its entry
// with its length in the low 6 bits (codes of up to 26 bits): two such
// codes join with a shift by the first one's length. The pixel codes by
// mode, and the pairs of deltas (made on first use).
constexpr std::uint32_t left_entry(std::uint32_t entry) {
  const std::uint32_t length = entry & 0xFF;
  return length == 0 ? 0 : (entry >> 8) << (32 - length) | length;
}
constexpr PixelCodes left_pixel_codes(int mode) {
  PixelCodes t = pixel_codes(mode);
  for (std::uint32_t& c : t.codes) c = left_entry(c);
  return t;
}
// (Every code fits the top 26 bits.)
static_assert([] {
  for (int mode = 0; mode < 2; ++mode)
    for (std::uint32_t c : pixel_codes(mode).codes)
      if ((c & 0xFF) > 26) return false;
  return true;
}());
[[maybe_unused]] constexpr PixelCodes kLeftPixelCodes[2] = {left_pixel_codes(0), left_pixel_codes(1)};
static_assert([] {
  for (const BitCode& c : kDeltaTable.codes)
    if (2 * c.length > 26) return false;
  return true;
}());
struct LeftPairTable {
  std::uint32_t codes[65536];
  LeftPairTable() {
    const std::uint32_t* pairs = delta_pair_codes();
    for (int i = 0; i < 65536; ++i) codes[i] = left_entry(pairs[i]);
  }
};
[[maybe_unused]] const std::uint32_t* left_pair_codes() {
  static const LeftPairTable table;
  return table.codes;
}

// The token starts of four pixels: by the four pixels' "covers the next"
// bits (low nibble) and "covers the next two" bits (high nibble), for each
// count c of pixels still covered by the token before (0-3, 16 bits at
// 16 x c): 16 x the count of the next four's pixels still covered (low
// byte) and the pixels that start a token (the nibble above it), so that
// the step to the next four is a shift and a mask.
struct ParseSteps {
  std::uint64_t step[256];
};
[[maybe_unused]] constexpr ParseSteps kParseSteps = [] {
  ParseSteps t{};
  for (unsigned index = 0; index < 256; ++index)
    for (unsigned covered = 0; covered < 4; ++covered) {
      unsigned left = covered, starts = 0;
      for (unsigned i = 0; i < 4; ++i) {
        if (left == 0) {
          starts |= 1u << i;
          left = (index >> (4 + i)) & 1 ? 2 : (index >> i) & 1 ? 1 : 0;
        } else {
          --left;
        }
      }
      t.step[index] |= std::uint64_t{16 * left | starts << 8} << (16 * covered);
    }
  return t;
}();
// The same with the starts nibble 4 bits higher (bits 12-15 of a field),
// for every second group: two groups' starts join with one "or".
[[maybe_unused]] constexpr ParseSteps kParseStepsHigh = [] {
  ParseSteps t{};
  for (unsigned index = 0; index < 256; ++index)
    for (unsigned covered = 0; covered < 4; ++covered) {
      const std::uint64_t field = (kParseSteps.step[index] >> (16 * covered)) & 0xFFFF;
      t.step[index] |= ((field & 0xFF) | (field & 0xF00) << 4) << (16 * covered);
    }
  return t;
}();

// The token starts of the 16 groups from `steps` on, a nibble a group (the
// first group's lowest), stepping `covered` (the pixels the token before
// still covers, x 16) on past them. Two groups a pair: the starts of the
// first in bits 8-11 of its field, of the second in bits 12-15.
[[maybe_unused, gnu::always_inline]] inline std::uint64_t sixteen_group_starts(const BYTE* steps,
                                                                              std::uint64_t& covered) {
  std::uint64_t low = 0, high = 0;
#pragma GCC unroll 4
  for (unsigned k = 0; k < 4; ++k) {
    const std::uint64_t first = kParseSteps.step[steps[2 * k]] >> (covered & 63);
    covered = kParseStepsHigh.step[steps[2 * k + 1]] >> (first & 63);
    low |= ((first | covered) & 0xFF00) << (8 * k);
  }
#pragma GCC unroll 4
  for (unsigned k = 0; k < 4; ++k) {
    const std::uint64_t first = kParseSteps.step[steps[8 + 2 * k]] >> (covered & 63);
    covered = kParseStepsHigh.step[steps[8 + 2 * k + 1]] >> (first & 63);
    high |= ((first | covered) & 0xFF00) << (8 * k);
  }
  return (low >> 8) | (high << 24);
}

// The bit writer: fields go in most significant bit first. It lives in
// the coder between rows and in locals while a row is coded, so that the
// compiler need not store it back after every byte of output. Between rows
// fewer than 8 bits are pending, in the low bits of `acc`.
struct BitWriter {
  std::uint64_t acc = 0;  // the low `nbits` bits are pending
  int nbits = 0;          // below 32 between puts
  BYTE* out = nullptr;
  DWORD room = 0, pos = 0;
  bool overflow = false;

  void byte(BYTE b) {
    if (pos < room) {
      out[pos++] = b;
    } else {
      overflow = true;
    }
  }
  // count <= 32; bits holds no more than count bits. Whole groups of four
  // bytes leave as they fill.
  void put32(std::uint32_t bits, int count) {
    acc = (acc << count) | bits;
    nbits += count;
    if (nbits >= 32) {
      nbits -= 32;
      const auto word = static_cast<std::uint32_t>(acc >> nbits);
      if (room - pos >= 4) {
        out[pos] = static_cast<BYTE>(word >> 24);
        out[pos + 1] = static_cast<BYTE>(word >> 16);
        out[pos + 2] = static_cast<BYTE>(word >> 8);
        out[pos + 3] = static_cast<BYTE>(word);
        pos += 4;
      } else {
        for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<BYTE>(word >> shift));
      }
    }
  }
  // count <= 56.
  void put(std::uint64_t bits, int count) {
    if (count > 32) {
      put32(static_cast<std::uint32_t>(bits >> 32), count - 32);
      count = 32;
    }
    put32(static_cast<std::uint32_t>(bits), count);
  }
  void put(BitCode c) { put32(c.bits, c.length); }
  // Sends every whole byte; fewer than 8 bits stay pending.
  void flush() {
    while (nbits >= 8) {
      nbits -= 8;
      byte(static_cast<BYTE>(acc >> nbits));
    }
    acc &= (std::uint64_t{1} << nbits) - 1;
  }
};

// The most bits one put of the unchecked writer takes: fewer than 8 bits
// are pending before it.
constexpr int kMostBitsAPut = 57;

// The same writer for a row whose longest possible code is known to fit
// the room with 8 bytes to spare: every put sends its whole bytes at once
// with one 8-byte store and no test, the bytes past them being written
// again by the next put.
struct UncheckedBitWriter {
  std::uint64_t acc;
  std::uint64_t nbits;  // below 8 between puts
  BYTE* at;             // the next byte to send

  explicit UncheckedBitWriter(const BitWriter& w)
      : acc(w.acc), nbits(static_cast<std::uint64_t>(w.nbits)), at(w.out + w.pos) {}
  void store(BitWriter* w) const {
    w->acc = acc & ((std::uint64_t{1} << nbits) - 1);
    w->nbits = static_cast<int>(nbits);
    w->pos = static_cast<DWORD>(at - w->out);
  }
  // count <= kMostBitsAPut (0 puts nothing); bits holds no more than count
  // bits.
  void put(std::uint64_t bits, int count) {
    acc = (acc << count) | bits;
    nbits += static_cast<std::uint64_t>(count);
    // The pending bits to the top: a shift by 64 - nbits, which is below
    // 64 and so the same as -nbits modulo 64.
    const std::uint64_t word = __builtin_bswap64(acc << ((0 - nbits) & 63));
    std::memcpy(at, &word, 8);
    at += nbits >> 3;
    nbits &= 7;
  }
  void put(BitCode c) { put(c.bits, c.length); }
  void flush() {}
};

// Pixels ahead the row coder looks at once for the end of a run (at most
// 7: the length has 3 bits).
constexpr DWORD kRunPeek = 4;
// Marks and peeks after the row: the peek of a run near its end sees no
// match, and a read of eight peeks starting up to 8 pixels past its end
// sees literals.
constexpr DWORD kMarksAfter = 16;
// The peeks of eight literals.
constexpr std::uint64_t kLiteralPeeks = 0x0707070707070707;
static_assert(kMarksAfter >= kRunPeek);

// The longest code of one pixel: a literal (a token of 2 bits and 11 bits
// a component) or a run token (5 + 6 + 14 bits).
constexpr std::uint64_t kMostBitsPerPixel(DWORD components) {
  return std::max<std::uint64_t>(2 + 11 * std::uint64_t{components}, 25);
}

// Spreads `count` RGB pixels to 4-byte pixels whose fourth byte is 0xFF.
void spread_rgb(const BYTE* row, BYTE* to, DWORD count) {
  static_assert(std::endian::native == std::endian::little);
  // Four bytes are read at a time but the last pixel's, which may end the
  // caller's row.
  const DWORD last = count - 1;
  for (DWORD x = 0; x < last; ++x) {
    std::uint32_t v;
    std::memcpy(&v, row + std::size_t{x} * 3, 4);
    v = (v & 0x00FFFFFFu) | 0xFF000000u;
    std::memcpy(to + std::size_t{x} * 4, &v, 4);
  }
  std::memcpy(to + std::size_t{last} * 4, row + std::size_t{last} * 3, 3);
  to[std::size_t{last} * 4 + 3] = 0xFF;
}

// Blue, green, red pixels of `kStep` bytes (3, or 4 with a byte left
// unread) to red, green, blue in 4-byte pixels whose fourth byte is 0xFF:
// a pixel read as one little-endian word and byte-swapped has them in its
// high three bytes.
template <DWORD kStep>
void spread_bgr(const BYTE* row, BYTE* to, DWORD count) {
  static_assert(std::endian::native == std::endian::little);
  if (count == 0) return;
  // The last 3-byte pixel is read a byte at a time: it may end the row.
  const DWORD words = kStep == 4 ? count : count - 1;
  for (DWORD x = 0; x < words; ++x) {
    std::uint32_t v;
    std::memcpy(&v, row + std::size_t{x} * kStep, 4);
    v = (__builtin_bswap32(v) >> 8) | 0xFF000000u;
    std::memcpy(to + std::size_t{x} * 4, &v, 4);
  }
  if (words < count) {
    const BYTE* p = row + std::size_t{words} * kStep;
    BYTE* out = to + std::size_t{words} * 4;
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    out[3] = 0xFF;
  }
}

#ifdef MORVA_ROW_VECTORS
// The same, four pixels a shuffle: 16 bytes are read for 12 while 4 more
// stay in the row.
__attribute__((target("ssse3"))) void spread_rgb_by_shuffle(const BYTE* row, BYTE* to, DWORD count) {
  const __m128i from = _mm_setr_epi8(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0);
  const __m128i fill = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  DWORD x = 0;
  for (; x + 6 <= count; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + std::size_t{x} * 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + std::size_t{x} * 4), _mm_or_si128(_mm_shuffle_epi8(v, from), fill));
  }
  spread_rgb(row + std::size_t{x} * 3, to + std::size_t{x} * 4, count - x);
}

// The same, 16 pixels a byte permute on processors with 512-bit vectors:
// 48 bytes are read for 48 (a masked read). (The compiler's 512-bit
// intrinsics start their results from undefined values, which it takes
// for uninitialised reads.)
#pragma GCC diagnostic push
MORVA_IGNORE_UNINITIALIZED
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void spread_rgb_by_permute(const BYTE* row, BYTE* to,
                                                                                 DWORD count) {
  alignas(64) static constexpr BYTE kFrom[64] = {
      0,  1,  2,  0, 3,  4,  5,  0, 6,  7,  8,  0, 9,  10, 11, 0, 12, 13, 14, 0, 15, 16,
      17, 0,  18, 19, 20, 0,  21, 22, 23, 0,  24, 25, 26, 0,  27, 28, 29, 0,  30, 31, 32, 0,
      33, 34, 35, 0,  36, 37, 38, 0,  39, 40, 41, 0,  42, 43, 44, 0,  45, 46, 47, 0};
  const __m512i from = _mm512_load_si512(kFrom), fill = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  DWORD x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512i v = _mm512_maskz_loadu_epi8((__mmask64{1} << 48) - 1, row + std::size_t{x} * 3);
    _mm512_storeu_si512(to + std::size_t{x} * 4, _mm512_or_si512(_mm512_permutexvar_epi8(from, v), fill));
  }
  if (x < count) spread_rgb(row + std::size_t{x} * 3, to + std::size_t{x} * 4, count - x);
}

// Blue, green, red pixels of `kStep` bytes (3, or 4 with a byte left
// unread) to the same 4-byte slots as spread_rgb gives their red, green,
// blue: 16 pixels a byte permute that also swaps red and blue.
template <DWORD kStep>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void spread_bgr_by_permute(const BYTE* row, BYTE* to,
                                                                                 DWORD count) {
  struct Table {
    alignas(64) BYTE from[64];
  };
  static constexpr Table kFrom = [] {
    Table t{};
    for (DWORD i = 0; i < 16; ++i) {
      t.from[4 * i] = static_cast<BYTE>(kStep * i + 2);
      t.from[4 * i + 1] = static_cast<BYTE>(kStep * i + 1);
      t.from[4 * i + 2] = static_cast<BYTE>(kStep * i);
    }
    return t;
  }();
  const __m512i from = _mm512_load_si512(kFrom.from), fill = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  DWORD x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512i v = _mm512_maskz_loadu_epi8(kStep == 3 ? (__mmask64{1} << 48) - 1 : ~__mmask64{0},
                                              row + std::size_t{x} * kStep);
    _mm512_storeu_si512(to + std::size_t{x} * 4, _mm512_or_si512(_mm512_permutexvar_epi8(from, v), fill));
  }
  if (x < count) spread_bgr<kStep>(row + std::size_t{x} * kStep, to + std::size_t{x} * 4, count - x);
}
#pragma GCC diagnostic pop

// The same, four pixels a byte shuffle: 16 bytes are read for 12 (while 4
// more stay in the row) or 16.
template <DWORD kStep>
__attribute__((target("ssse3"))) void spread_bgr_by_shuffle(const BYTE* row, BYTE* to, DWORD count) {
  constexpr char s = kStep;
  const __m128i from = _mm_setr_epi8(2, 1, 0, 0, s + 2, s + 1, s, 0, 2 * s + 2, 2 * s + 1, 2 * s, 0, 3 * s + 2,
                                     3 * s + 1, 3 * s, 0);
  const __m128i fill = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  DWORD x = 0;
  for (; x + (kStep == 3 ? 6 : 4) <= count; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + std::size_t{x} * kStep));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + std::size_t{x} * 4), _mm_or_si128(_mm_shuffle_epi8(v, from), fill));
  }
  spread_bgr<kStep>(row + std::size_t{x} * kStep, to + std::size_t{x} * 4, count - x);
}

// The marks, deltas and peeks of a row of 4-byte pixels (see
// RunLengthCoder::find_matches and peek_runs), 32 pixels at a time; the
// pixels past the last whole 32 are left to the caller. `cur` and `prev`
// have 4 bytes before each row and 12 after it; `marks` has kMarksAfter
// zero bytes after the row.
__attribute__((target("avx2"))) DWORD mark_row_avx2(const BYTE* cur, const BYTE* prev, DWORD width, BYTE* marks,
                                                    BYTE* deltas, BYTE* peeks, BYTE* advances) {
  const DWORD whole = width & ~DWORD{31};
  const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2), four = _mm256_set1_epi32(4),
                eight = _mm256_set1_epi32(8), sixteen = _mm256_set1_epi32(16);
  const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (DWORD x = 0; x < whole; x += 32) {
    __m256i kinds[4];
    for (int j = 0; j < 4; ++j) {
      const BYTE* c = cur + 4 * std::size_t{x + 8 * static_cast<DWORD>(j)};
      const BYTE* a = prev + 4 * std::size_t{x + 8 * static_cast<DWORD>(j)};
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
      const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c - 4));
      const __m256i k0 = _mm256_and_si256(_mm256_cmpeq_epi32(v, left), one);
      const __m256i k1 = _mm256_and_si256(
          _mm256_cmpeq_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a - 4))), two);
      const __m256i k2 =
          _mm256_and_si256(_mm256_cmpeq_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))), four);
      const __m256i k3 = _mm256_and_si256(
          _mm256_cmpeq_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4))), eight);
      const __m256i k4 = _mm256_and_si256(
          _mm256_cmpeq_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 8))), sixteen);
      kinds[j] = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(k0, k1), _mm256_or_si256(k2, k3)), k4);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(deltas + 4 * std::size_t{x + 8 * static_cast<DWORD>(j)}),
                          _mm256_sub_epi8(v, left));
    }
    const __m256i words = _mm256_packus_epi16(_mm256_packus_epi32(kinds[0], kinds[1]),
                                              _mm256_packus_epi32(kinds[2], kinds[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(marks + x), _mm256_permutevar8x32_epi32(words, in_order));
  }
  // The peeks need the marks of the next pixels: a second pass.
  static_assert(kRunPeek == 4 && kMarksAfter >= 4);
  const __m256i zero = _mm256_setzero_si256(), kind_bits = _mm256_set1_epi8(-8);
  const DWORD peeked = whole >= 32 ? whole - 32 : 0;  // the last block's peeks need marks past it
  for (DWORD x = 0; x < peeked; x += 32) {
    const __m256i m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks + x));
    const __m256i w2 = _mm256_and_si256(m0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks + x + 1)));
    const __m256i w3 = _mm256_and_si256(w2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks + x + 2)));
    const __m256i w4 = _mm256_and_si256(w3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks + x + 3)));
    // cmpeq with zero gives -1 where a window has no kind left.
    const __m256i none2 = _mm256_cmpeq_epi8(w2, zero), none3 = _mm256_cmpeq_epi8(w3, zero),
                  none4 = _mm256_cmpeq_epi8(w4, zero);
    // 1 + the windows with a kind left: 4 + the -1s of those without.
    const __m256i length =
        _mm256_add_epi8(_mm256_add_epi8(_mm256_set1_epi8(4), none2), _mm256_add_epi8(none3, none4));
    __m256i alive = _mm256_blendv_epi8(w2, m0, none2);
    alive = _mm256_blendv_epi8(w3, alive, none3);
    alive = _mm256_blendv_epi8(w4, alive, none4);
    // A run of 4 may be longer: its length is written as 0. No run here
    // reaches the row end.
    const __m256i kinds = _mm256_and_si256(_mm256_slli_epi16(alive, 3), kind_bits);
    const __m256i advance = _mm256_and_si256(length, _mm256_set1_epi8(3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(peeks + x), _mm256_or_si256(kinds, advance));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(advances + x), advance);
  }
  return peeked;
}

// The peeks of the marks of a row, 64 pixels at a time as far as the
// marks reach (`whole` pixels), looking Ahead pixels ahead: a run's length
// below Ahead, 0 from Ahead on; answers the pixels peeked. Where `runs` is
// not null, also the masks of row_masks_avx2 of each 64 pixels peeked
// (words and group steps; "open" marks runs of 4 pixels and more).
// (The compiler's 512-bit intrinsics start their results from undefined
// values, which it takes for uninitialised reads.)
#pragma GCC diagnostic push
MORVA_IGNORE_UNINITIALIZED
template <DWORD Ahead>
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi2"))) DWORD peek_row_avx512(
    const BYTE* marks, DWORD whole, BYTE* peeks, BYTE* advances, std::uint64_t* runs, std::uint64_t* open,
    BYTE* group_steps) {
  static_assert(Ahead == 4 || Ahead == 8);
  const __m512i ahead = _mm512_set1_epi8(Ahead), lengths = _mm512_set1_epi8(Ahead - 1),
                minus_one = _mm512_set1_epi8(-1);
  DWORD x = 0;
  for (; x + 64 + Ahead <= whole; x += 64) {
    // The kinds still matched over windows of 2 to Ahead pixels; a window
    // with none left ends every longer one.
    const __m512i m0 = _mm512_loadu_si512(marks + x);
    __m512i window = m0, alive = m0, length = ahead;
    __mmask64 none[Ahead - 1];
#pragma GCC unroll 7
    for (DWORD k = 1; k < Ahead; ++k) {
      window = _mm512_and_si512(window, _mm512_loadu_si512(marks + x + k));
      none[k - 1] = _mm512_testn_epi8_mask(window, window);
      // 1 + the windows with a kind left: Ahead less those without.
      length = _mm512_mask_add_epi8(length, none[k - 1], length, minus_one);
      alive = _mm512_mask_blend_epi8(none[k - 1], window, alive);
    }
    // A run of Ahead pixels may be longer: its length is written as 0.
    // (The kinds are below 32: shifted by 3 within their 16-bit lanes they
    // stay in their bytes.) The peek is kinds | (length & (Ahead - 1)), one
    // ternary logic operation (0xF8: A | (B & C)).
    const __m512i advance = _mm512_and_si512(length, lengths);
    _mm512_storeu_si512(peeks + x, _mm512_ternarylogic_epi32(_mm512_slli_epi16(alive, 3), length, lengths, 0xF8));
    _mm512_storeu_si512(advances + x, advance);
    if (runs != nullptr) {
      // The runs (a kind at the pixel), those of 2 pixels and more (low
      // nibbles of the group steps), 3 and more (high nibbles) and 4 and
      // more (open).
      const DWORD wi = x / 64;
      const std::uint64_t two = ~std::uint64_t{none[0]}, three = ~std::uint64_t{none[1]};
      runs[wi] = _mm512_test_epi8_mask(m0, m0);
      open[wi] = ~std::uint64_t{none[2]};
      constexpr std::uint64_t kLow = 0x0F0F0F0F0F0F0F0F, kHigh = 0xF0F0F0F0F0F0F0F0;
      const std::uint64_t first = _pdep_u64(two, kLow) | _pdep_u64(three, kHigh),
                          second = _pdep_u64(two >> 32, kLow) | _pdep_u64(three >> 32, kHigh);
      std::memcpy(group_steps + 16 * std::size_t{wi}, &first, 8);
      std::memcpy(group_steps + 16 * std::size_t{wi} + 8, &second, 8);
    }
  }
  return x;
}
#pragma GCC diagnostic pop

// The same on processors with 512-bit vectors: the marks and deltas of
// 16 pixels at a time, into *marked the pixels done (those of the last
// whole 16), and the peeks of 64 at a time as far as the marks done
// reach (peek_row_avx512); answers the pixels peeked. Where `runs` is not
// null (rows for the row passes) these peeks look kRunPeekWide pixels
// ahead and give the masks of row_masks_avx2 too, else kRunPeek pixels
// (rows for the token loop, whose runs of 4 pixels and more are mostly
// long ones).
// (The compiler's 512-bit intrinsics start their results from undefined
// values, which it takes for uninitialised reads.)
#pragma GCC diagnostic push
MORVA_IGNORE_UNINITIALIZED
constexpr DWORD kRunPeekWide = 8;
static_assert(kMarksAfter >= kRunPeekWide);
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi2"))) DWORD mark_row_avx512(
    const BYTE* cur, const BYTE* prev, DWORD width, BYTE* marks, BYTE* deltas, BYTE* peeks, BYTE* advances,
    DWORD* marked, std::uint64_t* runs, std::uint64_t* open, BYTE* group_steps) {
  const DWORD whole = width & ~DWORD{15};
  // Each pixel of the row and of the row before is read once: the
  // neighbours are shifted in from the 16 pixels before and after. Before
  // the rows only their margin is read, and after the row before only its
  // margin, by the last 16 (the reads there take the lanes needed alone).
  __m512i left_of = _mm512_maskz_loadu_epi32(0x8000, cur - 64),
          above_left_of = _mm512_maskz_loadu_epi32(0x8000, prev - 64),
          above = whole != 0 ? _mm512_loadu_si512(prev) : _mm512_setzero_si512();
  DWORD x = 0;
  for (; x < whole; x += 16) {
    const BYTE* const after = prev + 4 * std::size_t{x} + 64;
    const __m512i above_next =
        x + 16 < whole ? _mm512_loadu_si512(after) : _mm512_maskz_loadu_epi32(0x0003, after);
    const __m512i v = _mm512_loadu_si512(cur + 4 * std::size_t{x});
    const __m512i left = _mm512_alignr_epi32(v, left_of, 15);
    const __mmask16 k0 = _mm512_cmpeq_epi32_mask(v, left);
    const __mmask16 k1 = _mm512_cmpeq_epi32_mask(v, _mm512_alignr_epi32(above, above_left_of, 15));
    const __mmask16 k2 = _mm512_cmpeq_epi32_mask(v, above);
    const __mmask16 k3 = _mm512_cmpeq_epi32_mask(v, _mm512_alignr_epi32(above_next, above, 1));
    const __mmask16 k4 = _mm512_cmpeq_epi32_mask(v, _mm512_alignr_epi32(above_next, above, 2));
    // The kinds' bits differ: masked adds put them in, one operation each.
    __m128i m = _mm_maskz_mov_epi8(k0, _mm_set1_epi8(1));
    m = _mm_mask_add_epi8(m, k1, m, _mm_set1_epi8(2));
    m = _mm_mask_add_epi8(m, k2, m, _mm_set1_epi8(4));
    m = _mm_mask_add_epi8(m, k3, m, _mm_set1_epi8(8));
    m = _mm_mask_add_epi8(m, k4, m, _mm_set1_epi8(16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(marks + x), m);
    _mm512_storeu_si512(deltas + 4 * std::size_t{x}, _mm512_sub_epi8(v, left));
    left_of = v;
    above_left_of = above;
    above = above_next;
  }
  *marked = whole;
  return runs != nullptr ? peek_row_avx512<kRunPeekWide>(marks, whole, peeks, advances, runs, open, group_steps)
                         : peek_row_avx512<kRunPeek>(marks, whole, peeks, advances, nullptr, nullptr, nullptr);
}
#pragma GCC diagnostic pop

// The codes of 8 pixels, two to a 64-bit lane (the even pixel's code in
// the low half before the odd one's), from each pixel's first entry `f`
// and pair entry `p` (code above, length in the low 8 bits) and their
// joined lengths `counts`; *lengths gets each lane's length in bits.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i joined_pairs_avx2(__m256i f, __m256i p,
                                                                                     __m256i counts,
                                                                                     __m256i* lengths) {
  const __m256i low8 = _mm256_set1_epi32(0xFF), low32 = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m256i codes = _mm256_or_si256(_mm256_sllv_epi32(_mm256_srli_epi32(f, 8), _mm256_and_si256(p, low8)),
                                        _mm256_srli_epi32(p, 8));
  const __m256i odd_counts = _mm256_srli_epi64(counts, 32);
  *lengths = _mm256_add_epi64(_mm256_and_si256(counts, low32), odd_counts);
  return _mm256_or_si256(_mm256_sllv_epi64(_mm256_and_si256(codes, low32), odd_counts), _mm256_srli_epi64(codes, 32));
}

// The literal codes of pixels [0, count) of a 24-bit row's deltas (4 bytes
// a pixel), two pixels to a field: fields[k] holds the codes of pixels 2k
// and 2k + 1 in its low 56 bits and their length in bits above them. The
// codes come from the delta tables (`first` by the first delta with the
// token, `pairs` by the other two), 8 pixels at a time; it stops before
// the first 8 with a code longer than 28 bits, which do not fit the
// 32-bit lanes, and answers the pixels done (a multiple of 8).
__attribute__((target("avx2"))) DWORD pair_literals_avx2(const BYTE* deltas, DWORD count, const std::uint32_t* first,
                                                        const std::uint32_t* pairs, std::uint64_t* fields) {
  const __m256i low8 = _mm256_set1_epi32(0xFF), low16 = _mm256_set1_epi32(0xFFFF), most = _mm256_set1_epi32(28);
  DWORD done = 0;
  for (; done + 8 <= count; done += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + 4 * std::size_t{done}));
    const __m256i f = _mm256_i32gather_epi32(reinterpret_cast<const int*>(first), _mm256_and_si256(d, low8), 4);
    const __m256i p = _mm256_i32gather_epi32(reinterpret_cast<const int*>(pairs),
                                             _mm256_and_si256(_mm256_srli_epi32(d, 8), low16), 4);
    const __m256i counts = _mm256_and_si256(_mm256_add_epi32(f, p), low8);
    const __m256i wide = _mm256_cmpgt_epi32(counts, most);
    if (!_mm256_testz_si256(wide, wide)) break;
    __m256i lengths;
    const __m256i joined = joined_pairs_avx2(f, p, counts, &lengths);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(fields + done / 2),
                        _mm256_or_si256(joined, _mm256_slli_epi64(lengths, 56)));
  }
  return done;
}

// The token starts of a row from pixel `first` on (no pixel covered
// there) into `starts` (by 64-pixel word), from the parse steps of its
// groups of four pixels, sixteen groups a step from any group on; a run
// of 4 pixels or more (`open`) that starts a token is measured on its
// marks where its peek has no length, its kinds and length replacing its
// peek and advance (advance 0 for kShortRuns pixels and more), and
// parsing starts again after it.
__attribute__((target("bmi,bmi2"))) void parse_tokens(const BYTE* group_steps, const std::uint64_t* open,
                                                     const BYTE* marks, DWORD first, DWORD n,
                                                     std::uint64_t* starts, BYTE* peeks, BYTE* advances,
                                                     DWORD* lengths) {
  const DWORD groups = (n + 3) / 4;
  const DWORD words = (n + 63) / 64;
  std::fill(starts, starts + words, std::uint64_t{0});
  DWORD g = first / 4;
  // The step of the group before, shifted to the covered count of the
  // next group: its low 6 bits are that count x 16, the shift that picks
  // the next step's field (a shift takes the low 6 bits of its count
  // alone).
  std::uint64_t covered = 16 * (first % 4);
  // The starts of the 64 pixels from pixel p on, or'ed into their words.
  auto put_starts = [&](DWORD p, std::uint64_t bits) {
    const DWORD wi = p / 64, shift = p % 64;
    starts[wi] |= bits << shift;
    // (bits >> 1) >> (63 - shift) is bits >> (64 - shift), and 0 for no
    // shift.
    if (wi + 1 < words) starts[wi + 1] |= (bits >> 1) >> (63 - shift);
  };
  // The open runs of the 64 pixels from pixel p on.
  auto open_at = [&](DWORD p) {
    const DWORD wi = p / 64, shift = p % 64;
    const std::uint64_t low = open[wi] >> shift;
    return wi + 1 < words ? low | ((open[wi + 1] << 1) << (63 - shift)) : low;
  };
  // A run the peeks left open starts a token at `at`: measured unless
  // its peek knows its length, and parsing starts again after it.
  auto measure_run = [&](DWORD at) {
    DWORD length = advances[at];
    if (length == 0) {
      BYTE alive = marks[at];
      length = 1;
      for (BYTE next; at + length < n && (next = static_cast<BYTE>(alive & marks[at + length])) != 0; ++length)
        alive = next;
      peeks[at] = static_cast<BYTE>(alive << 3);
      advances[at] = static_cast<BYTE>(length < kShortRuns ? length : 0);
      lengths[at] = length;
    }
    const DWORD resume = at + length;
    g = resume >= n ? groups : resume / 4;
    covered = 16 * (resume % 4);
  };
  while (g + 16 <= groups) {
    const std::uint64_t whole = sixteen_group_starts(group_steps + g, covered);
    const std::uint64_t measure = whole & open_at(4 * g);
    if (measure == 0) [[likely]] {
      put_starts(4 * g, whole);
      g += 16;
      continue;
    }
    // The starts up to the first measured run stand.
    const unsigned j = static_cast<unsigned>(std::countr_zero(measure));
    put_starts(4 * g, whole & (~std::uint64_t{0} >> (63 - j)));
    measure_run(4 * g + j);
  }
  while (g < groups) {
    const std::uint64_t step = kParseSteps.step[group_steps[g]] >> (covered & 63);
    const std::uint64_t here = (step >> 8) & 15;
    covered = step;
    const std::uint64_t measure = here & (open[g / 16] >> (4 * (g % 16)));
    if (measure == 0) [[likely]] {
      starts[g / 16] |= here << (4 * (g % 16));
      ++g;
      continue;
    }
    const unsigned j = static_cast<unsigned>(std::countr_zero(measure));
    starts[g / 16] |= (here & ((2u << j) - 1)) << (4 * (g % 16));
    measure_run(4 * g + j);
  }
}

// What the paired token parse works on: a row's group steps, runs of 4
// pixels and more, marks, peeks, advances and measured lengths, and the
// token starts it writes.
struct ParseRow {
  const BYTE* group_steps;
  const std::uint64_t* open;
  const BYTE* marks;
  DWORD n, groups, words;
  std::uint64_t* starts;
  BYTE* peeks;
  BYTE* advances;
  DWORD* lengths;
};

// A parse's next group and the step before it (see parse_tokens).
struct ParseChain {
  DWORD g;
  std::uint64_t covered;
};

// The 64 bits of a row's masks from pixel p on.
inline std::uint64_t row_bits(const ParseRow& r, const std::uint64_t* row, DWORD p) {
  const DWORD wi = p / 64, shift = p % 64;
  const std::uint64_t low = row[wi] >> shift;
  return wi + 1 < r.words ? low | ((row[wi + 1] << 1) << (63 - shift)) : low;
}

// Or's the starts of the 64 pixels from pixel p on into their words.
inline void put_row_starts(const ParseRow& r, DWORD p, std::uint64_t bits) {
  const DWORD wi = p / 64, shift = p % 64;
  r.starts[wi] |= bits << shift;
  if (wi + 1 < r.words) r.starts[wi + 1] |= (bits >> 1) >> (63 - shift);
}

// The length of the run at `at`, measured on its marks where its peek has
// none (its peek, advance and length then written).
[[gnu::noinline]] DWORD measure_row_run(const ParseRow& r, DWORD at) {
  BYTE alive = r.marks[at];
  DWORD length = 1;
  for (BYTE next; at + length < r.n && (next = static_cast<BYTE>(alive & r.marks[at + length])) != 0; ++length)
    alive = next;
  r.peeks[at] = static_cast<BYTE>(alive << 3);
  r.advances[at] = static_cast<BYTE>(length < kShortRuns ? length : 0);
  r.lengths[at] = length;
  return length;
}

// 16 groups of a chain (c.g + 16 <= groups) without a branch on its runs
// of 4 pixels and more: answers the starts of the 64 pixels from 4 x c.g
// on that stand (those up to the first such run that starts a token), and
// moves c on past them (past that run).
[[gnu::always_inline]] inline __attribute__((target("bmi,bmi2"))) std::uint64_t parse_step(const ParseRow& r,
                                                                                       ParseChain& c) {
  std::uint64_t covered = c.covered;
  const std::uint64_t whole = sixteen_group_starts(r.group_steps + c.g, covered);
  const DWORD p = 4 * c.g;
  const std::uint64_t measure = whole & row_bits(r, r.open, p);
  const auto j = static_cast<DWORD>(_tzcnt_u64(measure));  // 64 for none
  DWORD length = r.advances[p + (j & 63)];
  // (Flags and masks in place of branches and selects, which the compiler
  // would turn into branches again.)
  const auto run = static_cast<DWORD>(measure != 0);
  if ((static_cast<DWORD>(length == 0) & run) != 0) [[unlikely]]
    length = measure_row_run(r, p + j);
  // After the run: p + j + length; else p + 64, the same with j = 64 and
  // no length.
  const DWORD next = p + j + (length & (0 - run));
  const std::uint64_t keep = std::uint64_t{run} - 1;  // all ones for no run
  c.covered = (covered & keep) | (16 * std::uint64_t{next % 4} & ~keep);
  // A run to the row end ends the parse (next / 4 could be the last group).
  c.g = (next + 3 * static_cast<DWORD>(next >= r.n)) / 4;
  return whole & _bzhi_u64(~std::uint64_t{0}, j + 1);
}

// The next token start of a chain (the row end when it is done).
inline DWORD next_token_start(const ParseRow& r, const ParseChain& c) {
  return c.g >= r.groups ? r.n : 4 * c.g + static_cast<DWORD>((c.covered & 63) / 16);
}

// Parses group by group from c to the row end.
void finish_parse(const ParseRow& r, ParseChain c) {
  DWORD g = c.g;
  std::uint64_t covered = c.covered;
  while (g < r.groups) {
    const std::uint64_t step = kParseSteps.step[r.group_steps[g]] >> (covered & 63);
    const std::uint64_t here = (step >> 8) & 15;
    covered = step;
    const std::uint64_t measure = here & (r.open[g / 16] >> (4 * (g % 16)));
    if (measure == 0) [[likely]] {
      r.starts[g / 16] |= here << (4 * (g % 16));
      ++g;
      continue;
    }
    const auto j = static_cast<DWORD>(std::countr_zero(measure));
    r.starts[g / 16] |= (here & ((2u << j) - 1)) << (4 * (g % 16));
    const DWORD at = 4 * g + j;
    const DWORD resume = at + (r.advances[at] != 0 ? r.advances[at] : measure_row_run(r, at));
    g = resume >= r.n ? r.groups : resume / 4;
    covered = 16 * (resume % 4);
  }
}

// The pixels below `count` of 64 bits (any count to 64 and above).
inline std::uint64_t below(DWORD count) { return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1; }

// Clears the starts of the pixels [from, to).
void clear_row_starts(const ParseRow& r, DWORD from, DWORD to) {
  for (DWORD p = from; p < to; p = (p | 63) + 1) {
    const DWORD end = std::min(to, (p | 63) + 1);
    r.starts[p / 64] &= ~(below(end - (p & ~DWORD{63})) & ~below(p % 64));
  }
}

// The same as parse_tokens, with the row's halves parsed side by side and
// no branch on the runs of 4 pixels and more: a step of 16 groups keeps
// the starts up to the first such run that starts a token and goes on
// after it, so that no mispredicted branch costs each such run. Each step
// waits on the one before (where it goes on is known only at its end);
// two chains keep the processor busy. The second half is parsed from a
// guess (a token starts at its first pixel), then parsed again from the
// first half's end until the two meet at a token start: from there on the
// guess was right.
__attribute__((target("bmi,bmi2"))) void parse_tokens_paired(const BYTE* group_steps, const std::uint64_t* open,
                                                            const BYTE* marks, DWORD first, DWORD n,
                                                            std::uint64_t* starts, BYTE* peeks, BYTE* advances,
                                                            DWORD* lengths) {
  const DWORD groups = (n + 3) / 4;
  const DWORD words = (n + 63) / 64;
  const DWORD first_word = first / 64, middle_word = (first_word + words) / 2;
  if (middle_word < first_word + 2 || words < middle_word + 3) {
    parse_tokens(group_steps, open, marks, first, n, starts, peeks, advances, lengths);
    return;
  }
  const ParseRow r{group_steps, open, marks, n, groups, words, starts, peeks, advances, lengths};
  std::fill(starts, starts + words, std::uint64_t{0});
  const DWORD middle = 64 * middle_word;
  ParseChain a{first / 4, 16 * std::uint64_t{first % 4}}, b{middle / 4, 0};
  // The first chain's starts from the middle on (pixels middle to
  // middle + 63); its steps start before the middle, and a step from
  // group g < groups - 16 stays inside the row (the middle is 3 words or
  // more before the row end).
  std::uint64_t beyond = 0;
  auto put_first = [&](DWORD p, std::uint64_t bits) {
    const DWORD room = middle - p;  // above 0
    put_row_starts(r, p, bits & below(room));
    if (room < 64) beyond |= bits >> room;
  };
  while (4 * a.g < middle && b.g + 16 <= groups) {
    const DWORD pa = 4 * a.g, pb = 4 * b.g;
    const std::uint64_t from_a = parse_step(r, a);
    const std::uint64_t from_b = parse_step(r, b);
    put_first(pa, from_a);
    put_row_starts(r, pb, from_b);
  }
  while (4 * a.g < middle) {
    const DWORD pa = 4 * a.g;
    put_first(pa, parse_step(r, a));
  }
  while (b.g + 16 <= groups) {
    const DWORD pb = 4 * b.g;
    put_row_starts(r, pb, parse_step(r, b));
  }
  finish_parse(r, b);

  // Where the second half's starts stand from: the first token start of
  // the first chain (from the middle on) that is one of them.
  auto starts_at = [&](DWORD p) { return p < n && ((starts[p / 64] >> (p % 64)) & 1) != 0; };
  const DWORD truth = next_token_start(r, a);  // a token starts there, or the row ends
  const std::uint64_t common = beyond & row_bits(r, starts, middle) & below(truth - middle);
  DWORD from;
  if (common != 0) {
    from = middle + static_cast<DWORD>(std::countr_zero(common));
  } else if (truth >= n || starts_at(truth)) {
    from = truth;
  } else {
    // Parsed again from the first chain's end until the two meet.
    clear_row_starts(r, middle, truth);
    put_row_starts(r, middle, beyond);
    ParseChain c = a;
    for (;;) {
      if (c.g + 16 > groups) {
        clear_row_starts(r, 4 * c.g, n);
        finish_parse(r, c);
        return;
      }
      const DWORD p = 4 * c.g;
      const std::uint64_t guessed = row_bits(r, starts, p);
      const std::uint64_t parsed = parse_step(r, c);
      const std::uint64_t met = parsed & guessed;
      if (met != 0) {
        const DWORD at = p + static_cast<DWORD>(std::countr_zero(met));
        clear_row_starts(r, p, at);
        put_row_starts(r, p, parsed & below(at - p));
        return;
      }
      const DWORD next = next_token_start(r, c);
      clear_row_starts(r, p, next);
      put_row_starts(r, p, parsed);
      if (next >= n || starts_at(next)) return;
    }
  }
  clear_row_starts(r, middle, from);
  put_row_starts(r, middle, beyond & below(from - middle));
}

// By byte, the bit numbers of its set bits, lowest first (the rest 0).
struct SetBits {
  std::uint64_t numbers[256];
};
constexpr SetBits kSetBits = [] {
  SetBits t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned bit = 0, k = 0; bit < 8; ++bit)
      if ((v >> bit) & 1) t.numbers[v] |= std::uint64_t{bit} << (8 * k++);
  return t;
}();

// The pixels of the run tokens, the token starts among `runs` in words
// [from, to), into `list` (which has room for 8 more than the row's
// pixels), a byte of the masks at a time without a branch; answers their
// count.
__attribute__((target("avx2,popcnt"))) DWORD list_runs(const std::uint64_t* starts, const std::uint64_t* runs,
                                                      DWORD from, DWORD to, DWORD* list) {
  DWORD count = 0;
  for (DWORD wi = from; wi < to; ++wi) {
    const std::uint64_t bits = starts[wi] & runs[wi];
    for (unsigned j = 0; j < 8; ++j) {
      const unsigned byte = static_cast<unsigned>(bits >> (8 * j)) & 0xFF;
      const __m256i numbers = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kSetBits.numbers[byte])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(list + count),
                          _mm256_add_epi32(numbers, _mm256_set1_epi32(static_cast<int>(64 * wi + 8 * j))));
      count += static_cast<DWORD>(__builtin_popcount(byte));
    }
  }
  return count;
}

// Steps the reference order (32 x its number in `state`) over the run
// tokens at the pixels `list` (their kinds in `peeks`), writing by pixel
// the position + 1 of each run's first matched kind in the order; answers
// the state after the last. Each step is one load on the one before, so
// the runs are stepped as four chains side by side: the first from
// `state`, each other one from a guess (`state` too), the states it passed
// through kept in `guessed` (one for each run). Then each chain from the
// second on is stepped again from the true state after the one before
// until that meets a state it guessed at the same run: from there on its
// steps were right. The guess is a speed bet only: the result is exact
// whichever way it goes.
DWORD step_orders(const DWORD* list, DWORD count, const BYTE* peeks, unsigned state, BYTE* positions,
                  std::uint16_t* guessed) {
  const OrderSteps& steps = kOrderSteps;
  constexpr DWORD kChains = 4;
  const DWORD part = count / kChains;
  unsigned chain[kChains] = {state, state, state, state};
  auto step = [&](DWORD i, unsigned& s) {
    // The kinds pick the table rows before the state is known, so that a
    // step waits on one load.
    const DWORD at = list[i];
    const unsigned kinds = peeks[at] >> 3;
    const BYTE* const position = steps.position + kinds;
    const std::uint16_t* const next = steps.next + kinds;
    guessed[i] = static_cast<std::uint16_t>(s);
    positions[at] = static_cast<BYTE>(position[s] + 1);
    s = next[s];
  };
  for (DWORD i = 0; i < part; ++i) {
    step(i, chain[0]);
    step(part + i, chain[1]);
    step(2 * part + i, chain[2]);
    step(3 * part + i, chain[3]);
  }
  for (DWORD i = kChains * part; i < count; ++i) step(i, chain[kChains - 1]);
  unsigned truth = chain[0];
  for (DWORD k = 1; k < kChains; ++k) {
    const DWORD end = k + 1 < kChains ? (k + 1) * part : count;
    DWORD i = k * part;
    for (; i < end && truth != guessed[i]; ++i) {
      const DWORD at = list[i];
      const unsigned kinds = peeks[at] >> 3;
      positions[at] = static_cast<BYTE>(steps.position[truth + kinds] + 1);
      truth = steps.next[truth + kinds];
    }
    if (i < end) truth = chain[k];
  }
  return truth;
}

#ifdef MORVA_ROW_VECTORS
// By 32 x order + set of matched kinds, the step of a run as
// step_orders_wide takes it: the next state (OrderSteps::next), and the
// run token's byte in its list, the kinds in the low 5 bits and above them
// the position + 1 of the first matched kind in the order. (One table, so
// that one register reaches both.)
struct OrderMarks {
  std::uint16_t next[120 * 32];
  BYTE mark[120 * 32];
};
constexpr OrderMarks kOrderMarks = [] {
  OrderMarks t{};
  for (unsigned i = 0; i < 120 * 32; ++i) {
    t.next[i] = kOrderSteps.next[i];
    t.mark[i] = static_cast<BYTE>((i % 32) | (kOrderSteps.position[i] + 1) << 5);
  }
  return t;
}();

// The same as step_orders over a list of the run tokens' kinds, one byte
// each (the list is readable and writable 64 bytes past `count`), each
// replaced by its byte of kOrderMarks: six chains side by side, the
// states of the first kGuessesKept steps of each kept for the check.
__attribute__((target("bmi,bmi2"))) DWORD step_orders_wide(BYTE* list, DWORD count, unsigned state,
                                                          std::uint16_t* guessed) {
  constexpr DWORD kChains = 6, kGuessesKept = 32;
  const OrderMarks* table = &kOrderMarks;
  const std::size_t part = count / kChains;
  const std::size_t kept = std::min<std::size_t>(part, kGuessesKept);
  // (States as wide as addresses, so that no step widens one.)
  std::size_t s0 = state, s1 = state, s2 = state, s3 = state, s4 = state, s5 = state;
  auto step = [&](BYTE* at, std::size_t& s) {
    s += *at;
    *at = table->mark[s];
    s = table->next[s];
  };
  BYTE* p = list;
  BYTE* q = list + 3 * part;
  std::uint16_t* g = guessed;
  for (std::size_t i = 0; i < kept; ++i, ++p, ++q, ++g) {
    g[0] = static_cast<std::uint16_t>(s0);
    g[part] = static_cast<std::uint16_t>(s1);
    g[2 * part] = static_cast<std::uint16_t>(s2);
    g[3 * part] = static_cast<std::uint16_t>(s3);
    g[4 * part] = static_cast<std::uint16_t>(s4);
    g[5 * part] = static_cast<std::uint16_t>(s5);
    step(p, s0);
    step(p + part, s1);
    step(p + 2 * part, s2);
    step(q, s3);
    step(p + 4 * part, s4);
    step(q + 2 * part, s5);
  }
  for (BYTE* const end = list + part; p < end; ++p, ++q) {
    step(p, s0);
    step(p + part, s1);
    step(p + 2 * part, s2);
    step(q, s3);
    step(p + 4 * part, s4);
    step(q + 2 * part, s5);
  }
  for (std::size_t i = kChains * part; i < count; ++i) step(list + i, s5);
  const std::size_t chain[kChains] = {s0, s1, s2, s3, s4, s5};
  std::size_t truth = s0;
  for (DWORD k = 1; k < kChains; ++k) {
    const std::size_t end = k + 1 < kChains ? (k + 1) * part : count, checked = k * part + kept;
    std::size_t i = k * part;
    for (; i < end && !(i < checked && truth == guessed[i]); ++i) {
      truth += list[i] & 31;
      list[i] = table->mark[truth];
      truth = table->next[truth];
    }
    if (i < end) truth = chain[k];
  }
  return static_cast<DWORD>(truth);
}

// The kinds of the run tokens of a row (token starts among `runs`) in
// order, from their peeks, into `list` (written up to 64 bytes past the
// last); answers their count.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) DWORD list_run_kinds(const std::uint64_t* starts,
                                                                                  const std::uint64_t* runs,
                                                                                  const BYTE* peeks, DWORD words,
                                                                                  BYTE* list) {
  const __m512i kind_bits = _mm512_set1_epi8(31);
  DWORD count = 0;
  for (DWORD wi = 0; wi < words; ++wi) {
    const std::uint64_t bits = starts[wi] & runs[wi];
    const __m512i kinds = _mm512_and_si512(_mm512_srli_epi16(_mm512_loadu_si512(peeks + 64 * std::size_t{wi}), 3),
                                           kind_bits);
    _mm512_storeu_si512(list + count, _mm512_maskz_compress_epi8(bits, kinds));
    count += static_cast<DWORD>(std::popcount(bits));
  }
  return count;
}

// The positions + 1 of the run tokens from the list step_orders_wide
// made, spread back to their pixels (0 at every other pixel).
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) void spread_run_positions(
    const std::uint64_t* starts, const std::uint64_t* runs, const BYTE* list, DWORD words, BYTE* positions) {
  const __m512i position_bits = _mm512_set1_epi8(7);
  DWORD count = 0;
  for (DWORD wi = 0; wi < words; ++wi) {
    const std::uint64_t bits = starts[wi] & runs[wi];
    const __m512i marks = _mm512_and_si512(_mm512_srli_epi16(_mm512_loadu_si512(list + count), 5), position_bits);
    _mm512_storeu_si512(positions + 64 * std::size_t{wi}, _mm512_maskz_expand_epi8(bits, marks));
    count += static_cast<DWORD>(std::popcount(bits));
  }
}
#endif

// The literals among the peeks [from, to) (below 8), and the runs of 4
// pixels and more (kinds and no length, or a length of 4 or more); the
// peeks are readable to a multiple of 32 past `to`.
__attribute__((target("avx2,popcnt"))) void count_peeks_avx2(const BYTE* peeks, DWORD from, DWORD to, LONG* literals,
                                                            DWORD* open) {
  const __m256i kinds = _mm256_set1_epi8(static_cast<char>(0xF8)), low = _mm256_set1_epi8(7),
                four = _mm256_set1_epi8(4), zero = _mm256_setzero_si256();
  LONG literal_count = 0;
  DWORD open_count = 0;
  for (DWORD x = from; x < to; x += 32) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(peeks + x));
    const auto literal =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(p, kinds), zero)));
    const __m256i length = _mm256_and_si256(p, low);
    const auto no_length = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(length, zero), _mm256_cmpeq_epi8(_mm256_and_si256(p, four), four))));
    const std::uint32_t inside = to - x >= 32 ? ~0u : (1u << (to - x)) - 1;
    literal_count += __builtin_popcount(literal & inside);
    open_count += static_cast<DWORD>(__builtin_popcount(no_length & ~literal & inside));
  }
  *literals = literal_count;
  *open = open_count;
}

// The masks of 64-pixel words of a row from its peeks (readable up to the
// last whole word): the pixels that start a run if they start a token, and
// those whose run the row loop measures; and by four pixels the index of
// their step in kParseSteps (whose runs cover the next pixel, low nibble,
// and the next two, high nibble; measured runs cover both).
__attribute__((target("avx2"))) void row_masks_avx2(const BYTE* peeks, DWORD words, std::uint64_t* runs,
                                                    std::uint64_t* measured, BYTE* group_steps) {
  const __m256i kinds = _mm256_set1_epi8(static_cast<char>(0xF8)), low = _mm256_set1_epi8(7),
                zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1), three = _mm256_set1_epi8(3),
                sixteen = _mm256_set1_epi8(16), weights = _mm256_set1_epi32(0x08040201),
                pairs = _mm256_set1_epi16(1),
                first_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                               12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (DWORD i = 0; i < words; ++i) {
    std::uint64_t run_bits = 0, open_bits = 0;
    for (int half = 0; half < 2; ++half) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(peeks + 64 * std::size_t{i} + 32 * half));
      const __m256i literal = _mm256_cmpeq_epi8(_mm256_and_si256(p, kinds), zero);
      const __m256i length = _mm256_and_si256(p, low);
      const __m256i open = _mm256_andnot_si256(literal, _mm256_cmpeq_epi8(length, zero));
      const __m256i longer = _mm256_andnot_si256(_mm256_or_si256(literal, _mm256_cmpeq_epi8(length, one)), one);
      const __m256i longest = _mm256_and_si256(
          _mm256_or_si256(open, _mm256_andnot_si256(literal, _mm256_cmpeq_epi8(length, three))), sixteen);
      // 1, 17 or 0 a pixel, weighted 1, 2, 4, 8 over four pixels.
      const __m256i sums =
          _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_or_si256(longer, longest), weights), pairs);
      const __m256i bytes = _mm256_shuffle_epi8(sums, first_bytes);
      const std::uint32_t lo = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 0)),
                          hi = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 4));
      std::memcpy(group_steps + 16 * std::size_t{i} + 8 * half, &lo, 4);
      std::memcpy(group_steps + 16 * std::size_t{i} + 8 * half + 4, &hi, 4);
      const int shift = 32 * half;
      run_bits |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(literal))} << shift;
      open_bits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(open))} << shift;
    }
    runs[i] = run_bits;
    measured[i] = open_bits;
  }
}

// The codes of the pixels [from, to) of a 24-bit row, from 8-pixel blocks
// starting at `from` (a multiple of 8), put four or two pixels at a time.
// A pixel that equals no reference is a literal; a run starts where the
// order pass left its kind's position + 1 in `positions` (0 elsewhere: no
// bits), its token index one less after a run (`marks` has a byte before
// the row), its length the pixel's advance. The codes come from
// `codes_table` (PixelCodes of the mode) and, for a literal's second and
// third deltas, from `pairs`. Pixels at and past `to` give no bits. Stops
// before the first block that holds a literal code longer than 28 bits or
// a long run (advance 0) and answers its start, else the first block
// start at or past `to`; adds the run tokens of index 1 to *index_ones.
__attribute__((target("avx2,bmi,bmi2"))) DWORD emit_row_avx2(const BYTE* marks, const BYTE* deltas,
                                                             const BYTE* positions, const BYTE* advances, DWORD from,
                                                             DWORD to, const std::uint32_t* pairs,
                                                             const std::uint32_t* codes_table,
                                                             UncheckedBitWriter& writer, std::uint32_t* index_ones) {
  // The writer in locals: its output might alias it.
  UncheckedBitWriter w = writer;
  const __m256i low8 = _mm256_set1_epi32(0xFF), low16 = _mm256_set1_epi32(0xFFFF),
                most = _mm256_set1_epi32(28), zero = _mm256_setzero_si256(),
                one = _mm256_set1_epi32(1), lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                most_put = _mm256_set1_epi64x(kMostBitsAPut), no_bits = _mm256_set1_epi32(256);
  __m256i ones = zero;
  DWORD x = from;
  for (; x < to; x += 8) {
    const __m256i m = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(marks + x)));
    const __m256i before = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(marks + x - 1)));
    const __m256i position = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(positions + x)));
    const __m256i length = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(advances + x)));
    // Lanes inside the row; literals and run tokens among them.
    const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(to - x)), lanes);
    const __m256i literal = _mm256_and_si256(inside, _mm256_cmpeq_epi32(m, zero));
    const __m256i run = _mm256_andnot_si256(_mm256_cmpeq_epi32(position, zero), inside);
    if (!_mm256_testz_si256(run, _mm256_cmpeq_epi32(length, zero))) break;
    // One look-up gives a run's code, or a literal's token and first
    // delta; literals look their other two deltas up as a pair (0, no
    // bits, for the others).
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + 4 * std::size_t{x}));
    const __m256i index =
        _mm256_add_epi32(_mm256_sub_epi32(position, one), _mm256_srli_epi32(_mm256_cmpeq_epi32(before, zero), 31));
    const __m256i run_index = _mm256_and_si256(
        run, _mm256_add_epi32(_mm256_slli_epi32(index, 8), _mm256_add_epi32(length, _mm256_set1_epi32(256))));
    const __m256i entry_index = _mm256_blendv_epi8(_mm256_or_si256(run_index, _mm256_andnot_si256(run, no_bits)),
                                                   _mm256_and_si256(d, low8), literal);
    const __m256i f = _mm256_i32gather_epi32(reinterpret_cast<const int*>(codes_table), entry_index, 4);
    const __m256i p = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(pairs),
                                                  _mm256_and_si256(_mm256_srli_epi32(d, 8), low16), literal, 4);
    const __m256i counts = _mm256_and_si256(_mm256_add_epi32(f, p), low8);
    const __m256i wide = _mm256_cmpgt_epi32(counts, most);
    if (!_mm256_testz_si256(wide, wide)) break;
    ones = _mm256_sub_epi32(ones, _mm256_and_si256(run, _mm256_cmpeq_epi32(index, one)));
    __m256i lengths;
    const __m256i joined = joined_pairs_avx2(f, p, counts, &lengths);
    // Four pixels to a put where their codes fit one.
    const __m256i next_lengths = _mm256_srli_si256(lengths, 8);
    const __m256i quads = _mm256_or_si256(_mm256_sllv_epi64(joined, next_lengths), _mm256_srli_si256(joined, 8));
    const __m256i quad_lengths = _mm256_add_epi64(lengths, next_lengths);
    alignas(32) std::uint64_t fields[4], bits[4];
    if ((_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(quad_lengths, most_put))) & 5) == 0) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(fields), quads);
      _mm256_store_si256(reinterpret_cast<__m256i*>(bits), quad_lengths);
      w.put(fields[0], static_cast<int>(bits[0]));
      w.put(fields[2], static_cast<int>(bits[2]));
    } else {
      _mm256_store_si256(reinterpret_cast<__m256i*>(fields), joined);
      _mm256_store_si256(reinterpret_cast<__m256i*>(bits), lengths);
      for (int k = 0; k < 4; ++k) w.put(fields[k], static_cast<int>(bits[k]));
    }
  }
  alignas(32) std::uint32_t counted[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(counted), ones);
  for (std::uint32_t c : counted) *index_ones += c;
  writer = w;
  return x;
}

// (The compiler's 512-bit intrinsics start their results from undefined
// values, which it takes for uninitialised reads.)
#pragma GCC diagnostic push
MORVA_IGNORE_UNINITIALIZED
// The constants of the 512-bit row coder (emit_row_avx512, put_literals_avx512).
struct EmitConstants {
  __m512i low8, low16, low6, most, thirty_one, no_word, last_lane;
  __m256i byte_pairs;
  __m128i one_byte, two_bytes;
};

// The look-ups of the block of 16 pixels at x (`f` the token with the
// first delta or the run, `p` the other two deltas of a literal) and its
// run tokens of index 1 (`ones`), or false for a block with a long run.
[[gnu::always_inline]] inline
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt"))) bool
block_lookups_avx512(const BYTE* marks, const BYTE* deltas, const BYTE* positions, const BYTE* advances, DWORD x,
                     DWORD to, const std::uint32_t* pairs, const std::uint32_t* codes_table,
                     const EmitConstants& k, __m512i* f, __m512i* p, std::uint32_t* ones) {
  const __m512i zero = _mm512_setzero_si512();
  // The pixels' bytes are tested and joined as bytes, and widened once.
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + x));
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + x - 1));
  const __m128i position = _mm_loadu_si128(reinterpret_cast<const __m128i*>(positions + x));
  const __m128i length = _mm_loadu_si128(reinterpret_cast<const __m128i*>(advances + x));
  // Lanes inside the row; literals and run tokens among them.
  const __mmask16 inside = to - x >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << (to - x)) - 1);
  const __mmask16 literal = _mm_mask_testn_epi8_mask(inside, m, m);
  const __mmask16 run = _mm_mask_test_epi8_mask(inside, position, position);
  if (_mm_mask_testn_epi8_mask(run, length, length) != 0) return false;
  const __m512i d = _mm512_loadu_si512(deltas + 4 * std::size_t{x});
  // A run token's index + 1: its position, one more after a literal;
  // the run's code is at 256 x that + its length, no bits at 256.
  const __m128i index_one_more =
      _mm_mask_add_epi8(position, _mm_testn_epi8_mask(before, before), position, k.one_byte);
  const __m256i run_words = _mm256_permutex2var_epi8(
      _mm256_castsi128_si256(_mm_maskz_mov_epi8(run, length)), k.byte_pairs,
      _mm256_castsi128_si256(_mm_mask_mov_epi8(k.one_byte, run, index_one_more)));
  const __m512i entry_index =
      _mm512_mask_blend_epi32(literal, _mm512_cvtepu16_epi32(run_words), _mm512_and_si512(d, k.low8));
  *f = _mm512_i32gather_epi32(entry_index, codes_table, 4);
  *p = _mm512_mask_i32gather_epi32(zero, literal, _mm512_and_si512(_mm512_srli_epi32(d, 8), k.low16), pairs, 4);
  *ones = static_cast<std::uint32_t>(__builtin_popcount(_mm_mask_cmpeq_epi8_mask(run, index_one_more, k.two_bytes)));
  return true;
}

// The codes of a block from its look-ups, each at the top of its lane
// (`top`) with its length (`counts`), or false for a block that holds a
// literal code longer than 28 bits.
[[gnu::always_inline]] inline
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt"))) bool
block_codes_avx512(__m512i f, __m512i p, const EmitConstants& k, __m512i* top, __m512i* counts) {
  *counts = _mm512_and_si512(_mm512_add_epi32(f, p), k.low6);
  if (_mm512_cmpgt_epi32_mask(*counts, k.most) != 0) return false;
  // (The funnel shift counts modulo 32: the first code's length, below
  // 32, is the low bits of its entry.)
  *top = _mm512_ternarylogic_epi32(
      f, k.low6, _mm512_shrdv_epi32(_mm512_andnot_si512(k.low6, p), _mm512_setzero_si512(), f), 0xBA);
  return true;
}

// The 16 codes of block_codes_avx512 as one bit string (`string`, its
// first bit the top of its first 32-bit lane) of `*bits` bits.
[[gnu::always_inline]] inline
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt"))) void
block_string_avx512(__m512i top, __m512i counts, const EmitConstants& k, __m512i* string, std::uint64_t* bits) {
  const __m512i zero = _mm512_setzero_si512();
  // The 16 codes packed into one bit string of at most 448 bits by
  // vectors, no put a code: a code starts after the lengths before it, in
  // the 32-bit word of its start, and may run on into the next word
  // (`tails`, only the last code starting in a word). The codes that start
  // in one word have no bit in common there: a running exclusive or over
  // the codes, taken at each word's last code, less the one taken at the
  // word before's, leaves that word's codes alone.
  __m512i ends = _mm512_add_epi32(counts, _mm512_alignr_epi32(counts, zero, 15));
  ends = _mm512_add_epi32(ends, _mm512_alignr_epi32(ends, zero, 14));
  ends = _mm512_add_epi32(ends, _mm512_alignr_epi32(ends, zero, 12));
  ends = _mm512_add_epi32(ends, _mm512_alignr_epi32(ends, zero, 8));
  const __m512i starts = _mm512_sub_epi32(ends, counts);
  const __m512i words = _mm512_srli_epi32(starts, 5), offsets = _mm512_and_si512(starts, k.thirty_one);
  const __m512i heads = _mm512_srlv_epi32(top, offsets);
  const __m512i tails = _mm512_shrdv_epi32(zero, top, offsets);
  __m512i running = _mm512_xor_si512(heads, _mm512_alignr_epi32(heads, zero, 15));
  running = _mm512_xor_si512(running, _mm512_alignr_epi32(running, zero, 14));
  running = _mm512_xor_si512(running, _mm512_alignr_epi32(running, zero, 12));
  running = _mm512_xor_si512(running, _mm512_alignr_epi32(running, zero, 8));
  const __mmask16 last_in_word = _mm512_cmpneq_epi32_mask(words, _mm512_alignr_epi32(k.no_word, words, 1));
  const __m512i at_last =
      _mm512_mask_compress_epi32(_mm512_permutexvar_epi32(k.last_lane, running), last_in_word, running);
  const __m512i spills = _mm512_maskz_compress_epi32(last_in_word, tails);
  *string = _mm512_ternarylogic_epi32(at_last, _mm512_alignr_epi32(at_last, zero, 15),
                                      _mm512_alignr_epi32(spills, zero, 15), 0xBE);
  *bits = static_cast<std::uint32_t>(_mm_extract_epi32(_mm512_extracti32x4_epi32(ends, 3), 3));
}

// Stores a bit string of block_string_avx512 (`bits` bits) after the
// writer's pending bits: the string moves on by their count (a funnel
// shift of each 32-bit lane with the one before), and the bits of the last
// byte begun stay pending, read back. Only the bytes the bits reach are
// stored unless `whole` (the room holds 64 bytes).
[[gnu::always_inline]] inline
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt"))) void
store_string_avx512(__m512i string, std::uint64_t bits, bool whole, UncheckedBitWriter& w) {
  const __m512i byte_order = _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
  const auto pending_bits = static_cast<std::uint64_t>(w.nbits);
  const __m512i held = _mm512_set1_epi32(static_cast<int>(w.acc & ((std::uint64_t{1} << pending_bits) - 1)));
  const __m512i count = _mm512_set1_epi32(static_cast<int>(pending_bits));
  const __m512i moved = _mm512_shrdv_epi32(string, _mm512_alignr_epi32(string, held, 15), count);
  const __m512i bytes = _mm512_shuffle_epi8(moved, byte_order);
  const std::uint64_t total = pending_bits + bits;
  if (whole) {
    _mm512_storeu_si512(w.at, bytes);
  } else {
    _mm512_mask_storeu_epi8(w.at, _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(total / 8 + 1)), bytes);
  }
  w.at += total >> 3;
  w.nbits = total & 7;
  w.acc = static_cast<std::uint64_t>(w.at[0] >> (8 - w.nbits));
}

// The constants of the 512-bit row coder.
[[gnu::always_inline]] inline
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt")))
EmitConstants emit_constants() {
  EmitConstants k;
  k.low8 = _mm512_set1_epi32(0xFF);
  k.low16 = _mm512_set1_epi32(0xFFFF);
  k.low6 = _mm512_set1_epi32(63);
  k.most = _mm512_set1_epi32(28);
  k.thirty_one = _mm512_set1_epi32(31);
  k.no_word = _mm512_set1_epi32(-1);
  k.last_lane = _mm512_set1_epi32(15);
  // Bytes 0-15 of one vector and of another by turns.
  k.byte_pairs = _mm256_setr_epi8(0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 8, 40, 9, 41, 10, 42, 11, 43,
                                  12, 44, 13, 45, 14, 46, 15, 47);
  k.one_byte = _mm_set1_epi8(1);
  k.two_bytes = _mm_set1_epi8(2);
  return k;
}

// The same on processors with 512-bit vectors, 16 pixels a block (starting
// at `from`, a multiple of 8), from tables whose codes are at the top of
// their entries (kLeftPixelCodes of the mode, left_pair_codes): stops
// before the first block that holds a literal code longer than 28 bits or
// a long run and answers its start. `positions` and `advances` are
// readable 16 bytes past the last block start before `to`, `deltas` 64.
// A block's codes leave in one 64-byte store, which the room of the
// unchecked writer holds while 16 pixels or more are left (at 28 bits a
// pixel or fewer); the last block stores only the bytes it reaches. Four
// blocks are in hand at a time (the look-ups of one, the codes of the one
// before, the bit string of the one before that and the store of the one
// before that), so that the processor finds work that need not wait while
// each block waits on its look-ups and its scans.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt"))) DWORD emit_row_avx512(
    const BYTE* marks, const BYTE* deltas, const BYTE* positions, const BYTE* advances, DWORD from, DWORD to,
    const std::uint32_t* pairs, const std::uint32_t* codes_table, UncheckedBitWriter& writer,
    std::uint32_t* index_ones) {
  UncheckedBitWriter w = writer;
  EmitConstants k = emit_constants();
  // The constants stay in registers: the compiler would otherwise make
  // some again in every block, each a vector instruction.
  asm("" : "+v"(k.low8), "+v"(k.low16), "+v"(k.low6), "+v"(k.most));
  asm("" : "+v"(k.thirty_one), "+v"(k.no_word), "+v"(k.last_lane));
  std::uint32_t index_one_count = 0;
  DWORD x = from;
  // The blocks at x (string), x + 16 (codes) and x + 32 (look-ups), each
  // in hand while the ones before are (a block after one that failed is
  // not).
  __m512i string, top, counts, f, p;
  std::uint64_t bits;
  std::uint32_t ones;
  if (!(x < to && block_lookups_avx512(marks, deltas, positions, advances, x, to, pairs, codes_table, k, &f, &p,
                                       &ones) &&
        block_codes_avx512(f, p, k, &top, &counts))) {
    writer = w;
    return x;
  }
  index_one_count += ones;
  block_string_avx512(top, counts, k, &string, &bits);
  bool have_codes = x + 16 < to && block_lookups_avx512(marks, deltas, positions, advances, x + 16, to, pairs,
                                                        codes_table, k, &f, &p, &ones) &&
                    block_codes_avx512(f, p, k, &top, &counts);
  if (have_codes) index_one_count += ones;
  bool have_lookups = have_codes && x + 32 < to &&
                      block_lookups_avx512(marks, deltas, positions, advances, x + 32, to, pairs, codes_table, k,
                                           &f, &p, &ones);
  for (;;) {
    __m512i next_string, next_top, next_counts, next_f, next_p;
    std::uint64_t next_bits;
    std::uint32_t next_ones;
    bool next_codes = false, next_lookups = false;
    if (have_codes) block_string_avx512(top, counts, k, &next_string, &next_bits);
    if (have_lookups) {
      next_codes = block_codes_avx512(f, p, k, &next_top, &next_counts);
      if (next_codes) {
        index_one_count += ones;
        next_lookups = x + 48 < to && block_lookups_avx512(marks, deltas, positions, advances, x + 48, to, pairs,
                                                           codes_table, k, &next_f, &next_p, &next_ones);
      }
    }
    store_string_avx512(string, bits, to - x >= 16, w);
    x += 16;
    if (!have_codes) break;
    string = next_string;
    bits = next_bits;
    have_codes = next_codes;
    top = next_top;
    counts = next_counts;
    have_lookups = next_lookups;
    f = next_f;
    p = next_p;
    ones = next_ones;
  }
  *index_ones += index_one_count;
  writer = w;
  return x;
}

// The codes of `count` literals (a multiple of 16) from a 24-bit row's
// deltas (4 bytes a pixel) put by vectors as emit_row_avx512 puts them, 16
// a block, from the tables of emit_row_avx512 (`first` its pixel codes of
// the mode); stops before the first block with a code longer than 28 bits
// and answers the literals done. The room of the unchecked writer holds
// 64 bytes at every block.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt"))) DWORD
put_literals_avx512(const BYTE* deltas, DWORD count, const std::uint32_t* pairs, const std::uint32_t* first,
                    UncheckedBitWriter& writer) {
  UncheckedBitWriter w = writer;
  EmitConstants k = emit_constants();
  asm("" : "+v"(k.low8), "+v"(k.low16), "+v"(k.low6), "+v"(k.most));
  asm("" : "+v"(k.thirty_one), "+v"(k.no_word), "+v"(k.last_lane));
  DWORD done = 0;
  for (; done < count; done += 16) {
    const __m512i d = _mm512_loadu_si512(deltas + 4 * std::size_t{done});
    const __m512i f = _mm512_i32gather_epi32(_mm512_and_si512(d, k.low8), first, 4);
    const __m512i p = _mm512_i32gather_epi32(_mm512_and_si512(_mm512_srli_epi32(d, 8), k.low16), pairs, 4);
    __m512i top, counts, string;
    std::uint64_t bits;
    if (!block_codes_avx512(f, p, k, &top, &counts)) break;
    block_string_avx512(top, counts, k, &string, &bits);
    store_string_avx512(string, bits, true, w);
  }
  writer = w;
  return done;
}
#pragma GCC diagnostic pop
#endif

// The steps the processor runs: 0 those for any processor, 1 also those
// built for 256-bit vectors, 2 also those built for 512-bit vectors (with
// the byte permutes and funnel shifts); and the ones coders created from
// now on use.
int VectorsOfProcessor() {
#ifdef MORVA_ROW_VECTORS
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2") || !__builtin_cpu_supports("popcnt"))
    return 0;
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                 __builtin_cpu_supports("avx512vbmi2")
             ? 2
             : 1;
#else
  return 0;
#endif
}
std::atomic<int> g_vectors_wanted{2};
int VectorsToUse() { return std::min(VectorsOfProcessor(), g_vectors_wanted.load(std::memory_order_relaxed)); }

}  // namespace

int RunLengthCoder_LimitVectors(int most) {
  g_vectors_wanted.store(std::clamp(most, 0, 2), std::memory_order_relaxed);
  return VectorsOfProcessor();
}

struct RunLengthCoder {
  DWORD width = 0, height = 0, rows_done = 0;
  DWORD pixel_size = 1;  // bytes a pixel in the row buffers
  DWORD in_size = 1;     // bytes a pixel in the caller's rows
  bool bgr = false;      // the caller's 24-bit pixels come blue first
  DWORD components = 1;  // delta codes of a literal
  BYTE fill = 0;
  BYTE* buffers = nullptr;
  BYTE* cur = nullptr;   // first pixel of the current row
  BYTE* prev = nullptr;  // first pixel of the previous row
  BYTE* marks_block = nullptr;  // a zero byte, then `matched`
  BYTE* matched = nullptr;  // by pixel of the row: bit k set when it equals its reference of kind k;
                            // kMarksAfter zero bytes follow the row
  // By pixel: the pixels of its token in the low 3 bits, and above them
  // the kinds matched over that run (kinds x 8 + length): 1 and no kinds
  // for a literal, a run's length below kRunPeek (below kRunPeekWide where
  // the 512-bit marks peeked), or 0 for a run that
  // may be longer or reaches the row end (the row loop measures those).
  // kMarksAfter literals follow the row.
  BYTE* peeked = nullptr;
  // By pixel: the low 3 bits of its peek alone, the step of the row loop
  // that waits on it.
  BYTE* advances = nullptr;
  BYTE* deltas = nullptr;   // by byte of the row: the byte less the left neighbour's
  // The passes of 24-bit rows on processors with 256-bit vectors: by
  // 64-pixel word the masks of row_masks_avx2 (two arrays) and the pixels
  // that start a token; by four pixels their parse step; by pixel the
  // position + 1 of a run token's kind in the order (0 where no run token
  // starts) and the length of each measured run.
  std::uint64_t* row_masks = nullptr;
  std::uint64_t* token_starts = nullptr;
  BYTE* group_steps = nullptr;
  BYTE* run_positions = nullptr;
  DWORD* measured_length = nullptr;
  DWORD* run_list = nullptr;  // the pixels of the row's run tokens, in order
  std::uint16_t* guessed_states = nullptr;  // see step_orders
  DWORD masked_words = 0;  // the words of the row's masks the marks gave
  // Whether this coder uses the builds of the steps for processors with
  // 256-bit vectors, and those for processors with 512-bit vectors.
  bool vectors = false;
  bool wide_vectors = false;
  // The passes pay where literals and short runs mix, as in photos; noise
  // (nearly all literals), pictures of long runs and patterns of short runs
  // (few literals) go faster through the token loop. The row before
  // decides.
  bool token_loop = true;

  BitWriter bits;
  bool broken = false;

  int mode = 0;
  BYTE order[5] = {};
  int order_id = -1;  // the order's number among the 120 when known
  bool shifted = false;  // the token before was a run ending off a 17057 boundary
  LONG balance = 0;
  bool pending = false;
  BYTE pending_kind = 0;
  std::uint64_t pending_length = 0;

  ~RunLengthCoder() {
    delete[] buffers;
    delete[] marks_block;
    delete[] peeked;
    delete[] advances;
    delete[] deltas;
    delete[] row_masks;
    delete[] token_starts;
    delete[] group_steps;
    delete[] run_positions;
    delete[] measured_length;
    delete[] run_list;
    delete[] guessed_states;
  }

  static std::uint32_t load4(const BYTE* b) {
    std::uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }

  void move_to_front(int position) {
    const BYTE kind = order[position];
    std::memmove(order + 1, order, static_cast<std::size_t>(position));
    order[0] = kind;
  }

  // Writes the run tokens; `shift` and `bal` are the coder's shifted flag
  // and balance, kept by the caller.
  template <class Writer>
  void write_run(Writer& w, BYTE kind, std::uint64_t length, bool& shift, LONG& bal) {
    int position = 0;
    while (order[position] != kind) ++position;
    int index = position + 1;
    if (shift) --index;
    if (index < 1) {  // cannot happen: a run never follows one of its own kind
      broken = true;
      return;
    }
    DWORD last = 0;
    for (bool first = true; length > 0; first = false) {
      last = static_cast<DWORD>(std::min<std::uint64_t>(length, kRunLengthMaxRun));
      const int token = first ? index : 1;
      const BitCode t = kTokenCodes[token][mode];
      const LengthCode& code = kLengthCodes[last < 162 ? kLengthIndex.index[last] : last <= 673 ? 12 : 13];
      // Token (at most 5 bits), length code (6) and extra bits (14): one put.
      const int count = t.length + code.code.length + code.extra_bits;
      const std::uint32_t field = (((t.bits << code.code.length) | code.code.bits) << code.extra_bits) |
                                  (last - code.first);
      w.put(field, count);
      if (token == 1) ++bal;
      if (first) move_to_front(position);
      length -= last;
    }
    shift = last != kRunLengthMaxRun;
  }

  // A run the row before ended on goes on into this row: it grows by the
  // run at the row's start and is written once it ends here. Answers where
  // the row's coding goes on.
  template <class Writer>
  MORVA_ROW_CODER_INLINE DWORD continue_pending_run(Writer& w, bool& shift, LONG& bal) {
    const DWORD more = run_of(pending_kind, 0);
    pending_length += more;
    if (more == width) return width;
    pending = false;
    write_run(w, pending_kind, pending_length, shift, bal);
    return more;
  }

  // Marks for each pixel of the row the references it equals, bit k for
  // the reference kind k: a pixel equal to none is a literal, and a run of
  // one kind lasts while its bit is set. Comparing whole rows at a time
  // lets the compiler do many pixels at once.
  template <DWORD PS>
  MORVA_ROW_CODER_INLINE void find_matches(std::ptrdiff_t from = 0) {
    BYTE* __restrict m = matched;
    const std::ptrdiff_t n = width;
    const BYTE* __restrict c = cur;
    const BYTE* __restrict a = prev;
    if constexpr (PS == 1) {
      for (std::ptrdiff_t x = from; x < n; ++x) {
        const BYTE v = c[x];
        m[x] = static_cast<BYTE>((v == c[x - 1]) | (v == a[x - 1]) << 1 | (v == a[x]) << 2 | (v == a[x + 1]) << 3 |
                                 (v == c[x - 8]) << 4);
      }
    } else {
      for (std::ptrdiff_t x = from; x < n; ++x) {
        const std::uint32_t v = load4(c + 4 * x);
        m[x] = static_cast<BYTE>((v == load4(c + 4 * x - 4)) | (v == load4(a + 4 * x - 4)) << 1 |
                                 (v == load4(a + 4 * x)) << 2 | (v == load4(a + 4 * x + 4)) << 3 |
                                 (v == load4(a + 4 * x + 8)) << 4);
      }
      BYTE* __restrict d = deltas;
      for (std::ptrdiff_t i = 4 * from; i < 4 * n; ++i) d[i] = static_cast<BYTE>(c[i] - c[i - 4]);
    }
  }

  // For every pixel of the row, the longest run that starts there, as far
  // as the next kRunPeek pixels show (the row ends in zero marks), and the
  // kinds still matched at its end (a literal's is one pixel of no kind):
  // the row loop then needs no loop of its own to measure short runs,
  // whose ends it could not foresee. Every pixel is worked out alike, so
  // that the compiler does many at once.
  MORVA_ROW_CODER_INLINE void peek_runs(std::ptrdiff_t from = 0) {
    const BYTE* __restrict m = matched;
    BYTE* __restrict out = peeked;
    BYTE* __restrict steps = advances;
    const std::ptrdiff_t n = width;
    for (std::ptrdiff_t x = from; x < n; ++x) {
      BYTE w = m[x];
      BYTE alive = w;
      BYTE length = 1;
      for (std::ptrdiff_t k = 1; k < static_cast<std::ptrdiff_t>(kRunPeek); ++k) {
        w = static_cast<BYTE>(w & m[x + k]);
        const auto some = static_cast<BYTE>(-static_cast<int>(w != 0));
        alive = static_cast<BYTE>((alive & ~some) | (w & some));
        length = static_cast<BYTE>(length - some);
      }
      const bool measure = length == kRunPeek || (alive != 0 && x + length == n);
      out[x] = static_cast<BYTE>((measure ? 0 : length) | alive << 3);
      steps[x] = static_cast<BYTE>(measure ? 0 : length);
    }
  }

  // The first pixel from x on that equals a reference, or the row end;
  // the peeks (below 8 for a literal) are read eight at a time.
  DWORD literals_end(DWORD x) const {
    static_assert(kMarksAfter >= 8 && std::endian::native == std::endian::little);
    for (;; x += 8) {
      std::uint64_t marks;
      std::memcpy(&marks, peeked + x, 8);
      marks &= ~kLiteralPeeks;
      if (marks != 0) return std::min(width, x + static_cast<DWORD>(std::countr_zero(marks) >> 3));
      if (x + 8 >= width) return width;
    }
  }

  // Pixels from x on that each equal their reference of `kind`, up to the
  // row end.
  DWORD run_of(BYTE kind, DWORD x) const {
    const BYTE bit = static_cast<BYTE>(1u << kind);
    DWORD n = x;
    while (n < width && (matched[n] & bit)) ++n;
    return n - x;
  }

  // Whether the next row goes through the token loop, by this row's
  // literals and the pixels whose run the peeks left open (runs of 4
  // pixels or more; see token_loop).
  bool prefers_token_loop(LONG literals, DWORD open_runs) const {
    const auto literal_pixels = static_cast<std::uint64_t>(literals);
    return literal_pixels * 8 > std::uint64_t{width} * 7 || literal_pixels * 4 < width ||
           std::uint64_t{open_runs} * 2 > width;
  }

  // The most bytes the next row can add, with the bits pending before it.
  std::uint64_t most_row_bytes() const {
    std::uint64_t bits = std::uint64_t{width} * kMostBitsPerPixel(components) + 8 + 6;
    if (pending) bits += 25 * ((pending_length + width) / kRunLengthMaxRun + 1);
    return bits / 8 + 1;
  }

  template <DWORD PS>
  MORVA_ROW_CODER_INLINE void code_row() {
    if (most_row_bytes() + 8 <= bits.room - bits.pos) {
      UncheckedBitWriter w(bits);
      if (PS == 4 && components == 3) {
        code_row_unchecked<PS, 3>(w);
      } else {
        code_row_unchecked<PS, PS>(w);
      }
      w.store(&bits);
    } else {
      BitWriter w = bits;
      code_row<PS, PS == 4 ? 0 : 1>(w);
      bits = w;
    }
  }

  // The literal of pixel x: the token and every delta in one field of at
  // most 46 bits, with its length.
  template <DWORD PS, DWORD COMPS>
  std::uint64_t literal_field(DWORD x, const BYTE* delta_row, const std::uint32_t* first_delta,
                              const std::uint32_t* pair_deltas, int* count) const {
    if constexpr (PS == 4 && COMPS == 3) {
      std::uint32_t d;
      std::memcpy(&d, delta_row + 4 * std::size_t{x}, 4);
      return joined(first_delta[d & 0xFF], pair_deltas[(d >> 8) & 0xFFFF], count);
    } else {
      const BYTE* here = cur + std::size_t{x} * PS;
      const BYTE* left = here - PS;
      const std::uint32_t first = first_delta[static_cast<BYTE>(here[0] - left[0])];
      std::uint64_t field = first >> 8;
      int n = static_cast<int>(first & 0xFF);
      for (DWORD c = 1; c < COMPS; ++c) {
        const BitCode d = kDeltaTable.codes[static_cast<BYTE>(here[c] - left[c])];
        field = (field << d.length) | d.bits;
        n += d.length;
      }
      *count = n;
      return field;
    }
  }

#ifdef MORVA_ROW_VECTORS
  // The row coder of 24-bit rows on processors with 256-bit vectors, once
  // the marks, deltas and peeks are known, in passes that each carry at
  // most one step-by-step dependency: the token starts of the whole row,
  // four pixels a table step (runs the peeks leave open are measured on
  // the way); the reference order over the run tokens alone; then the code
  // of every pixel by vectors (no bits where no token starts), put four or
  // two pixels at a time.
  MORVA_ROW_CODER_INLINE void code_row_by_passes(UncheckedBitWriter& out) {
    bool shift = shifted;
    LONG bal = 0;
    const DWORD first_token = pending ? continue_pending_run(out, shift, bal) : 0;
    const DWORD n = width;
    if (first_token >= n) {
      shifted = shift;
      balance = bal;
      return;
    }
    const DWORD words = (n + 63) / 64;
    std::uint64_t* const runs = row_masks;
    std::uint64_t* const open = row_masks + words;
    // The masks of the words the marks did not give.
    const DWORD masked = std::min(masked_words, words);
    row_masks_avx2(peeked + 64 * std::size_t{masked}, words - masked, runs + masked, open + masked,
                   group_steps + 16 * std::size_t{masked});

    // Token starts: a pixel starts a token unless the run of a start before
    // it covers it. Parsing starts at the first token with no pixel covered
    // and starts again after each measured run, whose kinds and length
    // replace its peek and advance (advance 0 for a long run).
    if (wide_vectors) {
      parse_tokens_paired(group_steps, open, matched, first_token, n, token_starts, peeked, advances,
                          measured_length);
    } else {
      parse_tokens(group_steps, open, matched, first_token, n, token_starts, peeked, advances, measured_length);
    }

    // The reference order, stepped at run tokens only. A row that ends in
    // a run leaves it pending: its start is the row's last run start.
    const OrderSteps& steps = kOrderSteps;
    const int current =
        order_id >= 0 && std::memcmp(steps.orders[order_id], order, 5) == 0 ? order_id : steps.find(order);
    if (current < 0) broken = true;
    unsigned state = static_cast<unsigned>(current < 0 ? 0 : current) * 32;
    const bool ends_in_run = matched[n - 1] != 0;
    DWORD last_run = n;
    if (ends_in_run) {
      for (DWORD wi = words; wi-- > 0;) {
        const std::uint64_t bits = token_starts[wi] & runs[wi];
        if (bits != 0) {
          last_run = 64 * wi + 63 - static_cast<DWORD>(std::countl_zero(bits));
          token_starts[wi] &= ~(std::uint64_t{1} << (last_run % 64));
          break;
        }
      }
    }
    if (wide_vectors && n >= 16) {
      // The kinds of the run tokens in a list of bytes (in the room of the
      // list of their pixels, 4 x (n + 8) bytes, more than n + 64 from 16
      // pixels on), stepped there, and spread back.
      BYTE* const kinds = reinterpret_cast<BYTE*>(run_list);
      const DWORD run_count = list_run_kinds(token_starts, runs, peeked, words, kinds);
      state = step_orders_wide(kinds, run_count, state, guessed_states);
      spread_run_positions(token_starts, runs, kinds, words, run_positions);
    } else {
      std::fill(run_positions, run_positions + 64 * std::size_t{words}, BYTE{0});
      const DWORD run_count = list_runs(token_starts, runs, first_token / 64, words, run_list);
      state = step_orders(run_list, run_count, peeked, state, run_positions, guessed_states);
    }
    // The first token's index follows the shift flag, not the pixel
    // before it.
    if (matched[first_token] != 0 && first_token != last_run) {
      run_positions[first_token] = static_cast<BYTE>(run_positions[first_token] - (shift ? 1 : 0) +
                                                     (first_token > 0 && matched[first_token - 1] != 0 ? 1 : 0));
    }
    if (ends_in_run) {
      const unsigned position = steps.position[state + (peeked[last_run] >> 3)];
      pending = true;
      pending_kind = steps.orders[state / 32][position];
      pending_length = measured_length[last_run];
      if (last_run != first_token) shift = matched[last_run - 1] != 0;
    } else {
      shift = false;
    }

    // The codes.
    const ModeCodes& codes = kModeCodes[mode];
    const std::uint32_t* const pair_deltas = delta_pair_codes();
    std::uint32_t index_ones = 0;
    UncheckedBitWriter w = out;
    const bool wide_vectors = this->wide_vectors;
    for (DWORD x = first_token & ~DWORD{7}; x < n; x += 8) {
      x = wide_vectors ? emit_row_avx512(matched, deltas, run_positions, advances, x, n, left_pair_codes(),
                                         kLeftPixelCodes[mode].codes, w, &index_ones)
                       : emit_row_avx2(matched, deltas, run_positions, advances, x, n, pair_deltas,
                                       kPixelCodes[mode].codes, w, &index_ones);
      if (x >= n) break;
      // A block with a long run or a long literal code, pixel by pixel.
      for (DWORD i = x, end = std::min(x + 8, n); i < end; ++i) {
        if (matched[i] == 0) {
          int count;
          const std::uint64_t field = literal_field<4, 3>(i, deltas, codes.first_delta, pair_deltas, &count);
          w.put(field, count);
        } else if (run_positions[i] != 0) {
          const unsigned index = run_positions[i] - (i > 0 && matched[i - 1] != 0 ? 1 : 0);
          index_ones += index == 1 ? 1 : 0;
          const DWORD length = advances[i] != 0 ? advances[i] : measured_length[i];
          const BitCode t = kTokenCodes[index][mode];
          const LengthCode& code =
              kLengthCodes[length < kShortRuns ? kLengthIndex.index[length] : length <= 673 ? 12 : 13];
          w.put((((std::uint64_t{t.bits} << code.code.length) | code.code.bits) << code.extra_bits) |
                    (length - code.first),
                t.length + code.code.length + code.extra_bits);
        }
      }
    }

    // The balance: run tokens of index 1 less the literals.
    LONG literals = 0;
    for (DWORD wi = first_token / 64; wi < words; ++wi) {
      std::uint64_t mask = ~runs[wi];
      if (wi == first_token / 64) mask &= ~std::uint64_t{0} << (first_token % 64);
      if (wi == words - 1 && n % 64 != 0) mask &= (std::uint64_t{1} << (n % 64)) - 1;
      literals += std::popcount(mask);
    }
    bal += static_cast<LONG>(index_ones) - literals;
    DWORD open_runs = 0;
    for (DWORD wi = first_token / 64; wi < words; ++wi) open_runs += static_cast<DWORD>(std::popcount(open[wi]));
    token_loop = prefers_token_loop(literals, open_runs);
    if ((bal >= kModeSwitchBalance && mode == 1) || (bal <= -kModeSwitchBalance && mode == 0)) {
      w.put(kTokenCodes[kEscapeIndex][mode]);
      w.put(0, 1);
      mode ^= 1;
    }
    out = w;
    std::memcpy(order, steps.orders[state / 32], 5);
    order_id = static_cast<int>(state / 32);
    shifted = shift;
    balance = bal;
  }
#endif

  // The row coder for a row whose longest code fits its room. The marks,
  // deltas and run peeks of the whole row are worked out first; then every
  // token is worked out both as a literal and as a run and the one the
  // pixel needs is kept, so that literals mixed with short runs do not send
  // the processor down the wrong branch at every token. The reference order
  // (one of its 120) and the shift flag are one state, stepped by table.
  // Rows of eight literals and more take a loop of their own; a run of 162
  // pixels or more and a run reaching the row end go the long way.
  template <DWORD PS, DWORD COMPS>
  MORVA_ROW_CODER_INLINE void code_row_unchecked(UncheckedBitWriter& out) {
    bool shift = shifted;
    LONG bal = 0;
    DWORD x = 0;
#ifdef MORVA_ROW_VECTORS
    if (PS == 4 && wide_vectors) {
      DWORD marked;
      const bool masks = COMPS == 3 && run_positions != nullptr && !token_loop;
      const DWORD peeks_done = mark_row_avx512(cur, prev, width, matched, deltas, peeked, advances, &marked,
                                               masks ? row_masks : nullptr,
                                               masks ? row_masks + (width + 63) / 64 : nullptr, group_steps);
      masked_words = masks ? peeks_done / 64 : 0;
      find_matches<PS>(marked);
      peek_runs(peeks_done);
      if (COMPS == 3 && run_positions != nullptr && !token_loop) {
        code_row_by_passes(out);
        return;
      }
    } else if (PS == 4 && vectors) {
      const DWORD peeks_done = mark_row_avx2(cur, prev, width, matched, deltas, peeked, advances);
      find_matches<PS>(width & ~DWORD{31});
      peek_runs(peeks_done);
      if (COMPS == 3 && run_positions != nullptr && !token_loop) {
        code_row_by_passes(out);
        return;
      }
    } else {
      find_matches<PS>();
      peek_runs();
    }
#else
    find_matches<PS>();
    peek_runs();
#endif
    if (pending) x = continue_pending_run(out, shift, bal);
    // The writer and the state stay in locals that no call sees, so that
    // they can live in registers; the rare long runs hand them over and
    // take them back. The balance counts run tokens of index 1 here; the
    // literals, one for each pixel that equals no reference, are counted
    // after the loop.
    const DWORD first_token = x;
    std::uint32_t index_ones = 0;
    UncheckedBitWriter w = out;
    const BYTE* const peek = peeked;
    const BYTE* const advance = advances;
    const BYTE* const delta_row = deltas;
    const DWORD n = width;
    const ModeCodes* mode_tables = &kModeCodes[mode];
#ifdef MORVA_ROW_VECTORS
    // The compiler is kept from working the address out from the mode at
    // every use, which costs a register more in the loop.
    asm("" : "+r"(mode_tables));
#endif
    const ModeCodes& codes = *mode_tables;
    const std::uint32_t* const pair_deltas = PS == 4 && COMPS == 3 ? delta_pair_codes() : nullptr;
    const OrderSteps& steps = kOrderSteps;
    int current = order_id >= 0 && std::memcmp(steps.orders[order_id], order, 5) == 0 ? order_id : steps.find(order);
    const bool bad = current < 0;
    unsigned state = static_cast<unsigned>(bad ? 0 : current) * 32 + (shift ? kAfterShortRun : 0);
    while (x < n) {
      // (The literals after the row end it here too.)
      std::uint64_t next_peeks;
      std::memcpy(&next_peeks, peek + x, 8);
      if ((next_peeks & ~kLiteralPeeks) == 0) {
        // Eight literals and more in a row, as noise gives: no run is
        // worked out for them, and two go in one put where their codes fit.
        // Shorter rows of literals, as among short runs, take the token
        // loop: there the test is seldom passed and so seldom mispredicted.
        const DWORD end = literals_end(x + 8);
#ifdef MORVA_ROW_VECTORS
        if (PS == 4 && COMPS == 3 && wide_vectors)
          x += put_literals_avx512(delta_row + 4 * std::size_t{x}, (end - x) & ~DWORD{15}, left_pair_codes(),
                                   kLeftPixelCodes[mode].codes, w);
        if (PS == 4 && COMPS == 3 && vectors) {
          while (end - x >= 8) {
            std::uint64_t pairs[32];
            const DWORD chunk = std::min<DWORD>((end - x) & ~DWORD{7}, 64);
            const DWORD done = pair_literals_avx2(delta_row + 4 * std::size_t{x}, chunk, codes.first_delta,
                                                  pair_deltas, pairs);
            for (DWORD k = 0; k < done / 2; ++k)
              w.put(pairs[k] & ((std::uint64_t{1} << 56) - 1), static_cast<int>(pairs[k] >> 56));
            x += done;
            if (done < chunk) break;  // codes too long for the vectors: the loop below takes the rest
          }
        }
#endif
        for (; x + 2 <= end; x += 2) {
          int count0, count1;
          const std::uint64_t field0 = literal_field<PS, COMPS>(x, delta_row, codes.first_delta, pair_deltas, &count0);
          const std::uint64_t field1 =
              literal_field<PS, COMPS>(x + 1, delta_row, codes.first_delta, pair_deltas, &count1);
          if (count0 + count1 <= kMostBitsAPut) {
            w.put((field0 << count1) | field1, count0 + count1);
          } else {
            w.put(field0, count0);
            w.put(field1, count1);
          }
        }
        if (x < end) {
          int count;
          const std::uint64_t field = literal_field<PS, COMPS>(x, delta_row, codes.first_delta, pair_deltas, &count);
          w.put(field, count);
          ++x;
        }
        state &= kAfterShortRun - 1;
        continue;
      }
      // The longest run: the references still matched when the last of
      // them stops. Among equally long runs the one first in the order
      // wins. A literal's is a run of one pixel of no reference. Runs
      // longer than the peek are measured on to their end.
      const unsigned peeked_run = peek[x];
      DWORD length = advance[x];
      BYTE alive = static_cast<BYTE>(peeked_run >> 3);
      const bool literal = peeked_run < 8;
      if (length == 0) {
        const BYTE* const marks = matched;
        alive = marks[x];
        length = 1;
        for (BYTE next; x + length < n && (next = static_cast<BYTE>(alive & marks[x + length])) != 0; ++length)
          alive = next;
        if (length >= kShortRuns || x + length == n) {
          std::memcpy(order, steps.orders[(state % kAfterShortRun) / 32], 5);
          int position = 0;
          while (!((alive >> order[position]) & 1)) ++position;
          bool long_shift = state >= kAfterShortRun;
          if (x + length == n) {
            pending = true;
            pending_kind = order[position];
            pending_length = length;
          } else {
            LONG long_bal = bal;
            out = w;
            write_run(out, order[position], length, long_shift, long_bal);
            w = out;
            bal = long_bal;
          }
          state = static_cast<unsigned>(steps.find(order)) * 32 + (long_shift ? kAfterShortRun : 0);
          x += length;
          continue;
        }
      }
      const unsigned step = state + alive;
      const unsigned run_row = codes.run_row[step];
      const std::uint32_t run = codes.runs[(run_row & (kIndexOne - 1)) + length];
      int literal_count;
      const std::uint64_t literal_bits =
          literal_field<PS, COMPS>(x, delta_row, codes.first_delta, pair_deltas, &literal_count);
      // A run's index is at least 1: a run just written stopped at x because
      // none of its references matched here, the one now at the front among
      // them.
      // The choice is made with a mask: on noisy content literals and runs
      // alternate at random, and a branch would be mispredicted half the
      // time. A literal's run entry is 0.
      const std::uint64_t pick = std::uint64_t{0} - static_cast<std::uint64_t>(literal);
      const std::uint64_t field = (literal_bits & pick) | (run & 0xFFFFFF);
      const auto count = static_cast<int>((static_cast<std::uint32_t>(literal_count) & static_cast<std::uint32_t>(pick)) |
                                          (run >> 24));
      w.put(field, count);
      index_ones += run_row / kIndexOne;
      state = codes.next[step];
      x += length;
    }
    std::memcpy(order, steps.orders[(state % kAfterShortRun) / 32], 5);
    order_id = static_cast<int>((state % kAfterShortRun) / 32);
    shift = state >= kAfterShortRun;
    if (bad) broken = true;
    bal += static_cast<LONG>(index_ones);
    LONG literals = 0;
#ifdef MORVA_ROW_VECTORS
    if (run_positions != nullptr) {
      DWORD open_runs = 0;
      count_peeks_avx2(peek, first_token, n, &literals, &open_runs);
      token_loop = prefers_token_loop(literals, open_runs);
    } else {
      for (DWORD i = first_token; i < n; ++i) literals += static_cast<LONG>(peek[i] < 8);
    }
#else
    for (DWORD i = first_token; i < n; ++i) literals += static_cast<LONG>(peek[i] < 8);
#endif
    bal -= literals;
    if ((bal >= kModeSwitchBalance && mode == 1) || (bal <= -kModeSwitchBalance && mode == 0)) {
      w.put(kTokenCodes[kEscapeIndex][mode]);
      w.put(0, 1);
      mode ^= 1;
    }
    out = w;
    shifted = shift;
    balance = bal;
  }

  // COMPS is the delta codes of a literal, 0 when only known at run time.
  template <DWORD PS, DWORD COMPS, class Writer>
  MORVA_ROW_CODER_INLINE void code_row(Writer& w) {
    bool shift = shifted;
    LONG bal = 0;
    const DWORD comps = COMPS ? COMPS : components;
    DWORD x = 0;
    find_matches<PS>();
    if (pending) x = continue_pending_run(w, shift, bal);
    const BYTE* const matched_at = matched;
    const BYTE* const row = cur;
    const BYTE* const delta_row = deltas;
    const DWORD n = width;
    const BitCode literal_token = kTokenCodes[kLiteralIndex][mode];
    const std::uint32_t* const first_delta = kFirstDelta.codes[mode];
    const std::uint32_t* const pair_deltas = PS == 4 && COMPS == 3 ? delta_pair_codes() : nullptr;
    while (x < n) {
      if (!matched_at[x]) {
        // Literals up to the next pixel that equals a reference: the token
        // and every delta in one field of at most 46 bits.
        do {
          if constexpr (PS == 4 && COMPS == 3) {
            std::uint32_t d;
            std::memcpy(&d, delta_row + 4 * std::size_t{x}, 4);
            int count;
            const std::uint64_t field = joined(first_delta[d & 0xFF], pair_deltas[(d >> 8) & 0xFFFF], &count);
            w.put(field, count);
          } else {
            const BYTE* here = row + std::size_t{x} * PS;
            const BYTE* left = here - PS;
            const BitCode d0 = kDeltaTable.codes[static_cast<BYTE>(here[0] - left[0])];
            std::uint64_t field = (std::uint64_t{literal_token.bits} << d0.length) | d0.bits;
            int count = literal_token.length + d0.length;
            if (comps >= 3) {
              const BitCode d1 = kDeltaTable.codes[static_cast<BYTE>(here[1] - left[1])];
              const BitCode d2 = kDeltaTable.codes[static_cast<BYTE>(here[2] - left[2])];
              field = (((field << d1.length) | d1.bits) << d2.length) | d2.bits;
              count += d1.length + d2.length;
              if (comps == 4) {
                const BitCode d3 = kDeltaTable.codes[static_cast<BYTE>(here[3] - left[3])];
                field = (field << d3.length) | d3.bits;
                count += d3.length;
              }
            }
            w.put(field, count);
          }
          --bal;
          ++x;
        } while (x < n && !matched_at[x]);
        shift = false;
        continue;
      }
      // The longest run: the references still matched when the last of
      // them stops. Among equally long runs the one first in the order
      // wins.
      BYTE alive = matched_at[x];
      DWORD best = 1;
      while (x + best < n) {
        const BYTE next = static_cast<BYTE>(alive & matched_at[x + best]);
        if (!next) break;
        alive = next;
        ++best;
      }
      int best_position = 0;
      while (!((alive >> order[best_position]) & 1)) ++best_position;
      if (x + best == width) {
        pending = true;
        pending_kind = order[best_position];
        pending_length = best;
        x = width;
      } else {
        write_run(w, order[best_position], best, shift, bal);
        x += best;
      }
    }
    if ((bal >= kModeSwitchBalance && mode == 1) || (bal <= -kModeSwitchBalance && mode == 0)) {
      w.put(kTokenCodes[kEscapeIndex][mode]);
      w.put(0, 1);
      mode ^= 1;
    }
    w.flush();
    shifted = shift;
    balance = bal;
  }
};

RunLengthCoder* RunLengthCoder_Create(DWORD width, DWORD height, DWORD bits_per_pixel) {
  if (width == 0 || height == 0) return nullptr;
  DWORD pixel_size, in_size;
  BYTE fill;
  switch (bits_per_pixel) {
    case 8: pixel_size = 1, in_size = 1, fill = 0x00; break;
    case 24: pixel_size = 4, in_size = 3, fill = 0xFF; break;
    case 32: pixel_size = 4, in_size = 4, fill = 0xFF; break;
    default: return nullptr;
  }
  if (std::uint64_t{width} * pixel_size > kMaxRowBytes) return nullptr;
  auto* coder = new (std::nothrow) RunLengthCoder;
  if (coder == nullptr) return nullptr;
  const std::size_t row_span = kMarginBefore + std::size_t{width} * pixel_size + kMarginAfter;
  coder->buffers = new (std::nothrow) BYTE[2 * row_span];
  // The peeks run on as literals to the end of the last 64-pixel word and
  // a vector's width beyond, and the deltas by a vector's width, for the
  // passes of 24-bit rows.
  const std::size_t words = (std::size_t{width} + 63) / 64;
  coder->marks_block = new (std::nothrow) BYTE[1 + width + kMarksAfter]();
  coder->matched = coder->marks_block + 1;
  coder->peeked = new (std::nothrow) BYTE[64 * words + 32 + kMarksAfter];
  coder->advances = new (std::nothrow) BYTE[width + 16]();
  coder->deltas = new (std::nothrow) BYTE[std::size_t{width} * pixel_size + 64]();
  if (coder->buffers == nullptr || coder->marks_block == nullptr || coder->peeked == nullptr ||
      coder->advances == nullptr || coder->deltas == nullptr) {
    delete coder;
    return nullptr;
  }
  const int vectors = VectorsToUse();
  coder->vectors = vectors >= 1;
  coder->wide_vectors = vectors >= 2;
#ifdef MORVA_ROW_VECTORS
  if (pixel_size == 4 && in_size == 3 && coder->vectors) {
    coder->row_masks = new (std::nothrow) std::uint64_t[2 * words];
    coder->token_starts = new (std::nothrow) std::uint64_t[words];
    coder->group_steps = new (std::nothrow) BYTE[16 * words];
    coder->run_positions = new (std::nothrow) BYTE[64 * words + 16]();
    coder->measured_length = new (std::nothrow) DWORD[width];
    coder->run_list = new (std::nothrow) DWORD[width + 8];
    coder->guessed_states = new (std::nothrow) std::uint16_t[width];
    if (coder->row_masks == nullptr || coder->token_starts == nullptr || coder->group_steps == nullptr ||
        coder->run_positions == nullptr || coder->measured_length == nullptr || coder->run_list == nullptr ||
        coder->guessed_states == nullptr) {
      delete coder;
      return nullptr;
    }
  }
#endif
  std::memset(coder->buffers, fill, 2 * row_span);
  std::memset(coder->peeked + width, 1, 64 * words + 32 + kMarksAfter - width);
  coder->width = width;
  coder->height = height;
  coder->pixel_size = pixel_size;
  coder->in_size = in_size;
  coder->components = in_size;
  coder->fill = fill;
  coder->cur = coder->buffers + kMarginBefore;
  coder->prev = coder->buffers + row_span + kMarginBefore;
  std::memcpy(coder->order, kStartOrder, sizeof kStartOrder);
  return coder;
}

RunLengthCoder* RunLengthCoder_CreateFromBgr(DWORD width, DWORD height, DWORD bytes_per_pixel) {
  if (bytes_per_pixel != 3 && bytes_per_pixel != 4) return nullptr;
  RunLengthCoder* coder = RunLengthCoder_Create(width, height, 24);
  if (coder != nullptr) {
    coder->in_size = bytes_per_pixel;
    coder->bgr = true;
  }
  return coder;
}

namespace {

// The caller's blue-first row into the coder's current row.
void spread_bgr_row(RunLengthCoder& coder, const BYTE* row) {
  BYTE* to = coder.cur;
  const DWORD n = coder.width;
  const bool four = coder.in_size == 4;
#ifdef MORVA_ROW_VECTORS
  if (coder.wide_vectors) return four ? spread_bgr_by_permute<4>(row, to, n) : spread_bgr_by_permute<3>(row, to, n);
  if (coder.vectors) return four ? spread_bgr_by_shuffle<4>(row, to, n) : spread_bgr_by_shuffle<3>(row, to, n);
#endif
  four ? spread_bgr<4>(row, to, n) : spread_bgr<3>(row, to, n);
}

}  // namespace

MORVA_ROW_CODER_CLONES
LONG RunLengthCoder_EncodeRow(RunLengthCoder* coder, const BYTE* row, BYTE* out, DWORD room) {
  if (coder == nullptr || row == nullptr || out == nullptr || coder->broken || coder->rows_done >= coder->height) {
    if (coder != nullptr) coder->broken = true;
    return -1;
  }
  coder->bits.out = out;
  coder->bits.room = room;
  coder->bits.pos = 0;
  coder->bits.overflow = false;
  if (coder->bgr) {
    spread_bgr_row(*coder, row);
  } else if (coder->in_size == coder->pixel_size) {
    std::memcpy(coder->cur, row, std::size_t{coder->width} * coder->pixel_size);
  } else {
#ifdef MORVA_ROW_VECTORS
    if (coder->wide_vectors) {
      spread_rgb_by_permute(row, coder->cur, coder->width);
    } else if (coder->vectors) {
      spread_rgb_by_shuffle(row, coder->cur, coder->width);
    } else {
      spread_rgb(row, coder->cur, coder->width);
    }
#else
    spread_rgb(row, coder->cur, coder->width);
#endif
  }
  if (coder->pixel_size == 1) {
    coder->code_row<1>();
  } else {
    coder->code_row<4>();
  }
  std::swap(coder->cur, coder->prev);
  ++coder->rows_done;
  if (coder->bits.overflow || coder->broken) {
    coder->broken = true;
    return -1;
  }
  return static_cast<LONG>(coder->bits.pos);
}

LONG RunLengthCoder_Finish(RunLengthCoder* coder, BYTE* out, DWORD room) {
  if (coder == nullptr) return -1;
  LONG result = -1;
  if (out != nullptr && !coder->broken && coder->rows_done == coder->height) {
    BitWriter& w = coder->bits;
    w.out = out;
    w.room = room;
    w.pos = 0;
    w.overflow = false;
    if (coder->pending) coder->write_run(w, coder->pending_kind, coder->pending_length, coder->shifted, coder->balance);
    w.put(kTokenCodes[kEscapeIndex][coder->mode]);
    w.put(0b111, 3);
    w.flush();
    if (w.nbits > 0) w.put((1u << (8 - w.nbits)) - 1, 8 - w.nbits);
    w.flush();
    if (!w.overflow && !coder->broken) result = static_cast<LONG>(w.pos);
  }
  delete coder;
  return result;
}

}  // namespace morva::render
