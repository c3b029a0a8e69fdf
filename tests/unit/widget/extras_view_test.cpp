// The temperature now, the warning badge and the air-quality tag: how they
// look at 1 and 2 (reference images), and when each stops being shown, also
// with no refresh in between.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scene/Rectangle.h"
#include "scene/Text.h"
#include "tests/unit/widget/ReferenceImage.h"
#include "tests/unit/widget/WidgetFixture.h"

namespace tw::widget::test {
namespace {

constexpr Tolerance kExtrasTolerance{3, 0.002};
constexpr std::int64_t kClock = 1797400800;  // 2026-12-16 14:00 in Beijing

struct Warn {
  std::u32string title;
  const char* level;
  std::int64_t end;
};

// The parts' keys as a refresh writes them after the template cache's.
std::string cacheWith(bool now, bool air, const std::vector<Warn>& warnings, int aqi = 86) {
  std::string text;
  auto line = [&](const std::string& key, const std::string& value) {
    text += key + "=" + value + "\r\n";
  };
  if (now) {
    line("now_temp", "7");
    line("now_weather", gbk(U"阴"));
    line("now_time", std::to_string(kClock - 1200));
  }
  if (air) {
    line("air_aqi", std::to_string(aqi));
    line("air_category", gbk(aqi > 100 ? U"轻度污染" : U"良"));
    line("air_primary", "PM2.5");
    line("air_time", std::to_string(kClock - 1800));
  }
  if (!warnings.empty()) {
    int n = 0;
    for (const Warn& w : warnings) {
      std::string k = "warn" + std::to_string(++n) + "_";
      line(k + "title", gbk(w.title));
      line(k + "level", w.level);
      line(k + "sender", gbk(U"南京市气象台"));
      line(k + "start", std::to_string(kClock - 3600));
      line(k + "end", std::to_string(w.end));
      line(k + "text", gbk(U"预计6小时内降雨量将达50毫米以上，请注意防范。"));
    }
    line("warn_notice", "https://developer.qweather.com/attribution.html");
    line("warn_count", std::to_string(n));
  }
  return text;
}

// The widget at a screen scale on a scripted clock.
class ExtrasWidget {
 public:
  explicit ExtrasWidget(const std::string& extraKeys, float scale = 1) {
    host.setScale(scale);
    std::ifstream in(data.file("CacheInfo.ini"), std::ios::binary);
    std::ostringstream cache;
    cache << in.rdbuf() << extraKeys;
    in.close();
    data.write("CacheInfo.ini", cache.str());
    form = std::make_unique<TFormMain>(host, nullptr, WidgetSettings{data.path()}, Point{400, 200});
    form->today = [] { return core::Date{2026, 12, 16}; };
    form->clockSeconds = [this] { return clock; };
    form->startWorker = [](const weather::RefreshSettings&) {};
    form->loadIconMap();
    form->updateInfo();
    form->show();
    host.pump();
  }
  ~ExtrasWidget() { form.reset(); }
  platform::Bitmap render() {
    form->vxScene1().render();
    return static_cast<HeadlessWindow&>(form->window()).image();
  }
  // Time passes on the clock and for the timers alike.
  void pass(std::int64_t seconds) {
    clock += seconds;
    host.advance(static_cast<int>(seconds * 1000));
  }
  const ExtrasElements& x() const { return form->extrasElements(); }

