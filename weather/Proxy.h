#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ProxySettings.h"
#include "weather/HttpGet.h"

namespace tw::weather {

// Reading the system's proxy texts (platform::SystemProxy) and choosing the
// proxy of one request. Host names compare without regard to ASCII case.
// Whatever a text holds, these functions never throw: an entry we cannot use
// is skipped, and a setting with no usable entry means "connect directly".

// A proxy server: a host of letters, digits, ".", "-" and "_" (IPv4
// addresses included; no IPv6, as the sockets are IPv4 only) and a port, 80
// when none is given (WinHTTP's default too).
struct ProxyServer {
  std::string host;
  std::uint16_t port = 80;
  bool operator==(const ProxyServer&) const = default;
};

// "host[:port]", optionally led by "http://" and followed by "/"; another
// scheme ("https://", "socks5://") is a proxy we cannot speak to.
std::optional<ProxyServer> parseProxyServer(std::string_view text);

// The HTTP proxy of a Windows proxy list: entries apart by ";" or blanks,
// each "server" (for every scheme) or "scheme=server". The first usable
// "http=" entry wins, else the first usable entry for every scheme;
// "https=", "ftp=", "socks=" entries never serve an "http://" request.
std::optional<ProxyServer> windowsHttpProxy(std::string_view list);

// Whether a Windows bypass list sends requests for `host`:`port` directly.
// Entries apart by ";", "," or blanks: "<local>" (a host name without a "."),
// or a host pattern where "*" stands for any run of characters
// ("*.corp.example", "10.*", "192.168.*.*"), optionally led by "http://" and
// followed by ":port" (then only that port matches). The whole host must
// match: "corp.example" does not take "www.corp.example".
bool windowsBypasses(std::string_view list, std::string_view host, std::uint16_t port);

// The server of an http_proxy value ("http://proxy:3128/", "proxy:3128"). A
// user name and password before "@" are dropped: we keep no credentials, and
// an authenticating proxy answers 407, which fails the request.
std::optional<ProxyServer> environmentHttpProxy(std::string_view value);

// Whether a no_proxy list sends requests for `host`:`port` directly, as curl
// reads it: entries apart by "," or blanks; "*" alone takes every host; a
// domain ("corp.example", ".corp.example" or "*.corp.example") takes itself
// and every name below it; an IPv4 address takes itself and "a.b.c.d/n" its
// network; ":port" after an entry limits it to that port.
bool noProxyMatches(std::string_view list, std::string_view host, std::uint16_t port);

// The proxy that a request for `url` goes through, or nothing: directly.
std::optional<ProxyServer> chooseProxy(const platform::SystemProxy& system, const HttpUrl& url);

}  // namespace tw::weather
