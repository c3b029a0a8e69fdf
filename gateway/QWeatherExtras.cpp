// QWeather's answers for the parts beside the forecast: the weather now
// (/v7/weather/now), the weather alerts in force (/weatheralert/v1/current)
// and the air quality (/airquality/v1/current, its China index "cn-mee").

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gateway/Extras.h"
#include "gateway/ExtrasSource.h"
#include "gateway/KeptLimits.h"
#include "gateway/Log.h"
#include "gateway/Provider.h"
#include "gateway/ProviderJson.h"
#include "gateway/QWeatherStatus.h"
#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace pj = provider_json;

namespace {

// Fails the whole answer when the value is not a text or cannot be read as a time; `what` goes
// into the error, so the log tells which member was at fault.
std::int64_t isoTime(const nlohmann::json& value, const char* what) {
  if (!value.is_string()) pj::garbage(std::string(what) + " is no text");
  auto t = parseIsoTime(value.get_ref<const std::string&>());
  if (!t) pj::garbage(std::string("bad ") + what);
  return *t;
}

// A text that may be null or missing: empty then. Line ends become blanks,
// since every value of the widget's cache is one line.
std::string optionalText(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) pj::garbage(std::string(name) + " is no text");
  std::string s = it->get<std::string>();
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  // A text gbkSafe cannot deliver counts as absent, so one odd sender name does not cost the whole
  // answer.
  return gbkSafe(s).value_or(std::string());
}

// An unknown or empty level gives an empty name, which lets the warning title be joined without a
// special case.
std::string_view colourName(std::string_view level) {
  if (level == "red") return "红色";
  if (level == "orange") return "橙色";
  if (level == "yellow") return "黄色";
  if (level == "blue") return "蓝色";
  return "";
}

}  // namespace

// Here the body must also report "code" "200" (the `true` below), unlike the alert and air
// answers. Temperature, text and time are all read as required members, so a partial answer throws
// instead of giving a half-filled observation.
Observation mapQWeatherNow(std::string_view body) {
  return pj::wrongTypesAreGarbage([&] {
    nlohmann::json doc = pj::parseObject(body);
    checkQWeatherReported(doc, true);
    const nlohmann::json& now = pj::member(doc, "now");
    if (!now.is_object()) pj::garbage("now is no object");
    Observation o;
    o.temperature = pj::temperature(pj::member(now, "temp"), "temp");
    o.weather = clipText(normaliseWeatherText(pj::text(now, "text")), kMaxKeptName);
    o.observedAt = isoTime(pj::member(now, "obsTime"), "obsTime");
    return o;
  });
}

// Attributions are read leniently, alerts strictly: a malformed attribution is skipped, while a
// malformed alert makes the whole answer Garbage, so a warning is not lost in silence.
WarningList mapQWeatherWarnings(std::string_view body, std::int64_t now) {
  return pj::wrongTypesAreGarbage([&] {
    nlohmann::json doc = pj::parseObject(body);
    checkQWeatherReported(doc, false);
    WarningList list;
    if (auto meta = doc.find("metadata"); meta != doc.end() && meta->is_object()) {
      if (auto a = meta->find("attributions"); a != meta->end() && a->is_array()) {
        for (const nlohmann::json& line : *a) {
          if (!line.is_string()) continue;
          auto safe = gbkSafe(line.get<std::string>());
          if (!safe || safe->empty()) continue;
          if (!list.notice.empty()) list.notice += " ";
          list.notice += *safe;
          // Stops a long list from growing the text without bound. The test follows the append, so
          // the last line added may overshoot the limit.
          if (list.notice.size() > kMaxKeptNotice) break;
        }
      }
    }
    // No alert in force: the list is missing, null or empty ("zeroResult").
    auto alerts = doc.find("alerts");
    // A calm day is a normal result, not an error: the list goes back without warnings but with
    // the attributions gathered above.
    if (alerts == doc.end() || alerts->is_null()) return list;
    if (!alerts->is_array()) pj::garbage("alerts is no list");
    for (const nlohmann::json& a : *alerts) {
      if (!a.is_object()) pj::garbage("an alert is no object");
      // Tested before the other members are read, so a cancellation that lacks an event type or an
      // expiry does not fail the answer.
      if (auto type = a.find("messageType");
          type != a.end() && type->is_object() && type->value("code", std::string()) == "cancel")
        continue;  // a cancellation ends the warning it names
      Warning w;
      const nlohmann::json& event = pj::member(a, "eventType");
      if (!event.is_object()) pj::garbage("eventType is no object");
      w.type = clipText(pj::text(event, "name"), kMaxKeptName);
      if (auto colour = a.find("color"); colour != a.end() && colour->is_object())
        w.level = colour->value("code", std::string());
      // A level that warningSeverity does not rank is dropped before the title is built. "暴雨" with
      // "orange" becomes "暴雨橙色预警"; with an unranked level it becomes "暴雨预警".
      if (warningSeverity(w.level) == 0) w.level.clear();
      w.title = w.type + std::string(colourName(w.level)) + "预警";
      w.sender = clipText(optionalText(a, "senderName"), kMaxKeptName);
      w.text = clipText(optionalText(a, "description"), kMaxKeptText);
      // The expiry is required and may come under either name. The second name is tried when the
      // first is missing, not when it is null: a null expireTime reaches isoTime and is Garbage.
      auto end = a.find("expireTime");
      if (end == a.end()) end = a.find("expiredTime");
      if (end == a.end()) pj::garbage("an alert has no expiry");
      w.end = isoTime(*end, "expireTime");
      // The start is optional, and here null counts as missing too: effectiveTime, then
      // issuedTime, then 0 for an unknown start.
      auto start = a.find("effectiveTime");
      if (start == a.end() || start->is_null()) start = a.find("issuedTime");
      w.start = start == a.end() || start->is_null() ? 0 : isoTime(*start, "effectiveTime");
      list.warnings.push_back(std::move(w));
    }
    // Must come before the cut to kMaxKeptWarnings, so that the limit counts the warnings this
    // call leaves in the list and not those it takes out.
    keepInForce(list, now);
    if (list.warnings.size() > kMaxKeptWarnings) list.warnings.resize(kMaxKeptWarnings);
    list.notice = clipText(std::move(list.notice), kMaxKeptNotice);
    return list;
  });
}

