#include "gateway/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "gateway/Log.h"

namespace tw::gateway {

namespace {

using namespace std::chrono_literals;

// How often the loop looks at the deadlines; each is kept to within this.
constexpr auto kSweepEvery = 100ms;
// A client that goes on sending after its refusal is cut off after this much.
constexpr std::size_t kMaxDiscarded = 1 << 20;

std::string refusalBytes(int status) {
  return serializeResponse({status, "text/plain", std::string(reasonPhrase(status)) + "\n", {}},
                           false);
}

std::string unavailableBytes(std::string text) {
  HttpResponse r{503, "text/plain", std::move(text) + "\n", {}};
  r.headers.emplace_back("Retry-After", "1");
  r.headers.emplace_back("Cache-Control", "no-store");
  return serializeResponse(r, false);
}

[[noreturn]] void fail(const std::string& what, int socket) {
  std::string why = std::strerror(errno);
  if (socket >= 0) ::close(socket);
  throw std::runtime_error(what + ": " + why);
}

}  // namespace

HttpServer::HttpServer(ServerOptions options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) fail("socket", -1);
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
      ::listen(listenFd_, 1024) != 0)
    fail("cannot listen on " + options_.address + ":" + std::to_string(options_.port), listenFd_);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);

  // Leave descriptors for the provider requests, the IP database and the log.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    options_.maxConnections = std::min<std::size_t>(
        options_.maxConnections, files.rlim_cur > 128 ? files.rlim_cur - 128 : 16);

  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listenFd_;
  bool ready =
      epollFd_ >= 0 && wakeFd_ >= 0 && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &event) == 0;
  event.data.fd = wakeFd_;
  if (!ready || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event) != 0) {
    if (epollFd_ >= 0) ::close(epollFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    fail("epoll", listenFd_);
  }
  loopThread_ = std::thread([this] { loop(); });
  for (int i = 0; i < std::max(1, options_.threads); ++i) workers_.emplace_back([this] { work(); });
}

HttpServer::~HttpServer() {
  stop();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  ::close(epollFd_);
  ::close(wakeFd_);
}

void HttpServer::setStopHook(std::function<void()> hook) { stopHook_ = std::move(hook); }

bool HttpServer::stop() {
  if (stopped_.exchange(true)) return true;
  stopping_ = true;
  wake();
  {
    std::unique_lock lock(mutex_);
    stateChanged_.wait(lock, [this] { return !listening_; });
  }
  if (stopHook_) stopHook_();
  loopThread_.join();
  bool finished;
  {
    std::unique_lock lock(mutex_);
    quitWorkers_ = true;
    workReady_.notify_all();
    // The loop gave the handlers their grace already; a moment more for one just returning.
    finished = stateChanged_.wait_for(lock, 100ms, [this] { return busyWorkers_ == 0; });
  }
  if (finished)
    for (std::thread& t : workers_) t.join();
  return finished;
}

void HttpServer::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void HttpServer::loop() {
  auto lastSweep = Clock::now();
  epoll_event events[256];
  for (;;) {
    int ready = ::epoll_wait(epollFd_, events, 256, static_cast<int>(kSweepEvery.count()));
    for (int i = 0; i < ready; ++i) {
      int fd = events[i].data.fd;
      if (fd == listenFd_) {
        acceptAll();
      } else if (fd == wakeFd_) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
      } else {
        onEvent(fd, events[i].events);
      }
    }
    finishJobs();
    if (stopping_ && !stopBegun_) beginStop();
    auto now = Clock::now();
    if (now - lastSweep >= kSweepEvery) {
      lastSweep = now;
      sweep();
    }
    if (stopBegun_ && (connections_.empty() || now >= stopDeadline_)) break;
  }
  // The grace is over: a request whose handler still runs gets 503 from here
  // (the socket takes so small an answer at once), the rest just closes.
  std::string stopping = unavailableBytes("stopping");
  std::vector<int> left;
  for (auto& [fd, c] : connections_) left.push_back(fd);
  for (int fd : left) {
    Connection& c = connections_.at(fd);
    if (c.phase == Phase::Handling) {
      [[maybe_unused]] ssize_t n =
          ::send(fd, stopping.data(), stopping.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::shutdown(fd, SHUT_WR);
    }
    drop(c);
  }
}

