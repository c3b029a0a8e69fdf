// The one door to the provider: the breaker per endpoint, the budget it
// keeps, and what a failing or hostile provider costs the whole gateway,
// counted in requests on a clock the test moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "gateway/ExtrasCache.h"
#include "gateway/FetchPool.h"
#include "gateway/ForecastCache.h"
#include "gateway/Provider.h"
#include "gateway/ProviderGate.h"
#include "gateway/RequestBudget.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;

// 2026-12-16 10:00 in Beijing.
using tw::test::kStart;

// Both clocks, moved together by the test.
struct Clocks {
  std::chrono::system_clock::time_point wall = kStart;
  std::chrono::steady_clock::time_point steady{1000h};
  void pass(std::chrono::seconds d) {
    wall += d;
    steady += d;
  }
};

// A stand-in for the provider's transfers: per endpoint (by the URL's path)
// an answer or a failure, each request counted.
struct Transfers {
  std::atomic<int> forecast{0}, now{0}, air{0}, warnings{0};
  std::atomic<bool> down{false};
  std::atomic<bool> airFails{false};
  std::atomic<bool> airRateLimited{false};  // 429 with Retry-After: 90
  std::string noAirAt;                      // a place whose air answers 400 "data not available"
  FetchResult operator()(const std::string& url) {
    bool isAir = url.find("/airquality/") != std::string::npos;
    if (url.find("/v7/weather/7d") != std::string::npos) ++forecast;
    if (url.find("/v7/weather/now") != std::string::npos) ++now;
    if (url.find("/weatheralert/") != std::string::npos) ++warnings;
    if (isAir) ++air;
    if (down) throw UpstreamError(UpstreamError::Kind::Down, "connection refused");
    if (isAir && airFails) return {500, "internal error"};
    if (isAir && airRateLimited)
      return {429, test::fixture("qweather-error-v2-too-many-requests.json"), 90s};
    if (isAir && !noAirAt.empty() && url.find(noAirAt) != std::string::npos)
      return {400, R"({"error":{"status":400,"title":"Data Not Available"}})"};
    if (url.find("/v7/weather/7d") != std::string::npos)
      return {200, test::fixture("qweather-7d.json")};
    if (url.find("/v7/indices/1d") != std::string::npos)
      return {200, test::fixture("qweather-indices.json")};
    if (url.find("/v7/weather/now") != std::string::npos)
      return {200, test::fixture("qweather-now.json")};
    if (isAir) return {200, test::fixture("qweather-air.json")};
    return {200, R"({"metadata":{"zeroResult":true},"alerts":[]})"};
  }
  ProviderGate::Transport transport() {
    return [this](const std::string& url, const std::vector<std::string>&, const FetchLimits&) {
      return (*this)(url);
    };
  }
};

// The gateway's fetching side on the test's clocks: the real providers (QWeather) behind
// one gate, the forecast cache and the parts, every job run at once.
struct Rig {
  test::QuietLog quiet;
  Clocks clocks;
  Transfers transfers;
  RequestBudget budget;
  ProviderGate gate;
  QWeatherProvider provider{"http://stand-in", "key", FetchLimits{}};
  QWeatherExtras extrasSource{"http://stand-in", "key", FetchLimits{}};
  ForecastCache cache;
  ExtrasCache extras;

  explicit Rig(std::uint64_t limit, CachePolicy policy = quickRetries())
      : budget(limit, policy.ttl, [this] { return clocks.wall; }),
        gate(&budget, BreakerPolicy{}, transfers.transport(), [this] { return clocks.steady; }),
        cache([this](const CityRow& c) { return provider.fetch(c); }, policy,
              CacheClocks{[this] { return clocks.steady; }, [this] { return clocks.wall; }},
              ForecastCache::Parts{nullptr, &budget, [](std::function<void()> job) { job(); },
                                   &gate}),
        extras(
            extrasSource, ExtrasPolicy{}, [this] { return clocks.wall; }, {}, &budget) {
    provider.setGate(&gate);
    extrasSource.setGate(&gate);
  }
  static CachePolicy quickRetries() {
    CachePolicy p;
    p.failureBackoff = 10s;  // a city asks again at its next request: only the breaker holds
    return p;
  }
  // Every city asked once, as the gateway answers it.
  int askEveryCity() {
    int served = 0;
    for (const CityRow& c : cityRows()) {
      CacheAnswer a = cache.get(c);
      if (a.status != CacheAnswer::Status::Unavailable) {
        ++served;
        extras.get(c, a.first);
      }
    }
    return served;
  }
};

