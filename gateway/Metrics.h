#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "gateway/ForecastCache.h"
#include "gateway/RequestBudget.h"

namespace tw::gateway {

// Answers the gateway gave, by HTTP status.
class AnswerCounter {
 public:
  void count(int status);
  // (status, count) of every status answered at least once, in status order.
  std::string prometheusLines() const;

 private:
  std::array<std::atomic<std::uint64_t>, 600> byStatus_{};
};

// /metrics in the Prometheus text exposition format (version 0.0.4): only
// counts and times, nothing of a client, a city's demand or a secret, so
// the page may be shown to anyone who reaches it.
std::string prometheusText(const AnswerCounter& answers, const CacheStats& cache,
                           const BudgetReport* budget);

}  // namespace tw::gateway
