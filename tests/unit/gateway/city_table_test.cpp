/*
 * Checks the city table against the widget's configuration file and against its own rules for
 * provider ids. The first test collects the file's entries in order and compares them with
 * cityRows() by index, so a row's position matters as much as its content. The second looks up
 * chosen codes, then walks the whole table to check what each Kind promises about the other
 * fields. The third covers the edges of the two lookups.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/LineList.h"
#include "gateway/CityTable.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

TEST(GatewayCityTable, HoldsTheWidgetsTableRowForRowWithItsNames) {
  core::LineList lines;
  lines.setText(test::sourceFile("resources/templates/weatherConfig.ini"));
  std::vector<std::pair<std::string, std::string>> widget;  // code, GBK name
  // Never goes back to false, so name=value lines of a section after [CITYCODE] would be collected
  // too and break the count below.
  bool inTable = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "[CITYCODE]") {
      inTable = true;
      continue;
    }
    if (inTable && lines[i].find('=') != std::string::npos)
      widget.emplace_back(std::string(lines.value(i)), std::string(lines.name(i)));
  }
  // The fixed count keeps an empty or cut-off read from passing, and equal sizes keep the index
  // into cityRows() in range below.
  ASSERT_EQ(widget.size(), 447u);
  ASSERT_EQ(cityRows().size(), widget.size());
  for (std::size_t i = 0; i < widget.size(); ++i) {
    SCOPED_TRACE(widget[i].first);
    EXPECT_EQ(cityRows()[i].code, widget[i].first);
    // The file's names are GBK bytes, so the table's name is converted before the comparison.
    EXPECT_EQ(test::gbk(cityRows()[i].name), widget[i].second);
  }
}

TEST(GatewayCityTable, CodesTheProviderNoLongerKnowsAreNeverForwardedAsTheyAre) {
  struct Case {
    const char* code;
    const char* providerId;
    CityRow::Kind kind;
  };
  for (Case c :
       {Case{"101010100", "101010100", CityRow::Kind::Same},
        {"101221601", "101220105", CityRow::Kind::Moved},    // 巢湖
        {"101210501", "101210507", CityRow::Kind::Moved},    // 绍兴; its code names 越城 now
        {"101200201", "101200201", CityRow::Kind::Renamed},  // 襄樊 is 襄阳
        {"101011600", "101010800", CityRow::Kind::Substituted},  // 八达岭: 延庆
        {"101021300", "101020600", CityRow::Kind::Substituted},  // 浦东: its code names 长宁 now
        {"101310220", "101310302", CityRow::Kind::Substituted},     // 南沙岛: 西沙's new code
        {"101251301", "101251201", CityRow::Kind::Substituted}}) {  // 黔阳: 怀化
    SCOPED_TRACE(c.code);
    const CityRow* row = findCity(c.code);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->providerId, c.providerId);
    EXPECT_EQ(row->kind, c.kind);
  }
  std::map<CityRow::Kind, int> kinds;
  for (const CityRow& row : cityRows()) {
    SCOPED_TRACE(std::string(row.code));
    ++kinds[row.kind];
    EXPECT_EQ(row.providerId.size(), 9u);
    EXPECT_EQ(row.kind == CityRow::Kind::Substituted, !row.standIn.empty());
    if (row.kind == CityRow::Kind::Same || row.kind == CityRow::Kind::Renamed) {
      EXPECT_EQ(row.providerId, row.code);
    }
    if (row.kind == CityRow::Kind::Moved) {
      EXPECT_NE(row.providerId, row.code);
    }
    if (row.kind == CityRow::Kind::Substituted) {
      const CityRow* standIn = findCity(row.standIn);
      ASSERT_TRUE(standIn);
      EXPECT_NE(standIn->kind, CityRow::Kind::Substituted);
      EXPECT_EQ(standIn->providerId, row.providerId);
      EXPECT_EQ(standIn->latitude, row.latitude);  // the stand-in's place, for both providers
    }
    // Every place lies in China's box, coordinates of its own.
    EXPECT_GT(row.latitude, 3.0);
    EXPECT_LT(row.latitude, 54.0);
    EXPECT_GT(row.longitude, 73.0);
    EXPECT_LT(row.longitude, 136.0);
  }
  EXPECT_EQ(kinds[CityRow::Kind::Moved] + kinds[CityRow::Kind::Renamed] +
                kinds[CityRow::Kind::Substituted],
            48);
}

TEST(GatewayCityTable, LooksUpCodesExactlyAndNamesByTheFirstRow) {
  EXPECT_EQ(findCityByName("朝阳")->code, "101010300");
  EXPECT_EQ(findCityByName("海南")->code, "101150401");
  EXPECT_FALSE(findCityByName("杭州市"));
  // Near misses of 101010100: a digit short, a digit long, a trailing blank, a letter at the end.
  // None may be trimmed or matched by prefix.
  for (const char* code : {"", "10101010", "1010101000", "101010100 ", "999999999", "10101010a"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(findCity(code));
  }
}

}  // namespace
}  // namespace tw::gateway
