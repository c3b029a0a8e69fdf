#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "platform/Accessibility.h"
#include "platform/win32/AccessibleLibraries.h"

namespace tw::platform::win32 {

// What the COM objects handed to clients hold of their window: the window
// may go while a client still holds them, and then they answer nothing.
struct AccessibleLink {
  HWND hwnd = nullptr;
  WindowEvents* events = nullptr;
  AccessibleTree* tree() const { return events ? events->accessibleTree() : nullptr; }
};

// A window's answers to assistive clients, made on the first WM_GETOBJECT:
// OBJID_CLIENT gets an IAccessible tree (MSAA), UiaRootObjectId a UI
// Automation provider over the same nodes. Objects are made per question and
// name their node by id only.
class WindowAccessibility {
 public:
  WindowAccessibility(HWND hwnd, WindowEvents& events);
  ~WindowAccessibility();
  WindowAccessibility(const WindowAccessibility&) = delete;
  WindowAccessibility& operator=(const WindowAccessibility&) = delete;

  // The answer to WM_GETOBJECT, or nothing for the system's default.
  std::optional<LRESULT> getObject(WPARAM wParam, LPARAM lParam);
  // UI Automation's side of an event (WinEvents are the window's own).
  void raiseAutomationEvent(AccessibleEvent event, AccessibleId node);

 private:
  std::shared_ptr<AccessibleLink> link_;
  bool automationServed_ = false;
};

// WinEvents of a node: NotifyWinEvent lives in user32 and costs nothing when
// no client listens, so it needs no client to have asked first.
void notifyWinEvent(HWND hwnd, AccessibleTree& tree, AccessibleEvent event, AccessibleId node);

// MSAA's child id of a node: CHILDID_SELF for the window, otherwise the
// negated id (positive child ids are indexes among an object's children).
LONG msaaChildId(AccessibleTree& tree, AccessibleId node);

// The node next to `node` in the tree, or 0.
enum class Neighbour { Parent, Next, Previous, FirstChild, LastChild };
AccessibleId neighbour(AccessibleTree& tree, AccessibleId node, Neighbour which);

// Makes the objects (Win32Msaa.cpp, Win32Automation.cpp); each comes with one reference.
IAccessible* makeMsaaNode(std::shared_ptr<AccessibleLink> link, AccessibleId id);
IRawElementProviderSimple* makeAutomationNode(std::shared_ptr<AccessibleLink> link,
                                              AccessibleId id);

}  // namespace tw::platform::win32
