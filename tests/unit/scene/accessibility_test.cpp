// The scene as an accessible tree, read through the headless host's recorded
// tree: which elements are nodes and under whom, their descriptions, the
// events the window is told of, and actions asked for by a client.
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "platform/Gbk.h"
#include "scene/Button.h"
#include "scene/CheckBox.h"
#include "scene/DropDownList.h"
#include "scene/Image.h"
#include "scene/NumberBox.h"
#include "scene/PopupMenu.h"
#include "scene/RadioButton.h"
#include "scene/Text.h"
#include "tests/support/Gbk.h"

namespace tw::scene::test {
namespace {

using platform::AccessibleEvent;
using platform::AccessibleRole;
using platform::headless::formatTree;
using platform::headless::RecordedEvent;
namespace st = platform::accessible_state;

using tw::test::gbk;

// A window with texts and controls nested in containers that answer nothing,
// a picture, a hidden check box and a hidden strip kept for assistive clients.
class AccessibilityTest : public SceneTest {
 protected:
  AccessibilityTest() : SceneTest({200, 120}) {
    auto& ground = scene->add<Background>("ground");
    ground.setBounds(0, 0, 200, 120);
    auto& panel = ground.add<Rectangle>("panel");
    panel.setBounds(10, 10, 180, 100);
    title = &addText(panel, "title", 0, 0, 100, 20, {}, gbk(U"北京 小雪"));
    panel.add<Image>("picture").setBounds(100, 0, 40, 40);
    ok = &panel.add<Button>("ok");
    ok->setBounds(0, 60, 50, 20);
    ok->setText(gbk(U"确定"));
    ok->setTabOrder(2);
    box = &panel.add<CheckBox>("box");
    box->setBounds(0, 30, 80, 20);
    box->setText(gbk(U"锁定"));
    box->setTabOrder(1);
    hiddenBox = &panel.add<CheckBox>("hiddenBox");
    hiddenBox->setVisible(false);
    strip = &ground.add<Rectangle>("strip");
    strip->setBounds(180, 0, 20, 40);
    strip->setVisible(false);
    strip->setAccessibleWhenHidden(true);
    stripButton = &strip->add<Button>("stripButton");
    stripButton->setBounds(0, 0, 20, 20);
    stripButton->setText(gbk(U"刷新"));
    stripButton->onClick = [this] { ++stripClicks; };
    show();
    window().clearAccessibleEvents();
  }

  std::string tree() { return formatTree(window().accessibleTree()); }
  const std::vector<RecordedEvent>& events() { return window().accessibleEvents(); }

  Text* title = nullptr;
  Button* ok = nullptr;
  CheckBox* box = nullptr;
  CheckBox* hiddenBox = nullptr;
  Rectangle* strip = nullptr;
  Button* stripButton = nullptr;
  int stripClicks = 0;
};

TEST_F(AccessibilityTest, DescribedElementsFormTheTreeInTabOrderPicturesAndHiddenOnesLeftOut) {
  EXPECT_EQ(tree(),
            "Window \"\"\n"
            "  StaticText \"北京 小雪\"\n"
            "  CheckBox \"锁定\" [focusable]\n"
            "  PushButton \"确定\" [focusable]\n"
            "  PushButton \"刷新\" [focusable offscreen]\n");
  // The containers that answer nothing pass their nodes up to the window.
  EXPECT_EQ(scene->accessibleParent(ok->accessibleId()), scene->accessibleRoot());
  EXPECT_EQ(scene->accessibleParent(scene->accessibleRoot()), 0);
  EXPECT_FALSE(scene->describe(hiddenBox->accessibleId()));
}

// Names are read as a person reads them: the screen's padding goes, the
// blanks that part words stay.
TEST(ReadableName, LayoutPaddingGoesAndWordBlanksStay) {
  const std::pair<std::u32string, std::u32string> cases[] = {
      {U"保   存", U"保存"},
      {U"取　消", U"取 消"},  // one ideographic blank parts words: one blank
      {U"     岚屿预报,是一款", U"岚屿预报,是一款"},
      {U"北京 今天 小雪 -1℃~-11℃", U"北京 今天 小雪 -1℃~-11℃"},
      {U"锁定桌面 (不允许移动位置)", U"锁定桌面 (不允许移动位置)"},
      {U"网址:  www.example.cn  ", U"网址: www.example.cn"},
      {U"OK   then", U"OK then"},
      {U"   ", U""},
      {U"", U""},
  };
  for (const auto& [shown, read] : cases) {
    SCOPED_TRACE(gbk(shown));
    EXPECT_EQ(platform::gbkToUnicode(readableName(gbk(shown))), read);
  }
}

TEST_F(AccessibilityTest, DescriptionsCarryStatesBoundsAndTheFormName) {
  box->setChecked(true);
  box->setEnabled(false);
  auto d = scene->describe(box->accessibleId());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->role, AccessibleRole::CheckBox);
  EXPECT_TRUE(d->has(st::Checked));
  EXPECT_TRUE(d->has(st::Unavailable));
  EXPECT_EQ(d->action, platform::AccessibleAction::Toggle);
  EXPECT_EQ(d->automationId, "box");
  // Client device pixels: the panel's offset added.
  EXPECT_EQ(d->bounds, (platform::Rect{10, 40, 90, 60}));
}

TEST_F(AccessibilityTest, BoundsAndHitTestingAreInDevicePixelsAtEveryScale) {
  window().changeScale(2);
  auto d = scene->describe(ok->accessibleId());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bounds, (platform::Rect{20, 140, 120, 180}));
  EXPECT_EQ(scene->accessibleAt({30, 150}), ok->accessibleId());
  // A text lets the pointer through, but a client pointing at it finds it.
  EXPECT_EQ(scene->accessibleAt({30, 30}), title->accessibleId());
  // The picture answers nothing: the window is found there.
  EXPECT_EQ(scene->accessibleAt({230, 30}), scene->accessibleRoot());
  EXPECT_EQ(scene->accessibleAt({-1, 5}), 0);
}

