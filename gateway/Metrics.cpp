#include "gateway/Metrics.h"

#include <chrono>
#include <cstdio>

#include "gateway/UpstreamError.h"

namespace tw::gateway {

namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

void AnswerCounter::count(int status) {
  if (status >= 100 && status < static_cast<int>(byStatus_.size()))
    byStatus_[static_cast<std::size_t>(status)].fetch_add(1, std::memory_order_relaxed);
}

std::string AnswerCounter::prometheusLines() const {
  std::string out;
  for (std::size_t status = 100; status < byStatus_.size(); ++status) {
    std::uint64_t n = byStatus_[status].load(std::memory_order_relaxed);
    if (n)
      out += "tw_gateway_answers_total{status=\"" + std::to_string(status) + "\"} " +
             std::to_string(n) + "\n";
  }
  return out;
}

std::string prometheusText(const AnswerCounter& answers, const CacheStats& cache,
                           const BudgetReport* budget) {
  std::string out;
  family(out, "tw_gateway_answers_total", "counter", "Answers given, by HTTP status.");
  out += answers.prometheusLines();

  family(out, "tw_gateway_forecast_answers_total", "counter",
         "Forecast requests by what they got: fresh, stale (the provider failing) or none.");
  out += "tw_gateway_forecast_answers_total{kind=\"fresh\"} " + std::to_string(cache.fresh) + "\n";
  out += "tw_gateway_forecast_answers_total{kind=\"stale\"} " + std::to_string(cache.stale) + "\n";
  out += "tw_gateway_forecast_answers_total{kind=\"unavailable\"} " +
         std::to_string(cache.unavailable) + "\n";

  family(out, "tw_gateway_provider_fetches_total", "counter", "Forecast fetches started.");
  out += "tw_gateway_provider_fetches_total " + std::to_string(cache.fetches) + "\n";
  family(out, "tw_gateway_provider_failures_total", "counter", "Failed fetches, by kind.");
  for (std::size_t k = 0; k < kUpstreamErrorKinds; ++k)
    out += "tw_gateway_provider_failures_total{kind=\"" +
           std::string(kindName(static_cast<UpstreamError::Kind>(k))) + "\"} " +
           std::to_string(cache.failuresByKind[k]) + "\n";

  family(out, "tw_gateway_fetch_duration_seconds", "histogram",
         "Time of each forecast fetch, failed ones included.");
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < cache.latencyBuckets.size(); ++i) {
    cumulative += cache.latencyBuckets[i];
    std::string le = i < kFetchLatencyBounds.size() ? number(kFetchLatencyBounds[i]) : "+Inf";
    out += "tw_gateway_fetch_duration_seconds_bucket{le=\"" + le + "\"} " +
           std::to_string(cumulative) + "\n";
  }
  out += "tw_gateway_fetch_duration_seconds_sum " + number(cache.latencySeconds) + "\n";
  out += "tw_gateway_fetch_duration_seconds_count " + std::to_string(cumulative) + "\n";

  family(out, "tw_gateway_cities_cached", "gauge", "Cities with a forecast that may be served.");
  out += "tw_gateway_cities_cached " + std::to_string(cache.cities) + "\n";

  if (cache.lastGoodFetch) {
    family(out, "tw_gateway_last_good_fetch_timestamp_seconds", "gauge",
           "When a fetch last brought a good forecast (Unix time).");
    out += "tw_gateway_last_good_fetch_timestamp_seconds " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                              cache.lastGoodFetch->time_since_epoch())
                              .count()) +
           "\n";
  }

  if (budget) {
    family(out, "tw_gateway_budget_used_requests", "gauge", "Provider requests this month.");
    out += "tw_gateway_budget_used_requests " + std::to_string(budget->used) + "\n";
    family(out, "tw_gateway_budget_limit_requests", "gauge",
           "Provider requests allowed this month (0: no limit).");
    out += "tw_gateway_budget_limit_requests " + std::to_string(budget->limit) + "\n";
    family(out, "tw_gateway_budget_projected_requests", "gauge",
           "This month's requests at the month's end, at the last day's pace.");
    out += "tw_gateway_budget_projected_requests " + std::to_string(budget->projected) + "\n";
    family(out, "tw_gateway_ttl_stretch_ratio", "gauge",
           "How far the time to live is stretched to stay within the budget.");
    out += "tw_gateway_ttl_stretch_ratio " + number(budget->stretch) + "\n";
  }
  return out;
}

}  // namespace tw::gateway
