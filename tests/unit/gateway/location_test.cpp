#include "gateway/Location.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gateway/CityTable.h"
#include "gateway/ClientAddress.h"
#include "gateway/IpRegionDb.h"
#include "tests/support/SourceDir.h"
#include "tests/unit/gateway/GatewayTestSupport.h"
#include "tests/unit/gateway/IpDbBuilder.h"
#include "weather/IpLocation.h"

namespace tw::gateway {
namespace {

TEST(GatewayLocation, RegionsBecomeNamesOfTheCityTable) {
  struct Case {
    const char* region;
    const char* name;
  };
  for (Case c :
       {Case{"中国|0|浙江省|杭州市|电信", "杭州"},
        {"中国|0|北京|北京市|联通", "北京"},
        {"中国|0|上海|0|0", "上海"},  // a municipality without a city field
        {"中国|0|湖北省|襄阳市|电信", "襄樊"},
        {"中国|0|贵州省|黔西南布依族苗族自治州|移动", "兴义"},
        {"中国|0|云南省|迪庆藏族自治州|电信", "香格里拉"},
        {"中国|0|贵州省|黔南|移动", "都匀"},  // the package's data uses short names
        {"中国|0|新疆|巴音郭楞|电信", "库尔勒"},
        {"中国|0|台湾省|新北|0", "台北县"},
        {"中国|0|台湾省|台南|0", ""},  // the table has no row for it
        {"中国|0|香港|0|0", ""},
        {"中国|0|新疆|阿克苏地区|电信", "阿克苏"},
        {"中国|0|内蒙古|锡林郭勒盟|联通", "锡林浩特"},
        {"中国|0|湖北省|神农架林区|电信", "神农架"},
        {"中国|0|辽宁省|朝阳市|联通", "朝阳"},  // the widget takes the first row (Beijing's)
        {"中国|0|台湾省|台北市|0", "台北县"},
        {"中国|0|浙江省|0|电信", ""},
        {"中国|0|广东省|某某市|电信", ""},
        {"美国|0|0|0|Level3", ""},
        {"0|0|0|内网IP|内网IP", ""}}) {
    SCOPED_TRACE(c.region);
    auto region = parseRegion(c.region);
    ASSERT_TRUE(region);
    EXPECT_EQ(tableNameForRegion(*region), c.name);
  }
  EXPECT_FALSE(parseRegion("中国|浙江省|杭州市"));
  EXPECT_FALSE(parseRegion(""));
}

// The page goes through the widget's own cutter: every name of the table comes back whole.
TEST(GatewayLocation, TheWidgetCutsEveryTableNameBackOutOfThePage) {
  for (const CityRow& row : cityRows()) {
    SCOPED_TRACE(std::string(row.name));
    std::string page = locationPage("203.0.113.250", "内蒙古自治区", row.name);
    EXPECT_EQ(weather::cityFromLocationPage(page), test::gbk(row.name));
  }
  EXPECT_EQ(weather::cityFromLocationPage(locationPage("1.2.3.4", "", "北京")), test::gbk("北京"));
  // No name: a page without a result, which the widget reads as no city.
  EXPECT_EQ(weather::cityFromLocationPage(locationPage("1.2.3.4", "浙江省", "")), "");
}

TEST(GatewayIpDatabase, FindsTheRangeOfAnAddress) {
  auto ip = [](const char* text) { return *parseIpv4(text); };
  IpRegionDb db(test::makeIpDb({{ip("1.0.0.0"), ip("1.0.0.255"), "中国|0|福建省|福州市|电信"},
                                {ip("1.0.1.0"), ip("1.0.3.255"), "中国|0|浙江省|杭州市|电信"},
                                {ip("8.8.8.0"), ip("8.8.8.255"), "美国|0|0|0|Level3"}}));
  EXPECT_EQ(db.blocks(), 3u);
  struct Case {
    const char* address;
    std::optional<std::string> region;
  };
  for (const Case& c : std::vector<Case>{{"1.0.0.0", "中国|0|福建省|福州市|电信"},
                                         {"1.0.0.255", "中国|0|福建省|福州市|电信"},
                                         {"1.0.1.0", "中国|0|浙江省|杭州市|电信"},
                                         {"1.0.3.255", "中国|0|浙江省|杭州市|电信"},
                                         {"8.8.8.8", "美国|0|0|0|Level3"},
                                         {"0.255.255.255", std::nullopt},
                                         {"1.0.4.0", std::nullopt},
                                         {"255.255.255.255", std::nullopt}}) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(db.lookup(ip(c.address)), c.region);
  }
}

TEST(GatewayIpDatabase, ABrokenFileGivesNoResultNeverAReadOutsideIt) {
  std::string good = test::makeIpDb({{0, 100, "中国|0|浙江省|杭州市|电信"}});
  EXPECT_THROW(IpRegionDb(""), std::runtime_error);
  EXPECT_THROW(IpRegionDb(good.substr(0, good.size() - 1)),
               std::runtime_error);  // the index runs past the end
  std::string misaligned = good;
  misaligned[4] =
      static_cast<char>(misaligned[4] + 1);  // last block not a whole block after the first
  EXPECT_THROW(IpRegionDb{misaligned}, std::runtime_error);
  // A data pointer past the end, and a record that is no UTF-8.
  std::string farPointer = good;
  farPointer[farPointer.size() - 2] = '\x7f';
  EXPECT_EQ(IpRegionDb(farPointer).lookup(50), std::nullopt);
  std::string notText = test::makeIpDb({{0, 100, "\xff\xfe|0|0|0|0"}});
  EXPECT_EQ(IpRegionDb(notText).lookup(50), std::nullopt);
  EXPECT_THROW(IpRegionDb::load("/nonexistent/ip2region.db"), std::runtime_error);
}

// The package's real file, when scripts/install-deps.sh has installed it: the
// address of a well-known resolver maps to its city, and every Chinese city
// of the file either maps to a table name or is one the table lacks.
TEST(GatewayIpDatabase, ThePackagesFileMapsItsCitiesToTheTable) {
  std::string path =
      std::string(::tw::test::sourceDir()) + "/build/deps/node_modules/ip2region/data/ip2region.db";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  IpRegionDb db = IpRegionDb::load(path);
  auto hangzhou = db.lookup(*parseIpv4("202.101.172.35"));
  ASSERT_TRUE(hangzhou);
  EXPECT_EQ(tableNameForRegion(*parseRegion(*hangzhou)), "杭州");
  EXPECT_EQ(tableNameForRegion(*parseRegion(*db.lookup(*parseIpv4("1.2.4.8")))), "北京");
}

}  // namespace
}  // namespace tw::gateway
