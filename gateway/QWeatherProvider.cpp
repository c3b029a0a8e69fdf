#include <algorithm>
#include <cstdint>

#include "gateway/Log.h"
#include "gateway/Provider.h"
#include "gateway/ProviderJson.h"
#include "gateway/StandInLog.h"
#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace pj = provider_json;

namespace {

// The body's own error report: the older form says "code" (a text, "200" when
// all is well), the newer one an object "error" with the HTTP "status".
void checkReportedError(const nlohmann::json& doc) {
  if (auto error = doc.find("error"); error != doc.end() && error->is_object()) {
    auto statusIt = error->find("status");
    if (statusIt != error->end() && !statusIt->is_number_integer())
      pj::garbage("the error's status is no whole number");
    // Read at full width: a status that wraps into 403 is no refusal.
    std::int64_t status = statusIt != error->end() && statusIt->is_number_unsigned()
                              ? static_cast<std::int64_t>(
                                    std::min<std::uint64_t>(statusIt->get<std::uint64_t>(), 1000))
                          : statusIt != error->end() ? statusIt->get<std::int64_t>()
                                                     : 0;
    std::string title = error->value("title", std::string("error"));
    if (status == 401 || status == 403)
      throw UpstreamError(UpstreamError::Kind::Quota, "the provider refused the key: " + title);
    if (status == 402 || status == 429)
      throw UpstreamError(UpstreamError::Kind::Quota, "refused: " + title);
    throw UpstreamError(UpstreamError::Kind::HttpError, "error: " + title);
  }
  const nlohmann::json& code = pj::member(doc, "code");
  if (!code.is_string()) pj::garbage("code is no text");
  const std::string& c = code.get_ref<const std::string&>();
  if (c == "200") return;
  if (c == "401" || c == "403")
    throw UpstreamError(UpstreamError::Kind::Quota,
                        "the provider refused the key (code " + c + ")");
  if (c == "402" || c == "429")
    throw UpstreamError(UpstreamError::Kind::Quota, "refused with code " + c);
  throw UpstreamError(UpstreamError::Kind::HttpError, "answered with code " + c);
}

bool isWindScale(std::string_view scale) {
  return !scale.empty() && scale.size() <= 5 && std::all_of(scale.begin(), scale.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-';
  });
}

Forecast mapQWeatherUnchecked(std::string_view dailyBody, std::string_view indicesBody) {
  nlohmann::json doc = pj::parseObject(dailyBody);
  checkReportedError(doc);
  const nlohmann::json& daily = pj::member(doc, "daily");
  if (!daily.is_array() || daily.size() < static_cast<std::size_t>(kDocumentDays))
    pj::garbage("daily holds fewer than four days");

  Forecast forecast;
  for (const nlohmann::json& d : daily) {
    if (!d.is_object()) pj::garbage("a day is no object");
    DayForecast day;
    day.date = pj::isoDate(pj::member(d, "fxDate"));
    if (!forecast.days.empty() && day.date != core::addDays(forecast.days.back().date, 1))
      pj::garbage("the days are not consecutive");
    day.high = pj::temperature(pj::member(d, "tempMax"), "tempMax");
    day.low = pj::temperature(pj::member(d, "tempMin"), "tempMin");
    if (day.low > day.high) pj::garbage("tempMin above tempMax");
    day.weather = dayNightText(normaliseWeatherText(pj::text(d, "textDay")),
                               normaliseWeatherText(pj::text(d, "textNight")));
    day.wind = pj::text(d, "windDirDay");
    std::string scale = pj::text(d, "windScaleDay");
    if (!isWindScale(scale)) pj::garbage("bad windScaleDay " + scale);
    day.force = windScaleText(scale);
    Dressing dressing = dressingFor(day.high, day.low);
    day.dressTitle = dressing.title;
    day.dressText = dressing.text;
    forecast.days.push_back(std::move(day));
  }

  // The dressing index is a nicety: when it is missing or broken, the bands stand in.
  if (!indicesBody.empty()) {
    try {
      nlohmann::json indices = pj::parseObject(indicesBody);
      checkReportedError(indices);
      for (const nlohmann::json& entry : pj::member(indices, "daily")) {
        if (!entry.is_object() || entry.value("type", std::string()) != "3") continue;
        core::Date date = pj::isoDate(pj::member(entry, "date"));
        std::string title = pj::text(entry, "category");
        std::string text = pj::text(entry, "text");
        for (DayForecast& day : forecast.days) {
          if (day.date != date) continue;
          day.dressTitle = title;
          day.dressText = text;
        }
      }
    } catch (const UpstreamError& e) {
      logLine(std::string("qweather: dressing index unusable (") + e.what() +
              "), using temperature bands");
    } catch (const nlohmann::json::exception& e) {
      logLine("qweather: dressing index unusable, using temperature bands");
    }
  }
  return forecast;
}

}  // namespace

