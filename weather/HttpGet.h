#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ProxySettings.h"
#include "weather/HttpResponse.h"

namespace tw::weather {

// Our time limits: the connection must stand within `connectTimeout`, and the
// request must be sent and the whole response read within `receiveTimeout`
// after that, however slowly the server drips its bytes. Through a proxy the
// same limits hold for the connection to the proxy, and finding out which
// proxy applies (weather/Proxy.h) may take up to `connectTimeout` more.
struct HttpOptions {
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds receiveTimeout{30000};
  HttpLimits limits;
  // Where the system's proxy settings come from; none: always directly.
  std::shared_ptr<platform::ProxySettings> proxy;
};

// An "http://" URL taken apart: host, port (80 unless given after ":") and
// path ("/" when the URL has none).
struct HttpUrl {
  std::string host;
  std::uint16_t port = 80;
  std::string path;
};

// Throws core::Error for anything but "http://" host [":" port] [path]. The
// host is letters, digits, ".", "-" and "_"; the path may hold no blank, no
// control character and no DEL, so nothing in a URL can add a header or
// change the request line.
HttpUrl parseHttpUrl(std::string_view url);

// The exact bytes of the request: the request line and four headers. Sent to
// a proxy, the request line names the whole URL ("GET http://host/path
// HTTP/1.1"); every other byte is the same.
std::string httpRequest(const HttpUrl& url, bool toProxy = false);

// One GET over a new connection that is closed afterwards, to the server or
// to the proxy that options.proxy names for the URL; returns the body as
// bytes. Throws core::Error on every failure (see readHttpResponse), a
// proxy's own refusals (407 included) among them.
std::string HttpGet(std::string_view url, const HttpOptions& options = {});

}  // namespace tw::weather
