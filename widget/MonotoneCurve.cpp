/*
 * Turns data points into a smooth curve, and a polyline into a shape that can be filled.
 * monotoneSlopes computes the tangents that both monotonePath and sampleMonotone use, so the
 * Bézier path and the sampled points follow the same curve. strokeOutline needs no slopes: it
 * wraps a polyline, such as the sampled one, in a closed contour.
 */
#include "widget/MonotoneCurve.h"

#include <cmath>

namespace tw::widget {

using raster::PointF;

std::vector<float> monotoneSlopes(const std::vector<PointF>& p) {
  const std::size_t n = p.size();
  std::vector<float> m(n, 0.0f);
  if (n < 2) return m;
  std::vector<float> d(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) d[i] = (p[i + 1].y - p[i].y) / (p[i + 1].x - p[i].x);
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (std::size_t i = 1; i + 1 < n; ++i)
    // A turn of direction (or a flat side) is an extreme: flat there.
    m[i] = d[i - 1] * d[i] <= 0 ? 0.0f : (d[i - 1] + d[i]) / 2;
  // Left to right, because a slope reduced here is the next interval's starting slope. The
  // interval before stays within its limit, as its end slope only shrinks.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (d[i] == 0) {
      m[i] = m[i + 1] = 0;
      continue;
    }
    const float a = m[i] / d[i], b = m[i + 1] / d[i];
    // Outside the circle of radius 3 the cubic overshoots: scale both back onto it.
    const float s = a * a + b * b;
    // With secants 7, 1 and 5 the middle interval comes in with slopes 4 and 3: s is 25, t is 0.6,
    // and they become 2.4 and 1.8.
    if (s > 9) {
      const float t = 3 / std::sqrt(s);
      m[i] = t * a * d[i];
      m[i + 1] = t * b * d[i];
    }
  }
  return m;
}

raster::Path monotonePath(const std::vector<PointF>& p) {
  raster::Path path;
  if (p.empty()) return path;
  const std::vector<float> m = monotoneSlopes(p);
  path.moveTo(p[0].x, p[0].y);
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    // Bézier handles reach a third of the interval along the tangent, which makes this cubic equal
    // to the Hermite form.
    const float h = (p[i + 1].x - p[i].x) / 3;
    path.cubicTo(p[i].x + h, p[i].y + m[i] * h, p[i + 1].x - h, p[i + 1].y - m[i + 1] * h,
                 p[i + 1].x, p[i + 1].y);
  }
  return path;
}

std::vector<PointF> sampleMonotone(const std::vector<PointF>& p, int perSegment) {
  std::vector<PointF> out;
  if (p.empty()) return out;
  const std::vector<float> m = monotoneSlopes(p);
  // The first point goes in once and each interval adds its own from k = 1, so joints aren't
  // doubled: 3 points at 16 per segment give 33.
  out.push_back(p[0]);
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const float h = p[i + 1].x - p[i].x;
    for (int k = 1; k <= perSegment; ++k) {
      // The Hermite form: x is linear in t, so the points stay evenly spaced.
      const float t = static_cast<float>(k) / static_cast<float>(perSegment);
      const float t2 = t * t, t3 = t2 * t;
      const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2,
                  h11 = t3 - t2;
      out.push_back(
          {p[i].x + h * t, h00 * p[i].y + h10 * h * m[i] + h01 * p[i + 1].y + h11 * h * m[i + 1]});
    }
  }
  return out;
}

raster::Path strokeOutline(const std::vector<PointF>& line, float width) {
  raster::Path path;
  const std::size_t n = line.size();
  if (n < 2) return path;
  const float r = width / 2;
  std::vector<PointF> normals(n);
  auto unit = [](float x, float y) {
    const float l = std::hypot(x, y);
    return l > 0 ? PointF{x / l, y / l} : PointF{0, 0};
  };
  for (std::size_t i = 0; i < n; ++i) {
    // An end vertex stands in for its missing neighbour, so its normal is that of its one segment.
    const PointF a = line[i == 0 ? 0 : i - 1], b = line[i == n - 1 ? n - 1 : i + 1];
    const PointF t = unit(b.x - a.x, b.y - a.y);
    normals[i] = {-t.y, t.x};
  }
  // One side forward, a half-circle cap, the other side back, the other cap.
  auto cap = [&](PointF c, PointF from) {
    constexpr int kSteps = 6;
    const float a0 = std::atan2(from.y, from.x);
    // Angles fall from the normal around the outside of the line's end. k = 0 and k = 6 are left
    // out because the side lines supply those points.
    for (int k = 1; k < kSteps; ++k) {
      const float a = a0 - 3.14159265f * static_cast<float>(k) / kSteps;
      path.lineTo(c.x + r * std::cos(a), c.y + r * std::sin(a));
    }
  };
  path.moveTo(line[0].x + normals[0].x * r, line[0].y + normals[0].y * r);
  for (std::size_t i = 1; i < n; ++i)
    path.lineTo(line[i].x + normals[i].x * r, line[i].y + normals[i].y * r);
  cap(line[n - 1], normals[n - 1]);
  for (std::size_t i = n; i-- > 0;)
    path.lineTo(line[i].x - normals[i].x * r, line[i].y - normals[i].y * r);
  cap(line[0], {-normals[0].x, -normals[0].y});
  path.close();
  return path;
}

}  // namespace tw::widget
