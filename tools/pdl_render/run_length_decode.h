// Decoder of the driver's predictive run-length image code, as a printer
// reads it: literal pixels by their difference to the left neighbour, runs
// that copy one of five neighbouring pixels, runs that carry over from one
// row to the next, and the end marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morva::tools {

// Decodes `size` bytes into `height` rows of `width` pixels of 1 byte
// (bits 8) or 3 bytes (bits 24, R G B). False with the reason and the byte
// offset within the data where the fault was found.
bool DecodeRunLengthImage(const std::uint8_t* data, std::size_t size, unsigned width, unsigned height, unsigned bits,
                          std::vector<std::uint8_t>* out, std::string* error, std::size_t* error_offset);

}  // namespace morva::tools
