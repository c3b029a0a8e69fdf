// The dialogs as a screen reader finds them: the settings dialog's groups and
// controls with their states and values, the about dialog's texts and link.
#include <gtest/gtest.h>

#include "DialogFixture.h"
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
  EXPECT_EQ(formatTree(headless(c.window()).accessibleTree()), R"tree(Dialog "岚屿通"
  PushButton "关闭"
  PushButton "取   消" [focusable]
  PushButton "保   存" [focusable]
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
  PushButton "取   消" [focusable]
  StaticText "Tolvane Weather 1.0"
  StaticText "     岚屿预报,是一款全中文桌面天气预报软件。可实时、准确显示全国3000个县级以上城市天气状况。支持IP判断，自动获取、更新用户当前所在城市地理位置及天气信息。"
  StaticText "     永久免费，您可以任意下载、使用、传播。网址:tolvane.example"
  Link "tolvane.example"
)tree");
  EXPECT_TRUE(a.scene().doAccessibleAction(a.Text5->accessibleId()));
  host.pump();
  EXPECT_EQ(desktop.openedUrls().size(), 1u);
}

}  // namespace
}  // namespace tw::dialogs::test
