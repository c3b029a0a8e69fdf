#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gateway/CityTable.h"
#include "gateway/Extras.h"
#include "gateway/HttpsClient.h"
#include "gateway/ProviderGate.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

// Where the parts beside the forecast come from. Each call is one provider
// request, made through the gate (NotAsked when it makes none), and throws
// UpstreamError when it gives nothing usable.
class ExtrasSource {
 public:
  virtual ~ExtrasSource() = default;
  void setGate(ProviderGate* gate) { gate_ = gate; }
  // Whether the provider has the part at all (Open-Meteo has no warnings).
  virtual bool has(Part part) const { return part != Part::Forecast; }
  virtual Observation now(const CityRow& city) = 0;
  // Nothing, without a request, from a provider that has no official warnings.
  virtual std::optional<WarningList> warnings(const CityRow& city, std::int64_t now) = 0;
  virtual AirQuality air(const CityRow& city, std::int64_t now) = 0;
  // The next 24 hours, and the precipitation of the next two hours, at `now`.
  virtual HourlyForecast hourly(const CityRow& city, std::int64_t now) = 0;
  virtual MinutePrecip minutely(const CityRow& city, std::int64_t now) = 0;

 protected:
  ProviderGate& gate() { return gate_ ? *gate_ : ownGate_; }

 private:
  ProviderGate* gate_ = nullptr;
  ProviderGate ownGate_;
};

class QWeatherExtras : public ExtrasSource {
 public:
  QWeatherExtras(std::string base, std::string key, FetchLimits limits);
  Observation now(const CityRow& city) override;
  std::optional<WarningList> warnings(const CityRow& city, std::int64_t now) override;
  AirQuality air(const CityRow& city, std::int64_t now) override;
  HourlyForecast hourly(const CityRow& city, std::int64_t now) override;
  MinutePrecip minutely(const CityRow& city, std::int64_t now) override;

  std::string nowUrl(const CityRow& city) const;
  std::string warningsUrl(const CityRow& city) const;
  std::string airUrl(const CityRow& city) const;
  std::string hourlyUrl(const CityRow& city) const;
  std::string minutelyUrl(const CityRow& city) const;

 private:
  std::string base_;
  std::string key_;
  FetchLimits limits_;
};

// Open-Meteo: the forecast API's "current" block and the air-quality API's
// concentrations, from which the China index is computed. It has no official
// warnings for China: none are sent, none invented.
class OpenMeteoExtras : public ExtrasSource {
 public:
  OpenMeteoExtras(std::string base, std::string airBase, FetchLimits limits);
  Observation now(const CityRow& city) override;
  std::optional<WarningList> warnings(const CityRow&, std::int64_t) override {
    return std::nullopt;
  }
  AirQuality air(const CityRow& city, std::int64_t now) override;
  HourlyForecast hourly(const CityRow& city, std::int64_t now) override;
  MinutePrecip minutely(const CityRow& city, std::int64_t now) override;
  bool has(Part part) const override { return part != Part::Forecast && part != Part::Warnings; }

  std::string currentUrl(const CityRow& city) const;
  std::string airUrl(const CityRow& city) const;
  std::string hourlyUrl(const CityRow& city) const;
  std::string minutelyUrl(const CityRow& city) const;

 private:
  std::string base_;
  std::string airBase_;
  FetchLimits limits_;
};

// The demonstration provider's parts: only the next hours, invented from its
// daily forecast without any request (see demoHourly); no weather now, no
// air, no warnings.
class DemoExtras : public ExtrasSource {
 public:
  bool has(Part part) const override { return part == Part::Hourly || part == Part::Minutely; }
  Observation now(const CityRow&) override { throw NotAsked("no such part"); }
  std::optional<WarningList> warnings(const CityRow&, std::int64_t) override {
    return std::nullopt;
  }
  AirQuality air(const CityRow&, std::int64_t) override { throw NotAsked("no such part"); }
  HourlyForecast hourly(const CityRow& city, std::int64_t now) override {
    return demoHourly(city, now);
  }
  MinutePrecip minutely(const CityRow& city, std::int64_t now) override {
    return demoMinutely(city, now);
  }
};

// "39.90/116.40": the path form of the newer QWeather APIs.
std::string coordinatePath(const CityRow& city);

// The air-quality API's host for a forecast API base: the public one for the
// public forecast host, else the same base (a stand-in serves both).
std::string openMeteoAirBase(const std::string& forecastBase);

}  // namespace tw::gateway
