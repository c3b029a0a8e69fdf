// The per-city cache on a clock the test moves and a provider the test scripts.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "gateway/ForecastCache.h"
#include "gateway/Provider.h"
#include "tests/support/Deadlines.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;
using Status = CacheAnswer::Status;

// 2026-12-16 10:00 in Beijing.
using tw::test::kStart;

struct Fixture {
  test::QuietLog quiet;
  std::chrono::system_clock::time_point now = kStart;
  std::chrono::steady_clock::time_point steady{std::chrono::hours(1000)};
  std::atomic<int> fetches{0};
  // What the provider does next: a forecast, or throw.
  std::function<Forecast(const CityRow&)> next = [](const CityRow&) {
    return mapQWeather(test::fixture("qweather-7d.json"), "");
  };
  CachePolicy policy = CachePolicy{};
  ForecastCache::Parts parts{nullptr, nullptr, [](std::function<void()> job) { job(); }};
  ForecastCache cache{[this](const CityRow& c) {
                        ++fetches;
                        return next(c);
                      },
                      policy, clocks(), parts};

  CacheClocks clocks() {
    return CacheClocks{[this] { return steady; }, [this] { return now; }};
  }
  // Both clocks move on together.
  void pass(std::chrono::system_clock::duration d) {
    now += d;
    steady += d;
  }

  static std::function<Forecast(const CityRow&)> failing(UpstreamError::Kind kind) {
    return [kind](const CityRow&) -> Forecast { throw UpstreamError(kind, "scripted"); };
  }
};

const CityRow& hangzhou() { return *findCity("101210101"); }
const CityRow& beijing() { return *findCity("101010100"); }

TEST(GatewayCache, OneFetchServesACityForItsTimeToLive) {
  Fixture f;
  auto first = f.cache.get(hangzhou());
  EXPECT_EQ(first.status, Status::Fresh);
  EXPECT_EQ(first.maxAge, 3600s);
  f.pass(59min);
  auto later = f.cache.get(hangzhou());
  EXPECT_EQ(later.status, Status::Fresh);
  EXPECT_EQ(later.document, first.document);
  EXPECT_EQ(later.maxAge, 60s);
  EXPECT_EQ(f.fetches, 1);
  f.cache.get(beijing());
  EXPECT_EQ(f.fetches, 2);  // per city
  f.pass(1min);
  f.cache.get(hangzhou());
  EXPECT_EQ(f.fetches, 3);
}

TEST(GatewayCache, ManyRequestsAtOnceMakeOneFetch) {
  Fixture f;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  f.next = [&](const CityRow&) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    return mapQWeather(test::fixture("qweather-7d.json"), "");
  };
  std::vector<std::thread> clients;
  std::atomic<int> fresh{0};
  for (int i = 0; i < 16; ++i)
    clients.emplace_back([&] {
      if (f.cache.get(hangzhou()).status == Status::Fresh) ++fresh;
    });
  std::this_thread::sleep_for(100ms);  // all sixteen are asking now
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  for (auto& t : clients) t.join();
  EXPECT_EQ(f.fetches, 1);
  EXPECT_EQ(fresh, 16);
}

TEST(GatewayCache, EachKindOfFailureServesTheLastGoodForecastThenNothing) {
  for (auto kind :
       {UpstreamError::Kind::Down, UpstreamError::Kind::Timeout, UpstreamError::Kind::TooLarge,
        UpstreamError::Kind::HttpError, UpstreamError::Kind::Quota, UpstreamError::Kind::Garbage}) {
    SCOPED_TRACE(std::string(kindName(kind)));
    Fixture f;
    auto good = f.cache.get(hangzhou());
    f.next = Fixture::failing(kind);
    f.pass(2h);
    auto stale = f.cache.get(hangzhou());
    EXPECT_EQ(stale.status, Status::Stale);
    EXPECT_EQ(stale.document, good.document);
    EXPECT_EQ(stale.maxAge, 30s);
    f.pass(9h + 59min);  // 11 h 59 min old
    EXPECT_EQ(f.cache.get(hangzhou()).status, Status::Stale);
    f.pass(1min);  // 12 h
    auto none = f.cache.get(hangzhou());
    EXPECT_EQ(none.status, Status::Unavailable);
    EXPECT_TRUE(none.document.empty());
    // A city never fetched well has nothing to fall back on.
    EXPECT_EQ(f.cache.get(beijing()).status, Status::Unavailable);
  }
}

