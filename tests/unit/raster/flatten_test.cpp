// The one flattener of curves: how many lines, where they end, how contours
// are handed on, and outlines cut short.
#include "scene/raster/Flatten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/GlyphSource.h"
#include "scene/raster/Path.h"

namespace tw::raster {
namespace {

// What the flattener hands on, one word per call.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<PointF> points;
  void moveTo(PointF p) { calls.push_back("M"), points.push_back(p); }
  void lineTo(PointF p) { calls.push_back("L"), points.push_back(p); }
  void close() { calls.push_back("Z"); }
};

Recorder walk(const Path& path, Flatness f = {}) {
  Recorder r;
  const auto& pts = path.points();
  flatten(
      path.verbs(), pts.size(), [&](size_t k) { return pts[k]; }, f, r);
  return r;
}

float quadAt(float a, float b, float c, float t) {
  const float u = 1 - t;
  return u * u * a + 2 * u * t * b + t * t * c;
}

TEST(Flatten, CurvesBecomeLinesWithinTheTolerance) {
  struct Case {
    const char* d;
    float tolerance;
  };
  const Case cases[] = {{"M0 0Q50 100 100 0", 0.1f},
                        {"M0 0Q50 100 100 0", 1.f},
                        {"M0 0C0 80 100 80 100 0", 0.1f},
                        {"M0 0C0 80 100 80 100 0", 0.5f},
                        {"M0 0Q0.01 0.01 0.02 0", 0.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.d) + " within " + std::to_string(c.tolerance));
    const Path path = Path::fromSvg(c.d);
    const Recorder r = walk(path, {c.tolerance, 0});
    ASSERT_GE(r.points.size(), 2u);
    EXPECT_EQ(r.points.back(), path.points().back());  // exactly the end point
    // A dense sample of the curve stays within the tolerance of the polyline.
    const bool quad = path.verbs()[1] == Path::Verb::Quad;
    const auto& p = path.points();
    for (int i = 0; i <= 200; ++i) {
      const float t = i / 200.f, u = 1 - t;
      PointF s;
      if (quad) {
        s = {quadAt(p[0].x, p[1].x, p[2].x, t), quadAt(p[0].y, p[1].y, p[2].y, t)};
      } else {
        s = {u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x +
                 t * t * t * p[3].x,
             u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y +
                 t * t * t * p[3].y};
      }
      float best = 1e9f;
      for (size_t k = 1; k < r.points.size(); ++k) {
        const PointF a = r.points[k - 1], b = r.points[k];
        const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        const float f =
            len2 > 0 ? std::clamp(((s.x - a.x) * dx + (s.y - a.y) * dy) / len2, 0.f, 1.f) : 0.f;
        best = std::min(best, std::hypot(a.x + f * dx - s.x, a.y + f * dy - s.y));
      }
      EXPECT_LE(best, c.tolerance * 1.01f) << "t = " << t;
    }
  }
}

TEST(Flatten, AFixedCountCutsEveryCurveAlike) {
  const Path path = Path::fromSvg("M0 0Q1 1 2 0C3 1 4 1 5 0L9 9");
  const Recorder r = walk(path, Flatness::fixed(8));
  ASSERT_EQ(r.calls.size(), 1u + 8 + 8 + 1);
  EXPECT_EQ(r.points[8], (PointF{2, 0}));
  EXPECT_EQ(r.points[16], (PointF{5, 0}));
  EXPECT_EQ(r.points[4].x, 1);  // the quad's middle, halfway in its parameter
  EXPECT_FLOAT_EQ(r.points[4].y, 0.5f);
}

TEST(Flatten, LinesMovesAndClosesPassThroughAndCloseReturnsToTheStart) {
  // After Z the pen is at the contour's start, so the quad starts there.
  const Path path = Path::fromSvg("M1 1L5 1L5 5ZQ1 9 9 9");
  const Recorder r = walk(path, Flatness::fixed(2));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"M", "L", "L", "Z", "L", "L"}));
  EXPECT_EQ(r.points[3].x, quadAt(1, 1, 9, 0.5f));
  EXPECT_EQ(r.points[3].y, quadAt(1, 9, 9, 0.5f));
}

TEST(Flatten, PathFlattenedKeepsItsContours) {
  const Path path = Path::fromSvg("M0 0C0 10 10 10 10 0ZM20 0Q25 5 30 0Z");
  const Path flat = path.flattened(Flatness::fixed(4));
  using V = Path::Verb;
  const std::vector<V> want = {V::Move, V::Line, V::Line, V::Line, V::Line, V::Close,
                               V::Move, V::Line, V::Line, V::Line, V::Line, V::Close};
  EXPECT_EQ(flat.verbs(), want);
  // Without control points the bounds are the curves' own: y reaches 7.5, not 10.
  EXPECT_FLOAT_EQ(flat.bounds().h, 7.5f);
  EXPECT_FLOAT_EQ(path.bounds().h, 10.f);
}

TEST(Flatten, AGlyphOutlineCutShortIsWalkedAsFarAsItGoes) {
  platform::GlyphOutline o;
  using Op = platform::GlyphOutline::Op;
  o.ops = {Op::Move, Op::Line, Op::Quad, Op::Cubic};
  o.coords = {0, 0, 4, 0, 4, 4, 0, 4, 1, 1};  // the cubic lacks its last two points
  Recorder r;
  flatten(
      o.ops, o.coords.size() / 2,
      [&](size_t k) {
        return PointF{o.coords[2 * k], o.coords[2 * k + 1]};
      },
      Flatness::fixed(2), r);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"M", "L", "L", "L"}));
  EXPECT_EQ(r.points.back(), (PointF{0, 4}));
}

}  // namespace
}  // namespace tw::raster
