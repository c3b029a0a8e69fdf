// China's AQI (HJ 633-2012) against worked examples done by hand from the
// standard's breakpoint table: IAQI = (IH - IL) / (BPH - BPL) * (C - BPL) + IL,
// rounded up; AQI the largest IAQI; the primary pollutant above 50.

#include <gtest/gtest.h>

#include <cmath>

#include "gateway/ChineseAqi.h"

namespace tw::gateway {
namespace {

TEST(ChineseAqi, EachPollutantsIndexFollowsItsBreakpointTable) {
  struct Case {
    Pollutant pollutant;
    double concentration;
    int iaqi;
    const char* why;
  };
  const Case cases[] = {
      {Pollutant::PM25, 0, 0, "zero"},
      {Pollutant::PM25, 35, 50, "on a breakpoint: no rounding up past it"},
      {Pollutant::PM25, 35.1, 51, "50 + 50/40 * 0.1 = 50.125, rounded up"},
      {Pollutant::PM25, 80, 107, "100 + 50/40 * 5 = 106.25"},
      {Pollutant::PM25, 150, 200, "top of 中度污染"},
      {Pollutant::PM25, 500, 500, "the last breakpoint"},
      {Pollutant::PM25, 800, 500, "beyond the table: capped"},
      {Pollutant::PM10, 120, 85, "50 + 50/100 * 70"},
      {Pollutant::PM10, 350, 200, "breakpoint"},
      {Pollutant::PM10, 385, 250, "200 + 100/70 * 35"},
      {Pollutant::O3, 90, 29, "50/160 * 90 = 28.125 (1-hour table)"},
      {Pollutant::O3, 250, 125, "100 + 50/100 * 50"},
      {Pollutant::NO2, 150, 75, "50 + 50/100 * 50 (1-hour table)"},
      {Pollutant::NO2, 50, 25, "50/100 * 50"},
      {Pollutant::SO2, 10, 4, "50/150 * 10 = 3.33"},
      {Pollutant::SO2, 800, 200, "end of the 1-hour table"},
      {Pollutant::SO2, 1000, 225, "above 800 by the 24-hour table: 200 + 100/800 * 200"},
      {Pollutant::CO, 0.6, 6, "mg/m³: 50/5 * 0.6 (1-hour table)"},
      {Pollutant::CO, 4.5, 45, "50/5 * 4.5"},
      {Pollutant::CO, 12, 104, "100 + 50/25 * 2 (10 to 35 mg/m³)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(pollutantName(c.pollutant)) + " " + std::to_string(c.concentration) +
                 ": " + c.why);
    EXPECT_EQ(individualAqi(c.pollutant, c.concentration), c.iaqi);
  }
  EXPECT_FALSE(individualAqi(Pollutant::PM25, -1));
  EXPECT_FALSE(individualAqi(Pollutant::PM25, std::nan("")));
}

TEST(ChineseAqi, TheLargestIndexDecidesAndNamesThePrimaryPollutantAbove50) {
  // The recorded Open-Meteo answer: PM2.5 80 -> 107, PM10 120 -> 85, O3 90 -> 29,
  // NO2 50 -> 25, SO2 10 -> 4, CO 0.6 mg -> 6.
  auto polluted = chineseAqi({80.0, 120.0, 90.0, 50.0, 10.0, 0.6});
  ASSERT_TRUE(polluted);
  EXPECT_EQ(polluted->aqi, 107);
  EXPECT_EQ(polluted->level, 3);
  EXPECT_EQ(polluted->category, "轻度污染");
  EXPECT_EQ(polluted->primary, "PM2.5");

  // Clean air: PM2.5 20 -> 50/35 * 20 = 28.6 -> 29; no primary pollutant at 50 or below.
  auto clean = chineseAqi({20.0, 30.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->aqi, 30);  // PM10 30 -> 50/50 * 30
  EXPECT_EQ(clean->category, "优");
  EXPECT_EQ(clean->primary, "");

  // A tie names both: PM2.5 75 -> 100, PM10 150 -> 100.
  auto tie = chineseAqi({75.0, 150.0, 10.0, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->aqi, 100);
  EXPECT_EQ(tie->category, "良");
  EXPECT_EQ(tie->primary, "PM2.5,PM10");

  // Ozone alone can make the index: O3 450 -> 200 + 100/400 * 50 = 212.5 -> 213.
  auto ozone = chineseAqi({20.0, 30.0, 450.0, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(ozone);
  EXPECT_EQ(ozone->aqi, 213);
  EXPECT_EQ(ozone->category, "重度污染");
  EXPECT_EQ(ozone->primary, "O3");
}

TEST(ChineseAqi, NothingGivenOrAnUnusableConcentrationGivesNoIndex) {
  EXPECT_FALSE(chineseAqi({}));
  EXPECT_FALSE(chineseAqi({-3.0, 30.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(ChineseAqi, SixCategoriesWithTheirBoundaries) {
  const std::pair<int, const char*> cases[] = {
      {0, "优"},         {50, "优"},        {51, "良"},        {100, "良"},
      {101, "轻度污染"}, {150, "轻度污染"}, {151, "中度污染"}, {200, "中度污染"},
      {201, "重度污染"}, {300, "重度污染"}, {301, "严重污染"}, {500, "严重污染"},
  };
  for (const auto& [aqi, name] : cases) {
    SCOPED_TRACE(aqi);
    EXPECT_EQ(aqiCategory(aqiLevel(aqi)), name);
  }
}

}  // namespace
}  // namespace tw::gateway
