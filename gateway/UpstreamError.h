#pragma once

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
    Quota,      // the provider refuses for quota or credit: back off longer
    Garbage,    // an answer that is not the documented form
  };
  UpstreamError(Kind kind, std::string what) : std::runtime_error(std::move(what)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

std::string_view kindName(UpstreamError::Kind kind);

}  // namespace tw::gateway
