/*
 * Decodes a bit stream, read most significant bit first, into rows of grey or RGB pixels. Each
 * token is a literal pixel, a run copying one of five neighbouring pixels, or an escape that
 * switches the token code or ends the data. The five run kinds sit in a move-to-front list, so a
 * kind used recently gets a shorter code. Runs may cross row ends: the row just finished becomes
 * the row above, and the next row starts with x at 0. Any fault is thrown as a Fault and returned
 * with its byte offset.
 */
#include "run_length_decode.h"

#include <algorithm>
#include <cstring>

namespace morva::tools {

namespace {

// The longest length RunLength yields: 674 plus the 14-bit maximum of 16383.
constexpr unsigned kMaxRun = 17057;  // the longest run one token carries

struct Fault {
  std::string text;
};

class Bits {
 public:
  Bits(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  unsigned Bit() {
    // Throwing here turns every read past the data into a fault, so callers never check the length
    // themselves.
    if (pos_ >= n_ * 8) throw Fault{"the code ends before its end marker"};
    unsigned v = (p_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return v;
  }
  unsigned Take(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  std::size_t ByteOffset() const { return pos_ / 8; }
  bool Aligned() const { return pos_ % 8 == 0; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// Token indexes: 0 literal, 1-5 run at that place of the reference order,
// 6 escape. The one-bit code goes to the run at place 1 in mode 0 and to the
// literal in mode 1.
int TokenIndex(Bits& b, int mode) {
  // Prefix code: in mode 0, "0" is place 1 and "10" is a literal; "110" is place 2, "11100" and
  // "11101" are places 3 and 4, "11110" is place 5 and "11111" is the escape.
  if (b.Bit() == 0) return mode == 0 ? 1 : 0;
  if (b.Bit() == 0) return mode == 0 ? 0 : 1;
  if (b.Bit() == 0) return 2;
  if (b.Bit() == 0) return b.Bit() == 0 ? 3 : 4;
  return b.Bit() == 0 ? 5 : 6;
}

// For example, "01" then 1 gives 3, and "11", 0, "0101" gives 10 + 5 = 15.
unsigned RunLength(Bits& b) {
  switch (b.Take(2)) {
    case 0: return 1;
    case 1: return b.Bit() == 0 ? 2 : 3;
    case 2: return b.Bit() == 0 ? 4 + b.Take(1) : 6 + b.Take(2);
    default: break;
  }
  if (b.Bit() == 0) return 10 + b.Take(4);
  static constexpr struct {
    unsigned base;
    int extra;
  } kLong[8] = {{26, 3}, {34, 3}, {42, 3}, {50, 4}, {66, 5}, {98, 6}, {162, 9}, {674, 14}};
  const auto& l = kLong[b.Take(3)];
  return l.base + b.Take(l.extra);
}

// The sign bit comes before the extra bits: code 4, sign 1, extra "10" gives -(4 + 2) = -6.
int Delta(Bits& b) {
  unsigned code = b.Take(3);
  if (code == 0) return 0;
  if (code == 1) return 1;
  if (code == 2) return -1;
  unsigned base;
  int extra;
  switch (code) {
    case 3: base = 2, extra = 1; break;
    case 4: base = 4, extra = 2; break;
    case 5: base = 8, extra = 3; break;
    case 6: base = 16, extra = 5; break;
    default:
      if (b.Bit() == 0)
        base = 48, extra = 5;
      else
        base = 80, extra = 6;
  }
  const bool negative = b.Bit() != 0;
  const int magnitude = static_cast<int>(base + b.Take(extra));
  // Code 7 with its second base can reach 80 + 63 = 143, so anything above 128 is refused here.
  if (magnitude > 128) throw Fault{"literal difference above 128"};
  return negative ? -magnitude : magnitude;
}

}  // namespace

bool DecodeRunLengthImage(const std::uint8_t* data, std::size_t size, unsigned width, unsigned height, unsigned bits,
                          std::vector<std::uint8_t>* out, std::string* error, std::size_t* error_offset) {
  const unsigned slot = bits == 8 ? 1 : 4;        // bytes a pixel takes in the row buffers
  const unsigned used = bits == 8 ? 1 : 3;        // bytes a pixel carries
  // Margins keep this fill, so a reference past either edge of a row reads fill instead of another
  // row.
  const std::uint8_t fill = bits == 8 ? 0x00 : 0xFF;
  // Rows with 8 bytes of margin before and 12 after, as the coder keeps them.
  const std::size_t span = 8 + static_cast<std::size_t>(width) * slot + 12;
  std::vector<std::uint8_t> cur(span, fill), prev(span, fill);
  out->clear();
  out->reserve(static_cast<std::size_t>(width) * height * used);
  Bits b(data, size);
  unsigned x = 0, y = 0;
  // The lowest index is -8 with 1-byte slots and -1 with 4-byte slots. The highest is width + 1,
  // whose slot still ends inside the 12-byte margin.
  auto at = [&](std::vector<std::uint8_t>& row, long i) { return row.data() + 8 + i * static_cast<long>(slot); };
  // The pixel a run of `kind` copies at x.
  auto reference = [&](int kind) -> const std::uint8_t* {
    switch (kind) {
      case 0: return at(cur, static_cast<long>(x) - 1);
      case 1: return at(prev, static_cast<long>(x) - 1);
      case 2: return at(prev, x);
      case 3: return at(prev, static_cast<long>(x) + 1);
      default: return slot == 1 ? at(cur, static_cast<long>(x) - 8) : at(prev, static_cast<long>(x) + 2);
    }
  };
  // Called after each pixel. At a row's end it appends the row to out, dropping the fourth byte of
  // RGB slots, and swaps the buffers.
  auto advance = [&] {
    if (++x < width) return;
    const std::size_t end = out->size();
    out->resize(end + static_cast<std::size_t>(width) * used);
    std::uint8_t* o = out->data() + end;
    if (slot == used) {
      std::memcpy(o, at(cur, 0), static_cast<std::size_t>(width) * used);
    } else {
      const std::uint8_t* in = at(cur, 0);
      for (unsigned i = 0; i < width; ++i, o += 3, in += 4) o[0] = in[0], o[1] = in[1], o[2] = in[2];
    }
    std::swap(cur, prev);
    // The finished row's bytes beyond its end read as fill from the row below.
    std::fill(prev.begin() + 8 + static_cast<long>(width) * slot, prev.end(), fill);
    x = 0;
    ++y;
  };
  try {
    if (width == 0 || height == 0) throw Fault{"image without pixels"};
    if (bits != 8 && bits != 24) throw Fault{"run-length code of " + std::to_string(bits) + "-bit pixels"};
    int mode = 0;
    // Move-to-front list of the run kinds that reference() knows.
    int order[5] = {0, 2, 1, 3, 4};  // left, above, above-left, above-right, the fifth kind
    bool shifted = false;            // a run just ended: its kind cannot follow, places move up by one
    for (;;) {
      const int index = TokenIndex(b, mode);
      if (index == 6) {
        if (b.Bit() == 0) {
          mode ^= 1;
          continue;
        }
        if (b.Take(2) != 3) throw Fault{"escape that is neither a mode switch nor the end"};
        while (!b.Aligned())
          if (b.Bit() != 1) throw Fault{"end marker not padded with 1 bits"};
        break;
      }
      if (y >= height) throw Fault{"pixels beyond the image's last row"};
      if (index == 0) {
        std::uint8_t* p = at(cur, x);
        const std::uint8_t* left = at(cur, static_cast<long>(x) - 1);
        // Each channel is the left channel plus the difference, wrapping modulo 256.
        for (unsigned c = 0; c < used; ++c) p[c] = static_cast<std::uint8_t>(left[c] + Delta(b));
        shifted = false;
        advance();
        continue;
      }
      // After a run, index 1 means place 2. For example, with the starting order a shifted index 1
      // picks above (2), and above then moves to the front.
      const int place = index + (shifted ? 1 : 0);
      if (place > 5) throw Fault{"run at a sixth place of the reference order"};
      const int kind = order[place - 1];
      for (int i = place - 1; i > 0; --i) order[i] = order[i - 1];
      order[0] = kind;
      const unsigned length = RunLength(b);
      for (unsigned i = 0; i < length; ++i) {
        if (y >= height) throw Fault{"run beyond the image's last row"};
        std::memcpy(at(cur, x), reference(kind), slot);
        advance();
      }
      // Only a full 17057-pixel run leaves shifted false, since the same kind may then continue
      // it.
      shifted = length % kMaxRun != 0;
    }
    // The data must end exactly at the start of the row after the last one.
    if (y != height || x != 0)
      throw Fault{"the code ends after " + std::to_string(y) + " of " + std::to_string(height) + " rows"};
  } catch (const Fault& f) {
    *error = f.text;
    *error_offset = std::min(b.ByteOffset(), size);
    return false;
  }
  return true;
}

}  // namespace morva::tools
