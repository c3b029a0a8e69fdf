// tw_gateway: the forecast service the widget asks (see gateway/README.md).
//
//   tw_gateway [--config FILE] [--check]
//
// --check reads the configuration and the IP database, tries the listening
// address and the state folder, and ends: 0 when all are usable, else 1 with
// a line for each problem (for a file: the system's reason, the user it
// checked as and the fix). SIGTERM or SIGINT stop the server; SIGHUP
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
#include <vector>

#include "gateway/Config.h"
#include "gateway/DemoProvider.h"
#include "gateway/DocumentStore.h"
#include "gateway/ExtrasCache.h"
#include "gateway/ExtrasSource.h"
#include "gateway/FetchPool.h"
#include "gateway/Gateway.h"
#include "gateway/HttpsClient.h"
#include "gateway/Log.h"
#include "gateway/Preflight.h"
#include "gateway/Provider.h"
#include "gateway/ProviderGate.h"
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

std::shared_ptr<const IpRegionDb> loadIpDatabase(const Config& config,
                                                 const std::string& configPath) {
  if (config.ipDatabase.empty()) return nullptr;
  return std::make_shared<const IpRegionDb>(IpRegionDb::load(config.ipDatabase, configPath));
}

// Every file and the listening address, each problem on a line of its own,
// so one run shows all there is to fix.
int check(const Config& config, const std::string& configPath) {
  std::vector<std::string> problems = checkFiles(config, configPath);
  try {
    tryListening(config);
  } catch (const std::exception& e) {
    problems.push_back(e.what());
  }
  for (const std::string& problem : problems) logLine(LogLevel::Error, "tw_gateway: " + problem);
  if (!problems.empty()) return 1;
  std::printf("%s\n", describe(config).c_str());
  return 0;
}

std::shared_ptr<Provider> makeProvider(const Config& config, ProviderGate& gate) {
  std::shared_ptr<Provider> provider;
  if (config.provider == "qweather")
    provider =
        std::make_shared<QWeatherProvider>(config.qweatherUrl, config.qweatherKey, config.upstream);
  else if (config.provider == "demo")
    provider = std::make_shared<DemoProvider>();
  else
    provider = std::make_shared<OpenMeteoProvider>(config.openMeteoUrl, config.upstream);
  provider->setGate(&gate);
  return provider;
}

// No parts at all: the cache's source until the configured one is made.
class NoExtras : public ExtrasSource {
 public:
  bool has(Part) const override { return false; }
  Observation now(const CityRow&) override { throw NotAsked("no such part"); }
  std::optional<WarningList> warnings(const CityRow&, std::int64_t) override {
    return std::nullopt;
  }
  AirQuality air(const CityRow&, std::int64_t) override { throw NotAsked("no such part"); }
  HourlyForecast hourly(const CityRow&, std::int64_t) override { throw NotAsked("no such part"); }
  MinutePrecip minutely(const CityRow&, std::int64_t) override { throw NotAsked("no such part"); }
};

// The parts run in the background, so their limits need not be a request's
// wait: connect 5 s, the whole exchange 10 s (less when the forecast's own
// limits are lower), the forecast's body cap.
std::shared_ptr<ExtrasSource> makeExtrasSource(const Config& config, ProviderGate& gate) {
  FetchLimits limits = config.upstream;
  limits.connectTimeout =
      std::min<std::chrono::milliseconds>(limits.connectTimeout, std::chrono::seconds(5));
  limits.totalTimeout =
      std::min<std::chrono::milliseconds>(limits.totalTimeout, std::chrono::seconds(10));
  std::shared_ptr<ExtrasSource> source;
  if (config.provider == "qweather")
    source = std::make_shared<QWeatherExtras>(config.qweatherUrl, config.qweatherKey, limits);
  else if (config.provider == "open-meteo")
    source = std::make_shared<OpenMeteoExtras>(config.openMeteoUrl,
                                               openMeteoAirBase(config.openMeteoUrl), limits);
  else
    source = std::make_shared<DemoExtras>();  // the next hours only, made up from its days
  source->setGate(&gate);
  return source;
}

// An endpoint that fails waits failure_backoff between probes, as a city
// does between its attempts, the wait doubling to ten times that (at most
// 5 min); failure_backoff = 0 (the tests') probes every second.
BreakerPolicy breakerPolicy(const Config& config) {
  BreakerPolicy policy;
  policy.interval = std::max(std::chrono::seconds(1), config.cache.failureBackoff);
  policy.maxInterval = std::min(std::chrono::seconds(300), policy.interval * 10);
  policy.maxInterval = std::max(policy.maxInterval, policy.interval);
  policy.quotaBackoff = config.cache.quotaBackoff;
  policy.requestsPerMinute = config.providerQpm;
  return policy;
}

