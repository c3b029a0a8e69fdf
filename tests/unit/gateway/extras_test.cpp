// The parts beside the forecast: each provider's recorded answers in their
// documented form through our mappings, into the document, and read back
// by the widget's own forecast reader.

#include "gateway/Extras.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/IniFile.h"
#include "gateway/Forecast.h"
#include "gateway/Provider.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/gateway/GatewayTestSupport.h"
#include "weather/ForecastDocument.h"
#include "weather/ForecastStore.h"

namespace tw::gateway {
namespace {

using test::fixture;
using test::gbk;

// 1797400800 is 14:00 in Beijing, so two hours less gives 12:00. The orange warning of the fixture
// ends at exactly this second, so tests at this time also hold the rule that a warning is over at
// its end time, not one second later.
constexpr std::int64_t kRecordedNoon = 1797400800 - 2 * 3600;  // 2026-12-16 12:00 in Beijing
constexpr std::int64_t kHour = 3600;

// The plain forecast document that the tests below add parts to. City, fixture and date are fixed,
// so two calls can be compared. A gtest ASSERT cannot be used in a function that returns a value,
// so a failed rendering is recorded by EXPECT and an empty string goes back to the caller.
std::string forecastDocument() {
  auto doc = renderDocument(*findCity("101210101"), mapOpenMeteo(fixture("open-meteo.json")),
                            core::Date{2026, 12, 16});
  EXPECT_TRUE(doc);
  return doc.value_or("");
}

// Runs f and hands back the kind of the UpstreamError it throws. An exception of another type is
// not caught here and fails the test through gtest. When nothing is thrown the failure is recorded
// first, and the Down returned after it only satisfies the return type; no case in the table below
// expects Down.
UpstreamError::Kind kindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const UpstreamError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no UpstreamError";
  return UpstreamError::Kind::Down;
}

TEST(GatewayExtras, QWeatherNowGivesTheTemperatureTextAndObservationTime) {
  Observation now = mapQWeatherNow(fixture("qweather-now.json"));
  EXPECT_EQ(now.temperature, 7);
  EXPECT_EQ(now.weather, "阴");
  // 20 minutes before 14:00: 1797400800 - 1200.
  EXPECT_EQ(now.observedAt, 1797399600);  // 2026-12-16T13:40+08:00
}

TEST(GatewayExtras, OpenMeteoCurrentBlockGivesTheSameRoundedAndNormalised) {
  Observation now = mapOpenMeteoCurrent(fixture("open-meteo-current.json"));
  EXPECT_EQ(now.temperature, 7);   // 6.6 rounded
  EXPECT_EQ(now.weather, "小雨");  // WMO 61
  EXPECT_EQ(now.observedAt, 1797400800);
}

TEST(GatewayExtras, QWeatherWarningsInForceMostSevereFirstWithoutTheExpiredOne) {
  // At noon the orange cold-wave warning has ended (12:00); three stay.
  WarningList list = mapQWeatherWarnings(fixture("qweather-warnings-three.json"), kRecordedNoon);
  // ASSERT, not EXPECT: the lines below index the list and must not run on a shorter one.
  ASSERT_EQ(list.warnings.size(), 3u);
  const Warning& red = list.warnings[0];
  EXPECT_EQ(red.title, "道路结冰红色预警");
  EXPECT_EQ(red.level, "red");
  EXPECT_EQ(red.type, "道路结冰");
  EXPECT_EQ(red.sender, "杭州市气象台");
  EXPECT_EQ(red.start, *parseIsoTime("2026-12-16T11:00+08:00"));
  EXPECT_EQ(red.end, *parseIsoTime("2026-12-17T11:00+08:00"));
  EXPECT_EQ(list.warnings[1].title, "大雾黄色预警");
  EXPECT_EQ(list.warnings[1].sender, "");  // null in the answer
  EXPECT_EQ(list.warnings[1].start,
            *parseIsoTime("2026-12-16T07:00+08:00"));  // issued, no effective
  EXPECT_EQ(list.warnings[2].title, "大风蓝色预警");
  // The text stays one line, as every value of the widget's cache.
  EXPECT_EQ(list.warnings[2].text.find('\n'), std::string::npos);
  EXPECT_NE(list.warnings[2].text.find("6级以上大风， 请注意防范"), std::string::npos);
  // Both the disclaimer and the attribution address have to survive in this one string.
  EXPECT_NE(list.notice.find("以官方数据发布为准"), std::string::npos);
  EXPECT_NE(list.notice.find("https://developer.qweather.com/attribution.html"), std::string::npos);

  // Before noon the orange one is still in force and stands second.
  WarningList earlier =
      mapQWeatherWarnings(fixture("qweather-warnings-three.json"), kRecordedNoon - kHour);
  // The same answer mapped for 11:00. Only the time argument differs, so what is in force depends
  // on the time passed in and not on the machine's clock.
  ASSERT_EQ(earlier.warnings.size(), 4u);
  EXPECT_EQ(earlier.warnings[1].title, "寒潮橙色预警");
}

TEST(GatewayExtras, QWeatherWithNoWarningsGivesAnEmptyListNotNothing) {
  // An empty list means the provider was asked and nothing is in force. That differs from an
  // absent list, which ExtrasSource::warnings uses for a provider that has no warnings at all.
  WarningList list = mapQWeatherWarnings(fixture("qweather-warnings-none.json"), kRecordedNoon);
  EXPECT_TRUE(list.warnings.empty());
  EXPECT_EQ(list.notice, "https://developer.qweather.com/attribution.html");
}

TEST(GatewayExtras, AirQualityTakesQWeathersChinaIndexOrComputesItFromOpenMeteo) {
  AirQuality qweather = mapQWeatherAir(fixture("qweather-air.json"), kRecordedNoon);
  EXPECT_EQ(qweather.aqi, 86);  // the cn-mee index, not the US one (72)
  EXPECT_EQ(qweather.category, "良");
  EXPECT_EQ(qweather.primary, "PM 2.5");
  // The expected time is the one passed as second argument. The Open-Meteo mapper below takes no
  // time, so its observation time has to come from the answer itself.
  EXPECT_EQ(qweather.observedAt, kRecordedNoon);

  // PM2.5 80 -> IAQI 107 (see aqi_test.cpp), CO given in µg/m³.
  AirQuality openMeteo = mapOpenMeteoAir(fixture("open-meteo-air.json"));
  // 80 lies between the breakpoints 75 (index 100) and 115 (index 150): 100 + 5 * 50 / 40 =
  // 106.25, rounded up to 107.
  EXPECT_EQ(openMeteo.aqi, 107);
  EXPECT_EQ(openMeteo.category, "轻度污染");
  EXPECT_EQ(openMeteo.primary, "PM2.5");
  EXPECT_EQ(openMeteo.observedAt, 1797400800);
}

TEST(GatewayExtras, AnswersNotInTheDocumentedFormAreGarbageOrTheirReportedError) {
  using Kind = UpstreamError::Kind;
  // The broken answers are made from good recordings, each changed in one place, so a case can
  // fail for that one reason only. Assigning a json value copies it, which leaves om and warnings
  // as recorded.
  auto om = nlohmann::json::parse(fixture("open-meteo-air.json"));
  auto omNullPm = om;
  omNullPm["current"]["pm2_5"] = nullptr;
  auto omUnits = om;
  // Only the unit's label changes, the number stays plausible. A mapper that ignored the units
  // would accept it and give a wrong index.
  omUnits["current_units"]["pm10"] = "ppm";
  auto now = nlohmann::json::parse(fixture("qweather-now.json"));
  auto nowNoZone = now;
  nowNoZone["now"]["obsTime"] = "2026-12-16T13:40";
  auto warnings = nlohmann::json::parse(fixture("qweather-warnings-three.json"));
  auto noExpiry = warnings;
  // Only the first alert loses its expiry, yet the whole answer must be refused: the alert is not
  // quietly dropped from the list.
  noExpiry["alerts"][0].erase("expireTime");
  struct Case {
    const char* name;
    std::function<void()> map;
    Kind kind;
  };
  // The lambdas hold references to the json values above, which outlive the table. Each call is
  // made only in the loop, inside kindOf.
  const Case cases[] = {
      {"Open-Meteo air without its current block",
       [&] { mapOpenMeteoAir(fixture("open-meteo-air-no-current.json")); }, Kind::Garbage},
      {"Open-Meteo air without PM2.5", [&] { mapOpenMeteoAir(omNullPm.dump()); }, Kind::Garbage},
      {"Open-Meteo air in other units", [&] { mapOpenMeteoAir(omUnits.dump()); }, Kind::Garbage},
      {"Open-Meteo error", [&] { mapOpenMeteoCurrent(fixture("open-meteo-error.json")); },
       Kind::HttpError},
      {"QWeather air without a China index",
       [&] { mapQWeatherAir(fixture("qweather-air-no-china-index.json"), 0); }, Kind::Garbage},
      {"QWeather now with a time without its zone", [&] { mapQWeatherNow(nowNoZone.dump()); },
       Kind::Garbage},
      {"QWeather alert without expiry",
       [&] { mapQWeatherWarnings(noExpiry.dump(), kRecordedNoon); }, Kind::Garbage},
      {"QWeather rate limit",
       [&] { mapQWeatherWarnings(fixture("qweather-error-v2-too-many-requests.json"), 0); },
       Kind::RateLimited},
      {"QWeather no credit",
       [&] { mapQWeatherAir(fixture("qweather-error-v2-no-credit.json"), 0); }, Kind::Quota},
      {"QWeather now quota, older form",
       [&] { mapQWeatherNow(fixture("qweather-error-v1-quota.json")); }, Kind::Quota},
      {"HTML", [&] { mapQWeatherNow("<html>502</html>"); }, Kind::Garbage},
      {"truncated", [&] { mapQWeatherAir(fixture("qweather-air.json").substr(0, 200), 0); },
       Kind::Garbage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kindOf(c.map), c.kind);
  }
}

TEST(GatewayExtras, IsoTimesNeedTheirZone) {
  // Four spellings of one instant, 06:00 UTC: 14:00 less 8 hours, twice UTC itself with and
  // without seconds, and 01:00 plus 5 hours.
  EXPECT_EQ(parseIsoTime("2026-12-16T14:00+08:00"), 1797400800);
  EXPECT_EQ(parseIsoTime("2026-12-16T06:00Z"), 1797400800);
  EXPECT_EQ(parseIsoTime("2026-12-16T06:00:00Z"), 1797400800);
  EXPECT_EQ(parseIsoTime("2026-12-16T01:00-05:00"), 1797400800);
  // In order: no zone, a day the calendar lacks, hour 24, a space instead of the T, an offset
  // without minutes, and nothing at all.
  for (const char* bad : {"2026-12-16T14:00", "2026-02-30T14:00+08:00", "2026-12-16T24:00Z",
                          "2026-12-16 14:00Z", "2026-12-16T14:00+08", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseIsoTime(bad));
  }
}

TEST(GatewayExtras, ADocumentWithoutExtrasIsTheForecastsByteForByte) {
  std::string doc = forecastDocument();
  // Compared as strings, so even a change of spacing or member order would fail.
  EXPECT_EQ(withExtras(doc, Extras{}, kRecordedNoon), doc);
}

TEST(GatewayExtras, TheWidgetsReaderSeesTheNewMembersAndAnEndedWarningIsNeverSent) {
  Extras extras;
  extras.now = mapQWeatherNow(fixture("qweather-now.json"));
  extras.air = mapQWeatherAir(fixture("qweather-air.json"), kRecordedNoon);
  // Mapped an hour before noon, sent at noon: the orange warning ended in between.
  extras.warnings =
      mapQWeatherWarnings(fixture("qweather-warnings-three.json"), kRecordedNoon - kHour);
  // Warnings are filtered a second time here, by the time of sending. The list mapped for 11:00
  // holds four; at 12:00 withExtras must leave out the orange one, since a mapped list may be kept
  // for a while before it is sent.
  std::string doc = withExtras(forecastDocument(), extras, kRecordedNoon);

  weather::ForecastValue info = weather::parseForecastDocument(doc);
  ASSERT_TRUE(info.isObject());
  const weather::ForecastValue* now = info.member("now");
  ASSERT_TRUE(now && now->isObject());
  EXPECT_EQ(now->member("temp")->text, "7");
  // The mapped text was compared as written in the earlier tests; in the document it is expected
  // in GBK, which is what the widget reads.
  EXPECT_EQ(now->member("weather")->text, gbk("阴"));
  EXPECT_EQ(now->member("time")->text, "1797399600");
  const weather::ForecastValue* air = info.member("air");
  ASSERT_TRUE(air);
  EXPECT_EQ(air->member("aqi")->text, "86");
  EXPECT_EQ(air->member("category")->text, gbk("良"));
  const weather::ForecastValue* list = info.member("warnings");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->children.size(), 3u);
  EXPECT_EQ(list->children[0].member("title")->text, gbk("道路结冰红色预警"));
  EXPECT_EQ(list->children[0].member("level")->text, "red");
  EXPECT_EQ(list->children[1].member("title")->text, gbk("大雾黄色预警"));
  for (const auto& w : list->children) EXPECT_NE(w.member("title")->text, gbk("寒潮橙色预警"));
  EXPECT_NE(info.member("warnings_notice")->text.find("qweather"), std::string::npos);
}

