#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Gbk.h"
#include "scene/Button.h"
#include "scene/CheckBox.h"
#include "scene/DropDownList.h"
#include "scene/GlyphCheckBox.h"
#include "scene/HudGroupBox.h"
#include "scene/HudWindow.h"
#include "scene/Label.h"
#include "scene/NumberBox.h"
#include "scene/RadioButton.h"
#include "tests/support/Gbk.h"
#include "tests/unit/scene/SceneFixture.h"
#include "tests/unit/scene/SceneImages.h"

namespace tw::scene::test {
namespace {

using platform::Key;

using tw::test::gbk;

using Build = std::function<Element&(Element& panel)>;
using Act = std::function<void(HeadlessUiHost&, HeadlessWindow&, Element&)>;

// One control in one state: built on a dark panel in a window of its own,
// brought into the state by real input, and composed.
platform::Bitmap drawState(platform::Size size, const Build& build, const Act& act = {}) {
  HeadlessUiHost host;
  platform::WindowOptions options;
  options.size = size;
  options.position = {100, 100};
  Scene scene(host, options);
  auto& panel = scene.add<Rectangle>("Panel");
  panel.setBounds(0, 0, static_cast<float>(size.width), static_cast<float>(size.height));
  panel.setHitTest(false);
  panel.setFill(solid(0xFF2F2F2F));
  Element& control = build(panel);
  scene.render();
  scene.window().show();
  host.pump();
  if (act) act(host, static_cast<HeadlessWindow&>(scene.window()), control);
  host.advance(200);  // colour transitions end
  scene.render();
  // What the window shows, so a state change that forgets to redraw shows.
  return static_cast<HeadlessWindow&>(scene.window()).image();
}

platform::Point centre(const Element& e) {
  PointF p = e.scenePosition();
  return {static_cast<int>(p.x + 6), static_cast<int>(p.y + e.height() / 2)};
}

void hover(HeadlessUiHost& host, HeadlessWindow& w, Element& e) { host.movePointer(w, centre(e)); }
void focus(HeadlessUiHost& host, HeadlessWindow&, Element& e) { e.setFocus(); }
void disable(HeadlessUiHost&, HeadlessWindow&, Element& e) { e.setEnabled(false); }

TEST(SceneImages, TW_NATIVE_FACES(CheckBoxAndRadioButtonStates)) {
  for (bool radio : {false, true}) {
    SCOPED_TRACE(radio);
    auto make = [radio](bool checked) -> Build {
      return [radio, checked](Element& panel) -> Element& {
        CheckBox& box = radio ? static_cast<CheckBox&>(panel.add<RadioButton>("Box"))
                              : panel.add<CheckBox>("Box");
        box.setBounds(8, 4, 180, 19);
        box.setText(radio ? gbk(U"自动获取所在城市") : gbk(U"锁定桌面 (不允许移动位置)"));
        box.setChecked(checked);
        return box;
      };
    };
    std::vector<platform::Bitmap> states = {
        drawState({200, 27}, make(false)),          drawState({200, 27}, make(false), hover),
        drawState({200, 27}, make(true)),           drawState({200, 27}, make(true), focus),
        drawState({200, 27}, make(false), disable), drawState({200, 27}, make(true), disable),
    };
    expectMatchesReference(stack(states), radio ? "radio_button" : "check_box");
  }
}

TEST(SceneImages, TW_NATIVE_FACES(PushButtonAndLabelStates)) {
  Build button = [](Element& panel) -> Element& {
    auto& b = panel.add<Button>("Save");
    b.setBounds(8, 4, 80, 20);
    b.setText(gbk(U"保   存"));
    return b;
  };
  Act pressed = [](HeadlessUiHost& host, HeadlessWindow& w, Element& e) {
    host.press(w, centre(e));
  };
  Build label = [](Element& panel) -> Element& {
    auto& l = panel.add<Label>("Label");
    l.setBounds(8, 4, 150, 15);
    l.setText(gbk(U"分钟自动更新天气信息"));
    return l;
  };
  expectMatchesReference(
      stack({drawState({120, 28}, button), drawState({120, 28}, button, hover),
             drawState({120, 28}, button, pressed), drawState({120, 28}, button, focus),
             drawState({120, 28}, button, disable), drawState({170, 23}, label),
             drawState({170, 23}, label, disable)}),
      "button_label");
}

Element& hotKeyBox(Element& panel) {
  auto& list = panel.add<DropDownList>("ComboBoxHotKey");
  list.setBounds(8, 4, 150, 23);
  for (int i = 1; i <= 12; ++i) list.addItem("F" + std::to_string(i));
  list.setSelectedIndex(7);
  return list;
}

TEST(SceneImages, TW_NATIVE_FACES(DropDownListStates)) {
  Build none = [](Element& panel) -> Element& {
    auto& list = static_cast<DropDownList&>(hotKeyBox(panel));
    list.setSelectedIndex(20);  // outside the items: no entry shows
    return list;
  };
  expectMatchesReference(
      stack({drawState({170, 31}, hotKeyBox), drawState({170, 31}, hotKeyBox, hover),
             drawState({170, 31}, hotKeyBox, focus), drawState({170, 31}, hotKeyBox, disable),
             drawState({170, 31}, none)}),
      "drop_down_list");
}

TEST(SceneImages, TW_NATIVE_FACES(DropDownListOpen)) {
  HeadlessUiHost host;
  platform::WindowOptions options;
  options.size = {170, 31};
  options.position = {100, 100};
  Scene scene(host, options);
  auto& panel = scene.add<Rectangle>("Panel");
  panel.setBounds(0, 0, 170, 31);
  panel.setFill(solid(0xFF2F2F2F));
  auto& list = static_cast<DropDownList&>(hotKeyBox(panel));
  scene.render();
  scene.window().show();
  host.click(HeadlessUiHost::toScreen(static_cast<HeadlessWindow&>(scene.window()), {20, 15}));
  HeadlessWindow* popup = nullptr;
  for (auto* w : host.windows())
    if (w->options().popup) popup = w;
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(list.isOpen());
  host.movePointer(*popup, {20, 1 + 19 * 4 + 4});  // the pointer highlights a row
  host.pump();
  scene.render();
  expectMatchesReference(stack({scene.image(), popup->image()}), "drop_down_list_open");
}

TEST(SceneImages, TW_NATIVE_FACES(NumberBoxStates)) {
  Build box = [](Element& panel) -> Element& {
    auto& n = panel.add<NumberBox>("editInterval");
    n.setBounds(8, 4, 62, 21);
    n.setRange(5, 720);
    n.setValue(120);
    return n;
  };
  Act typing = [](HeadlessUiHost& host, HeadlessWindow& w, Element& e) {
    host.click(w, centre(e));
    host.typeText(U"7.9");
  };
  expectMatchesReference(stack({drawState({80, 29}, box), drawState({80, 29}, box, hover),
                                drawState({80, 29}, box, focus), drawState({80, 29}, box, typing),
                                drawState({80, 29}, box, disable)}),
                         "number_box");
}

TEST(SceneImages, GlyphCheckBoxStates) {
  // The cross of the tool strip's close button, in glyph units.
  const raster::Path cross = raster::Path::fromSvg(
      "M74.36 72.19 L63.73 72.19 L37.18 46.73 L10.95 72.19 L0 72.19 L0 61.88 L26.23 36.09 L0 10.64 "
      "L0 0 L10.95 0 L37.18 25.46 L63.73 0 L74.36 0 L74.36 10.64 L48.13 36.09 L74.36 61.55 Z");
  auto make = [cross](bool checked) -> Build {
    return [cross, checked](Element& panel) -> Element& {
      auto& strip = panel.add<Rectangle>("Tiptools");
      strip.setBounds(4, 4, 24, 26);
      strip.setFill(solid(0xC80E1621));
      strip.setRadii(raster::CornerRadii::all(2));
      auto& b = strip.add<GlyphCheckBox>("btnClose");
      b.setBounds(0, 6, 24, 13);
      b.setGlyph(cross);
      b.setChecked(checked);
      return b;
    };
  };
  expectMatchesReference(
      stack({drawState({32, 34}, make(false)), drawState({32, 34}, make(true)),
             drawState({32, 34}, make(true), focus), drawState({32, 34}, make(false), disable)}),
      "glyph_check_box");
}

TEST(SceneImages, TW_NATIVE_FACES(HudWindowWithGroupFrame)) {
  for (bool hot : {false, true}) {
    SCOPED_TRACE(hot);
    HeadlessUiHost host;
    platform::WindowOptions options;
    options.size = {318, 160};
    options.position = {100, 100};
    Scene scene(host, options);
    auto& hud = scene.add<HudWindow>("HudWindow1");
    hud.setBounds(0, 0, 318, 160);
    hud.setHitTest(false);
    hud.setTitle(gbk(U"岚屿通"));
    auto& group = hud.add<HudGroupBox>("HudGroupBox1");
    group.setBounds(25, 41, 268, 90);
    group.setTitle(gbk(U"基本配置"));
    auto& check = group.add<CheckBox>("CheckBoxAutoRun");
    check.setBounds(18, 22, 120, 19);
    check.setText(gbk(U"开机自启动"));
    check.setChecked(true);
    scene.render();
    scene.window().show();
    int closed = 0;
    hud.onClose = [&] { ++closed; };
    if (hot) {
      const PointF c = hud.closeButton().scenePosition();
      const platform::Point at =
          HeadlessUiHost::toScreen(static_cast<HeadlessWindow&>(scene.window()),
                                   {static_cast<int>(c.x) + 7, static_cast<int>(c.y) + 7});
      host.movePointer(at);
      host.click(at);
      EXPECT_EQ(closed, 1);
    }
    host.pump();
    scene.render();
    expectMatchesReference(scene.image(), hot ? "hud_window_close_hot" : "hud_window");
  }
}

}  // namespace
}  // namespace tw::scene::test
