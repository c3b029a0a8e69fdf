// Text: faces and fallback, line breaking, alignment, the glyph cache.
#include <gtest/gtest.h>

#include <cmath>

#include "SharedTextEngine.h"
#include "scene/raster/Canvas.h"
#include "scene/raster/TextBreak.h"

namespace tw::raster {
namespace {

using test::engine;

// Glyph counts per line map back to characters only for blank-free text.
std::u32string lineText(std::u32string_view text, const TextLayout& layout, size_t line) {
  size_t start = 0;
  for (size_t i = 0; i < line; ++i) start += layout.lines[i].glyphCount;
  return std::u32string(text.substr(start, layout.lines[line].glyphCount));
}

TEST(TextBreak, ChineseBreaksBetweenCharactersButNotBeforeClosingPunctuation) {
  struct Case {
    std::u32string_view text;
    size_t at;
    bool allowed;
  };
  const Case cases[] = {
      {U"天气预报", 1, true},     {U"天气，预报", 2, false}, {U"天气。", 2, false},
      {U"天气、好", 2, false},    {U"（天气）", 1, false},   {U"（天气）", 3, false},
      {U"好！", 1, false},        {U"hello world", 6, true}, {U"hello world", 3, false},
      {U"hello world", 5, false}, {U"3000个城市", 4, true},  {U"个3000", 1, true},
      {U"23℃~31℃", 2, false},     {U"a  b", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "position " << c.at);
    EXPECT_EQ(canBreakBefore(c.text, c.at), c.allowed);
  }
}

TEST(TextLayout, WrapsWithinTheBoxAndNeverStartsALineWithClosingPunctuation) {
  TextEngine& e = engine();
  const Font font{"Tahoma", 11, true};
  const std::u32string text = U"支持IP判断，自动获取、更新用户当前所在城市地理位置及天气信息。";
  for (float width : {60.f, 71.f, 83.f, 97.f, 120.f, 232.f}) {
    SCOPED_TRACE(width);
    const TextLayout l = e.layout(text, {0, 0, width, 200}, {font, {}, HAlign::Left, VAlign::Top});
    ASSERT_GE(l.lines.size(), 1u);
    size_t glyphs = 0;
    for (size_t i = 0; i < l.lines.size(); ++i) {
      EXPECT_LE(l.lines[i].width, width + 0.01f);
      const std::u32string s = lineText(text, l, i);
      ASSERT_FALSE(s.empty());
      EXPECT_FALSE(isClosingPunct(s.front())) << "line " << i;
      glyphs += l.lines[i].glyphCount;
    }
    EXPECT_EQ(glyphs, text.size()) << "no character lost";
  }
}

TEST(TextLayout, LatinWrapsAtBlanksAndCutsOverlongWords) {
  TextEngine& e = engine();
  const TextStyle st{{"Tahoma", 12, false}, {}, HAlign::Left, VAlign::Top};
  const float word = e.measure(U"Weather", st.font).x;
  const TextLayout l = e.layout(U"Weather Weather", {0, 0, word * 1.5f, 100}, st);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_NEAR(l.lines[0].width, word, 0.01);  // the blank hangs at the end
  EXPECT_EQ(l.lines[1].glyphCount, 7u);
  const TextLayout cut = e.layout(U"Weatherforecast", {0, 0, word, 100}, st);
  EXPECT_GE(cut.lines.size(), 2u);
  for (const TextLine& line : cut.lines) EXPECT_LE(line.width, word + 0.01f);
  // Without wrapping only line feeds break.
  TextStyle nowrap = st;
  nowrap.wrap = false;
  EXPECT_EQ(e.layout(U"Weather Weather\nx", {0, 0, 5, 100}, nowrap).lines.size(), 2u);
  EXPECT_EQ(e.layout(U"", {0, 0, 50, 100}, st).glyphs.size(), 0u);
}

TEST(TextLayout, AlignsEachLineAndTheBlockInTheBox) {
  TextEngine& e = engine();
  const RectF box{10, 20, 200, 100};
  struct Case {
    HAlign h;
    VAlign v;
  };
  for (Case c : {Case{HAlign::Left, VAlign::Top}, Case{HAlign::Center, VAlign::Center},
                 Case{HAlign::Right, VAlign::Bottom}}) {
    SCOPED_TRACE(static_cast<int>(c.h));
    const TextLayout l = e.layout(U"晴转多云 23℃", box, {{"Tahoma", 11, true}, {}, c.h, c.v});
    ASSERT_EQ(l.lines.size(), 1u);
    const TextLine& line = l.lines[0];
    const float left = line.x - box.x, right = box.right() - (line.x + line.width);
    const float top = line.baseline - l.metrics.ascent - box.y;
    const float bottom = box.bottom() - (line.baseline + l.metrics.descent);
    switch (c.h) {
      case HAlign::Left:
        EXPECT_FLOAT_EQ(left, 0);
        break;
      case HAlign::Center:
        EXPECT_NEAR(left, right, 0.01);
        break;
      case HAlign::Right:
        EXPECT_NEAR(right, 0, 0.01);
        break;
    }
    switch (c.v) {
      case VAlign::Top:
        EXPECT_NEAR(top, 0, 0.01);
        break;
      case VAlign::Center:
        EXPECT_NEAR(top, bottom, 0.01);
        break;
      case VAlign::Bottom:
        EXPECT_NEAR(bottom, 0, 0.01);
        break;
    }
  }
}

TEST(GlyphSource, FallsBackPerCharacterAndMapsMissingFamilies) {
  platform::GlyphSource& g = engine().glyphs();
  struct Case {
    const char* family;
    bool bold;
  };
  for (Case c : {Case{"Tahoma", false}, Case{"Tahoma", true}, Case{"Fixedsys", true},
                 Case{"No Such Family", false}}) {
    SCOPED_TRACE(c.family);
    const auto face = g.face(c.family, c.bold, 11);
    const auto latin = g.glyph(face, U'W');
    const auto chinese = g.glyph(face, U'岚');
    EXPECT_NE(latin.index, 0u);
    EXPECT_NE(chinese.index, 0u) << "Chinese still draws";
    EXPECT_GT(g.advance(chinese), 8.f);
    platform::GlyphOutline o;
    EXPECT_TRUE(g.outline(chinese, o));
    EXPECT_FALSE(o.ops.empty());
    EXPECT_GT(g.metrics(face).lineHeight, 11.f);
  }
  // A face that maps a character to an empty glyph does not hide it: the
  // Chinese face's "℃" is blank, so another face draws it.
  {
    const auto face = g.face("WenQuanYi Micro Hei", false, 12);
    platform::GlyphOutline o;
    EXPECT_TRUE(g.outline(g.glyph(face, U'℃'), o));
    EXPECT_FALSE(o.ops.empty());
  }
  // A character no face has gives the missing glyph, not a crash.
  const auto face = g.face("Tahoma", false, 11);
  platform::GlyphOutline o;
  g.outline(g.glyph(face, 0x10FFFD), o);
}

TEST(GlyphSource, BoldIsHeavierForLatinAndChinese) {
  TextEngine& e = engine();
  for (std::u32string_view s :
       {std::u32string_view(U"Weather"), std::u32string_view(U"天气预报")}) {
    double ink[2] = {0, 0};
    for (int bold = 0; bold < 2; ++bold) {
      platform::Bitmap bmp(120, 30);
      Canvas c(bmp, e);
      c.drawText(s, {0, 0, 120, 30}, {{"Tahoma", 13, bold == 1}, Color::argb(0xFF000000)});
      for (uint32_t p : bmp.pixels) ink[bold] += p >> 24;
    }
    EXPECT_GT(ink[1], ink[0] * 1.15);
  }
}

TEST(GlyphCache, ARedrawRasterisesNoGlyphAgain) {
  TextEngine e;
  platform::Bitmap bmp(200, 40);
  Canvas c(bmp, e);
  const TextStyle st{{"Tahoma", 11, true}, Color::argb(0xFFFFFFFF)};
  c.drawText(U"雷阵雨转多云 23℃~31℃", {0, 0, 200, 40}, st);
  const size_t first = e.rasterisedMasks();
  EXPECT_GT(first, 5u);
  c.drawText(U"雷阵雨转多云 23℃~31℃", {0, 0, 200, 40}, st);
  c.drawText(U"雷阵雨转多云 23℃~31℃", {0, 0, 200, 40}, st);
  EXPECT_EQ(e.rasterisedMasks(), first);
}

TEST(TextDrawing, UnderlineAndSubpixelRequestDrawGreyScale) {
  platform::Bitmap plain(120, 20), under(120, 20);
  TextStyle st{{"Tahoma", 11, false}, Color::argb(0xFF525252), HAlign::Right, VAlign::Center};
  st.subpixel = true;
  Canvas(plain, engine()).drawText(U"tolvane", {0, 0, 120, 20}, st);
  st.font.underline = true;
  Canvas(under, engine()).drawText(U"tolvane", {0, 0, 120, 20}, st);
  int extra = 0;
  for (size_t i = 0; i < plain.pixels.size(); ++i) {
    const uint32_t p = under.pixels[i];
    // Grey-scale: the colour channels keep the text colour's proportions.
    if ((p >> 24) == 255) {
      EXPECT_EQ(p, 0xFF525252u);
    }
    if ((p >> 24) > (plain.pixels[i] >> 24)) ++extra;
  }
  EXPECT_GT(extra, 30) << "an underline was drawn";
}

}  // namespace
}  // namespace tw::raster
