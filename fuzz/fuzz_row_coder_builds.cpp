// The row coder has builds for any processor, for 256-bit and for 512-bit
// vectors; every build the processor runs must write the same bytes as the
// one for any processor, row by row, for any pixels, sizes and output room,
// and fail on the same row when the room runs out.
//
// Input: a kind byte (low three bits: 8-bit, 24-bit, 32-bit, blue-first
// 3-byte or blue-first 4-byte pixels; bit 3: pixels from a palette; the
// next three bits cut the output room), the width as a little-endian WORD
// (above 6000 folded to a narrow row), the height, then the picture bytes.
// Without the palette the rows are the bytes as they come (the height is
// what fits). With it each byte names one
// of four pixels (the first 16 bytes after the header) in its low two bits
// and how often it repeats in the next four, so short inputs make long rows
// of runs that reach the vector steps.
// fuzz-max-len: 16384
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/run_length_code.h"

using namespace morva::render;

namespace {

struct Coded {
  std::vector<LONG> answers;  // of each row, then of the finish
  std::vector<BYTE> bytes;
  bool made = false;
};

Coded code(int build, const std::vector<BYTE>& picture, DWORD width, DWORD height, int kind, DWORD room) {
  RunLengthCoder_LimitVectors(build);
  static const DWORD kBytes[] = {1, 3, 4, 3, 4};
  const DWORD pixel = kBytes[kind];
  RunLengthCoder* coder = kind <= 2 ? RunLengthCoder_Create(width, height, kind == 0 ? 8 : kind == 1 ? 24 : 32)
                                    : RunLengthCoder_CreateFromBgr(width, height, pixel);
  Coded out;
  if (!coder) return out;
  out.made = true;
  const std::size_t row_bytes = std::size_t{width} * pixel;
  for (DWORD y = 0; y < height; ++y) {
    // Each row and each output in a block of exactly its size.
    std::vector<BYTE> row(picture.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                          picture.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes));
    std::vector<BYTE> written(room);
    const LONG n = RunLengthCoder_EncodeRow(coder, row.data(), written.data(), room);
    out.answers.push_back(n);
    if (n < 0) break;
    out.bytes.insert(out.bytes.end(), written.begin(), written.begin() + n);
  }
  std::vector<BYTE> tail(room);
  const LONG n = RunLengthCoder_Finish(coder, tail.data(), room);
  out.answers.push_back(n);
  if (n > 0) out.bytes.insert(out.bytes.end(), tail.begin(), tail.begin() + n);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const int kind = data[0] & 7;
  if (kind > 4) return 0;
  static const DWORD kBytes[] = {1, 3, 4, 3, 4};
  const DWORD pixel = kBytes[kind];
  const bool palette = (data[0] & 8) != 0;
  const DWORD room_cut = (data[0] >> 4) & 7;
  // Widths up to 6000 as given; larger values (most random ones) fold to
  // narrow rows, so that both come often.
  const DWORD given = data[1] | data[2] << 8;
  const DWORD width = given <= 6000 ? given : given % 257;
  DWORD height = std::min<DWORD>(data[3], 24);
  if (!width || !height) return 0;
  const std::uint8_t* body = data + 4;
  std::size_t left = size - 4;
  const std::size_t row_bytes = std::size_t{width} * pixel;
  std::vector<BYTE> picture;
  if (palette) {
    if (left < 17) return 0;
    const std::uint8_t* colours = body;
    body += 16;
    left -= 16;
    const std::size_t total = row_bytes * height;
    picture.reserve(total);
    for (std::size_t i = 0; picture.size() < total; i = (i + 1) % left) {
      const std::uint8_t b = body[i];
      for (int r = 0; r <= (b >> 2 & 15) && picture.size() < total; ++r)
        picture.insert(picture.end(), colours + (b & 3) * 4, colours + (b & 3) * 4 + pixel);
    }
  } else {
    height = std::min<DWORD>(height, static_cast<DWORD>(left / row_bytes));
    if (!height) return 0;
    picture.assign(body, body + row_bytes * height);
  }
  // From room for any row down to nearly none.
  const DWORD room = std::max<DWORD>(static_cast<DWORD>((row_bytes * 2 + 16) >> room_cut), 1);
  const int top = RunLengthCoder_LimitVectors(2);
  const Coded plain = code(0, picture, width, height, kind, room);
  for (int build = 1; build <= top; ++build) {
    const Coded other = code(build, picture, width, height, kind, room);
    if (other.made != plain.made || other.answers != plain.answers || other.bytes != plain.bytes) {
      std::fprintf(stderr, "coder build %d differs from the plain build (kind %d, %ux%u, room %u)\n", build, kind,
                   width, height, room);
      std::abort();
    }
  }
  RunLengthCoder_LimitVectors(2);
  return 0;
}
