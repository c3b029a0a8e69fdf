#include "gateway/Config.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

long long number(const std::string& text, const std::string& what) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || value < 0)
    throw std::runtime_error(what + ": not a whole number: " + text);
  return value;
}

std::chrono::seconds duration(std::string text, const std::string& what) {
  long long unit = 1;
  if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
    unit = text.back() == 'h' ? 3600 : text.back() == 'm' ? 60 : 1;
    text.pop_back();
  }
  return std::chrono::seconds(number(text, what) * unit);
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

void set(Config& c, const std::string& key, const std::string& value) {
  if (key == "listen") {
    std::size_t colon = value.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("listen: address:port, not " + value);
    c.server.address = value.substr(0, colon);
    long long port = number(value.substr(colon + 1), key);
    if (port > 65535) throw std::runtime_error("listen: no such port " + value);
    c.server.port = static_cast<std::uint16_t>(port);
  } else if (key == "threads") {
    long long n = number(value, key);
    if (n < 1 || n > 1024) throw std::runtime_error("threads: 1 to 1024");
    c.server.threads = static_cast<int>(n);
  } else if (key == "provider") {
    if (value != "open-meteo" && value != "qweather" && value != "demo")
      throw std::runtime_error("provider: open-meteo, qweather or demo, not " + value);
    c.provider = value;
  } else if (key == "open_meteo_url") {
    c.openMeteoUrl = withScheme(value);
  } else if (key == "qweather_url") {
    c.qweatherUrl = withScheme(value);
  } else if (key == "qweather_key") {
    c.qweatherKey = value;
  } else if (key == "cache_ttl") {
    c.cache.ttl = duration(value, key);
  } else if (key == "max_stale") {
    c.cache.maxStale = duration(value, key);
  } else if (key == "failure_backoff") {
    c.cache.failureBackoff = duration(value, key);
  } else if (key == "quota_backoff") {
    c.cache.quotaBackoff = duration(value, key);
  } else if (key == "upstream_connect_timeout") {
    c.upstream.connectTimeout = duration(value, key);
  } else if (key == "upstream_timeout") {
    c.upstream.totalTimeout = duration(value, key);
    c.cache.waitLimit =
        std::chrono::duration_cast<std::chrono::seconds>(c.upstream.totalTimeout) * 2 +
        std::chrono::seconds(5);
  } else if (key == "upstream_max_body") {
    c.upstream.maxBody = static_cast<std::size_t>(number(value, key));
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
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      throw std::runtime_error("line " + std::to_string(number) + ": key = value");
    try {
      set(config, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    } catch (const std::runtime_error& e) {
      throw std::runtime_error("line " + std::to_string(number) + ": " + e.what());
    }
  }
  if (auto it = environment.find("TW_GATEWAY_QWEATHER_KEY");
      it != environment.end() && !it->second.empty())
    config.qweatherKey = it->second;
  if (auto it = environment.find("TW_GATEWAY_QWEATHER_HOST");
      it != environment.end() && !it->second.empty())
    config.qweatherUrl = withScheme(it->second);
  if (config.provider == "qweather" && (config.qweatherUrl.empty() || config.qweatherKey.empty()))
    throw std::runtime_error(
        "qweather needs qweather_url and qweather_key (or TW_GATEWAY_QWEATHER_HOST/_KEY)");
  for (char c : config.qweatherKey)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      throw std::runtime_error("qweather_key holds a blank or a control character");
  if (config.cache.ttl.count() <= 0) throw std::runtime_error("cache_ttl must be above 0");
  return config;
}

Config loadConfig(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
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
  if (text.str().find("qweather_key") != std::string::npos && ::stat(path.c_str(), &st) == 0 &&
      (st.st_mode & S_IROTH))
    logLine("warning: " + path + " holds the API key and every user may read it (chmod o-r)");
  return config;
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
          std::to_string(c.cache.maxStale.count()) + " s, ip database " +
          (c.ipDatabase.empty() ? std::string("none") : c.ipDatabase) + ", " +
          std::to_string(c.trustedProxies.size()) + " trusted proxies";
  return text;
}

}  // namespace tw::gateway
