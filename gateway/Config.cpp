#include "gateway/Config.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "gateway/Log.h"

extern char** environ;

namespace tw::gateway {

namespace {

std::string trim(std::string s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  return s.substr(start);
}

// Whole numbers within [low, high]; a number too long to hold is out of range too.
long long number(const std::string& text, const std::string& what, long long low, long long high) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || (ec != std::errc{} && ec != std::errc::result_out_of_range) ||
      end != text.data() + text.size())
    throw std::runtime_error(what + ": not a whole number: " + text);
  if (ec == std::errc::result_out_of_range || value < low || value > high)
    throw std::runtime_error(what + ": " + std::to_string(low) + " to " + std::to_string(high) +
                             ", not " + text);
  return value;
}

// "90", "90s", "15m", "12h", within [low, high] seconds.
std::chrono::seconds duration(std::string text, const std::string& what, std::chrono::seconds low,
                              std::chrono::seconds high) {
  std::string given = text;
  long long unit = 1;
  if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
    unit = text.back() == 'h' ? 3600 : text.back() == 'm' ? 60 : 1;
    text.pop_back();
  }
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || (ec != std::errc{} && ec != std::errc::result_out_of_range) ||
      end != text.data() + text.size())
    throw std::runtime_error(what + ": a duration like 30s, 15m or 12h, not " + given);
  // Compared before multiplying, so no unit can overflow.
  if (ec == std::errc::result_out_of_range || value < low.count() / unit ||
      value > high.count() / unit || value * unit < low.count())
    throw std::runtime_error(what + ": " + std::to_string(low.count()) + " s to " +
                             std::to_string(high.count()) + " s, not " + given);
  return std::chrono::seconds(value * unit);
}

bool flag(const std::string& text, const std::string& what) {
  if (text == "yes" || text == "true" || text == "1") return true;
  if (text == "no" || text == "false" || text == "0") return false;
  throw std::runtime_error(what + ": yes or no, not " + text);
}

std::string withScheme(std::string url) {
  if (url.empty() || url.find("://") != std::string::npos) return url;
  return "https://" + url;
}

std::string url(const std::string& value, const std::string& what) {
  std::string u = withScheme(value);
  if (!u.starts_with("https://") && !u.starts_with("http://"))
    throw std::runtime_error(what + ": an http:// or https:// address, not " + value);
  if (u.find_first_of(" \t\"'") != std::string::npos)
    throw std::runtime_error(what + ": an address holds no blank or quote");
  return u;
}

// The server listens on one IPv4 address: a name or an IPv6 address would
// pass here and fail at start, so they fail here.
void setListen(Config& c, const std::string& value) {
  std::size_t colon = value.rfind(':');
  std::string host = colon == std::string::npos ? value : value.substr(0, colon);
  in_addr parsed{};
  if (colon == std::string::npos || ::inet_pton(AF_INET, host.c_str(), &parsed) != 1)
    throw std::runtime_error("listen: an IPv4 address and a port (127.0.0.1:8780), not " + value);
  c.server.address = host;
  c.server.port =
      static_cast<std::uint16_t>(number(value.substr(colon + 1), "listen port", 1, 65535));
}

// The server's own limits: how many connections it keeps and how long it
// waits for each step of a request. The defaults are those of ServerOptions.
// They change only at the next start (the server is built once).
bool setServerLimit(Config& c, const std::string& key, const std::string& value) {
  using std::chrono::hours;
  using std::chrono::seconds;
  auto ms = [](seconds s) { return std::chrono::duration_cast<std::chrono::milliseconds>(s); };
  if (key == "max_connections") {
    c.server.maxConnections = static_cast<std::size_t>(number(value, key, 16, 1'000'000));
  } else if (key == "max_connections_per_client") {
    c.server.maxPerClient = static_cast<std::size_t>(number(value, key, 0, 1'000'000));
  } else if (key == "max_queued") {
    c.server.maxQueued = static_cast<std::size_t>(number(value, key, 1, 1'000'000));
  } else if (key == "first_byte_timeout") {
    c.server.firstByteTimeout = ms(duration(value, key, seconds(1), seconds(300)));
  } else if (key == "head_timeout") {
    c.server.readTimeout = ms(duration(value, key, seconds(1), seconds(300)));
  } else if (key == "idle_timeout") {
    c.server.idleTimeout = ms(duration(value, key, seconds(1), hours(1)));
  } else if (key == "write_timeout") {
    c.server.writeTimeout = ms(duration(value, key, seconds(1), seconds(300)));
  } else {
    return false;
  }
  return true;
}

