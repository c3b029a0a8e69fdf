#pragma once

// Holds our forecast JSON reader against nlohmann-json, a reader we did not
// write: both turn a text into the same flat list of events, so the tests and
// the fuzz target can compare what each accepted and how it read it.
//
//   "{" "}" "[" "]"  containers     "k<name>"  a member name (UTF-8)
//   "s<text>"        a string      "b<text>"  true or false
//   "z"              null          "n<text>"  a number: its 15-digit text
//
// A number's text is the one the reference reader's double gives with
// "%.15g" (exponent as a plain number), so it equals ours wherever the
// number's digits are not a tie at the sixteenth digit.

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Utf8.h"
#include "platform/Gbk.h"
#include "weather/ForecastValue.h"

namespace tw::test {

inline std::string reference15(double value) {
  if (value == 0) return "0";
  char digits[64];
  int n = std::snprintf(digits, sizeof digits, "%.15g", value);
  std::string text(digits, static_cast<std::size_t>(n));
  auto e = text.find('e');
  if (e == std::string::npos) return text;
  std::string exponent = text.substr(e + 1);
  bool negative = exponent[0] == '-';
  exponent.erase(0, 1);
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
}

class ReferenceEvents : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ReferenceEvents(int maxDepth) : maxDepth_(maxDepth) {}
  std::vector<std::string> events;

  bool null() override { return add("z"); }
  bool boolean(bool v) override { return add(v ? "btrue" : "bfalse"); }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool string(string_t& v) override { return add("s" + v); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open("{"); }
  bool end_object() override { return close("}"); }
  bool start_array(std::size_t) override { return open("["); }
  bool end_array() override { return close("]"); }
  bool key(string_t& v) override { return add("k" + v); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool add(std::string e) {
    events.push_back(std::move(e));
    return true;
  }
  bool number(double v) {
    if (!std::isfinite(v)) return false;
    return add("n" + reference15(v));
  }
  bool open(const char* e) {
    if (depth_ >= maxDepth_) return false;
    ++depth_;
    return add(e);
  }
  bool close(const char* e) {
    --depth_;
    return add(e);
  }
  int maxDepth_;
  int depth_ = 0;
};

// The reference reader's events, with our reader's handling of what comes
// before the value (spaces, control characters, a byte order mark) and after
// it (ignored). Nothing when it refuses the text.
inline std::optional<std::vector<std::string>> referenceEvents(std::string_view utf8,
                                                               int maxDepth = 64) {
  while (!utf8.empty() && (static_cast<unsigned char>(utf8[0]) <= 0x20 || utf8[0] == 0x7F))
    utf8.remove_prefix(1);
  ReferenceEvents events(maxDepth);
  if (!nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &events,
                                 nlohmann::json::input_format_t::json, /*strict=*/false))
    return std::nullopt;
  return events.events;
}

// Our tree as the same events; names and strings back in UTF-8 (GBK holds
// what the reference's UTF-8 turns into, so compare reference texts after a
// round trip through GBK: gbkRoundTrip).
inline void ourEvents(const weather::ForecastValue& v, bool inObject,
                      std::vector<std::string>& out) {
  using K = weather::ForecastValue::Kind;
  auto utf8 = [](const std::string& gbk) {
    auto text = platform::gbkToUnicode(gbk);
    return core::encodeUtf8(text);
  };
  if (inObject) out.push_back("k" + utf8(v.name));
  switch (v.kind) {
    case K::Null:
      out.push_back("z");
      break;
    case K::Boolean:
      out.push_back("b" + v.text);
      break;
    case K::Number:
      out.push_back("n" + v.text);
      break;
    case K::String:
      out.push_back("s" + utf8(v.text));
      break;
    case K::Array:
    case K::Object:
      out.push_back(v.kind == K::Object ? "{" : "[");
      for (const auto& child : v.children) ourEvents(child, v.kind == K::Object, out);
      out.push_back(v.kind == K::Object ? "}" : "]");
      break;
  }
}

inline std::vector<std::string> ourEvents(const weather::ForecastValue& v) {
  std::vector<std::string> out;
  ourEvents(v, false, out);
  return out;
}

// What a UTF-8 text becomes after GBK and back ("?" for what GBK lacks).
inline std::string gbkRoundTrip(const std::string& utf8) {
  auto text = core::decodeUtf8(utf8, true);
  if (!text) return "<not UTF-8>";
  return core::encodeUtf8(platform::gbkToUnicode(platform::unicodeToGbk(*text, '?')));
}

// The reference events with their names and strings taken through GBK, as
// our tree holds them.
inline std::vector<std::string> throughGbk(std::vector<std::string> events) {
  for (auto& e : events)
    if (e[0] == 's' || e[0] == 'k') e = e[0] + gbkRoundTrip(e.substr(1));
  return events;
}

}  // namespace tw::test
