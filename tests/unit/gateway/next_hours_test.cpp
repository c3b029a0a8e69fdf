// The next hours: each provider's documented answers through our mappings,
// and the same answers with members missing or garbled (the part is left
// out, never half made up); the summary sentence; the wire members.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "gateway/CityTable.h"
#include "gateway/DemoProvider.h"
#include "gateway/Extras.h"
#include "gateway/KeptLimits.h"
#include "gateway/NextHours.h"
#include "gateway/UpstreamError.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using test::fixture;
using Json = nlohmann::json;
using Kind = UpstreamError::Kind;

// 06:00 UTC. The recorded hours start here, while the minute answers start one step earlier, so
// expected times are written as offsets from it.
constexpr std::int64_t k14h = 1797400800;  // 2026-12-16 14:00 in Beijing

// What a mapping made of a body: the error's kind, or nothing when it gave a part.
template <typename Map>
std::optional<Kind> failureOf(Map map, const std::string& body) {
  // The mapped part is thrown away, as only the outcome counts. Exceptions other than
  // UpstreamError pass through and fail the test.
  try {
    map(body);
    return std::nullopt;
  } catch (const UpstreamError& e) {
    return e.kind();
  }
}

std::string edited(const std::string& name, const std::function<void(Json&)>& edit) {
  // Reads the fixture anew on each call, so an edit never reaches the next case.
  Json doc = Json::parse(fixture(name));
  edit(doc);
  return doc.dump();
}

TEST(GatewayNextHours, QWeatherHoursAsDocumented) {
  HourlyForecast f = mapQWeatherHourly(fixture("qweather-24h.json"));
  // ASSERT, because the lines below index up to hour 23.
  ASSERT_EQ(f.hours.size(), 24u);
  EXPECT_EQ(f.hours[0].time, k14h);
  EXPECT_EQ(f.hours[23].time, k14h + 23 * 3600);
  // Index 4 is 18:00. The Open-Meteo test below checks the same hour for the same weather,
  // temperature, chance and amount, so a change in one mapping alone shows up.
  const HourForecast& rain = f.hours[4];
  EXPECT_EQ(rain.temperature, 7);
  EXPECT_EQ(rain.weather, "中雨");
  EXPECT_EQ(rain.code, "306");
  EXPECT_EQ(rain.pop, 90);
  EXPECT_EQ(rain.precip, 3.2);
  EXPECT_FALSE(f.hours[8].pop);            // "pop": "" (documented: may be empty)
  EXPECT_EQ(f.hours[16].weather, "多云");  // 少云, normalised like the days
  EXPECT_EQ(f.hours[19].weather, "多云");  // 晴间多云
}

TEST(GatewayNextHours, OpenMeteoHoursTellTheSameStory) {
  HourlyForecast f = mapOpenMeteoHourly(fixture("open-meteo-hourly.json"));
  ASSERT_EQ(f.hours.size(), 24u);
  EXPECT_EQ(f.hours[0].time, k14h);
  EXPECT_EQ(f.hours[4].weather, "中雨");  // WMO 63
  EXPECT_EQ(f.hours[4].temperature, 7);   // 7.3
  EXPECT_EQ(f.hours[4].pop, 90);
  EXPECT_EQ(f.hours[4].precip, 3.2);
  // The code member holds the QWeather style of picture code, such as "306"; a number of another
  // scheme would be misread, so it stays empty.
  EXPECT_EQ(f.hours[4].code, "");  // a WMO code is no picture code of ours
  EXPECT_FALSE(f.hours[8].pop);    // null
}

TEST(GatewayNextHours, QWeatherMinutesWithTheProvidersSentence) {
  MinutePrecip m = mapQWeatherMinutely(fixture("qweather-minutely.json"));
  // 13:55: the step already running at 14:00 comes first.
  EXPECT_EQ(m.start, k14h - 300);
  EXPECT_EQ(m.step, 300);
  ASSERT_EQ(m.steps.size(), 24u);
  EXPECT_EQ(m.summary, "25分钟后有小雨");
  EXPECT_EQ(m.steps[4].precip, 0.0);
  // The first wet step. Five steps of five minutes lie before it, which agrees with the provider's
  // 25 minutes, counted from the start of the data.
  EXPECT_EQ(m.steps[5].precip, 0.05);
  EXPECT_EQ(m.steps[5].kind, PrecipKind::Rain);
}

