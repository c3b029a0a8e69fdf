// QWeather's next hours: the 24-hour forecast (/v7/weather/24h?location=ID)
// and the minute-level precipitation of the next two hours
// (/v7/minutely/5m?location=LON,LAT). Both are the older form of its API:
// "code" "200" when all is well, every number written as text.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "gateway/Extras.h"
#include "gateway/ExtrasSource.h"
#include "gateway/KeptLimits.h"
#include "gateway/NextHours.h"
#include "gateway/Provider.h"
#include "gateway/ProviderJson.h"
#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace pj = provider_json;

namespace qweather_hours {

// Looks for the error object before "code", since an answer in that form need not carry a code and
// would otherwise be reported as Garbage. An error without a status counts as 0 and becomes an
// HttpError.
void checkCode(const nlohmann::json& doc) {
  if (auto error = doc.find("error"); error != doc.end() && error->is_object()) {
    int status = error->value("status", 0);
    if (status == 402 || status == 403)
      throw UpstreamError(UpstreamError::Kind::Quota,
                          "refused with status " + std::to_string(status));
    throw UpstreamError(UpstreamError::Kind::HttpError, "error status " + std::to_string(status));
  }
  const nlohmann::json& code = pj::member(doc, "code");
  if (!code.is_string()) pj::garbage("code is no text");
  const std::string& c = code.get_ref<const std::string&>();
  // Compared as text: a bare number 200 was already refused above.
  if (c == "200") return;
  if (c == "402" || c == "403")
    throw UpstreamError(UpstreamError::Kind::Quota, "refused with code " + c);
  // 204: the place has no such data (minute data outside mainland China).
  throw UpstreamError(UpstreamError::Kind::HttpError, "answered with code " + c);
}

// Reads a required time. Both mappers compare the results to check the order and spacing of the
// entries, so a time that cannot be read has to fail here and not turn into 0.
std::int64_t time(const nlohmann::json& object, const char* name) {
  const nlohmann::json& value = pj::member(object, name);
  if (!value.is_string()) pj::garbage(std::string(name) + " is no text");
  auto t = parseIsoTime(value.get_ref<const std::string&>());
  if (!t) pj::garbage(std::string("bad ") + name);
  return *t;
}

// A number QWeather writes as text ("0.0"), or as a number: nothing when it
// is missing, null or empty (the documented "may be empty"); Garbage when it
// is something else.
std::optional<double> decimal(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  double value = 0;
  if (it->is_number()) {
    value = it->get<double>();
  } else if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    // The whole text must be a number: "12mm", " 1" and "+1" are refused, as is one too large for
    // a double. from_chars ignores the locale, so the point is the decimal sign on every machine.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) pj::garbage(std::string("bad ") + name);
  } else {
    pj::garbage(std::string(name) + " is no number");
  }
  // Needed for texts too, since from_chars accepts "nan" and "inf".
  if (!std::isfinite(value)) pj::garbage(std::string("bad ") + name);
  return value;
}

// Millimetres: none below zero, none beyond any rain ever measured in the span.
std::optional<double> millimetres(const nlohmann::json& object, const char* name, double most) {
  // A missing amount is passed on as nothing, and the caller decides: the hourly forecast keeps
  // the hour without it, the minute data refuses the step.
  auto mm = decimal(object, name);
  if (mm && (*mm < 0 || *mm > most)) pj::garbage(std::string("bad ") + name);
  return mm;
}

// The picture code: QWeather's are three or four digits. Anything else is
// not passed on (the widget draws by the weather text in any case).
std::string iconCode(const nlohmann::json& hour) {
  auto it = hour.find("icon");
  if (it == hour.end() || !it->is_string()) return {};
  const std::string& s = it->get_ref<const std::string&>();
  // "100" and "1001" pass; "99", "10000" and "10a" give an empty code, which does not fail the
  // hour.
  bool digits = s.size() >= 3 && s.size() <= 4 &&
                std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits ? s : std::string();
}

}  // namespace qweather_hours

// Time, temperature and text are required of each hour it keeps; icon, chance of rain and amount
// may be missing. One bad hour among those read fails the whole forecast.
HourlyForecast mapQWeatherHourly(std::string_view body) {
  namespace q = qweather_hours;
  return pj::wrongTypesAreGarbage([&] {
    nlohmann::json doc = pj::parseObject(body);
    q::checkCode(doc);
    const nlohmann::json& hourly = pj::member(doc, "hourly");
    if (!hourly.is_array() || hourly.empty()) pj::garbage("hourly is no list of hours");
    HourlyForecast forecast;
    for (const nlohmann::json& hour : hourly) {
      // Leaves before the checks, so entries past the limit are neither stored nor able to fail
      // the answer.
      if (forecast.hours.size() == kMaxHours) break;
      if (!hour.is_object()) pj::garbage("an hour is no object");
      HourForecast h;
      h.time = q::time(hour, "fxTime");
      // Times must rise strictly, so a repeated hour is refused as well; a gap between hours is
      // accepted.
      if (!forecast.hours.empty() && h.time <= forecast.hours.back().time)
        pj::garbage("the hours are out of order");
      h.temperature = pj::temperature(pj::member(hour, "temp"), "temp");
      h.weather = clipText(normaliseWeatherText(pj::text(hour, "text")), kMaxKeptName);
      h.code = q::iconCode(hour);
      // Without a value h.pop stays as it was constructed, so unknown is not overwritten with 0. A
      // fraction is rounded: "7.5" becomes 8.
      if (auto pop = q::decimal(hour, "pop")) {
        if (*pop < 0 || *pop > 100) pj::garbage("bad pop");
        h.pop = static_cast<int>(std::lround(*pop));
      }
      h.precip = q::millimetres(hour, "precip", 500);
      forecast.hours.push_back(std::move(h));
    }
    return forecast;
  });
}

