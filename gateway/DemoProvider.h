#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "gateway/Provider.h"

namespace tw::gateway {

// Invented weather for any city of the table, without any network: the
// gateway's offline stand-in for a real provider (demonstrations, machines
// without internet). Each day's weather follows from the city and the date
// alone, so every fetch on every machine tells the same story for a day, and
// the temperatures follow the city's latitude and the season.
class DemoProvider : public Provider {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit DemoProvider(Clock clock = [] { return std::chrono::system_clock::now(); });
  std::string_view name() const override { return "demo"; }
  Forecast fetch(const CityRow& city) override;

 private:
  Clock clock_;
};

// The invented forecast of `city` for `days` days from `first`.
Forecast demoForecast(const CityRow& city, core::Date first, int days);

}  // namespace tw::gateway
