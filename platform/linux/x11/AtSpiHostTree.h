#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/x11/AtSpiTree.h"

namespace tw::platform::x11 {

class X11UiHost;
class X11Window;

namespace atspi {

// The program's windows as one AT-SPI tree: the application at the root,
// each shown window below it. Nothing is kept but the numbers given to the
// windows; every answer is read from the windows as they are.
class HostTree final : public Tree {
 public:
  HostTree(X11UiHost& host, std::string applicationName);

  std::optional<Node> node(uint32_t id) override;
  bool doAction(uint32_t id, int index) override;
  bool grabFocus(uint32_t id) override;
  bool setValue(uint32_t id, double value) override;

 private:
  X11Window* windowOfNode(uint32_t id) const;
  uint32_t windowNode(X11Window* window);

  X11UiHost& host_;
  std::string applicationName_;
};

}  // namespace atspi
}  // namespace tw::platform::x11
