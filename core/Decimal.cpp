#include "core/Decimal.h"

#include <algorithm>
#include <cstdint>

namespace tw::core {

namespace {

bool isDigitAt(std::string_view text, std::size_t i) {
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

}  // namespace

std::size_t decimalLength(std::string_view text) {
  std::size_t p = 0;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
  std::size_t digits = 0;
  while (isDigitAt(text, p)) ++p, ++digits;
  if (p < text.size() && text[p] == '.') {
    ++p;
    while (isDigitAt(text, p)) ++p, ++digits;
  }
  if (digits == 0) return 0;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < text.size() && (text[q] == '-' || text[q] == '+')) ++q;
    if (isDigitAt(text, q)) {
      p = q;
      while (isDigitAt(text, p)) ++p;
    }
  }
  return p;
}

std::optional<double> decimalValue(std::string_view text) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::uint64_t mantissa = 0;
  int kept = 0;       // significant digits in the mantissa
  long exponent = 0;  // of the mantissa's last digit
  bool point = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    int digit = text[i] - '0';
    if (kept < 19 && (kept > 0 || digit != 0)) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(digit);
      ++kept;
      if (point) --exponent;
    } else if (kept >= 19 && !point) {
      ++exponent;  // a digit too many before the point still counts tenfold
    } else if (kept == 0 && point) {
      --exponent;  // a leading zero after the point
    }
  }
  if (i < text.size()) {
    bool minus = i + 1 < text.size() && text[i + 1] == '-';
    long e = 0;
    for (++i; i < text.size(); ++i)
      if (text[i] >= '0' && text[i] <= '9' && e < 100000) e = e * 10 + (text[i] - '0');
    exponent += minus ? -e : e;
  }
  double value;
  if (mantissa == 0) {
    value = 0;
  } else if (exponent + kept > 40) {
    return std::nullopt;  // far beyond 1e7
  } else if (exponent + kept < -60) {
    value = 0;  // below what a float holds
  } else {
    value = static_cast<double>(mantissa);
    if (exponent >= 0 && exponent <= 22) {
      value *= kPowers[exponent];
    } else if (exponent < 0 && exponent >= -22) {
      value /= kPowers[-exponent];
    } else {
      for (long e = exponent; e > 0; e -= 22) value *= kPowers[std::min(e, 22L)];
      for (long e = exponent; e < 0; e += 22) value /= kPowers[std::min(-e, 22L)];
    }
  }
  return negative ? -value : value;
}

}  // namespace tw::core
