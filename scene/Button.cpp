/*
 * Paints a push button and turns keys into clicks. The caption is stored as GBK for callers and
 * accessibility and as decoded text for painting; setText() keeps the two in step. Paint reads the
 * element's state afresh and takes one of two routes, high contrast or the dark gradient look,
 * both ending in drawAccessText().
 */
#include "scene/Button.h"

#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

Button::Button(std::string name) : Element(ElementKind::Button, std::move(name)) {}

void Button::setText(std::string gbk) {
  // An unchanged text causes no repaint and no accessibility event.
  if (gbk == text_) return;
  text_ = std::move(gbk);
  // Decoded from text_, since gbk has been moved from by now; paint need not convert it each time.
  drawn_ = platform::gbkToUnicode(text_);
  invalidate();
  accessibleTextChanged();
}

bool Button::keyDown(platform::KeyEvent key) {
  if (key.key != platform::Key::Space && key.key != platform::Key::Enter) return false;
  click();
  return true;
}

void Button::accessKeyPressed() {
  setFocus();
  click();
}

void Button::paint(raster::Canvas& canvas) {
  using namespace theme;
  using raster::Color;
  const bool on = effectivelyEnabled();
  const RectF box = localBounds();
  const auto radii = raster::CornerRadii::all(3);
  const Palette p = paletteOf(*this);
  if (p.highContrast) {
    // Opaque, framed in the text colour; pressed, the highlight fills it.
    const bool down = pressed() && hovered();
    canvas.fillRect(box, radii, raster::Paint::solid(down ? p.selection : p.well));
    // Focus thickens the frame from 1 to 2, as the colour is already taken by the disabled and
    // hover states.
    canvas.strokeRectInside(box, radii, focused() ? 2 : 1,
                            raster::Paint::solid(!on         ? p.frameDisabled
                                                 : hovered() ? p.frameHot
                                                             : p.frame));
    auto style = controlText(p, on, raster::HAlign::Center);
    if (down) style.color = p.selectionText;
    drawAccessText(canvas, drawn_, box, style, accessKey(), showsAccessKey(*this));
    return;
  }
  Color top = Color::argb(0xFF5C5C5C), bottom = Color::argb(0xFF383838);
  // Disabled is tested first and so wins over pressed and hovered. Pressed counts only while the
  // pointer is over the button, so dragging off brings back the normal look.
  if (!on) {
    top = Color::argb(0xFF3A3A3A);
    bottom = Color::argb(0xFF303030);
  } else if (pressed() && hovered()) {
    top = Color::argb(0xFF2A2A2A);
    bottom = Color::argb(0xFF404040);
  } else if (hovered()) {
    top = Color::argb(0xFF707070);
    bottom = Color::argb(0xFF464646);
  }
  canvas.fillRect(box, radii, raster::Paint::linear({{0, top}, {1, bottom}}, true));
  canvas.strokeRectInside(box, radii, 1,
                          raster::Paint::solid(focused() ? kFocus : Color::argb(0xFF151515)));
  RectF label = box;
  if (pressed() && hovered()) label = {box.x + 1, box.y + 1, box.w, box.h};
  drawAccessText(canvas, drawn_, label, controlText(on, raster::HAlign::Center), accessKey(),
                 showsAccessKey(*this));
}

}  // namespace tw::scene
