// The gateway's request heads: any bytes either parse within the limits or
// give one of the defined error statuses; a parsed request never holds more
// headers than the limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gateway/HttpServer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view head(reinterpret_cast<const char*>(data), size);
  tw::gateway::RequestLimits limits;
  auto parsed = tw::gateway::parseRequestHead(head, limits);
  if (auto* status = std::get_if<int>(&parsed)) {
    if (*status != 400 && *status != 414 && *status != 431 && *status != 501 && *status != 505)
      __builtin_trap();
  } else {
    const auto& request = std::get<tw::gateway::HttpRequest>(parsed);
    if (request.headers.size() > limits.headerCount || request.target.empty() ||
        request.target[0] != '/')
      __builtin_trap();
  }
  return 0;
}
