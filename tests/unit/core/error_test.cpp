#include "core/Error.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorBoxText, AddsFullStopOnlyAfterCharactersAboveIt) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"ends with a stop.", "ends with a stop."},
      {"ends with a comma,", "ends with a comma,"},  // ',' sorts below '.'
      {"ends with a blank ", "ends with a blank "},
      {"ends with a slash/", "ends with a slash/."},
      {"\xb1\xb1\xbe\xa9", "\xb1\xb1\xbe\xa9."},  // GBK text ends with a trail byte
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string expected = c.shown;
    EXPECT_EQ(tw::core::errorBoxText(c.text), expected);
  }
}

TEST(Format, ReplacesEachPlaceholderOnce) {
  EXPECT_EQ(tw::core::format("Unable to write to %s", "C:\\a.ini"), "Unable to write to C:\\a.ini");
  EXPECT_EQ(tw::core::format("Cannot open file \"%s\". %s", "x%s", "denied"),
            "Cannot open file \"x%s\". denied");
}

}  // namespace
