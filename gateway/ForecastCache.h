#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gateway/CityTable.h"
#include "gateway/FetchPool.h"
#include "gateway/Forecast.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

class DocumentStore;
class ProviderGate;
class RequestBudget;

struct CachePolicy {
  std::chrono::seconds ttl{3600};            // a document younger than this is served as it is
  std::chrono::seconds maxStale{12 * 3600};  // the last good one, while the provider fails
  std::chrono::seconds failureBackoff{30};   // no new attempt for a city this soon after a failure
  std::chrono::seconds quotaBackoff{300};    // nor for any city after a quota refusal
  // The longest a request waits for a fetch; then it gets the last good
  // document or nothing (503), and the fetch goes on for the next request.
  std::chrono::milliseconds waitLimit{3000};
  // Requests that may wait for fetches at once; more get their answer at
  // once, so a hanging provider never holds every thread of the server.
  int maxWaiting = 16;
  int fetchThreads = 8;
};

// The answer for one city.
struct CacheAnswer {
  enum class Status { Fresh, Stale, Unavailable };
  Status status = Status::Unavailable;
  std::string document;            // empty when Unavailable
  std::chrono::seconds maxAge{0};  // how long a front cache may keep it
  std::chrono::seconds age{0};     // of the forecast served
  bool first = false;              // the request waited for the city's first forecast
};

// Upper bounds (seconds) of the fetch latency histogram; one more bucket
// counts the rest.
inline constexpr std::array<double, 9> kFetchLatencyBounds{0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};
inline constexpr std::size_t kUpstreamErrorKinds = 8;

struct CacheStats {
  std::uint64_t fetches = 0;
  std::uint64_t failures = 0;
  std::array<std::uint64_t, kUpstreamErrorKinds> failuresByKind{};  // by UpstreamError::Kind
  std::uint64_t fresh = 0;
  std::uint64_t stale = 0;
  std::uint64_t unavailable = 0;
  std::size_t cities = 0;  // with a forecast that may still be served
  std::array<std::uint64_t, kFetchLatencyBounds.size() + 1> latencyBuckets{};
  double latencySeconds = 0;  // summed over every fetch
  std::optional<std::chrono::system_clock::time_point> lastGoodFetch;
  std::optional<std::chrono::system_clock::time_point> lastFailedFetch;
};

// Document ages run on a steady clock (a wall clock stepped back must not
// keep forecasts fresh); the wall clock gives the Beijing date and the times
// shown to operators.
struct CacheClocks {
  std::function<std::chrono::steady_clock::time_point()> steady = std::chrono::steady_clock::now;
  std::function<std::chrono::system_clock::time_point()> wall = std::chrono::system_clock::now;
};

// What a cache may work with besides the provider, each optional.
struct CacheParts {
  const DocumentStore* store = nullptr;
  RequestBudget* budget = nullptr;
  // Runs a fetch job; empty: the cache's own pool of fetchThreads.
  std::function<void(std::function<void()>)> executor;
  // Asked before a fetch starts: while the forecast's breaker is open, no
  // fetch is queued at all and the request gets what there is at once.
  ProviderGate* gate = nullptr;
};

// Per-city forecasts with a time to live. However many requests ask for a
// city at once, one fetch runs (single flight), on a pool of its own. A city
// with a document is answered with it at once while its fetch runs behind
// (stale-while-revalidate); only a request for a city with none waits for
// the fetch, at most waitLimit. While the provider fails, the last
// good forecast is served until it is maxStale old, then nothing (the
// gateway answers 503). A forecast is rendered for the current Beijing date
// at each use, so it never serves a date that has passed.
//
// With a store, every good forecast is also kept on disk and loadSaved()
// brings them back after a restart; with a budget, a fetch happens only when
// the month's requests allow it, and the time to live stretches (never past
// maxStale) when they run short.
class ForecastCache {
 public:
  using Fetch = std::function<Forecast(const CityRow&)>;
  using Parts = CacheParts;

  ForecastCache(Fetch fetch, CachePolicy policy, CacheClocks clocks = {}, Parts parts = {});
  ~ForecastCache();
  ForecastCache(const ForecastCache&) = delete;
  ForecastCache& operator=(const ForecastCache&) = delete;

  CacheAnswer get(const CityRow& city);
  CacheStats stats() const;

  // Loads every city's last good forecast from the store; returns how many.
  int loadSaved();

  // A new configuration: the policy (the pool keeps its size) and the fetch.
  void reconfigure(Fetch fetch, CachePolicy policy);

  // No fetch starts any more, waiting requests get their answer now, and the
  // pool's jobs end (call abortTransfers() first so none hangs).
  void stop();

 private:
  struct Entry {
    std::optional<Forecast> forecast;
    std::chrono::steady_clock::time_point fetchedAt{};
    std::chrono::steady_clock::time_point failedAt{};
    bool failed = false;
    bool inFlight = false;
    // The rendered document of `renderedFor`, so a busy city costs no JSON work.
    core::Date renderedFor{};
    std::string rendered;
    bool renderedValid = false;
    std::condition_variable done;
  };

  void render(const CityRow& city, Entry& entry, core::Date today);
  bool isFresh(const CityRow& city, Entry& entry, std::chrono::seconds ttl);
  // Whether the city has a document to serve now, fresh or stale.
  bool hasDocument(const CityRow& city, Entry& entry);
  CacheAnswer answerFrom(const CityRow& city, Entry& entry, std::chrono::seconds ttl);
  void startFetch(const CityRow& city, Entry& entry, std::unique_lock<std::mutex>& lock);
  void runFetch(const CityRow& city, Entry& entry);
  std::chrono::seconds timeToLive();

  Fetch fetch_;
  CachePolicy policy_;
  CacheClocks clocks_;
  Parts parts_;
  std::unique_ptr<FetchPool> pool_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
  std::chrono::steady_clock::time_point quotaUntil_{};
  bool quotaBackingOff_ = false;
  bool stopping_ = false;
  int waiting_ = 0;
  CacheStats stats_;
};

}  // namespace tw::gateway
