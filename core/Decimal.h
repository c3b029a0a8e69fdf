#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Decimal numbers in the texts we read (path data, the next hours' amounts),
// without the C library's strtod or the standard library's floating-point
// from_chars/to_chars: on 32-bit Windows their tables would be a large part of
// the program.
namespace tw::core {

// The length of the number at the start of `text`
// ([+-]digits[.digits][(e|E)[+-]digits], at least one digit before the
// exponent; an "e" without digits after it is not part of the number), or 0.
std::size_t decimalLength(std::string_view text);

// The value of a number that decimalLength delimited. Exact, as strtod is,
// for up to 15 significant digits whose power of ten lies within 1e-22 to
// 1e22; beyond that within an ulp or two. Nothing for a value beyond 1e40.
std::optional<double> decimalValue(std::string_view text);

}  // namespace tw::core
