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

#include "scene/raster/Snapshot.h"
#include "tests/app/RefreshFixture.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;
using weather::CurrentCity;
using weather::runningRefreshes;
using widget::kRefreshFailedText;

const std::string kTuesdayUtf8 = "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x8C";  // 星期二
const std::string kTuesdayGbk = "\xD0\xC7\xC6\xDA\xB6\xFE";

// "mm月dd日" in GBK.
std::string shownDate(const char* mmdd) {
  std::string s(mmdd);
  return s.substr(0, 2) + "\xD4\xC2" + s.substr(2, 2) + "\xC8\xD5";
}

TEST_F(RefreshWindowTest, ClickRefreshesAndTimer1RedrawsFromTheNewCache) {
  const std::string ok =
      okReply(forecastDocument(kHangzhouUtf8, 2010, 8, 10, kSunnyUtf8, kTuesdayUtf8));
  LoopbackServer forecast(Replies{reply(ok), reply(ok)});
  open(forecast.host());
  ASSERT_NE(el().city->text(), kHangzhouGbk);
  // The worker's own progress texts may arrive within the click's turn, so
  // the first one is read at the moment the worker starts.
  std::string firstText;
  form->startWorker = [this, &firstText](weather::RefreshSettings s) {
    firstText = el().weather_1->text();
    weather::startRefresh(host, form->refreshUi(), std::move(s));
  };

  clickRefresh();
  const int first = progressOf(firstText);
  EXPECT_GE(first, 5);
  EXPECT_LE(first, 49);
  finish();
  ASSERT_EQ(forecast.requests().size(), 1u);
  EXPECT_EQ(requestPath(forecast.requests()[0]), "/data/101210101.html");
  EXPECT_TRUE(el().btnRefresh->enabled());
  EXPECT_TRUE(form->Timer1.armed());
  EXPECT_TRUE(form->Timer2.armed());
  EXPECT_EQ(form->Timer2.interval(), 7200000u);
  EXPECT_GE(progressOf(el().weather_1->text()), 80);  // until the redraw
  EXPECT_EQ(CurrentCity(), kHangzhouGbk);

  host.advance(99);
  EXPECT_NE(el().city->text(), kHangzhouGbk);
  host.advance(1);
  EXPECT_FALSE(form->Timer1.armed());
  EXPECT_EQ(el().city->text(), kHangzhouGbk);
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
  const std::string ok = okReply(forecastDocument(kHangzhouUtf8, 2010, 8, 10, kSunnyUtf8));
  LoopbackServer forecast(Replies{reply(kNotFoundReply), reply(ok)});
  open(forecast.host());

  clickRefresh();
  finish();
  EXPECT_EQ(el().weather_1->text(), kRefreshFailedText);
  EXPECT_TRUE(el().btnRefresh->enabled());
  EXPECT_FALSE(form->Timer1.armed());
  EXPECT_EQ(form->Timer2.interval(), 30000u);

  host.advance(29999);
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_EQ(el().weather_1->text(), kRefreshFailedText);  // until the next refresh shows progress
  host.advance(1);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_GE(progressOf(el().weather_1->text()), 5);
  finish();
  EXPECT_EQ(forecast.requests().size(), 2u);
  // The first success puts Timer2 back to the interval.
  EXPECT_EQ(form->Timer2.interval(), 7200000u);
  host.advance(100);
  EXPECT_EQ(el().weather_1->text(), kSunnyGbk);
  EXPECT_EQ(el().city->text(), kHangzhouGbk);
  host.advance(7200000 - 101);
  EXPECT_EQ(starts.size(), 2u);
}

// While a refresh runs, its button is disabled and takes no click.
TEST_F(RefreshWindowTest, TheButtonIsDisabledWhileARefreshRuns) {
  ScriptedReply silent;
  silent.holdOpen = true;
  LoopbackServer forecast(Replies{silent});
  open(forecast.host());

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

  forecast.hangUp();
  finish();
  EXPECT_EQ(forecast.requests().size(), 1u);
  EXPECT_TRUE(el().btnRefresh->enabled());
  EXPECT_EQ(el().weather_1->text(), kRefreshFailedText);
}

// The window closes while its refresh still runs: the worker ends on its own
// and its effects find no window.
TEST_F(RefreshWindowTest, AWindowClosedDuringARefresh) {
  ScriptedReply slow = reply(okReply(forecastDocument(kHangzhouUtf8)));
  slow.dripSize = 64;
  slow.dripDelay = 10ms;
  LoopbackServer forecast(Replies{slow});
  open(forecast.host());
  clickRefresh();
  form.reset();
  finish();
  EXPECT_EQ(forecast.requests().size(), 1u);
  EXPECT_EQ(host.runningTimers(), 0u);
}

}  // namespace
}  // namespace tw::test
