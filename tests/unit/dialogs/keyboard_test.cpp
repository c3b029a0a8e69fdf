/*
 * Works the settings dialog and the widget by keys and checks where the focus goes, what is chosen
 * and what is saved. Key presses enter through `host`, and the focused element of the scene shows
 * their effect. Three fixtures divide the work: one walks the dialog, one looks for the focus ring
 * in the rendered pixels at several scales, and one takes the keyboard into the widget by its
 * hotkey. A test that opens a modal dialog from the widget hands its steps to host.scriptModal()
 * beforehand, since they have to run while the dialog is open.
 */
#include <string>
#include <vector>

#include "DialogFixture.h"
#include "scene/Button.h"
#include "scene/CheckBox.h"
#include "scene/DropDownList.h"
#include "scene/GlyphCheckBox.h"
#include "scene/NumberBox.h"
#include "scene/PopupMenu.h"
#include "scene/RadioButton.h"
#include "scene/Rectangle.h"
#include "scene/Theme.h"
#include "widget/DesktopIntegration.h"

namespace tw::dialogs::test {
namespace {

using platform::Key;
using platform::KeyEvent;

KeyEvent withAlt(Key key) {
  KeyEvent e{key};
  e.alt = true;
  return e;
}

// The placeholder lets a lost focus fail as a readable mismatch instead of a null dereference.
std::string focusedName(scene::Scene& s) { return s.focused() ? s.focused()->name() : "<none>"; }

// The settings dialog used from the keyboard alone.
class ConfigKeysTest : public DialogTest {
 protected:
  TfConfig& c() { return *config; }
  scene::Scene& s() { return config->scene(); }
  void press(Key key, bool shift = false) { host.key(key, shift); }
  // Tabs until the named control has the focus; fails after a whole round.
  void tabTo(const std::string& name) {
    // Twelve presses cover a full round of the dialog's nine tab stops. The assertion below leaves
    // just this helper on failure, so the calling test runs on after it.
    for (int i = 0; i < 12 && focusedName(s()) != name; ++i) press(Key::Tab);
    ASSERT_EQ(focusedName(s()), name);
  }
};

TEST_F(ConfigKeysTest, TabAndShiftTabWalkTheControlsInReadingOrderWithTheRadioGroupAsOneStop) {
  openConfig();
  const std::vector<std::string> order = {
      "CheckBoxAutoRun", "CheckBoxIsLocked",    "ComboBoxHotKey",
      "editInterval",    "RadioButtonAutoCity", "StringComboBox1",
      "StringComboBox2", "ButtonSave",          "Button2"};
  std::vector<std::string> forth;
  // One press more than there are stops, so the tenth has to wrap to the first. Nine presses of
  // Shift+Tab from there go first to Button2 and end on CheckBoxAutoRun, the exact reverse.
  for (size_t i = 0; i <= order.size(); ++i) {
    press(Key::Tab);
    forth.push_back(focusedName(s()));
  }
  std::vector<std::string> expected = order;
  expected.push_back(order.front());  // round again
  EXPECT_EQ(forth, expected);
  std::vector<std::string> back;
  for (size_t i = 0; i < order.size(); ++i) {
    press(Key::Tab, true);
    back.push_back(focusedName(s()));
  }
  EXPECT_EQ(back, (std::vector<std::string>(order.rbegin(), order.rend())));

  // The group's stop is its checked button.
  c().RadioButtonCity->setChecked(true);
  auto chain = s().tabChain();
  std::vector<std::string> names;
  for (auto* e : chain) names.push_back(e->name());
  // Four stops come before the radio group, so its single stop is at index 4.
  EXPECT_EQ(names[4], "RadioButtonCity");
  EXPECT_EQ(std::count(names.begin(), names.end(), "RadioButtonAutoCity"), 0);
}

TEST_F(ConfigKeysTest, ArrowsMoveAndCheckWithinTheRadioGroupAndSpaceTogglesACheckBox) {
  openConfig();
  tabTo("RadioButtonAutoCity");
  struct Step {
    Key key;
    const char* focused;
    bool cityChecked;
  };
  // With two buttons, Down and Right step forward, Left and Up step back, and both directions wrap
  // at the end. The check follows the focus without Space.
  const Step steps[] = {{Key::Down, "RadioButtonCity", true},
                        {Key::Right, "RadioButtonAutoCity", false},  // round the end
                        {Key::Left, "RadioButtonCity", true},
                        {Key::Up, "RadioButtonAutoCity", false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.focused);
    press(step.key);
    EXPECT_EQ(focusedName(s()), step.focused);
    EXPECT_EQ(c().RadioButtonCity->checked(), step.cityChecked);
    EXPECT_NE(c().RadioButtonAutoCity->checked(), step.cityChecked);
  }

  tabTo("CheckBoxIsLocked");
  EXPECT_FALSE(c().CheckBoxIsLocked->checked());
  press(Key::Space);
  EXPECT_TRUE(c().CheckBoxIsLocked->checked());
  press(Key::Space);
  EXPECT_FALSE(c().CheckBoxIsLocked->checked());
  EXPECT_FALSE(c().closed());
}

TEST_F(ConfigKeysTest, EnterSavesFromAnyControlAndEscapeCancelsWritingNothing) {
  struct Case {
    const char* name;
    const char* focus;
  };
  for (const Case& k :
       {Case{"from the number box", "editInterval"}, Case{"from a check box", "CheckBoxAutoRun"},
        Case{"from the city box", "StringComboBox2"}}) {
    SCOPED_TRACE(k.name);
    data.set("interval", "120");
    data.set("city", gbk(U"自动获取"));
    openConfig();
    // The box held 120 and the saved value is 45, not a mix of both: arriving by Tab has to let
    // typing replace the old text.
    tabTo("editInterval");
    host.typeText(U"45");
    // In the first case the focus is already there and no Tab is sent, so Enter itself has to
    // commit the typed 45 before saving.
    tabTo(k.focus);
    press(Key::Enter);
    EXPECT_TRUE(c().closed());
    EXPECT_EQ(data.get("interval"), "45");
    config.reset();
  }

  data.set("interval", "120");
  const std::string before = data.readSettings();
  openConfig();
  tabTo("editInterval");
  host.typeText(U"300");
  tabTo("RadioButtonAutoCity");
  press(Key::Down);
  tabTo("CheckBoxIsLocked");
  press(Key::Space);
  press(Key::Escape);
  EXPECT_TRUE(c().closed());
  EXPECT_EQ(data.readSettings(), before);
  EXPECT_FALSE(form->locked());
}

TEST_F(ConfigKeysTest, F4AndAltDownOpenADropDownArrowsChooseEnterTakesEscapeCloses) {
  openConfig();
  tabTo("ComboBoxHotKey");
  scene::DropDownList& keys = *c().ComboBoxHotKey;
  ASSERT_EQ(keys.selectedIndex(), 7);
  struct Case {
    const char* name;
    KeyEvent open;
  };
  // The choice carries over between the rounds: 7 becomes 9, then 9 becomes 11, the last row. The
  // Up and Escape after the loop must leave it at 11.
  for (const Case& k : {Case{"F4", KeyEvent{Key::F4}}, Case{"Alt+Down", withAlt(Key::Down)}}) {
    SCOPED_TRACE(k.name);
    const int before = keys.selectedIndex();
    host.key(k.open);
    ASSERT_TRUE(keys.isOpen());
    EXPECT_NE(popupWindow(), nullptr);
    press(Key::Down);
    press(Key::Down);
    EXPECT_EQ(keys.selectedIndex(), before) << "the arrows only move the highlight";
    press(Key::Enter);
    EXPECT_FALSE(keys.isOpen());
    EXPECT_EQ(keys.selectedIndex(), before + 2);
    EXPECT_FALSE(c().closed()) << "Enter on the open list takes the row, it does not save";
  }
  host.key(KeyEvent{Key::F4});
  press(Key::Up);
  press(Key::Escape);
  EXPECT_FALSE(keys.isOpen());
  EXPECT_EQ(keys.selectedIndex(), 11);
  EXPECT_FALSE(c().closed()) << "Escape on the open list closes the list only";

  // The province box chosen from the keyboard lists its cities and checks the city mode.
  tabTo("StringComboBox1");
  // Nothing is chosen here yet, so the first Down puts the highlight on row 0.
  press(Key::F4);
  press(Key::Down);
  press(Key::Enter);
  EXPECT_EQ(c().StringComboBox1->selectedIndex(), 0);
  EXPECT_TRUE(c().RadioButtonCity->checked());
  EXPECT_FALSE(c().StringComboBox2->items().empty());
}

TEST_F(ConfigKeysTest, AltLetterReachesTheLabelledControlAndShowsTheLettersWhileHeld) {
  openConfig();
  const platform::Bitmap plain = s().image();
  struct Case {
    char letter;
    const char* focus;
  };
  // The order counts for the checks below: U comes after M so that the auto button ends up
  // checked, and L appears once, since it inverts its box as well as focusing it.
  for (const Case& k :
       {Case{'k', "ComboBoxHotKey"}, Case{'i', "editInterval"}, Case{'p', "StringComboBox1"},
        Case{'c', "StringComboBox2"}, Case{'m', "RadioButtonCity"},
        Case{'u', "RadioButtonAutoCity"}, Case{'l', "CheckBoxIsLocked"}}) {
    SCOPED_TRACE(k.letter);
    host.accessKey(k.letter);
    EXPECT_EQ(focusedName(s()), k.focus);
  }
  EXPECT_TRUE(c().CheckBoxIsLocked->checked()) << "Alt+L inverts the box";
  EXPECT_TRUE(c().RadioButtonAutoCity->checked());

  host.key(KeyEvent{Key::Alt, false, true});
  EXPECT_TRUE(s().accessKeysShown());
  EXPECT_NE(s().image().pixels, plain.pixels);
  host.keyUp(KeyEvent{Key::Alt});
  EXPECT_FALSE(s().accessKeysShown());

  host.accessKey('s');
  EXPECT_TRUE(c().closed()) << "Alt+S presses Save";
}

// The focus ring: 2 units wide, just outside the focused control, in the
// focus colour; not drawn for a pointer user until a key is pressed.
class FocusRingTest : public DialogTest, public ::testing::WithParamInterface<float> {
 protected:
  FocusRingTest() : DialogTest(GetParam()) {}
};

TEST_P(FocusRingTest, ShowsAroundEveryFocusedControlOnceTheKeyboardIsUsed) {
  openConfig();
  scene::Scene& s = config->scene();
  const float scale = GetParam();
  s.setFocus(config->CheckBoxAutoRun);
  EXPECT_FALSE(s.focusVisible()) << "a pointer user sees no ring";
  // Nine presses reach the nine stops: the walk starts from CheckBoxAutoRun and returns to it with
  // the last one.
  for (int i = 0; i < 9; ++i) {
    host.key(Key::Tab);
    scene::Element& e = *s.focused();
    SCOPED_TRACE(e.name());
    const scene::PointF p = e.scenePosition();
    const platform::Bitmap image = s.image();
    // The middle of the ring's left side, 1 unit outside the control.
    const int x = static_cast<int>((p.x - 1) * scale);
    // Example at scale 1.5 for CheckBoxAutoRun, at (43, 63) and 19 high: x is 42 * 1.5 = 63, y is
    // 72.5 * 1.5 = 108.75, cut to 108. Pixels are stored row by row as alpha, red, green and blue
    // from the top byte down.
    const int y = static_cast<int>((p.y + e.height() / 2) * scale);
    const uint32_t px = image.pixels[static_cast<size_t>(y) * image.width + x];
    const auto focus = scene::theme::kFocus;
    EXPECT_NEAR(static_cast<int>((px >> 16) & 0xFF), focus.r, 8);
    EXPECT_NEAR(static_cast<int>((px >> 8) & 0xFF), focus.g, 8);
    EXPECT_NEAR(static_cast<int>(px & 0xFF), focus.b, 8);
    EXPECT_EQ(px >> 24, 0xFFu);
  }
}

// The scale of 1.5 is the one that gives fractional pixel positions.
INSTANTIATE_TEST_SUITE_P(Scales, FocusRingTest, ::testing::Values(1.0f, 1.5f, 2.0f));

// The widget from the keyboard: the hotkey, the strip's buttons, the menu.
class WidgetKeysTest : public DialogTest {
 protected:
  // Starting a worker is replaced by a counter, so a refresh is seen as a number and no worker
  // runs. Index 7 is the hotkey F8, whose key code 119 the tests press. installDialogs() has to
  // come before a test presses the settings button.
  WidgetKeysTest() {
    installDialogs(*form, desktop);
    form->startWorker = [this](const weather::RefreshSettings&) { ++refreshes; };
    widget::editHotKey(*form, widget::hotKeyCode(7));
  }
  scene::Scene& s() { return form->vxScene1(); }
  const widget::MainElements& el() { return form->elements(); }
  int refreshes = 0;
};

TEST_F(WidgetKeysTest, TheHotkeyGivesTheKeyboardOnTheFirstStopTabGoesRoundEscapeGivesItBack) {
  // The widget gives up the activation first, so the hotkey has to bring the keyboard to it and
  // Escape has something to hand back.
  host.deactivate();
  ASSERT_TRUE(desktop.pressKey(119));  // F8
  host.pump();
  EXPECT_TRUE(form->keyboardMode());
  EXPECT_TRUE(el().Tiptools->visible());
  // The forecast's read-only stops first, then the strip top to bottom.
  const auto chain = s().tabChain();
  ASSERT_GE(chain.size(), 7u);
  EXPECT_EQ(s().focused(), chain.front());
  EXPECT_EQ(s().focused(), el().dates[0]);
  std::vector<std::string> strip;
  for (auto it = chain.end() - 4; it != chain.end(); ++it) strip.push_back((*it)->name());
  EXPECT_EQ(strip, (std::vector<std::string>{"btnClose", "btnRefresh", "btnConfig", "btmAbout"}));
  EXPECT_TRUE(s().focusVisible());
  // The pointer passing over and away does not take the strip while the keyboard is here.
  host.movePointer(widgetWindow(), {150, 220});
  host.movePointer({0, 0});
  host.advance(600);
  EXPECT_TRUE(el().Tiptools->visible());

  std::vector<scene::Element*> round;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    host.key(Key::Tab);
    round.push_back(s().focused());
  }
  EXPECT_EQ(round.back(), chain.front()) << "round";
  EXPECT_EQ(round.front(), chain[1]);

