#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/x11/AtSpiTree.h"

struct DBusConnection;
struct DBusMessage;

namespace tw::platform::x11 {

class X11UiHost;

namespace atspi {

class Exporter;

// The program's place on the accessibility bus. At rest it holds one
// session-bus connection that listens to org.a11y.Status; only while
// IsEnabled (or ScreenReaderEnabled) holds does it connect to the
// accessibility bus, export the tree and embed it with the registry. Off
// again, it lets that connection go. Everything runs on the user-interface
// thread: the bus connections are descriptors of the host's loop and no
// call waits for an answer, except the accessibility bus's greeting.
class Bridge {
 public:
  Bridge(X11UiHost& host, Tree& tree);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Starts listening on the session bus, when there is one. Without one
  // (no DBUS_SESSION_BUS_ADDRESS and no $XDG_RUNTIME_DIR/bus) nothing is
  // started: libdbus would otherwise launch a bus of its own.
  void start();

  bool exporting() const { return exporter_ != nullptr; }
  bool embedded() const { return embedded_; }

  // What a window's tree reports, sent as AT-SPI events; dropped while
  // nothing is exported.
  void accessibleEvent(AccessibleEvent event, uint32_t id);
  // A window (any key naming it) shown with the tree rooted at `root`, or
  // gone when `root` is 0: the application gains or loses that child.
  void windowShown(const void* window, uint32_t root);
  // A window (its tree's root) took or lost the keyboard focus: a screen
  // reader says the window's name when one becomes active.
  void windowActivated(uint32_t root, bool active);
  // The windows shown when exporting starts, with their tree's root, so
  // their unmapping later is told too.
  using ShownWindows = std::function<std::vector<std::pair<const void*, uint32_t>>()>;
  void setShownWindows(ShownWindows shown) { shownWindows_ = std::move(shown); }

 private:
  void readSession();
  void readAccessibility();
  void onSessionMessage(DBusMessage* message);
  void onAccessibilityMessage(DBusMessage* message);
  void askStatus();
  void statusChanged(bool enabled);
  void connectAccessibility(const std::string& address);
  void disconnectAccessibility();
  void flushEvents();
  uint32_t sendCall(DBusConnection* connection, DBusMessage* call);

  X11UiHost& host_;
  Tree& tree_;
  DBusConnection* session_ = nullptr;
  DBusConnection* bus_ = nullptr;
  std::unique_ptr<Exporter> exporter_;
  bool isEnabled_ = false;
  bool screenReader_ = false;
  bool wanted_ = false;
  bool embedded_ = false;
  bool drainPosted_ = false;
  uint32_t enabledCall_ = 0;
  uint32_t readerCall_ = 0;
  uint32_t addressCall_ = 0;
  uint32_t embedCall_ = 0;
  std::map<const void*, uint32_t> windowRoots_;  // shown while exporting
  ShownWindows shownWindows_;
};

}  // namespace atspi
}  // namespace tw::platform::x11
