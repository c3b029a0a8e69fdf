#include "scene/raster/Path.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tw::raster {

namespace {
// A quarter circle as one cubic: the control points sit this far along the tangents.
constexpr float kKappa = 0.5522847498f;
}  // namespace

void Path::moveTo(float x, float y) {
  verbs_.push_back(Verb::Move);
  points_.push_back({x, y});
}

void Path::lineTo(float x, float y) {
  if (verbs_.empty()) moveTo(x, y);
  verbs_.push_back(Verb::Line);
  points_.push_back({x, y});
}

void Path::quadTo(float cx, float cy, float x, float y) {
  if (verbs_.empty()) moveTo(cx, cy);
  verbs_.push_back(Verb::Quad);
  points_.push_back({cx, cy});
  points_.push_back({x, y});
}

void Path::cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  if (verbs_.empty()) moveTo(c1x, c1y);
  verbs_.push_back(Verb::Cubic);
  points_.push_back({c1x, c1y});
  points_.push_back({c2x, c2y});
  points_.push_back({x, y});
}

void Path::close() {
  if (!verbs_.empty() && verbs_.back() != Verb::Close) verbs_.push_back(Verb::Close);
}

void Path::addRect(RectF r) {
  moveTo(r.x, r.y);
  lineTo(r.right(), r.y);
  lineTo(r.right(), r.bottom());
  lineTo(r.x, r.bottom());
  close();
}

void Path::addRoundedRect(RectF r, CornerRadii radii) {
  // Radii larger than half a side would make the corners overlap; scale them
  // all down together, as CSS does, so the shape stays convex.
  float tl = std::max(0.f, radii.tl), tr = std::max(0.f, radii.tr);
  float br = std::max(0.f, radii.br), bl = std::max(0.f, radii.bl);
  float f = 1;
  auto fit = [&](float sum, float side) {
    if (sum > side && sum > 0) f = std::min(f, side / sum);
  };
  fit(tl + tr, r.w);
  fit(bl + br, r.w);
  fit(tl + bl, r.h);
  fit(tr + br, r.h);
  tl *= f, tr *= f, br *= f, bl *= f;
  const float x0 = r.x, y0 = r.y, x1 = r.right(), y1 = r.bottom();
  const float k = 1 - kKappa;
  moveTo(x0 + tl, y0);
  lineTo(x1 - tr, y0);
  if (tr > 0) cubicTo(x1 - tr * k, y0, x1, y0 + tr * k, x1, y0 + tr);
  lineTo(x1, y1 - br);
  if (br > 0) cubicTo(x1, y1 - br * k, x1 - br * k, y1, x1 - br, y1);
  lineTo(x0 + bl, y1);
  if (bl > 0) cubicTo(x0 + bl * k, y1, x0, y1 - bl * k, x0, y1 - bl);
  lineTo(x0, y0 + tl);
  if (tl > 0) cubicTo(x0, y0 + tl * k, x0 + tl * k, y0, x0 + tl, y0);
  close();
}

void Path::addEllipse(RectF r) {
  const float rx = r.w / 2, ry = r.h / 2, cx = r.x + rx, cy = r.y + ry;
  const float ox = rx * kKappa, oy = ry * kKappa;
  moveTo(cx + rx, cy);
  cubicTo(cx + rx, cy + oy, cx + ox, cy + ry, cx, cy + ry);
  cubicTo(cx - ox, cy + ry, cx - rx, cy + oy, cx - rx, cy);
  cubicTo(cx - rx, cy - oy, cx - ox, cy - ry, cx, cy - ry);
  cubicTo(cx + ox, cy - ry, cx + rx, cy - oy, cx + rx, cy);
  close();
}

RectF Path::bounds() const {
  if (points_.empty()) return {};
  float x0 = std::numeric_limits<float>::max(), y0 = x0;
  float x1 = std::numeric_limits<float>::lowest(), y1 = x1;
  for (PointF p : points_) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

Path Path::transformed(float scale, float dx, float dy) const {
  return transformed(scale, scale, dx, dy);
}

Path Path::transformed(float sx, float sy, float dx, float dy) const {
  Path out = *this;
  for (PointF& p : out.points_) p = {p.x * sx + dx, p.y * sy + dy};
  return out;
}

Path Path::flattened(Flatness flatness) const {
  struct Lines {
    Path& out;
    void moveTo(PointF p) { out.moveTo(p.x, p.y); }
    void lineTo(PointF p) { out.lineTo(p.x, p.y); }
    void close() { out.close(); }
  };
  Path out;
  flatten(
      verbs_, points_.size(), [this](size_t k) { return points_[k]; }, flatness, Lines{out});
  return out;
}

}  // namespace tw::raster
