// The monthly request budget on a clock the test moves.

#include <gtest/gtest.h>

#include "gateway/CityTable.h"
#include "gateway/ForecastCache.h"
#include "gateway/Provider.h"
#include "gateway/RequestBudget.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

// 2026-12-01 00:00 in Beijing: the month's first second.
const auto kMonthStart = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} - 8h;

struct BudgetClock {
  std::chrono::system_clock::time_point now = kMonthStart;
  RequestBudget::WallClock function() {
    return [this] { return now; };
  }
};

// Every city of the table asked in each hour for `hours` hours.
void askEveryCity(RequestBudget& budget, BudgetClock& clock, int hours) {
  for (int h = 0; h < hours; ++h) {
    for (std::size_t i = 0; i < cityRows().size(); ++i) budget.noteDemand(i);
    clock.now += 1h;
  }
}

TEST(GatewayBudget, WithoutALimitNothingIsStretchedOrRefusedButTheUseIsCounted) {
  BudgetClock clock;
  RequestBudget budget(0, 3600s, clock.function());
  askEveryCity(budget, clock, 3);
  budget.spend(1'000'000);
  EXPECT_TRUE(budget.maySpend());
  EXPECT_EQ(budget.timeToLive(10h), 3600s);
  EXPECT_EQ(budget.report().used, 1'000'000u);
  EXPECT_EQ(budget.report().month, "2026-12");
}

TEST(GatewayBudget, TheTimeToLiveStretchesByWhatDemandWouldOverrun) {
  struct Case {
    std::uint64_t limit;
    double stretch;  // 447 cities an hour over 31 days: 332,568 requests at the plain ttl
  };
  const Case cases[] = {{500'000, 1.0}, {332'568, 1.0}, {100'000, 3.33}, {50'000, 6.65}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    BudgetClock clock;
    RequestBudget budget(c.limit, 3600s, clock.function());
    askEveryCity(budget, clock, 1);
    clock.now -= 1h;  // the month's pace measured, at its start
    EXPECT_NEAR(budget.report().stretch, c.stretch, 0.02);
    auto ttl = budget.timeToLive(100h);
    EXPECT_NEAR(static_cast<double>(ttl.count()), 3600 * c.stretch, 3600 * 0.02);
    // Never past the cap the cache gives (below its stale limit).
    EXPECT_LE(budget.timeToLive(5h), 5h);
    EXPECT_GE(budget.timeToLive(5h), 3600s);
  }
}

TEST(GatewayBudget, ASpentMonthRefusesUntilTheNextBeijingMonth) {
  BudgetClock clock;
  RequestBudget budget(100, 3600s, clock.function());
  budget.spend(99);
  EXPECT_TRUE(budget.maySpend(1));
  EXPECT_FALSE(budget.maySpend(2));
  budget.spend(1);
  EXPECT_FALSE(budget.maySpend());
  clock.now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 31} + 15h + 59min;  // 23:59
  EXPECT_FALSE(budget.maySpend());
  clock.now += 1min;  // 2027-01-01 00:00 in Beijing
  EXPECT_TRUE(budget.maySpend());
  EXPECT_EQ(budget.report().used, 0u);
  EXPECT_EQ(budget.report().month, "2027-01");
}