Forecast mapQWeather(std::string_view dailyBody, std::string_view indicesBody) {
  try {
    return mapQWeatherUnchecked(dailyBody, indicesBody);
  } catch (const nlohmann::json::exception&) {
    throw UpstreamError(UpstreamError::Kind::Garbage, "a member has the wrong type");
  }
}

QWeatherProvider::QWeatherProvider(std::string base, std::string key, FetchLimits limits)
    : base_(std::move(base)), key_(std::move(key)), limits_(limits) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

std::string QWeatherProvider::dailyUrl(const CityRow& city) const {
  return base_ + "/v7/weather/7d?location=" + std::string(city.providerId) + "&lang=zh&unit=m";
}

std::string QWeatherProvider::indicesUrl(const CityRow& city) const {
  return base_ + "/v7/indices/1d?type=3&location=" + std::string(city.providerId) + "&lang=zh";
}

Forecast QWeatherProvider::fetch(const CityRow& city) {
  ReadingCity reading(city);
  std::vector<std::string> headers{"X-QW-Api-Key: " + key_};
  core::Date today = beijingDate(std::chrono::system_clock::now());
  std::string indices;
  {
    std::lock_guard lock(indexMutex_);
    if (auto it = indexOfToday_.find(city.code);
        it != indexOfToday_.end() && it->second.first == today)
      indices = it->second.second;
  }
  // The forecast is read inside the gate, so an answer that is not the
  // documented form counts as the endpoint's failure like a refused one.
  std::string dailyBody;
  Forecast forecast =
      get(Endpoint::Forecast, dailyUrl(city), headers, limits_, [&](FetchResult daily) {
        checkQWeatherStatus(daily);
        Forecast mapped = mapQWeather(daily.body, "");
        dailyBody = std::move(daily.body);
        return mapped;
      });
  if (indices.empty()) {
    try {
      indices = get(Endpoint::Index, indicesUrl(city), headers, limits_, [](FetchResult r) {
        checkQWeatherStatus(r);
        // The index's own reading decides later; here only whether it has the form.
        nlohmann::json doc = pj::parseObject(r.body);
        checkReportedError(doc);
        return std::move(r.body);
      });
    } catch (const NotAsked&) {
      // The bands stand in; no request was made.
    } catch (const UpstreamError& e) {
      logLine(LogLevel::Warning, std::string("qweather: dressing index failed: ") + e.what());
    }
  }
  if (indices.empty()) return forecast;
  forecast = mapQWeather(dailyBody, indices);
  {
    // Asked for once a day; an answer the mapping could not use leaves the bands until tomorrow.
    std::lock_guard lock(indexMutex_);
    indexOfToday_[std::string(city.code)] = {today, std::move(indices)};
  }
  return forecast;
}

void checkQWeatherStatus(const FetchResult& r) {
  if (r.status >= 200 && r.status <= 299) return;
  std::string what = "status " + std::to_string(r.status);
  // Also a key that is wrong, expired or bound to other hosts: backing off
  // keeps a misconfigured gateway from spending requests on refusals.
  if (r.status == 401 || r.status == 403)
    throw UpstreamError(UpstreamError::Kind::Quota, "the provider refused the key (" + what + ")");
  if (r.status == 402 || r.status == 429) throw UpstreamError(UpstreamError::Kind::Quota, what);
  throw UpstreamError(UpstreamError::Kind::HttpError, what);
}

}  // namespace tw::gateway
