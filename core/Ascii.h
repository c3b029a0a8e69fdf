#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

// Byte helpers for the ASCII parts of the texts we read (INI names, HTTP
// heads, numbers). They look at single bytes only: a GBK double-byte
// character's bytes are never ASCII letters or digits to them unless the
// caller passes such a byte on purpose.
namespace tw::core::ascii {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit (either case), or -1.
constexpr int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char toLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equalsIgnoringCase(char a, char b) { return toLower(a) == toLower(b); }

// Byte for byte, ASCII letters without regard to case.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return equalsIgnoringCase(x, y);
         });
}

inline bool containsIgnoringCase(std::string_view text, std::string_view word) {
  auto hit = std::search(text.begin(), text.end(), word.begin(), word.end(),
                         [](char x, char y) { return equalsIgnoringCase(x, y); });
  return hit != text.end();
}

// `text` without the bytes at either end for which `isBlank` holds; each
// format says which bytes are its blanks.
template <class IsBlank>
constexpr std::string_view trim(std::string_view text, IsBlank isBlank) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text as a decimal integer (an optional '-' and digits, nothing
// else), or nothing.
inline std::optional<std::int64_t> wholeNumber(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tw::core::ascii
