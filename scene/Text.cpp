#include "scene/Text.h"

#include "platform/Gbk.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

Text::Text(std::string name) : Element(ElementKind::Text, std::move(name)) {}

void Text::setText(std::string gbk) {
  if (gbk == text_) return;
  text_ = std::move(gbk);
  drawn_ = platform::gbkToUnicode(text_);
  invalidate();
}

void Text::setStyle(raster::TextStyle style) {
  style_ = std::move(style);
  invalidate();
}

void Text::setShadow(std::optional<raster::Shadow> shadow) {
  shadow_ = shadow;
  invalidate();
}

void Text::paint(raster::Canvas& canvas) {
  if (drawn_.empty()) return;
  if (shadow_) {
    canvas.beginLayer();
    canvas.drawText(drawn_, localBounds(), style_);
    canvas.endLayer(1, &*shadow_);
  } else {
    canvas.drawText(drawn_, localBounds(), style_);
  }
}

}  // namespace tw::scene
