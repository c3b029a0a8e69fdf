#pragma once

#include <string>
#include <vector>

#include "gateway/ExtrasCache.h"
#include "gateway/ForecastCache.h"
#include "gateway/HttpServer.h"
#include "gateway/IpRegionDb.h"
#include "gateway/Location.h"

namespace tw::gateway {

struct GatewayOptions {
  std::string provider;
  std::vector<Cidr> trustedProxies;
  bool logClientAddresses = false;
};

// The gateway's answers:
//   GET /data/<nine digits>.html  200 the forecast document (UTF-8 JSON), 404
//                                 for a code outside the city table, 503 while
//                                 no good forecast is to be had
//   GET /                         200 the GBK location page for the client
//   GET /healthz                  200 a JSON summary, without any secret
// Another method on those paths gives 405, any other path 404.
class Gateway {
 public:
  Gateway(ForecastCache& cache, const IpRegionDb* ipDatabase, GatewayOptions options);
  HttpResponse handle(const HttpRequest& request);
  // The now, warnings and air parts added to every forecast document; none without.
  void setExtras(ExtrasCache* extras) { extras_ = extras; }

 private:
  HttpResponse forecast(std::string_view code);
  HttpResponse location(const HttpRequest& request);
  HttpResponse health();

  ForecastCache& cache_;
  const IpRegionDb* ipDatabase_;
  GatewayOptions options_;
  ExtrasCache* extras_ = nullptr;
};

}  // namespace tw::gateway
