#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weather/ForecastValue.h"

namespace tw::weather {

// The next hours as the forecast document carries them beside the days:
// up to 24 hourly values and, while rain or snow is plausible, the next two
// hours of precipitation in steps of a few minutes. Texts are GBK; times
// Unix seconds.
struct HourForecast {
  std::int64_t time = 0;  // the hour's start
  int temperature = 0;
  std::string weather;
  std::string code;         // the provider's picture code; may be empty
  std::optional<int> pop;   // chance of precipitation, 0..100
  std::optional<float> mm;  // precipitation in that hour
};

struct MinutePrecipitation {
  std::int64_t start = 0;  // the first step's start: the data's moment
  int step = 300;          // seconds per step
  std::string summary;     // the provider's own sentence; may be empty
  std::vector<float> mm;   // per step
  std::vector<bool> snow;  // per step: snow, else rain
  std::int64_t end() const { return start + static_cast<std::int64_t>(step) * std::ssize(mm); }
};

struct NextHours {
  std::vector<HourForecast> hourly;  // empty when the document had none
  std::optional<MinutePrecipitation> minutely;
  bool empty() const { return hourly.empty() && !minutely; }
};

inline constexpr int kMaxHours = 24;
// Two hours in steps of one minute at the finest.
inline constexpr int kMaxMinuteSteps = 120;

// Reads "hourly" and "minutely" from the forecast object. Either is left out
// whole when it is missing or any of its members is out of form (a gap in
// the hours, a chance of 150, a step without its kind): half a curve or a
// strip with holes would tell more than the data says. The forecast and the
// other part never suffer for it.
NextHours readNextHours(const ForecastValue& forecast);

// DataFolder + "NextHours.ini".
std::string nextHoursPath(std::string_view dataFolder);

// The file's text (GBK, CR LF): [HOURLY] count, h1..hN as
// "time,temperature,pop,mm,code,weather" (empty fields for what is absent);
// [MINUTELY] time, step, summary, mm (comma-separated), kind (one letter per
// step: r rain, s snow).
std::string nextHoursText(const NextHours& next);
NextHours parseNextHoursText(std::string_view text);

// Replaces the file as a whole with what this refresh's document carried, so
// a part the gateway stopped sending (no rain plausible any more) goes with
// it. A document with neither part leaves a folder without the file as it
// was. A failed write throws core::Error; the old file then stays whole.
void StoreNextHours(const NextHours& next, std::string_view dataFolder);

// What the file holds; nothing for a missing or unreadable file, and a part
// out of form in a hand-edited file is left out like one from the document.
NextHours loadNextHours(std::string_view dataFolder);

}  // namespace tw::weather
