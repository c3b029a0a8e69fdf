#include "gateway/ExtrasCache.h"

#include <algorithm>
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

// What the city's slots hold, for the parts whose wish depends on the others.
template <typename Slots>
PartValues valuesOf(const Slots& slots) {
  PartValues values{};
  for (std::size_t i = 0; i < slots.size(); ++i)
    values[i] = slots[i].value ? &*slots[i].value : nullptr;
  return values;
}

bool wantedNow(const PartRow& row, const PartValues& values, std::int64_t now) {
  return !row.wanted || row.wanted(values, now);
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

seconds ExtrasCache::plannedTtl(Part part) {
  seconds ttl = policy_.ttl[partIndex(part)];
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
    auto entry = std::make_shared<Entry>();
    bool any = false;
    for (const PartRow& row : extraParts()) {
      std::size_t i = partIndex(row.part);
      TimePoint at{seconds(saved->fetched[i])};
      // A time ahead of the clock cannot be trusted to mean young.
      if (!saved->values[i] || at > now || now - at >= policy_.maxStale[i]) continue;
      entry->slots[i].value = std::move(saved->values[i]);
      entry->slots[i].fetchedAt = at;
      any = true;
    }
    if (!any) continue;
    std::lock_guard lock(mutex_);
    if (entries_.count(city.code)) continue;
    entries_.emplace(std::string(city.code), std::move(entry));
    ++loaded;
  }
  return loaded;
}

// The city's writes take turns, and each copies the parts only once its
// turn has come: so the last write holds every part landed before it, and
// the file always holds a whole set.
void ExtrasCache::save(const CityRow& city, Entry& entry) {
  if (!store_) return;
  std::lock_guard turn(entry.saving);
  SavedExtras saved;
  {
    std::lock_guard lock(mutex_);
    for (const PartRow& row : extraParts()) {
      const Slot& slot = entry.slots[partIndex(row.part)];
      saved.values[partIndex(row.part)] = slot.value;
      saved.fetched[partIndex(row.part)] = unixSeconds(slot.fetchedAt);
    }
  }
  try {
    store_->saveExtras(city, saved);
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(mutex_);
      ++stats_.saveFailures;
    }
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

ExtrasCache::Outcome ExtrasCache::ask(ExtrasSource& source, const CityRow& city, Part part,
                                      bool stopping) {
  Outcome out;
  try {
    if (stopping) throw NotAsked("stopping");
    out.value = partRow(part).ask(source, city, unixSeconds(clock_()));
    out.unsupported = !out.value;
  } catch (const NotAsked&) {
    out.notAsked = true;
  } catch (const UpstreamError& e) {
    out.error = e;
  } catch (const std::exception& e) {
    out.error = UpstreamError(UpstreamError::Kind::Garbage, e.what());
  } catch (...) {
    out.error = UpstreamError(UpstreamError::Kind::Garbage, "an unknown error");
  }
  return out;
}

void ExtrasCache::settleLocked(const CityRow& city, Slot& slot, Part part, Outcome outcome) {
  TimePoint at = clock_();
  slot.inFlight = false;
  if (outcome.unsupported) {
    slot.unsupported = true;
  } else if (outcome.notAsked) {
    // The breaker or the budget said no: this city tries again after the back-off.
    slot.retryAt = at + policy_.failureBackoff;
    slot.why = LeftOut::Paused;
  } else if (const auto& error = outcome.error) {
    slot.why = error->kind() == UpstreamError::Kind::NoData        ? LeftOut::NoData
               : error->kind() == UpstreamError::Kind::RateLimited ? LeftOut::Paused
                                                                   : LeftOut::Failed;
    seconds wait = policy_.failureBackoff;
    if (error->kind() == UpstreamError::Kind::Quota) wait = policy_.quotaBackoff;
    // The provider's own pause (the gate keeps it for every city too).
    if (error->kind() == UpstreamError::Kind::RateLimited)
      wait = std::max(wait, error->retryAfter());
    if (error->kind() == UpstreamError::Kind::NoData) {
      wait = policy_.noDataBackoff;
      slot.value.reset();  // the provider has none here any more
    }
    // An answer in a form not understood will not change in a minute.
    if (error->kind() == UpstreamError::Kind::Garbage)
      wait = std::max(wait, policy_.ttl[partIndex(part)]);
    slot.retryAt = at + wait;
    std::string line = "extras " + std::string(partName(part)) + " " +
                       std::string(kindName(error->kind())) + " for " + std::string(city.code) +
                       ": " + error->what();
    if (error->kind() == UpstreamError::Kind::Garbage)
      logShapeFailure(part, line);
    else
      logLine(line);
  } else {
    slot.value = std::move(outcome.value);
    slot.why = LeftOut::Pending;
    slot.fetchedAt = at;
    slot.retryAt = {};
  }
}

void ExtrasCache::fetchPart(const CityRow& city, Part part, std::uint64_t generation) {
  // However the fetch ends, its place is free for another.
  struct Done {
    ExtrasCache& cache;
    bool released = false;  // given back already (under the lock)
    ~Done() {
      if (released) return;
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
  Outcome outcome = ask(*source, city, part, stopping);
  bool landed = outcome.value.has_value();
  // A part that lands may make another wanted (the hours show rain near: the
  // minutes): it is claimed with the landing, under the same lock, so a
  // first request waiting for its parts waits for that one too, and asked
  // now, not a request later (for a widget, its next refresh).
  Plan plan = landed ? planFor(city) : Plan{};
  std::vector<Part> chained;
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(city.code);
    if (generation != generation_ || it == entries_.end()) return;  // another provider meanwhile
    entry = it->second;
    settleLocked(city, entry->slots[partIndex(part)], part, std::move(outcome));
    // This fetch's place is free now: the part it makes wanted may take it.
    --inFlight_;
    done.released = true;
    if (landed) {
      std::vector<std::pair<Part, bool>> wishes;
      chained = claimDueLocked(*entry, plan, *source, clock_(), wishes);
    }
    landed_.notify_all();
  }
  if (!landed) return;
  save(city, *entry);
  launch(city, chained, generation);
}

ExtrasCache::Plan ExtrasCache::planFor(const CityRow& city) {
  // Outside the lock: the plan takes the budget's.
  std::size_t cityIndex = indexOf(city);
  Plan plan;
  for (const PartRow& row : extraParts()) {
    plan.ttl[partIndex(row.part)] = plannedTtl(row.part);
    plan.allowed[partIndex(row.part)] = !budget_ || budget_->allows(row.part, cityIndex);
  }
  return plan;
}

ExtrasCache::Entry& ExtrasCache::entryLocked(const CityRow& city) {
  auto it = entries_.find(city.code);
  if (it == entries_.end())
    it = entries_.emplace(std::string(city.code), std::make_shared<Entry>()).first;
  return *it->second;
}

// Claims the parts due for a fetch (in flight from now on), as many as the
// in-flight limit leaves room for.
std::vector<Part> ExtrasCache::claimDueLocked(Entry& entry, const Plan& plan,
                                              const ExtrasSource& source, TimePoint now,
                                              std::vector<std::pair<Part, bool>>& wishes) {
  std::vector<Part> due;
  PartValues values = valuesOf(entry.slots);
  for (const PartRow& row : extraParts()) {
    std::size_t i = partIndex(row.part);
    Slot& slot = entry.slots[i];
    if (stopping_ || slot.inFlight || slot.unsupported || now < slot.retryAt || !plan.allowed[i])
      continue;
    if (!source.has(row.part)) {
      slot.unsupported = true;
      continue;
    }
    if (row.wanted) {
      bool wanted = row.wanted(values, unixSeconds(now));
      wishes.emplace_back(row.part, wanted);
      if (!wanted) continue;
    }
    if (slot.value && now - slot.fetchedAt < plan.ttl[i]) continue;
    if (policy_.maxInFlight > 0 && inFlight_ >= policy_.maxInFlight) continue;  // a later request
    slot.inFlight = true;
    ++inFlight_;
    due.push_back(row.part);
  }
  return due;
}

void ExtrasCache::launch(const CityRow& city, const std::vector<Part>& due,
                         std::uint64_t generation) {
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
      if (auto e = entries_.find(city.code); e != entries_.end() && generation == generation_)
        e->second->slots[partIndex(p)].inFlight = false;
    }
  }
}

