#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/ClientAddress.h"
#include "gateway/ExtrasCache.h"
#include "gateway/ForecastCache.h"
#include "gateway/HttpServer.h"
#include "gateway/IpRegionDb.h"
#include "gateway/Location.h"
#include "gateway/Metrics.h"
#include "gateway/ProviderGate.h"
#include "gateway/RequestBudget.h"

namespace tw::gateway {

struct GatewayOptions {
  std::string provider;
  std::vector<Cidr> trustedProxies;
  bool logClientAddresses = false;
  RequestBudget* budget = nullptr;  // shown in /healthz and /metrics when set
  ProviderGate* gate = nullptr;     // its breakers and refusals shown in /metrics when set
};

// The gateway's answers:
//   GET /data/<nine digits>.html  200 the forecast document (UTF-8 JSON), 404
//                                 for a code outside the city table, 503 while
//                                 no good forecast is to be had; any other
//                                 spelling of a path under /data/ (escaped,
//                                 dot segments) 404 with no-store
//   GET /                         200 the GBK location page for the client
//   GET /healthz                  200 a JSON summary, without any secret
//   GET /metrics                  200 counts, states and ages in Prometheus' text format
// Another method on those paths gives 405, any other path 404.
class Gateway {
 public:
  Gateway(ForecastCache& cache, const IpRegionDb* ipDatabase, GatewayOptions options);
  HttpResponse handle(const HttpRequest& request);
  // The now, warnings and air parts added to every forecast document; none without.
  void setExtras(ExtrasCache* extras) { extras_ = extras; }

  // A reloaded configuration: requests under way finish with the old one.
  void replace(std::shared_ptr<const IpRegionDb> ipDatabase, GatewayOptions options);

 private:
  HttpResponse route(const HttpRequest& request);
  HttpResponse forecast(std::string_view code);
  HttpResponse location(const HttpRequest& request);
  HttpResponse health();
  HttpResponse metrics();

  ForecastCache& cache_;
  std::mutex configMutex_;  // guards ipDatabase_ and options_ against replace()
  std::shared_ptr<const IpRegionDb> ipDatabase_;
  GatewayOptions options_;
  AnswerCounter answers_;
  AgeHistogram servedAges_;
  ExtrasCache* extras_ = nullptr;
};

}  // namespace tw::gateway
