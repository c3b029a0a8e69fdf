#pragma once

#include <string>
#include <string_view>

#include "gateway/CityTable.h"
#include "gateway/Forecast.h"
#include "gateway/HttpsClient.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

// A live source of forecasts. fetch() either returns a whole forecast or
// throws UpstreamError; it is called by one thread per city at a time.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::string_view name() const = 0;
  virtual Forecast fetch(const CityRow& city) = 0;
};

// QWeather: the 7-day daily forecast and the dressing index of the city's
// location ID, with the account's API host and key (sent as a header, so it
// never stands in a URL that could be logged).
class QWeatherProvider : public Provider {
 public:
  QWeatherProvider(std::string base, std::string key, FetchLimits limits);
  std::string_view name() const override { return "qweather"; }
  Forecast fetch(const CityRow& city) override;

  std::string dailyUrl(const CityRow& city) const;
  std::string indicesUrl(const CityRow& city) const;

 private:
  std::string base_;
  std::string key_;
  FetchLimits limits_;
};

// Open-Meteo: keyless, by the city's coordinates.
class OpenMeteoProvider : public Provider {
 public:
  OpenMeteoProvider(std::string base, FetchLimits limits);
  std::string_view name() const override { return "open-meteo"; }
  Forecast fetch(const CityRow& city) override;

  std::string forecastUrl(const CityRow& city) const;

 private:
  std::string base_;
  FetchLimits limits_;
};

// The mappings, on the providers' documented answers (the bodies as bytes).
// Both throw UpstreamError: Quota or HttpError for an error the body
// reports, Garbage for anything not in the documented form.
Forecast mapQWeather(std::string_view dailyBody, std::string_view indicesBody);
Forecast mapOpenMeteo(std::string_view body);

}  // namespace tw::gateway
