#pragma once

#include <vector>

#include "scene/raster/Geometry.h"
#include "scene/raster/Path.h"

namespace tw::widget {

// The slopes at each point of a monotone piecewise-cubic Hermite curve
// through the points (x strictly ascending), by Fritsch and Carlson: between
// two points the curve never leaves the range of their values, so a
// temperature curve shows no hour warmer or colder than the data.
std::vector<float> monotoneSlopes(const std::vector<raster::PointF>& points);

// The curve through the points as cubic Bézier segments (one per interval).
raster::Path monotonePath(const std::vector<raster::PointF>& points);

// The outline of a line of `width` along the polyline (flattened curve):
// one closed contour, both sides offset along the mean normal at each
// vertex, with round caps; filled non-zero.
raster::Path strokeOutline(const std::vector<raster::PointF>& polyline, float width);

// The curve's points, `perSegment` lines per interval.
std::vector<raster::PointF> sampleMonotone(const std::vector<raster::PointF>& points,
                                           int perSegment);

}  // namespace tw::widget
