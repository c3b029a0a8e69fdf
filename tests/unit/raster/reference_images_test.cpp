// Reference images of the drawing primitives.
#include <gtest/gtest.h>

#include "ReferenceImage.h"
#include "SharedTextEngine.h"
#include "TestPictures.h"
#include "scene/raster/Canvas.h"

namespace tw::raster {
namespace {

using testing::expectMatchesReference;

using test::engine;

TEST(ReferenceImages, CornersAndEllipses) {
  platform::Bitmap bmp(200, 120);
  Canvas c(bmp, engine());
  c.clear(Color::argb(0xFFFFFFFF));
  const Paint blue = Paint::solid(Color::argb(0xFF2060C0));
  c.fillRect({10, 10, 50, 40}, CornerRadii::all(10), blue);
  // Different radii per corner show up a mix-up that equal ones would hide.
  c.fillRect({70, 10, 50, 40}, {0, 20, 0, 5}, blue);
  // The top and bottom edges at y 10.5 and 50.5 cover half a pixel row, and the right edge at
  // 180.25 a quarter of a column.
  c.fillRect({130, 10.5f, 50.25f, 40}, {}, blue);  // square, on fractional edges
  c.fillRect({10, 60, 50, 50}, CornerRadii::all(100), Paint::solid(Color::argb(0x80C02020)));
  c.fillEllipse({70, 60, 60, 40}, Paint::solid(Color::argb(0xFF208040)));
  c.fillEllipse({140, 62, 3, 3}, Paint::solid(Color::argb(0xFF000000)));
  c.fillEllipse({150, 60, 40, 40}, Paint::solid(Color::argb(0x00FF0000)));  // invisible
  expectMatchesReference(bmp, "corners");
}

TEST(ReferenceImages, InsideBordersOnTransparentGround) {
  // The bitmap is not cleared, so the translucent panel's own alpha reaches the image instead of
  // being hidden by an opaque ground.
  platform::Bitmap bmp(220, 120);
  Canvas c(bmp, engine());
  // The widget's panel at half size: gradient, 2 px border inside, radius 10.
  const RectF panel{10, 10, 98, 100};
  // The last argument, true, runs the stops from top to bottom. Their offsets are fractions of the
  // box: 0.1069 of 100 is 10.7 px below its top, at y 20.7.
  c.fillRect(panel, CornerRadii::all(10),
             Paint::linear({{0, Color::argb(0xEE989898)},
                            {0.1069f, Color::argb(0xE6161616)},
                            {0.8690f, Color::argb(0xE61F1F1F)},
                            {1, Color::argb(0xE6333333)}},
                           true));
  c.strokeRectInside(panel, CornerRadii::all(10), 2, Paint::solid(Color::argb(0xFAC1C1C1)));
  c.strokeRectInside({120, 10, 90, 45}, {}, 1, Paint::solid(Color::argb(0xFF000000)));
  c.strokeRectInside({120, 65, 90, 45}, {9, 9, 0, 0}, 3.5f, Paint::solid(Color::argb(0xFFD03030)));
  expectMatchesReference(bmp, "borders");
}

TEST(ReferenceImages, AboutHeaderGradientStaysClean) {
  platform::Bitmap bmp(277, 130);
  Canvas c(bmp, engine());
  c.fillRect({0, 0, 277, 130}, CornerRadii::all(10), Paint::solid(Color::argb(0xF3E0E0E0)));
  c.fillRect({0, 0, 277, 90}, {10, 10, 0, 0}, Paint::solid(Color::argb(0xFFFFFFFF)));
  // Over 90 px the stops put solid orange down to y 22 and the end of the fade at y 82. The
  // transparent black stop is the hard one: mixing colours without weighting them by alpha would
  // pull the fade towards black.
  c.fillRect({0, 0, 277, 90}, {10, 10, 0, 0},
             Paint::linear({{0, Color::argb(0xFFDF9030)},
                            {0.2448f, Color::argb(0xFFDF9030)},
                            {0.9103f, Color::argb(0x00000000)},
                            {1, Color::argb(0x00FFFFFF)}},
                           true));
  // The footer band: left to right, fading out at both ends.
  c.fillRect({0, 92, 277, 38}, {0, 0, 10, 10},
             Paint::linear({{0, Color::argb(0x00000000)},
                            {0.3069f, Color::argb(0xF3D4D4D4)},
                            {0.7069f, Color::argb(0xF3D4D4D4)},
                            {1, Color::argb(0x00000000)}},
                           false));
  expectMatchesReference(bmp, "gradients");

  // Fading from orange towards a transparent stop over white never turns
  // greyer than the straight mix of orange and white would be.
  for (int y = 25; y < 85; y += 10) {
    SCOPED_TRACE(y);
    // Column 138 is the middle of the 277 px width; the rows sampled, y 25 to 75, all lie inside
    // the fade.
    const uint32_t p = bmp.at(138, y);
    const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    // Orange has red 0xDF and white 0xFF, so a true mix stays at 223 or more. Halfway down the
    // fade an unweighted mix gives red 111 at alpha 0.5, which over white makes about 183 and
    // fails.
    EXPECT_GE(r, 0xDF);
    EXPECT_GE(r - b, 0) << "no blue cast";
    EXPECT_GT(g, b);
  }
}

// One closed outline whose box starts at (0, 0) and is 74.36 wide, so a scale of n / 74.36 gives a
// cross n px wide, and the shift passed with it is its top left corner.
Path crossGlyph() {
  // The close button's cross.
  return Path::fromSvg(
      "M74.36 72.19H63.73L37.18 46.73 10.95 72.19H0V61.88L26.23 36.09 0 10.64V0H10.95"
      "L37.18 25.46 63.73 0H74.36V10.64L48.13 36.09 74.36 61.55Z");
}

// Each ellipse is two half arcs, since an arc that ends where it starts draws nothing. After Z the
// relative m0 7.4 counts from the start of the ring, (45.31, 0). Counting outlines crossed on the
// way in: the ring has 1, filled; the hole 2, empty; the dot and the bar 3, filled.
Path infoGlyph() {
  // A ring, a dot and a bar: three closed parts, filled even-odd.
  return Path::fromSvg(
      "M45.31 0A45.31 43.965 0 1 0 45.31 87.93 45.31 43.965 0 1 0 45.31 0Z"
      "m0 7.4a37.91 36.565 0 1 1 0 73.13 37.91 36.565 0 1 1 0-73.13z"
      "M39.5 18h11.6v11.6H39.5zM39.5 36h11.6v34H39.5z");
}

TEST(ReferenceImages, EvenOddGlyphShapes) {
  platform::Bitmap bmp(200, 100);
  Canvas c(bmp, engine());
  c.clear(Color::argb(0xFF1E2A36));
  const Paint white = Paint::solid(Color::argb(0xFFFFFFFF));
  const Path cross = crossGlyph();
  const RectF cb = cross.bounds();
  const float s = 40 / cb.w;
  c.fillPath(cross.transformed(s, 10, 10), FillRule::EvenOdd, white);
  const Path info = infoGlyph();
  c.fillPath(info.transformed(40 / info.bounds().w, 60, 10), FillRule::EvenOdd, white);
  // The ring's two outlines have opposite sweep flags, so the hole winds to 0 and non-zero draws
  // the same shape as even-odd here.
  c.fillPath(info.transformed(40 / info.bounds().w, 110, 10), FillRule::NonZero,
             Paint::solid(Color::argb(0x40FFFFFF)));
  // Two overlapping squares: even-odd leaves the overlap empty, non-zero fills it.
  Path squares = Path::fromSvg("M0 0h20v20H0z M10 10h20v20H10z");
  c.fillPath(squares.transformed(1, 15, 60), FillRule::EvenOdd, white);
  c.fillPath(squares.transformed(1, 65, 60), FillRule::NonZero, white);
  // The cross at tool-strip size.
  c.fillPath(cross.transformed(23 / cb.w, 160, 60), FillRule::EvenOdd, white);
  expectMatchesReference(bmp, "evenodd");
}

// Texts in "Tahoma" have references for the native build only
// (TW_NATIVE_FACES); the cross-platform comparison is in
// text_platforms_test.cpp.

TEST(ReferenceImages, TW_NATIVE_FACES(DropShadowOfTextAndShape)) {
  platform::Bitmap bmp(240, 90);
  Canvas c(bmp, engine());
  c.clear(Color::argb(0xFFFFFFFF));
  c.fillRect({0, 0, 240, 90},
             Paint::linear({{0, Color::argb(0xFFDF9030)}, {1, Color::argb(0x00DF9030)}}, true));
  const Shadow shadow{Color::argb(0xFF000000), 0.6f, 3, 45, 0.3f};
  TextStyle name{{"Tahoma", 30, true}, Color::argb(0xFF0F2336), HAlign::Left, VAlign::Center};
  // Drawing between beginLayer and endLayer is collected and then composed as one, so the glyphs
  // cast a joint shadow. The two calls must stay paired, and a layer per text gives each its own
  // shadow.
  c.beginLayer();
  c.drawText(U"岚屿", {10, 5, 100, 42}, name);
  c.endLayer(1, &shadow);
  TextStyle sub{{"Tahoma", 22, true}, Color::argb(0xFF142D45), HAlign::Center, VAlign::Center};
  c.beginLayer();
  c.drawText(U"Weather", {100, 40, 117, 33}, sub);
  c.endLayer(1, &shadow);
  c.beginLayer();
  c.fillRect({20, 55, 40, 25}, CornerRadii::all(6), Paint::solid(Color::argb(0xFF3070E0)));
  c.endLayer(0.5f, &shadow);
  expectMatchesReference(bmp, "shadow");
}

TEST(ReferenceImages, GlowAroundGlyphs) {
  platform::Bitmap bmp(120, 40);
  Canvas c(bmp, engine());
  c.fillRect({0, 0, 120, 40}, CornerRadii::all(2), Paint::solid(Color::argb(0xC80E1621)));
  const Glow glow{Color::argb(0xFFF69E2D), 0.2f, 0.9f};
  const Path cross = crossGlyph();
  // Three crosses 38 px apart and 20 wide, leaving 18 px between them: dim, full white, and full
  // white with glow, so the last can be compared with the plain one beside it.
  for (int i = 0; i < 3; ++i) {
    c.beginLayer();
    const float s = 20 / cross.bounds().w;
    c.fillPath(cross.transformed(s, 10 + i * 38.f, 10), FillRule::EvenOdd,
               Paint::solid(Color::argb(i == 0 ? 0x40FFFFFF : 0xFFFFFFFF)));
    c.endLayer(1, nullptr, i == 2 ? &glow : nullptr);
  }
  expectMatchesReference(bmp, "glow");
}

TEST(ReferenceImages, TW_NATIVE_FACES(MixedTextWrappedInEachAlignment)) {
  platform::Bitmap bmp(390, 250);
  Canvas c(bmp, engine());
  c.clear(Color::argb(0xFFF4F4F4));
  const std::u32string text =
      U"岚屿预报,是一款全中文桌面天气预报软件。Weather 3000 cities，自动获取。";
  const HAlign hs[] = {HAlign::Left, HAlign::Center, HAlign::Right};
  const VAlign vs[] = {VAlign::Top, VAlign::Center, VAlign::Bottom};
  // Nine boxes cover each pairing of the alignments. Steps of 128 and 82 leave 6 px between boxes
  // of 122 by 76; the last ends at (383, 245), within the bitmap.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const RectF box{5 + col * 128.f, 5 + row * 82.f, 122, 76};
      c.strokeRectInside(box, {}, 1, Paint::solid(Color::argb(0xFFB0B0B0)));
      TextStyle st{{"Tahoma", 11, true}, Color::argb(0xFF132638), hs[col], vs[row]};
      c.drawText(text, box.inset(2), st);
    }
  }
  expectMatchesReference(bmp, "text");
}

