#pragma once

#include <vector>

#include "scene/raster/Color.h"

namespace tw::raster {

struct GradientStop {
  float offset = 0;  // 0..1 along the shape's bounds
  Color color;
};

// What fills a shape: one colour, or a linear gradient across the bounds of
// the shape being drawn (top to bottom or left to right).
struct Paint {
  enum class Kind { Solid, Linear };

  Kind kind = Kind::Solid;
  Color color;                      // Solid
  std::vector<GradientStop> stops;  // Linear, sorted by offset
  bool vertical = true;             // Linear: true top to bottom, false left to right

  static Paint solid(Color c) { return Paint{Kind::Solid, c, {}, true}; }
  static Paint linear(std::vector<GradientStop> stops, bool vertical);

  // Nothing would be drawn: a transparent colour or only transparent stops.
  bool invisible() const;
};

}  // namespace tw::raster
