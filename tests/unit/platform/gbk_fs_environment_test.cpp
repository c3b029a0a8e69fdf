/*
 * Pins down how the platform layer treats bytes at its borders: GBK bytes turned into UTF-32 text
 * and back, file operations on paths given as byte strings, and lookups of the process
 * environment. Each file test works in its own TempFolder, which turns a relative name into a full
 * path and reads content back for comparison. One file test is built only off Windows, because it
 * asks the system through stat what name really reached the disk.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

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
  // Each pair is checked in both directions, so a table entry must be reversible. The temperature
  // range mixes widths: nine bytes become seven characters, each degree sign taking two bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gbk);
    EXPECT_EQ(tw::platform::gbkToUnicode(c.gbk), c.text);
    EXPECT_EQ(tw::platform::unicodeToGbk(c.text), c.gbk);
  }
}

TEST(Gbk, BadBytesAndUnknownCharactersAreReplaced) {
  // The literal is split in two because "b" would otherwise be read as another hex digit of the
  // escape.
  EXPECT_EQ(tw::platform::gbkToUnicode("a\xff"
                                       "b"),
            U"a\uFFFDb");
  EXPECT_EQ(tw::platform::gbkToUnicode("\xb1"), U"\uFFFD") << "a lead byte at the end";
  // A line feed cannot be a trail byte, so only the lead is replaced and the line feed survives as
  // a character of its own.
  EXPECT_EQ(tw::platform::gbkToUnicode("\xb1\x0a"), U"\uFFFD\n");
  // One character outside GBK gives one replacement, "?" unless the caller passes another.
  EXPECT_EQ(tw::platform::unicodeToGbk(U"a\U0001F600b"), "a?b");
  EXPECT_EQ(tw::platform::unicodeToGbk(U"\u0E01", '#'), "#");
}

TEST(FileSystem, CreateFileNeverReplacesAndReplaceFileDoes) {
  tw::test::TempFolder dir;
  std::string path = dir.file("a.ini");
  std::string reason;
  EXPECT_TRUE(fs::createFile(path, "one", &reason)) << reason;
  // The refusal must leave the first content untouched and say why.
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
  // Only the last folder of a path is made; here its parent "none" does not exist.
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
  // Both separators must lead to the same canonical path.
  EXPECT_EQ(fs::canonicalPath(path), fs::canonicalPath(dir.file(tw::test::gbk(U"天气/北京.ini"))));
}

#ifndef _WIN32
TEST(FileSystem, LinuxFileNamesAreTheSystemsBytes) {
  // The folder's bytes as the system gives them reach the disk unchanged,
  // names that GBK cannot hold among them; "\" is the program's separator.
  tw::test::TempFolder dir;
  const std::string names[] = {
      "pe\xc3\xb1"
      "a",                                     // peña: ñ is not in GBK
      "\xeb\x8d\xb0\xec\x9d\xb4\xed\x84\xb0",  // 데이터
      "\xe5\xa4\xa9\xe6\xb0\x94",              // 天气 in UTF-8
      "\xf0\x9f\x8c\xa7",                      // an emoji, four bytes
      "\xcc\xec\xc6\xf8",                      // 天气 in GBK: bytes, not text
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string folder = dir.file(name);
    EXPECT_EQ(fs::nativePath(folder + "\\a.ini"), folder + "/a.ini");
    ASSERT_TRUE(fs::createDirectory(folder));
    ASSERT_TRUE(fs::createFile(folder + "\\a.ini", "x"));
    struct stat st {};
    // Asks the system directly: a name altered alike on writing and on reading would still pass
    // the readFile check below.
    EXPECT_EQ(::stat((folder + "/a.ini").c_str(), &st), 0) << "stored under the very bytes";
    EXPECT_EQ(fs::readFile(folder + "\\a.ini").value_or(""), "x");
  }
}
#endif

TEST(Environment, ReadsVariablesAndTheExecutable) {
  EXPECT_FALSE(tw::platform::environmentVariable("TW_SURELY_NOT_SET_ANYWHERE"));
  EXPECT_TRUE(tw::platform::environmentVariable("PATH"));
  std::string exe = tw::platform::executablePath();
  // Tied to the name of the test executable, so renaming that target means changing this text.
  EXPECT_NE(exe.find("tw_platform_tests"), std::string::npos) << exe;
}

}  // namespace
