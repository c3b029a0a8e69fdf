#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>

#include "gateway/HttpsClient.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway {

// How the gateway reads one of QWeather's statuses: the HTTP status of an
// answer, or the code its body reports (the older "code" text and the newer
// "error.status" alike). docs/gateway-operations.md shows the same table.
struct StatusRule {
  int status;  // 0: every status not listed (outside 200 to 299)
  UpstreamError::Kind kind;
  std::string_view meaning;
};

// The rules, the catch-all last.
std::span<const StatusRule> qweatherStatusRules();
UpstreamError::Kind qweatherStatusKind(long status);

// Throws the kind of the answer's HTTP status when it is outside 2xx (with
// its Retry-After for a rate limit).
void checkQWeatherStatus(const FetchResult& r);

// Throws the kind of the error the body reports, if any: the newer form
// {"error": {"status": ...}}, and with `olderForm` also "code" (a text,
// "200" when all is well; anything but a text is Garbage).
void checkQWeatherReported(const nlohmann::json& doc, bool olderForm);

}  // namespace tw::gateway
