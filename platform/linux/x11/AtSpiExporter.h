#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/x11/AtSpiTree.h"

struct DBusConnection;
struct DBusMessage;

namespace tw::platform::x11::atspi {

// Answers the AT-SPI2 interfaces of a tree's nodes on one D-Bus connection:
// Accessible (and Application on the root), Component, Action, Value,
// Properties, and Cache.GetItems; and sends the events the tree reports.
// It keeps no copy of the tree: each answer reads the nodes it needs.
class Exporter {
 public:
  // `connection` stays the caller's and outlives the exporter.
  Exporter(DBusConnection* connection, Tree& tree, std::string toolkitName);

  // Answers `message` when it is a method call on one of our paths; false
  // when it is not ours (the caller then answers or drops it).
  bool handle(DBusMessage* message);

  // The registry's root, the application's parent, as Socket.Embed returned it.
  void setSocket(std::string bus, std::string path) {
    socketBus_ = std::move(bus);
    socketPath_ = std::move(path);
  }

  // ---- events (org.a11y.atspi.Event.Object), sent at once
  void nameChanged(uint32_t id);
  void valueChanged(uint32_t id);
  void stateChanged(uint32_t id, State state, bool on);
  // A child came (`added`) or went under `parent`.
  void childrenChanged(uint32_t parent, uint32_t child, bool added);
  // org.a11y.atspi.Event.Window: Activate or Deactivate of a window's node.
  void windowEvent(uint32_t id, const char* member);

 private:
  struct Call;
  bool accessible(Call& call, const Node& node);
  bool application(Call& call);
  bool component(Call& call, const Node& node);
  bool action(Call& call, const Node& node);
  bool value(Call& call, const Node& node);
  bool properties(Call& call, const Node& node);
  bool cache(Call& call);
  Rect windowOf(uint32_t id, const Node& node);
  uint32_t accessibleAt(uint32_t id, int x, int y);
  std::vector<std::string> interfacesOf(uint32_t id, const Node& node) const;

  DBusConnection* connection_;
  Tree& tree_;
  std::string toolkitName_;
  std::string unique_;
  std::string socketBus_;
  std::string socketPath_ = kNullPath;
  int32_t applicationId_ = 0;
};

}  // namespace tw::platform::x11::atspi
