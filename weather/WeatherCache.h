#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/Date.h"

namespace tw::weather {

// The weather cache CacheInfo.ini: one section [INFO] of single-line values.
inline constexpr std::string_view kInfoSection = "INFO";

// DataFolder + "CacheInfo.ini".
std::string cachePath(std::string_view dataFolder);

// The cache key of day n (1..4): dayKey("weather_", 2) is "weather_2".
std::string dayKey(std::string_view prefix, int day);

// The four forecast dates: day 1 and the three days after it.
std::array<core::Date, 4> forecastDates(core::Date first);

}  // namespace tw::weather
