// The gateway's request heads as the server reads them: any bytes, arriving
// split at any point, either give a head within the limits or one of the
// defined refusals; the answer for the bytes so far never changes once given
// (the server scans after every read); a parsed request never holds more
// headers than the limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gateway/HttpMessage.h"

namespace {

using tw::gateway::HeadScan;

bool sameScan(const HeadScan& a, const HeadScan& b) {
  return a.state == b.state && a.start == b.start && a.length == b.length &&
         a.consumed == b.consumed && a.refusal == b.refusal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where the bytes are split into two reads.
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  // Small limits too, so the fuzzer reaches them with short inputs.
  tw::gateway::RequestLimits small{40, 120, 4};
  for (const tw::gateway::RequestLimits& limits : {tw::gateway::RequestLimits{}, small}) {
    HeadScan whole = tw::gateway::scanHead(bytes, limits);
    HeadScan first = tw::gateway::scanHead(bytes.substr(0, split), limits);
    if (first.state != HeadScan::State::Partial && !sameScan(first, whole)) __builtin_trap();
    if (whole.state == HeadScan::State::Refused && whole.refusal != 400 && whole.refusal != 414 &&
        whole.refusal != 431)
      __builtin_trap();
    if (whole.state != HeadScan::State::Complete) continue;
    if (whole.consumed > bytes.size() || whole.start + whole.length > whole.consumed)
      __builtin_trap();
    auto parsed = tw::gateway::parseRequestHead(bytes.substr(whole.start, whole.length), limits);
    if (!parsed.accepted()) {
      int s = parsed.refusal;
      if (s != 400 && s != 414 && s != 431 && s != 501 && s != 505) __builtin_trap();
    } else if (parsed.request.headers.size() > limits.headerCount ||
               parsed.request.target.empty() || parsed.request.target[0] != '/') {
      __builtin_trap();
    }
  }
  return 0;
}
