#include "core/Utf8.h"

#include "platform/Utf8Encode.h"

namespace tw::core {

namespace {

// Reads one character at `at`, advancing it; returns false at a malformed or
// disallowed sequence. The ranges of the lead and the first continuation byte
// follow the table of well-formed byte sequences in RFC 3629, section 4; its
// four-byte rows only when `fourBytes` is set.
bool next(std::string_view bytes, std::size_t& at, char32_t& out, bool fourBytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) {
    out = lead;
    ++at;
    return true;
  }
  int length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    low = 0xA0;  // below is an overlong form
  } else if (lead == 0xED) {
    length = 3;
    high = 0x9F;  // above are the surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (fourBytes && lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // below is an overlong form
    if (lead == 0xF4) high = 0x8F;  // above is beyond U+10FFFF
  } else {
    return false;  // continuation byte, C0/C1 overlong leads, four-byte leads, F5 to FF
  }
  if (bytes.size() - at < static_cast<std::size_t>(length)) return false;
  unsigned char second = byte(at + 1);
  if (second < low || second > high) return false;
  char32_t c = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  c = (c << 6) | (second & 0x3F);
  for (int i = 2; i < length; ++i) {
    unsigned char more = byte(at + static_cast<std::size_t>(i));
    if (more < 0x80 || more > 0xBF) return false;
    c = (c << 6) | (more & 0x3F);
  }
  out = c;
  at += static_cast<std::size_t>(length);
  return true;
}

}  // namespace

std::optional<std::u32string> decodeUtf8(std::string_view bytes, bool allowFourBytes) {
  std::u32string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  char32_t c;
  while (at < bytes.size()) {
    if (!next(bytes, at, c, allowFourBytes)) return std::nullopt;
    text.push_back(c);
  }
  return text;
}

bool isStrictUtf8(std::string_view bytes) {
  std::size_t at = 0;
  char32_t c;
  while (at < bytes.size())
    if (!next(bytes, at, c, false)) return false;
  return true;
}

std::string encodeUtf8(std::u32string_view text) { return platform::encodeUtf8(text); }

}  // namespace tw::core
