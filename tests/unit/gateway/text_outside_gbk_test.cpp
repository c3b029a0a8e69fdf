// Provider texts with characters GBK cannot hold: shown with the stand-in,
// never dropped without a word, and never the end of the whole forecast.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gateway/CityTable.h"
#include "gateway/Extras.h"
#include "gateway/Forecast.h"
#include "gateway/OpsCounters.h"
#include "gateway/Provider.h"
#include "gateway/StandInLog.h"
#include "gateway/WeatherText.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using json = nlohmann::json;
using test::fixture;

TEST(GatewayTextOutsideGbk, EachCharacterGbkCannotHoldBecomesOneStandIn) {
  EXPECT_EQ(kGbkStandIn, "\u25A1");
  struct Case {
    std::string in, out;
    std::size_t standIns;
  };
  for (const Case& c : std::vector<Case>{
           {"\U00020000市气象台", "\u25A1市气象台", 1},  // CJK Extension B
           {"多云\U0001F600", "多云\u25A1", 1},
           {"\U0001F300", "\u25A1", 1},
           {"가多云", "\u25A1多云", 1},  // Hangul
           {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", "\u25A1\u25A1\u25A1\u25A1\u25A1",
            5},
           {"北风℃~-3", "北风℃~-3", 0},
           {"a\tb\x7f", "ab", 0},  // control characters: a value is one line
           {"", "", 0},
       }) {
    SCOPED_TRACE(c.in);
    auto text = toGbkText(c.in);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, c.out);
    EXPECT_EQ(text->standIns, c.standIns);
  }
  EXPECT_FALSE(toGbkText("\xff\xfe"));
  EXPECT_EQ(toGbkText("\U0001F300 \U00020000")->replaced,
            (std::vector<char32_t>{0x1F300, 0x20000}));
}

// The daily answer with one member of its first day changed, mapped and
// rendered for that day: a document, with the stand-in where GBK fails.
TEST(GatewayTextOutsideGbk, AMemberThatCannotBeShownNeverRefusesTheForecast) {
  struct Case {
    const char* member;
    std::string value;
    const char* documentMember;
    std::string shown;
  };
  const CityRow& city = *findCity("101210101");
  test::QuietLog quiet;
  for (const Case& c : std::vector<Case>{
           {"windDirDay", "\U0001F300", "wind1", "\u25A1"},
           {"textDay", "多云\U0001F600", "weather1", "多云\u25A1转晴"},
           {"textDay", "\U0001F600", "weather1", "\u25A1转晴"},
           {"textNight", "\U00020000", "weather1", "多云转\u25A1"},
       }) {
    SCOPED_TRACE(std::string(c.member) + " " + c.value);
    json daily = json::parse(fixture("qweather-7d.json"));
    daily["daily"][0][c.member] = c.value;
    Forecast forecast;
    {
      ReadingCity reading(city);
      ASSERT_NO_THROW(forecast = mapQWeather(daily.dump(), ""));
    }
    auto document = renderDocument(city, forecast, core::Date{2026, 12, 16});
    ASSERT_TRUE(document);
    EXPECT_EQ(json::parse(*document)["weatherinfo"][c.documentMember], c.shown);
  }
}

TEST(GatewayTextOutsideGbk, AWarningsSenderKeepsItsReadableCharacters) {
  test::QuietLog quiet;
  std::string body = fixture("standin-qweather-warning.json");
  for (const char* mark : {"@START@", "@END@"})
    for (auto at = body.find(mark); at != std::string::npos; at = body.find(mark))
      body.replace(
          at, std::string(mark).size(),
          mark == std::string("@START@") ? "2026-12-16T08:00+08:00" : "2026-12-16T20:00+08:00");
  json doc = json::parse(body);
  doc["alerts"][0]["senderName"] = "\U00020000市气象台";
  WarningList list = mapQWeatherWarnings(doc.dump(), 1797386400);  // 2026-12-16 10:00 Beijing
  ASSERT_EQ(list.warnings.size(), 1u);
  EXPECT_EQ(list.warnings[0].sender, "\u25A1市气象台");
}

// One line per field and city: the field's name, the city, the characters
// replaced; the same field of the same city again writes nothing.
TEST(GatewayTextOutsideGbk, OneLogLinePerFieldAndCity) {
  std::vector<std::string> lines;
  StandInLog log([&](const std::string& line) { lines.push_back(line); });
  const CityRow* hangzhou = findCity("101210101");
  const CityRow* beijing = findCity("101010100");
  GbkText wind = *toGbkText("\U0001F300");
  struct Step {
    const CityRow* city;
    const char* field;
    bool logs;
  };
  for (const Step& s : std::vector<Step>{{hangzhou, "windDirDay", true},
                                         {hangzhou, "windDirDay", false},
                                         {beijing, "windDirDay", true},
                                         {hangzhou, "textDay", true},
                                         {nullptr, "textDay", true},
                                         {nullptr, "textDay", false},
                                         {hangzhou, "windDirDay", false}}) {
    SCOPED_TRACE(std::string(s.city ? s.city->code : "no city") + " " + s.field);
    EXPECT_EQ(log.note(s.city, s.field, wind), s.logs);
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "windDirDay of 101210101 杭州: 1 character(s) GBK cannot hold (U+1F300) shown as "
            "\u25A1: \"\u25A1\"");
  EXPECT_NE(lines[3].find("textDay: 1 character(s)"), std::string::npos) << lines[3];
}

// The mapping names the member to the gateway's own log and counts: the
// thread's city is the one a ReadingCity names, innermost first.
TEST(GatewayTextOutsideGbk, TheMappingReportsTheMemberForTheCityBeingRead) {
  const CityRow& hangzhou = *findCity("101210101");
  const CityRow& beijing = *findCity("101010100");
  EXPECT_EQ(readingCity(), nullptr);
  {
    ReadingCity outer(hangzhou);
    {
      ReadingCity inner(beijing);
      EXPECT_EQ(readingCity(), &beijing);
    }
    EXPECT_EQ(readingCity(), &hangzhou);
  }
  EXPECT_EQ(readingCity(), nullptr);

  auto counted = [] {
    auto s = opsCounters().snapshot().standIns;
    return s.count("textNight") ? s["textNight"] : 0;
  };
  std::uint64_t before = counted();
  json daily = json::parse(fixture("qweather-7d.json"));
  daily["daily"][1]["textNight"] = "晴\U0001F300";
  test::QuietLog quiet;
  mapQWeather(daily.dump(), "");
  EXPECT_EQ(counted(), before + 1);
}

}  // namespace
}  // namespace tw::gateway
