#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::platform {

// Text between the parts of the program is GBK (code page 936) bytes; it
// becomes Unicode only where it is drawn or handed to a wide system call.
// Code page 936 on Windows, iconv on Linux.

// Bytes of the character that starts at `at`: 2 for a GBK lead byte (0x81 to
// 0xFE) followed by a trail byte (0x40 to 0xFE except 0x7F), else 1. Trail
// bytes include "\\", "[", "]" and ASCII letters, so byte scans for those
// characters step by character.
inline std::size_t gbkCharLength(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x81 || lead > 0xFE || at + 1 >= text.size()) return 1;
  auto trail = static_cast<unsigned char>(text[at + 1]);
  return (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ? 2 : 1;
}

// Bytes that are no GBK character decode to U+FFFD each.
std::u32string gbkToUnicode(std::string_view gbk);

// A character that GBK cannot hold becomes `replacement`.
std::string unicodeToGbk(std::u32string_view text, char replacement = '?');

}  // namespace tw::platform