  std::int64_t clock = kClock;
  DataFolder data;
  HeadlessUiHost host;
  std::unique_ptr<TFormMain> form;
};

const std::vector<Warn> kYellow{{U"暴雨黄色预警", "yellow", kClock + 6 * 3600}};
const std::vector<Warn> kThree{{U"道路结冰红色预警", "red", kClock + 600},
                               {U"大风蓝色预警", "blue", kClock + 3 * 3600},
                               {U"大雾黄色预警", "yellow", kClock + 1200}};

TEST(WidgetExtras, TW_NATIVE_FACES(ReferenceImagesAtOneAndTwo)) {
  struct Case {
    const char* name;
    float scale;
    bool now, air;
    std::vector<Warn> warnings;
    int aqi;
  };
  const Case cases[] = {
      {"widget-extras", 1, true, true, kYellow, 86},
      {"widget-extras-2x", 2, true, true, kYellow, 86},
      {"widget-extras-three", 1, true, true, kThree, 107},
      {"widget-extras-now", 1, true, false, {}, 86},
      {"widget-extras-air-2x", 2, false, true, {}, 107},
      {"widget-extras-warning-2x", 2, false, false, kThree, 86},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtrasWidget w(cacheWith(c.now, c.air, c.warnings, c.aqi), c.scale);
    expectMatchesReference(w.render(), c.name, kExtrasTolerance);
  }
}

TEST(WidgetExtras, WithoutThePartsNothingNewIsShownOrTimed) {
  ExtrasWidget w("");
  EXPECT_FALSE(w.x().now->visible());
  EXPECT_FALSE(w.x().airTag->visible());
  EXPECT_FALSE(w.x().warningBadge->visible());
  EXPECT_FALSE(w.form->TimerExtras.enabled());
}

TEST(WidgetExtras, TheMostSevereWarningLeadsWithTheCountAndEachLeavesAtItsEndWithoutARefresh) {
  ExtrasWidget w(cacheWith(true, true, kThree));
  struct Step {
    std::int64_t after;  // seconds from the previous step
    bool shown;
    std::u32string label;
    uint32_t colour;
  };
  const Step steps[] = {
      {0, true, U"道路结冰红色预警 等3条", warningColour("red")},
      {601, true, U"大雾黄色预警 等2条", warningColour("yellow")},  // red ended: yellow leads
      {600, true, U"大风蓝色预警", warningColour("blue")},          // yellow ended
      {3 * 3600, false, U"", 0},                                    // all ended
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.after);
    w.pass(s.after);
    ASSERT_EQ(w.x().warningBadge->visible(), s.shown);
    if (!s.shown) continue;
    EXPECT_EQ(w.x().warningText->text(), gbk(s.label));
    const platform::Bitmap image = w.render();
    // The badge's fill where it stands: its left end, clear of the text.
    const scene::PointF p = w.x().warningBadge->scenePosition();
    const uint32_t pixel =
        image.pixels[static_cast<int>(p.y + 12) * image.width + static_cast<int>(p.x + 4)];
    EXPECT_EQ(pixel | 0xFF000000, s.colour);
  }
  EXPECT_EQ(w.form->vxScene1().window().position().x, 400);  // no refresh, nothing moved
}

TEST(WidgetExtras, TheNowAndAirPartsHideWhenThreeHoursOld) {
  ExtrasWidget w(cacheWith(true, true, {}));
  EXPECT_TRUE(w.x().now->visible());
  EXPECT_EQ(w.x().now->text(), gbk(U"现在 7℃ 阴"));
  EXPECT_EQ(w.x().airText->text(), gbk(U"86 良"));
  w.pass(3 * 3600 - 1800 - 1);  // the air reading is 30 min old at the start
  EXPECT_TRUE(w.x().airTag->visible());
  w.pass(2);
  EXPECT_FALSE(w.x().airTag->visible());
  EXPECT_TRUE(w.x().now->visible());  // 20 min old at the start
  w.pass(600);
  EXPECT_FALSE(w.x().now->visible());
  EXPECT_FALSE(w.form->TimerExtras.enabled());
}

TEST(WidgetExtras, TheBadgesDetailsNameOfficeTimesTextAndTheProvidersNotice) {
  ExtrasWidget w(cacheWith(false, false, kYellow));
  const std::string hint = w.x().warningBadge->hint();
  for (const char32_t* part : {U"暴雨黄色预警", U"南京市气象台", U"12-16 13:00 至 12-16 20:00",
                               U"请注意防范", U"预警信息由和风天气提供"}) {
    SCOPED_TRACE(gbk(part));
    EXPECT_NE(hint.find(gbk(part)), std::string::npos);
  }
  EXPECT_NE(hint.find("developer.qweather.com/attribution.html"), std::string::npos);
}

TEST(WidgetExtras, AirTagColoursAreTheStandardsCategories) {
  const std::pair<int, uint32_t> cases[] = {{50, 0xFF00E400},  {51, 0xFFFFFF00},
                                            {150, 0xFFFF7E00}, {200, 0xFFFF0000},
                                            {300, 0xFF99004C}, {301, 0xFF7E0023}};
  for (const auto& [aqi, colour] : cases) {
    SCOPED_TRACE(aqi);
    EXPECT_EQ(aqiColour(aqi), colour);
  }
}

}  // namespace
}  // namespace tw::widget::test

