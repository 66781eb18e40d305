// Texts from outside the driver (a store or document name, an annotation)
// are written in the ANSI code page with every control byte made '?': no
// such text may carry an ESC (the start of a UEL), CR, LF or NUL into the
// job. No lead or trail byte of a double-byte code page is below 0x20 or
// 0x7F, so the bytes are judged one by one, after the conversion.
#pragma once

#include <cstddef>

namespace morva::gfx {

inline void PdlTextWithoutControls(char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) text[i] = '?';
}

}  // namespace morva::gfx
