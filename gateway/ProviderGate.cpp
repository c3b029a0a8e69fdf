#include "gateway/ProviderGate.h"

#include <algorithm>
#include <thread>

#include "gateway/Log.h"
#include "gateway/OpsCounters.h"
#include "gateway/PartTable.h"
#include "gateway/RequestBudget.h"

namespace tw::gateway {

std::string_view endpointName(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::Forecast:
      return "forecast";
    case Endpoint::Index:
      return "index";
    case Endpoint::Now:
      return "now";
    case Endpoint::Air:
      return "air";
    case Endpoint::Warnings:
      return "warnings";
    case Endpoint::Hourly:
      return "hourly";
    case Endpoint::Minutely:
      return "minutely";
  }
  return "unknown";
}

std::string_view partName(Part part) { return partRow(part).name; }

Part partOf(Endpoint endpoint) {
  for (const PartRow& row : partTable())
    if (row.endpoint == endpoint) return row.part;
  return Part::Forecast;  // the dressing index belongs to the forecast it dresses
}

ProviderGate::ProviderGate(RequestBudget* budget, BreakerPolicy policy, Transport transport,
                           Clock clock)
    : budget_(budget),
      policy_(policy),
      transport_(std::move(transport)),
      clock_(std::move(clock)),
      sleep_([](std::chrono::steady_clock::duration d) {
        // In short steps, so a stopping gateway is not held by a paced forecast.
        auto until = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < until && !transfersAborted())
          std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
              until - std::chrono::steady_clock::now(), std::chrono::milliseconds(250)));
      }) {}

void ProviderGate::setSleep(Sleep sleep) {
  std::lock_guard lock(mutex_);
  sleep_ = std::move(sleep);
}

void ProviderGate::setPolicy(BreakerPolicy policy) {
  std::lock_guard lock(mutex_);
  policy_ = policy;
}

void ProviderGate::reset() {
  std::lock_guard lock(mutex_);
  breakers_ = {};
  quotaRefused_ = false;
  pausedUntil_ = {};
}

std::array<EndpointStats, kEndpoints> ProviderGate::stats() {
  std::lock_guard lock(mutex_);
  auto s = stats_;
  auto now = clock_();
  for (std::size_t i = 0; i < kEndpoints; ++i) {
    s[i].open = breakers_[i].open;
    s[i].paused = now < pausedUntil_[i];
  }
  return s;
}

// Whether the breaker lets a request through now; `take` claims the probe.
bool ProviderGate::letThroughLocked(Endpoint endpoint, bool take) {
  auto now = clock_();
  if (quotaRefused_ && now < quotaUntil_) return false;
  if (now < pausedUntil_[static_cast<std::size_t>(endpoint)]) return false;
  Breaker& b = breakers_[static_cast<std::size_t>(endpoint)];
  if (!b.open) return true;
  if (b.probing || now < b.nextProbe) return false;
  if (take) b.probing = true;
  return true;
}

bool ProviderGate::mayAsk(Endpoint endpoint) {
  {
    std::lock_guard lock(mutex_);
    if (!letThroughLocked(endpoint, false)) return false;
  }
  return !budget_ || budget_->maySpend(partOf(endpoint));
}

std::chrono::steady_clock::duration ProviderGate::paceLocked(
    Endpoint endpoint, std::chrono::steady_clock::time_point now) {
  int perMinute = policy_.requestsPerMinute;
  if (perMinute <= 0) return {};
  while (!lastMinute_.empty() && now - lastMinute_.front() >= std::chrono::minutes(1))
    lastMinute_.pop_front();
  // The forecast's room: the whole minute; the parts': three quarters of it.
  auto room = static_cast<std::size_t>(perMinute);
  if (partOf(endpoint) != Part::Forecast)
    room = static_cast<std::size_t>(std::max(1, perMinute - std::max(1, perMinute / 4)));
  if (lastMinute_.size() < room) return {};
  // Room again once the request that fills it is a minute old.
  auto filling = lastMinute_[lastMinute_.size() - room];
  return std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(1),
                                                       filling + std::chrono::minutes(1) - now);
}

