#include "platform/linux/session/EventLoop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <vector>

namespace tw::platform::linux_session {

namespace {

int64_t clockMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr int64_t kNever = INT64_MAX;

}  // namespace

int64_t monotonicMs() { return clockMs(CLOCK_MONOTONIC); }
int64_t boottimeMs() { return clockMs(CLOCK_BOOTTIME); }

EventLoop::EventLoop(Clock clock) : clock_(std::move(clock)) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ >= 0) {
    watchFd(wakeFd_, [this] {
      uint64_t count;
      if (read(wakeFd_, &count, sizeof count) < 0) {
        // Drained by an earlier read.
      }
    });
  }
}

EventLoop::~EventLoop() {
  for (int fd : {wakeFd_, signalFd_})
    if (fd >= 0) close(fd);
}

void EventLoop::run(const std::function<void()>& work) {
  if (guard_)
    guard_(work);
  else
    work();
}

EventLoop::TimerId EventLoop::startTimer(uint32_t periodMs, std::function<void()> callback) {
  const TimerId id = nextTimer_++;
  const int64_t due = periodMs == 0 ? kNever : now() + periodMs;
  timers_[id] = Timer{periodMs, due, std::make_shared<std::function<void()>>(std::move(callback))};
  return id;
}

void EventLoop::stopTimer(TimerId id) { timers_.erase(id); }

void EventLoop::setRestHook(uint32_t afterMs, std::function<void()> hook) {
  restAfterMs_ = afterMs;
  restHook_ = std::move(hook);
  restDue_ = restHook_ ? now() + afterMs : kNever;
}

int64_t EventLoop::nextTimeout() const {
  int64_t next = restDue_;
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  if (next == kNever) return -1;
  return std::max<int64_t>(0, next - now());
}

void EventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(postLock_);
    posted_.push_back(std::move(task));
  }
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) {
    // The counter is full: the loop is awake already.
  }
}

bool EventLoop::runPosted() {
  bool ran = false;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(postLock_);
      if (posted_.empty()) return ran;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    ran = true;
    run(task);
  }
}

bool EventLoop::runDueTimers() {
  const int64_t time = now();
  std::vector<TimerId> due;
  for (const auto& [id, timer] : timers_)
    if (timer.due <= time) due.push_back(id);
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // stopped by an earlier callback
    Timer& timer = it->second;
    timer.due = std::max(timer.due + timer.periodMs, time + 1);
    auto callback = timer.callback;  // the callback may stop its own timer
    run(*callback);
  }
  return !due.empty();
}

void EventLoop::watchFd(int fd, std::function<void()> onReadable) {
  watches_[fd] = std::make_shared<std::function<void()>>(std::move(onReadable));
}

void EventLoop::unwatchFd(int fd) { watches_.erase(fd); }

bool EventLoop::watchSignals(std::initializer_list<int> signals,
                             std::function<void(int)> onSignal) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  const int fd = signalfd(signalFd_, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) return false;
  signalFd_ = fd;
  onSignal_ = std::move(onSignal);
  watchFd(signalFd_, [this] {
    signalfd_siginfo info{};
    while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int signal = static_cast<int>(info.ssi_signo);
      if (onSignal_) onSignal_(signal);
    }
  });
  return true;
}

bool EventLoop::runOnce(bool block) {
  bool worked = false;
  if (source_) {
    bool dispatched = false;
    run([&] { dispatched = source_->dispatch(); });
    worked = dispatched;
  }
  worked = runPosted() || worked;
  worked = runDueTimers() || worked;
  if (everyPass_) run(everyPass_);
  if (worked && restHook_) restDue_ = now() + restAfterMs_;
  if (restHook_ && restDue_ <= now()) {
    restDue_ = kNever;
    run(restHook_);
  }
  if (worked || !block || quitting_) return !quitting_;
  if (wait() && restHook_) restDue_ = now() + restAfterMs_;
  return !quitting_;
}

bool EventLoop::wait() {
  if (source_) {
    bool ready = true;
    run([&] { ready = source_->prepareWait(); });
    if (!ready) return true;
  }
  std::vector<pollfd> fds;
  if (source_) fds.push_back({source_->fd(), POLLIN, 0});
  for (const auto& [fd, handler] : watches_) fds.push_back({fd, POLLIN, 0});
  int64_t timeout = nextTimeout();
  if (timeout > INT_MAX) timeout = INT_MAX;
  const int n = poll(fds.data(), static_cast<nfds_t>(fds.size()), static_cast<int>(timeout));
  std::size_t first = 0;
  if (source_) {
    const bool readable = n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
    run([&] { source_->afterWait(readable); });
    first = 1;
  }
  if (n <= 0) return false;
  for (std::size_t i = first; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    // A handler may unwatch descriptors, its own included.
    auto it = watches_.find(fds[i].fd);
    if (it == watches_.end()) continue;
    auto handler = it->second;
    run(*handler);
  }
  return true;
}

}  // namespace tw::platform::linux_session
