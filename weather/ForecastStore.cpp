#include "weather/ForecastStore.h"

#include <algorithm>

#include "core/Ascii.h"
#include "core/Error.h"
#include "weather/ForecastExtras.h"
#include "weather/WeatherCache.h"

namespace tw::weather {

namespace {

// GBK: "年" C4 EA, "月" D4 C2, "日" C8 D5.
constexpr std::string_view kYear = "\xC4\xEA";
constexpr std::string_view kMonth = "\xD4\xC2";
constexpr std::string_view kDay = "\xC8\xD5";

// One pass of replacing `from` by `to`, matching only on character starts
// (a GBK lead byte 81 to FE takes the next byte with it).
std::string replaceCharacter(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
      continue;
    }
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) ? 2 : 1;
    out.append(text, i, length);
    i += length;
  }
  return out;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), core::ascii::isDigit);
}

const ForecastValue& need(const ForecastValue& forecast, const std::string& name) {
  const ForecastValue* value = forecast.member(name);
  if (value == nullptr) throw core::Error("The forecast has no member \"" + name + "\"");
  return *value;
}

}  // namespace

std::string myReplace(std::string_view text) {
  std::string out = replaceCharacter(text, kYear, "-");
  out = replaceCharacter(out, kMonth, "-");
  return replaceCharacter(out, kDay, "");
}

core::Date forecastDate(std::string_view dateY) {
  std::string text = myReplace(dateY);
  std::string_view t(text);
  auto first = t.find('-');
  auto second = first == std::string_view::npos ? first : t.find('-', first + 1);
  bool shaped = second != std::string_view::npos && allDigits(t.substr(0, first)) &&
                allDigits(t.substr(first + 1, second - first - 1)) &&
                allDigits(t.substr(second + 1)) && second - first - 1 <= 2 &&
                t.size() - second - 1 <= 2;
  if (!shaped) throw core::Error(core::format("'%s' is not a valid date", text));
  return core::parseDate(text);
}

void StoreForecast(const ForecastValue& forecast, core::IniBatch& cache) {
  if (!forecast.isObject()) return;
  auto copy = [&](const std::string& member, const std::string& key) {
    cache.writeString(kInfoSection, key, need(forecast, member).text);
  };
  copy("city", "city");
  copy("week", "week");
  for (int n = 1; n <= 4; ++n) {
    core::Date first = forecastDate(need(forecast, "date_y").text);
    cache.writeString(kInfoSection, dayKey("date_", n),
                      core::dateToText(core::addDays(first, n - 1)));
    std::string day = std::to_string(n);
    copy("weather" + day, dayKey("weather_", n));
    copy("temp" + day, dayKey("winDu_", n));
    copy("wind" + day, dayKey("wind_", n));
    copy("fl" + day, dayKey("fengLi_", n));
  }
  copy("index", "chuanYi_title");
  copy("index_d", "chuanYi_content");
}

namespace {

// Stores into one batch and commits it, also when `store` fails part way:
// the keys it wrote before the failure land, as they did written one by one.
template <typename Store>
void storeAtOnce(const core::IniFile& cache, Store store) {
  core::IniBatch batch(cache);
  try {
    store(batch);
  } catch (const core::Error&) {
    batch.commit();
    throw;
  }
  batch.commit();
}

}  // namespace

void StoreForecast(const ForecastValue& forecast, const core::IniFile& cache) {
  storeAtOnce(cache, [&](core::IniBatch& batch) { StoreForecast(forecast, batch); });
}

void StoreRefresh(const ForecastValue& forecast, const core::IniFile& cache) {
  storeAtOnce(cache, [&](core::IniBatch& batch) {
    StoreForecast(forecast, batch);
    // The now, air and warnings parts, only those the document carries.
    StoreExtras(readForecastExtras(forecast), batch);
  });
}

}  // namespace tw::weather
