// What the gateway keeps of a provider's answer once the request that parsed
// it has ended: answers of about 1 MB for every endpoint (the longest texts
// the documented form allows, up to the body cap) leave a few tens of
// kilobytes per city, the bound docs/gateway-operations.md multiplies by the
// cities (Memory). The resident peak itself is measured by bench/gateway_memory.sh.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gateway/Extras.h"
#include "gateway/KeptLimits.h"
#include "gateway/Provider.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

constexpr std::int64_t kNoonOfTheRecording = 1797400800 - 2 * 3600;  // 2026-12-16 12:00 in Beijing
// What one city may keep: the forecast, the day's dressing advice, the parts.
constexpr std::size_t kMaxKeptCityBytes = 80 * 1024;

// A text of about `bytes` that GBK holds ("很" repeated).
std::string textOfAbout(std::size_t bytes) {
  std::string text;
  while (text.size() + 3 <= bytes) text += "很";
  return text;
}

std::size_t heapBytesOf(const std::string& s) { return sizeof s + s.capacity(); }

std::size_t keptBytes(const Forecast& f) {
  std::size_t n = sizeof f + f.days.capacity() * sizeof(DayForecast);
  for (const DayForecast& d : f.days)
    n += heapBytesOf(d.weather) + heapBytesOf(d.wind) + heapBytesOf(d.force) +
         heapBytesOf(d.dressTitle) + heapBytesOf(d.dressText) - 5 * sizeof(std::string);
  return n;
}

std::size_t keptBytes(const DressingIndex& index) {
  std::size_t n = index.capacity() * sizeof(DressingAdvice);
  for (const DressingAdvice& a : index) n += a.title.capacity() + a.text.capacity();
  return n;
}

std::size_t keptBytes(const Extras& e) {
  std::size_t n = sizeof e;
  if (e.now) n += e.now->weather.capacity();
  if (e.air) n += e.air->category.capacity() + e.air->primary.capacity();
  if (e.warnings) {
    n += e.warnings->notice.capacity() + e.warnings->warnings.capacity() * sizeof(Warning);
    for (const Warning& w : e.warnings->warnings)
      n += w.title.capacity() + w.level.capacity() + w.type.capacity() + w.sender.capacity() +
           w.text.capacity();
  }
  return n;
}

// The fixture with every member named `name` (at any depth) set to `text`.
std::string withMembersSetTo(const std::string& fixture, const std::string& name,
                             const std::string& text) {
  nlohmann::json doc = nlohmann::json::parse(test::fixture(fixture));
  std::function<void(nlohmann::json&)> walk = [&](nlohmann::json& v) {
    if (v.is_object()) {
      for (auto& [key, member] : v.items()) {
        if (key == name && member.is_string()) member = text;
        walk(member);
      }
    } else if (v.is_array()) {
      for (auto& item : v) walk(item);
    }
  };
  walk(doc);
  return doc.dump();
}

TEST(GatewayKeptSize, AnswersOfAMegabyteForEveryEndpointLeaveAFewKilobytesPerCity) {
  test::QuietLog quiet;
  const std::size_t kMegabyte = 1'000'000;
  // The daily forecast: seven days, each day's texts long (1 MB in all).
  std::string daily =
      withMembersSetTo("qweather-7d.json", "windDirDay", textOfAbout(kMegabyte / 7));
  std::string index = withMembersSetTo("qweather-indices.json", "text", textOfAbout(kMegabyte));
  std::string now = withMembersSetTo("qweather-now.json", "text", textOfAbout(kMegabyte));
  std::string warnings =
      withMembersSetTo("qweather-warnings-three.json", "description", textOfAbout(kMegabyte / 4));
  std::string air = withMembersSetTo("qweather-air.json", "category", textOfAbout(kMegabyte / 2));
  for (const std::string* body : {&daily, &index, &now, &warnings, &air}) {
    EXPECT_GT(body->size(), kMegabyte / 2);
    EXPECT_LE(body->size(), std::size_t{1} << 20);  // within upstream_max_body
  }

  Forecast forecast = mapQWeather(daily, index);
  DressingIndex advice = readDressingIndex(index);
  Extras extras;
  extras.now = mapQWeatherNow(now);
  extras.warnings = mapQWeatherWarnings(warnings, kNoonOfTheRecording);
  extras.air = mapQWeatherAir(air, kNoonOfTheRecording);
  ASSERT_FALSE(extras.warnings->warnings.empty());
  EXPECT_FALSE(forecast.days.at(0).dressText.empty());

  std::size_t kept = keptBytes(forecast) + keptBytes(advice) + keptBytes(extras);
  EXPECT_LE(kept, kMaxKeptCityBytes) << "kept " << kept << " bytes of five answers of 1 MB";
  // And a long text is cut at a character, never inside one.
  EXPECT_EQ(forecast.days.at(0).wind.size() % 3, 0u);
  EXPECT_LE(forecast.days.at(0).wind.size(), kMaxKeptName);
  EXPECT_LE(extras.warnings->warnings.at(0).text.size(), kMaxKeptText);
}

}  // namespace
}  // namespace tw::gateway