ExtrasAnswer ExtrasCache::answerLocked(const Entry& entry, const Plan& plan) {
  TimePoint now = clock_();
  ExtrasAnswer answer;
  answer.at = unixSeconds(now);
  TimePoint next = TimePoint::max();
  PartValues values = valuesOf(entry.slots);
  for (const PartRow& row : extraParts()) {
    std::size_t i = partIndex(row.part);
    const Slot& slot = entry.slots[i];
    // A part not wanted now (no rain in sight) is no reason to come back soon:
    // it becomes wanted only when another part changes. Nor is it left out:
    // nobody asks for it.
    const bool wanted = wantedNow(row, values, answer.at);
    next = std::min(
        next, nextChange(slot, now, plan.ttl[i], policy_.maxStale[i], plan.allowed[i] && wanted));
    if (!slot.value || now - slot.fetchedAt >= policy_.maxStale[i]) {
      if (!slot.unsupported && wanted)
        opsCounters().partLeftOut(row.part, !plan.allowed[i] ? LeftOut::Budget
                                            : slot.inFlight  ? LeftOut::Pending
                                                             : slot.why);
      continue;
    }
    row.put(answer.extras, *slot.value);
    if (row.changesAt)
      if (auto at = row.changesAt(*slot.value, answer.at))
        next = std::min(next, TimePoint{seconds(*at)});
  }
  answer.maxAge = next == TimePoint::max()
                      ? seconds(24 * 3600)
                      : std::max(seconds(0), duration_cast<seconds>(next - now));
  return answer;
}

ExtrasAnswer ExtrasCache::get(const CityRow& city, bool first) {
  auto started = std::chrono::steady_clock::now();
  Plan plan = planFor(city);

  std::unique_lock lock(mutex_);
  std::shared_ptr<ExtrasSource> source = source_;
  std::uint64_t generation = generation_;
  std::vector<std::pair<Part, bool>> wishes;
  std::vector<Part> due = claimDueLocked(entryLocked(city), plan, *source, clock_(), wishes);
  lock.unlock();

  // Outside the lock, as the plan: the budget measures how often a part is wanted.
  if (budget_)
    for (auto [part, wanted] : wishes) budget_->noteWanted(part, wanted);

  launch(city, due, generation);

  lock.lock();
  if (first && !due.empty()) {
    // The entry is found again at each look: a new provider meanwhile replaces it.
    landed_.wait_until(lock, started + policy_.firstWait, [&] {
      if (stopping_ || generation != generation_) return true;
      // Every part in flight, also one that a landed part made wanted.
      const Entry& entry = entryLocked(city);
      return std::none_of(entry.slots.begin(), entry.slots.end(),
                          [](const Slot& slot) { return slot.inFlight; });
    });
  }
  return answerLocked(entryLocked(city), plan);
}

}  // namespace tw::gateway
