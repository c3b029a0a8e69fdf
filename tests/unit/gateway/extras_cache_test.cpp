// The parts beside the forecast on a scripted clock: each part's own time to
// live, its own failures, and how long a front cache may keep the document.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gateway/DocumentStore.h"
#include "gateway/ExtrasCache.h"
#include "gateway/FetchPool.h"
#include "gateway/OpsCounters.h"
#include "gateway/ProviderGate.h"
#include "gateway/RequestBudget.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::int64_t kStartSeconds = 1797400800;

// A source whose answers and failures the test sets, counting its requests.
struct ScriptedSource : ExtrasSource {
  std::atomic<int> nowCalls{0}, warningCalls{0},
      airCalls{0};  // asked from several threads in one test
  bool failWarnings = false;
  bool hasWarnings = true;
  std::int64_t warningEnd = kStartSeconds + 3600;
  Observation now(const CityRow&) override {
    ++nowCalls;
    return {5, "晴", kStartSeconds};
  }
  std::optional<WarningList> warnings(const CityRow&, std::int64_t) override {
    ++warningCalls;
    if (!hasWarnings) return std::nullopt;
    if (failWarnings) throw UpstreamError(UpstreamError::Kind::Down, "refused");
    WarningList list;
    list.warnings.push_back(
        {"暴雨黄色预警", "yellow", "暴雨", "", kStartSeconds - 60, warningEnd, "..."});
    return list;
  }
  AirQuality air(const CityRow&, std::int64_t) override {
    ++airCalls;
    return {46, "优", "", kStartSeconds};
  }
  // The next hours: dry unless `rainInHours` says in how many hours it rains.
  int hourlyCalls = 0, minutelyCalls = 0;
  std::optional<int> rainInHours;
  HourlyForecast hourly(const CityRow&, std::int64_t now) override {
    ++hourlyCalls;
    HourlyForecast f;
    for (int i = 0; i < 24; ++i) {
      bool rain = rainInHours && i >= *rainInHours;
      f.hours.push_back({now - now % 3600 + i * 3600, 5, rain ? "小雨" : "多云", "", rain ? 80 : 0,
                         rain ? 1.0 : 0.0});
    }
    return f;
  }
  MinutePrecip minutely(const CityRow&, std::int64_t now) override {
    ++minutelyCalls;
    MinutePrecip m{now - now % 300, 300, "", std::vector<PrecipStep>(24)};
    m.summary = minuteSummary(m.steps, m.step);
    return m;
  }
};

