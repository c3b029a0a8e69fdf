#include "gateway/ForecastCache.h"

#include "gateway/Log.h"

namespace tw::gateway {

using std::chrono::duration_cast;
using std::chrono::seconds;

ForecastCache::ForecastCache(Fetch fetch, CachePolicy policy, Clock clock)
    : fetch_(std::move(fetch)), policy_(policy), clock_(std::move(clock)) {}

CacheStats ForecastCache::stats() const {
  std::lock_guard lock(mutex_);
  CacheStats s = stats_;
  s.cities = entries_.size();
  return s;
}

void ForecastCache::render(const CityRow& city, Entry& entry, core::Date today) {
  if (!entry.forecast || (entry.renderedFor == today && entry.renderedValid)) return;
  auto doc = renderDocument(city, *entry.forecast, today);
  entry.rendered = doc ? std::move(*doc) : std::string();
  entry.renderedFor = today;
  entry.renderedValid = true;
}

CacheAnswer ForecastCache::answerFrom(const CityRow& city, Entry& entry,
                                      std::chrono::system_clock::time_point now, bool fresh) {
  CacheAnswer answer;
  render(city, entry, beijingDate(now));
  auto age = now - entry.fetchedAt;
  if (entry.rendered.empty() || age >= policy_.maxStale) {
    ++stats_.unavailable;
    return answer;
  }
  answer.document = entry.rendered;
  if (fresh) {
    answer.status = CacheAnswer::Status::Fresh;
    answer.maxAge = std::max(seconds(0), duration_cast<seconds>(policy_.ttl - age));
    ++stats_.fresh;
  } else {
    // A stale answer is kept briefly by a front cache, so it asks again soon.
    answer.status = CacheAnswer::Status::Stale;
    answer.maxAge = std::min(policy_.failureBackoff, seconds(60));
    ++stats_.stale;
  }
  return answer;
}

void ForecastCache::fetchInto(const CityRow& city, Entry& entry,
                              std::unique_lock<std::mutex>& lock) {
  entry.inFlight = true;
  ++stats_.fetches;
  lock.unlock();
  std::optional<Forecast> fetched;
  std::optional<UpstreamError> error;
  try {
    fetched = fetch_(city);
  } catch (const UpstreamError& e) {
    error = e;
  } catch (const std::exception& e) {
    error = UpstreamError(UpstreamError::Kind::Garbage, e.what());
  }
  auto now = clock_();
  // A forecast that cannot make today's document is as good as none.
  if (fetched && !renderDocument(city, *fetched, beijingDate(now))) {
    error = UpstreamError(UpstreamError::Kind::Garbage,
                          "the forecast does not cover today and three more days");
    fetched.reset();
  }
  lock.lock();
  entry.inFlight = false;
  if (fetched) {
    entry.forecast = std::move(fetched);
    entry.fetchedAt = now;
    entry.failed = false;
    entry.renderedValid = false;
  } else {
    entry.failed = true;
    entry.failedAt = now;
    ++stats_.failures;
    if (error->kind() == UpstreamError::Kind::Quota) quotaUntil_ = now + policy_.quotaBackoff;
    logLine("upstream " + std::string(kindName(error->kind())) + " for " + std::string(city.code) +
            ": " + error->what());
  }
  entry.done.notify_all();
}

CacheAnswer ForecastCache::get(const CityRow& city) {
  std::unique_lock lock(mutex_);
  auto it = entries_.find(city.code);
  if (it == entries_.end())
    it = entries_.emplace(std::string(city.code), std::make_unique<Entry>()).first;
  Entry& entry = *it->second;

  auto now = clock_();
  auto isFresh = [&](std::chrono::system_clock::time_point t) {
    if (!entry.forecast || t - entry.fetchedAt >= policy_.ttl) return false;
    // A forecast whose days do not reach today's document is not fresh either.
    render(city, entry, beijingDate(t));
    return !entry.rendered.empty();
  };
  if (isFresh(now)) return answerFrom(city, entry, now, true);

  if (entry.inFlight) {
    // Another request is fetching this city: wait for its outcome, not for a second fetch.
    entry.done.wait_for(lock, policy_.waitLimit, [&] { return !entry.inFlight; });
    now = clock_();
    return answerFrom(city, entry, now, isFresh(now));
  }

  bool backingOff =
      (entry.failed && now - entry.failedAt < policy_.failureBackoff) || now < quotaUntil_;
  if (!backingOff) {
    fetchInto(city, entry, lock);
    now = clock_();
  }
  return answerFrom(city, entry, now, isFresh(now));
}

}  // namespace tw::gateway
