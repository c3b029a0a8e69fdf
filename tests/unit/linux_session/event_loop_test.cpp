#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/session/EventLoop.h"
#include "tests/support/Deadlines.h"

namespace tw::platform::linux_session {
namespace {

// The loop's timers against a clock the test moves: nothing waits for real time.
class EventLoopTest : public ::testing::Test {
 protected:
  int64_t now = 1000;
  EventLoop loop{[this] { return now; }};
  std::vector<std::string> log;

  // Passes without blocking until nothing more runs.
  void settle() {
    for (int i = 0; i < 100; ++i) loop.runOnce(false);
  }
};

TEST_F(EventLoopTest, TimersFireInPeriodsPeriodZeroNeverAndMissedPeriodsAreNotMadeUp) {
  loop.startTimer(0, [&] { log.push_back("zero"); });
  loop.startTimer(100, [&] { log.push_back("a@" + std::to_string(now)); });
  EXPECT_EQ(loop.nextTimeout(), 100);
  now = 1099;
  settle();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(loop.nextTimeout(), 1);
  now = 1100;
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"a@1100"}));
  // Ten periods late (a sleep, a long handler): one call, then the period again.
  now = 2150;
  EXPECT_EQ(loop.nextTimeout(), 0);
  settle();
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(loop.nextTimeout(), 1);  // next due at 2151 (one past now, never in a burst)
  now = 100000000;
  settle();
  for (const auto& entry : log) EXPECT_NE(entry, "zero");
}

TEST_F(EventLoopTest, OnlyAPeriodZeroTimerMeansWaitingWithoutTimeOut) {
  const auto id = loop.startTimer(0, [] {});
  EXPECT_EQ(loop.nextTimeout(), -1);
  loop.stopTimer(id);
  EXPECT_EQ(loop.timers(), 0u);
  EXPECT_EQ(loop.nextTimeout(), -1);
}

TEST_F(EventLoopTest, ACallbackMayStopItselfAndAnotherDueTimer) {
  EventLoop::TimerId first = 0, second = 0;
  first = loop.startTimer(10, [&] {
    log.push_back("first");
    loop.stopTimer(first);
    loop.stopTimer(second);
  });
  second = loop.startTimer(10, [&] { log.push_back("second"); });
  now += 10;
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  EXPECT_EQ(loop.timers(), 0u);
}

TEST_F(EventLoopTest, ErrorsGoToTheGuardAndTheLoopGoesOn) {
  loop.setGuard([&](const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& e) {
      log.push_back(std::string("caught ") + e.what());
    }
  });
  loop.startTimer(5, [&] { throw std::runtime_error("timer"); });
  loop.post([&] { throw std::runtime_error("task"); });
  loop.post([&] { log.push_back("next task"); });
  now += 5;
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"caught task", "next task", "caught timer"}));
}

TEST_F(EventLoopTest, PostedWorkFromOtherThreadsRunsInOrderAndWakesABlockedLoop) {
  std::vector<int> seen[2];
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        loop.post([&, t, i] {
          seen[t].push_back(i);
          ++done;
        });
    });
  // No timer: each blocking pass ends only because work was posted.
  const auto start = std::chrono::steady_clock::now();
  while (done < 400 && std::chrono::steady_clock::now() - start < test::kPatience)
    loop.runOnce(true);
  for (auto& w : workers) w.join();
  ASSERT_EQ(done, 400);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(s[i], i);
  }
}

TEST_F(EventLoopTest, WatchedDescriptorsWakeTheLoopAndAHandlerMayUnwatchItself) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int reads = 0;
  loop.watchFd(fds[0], [&] {
    char byte;
    if (read(fds[0], &byte, 1) == 1) ++reads;
    loop.unwatchFd(fds[0]);
  });
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  loop.runOnce(true);  // no timer, nothing posted: only the pipe ends the wait
  EXPECT_EQ(reads, 1);
  EXPECT_FALSE(loop.watching(fds[0]));
  loop.runOnce(false);
  EXPECT_EQ(reads, 1);  // unwatched: the second byte stays
  close(fds[0]);
  close(fds[1]);
}

