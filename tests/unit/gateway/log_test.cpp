#include "gateway/Log.h"

#include <gtest/gtest.h>

namespace tw::gateway {
namespace {

TEST(GatewayLog, AProvidersTextCannotForgeALineOrFloodTheLog) {
  testing::internal::CaptureStderr();
  logLine("upstream garbage for 101010100: bad date 2026\n2026-01-01T00:00:00Z forged\x1b[31m");
  logLine(std::string(1000, 'x'));
  std::string out = testing::internal::GetCapturedStderr();
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_NE(out.find("bad date 2026?2026-01-01T00:00:00Z forged?[31m\n"), std::string::npos);
  std::string second = out.substr(out.find('\n') + 1);
  EXPECT_EQ(second.size(), 21 + 400 + 3 + 1);  // stamp and blank, 400 bytes, "...", line end
}

}  // namespace
}  // namespace tw::gateway
