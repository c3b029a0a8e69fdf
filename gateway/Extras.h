#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/CityTable.h"
#include "gateway/NextHours.h"
#include "weather/ForecastExtras.h"

namespace tw::gateway {

// The parts of the document beside the forecast: the weather now, the
// official warnings in force and the air quality. Each comes from a request
// of its own, has its own time to live and fails on its own; a part that is
// not to be had is left out of the document, never made up. Times are Unix
// seconds; texts UTF-8 with only characters GBK holds.

struct Observation {
  int temperature = 0;  // whole degrees Celsius
  std::string weather;  // normalised like the daily texts
  std::int64_t observedAt = 0;
};

struct Warning {
  std::string title;   // "暴雨黄色预警"
  std::string level;   // "blue", "yellow", "orange", "red", or "" for a colour China does not use
  std::string type;    // "暴雨"
  std::string sender;  // the issuing office; may be empty
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string text;
};

struct WarningList {
  std::vector<Warning> warnings;  // most severe first
  std::string notice;             // the provider's notice, to show with the texts
};

struct AirQuality {
  int aqi = 0;
  std::string category;  // 优 ... 严重污染
  std::string primary;   // empty at an AQI of 50 and below
  std::int64_t observedAt = 0;
};

// Red 4, orange 3, yellow 2, blue 1, anything else 0 (the widget's scale too).
using weather::warningSeverity;

// "2025-10-24T11:19+08:00", "...T11:19:30Z": Unix seconds; nothing for any
// other form or an impossible date.
std::optional<std::int64_t> parseIsoTime(std::string_view text);

// Drops the warnings that have ended by `now` and orders the rest most severe
// first (then the latest start first).
void keepInForce(WarningList& list, std::int64_t now);

// The providers' documented answers to the three parts. Each throws
// UpstreamError (Quota or HttpError for an error the body reports, Garbage
// for anything else not in the documented form).
Observation mapQWeatherNow(std::string_view body);
WarningList mapQWeatherWarnings(std::string_view body, std::int64_t now);
AirQuality mapQWeatherAir(std::string_view body, std::int64_t now);
Observation mapOpenMeteoCurrent(std::string_view body);
AirQuality mapOpenMeteoAir(std::string_view body);

// What the document carries beside the forecast, each part absent when not known.
struct Extras {
  std::optional<Observation> now;
  std::optional<WarningList> warnings;
  std::optional<AirQuality> air;
  std::optional<HourlyForecast> hourly;
  std::optional<MinutePrecip> minutely;
};

// The document with the parts of `extras` added to "weatherinfo" as the
// members "now", "air", "warnings", "warnings_notice", "hourly" and
// "minutely" (see docs/weather-extras.md); warnings that have ended by `now`
// and hours that have passed are left out. A document without a part is
// exactly the forecast's, byte for byte.
std::string withExtras(std::string document, const Extras& extras, std::int64_t now);

}  // namespace tw::gateway
