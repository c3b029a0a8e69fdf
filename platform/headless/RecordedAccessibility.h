#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"

namespace tw::platform::headless {

// The headless host's assistive client: it reads a window's accessible tree
// the way a screen reader would (root first, children in order) and keeps
// what it read, so tests compare it like any other output.
struct RecordedNode {
  int depth = 0;  // 0 for the window itself
  AccessibleId id = 0;
  AccessibleDescription description;
};

struct RecordedEvent {
  AccessibleEvent event;
  AccessibleId node;
  friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

std::vector<RecordedNode> recordTree(AccessibleTree& tree);

// English names as the tests spell them: "PushButton", "Focus", "checked".
std::string_view roleName(AccessibleRole role);
std::string_view eventName(AccessibleEvent event);

// One line a node: two spaces of indent a level, the role, the name in UTF-8
// in quotes, then "= value" and the states in brackets when there are any:
//   Window "岚鹊 - 天气预报"
//     PushButton "刷新" [focusable offscreen]
std::string formatTree(const std::vector<RecordedNode>& nodes);

}  // namespace tw::platform::headless
