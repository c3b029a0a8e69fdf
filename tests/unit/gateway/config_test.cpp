// The configuration file: every value that would fail or misbehave later is
// refused now, with one line that names the line and the fault.

#include "gateway/Config.h"

#include <gtest/gtest.h>

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;

const std::string kBase = "ip_database = none\n";

// Also shows that a comment after a value is cut off together with the blanks before it, and that
// a number without a unit, as in upstream_timeout = 20, means seconds.
TEST(GatewayConfig, ValuesAreReadWithTheirUnits) {
  Config c = parseConfig(kBase +
                             "listen = 0.0.0.0:9000\n"
                             "cache_ttl = 90m   # a comment\n"
                             "max_stale = 3h\n"
                             "upstream_timeout = 20\n"
                             "upstream_connect_timeout = 5s\n"
                             "fetch_wait = 2s\n"
                             "monthly_budget = 50000\n"
                             "threads = 10\n"
                             "# qweather_key = abc\n",
                         {});
  EXPECT_EQ(c.server.address, "0.0.0.0");
  EXPECT_EQ(c.server.port, 9000);
  EXPECT_EQ(c.cache.ttl, 90min);
  EXPECT_EQ(c.upstream.totalTimeout, 20s);
  EXPECT_EQ(c.cache.waitLimit, 2s);
  EXPECT_EQ(c.monthlyBudget, 50000u);
  // No line of the text names this limit; the 5 comes from parseConfig and is not a value written
  // above.
  EXPECT_EQ(c.cache.maxWaiting, 5);
  // The word none stands for no database: it must leave the path empty and not be kept as a file
  // name.
  EXPECT_TRUE(c.ipDatabase.empty());
  EXPECT_FALSE(c.keyInFile);  // the commented-out line is no key
}

TEST(GatewayConfig, EachFaultIsRefusedWithOneLineNamingIt) {
  struct Case {
    std::string text;
    std::string message;  // a part of the error's text
  };
  // The huge durations must end in the range message, not wrap round into a valid value:
  // 9999999999999h is about 3.6e16 seconds, which fits 64 bits as seconds but not as milliseconds,
  // and the 23 digits of cache_ttl do not fit at all. Some rows are faults between settings, such
  // as max_stale of 1h below cache_ttl of 2h, or qweather lacking its host, its key or both, each
  // with its own message. The last row leaves out kBase to provoke the missing ip_database.
  const Case cases[] = {
      {kBase + "listen = localhost:8780", "line 2: listen: an IPv4 address and a port"},
      {kBase + "listen = [::1]:8780", "listen: an IPv4 address and a port"},
      {kBase + "listen = 127.0.0.1", "listen: an IPv4 address and a port"},
      {kBase + "listen = 127.0.0.1:0", "listen port: 1 to 65535, not 0"},
      {kBase + "listen = 127.0.0.1:70000", "listen port: 1 to 65535"},
      {kBase + "upstream_timeout = 0", "upstream_timeout: 1 s to 300 s, not 0"},
      {kBase + "upstream_timeout = 0s", "upstream_timeout: 1 s to 300 s"},
      {kBase + "upstream_timeout = 9999999999999h", "upstream_timeout: 1 s to 300 s"},
      {kBase + "cache_ttl = 99999999999999999999999", "cache_ttl: 1 s to 86400 s"},
      {kBase + "cache_ttl = -5m", "cache_ttl: 1 s to 86400 s"},
      {kBase + "cache_ttl = 5 m", "cache_ttl: a duration like"},
      {kBase + "upstream_max_body = 0", "upstream_max_body: 1024 to 16777216, not 0"},
      {kBase + "threads = 0", "threads: 1 to 1024"},
      {kBase + "monthly_budget = lots", "monthly_budget: not a whole number"},
      {kBase + "cache_ttl = 2h\nmax_stale = 1h", "max_stale must be at least cache_ttl"},
      {kBase + "provider = qweather\nqweather_key = a\nqweather_key = b",
       "line 4: qweather_key is set twice (first on line 3)"},
      {kBase + "qweather_key = \"abc\"", "line 2: qweather_key: values are written without quotes"},
      {kBase + "provider = qweather", "qweather needs the API host and the key"},
      {kBase + "provider = qweather\nqweather_key = abc", "qweather needs the API host:"},
      {kBase + "provider = qweather\nqweather_url = h.example.org", "qweather needs the key:"},
      {kBase + "open_meteo_url = ftp://example.org", "open_meteo_url: an http:// or https://"},
      {kBase + "provider = demo2", "provider: open-meteo, qweather or demo"},
      {kBase + "cach_ttl = 1h", "line 2: unknown setting cach_ttl"},
      {kBase + "just words", "line 2: key = value"},
      {"listen = 127.0.0.1:8780", "ip_database is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseConfig(c.text, {});
      // Not fatal, so one wrongly accepted text does not hide the results of the later cases.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      // The whole error has to stay on one line, even for the cases whose text spans several.
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

TEST(GatewayConfig, TheEnvironmentGivesTheKeyWithoutItCountingAsInTheFile) {
  // The environment is handed in as the second argument, so the test does not have to change the
  // variables of its own process.
  Config c = parseConfig(kBase + "provider = qweather\n",
                         {{"TW_GATEWAY_QWEATHER_KEY", "k123"},
                          {"TW_GATEWAY_QWEATHER_HOST", "abcd.re.qweatherapi.com"}});
  EXPECT_EQ(c.qweatherKey, "k123");
  EXPECT_EQ(c.qweatherUrl, "https://abcd.re.qweatherapi.com");
  // This flag records where the key came from, not whether there is one, so it stays false
  // although qweatherKey is set.
  EXPECT_FALSE(c.keyInFile);
  // The description must not reveal the key.
  EXPECT_EQ(describe(c).find("k123"), std::string::npos);
}

TEST(GatewayConfig, AFileThatCannotBeReadSaysWhy) {
  try {
    loadConfig("/nonexistent/tw-gateway.conf");
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    // The expected text stops before the user's name, which depends on who runs the tests. The
    // reason in the middle is the system's own wording for a missing file.
    EXPECT_NE(std::string(e.what()).find("cannot read the configuration "
                                         "/nonexistent/tw-gateway.conf: No such file or directory "
                                         "(checked as user "),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace tw::gateway