TEST(GatewayProviderGate, AnOpenBreakerLetsOneProbeThroughPerIntervalAndClosesWhenItAnswers) {
  test::QuietLog quiet;
  Clocks clocks;
  Transfers transfers;
  transfers.down = true;
  ProviderGate gate(nullptr, BreakerPolicy{}, transfers.transport(), [&] { return clocks.steady; });
  auto ask = [&] {
    try {
      gate.request(Endpoint::Now, "http://x/v7/weather/now", {}, FetchLimits{},
                   [](FetchResult) { return 0; });
      return true;
    } catch (const NotAsked&) {
      return false;
    } catch (const UpstreamError&) {
      return true;
    }
  };
  for (int i = 0; i < 10; ++i) ask();
  EXPECT_EQ(transfers.now, 3);  // the threshold
  EXPECT_FALSE(gate.mayAsk(Endpoint::Now));
  EXPECT_TRUE(gate.mayAsk(Endpoint::Air));  // each endpoint its own
  struct Step {
    std::chrono::seconds wait;
    int requests;  // made in all after the step's ten attempts
  };
  // Probes after 30 s, then 60 s, 120 s ...
  const Step steps[] = {{29s, 3}, {1s, 4}, {59s, 4}, {1s, 5}, {120s, 6}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.wait.count());
    clocks.pass(s.wait);
    for (int i = 0; i < 10; ++i) ask();
    EXPECT_EQ(transfers.now, s.requests);
  }
  transfers.down = false;
  clocks.pass(240s);
  for (int i = 0; i < 10; ++i) ask();
  EXPECT_EQ(transfers.now, 16);  // the probe answered: closed again
  EXPECT_FALSE(gate.stats()[static_cast<std::size_t>(Endpoint::Now)].open);
}

