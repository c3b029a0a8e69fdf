// The scene as its window's accessible tree (see Scene.h).
#include <cmath>

#include "scene/Scene.h"

namespace tw::scene {

namespace {

using platform::AccessibleId;
using platform::AccessibleRole;

// Kept in the tree: shown, or hidden only by ancestors that stay accessible
// while hidden (the widget's strip).
bool reachable(const Element& element) {
  for (const Element* e = &element; e; e = e->parent())
    if (!e->visible() && !e->accessibleWhenHidden()) return false;
  return true;
}

bool described(const Element& e) { return e.accessibleRole() != AccessibleRole::None; }

// Children kept in the tree, in tab order like the keyboard walks them.
std::vector<Element*> orderedChildren(const Element& e) {
  std::vector<Element*> kids;
  for (auto& c : e.children()) {
    if (!c->visible() && !c->accessibleWhenHidden()) continue;
    // An insertion that keeps equal orders as they stand: a handful of children.
    auto at = kids.end();
    while (at != kids.begin() && (*(at - 1))->tabOrder() > c->tabOrder()) --at;
    kids.insert(at, c.get());
  }
  return kids;
}

// The described nodes under `e`: a child that answers nothing passes its own up.
void collectNodes(const Element& e, std::vector<AccessibleId>& out) {
  for (Element* c : orderedChildren(e)) {
    if (described(*c)) {
      out.push_back(c->accessibleId());
    } else {
      collectNodes(*c, out);
    }
  }
}

Element* findById(Element& e, AccessibleId id) {
  if (e.accessibleId() == id) return &e;
  for (auto& c : e.children())
    if (Element* found = findById(*c, id)) return found;
  return nullptr;
}

// The last element in drawing order, shown, described and under the point:
// the topmost and deepest, since children follow their parents.
void hitNode(Element& e, PointF origin, PointF p, Element*& hit) {
  if (!e.visible()) return;
  const PointF at{origin.x + e.position().x, origin.y + e.position().y};
  if (described(e) && e.contains({p.x - at.x, p.y - at.y})) hit = &e;
  for (auto& c : e.children()) hitNode(*c, at, p, hit);
}

}  // namespace

bool Scene::isAccessibleNode(const Element& element) const {
  if (&element == root_.get()) return true;
  return element.scene() == this && described(element) && reachable(element);
}

Element* Scene::describedAncestorOrSelf(Element* element) const {
  for (Element* e = element; e; e = e->parent())
    if (isAccessibleNode(*e)) return e;
  return nullptr;
}

Element* Scene::accessibleElement(AccessibleId id) {
  if (id <= 0 || !root_) return nullptr;
  Element* e = findById(*root_, id);
  return e && isAccessibleNode(*e) ? e : nullptr;
}

void Scene::accessibleChanged(Element& element, platform::AccessibleEvent event) {
  if (!window_ || !isAccessibleNode(element)) return;
  window_->accessibleEvent(event, element.accessibleId());
}

AccessibleId Scene::accessibleRoot() { return root_->accessibleId(); }

std::optional<platform::AccessibleDescription> Scene::describe(AccessibleId id) {
  Element* e = accessibleElement(id);
  if (!e) return std::nullopt;
  platform::AccessibleDescription d = e->accessibleDescription();
  const PointF at = e->scenePosition();
  auto device = [this](float units) { return static_cast<int>(std::lround(units * scale_)); };
  d.bounds = {device(at.x), device(at.y), device(at.x + e->width()), device(at.y + e->height())};
  return d;
}

AccessibleId Scene::accessibleParent(AccessibleId id) {
  Element* e = accessibleElement(id);
  if (!e || e == root_.get()) return 0;
  Element* parent = describedAncestorOrSelf(e->parent());
  return parent ? parent->accessibleId() : 0;
}

std::vector<AccessibleId> Scene::accessibleChildren(AccessibleId id) {
  std::vector<AccessibleId> out;
  if (Element* e = accessibleElement(id)) collectNodes(*e, out);
  return out;
}

AccessibleId Scene::accessibleAt(platform::Point client) {
  const platform::Size device = deviceSize();
  if (client.x < 0 || client.y < 0 || client.x >= device.width || client.y >= device.height)
    return 0;
  Element* hit = root_.get();
  hitNode(*root_, {-root_->position().x, -root_->position().y}, toUnits(client), hit);
  return hit->accessibleId();
}

AccessibleId Scene::accessibleFocus() {
  Element* e = describedAncestorOrSelf(focused_);
  return e ? e->accessibleId() : 0;
}

bool Scene::doAccessibleAction(AccessibleId id) {
  Element* e = accessibleElement(id);
  if (!e || !e->effectivelyEnabled()) return false;
  if (e->accessibleDescription().action == platform::AccessibleAction::None) return false;
  postAccessibleAction(id);
  return true;
}

bool Scene::focusAccessible(AccessibleId id) {
  Element* e = accessibleElement(id);
  if (!e || !e->focusable() || !e->shown() || !e->effectivelyEnabled()) return false;
  setFocus(e);
  return true;
}

}  // namespace tw::scene
