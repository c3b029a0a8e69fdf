#pragma once

#include <string>

#include "scene/raster/Color.h"

namespace tw::raster {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct Font {
  std::string family;  // UTF-8, e.g. "Tahoma"
  float sizePx = 12;
  bool bold = false;
  bool underline = false;
  friend bool operator==(const Font&, const Font&) = default;
};

struct TextStyle {
  Font font;
  Color color = Color::argb(0xFF000000);
  HAlign h = HAlign::Left;
  VAlign v = VAlign::Top;
  bool wrap = true;
  // Sub-pixel smoothing is asked for by some texts; it is drawn grey-scale,
  // because the composed image is per-pixel-alpha and goes onto any background.
  bool subpixel = false;
};

}  // namespace tw::raster