  // Shift+Tab from the first stop wraps to the strip's end: btmAbout, btnConfig, then btnRefresh.
  host.key(KeyEvent{Key::Tab, true});
  host.key(KeyEvent{Key::Tab, true});
  host.key(KeyEvent{Key::Tab, true});
  ASSERT_EQ(s().focused(), el().btnRefresh);
  host.key(Key::Space);
  EXPECT_EQ(refreshes, 1);

  host.key(Key::Escape);
  EXPECT_FALSE(form->keyboardMode());
  EXPECT_EQ(s().focused(), nullptr);
  EXPECT_FALSE(el().Tiptools->visible());
  EXPECT_EQ(desktop.activationsReturned(), 1);
  EXPECT_FALSE(form->closed());
}

TEST_F(WidgetKeysTest, EnterOnTheSettingsButtonOpensTheDialogWithTheKeyboardInIt) {
  ASSERT_TRUE(desktop.pressKey(119));
  host.key(KeyEvent{Key::Tab, true});
  host.key(KeyEvent{Key::Tab, true});
  ASSERT_EQ(s().focused(), el().btnConfig);
  bool ran = false;
  // Set before Enter is pressed, as the press does not return until the modal dialog has closed.
  // The Escape inside is what ends it.
  host.scriptModal([&] {
    ran = true;
    ASSERT_NE(fConfig, nullptr);
    EXPECT_EQ(focusedName(fConfig->scene()), "CheckBoxAutoRun");
    EXPECT_TRUE(fConfig->scene().focusVisible());
    host.key(Key::Escape);
  });
  host.key(Key::Enter);
  EXPECT_TRUE(ran);
  EXPECT_EQ(fConfig, nullptr);
}

TEST_F(WidgetKeysTest, ShiftF10AndTheMenuKeyOpenTheStripsActionsAsAMenu) {
  struct Case {
    const char* name;
    KeyEvent key;
  };
  for (const Case& k :
       {Case{"Shift+F10", KeyEvent{Key::F10, true}}, Case{"menu key", KeyEvent{Key::Menu}}}) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(desktop.pressKey(119));
    host.key(k.key);
    HeadlessWindow* menu = popupWindow();
    ASSERT_NE(menu, nullptr);
    // 关闭 刷新 设置 关于: the second row refreshes.
    host.key(Key::Down);
    host.key(Key::Enter);
    EXPECT_EQ(popupWindow(), nullptr);
    EXPECT_FALSE(form->closed());
  }
  EXPECT_EQ(refreshes, 2);

  // The widget is still in keyboard mode from the rounds above, so the menu key works without the
  // hotkey. The count staying at 2, one per round, shows that Escape picked nothing.
  host.key(KeyEvent{Key::Menu});
  ASSERT_NE(popupWindow(), nullptr);
  host.key(Key::Escape);
  EXPECT_EQ(popupWindow(), nullptr);
  EXPECT_TRUE(form->keyboardMode()) << "Escape closes the menu only";
  EXPECT_EQ(refreshes, 2);
}

}  // namespace
}  // namespace tw::dialogs::test