// Today's reader knows only its 24 members: with the new members in the
// document it writes exactly the cache it writes without them.
TEST(GatewayExtras, TheWidgetsCacheIsTheSameWithOrWithoutTheNewMembers) {
  test::TempFolder folder;
  Extras extras;
  extras.now = mapOpenMeteoCurrent(fixture("open-meteo-current.json"));
  extras.air = mapOpenMeteoAir(fixture("open-meteo-air.json"));
  extras.warnings = mapQWeatherWarnings(fixture("qweather-warnings-three.json"), kRecordedNoon);
  extras.hourly = mapQWeatherHourly(fixture("qweather-24h.json"));
  extras.minutely = mapQWeatherMinutely(fixture("qweather-minutely.json"));
  std::string plain = forecastDocument();
  std::string rich = withExtras(plain, extras, kRecordedNoon);
  // Without this check the test would pass for nothing if withExtras added no member.
  ASSERT_NE(plain, rich);
  // Stores a document through the widget's own code and returns the bytes of the resulting file.
  // Each call needs its own file name, or the second would start from the values of the first. The
  // file is read in binary so that no line ending is translated before the comparison.
  auto cacheOf = [&](const std::string& doc, const std::string& name) {
    core::IniFile cache(folder.file(name));
    weather::StoreForecast(weather::parseForecastDocument(doc), cache);
    std::ifstream in(folder.file(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  EXPECT_EQ(cacheOf(rich, "rich.ini"), cacheOf(plain, "plain.ini"));
}

}  // namespace
}  // namespace tw::gateway
