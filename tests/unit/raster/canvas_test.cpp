// Blending, gradients, state, layers and effects of the canvas.
#include "scene/raster/Canvas.h"

#include <gtest/gtest.h>

#include "SharedTextEngine.h"

namespace tw::raster {
namespace {

using test::engine;

int channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 255); }

TEST(Canvas, SourceOverOnPremultipliedPixels) {
  struct Case {
    uint32_t under, over, expect;
  };
  const Case cases[] = {
      {0xFF0000FF, 0x80FF0000, 0xFF80007F},  // half red over blue
      {0x00000000, 0x80FF0000, 0x80800000},  // onto transparent: premultiplied red
      {0xFF123456, 0xFFFFFFFF, 0xFFFFFFFF},
      {0x80404040, 0x00FFFFFF, 0x80404040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.under << " + " << c.over);
    platform::Bitmap bmp(1, 1);
    bmp.pixels[0] = c.under;
    Canvas canvas(bmp, engine());
    canvas.fillRect({0, 0, 1, 1}, Paint::solid(Color::argb(c.over)));
    for (int s : {24, 16, 8, 0})
      EXPECT_NEAR(channel(bmp.pixels[0], s), channel(c.expect, s), 1) << s;
  }
}

TEST(Canvas, GradientStopsInterpolatePremultiplied) {
  // Orange fading to transparent black: half way it is half-transparent
  // orange, not a dark brown.
  platform::Bitmap bmp(1, 100);
  Canvas canvas(bmp, engine());
  canvas.fillRect(
      {0, 0, 1, 100},
      Paint::linear({{0, Color::argb(0xFFDF9030)}, {1, Color::argb(0x00000000)}}, true));
  const uint32_t mid = bmp.at(0, 49);  // centre at t = 0.495
  const int a = channel(mid, 24);
  ASSERT_NEAR(a, 129, 2);
  // Un-premultiplied, the colour is still the orange of the first stop.
  EXPECT_NEAR(channel(mid, 16) * 255 / a, 0xDF, 3);
  EXPECT_NEAR(channel(mid, 8) * 255 / a, 0x90, 3);
  EXPECT_NEAR(channel(mid, 0) * 255 / a, 0x30, 3);
  // Before the first stop and after the last the end colours hold.
  platform::Bitmap h(10, 1);
  Canvas c2(h, engine());
  c2.fillRect(
      {0, 0, 10, 1},
      Paint::linear({{0.3f, Color::argb(0xFFFF0000)}, {0.6f, Color::argb(0xFF0000FF)}}, false));
  EXPECT_EQ(h.at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(h.at(9, 0), 0xFF0000FFu);
}

TEST(Canvas, TranslateClipSaveRestore) {
  platform::Bitmap bmp(10, 10);
  Canvas canvas(bmp, engine());
  const Paint black = Paint::solid(Color::argb(0xFF000000));
  canvas.save();
  canvas.translate(2, 3);
  canvas.clipRect({0, 0, 4, 4});
  canvas.fillRect({0, 0, 10, 10}, black);
  canvas.restore();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      EXPECT_EQ(bmp.alphaAt(x, y), (x >= 2 && x < 6 && y >= 3 && y < 7) ? 255 : 0);
    }
  canvas.restore();  // one too many does not lose the base state
  canvas.fillRect({9, 9, 1, 1}, black);
  EXPECT_EQ(bmp.alphaAt(9, 9), 255);
}

TEST(Canvas, BorderStaysInsideItsBounds) {
  platform::Bitmap bmp(20, 20);
  Canvas canvas(bmp, engine());
  canvas.strokeRectInside({2, 2, 16, 16}, {}, 2, Paint::solid(Color::argb(0xFF000000)));
  EXPECT_EQ(bmp.alphaAt(1, 10), 0);
  EXPECT_EQ(bmp.alphaAt(2, 10), 255);
  EXPECT_EQ(bmp.alphaAt(3, 10), 255);
  EXPECT_EQ(bmp.alphaAt(4, 10), 0);
  EXPECT_EQ(bmp.alphaAt(17, 10), 255);
  EXPECT_EQ(bmp.alphaAt(18, 10), 0);
  EXPECT_EQ(bmp.alphaAt(10, 10), 0);
  // A border wider than half the box fills it.
  platform::Bitmap full(6, 6);
  Canvas c2(full, engine());
  c2.strokeRectInside({0, 0, 6, 6}, CornerRadii::all(1), 10, Paint::solid(Color::argb(0xFF000000)));
  EXPECT_EQ(full.alphaAt(3, 3), 255);
}

TEST(Canvas, LayerOpacityAppliesOnceToOverlappingChildren) {
  platform::Bitmap bmp(10, 10);
  Canvas canvas(bmp, engine());
  canvas.beginLayer();
  canvas.fillRect({0, 0, 6, 10}, Paint::solid(Color::argb(0xFFFF0000)));
  canvas.fillRect({4, 0, 6, 10}, Paint::solid(Color::argb(0xFFFF0000)));
  canvas.endLayer(0.5f);
  // Where the children overlap the alpha is the same as elsewhere.
  EXPECT_NEAR(bmp.alphaAt(5, 5), 128, 1);
  EXPECT_EQ(bmp.alphaAt(5, 5), bmp.alphaAt(1, 5));
  // Nested layers multiply; an unbalanced endLayer is ignored.
  platform::Bitmap nested(4, 4);
  Canvas c2(nested, engine());
  c2.beginLayer();
  c2.beginLayer();
  c2.fillRect({0, 0, 4, 4}, Paint::solid(Color::argb(0xFFFFFFFF)));
  c2.endLayer(0.5f);
  c2.endLayer(0.5f);
  c2.endLayer(0.5f);
  EXPECT_NEAR(nested.alphaAt(0, 0), 64, 1);
}

