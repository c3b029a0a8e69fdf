#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gateway/ClientAddress.h"
#include "gateway/HttpMessage.h"

namespace tw::gateway {

struct ServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8780;  // 0: any free port (tests)
  int threads = 32;           // requests answered at once
  // Open at once (within the descriptor limit); at the cap the connection
  // that has waited longest for a request goes, to make room.
  std::size_t maxConnections = 4096;
  std::size_t maxPerClient = 64;       // open at once from one address; 0: no limit
  std::vector<Cidr> unlimitedClients;  // the proxies in front, which bring everyone's requests
  std::size_t maxQueued = 1024;  // received requests waiting for a thread; more get 503 at once
  RequestLimits limits;
  std::chrono::milliseconds firstByteTimeout{3000};  // a new connection that says nothing
  std::chrono::milliseconds readTimeout{10000};      // from a head's first byte to its blank line
  std::chrono::milliseconds idleTimeout{15000};      // a keep-alive connection with nothing to say
  std::chrono::milliseconds writeTimeout{10000};     // an answer the client takes nothing of
  // After a refusal the server stops sending and reads what the client still
  // sends, for so long, before closing: closing with unread bytes would reset
  // the connection and the client could lose the status line.
  std::chrono::milliseconds lingerTimeout{1000};
  std::chrono::milliseconds stopGrace{1200};  // stop(): time left for requests being answered
};

// A small HTTP/1.1 server meant to sit behind nginx. One thread owns every
// connection in an epoll set: it accepts, collects request heads however
// slowly they come (a partial head waits in its connection's buffer, not in
// a thread), writes answers and keeps every deadline by a sweep. A fixed
// pool of threads runs the handler on complete requests, so a handler that
// waits (for a provider fetch) never stops the reading and writing of other
// connections. Every request received is answered: by the handler, or with
// 503 when the queue is full or the server stops.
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

  // Called by stop() once the listening socket is closed and the queued
  // requests are answered, while handlers may still run: the place to abort
  // what they wait for (provider transfers). Set it before stop().
  void setStopHook(std::function<void()> hook);

  // Closes the listening socket first, answers queued requests with 503,
  // closes connections without a request, and gives the handlers running
  // stopGrace to finish (their answers still go out); then answers those
  // still running with 503 and closes everything.
  // False when a handler is still running after that: the caller may leave
  // the process without waiting (the destructor would wait for it).
  bool stop();

 private:
  enum class Phase {
    Reading,    // waiting for (the rest of) a request head
    Handling,   // the request is queued or in a handler's hands: no deadline
    Writing,    // an answer is going out
    Lingering,  // answered and half-closed: reading what is left before closing
  };
  using Clock = std::chrono::steady_clock;
  struct Connection {
    int fd = -1;
    std::uint64_t id = 0;  // tells a reused descriptor number from the old connection
    std::uint32_t peer = 0;
    Phase phase = Phase::Reading;
    Clock::time_point readingSince;  // when it began waiting for this request
    Clock::time_point deadline;
    bool sawByte = false;     // anything at all received on this connection
    bool peerDone = false;    // the client sent its end
    bool closeAfter = false;  // close (lingering) once `out` is written
    std::string in;           // received and not yet taken as a request
    std::string out;
    std::size_t sent = 0;
    std::size_t discarded = 0;  // while lingering
  };
  struct Job {
    int fd = -1;
    std::uint64_t id = 0;
    HttpRequest request;
  };
  struct Done {
    int fd = -1;
    std::uint64_t id = 0;
    std::string bytes;
    bool close = true;
  };

  void loop();
  void work();
  void acceptAll();
  bool makeRoom();
  void onEvent(int fd, std::uint32_t events);
  void readSome(Connection& c);
  void takeRequests(Connection& c);
  void answer(Connection& c, std::string bytes, bool closeAfter);
  void writeSome(Connection& c);
  void linger(Connection& c);
  void waitForRequest(Connection& c);
  void drop(Connection& c);
  void finishJobs();
  void sweep();
  void beginStop();
  void wake();

  ServerOptions options_;
  Handler handler_;
  std::function<void()> stopHook_;
  int listenFd_ = -1;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::uint16_t port_ = 0;

  // The loop thread's own.
  std::unordered_map<int, Connection> connections_;
  std::map<std::pair<Clock::time_point, std::uint64_t>, int> waiting_;  // Reading, oldest first
  std::unordered_map<std::uint32_t, std::size_t> perClient_;
  std::uint64_t nextId_ = 1;
  bool stopBegun_ = false;
  Clock::time_point stopDeadline_;

  // Shared with the pool and stop().
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable stateChanged_;
  std::deque<Job> jobs_;
  std::vector<Done> done_;
  int busyWorkers_ = 0;
  bool listening_ = true;
  bool quitWorkers_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stopped_{false};

  std::thread loopThread_;
  std::vector<std::thread> workers_;
};

}  // namespace tw::gateway
