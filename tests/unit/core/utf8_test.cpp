#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tw::core {
namespace {

TEST(Utf8, DecodesOneToThreeByteSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string text;
  };
  const Case cases[] = {
      {"empty", "", U""},
      {"ASCII with NUL and DEL", std::string("a\0\x7f", 3), std::u32string(U"a\0\x7f", 3)},
      {"smallest two-byte", "\xC2\x80", U"\x80"},
      {"largest two-byte", "\xDF\xBF", U"\x7FF"},
      {"smallest three-byte", "\xE0\xA0\x80", U"\x800"},
      {"just below the surrogates", "\xED\x9F\xBF", U"\xD7FF"},
      {"just above the surrogates", "\xEE\x80\x80", U"\xE000"},
      {"largest three-byte", "\xEF\xBF\xBF", U"\xFFFF"},
      {"byte order mark", "\xEF\xBB\xBF{}", U"\xFEFF{}"},
      {"Chinese", "\xE5\x8C\x97\xE4\xBA\xAC 31\xE2\x84\x83", U"北京 31℃"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeUtf8(c.bytes), std::optional(c.text));
    EXPECT_TRUE(isStrictUtf8(c.bytes));
    EXPECT_EQ(encodeUtf8(c.text), c.bytes);
  }
}

// Any of these anywhere makes the whole body unreadable.
TEST(Utf8, RejectsEverythingElse) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"four-byte sequence", "ok \xF0\x9F\x98\x80"},
      {"smallest four-byte", "\xF0\x90\x80\x80"},
      {"F4 lead", "\xF4\x8F\xBF\xBF"},
      {"F5 to FF leads", "\xF5\x80\x80\x80"},
      {"FF", "\xFF"},
      {"overlong two-byte (C0)", "\xC0\xAF"},
      {"overlong two-byte (C1)", "\xC1\xBF"},
      {"overlong three-byte", "\xE0\x80\xAF"},
      {"overlong three-byte, largest", "\xE0\x9F\xBF"},
      {"high surrogate", "\xED\xA0\x80"},
      {"low surrogate", "\xED\xBF\xBF"},
      {"surrogate pair as two sequences", "\xED\xA0\xBD\xED\xB8\x80"},
      {"stray continuation byte", "a\x80z"},
      {"lead without continuation", "\xE5 x"},
      {"two-byte lead then ASCII", "\xC3("},
      {"third byte not a continuation", "\xE5\x8C("},
      {"cut at the end, one of two", "abc\xC3"},
      {"cut at the end, two of three", "abc\xE5\x8C"},
      {"GBK bytes", "\xB1\xB1\xBE\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeUtf8(c.bytes), std::nullopt);
    EXPECT_FALSE(isStrictUtf8(c.bytes));
  }
}

// Text from our own JSON reader may carry characters beyond U+FFFF (from
// escaped surrogate pairs); those decode when asked for, still strictly.
TEST(Utf8, FourByteSequencesOnlyWhenAllowed) {
  EXPECT_EQ(decodeUtf8("\xF0\x9F\x98\x80", true), std::optional(std::u32string(U"\x1F600")));
  EXPECT_EQ(decodeUtf8("\xF0\x90\x80\x80", true), std::optional(std::u32string(U"\x10000")));
  EXPECT_EQ(decodeUtf8("\xF4\x8F\xBF\xBF", true), std::optional(std::u32string(U"\x10FFFF")));
  EXPECT_EQ(encodeUtf8(U"\x1F600"), "\xF0\x9F\x98\x80");
  for (const char* bad : {"\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                          "\xF0\x9F\x98", "\xED\xA0\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(decodeUtf8(bad, true), std::nullopt);
  }
}

}  // namespace
}  // namespace tw::core