TEST(GatewayNextHours, OpenMeteoQuarterHoursGetOurSentence) {
  MinutePrecip m = mapOpenMeteoMinutely(fixture("open-meteo-minutely.json"));
  // 13:45, one quarter before 14:00. The first wet step is the third, so the sentence counts 2 ×
  // 15 = 30 minutes.
  EXPECT_EQ(m.start, k14h - 900);
  EXPECT_EQ(m.step, 900);
  ASSERT_EQ(m.steps.size(), 8u);
  EXPECT_EQ(m.steps[1].kind, PrecipKind::Rain);
  EXPECT_EQ(m.steps[2].kind, PrecipKind::Snow);  // snowfall > 0
  // Strength is judged by the kind too: 0.6 mm/h is moderate as snow but light as rain, where 0.05
  // mm in five minutes is the same rate.
  EXPECT_EQ(m.summary, "30分钟后有中雪");        // 0.15 mm a quarter: 0.6 mm/h of water
}

// One change to a recorded answer and what the mapping must make of it. An empty failure demands
// success, so the table also fixes which members may be absent.
struct Edit {
  const char* what;
  std::function<void(Json&)> edit;
  std::optional<Kind> failure;  // nothing: the part is had
};

void expectEdits(const char* fixtureName, const std::vector<Edit>& edits,
                 const std::function<void(const std::string&)>& map) {
  // Uses EXPECT, so one wrong edit does not hide the others; the edit's name is printed with the
  // failure.
  for (const Edit& e : edits)
    EXPECT_EQ(failureOf(map, edited(fixtureName, e.edit)), e.failure) << e.what;
}

TEST(GatewayNextHours, QWeatherHoursMissingOrGarbled) {
  // Temperature, time and text are required in every hour. Chance and amount may be absent or
  // null, but a value that is there has to be valid: no "pop" is accepted while "150" spoils the
  // whole part. A bad icon costs only the icon. The code must be a string, so the number 200 is
  // refused. Code 204 reads as HttpError here, whereas mapQWeather reads the same body code as
  // NoData.
  expectEdits(
      "qweather-24h.json",
      {
          {"no hourly", [](Json& d) { d.erase("hourly"); }, Kind::Garbage},
          {"no hours", [](Json& d) { d["hourly"] = Json::array(); }, Kind::Garbage},
          {"hourly an object", [](Json& d) { d["hourly"] = Json::object(); }, Kind::Garbage},
          {"temp garbled", [](Json& d) { d["hourly"][3]["temp"] = "warm"; }, Kind::Garbage},
          {"temp missing", [](Json& d) { d["hourly"][3].erase("temp"); }, Kind::Garbage},
          {"temp beyond the Earth's", [](Json& d) { d["hourly"][3]["temp"] = "99"; },
           Kind::Garbage},
          {"time without zone", [](Json& d) { d["hourly"][0]["fxTime"] = "2026-12-16T14:00"; },
           Kind::Garbage},
          {"hours out of order",
           [](Json& d) { std::swap(d["hourly"][2]["fxTime"], d["hourly"][3]["fxTime"]); },
           Kind::Garbage},
          {"text empty", [](Json& d) { d["hourly"][1]["text"] = ""; }, Kind::Garbage},
          {"pop beyond 100", [](Json& d) { d["hourly"][1]["pop"] = "150"; }, Kind::Garbage},
          {"pop garbled", [](Json& d) { d["hourly"][1]["pop"] = "often"; }, Kind::Garbage},
          {"precip below zero", [](Json& d) { d["hourly"][1]["precip"] = "-1"; }, Kind::Garbage},
          {"an hour a list", [](Json& d) { d["hourly"][1] = Json::array(); }, Kind::Garbage},
          {"pop missing", [](Json& d) { d["hourly"][1].erase("pop"); }, std::nullopt},
          {"precip null", [](Json& d) { d["hourly"][1]["precip"] = nullptr; }, std::nullopt},
          {"icon garbled", [](Json& d) { d["hourly"][1]["icon"] = "<img>"; }, std::nullopt},
          {"code 204: no data", [](Json& d) { d["code"] = "204"; }, Kind::HttpError},
          {"code 402: no credit", [](Json& d) { d["code"] = "402"; }, Kind::Quota},
          {"code a number", [](Json& d) { d["code"] = 200; }, Kind::Garbage},
      },
      [](const std::string& body) { mapQWeatherHourly(body); });
  EXPECT_EQ(failureOf(mapQWeatherHourly, "<html>502</html>"), Kind::Garbage);
  HourlyForecast f = mapQWeatherHourly(
      edited("qweather-24h.json", [](Json& d) { d["hourly"][1]["icon"] = "<img>"; }));
  // The unusable icon text is dropped and not passed on to the widget.
  EXPECT_EQ(f.hours[1].code, "");
}

