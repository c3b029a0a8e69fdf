#include "scene/Element.h"

#include <algorithm>
#include <atomic>
#include <cassert>

#include "scene/Scene.h"

namespace tw::scene {

namespace {
platform::AccessibleId nextAccessibleId() {
  // Scenes are built on the user-interface thread, but tests build them on several.
  static std::atomic<platform::AccessibleId> last{0};
  return ++last;
}
}  // namespace

Element::Element(ElementKind kind, std::string name)
    : kind_(kind), name_(std::move(name)), accessibleId_(nextAccessibleId()) {
  // Layouts and the ground only group; the pointer passes them by default.
  if (kind == ElementKind::Layout || kind == ElementKind::FloatAnimation) hitTest_ = false;
}

Element::~Element() {
  // Children go first, so the scene forgets them while their parent still exists.
  children_.clear();
  if (scene_) scene_->forget(this);
}

Element& Element::adopt(std::unique_ptr<Element> child) {
  assert(child && !child->parent_);
  child->parent_ = this;
  Element& ref = *child;
  children_.push_back(std::move(child));
  if (scene_) ref.setScene(scene_);
  invalidate();
  return ref;
}

void Element::setScene(Scene* scene) {
  scene_ = scene;
  for (auto& c : children_) c->setScene(scene);
  if (scene) attached();
}

Element* Element::find(std::string_view name) {
  if (name_ == name) return this;
  for (auto& c : children_)
    if (Element* found = c->find(name)) return found;
  return nullptr;
}

void Element::setPosition(float x, float y) {
  if (position_ == PointF{x, y}) return;
  position_ = {x, y};
  invalidate();
}

void Element::setSize(float w, float h) {
  if (size_ == PointF{w, h}) return;
  size_ = {w, h};
  resized();
  invalidate();
}

void Element::setBounds(float x, float y, float w, float h) {
  setPosition(x, y);
  setSize(w, h);
}

PointF Element::scenePosition() const {
  PointF p = position_;
  for (const Element* e = parent_; e; e = e->parent_) {
    p.x += e->position_.x;
    p.y += e->position_.y;
  }
  return p;
}

bool Element::contains(PointF local) const {
  return local.x >= 0 && local.y >= 0 && local.x < size_.x && local.y < size_.y;
}

void Element::setVisible(bool visible) {
  if (visible_ == visible) return;
  bool wasShown = shown();
  // Told before it leaves the tree, so the host can still name what went.
  if (!visible) raiseAccessibleEvent(platform::AccessibleEvent::Hide);
  visible_ = visible;
  invalidate();
  if (wasShown != shown()) notifyShown(!wasShown);
  if (scene_ && !visible) scene_->forget(this);  // hidden: no hover, no focus, no press
  if (visible) raiseAccessibleEvent(platform::AccessibleEvent::Show);
}

void Element::notifyShown(bool shown) {
  shownChanged(shown);
  for (auto& c : children_)
    if (c->visible_) c->notifyShown(shown);
}

bool Element::shown() const {
  for (const Element* e = this; e; e = e->parent_)
    if (!e->visible_) return false;
  return true;
}

void Element::setHitTest(bool on) { hitTest_ = on; }

void Element::setOpacity(float opacity) {
  opacity = std::clamp(opacity, 0.0f, 1.0f);
  if (opacity_ == opacity) return;
  opacity_ = opacity;
  invalidate();
}

void Element::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  invalidate();
  if (scene_ && !enabled) scene_->forget(this);
}

bool Element::effectivelyEnabled() const {
  for (const Element* e = this; e; e = e->parent_)
    if (!e->enabled_) return false;
  return true;
}

bool Element::hovered() const { return scene_ && scene_->hovered() == this; }
bool Element::pressed() const { return scene_ && scene_->pressedElement() == this; }
bool Element::focused() const { return scene_ && scene_->focused() == this; }

void Element::setFocus() {
  if (scene_) scene_->setFocus(this);
}

void Element::invalidate() {
  if (scene_) scene_->invalidate();
}

void Element::pointerEnter() {
  if (drawsHover()) invalidate();
  if (onMouseEnter) onMouseEnter();
}

void Element::pointerLeave() {
  if (drawsHover()) invalidate();
  if (onMouseLeave) onMouseLeave();
}

void Element::pointerMove(PointF local) {
  if (onMouseMove) onMouseMove(local);
}

void Element::click() {
  if (onClick) onClick();
}

bool Element::doAccessibleAction() {
  if (!onClick) return false;
  click();
  return true;
}

void Element::accessKeyPressed() {
  if (accessTarget_) {
    if (accessTarget_->focusable()) accessTarget_->setFocus();
    return;
  }
  if (focusable()) setFocus();
}

}  // namespace tw::scene
