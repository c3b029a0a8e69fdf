// The provider client against scripted servers: the limits it keeps and the
// kind of failure each hostile answer becomes.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "gateway/ExtrasSource.h"
#include "gateway/HttpsClient.h"
#include "gateway/Provider.h"
#include "gateway/UpstreamError.h"
#include "tests/support/Deadlines.h"
#include "tests/unit/gateway/GatewayTestSupport.h"
#include "tests/unit/weather/LoopbackServer.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ScriptedReply;

// Runs httpsGet, and the weather providers built on it, over real loopback connections. A
// LoopbackServer plays its scripted replies in order and keeps the requests it received, so a test
// can check both what was sent and what became of the answer. Failures arrive as UpstreamError,
// whose kind failureOf extracts. Stopping transfers is a state shared by the whole process, so a
// test that sets it has to clear it again.
std::string ok(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// "{\"a\":1}\n" compressed with gzip.
const std::string kGzipped(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\x54\xb2\x32\xac\xe5\x02\x00\x46\xa3\xe8"
    "\x74"
    "\x08\x00\x00\x00",
    28);

// Limits a busy machine never reaches on loopback, for exchanges that end on
// their own; the tests of the time-outs themselves use brief ones.
FetchLimits quick() {
  FetchLimits limits;
  limits.connectTimeout = test::kPatience;
  limits.totalTimeout = test::kPatience;
  return limits;
}
FetchLimits brief() {
  FetchLimits limits;
  // Short enough to wait for in a test, since the scripted server does not finish in this time.
  limits.connectTimeout = 1000ms;
  limits.totalTimeout = 1500ms;
  return limits;
}

// Any other exception passes through and fails the test. If nothing is thrown, the failure is
// already recorded and the returned kind merely satisfies the signature, so a test expecting
// Garbage cannot pass by accident.
UpstreamError::Kind failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const UpstreamError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no failure";
  return UpstreamError::Kind::Garbage;
}

TEST(GatewayHttpsClient, ReturnsStatusAndBodyAndDecodesGzip) {
  initHttpsClient();
  LoopbackServer server(
      {ok("{\"x\":2}"), ok(kGzipped, "Content-Encoding: gzip\r\n"),
       std::string("HTTP/1.1 429 Too Many Requests\r\nContent-Length: 2\r\n\r\n{}")});
  std::string base = "http://" + server.host();
  auto plain = httpsGet(base + "/a", {"X-Test: 1"}, quick());
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "{\"x\":2}");
  // The caller gets the unpacked body, with no trace of the encoding.
  EXPECT_EQ(httpsGet(base + "/b", {}, quick()).body, "{\"a\":1}\n");
  // An error status is returned, not thrown; turning it into a kind of failure is left to the
  // providers.
  EXPECT_EQ(httpsGet(base + "/c", {}, quick()).status, 429);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0].find("X-Test: 1\r\n"), std::string::npos);
  // The client itself offers gzip; no test passes this header.
  EXPECT_NE(requests[0].find("Accept-Encoding: gzip\r\n"), std::string::npos);
}

