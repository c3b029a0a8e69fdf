/*
 * Keeps a checked flag, draws it as a ticked box with a caption, and reports its changes. The flag
 * is written only in setChecked(), which stores the new value and then calls the virtual
 * checkedChanged() for the repaint, the accessibility event and onChange. click() also runs the
 * base class's click, before or after the change; the Space key and the access key go to
 * setChecked() directly.
 */
#include "scene/CheckBox.h"

#include <algorithm>

#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

CheckBox::CheckBox(std::string name) : CheckBox(ElementKind::CheckBox, std::move(name)) {}

CheckBox::CheckBox(ElementKind kind, std::string name) : Element(kind, std::move(name)) {}

void CheckBox::setText(std::string gbk) {
  if (gbk == text_) return;
  text_ = std::move(gbk);
  drawn_ = platform::gbkToUnicode(text_);
  invalidate();
  accessibleTextChanged();
}

// Works while the box is hidden too (the widget's faded strip), as a click would.
bool CheckBox::doAccessibleAction() {
  click();
  return true;
}

void CheckBox::setChecked(bool checked) {
  // The same value stops here, so onChange hears only real changes and a handler may set the
  // current value again without looping.
  if (checked == checked_) return;
  checked_ = checked;
  checkedChanged();
}

void CheckBox::checkedChanged() {
  invalidate();
  raiseAccessibleEvent(platform::AccessibleEvent::StateChange);
  if (onChange) onChange();
}

void CheckBox::click() {
  // The order decides what Element::click() finds: checked() is still the old value when
  // actionFirst_ is set, otherwise the new one, with onChange already run.
  if (actionFirst_) {
    Element::click();
    setChecked(!checked_);
  } else {
    setChecked(!checked_);
    Element::click();
  }
}

bool CheckBox::keyDown(platform::KeyEvent key) {
  // Enter is the dialog's: it presses the default button.
  if (key.key != platform::Key::Space || key.alt || key.ctrl) return false;
  setChecked(!checked_);
  return true;
}

void CheckBox::accessKeyPressed() {
  setFocus();
  setChecked(!checked_);
}

void CheckBox::paint(raster::Canvas& canvas) {
  using namespace theme;
  const bool on = effectivelyEnabled();
  const Palette p = paletteOf(*this);
  const float box = 13;
  // Centred in the height: at height 21 the box of 13 starts at y 4.
  const RectF mark{0, (height() - box) / 2, box, box};
  canvas.fillRect(mark, raster::CornerRadii::all(2),
                  raster::Paint::solid(pressed() ? p.wellPressed : p.well));
  canvas.strokeRectInside(mark, raster::CornerRadii::all(2), 1,
                          raster::Paint::solid(!on         ? p.frameDisabled
                                               : hovered() ? p.frameHot
                                                           : p.frame));
  if (checked_) {
    // A tick: a short stroke down and a long one up, as one filled outline.
    raster::Path tick;
    // The points lie between 1.8 and 11.2 in a box of 13, so the tick stays inside the frame.
    const float x = mark.x, y = mark.y;
    tick.moveTo(x + 2.5f, y + 6.5f);
    tick.lineTo(x + 5.2f, y + 9.0f);
    tick.lineTo(x + 10.5f, y + 2.8f);
    tick.lineTo(x + 11.2f, y + 4.6f);
    tick.lineTo(x + 5.3f, y + 11.2f);
    tick.lineTo(x + 1.8f, y + 8.0f);
    tick.close();
    canvas.fillPath(tick, raster::FillRule::NonZero,
                    raster::Paint::solid(on ? p.mark : p.textDisabled));
  }
  const RectF label{box + 5, 0, width() - box - 5, height()};
  drawAccessText(canvas, drawn_, label, controlText(p, on), accessKey(), showsAccessKey(*this));
  if (focused()) {
    // The focus mark hugs the text, as on standard controls.
    const auto style = theme::controlText(p, on);
    // A caption wider than its room gets a mark no wider than that room plus 2 on either side.
    const float textW = std::min(label.w, canvas.measureText(drawn_, style.font).x);
    canvas.strokeRectInside({label.x - 2, 1, textW + 4, height() - 2}, {}, 1,
                            raster::Paint::solid(p.focus.withOpacity(0.8f)));
  }
}

}  // namespace tw::scene
