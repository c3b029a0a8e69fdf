#include "gateway/RequestBudget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <sstream>

namespace tw::gateway {

namespace {

using namespace std::chrono;

constexpr auto kBeijing = hours(8);

std::string monthOf(system_clock::time_point now) {
  year_month_day day{floor<days>(now + kBeijing)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()));
  return text;
}

// Seconds left of the Beijing month that holds `now`.
double secondsLeftInMonth(system_clock::time_point now) {
  auto local = now + kBeijing;
  year_month_day day{floor<days>(local)};
  year_month next = year_month(day.year(), day.month()) + months(1);
  sys_days start{next / 1};
  return std::max(1.0, duration<double>(start - local).count());
}

// The whole Beijing month that holds `now`, and how much of it has passed (0 to 1).
double monthElapsed(system_clock::time_point now) {
  auto local = now + kBeijing;
  year_month_day day{floor<days>(local)};
  sys_days start{year_month(day.year(), day.month()) / 1};
  sys_days next{(year_month(day.year(), day.month()) + months(1)) / 1};
  double whole = duration<double>(next - start).count();
  return std::clamp(duration<double>(local - start).count() / whole, 0.0, 1.0);
}

constexpr std::size_t kEveryCity = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kForecast = partIndex(Part::Forecast);

bool plansFor(const PartPlanPolicy& policy, std::size_t p) {
  return p == kForecast || policy.active[p];
}

}  // namespace

RequestBudget::RequestBudget(std::uint64_t monthlyLimit, seconds ttl, WallClock clock)
    : limit_(monthlyLimit), ttl_(std::max(ttl, seconds(1))), clock_(std::move(clock)) {
  month_ = monthOf(clock_());
}

void RequestBudget::setLimit(std::uint64_t monthlyLimit, seconds ttl) {
  std::lock_guard lock(mutex_);
  limit_ = monthlyLimit;
  planned_ = false;
  if (std::max(ttl, seconds(1)) != ttl_) {
    ttl_ = std::max(ttl, seconds(1));
    window_ = -1;  // the windows measured at the old length say nothing now
    askedBefore_.clear();
  }
}

void RequestBudget::roll(system_clock::time_point now) {
  std::string month = monthOf(now);
  if (month != month_) {
    month_ = month;
    used_ = 0;
  }
  std::int64_t window = duration_cast<seconds>(now.time_since_epoch()).count() / ttl_.count();
  if (window != window_) {
    if (window_ >= 0) {
      askedBefore_.push_back(askedNowCount_);
      std::size_t keep = std::max<std::size_t>(1, 86400 / static_cast<std::size_t>(ttl_.count()));
      if (askedBefore_.size() > keep)
        askedBefore_.erase(
            askedBefore_.begin(),
            askedBefore_.begin() + static_cast<std::ptrdiff_t>(askedBefore_.size() - keep));
    }
    window_ = window;
    std::fill(askedNow_.begin(), askedNow_.end(), false);
    askedNowCount_ = 0;
    // The windows before weigh less and less: a day back counts about a tenth.
    if (score_.size() < countNow_.size()) score_.resize(countNow_.size(), 0);
    double keep = std::pow(0.1, static_cast<double>(ttl_.count()) / 86400.0);
    for (std::size_t c = 0; c < countNow_.size(); ++c) {
      score_[c] = score_[c] * keep + countNow_[c];
      countNow_[c] = 0;
    }
    planned_ = false;
  }
}

bool RequestBudget::maySpend(std::uint64_t count) {
  std::lock_guard lock(mutex_);
  roll(clock_());
  return limit_ == 0 || used_ + count <= limit_;
}

bool RequestBudget::maySpend(Part part) {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  roll(now);
  if (limit_ == 0) return true;
  if (used_ + 1 > limit_) return false;
  if (part == Part::Forecast) return true;
  double pace = static_cast<double>(limit_) * monthElapsed(now) + static_cast<double>(limit_) / 200;
  return static_cast<double>(used_) < pace;
}

void RequestBudget::spend(std::uint64_t count, Part part) {
  std::lock_guard lock(mutex_);
  roll(clock_());
  used_ += count;
  if (part == Part::Forecast) requestsSinceStart_ += count;
  usedByPart_[static_cast<std::size_t>(part)] += count;
}

void RequestBudget::setPartPolicy(PartPlanPolicy policy) {
  std::lock_guard lock(mutex_);
  partPolicy_ = policy;
  planned_ = false;
}

double RequestBudget::askedLocked() const {
  double asked = static_cast<double>(askedNowCount_);
  if (!askedBefore_.empty()) {
    double sum = 0;
    for (std::size_t n : askedBefore_) sum += static_cast<double>(n);
    asked = std::max(asked, sum / static_cast<double>(askedBefore_.size()));
  }
  return asked;
}

