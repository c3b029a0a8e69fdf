// Where a window may stand on the monitors' work areas: a visible position is
// kept, a lost one comes fully onto the nearest work area.

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "widget/ScreenPlacement.h"

namespace tw::platform {
// Readable failures.
void PrintTo(const Rect& r, std::ostream* out) {
  *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
void PrintTo(Point p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
}  // namespace tw::platform

namespace tw::widget {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

constexpr Size kWidget{291, 312};
// 1920 × 1080 with a 40 px task bar at the bottom.
constexpr Rect kPrimary{0, 0, 1920, 1040};
// Left of the primary one, so its coordinates are negative.
constexpr Rect kLeft{-1280, 0, 0, 1024};
// Above the primary one.
constexpr Rect kAbove{0, -1080, 1920, 0};
// Right of the primary one with a gap of 100 px between them.
constexpr Rect kRightWithGap{2020, 0, 3300, 1024};
// Right of the primary one, lower down, with a gap.
constexpr Rect kLowRight{2100, 500, 3000, 1200};

std::string describe(Point p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

struct PlacementCase {
  const char* name;
  std::vector<Rect> areas;
  Point at;
  Point expected;
};

TEST(ScreenPlacement, VisiblePositionsStayAndLostOnesComeOnScreen) {
  const std::vector<Rect> one{kPrimary};
  const std::vector<PlacementCase> cases = {
      {"well inside", one, {500, 300}, {500, 300}},
      {"top-left corner", one, {0, 0}, {0, 0}},
      {"bottom-right corner, fully inside", one, {1629, 728}, {1629, 728}},
      {"no monitor known", {}, {-5000, 90000}, {-5000, 90000}},
      {"only empty areas", {{0, 0, 0, 0}, {10, 10, 5, 5}}, {-5000, 9000}, {-5000, 9000}},
      // Far away: onto the nearest corner of the work area.
      {"far right and below", one, {100000, 100000}, {1629, 728}},
      {"far left and above", one, {-100000, -100000}, {0, 0}},
      {"end of the int range", one, {INT_MAX, INT_MAX}, {1629, 728}},
      {"start of the int range", one, {INT_MIN, INT_MIN}, {0, 0}},
      // Partly off each edge: 64 px still inside keeps the place, 63 does not.
      {"64 px left of the left edge", one, {-227, 300}, {-227, 300}},
      {"63 px inside the left edge", one, {-228, 300}, {0, 300}},
      {"64 px inside the right edge", one, {1856, 300}, {1856, 300}},
      {"63 px inside the right edge", one, {1857, 300}, {1629, 300}},
      {"64 px above the task bar", one, {500, 976}, {500, 976}},
      {"63 px above the task bar", one, {500, 977}, {500, 728}},
      {"behind the task bar", one, {500, 1045}, {500, 728}},
      // The top edge must be on the work area, however much lies below it.
      {"top edge at the top", one, {500, 0}, {500, 0}},
      {"top edge 1 px above the screen", one, {500, -1}, {500, 0}},
      {"only the lower half on screen", one, {500, -156}, {500, 0}},
      // Monitors left of and above the primary one: negative places are valid.
      {"on a monitor to the left", {kPrimary, kLeft}, {-1000, 200}, {-1000, 200}},
      {"across the two monitors", {kPrimary, kLeft}, {-150, 200}, {-150, 200}},
      {"64 px on the left monitor's left edge", {kPrimary, kLeft}, {-1507, 200}, {-1507, 200}},
      {"63 px on the left monitor's left edge", {kPrimary, kLeft}, {-1508, 200}, {-1280, 200}},
      {"below the shorter left monitor", {kPrimary, kLeft}, {-1000, 1000}, {-1000, 712}},
      {"on a monitor above", {kPrimary, kAbove}, {300, -500}, {300, -500}},
      {"top edge on the monitor above", {kPrimary, kAbove}, {300, -100}, {300, -100}},
      {"above the monitor above", {kPrimary, kAbove}, {300, -1200}, {300, -1080}},
      // Two monitors with a gap between them.
      {"in the gap, 171 px on the right one", {kPrimary, kRightWithGap}, {1900, 300}, {1900, 300}},
      {"beyond the right monitor", {kPrimary, kRightWithGap}, {10000, 300}, {3009, 300}},
      {"70 px on the primary", {kPrimary, kLowRight}, {1850, 100}, {1850, 100}},
      {"50 px on the primary, above the lower one",
       {kPrimary, kLowRight},
       {1870, 100},
       {1629, 100}},
      {"50 px rows on the lower one", {kPrimary, kLowRight}, {1950, 1150}, {2100, 888}},
      {"under the lower monitor", {kPrimary, kLowRight}, {2500, 5000}, {2500, 888}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + describe(c.at));
    const Point got = reachablePosition(c.at, kWidget, c.areas);
    EXPECT_EQ(got, c.expected) << "got " << describe(got);
    if (!c.areas.empty() && c.areas[0].width() > 0) {
      EXPECT_TRUE(reasonablyVisible(got, kWidget, c.areas));
      EXPECT_EQ(reasonablyVisible(c.at, kWidget, c.areas), got == c.at);
    }
  }
}

TEST(ScreenPlacement, SmallWindowsNeedToBeWhollyInside) {
  // A 40 × 30 window needs all of its width and height on the area.
  const std::vector<Rect> one{kPrimary};
  EXPECT_TRUE(reasonablyVisible({1880, 1010}, {40, 30}, one));
  EXPECT_FALSE(reasonablyVisible({1881, 1010}, {40, 30}, one));
  EXPECT_FALSE(reasonablyVisible({1880, 1011}, {40, 30}, one));
  EXPECT_EQ(reachablePosition({1900, 1030}, {40, 30}, one), (Point{1880, 1010}));
  // A window without size is never visible: it is put on the area.
  EXPECT_FALSE(reasonablyVisible({10, 10}, {0, 0}, one));
  EXPECT_EQ(reachablePosition({-10, -10}, {0, 0}, one), (Point{0, 0}));
}

TEST(ScreenPlacement, NearestWorkAreaIsTheMostOverlappedElseTheClosest) {
  const std::vector<Rect> areas{kPrimary, kLeft, kRightWithGap};
  struct NearCase {
    const char* name;
    Point at;
    Rect expected;
  };
  const std::vector<NearCase> cases = {
      {"inside the primary", {500, 300}, kPrimary},
      {"more on the left monitor", {-200, 300}, kLeft},
      {"more on the primary", {-100, 300}, kPrimary},
      {"far left", {-90000, 300}, kLeft},
      {"far right", {90000, 300}, kRightWithGap},
      {"in the gap, nearer the primary", {1925, 2000}, kPrimary},
      {"below the right monitor", {2500, 3000}, kRightWithGap},
      {"far below both: the primary reaches lower", {2500, 90000}, kPrimary},
  };
  for (const NearCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + describe(c.at));
    const auto got = nearestWorkArea(c.at, kWidget, areas);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
  // Equal overlap: the primary one, listed first.
  const std::vector<Rect> twins{{0, 0, 1000, 1000}, {1000, 0, 2000, 1000}};
  EXPECT_EQ(nearestWorkArea({900, 10}, {200, 100}, twins), twins[0]);
  EXPECT_FALSE(nearestWorkArea({0, 0}, kWidget, {}).has_value());
}

TEST(ScreenPlacement, PlaceInsideMovesAsLittleAsItCan) {
  const Rect area{100, 50, 1100, 850};
  EXPECT_EQ(placeInside({300, 300}, kWidget, area), (Point{300, 300}));
  EXPECT_EQ(placeInside({0, 300}, kWidget, area), (Point{100, 300}));
  EXPECT_EQ(placeInside({1000, 700}, kWidget, area), (Point{809, 538}));
  // Larger than the area: its top-left corner on the area's.
  EXPECT_EQ(placeInside({500, 500}, {2000, 100}, area), (Point{100, 500}));
  EXPECT_EQ(placeInside({500, 500}, {100, 2000}, area), (Point{500, 50}));
}

}  // namespace
}  // namespace tw::widget
