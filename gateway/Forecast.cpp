#include "gateway/Forecast.h"

#include <array>
#include <ctime>
#include <nlohmann/json.hpp>

namespace tw::gateway {

namespace {

std::string temperatureText(int high, int low) {
  return std::to_string(high) + "℃~" + std::to_string(low) + "℃";
}

}  // namespace

core::Date beijingDate(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now) + 8 * 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return core::Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string weekdayText(core::Date date) {
  static constexpr std::array<const char*, 7> kNames{"星期日", "星期一", "星期二", "星期三",
                                                     "星期四", "星期五", "星期六"};
  std::chrono::year_month_day ymd{std::chrono::year{date.year},
                                  std::chrono::month{static_cast<unsigned>(date.month)},
                                  std::chrono::day{static_cast<unsigned>(date.day)}};
  std::chrono::weekday wd{std::chrono::sys_days{ymd}};
  return kNames[wd.c_encoding()];
}

std::optional<std::string> renderDocument(const CityRow& city, const Forecast& forecast,
                                          core::Date today) {
  std::size_t first = 0;
  while (first < forecast.days.size() && forecast.days[first].date != today) ++first;
  if (first + kDocumentDays > forecast.days.size()) return std::nullopt;
  for (int n = 0; n < kDocumentDays; ++n) {
    const DayForecast& day = forecast.days[first + n];
    if (day.date != core::addDays(today, n) || day.weather.empty() || day.wind.empty() ||
        day.force.empty())
      return std::nullopt;
  }
  const DayForecast& first_day = forecast.days[first];
  if (first_day.dressTitle.empty() || first_day.dressText.empty()) return std::nullopt;

  // Members in the order the old service wrote them; the reader looks them up by name.
  nlohmann::ordered_json info;
  info["city"] = city.name;
  info["cityid"] = city.code;
  info["date_y"] = std::to_string(today.year) + "年" + std::to_string(today.month) + "月" +
                   std::to_string(today.day) + "日";
  info["week"] = weekdayText(today);
  for (int n = 1; n <= kDocumentDays; ++n) {
    const DayForecast& day = forecast.days[first + n - 1];
    std::string k = std::to_string(n);
    info["temp" + k] = temperatureText(day.high, day.low);
    info["weather" + k] = day.weather;
    info["wind" + k] = day.wind;
    info["fl" + k] = day.force;
  }
  info["index"] = first_day.dressTitle;
  info["index_d"] = first_day.dressText;
  nlohmann::ordered_json doc;
  doc["weatherinfo"] = std::move(info);
  return doc.dump(-1, ' ', false);
}

}  // namespace tw::gateway
