#include "platform/Gbk.h"

#include <windows.h>

#include "platform/GbkCommon.h"

namespace tw::platform {

namespace {

constexpr UINT kCodePage = 936;

void appendUtf16(std::u32string& text, const wchar_t* wide, int length) {
  for (int i = 0; i < length; ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
      char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        text.push_back(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    text.push_back(c);
  }
}

}  // namespace

std::u32string gbkToUnicode(std::string_view gbk) {
  return gbk_detail::decodeGbk(
      gbk, [](const char* bytes, std::size_t length, std::u32string& text) {
        wchar_t wide[2];
        int n = length == 2 || static_cast<unsigned char>(bytes[0]) == 0x80
                    ? MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes,
                                          static_cast<int>(length), wide, 2)
                    : 0;
        if (n <= 0) return false;
        appendUtf16(text, wide, n);
        return true;
      });
}

std::string unicodeToGbk(std::u32string_view text, char replacement) {
  return gbk_detail::encodeGbk(text, replacement, [](char32_t c, std::string& gbk) {
    wchar_t wide[2];
    int length = 1;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      wide[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      wide[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      length = 2;
    } else {
      wide[0] = static_cast<wchar_t>(c);
    }
    char bytes[8];
    BOOL usedDefault = FALSE;
    int n = c > 0x10FFFF ? 0
                         : WideCharToMultiByte(kCodePage, 0, wide, length, bytes, sizeof bytes,
                                               nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    gbk.append(bytes, static_cast<std::size_t>(n));
    return true;
  });
}

}  // namespace tw::platform
