// The widget's side of a refresh that needs no window: the texts weather_1
// shows while a refresh runs and after it fails, and Timer2's periods.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "widget/RefreshSchedule.h"

namespace tw::widget {
namespace {

TEST(RefreshTexts, ProgressAndFailureBytes) {
  EXPECT_EQ(progressText(5),
            "\xB8\xFC\xD0\xC2\xD6\xD0"
            "5%...");
  EXPECT_EQ(progressText(49),
            "\xB8\xFC\xD0\xC2\xD6\xD0"
            "49%...");
  EXPECT_EQ(std::string(kRefreshFailedText),
            "\xCA\xA7\xB0\xDC"
            ",30"
            "\xC3\xEB\xBA\xF3\xD6\xD8\xCA\xD4"
            "...");
}

TEST(RefreshTexts, DrawsCoverTheRangeWithBothEnds) {
  struct Range {
    int lo, hi;
  };
  for (Range r : {Range{5, 49}, Range{50, 79}, Range{80, 99}, Range{7, 7}}) {
    SCOPED_TRACE(std::to_string(r.lo) + ".." + std::to_string(r.hi));
    std::set<int> seen;
    // (44/45)^3000 is far below any chance of a false alarm.
    for (int i = 0; i < 3000; ++i) {
      int n = drawProgress(r.lo, r.hi);
      ASSERT_GE(n, r.lo);
      ASSERT_LE(n, r.hi);
      seen.insert(n);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(r.hi - r.lo + 1));
  }
}

TEST(RefreshPeriod, MinutesToTimerPeriod) {
  struct Case {
    int minutes;
    uint32_t period;
  };
  const Case cases[] = {
      {120, 7200000},
      {5, 300000},
      {720, 43200000},
      {1, 60000},
      {0, 0},
      {-1, 0},
      {-2147483647 - 1, 0},
      {35791, 2147460000},        // the largest that fits the platform timer
      {35792, kLongestPeriodMs},  // 2147520000 would not: the longest period instead
      {71583, kLongestPeriodMs},  // would wrap 32 bits
      {2147483647, kLongestPeriodMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(refreshPeriodMs(c.minutes), c.period);
  }
}

}  // namespace
}  // namespace tw::widget
