#pragma once

#include <cstddef>
#include <string>

namespace tw::gateway {

// What the gateway keeps of a provider's answer after the request that
// parsed it, whatever the answer's size: a city's kept forecast and parts
// stay within a few tens of kilobytes (docs/gateway-operations.md, Memory).
inline constexpr std::size_t kMaxKeptDays = 16;     // days of a forecast or an index
inline constexpr std::size_t kMaxKeptName = 128;    // a short text: weather, wind, title
inline constexpr std::size_t kMaxKeptText = 1024;   // a long text: advice, a warning's text
inline constexpr std::size_t kMaxKeptWarnings = 8;  // the most severe in force
inline constexpr std::size_t kMaxKeptNotice = 512;  // the provider's notice

// `text` cut to at most `maxBytes` at a character boundary (UTF-8).
inline std::string clipText(std::string text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text, 0, end);  // a copy of its own size: resize() would keep the capacity
}

}  // namespace tw::gateway