std::array<double, kParts> shareOut(double affordable, double forecastFloor,
                                    const std::array<double, kParts>& want,
                                    const PartPlanPolicy& policy) {
  std::array<double, kParts> given{};
  given[kForecast] = std::max(0.0, std::min(forecastFloor, affordable));
  double rest = affordable - given[kForecast];
  std::array<double, kParts> wanting = want;
  wanting[kForecast] = std::max(0.0, want[kForecast] - given[kForecast]);
  std::array<bool, kParts> open{};
  for (std::size_t p = 0; p < kParts; ++p) open[p] = plansFor(policy, p) && policy.share[p] > 0;
  // Water-filling: each round, the parts that want no more than their share
  // of what is left are given what they want; when none does, the rest is
  // split by the shares of those still open.
  for (bool changed = true; changed && rest > 0;) {
    changed = false;
    double shares = 0;
    for (std::size_t p = 0; p < kParts; ++p)
      if (open[p]) shares += policy.share[p];
    if (shares <= 0) break;
    for (std::size_t p = 0; p < kParts; ++p) {
      if (!open[p] || wanting[p] > rest * policy.share[p] / shares) continue;
      given[p] += wanting[p];
      rest -= wanting[p];
      open[p] = false;
      changed = true;
    }
    if (!changed) {
      for (std::size_t p = 0; p < kParts; ++p)
        if (open[p]) given[p] += rest * policy.share[p] / shares;
      rest = 0;
    }
  }
  return given;
}

// Shares what the rest of the month affords per second between the parts
// (shareOut): the forecast first gets what it costs at its cap (a document
// for every city asked), the rest goes by the shares. A part whose allowance
// would stretch it past its cap is kept at its cap for as many cities as the
// allowance pays, those asked most.
void RequestBudget::planLocked(system_clock::time_point now) {
  if (planned_ && now - plannedAt_ < minutes(1) && now >= plannedAt_) return;
  planned_ = true;
  plannedAt_ = now;
  const auto& pp = partPolicy_;
  for (std::size_t p = 0; p < kParts; ++p) plans_[p] = PartPlan{pp.ttl[p], kEveryCity};
  plans_[kForecast].ttl = ttl_;
  if (limit_ == 0) return;
  double asked = std::max(1.0, askedLocked());
  double perFetch =
      fetches_ == 0
          ? 1.0
          : std::max(1.0, static_cast<double>(requestsSinceStart_) / static_cast<double>(fetches_));
  // A forecast costs perFetch requests (with its index), any other part one.
  auto plainTtl = [&](std::size_t p) {
    return static_cast<double>((p == kForecast ? ttl_ : pp.ttl[p]).count());
  };
  auto cost = [&](std::size_t p) { return p == kForecast ? perFetch : 1.0; };
  std::array<double, kParts> demand{};  // requests per second at the plain times to live
  for (std::size_t p = 0; p < kParts; ++p)
    if (plansFor(pp, p)) demand[p] = asked * wantedShare_[p] * cost(p) / std::max(1.0, plainTtl(p));
  double left = used_ >= limit_ ? 0 : static_cast<double>(limit_ - used_);
  double affordable = left / secondsLeftInMonth(now);
  double forecastFloor =
      std::min(demand[kForecast],
               asked * perFetch / std::max(1.0, static_cast<double>(pp.cap[kForecast].count())));
  std::array<double, kParts> given = shareOut(affordable, forecastFloor, demand, pp);
  for (std::size_t p = 0; p < kParts; ++p) {
    if (demand[p] <= 0) continue;
    double stretch = given[p] <= 0 ? 1e9 : std::max(1.0, demand[p] / given[p]);
    double ttl = plainTtl(p) * stretch;
    double cap = static_cast<double>(pp.cap[p].count());
    // The forecast's stretch is capped by its cache (timeToLive), never by dropping cities.
    if (p == kForecast || ttl <= cap) {
      plans_[p].ttl = seconds(static_cast<std::int64_t>(std::min(ttl, 1e9)));
      continue;
    }
    plans_[p].ttl = pp.cap[p];
    // Of the cities allowed, only the share that wants the part asks for it.
    auto paid = static_cast<std::size_t>(given[p] * cap / std::max(0.01, wantedShare_[p]));
    if (paid < static_cast<std::size_t>(asked)) plans_[p].cities = paid;
  }
  // The cities by demand, most asked first, for the parts kept for some only.
  std::size_t n = std::max(score_.size(), countNow_.size());
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  auto weight = [&](std::uint32_t c) {
    return (c < score_.size() ? score_[c] : 0.0) + (c < countNow_.size() ? countNow_[c] : 0u);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return weight(a) > weight(b); });
  rank_.assign(n, 0);
  for (std::size_t r = 0; r < n; ++r) rank_[order[r]] = static_cast<std::uint32_t>(r);
}

