#pragma once

#include <string>

namespace tw::widget {

// What the widget window is given when it is made.
struct WidgetSettings {
  std::string dataFolder;  // ends with "\"; holds CacheInfo.ini and icons\ (GBK)
  // "host" or "host:port" of the forecast service and of the IP-location page;
  // the build's settings unless a caller names others.
  std::string forecastHost = TW_FORECAST_HOST;
  std::string locationHost = TW_LOCATION_HOST;
};

}  // namespace tw::widget
