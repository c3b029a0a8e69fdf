#include "scene/Label.h"

#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

Label::Label(std::string name) : Element(ElementKind::Label, std::move(name)) { setHitTest(false); }

void Label::setText(std::string gbk) {
  text_ = std::move(gbk);
  drawn_ = platform::gbkToUnicode(text_);
  invalidate();
}

void Label::setAlign(raster::HAlign align) {
  align_ = align;
  invalidate();
}

void Label::paint(raster::Canvas& canvas) {
  drawAccessText(canvas, drawn_, localBounds(),
                 theme::controlText(paletteOf(*this), effectivelyEnabled(), align_), accessKey(),
                 showsAccessKey(*this));
}

}  // namespace tw::scene
