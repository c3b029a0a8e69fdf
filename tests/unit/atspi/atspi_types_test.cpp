#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/x11/AtSpiTypes.h"

namespace tw::platform::x11::atspi {
namespace {

TEST(AtSpiPaths, NodesAndPathsRoundTripAndForeignPathsNameNothing) {
  for (uint32_t id : {0u, 1u, 9u, 10u, 4294967295u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(nodeOfPath(objectPath(id)), id);
  }
  EXPECT_EQ(objectPath(0), "/org/a11y/atspi/accessible/root");
  EXPECT_EQ(objectPath(42), "/org/a11y/atspi/accessible/42");
  const char* foreign[] = {
      "/org/a11y/atspi/accessible/",
      "/org/a11y/atspi/accessible/0",
      "/org/a11y/atspi/accessible/007",
      "/org/a11y/atspi/accessible/-1",
      "/org/a11y/atspi/accessible/+1",
      "/org/a11y/atspi/accessible/12a",
      "/org/a11y/atspi/accessible/4294967296",
      "/org/a11y/atspi/accessible/99999999999",
      "/org/a11y/atspi/accessible/root/1",
      "/org/a11y/atspi/cache",
      "/org/a11y/atspi/null",
      "/",
  };
  for (const char* path : foreign) {
    SCOPED_TRACE(path);
    EXPECT_EQ(nodeOfPath(path), std::nullopt);
  }
}

TEST(AtSpiStates, SetsCarryBitNOfWordNOver32) {
  StateSet set;
  set.add(kStateEnabled)
      .add(kStateFocused)
      .add(kStateShowing)
      .add(kStateCheckable)
      .add(kStateReadOnly);
  const std::vector<uint32_t> words = set.words();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], (1u << 8) | (1u << 12) | (1u << 25));
  EXPECT_EQ(words[1], (1u << (41 - 32)) | (1u << (43 - 32)));
  EXPECT_TRUE(set.has(kStateFocused));
  EXPECT_FALSE(set.has(kStateChecked));
}

TEST(AtSpiText, KeepsUtf8AndReplacesWhatLibdbusWouldRefuse) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"北京 今天 小雪 -1°C~-11°C", "北京 今天 小雪 -1°C~-11°C"},
      {"plain", "plain"},
      {"", ""},
      {std::string("a\0b", 3), "a" + r + "b"},
      {"\xB1\xB1\xBE\xA9", r + r + r + r},             // GBK bytes of 北京
      {"\xED\xA0\x80", r + r + r},                     // a surrogate
      {"\xC0\xAF", r + r},                             // overlong '/'
      {"\xF4\x90\x80\x80", r + r + r + r},             // beyond U+10FFFF
      {"\xE5\x8C", r + r},                             // cut short
      {"\xF0\x9F\x8C\xA7 ok", "\xF0\x9F\x8C\xA7 ok"},  // four bytes, kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(busText(c.in), c.out);
  }
}

TEST(AtSpiExtents, ScreenWindowAndParentFrames) {
  const Rect bounds{510, 320, 534, 337};
  const Rect window{500, 300, 800, 500};
  const Rect parent{505, 310, 600, 400};
  EXPECT_EQ(extentsIn(bounds, 0, window, parent), (std::vector<int32_t>{510, 320, 24, 17}));
  EXPECT_EQ(extentsIn(bounds, 1, window, parent), (std::vector<int32_t>{10, 20, 24, 17}));
  EXPECT_EQ(extentsIn(bounds, 2, window, parent), (std::vector<int32_t>{5, 10, 24, 17}));
  EXPECT_EQ(extentsIn(bounds, 99, window, parent), (std::vector<int32_t>{510, 320, 24, 17}));
}

}  // namespace
}  // namespace tw::platform::x11::atspi