void HttpServer::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      workReady_.wait(lock, [this] { return quitWorkers_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busyWorkers_;
    }
    HttpResponse response;
    try {
      response = handler_(job.request);
    } catch (const std::exception& e) {
      logLine(std::string("handler failed: ") + e.what());
      response = {500, "text/plain", "internal error\n", {}};
    } catch (...) {
      logLine("handler failed");
      response = {500, "text/plain", "internal error\n", {}};
    }
    bool keepAlive = job.request.keepAlive && !stopping_;
    std::string bytes = serializeResponse(response, keepAlive);
    {
      std::lock_guard lock(mutex_);
      done_.push_back({job.fd, job.id, std::move(bytes), !keepAlive});
      --busyWorkers_;
    }
    stateChanged_.notify_all();
    wake();
  }
}

void HttpServer::acceptAll() {
  // A bounded batch, so a flood of connections cannot starve the others.
  for (int i = 0; i < 256 && listenFd_ >= 0; ++i) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len,
                       SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors below our own cap: the waiting connection that is oldest goes.
      if ((errno == EMFILE || errno == ENFILE) && makeRoom()) continue;
      return;  // none left (EAGAIN); with no room, the next round tries again
    }
    std::uint32_t address = ntohl(peer.sin_addr.s_addr);
    if (options_.maxPerClient != 0 && !inAny(options_.unlimitedClients, address)) {
      auto count = perClient_.find(address);
      if (count != perClient_.end() && count->second >= options_.maxPerClient) {
        ::close(fd);
        continue;
      }
    }
    if (connections_.size() >= options_.maxConnections && !makeRoom()) {
      ::close(fd);
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Edge-triggered: the loop reads and writes until the socket would block,
    // and reads nothing while a request is being answered.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.fd = fd;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
      ::close(fd);
      continue;
    }
    auto now = Clock::now();
    Connection c;
    c.fd = fd;
    c.id = nextId_++;
    c.peer = address;
    c.readingSince = now;
    c.deadline = now + options_.firstByteTimeout;
    waiting_.emplace(std::pair{now, c.id}, fd);
    ++perClient_[address];
    connections_.emplace(fd, std::move(c));
  }
}

bool HttpServer::makeRoom() {
  if (waiting_.empty()) return false;
  drop(connections_.at(waiting_.begin()->second));
  return true;
}

void HttpServer::onEvent(int fd, std::uint32_t events) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  switch (c.phase) {
    case Phase::Reading:
      readSome(c);
      break;
    case Phase::Writing:
      if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) writeSome(c);
      break;
    case Phase::Lingering:
      linger(c);
      break;
    case Phase::Handling:
      break;  // what the client sends meanwhile is read once it has its answer
  }
}

void HttpServer::readSome(Connection& c) {
  char chunk[16384];
  // Beyond a whole head's worth the scan decides, so a buffer never grows past it.
  while (c.in.size() <= options_.limits.headerBytes + 4 && !c.peerDone) {
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      // The head's time starts with its first byte.
      if (c.in.empty()) c.deadline = Clock::now() + options_.readTimeout;
      c.sawByte = true;
      c.in.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      c.peerDone = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      drop(c);
      return;
    }
  }
  takeRequests(c);
}

void HttpServer::takeRequests(Connection& c) {
  HeadScan scan = scanHead(c.in, options_.limits);
  if (scan.state == HeadScan::State::Partial) {
    if (c.peerDone) drop(c);
    return;
  }
  if (scan.state == HeadScan::State::Refused) {
    answer(c, refusalBytes(scan.refusal), true);
    return;
  }
  ParsedHead parsed =
      parseRequestHead(std::string_view(c.in).substr(scan.start, scan.length), options_.limits);
  c.in.erase(0, scan.consumed);
  if (!parsed.accepted()) {
    answer(c, refusalBytes(parsed.refusal), true);
    return;
  }
  if (stopBegun_) {
    answer(c, unavailableBytes("stopping"), true);
    return;
  }
  parsed.request.peer = c.peer;
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    if (jobs_.size() < options_.maxQueued) {
      jobs_.push_back({c.fd, c.id, std::move(parsed.request)});
      queued = true;
    }
  }
  if (!queued) {
    answer(c, unavailableBytes("busy"), true);
    return;
  }
  workReady_.notify_one();
  waiting_.erase({c.readingSince, c.id});
  c.phase = Phase::Handling;
}

