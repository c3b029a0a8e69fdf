#include "scene/Timer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Error.h"
#include "platform/headless/HeadlessUiHost.h"

namespace tw::scene::test {
namespace {

using platform::headless::HeadlessUiHost;

class TimerTest : public ::testing::Test {
 protected:
  TimerTest() {
    timer.setOnTimer([this] { fired.push_back(host.nowMs()); });
  }
  HeadlessUiHost host;
  Timer timer{host, 100, false};
  std::vector<int64_t> fired;
};

TEST_F(TimerTest, FiresEveryPeriodWhileEnabled) {
  timer.setEnabled(true);
  host.advance(350);
  EXPECT_EQ(fired, (std::vector<int64_t>{100, 200, 300}));
  timer.setEnabled(false);
  host.advance(500);
  EXPECT_EQ(fired.size(), 3u);
  EXPECT_EQ(host.runningTimers(), 0u);
}

TEST_F(TimerTest, RearmingOrTheSamePeriodChangesNothingANewPeriodRestarts) {
  timer.setEnabled(true);
  host.advance(60);
  timer.setEnabled(true);
  timer.setInterval(100);
  host.advance(50);
  EXPECT_EQ(fired, (std::vector<int64_t>{100}));
  timer.setInterval(300);  // at 110: the countdown starts afresh
  host.advance(390);
  EXPECT_EQ(fired, (std::vector<int64_t>{100, 410}));
}

TEST_F(TimerTest, PeriodZeroNeverFires) {
  timer.setInterval(0);
  timer.setEnabled(true);
  host.advance(100000);
  EXPECT_TRUE(fired.empty());
  EXPECT_FALSE(timer.armed());
  timer.setInterval(50);
  host.advance(50);
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimerTest, HandlerMayDisarmItselfAndErrorsGoToTheErrorBox) {
  timer.setOnTimer([this] {
    fired.push_back(host.nowMs());
    timer.setEnabled(false);
    throw core::Error("Boom");
  });
  timer.setEnabled(true);
  host.advance(1000);
  EXPECT_EQ(fired, (std::vector<int64_t>{100}));
  ASSERT_EQ(host.messageBoxes().size(), 1u);
  EXPECT_EQ(host.messageBoxes()[0].text, U"Boom.");
}

TEST_F(TimerTest, HostRunsPostedWorkInOrderFromAnyThread) {
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) host.post([&order, i] { order.push_back(i); });
  });
  worker.join();
  EXPECT_TRUE(order.empty());  // only the user-interface thread runs it
  host.pump();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(TimerTest, ModalLoopRunsScriptedStepsUntilDone) {
  bool closed = false;
  int steps = 0;
  host.scriptModal([&] { ++steps; });
  host.scriptModal([&] { closed = true; });
  host.scriptModal([&] { ++steps; });  // for a later loop
  host.runModalLoop([&] { return closed; });
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(host.pendingModalSteps(), 1u);
  EXPECT_EQ(host.stalledModalLoops(), 0);
  bool never = false;
  host.runModalLoop([&] { return never; });  // runs the last step, then gives up
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(host.stalledModalLoops(), 1);
}

}  // namespace
}  // namespace tw::scene::test
