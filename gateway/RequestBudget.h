#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/PartTable.h"
#include "gateway/ProviderGate.h"

namespace tw::gateway {

// What /healthz and /metrics show of the month.
struct BudgetReport {
  std::uint64_t limit = 0;      // 0: no budget
  std::uint64_t used = 0;       // provider requests this month
  std::uint64_t projected = 0;  // at the month's end, at the pace the plan keeps now
  double stretch = 1;           // how far time to live is stretched now
  std::string month;            // "2026-12" (Beijing time)
  std::array<std::uint64_t, kParts> usedByPart{};  // since the start (or the month's)
};

// How the month's requests are shared between the parts when they run short
// (indexed by Part; the defaults are the part table's).
struct PartPlanPolicy {
  std::array<bool, kParts> active{};  // what the provider has; the forecast always
  // The time to live of each part with requests enough.
  std::array<std::chrono::seconds, kParts> ttl = defaultPartTtls();
  // The longest a part's time to live may stretch: past it, the part is kept
  // only for the cities asked most.
  std::array<std::chrono::seconds, kParts> cap = defaultPartCaps();
  // Shares of what the month affords beyond the forecast's minimum.
  std::array<double, kParts> share = defaultPartShares();
};

// Requests per second given to each part out of `affordable`: the forecast
// first gets `forecastFloor` (never more than affordable), the rest goes by
// the shares among the forecast and the active parts, a part that wants
// (`want`, requests per second at its plain time to live) less than its share
// taking only what it wants and leaving the difference to the others.
std::array<double, kParts> shareOut(double affordable, double forecastFloor,
                                    const std::array<double, kParts>& want,
                                    const PartPlanPolicy& policy);

// What the budget allows a part now.
struct PartPlan {
  std::chrono::seconds ttl{0};
  std::size_t cities = 0;  // the cities asked most that may have it; SIZE_MAX: every city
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
  // Whether one more request for `part` fits: the forecast may use the
  // month to its end; the other parts only keep to the month's even pace
  // (a small burst allowed), so after an outage or a restart they never take
  // what the forecast needs for the rest of the month.
  bool maySpend(Part part);
  // Records requests made, whatever their outcome.
  void spend(std::uint64_t count = 1, Part part = Part::Forecast);

  // The parts beside the forecast: which the provider has, their times to
  // live, caps and shares.
  void setPartPolicy(PartPlanPolicy policy);
  // The part's time to live and the cities that may have it, from the
  // demand seen and what is left of the month.
  PartPlan plan(Part part);
  // Whether the city (its index in the table) is among those the plan allows the part.
  bool allows(Part part, std::size_t cityIndex);
  // A widget asked for the city with this index in the city table.
  void noteDemand(std::size_t cityIndex);
  // A request found `part` (one asked only when wanted: minute data while
  // rain is plausible) wanted or not for its city: the part's demand is the
  // cities asked times the share of them that want it.
  void noteWanted(Part part, bool wanted);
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
  double askedLocked() const;
  void planLocked(std::chrono::system_clock::time_point now);
  double plannedRateLocked() const;

  std::mutex mutex_;
  std::uint64_t limit_;
  std::chrono::seconds ttl_;
  WallClock clock_;
  std::string month_;
  std::uint64_t used_ = 0;
  std::uint64_t fetches_ = 0;  // since start, with requestsSinceStart_ for the cost of one
  std::uint64_t requestsSinceStart_ = 0;  // the forecast's (with its index)
  std::array<std::uint64_t, kParts> usedByPart_{};
  PartPlanPolicy partPolicy_;
  std::array<PartPlan, kParts> plans_{};
  std::chrono::system_clock::time_point plannedAt_{};
  bool planned_ = false;
  // Demand per city: requests in the current window and a decaying score of
  // the windows before; the rank orders the cities by it.
  std::vector<std::uint32_t> countNow_;
  // The share of requests that wanted each part (a moving mean; 1 until
  // measured, so a part's demand is never under-counted at the start).
  std::array<double, kParts> wantedShare_ = [] {
    std::array<double, kParts> all{};
    all.fill(1.0);
    return all;
  }();
  std::vector<double> score_;
  std::vector<std::uint32_t> rank_;
  // Distinct cities asked per time-to-live window: the current one and a day's worth before it.
  std::int64_t window_ = -1;
  std::vector<bool> askedNow_;
  std::size_t askedNowCount_ = 0;
  std::vector<std::size_t> askedBefore_;
};

}  // namespace tw::gateway
