#include "platform/Socket.h"

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tw::platform {

namespace {

// Winsock is started once for the life of the process; it is never cleaned
// up, because a worker abandoned at exit may still hold a socket.
void startWinsock() {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0)
    throw NetworkError("Cannot start Winsock (error " + std::to_string(started) + ")");
}

std::string systemText(int code) {
  char text[256] = {};
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string out(text, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  if (out.empty()) out = "error " + std::to_string(code);
  return out;
}

SOCKET asSocket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// Waits until the socket can be read (or written); false when the deadline
// passed, also when the socket keeps reporting ready without being so, so no
// caller can loop past its deadline. A failed connect shows up in the
// exception set, which only a connect waits on.
bool waitFor(SOCKET s, bool forWrite, Deadline deadline, bool connecting = false) {
  if (Clock::now() >= deadline) return false;
  auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
  left = std::clamp<long long>(left, 0, 24LL * 3600 * 1000000);
  timeval tv;
  tv.tv_sec = static_cast<long>(left / 1000000);
  tv.tv_usec = static_cast<long>(left % 1000000);
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  int n = ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr,
                   connecting ? &failed : nullptr, &tv);
  if (n == SOCKET_ERROR) throw NetworkError("select failed: " + systemText(::WSAGetLastError()));
  return n > 0;
}

SOCKET openStreamSocket() {
  startWinsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET)
    throw NetworkError("Cannot create a socket: " + systemText(::WSAGetLastError()));
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
}

std::vector<sockaddr_in> resolve(std::string_view host, std::uint16_t port) {
  startWinsock();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string name(host);
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0 || list == nullptr)
    throw NetworkError("Cannot resolve host \"" + name + "\": " + systemText(rc));
  std::vector<sockaddr_in> out;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in address;
    std::memcpy(&address, a->ai_addr, sizeof address);
    address.sin_port = htons(port);
    out.push_back(address);
  }
  ::freeaddrinfo(list);
  if (out.empty()) throw NetworkError("Host \"" + name + "\" has no IPv4 address");
  return out;
}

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
  std::string lastFailure;
  for (const sockaddr_in& address : resolve(host, port)) {
    TcpConnection connection(static_cast<std::intptr_t>(openStreamSocket()));
    SOCKET s = asSocket(connection.handle_);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      int code = ::WSAGetLastError();
      if (code != WSAEWOULDBLOCK) {
        lastFailure = systemText(code);
        continue;
      }
      if (!waitFor(s, true, deadline, true))
        throw NetworkTimeout("Connection to " + std::string(host) + " timed out");
      int error = 0;
      int length = sizeof error;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      if (error != 0) {
        lastFailure = systemText(error);
        continue;
      }
    }
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return connection;
  }
  throw NetworkError("Cannot connect to " + std::string(host) + ": " + lastFailure);
}

void TcpConnection::sendAll(std::string_view bytes, Deadline deadline) {
  SOCKET s = asSocket(handle_);
  while (!bytes.empty()) {
    int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    int n = ::send(s, bytes.data(), piece, 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    int code = ::WSAGetLastError();
    if (n == SOCKET_ERROR && code == WSAEWOULDBLOCK) {
      if (!waitFor(s, true, deadline)) throw NetworkTimeout("Sending timed out");
    } else {
      throw NetworkError("Sending failed: " + systemText(code));
    }
  }
}

std::size_t TcpConnection::receiveSome(char* buffer, std::size_t size, Deadline deadline) {
  SOCKET s = asSocket(handle_);
  int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
  for (;;) {
    int n = ::recv(s, buffer, piece, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    int code = ::WSAGetLastError();
    if (code != WSAEWOULDBLOCK) throw NetworkError("Reading failed: " + systemText(code));
    if (!waitFor(s, false, deadline)) throw NetworkTimeout("Reading timed out");
  }
}

void TcpConnection::shutdownSend() noexcept {
  if (handle_ != kNone) ::shutdown(asSocket(handle_), SD_SEND);
}

void TcpConnection::close() noexcept {
  if (handle_ != kNone) ::closesocket(asSocket(handle_));
  handle_ = kNone;
}

TcpListener::TcpListener(std::uint16_t port) {
  SOCKET s = openStreamSocket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 16) != 0) {
    int code = ::WSAGetLastError();
    ::closesocket(s);
    throw NetworkError("Cannot listen on port " + std::to_string(port) + ": " + systemText(code));
  }
  int length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  handle_ = static_cast<std::intptr_t>(s);
  port_ = ntohs(address.sin_port);
}

TcpListener::~TcpListener() {
  if (handle_ != -1) ::closesocket(asSocket(handle_));
}

TcpConnection TcpListener::accept(Deadline deadline) {
  SOCKET listening = asSocket(handle_);
  for (;;) {
    SOCKET client = ::accept(listening, nullptr, nullptr);
    if (client != INVALID_SOCKET) {
      // An accepted socket inherits the listener's non-blocking mode.
      u_long nonBlocking = 1;
      ::ioctlsocket(client, FIONBIO, &nonBlocking);
      return TcpConnection(static_cast<std::intptr_t>(client));
    }
    int code = ::WSAGetLastError();
    if (code != WSAEWOULDBLOCK && code != WSAECONNRESET)
      throw NetworkError("Accepting failed: " + systemText(code));
    if (!waitFor(listening, false, deadline)) return TcpConnection();
  }
}

}  // namespace tw::platform
