#include "weather/Refresh.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "platform/headless/HeadlessUiHost.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/weather/LoopbackServer.h"
#include "tests/unit/weather/RefreshFixtures.h"

namespace tw::weather {
namespace {

using namespace std::chrono_literals;

using Replies = std::vector<test::ScriptedReply>;

test::ScriptedReply reply(std::string bytes, std::size_t dripSize = 0,
                          std::chrono::milliseconds dripDelay = {}) {
  test::ScriptedReply r;
  r.bytes = std::move(bytes);
  r.dripSize = dripSize;
  r.dripDelay = dripDelay;
  return r;
}

// Records each report as a short line, and checks that it arrives on the
// user-interface thread (the thread that runs the test and pumps the host).
class RecordingUi final : public RefreshUi {
 public:
  void refreshStarted() override { add("started"); }
  void cityFound(const std::string& city) override { add("city " + city); }
  void forecastFetched() override { add("fetched"); }
  void refreshSucceeded(int intervalMinutes) override {
    add("succeeded " + std::to_string(intervalMinutes));
  }
  void refreshFailed() override { add("failed"); }
  void refreshEnded() override { add("ended"); }

  std::vector<std::string> reports;
  bool offThread = false;

 private:
  void add(std::string line) {
    if (std::this_thread::get_id() != uiThread_) offThread = true;
    reports.push_back(std::move(line));
  }
  std::thread::id uiThread_ = std::this_thread::get_id();
};

using Reports = std::vector<std::string>;

Reports success(const std::string& city = test::kHangzhouGbk, int interval = 120) {
  return {"started", "city " + city, "fetched", "succeeded " + std::to_string(interval), "ended"};
}
const Reports kFailureAfterLocation = {"started", "city " + test::kHangzhouGbk, "failed", "ended"};
const Reports kFailureBeforeLocation = {"started", "failed", "ended"};
const Reports kFailureAfterStore = {"started", "city " + test::kHangzhouGbk, "fetched", "failed",
                                    "ended"};

// One data folder, a headless user-interface thread and a recording window.
class RefreshTest : public ::testing::Test {
 protected:
  void writeConfig(const std::optional<std::string>& city,
                   const std::optional<std::string>& interval) const {
    test::writeFile(folder.file("weatherConfig.ini"), test::configText(city, interval));
  }

  // Runs one refresh to its end, with its reports delivered.
  void refresh(const std::string& forecastHost, const std::string& locationHost) {
    startRefresh(host, ui, test::refreshSettings(dataFolder, forecastHost, locationHost));
    ASSERT_TRUE(test::waitForRefreshes(host));
    EXPECT_FALSE(ui->offThread);
  }

  std::string cacheValue(const std::string& key) const {
    return core::IniFile(folder.file("CacheInfo.ini")).readString("INFO", key, "<missing>");
  }

  test::TempFolder folder;
  std::string dataFolder = folder.file("");
  platform::headless::HeadlessUiHost host;
  std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();