// Requests per second the current plan spends: per part, the cities asked
// that it allows (a forecast costing its measured requests per fetch) over
// the time to live it gives them (the forecast's never past its cap).
double RequestBudget::plannedRateLocked() const {
  const auto& pp = partPolicy_;
  double asked = askedLocked();
  double perFetch =
      fetches_ == 0
          ? 1.0
          : std::max(1.0, static_cast<double>(requestsSinceStart_) / static_cast<double>(fetches_));
  double rate = 0;
  for (std::size_t p = 0; p < kParts; ++p) {
    if (!plansFor(pp, p)) continue;
    double cities = plans_[p].cities == kEveryCity
                        ? asked
                        : std::min(asked, static_cast<double>(plans_[p].cities));
    double ttl = static_cast<double>(plans_[p].ttl.count());
    if (p == kForecast) ttl = std::min(ttl, static_cast<double>(std::max(pp.cap[p], ttl_).count()));
    rate += cities * (p == kForecast ? perFetch : 1.0) / std::max(1.0, ttl);
  }
  return rate;
}

PartPlan RequestBudget::plan(Part part) {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  roll(now);
  planLocked(now);
  return plans_[static_cast<std::size_t>(part)];
}

bool RequestBudget::allows(Part part, std::size_t cityIndex) {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  roll(now);
  planLocked(now);
  std::size_t cities = plans_[static_cast<std::size_t>(part)].cities;
  if (cities == kEveryCity) return true;
  return cityIndex < rank_.size() && rank_[cityIndex] < cities;
}

void RequestBudget::noteWanted(Part part, bool wanted) {
  // About the last thousand requests: rain comes and goes over hours.
  constexpr double kWeight = 1.0 / 1000;
  std::lock_guard lock(mutex_);
  double& share = wantedShare_[static_cast<std::size_t>(part)];
  share += ((wanted ? 1.0 : 0.0) - share) * kWeight;
}

void RequestBudget::noteFetch() {
  std::lock_guard lock(mutex_);
  ++fetches_;
}

void RequestBudget::noteDemand(std::size_t cityIndex) {
  std::lock_guard lock(mutex_);
  roll(clock_());
  if (cityIndex >= askedNow_.size()) askedNow_.resize(cityIndex + 1, false);
  if (!askedNow_[cityIndex]) {
    askedNow_[cityIndex] = true;
    ++askedNowCount_;
  }
  if (cityIndex >= countNow_.size()) countNow_.resize(cityIndex + 1, 0);
  ++countNow_[cityIndex];
}

// How far the forecast's time to live stretches: what its demand at the plain
// time to live costs over what the plan gives it.
double RequestBudget::stretchLocked(system_clock::time_point now) {
  if (limit_ == 0) return 1;
  if (used_ >= limit_) return 1e9;
  planLocked(now);
  return std::max(1.0, static_cast<double>(plans_[kForecast].ttl.count()) /
                           static_cast<double>(std::max<std::int64_t>(1, ttl_.count())));
}

seconds RequestBudget::timeToLive(seconds cap) {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  roll(now);
  double stretched = static_cast<double>(ttl_.count()) * stretchLocked(now);
  if (stretched >= static_cast<double>(cap.count())) return std::max(cap, ttl_);
  return seconds(static_cast<std::int64_t>(stretched));
}

BudgetReport RequestBudget::report() {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  roll(now);
  BudgetReport r;
  r.limit = limit_;
  r.used = used_;
  r.month = month_;
  r.stretch = std::min(stretchLocked(now), 1e6);
  r.usedByPart = usedByPart_;
  // The plan's own pace carried to the month's end: what it lets each part
  // spend on the cities it allows, at the times to live it gives them; not
  // the last hours seen (a warm-up burst is no pace).
  planLocked(now);
  double perSecond = plannedRateLocked();
  r.projected = used_ + static_cast<std::uint64_t>(perSecond * secondsLeftInMonth(now));
  return r;
}

std::string RequestBudget::save() {
  std::lock_guard lock(mutex_);
  roll(clock_());
  return month_ + " " + std::to_string(used_) + "\n";
}

void RequestBudget::restore(const std::string& saved) {
  std::istringstream in(saved);
  std::string month;
  std::uint64_t used = 0;
  if (!(in >> month >> used)) return;
  std::lock_guard lock(mutex_);
  roll(clock_());
  if (month == month_) used_ = std::max(used_, used);
}

}  // namespace tw::gateway
