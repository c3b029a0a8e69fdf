#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gateway/ForecastCache.h"
#include "gateway/HttpServer.h"
#include "gateway/HttpsClient.h"
#include "gateway/Location.h"

namespace tw::gateway {

// Everything the gateway is told, from one file of "key = value" lines ("#"
// starts a comment) and, for the provider's secrets, the environment.
// Durations take "s", "m" or "h" (a bare number is seconds).
struct Config {
  ServerOptions server;
  std::string provider = "open-meteo";  // or "qweather", or "demo" (offline, invented)
  std::string openMeteoUrl = "https://api.open-meteo.com";
  std::string qweatherUrl;  // the account's API host; TW_GATEWAY_QWEATHER_HOST overrides
  std::string qweatherKey;  // TW_GATEWAY_QWEATHER_KEY overrides
  CachePolicy cache;
  FetchLimits upstream;
  std::string ipDatabase;  // required; "none": GET / answers every client with no result
  std::vector<Cidr> trustedProxies;
  bool logClientAddresses = false;
  std::string stateDir;             // empty: the last good forecasts are kept in memory only
  std::uint64_t monthlyBudget = 0;  // provider requests a month; 0: no limit
  int providerQpm = 0;              // provider requests per minute; 0: not paced
  bool keyInFile = false;           // qweather_key is set in the file itself
};

// Throws std::runtime_error with one line naming the line of the file and
// what is wrong: an unknown or repeated key, a bad or out-of-range value, a
// quoted value, a missing setting.
Config parseConfig(const std::string& text, const std::map<std::string, std::string>& environment);
// Also says why a file cannot be read (the system's reason, and the user asking).
Config loadConfig(const std::string& path);

// Whether two configurations give the server the same limits (connections,
// queue, deadlines): they take effect at a start only.
bool sameServerLimits(const ServerOptions& a, const ServerOptions& b);

// The settings as a log line shows them, the key replaced by whether one is set.
std::string describe(const Config& config);

}  // namespace tw::gateway
