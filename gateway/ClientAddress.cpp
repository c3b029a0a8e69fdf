#include "gateway/ClientAddress.h"

#include <charconv>

#include "core/Ascii.h"

namespace tw::gateway {

std::optional<std::uint32_t> parseIpv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    // from_chars would take a sign; an address has digits only.
    if (text.empty() || !core::ascii::isDigit(text.front())) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    std::size_t digits = static_cast<std::size_t>(end - text.data());
    if (ec != std::errc{} || digits > 3 || value > 255) return std::nullopt;
    text.remove_prefix(digits);
    address = (address << 8) | value;
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

std::string ipv4Text(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
         std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

std::optional<Cidr> parseCidr(std::string_view text) {
  std::size_t slash = text.find('/');
  auto address = parseIpv4(text.substr(0, slash));
  if (!address) return std::nullopt;
  unsigned bits = 32;
  if (slash != std::string_view::npos) {
    std::string_view b = text.substr(slash + 1);
    if (b.empty() || !core::ascii::isDigit(b.front())) return std::nullopt;
    auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), bits);
    if (ec != std::errc{} || end != b.data() + b.size() || bits > 32) return std::nullopt;
  }
  std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return Cidr{*address & mask, mask};
}

bool inAny(const std::vector<Cidr>& networks, std::uint32_t address) {
  for (const Cidr& c : networks)
    if (c.contains(address)) return true;
  return false;
}

std::uint32_t clientAddress(std::uint32_t peer, const std::optional<std::string>& forwardedFor,
                            const std::vector<Cidr>& trustedProxies) {
  if (!inAny(trustedProxies, peer) || !forwardedFor) return peer;
  std::string_view list = *forwardedFor;
  std::uint32_t client = peer;
  while (!list.empty()) {
    std::size_t comma = list.rfind(',');
    std::string_view entry = comma == std::string_view::npos ? list : list.substr(comma + 1);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
    entry = core::ascii::trim(entry, [](char c) { return c == ' ' || c == '\t'; });
    auto address = parseIpv4(entry);
    if (!address) return client;
    client = *address;
    if (!inAny(trustedProxies, client)) return client;
  }
  return client;
}

}  // namespace tw::gateway
