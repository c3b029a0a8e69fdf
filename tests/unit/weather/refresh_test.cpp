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
#include "tests/unit/weather/LoopbackServer.h"
#include "tests/unit/weather/RefreshFixtures.h"
#include "tests/unit/weather/TempFolder.h"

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

const std::string kUpdating = "\xB8\xFC\xD0\xC2\xD6\xD0";  // 更新中

// The progress value of a text "更新中" + N + "%...", or -1 for any other text.
int progressOf(const std::string& text) {
  if (text.rfind(kUpdating, 0) != 0 || text.size() < kUpdating.size() + 5) return -1;
  std::string digits = text.substr(kUpdating.size(), text.size() - kUpdating.size() - 4);
  if (text.substr(text.size() - 4) != "%..." || digits.empty() || digits[0] == '0') return -1;
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  return std::stoi(digits);
}

// Records each effect as a short line, and checks that it arrives on the
// user-interface thread (the thread that runs the test and pumps the host).
class RecordingUi final : public RefreshUi {
 public:
  void setRefreshEnabled(bool enabled) override { add(enabled ? "enable" : "disable"); }
  void disarmRefreshTimer() override { add("disarm"); }
  void armRefreshTimer(uint32_t periodMs) override { add("arm " + std::to_string(periodMs)); }
  void armRedrawTimer() override { add("redraw"); }
  void setWeatherText(const std::string& gbk) override {
    int n = progressOf(gbk);
    if (n >= 50 && n <= 79) {
      add("progress 50-79");
    } else if (n >= 80 && n <= 99) {
      add("progress 80-99");
    } else if (gbk == kRefreshFailedText) {
      add("failed");
    } else {
      add("text " + gbk);
    }
  }

  std::vector<std::string> effects;
  bool offThread = false;

 private:
  void add(std::string line) {
    if (std::this_thread::get_id() != uiThread_) offThread = true;
    effects.push_back(std::move(line));
  }
  std::thread::id uiThread_ = std::this_thread::get_id();
};

const std::vector<std::string> kSuccess = {
    "disable", "disarm", "progress 50-79", "progress 80-99", "arm 7200000", "redraw", "enable"};

std::vector<std::string> success(uint32_t periodMs) {
  return {
      "disable", "disarm", "progress 50-79", "progress 80-99", "arm " + std::to_string(periodMs),
      "redraw",  "enable"};
}
const std::vector<std::string> kFailureAfterLocation = {"disable",   "disarm", "progress 50-79",
                                                        "arm 30000", "failed", "enable"};
const std::vector<std::string> kFailureBeforeLocation = {"disable", "disarm", "arm 30000", "failed",
                                                         "enable"};
const std::vector<std::string> kFailureAfterStore = {
    "disable", "disarm", "progress 50-79", "progress 80-99", "arm 30000", "failed", "enable"};

// One data folder, a headless user-interface thread and a recording window.
class RefreshTest : public ::testing::Test {
 protected:
  void writeConfig(const std::optional<std::string>& city,
                   const std::optional<std::string>& interval) const {
    test::writeFile(folder.file("weatherConfig.ini"), test::configText(city, interval));
  }

