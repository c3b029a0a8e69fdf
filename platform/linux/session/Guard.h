#pragma once

#include <cstdio>
#include <exception>
#include <functional>

namespace tw::platform::linux_session {

// Runs a handler of the program's from the event loop: an error that escapes
// it goes to `onError` (the program's error box), or to standard error when
// there is none; nothing escapes into the loop.
inline void guard(const std::function<void()>& action,
                  const std::function<void(const std::exception&)>& onError) {
  try {
    action();
  } catch (const std::exception& e) {
    if (onError) {
      try {
        onError(e);
      } catch (...) {
      }
    } else {
      std::fprintf(stderr, "tolvane-weather: %s\n", e.what());
    }
  } catch (...) {
    std::fprintf(stderr, "tolvane-weather: unknown error\n");
  }
}

}  // namespace tw::platform::linux_session