void set(Config& c, const std::string& key, const std::string& value) {
  using std::chrono::hours;
  using std::chrono::seconds;
  if (setServerLimit(c, key, value)) return;
  if (key == "listen") {
    setListen(c, value);
  } else if (key == "threads") {
    c.server.threads = static_cast<int>(number(value, key, 1, 1024));
  } else if (key == "provider") {
    if (value != "open-meteo" && value != "qweather" && value != "demo")
      throw std::runtime_error("provider: open-meteo, qweather or demo, not " + value);
    c.provider = value;
  } else if (key == "open_meteo_url") {
    c.openMeteoUrl = url(value, key);
  } else if (key == "qweather_url") {
    c.qweatherUrl = url(value, key);
  } else if (key == "qweather_key") {
    c.qweatherKey = value;
    c.keyInFile = !value.empty();
  } else if (key == "cache_ttl") {
    c.cache.ttl = duration(value, key, seconds(1), hours(24));
  } else if (key == "max_stale") {
    c.cache.maxStale = duration(value, key, seconds(1), hours(24 * 7));
  } else if (key == "failure_backoff") {
    c.cache.failureBackoff = duration(value, key, seconds(0), hours(1));
  } else if (key == "quota_backoff") {
    c.cache.quotaBackoff = duration(value, key, seconds(0), hours(24));
  } else if (key == "upstream_connect_timeout") {
    c.upstream.connectTimeout = duration(value, key, seconds(1), seconds(60));
  } else if (key == "upstream_timeout") {
    c.upstream.totalTimeout = duration(value, key, seconds(1), seconds(300));
  } else if (key == "upstream_max_body") {
    c.upstream.maxBody = static_cast<std::size_t>(number(value, key, 1024, 16 << 20));
  } else if (key == "fetch_threads") {
    c.cache.fetchThreads = static_cast<int>(number(value, key, 1, 64));
  } else if (key == "fetch_wait") {
    c.cache.waitLimit = duration(value, key, seconds(1), seconds(60));
  } else if (key == "state_dir") {
    c.stateDir = value;
  } else if (key == "monthly_budget") {
    c.monthlyBudget = static_cast<std::uint64_t>(number(value, key, 0, 1'000'000'000'000LL));
  } else if (key == "provider_qpm") {
    c.providerQpm = static_cast<int>(number(value, key, 0, 1'000'000));
  } else if (key == "ip_database") {
    c.ipDatabase = value;
  } else if (key == "trusted_proxies") {
    c.trustedProxies.clear();
    std::istringstream list(value);
    std::string item;
    while (std::getline(list, item, ',')) {
      item = trim(item);
      if (item.empty()) continue;
      auto cidr = parseCidr(item);
      if (!cidr)
        throw std::runtime_error("trusted_proxies: not an IPv4 address or network: " + item);
      c.trustedProxies.push_back(*cidr);
    }
  } else if (key == "log_client_addresses") {
    c.logClientAddresses = flag(value, key);
  } else {
    throw std::runtime_error("unknown setting " + key);
  }
}

}  // namespace

