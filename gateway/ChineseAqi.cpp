#include "gateway/ChineseAqi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tw::gateway {

namespace {

// HJ 633-2012, table 1: the index values and each pollutant's concentration
// limits at them. Entries past a table's end are absent (0 length).
constexpr std::array<int, 8> kIndex{0, 50, 100, 150, 200, 300, 400, 500};

struct Table {
  std::array<double, 8> limits;
  int size;
};

constexpr Table kSo2Hour{{0, 150, 500, 650, 800}, 5};
constexpr Table kSo2Day{{0, 50, 150, 475, 800, 1600, 2100, 2620}, 8};
constexpr Table kNo2Hour{{0, 100, 200, 700, 1200, 2340, 3090, 3840}, 8};
constexpr Table kPm10Day{{0, 50, 150, 250, 350, 420, 500, 600}, 8};
constexpr Table kCoHour{{0, 5, 10, 35, 60, 90, 120, 150}, 8};
constexpr Table kO3Hour{{0, 160, 200, 300, 400, 800, 1000, 1200}, 8};
constexpr Table kPm25Day{{0, 35, 75, 115, 150, 250, 350, 500}, 8};

int interpolate(const Table& table, double c) {
  if (c >= table.limits[table.size - 1]) return kIndex[table.size - 1];
  int i = 1;
  while (c > table.limits[i]) ++i;
  double lo = table.limits[i - 1], hi = table.limits[i];
  double value = (kIndex[i] - kIndex[i - 1]) / (hi - lo) * (c - lo) + kIndex[i - 1];
  // Rounded up, as the standard asks; the tolerance keeps a value that is
  // whole on paper (an exact breakpoint) from going up by one through rounding error.
  return static_cast<int>(std::ceil(value - 1e-9));
}

}  // namespace

std::optional<int> individualAqi(Pollutant pollutant, double c) {
  if (!std::isfinite(c) || c < 0) return std::nullopt;
  switch (pollutant) {
    case Pollutant::PM25:
      return interpolate(kPm25Day, c);
    case Pollutant::PM10:
      return interpolate(kPm10Day, c);
    case Pollutant::O3:
      return interpolate(kO3Hour, c);
    case Pollutant::NO2:
      return interpolate(kNo2Hour, c);
    case Pollutant::SO2:
      // The 1-hour table ends at 800 µg/m³; above it the 24-hour limits rate SO2.
      return c > 800 ? interpolate(kSo2Day, c) : interpolate(kSo2Hour, c);
    case Pollutant::CO:
      return interpolate(kCoHour, c);
  }
  return std::nullopt;
}

std::string_view aqiCategory(int level) {
  static constexpr std::array<std::string_view, 6> kNames{"优",       "良",       "轻度污染",
                                                          "中度污染", "重度污染", "严重污染"};
  return kNames[static_cast<std::size_t>(std::clamp(level, 1, 6) - 1)];
}

std::string_view pollutantName(Pollutant pollutant) {
  switch (pollutant) {
    case Pollutant::PM25:
      return "PM2.5";
    case Pollutant::PM10:
      return "PM10";
    case Pollutant::O3:
      return "O3";
    case Pollutant::NO2:
      return "NO2";
    case Pollutant::SO2:
      return "SO2";
    case Pollutant::CO:
      return "CO";
  }
  return "";
}

std::optional<ChineseAqi> chineseAqi(const AqiInput& input) {
  const std::array<std::pair<Pollutant, const std::optional<double>*>, 6> given{{
      {Pollutant::PM25, &input.pm25},
      {Pollutant::PM10, &input.pm10},
      {Pollutant::O3, &input.o3},
      {Pollutant::NO2, &input.no2},
      {Pollutant::SO2, &input.so2},
      {Pollutant::CO, &input.co},
  }};
  std::vector<std::pair<Pollutant, int>> indexes;
  for (const auto& [pollutant, value] : given) {
    if (!value->has_value()) continue;
    std::optional<int> iaqi = individualAqi(pollutant, **value);
    if (!iaqi) return std::nullopt;
    indexes.emplace_back(pollutant, *iaqi);
  }
  if (indexes.empty()) return std::nullopt;
  ChineseAqi result;
  for (const auto& [pollutant, iaqi] : indexes) result.aqi = std::max(result.aqi, iaqi);
  result.level = aqiLevel(result.aqi);
  result.category = std::string(aqiCategory(result.level));
  // Several pollutants may share the largest index; all are named.
  if (result.aqi > 50) {
    for (const auto& [pollutant, iaqi] : indexes) {
      if (iaqi != result.aqi) continue;
      if (!result.primary.empty()) result.primary += ",";
      result.primary += pollutantName(pollutant);
    }
  }
  return result;
}

}  // namespace tw::gateway
