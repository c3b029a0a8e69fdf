#pragma once

#include <string>

namespace tw::weather {

// What one refresh reports as it goes, in the worker's own terms. Every call is
// made on the user-interface thread, in the order the worker reached its steps;
// the window that listens decides what each means for its texts, buttons and
// timers. A refresh reports refreshStarted first and refreshEnded last; in
// between cityFound, forecastFetched and refreshSucceeded in that order, each
// only when its step was reached, or refreshFailed once a step failed (after
// which nothing but refreshEnded follows).
class RefreshUi {
 public:
  virtual ~RefreshUi() = default;
  // The worker runs; nothing of the refresh has happened yet.
  virtual void refreshStarted() = 0;
  // The city to ask the forecast for is known (GBK): the settings' city, or
  // the one the location page named.
  virtual void cityFound(const std::string& city) = 0;
  // The forecast arrived and was read; the cache is not written yet.
  virtual void forecastFetched() = 0;
  // The refresh succeeded: the cache holds the new forecast, and the
  // settings' interval, read after it, is `intervalMinutes` (a whole number,
  // not held to any range). An interval that is no whole number fails instead.
  virtual void refreshSucceeded(int intervalMinutes) = 0;
  // A step failed; the steps after it did not run.
  virtual void refreshFailed() = 0;
  // The worker holds nothing any more; after a success and a failure alike.
  virtual void refreshEnded() = 0;
};

}  // namespace tw::weather
