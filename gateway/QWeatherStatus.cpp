/*
 * Turns the failures QWeather reports into UpstreamError, whether they come as an HTTP status or
 * inside the body. One table gives the kind for both, so the same number means the same thing in
 * either place. Both checks return quietly when they find no error and otherwise end in fail,
 * which looks up the kind and throws. Callers check the HTTP status first and then the parsed
 * body, since a refused answer may hold no JSON.
 */
#include "gateway/QWeatherStatus.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "gateway/ProviderJson.h"

namespace tw::gateway {

namespace {

using Kind = UpstreamError::Kind;

// QWeather's own meanings (its error codes v1 and v2). Only what the account
// cannot be served stops every endpoint (Quota); a rate limit pauses; a
// place without the data leaves that part out for that city.
constexpr std::array<StatusRule, 8> kRules{{
    {204, Kind::NoData, "no such data for this place (a code in the body)"},
    {400, Kind::NoData, "data not available, no such location, or a bad parameter"},
    {401, Kind::Quota, "the key is refused"},
    {402, Kind::Quota, "the requests are used up or the balance is short"},
    {403, Kind::Quota, "no credit, overdue, or a host or security restriction"},
    {404, Kind::NoData, "no such data or place"},
    {429, Kind::RateLimited, "over the requests per minute"},
    {0, Kind::HttpError, "any other status (5xx included)"},
}};

// The wait is kept for a rate limit alone. Errors reported in the body pass none, so theirs is
// zero.
[[noreturn]] void fail(long status, const std::string& what, std::chrono::seconds retryAfter = {}) {
  Kind kind = qweatherStatusKind(status);
  std::string prefix = kind == Kind::Quota ? "the provider refused the account: " : "";
  throw UpstreamError(kind, prefix + what,
                      kind == Kind::RateLimited ? retryAfter : std::chrono::seconds(0));
}

}  // namespace

std::span<const StatusRule> qweatherStatusRules() { return kRules; }

UpstreamError::Kind qweatherStatusKind(long status) {
  for (const StatusRule& rule : kRules)
    if (rule.status == status) return rule.kind;
  // Relies on the catch-all being last in the table: 500 matches no row and becomes HttpError.
  return kRules.back().kind;
}

void checkQWeatherStatus(const FetchResult& r) {
  // An HTTP 204 passes here; the table's 204 row serves codes in the body.
  if (r.status >= 200 && r.status <= 299) return;
  fail(r.status, "status " + std::to_string(r.status), r.retryAfter);
}

void checkQWeatherReported(const nlohmann::json& doc, bool olderForm) {
  namespace pj = provider_json;
  if (auto error = doc.find("error"); error != doc.end() && error->is_object()) {
    auto statusIt = error->find("status");
    if (statusIt != error->end() && !statusIt->is_number_integer())
      pj::garbage("the error's status is no whole number");
    // Read at full width: a status that wraps into 403 is no refusal.
    std::int64_t status = statusIt == error->end() ? 0
                          : statusIt->is_number_unsigned()
                              ? static_cast<std::int64_t>(
                                    std::min<std::uint64_t>(statusIt->get<std::uint64_t>(), 1000))
                              : statusIt->get<std::int64_t>();
    auto title = error->find("title");
    std::string text =
        title != error->end() && title->is_string() ? title->get<std::string>() : "error";
    fail(static_cast<long>(status), "error " + std::to_string(status) + ": " + text);
  }
  if (!olderForm) return;
  const nlohmann::json& code = pj::member(doc, "code");
  if (!code.is_string()) pj::garbage("code is no text");
  const std::string& c = code.get_ref<const std::string&>();
  if (c == "200") return;
  // Codes that are not one to four digits stay 0, the catch-all; the length limit also keeps stol
  // from overflowing.
  long status = 0;
  if (!c.empty() && c.size() <= 4 &&
      std::all_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    status = std::stol(c);
  fail(status, "answered with code " + c.substr(0, 8));
}

}  // namespace tw::gateway
