#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/CityTable.h"
#include "gateway/Forecast.h"
#include "gateway/HttpsClient.h"
#include "gateway/ProviderGate.h"
#include "gateway/QWeatherStatus.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

class ProviderGate;

// The dressing advice of QWeather's index, by date (texts clipped to what is kept).
struct DressingAdvice {
  core::Date date;
  std::string title;
  std::string text;
};
using DressingIndex = std::vector<DressingAdvice>;

// An index answer's advice; nothing (logged) when it is unusable.
DressingIndex readDressingIndex(std::string_view body);
void applyDressing(Forecast& forecast, const DressingIndex& index);

// A live source of forecasts. fetch() either returns a whole forecast or
// throws UpstreamError; it is called by one thread per city at a time, and
// by several threads for different cities.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::string_view name() const = 0;
  virtual Forecast fetch(const CityRow& city) = 0;

  // Every request goes through the gate (which outlives the provider);
  // without one, a gate of the provider's own with no budget.
  void setGate(ProviderGate* gate) { gate_ = gate; }

 protected:
  // One GET through the gate, `read` applied to its answer (see ProviderGate::request).
  template <typename Read>
  auto get(Endpoint endpoint, const std::string& url, const std::vector<std::string>& headers,
           const FetchLimits& limits, Read read) {
    return gate().request(endpoint, url, headers, limits, std::move(read));
  }
  ProviderGate& gate() { return gate_ ? *gate_ : ownGate_; }

 private:
  ProviderGate* gate_ = nullptr;
  ProviderGate ownGate_;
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
  // The dressing index changes once a day: each city's answer is asked for
  // once per Beijing date and reused for the forecasts fetched that day.
  std::mutex indexMutex_;
  // Only the advice is kept (a few hundred bytes a city), never the answer.
  std::map<std::string, std::pair<core::Date, DressingIndex>, std::less<>> indexOfToday_;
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
