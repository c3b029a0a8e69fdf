#include <gtest/gtest.h>

#include <string>

#include "core/Error.h"
#include "tests/unit/scene/SceneFixture.h"

namespace tw::scene::test {
namespace {

using platform::MouseButton;

// Root (hit off) > Panel (hit off) > Band (hit off), Button (hit on);
// Root > Group (a layout) > Item (hit on), Hidden (invisible) > HiddenChild.
class InputTest : public SceneTest {
 protected:
  InputTest() {
    root = &scene->add<Background>("Root1");
    root->setBounds(0, 0, 100, 80);
    root->setHitTest(false);
    panel = &root->add<Rectangle>("Panel");
    panel->setBounds(10, 10, 60, 50);
    panel->setHitTest(false);
    panel->setFill(solid(0xFF202020));
    auto& band = panel->add<Rectangle>("Band");
    band.setBounds(0, 20, 60, 10);
    band.setHitTest(false);
    button = &panel->add<Rectangle>("Button");
    button->setBounds(40, 5, 15, 10);
    button->setFill(solid(0xFF808080));
    auto& group = root->add<Layout>("Group");
    group.setBounds(75, 10, 20, 60);
    item = &group.add<Rectangle>("Item");
    item->setBounds(0, 0, 20, 20);
    hidden = &group.add<Rectangle>("Hidden");
    hidden->setBounds(0, 30, 20, 20);
    hidden->setVisible(false);
    auto& child = hidden->add<Rectangle>("HiddenChild");
    child.setBounds(0, 0, 20, 20);
    show();
  }

  Background* root;
  Rectangle* panel;
  Rectangle* button;
  Rectangle* item;
  Rectangle* hidden;
};

TEST_F(InputTest, TopmostVisibleElementWithHitTestTakesThePointer) {
  struct Case {
    PointF at;
    const char* expected;  // nullptr: no element takes it
  } cases[] = {
      {{20, 20}, nullptr},   // panel, hit-test off: passes to the root, off too
      {{20, 35}, nullptr},   // band above the panel, off as well
      {{52, 17}, "Button"},  // a child of a pass-through parent still takes part
      {{80, 15}, "Item"},    // a child of a layout
      {{80, 45}, nullptr},   // an invisible element and its child are not hit
      {{5, 5}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    Element* hit = scene->hitTestAt(c.at);
    if (c.expected) {
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->name(), c.expected);
    } else {
      EXPECT_EQ(hit, nullptr);
    }
  }
  root->setHitTest(true);
  EXPECT_EQ(scene->hitTestAt({20, 20}), root);
  EXPECT_EQ(scene->hitTestAt({52, 17}), button);
}

TEST_F(InputTest, SceneEnterAndLeaveFollowTheWindowsOpaquePixels) {
  int enters = 0, leaves = 0;
  scene->onSceneEnter = [&] { ++enters; };
  scene->onSceneLeave = [&] { ++leaves; };
  host.movePointer(at(20, 20));
  host.movePointer(at(52, 17));  // onto an element that takes the pointer: still inside
  host.movePointer(at(30, 30));
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 0);
  host.movePointer(at(5, 5));  // a fully transparent pixel of the window
  EXPECT_EQ(leaves, 1);
  EXPECT_FALSE(scene->pointerInside());
  host.movePointer(at(20, 20));
  host.movePointer({0, 0});  // off the window
  EXPECT_EQ(enters, 2);
  EXPECT_EQ(leaves, 2);
}

TEST_F(InputTest, ElementsGetMoveAndLeaveEvents) {
  std::vector<PointF> moves;
  int leaves = 0;
  button->onMouseMove = [&](PointF p) { moves.push_back(p); };
  button->onMouseLeave = [&] { ++leaves; };
  host.movePointer(at(52, 17));
  host.movePointer(at(53, 18));
  host.movePointer(at(30, 30));
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0], (PointF{2, 2}));  // in the element's own coordinates
  EXPECT_EQ(leaves, 1);
  host.movePointer(at(52, 17));
  host.movePointer(at(5, 5));  // leaving the window leaves the element too
  EXPECT_EQ(leaves, 2);
  EXPECT_EQ(scene->hovered(), nullptr);
}

TEST_F(InputTest, ClickNeedsPrimaryPressAndReleaseOverTheSameElement) {
  int clicks = 0;
  button->onClick = [&] { ++clicks; };
  host.click(at(52, 17));
  EXPECT_EQ(clicks, 1);
  // Released elsewhere: no click, and the window stays put.
  const Point before = window().position();
  host.press(at(52, 17));
  host.movePointer(at(30, 40));
  host.release(at(30, 40));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(window().position(), before);
  // Other buttons do not click.
  host.click(at(52, 17), MouseButton::Right);
  host.click(at(52, 17), MouseButton::Middle);
  EXPECT_EQ(clicks, 1);
}

TEST_F(InputTest, PressedElementKeepsThePointerUntilTheButtonsAreUp) {
  std::vector<PointF> moves;
  button->onMouseMove = [&](PointF p) { moves.push_back(p); };
  host.press(at(52, 17));
  EXPECT_TRUE(window().hasCapture());
  host.movePointer(at(20, 40));
  EXPECT_EQ(scene->hovered(), button);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back(), (PointF{-30, 25}));
  host.release(at(20, 40));
  EXPECT_FALSE(window().hasCapture());
  EXPECT_EQ(scene->hovered(), nullptr);
}

