#include "scene/raster/Paint.h"

#include <algorithm>

namespace tw::raster {

namespace {

struct PremulF {
  float a, r, g, b;
};

PremulF premulF(Color c) {
  const float a = c.a / 255.f;
  return {a, c.r / 255.f * a, c.g / 255.f * a, c.b / 255.f * a};
}

uint32_t pack(PremulF c, float opacity) {
  auto q = [](float v) { return static_cast<uint32_t>(std::clamp(v * 255.f + 0.5f, 0.f, 255.f)); };
  const uint32_t a = q(c.a * opacity);
  return (a << 24) | (std::min(q(c.r * opacity), a) << 16) | (std::min(q(c.g * opacity), a) << 8) |
         std::min(q(c.b * opacity), a);
}

// A gradient's colour at t. Stops are interpolated premultiplied: a stop
// that is transparent then contributes no colour, so orange fading to
// #00000000 stays orange as it fades instead of passing through a murky
// half-transparent brown.
uint32_t gradientAt(const std::vector<GradientStop>& stops, float t, float opacity) {
  if (t <= stops.front().offset) return pack(premulF(stops.front().color), opacity);
  if (t >= stops.back().offset) return pack(premulF(stops.back().color), opacity);
  size_t i = 1;
  while (i < stops.size() - 1 && stops[i].offset < t) ++i;
  const GradientStop& a = stops[i - 1];
  const GradientStop& b = stops[i];
  const float span = b.offset - a.offset;
  const float f = span > 0 ? (t - a.offset) / span : 1.f;
  const PremulF ca = premulF(a.color), cb = premulF(b.color);
  return pack({ca.a + (cb.a - ca.a) * f, ca.r + (cb.r - ca.r) * f, ca.g + (cb.g - ca.g) * f,
               ca.b + (cb.b - ca.b) * f},
              opacity);
}

}  // namespace

Paint Paint::linear(std::vector<GradientStop> stops, bool vertical) {
  for (auto& s : stops) s.offset = std::clamp(s.offset, 0.f, 1.f);
  std::stable_sort(stops.begin(), stops.end(), [](const GradientStop& a, const GradientStop& b) {
    return a.offset < b.offset;
  });
  Paint p;
  p.kind = Kind::Linear;
  p.vertical = vertical;
  if (stops.empty()) {
    p.kind = Kind::Solid;  // no stops paint nothing
  } else if (stops.size() == 1) {
    p.kind = Kind::Solid;
    p.color = stops.front().color;
  } else {
    p.stops = std::move(stops);
  }
  return p;
}

bool Paint::invisible() const {
  if (kind == Kind::Solid) return color.a == 0;
  return std::all_of(stops.begin(), stops.end(),
                     [](const GradientStop& s) { return s.color.a == 0; });
}

uint32_t premultipliedPixel(Color color, float opacity) { return pack(premulF(color), opacity); }

void Shader::prepare(const Paint& paint, RectF paintBounds, IntRect area, float opacity) {
  kind_ = paint.kind;
  if (paint.kind == Paint::Kind::Solid) {
    solid_ = pack(premulF(paint.color), opacity);
    return;
  }
  vertical_ = paint.vertical;
  origin_ = vertical_ ? area.y0 : area.x0;
  const int n = vertical_ ? area.height() : area.width();
  const float start = vertical_ ? paintBounds.y : paintBounds.x;
  const float length = vertical_ ? paintBounds.h : paintBounds.w;
  ramp_.resize(n);
  for (int i = 0; i < n; ++i) {
    const float centre = static_cast<float>(origin_ + i) + 0.5f;
    const float t = length > 0 ? (centre - start) / length : 0.f;
    ramp_[i] = gradientAt(paint.stops, t, opacity);
  }
}

}  // namespace tw::raster
