// The IP-location page: the window, filterCity and the cuts of getIPCity on
// arbitrary bytes. The extraction never fails and never grows beyond what the
// window and its CR LF pairs can hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "weather/IpLocation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  std::string city = tw::weather::cityFromLocationPage(page);
  if (city.size() > 3 * tw::weather::kLocationWindow) __builtin_trap();
  std::string collected = tw::weather::filterCity(page.substr(0, tw::weather::kLocationWindow));
  if (collected.size() > 3 * tw::weather::kLocationWindow) __builtin_trap();
  return 0;
}