void ProviderGate::admit(Endpoint endpoint) {
  auto i = static_cast<std::size_t>(endpoint);
  std::unique_lock lock(mutex_);
  auto refuse = [&](const std::string& why) {
    ++stats_[i].notAsked;
    throw NotAsked(why);
  };
  std::chrono::steady_clock::duration waited{};
  for (;;) {
    if (!letThroughLocked(endpoint, false))
      refuse("the " + std::string(endpointName(endpoint)) +
             " requests are failing or paused: not asked until the next probe");
    // The budget is asked under the gate's lock, so two requests cannot both
    // take the month's last one.
    if (budget_ && !budget_->maySpend(partOf(endpoint)))
      refuse("the month's request budget has no room for " + std::string(endpointName(endpoint)));
    auto wait = paceLocked(endpoint, clock_());
    if (wait == std::chrono::steady_clock::duration::zero()) break;
    if (partOf(endpoint) != Part::Forecast || waited + wait > kLongestPacingWait)
      refuse("the minute's requests are spent for " + std::string(endpointName(endpoint)));
    Sleep sleep = sleep_;
    lock.unlock();
    sleep(wait);
    waited += wait;
    lock.lock();
  }
  letThroughLocked(endpoint, true);
  if (policy_.requestsPerMinute > 0) lastMinute_.push_back(clock_());
  // Counted before it is made: a request that fails still counts against the quota.
  if (budget_) budget_->spend(1, partOf(endpoint));
  ++stats_[i].requests;
}

// A probe that ended without telling whether the endpoint works again: the
// next one may go at its time.
void ProviderGate::probeEndedLocked(std::size_t endpoint) {
  Breaker& b = breakers_[endpoint];
  if (b.open && b.probing) b.probing = false;
}

void ProviderGate::succeeded(Endpoint endpoint) {
  opsCounters().providerAnswered(endpoint);
  std::lock_guard lock(mutex_);
  Breaker& b = breakers_[static_cast<std::size_t>(endpoint)];
  if (b.open)
    logLine(LogLevel::Notice,
            "provider " + std::string(endpointName(endpoint)) + " requests answer again");
  b = Breaker{};
}

void ProviderGate::failed(Endpoint endpoint, const UpstreamError& error) {
  opsCounters().providerFailed(endpoint, error.kind());
  auto i = static_cast<std::size_t>(endpoint);
  std::lock_guard lock(mutex_);
  auto now = clock_();
  auto kind = error.kind();
  if (kind == UpstreamError::Kind::NoData) {
    // The provider answered, about one place: a failure of that city's, not the endpoint's.
    probeEndedLocked(i);
    return;
  }
  if (kind == UpstreamError::Kind::RateLimited) {
    ++stats_[i].rateLimited;
    auto pause =
        error.retryAfter() > std::chrono::seconds(0) ? error.retryAfter() : policy_.rateLimitPause;
    // The parts give way first: they pause whoever was refused; the forecast
    // only when it was refused itself.
    for (const PartRow& row : extraParts()) {
      auto& until = pausedUntil_[static_cast<std::size_t>(row.endpoint)];
      until = std::max(until, now + pause);
    }
    if (partOf(endpoint) == Part::Forecast)
      pausedUntil_[i] = std::max(pausedUntil_[i], now + pause);
    probeEndedLocked(i);
    logLine(LogLevel::Warning, "provider " + std::string(endpointName(endpoint)) +
                                   " requests: over the requests per minute, the " +
                                   (partOf(endpoint) == Part::Forecast ? "forecast and the " : "") +
                                   "parts paused for " + std::to_string(pause.count()) + " s");
    return;
  }
  ++stats_[i].failures;
  if (kind == UpstreamError::Kind::Quota) {
    quotaRefused_ = true;
    quotaUntil_ = now + policy_.quotaBackoff;
  }
  Breaker& b = breakers_[i];
  ++b.failuresInARow;
  if (b.open) {
    // A request under way when the breaker opened changes nothing; a failed
    // probe puts the next one twice as far off.
    if (!b.probing) return;
    b.probing = false;
    b.interval = std::min(policy_.maxInterval, b.interval * 2);
    b.nextProbe = now + b.interval;
  } else if (b.failuresInARow >= policy_.threshold) {
    b.open = true;
    b.probing = false;
    b.interval = std::max(std::chrono::seconds(1), policy_.interval);
    b.nextProbe = now + b.interval;
    logLine(LogLevel::Warning, "provider " + std::string(endpointName(endpoint)) +
                                   " requests: " + std::to_string(b.failuresInARow) +
                                   " failures in a row, asking once per " +
                                   std::to_string(b.interval.count()) + " s until one answers");
  }
}

}  // namespace tw::gateway
