#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Utf8.h"
#include "gateway/Log.h"
#include "platform/Gbk.h"
#include "tests/support/SourceDir.h"

namespace tw::test {

// Where the gateway's tests start their clocks: 2026-12-16 02:00 UTC.
inline const auto kStart =
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{2};

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(::tw::test::sourceDir()) + "/tests/unit/gateway/fixtures/" + name,
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string sourceFile(const std::string& path) {
  std::ifstream in(std::string(::tw::test::sourceDir()) + "/" + path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// UTF-8 source text as the GBK bytes the widget compares.
inline std::string gbk(std::string_view utf8) {
  return platform::unicodeToGbk(*core::decodeUtf8(utf8, true));
}

// Keeps the gateway's log lines out of the test output.
struct QuietLog {
  QuietLog() { gateway::setLogging(false); }
  ~QuietLog() { gateway::setLogging(true); }
};

}  // namespace tw::test