// A provider down for two minutes while every city is asked every 10 s: the
// failed requests are bounded by the breaker, not by the cities, and the
// budget still holds the month when it is back.
TEST(GatewayProviderGate, AnOutageCostsAFewRequestsAndTheBudgetHoldsTheMonthAfterIt) {
  Rig rig(50'000);
  EXPECT_EQ(rig.askEveryCity(), static_cast<int>(cityRows().size()));
  rig.clocks.pass(10s);
  std::uint64_t before = rig.budget.report().used;
  rig.transfers.down = true;
  rig.clocks.pass(9h);  // every forecast due (its time to live stretched for the budget)
  for (int step = 0; step < 12; ++step) {
    // Every city still has its document while the provider is down.
    EXPECT_EQ(rig.askEveryCity(), static_cast<int>(cityRows().size()));
    rig.clocks.pass(10s);
  }
  std::uint64_t during = rig.budget.report().used - before;
  // Per endpoint: the threshold, then one probe per 30 s or longer.
  EXPECT_LE(during, 5u * (3 + 4));
  rig.transfers.down = false;
  for (int step = 0; step < 60; ++step) {
    EXPECT_EQ(rig.askEveryCity(), static_cast<int>(cityRows().size()));
    rig.clocks.pass(10s);
  }
  // After it, one round: each forecast and at most each planned part once.
  std::uint64_t after = rig.budget.report().used - before - during;
  EXPECT_LE(after, 5 * cityRows().size());
  EXPECT_GE(rig.transfers.forecast, 2 * static_cast<int>(cityRows().size()));
}

// One part answering 500 for three minutes while every city is asked every 10 s.
TEST(GatewayProviderGate, OnePartAnsweringErrorsCostsABoundedNumberOfRequests) {
  Rig rig(0);
  rig.transfers.airFails = true;
  for (int step = 0; step < 18; ++step) {
    rig.askEveryCity();
    rig.clocks.pass(10s);
  }
  // 3 failures open the breaker; then one probe per interval (30 s, 60 s, 120 s).
  EXPECT_LE(rig.transfers.air, 3 + 3);
  EXPECT_EQ(rig.transfers.now, static_cast<int>(cityRows().size()));  // the others unharmed
  EXPECT_EQ(rig.transfers.forecast, static_cast<int>(cityRows().size()));
}

// Deep JSON for every part of every city at once: the transfers that hold a
// body never outnumber the fetch threads, so what they hold is bounded by
// fetch_threads x the body cap, however many cities have parts due.
TEST(GatewayProviderGate, DeepAnswersForEveryCityAtOnceHoldAtMostFetchThreadsBodies) {
  test::QuietLog quiet;
  constexpr int kThreads = 4;
  constexpr std::size_t kCap = 1 << 20;
  std::atomic<int> inTransfer{0}, peak{0}, requests{0};
  std::atomic<std::size_t> held{0}, peakHeld{0};
  auto deep = std::string(kCap / 2, '[') + std::string(kCap / 2, ']');
  ProviderGate gate(nullptr, BreakerPolicy{1000, 30s, 300s, 300s},
                    [&](const std::string&, const std::vector<std::string>&, const FetchLimits&) {
                      int n = ++inTransfer;
                      int p = peak;
                      while (n > p && !peak.compare_exchange_weak(p, n)) {
                      }
                      ++requests;
                      std::this_thread::sleep_for(1ms);  // overlap, as transfers do
                      FetchResult r{200, deep};
                      std::size_t h = held += r.body.size();
                      std::size_t ph = peakHeld;
                      while (h > ph && !peakHeld.compare_exchange_weak(ph, h)) {
                      }
                      held -= r.body.size();  // the caller's copy now; ours goes
                      --inTransfer;
                      return r;
                    });
  QWeatherExtras source("http://stand-in", "key", FetchLimits{});
  source.setGate(&gate);
  FetchPool pool(kThreads);
  ExtrasCache extras(source, ExtrasPolicy{}, std::chrono::system_clock::now,
                     [&](std::function<void()> job) { pool.submit(std::move(job)); });
  for (const CityRow& c : cityRows()) {
    ExtrasAnswer a = extras.get(c);
    EXPECT_FALSE(a.extras.now || a.extras.air);
  }
  pool.stop();
  // Now, air, warnings and the hours (the minutes wait for a sign of rain).
  EXPECT_EQ(requests, 4 * static_cast<int>(cityRows().size()));
  EXPECT_LE(peak, kThreads);
  EXPECT_LE(peakHeld, kThreads * kCap);
  // The answers were refused before any tree was built, and said so once.
  EXPECT_EQ(extras.stats().shapeFailures, 4 * cityRows().size());
  EXPECT_EQ(extras.stats().logged, 4u);
}

TEST(GatewayBudgetPlan, ThePartsShareWhatTheForecastLeavesWarningsBeforeAir) {
  Clocks clocks;
  RequestBudget budget(50'000, 3600s, [&] { return clocks.wall; });
  PartPlanPolicy policy;
  policy.active = {true, true, true, true};
  budget.setPartPolicy(policy);
  for (int h = 0; h < 3; ++h) {
    for (std::size_t i = 0; i < cityRows().size(); ++i)
      for (std::size_t n = 0; n <= i % 7; ++n) budget.noteDemand(i);
    clocks.wall += 1h;
  }
  PartPlan forecast = budget.plan(Part::Forecast);
  PartPlan warnings = budget.plan(Part::Warnings);
  PartPlan air = budget.plan(Part::Air);
  PartPlan now = budget.plan(Part::Now);
  // 50,000 cannot keep every part for every city: the forecast stretched
  // within its cap, the parts kept for the cities asked most, more of them
  // for the warnings than for the air.
  EXPECT_GT(forecast.ttl, 3600s);
  EXPECT_LE(forecast.ttl, 9h);
  EXPECT_LT(warnings.cities, cityRows().size());
  // Requests an hour, each city fetched once per the part's time to live:
  // the shares 3 (warnings) : 2 (now) : 1 (air).
  auto perHour = [](const PartPlan& p) {
    return static_cast<double>(p.cities) * 3600.0 / static_cast<double>(p.ttl.count());
  };
  EXPECT_NEAR(perHour(warnings) / perHour(air), 3.0, 0.5);
  EXPECT_NEAR(perHour(now) / perHour(air), 2.0, 0.5);
  // The cities allowed are those asked most.
  std::size_t most = 6, least = 0;  // i % 7 == 6 is asked seven times an hour
  EXPECT_TRUE(budget.allows(Part::Warnings, most));
  EXPECT_FALSE(budget.allows(Part::Air, least));
  // 500,000 keeps every part for every city.
  RequestBudget plenty(5'000'000, 3600s, [&] { return clocks.wall; });
  plenty.setPartPolicy(policy);
  for (std::size_t i = 0; i < cityRows().size(); ++i) plenty.noteDemand(i);
  EXPECT_EQ(plenty.plan(Part::Air).ttl, 30min);
  EXPECT_TRUE(plenty.allows(Part::Air, least));
}

TEST(GatewayBudgetPlan, ThePartsKeepToTheMonthsPaceWhileTheForecastMayUseItAll) {
  Clocks clocks;
  clocks.wall = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} - 8h + 24h;  // a day in
  RequestBudget budget(31'000, 3600s, [&] { return clocks.wall; });
  budget.spend(1'000);  // the month's pace: 1,000 a day
  EXPECT_TRUE(budget.maySpend(Part::Air));
  budget.spend(200);  // ahead of the pace by more than the burst allowed
  EXPECT_FALSE(budget.maySpend(Part::Air));
  EXPECT_FALSE(budget.maySpend(Part::Warnings));
  EXPECT_TRUE(budget.maySpend(Part::Forecast));
  clocks.wall += 6h;  // the pace catches up
  EXPECT_TRUE(budget.maySpend(Part::Air));
}

// QWeather's 429 is about requests per minute: the parts pause for its
// Retry-After, and a city asked for the first time still gets its forecast.
TEST(GatewayProviderGate, APartsRateLimitPausesThePartsAndANewCitysForecastIsStillServed) {
  Rig rig(0);
  rig.transfers.airRateLimited = true;
  const CityRow& first = *findCity("101010100");
  ASSERT_NE(rig.cache.get(first).status, CacheAnswer::Status::Unavailable);
  rig.extras.get(first, true);  // its air answers 429
  EXPECT_EQ(rig.transfers.air, 1);
  auto stats = rig.gate.stats();
  EXPECT_TRUE(stats[static_cast<std::size_t>(Endpoint::Air)].paused);
  EXPECT_TRUE(stats[static_cast<std::size_t>(Endpoint::Now)].paused);  // every part gives way
  EXPECT_FALSE(stats[static_cast<std::size_t>(Endpoint::Forecast)].paused);
  EXPECT_FALSE(stats[static_cast<std::size_t>(Endpoint::Air)].open);  // no failure of the provider

  rig.clocks.pass(10s);
  const CityRow& next = *findCity("101210101");
  int forecasts = rig.transfers.forecast;
  CacheAnswer answer = rig.cache.get(next);
  EXPECT_EQ(answer.status, CacheAnswer::Status::Fresh);  // 200, not 503
  EXPECT_EQ(rig.transfers.forecast, forecasts + 1);
  int parts = rig.transfers.now + rig.transfers.air + rig.transfers.warnings;
  rig.extras.get(next, answer.first);
  EXPECT_EQ(rig.transfers.now + rig.transfers.air + rig.transfers.warnings, parts);  // paused

  rig.transfers.airRateLimited = false;
  rig.clocks.pass(81s);  // the Retry-After has passed
  int now = rig.transfers.now;
  rig.extras.get(next);
  EXPECT_EQ(rig.transfers.air, 2);
  EXPECT_EQ(rig.transfers.now, now + 1);
}

// A 400 "data not available" for one city's air leaves out that city's air
// only: the other cities have theirs, and the endpoint stays closed however
// many such answers come.
TEST(GatewayProviderGate, DataNotAvailableForOnePlaceLeavesOutThatPartForThatCityOnly) {
  Rig rig(0);
  const CityRow& without = *findCity("101010100");
  rig.transfers.noAirAt = coordinatePath(without);
  for (int i = 0; i < 5; ++i) {
    rig.cache.get(without);
    ExtrasAnswer answer = rig.extras.get(without, true);
    EXPECT_FALSE(answer.extras.air);
    EXPECT_TRUE(answer.extras.now);
    rig.clocks.pass(35min);  // past the air's time to live
  }
  EXPECT_EQ(rig.transfers.air, 1);  // asked again only after a day
  EXPECT_FALSE(rig.gate.stats()[static_cast<std::size_t>(Endpoint::Air)].open);
  const CityRow& with = *findCity("101210101");
  rig.cache.get(with);
  EXPECT_TRUE(rig.extras.get(with, true).extras.air);
}

// The pacing: the parts stop at three quarters of the minute's requests, a
// forecast waits for room instead of being refused.
TEST(GatewayProviderGate, ThePacingKeepsAQuarterOfEachMinuteForTheForecasts) {
  test::QuietLog quiet;
  Clocks clocks;
  Transfers transfers;
  BreakerPolicy policy;
  policy.requestsPerMinute = 8;
  ProviderGate gate(nullptr, policy, transfers.transport(), [&] { return clocks.steady; });
  std::chrono::steady_clock::duration slept{};
  gate.setSleep([&](std::chrono::steady_clock::duration d) {
    slept += d;
    clocks.steady += d;
  });
  auto ask = [&](Endpoint endpoint, const char* url) {
    try {
      gate.request(endpoint, url, {}, FetchLimits{}, [](FetchResult) { return 0; });
      return true;
    } catch (const NotAsked&) {
      return false;
    }
  };
  int parts = 0;
  for (int i = 0; i < 10; ++i) {
    parts += ask(Endpoint::Now, "http://x/v7/weather/now") ? 1 : 0;
    clocks.steady += 1s;
  }
  EXPECT_EQ(parts, 6);  // 8 less a quarter
  EXPECT_TRUE(ask(Endpoint::Forecast, "http://x/v7/weather/7d"));
  EXPECT_TRUE(ask(Endpoint::Forecast, "http://x/v7/weather/7d"));
  EXPECT_EQ(slept, std::chrono::steady_clock::duration::zero());
  // The minute is full: the next forecast waits until its first request is a minute old.
  EXPECT_TRUE(ask(Endpoint::Forecast, "http://x/v7/weather/7d"));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(slept), 50s);
  EXPECT_EQ(transfers.forecast, 3);
}

}  // namespace
}  // namespace tw::gateway
