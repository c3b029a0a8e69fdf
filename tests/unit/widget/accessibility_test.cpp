// The widget as a screen reader finds it: one text for today and one for
// each day of the outlook, the strip's buttons usable while faded out, and
// only the refreshes the user asked for spoken.
#include <gtest/gtest.h>

#include "WidgetFixture.h"
#include "core/IniFile.h"
#include "scene/GlyphCheckBox.h"
#include "scene/Rectangle.h"
#include "scene/Text.h"
#include "widget/RefreshSchedule.h"

namespace tw::widget::test {
namespace {

using platform::AccessibleEvent;
using platform::headless::formatTree;
using platform::headless::RecordedEvent;

class WidgetAccessibilityTest : public WidgetTest {
 protected:
  std::string tree() { return formatTree(window().accessibleTree()); }
  int count(AccessibleEvent event, const scene::Element& e) {
    int n = 0;
    for (const RecordedEvent& r : window().accessibleEvents())
      n += r.event == event && r.node == e.accessibleId();
    return n;
  }
  // A refresh that succeeds, and the redraw Timer1 makes of it.
  void succeed() {
    form->refreshStarted();
    form->refreshSucceeded(120);
    form->refreshEnded();
    host.advance(kRedrawDelayMs + 10);
  }
};

TEST_F(WidgetAccessibilityTest, TodayAndEachDayAreOneTextAndTheStripHasFourButtons) {
  // Before a forecast the window has the program's title.
  EXPECT_EQ(tree().substr(0, tree().find('\n')), "Window \"岚鹊 - 天气预报\"");
  showUpdated();
  // Then today names it; the days are read-only stops, the strip's buttons
  // follow in their order on screen.
  EXPECT_EQ(tree(),
            "Window \"北京 今天 多云转晴 31℃~23℃\"\n"
            "  StaticText \"北京 今天 多云转晴 31℃~23℃\"\n"
            "  StaticText \"08月11日 晴转阴 31℃~23℃\" [focusable]\n"
            "  StaticText \"08月12日 阴转多云 29℃~23℃\" [focusable]\n"
            "  StaticText \"08月13日 多云 30℃~23℃\" [focusable]\n"
            "  PushButton \"关闭\" [focusable offscreen]\n"
            "  PushButton \"刷新\" [focusable offscreen]\n"
            "  PushButton \"设置\" [focusable offscreen]\n"
            "  PushButton \"关于\" [focusable offscreen]\n");
}

TEST_F(WidgetAccessibilityTest, TheRefreshButtonWorksForAClientWhileTheStripIsFadedOut) {
  showUpdated();
  ASSERT_FALSE(el().Tiptools->visible());
  EXPECT_TRUE(form->vxScene1().doAccessibleAction(el().btnRefresh->accessibleId()));
  host.pump();
  EXPECT_EQ(refreshes.size(), 1u);
}

TEST_F(WidgetAccessibilityTest, OnlyARefreshTheUserAskedForIsSpoken) {
  showUpdated();
  core::IniFile cache(data.path() + "CacheInfo.ini");

  // A timed refresh renames today silently.
  cache.writeString("INFO", "city", gbk(U"上海"));
  window().clearAccessibleEvents();
  form->Timer2Timer();
  succeed();
  EXPECT_EQ(count(AccessibleEvent::NameChange, *el().city), 1);
  EXPECT_EQ(count(AccessibleEvent::LiveRegionChange, *el().city), 0);

  // The refresh button's is spoken once it has drawn.
  cache.writeString("INFO", "city", gbk(U"广州"));
  window().clearAccessibleEvents();
  form->btnRefreshClick();
  succeed();
  EXPECT_EQ(count(AccessibleEvent::NameChange, *el().city), 1);
  EXPECT_EQ(count(AccessibleEvent::LiveRegionChange, *el().city), 1);
  EXPECT_NE(tree().find("广州 今天"), std::string::npos);
}

TEST_F(WidgetAccessibilityTest, TheFailureLineIsATextOfItsOwnUntilTheNextRefreshStarts) {
  showUpdated();
  form->btnRefreshClick();
  form->refreshStarted();
  form->refreshFailed();
  form->refreshEnded();
  const std::string failed = formatTree(window().accessibleTree());
  EXPECT_NE(failed.find("  StaticText \"失败,30秒后重试...\" [focusable]\n"), std::string::npos)
      << failed;
  EXPECT_EQ(count(AccessibleEvent::LiveRegionChange, *el().weather_1), 1);
  form->Timer2Timer();
  EXPECT_EQ(tree().find("失败"), std::string::npos);
  // Today keeps the forecast it had.
  EXPECT_NE(tree().find("北京 今天 多云转晴"), std::string::npos);
}

}  // namespace
}  // namespace tw::widget::test
