#include "gateway/StandInLog.h"

#include <cstdio>

#include "gateway/Log.h"
#include "gateway/OpsCounters.h"

namespace tw::gateway {

namespace {

thread_local const CityRow* tCity = nullptr;

std::string codePoints(const GbkText& text) {
  std::string out;
  for (char32_t c : text.replaced) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
    out += out.empty() ? "" : " ";
    out += hex;
  }
  if (text.standIns > text.replaced.size()) out += " ...";
  return out;
}

}  // namespace

ReadingCity::ReadingCity(const CityRow& city) : previous_(tCity) { tCity = &city; }
ReadingCity::~ReadingCity() { tCity = previous_; }

const CityRow* readingCity() { return tCity; }

bool StandInLog::note(const CityRow* city, std::string_view field, const GbkText& text) {
  std::string code = city ? std::string(city->code) : std::string();
  {
    std::lock_guard lock(mutex_);
    // The pair is entered under the lock and the sink runs after it is released: of two threads
    // only one writes, and slow output blocks nobody.
    if (!logged_.emplace(code, std::string(field)).second) return false;
  }
  std::string where = city ? " of " + code + " " + std::string(city->name) : std::string();
  sink_(std::string(field) + where + ": " + std::to_string(text.standIns) +
        " character(s) GBK cannot hold (" + codePoints(text) + ") shown as " +
        std::string(kGbkStandIn) + ": \"" + text.text + "\"");
  return true;
}

void noteStandIn(std::string_view field, const GbkText& text) {
  static StandInLog log([](const std::string& line) { logLine(LogLevel::Notice, line); });
  opsCounters().textStandIn(field);
  log.note(readingCity(), field, text);
}

}  // namespace tw::gateway
