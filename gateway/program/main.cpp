// tw_gateway: the forecast service the widget asks (see gateway/README.md).
//
//   tw_gateway [--config FILE] [--check]
//
// --check reads the configuration (and the IP database) and ends: 0 when
// both are usable. SIGTERM or SIGINT stop the server.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "gateway/Config.h"
#include "gateway/ExtrasCache.h"
#include "gateway/ExtrasSource.h"
#include "gateway/Gateway.h"
#include "gateway/HttpsClient.h"
#include "gateway/Log.h"
#include "gateway/Provider.h"

using namespace tw::gateway;

int main(int argc, char** argv) {
  std::string configPath = "/etc/tw-gateway/gateway.conf";
  bool checkOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      configPath = argv[++i];
    } else if (arg == "--check") {
      checkOnly = true;
    } else {
      std::fprintf(stderr, "usage: tw_gateway [--config FILE] [--check]\n");
      return 2;
    }
  }

  // The signals are taken by sigwait() below, so no thread is interrupted by them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    Config config = loadConfig(configPath);
    std::unique_ptr<IpRegionDb> ipDatabase;
    if (!config.ipDatabase.empty())
      ipDatabase = std::make_unique<IpRegionDb>(IpRegionDb::load(config.ipDatabase));
    if (checkOnly) {
      std::printf("%s\n", describe(config).c_str());
      return 0;
    }
    initHttpsClient();
    std::unique_ptr<Provider> provider;
    if (config.provider == "qweather")
      provider = std::make_unique<QWeatherProvider>(config.qweatherUrl, config.qweatherKey,
                                                    config.upstream);
    else
      provider = std::make_unique<OpenMeteoProvider>(config.openMeteoUrl, config.upstream);
    ForecastCache cache([&](const CityRow& city) { return provider->fetch(city); }, config.cache);
    Gateway gateway(
        cache, ipDatabase.get(),
        GatewayOptions{config.provider, config.trustedProxies, config.logClientAddresses});
    // The parts beside the forecast hold up the forecast's answer while they
    // are fetched, so their requests get shorter limits than the forecast's.
    FetchLimits extrasLimits = config.upstream;
    extrasLimits.connectTimeout =
        std::min(extrasLimits.connectTimeout, std::chrono::milliseconds(5000));
    extrasLimits.totalTimeout =
        std::min(extrasLimits.totalTimeout, std::chrono::milliseconds(10000));
    std::unique_ptr<ExtrasSource> extrasSource;
    if (config.provider == "qweather")
      extrasSource =
          std::make_unique<QWeatherExtras>(config.qweatherUrl, config.qweatherKey, extrasLimits);
    else
      extrasSource = std::make_unique<OpenMeteoExtras>(
          config.openMeteoUrl, openMeteoAirBase(config.openMeteoUrl), extrasLimits);
    ExtrasCache extras(*extrasSource, ExtrasPolicy{});
    gateway.setExtras(&extras);
    HttpServer server(config.server, [&](const HttpRequest& r) { return gateway.handle(r); });
    logLine("tw_gateway: " + describe(config));
    int signal = 0;
    sigwait(&stopSignals, &signal);
    logLine("tw_gateway: stopping");
    server.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw_gateway: %s\n", e.what());
    return 1;
  }
  return 0;
}
