#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "scene/raster/Flatten.h"
#include "scene/raster/Geometry.h"

namespace tw::raster {

enum class FillRule { NonZero, EvenOdd };

// A vector outline made of contours of lines and quadratic and cubic Bézier
// curves. Coordinates are pixels, y down.
class Path {
 public:
  enum class Verb : uint8_t { Move, Line, Quad, Cubic, Close };

  void moveTo(float x, float y);
  void lineTo(float x, float y);
  void quadTo(float cx, float cy, float x, float y);
  void cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();

  void addRect(RectF r);
  void addRoundedRect(RectF r, CornerRadii radii);
  void addEllipse(RectF r);

  // SVG path data ("M L H V C S Q T A Z", absolute and relative, implicit
  // repeats). Parsing stops at the first malformed command; what came before
  // it is kept, as SVG renderers do.
  static Path fromSvg(std::string_view d);

  bool empty() const { return verbs_.empty(); }
  RectF bounds() const;  // of all points, control points included
  Path transformed(float scale, float dx, float dy) const;
  Path transformed(float sx, float sy, float dx, float dy) const;
  // The same contours with every curve made of lines; Move, Line and Close
  // stay as they are.
  Path flattened(Flatness flatness) const;

  const std::vector<Verb>& verbs() const { return verbs_; }
  const std::vector<PointF>& points() const { return points_; }
  void clear() {
    verbs_.clear();
    points_.clear();
  }

 private:
  std::vector<Verb> verbs_;
  std::vector<PointF> points_;  // one for Move/Line, two for Quad, three for Cubic
};

}  // namespace tw::raster
