#include "weather/CityCode.h"

#include <gtest/gtest.h>

#include "core/Installer.h"
#include "core/LineList.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

using tw::test::gbk;
using tw::weather::CityToCode;
using tw::weather::ProvinceToCities;

class CityTable : public ::testing::Test {
 protected:
  void SetUp() override {
    tw::core::ExportResToFile("weatherConfig", "exefile", dir.file("weatherConfig.ini"));
    lines.loadFromFile(dir.file("weatherConfig.ini"));
  }
  std::string code(std::u32string_view name) const {
    return CityToCode(dir.path(), gbk(name), "101010100");
  }
  std::vector<std::string> names(int group) const { return ProvinceToCities(lines, group); }

  tw::test::TempFolder dir;
  tw::core::LineList lines;
};

TEST_F(CityTable, NamesResolveFirstRowFirst) {
  struct Case {
    std::u32string name;
    const char* code;
  } cases[] = {
      {U"北京", "101010100"},   {U"朝阳", "101010300"},     {U"北京城区", "101012200"},
      {U"台北县", "101340101"}, {U"海南", "101150401"},     {U"琼山", "101310102"},
      {U"锦州", "101070701"},   {U"乌鲁木齐", "101130101"}, {U"阿拉善左旗", "101081201"},
      {U"北京市", "101010100"}, {U"北", "101010100"},       {U"", "101010100"},
      {U"纽约", "101010100"},   {U"自动获取", "101010100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(gbk(c.name));
    EXPECT_EQ(code(c.name), c.code);
  }
  EXPECT_EQ(CityToCode(dir.path(), gbk(U"纽约"), "x"), "x");
  EXPECT_EQ(CityToCode(dir.file("nowhere\\"), gbk(U"北京"), "dflt"), "dflt") << "missing file";
}

TEST_F(CityTable, ReadsTheFileAtEachCall) {
  EXPECT_EQ(code(U"上海"), "101020100");
  dir.write("weatherConfig.ini", gbk(U"[CITYCODE]\r\n上海=101029999\r\n"));
  EXPECT_EQ(code(U"上海"), "101029999");
  dir.write("weatherConfig.ini", gbk(U"[CONFIG]\r\n上海=101029999\r\n"));
  EXPECT_EQ(code(U"上海"), "101010100") << "only the [CITYCODE] section counts";
}

TEST_F(CityTable, EveryRowResolvesToItsCodeExceptTheSecondChaoyang) {
  int rows = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view value = lines.value(i);
    if (value.size() != 9 || value.substr(0, 3) != "101") continue;
    ++rows;
    SCOPED_TRACE(lines[i]);
    std::string expected = lines.name(i) == gbk(U"朝阳") ? "101010300" : std::string(value);
    EXPECT_EQ(CityToCode(dir.path(), lines.name(i), "none"), expected);
  }
  EXPECT_EQ(rows, 447);
}

TEST_F(CityTable, ProvincesListTheirCitiesInFileOrder) {
  const int counts[32] = {0,  21, 12, 13, 36, 13, 9,  14, 12, 11, 11, 10, 17, 16, 7,  8,
                          14, 5,  18, 13, 17, 11, 17, 10, 11, 15, 9,  21, 21, 16, 14, 21};
  for (int group = 1; group <= 31; ++group) {
    SCOPED_TRACE(group);
    EXPECT_EQ(static_cast<int>(names(group).size()), counts[group]);
  }
  auto beijing = names(1);
  EXPECT_EQ(beijing.front(), gbk(U"北京"));
  EXPECT_EQ(beijing[19], gbk(U"霞云岭"));
  EXPECT_EQ(beijing.back(), gbk(U"海淀"));
  for (const auto& n : beijing) EXPECT_NE(n, gbk(U"北京城区"));

  std::vector<std::string> qinghai;
  for (auto n : {U"西宁", U"黄南", U"海北", U"果洛", U"玉树", U"海西", U"海东", U"海南"})
    qinghai.push_back(gbk(n));
  EXPECT_EQ(names(15), qinghai);
  EXPECT_EQ(names(31).front(), gbk(U"海口"));
  EXPECT_EQ(names(31).back(), gbk(U"琼山"));
  EXPECT_EQ(names(7)[10], gbk(U"朝阳"));
  EXPECT_EQ(code(U"朝阳"), "101010300") << "chosen from Liaoning, still the Beijing row";
  EXPECT_EQ(names(11).front(), gbk(U"西安")) << "key 10111";
  EXPECT_EQ(names(9).front(), gbk(U"石家庄")) << "key 10109";
  EXPECT_TRUE(names(0).empty());
  EXPECT_TRUE(names(32).empty());
  EXPECT_TRUE(names(34).size() == 3) << "reachable by name only, but the rule itself finds it";
}

TEST(ProvinceToCities, EveryLineTakesPartAndShortValuesNeverMatch) {
  tw::core::LineList lines;
  lines.setText(
      gbk(U"[CONFIG]\r\nformLeft=101011\r\nx10101\r\n甲=1010\r\n乙=10101\r\n北京城区=101012200\r\n"
          U"乙=101019999\r\n"));
  std::vector<std::string> expected{"formLeft", "", gbk(U"乙"), gbk(U"乙")};
  EXPECT_EQ(ProvinceToCities(lines, 1), expected);
}

}  // namespace
