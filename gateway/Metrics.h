#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gateway/ForecastCache.h"
#include "gateway/OpsCounters.h"
#include "gateway/ProviderGate.h"
#include "gateway/RequestBudget.h"

namespace tw::gateway {

// Answers the gateway gave, by HTTP status.
class AnswerCounter {
 public:
  void count(int status);
  // (status, count) of every status answered at least once, in status order.
  std::vector<std::pair<int, std::uint64_t>> counts() const;

 private:
  std::array<std::atomic<std::uint64_t>, 600> byStatus_{};
};

// Upper bounds (seconds) of the age histogram of the forecasts served: a
// minute to a day, so the time to live (1 h) and the stale limit (12 h) of
// the sample configuration each fall on a bound.
inline constexpr std::array<double, 10> kServedAgeBounds{60,   300,   900,   1800,  3600,
                                                         7200, 10800, 21600, 43200, 86400};

// The age of every forecast served, as a Prometheus histogram.
class AgeHistogram {
 public:
  void observe(std::chrono::seconds age);
  std::vector<std::uint64_t> perBucket() const;
  double sum() const { return static_cast<double>(sum_.load(std::memory_order_relaxed)); }

 private:
  std::array<std::atomic<std::uint64_t>, kServedAgeBounds.size() + 1> buckets_{};
  std::atomic<std::uint64_t> sum_{0};
};

// Everything /metrics shows, gathered by the gateway; what a configuration
// lacks (no budget, no gate) is absent and so are its families.
struct MetricsSources {
  std::vector<std::pair<int, std::uint64_t>> answers;
  CacheStats cache;
  std::optional<ForecastCache::Ages> forecastAges;
  const AgeHistogram* servedAges = nullptr;
  std::optional<BudgetReport> budget;
  std::optional<std::array<PartPlan, kParts>> plans;  // with the budget's part policy
  std::optional<std::array<EndpointStats, kEndpoints>> endpoints;
  OpsCounters::Snapshot ops;
};

// /metrics in the Prometheus text exposition format (version 0.0.4): only
// counts and times, nothing of a client, a city's demand or a secret, so
// the page may be shown to anyone who reaches it.
std::string prometheusText(const MetricsSources& sources);

}  // namespace tw::gateway
