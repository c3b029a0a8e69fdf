/*
 * Shows the outlook in a popup window tied to an owner scene. The constructor places the window,
 * hands the data to the plot and registers callbacks with the owner that point at this object.
 * Escape, the owner's popup closer and the pointer checks all end in close(), which removes those
 * callbacks and reports once through onClosed_.
 */
#include "widget/OutlookFlyout.h"

#include <algorithm>
#include <utility>

#include "platform/Gbk.h"

namespace tw::widget {

platform::Point flyoutPosition(platform::Rect owner, platform::Size flyout,
                               const std::vector<platform::Rect>& workAreas) {
  platform::Rect area{owner.left, owner.top, owner.left + flyout.width,
                      owner.bottom + flyout.height};
  const int cx = (owner.left + owner.right) / 2, cy = (owner.top + owner.bottom) / 2;
  for (const platform::Rect& a : workAreas)
    if (cx >= a.left && cx < a.right && cy >= a.top && cy < a.bottom) {
      area = a;
      break;
    }
  if (area.width() == 0 && !workAreas.empty()) area = workAreas.front();
  platform::Point at{owner.right - flyout.width, owner.bottom};
  // An owner from (100, 700) to (391, 1012) with a 500 by 224 flyout in a 1920 by 1040 area: 1012
  // + 224 passes 1040, so y becomes 476, and x is raised from -109 to 0.
  if (at.y + flyout.height > area.bottom) at.y = owner.top - flyout.height;
  // The area's top and left are applied last, so a flyout larger than the area keeps its top left
  // corner visible.
  at.y = std::max(area.top, std::min(at.y, area.bottom - flyout.height));
  at.x = std::max(area.left, std::min(at.x, area.right - flyout.width));
  return at;
}

std::unique_ptr<OutlookFlyout> OutlookFlyout::open(scene::Scene& owner, OutlookData data,
                                                   std::function<void()> onClosed) {
  return std::make_unique<OutlookFlyout>(owner, std::move(data), std::move(onClosed));
}

OutlookFlyout::OutlookFlyout(scene::Scene& owner, OutlookData data, std::function<void()> onClosed)
    : owner_(owner),
      leaveCheck_(owner.host(), kLeaveGraceMs, false),
      onClosed_(std::move(onClosed)) {
  // Size and caption are read from the data before it is moved into the plot. The window takes its
  // size in units, but the placement needs device pixels.
  const platform::Size units = outlookSize(data);
  const float scale = owner.window().scale();
  const platform::Size device = platform::deviceSize(units, scale);
  const platform::Point origin = owner.window().position();
  const platform::Size ownerSize = owner.window().size();
  platform::WindowOptions options;
  options.caption = platform::gbkToUnicode(outlookSummary(data));
  options.size = units;
  options.position =
      flyoutPosition({origin.x, origin.y, origin.x + ownerSize.width, origin.y + ownerSize.height},
                     device, owner.host().workAreas());
  options.owner = &owner.window();
  options.popup = true;
  scene_ = std::make_unique<scene::Scene>(owner.host(), options);
  plot_ = &scene_->add<OutlookPlot>(std::move(data));
  plot_->setBounds(0, 0, static_cast<float>(units.width), static_cast<float>(units.height));
  scene_->onSceneLeave = [this] { close(); };
  leaveCheck_.setErrorOwner(&owner.window());
  leaveCheck_.setOnTimer([this] {
    leaveCheck_.setEnabled(false);
    if (!scene_->pointerInside() && !owner_.pointerInside()) close();
  });
  // The widget keeps the keyboard: its presses, Escape and losing the
  // keyboard close the flyout like an open list.
  owner.closePopup();
  owner.setPopupCloser([this] { close(); });
  owner.setPopupKeys([this](platform::KeyEvent key) { return keyDown(key); });
  scene_->render();
  scene_->window().show();
}

// Destroyed while open, it must still remove the callbacks that capture it. Once closed it leaves
// them alone, since another popup may have registered its own.
OutlookFlyout::~OutlookFlyout() {
  if (open_) {
    owner_.setPopupKeys(nullptr);
    owner_.setPopupCloser(nullptr);
  }
}

bool OutlookFlyout::keyDown(platform::KeyEvent key) {
  using platform::Key;
  if (key.key == Key::Escape) {
    close();
    return true;
  }
  // The actions' menu opens in its place.
  if (key.key == Key::Menu || (key.key == Key::F10 && key.shift)) close();
  // Not taken: even after closing for the menu key, the key is left for the owner to handle.
  return false;
}

void OutlookFlyout::ownerPointerLeft() {
  if (open_) leaveCheck_.setEnabled(true);
}

// open_ is cleared first, so a nested or repeated call returns at once. The callback may give up
// ownership of this object, so no member is touched after it; it is moved out of onClosed_ before
// it runs.
void OutlookFlyout::close() {
  if (!open_) return;
  open_ = false;
  leaveCheck_.setEnabled(false);
  owner_.setPopupKeys(nullptr);
  owner_.setPopupCloser(nullptr);
  scene_->window().hide();
  // Last: the owner lets go of this flyout (after the event that closed it has ended).
  if (onClosed_) std::exchange(onClosed_, nullptr)();
}

}  // namespace tw::widget
