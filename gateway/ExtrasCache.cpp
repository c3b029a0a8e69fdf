#include "gateway/ExtrasCache.h"

#include <vector>

#include "gateway/DocumentStore.h"
#include "gateway/Log.h"
#include "gateway/RequestBudget.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

using std::chrono::duration_cast;
using std::chrono::seconds;
using TimePoint = std::chrono::system_clock::time_point;

namespace {

// How soon a part being fetched is expected to land: a front cache asks again after it.
constexpr seconds kLandingSoon{5};

std::int64_t unixSeconds(TimePoint t) {
  return duration_cast<seconds>(t.time_since_epoch()).count();
}

// When the part's contribution to the document changes next.
template <typename Slot>
TimePoint nextChange(const Slot& slot, TimePoint now, seconds ttl, seconds maxStale, bool allowed) {
  if (slot.unsupported) return TimePoint::max();
  if (slot.inFlight) return now + kLandingSoon;
  TimePoint t = TimePoint::max();
  if (slot.value) {
    t = std::min(slot.fetchedAt + ttl, slot.fetchedAt + maxStale);
    if (t <= now) t = TimePoint::max();  // stale: the retry below decides
  }
  if (!allowed)
    return slot.value && slot.fetchedAt + maxStale > now ? slot.fetchedAt + maxStale : t;
  if (now < slot.retryAt) t = std::min(t, slot.retryAt);
  if (t == TimePoint::max() && (!slot.value || slot.fetchedAt + ttl <= now))
    t = now + kLandingSoon;  // due: the next request starts its fetch
  return t;
}

template <typename T>
std::optional<T> usable(const std::optional<T>& value, TimePoint fetchedAt, TimePoint now,
                        seconds maxStale) {
  if (!value || now - fetchedAt >= maxStale) return std::nullopt;
  return value;
}

std::size_t indexOf(const CityRow& city) {
  const auto& rows = cityRows();
  if (&city >= rows.data() && &city < rows.data() + rows.size())
    return static_cast<std::size_t>(&city - rows.data());
  return rows.size();
}

}  // namespace

ExtrasCache::ExtrasCache(ExtrasSource& source, ExtrasPolicy policy, Clock clock, Executor executor,
                         RequestBudget* budget, const DocumentStore* store)
    : source_(&source, [](ExtrasSource*) {}),  // the caller's
      policy_(policy),
      clock_(std::move(clock)),
      executor_(std::move(executor)),
      budget_(budget),
      store_(store) {}

ExtrasCache::~ExtrasCache() { stop(); }

void ExtrasCache::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  landed_.notify_all();
}

ExtrasStats ExtrasCache::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void ExtrasCache::setSource(std::shared_ptr<ExtrasSource> source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
  ++generation_;
  entries_.clear();
  landed_.notify_all();
}

seconds ExtrasCache::ttlOf(Part part) const {
  switch (part) {
    case Part::Now:
      return policy_.nowTtl;
    case Part::Air:
      return policy_.airTtl;
    case Part::Warnings:
      return policy_.warningsTtl;
    case Part::Forecast:
      break;
  }
  return policy_.nowTtl;
}

seconds ExtrasCache::maxStaleOf(Part part) const {
  switch (part) {
    case Part::Now:
      return policy_.nowMaxStale;
    case Part::Air:
      return policy_.airMaxStale;
    case Part::Warnings:
      return policy_.warningsMaxStale;
    case Part::Forecast:
      break;
  }
  return policy_.nowMaxStale;
}

seconds ExtrasCache::plannedTtl(Part part) {
  seconds ttl = ttlOf(part);
  if (budget_) ttl = std::max(ttl, budget_->plan(part).ttl);
  return ttl;
}

int ExtrasCache::loadSaved() {
  if (!store_) return 0;
  int loaded = 0;
  TimePoint now = clock_();
  for (const CityRow& city : cityRows()) {
    auto saved = store_->loadExtras(city);
    if (!saved) continue;
    auto entry = std::make_unique<Entry>();
    auto take = [&](auto& slot, auto& value, std::int64_t fetched, seconds maxStale) {
      TimePoint at{seconds(fetched)};
      // A time ahead of the clock cannot be trusted to mean young.
      if (!value || at > now || now - at >= maxStale) return false;
      slot.value = std::move(value);
      slot.fetchedAt = at;
      return true;
    };
    bool any = take(entry->now, saved->now, saved->nowFetched, policy_.nowMaxStale);
    any =
        take(entry->warnings, saved->warnings, saved->warningsFetched, policy_.warningsMaxStale) ||
        any;
    any = take(entry->air, saved->air, saved->airFetched, policy_.airMaxStale) || any;
    if (!any) continue;
    std::lock_guard lock(mutex_);
    if (entries_.count(city.code)) continue;
    entries_.emplace(std::string(city.code), std::move(entry));
    ++loaded;
  }
  return loaded;
}

