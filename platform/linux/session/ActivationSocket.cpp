#include "platform/linux/session/ActivationSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tw::platform::linux_session {

namespace {

// The abstract name: the user id and a hash of the key, never the key
// itself (a path may be longer than an address holds).
sockaddr_un address(const std::string& key, socklen_t& length) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  const std::string name =
      "tolvane-weather/activate/" + std::to_string(getuid()) + "/" + std::to_string(hash);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace.
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

bool sameUser(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

}  // namespace

ActivationListener::ActivationListener(const std::string& key) {
  socklen_t length = 0;
  const sockaddr_un a = address(key, length);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return;
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&a), length) != 0 || listen(fd_, 8) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

ActivationListener::~ActivationListener() {
  if (fd_ >= 0) close(fd_);
}

void ActivationListener::acceptAll(const std::function<void()>& onActivate) {
  for (;;) {
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) return;
    const bool ours = sameUser(connection);
    close(connection);
    if (ours && onActivate) onActivate();
  }
}

bool knockOnRunningCopy(const std::string& key) {
  socklen_t length = 0;
  const sockaddr_un a = address(key, length);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool reached = connect(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0;
  close(fd);
  return reached;
}

}  // namespace tw::platform::linux_session
