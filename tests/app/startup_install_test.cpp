// First-run installation through the startup sequence: every data file from
// its template, byte for byte; later starts write nothing that exists.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "tests/app/StartupFixture.h"

namespace tw::widget::test {
namespace {

namespace fs = std::filesystem;

using StartupInstallTest = StartupTest;

TEST_F(StartupInstallTest, FirstStartInstallsEveryFileByteExact) {
  start();
  EXPECT_TRUE(host.messageBoxes().empty());
  int count = 0;
  for (const DataFile& file : dataFiles()) {
    SCOPED_TRACE(file.relative);
    auto bytes = platform::findResource(file.resource, "exefile");
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(fs::is_regular_file(path(file.relative)));
    EXPECT_EQ(readBytes(path(file.relative)), std::string(*bytes));
    ++count;
  }
  EXPECT_EQ(count, 34);  // 31 pictures and three INI files
  EXPECT_EQ(fs::file_size(path("weatherConfig.ini")), 7384u);
  EXPECT_EQ(fs::file_size(path("CacheInfo.ini")), 507u);
  EXPECT_EQ(fs::file_size(path("icons/weatherICO.ini")), 344u);
  // The template has no position: the window opens at the defaults.
  EXPECT_EQ(window().position(), (Point{500, 300}));
}

TEST_F(StartupInstallTest, LaterStartWritesNoExistingFileAndRestoresADeletedOne) {
  start();
  closeAndEnd();
  // Files that differ from their templates, of other sizes, stay as they are.
  const std::string config = "[CONFIG]\r\ninterval=30\r\nformLeft=10\r\nformTop=20\r\n";
  write("weatherConfig.ini", config);
  write("icons/7.png", "not a picture");
  fs::remove(path("icons/12.png"));
  std::map<std::string, fs::file_time_type> times;
  for (const DataFile& file : dataFiles()) {
    if (fs::exists(path(file.relative)))
      times[file.relative] = fs::last_write_time(path(file.relative));
  }

  start();
  EXPECT_EQ(readBytes(path("weatherConfig.ini")), config);
  EXPECT_EQ(readBytes(path("icons/7.png")), "not a picture");
  EXPECT_EQ(readBytes(path("icons/12.png")),
            std::string(*platform::findResource("PNG12", "EXEFILE")));
  for (const auto& [relative, time] : times) {
    SCOPED_TRACE(relative);
    EXPECT_EQ(fs::last_write_time(path(relative)), time);
  }
  EXPECT_EQ(window().position(), (Point{10, 20}));
}

TEST_F(StartupInstallTest, AFolderInPlaceOfADataFileStopsTheStartAtTheBuiltInState) {
  // Each of the four installation steps, failing in turn.
  for (const char* blocked : {"icons/1.png", "icons/31.png", "weatherConfig.ini", "CacheInfo.ini",
                              "icons/weatherICO.ini"}) {
    SCOPED_TRACE(blocked);
    fs::remove_all(path("icons"));
    fs::remove(path("weatherConfig.ini"));
    fs::remove(path("CacheInfo.ini"));
    fs::create_directories(path(blocked));
    host.clearMessageBoxes();
    refreshes.clear();

    start();
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    const auto& box = host.messageBoxes()[0];
    const std::u32string text = box.text;
    const std::u32string expectedStart =
        U"Cannot create file \"" + platform::gbkToUnicode(folder());
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(text.find(U"\". "), std::u32string::npos);
    EXPECT_EQ(text.back(), U'.');
    EXPECT_EQ(box.caption, U"岚鹊 - 天气预报");
    EXPECT_EQ(box.icon, platform::BoxIcon::Stop);

    // The window opens at its built-in place with its built-in texts.
    EXPECT_TRUE(window().visible());
    EXPECT_EQ(window().position(), (Point{527, 324}));
    EXPECT_EQ(el().date_1->text(), gbk(U"2010年8月2日"));
    EXPECT_EQ(el().weather_1->text(), gbk(U"小雨"));
    EXPECT_EQ(el().city->text(), gbk(U"北京"));
    // Nothing after the failing step.
    EXPECT_EQ(desktop.registeredKey(), 0);
    EXPECT_EQ(runValue(), nullptr);
    EXPECT_EQ(desktop.taskbarHidings(), 0);
    EXPECT_TRUE(form->iconMap().lines().empty());
    EXPECT_TRUE(refreshes.empty());
    EXPECT_FALSE(form->Timer2.enabled());
    // What came before the failing step is installed.
    if (std::string(blocked) != "icons/1.png") {
      EXPECT_TRUE(fs::is_regular_file(path("icons/1.png")));
    }
    closeAndEnd();
  }
}

TEST_F(StartupInstallTest, AnUnreadableCacheDateStopsBeforeTheFirstRefresh) {
  start();
  closeAndEnd();
  std::string cache = readBytes(path("CacheInfo.ini"));
  const std::string date = "date_1=2010-8-10";
  cache.replace(cache.find(date), date.size(), "date_1=2010-13-40");
  write("CacheInfo.ini", cache);
  host.clearMessageBoxes();
  refreshes.clear();

  start();
  ASSERT_EQ(boxTexts().size(), 1u);
  EXPECT_EQ(boxTexts()[0], U"'2010-13-40' is not a valid date.");
  // The settings were applied before the drawing failed; no refresh follows.
  EXPECT_EQ(desktop.registeredKey(), 119);
  EXPECT_FALSE(form->iconMap().lines().empty());
  EXPECT_TRUE(refreshes.empty());
  EXPECT_FALSE(form->Timer2.enabled());
}

}  // namespace
}  // namespace tw::widget::test
