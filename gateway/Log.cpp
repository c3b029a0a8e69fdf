#include "gateway/Log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

namespace tw::gateway {

namespace {
std::atomic<bool> gEnabled{true};
}

void setLogging(bool enabled) { gEnabled = enabled; }

void logLine(std::string_view text) {
  if (!gEnabled) return;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string line = std::string(stamp) + " " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tw::gateway