TEST(ReferenceImages, TW_NATIVE_FACES(WidgetTextsOnThePanel)) {
  platform::Bitmap bmp(200, 110);
  Canvas c(bmp, engine());
  c.fillRect({0, 0, 200, 110}, CornerRadii::all(10), Paint::solid(Color::argb(0xE6161616)));
  auto text = [&](std::u32string_view s, RectF box, uint32_t color, const char* family, float size,
                  HAlign h, VAlign v) {
    c.drawText(s, box, {{family, size, true}, Color::argb(color), h, v});
  };
  text(U"2010年8月2日 星期一", {8, 4, 124, 18}, 0xFFFCFCFC, "Fixedsys", 12, HAlign::Left,
       VAlign::Bottom);
  text(U"北京", {8, 22, 126, 25}, 0xFFFAFAFA, "Fixedsys", 18, HAlign::Left, VAlign::Bottom);
  text(U"23℃~31℃", {8, 47, 126, 26}, 0xFFEDBA36, "Fixedsys", 20, HAlign::Left, VAlign::Center);
  text(U"小雨", {8, 71, 136, 20}, 0xFFFAFAFA, "Fixedsys", 13, HAlign::Left, VAlign::Bottom);
  text(U"8月3日", {130, 4, 64, 20}, 0xFFEDBA36, "Tahoma", 11, HAlign::Center, VAlign::Bottom);
  text(U"雷阵雨转多云", {130, 30, 64, 40}, 0xFFFAFAFA, "Tahoma", 11, HAlign::Center,
       VAlign::Center);
  // Built by hand because the link sets a fourth font field, which the helper above does not take.
  TextStyle link{
      {"Tahoma", 11, false, true}, Color::argb(0xFF9AC0FF), HAlign::Right, VAlign::Center};
  c.drawText(U"tolvane.example", {100, 80, 95, 20}, link);
  expectMatchesReference(bmp, "widget_texts");
}

TEST(ReferenceImages, ScaledPictures) {
  platform::Bitmap bmp(240, 110);
  Canvas c(bmp, engine());
  c.clear(Color::argb(0xFF303030));
  const Image pic = testing::makeTestPicture(128);
  // A picture keeps its proportions in each box, so a box of another shape leaves margins instead
  // of stretching it.
  c.drawImage(pic, {0, 0, 128, 110});         // height-bound, centred sideways
  c.drawImage(pic, {130, 5, 50, 50});         // the outlook's size
  c.drawImage(pic, {185.5f, 5.25f, 50, 50});  // on a fractional position
  c.drawImage(pic, {130, 60, 100, 40});       // wider than high
  expectMatchesReference(bmp, "image");
}

}  // namespace
}  // namespace tw::raster
