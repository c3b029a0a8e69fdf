#include "gateway/Metrics.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "gateway/CityTable.h"
#include "gateway/PrometheusText.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

namespace {

using Type = PrometheusText::Type;
using Labels = PrometheusText::Labels;

constexpr std::string_view kAnswers = "tw_gateway_answers_total";
constexpr std::string_view kForecastAnswers = "tw_gateway_forecast_answers_total";
constexpr std::string_view kFetches = "tw_gateway_provider_fetches_total";
constexpr std::string_view kFetchFailures = "tw_gateway_provider_failures_total";
constexpr std::string_view kFetchDuration = "tw_gateway_fetch_duration_seconds";
constexpr std::string_view kCitiesCached = "tw_gateway_cities_cached";
constexpr std::string_view kLastGoodFetch = "tw_gateway_last_good_fetch_timestamp_seconds";
constexpr std::string_view kRequests = "tw_gateway_provider_requests_total";
constexpr std::string_view kNotMade = "tw_gateway_provider_requests_not_made_total";
constexpr std::string_view kBreakerOpen = "tw_gateway_provider_breaker_open";
constexpr std::string_view kPaused = "tw_gateway_provider_paused";
constexpr std::string_view kRateLimited = "tw_gateway_provider_rate_limited_total";
constexpr std::string_view kBudgetUsed = "tw_gateway_budget_used_requests";
constexpr std::string_view kBudgetLimit = "tw_gateway_budget_limit_requests";
constexpr std::string_view kBudgetLeft = "tw_gateway_budget_left_requests";
constexpr std::string_view kBudgetProjected = "tw_gateway_budget_projected_requests";
constexpr std::string_view kStretch = "tw_gateway_ttl_stretch_ratio";
constexpr std::string_view kPartUsed = "tw_gateway_budget_part_used_requests";
constexpr std::string_view kPartTtl = "tw_gateway_budget_part_ttl_seconds";
constexpr std::string_view kPartCities = "tw_gateway_budget_part_cities";
constexpr std::string_view kLeftOut = "tw_gateway_parts_left_out_total";
constexpr std::string_view kStandIns = "tw_gateway_text_stand_ins_total";
constexpr std::string_view kKept = "tw_gateway_documents_kept";
constexpr std::string_view kOldest = "tw_gateway_document_oldest_age_seconds";
constexpr std::string_view kTtl = "tw_gateway_document_ttl_seconds";
constexpr std::string_view kMaxStale = "tw_gateway_document_max_stale_seconds";
constexpr std::string_view kServedAge = "tw_gateway_served_document_age_seconds";

std::string text(std::string_view s) { return std::string(s); }

void answers(PrometheusText& out, const MetricsSources& s) {
  out.family(kAnswers, Type::Counter, "Answers given, by HTTP status.");
  for (const auto& [status, n] : s.answers)
    out.sample(kAnswers, {{"status", std::to_string(status)}}, n);
  out.family(kForecastAnswers, Type::Counter,
             "Forecast requests by what they got: fresh, stale (the provider failing) or none.");
  out.sample(kForecastAnswers, {{"kind", "fresh"}}, s.cache.fresh);
  out.sample(kForecastAnswers, {{"kind", "stale"}}, s.cache.stale);
  out.sample(kForecastAnswers, {{"kind", "unavailable"}}, s.cache.unavailable);
}

void fetches(PrometheusText& out, const CacheStats& cache) {
  out.family(kFetches, Type::Counter, "Forecast fetches started.");
  out.sample(kFetches, {}, cache.fetches);
  out.family(kFetchFailures, Type::Counter, "Failed forecast fetches, by kind.");
  for (std::size_t k = 0; k < kUpstreamErrorKinds; ++k)
    out.sample(kFetchFailures, {{"kind", text(kindName(static_cast<UpstreamError::Kind>(k)))}},
               cache.failuresByKind[k]);
  out.family(kFetchDuration, Type::Histogram, "Time of each forecast fetch, failed ones included.");
  out.histogram(kFetchDuration, {}, {kFetchLatencyBounds.begin(), kFetchLatencyBounds.end()},
                {cache.latencyBuckets.begin(), cache.latencyBuckets.end()}, cache.latencySeconds);
  out.family(kCitiesCached, Type::Gauge, "Cities with a forecast that may be served.");
  out.sample(kCitiesCached, {}, static_cast<std::uint64_t>(cache.cities));
  if (cache.lastGoodFetch) {
    out.family(kLastGoodFetch, Type::Gauge,
               "When a fetch last brought a good forecast (Unix time).");
    out.sample(kLastGoodFetch, {},
               static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                       cache.lastGoodFetch->time_since_epoch())
                                       .count()));
  }
}