TEST(GatewayNextHours, QWeatherMinutesMissingOrGarbled) {
  // Every step needs its kind and amount, unlike the hours, where an amount may be missing. Step 6
  // belongs at 13:55 + 30 minutes = 14:25, so moving it to 14:26 breaks the even spacing that the
  // single start and step rely on. Only the sentence is optional.
  expectEdits(
      "qweather-minutely.json",
      {
          {"no steps", [](Json& d) { d.erase("minutely"); }, Kind::Garbage},
          {"empty steps", [](Json& d) { d["minutely"] = Json::array(); }, Kind::Garbage},
          {"hail", [](Json& d) { d["minutely"][6]["type"] = "hail"; }, Kind::Garbage},
          {"type missing", [](Json& d) { d["minutely"][6].erase("type"); }, Kind::Garbage},
          {"precip missing", [](Json& d) { d["minutely"][6].erase("precip"); }, Kind::Garbage},
          {"precip garbled", [](Json& d) { d["minutely"][6]["precip"] = "0,1"; }, Kind::Garbage},
          {"uneven steps", [](Json& d) { d["minutely"][6]["fxTime"] = "2026-12-16T14:26+08:00"; },
           Kind::Garbage},
          {"summary missing", [](Json& d) { d.erase("summary"); }, std::nullopt},
          {"code 204: outside the mainland", [](Json& d) { d["code"] = "204"; }, Kind::HttpError},
      },
      [](const std::string& body) { mapQWeatherMinutely(body); });
  // Without its sentence the part gets ours, in the same words.
  MinutePrecip own =
      mapQWeatherMinutely(edited("qweather-minutely.json", [](Json& d) { d.erase("summary"); }));
  EXPECT_EQ(own.summary, "25分钟后有小雨");
  // Only two hours are kept of a longer answer.
  MinutePrecip longer = mapQWeatherMinutely(edited("qweather-minutely.json", [](Json& d) {
    // A valid 25th step: 15:55 is 13:55 plus 24 × 5 minutes. It is left off without spoiling the
    // part.
    d["minutely"].push_back(
        {{"fxTime", "2026-12-16T15:55+08:00"}, {"precip", "0"}, {"type", "rain"}});
  }));
  EXPECT_EQ(longer.steps.size(), 24u);
  // A sentence of any length keeps at most what the gateway keeps of a long
  // text, cut at a character: the city's memory stays bounded.
  MinutePrecip wordy = mapQWeatherMinutely(edited("qweather-minutely.json", [](Json& d) {
    // The character takes three bytes in UTF-8, so this makes 300,000 bytes. A kept size that
    // divides by three shows that the cut did not split a character.
    std::string sentence;
    for (int i = 0; i < 100000; ++i) sentence += "雨";
    d["summary"] = sentence;
  }));
  EXPECT_LE(wordy.summary.size(), kMaxKeptText);
  EXPECT_EQ(wordy.summary.size() % 3, 0u);
}

