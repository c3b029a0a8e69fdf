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
#include <vector>

#include "gateway/CityTable.h"
#include "gateway/Extras.h"
#include "gateway/ExtrasSource.h"
#include "gateway/OpsCounters.h"
#include "gateway/PartTable.h"

namespace tw::gateway {

class DocumentStore;
class RequestBudget;

struct ExtrasPolicy {
  // Per part (indexed by Part, the forecast's unused): the time to live and
  // how long after it was fetched the last good value is served while its
  // requests fail. The defaults are the part table's.
  std::array<std::chrono::seconds, kParts> ttl = defaultPartTtls();
  std::array<std::chrono::seconds, kParts> maxStale = defaultPartMaxStale();
  std::chrono::seconds failureBackoff{60};
  std::chrono::seconds quotaBackoff{300};
  // A part the provider has no data for at a city (QWeather's 400 "data not
  // available") is left out for that city this long; every other city asks as before.
  std::chrono::seconds noDataBackoff{24 * 3600};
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
  std::uint64_t saveFailures = 0;   // writes of a city's parts to disk that failed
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
  // One part of one city.
  struct Slot {
    std::optional<PartValue> value;
    std::chrono::system_clock::time_point fetchedAt{};
    std::chrono::system_clock::time_point retryAt{};  // after a failure
    bool inFlight = false;
    bool unsupported = false;        // the provider has no such part
    LeftOut why = LeftOut::Pending;  // while it has no value to show: the last request's end
  };
  // A city's parts, indexed by Part (the forecast's slot unused).
  struct Entry {
    std::array<Slot, kParts> slots;
    // Held while the city's parts are written to disk, so two parts landing
    // together write one after the other, the later with both.
    std::mutex saving;
  };
  // What the month's plan allows each part for one city.
  struct Plan {
    std::array<std::chrono::seconds, kParts> ttl{};
    std::array<bool, kParts> allowed{};
  };
  // How one part's request ended.
  struct Outcome {
    std::optional<PartValue> value;
    std::optional<UpstreamError> error;
    bool notAsked = false;     // the breaker, the budget or a stop said no
    bool unsupported = false;  // the provider has no such part
  };

  Plan planFor(const CityRow& city);
  Entry& entryLocked(const CityRow& city);
  // `wishes`: for the parts asked only when wanted, whether they were.
  std::vector<Part> claimDueLocked(Entry& entry, const Plan& plan, const ExtrasSource& source,
                                   std::chrono::system_clock::time_point now,
                                   std::vector<std::pair<Part, bool>>& wishes);
  void launch(const CityRow& city, const std::vector<Part>& due, std::uint64_t generation);
  ExtrasAnswer answerLocked(const Entry& entry, const Plan& plan);
  Outcome ask(ExtrasSource& source, const CityRow& city, Part part, bool stopping);
  void settleLocked(const CityRow& city, Slot& slot, Part part, Outcome outcome);
  void fetchPart(const CityRow& city, Part part, std::uint64_t generation);
  void save(const CityRow& city, Entry& entry);
  void logShapeFailure(Part part, const std::string& line);
  std::chrono::seconds plannedTtl(Part part);

  std::shared_ptr<ExtrasSource> source_;
  ExtrasPolicy policy_;
  Clock clock_;
  Executor executor_;
  RequestBudget* budget_;
  const DocumentStore* store_;
  mutable std::mutex mutex_;
  std::condition_variable landed_;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;
  int inFlight_ = 0;
  std::uint64_t generation_ = 0;  // a new source makes older fetches' answers void
  bool stopping_ = false;
  std::array<std::chrono::system_clock::time_point, kParts> lastLogged_{};
  std::array<std::uint64_t, kParts> unlogged_{};
  ExtrasStats stats_;
};

}  // namespace tw::gateway