void ExtrasCache::save(const CityRow& city, const Entry& entry) {
  if (!store_) return;
  SavedExtras saved;
  saved.now = entry.now.value;
  saved.nowFetched = unixSeconds(entry.now.fetchedAt);
  saved.warnings = entry.warnings.value;
  saved.warningsFetched = unixSeconds(entry.warnings.fetchedAt);
  saved.air = entry.air.value;
  saved.airFetched = unixSeconds(entry.air.fetchedAt);
  try {
    store_->saveExtras(city, saved);
  } catch (const std::exception& e) {
    logLine(LogLevel::Warning, std::string("cannot keep the parts on disk: ") + e.what());
  }
}

void ExtrasCache::logShapeFailure(Part part, const std::string& line) {
  // Called under the lock.
  auto p = static_cast<std::size_t>(part);
  ++stats_.shapeFailures;
  TimePoint now = clock_();
  if (lastLogged_[p] != TimePoint{} && now - lastLogged_[p] < policy_.logInterval &&
      now >= lastLogged_[p]) {
    ++unlogged_[p];
    return;
  }
  std::string more =
      unlogged_[p] ? " (and " + std::to_string(unlogged_[p]) + " more since the last line)" : "";
  lastLogged_[p] = now;
  unlogged_[p] = 0;
  ++stats_.logged;
  logLine(LogLevel::Warning, line + more);
}

void ExtrasCache::fetchPart(const CityRow& city, Part part, std::uint64_t generation) {
  // However the fetch ends, its place is free for another.
  struct Done {
    ExtrasCache& cache;
    ~Done() {
      std::lock_guard lock(cache.mutex_);
      --cache.inFlight_;
    }
  } done{*this};
  std::shared_ptr<ExtrasSource> source;
  bool stopping = false;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;  // another provider meanwhile: its entries are new
    source = source_;
    stopping = stopping_;
  }
  std::optional<Observation> now;
  std::optional<std::optional<WarningList>> warnings;
  std::optional<AirQuality> air;
  std::optional<UpstreamError> error;
  bool notAsked = false;
  std::int64_t asked = unixSeconds(clock_());
  try {
    if (stopping) throw NotAsked("stopping");
    switch (part) {
      case Part::Now:
        now = source->now(city);
        break;
      case Part::Warnings:
        warnings = source->warnings(city, asked);
        break;
      case Part::Air:
        air = source->air(city, asked);
        break;
      case Part::Forecast:
        break;
    }
  } catch (const NotAsked&) {
    notAsked = true;
  } catch (const UpstreamError& e) {
    error = e;
  } catch (const std::exception& e) {
    error = UpstreamError(UpstreamError::Kind::Garbage, e.what());
  } catch (...) {
    error = UpstreamError(UpstreamError::Kind::Garbage, "an unknown error");
  }

  std::unique_lock lock(mutex_);
  auto it = entries_.find(city.code);
  if (generation != generation_ || it == entries_.end()) return;  // another provider meanwhile
  Entry& entry = *it->second;
  TimePoint at = clock_();
  auto settle = [&](auto& slot, auto& value) {
    slot.inFlight = false;
    if (notAsked) {
      // The breaker or the budget said no: this city tries again after the back-off.
      slot.retryAt = at + policy_.failureBackoff;
    } else if (error) {
      seconds wait = policy_.failureBackoff;
      if (error->kind() == UpstreamError::Kind::Quota) wait = policy_.quotaBackoff;
      // An answer in a form not understood will not change in a minute.
      if (error->kind() == UpstreamError::Kind::Garbage) wait = std::max(wait, ttlOf(part));
      slot.retryAt = at + wait;
      std::string line = "extras " + std::string(partName(part)) + " " +
                         std::string(kindName(error->kind())) + " for " + std::string(city.code) +
                         ": " + error->what();
      if (error->kind() == UpstreamError::Kind::Garbage)
        logShapeFailure(part, line);
      else
        logLine(line);
    } else if (value) {
      slot.value = std::move(*value);
      slot.fetchedAt = at;
      slot.retryAt = {};
    }
  };
  switch (part) {
    case Part::Now:
      settle(entry.now, now);
      break;
    case Part::Air:
      settle(entry.air, air);
      break;
    case Part::Warnings:
      if (warnings && !*warnings) {
        entry.warnings.inFlight = false;
        entry.warnings.unsupported = true;
      } else {
        std::optional<WarningList> list;
        if (warnings) list = std::move(**warnings);
        settle(entry.warnings, list);
      }
      break;
    case Part::Forecast:
      break;
  }
  landed_.notify_all();
  if (!notAsked && !error) {
    Entry copy;
    copy.now = entry.now;
    copy.warnings = entry.warnings;
    copy.air = entry.air;
    lock.unlock();
    save(city, copy);
  }
}

