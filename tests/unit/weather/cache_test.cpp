#include <gtest/gtest.h>

#include "core/Error.h"
#include "core/IniFile.h"
#include "core/Installer.h"
#include "core/LineList.h"
#include "tests/unit/platform/TestSupport.h"
#include "weather/WeatherCache.h"

namespace {

using tw::core::Date;
using tw::test::gbk;
using tw::weather::kInfoSection;

TEST(WeatherCache, TemplateReadsAsTheSampleForecast) {
  tw::test::TempFolder dir;
  tw::core::ExportResToFile("CacheInfo", "exefile", tw::weather::cachePath(dir.path()));
  tw::core::IniFile cache(tw::weather::cachePath(dir.path()));
  EXPECT_EQ(cache.fileName(), dir.path() + "CacheInfo.ini");
  EXPECT_EQ(cache.readString(kInfoSection, "city", ""), gbk(U"北京"));
  EXPECT_EQ(cache.readString(kInfoSection, "weather_1", ""), gbk(U"多云转晴"));
  EXPECT_EQ(cache.readString(kInfoSection, "winDu_3", ""), gbk(U"29℃~23℃"));
  EXPECT_EQ(cache.readString(kInfoSection, "chuanYi_content", ""),
            gbk(U"天气炎热，建议着短衫、短裙、短裤、薄型T恤衫、敞领短袖棉衫等清凉夏季服装。"));
  for (int day = 1; day <= 4; ++day) {
    SCOPED_TRACE(day);
    Date date =
        tw::core::parseDate(cache.readString(kInfoSection, tw::weather::dayKey("date_", day), ""));
    EXPECT_EQ(date, (Date{2010, 8, 9 + day}));
  }
}

TEST(WeatherCache, RewritingTheForecastKeepsLinesOrderAndDate7) {
  tw::test::TempFolder dir;
  std::string path = tw::weather::cachePath(dir.path());
  tw::core::ExportResToFile("CacheInfo", "exefile", path);
  tw::core::LineList before;
  before.loadFromFile(path);
  tw::core::IniFile cache(path);
  auto dates = tw::weather::forecastDates(Date{2010, 12, 31});
  for (int round = 0; round < 3; ++round) {
    cache.writeString(kInfoSection, "city", gbk(U"上海"));
    cache.writeString(kInfoSection, "week", gbk(U"星期五"));
    for (int day = 1; day <= 4; ++day) {
      cache.writeDate(kInfoSection, tw::weather::dayKey("date_", day), dates[day - 1]);
      for (const char* key : {"weather_", "winDu_", "wind_", "fengLi_"}) {
        cache.writeString(kInfoSection, tw::weather::dayKey(key, day), "v" + std::to_string(day));
      }
    }
    cache.writeString(kInfoSection, "chuanYi_title", "t");
    cache.writeString(kInfoSection, "chuanYi_content", "c");
  }
  tw::core::LineList after;
  after.loadFromFile(path);
  ASSERT_EQ(after.size(), 26u);
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after.name(i), before.name(i));
  EXPECT_EQ(cache.readString(kInfoSection, "date_7", ""), "2010-8-13");
  EXPECT_EQ(cache.readString(kInfoSection, "date_1", ""), "2010-12-31");
  EXPECT_EQ(cache.readString(kInfoSection, "date_2", ""), "2011-1-1");
  EXPECT_EQ(cache.readString(kInfoSection, "date_4", ""), "2011-1-3");
}

TEST(WeatherCache, ForecastDates) {
  struct Case {
    Date first;
    std::array<Date, 4> dates;
  } cases[] = {
      {{2010, 8, 10}, {{{2010, 8, 10}, {2010, 8, 11}, {2010, 8, 12}, {2010, 8, 13}}}},
      {{2010, 12, 31}, {{{2010, 12, 31}, {2011, 1, 1}, {2011, 1, 2}, {2011, 1, 3}}}},
      {{2012, 2, 28}, {{{2012, 2, 28}, {2012, 2, 29}, {2012, 3, 1}, {2012, 3, 2}}}},
      {{2011, 2, 27}, {{{2011, 2, 27}, {2011, 2, 28}, {2011, 3, 1}, {2011, 3, 2}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tw::core::dateToText(c.first));
    EXPECT_EQ(tw::weather::forecastDates(c.first), c.dates);
  }
  EXPECT_THROW(tw::weather::forecastDates(Date{9999, 12, 30}), tw::core::Error);
}

TEST(WeatherCache, DeletedCacheComesBackWithOnlyTheWrittenKeys) {
  tw::test::TempFolder dir;
  tw::core::IniFile cache(tw::weather::cachePath(dir.path()));
  cache.writeString(kInfoSection, "city", "a");
  cache.writeString(kInfoSection, "week", "b");
  EXPECT_EQ(dir.read("CacheInfo.ini"), "[INFO]\r\ncity=a\r\nweek=b\r\n");
}

}  // namespace
