// Both dialogs and the drop-down list on screens of other scales: size,
// place over the widget, input in device pixels, and their reference images
// at 1.5 and 2.

#include <sstream>

#include "DialogFixture.h"
#include "DialogImages.h"
#include "scene/Button.h"
#include "scene/CheckBox.h"
#include "scene/DropDownList.h"
#include "scene/Text.h"

namespace tw::dialogs::test {
namespace {

class DialogAtScale : public DialogTest, public ::testing::WithParamInterface<float> {
 protected:
  DialogAtScale() : DialogTest(GetParam()) {}
  // A unit point of a window as the client device pixel that shows it.
  static Point client(const platform::HostWindow& w, float x, float y) {
    return {static_cast<int>((x + 0.5f) * w.scale()), static_cast<int>((y + 0.5f) * w.scale())};
  }
};

std::string scaleName(const ::testing::TestParamInfo<float>& info) {
  std::ostringstream name;
  name << "x" << static_cast<int>(info.param * 100 + 0.5f);
  return name.str();
}

INSTANTIATE_TEST_SUITE_P(Scales, DialogAtScale, ::testing::Values(1.25f, 1.5f, 2.0f), scaleName);

TEST_P(DialogAtScale, DialogsTakeTheScaleAndStandCentredOverTheWidget) {
  const float s = GetParam();
  const platform::Size widget = widgetWindow().size();
  EXPECT_EQ(widget, platform::deviceSize({291, 312}, s));
  openConfig();
  openAbout();
  struct Case {
    const char* name;
    platform::HostWindow& window;
    platform::Size units;
  } cases[] = {{"config", config->window(), {TfConfig::kWidth, TfConfig::kHeight}},
               {"about", about->window(), {TfAbout::kWidth, TfAbout::kHeight}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Size device = platform::deviceSize(c.units, s);
    EXPECT_EQ(c.window.size(), device);
    EXPECT_EQ(headless(c.window).image().width, device.width);
    EXPECT_EQ(headless(c.window).image().height, device.height);
    EXPECT_EQ(c.window.position(), (Point{400 + (widget.width - device.width) / 2,
                                          200 + (widget.height - device.height) / 2}));
  }
}

TEST_P(DialogAtScale, ControlsTakeClicksAndTheListOpensRightBelowItsBox) {
  openConfig();
  auto& w = config->window();
  const bool locked = config->CheckBoxIsLocked->checked();
  clickOn(*config->CheckBoxIsLocked, w);
  EXPECT_NE(config->CheckBoxIsLocked->checked(), locked);

  clickOn(*config->StringComboBox1, w);
  HeadlessWindow* popup = popupWindow();
  ASSERT_NE(popup, nullptr);
  EXPECT_FLOAT_EQ(popup->scale(), GetParam());
  const scene::PointF box = config->StringComboBox1->scenePosition();
  const float s = GetParam();
  EXPECT_NEAR(popup->position().x, w.position().x + box.x * s, 1);
  EXPECT_NEAR(popup->position().y, w.position().y + (box.y + config->StringComboBox1->height()) * s,
              1);
  EXPECT_EQ(popup->size().width,
            platform::deviceLength(static_cast<int>(config->StringComboBox1->width()), s));
  // The third row, picked where it is drawn.
  const Point row = client(*popup, 20, 1 + 2 * scene::DropDownList::kRowHeight + 9);
  host.movePointer(*popup, row);
  host.click(*popup, row);
  host.pump();
  EXPECT_EQ(config->StringComboBox1->selectedIndex(), 2);
  EXPECT_EQ(popupWindow(), nullptr);

  clickOn(*config->Button2, w);
  EXPECT_TRUE(config->closed());
}

TEST_P(DialogAtScale, TheAboutLinkSpotTakesThePointer) {
  openAbout();
  HeadlessWindow& w = headless(about->window());
  const Point spot = client(w, 12, 12);
  EXPECT_TRUE(w.takesInputAt(HeadlessUiHost::toScreen(w, spot)));
  host.movePointer(w, spot);
  EXPECT_EQ(w.cursor(), platform::Cursor::Hand);
  host.click(w, spot);
  host.pump();
  EXPECT_EQ(desktop.openedUrls().size(), 1u);
  host.movePointer(w, client(w, 40, 40));
  EXPECT_EQ(w.cursor(), platform::Cursor::Arrow);
}

// Under Windows the texts come from GDI, whose glyphs differ from FreeType's
// at their edges: the settings dialog's small texts leave a fraction of a per
// cent of the pixels different, the about dialog's large bold texts with
// their shadows some per cent. Natively the references hold as at 1.
#ifdef _WIN32
constexpr int kChannel = 16;
constexpr double kConfigShare = 0.01, kAboutShare = 0.15;
#else
constexpr int kChannel = 2;
constexpr double kConfigShare = 0.002, kAboutShare = 0.002;
#endif

class ScaledDialogImages : public DialogTest {
 protected:
  explicit ScaledDialogImages(float scale) : DialogTest(scale) {}
  void checkAll(const std::string& suffix) {
    openConfig();
    expectMatchesReference(config->scene().image(), "config" + suffix, kChannel, kConfigShare);
    clickOn(*config->StringComboBox1, config->window());
    HeadlessWindow* popup = popupWindow();
    ASSERT_NE(popup, nullptr);
    const float s = popup->scale();
    host.movePointer(*popup, {static_cast<int>(30 * s),
                              static_cast<int>((1 + 2 * scene::DropDownList::kRowHeight + 5) * s)});
    host.pump();
    expectMatchesReference(screenOf({&headless(config->window()), popup}), "config_open" + suffix,
                           kChannel, kConfigShare);
    openAbout();
    expectMatchesReference(about->scene().image(), "about" + suffix, kChannel, kAboutShare);
  }
};

class DialogImagesAt15 : public ScaledDialogImages {
 protected:
  DialogImagesAt15() : ScaledDialogImages(1.5f) {}
};
class DialogImagesAt2 : public ScaledDialogImages {
 protected:
  DialogImagesAt2() : ScaledDialogImages(2) {}
};

TEST_F(DialogImagesAt15, ReferenceImages) { checkAll("-1.5x"); }
TEST_F(DialogImagesAt2, ReferenceImages) { checkAll("-2x"); }

}  // namespace
}  // namespace tw::dialogs::test
