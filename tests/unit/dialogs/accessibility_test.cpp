// The dialogs as a screen reader finds them: the settings dialog's groups and
// controls with their states and values, the about dialog's texts and link.
#include <gtest/gtest.h>

#include <algorithm>

#include "DialogFixture.h"
#include "dialogs/Dialogs.h"
#include "scene/CheckBox.h"
#include "scene/GlyphCheckBox.h"
#include "scene/RadioButton.h"
#include "scene/Text.h"

namespace tw::dialogs::test {
namespace {

using platform::AccessibleEvent;
using platform::headless::formatTree;
using platform::headless::RecordedEvent;

using DialogAccessibilityTest = DialogTest;

TEST_F(DialogAccessibilityTest, TheSettingsDialogIsADialogOfGroupsAndNamedControls) {
  TfConfig& c = openConfig();
  // Siblings in tab order, as the keyboard walks them.
  // Names as a person reads them ("保存", not the screen's "保   存"); the
  // frame's close button, which no key reaches, is no node.
  EXPECT_EQ(formatTree(headless(c.window()).accessibleTree()), R"tree(Dialog "岚屿通"
  PushButton "取消" [focusable]
  PushButton "保存" [focusable]
  Grouping "基本配置"
    CheckBox "开机自启动" [focusable checked]
    CheckBox "锁定桌面 (不允许移动位置)" [focusable]
    StaticText "呼出快捷键"
    ComboBox "呼出快捷键" = F8 [focusable collapsed haspopup]
    StaticText "分钟自动更新天气信息"
    StaticText "每隔"
    SpinButton "每隔 分钟自动更新天气信息" = 120 [focusable]
  ComboBox "所在省份" [focusable collapsed haspopup]
  Grouping "定制城市"
    RadioButton "自动获取所在城市" [focusable checked]
    RadioButton "自定义城市" [focusable]
    ComboBox "定制城市" [focusable collapsed haspopup]
    StaticText "定制城市"
  StaticText "所在省份"
)tree");
}

TEST_F(DialogAccessibilityTest, CheckingARadioButtonTellsBothOfTheGroup) {
  TfConfig& c = openConfig();
  HeadlessWindow& w = headless(c.window());
  w.clearAccessibleEvents();
  clickOn(*c.RadioButtonCity, c.window());
  const auto& events = w.accessibleEvents();
  auto told = [&](AccessibleEvent e, const scene::Element& el) {
    return std::find(events.begin(), events.end(), RecordedEvent{e, el.accessibleId()}) !=
           events.end();
  };
  EXPECT_TRUE(told(AccessibleEvent::StateChange, *c.RadioButtonCity));
  EXPECT_TRUE(told(AccessibleEvent::StateChange, *c.RadioButtonAutoCity));
  EXPECT_TRUE(told(AccessibleEvent::Focus, *c.RadioButtonCity));
}

TEST_F(DialogAccessibilityTest, TheAboutDialogHasItsTextsAndTheAddressAsALink) {
  TfAbout& a = openAbout();
  EXPECT_EQ(formatTree(headless(a.window()).accessibleTree()), R"tree(Dialog "岚屿"
  StaticText "岚屿"
  StaticText "Weather"
  PushButton "取消" [focusable]
  StaticText "Tolvane Weather 1.0"
  StaticText "岚屿预报,是一款全中文桌面天气预报软件。可实时、准确显示全国3000个县级以上城市天气状况。支持IP判断，自动获取、更新用户当前所在城市地理位置及天气信息。"
  StaticText "永久免费，您可以任意下载、使用、传播。网址:tolvane.example"
  Link "tolvane.example"
)tree");
  EXPECT_TRUE(a.scene().doAccessibleAction(a.Text5->accessibleId()));
  host.pump();
  EXPECT_EQ(desktop.openedUrls().size(), 1u);
}

// An open drop-down list is a list of list items: the highlighted one is the
// focus and selected, every item is there (those scrolled out of view
// offscreen), and the arrows move the focus with the highlight.
TEST_F(DialogAccessibilityTest, AnOpenListIsListItemsWhoseHighlightIsTheFocus) {
  TfConfig& c = openConfig();
  clickOn(*c.StringComboBox1, c.window());
  HeadlessWindow* popup = popupWindow();
  ASSERT_NE(popup, nullptr);
  const std::string tree = formatTree(popup->accessibleTree());
  EXPECT_EQ(tree.rfind("List ", 0), 0u) << tree;
  EXPECT_NE(tree.find("\n  ListItem \"上海\" [focusable selectable]\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("\n  ListItem \"海南\" [focusable offscreen selectable]\n"),
            std::string::npos)
      << tree;
  EXPECT_EQ(static_cast<std::size_t>(std::count(tree.begin(), tree.end(), '\n')),
            1 + c.StringComboBox1->items().size());
  popup->clearAccessibleEvents();
  host.key(platform::Key::Down);
  bool focusTold = false;
  for (const RecordedEvent& e : popup->accessibleEvents())
    focusTold |= e.event == AccessibleEvent::Focus;
  EXPECT_TRUE(focusTold);
  const std::string after = formatTree(popup->accessibleTree());
  EXPECT_NE(after.find("[focusable focused selected selectable]"), std::string::npos) << after;
}

// A client listening to events alone hears the first control when a dialog
// opens (after the window is there), and the widget's focus when Escape
// brings the keyboard back.
TEST_F(DialogAccessibilityTest, OpeningTellsTheFirstControlAndEscapeTellsTheFocusBack) {
  installDialogs(*form, desktop);
  for (bool keyboard : {false, true}) {
    SCOPED_TRACE(keyboard ? "from the keyboard" : "from a client's action");
    if (keyboard) {
      form->takeKeyboard();
      form->vxScene1().setFocus(form->elements().btnConfig);
    }
    widgetWindow().clearAccessibleEvents();
    bool ran = false;
    host.scriptModal([&] {
      ran = true;
      ASSERT_NE(fConfig, nullptr);
      HeadlessWindow& w = headless(fConfig->window());
      EXPECT_EQ(fConfig->scene().focused(), fConfig->CheckBoxAutoRun);
      const RecordedEvent told{AccessibleEvent::Focus, fConfig->CheckBoxAutoRun->accessibleId()};
      EXPECT_NE(std::find(w.accessibleEvents().begin(), w.accessibleEvents().end(), told),
                w.accessibleEvents().end());
      host.key(platform::Key::Escape);
    });
    ASSERT_TRUE(form->vxScene1().doAccessibleAction(form->elements().btnConfig->accessibleId()));
    host.pump();
    ASSERT_TRUE(ran);
    const auto& back = widgetWindow().accessibleEvents();
    const RecordedEvent toldBack{AccessibleEvent::Focus,
                                 form->elements().btnConfig->accessibleId()};
    EXPECT_EQ(std::find(back.begin(), back.end(), toldBack) != back.end(), keyboard);
  }
}

}  // namespace
}  // namespace tw::dialogs::test
