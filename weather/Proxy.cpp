#include "weather/Proxy.h"

#include <algorithm>
#include <vector>

#include "core/Ascii.h"

namespace tw::weather {

namespace {

namespace ascii = core::ascii;

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || ascii::isDigit(c) || c == '.' ||
         c == '-' || c == '_';
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         ascii::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The pieces of `text` between any of the `separators`, empty ones left out.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of(separators, at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// A decimal port from 1 to 65535.
std::optional<std::uint16_t> parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!ascii::isDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Splits "pattern:port" when the text after the last ":" is a port; `port`
// stays empty when the entry names none.
std::string_view splitPort(std::string_view entry, std::optional<std::uint16_t>& port,
                           bool& broken) {
  port.reset();
  broken = false;
  auto colon = entry.rfind(':');
  if (colon == std::string_view::npos) return entry;
  port = parsePort(entry.substr(colon + 1));
  broken = !port;
  return entry.substr(0, colon);
}

// Glob match where "*" stands for any run of characters, ASCII case ignored.
// It only ever backtracks to the last "*" seen, so a hostile pattern costs at
// most pattern size times text size steps, never exponential time.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && ascii::equalsIgnoringCase(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The four bytes of a dotted IPv4 address, nothing for anything else.
std::optional<std::uint32_t> parseIpv4(std::string_view text) {
  auto parts = split(text, ".");
  if (parts.size() != 4 || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint32_t out = 0;
  for (std::string_view part : parts) {
    if (part.size() > 3 || !std::all_of(part.begin(), part.end(), ascii::isDigit)) {
      return std::nullopt;
    }
    unsigned value = 0;
    for (char c : part) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
    out = (out << 8) | value;
  }
  return out;
}

bool noProxyEntryMatches(std::string_view entry, std::string_view host, std::uint16_t port) {
  if (entry == "*") return true;
  std::optional<std::uint16_t> entryPort;
  bool broken = false;
  std::string_view name = splitPort(entry, entryPort, broken);
  if (broken || (entryPort && *entryPort != port)) return false;
  if (auto slash = name.find('/'); slash != std::string_view::npos) {
    auto network = parseIpv4(name.substr(0, slash));
    auto address = parseIpv4(host);
    std::string_view bitsText = name.substr(slash + 1);
    if (!network || !address || bitsText.empty() || bitsText.size() > 2 ||
        !std::all_of(bitsText.begin(), bitsText.end(), ascii::isDigit)) {
      return false;
    }
    int bits = std::stoi(std::string(bitsText));
    if (bits > 32) return false;
    std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (*network & mask) == (*address & mask);
  }
  if (startsWithIgnoringCase(name, "*.")) name.remove_prefix(2);
  if (!name.empty() && name.front() == '.') name.remove_prefix(1);
  if (name.empty()) return false;
  if (ascii::equalsIgnoringCase(name, host)) return true;
  return host.size() > name.size() && host[host.size() - name.size() - 1] == '.' &&
         ascii::equalsIgnoringCase(host.substr(host.size() - name.size()), name) &&
         !parseIpv4(host);
}

bool windowsBypassEntryMatches(std::string_view entry, std::string_view host, std::uint16_t port) {
  if (ascii::equalsIgnoringCase(entry, "<local>")) {
    return host.find('.') == std::string_view::npos;
  }
  if (entry.front() == '<') return false;  // other markers ("<-loopback>") name no host
  if (auto scheme = entry.find("://"); scheme != std::string_view::npos) {
    if (!ascii::equalsIgnoringCase(entry.substr(0, scheme), "http")) return false;
    entry.remove_prefix(scheme + 3);
  }
  std::optional<std::uint16_t> entryPort;
  bool broken = false;
  std::string_view pattern = splitPort(entry, entryPort, broken);
  if (broken || pattern.empty() || (entryPort && *entryPort != port)) return false;
  return wildcardMatch(pattern, host);
}

}  // namespace

std::optional<ProxyServer> parseProxyServer(std::string_view text) {
  if (auto scheme = text.find("://"); scheme != std::string_view::npos) {
    if (!ascii::equalsIgnoringCase(text.substr(0, scheme), "http")) return std::nullopt;
    text.remove_prefix(scheme + 3);
  }
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  ProxyServer out;
  auto colon = text.find(':');
  std::string_view host = text.substr(0, colon);
  if (host.empty() || !std::all_of(host.begin(), host.end(), isHostChar)) return std::nullopt;
  if (colon != std::string_view::npos) {
    auto port = parsePort(text.substr(colon + 1));
    if (!port) return std::nullopt;
    out.port = *port;
  }
  out.host = host;
  return out;
}

std::optional<ProxyServer> windowsHttpProxy(std::string_view list) {
  std::optional<ProxyServer> forEveryScheme;
  for (std::string_view entry : split(list, "; \t\r\n")) {
    auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!forEveryScheme) forEveryScheme = parseProxyServer(entry);
    } else if (ascii::equalsIgnoringCase(entry.substr(0, equals), "http")) {
      if (auto server = parseProxyServer(entry.substr(equals + 1))) return server;
    }
  }
  return forEveryScheme;
}

bool windowsBypasses(std::string_view list, std::string_view host, std::uint16_t port) {
  auto entries = split(list, ";, \t\r\n");
  return std::any_of(entries.begin(), entries.end(), [&](std::string_view entry) {
    return windowsBypassEntryMatches(entry, host, port);
  });
}

std::optional<ProxyServer> environmentHttpProxy(std::string_view value) {
  value = ascii::trim(value, [](char c) { return c == ' ' || c == '\t'; });
  std::string_view rest = value;
  std::size_t scheme = rest.find("://");
  std::size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t at = rest.rfind('@');
  std::size_t slash = rest.find('/', authorityStart);
  if (at != std::string_view::npos && at >= authorityStart && at < slash) {
    std::string withoutUser(rest.substr(0, authorityStart));
    withoutUser += rest.substr(at + 1);
    return parseProxyServer(withoutUser);
  }
  return parseProxyServer(rest);
}

bool noProxyMatches(std::string_view list, std::string_view host, std::uint16_t port) {
  auto entries = split(list, ", \t\r\n");
  return std::any_of(entries.begin(), entries.end(), [&](std::string_view entry) {
    return noProxyEntryMatches(entry, host, port);
  });
}

std::optional<ProxyServer> chooseProxy(const platform::SystemProxy& system, const HttpUrl& url) {
  using Form = platform::SystemProxy::Form;
  if (system.form == Form::Windows) {
    auto server = windowsHttpProxy(system.proxy);
    if (!server || windowsBypasses(system.bypass, url.host, url.port)) return std::nullopt;
    return server;
  }
  auto server = environmentHttpProxy(system.proxy);
  if (!server || noProxyMatches(system.bypass, url.host, url.port)) return std::nullopt;
  return server;
}

}  // namespace tw::weather