TEST(GatewayBudget, TheMonthsUseSurvivesARestartButNotTheMonth) {
  BudgetClock clock;
  RequestBudget before(1000, 3600s, clock.function());
  before.spend(640);
  std::string saved = before.save();
  struct Case {
    const char* name;
    std::string saved;
    std::uint64_t used;
  };
  const Case cases[] = {{"this month", saved, 640},
                        {"last month", "2026-11 900\n", 0},
                        {"garbage", "x y z", 0},
                        {"empty", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestBudget after(1000, 3600s, clock.function());
    after.restore(c.saved);
    EXPECT_EQ(after.report().used, c.used);
  }
}

// The cache under a spent budget: it serves what it has as long as the
// stale limit allows, and asks nothing.
TEST(GatewayBudget, TheCacheFetchesNothingOnceTheBudgetIsSpent) {
  test::QuietLog quiet;
  BudgetClock clock;
  auto steady = std::chrono::steady_clock::time_point(1000h);
  RequestBudget budget(1, 3600s, clock.function());
  int fetches = 0;
  ForecastCache cache(
      [&](const CityRow&) {
        ++fetches;
        budget.spend(1);
        return mapQWeather(test::fixture("qweather-7d.json"), "");
      },
      CachePolicy{},
      CacheClocks{[&] { return steady; },
                  [&] { return std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 2h; }},
      ForecastCache::Parts{nullptr, &budget, [](std::function<void()> job) { job(); }});
  EXPECT_EQ(cache.get(*findCity("101210101")).status, CacheAnswer::Status::Fresh);
  steady += 2h;  // stretched to the cap: still fresh
  EXPECT_EQ(cache.get(*findCity("101210101")).status, CacheAnswer::Status::Fresh);
  steady += 9h;  // past the cap (12 h less an eighth), not yet the stale limit
  EXPECT_EQ(cache.get(*findCity("101210101")).status, CacheAnswer::Status::Stale);
  EXPECT_EQ(cache.get(*findCity("101010100")).status, CacheAnswer::Status::Unavailable);
  EXPECT_EQ(fetches, 1);
}

// /healthz's projection is the plan's own pace carried to the month's end,
// not the last hours: a warm-up burst (every city fetched at once) must not
// read as seven times the budget while the plan spends within it.
TEST(GatewayBudget, TheProjectionIsThePlansOwnPaceNotTheLastHourCarriedOn) {
  struct Case {
    const char* what;
    std::uint64_t limit;
    double low, high;  // the projection's range
  };
  // The first hour: 447 cities, each a forecast with its index and three
  // parts (2,235 requests; carried on at that pace: 1.66 million). With 1 h
  // time to live and no limit the plan spends 447 x 2 an hour: 665,000 in
  // December; with a limit it stretches the time to live to keep within it.
  const Case cases[] = {
      {"a budget of 100,000 after the warm-up burst", 100'000, 95'000, 100'500},
      {"no budget: the plain pace", 0, 650'000, 680'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BudgetClock clock;
    RequestBudget budget(c.limit, 3600s, clock.function());
    for (std::size_t i = 0; i < cityRows().size(); ++i) {
      budget.noteDemand(i);
      budget.noteFetch();
    }
    budget.spend(447 * 2);
    for (Part part : {Part::Now, Part::Air, Part::Warnings}) budget.spend(447, part);
    clock.now += 1h;
    for (std::size_t i = 0; i < cityRows().size(); ++i) budget.noteDemand(i);
    BudgetReport report = budget.report();
    EXPECT_GE(static_cast<double>(report.projected), c.low);
    EXPECT_LE(static_cast<double>(report.projected), c.high);
  }
}

// The planner's share-out on its own: requests per second given to the
// forecast, the weather now, the air and the warnings (shares 4, 2, 1, 3).
TEST(GatewayBudget, TheShareOutGivesTheForecastItsFloorThenSharesTheRestByWeight) {
  using Parts = std::array<double, kParts>;
  struct Case {
    const char* what;
    double affordable, floor;
    Parts want;
    std::array<bool, kParts> active;
    Parts given;
  };
  const std::array<bool, kParts> all{true, true, true, true};
  const Case cases[] = {
      {"enough for everything", 100, 1, {5, 1, 2, 3}, all, {5, 1, 2, 3}},
      {"nothing left", 0, 1, {5, 1, 2, 3}, all, {0, 0, 0, 0}},
      {"the floor takes it all", 2, 3, {10, 1, 1, 1}, all, {2, 0, 0, 0}},
      {"a part wanting less leaves the rest",
       10,
       0,
       {100, 1, 100, 100},
       all,
       {4.5, 1, 1.125, 3.375}},
      {"a part the provider lacks gets nothing",
       8,
       0,
       {100, 5, 100, 100},
       {true, false, true, true},
       {4, 0, 1, 3}},
      {"the floor, then the forecast's share", 12, 2, {100, 100, 100, 100}, all, {6, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PartPlanPolicy policy;
    policy.active = c.active;
    policy.share = {4, 2, 1, 3};  // the mechanism, whatever the table's shares are
    Parts given = shareOut(c.affordable, c.floor, c.want, policy);
    double total = 0;
    for (std::size_t p = 0; p < kParts; ++p) {
      EXPECT_NEAR(given[p], c.given[p], 1e-9) << partName(static_cast<Part>(p));
      total += given[p];
    }
    EXPECT_LE(total, c.affordable + 1e-9);  // never more than the month affords
  }
}

}  // namespace
}  // namespace tw::gateway
