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

// Decimal text of a number with at most 15 significant digits and no trailing
// zeros: 25 -> "25", 2.5 -> "2.5", 1e20 -> "1E20", 1.5e-7 -> "1.5E-7".
// Integers take the same road, so those beyond 2^53 round like any number.
std::string numberText(double value);

// Parses JSON from valid UTF-8. Leading spaces and control characters are
// skipped and whatever follows the top-level value is ignored. Nothing when
// the text is no JSON value or nests arrays and objects deeper than `maxDepth`.
std::optional<ForecastValue> parseJsonValue(std::string_view utf8, int maxDepth = 64);

}  // namespace tw::weather
