/*
 * Wires second starts of the program to the running widget: attach() watches the activation socket
 * in the host's loop, and each accepted knock ends in the host's forwardActivation().
 */
#include "platform/linux/wayland/WaylandDesktop.h"

#include "platform/linux/wayland/WaylandUiHost.h"
#include "platform/linux/wayland/WaylandWindow.h"

namespace tw::platform::wayland {

WaylandDesktop::~WaylandDesktop() {
  // The watch goes first, since its callback uses listener_, which is destroyed after this body;
  // the host must still be alive here.
  if (host_ && listener_ && listener_->fd() >= 0) host_->unwatchFd(listener_->fd());
}

void WaylandDesktop::attach(WaylandUiHost& host) {
  host_ = &host;
  listener_ = std::make_unique<linux_session::ActivationListener>(activationKey_);
  if (listener_->fd() < 0) return;
  host.watchFd(listener_->fd(),
               [this] { listener_->acceptAll([this] { host_->forwardActivation(); }); });
}

bool WaylandDesktop::activateRunningCopy(const std::u32string& title) {
  // The first copy may be the X11 program (under XWayland): its selection then.
  return linux_session::knockOnRunningCopy(activationKey_) || files_.activateRunningCopy(title);
}

bool WaylandDesktop::activateWindow(HostWindow& window) {
  auto& w = static_cast<WaylandWindow&>(window);
  w.show();
  w.bringToFront();
  return true;
}

}  // namespace tw::platform::wayland
