#include "scene/raster/Paint.h"

#include <algorithm>

namespace tw::raster {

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

}  // namespace tw::raster
