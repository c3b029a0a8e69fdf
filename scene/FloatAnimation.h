#pragma once

#include <cstdint>
#include <functional>

#include "scene/Animator.h"
#include "scene/Element.h"

namespace tw::scene {

// Animates one float property of its parent, linearly from a start to a stop
// value after a delay. By default the property is the parent's opacity; a
// setter can name any other. With the trigger on, it starts each time its
// parent goes from hidden to shown.
//
// No value is applied during the delay. When the parent is hidden while the
// animation runs, its next step ends it and applies the stop value.
class FloatAnimation final : public Element, public Animation {
 public:
  using Setter = std::function<void(Element& target, float value)>;

  explicit FloatAnimation(std::string name);
  ~FloatAnimation() override;

  int delayMs() const { return delayMs_; }
  int durationMs() const { return durationMs_; }
  float startValue() const { return startValue_; }
  float stopValue() const { return stopValue_; }
  bool triggerOnShown() const { return triggerOnShown_; }
  void setDelayMs(int ms) { delayMs_ = ms < 0 ? 0 : ms; }
  void setDurationMs(int ms) { durationMs_ = ms < 0 ? 0 : ms; }
  void setStartValue(float v) { startValue_ = v; }
  void setStopValue(float v) { stopValue_ = v; }
  void setTriggerOnShown(bool on) { triggerOnShown_ = on; }
  void setSetter(Setter setter) { setter_ = std::move(setter); }

  void start();
  void stop();  // ends it at once with the stop value
  bool running() const;

  bool step(int64_t nowMs) override;

 protected:
  void shownChanged(bool shown) override;

 private:
  void apply(float value);

  int delayMs_ = 0;
  int durationMs_ = 200;
  float startValue_ = 0;
  float stopValue_ = 1;
  bool triggerOnShown_ = false;
  Setter setter_;
  platform::UiHost* host_ = nullptr;  // where it runs
  int64_t lastMs_ = 0;
  int64_t elapsedMs_ = 0;
};

}  // namespace tw::scene
