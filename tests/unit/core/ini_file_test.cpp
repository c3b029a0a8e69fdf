#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Error.h"
#include "core/IniFile.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

using tw::core::Error;
using tw::core::IniFile;
using tw::test::TempFolder;

TEST(StrToInt, AcceptsExactlyTheIntegerForms) {
  struct Case {
    const char* text;
    std::optional<int> value;
  } cases[] = {
      {"0", 0},
      {"120", 120},
      {"-5", -5},
      {"+5", 5},
      {"  7", 7},
      {"007", 7},
      {"$7", 7},
      {"x7", 7},
      {"X1f", 31},
      {"0x7", 7},
      {"0XfF", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$7FFFFFFF", 2147483647},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$100000000", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"7 ", std::nullopt},
      {"\t7", std::nullopt},
      {"- 5", std::nullopt},
      {"5-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"x", std::nullopt},
      {"$-5", std::nullopt},
      {"1e3", std::nullopt},
      {"12a", std::nullopt},
      {"0x0x5", std::nullopt},
      {"$g", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(tw::core::tryStrToInt(c.text), c.value);
    if (c.value) {
      EXPECT_EQ(tw::core::strToInt(c.text), *c.value);
    } else {
      try {
        tw::core::strToInt(c.text);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("'") + c.text + "' is not a valid integer value");
      }
    }
  }
}

TEST(IniFile, OpenTouchesNothingAndMissingFileGivesDefaults) {
  TempFolder dir;
  IniFile ini(dir.file("none.ini"));
  EXPECT_EQ(ini.readString("A", "k", "def"), "def");
  EXPECT_EQ(ini.readInteger("A", "k", 500), 500);
  EXPECT_TRUE(ini.readBool("A", "k", true));
  EXPECT_FALSE(tw::platform::fs::fileExists(ini.fileName()));
}

TEST(IniFile, ReadsIntegersAndFlagsWithDefaults) {
  TempFolder dir;
  dir.write("s.ini",
            "[CONFIG]\r\nhex=0x7\r\ndollar=$7\r\nempty=\r\nbad=12ab\r\nbig=4294967296\r\n"
            "neg=-20\r\ntwo=2\r\nzero=0\r\nspaced=  9  \r\n");
  IniFile ini(dir.file("s.ini"));
  struct Case {
    const char* key;
    int value;
  } cases[] = {{"hex", 7},   {"dollar", 7}, {"empty", 500},   {"bad", 500},
               {"big", 500}, {"neg", -20},  {"missing", 500}, {"spaced", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.readInteger("config", c.key, 500), c.value);
  }
  EXPECT_TRUE(ini.readBool("CONFIG", "two", false));
  EXPECT_FALSE(ini.readBool("CONFIG", "zero", true));
  EXPECT_TRUE(ini.readBool("CONFIG", "empty", true));
  EXPECT_FALSE(ini.readBool("CONFIG", "bad", false));
  EXPECT_EQ(ini.readString("CONFIG", "empty", "120"), "");
}

TEST(IniFile, WritesEachKindAndKeepsOtherBytes) {
  TempFolder dir;
  const std::string before =
      "; hand note\r\n[CONFIG]\r\nautoRun=1\r\ninterval = 120\r\n\r\n[X]\r\ny=1";
  dir.write("s.ini", before);
  IniFile ini(dir.file("s.ini"));
  ini.writeBool("CONFIG", "autoRun", false);
  ini.writeInteger("CONFIG", "interval", -15);
  ini.writeString("CONFIG", "city", "abc");
  ini.writeDate("X", "d", tw::core::Date{2010, 12, 1});
  EXPECT_EQ(dir.read("s.ini"),
            "; hand note\r\n[CONFIG]\r\nautoRun=0\r\ninterval = "
            "-15\r\ncity=abc\r\n\r\n[X]\r\ny=1\r\nd=2010-12-1\r\n");
  EXPECT_EQ(ini.readInteger("CONFIG", "interval", 0), -15);
}

TEST(IniFile, WriteCreatesTheFileButNotItsFolder) {
  TempFolder dir;
  IniFile fresh(dir.file("new.ini"));
  fresh.writeString("INFO", "city", "x");
  EXPECT_EQ(dir.read("new.ini"), "[INFO]\r\ncity=x\r\n");

  std::string path = dir.file("no-such-folder\\a.ini");
  IniFile lost(path);
  try {
    lost.writeString("A", "k", "v");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
}

TEST(IniFile, WriteOntoAFolderFailsAndLeavesNoTemporaryFiles) {
  TempFolder dir;
  ASSERT_TRUE(tw::platform::fs::createDirectory(dir.file("taken.ini")));
  IniFile ini(dir.file("taken.ini"));
  EXPECT_THROW(ini.writeString("A", "k", "v"), Error);
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.native())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(IniFile, OverlappingWritersInTheProcessLoseNoKey) {
  TempFolder dir;
  IniFile shared(dir.file("s.ini"));
  constexpr int kThreads = 4, kKeys = 25;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      IniFile own(dir.file("s.ini"));  // each user opens its own access
      for (int k = 0; k < kKeys; ++k)
        own.writeInteger("S", "t" + std::to_string(t) + "k" + std::to_string(k), k);
    });
  }
  for (auto& w : writers) w.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      EXPECT_EQ(shared.readInteger("S", "t" + std::to_string(t) + "k" + std::to_string(k), -1), k);
    }
  }
}

}  // namespace
