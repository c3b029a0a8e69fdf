#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/x11/AtSpiMapping.h"

namespace tw::platform::x11::atspi {
namespace {

namespace s = accessible_state;

TEST(AtSpiMapping, EveryRoleHasItsAtSpiNumber) {
  const std::pair<AccessibleRole, uint32_t> cases[] = {
      {AccessibleRole::Window, 69},     {AccessibleRole::Dialog, 16},
      {AccessibleRole::Alert, 2},       {AccessibleRole::Grouping, 99},
      {AccessibleRole::StaticText, 29}, {AccessibleRole::PushButton, 43},
      {AccessibleRole::CheckBox, 7},    {AccessibleRole::RadioButton, 44},
      {AccessibleRole::ComboBox, 11},   {AccessibleRole::List, 31},
      {AccessibleRole::ListItem, 32},   {AccessibleRole::SpinButton, 52},
      {AccessibleRole::Link, 88},       {AccessibleRole::None, 0},
  };
  for (const auto& [role, number] : cases) {
    SCOPED_TRACE(static_cast<int>(role));
    EXPECT_EQ(roleOf(role), number);
  }
}

TEST(AtSpiMapping, StatesFollowTheDescription) {
  struct Case {
    const char* what;
    AccessibleRole role;
    uint32_t states;
    std::vector<State> on, off;
  };
  const Case cases[] = {
      {"a plain text",
       AccessibleRole::StaticText,
       0,
       {kStateEnabled, kStateSensitive, kStateVisible, kStateShowing, kStateReadOnly},
       {kStateFocusable, kStateCheckable}},
      {"a strip button faded out",
       AccessibleRole::PushButton,
       s::Focusable | s::Offscreen,
       {kStateEnabled, kStateVisible, kStateFocusable},
       {kStateShowing}},
      {"a button while a refresh runs",
       AccessibleRole::PushButton,
       s::Unavailable,
       {kStateVisible},
       {kStateEnabled, kStateSensitive}},
      {"a checked check box with the focus",
       AccessibleRole::CheckBox,
       s::Focusable | s::Focused | s::Checked,
       {kStateCheckable, kStateChecked, kStateFocused, kStateFocusable},
       {}},
      {"a radio button off", AccessibleRole::RadioButton, 0, {kStateCheckable}, {kStateChecked}},
      {"an open drop-down",
       AccessibleRole::ComboBox,
       s::Expanded | s::HasPopup,
       {kStateExpandable, kStateExpanded, kStateHasPopup},
       {kStateCollapsed}},
      {"a closed drop-down",
       AccessibleRole::ComboBox,
       s::Collapsed,
       {kStateExpandable, kStateCollapsed},
       {kStateExpanded}},
      {"a chosen item",
       AccessibleRole::ListItem,
       s::Selectable | s::Selected,
       {kStateSelectable, kStateSelected},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccessibleDescription d;
    d.role = c.role;
    d.states = c.states;
    const StateSet set = statesOf(d);
    for (State on : c.on) EXPECT_TRUE(set.has(on)) << on;
    for (State off : c.off) EXPECT_FALSE(set.has(off)) << off;
  }
}

TEST(AtSpiMapping, NodesCarryUtf8TextsScreenBoundsActionsAndRanges) {
  AccessibleDescription today;
  today.role = AccessibleRole::StaticText;
  today.name = "\xB1\xB1\xBE\xA9 \xBD\xF1\xCC\xEC";  // GBK: 北京 今天
  today.bounds = {10, 20, 200, 40};
  today.automationId = "city";
  today.live = true;
  const Node text = nodeOf(today, {500, 300});
  EXPECT_EQ(text.role, kRoleLabel);
  EXPECT_EQ(text.name, "北京 今天");
  EXPECT_EQ(text.bounds, (Rect{510, 320, 700, 340}));
  EXPECT_TRUE(text.actions.empty());
  EXPECT_FALSE(text.value);
  EXPECT_EQ(text.accessibleId, "city");
  EXPECT_TRUE(text.live);

  AccessibleDescription refresh;
  refresh.role = AccessibleRole::PushButton;
  refresh.name = "\xCB\xA2\xD0\xC2";  // 刷新
  refresh.action = AccessibleAction::Press;
  const Node button = nodeOf(refresh, {0, 0});
  EXPECT_EQ(button.name, "刷新");
  EXPECT_EQ(button.actions, std::vector<std::string>{"click"});

  AccessibleDescription interval;
  interval.role = AccessibleRole::SpinButton;
  interval.value = "60";
  interval.range = AccessibleRange{5, 720, 60};
  const Node spin = nodeOf(interval, {0, 0});
  ASSERT_TRUE(spin.value);
  EXPECT_EQ(spin.value->minimum, 5);
  EXPECT_EQ(spin.value->maximum, 720);
  EXPECT_EQ(spin.value->current, 60);
  EXPECT_EQ(spin.value->text, "60");

  AccessibleDescription province;
  province.role = AccessibleRole::ComboBox;
  province.value = "\xB1\xB1\xBE\xA9";
  province.action = AccessibleAction::Open;
  const Node combo = nodeOf(province, {0, 0});
  EXPECT_FALSE(combo.value);
  EXPECT_EQ(combo.description, "北京");
  EXPECT_EQ(combo.actions, std::vector<std::string>{"press"});
}

}  // namespace
}  // namespace tw::platform::x11::atspi
