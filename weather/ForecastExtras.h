#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/IniFile.h"
#include "weather/ForecastValue.h"

namespace tw::weather {

// The parts a forecast document may carry beside the forecast: the weather
// now, the air quality and the official warnings in force. Each is stored in
// the cache's [INFO] section only when its member came (a document without
// them leaves the cache byte for byte as the forecast alone writes it), with
// its times, so a start without network shows it only while it is still true.
// Texts are GBK; times Unix seconds.
struct NowWeather {
  int temperature = 0;
  std::string weather;
  std::int64_t observedAt = 0;
};

struct AirQualityTag {
  int aqi = 0;
  std::string category;
  std::string primary;
  std::int64_t observedAt = 0;
};

struct WeatherWarning {
  std::string title;
  std::string level;  // "blue", "yellow", "orange", "red" or empty
  std::string type;
  std::string sender;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string text;
};

struct ForecastExtras {
  std::optional<NowWeather> now;
  std::optional<AirQualityTag> air;
  // Present when the document said which warnings are in force (none is an
  // answer too); most severe first, as the document orders them.
  std::optional<std::vector<WeatherWarning>> warnings;
  std::string warningsNotice;
};

// The scales the gateway and the widget share. A warning's level by
// severity: red 4, orange 3, yellow 2, blue 1, anything else 0.
int warningSeverity(std::string_view level);
// The category of an AQI on China's scale (HJ 633-2012): 1 (优, up to 50)
// to 6 (严重污染, above 300).
int aqiLevel(int aqi);

// At most this many warnings are kept; a city rarely has more than three.
inline constexpr int kMaxStoredWarnings = 8;

// Reads "now", "air", "warnings" and "warnings_notice" from the forecast
// object. A member that is missing or not in its form is left out (the
// forecast itself is never lost to one of them).
ForecastExtras readForecastExtras(const ForecastValue& forecast);

// Writes the parts that came, after the forecast's own keys: now_temp,
// now_weather, now_time; air_aqi, air_category, air_primary, air_time;
// warn_count, warn_notice and warnN_title, _level, _type, _sender, _start,
// _end, _text for N from 1. Nothing at all when no part came. Into the
// refresh's batch (see StoreRefresh), or as one replacement of their own; a
// failed write throws core::Error like the forecast's own.
void StoreExtras(const ForecastExtras& extras, core::IniBatch& cache);
void StoreExtras(const ForecastExtras& extras, const core::IniFile& cache);

// What the cache holds, each part absent when its keys are.
ForecastExtras loadExtras(const core::IniFile& cache);

}  // namespace tw::weather