TEST_F(AccessibilityTest, ChangesOfNodesAreToldAndChangesOutsideTheTreeAreNot) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<RecordedEvent> expected;
  };
  const std::vector<Case> cases = {
      {"text",
       [&] { title->setText(gbk(U"上海 晴")); },
       {{AccessibleEvent::NameChange, title->accessibleId()}}},
      {"same text", [&] { title->setText(gbk(U"上海 晴")); }, {}},
      {"check",
       [&] { box->setChecked(true); },
       {{AccessibleEvent::StateChange, box->accessibleId()}}},
      {"focus", [&] { box->setFocus(); }, {{AccessibleEvent::Focus, box->accessibleId()}}},
      {"hidden box", [&] { hiddenBox->setChecked(true); }, {}},
      {"hide", [&] { ok->setVisible(false); }, {{AccessibleEvent::Hide, ok->accessibleId()}}},
      {"show", [&] { ok->setVisible(true); }, {{AccessibleEvent::Show, ok->accessibleId()}}},
      {"owner's name",
       [&] { title->setAccessibleName(gbk(U"今天")); },
       {{AccessibleEvent::NameChange, title->accessibleId()}}},
      // Named by its owner, the text's own changes no longer rename it.
      {"text under owner's name", [&] { title->setText(gbk(U"广州")); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window().clearAccessibleEvents();
    c.change();
    EXPECT_EQ(events(), c.expected);
  }
}

TEST_F(AccessibilityTest, ActionsRunAfterTheClientsCallReturnsAndWorkWhileFadedOut) {
  EXPECT_TRUE(scene->doAccessibleAction(stripButton->accessibleId()));
  EXPECT_EQ(stripClicks, 0);
  host.pump();
  EXPECT_EQ(stripClicks, 1);

  EXPECT_TRUE(scene->doAccessibleAction(box->accessibleId()));
  host.pump();
  EXPECT_TRUE(box->checked());

  box->setEnabled(false);
  EXPECT_FALSE(scene->doAccessibleAction(box->accessibleId()));
  EXPECT_FALSE(scene->doAccessibleAction(title->accessibleId()));  // a text does nothing
  EXPECT_FALSE(scene->doAccessibleAction(hiddenBox->accessibleId()));
}

TEST_F(AccessibilityTest, AnElementThatIsGoneAnswersNothingAndItsIdIsNeverReused) {
  const platform::AccessibleId gone = ok->accessibleId();
  ok->parent()->setVisible(false);  // hidden with its container
  EXPECT_FALSE(scene->describe(gone));
  EXPECT_FALSE(scene->doAccessibleAction(gone));
  EXPECT_TRUE(scene->accessibleChildren(gone).empty());
  auto& later = scene->add<Button>("later");
  EXPECT_GT(later.accessibleId(), stripButton->accessibleId());
}

TEST_F(AccessibilityTest, FocusFollowsTheSceneAndClientsCanMoveIt) {
  EXPECT_EQ(scene->accessibleFocus(), 0);
  EXPECT_TRUE(scene->focusAccessible(ok->accessibleId()));
  EXPECT_EQ(scene->focused(), ok);
  EXPECT_EQ(scene->accessibleFocus(), ok->accessibleId());
  EXPECT_FALSE(scene->focusAccessible(title->accessibleId()));
  // Hidden, the strip's button acts but cannot take the keyboard.
  EXPECT_FALSE(scene->focusAccessible(stripButton->accessibleId()));
}

TEST_F(AccessibilityTest, ControlsDescribeTheirValues) {
  auto& list = scene->root().add<DropDownList>("list");
  list.setBounds(0, 0, 50, 20);
  list.setItems({"F1", "F2"});
  list.setSelectedIndex(1);
  auto& number = scene->root().add<NumberBox>("number");
  number.setBounds(0, 0, 50, 20);
  number.setRange(5, 720);
  number.setValue(120);
  auto& radio = scene->root().add<RadioButton>("radio");
  radio.setBounds(0, 0, 50, 20);

  auto l = scene->describe(list.accessibleId());
  ASSERT_TRUE(l);
  EXPECT_EQ(l->role, AccessibleRole::ComboBox);
  EXPECT_EQ(l->value, "F2");
  EXPECT_TRUE(l->has(st::Collapsed));
  auto n = scene->describe(number.accessibleId());
  ASSERT_TRUE(n);
  EXPECT_EQ(n->role, AccessibleRole::SpinButton);
  EXPECT_EQ(n->value, "120");
  EXPECT_EQ(n->range, (platform::AccessibleRange{5, 720, 120}));
  auto r = scene->describe(radio.accessibleId());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->role, AccessibleRole::RadioButton);
  EXPECT_EQ(r->action, platform::AccessibleAction::Check);

  window().clearAccessibleEvents();
  list.setSelectedIndex(0);
  number.setValue(6);
  EXPECT_EQ(events(),
            (std::vector<RecordedEvent>{{AccessibleEvent::ValueChange, list.accessibleId()},
                                        {AccessibleEvent::ValueChange, number.accessibleId()}}));
}

