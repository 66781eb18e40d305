// Small texts the renderer and its command share.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace morva::tools::render {

// An offset in hexadecimal, as "0x1F".
inline std::string Hex(std::size_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%zX", v);
  return b;
}

}  // namespace morva::tools::render
