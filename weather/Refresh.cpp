#include "weather/Refresh.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "platform/ThreadStack.h"
#include "weather/CityCode.h"
#include "weather/ForecastDocument.h"
#include "weather/ForecastExtras.h"
#include "weather/ForecastStore.h"
#include "weather/IpLocation.h"
#include "weather/NextHours.h"

namespace tw::weather {

namespace {

// CurrentCity and the count of running workers are never destroyed: a worker
// still running while the process ends must not meet a destroyed mutex.
struct SharedState {
  std::mutex mutex;
  std::string currentCity;
  std::atomic<int> running{0};
};

SharedState& shared() {
  static SharedState* state = new SharedState;
  return *state;
}

void setCurrentCity(const std::string& city) {
  std::lock_guard lock(shared().mutex);
  shared().currentCity = city;
}

}  // namespace

std::string CurrentCity() {
  std::lock_guard lock(shared().mutex);
  return shared().currentCity;
}

int runningRefreshes() { return shared().running.load(); }

TMyThread::TMyThread(std::shared_ptr<platform::Dispatcher> dispatcher,
                     std::weak_ptr<RefreshUi> target, RefreshSettings settings)
    : dispatcher_(std::move(dispatcher)),
      target_(std::move(target)),
      settings_(std::move(settings)) {}

void TMyThread::post(std::function<void(RefreshUi&)> report) {
  dispatcher_->post([target = target_, report = std::move(report)] {
    if (auto ui = target.lock()) report(*ui);
  });
}

void TMyThread::Execute() {
  try {
    // 1.
    post([](RefreshUi& ui) { ui.refreshStarted(); });
    {
      // 2. Handles of this refresh alone; they close at the end of the block.
      const core::Settings settings(settings_.dataFolder);
      const core::IniFile cache(settings_.dataFolder + "CacheInfo.ini");
      // 3. The guarded section, steps 4 to 11.
      try {
        // 4, 5. The worker keeps the name it set itself: an overlapping
        // refresh may change CurrentCity meanwhile.
        std::string city = settings.readCity();
        setCurrentCity(city);
        if (city == core::kAutoCity) {
          city = getIPCity(settings_.locationHost, settings_.http);
          setCurrentCity(city);
        }
        // 6.
        post([city](RefreshUi& ui) { ui.cityFound(city); });
        // 7, 8.
        const std::string code = CityToCode(settings_.dataFolder, city, kDefaultCityCode);
        const ForecastValue forecast = FetchForecast(settings_.forecastHost, code, settings_.http);
        // 9.
        post([](RefreshUi& ui) { ui.forecastFetched(); });
        // 10. With the now, air and warnings parts the document carries, as
        // one replacement of the cache: a kill leaves one forecast or the other.
        StoreRefresh(forecast, cache);
        // The next hours in a file of their own, so the cache's bytes stay as they were.
        StoreNextHours(readNextHours(forecast), settings_.dataFolder);
        // 11. A text that is no whole number throws here, after the store.
        const int interval = settings.readInterval();
        post([interval](RefreshUi& ui) { ui.refreshSucceeded(interval); });
      } catch (...) {
        // 12. Every failure takes this one road and leaves no other trace.
        post([](RefreshUi& ui) { ui.refreshFailed(); });
      }
    }
    // 13. The connection closed inside the request; the file handles closed above.
    post([](RefreshUi& ui) { ui.refreshEnded(); });
  } catch (...) {
    // Only posting itself can get here (out of memory); a worker must never
    // take the process down.
  }
}

void startRefresh(platform::UiHost& ui, std::weak_ptr<RefreshUi> target, RefreshSettings settings) {
  auto worker =
      std::make_unique<TMyThread>(ui.dispatcher(), std::move(target), std::move(settings));
  shared().running.fetch_add(1);
  try {
    std::thread([worker = std::move(worker)]() mutable {
      worker->Execute();
      // Counted as ended only once nothing of the worker remains but the
      // thread's own last instructions.
      worker.reset();
      shared().running.fetch_sub(1);
      platform::releaseUnusedStack();
    }).detach();
  } catch (...) {
    shared().running.fetch_sub(1);
    throw;
  }
}

}  // namespace tw::weather
