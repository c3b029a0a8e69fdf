#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "weather/NextHours.h"

namespace tw::widget {

// Minute data this old is no news: the line it gave goes (an hour's chance
// may take its place).
inline constexpr std::int64_t kMinutesMaxAge = 30 * 60;
// How far ahead the line looks.
inline constexpr std::int64_t kLineHorizon = 2 * 3600;
// An hour counts as wet from this chance on.
inline constexpr int kWetChance = 50;

// The one short line about precipitation in the next two hours, judged at
// `now` by the widget's own clock, so it stays true as time passes without
// a refresh: "25分钟后有小雨", "小雪将持续约40分钟", "雨快停了" from fresh
// minute data; else "15时起可能有小雨" from the hours. Text GBK.
struct PrecipitationLine {
  std::string text;
  bool snow = false;
  // When the text changes by itself (a minute passes, the data grows too
  // old, an hour begins); the widget looks again then.
  std::int64_t changesAt = 0;
};

std::optional<PrecipitationLine> precipitationLine(const weather::NextHours& next,
                                                   std::int64_t now);

// When precipitationLine(next, t) may differ from its answer at `now`: the
// line's own change, or, with no line, the moment minute data grows too old
// or a wet hour comes within the horizon; nothing when nothing wet is ahead
// (a widget at rest runs no timer).
std::optional<std::int64_t> nextLineChange(const weather::NextHours& next, std::int64_t now);

// The hours still to come at `now`: an hour that has ended is never shown.
std::vector<weather::HourForecast> hoursFrom(const weather::NextHours& next, std::int64_t now);

// Minute data fresh enough to show at `now`, or null.
const weather::MinutePrecipitation* freshMinutes(const weather::NextHours& next, std::int64_t now);

// 小雨 中雨 大雨 暴雨 / 小雪 中雪 大雪 by the rate in mm per hour (China's
// hourly grades: rain 2.5, 8, 16; snow 1, 2.5), GBK.
std::string intensityWord(float mmPerHour, bool snow);

// "14时" in Beijing time, GBK.
std::string hourLabel(std::int64_t unixSeconds);

}  // namespace tw::widget
