#include "widget/ScreenPlacement.h"

#include <algorithm>
#include <cstdint>

namespace tw::widget {

namespace {

// The window's edges on 64 bits: a position near the end of the int range
// plus the window's size does not fit in an int.
struct Span {
  int64_t left, top, right, bottom;
};

Span spanOf(platform::Point at, platform::Size size) {
  const int64_t w = std::max(size.width, 0);
  const int64_t h = std::max(size.height, 0);
  return {at.x, at.y, at.x + w, at.y + h};
}

bool usable(const platform::Rect& area) { return area.width() > 0 && area.height() > 0; }

int64_t overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// The part needed in one direction: 64 px, or the whole of a smaller window
// (at least one pixel, so an empty window is never visible by default).
int64_t needed(int64_t extent) {
  return std::max<int64_t>(1, std::min<int64_t>(kReachablePart, extent));
}

}  // namespace

bool reasonablyVisible(platform::Point at, platform::Size size,
                       const std::vector<platform::Rect>& workAreas) {
  const Span w = spanOf(at, size);
  for (const platform::Rect& area : workAreas) {
    if (!usable(area)) continue;
    // The top edge inside this area, with the part below it that counts.
    if (w.top < area.top || w.top >= area.bottom) continue;
    if (overlap(w.left, w.right, area.left, area.right) < needed(w.right - w.left)) continue;
    if (overlap(w.top, w.bottom, area.top, area.bottom) < needed(w.bottom - w.top)) continue;
    return true;
  }
  return false;
}

std::optional<platform::Rect> nearestWorkArea(platform::Point at, platform::Size size,
                                              const std::vector<platform::Rect>& workAreas) {
  const Span w = spanOf(at, size);
  std::optional<platform::Rect> best;
  int64_t bestOverlap = 0;
  double bestDistance = 0;
  for (const platform::Rect& area : workAreas) {
    if (!usable(area)) continue;
    const int64_t shared = overlap(w.left, w.right, area.left, area.right) *
                           overlap(w.top, w.bottom, area.top, area.bottom);
    // The gap between the rectangles in each direction, 0 where they meet;
    // squared in floating point, since far positions would overflow 64 bits.
    const double dx =
        static_cast<double>(std::max<int64_t>({0, area.left - w.right, w.left - area.right}));
    const double dy =
        static_cast<double>(std::max<int64_t>({0, area.top - w.bottom, w.top - area.bottom}));
    const double distance = dx * dx + dy * dy;
    const bool better = !best || (shared > bestOverlap) ||
                        (shared == 0 && bestOverlap == 0 && distance < bestDistance);
    if (better) {
      best = area;
      bestOverlap = shared;
      bestDistance = distance;
    }
  }
  return best;
}

platform::Point placeInside(platform::Point at, platform::Size size, const platform::Rect& area) {
  const auto clampAxis = [](int64_t pos, int64_t extent, int lo, int hi) {
    // A window larger than the area keeps its top-left corner on it, where the
    // drag spot and the tool strip's top are.
    if (extent >= static_cast<int64_t>(hi) - lo) return lo;
    return static_cast<int>(std::clamp<int64_t>(pos, lo, hi - extent));
  };
  return {clampAxis(at.x, std::max(size.width, 0), area.left, area.right),
          clampAxis(at.y, std::max(size.height, 0), area.top, area.bottom)};
}

platform::Point reachablePosition(platform::Point at, platform::Size size,
                                  const std::vector<platform::Rect>& workAreas) {
  if (reasonablyVisible(at, size, workAreas)) return at;
  const std::optional<platform::Rect> area = nearestWorkArea(at, size, workAreas);
  return area ? placeInside(at, size, *area) : at;
}

}  // namespace tw::widget
