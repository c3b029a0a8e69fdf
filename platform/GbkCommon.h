#pragma once

#include <string>
#include <string_view>

#include "platform/Gbk.h"

namespace tw::platform::gbk_detail {

// The walk over the text is the same on every platform; only the conversion
// of one character is the system's. Going one character at a time makes each
// byte that is no character become one U+FFFD on both platforms alike.

// `decodeOne(bytes, length, text)` appends the character of `length` (1 or
// 2) bytes that are not ASCII and returns whether it could.
template <class DecodeOne>
std::u32string decodeGbk(std::string_view gbk, DecodeOne&& decodeOne) {
  std::u32string text;
  std::size_t at = 0;
  while (at < gbk.size()) {
    auto byte = static_cast<unsigned char>(gbk[at]);
    if (byte < 0x80) {
      text.push_back(byte);
      ++at;
      continue;
    }
    std::size_t length = gbkCharLength(gbk, at);
    if (!decodeOne(gbk.data() + at, length, text)) {
      text.push_back(U'\uFFFD');
      length = 1;
    }
    at += length;
  }
  return text;
}

// `encodeOne(c, gbk)` appends the bytes of a character that is not ASCII and
// returns whether GBK holds it.
template <class EncodeOne>
std::string encodeGbk(std::u32string_view text, char replacement, EncodeOne&& encodeOne) {
  std::string gbk;
  for (char32_t c : text) {
    if (c < 0x80) {
      gbk.push_back(static_cast<char>(c));
      continue;
    }
    if (!encodeOne(c, gbk)) gbk.push_back(replacement);
  }
  return gbk;
}

}  // namespace tw::platform::gbk_detail
