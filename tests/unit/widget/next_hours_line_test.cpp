// The line about precipitation ahead, judged by the widget's clock, and the
// monotone temperature curve: true at every moment, and never beyond the data.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/Gbk.h"
#include "widget/MonotoneCurve.h"
#include "widget/OutlookPlot.h"
#include "widget/PrecipitationLine.h"

namespace tw::widget::next_hours_line_test {
namespace {

using tw::test::gbk;
using weather::HourForecast;
using weather::MinutePrecipitation;
using weather::NextHours;

constexpr std::int64_t kClock = 1797400800;  // 2026-12-16 14:00 in Beijing

// Steps of 5 minutes from `start`: '.' dry, 'r' rain (0.1 mm), 's' snow (0.05 mm).
MinutePrecipitation minutes(std::int64_t start, std::string_view pattern) {
  MinutePrecipitation m;
  m.start = start;
  m.step = 300;
  for (char c : pattern) {
    m.mm.push_back(c == '.' ? 0.0f : c == 's' ? 0.05f : 0.1f);
    m.snow.push_back(c == 's');
  }
  return m;
}

std::vector<HourForecast> hours(std::int64_t first,
                                std::vector<std::pair<std::u32string, int>> list) {
  std::vector<HourForecast> out;
  for (auto& [weather, pop] : list) {
    HourForecast h;
    h.time = first + 3600 * static_cast<std::int64_t>(out.size());
    h.temperature = 5;
    h.weather = gbk(weather);
    h.pop = pop;
    out.push_back(h);
  }
  return out;
}

std::string lineAt(const NextHours& next, std::int64_t now) {
  auto line = precipitationLine(next, now);
  return line ? line->text : "-";
}

TEST(PrecipitationLine, SaysWhatTheDataSaysAtEachMoment) {
  const std::string dry2h(24, '.');
  struct Case {
    const char* what;
    std::string pattern;  // 24 steps from 13:55
    std::int64_t at;      // seconds after 14:00
    std::u32string text;
  };
  const Case cases[] = {
      {"rain in 25 minutes", "......rrrrrrrrrrrrrrrrrr", 0, U"25分钟后有小雨"},
      {"ten minutes later", "......rrrrrrrrrrrrrrrrrr", 600, U"15分钟后有小雨"},
      {"in a minute and a bit", "......rrrrrrrrrrrrrrrrrr", 25 * 60 - 70, U"2分钟后有小雨"},
      {"it rains and stops in 40", ".rrrrrrrr...............", 0, U"小雨将持续约40分钟"},
      {"snow stops in 40", ".ssssssss...............", 0, U"小雪将持续约40分钟"},
      {"nearly over", ".rr.....................", 0, U"雨快停了"},
      {"snow nearly over", ".ss.....................", 0, U"雪快停了"},
      {"rain beyond the data", "rrrrrrrrrrrrrrrrrrrrrrrr", 0, U"小雨将持续1小时以上"},
      {"dry for two hours", dry2h, 0, U"-"},
      {"the run has passed", ".rr.....................", 15 * 60, U"-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextHours next;
    next.minutely = minutes(kClock - 300, c.pattern);
    EXPECT_EQ(lineAt(next, kClock + c.at), c.text == U"-" ? "-" : gbk(c.text));
  }
}

TEST(PrecipitationLine, TheStrongestStepNamesTheRun) {
  NextHours next;
  next.minutely = minutes(kClock, "..rrrr..................");
  next.minutely->mm[4] = 1.0f;  // 12 mm an hour
  EXPECT_EQ(lineAt(next, kClock), gbk(U"10分钟后有大雨"));
}

TEST(PrecipitationLine, OldMinuteDataIsNeverShownAsFresh) {
  NextHours next;
  next.minutely = minutes(kClock - 300, "......rrrrrrrrrrrrrrrrrr");
  EXPECT_NE(lineAt(next, kClock + 25 * 60), "-");
  EXPECT_EQ(lineAt(next, kClock + 25 * 60 + 1), "-");  // 30 minutes and a second old
  // With hours to go by, they speak instead, as a chance and by the hour.
  next.hourly = hours(kClock, {{U"阴", 20}, {U"小雨", 70}, {U"小雨", 80}});
  EXPECT_EQ(lineAt(next, kClock + 25 * 60 + 1), gbk(U"15时起可能有小雨"));
  EXPECT_EQ(lineAt(next, kClock + 3600), gbk(U"现在可能有小雨"));
  // Fresh minute data that says dry is believed over the hours.
  next.minutely = minutes(kClock - 300, std::string(24, '.'));
  EXPECT_EQ(lineAt(next, kClock), "-");
}

TEST(PrecipitationLine, HoursThatHaveEndedAreNeverShown) {
  NextHours next;
  next.hourly = hours(kClock, {{U"晴", 0}, {U"晴", 0}, {U"多云", 10}});
  EXPECT_EQ(hoursFrom(next, kClock + 3599).size(), 3u);
  EXPECT_EQ(hoursFrom(next, kClock + 3600).size(), 2u);
  EXPECT_TRUE(hoursFrom(next, kClock + 3 * 3600).empty());
}

TEST(PrecipitationLine, TheNextLookIsDueOnlyWhileSomethingWetIsAhead) {
  NextHours next;
  EXPECT_FALSE(nextLineChange(next, kClock));
  next.hourly = hours(kClock, {{U"晴", 0}, {U"多云", 10}, {U"晴", 0}, {U"晴", 0}});
  EXPECT_FALSE(nextLineChange(next, kClock));  // dry: nothing to wait for
  next.hourly = hours(kClock, {{U"晴", 0}, {U"多云", 10}, {U"晴", 0}, {U"小雨", 60}});
  // 17h comes within two hours at 15:00.
  EXPECT_EQ(nextLineChange(next, kClock), kClock + 3600 + 1);
  next.minutely = minutes(kClock - 300, "......rrrrrrrrrrrrrrrrrr");
  // The minutes change every minute while the line counts down.
  EXPECT_EQ(nextLineChange(next, kClock), kClock + 60);
}

TEST(Outlook, TheSummaryAndEachHourAsTheScreenReaderSaysThem) {
  OutlookData data;
  std::vector<std::pair<std::u32string, int>> list;
  for (int i = 0; i < 24; ++i) list.push_back({i < 4 ? U"晴" : U"小雨", i < 4 ? 0 : 60});
  data.hours = hours(kClock, list);
  for (int i = 0; i < 24; ++i) {
    // Warmest at 18h, coldest at 6h.
    const int h = (14 + i) % 24;
    data.hours[static_cast<size_t>(i)].temperature = h == 18 ? 12 : h == 6 ? 3 : 7;
  }
  EXPECT_EQ(outlookSummary(data), gbk(U"未来24小时 最高12℃ 18时 最低3℃ 6时 18时起有小雨"));
  EXPECT_EQ(hourItemName(data.hours[0]), gbk(U"14时 晴 7℃ 降水概率0%"));
  data.hours[5].pop.reset();
  EXPECT_EQ(hourItemName(data.hours[5]), gbk(U"19时 小雨 7℃"));
}

TEST(MonotoneCurve, PassesThroughEveryPointAndNeverOvershoots) {
  std::mt19937 random(35);
  std::uniform_int_distribution<int> temperature(-10, 30);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<raster::PointF> points;
    for (int i = 0; i < 24; ++i)
      points.push_back({23.0f * static_cast<float>(i), static_cast<float>(temperature(random))});
    // Plateaus and single steps, where a plain spline bulges most.
    if (trial % 2) points[5].y = points[6].y = points[7].y;
    const int per = 16;
    const auto curve = sampleMonotone(points, per);
    ASSERT_EQ(curve.size(), 1 + 23u * per);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const float lo = std::min(points[i].y, points[i + 1].y);
      const float hi = std::max(points[i].y, points[i + 1].y);
      EXPECT_FLOAT_EQ(curve[i * per].y, points[i].y);
      for (int k = 0; k <= per; ++k) {
        const float y = curve[i * per + static_cast<size_t>(k)].y;
        ASSERT_GE(y, lo - 1e-3f) << "interval " << i << " trial " << trial;
        ASSERT_LE(y, hi + 1e-3f) << "interval " << i << " trial " << trial;
      }
    }
  }
}

}  // namespace
}  // namespace tw::widget::next_hours_line_test
