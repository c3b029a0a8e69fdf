#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/SocketCommon.h"

namespace tw::platform {

namespace {

std::string systemText(int code) { return std::strerror(code); }

// Milliseconds left until the deadline, rounded up so a wait never ends early.
int millisecondsLeft(Deadline deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

// Waits until the socket is ready for `events`; false when the deadline
// passed, also when the socket keeps reporting ready without being so, so no
// caller can loop past its deadline.
bool waitFor(int fd, short events, Deadline deadline) {
  if (Clock::now() >= deadline) return false;
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, millisecondsLeft(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) throw NetworkError("poll failed: " + systemText(errno));
  }
}

int openStreamSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw NetworkError("Cannot create a socket: " + systemText(errno));
  return fd;
}

// BSD sockets' part of the shared connect loop.
struct BsdSockets {
  static void start() {}
  static std::intptr_t open() { return openStreamSocket(); }
  static int startConnect(std::intptr_t handle, const sockaddr_in& address) {
    if (::connect(static_cast<int>(handle), reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == 0)
      return 0;
    return errno == EINPROGRESS ? detail::kPending : errno;
  }
  static bool waitConnected(std::intptr_t handle, Deadline deadline) {
    return waitFor(static_cast<int>(handle), POLLOUT, deadline);
  }
  static int pendingError(std::intptr_t handle) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_ERROR, &error, &length);
    return error;
  }
  static void noDelay(std::intptr_t handle) {
    int one = 1;
    ::setsockopt(static_cast<int>(handle), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  static std::string text(int code) { return systemText(code); }
  static std::string resolveText(int code) { return ::gai_strerror(code); }
};

}  // namespace

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

TcpConnection TcpConnection::connect(std::string_view host, std::uint16_t port, Deadline deadline) {
  return connectFirst<BsdSockets>(host, port, deadline);
}

void TcpConnection::sendAll(std::string_view bytes, Deadline deadline) {
  int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone away is an error here, not a SIGPIPE.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) throw NetworkTimeout("Sending timed out");
    } else if (n < 0 && errno != EINTR) {
      throw NetworkError("Sending failed: " + systemText(errno));
    }
  }
}

std::size_t TcpConnection::receiveSome(char* buffer, std::size_t size, Deadline deadline) {
  int fd = static_cast<int>(handle_);
  for (;;) {
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, deadline)) throw NetworkTimeout("Reading timed out");
    } else if (errno != EINTR) {
      throw NetworkError("Reading failed: " + systemText(errno));
    }
  }
}

void TcpConnection::shutdownSend() noexcept {
  if (handle_ != kNone) ::shutdown(static_cast<int>(handle_), SHUT_WR);
}

void TcpConnection::close() noexcept {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

TcpListener::TcpListener(std::uint16_t port) {
  int fd = openStreamSocket();
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    int code = errno;
    ::close(fd);
    throw NetworkError("Cannot listen on port " + std::to_string(port) + ": " + systemText(code));
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  handle_ = fd;
  port_ = ntohs(address.sin_port);
}

TcpListener::~TcpListener() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

TcpConnection TcpListener::accept(Deadline deadline) {
  int fd = static_cast<int>(handle_);
  for (;;) {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client >= 0) return TcpConnection(client);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, deadline)) return TcpConnection();
    } else if (errno != EINTR && errno != ECONNABORTED) {
      throw NetworkError("Accepting failed: " + systemText(errno));
    }
  }
}

}  // namespace tw::platform