ExtrasAnswer ExtrasCache::get(const CityRow& city, bool first) {
  auto started = std::chrono::steady_clock::now();
  std::size_t cityIndex = indexOf(city);
  // The plan first, outside the lock: it takes the budget's.
  std::array<seconds, kParts> ttl{};
  std::array<bool, kParts> allowed{};
  for (Part p : {Part::Now, Part::Air, Part::Warnings}) {
    auto i = static_cast<std::size_t>(p);
    ttl[i] = plannedTtl(p);
    allowed[i] = !budget_ || budget_->allows(p, cityIndex);
  }
  auto ttlOfPart = [&](Part p) { return ttl[static_cast<std::size_t>(p)]; };
  auto allowedPart = [&](Part p) { return allowed[static_cast<std::size_t>(p)]; };

  std::unique_lock lock(mutex_);
  auto it = entries_.find(city.code);
  if (it == entries_.end())
    it = entries_.emplace(std::string(city.code), std::make_unique<Entry>()).first;
  Entry* entry = it->second.get();
  TimePoint now = clock_();
  std::shared_ptr<ExtrasSource> source = source_;
  std::uint64_t generation = generation_;

  std::vector<Part> due;
  auto check = [&](auto& slot, Part p) {
    if (stopping_ || slot.inFlight || slot.unsupported || now < slot.retryAt || !allowedPart(p))
      return;
    if (!source->has(p)) {
      slot.unsupported = true;
      return;
    }
    if (slot.value && now - slot.fetchedAt < ttlOfPart(p)) return;
    if (policy_.maxInFlight > 0 && inFlight_ >= policy_.maxInFlight) return;  // a later request
    slot.inFlight = true;
    ++inFlight_;
    due.push_back(p);
  };
  check(entry->now, Part::Now);
  check(entry->warnings, Part::Warnings);
  check(entry->air, Part::Air);
  lock.unlock();

  for (Part p : due) {
    try {
      if (executor_)
        executor_([this, &city, p, generation] { fetchPart(city, p, generation); });
      else
        fetchPart(city, p, generation);
    } catch (...) {
      // Never queued (the pool has stopped): nobody else will clear the flag.
      std::lock_guard relock(mutex_);
      --inFlight_;
      if (auto e = entries_.find(city.code); e != entries_.end() && generation == generation_) {
        if (p == Part::Now) e->second->now.inFlight = false;
        if (p == Part::Air) e->second->air.inFlight = false;
        if (p == Part::Warnings) e->second->warnings.inFlight = false;
      }
    }
  }

  lock.lock();
  it = entries_.find(city.code);
  if (it == entries_.end())  // a new provider meanwhile
    it = entries_.emplace(std::string(city.code), std::make_unique<Entry>()).first;
  entry = it->second.get();
  if (first && !due.empty()) {
    landed_.wait_until(lock, started + policy_.firstWait, [&] {
      return stopping_ || !(entry->now.inFlight || entry->warnings.inFlight || entry->air.inFlight);
    });
  }

  now = clock_();
  ExtrasAnswer answer;
  answer.at = unixSeconds(now);
  answer.extras.now = usable(entry->now.value, entry->now.fetchedAt, now, policy_.nowMaxStale);
  answer.extras.warnings =
      usable(entry->warnings.value, entry->warnings.fetchedAt, now, policy_.warningsMaxStale);
  answer.extras.air = usable(entry->air.value, entry->air.fetchedAt, now, policy_.airMaxStale);

  TimePoint next = std::min({nextChange(entry->now, now, ttlOfPart(Part::Now), policy_.nowMaxStale,
                                        allowedPart(Part::Now)),
                             nextChange(entry->warnings, now, ttlOfPart(Part::Warnings),
                                        policy_.warningsMaxStale, allowedPart(Part::Warnings)),
                             nextChange(entry->air, now, ttlOfPart(Part::Air), policy_.airMaxStale,
                                        allowedPart(Part::Air))});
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
