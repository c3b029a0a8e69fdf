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
#include "gateway/Extras.h"
#include "gateway/ExtrasSource.h"

namespace tw::gateway {

class DocumentStore;
class RequestBudget;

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
  // A first request for a city, which waits for its first forecast anyway,
  // takes the parts that land within this long of its start.
  std::chrono::milliseconds firstWait{3000};
  // A part in an unexpected shape is logged at most once per this long
  // (per part, with the number left unlogged).
  std::chrono::seconds logInterval{10 * 60};
  // Part fetches queued or running at once (0: no limit): at most half the
  // fetch pool, so parts that hang never hold the forecasts' threads.
  int maxInFlight = 0;
};

struct ExtrasAnswer {
  Extras extras;
  // Until the first part changes: a part's time to live runs out, a failed
  // part may be asked again, a part being fetched lands, a warning ends. A
  // front cache keeps the document no longer than this.
  std::chrono::seconds maxAge{0};
  std::int64_t at = 0;  // the cache's clock, Unix seconds, when the answer was made
};

struct ExtrasStats {
  std::uint64_t shapeFailures = 0;  // answers not in the documented form
  std::uint64_t logged = 0;         // of those, lines written
};

// The parts beside the forecast, per city and part, each with its own time
// to live and its own failures: a part whose request fails is left out (or
// its last good value kept while young enough), and nothing else suffers.
//
// No request waits for a part: a request that finds a part due has it
// fetched in the background (the executor, the gateway's fetch pool) and
// takes what there is now, like the forecast's stale answer. The one
// exception is a city's very first request, which waits for its forecast
// anyway: it takes the parts that land within firstWait of its start.
//
// With a budget, a part is due after the time to live the budget's plan
// gives it, and only for the cities the plan allows; with a store, the parts
// are kept on disk with the forecast, so a restart does not make every
// city's parts due at once.
class ExtrasCache {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Executor = std::function<void(std::function<void()>)>;

  // `source` stays the caller's; the executor runs a part's fetch (empty:
  // at once, on the asking thread, as the tests like it).
  ExtrasCache(ExtrasSource& source, ExtrasPolicy policy,
              Clock clock = std::chrono::system_clock::now, Executor executor = {},
              RequestBudget* budget = nullptr, const DocumentStore* store = nullptr);
  ~ExtrasCache();
  ExtrasCache(const ExtrasCache&) = delete;
  ExtrasCache& operator=(const ExtrasCache&) = delete;

  // `first`: the request waited for the city's first forecast.
  ExtrasAnswer get(const CityRow& city, bool first = false);

  // Another provider (a reload): the parts are asked from it from now on,
  // the old provider's kept values dropped.
  void setSource(std::shared_ptr<ExtrasSource> source);

  // Loads every city's kept parts from the store; returns how many cities had some.
  int loadSaved();

  // No part fetch starts any more; those under way end with their transfers.
  void stop();

  ExtrasStats stats() const;

 private:
  template <typename T>
  struct Slot {
    std::optional<T> value;
    std::chrono::system_clock::time_point fetchedAt{};
    std::chrono::system_clock::time_point retryAt{};  // after a failure
    bool inFlight = false;
    bool unsupported = false;  // the provider has no such part
  };
  struct Entry {
    Slot<Observation> now;
    Slot<WarningList> warnings;
    Slot<AirQuality> air;
  };

  void fetchPart(const CityRow& city, Part part, std::uint64_t generation);
  void save(const CityRow& city, const Entry& entry);
  void logShapeFailure(Part part, const std::string& line);
  std::chrono::seconds ttlOf(Part part) const;
  std::chrono::seconds maxStaleOf(Part part) const;
  std::chrono::seconds plannedTtl(Part part);

  std::shared_ptr<ExtrasSource> source_;
  ExtrasPolicy policy_;
  Clock clock_;
  Executor executor_;
  RequestBudget* budget_;
  const DocumentStore* store_;
  mutable std::mutex mutex_;
  std::condition_variable landed_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
  int inFlight_ = 0;
  std::uint64_t generation_ = 0;  // a new source makes older fetches' answers void
  bool stopping_ = false;
  std::array<std::chrono::system_clock::time_point, kParts> lastLogged_{};
  std::array<std::uint64_t, kParts> unlogged_{};
  ExtrasStats stats_;
};

}  // namespace tw::gateway