TEST(GatewayHttpsClient, HostileServersBecomeDefinedFailures) {
  // The time limits stay generous, so an answer over the cap cannot end as a time-out instead.
  FetchLimits small = quick();
  small.maxBody = 1000;
  {
    // One byte past the cap of 1000.
    LoopbackServer server({ok(std::string(1001, 'x'))});
    EXPECT_EQ(failureOf([&] { httpsGet("http://" + server.host(), {}, small); }),
              UpstreamError::Kind::TooLarge);
  }
  {
    // No Content-Length: the cap holds while the body streams in.
    LoopbackServer server(
        {ScriptedReply("HTTP/1.1 200 OK\r\n\r\n").thenForever(std::string(4096, 'y'))});
    EXPECT_EQ(failureOf([&] { httpsGet("http://" + server.host(), {}, small); }),
              UpstreamError::Kind::TooLarge);
  }
  {
    // Ten bytes are promised and one is sent, so the client has reason to keep waiting.
    LoopbackServer server(
        {ScriptedReply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{").thenSilent()});
    // The server stays silent for as long as it lives: only the limit ends it.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { httpsGet("http://" + server.host(), {}, brief()); }),
              UpstreamError::Kind::Timeout);
    // Shows that the client's own limit ended the wait, and not the server giving up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::kWellUnderLongWait);
  }
  {
    // Bytes dripping slowly (10 s for all) still end at the limit for the whole exchange.
    LoopbackServer server({ScriptedReply(ok(std::string(200, 'z'))).dripping(1, 50ms)});
    // A byte comes every 50 ms, so a limit on silence alone would not fire. About 30 bytes fit
    // into the 1.5 s allowed.
    EXPECT_EQ(failureOf([&] { httpsGet("http://" + server.host(), {}, brief()); }),
              UpstreamError::Kind::Timeout);
  }
  {
    LoopbackServer server({ok("not gzip at all", "Content-Encoding: gzip\r\n")});
    // The header promises gzip but the body does not unpack: that counts as an unusable answer,
    // not as a lost connection.
    EXPECT_EQ(failureOf([&] { httpsGet("http://" + server.host(), {}, quick()); }),
              UpstreamError::Kind::Garbage);
  }
  // Nothing listens there.
  EXPECT_EQ(failureOf([&] { httpsGet("http://127.0.0.1:1/", {}, quick()); }),
            UpstreamError::Kind::Down);
  // A scheme the client does not speak ends as the same kind as a refused connection.
  EXPECT_EQ(failureOf([&] { httpsGet("ftp://127.0.0.1/", {}, quick()); }),
            UpstreamError::Kind::Down);
}

TEST(GatewayProviders, AskTheDocumentedPathsAndSendTheKeyOnlyAsAHeader) {
  test::QuietLog quiet;
  // One fetch makes two requests, first the seven days and then the dressing index, so the replies
  // must be in that order. The title checked below comes from the second.
  LoopbackServer server(
      {ok(test::fixture("qweather-7d.json")), ok(test::fixture("qweather-indices.json"))});
  // The base ends in a slash, yet the paths expected below have a single one.
  QWeatherProvider provider("http://" + server.host() + "/", "SECRET-KEY-1", quick());
  Forecast f = provider.fetch(*findCity("101221601"));  // 巢湖: asked as 101220105
  EXPECT_EQ(f.days.size(), 7u);
  EXPECT_EQ(f.days[0].dressTitle, "冷");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET /v7/weather/7d?location=101220105&lang=zh&unit=m HTTP/1.1");
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")),
            "GET /v7/indices/1d?type=3&location=101220105&lang=zh HTTP/1.1");
  for (const std::string& r : requests) {
    EXPECT_NE(r.find("X-QW-Api-Key: SECRET-KEY-1\r\n"), std::string::npos);
    // The request line holds the URL, the part that tends to end up in logs, so the key must not
    // be in it.
    EXPECT_EQ(r.substr(0, r.find("\r\n")).find("SECRET"), std::string::npos);
  }

  // Building the URL needs no server; nothing is sent to this address.
  OpenMeteoProvider openMeteo("http://127.0.0.1:9", quick());
  EXPECT_EQ(openMeteo.forecastUrl(*findCity("101011600")),  // 八达岭: 延庆's place
            "http://127.0.0.1:9/v1/forecast?latitude=40.4653&longitude=115.9850&daily=weather_code,"
            "temperature_2m_max,temperature_2m_min,wind_speed_10m_max,wind_direction_10m_dominant"
            "&hourly=weather_code&wind_speed_unit=ms&timezone=Asia%2FShanghai&forecast_days=5");
}

TEST(GatewayProviders, TheNextHoursAreAskedAtTheirDocumentedPaths) {
  test::QuietLog quiet;
  LoopbackServer server(
      {ok(test::fixture("qweather-24h.json")), ok(test::fixture("qweather-minutely.json"))});
  QWeatherExtras qweather("http://" + server.host() + "/", "SECRET-KEY-1", quick());
  const CityRow& chaohu = *findCity("101221601");  // asked as 101220105
  EXPECT_EQ(qweather.hourly(chaohu, 0).hours.size(), 24u);
  EXPECT_EQ(qweather.minutely(chaohu, 0).summary, "25分钟后有小雨");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET /v7/weather/24h?location=101220105&lang=zh&unit=m HTTP/1.1");
  // Longitude first, as the minute API takes it.
  char minutely[96];
  // The city is asked for by its own coordinates here, to two decimals, although the hourly
  // request above uses the code of another place. Taking them from the row keeps the test in step
  // with the table.
  std::snprintf(minutely, sizeof minutely,
                "GET /v7/minutely/5m?location=%.2f,%.2f&lang=zh HTTP/1.1", chaohu.longitude,
                chaohu.latitude);
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), minutely);
  for (const std::string& r : requests)
    EXPECT_NE(r.find("X-QW-Api-Key: SECRET-KEY-1\r\n"), std::string::npos);

  // As above, only the URLs are compared and no connection is made.
  OpenMeteoExtras openMeteo("http://127.0.0.1:9", "http://127.0.0.1:9", quick());
  const CityRow& badaling = *findCity("101011600");
  EXPECT_EQ(openMeteo.hourlyUrl(badaling),
            "http://127.0.0.1:9/v1/forecast?latitude=40.4653&longitude=115.9850"
            "&hourly=temperature_2m,weather_code,precipitation_probability,precipitation"
            "&forecast_hours=24&timezone=Asia%2FShanghai&timeformat=unixtime");
  EXPECT_EQ(openMeteo.minutelyUrl(badaling),
            "http://127.0.0.1:9/v1/forecast?latitude=40.4653&longitude=115.9850"
            "&minutely_15=precipitation,snowfall&forecast_minutely_15=8"
            "&timezone=Asia%2FShanghai&timeformat=unixtime");
}

