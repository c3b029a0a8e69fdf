/*
 * Checks the functions that turn raw weather values into the Chinese texts shown to users: wind
 * degrees, wind speed, provider descriptions, hourly codes and temperatures. Each test walks a
 * table whose rows sit on or just beside a band's edge, so a shifted limit or a changed comparison
 * fails at one named row. The functions share no state here, and the rows can run in any order.
 * Wind speed alone takes two steps, first to a Beaufort number and then from that number to its
 * text.
 */
#include <gtest/gtest.h>

#include "gateway/WeatherText.h"

namespace tw::gateway {
namespace {

TEST(GatewayWeatherText, DegreesBecomeEightDirectionsTheWindComesFrom) {
  struct Case {
    double degrees;
    const char* text;
  };
  // Each sector is 45 degrees wide and centred on its direction, with the lower edge included:
  // 22.4 is still north, 22.5 is already north-east. Angles outside 0 to 360 wrap round, so -45
  // reads as 315 and 810 as 90.
  for (Case c : {Case{0, "北风"},
                 {22.4, "北风"},
                 {22.5, "东北风"},
                 {45, "东北风"},
                 {90, "东风"},
                 {135, "东南风"},
                 {180, "南风"},
                 {225, "西南风"},
                 {270, "西风"},
                 {315, "西北风"},
                 {337.4, "西北风"},
                 {337.5, "北风"},
                 {359.9, "北风"},
                 {360, "北风"},
                 {-45, "西北风"},
                 {720 + 90, "东风"}}) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(windDirectionText(c.degrees), c.text);
  }
}

TEST(GatewayWeatherText, WindSpeedBecomesBeaufortAndItsText) {
  struct Case {
    double speed;
    int beaufort;
    const char* text;
  };
  // Speeds are in metres per second, and each limit belongs to the higher number: 3.3 gives 2, 3.4
  // gives 3. Numbers 0 to 2 share one text, and 12 has no upper end.
  for (Case c : {Case{0, 0, "小于3级"},
                 {0.29, 0, "小于3级"},
                 {0.3, 1, "小于3级"},
                 {3.3, 2, "小于3级"},
                 {3.4, 3, "3级"},
                 {5.5, 4, "4级"},
                 {10.7, 5, "5级"},
                 {13.9, 7, "7级"},
                 {24.4, 9, "9级"},
                 {32.6, 11, "11级"},
                 {32.7, 12, "12级"},
                 {60, 12, "12级"}}) {
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(beaufortNumber(c.speed), c.beaufort);
    EXPECT_EQ(windForceText(beaufortNumber(c.speed)), c.text);
  }
  // A scale that is already a range keeps its form and only gains the suffix.
  EXPECT_EQ(windScaleText("3-4"), "3-4级");
}

TEST(GatewayWeatherText, ProviderTextsBecomeIconMapTextsAndDayMeetsNight) {
  struct Case {
    const char* provider;
    const char* ours;
  };
  for (Case c : {Case{"少云", "多云"},
                 {"晴间多云", "多云"},
                 {"强阵雨", "阵雨"},
                 {"强雷阵雨", "雷阵雨"},
                 {"毛毛雨/细雨", "小雨"},
                 {"大雾", "雾"},
                 {"小到中雪", "小雪"},
                 {"晴", "晴"},
                 {"中到大雨", "中到大雨"},
                 {"霾", "霾"}}) {
    SCOPED_TRACE(c.provider);
    EXPECT_EQ(normaliseWeatherText(c.provider), c.ours);
  }
  // Equal halves collapse to one text, and an empty night leaves the day's text alone, without the
  // joining 转.
  EXPECT_EQ(dayNightText("晴", "晴"), "晴");
  EXPECT_EQ(dayNightText("晴", "多云"), "晴转多云");
  EXPECT_EQ(dayNightText("小雨", ""), "小雨");
}

TEST(GatewayWeatherText, AHalfDayIsNamedByLastingRainOrElseByItsCommonestSky) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    int dominant;
  };
  // Rain codes need three hours to count, and then beat any number of dry hours: 51 wins with
  // three hours against four of clear sky, while a single 95 is ignored. Otherwise the commonest
  // code wins, the higher one on a tie. An empty list gives -1, since 0 already means clear.
  std::vector<Case> cases{
      {"all clear", {0, 0, 0, 0}, 0},
      {"more overcast than clear", {0, 0, 3, 3, 3}, 3},
      {"tie goes to the worse", {1, 1, 2, 2}, 2},
      {"two hours of rain are not the day", {0, 0, 0, 0, 61, 61}, 0},
      {"three hours of rain are", {0, 0, 0, 0, 0, 0, 61, 61, 61}, 61},
      {"the worst lasting one wins", {63, 63, 63, 95, 95, 95, 3}, 95},
      {"short thunder, lasting drizzle", {95, 51, 51, 51, 0, 0, 0, 0}, 51},
      {"nothing", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dominantWmoCode(c.codes), c.dominant);
  }
}

TEST(GatewayWeatherText, DressingFollowsTheMeanTemperatureBands) {
  struct Case {
    int high, low;
    const char* title;
  };
  // The band depends on the mean of high and low: 36 and 28 give 32, 12 and 3 give 7.5. The edge
  // of the coldest band lies just below zero, as a mean of 0 is still 冷 and -1 is 寒冷.
  for (Case c : {Case{36, 28, "炎热"},
                 {30, 20, "热"},
                 {25, 17, "舒适"},
                 {22, 12, "较舒适"},
                 {15, 5, "较冷"},
                 {12, 3, "冷"},
                 {2, -2, "冷"},
                 {1, -3, "寒冷"},
                 {-10, -25, "寒冷"}}) {
    SCOPED_TRACE(std::to_string(c.high) + "/" + std::to_string(c.low));
    Dressing d = dressingFor(c.high, c.low);
    EXPECT_EQ(d.title, c.title);
    EXPECT_FALSE(d.text.empty());
  }
}

// More cases in text_outside_gbk_test.
TEST(GatewayWeatherText, WhatGbkCannotHoldGetsTheStandIn) {
  EXPECT_EQ(gbkSafe("北风℃~-3"), "北风℃~-3");
  EXPECT_EQ(gbkSafe("晴\U0001F600朗"), "晴\u25A1朗");
  EXPECT_EQ(gbkSafe("가多云"), "\u25A1多云");
  EXPECT_EQ(gbkSafe("a\tb\x7f"), "ab");
  // Bytes that are not UTF-8 give no value at all, unlike readable characters GBK lacks, which are
  // replaced one by one.
  EXPECT_FALSE(gbkSafe("\xff\xfe"));
}

}  // namespace
}  // namespace tw::gateway
