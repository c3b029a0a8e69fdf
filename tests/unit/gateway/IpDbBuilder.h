#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::test {

struct IpRange {
  std::uint32_t start;
  std::uint32_t end;
  std::string region;  // UTF-8
};

// A small database in the ip2region package's layout: the two index
// offsets, the data records (city id, region), then the 12-byte index blocks.
inline std::string makeIpDb(const std::vector<IpRange>& ranges) {
  auto put32 = [](std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string data;
  std::vector<std::uint32_t> pointers;
  for (const IpRange& r : ranges) {
    std::uint32_t offset = 8 + static_cast<std::uint32_t>(data.size());
    put32(data, 1);  // city id
    data += r.region;
    pointers.push_back(offset | (static_cast<std::uint32_t>(4 + r.region.size()) << 24));
  }
  std::string db;
  std::uint32_t first = 8 + static_cast<std::uint32_t>(data.size());
  put32(db, first);
  put32(db, first + 12 * static_cast<std::uint32_t>(ranges.size() - 1));
  db += data;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    put32(db, ranges[i].start);
    put32(db, ranges[i].end);
    put32(db, pointers[i]);
  }
  return db;
}

}  // namespace tw::test
