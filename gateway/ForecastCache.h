#pragma once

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
#include "gateway/Forecast.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

struct CachePolicy {
  std::chrono::seconds ttl{3600};            // a document younger than this is served as it is
  std::chrono::seconds maxStale{12 * 3600};  // the last good one, while the provider fails
  std::chrono::seconds failureBackoff{30};   // no new attempt for a city this soon after a failure
  std::chrono::seconds quotaBackoff{300};    // nor for any city after a quota refusal
  std::chrono::seconds waitLimit{45};        // longest wait for another request's fetch
};

// The answer for one city.
struct CacheAnswer {
  enum class Status { Fresh, Stale, Unavailable };
  Status status = Status::Unavailable;
  std::string document;            // empty when Unavailable
  std::chrono::seconds maxAge{0};  // how long a front cache may keep it
};

struct CacheStats {
  std::uint64_t fetches = 0;
  std::uint64_t failures = 0;
  std::uint64_t fresh = 0;
  std::uint64_t stale = 0;
  std::uint64_t unavailable = 0;
  std::size_t cities = 0;
};

// Per-city forecasts with a time to live. However many requests ask for a
// city at once, one of them fetches and the others wait for its result
// (single flight); while the provider fails, the last good forecast is served
// until it is maxStale old, then nothing (the gateway answers 503). A
// forecast is rendered for the current Beijing date at each use, so it never
// serves a date that has passed.
class ForecastCache {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Fetch = std::function<Forecast(const CityRow&)>;

  ForecastCache(Fetch fetch, CachePolicy policy, Clock clock = std::chrono::system_clock::now);

  CacheAnswer get(const CityRow& city);
  CacheStats stats() const;

 private:
  struct Entry {
    std::optional<Forecast> forecast;
    std::chrono::system_clock::time_point fetchedAt{};
    std::chrono::system_clock::time_point failedAt{};
    bool failed = false;
    bool inFlight = false;
    // The rendered document of `renderedFor`, so a busy city costs no JSON work.
    core::Date renderedFor{};
    std::string rendered;
    bool renderedValid = false;
    std::condition_variable done;
  };

  void render(const CityRow& city, Entry& entry, core::Date today);
  CacheAnswer answerFrom(const CityRow& city, Entry& entry,
                         std::chrono::system_clock::time_point now, bool fresh);
  void fetchInto(const CityRow& city, Entry& entry, std::unique_lock<std::mutex>& lock);

  Fetch fetch_;
  CachePolicy policy_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
  std::chrono::system_clock::time_point quotaUntil_{};
  CacheStats stats_;
};

}  // namespace tw::gateway
