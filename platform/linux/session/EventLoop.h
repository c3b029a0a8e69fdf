#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tw::platform::linux_session {

// Milliseconds of CLOCK_MONOTONIC (or CLOCK_BOOTTIME for the sleep watch).
int64_t monotonicMs();
int64_t boottimeMs();

// The user-interface loop of a Linux host, whatever the display protocol:
// the program's timers as the time-out of one `poll`, work posted from other
// threads (an eventfd), descriptors watched by their owners (the display
// connection, a bus, a pipe) and signals read through a signalfd. Nothing
// else wakes it: at rest it sleeps until the next timer of the program is due.
//
// The clock is a parameter so the timers can be tested with a clock the test
// moves; the display protocol's own reading is the `Source` below.
class EventLoop {
 public:
  using Clock = std::function<int64_t()>;
  using TimerId = int;
  using Guard = std::function<void(const std::function<void()>&)>;

  // What the display connection adds to each pass: dispatch() handles what
  // has arrived already (true when it did anything), prepareWait() runs just
  // before the loop sleeps (flushing what is queued for the server; false when
  // events arrived meanwhile and the loop must not sleep), afterWait() right
  // after (true: the connection's descriptor was readable).
  class Source {
   public:
    virtual ~Source() = default;
    virtual bool dispatch() = 0;
    virtual bool prepareWait() { return true; }
    virtual void afterWait(bool readable) {}
    virtual int fd() const = 0;
  };

  explicit EventLoop(Clock clock = monotonicMs);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Every callback the loop runs goes through the guard (the host's error box).
  void setGuard(Guard guard) { guard_ = std::move(guard); }
  void setSource(Source* source) { source_ = source; }

  // A periodic timer; a period of 0 never fires (the contract of UiHost::startTimer).
  // Missed periods (a long handler, a sleep) are not made up for.
  TimerId startTimer(uint32_t periodMs, std::function<void()> callback);
  void stopTimer(TimerId id);
  size_t timers() const { return timers_.size(); }
  int64_t now() const { return clock_(); }
  // Milliseconds until the next timer is due (0 when one is overdue), -1 when none will fire.
  int64_t nextTimeout() const;

  // From any thread; tasks run in the order they were posted.
  void post(std::function<void()> task);

  // `onReadable` runs on the loop's thread when `fd` can be read or has hung
  // up. One handler a descriptor; a handler may unwatch any descriptor.
  void watchFd(int fd, std::function<void()> onReadable);
  void unwatchFd(int fd);
  bool watching(int fd) const { return watches_.count(fd) != 0; }

  // Blocks `signals` in the calling thread (and the threads it makes from
  // now on) and hands each one that arrives to `onSignal` on the loop.
  bool watchSignals(std::initializer_list<int> signals, std::function<void(int)> onSignal);

  // Work that runs at the end of every pass (the clock-jump check).
  void setEveryPass(std::function<void()> work) { everyPass_ = std::move(work); }

  // `hook` runs once when the loop has done nothing for `afterMs` since its
  // last work (an event, a post, a timer, a descriptor), and again only after
  // more work: the moment an idle program hands back what its work left
  // behind, without waking at rest.
  void setRestHook(uint32_t afterMs, std::function<void()> hook);

  // One pass: the source's events, posted work, due timers; then, when none
  // of these ran and `block` is set, one wait for a descriptor, a post or the
  // next timer. False once `quit()` was called.
  bool runOnce(bool block);
  void quit() { quitting_ = true; }
  void resetQuit() { quitting_ = false; }
  bool quitting() const { return quitting_; }

 private:
  struct Timer {
    uint32_t periodMs = 0;
    int64_t due = 0;
    std::shared_ptr<std::function<void()>> callback;
  };
  void run(const std::function<void()>& work);
  bool runPosted();
  bool runDueTimers();
  bool wait();

  Clock clock_;
  Guard guard_;
  Source* source_ = nullptr;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimer_ = 1;
  std::mutex postLock_;
  std::deque<std::function<void()>> posted_;
  int wakeFd_ = -1;
  int signalFd_ = -1;
  std::function<void(int)> onSignal_;
  std::map<int, std::shared_ptr<std::function<void()>>> watches_;
  std::function<void()> everyPass_;
  std::function<void()> restHook_;
  uint32_t restAfterMs_ = 0;
  int64_t restDue_ = INT64_MAX;
  bool quitting_ = false;
};

}  // namespace tw::platform::linux_session
