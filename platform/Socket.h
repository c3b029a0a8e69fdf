#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw::platform {

// TCP over IPv4 with a deadline on every wait, so a dead or hostile peer can
// never hold a thread longer than its caller allows. BSD sockets on Linux,
// Winsock on Windows (started once, on first use).

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// What every failure of this seam throws: name lookup, connect, send, receive
// and time-outs. The layers above turn it into their own error type; the
// platform does not know about it.
class NetworkError : public std::runtime_error {
 public:
  explicit NetworkError(const std::string& text) : std::runtime_error(text) {}
};

// A wait that reached its deadline.
class NetworkTimeout : public NetworkError {
 public:
  using NetworkError::NetworkError;
};

// One connected stream; closed when it goes out of scope.
class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection() { close(); }
  TcpConnection(TcpConnection&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Resolves `host` to its IPv4 addresses and connects to the first one that
  // answers before `deadline`.
  static TcpConnection connect(std::string_view host, std::uint16_t port, Deadline deadline);

  // Sends every byte or throws.
  void sendAll(std::string_view bytes, Deadline deadline);

  // Waits for at least one byte and returns how many were stored; 0 once the
  // peer has closed its side. Throws when the deadline passes first.
  std::size_t receiveSome(char* buffer, std::size_t size, Deadline deadline);

  // Stops sending; the peer then reads the end of the stream.
  void shutdownSend() noexcept;

  void close() noexcept;
  bool isOpen() const { return handle_ != kNone; }

 private:
  friend class TcpListener;
  static constexpr std::intptr_t kNone = -1;
  explicit TcpConnection(std::intptr_t handle) : handle_(handle) {}
  // The connect loop of both systems, over a System of their own calls
  // (platform/SocketCommon.h).
  template <typename System>
  static TcpConnection connectFirst(std::string_view host, std::uint16_t port, Deadline deadline);
  std::intptr_t handle_ = kNone;
};

// A listening socket on 127.0.0.1, for local servers (tests, demo services).
class TcpListener {
 public:
  // Port 0 picks a free port; port() then tells which.
  explicit TcpListener(std::uint16_t port = 0);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::uint16_t port() const { return port_; }

  // The next connection, or a closed one when none arrived before `deadline`.
  TcpConnection accept(Deadline deadline);

 private:
  std::intptr_t handle_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tw::platform
