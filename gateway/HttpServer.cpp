#include "gateway/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "gateway/Log.h"

namespace tw::gateway {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool isTokenChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view lowerName) const {
  std::optional<std::string> joined;
  for (const auto& [name, value] : headers) {
    if (name != lowerName) continue;
    if (joined)
      *joined += ", " + value;
    else
      joined = value;
  }
  return joined;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

std::variant<HttpRequest, int> parseRequestHead(std::string_view head,
                                                const RequestLimits& limits) {
  if (head.size() > limits.headerBytes) return 431;
  HttpRequest request;
  std::size_t lineEnd = head.find('\n');
  std::string_view line = head.substr(0, lineEnd);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > limits.requestLine) return 414;

  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return 400;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), isTokenChar)) return 400;
  if (target.empty() || target.front() != '/') return 400;
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return 400;
  if (version != "HTTP/1.1" && version != "HTTP/1.0")
    return version.rfind("HTTP/", 0) == 0 ? 505 : 400;
  request.method = std::string(method);
  request.target = std::string(target);
  request.version = std::string(version);

  std::string_view rest =
      lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 1);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view h = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
    if (h.empty()) continue;
    if (request.headers.size() >= limits.headerCount) return 431;
    std::size_t colon = h.find(':');
    if (colon == 0 || colon == std::string_view::npos) return 400;
    std::string_view name = h.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), isTokenChar)) return 400;  // also no folded lines
    std::string_view value = trim(h.substr(colon + 1));
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return 400;
    request.headers.emplace_back(lower(name), std::string(value));
  }

  // No request we answer has a body; one announced would be read as the next request.
  if (request.header("transfer-encoding")) return 501;
  if (auto length = request.header("content-length"); length && *length != "0") return 501;

  std::string connection = lower(request.header("connection").value_or(""));
  bool close = connection.find("close") != std::string::npos;
  bool keep = connection.find("keep-alive") != std::string::npos;
  request.keepAlive = request.version == "HTTP/1.1" ? !close : keep;
  return request;
}

std::string serializeResponse(const HttpResponse& response, bool keepAlive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(reasonPhrase(response.status)) + "\r\n";
  if (!response.contentType.empty()) out += "Content-Type: " + response.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

HttpServer::HttpServer(ServerOptions options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  // Non-blocking, so a thread that lost the race for a connection does not
  // sleep in accept() past stop().
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.port);
  if (::inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr) != 1) {
    ::close(listenFd_);
    throw std::runtime_error("not an IPv4 address: " + options_.address);
  }
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 1024) != 0) {
    std::string why = std::strerror(errno);
    ::close(listenFd_);
    throw std::runtime_error("cannot listen on " + options_.address + ":" +
                             std::to_string(options_.port) + ": " + why);
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  for (int i = 0; i < std::max(1, options_.threads); ++i)
    threads_.emplace_back([this] { serve(); });
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::stop() {
  if (stopping_.exchange(true)) return;
  // shutdown() wakes every thread that waits in accept() or poll() on it.
  ::shutdown(listenFd_, SHUT_RDWR);
  for (std::thread& t : threads_) t.join();
  ::close(listenFd_);
}

void HttpServer::serve() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) continue;  // another thread took it, or the peer left already
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A client that stops reading cannot hold the thread in send() for ever.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(options_.readTimeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((options_.readTimeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    serveConnection(fd, ntohl(peer.sin_addr.s_addr));
    ::close(fd);
  }
}

void HttpServer::serveConnection(int fd, std::uint32_t peer) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    // Read until the empty line that ends the head, within the size limit and the time limits.
    auto started = std::chrono::steady_clock::now();
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos &&
           buffer.find("\n\n") == std::string::npos) {
      if (buffer.size() > options_.limits.headerBytes) {
        std::string out =
            serializeResponse({431, "text/plain", "request head too large\n", {}}, false);
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        return;
      }
      auto waited = std::chrono::steady_clock::now() - started;
      auto limit = buffer.empty() ? options_.idleTimeout : options_.readTimeout;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - waited).count();
      if (left <= 0 || stopping_) return;
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 500)));
      if (ready < 0) return;
      if (ready == 0) continue;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t sep = buffer.find("\r\n\r\n");
    std::size_t sepLength = 4;
    std::size_t bare = buffer.find("\n\n");
    if (sep == std::string::npos || (bare != std::string::npos && bare < sep)) {
      sep = bare;
      sepLength = 2;
    }
    std::string head = buffer.substr(0, sep);
    buffer.erase(0, sep + sepLength);

    auto parsed = parseRequestHead(head, options_.limits);
    HttpResponse response;
    bool keepAlive = false;
    if (auto* status = std::get_if<int>(&parsed)) {
      response = {*status, "text/plain", std::string(reasonPhrase(*status)) + "\n", {}};
    } else {
      HttpRequest& request = std::get<HttpRequest>(parsed);
      request.peer = peer;
      keepAlive = request.keepAlive && !stopping_;
      try {
        response = handler_(request);
      } catch (const std::exception& e) {
        logLine(std::string("handler failed: ") + e.what());
        response = {500, "text/plain", "internal error\n", {}};
      }
    }
    std::string out = serializeResponse(response, keepAlive);
    std::size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
    if (!keepAlive) return;
  }
}

}  // namespace tw::gateway
