#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::gateway {

// IPv4 in dotted form; nothing for anything else.
std::optional<std::uint32_t> parseIpv4(std::string_view text);
std::string ipv4Text(std::uint32_t address);

struct Cidr {
  std::uint32_t network = 0;
  std::uint32_t mask = 0;
  bool contains(std::uint32_t address) const { return (address & mask) == network; }
};
// "10.0.0.0/8" or a single address.
std::optional<Cidr> parseCidr(std::string_view text);

bool inAny(const std::vector<Cidr>& networks, std::uint32_t address);

// The client's address: the connection's peer, unless the peer is a trusted
// proxy; then the right-most X-Forwarded-For entry that is not a trusted
// proxy itself (entries to its left could be made up by the client). A
// broken entry ends the walk at the last trusted hop.
std::uint32_t clientAddress(std::uint32_t peer, const std::optional<std::string>& forwardedFor,
                            const std::vector<Cidr>& trustedProxies);

}  // namespace tw::gateway
