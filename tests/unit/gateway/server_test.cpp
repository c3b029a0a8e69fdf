// The whole gateway over a real socket, asked by the widget's own HTTP
// client, forecast reader and location cutter; its routing.

#include <gtest/gtest.h>

#include "core/Error.h"
#include "gateway/Gateway.h"
#include "gateway/HttpServer.h"
#include "gateway/Provider.h"
#include "platform/Socket.h"
#include "tests/support/Deadlines.h"
#include "tests/unit/gateway/GatewayTestSupport.h"
#include "tests/unit/gateway/IpDbBuilder.h"
#include "weather/ForecastDocument.h"
#include "weather/HttpGet.h"
#include "weather/IpLocation.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;

// A gateway on a free port with the recorded QWeather forecast behind it and
// a database that places 127.0.0.1 in Hangzhou.
struct LiveGateway {
  // Members are built in this order and destroyed in reverse. The gateway is given the cache and
  // the database, so both come before it; the server, whose handler calls the gateway, comes last
  // and so goes first. Moved up, the server would outlive the gateway its handler needs.
  test::QuietLog quiet;
  // The provider below looks at this on each fetch, so a test can take the provider down while the
  // gateway runs. It has no effect on a forecast the cache already holds.
  bool failing = false;
  ForecastCache cache{[this](const CityRow&) -> Forecast {
                        if (failing) throw UpstreamError(UpstreamError::Kind::Down, "scripted");
                        Forecast f = mapQWeather(test::fixture("qweather-7d.json"), "");
                        // Today's dates, so the document renders on any day the test runs.
                        core::Date today = beijingDate(std::chrono::system_clock::now());
                        // The recorded dates are replaced by consecutive ones in Beijing's
                        // calendar: if today is the 16th, i = 0 gets the 16th and i = 2 the 18th.
                        for (std::size_t i = 0; i < f.days.size(); ++i)
                          f.days[i].date = core::addDays(today, static_cast<int>(i));
                        return f;
                      },
                      CachePolicy{}};
  IpRegionDb db{test::makeIpDb(
      {{*parseIpv4("127.0.0.0"), *parseIpv4("127.255.255.255"), "中国|0|浙江省|杭州市|电信"},
       {*parseIpv4("202.101.172.0"), *parseIpv4("202.101.172.255"), "中国|0|北京|北京市|电信"}})};
  Gateway gateway{cache, &db, GatewayOptions{"test", {*parseCidr("127.0.0.1")}, false}};
  HttpServer server;
  LiveGateway() : LiveGateway(options()) {}
  explicit LiveGateway(ServerOptions o)
      : server(std::move(o), [this](const HttpRequest& r) { return gateway.handle(r); }) {}
  // Port 0 lets the system pick a free port, which host() and the tests then read back from the
  // server. The time-outs are short enough for the tests that wait for them to end; a test needing
  // longer ones changes its copy and passes it to the other constructor.
  static ServerOptions options() {
    ServerOptions o;
    o.port = 0;
    o.threads = 2;
    o.idleTimeout = 2000ms;
    o.readTimeout = 2000ms;
    return o;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
};

// Sends the request and collects everything up to the end of the stream, so the request must be
// one after which the server closes: it says Connection: close or gets refused. On a connection
// kept alive the loop would run on until the server's idle time-out or the read's deadline. The
// deadline is renewed for every read, so it bounds each wait and not the whole exchange.
std::string exchange(std::uint16_t port, const std::string& request) {
  auto connection =
      platform::TcpConnection::connect("127.0.0.1", port, platform::Clock::now() + test::kPatience);
  connection.sendAll(request, platform::Clock::now() + test::kPatience);
  std::string reply;
  char buffer[4096];
  for (;;) {
    std::size_t n =
        connection.receiveSome(buffer, sizeof buffer, platform::Clock::now() + test::kPatience);
    if (n == 0) break;
    reply.append(buffer, n);
  }
  return reply;
}

TEST(GatewayServer, TheWidgetsOwnClientReadsTheForecastAndItsCity) {
  LiveGateway live;
  // The widget's own reader parses the document here, so a change of the gateway's format that the
  // widget cannot follow fails this test even if the bytes look reasonable.
  weather::ForecastValue info = weather::FetchForecast(live.host(), "101210101");
  ASSERT_TRUE(info.isObject());
  EXPECT_EQ(info.member("city")->text, test::gbk("杭州"));
  EXPECT_EQ(info.member("weather1")->text, test::gbk("多云转晴"));
  EXPECT_EQ(weather::getIPCity(live.host()), test::gbk("杭州"));
  // A trusted proxy (127.0.0.1 here) names the client.
  std::string page =
      exchange(live.server.port(),
               "GET / HTTP/1.1\r\nX-Forwarded-For: 202.101.172.35\r\nConnection: close\r\n\r\n");
  // Only the body goes to the cutter; the 4 skips the blank line that ends the head. Beijing,
  // where the request before it gave Hangzhou, shows that the header's address was used and not
  // the socket's.
  EXPECT_EQ(weather::cityFromLocationPage(page.substr(page.find("\r\n\r\n") + 4)),
            test::gbk("北京"));
  // The page depends on who asks, so a shared cache that kept it would show one client's city to
  // another.
  EXPECT_NE(page.find("Cache-Control: private, no-store"), std::string::npos);
}

// The rows go through the real socket and parser, not straight to handle(), because some of the
// refusals concern the version or the headers and not the route.
TEST(GatewayServer, AnswersEveryOtherRequestWithADefinedStatus) {
  LiveGateway live;
  struct Case {
    std::string request;
    std::string statusLine;
  };
  for (const Case& c : std::vector<Case>{
           {"GET /data/101010100.html HTTP/1.1", "HTTP/1.1 200 OK"},
           {"GET /data/101010100.html?x=1 HTTP/1.1", "HTTP/1.1 200 OK"},
           {"GET /data/999999999.html HTTP/1.1", "HTTP/1.1 404 Not Found"},
           {"GET /data/10101010.html HTTP/1.1", "HTTP/1.1 404 Not Found"},
           {"GET /data/101010100.json HTTP/1.1", "HTTP/1.1 404 Not Found"},
           {"GET /etc/passwd HTTP/1.1", "HTTP/1.1 404 Not Found"},
           {"POST /data/101010100.html HTTP/1.1", "HTTP/1.1 405 Method Not Allowed"},
           {"HEAD / HTTP/1.1", "HTTP/1.1 405 Method Not Allowed"},
           {"DELETE /healthz HTTP/1.1", "HTTP/1.1 405 Method Not Allowed"},
           {"GET /healthz HTTP/1.1", "HTTP/1.1 200 OK"},
           {"GET / HTTP/3", "HTTP/1.1 505 HTTP Version Not Supported"},
           {"GET / HTTP/1.1\r\nContent-Length: 3", "HTTP/1.1 501 Not Implemented"},
       }) {
    SCOPED_TRACE(c.request);
    // Each row is a head without its end, which is added here. That is why the last row can carry
    // a header of its own: its Content-Length line is simply followed by the Connection line and
    // the blank line.
    std::string reply = exchange(live.server.port(), c.request + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.statusLine);
  }
  // This head never ends and asks for no close. The exchange returns because the server refuses
  // the head once it is too long and then closes, without waiting for the rest.
  std::string huge = exchange(live.server.port(), "GET / HTTP/1.1\r\nX: " + std::string(9000, 'x'));
  EXPECT_EQ(huge.substr(0, huge.find("\r\n")), "HTTP/1.1 431 Request Header Fields Too Large");
}

// Row: caches in front key on the path (nginx on the path as it normalises
// it), so only the one spelling of a forecast's path may get an answer a
// cache keeps; any other would be stored under a real city's key.
TEST(GatewayServer, OnlyTheCanonicalForecastPathGetsAnAnswerACacheMayKeep) {
  LiveGateway live;
  struct Case {
    std::string target;
    int status;
    std::string cacheControl;  // its beginning
  };
  for (const Case& c : std::vector<Case>{
           {"/data/101010100.html", 200, "public, max-age="},
           {"/data/101010100.html?x=1", 200, "public, max-age="},
           {"/data/999999999.html", 404, "no-store"},  // canonical, not in the table
           {"/data/%31%30%31%30%31%30%31%30%30.html", 404, "no-store"},
           {"/data/./101010100.html", 404, "no-store"},
           {"/data/x/../101010100.html", 404, "no-store"},
           {"/data//101010100.html", 404, "no-store"},
           {"/data/101010100.HTML", 404, "no-store"},
           {"/data/1010101000.html", 404, "no-store"},
           {"/data/10101010a.html", 404, "no-store"},
           {"/data/101010100.html/", 404, "no-store"},
           {"/data/", 404, "no-store"},
       }) {
    SCOPED_TRACE(c.target);
    // The request is handed to the gateway directly, so the target arrives exactly as spelled in
    // the row, with no client or socket between that might tidy it.
    HttpRequest request;
    request.method = "GET";
    request.target = c.target;
    request.version = "HTTP/1.1";
    HttpResponse r = live.gateway.handle(request);
    EXPECT_EQ(r.status, c.status);
    std::string cacheControl;
    for (const auto& [name, value] : r.headers)
      if (name == "Cache-Control") cacheControl = value;
    // Only the beginning is compared, since the number after max-age= depends on the forecast's
    // age. A missing header leaves the string empty and fails too, as no row expects an empty
    // beginning.
    EXPECT_TRUE(cacheControl.starts_with(c.cacheControl)) << cacheControl;
  }
}

TEST(GatewayServer, KeepsAConnectionForSeveralRequestsAndAnswers503WithoutAForecast) {
  LiveGateway live;
  // Both requests go out in one write, so the second is waiting before the first is answered and
  // must not be lost. Only the second asks for a close, which ends the exchange after both
  // answers.
  std::string two = exchange(live.server.port(),
                             "GET /data/101010100.html HTTP/1.1\r\n\r\nGET /healthz "
                             "HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(two.find("HTTP/1.1 200 OK"), std::string::npos);
  // The count comes from the health answer: the cache of this new gateway was empty, so the
  // forecast request before it made exactly one fetch.
  EXPECT_NE(two.find("\"upstream_fetches\":1"), std::string::npos);
  EXPECT_NE(two.find("Cache-Control: public, max-age=3"),
            std::string::npos);  // 3600 or a second less

  // The next request names a city not asked for before. The one above is in the cache by now and
  // could be answered without the provider, which would hide the failure.
  live.failing = true;
  std::string none = exchange(live.server.port(),
                              "GET /data/101020100.html HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(none.substr(0, none.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(none.find("Retry-After: 30"), std::string::npos);
  EXPECT_NE(none.find("Cache-Control: no-store"), std::string::npos);
  EXPECT_THROW(weather::FetchForecast(live.host(), "101020100"), core::Error);
}

// Idle keep-alive connections (nginx keeps a pool of them) wait in the epoll
// set, not in a thread: two threads still answer a new client, which would
// otherwise wait for the idle connections' whole time-out.
TEST(GatewayServer, IdleKeepAliveConnectionsHoldNoThread) {
  ServerOptions options = LiveGateway::options();
  // With the short time-out of options() the idle connections might close during the test, and a
  // new client would be served even if each of them held a thread.
  options.idleTimeout = test::kLongWait;
  LiveGateway live(options);
  std::vector<platform::TcpConnection> idle;
  char buffer[4096];
  // Eight connections against two threads: if an idle one kept its thread, the first two would use
  // up both. Reading each answer before going on shows that the connection was served and is now
  // merely waiting.
  for (int i = 0; i < 8; ++i) {
    idle.push_back(platform::TcpConnection::connect("127.0.0.1", live.server.port(),
                                                    platform::Clock::now() + test::kPatience));
    idle.back().sendAll("GET /healthz HTTP/1.1\r\n\r\n", platform::Clock::now() + test::kPatience);
    EXPECT_GT(
        idle.back().receiveSome(buffer, sizeof buffer, platform::Clock::now() + test::kPatience),
        0u);
  }
  auto started = std::chrono::steady_clock::now();
  std::string reply =
      exchange(live.server.port(), "GET /healthz HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_LT(std::chrono::steady_clock::now() - started, test::kWellUnderLongWait);
  // The same connections still serve a second request each.
  for (auto& c : idle) {
    c.sendAll("GET /healthz HTTP/1.1\r\n\r\n", platform::Clock::now() + test::kPatience);
    EXPECT_GT(c.receiveSome(buffer, sizeof buffer, platform::Clock::now() + test::kPatience), 0u);
  }
}

TEST(GatewayServer, IdleKeepAliveConnectionsCloseAfterTheIdleTimeout) {
  LiveGateway live;  // idle time-out 2 s
  char buffer[4096];
  auto connection = platform::TcpConnection::connect("127.0.0.1", live.server.port(),
                                                     platform::Clock::now() + test::kPatience);
  connection.sendAll("GET /healthz HTTP/1.1\r\n\r\n", platform::Clock::now() + test::kPatience);
  // The answer is taken first, so that the read below waits on a connection with no request open,
  // the state the idle time-out is for.
  EXPECT_GT(connection.receiveSome(buffer, sizeof buffer, platform::Clock::now() + test::kPatience),
            0u);
  std::size_t n = 1;
  try {
    n = connection.receiveSome(buffer, sizeof buffer, platform::Clock::now() + test::kPatience);
  } catch (const std::exception&) {
    n = 0;
  }
  EXPECT_EQ(n, 0u);
}

TEST(GatewayServer, ASilentClientIsLetGoAfterTheReadTimeout) {
  LiveGateway live;  // read time-out 2 s
  auto connection = platform::TcpConnection::connect("127.0.0.1", live.server.port(),
                                                     platform::Clock::now() + test::kPatience);
  // The request line is complete but the blank line that ends a head never comes, so the server
  // has begun to read a request and it is the read time-out that runs, not the idle one.
  connection.sendAll("GET / HTTP/1.1\r\n", platform::Clock::now() + test::kPatience);
  char buffer[64];
  std::size_t n = 1;
  // Handlers are tried in order, so the time-out of our own read must be caught ahead of the
  // general one, which would count it as let go. A plain return of 0 is an orderly close; any byte
  // received would fail the test, as the server is expected to close without an answer.
  try {
    n = connection.receiveSome(buffer, sizeof buffer, platform::Clock::now() + test::kPatience);
  } catch (const platform::NetworkTimeout&) {
    n = 1;  // still open at the end of our patience: never let go
  } catch (const std::exception&) {
    n = 0;  // a reset counts as let go
  }
  EXPECT_EQ(n, 0u);
}

}  // namespace
}  // namespace tw::gateway
