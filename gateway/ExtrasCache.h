#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gateway/CityTable.h"
#include "gateway/Extras.h"
#include "gateway/ExtrasSource.h"

namespace tw::gateway {

struct ExtrasPolicy {
  std::chrono::seconds nowTtl{20 * 60};
  std::chrono::seconds warningsTtl{10 * 60};
  std::chrono::seconds airTtl{30 * 60};
  // The last good part while its requests fail, this long after it was fetched.
  std::chrono::seconds nowMaxStale{3 * 3600};  // the widget shows no older "now" anyway
  std::chrono::seconds warningsMaxStale{30 * 60};
  std::chrono::seconds airMaxStale{3 * 3600};
  std::chrono::seconds failureBackoff{60};
  std::chrono::seconds quotaBackoff{300};
};

struct ExtrasAnswer {
  Extras extras;
  // Until the first part changes: a part's time to live runs out, a failed
  // part may be asked again, a warning ends. A front cache keeps the
  // document no longer than this.
  std::chrono::seconds maxAge{0};
  std::int64_t at = 0;  // the cache's clock, Unix seconds, when the answer was made
};

// The parts beside the forecast, per city and part, each with its own time
// to live and its own failures: a part whose request fails is left out (or
// its last good value kept while young enough), and nothing else suffers.
// The parts a request finds expired are fetched at once, side by side; a
// request that finds a part being fetched does not wait for it, it takes
// what there is.
class ExtrasCache {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Asked before each provider request; false skips the request (a spent budget).
  using MayFetch = std::function<bool()>;

  ExtrasCache(ExtrasSource& source, ExtrasPolicy policy,
              Clock clock = std::chrono::system_clock::now);
  void setMayFetch(MayFetch mayFetch) { mayFetch_ = std::move(mayFetch); }

  ExtrasAnswer get(const CityRow& city);

 private:
  template <typename T>
  struct Part {
    std::optional<T> value;
    std::chrono::system_clock::time_point fetchedAt{};
    std::chrono::system_clock::time_point retryAt{};  // after a failure
    bool inFlight = false;
    bool unsupported = false;  // the provider has no such part
  };
  struct Entry {
    Part<Observation> now;
    Part<WarningList> warnings;
    Part<AirQuality> air;
  };

  ExtrasSource& source_;
  ExtrasPolicy policy_;
  Clock clock_;
  MayFetch mayFetch_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

}  // namespace tw::gateway
