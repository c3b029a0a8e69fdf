/*
 * Draws a titled frame whose top line breaks around the title. setTitle keeps the GBK text and its
 * decoded copy in step; paint measures the decoded copy to place the gap, and takes its colours
 * from the palette or, outside high contrast, mostly from fixed light ones.
 */
#include "scene/HudGroupBox.h"

#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

using raster::Color;

HudGroupBox::HudGroupBox(std::string name) : Element(ElementKind::HudGroupBox, std::move(name)) {}

void HudGroupBox::setTitle(std::string gbk) {
  // An equal title returns early, so it causes neither a repaint nor an accessibility notice.
  if (gbk == title_) return;
  title_ = std::move(gbk);
  drawn_ = platform::gbkToUnicode(title_);
  invalidate();
  accessibleTextChanged();
}

void HudGroupBox::paint(raster::Canvas& canvas) {
  const theme::Palette p = paletteOf(*this);
  auto style = theme::controlText(p, effectivelyEnabled(), raster::HAlign::Center);
  if (!p.highContrast) style.color = Color::argb(0xFFF0F0F0);
  const float titleH = 14;
  // The frame starts at y 7, so its top line runs through the middle of the 14 px title strip.
  const RectF frame{0, titleH / 2, width(), height() - titleH / 2};
  if (frame.empty()) return;
  const auto radii = raster::CornerRadii::all(4);
  const auto line = raster::Paint::solid(p.highContrast ? p.frame : Color::argb(0x70FFFFFF));
  if (!p.highContrast)
    canvas.fillRect(frame.inset(1), radii, raster::Paint::solid(Color::argb(0x14FFFFFF)));
  const float textW = drawn_.empty() ? 0 : canvas.measureText(drawn_, style.font).x;
  // With width 200 and a 60 px title the gap runs from 66 to 134, 4 px clear on each side.
  const float gapL = (width() - textW) / 2 - 4, gapR = (width() + textW) / 2 + 4;
  if (textW <= 0) {
    canvas.strokeRectInside(frame, radii, 1, line);
  } else {
    // The frame in three clipped pieces, leaving the gap for the title.
    const RectF pieces[] = {
        {0, titleH, width(), height()}, {0, 0, gapL, titleH}, {gapR, 0, width() - gapR, titleH}};
    for (const RectF& clip : pieces) {
      canvas.save();
      canvas.clipRect(clip);
      canvas.strokeRectInside(frame, radii, 1, line);
      canvas.restore();
    }
    canvas.drawText(drawn_, {0, 0, width(), titleH}, style);
  }
}

}  // namespace tw::scene
