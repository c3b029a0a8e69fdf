// Open-Meteo's next hours, both from its forecast API with Unix times:
// hourly=temperature_2m,weather_code,precipitation_probability,precipitation
// with forecast_hours=24, and minutely_15=precipitation,snowfall with
// forecast_minutely_15=8 (two hours). Each variable is a list beside the
// list of times; a value the model has not (yet) is null.

#include <cmath>
#include <cstdio>

#include "gateway/ExtrasSource.h"
#include "gateway/NextHours.h"
#include "gateway/ProviderJson.h"
#include "gateway/UpstreamError.h"
#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace pj = provider_json;

namespace open_meteo_hours {

// As both mappers call this first, an error report wins over complaints about units or missing
// series. The result refers into doc, which the mappers hold as a local until they return.
const nlohmann::json& block(const nlohmann::json& doc, const char* name) {
  if (auto error = doc.find("error"); error != doc.end() && *error == true)
    throw UpstreamError(UpstreamError::Kind::HttpError,
                        "error: " + doc.value("reason", std::string("unknown")));
  const nlohmann::json& b = pj::member(doc, name);
  if (!b.is_object()) pj::garbage(std::string(name) + " is no object");
  return b;
}

// The unit Open-Meteo states for a variable, when it states one, must be `unit`.
void checkUnit(const nlohmann::json& doc, const char* units, const char* name,
               std::string_view unit) {
  // Silence passes at both levels: no units object, or no entry for this variable. An entry that
  // is there must be a text equal to the expected unit, so null is refused.
  auto u = doc.find(units);
  if (u == doc.end() || !u->is_object()) return;
  auto it = u->find(name);
  if (it != u->end() && (!it->is_string() || *it != unit))
    pj::garbage(std::string(name) + " is not in " + std::string(unit));
}

// The list returned is never empty and strictly ascending, so a repeated time is refused as well.
// mapOpenMeteoMinutely relies on this when it reads times[0], and hourlyFromMember demands the
// same order when the hours are read back.
std::vector<std::int64_t> times(const nlohmann::json& b) {
  const nlohmann::json& list = pj::member(b, "time");
  if (!list.is_array() || list.empty()) pj::garbage("time is no list");
  std::vector<std::int64_t> out;
  for (const nlohmann::json& t : list) {
    // Asked for with timeformat=unixtime; a local text would need the zone guessed.
    if (!t.is_number_integer()) pj::garbage("a time is no Unix time");
    std::int64_t v = t.get<std::int64_t>();
    if (!out.empty() && v <= out.back()) pj::garbage("the times are out of order");
    out.push_back(v);
  }
  return out;
}

// Equal length is what ties the series together: index i means the same time in each list. It also
// keeps the lookups in at() within bounds.
const nlohmann::json& values(const nlohmann::json& b, const char* name, std::size_t count) {
  const nlohmann::json& list = pj::member(b, name);
  if (!list.is_array() || list.size() != count) pj::garbage(std::string(name) + " is no series");
  return list;
}

// A value of a series: nothing for null, Garbage for anything but a number.
std::optional<double> at(const nlohmann::json& list, std::size_t i, const char* name) {
  // Indexing a const JSON array is unchecked, so i must be below the count that values() has
  // confirmed.
  const nlohmann::json& v = list[i];
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) pj::garbage(std::string(name) + " holds no number");
  double x = v.get<double>();
  if (!std::isfinite(x)) pj::garbage(std::string("bad ") + name);
  return x;
}

}  // namespace open_meteo_hours

HourlyForecast mapOpenMeteoHourly(std::string_view body) {
  namespace om = open_meteo_hours;
  return pj::wrongTypesAreGarbage([&] {
    nlohmann::json doc = pj::parseObject(body);
    const nlohmann::json& b = om::block(doc, "hourly");
    om::checkUnit(doc, "hourly_units", "temperature_2m", "°C");
    om::checkUnit(doc, "hourly_units", "precipitation", "mm");
    std::vector<std::int64_t> times = om::times(b);
    const nlohmann::json& temps = om::values(b, "temperature_2m", times.size());
    const nlohmann::json& codes = om::values(b, "weather_code", times.size());
    const nlohmann::json& pops = om::values(b, "precipitation_probability", times.size());
    const nlohmann::json& amounts = om::values(b, "precipitation", times.size());
    HourlyForecast forecast;
    // At most 24 hours are kept, however long the answer is; hourlyFromMember refuses a longer
    // list.
    for (std::size_t i = 0; i < times.size() && forecast.hours.size() < kMaxHours; ++i) {
      auto temp = om::at(temps, i, "temperature_2m");
      auto code = om::at(codes, i, "weather_code");
      // The model's run ends: the hours after it are not known, not dry.
      if (!temp || !code) break;
      HourForecast h;
      h.time = times[i];
      h.temperature = pj::temperature(*temp, "temperature_2m");
      // The code arrives as a double from at(), so wholeness is tested on the value: 61.0 passes
      // and 61.5 is refused.
      if (*code != std::floor(*code)) pj::garbage("weather_code is no whole number");
      auto text = wmoWeatherText(static_cast<int>(*code));
      if (!text) pj::garbage("unknown weather code");
      h.weather = std::string(*text);
      // The WMO code is no QWeather picture code: none is passed on.
      if (auto pop = om::at(pops, i, "precipitation_probability")) {
        // The range is checked before rounding, so the result stays within 0 to 100. A chance of
        // 29.5 becomes 30, which is enough for precipitationLikely. Null leaves the member out of
        // the hour.
        if (*pop < 0 || *pop > 100) pj::garbage("bad precipitation_probability");
        h.pop = static_cast<int>(std::lround(*pop));
      }
      if (auto mm = om::at(amounts, i, "precipitation")) {
        // The bound lies inside the 1000 mm that storedMm accepts, so an amount let in here can
        // also be read back.
        if (*mm < 0 || *mm > 500) pj::garbage("bad precipitation");
        h.precip = *mm;
      }
      forecast.hours.push_back(std::move(h));
    }
    // Reached when the very first hour lacks a temperature or a code; an empty forecast is never
    // returned.
    if (forecast.hours.empty()) pj::garbage("no hour with a temperature and a weather code");
    return forecast;
  });
}