// Takes the first index whose code is "cn-mee" and passes over the others without checking them.
// An answer without that index is Garbage, not an empty result.
AirQuality mapQWeatherAir(std::string_view body, std::int64_t now) {
  return pj::wrongTypesAreGarbage([&] {
    nlohmann::json doc = pj::parseObject(body);
    checkQWeatherReported(doc, false);
    const nlohmann::json& indexes = pj::member(doc, "indexes");
    if (!indexes.is_array()) pj::garbage("indexes is no list");
    for (const nlohmann::json& index : indexes) {
      if (!index.is_object() || index.value("code", std::string()) != "cn-mee") continue;
      const nlohmann::json& value = pj::member(index, "aqi");
      if (!value.is_number()) pj::garbage("aqi is no number");
      double aqi = value.get<double>();
      // Checked before the rounding, so the value surely fits an int. Both ends are allowed: 0 and
      // 999 pass, 999.4 does not.
      if (!std::isfinite(aqi) || aqi < 0 || aqi > 999) pj::garbage("bad aqi");
      AirQuality air;
      // Rounds to the nearest whole number, halves upwards: 57.5 becomes 58.
      air.aqi = static_cast<int>(std::lround(aqi));
      air.category = clipText(pj::text(index, "category"), kMaxKeptName);
      if (auto primary = index.find("primaryPollutant");
          primary != index.end() && primary->is_object())
        air.primary = clipText(optionalText(*primary, "name"), kMaxKeptName);
      air.observedAt = now;  // the answer is the latest hour's; it names no time of its own
      return air;
    }
    pj::garbage("no China index (cn-mee) in the answer");
  });
}

// Trailing slashes are cut from the base because the URL methods append paths that begin with one.
QWeatherExtras::QWeatherExtras(std::string base, std::string key, FetchLimits limits)
    : base_(std::move(base)), key_(std::move(key)), limits_(limits) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

// This endpoint is asked by the provider's own place id; the alert and air URLs use coordinates
// instead.
std::string QWeatherExtras::nowUrl(const CityRow& city) const {
  return base_ + "/v7/weather/now?location=" + std::string(city.providerId) + "&lang=zh&unit=m";
}

std::string QWeatherExtras::warningsUrl(const CityRow& city) const {
  return base_ + "/weatheralert/v1/current/" + coordinatePath(city) + "?localTime=true&lang=zh";
}

std::string QWeatherExtras::airUrl(const CityRow& city) const {
  return base_ + "/airquality/v1/current/" + coordinatePath(city) + "?lang=zh";
}

// The status is checked before the body is parsed, so an error page is reported by its status and
// not as Garbage. Both steps run inside the gate's callback, so their exceptions pass through the
// gate.
Observation QWeatherExtras::now(const CityRow& city) {
  return gate().request(Endpoint::Now, nowUrl(city), {"X-QW-Api-Key: " + key_}, limits_,
                        [](FetchResult r) {
                          checkQWeatherStatus(r);
                          return mapQWeatherNow(r.body);
                        });
}

// The callback returns a list or throws; no alert in force is an empty list, not an empty
// optional.
std::optional<WarningList> QWeatherExtras::warnings(const CityRow& city, std::int64_t now) {
  return gate().request(Endpoint::Warnings, warningsUrl(city), {"X-QW-Api-Key: " + key_}, limits_,
                        [now](FetchResult r) -> std::optional<WarningList> {
                          checkQWeatherStatus(r);
                          return mapQWeatherWarnings(r.body, now);
                        });
}

// `now` ends up as the observation time of the result, so the caller should pass the time of the
// request.
AirQuality QWeatherExtras::air(const CityRow& city, std::int64_t now) {
  return gate().request(Endpoint::Air, airUrl(city), {"X-QW-Api-Key: " + key_}, limits_,
                        [now](FetchResult r) {
                          checkQWeatherStatus(r);
                          return mapQWeatherAir(r.body, now);
                        });
}

std::string coordinatePath(const CityRow& city) {
  // Two decimals, as the newer APIs take them (about a kilometre).
  char text[48];
  // Latitude first, with a slash: 39.904 and 116.407 give "39.90/116.41". Real coordinates need at
  // most 14 characters, so the buffer has ample room.
  std::snprintf(text, sizeof text, "%.2f/%.2f", city.latitude, city.longitude);
  return text;
}

}  // namespace tw::gateway
