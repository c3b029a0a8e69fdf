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
  // Texts from a provider end up here: no control character may forge a
  // line, and no answer may flood the log.
  constexpr std::size_t kLongest = 400;
  std::string line = std::string(stamp) + " ";
  for (char c : text.substr(0, kLongest))
    line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  if (text.size() > kLongest) line += "...";
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tw::gateway