TEST_F(EventLoopTest, SignalsComeToTheLoopNotAsAHandler) {
  std::vector<int> signals;
  ASSERT_TRUE(loop.watchSignals({SIGUSR1, SIGUSR2}, [&](int s) { signals.push_back(s); }));
  raise(SIGUSR2);
  raise(SIGUSR1);
  loop.runOnce(true);
  if (signals.size() < 2) loop.runOnce(true);
  EXPECT_EQ(signals.size(), 2u);
  EXPECT_NE(std::find(signals.begin(), signals.end(), SIGUSR1), signals.end());
  EXPECT_NE(std::find(signals.begin(), signals.end(), SIGUSR2), signals.end());
}

// A display connection as the loop sees it: events already read are handled
// before any wait, and the wait is skipped when preparing it found more.
class ScriptedSource final : public EventLoop::Source {
 public:
  explicit ScriptedSource(std::vector<std::string>& log) : log_(log) { EXPECT_EQ(pipe(fds_), 0); }
  ~ScriptedSource() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  bool dispatch() override {
    if (queued == 0) return false;
    log_.push_back("event");
    --queued;
    return true;
  }
  bool prepareWait() override {
    log_.push_back("prepare");
    if (lateEvents == 0) return true;
    --lateEvents;
    ++queued;
    return false;
  }
  void afterWait(bool readable) override {
    log_.push_back(readable ? "readable" : "timeout");
    if (readable) {
      char byte;
      if (read(fds_[0], &byte, 1) == 1) ++queued;
    }
  }
  int fd() const override { return fds_[0]; }
  void arrive() { ASSERT_EQ(write(fds_[1], "e", 1), 1); }

  int queued = 0;
  int lateEvents = 0;

 private:
  std::vector<std::string>& log_;
  int fds_[2];
};

TEST_F(EventLoopTest, TheSourceIsDispatchedFirstAndPreparedBeforeEachWait) {
  ScriptedSource source(log);
  loop.setSource(&source);
  source.queued = 1;
  loop.runOnce(true);  // an event was there: handled, no wait
  EXPECT_EQ(log, (std::vector<std::string>{"event"}));
  log.clear();
  source.lateEvents = 1;
  loop.runOnce(true);  // preparing found one more: no sleep
  EXPECT_EQ(log, (std::vector<std::string>{"prepare"}));
  log.clear();
  loop.runOnce(true);
  EXPECT_EQ(log, (std::vector<std::string>{"event"}));
  log.clear();
  source.arrive();
  loop.runOnce(true);
  EXPECT_EQ(log, (std::vector<std::string>{"prepare", "readable"}));
  log.clear();
  loop.startTimer(1, [&] { log.push_back("timer"); });
  now += 1;
  loop.runOnce(true);
  EXPECT_EQ(log, (std::vector<std::string>{"event", "timer"}));
  loop.setSource(nullptr);
}

TEST_F(EventLoopTest, TheRestHookRunsOnceAfterWorkNeverAtRest) {
  int rests = 0;
  loop.setRestHook(10000, [&] { ++rests; });
  EXPECT_EQ(loop.nextTimeout(), 10000);  // the start was work
  now += 9999;
  settle();
  EXPECT_EQ(rests, 0);
  now += 1;
  settle();
  EXPECT_EQ(rests, 1);
  // At rest: no time-out, so the loop sleeps until something happens.
  EXPECT_EQ(loop.nextTimeout(), -1);
  now += 3'600'000;
  settle();
  EXPECT_EQ(rests, 1);
  // Work (a post here) arms it again, counted from the work's end.
  loop.post([] {});
  loop.runOnce(false);
  EXPECT_EQ(loop.nextTimeout(), 10000);
  now += 5000;
  loop.post([] {});
  settle();
  now += 9999;
  settle();
  EXPECT_EQ(rests, 1);
  now += 1;
  settle();
  EXPECT_EQ(rests, 2);
  // A timer of the program keeps it away while it fires more often.
  loop.startTimer(3000, [] {});
  for (int i = 0; i < 10; ++i) {
    now += 3000;
    settle();
  }
  EXPECT_EQ(rests, 2);
}

TEST_F(EventLoopTest, QuitEndsThePassesUntilReset) {
  loop.post([&] { loop.quit(); });
  EXPECT_FALSE(loop.runOnce(true));
  EXPECT_TRUE(loop.quitting());
  loop.resetQuit();
  EXPECT_TRUE(loop.runOnce(false));
}

}  // namespace
}  // namespace tw::platform::linux_session
