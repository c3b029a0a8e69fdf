#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "gateway/ForecastCache.h"
#include "gateway/ProviderGate.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

// Why a document went out without one of its parts.
enum class LeftOut {
  Pending,  // not fetched yet: its first request is queued or under way
  Failed,   // its requests fail and no value is young enough to stand in
  Paused,   // not asked now: the endpoint's breaker is open or a rate limit pauses it
  Budget,   // the month's plan keeps the part for the cities asked most, not this one
  NoData,   // the provider has no such data for this city
};
inline constexpr std::size_t kLeftOutReasons = 5;
std::string_view leftOutName(LeftOut reason);

// The counts /metrics shows that the gateway's parts report as they go, for
// code with no other way to /metrics: one process-wide set, every call a
// relaxed atomic add (or, for the rare stand-in, a short lock), so any
// thread may call it anywhere, even under its own locks.
class OpsCounters {
 public:
  // A provider request that was made, by how it ended.
  void providerAnswered(Endpoint endpoint);
  void providerFailed(Endpoint endpoint, UpstreamError::Kind kind);
  // A document sent without `part`.
  void partLeftOut(Part part, LeftOut reason);
  // A text member had characters GBK cannot hold, shown as the stand-in.
  // Fields are the providers' member names, from the code: a bounded set.
  void textStandIn(std::string_view field);

  struct Snapshot {
    // [endpoint][0] answered, [endpoint][1 + kind] failed with that kind.
    std::array<std::array<std::uint64_t, 1 + kUpstreamErrorKinds>, kEndpoints> provider{};
    std::array<std::array<std::uint64_t, kLeftOutReasons>, kParts> leftOut{};
    std::map<std::string, std::uint64_t> standIns;
  };
  Snapshot snapshot() const;

 private:
  using Counter = std::atomic<std::uint64_t>;
  std::array<std::array<Counter, 1 + kUpstreamErrorKinds>, kEndpoints> provider_{};
  std::array<std::array<Counter, kLeftOutReasons>, kParts> leftOut_{};
  mutable std::mutex standInMutex_;
  std::map<std::string, std::uint64_t, std::less<>> standIns_;
};

// The gateway's one set.
OpsCounters& opsCounters();

}  // namespace tw::gateway
