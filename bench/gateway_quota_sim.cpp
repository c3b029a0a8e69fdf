// A month of the gateway under a provider request budget, every part
// included: 447 cities, widgets asking at their default 120-minute interval,
// the real ForecastCache, ExtrasCache, ProviderGate and RequestBudget on a
// simulated clock, and a provider (QWeather's endpoints: forecast, dressing
// index, now, air, warnings, 24 hours, minutes) that answers, but for a
// two-hour outage of every endpoint on the 10th (08:00 to 10:00 Beijing
// time) and the air answering 500 all day on the 20th. A part's fetch lands
// before the next 5-minute step, as the fetch pool's do between a city's
// requests. Each city's weather: each 3-hour block of it rains with a chance
// of 15 %, and its hours say so (80 % in a rainy block, 5 % otherwise), so
// the minutes are wanted while a rainy block lies within three hours.
//
// Two demands: the worst case, 100,000 widgets with Zipf-distributed demand
// over all the cities (s = 1: every city asked all the time); and a
// realistic one, 20,000 widgets of which 70 % ask for ten big cities and the
// rest for the others with Zipf s = 1.2 (a long tail asked once in two hours
// or never).
//
// Prints, per demand and budget: the requests used per part; for each part
// how often it was shown and how often it was fresh when shown (not older
// than its plain time to live: forecast 60 min, now 20, air 30, warnings 10,
// hours 60, minutes 10) with its median and 95th-percentile age (weighted by
// the widgets that got it); for the minutes, how often they were shown while
// rain was near (a rainy block within three hours); and the share of answers
// that were 503: of all, and of the cities that had a document when the
// outage began.
//
//   tw_gateway_quota_sim [budget ...]      (default: 50000 500000)

#include <algorithm>
#include <chrono>
#include <cmath>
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

// Whether the city rains in the 3-hour block that holds `t`: 15 % of blocks,
// fixed per city and block.
bool rainyBlock(std::size_t city, std::int64_t t) {
  std::uint64_t z = (static_cast<std::uint64_t>(t / (3 * 3600)) << 12) ^ city;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return z % 100 < 15;
}

// Rain within the three hours from `t`: when the minutes are worth having.
bool rainNear(std::size_t city, std::int64_t t) {
  for (std::int64_t h = 0; h < 3; ++h)
    if (rainyBlock(city, t + h * 3600)) return true;
  return false;
}

std::size_t cityIndex(const CityRow& city) {
  return static_cast<std::size_t>(&city - cityRows().data());
}

class SimExtras : public ExtrasSource {
 public:
  SimExtras(World& world, bool nextHours) : world_(world), nextHours_(nextHours) {}
  bool has(Part part) const override {
    if (part == Part::Hourly || part == Part::Minutely) return nextHours_;
    return part != Part::Forecast;
  }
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
  // The hours carry their fetch time in the first hour's code.
  HourlyForecast hourly(const CityRow& city, std::int64_t) override {
    return gate().request(Endpoint::Hourly, "sim:hourly", {}, {}, [&](FetchResult r) {
      ok(r);
      HourlyForecast f;
      std::int64_t now = nowSeconds(), first = now - now % 3600;
      for (std::int64_t i = 0; i < 24; ++i) {
        bool rain = rainyBlock(cityIndex(city), first + i * 3600);
        f.hours.push_back(
            {first + i * 3600, 8, rain ? "小雨" : "多云", "", rain ? 80 : 5, rain ? 1.0 : 0.0});
      }
      f.hours[0].code = std::to_string(now);
      return f;
    });
  }
  MinutePrecip minutely(const CityRow&, std::int64_t) override {
    return gate().request(Endpoint::Minutely, "sim:minutely", {}, {}, [&](FetchResult r) {
      ok(r);
      return MinutePrecip{nowSeconds(), 300, "", std::vector<PrecipStep>(24)};
    });
  }

