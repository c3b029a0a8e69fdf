#pragma once

#include <string>
#include <string_view>

namespace tw::platform {

// Text between the parts of the program is GBK (code page 936) bytes; it
// becomes Unicode only where it is drawn or handed to a wide system call.
// Code page 936 on Windows, iconv on Linux.

// Bytes that are no GBK character decode to U+FFFD each.
std::u32string gbkToUnicode(std::string_view gbk);

// A character that GBK cannot hold becomes `replacement`.
std::string unicodeToGbk(std::u32string_view text, char replacement = '?');

}  // namespace tw::platform
