#include "gateway/ForecastCache.h"

#include <algorithm>

#include "gateway/DocumentStore.h"
#include "gateway/Log.h"
#include "gateway/ProviderGate.h"
#include "gateway/RequestBudget.h"

namespace tw::gateway {

using std::chrono::duration_cast;
using std::chrono::seconds;
using std::chrono::steady_clock;

ForecastCache::ForecastCache(Fetch fetch, CachePolicy policy, CacheClocks clocks, Parts parts)
    : fetch_(std::move(fetch)),
      policy_(policy),
      clocks_(std::move(clocks)),
      parts_(std::move(parts)) {
  if (!parts_.executor) {
    pool_ = std::make_unique<FetchPool>(std::max(1, policy_.fetchThreads));
    parts_.executor = [pool = pool_.get()](std::function<void()> job) {
      if (!pool->submit(std::move(job))) throw std::runtime_error("the fetch pool has stopped");
    };
  }
}

ForecastCache::~ForecastCache() { stop(); }

void ForecastCache::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [code, entry] : entries_) entry->done.notify_all();
  }
  if (pool_) pool_->stop();
}

void ForecastCache::reconfigure(Fetch fetch, CachePolicy policy) {
  std::lock_guard lock(mutex_);
  fetch_ = std::move(fetch);
  policy.fetchThreads = policy_.fetchThreads;
  policy_ = policy;
}

CacheStats ForecastCache::stats() const {
  std::lock_guard lock(mutex_);
  CacheStats s = stats_;
  auto now = clocks_.steady();
  s.cities =
      static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) {
        return e.second->forecast && now - e.second->fetchedAt < policy_.maxStale;
      }));
  return s;
}

seconds ForecastCache::timeToLive() {
  if (!parts_.budget) return policy_.ttl;
  // Room for an outage of a quarter of the stale limit (3 h of 12) before
  // the stale limit ends the document.
  seconds cap = forecastCap(policy_.ttl, policy_.maxStale);
  return parts_.budget->timeToLive(cap);
}

int ForecastCache::loadSaved() {
  if (!parts_.store) return 0;
  int loaded = 0;
  auto wallNow = clocks_.wall();
  for (const CityRow& city : cityRows()) {
    auto saved = parts_.store->load(city);
    if (!saved) continue;
    auto age = wallNow - saved->fetchedAt;
    // A time ahead of the clock cannot be trusted to mean young: such a
    // forecast may still be served, but is fetched again at the first request.
    if (age < std::chrono::system_clock::duration::zero()) age = policy_.ttl;
    if (age >= policy_.maxStale) continue;
    std::lock_guard lock(mutex_);
    auto& slot = entries_[std::string(city.code)];
    if (!slot) slot = std::make_unique<Entry>();
    if (slot->forecast) continue;
    slot->forecast = std::move(saved->forecast);
    slot->fetchedAt = clocks_.steady() - duration_cast<steady_clock::duration>(age);
    slot->renderedValid = false;
    ++loaded;
  }
  return loaded;
}

void ForecastCache::render(const CityRow& city, Entry& entry, core::Date today) {
  if (!entry.forecast || (entry.renderedFor == today && entry.renderedValid)) return;
  auto doc = renderDocument(city, *entry.forecast, today);
  entry.rendered = doc ? std::move(*doc) : std::string();
  entry.renderedFor = today;
  entry.renderedValid = true;
}

bool ForecastCache::isFresh(const CityRow& city, Entry& entry, seconds ttl) {
  if (!entry.forecast || clocks_.steady() - entry.fetchedAt >= ttl) return false;
  // A forecast whose days do not reach today's document is not fresh either.
  render(city, entry, beijingDate(clocks_.wall()));
  return !entry.rendered.empty();
}

bool ForecastCache::hasDocument(const CityRow& city, Entry& entry) {
  if (!entry.forecast || clocks_.steady() - entry.fetchedAt >= policy_.maxStale) return false;
  render(city, entry, beijingDate(clocks_.wall()));
  return !entry.rendered.empty();
}

CacheAnswer ForecastCache::answerFrom(const CityRow& city, Entry& entry, seconds ttl) {
  CacheAnswer answer;
  bool fresh = isFresh(city, entry, ttl);
  render(city, entry, beijingDate(clocks_.wall()));
  auto age = clocks_.steady() - entry.fetchedAt;
  if (!entry.forecast || entry.rendered.empty() || age >= policy_.maxStale) {
    ++stats_.unavailable;
    return answer;
  }
  answer.document = entry.rendered;
  answer.age = duration_cast<seconds>(age);
  if (fresh) {
    answer.status = CacheAnswer::Status::Fresh;
    answer.maxAge = std::max(seconds(0), duration_cast<seconds>(ttl - age));
    ++stats_.fresh;
  } else {
    // A stale answer is kept briefly by a front cache, so it asks again soon.
    answer.status = CacheAnswer::Status::Stale;
    answer.maxAge = std::min(policy_.failureBackoff, seconds(60));
    ++stats_.stale;
  }
  return answer;
}

