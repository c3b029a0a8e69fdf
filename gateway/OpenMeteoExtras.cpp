// Open-Meteo's answers for the parts beside the forecast: the forecast API's
// "current" block and the air-quality API's current concentrations. Open-Meteo
// carries no official warnings for China, so it gives no warnings part.

#include <cmath>
#include <cstdio>

#include "gateway/ChineseAqi.h"
#include "gateway/Extras.h"
#include "gateway/ExtrasSource.h"
#include "gateway/ProviderJson.h"
#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace pj = provider_json;

namespace {

// The error flag is tested before the block is looked for, so an answer that reports its own
// failure throws HttpError with its reason instead of Garbage for a missing member. The reference
// returned lies inside doc, so the caller must keep doc alive while using it.
const nlohmann::json& currentBlock(const nlohmann::json& doc) {
  if (auto error = doc.find("error"); error != doc.end() && *error == true)
    throw UpstreamError(UpstreamError::Kind::HttpError,
                        "error: " + doc.value("reason", std::string("unknown")));
  const nlohmann::json& current = pj::member(doc, "current");
  if (!current.is_object()) pj::garbage("current is no object");
  return current;
}

std::int64_t unixTime(const nlohmann::json& current) {
  const nlohmann::json& time = pj::member(current, "time");
  // Asked for with timeformat=unixtime; a local text would need the zone guessed.
  if (!time.is_number_integer()) pj::garbage("current time is no Unix time");
  return time.get<std::int64_t>();
}

// Four decimals are about eleven metres of latitude. The longest text for valid coordinates is
// under 40 characters, and snprintf would cut a longer one short instead of overrunning the
// buffer.
std::string where(const CityRow& city) {
  char text[96];
  std::snprintf(text, sizeof text, "latitude=%.4f&longitude=%.4f", city.latitude, city.longitude);
  return text;
}

// The escapes are the UTF-8 bytes of the unit. Each hex escape before the g ends there because g
// is no hex digit; a following letter from a to f would be swallowed into it.
bool isMicrogramsPerCubicMetre(const std::string& unit) {
  // The micro sign and the Greek mu both occur in the wild.
  return unit == "\xc2\xb5g/m\xc2\xb3" || unit == "\xce\xbcg/m\xc2\xb3";
}

}  // namespace

Observation mapOpenMeteoCurrent(std::string_view body) {
  return pj::wrongTypesAreGarbage([&] {
    nlohmann::json doc = pj::parseObject(body);
    const nlohmann::json& current = currentBlock(doc);
    if (auto units = doc.find("current_units"); units != doc.end() && units->is_object()) {
      // An answer that states no unit passes, because the fallback is the expected text; only a
      // different stated unit is refused.
      if (units->value("temperature_2m", std::string("°C")) != "°C")
        pj::garbage("temperature is not in °C");
    }
    Observation o;
    o.temperature = pj::temperature(pj::member(current, "temperature_2m"), "temperature_2m");
    const nlohmann::json& code = pj::member(current, "weather_code");
    // The JSON type decides here, so 3 passes while 3.0, which the parser holds as a floating
    // number, is refused.
    if (!code.is_number_integer()) pj::garbage("weather_code is no whole number");
    auto text = wmoWeatherText(code.get<int>());
    if (!text) pj::garbage("unknown weather code " + std::to_string(code.get<int>()));
    o.weather = std::string(*text);
    o.observedAt = unixTime(current);
    return o;
  });
}

