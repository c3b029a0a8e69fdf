#include "gateway/DemoProvider.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>

#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace {

// Days the demo forecast covers: a fetch late in the Beijing day still
// reaches three days past tomorrow.
constexpr int kDemoDays = 5;

// SplitMix64 (Steele, Lea, Flood 2014) over the city code and the day: a
// fixed, well-mixed sequence per city and date, the same on every machine.
class DayRandom {
 public:
  DayRandom(std::string_view code, core::Date date) {
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a offset basis
    for (char c : code) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    state_ = h ^ (static_cast<std::uint64_t>(date.year) << 32) ^
             (static_cast<std::uint64_t>(date.month) << 16) ^ static_cast<std::uint64_t>(date.day);
  }
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

int dayOfYear(core::Date date) {
  static constexpr std::array<int, 12> kBefore{0,   31,  59,  90,  120, 151,
                                               181, 212, 243, 273, 304, 334};
  bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  return kBefore[static_cast<std::size_t>(date.month - 1)] + date.day +
         (leap && date.month > 2 ? 1 : 0);
}

// A rough climate of eastern China: the yearly mean falls and the swing
// between January and July grows with latitude (Haikou about 24 ± 5 °C,
// Beijing 12 ± 15, Harbin 5 ± 21); the plateau west of 103° E is colder.
double meanTemperature(const CityRow& city, core::Date date) {
  double lat = std::clamp(city.latitude, 18.0, 53.0);
  double yearly = 24.5 - 0.72 * (lat - 20.0) - (city.longitude < 103.0 ? 4.0 : 0.0);
  double swing = 4.5 + 0.62 * (lat - 20.0);
  // Coldest about 18 January, warmest about 19 July.
  double phase = 2.0 * std::numbers::pi * (dayOfYear(date) - 18) / 365.2425;
  return yearly - swing * std::cos(phase);
}

bool isSummer(core::Date date) { return date.month >= 5 && date.month <= 9; }

// A half day's weather: mostly fair, wetter in summer and in the south.
std::string halfDay(DayRandom& random, const CityRow& city, core::Date date, double temperature) {
  double wet = (isSummer(date) ? 0.35 : 0.18) + (city.latitude < 32.0 ? 0.1 : 0.0);
  double roll = random.unit();
  if (roll >= wet) {
    static constexpr std::array<std::string_view, 5> kFair{"晴", "晴", "多云", "多云", "阴"};
    if (roll < wet + 0.03 && !isSummer(date)) return "雾";
    return std::string(kFair[static_cast<std::size_t>(random.below(5))]);
  }
  if (temperature < -1.0) {
    static constexpr std::array<std::string_view, 3> kSnow{"小雪", "小雪", "中雪"};
    return std::string(kSnow[static_cast<std::size_t>(random.below(3))]);
  }
  if (temperature < 3.0) return "雨夹雪";
  if (isSummer(date)) {
    static constexpr std::array<std::string_view, 4> kSummer{"阵雨", "雷阵雨", "小雨", "中雨"};
    return std::string(kSummer[static_cast<std::size_t>(random.below(4))]);
  }
  return random.below(3) == 0 ? "中雨" : "小雨";
}

DayForecast demoDay(const CityRow& city, core::Date date) {
  DayRandom random(city.code, date);
  double mean = meanTemperature(city, date) + (random.unit() - 0.5) * 6.0;
  double range = 6.0 + random.unit() * 5.0;
  DayForecast day;
  day.date = date;
  day.high = static_cast<int>(std::lround(mean + range / 2));
  day.low = static_cast<int>(std::lround(mean - range / 2));
  std::string daytime = halfDay(random, city, date, mean + range / 4);
  std::string night = halfDay(random, city, date, mean - range / 4);
  day.weather = dayNightText(normaliseWeatherText(daytime), normaliseWeatherText(night));
  // Winter winds come from the north more often than not.
  double from =
      date.month <= 3 || date.month >= 11 ? 270.0 + random.unit() * 135.0 : random.unit() * 360.0;
  day.wind = windDirectionText(from);
  day.force = windForceText(1 + random.below(5));
  Dressing dressing = dressingFor(day.high, day.low);
  day.dressTitle = dressing.title;
  day.dressText = dressing.text;
  return day;
}

}  // namespace

Forecast demoForecast(const CityRow& city, core::Date first, int days) {
  Forecast forecast;
  for (int n = 0; n < days; ++n) forecast.days.push_back(demoDay(city, core::addDays(first, n)));
  return forecast;
}

DemoProvider::DemoProvider(Clock clock) : clock_(std::move(clock)) {}

Forecast DemoProvider::fetch(const CityRow& city) {
  return demoForecast(city, beijingDate(clock_()), kDemoDays);
}

}  // namespace tw::gateway
