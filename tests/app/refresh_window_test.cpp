// Refreshes through the real widget window on the headless desktop: a click
// on btnRefresh, the worker against loopback services, Timer1's redraw 100 ms
// later from the new cache, and Timer2 re-arming by itself.
//
// TW_REFRESH_SNAPSHOT=<file.png> writes the window after the redraw, to look at.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Settings.h"
#include "scene/GlyphCheckBox.h"
#include "scene/Text.h"
#include "scene/raster/Snapshot.h"
#include "tests/unit/weather/LoopbackServer.h"
#include "tests/unit/weather/RefreshFixtures.h"
#include "tests/unit/widget/WidgetFixture.h"
#include "weather/Refresh.h"
#include "widget/UnitMain.h"

namespace tw::weather {
namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::headless::HeadlessUiHost;
using Replies = std::vector<test::ScriptedReply>;

test::ScriptedReply reply(std::string bytes) {
  test::ScriptedReply r;
  r.bytes = std::move(bytes);
  return r;
}

const std::string kUpdating = "\xB8\xFC\xD0\xC2\xD6\xD0";  // 更新中
const std::string kSunnyUtf8 = "\xE6\x99\xB4";             // 晴
const std::string kSunnyGbk = "\xC7\xE7";
const std::string kTuesdayUtf8 = "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x8C";  // 星期二
const std::string kTuesdayGbk = "\xD0\xC7\xC6\xDA\xB6\xFE";

int progressOf(const std::string& text) {
  if (!text.starts_with(kUpdating) || !text.ends_with("%...")) return -1;
  return std::atoi(text.substr(kUpdating.size()).c_str());
}

// "mm月dd日" in GBK.
std::string shownDate(const char* mmdd) {
  std::string s(mmdd);
  return s.substr(0, 2) + "\xD4\xC2" + s.substr(2, 2) + "\xC8\xD5";
}

// The widget window over an installed data folder that names 杭州, shown at
// (400, 200) on a fixed "today", with its refreshes going to the given services.
class RefreshWindowTest : public ::testing::Test {
 protected:
  void open(const std::string& forecastHost, const std::string& locationHost = test::deadHost()) {
    core::Settings settings(data.path());
    settings.writeCity(test::kHangzhouGbk);
    settings.writeInterval("120");
    form = std::make_unique<widget::TFormMain>(
        host, nullptr, widget::WidgetSettings{data.path(), forecastHost, locationHost},
        Point{400, 200});
    form->today = [] { return core::Date{2026, 12, 16}; };
    form->loadIconMap();
    form->updateInfo();
    form->show();
    host.pump();
  }

  ~RefreshWindowTest() override { form.reset(); }

  const widget::MainElements& el() const { return form->elements(); }
  platform::headless::HeadlessWindow& window() {
    return static_cast<platform::headless::HeadlessWindow&>(form->window());
  }
  void clickRefresh() {
    host.movePointer(window(), {275, 90});
    host.click(window(), {275, 90});
  }
  void finish() { ASSERT_TRUE(test::waitForRefreshes(host)); }

