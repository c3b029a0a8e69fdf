// The refresh schedule on the headless desktop's virtual clock: a small form
// that owns Timer1 and Timer2 as scene timers and acts on the worker's effects
// exactly as the widget window does, so the timer rules (arming an armed
// timer or giving it its own period changes nothing, a new period restarts
// the countdown, a period of 0 never fires) meet the worker's order of effects.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/IniFile.h"
#include "platform/headless/HeadlessUiHost.h"
#include "scene/Timer.h"
#include "tests/unit/weather/LoopbackServer.h"
#include "tests/unit/weather/RefreshFixtures.h"
#include "tests/unit/weather/TempFolder.h"
#include "weather/Refresh.h"

namespace tw::weather {
namespace {

using namespace std::chrono_literals;
using Replies = std::vector<test::ScriptedReply>;

test::ScriptedReply reply(std::string bytes) {
  test::ScriptedReply r;
  r.bytes = std::move(bytes);
  return r;
}

// Holds the connection open without a byte: the refresh waits for its time limit.
test::ScriptedReply silence() {
  test::ScriptedReply r;
  r.holdOpen = true;
  return r;
}

int progressOf(const std::string& text) {
  const std::string updating = "\xB8\xFC\xD0\xC2\xD6\xD0";
  if (text.rfind(updating, 0) != 0 || text.size() < updating.size() + 5) return -1;
  return std::atoi(text.substr(updating.size()).c_str());
}

// The window's side of the schedule, as the widget builds it.
class ScheduleForm final : public RefreshUi {
 public:
  ScheduleForm(platform::UiHost& host, RefreshSettings settings)
      : host_(host),
        settings_(std::move(settings)),
        Timer1(host, 100, false),
        Timer2(host, 0, false) {
    Timer1.setOnTimer([this] {
      Timer1.setEnabled(false);
      ++redraws;
      weather1 =
          core::IniFile(settings_.dataFolder + "CacheInfo.ini").readString("INFO", "weather_1", "");
    });
    Timer2.setOnTimer([this] { RefreshInfo(); });
  }

  void RefreshInfo() {
    starts.push_back(host_.nowMs());
    weather1 = progressText(drawProgress(5, 49));
    startRefresh(host_, self, settings_);
  }

  void setRefreshEnabled(bool enabled) override { refreshEnabled = enabled; }
  void disarmRefreshTimer() override { Timer2.setEnabled(false); }
  void armRefreshTimer(uint32_t periodMs) override {
    Timer2.setInterval(periodMs);
    Timer2.setEnabled(true);
  }
  void armRedrawTimer() override { Timer1.setEnabled(true); }
  void setWeatherText(const std::string& gbk) override { weather1 = gbk; }

  bool timer2Armed() const { return Timer2.armed(); }

  std::weak_ptr<RefreshUi> self;
  bool refreshEnabled = true;
  std::string weather1;
  int redraws = 0;
  std::vector<int64_t> starts;  // virtual times at which refreshes started

 private:
  platform::UiHost& host_;
  RefreshSettings settings_;

 public:
  scene::Timer Timer1;
  scene::Timer Timer2;
};

class RefreshScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override { writeConfig("120"); }

  void writeConfig(const std::string& interval) const {
    test::writeFile(folder.file("weatherConfig.ini"),
                    test::configText(test::kHangzhouGbk, interval));
    test::writeFile(folder.file("CacheInfo.ini"), test::oldCacheText());
  }

  std::shared_ptr<ScheduleForm> makeForm(const std::string& forecastHost) {
    auto form = std::make_shared<ScheduleForm>(
        host, test::refreshSettings(folder.file(""), forecastHost, test::deadHost()));
    form->self = form;
    return form;
  }

  void finish() { ASSERT_TRUE(test::waitForRefreshes(host)); }

