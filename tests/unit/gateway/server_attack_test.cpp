// The server under the attacks an open port gets: slow and silent clients,
// floods of connections from one address, more requests than threads, a
// stop while requests wait, refusals followed by more bytes. Clients are raw
// sockets, bound to other loopback addresses (127.0.0.2 ...) where the test
// plays someone else.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway/HttpServer.h"
#include "tests/support/Deadlines.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Reply {
  std::string bytes;
  bool closed = false;  // the server closed (or reset) the connection
  bool reset = false;
  std::string statusLine() const { return bytes.substr(0, bytes.find("\r\n")); }
};

// A client socket as an attacker holds one: from any loopback address,
// sending and reading at will.
class RawClient {
 public:
  RawClient(std::uint16_t port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // What arrives until the server closes, or `wait` passes, or (with
  // `headOnly`) the head of an answer is in.
  Reply read(std::chrono::milliseconds wait, bool headOnly = false) {
    Reply reply;
    auto deadline = Clock::now() + wait;
    char chunk[4096];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return reply;
      if (headOnly && reply.bytes.find("\r\n\r\n") != std::string::npos) return reply;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        reply.bytes.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      reply.closed = true;
      reply.reset = n < 0;
      return reply;
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A server whose handler answers "/block" only when the test releases it,
// and everything else at once.
struct ScriptedServer {
  test::QuietLog quiet;
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int entered = 0;
  HttpServer server;

  explicit ScriptedServer(ServerOptions options)
      : server(std::move(options), [this](const HttpRequest& request) {
          if (request.target == "/block") {
            std::unique_lock lock(mutex);
            ++entered;
            changed.notify_all();
            changed.wait_for(lock, test::kLongWait, [this] { return released; });
          }
          return HttpResponse{200, "text/plain", "ok\n", {}};
        }) {}
  ~ScriptedServer() { release(); }

  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  bool waitEntered(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, test::kPatience, [&] { return entered >= n; });
  }
  std::uint16_t port() const { return server.port(); }
};

// Deadlines no step of a test reaches on a busy machine; the tests of the
// deadlines themselves set short ones.
ServerOptions quickOptions() {
  ServerOptions o;
  o.port = 0;
  o.threads = 2;
  o.firstByteTimeout = test::kLongWait;
  o.readTimeout = test::kLongWait;
  o.idleTimeout = test::kLongWait;
  o.lingerTimeout = 500ms;
  o.stopGrace = 1000ms;
  return o;
}

const std::string kGet = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
const std::string kGetAndClose = "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Row: a few dozen connections that send their head slowly, or nothing,
// held every thread of the old server; now they wait in the epoll set.
TEST(GatewayServerAttack, SlowAndSilentClientsDoNotDelayOthers) {
  struct Case {
    const char* name;
    std::string opening;  // what each attacker sends, and then nothing more
    bool readsAnswer;
  };
  for (const Case& c : {Case{"silent", "", false}, Case{"a head never finished", "GET / HT", false},
                        Case{"idle after a keep-alive answer", kGet, true}}) {
    SCOPED_TRACE(c.name);
    ScriptedServer s(quickOptions());
    std::vector<std::unique_ptr<RawClient>> attackers;
    for (int i = 0; i < 40; ++i) {
      attackers.push_back(std::make_unique<RawClient>(s.port(), "127.0.0.2"));
      attackers.back()->send(c.opening);
      if (c.readsAnswer) {
        EXPECT_EQ(attackers.back()->read(test::kPatience, true).statusLine(), "HTTP/1.1 200 OK");
      }
    }
    std::this_thread::sleep_for(100ms);
    auto start = Clock::now();
    RawClient widget(s.port());
    widget.send(kGetAndClose);
    // Were the widget behind the attackers, it would wait for their deadlines.
    Reply reply = widget.read(test::kPatience);
    EXPECT_EQ(reply.statusLine(), "HTTP/1.1 200 OK");
    EXPECT_LT(since(start), test::kWellUnderLongWait);
  }
}

// Row: each way of waiting has its own deadline, kept by the sweep whatever
// the client does meanwhile. The three wait side by side with deadlines far
// enough apart that each is seen to end before the next one's could.
TEST(GatewayServerAttack, EachWayOfWaitingEndsAtItsOwnDeadline) {
  ServerOptions options = quickOptions();
  options.firstByteTimeout = 1000ms;
  options.idleTimeout = 3500ms;
  options.readTimeout = 7000ms;
  ScriptedServer s(options);
  struct Case {
    const char* name;
    std::string opening;
    bool dribbles;  // a byte of a head every 100 ms while it waits
    std::chrono::milliseconds earliest, latest;
  };
  const Case cases[] = {{"never a byte", "", false, 900ms, 3400ms},
                        {"idle after an answer", kGet, false, 3400ms, 6900ms},
                        {"a head a byte at a time", "G", true, 6900ms, 20000ms}};
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<std::optional<std::chrono::milliseconds>> closedAfter(std::size(cases));
  auto start = Clock::now();
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<RawClient>(s.port()));
    clients.back()->send(c.opening);
  }
  while (since(start) < test::kLongWait &&
         std::any_of(closedAfter.begin(), closedAfter.end(), [](auto& t) { return !t; })) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      if (closedAfter[i]) continue;
      if (cases[i].dribbles) clients[i]->send("E");
      if (clients[i]->read(30ms).closed) closedAfter[i] = since(start);
    }
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(closedAfter[i]);
    EXPECT_GE(*closedAfter[i], c.earliest);
    EXPECT_LE(*closedAfter[i], c.latest);
  }
}

