/*
 * Fetches a city's daily forecast from Open-Meteo and turns the JSON into day entries with Chinese
 * weather, wind and dressing texts. The request asks for daily values and hourly weather codes
 * together; the status is checked first, then the body is mapped. Hourly codes are gathered into
 * one list, from which each day picks its daytime and its night, falling back on the daily code
 * when too few hours are known. A bad value in a day that is kept rejects the whole answer, so no
 * partial forecast is returned.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "gateway/KeptLimits.h"
#include "gateway/Provider.h"
#include "gateway/ProviderJson.h"
#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace pj = provider_json;

namespace {

// All daily series must be as long as the list of dates, because one index reads them all.
const nlohmann::json& series(const nlohmann::json& block, const char* name, std::size_t size) {
  const nlohmann::json& values = pj::member(block, name);
  if (!values.is_array() || values.size() != size)
    pj::garbage(std::string(name) + " has the wrong length");
  return values;
}

// Null is no number either, so a missing wind value rejects the forecast instead of reading as
// zero.
double number(const nlohmann::json& value, const char* what) {
  if (!value.is_number()) pj::garbage(std::string(what) + " is no number");
  double n = value.get<double>();
  if (!std::isfinite(n)) pj::garbage(std::string(what) + " is no number");
  return n;
}

// Read at the JSON number's own width: narrowing first would wrap
// 4294967299 into 3 (阴), a code the answer never held.
int weatherCode(const nlohmann::json& value) {
  // The parser stores whole numbers from zero up as unsigned and negative ones as signed, so each
  // is read in its own type. The range test precedes the cast to int: 4294967299 is refused as
  // above 99.
  if (value.is_number_unsigned()) {
    auto code = value.get<std::uint64_t>();
    if (code > 99 || !wmoWeatherText(static_cast<int>(code)))
      pj::garbage("unknown weather code " + std::to_string(code));
    return static_cast<int>(code);
  }
  if (!value.is_number_integer()) pj::garbage("a weather code is no whole number");
  auto code = value.get<std::int64_t>();
  if (code < 0 || code > 99 || !wmoWeatherText(static_cast<int>(code)))
    pj::garbage("unknown weather code " + std::to_string(code));
  return static_cast<int>(code);
}

// Hourly codes by local date and hour ("2025-06-01T08:00", local because the
// request names the time zone). Absent or broken hourly data leaves the daily
// code to stand for both halves of the day.
struct Hour {
  core::Date date;
  int hour;
  int code;
};

// Only a missing hourly block, or one that is no object, gives an empty list. Inside a block, a
// wrong length or a malformed hour throws and rejects the forecast.
std::vector<Hour> hourlyCodes(const nlohmann::json& doc) {
  std::vector<Hour> hours;
  auto hourly = doc.find("hourly");
  if (hourly == doc.end() || !hourly->is_object()) return hours;
  const nlohmann::json& times = pj::member(*hourly, "time");
  if (!times.is_array()) pj::garbage("hourly time is no list");
  const nlohmann::json& codes = series(*hourly, "weather_code", times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (!times[i].is_string()) pj::garbage("an hour is no text");
    const std::string& t = times[i].get_ref<const std::string&>();
    // The length is tested first so that the fixed positions can be read: in "2025-06-01T08:00"
    // the T is at 10, the hour at 11 and 12, the colon at 13.
    if (t.size() != 16 || t[10] != 'T' || t[13] != ':') pj::garbage("bad hour " + t);
    core::Date date = pj::isoDate(t.substr(0, 10));
    if (t[11] < '0' || t[11] > '2' || t[12] < '0' || t[12] > '9') pj::garbage("bad hour " + t);
    int hour = (t[11] - '0') * 10 + (t[12] - '0');
    if (codes[i].is_null()) continue;  // the model's horizon ends inside the last day
    hours.push_back({date, hour, weatherCode(codes[i])});
  }
  return hours;
}

// Leaves the JSON library's own exceptions to mapOpenMeteo, which is the one to call.
Forecast mapOpenMeteoUnchecked(std::string_view body) {
  nlohmann::json doc = pj::parseObject(body);
  if (auto error = doc.find("error"); error != doc.end() && *error == true)
    throw UpstreamError(UpstreamError::Kind::HttpError,
                        "error: " + doc.value("reason", std::string("unknown")));
  // Units are checked only where stated. Wind in km/h would otherwise pass as m/s and give far too
  // high a force.
  if (auto units = doc.find("daily_units"); units != doc.end() && units->is_object()) {
    if (units->value("wind_speed_10m_max", std::string("m/s")) != "m/s")
      pj::garbage("wind speed is not in m/s");
    if (units->value("temperature_2m_max", std::string("°C")) != "°C")
      pj::garbage("temperature is not in °C");
  }
  const nlohmann::json& daily = pj::member(doc, "daily");
  if (!daily.is_object()) pj::garbage("daily is no object");
  const nlohmann::json& time = pj::member(daily, "time");
  if (!time.is_array() || time.size() < static_cast<std::size_t>(kDocumentDays))
    pj::garbage("daily holds fewer than four days");
  std::size_t n = time.size();
  const nlohmann::json& codes = series(daily, "weather_code", n);
  const nlohmann::json& highs = series(daily, "temperature_2m_max", n);
  const nlohmann::json& lows = series(daily, "temperature_2m_min", n);
  const nlohmann::json& speeds = series(daily, "wind_speed_10m_max", n);
  const nlohmann::json& directions = series(daily, "wind_direction_10m_dominant", n);
  std::vector<Hour> hours = hourlyCodes(doc);

  Forecast forecast;
  // What a document can show; a longer answer costs no memory beyond it.
  for (std::size_t i = 0; i < std::min(n, kMaxKeptDays); ++i) {
    DayForecast day;
    day.date = pj::isoDate(time[i]);
    // Each date must be the day after the one before: 1 June followed by 3 June, or by 1 June
    // again, is refused.
    if (!forecast.days.empty() && day.date != core::addDays(forecast.days.back().date, 1))
      pj::garbage("the days are not consecutive");
    // Read even when the hourly codes will decide, so an unknown or null daily code rejects the
    // forecast in either case.
    int dailyCode = weatherCode(codes[i]);
    day.high = pj::temperature(highs[i], "temperature_2m_max");
    day.low = pj::temperature(lows[i], "temperature_2m_min");
    if (day.low > day.high) pj::garbage("the minimum lies above the maximum");
    double speed = number(speeds[i], "wind_speed_10m_max");
    if (speed < 0 || speed > 150) pj::garbage("bad wind speed");
    day.force = windForceText(beaufortNumber(speed));
    day.wind = windDirectionText(number(directions[i], "wind_direction_10m_dominant"));

    // Day: 08:00 to 19:00; night: 20:00 to 07:00 of the next morning.
    std::vector<int> dayCodes, nightCodes;
    core::Date next = core::addDays(day.date, 1);
    for (const Hour& h : hours) {
      if (h.date == day.date && h.hour >= 8 && h.hour < 20) dayCodes.push_back(h.code);
      // The night of 1 June takes four hours of that day and eight of 2 June. Hours before 08:00
      // on the first day belong to no night in the list.
      if ((h.date == day.date && h.hour >= 20) || (h.date == next && h.hour < 8))
        nightCodes.push_back(h.code);
    }
    // Six codes are half of the twelve hours. The last day of an answer has no following morning,
    // so its night holds at most four codes and repeats the day's weather.
    int dayCode = dayCodes.size() >= 6 ? dominantWmoCode(dayCodes) : dailyCode;
    int nightCode = nightCodes.size() >= 6 ? dominantWmoCode(nightCodes) : dayCode;
    // weatherCode admits only codes that have a text, so the lookups can be dereferenced as long
    // as dominantWmoCode gives back one of the codes it was passed.
    day.weather = dayNightText(*wmoWeatherText(dayCode), *wmoWeatherText(nightCode));

    Dressing dressing = dressingFor(day.high, day.low);
    day.dressTitle = dressing.title;
    day.dressText = dressing.text;
    forecast.days.push_back(std::move(day));
  }
  return forecast;
}

}  // namespace

// Only the JSON library's exceptions are translated; an UpstreamError thrown inside keeps its kind
// and message.
Forecast mapOpenMeteo(std::string_view body) {
  try {
    return mapOpenMeteoUnchecked(body);
  } catch (const nlohmann::json::exception&) {
    throw UpstreamError(UpstreamError::Kind::Garbage, "a member has the wrong type");
  }
}

// Trailing slashes go because forecastUrl appends a path that begins with one.
OpenMeteoProvider::OpenMeteoProvider(std::string base, FetchLimits limits)
    : base_(std::move(base)), limits_(limits) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

// The wind unit must be asked for, since the service defaults to km/h and the mapper accepts m/s.
// The time zone decides which hours count as day and night.
std::string OpenMeteoProvider::forecastUrl(const CityRow& city) const {
  char where[96];
  std::snprintf(where, sizeof where, "latitude=%.4f&longitude=%.4f", city.latitude, city.longitude);
  // Five days, so a forecast fetched late in the evening still covers the
  // next day's document; local (Beijing) dates and hours.
  return base_ + "/v1/forecast?" + where +
         "&daily=weather_code,temperature_2m_max,temperature_2m_min,wind_speed_10m_max,"
         "wind_direction_10m_dominant&hourly=weather_code&wind_speed_unit=ms"
         "&timezone=Asia%2FShanghai&forecast_days=5";
}

// The callback checks the status before mapping, so the body of a failed request is never parsed
// as a forecast.
Forecast OpenMeteoProvider::fetch(const CityRow& city) {
  return get(Endpoint::Forecast, forecastUrl(city), {}, limits_, [](FetchResult r) {
    // Over a minute's, an hour's or a day's requests: a pause, never the account's stop.
    if (r.status == 429)
      throw UpstreamError(UpstreamError::Kind::RateLimited, "status 429", r.retryAfter);
    if (r.status < 200 || r.status > 299)
      throw UpstreamError(UpstreamError::Kind::HttpError, "status " + std::to_string(r.status));
    return mapOpenMeteo(r.body);
  });
}

}  // namespace tw::gateway