TEST(GatewayProviders, HttpStatusesBecomeTheirKindsAndARateLimitCarriesItsRetryAfter) {
  test::QuietLog quiet;
  struct Case {
    std::string reply;
    UpstreamError::Kind qweather;
    UpstreamError::Kind openMeteo;
  };
  // The reason phrase is a bare X, since the status number alone decides the kind.
  auto status = [](int code, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(code) +
           " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // The same status can mean different things: 403 is a used-up quota for QWeather but a plain
  // HTTP error for Open-Meteo, and 400 is missing data for the first alone. A redirect is not
  // followed but reported as an error, and a 200 whose body is not JSON is Garbage.
  for (const Case& c : std::vector<Case>{
           {status(429, test::fixture("qweather-error-v2-too-many-requests.json")),
            UpstreamError::Kind::RateLimited, UpstreamError::Kind::RateLimited},
           {status(403, "{}"), UpstreamError::Kind::Quota, UpstreamError::Kind::HttpError},
           {status(500, "oops"), UpstreamError::Kind::HttpError, UpstreamError::Kind::HttpError},
           {status(302, ""), UpstreamError::Kind::HttpError, UpstreamError::Kind::HttpError},
           {status(400, test::fixture("open-meteo-error.json")), UpstreamError::Kind::NoData,
            UpstreamError::Kind::HttpError},
           {ok("<html>"), UpstreamError::Kind::Garbage, UpstreamError::Kind::Garbage},
       }) {
    // The first 12 characters are "HTTP/1.1 " and the three digits of the status, enough to name
    // the case.
    SCOPED_TRACE(c.reply.substr(0, 12));
    // A QWeather fetch can use two replies and an Open-Meteo fetch one, so three are enough for
    // both.
    LoopbackServer server({c.reply, c.reply, c.reply});
    QWeatherProvider qweather("http://" + server.host(), "k", quick());
    OpenMeteoProvider openMeteo("http://" + server.host(), quick());
    EXPECT_EQ(failureOf([&] { qweather.fetch(*findCity("101010100")); }), c.qweather);
    EXPECT_EQ(failureOf([&] { openMeteo.fetch(*findCity("101010100")); }), c.openMeteo);
  }
}

TEST(GatewayProviders, ARateLimitsRetryAfterIsReadInSecondsAndCapped) {
  test::QuietLog quiet;
  // Only whole seconds are read, with surrounding white space dropped and 3600 as the ceiling.
  // Empty, negative, fractional and date values all give 0.
  const std::pair<const char*, long> cases[] = {
      {"120", 120}, {" 7\r\n", 7}, {"0", 0},   {"99999999", 3600},
      {"", 0},      {"-5", 0},     {"1.5", 0}, {"Wed, 21 Oct 2026 07:28:00 GMT", 0},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseRetryAfter(text).count(), expected);
  }
  std::string body = test::fixture("qweather-error-v2-too-many-requests.json");
  // The header name is in lower case on purpose: it has to be found whatever its case.
  std::string reply = "HTTP/1.1 429 Too Many Requests\r\nretry-after: 120\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
  LoopbackServer server({reply});
  QWeatherProvider qweather("http://" + server.host(), "k", quick());
  // Caught here and not through failureOf, which hands back the kind and would lose the waiting
  // time.
  try {
    qweather.fetch(*findCity("101010100"));
    ADD_FAILURE() << "no error";
  } catch (const UpstreamError& e) {
    EXPECT_EQ(e.kind(), UpstreamError::Kind::RateLimited);
    EXPECT_EQ(e.retryAfter().count(), 120);
  }
}

// The stop: a transfer that would wait out its whole limit ends at once, and
// no new one starts until transfers are allowed again.
TEST(GatewayHttpsClient, AbortingEndsAHangingTransferAndRefusesNewOnes) {
  initHttpsClient();
  LoopbackServer server(
      {ScriptedReply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{").thenSilent(), ok("{}")});
  std::string base = "http://" + server.host();
  FetchLimits patient;
  // Far longer than the bound checked below, so an early end can only come from the abort.
  patient.totalTimeout = 2 * test::kLongWait;
  // Written on the other thread and read after join, which makes that read well ordered.
  std::optional<UpstreamError::Kind> kind;
  auto started = std::chrono::steady_clock::now();
  std::thread fetch([&] { kind = failureOf([&] { httpsGet(base + "/a", {}, patient); }); });
  // Gives the transfer time to start and hang. On a slow machine it may start after the abort
  // instead; it is then refused, which is Down as well.
  std::this_thread::sleep_for(200ms);
  abortTransfers();
  fetch.join();
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(kind, UpstreamError::Kind::Down);
  EXPECT_LT(took, test::kWellUnderLongWait);
  // Refused before it reaches the server, so the second scripted reply is still there for the last
  // request.
  EXPECT_EQ(failureOf([&] { httpsGet(base + "/b", {}, quick()); }), UpstreamError::Kind::Down);
  // The stop lasts until it is lifted. Left in place, it would make later transfers in this
  // process fail as Down.
  abortTransfers(false);
  EXPECT_EQ(httpsGet(base + "/b", {}, quick()).status, 200);
}

}  // namespace
}  // namespace tw::gateway
