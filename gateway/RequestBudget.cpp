#include "gateway/RequestBudget.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace tw::gateway {

namespace {

using namespace std::chrono;

constexpr auto kBeijing = hours(8);
constexpr std::size_t kHistoryHours = 24;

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

}  // namespace

RequestBudget::RequestBudget(std::uint64_t monthlyLimit, seconds ttl, WallClock clock)
    : limit_(monthlyLimit), ttl_(std::max(ttl, seconds(1))), clock_(std::move(clock)) {
  month_ = monthOf(clock_());
}

void RequestBudget::setLimit(std::uint64_t monthlyLimit, seconds ttl) {
  std::lock_guard lock(mutex_);
  limit_ = monthlyLimit;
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
  }
  std::int64_t hour = duration_cast<hours>(now.time_since_epoch()).count();
  if (hour != hour_) {
    std::int64_t gap = hour_ < 0 ? 1 : std::min<std::int64_t>(hour - hour_, kHistoryHours);
    for (std::int64_t i = 0; i < gap; ++i) hourly_.push_back(0);
    if (hourly_.size() > kHistoryHours)
      hourly_.erase(hourly_.begin(),
                    hourly_.begin() + static_cast<std::ptrdiff_t>(hourly_.size() - kHistoryHours));
    hour_ = hour;
  }
}

bool RequestBudget::maySpend(std::uint64_t count) {
  std::lock_guard lock(mutex_);
  roll(clock_());
  return limit_ == 0 || used_ + count <= limit_;
}

void RequestBudget::spend(std::uint64_t count) {
  std::lock_guard lock(mutex_);
  roll(clock_());
  used_ += count;
  requestsSinceStart_ += count;
  hourly_.back() += count;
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
}

double RequestBudget::stretchLocked(system_clock::time_point now) {
  if (limit_ == 0) return 1;
  if (used_ >= limit_) return 1e9;
  // Cities asked per window at the plain time to live, each costing one fetch.
  double asked = static_cast<double>(askedNowCount_);
  if (!askedBefore_.empty()) {
    double sum = 0;
    for (std::size_t n : askedBefore_) sum += static_cast<double>(n);
    asked = std::max(asked, sum / static_cast<double>(askedBefore_.size()));
  }
  double perFetch =
      fetches_ == 0
          ? 1.0
          : std::max(1.0, static_cast<double>(requestsSinceStart_) / static_cast<double>(fetches_));
  double demand = asked * perFetch / static_cast<double>(ttl_.count());  // requests per second
  double affordable = static_cast<double>(limit_ - used_) / secondsLeftInMonth(now);
  if (demand <= affordable) return 1;
  return demand / affordable;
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
  // The pace of the whole hours seen (up to a day) carried to the month's end.
  double perHour = 0;
  if (hourly_.size() > 1) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i + 1 < hourly_.size(); ++i) sum += hourly_[i];
    perHour = static_cast<double>(sum) / static_cast<double>(hourly_.size() - 1);
  } else if (!hourly_.empty()) {
    perHour = static_cast<double>(hourly_.back());
  }
  r.projected = used_ + static_cast<std::uint64_t>(perHour * secondsLeftInMonth(now) / 3600.0);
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
