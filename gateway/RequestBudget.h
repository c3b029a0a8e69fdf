#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tw::gateway {

// What /healthz and /metrics show of the month.
struct BudgetReport {
  std::uint64_t limit = 0;      // 0: no budget
  std::uint64_t used = 0;       // provider requests this month
  std::uint64_t projected = 0;  // at the month's end, at the pace of the last day
  double stretch = 1;           // how far time to live is stretched now
  std::string month;            // "2026-12" (Beijing time)
};

// The provider's monthly request quota. Every fetcher asks before a request
// (maySpend) and records each request it makes (spend), so the month's use is
// one count however many kinds of data share the account. The month is the
// Beijing calendar month, as the providers of mainland China count it.
//
// When the requests that demand would cost at the plain time to live do not
// fit what is left of the month, timeToLive() stretches it by the ratio. The
// demand is measured as the cities asked for in each time-to-live window, not
// as the requests made, so the stretch does not feed back on itself and
// oscillate.
class RequestBudget {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // monthlyLimit 0: nothing is limited or stretched, the use is only counted.
  RequestBudget(std::uint64_t monthlyLimit, std::chrono::seconds ttl,
                WallClock clock = std::chrono::system_clock::now);

  // Whether `count` more requests fit the month now.
  bool maySpend(std::uint64_t count = 1);
  // Records requests made, whatever their outcome.
  void spend(std::uint64_t count = 1);
  // A widget asked for the city with this index in the city table.
  void noteDemand(std::size_t cityIndex);
  // A fetch of one city's forecast began (for the requests a fetch costs).
  void noteFetch();

  // `ttl` stretched for the budget, never beyond `cap`.
  std::chrono::seconds timeToLive(std::chrono::seconds cap);

  BudgetReport report();

  // The month's use as saved before a restart ("2026-12 1234"); another
  // month's count is ignored. save() gives the same form.
  void restore(const std::string& saved);
  std::string save();

  void setLimit(std::uint64_t monthlyLimit, std::chrono::seconds ttl);

 private:
  void roll(std::chrono::system_clock::time_point now);
  double stretchLocked(std::chrono::system_clock::time_point now);

  std::mutex mutex_;
  std::uint64_t limit_;
  std::chrono::seconds ttl_;
  WallClock clock_;
  std::string month_;
  std::uint64_t used_ = 0;
  std::uint64_t fetches_ = 0;  // since start, with requestsSinceStart_ for the cost of one
  std::uint64_t requestsSinceStart_ = 0;
  // Distinct cities asked per time-to-live window: the current one and a day's worth before it.
  std::int64_t window_ = -1;
  std::vector<bool> askedNow_;
  std::size_t askedNowCount_ = 0;
  std::vector<std::size_t> askedBefore_;
  // Requests per hour over the last day, for the projection.
  std::int64_t hour_ = -1;
  std::vector<std::uint64_t> hourly_;
};

}  // namespace tw::gateway
