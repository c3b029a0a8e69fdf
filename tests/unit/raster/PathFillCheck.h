#pragma once

// What any fill of any path must keep to, shared by the path tests and the
// SVG path fuzz target: paint lands only where the path's bounds (every
// point, control points included, so the curves' convex hulls as well) reach,
// widened by one pixel for the anti-aliased edge.

#include <cmath>
#include <optional>
#include <string>

#include "platform/Bitmap.h"
#include "scene/raster/Canvas.h"
#include "scene/raster/Path.h"
#include "scene/raster/TextEngine.h"

namespace tw::raster::test {

inline constexpr int kCheckSize = 48;

// Fills `path` with opaque black on a clear kCheckSize square and returns
// where paint landed outside the path's widened bounds ("x,y"), or nothing.
// Paths whose bounds are not finite are filled for their safety alone.
inline std::optional<std::string> paintOutsideBounds(const Path& path, FillRule rule) {
  static TextEngine text;
  platform::Bitmap bmp(kCheckSize, kCheckSize);
  Canvas canvas(bmp, text);
  canvas.fillPath(path, rule, Paint::solid(Color::argb(0xFF000000)));
  const RectF b = path.bounds();
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.w) || !std::isfinite(b.h))
    return std::nullopt;
  const double left = std::floor(double{b.x}) - 1, top = std::floor(double{b.y}) - 1;
  const double right = std::ceil(double{b.x} + b.w) + 1;
  const double bottom = std::ceil(double{b.y} + b.h) + 1;
  for (int y = 0; y < kCheckSize; ++y) {
    for (int x = 0; x < kCheckSize; ++x) {
      if (bmp.at(x, y) == 0) continue;
      if (x < left || x + 1 > right || y < top || y + 1 > bottom)
        return std::to_string(x) + "," + std::to_string(y);
    }
  }
  return std::nullopt;
}

}  // namespace tw::raster::test