TEST(Canvas, MultiplyOpacityFadesPaintsAndImages) {
  platform::Bitmap bmp(4, 1);
  Canvas canvas(bmp, engine());
  canvas.save();
  canvas.multiplyOpacity(0.5f);
  canvas.fillRect({0, 0, 1, 1}, Paint::solid(Color::argb(0xFFFFFFFF)));
  canvas.drawImage(Image(1, 1, {0xFFFFFFFF}), {1, 0, 1, 1});
  canvas.restore();
  canvas.fillRect({2, 0, 1, 1}, Paint::solid(Color::argb(0xFFFFFFFF)));
  EXPECT_NEAR(bmp.alphaAt(0, 0), 128, 1);
  EXPECT_NEAR(bmp.alphaAt(1, 0), 128, 1);
  EXPECT_EQ(bmp.alphaAt(2, 0), 255);
}

TEST(Canvas, ShadowFallsTowardsItsDirection) {
  struct Case {
    float degrees;
    int dx, dy;  // where the shadow is expected, from the shape's centre
  };
  for (Case c : {Case{45, 1, 1}, Case{0, 1, 0}, Case{90, 0, 1}, Case{180, -1, 0}}) {
    SCOPED_TRACE(c.degrees);
    platform::Bitmap bmp(60, 60);
    Canvas canvas(bmp, engine());
    canvas.beginLayer();
    canvas.fillRect({20, 20, 20, 20}, Paint::solid(Color::argb(0xFFFFFFFF)));
    const Shadow shadow{Color::argb(0xFF000000), 0.6f, 8, c.degrees, 0.1f};
    canvas.endLayer(1, &shadow);
    const int sx = 30 + c.dx * 14, sy = 30 + c.dy * 14;
    const int ox = 30 - c.dx * 14, oy = 30 - c.dy * 14;
    EXPECT_GT(bmp.alphaAt(sx, sy), 60) << "shadow side";
    EXPECT_LT(bmp.alphaAt(ox, oy), 10) << "opposite side";
    EXPECT_EQ(bmp.at(30, 30), 0xFFFFFFFFu) << "the shape stays above its shadow";
  }
}

TEST(Canvas, GlowSurroundsTheShapeInItsColour) {
  platform::Bitmap bmp(40, 40);
  Canvas canvas(bmp, engine());
  canvas.beginLayer();
  canvas.fillRect({15, 15, 10, 10}, Paint::solid(Color::argb(0xFFFFFFFF)));
  const Glow glow{Color::argb(0xFFF69E2D), 0.2f, 0.9f};
  canvas.endLayer(1, nullptr, &glow);
  for (PointF p : {PointF{13, 20}, PointF{26, 20}, PointF{20, 13}, PointF{20, 26}}) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    const uint32_t px = bmp.at(static_cast<int>(p.x), static_cast<int>(p.y));
    ASSERT_GT(px >> 24, 20u);
    EXPECT_GT(channel(px, 16), channel(px, 0)) << "orange, not grey";
  }
  EXPECT_EQ(bmp.alphaAt(2, 2), 0);
}

TEST(Canvas, ImagesFitUniformlyAndCentred) {
  // A 100 × 50 white picture in a 50 × 50 box becomes 50 × 25 at rows 12.5 to 37.5.
  platform::Bitmap bmp(50, 50);
  Canvas canvas(bmp, engine());
  canvas.drawImage(Image(100, 50, std::vector<uint32_t>(5000, 0xFFFFFFFF)), {0, 0, 50, 50});
  EXPECT_EQ(bmp.alphaAt(25, 11), 0);
  EXPECT_NEAR(bmp.alphaAt(25, 12), 128, 2);
  EXPECT_EQ(bmp.alphaAt(25, 13), 255);
  EXPECT_EQ(bmp.alphaAt(25, 36), 255);
  EXPECT_NEAR(bmp.alphaAt(25, 37), 128, 2);
  EXPECT_EQ(bmp.alphaAt(25, 38), 0);
  EXPECT_EQ(bmp.alphaAt(0, 20), 255);
  EXPECT_EQ(bmp.alphaAt(49, 20), 255);
}

TEST(Canvas, DownscaleAveragesAreasInsteadOfSkippingPixels) {
  // One-pixel black and white stripes at half size are an even grey
  // everywhere; picking pixels would give all black or all white. At 50 px
  // each device pixel covers 2.56 stripes, so the share of white varies
  // between 1/2.56 and 1.56/2.56.
  std::vector<uint32_t> px(128 * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) px[y * 128 + x] = (x % 2) ? 0xFFFFFFFF : 0xFF000000;
  const Image stripes(128, 128, px);
  for (float size : {64.f, 50.f}) {
    SCOPED_TRACE(size);
    platform::Bitmap bmp(64, 64);
    Canvas canvas(bmp, engine());
    canvas.drawImage(stripes, {0, 0, size, size});
    for (int x = 1; x < static_cast<int>(size) - 1; ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(bmp.alphaAt(x, 10), 255);
      EXPECT_NEAR(channel(bmp.at(x, 10), 8), 128, size == 64 ? 1 : 30);
    }
  }
}

}  // namespace
}  // namespace tw::raster
