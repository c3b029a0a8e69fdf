/*
 * Answers WM_GETOBJECT for a window and turns tree events into WinEvents. getObject reaches the
 * tree through the shared link, wraps the root node in an MSAA or UI Automation object, and
 * returns the value the library makes for that object. The nodes hold the same link, so clearing
 * it in the destructor cuts them all off at once. An empty answer, given when the tree or library
 * is absent or the object id is another one, leaves the message to the system.
 */
#include "platform/win32/Win32Accessible.h"

namespace tw::platform::win32 {

WindowAccessibility::WindowAccessibility(HWND hwnd, WindowEvents& events)
    : link_(std::make_shared<AccessibleLink>(AccessibleLink{hwnd, &events})) {}

WindowAccessibility::~WindowAccessibility() {
  // Objects a client still holds answer nothing from now on.
  link_->events = nullptr;
  link_->hwnd = nullptr;
}

std::optional<LRESULT> WindowAccessibility::getObject(WPARAM wParam, LPARAM lParam) {
  AccessibleTree* tree = link_->tree();
  if (!tree) return std::nullopt;
  // The object id is a 32-bit value, whatever the width of lParam.
  const auto object = static_cast<LONG>(static_cast<DWORD>(lParam));
  if (object == OBJID_CLIENT) {
    const AccessibleLibraries& libs = AccessibleLibraries::load();
    if (!libs.msaa()) return std::nullopt;
    IAccessible* root = makeMsaaNode(link_, tree->accessibleRoot());
    const LRESULT result = libs.LresultFromObject(__uuidof(IAccessible), wParam, root);
    // The object was made with one reference, which belongs to this method. The library takes its
    // own for the client, so the object can outlive this call.
    root->Release();
    return result;
  }
  if (object == kUiaRootObjectId) {
    const AccessibleLibraries& libs = AccessibleLibraries::load();
    if (!libs.uia()) return std::nullopt;
    IRawElementProviderSimple* root = makeAutomationNode(link_, tree->accessibleRoot());
    const LRESULT result = libs.UiaReturnRawElementProvider(link_->hwnd, wParam, lParam, root);
    root->Release();
    // raiseAutomationEvent does nothing until this is set, so no provider is made for an event
    // before a client has asked for the root.
    automationServed_ = true;
    return result;
  }
  return std::nullopt;
}

AccessibleId neighbour(AccessibleTree& tree, AccessibleId node, Neighbour which) {
  if (which == Neighbour::Parent) return tree.accessibleParent(node);
  if (which == Neighbour::FirstChild || which == Neighbour::LastChild) {
    auto kids = tree.accessibleChildren(node);
    if (kids.empty()) return 0;
    return which == Neighbour::FirstChild ? kids.front() : kids.back();
  }
  const AccessibleId parent = tree.accessibleParent(node);
  if (!parent) return 0;
  auto kids = tree.accessibleChildren(parent);
  for (size_t i = 0; i < kids.size(); ++i) {
    // With children 5, 7 and 9, Next of 7 is 9, Next of 9 is 0 and Previous of 5 is 0. A node its
    // parent does not list also ends at 0.
    if (kids[i] != node) continue;
    if (which == Neighbour::Next) return i + 1 < kids.size() ? kids[i + 1] : 0;
    return i > 0 ? kids[i - 1] : 0;
  }
  return 0;
}

LONG msaaChildId(AccessibleTree& tree, AccessibleId node) {
  // Node 12 goes out as -12, and MsaaNode::resolve negates it back when the client asks about it.
  return node == tree.accessibleRoot() ? CHILDID_SELF : -node;
}

void notifyWinEvent(HWND hwnd, AccessibleTree& tree, AccessibleEvent event, AccessibleId node) {
  DWORD winEvent = 0;
  switch (event) {
    case AccessibleEvent::Focus:
      winEvent = EVENT_OBJECT_FOCUS;
      break;
    case AccessibleEvent::NameChange:
      winEvent = EVENT_OBJECT_NAMECHANGE;
      break;
    case AccessibleEvent::ValueChange:
      winEvent = EVENT_OBJECT_VALUECHANGE;
      break;
    case AccessibleEvent::StateChange:
      winEvent = EVENT_OBJECT_STATECHANGE;
      break;
    case AccessibleEvent::Show:
    case AccessibleEvent::Hide: {
      const bool shown = event == AccessibleEvent::Show;
      winEvent = shown ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE;
      // A context menu's window is told as a menu popup, which screen
      // readers announce as a menu and follow into its items.
      if (node == tree.accessibleRoot()) {
        if (auto d = tree.describe(node); d && d->role == AccessibleRole::Menu)
          winEvent = shown ? EVENT_SYSTEM_MENUPOPUPSTART : EVENT_SYSTEM_MENUPOPUPEND;
      }
      break;
    }
    case AccessibleEvent::Alert:
      winEvent = EVENT_SYSTEM_ALERT;
      break;
    case AccessibleEvent::LiveRegionChange:
      winEvent = kEventObjectLiveRegionChanged;
      break;
  }
  NotifyWinEvent(winEvent, hwnd, OBJID_CLIENT, msaaChildId(tree, node));
}

}  // namespace tw::platform::win32
