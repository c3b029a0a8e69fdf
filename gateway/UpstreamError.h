#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw::gateway {

// Why a provider gave no usable forecast. Every kind ends the same way for
// the widget (the last good document while it is young enough, else 503);
// the kind decides how soon the provider is asked again.
class UpstreamError : public std::runtime_error {
 public:
  enum class Kind {
    Down,       // no connection: name lookup, refused, reset, TLS
    Timeout,    // no whole answer within the time limits
    TooLarge,   // the body passed the size cap
    HttpError,  // a status outside 200 to 299, or an error code in the body
    Quota,      // the account is refused (key, credit, overdue): every endpoint stops longer
    Garbage,    // an answer that is not the documented form
    // Too many requests per minute: that endpoint (and every part) pauses
    // for retryAfter, or a minute when the provider names no time.
    RateLimited,
    // The provider has no such data for this place: that part, for that city only.
    NoData,
  };
  UpstreamError(Kind kind, std::string what, std::chrono::seconds retryAfter = {})
      : std::runtime_error(std::move(what)), kind_(kind), retryAfter_(retryAfter) {}
  Kind kind() const { return kind_; }
  // The provider's Retry-After with a RateLimited answer; 0 when it named none.
  std::chrono::seconds retryAfter() const { return retryAfter_; }

 private:
  Kind kind_;
  std::chrono::seconds retryAfter_{0};
};

std::string_view kindName(UpstreamError::Kind kind);

}  // namespace tw::gateway
