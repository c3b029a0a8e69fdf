#include "gateway/PartTable.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "gateway/ExtrasSource.h"
#include "gateway/ProviderJson.h"
#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
namespace pj = provider_json;

std::int64_t integer(const nlohmann::json& o, const char* name) {
  const nlohmann::json& v = pj::member(o, name);
  if (!v.is_number_integer()) pj::garbage(std::string(name) + " is no whole number");
  return v.get<std::int64_t>();
}

// A text the store wrote, which may be empty.
std::string anyText(const nlohmann::json& o, const char* name) {
  const nlohmann::json& v = pj::member(o, name);
  if (!v.is_string()) pj::garbage(std::string(name) + " is no text");
  return gbkSafe(v.get<std::string>()).value_or(std::string());
}

// The weather now.

std::optional<PartValue> askNow(ExtrasSource& source, const CityRow& city, std::int64_t) {
  return source.now(city);
}

void putNow(Extras& extras, const PartValue& value) { extras.now = std::get<Observation>(value); }

void nowToJson(const PartValue& value, nlohmann::ordered_json& into) {
  const auto& o = std::get<Observation>(value);
  into["temp"] = o.temperature;
  into["weather"] = o.weather;
  into["time"] = o.observedAt;
}

PartValue nowFromJson(const nlohmann::json& from) {
  Observation o;
  o.temperature = pj::temperature(pj::member(from, "temp"), "temp");
  o.weather = pj::text(from, "weather");
  o.observedAt = integer(from, "time");
  return o;
}

// The air quality.

std::optional<PartValue> askAir(ExtrasSource& source, const CityRow& city, std::int64_t now) {
  return source.air(city, now);
}

void putAir(Extras& extras, const PartValue& value) { extras.air = std::get<AirQuality>(value); }

void airToJson(const PartValue& value, nlohmann::ordered_json& into) {
  const auto& a = std::get<AirQuality>(value);
  into["aqi"] = a.aqi;
  into["category"] = a.category;
  into["primary"] = a.primary;
  into["time"] = a.observedAt;
}

PartValue airFromJson(const nlohmann::json& from) {
  AirQuality a;
  a.aqi = static_cast<int>(std::clamp<std::int64_t>(integer(from, "aqi"), -1, 1000));
  if (a.aqi < 0 || a.aqi > 999) pj::garbage("bad aqi");
  a.category = pj::text(from, "category");
  a.primary = anyText(from, "primary");
  a.observedAt = integer(from, "time");
  return a;
}

// The warnings in force.

std::optional<PartValue> askWarnings(ExtrasSource& source, const CityRow& city, std::int64_t now) {
  auto list = source.warnings(city, now);
  if (!list) return std::nullopt;
  return PartValue(std::move(*list));
}

void putWarnings(Extras& extras, const PartValue& value) {
  extras.warnings = std::get<WarningList>(value);
}

std::optional<std::int64_t> warningEnds(const PartValue& value, std::int64_t now) {
  std::optional<std::int64_t> first;
  for (const Warning& w : std::get<WarningList>(value).warnings)
    if (w.end > now && (!first || w.end < *first)) first = w.end;
  return first;
}

void warningsToJson(const PartValue& value, nlohmann::ordered_json& into) {
  const auto& list = std::get<WarningList>(value);
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const Warning& w : list.warnings)
    items.push_back({{"title", w.title},
                     {"level", w.level},
                     {"type", w.type},
                     {"sender", w.sender},
                     {"start", w.start},
                     {"end", w.end},
                     {"text", w.text}});
  into["list"] = std::move(items);
  into["notice"] = list.notice;
}

PartValue warningsFromJson(const nlohmann::json& from) {
  WarningList list;
  const nlohmann::json& items = pj::member(from, "list");
  if (!items.is_array() || items.size() > 64) pj::garbage("list is no short list");
  for (const nlohmann::json& w : items) {
    Warning x;
    x.title = pj::text(w, "title");
    x.level = anyText(w, "level");
    x.type = anyText(w, "type");
    x.sender = anyText(w, "sender");
    x.start = integer(w, "start");
    x.end = integer(w, "end");
    x.text = anyText(w, "text");
    list.warnings.push_back(std::move(x));
  }
  list.notice = anyText(from, "notice");
  return list;
}

// The next 24 hours.

std::optional<PartValue> askHourly(ExtrasSource& source, const CityRow& city, std::int64_t now) {
  return source.hourly(city, now);
}

void putHourly(Extras& extras, const PartValue& value) {
  extras.hourly = std::get<HourlyForecast>(value);
}

// Kept on disk as the document carries it, with every hour.
constexpr std::int64_t kAllOfThem = std::numeric_limits<std::int64_t>::min();

void hourlyToJson(const PartValue& value, nlohmann::ordered_json& into) {
  into["hours"] = hourlyMember(std::get<HourlyForecast>(value), kAllOfThem)
                      .value_or(nlohmann::ordered_json::array());
}

PartValue hourlyFromJson(const nlohmann::json& from) {
  auto hourly = hourlyFromMember(pj::member(from, "hours"));
  if (!hourly) pj::garbage("hours not in the stored form");
  return *hourly;
}

// The minute-level precipitation.

