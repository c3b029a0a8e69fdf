#include "weather/ForecastExtras.h"

#include <algorithm>

#include "core/Ascii.h"

namespace tw::weather {

int warningSeverity(std::string_view level) {
  if (level == "red") return 4;
  if (level == "orange") return 3;
  if (level == "yellow") return 2;
  if (level == "blue") return 1;
  return 0;
}

int aqiLevel(int aqi) {
  if (aqi <= 50) return 1;
  if (aqi <= 100) return 2;
  if (aqi <= 150) return 3;
  if (aqi <= 200) return 4;
  if (aqi <= 300) return 5;
  return 6;
}

namespace {

constexpr std::string_view kInfo = "INFO";

using core::ascii::wholeNumber;

const ForecastValue* object(const ForecastValue& parent, std::string_view name) {
  const ForecastValue* v = parent.member(name);
  return v && v->isObject() ? v : nullptr;
}

std::optional<std::int64_t> numberMember(const ForecastValue& parent, std::string_view name) {
  const ForecastValue* v = parent.member(name);
  if (!v || v->kind != ForecastValue::Kind::Number) return std::nullopt;
  return wholeNumber(v->text);
}

std::optional<std::string> textMember(const ForecastValue& parent, std::string_view name) {
  const ForecastValue* v = parent.member(name);
  if (!v || v->kind != ForecastValue::Kind::String) return std::nullopt;
  // Every value of the cache is one line.
  std::string text = v->text;
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

bool plausibleTemperature(std::int64_t t) { return t >= -90 && t <= 70; }

std::string warnKey(int n, std::string_view what) {
  return "warn" + std::to_string(n) + "_" + std::string(what);
}

}  // namespace

ForecastExtras readForecastExtras(const ForecastValue& forecast) {
  ForecastExtras extras;
  if (!forecast.isObject()) return extras;
  if (const ForecastValue* now = object(forecast, "now")) {
    auto temp = numberMember(*now, "temp");
    auto weather = textMember(*now, "weather");
    auto time = numberMember(*now, "time");
    if (temp && plausibleTemperature(*temp) && weather && time)
      extras.now = NowWeather{static_cast<int>(*temp), *weather, *time};
  }
  if (const ForecastValue* air = object(forecast, "air")) {
    auto aqi = numberMember(*air, "aqi");
    auto category = textMember(*air, "category");
    auto primary = textMember(*air, "primary");
    auto time = numberMember(*air, "time");
    if (aqi && *aqi >= 0 && *aqi <= 999 && category && !category->empty() && time)
      extras.air = AirQualityTag{static_cast<int>(*aqi), *category, primary.value_or(""), *time};
  }
  if (const ForecastValue* list = forecast.member("warnings");
      list && list->kind == ForecastValue::Kind::Array) {
    std::vector<WeatherWarning> warnings;
    for (const ForecastValue& item : list->children) {
      if (!item.isObject()) continue;
      auto title = textMember(item, "title");
      auto end = numberMember(item, "end");
      if (!title || title->empty() || !end) continue;  // no badge without its title and end
      WeatherWarning w;
      w.title = *title;
      w.level = textMember(item, "level").value_or("");
      w.type = textMember(item, "type").value_or("");
      w.sender = textMember(item, "sender").value_or("");
      w.start = numberMember(item, "start").value_or(0);
      w.end = *end;
      w.text = textMember(item, "text").value_or("");
      warnings.push_back(std::move(w));
      if (static_cast<int>(warnings.size()) == kMaxStoredWarnings) break;
    }
    extras.warnings = std::move(warnings);
    extras.warningsNotice = textMember(forecast, "warnings_notice").value_or("");
  }
  return extras;
}

void StoreExtras(const ForecastExtras& extras, core::IniBatch& cache) {
  // Each part's time goes last, so a part cut short by a failed write reads as its old self.
  if (extras.now) {
    cache.writeString(kInfo, "now_temp", std::to_string(extras.now->temperature));
    cache.writeString(kInfo, "now_weather", extras.now->weather);
    cache.writeString(kInfo, "now_time", std::to_string(extras.now->observedAt));
  }
  if (extras.air) {
    cache.writeString(kInfo, "air_aqi", std::to_string(extras.air->aqi));
    cache.writeString(kInfo, "air_category", extras.air->category);
    cache.writeString(kInfo, "air_primary", extras.air->primary);
    cache.writeString(kInfo, "air_time", std::to_string(extras.air->observedAt));
  }
  if (extras.warnings) {
    int n = 0;
    for (const WeatherWarning& w : *extras.warnings) {
      ++n;
      cache.writeString(kInfo, warnKey(n, "title"), w.title);
      cache.writeString(kInfo, warnKey(n, "level"), w.level);
      cache.writeString(kInfo, warnKey(n, "type"), w.type);
      cache.writeString(kInfo, warnKey(n, "sender"), w.sender);
      cache.writeString(kInfo, warnKey(n, "start"), std::to_string(w.start));
      cache.writeString(kInfo, warnKey(n, "end"), std::to_string(w.end));
      cache.writeString(kInfo, warnKey(n, "text"), w.text);
    }
    cache.writeString(kInfo, "warn_notice", extras.warningsNotice);
    // Keys of warnings beyond the count stay in the file (the cache never
    // loses a key) and are never read.
    cache.writeString(kInfo, "warn_count", std::to_string(n));
  }
}

void StoreExtras(const ForecastExtras& extras, const core::IniFile& cache) {
  core::IniBatch batch(cache);
  StoreExtras(extras, batch);
  batch.commit();
}

ForecastExtras loadExtras(const core::IniFile& cache) {
  ForecastExtras extras;
  auto read = [&](const std::string& key) { return cache.readString(kInfo, key, ""); };
  auto nowTemp = wholeNumber(read("now_temp"));
  auto nowTime = wholeNumber(read("now_time"));
  if (nowTemp && plausibleTemperature(*nowTemp) && nowTime)
    extras.now = NowWeather{static_cast<int>(*nowTemp), read("now_weather"), *nowTime};
  auto aqi = wholeNumber(read("air_aqi"));
  auto airTime = wholeNumber(read("air_time"));
  std::string category = read("air_category");
  if (aqi && *aqi >= 0 && *aqi <= 999 && airTime && !category.empty())
    extras.air = AirQualityTag{static_cast<int>(*aqi), category, read("air_primary"), *airTime};
  if (auto count = wholeNumber(read("warn_count")); count && *count >= 0) {
    std::vector<WeatherWarning> warnings;
    for (int n = 1; n <= std::min<std::int64_t>(*count, kMaxStoredWarnings); ++n) {
      WeatherWarning w;
      w.title = read(warnKey(n, "title"));
      auto end = wholeNumber(read(warnKey(n, "end")));
      if (w.title.empty() || !end) continue;
      w.end = *end;
      w.level = read(warnKey(n, "level"));
      w.type = read(warnKey(n, "type"));
      w.sender = read(warnKey(n, "sender"));
      w.start = wholeNumber(read(warnKey(n, "start"))).value_or(0);
      w.text = read(warnKey(n, "text"));
      warnings.push_back(std::move(w));
    }
    extras.warnings = std::move(warnings);
    extras.warningsNotice = read("warn_notice");
  }
  return extras;
}

}  // namespace tw::weather
