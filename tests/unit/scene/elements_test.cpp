#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/Error.h"
#include "scene/Image.h"
#include "scene/Text.h"
#include "scene/raster/Snapshot.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/scene/SceneFixture.h"

namespace tw::scene::test {
namespace {

class ElementsTest : public SceneTest {
 protected:
  std::string file(const std::string& name) { return folder.file(name); }
  tw::test::TempFolder folder{"tw-scene"};
};

TEST_F(ElementsTest, AlmostTransparentElementStillTakesThePointer) {
  // A bridge drawn at opacity 0.01 looks empty but its pixels are not fully
  // transparent, so the window takes input there and the press is not passed on.
  auto& bridge = scene->add<Rectangle>("Bridge");
  bridge.setBounds(10, 10, 30, 30);
  bridge.setFill(solid(0xFFE0E0E0));
  bridge.setBorder(1, solid(0xFF000000));
  bridge.setOpacity(0.01f);
  int clicks = 0;
  bridge.onClick = [&] { ++clicks; };
  show();
  EXPECT_GT(window().image().alphaAt(20, 20), 0);
  EXPECT_LT(window().image().alphaAt(20, 20), 8);
  host.click(at(20, 20));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(host.pressesBelow(), 0);
  bridge.setOpacity(0);
  host.pump();
  host.click(at(20, 20));
  EXPECT_EQ(host.pressesBelow(), 1);
}

TEST_F(ElementsTest, OpacityMultipliesIntoChildrenAndHiddenParentsHideChildren) {
  auto& parent = scene->add<Rectangle>("Parent");
  parent.setBounds(0, 0, 50, 50);
  parent.setFill(solid(0x00000000));
  auto& child = parent.add<Rectangle>("Child");
  child.setBounds(10, 10, 10, 10);
  child.setFill(solid(0xFFFFFFFF));
  parent.setOpacity(0.5f);
  show();
  EXPECT_NEAR(window().image().alphaAt(15, 15), 128, 2);
  parent.setVisible(false);
  host.pump();
  EXPECT_EQ(window().image().alphaAt(15, 15), 0);
  EXPECT_FALSE(child.shown());
  EXPECT_TRUE(child.visible());
}

TEST_F(ElementsTest, ImageStartsEmptyAndKeepsItsPictureWhenAFileIsMissingOrBroken) {
  auto& image = scene->add<Image>("Image1");
  image.setBounds(0, 0, 40, 40);
  EXPECT_EQ(image.picture().width(), 1);
  EXPECT_EQ(image.picture().height(), 1);
  EXPECT_EQ(image.picture().at(0, 0), 0u);

  platform::Bitmap red(4, 2);
  for (auto& p : red.pixels) p = 0xFFFF0000;
  // PNG files are written by the native build's snapshot writer only.
  if (!raster::writePng(red, file("red.png"))) GTEST_SKIP() << "no PNG writer on this platform";
  { std::ofstream(file("broken.png"), std::ios::binary) << "not a picture"; }

  EXPECT_TRUE(image.loadFromFile(file("red.png")));
  EXPECT_EQ(image.picture().width(), 4);
  struct Case {
    const char* name;
  } keeps[] = {{"missing.png"}, {"broken.png"}};
  for (const auto& c : keeps) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(image.loadFromFile(file(c.name)));
    EXPECT_EQ(image.picture().width(), 4);
  }
  show();
  // Uniform fit: 4 x 2 in 40 x 40 is 40 x 20, centred.
  EXPECT_EQ(window().image().alphaAt(20, 5), 0);
  EXPECT_EQ(window().image().at(20, 20), 0xFFFF0000u);
}

TEST_F(ElementsTest, ImageThatExistsButCannotBeOpenedThrows) {
  auto& image = scene->add<Image>("Image1");
  std::filesystem::create_directories(file("folder.png"));
  EXPECT_THROW(image.loadFromFile(file("folder.png")), core::Error);
  EXPECT_EQ(image.picture().width(), 1);
}

TEST_F(ElementsTest, FindAndSceneNamesAndTextChangesComposeOnlyWhenDifferent) {
  auto& text = scene->add<Rectangle>("Panel").add<Text>("weather_1");
  EXPECT_EQ(scene->find("weather_1"), &text);
  EXPECT_EQ(scene->find("nothing"), nullptr);
  text.setBounds(0, 0, 80, 20);
  text.setText("abc");
  show();
  const int composed = scene->composeCount();
  text.setText("abc");
  host.pump();
  EXPECT_EQ(scene->composeCount(), composed);
  text.setText("abd");
  host.pump();
  EXPECT_EQ(scene->composeCount(), composed + 1);
}

}  // namespace
}  // namespace tw::scene::test
