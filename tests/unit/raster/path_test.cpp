// SVG path data: every command, relative and absolute, implicit repeats, bad input.
#include "scene/raster/Path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "scene/raster/Canvas.h"
#include "tests/unit/raster/PathFillCheck.h"

namespace tw::raster {
namespace {

using V = Path::Verb;

TEST(SvgPath, ReadsEveryCommand) {
  struct Case {
    const char* d;
    std::vector<V> verbs;
    PointF last;  // the last point stored
  };
  // In "M1 2H9V7h-2v-1" H keeps y and V keeps x, so the pen goes (9, 2), (9, 7), (7, 7), (7, 6).
  // After z it is back at the start of the contour, so "m2 2h1" moves to (2, 2) and ends at (3,
  // 2). In "M1.5.5-2-3" a second dot or a minus sign starts the next number: 1.5, .5, -2, -3.
  const Case cases[] = {
      {"M10 20L30 40", {V::Move, V::Line}, {30, 40}},
      {"M10 20 30 40 50 60", {V::Move, V::Line, V::Line}, {50, 60}},  // pairs after M are lines
      {"m10 20 5 5l1 1", {V::Move, V::Line, V::Line}, {16, 26}},
      {"M1 2H9V7h-2v-1", {V::Move, V::Line, V::Line, V::Line, V::Line}, {7, 6}},
      {"M0 0C0 10 10 10 10 0", {V::Move, V::Cubic}, {10, 0}},
      {"M0 0c0 10 10 10 10 0s10-10 10 0", {V::Move, V::Cubic, V::Cubic}, {20, 0}},
      {"M0 0Q5 10 10 0T20 0", {V::Move, V::Quad, V::Quad}, {20, 0}},
      {"M0 0q5 10 10 0t10 0", {V::Move, V::Quad, V::Quad}, {20, 0}},
      {"M0 0h10v10z m2 2h1", {V::Move, V::Line, V::Line, V::Close, V::Move, V::Line}, {3, 2}},
      {"M1.5.5-2-3", {V::Move, V::Line}, {-2, -3}},
      {"M1e1,2E0", {V::Move}, {10, 2}},
      {"  M 0,0 L 1 , 1  ", {V::Move, V::Line}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    const Path p = Path::fromSvg(c.d);
    EXPECT_EQ(p.verbs(), c.verbs);
    ASSERT_FALSE(p.points().empty());
    EXPECT_FLOAT_EQ(p.points().back().x, c.last.x);
    EXPECT_FLOAT_EQ(p.points().back().y, c.last.y);
  }
}

// Coordinates read exactly as the C library's reader reads them, for the
// forms path data writes and for some it rarely does.
TEST(SvgPath, NumbersReadAsTheCLibraryReadsThem) {
  std::vector<std::string> numbers = {
      "0",
      "-0",
      "7",
      "12.345",
      "-0.5",
      ".25",
      "+3.",
      "1e3",
      "2.5E-3",
      "1e-50",
      "1e-300",
      "0.000001",
      "9999999",
      "123456789012345e-8",
      "3e+2",
      "0.1000000000000000055511151231257827",
      "12345678901234567890123e-17",
      "00012.5000",
  };
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) {
    std::string n = std::to_string(random() % 10000000);
    // Puts the dot up to seven digits from the end, clamped to the length: "4821" becomes "48.21"
    // for 2 and ".4821" for 7.
    n.insert(n.size() - std::min<std::size_t>(n.size(), random() % 8), ".");
    // The cast comes before the subtraction because the generator's values are unsigned: 2 - 6
    // would wrap instead of giving e-4.
    if (random() % 3 == 0) n += "e" + std::to_string(static_cast<int>(random() % 13) - 6);
    numbers.push_back((random() % 2 ? "-" : "") + n);
  }
  for (const std::string& n : numbers) {
    SCOPED_TRACE(n);
    const double expected = std::strtod(n.c_str(), nullptr);
    const Path p = Path::fromSvg("M0 " + n);
    if (std::fabs(expected) > 1e7) continue;  // beyond the reader's range
    ASSERT_EQ(p.points().size(), 1u);
    EXPECT_EQ(p.points()[0].y, static_cast<float>(expected));
  }
}

TEST(SvgPath, SmoothCurvesReflectTheLastControlPoint) {
  const Path p = Path::fromSvg("M0 0C0 10 10 10 10 0S20 -10 20 0");
  ASSERT_EQ(p.points().size(), 7u);
  // The move stores one point and each cubic three, so index 4 is the first control point of the S
  // curve, the one the data leaves out.
  EXPECT_FLOAT_EQ(p.points()[4].x, 10);  // reflection of (10, 10) about (10, 0)
  EXPECT_FLOAT_EQ(p.points()[4].y, -10);
}

TEST(SvgPath, ArcsFollowTheirEllipse) {
  // Two half circles of radius 10 around (10, 10).
  const Path p = Path::fromSvg("M0 10A10 10 0 0 1 20 10A10 10 0 0 1 0 10Z");
  const RectF b = p.bounds();  // control points lie a little outside the circle
  // The arcs' ends sit at x 0 and 20, so the sides are tight. Vertically, one-sided checks do: an
  // arc flattened to a line would leave the top at y 10.
  EXPECT_NEAR(b.x, 0, 0.01);
  EXPECT_NEAR(b.right(), 20, 0.01);
  EXPECT_LT(b.y, 0.5f);
  EXPECT_GT(b.bottom(), 19.5f);
  // Flags written without separators, and a radius too small that is scaled up.
  const Path q = Path::fromSvg("M0 0a1 1 0 0020 0");
  // "0020" reads as flag 0, flag 0, then 20, as a flag is a single digit. Radius 1 cannot span 20
  // units and grows to 10, while the end point stays as written.
  EXPECT_FLOAT_EQ(q.points().back().x, 20);
  EXPECT_FLOAT_EQ(q.points().back().y, 0);
}

TEST(SvgPath, MalformedDataKeepsWhatCameBefore) {
  struct Case {
    const char* d;
    size_t verbs;
  };
  // A command that fails adds no verb and ends the reading: L10 lacks its y, the arc flag 2 is
  // neither 0 nor 1, 1e999 is out of range. Numbers after z have no command to repeat, so the move
  // and the close remain.
  const Case cases[] = {
      {"", 0},
      {"hello", 0},
      {"10 20", 0},
      {"M0 0 L10", 1},
      {"M0 0L10 10X5 5", 2},
      {"M0 0L1e999 5", 1},
      {"M0 0A5 5 0 2 0 10 10", 1},
      {"M0 0z 5 5", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(Path::fromSvg(c.d).verbs().size(), c.verbs);
  }
}

TEST(Path, BoundsAndTransforms) {
  Path p = Path::fromSvg("M74.36 72.19H63.73L37.18 46.73 10.95 72.19H0V0H74.36Z");
  RectF b = p.bounds();
  EXPECT_FLOAT_EQ(b.w, 74.36f);
  EXPECT_FLOAT_EQ(b.h, 72.19f);
  const RectF t = p.transformed(0.5f, 10, 20).bounds();
  EXPECT_FLOAT_EQ(t.x, 10);
  EXPECT_FLOAT_EQ(t.y, 20);
  EXPECT_FLOAT_EQ(t.w, 37.18f);
  EXPECT_EQ(Path().bounds(), RectF{});
}

TEST(Path, RoundedRectRadiiAreScaledToFit) {
  Path p;
  p.addRoundedRect({0, 0, 20, 10}, CornerRadii::all(50));
  const RectF b = p.bounds();
  EXPECT_FLOAT_EQ(b.w, 20);
  EXPECT_FLOAT_EQ(b.h, 10);
}

}  // namespace
}  // namespace tw::raster

namespace tw::raster {
namespace {

// Deterministic scraps of path syntax in random order; the fuzz target
// svg_path_fuzz checks the same on whatever text it finds.
TEST(SvgPath, ArbitraryTextFillsOnlyWithinItsBounds) {
  const char* pieces[] = {"M", "m", "L", "l", "H", "h", "V",    "v",   "C", "c", "S",
                          "s", "Q", "q", "T", "t", "A", "a",    "Z",   "z", "0", "1",
                          "-", ".", "e", "9", " ", ",", "1e38", "-.5", "x"};
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; ++round) {
    // Two rounds in three start with a valid move, since text without a leading command yields an
    // empty path and would leave the filling untested.
    std::string d = round % 3 ? "M5 5" : "";
    const int n = static_cast<int>(next() % 40);
    for (int i = 0; i < n; ++i) d += pieces[next() % std::size(pieces)];
    SCOPED_TRACE(d);
    const Path p = Path::fromSvg(d);
    const FillRule rule = (round % 2) ? FillRule::EvenOdd : FillRule::NonZero;
    EXPECT_EQ(test::paintOutsideBounds(p, rule), std::nullopt);
    // The transform throws the outline far from the origin: the start (5, 5) lands at (0, 80000).
    EXPECT_EQ(test::paintOutsideBounds(p.transformed(1e4f, -5e4f, 3e4f), FillRule::NonZero),
              std::nullopt);
  }
}

}  // namespace
}  // namespace tw::raster
