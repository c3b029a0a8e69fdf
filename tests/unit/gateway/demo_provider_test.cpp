// The offline provider: every city of the table gets a document the widget
// reads, with pictures the icon map has, the same for a day whenever it is
// asked, and temperatures that follow place and season.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/LineList.h"
#include "gateway/Config.h"
#include "gateway/DemoProvider.h"
#include "gateway/Forecast.h"
#include "tests/unit/gateway/GatewayTestSupport.h"
#include "weather/ForecastDocument.h"

namespace tw::gateway {
namespace {

using test::gbk;

// Midnight UTC of a day is 08:00 that day in Beijing.
std::chrono::system_clock::time_point beijingMorning(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
}

bool hasIcon(const core::LineList& icons, const std::string& gbkText) {
  for (std::size_t i = 0; i < icons.size(); ++i) {
    std::string name(icons.name(i));
    if (!name.empty() && gbkText.rfind(name, 0) == 0) return true;
  }
  return false;
}

TEST(DemoProvider, EveryCityInEverySeasonGetsADocumentTheWidgetReadsWithKnownPictures) {
  core::LineList icons;
  icons.setText(test::sourceFile("resources/templates/weatherICO.ini"));
  const core::Date days[] = {{2026, 1, 18}, {2026, 4, 30}, {2026, 7, 19}, {2026, 12, 31}};
  for (core::Date day : days) {
    for (const CityRow& city : cityRows()) {
      SCOPED_TRACE(std::string(city.code) + " " + core::dateToText(day));
      Forecast forecast = demoForecast(city, day, 4);
      auto document = renderDocument(city, forecast, day);
      ASSERT_TRUE(document.has_value());
      weather::ForecastValue info = weather::parseForecastDocument(*document);
      ASSERT_TRUE(info.isObject());
      std::map<std::string, std::string> view;
      for (const auto& m : info.children) view[m.name] = m.text;
      EXPECT_EQ(view["city"], gbk(city.name));
      for (const DayForecast& d : forecast.days) {
        EXPECT_TRUE(hasIcon(icons, gbk(d.weather))) << d.weather;
        EXPECT_LE(d.low, d.high);
        EXPECT_GE(d.low, -45);
        EXPECT_LE(d.high, 42);
        // Snow and sleet only when the night is near freezing.
        if (d.weather.find("雪") != std::string::npos) {
          EXPECT_LE(d.low, 3) << d.weather;
        }
      }
    }
  }
}

// A day's weather depends on the city and the date alone: yesterday's fetch
// and today's agree on the days they share, and the gateway's restarts or
// copies cannot change what a widget shows.
TEST(DemoProvider, ADayIsTheSameWhicheverDayItIsFetchedOnAndCitiesDiffer) {
  const CityRow& beijing = *findCity("101010100");
  DemoProvider monday([] { return beijingMorning(2026, 12, 14); });
  DemoProvider tuesday([] { return beijingMorning(2026, 12, 15); });
  Forecast early = monday.fetch(beijing);
  Forecast late = tuesday.fetch(beijing);
  ASSERT_GE(early.days.size(), 5u);
  ASSERT_GE(late.days.size(), 5u);
  EXPECT_EQ(early.days[0].date, (core::Date{2026, 12, 14}));
  EXPECT_EQ(late.days[0].date, (core::Date{2026, 12, 15}));
  for (std::size_t n = 1; n < early.days.size(); ++n) {
    SCOPED_TRACE(n);
    const DayForecast& a = early.days[n];
    const DayForecast& b = late.days[n - 1];
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.weather, b.weather);
    EXPECT_EQ(a.high, b.high);
    EXPECT_EQ(a.low, b.low);
    EXPECT_EQ(a.wind, b.wind);
    EXPECT_EQ(a.force, b.force);
  }
  // Not one story for the whole country: the table's cities tell many.
  std::set<std::string> stories;
  for (const CityRow& city : cityRows()) {
    const DayForecast d = demoForecast(city, {2026, 12, 15}, 1).days[0];
    stories.insert(d.weather + std::to_string(d.high) + "/" + std::to_string(d.low) + d.wind);
  }
  EXPECT_GT(stories.size(), cityRows().size() / 2);
}

// Averaged over a month, so the day-to-day scatter cannot decide.
double monthMean(std::string_view code, int month) {
  double sum = 0;
  Forecast f = demoForecast(*findCity(code), {2026, month, 1}, 28);
  for (const DayForecast& d : f.days) sum += (d.high + d.low) / 2.0;
  return sum / static_cast<double>(f.days.size());
}

TEST(DemoProvider, TemperaturesFollowLatitudeAndSeason) {
  struct Case {
    const char* what;
    std::string_view code;
    int month;
    double low, high;  // the month's mean of the daily means lies between
  };
  const Case cases[] = {
      {"哈尔滨 in January", "101050101", 1, -26, -12}, {"北京 in January", "101010100", 1, -9, 3},
      {"北京 in July", "101010100", 7, 22, 32},        {"广州 in January", "101280101", 1, 10, 20},
      {"海口 in July", "101310101", 7, 25, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double mean = monthMean(c.code, c.month);
    EXPECT_GE(mean, c.low);
    EXPECT_LE(mean, c.high);
  }
  EXPECT_LT(monthMean("101050101", 1) + 20, monthMean("101310101", 1));
}

TEST(DemoProvider, TheConfigurationNamesItAndDescribesItAsOffline) {
  Config config = parseConfig("provider = demo\nip_database = none\n", {});
  EXPECT_EQ(config.provider, "demo");
  EXPECT_NE(describe(config).find("provider demo (invented weather, offline)"), std::string::npos);
  EXPECT_THROW(parseConfig("provider = demo-service\nip_database = none\n", {}),
               std::runtime_error);
}

}  // namespace
}  // namespace tw::gateway