TEST_F(InputTest, PressingWhereNoElementTakesThePointerMovesTheWindowWithAnyButton) {
  for (MouseButton b : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
    SCOPED_TRACE(static_cast<int>(b));
    const Point start = window().position();
    host.drag(at(20, 20), {at(20, 20).x + 15, at(20, 20).y - 7}, b);
    EXPECT_EQ(window().position(), (Point{start.x + 15, start.y - 7}));
    EXPECT_FALSE(scene->moving());
    // The grabbed point is under the pointer again.
    EXPECT_EQ(host.cursorPosition(), at(20, 20));
  }
}

TEST_F(InputTest, ElementsThatTakeThePointerAndLockDoNotMoveTheWindow) {
  const Point start = window().position();
  host.drag(at(52, 17), {at(52, 17).x + 20, at(52, 17).y + 20});  // on the button
  EXPECT_EQ(window().position(), start);
  root->setHitTest(true);  // the lock: the root takes every press left over
  for (MouseButton b : {MouseButton::Left, MouseButton::Right}) {
    host.drag(at(20, 20), {at(20, 20).x + 20, at(20, 20).y + 20}, b);
    EXPECT_EQ(window().position(), start);
  }
  int clicks = 0;
  button->onClick = [&] { ++clicks; };
  host.click(at(52, 17));
  EXPECT_EQ(clicks, 1);  // elements above the root still work
  root->setHitTest(false);
  host.drag(at(20, 20), {at(20, 20).x + 4, at(20, 20).y});
  EXPECT_EQ(window().position(), (Point{start.x + 4, start.y}));
}

TEST_F(InputTest, TransparentPixelsLetThePressThroughToTheWindowBelow) {
  const Point start = window().position();
  host.press(at(5, 5));
  host.movePointer(at(40, 40));
  host.release(at(40, 40));
  EXPECT_EQ(host.pressesBelow(), 1);
  EXPECT_EQ(window().position(), start);
  // The root with its hit-test flag on does not change that: the window never sees the press.
  root->setHitTest(true);
  host.click(at(5, 5));
  EXPECT_EQ(host.pressesBelow(), 2);
}

TEST_F(InputTest, ErrorEscapingAHandlerIsShownOnceAndTheProgramGoesOn) {
  button->onClick = [] { throw core::Error("Disk full"); };
  host.click(at(52, 17));
  ASSERT_EQ(host.messageBoxes().size(), 1u);
  const auto& box = host.messageBoxes()[0];
  EXPECT_EQ(box.text, U"Disk full.");
  EXPECT_EQ(box.caption, U"岚鹊 - 天气预报");
  EXPECT_EQ(box.icon, platform::BoxIcon::Stop);
  EXPECT_EQ(box.owner, &scene->window());
  // The scene still routes input afterwards.
  int clicks = 0;
  button->onClick = [&] { ++clicks; };
  host.click(at(52, 17));
  EXPECT_EQ(clicks, 1);
}

TEST_F(InputTest, TooltipShowsAfterTheStandardDelayAndNotForDisabledElements) {
  button->setHint("Hint");
  host.movePointer(at(52, 17));
  host.advance(Scene::kTooltipDelayMs - 50);
  EXPECT_FALSE(window().tooltip());
  host.advance(60);
  ASSERT_TRUE(window().tooltip());
  EXPECT_EQ(window().tooltip()->text, U"Hint");
  host.movePointer(at(30, 40));
  EXPECT_FALSE(window().tooltip());
  // Disabled: not hovered at all, no tooltip.
  button->setEnabled(false);
  host.movePointer(at(52, 17));
  host.advance(1000);
  EXPECT_FALSE(window().tooltip());
  EXPECT_EQ(window().tooltipsShown().size(), 1u);
  // No timer is left behind.
  EXPECT_EQ(host.runningTimers(), 0u);
}

TEST_F(InputTest, HoveredElementChoosesTheCursorAndAPressHidesTheTooltip) {
  item->setCursor(platform::Cursor::Hand);
  item->setHint("Link");
  host.movePointer(at(80, 15));
  EXPECT_EQ(window().cursor(), platform::Cursor::Hand);
  host.advance(Scene::kTooltipDelayMs);
  ASSERT_TRUE(window().tooltip());
  host.press(at(80, 15));
  EXPECT_FALSE(window().tooltip());
  host.release(at(80, 15));
  host.movePointer(at(20, 20));
  EXPECT_EQ(window().cursor(), platform::Cursor::Arrow);
}

TEST_F(InputTest, ComposesOnlyWhenSomethingChanged) {
  const int composed = scene->composeCount();
  host.movePointer(at(20, 20));
  host.movePointer(at(52, 17));
  host.advance(1000);
  EXPECT_EQ(scene->composeCount(), composed);
  // Several changes in one turn are composed once.
  button->setFill(solid(0xFFFF0000));
  button->setOpacity(0.5f);
  host.pump();
  EXPECT_EQ(scene->composeCount(), composed + 1);
  EXPECT_EQ(window().image().at(52, 17) >> 24, 0xFFu);  // the panel below is opaque
}

TEST_F(InputTest, AnotherWindowComingUnderThePointerIsALeave) {
  int leaves = 0;
  scene->onSceneLeave = [&] { ++leaves; };
  host.movePointer(at(20, 20));
  platform::WindowOptions options;
  options.size = {50, 50};
  options.position = at(0, 0);
  Scene dialog(host, options);
  auto& cover = dialog.add<Rectangle>("Cover");
  cover.setBounds(0, 0, 50, 50);
  cover.setFill(solid(0xFF000000));
  dialog.render();
  dialog.window().show();
  EXPECT_EQ(leaves, 1);
}

}  // namespace
}  // namespace tw::scene::test
