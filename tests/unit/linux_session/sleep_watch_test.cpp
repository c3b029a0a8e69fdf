#include <gtest/gtest.h>

#include "platform/linux/session/SleepWatch.h"

namespace tw::platform::linux_session {
namespace {

// Without logind, a sleep shows as CLOCK_BOOTTIME running ahead of
// CLOCK_MONOTONIC; both clocks here are the test's.
TEST(SleepWatchTest, AGrownGapBetweenTheClocksIsOneResumeALateWakeUpIsNone) {
  int64_t boot = 50'000, mono = 40'000;
  EventLoop loop{[&] { return mono; }};
  int resumes = 0;
  SleepWatch watch(
      loop, [&] { ++resumes; }, false, [&] { return boot; }, [&] { return mono; });
  // Both clocks run while the loop waits, however late it wakes.
  boot += 60'000;
  mono += 60'000;
  watch.checkClockJump();
  // Clock-rate noise: the gap grows a little.
  boot += SleepWatch::kJumpMs;
  watch.checkClockJump();
  EXPECT_EQ(resumes, 0);
  // Twenty minutes asleep: only the boot-time clock ran.
  boot += 20 * 60'000;
  watch.checkClockJump();
  watch.checkClockJump();
  EXPECT_EQ(resumes, 1);
  // The next sleep counts from the new gap.
  boot += 5'000;
  watch.checkClockJump();
  EXPECT_EQ(resumes, 2);
}

TEST(SleepWatchTest, TheLoopChecksTheGapOnEveryPass) {
  int64_t boot = 0, mono = 0;
  EventLoop loop{[&] { return mono; }};
  int resumes = 0;
  SleepWatch watch(
      loop, [&] { ++resumes; }, false, [&] { return boot; }, [&] { return mono; });
  loop.setEveryPass([&] { watch.checkClockJump(); });
  boot += 10'000;
  loop.runOnce(false);
  EXPECT_EQ(resumes, 1);
  loop.setEveryPass(nullptr);
}

}  // namespace
}  // namespace tw::platform::linux_session
