#include "gateway/IpRegionDb.h"

#include <stdexcept>

#include "core/Utf8.h"
#include "gateway/Preflight.h"

namespace tw::gateway {

namespace {
constexpr std::size_t kBlock = 12;
}

std::uint32_t IpRegionDb::read32(std::size_t at) const {
  auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at + i]));
  };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

IpRegionDb::IpRegionDb(std::string bytes) : bytes_(std::move(bytes)) {
  if (bytes_.size() < 8 + kBlock) throw std::runtime_error("the IP database is too short");
  std::size_t first = read32(0);
  std::size_t last = read32(4);
  if (first < 8 || last < first || (last - first) % kBlock != 0 || last + kBlock > bytes_.size())
    throw std::runtime_error("the IP database's index lies outside the file");
  first_ = first;
  count_ = (last - first) / kBlock + 1;
}

IpRegionDb IpRegionDb::load(const std::string& path, const std::string& configPath) {
  return IpRegionDb(readIpDatabase(path, configPath));
}

std::optional<std::string> IpRegionDb::lookup(std::uint32_t address) const {
  std::size_t low = 0, high = count_;
  while (low < high) {
    std::size_t mid = low + (high - low) / 2;
    std::size_t at = first_ + mid * kBlock;
    std::uint32_t start = read32(at);
    std::uint32_t end = read32(at + 4);
    if (address < start) {
      high = mid;
    } else if (address > end) {
      low = mid + 1;
    } else {
      std::uint32_t pointer = read32(at + 8);
      std::size_t length = pointer >> 24;
      std::size_t offset = pointer & 0x00FFFFFF;
      if (length < 4 || offset + length > bytes_.size()) return std::nullopt;
      std::string region = bytes_.substr(offset + 4, length - 4);
      if (!core::isStrictUtf8(region)) return std::nullopt;
      return region;
    }
  }
  return std::nullopt;
}

}  // namespace tw::gateway
