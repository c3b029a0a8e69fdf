// The widget on screens of other scales: its window and image size, sharp
// edges, hit testing, pass-through, dragging, the lock, tooltips, the focus
// glow and the fade in device pixels, a move onto a monitor of another
// scale, and its reference images at 1.5 and 2.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "scene/FloatAnimation.h"
#include "scene/GlyphCheckBox.h"
#include "scene/Rectangle.h"
#include "scene/Text.h"
#include "tests/unit/widget/ReferenceImage.h"
#include "tests/unit/widget/WidgetFixture.h"

namespace tw::widget::test {
namespace {

using scene::GlyphCheckBox;

// The widget at (400, 200) on a screen of the given scale, drawn from the
// template cache.
class ScaledWidget {
 public:
  explicit ScaledWidget(float s) : scale(s) {
    host.setScale(s);
    form = std::make_unique<TFormMain>(host, nullptr, WidgetSettings{data.path()}, Point{400, 200});
    form->today = [] { return core::Date{2026, 12, 16}; };
    form->startWorker = [](const weather::RefreshSettings&) {};
    form->loadIconMap();
    form->updateInfo();
    form->show();
    host.pump();
  }
  ~ScaledWidget() { form.reset(); }

  HeadlessWindow& window() { return static_cast<HeadlessWindow&>(form->window()); }
  const MainElements& el() const { return form->elements(); }
  // The device pixel that shows the unit square at (x, y) of the window,
  // as a client point and on the screen.
  int dev(int units) const { return static_cast<int>(std::floor((units + 0.5f) * scale)); }
  Point client(int x, int y) const { return {dev(x), dev(y)}; }
  Point at(int x, int y) { return HeadlessUiHost::toScreen(window(), client(x, y)); }
  void moveTo(int x, int y) { host.movePointer(window(), client(x, y)); }
  uint8_t alpha(int deviceX, int deviceY) {
    const platform::Bitmap& image = window().image();
    return static_cast<uint8_t>(image.pixels[deviceY * image.width + deviceX] >> 24);
  }
  platform::Bitmap render() {
    form->vxScene1().render();
    return window().image();
  }

