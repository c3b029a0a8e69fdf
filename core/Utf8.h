#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::core {

// Strict UTF-8 of the forecast body: sequences of one, two or three bytes.
// Four-byte sequences (characters beyond U+FFFF), overlong forms, UTF-16
// surrogate code points (U+D800 to U+DFFF, which UTF-8 must never carry),
// stray continuation bytes and a sequence cut off at the end all make the
// bytes invalid. Nothing when they are.
// `allowFourBytes` admits well-formed four-byte sequences too (up to U+10FFFF),
// for text that comes from our own JSON reader, where an escaped surrogate
// pair can name a character beyond U+FFFF.
std::optional<std::u32string> decodeUtf8(std::string_view bytes, bool allowFourBytes = false);

// True when decodeUtf8 (without four-byte sequences) would succeed; checks
// without building the text.
bool isStrictUtf8(std::string_view bytes);

// Encodes code points as UTF-8 (any code point up to U+10FFFF; others are skipped).
std::string encodeUtf8(std::u32string_view text);

}  // namespace tw::core
