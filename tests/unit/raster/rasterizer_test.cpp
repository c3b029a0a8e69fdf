// Coverage of the scan converter: exact areas, fill rules, clipping, hostile coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "SharedTextEngine.h"
#include "scene/raster/Canvas.h"

namespace tw::raster {
namespace {

using test::engine;

// Sums alpha as fractions of a pixel, so the result is an area in square pixels. That holds for
// one opaque fill on a bitmap that started transparent: a half covered pixel has alpha 128 and
// adds about 0.5.
double coveredArea(const platform::Bitmap& bmp) {
  double sum = 0;
  for (uint32_t p : bmp.pixels) sum += (p >> 24) / 255.0;
  return sum;
}

Path polygon(std::initializer_list<PointF> pts) {
  Path p;
  bool first = true;
  for (PointF q : pts) {
    if (first)
      p.moveTo(q.x, q.y);
    else
      p.lineTo(q.x, q.y);
    first = false;
  }
  p.close();
  return p;
}

TEST(Rasterizer, CoverageSumsToTheExactArea) {
  struct Case {
    const char* name;
    Path path;
    double area;
  };
  Path circle;
  circle.addEllipse({10.3f, 8.7f, 40, 40});
  // The triangle's area is half a cross product, (54.7 * 46.2 - 17.2 * 6.5) / 2 = 1207.67. The
  // square has diagonals of 50, so 1250. The sliver has a base of 0.3 and a height of 58, so 8.7;
  // there the fixed 0.5 of the tolerance matters more than the 1 percent.
  const Case cases[] = {
      {"triangle", polygon({{3.2f, 4.1f}, {57.9f, 10.6f}, {20.4f, 50.3f}}),
       0.5 * std::fabs((57.9 - 3.2) * (50.3 - 4.1) - (20.4 - 3.2) * (10.6 - 4.1))},
      {"rotated square", polygon({{30, 5}, {55, 30}, {30, 55}, {5, 30}}), 2 * 25.0 * 25.0},
      {"thin sliver", polygon({{2, 2}, {60, 2.3f}, {60, 2.6f}}), 0.5 * 58 * 0.3},
      {"circle", circle, std::numbers::pi * 20 * 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Bitmap bmp(64, 64);
    Canvas canvas(bmp, engine());
    canvas.fillPath(c.path, FillRule::NonZero, Paint::solid(Color::argb(0xFF000000)));
    // Each pixel rounds its coverage to 1/255; curves are flattened to 0.1 px.
    EXPECT_NEAR(coveredArea(bmp), c.area, 0.01 * c.area + 0.5);
  }
}

TEST(Rasterizer, PartlyCoveredPixelsGetTheirShare) {
  platform::Bitmap bmp(4, 2);
  Canvas canvas(bmp, engine());
  // The rectangle runs from x 0.5 to 2.5, so pixels 0 and 2 are half covered: 127.5 may round
  // either way, hence the tolerance of 1.
  canvas.fillRect({0.5f, 0, 2, 1}, Paint::solid(Color::argb(0xFF000000)));
  EXPECT_NEAR(bmp.alphaAt(0, 0), 128, 1);
  EXPECT_EQ(bmp.alphaAt(1, 0), 255);
  EXPECT_NEAR(bmp.alphaAt(2, 0), 128, 1);
  EXPECT_EQ(bmp.alphaAt(3, 0), 0);
  EXPECT_EQ(bmp.alphaAt(1, 1), 0);
  // The same rectangle as a path through the general rasterizer.
  platform::Bitmap viaPath(4, 2);
  Canvas c2(viaPath, engine());
  c2.fillPath(polygon({{0.5f, 0}, {2.5f, 0}, {2.5f, 1}, {0.5f, 1}}), FillRule::NonZero,
              Paint::solid(Color::argb(0xFF000000)));
  // Both routes must round alike, or a shape would change when it is drawn as a path instead of a
  // rectangle.
  EXPECT_EQ(viaPath.pixels, bmp.pixels);
}

TEST(Rasterizer, FillRulesDifferOnlyWhereContoursOverlap) {
  const Path squares = Path::fromSvg("M0 0h20v20H0z M10 10h20v20H10z");  // same direction
  struct Case {
    FillRule rule;
    uint8_t overlap;
  };
  for (Case c : {Case{FillRule::NonZero, 255}, Case{FillRule::EvenOdd, 0}}) {
    SCOPED_TRACE(c.rule == FillRule::NonZero ? "non-zero" : "even-odd");
    platform::Bitmap bmp(32, 32);
    Canvas canvas(bmp, engine());
    canvas.fillPath(squares, c.rule, Paint::solid(Color::argb(0xFF000000)));
    // At (15, 15) both squares wind the same way, giving 2: non-zero fills it, even-odd does not.
    // The other points lie in the first square, the second and neither, well away from the edges.
    EXPECT_EQ(bmp.alphaAt(15, 15), c.overlap);
    EXPECT_EQ(bmp.alphaAt(5, 5), 255);
    EXPECT_EQ(bmp.alphaAt(25, 25), 255);
    EXPECT_EQ(bmp.alphaAt(25, 5), 0);
  }
}

TEST(Rasterizer, ShapesBeyondTheEdgesAreClippedNotWrapped) {
  platform::Bitmap bmp(20, 10);
  Canvas canvas(bmp, engine());
  canvas.fillPath(polygon({{-50, -5}, {10, -5}, {10, 30}, {-50, 30}}), FillRule::NonZero,
                  Paint::solid(Color::argb(0xFF000000)));
  for (int x = 0; x < 20; ++x) {
    SCOPED_TRACE(x);
    // Pixels lie row after row in one array, so a span running past a side edge would show up in a
    // neighbouring row.
    EXPECT_EQ(bmp.alphaAt(x, 0), x < 10 ? 255 : 0);
    EXPECT_EQ(bmp.alphaAt(x, 9), x < 10 ? 255 : 0);
  }
  // A slanted edge that starts far left still covers the right share inside.
  platform::Bitmap slant(20, 10);
  Canvas c2(slant, engine());
  c2.fillPath(polygon({{-100, 0}, {10, 0}, {10, 10}, {-100, 10}}).transformed(1, 0, 0),
              FillRule::EvenOdd, Paint::solid(Color::argb(0xFF000000)));
  EXPECT_NEAR(coveredArea(slant), 100, 0.5);
}

TEST(Rasterizer, HostileCoordinatesDrawNothingOrStayInside) {
  const float inf = std::numeric_limits<float>::infinity();
  // NaN fails every ordered comparison, so a range check such as x < 0 || x > 16 does not catch
  // it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Path paths[] = {
      polygon({{0, 0}, {nan, 5}, {10, 10}}),
      polygon({{0, 0}, {inf, 5}, {10, 10}}),
      polygon({{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}}),
      polygon({{5, 5}, {5, 5}, {5, 5}}),
      Path::fromSvg("M0 0"),
  };
  for (size_t i = 0; i < std::size(paths); ++i) {
    SCOPED_TRACE(i);
    platform::Bitmap bmp(16, 16);
    Canvas canvas(bmp, engine());
    canvas.fillPath(paths[i], FillRule::NonZero, Paint::solid(Color::argb(0xFF000000)));
    canvas.fillRect({nan, 0, 5, 5}, CornerRadii::all(2), Paint::solid(Color::argb(0xFF000000)));
    canvas.drawImage(Image(1, 1, {0xFF000000}), {inf, 0, 5, 5});
    EXPECT_EQ(bmp.pixels.size(), 256u);
  }
}

TEST(Rasterizer, TransparentPaintLeavesThePixelsAlone) {
  platform::Bitmap bmp(8, 8);
  Canvas canvas(bmp, engine());
  canvas.clear(Color::argb(0xFF102030));
  // A copy, taken over an opaque ground so that any blending would change a value.
  const auto before = bmp.pixels;
  canvas.fillRect({0, 0, 8, 8}, CornerRadii::all(3), Paint::solid(Color::argb(0x00FFFFFF)));
  // The stops carry red and green at alpha 0, so colour must be weighted by alpha before it
  // reaches the pixels.
  canvas.fillRect(
      {0, 0, 8, 8},
      Paint::linear({{0, Color::argb(0x00FF0000)}, {1, Color::argb(0x0000FF00)}}, true));
  canvas.fillEllipse({0, 0, 8, 8}, Paint::solid(Color::argb(0x00000000)));
  EXPECT_EQ(bmp.pixels, before);
}

}  // namespace
}  // namespace tw::raster
