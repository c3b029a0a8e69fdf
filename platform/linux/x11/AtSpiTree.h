#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "platform/linux/x11/AtSpiTypes.h"

namespace tw::platform::x11::atspi {

// One node as AT-SPI sees it, read afresh for every question: nothing of the
// tree is kept between calls, so an idle widget holds no copy of it.
struct Node {
  uint32_t role = kRoleInvalid;
  std::string name;  // UTF-8
  std::string description;
  std::string accessibleId;  // stable across runs (the element's form name)
  bool live = false;         // a polite live region
  StateSet states;
  Rect bounds;  // screen pixels
  uint32_t parent = kRootId;
  std::vector<uint32_t> children;
  // Action names; the first is the default action.
  std::vector<std::string> actions;
  struct Value {
    double current = 0, minimum = 0, maximum = 0, step = 1;
    std::string text;
  };
  std::optional<Value> value;
};

// What the exporter reads and asks. Ids are stable while a node lives; the
// root (kRootId) is the application, its children the program's windows.
// Called on the user-interface thread only.
class Tree {
 public:
  virtual ~Tree() = default;
  virtual std::optional<Node> node(uint32_t id) = 0;
  // The default action and the others; false when the node has no such action.
  // Runs later on the user-interface thread: an action may open a modal
  // dialog, and the caller must have its answer first.
  virtual bool doAction(uint32_t id, int index) = 0;
  virtual bool grabFocus(uint32_t id) = 0;
  virtual bool setValue(uint32_t id, double value) = 0;
};

}  // namespace tw::platform::x11::atspi
