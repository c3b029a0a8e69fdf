/*
 * Draws control captions with an optional underlined access key and finds the palette an element
 * paints with. A control's paint asks showsAccessKey() and passes the answer to drawAccessText(),
 * which draws the text in one call or lays three measured pieces side by side. Nothing is kept
 * between calls.
 */
#include "scene/AccessKeyText.h"

#include <string>

#include "scene/Scene.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

theme::Palette paletteOf(const Element& element) {
  return element.scene() ? theme::palette(element.scene()->appearance()) : theme::Palette{};
}

bool showsAccessKey(const Element& element) {
  return element.accessKey() && element.scene() && element.scene()->accessKeysShown();
}

void drawAccessText(raster::Canvas& canvas, std::u32string_view text, RectF box,
                    const raster::TextStyle& style, char key, bool shown, float rightEdge) {
  if (!shown || !key) {
    canvas.drawText(text, box, style);
    return;
  }
  const char32_t upper = key >= 'a' && key <= 'z' ? static_cast<char32_t>(key - 'a' + 'A') : key;
  const std::u32string before = std::u32string(text) + U"(";
  const std::u32string letter(1, upper);
  const std::u32string after = U")";
  const float wBefore = canvas.measureText(before, style.font).x;
  const float wLetter = canvas.measureText(letter, style.font).x;
  const float wAfter = canvas.measureText(after, style.font).x;
  const float total = wBefore + wLetter + wAfter;
  float x = box.x;
  if (style.h == raster::HAlign::Center) x = box.x + (box.w - total) / 2;
  if (style.h == raster::HAlign::Right) x = box.x + box.w - total;
  // Only left-aligned text is held to the edge: with x 50, total 60 and rightEdge 100 it starts at
  // 40, which may lie left of the box.
  if (style.h == raster::HAlign::Left && x + total > rightEdge) x = rightEdge - total;
  raster::TextStyle piece = style;
  // x already accounts for the alignment; a centred or right-aligned piece would shift again
  // inside its own room.
  piece.h = raster::HAlign::Left;
  piece.wrap = false;
  // Each piece gets room to spare, so none of them wraps or is cut.
  canvas.drawText(before, {x, box.y, wBefore + 4, box.h}, piece);
  raster::TextStyle underlined = piece;
  underlined.font.underline = true;
  canvas.drawText(letter, {x + wBefore, box.y, wLetter + 4, box.h}, underlined);
  canvas.drawText(after, {x + wBefore + wLetter, box.y, wAfter + 4, box.h}, piece);
}

}  // namespace tw::scene
