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

// A rectangle of whole device pixels, [x0, x1) × [y0, y1): clip and dirty
// areas, and the area a shape, glyph or image covers. Empty when it holds no
// pixel; an intersection that misses stays empty, however inverted its edges.
struct IntRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;

  static constexpr IntRect fromSize(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
  constexpr int width() const { return x1 - x0; }
  constexpr int height() const { return y1 - y0; }
  constexpr bool empty() const { return x0 >= x1 || y0 >= y1; }
  constexpr IntRect intersected(IntRect o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  constexpr IntRect united(IntRect o) const {
    if (o.empty()) return *this;
    if (empty()) return o;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  constexpr IntRect translated(int dx, int dy) const {
    return {x0 + dx, y0 + dy, x1 + dx, y1 + dy};
  }
  constexpr IntRect outset(int d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
  friend constexpr bool operator==(IntRect, IntRect) = default;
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
