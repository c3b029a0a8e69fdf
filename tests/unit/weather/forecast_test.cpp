#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "tests/unit/weather/LoopbackServer.h"
#include "weather/ForecastDocument.h"
#include "weather/ForecastValue.h"

namespace tw::weather {
namespace {

using namespace std::chrono_literals;

// GBK bytes of the texts the tests compare with.
const std::string kBeijingGbk = "\xB1\xB1\xBE\xA9";  // 北京
const std::string kDegreeGbk = "\xA1\xE6";           // ℃

TEST(NumberText, FifteenSignificantDigitsWithoutTrailingZeros) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {25, "25"},
      {2.5, "2.5"},
      {-3, "-3"},
      {0, "0"},
      {-0.0, "0"},
      {100, "100"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {999999999999999, "999999999999999"},
      {1e15, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {9007199254740993.0, "9.00719925474099E15"},  // 2^53 + 1
      {1e20, "1E20"},
      {-2.5e-300, "-2.5E-300"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numberText(c.value), c.text);
  }
}

TEST(JsonValue, TextOfEachKind) {
  struct Case {
    const char* json;
    ForecastValue::Kind kind;
    std::string text;
  };
  using K = ForecastValue::Kind;
  const Case cases[] = {
      {"25", K::Number, "25"},
      {"2.50", K::Number, "2.5"},
      {"-0", K::Number, "0"},
      {"1E2", K::Number, "100"},
      {"12345678901234567890", K::Number, "1.23456789012346E19"},
      {"123456789012345678901234", K::Number, "1.23456789012346E23"},
      {"true", K::Boolean, "true"},
      {"false", K::Boolean, "false"},
      {"null", K::Null, ""},
      {"[1, 2]", K::Array, ""},
      {"{\"a\": 1}", K::Object, ""},
      {"\"\xE5\x8C\x97\xE4\xBA\xAC\"", K::String, kBeijingGbk},
      {"\"\\u5317\\u4eac\"", K::String, kBeijingGbk},
      {"\"31\xE2\x84\x83~23\xE2\x84\x83\"", K::String, "31" + kDegreeGbk + "~23" + kDegreeGbk},
      {"\"a\\\"b\\\\c\\/d\\n\"", K::String, "a\"b\\c/d\n"},
      {"\"\xE0\xB8\x81 Thai\"", K::String, "? Thai"},  // no GBK character
      {"\"\\ud83d\\ude00\"", K::String, "?"},          // beyond U+FFFF, by escape
      {"\"\"", K::String, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto value = parseJsonValue(c.json);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->kind, c.kind);
    EXPECT_EQ(value->text, c.text);
  }
}

TEST(JsonValue, SkipsLeadingControlsAndIgnoresTheRest) {
  struct Case {
    const char* name;
    std::string json;
    bool parses;
  };
  const Case cases[] = {
      {"leading blanks and controls", std::string("\x01\x02\x1f\x7f \t\r\n{}", 11), true},
      {"leading NUL", std::string("\0{}", 3), true},
      {"text after the value", "{} and then <html>", true},
      {"a second value after it", "{}{", true},
      {"empty", "", false},
      {"only blanks", " \r\n", false},
      {"not JSON", "<html></html>", false},
      {"cut off", "{\"a\": [1, 2", false},
      {"trailing comma", "{\"a\": 1,}", false},
      {"single quotes", "{'a': 1}", false},
      {"lone surrogate escape", "\"\\ud800\"", false},
      {"number overflow", "1e400", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseJsonValue(c.json).has_value(), c.parses);
  }
}

TEST(JsonValue, NestingIsBounded) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parseJsonValue(nested(64)).has_value());
  EXPECT_FALSE(parseJsonValue(nested(65)).has_value());
  EXPECT_FALSE(parseJsonValue(nested(100000)).has_value());
  EXPECT_TRUE(parseJsonValue(nested(3), 3).has_value());
  EXPECT_FALSE(parseJsonValue(nested(4), 3).has_value());
}

