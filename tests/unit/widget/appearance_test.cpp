#include "WidgetFixture.h"
#include "scene/Animator.h"
#include "scene/FloatAnimation.h"
#include "scene/GlyphCheckBox.h"
#include "scene/Rectangle.h"

namespace tw::widget::test {
namespace {

using scene::GlyphCheckBox;

platform::Appearance reducedMotion() {
  platform::Appearance a;
  a.animations = false;
  return a;
}

platform::Appearance highContrast() {
  platform::Appearance a;
  a.highContrast = true;
  a.window = 0xFF000000;
  a.windowText = 0xFFFFFFFF;
  a.highlight = 0xFF1AEBFF;
  a.highlightText = 0xFF000000;
  a.grayText = 0xFF3FF23F;
  return a;
}

uint32_t pixel(const platform::Bitmap& image, int x, int y) {
  return image.pixels[static_cast<size_t>(y) * image.width + x];
}

class AppearanceTest : public WidgetTest {};

TEST_F(AppearanceTest, WithoutAnimationsTheStripFadeAndTheGlyphColourJumpToTheirEnd) {
  host.setAppearance(reducedMotion());
  showUpdated();
  moveTo(150, 220);
  EXPECT_TRUE(el().Tiptools->visible());
  EXPECT_FLOAT_EQ(el().Tiptools->opacity(), 0.95f) << "no delay, no steps";
  EXPECT_FALSE(el().FloatAnimationShow->running());
  moveTo(275, 89);  // onto the refresh button
  EXPECT_EQ(el().btnRefresh->glyphColor(), GlyphCheckBox::kChecked);
  EXPECT_FALSE(el().btnRefresh->transitionRunning());
  EXPECT_EQ(scene::Animator::find(host), nullptr) << "no animation timer runs";
}

TEST_F(AppearanceTest, TurningAnimationsOffEndsARunningFadeAtItsNextStep) {
  showUpdated();
  moveTo(150, 220);
  host.advance(250);
  ASSERT_TRUE(el().FloatAnimationShow->running());
  ASSERT_LT(el().Tiptools->opacity(), 0.5f);
  host.setAppearance(reducedMotion());
  host.advance(40);
  EXPECT_FALSE(el().FloatAnimationShow->running());
  EXPECT_FLOAT_EQ(el().Tiptools->opacity(), 0.95f);

  // Back on, the next showing fades again as it always did.
  host.setAppearance({});
  moveTo(-100, -100);
  host.movePointer({0, 0});
  moveTo(150, 220);
  EXPECT_TRUE(el().FloatAnimationShow->running());
}

TEST_F(AppearanceTest, HighContrastDrawsThePanelOpaqueInTheSystemColoursAndBackAgain) {
  showUpdated();
  const platform::Bitmap normal = form->vxScene1().image();
  host.setAppearance(highContrast());
  const platform::Bitmap contrast = form->vxScene1().image();
  struct Case {
    const char* where;
    int x, y;
    uint32_t expected;
  };
  const Case cases[] = {
      {"panel ground", 100, 180, 0xFF000000},
      {"panel border", 61, 250, 0xFFFFFFFF},
      {"band ground", 100, 150, 0xFF000000},
      {"band border", 100, 137, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(pixel(contrast, c.x, c.y), c.expected);
  }
  // Every text pixel is white, grey or black: no colour left on the panel.
  for (int y = 170; y < 290; ++y)
    for (int x = 62; x < 254; ++x) {
      const uint32_t p = pixel(contrast, x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (!(r == g && g == b)) {
        // Pictures keep their colours; only the texts and shapes change.
        bool inPicture = false;
        for (int i = 0; i < 3; ++i)
          inPicture |= x >= 70 + 63 * i && x < 120 + 63 * i && y >= 194 && y < 244;
        ASSERT_TRUE(inPicture) << "coloured pixel at " << x << "," << y;
      }
    }
  host.setAppearance({});
  EXPECT_EQ(form->vxScene1().image().pixels, normal.pixels);
}

}  // namespace
}  // namespace tw::widget::test
