#include "core/Ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::core::ascii {
namespace {

TEST(Ascii, DigitsAndHexDigits) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const bool decimal = b >= '0' && b <= '9';
    EXPECT_EQ(isDigit(c), decimal);
    int want = -1;
    if (decimal) want = b - '0';
    if (b >= 'a' && b <= 'f') want = b - 'a' + 10;
    if (b >= 'A' && b <= 'F') want = b - 'A' + 10;
    EXPECT_EQ(hexDigit(c), want);
  }
}

TEST(Ascii, CaseIsFoldedForAsciiLettersOnly) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"CHUNKED", "chunked", true},
      {"", "", true},
      {"a", "ab", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},        // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},        // likewise 0x5B and 0x7B
      {"\xC1", "\xE1", false},  // bytes above ASCII stay as they are
      {"\xB1\xB1", "\xB1\xB1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal);
  }
  EXPECT_TRUE(containsIgnoringCase("gzip, Chunked", "chunked"));
  EXPECT_FALSE(containsIgnoringCase("gzip", "chunked"));
  EXPECT_TRUE(containsIgnoringCase("x", ""));
}

TEST(Ascii, TrimTakesTheCallersBlanks) {
  auto space = [](char c) { return c == ' '; };
  EXPECT_EQ(trim("  a b  ", space), "a b");
  EXPECT_EQ(trim("\t a \t", space), "\t a \t");
  EXPECT_EQ(trim("    ", space), "");
  EXPECT_EQ(trim("", space), "");
}

}  // namespace
}  // namespace tw::core::ascii
