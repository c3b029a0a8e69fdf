#include "scene/Rectangle.h"

#include <algorithm>

#include "scene/AccessKeyText.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

Rectangle::Rectangle(std::string name) : Element(ElementKind::Rectangle, std::move(name)) {}

void Rectangle::setFill(raster::Paint fill) {
  fill_ = std::move(fill);
  invalidate();
}

void Rectangle::setBorder(float width, raster::Paint paint) {
  borderWidth_ = width < 0 ? 0 : width;
  border_ = std::move(paint);
  invalidate();
}

void Rectangle::setRadii(raster::CornerRadii radii) {
  radii_ = radii;
  invalidate();
}

void Rectangle::setContrastRole(ContrastRole role) {
  contrastRole_ = role;
  invalidate();
}

void Rectangle::paint(raster::Canvas& canvas) {
  const RectF box = localBounds();
  if (box.empty()) return;
  if (contrastRole_ != ContrastRole::Keep) {
    const theme::Palette p = paletteOf(*this);
    if (p.highContrast) {
      if (contrastRole_ == ContrastRole::Clear) return;
      canvas.fillRect(box, radii_, raster::Paint::solid(p.well));
      canvas.strokeRectInside(box, radii_, std::max(1.0f, borderWidth_),
                              raster::Paint::solid(p.frame));
      return;
    }
  }
  if (!fill_.invisible()) canvas.fillRect(box, radii_, fill_);
  if (borderWidth_ > 0 && !border_.invisible())
    canvas.strokeRectInside(box, radii_, borderWidth_, border_);
}

}  // namespace tw::scene
