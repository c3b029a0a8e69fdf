// The widget's life on a changing desktop: a stored place off every monitor
// opens on screen, a display change or the hotkey brings a lost widget back,
// a visible place is never touched, nothing is stored before the close, and a
// resume from sleep starts one refresh a moment later.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/StartupFixture.h"
#include "widget/DesktopIntegration.h"
#include "widget/RefreshSchedule.h"

namespace tw::widget::test {
namespace {

using platform::Rect;

// 1920 × 1080 less a 40 px task bar, and a monitor of 1280 × 1024 to its left.
constexpr Rect kPrimary{0, 0, 1920, 1040};
constexpr Rect kLeft{-1280, 0, 0, 1024};

class DesktopLifeTest : public StartupTest {
 protected:
  void startAt(int left, int top) {
    writeConfig("formLeft=" + std::to_string(left) + "\r\nformTop=" + std::to_string(top));
    start();
  }
  // The position the settings file holds: what the close handler wrote last.
  Point stored() const { return {settings().readFormLeft(), settings().readFormTop()}; }
};

TEST_F(DesktopLifeTest, StartOpensALostWidgetOnScreenAndKeepsAVisibleOne) {
  struct Case {
    const char* name;
    std::vector<Rect> areas;
    Point storedAt;
    Point opensAt;
  };
  const std::vector<Case> cases = {
      {"visible", {kPrimary}, {500, 300}, {500, 300}},
      {"on the left monitor, negative", {kPrimary, kLeft}, {-1000, 200}, {-1000, 200}},
      {"partly off the left edge", {kPrimary}, {-150, 200}, {-150, 200}},
      {"the left monitor unplugged", {kPrimary}, {-1000, 200}, {0, 200}},
      {"far away", {kPrimary}, {5000, 4000}, {1629, 728}},
      {"above the screen", {kPrimary}, {400, -2000}, {400, 0}},
      {"behind the task bar", {kPrimary}, {400, 1050}, {400, 728}},
      {"no monitor known", {}, {5000, 4000}, {5000, 4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.setWorkAreas(c.areas);
    startAt(c.storedAt.x, c.storedAt.y);
    EXPECT_EQ(window().position(), c.opensAt);
    // Nothing is written before the close; the close writes where the widget is.
    EXPECT_EQ(stored(), c.storedAt);
    closeAndEnd();
    EXPECT_EQ(stored(), c.opensAt);
  }
}

TEST_F(DesktopLifeTest, StartWithAFailedStepStillOpensOnScreen) {
  // A bad interval shows its box, and the place the rest of the start gives
  // the window is still checked: this small screen does not show it.
  host.setWorkAreas({{0, 0, 560, 380}});
  writeConfig("interval=abc\r\nformLeft=2000\r\nformTop=2000");
  start();
  ASSERT_EQ(host.messageBoxes().size(), 1u);
  EXPECT_EQ(window().position(), (Point{269, 68}));
}

TEST_F(DesktopLifeTest, DisplayChangesBringALostWidgetBackAndLeaveAVisibleOne) {
  host.setWorkAreas({kPrimary, kLeft});
  startAt(-1000, 200);
  ASSERT_EQ(window().position(), (Point{-1000, 200}));

  // A change that leaves the widget visible moves nothing.
  host.changeDisplays({kPrimary, {-1280, 0, 0, 984}});  // the left monitor's task bar grew
  EXPECT_EQ(window().position(), (Point{-1000, 200}));

  // The left monitor is unplugged: onto the primary one, fully inside.
  host.changeDisplays({kPrimary});
  EXPECT_EQ(window().position(), (Point{0, 200}));

  // The resolution drops to 1024 × 768 with the widget near the old bottom-right corner.
  form->move({1500, 700});
  host.changeDisplays({{0, 0, 1024, 728}});
  EXPECT_EQ(window().position(), (Point{733, 416}));

  // A work area that shrinks under a widget still reasonably visible leaves it.
  form->move({500, 300});
  host.changeDisplays({{0, 0, 1024, 400}});
  EXPECT_EQ(window().position(), (Point{500, 300}));

  EXPECT_EQ(stored(), (Point{-1000, 200}));  // still only what the file held
  EXPECT_TRUE(host.messageBoxes().empty());
  closeAndEnd();
  EXPECT_EQ(stored(), (Point{500, 300}));
}

TEST_F(DesktopLifeTest, HotKeyBringsAWidgetBackThatIsOffEveryMonitor) {
  host.setWorkAreas({kPrimary});
  startAt(500, 300);
  // Moved off by hand while no display change was told (a remote session, a missed message).
  form->move({-2000, 300});
  ASSERT_TRUE(desktop.pressKey(119));  // F8
  EXPECT_EQ(window().position(), (Point{0, 300}));
  ASSERT_EQ(desktop.activations().size(), 1u);
  // A visible widget only comes forward.
  form->move({-100, 300});
  desktop.pressKey(119);
  EXPECT_EQ(window().position(), (Point{-100, 300}));
  EXPECT_EQ(desktop.activations().size(), 2u);
  EXPECT_EQ(stored(), (Point{500, 300}));
}

TEST_F(DesktopLifeTest, ResumeStartsOneRefreshAMomentLater) {
  start();
  ASSERT_EQ(refreshes.size(), 1u);  // the first refresh of the start
  form->refreshStarted();
  form->refreshEnded();

  host.resumeFromSleep();
  EXPECT_EQ(refreshes.size(), 1u);  // not at once: the network may not be back yet
  host.advance(kResumeRefreshDelayMs - 1);
  EXPECT_EQ(refreshes.size(), 1u);
  host.advance(1);
  EXPECT_EQ(refreshes.size(), 2u);
  EXPECT_TRUE(el().weather_1->text().starts_with(gbk(U"更新中")));
  host.advance(60000);
  EXPECT_EQ(refreshes.size(), 2u);  // one per resume

  // Resumes told twice in a row still make one refresh.
  host.resumeFromSleep();
  host.advance(1000);
  host.resumeFromSleep();
  host.advance(kResumeRefreshDelayMs);
  EXPECT_EQ(refreshes.size(), 3u);
  host.advance(60000);
  EXPECT_EQ(refreshes.size(), 3u);
}

TEST_F(DesktopLifeTest, ResumeStartsNoRefreshWhileOneRunsOrOnceOneHasStarted) {
  start();
  ASSERT_EQ(refreshes.size(), 1u);
  // The first refresh is still running when the machine wakes.
  form->refreshStarted();
  host.resumeFromSleep();
  host.advance(kResumeRefreshDelayMs);
  EXPECT_EQ(refreshes.size(), 1u);
  form->refreshEnded();
  host.advance(60000);
  EXPECT_EQ(refreshes.size(), 1u);

  // A refresh started since the resume (the overdue Timer2, a click) serves it.
  host.resumeFromSleep();
  form->btnRefreshClick();
  ASSERT_EQ(refreshes.size(), 2u);
  form->refreshStarted();
  form->refreshEnded();
  host.advance(kResumeRefreshDelayMs);
  EXPECT_EQ(refreshes.size(), 2u);

  // A refresh that ended before the delay ran out does not count as running.
  form->refreshStarted();
  host.resumeFromSleep();
  form->refreshEnded();
  host.advance(kResumeRefreshDelayMs);
  EXPECT_EQ(refreshes.size(), 3u);
}

TEST_F(DesktopLifeTest, NothingHappensOnceTheWidgetIsGone) {
  host.setWorkAreas({kPrimary});
  start();
  closeAndEnd();
  host.changeDisplays({{0, 0, 800, 560}});
  host.resumeFromSleep();
  host.advance(60000);
  EXPECT_TRUE(host.messageBoxes().empty());
}

}  // namespace
}  // namespace tw::widget::test
