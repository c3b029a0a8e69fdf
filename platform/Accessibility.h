#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/UiHost.h"

namespace tw::platform {

// What assistive technology is told about the program's windows, in terms of
// no platform at all: the scene answers it, and each host translates it into
// what its system speaks (MSAA and UI Automation, AT-SPI2, a recorded tree).
// The types live here, below the scene, because the hosts consume them and
// the layers only point down.

enum class AccessibleRole : std::uint8_t {
  None,  // answers nothing: decorative, or a mere container of parts
  Window,
  Dialog,
  Alert,
  Grouping,
  StaticText,
  PushButton,
  CheckBox,
  RadioButton,
  ComboBox,
  List,
  ListItem,
  SpinButton,
  Link,
  Menu,      // a context menu's window
  MenuItem,  // a row of a menu
};

// State bits of a node.
namespace accessible_state {
inline constexpr std::uint32_t Focusable = 1u << 0;
inline constexpr std::uint32_t Focused = 1u << 1;
inline constexpr std::uint32_t Checked = 1u << 2;
inline constexpr std::uint32_t Unavailable = 1u << 3;  // disabled
// Not drawn now (the widget's faded-out strip), yet it acts when asked.
inline constexpr std::uint32_t Offscreen = 1u << 4;
inline constexpr std::uint32_t Expanded = 1u << 5;
inline constexpr std::uint32_t Collapsed = 1u << 6;
inline constexpr std::uint32_t Selected = 1u << 7;
inline constexpr std::uint32_t Selectable = 1u << 8;
inline constexpr std::uint32_t HasPopup = 1u << 9;
inline constexpr std::uint32_t Linked = 1u << 10;
}  // namespace accessible_state

// The one thing a node does when asked; hosts word it in their own language.
enum class AccessibleAction : std::uint8_t {
  None,
  Press,   // a push button, a link
  Toggle,  // a check box
  Check,   // a radio button: checks it, never unchecks
  Open,    // a drop-down: opens the list, or closes it when open
  Select,  // an item of an open list or menu: takes it
};

// A whole-number range (the number box).
struct AccessibleRange {
  int minimum = 0;
  int maximum = 0;
  int current = 0;
  friend bool operator==(const AccessibleRange&, const AccessibleRange&) = default;
};

struct AccessibleDescription {
  AccessibleRole role = AccessibleRole::None;
  // GBK, exactly the text the screen shows; hosts convert (UTF-16, UTF-8).
  std::string name;
  // GBK: a drop-down's shown text, a number box's text; empty when none.
  std::string value;
  std::uint32_t states = 0;
  // Client device pixels of the node's window: hosts add the window's origin.
  Rect bounds;
  AccessibleAction action = AccessibleAction::None;
  std::optional<AccessibleRange> range;
  // The element's form name (ASCII), stable across runs: UIA's AutomationId.
  std::string automationId;
  // Changes of the name are announced politely (a live region).
  bool live = false;

  bool has(std::uint32_t state) const { return (states & state) != 0; }
};

// A node's identity: positive, unique in the program and never reused, so a
// client holding one after its element is gone finds nothing rather than
// another node. 0 is no node.
using AccessibleId = std::int32_t;

enum class AccessibleEvent : std::uint8_t {
  Focus,
  NameChange,
  ValueChange,
  StateChange,
  Show,
  Hide,
  Alert,             // speak now: a new warning, an error
  LiveRegionChange,  // a live node's name changed because the user asked
};

// A window's tree as a host asks for it. Every call is made on the
// user-interface thread; an id that is gone (or hidden) answers nothing.
class AccessibleTree {
 public:
  virtual ~AccessibleTree() = default;
  // The window itself: role Window, Dialog or List, named with its title.
  virtual AccessibleId accessibleRoot() = 0;
  virtual std::optional<AccessibleDescription> describe(AccessibleId id) = 0;
  // The nearest ancestor that answers a description; 0 for the root.
  virtual AccessibleId accessibleParent(AccessibleId id) = 0;
  virtual std::vector<AccessibleId> accessibleChildren(AccessibleId id) = 0;
  // The deepest node at a point of the client area (device pixels); 0 outside.
  virtual AccessibleId accessibleAt(Point client) = 0;
  // The node with the keyboard focus, or 0 when none of the window has it.
  virtual AccessibleId accessibleFocus() = 0;
  // Runs the node's action soon (after the caller's call returns: an action
  // may open a modal dialog); false when it has none or is unavailable.
  virtual bool doAccessibleAction(AccessibleId id) = 0;
  // Gives the node the keyboard focus; false when it cannot take it.
  virtual bool focusAccessible(AccessibleId id) = 0;
};

}  // namespace tw::platform
