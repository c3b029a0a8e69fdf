#pragma once

#include <functional>
#include <memory>
#include <string>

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

// The city name that the latest refresh asked the forecast for (GBK), empty
// until the first refresh sets it. Set only by workers; safe from any thread.
std::string CurrentCity();

// Starts one TMyThread that runs Execute and returns at once. Every report
// reaches `target` on the user-interface thread of `ui`, in the order issued,
// and only while `target` still exists. The worker may outlive `ui`.
void startRefresh(platform::UiHost& ui, std::weak_ptr<RefreshUi> target, RefreshSettings settings);

// Workers started and not yet ended (the soak tool and tests wait on it).
int runningRefreshes();

// The refresh worker: one per refresh, on a thread of its own that nobody
// waits for. It knows no window: it hands each report (RefreshUi) to the
// user-interface thread through the host's dispatcher.
class TMyThread {
 public:
  TMyThread(std::shared_ptr<platform::Dispatcher> dispatcher, std::weak_ptr<RefreshUi> target,
            RefreshSettings settings);

  // The thirteen steps of one refresh; never throws.
  void Execute();

 private:
  // Hands `report` to the user-interface thread, where it runs only while
  // the target still exists.
  void post(std::function<void(RefreshUi&)> report);

  std::shared_ptr<platform::Dispatcher> dispatcher_;
  std::weak_ptr<RefreshUi> target_;
  RefreshSettings settings_;
};

}  // namespace tw::weather