Config parseConfig(const std::string& text, const std::map<std::string, std::string>& environment) {
  Config config;
  // Editors on some systems start a UTF-8 file with a byte order mark; it is
  // no part of the first key. A UTF-16 file cannot be read as lines of ASCII
  // keys at all, so it is named rather than reported as a bad first line.
  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF"))
    throw std::runtime_error(
        "the file is UTF-16 (it starts with a byte order mark): save it as "
        "UTF-8 or ASCII");
  std::istringstream lines{std::string(body)};
  std::string line;
  int number = 0;
  std::map<std::string, int> seen;
  while (std::getline(lines, line)) {
    ++number;
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    std::string where = "line " + std::to_string(number) + ": ";
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) throw std::runtime_error(where + "key = value");
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    if (auto [it, fresh] = seen.emplace(key, number); !fresh)
      throw std::runtime_error(where + key + " is set twice (first on line " +
                               std::to_string(it->second) + ")");
    // A quote would become part of the value (of a key, say) and fail much later.
    if (value.find_first_of("\"'") != std::string::npos)
      throw std::runtime_error(where + key + ": values are written without quotes");
    try {
      set(config, key, value);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(where + e.what());
    }
  }
  if (auto it = environment.find("TW_GATEWAY_QWEATHER_KEY");
      it != environment.end() && !it->second.empty())
    config.qweatherKey = it->second;
  if (auto it = environment.find("TW_GATEWAY_QWEATHER_HOST");
      it != environment.end() && !it->second.empty())
    config.qweatherUrl = url(it->second, "TW_GATEWAY_QWEATHER_HOST");
  if (config.provider == "qweather") {
    bool noUrl = config.qweatherUrl.empty(), noKey = config.qweatherKey.empty();
    // The usual cause: --check run by hand, without the file the unit loads.
    if (noUrl && noKey)
      throw std::runtime_error(
          "qweather needs the API host and the key: qweather_url and qweather_key, or "
          "TW_GATEWAY_QWEATHER_HOST and TW_GATEWAY_QWEATHER_KEY (the unit loads them from "
          "/etc/tw-gateway/secrets.env; by hand: set -a; . /etc/tw-gateway/secrets.env)");
    if (noUrl)
      throw std::runtime_error(
          "qweather needs the API host: qweather_url or TW_GATEWAY_QWEATHER_HOST");
    if (noKey)
      throw std::runtime_error("qweather needs the key: qweather_key or TW_GATEWAY_QWEATHER_KEY");
  }
  for (char c : config.qweatherKey)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      throw std::runtime_error("qweather_key holds a blank or a control character");
  if (config.ipDatabase.empty())
    throw std::runtime_error(
        "ip_database is not set (the path of ip2region.db, or none to answer every client "
        "without a city)");
  if (config.ipDatabase == "none") config.ipDatabase.clear();
  if (config.cache.maxStale < config.cache.ttl)
    throw std::runtime_error("max_stale must be at least cache_ttl");
  // The whole exchange bounds the connection too.
  config.upstream.connectTimeout =
      std::min(config.upstream.connectTimeout, config.upstream.totalTimeout);
  // Half the server's threads at most wait for fetches; the rest always answer at once.
  config.cache.maxWaiting = std::max(1, config.server.threads / 2);
  return config;
}

Config loadConfig(const std::string& path) {
  errno = 0;
  std::ifstream in(path);
  if (!in) {
    int reason = errno;
    std::string why = reason ? std::strerror(reason) : "unknown reason";
    throw std::runtime_error("cannot read " + path + ": " + why + " (running as user " +
                             std::to_string(::geteuid()) + ", group " +
                             std::to_string(::getegid()) + ")");
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::map<std::string, std::string> environment;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("TW_GATEWAY_", 0) != 0) continue;
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  Config config = parseConfig(text.str(), environment);
  struct stat st {};
  if (config.keyInFile && ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IROTH))
    logLine(LogLevel::Warning,
            "warning: " + path + " holds the API key and every user may read it (chmod o-r)");
  return config;
}

bool sameServerLimits(const ServerOptions& a, const ServerOptions& b) {
  return a.maxConnections == b.maxConnections && a.maxPerClient == b.maxPerClient &&
         a.maxQueued == b.maxQueued && a.firstByteTimeout == b.firstByteTimeout &&
         a.readTimeout == b.readTimeout && a.idleTimeout == b.idleTimeout &&
         a.writeTimeout == b.writeTimeout;
}

std::string describe(const Config& c) {
  std::string text = "listen " + c.server.address + ":" + std::to_string(c.server.port) + ", " +
                     std::to_string(c.server.threads) + " threads, provider " + c.provider;
  if (c.provider == "qweather")
    text += " at " + c.qweatherUrl + " (key " + (c.qweatherKey.empty() ? "missing" : "set") + ")";
  else if (c.provider == "open-meteo")
    text += " at " + c.openMeteoUrl;
  else
    text += " (invented weather, offline)";
  text += ", ttl " + std::to_string(c.cache.ttl.count()) + " s, max stale " +
          std::to_string(c.cache.maxStale.count()) + " s, " +
          (c.monthlyBudget ? "budget " + std::to_string(c.monthlyBudget) + " requests a month"
                           : std::string("no request budget")) +
          ", state " + (c.stateDir.empty() ? std::string("in memory only") : c.stateDir) +
          ", ip database " + (c.ipDatabase.empty() ? std::string("none") : c.ipDatabase) + ", " +
          std::to_string(c.trustedProxies.size()) + " trusted proxies";
  auto secondsOf = [](std::chrono::milliseconds t) { return std::to_string(t.count() / 1000); };
  text += ", at most " + std::to_string(c.server.maxConnections) + " connections (" +
          (c.server.maxPerClient ? std::to_string(c.server.maxPerClient) : std::string("any")) +
          " from one address), " + std::to_string(c.server.maxQueued) +
          " queued requests, deadlines: first byte " + secondsOf(c.server.firstByteTimeout) +
          " s, head " + secondsOf(c.server.readTimeout) + " s, idle " +
          secondsOf(c.server.idleTimeout) + " s, write " + secondsOf(c.server.writeTimeout) + " s";
  return text;
}

}  // namespace tw::gateway
