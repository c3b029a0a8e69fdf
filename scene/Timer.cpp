#include "scene/Timer.h"

#include "scene/ErrorBox.h"

namespace tw::scene {

Timer::Timer(platform::UiHost& host, uint32_t intervalMs, bool enabled)
    : host_(host), interval_(intervalMs), enabled_(enabled) {}

Timer::~Timer() {
  if (id_) host_.stopTimer(id_);
}

void Timer::setInterval(uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  update();
}

void Timer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  update();
}

void Timer::setOnTimer(std::function<void()> handler) {
  onTimer_ = std::move(handler);
  update();
}

void Timer::update() {
  if (id_) host_.stopTimer(id_);
  id_ = 0;
  if (!enabled_ || interval_ == 0 || !onTimer_) return;
  id_ = host_.startTimer(interval_, [weak = life_.weak()] {
    if (auto self = weak.lock()) self->fire();
  });
}

void Timer::fire() {
  // A copy: the handler may replace itself or destroy this timer.
  auto handler = onTimer_;
  if (handler) runGuarded(host_, owner_, handler);
}

}  // namespace tw::scene
