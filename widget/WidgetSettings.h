#pragma once

#include <string>

namespace tw::widget {

// What the widget window is given when it is made.
struct WidgetSettings {
  std::string dataFolder;    // ends with "\"; holds CacheInfo.ini and icons\ (GBK)
  std::string forecastHost;  // "host" or "host:port" of the forecast service
  std::string locationHost;  // "host" or "host:port" of the IP-location page
};

}  // namespace tw::widget