TEST(GatewayCache, AFailureIsNotRetriedForThirtySecondsAndQuotaStopsEveryCityForFiveMinutes) {
  Fixture f;
  f.next = Fixture::failing(UpstreamError::Kind::Down);
  EXPECT_EQ(f.cache.get(hangzhou()).status, Status::Unavailable);
  f.pass(29s);
  f.cache.get(hangzhou());
  EXPECT_EQ(f.fetches, 1);
  f.pass(1s);
  f.cache.get(hangzhou());
  EXPECT_EQ(f.fetches, 2);

  f.next = Fixture::failing(UpstreamError::Kind::Quota);
  f.pass(30s);
  f.cache.get(hangzhou());
  EXPECT_EQ(f.fetches, 3);
  f.cache.get(beijing());  // another city: the provider said no for all of them
  f.pass(4min + 59s);
  f.cache.get(beijing());
  EXPECT_EQ(f.fetches, 3);
  f.next = Fixture{}.next;
  f.pass(1s);
  EXPECT_EQ(f.cache.get(beijing()).status, Status::Fresh);
  EXPECT_EQ(f.fetches, 4);
}

TEST(GatewayCache, AFetchThatCannotMakeTodaysDocumentCountsAsAFailure) {
  Fixture f;
  f.pass(24h * 5);  // the recorded forecast is five days behind
  EXPECT_EQ(f.cache.get(hangzhou()).status, Status::Unavailable);
  EXPECT_EQ(f.cache.stats().failures, 1u);
}

TEST(GatewayCache, AfterMidnightTheSameForecastServesTheNewDay) {
  Fixture f;
  f.pass(13h + 50min);  // 23:50 in Beijing
  auto evening = f.cache.get(hangzhou());
  f.pass(20min);  // 00:10 the next day, still within the time to live
  auto night = f.cache.get(hangzhou());
  EXPECT_EQ(night.status, Status::Fresh);
  EXPECT_NE(night.document, evening.document);
  EXPECT_NE(night.document.find("2026年12月17日"), std::string::npos);
  EXPECT_EQ(f.fetches, 1);
}

TEST(GatewayCache, AnErrorOtherThanTheProvidersIsAFailureToo) {
  Fixture f;
  f.next = [](const CityRow&) -> Forecast { throw std::runtime_error("bad_alloc or the like"); };
  EXPECT_EQ(f.cache.get(hangzhou()).status, Status::Unavailable);
}

TEST(GatewayCache, AWallClockSteppedBackDoesNotKeepAForecastFresh) {
  Fixture f;
  f.cache.get(hangzhou());
  f.steady += 61min;
  f.now -= 2h;  // the clock is set back while an hour passes
  f.cache.get(hangzhou());
  EXPECT_EQ(f.fetches, 2);
}

// Whatever way a fetch ends, the city is free again: later requests neither
// wait for it nor stay without a fetch.
TEST(GatewayCache, EveryWayAFetchEndsClearsTheCityInFlight) {
  struct Case {
    const char* name;
    std::function<Forecast(const CityRow&)> fetch;
    bool executorRefuses;
  };
  const Case cases[] = {
      {"a provider error", Fixture::failing(UpstreamError::Kind::Down), false},
      {"a standard exception", [](const CityRow&) -> Forecast { throw std::bad_alloc(); }, false},
      {"something not an exception class", [](const CityRow&) -> Forecast { throw 42; }, false},
      {"the pool refusing the job", Fixture{}.next, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.next = c.fetch;
    bool refuse = c.executorRefuses;
    // A request that waited for the dead fetch would wait out the whole limit.
    CachePolicy policy;
    policy.waitLimit = test::kLongWait;
    ForecastCache cache{[&](const CityRow& city) {
                          ++f.fetches;
                          return f.next(city);
                        },
                        policy, f.clocks(),
                        ForecastCache::Parts{nullptr, nullptr, [&](std::function<void()> job) {
                                               if (refuse) throw std::runtime_error("full");
                                               job();
                                             }}};
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(cache.get(hangzhou()).status, Status::Unavailable);
    EXPECT_EQ(cache.get(hangzhou()).status, Status::Unavailable);  // no wait for a dead fetch
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::kWellUnderLongWait);
    f.next = Fixture{}.next;
    refuse = false;
    f.pass(30s);
    EXPECT_EQ(cache.get(hangzhou()).status, Status::Fresh);
  }
}

