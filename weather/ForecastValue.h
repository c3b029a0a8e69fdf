#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::weather {

// A value of the forecast document, reduced to what the cache mapping needs:
// its kind, its text form (GBK) and, for an object, its members in document
// order. Names are matched exactly, case included; the first of equal names wins.
struct ForecastValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };

  Kind kind = Kind::Null;
  std::string name;  // the member name (GBK) when this value sits in an object
  // String: its characters in GBK, "?" for each one GBK cannot hold. Number:
  // numberText. Boolean: "true" or "false". Null, array, object: empty.
  std::string text;
  std::vector<ForecastValue> children;  // members of an object, elements of an array

  bool isObject() const { return kind == Kind::Object; }
  const ForecastValue* member(std::string_view memberName) const;
};

// The text of a JSON number (as the JSON grammar has it) with at most 15
// significant digits and no trailing zeros, rounded from its decimal digits
// (half to even): "25" -> "25", "2.50" -> "2.5", "1e20" -> "1E20",
// "1.5e-7" -> "1.5E-7", "-0" -> "0". Nothing for a number beyond what a
// double holds (about 1.8E308); one that small that a double holds only
// zero gives "0".
std::optional<std::string> numberText(std::string_view json);

// Parses JSON from valid UTF-8. Leading spaces and control characters and a
// byte order mark are skipped and whatever follows the top-level value is
// ignored. Nothing when
// the text is no JSON value or nests arrays and objects deeper than `maxDepth`.
std::optional<ForecastValue> parseJsonValue(std::string_view utf8, int maxDepth = 64);

}  // namespace tw::weather