void ForecastCache::runFetch(const CityRow& city, Entry& entry) {
  // Whatever happens below, the city is no longer in flight at the end, so
  // no request waits for a fetch that has ended.
  struct Landed {
    ForecastCache& cache;
    Entry& entry;
    ~Landed() {
      std::lock_guard lock(cache.mutex_);
      entry.inFlight = false;
      entry.done.notify_all();
    }
  } landed{*this, entry};

  Fetch fetch;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    fetch = fetch_;
  }
  auto started = clocks_.steady();
  std::optional<Forecast> fetched;
  std::optional<UpstreamError> error;
  try {
    fetched = fetch(city);
  } catch (const NotAsked&) {
    // No request was made (the breaker opened, the budget ran out since
    // the fetch was queued): no failure of the provider, nothing to log.
    return;
  } catch (const UpstreamError& e) {
    error = e;
  } catch (const std::exception& e) {
    error = UpstreamError(UpstreamError::Kind::Garbage, e.what());
  } catch (...) {
    error = UpstreamError(UpstreamError::Kind::Garbage, "an unknown error");
  }
  auto now = clocks_.steady();
  auto wallNow = clocks_.wall();
  // A forecast that cannot make today's document is as good as none.
  if (fetched && !renderDocument(city, *fetched, beijingDate(wallNow))) {
    error = UpstreamError(UpstreamError::Kind::Garbage,
                          "the forecast does not cover today and three more days");
    fetched.reset();
  }
  if (fetched && parts_.store) {
    try {
      parts_.store->save(city, *fetched, wallNow);
    } catch (const std::exception& e) {
      logLine(LogLevel::Warning, std::string("cannot keep the forecast on disk: ") + e.what());
    }
  }

  std::lock_guard lock(mutex_);
  double took = std::chrono::duration<double>(now - started).count();
  stats_.latencySeconds += took;
  std::size_t bucket = 0;
  while (bucket < kFetchLatencyBounds.size() && took > kFetchLatencyBounds[bucket]) ++bucket;
  ++stats_.latencyBuckets[bucket];
  if (fetched) {
    entry.forecast = std::move(fetched);
    entry.fetchedAt = now;
    entry.failed = false;
    entry.renderedValid = false;
    stats_.lastGoodFetch = wallNow;
  } else {
    entry.failed = true;
    entry.failedAt = now;
    ++stats_.failures;
    ++stats_.failuresByKind[static_cast<std::size_t>(error->kind()) % kUpstreamErrorKinds];
    stats_.lastFailedFetch = wallNow;
    if (error->kind() == UpstreamError::Kind::Quota) {
      quotaUntil_ = now + policy_.quotaBackoff;
      quotaBackingOff_ = true;
    }
    LogLevel level =
        error->kind() == UpstreamError::Kind::Quota ? LogLevel::Error : LogLevel::Warning;
    logLine(level, "upstream " + std::string(kindName(error->kind())) + " for " +
                       std::string(city.code) + ": " + error->what());
  }
}

void ForecastCache::startFetch(const CityRow& city, Entry& entry,
                               std::unique_lock<std::mutex>& lock) {
  entry.inFlight = true;
  ++stats_.fetches;
  lock.unlock();
  if (parts_.budget) parts_.budget->noteFetch();
  try {
    parts_.executor([this, &city, &entry] { runFetch(city, entry); });
  } catch (...) {
    // Never queued: nobody else will clear the flag.
    lock.lock();
    entry.inFlight = false;
    entry.done.notify_all();
    return;
  }
  lock.lock();
}

CacheAnswer ForecastCache::get(const CityRow& city) {
  const auto& rows = cityRows();
  if (parts_.budget && &city >= rows.data() && &city < rows.data() + rows.size())
    parts_.budget->noteDemand(static_cast<std::size_t>(&city - rows.data()));
  std::unique_lock lock(mutex_);
  seconds ttl = timeToLive();
  auto it = entries_.find(city.code);
  if (it == entries_.end())
    it = entries_.emplace(std::string(city.code), std::make_unique<Entry>()).first;
  Entry& entry = *it->second;
  if (isFresh(city, entry, ttl)) return answerFrom(city, entry, ttl);

  if (!entry.inFlight && !stopping_) {
    auto now = clocks_.steady();
    bool backingOff = (entry.failed && now - entry.failedAt < policy_.failureBackoff) ||
                      (quotaBackingOff_ && now < quotaUntil_);
    if (!backingOff && (!parts_.budget || parts_.budget->maySpend(1)) &&
        (!parts_.gate || parts_.gate->mayAsk(Endpoint::Forecast)))
      startFetch(city, entry, lock);
  }
  bool first = false;
  // Stale-while-revalidate (RFC 5861): a city with a document to serve gets
  // it at once and the fetch goes on behind it; only a city with none waits,
  // for this city's fetch (whoever started it), not for a second one.
  if (entry.inFlight && !stopping_ && !hasDocument(city, entry) && waiting_ < policy_.maxWaiting) {
    first = !entry.forecast;
    ++waiting_;
    entry.done.wait_for(lock, policy_.waitLimit, [&] { return !entry.inFlight || stopping_; });
    --waiting_;
  }
  CacheAnswer answer = answerFrom(city, entry, ttl);
  answer.first = first;
  return answer;
}

}  // namespace tw::gateway
