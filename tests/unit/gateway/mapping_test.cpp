// Each provider's recorded answer, through our mapping, read back by the
// widget's own forecast reader; and the answers that must never become a document.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "core/LineList.h"
#include "gateway/Forecast.h"
#include "gateway/Provider.h"
#include "gateway/ProviderJson.h"
#include "gateway/WeatherText.h"
#include "tests/unit/gateway/GatewayTestSupport.h"
#include "weather/ForecastDocument.h"

namespace tw::gateway {
namespace {

using test::fixture;
using test::gbk;

// The first day in both recorded forecasts. Tests move "today" away from it to reach later days or
// to run off the end of the forecast.
constexpr core::Date kRecorded{2026, 12, 16};

// The document as the widget reads it: member name (UTF-8) -> text (GBK).
std::map<std::string, std::string> widgetView(const std::string& document) {
  weather::ForecastValue info = weather::parseForecastDocument(document);
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A wrong document is
  // reported here and the test goes on with whatever members were read.
  EXPECT_TRUE(info.isObject());
  std::map<std::string, std::string> members;
  // A name that came twice would keep its last text, since the assignment overwrites.
  for (const auto& m : info.children) members[m.name] = m.text;
  return members;
}

std::string render(const Forecast& forecast, std::string_view code = "101210101",
                   core::Date today = kRecorded) {
  // The code must be in the city table, as the result of findCity is dereferenced unchecked. A
  // missing document is reported and then becomes an empty string, so the caller still gets a
  // value.
  auto doc = renderDocument(*findCity(code), forecast, today);
  EXPECT_TRUE(doc.has_value());
  return doc.value_or("");
}

void expectMembers(const std::map<std::string, std::string>& got,
                   const std::vector<std::pair<std::string, std::string>>& want) {
  // Checks just the members listed in want; others in the document go unnoticed. Expected texts
  // are written in UTF-8 and converted here, because the view holds GBK. The ASSERT leaves at the
  // first missing name, which keeps at() from throwing.
  for (const auto& [name, utf8] : want) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(got.count(name));
    EXPECT_EQ(got.at(name), gbk(utf8));
  }
}

TEST(GatewayMapping, QWeatherDailyAndDressingIndexBecomeTheWholeDocument) {
  // Each weather text joins day and night with 转, but a day whose two texts normalise to the same
  // word shows it once, as weather2 does. Temperatures put the maximum first: 12 and 3 give
  // "12℃~3℃".
  auto doc = render(mapQWeather(fixture("qweather-7d.json"), fixture("qweather-indices.json")));
  expectMembers(widgetView(doc), {
                                     {"city", "杭州"},
                                     {"date_y", "2026年12月16日"},
                                     {"week", "星期三"},
                                     {"weather1", "多云转晴"},
                                     {"weather2", "多云"},  // 少云 by day, 多云 by night
                                     {"weather3", "小雨转雨夹雪"},
                                     {"weather4", "雾转阴"},
                                     {"temp1", "12℃~3℃"},
                                     {"temp3", "8℃~-1℃"},
                                     {"temp4", "6℃~-2℃"},
                                     {"wind1", "西北风"},
                                     {"wind2", "北风"},
                                     {"fl1", "3-4级"},
                                     {"fl2", "1-3级"},
                                     {"index", "冷"},
                                     {"index_d",
                                      "天气冷，建议着棉服、羽绒服、皮夹克加羊毛衫等冬季服装。年老体"
                                      "弱者宜着厚棉衣、冬大衣或厚羽绒服。"},
                                 });
}

TEST(GatewayMapping, QWeatherWithoutAUsableDressingIndexTakesTheTemperatureBand) {
  test::QuietLog quiet;
  // An empty body, a body that is not JSON and an error report must each cost only the dressing
  // advice. The forecast itself still maps, and no UpstreamError may come out of the index part.
  for (std::string indices :
       {std::string(), std::string("<html>"), fixture("qweather-error-v1-quota.json")}) {
    SCOPED_TRACE(indices);
    auto view = widgetView(render(mapQWeather(fixture("qweather-7d.json"), indices)));
    // 12 and 3 are the first day's maximum and minimum, the same pair that temp1 shows. The
    // expected words come from dressingFor, so rewording a band does not break this test.
    Dressing band = dressingFor(12, 3);
    EXPECT_EQ(view["index"], gbk(band.title));
    EXPECT_EQ(view["index_d"], gbk(band.text));
  }
}

TEST(GatewayMapping, OpenMeteoDailyAndHourlyCodesBecomeTheWholeDocument) {
  auto doc = render(mapOpenMeteo(fixture("open-meteo.json")));
  // Worked values: -3.6 rounds away from zero to -4, and (12.4 + 3.2) / 2 gives the mean of 7.8
  // that picks the dressing band. A wind from 22 degrees is just short of 22.5, halfway between
  // north and north-east, so it still reads as north. Speeds become Beaufort forces, and the
  // forces below 3 share one text.
  expectMembers(widgetView(doc),
                {
                    {"city", "杭州"},
                    {"date_y", "2026年12月16日"},
                    {"week", "星期三"},
                    // Day: six hours partly cloudy, six overcast (the tie goes to the worse).
                    {"weather1", "阴"},
                    // Six hours of rain by day; overcast night.
                    {"weather2", "小雨转阴"},
                    {"weather3", "小雪转多云"},
                    // Four hours of thunder decide the afternoon.
                    {"weather4", "雷阵雨转晴"},
                    {"temp1", "12℃~3℃"},  // 12.4 and 3.2, rounded
                    {"temp3", "2℃~-4℃"},  // 2.1 and -3.6
                    {"wind1", "西北风"},  // 318 degrees
                    {"wind2", "东风"},    // 85 degrees
                    {"wind4", "北风"},    // 22 degrees
                    {"fl1", "3级"},       // 4.1 m/s
                    {"fl2", "5级"},       // 9.0 m/s
                    {"fl3", "小于3级"},   // 2.0 m/s
                    {"fl4", "7级"},       // 15.2 m/s
                    {"index", "冷"},      // mean 7.8 degrees
                });
}

TEST(GatewayMapping, TheDocumentCarriesTheTableNameAndADayLaterStartsAtTheSecondDay) {
  // The empty index body is allowed: the advice then comes from the temperatures, and this test
  // does not look at it.
  Forecast forecast = mapQWeather(fixture("qweather-7d.json"), "");
  // 101221601 (巢湖) is fetched as 101220105, but the widget reads its own name.
  auto view = widgetView(render(forecast, "101221601", core::addDays(kRecorded, 1)));
  EXPECT_EQ(view["city"], gbk("巢湖"));
  EXPECT_EQ(view["date_y"], gbk("2026年12月17日"));
  EXPECT_EQ(view["week"], gbk("星期四"));
  // With today on the 17th the recorded second day moves up to the first place, so this is the
  // text that was weather2 when today was the 16th.
  EXPECT_EQ(view["weather1"], gbk("多云"));
  // The fourth place now holds the fifth recorded day, 20 December.
  EXPECT_EQ(view["temp4"], gbk("9℃~2℃"));
  EXPECT_EQ(view["weather4"], gbk("阵雨转小雨"));  // 强阵雨 is 阵雨 to the icon map
}

TEST(GatewayMapping, AForecastThatDoesNotReachFourDaysFromTodayGivesNoDocument) {
  Forecast forecast = mapOpenMeteo(fixture("open-meteo.json"));  // five days
  // The five days run from the 16th to the 20th. Starting on the 17th leaves exactly four, which
  // is enough; starting on the 18th leaves three. The 15th is before the first day, and a gap at
  // the front is refused just like one at the end.
  EXPECT_TRUE(renderDocument(*findCity("101010100"), forecast, core::addDays(kRecorded, 1)));
  EXPECT_FALSE(renderDocument(*findCity("101010100"), forecast, core::addDays(kRecorded, 2)));
  EXPECT_FALSE(renderDocument(*findCity("101010100"), forecast, core::addDays(kRecorded, -1)));
  EXPECT_FALSE(renderDocument(*findCity("101010100"), Forecast{}, kRecorded));
}

TEST(GatewayMapping, TheProvidersReportedErrorsAreReadByTheStatusTable) {
  struct Case {
    std::string body;
    UpstreamError::Kind kind;
  };
  // Two forms of error are covered: a "code" string at the top, and an "error" object with a
  // numeric status. 4294967699 is 2^32 + 403, which would turn into 403 and read as Quota if it
  // were narrowed to 32 bits. A status given as a string is not the documented form, so it is
  // Garbage. Status 400 becomes NoData here.
  std::vector<Case> cases{
      {fixture("qweather-error-v2-too-many-requests.json"), UpstreamError::Kind::RateLimited},
      {fixture("qweather-error-v2-no-credit.json"), UpstreamError::Kind::Quota},
      {fixture("qweather-error-v1-quota.json"), UpstreamError::Kind::Quota},
      {R"({"code":"429"})", UpstreamError::Kind::RateLimited},
      {R"({"code":"401"})", UpstreamError::Kind::Quota},
      {R"({"code":"204"})", UpstreamError::Kind::NoData},
      {R"({"code":"99999"})", UpstreamError::Kind::HttpError},
      {R"({"error":{"status":401,"title":"Unauthorized"}})", UpstreamError::Kind::Quota},
      {R"({"error":{"status":4294967699,"title":"wrapped 403"}})", UpstreamError::Kind::HttpError},
      {fixture("qweather-error-v1-nosuchlocation.json"), UpstreamError::Kind::NoData},
      {R"({"error":{"status":400,"title":"Data Not Available"}})", UpstreamError::Kind::NoData},
      {R"({"error":{"status":500,"title":"Unknown Error"}})", UpstreamError::Kind::HttpError},
      {R"({"error":{"status":"429"}})", UpstreamError::Kind::Garbage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      mapQWeather(c.body, "");
      // Reached only when the mapping did not throw. ADD_FAILURE does not leave the test, so the
      // remaining bodies are still tried. An exception of another type is not caught here and
      // fails the test.
      ADD_FAILURE() << "no error";
    } catch (const UpstreamError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
  }
  try {
    // Open-Meteo's own error report must be told apart from a broken answer, which would be
    // Garbage.
    mapOpenMeteo(fixture("open-meteo-error.json"));
    ADD_FAILURE() << "no error";
  } catch (const UpstreamError& e) {
    EXPECT_EQ(e.kind(), UpstreamError::Kind::HttpError);
  }
}

// The forecast and the extra parts (now, air, warnings) read QWeather's HTTP
// status by one table; docs/gateway-operations.md shows the same table, row
// for row (status, kind), so the operators read what the code does.
TEST(GatewayMapping, QWeatherStatusesFollowTheOneTableTheOperationsGuideShows) {
  // An empty kind means that checkQWeatherStatus must return without throwing. 302 has no row of
  // its own and stands for the statuses that fall to the general rule.
  const std::vector<std::pair<int, std::optional<UpstreamError::Kind>>> cases{
      {200, std::nullopt},
      {204, std::nullopt},  // as an HTTP status, an answer; as a code in the body, NoData
      {400, UpstreamError::Kind::NoData},
      {401, UpstreamError::Kind::Quota},
      {402, UpstreamError::Kind::Quota},
      {403, UpstreamError::Kind::Quota},
      {404, UpstreamError::Kind::NoData},
      {429, UpstreamError::Kind::RateLimited},
      {500, UpstreamError::Kind::HttpError},
      {302, UpstreamError::Kind::HttpError},
  };
  for (const auto& [status, kind] : cases) {
    SCOPED_TRACE(status);
    FetchResult r;
    r.status = status;
    // Set for every status, not only 429, so that the check below proves the pause is dropped for
    // the other kinds.
    r.retryAfter = std::chrono::seconds(90);
    try {
      checkQWeatherStatus(r);
      EXPECT_FALSE(kind.has_value()) << "no error";
    } catch (const UpstreamError& e) {
      // Guards the dereferences of kind below; a status that should have passed but threw ends the
      // test here.
      ASSERT_TRUE(kind.has_value()) << e.what();
      EXPECT_EQ(e.kind(), *kind) << e.what();
      // Only a rate limit carries the provider's pause.
      EXPECT_EQ(e.retryAfter().count(), *kind == UpstreamError::Kind::RateLimited ? 90 : 0);
    }
  }
  // The guide's table: "| <status> | <kind> | ..." rows between its markers.
  std::string guide = test::sourceFile("docs/gateway-operations.md");
  // The closing marker has a slash before the name, so searching for the opening text cannot hit
  // it, nor the other way round.
  auto from = guide.find("<!-- qweather-status-table -->");
  auto to = guide.find("<!-- /qweather-status-table -->");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // Sets, so the order of the rows and repeated rows make no difference; a row found on one side
  // only does.
  std::set<std::pair<std::string, std::string>> documented, coded;
  std::istringstream rows(guide.substr(from, to - from));
  for (std::string line; std::getline(rows, line);) {
    // Skips text outside the table and the ruler row under the header. A data row containing "---"
    // would be skipped as well.
    if (line.size() < 2 || line[0] != '|' || line.find("---") != std::string::npos) continue;
    std::vector<std::string> cells;
    // Dropping the leading bar makes the status the first cell instead of an empty one: "| 401 | x
    // | y |" splits into "401", "x" and "y" once the blanks are trimmed.
    std::istringstream cellStream(line.substr(1));
    for (std::string cell; std::getline(cellStream, cell, '|');) {
      auto first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
      // A cell of blanks only has no first character to cut from, so it is kept as an empty text
      // and the later cells keep their places.
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    if (cells.size() < 2 || cells[0] == "Status") continue;
    documented.insert({cells[0], cells[1]});
  }
  // A rule with status 0 is the one for all remaining statuses and must be written "other" in the
  // guide. The backticks are part of the comparison, so the guide has to set each kind as code.
  for (const StatusRule& rule : qweatherStatusRules())
    coded.insert({rule.status ? std::to_string(rule.status) : "other",
                  "`" + std::string(kindName(rule.kind)) + "`"});
  EXPECT_EQ(documented, coded);
}

// Builds list content without the brackets: 3 gives "0,0,0". The caller asks for kMaxJsonValues
// zeros, and the list and the object around them come on top.
std::string repeatedZeros(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
  return s;
}

// Each change breaks the recorded answer in one way; none may map.
TEST(GatewayMapping, AnswersNotInTheDocumentedFormAreGarbage) {
  using json = nlohmann::json;
  auto qweather = json::parse(fixture("qweather-7d.json"));
  auto openMeteo = json::parse(fixture("open-meteo.json"));
  // A case needs either raw or change. With an empty raw the loop calls change, and calling an
  // empty std::function throws, so the case named "empty" sends a single blank instead of no text.
  struct Case {
    std::string name;
    bool isQWeather;
    std::function<void(json&)> change;
    std::string raw{};  // used instead of the changed document when not empty
  };
  // Some cases are close to valid. Erasing day 1 leaves a jump from the 16th to the 18th; 3.0
  // equals a known code but is not an integer. 4294967299 is 2^32 + 3, -4294967201 is -2^32 + 95,
  // and 2^64 - 1 would narrow to -1. Sixteen lists around one object make seventeen levels.
  std::vector<Case> cases{
      {"html", true, nullptr, "<html><body>502 Bad Gateway</body></html>"},
      {"empty", false, nullptr, " "},
      {"truncated", false, nullptr, fixture("open-meteo.json").substr(0, 900)},
      {"top-level array", true, nullptr, "[1,2,3]"},
      {"no daily", true, [](json& d) { d.erase("daily"); }},
      {"three days", true,
       [](json& d) { d["daily"].erase(d["daily"].begin() + 3, d["daily"].end()); }, ""},
      {"a day missing in the middle", true, [](json& d) { d["daily"].erase(1); }},
      {"tempMax an object", true, [](json& d) { d["daily"][0]["tempMax"] = json::object(); }},
      {"tempMax not a number", true, [](json& d) { d["daily"][0]["tempMax"] = "warm"; }},
      {"tempMax beyond weather", true, [](json& d) { d["daily"][0]["tempMax"] = "95"; }},
      {"min above max", true, [](json& d) { d["daily"][2]["tempMin"] = "20"; }},
      {"empty textDay", true, [](json& d) { d["daily"][0]["textDay"] = ""; }},
      {"textDay only an emoji", true, [](json& d) { d["daily"][0]["textDay"] = "\U0001F600"; }},
      {"bad date", true, [](json& d) { d["daily"][0]["fxDate"] = "2026-02-30"; }},
      {"wind scale with letters", true,
       [](json& d) { d["daily"][0]["windScaleDay"] = "3-4 级<b>"; }},
      {"no code", true, [](json& d) { d.erase("code"); }},
      {"unknown WMO code", false, [](json& d) { d["daily"]["weather_code"][0] = 42; }},
      {"null temperature", false, [](json& d) { d["daily"]["temperature_2m_max"][1] = nullptr; }},
      {"short series", false, [](json& d) { d["daily"]["wind_speed_10m_max"].erase(4); }},
      {"km/h wind", false, [](json& d) { d["daily_units"]["wind_speed_10m_max"] = "km/h"; }},
      {"fahrenheit", false, [](json& d) { d["daily_units"]["temperature_2m_max"] = "°F"; }},
      {"daily a list", false, [](json& d) { d["daily"] = json::array(); }},
      {"hourly time broken", false, [](json& d) { d["hourly"]["time"][5] = "yesterday"; }},
      // Codes that wrap into known ones when narrowed to 32 bits (3 阴, 95 雷阵雨).
      {"weather code 2^32 + 3", false,
       [](json& d) { d["daily"]["weather_code"][0] = 4294967299ull; }},
      {"weather code -2^32 + 95", false,
       [](json& d) { d["daily"]["weather_code"][0] = -4294967201ll; }},
      {"hourly code 2^64 - 1", false,
       [](json& d) { d["hourly"]["weather_code"][10] = 18446744073709551615ull; }},
      {"weather code as a fraction", false, [](json& d) { d["daily"]["weather_code"][0] = 3.0; }},
      // Bounds checked before any tree is built.
      {"a mebibyte of nesting", false, nullptr, std::string(1 << 20, '[')},
      {"nested seventeen deep", true, nullptr, std::string(16, '[') + "{}" + std::string(16, ']')},
      {"too many values", false, nullptr,
       "{\"a\":[" + repeatedZeros(provider_json::kMaxJsonValues) + "]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = c.raw;
    if (body.empty()) {
      // A fresh copy for every case; changing the parsed answer itself would carry one case's
      // damage into the next.
      json doc = c.isQWeather ? qweather : openMeteo;
      c.change(doc);
      body = doc.dump();
    }
    try {
      if (c.isQWeather)
        mapQWeather(body, "");
      else
        mapOpenMeteo(body);
      ADD_FAILURE() << "mapped";
    } catch (const UpstreamError& e) {
      // The kind matters as much as the failure: HttpError or NoData would mean that a malformed
      // answer was taken for a report from the provider.
      EXPECT_EQ(e.kind(), UpstreamError::Kind::Garbage) << e.what();
    }
  }
}

TEST(GatewayMapping, CharactersGbkCannotHoldAreDroppedFromProviderTexts) {
  auto doc = nlohmann::json::parse(fixture("qweather-7d.json"));
  // U+1F324 and the Korean syllable have no place in GBK. The control character \x01 would fit,
  // yet it has to go too. What is left must match exactly, with no '?' or blank in place of the
  // dropped characters.
  doc["daily"][0]["textDay"] = "多云\U0001F324";
  doc["daily"][0]["windDirDay"] = "西北风\x01가";
  auto view = widgetView(render(mapQWeather(doc.dump(), "")));
  EXPECT_EQ(view["weather1"], gbk("多云转晴"));
  EXPECT_EQ(view["wind1"], gbk("西北风"));
}

// Every weather text our tables can produce is one the widget's icon map
// knows, except the few with no picture of their own.
TEST(GatewayMapping, EveryProducedWeatherTextHasAnIconExceptTheKnownFew) {
  core::LineList icons;
  icons.setText(test::sourceFile("resources/templates/weatherICO.ini"));
  // A text has an icon when it begins with one of the names, so a name also covers longer texts
  // that start with it. Both sides are compared as GBK bytes. Empty names are passed over because
  // an empty name is a prefix of everything and would make every text match.
  auto hasIcon = [&](const std::string& utf8) {
    std::string text = gbk(utf8);
    for (std::size_t i = 0; i < icons.size(); ++i) {
      std::string name(icons.name(i));
      if (!name.empty() && text.rfind(name, 0) == 0) return true;
    }
    return false;
  };
  // QWeather's published weather texts (its icon list), day and night alike.
  std::vector<std::string> provider{"晴",           "多云",
                                    "少云",         "晴间多云",
                                    "阴",           "阵雨",
                                    "强阵雨",       "雷阵雨",
                                    "强雷阵雨",     "雷阵雨伴有冰雹",
                                    "小雨",         "中雨",
                                    "大雨",         "极端降雨",
                                    "毛毛雨/细雨",  "暴雨",
                                    "大暴雨",       "特大暴雨",
                                    "冻雨",         "小到中雨",
                                    "中到大雨",     "大到暴雨",
                                    "暴雨到大暴雨", "大暴雨到特大暴雨",
                                    "雨",           "小雪",
                                    "中雪",         "大雪",
                                    "暴雪",         "雨夹雪",
                                    "雨雪天气",     "阵雨夹雪",
                                    "阵雪",         "小到中雪",
                                    "中到大雪",     "大到暴雪",
                                    "雪",           "薄雾",
                                    "雾",           "霾",
                                    "扬沙",         "浮尘",
                                    "沙尘暴",       "强沙尘暴",
                                    "浓雾",         "强浓雾",
                                    "中度霾",       "重度霾",
                                    "严重霾",       "大雾",
                                    "特强浓雾",     "热",
                                    "冷",           "未知"};
  // The comparison below is exact in both directions: a text that loses its icon fails the test,
  // and so does one of the listed few that gains an icon.
  std::set<std::string> withoutIcon;
  for (const std::string& text : provider)
    if (!hasIcon(normaliseWeatherText(text))) withoutIcon.insert(text);
  EXPECT_EQ(withoutIcon,
            (std::set<std::string>{"霾", "中度霾", "重度霾", "严重霾", "热", "冷", "未知"}));
  // WMO weather codes have at most two digits, so this loop meets every code the table can hold.
  // Codes without a text are skipped; 42 is one of those, as the garbage cases show.
  for (int code = 0; code < 100; ++code) {
    if (auto text = wmoWeatherText(code)) {
      SCOPED_TRACE(code);
      EXPECT_TRUE(hasIcon(std::string(*text)));
    }
  }
}

}  // namespace
}  // namespace tw::gateway
