// First-run installation through the startup sequence: every data file from
// its template, byte for byte; later starts write nothing that exists.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "tests/app/StartupFixture.h"
#include "widget/RefreshSchedule.h"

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

TEST_F(StartupInstallTest, AFolderInPlaceOfADataFileIsReportedOnceAndTheStartGoesOn) {
  // Each of the four installation steps, failing in turn.
  for (const char* blocked : {"icons/1.png", "icons/31.png", "weatherConfig.ini", "CacheInfo.ini",
                              "icons/weatherICO.ini"}) {
    SCOPED_TRACE(blocked);
    const std::string name(blocked);
    fs::remove_all(path("icons"));
    fs::remove_all(path("weatherConfig.ini"));
    fs::remove_all(path("CacheInfo.ini"));
    fs::create_directories(path(blocked));
    host.clearMessageBoxes();
    refreshes.clear();
    platform::HeadlessDesktop fresh;
    desktop = std::move(fresh);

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

    // Every other file is installed: none needs the one that failed.
    for (const DataFile& file : dataFiles()) {
      if (file.relative == name) continue;
      EXPECT_TRUE(fs::is_regular_file(path(file.relative))) << file.relative;
    }
    // The later steps ran: settings (the defaults when the settings file is
    // the one missing), icon map, drawing, first refresh.
    EXPECT_TRUE(window().visible());
    EXPECT_GE(desktop.taskbarHidings(), 1);
    EXPECT_EQ(window().position(), (Point{500, 300}));
    EXPECT_EQ(desktop.registeredKey(), 119);
    ASSERT_NE(runValue(), nullptr);
    EXPECT_EQ(form->iconMap().lines().empty(), name == "icons/weatherICO.ini");
    if (name == "CacheInfo.ini") {
      // No cache: empty forecast texts, never the built-in samples.
      EXPECT_EQ(el().date_1->text(), "");
      EXPECT_EQ(el().city->text(), "");
      EXPECT_EQ(el().winDu_1->text(), "");
      EXPECT_EQ(el().weathers[0]->text(), "");
    } else {
      EXPECT_TRUE(el().date_1->text().starts_with(gbk(U"08月10日")));
      EXPECT_EQ(el().city->text(), gbk(U"北京"));
    }
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_TRUE(el().weather_1->text().starts_with(gbk(U"更新中")));
    EXPECT_EQ(form->Timer2.interval(), 120u * 60000u);
    closeAndEnd();
  }
}

TEST_F(StartupInstallTest, ADataFolderThatCannotBeMadeShowsNoSampleWeatherAndKeepsRetrying) {
  // A file where the data folder would be: no data file can be made.
  write("occupied", "x");
  const std::string unusable = (path("occupied") / "TolvaneWeather").string() +
                               (fs::path::preferred_separator == '\\' ? "\\" : "/");
  start(unusable);
  ASSERT_EQ(boxTexts().size(), 1u) << "one box per start";
  const std::u32string expectedStart =
      U"Cannot create file \"" + platform::gbkToUnicode(unusable) + U"icons";
  EXPECT_EQ(boxTexts()[0].substr(0, expectedStart.size()), expectedStart);
  EXPECT_TRUE(window().visible());
  EXPECT_EQ(window().position(), (Point{500, 300}));
  for (const scene::Text* t : {el().date_1, el().city, el().winDu_1, el().weathers[0],
                               el().weathers[2], el().winDus[1], el().dates[2]})
    EXPECT_EQ(t->text(), "");
  // The first refresh starts; it fails (its cache cannot be written), shows
  // the failure line, and every 30 s another one starts.
  ASSERT_EQ(refreshes.size(), 1u);
  form->refreshStarted();
  form->refreshFailed();
  form->refreshEnded();
  EXPECT_EQ(el().weather_1->text(), std::string(kRefreshFailedText));
  EXPECT_EQ(el().city->text(), "");
  host.advance(kRetryPeriodMs);
  EXPECT_EQ(refreshes.size(), 2u);
  form->refreshStarted();
  form->refreshFailed();
  form->refreshEnded();
  host.advance(kRetryPeriodMs);
  EXPECT_EQ(refreshes.size(), 3u);
  EXPECT_EQ(boxTexts().size(), 1u);
}

TEST_F(StartupInstallTest, AnUnreadableCacheDateIsReportedAndTheFirstRefreshStillStarts) {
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
  // The settings were applied before the drawing failed; the refresh follows.
  EXPECT_EQ(desktop.registeredKey(), 119);
  EXPECT_FALSE(form->iconMap().lines().empty());
  EXPECT_EQ(refreshes.size(), 1u);
  EXPECT_FALSE(form->Timer2.enabled());
}

}  // namespace
}  // namespace tw::widget::test
