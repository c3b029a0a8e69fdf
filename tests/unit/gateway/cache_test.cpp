// The per-city cache on a clock the test moves and a provider the test scripts.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "gateway/ForecastCache.h"
#include "gateway/Provider.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;
using Status = CacheAnswer::Status;

// 2026-12-16 10:00 in Beijing.
const auto kStart = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 2h;

struct Fixture {
  test::QuietLog quiet;
  std::chrono::system_clock::time_point now = kStart;
  std::atomic<int> fetches{0};
  // What the provider does next: a forecast, or throw.
  std::function<Forecast(const CityRow&)> next = [](const CityRow&) {
    return mapQWeather(test::fixture("qweather-7d.json"), "");
  };
  ForecastCache cache{[this](const CityRow& c) {
                        ++fetches;
                        return next(c);
                      },
                      CachePolicy{}, [this] { return now; }};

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
  f.now += 59min;
  auto later = f.cache.get(hangzhou());
  EXPECT_EQ(later.status, Status::Fresh);
  EXPECT_EQ(later.document, first.document);
  EXPECT_EQ(later.maxAge, 60s);
  EXPECT_EQ(f.fetches, 1);
  f.cache.get(beijing());
  EXPECT_EQ(f.fetches, 2);  // per city
  f.now += 1min;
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
    f.now += 2h;
    auto stale = f.cache.get(hangzhou());
    EXPECT_EQ(stale.status, Status::Stale);
    EXPECT_EQ(stale.document, good.document);
    EXPECT_EQ(stale.maxAge, 30s);
    f.now += 9h + 59min;  // 11 h 59 min old
    EXPECT_EQ(f.cache.get(hangzhou()).status, Status::Stale);
    f.now += 1min;  // 12 h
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
  f.now += 29s;
  f.cache.get(hangzhou());
  EXPECT_EQ(f.fetches, 1);
  f.now += 1s;
  f.cache.get(hangzhou());
  EXPECT_EQ(f.fetches, 2);

  f.next = Fixture::failing(UpstreamError::Kind::Quota);
  f.now += 30s;
  f.cache.get(hangzhou());
  EXPECT_EQ(f.fetches, 3);
  f.cache.get(beijing());  // another city: the provider said no for all of them
  f.now += 4min + 59s;
  f.cache.get(beijing());
  EXPECT_EQ(f.fetches, 3);
  f.next = Fixture{}.next;
  f.now += 1s;
  EXPECT_EQ(f.cache.get(beijing()).status, Status::Fresh);
  EXPECT_EQ(f.fetches, 4);
}

TEST(GatewayCache, AFetchThatCannotMakeTodaysDocumentCountsAsAFailure) {
  Fixture f;
  f.now += 24h * 5;  // the recorded forecast is five days behind
  EXPECT_EQ(f.cache.get(hangzhou()).status, Status::Unavailable);
  EXPECT_EQ(f.cache.stats().failures, 1u);
}

TEST(GatewayCache, AfterMidnightTheSameForecastServesTheNewDay) {
  Fixture f;
  f.now = kStart + 13h + 50min;  // 23:50 in Beijing
  auto evening = f.cache.get(hangzhou());
  f.now += 20min;  // 00:10 the next day, still within the time to live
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

}  // namespace
}  // namespace tw::gateway
