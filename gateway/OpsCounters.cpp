#include "gateway/OpsCounters.h"

namespace tw::gateway {

namespace {

// More distinct field names than the code has is a fault; past this they share one series.
constexpr std::size_t kMaxStandInFields = 32;

// An index that fits an array of `size` counters (not 0): a value past the end counts in the last
// one. With size 5, 2 stays 2 and 7 becomes 4.
std::size_t slot(auto value, std::size_t size) {
  auto i = static_cast<std::size_t>(value);
  return i < size ? i : size - 1;
}

}  // namespace

std::string_view leftOutName(LeftOut reason) {
  switch (reason) {
    case LeftOut::Pending:
      return "pending";
    case LeftOut::Failed:
      return "failed";
    case LeftOut::Paused:
      return "paused";
    case LeftOut::Budget:
      return "budget";
    case LeftOut::NoData:
      return "no_data";
  }
  return "unknown";
}

void OpsCounters::providerAnswered(Endpoint endpoint) {
  provider_[slot(endpoint, kEndpoints)][0].fetch_add(1, std::memory_order_relaxed);
}

void OpsCounters::providerFailed(Endpoint endpoint, UpstreamError::Kind kind) {
  provider_[slot(endpoint, kEndpoints)][1 + slot(kind, kUpstreamErrorKinds)].fetch_add(
      1, std::memory_order_relaxed);
}

void OpsCounters::partLeftOut(Part part, LeftOut reason) {
  leftOut_[slot(part, kParts)][slot(reason, kLeftOutReasons)].fetch_add(1,
                                                                        std::memory_order_relaxed);
}

void OpsCounters::textStandIn(std::string_view field) {
  std::lock_guard lock(standInMutex_);
  auto it = standIns_.find(field);
  if (it == standIns_.end()) {
    // With 32 names held, a new one counts under "other", which becomes the 33rd entry;
    // try_emplace finds that entry again for the next new name.
    if (standIns_.size() >= kMaxStandInFields) field = "other";
    it = standIns_.try_emplace(std::string(field), 0).first;
  }
  ++it->second;
}

OpsCounters::Snapshot OpsCounters::snapshot() const {
  Snapshot s;
  // Each counter is loaded by itself, so an add made meanwhile may show in one and not in another.
  for (std::size_t e = 0; e < kEndpoints; ++e)
    for (std::size_t k = 0; k < provider_[e].size(); ++k)
      s.provider[e][k] = provider_[e][k].load(std::memory_order_relaxed);
  for (std::size_t p = 0; p < kParts; ++p)
    for (std::size_t r = 0; r < kLeftOutReasons; ++r)
      s.leftOut[p][r] = leftOut_[p][r].load(std::memory_order_relaxed);
  std::lock_guard lock(standInMutex_);
  s.standIns.insert(standIns_.begin(), standIns_.end());
  return s;
}

OpsCounters& opsCounters() {
  static OpsCounters counters;
  return counters;
}

}  // namespace tw::gateway