TEST(GatewayNextHours, OpenMeteoHoursMissingOrGarbled) {
  // The series are parallel lists, so one that is shorter or absent leaves the others without a
  // partner and the whole answer is refused. Units are checked because a number in Fahrenheit or
  // inches would look plausible. An unknown first hour leaves nothing to show, but a null amount
  // only leaves that amount out.
  expectEdits(
      "open-meteo-hourly.json",
      {
          {"no hourly", [](Json& d) { d.erase("hourly"); }, Kind::Garbage},
          {"series short", [](Json& d) { d["hourly"]["temperature_2m"].erase(3); }, Kind::Garbage},
          {"no pop series", [](Json& d) { d["hourly"].erase("precipitation_probability"); },
           Kind::Garbage},
          {"local times", [](Json& d) { d["hourly"]["time"][0] = "2026-12-16T14:00"; },
           Kind::Garbage},
          {"unknown code", [](Json& d) { d["hourly"]["weather_code"][5] = 42; }, Kind::Garbage},
          {"code a fraction", [](Json& d) { d["hourly"]["weather_code"][5] = 61.5; },
           Kind::Garbage},
          {"Fahrenheit", [](Json& d) { d["hourly_units"]["temperature_2m"] = "°F"; },
           Kind::Garbage},
          {"inches", [](Json& d) { d["hourly_units"]["precipitation"] = "inch"; }, Kind::Garbage},
          {"temp text", [](Json& d) { d["hourly"]["temperature_2m"][2] = "8"; }, Kind::Garbage},
          {"first hour unknown", [](Json& d) { d["hourly"]["temperature_2m"][0] = nullptr; },
           Kind::Garbage},
          {"error",
           [](Json& d) {
             // Replaces the whole document: a braced list of pairs that each begin with a string
             // becomes a JSON object.
             d = {{"error", true}, {"reason", "bad"}};
           },
           Kind::HttpError},
          {"amount null", [](Json& d) { d["hourly"]["precipitation"][2] = nullptr; }, std::nullopt},
      },
      [](const std::string& body) { mapOpenMeteoHourly(body); });
  // The model's run ends: the hours after the first unknown one are left out.
  HourlyForecast shorter = mapOpenMeteoHourly(edited("open-meteo-hourly.json", [](Json& d) {
    // Hours 20 to 23 lose their weather code, so the 20 hours before them remain. A null here
    // means the end of the data, unlike the unknown code 42, which is Garbage.
    for (int i = 20; i < 24; ++i) d["hourly"]["weather_code"][i] = nullptr;
  }));
  EXPECT_EQ(shorter.hours.size(), 20u);
}

TEST(GatewayNextHours, OpenMeteoQuarterHoursMissingOrGarbled) {
  // As with the hours, an unknown first amount leaves no part, while an unknown snowfall further
  // on is tolerated.
  expectEdits(
      "open-meteo-minutely.json",
      {
          {"no block", [](Json& d) { d.erase("minutely_15"); }, Kind::Garbage},
          {"gap",
           [](Json& d) {
             // Makes this interval 16 minutes and the next one 14. The part stores one start and
             // one step length, so uneven times cannot be represented.
             d["minutely_15"]["time"][3] = d["minutely_15"]["time"][3].get<std::int64_t>() + 60;
           },
           Kind::Garbage},
          {"snow in inches", [](Json& d) { d["minutely_15_units"]["snowfall"] = "inch"; },
           Kind::Garbage},
          {"negative", [](Json& d) { d["minutely_15"]["precipitation"][2] = -0.1; }, Kind::Garbage},
          {"first unknown", [](Json& d) { d["minutely_15"]["precipitation"][0] = nullptr; },
           Kind::Garbage},
          {"snowfall null", [](Json& d) { d["minutely_15"]["snowfall"][3] = nullptr; },
           std::nullopt},
      },
      [](const std::string& body) { mapOpenMeteoMinutely(body); });
}

std::vector<PrecipStep> steps(std::initializer_list<double> mm,
                              PrecipKind kind = PrecipKind::Rain) {
  std::vector<PrecipStep> out;
  for (double x : mm) out.push_back({x, kind});
  return out;
}

// Two hours of five-minute steps: dryFirst dry ones, then wet ones of mm each, then dry again to
// the end. The bound of 24 keeps a long spell inside the vector. Dry steps carry the kind as well,
// so the kind alone must not count as precipitation.
std::vector<PrecipStep> fiveMinuteSteps(int dryFirst, int wet, double mm, PrecipKind kind) {
  std::vector<PrecipStep> out(24, PrecipStep{0, kind});
  for (int i = dryFirst; i < dryFirst + wet && i < 24; ++i)
    out[static_cast<std::size_t>(i)].precip = mm;
  return out;
}

