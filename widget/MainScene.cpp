#include "widget/MainScene.h"

#include <string>
#include <string_view>

#include "platform/Gbk.h"
#include "scene/Background.h"
#include "scene/FloatAnimation.h"
#include "scene/GlyphCheckBox.h"
#include "scene/Image.h"
#include "scene/Layout.h"
#include "scene/Rectangle.h"
#include "scene/Scene.h"
#include "scene/Text.h"
#include "scene/raster/Path.h"
#include "widget/StripGlyphs.h"

namespace tw::widget {

namespace {

using raster::Color;
using raster::HAlign;
using raster::Paint;
using raster::VAlign;

// Families as the window names them; the text engine stands the platform's
// sans-serif face in for one it does not have.
constexpr std::string_view kFixedsys = "Fixedsys";
constexpr std::string_view kTahoma = "Tahoma";

// Every text of the widget is bold and smoothed grey-scale; they differ in
// colour, face, size and alignment.
scene::TextLook look(uint32_t color, std::string_view family, float size, HAlign h, VAlign v) {
  return {.color = color, .family = family, .size = size, .bold = true, .h = h, .v = v};
}

// The widget's texts are shown only: the pointer goes through them.
scene::Text& addText(scene::Element& parent, std::string name, float x, float y, float w, float h,
                     const scene::TextLook& textLook, std::u32string_view placeholder) {
  auto& text = scene::addText(parent, std::move(name), x, y, w, h, textLook,
                              platform::unicodeToGbk(placeholder));
  text.setHitTest(false);
  return text;
}

scene::Image& addImage(scene::Element& parent, std::string name, float x, float y, float size) {
  auto& image = parent.add<scene::Image>(std::move(name));
  image.setBounds(x, y, size, size);
  image.setHitTest(false);
  return image;
}

scene::GlyphCheckBox& addStripButton(scene::Element& strip, std::string name, float y, float h,
                                     std::string_view glyph, int tabOrder,
                                     std::u32string_view hint) {
  auto& button = strip.add<scene::GlyphCheckBox>(std::move(name));
  button.setBounds(0, y, 24, h);
  button.setGlyph(stripGlyph(glyph));
  button.setTabOrder(tabOrder);
  if (!hint.empty()) button.setHint(platform::unicodeToGbk(hint));
  return button;
}

}  // namespace

// The glyph check box fits a glyph by its outline's bounds, and the bounds of
// a curve include its control points, which stand outside the arcs of the
// refresh and settings glyphs. Curves are therefore turned into short lines
// (32 per curve: well below a tenth of a pixel at the strip's size), so the
// bounds are the glyph's own box and the glyph fills its column as drawn.
raster::Path stripGlyph(std::string_view svg) {
  return raster::Path::fromSvg(svg).flattened(raster::Flatness::fixed(32));
}

MainElements buildMainScene(scene::Scene& scene) {
  MainElements e;

  auto& root = scene.add<scene::Background>("Root1");
  root.setBounds(0, 0, kFormWidth, kFormHeight);
  // Off: a press on the widget's own drawing reaches no element and moves
  // the window. Turning it on is the lock.
  root.setHitTest(false);
  e.Root1 = &root;

  auto& layout = root.add<scene::Layout>("Layout1");
  layout.setBounds(0, 0, kFormWidth, kFormHeight);
  e.Layout1 = &layout;

  // The panel fills the layout less 60 px left, 39 top, 35 right and 15 bottom.
  auto& panel = layout.add<scene::Rectangle>("Rectangle1");
  panel.setBounds(60, 39, kFormWidth - 60 - 35, kFormHeight - 39 - 15);
  panel.setHitTest(false);
  panel.setFill(Paint::linear({{0.0f, Color::argb(0xEE989898)},
                               {0.1069f, Color::argb(0xE6161616)},
                               {0.8690f, Color::argb(0xE61F1F1F)},
                               {1.0f, Color::argb(0xE6333333)}},
                              true));
  panel.setBorder(2, Paint::solid(Color::argb(0xFAC1C1C1)));
  panel.setRadii(raster::CornerRadii::all(10));
  panel.setContrastRole(scene::ContrastRole::Panel);
  e.Rectangle1 = &panel;

  auto& band = panel.add<scene::Rectangle>("Rectangle2");
  band.setBounds(0, 98, 196, 34);
  band.setHitTest(false);
  band.setFill(Paint::linear({{0.0f, Color::argb(0xFFC5C5C5)},
                              {0.4483f, Color::argb(0xFFA09F9F)},
                              {0.7966f, Color::argb(0xFF7F7F7F)},
                              {1.0f, Color::argb(0xFF8C8C8C)}},
                             true));
  band.setContrastRole(scene::ContrastRole::Panel);
  e.Rectangle2 = &band;

  // Today's picture juts out over the panel's top-left corner.
  e.Image1 = &addImage(panel, "Image1", -59, -37, 128);

  const scene::TextLook dateLook = look(0xFFFCFCFC, kFixedsys, 12, HAlign::Left, VAlign::Bottom);
  const scene::TextLook cityLook = look(0xFFFAFAFA, kFixedsys, 18, HAlign::Left, VAlign::Bottom);
  const scene::TextLook rangeLook = look(0xFFEDBA36, kFixedsys, 20, HAlign::Left, VAlign::Center);
  const scene::TextLook weatherLook = look(0xFFFAFAFA, kFixedsys, 13, HAlign::Left, VAlign::Bottom);
  const scene::TextLook adviceLook = look(0xFFFAFAFA, kFixedsys, 13, HAlign::Left, VAlign::Top);
  const scene::TextLook dayDateLook = look(0xFFEDBA36, kTahoma, 11, HAlign::Center, VAlign::Bottom);
  const scene::TextLook dayRangeLook =
      look(0xFFEDBA36, kFixedsys, 11, HAlign::Center, VAlign::Center);
  const scene::TextLook dayWeatherLook =
      look(0xFFFAFAFA, kTahoma, 11, HAlign::Center, VAlign::Center);

  e.date_1 = &addText(panel, "date_1", 70, 4, 124, 18, dateLook, U"2010年8月2日");
  e.city = &addText(panel, "city", 69, 22, 126, 25, cityLook, U"北京");
  e.winDu_1 = &addText(panel, "winDu_1", 69, 47, 126, 26, rangeLook, U"23℃~31℃");
  // Its box reaches 9 px past the panel, so a long progress text runs into the gap.
  e.weather_1 = &addText(panel, "weather_1", 69, 71, 136, 20, weatherLook, U"小雨");
  e.chuanYi_content =
      &addText(panel, "chuanYi_content", 14, 146, 167, 92, adviceLook,
               U"   良，气象条件有利于空气污染物稀释、扩散和消除，可在室外正常活动。");
  // Filled by the display update but never drawn.
  e.chuanYi_content->setVisible(false);

  // Nearly invisible, yet its pixels are not fully transparent, so the pointer
  // can cross from the panel over the gap onto the strip (shown or not)
  // without leaving the window; its hit-test flag keeps presses there from
  // moving the window.
  auto& bridge = panel.add<scene::Rectangle>("Rectangle3");
  bridge.setBounds(195, 13, 32, 105);
  bridge.setFill(Paint::solid(Color::argb(0xFFE0E0E0)));
  bridge.setBorder(1, Paint::solid(Color::argb(0xFF000000)));
  bridge.setOpacity(0.01f);
  bridge.setHitTest(true);
  e.Rectangle3 = &bridge;

  auto& outlook = panel.add<scene::Rectangle>("Rectangle4");
  outlook.setBounds(1, 132, 194, 116);
  outlook.setFill(Paint::solid(Color::argb(0x00000000)));
  outlook.setHitTest(false);
  e.Rectangle4 = &outlook;

  const char32_t* datePlaceholders[3] = {U"8月2日", U"8月3日", U"8月4"};
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 2);
    e.dates[i] =
        &addText(outlook, "date_" + n, 2 + 63.0f * i, 3, 64, 20, dayDateLook, datePlaceholders[i]);
  }
  // Drawing order as the window lists it: two ranges, the pictures, the third range.
  e.winDus[0] = &addText(outlook, "winDu_2", 2, 75, 64, 20, dayRangeLook, U"23℃~31℃");
  e.winDus[1] = &addText(outlook, "winDu_3", 65, 75, 64, 20, dayRangeLook, U"23℃~31℃");
  for (int i = 0; i < 3; ++i)
    e.images[i] = &addImage(outlook, "Image" + std::to_string(i + 2), 9 + 63.0f * i, 23, 50);
  e.winDus[2] = &addText(outlook, "winDu_4", 128, 75, 64, 20, dayRangeLook, U"23℃~31℃");
  for (int i = 0; i < 3; ++i)
    e.weathers[i] = &addText(outlook, "weather_" + std::to_string(i + 2), 2 + 63.0f * i, 95, 64, 20,
                             dayWeatherLook, U"晴");

  auto& strip = root.add<scene::Rectangle>("Tiptools");
  strip.setBounds(264, 57, 24, 96);
  strip.setFill(Paint::solid(Color::argb(0xC80E1621)));
  strip.setRadii(raster::CornerRadii::all(2));
  strip.setHitTest(true);
  strip.setVisible(false);
  strip.setContrastRole(scene::ContrastRole::Panel);
  e.Tiptools = &strip;

  // Children in the window's order; the keyboard and a screen reader take
  // them top to bottom, as they are drawn and as the Shift+F10 menu lists them.
  e.btnClose = &addStripButton(strip, "btnClose", 6, 13, close_glyph::kPath, 0, U"关闭");
  e.btnConfig = &addStripButton(strip, "btnConfig", 50, 16, config_glyph::kPath, 2, U"设置");
  e.btnRefresh = &addStripButton(strip, "btnRefresh", 25, 17, refresh_glyph::kPath, 1, U"刷新");

  auto& fade = strip.add<scene::FloatAnimation>("FloatAnimationShow");
  fade.setDelayMs(200);
  fade.setDurationMs(300);
  fade.setStartValue(0);
  fade.setStopValue(0.95f);
  fade.setTriggerOnShown(true);
  e.FloatAnimationShow = &fade;

  e.btmAbout = &addStripButton(strip, "btmAbout", 72, 18, about_glyph::kPath, 3, U"");

  return e;
}

}  // namespace tw::widget