void provider(PrometheusText& out, const MetricsSources& s) {
  out.family(kRequests, Type::Counter,
             "Provider requests made, by endpoint and how they ended: ok, or the kind of failure.");
  for (std::size_t e = 0; e < kEndpoints; ++e) {
    std::string endpoint = text(endpointName(static_cast<Endpoint>(e)));
    out.sample(kRequests, {{"endpoint", endpoint}, {"outcome", "ok"}}, s.ops.provider[e][0]);
    for (std::size_t k = 0; k < kUpstreamErrorKinds; ++k)
      out.sample(kRequests,
                 {{"endpoint", endpoint},
                  {"outcome", text(kindName(static_cast<UpstreamError::Kind>(k)))}},
                 s.ops.provider[e][1 + k]);
  }
  if (!s.endpoints) return;
  out.family(kNotMade, Type::Counter,
             "Provider requests not made: the endpoint's breaker was open, the provider had "
             "refused the account, or the month's budget had no room.");
  out.family(kBreakerOpen, Type::Gauge,
             "Whether the endpoint's circuit breaker is open (1): no request but one probe per "
             "interval.");
  out.family(kPaused, Type::Gauge,
             "Whether the endpoint is paused after the provider's rate limit (1).");
  out.family(kRateLimited, Type::Counter,
             "Provider answers that asked the gateway to slow down (HTTP 429).");
  for (std::size_t e = 0; e < kEndpoints; ++e) {
    std::string endpoint = text(endpointName(static_cast<Endpoint>(e)));
    out.sample(kNotMade, {{"endpoint", endpoint}}, (*s.endpoints)[e].notAsked);
    out.sample(kBreakerOpen, {{"endpoint", endpoint}},
               static_cast<std::uint64_t>((*s.endpoints)[e].open ? 1 : 0));
    out.sample(kPaused, {{"endpoint", endpoint}},
               static_cast<std::uint64_t>((*s.endpoints)[e].paused ? 1 : 0));
    out.sample(kRateLimited, {{"endpoint", endpoint}}, (*s.endpoints)[e].rateLimited);
  }
}

void budget(PrometheusText& out, const MetricsSources& s) {
  if (!s.budget) return;
  const BudgetReport& b = *s.budget;
  out.family(kBudgetUsed, Type::Gauge, "Provider requests this month (Beijing time).");
  out.sample(kBudgetUsed, {}, b.used);
  out.family(kBudgetLimit, Type::Gauge, "Provider requests allowed this month (0: no limit).");
  out.sample(kBudgetLimit, {}, b.limit);
  if (b.limit) {
    out.family(kBudgetLeft, Type::Gauge, "Provider requests left this month.");
    out.sample(kBudgetLeft, {}, b.limit - std::min(b.limit, b.used));
  }
  out.family(kBudgetProjected, Type::Gauge,
             "The month's provider requests at its end, as the planner expects them.");
  out.sample(kBudgetProjected, {}, b.projected);
  out.family(kStretch, Type::Gauge,
             "How far the forecast's time to live is stretched to stay within the budget.");
  out.sample(kStretch, {}, b.stretch);
  out.family(kPartUsed, Type::Gauge,
             "Provider requests since the start, by the part of the document they were for.");
  for (std::size_t p = 0; p < kParts; ++p)
    out.sample(kPartUsed, {{"part", text(partName(static_cast<Part>(p)))}}, b.usedByPart[p]);
  if (!s.plans || !b.limit) return;
  out.family(kPartTtl, Type::Gauge, "The time to live the month's plan gives each part.");
  out.family(kPartCities, Type::Gauge,
             "The cities the month's plan keeps each part for (the cities asked most).");
  for (std::size_t p = 0; p < kParts; ++p) {
    const PartPlan& plan = (*s.plans)[p];
    Labels part{{"part", text(partName(static_cast<Part>(p)))}};
    out.sample(kPartTtl, part, static_cast<double>(plan.ttl.count()));
    std::size_t cities = std::min(plan.cities, cityRows().size());
    out.sample(kPartCities, part, static_cast<std::uint64_t>(cities));
  }
}