// Row: one address cannot take every connection, and at the cap the
// connection that has waited longest goes, not the new client.
TEST(GatewayServerAttack, OneAddressCannotCrowdOutTheOthers) {
  ServerOptions options = quickOptions();
  options.maxPerClient = 4;
  options.unlimitedClients = {*parseCidr("127.0.0.3")};
  ScriptedServer s(options);
  struct Case {
    const char* from;
    int connections;
    bool lastRefused;
  };
  for (const Case& c :
       {Case{"127.0.0.2", 4, false}, Case{"127.0.0.4", 5, true}, Case{"127.0.0.3", 12, false}}) {
    SCOPED_TRACE(c.from);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < c.connections; ++i)
      held.push_back(std::make_unique<RawClient>(s.port(), c.from));
    // A refusal closes at once; a kept connection stays open (its deadlines are long).
    if (c.lastRefused) {
      EXPECT_TRUE(held.back()->read(test::kPatience).closed);
    } else {
      EXPECT_FALSE(held.back()->read(300ms).closed);
    }
    EXPECT_FALSE(held.front()->read(10ms).closed);
    RawClient other(s.port());
    other.send(kGetAndClose);
    EXPECT_EQ(other.read(test::kPatience).statusLine(), "HTTP/1.1 200 OK");
  }

  options.maxPerClient = 0;
  options.maxConnections = 6;
  ScriptedServer full(options);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 6; ++i) {
    held.push_back(std::make_unique<RawClient>(full.port(), "127.0.0.2"));
    std::this_thread::sleep_for(20ms);  // a defined order of waiting
  }
  RawClient newcomer(full.port());
  newcomer.send(kGetAndClose);
  EXPECT_EQ(newcomer.read(test::kPatience).statusLine(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(held.front()->read(test::kPatience).closed);
  EXPECT_FALSE(held.back()->read(10ms).closed);
}

// Row: requests received while every thread is busy are answered: by the
// handler in turn, or at once with 503 beyond the queue. The sweep's
// deadlines, shorter here than the wait, never close them unanswered.
TEST(GatewayServerAttack, EveryReceivedRequestIsAnswered) {
  struct Case {
    std::size_t maxQueued;
    int ok, busy;
  };
  for (const Case& c : {Case{1024, 10, 0}, Case{3, 4, 6}}) {
    SCOPED_TRACE(c.maxQueued);
    ServerOptions options = quickOptions();
    options.threads = 1;
    options.maxQueued = c.maxQueued;
    options.firstByteTimeout = options.readTimeout = options.idleTimeout = 200ms;
    ScriptedServer s(options);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 10; ++i) {
      clients.push_back(std::make_unique<RawClient>(s.port()));
      clients.back()->send("GET /block HTTP/1.1\r\nConnection: close\r\n\r\n");
      if (i == 0) {
        ASSERT_TRUE(s.waitEntered(1));
      }
    }
    std::this_thread::sleep_for(600ms);
    s.release();
    int ok = 0, busy = 0;
    for (auto& client : clients) {
      Reply reply = client->read(test::kPatience);
      EXPECT_FALSE(reply.reset);
      ok += reply.statusLine() == "HTTP/1.1 200 OK";
      if (reply.statusLine() == "HTTP/1.1 503 Service Unavailable") {
        ++busy;
        EXPECT_NE(reply.bytes.find("Retry-After: 1\r\n"), std::string::npos);
      }
    }
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(busy, c.busy);
  }
}

