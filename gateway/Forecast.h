#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/Date.h"
#include "gateway/CityTable.h"

namespace tw::gateway {

// One day of a provider's forecast, already in the document's words (UTF-8,
// GBK-safe): the weather text, the temperatures in whole degrees Celsius, the
// wind direction and force, the dressing advice.
struct DayForecast {
  core::Date date;
  std::string weather;
  int high = 0;
  int low = 0;
  std::string wind;
  std::string force;
  std::string dressTitle;
  std::string dressText;
};

// Consecutive days from the provider's first day on. A forecast fetched
// before midnight still serves the next day, from its second day.
struct Forecast {
  std::vector<DayForecast> days;
};

// Days a document needs: today and the three after it.
inline constexpr int kDocumentDays = 4;

// Today in Beijing time (UTC+8 all year) at `now`.
core::Date beijingDate(std::chrono::system_clock::time_point now);

// "星期一" ... "星期日".
std::string weekdayText(core::Date date);

// The forecast document the widget reads, UTF-8 JSON {"weatherinfo": {...}}
// with every member its mapping reads, for `today`; nothing when the forecast
// does not hold today and the three days after it, or a day's texts are
// missing, so a half-built document can never leave.
std::optional<std::string> renderDocument(const CityRow& city, const Forecast& forecast,
                                          core::Date today);

}  // namespace tw::gateway