  // Runs one refresh to its end, with its effects carried out.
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

TEST(RefreshTexts, ProgressAndFailureBytes) {
  EXPECT_EQ(progressText(5),
            "\xB8\xFC\xD0\xC2\xD6\xD0"
            "5%...");
  EXPECT_EQ(progressText(49),
            "\xB8\xFC\xD0\xC2\xD6\xD0"
            "49%...");
  EXPECT_EQ(std::string(kRefreshFailedText),
            "\xCA\xA7\xB0\xDC"
            ",30"
            "\xC3\xEB\xBA\xF3\xD6\xD8\xCA\xD4"
            "...");
}

TEST(RefreshTexts, DrawsCoverTheRangeWithBothEnds) {
  struct Range {
    int lo, hi;
  };
  for (Range r : {Range{5, 49}, Range{50, 79}, Range{80, 99}, Range{7, 7}}) {
    SCOPED_TRACE(std::to_string(r.lo) + ".." + std::to_string(r.hi));
    std::set<int> seen;
    // (44/45)^3000 is far below any chance of a false alarm.
    for (int i = 0; i < 3000; ++i) {
      int n = drawProgress(r.lo, r.hi);
      ASSERT_GE(n, r.lo);
      ASSERT_LE(n, r.hi);
      seen.insert(n);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(r.hi - r.lo + 1));
  }
}

TEST(RefreshPeriod, MinutesToTimerPeriod) {
  struct Case {
    int minutes;
    uint32_t period;
  };
  const Case cases[] = {
      {120, 7200000},
      {5, 300000},
      {720, 43200000},
      {1, 60000},
      {0, 0},
      {-1, 0},
      {-2147483647 - 1, 0},
      {35791, 2147460000},        // the largest that fits the platform timer
      {35792, kLongestPeriodMs},  // 2147520000 would not: the longest period instead
      {71583, kLongestPeriodMs},  // would wrap 32 bits
      {2147483647, kLongestPeriodMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(refreshPeriodMs(c.minutes), c.period);
  }
}

TEST_F(RefreshTest, SuccessRewritesTheCacheAndArmsBothTimers) {
  test::LoopbackServer forecast(
      Replies{reply(test::okReply(test::forecastDocument(test::kHangzhouUtf8)))});
  test::LoopbackServer location(Replies{});
  refresh(forecast.host(), location.host());

  EXPECT_EQ(ui->effects, kSuccess);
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

// Whatever fails, the worker takes the same road: Timer2 at 30 s, the failure
// text, the button enabled; the progress texts it had shown stay in order.
TEST_F(RefreshTest, FailuresTakeOneRoad) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> effects;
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
    ui->effects.clear();
    test::LoopbackServer forecast(Replies{reply(c.reply)});
    refresh(forecast.host(), test::deadHost());
    EXPECT_EQ(ui->effects, c.effects);
    EXPECT_EQ(cacheValue("date_1"), "old");
  }
}

TEST_F(RefreshTest, AutoCityWithTheLocationPageDown) {
  writeConfig(std::string(core::kAutoCity), "120");
  test::LoopbackServer forecast(Replies{});
  refresh(forecast.host(), test::deadHost());
  EXPECT_EQ(ui->effects, kFailureBeforeLocation);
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
    ui->effects.clear();
    writeConfig(c.city, "120");
    test::writeFile(folder.file("CacheInfo.ini"), test::oldCacheText());
    test::LoopbackServer forecast(
        Replies{reply(test::okReply(test::forecastDocument(test::kBeijingUtf8)))});
    test::LoopbackServer location(
        Replies{reply(test::okReply(test::locationPage(test::kHangzhouGbk)))});
    refresh(forecast.host(), location.host());

    EXPECT_EQ(ui->effects, kSuccess);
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
    std::vector<std::string> effects;
  };
  const Case cases[] = {
      {"5", success(300000)},
      {"720", success(43200000)},
      {std::nullopt, success(7200000)},
      {"0", success(0)},
      {"-5", success(0)},
      {"99999", success(kLongestPeriodMs)},
      {"abc", kFailureAfterStore},
      {"", kFailureAfterStore},
      {"1.5", kFailureAfterStore},
      {"99999999999", kFailureAfterStore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval.value_or("<no key>"));
    ui->effects.clear();
    writeConfig(test::kHangzhouGbk, c.interval);
    test::writeFile(folder.file("CacheInfo.ini"), test::oldCacheText());
    test::LoopbackServer forecast(
        Replies{reply(test::okReply(test::forecastDocument(test::kHangzhouUtf8)))});
    refresh(forecast.host(), test::deadHost());
    EXPECT_EQ(ui->effects, c.effects);
    EXPECT_EQ(cacheValue("city"), test::kHangzhouGbk);
  }
}

TEST_F(RefreshTest, WeatherinfoNotAnObjectSucceedsAndLeavesTheCache) {
  const std::string before = test::readFile(folder.file("CacheInfo.ini"));
  for (const char* value : {"5", "\"text\"", "[1, 2]", "null"}) {
    SCOPED_TRACE(value);
    ui->effects.clear();
    test::LoopbackServer forecast(
        Replies{reply(test::okReply(std::string("{\"weatherinfo\": ") + value + "}"))});
    refresh(forecast.host(), test::deadHost());
    EXPECT_EQ(ui->effects, kSuccess);
    EXPECT_EQ(test::readFile(folder.file("CacheInfo.ini")), before);
  }
}

// A save in the settings dialog during a refresh: both run to their end, each
// issuing its effects in order.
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
  std::multiset<std::string> got(ui->effects.begin(), ui->effects.end());
  std::multiset<std::string> want;
  for (const std::string& e : kSuccess) want.insert({e, e});
  EXPECT_EQ(got, want);
  EXPECT_EQ(ui->effects.front(), "disable");
  EXPECT_EQ(ui->effects.back(), "enable");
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
  EXPECT_TRUE(ui->effects.empty());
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
        auto host = std::make_unique<platform::headless::HeadlessUiHost>();
        auto window = std::make_shared<RecordingUi>();
        startRefresh(*host, window,
                     test::refreshSettings(dataFolderCopy, forecast.host(), test::deadHost()));
        std::this_thread::sleep_for(50ms);
        window.reset();
        host.reset();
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
