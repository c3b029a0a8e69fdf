#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::gateway {

// The offline IP-to-region database that the ip2region package ships
// (data/ip2region.db, little-endian throughout):
//   bytes 0-7   first and last index block offsets (uint32 each)
//   index       12-byte blocks sorted by address: start IP, end IP (uint32),
//               data pointer (uint32: low 24 bits the offset, high 8 the length)
//   data        at the pointer: a uint32 city id, then the region as UTF-8,
//               "country|area|province|city|ISP" with "0" for unknown fields
// (the 8 KiB header index before the data only speeds up disk searches; the
// whole file is held in memory, so the index blocks are searched directly).
// Every offset is checked against the file, so a broken file gives no result,
// never a read outside it.
class IpRegionDb {
 public:
  // Throws std::runtime_error when the bytes are no such database.
  explicit IpRegionDb(std::string bytes);
  // The file at `path`; the error names the system's reason, the user and
  // the fix (the installer, given the configuration that names the file).
  static IpRegionDb load(const std::string& path,
                         const std::string& configPath = "/etc/tw-gateway/gateway.conf");

  // The region text of an IPv4 address (host order), nothing when the
  // database has no block for it or the block is broken.
  std::optional<std::string> lookup(std::uint32_t address) const;

  std::size_t blocks() const { return count_; }

 private:
  std::uint32_t read32(std::size_t at) const;

  std::string bytes_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace tw::gateway