  void SetUp() override {
    writeConfig(test::kHangzhouGbk, "120");
    test::writeFile(folder.file("CacheInfo.ini"), test::oldCacheText());
  }
};

TEST_F(RefreshTest, SuccessRewritesTheCacheAndReportsTheInterval) {
  test::LoopbackServer forecast(
      Replies{reply(test::okReply(test::forecastDocument(test::kHangzhouUtf8)))});
  test::LoopbackServer location(Replies{});
  refresh(forecast.host(), location.host());

  EXPECT_EQ(ui->reports, success());
  ASSERT_EQ(forecast.requests().size(), 1u);
  EXPECT_EQ(test::requestPath(forecast.requests()[0]), "/data/101210101.html");
  EXPECT_TRUE(location.requests().empty());
  EXPECT_EQ(CurrentCity(), test::kHangzhouGbk);
  EXPECT_EQ(cacheValue("city"), test::kHangzhouGbk);
  EXPECT_EQ(cacheValue("date_1"), "2010-8-10");
  EXPECT_EQ(cacheValue("date_4"), "2010-8-13");
  EXPECT_EQ(cacheValue("weather_1"), "s1");
  EXPECT_EQ(cacheValue("chuanYi_content"), "id");
}

// Whatever fails, the worker takes the same road: the failure, then its end;
// the steps it had reached are reported before, in order.
TEST_F(RefreshTest, FailuresTakeOneRoad) {
  struct Case {
    const char* name;
    std::string reply;
    Reports reports;
  };
  const Case cases[] = {
      {"status 404", test::kNotFoundReply, kFailureAfterLocation},
      {"not JSON", test::okReply("<html>busy</html>"), kFailureAfterLocation},
      {"no weatherinfo", test::okReply("{\"weather\": {}}"), kFailureAfterLocation},
      {"cut off", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"weatherinfo\"",
       kFailureAfterLocation},
      {"member missing", test::okReply("{\"weatherinfo\": {\"city\": \"x\"}}"), kFailureAfterStore},
      {"bad date",
       test::okReply("{\"weatherinfo\": {\"city\": \"x\", \"date_y\": \"soon\", \"week\": \"w\"}}"),
       kFailureAfterStore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui->reports.clear();
    test::LoopbackServer forecast(Replies{reply(c.reply)});
    refresh(forecast.host(), test::deadHost());
    EXPECT_EQ(ui->reports, c.reports);
    EXPECT_EQ(cacheValue("date_1"), "old");
  }
}

TEST_F(RefreshTest, AutoCityWithTheLocationPageDown) {
  writeConfig(std::string(core::kAutoCity), "120");
  test::LoopbackServer forecast(Replies{});
  refresh(forecast.host(), test::deadHost());
  EXPECT_EQ(ui->reports, kFailureBeforeLocation);
  EXPECT_EQ(CurrentCity(), core::kAutoCity);
  EXPECT_TRUE(forecast.requests().empty());
  EXPECT_EQ(cacheValue("city"), "old");
}

// Which city the refresh asks for, and where its name comes from.
TEST_F(RefreshTest, CityChoice) {
  struct Case {
    const char* name;
    std::optional<std::string> city;  // no key when empty
    bool locates;                     // asks the location page
    std::string currentCity;
    std::string path;
  };
  const Case cases[] = {
      {"auto", std::string(core::kAutoCity), true, test::kHangzhouGbk, "/data/101210101.html"},
      {"no city key: as auto", std::nullopt, true, test::kHangzhouGbk, "/data/101210101.html"},
      {"empty city: no location, the default code", std::string(), false, "",
       "/data/101010100.html"},
      {"a city without a row: the default code", test::kMarsGbk, false, test::kMarsGbk,
       "/data/101010100.html"},
      {"the first of two rows wins", test::kChaoyangGbk, false, test::kChaoyangGbk,
       "/data/101010300.html"},
      {"a table name", test::kBeijingGbk, false, test::kBeijingGbk, "/data/101010100.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui->reports.clear();
    writeConfig(c.city, "120");
    test::writeFile(folder.file("CacheInfo.ini"), test::oldCacheText());
    test::LoopbackServer forecast(
        Replies{reply(test::okReply(test::forecastDocument(test::kBeijingUtf8)))});
    test::LoopbackServer location(
        Replies{reply(test::okReply(test::locationPage(test::kHangzhouGbk)))});
    refresh(forecast.host(), location.host());

    EXPECT_EQ(ui->reports, success(c.currentCity));
    EXPECT_EQ(location.requests().size(), c.locates ? 1u : 0u);
    ASSERT_EQ(forecast.requests().size(), 1u);
    EXPECT_EQ(test::requestPath(forecast.requests()[0]), c.path);
    EXPECT_EQ(CurrentCity(), c.currentCity);
    EXPECT_EQ(cacheValue("city"), test::kBeijingGbk);  // stored whatever was asked
  }
}

// interval is read after the store: a value that is no whole number fails
// the refresh with the forecast already stored.
TEST_F(RefreshTest, IntervalValues) {
  struct Case {
    std::optional<std::string> interval;
    Reports reports;
  };
  const Case cases[] = {
      {"5", success(test::kHangzhouGbk, 5)},
      {"720", success(test::kHangzhouGbk, 720)},
      {std::nullopt, success(test::kHangzhouGbk, 120)},
      {"0", success(test::kHangzhouGbk, 0)},
      {"-5", success(test::kHangzhouGbk, -5)},
      {"99999", success(test::kHangzhouGbk, 99999)},
      {"abc", kFailureAfterStore},
      {"", kFailureAfterStore},
      {"1.5", kFailureAfterStore},
      {"99999999999", kFailureAfterStore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval.value_or("<no key>"));
    ui->reports.clear();
    writeConfig(test::kHangzhouGbk, c.interval);
    test::writeFile(folder.file("CacheInfo.ini"), test::oldCacheText());
    test::LoopbackServer forecast(
        Replies{reply(test::okReply(test::forecastDocument(test::kHangzhouUtf8)))});
    refresh(forecast.host(), test::deadHost());
    EXPECT_EQ(ui->reports, c.reports);
    EXPECT_EQ(cacheValue("city"), test::kHangzhouGbk);
  }
}

TEST_F(RefreshTest, WeatherinfoNotAnObjectSucceedsAndLeavesTheCache) {
  const std::string before = test::readFile(folder.file("CacheInfo.ini"));
  for (const char* value : {"5", "\"text\"", "[1, 2]", "null"}) {
    SCOPED_TRACE(value);
    ui->reports.clear();
    test::LoopbackServer forecast(
        Replies{reply(test::okReply(std::string("{\"weatherinfo\": ") + value + "}"))});
    refresh(forecast.host(), test::deadHost());
    EXPECT_EQ(ui->reports, success());
    EXPECT_EQ(test::readFile(folder.file("CacheInfo.ini")), before);
  }
}

// A save in the settings dialog during a refresh: both run to their end, each
// reporting its steps in order.
TEST_F(RefreshTest, OverlappingRefreshesBothComplete) {
  const std::string document = test::forecastDocument(test::kHangzhouUtf8);
  // The first answer drips slowly, so the two workers surely overlap.
  test::LoopbackServer forecast(
      Replies{reply(test::okReply(document), 64, 20ms), reply(test::okReply(document))});
  auto settings = test::refreshSettings(dataFolder, forecast.host(), test::deadHost());
  startRefresh(host, ui, settings);
  startRefresh(host, ui, settings);
  ASSERT_TRUE(test::waitForRefreshes(host));

  EXPECT_EQ(forecast.requests().size(), 2u);
  std::multiset<std::string> got(ui->reports.begin(), ui->reports.end());
  std::multiset<std::string> want;
  for (const std::string& e : success()) want.insert({e, e});
  EXPECT_EQ(got, want);
  EXPECT_EQ(ui->reports.front(), "started");
  EXPECT_EQ(ui->reports.back(), "ended");
  EXPECT_EQ(cacheValue("city"), test::kHangzhouGbk);
  EXPECT_EQ(CurrentCity(), test::kHangzhouGbk);
}

TEST_F(RefreshTest, AWindowThatIsGoneGetsNothing) {
  test::LoopbackServer forecast(
      Replies{reply(test::okReply(test::forecastDocument(test::kHangzhouUtf8)))});
  startRefresh(host, ui, test::refreshSettings(dataFolder, forecast.host(), test::deadHost()));
  std::weak_ptr<RecordingUi> watch = ui;
  ui.reset();
  ASSERT_TRUE(test::waitForRefreshes(host));
  EXPECT_TRUE(watch.expired());
  // The refresh itself still ran to its end.
  EXPECT_EQ(cacheValue("city"), test::kHangzhouGbk);
}

// At program exit a running refresh is abandoned: the host goes first, the
// worker ends later, posting into nothing.
TEST_F(RefreshTest, AWorkerMayOutliveTheHost) {
  test::LoopbackServer forecast(
      Replies{reply(test::okReply(test::forecastDocument(test::kHangzhouUtf8)), 32, 10ms)});
  {
    platform::headless::HeadlessUiHost shortLived;
    startRefresh(shortLived, ui,
                 test::refreshSettings(dataFolder, forecast.host(), test::deadHost()));
  }
  ASSERT_TRUE(test::waitForRefreshes(host));
  EXPECT_TRUE(ui->reports.empty());
  EXPECT_EQ(cacheValue("city"), test::kHangzhouGbk);
}

// The process ends while a refresh is still fetching: it ends cleanly, and
// the cache is whole (every key present), whatever the worker had reached.
TEST_F(RefreshTest, ProgramExitAbandonsARunningRefresh) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dataFolderCopy = dataFolder;
  EXPECT_EXIT(
      {
        test::LoopbackServer forecast(
            Replies{reply(test::okReply(test::forecastDocument(test::kHangzhouUtf8)), 16, 5ms)});
        auto childHost = std::make_unique<platform::headless::HeadlessUiHost>();
        auto window = std::make_shared<RecordingUi>();
        startRefresh(*childHost, window,
                     test::refreshSettings(dataFolderCopy, forecast.host(), test::deadHost()));
        std::this_thread::sleep_for(50ms);
        window.reset();
        childHost.reset();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const core::IniFile cache(folder.file("CacheInfo.ini"));
  for (const char* key :
       {"city", "week", "date_1", "fengLi_4", "chuanYi_title", "chuanYi_content"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(cache.readString("INFO", key, "<missing>"), "<missing>");
  }
}

}  // namespace
}  // namespace tw::weather
