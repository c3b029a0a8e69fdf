// Writers that never finish: a refresh worker abandoned while the program
// ends, and the temporary file a killed writer leaves behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/IniFile.h"
#include "core/Installer.h"
#include "core/LineList.h"
#include "tests/support/ChildProcess.h"
#include "tests/unit/platform/TestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = tw::platform::fs;
using tw::test::TempFolder;

std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

std::string ownProcessId() {
#ifdef _WIN32
  return std::to_string(GetCurrentProcessId());
#else
  return std::to_string(getpid());
#endif
}

// The id of a process that has ended: the child program, run to its end.
std::string endedProcessId() {
  auto child = tw::test::runSibling("tw_exit_child", {});
  EXPECT_TRUE(child.ended);
  return std::to_string(child.processId);
}

TEST(AbandonedWriter, ProgramEndsCleanlyWhileAWorkerIsBetweenCacheWrites) {
  const std::string seed =
      "[INFO]\r\ncity=Beijing\r\nweek=Monday\r\ndate_1=2010-8-2\r\nweather_1=a\r\n"
      "weather_2=b\r\nweather_3=c\r\nweather_4=d\r\nchuanYi_title=x\r\n";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder dir;
    dir.write("CacheInfo.ini", seed);
    const std::string path = dir.file("CacheInfo.ini");
    auto child = tw::test::runSibling("tw_exit_child", {path});
    ASSERT_TRUE(child.started);
    EXPECT_TRUE(child.ended) << "the program did not end";
    EXPECT_EQ(child.status, 0) << "the program did not end cleanly";

    const tw::core::IniFile cache(path);
    EXPECT_EQ(cache.readString("INFO", "city", ""), "Beijing");
    EXPECT_EQ(cache.readString("INFO", "date_1", ""), "2010-8-2");
    EXPECT_EQ(cache.readString("INFO", "chuanYi_title", ""), "x");
    for (int n = 1; n <= 4; ++n) {
      const std::string value = cache.readString("INFO", "weather_" + std::to_string(n), "");
      EXPECT_TRUE(value.size() == 1 || value.rfind("round ", 0) == 0) << value;
    }
    tw::core::LineList lines;
    lines.loadFromFile(path);
    EXPECT_EQ(lines.size(), 9u);
    const std::string text = dir.read("CacheInfo.ini");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the file ends inside a line";

    // The exit may have cut a write short after its temporary file was
    // made; with its process gone, the clean-up takes that file.
    fs::removeStaleTemporaries(dir.path(), {"CacheInfo.ini"});
    EXPECT_EQ(namesIn(dir.native()), std::set<std::string>{"CacheInfo.ini"});
  }
}

TEST(StaleTemporaries, OnlyOurNamesOfEndedWritersAreRemoved) {
  TempFolder dir;
  const std::string gone = endedProcessId();
  const std::string alive = ownProcessId();
  std::filesystem::create_directory(dir.native() / "icons");
  struct Case {
    std::string name;  // inside the data folder, "/" for the icons folder
    bool removed;
  } cases[] = {
      {"CacheInfo.ini.tw" + gone + "-a1B2c3.tmp", true},
      {"weatherConfig.ini.tw" + gone + "-7.tmp", true},
      {"icons/5.png.tw" + gone + "-Qz09.tmp", true},
      {"icons/weatherICO.ini.tw" + gone + "-0.tmp", true},
      {"CacheInfo.ini.tw" + alive + "-abc.tmp", false},  // a live process may be writing it
      {"CacheInfo.ini.tw" + gone + "-abc.tmpx", false},
      {"CacheInfo.ini.tw" + gone + "abc.tmp", false},
      {"CacheInfo.ini.tw-abc.tmp", false},
      {"CacheInfo.ini.tw0-abc.tmp", false},
      {"CacheInfo.ini.tw" + gone + "-.tmp", false},
      {"CacheInfo.ini.tw" + gone + "-a_b.tmp", false},
      {"CacheInfo.ini.tw99999999999-abc.tmp", false},
      {"Other.ini.tw" + gone + "-abc.tmp", false},
      {"icons/32.png.tw" + gone + "-abc.tmp", false},
      {"5.png.tw" + gone + "-abc.tmp", false},  // a picture's name outside the icons folder
      {"CacheInfo.ini", false},
  };
  for (const auto& c : cases) std::ofstream(dir.native() / c.name) << "x";
  // A folder of our pattern is no file of ours.
  const std::string folderName = "CacheInfo.ini.tw" + gone + "-dir.tmp";
  std::filesystem::create_directory(dir.native() / folderName);

  EXPECT_EQ(tw::core::removeStaleTemporaries(dir.path()), 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(dir.native() / c.name), !c.removed);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.native() / folderName));
  EXPECT_EQ(tw::core::removeStaleTemporaries(dir.file("missing\\")), 0);
}

TEST(StaleTemporaries, InstallationRemovesThemFirst) {
  TempFolder dir;
  const std::string stale = "weatherConfig.ini.tw" + endedProcessId() + "-x1.tmp";
  std::ofstream(dir.native() / stale) << "[CONFIG]\r\n";
  tw::core::installDataFiles(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir.native() / stale));
  EXPECT_TRUE(std::filesystem::exists(dir.native() / "weatherConfig.ini"));
}

}  // namespace
