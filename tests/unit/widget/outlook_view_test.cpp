// The next hours on the widget: the line's tag as time passes (no refresh),
// the 24-hour outlook's flyout opened by the pointer, the keyboard and the
// actions' menu and closed by Escape, a press elsewhere and the pointer
// leaving; its window made only while shown, its accessible names, and how
// it looks (reference images) on a dry, a rainy and a snowy day.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scene/PopupMenu.h"
#include "scene/Rectangle.h"
#include "scene/Text.h"
#include "scene/raster/Canvas.h"
#include "tests/support/SourceDir.h"
#include "tests/unit/widget/ReferenceImage.h"
#include "tests/unit/widget/WidgetFixture.h"

namespace tw::widget::test::outlook_view_test {
namespace {

constexpr Tolerance kOutlookTolerance{3, 0.002};
constexpr std::int64_t kClock = 1797400800;  // 2026-12-16 14:00 in Beijing

std::string fixture(const std::string& day) {
  std::ifstream in(std::string(tw::test::sourceDir()) + "/tests/unit/widget/fixtures/next-hours/" +
                       day + "/NextHours.ini",
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The widget on a scripted clock with a NextHours.ini (none when empty).
class HoursWidget {
 public:
  explicit HoursWidget(const std::string& nextHours, float scale = 1) {
    host.setScale(scale);
    host.setWorkAreas({{0, 0, 1920, 1080}});
    if (!nextHours.empty()) data.write("NextHours.ini", nextHours);
    form = std::make_unique<TFormMain>(host, nullptr, WidgetSettings{data.path()}, Point{400, 200});
    form->today = [] { return core::Date{2026, 12, 16}; };
    form->clockSeconds = [this] { return clock; };
    form->startWorker = [](const weather::RefreshSettings&) {};
    form->loadIconMap();
    form->updateInfo();
    form->show();
    host.pump();
  }
  ~HoursWidget() { form.reset(); }
  void pass(std::int64_t seconds) {
    clock += seconds;
    host.advance(static_cast<int>(seconds * 1000));
  }
  NextHoursPart& part() { return form->nextHours(); }
  HeadlessWindow& window() { return static_cast<HeadlessWindow&>(form->window()); }
  HeadlessWindow* flyoutWindow() {
    auto* f = part().outlook();
    return f && f->isOpen() ? static_cast<HeadlessWindow*>(&f->scene().window()) : nullptr;
  }
  size_t windowCount() const { return host.windows().size(); }
  // A point of an element, in the widget's client device pixels.
  Point centreOf(const scene::Element& e) {
    const scene::PointF p = e.scenePosition();
    const float s = form->window().scale();
    return {static_cast<int>((p.x + e.width() / 2) * s),
            static_cast<int>((p.y + e.height() / 2) * s)};
  }
  platform::Bitmap render() {
    form->vxScene1().render();
    return window().image();
  }

  std::int64_t clock = kClock;
  DataFolder data;
  HeadlessUiHost host;
  std::unique_ptr<TFormMain> form;
};

TEST(NextHoursView, WithoutTheFileNothingIsShownOrTimed) {
  HoursWidget w("");
  EXPECT_FALSE(w.part().lineTag()->visible());
  EXPECT_FALSE(w.part().opener()->visible());
  EXPECT_FALSE(w.part().timer.enabled());
  EXPECT_FALSE(w.part().outlookAvailable());
  // A dry day shows no line and waits for nothing, but has its outlook.
  HoursWidget dry(fixture("dry"));
  EXPECT_FALSE(dry.part().lineTag()->visible());
  EXPECT_FALSE(dry.part().timer.enabled());
  EXPECT_TRUE(dry.part().opener()->visible());
}

TEST(NextHoursView, TheLineCountsDownByTheClockAndGoesWhenTheDataIsOld) {
  HoursWidget w(fixture("rain"));
  ASSERT_TRUE(w.part().lineTag()->visible());
  EXPECT_EQ(w.part().lineText()->text(), gbk(U"25分钟后有小雨"));
  w.pass(10 * 60);
  EXPECT_EQ(w.part().lineText()->text(), gbk(U"15分钟后有小雨"));
  w.pass(15 * 60);  // 14:25: it rains, until the data's end
  EXPECT_EQ(w.part().lineText()->text(), gbk(U"小雨将持续1小时以上"));
  // The minute data (from 13:55) is more than 30 minutes old; the hours speak instead.
  w.pass(1);
  EXPECT_EQ(w.part().lineText()->text(), gbk(U"15时起可能有小雨"));
}

TEST(NextHoursView, TheTagStaysInsideTheWindowAndHoldsItsTextAtEveryScale) {
  for (float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
    for (const char* day : {"rain", "snow"}) {
      SCOPED_TRACE(std::string(day) + " at " + std::to_string(scale));
      HoursWidget w(fixture(day), scale);
      const scene::Rectangle& tag = *w.part().lineTag();
      ASSERT_TRUE(tag.visible());
      const scene::PointF p = tag.scenePosition();
      EXPECT_GE(p.x, 0);
      EXPECT_LE(p.x + tag.width(), kFormWidth);
      EXPECT_LE(p.y + tag.height(), kFormHeight);
      // Measured as drawn at this scale, the text fits its tag with room.
      platform::Bitmap scratch(8, 8);
      raster::Canvas canvas(scratch, scene::sharedTextEngine(), scale);
      const scene::PointF size = canvas.measureText(
          platform::gbkToUnicode(w.part().lineText()->text()), w.part().lineText()->style().font);
      EXPECT_LE(size.x + 4, tag.width());
      EXPECT_LE(size.y, tag.height());
    }
  }
}

TEST(NextHoursView, TheFlyoutOpensByPointerKeyboardAndMenuAndItsWindowGoesWithIt) {
  HoursWidget w(fixture("rain"));
  const size_t windowsAtRest = w.windowCount();
  // By the pointer: a click on the tag; a press on the widget closes it.
  w.host.click(w.window(), w.centreOf(*w.part().lineTag()));
  w.host.pump();
  ASSERT_NE(w.flyoutWindow(), nullptr);
  EXPECT_TRUE(w.flyoutWindow()->visible());
  EXPECT_EQ(w.windowCount(), windowsAtRest + 1);
  w.host.click(w.window(), {150, 60});
  w.host.pump();
  EXPECT_EQ(w.flyoutWindow(), nullptr);
  EXPECT_EQ(w.windowCount(), windowsAtRest);

  // By the keyboard: the outlook's button is among the widget's stops, after
  // the forecast's and the strip's; Escape closes.
  w.form->takeKeyboard();
  for (int i = 0; i < 20 && w.form->vxScene1().focused() != w.part().opener(); ++i)
    w.host.key(platform::Key::Tab);
  ASSERT_EQ(w.form->vxScene1().focused(), w.part().opener());
  w.host.key(platform::Key::Enter);
  w.host.pump();
  ASSERT_NE(w.flyoutWindow(), nullptr);
  w.host.key(platform::Key::Escape);
  w.host.pump();
  EXPECT_EQ(w.flyoutWindow(), nullptr);
  EXPECT_EQ(w.windowCount(), windowsAtRest);

  // From the actions' menu, its last item.
  w.host.key(platform::Key::F10, true);
  w.host.key(platform::Key::Up);
  w.host.key(platform::Key::Enter);
  w.host.pump();
  ASSERT_NE(w.flyoutWindow(), nullptr);
  // The keyboard going to another program closes it too.
  w.host.deactivate();
  w.host.pump();
  EXPECT_EQ(w.flyoutWindow(), nullptr);
  EXPECT_EQ(w.windowCount(), windowsAtRest);
}

TEST(NextHoursView, ThePointerLeavingClosesTheFlyout) {
  HoursWidget w(fixture("rain"));
  w.host.click(w.window(), w.centreOf(*w.part().lineTag()));
  ASSERT_NE(w.flyoutWindow(), nullptr);
  // Over to the flyout: it stays; off it onto the desktop: it goes.
  HeadlessWindow& f = *w.flyoutWindow();
  w.host.movePointer(f, {100, 100});
  w.host.advance(1000);
  ASSERT_NE(w.flyoutWindow(), nullptr);
  w.host.movePointer({1900, 1000});
  w.host.pump();
  EXPECT_EQ(w.flyoutWindow(), nullptr);
  // Opened and left from the widget without going over: it goes a moment later.
  w.host.click(w.window(), w.centreOf(*w.part().lineTag()));
  ASSERT_NE(w.flyoutWindow(), nullptr);
  w.host.movePointer({1900, 1000});
  w.host.advance(OutlookFlyout::kLeaveGraceMs + 100);
  EXPECT_EQ(w.flyoutWindow(), nullptr);
}

TEST(NextHoursView, TheFlyoutsAccessibleSummaryAndHours) {
  HoursWidget w(fixture("rain"));
  w.part().openOutlook();
  ASSERT_NE(w.flyoutWindow(), nullptr);
  scene::Scene& s = w.part().outlook()->scene();
  const auto root = s.describe(s.accessibleRoot());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, gbk(U"未来24小时 最高9℃ 14时 最低4℃ 3时 15时起有小雨"));
  const auto items = s.accessibleChildren(s.accessibleRoot());
  ASSERT_EQ(items.size(), 24u);
  const auto second = s.describe(items[1]);
  EXPECT_EQ(second->role, platform::AccessibleRole::ListItem);
  EXPECT_EQ(second->name, gbk(U"15时 小雨 9℃ 降水概率70%"));
  // An hour later the hour that ended is gone from it.
  w.pass(3600);
  ASSERT_NE(w.flyoutWindow(), nullptr);
  scene::Scene& later = w.part().outlook()->scene();
  const auto laterItems = later.accessibleChildren(later.accessibleRoot());
  ASSERT_EQ(laterItems.size(), 23u);
  EXPECT_EQ(later.describe(laterItems[0])->name, gbk(U"15时 小雨 9℃ 降水概率70%"));
}

TEST(NextHoursView, TW_NATIVE_FACES(ReferenceImagesOfTheFlyoutAndTheLine)) {
  struct Case {
    const char* name;
    const char* day;
    float scale;
    bool flyout;
    bool highContrast;
  };
  const Case cases[] = {
      {"outlook-dry", "dry", 1, true, false},
      {"outlook-dry-2x", "dry", 2, true, false},
      {"outlook-rain", "rain", 1, true, false},
      {"outlook-rain-2x", "rain", 2, true, false},
      {"outlook-snow", "snow", 1, true, false},
      {"outlook-snow-2x", "snow", 2, true, false},
      {"outlook-rain-1.25x", "rain", 1.25f, true, false},
      {"outlook-rain-1.5x", "rain", 1.5f, true, false},
      {"outlook-rain-contrast", "rain", 1, true, true},
      {"widget-line-rain", "rain", 1, false, false},
      {"widget-line-snow-2x", "snow", 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoursWidget w(fixture(c.day), c.scale);
    if (c.highContrast) {
      platform::Appearance look;
      look.highContrast = true;
      w.host.setAppearance(look);
      w.host.pump();
    }
    if (!c.flyout) {
      expectMatchesReference(w.render(), c.name, kOutlookTolerance);
      continue;
    }
    w.part().openOutlook();
    ASSERT_NE(w.flyoutWindow(), nullptr);
    expectMatchesReference(w.part().outlook()->scene().image(), c.name, kOutlookTolerance);
  }
}

}  // namespace
}  // namespace tw::widget::test::outlook_view_test
