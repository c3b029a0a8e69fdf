#pragma once

// What the Linux and Windows sockets share: name resolution and the connect
// loop, written once over the few calls in which BSD sockets and Winsock
// differ. Each Socket.cpp gives those calls as a `System` of static functions:
//
//   static void start();                              before the first call
//   static std::intptr_t open();                      a non-blocking stream socket, or throws
//   static int startConnect(std::intptr_t, const sockaddr_in&);
//                                                     0, kPending or the error code
//   static bool waitConnected(std::intptr_t, Deadline);  false at the deadline
//   static int pendingError(std::intptr_t);           the finished connect's error code
//   static void noDelay(std::intptr_t);
//   static std::string text(int code);                an error code in words
//   static std::string resolveText(int code);         a getaddrinfo code in words

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Socket.h"

namespace tw::platform {

namespace detail {

// A connect under way on a non-blocking socket.
inline constexpr int kPending = -1;

// The IPv4 addresses of `host`, each with `port`; throws when there are none.
template <typename System>
std::vector<sockaddr_in> resolve(std::string_view host, std::uint16_t port) {
  System::start();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string name(host);
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0 || list == nullptr)
    throw NetworkError("Cannot resolve host \"" + name + "\": " + System::resolveText(rc));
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

}  // namespace detail

// Each address in turn until one accepts: an address that refuses passes the
// turn to the next, but the deadline is one for all of them, so a host whose
// first address swallows packets ends the attempt rather than stretching it.
template <typename System>
TcpConnection TcpConnection::connectFirst(std::string_view host, std::uint16_t port,
                                          Deadline deadline) {
  std::string lastFailure;
  for (const sockaddr_in& address : detail::resolve<System>(host, port)) {
    TcpConnection connection(System::open());
    int code = System::startConnect(connection.handle_, address);
    if (code == detail::kPending) {
      if (!System::waitConnected(connection.handle_, deadline))
        throw NetworkTimeout("Connection to " + std::string(host) + " timed out");
      code = System::pendingError(connection.handle_);
    }
    if (code != 0) {
      lastFailure = System::text(code);
      continue;
    }
    // Requests are written whole, then read: no reason to wait for more bytes.
    System::noDelay(connection.handle_);
    return connection;
  }
  throw NetworkError("Cannot connect to " + std::string(host) + ": " + lastFailure);
}

}  // namespace tw::platform