TEST(GatewayNextHours, SummaryInTheProvidersStyle) {
  using P = PrecipKind;
  // Times are step index times step length: five dry steps of 300 s give 25 minutes, seven of 900
  // s give 105. Strength comes from the hourly rate: 0.3 mm in five minutes is 3.6 mm/h, and 6 mm
  // in a quarter is 24 mm/h.
  struct Case {
    std::vector<PrecipStep> steps;
    int step;
    const char* summary;
  } cases[] = {
      {fiveMinuteSteps(0, 0, 0, P::Rain), 300, "未来两小时无降水"},
      {fiveMinuteSteps(5, 12, 0.05, P::Rain), 300, "25分钟后有小雨"},
      {fiveMinuteSteps(5, 12, 0.3, P::Rain), 300, "25分钟后有中雨"},  // 3.6 mm/h
      {fiveMinuteSteps(0, 8, 0.02, P::Snow), 300, "小雪将持续约40分钟"},
      {fiveMinuteSteps(0, 3, 0.1, P::Rain), 300, "雨快停了"},  // 15 minutes
      {fiveMinuteSteps(0, 2, 0.02, P::Snow), 300, "雪快停了"},
      {fiveMinuteSteps(0, 24, 0.1, P::Rain), 300, "小雨将持续两小时以上"},
      {steps({0, 3, 3, 0, 0, 0, 0, 0}), 900, "15分钟后有大雨"},  // 12 mm/h
      {steps({0, 0, 0, 0, 0, 0, 0, 6}), 900, "105分钟后有暴雨"},
      {{{0.1, P::Rain}, {0.1, P::Snow}, {0, P::Rain}, {0, P::Rain}}, 900, "雨夹雪将持续约30分钟"},
      {steps({0.2, 0.2, 0.2}), 900, "小雨将持续45分钟以上"},  // an answer cut short
  };
  // A spell under way gets its length, 8 × 5 = 40 minutes, or "soon over" when 15 minutes or less
  // remain. When it is still wet at the last step the end is unknown, so the sentence says "or
  // more": two hours for full data, 45 minutes for three quarters. Rain and snow within one spell
  // are named together as sleet.
  for (const Case& c : cases) EXPECT_EQ(minuteSummary(c.steps, c.step), c.summary);
}

TEST(GatewayNextHours, MinuteDataIsWorthAskingWhileRainIsPlausible) {
  // Builds six hours of dry weather from 14:00 and puts the hour under test at index `at`, so only
  // that hour can make the answer true.
  auto hours = [](std::optional<int> pop, std::optional<double> mm, const char* text,
                  std::int64_t at) {
    HourlyForecast f;
    for (int i = 0; i < 6; ++i) f.hours.push_back({k14h + i * 3600, 5, "多云", "", 0, 0.0});
    f.hours[static_cast<std::size_t>(at)] = {k14h + at * 3600, 5, text, "", pop, mm};
    return f;
  };
  const std::int64_t now = k14h + 1800;  // 14:30
  EXPECT_FALSE(precipitationLikely(hours(0, 0.0, "多云", 0), now));
  // Here the chance alone decides, as the amount is 0 and the text is dry. 40 percent is enough,
  // while the 20 percent further down is not.
  EXPECT_TRUE(precipitationLikely(hours(40, 0.0, "阴", 2), now));     // 16:00: within 3 hours
  EXPECT_FALSE(precipitationLikely(hours(90, 2.0, "中雨", 4), now));  // 18:00: beyond
  EXPECT_TRUE(precipitationLikely(hours(std::nullopt, 0.3, "阴", 0), now));  // falling now
  // With neither chance nor amount known, the weather text alone is enough.
  EXPECT_TRUE(precipitationLikely(hours(std::nullopt, std::nullopt, "小雪", 1), now));
  // 17:00 still lies within three hours of 14:30, so it is the low chance and not the distance
  // that gives false.
  EXPECT_FALSE(precipitationLikely(hours(20, 0.0, "阴", 3), now));
  EXPECT_FALSE(precipitationLikely(HourlyForecast{}, now));
}

