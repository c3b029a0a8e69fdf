#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Accessibility.h"
#include "platform/linux/x11/AtSpiTree.h"

namespace tw::platform::x11 {

class X11UiHost;
class X11Window;

namespace atspi {

// The program's windows as one AT-SPI tree: the application at the root,
// each shown window's accessible tree below it. Node numbers are the
// description's own ids, which are unique in the program and never reused.
// Nothing is kept: every answer asks the windows' trees afresh.
class HostTree final : public Tree {
 public:
  HostTree(X11UiHost& host, std::string applicationName);

  std::optional<Node> node(uint32_t id) override;
  bool doAction(uint32_t id, int index) override;
  bool grabFocus(uint32_t id) override;
  bool setValue(uint32_t id, double value) override;

  // The window whose tree holds `id` (shown, with a tree), or null.
  X11Window* windowOf(uint32_t id) const;
  // The root node of a shown window's tree; 0 when it has none.
  uint32_t rootOf(const X11Window& window) const;

 private:
  X11UiHost& host_;
  std::string applicationName_;
};

}  // namespace atspi
}  // namespace tw::platform::x11
