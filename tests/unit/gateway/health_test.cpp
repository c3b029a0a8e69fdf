// /healthz and /metrics: what an operator reads, and nothing more.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "gateway/ForecastCache.h"
#include "gateway/Gateway.h"
#include "gateway/OpsCounters.h"
#include "gateway/Provider.h"
#include "gateway/ProviderGate.h"
#include "gateway/RequestBudget.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;

using tw::test::kStart;

// Drives Gateway::handle directly, without sockets or real time, and reads the results back from
// the JSON of /healthz and the text of /metrics. The cache's fetch function stands for the
// provider: it spends one request of the shared budget, then throws a time-out or maps a recorded
// answer, depending on `down`. Two hand-moved clocks feed the budget and the cache, and jobs given
// to the cache's runner finish on the calling thread, so a page asked for next already shows their
// effect.
struct HealthFixture {
  test::QuietLog quiet;
  // The clocks, `down` and the budget come before the cache and the gateway, because members are
  // built in this order and the later ones hold references or lambdas reaching the earlier ones.
  // Those lambdas capture `this`, so a copied fixture would still read the original's clocks.
  std::chrono::system_clock::time_point now = kStart;
  std::chrono::steady_clock::time_point steady{1000h};
  bool down = false;
  RequestBudget budget{50000, 3600s, [this] { return now; }};
  ForecastCache cache{[this](const CityRow&) -> Forecast {
                        // Spent before the throw, so a failed fetch uses up budget just as a good
                        // one does.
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
  // Both clocks take the same step; moving one alone would let document ages and reported times
  // drift apart.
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
  // Two hours make the kept forecast old enough to be fetched again, and that fetch now fails.
  f.pass(2h);
  EXPECT_EQ(f.ask("/data/101210101.html").status, 200);  // stale, still served
  auto h = f.health();
  EXPECT_EQ(h["status"], "degraded");
  EXPECT_EQ(h["last_good_fetch"], "2026-12-16T02:00:00Z");
  EXPECT_EQ(h["last_failed_fetch"], "2026-12-16T04:00:00Z");
  // One good fetch and one failed one; asking for /healthz itself costs nothing.
  EXPECT_EQ(h["budget"]["used"], 2);
  EXPECT_EQ(h["budget"]["limit"], 50000);
  f.down = false;
  // A minute after the failure the next request must reach the provider again, since the status
  // turns back to ok through a good fetch, not through time passing.
  f.pass(1min);
  f.ask("/data/101210101.html");
  EXPECT_EQ(f.health()["status"], "ok");
}

// Every line is a comment or "name{labels} value" as Prometheus' text format
// has it; the counts follow the answers given.
TEST(GatewayMetrics, ThePrometheusPageCountsAnswersFetchesAndTheBudget) {
  HealthFixture f;
  // Four requests, two fetches: the first is fetched, the second comes from the cache, the unknown
  // code gets 404 without a fetch, and the last city fails with no older copy to fall back on,
  // hence 503.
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
  // A name, optional labels in braces, one blank and a number. "+Inf" passes inside a quoted label
  // but not as a value, because the number's class has no capital letters.
  std::regex sample(R"([a-z_]+(\{[a-z]+="[^"]*"(,[a-z]+="[^"]*")*\})? [0-9.e+-]+)");
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
    EXPECT_TRUE(std::regex_match(line, sample));
    // Nothing of a city or a client.
    EXPECT_EQ(line.find("101"), std::string::npos);
  }
  // Each string ends in a newline so that a count of 2 does not also match 20. A failure kind that
  // has not occurred is still listed, with 0, and the failed fetch is part of the duration count.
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

// The value of one series on the page; -1 when it is not there.
double seriesValue(const std::string& page, const std::string& series) {
  // The newline pins the match to the start of a line and the blank to the end of the series name,
  // so neither a TYPE line nor a longer name matches. Both are skipped by the + 2: in "\nx 3" the
  // match is at 0 and the number at 0 + 1 + 2 = 3.
  std::size_t at = page.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  return std::stod(page.substr(at + series.size() + 2));
}

// What an operator watches: requests by endpoint and outcome, the breakers,
// the parts left out, the documents' ages; the process-wide counts are
// compared before and after, other tests add to them too.
TEST(GatewayMetrics, BreakersRequestsPartsLeftOutAndDocumentAges) {
  HealthFixture f;
  // The gate has a clock of its own that stays still: f.pass does not move it, so the breaker
  // cannot run out its open time before the page is read.
  std::chrono::steady_clock::time_point gateNow{1000h};
  ProviderGate gate(
      nullptr, BreakerPolicy{},
      [](const std::string&, const std::vector<std::string>&, const FetchLimits&) -> FetchResult {
        throw UpstreamError(UpstreamError::Kind::Timeout, "scripted");
      },
      [&] { return gateNow; });
  f.gateway.replace(nullptr, GatewayOptions{"qweather", {}, false, &f.budget, &gate});
  const std::string timeouts =
      R"(tw_gateway_provider_requests_total{endpoint="air",outcome="timeout"})";
  const std::string budgetLeftOut =
      R"(tw_gateway_parts_left_out_total{part="air",reason="budget"})";
  std::string before = f.ask("/metrics").body;
  EXPECT_EQ(seriesValue(before, R"(tw_gateway_provider_breaker_open{endpoint="air"})"), 0);

  // Three time-outs in a row open the breaker for this endpoint; the forecast's stays closed. The
  // reader lambda is not reached, as the fetch throws first.
  for (int i = 0; i < 3; ++i)
    EXPECT_THROW(
        gate.request(Endpoint::Air, "http://air", {}, FetchLimits{}, [](FetchResult) { return 0; }),
        UpstreamError);
  opsCounters().partLeftOut(Part::Air, LeftOut::Budget);
  // Served at age 0 here and at 7200 s below. Buckets are cumulative, so le="60" holds one answer,
  // le="7200" holds both, and the sum is 0 + 7200.
  f.ask("/data/101210101.html");
  f.pass(2h);
  f.down = true;
  f.ask("/data/101210101.html");  // stale, two hours old

  std::string page = f.ask("/metrics").body;
  EXPECT_EQ(seriesValue(page, R"(tw_gateway_provider_breaker_open{endpoint="air"})"), 1);
  EXPECT_EQ(seriesValue(page, R"(tw_gateway_provider_breaker_open{endpoint="forecast"})"), 0);
  EXPECT_EQ(seriesValue(page, timeouts), seriesValue(before, timeouts) + 3);
  EXPECT_EQ(seriesValue(page, budgetLeftOut), seriesValue(before, budgetLeftOut) + 1);
  EXPECT_EQ(seriesValue(page, R"(tw_gateway_documents_kept{part="forecast",age="past_ttl"})"), 1);
  EXPECT_EQ(seriesValue(page, R"(tw_gateway_document_oldest_age_seconds{part="forecast"})"), 7200);
  EXPECT_EQ(seriesValue(page, R"(tw_gateway_document_max_stale_seconds{part="forecast"})"),
            12 * 3600);
  EXPECT_EQ(seriesValue(
                page, R"(tw_gateway_served_document_age_seconds_bucket{part="forecast",le="60"})"),
            1);
  EXPECT_EQ(
      seriesValue(page,
                  R"(tw_gateway_served_document_age_seconds_bucket{part="forecast",le="7200"})"),
      2);
  EXPECT_EQ(seriesValue(page, R"(tw_gateway_served_document_age_seconds_sum{part="forecast"})"),
            7200);
  // The forecast's good and failed fetches; the three requests through the gate do not draw on
  // this budget.
  EXPECT_EQ(seriesValue(page, "tw_gateway_budget_left_requests"), 50000 - 2);

  // 2 h + 11 h = 13 h, beyond the 12 h limit. The document moves from one age group to the other
  // instead of being counted in both.
  f.pass(11h);  // past max_stale: kept, no longer served
  page = f.ask("/metrics").body;
  EXPECT_EQ(seriesValue(page, R"(tw_gateway_documents_kept{part="forecast",age="past_max_stale"})"),
            1);
  EXPECT_EQ(seriesValue(page, R"(tw_gateway_documents_kept{part="forecast",age="past_ttl"})"), 0);

  // One HELP and one TYPE per family, whatever fed it.
  std::set<std::string> types;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("# TYPE ")) {
      // The family name starts after the 7 characters of "# TYPE " and runs to the next blank;
      // insert reports false for a name seen before.
      EXPECT_TRUE(types.insert(line.substr(7, line.find(' ', 7) - 7)).second) << line;
    }
}

}  // namespace
}  // namespace tw::gateway
