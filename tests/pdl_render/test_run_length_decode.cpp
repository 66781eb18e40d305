// The renderer's run-length decoder against the driver's coder: what the
// coder makes of a picture decodes to the same picture, and a damaged code
// is refused with the place of the damage.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "render/run_length_code.h"
#include "run_length_decode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The coder's output for rows of width x (1 or 3) bytes.
Bytes Encode(const Bytes& pixels, unsigned width, unsigned height, unsigned bits) {
  // Bytes in one row of pixels: a 97-wide grey picture has 97, a 33-wide colour picture has 99.
  const unsigned row = width * bits / 8;
  morva::render::RunLengthCoder* c = morva::render::RunLengthCoder_Create(width, height, bits);
  EXPECT_NE(c, nullptr);
  if (!c) return {};
  // Room of twice the pixel bytes plus 64. It is cut down at the end to the bytes the coder
  // reported writing.
  Bytes out(pixels.size() * 2 + 64);
  std::size_t used = 0;
  for (unsigned y = 0; y < height; ++y) {
    // Each row is coded into the space left after the rows before it, and its byte count moves the
    // write position on.
    LONG n = morva::render::RunLengthCoder_EncodeRow(c, pixels.data() + y * row, out.data() + used,
                                                     static_cast<DWORD>(out.size() - used));
    EXPECT_GE(n, 0);
    used += static_cast<std::size_t>(n);
  }
  // After the last row, Finish writes the coder's closing bytes, and the buffer is trimmed to rows
  // plus closing bytes.
  LONG n = morva::render::RunLengthCoder_Finish(c, out.data() + used, static_cast<DWORD>(out.size() - used));
  EXPECT_GE(n, 0);
  out.resize(used + static_cast<std::size_t>(n));
  return out;
}

// One test image: pixels in row order, bits / 8 bytes per pixel, with a name for failure messages.
struct Picture {
  const char* name;
  unsigned width, height, bits;
  Bytes pixels;
};

std::vector<Picture> Pictures() {
  std::vector<Picture> out;
  // Fills pixels row by row, then pixel by pixel, then channel by channel. Each value from the
  // callback is cut to its low byte.
  auto make = [&](const char* name, unsigned w, unsigned h, unsigned bits, auto pixel) {
    Picture p{name, w, h, bits, {}};
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x)
        for (unsigned c = 0; c < bits / 8; ++c) p.pixels.push_back(static_cast<std::uint8_t>(pixel(x, y, c)));
    out.push_back(std::move(p));
  };
  // A fixed seed makes the noise pictures the same on every run. Both noise pictures draw from
  // this one generator, in order.
  std::mt19937 rng(7);
  make("grey gradient", 97, 41, 8, [](unsigned x, unsigned y, unsigned) { return x * 2 + y; });
  make("grey noise", 64, 32, 8, [&](unsigned, unsigned, unsigned) { return rng() & 0xFF; });
  make("grey stripes of eight", 80, 20, 8, [](unsigned x, unsigned, unsigned) { return (x / 8) % 2 ? 200 : 10; });
  make("colour gradient", 120, 50, 24, [](unsigned x, unsigned y, unsigned c) { return c == 0 ? x * 2 : c == 1 ? y * 5 : 255 - x; });
  make("colour noise", 33, 17, 24, [&](unsigned, unsigned, unsigned) { return rng() & 0xFF; });
  make("diagonal bands", 90, 60, 24, [](unsigned x, unsigned y, unsigned c) { return ((x + y) / 5 % 2) ? 40 * c : 250; });
  // White across rows: one run longer than a token carries.
  make("white page area", 500, 80, 24, [](unsigned, unsigned, unsigned) { return 255; });
  // A single non-zero pixel in the middle row breaks an otherwise all-black area partway along.
  make("black page area", 700, 60, 8, [](unsigned x, unsigned y, unsigned) { return x == 350 && y == 30 ? 9 : 0; });
  return out;
}

TEST(RunLengthDecode, DecodesWhatTheDriversCoderMakes) {
  for (const Picture& p : Pictures()) {
    const Bytes code = Encode(p.pixels, p.width, p.height, p.bits);
    Bytes back;
    std::string why;
    std::size_t at = 0;
    // On failure the decoder fills why with a reason and at with a byte offset, and both are
    // printed here.
    ASSERT_TRUE(morva::tools::DecodeRunLengthImage(code.data(), code.size(), p.width, p.height, p.bits, &back, &why, &at))
        << p.name << ": " << why << " at " << at;
    EXPECT_EQ(back, p.pixels) << p.name;
  }
}

TEST(RunLengthDecode, FourEqualGreyPixels) {
  // A literal 5, then a left run of three and the end marker.
  const Bytes code = {0xA1, 0x3F, 0xFF};
  Bytes back;
  std::string why;
  std::size_t at = 0;
  ASSERT_TRUE(morva::tools::DecodeRunLengthImage(code.data(), code.size(), 4, 1, 8, &back, &why, &at)) << why;
  EXPECT_EQ(back, (Bytes{5, 5, 5, 5}));
}

TEST(RunLengthDecode, DamagedCodesAreRefusedWithTheirPlace) {
  // Entry 3 is the colour gradient, 120 by 50 at 24 bits.
  const Picture p = Pictures()[3];
  const Bytes code = Encode(p.pixels, p.width, p.height, p.bits);
  struct Case {
    const char* name;
    Bytes bytes;
    unsigned height;
  } cases[] = {
      {"cut in half", Bytes(code.begin(), code.begin() + static_cast<long>(code.size() / 2)), p.height},
      {"without its end marker", Bytes(code.begin(), code.end() - 1), p.height},
      {"more rows than the image has", code, p.height - 1},
      {"fewer rows than the image has", code, p.height + 1},
      {"all escapes", Bytes(16, 0xFC), p.height},
  };
  // Each case must be refused with a non-empty reason and a place that lies within its own bytes.
  for (const Case& c : cases) {
    Bytes back;
    std::string why;
    std::size_t at = 0;
    EXPECT_FALSE(morva::tools::DecodeRunLengthImage(c.bytes.data(), c.bytes.size(), p.width, c.height, 24, &back, &why, &at))
        << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
    EXPECT_LE(at, c.bytes.size()) << c.name;
  }
}

}  // namespace