  test::TempFolder folder;
  platform::headless::HeadlessUiHost host;
};

TEST_F(RefreshScheduleTest, SuccessRedrawsAfter100msAndRefreshesAfterInterval) {
  writeConfig("5");
  const std::string ok = test::okReply(test::forecastDocument(test::kHangzhouUtf8));
  test::LoopbackServer server(Replies{reply(ok), reply(ok)});
  auto form = makeForm(server.host());

  form->RefreshInfo();
  int first = progressOf(form->weather1);
  EXPECT_GE(first, 5);
  EXPECT_LE(first, 49);
  finish();
  EXPECT_TRUE(form->refreshEnabled);
  EXPECT_EQ(form->Timer2.interval(), 300000u);
  EXPECT_TRUE(form->timer2Armed());
  EXPECT_GE(progressOf(form->weather1), 80);  // the last progress text until the redraw

  host.advance(99);
  EXPECT_EQ(form->redraws, 0);
  host.advance(1);
  EXPECT_EQ(form->redraws, 1);
  EXPECT_EQ(form->weather1, "s1");
  EXPECT_FALSE(form->Timer1.armed());
  host.advance(300000 - 100 - 1);
  EXPECT_EQ(form->starts.size(), 1u);
  EXPECT_EQ(form->redraws, 1);  // one redraw per arming
  host.advance(1);
  ASSERT_EQ(form->starts.size(), 2u);
  EXPECT_EQ(form->starts[1], 300000);
  finish();
  EXPECT_TRUE(form->timer2Armed());
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RefreshScheduleTest, FailureRetriesAfter30sOnceThenInterval) {
  const std::string ok = test::okReply(test::forecastDocument(test::kHangzhouUtf8));
  test::LoopbackServer server(Replies{reply(test::kNotFoundReply), reply(ok)});
  auto form = makeForm(server.host());

  form->RefreshInfo();
  finish();
  EXPECT_EQ(form->weather1, kRefreshFailedText);
  EXPECT_EQ(form->Timer2.interval(), 30000u);
  EXPECT_TRUE(form->refreshEnabled);
  EXPECT_FALSE(form->Timer1.armed());

  host.advance(29999);
  EXPECT_EQ(form->starts.size(), 1u);
  EXPECT_EQ(form->weather1, kRefreshFailedText);  // until the next refresh shows progress
  host.advance(1);
  ASSERT_EQ(form->starts.size(), 2u);
  EXPECT_GE(progressOf(form->weather1), 5);
  finish();
  EXPECT_EQ(form->Timer2.interval(), 7200000u);
  host.advance(100);
  EXPECT_EQ(form->redraws, 1);
  EXPECT_EQ(form->weather1, "s1");
  host.advance(7200000 - 101);
  EXPECT_EQ(form->starts.size(), 2u);
}

// interval "0": no refresh comes by itself, but a click still starts one.
TEST_F(RefreshScheduleTest, IntervalZeroNeverRefreshesByItself) {
  writeConfig("0");
  const std::string ok = test::okReply(test::forecastDocument(test::kHangzhouUtf8));
  test::LoopbackServer server(Replies{reply(ok), reply(ok)});
  auto form = makeForm(server.host());
  form->RefreshInfo();
  finish();
  EXPECT_EQ(form->Timer2.interval(), 0u);
  EXPECT_FALSE(form->timer2Armed());
  host.advance(int64_t{30} * 24 * 3600 * 1000);
  EXPECT_EQ(form->starts.size(), 1u);
  EXPECT_EQ(form->redraws, 1);
  form->RefreshInfo();
  finish();
  EXPECT_EQ(server.requests().size(), 2u);
}

// interval "abc": the forecast is stored, yet each refresh fails, every 30 s.
TEST_F(RefreshScheduleTest, IntervalNotANumberRetriesEvery30s) {
  writeConfig("abc");
  const std::string ok = test::okReply(test::forecastDocument(test::kHangzhouUtf8));
  test::LoopbackServer server(Replies{reply(ok), reply(ok), reply(ok)});
  auto form = makeForm(server.host());
  form->RefreshInfo();
  for (int retry = 1; retry <= 2; ++retry) {
    SCOPED_TRACE(retry);
    finish();
    EXPECT_EQ(form->weather1, kRefreshFailedText);
    EXPECT_EQ(core::IniFile(folder.file("CacheInfo.ini")).readString("INFO", "weather_1", ""),
              "s1");
    host.advance(30000);
    EXPECT_EQ(form->starts.size(), static_cast<size_t>(retry + 1));
  }
  finish();
  EXPECT_EQ(form->redraws, 0);
}

// The timer rules as a second refresh meets them: the same period on the
// armed Timer2 leaves its countdown running; a new period restarts it.
TEST_F(RefreshScheduleTest, RearmingTimer2) {
  auto form = makeForm(test::deadHost());
  form->armRefreshTimer(300000);
  host.advance(200000);
  form->armRefreshTimer(300000);  // an overlapping refresh ends with the same interval
  host.advance(99999);
  EXPECT_TRUE(form->starts.empty());
  host.advance(1);
  ASSERT_EQ(form->starts.size(), 1u);  // 300000 after the first arming
  finish();                            // fails at once: the dead host
  EXPECT_EQ(form->Timer2.interval(), 30000u);

  form->armRefreshTimer(300000);  // a new period: the countdown starts afresh
  host.advance(250000);
  form->armRefreshTimer(30000);
  host.advance(29999);
  EXPECT_EQ(form->starts.size(), 1u);
  host.advance(1);
  EXPECT_EQ(form->starts.size(), 2u);
  finish();
}

// A refresh holds the button disabled for as long as it runs, then enables it.
TEST_F(RefreshScheduleTest, ButtonDisabledWhileRunning) {
  test::LoopbackServer server(Replies{silence()});
  auto settings = test::refreshSettings(folder.file(""), server.host(), test::deadHost());
  settings.http.receiveTimeout = 1500ms;
  auto form = std::make_shared<ScheduleForm>(host, settings);
  form->self = form;

  form->RefreshInfo();
  auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (form->refreshEnabled && std::chrono::steady_clock::now() < giveUp) {
    host.pump();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(form->refreshEnabled);
  EXPECT_FALSE(form->timer2Armed());
  EXPECT_EQ(runningRefreshes(), 1);  // the server has not answered yet
  finish();
  EXPECT_TRUE(form->refreshEnabled);
  EXPECT_EQ(form->weather1, kRefreshFailedText);
}

// A second refresh started while one runs: both complete, the button is
// enabled at the end and Timer2 runs at the interval.
TEST_F(RefreshScheduleTest, OverlappingRefreshesBothComplete) {
  const std::string ok = test::okReply(test::forecastDocument(test::kHangzhouUtf8));
  test::LoopbackServer server(Replies{reply(ok), reply(ok)});
  auto form = makeForm(server.host());
  form->RefreshInfo();
  form->RefreshInfo();
  finish();
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(form->refreshEnabled);
  EXPECT_EQ(form->Timer2.interval(), 7200000u);
  EXPECT_TRUE(form->timer2Armed());
  host.advance(100);
  EXPECT_EQ(form->redraws, 1);  // both armed Timer1 at the same moment: one redraw
  EXPECT_EQ(form->weather1, "s1");
}

}  // namespace
}  // namespace tw::weather
