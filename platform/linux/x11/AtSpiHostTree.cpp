/*
 * Resolves each node id by asking the shown windows' accessible trees in turn, and builds the
 * answer from the tree that knows it. The root id is the application itself and is answered here,
 * with the windows' root nodes as its children. Every other question, action or focus request goes
 * through windowOf first.
 */
#include "platform/linux/x11/AtSpiHostTree.h"

#include "platform/linux/x11/AtSpiMapping.h"
#include "platform/linux/x11/X11UiHost.h"
#include "platform/linux/x11/X11Window.h"

namespace tw::platform::x11::atspi {

namespace {

// Null for a hidden window, a tooltip or a window without an event receiver, so these never show
// up in the tree and their ids are not found.
AccessibleTree* treeOf(const X11Window* window) {
  if (!window->visible() || window->kind() == X11Window::Kind::Tooltip || !window->events())
    return nullptr;
  return window->events()->accessibleTree();
}

}  // namespace

HostTree::HostTree(X11UiHost& host, std::string applicationName)
    : host_(host), applicationName_(std::move(applicationName)) {}

X11Window* HostTree::windowOf(uint32_t id) const {
  // An id above INT32_MAX would turn negative in the cast to AccessibleId below.
  if (id == kRootId || id > INT32_MAX) return nullptr;
  for (const auto& [xid, window] : host_.windows()) {
    AccessibleTree* tree = treeOf(window);
    if (tree && tree->describe(static_cast<AccessibleId>(id))) return window;
  }
  return nullptr;
}

uint32_t HostTree::rootOf(const X11Window& window) const {
  AccessibleTree* tree = treeOf(&window);
  const AccessibleId root = tree ? tree->accessibleRoot() : 0;
  return root > 0 ? static_cast<uint32_t>(root) : 0;
}

std::optional<Node> HostTree::node(uint32_t id) {
  if (id == kRootId) {
    Node node;
    node.role = kRoleApplication;
    node.name = applicationName_;
    for (const auto& [xid, window] : host_.windows())
      if (AccessibleTree* tree = treeOf(window))
        if (const AccessibleId root = tree->accessibleRoot(); root > 0)
          node.children.push_back(static_cast<uint32_t>(root));
    return node;
  }
  X11Window* window = windowOf(id);
  if (!window) return std::nullopt;
  // Dereferenced without a test because windowOf returns just windows for which treeOf gave a
  // tree; doAction and grabFocus rely on the same rule.
  AccessibleTree& tree = *treeOf(window);
  const auto aid = static_cast<AccessibleId>(id);
  const auto description = tree.describe(aid);
  if (!description) return std::nullopt;
  Node node = nodeOf(*description, window->position());
  const AccessibleId parent = tree.accessibleParent(aid);
  // A node without a parent in its window's tree is that window's top, and hangs under the
  // application, matching the children listed for kRootId.
  node.parent = parent > 0 ? static_cast<uint32_t>(parent) : kRootId;
  // The window with the keyboard focus is the active one, where a screen
  // reader looks for the focus.
  if (node.parent == kRootId && host_.focusedWindow() == window->id())
    node.states.add(kStateActive);
  for (AccessibleId child : tree.accessibleChildren(aid))
    if (child > 0) node.children.push_back(static_cast<uint32_t>(child));
  return node;
}

bool HostTree::doAction(uint32_t id, int index) {
  X11Window* window = windowOf(id);
  // Index 0 is the one action there can be, as actionsOf names at most one for a node.
  return window && index == 0 && treeOf(window)->doAccessibleAction(static_cast<AccessibleId>(id));
}

bool HostTree::grabFocus(uint32_t id) {
  X11Window* window = windowOf(id);
  return window && treeOf(window)->focusAccessible(static_cast<AccessibleId>(id));
}

bool HostTree::setValue(uint32_t, double) {
  // The description offers no way to set a value; the keys do it.
  return false;
}

}  // namespace tw::platform::x11::atspi
