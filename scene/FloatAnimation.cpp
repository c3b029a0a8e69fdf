#include "scene/FloatAnimation.h"

#include "scene/Scene.h"

namespace tw::scene {

FloatAnimation::FloatAnimation(std::string name)
    : Element(ElementKind::FloatAnimation, std::move(name)) {
  setHitTest(false);
  setter_ = [](Element& target, float value) { target.setOpacity(value); };
}

FloatAnimation::~FloatAnimation() {
  if (host_)
    if (Animator* a = Animator::find(*host_)) a->stop(*this);
}

void FloatAnimation::start() {
  if (!scene()) return;
  if (!scene()->appearance().animations) {
    // Reduced motion: no delay, no steps; the value jumps to its end.
    stop();
    apply(stopValue_);
    return;
  }
  host_ = &scene()->host();
  lastMs_ = host_->nowMs();
  elapsedMs_ = 0;
  Animator::of(*host_).start(*this);
}

void FloatAnimation::stop() {
  if (!running()) return;
  Animator::of(*host_).stop(*this);
  apply(stopValue_);
}

bool FloatAnimation::running() const {
  if (!host_) return false;
  Animator* a = Animator::find(*host_);
  return a && a->running(*this);
}

bool FloatAnimation::step(int64_t nowMs) {
  // Each step advances by the clock time since the previous one, so the run
  // lasts as long as it should however often the steps come.
  elapsedMs_ += nowMs - lastMs_;
  lastMs_ = nowMs;
  Element* target = parent();
  if (!target || !target->shown() || (scene() && !scene()->appearance().animations)) {
    apply(stopValue_);
    return false;
  }
  if (elapsedMs_ < delayMs_) return true;
  const int64_t t = elapsedMs_ - delayMs_;
  if (t >= durationMs_) {
    apply(stopValue_);
    return false;
  }
  apply(startValue_ +
        (stopValue_ - startValue_) * static_cast<float>(t) / static_cast<float>(durationMs_));
  return true;
}

void FloatAnimation::shownChanged(bool shown) {
  if (shown && triggerOnShown_) start();
}

void FloatAnimation::apply(float value) {
  if (Element* target = parent(); target && setter_) setter_(*target, value);
}

}  // namespace tw::scene
