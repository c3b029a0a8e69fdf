// A month of the gateway under a provider request budget, every part
// included: 447 cities, 100,000 widgets asking at their default 120-minute
// interval with Zipf-distributed demand over the cities (s = 1), the real
// ForecastCache, ExtrasCache, ProviderGate and RequestBudget on a simulated
// clock, and a provider (QWeather's endpoints: forecast, dressing index, now,
// air, warnings) that answers, but for a two-hour outage of every endpoint
// on the 10th (08:00 to 10:00 Beijing time) and the air answering 500 all
// day on the 20th. A part's fetch lands before the next 5-minute step, as
// the fetch pool's do between a city's requests.
//
// Prints, per budget: the requests used per part, the age of the documents
// and of each part served (median, 95th percentile, weighted by the widgets
// that got them), how many answers carried each part, and the share of
// answers that were 503: of all, and of the cities that had a document when
// the outage began.
//
//   tw_gateway_quota_sim [budget ...]      (default: 50000 500000 0; 0 = none)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gateway/CityTable.h"
#include "gateway/ExtrasCache.h"
#include "gateway/ForecastCache.h"
#include "gateway/Log.h"
#include "gateway/Provider.h"
#include "gateway/ProviderGate.h"
#include "gateway/RequestBudget.h"

using namespace tw::gateway;
using namespace std::chrono;

namespace {

constexpr int kWidgets = 100000;
constexpr int kIntervalMinutes = 120;
constexpr int kStepMinutes = 5;
constexpr int kDays = 30;                                           // November 2026
const auto kMonthStart = sys_days{year{2026} / 11 / 1} - hours(8);  // 00:00 in Beijing
const auto kOutageStart = kMonthStart + days(9) + hours(8);
const auto kOutageEnd = kOutageStart + hours(2);
const auto kAirFailsFrom = kMonthStart + days(19);
const auto kAirFailsTo = kAirFailsFrom + days(1);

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

struct World {
  system_clock::time_point wall = kMonthStart;
  steady_clock::time_point steady{hours(1000)};
};

// The provider's answers: the URL names the endpoint; the world's clock
// decides whether it is down.
FetchResult answer(const World& world, const std::string& url) {
  if (world.wall >= kOutageStart && world.wall < kOutageEnd)
    throw UpstreamError(UpstreamError::Kind::Down, "connection refused");
  if (url == "sim:air" && world.wall >= kAirFailsFrom && world.wall < kAirFailsTo)
    return {500, "internal error"};
  return {200, "{}"};
}

void ok(const FetchResult& r) {
  if (r.status != 200) throw UpstreamError(UpstreamError::Kind::HttpError, "status 500");
}

// The forecast and, once per city and day, the dressing index, as QWeather's provider asks them.
class SimProvider : public Provider {
 public:
  explicit SimProvider(World& world) : world_(world) {}
  std::string_view name() const override { return "sim"; }
  Forecast fetch(const CityRow& city) override {
    tw::core::Date today = beijingDate(world_.wall);
    Forecast f = get(Endpoint::Forecast, "sim:forecast", {}, {}, [&](FetchResult r) {
      ok(r);
      return inventedForecast(today);
    });
    auto it = indexDay_.find(city.code);
    if (it == indexDay_.end() || it->second != today) {
      try {
        get(Endpoint::Index, "sim:index", {}, {}, [](FetchResult r) {
          ok(r);
          return 0;
        });
        indexDay_[std::string(city.code)] = today;
      } catch (const UpstreamError&) {
      }
    }
    return f;
  }

 private:
  World& world_;
  std::map<std::string, tw::core::Date, std::less<>> indexDay_;
};

class SimExtras : public ExtrasSource {
 public:
  explicit SimExtras(World& world) : world_(world) {}
  std::int64_t nowSeconds() const {
    return duration_cast<seconds>(world_.wall.time_since_epoch()).count();
  }
  // Each part carries the time it was fetched (the warnings in their
  // notice), so the age of what is served can be read off the answer.
  Observation now(const CityRow&) override {
    return gate().request(Endpoint::Now, "sim:now", {}, {}, [&](FetchResult r) {
      ok(r);
      return Observation{5, "晴", nowSeconds()};
    });
  }
  std::optional<WarningList> warnings(const CityRow&, std::int64_t) override {
    return gate().request(Endpoint::Warnings, "sim:warnings", {}, {}, [&](FetchResult r) {
      ok(r);
      return std::optional<WarningList>(WarningList{{}, std::to_string(nowSeconds())});
    });
  }
  AirQuality air(const CityRow&, std::int64_t) override {
    return gate().request(Endpoint::Air, "sim:air", {}, {}, [&](FetchResult r) {
      ok(r);
      return AirQuality{46, "优", "", nowSeconds()};
    });
  }
  HourlyForecast hourly(const CityRow&, std::int64_t) override { throw NotAsked("not simulated"); }
  MinutePrecip minutely(const CityRow&, std::int64_t) override { throw NotAsked("not simulated"); }