void HttpServer::answer(Connection& c, std::string bytes, bool closeAfter) {
  if (c.phase == Phase::Reading) waiting_.erase({c.readingSince, c.id});
  c.phase = Phase::Writing;
  c.out = std::move(bytes);
  c.sent = 0;
  c.closeAfter = closeAfter || stopBegun_;
  c.deadline = Clock::now() + options_.writeTimeout;
  writeSome(c);
}

void HttpServer::writeSome(Connection& c) {
  while (c.sent < c.out.size()) {
    ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n > 0) {
      c.sent += static_cast<std::size_t>(n);
      c.deadline = Clock::now() + options_.writeTimeout;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;  // EPOLLOUT brings the loop back
    } else {
      drop(c);
      return;
    }
  }
  c.out.clear();
  if (!c.closeAfter) {
    waitForRequest(c);
    return;
  }
  // Half-close, then read until the client closes too (or the linger time
  // ends): it reads the whole answer instead of a reset.
  ::shutdown(c.fd, SHUT_WR);
  c.phase = Phase::Lingering;
  c.deadline = Clock::now() + options_.lingerTimeout;
  if (stopBegun_) c.deadline = std::min(c.deadline, stopDeadline_);
  linger(c);
}

void HttpServer::linger(Connection& c) {
  char chunk[16384];
  for (;;) {
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      c.discarded += static_cast<std::size_t>(n);
      if (c.discarded <= kMaxDiscarded) continue;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    }
    drop(c);
    return;
  }
}

void HttpServer::waitForRequest(Connection& c) {
  if (stopBegun_) {
    drop(c);
    return;
  }
  auto now = Clock::now();
  c.phase = Phase::Reading;
  c.readingSince = now;
  c.deadline = now + (c.in.empty() ? options_.idleTimeout : options_.readTimeout);
  waiting_.emplace(std::pair{now, c.id}, c.fd);
  // A pipelined request may be here already; else what arrived meanwhile is read now.
  HeadScan scan = scanHead(c.in, options_.limits);
  if (scan.state != HeadScan::State::Partial || c.peerDone)
    takeRequests(c);
  else
    readSome(c);
}

void HttpServer::drop(Connection& c) {
  if (c.phase == Phase::Reading) waiting_.erase({c.readingSince, c.id});
  ::close(c.fd);  // also leaves the epoll set: the descriptor is not shared
  auto count = perClient_.find(c.peer);
  if (count != perClient_.end() && --count->second == 0) perClient_.erase(count);
  connections_.erase(c.fd);
}

void HttpServer::finishJobs() {
  std::vector<Done> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(done_);
  }
  for (Done& d : done) {
    auto it = connections_.find(d.fd);
    if (it == connections_.end() || it->second.id != d.id || it->second.phase != Phase::Handling)
      continue;
    answer(it->second, std::move(d.bytes), d.close);
  }
}

void HttpServer::sweep() {
  // Connections being answered have no deadline here: a request received is
  // never dropped for taking long, only its answer may (writeTimeout).
  auto now = Clock::now();
  std::vector<int> expired;
  for (auto& [fd, c] : connections_)
    if (c.phase != Phase::Handling && now >= c.deadline) expired.push_back(fd);
  for (int fd : expired) drop(connections_.at(fd));
}

void HttpServer::beginStop() {
  stopBegun_ = true;
  stopDeadline_ = Clock::now() + options_.stopGrace;
  // First of all no new connections: the kernel refuses them from now on.
  ::close(listenFd_);
  listenFd_ = -1;
  std::deque<Job> queued;
  {
    std::lock_guard lock(mutex_);
    queued.swap(jobs_);
    listening_ = false;
  }
  stateChanged_.notify_all();
  for (Job& job : queued) {
    auto it = connections_.find(job.fd);
    if (it != connections_.end() && it->second.id == job.id)
      answer(it->second, unavailableBytes("stopping"), true);
  }
  // No request received on these: nothing to answer.
  std::vector<int> reading;
  for (auto& [fd, c] : connections_)
    if (c.phase == Phase::Reading) reading.push_back(fd);
  for (int fd : reading) drop(connections_.at(fd));
}

}  // namespace tw::gateway
