// The parts beside the forecast in the cache: written only when the
// document carries them, read back with their times, and a member out of
// its form left out without costing the forecast.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/IniFile.h"
#include "tests/support/TempFolder.h"
#include "weather/ForecastDocument.h"
#include "weather/ForecastExtras.h"
#include "weather/ForecastStore.h"

namespace tw::weather {
namespace {

// A whole forecast document, its "weatherinfo" members followed by `more`.
std::string extrasDocument(const std::string& more) {
  std::string info =
      R"("city":"南京","cityid":"101190101","date_y":"2026年12月16日","week":"星期三")";
  for (int n = 1; n <= 4; ++n) {
    std::string k = std::to_string(n);
    info += R"(,"temp)" + k + R"(":"12℃~3℃","weather)" + k + R"(":"阴","wind)" + k +
            R"(":"北风","fl)" + k + R"(":"3级")";
  }
  info += R"(,"index":"冷","index_d":"穿棉衣。")";
  return R"({"weatherinfo":{)" + info + more + "}}";
}

const std::string kAllParts =
    R"(,"now":{"temp":-3,"weather":"小雪","time":1797399600})"
    R"(,"air":{"aqi":107,"category":"轻度污染","primary":"PM2.5","time":1797400800})"
    R"(,"warnings":[{"title":"道路结冰红色预警","level":"red","type":"道路结冰","sender":"南京市气象台",)"
    R"("start":1797390000,"end":1797476400,"text":"注意\n防范"},)"
    R"({"title":"大雾黄色预警","level":"yellow","type":"大雾","sender":"","start":0,"end":1797426000,"text":""}])"
    R"(,"warnings_notice":"https://developer.qweather.com/attribution.html")";

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ExtrasStoreTest : ::testing::Test {
  test::TempFolder folder;
  std::string path = folder.file("CacheInfo.ini");
  core::IniFile cache{path};
  // What a refresh stores from the document.
  void store(const std::string& doc) {
    ForecastValue info = parseForecastDocument(doc);
    StoreForecast(info, cache);
    StoreExtras(readForecastExtras(info), cache);
  }
};

TEST_F(ExtrasStoreTest, ADocumentWithoutThePartsWritesExactlyTheForecastsCache) {
  store(extrasDocument(""));
  std::string withExtrasStep = bytesOf(path);
  test::TempFolder other;
  core::IniFile plain(other.file("CacheInfo.ini"));
  StoreForecast(parseForecastDocument(extrasDocument("")), plain);
  EXPECT_EQ(withExtrasStep, bytesOf(other.file("CacheInfo.ini")));
  ForecastExtras loaded = loadExtras(cache);
  EXPECT_FALSE(loaded.now || loaded.air || loaded.warnings);
}

TEST_F(ExtrasStoreTest, EveryPartIsStoredWithItsTimesAndReadBack) {
  store(extrasDocument(kAllParts));
  ForecastExtras x = loadExtras(cache);
  ASSERT_TRUE(x.now);
  EXPECT_EQ(x.now->temperature, -3);
  EXPECT_EQ(x.now->weather, "\xd0\xa1\xd1\xa9");  // 小雪
  EXPECT_EQ(x.now->observedAt, 1797399600);
  ASSERT_TRUE(x.air);
  EXPECT_EQ(x.air->aqi, 107);
  EXPECT_EQ(x.air->primary, "PM2.5");
  EXPECT_EQ(x.air->observedAt, 1797400800);
  ASSERT_TRUE(x.warnings);
  ASSERT_EQ(x.warnings->size(), 2u);
  EXPECT_EQ((*x.warnings)[0].level, "red");
  EXPECT_EQ((*x.warnings)[0].end, 1797476400);
  EXPECT_EQ((*x.warnings)[0].text, std::string("\xd7\xa2\xd2\xe2 \xb7\xc0\xb7\xb6"));  // one line
  EXPECT_EQ((*x.warnings)[1].level, "yellow");
  EXPECT_EQ(x.warningsNotice, "https://developer.qweather.com/attribution.html");
  EXPECT_EQ(cache.readString("INFO", "warn_count", ""), "2");
}

TEST_F(ExtrasStoreTest, NoWarningsInForceClearsTheBadgeButLaterDocumentsWithoutPartsKeepThem) {
  store(extrasDocument(kAllParts));
  store(extrasDocument(R"(,"warnings":[],"warnings_notice":"")"));
  ForecastExtras x = loadExtras(cache);
  ASSERT_TRUE(x.warnings);
  EXPECT_TRUE(x.warnings->empty());  // the old warn1 keys stay, unread
  EXPECT_TRUE(x.now && x.air);       // parts the document left out keep their values and times

  store(extrasDocument(""));  // an older gateway, or the parts failed: nothing changes
  EXPECT_TRUE(loadExtras(cache).now);
}

TEST_F(ExtrasStoreTest, APartOutOfItsFormIsLeftOutAndTheForecastStillStored) {
  struct Case {
    const char* name;
    const char* more;
    bool now, air, warnings;
  };
  const Case cases[] = {
      {"temperature as text", R"(,"now":{"temp":"7","weather":"阴","time":1})", false, false,
       false},
      {"impossible temperature", R"(,"now":{"temp":700,"weather":"阴","time":1})", false, false,
       false},
      {"air without time", R"(,"air":{"aqi":50,"category":"优","primary":""})", false, false,
       false},
      {"warnings not a list", R"(,"warnings":{"title":"x"})", false, false, false},
      {"a warning without end", R"(,"warnings":[{"title":"大雾黄色预警","level":"yellow"}])", false,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder f;
    core::IniFile one(f.file("CacheInfo.ini"));
    ForecastValue info = parseForecastDocument(extrasDocument(c.more));
    StoreForecast(info, one);
    StoreExtras(readForecastExtras(info), one);
    EXPECT_EQ(one.readString("INFO", "chuanYi_title", ""), "\xc0\xe4");  // 冷
    ForecastExtras x = loadExtras(one);
    EXPECT_EQ(x.now.has_value(), c.now);
    EXPECT_EQ(x.air.has_value(), c.air);
    EXPECT_EQ(x.warnings.has_value(), c.warnings);
    if (x.warnings) {
      EXPECT_TRUE(x.warnings->empty());
    }
  }
}

}  // namespace
}  // namespace tw::weather