 private:
  World& world_;
};

// Ages in whole minutes, weighted by the widgets that got them.
struct Ages {
  std::vector<std::uint64_t> minutes = std::vector<std::uint64_t>(24 * 60 + 1, 0);
  std::uint64_t count = 0;
  void add(std::int64_t m, std::uint64_t widgets) {
    minutes[static_cast<std::size_t>(std::clamp<std::int64_t>(m, 0, 24 * 60))] += widgets;
    count += widgets;
  }
  double percentile(double p) const {
    auto target = static_cast<std::uint64_t>(p * static_cast<double>(count));
    std::uint64_t seen = 0;
    for (std::size_t m = 0; m < minutes.size(); ++m) {
      seen += minutes[m];
      if (seen > target) return static_cast<double>(m);
    }
    return static_cast<double>(minutes.size() - 1);
  }
};

struct Result {
  std::array<std::uint64_t, kParts> requests{};
  std::uint64_t total = 0;
  Ages document;
  std::array<Ages, kParts> parts;  // Forecast unused
  std::uint64_t answers = 0, unavailable = 0;
  std::uint64_t keptAnswers = 0, keptUnavailable = 0;  // cities with a document at the outage
  std::uint64_t outageRequests = 0;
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

  World world;
  CachePolicy policy;  // 60 min, 12 h stale limit: the shipped configuration
  ExtrasPolicy extrasPolicy;
  RequestBudget budget(budgetLimit, policy.ttl, [&] { return world.wall; });
  PartPlanPolicy plan;
  plan.active = {true, true, true, true};
  plan.ttl = extrasPolicy.ttl;
  plan.cap = extrasPolicy.maxStale;
  plan.ttl[partIndex(Part::Forecast)] = policy.ttl;
  plan.cap[partIndex(Part::Forecast)] = forecastCap(policy.ttl, policy.maxStale);
  budget.setPartPolicy(plan);
  ProviderGate gate(
      &budget, BreakerPolicy{},
      [&](const std::string& url, const std::vector<std::string>&, const FetchLimits&) {
        return answer(world, url);
      },
      [&] { return world.steady; });
  SimProvider provider(world);
  provider.setGate(&gate);
  SimExtras source(world);
  source.setGate(&gate);
  ForecastCache cache(
      [&](const CityRow& city) { return provider.fetch(city); }, policy,
      CacheClocks{[&] { return world.steady; }, [&] { return world.wall; }},
      ForecastCache::Parts{nullptr, &budget, [](std::function<void()> job) { job(); }, &gate});
  std::vector<std::function<void()>> background;
  ExtrasCache extras(
      source, extrasPolicy, [&] { return world.wall; },
      [&](std::function<void()> job) { background.push_back(std::move(job)); }, &budget);

