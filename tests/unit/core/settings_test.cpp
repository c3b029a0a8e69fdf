#include "core/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/Error.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

using tw::core::Settings;
using tw::test::gbk;
using tw::test::TempFolder;

void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

TEST(DataFolder, IsProgramFilesAndTheProgramsFolder) {
  const char* old = std::getenv("PROGRAMFILES");
  std::string saved = old ? old : "";
  setEnvironment("PROGRAMFILES", "C:\\Program Files");
  EXPECT_EQ(tw::core::DataFolder(), "C:\\Program Files\\TolvaneWeather\\");
#ifndef _WIN32  // Windows cannot tell an empty variable from a missing one through _putenv_s
  setEnvironment("PROGRAMFILES", nullptr);
  EXPECT_EQ(tw::core::DataFolder(), "\\TolvaneWeather\\");
#endif
  setEnvironment("PROGRAMFILES", old ? saved.c_str() : nullptr);
}

TEST(Settings, MissingFileGivesEveryDefault) {
  TempFolder dir;
  Settings s(dir.path());
  EXPECT_EQ(s.fileName(), dir.path() + "weatherConfig.ini");
  EXPECT_EQ(s.readIntervalText(), "120");
  EXPECT_EQ(s.readInterval(), 120);
  EXPECT_EQ(s.readHotKey(), 7);
  EXPECT_EQ(s.readFormLeft(), 500);
  EXPECT_EQ(s.readFormTop(), 300);
  EXPECT_EQ(s.readAutoRun(), 1);
  EXPECT_TRUE(s.readAutoRunFlag());
  EXPECT_FALSE(s.readIsLocked());
  EXPECT_EQ(s.readCity(), gbk(U"自动获取"));
}

TEST(Settings, HandEditedValues) {
  TempFolder dir;
  dir.write("weatherConfig.ini",
            gbk(U"[CONFIG]\r\nautoRun=2\r\ninterval=0\r\nhotKey=$7\r\nisLocked=1\r\n"
                U"city=\r\nformLeft=left\r\nformTop=-40\r\ncity=北京\r\n"));
  Settings s(dir.path());
  EXPECT_EQ(s.readAutoRun(), 2) << "startup acts only on exactly 1";
  EXPECT_TRUE(s.readAutoRunFlag()) << "the dialog shows any non-zero as set";
  EXPECT_EQ(s.readInterval(), 0);
  EXPECT_EQ(s.readHotKey(), 7);
  EXPECT_TRUE(s.readIsLocked());
  EXPECT_EQ(s.readCity(), "") << "the first city line counts, even when empty";
  EXPECT_EQ(s.readFormLeft(), 500);
  EXPECT_EQ(s.readFormTop(), -40);
}

TEST(Settings, IntervalThatIsNoIntegerIsAnError) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"interval=\r\n", "'' is not a valid integer value"},
      {"interval=2h\r\n", "'2h' is not a valid integer value"},
      {"interval=99999999999\r\n", "'99999999999' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempFolder dir;
    dir.write("weatherConfig.ini", std::string("[CONFIG]\r\n") + c.line);
    try {
      Settings(dir.path()).readInterval();
      ADD_FAILURE() << "no error";
    } catch (const tw::core::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(Settings, WritesKeepTheCityTableAndAddThePosition) {
  TempFolder dir;
  const std::string before =
      gbk(U"[CONFIG]\r\nautoRun=1\r\ninterval=120\r\nhotKey=7\r\nisLocked=0\r\n"
          U"city=自动获取\r\n\r\n[CITYCODE]\r\n北京=101010100\r\n");
  dir.write("weatherConfig.ini", before);
  Settings s(dir.path());
  s.writeAutoRun(false);
  s.writeIsLocked(true);
  s.writeHotKey(11);
  s.writeInterval("5");
  s.writeCity(gbk(U"朝阳"));
  s.writeFormPosition(-12, 34);
  EXPECT_EQ(dir.read("weatherConfig.ini"),
            gbk(U"[CONFIG]\r\nautoRun=0\r\ninterval=5\r\nhotKey=11\r\nisLocked=1\r\ncity=朝阳\r\n"
                U"formLeft=-12\r\nformTop=34\r\n\r\n[CITYCODE]\r\n北京=101010100\r\n"));
}

}  // namespace
