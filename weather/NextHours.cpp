#include "weather/NextHours.h"

#include <cmath>
#include <cstdint>

#include "core/Ascii.h"
#include "core/Decimal.h"
#include "core/Error.h"
#include "core/IniText.h"
#include "platform/FileSystem.h"

namespace tw::weather {

namespace {

constexpr std::string_view kHourly = "HOURLY";
constexpr std::string_view kMinutely = "MINUTELY";

using core::ascii::wholeNumber;

// Millimetres: a finite number from 0 to 1000 (no hour on record holds more).
std::optional<float> millimetres(std::string_view text) {
  if (text.empty() || core::decimalLength(text) != text.size()) return std::nullopt;
  std::optional<double> value = core::decimalValue(text);
  if (!value || !std::isfinite(*value) || *value < 0 || *value > 1000) return std::nullopt;
  return static_cast<float>(*value);
}

bool plausibleTemperature(std::int64_t t) { return t >= -90 && t <= 70; }

// The wire's times are Unix seconds of this century and the next.
bool plausibleTime(std::int64_t t) { return t > 946684800 && t < 7258118400; }

// A member that is there must be in form; one that is not there is nothing.
enum class Has { No, Yes, Bad };

Has number(const ForecastValue& parent, std::string_view name, std::string& text) {
  const ForecastValue* v = parent.member(name);
  if (!v) return Has::No;
  if (v->kind != ForecastValue::Kind::Number) return Has::Bad;
  text = v->text;
  return Has::Yes;
}

std::optional<std::string> oneLine(const ForecastValue* v) {
  if (!v || v->kind != ForecastValue::Kind::String) return std::nullopt;
  std::string text = v->text;
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

std::optional<HourForecast> readHour(const ForecastValue& item) {
  if (!item.isObject()) return std::nullopt;
  HourForecast h;
  std::string text;
  if (number(item, "time", text) != Has::Yes) return std::nullopt;
  auto time = wholeNumber(text);
  if (!time || !plausibleTime(*time)) return std::nullopt;
  h.time = *time;
  if (number(item, "temp", text) != Has::Yes) return std::nullopt;
  auto temp = wholeNumber(text);
  if (!temp || !plausibleTemperature(*temp)) return std::nullopt;
  h.temperature = static_cast<int>(*temp);
  auto weather = oneLine(item.member("weather"));
  if (!weather || weather->empty()) return std::nullopt;
  h.weather = *weather;
  if (const ForecastValue* code = item.member("code")) {
    auto c = oneLine(code);
    // A code is a short token; the cache's comma-separated line must hold it.
    if (!c || c->size() > 8 || c->find(',') != std::string::npos) return std::nullopt;
    h.code = *c;
  }
  switch (number(item, "pop", text)) {
    case Has::Bad:
      return std::nullopt;
    case Has::Yes: {
      auto pop = wholeNumber(text);
      if (!pop || *pop < 0 || *pop > 100) return std::nullopt;
      h.pop = static_cast<int>(*pop);
      break;
    }
    case Has::No:
      break;
  }
  switch (number(item, "precip", text)) {
    case Has::Bad:
      return std::nullopt;
    case Has::Yes:
      if (!(h.mm = millimetres(text))) return std::nullopt;
      break;
    case Has::No:
      break;
  }
  return h;
}

// Whole hours, ascending, one apart at most by the hour (an hour the
// provider skipped would bend the curve through a time it never had).
bool hoursInForm(const std::vector<HourForecast>& hours) {
  for (std::size_t i = 0; i < hours.size(); ++i) {
    if (hours[i].time % 3600 != 0) return false;
    if (i > 0 && hours[i].time - hours[i - 1].time != 3600) return false;
  }
  return true;
}

std::vector<HourForecast> readHourly(const ForecastValue& forecast) {
  const ForecastValue* list = forecast.member("hourly");
  if (!list || list->kind != ForecastValue::Kind::Array) return {};
  std::vector<HourForecast> hours;
  for (const ForecastValue& item : list->children) {
    if (static_cast<int>(hours.size()) == kMaxHours) break;
    auto h = readHour(item);
    if (!h) return {};
    hours.push_back(std::move(*h));
  }
  return hoursInForm(hours) ? hours : std::vector<HourForecast>{};
}

bool minutesInForm(const MinutePrecipitation& m) {
  return plausibleTime(m.start) && m.step >= 60 && m.step <= 3600 && !m.mm.empty() &&
         m.mm.size() == m.snow.size() && m.step * std::ssize(m.mm) <= 2 * 3600;
}

std::optional<MinutePrecipitation> readMinutely(const ForecastValue& forecast) {
  const ForecastValue* block = forecast.member("minutely");
  if (!block || !block->isObject()) return std::nullopt;
  MinutePrecipitation m;
  std::string text;
  if (number(*block, "time", text) != Has::Yes) return std::nullopt;
  auto start = wholeNumber(text);
  if (number(*block, "step", text) != Has::Yes) return std::nullopt;
  auto step = wholeNumber(text);
  if (!start || !step || *step < 60 || *step > 3600) return std::nullopt;
  m.start = *start;
  m.step = static_cast<int>(*step);
  if (const ForecastValue* summary = block->member("summary")) {
    auto s = oneLine(summary);
    if (!s) return std::nullopt;
    m.summary = *s;
  }
  const ForecastValue* steps = block->member("steps");
  if (!steps || steps->kind != ForecastValue::Kind::Array) return std::nullopt;
  for (const ForecastValue& item : steps->children) {
    if (!item.isObject() || std::ssize(m.mm) == kMaxMinuteSteps) return std::nullopt;
    if (number(item, "precip", text) != Has::Yes) return std::nullopt;
    auto mm = millimetres(text);
    auto kind = oneLine(item.member("kind"));
    if (!mm || !kind || (*kind != "rain" && *kind != "snow")) return std::nullopt;
    m.mm.push_back(*mm);
    m.snow.push_back(*kind == "snow");
  }
  return minutesInForm(m) ? std::optional(std::move(m)) : std::nullopt;
}

std::string millimetreText(float mm) {
  // Hundredths, the nearest (ties to even, as a correctly rounded "%.2f"),
  // in whole numbers: amounts are 0 to 1000 mm.
  if (!std::isfinite(mm) || mm <= 0) return "0";
  const double exact = static_cast<double>(mm) * 100;
  auto hundredths = static_cast<std::int64_t>(exact);  // truncated
  const double rest = exact - static_cast<double>(hundredths);
  if (rest > 0.5 || (rest == 0.5 && hundredths % 2 == 1)) ++hundredths;
  std::string fraction = std::to_string(hundredths % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  std::string text = std::to_string(hundredths / 100) + "." + fraction;
  // 0.50 -> 0.5, 2.00 -> 2
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::vector<std::string_view> splitCommas(std::string_view text, std::size_t maxFields) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < maxFields) {
    auto comma = text.find(',');
    if (comma == std::string_view::npos) break;
    fields.push_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  fields.push_back(text);
  return fields;
}

std::optional<HourForecast> parseHourLine(std::string_view line) {
  // time,temperature,pop,mm,code,weather: the weather last, whatever it holds.
  auto f = splitCommas(line, 6);
  if (f.size() != 6) return std::nullopt;
  HourForecast h;
  auto time = wholeNumber(f[0]);
  auto temp = wholeNumber(f[1]);
  if (!time || !plausibleTime(*time) || !temp || !plausibleTemperature(*temp) || f[5].empty())
    return std::nullopt;
  h.time = *time;
  h.temperature = static_cast<int>(*temp);
  if (!f[2].empty()) {
    auto pop = wholeNumber(f[2]);
    if (!pop || *pop < 0 || *pop > 100) return std::nullopt;
    h.pop = static_cast<int>(*pop);
  }
  if (!f[3].empty() && !(h.mm = millimetres(f[3]))) return std::nullopt;
  h.code = std::string(f[4]);
  h.weather = std::string(f[5]);
  return h;
}

}  // namespace

NextHours readNextHours(const ForecastValue& forecast) {
  NextHours next;
  if (!forecast.isObject()) return next;
  next.hourly = readHourly(forecast);
  next.minutely = readMinutely(forecast);
  return next;
}

std::string nextHoursPath(std::string_view dataFolder) {
  return std::string(dataFolder) + "NextHours.ini";
}

std::string nextHoursText(const NextHours& next) {
  std::string text;
  auto line = [&](std::string_view key, std::string_view value) {
    text.append(key).append("=").append(value).append("\r\n");
  };
  if (!next.hourly.empty()) {
    text += "[HOURLY]\r\n";
    line("count", std::to_string(next.hourly.size()));
    int n = 0;
    for (const HourForecast& h : next.hourly) {
      std::string value = std::to_string(h.time) + "," + std::to_string(h.temperature) + "," +
                          (h.pop ? std::to_string(*h.pop) : "") + "," +
                          (h.mm ? millimetreText(*h.mm) : "") + "," + h.code + "," + h.weather;
      line("h" + std::to_string(++n), value);
    }
  }
  if (next.minutely) {
    const MinutePrecipitation& m = *next.minutely;
    text += "[MINUTELY]\r\n";
    line("time", std::to_string(m.start));
    line("step", std::to_string(m.step));
    line("summary", m.summary);
    std::string mm, kind;
    for (std::size_t i = 0; i < m.mm.size(); ++i) {
      if (i) mm += ",";
      mm += millimetreText(m.mm[i]);
      kind += m.snow[i] ? 's' : 'r';
    }
    line("mm", mm);
    line("kind", kind);
  }
  return text;
}

NextHours parseNextHoursText(std::string_view text) {
  NextHours next;
  auto value = [&](std::string_view section, std::string_view key) {
    return core::ini::findValue(text, section, key).value_or("");
  };
  if (auto count = wholeNumber(value(kHourly, "count"));
      count && *count > 0 && *count <= kMaxHours) {
    std::vector<HourForecast> hours;
    for (int n = 1; n <= *count; ++n) {
      auto h = parseHourLine(value(kHourly, "h" + std::to_string(n)));
      if (!h) {
        hours.clear();
        break;
      }
      hours.push_back(std::move(*h));
    }
    if (hoursInForm(hours)) next.hourly = std::move(hours);
  }
  auto start = wholeNumber(value(kMinutely, "time"));
  auto step = wholeNumber(value(kMinutely, "step"));
  if (start && step && *step >= 60 && *step <= 3600) {
    MinutePrecipitation m;
    m.start = *start;
    m.step = static_cast<int>(*step);
    m.summary = value(kMinutely, "summary");
    const std::string kinds = value(kMinutely, "kind");
    bool good = true;
    const std::string amounts = value(kMinutely, "mm");
    for (std::string_view field : splitCommas(amounts, kMaxMinuteSteps + 1)) {
      auto mm = millimetres(field);
      if (!mm) {
        good = false;
        break;
      }
      m.mm.push_back(*mm);
    }
    for (char k : kinds) {
      if (k != 'r' && k != 's') good = false;
      m.snow.push_back(k == 's');
    }
    if (good && minutesInForm(m)) next.minutely = std::move(m);
  }
  return next;
}

void StoreNextHours(const NextHours& next, std::string_view dataFolder) {
  const std::string path = nextHoursPath(dataFolder);
  // An older gateway sends neither part: its widgets' folders stay as they were.
  if (next.empty() && !platform::fs::fileExists(path)) return;
  std::string reason;
  if (!platform::fs::replaceFile(path, nextHoursText(next), &reason))
    throw core::Error(core::format("Unable to write to %s", path) + ": " + reason);
}

NextHours loadNextHours(std::string_view dataFolder) {
  auto bytes = platform::fs::readFile(nextHoursPath(dataFolder));
  if (!bytes) return {};
  return parseNextHoursText(*bytes);
}

}  // namespace tw::weather
