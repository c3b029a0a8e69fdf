#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UiHost.h"

// The AT-SPI2 protocol's numbers and names that the X11 host speaks: roles,
// states, object paths and the text rule of the bus. Nothing here touches
// D-Bus, so the translation is tested without a bus.
namespace tw::platform::x11::atspi {

// AtspiRole values (atspi-constants.h); only those our windows use.
enum Role : uint32_t {
  kRoleInvalid = 0,
  kRoleAlert = 2,
  kRoleCheckBox = 7,
  kRoleComboBox = 11,
  kRoleDialog = 16,
  kRoleFrame = 23,
  kRoleImage = 27,
  kRoleLabel = 29,
  kRoleList = 31,
  kRoleListItem = 32,
  kRoleMenu = 33,
  kRoleMenuItem = 35,
  kRolePanel = 39,
  kRolePushButton = 43,
  kRoleRadioButton = 44,
  kRoleSpinButton = 52,
  kRoleText = 61,
  kRoleToolBar = 63,
  kRoleWindow = 69,
  kRoleApplication = 75,
  kRoleLink = 88,
  kRoleListBox = 98,
  kRoleGrouping = 99,
  kRoleStatic = 116,
};

// AtspiStateType bit numbers.
enum State : uint32_t {
  kStateActive = 1,
  kStateChecked = 4,
  kStateCollapsed = 5,
  kStateEnabled = 8,
  kStateExpandable = 9,
  kStateExpanded = 10,
  kStateFocusable = 11,
  kStateFocused = 12,
  kStateModal = 16,
  kStateSelectable = 22,
  kStateSelected = 23,
  kStateSensitive = 24,
  kStateShowing = 25,
  kStateSingleLine = 26,
  kStateVisible = 30,
  kStateIsDefault = 39,
  kStateCheckable = 41,
  kStateHasPopup = 42,
  kStateReadOnly = 43,
};

// A set of states as the protocol carries it (au): bit n of word n / 32.
class StateSet {
 public:
  StateSet& add(State s) {
    bits_ |= uint64_t{1} << s;
    return *this;
  }
  bool has(State s) const { return (bits_ >> s) & 1; }
  std::vector<uint32_t> words() const {
    return {static_cast<uint32_t>(bits_), static_cast<uint32_t>(bits_ >> 32)};
  }
  friend bool operator==(StateSet, StateSet) = default;

 private:
  uint64_t bits_ = 0;
};

// Paths of the objects we export. The application is the root; every other
// node has a number that stays its own while it lives.
inline constexpr char kPathPrefix[] = "/org/a11y/atspi/accessible/";
inline constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
inline constexpr char kNullPath[] = "/org/a11y/atspi/null";
inline constexpr char kCachePath[] = "/org/a11y/atspi/cache";
inline constexpr uint32_t kRootId = 0;

std::string objectPath(uint32_t id);
// The node a path names: the root's id for the root path; nothing for a
// path that is not ours (another prefix, a number with signs, leading
// zeros, trailing text or out of range).
std::optional<uint32_t> nodeOfPath(std::string_view path);

// The role's name as toolkits spell it for GetRoleName.
std::string_view roleName(uint32_t role);

// `text` made safe for a D-Bus string: libdbus ends the process on a string
// that is not UTF-8, so broken sequences, surrogates and NUL become U+FFFD.
std::string busText(std::string_view text);

// The AT-SPI coordinate kinds of Component.
enum class CoordType : uint32_t { Screen = 0, Window = 1, Parent = 2 };
// `bounds` (screen pixels) as x, y, width, height in the frame of `kind`,
// given the node's window and parent bounds (screen pixels too). An unknown
// kind counts as the screen.
std::vector<int32_t> extentsIn(const Rect& bounds, uint32_t kind, const Rect& window,
                               const Rect& parent);

}  // namespace tw::platform::x11::atspi
