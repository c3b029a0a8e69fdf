#include "platform/linux/x11/AtSpiHostTree.h"

#include "platform/linux/x11/X11UiHost.h"
#include "platform/linux/x11/X11Window.h"

namespace tw::platform::x11::atspi {

namespace {

bool exported(const X11Window* window) {
  return window->visible() &&
         (window->kind() == X11Window::Kind::Widget || window->kind() == X11Window::Kind::Dialog);
}

Rect screenBounds(const X11Window& window) {
  const Point at = window.position();
  const Size size = window.size();
  return {at.x, at.y, at.x + size.width, at.y + size.height};
}

}  // namespace

HostTree::HostTree(X11UiHost& host, std::string applicationName)
    : host_(host), applicationName_(std::move(applicationName)) {}

X11Window* HostTree::windowOfNode(uint32_t id) const {
  auto it = host_.windows().find(id);
  return it != host_.windows().end() && exported(it->second) ? it->second : nullptr;
}

uint32_t HostTree::windowNode(X11Window* window) { return window->id(); }

std::optional<Node> HostTree::node(uint32_t id) {
  Node node;
  if (id == kRootId) {
    node.role = kRoleApplication;
    node.name = applicationName_;
    for (const auto& [xid, window] : host_.windows())
      if (exported(window)) node.children.push_back(windowNode(window));
    return node;
  }
  X11Window* window = windowOfNode(id);
  if (!window) return std::nullopt;
  node.role = window->kind() == X11Window::Kind::Dialog ? kRoleDialog : kRoleWindow;
  node.name = window->kind() == X11Window::Kind::Widget ? applicationName_ : "";
  node.bounds = screenBounds(*window);
  node.states.add(kStateEnabled).add(kStateSensitive).add(kStateShowing).add(kStateVisible);
  return node;
}

bool HostTree::doAction(uint32_t, int) { return false; }

bool HostTree::grabFocus(uint32_t) { return false; }

bool HostTree::setValue(uint32_t, double) { return false; }

}  // namespace tw::platform::x11::atspi
