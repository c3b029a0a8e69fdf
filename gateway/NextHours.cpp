// The next hours in the document: the summary sentence for minute data that
// comes without one, the rule that decides whether minute data is worth a
// request, and the wire members (and their reading back from the store).

#include "gateway/NextHours.h"

#include <cmath>

#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace {

// Millimetres to two decimals: finer than any provider measures, and the
// document never shows 0.12000000000000001.
double roundedMm(double mm) { return std::round(mm * 100.0) / 100.0; }

const char* precipKindName(PrecipKind kind) { return kind == PrecipKind::Snow ? "snow" : "rain"; }

// The run of wet steps [from, to): "雨", "雪" or "雨夹雪", and with the
// intensity of its mean hourly rate ("小雨"...). Rain by the hourly grades
// China's forecasters use (up to 2.5 mm light, to 8.0 moderate, to 15.9
// heavy, then 暴雨); snow, in water, by its daily grades (GB/T 28592-2012)
// spread over the six hours a snowfall lasts (below 0.4 mm/h light, below
// 0.8 moderate).
struct RunWords {
  std::string plain;   // 雨
  std::string graded;  // 小雨
};

RunWords runWords(const std::vector<PrecipStep>& steps, std::size_t from, std::size_t to,
                  int stepSeconds) {
  bool rain = false, snow = false;
  double total = 0;
  for (std::size_t i = from; i < to; ++i) {
    (steps[i].kind == PrecipKind::Snow ? snow : rain) = true;
    total += steps[i].precip;
  }
  double perHour = total / static_cast<double>(to - from) * 3600.0 / stepSeconds;
  if (rain && snow) return {"雨夹雪", "雨夹雪"};
  if (snow) {
    const char* grade = perHour < 0.4 ? "小雪" : perHour < 0.8 ? "中雪" : "大雪";
    return {"雪", grade};
  }
  const char* grade = perHour < 2.55    ? "小雨"
                      : perHour < 8.05  ? "中雨"
                      : perHour < 15.95 ? "大雨"
                                        : "暴雨";
  return {"雨", grade};
}

bool wetStep(const PrecipStep& step) { return step.precip > 0; }

std::string minutesText(long minutes) { return std::to_string(minutes) + "分钟"; }

}  // namespace

bool soundsWet(std::string_view text) {
  return text.find("雨") != std::string_view::npos || text.find("雪") != std::string_view::npos ||
         text.find("冰雹") != std::string_view::npos;
}

std::string minuteSummary(const std::vector<PrecipStep>& steps, int stepSeconds) {
  std::size_t n = steps.size();
  std::size_t first = 0;
  while (first < n && !wetStep(steps[first])) ++first;
  if (first == n || stepSeconds <= 0) return "未来两小时无降水";
  std::size_t end = first;
  while (end < n && wetStep(steps[end])) ++end;
  RunWords words = runWords(steps, first, end, stepSeconds);
  long minutesToStart = static_cast<long>(first) * stepSeconds / 60;
  if (first > 0) return minutesText(minutesToStart) + "后有" + words.graded;
  long minutesToEnd = static_cast<long>(end) * stepSeconds / 60;
  if (end == n) {
    if (minutesToEnd >= kMinuteSpan / 60) return words.graded + "将持续两小时以上";
    return words.graded + "将持续" + minutesText(minutesToEnd) + "以上";
  }
  if (minutesToEnd <= 15) return words.plain + "快停了";
  long rounded = (minutesToEnd + 2) / 5 * 5;  // "about": to five minutes
  return words.graded + "将持续约" + minutesText(rounded);
}

bool precipitationLikely(const HourlyForecast& hourly, std::int64_t now) {
  for (const HourForecast& h : hourly.hours) {
    if (h.time + 3600 <= now || h.time >= now + 3 * 3600) continue;
    if ((h.pop && *h.pop >= 30) || (h.precip && *h.precip > 0) || soundsWet(h.weather)) return true;
  }
  return false;
}

std::optional<nlohmann::ordered_json> hourlyMember(const HourlyForecast& hourly, std::int64_t now) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const HourForecast& h : hourly.hours) {
    if (h.time + 3600 <= now) continue;  // passed: never shown as if to come
    if (items.size() == kMaxHours) break;
    nlohmann::ordered_json item = {
        {"time", h.time}, {"temp", h.temperature}, {"weather", h.weather}};
    if (!h.code.empty()) item["code"] = h.code;
    if (h.pop) item["pop"] = *h.pop;
    if (h.precip) item["precip"] = roundedMm(*h.precip);
    items.push_back(std::move(item));
  }
  if (items.empty()) return std::nullopt;
  return items;
}

