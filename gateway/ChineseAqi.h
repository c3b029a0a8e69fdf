#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "weather/ForecastExtras.h"

namespace tw::gateway {

// China's national air quality index (HJ 633-2012) from pollutant
// concentrations: an individual index (IAQI) per pollutant by linear
// interpolation between the standard's breakpoints, rounded up to a whole
// number; the AQI is the largest of them. Concentrations in µg/m³, CO in
// mg/m³. A pollutant left out (nullopt) takes no part.
//
// The hourly release's tables: SO2, NO2, CO and O3 by their 1-hour limits
// (SO2 above 800 µg/m³ by its 24-hour limits, as the standard says), PM2.5
// and PM10 by their 24-hour limits, since the standard has no 1-hour limits
// for them.
struct AqiInput {
  std::optional<double> pm25;
  std::optional<double> pm10;
  std::optional<double> o3;
  std::optional<double> no2;
  std::optional<double> so2;
  std::optional<double> co;  // mg/m³
};

struct ChineseAqi {
  int aqi = 0;
  int level = 1;         // 1 to 6
  std::string category;  // 优, 良, 轻度污染, 中度污染, 重度污染, 严重污染
  std::string primary;   // "PM2.5", "PM10", "O3", "NO2", "SO2", "CO"; empty at 50 and below
};

enum class Pollutant { PM25, PM10, O3, NO2, SO2, CO };

// The individual index of one pollutant, capped at 500 beyond the tables'
// last breakpoint; nothing for a negative or non-finite concentration.
std::optional<int> individualAqi(Pollutant pollutant, double concentration);

// Nothing when no pollutant is given or one given is unusable (negative,
// not finite): an index made of what is left could read too clean.
std::optional<ChineseAqi> chineseAqi(const AqiInput& input);

// The category's level (1 to 6, the widget's scale too) and name for an AQI value.
using weather::aqiLevel;
std::string_view aqiCategory(int level);

std::string_view pollutantName(Pollutant pollutant);

}  // namespace tw::gateway
