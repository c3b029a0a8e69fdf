#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/Button.h"
#include "scene/CheckBox.h"
#include "scene/DropDownList.h"
#include "scene/GlyphCheckBox.h"
#include "scene/Label.h"
#include "scene/NumberBox.h"
#include "scene/RadioButton.h"
#include "tests/unit/scene/SceneFixture.h"

namespace tw::scene::test {
namespace {

using platform::Key;

// Controls on a dark opaque panel that fills a 300 x 200 window.
class ControlsTest : public SceneTest {
 protected:
  ControlsTest() : SceneTest({300, 200}) {
    panel = &scene->add<Rectangle>("Panel");
    panel->setBounds(0, 0, 300, 200);
    panel->setHitTest(false);
    panel->setFill(solid(0xFF2F2F2F));
  }

  RadioButton& radio(const char* name, const char* group, float y) {
    auto& r = panel->add<RadioButton>(name);
    r.setBounds(10, y, 120, 19);
    r.setGroupName(group);
    r.setText(name);
    r.onChange = [this, &r] {
      changes.push_back(std::string(r.name()) + (r.checked() ? "+" : "-"));
    };
    return r;
  }

  Rectangle* panel;
  std::vector<std::string> changes;
};

TEST_F(ControlsTest, RadioGroupKeepsOneCheckedAndRaisesEachChange) {
  auto& a = radio("A", "city", 10);
  auto& b = radio("B", "city", 30);
  auto& other = radio("C", "other", 50);
  other.setChecked(true);
  a.setChecked(true);
  changes.clear();

  b.setChecked(true);  // by program: the same events as by the user
  EXPECT_EQ(changes, (std::vector<std::string>{"A-", "B+"}));
  EXPECT_FALSE(a.checked());
  EXPECT_TRUE(other.checked());  // another group is left alone

  changes.clear();
  show();
  host.click(at(15, 18));  // the user checks A
  EXPECT_EQ(changes, (std::vector<std::string>{"B-", "A+"}));
  changes.clear();
  host.click(at(15, 18));  // clicking a checked radio changes nothing
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(a.checked());
}

TEST_F(ControlsTest, CheckBoxInvertsOnClickAndOnSpaceWhenFocusedLeavingEnterToTheWindow) {
  auto& box = panel->add<CheckBox>("Box");
  box.setBounds(10, 10, 120, 19);
  int changed = 0, clicked = 0;
  box.onChange = [&] { ++changed; };
  box.onClick = [&] { ++clicked; };
  show();
  host.click(at(15, 18));
  EXPECT_TRUE(box.checked());
  EXPECT_TRUE(box.focused());  // pressing takes the focus
  host.key(Key::Space);
  EXPECT_FALSE(box.checked());
  host.key(Key::Enter);  // a dialog's default button takes it
  EXPECT_FALSE(box.checked());
  host.key(Key::Space);
  EXPECT_TRUE(box.checked());
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(clicked, 1);  // keys invert without the click action
  box.setChecked(true);   // no change, no event
  EXPECT_EQ(changed, 3);
}

TEST_F(ControlsTest, GlyphCheckBoxRunsItsActionBeforeInvertingAndFadesItsColour) {
  auto& strip = panel->add<Rectangle>("Strip");
  strip.setBounds(250, 20, 24, 96);
  auto& button = strip.add<GlyphCheckBox>("Button");
  button.setBounds(0, 25, 24, 17);
  button.setGlyph(raster::Path::fromSvg("M0 0 L10 0 L10 10 L0 10 Z"));
  button.onMouseMove = [&](PointF) { button.setChecked(true); };
  button.onMouseLeave = [&] { button.setChecked(false); };
  bool checkedDuringAction = false;
  button.onClick = [&] { checkedDuringAction = button.checked(); };
  show();

  host.movePointer(at(255, 50));
  EXPECT_TRUE(button.checked());
  EXPECT_EQ(button.glyphColor(), GlyphCheckBox::kUnchecked);  // the fade has just started
  host.advance(66);
  EXPECT_NE(button.glyphColor(), GlyphCheckBox::kChecked);
  host.advance(66);
  EXPECT_EQ(button.glyphColor(), GlyphCheckBox::kChecked);
  EXPECT_FALSE(button.transitionRunning());
  EXPECT_EQ(host.runningTimers(), 0u);

  host.click(at(255, 50));
  EXPECT_TRUE(checkedDuringAction);
  EXPECT_FALSE(button.checked());  // inverted after the action: dim until the next move
  EXPECT_TRUE(button.focused());
  host.movePointer(at(256, 50));
  EXPECT_TRUE(button.checked());
}

TEST_F(ControlsTest, DisabledGlyphCheckBoxTakesNoInputAndPressLandsOnItsParent) {
  auto& strip = panel->add<Rectangle>("Strip");
  strip.setBounds(250, 20, 24, 96);
  auto& button = strip.add<GlyphCheckBox>("Button");
  button.setBounds(0, 25, 24, 17);
  button.setHint("Refresh");
  int clicks = 0, moves = 0;
  button.onClick = [&] { ++clicks; };
  button.onMouseMove = [&](PointF) { ++moves; };
  button.setEnabled(false);
  show();
  const platform::Point start = window().position();
  host.movePointer(at(255, 50));
  host.advance(1000);
  host.click(at(255, 50));
  EXPECT_EQ(scene->hitTestAt({255, 50}), &strip);
  EXPECT_EQ(clicks + moves, 0);
  EXPECT_FALSE(window().tooltip());
  EXPECT_EQ(window().position(), start);  // the strip took the press: no move
}

class DropDownTest : public ControlsTest {
 protected:
  DropDownTest() {
    list = &panel->add<DropDownList>("Combo");
    list->setBounds(20, 30, 150, 23);
    std::vector<std::string> items;
    for (int i = 1; i <= 12; ++i) items.push_back("F" + std::to_string(i));
    list->setItems(items);
    list->onChange = [this] { changes.push_back(std::to_string(list->selectedIndex())); };
    show();
  }
  platform::headless::HeadlessWindow* popupWindow() {
    for (auto* w : host.windows())
      if (w->options().popup && w->visible()) return w;
    return nullptr;
  }
  DropDownList* list;
};

TEST_F(DropDownTest, PressOpensTheListBelowAndPickingARowSelectsIt) {
  host.click(at(40, 40));
  ASSERT_TRUE(list->isOpen());
  auto* popup = popupWindow();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->position(), at(20, 53));                     // right below the box
  EXPECT_EQ(popup->size(), (platform::Size{150, 8 * 19 + 2}));  // scrolls: 8 of 12 rows show
  host.movePointer(*popup, {30, 1 + 2 * 19 + 5});
  host.click(*popup, {30, 1 + 2 * 19 + 5});
  EXPECT_FALSE(list->isOpen());
  EXPECT_EQ(list->selectedIndex(), 2);
  EXPECT_EQ(list->selectedText(), "F3");
  EXPECT_EQ(changes, (std::vector<std::string>{"2"}));
  host.pump();
  EXPECT_EQ(popupWindow(), nullptr);
  EXPECT_EQ(host.windows().size(), 1u);  // the popup is gone, not only hidden
}

TEST_F(DropDownTest, ListClosesOnEscapeAndOnAPressElsewhereWithoutChange) {
  host.click(at(40, 40));
  host.key(Key::Escape);
  EXPECT_FALSE(list->isOpen());
  host.click(at(40, 40));
  ASSERT_TRUE(list->isOpen());
  const platform::Point start = window().position();
  host.click(at(250, 150));  // on the panel: closes the list and does nothing else
  EXPECT_FALSE(list->isOpen());
  EXPECT_EQ(window().position(), start);
  host.click(at(40, 40));
  host.click({5, 5});  // outside the program: the window loses activation
  EXPECT_FALSE(list->isOpen());
  EXPECT_TRUE(changes.empty());
}

TEST_F(DropDownTest, LongListScrollsToTheSelectionAndByWheel) {
  list->setSelectedIndex(10);
  changes.clear();
  host.click(at(40, 40));
  auto* popup = popupWindow();
  ASSERT_NE(popup, nullptr);
  host.key(Key::Enter);  // the highlighted row is the selection, scrolled into view
  EXPECT_EQ(list->selectedIndex(), 10);
  host.click(at(40, 40));
  popup = popupWindow();
  host.wheel(HeadlessUiHost::toScreen(*popup, {30, 30}), 120);
  host.wheel(HeadlessUiHost::toScreen(*popup, {30, 30}), 120);
  host.click(*popup, {30, 1 + 5});  // the top row is item 0 again
  EXPECT_EQ(list->selectedIndex(), 0);
  EXPECT_EQ(changes, (std::vector<std::string>{"10", "0"}));
}

TEST_F(DropDownTest, SettingTheSelectionRaisesChangeEvenWhenUnchanged) {
  struct Case {
    int index;
    const char* shown;
  } cases[] = {{7, "F8"}, {7, "F8"}, {-1, ""}, {20, ""}, {11, "F12"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    changes.clear();
    list->setSelectedIndex(c.index);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(list->selectedIndex(), c.index);  // an index past the items is kept as it is
    EXPECT_EQ(list->selectedText(), c.shown);
  }
  list->clear();
  EXPECT_EQ(list->selectedIndex(), -1);
}

class NumberBoxTest : public ControlsTest {
 protected:
  NumberBoxTest() {
    box = &panel->add<NumberBox>("Interval");
    box->setBounds(80, 100, 62, 21);
    box->setRange(5, 720);
    box->setValue(120);
    button = &panel->add<Button>("Save");
    button->setBounds(150, 150, 80, 20);
    show();
  }
  NumberBox* box;
  Button* button;
};

TEST_F(NumberBoxTest, CommitsOnEnterAndOnLosingFocus) {
  struct Case {
    std::u32string typed;
    bool byEnter;
    int value;
  } cases[] = {
      {U"1000", true, 720},
      {U"7.9", false, 7},
      {U"3", true, 5},
      {U"250", false, 250},
      {U"12,7", true, 12},
      {U"-40", false, 5},
      {U"+30", true, 30},
      {U".", false, 30},
      {U"1-2", true, 30},
      {U"", false, 30},
      {U"99999999999999", true, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    host.click(at(100, 110));  // focusing selects the text: typing replaces it
    host.typeText(c.typed);
    if (c.byEnter)
      host.key(Key::Enter);
    else
      host.click(at(160, 160));  // a push button takes the focus
    EXPECT_EQ(box->value(), c.value);
    EXPECT_EQ(box->text(), std::to_string(c.value));
  }
}

TEST_F(NumberBoxTest, AcceptsOnlyNumberCharactersFromTheKeyboard) {
  host.click(at(100, 110));
  host.typeText(U"a1b2 c3x,.-+é");
  EXPECT_EQ(box->text(), "123,.-+");
  host.key(Key::Backspace);
  EXPECT_EQ(box->text(), "123,.-");
}

TEST_F(NumberBoxTest, KeysStepByOneAndDraggingBySidewaysOneVerticalFive) {
  host.click(at(100, 110));
  host.key(Key::Up);
  host.key(Key::Up);
  host.key(Key::Down);
  EXPECT_EQ(box->value(), 121);
  host.press(at(100, 110));
  host.movePointer(at(103, 110));  // right: +1
  host.movePointer(at(101, 110));  // left: -1
  host.movePointer(at(101, 105));  // up: +5
  host.movePointer(at(101, 104));  // up: +5
  host.movePointer(at(101, 112));  // down: -5
  host.release(at(101, 112));
  EXPECT_EQ(box->value(), 126);
  EXPECT_EQ(box->text(), "126");
  box->setValue(718);
  host.key(Key::Up);
  host.key(Key::Up);
  host.key(Key::Up);
  EXPECT_EQ(box->value(), 720);
}

TEST_F(ControlsTest, TabCyclesByTabOrderAmongSiblingsDepthFirst) {
  auto& group = panel->add<Rectangle>("Group");
  group.setTabOrder(1);
  auto& inner2 = group.add<CheckBox>("Inner2");
  inner2.setTabOrder(1);
  auto& inner1 = group.add<CheckBox>("Inner1");
  inner1.setTabOrder(0);
  auto& last = panel->add<Button>("Last");
  last.setTabOrder(2);
  auto& first = panel->add<Button>("First");
  first.setTabOrder(0);
  auto& hidden = panel->add<Button>("Hidden");
  hidden.setTabOrder(0);
  hidden.setVisible(false);
  auto& disabled = panel->add<Button>("Disabled");
  disabled.setTabOrder(0);
  disabled.setEnabled(false);
  show();
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) {
    host.key(Key::Tab);
    order.push_back(scene->focused()->name());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"First", "Inner1", "Inner2", "Last", "First"}));
  host.key(Key::Tab, true);
  EXPECT_EQ(scene->focused()->name(), "Last");
}

}  // namespace
}  // namespace tw::scene::test
