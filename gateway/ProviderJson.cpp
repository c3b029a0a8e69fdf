/*
 * Checks provider answers and turns their JSON members into dates, degrees and text. checkShape()
 * measures the raw body before a tree is built from it; the other functions read single values of
 * the parsed tree. Every refusal goes through garbage(), which throws, so code after such a call
 * can rely on the condition tested.
 */
#include "gateway/ProviderJson.h"

#include <charconv>
#include <cmath>

#include "gateway/WeatherText.h"

namespace tw::gateway::provider_json {

namespace {

// A SAX handler that builds nothing: it counts values and depth and stops
// the parser (which keeps its own nesting on a heap stack, not the call
// stack) at the first bound crossed.
struct ShapeCounter : nlohmann::json_sax<nlohmann::json> {
  int depth = 0;
  std::size_t values = 0;
  // Why the count stopped; null while no bound is crossed and no syntax error was met.
  const char* broken = nullptr;

  bool value() {
    if (++values <= kMaxJsonValues) return true;
    broken = "the answer holds too many values";
    return false;
  }
  bool open() {
    // A container adds to the depth and is also a value itself, while keys are free: [1,[2]]
    // reaches depth 2 with 4 values.
    if (++depth <= kMaxJsonDepth) return value();
    broken = "the answer nests too deeply";
    return false;
  }
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override {
    --depth;
    return true;
  }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override {
    --depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // An earlier reason is kept, being the more exact one.
    if (!broken) broken = "the answer is no JSON";
    return false;
  }
};

}  // namespace

void checkShape(std::string_view body) {
  ShapeCounter counter;
  // The last two arguments refuse text after the JSON value and do not skip comments.
  bool whole =
      nlohmann::json::sax_parse(body, &counter, nlohmann::json::input_format_t::json, true, false);
  if (!whole) garbage(counter.broken ? counter.broken : "the answer is no JSON");
}

core::Date isoDate(const nlohmann::json& value) {
  if (!value.is_string()) garbage("a date is no text");
  const std::string& s = value.get_ref<const std::string&>();
  // Reads s without a bounds check, so it may be called only after the length test below.
  auto digits = [&](std::size_t at, std::size_t count) {
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (s[i] < '0' || s[i] > '9') garbage("bad date " + s);
      n = n * 10 + (s[i] - '0');
    }
    return n;
  };
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') garbage("bad date " + s);
  core::Date date{digits(0, 4), digits(5, 2), digits(8, 2)};
  // Digits alone would let month 13 pass.
  if (!core::isValidDate(date.year, date.month, date.day)) garbage("bad date " + s);
  return date;
}

int temperature(const nlohmann::json& value, const char* what) {
  double degrees = 0;
  if (value.is_number()) {
    degrees = value.get<double>();
  } else if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), degrees);
    // The end must be reached too, otherwise "21C" would be read as 21.
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty())
      garbage(std::string("bad ") + what);
  } else {
    garbage(std::string("bad ") + what);
  }
  // NaN compares false with both bounds, so it needs the isfinite test. The range applies before
  // rounding: 70.4 is refused, although it would round to 70.
  if (!std::isfinite(degrees) || degrees < -90 || degrees > 70) garbage(std::string("bad ") + what);
  // lround takes halves away from zero: 21.5 becomes 22 and -0.5 becomes -1.
  return static_cast<int>(std::lround(degrees));
}

std::string text(const nlohmann::json& object, const char* name) {
  const nlohmann::json& value = member(object, name);
  if (!value.is_string()) garbage(std::string(name) + " is no text");
  auto safe = gbkSafe(value.get_ref<const std::string&>(), name);
  // No result and an empty result are refused alike, so the dereference below always has a value.
  if (!safe || safe->empty()) garbage(std::string(name) + " is empty");
  return *safe;
}

}  // namespace tw::gateway::provider_json
