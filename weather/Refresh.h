#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/UiHost.h"
#include "weather/HttpGet.h"
#include "weather/RefreshUi.h"

namespace tw::weather {

// What one refresh needs besides the data files: where they lie and which
// services to ask. Each worker keeps its own copy.
struct RefreshSettings {
  std::string dataFolder;  // DataFolder(): ends with the path separator
  std::string forecastHost = TW_FORECAST_HOST;
  std::string locationHost = TW_LOCATION_HOST;
  HttpOptions http;  // time limits of both requests
};

// Timer2's period after a failed refresh.
inline constexpr uint32_t kRetryPeriodMs = 30000;
// The largest period the platform timers take (USER_TIMER_MAXIMUM, about 24.8 days).
inline constexpr uint32_t kLongestPeriodMs = 0x7FFFFFFF;
// "失败,30秒后重试..." in GBK; the comma and the dots are ASCII.
inline constexpr std::string_view kRefreshFailedText =
    "\xCA\xA7\xB0\xDC,30\xC3\xEB\xBA\xF3\xD6\xD8\xCA\xD4...";

// "更新中" + n in decimal + "%..." in GBK.
std::string progressText(int n);

// A whole number drawn uniformly from lo to hi, both included. Any thread.
int drawProgress(int lo, int hi);

// Timer2's period after a success for `interval` minutes: interval × 60000 ms.
// Only a hand-edited settings file holds the values outside the dialog's
// range: a negative interval never fires, like 0, and one whose period does
// not fit the platform timer gets the longest period it takes.
uint32_t refreshPeriodMs(int intervalMinutes);

// The city name that the latest refresh asked the forecast for (GBK), empty
// until the first refresh sets it. Set only by workers; safe from any thread.
std::string CurrentCity();

// Starts one TMyThread that runs Execute and returns at once. Every effect
// reaches `target` on the user-interface thread of `ui`, in the order issued,
// and only while `target` still exists. The worker may outlive `ui`.
void startRefresh(platform::UiHost& ui, std::weak_ptr<RefreshUi> target, RefreshSettings settings);

// Workers started and not yet ended (the soak tool and tests wait on it).
int runningRefreshes();

// The refresh worker: one per refresh, on a thread of its own that nobody
// waits for. It touches no widget element and no timer; it hands each effect
// to the user-interface thread through the host's dispatcher.
class TMyThread {
 public:
  TMyThread(std::shared_ptr<platform::Dispatcher> dispatcher, std::weak_ptr<RefreshUi> target,
            RefreshSettings settings);

  // The thirteen steps of one refresh; never throws.
  void Execute();

 private:
  // Hands `apply` to the user-interface thread, where it runs only while
  // the target still exists.
  void post(std::function<void(RefreshUi&)> apply);

  std::shared_ptr<platform::Dispatcher> dispatcher_;
  std::weak_ptr<RefreshUi> target_;
  RefreshSettings settings_;
};

}  // namespace tw::weather