TEST(GatewayNextHours, WireMembersDropWhatHasPassed) {
  HourlyForecast f = mapQWeatherHourly(fixture("qweather-24h.json"));
  MinutePrecip m = mapQWeatherMinutely(fixture("qweather-minutely.json"));
  // At 16:20 the hours from 14:00 and 15:00 have passed; 16:00 is under way.
  auto hourly = hourlyMember(f, k14h + 2 * 3600 + 1200);
  ASSERT_TRUE(hourly);
  ASSERT_EQ(hourly->size(), 22u);
  EXPECT_EQ((*hourly)[0]["time"], k14h + 2 * 3600);
  EXPECT_EQ((*hourly)[0].dump(),
            R"({"time":1797408000,"temp":8,"weather":"小雨","code":"305","pop":80,"precip":0.8})");
  // Index 6 here is index 8 of the full list, the hour with the empty "pop", because two hours
  // were dropped in front.
  EXPECT_FALSE((*hourly)[6].contains("pop"));  // left out, never made up
  // The last hour ends at exactly this moment, and with no hours left there is no member at all,
  // rather than an empty list.
  EXPECT_FALSE(hourlyMember(f, k14h + 24 * 3600));
  // The minute data goes when its two hours have passed.
  EXPECT_TRUE(minutelyMember(m, k14h + 7200 - 301));
  EXPECT_FALSE(minutelyMember(m, k14h - 300 + 7200));
  auto member = minutelyMember(m, k14h);
  ASSERT_TRUE(member);
  EXPECT_EQ((*member)["step"], 300);
  // Step 5 is still the first wet one although the step from 13:55 has ended: minute steps are not
  // trimmed one by one as the hours are, so the index still fits the stored start.
  EXPECT_EQ((*member)["steps"][5].dump(), R"({"precip":0.05,"kind":"rain"})");
}

TEST(GatewayNextHours, StoredMembersReadBackOrNotAtAll) {
  HourlyForecast f = mapOpenMeteoHourly(fixture("open-meteo-hourly.json"));
  MinutePrecip m = mapOpenMeteoMinutely(fixture("open-meteo-minutely.json"));
  Json hourly = Json::parse(hourlyMember(f, k14h)->dump());
  Json minutely = Json::parse(minutelyMember(m, k14h)->dump());
  auto backHourly = hourlyFromMember(hourly);
  auto backMinutely = minutelyFromMember(minutely);
  ASSERT_TRUE(backHourly && backMinutely);
  // Reading back and writing again has to give the same member. Both sides are compared as parsed
  // JSON, so the order of names in the text does not matter.
  EXPECT_EQ(Json::parse(hourlyMember(*backHourly, k14h)->dump()), hourly);
  EXPECT_EQ(Json::parse(minutelyMember(*backMinutely, k14h)->dump()), minutely);
  // Each function damages one value in one of the two members: a number turned into text, a time
  // that does not advance, a chance above 100, an unknown kind, a step of zero and a negative
  // amount.
  std::vector<std::function<void()>> spoil{
      [&] { hourly[3]["temp"] = "7"; }, [&] { hourly[3]["time"] = hourly[2]["time"]; },
      [&] { hourly[3]["pop"] = 101; },  [&] { minutely["steps"][1]["kind"] = "hail"; },
      [&] { minutely["step"] = 0; },    [&] { minutely["steps"][1]["precip"] = -1; },
  };
  for (std::size_t i = 0; i < spoil.size(); ++i) {
    Json h = hourly, mm = minutely;
    spoil[i]();
    // Both members read back before the damage, so this fails only if the spoiled one is still
    // accepted. The copies are put back afterwards so that each case has a single fault.
    EXPECT_FALSE(hourlyFromMember(hourly) && minutelyFromMember(minutely)) << i;
    hourly = h;
    minutely = mm;
  }
}

// Midnight in Beijing of `date`, as Unix seconds.
std::int64_t beijingMidnight(core::Date date) {
  // Takes the days since 1970, times 86400, less eight hours, as Beijing is ahead of UTC. For 16
  // December 2026 that gives 1797350400, and 14 hours more is k14h.
  std::chrono::year_month_day ymd{std::chrono::year{date.year},
                                  std::chrono::month{static_cast<unsigned>(date.month)},
                                  std::chrono::day{static_cast<unsigned>(date.day)}};
  return std::chrono::sys_days{ymd}.time_since_epoch().count() * 86400 - 8 * 3600;
}

