// Any text as a date: a parsed date is real and prints back to a text that
// parses to the same date; adding the forecast's days stays consistent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Date.h"
#include "core/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto date = tw::core::tryParseDate(text);
  if (!date) return 0;
  if (!tw::core::isValidDate(date->year, date->month, date->day)) __builtin_trap();
  if (tw::core::tryParseDate(tw::core::dateToText(*date)) != date) __builtin_trap();
  try {
    auto later = tw::core::addDays(*date, 3);
    if (tw::core::addDays(later, -3) != *date || !(later > *date)) __builtin_trap();
  } catch (const tw::core::Error&) {
    if (date->year < 9999) __builtin_trap();
  }
  return 0;
}
