#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "scene/raster/Geometry.h"

namespace tw::raster {

// How finely curves become lines: by default as many as keep every line
// within `tolerance` pixels of its curve (at most kMaxSegments); with
// `segments` set, that many per curve whatever its size.
struct Flatness {
  static constexpr int kMaxSegments = 100;
  float tolerance = 0.1f;
  int segments = 0;

  static constexpr Flatness fixed(int n) { return {0.1f, n}; }
};

// The number of lines for a quadratic Bézier curve. Its distance from its
// chord is at most |p0 - 2p1 + p2| / 4, and n lines divide that by n².
inline int quadSegments(PointF p0, PointF p1, PointF p2, Flatness f) {
  if (f.segments > 0) return f.segments;
  const float ddx = p0.x - 2 * p1.x + p2.x, ddy = p0.y - 2 * p1.y + p2.y;
  const float dd = std::sqrt(ddx * ddx + ddy * ddy);
  const int n = static_cast<int>(std::ceil(std::sqrt(dd / (4 * f.tolerance))));
  return std::clamp(n, 1, Flatness::kMaxSegments);
}

// The same for a cubic: its distance from the polyline is at most 3/4 of its
// largest second difference, divided by n².
inline int cubicSegments(PointF p0, PointF p1, PointF p2, PointF p3, Flatness f) {
  if (f.segments > 0) return f.segments;
  const float ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
  const float bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
  const float dd = std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by));
  const int n = static_cast<int>(std::ceil(std::sqrt(0.75f * dd / f.tolerance)));
  return std::clamp(n, 1, Flatness::kMaxSegments);
}

// Walks an outline of contours of lines and quadratic and cubic Bézier curves
// and gives `sink` the same contours in straight lines only: sink.moveTo(p),
// sink.lineTo(p) and sink.close(). Curves are cut at equal steps of their
// parameter, ending exactly on their end point. `verbs` holds Path::Verb or
// platform::GlyphOutline::Op values (the same names; glyph outlines have no
// Close); point(k) gives the k-th of `pointCount` points. An outline whose
// points run out before its verbs is walked as far as it goes. After a close
// the pen is back at the contour's start, as in SVG.
template <class Verbs, class PointAt, class Sink>
void flatten(const Verbs& verbs, size_t pointCount, PointAt&& point, Flatness flatness,
             Sink&& sink) {
  PointF pen{}, start{};
  size_t i = 0;
  for (const auto verb : verbs) {
    using V = std::remove_cv_t<decltype(verb)>;
    const size_t need = verb == V::Cubic                     ? 3
                        : verb == V::Quad                    ? 2
                        : verb == V::Move || verb == V::Line ? 1
                                                             : 0;
    if (i + need > pointCount) break;
    switch (verb) {
      case V::Move:
        pen = start = point(i);
        sink.moveTo(pen);
        break;
      case V::Line:
        pen = point(i);
        sink.lineTo(pen);
        break;
      case V::Quad: {
        const PointF p0 = pen, p1 = point(i), p2 = point(i + 1);
        const int n = quadSegments(p0, p1, p2, flatness);
        for (int k = 1; k <= n; ++k) {
          const float t = static_cast<float>(k) / n, u = 1 - t;
          sink.lineTo(k == n ? p2
                             : PointF{u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                                      u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
        }
        pen = p2;
        break;
      }
      case V::Cubic: {
        const PointF p0 = pen, p1 = point(i), p2 = point(i + 1), p3 = point(i + 2);
        const int n = cubicSegments(p0, p1, p2, p3, flatness);
        for (int k = 1; k <= n; ++k) {
          const float t = static_cast<float>(k) / n, u = 1 - t;
          const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
          sink.lineTo(k == n ? p3
                             : PointF{a * p0.x + b * p1.x + c * p2.x + e * p3.x,
                                      a * p0.y + b * p1.y + c * p2.y + e * p3.y});
        }
        pen = p3;
        break;
      }
      default:  // Close
        sink.close();
        pen = start;
        break;
    }
    i += need;
  }
}

}  // namespace tw::raster
