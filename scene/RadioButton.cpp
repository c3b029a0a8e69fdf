#include "scene/RadioButton.h"

#include <algorithm>
#include <vector>

#include "scene/Scene.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

namespace {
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
    collectGroup(*top, group_, this, others);
    for (RadioButton* r : others) r->setChecked(false);
  }
  if (onChange) onChange();
}

void RadioButton::click() {
  setChecked(true);
  Element::click();
}

bool RadioButton::keyDown(platform::KeyEvent key) {
  if (key.key != platform::Key::Space && key.key != platform::Key::Enter) return false;
  setChecked(true);
  return true;
}

void RadioButton::paint(raster::Canvas& canvas) {
  using namespace theme;
  const bool on = effectivelyEnabled();
  const float d = 13;
  const RectF ring{0, (height() - d) / 2, d, d};
  canvas.fillEllipse(ring, raster::Paint::solid(!on         ? kFrameDisabled
                                                : hovered() ? kFrameHot
                                                            : kFrame));
  canvas.fillEllipse(ring.inset(1), raster::Paint::solid(pressed() ? kWellPressed : kWell));
  if (checked())
    canvas.fillEllipse(ring.inset(3.5f), raster::Paint::solid(on ? kMark : kTextDisabled));
  const RectF label{d + 5, 0, width() - d - 5, height()};
  canvas.drawText(drawnText(), label, controlText(on));
  if (focused()) {
    // The focus mark hugs the text, as on standard controls.
    const auto style = theme::controlText(on);
    const float textW = std::min(label.w, canvas.measureText(drawnText(), style.font).x);
    canvas.strokeRectInside({label.x - 2, 1, textW + 4, height() - 2}, {}, 1,
                            raster::Paint::solid(theme::kFocus.withOpacity(0.8f)));
  }
}

}  // namespace tw::scene
