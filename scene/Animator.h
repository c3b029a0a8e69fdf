#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/UiHost.h"

namespace tw::scene {

// Something that changes over time, stepped by the animator.
class Animation {
 public:
  virtual ~Animation() = default;
  // One step at the host clock's `nowMs`; false when the animation has ended.
  virtual bool step(int64_t nowMs) = 0;
};

// The one 33 ms animation timer of a user-interface thread, shared by every
// running animation of every scene on it. The timer runs only while some
// animation runs, so an idle program wakes up for nothing.
class Animator {
 public:
  static constexpr uint32_t kStepMs = 33;

  // The animator of `host`, made when first asked for.
  static Animator& of(platform::UiHost& host);
  // The animator of `host` when one exists (some animation runs there).
  static Animator* find(platform::UiHost& host);

  void start(Animation& animation);
  void stop(Animation& animation);
  bool running(const Animation& animation) const;
  size_t runningCount() const { return running_.size(); }
  bool timerRunning() const { return timer_ != 0; }

  explicit Animator(platform::UiHost& host) : host_(host) {}
  ~Animator();

 private:
  void tick();
  // Stops the timer and drops this animator when nothing runs any more.
  void retireIfIdle();

  platform::UiHost& host_;
  std::vector<Animation*> running_;
  platform::UiHost::TimerId timer_ = 0;
  bool ticking_ = false;
};

}  // namespace tw::scene