// A context menu is a menu of menu items; its highlighted row is the focus
// (told when the menu has shown, and at each move) and a selection; a
// client's action on a row runs it.
TEST_F(AccessibilityTest, AMenuIsMenuItemsWhoseHighlightIsTheFocus) {
  int refreshes = 0;
  std::vector<PopupMenu::Item> items{{gbk(U"关闭"), true, {}},
                                     {gbk(U"刷新"), true, [&] { ++refreshes; }},
                                     {gbk(U"设置"), false, {}}};
  auto menu = PopupMenu::open(*scene, {10, 10}, items).lock();
  ASSERT_TRUE(menu);
  auto& popup = static_cast<HeadlessWindow&>(menu->scene().window());
  EXPECT_EQ(formatTree(popup.accessibleTree()),
            "Menu \"\"\n"
            "  MenuItem \"关闭\" [focusable focused selected selectable]\n"
            "  MenuItem \"刷新\" [focusable selectable]\n"
            "  MenuItem \"设置\" [focusable unavailable selectable]\n");
  const auto& told = popup.accessibleEvents();
  const auto rows = menu->scene().accessibleChildren(menu->scene().accessibleRoot());
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told[told.size() - 2],
            (RecordedEvent{AccessibleEvent::Show, menu->scene().accessibleRoot()}));
  EXPECT_EQ(told.back(), (RecordedEvent{AccessibleEvent::Focus, rows[0]}));
  popup.clearAccessibleEvents();
  host.key(platform::Key::Down);
  EXPECT_EQ(menu->scene().accessibleFocus(), rows[1]);
  EXPECT_NE(std::find(told.begin(), told.end(), RecordedEvent{AccessibleEvent::Focus, rows[1]}),
            told.end());
  EXPECT_NE(
      std::find(told.begin(), told.end(), RecordedEvent{AccessibleEvent::StateChange, rows[0]}),
      told.end());
  EXPECT_FALSE(menu->scene().doAccessibleAction(rows[2])) << "an unusable row";
  EXPECT_TRUE(menu->scene().doAccessibleAction(rows[1]));
  host.pump();
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(menu->isOpen());
}

}  // namespace
}  // namespace tw::scene::test
