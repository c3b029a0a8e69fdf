#include "widget/PrecipitationLine.h"

#include <algorithm>

#include "platform/Gbk.h"

namespace tw::widget {

namespace {

using weather::HourForecast;
using weather::MinutePrecipitation;

// Less than this in a step is a trace no one notices.
constexpr float kWetStep = 0.01f;

std::string lineGbk(std::u32string_view text) { return platform::unicodeToGbk(text); }

// The next moment a count of whole minutes until `target` changes.
std::int64_t nextMinuteTick(std::int64_t target, std::int64_t now) {
  const std::int64_t d = target - now;
  return d <= 0 ? now + 60 : now + (d - 1) % 60 + 1;
}

std::int64_t minutesUntil(std::int64_t target, std::int64_t now) {
  return std::max<std::int64_t>(1, (target - now + 59) / 60);
}

bool precipitationText(std::string_view weatherGbk, bool& snow) {
  const std::u32string text = platform::gbkToUnicode(weatherGbk);
  snow = text.find(U'\u96EA') != std::u32string::npos;          // 雪
  return snow || text.find(U'\u96E8') != std::u32string::npos;  // 雨
}

std::optional<PrecipitationLine> fromMinutes(const MinutePrecipitation& m, std::int64_t now) {
  const int n = static_cast<int>(m.mm.size());
  const int at = static_cast<int>(std::clamp<std::int64_t>((now - m.start) / m.step, 0, n - 1));
  auto wet = [&](int i) { return m.mm[static_cast<std::size_t>(i)] >= kWetStep; };
  auto stepStart = [&](int i) { return m.start + static_cast<std::int64_t>(i) * m.step; };
  // The strongest rate of a run of wet steps names it.
  auto word = [&](int from, int to) {
    float most = 0;
    for (int i = from; i < to; ++i) most = std::max(most, m.mm[static_cast<std::size_t>(i)]);
    return intensityWord(most * 3600.0f / static_cast<float>(m.step),
                         m.snow[static_cast<std::size_t>(from)]);
  };
  PrecipitationLine line;
  const std::int64_t stale = m.start + kMinutesMaxAge + 1;
  if (wet(at)) {
    int stop = at;
    while (stop < n && wet(stop)) ++stop;
    line.snow = m.snow[static_cast<std::size_t>(at)];
    const std::int64_t stopsAt = stepStart(stop);
    const std::int64_t left = stopsAt - now;
    if (stop == n) {
      // The data ends before the rain does: say only what it knows.
      line.text =
          word(at, stop) + lineGbk(U"将持续") +
          (left >= 3600 ? lineGbk(U"1小时以上") : std::to_string(left / 60) + lineGbk(U"分钟以上"));
    } else if (left <= 10 * 60) {
      line.text = lineGbk(line.snow ? U"雪快停了" : U"雨快停了");
    } else {
      // To the nearest five minutes: the steps are five minutes or more apart.
      const std::int64_t minutes = (left + 150) / 300 * 5;
      line.text =
          word(at, stop) + lineGbk(U"将持续约") + std::to_string(minutes) + lineGbk(U"分钟");
    }
    line.changesAt = std::min({nextMinuteTick(stopsAt, now), stopsAt, stale});
    return line;
  }
  int begin = at + 1;
  while (begin < n && !wet(begin)) ++begin;
  if (begin == n) return std::nullopt;  // dry for as far as the data sees
  int stop = begin;
  while (stop < n && wet(stop)) ++stop;
  const std::int64_t startsAt = stepStart(begin);
  line.snow = m.snow[static_cast<std::size_t>(begin)];
  line.text =
      std::to_string(minutesUntil(startsAt, now)) + lineGbk(U"分钟后有") + word(begin, stop);
  line.changesAt = std::min({nextMinuteTick(startsAt, now), startsAt, stale});
  return line;
}

bool likelyWet(const HourForecast& h, bool& snow) {
  const bool likely = h.pop ? *h.pop >= kWetChance : (h.mm && *h.mm >= 0.1f);
  return likely && precipitationText(h.weather, snow);
}

std::optional<PrecipitationLine> fromHours(const weather::NextHours& next, std::int64_t now) {
  for (const HourForecast& h : hoursFrom(next, now)) {
    if (h.time >= now + kLineHorizon) break;
    bool snow = false;
    if (!likelyWet(h, snow)) continue;
    PrecipitationLine line;
    line.snow = snow;
    // A long text ("小雨转中雨") would not fit: the kind says enough.
    const std::string what = h.weather.size() <= 6 ? h.weather : lineGbk(snow ? U"雪" : U"雨");
    if (h.time <= now) {
      line.text = lineGbk(U"现在可能有") + what;
      line.changesAt = h.time + 3600;
    } else {
      line.text = hourLabel(h.time) + lineGbk(U"起可能有") + what;
      line.changesAt = h.time;
    }
    return line;
  }
  return std::nullopt;
}

}  // namespace

std::string intensityWord(float mmPerHour, bool snow) {
  if (snow) {
    if (mmPerHour < 1.0f) return lineGbk(U"小雪");
    if (mmPerHour < 2.5f) return lineGbk(U"中雪");
    return lineGbk(U"大雪");
  }
  if (mmPerHour < 2.5f) return lineGbk(U"小雨");
  if (mmPerHour < 8.0f) return lineGbk(U"中雨");
  if (mmPerHour < 16.0f) return lineGbk(U"大雨");
  return lineGbk(U"暴雨");
}

std::string hourLabel(std::int64_t unixSeconds) {
  const std::int64_t local = unixSeconds + 8 * 3600;
  const std::int64_t hour = ((local % 86400) + 86400) % 86400 / 3600;
  return std::to_string(hour) + lineGbk(U"时");
}

std::vector<weather::HourForecast> hoursFrom(const weather::NextHours& next, std::int64_t now) {
  std::vector<HourForecast> hours;
  for (const HourForecast& h : next.hourly)
    if (h.time + 3600 > now) hours.push_back(h);
  return hours;
}

const MinutePrecipitation* freshMinutes(const weather::NextHours& next, std::int64_t now) {
  if (!next.minutely) return nullptr;
  const MinutePrecipitation& m = *next.minutely;
  // Data from an hour ahead is a clock set wrong somewhere: not fresh either.
  if (now - m.start > kMinutesMaxAge || m.start - now > 3600 || now >= m.end()) return nullptr;
  return &m;
}

std::optional<std::int64_t> nextLineChange(const weather::NextHours& next, std::int64_t now) {
  if (auto line = precipitationLine(next, now)) return line->changesAt;
  std::optional<std::int64_t> at;
  for (const HourForecast& h : hoursFrom(next, now)) {
    bool snow = false;
    if (!likelyWet(h, snow)) continue;
    // The first wet hour beyond the horizon comes within it then; minute
    // data that says dry until then speaks for the hours only while fresh.
    const std::int64_t enters = h.time - kLineHorizon + 1;
    if (enters > now) at = enters;
    if (const MinutePrecipitation* m = freshMinutes(next, now)) {
      const std::int64_t stale = std::min(m->start + kMinutesMaxAge + 1, m->end());
      at = at ? std::min(*at, stale) : stale;
    }
    break;
  }
  return at;
}

std::optional<PrecipitationLine> precipitationLine(const weather::NextHours& next,
                                                   std::int64_t now) {
  // Fresh minute data is the better word, dry or wet; the hours speak only without it.
  if (const MinutePrecipitation* m = freshMinutes(next, now)) return fromMinutes(*m, now);
  return fromHours(next, now);
}

}  // namespace tw::widget