// The real pool: a provider that never answers holds its fetches, nothing else.
struct HangingProvider {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> calls{0};
  bool hang = false;

  Forecast fetch(const CityRow&) {
    ++calls;
    std::unique_lock lock(m);
    if (hang) cv.wait(lock, [&] { return released; });
    if (hang) throw UpstreamError(UpstreamError::Kind::Timeout, "scripted");
    return mapQWeather(test::fixture("qweather-7d.json"), "");
  }
  void release() {
    {
      std::lock_guard lock(m);
      released = true;
    }
    cv.notify_all();
  }
};

TEST(GatewayCache, AHangingProviderDelaysNoRequestBeyondTheWaitLimit) {
  test::QuietLog quiet;
  auto wall = [] { return kStart; };
  HangingProvider provider;
  CachePolicy policy;
  // Requests for the hanging cities wait the whole limit unless the stop ends
  // their waits; the cached city and the stop must need none of it.
  policy.waitLimit = test::kLongWait;
  policy.maxWaiting = 4;
  policy.fetchThreads = 2;
  ForecastCache cache([&](const CityRow& c) { return provider.fetch(c); }, policy,
                      CacheClocks{std::chrono::steady_clock::now, wall});
  ASSERT_EQ(cache.get(beijing()).status, Status::Fresh);
  provider.hang = true;

  // Twenty uncached cities asked at once, on both pool threads and beyond.
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  std::atomic<int> unavailable{0};
  for (std::size_t i = 0; i < 20; ++i)
    clients.emplace_back([&, i] {
      if (cache.get(cityRows()[100 + i]).status == Status::Unavailable) ++unavailable;
    });
  while (provider.calls < 3 && std::chrono::steady_clock::now() - started < test::kPatience)
    std::this_thread::sleep_for(10ms);
  auto cachedAsked = std::chrono::steady_clock::now();
  EXPECT_EQ(cache.get(beijing()).status, Status::Fresh);
  EXPECT_LT(std::chrono::steady_clock::now() - cachedAsked, test::kWellUnderLongWait);
  EXPECT_EQ(provider.calls, 1 + 2);  // the other cities wait in the pool's queue

  // The stop ends the waits at once; the release stands for the aborted transfers.
  std::thread late([&] { cache.get(hangzhou()); });
  std::this_thread::sleep_for(50ms);
  provider.release();
  cache.stop();
  late.join();
  for (auto& t : clients) t.join();
  EXPECT_EQ(unavailable, 20);
  EXPECT_LT(std::chrono::steady_clock::now() - started, test::kWellUnderLongWait);
  EXPECT_EQ(cache.get(cityRows()[300]).status, Status::Unavailable);  // no fetch after the stop
}

// Stale-while-revalidate: a city with a document never waits for the
// provider, from the first request after its time to live, even while every
// fetch hangs; a city with none waits (up to the limit) for its first.
TEST(GatewayCache, ACityWithADocumentIsAnsweredAtOnceWhileItsFetchHangs) {
  test::QuietLog quiet;
  auto wall = [] { return kStart; };
  std::atomic<std::int64_t> offsetSeconds{0};
  auto steady = [&] {
    return std::chrono::steady_clock::now() + std::chrono::seconds(offsetSeconds);
  };
  HangingProvider provider;
  CachePolicy policy;
  policy.waitLimit = test::kLongWait;
  policy.fetchThreads = 2;
  ForecastCache cache([&](const CityRow& c) { return provider.fetch(c); }, policy,
                      CacheClocks{steady, wall});
  ASSERT_EQ(cache.get(beijing()).status, Status::Fresh);
  provider.hang = true;
  offsetSeconds = 3601;  // due
  auto asked = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    CacheAnswer answer = cache.get(beijing());
    EXPECT_EQ(answer.status, Status::Stale);
    EXPECT_FALSE(answer.document.empty());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - asked, test::kWellUnderLongWait);
  while (provider.calls < 2 && std::chrono::steady_clock::now() - asked < test::kPatience)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(provider.calls, 2);  // one fetch behind the answers, not one per request

  // A city without a document waits for its fetch (here: until the stop ends it).
  std::atomic<bool> answered{false};
  std::thread uncached([&] {
    cache.get(hangzhou());
    answered = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(answered);
  provider.release();
  cache.stop();
  uncached.join();
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace tw::gateway
