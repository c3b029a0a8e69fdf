#pragma once

#include "scene/raster/Color.h"

namespace tw::raster {

// A drop shadow: the layer's alpha, blurred, tinted, moved by `distance`
// pixels towards `directionDeg` (0 to the right, 90 down) and drawn beneath.
struct Shadow {
  Color color = Color::argb(0xFF000000);
  float opacity = 0.6f;     // 0..1
  float distance = 3;       // pixels
  float directionDeg = 45;  // 45: down and to the right
  float softness = 0.3f;    // 1 is a gaussian blur of sigma 8 px
};

// A glow: the layer's alpha, blurred and tinted, drawn beneath it in place.
struct Glow {
  Color color = Color::argb(0xFFFFD700);
  float softness = 0.4f;  // 1 is a gaussian blur of sigma 8 px
  float opacity = 0.9f;   // 0..1
};

}  // namespace tw::raster