  widget::test::DataFolder data;
  HeadlessUiHost host;
  std::unique_ptr<widget::TFormMain> form;
};

TEST_F(RefreshWindowTest, ClickRefreshesAndTimer1RedrawsFromTheNewCache) {
  const std::string ok = test::okReply(
      test::forecastDocument(test::kHangzhouUtf8, 2010, 8, 10, kSunnyUtf8, kTuesdayUtf8));
  test::LoopbackServer forecast(Replies{reply(ok), reply(ok)});
  open(forecast.host());
  ASSERT_NE(el().city->text(), test::kHangzhouGbk);
  // The worker's own progress texts may arrive within the click's turn, so
  // the first one is read at the moment the worker starts.
  std::string firstText;
  form->startWorker = [this, &firstText](RefreshSettings s) {
    firstText = el().weather_1->text();
    startRefresh(host, form->refreshUi(), std::move(s));
  };

  clickRefresh();
  const int first = progressOf(firstText);
  EXPECT_GE(first, 5);
  EXPECT_LE(first, 49);
  finish();
  ASSERT_EQ(forecast.requests().size(), 1u);
  EXPECT_EQ(test::requestPath(forecast.requests()[0]), "/data/101210101.html");
  EXPECT_TRUE(el().btnRefresh->enabled());
  EXPECT_TRUE(form->Timer1.armed());
  EXPECT_TRUE(form->Timer2.armed());
  EXPECT_EQ(form->Timer2.interval(), 7200000u);
  EXPECT_GE(progressOf(el().weather_1->text()), 80);  // until the redraw
  EXPECT_EQ(CurrentCity(), test::kHangzhouGbk);

  host.advance(99);
  EXPECT_NE(el().city->text(), test::kHangzhouGbk);
  host.advance(1);
  EXPECT_FALSE(form->Timer1.armed());
  EXPECT_EQ(el().city->text(), test::kHangzhouGbk);
  EXPECT_EQ(el().weather_1->text(), kSunnyGbk);
  EXPECT_EQ(el().date_1->text(), shownDate("0810") + " " + kTuesdayGbk);
  EXPECT_EQ(el().dates[0]->text(), shownDate("0811"));
  EXPECT_EQ(el().dates[2]->text(), shownDate("0813"));
  EXPECT_EQ(el().winDu_1->text(), "29\xA1\xE6~19\xA1\xE6");
  EXPECT_TRUE(host.messageBoxes().empty());
  host.advance(1000);  // let the strip's fade settle before a picture is taken
  if (const char* png = std::getenv("TW_REFRESH_SNAPSHOT")) raster::writePng(window().image(), png);

  // Timer2 re-arms by itself: interval minutes after the success, the next refresh.
  host.advance(7200000 - 1100 - 1);
  EXPECT_EQ(forecast.requests().size(), 1u);
  host.advance(1);
  EXPECT_GE(progressOf(el().weather_1->text()), 5);
  finish();
  EXPECT_EQ(forecast.requests().size(), 2u);
  EXPECT_TRUE(form->Timer2.armed());
  EXPECT_EQ(form->Timer2.interval(), 7200000u);
}

TEST_F(RefreshWindowTest, FailureShowsItsTextAndRetriesIn30s) {
  const std::string ok =
      test::okReply(test::forecastDocument(test::kHangzhouUtf8, 2010, 8, 10, kSunnyUtf8));
  test::LoopbackServer forecast(Replies{reply(test::kNotFoundReply), reply(ok)});
  open(forecast.host());

  clickRefresh();
  finish();
  EXPECT_EQ(el().weather_1->text(), kRefreshFailedText);
  EXPECT_TRUE(el().btnRefresh->enabled());
  EXPECT_FALSE(form->Timer1.armed());
  EXPECT_EQ(form->Timer2.interval(), 30000u);

  host.advance(30000);
  finish();
  EXPECT_EQ(forecast.requests().size(), 2u);
  EXPECT_EQ(form->Timer2.interval(), 7200000u);
  host.advance(100);
  EXPECT_EQ(el().weather_1->text(), kSunnyGbk);
  EXPECT_EQ(el().city->text(), test::kHangzhouGbk);
}

// While a refresh runs, its button is disabled and takes no click.
TEST_F(RefreshWindowTest, TheButtonIsDisabledWhileARefreshRuns) {
  test::ScriptedReply silent;
  silent.holdOpen = true;
  test::LoopbackServer forecast(Replies{silent});
  open(forecast.host());
  // The program's time limits are long; this test needs its failure soon.
  form->startWorker = [this](RefreshSettings s) {
    s.http.receiveTimeout = 1500ms;
    startRefresh(host, form->refreshUi(), std::move(s));
  };

  clickRefresh();
  auto giveUp = std::chrono::steady_clock::now() + 30s;
  // Wait until the worker hangs in the forecast request: its last progress
  // text before that (50 to 79) is shown and nothing more comes meanwhile.
  while ((el().btnRefresh->enabled() || progressOf(el().weather_1->text()) < 50) &&
         std::chrono::steady_clock::now() < giveUp) {
    host.pump();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(el().btnRefresh->enabled());
  EXPECT_EQ(runningRefreshes(), 1);
  EXPECT_FALSE(form->Timer2.armed());
  const std::string during = el().weather_1->text();
  host.movePointer(window(), {276, 90});
  host.click(window(), {276, 90});
  EXPECT_EQ(el().weather_1->text(), during);

  finish();
  EXPECT_EQ(forecast.requests().size(), 1u);
  EXPECT_TRUE(el().btnRefresh->enabled());
  EXPECT_EQ(el().weather_1->text(), kRefreshFailedText);
}

// The window closes while its refresh still runs: the worker ends on its own
// and its effects find no window.
TEST_F(RefreshWindowTest, AWindowClosedDuringARefresh) {
  test::ScriptedReply slow = reply(test::okReply(test::forecastDocument(test::kHangzhouUtf8)));
  slow.dripSize = 64;
  slow.dripDelay = 10ms;
  test::LoopbackServer forecast(Replies{slow});
  open(forecast.host());
  clickRefresh();
  form.reset();
  finish();
  EXPECT_EQ(forecast.requests().size(), 1u);
  EXPECT_EQ(host.runningTimers(), 0u);
}

}  // namespace
}  // namespace tw::weather
