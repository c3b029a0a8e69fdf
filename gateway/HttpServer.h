#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tw::gateway {

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;                                       // "HTTP/1.0" or "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::uint32_t peer = 0;  // IPv4 address of the connection's other end, host order
  bool keepAlive = false;

  // Every value of a header, joined by ", " as HTTP allows for lists.
  std::optional<std::string> header(std::string_view lowerName) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct RequestLimits {
  std::size_t requestLine = 1024;
  std::size_t headerBytes = 8192;  // request line and headers together
  std::size_t headerCount = 64;
};

// Parses the head of a request (everything before the empty line, without
// it). A request that breaks the limits or the grammar gives the status to
// answer it with: 400, 414 (request line too long), 431 (headers too large),
// 501 (a body or transfer coding we do not take), 505 (another version).
std::variant<HttpRequest, int> parseRequestHead(std::string_view head, const RequestLimits& limits);

// The bytes of a response, with Content-Length and Connection.
std::string serializeResponse(const HttpResponse& response, bool keepAlive);

std::string_view reasonPhrase(int status);

struct ServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8780;  // 0: any free port (tests)
  int threads = 32;
  std::size_t maxConnections =
      4096;  // open at once (within the descriptor limit); more are closed at once
  RequestLimits limits;
  std::chrono::milliseconds idleTimeout{15000};  // a keep-alive connection with nothing to say
  std::chrono::milliseconds readTimeout{10000};  // a request that dribbles in
};

// A small HTTP/1.1 server meant to sit behind nginx: a fixed pool of threads
// serves requests as they arrive on any connection (one epoll set), so idle
// keep-alive connections hold no thread; heads bounded, bodies refused, idle
// connections closed after idleTimeout. nginx takes the slow clients and TLS.
class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Binds and listens at once (throws std::runtime_error when it cannot);
  // the threads start serving right away.
  HttpServer(ServerOptions options, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Stops taking connections and ends the threads (the destructor does it too).
  void stop();

 private:
  struct Connection {
    std::uint32_t peer = 0;
    std::uint32_t generation = 0;  // tells a reused descriptor number from the old connection
    bool busy = false;
    std::chrono::steady_clock::time_point idleSince;
    std::string buffer;  // bytes received beyond the requests answered so far
  };

  void serve();
  void acceptAll();
  void closeIdle();
  // Answers the requests that arrive now; false when the connection is done.
  bool serveRequests(int fd, Connection& connection);
  void release(int fd, Connection&& connection, bool keep);

  ServerOptions options_;
  Handler handler_;
  int listenFd_ = -1;
  int epollFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // guards connections_ and nextGeneration_
  std::unordered_map<int, Connection> connections_;
  std::uint32_t nextGeneration_ = 1;
  std::atomic<std::int64_t> lastSweep_{0};
  std::vector<std::thread> threads_;
};

}  // namespace tw::gateway
