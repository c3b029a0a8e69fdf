#include "scene/Text.h"

#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

Text::Text(std::string name) : Element(ElementKind::Text, std::move(name)) {}

void Text::setText(std::string gbk) {
  if (gbk == text_) return;
  text_ = std::move(gbk);
  drawn_ = platform::gbkToUnicode(text_);
  invalidate();
  accessibleTextChanged();
}

void Text::setStyle(raster::TextStyle style) {
  style_ = std::move(style);
  invalidate();
}

void Text::setShadow(std::optional<raster::Shadow> shadow) {
  shadow_ = shadow;
  invalidate();
}

raster::TextStyle TextLook::style() const {
  raster::TextStyle style;
  style.font.family = std::string(family);
  style.font.sizePx = size;
  style.font.bold = bold;
  style.color = raster::Color::argb(color);
  style.h = h;
  style.v = v;
  style.wrap = true;
  style.subpixel = subpixel;
  return style;
}

Text& addText(Element& parent, std::string name, float x, float y, float w, float h,
              const TextLook& look, std::string gbk) {
  auto& text = parent.add<Text>(std::move(name));
  text.setBounds(x, y, w, h);
  text.setStyle(look.style());
  text.setText(std::move(gbk));
  return text;
}

void Text::paint(raster::Canvas& canvas) {
  if (drawn_.empty()) return;
  const theme::Palette p = paletteOf(*this);
  if (p.highContrast) {
    // Every text in the window text colour, without shadow.
    raster::TextStyle style = style_;
    style.color = p.text;
    canvas.drawText(drawn_, localBounds(), style);
    return;
  }
  if (shadow_) {
    canvas.beginLayer();
    canvas.drawText(drawn_, localBounds(), style_);
    canvas.endLayer(1, &*shadow_);
  } else {
    canvas.drawText(drawn_, localBounds(), style_);
  }
}

}  // namespace tw::scene
