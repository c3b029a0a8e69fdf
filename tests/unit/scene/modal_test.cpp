#include <gtest/gtest.h>

#include "scene/Button.h"
#include "scene/HudWindow.h"
#include "tests/unit/scene/SceneFixture.h"

namespace tw::scene::test {
namespace {

// A button that opens a modal dialog from its click, as the tool strip does:
// the dialog is made, run in a nested loop while its owner takes no input,
// and destroyed when it has closed.
class ModalTest : public SceneTest {
 protected:
  ModalTest() : SceneTest({200, 100}) {
    auto& panel = scene->add<Rectangle>("Panel");
    panel.setBounds(0, 0, 200, 100);
    panel.setHitTest(false);
    panel.setFill(solid(0xFF303030));
    open = &panel.add<Button>("Open");
    open->setBounds(10, 10, 80, 20);
    open->onClick = [this] { runDialog(); };
    show();
  }

  void runDialog() {
    platform::WindowOptions options;
    options.size = {120, 80};
    options.position = {600, 600};
    options.owner = &scene->window();
    Scene dialogScene(host, options);
    auto& hud = dialogScene.add<HudWindow>("HudWindow1");
    hud.setBounds(0, 0, 120, 80);
    hud.setHitTest(false);
    bool closed = false;
    hud.onClose = [&] { closed = true; };
    dialog = &dialogScene;
    dialogScene.render();
    dialogScene.window().show();
    scene->window().setEnabled(false);
    host.runModalLoop([&] { return closed; });
    scene->window().setEnabled(true);
    dialog = nullptr;
    ++dialogsRun;
  }

  Button* open;
  Scene* dialog = nullptr;
  int dialogsRun = 0;
};

TEST_F(ModalTest, OwnerTakesNoInputWhileTheDialogRunsAndWorksAgainAfterIt) {
  int clicksDuringDialog = -1;
  host.scriptModal([&] {
    ASSERT_NE(dialog, nullptr);
    int clicks = 0;
    open->onClick = [&] { ++clicks; };
    host.click(at(20, 20));  // the owner is disabled: the click is swallowed
    clicksDuringDialog = clicks;
    open->onClick = [this] { runDialog(); };
  });
  host.scriptModal([&] {
    auto& close = static_cast<HudWindow*>(dialog->find("HudWindow1"))->closeButton();
    const PointF c = close.scenePosition();
    host.click(HeadlessUiHost::toScreen(static_cast<HeadlessWindow&>(dialog->window()),
                                        {static_cast<int>(c.x) + 7, static_cast<int>(c.y) + 7}));
  });
  host.click(at(20, 20));
  EXPECT_EQ(dialogsRun, 1);
  EXPECT_EQ(clicksDuringDialog, 0);
  EXPECT_EQ(host.stalledModalLoops(), 0);
  EXPECT_EQ(host.windows().size(), 1u);  // the dialog's window is gone
  EXPECT_EQ(host.activeWindow(), &window());

  // A second opening works the same; unscripted, the loop gives up instead of hanging.
  host.click(at(20, 20));
  EXPECT_EQ(dialogsRun, 2);
  EXPECT_EQ(host.stalledModalLoops(), 1);
  int clicks = 0;
  open->onClick = [&] { ++clicks; };
  host.click(at(20, 20));
  EXPECT_EQ(clicks, 1);
}

TEST_F(ModalTest, DraggingTheDialogWherePanelIsFreeMovesOnlyTheDialog) {
  host.scriptModal([&] {
    const platform::Point start = dialog->window().position();
    const platform::Point from =
        HeadlessUiHost::toScreen(static_cast<HeadlessWindow&>(dialog->window()), {40, 50});
    host.drag(from, {from.x - 30, from.y + 12}, platform::MouseButton::Left);
    EXPECT_EQ(dialog->window().position(), (platform::Point{start.x - 30, start.y + 12}));
    static_cast<HudWindow*>(dialog->find("HudWindow1"))->onClose();
  });
  const platform::Point owner = window().position();
  host.click(at(20, 20));
  EXPECT_EQ(window().position(), owner);
  EXPECT_EQ(dialogsRun, 1);
}

}  // namespace
}  // namespace tw::scene::test