struct ExtrasCacheTest : ::testing::Test {
  test::QuietLog quiet;
  ScriptedSource source;
  std::chrono::system_clock::time_point clock{seconds(kStartSeconds)};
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
    clock = std::chrono::system_clock::time_point{seconds(kStartSeconds)} + s.at;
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
  source.warningEnd = kStartSeconds + 90;
  EXPECT_EQ(cache.get(city).maxAge, seconds(90));
  source.warningEnd = kStartSeconds + 3 * 3600;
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

// A source that asks its gate before each part, as the real ones do.
struct GatedSource : ScriptedSource {
  ProviderGate* gate = nullptr;
  template <typename F>
  auto through(Endpoint e, F f) {
    return gate->request(e, "http://stand-in/", {}, FetchLimits{},
                         [&](FetchResult) { return f(); });
  }
  Observation now(const CityRow& c) override {
    return through(Endpoint::Now, [&] { return ScriptedSource::now(c); });
  }
  std::optional<WarningList> warnings(const CityRow& c, std::int64_t t) override {
    return through(Endpoint::Warnings, [&] { return ScriptedSource::warnings(c, t); });
  }
  AirQuality air(const CityRow& c, std::int64_t t) override {
    return through(Endpoint::Air, [&] { return ScriptedSource::air(c, t); });
  }
};

FetchResult answered(const std::string&, const std::vector<std::string>&, const FetchLimits&) {
  return {200, "{}"};
}

TEST_F(ExtrasCacheTest, ASpentBudgetAsksNothingAndSendsNoPart) {
  RequestBudget budget(1, std::chrono::hours(1), [this] { return clock; });
  budget.spend(1);
  ProviderGate gate(&budget, {}, answered);
  GatedSource gated;
  gated.gate = &gate;
  ExtrasCache spent(gated, ExtrasPolicy{}, [this] { return clock; });
  ExtrasAnswer answer = spent.get(city);
  EXPECT_FALSE(answer.extras.now || answer.extras.warnings || answer.extras.air);
  EXPECT_EQ(gated.nowCalls + gated.warningCalls + gated.airCalls, 0);
}

// Jobs the test runs when it likes: a provider that has not answered yet.
struct HeldJobs {
  std::vector<std::function<void()>> jobs;
  ExtrasCache::Executor executor() {
    return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
  }
  void runAll() {
    auto now = std::move(jobs);
    jobs.clear();
    for (auto& job : now) job();
  }
};

TEST_F(ExtrasCacheTest, ARequestNeverWaitsForAPartButTakesWhatIsThere) {
  HeldJobs held;
  ExtrasCache background(
      source, ExtrasPolicy{}, [this] { return clock; }, held.executor());
  // Every city at once, twice: each part queued once per city, nothing answered yet.
  for (int round = 0; round < 2; ++round)
    for (const CityRow& c : cityRows()) {
      ExtrasAnswer answer = background.get(c);
      EXPECT_FALSE(answer.extras.now || answer.extras.air || answer.extras.warnings);
      // A front cache asks again soon, when the parts may have landed.
      EXPECT_LE(answer.maxAge, seconds(5));
    }
  // Now, warnings, air and the hours; no minutes without a sign of rain.
  EXPECT_EQ(held.jobs.size(), 4 * cityRows().size());
  EXPECT_EQ(source.nowCalls + source.warningCalls + source.airCalls + source.hourlyCalls, 0);
  held.runAll();
  ExtrasAnswer later = background.get(city);
  EXPECT_TRUE(later.extras.now && later.extras.air && later.extras.warnings);
  EXPECT_TRUE(held.jobs.empty());
  // Due again: the old values are served while the new ones are fetched.
  clock += minutes(21);  // now and warnings due, air not
  later = background.get(city);
  EXPECT_TRUE(later.extras.now && later.extras.air && later.extras.warnings);
  EXPECT_EQ(held.jobs.size(), 2u);
}

// Minute data costs a request every ten minutes per city: it is asked only
// while the city's hours show rain within three hours, and its absence then
// is no reason for a front cache to come back soon.
TEST_F(ExtrasCacheTest, MinutesAreAskedOnlyWhileRainIsPlausible) {
  ExtrasAnswer dry = cache.get(city);
  EXPECT_EQ(source.hourlyCalls, 1);
  EXPECT_EQ(source.minutelyCalls, 0);
  EXPECT_TRUE(dry.extras.hourly);
  EXPECT_FALSE(dry.extras.minutely);
  EXPECT_GE(dry.maxAge, minutes(5));
  struct Step {
    minutes pass;
    std::optional<int> rainInHours;  // what the provider's hours say from then on
    int hourly, minutely;
    bool shown;
  };
  const Step steps[] = {
      {minutes(30), std::nullopt, 1, 0, false},
      {minutes(31), 2, 2, 1, true},  // the new hours land, and the minutes are asked after them
      {minutes(1), 2, 2, 1, true},
      {minutes(5), 2, 2, 1, true},  // within their ten minutes
      {minutes(6), 2, 2, 2, true},
      {minutes(60), 5, 3, 3, true},   // the hours change to rain beyond three hours (the
                                      // minutes are asked once more on the old hours)
      {minutes(20), 5, 3, 3, true},   // the last minutes stay while under half an hour old...
      {minutes(11), 5, 3, 3, false},  // ...then go, and none are asked
  };
  for (const Step& s : steps) {
    clock += s.pass;
    source.rainInHours = s.rainInHours;
    ExtrasAnswer a = cache.get(city);
    SCOPED_TRACE(std::chrono::duration_cast<seconds>(clock.time_since_epoch()).count());
    EXPECT_EQ(source.hourlyCalls, s.hourly);
    EXPECT_EQ(source.minutelyCalls, s.minutely);
    EXPECT_EQ(a.extras.minutely.has_value(), s.shown);
  }
}

TEST_F(ExtrasCacheTest, PartsHoldAtMostTheirShareOfTheFetchPool) {
  HeldJobs held;
  ExtrasPolicy policy;
  policy.maxInFlight = 4;
  ExtrasCache background(
      source, policy, [this] { return clock; }, held.executor());
  for (const CityRow& c : cityRows()) background.get(c);
  EXPECT_EQ(held.jobs.size(), 4u);  // the forecasts keep the rest of the pool
  held.runAll();
  background.get(city);
  EXPECT_EQ(held.jobs.size(), 4u);  // places free again: the city's four parts
}

TEST_F(ExtrasCacheTest, ACitysFirstRequestTakesThePartsThatLandWithinItsWait) {
  FetchPool pool(2);
  ExtrasCache background(
      source, ExtrasPolicy{}, [this] { return clock; },
      [&pool](std::function<void()> job) { pool.submit(std::move(job)); });
  ExtrasAnswer answer = background.get(city, true);
  EXPECT_TRUE(answer.extras.now && answer.extras.air && answer.extras.warnings);
  background.stop();
  pool.stop();
}

// The air answer is not in the documented form, for every city.
struct GarbledAir : ScriptedSource {
  AirQuality air(const CityRow&, std::int64_t) override {
    ++airCalls;
    throw UpstreamError(UpstreamError::Kind::Garbage, "no China index (cn-mee) in the answer");
  }
};

TEST_F(ExtrasCacheTest, APartInAnUnexpectedShapeIsLeftOutLoggedOnceAndNotAskedInALoop) {
  GarbledAir garbled;
  ExtrasCache c(garbled, ExtrasPolicy{}, [this] { return clock; });
  // Every city asked every 10 s for 20 minutes.
  for (int step = 0; step < 120; ++step) {
    for (const CityRow& row : cityRows()) {
      ExtrasAnswer answer = c.get(row);
      EXPECT_FALSE(answer.extras.air);
      ASSERT_TRUE(answer.extras.now);  // the other parts do not suffer
    }
    clock += seconds(10);
  }
  // Once per city: a garbled answer is asked again after the part's time to live.
  EXPECT_EQ(garbled.airCalls, static_cast<int>(cityRows().size()));
  EXPECT_EQ(c.stats().shapeFailures, cityRows().size());
  EXPECT_EQ(c.stats().logged, 1u);  // one line per part and interval
  clock += minutes(11);
  c.get(city);
  EXPECT_EQ(c.stats().logged, 2u);
}

TEST_F(ExtrasCacheTest, ThePartsAreKeptOnDiskSoARestartAsksNothing) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tw-gateway-extras-XXXXXX").string();
  std::string folder = ::mkdtemp(pattern.data());
  {
    DocumentStore store(folder);
    ExtrasCache before(
        source, ExtrasPolicy{}, [this] { return clock; }, {}, nullptr, &store);
    before.get(city);
    ScriptedSource after;
    ExtrasCache restarted(
        after, ExtrasPolicy{}, [this] { return clock; }, {}, nullptr, &store);
    EXPECT_EQ(restarted.loadSaved(), 1);
    clock += minutes(5);
    ExtrasAnswer answer = restarted.get(city);
    ASSERT_TRUE(answer.extras.now && answer.extras.air && answer.extras.warnings);
    EXPECT_EQ(answer.extras.now->temperature, 5);
    EXPECT_EQ(answer.extras.warnings->warnings.at(0).title, "暴雨黄色预警");
    EXPECT_EQ(answer.extras.air->aqi, 46);
    EXPECT_EQ(after.nowCalls + after.warningCalls + after.airCalls, 0);
    // A damaged file is ignored whole.
    std::ofstream(folder + "/" + std::string(city.code) + ".extras", std::ios::app) << "x";
    ExtrasCache damaged(
        after, ExtrasPolicy{}, [this] { return clock; }, {}, nullptr, &store);
    EXPECT_EQ(damaged.loadSaved(), 0);
  }
  std::filesystem::remove_all(folder);
}

