/*
 * Draws a window frame: a panel with a shadow, a title strip and a round close button that is a
 * child element. resized places the button again from the new width, and a click on it runs the
 * frame's onClose. Painting takes one of two paths: high contrast uses flat palette colours and
 * returns early, otherwise fixed dark colours, a layer with a shadow and a gradient are drawn.
 */
#include "scene/HudWindow.h"

#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

using raster::Color;

// White at alpha A0 with a dark cross, opaque white under the pointer.
class HudWindow::CloseButton final : public Element {
 public:
  explicit CloseButton(HudWindow& frame)
      : Element(ElementKind::Button, "CloseButton"), frame_(frame) {}

  // Only the circle takes the pointer, not the corners of its box. At 15 px the radius is 7.5, so
  // the point (1, 1) gives 84.5 against 56.25 and misses.
  bool contains(PointF p) const override {
    const float r = width() / 2;
    const float dx = p.x - r, dy = p.y - r;
    return dx * dx + dy * dy <= r * r;
  }
  bool drawsHover() const override { return true; }
  void click() override {
    Element::click();
    if (frame_.onClose) frame_.onClose();
  }
  // No node: the keyboard never reaches it (Escape and the Cancel button do
  // what it does), and a screen reader would announce a button no key finds.
  void paint(raster::Canvas& canvas) override {
    const RectF box = localBounds();
    const theme::Palette p = paletteOf(*this);
    Color ground = hovered() ? Color::argb(0xFFFFFFFF) : Color::argb(0xA0FFFFFF);
    Color ink = Color::argb(0xFF202020);
    if (p.highContrast) {
      ground = hovered() ? p.text : p.well;
      ink = hovered() ? p.well : p.text;
      // A disc 1 px smaller on top leaves a thin ring of the text colour; under the pointer both
      // discs have that colour and the ring merges into the ground.
      canvas.fillEllipse(box, raster::Paint::solid(p.text));
      canvas.fillEllipse(box.inset(1), raster::Paint::solid(ground));
    } else {
      canvas.fillEllipse(box, raster::Paint::solid(ground));
    }
    // For a 15 px box c is 7.5 and arm 3.3, so each bar's centre line runs from 4.2 to 10.8 on
    // both axes. Corners moved by t on both axes make a bar about 3.1 px thick.
    const float c = box.w / 2, arm = box.w * 0.22f, t = 1.1f;
    raster::Path cross;
    // Two bars at right angles, each a thin quadrilateral through the centre.
    cross.moveTo(c - arm - t, c - arm + t);
    cross.lineTo(c - arm + t, c - arm - t);
    cross.lineTo(c + arm + t, c + arm - t);
    cross.lineTo(c + arm - t, c + arm + t);
    cross.close();
    cross.moveTo(c + arm - t, c - arm - t);
    cross.lineTo(c + arm + t, c - arm + t);
    cross.lineTo(c - arm + t, c + arm + t);
    cross.lineTo(c - arm - t, c + arm - t);
    cross.close();
    // Both bars wind the same way, so the square where they cross counts twice; NonZero fills it,
    // while an even-odd rule would leave a hole in the middle.
    canvas.fillPath(cross, raster::FillRule::NonZero, raster::Paint::solid(ink));
  }

 private:
  // onClose is read from the frame at click time, so a handler set after construction still
  // counts.
  HudWindow& frame_;
};

HudWindow::HudWindow(std::string name) : Element(ElementKind::HudWindow, std::move(name)) {
  close_ = &add<CloseButton>(*this);
}

void HudWindow::setTitle(std::string gbk) {
  title_ = std::move(gbk);
  drawn_ = platform::gbkToUnicode(title_);
  invalidate();
}

Element& HudWindow::closeButton() { return *close_; }

void HudWindow::resized() { placeCloseButton(); }

void HudWindow::placeCloseButton() {
  // In a window 300 wide, right is 284 and the button spans 269 to 284; its top is 12 + (21 - 15)
  // / 2 = 15, centred in the title height.
  const float right = width() - kInset - 4;
  close_->setBounds(right - kCloseSize, kInset + (kTitleHeight - kCloseSize) / 2, kCloseSize,
                    kCloseSize);
}

void HudWindow::paint(raster::Canvas& canvas) {
  const RectF panel = localBounds().inset(kInset);
  if (panel.empty()) return;
  const auto radii = raster::CornerRadii::all(kRadius);
  const theme::Palette p = paletteOf(*this);
  if (p.highContrast) {
    // Opaque in the window colour with a border; the title in the highlight.
    canvas.fillRect(panel, radii, raster::Paint::solid(p.well));
    canvas.strokeRectInside(panel, radii, 2, raster::Paint::solid(p.frame));
    const RectF strip{panel.x + 2, panel.y + 2, panel.w - 4, kTitleHeight - 1};
    // The radius 9 less the 2 px border gives 7, so the strip's corners follow the inner curve of
    // the border.
    canvas.fillRect(strip, {kRadius - 2, kRadius - 2, 0, 0}, raster::Paint::solid(p.selection));
    raster::TextStyle style = theme::controlText(p, true, raster::HAlign::Center);
    style.font.bold = true;
    style.color = p.selectionText;
    canvas.drawText(drawn_, strip, style);
    return;
  }
  raster::Shadow shadow;
  shadow.color = Color::argb(0xFF000000);
  shadow.opacity = 0.6f;
  shadow.distance = 2;
  shadow.directionDeg = 90;
  shadow.softness = 0.5f;
  // Only the panel is drawn inside the layer, so the shadow is made from its shape; the border and
  // strip drawn afterwards add nothing to it.
  canvas.beginLayer();
  canvas.fillRect(panel, radii, raster::Paint::solid(Color::argb(0xEA2F2F2F)));
  canvas.endLayer(1, &shadow);
  canvas.strokeRectInside(panel, radii, 1, raster::Paint::solid(Color::argb(0x5B000000)));
  const RectF strip{panel.x + 1, panel.y + 1, panel.w - 2, kTitleHeight};
  canvas.fillRect(strip, {kRadius - 1, kRadius - 1, 0, 0},
                  raster::Paint::linear({{0, Color::argb(0xFF4A4A4A)},
                                         {0.5f, Color::argb(0xFF2A2A2A)},
                                         {1, Color::argb(0xFF1A1A1A)}},
                                        true));
  raster::TextStyle style;
  style.font.family = "Tahoma";
  style.font.sizePx = 12;
  style.font.bold = true;
  style.color = Color::argb(0xFFFFFFFF);
  style.h = raster::HAlign::Center;
  style.v = raster::VAlign::Center;
  style.wrap = false;
  canvas.drawText(drawn_, strip, style);
}

}  // namespace tw::scene
