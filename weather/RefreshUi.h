#pragma once

#include <cstdint>
#include <string>

namespace tw::weather {

// Effects of a refresh on the user interface. Every call is made on the user-interface
// thread, in the order the worker issued them.
class RefreshUi {
 public:
  virtual ~RefreshUi() = default;
  virtual void setRefreshEnabled(bool enabled) = 0;         // btnRefresh
  virtual void disarmRefreshTimer() = 0;                    // Timer2 off
  virtual void armRefreshTimer(uint32_t periodMs) = 0;      // Timer2: set period, then arm
  virtual void armRedrawTimer() = 0;                        // Timer1 (100 ms one-shot)
  virtual void setWeatherText(const std::string& gbk) = 0;  // weather_1's text
};

}  // namespace tw::weather
