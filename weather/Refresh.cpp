#include "weather/Refresh.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "weather/CityCode.h"
#include "weather/ForecastDocument.h"
#include "weather/ForecastStore.h"
#include "weather/IpLocation.h"

namespace tw::weather {

namespace {

// "更新中" in GBK.
constexpr std::string_view kUpdating = "\xB8\xFC\xD0\xC2\xD6\xD0";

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

std::mt19937& randomEngine() {
  // One engine per thread, so draws on the user-interface thread and on
  // workers need no lock.
  thread_local std::mt19937 engine = [] {
    std::random_device device;
    std::seed_seq seed{
        device(), device(),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
        static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
    return std::mt19937(seed);
  }();
  return engine;
}

}  // namespace

std::string progressText(int n) { return std::string(kUpdating) + std::to_string(n) + "%..."; }

int drawProgress(int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(randomEngine());
}

uint32_t refreshPeriodMs(int intervalMinutes) {
  if (intervalMinutes <= 0) return 0;
  const int64_t ms = int64_t{intervalMinutes} * 60000;
  return ms > kLongestPeriodMs ? kLongestPeriodMs : static_cast<uint32_t>(ms);
}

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

void TMyThread::post(std::function<void(RefreshUi&)> apply) {
  dispatcher_->post([target = target_, apply = std::move(apply)] {
    if (auto ui = target.lock()) apply(*ui);
  });
}

void TMyThread::Execute() {
  try {
    // 1.
    post([](RefreshUi& ui) { ui.setRefreshEnabled(false); });
    post([](RefreshUi& ui) { ui.disarmRefreshTimer(); });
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
        post([text = progressText(drawProgress(50, 79))](RefreshUi& ui) {
          ui.setWeatherText(text);
        });
        // 7, 8.
        const std::string code = CityToCode(settings_.dataFolder, city, kDefaultCityCode);
        const ForecastValue forecast = FetchForecast(settings_.forecastHost, code, settings_.http);
        // 9.
        post([text = progressText(drawProgress(80, 99))](RefreshUi& ui) {
          ui.setWeatherText(text);
        });
        // 10.
        StoreForecast(forecast, cache);
        // 11. A text that is no whole number throws here, after the store.
        const uint32_t period = refreshPeriodMs(settings.readInterval());
        post([period](RefreshUi& ui) { ui.armRefreshTimer(period); });
        post([](RefreshUi& ui) { ui.armRedrawTimer(); });
      } catch (...) {
        // 12. Every failure takes this one road and leaves no other trace.
        post([](RefreshUi& ui) { ui.armRefreshTimer(kRetryPeriodMs); });
        post([](RefreshUi& ui) { ui.setWeatherText(std::string(kRefreshFailedText)); });
      }
    }
    // 13. The connection closed inside the request; the file handles closed above.
    post([](RefreshUi& ui) { ui.setRefreshEnabled(true); });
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
    }).detach();
  } catch (...) {
    shared().running.fetch_sub(1);
    throw;
  }
}

}  // namespace tw::weather
