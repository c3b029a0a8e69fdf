/*
 * Turns a live accessibility tree into a flat list and prints such a list as indented text that
 * tests can compare. recordTree stores parents before their children, each with its depth, so
 * formatTree can show the nesting without asking the tree again. Names and values stay GBK in the
 * records and become UTF-8 only when printed.
 */
#include "platform/headless/RecordedAccessibility.h"

#include "platform/Gbk.h"
#include "platform/Utf8Encode.h"

namespace tw::platform::headless {

namespace {

void walk(AccessibleTree& tree, AccessibleId id, int depth, std::vector<RecordedNode>& out) {
  auto d = tree.describe(id);
  // A node without a description is left out together with its whole subtree, as its children are
  // not asked for.
  if (!d) return;
  out.push_back({depth, id, std::move(*d)});
  for (AccessibleId child : tree.accessibleChildren(id)) walk(tree, child, depth + 1, out);
}

std::string utf8(const std::string& gbk) { return encodeUtf8(gbkToUnicode(gbk)); }

}  // namespace

// The root has depth 0; if it has no description, the list is empty.
std::vector<RecordedNode> recordTree(AccessibleTree& tree) {
  std::vector<RecordedNode> out;
  walk(tree, tree.accessibleRoot(), 0, out);
  return out;
}

std::string_view roleName(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::None:
      return "None";
    case AccessibleRole::Window:
      return "Window";
    case AccessibleRole::Dialog:
      return "Dialog";
    case AccessibleRole::Alert:
      return "Alert";
    case AccessibleRole::Grouping:
      return "Grouping";
    case AccessibleRole::StaticText:
      return "StaticText";
    case AccessibleRole::PushButton:
      return "PushButton";
    case AccessibleRole::CheckBox:
      return "CheckBox";
    case AccessibleRole::RadioButton:
      return "RadioButton";
    case AccessibleRole::ComboBox:
      return "ComboBox";
    case AccessibleRole::List:
      return "List";
    case AccessibleRole::ListItem:
      return "ListItem";
    case AccessibleRole::SpinButton:
      return "SpinButton";
    case AccessibleRole::Link:
      return "Link";
    case AccessibleRole::Menu:
      return "Menu";
    case AccessibleRole::MenuItem:
      return "MenuItem";
  }
  // Reached only by a value outside the cases above.
  return "?";
}

std::string_view eventName(AccessibleEvent event) {
  switch (event) {
    case AccessibleEvent::Focus:
      return "Focus";
    case AccessibleEvent::NameChange:
      return "NameChange";
    case AccessibleEvent::ValueChange:
      return "ValueChange";
    case AccessibleEvent::StateChange:
      return "StateChange";
    case AccessibleEvent::Show:
      return "Show";
    case AccessibleEvent::Hide:
      return "Hide";
    case AccessibleEvent::Alert:
      return "Alert";
    case AccessibleEvent::LiveRegionChange:
      return "LiveRegionChange";
  }
  return "?";
}

// Prints one line per node, two spaces per level. A checkbox named Sound at depth 1, focusable and
// checked, gives `  CheckBox "Sound" [focusable checked]`. An empty name still prints its quotes,
// while an empty value or state list is left out.
std::string formatTree(const std::vector<RecordedNode>& nodes) {
  namespace st = accessible_state;
  // The order here is the order of the words in the output, so moving an entry changes the text
  // that tests compare.
  static constexpr std::pair<std::uint32_t, std::string_view> kStates[] = {
      {st::Focusable, "focusable"},   {st::Focused, "focused"},
      {st::Checked, "checked"},       {st::Unavailable, "unavailable"},
      {st::Offscreen, "offscreen"},   {st::Expanded, "expanded"},
      {st::Collapsed, "collapsed"},   {st::Selected, "selected"},
      {st::Selectable, "selectable"}, {st::HasPopup, "haspopup"},
      {st::Linked, "linked"}};
  std::string out;
  for (const RecordedNode& n : nodes) {
    const AccessibleDescription& d = n.description;
    out.append(static_cast<size_t>(n.depth) * 2, ' ');
    out += roleName(d.role);
    out += " \"" + utf8(d.name) + "\"";
    if (!d.value.empty()) out += " = " + utf8(d.value);
    std::string states;
    for (auto [bit, word] : kStates) {
      if (!d.has(bit)) continue;
      if (!states.empty()) states += ' ';
      states += word;
    }
    if (!states.empty()) out += " [" + states + "]";
    out += '\n';
  }
  return out;
}

}  // namespace tw::platform::headless
