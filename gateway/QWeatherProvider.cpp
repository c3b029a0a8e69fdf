#include <algorithm>
#include <cstdint>

#include "gateway/KeptLimits.h"
#include "gateway/Log.h"
#include "gateway/Provider.h"
#include "gateway/ProviderJson.h"
#include "gateway/QWeatherStatus.h"
#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace pj = provider_json;

namespace {

bool isWindScale(std::string_view scale) {
  return !scale.empty() && scale.size() <= 5 && std::all_of(scale.begin(), scale.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-';
  });
}

Forecast mapQWeatherDaily(std::string_view dailyBody) {
  nlohmann::json doc = pj::parseObject(dailyBody);
  checkQWeatherReported(doc, true);
  const nlohmann::json& daily = pj::member(doc, "daily");
  if (!daily.is_array() || daily.size() < static_cast<std::size_t>(kDocumentDays))
    pj::garbage("daily holds fewer than four days");

  Forecast forecast;
  for (const nlohmann::json& d : daily) {
    // What a document can show; a longer answer costs no memory beyond it.
    if (forecast.days.size() >= kMaxKeptDays) break;
    if (!d.is_object()) pj::garbage("a day is no object");
    DayForecast day;
    day.date = pj::isoDate(pj::member(d, "fxDate"));
    if (!forecast.days.empty() && day.date != core::addDays(forecast.days.back().date, 1))
      pj::garbage("the days are not consecutive");
    day.high = pj::temperature(pj::member(d, "tempMax"), "tempMax");
    day.low = pj::temperature(pj::member(d, "tempMin"), "tempMin");
    if (day.low > day.high) pj::garbage("tempMin above tempMax");
    day.weather = clipText(dayNightText(normaliseWeatherText(pj::text(d, "textDay")),
                                        normaliseWeatherText(pj::text(d, "textNight"))),
                           kMaxKeptName);
    day.wind = clipText(pj::text(d, "windDirDay"), kMaxKeptName);
    std::string scale = pj::text(d, "windScaleDay");
    if (!isWindScale(scale)) pj::garbage("bad windScaleDay " + scale);
    day.force = windScaleText(scale);
    Dressing dressing = dressingFor(day.high, day.low);
    day.dressTitle = dressing.title;
    day.dressText = dressing.text;
    forecast.days.push_back(std::move(day));
  }
  return forecast;
}

// The dressing advice of an index answer already checked for its form.
DressingIndex readDressingEntries(const nlohmann::json& indices) {
  DressingIndex index;
  for (const nlohmann::json& entry : pj::member(indices, "daily")) {
    if (!entry.is_object() || entry.value("type", std::string()) != "3") continue;
    if (index.size() >= kMaxKeptDays) break;
    DressingAdvice advice;
    advice.date = pj::isoDate(pj::member(entry, "date"));
    advice.title = clipText(pj::text(entry, "category"), kMaxKeptName);
    advice.text = clipText(pj::text(entry, "text"), kMaxKeptText);
    index.push_back(std::move(advice));
  }
  return index;
}

}  // namespace

DressingIndex readDressingIndex(std::string_view body) {
  // The dressing index is a nicety: when it is missing or broken, the bands stand in.
  try {
    nlohmann::json indices = pj::parseObject(body);
    checkQWeatherReported(indices, true);
    return readDressingEntries(indices);
  } catch (const UpstreamError& e) {
    logLine(std::string("qweather: dressing index unusable (") + e.what() +
            "), using temperature bands");
  } catch (const nlohmann::json::exception& e) {
    logLine("qweather: dressing index unusable, using temperature bands");
  }
  return {};
}

void applyDressing(Forecast& forecast, const DressingIndex& index) {
  for (const DressingAdvice& advice : index)
    for (DayForecast& day : forecast.days)
      if (day.date == advice.date) {
        day.dressTitle = advice.title;
        day.dressText = advice.text;
      }
}

Forecast mapQWeather(std::string_view dailyBody, std::string_view indicesBody) {
  try {
    Forecast forecast = mapQWeatherDaily(dailyBody);
    if (!indicesBody.empty()) applyDressing(forecast, readDressingIndex(indicesBody));
    return forecast;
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
  std::vector<std::string> headers{"X-QW-Api-Key: " + key_};
  core::Date today = beijingDate(std::chrono::system_clock::now());
  std::optional<DressingIndex> index;
  {
    std::lock_guard lock(indexMutex_);
    if (auto it = indexOfToday_.find(city.code);
        it != indexOfToday_.end() && it->second.first == today)
      index = it->second.second;
  }
  // The forecast is read inside the gate, so an answer that is not the
  // documented form counts as the endpoint's failure like a refused one.
  Forecast forecast =
      get(Endpoint::Forecast, dailyUrl(city), headers, limits_, [](FetchResult daily) {
        checkQWeatherStatus(daily);
        return mapQWeather(daily.body, "");
      });
  if (!index) {
    try {
      // Only the advice is kept, never the answer: its form decides here
      // (a failure of the endpoint), its content after (the bands stand in).
      index = get(Endpoint::Index, indicesUrl(city), headers, limits_, [](FetchResult r) {
        checkQWeatherStatus(r);
        nlohmann::json doc = pj::parseObject(r.body);
        checkQWeatherReported(doc, true);
        try {
          return readDressingEntries(doc);
        } catch (const std::exception&) {
          logLine("qweather: dressing index unusable, using temperature bands");
          return DressingIndex{};
        }
      });
    } catch (const NotAsked&) {
      // The bands stand in; no request was made.
    } catch (const UpstreamError& e) {
      logLine(LogLevel::Warning, std::string("qweather: dressing index failed: ") + e.what());
    }
  }
  if (!index) return forecast;
  applyDressing(forecast, *index);
  {
    // Asked for once a day; an answer the mapping could not use leaves the bands until tomorrow.
    std::lock_guard lock(indexMutex_);
    indexOfToday_[std::string(city.code)] = {today, std::move(*index)};
  }
  return forecast;
}

}  // namespace tw::gateway
