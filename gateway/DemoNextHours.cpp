// The demonstration provider's next hours. They follow its daily forecast:
// a half day (08:00 to 20:00 and 20:00 to 08:00, Beijing time) whose text is
// rain or snow holds one spell of it, three to seven hours long, starting at
// a minute of its own; the hours of the spell carry that text, a high chance
// and the spell's amount, the other hours of that half day are overcast with
// a middling chance, and the minute data is the same spell in 5-minute steps.
// The temperature runs through each day's low at 06:00 and high at 14:00.

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>

#include "gateway/DemoProvider.h"
#include "gateway/NextHours.h"

namespace tw::gateway {

namespace demo_hours {

constexpr std::int64_t kBeijingOffset = 8 * 3600;
constexpr std::int64_t kDay = 86400;

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A fixed number per city and moment, the same on every machine.
std::uint64_t hashOf(std::string_view code, std::int64_t moment) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a offset basis
  for (char c : code) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return mix(h ^ mix(static_cast<std::uint64_t>(moment)));
}

bool isWet(std::string_view text) {
  return text.find("雨") != std::string_view::npos || text.find("雪") != std::string_view::npos;
}

// Millimetres per hour of a spell of the text's weather.
double rateOf(std::string_view text) {
  struct Rate {
    std::string_view text;
    double mmPerHour;
  };
  static constexpr std::array kRates{Rate{"小雨", 1.0},   Rate{"中雨", 4.0},   Rate{"大雨", 10.0},
                                     Rate{"暴雨", 20.0},  Rate{"雷阵雨", 5.0}, Rate{"阵雨", 2.5},
                                     Rate{"雨夹雪", 0.8}, Rate{"小雪", 0.3},   Rate{"中雪", 0.6},
                                     Rate{"大雪", 1.2},   Rate{"阵雪", 0.4}};
  for (const Rate& r : kRates)
    if (text.starts_with(r.text)) return r.mmPerHour;
  return 1.0;
}

struct Half {
  std::string text;
  bool wet = false;
  double rate = 0;
  std::int64_t spellStart = 0, spellEnd = 0;  // an empty spell for a dry half
};

class Story {
 public:
  Story(const CityRow& city, std::int64_t now) : city_(city) {
    std::chrono::system_clock::time_point at{std::chrono::seconds(now)};
    first_ = core::addDays(beijingDate(at), -1);
    forecast_ = demoForecast(city, first_, 4);
    // Midnight (Beijing) of the first day, as Unix seconds.
    std::int64_t local = now + kBeijingOffset;
    firstMidnight_ = (local - ((local % kDay) + kDay) % kDay) - kBeijingOffset - kDay;
  }

  // Degrees at moment t: a cosine between the lows at 06:00 and the highs at 14:00.
  double temperature(std::int64_t t) const {
    std::int64_t previousTime = 0;
    double previous = 0;
    bool have = false;
    for (std::size_t d = 0; d < forecast_.days.size(); ++d) {
      std::int64_t midnight = firstMidnight_ + static_cast<std::int64_t>(d) * kDay;
      const DayForecast& day = forecast_.days[d];
      for (auto [hour, value] : {std::pair{6, day.low}, std::pair{14, day.high}}) {
        std::int64_t when = midnight + hour * 3600;
        if (have && t <= when) {
          double f =
              static_cast<double>(t - previousTime) / static_cast<double>(when - previousTime);
          return previous + (value - previous) * (1 - std::cos(std::numbers::pi * f)) / 2;
        }
        previousTime = when;
        previous = value;
        have = true;
      }
    }
    return previous;
  }