// Row: on stop the listening socket closes first, queued requests get 503,
// connections without a request close, and the request being handled gets
// its answer if the stop hook frees its handler within the grace, else 503;
// stop() returns within the grace either way.
TEST(GatewayServerAttack, StopClosesTheDoorFirstAndAnswersWhatItReceived) {
  struct Case {
    const char* name;
    bool hookReleases;
  };
  for (const Case& c : {Case{"the hook aborts the handler's wait", true},
                        Case{"a handler that ignores the hook", false}}) {
    SCOPED_TRACE(c.name);
    ServerOptions options = quickOptions();
    options.threads = 1;
    ScriptedServer s(options);
    if (c.hookReleases) s.server.setStopHook([&s] { s.release(); });
    std::uint16_t port = s.port();
    RawClient handled(port), queued1(port), queued2(port), silent(port), partial(port);
    handled.send("GET /block HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(s.waitEntered(1));
    queued1.send("GET /block HTTP/1.1\r\n\r\n");
    queued2.send(kGet);
    partial.send("GET / HT");
    std::this_thread::sleep_for(100ms);

    auto start = Clock::now();
    auto stopped = std::async(std::launch::async, [&s] { return s.server.stop(); });
    // The door closes first: soon no connection is taken, while the handler still holds.
    bool refused = false;
    while (!refused && since(start) < test::kPatience) {
      refused = !RawClient(port).connected();
      if (!refused) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(refused);
    for (RawClient* q : {&queued1, &queued2}) {
      Reply reply = q->read(test::kPatience);
      EXPECT_EQ(reply.statusLine(), "HTTP/1.1 503 Service Unavailable");
      EXPECT_NE(reply.bytes.find("Connection: close\r\n"), std::string::npos);
    }
    for (RawClient* idle : {&silent, &partial}) {
      Reply reply = idle->read(test::kPatience);
      EXPECT_TRUE(reply.closed);
      EXPECT_EQ(reply.bytes, "");
    }
    Reply answer = handled.read(test::kPatience);
    EXPECT_TRUE(answer.closed);
    // Answered by its handler, or with 503 by the server when the grace is over.
    EXPECT_EQ(answer.statusLine(),
              c.hookReleases ? "HTTP/1.1 200 OK" : "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(stopped.get(), c.hookReleases);
    // Within the grace, never the handler's whole wait.
    EXPECT_LT(since(start), test::kWellUnderLongWait);
  }
}

// Row: after a refusal the server stops sending and reads what the client
// still sends before closing, so the client reads the status line instead
// of a reset.
TEST(GatewayServerAttack, ARefusalReachesTheClientWhateverItSendsAfter) {
  ScriptedServer s(quickOptions());
  struct Case {
    std::string head;
    std::string statusLine;
  };
  for (const Case& c : {
           Case{"GET / HTTP/1.1\r\nX: " + std::string(9000, 'x'),
                "HTTP/1.1 431 Request Header Fields Too Large"},
           Case{"GET /" + std::string(2000, 'a'), "HTTP/1.1 414 URI Too Long"},
           Case{"BAD\r\n\r\n", "HTTP/1.1 400 Bad Request"},
           Case{"GET / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
       }) {
    SCOPED_TRACE(c.statusLine);
    RawClient client(s.port());
    client.send(c.head + std::string(64 * 1024, 'z'));
    Reply reply = client.read(test::kPatience);
    EXPECT_EQ(reply.statusLine(), c.statusLine);
    EXPECT_FALSE(reply.reset);
  }
}

}  // namespace
}  // namespace tw::gateway
