// The one rule for a text from outside the driver (a setting's text, a
// name, a document name) that the job stream carries: characters that
// would end a field or a line, or reach the printer's language switcher,
// are controls. The C0 controls and DEL end a PJL line or a comment (ESC
// starts a UEL); the C1 controls are read as controls by printers that
// take the stream as Latin-1 or UTF-8, and the line and paragraph
// separators end a line for readers that follow Unicode.
#pragma once

#include <cstddef>
#include <string>

namespace morva {

constexpr bool IsJobStreamControl(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The length in bytes of the control that starts `text[at]` in UTF-8 (1
// for a C0 control or DEL, 2 for a C1 control, 3 for a separator), else 0.
inline std::size_t JobStreamControlBytes(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned c = byte(at);
  if (at >= text.size()) return 0;
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F) return 2;
  if (c == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9)) return 3;
  return 0;
}

}  // namespace morva