// Every part of many cities landing at once, a city's three parts on three
// threads side by side: each write must succeed and each city's file hold
// all three parts. (With one temporary name per file, a write renamed away
// the copy another was writing: "cannot replace ...extras".)
TEST_F(ExtrasCacheTest, PartsLandingTogetherAreAllKeptOnDiskWithoutAFailedWrite) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tw-gateway-extras-XXXXXX").string();
  std::string folder = ::mkdtemp(pattern.data());
  {
    DocumentStore store(folder);
    HeldJobs held;
    ExtrasCache landing(
        source, ExtrasPolicy{}, [this] { return clock; }, held.executor(), nullptr, &store);
    const std::size_t cities = 120;
    for (std::size_t c = 0; c < cities; ++c) landing.get(cityRows()[c]);
    ASSERT_EQ(held.jobs.size(), cities * 4);  // now, air, warnings and the hours
    std::vector<std::thread> threads;
    const std::size_t kThreads = 12;
    for (std::size_t t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (std::size_t j = t; j < held.jobs.size(); j += kThreads) held.jobs[j]();
      });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(landing.stats().saveFailures, 0u);
    std::size_t whole = 0;
    for (std::size_t c = 0; c < cities; ++c) {
      auto saved = store.loadExtras(cityRows()[c]);
      if (saved && saved->values[partIndex(Part::Now)] && saved->values[partIndex(Part::Air)] &&
          saved->values[partIndex(Part::Warnings)] && saved->values[partIndex(Part::Hourly)])
        ++whole;
    }
    EXPECT_EQ(whole, cities);
    std::size_t leftBehind = 0;  // no temporary copy stays in the folder
    for (const auto& file : std::filesystem::directory_iterator(folder))
      if (file.path().extension() != ".extras") ++leftBehind;
    EXPECT_EQ(leftBehind, 0u);
  }
  std::filesystem::remove_all(folder);
}

