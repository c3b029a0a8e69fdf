#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/HeadlessUiHost.h"

namespace tw::platform::headless {
namespace {

// UiHost's contract: a timer of period 0 never fires, beside others that do.
TEST(HeadlessHostTest, TimerOfPeriodZeroNeverFiresOthersKeepTheirPeriods) {
  HeadlessUiHost host;
  int zero = 0;
  std::vector<int64_t> other;
  const UiHost::TimerId id = host.startTimer(0, [&] { ++zero; });
  host.startTimer(5, [&] { other.push_back(host.nowMs()); });
  host.advance(12);
  host.advance(100000);
  EXPECT_EQ(zero, 0);
  ASSERT_GE(other.size(), 2u);
  EXPECT_EQ(other[0], 5);
  EXPECT_EQ(other[1], 10);
  host.stopTimer(id);
  EXPECT_EQ(host.runningTimers(), 1u);
}

}  // namespace
}  // namespace tw::platform::headless
