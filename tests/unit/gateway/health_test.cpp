// /healthz and /metrics: what an operator reads, and nothing more.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "gateway/ForecastCache.h"
#include "gateway/Gateway.h"
#include "gateway/Provider.h"
#include "gateway/RequestBudget.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;

using tw::test::kStart;

struct HealthFixture {
  test::QuietLog quiet;
  std::chrono::system_clock::time_point now = kStart;
  std::chrono::steady_clock::time_point steady{1000h};
  bool down = false;
  RequestBudget budget{50000, 3600s, [this] { return now; }};
  ForecastCache cache{[this](const CityRow&) -> Forecast {
                        budget.spend(1);
                        if (down) throw UpstreamError(UpstreamError::Kind::Timeout, "scripted");
                        return mapQWeather(test::fixture("qweather-7d.json"), "");
                      },
                      CachePolicy{}, CacheClocks{[this] { return steady; }, [this] { return now; }},
                      ForecastCache::Parts{nullptr, &budget, [](std::function<void()> j) { j(); }}};
  Gateway gateway{cache, nullptr, GatewayOptions{"qweather", {}, false, &budget}};

  HttpResponse ask(const std::string& target) {
    HttpRequest r;
    r.method = "GET";
    r.target = target;
    r.version = "HTTP/1.1";
    return gateway.handle(r);
  }
  nlohmann::json health() { return nlohmann::json::parse(ask("/healthz").body); }
  void pass(std::chrono::seconds d) {
    now += d;
    steady += d;
  }
};

TEST(GatewayHealth, DegradedWhileTheProviderFailsWithTheTimeOfTheLastGoodFetch) {
  HealthFixture f;
  EXPECT_EQ(f.health()["status"], "ok");
  EXPECT_TRUE(f.health()["last_good_fetch"].is_null());
  f.ask("/data/101210101.html");
  EXPECT_EQ(f.health()["last_good_fetch"], "2026-12-16T02:00:00Z");
  f.down = true;
  f.pass(2h);
  EXPECT_EQ(f.ask("/data/101210101.html").status, 200);  // stale, still served
  auto h = f.health();
  EXPECT_EQ(h["status"], "degraded");
  EXPECT_EQ(h["last_good_fetch"], "2026-12-16T02:00:00Z");
  EXPECT_EQ(h["last_failed_fetch"], "2026-12-16T04:00:00Z");
  EXPECT_EQ(h["budget"]["used"], 2);
  EXPECT_EQ(h["budget"]["limit"], 50000);
  f.down = false;
  f.pass(1min);
  f.ask("/data/101210101.html");
  EXPECT_EQ(f.health()["status"], "ok");
}

// Every line is a comment or "name{labels} value" as Prometheus' text format
// has it; the counts follow the answers given.
TEST(GatewayMetrics, ThePrometheusPageCountsAnswersFetchesAndTheBudget) {
  HealthFixture f;
  f.ask("/data/101210101.html");
  f.ask("/data/101210101.html");
  f.ask("/data/000000000.html");
  f.down = true;
  f.ask("/data/101010100.html");
  HttpResponse r = f.ask("/metrics");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/plain; version=0.0.4; charset=utf-8");
  std::istringstream lines(r.body);
  std::string line;
  std::regex sample(R"([a-z_]+(\{[a-z]+="[^"]*"\})? [0-9.e+-]+)");
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
    EXPECT_TRUE(std::regex_match(line, sample));
    // Nothing of a city or a client.
    EXPECT_EQ(line.find("101"), std::string::npos);
  }
  for (const char* expected : {
           "tw_gateway_answers_total{status=\"200\"} 2\n",
           "tw_gateway_answers_total{status=\"404\"} 1\n",
           "tw_gateway_answers_total{status=\"503\"} 1\n",
           "tw_gateway_provider_fetches_total 2\n",
           "tw_gateway_provider_failures_total{kind=\"timeout\"} 1\n",
           "tw_gateway_provider_failures_total{kind=\"down\"} 0\n",
           "tw_gateway_fetch_duration_seconds_bucket{le=\"+Inf\"} 2\n",
           "tw_gateway_fetch_duration_seconds_count 2\n",
           "tw_gateway_cities_cached 1\n",
           "tw_gateway_budget_used_requests 2\n",
           "tw_gateway_budget_limit_requests 50000\n",
       }) {
    EXPECT_NE(r.body.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
}  // namespace tw::gateway