std::optional<PartValue> askMinutely(ExtrasSource& source, const CityRow& city, std::int64_t now) {
  return source.minutely(city, now);
}

void putMinutely(Extras& extras, const PartValue& value) {
  extras.minutely = std::get<MinutePrecip>(value);
}

// Its two hours pass.
std::optional<std::int64_t> minutesEnd(const PartValue& value, std::int64_t now) {
  const auto& m = std::get<MinutePrecip>(value);
  std::int64_t end = m.start + static_cast<std::int64_t>(m.steps.size()) * m.step;
  if (end > now) return end;
  return std::nullopt;
}

void minutelyToJson(const PartValue& value, nlohmann::ordered_json& into) {
  if (auto member = minutelyMember(std::get<MinutePrecip>(value), kAllOfThem))
    into["minutes"] = std::move(*member);
}

PartValue minutelyFromJson(const nlohmann::json& from) {
  auto stored = minutelyFromMember(pj::member(from, "minutes"));
  if (!stored) pj::garbage("minutes not in the stored form");
  return *stored;
}

// Only while rain or snow is plausible: the next three hours' chance, or
// precipitation now. Without the hours yet, only a wet "now" asks.
bool minutesWanted(const PartValues& have, std::int64_t now) {
  if (const PartValue* hourly = have[partIndex(Part::Hourly)];
      hourly && precipitationLikely(std::get<HourlyForecast>(*hourly), now))
    return true;
  if (const PartValue* observed = have[partIndex(Part::Now)])
    return soundsWet(std::get<Observation>(*observed).weather);
  return false;
}

// The forecast's time to live and staleness limit are the configuration's
// (ttl, max_stale); these are their defaults.
// Shares: the forecast, then the warnings (they protect), the weather now,
// the hours, the minutes, the air. The forecast's 6 of 14 keeps it the part
// of the rest it had before the hours and the minutes came (4 of 10): they
// take from the other parts, never from the forecast.
constexpr std::array<PartRow, kParts> kTable{{
    {Part::Forecast, "forecast", Endpoint::Forecast, hours(1), hours(12), 6, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr},
    // The widget shows no older "now" than three hours anyway.
    {Part::Now, "now", Endpoint::Now, minutes(20), hours(3), 2, askNow, putNow, nullptr, nowToJson,
     nowFromJson, nullptr},
    {Part::Air, "air", Endpoint::Air, minutes(30), hours(3), 1, askAir, putAir, nullptr, airToJson,
     airFromJson, nullptr},
    // A warning protects: asked most often, and never shown long after its answer.
    {Part::Warnings, "warnings", Endpoint::Warnings, minutes(10), minutes(30), 3, askWarnings,
     putWarnings, warningEnds, warningsToJson, warningsFromJson, nullptr},
    // The next 24 hours: QWeather renews them hourly. Past hours are never
    // sent, so an answer stays useful for hours while requests fail. An hour
    // passing is no change a front cache must wait for: the widget drops
    // passed hours by its own clock, so a document kept a few minutes into
    // the next hour shows nothing wrong (and every city's answers would
    // otherwise expire together at each full hour).
    {Part::Hourly, "hourly", Endpoint::Hourly, hours(1), hours(6), 1, askHourly, putHourly, nullptr,
     hourlyToJson, hourlyFromJson, nullptr},
    // The minutes: renewed every few minutes, and shown for no more than half
    // an hour; asked only while rain or snow is plausible for the city.
    {Part::Minutely, "minutely", Endpoint::Minutely, minutes(10), minutes(30), 1, askMinutely,
     putMinutely, minutesEnd, minutelyToJson, minutelyFromJson, minutesWanted},
}};

constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < kTable.size(); ++i)
    if (partIndex(kTable[i].part) != i) return false;
  return true;
}
static_assert(inEnumOrder(), "the table's rows are indexed by Part");

}  // namespace

const std::array<PartRow, kParts>& partTable() { return kTable; }

const PartRow& partRow(Part part) { return kTable[partIndex(part)]; }

std::span<const PartRow> extraParts() { return std::span<const PartRow>(kTable).subspan(1); }

std::array<seconds, kParts> defaultPartTtls() {
  std::array<seconds, kParts> ttl{};
  for (const PartRow& row : kTable) ttl[partIndex(row.part)] = row.ttl;
  return ttl;
}

std::array<seconds, kParts> defaultPartMaxStale() {
  std::array<seconds, kParts> maxStale{};
  for (const PartRow& row : kTable) maxStale[partIndex(row.part)] = row.maxStale;
  return maxStale;
}

std::array<seconds, kParts> defaultPartCaps() {
  auto cap = defaultPartMaxStale();
  const PartRow& forecast = partRow(Part::Forecast);
  cap[partIndex(Part::Forecast)] = forecastCap(forecast.ttl, forecast.maxStale);
  return cap;
}

std::array<double, kParts> defaultPartShares() {
  std::array<double, kParts> share{};
  for (const PartRow& row : kTable) share[partIndex(row.part)] = row.share;
  return share;
}

seconds forecastCap(seconds ttl, seconds maxStale) {
  return std::max(ttl, maxStale - maxStale / 4);
}

}  // namespace tw::gateway
