#include <gtest/gtest.h>

#include "platform/Environment.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

namespace fs = tw::platform::fs;

TEST(Gbk, DecodesAndEncodesCodePage936) {
  struct Case {
    std::string gbk;
    std::u32string text;
  } cases[] = {
      {"\xb1\xb1\xbe\xa9", U"北京"},
      {"\xd7\xd4\xb6\xaf\xbb\xf1\xc8\xa1", U"自动获取"},
      {"31\xa1\xe6~23\xa1\xe6", U"31℃~23℃"},
      {"\xa3\xac", U"，"},
      {"abc", U"abc"},
      {"\x81\x40", U"丂"},  // first double-byte GBK character, trail below 0x80
      {"\x80", U"€"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gbk);
    EXPECT_EQ(tw::platform::gbkToUnicode(c.gbk), c.text);
    EXPECT_EQ(tw::platform::unicodeToGbk(c.text), c.gbk);
  }
}

TEST(Gbk, BadBytesAndUnknownCharactersAreReplaced) {
  EXPECT_EQ(tw::platform::gbkToUnicode("a\xff"
                                       "b"),
            U"a\uFFFDb");
  EXPECT_EQ(tw::platform::gbkToUnicode("\xb1"), U"\uFFFD") << "a lead byte at the end";
  EXPECT_EQ(tw::platform::gbkToUnicode("\xb1\x0a"), U"\uFFFD\n");
  EXPECT_EQ(tw::platform::unicodeToGbk(U"a\U0001F600b"), "a?b");
  EXPECT_EQ(tw::platform::unicodeToGbk(U"\u0E01", '#'), "#");
}

TEST(FileSystem, CreateFileNeverReplacesAndReplaceFileDoes) {
  tw::test::TempFolder dir;
  std::string path = dir.file("a.ini");
  std::string reason;
  EXPECT_TRUE(fs::createFile(path, "one", &reason)) << reason;
  EXPECT_FALSE(fs::createFile(path, "two", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(dir.read("a.ini"), "one");
  EXPECT_TRUE(fs::replaceFile(path, "three", &reason)) << reason;
  EXPECT_EQ(dir.read("a.ini"), "three");
  EXPECT_TRUE(fs::fileExists(path));
  EXPECT_FALSE(fs::directoryExists(path));
  EXPECT_TRUE(fs::createDirectory(dir.file("sub")));
  EXPECT_TRUE(fs::createDirectory(dir.file("sub"))) << "true when it exists afterwards";
  EXPECT_FALSE(fs::fileExists(dir.file("sub")));
  EXPECT_FALSE(fs::createDirectory(dir.file("none\\deeper")));
  EXPECT_FALSE(fs::readFile(dir.file("missing"), &reason));
  EXPECT_FALSE(reason.empty());
}

TEST(FileSystem, GbkFileNamesWork) {
  tw::test::TempFolder dir;
  std::string path = dir.file(tw::test::gbk(U"天气\\北京.ini"));
  ASSERT_TRUE(fs::createDirectory(dir.file(tw::test::gbk(U"天气"))));
  ASSERT_TRUE(fs::createFile(path, "x"));
  EXPECT_EQ(fs::readFile(path).value_or(""), "x");
  EXPECT_EQ(fs::canonicalPath(path), fs::canonicalPath(dir.file(tw::test::gbk(U"天气/北京.ini"))));
}

#ifndef _WIN32
TEST(FileSystem, BackslashInsideAGbkCharacterIsNoSeparator) {
  // "\x95\x5c" is one character whose trail byte is the backslash.
  EXPECT_EQ(fs::nativePath("/tmp\\a"), "/tmp/a");
  std::string path = "/tmp\\\x95\x5c";
  std::string native = fs::nativePath(path);
  EXPECT_EQ(native.find('\\'), std::string::npos);
  EXPECT_EQ(native.substr(0, 5), "/tmp/");
  EXPECT_EQ(native.size(), 5u + 3u) << "one UTF-8 character, no separator";
}
#endif

TEST(Environment, ReadsVariablesAndTheExecutable) {
  EXPECT_FALSE(tw::platform::environmentVariable("TW_SURELY_NOT_SET_ANYWHERE"));
  EXPECT_TRUE(tw::platform::environmentVariable("PATH"));
  std::string exe = tw::platform::executablePath();
  EXPECT_NE(exe.find("tw_platform_tests"), std::string::npos) << exe;
}

}  // namespace
