#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/WeakSelf.h"
#include "platform/UiHost.h"

namespace tw::scene {

// A timer on the user-interface thread, like the VCL's: it fires every
// `interval` milliseconds while it is enabled and has a handler. Enabling an
// enabled timer or giving it the interval it has changes nothing; a new
// interval starts the countdown afresh; an interval of 0 never fires. An error
// escaping the handler goes to the error box.
class Timer {
 public:
  explicit Timer(platform::UiHost& host, uint32_t intervalMs = 1000, bool enabled = true);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  uint32_t interval() const { return interval_; }
  void setInterval(uint32_t ms);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  void setOnTimer(std::function<void()> handler);
  // The window that owns the error box of the handler.
  void setErrorOwner(platform::HostWindow* owner) { owner_ = owner; }

  // A host timer is counting down.
  bool armed() const { return id_ != 0; }

 private:
  void update();
  void fire();

  platform::UiHost& host_;
  uint32_t interval_;
  bool enabled_;
  std::function<void()> onTimer_;
  platform::HostWindow* owner_ = nullptr;
  platform::UiHost::TimerId id_ = 0;
  core::WeakSelf<Timer> life_{this};
};

}  // namespace tw::scene
