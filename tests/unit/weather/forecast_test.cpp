#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/Error.h"
#include "tests/support/JsonReference.h"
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
    const char* json;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"25", "25"},
      {"2.5", "2.5"},
      {"-3", "-3"},
      {"0", "0"},
      {"-0.0", "0"},
      {"0e-999", "0"},
      {"100", "100"},
      {"1E2", "100"},
      {"12.5e1", "125"},
      {"100e-2", "1"},
      {"0.1", "0.1"},
      {"0.3333333333333333", "0.333333333333333"},
      {"0.6666666666666666", "0.666666666666667"},
      {"999999999999999", "999999999999999"},
      {"9999999999999995", "1E16"},  // the carry moves the point
      {"0.99999999999999995", "1"},
      {"1e15", "1E15"},
      {"123456789012345678", "1.23456789012346E17"},
      {"9007199254740993", "9.00719925474099E15"},  // 2^53 + 1
      {"123456789012345.5", "123456789012346"},     // a tie: to even
      {"123456789012344.5", "123456789012344"},
      {"123456789012344.50001", "123456789012345"},
      {"1e20", "1E20"},
      {"-2.5e-300", "-2.5E-300"},
      {"0.0001", "0.0001"},
      {"0.00001", "1E-5"},
      {"1.5e-7", "1.5E-7"},
      {"0.000123456789012345678", "0.000123456789012346"},
      // The edges of a double: beyond the largest nothing, below the smallest zero.
      {"1.7976931348623157e308", "1.79769313486232E308"},
      {"1.7976931348623159e308", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e99999999999999999999", std::nullopt},
      {"5e-324", "5E-324"},
      {"2e-324", "0"},
      {"1e-400", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(numberText(c.json), c.text);
  }
}

// Every number of up to 15 significant digits comes back as the same value,
// whatever its form; checked with the C library's reader.
TEST(NumberText, KeepsTheValueOfFifteenDigits) {
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string digits = std::to_string(random() % 9 + 1);
    int more = static_cast<int>(random() % 15);
    for (int k = 0; k < more; ++k) digits += static_cast<char>('0' + random() % 10);
    int point = static_cast<int>(random() % (digits.size() + 1));
    std::string json = (random() % 2 ? "-" : "") + digits.substr(0, point);
    if (point == 0) json += "0";
    if (point < static_cast<int>(digits.size())) json += "." + digits.substr(point);
    if (random() % 2) json += "e" + std::to_string(static_cast<int>(random() % 560) - 280);
    SCOPED_TRACE(json);
    auto text = numberText(json);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(std::strtod(text->c_str(), nullptr), std::strtod(json.c_str(), nullptr));
    EXPECT_EQ(*text, test::reference15(std::strtod(json.c_str(), nullptr)));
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

// Our reader against a reader we did not write, on the texts where readers
// most often part ways; the fuzz target does the same on whatever it finds.
TEST(JsonValue, ReadsAsTheReferenceReaderDoes) {
  const std::string cases[] = {
      R"({"weatherinfo": {"city": "\u5317\u4eac", "temp1": 31, "n": [1.5e3, -0, true, null]}})",
      "\xEF\xBB\xBF{\"a\": 1}",  // a byte order mark
      "\xEF\xBB{}",
      " \t\r\n[1 , 2 ]",
      "[1,]",
      "[,1]",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\": }",
      "{1: 2}",
      "{\"a\": 1,}",
      "01",
      "[01]",
      "-",
      "-a",
      "1.",
      "1.e5",
      ".5",
      "1e",
      "1e+",
      "+1",
      "-01",
      "1E+05",
      "0.5E-3",
      "tru",
      "true1",
      "nulls",
      "[true false]",
      "\"a",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\uD800\"",
      "\"\\uDC00\"",
      "\"\\uD800\\u0041\"",
      "\"\\uD83D\\uDE00\"",
      "\"\\u0000\"",
      "\"a\x01"
      "b\"",
      "\"\x7F\"",
      "\"\xC0\x80\"",
      "\"\xE0\x80\x80\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xF0\x9F\x98\x80\"",
      "\"\xE5\x8C\x97\"",
      "\"\xE5\x8C\"",
      "\"\x80\"",
      "\"\xFF\"",
      "18446744073709551616",
      "-9223372036854775809",
      "1e308",
      "1e309",
      "-1e-500",
      R"({"a": {"b": {"c": []}}, "a": "second"})",
      "[[[]]]",
      "{}x",
      "[]]",
      "",
  };
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    auto reference = test::referenceEvents(json);
    auto ours = parseJsonValue(json);
    ASSERT_EQ(ours.has_value(), reference.has_value());
    if (ours) {
      EXPECT_EQ(test::ourEvents(*ours), test::throughGbk(*reference));
    }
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
