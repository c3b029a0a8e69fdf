// tw_gateway: the forecast service the widget asks (see gateway/README.md).
//
//   tw_gateway [--config FILE] [--check]
//
// --check reads the configuration and the IP database, tries the listening
// address and the state folder, and ends: 0 when all are usable, else 1 with
// one line saying what is wrong. SIGTERM or SIGINT stop the server; SIGHUP
// reloads the configuration and the IP database (a configuration that fails
// is logged and the running one kept).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "gateway/Config.h"
#include "gateway/DemoProvider.h"
#include "gateway/DocumentStore.h"
#include "gateway/ExtrasCache.h"
#include "gateway/ExtrasSource.h"
#include "gateway/Gateway.h"
#include "gateway/HttpsClient.h"
#include "gateway/Log.h"
#include "gateway/Provider.h"
#include "gateway/RequestBudget.h"

using namespace tw::gateway;

namespace {

// Whether the server could listen there now: binds and lets go at once.
void tryListening(const Config& config) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("no socket: ") + std::strerror(errno));
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(config.server.port);
  ::inet_pton(AF_INET, config.server.address.c_str(), &address.sin_addr);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int reason = errno;
  ::close(fd);
  if (rc != 0)
    throw std::runtime_error("listen " + config.server.address + ":" +
                             std::to_string(config.server.port) + ": " + std::strerror(reason));
}

std::shared_ptr<const IpRegionDb> loadIpDatabase(const Config& config) {
  if (config.ipDatabase.empty()) return nullptr;
  return std::make_shared<const IpRegionDb>(IpRegionDb::load(config.ipDatabase));
}

std::shared_ptr<Provider> makeProvider(const Config& config, RequestBudget& budget) {
  std::shared_ptr<Provider> provider;
  if (config.provider == "qweather")
    provider =
        std::make_shared<QWeatherProvider>(config.qweatherUrl, config.qweatherKey, config.upstream);
  else if (config.provider == "demo")
    provider = std::make_shared<DemoProvider>();
  else
    provider = std::make_shared<OpenMeteoProvider>(config.openMeteoUrl, config.upstream);
  provider->setBudget(&budget);
  return provider;
}

ForecastCache::Fetch fetchWith(std::shared_ptr<Provider> provider) {
  return [provider](const CityRow& city) { return provider->fetch(city); };
}

GatewayOptions gatewayOptions(const Config& config, RequestBudget& budget) {
  return GatewayOptions{config.provider, config.trustedProxies, config.logClientAddresses, &budget};
}

std::string budgetPath(const Config& config) { return config.stateDir + "/budget"; }

