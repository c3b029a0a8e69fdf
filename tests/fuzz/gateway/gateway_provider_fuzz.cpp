// The providers' answers and the IP database on arbitrary bytes: a mapping
// either throws UpstreamError or gives a forecast whose document, when there
// is one, the widget's own reader takes; the database never reads outside
// its bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway/CityTable.h"
#include "gateway/IpRegionDb.h"
#include "gateway/Log.h"
#include "gateway/Provider.h"
#include "weather/ForecastDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tw::gateway;
  setLogging(false);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const CityRow& city = *findCity("101010100");
  for (int provider = 0; provider < 2; ++provider) {
    try {
      Forecast f = provider == 0 ? mapQWeather(bytes, bytes) : mapOpenMeteo(bytes);
      if (!f.days.empty()) {
        if (auto doc = renderDocument(city, f, f.days.front().date)) {
          if (!tw::weather::parseForecastDocument(*doc).isObject()) __builtin_trap();
        }
      }
    } catch (const UpstreamError&) {
    }
  }
  try {
    IpRegionDb db(bytes);
    for (std::uint32_t address : {0u, 0x01020304u, 0x7F000001u, 0xFFFFFFFFu})
      (void)db.lookup(address);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
