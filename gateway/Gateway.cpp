#include "gateway/Gateway.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "core/Ascii.h"
#include "gateway/Log.h"

namespace tw::gateway {

namespace {

HttpResponse plain(int status, std::string text) {
  HttpResponse r{status, "text/plain; charset=utf-8", std::move(text) + "\n", {}};
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

// The one spelling of a forecast's path: "/data/" nine ASCII digits ".html".
// Caches in front key on the path, some of them (nginx) on the path as they
// normalise it; an answer given to any other spelling could be stored under
// the canonical one, so only this one gets an answer a cache may keep.
bool isForecastPath(std::string_view path) {
  constexpr std::string_view kPrefix = "/data/", kSuffix = ".html";
  if (path.size() != kPrefix.size() + 9 + kSuffix.size()) return false;
  if (!path.starts_with(kPrefix) || !path.ends_with(kSuffix)) return false;
  std::string_view code = path.substr(kPrefix.size(), 9);
  return std::all_of(code.begin(), code.end(), [](char c) { return core::ascii::isDigit(c); });
}

}  // namespace

Gateway::Gateway(ForecastCache& cache, const IpRegionDb* ipDatabase, GatewayOptions options)
    : cache_(cache),
      ipDatabase_(ipDatabase, [](const IpRegionDb*) {}),  // the caller's, not ours
      options_(std::move(options)) {}

void Gateway::replace(std::shared_ptr<const IpRegionDb> ipDatabase, GatewayOptions options) {
  std::lock_guard lock(configMutex_);
  ipDatabase_ = std::move(ipDatabase);
  options_ = std::move(options);
}

HttpResponse Gateway::handle(const HttpRequest& request) {
  HttpResponse r = route(request);
  answers_.count(r.status);
  return r;
}

HttpResponse Gateway::route(const HttpRequest& request) {
  // The query is no part of what we answer; nginx's cache key leaves it out too.
  std::string_view path = request.target;
  path = path.substr(0, path.find('?'));
  bool forecastPath = isForecastPath(path);
  if (!forecastPath && path != "/" && path != "/healthz" && path != "/metrics")
    return plain(404, "not found");
  if (request.method != "GET") {
    HttpResponse r = plain(405, "only GET");
    r.headers.emplace_back("Allow", "GET");
    return r;
  }
  if (path == "/") return location(request);
  if (path == "/healthz") return health();
  if (path == "/metrics") return metrics();
  return forecast(path.substr(6, 9));
}

HttpResponse Gateway::forecast(std::string_view code) {
  const CityRow* city = findCity(code);
  // Answered from the table at once, without the provider, so a cache in
  // front gains nothing by keeping it (plain() says no-store); a cache that
  // kept one per code asked would let anyone push the real documents out of
  // it with random codes.
  if (!city) return plain(404, "no such city code");
  CacheAnswer answer = cache_.get(*city);
  if (answer.status == CacheAnswer::Status::Unavailable) {
    HttpResponse r = plain(503, "no forecast to be had just now");
    r.headers.emplace_back("Retry-After", "30");
    return r;
  }
  if (extras_) {
    // Never waits for a part, but on the city's first request, which waited for its forecast.
    ExtrasAnswer extras = extras_->get(*city, answer.first);
    answer.document = withExtras(std::move(answer.document), extras.extras, extras.at);
    answer.maxAge = std::min(answer.maxAge, extras.maxAge);
  }
  servedAges_.observe(answer.age);
  HttpResponse r{200, "application/json; charset=utf-8", std::move(answer.document), {}};
  r.headers.emplace_back("Cache-Control",
                         "public, max-age=" + std::to_string(answer.maxAge.count()));
  if (answer.status == CacheAnswer::Status::Stale) r.headers.emplace_back("X-Forecast-Stale", "1");
  return r;
}

HttpResponse Gateway::location(const HttpRequest& request) {
  std::shared_ptr<const IpRegionDb> ipDatabase;
  GatewayOptions options;
  {
    std::lock_guard lock(configMutex_);
    ipDatabase = ipDatabase_;
    options = options_;
  }
  std::uint32_t client =
      clientAddress(request.peer, request.header("x-forwarded-for"), options.trustedProxies);
  std::string name, province;
  if (ipDatabase) {
    if (auto text = ipDatabase->lookup(client)) {
      if (auto region = parseRegion(*text)) {
        name = tableNameForRegion(*region);
        province = region->province;
      }
    }
  }
  if (options.logClientAddresses)
    logLine("location " + ipv4Text(client) + " -> " +
            (name.empty() ? std::string("(none)") : name));
  HttpResponse r{200, "text/html; charset=gbk", locationPage(ipv4Text(client), province, name), {}};
  // Each client has its own answer: no shared cache may keep it.
  r.headers.emplace_back("Cache-Control", "private, no-store");
  return r;
}

namespace {

std::string utcText(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace

// "degraded" while the provider's latest fetch failed (or none has succeeded
// yet after a failure): the gateway still answers, from what it has.
HttpResponse Gateway::health() {
  CacheStats s = cache_.stats();
  GatewayOptions options;
  bool ipDatabase = false;
  {
    std::lock_guard lock(configMutex_);
    options = options_;
    ipDatabase = ipDatabase_ != nullptr;
  }
  bool degraded = s.lastFailedFetch && (!s.lastGoodFetch || *s.lastGoodFetch < *s.lastFailedFetch);
  nlohmann::ordered_json doc;
  doc["status"] = degraded ? "degraded" : "ok";
  doc["provider"] = options.provider;
  doc["last_good_fetch"] = s.lastGoodFetch ? nlohmann::ordered_json(utcText(*s.lastGoodFetch))
                                           : nlohmann::ordered_json(nullptr);
  doc["last_failed_fetch"] = s.lastFailedFetch ? nlohmann::ordered_json(utcText(*s.lastFailedFetch))
                                               : nlohmann::ordered_json(nullptr);
  doc["ip_database"] = ipDatabase;
  doc["cities"] = s.cities;
  doc["upstream_fetches"] = s.fetches;
  doc["upstream_failures"] = s.failures;
  doc["answers_fresh"] = s.fresh;
  doc["answers_stale"] = s.stale;
  doc["answers_unavailable"] = s.unavailable;
  if (options.budget) {
    BudgetReport b = options.budget->report();
    doc["budget"] = {{"month", b.month},
                     {"limit", b.limit},
                     {"used", b.used},
                     {"projected", b.projected},
                     {"ttl_stretch", b.stretch}};
  }
  HttpResponse r{200, "application/json", doc.dump() + "\n", {}};
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

HttpResponse Gateway::metrics() {
  RequestBudget* budget = nullptr;
  ProviderGate* gate = nullptr;
  {
    std::lock_guard lock(configMutex_);
    budget = options_.budget;
    gate = options_.gate;
  }
  MetricsSources sources;
  sources.answers = answers_.counts();
  sources.cache = cache_.stats();
  sources.forecastAges = cache_.documentAges();
  sources.servedAges = &servedAges_;
  if (budget) {
    sources.budget = budget->report();
    std::array<PartPlan, kParts> plans;
    for (std::size_t p = 0; p < kParts; ++p) plans[p] = budget->plan(static_cast<Part>(p));
    sources.plans = plans;
  }
  if (gate) sources.endpoints = gate->stats();
  sources.ops = opsCounters().snapshot();
  HttpResponse r{200, "text/plain; version=0.0.4; charset=utf-8", prometheusText(sources), {}};
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace tw::gateway
