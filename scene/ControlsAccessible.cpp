// What each control tells assistive technology: its role, name, value,
// states and action (see Element::describeAccessible). Kept together, and
// free of anything that runs a handler.
#include "scene/Button.h"
#include "scene/CheckBox.h"
#include "scene/DropDownList.h"
#include "scene/HudGroupBox.h"
#include "scene/Label.h"
#include "scene/NumberBox.h"
#include "scene/RadioButton.h"
#include "scene/Text.h"

namespace tw::scene {

void Text::describeAccessible(platform::AccessibleDescription& d) const {
  d.role = platform::AccessibleRole::StaticText;
  d.name = text_;
}

void Label::describeAccessible(platform::AccessibleDescription& d) const {
  d.role = platform::AccessibleRole::StaticText;
  d.name = text_;
}

void Button::describeAccessible(platform::AccessibleDescription& d) const {
  d.role = platform::AccessibleRole::PushButton;
  // The GBK text as it was set, not the decoded form that paint uses.
  d.name = text_;
  d.action = platform::AccessibleAction::Press;
}

void CheckBox::describeAccessible(platform::AccessibleDescription& d) const {
  d.role = platform::AccessibleRole::CheckBox;
  d.name = text_;
  // Toggle matches doAccessibleAction(), which clicks the box and so inverts it.
  d.action = platform::AccessibleAction::Toggle;
  // Added with |=, so state bits already in the description survive.
  if (checked_) d.states |= platform::accessible_state::Checked;
}

void RadioButton::describeAccessible(platform::AccessibleDescription& d) const {
  // The base fills in the name and the Checked state. It must run first, as the role and action it
  // sets are then overwritten.
  CheckBox::describeAccessible(d);
  d.role = platform::AccessibleRole::RadioButton;
  d.action = platform::AccessibleAction::Check;
}

void HudGroupBox::describeAccessible(platform::AccessibleDescription& d) const {
  d.role = platform::AccessibleRole::Grouping;
  d.name = title_;
}

void DropDownList::describeAccessible(platform::AccessibleDescription& d) const {
  namespace st = platform::accessible_state;
  d.role = platform::AccessibleRole::ComboBox;
  // Empty when the selection is -1 or past the items.
  d.value = selectedText();
  d.action = platform::AccessibleAction::Open;
  // Exactly one of Expanded and Collapsed is added. The choice follows popup_, which is why open()
  // and close() raise StateChange only after changing it.
  d.states |= st::HasPopup | (isOpen() ? st::Expanded : st::Collapsed);
}

void NumberBox::describeAccessible(platform::AccessibleDescription& d) const {
  d.role = platform::AccessibleRole::SpinButton;
  d.value = text_;
  // The limits and the number go out beside the text in d.value, which is a separate member from
  // value_.
  d.range = platform::AccessibleRange{min_, max_, value_};
}

}  // namespace tw::scene
