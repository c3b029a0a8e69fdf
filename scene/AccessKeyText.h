#pragma once

#include <string_view>

#include "scene/Element.h"
#include "scene/Theme.h"
#include "scene/raster/TextStyle.h"

namespace tw::scene {

// The palette an element is drawn with: its window's high-contrast colours
// when the system asks for them, the dark look otherwise.
theme::Palette paletteOf(const Element& element);

// True while the element's window shows access keys (Alt is held) and the
// element has one.
bool showsAccessKey(const Element& element);

// Draws `text` in `box` with `style`. While `key` is shown, the text is
// followed by the key in brackets with the key underlined, as Chinese labels
// carry their Latin access letters: "每隔(I)". Left-aligned text that would
// then run past `rightEdge` (in the box's coordinates) moves left to end there.
void drawAccessText(raster::Canvas& canvas, std::u32string_view text, RectF box,
                    const raster::TextStyle& style, char key, bool shown, float rightEdge = 1e9f);

}  // namespace tw::scene
