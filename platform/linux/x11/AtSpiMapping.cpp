/*
 * Translates one platform-free description into the node that goes out on the bus. nodeOf is the
 * entry for a whole description and calls the others for role, states and action names. It sees a
 * single description and the window's position, so parent and children keep their defaults until
 * the caller fills them in.
 */
#include "platform/linux/x11/AtSpiMapping.h"

#include "platform/Gbk.h"
#include "platform/Utf8Encode.h"

namespace tw::platform::x11::atspi {

namespace {

// Goes by way of Unicode code points, since GBK bytes have no direct relation to UTF-8 ones.
std::string utf8(const std::string& gbk) { return encodeUtf8(gbkToUnicode(gbk)); }

}  // namespace

// The switch has no default, so a compiler with enum warnings on can point out a role added
// without a case; None falls out to kRoleInvalid.
uint32_t roleOf(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::Window:
      return kRoleWindow;
    case AccessibleRole::Dialog:
      return kRoleDialog;
    case AccessibleRole::Alert:
      return kRoleAlert;
    case AccessibleRole::Grouping:
      return kRoleGrouping;
    case AccessibleRole::StaticText:
      return kRoleLabel;
    case AccessibleRole::PushButton:
      return kRolePushButton;
    case AccessibleRole::CheckBox:
      return kRoleCheckBox;
    case AccessibleRole::RadioButton:
      return kRoleRadioButton;
    case AccessibleRole::ComboBox:
      return kRoleComboBox;
    case AccessibleRole::List:
      return kRoleList;
    case AccessibleRole::ListItem:
      return kRoleListItem;
    case AccessibleRole::SpinButton:
      return kRoleSpinButton;
    case AccessibleRole::Link:
      return kRoleLink;
    case AccessibleRole::Menu:
      return kRoleMenu;
    case AccessibleRole::MenuItem:
      return kRoleMenuItem;
    case AccessibleRole::None:
      break;
  }
  return kRoleInvalid;
}

StateSet statesOf(const AccessibleDescription& d) {
  namespace s = accessible_state;
  StateSet set;
  if (!d.has(s::Unavailable)) set.add(kStateEnabled).add(kStateSensitive);
  // A faded-out strip button still acts: it is there, only not drawn.
  set.add(kStateVisible);
  // Offscreen takes away showing but leaves visible, which is set for every node.
  if (!d.has(s::Offscreen)) set.add(kStateShowing);
  if (d.has(s::Focusable)) set.add(kStateFocusable);
  if (d.has(s::Focused)) set.add(kStateFocused);
  if (d.role == AccessibleRole::CheckBox || d.role == AccessibleRole::RadioButton)
    set.add(kStateCheckable);
  if (d.has(s::Checked)) set.add(kStateChecked);
  // Expandable comes with either flag; a node with neither is reported as one that cannot open or
  // close at all.
  if (d.has(s::Expanded)) set.add(kStateExpandable).add(kStateExpanded);
  if (d.has(s::Collapsed)) set.add(kStateExpandable).add(kStateCollapsed);
  if (d.has(s::Selectable)) set.add(kStateSelectable);
  if (d.has(s::Selected)) set.add(kStateSelected);
  if (d.has(s::HasPopup)) set.add(kStateHasPopup);
  if (d.role == AccessibleRole::StaticText) set.add(kStateReadOnly);
  return set;
}

std::vector<std::string> actionsOf(AccessibleAction action) {
  // The names GTK gives the same actions, which screen readers know.
  switch (action) {
    case AccessibleAction::Press:
      return {"click"};
    case AccessibleAction::Toggle:
      return {"toggle"};
    case AccessibleAction::Check:
      return {"click"};
    case AccessibleAction::Open:
      return {"press"};
    case AccessibleAction::Select:
      return {"activate"};
    case AccessibleAction::None:
      break;
  }
  // An empty list means the node has no action, not that its action lacks a name.
  return {};
}

Node nodeOf(const AccessibleDescription& d, Point origin) {
  Node node;
  node.role = roleOf(d.role);
  node.name = utf8(d.name);
  node.states = statesOf(d);
  // The description's bounds are relative to the window, the node's to the screen. With the window
  // at (100, 50), left 10, top 20, right 110, bottom 40 become 110, 70, 210, 90; the width stays
  // 100.
  node.bounds = {d.bounds.left + origin.x, d.bounds.top + origin.y, d.bounds.right + origin.x,
                 d.bounds.bottom + origin.y};
  node.actions = actionsOf(d.action);
  // Not taken through the GBK conversion as the name is: well-formed UTF-8 passes unchanged and
  // other bytes become U+FFFD.
  node.accessibleId = busText(d.automationId);
  node.live = d.live;
  // A node with a range carries its text inside the value and leaves the description empty; just a
  // node without one puts its text there. The step is fixed at 1.
  if (d.range) {
    node.value =
        Node::Value{static_cast<double>(d.range->current), static_cast<double>(d.range->minimum),
                    static_cast<double>(d.range->maximum), 1, utf8(d.value)};
  } else if (!d.value.empty()) {
    // A drop-down's shown text: AT-SPI has no text value without a number.
    node.description = utf8(d.value);
  }
  return node;
}

}  // namespace tw::platform::x11::atspi
