#include "gateway/ExtrasCache.h"

#include <future>
#include <vector>

#include "gateway/Log.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

using std::chrono::duration_cast;
using std::chrono::seconds;
using TimePoint = std::chrono::system_clock::time_point;

namespace {

std::int64_t unixSeconds(TimePoint t) {
  return duration_cast<seconds>(t.time_since_epoch()).count();
}

template <typename Part>
bool due(const Part& part, TimePoint now, seconds ttl) {
  if (part.inFlight || part.unsupported || now < part.retryAt) return false;
  return !part.value || now - part.fetchedAt >= ttl;
}

// When the part's contribution to the document changes next.
template <typename Part>
TimePoint nextChange(const Part& part, TimePoint now, seconds ttl, seconds maxStale) {
  if (part.unsupported) return TimePoint::max();
  TimePoint t = TimePoint::max();
  if (part.value) {
    t = std::min(part.fetchedAt + ttl, part.fetchedAt + maxStale);
    if (t <= now) t = TimePoint::max();  // stale: the retry below decides
  }
  if (now < part.retryAt) t = std::min(t, part.retryAt);
  if (t == TimePoint::max() && !part.value) t = now;  // nothing yet: ask again soon
  return t;
}

template <typename T>
std::optional<T> usable(const std::optional<T>& value, TimePoint fetchedAt, TimePoint now,
                        seconds maxStale) {
  if (!value || now - fetchedAt >= maxStale) return std::nullopt;
  return value;
}

}  // namespace

ExtrasCache::ExtrasCache(ExtrasSource& source, ExtrasPolicy policy, Clock clock)
    : source_(source), policy_(policy), clock_(std::move(clock)) {}

ExtrasAnswer ExtrasCache::get(const CityRow& city) {
  std::unique_lock lock(mutex_);
  auto it = entries_.find(city.code);
  if (it == entries_.end())
    it = entries_.emplace(std::string(city.code), std::make_unique<Entry>()).first;
  Entry& entry = *it->second;
  TimePoint now = clock_();

  bool fetchNow = due(entry.now, now, policy_.nowTtl);
  bool fetchWarnings = due(entry.warnings, now, policy_.warningsTtl);
  bool fetchAir = due(entry.air, now, policy_.airTtl);
  entry.now.inFlight = fetchNow;
  entry.warnings.inFlight = fetchWarnings;
  entry.air.inFlight = fetchAir;
  lock.unlock();

  // One request per part, side by side, so the slowest decides the wait,
  // not their sum. A refusal of the budget counts as a failure of that part.
  auto run = [&](auto fetch) {
    return [this, fetch]() {
      if (mayFetch_ && !mayFetch_())
        throw UpstreamError(UpstreamError::Kind::Quota, "budget spent");
      return fetch();
    };
  };
  std::int64_t nowSeconds = unixSeconds(now);
  std::future<Observation> nowResult;
  std::future<std::optional<WarningList>> warningsResult;
  std::future<AirQuality> airResult;
  if (fetchNow) nowResult = std::async(std::launch::async, run([&] { return source_.now(city); }));
  if (fetchWarnings)
    warningsResult =
        std::async(std::launch::async, run([&] { return source_.warnings(city, nowSeconds); }));
  if (fetchAir)
    airResult = std::async(std::launch::async, run([&] { return source_.air(city, nowSeconds); }));

  auto settle = [&](auto& part, auto& result, const char* name) {
    // Called under the lock with the outcome of one part's request.
    try {
      auto value = result.get();
      if constexpr (std::is_same_v<decltype(value), std::optional<WarningList>>) {
        if (!value) {
          part.unsupported = true;
          part.inFlight = false;
          return;
        }
        part.value = std::move(*value);
      } else {
        part.value = std::move(value);
      }
      part.fetchedAt = clock_();
    } catch (const UpstreamError& e) {
      part.retryAt = clock_() + (e.kind() == UpstreamError::Kind::Quota ? policy_.quotaBackoff
                                                                        : policy_.failureBackoff);
      logLine(std::string("extras ") + name + " " + std::string(kindName(e.kind())) + " for " +
              std::string(city.code) + ": " + e.what());
    } catch (const std::exception& e) {
      part.retryAt = clock_() + policy_.failureBackoff;
      logLine(std::string("extras ") + name + " failed for " + std::string(city.code) + ": " +
              e.what());
    }
    part.inFlight = false;
  };
  // Outcomes are waited for before the lock is taken again.
  if (fetchNow) nowResult.wait();
  if (fetchWarnings) warningsResult.wait();
  if (fetchAir) airResult.wait();
  lock.lock();
  if (fetchNow) settle(entry.now, nowResult, "now");
  if (fetchWarnings) settle(entry.warnings, warningsResult, "warnings");
  if (fetchAir) settle(entry.air, airResult, "air");

  now = clock_();
  ExtrasAnswer answer;
  answer.at = unixSeconds(now);
  answer.extras.now = usable(entry.now.value, entry.now.fetchedAt, now, policy_.nowMaxStale);
  answer.extras.warnings =
      usable(entry.warnings.value, entry.warnings.fetchedAt, now, policy_.warningsMaxStale);
  answer.extras.air = usable(entry.air.value, entry.air.fetchedAt, now, policy_.airMaxStale);

  TimePoint next =
      std::min({nextChange(entry.now, now, policy_.nowTtl, policy_.nowMaxStale),
                nextChange(entry.warnings, now, policy_.warningsTtl, policy_.warningsMaxStale),
                nextChange(entry.air, now, policy_.airTtl, policy_.airMaxStale)});
  if (answer.extras.warnings) {
    for (const Warning& w : answer.extras.warnings->warnings) {
      TimePoint end{seconds(w.end)};
      if (end > now) next = std::min(next, end);
    }
  }
  answer.maxAge = next == TimePoint::max()
                      ? seconds(24 * 3600)
                      : std::max(seconds(0), duration_cast<seconds>(next - now));
  return answer;
}

}  // namespace tw::gateway