  const float scale;
  DataFolder data;
  HeadlessUiHost host;
  std::unique_ptr<TFormMain> form;
};

class WidgetAtScale : public ::testing::TestWithParam<float> {
 protected:
  WidgetAtScale() : w(GetParam()) {}
  ScaledWidget w;
};

std::string scaleName(const ::testing::TestParamInfo<float>& info) {
  std::ostringstream name;
  name << "x" << static_cast<int>(std::lround(info.param * 100));
  return name.str();
}

INSTANTIATE_TEST_SUITE_P(Scales, WidgetAtScale, ::testing::Values(1.25f, 1.5f, 1.75f, 2.0f),
                         scaleName);

TEST(WidgetScale, WindowAndImageSizeFollowTheScreen) {
  struct Case {
    float scale;
    int width, height;
  } cases[] = {{1, 291, 312},     {1.25f, 364, 390}, {1.5f, 437, 468},
               {1.75f, 509, 546}, {2, 582, 624},     {2.5f, 728, 780}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    ScaledWidget w(c.scale);
    EXPECT_EQ(w.window().size(), (platform::Size{c.width, c.height}));
    EXPECT_EQ(w.window().image().width, c.width);
    EXPECT_EQ(w.window().image().height, c.height);
    EXPECT_FLOAT_EQ(w.form->vxScene1().scale(), c.scale);
    // The stored position is screen pixels at every scale.
    EXPECT_EQ(w.window().position(), (Point{400, 200}));
  }
}

TEST_P(WidgetAtScale, PanelEdgesFallOnWholeDevicePixels) {
  const float s = GetParam();
  const int left = static_cast<int>(std::round(60 * s));
  const int top = static_cast<int>(std::round(39 * s));
  const int middleY = w.dev(200), middleX = w.dev(200);
  EXPECT_EQ(w.alpha(left - 1, middleY), 0);
  EXPECT_GE(w.alpha(left, middleY), 0xF0);
  EXPECT_EQ(w.alpha(middleX, top - 1), 0);
  EXPECT_GE(w.alpha(middleX, top), 0xF0);
}

TEST_P(WidgetAtScale, PassThroughAndTheBridgeInDevicePixels) {
  EXPECT_GT(w.alpha(w.dev(260), w.dev(100)), 0);  // the gap between panel and strip
  EXPECT_LT(w.alpha(w.dev(260), w.dev(100)), 8);  // yet it looks empty
  EXPECT_EQ(w.alpha(w.dev(30), w.dev(300)), 0);   // the margin below the big picture
  EXPECT_EQ(w.alpha(w.dev(289), w.dev(100)), 0);  // right of the bridge
  const int below = w.host.pressesBelow();
  w.host.click(w.at(30, 300));
  EXPECT_EQ(w.host.pressesBelow(), below + 1);
}

TEST_P(WidgetAtScale, MovingFromThePanelStraightRightKeepsTheStripShown) {
  for (int y : {60, 100, 140}) {
    SCOPED_TRACE(y);
    const int deviceY = w.dev(y);
    for (int x = w.dev(150); x <= w.dev(286); ++x) {
      w.host.movePointer(w.window(), {x, deviceY});
      ASSERT_TRUE(w.el().Tiptools->visible()) << "at device x " << x;
    }
    w.moveTo(289, y);
    EXPECT_FALSE(w.el().Tiptools->visible());
  }
}

TEST_P(WidgetAtScale, ButtonsHoverShowTooltipsBelowThePointerAndClick) {
  int configs = 0, abouts = 0;
  w.form->onConfigClick = [&] { ++configs; };
  w.form->onAboutClick = [&] { ++abouts; };
  w.moveTo(200, 115);
  w.moveTo(275, 115);
  auto* config = static_cast<GlyphCheckBox*>(w.form->vxScene1().find("btnConfig"));
  EXPECT_TRUE(config->checked());
  w.host.advance(600);
  ASSERT_TRUE(w.window().tooltip().has_value());
  EXPECT_EQ(w.window().tooltip()->text, U"设置");
  const Point pointer = w.client(275, 115);
  EXPECT_EQ(w.window().tooltip()->client,
            (Point{pointer.x, pointer.y + platform::deviceLength(20, GetParam())}));
  w.host.click(w.at(275, 115));
  w.moveTo(275, 138);
  w.host.click(w.at(275, 138));
  EXPECT_EQ(configs, 1);
  EXPECT_EQ(abouts, 1);
}

TEST_P(WidgetAtScale, DraggingMovesByDevicePixelsAndTheLockStopsIt) {
  const Point from = w.at(150, 120);
  w.host.drag(from, {from.x + 37, from.y - 23});
  EXPECT_EQ(w.window().position(), (Point{437, 177}));

  w.form->setLocked(true);
  const Point again = w.at(150, 120);
  w.host.drag(again, {again.x + 50, again.y + 50});
  EXPECT_EQ(w.window().position(), (Point{437, 177}));
  // The big picture's transparent corner still lets presses through.
  const int below = w.host.pressesBelow();
  w.host.click(w.at(1, 2));
  EXPECT_EQ(w.host.pressesBelow(), below + 1);
}

// The red in the strip's column: the orange glow adds to it.
long stripRed(const platform::Bitmap& image, float scale) {
  long sum = 0;
  const int x0 = static_cast<int>(262 * scale), x1 = static_cast<int>(290 * scale);
  const int y0 = static_cast<int>(55 * scale), y1 = static_cast<int>(155 * scale);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += (image.pixels[y * image.width + x] >> 16) & 255;
  return sum;
}

TEST_P(WidgetAtScale, TheFocusGlowAndTheFadeShowAtTheScale) {
  w.form->onConfigClick = [] {};
  w.moveTo(150, 220);
  w.host.advance(100);  // inside the fade's delay: shown at once
  const float before = w.el().Tiptools->opacity();
  EXPECT_FLOAT_EQ(before, 1.0f);
  w.host.advance(600);
  EXPECT_FLOAT_EQ(w.el().Tiptools->opacity(), 0.95f);
  const long plain = stripRed(w.render(), GetParam());
  w.moveTo(275, 115);
  w.host.click(w.at(275, 115));
  w.moveTo(150, 220);
  w.host.advance(600);
  ASSERT_TRUE(w.el().btnConfig->focused());
  EXPECT_GT(stripRed(w.render(), GetParam()), plain + plain / 20);
}

TEST(WidgetScale, AMoveOntoAnotherMonitorComposesAtOnceAtItsScale) {
  ScaledWidget w(1);
  const platform::Bitmap atOne = w.window().image();
  const int presents = w.window().presentCount();
  // Windows suggests a place for the new size; the new image is presented
  // within the notice, before anything else runs.
  w.window().changeScale(2, Point{1500, 300});
  EXPECT_EQ(w.window().presentCount(), presents + 1);
  EXPECT_EQ(w.window().position(), (Point{1500, 300}));
  EXPECT_EQ(w.window().size(), (platform::Size{582, 624}));
  EXPECT_EQ(w.window().image().width, 582);
  EXPECT_EQ(w.window().image().height, 624);
  // The same drawing as a widget made on that monitor.
  ScaledWidget fresh(2);
  EXPECT_EQ(w.window().image().pixels, fresh.window().image().pixels);
  // And back: exactly the drawing at 1.
  w.window().changeScale(1, Point{400, 200});
  EXPECT_EQ(w.window().image().pixels, atOne.pixels);
  // A notice of the same scale composes nothing.
  const int now = w.window().presentCount();
  w.window().changeScale(1);
  EXPECT_EQ(w.window().presentCount(), now);
}

TEST(WidgetScale, ADragGoesOnAcrossMonitorsOfDifferentScales) {
  ScaledWidget w(1);
  const Point grab = w.at(150, 120);
  w.host.press(grab);
  w.host.movePointer({grab.x + 10, grab.y});
  ASSERT_EQ(w.window().position(), (Point{410, 200}));
  // The window now lies mostly on a monitor at 1.5; Windows keeps the
  // grabbed point under the pointer in its suggestion.
  const Point pointer{grab.x + 10, grab.y};
  w.window().changeScale(1.5f, Point{pointer.x - 225, pointer.y - 180});
  w.host.movePointer({pointer.x + 20, pointer.y + 5});
  w.host.release({pointer.x + 20, pointer.y + 5});
  // The point grabbed (150, 120 in units) is under the pointer at the new scale.
  EXPECT_EQ(w.window().position(), (Point{pointer.x + 20 - 225, pointer.y + 5 - 180}));
}

// Text edges may differ by a little with the font build; shapes must not.
// Under Windows the texts come from GDI, whose glyphs differ from FreeType's
// at their edges and by a pixel here and there: some per cent of the pixels
// (text edges) may differ there, and the text-free references below hold the
// shapes and pictures to the exact pixel on every platform.
#ifdef _WIN32
constexpr Tolerance kScaleTolerance{16, 0.06};
#else
constexpr Tolerance kScaleTolerance{3, 0.002};
#endif

TEST(WidgetScale, ReferenceImages) {
  for (float scale : {1.5f, 2.0f}) {
    const std::string suffix = scale == 1.5f ? "-1.5x" : "-2x";
    ScaledWidget w(scale);
    expectMatchesReference(w.render(), "widget" + suffix, kScaleTolerance);
    w.moveTo(150, 220);
    w.host.advance(600);
    expectMatchesReference(w.render(), "widget-strip" + suffix, kScaleTolerance);
  }
}

TEST(WidgetScale, TextFreeReferenceImagesHoldOnEveryPlatform) {
  for (float scale : {1.5f, 2.0f}) {
    ScaledWidget w(scale);
    const MainElements& e = w.el();
    for (scene::Text* t : {e.date_1, e.city, e.winDu_1, e.weather_1, e.chuanYi_content})
      t->setVisible(false);
    for (int i = 0; i < 3; ++i)
      for (scene::Text* t : {e.dates[i], e.winDus[i], e.weathers[i]}) t->setVisible(false);
    w.moveTo(150, 220);
    w.host.advance(600);
    expectMatchesReference(w.render(), scale == 1.5f ? "shapes-1.5x" : "shapes-2x");
  }
}

}  // namespace
}  // namespace tw::widget::test
