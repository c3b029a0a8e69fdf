#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/HttpsClient.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

class RequestBudget;

// The provider's addresses the gateway asks, each with its own failures: the
// forecast, QWeather's dressing index, the weather now, the air quality,
// the warnings, the next 24 hours and the minute-level precipitation.
enum class Endpoint { Forecast, Index, Now, Air, Warnings, Hourly, Minutely };
inline constexpr std::size_t kEndpoints = 7;
std::string_view endpointName(Endpoint endpoint);

// What a request is for in the month's budget: the dressing index belongs to
// the forecast it dresses.
enum class Part { Forecast, Now, Air, Warnings, Hourly, Minutely };
inline constexpr std::size_t kParts = 6;
std::string_view partName(Part part);
Part partOf(Endpoint endpoint);

// A request the gateway did not make: the endpoint's breaker is open, the
// provider refused the account a moment ago, or the month's budget has no
// room. Nothing was spent; it is no failure of the provider.
class NotAsked : public UpstreamError {
 public:
  explicit NotAsked(std::string what) : UpstreamError(Kind::Down, std::move(what)) {}
};

struct BreakerPolicy {
  int threshold = 3;                       // failures in a row that open the breaker
  std::chrono::seconds interval{30};       // one probe per interval while open ...
  std::chrono::seconds maxInterval{300};   // ... the interval doubling to this
  std::chrono::seconds quotaBackoff{300};  // every endpoint, after the account is refused
  // A rate limit's pause when the provider names no Retry-After.
  std::chrono::seconds rateLimitPause{60};
  // Provider requests per minute, all endpoints together (0: no pacing). The
  // forecast may use the whole minute; the parts stop at three quarters of
  // it, so they never take a forecast's place.
  int requestsPerMinute = 0;
};

struct EndpointStats {
  std::uint64_t requests = 0;  // made (and counted against the budget)
  std::uint64_t failures = 0;
  std::uint64_t notAsked = 0;     // refused by the breaker, a pause, the pacing or the budget
  std::uint64_t rateLimited = 0;  // answers that asked the gateway to slow down
  bool open = false;              // the breaker, now
  bool paused = false;            // after a rate limit, now
};

// The one door every provider request goes through: the forecast, the index
// and the parts alike, retries included. Before a request it asks the
// month's budget and the endpoint's circuit breaker; it counts the request
// against the budget, makes it, and records how it ended.
//
// The breaker: `threshold` failures in a row (of any kind: no answer, an
// error status, an answer that is not the documented form) open it; while
// open, no request is made but one probe per interval, and the interval
// doubles with each failed probe up to maxInterval; a probe that succeeds
// closes it. So a provider that fails costs the whole gateway at most
// threshold + fetch_threads requests and then one per interval and endpoint,
// whatever the number of cities and widgets. A quota or key refusal stops
// every endpoint for quotaBackoff. A rate limit (429) is no failure of the
// provider: the parts pause for its Retry-After (rateLimitPause when it names
// none), and the forecast too when it was the forecast's own; so a part's
// 429 never costs a forecast. An answer that the place has no such data
// (NoData) is about that city only and leaves the breaker as it was.
//
// With requestsPerMinute, the gate paces the requests of the last minute:
// a part's request is refused (NotAsked) past three quarters of the
// minute's requests; a forecast's waits for room (up to kLongestPacingWait)
// rather than be refused, since a widget may be waiting for it.
class ProviderGate {
 public:
  using Transport = std::function<FetchResult(const std::string&, const std::vector<std::string>&,
                                              const FetchLimits&)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sleep = std::function<void(std::chrono::steady_clock::duration)>;
  static constexpr std::chrono::seconds kLongestPacingWait{60};

  explicit ProviderGate(RequestBudget* budget = nullptr, BreakerPolicy policy = {},
                        Transport transport = httpsGet,
                        Clock clock = std::chrono::steady_clock::now);

  // Whether a request to `endpoint` would be let through now (nothing is
  // reserved: request() decides).
  bool mayAsk(Endpoint endpoint);

  // One provider request: admitted (else NotAsked), counted, made, and
  // `read` applied to the answer; whatever `read` throws (UpstreamError, or
  // anything else as Garbage) counts as the endpoint's failure and is thrown
  // on, and an answer read without a throw closes the breaker.
  template <typename Read>
  auto request(Endpoint endpoint, const std::string& url, const std::vector<std::string>& headers,
               const FetchLimits& limits, Read read) -> decltype(read(FetchResult{})) {
    admit(endpoint);
    try {
      FetchResult result = transport_(url, headers, limits);
      auto value = read(std::move(result));
      succeeded(endpoint);
      return value;
    } catch (const UpstreamError& e) {
      failed(endpoint, e);
      throw;
    } catch (const std::exception& e) {
      UpstreamError garbage(UpstreamError::Kind::Garbage, e.what());
      failed(endpoint, garbage);
      throw garbage;
    }
  }

  std::array<EndpointStats, kEndpoints> stats();
  // A new provider: every breaker closed, the counts kept.
  void reset();
  void setPolicy(BreakerPolicy policy);
  // How a forecast waits for the pacing's room (the tests move their clock).
  void setSleep(Sleep sleep);

 private:
  struct Breaker {
    int failuresInARow = 0;
    bool open = false;
    bool probing = false;  // the one request let through while open is under way
    std::chrono::steady_clock::time_point nextProbe{};
    std::chrono::seconds interval{0};
  };
  void admit(Endpoint endpoint);
  void succeeded(Endpoint endpoint);
  void failed(Endpoint endpoint, const UpstreamError& error);
  bool letThroughLocked(Endpoint endpoint, bool take);
  void probeEndedLocked(std::size_t endpoint);
  // How long until the pacing has room for a request to `endpoint` (0: now).
  std::chrono::steady_clock::duration paceLocked(Endpoint endpoint,
                                                 std::chrono::steady_clock::time_point now);

  RequestBudget* budget_;
  BreakerPolicy policy_;
  Transport transport_;
  Clock clock_;
  std::mutex mutex_;
  std::array<Breaker, kEndpoints> breakers_{};
  std::array<EndpointStats, kEndpoints> stats_{};
  std::chrono::steady_clock::time_point quotaUntil_{};
  bool quotaRefused_ = false;
  std::array<std::chrono::steady_clock::time_point, kEndpoints> pausedUntil_{};
  std::deque<std::chrono::steady_clock::time_point> lastMinute_;  // requests made, for the pacing
  Sleep sleep_;
};

}  // namespace tw::gateway
