#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/CityTable.h"

namespace tw::gateway {

// The next hours beside the days: the coming 24 hours one by one, and the
// precipitation of the next two hours step by step with a one-line summary.
// Times are Unix seconds; texts UTF-8 with only characters GBK holds.

struct HourForecast {
  std::int64_t time = 0;         // the hour's start
  int temperature = 0;           // whole degrees Celsius
  std::string weather;           // normalised like the daily texts
  std::string code;              // the provider's picture code; empty when it has none we pass on
  std::optional<int> pop;        // chance of precipitation, 0 to 100
  std::optional<double> precip;  // millimetres in the hour
};

struct HourlyForecast {
  std::vector<HourForecast> hours;  // ascending, one per hour
};

enum class PrecipKind { Rain, Snow };

struct PrecipStep {
  double precip = 0;  // millimetres in the step
  PrecipKind kind = PrecipKind::Rain;
};

struct MinutePrecip {
  std::int64_t start = 0;  // the first step's start
  int step = 300;          // seconds per step
  std::string summary;     // the provider's sentence, or ours in its style
  std::vector<PrecipStep> steps;
};

// Hours the document carries at most, and the span of the minute data.
inline constexpr std::size_t kMaxHours = 24;
inline constexpr int kMinuteSpan = 2 * 3600;

// The providers' documented answers (the bodies as bytes). Each throws
// UpstreamError: Quota or HttpError for an error the body reports, Garbage
// for an answer not in the documented form. A member that may be missing
// (a chance of precipitation, an amount) is left out of its hour when it is
// missing or null; one that must be there and is not makes the whole part
// Garbage, so the part is left out and the rest of the document shows.
HourlyForecast mapQWeatherHourly(std::string_view body);
MinutePrecip mapQWeatherMinutely(std::string_view body);
HourlyForecast mapOpenMeteoHourly(std::string_view body);
MinutePrecip mapOpenMeteoMinutely(std::string_view body);

// The summary in QWeather's style for steps that come without one:
// "未来两小时无降水", "25分钟后有小雨", "小雪将持续约40分钟", "雨快停了".
std::string minuteSummary(const std::vector<PrecipStep>& steps, int stepSeconds);

// A weather text that names rain, snow or hail (UTF-8).
bool soundsWet(std::string_view text);

// Whether rain or snow is plausible in the next three hours from `now`: an
// hour with a chance of 30 % or more, any amount, or a wet weather text.
bool precipitationLikely(const HourlyForecast& hourly, std::int64_t now);

// The wire members (docs/weather-extras.md): nothing when nothing is left
// to send at `now` (hours that have passed are dropped; minute data whose
// two hours have passed is not sent).
std::optional<nlohmann::ordered_json> hourlyMember(const HourlyForecast& hourly, std::int64_t now);
std::optional<nlohmann::ordered_json> minutelyMember(const MinutePrecip& minutes, std::int64_t now);

// The same members read back (the gateway keeps the parts on disk in this
// form); nothing when the value is not in it.
std::optional<HourlyForecast> hourlyFromMember(const nlohmann::json& member);
std::optional<MinutePrecip> minutelyFromMember(const nlohmann::json& member);

// The demonstration provider's next hours for `city`, consistent with its
// daily forecast: the hours of a rainy half day hold a spell of its rain,
// and the minute data follows the same spell.
HourlyForecast demoHourly(const CityRow& city, std::int64_t now);
MinutePrecip demoMinutely(const CityRow& city, std::int64_t now);

}  // namespace tw::gateway
