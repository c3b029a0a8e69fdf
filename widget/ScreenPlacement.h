#pragma once

#include <optional>
#include <vector>

#include "platform/UiHost.h"

namespace tw::widget {

// Where windows may stand on the monitors' work areas (screen pixels). A
// window is given by its top-left corner and size rather than a rectangle, so
// a stored position near the end of the integer range cannot overflow.

// How much of a window, in each direction, must lie on one work area for the
// user to see it and take hold of it.
inline constexpr int kReachablePart = 64;

// True when a part of at least 64 × 64 px of the window (all of it in a
// direction where it is smaller) lies inside one work area, and the window's
// top edge lies inside that same area. Negative coordinates are as good as
// any: a monitor left of or above the primary one has them.
bool reasonablyVisible(platform::Point at, platform::Size size,
                       const std::vector<platform::Rect>& workAreas);

// The work area the window belongs to: the one it overlaps most, else the
// one nearest to it (the primary one, listed first, on a tie); none when the
// list holds no area.
std::optional<platform::Rect> nearestWorkArea(platform::Point at, platform::Size size,
                                              const std::vector<platform::Rect>& workAreas);

// The window moved as little as possible to lie fully inside `area`; a window
// larger than the area keeps its top-left corner on the area's.
platform::Point placeInside(platform::Point at, platform::Size size, const platform::Rect& area);

// Where the window can be reached: where it is when it is reasonably visible
// (or no monitor is known), else fully inside its nearest work area.
platform::Point reachablePosition(platform::Point at, platform::Size size,
                                  const std::vector<platform::Rect>& workAreas);

}  // namespace tw::widget
