#pragma once

#include <cstdint>
#include <functional>

#include "platform/linux/session/EventLoop.h"

namespace tw::platform::linux_session {

// Tells the loop that the machine woke from sleep: logind's
// PrepareForSleep(false) on the system bus (systemd or elogind), heard on a
// thread that sleeps in the bus connection and writes a byte to a pipe the
// loop watches; where there is no bus, a grown gap between CLOCK_BOOTTIME and
// CLOCK_MONOTONIC (the latter stands still during sleep), seen at the loop's
// next pass. Nothing of it runs at rest but the blocked thread.
class SleepWatch {
 public:
  using Clock = EventLoop::Clock;

  // `listenToLogind` false: the clock gap alone (tests, no bus wanted).
  SleepWatch(EventLoop& loop, std::function<void()> onResumed, bool listenToLogind = true,
             Clock boottime = boottimeMs, Clock monotonic = monotonicMs);
  ~SleepWatch();
  SleepWatch(const SleepWatch&) = delete;
  SleepWatch& operator=(const SleepWatch&) = delete;

  // The clock-gap check; the loop runs it at the end of every pass.
  void checkClockJump();

  // A gap grown by more than this is a sleep (a loaded machine's late
  // wake-up grows it by far less: both clocks run while it waits).
  static constexpr int64_t kJumpMs = 2000;

 private:
  void readPipe();

  EventLoop& loop_;
  std::function<void()> onResumed_;
  Clock boottime_;
  Clock monotonic_;
  int64_t gap_ = 0;
  int pipeFd_ = -1;
};

}  // namespace tw::platform::linux_session
