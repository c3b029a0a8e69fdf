// The forecast body: strict UTF-8, JSON with bounded nesting, the value tree
// and its GBK texts, then the date rule on whatever "date_y" holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Error.h"
#include "core/Utf8.h"
#include "weather/ForecastDocument.h"
#include "weather/ForecastStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  // The checker and the decoder must agree.
  if (tw::core::isStrictUtf8(body) != tw::core::decodeUtf8(body).has_value()) __builtin_trap();
  try {
    tw::weather::ForecastValue info = tw::weather::parseForecastDocument(body);
    if (const auto* date = info.member("date_y")) {
      try {
        tw::weather::forecastDate(date->text);
      } catch (const tw::core::Error&) {
      }
    }
  } catch (const tw::core::Error&) {
  }
  tw::weather::myReplace(body);
  return 0;
}
