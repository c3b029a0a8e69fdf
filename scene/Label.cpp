#include "scene/Label.h"

#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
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
  // The letters shown after a label stop short of the control it names, when
  // that stands to its right.
  float rightEdge = 1e9f;
  if (Element* target = accessTarget()) {
    const float gap = target->scenePosition().x - scenePosition().x;
    if (gap > 0) rightEdge = gap - 3;
  }
  drawAccessText(canvas, drawn_, localBounds(),
                 theme::controlText(paletteOf(*this), effectivelyEnabled(), align_), accessKey(),
                 showsAccessKey(*this), rightEdge);
}

}  // namespace tw::scene