// Which parts the month's plan shares the budget between, and their limits.
PartPlanPolicy partPolicy(const Config& config, const ExtrasSource& source,
                          const ExtrasPolicy& extras) {
  PartPlanPolicy policy;
  for (const PartRow& row : extraParts()) {
    std::size_t i = partIndex(row.part);
    policy.active[i] = source.has(row.part);
    policy.ttl[i] = extras.ttl[i];
    policy.cap[i] = extras.maxStale[i];
  }
  std::size_t forecast = partIndex(Part::Forecast);
  policy.active[forecast] = true;
  policy.ttl[forecast] = config.cache.ttl;
  policy.cap[forecast] = forecastCap(config.cache.ttl, config.cache.maxStale);
  return policy;
}

ForecastCache::Fetch fetchWith(std::shared_ptr<Provider> provider) {
  return [provider](const CityRow& city) { return provider->fetch(city); };
}

GatewayOptions gatewayOptions(const Config& config, RequestBudget& budget, ProviderGate& gate) {
  return GatewayOptions{config.provider, config.trustedProxies, config.logClientAddresses, &budget,
                        &gate};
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
    if (checkOnly) return check(config, configPath);
    std::shared_ptr<const IpRegionDb> ipDatabase = loadIpDatabase(config, configPath);
    std::unique_ptr<DocumentStore> store;
    if (!config.stateDir.empty()) store = std::make_unique<DocumentStore>(config.stateDir);
    initHttpsClient();
    RequestBudget budget(config.monthlyBudget, config.cache.ttl);
    if (store)
      if (auto saved = readSmallFile(budgetPath(config), 256)) budget.restore(*saved);
    // Every provider request, the forecast's and the parts', goes through
    // the gate, and every fetch runs on the one pool: fetch_threads bounds
    // the transfers (and so the memory they hold) of the whole gateway.
    ProviderGate gate(&budget, breakerPolicy(config));
    FetchPool pool(config.cache.fetchThreads);
    auto executor = [&pool](std::function<void()> job) {
      if (!pool.submit(std::move(job))) throw std::runtime_error("the fetch pool has stopped");
    };
    ForecastCache cache(fetchWith(makeProvider(config, gate)), config.cache, {},
                        ForecastCache::Parts{store.get(), &budget, executor, &gate});
    if (int loaded = cache.loadSaved())
      logLine("tw_gateway: " + std::to_string(loaded) + " forecasts kept from before the start");
    Gateway gateway(cache, nullptr, gatewayOptions(config, budget, gate));
    gateway.replace(ipDatabase, gatewayOptions(config, budget, gate));
    ExtrasPolicy extrasPolicy;
    extrasPolicy.firstWait = config.cache.waitLimit;
    extrasPolicy.quotaBackoff = config.cache.quotaBackoff;
    extrasPolicy.maxInFlight = std::max(1, config.cache.fetchThreads / 2);
    NoExtras noExtras;
    ExtrasCache extras(noExtras, extrasPolicy, std::chrono::system_clock::now, executor, &budget,
                       store.get());
    {
      auto source = makeExtrasSource(config, gate);
      budget.setPartPolicy(partPolicy(config, *source, extrasPolicy));
      extras.setSource(std::move(source));
    }
    if (int loaded = extras.loadSaved())
      logLine("tw_gateway: the parts of " + std::to_string(loaded) +
              " cities kept from before the start");
    gateway.setExtras(&extras);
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
      extras.stop();
      pool.stop();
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
        auto nextDatabase = loadIpDatabase(next, configPath);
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
        cache.reconfigure(fetchWith(makeProvider(next, gate)), next.cache);
        // The parts follow the provider: a new one is asked from now on, and
        // every breaker starts closed for it.
        if (next.provider != config.provider || next.qweatherUrl != config.qweatherUrl ||
            next.qweatherKey != config.qweatherKey || next.openMeteoUrl != config.openMeteoUrl ||
            next.upstream.totalTimeout != config.upstream.totalTimeout ||
            next.upstream.connectTimeout != config.upstream.connectTimeout ||
            next.upstream.maxBody != config.upstream.maxBody) {
          gate.reset();
          auto source = makeExtrasSource(next, gate);
          budget.setPartPolicy(partPolicy(next, *source, extrasPolicy));
          extras.setSource(std::move(source));
        }
        gate.setPolicy(breakerPolicy(next));
        gateway.replace(nextDatabase, gatewayOptions(next, budget, gate));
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