  // The half day that holds moment t.
  Half halfAt(std::int64_t t) const {
    std::int64_t sinceFirst = t - firstMidnight_;
    std::int64_t dayIndex = sinceFirst / kDay;
    std::int64_t intoDay = sinceFirst % kDay;
    bool night = intoDay < 8 * 3600 || intoDay >= 20 * 3600;
    if (intoDay < 8 * 3600) --dayIndex;  // the night that began the evening before
    if (dayIndex < 0 || dayIndex >= static_cast<std::int64_t>(forecast_.days.size()))
      return {"多云"};
    std::int64_t halfStart = firstMidnight_ + dayIndex * kDay + (night ? 20 : 8) * 3600;
    const std::string& weather = forecast_.days[static_cast<std::size_t>(dayIndex)].weather;
    std::size_t turn = weather.find("转");
    Half half;
    half.text =
        night && turn != std::string::npos ? weather.substr(turn + 3) : weather.substr(0, turn);
    half.wet = isWet(half.text);
    if (!half.wet) return half;
    std::uint64_t h = hashOf(city_.code, halfStart);
    std::int64_t length = (3 * 60 + static_cast<std::int64_t>(h % (4 * 60 + 1))) * 60;
    std::int64_t latestStart = 12 * 3600 - 3 * 3600;
    half.spellStart = halfStart + static_cast<std::int64_t>((h >> 16) % (latestStart / 60)) * 60;
    half.spellEnd = std::min(half.spellStart + length, halfStart + 12 * 3600);
    half.rate = rateOf(half.text);
    return half;
  }

  // Millimetres in the five minutes from t0 (a step lies within one half day).
  double fiveMinutes(std::int64_t t0) const {
    Half half = halfAt(t0);
    if (!half.wet) return 0;
    std::int64_t from = std::max(t0, half.spellStart), to = std::min(t0 + 300, half.spellEnd);
    if (to <= from) return 0;
    double swell = 1 + 0.35 * std::sin(2 * std::numbers::pi *
                                       static_cast<double>(t0 - half.spellStart) / 4000.0);
    return half.rate * static_cast<double>(to - from) / 3600.0 * swell;
  }

  PrecipKind kindAt(std::int64_t t) const {
    Half half = halfAt(t);
    if (half.text.find("雨") == std::string::npos) return PrecipKind::Snow;
    if (half.text.find("雪") == std::string::npos) return PrecipKind::Rain;
    return temperature(t) <= 0 ? PrecipKind::Snow : PrecipKind::Rain;  // 雨夹雪
  }

 private:
  const CityRow& city_;
  core::Date first_;
  Forecast forecast_;
  std::int64_t firstMidnight_ = 0;
};

}  // namespace demo_hours

HourlyForecast demoHourly(const CityRow& city, std::int64_t now) {
  demo_hours::Story story(city, now);
  HourlyForecast forecast;
  std::int64_t hourStart = now - ((now % 3600) + 3600) % 3600;
  for (std::size_t k = 0; k < kMaxHours; ++k) {
    std::int64_t t = hourStart + static_cast<std::int64_t>(k) * 3600;
    demo_hours::Half half = story.halfAt(t);
    HourForecast h;
    h.time = t;
    h.temperature = static_cast<int>(std::lround(story.temperature(t)));
    double mm = 0;
    for (std::int64_t s = t; s < t + 3600; s += 300) mm += story.fiveMinutes(s);
    std::uint64_t roll = demo_hours::hashOf(city.code, t) % 21;
    if (half.wet && half.spellStart < t + 3600 && half.spellEnd > t) {
      h.weather = half.text;
      h.pop = 70 + static_cast<int>(roll);
    } else if (half.wet) {
      h.weather = "阴";
      h.pop = 30 + static_cast<int>(roll / 2);
    } else {
      h.weather = half.text;
      h.pop = half.text == "阴" ? 15 : half.text == "多云" ? 10 : static_cast<int>(roll / 4);
    }
    h.precip = std::round(mm * 10) / 10;
    forecast.hours.push_back(std::move(h));
  }
  return forecast;
}

MinutePrecip demoMinutely(const CityRow& city, std::int64_t now) {
  demo_hours::Story story(city, now);
  MinutePrecip m;
  m.start = now - ((now % 300) + 300) % 300;
  m.step = 300;
  for (int i = 0; i < kMinuteSpan / m.step; ++i) {
    std::int64_t t = m.start + static_cast<std::int64_t>(i) * m.step;
    m.steps.push_back({std::round(story.fiveMinutes(t) * 100) / 100, story.kindAt(t)});
  }
  m.summary = minuteSummary(m.steps, m.step);
  return m;
}

}  // namespace tw::gateway
