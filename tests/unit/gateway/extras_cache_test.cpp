// The parts beside the forecast on a scripted clock: each part's own time to
// live, its own failures, and how long a front cache may keep the document.

#include <gtest/gtest.h>

#include "gateway/ExtrasCache.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::int64_t kStart = 1797400800;

// A source whose answers and failures the test sets, counting its requests.
struct ScriptedSource : ExtrasSource {
  int nowCalls = 0, warningCalls = 0, airCalls = 0;
  bool failWarnings = false;
  bool hasWarnings = true;
  std::int64_t warningEnd = kStart + 3600;
  Observation now(const CityRow&) override {
    ++nowCalls;
    return {5, "晴", kStart};
  }
  std::optional<WarningList> warnings(const CityRow&, std::int64_t) override {
    ++warningCalls;
    if (!hasWarnings) return std::nullopt;
    if (failWarnings) throw UpstreamError(UpstreamError::Kind::Down, "refused");
    WarningList list;
    list.warnings.push_back({"暴雨黄色预警", "yellow", "暴雨", "", kStart - 60, warningEnd, "..."});
    return list;
  }
  AirQuality air(const CityRow&, std::int64_t) override {
    ++airCalls;
    return {46, "优", "", kStart};
  }
};

struct ExtrasCacheTest : ::testing::Test {
  test::QuietLog quiet;
  ScriptedSource source;
  std::chrono::system_clock::time_point clock{seconds(kStart)};
  ExtrasCache cache{source, ExtrasPolicy{}, [this] { return clock; }};
  const CityRow& city = *findCity("101190101");
};

TEST_F(ExtrasCacheTest, EachPartIsAskedAgainOnlyAfterItsOwnTimeToLive) {
  ExtrasAnswer first = cache.get(city);
  EXPECT_TRUE(first.extras.now && first.extras.warnings && first.extras.air);
  struct Step {
    minutes at;
    int now, warnings, air;
  };
  // now 20 min, warnings 10 min, air 30 min.
  const Step steps[] = {{minutes(5), 1, 1, 1},
                        {minutes(10), 1, 2, 1},
                        {minutes(20), 2, 3, 1},
                        {minutes(30), 2, 4, 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at.count());
    clock = std::chrono::system_clock::time_point{seconds(kStart)} + s.at;
    cache.get(city);
    EXPECT_EQ(source.nowCalls, s.now);
    EXPECT_EQ(source.warningCalls, s.warnings);
    EXPECT_EQ(source.airCalls, s.air);
  }
}

TEST_F(ExtrasCacheTest, AFailedWarningsRequestCostsNoOtherPartAndIsRetriedAfterTheBackOff) {
  source.failWarnings = true;
  ExtrasAnswer answer = cache.get(city);
  EXPECT_TRUE(answer.extras.now);
  EXPECT_TRUE(answer.extras.air);
  EXPECT_FALSE(answer.extras.warnings);
  // The front cache keeps that document only until the retry.
  EXPECT_EQ(answer.maxAge, seconds(60));
  clock += seconds(30);
  cache.get(city);
  EXPECT_EQ(source.warningCalls, 1);
  source.failWarnings = false;
  clock += seconds(31);
  EXPECT_TRUE(cache.get(city).extras.warnings);
  EXPECT_EQ(source.warningCalls, 2);
}

TEST_F(ExtrasCacheTest, AWarningEndingSoonShortensTheDocumentsLife) {
  source.warningEnd = kStart + 90;
  EXPECT_EQ(cache.get(city).maxAge, seconds(90));
  source.warningEnd = kStart + 3 * 3600;
  clock += minutes(10);  // the warnings expire and are fetched again
  EXPECT_EQ(cache.get(city).maxAge, minutes(10));
}

TEST_F(ExtrasCacheTest, AProviderWithoutWarningsIsNeverAskedForThemAgain) {
  source.hasWarnings = false;
  for (int i = 0; i < 3; ++i) {
    ExtrasAnswer answer = cache.get(city);
    EXPECT_FALSE(answer.extras.warnings);
    clock += minutes(15);
  }
  EXPECT_EQ(source.warningCalls, 1);
}

TEST_F(ExtrasCacheTest, ASpentBudgetAsksNothingAndSendsNoPart) {
  cache.setMayFetch([] { return false; });
  ExtrasAnswer answer = cache.get(city);
  EXPECT_FALSE(answer.extras.now || answer.extras.warnings || answer.extras.air);
  EXPECT_EQ(source.nowCalls + source.warningCalls + source.airCalls, 0);
}

}  // namespace
}  // namespace tw::gateway
