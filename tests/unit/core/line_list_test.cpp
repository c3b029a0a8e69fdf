#include <gtest/gtest.h>

#include "core/Error.h"
#include "core/LineList.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

using tw::core::LineList;

TEST(LineList, SplitsAtEveryLineBreakForm) {
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"no final break", "a\r\nb", {"a", "b"}},
      {"LF and CR", "a\nb\rc", {"a", "b", "c"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"empty lines kept", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"empty file", "", {}},
      {"only a break", "\r\n", {""}},
      {"bytes unchanged",
       std::string("\xb1\xb1\0\x80 \t=\r\n", 8),
       {std::string("\xb1\xb1\0\x80 \t=", 7)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    LineList list;
    list.setText(c.bytes);
    EXPECT_EQ(list.lines(), c.lines);
  }
}

TEST(LineList, NamesAndValues) {
  struct Case {
    std::string line, name, value;
  } cases[] = {
      {"a=b", "a", "b"},
      {"a=b=c", "a", "b=c"},
      {"=x", "", "x"},
      {"a=", "a", ""},
      {" a = b ", " a ", " b "},
      {"[INFO]", "", "INFO]"},
      {"", "", ""},
      {"x", "", ""},
      {tw::test::gbk(U"北京城区"), "", tw::test::gbk(U"京城区")},  // one character, not one byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LineList list;
    list.add(c.line);
    EXPECT_EQ(list.name(0), c.name);
    EXPECT_EQ(list.value(0), c.value);
  }
}

TEST(LineList, LoadsAFileAndReportsOneThatCannotBeOpened) {
  tw::test::TempFolder dir;
  dir.write("m.ini", "a=1\r\nb=2");
  LineList list;
  list.loadFromFile(dir.file("m.ini"));
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"a=1", "b=2"}));

  std::string missing = dir.file("icons\\weatherICO.ini");
  try {
    list.loadFromFile(missing);
    ADD_FAILURE() << "no error";
  } catch (const tw::core::Error& e) {
    std::string text = e.what();
    std::string head = "Cannot open file \"" + missing + "\". ";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_GT(text.size(), head.size()) << "the system's reason follows";
  }
  EXPECT_EQ(list.size(), 2u) << "a failed load leaves the list as it was";
}

}  // namespace
