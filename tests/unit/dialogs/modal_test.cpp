#include "DialogFixture.h"
#include "scene/Button.h"
#include "scene/CheckBox.h"
#include "scene/DropDownList.h"
#include "scene/GlyphCheckBox.h"
#include "scene/NumberBox.h"
#include "scene/Text.h"

namespace tw::dialogs::test {
namespace {

class ModalTest : public DialogTest {
 protected:
  ModalTest() { installDialogs(*form, desktop); }

  // Clicks a strip button of the widget the way a hand does: onto the panel, then onto the button.
  void clickStrip(int y) {
    host.movePointer(widgetWindow(), {200, y});
    host.movePointer(widgetWindow(), {275, y});
    host.advance(600);
    host.click(widgetWindow(), {275, y});
    host.pump();
  }
  static constexpr int kConfigY = 115;
  static constexpr int kAboutY = 138;
};

TEST_F(ModalTest, TheSettingsButtonRunsANewDialogModallyOverTheWidget) {
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    bool ran = false;
    host.scriptModal([&] {
      ran = true;
      ASSERT_NE(fConfig, nullptr);
      HeadlessWindow& w = headless(fConfig->window());
      EXPECT_TRUE(w.visible());
      EXPECT_EQ(w.options().owner, &form->window());
      // Centred over the widget: 291 x 312 at (400, 200).
      EXPECT_EQ(w.position(), (Point{400 + (291 - 318) / 2, 200 + (312 - 356) / 2}));
      EXPECT_FALSE(widgetWindow().enabled());
      EXPECT_EQ(host.modalDepth(), 1);
      // Each opening reads the file afresh: the first one's change shows in the second.
      EXPECT_EQ(fConfig->editInterval->value(), opening == 0 ? 120 : 45);
      fConfig->editInterval->setValue(45);
      clickOn(*fConfig->ButtonSave, fConfig->window());
    });
    clickStrip(kConfigY);
    EXPECT_TRUE(ran);
    EXPECT_EQ(fConfig, nullptr);  // destroyed after it closed
    EXPECT_TRUE(widgetWindow().enabled());
    EXPECT_EQ(host.windows().size(), 1u);
    EXPECT_EQ(host.stalledModalLoops(), 0);
    EXPECT_EQ(data.get("interval"), "45");
    EXPECT_EQ(desktop.registeredKey(), 119);  // F8, the form's choice kept
  }
}

TEST_F(ModalTest, TheAboutDialogOpensThePageAndCancelGivesTheWidgetItsInputBack) {
  host.scriptModal([&] {
    ASSERT_NE(fAbout, nullptr);
    HeadlessWindow& w = headless(fAbout->window());
    EXPECT_EQ(w.position(), (Point{400 + (291 - 297) / 2, 200 + (312 - 342) / 2}));
    EXPECT_FALSE(widgetWindow().enabled());
    host.click(w, {12, 12});
  });
  host.scriptModal([&] {
    ASSERT_NE(fAbout, nullptr);  // the link spot left it open
    EXPECT_EQ(desktop.openedUrls().size(), 1u);
    clickOn(*fAbout->Button1, fAbout->window());
  });
  clickStrip(kAboutY);
  EXPECT_EQ(fAbout, nullptr);
  EXPECT_EQ(host.pendingModalSteps(), 0u);
  EXPECT_EQ(host.stalledModalLoops(), 0);
  EXPECT_TRUE(widgetWindow().enabled());
  ASSERT_EQ(desktop.openedUrls().size(), 1u);
  EXPECT_EQ(desktop.openedUrls()[0], TfAbout::aboutPageUrl());

  // The widget takes input again: its settings button opens the other dialog.
  bool configOpened = false;
  host.scriptModal([&] {
    configOpened = fConfig != nullptr;
    if (fConfig) clickOn(*fConfig->Button2, fConfig->window());
  });
  clickStrip(kConfigY);
  EXPECT_TRUE(configOpened);
  EXPECT_EQ(fConfig, nullptr);
}

TEST_F(ModalTest, ThePopupOfAnOpenListGoesWithTheDialog) {
  host.scriptModal([&] {
    clickOn(*fConfig->StringComboBox1, fConfig->window());
    EXPECT_NE(popupWindow(), nullptr);
    fConfig->Close();
  });
  clickStrip(kConfigY);
  EXPECT_EQ(popupWindow(), nullptr);
  EXPECT_EQ(host.windows().size(), 1u);
  EXPECT_TRUE(widgetWindow().enabled());
}

TEST_F(ModalTest, BothDialogsStayInsideTheWorkAreaOfTheWidgetsMonitor) {
  // The primary monitor less a 40 px task bar, and one to its left.
  host.setWorkAreas({{0, 0, 1920, 1040}, {-1280, 0, 0, 1024}});
  struct Case {
    const char* name;
    Point widget;
    Point config;  // 318 x 356
    Point about;   // 297 x 342
  };
  const Case cases[] = {
      {"in the middle: centred", {500, 300}, {487, 278}, {497, 285}},
      {"bottom-right corner", {1629, 728}, {1602, 684}, {1623, 698}},
      {"top-left corner of the left monitor", {-1280, 0}, {-1280, 0}, {-1280, 0}},
      {"across both, mostly on the primary", {-100, 300}, {0, 278}, {0, 285}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->move(c.widget);
    Point configAt, aboutAt;
    host.scriptModal([&] {
      ASSERT_NE(fConfig, nullptr);
      configAt = headless(fConfig->window()).position();
      fConfig->Close();
    });
    clickStrip(kConfigY);
    host.scriptModal([&] {
      ASSERT_NE(fAbout, nullptr);
      aboutAt = headless(fAbout->window()).position();
      fAbout->Close();
    });
    clickStrip(kAboutY);
    EXPECT_EQ(configAt, c.config);
    EXPECT_EQ(aboutAt, c.about);
    EXPECT_EQ(form->position(), c.widget);  // the widget itself stays
  }
}

}  // namespace
}  // namespace tw::dialogs::test
