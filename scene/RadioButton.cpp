/*
 * Checking one button unchecks the others with the same group name in its element tree. Membership
 * is not stored: collectGroup walks the tree from its top each time. group narrows the result to
 * usable members in layout order, which the arrow keys and isGroupStop work on.
 */
#include "scene/RadioButton.h"

#include <algorithm>
#include <vector>

#include "scene/AccessKeyText.h"
#include "scene/Scene.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

namespace {
// Visits e before its children, depth first, and leaves out self; a null self leaves out nobody.
// The kind test is what makes the cast valid.
void collectGroup(Element& e, const std::string& group, const RadioButton* self,
                  std::vector<RadioButton*>& out) {
  if (e.kind() == ElementKind::RadioButton && &e != self) {
    auto& r = static_cast<RadioButton&>(e);
    if (r.groupName() == group) out.push_back(&r);
  }
  for (auto& c : e.children()) collectGroup(*c, group, self, out);
}
}  // namespace

RadioButton::RadioButton(std::string name) : CheckBox(ElementKind::RadioButton, std::move(name)) {}

void RadioButton::checkedChanged() {
  invalidate();
  raiseAccessibleEvent(platform::AccessibleEvent::StateChange);
  if (checked()) {
    // The others first, so that each change handler sees the group settled.
    std::vector<RadioButton*> others;
    Element* top = this;
    while (top->parent()) top = top->parent();
    // The list is complete before the first setChecked, so no change handler can run in the middle
    // of the tree walk.
    collectGroup(*top, group_, this, others);
    for (RadioButton* r : others) r->setChecked(false);
  }
  if (onChange) onChange();
}

void RadioButton::click() {
  // Sets rather than toggles, so clicking a checked button leaves it checked, and the click is
  // raised with the new state in place.
  setChecked(true);
  Element::click();
}

std::vector<RadioButton*> RadioButton::group() {
  std::vector<RadioButton*> members;
  Element* top = this;
  while (top->parent()) top = top->parent();
  collectGroup(*top, group_, nullptr, members);
  std::vector<Element*> usable;
  for (RadioButton* r : members)
    if (r->shown() && r->effectivelyEnabled()) usable.push_back(r);
  // Sorting works on Element pointers; casting back is valid because only radio buttons were put
  // in.
  sortByLayout(usable);
  std::vector<RadioButton*> out;
  for (Element* e : usable) out.push_back(static_cast<RadioButton*>(e));
  return out;
}

// True for a checked or focused button; when no usable member is either, the first in layout order
// stands in. A checked button that is hidden or disabled is not in group(), so it does not keep
// the others from being the stop.
bool RadioButton::isGroupStop() {
  if (checked() || focused()) return true;
  const auto members = group();
  for (RadioButton* r : members)
    if (r->checked() || r->focused()) return false;
  return !members.empty() && members.front() == this;
}

bool RadioButton::keyDown(platform::KeyEvent key) {
  using platform::Key;
  if (key.alt || key.ctrl) return false;
  if (key.key == Key::Space) {
    setChecked(true);
    return true;
  }
  const bool back = key.key == Key::Up || key.key == Key::Left;
  const bool forth = key.key == Key::Down || key.key == Key::Right;
  if (!back && !forth) return false;
  // The arrows move through the group and check the button they reach, round at the ends.
  const auto members = group();
  const auto it = std::find(members.begin(), members.end(), this);
  // The arrow still counts as handled when there is nowhere to go.
  if (members.size() < 2 || it == members.end()) return true;
  const size_t n = members.size();
  const size_t at = static_cast<size_t>(it - members.begin());
  // With three members, back from 0 gives (0 + 3 - 1) % 3 = 2 and forth from 2 gives 0. Adding n
  // first keeps the unsigned index from going below zero.
  RadioButton* next = members[back ? (at + n - 1) % n : (at + 1) % n];
  // The focus moves first, so a handler run by the check finds it on the new button.
  next->setFocus();
  next->setChecked(true);
  return true;
}

void RadioButton::accessKeyPressed() {
  setFocus();
  setChecked(true);
}

void RadioButton::paint(raster::Canvas& canvas) {
  using namespace theme;
  const bool on = effectivelyEnabled();
  const Palette p = paletteOf(*this);
  const float d = 13;
  const RectF ring{0, (height() - d) / 2, d, d};
  canvas.fillEllipse(ring, raster::Paint::solid(!on         ? p.frameDisabled
                                                : hovered() ? p.frameHot
                                                            : p.frame));
  canvas.fillEllipse(ring.inset(1), raster::Paint::solid(pressed() ? p.wellPressed : p.well));
  if (checked())
    canvas.fillEllipse(ring.inset(3.5f), raster::Paint::solid(on ? p.mark : p.textDisabled));
  const RectF label{d + 5, 0, width() - d - 5, height()};
  drawAccessText(canvas, drawnText(), label, controlText(p, on), accessKey(),
                 showsAccessKey(*this));
  if (focused()) {
    // The focus mark hugs the text, as on standard controls.
    const auto style = theme::controlText(p, on);
    // Capped at the label's width, so a long text does not stretch the mark; a 40 px text gets a
    // 44 px mark, 2 px to each side.
    const float textW = std::min(label.w, canvas.measureText(drawnText(), style.font).x);
    canvas.strokeRectInside({label.x - 2, 1, textW + 4, height() - 2}, {}, 1,
                            raster::Paint::solid(p.focus.withOpacity(0.8f)));
  }
}

}  // namespace tw::scene
