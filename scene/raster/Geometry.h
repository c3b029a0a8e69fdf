#pragma once

#include <algorithm>

namespace tw::raster {

struct PointF {
  float x = 0;
  float y = 0;
  friend constexpr bool operator==(PointF, PointF) = default;
};

struct RectF {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;

  constexpr float right() const { return x + w; }
  constexpr float bottom() const { return y + h; }
  constexpr bool empty() const { return !(w > 0) || !(h > 0); }
  constexpr RectF inset(float d) const { return {x + d, y + d, w - 2 * d, h - 2 * d}; }
  friend constexpr bool operator==(RectF, RectF) = default;
};

// Corner radii in pixels: top-left, top-right, bottom-right, bottom-left.
struct CornerRadii {
  float tl = 0;
  float tr = 0;
  float br = 0;
  float bl = 0;

  static constexpr CornerRadii all(float r) { return {r, r, r, r}; }
  constexpr bool isZero() const { return tl <= 0 && tr <= 0 && br <= 0 && bl <= 0; }
  friend constexpr bool operator==(CornerRadii, CornerRadii) = default;
};

}  // namespace tw::raster
