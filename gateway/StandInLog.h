#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "gateway/CityTable.h"
#include "gateway/WeatherText.h"

namespace tw::gateway {

// The city whose provider answers this thread reads while the object lives,
// so the line about a text that needed the stand-in can name it (the
// mappings see only the answer). Scopes nest; the inner one counts.
class ReadingCity {
 public:
  explicit ReadingCity(const CityRow& city);
  ~ReadingCity();
  ReadingCity(const ReadingCity&) = delete;
  ReadingCity& operator=(const ReadingCity&) = delete;

 private:
  const CityRow* previous_;
};

// The city of the innermost ReadingCity of this thread, or nullptr.
const CityRow* readingCity();

// Lines about texts shown with the stand-in: one per field and city for the
// life of the process, since a provider that sends an emoji for a city sends
// it at every refresh and a line each time would bury the rest of the log.
// The set is bounded by the city table times the fields the code reads.
class StandInLog {
 public:
  using Sink = std::function<void(const std::string&)>;
  explicit StandInLog(Sink sink) : sink_(std::move(sink)) {}

  // Writes the line unless this field of this city (nullptr: no city) had one; says whether.
  bool note(const CityRow* city, std::string_view field, const GbkText& text);

 private:
  Sink sink_;
  std::mutex mutex_;
  std::set<std::pair<std::string, std::string>, std::less<>> logged_;
};

// The gateway's own: counts the stand-in for /metrics and logs it once per
// field and city (the city of the thread's ReadingCity) at notice priority.
void noteStandIn(std::string_view field, const GbkText& text);

}  // namespace tw::gateway
