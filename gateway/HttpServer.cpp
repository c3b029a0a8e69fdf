#include "gateway/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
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

namespace {

constexpr std::uint64_t kListenTag = ~std::uint64_t{0};

std::uint64_t tag(int fd, std::uint32_t generation) {
  return (static_cast<std::uint64_t>(generation) << 32) | static_cast<std::uint32_t>(fd);
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The end of the head in `buffer` and the length of its blank line, or npos.
std::pair<std::size_t, std::size_t> headEnd(const std::string& buffer) {
  std::size_t crlf = buffer.find("\r\n\r\n");
  std::size_t lf = buffer.find("\n\n");
  if (lf != std::string::npos && (crlf == std::string::npos || lf < crlf)) return {lf, 2};
  return {crlf, 4};
}

}  // namespace

HttpServer::HttpServer(ServerOptions options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  // Non-blocking, so a thread that lost the race for a connection goes back
  // to waiting instead of sleeping in accept().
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

  // Leave descriptors for the provider requests, the IP database and the log.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    options_.maxConnections = std::min<std::size_t>(
        options_.maxConnections, files.rlim_cur > 128 ? files.rlim_cur - 128 : 16);

  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN | EPOLLEXCLUSIVE;
  event.data.u64 = kListenTag;
  if (epollFd_ < 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &event) != 0) {
    std::string why = std::strerror(errno);
    if (epollFd_ >= 0) ::close(epollFd_);
    ::close(listenFd_);
    throw std::runtime_error("epoll: " + why);
  }
  for (int i = 0; i < std::max(1, options_.threads); ++i)
    threads_.emplace_back([this] { serve(); });
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::stop() {
  if (stopping_.exchange(true)) return;
  for (std::thread& t : threads_) t.join();
  for (auto& [fd, connection] : connections_) ::close(fd);
  connections_.clear();
  ::close(epollFd_);
  ::close(listenFd_);
}

void HttpServer::serve() {
  while (!stopping_) {
    epoll_event event{};
    int ready = ::epoll_wait(epollFd_, &event, 1, 250);
    closeIdle();
    if (ready <= 0) continue;
    if (event.data.u64 == kListenTag) {
      acceptAll();
      continue;
    }
    int fd = static_cast<int>(event.data.u64 & 0xFFFFFFFF);
    auto generation = static_cast<std::uint32_t>(event.data.u64 >> 32);
    Connection connection;
    {
      std::lock_guard lock(mutex_);
      auto it = connections_.find(fd);
      // Closed as idle meanwhile, or the number was reused: not this event's connection.
      if (it == connections_.end() || it->second.generation != generation || it->second.busy)
        continue;
      it->second.busy = true;
      connection.peer = it->second.peer;
      connection.generation = generation;
      connection.buffer = std::move(it->second.buffer);
    }
    bool keep = serveRequests(fd, connection);
    release(fd, std::move(connection), keep && !stopping_);
  }
}

void HttpServer::acceptAll() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the listening socket stays ready, so without a
      // pause every thread would spin on it until a connection closes.
      if (errno == EMFILE || errno == ENFILE)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;  // else none left (EAGAIN), or the peer left already
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A client that stops reading cannot hold a thread in send() for ever.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(options_.readTimeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((options_.readTimeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::lock_guard lock(mutex_);
    if (connections_.size() >= options_.maxConnections) {
      ::close(fd);
      continue;
    }
    Connection& connection = connections_[fd];
    connection = Connection{ntohl(peer.sin_addr.s_addr),
                            nextGeneration_++,
                            false,
                            std::chrono::steady_clock::now(),
                            {}};
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = tag(fd, connection.generation);
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
      connections_.erase(fd);
      ::close(fd);
    }
  }
}

void HttpServer::release(int fd, Connection&& connection, bool keep) {
  std::lock_guard lock(mutex_);
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  if (!keep) {
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    connections_.erase(it);
    return;
  }
  it->second.busy = false;
  it->second.idleSince = std::chrono::steady_clock::now();
  it->second.buffer = std::move(connection.buffer);
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  event.data.u64 = tag(fd, it->second.generation);
  ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event);
}

void HttpServer::closeIdle() {
  // One thread a second looks for keep-alive connections with nothing to say.
  auto now = std::chrono::steady_clock::now();
  std::int64_t tick =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::int64_t last = lastSweep_.load();
  if (tick == last || !lastSweep_.compare_exchange_strong(last, tick)) return;
  std::lock_guard lock(mutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (!it->second.busy && now - it->second.idleSince >= options_.idleTimeout) {
      ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->first, nullptr);
      ::close(it->first);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

bool HttpServer::serveRequests(int fd, Connection& connection) {
  std::string& buffer = connection.buffer;
  char chunk[4096];
  for (;;) {
    // The event said bytes are there; the rest of a head must follow within readTimeout.
    auto deadline = std::chrono::steady_clock::now() + options_.readTimeout;
    while (headEnd(buffer).first == std::string::npos) {
      if (buffer.size() > options_.limits.headerBytes) {
        sendAll(fd, serializeResponse({431, "text/plain", "request head too large\n", {}}, false));
        return false;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || stopping_) return false;
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 500)));
      if (ready < 0) return false;
      if (ready == 0) continue;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    auto [end, blank] = headEnd(buffer);
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + blank);

    auto parsed = parseRequestHead(head, options_.limits);
    HttpResponse response;
    bool keepAlive = false;
    if (auto* status = std::get_if<int>(&parsed)) {
      response = {*status, "text/plain", std::string(reasonPhrase(*status)) + "\n", {}};
    } else {
      HttpRequest& request = std::get<HttpRequest>(parsed);
      request.peer = connection.peer;
      keepAlive = request.keepAlive && !stopping_;
      try {
        response = handler_(request);
      } catch (const std::exception& e) {
        logLine(std::string("handler failed: ") + e.what());
        response = {500, "text/plain", "internal error\n", {}};
      }
    }
    if (!sendAll(fd, serializeResponse(response, keepAlive)) || !keepAlive) return false;
    // A pipelined request already here is answered now; else back to the epoll set.
    if (headEnd(buffer).first == std::string::npos) return true;
  }
}

}  // namespace tw::gateway