bool wetText(const std::string& text) {
  return text.find("雨") != std::string::npos || text.find("雪") != std::string::npos;
}

// The demo's daytime text of a day: the part before 转.
std::string daytime(const CityRow& city, core::Date date) {
  std::string w = demoForecast(city, date, 1).days[0].weather;
  // Without 转, find gives npos and substr returns the whole text, so a day with one weather
  // throughout works too.
  return w.substr(0, w.find("转"));
}

TEST(GatewayNextHours, DemoRainsInTheHoursAndMinutesOfItsRainyDays) {
  int wetDays = 0, dryDays = 0;
  for (const CityRow& city : cityRows()) {
    // Stops once four cities of each sort are checked, to keep the test short. If one sort is
    // rare, the loop goes on through the whole table.
    if (wetDays >= 4 && dryDays >= 4) break;
    core::Date date{2026, 12, 16};
    std::string day = daytime(city, date);
    // 08:00 starts the daytime, so the first 12 hours of the answer run to 20:00, the span that
    // the day's text describes.
    std::int64_t eight = beijingMidnight(date) + 8 * 3600;
    HourlyForecast hours = demoHourly(city, eight);
    ASSERT_EQ(hours.hours.size(), 24u);
    EXPECT_EQ(hours.hours[0].time, eight);
    if (wetText(day)) {
      ++wetDays;
      // The daytime spell: its hours carry the day's text and a high chance, and only they are wet.
      int spellHours = 0;
      std::int64_t firstWet = 0;
      for (std::size_t i = 0; i < 12; ++i) {
        const HourForecast& h = hours.hours[i];
        if (h.weather == day) {
          ++spellHours;
          EXPECT_GE(*h.pop, 70) << city.code;
          // Zero stands for "not found yet", so only the first hour of the spell is kept.
          if (!firstWet) firstWet = h.time;
        } else {
          EXPECT_EQ(h.weather, "阴") << city.code;
          EXPECT_EQ(*h.precip, 0.0) << city.code;
        }
      }
      EXPECT_GE(spellHours, 3) << city.code;
      // An hour before the spell's first hour, the minute data holds what the hours hold.
      std::int64_t before = std::max(eight, firstWet - 3600);
      MinutePrecip minutes = demoMinutely(city, before);
      HourlyForecast again = demoHourly(city, before);
      EXPECT_EQ(minutes.steps.size(), 24u);
      double stepsMm = 0, hoursMm = 0;
      for (const PrecipStep& s : minutes.steps) stepsMm += s.precip;
      for (std::size_t i = 0; i < 2; ++i) hoursMm += *again.hours[i].precip;
      // The 24 steps cover the same two hours as the first two hourly amounts, so the totals must
      // agree. The slack allows for rounded steps: for 4 mm it is 0.15 + 0.2 = 0.35 mm.
      EXPECT_NEAR(stepsMm, hoursMm, 0.15 + hoursMm * 0.05) << city.code;
      EXPECT_TRUE(precipitationLikely(again, before)) << city.code;
      // Very light rain may round to nothing in every step, and then the dry sentence is right.
      if (stepsMm > 0) {
        EXPECT_NE(minutes.summary, "未来两小时无降水") << city.code;
      }
    } else {  // a fair daytime: dry through its 12 hours
      ++dryDays;
      // 11:00 to 13:00 lies wholly inside the fair daytime, away from whatever the night brings.
      MinutePrecip minutes = demoMinutely(city, eight + 3 * 3600);
      EXPECT_EQ(minutes.summary, "未来两小时无降水") << city.code;
      for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(*hours.hours[i].precip, 0.0) << city.code;
    }
  }
  // Without these two checks the test would pass with one branch never run, for instance if the
  // demo gave no city rain on this date.
  EXPECT_GE(wetDays, 1);
  EXPECT_GE(dryDays, 1);
}

}  // namespace
}  // namespace tw::gateway
