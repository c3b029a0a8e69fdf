// The refresh schedule of the real widget window on the headless desktop's
// virtual clock: the timer rules (arming an armed timer or giving it its own
// period changes nothing, a new period restarts the countdown, a period of 0
// never fires) as the worker's reports meet them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/IniFile.h"
#include "tests/app/RefreshFixture.h"

namespace tw::test {
namespace {

using widget::kRefreshFailedText;

class RefreshScheduleTest : public RefreshWindowTest {
 protected:
  std::string cachedWeather() const {
    return core::IniFile(data.file("CacheInfo.ini")).readString("INFO", "weather_1", "");
  }
};

TEST_F(RefreshScheduleTest, SuccessRedrawsAfter100msAndRefreshesAfterInterval) {
  LoopbackServer server(Replies{reply(sunnyForecastReply()), reply(sunnyForecastReply())});
  open(server.host(), "5");

  form->RefreshInfo();
  const int first = progressOf(weather1());
  EXPECT_GE(first, 5);
  EXPECT_LE(first, 49);
  finish();
  EXPECT_TRUE(el().btnRefresh->enabled());
  EXPECT_EQ(form->Timer2.interval(), 300000u);
  EXPECT_TRUE(form->Timer2.armed());
  EXPECT_GE(progressOf(weather1()), 80);  // the last progress text until the redraw

  host.advance(99);
  EXPECT_GE(progressOf(weather1()), 80);
  host.advance(1);
  EXPECT_EQ(weather1(), kSunnyGbk);
  EXPECT_FALSE(form->Timer1.armed());
  // One redraw per arming: nothing draws over this until the next refresh.
  el().weather_1->setText("x");
  host.advance(300000 - 100 - 1);
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_EQ(weather1(), "x");
  host.advance(1);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1], 300000);
  finish();
  EXPECT_TRUE(form->Timer2.armed());
  EXPECT_EQ(server.requests().size(), 2u);
}

// interval "0": no refresh comes by itself, but RefreshInfo still starts one.
TEST_F(RefreshScheduleTest, IntervalZeroNeverRefreshesByItself) {
  LoopbackServer server(Replies{reply(sunnyForecastReply()), reply(sunnyForecastReply())});
  open(server.host(), "0");
  form->RefreshInfo();
  finish();
  EXPECT_EQ(form->Timer2.interval(), 0u);
  EXPECT_FALSE(form->Timer2.armed());
  host.advance(100);
  EXPECT_EQ(weather1(), kSunnyGbk);
  host.advance(int64_t{30} * 24 * 3600 * 1000);
  EXPECT_EQ(starts.size(), 1u);
  form->RefreshInfo();
  finish();
  EXPECT_EQ(server.requests().size(), 2u);
}

// interval "abc": the forecast is stored, yet each refresh fails, every 30 s,
// and the widget never redraws from the cache.
TEST_F(RefreshScheduleTest, IntervalNotANumberRetriesEvery30s) {
  LoopbackServer server(Replies{reply(sunnyForecastReply()), reply(sunnyForecastReply()),
                                reply(sunnyForecastReply())});
  open(server.host(), "abc");
  form->RefreshInfo();
  for (int retry = 1; retry <= 2; ++retry) {
    SCOPED_TRACE(retry);
    finish();
    EXPECT_EQ(weather1(), kRefreshFailedText);
    EXPECT_EQ(cachedWeather(), kSunnyGbk);
    host.advance(30000);
    EXPECT_EQ(starts.size(), static_cast<size_t>(retry + 1));
  }
  finish();
  host.advance(100);
  EXPECT_EQ(weather1(), kRefreshFailedText);
  EXPECT_FALSE(form->Timer1.armed());
}

// The timer rules as overlapping refreshes meet them: the same period on the
// armed Timer2 leaves its countdown running; a new period restarts it.
TEST_F(RefreshScheduleTest, RearmingTimer2) {
  open(deadHost(), "5");
  std::shared_ptr<weather::RefreshUi> ui = form->refreshUi().lock();
  ASSERT_NE(ui, nullptr);
  ui->refreshSucceeded(5);
  host.advance(200000);
  ui->refreshSucceeded(5);  // an overlapping refresh ends with the same interval
  host.advance(99999);
  EXPECT_TRUE(starts.empty());
  host.advance(1);
  ASSERT_EQ(starts.size(), 1u);  // 300000 after the first arming
  EXPECT_EQ(starts[0], 300000);
  finish();  // fails at once: nobody listens at the forecast host
  EXPECT_EQ(weather1(), kRefreshFailedText);
  EXPECT_EQ(form->Timer2.interval(), 30000u);

  ui->refreshSucceeded(5);  // a new period: the countdown starts afresh
  host.advance(250000);
  ui->refreshFailed();
  host.advance(29999);
  EXPECT_EQ(starts.size(), 1u);
  host.advance(1);
  EXPECT_EQ(starts.size(), 2u);
  finish();
}

// A second refresh started while one runs: both complete, the button is
// enabled at the end, Timer2 runs at the interval, and the two arm Timer1 at
// the same moment for one redraw.
TEST_F(RefreshScheduleTest, OverlappingRefreshesBothComplete) {
  LoopbackServer server(Replies{reply(sunnyForecastReply()), reply(sunnyForecastReply())});
  open(server.host());
  form->RefreshInfo();
  form->RefreshInfo();
  finish();
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(el().btnRefresh->enabled());
  EXPECT_EQ(form->Timer2.interval(), 7200000u);
  EXPECT_TRUE(form->Timer2.armed());
  host.advance(100);
  EXPECT_EQ(weather1(), kSunnyGbk);
  el().weather_1->setText("x");
  host.advance(1000);
  EXPECT_EQ(weather1(), "x");
}

}  // namespace
}  // namespace tw::test
