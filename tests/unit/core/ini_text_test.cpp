#include <gtest/gtest.h>

#include <optional>

#include "core/IniText.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

using tw::core::ini::findValue;
using tw::core::ini::setValue;
using tw::test::gbk;

struct ReadCase {
  const char* why;
  std::string file;
  std::string section, key;
  std::optional<std::string> value;
};

TEST(IniText, ReadsLikeTheProfileFunctions) {
  const ReadCase cases[] = {
      {"plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
      {"case of section and key ignored", "[Config]\r\nHotKey=7\r\n", "CONFIG", "hotkey", "7"},
      {"empty value is a value", "[A]\r\nk=\r\n", "A", "k", ""},
      {"missing key", "[A]\r\nk=v\r\n", "A", "x", std::nullopt},
      {"missing section", "[A]\r\nk=v\r\n", "B", "k", std::nullopt},
      {"empty file", "", "A", "k", std::nullopt},
      {"first key wins", "[A]\r\nk=1\r\nk=2\r\n", "A", "k", "1"},
      {"only the first matching section counts", "[A]\r\nx=1\r\n[a]\r\nk=2\r\n", "A", "k",
       std::nullopt},
      {"key in another section", "[A]\r\n[B]\r\nk=1\r\n", "A", "k", std::nullopt},
      {"blanks around name and value", "[A]\r\n  k \t=  v w \t\r\n", "A", "k", "v w"},
      {"blanks around the asked names", "[A]\r\nk=v\r\n", " A ", " k\t", "v"},
      {"blanks inside brackets ignored", "[ A ]\r\nk=v\r\n", "A", "k", "v"},
      {"section line ends at last bracket", "[A]x]\r\nk=v\r\n", "A]x", "k", "v"},
      {"text after the bracket", "[A] ; note\r\nk=v\r\n", "A", "k", "v"},
      {"no bracket: a key line", "[A\r\nk=v\r\n", "A", "k", std::nullopt},
      {"double quotes removed", "[A]\r\nk=\"a b\"\r\n", "A", "k", "a b"},
      {"single quotes removed", "[A]\r\nk='a'\r\n", "A", "k", "a"},
      {"unmatched quotes stay", "[A]\r\nk=\"a'\r\n", "A", "k", "\"a'"},
      {"a lone quote stays", "[A]\r\nk=\"\r\n", "A", "k", "\""},
      {"only one pair removed", "[A]\r\nk=\"\"a\"\"\r\n", "A", "k", "\"a\""},
      {"first = splits", "[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
      {"line without = has no value", "[A]\r\nk\r\nk=v\r\n", "A", "k", std::nullopt},
      {"comment line is just a line", "[A]\r\n;k=v\r\nk=w\r\n", "A", "k", "w"},
      {"keys before any section", "k=v\r\n[A]\r\n", "A", "k", std::nullopt},
      {"keys before any section are the unnamed one's", "k=v\r\n[A]\r\n", "", "k", "v"},
      {"a [] section comes after the unnamed one", "[]\r\nk=v\r\n", "", "k", std::nullopt},
      {"LF line ends", "[A]\nk=v\n", "A", "k", "v"},
      {"CR line ends", "[A]\rk=v\r", "A", "k", "v"},
      {"no final line end", "[A]\r\nk=v", "A", "k", "v"},
      {"empty key name asked", "[A]\r\n=v\r\n", "A", "", "v"},
      {"value cut at NUL", std::string("[A]\r\nk=ab\0cd\r\n", 14), "A", "k", "ab"},
      {"GBK value", gbk(U"[CONFIG]\r\ncity=北京\r\n"), "CONFIG", "city", gbk(U"北京")},
      {"GBK key", gbk(U"[CITYCODE]\r\n朝阳=101010300\r\n朝阳=101071201\r\n"), "CITYCODE",
       gbk(U"朝阳"), "101010300"},
      // Trail bytes 0x41 and 0x61 are different characters, not one letter in two cases.
      {"trail bytes are not letters", "[A]\r\n\x81\x41=1\r\n", "A", "\x81\x61", std::nullopt},
      {"trail byte ] does not end a section", "[\x81\x5d]\r\nk=v\r\n", "\x81\x5d", "k", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(findValue(c.file, c.section, c.key), c.value);
  }
}

TEST(IniText, CutsValuesAt2047Bytes) {
  std::string longValue(5000, 'x');
  auto value = findValue("[A]\r\nk=" + longValue + "\r\n", "A", "k");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->size(), 2047u);
}

TEST(IniText, DefaultLosesTrailingSpacesAndQuotes) {
  using tw::core::ini::profileDefault;
  EXPECT_EQ(profileDefault("120"), "120");
  EXPECT_EQ(profileDefault("a  "), "a");
  EXPECT_EQ(profileDefault("   "), " ");
  EXPECT_EQ(profileDefault(""), "");
  EXPECT_EQ(profileDefault("\"q\""), "q");
}

struct WriteCase {
  const char* why;
  std::string before;
  std::string section, key, value;
  std::string after;
};

TEST(IniText, WritesChangeOnlyWhatTheyMust) {
  const WriteCase cases[] = {
      {"replace value", "[A]\r\nk=1\r\nz=2\r\n", "A", "k", "42", "[A]\r\nk=42\r\nz=2\r\n"},
      {"blanks and line end kept", "[A]\n  k = 1  \nz=2", "A", "K", "9", "[A]\n  k = 9  \nz=2"},
      {"empty value filled", "[A]\r\nk=\r\n", "A", "k", "v", "[A]\r\nk=v\r\n"},
      {"first of two keys", "[A]\r\nk=1\r\nk=2\r\n", "A", "k", "3", "[A]\r\nk=3\r\nk=2\r\n"},
      {"line without =", "[A]\r\nk\r\n", "A", "k", "v", "[A]\r\nk=v\r\n"},
      {"key added after last line of section, before the blank line",
       "[CONFIG]\r\ncity=x\r\n\r\n[CITYCODE]\r\na=1\r\n", "CONFIG", "formLeft", "500",
       "[CONFIG]\r\ncity=x\r\nformLeft=500\r\n\r\n[CITYCODE]\r\na=1\r\n"},
      {"key added to a last line without line end", "[A]\r\nk=1", "A", "n", "2",
       "[A]\r\nk=1\r\nn=2\r\n"},
      {"key added to an empty section", "[A]\r\n[B]\r\n", "A", "n", "2", "[A]\r\nn=2\r\n[B]\r\n"},
      {"section appended", "[A]\r\nk=1\r\n", "B", "n", "2", "[A]\r\nk=1\r\n[B]\r\nn=2\r\n"},
      {"section appended after a last line without end", "[A]\nk=1", "B", "n", "2",
       "[A]\nk=1\n[B]\nn=2\n"},
      {"new file", "", "INFO", "city", "x", "[INFO]\r\ncity=x\r\n"},
      {"unnamed section", "a=1\r\n[A]\r\n", "", "b", "2", "a=1\r\nb=2\r\n[A]\r\n"},
      {"empty unnamed section", "[A]\r\n", "", "b", "2", "b=2\r\n[A]\r\n"},
      {"line breaks in a value cannot add lines", "[A]\r\nk=1\r\n", "A", "k", "a\r\nz=evil",
       "[A]\r\nk=a  z=evil\r\n"},
      {"leading blanks of a value dropped", "[A]\r\nk=1\r\n", "A", "k", "  v", "[A]\r\nk=v\r\n"},
      {"only the first matching section", "[A]\r\nx=1\r\n[a]\r\nk=2\r\n", "A", "k", "3",
       "[A]\r\nx=1\r\nk=3\r\n[a]\r\nk=2\r\n"},
      {"GBK bytes elsewhere untouched", gbk(U"[C]\r\n朝阳=1\r\nk=1\r\n"), "C", "k",
       gbk(U"自动获取"), gbk(U"[C]\r\n朝阳=1\r\nk=自动获取\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string after = setValue(c.before, c.section, c.key, c.value);
    EXPECT_EQ(after, c.after);
    EXPECT_TRUE(findValue(after, c.section, c.key)) << "the key reads back";
  }
}

}  // namespace
