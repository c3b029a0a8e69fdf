#include "scene/Animator.h"

#include <algorithm>
#include <map>
#include <memory>

#include "scene/ErrorBox.h"

namespace tw::scene {

namespace {
// One per user-interface thread; an entry lives only while animations run,
// so a host that goes away leaves nothing behind.
std::map<platform::UiHost*, std::unique_ptr<Animator>>& animators() {
  static std::map<platform::UiHost*, std::unique_ptr<Animator>> all;
  return all;
}
}  // namespace

Animator& Animator::of(platform::UiHost& host) {
  auto& slot = animators()[&host];
  if (!slot) slot = std::make_unique<Animator>(host);
  return *slot;
}

Animator* Animator::find(platform::UiHost& host) {
  auto it = animators().find(&host);
  return it == animators().end() ? nullptr : it->second.get();
}

Animator::~Animator() {
  if (timer_) host_.stopTimer(timer_);
}

void Animator::start(Animation& animation) {
  if (running(animation)) return;
  running_.push_back(&animation);
  if (!timer_) timer_ = host_.startTimer(kStepMs, [this] { tick(); });
}

void Animator::stop(Animation& animation) {
  running_.erase(std::remove(running_.begin(), running_.end(), &animation), running_.end());
  if (!ticking_) retireIfIdle();
}

bool Animator::running(const Animation& animation) const {
  return std::find(running_.begin(), running_.end(), &animation) != running_.end();
}

void Animator::tick() {
  ticking_ = true;
  const int64_t now = host_.nowMs();
  // A step may start or stop animations; each one runs at most once per tick.
  std::vector<Animation*> batch = running_;
  for (Animation* a : batch) {
    if (!running(*a)) continue;
    bool goesOn = false;
    runGuarded(host_, nullptr, [&] { goesOn = a->step(now); });
    if (!goesOn) running_.erase(std::remove(running_.begin(), running_.end(), a), running_.end());
  }
  ticking_ = false;
  retireIfIdle();
}

void Animator::retireIfIdle() {
  if (!running_.empty()) return;
  if (timer_) host_.stopTimer(timer_);
  timer_ = 0;
  // Last: this destroys the animator itself.
  animators().erase(&host_);
}

}  // namespace tw::scene
