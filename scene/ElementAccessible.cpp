// The element's side of the accessible tree (see Element.h): its
// description and the events it raises. Nothing here runs a handler.
#include "scene/Element.h"
#include "scene/Scene.h"

namespace tw::scene {

platform::AccessibleRole Element::accessibleRole() const {
  if (accessibleRole_) return *accessibleRole_;
  platform::AccessibleDescription d;
  describeAccessible(d);
  return d.role;
}

platform::AccessibleDescription Element::accessibleDescription() const {
  namespace st = platform::accessible_state;
  platform::AccessibleDescription d;
  describeAccessible(d);
  if (accessibleRole_ && *accessibleRole_ != d.role) {
    // Another role brings its own action; only boxes keep a checked state.
    using R = platform::AccessibleRole;
    d.role = *accessibleRole_;
    if (d.role != R::CheckBox && d.role != R::RadioButton) d.states &= ~st::Checked;
    if (d.role == R::PushButton || d.role == R::Link) d.action = platform::AccessibleAction::Press;
  }
  if (accessibleName_) d.name = *accessibleName_;
  if (focusable()) d.states |= st::Focusable;
  if (focused()) d.states |= st::Focused;
  if (!effectivelyEnabled()) d.states |= st::Unavailable;
  if (!shown()) d.states |= st::Offscreen;
  d.automationId = name_;
  d.live = accessibleLive_;
  return d;
}

void Element::setAccessibleRole(platform::AccessibleRole role) { accessibleRole_ = role; }

void Element::setAccessibleName(std::string gbk) {
  if (accessibleName_ == gbk) return;
  accessibleName_ = std::move(gbk);
  raiseAccessibleEvent(platform::AccessibleEvent::NameChange);
}

void Element::accessibleTextChanged() {
  if (!accessibleName_) raiseAccessibleEvent(platform::AccessibleEvent::NameChange);
}

void Element::raiseAccessibleEvent(platform::AccessibleEvent event) {
  if (scene_) scene_->accessibleChanged(*this, event);
}

}  // namespace tw::scene
