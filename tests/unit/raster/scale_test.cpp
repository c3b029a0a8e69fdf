// Drawing at a screen's scale: geometry, strokes, radii, shadows, glows and
// pictures in units, composed at device pixels with sharp edges.
#include <gtest/gtest.h>

#include <cmath>

#include "ReferenceImage.h"
#include "SharedTextEngine.h"
#include "TestPictures.h"
#include "scene/raster/Canvas.h"

namespace tw::raster {
namespace {

using test::engine;

uint8_t alphaOf(const platform::Bitmap& b, int x, int y) {
  return static_cast<uint8_t>(b.pixels[static_cast<size_t>(y) * b.width + x] >> 24);
}

// At a whole scale, drawing in units is drawing the same shapes with every
// length multiplied: the rasterizer sees the same outlines.
TEST(ScaledCanvas, AtTwoUnitsAreTwicePixelsForShapesShadowsAndGlows) {
  const Paint blue = Paint::solid(Color::argb(0xFF2060C0));
  const Shadow shadow{Color::argb(0xFF000000), 0.6f, 2, 90, 0.5f};
  const Glow glow{Color::argb(0xFFF69E2D), 0.2f, 0.9f};
  platform::Bitmap scaled(160, 120), doubled(160, 120);
  {
    Canvas c(scaled, engine(), 2);
    c.translate(3, 2);
    c.fillRect({2, 3, 20, 12}, CornerRadii::all(4), blue);
    c.strokeRectInside({30, 3, 20, 12}, {1, 2, 3, 4}, 1, blue);
    c.fillEllipse({2, 20, 9, 7}, blue);
    c.beginLayer();
    c.fillRect({20, 20, 20, 20}, CornerRadii::all(3), blue);
    c.endLayer(1, &shadow, &glow);
    c.fillPath(Path::fromSvg("M50 20L70 30L55 45Z"), FillRule::NonZero, blue);
  }
  {
    Canvas c(doubled, engine());
    c.translate(6, 4);
    c.fillRect({4, 6, 40, 24}, CornerRadii::all(8), blue);
    c.strokeRectInside({60, 6, 40, 24}, {2, 4, 6, 8}, 2, blue);
    c.fillEllipse({4, 40, 18, 14}, blue);
    c.beginLayer();
    c.fillRect({40, 40, 40, 40}, CornerRadii::all(6), blue);
    const Shadow twiceShadow{shadow.color, shadow.opacity, 4, 90, 1.0f};
    const Glow twiceGlow{glow.color, 0.4f, glow.opacity};
    c.endLayer(1, &twiceShadow, &twiceGlow);
    c.fillPath(Path::fromSvg("M100 40L140 60L110 90Z"), FillRule::NonZero, blue);
  }
  EXPECT_EQ(scaled.pixels, doubled.pixels);
}

TEST(ScaledCanvas, RectangleEdgesAndHairlinesSnapToDevicePixels) {
  struct Case {
    float scale;
    float x, y, w, h;
  } cases[] = {{1.5f, 1, 1, 3, 3}, {1.25f, 3, 5, 7, 2}, {1.75f, 60, 39, 11, 9}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scale);
    platform::Bitmap bmp(220, 200);
    Canvas c(bmp, engine(), k.scale);
    c.translate(0.5f, 0);  // a fractional origin snaps too
    c.fillRect({k.x, k.y, k.w, k.h}, Paint::solid(Color::argb(0xFF000000)));
    c.strokeRectInside({k.x, k.y + 40, k.w + 10, k.h + 10}, {}, 1,
                       Paint::solid(Color::argb(0xFF000000)));
    for (uint32_t p : bmp.pixels) {
      const uint32_t a = p >> 24;
      ASSERT_TRUE(a == 0 || a == 255) << "a soft edge: alpha " << a;
    }
    // A one-unit line is whole device pixels: one at 1.25, two at 1.5 and 1.75.
    const int left = static_cast<int>(std::round((k.x + 0.5f) * k.scale));
    const int width = static_cast<int>(std::round(k.scale));
    const int midY = static_cast<int>((k.y + 40 + (k.h + 10) / 2) * k.scale);
    EXPECT_EQ(alphaOf(bmp, left - 1, midY), 0);
    for (int i = 0; i < width; ++i) EXPECT_EQ(alphaOf(bmp, left + i, midY), 255) << i;
    EXPECT_EQ(alphaOf(bmp, left + width, midY), 0);
  }
}

TEST(ScaledCanvas, PicturesEnlargeSmoothlyInsideTheirBox) {
  // Two halves, black and white: enlarged, the edge between them is a short
  // ramp, not a step of whole source pixels, and nothing spills out of the box.
  std::vector<uint32_t> px(8 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) px[y * 8 + x] = x < 4 ? 0xFF000000 : 0xFFFFFFFF;
  const Image halves(8, 8, px);
  platform::Bitmap bmp(40, 40);
  Canvas c(bmp, engine(), 2.5f);
  c.drawImage(halves, {2, 2, 8, 8});  // device 5..25
  auto red = [&](int x) { return static_cast<int>((bmp.pixels[15 * 40 + x] >> 16) & 255); };
  EXPECT_EQ(alphaOf(bmp, 4, 15), 0);
  EXPECT_EQ(alphaOf(bmp, 25, 15), 0);
  EXPECT_EQ(alphaOf(bmp, 15, 4), 0);
  EXPECT_EQ(alphaOf(bmp, 10, 15), 255);
  EXPECT_LT(red(9), 8);
  EXPECT_GT(red(21), 247);
  // Between, the shades climb steadily over a few pixels.
  int steps = 0;
  for (int x = 10; x < 21; ++x) {
    EXPECT_LE(red(x), red(x + 1) + 6) << x;  // Catmull-Rom overshoots a little at most
    if (red(x) > 8 && red(x) < 247) ++steps;
  }
  EXPECT_GE(steps, 2);
  EXPECT_LE(steps, 5);
}

TEST(ScaledCanvas, TextsAreLaidOutAtTheDeviceSize) {
  const TextStyle style{{"Tahoma", 12, true}, Color::argb(0xFF000000), HAlign::Left, VAlign::Top};
  platform::Bitmap one(120, 40), two(240, 80);
  Canvas c1(one, engine()), c2(two, engine(), 2);
  const PointF m1 = c1.measureText(U"北京 Weather", style.font);
  const PointF m2 = c2.measureText(U"北京 Weather", style.font);
  // Measured in units either way; outlines at 24 px need not be exactly
  // twice those at 12 px, but nearly.
  EXPECT_NEAR(m2.x, m1.x, 1.5f);
  EXPECT_NEAR(m2.y, m1.y, 1.0f);
  TextLayout layout;
  c2.layoutText(layout, U"北京", {10, 5, 100, 30}, style);
  ASSERT_FALSE(layout.glyphs.empty());
  EXPECT_NEAR(layout.glyphs[0].x, 20, 0.01f);
  EXPECT_NEAR(layout.metrics.lineHeight, 2 * engine().layout(U"北京", {}, style).metrics.lineHeight,
              2);
}

// A scene's worth of primitives at 1.5, without text, so it holds on every
// platform: the same pixels natively and under Windows.
TEST(ReferenceImages, PrimitivesAtOneAndAHalf) {
  platform::Bitmap bmp(330, 180);
  Canvas c(bmp, engine(), 1.5f);
  c.clear(Color::argb(0xFF5A7FA8));
  c.fillRect({10, 10, 98, 100}, CornerRadii::all(10),
             Paint::linear({{0, Color::argb(0xEE989898)},
                            {0.1069f, Color::argb(0xE6161616)},
                            {1, Color::argb(0xE6333333)}},
                           true));
  c.strokeRectInside({10, 10, 98, 100}, CornerRadii::all(10), 2,
                     Paint::solid(Color::argb(0xFAC1C1C1)));
  c.drawImage(testing::makeTestPicture(128), {5, 5, 64, 64});
  c.drawImage(testing::makeTestPicture(128), {60, 60, 40, 40});
  const Shadow shadow{Color::argb(0xFF000000), 0.6f, 2, 90, 0.5f};
  c.beginLayer();
  c.fillRect({125, 15, 80, 60}, CornerRadii::all(9), Paint::solid(Color::argb(0xEA2F2F2F)));
  c.endLayer(1, &shadow);
  const Glow glow{Color::argb(0xFFF69E2D), 0.2f, 0.9f};
  c.fillRect({175, 80, 24, 36}, CornerRadii::all(2), Paint::solid(Color::argb(0xC80E1621)));
  c.beginLayer();
  const Path cross = Path::fromSvg(
      "M74.36 72.19H63.73L37.18 46.73 10.95 72.19H0V61.88L26.23 36.09 0 10.64V0H10.95"
      "L37.18 25.46 63.73 0H74.36V10.64L48.13 36.09 74.36 61.55Z");
  c.fillPath(cross.transformed(0.2f, 178, 85), FillRule::EvenOdd,
             Paint::solid(Color::argb(0xFFFFFFFF)));
  c.endLayer(1, nullptr, &glow);
  c.fillEllipse({130, 90, 12, 12}, Paint::solid(Color::argb(0xFFFFFFFF)));
  testing::expectMatchesReference(bmp, "scaled_primitives");
}

}  // namespace
}  // namespace tw::raster