 private:
  World& world_;
  bool nextHours_;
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

enum class Demand { Worst, Realistic };

// Each widget's city: the worst case spreads 100,000 over every city; the
// realistic demand puts most of 20,000 on ten big cities and leaves a tail.
std::vector<std::size_t> widgetCities(Demand demand, std::mt19937_64& random) {
  const std::size_t cities = cityRows().size();
  std::vector<std::size_t> rank(cities);
  for (std::size_t i = 0; i < cities; ++i) rank[i] = i;
  std::shuffle(rank.begin(), rank.end(), random);
  std::vector<std::size_t> out;
  if (demand == Demand::Worst) {
    // Zipf weights over a fixed shuffle of the table.
    std::vector<double> weight(cities);
    for (std::size_t r = 0; r < cities; ++r) weight[rank[r]] = 1.0 / static_cast<double>(r + 1);
    std::discrete_distribution<std::size_t> pick(weight.begin(), weight.end());
    for (int w = 0; w < 100000; ++w) out.push_back(pick(random));
    return out;
  }
  constexpr std::size_t kBig = 10;
  std::vector<double> big(cities, 0.0), tail(cities, 0.0);
  for (std::size_t r = 0; r < cities; ++r) {
    if (r < kBig)
      big[rank[r]] = 1.0 / static_cast<double>(r + 1);
    else
      tail[rank[r]] = std::pow(static_cast<double>(r - kBig + 1), -1.2);
  }
  std::discrete_distribution<std::size_t> pickBig(big.begin(), big.end());
  std::discrete_distribution<std::size_t> pickTail(tail.begin(), tail.end());
  for (int w = 0; w < 14000; ++w) out.push_back(pickBig(random));
  for (int w = 0; w < 6000; ++w) out.push_back(pickTail(random));
  return out;
}

struct Result {
  std::array<std::uint64_t, kParts> requests{};
  std::uint64_t total = 0;
  std::size_t citiesAsked = 0;
  Ages document;
  std::array<Ages, kParts> parts;             // Forecast unused
  std::array<std::uint64_t, kParts> fresh{};  // answers with the part no older than its ttl
  std::uint64_t freshDocuments = 0;
  std::uint64_t rainNearAnswers = 0, rainNearWithMinutes = 0;
  std::uint64_t answers = 0, unavailable = 0;
  std::uint64_t keptAnswers = 0, keptUnavailable = 0;  // cities with a document at the outage
  std::uint64_t outageRequests = 0;
};

// `nextHours`: with the hours and the minutes (else the parts as before them).
Result simulate(std::uint64_t budgetLimit, Demand demand, bool nextHours) {
  const auto& rows = cityRows();
  const std::size_t cities = rows.size();
  std::mt19937_64 random(20261101);

  // Each widget a city and a phase.
  constexpr int kSlots = kIntervalMinutes / kStepMinutes;
  std::uniform_int_distribution<int> pickSlot(0, kSlots - 1);
  std::vector<std::vector<int>> asking(kSlots, std::vector<int>(cities, 0));
  std::vector<bool> asked(cities, false);
  for (std::size_t c : widgetCities(demand, random)) {
    ++asking[static_cast<std::size_t>(pickSlot(random))][c];
    asked[c] = true;
  }
  Result r;
  r.citiesAsked = static_cast<std::size_t>(std::count(asked.begin(), asked.end(), true));

  World world;
  CachePolicy policy;  // 60 min, 12 h stale limit: the shipped configuration
  ExtrasPolicy extrasPolicy;
  RequestBudget budget(budgetLimit, policy.ttl, [&] { return world.wall; });
  PartPlanPolicy plan;
  plan.active.fill(true);
  plan.active[partIndex(Part::Hourly)] = plan.active[partIndex(Part::Minutely)] = nextHours;
  // Before the next hours: the parts and the shares as they were (forecast 4,
  // now 2, air 1, warnings 3).
  if (!nextHours) plan.share = {4, 2, 1, 3, 0, 0};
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
  SimExtras source(world, nextHours);
  source.setGate(&gate);
  ForecastCache cache(
      [&](const CityRow& city) { return provider.fetch(city); }, policy,
      CacheClocks{[&] { return world.steady; }, [&] { return world.wall; }},
      ForecastCache::Parts{nullptr, &budget, [](std::function<void()> job) { job(); }, &gate});
  std::vector<std::function<void()>> background;
  ExtrasCache extras(
      source, extrasPolicy, [&] { return world.wall; },
      [&](std::function<void()> job) { background.push_back(std::move(job)); }, &budget);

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
      if (a.age <= policy.ttl) r.freshDocuments += widgets;
      lastGood[c] = world.wall - a.age;
      ExtrasAnswer e = extras.get(rows[c], a.first);
      auto partAge = [&](Part p, bool has, std::int64_t fetched) {
        if (!has) return;
        std::size_t i = partIndex(p);
        r.parts[i].add((wallSeconds - fetched) / 60, widgets);
        if (wallSeconds - fetched <= extrasPolicy.ttl[i].count()) r.fresh[i] += widgets;
      };
      partAge(Part::Now, e.extras.now.has_value(), e.extras.now ? e.extras.now->observedAt : 0);
      partAge(Part::Air, e.extras.air.has_value(), e.extras.air ? e.extras.air->observedAt : 0);
      partAge(Part::Warnings, e.extras.warnings.has_value(),
              e.extras.warnings
                  ? std::stoll(e.extras.warnings->notice.empty() ? "0" : e.extras.warnings->notice)
                  : 0);
      partAge(Part::Hourly, e.extras.hourly.has_value(),
              e.extras.hourly ? std::stoll(e.extras.hourly->hours[0].code) : 0);
      partAge(Part::Minutely, e.extras.minutely.has_value(),
              e.extras.minutely ? e.extras.minutely->start : 0);
      if (rainNear(c, wallSeconds)) {
        r.rainNearAnswers += widgets;
        if (e.extras.minutely) r.rainNearWithMinutes += widgets;
      }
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
  if (budgets.empty()) budgets = {50000, 500000};
  std::printf(
      "%zu cities, widgets every %d min, %d days, ttl 60 min, max stale 12 h; every endpoint "
      "down 2 h on the 10th, the air answering 500 all of the 20th; rain in 15 %% of 3-hour "
      "blocks\n\n",
      cityRows().size(), kIntervalMinutes, kDays);
  std::printf(
      "| Demand | Budget | Requests used (forecast+index / now / air / warnings / hours / "
      "minutes) | In the 2 h outage | Forecast: fresh, p95 age | Now | Air | Warnings | Hours | "
      "Minutes | Minutes while rain is near | 503 | 503, cities kept at the outage | Forecast "
      "without the next hours: requests, fresh, p95 age |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (Demand demand : {Demand::Worst, Demand::Realistic}) {
    for (std::uint64_t b : budgets) {
      Result r = simulate(b, demand, true);
      Result before = simulate(b, demand, false);
      auto share = [](std::uint64_t part, std::uint64_t whole) {
        return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
      };
      // "shown in S % of answers, fresh in F % of those; median / p95 age".
      auto part = [&](Part p) {
        std::size_t i = partIndex(p);
        const Ages& a = r.parts[i];
        char text[128];
        std::snprintf(text, sizeof text, "shown %.0f %%, fresh %.0f %%; %.0f / %.0f min",
                      share(a.count, r.document.count), share(r.fresh[i], a.count),
                      a.percentile(0.5), a.percentile(0.95));
        return std::string(text);
      };
      std::string used;
      for (std::size_t i = 0; i < kParts; ++i)
        used += (i ? " / " : "") + std::to_string(r.requests[i]);
      std::printf(
          "| %s (%zu cities) | %s | %llu (%s) | %llu | %.1f %%, %.0f min | %s | %s | %s | %s | %s "
          "| %.0f %% | %.3f %% | %.3f %% | %llu, %.1f %%, %.0f min |\n",
          demand == Demand::Worst ? "worst" : "realistic", r.citiesAsked,
          b ? std::to_string(b).c_str() : "none", static_cast<unsigned long long>(r.total),
          used.c_str(), static_cast<unsigned long long>(r.outageRequests),
          share(r.freshDocuments, r.document.count), r.document.percentile(0.95),
          part(Part::Now).c_str(), part(Part::Air).c_str(), part(Part::Warnings).c_str(),
          part(Part::Hourly).c_str(), part(Part::Minutely).c_str(),
          share(r.rainNearWithMinutes, r.rainNearAnswers), share(r.unavailable, r.answers),
          share(r.keptUnavailable, r.keptAnswers),
          static_cast<unsigned long long>(before.requests[partIndex(Part::Forecast)]),
          share(before.freshDocuments, before.document.count), before.document.percentile(0.95));
      std::fflush(stdout);
    }
  }
  return 0;
}
