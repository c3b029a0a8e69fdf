#pragma once

#include <functional>
#include <string>

namespace tw::platform::linux_session {

// How a second start of the program brings the first copy forward whatever
// the display protocol: the first copy listens on an abstract Unix socket
// named after the user and the data folder (no file to leave behind), the
// second connects and is gone. Only a peer of the same user counts. A
// connection is all it takes: the first copy reacts within one pass of its
// loop, and the second shows nothing.
class ActivationListener {
 public:
  // `key`: what tells one program's copies from another's (the data folder).
  explicit ActivationListener(const std::string& key);
  ~ActivationListener();
  ActivationListener(const ActivationListener&) = delete;
  ActivationListener& operator=(const ActivationListener&) = delete;

  // -1 when the socket could not be made (another listener holds the name).
  int fd() const { return fd_; }
  // Takes every waiting connection; `onActivate` once for each from the same user.
  void acceptAll(const std::function<void()>& onActivate);

 private:
  int fd_ = -1;
};

// The second copy's side: true when a first copy listens for `key` and took the knock.
bool knockOnRunningCopy(const std::string& key);

}  // namespace tw::platform::linux_session
