#include "scene/Label.h"

#include "platform/Gbk.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

Label::Label(std::string name) : Element(ElementKind::Label, std::move(name)) { setHitTest(false); }

void Label::setText(std::string gbk) {
  if (gbk == text_) return;
  text_ = std::move(gbk);
  drawn_ = platform::gbkToUnicode(text_);
  invalidate();
  accessibleTextChanged();
}

void Label::setAlign(raster::HAlign align) {
  align_ = align;
  invalidate();
}

void Label::paint(raster::Canvas& canvas) {
  canvas.drawText(drawn_, localBounds(), theme::controlText(effectivelyEnabled(), align_));
}

}  // namespace tw::scene
