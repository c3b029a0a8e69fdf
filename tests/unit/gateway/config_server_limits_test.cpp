// The server's limits in the configuration file (connections, per-client
// connections, queue, deadlines), and the file's first bytes as editors write
// them: what --check accepts is what the server then runs with.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "gateway/Config.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;

const std::string kLimitsBase = "ip_database = none\n";

// Covers the three ways to write a duration: 5s, 1m, which must arrive as 60 s, and a bare 30,
// which is taken as seconds. The key head_timeout arrives in the field readTimeout.
TEST(GatewayConfigServerLimits, EachKeyReachesTheServerOptions) {
  Config c = parseConfig(kLimitsBase +
                             "max_connections = 20000\n"
                             "max_connections_per_client = 0\n"
                             "max_queued = 64\n"
                             "first_byte_timeout = 5s\n"
                             "head_timeout = 1m\n"
                             "idle_timeout = 30\n"
                             "write_timeout = 2m\n",
                         {});
  EXPECT_EQ(c.server.maxConnections, 20000u);
  EXPECT_EQ(c.server.maxPerClient, 0u);  // no limit
  EXPECT_EQ(c.server.maxQueued, 64u);
  EXPECT_EQ(c.server.firstByteTimeout, 5s);
  EXPECT_EQ(c.server.readTimeout, 60s);
  EXPECT_EQ(c.server.idleTimeout, 30s);
  EXPECT_EQ(c.server.writeTimeout, 120s);
  std::string line = describe(c);
  // The zero for one client has to be described in words, since "0 from one address" would read as
  // a ban.
  EXPECT_NE(line.find("at most 20000 connections (any from one address)"), std::string::npos)
      << line;
  EXPECT_NE(line.find("head 60 s, idle 30 s"), std::string::npos) << line;
}

// Without the keys the server keeps the limits it always had, and the sample
// configuration's commented lines show exactly those: uncommenting one
// changes nothing until its value is edited.
TEST(GatewayConfigServerLimits, TheSampleShowsTheDefaults) {
  // The expected values come from ServerOptions itself and not from numbers written here, so a
  // changed default fails this test until the sample file shows the new value.
  const ServerOptions defaults;
  Config plain = parseConfig(kLimitsBase, {});
  EXPECT_EQ(plain.server.maxConnections, defaults.maxConnections);
  EXPECT_EQ(plain.server.maxPerClient, defaults.maxPerClient);
  EXPECT_EQ(plain.server.maxQueued, defaults.maxQueued);
  EXPECT_EQ(plain.server.firstByteTimeout, defaults.firstByteTimeout);
  EXPECT_EQ(plain.server.readTimeout, defaults.readTimeout);
  EXPECT_EQ(plain.server.idleTimeout, defaults.idleTimeout);
  EXPECT_EQ(plain.server.writeTimeout, defaults.writeTimeout);

  const std::string sample = test::sourceFile("gateway/deploy/gateway.conf");
  ASSERT_FALSE(sample.empty());
  // Matches a whole line, with group 1 holding everything after "# ". The " = " after the key
  // keeps max_connections from matching the start of max_connections_per_client, and keeps prose
  // comments that mention a key out.
  const std::regex commented(
      R"(^# ((max_connections|max_connections_per_client|max_queued|)"
      R"(first_byte_timeout|head_timeout|idle_timeout|write_timeout) = .*))");
  std::istringstream lines(sample);
  std::string line, uncommented;
  int found = 0;
  std::smatch m;
  while (std::getline(lines, line))
    if (std::regex_match(line, m, commented)) {
      // Group 1 leaves out the comment mark, so "# idle_timeout = ..." is parsed as a live
      // setting.
      uncommented += m[1].str() + "\n";
      ++found;
    }
  // One line for each key. The parser refuses a key that is set twice, so seven lines that also
  // parse are seven different keys, and a key missing from the sample shows up here.
  EXPECT_EQ(found, 7) << uncommented;
  Config edited = parseConfig(kLimitsBase + uncommented, {});
  EXPECT_EQ(edited.server.maxConnections, defaults.maxConnections);
  EXPECT_EQ(edited.server.maxPerClient, defaults.maxPerClient);
  EXPECT_EQ(edited.server.maxQueued, defaults.maxQueued);
  EXPECT_EQ(edited.server.firstByteTimeout, defaults.firstByteTimeout);
  EXPECT_EQ(edited.server.readTimeout, defaults.readTimeout);
  EXPECT_EQ(edited.server.idleTimeout, defaults.idleTimeout);
  EXPECT_EQ(edited.server.writeTimeout, defaults.writeTimeout);
}

// Each message is searched for as a part of the error's text, so a row may leave out the line
// number where it is not the point.
TEST(GatewayConfigServerLimits, OutOfRangeLimitsAreRefusedWithOneLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"max_connections = 0", "line 2: max_connections: 16 to 1000000, not 0"},
      {"max_connections = 5000000", "max_connections: 16 to 1000000"},
      {"max_connections_per_client = -1", "max_connections_per_client: 0 to 1000000"},
      {"max_connections_per_client = many", "max_connections_per_client: not a whole number"},
      {"max_queued = 0", "max_queued: 1 to 1000000"},
      {"first_byte_timeout = 0", "first_byte_timeout: 1 s to 300 s, not 0"},
      {"head_timeout = 10 s", "head_timeout: a duration like"},
      {"head_timeout = 6m", "head_timeout: 1 s to 300 s, not 6m"},
      {"idle_timeout = 2h", "idle_timeout: 1 s to 3600 s"},
      {"write_timeout = 0s", "write_timeout: 1 s to 300 s"},
      {"idle_timeout = 15s\nidle_timeout = 20s", "line 3: idle_timeout is set twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseConfig(kLimitsBase + c.text, {});
      // Reached when parseConfig returns without throwing. It does not end the test, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

// A byte order mark is what some editors put before the first key.
TEST(GatewayConfigServerLimits, AByteOrderMarkIsReadOrNamed) {
  // The escape \xBF ends at the t, which is no hex digit. A key starting with a to f would be
  // swallowed into it, and the literal would have to be split.
  Config c = parseConfig("\xEF\xBB\xBFthreads = 7\n" + kLimitsBase, {});
  EXPECT_EQ(c.server.threads, 7);
  // A mark anywhere else is a fault of the line it is on.
  try {
    parseConfig(kLimitsBase + "\xEF\xBB\xBFthreads = 7\n", {});
    ADD_FAILURE() << "accepted a mark on line 2";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2: unknown setting"), std::string::npos) << e.what();
  }
  // Both byte orders of the UTF-16 mark, followed by the same four bytes.
  for (std::string mark : {std::string("\xFF\xFE"), std::string("\xFE\xFF")}) {
    try {
      // The length is given because the text contains zero bytes; without it the string would end
      // after the first letter.
      parseConfig(mark + std::string("t\0h\0", 4), {});
      ADD_FAILURE() << "accepted UTF-16";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("the file is UTF-16"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tw::gateway
