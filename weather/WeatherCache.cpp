#include "weather/WeatherCache.h"

namespace tw::weather {

std::string cachePath(std::string_view dataFolder) {
  return std::string(dataFolder) + "CacheInfo.ini";
}

std::string dayKey(std::string_view prefix, int day) {
  return std::string(prefix) + std::to_string(day);
}

std::array<core::Date, 4> forecastDates(core::Date first) {
  return {first, core::addDays(first, 1), core::addDays(first, 2), core::addDays(first, 3)};
}

}  // namespace tw::weather
