#include "weather/HttpGet.h"

#include <algorithm>

#include "core/Ascii.h"
#include "core/Error.h"
#include "platform/Socket.h"
#include "weather/Proxy.h"

namespace tw::weather {

namespace {

using core::Error;

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

bool isPathChar(char c) {
  auto b = static_cast<unsigned char>(c);
  return b > 0x20 && b != 0x7F;
}

// The socket's deadline-bound reads, with its failures in the program's error type.
class ConnectionSource : public HttpByteSource {
 public:
  ConnectionSource(platform::TcpConnection& connection, platform::Deadline deadline)
      : connection_(connection), deadline_(deadline) {}
  std::size_t read(char* buffer, std::size_t size) override {
    return connection_.receiveSome(buffer, size, deadline_);
  }

 private:
  platform::TcpConnection& connection_;
  platform::Deadline deadline_;
};

}  // namespace

HttpUrl parseHttpUrl(std::string_view url) {
  std::string shown(url.substr(0, 200));
  auto invalid = [&] { return Error("Invalid URL \"" + shown + "\""); };
  constexpr std::string_view scheme = "http://";
  if (url.size() < scheme.size()) throw invalid();
  if (!core::ascii::equalsIgnoringCase(url.substr(0, scheme.size()), scheme)) throw invalid();
  url.remove_prefix(scheme.size());
  auto slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  HttpUrl out;
  out.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  auto colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (host.empty() || !std::all_of(host.begin(), host.end(), isHostChar)) throw invalid();
  out.host = host;
  if (colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) throw invalid();
    unsigned value = 0;
    for (char c : port) {
      if (!core::ascii::isDigit(c)) throw invalid();
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) throw invalid();
    out.port = static_cast<std::uint16_t>(value);
  }
  if (!std::all_of(out.path.begin(), out.path.end(), isPathChar)) throw invalid();
  return out;
}

std::string httpRequest(const HttpUrl& url, bool toProxy) {
  std::string host = url.host;
  if (url.port != 80) host += ":" + std::to_string(url.port);
  const std::string target = toProxy ? "http://" + host + url.path : url.path;
  return "GET " + target +
         " HTTP/1.1\r\n"
         "Content-Type: text/html\r\n"
         "Host: " +
         host +
         "\r\n"
         "Accept: text/html, */*\r\n"
         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
         "\r\n";
}

std::string HttpGet(std::string_view url, const HttpOptions& options) {
  HttpUrl target = parseHttpUrl(url);
  std::optional<ProxyServer> proxy;
  if (options.proxy) {
    proxy = chooseProxy(
        options.proxy->proxyFor(url, platform::Clock::now() + options.connectTimeout), target);
  }
  try {
    auto connection = platform::TcpConnection::connect(
        proxy ? proxy->host : target.host, proxy ? proxy->port : target.port,
        platform::Clock::now() + options.connectTimeout);
    auto deadline = platform::Clock::now() + options.receiveTimeout;
    connection.sendAll(httpRequest(target, proxy.has_value()), deadline);
    ConnectionSource source(connection, deadline);
    return readHttpResponse(source, options.limits);
  } catch (const platform::NetworkError& e) {
    throw Error(e.what());
  }
}

}  // namespace tw::weather
