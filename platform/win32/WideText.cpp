/*
 * Converts UTF-32 and code page 936 text to UTF-16, substituting for what cannot be converted
 * instead of reporting failure.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

namespace tw::platform::win32 {

std::wstring toWide(std::u32string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (char32_t c : text) {
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten bits 0xDE00.
      c -= 0x10000;
      wide.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      wide.push_back(L'\xFFFD');
    } else {
      wide.push_back(static_cast<wchar_t>(c));
    }
  }
  return wide;
}

std::wstring gbkToWide(std::string_view gbk) {
  if (gbk.empty()) return {};
  // With no buffer, this call only returns the length needed.
  int n = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  if (n <= 0) return std::wstring(gbk.begin(), gbk.end());
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), n);
  return wide;
}

}  // namespace tw::platform::win32
