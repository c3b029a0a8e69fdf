#include "widget/RefreshSchedule.h"

#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace tw::widget {

namespace {

// "更新中" in GBK.
constexpr std::string_view kUpdating = "\xB8\xFC\xD0\xC2\xD6\xD0";

std::mt19937& randomEngine() {
  // One engine per thread, so no draw ever needs a lock.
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

}  // namespace tw::widget