std::optional<nlohmann::ordered_json> minutelyMember(const MinutePrecip& minutes,
                                                     std::int64_t now) {
  if (minutes.steps.empty() || minutes.step <= 0) return std::nullopt;
  if (minutes.start + static_cast<std::int64_t>(minutes.steps.size()) * minutes.step <= now)
    return std::nullopt;
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  for (const PrecipStep& s : minutes.steps)
    steps.push_back({{"precip", roundedMm(s.precip)}, {"kind", precipKindName(s.kind)}});
  return nlohmann::ordered_json{{"time", minutes.start},
                                {"step", minutes.step},
                                {"summary", minutes.summary},
                                {"steps", std::move(steps)}};
}

namespace {

// The stored form is ours: anything out of it is refused whole.
struct NotOurs {};

std::int64_t storedInteger(const nlohmann::json& o, const char* name, std::int64_t low,
                           std::int64_t high) {
  auto it = o.find(name);
  if (it == o.end() || !it->is_number_integer()) throw NotOurs{};
  auto v = it->get<std::int64_t>();
  if (v < low || v > high) throw NotOurs{};
  return v;
}

double storedMm(const nlohmann::json& o, const char* name) {
  auto it = o.find(name);
  if (it == o.end() || !it->is_number()) throw NotOurs{};
  double v = it->get<double>();
  if (!std::isfinite(v) || v < 0 || v > 1000) throw NotOurs{};
  return v;
}

std::string storedText(const nlohmann::json& o, const char* name) {
  auto it = o.find(name);
  if (it == o.end() || !it->is_string()) throw NotOurs{};
  auto safe = gbkSafe(it->get<std::string>());
  if (!safe) throw NotOurs{};
  return *safe;
}

constexpr std::int64_t kLongAgo = 0, kFarAhead = std::int64_t{1} << 40;

}  // namespace

std::optional<HourlyForecast> hourlyFromMember(const nlohmann::json& member) {
  try {
    if (!member.is_array() || member.empty() || member.size() > kMaxHours) return std::nullopt;
    HourlyForecast hourly;
    for (const nlohmann::json& item : member) {
      if (!item.is_object()) return std::nullopt;
      HourForecast h;
      h.time = storedInteger(item, "time", kLongAgo, kFarAhead);
      if (!hourly.hours.empty() && h.time <= hourly.hours.back().time) return std::nullopt;
      h.temperature = static_cast<int>(storedInteger(item, "temp", -90, 70));
      h.weather = storedText(item, "weather");
      if (h.weather.empty()) return std::nullopt;
      if (item.contains("code")) h.code = storedText(item, "code");
      if (item.contains("pop")) h.pop = static_cast<int>(storedInteger(item, "pop", 0, 100));
      if (item.contains("precip")) h.precip = storedMm(item, "precip");
      hourly.hours.push_back(std::move(h));
    }
    return hourly;
  } catch (const NotOurs&) {
    return std::nullopt;
  }
}

std::optional<MinutePrecip> minutelyFromMember(const nlohmann::json& member) {
  try {
    if (!member.is_object()) return std::nullopt;
    MinutePrecip m;
    m.start = storedInteger(member, "time", kLongAgo, kFarAhead);
    m.step = static_cast<int>(storedInteger(member, "step", 60, 3600));
    m.summary = storedText(member, "summary");
    auto steps = member.find("steps");
    if (steps == member.end() || !steps->is_array() || steps->empty() || steps->size() > 120)
      return std::nullopt;
    for (const nlohmann::json& s : *steps) {
      if (!s.is_object()) return std::nullopt;
      std::string kind = storedText(s, "kind");
      if (kind != "rain" && kind != "snow") return std::nullopt;
      m.steps.push_back(
          {storedMm(s, "precip"), kind == "snow" ? PrecipKind::Snow : PrecipKind::Rain});
    }
    return m;
  } catch (const NotOurs&) {
    return std::nullopt;
  }
}

}  // namespace tw::gateway