TEST_F(ExtrasCacheTest, ANewProviderIsAskedFromThenOn) {
  cache.get(city);
  auto next = std::make_shared<ScriptedSource>();
  next->hasWarnings = false;
  cache.setSource(next);
  ExtrasAnswer answer = cache.get(city);
  EXPECT_EQ(next->nowCalls, 1);
  EXPECT_EQ(next->airCalls, 1);
  EXPECT_FALSE(answer.extras.warnings);  // the old provider's are gone with it
  EXPECT_EQ(source.nowCalls, 1);
}

// Every document sent without a part counts once under the reason; a part
// the provider does not have is no part left out.
TEST_F(ExtrasCacheTest, EachDocumentWithoutAPartCountsItsReasonForMetrics) {
  auto count = [](Part part, LeftOut reason) {
    return opsCounters().snapshot().leftOut[static_cast<std::size_t>(part)]
                                           [static_cast<std::size_t>(reason)];
  };
  std::uint64_t failed = count(Part::Warnings, LeftOut::Failed);
  std::uint64_t airLeftOut = 0;
  for (std::size_t r = 0; r < kLeftOutReasons; ++r)
    airLeftOut += count(Part::Air, static_cast<LeftOut>(r));
  source.failWarnings = true;
  EXPECT_FALSE(cache.get(city).extras.warnings);
  EXPECT_FALSE(cache.get(city).extras.warnings);  // within the back-off: not asked again
  EXPECT_EQ(count(Part::Warnings, LeftOut::Failed), failed + 2);
  std::uint64_t airNow = 0;
  for (std::size_t r = 0; r < kLeftOutReasons; ++r)
    airNow += count(Part::Air, static_cast<LeftOut>(r));
  EXPECT_EQ(airNow, airLeftOut);
}

}  // namespace
}  // namespace tw::gateway