namespace tw::widget::test {
namespace {

// A screen reader hears each warning in force with its end, and a warning
// once, when it first shows; the ones already told stay quiet.
TEST(WidgetExtras, EveryWarningIsNamedWithItsEndAndANewOneIsSpokenOnce) {
  ExtrasWidget w(cacheWith(false, false, kYellow));
  auto& window = static_cast<HeadlessWindow&>(w.form->window());
  auto alerts = [&] {
    int n = 0;
    for (const auto& e : window.accessibleEvents())
      n += e.event == platform::AccessibleEvent::Alert &&
           e.node == w.x().warningText->accessibleId();
    return n;
  };
  const std::string tree = platform::headless::formatTree(window.accessibleTree());
  EXPECT_NE(tree.find("  StaticText \"暴雨黄色预警，至 12-16 20:00\" [focusable]\n"),
            std::string::npos)
      << tree;
  EXPECT_EQ(alerts(), 1);
  window.clearAccessibleEvents();
  w.form->showExtras();  // the same warning again: nothing to say
  EXPECT_EQ(alerts(), 0);
}

}  // namespace
}  // namespace tw::widget::test

namespace tw::widget::test {
namespace {

// The hotkey's keyboard reads the forecast one stop at a time in the order it
// is drawn (the warning badge on the panel's top edge, the band with the
// temperature now and the air quality, the days), then the strip's buttons
// top to bottom; the arrows step as Tab does. Today names the window.
TEST(WidgetExtras, TheKeyboardReadsTheForecastInScreenOrderThenTheStrip) {
  ExtrasWidget w(cacheWith(true, true, kYellow));
  auto& window = static_cast<HeadlessWindow&>(w.form->window());
  scene::Scene& s = w.form->vxScene1();
  const std::string tree = platform::headless::formatTree(window.accessibleTree());
  EXPECT_EQ(tree.substr(0, tree.find('\n')).rfind("Window \"", 0), 0u) << tree;
  EXPECT_NE(tree.find(" 今天 "), std::string::npos) << tree;
  window.clearAccessibleEvents();
  w.form->takeKeyboard();
  auto spoken = [&] {
    const auto d = s.describe(s.accessibleFocus());
    return d ? platform::gbkToUnicode(d->name) : U"(nothing)";
  };
  std::vector<std::u32string> round;
  for (int i = 0; i < 10; ++i) {
    round.push_back(spoken());
    w.host.key(platform::Key::Tab);
  }
  ASSERT_EQ(round.size(), 10u);
  EXPECT_EQ(round[0], U"暴雨黄色预警，至 12-16 20:00");
  EXPECT_EQ(round[1], U"现在 7℃ 阴");
  EXPECT_EQ(round[2], U"空气质量指数 86 良");
  for (int i = 3; i < 6; ++i) EXPECT_NE(round[i].find(U"月"), std::u32string::npos) << i;
  EXPECT_EQ(std::vector<std::u32string>(round.begin() + 6, round.end()),
            (std::vector<std::u32string>{U"关闭", U"刷新", U"设置", U"关于"}));
  EXPECT_EQ(spoken(), round[0]) << "round again";
  // Each stop told a focus change as the focus reached it.
  int focusEvents = 0;
  for (const auto& e : window.accessibleEvents())
    focusEvents += e.event == platform::AccessibleEvent::Focus;
  EXPECT_EQ(focusEvents, 11);
  w.host.key(platform::Key::Down);
  EXPECT_EQ(spoken(), round[1]);
  w.host.key(platform::Key::Up);
  w.host.key(platform::Key::Left);
  EXPECT_EQ(spoken(), U"关于");
}

}  // namespace
}  // namespace tw::widget::test
