// The HTTP response reader on arbitrary bytes, handed over in pieces whose
// size the first byte picks: it must return a body within the cap or throw
// core::Error, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Error.h"
#include "weather/HttpResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = data[0] % 17 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  tw::weather::HttpLimits limits;
  limits.headLimit = 4096;
  limits.bodyLimit = 8192;
  try {
    std::string body = tw::weather::parseHttpResponse(bytes, limits, piece);
    if (body.size() > limits.bodyLimit) __builtin_trap();
  } catch (const tw::core::Error&) {
  }
  return 0;
}
