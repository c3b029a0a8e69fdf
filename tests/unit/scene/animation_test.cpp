#include <gtest/gtest.h>

#include "scene/FloatAnimation.h"
#include "tests/unit/scene/SceneFixture.h"

namespace tw::scene::test {
namespace {

// A strip that fades in each time it is shown: delay 200 ms, 300 ms from 0 to 0.95.
class FadeInTest : public SceneTest {
 protected:
  FadeInTest() {
    strip = &scene->add<Rectangle>("Strip");
    strip->setBounds(10, 10, 20, 40);
    strip->setFill(solid(0xC80E1621));
    strip->setVisible(false);
    fade = &strip->add<FloatAnimation>("Fade");
    fade->setDelayMs(200);
    fade->setDurationMs(300);
    fade->setStartValue(0);
    fade->setStopValue(0.95f);
    fade->setTriggerOnShown(true);
    show();
  }

  Rectangle* strip;
  FloatAnimation* fade;
};

TEST_F(FadeInTest, KeepsTheOldOpacityDuringTheDelayThenRisesToTheStopValue) {
  strip->setVisible(true);
  EXPECT_TRUE(fade->running());
  EXPECT_EQ(host.runningTimers(), 1u);  // the shared animation timer
  host.advance(198);                    // six steps, all inside the delay
  EXPECT_FLOAT_EQ(strip->opacity(), 1.0f);
  host.advance(33);  // 231 ms: 31 ms into the fade
  EXPECT_NEAR(strip->opacity(), 0.95f * 31 / 300, 1e-4);
  host.advance(200);
  EXPECT_GT(strip->opacity(), 0.5f);
  EXPECT_LT(strip->opacity(), 0.95f);
  host.advance(200);
  EXPECT_FLOAT_EQ(strip->opacity(), 0.95f);
  EXPECT_FALSE(fade->running());
  EXPECT_EQ(host.runningTimers(), 0u);  // idle again: no timer left

  // Showing again starts from 0.95, not from 1.
  strip->setVisible(false);
  strip->setVisible(true);
  host.advance(165);
  EXPECT_FLOAT_EQ(strip->opacity(), 0.95f);
}

TEST_F(FadeInTest, HidingDuringTheDelayOrTheFadeEndsItAtTheStopValue) {
  for (int hideAfter : {100, 264}) {
    SCOPED_TRACE(hideAfter);
    strip->setOpacity(1);
    strip->setVisible(true);
    host.advance(hideAfter);
    strip->setVisible(false);
    EXPECT_TRUE(fade->running());  // until its next step
    host.advance(33);
    EXPECT_FALSE(fade->running());
    EXPECT_FLOAT_EQ(strip->opacity(), 0.95f);
    EXPECT_EQ(host.runningTimers(), 0u);
  }
}

TEST_F(FadeInTest, StepsUseTheClockTimeSinceThePreviousStep) {
  // However the steps come, the fade ends 500 ms after it started.
  strip->setVisible(true);
  host.advance(495);
  EXPECT_TRUE(fade->running());
  EXPECT_NEAR(strip->opacity(), 0.95f * 295 / 300, 1e-4);
  host.advance(33);
  EXPECT_FALSE(fade->running());
}

TEST_F(FadeInTest, ShowingAVisibleStripAgainDoesNotRestartTheFade) {
  strip->setVisible(true);
  host.advance(400);
  strip->setVisible(true);
  host.advance(132);
  EXPECT_FALSE(fade->running());
  EXPECT_FLOAT_EQ(strip->opacity(), 0.95f);
}

TEST_F(FadeInTest, AllAnimationsShareOneTimerAndACustomSetter) {
  auto& other = scene->add<Rectangle>("Other");
  float width = 0;
  auto& grow = other.add<FloatAnimation>("Grow");
  grow.setDurationMs(100);
  grow.setStartValue(10);
  grow.setStopValue(50);
  grow.setSetter([&](Element&, float v) { width = v; });
  grow.start();
  strip->setVisible(true);
  EXPECT_EQ(host.runningTimers(), 1u);
  host.advance(132);
  EXPECT_FLOAT_EQ(width, 50);
  EXPECT_FALSE(grow.running());
  EXPECT_TRUE(fade->running());
  EXPECT_EQ(host.runningTimers(), 1u);
  host.advance(400);
  EXPECT_EQ(host.runningTimers(), 0u);
}

TEST_F(FadeInTest, DestroyingARunningAnimationStopsTheTimer) {
  strip->setVisible(true);
  scene.reset();
  EXPECT_EQ(host.runningTimers(), 0u);
  host.advance(1000);
}

}  // namespace
}  // namespace tw::scene::test
