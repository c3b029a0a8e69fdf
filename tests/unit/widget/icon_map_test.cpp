// The map from weather texts to picture numbers, with the shipped map.

#include <gtest/gtest.h>

#include "core/Error.h"
#include "tests/unit/widget/WidgetFixture.h"
#include "widget/IconMap.h"

namespace tw::widget::test {
namespace {

// Checks the lookup from a weather text to a picture number, and the paths built from that number,
// against the map file in a test data folder. The fixture loads the map before each test body, and
// tables of texts with expected numbers go through one shared helper. Together the cases pin the
// rule that a line matches when its name begins the text, and that the last matching line wins.
struct IconCase {
  std::u32string text;
  std::string icon;
};

class IconMapTest : public ::testing::Test {
 protected:
  IconMapTest() { map.load(data.path()); }
  // Texts are converted to GBK before the lookup, and the trace names the failing one, since
  // EXPECT_EQ lets the loop go on to the next case.
  void expectAll(const IconMap& m, const std::vector<IconCase>& cases) {
    for (const IconCase& c : cases) {
      SCOPED_TRACE(platform::unicodeToGbk(c.text));
      EXPECT_EQ(m.InfoToIcon(gbk(c.text)), c.icon);
    }
  }
  DataFolder data;
  IconMap map;
};

TEST_F(IconMapTest, TheShippedMapHasItsThirtyThreeLines) {
  // ASSERT rather than EXPECT: with fewer lines, reading index 32 below would run past the end.
  ASSERT_EQ(map.lines().size(), 33u);
  EXPECT_EQ(map.lines()[0], gbk(U"晴=1"));
  EXPECT_EQ(map.lines()[32], gbk(U"大到暴雨=15"));
}

// Names that begin other names make line order matter: 雷阵雨伴有冰雹 also begins with 雷阵雨 (7), and gives
// 21 only while its own line comes later.
TEST_F(IconMapTest, EveryNameAloneGivesTheNumberOfItsLastLine) {
  expectAll(map, {{U"晴", "1"},
                  {U"多云", "3"},
                  {U"阴", "8"},
                  {U"阵雨", "6"},
                  {U"雷雨", "16"},
                  {U"雷阵雨", "7"},
                  {U"雷阵雨伴有冰雹", "21"},
                  {U"雨夹雪", "19"},
                  {U"小雨", "9"},
                  {U"中雨", "11"},
                  {U"大雨", "12"},
                  {U"暴雨", "11"},
                  {U"大暴雨", "13"},
                  {U"特大暴雨", "13"},
                  {U"阵雪", "22"},
                  {U"小雪", "23"},
                  {U"中雪", "24"},
                  {U"大雪", "25"},
                  {U"暴雪", "26"},
                  {U"雾", "27"},
                  {U"冻雨", "18"},
                  {U"浮尘", "28"},
                  {U"扬沙", "29"},
                  {U"沙尘暴", "30"},
                  {U"强沙尘暴", "30"},
                  {U"小雨转中雨", "11"},
                  {U"小雨转大雨", "11"},
                  {U"小到中雨", "9"},
                  {U"中到大雨", "12"},
                  {U"大到暴雨", "15"}});
}

TEST_F(IconMapTest, OnlyTheBeginningCountsAndTheLastMatchWins) {
  expectAll(map, {{U"多云转晴", "3"},
                  {U"晴转阴", "1"},
                  {U"阴转多云", "8"},
                  {U"雷阵雨转多云", "7"},
                  {U"小雨转中雨", "11"},  // lines 9 and 26 match; 26 is later
                  {U"小到中雨转阴", "9"},
                  {U"中到大雨转小雨", "12"}});
}

// "0" is the answer when no line matches, for the empty text too. 雨 occurs inside many names, but
// none of them begins it.
TEST_F(IconMapTest, TextsThatNoNameBeginsGiveZero) {
  expectAll(map, {{U"雨", "0"},
                  {U"霾", "0"},
                  {U"", "0"},
                  {U"多", "0"},  // shorter than 多云
                  {U"转晴", "0"},
                  {U"sunny", "0"}});
}

TEST_F(IconMapTest, AnEmptyLineMatchesEveryTextAndGivesAnEmptyNumber) {
  core::LineList lines = map.lines();
  lines.add("");
  IconMap withEmptyLast(lines);
  expectAll(withEmptyLast, {{U"晴", ""}, {U"雨", ""}, {U"", ""}});
  // In front, it only catches the texts that no later line matches.
  core::LineList front;
  // 雨 now gives an empty number instead of "0", while 晴 still gets 1 from its later line.
  front.add("");
  for (const std::string& line : map.lines().lines()) front.add(line);
  expectAll(IconMap(front), {{U"晴", "1"}, {U"雨", ""}, {U"小到中雨", "9"}});
  EXPECT_EQ(iconPath("D:\\data\\", ""), "D:\\data\\icons\\.png");
}

TEST_F(IconMapTest, PathsAreBuiltFromTheNumberUnchanged) {
  EXPECT_EQ(iconMapPath("C:\\Program Files\\TolvaneWeather\\"),
            "C:\\Program Files\\TolvaneWeather\\icons\\weatherICO.ini");
  EXPECT_EQ(iconPath("C:\\TW\\", "9"), "C:\\TW\\icons\\9.png");
  EXPECT_EQ(iconPath("C:\\TW\\", "0"), "C:\\TW\\icons\\0.png");
}

TEST_F(IconMapTest, AMissingMapFileIsAnErrorAndKeepsTheMapLoadedBefore) {
  // The fixture has already loaded the map, so this makes only the second load fail; a load that
  // cleared the old lines before reading would break the last check.
  std::filesystem::remove(data.file("icons/weatherICO.ini"));
  EXPECT_THROW(map.load(data.path()), core::Error);
  EXPECT_EQ(map.InfoToIcon(gbk(U"晴")), "1");
}

}  // namespace
}  // namespace tw::widget::test
