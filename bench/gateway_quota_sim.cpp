// A month of the gateway's cache under a provider request budget: 447
// cities, 100,000 widgets asking at their default 120-minute interval with
// Zipf-distributed demand over the cities (s = 1), the real ForecastCache
// and RequestBudget on a simulated clock, a provider that always answers
// (one request per forecast, one per city and day for the dressing index).
// Prints the provider requests used and the median and 95th-percentile age
// of the documents served, for each budget.
//
//   tw_gateway_quota_sim [budget ...]      (default: 50000 500000 0; 0 = none)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gateway/CityTable.h"
#include "gateway/ForecastCache.h"
#include "gateway/Log.h"
#include "gateway/RequestBudget.h"

using namespace tw::gateway;
using namespace std::chrono;

namespace {

constexpr int kWidgets = 100000;
constexpr int kIntervalMinutes = 120;
constexpr int kStepMinutes = 5;
constexpr int kDays = 30;  // November 2026

Forecast inventedForecast(tw::core::Date today) {
  Forecast f;
  for (int i = 0; i < 7; ++i) {
    DayForecast d;
    d.date = tw::core::addDays(today, i);
    d.weather = "多云";
    d.high = 12;
    d.low = 3;
    d.wind = "北风";
    d.force = "3-4级";
    d.dressTitle = "较冷";
    d.dressText = "建议着厚外套加毛衣等服装。";
    f.days.push_back(d);
  }
  return f;
}

struct Result {
  std::uint64_t requests = 0;
  double medianMinutes = 0;
  double p95Minutes = 0;
  double unavailableShare = 0;
  double finalStretch = 1;
};

Result simulate(std::uint64_t budgetLimit) {
  const auto& rows = cityRows();
  const std::size_t cities = rows.size();
  std::mt19937_64 random(20261101);

  // Zipf weights over a fixed shuffle of the table, then each widget a city and a phase.
  std::vector<std::size_t> rank(cities);
  for (std::size_t i = 0; i < cities; ++i) rank[i] = i;
  std::shuffle(rank.begin(), rank.end(), random);
  std::vector<double> weight(cities);
  for (std::size_t r = 0; r < cities; ++r) weight[rank[r]] = 1.0 / static_cast<double>(r + 1);
  std::discrete_distribution<std::size_t> pickCity(weight.begin(), weight.end());
  constexpr int kSlots = kIntervalMinutes / kStepMinutes;
  std::uniform_int_distribution<int> pickSlot(0, kSlots - 1);
  std::vector<std::vector<int>> asking(kSlots, std::vector<int>(cities, 0));
  for (int w = 0; w < kWidgets; ++w)
    ++asking[static_cast<std::size_t>(pickSlot(random))][pickCity(random)];

  const auto monthStart = sys_days{year{2026} / 11 / 1} - hours(8);  // 00:00 in Beijing
  system_clock::time_point wall = monthStart;
  steady_clock::time_point steady{hours(1000)};
  CachePolicy policy;  // 60 min, 12 h stale limit: the shipped configuration
  RequestBudget budget(budgetLimit, policy.ttl, [&] { return wall; });
  std::uint64_t requests = 0;
  std::map<std::string, tw::core::Date, std::less<>> indexDay;
  ForecastCache cache(
      [&](const CityRow& city) {
        tw::core::Date today = beijingDate(wall);
        budget.spend(1);
        ++requests;
        auto it = indexDay.find(city.code);
        if ((it == indexDay.end() || it->second != today) && budget.maySpend(1)) {
          budget.spend(1);
          ++requests;
          indexDay[std::string(city.code)] = today;
        }
        return inventedForecast(today);
      },
      policy, CacheClocks{[&] { return steady; }, [&] { return wall; }},
      ForecastCache::Parts{nullptr, &budget, [](std::function<void()> job) { job(); }});

  // Served documents' ages in whole minutes, weighted by the requests they answered.
  std::vector<std::uint64_t> ageMinutes(24 * 60 + 1, 0);
  std::uint64_t served = 0, unavailable = 0;
  const int steps = kDays * 24 * 60 / kStepMinutes;
  for (int step = 0; step < steps; ++step) {
    const auto& now = asking[static_cast<std::size_t>(step % kSlots)];
    for (std::size_t c = 0; c < cities; ++c) {
      if (!now[c]) continue;
      // The widgets of one city in one step share one answer (nginx in front
      // lets one through and holds the others), each counted.
      CacheAnswer a = cache.get(rows[c]);
      if (a.status == CacheAnswer::Status::Unavailable) {
        unavailable += static_cast<std::uint64_t>(now[c]);
        continue;
      }
      auto minutes =
          std::min<std::int64_t>(duration_cast<std::chrono::minutes>(a.age).count(), 24 * 60);
      ageMinutes[static_cast<std::size_t>(minutes)] += static_cast<std::uint64_t>(now[c]);
      served += static_cast<std::uint64_t>(now[c]);
    }
    wall += minutes(kStepMinutes);
    steady += minutes(kStepMinutes);
  }

  auto percentile = [&](double p) {
    std::uint64_t target = static_cast<std::uint64_t>(p * static_cast<double>(served));
    std::uint64_t seen = 0;
    for (std::size_t m = 0; m < ageMinutes.size(); ++m) {
      seen += ageMinutes[m];
      if (seen > target) return static_cast<double>(m);
    }
    return static_cast<double>(ageMinutes.size() - 1);
  };
  Result r;
  r.requests = requests;
  r.medianMinutes = percentile(0.5);
  r.p95Minutes = percentile(0.95);
  r.unavailableShare = static_cast<double>(unavailable) / static_cast<double>(served + unavailable);
  r.finalStretch = budget.report().stretch;
  cache.stop();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  setLogging(false);
  std::vector<std::uint64_t> budgets;
  for (int i = 1; i < argc; ++i) budgets.push_back(std::strtoull(argv[i], nullptr, 10));
  if (budgets.empty()) budgets = {50000, 500000, 0};
  std::printf(
      "%zu cities, %d widgets every %d min, Zipf s=1, %d days, ttl 60 min, max stale 12 h\n",
      cityRows().size(), kWidgets, kIntervalMinutes, kDays);
  std::printf("%10s %12s %12s %10s %13s %8s\n", "budget", "requests", "median age", "p95 age",
              "unavailable", "stretch");
  for (std::uint64_t b : budgets) {
    Result r = simulate(b);
    std::printf("%10s %12llu %8.0f min %6.0f min %12.3f%% %8.2f\n",
                b ? std::to_string(b).c_str() : "none", static_cast<unsigned long long>(r.requests),
                r.medianMinutes, r.p95Minutes, 100 * r.unavailableShare, r.finalStretch);
  }
  return 0;
}
