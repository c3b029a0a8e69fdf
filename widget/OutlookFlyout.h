#pragma once

#include <functional>
#include <memory>

#include "scene/Scene.h"
#include "scene/Timer.h"
#include "widget/OutlookPlot.h"

namespace tw::widget {

// The 24-hour outlook in a popup window of its own beside the widget. The
// window is made when the flyout opens and destroyed when it closes, so a
// widget whose outlook was never opened holds nothing of it. It closes with
// Escape (the widget passes it its keys while open), a press anywhere else
// (in the widget, or outside: the widget loses the keyboard), the pointer
// leaving it, or the pointer leaving the widget without going over to it.
// It opens at once, with no animation, whatever the system's motion setting.
class OutlookFlyout {
 public:
  // Opens over `owner`: below the widget where the work area has room,
  // else above it, right-aligned with it and kept inside the work area.
  // `onClosed` runs once, after the window is hidden.
  static std::unique_ptr<OutlookFlyout> open(scene::Scene& owner, OutlookData data,
                                             std::function<void()> onClosed);
  OutlookFlyout(scene::Scene& owner, OutlookData data, std::function<void()> onClosed);
  ~OutlookFlyout();
  OutlookFlyout(const OutlookFlyout&) = delete;
  OutlookFlyout& operator=(const OutlookFlyout&) = delete;

  scene::Scene& scene() { return *scene_; }
  OutlookPlot& plot() { return *plot_; }
  bool isOpen() const { return open_; }
  void close();
  // The pointer left the widget: unless it reaches the flyout meanwhile,
  // the flyout closes a moment later.
  void ownerPointerLeft();

  static constexpr uint32_t kLeaveGraceMs = 400;

 private:
  bool keyDown(platform::KeyEvent key);

  scene::Scene& owner_;
  std::unique_ptr<scene::Scene> scene_;
  OutlookPlot* plot_ = nullptr;
  scene::Timer leaveCheck_;
  std::function<void()> onClosed_;
  bool open_ = true;
};

// Where the flyout goes: its device size beside the owner's window rectangle
// (screen pixels), inside the work area that holds the owner's centre.
platform::Point flyoutPosition(platform::Rect owner, platform::Size flyout,
                               const std::vector<platform::Rect>& workAreas);

}  // namespace tw::widget