MinutePrecip mapOpenMeteoMinutely(std::string_view body) {
  namespace om = open_meteo_hours;
  return pj::wrongTypesAreGarbage([&] {
    nlohmann::json doc = pj::parseObject(body);
    const nlohmann::json& b = om::block(doc, "minutely_15");
    om::checkUnit(doc, "minutely_15_units", "precipitation", "mm");
    om::checkUnit(doc, "minutely_15_units", "snowfall", "cm");
    std::vector<std::int64_t> times = om::times(b);
    const nlohmann::json& amounts = om::values(b, "precipitation", times.size());
    const nlohmann::json& snow = om::values(b, "snowfall", times.size());
    MinutePrecip m;
    m.start = times[0];
    m.step = 900;
    for (std::size_t i = 0; i < times.size(); ++i) {
      // With 900-second steps, i = 8 gives 7200 and ends the loop, so at most eight steps are
      // kept.
      if (static_cast<std::int64_t>(i) * m.step >= kMinuteSpan) break;
      // Steps carry no time of their own; readers work it out from start, step and index. The
      // fourth step must therefore lie exactly 2700 seconds after the first.
      if (times[i] != m.start + static_cast<std::int64_t>(i) * m.step)
        pj::garbage("the steps are not 15 minutes apart");
      auto mm = om::at(amounts, i, "precipitation");
      // A missing amount ends the list instead of being skipped, since a gap would move the later
      // steps 15 minutes early.
      if (!mm) break;
      if (*mm < 0 || *mm > 200) pj::garbage("bad precipitation");
      auto cm = om::at(snow, i, "snowfall");
      // Snowfall only decides the kind; the amount stays the precipitation in millimetres. A
      // missing or zero snowfall makes the step rain.
      if (cm && *cm < 0) pj::garbage("bad snowfall");
      m.steps.push_back({*mm, cm && *cm > 0 ? PrecipKind::Snow : PrecipKind::Rain});
    }
    // Dry steps count as steps, so eight zeros pass; this catches only a first amount that is
    // null.
    if (m.steps.empty()) pj::garbage("no step with precipitation");
    // Two dry steps followed by a single one of 0.3 mm rain start after 2 * 900 / 60 = 30 minutes
    // at 1.2 mm/h, which gives "30分钟后有小雨".
    m.summary = minuteSummary(m.steps, m.step);
    return m;
  });
}

namespace open_meteo_hours {

std::string query(const CityRow& city) {
  char text[96];
  std::snprintf(text, sizeof text, "latitude=%.4f&longitude=%.4f", city.latitude, city.longitude);
  return text;
}

// Runs before the mapper, so a refused request is reported by its status, and a 429 keeps the wait
// the server asked for.
void checkStatus(const FetchResult& r) {
  // Over a minute's, an hour's or a day's requests: a pause, never the account's stop.
  if (r.status == 429)
    throw UpstreamError(UpstreamError::Kind::RateLimited, "status 429", r.retryAfter);
  if (r.status < 200 || r.status > 299)
    throw UpstreamError(UpstreamError::Kind::HttpError, "status " + std::to_string(r.status));
}

}  // namespace open_meteo_hours

// The 24 hours match kMaxHours. No unit is requested, so the mapper depends on the defaults, °C
// and mm, and checks them where the answer states them.
std::string OpenMeteoExtras::hourlyUrl(const CityRow& city) const {
  return base_ + "/v1/forecast?" + open_meteo_hours::query(city) +
         "&hourly=temperature_2m,weather_code,precipitation_probability,precipitation"
         "&forecast_hours=24&timezone=Asia%2FShanghai&timeformat=unixtime";
}

// Eight steps of 15 minutes fill kMinuteSpan exactly. Both variables are needed, as the mapper
// refuses an answer that lacks either series.
std::string OpenMeteoExtras::minutelyUrl(const CityRow& city) const {
  return base_ + "/v1/forecast?" + open_meteo_hours::query(city) +
         "&minutely_15=precipitation,snowfall&forecast_minutely_15=8"
         "&timezone=Asia%2FShanghai&timeformat=unixtime";
}

// The second argument is unused: the request names no start time, and passed hours are dropped
// later by hourlyMember.
HourlyForecast OpenMeteoExtras::hourly(const CityRow& city, std::int64_t) {
  return gate().request(Endpoint::Hourly, hourlyUrl(city), {}, limits_, [](FetchResult r) {
    open_meteo_hours::checkStatus(r);
    return mapOpenMeteoHourly(r.body);
  });
}

// Errors thrown in the callback leave through the gate's request call, as does the mapped result.
MinutePrecip OpenMeteoExtras::minutely(const CityRow& city, std::int64_t) {
  return gate().request(Endpoint::Minutely, minutelyUrl(city), {}, limits_, [](FetchResult r) {
    open_meteo_hours::checkStatus(r);
    return mapOpenMeteoMinutely(r.body);
  });
}

}  // namespace tw::gateway
