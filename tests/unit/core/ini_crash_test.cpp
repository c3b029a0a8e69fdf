// A writer killed at any moment leaves the settings file whole: every write
// replaces the file as a whole, so a reader sees the old or the new file.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "core/IniFile.h"
#include "core/LineList.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

TEST(IniCrash, WriterKilledAtRandomMomentsLeavesAWholeFile) {
  tw::test::TempFolder dir;
  const std::string path = dir.file("weatherConfig.ini");
  const std::string seed = "[CONFIG]\r\nautoRun=1\r\ninterval=120\r\n\r\n[CITYCODE]\r\n" +
                           std::string(200, 'x') + "=101010100\r\n";
  dir.write("weatherConfig.ini", seed);
  std::mt19937 random(12345);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      tw::core::IniFile ini(path);
      for (int i = 0;; ++i) {
        ini.writeInteger("CONFIG", "formLeft", i);
        ini.writeInteger("CONFIG", "k" + std::to_string(i % 40), i);
      }
    }
    usleep(std::uniform_int_distribution<int>(0, 20000)(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    tw::core::IniFile ini(path);
    EXPECT_EQ(ini.readInteger("CONFIG", "autoRun", -1), 1);
    EXPECT_EQ(ini.readInteger("CONFIG", "interval", -1), 120);
    EXPECT_EQ(ini.readString("CITYCODE", std::string(200, 'x'), ""), "101010100");
    tw::core::LineList lines;
    lines.loadFromFile(path);
    std::string text = dir.read("weatherConfig.ini");
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "file ends in the middle of a line";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      bool known = line.empty() || line == "[CONFIG]" || line == "[CITYCODE]" ||
                   (line.find('=') != std::string::npos && line.find('=') > 0);
      EXPECT_TRUE(known) << "torn line: " << line;
    }
  }
}

}  // namespace

#endif