TEST(JsonValue, MembersByExactNameFirstWins) {
  auto value = parseJsonValue(R"({"city": "a", "City": "b", "city": "c", "n": {"x": 1}})");
  ASSERT_TRUE(value);
  ASSERT_NE(value->member("city"), nullptr);
  EXPECT_EQ(value->member("city")->text, "a");
  EXPECT_EQ(value->member("City")->text, "b");
  EXPECT_EQ(value->member("CITY"), nullptr);
  EXPECT_EQ(value->member("n")->kind, ForecastValue::Kind::Object);
  EXPECT_EQ(value->member("n")->member("x")->text, "1");
  EXPECT_EQ(value->member("city")->member("x"), nullptr);  // a string has no members
}

TEST(ForecastDocument, WeatherinfoOfAnObject) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<ForecastValue::Kind> kind;  // nothing: fails
  };
  using K = ForecastValue::Kind;
  const Case cases[] = {
      {"object", R"({"weatherinfo": {"city": "x"}})", K::Object},
      {"other members ignored", R"({"a": 1, "weatherinfo": {}, "b": [1, {"c": null}]})", K::Object},
      {"string", R"({"weatherinfo": "none"})", K::String},
      {"number", R"({"weatherinfo": 7})", K::Number},
      {"array", R"({"weatherinfo": []})", K::Array},
      {"null", R"({"weatherinfo": null})", K::Null},
      {"leading controls, trailing junk", "\r\n\x05 {\"weatherinfo\": {}} <!-- served by x -->",
       K::Object},
      {"no weatherinfo", R"({"weatherInfo": {}})", std::nullopt},
      {"weatherinfo nested deeper only", R"({"data": {"weatherinfo": {}}})", std::nullopt},
      {"top-level array", R"([{"weatherinfo": {}}])", std::nullopt},
      {"top-level string", R"("weatherinfo")", std::nullopt},
      {"empty body", "", std::nullopt},
      {"HTML page", "<html><body>502</body></html>", std::nullopt},
      // The reader skips a UTF-8 byte order mark, as invisible as the controls before it.
      {"byte order mark", "\xEF\xBB\xBF{\"weatherinfo\": {}}", K::Object},
      {"four-byte UTF-8 inside a string", "{\"weatherinfo\": {\"city\": \"\xF0\x9F\x98\x80\"}}",
       std::nullopt},
      {"bad UTF-8 after the value", "{\"weatherinfo\": {}} \xFF", std::nullopt},
      {"GBK body", "{\"weatherinfo\": {\"city\": \"\xB1\xB1\xBE\xA9\"}}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ForecastValue::Kind> got;
    try {
      got = parseForecastDocument(c.body).kind;
    } catch (const core::Error&) {
    }
    EXPECT_EQ(got, c.kind);
  }
}

TEST(FetchForecast, AsksForTheCodeAndMapsTheAnswer) {
  test::LoopbackServer server(
      {{"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\n\r\n"
        "{\"weatherinfo\": {\"city\": \"\xE5\x8C\x97\xE4\xBA\xAC\", \"temp1\": 25}}"}});
  HttpOptions options;
  options.receiveTimeout = 2000ms;
  ForecastValue info = FetchForecast(server.host(), "101010100", options);
  ASSERT_TRUE(info.isObject());
  EXPECT_EQ(info.member("city")->text, kBeijingGbk);
  EXPECT_EQ(info.member("temp1")->text, "25");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].substr(0, server.requests()[0].find("\r\n")),
            "GET /data/101010100.html HTTP/1.1");
}

TEST(FetchForecast, RefusesACodeThatWouldBreakTheRequestLine) {
  test::LoopbackServer server({{"HTTP/1.1 200 OK\r\n\r\n{\"weatherinfo\": 1}"}});
  for (const char* code :
       {"101010100 HTTP/1.0\r\nX-Evil: 1\r\n\r\n", "1010\n10100", "101 010100", "\t"}) {
    SCOPED_TRACE(code);
    EXPECT_THROW(FetchForecast(server.host(), code), core::Error);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(forecastUrl("h:1", "101010100"), "http://h:1/data/101010100.html");
}

}  // namespace
}  // namespace tw::weather
