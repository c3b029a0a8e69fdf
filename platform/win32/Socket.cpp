/*
 * Carries TCP connections and a loopback listener over Winsock, with deadlines for connecting,
 * sending, receiving and accepting. Sockets are non-blocking: a call is tried first, and when it
 * would block, waitFor sleeps in select until the socket is ready or the deadline passes, then the
 * call is tried again. Connecting hands the Winsock struct's static functions to connectFirst.
 * Failures are thrown as NetworkError with the system's text, and a missed deadline in sending or
 * receiving as NetworkTimeout.
 */
#include "platform/Socket.h"

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "platform/SocketCommon.h"

namespace tw::platform {

namespace {

// Winsock is started once for the life of the process; it is never cleaned
// up, because a worker abandoned at exit may still hold a socket.
void startWinsock() {
  // The static's initialiser runs once even when several threads arrive together. Its result is
  // kept, so after a failed start each later call throws the same error.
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
  // System messages end in a line break, which would split the error text they are put into. With
  // no message for the code, n is 0 and the number stands in.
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
  // Rounded up, so 300 ns left waits 1 µs instead of polling with zero. The clock is read again
  // here and may have passed the deadline, hence the clamp at 0; the upper bound of a day keeps
  // the seconds within a 32-bit long. 1.5 s becomes tv_sec 1 and tv_usec 500000.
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
  // Winsock ignores the first argument. A failed connect also makes the count positive, so true
  // means the connect is settled, not that it succeeded; pendingError tells which.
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
  // Without this mode connect, send and recv could block past the deadline. Clearing the inherit
  // flag keeps a child process from holding the connection open after it is closed here.
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
}

// Winsock's part of the shared connect loop.
struct Winsock {
  static void start() { startWinsock(); }
  static std::intptr_t open() { return static_cast<std::intptr_t>(openStreamSocket()); }
  static int startConnect(std::intptr_t handle, const sockaddr_in& address) {
    if (::connect(asSocket(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
        0)
      return 0;
    const int code = ::WSAGetLastError();
    return code == WSAEWOULDBLOCK ? detail::kPending : code;
  }
  static bool waitConnected(std::intptr_t handle, Deadline deadline) {
    return waitFor(asSocket(handle), true, deadline, true);
  }
  // Zero once the connect has succeeded, otherwise the Winsock code it failed with.
  static int pendingError(std::intptr_t handle) {
    int error = 0;
    int length = sizeof error;
    ::getsockopt(asSocket(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    return error;
  }
  static void noDelay(std::intptr_t handle) {
    BOOL one = TRUE;
    ::setsockopt(asSocket(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                 sizeof one);
  }
  static std::string text(int code) { return systemText(code); }
  static std::string resolveText(int code) { return systemText(code); }
};

}  // namespace

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    // The socket held so far is closed before the handle is overwritten, or it would leak. The
    // source then gives up its handle, so just one object closes the socket.
    close();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

TcpConnection TcpConnection::connect(std::string_view host, std::uint16_t port, Deadline deadline) {
  return connectFirst<Winsock>(host, port, deadline);
}

void TcpConnection::sendAll(std::string_view bytes, Deadline deadline) {
  SOCKET s = asSocket(handle_);
  while (!bytes.empty()) {
    // Winsock takes an int length, so a piece is at most 1 MiB. send may accept less than offered;
    // only what it took is dropped from the front.
    int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    int n = ::send(s, bytes.data(), piece, 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    int code = ::WSAGetLastError();
    if (n == SOCKET_ERROR && code == WSAEWOULDBLOCK) {
      // The deadline is checked only when the send buffer is full, not between pieces that go out
      // at once.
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
    // With a nonzero size, 0 means the peer has ended its sending; it is returned as the end of
    // the data, not as an error.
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
  // Bound to the loopback address, so only programs on this machine can connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 16) != 0) {
    // Read before closesocket, which may replace the last error. The socket is closed by hand
    // because a throwing constructor runs no destructor.
    int code = ::WSAGetLastError();
    ::closesocket(s);
    throw NetworkError("Cannot listen on port " + std::to_string(port) + ": " + systemText(code));
  }
  // With port 0 the system picks a free one, so the actual port is read back.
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
    // A reset means that a client gave up before it was accepted; the listener is still good and
    // waits for the next one.
    if (code != WSAEWOULDBLOCK && code != WSAECONNRESET)
      throw NetworkError("Accepting failed: " + systemText(code));
    // A passed deadline gives a default-constructed connection instead of an exception, unlike
    // sending and receiving.
    if (!waitFor(listening, false, deadline)) return TcpConnection();
  }
}

}  // namespace tw::platform