// The result holds a start, one step length and a row of amounts without times. An entry's place
// in the row is its time, so the steps must be even and without holes.
MinutePrecip mapQWeatherMinutely(std::string_view body) {
  namespace q = qweather_hours;
  return pj::wrongTypesAreGarbage([&] {
    nlohmann::json doc = pj::parseObject(body);
    q::checkCode(doc);
    const nlohmann::json& steps = pj::member(doc, "minutely");
    if (!steps.is_array() || steps.empty()) pj::garbage("minutely is no list of steps");
    MinutePrecip m;
    std::int64_t previous = 0;
    for (const nlohmann::json& s : steps) {
      if (!s.is_object()) pj::garbage("a step is no object");
      std::int64_t t = q::time(s, "fxTime");
      if (m.steps.empty()) {
        m.start = t;
      } else {
        std::int64_t step = t - previous;
        // The second entry sets the step length for all later ones. The clamp keeps the int cast
        // in range and still lets bad gaps fail below: -300 becomes 0 and 3700 becomes 3601, and
        // neither equals the real gap.
        if (m.steps.size() == 1) m.step = static_cast<int>(std::clamp<std::int64_t>(step, 0, 3601));
        // Times 10:00, 10:05 and 10:10 give 300 each and pass; 10:16 as the fourth would give 360
        // and fail.
        if (step != m.step || step < 60 || step > 3600) pj::garbage("the steps are uneven");
      }
      previous = t;
      // The product is this entry's offset from the start in seconds: with steps of 300, the
      // twenty-fifth entry lies at 24 * 300 = 7200. The entry that ends the loop has had its
      // spacing checked, but not its amount or type.
      if (static_cast<std::int64_t>(m.steps.size()) * m.step >= kMinuteSpan) break;
      auto mm = q::millimetres(s, "precip", 200);
      // Skipping the step instead would move every later amount to an earlier time.
      if (!mm) pj::garbage("a step has no precip");
      const nlohmann::json& type = pj::member(s, "type");
      // A type that is not a text compares unequal to both words and is refused here too.
      if (type != "rain" && type != "snow") pj::garbage("a step's type is neither rain nor snow");
      m.steps.push_back({*mm, type == "snow" ? PrecipKind::Snow : PrecipKind::Rain});
    }
    // The provider's own sentence when it gives one (one line, GBK-safe).
    if (auto summary = doc.find("summary"); summary != doc.end() && summary->is_string()) {
      std::string s = summary->get<std::string>();
      std::replace(s.begin(), s.end(), '\n', ' ');
      std::replace(s.begin(), s.end(), '\r', ' ');
      m.summary = clipText(gbkSafe(s).value_or(std::string()), kMaxKeptText);
    }
    // Comes last, so it also covers a summary that was blanked because gbkSafe could not deliver
    // it.
    if (m.summary.empty()) m.summary = minuteSummary(m.steps, m.step);
    return m;
  });
}

std::string QWeatherExtras::hourlyUrl(const CityRow& city) const {
  return base_ + "/v7/weather/24h?location=" + std::string(city.providerId) + "&lang=zh&unit=m";
}

std::string QWeatherExtras::minutelyUrl(const CityRow& city) const {
  // Longitude first, two decimals (about a kilometre, the data's own grid).
  char where[48];
  // The reverse of coordinatePath, with a comma, so that helper cannot be used here: 39.904 north,
  // 116.407 east gives "116.41,39.90".
  std::snprintf(where, sizeof where, "%.2f,%.2f", city.longitude, city.latitude);
  return base_ + "/v7/minutely/5m?location=" + where + "&lang=zh";
}

// The time argument is unused because every hour in the answer carries its own time.
HourlyForecast QWeatherExtras::hourly(const CityRow& city, std::int64_t) {
  return gate().request(Endpoint::Hourly, hourlyUrl(city), {"X-QW-Api-Key: " + key_}, limits_,
                        [](FetchResult r) {
                          checkQWeatherStatus(r);
                          return mapQWeatherHourly(r.body);
                        });
}

// Two checks in turn: the HTTP status here, then the body's own "code" inside the mapper, since an
// answer with a good status can still report a failure.
MinutePrecip QWeatherExtras::minutely(const CityRow& city, std::int64_t) {
  return gate().request(Endpoint::Minutely, minutelyUrl(city), {"X-QW-Api-Key: " + key_}, limits_,
                        [](FetchResult r) {
                          checkQWeatherStatus(r);
                          return mapQWeatherMinutely(r.body);
                        });
}

}  // namespace tw::gateway
