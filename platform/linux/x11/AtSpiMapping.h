#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/x11/AtSpiTree.h"

// The platform-free accessible description in AT-SPI's terms.
namespace tw::platform::x11::atspi {

// The description's role, states and action in AT-SPI's terms.
uint32_t roleOf(AccessibleRole role);
StateSet statesOf(const AccessibleDescription& description);
std::vector<std::string> actionsOf(AccessibleAction action);
// A described node as AT-SPI reads it; `origin` is its window's place on
// the screen, and the description's GBK texts become UTF-8.
Node nodeOf(const AccessibleDescription& description, Point origin);

}  // namespace tw::platform::x11::atspi
