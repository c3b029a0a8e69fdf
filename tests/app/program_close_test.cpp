// The whole program on the headless desktop from start to close: the close
// handler stores the position for the next start, releases the hotkey, and
// ends the program even when the position cannot be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/StartupFixture.h"

namespace tw::widget::test {
namespace {

namespace fs = std::filesystem;

using ProgramCloseTest = StartupTest;

TEST_F(ProgramCloseTest, CloseStoresThePositionAndTheNextStartOpensThere) {
  start();
  const Point from = HeadlessUiHost::toScreen(window(), {150, 250});
  host.drag(from, {from.x - 130, from.y + 77});
  ASSERT_EQ(window().position(), (Point{370, 377}));
  form->close();
  EXPECT_TRUE(host.quitRequested());
  EXPECT_FALSE(window().visible());
  EXPECT_EQ(desktop.registeredKey(), 0);
  EXPECT_FALSE(desktop.atomHeld());
  EXPECT_EQ(settings().readFormLeft(), 370);
  EXPECT_EQ(settings().readFormTop(), 377);
  // Added to [CONFIG] in this order, after the template's keys.
  const std::string config = readBytes(path("weatherConfig.ini"));
  const auto left = config.find("formLeft=370\r\n");
  ASSERT_NE(left, std::string::npos);
  EXPECT_EQ(config.find("formTop=377\r\n"), left + 14);
  EXPECT_LT(left, config.find("[CITYCODE]"));
  form.reset();

  start();
  EXPECT_EQ(window().position(), (Point{370, 377}));
  EXPECT_TRUE(host.messageBoxes().empty());
}

TEST_F(ProgramCloseTest, CloseRequestsToBothWindowsRunTheHandlerOnce) {
  start();
  form->move({-40, 9});
  // The system's close request reaches the application window and the widget window.
  window().events().onCloseRequest();
  writeConfig("formLeft=1\r\nformTop=2");  // a hand edit after the first close
  window().events().onCloseRequest();
  form->close();
  EXPECT_EQ(desktop.unregistrations(), 1);
  EXPECT_EQ(settings().readFormLeft(), 1);
  EXPECT_EQ(settings().readFormTop(), 2);
  EXPECT_TRUE(host.messageBoxes().empty());
  EXPECT_TRUE(host.quitRequested());
}

TEST_F(ProgramCloseTest, PositionThatCannotBeWrittenIsReportedAndTheProgramEnds) {
  start();
  // A folder where the settings file was: every write of it fails.
  fs::remove(path("weatherConfig.ini"));
  fs::create_directory(path("weatherConfig.ini"));
  form->close();
  ASSERT_EQ(boxTexts().size(), 1u);
  EXPECT_EQ(boxTexts()[0],
            platform::gbkToUnicode("Unable to write to " + folder() + "weatherConfig.ini."));
  EXPECT_EQ(host.messageBoxes()[0].icon, platform::BoxIcon::Stop);
  EXPECT_TRUE(host.quitRequested());
  EXPECT_FALSE(window().visible());
  EXPECT_FALSE(desktop.atomHeld());
}

TEST_F(ProgramCloseTest, CloseAfterAFailedStartReleasesTheHotkeyAndStoresThePosition) {
  writeConfig("interval=abc\r\nformLeft=40\r\nformTop=50");
  start();
  ASSERT_EQ(boxTexts().size(), 1u);
  EXPECT_TRUE(desktop.atomHeld());
  form->close();
  EXPECT_EQ(boxTexts().size(), 1u);
  EXPECT_FALSE(desktop.atomHeld());
  EXPECT_EQ(settings().readFormLeft(), 40);
  EXPECT_EQ(settings().readFormTop(), 50);
  EXPECT_TRUE(host.quitRequested());
}

TEST_F(ProgramCloseTest, NoPressOfTheOldHotkeyReachesAClosedWindow) {
  start();
  closeAndEnd();
  EXPECT_FALSE(desktop.pressKey(119));
  EXPECT_TRUE(desktop.activations().empty());
}

}  // namespace
}  // namespace tw::widget::test
