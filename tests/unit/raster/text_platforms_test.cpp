// The same mixed Chinese and Latin text drawn from FreeType outlines (Linux)
// and from GDI outlines (Windows, run under Wine) against one reference made
// by the native build. Both read the same font files, so the shapes agree;
// advances and emboldening are computed by different code, hence the looser
// tolerance.
#include <gtest/gtest.h>

#include "ReferenceImage.h"
#include "scene/raster/Canvas.h"

namespace tw::raster {
namespace {

platform::Bitmap drawMixedText() {
  static TextEngine text;
  platform::Bitmap bmp(240, 96);
  Canvas c(bmp, text);
  c.clear(Color::argb(0xFFFFFFFF));
  const TextStyle body{
      {"DejaVu Sans", 13, false}, Color::argb(0xFF132638), HAlign::Left, VAlign::Top};
  c.drawText(U"北京 Beijing 23℃~31℃，小雨转多云。Weather 3000 城市", {4, 4, 232, 60}, body);
  const TextStyle right{
      {"WenQuanYi Micro Hei", 12, false}, Color::argb(0xFF7A3A00), HAlign::Right, VAlign::Bottom};
  c.drawText(U"天气预报 2010年8月2日", {4, 60, 232, 32}, right);
  return bmp;
}

double ink(const platform::Bitmap& bmp) {
  double sum = 0;
  for (uint32_t p : bmp.pixels) sum += 255 - (p & 255);
  return sum;
}

TEST(TextAcrossPlatforms, MatchesTheNativeRendering) {
  const platform::Bitmap bmp = drawMixedText();
#ifdef _WIN32
  testing::expectMatchesReference(bmp, "text_platforms", {16, 0.01});
#else
  testing::expectMatchesReference(bmp, "text_platforms");
#endif
  // However the glyphs are placed, the amount of ink is the same within a few per cent.
  const platform::DecodeResult ref =
      platform::decodeImageFile(testing::referencePath("text_platforms"));
  ASSERT_EQ(ref.status, platform::DecodeStatus::Ok);
  double refInk = 0;
  for (size_t i = 0; i < ref.image.rgba.size(); i += 4) refInk += 255 - ref.image.rgba[i + 2];
  EXPECT_NEAR(ink(bmp), refInk, refInk * 0.05);
}

}  // namespace
}  // namespace tw::raster
