#include "gateway/Gateway.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "gateway/Log.h"

namespace tw::gateway {

namespace {

HttpResponse plain(int status, std::string text) {
  HttpResponse r{status, "text/plain; charset=utf-8", std::move(text) + "\n", {}};
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

bool isCityCode(std::string_view code) {
  return code.size() == 9 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Gateway::Gateway(ForecastCache& cache, const IpRegionDb* ipDatabase, GatewayOptions options)
    : cache_(cache), ipDatabase_(ipDatabase), options_(std::move(options)) {}

HttpResponse Gateway::handle(const HttpRequest& request) {
  // The query is no part of what we answer; nginx's cache key leaves it out too.
  std::string_view path = request.target;
  path = path.substr(0, path.find('?'));
  std::string_view code;
  bool known = false;
  if (path.starts_with("/data/") && path.ends_with(".html")) {
    code = path.substr(6, path.size() - 6 - 5);
    known = true;
  }
  known = known || path == "/" || path == "/healthz";
  if (!known) return plain(404, "not found");
  if (request.method != "GET") {
    HttpResponse r = plain(405, "only GET");
    r.headers.emplace_back("Allow", "GET");
    return r;
  }
  if (path == "/") return location(request);
  if (path == "/healthz") return health();
  return forecast(code);
}

HttpResponse Gateway::forecast(std::string_view code) {
  const CityRow* city = isCityCode(code) ? findCity(code) : nullptr;
  if (!city) {
    HttpResponse r = plain(404, "no such city code");
    r.headers.back().second = "public, max-age=3600";  // the table changes only with a new release
    return r;
  }
  CacheAnswer answer = cache_.get(*city);
  if (answer.status == CacheAnswer::Status::Unavailable) {
    HttpResponse r = plain(503, "no forecast to be had just now");
    r.headers.emplace_back("Retry-After", "30");
    return r;
  }
  if (extras_) {
    ExtrasAnswer extras = extras_->get(*city);
    answer.document = withExtras(std::move(answer.document), extras.extras, extras.at);
    answer.maxAge = std::min(answer.maxAge, extras.maxAge);
  }
  HttpResponse r{200, "application/json; charset=utf-8", std::move(answer.document), {}};
  r.headers.emplace_back("Cache-Control",
                         "public, max-age=" + std::to_string(answer.maxAge.count()));
  if (answer.status == CacheAnswer::Status::Stale) r.headers.emplace_back("X-Forecast-Stale", "1");
  return r;
}

HttpResponse Gateway::location(const HttpRequest& request) {
  std::uint32_t client =
      clientAddress(request.peer, request.header("x-forwarded-for"), options_.trustedProxies);
  std::string name, province;
  if (ipDatabase_) {
    if (auto text = ipDatabase_->lookup(client)) {
      if (auto region = parseRegion(*text)) {
        name = tableNameForRegion(*region);
        province = region->province;
      }
    }
  }
  if (options_.logClientAddresses)
    logLine("location " + ipv4Text(client) + " -> " +
            (name.empty() ? std::string("(none)") : name));
  HttpResponse r{200, "text/html; charset=gbk", locationPage(ipv4Text(client), province, name), {}};
  // Each client has its own answer: no shared cache may keep it.
  r.headers.emplace_back("Cache-Control", "private, no-store");
  return r;
}

HttpResponse Gateway::health() {
  CacheStats s = cache_.stats();
  nlohmann::ordered_json doc;
  doc["status"] = "ok";
  doc["provider"] = options_.provider;
  doc["ip_database"] = ipDatabase_ != nullptr;
  doc["cities"] = s.cities;
  doc["upstream_fetches"] = s.fetches;
  doc["upstream_failures"] = s.failures;
  doc["answers_fresh"] = s.fresh;
  doc["answers_stale"] = s.stale;
  doc["answers_unavailable"] = s.unavailable;
  HttpResponse r{200, "application/json", doc.dump() + "\n", {}};
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace tw::gateway