  Result r;
  std::vector<bool> keptAtOutage(cities, false);
  std::vector<std::optional<system_clock::time_point>> lastGood(cities);  // its document's fetch
  bool outageSeen = false;
  std::uint64_t usedAtOutage = 0;
  const int steps = kDays * 24 * 60 / kStepMinutes;
  for (int step = 0; step < steps; ++step) {
    if (!outageSeen && world.wall >= kOutageStart) {
      outageSeen = true;
      usedAtOutage = budget.report().used;
      for (std::size_t c = 0; c < cities; ++c)
        keptAtOutage[c] = lastGood[c] && world.wall - *lastGood[c] < policy.maxStale;
    }
    if (world.wall == kOutageEnd) {
      r.outageRequests = budget.report().used - usedAtOutage;
    }
    const auto& now = asking[static_cast<std::size_t>(step % kSlots)];
    const std::int64_t wallSeconds = duration_cast<seconds>(world.wall.time_since_epoch()).count();
    for (std::size_t c = 0; c < cities; ++c) {
      if (!now[c]) continue;
      auto widgets = static_cast<std::uint64_t>(now[c]);
      // The widgets of one city in one step share one answer (nginx in front
      // lets one through and holds the others), each counted.
      CacheAnswer a = cache.get(rows[c]);
      r.answers += widgets;
      if (outageSeen && keptAtOutage[c]) r.keptAnswers += widgets;
      if (a.status == CacheAnswer::Status::Unavailable) {
        r.unavailable += widgets;
        if (outageSeen && keptAtOutage[c]) r.keptUnavailable += widgets;
        continue;
      }
      r.document.add(duration_cast<minutes>(a.age).count(), widgets);
      lastGood[c] = world.wall - a.age;
      ExtrasAnswer e = extras.get(rows[c], a.first);
      auto partAge = [&](Part p, bool has, std::int64_t fetched) {
        if (has) r.parts[static_cast<std::size_t>(p)].add((wallSeconds - fetched) / 60, widgets);
      };
      partAge(Part::Now, e.extras.now.has_value(), e.extras.now ? e.extras.now->observedAt : 0);
      partAge(Part::Air, e.extras.air.has_value(), e.extras.air ? e.extras.air->observedAt : 0);
      partAge(Part::Warnings, e.extras.warnings.has_value(),
              e.extras.warnings
                  ? std::stoll(e.extras.warnings->notice.empty() ? "0" : e.extras.warnings->notice)
                  : 0);
    }
    // The parts' fetches land before the next step.
    auto jobs = std::move(background);
    background.clear();
    for (auto& job : jobs) job();
    world.wall += minutes(kStepMinutes);
    world.steady += minutes(kStepMinutes);
  }
  BudgetReport report = budget.report();
  // Counted since the start (the month's own count has rolled over to December by now).
  r.requests = report.usedByPart;
  for (std::uint64_t n : r.requests) r.total += n;
  extras.stop();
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
      "%zu cities, %d widgets every %d min, Zipf s=1, %d days, ttl 60 min, max stale 12 h;\n"
      "every endpoint down 2 h on the 10th, the air answering 500 all of the 20th\n\n",
      cityRows().size(), kWidgets, kIntervalMinutes, kDays);
  std::printf(
      "| Budget | Requests used (forecast+index / now / air / warnings) | In the 2 h outage | "
      "Document age median / p95 | Now | Air | Warnings | 503 | 503, cities kept at the outage "
      "|\n|---|---|---|---|---|---|---|---|---|\n");
  for (std::uint64_t b : budgets) {
    Result r = simulate(b);
    auto part = [&](Part p) {
      const Ages& a = r.parts[static_cast<std::size_t>(p)];
      char text[96];
      double served = r.document.count ? 100.0 * static_cast<double>(a.count) /
                                             static_cast<double>(r.document.count)
                                       : 0;
      std::snprintf(text, sizeof text, "%.0f %% of answers, %.0f / %.0f min", served,
                    a.percentile(0.5), a.percentile(0.95));
      return std::string(text);
    };
    std::printf(
        "| %s | %llu (%llu / %llu / %llu / %llu) | %llu | %.0f / %.0f min | %s | %s | %s | "
        "%.3f %% | %.3f %% |\n",
        b ? std::to_string(b).c_str() : "none", static_cast<unsigned long long>(r.total),
        static_cast<unsigned long long>(r.requests[0]),
        static_cast<unsigned long long>(r.requests[1]),
        static_cast<unsigned long long>(r.requests[2]),
        static_cast<unsigned long long>(r.requests[3]),
        static_cast<unsigned long long>(r.outageRequests), r.document.percentile(0.5),
        r.document.percentile(0.95), part(Part::Now).c_str(), part(Part::Air).c_str(),
        part(Part::Warnings).c_str(),
        100.0 * static_cast<double>(r.unavailable) / static_cast<double>(r.answers),
        r.keptAnswers
            ? 100.0 * static_cast<double>(r.keptUnavailable) / static_cast<double>(r.keptAnswers)
            : 0.0);
  }
  return 0;
}
