#include "gateway/ProviderGate.h"

#include <algorithm>

#include "gateway/Log.h"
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
      clock_(std::move(clock)) {}

void ProviderGate::setPolicy(BreakerPolicy policy) {
  std::lock_guard lock(mutex_);
  policy_ = policy;
}

void ProviderGate::reset() {
  std::lock_guard lock(mutex_);
  breakers_ = {};
  quotaRefused_ = false;
}

std::array<EndpointStats, kEndpoints> ProviderGate::stats() {
  std::lock_guard lock(mutex_);
  auto s = stats_;
  for (std::size_t i = 0; i < kEndpoints; ++i) s[i].open = breakers_[i].open;
  return s;
}

// Whether the breaker lets a request through now; `take` claims the probe.
bool ProviderGate::letThroughLocked(Endpoint endpoint, bool take) {
  auto now = clock_();
  if (quotaRefused_ && now < quotaUntil_) return false;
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

void ProviderGate::admit(Endpoint endpoint) {
  auto i = static_cast<std::size_t>(endpoint);
  std::lock_guard lock(mutex_);
  if (!letThroughLocked(endpoint, false)) {
    ++stats_[i].notAsked;
    throw NotAsked("the " + std::string(endpointName(endpoint)) +
                   " requests are failing: not asked until the next probe");
  }
  // The budget is asked under the gate's lock, so two requests cannot both
  // take the month's last one.
  if (budget_ && !budget_->maySpend(partOf(endpoint))) {
    ++stats_[i].notAsked;
    throw NotAsked("the month's request budget has no room for " +
                   std::string(endpointName(endpoint)));
  }
  letThroughLocked(endpoint, true);
  // Counted before it is made: a request that fails still counts against the quota.
  if (budget_) budget_->spend(1, partOf(endpoint));
  ++stats_[i].requests;
}

void ProviderGate::succeeded(Endpoint endpoint) {
  std::lock_guard lock(mutex_);
  Breaker& b = breakers_[static_cast<std::size_t>(endpoint)];
  if (b.open)
    logLine(LogLevel::Notice,
            "provider " + std::string(endpointName(endpoint)) + " requests answer again");
  b = Breaker{};
}

void ProviderGate::failed(Endpoint endpoint, UpstreamError::Kind kind) {
  auto i = static_cast<std::size_t>(endpoint);
  std::lock_guard lock(mutex_);
  ++stats_[i].failures;
  auto now = clock_();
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