void saveBudget(const Config& config, RequestBudget& budget) {
  if (config.stateDir.empty()) return;
  try {
    writeFileAtomically(budgetPath(config), budget.save());
  } catch (const std::exception& e) {
    logLine(LogLevel::Warning, std::string("cannot keep the month's request count: ") + e.what());
  }
}

}  // namespace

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
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    Config config = loadConfig(configPath);
    std::shared_ptr<const IpRegionDb> ipDatabase = loadIpDatabase(config);
    std::unique_ptr<DocumentStore> store;
    if (!config.stateDir.empty()) store = std::make_unique<DocumentStore>(config.stateDir);
    if (checkOnly) {
      tryListening(config);
      std::printf("%s\n", describe(config).c_str());
      return 0;
    }
    initHttpsClient();
    RequestBudget budget(config.monthlyBudget, config.cache.ttl);
    if (store)
      if (auto saved = readSmallFile(budgetPath(config), 256)) budget.restore(*saved);
    ForecastCache cache(fetchWith(makeProvider(config, budget)), config.cache, {},
                        ForecastCache::Parts{store.get(), &budget, {}});
    if (int loaded = cache.loadSaved())
      logLine("tw_gateway: " + std::to_string(loaded) + " forecasts kept from before the start");
    Gateway gateway(cache, nullptr, gatewayOptions(config, budget));
    gateway.replace(ipDatabase, gatewayOptions(config, budget));
    // The parts beside the forecast hold up the forecast's answer while they
    // are fetched, so their requests are bounded like a request's wait for
    // the forecast (a hanging provider costs a request that long at most),
    // and each counts against the month's budget like the forecast's own.
    // They keep the provider of the start; a reload does not change it.
    FetchLimits extrasLimits = config.upstream;
    extrasLimits.connectTimeout = std::min(extrasLimits.connectTimeout, config.cache.waitLimit);
    extrasLimits.totalTimeout = std::min(extrasLimits.totalTimeout, config.cache.waitLimit);
    std::unique_ptr<ExtrasSource> extrasSource;
    if (config.provider == "qweather")
      extrasSource =
          std::make_unique<QWeatherExtras>(config.qweatherUrl, config.qweatherKey, extrasLimits);
    else if (config.provider == "open-meteo")
      extrasSource = std::make_unique<OpenMeteoExtras>(
          config.openMeteoUrl, openMeteoAirBase(config.openMeteoUrl), extrasLimits);
    // The demo provider invents no warnings: its documents carry only the forecast.
    std::optional<ExtrasCache> extras;
    if (extrasSource) {
      extras.emplace(*extrasSource, ExtrasPolicy{});
      extras->setMayFetch([&budget] {
        if (!budget.maySpend()) return false;
        budget.spend();
        return true;
      });
      gateway.setExtras(&*extras);
    }
    // The proxies in front bring every client's requests: no per-client limit for them.
    ServerOptions serverOptions = config.server;
    serverOptions.unlimitedClients = config.trustedProxies;
    HttpServer server(serverOptions, [&](const HttpRequest& r) { return gateway.handle(r); });
    // Once the listening socket is closed, hanging transfers end, so the
    // requests waiting for them get their answers (the last good document or
    // 503) while the server winds down.
    server.setStopHook([&] {
      abortTransfers();
      cache.stop();
    });
    logLine("tw_gateway: " + describe(config));

    for (;;) {
      timespec minute{60, 0};
      int signal = sigtimedwait(&signals, nullptr, &minute);
      if (signal < 0) {
        saveBudget(config, budget);  // a crash loses at most a minute's count
        continue;
      }
      if (signal != SIGHUP) break;
      try {
        Config next = loadConfig(configPath);
        auto nextDatabase = loadIpDatabase(next);
        if (next.server.address != config.server.address ||
            next.server.port != config.server.port ||
            next.server.threads != config.server.threads || next.stateDir != config.stateDir ||
            next.cache.fetchThreads != config.cache.fetchThreads)
          logLine(LogLevel::Warning,
                  "tw_gateway: listen, threads, fetch_threads and state_dir change at the next "
                  "start only");
        if (!sameServerLimits(next.server, config.server))
          logLine(LogLevel::Warning,
                  "tw_gateway: the server's limits (max_connections ... write_timeout) change at "
                  "the next start only");
        next.server = config.server;
        next.stateDir = config.stateDir;
        budget.setLimit(next.monthlyBudget, next.cache.ttl);
        cache.reconfigure(fetchWith(makeProvider(next, budget)), next.cache);
        gateway.replace(nextDatabase, gatewayOptions(next, budget));
        config = next;
        logLine(LogLevel::Notice, "tw_gateway: reloaded: " + describe(config));
      } catch (const std::exception& e) {
        logLine(LogLevel::Error, std::string("tw_gateway: reload failed, keeping the running "
                                             "configuration: ") +
                                     e.what());
      }
    }
    logLine(LogLevel::Notice, "tw_gateway: stopping");
    const bool finished = server.stop();
    saveBudget(config, budget);
    if (!finished) {
      // A handler still waits after the grace: its client has had a 503
      // already, and waiting for the handler would hold the exit as long.
      logLine(LogLevel::Warning, "tw_gateway: leaving a request still running");
      std::fflush(nullptr);
      std::_Exit(0);
    }
  } catch (const std::exception& e) {
    logLine(LogLevel::Error, std::string("tw_gateway: ") + e.what());
    return 1;
  }
  return 0;
}