void parts(PrometheusText& out, const OpsCounters::Snapshot& ops) {
  out.family(kLeftOut, Type::Counter, "Documents sent without a part, by part and reason.");
  for (std::size_t p = 0; p < kParts; ++p) {
    if (static_cast<Part>(p) == Part::Forecast) continue;  // never sent without it
    for (std::size_t r = 0; r < kLeftOutReasons; ++r)
      out.sample(kLeftOut,
                 {{"part", text(partName(static_cast<Part>(p)))},
                  {"reason", text(leftOutName(static_cast<LeftOut>(r)))}},
                 ops.leftOut[p][r]);
  }
  out.family(kStandIns, Type::Counter,
             "Provider texts read with characters GBK cannot hold, shown with the stand-in, by the "
             "provider's member name.");
  for (const auto& [field, n] : ops.standIns) out.sample(kStandIns, {{"field", field}}, n);
}

void ages(PrometheusText& out, const MetricsSources& s) {
  if (s.forecastAges) {
    const ForecastCache::Ages& a = *s.forecastAges;
    std::uint64_t withinTtl = 0, pastTtl = 0, pastMaxStale = 0;
    std::chrono::seconds oldest{0};
    for (std::chrono::seconds age : a.ages) {
      oldest = std::max(oldest, age);
      if (age >= a.maxStale)
        ++pastMaxStale;
      else if (age >= a.ttl)
        ++pastTtl;
      else
        ++withinTtl;
    }
    Labels forecast{{"part", "forecast"}};
    out.family(kKept, Type::Gauge,
               "Documents kept, by part and age: within the time to live, past it (served while "
               "the provider fails or the budget stretches it), past the stale limit (no longer "
               "served).");
    auto kept = [&](const char* age, std::uint64_t n) {
      out.sample(kKept, {{"part", "forecast"}, {"age", age}}, n);
    };
    kept("within_ttl", withinTtl);
    kept("past_ttl", pastTtl);
    kept("past_max_stale", pastMaxStale);
    out.family(kOldest, Type::Gauge, "The age of the oldest document kept (0: none).");
    out.sample(kOldest, forecast, static_cast<double>(oldest.count()));
    out.family(kTtl, Type::Gauge, "The configured time to live (cache_ttl), before any stretch.");
    out.sample(kTtl, forecast, static_cast<double>(a.ttl.count()));
    out.family(kMaxStale, Type::Gauge,
               "The longest a document is served while the provider fails (max_stale).");
    out.sample(kMaxStale, forecast, static_cast<double>(a.maxStale.count()));
  }
  if (s.servedAges) {
    out.family(kServedAge, Type::Histogram, "The age of each forecast document served.");
    out.histogram(kServedAge, {{"part", "forecast"}},
                  {kServedAgeBounds.begin(), kServedAgeBounds.end()}, s.servedAges->perBucket(),
                  s.servedAges->sum());
  }
}

}  // namespace

void AnswerCounter::count(int status) {
  if (status >= 100 && status < static_cast<int>(byStatus_.size()))
    byStatus_[static_cast<std::size_t>(status)].fetch_add(1, std::memory_order_relaxed);
}

std::vector<std::pair<int, std::uint64_t>> AnswerCounter::counts() const {
  std::vector<std::pair<int, std::uint64_t>> out;
  for (std::size_t status = 100; status < byStatus_.size(); ++status)
    if (std::uint64_t n = byStatus_[status].load(std::memory_order_relaxed))
      out.emplace_back(static_cast<int>(status), n);
  return out;
}

void AgeHistogram::observe(std::chrono::seconds age) {
  auto s = static_cast<double>(std::max<std::int64_t>(0, age.count()));
  std::size_t bucket = 0;
  while (bucket < kServedAgeBounds.size() && s > kServedAgeBounds[bucket]) ++bucket;
  buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(static_cast<std::uint64_t>(s), std::memory_order_relaxed);
}

std::vector<std::uint64_t> AgeHistogram::perBucket() const {
  std::vector<std::uint64_t> out;
  for (const auto& b : buckets_) out.push_back(b.load(std::memory_order_relaxed));
  return out;
}

std::string prometheusText(const MetricsSources& sources) {
  PrometheusText out;
  answers(out, sources);
  fetches(out, sources.cache);
  provider(out, sources);
  budget(out, sources);
  parts(out, sources.ops);
  ages(out, sources);
  return out.text();
}

}  // namespace tw::gateway