AirQuality mapOpenMeteoAir(std::string_view body) {
  return pj::wrongTypesAreGarbage([&] {
    nlohmann::json doc = pj::parseObject(body);
    const nlohmann::json& current = currentBlock(doc);
    // Stays null when the answer states no units, and the unit check in the lambda below is then
    // skipped.
    const nlohmann::json* units = nullptr;
    if (auto u = doc.find("current_units"); u != doc.end() && u->is_object()) units = &*u;
    // A pollutant the model has no value for (null) takes no part; the
    // particles must be there, without them the index would read too clean.
    auto concentration = [&](const char* name, bool required) -> std::optional<double> {
      auto it = current.find(name);
      if (it == current.end() || it->is_null()) {
        if (required) pj::garbage(std::string("no ") + name);
        return std::nullopt;
      }
      if (!it->is_number()) pj::garbage(std::string(name) + " is no number");
      if (units && units->contains(name) &&
          !isMicrogramsPerCubicMetre(units->value(name, std::string())))
        pj::garbage(std::string(name) + " is not in µg/m³");
      double value = it->get<double>();
      // Zero is a valid reading and goes on to the index; only negative or non-finite values are
      // refused.
      if (!std::isfinite(value) || value < 0) pj::garbage(std::string("bad ") + name);
      return value;
    };
    AqiInput input;
    input.pm25 = concentration("pm2_5", true);
    input.pm10 = concentration("pm10", true);
    input.o3 = concentration("ozone", false);
    input.no2 = concentration("nitrogen_dioxide", false);
    input.so2 = concentration("sulphur_dioxide", false);
    // The unit check ran on micrograms, so the conversion comes after it: 850 µg/m³ becomes 0.85
    // mg/m³. A missing value leaves input.co unset.
    if (auto co = concentration("carbon_monoxide", false)) input.co = *co / 1000;  // to mg/m³
    auto aqi = chineseAqi(input);
    if (!aqi) pj::garbage("no index to be had from the concentrations");
    AirQuality air;
    air.aqi = aqi->aqi;
    air.category = aqi->category;
    air.primary = aqi->primary;
    air.observedAt = unixTime(current);
    return air;
  });
}

// Trailing slashes are dropped because the URL builders append paths that start with one. The
// empty test must come first, since back() on an empty string is undefined.
OpenMeteoExtras::OpenMeteoExtras(std::string base, std::string airBase, FetchLimits limits)
    : base_(std::move(base)), airBase_(std::move(airBase)), limits_(limits) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  while (!airBase_.empty() && airBase_.back() == '/') airBase_.pop_back();
}

std::string OpenMeteoExtras::currentUrl(const CityRow& city) const {
  return base_ + "/v1/forecast?" + where(city) +
         "&current=temperature_2m,weather_code&timezone=Asia%2FShanghai&timeformat=unixtime";
}

// The names asked for must match those mapOpenMeteoAir looks up. Dropping pm10 or pm2_5 here would
// turn answers into Garbage, while dropping one of the others would silently take it out of the
// index.
std::string OpenMeteoExtras::airUrl(const CityRow& city) const {
  return airBase_ + "/v1/air-quality?" + where(city) +
         "&current=pm10,pm2_5,carbon_monoxide,nitrogen_dioxide,sulphur_dioxide,ozone"
         "&timezone=Asia%2FShanghai&timeformat=unixtime";
}

namespace {

void openMeteoStatus(const FetchResult& r) {
  // Over a minute's, an hour's or a day's requests: a pause, never the account's stop.
  if (r.status == 429)
    throw UpstreamError(UpstreamError::Kind::RateLimited, "status 429", r.retryAfter);
  // Redirects count as errors too: only 200 to 299 lets the body be read.
  if (r.status < 200 || r.status > 299)
    throw UpstreamError(UpstreamError::Kind::HttpError, "status " + std::to_string(r.status));
}

}  // namespace

// The status is checked before the body is mapped, so an error page is reported by its status and
// not as malformed JSON.
Observation OpenMeteoExtras::now(const CityRow& city) {
  return gate().request(Endpoint::Now, currentUrl(city), {}, limits_, [](FetchResult r) {
    openMeteoStatus(r);
    return mapOpenMeteoCurrent(r.body);
  });
}

AirQuality OpenMeteoExtras::air(const CityRow& city, std::int64_t) {
  return gate().request(Endpoint::Air, airUrl(city), {}, limits_, [](FetchResult r) {
    openMeteoStatus(r);
    return mapOpenMeteoAir(r.body);
  });
}

// Any other base is returned unchanged, so a single host then has to answer both the forecast and
// the air-quality path.
std::string openMeteoAirBase(const std::string& forecastBase) {
  if (forecastBase == "https://api.open-meteo.com") return "https://air-quality-api.open-meteo.com";
  return forecastBase;
}

}  // namespace tw::gateway
