// The forecast body: strict UTF-8, JSON with bounded nesting, the value tree
// and its GBK texts, then the date rule on whatever "date_y" holds. Our JSON
// reader must accept what nlohmann-json accepts and read it the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Error.h"
#include "core/Utf8.h"
#include "tests/support/JsonReference.h"
#include "weather/ForecastDocument.h"
#include "weather/ForecastStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  // The checker and the decoder must agree.
  if (tw::core::isStrictUtf8(body) != tw::core::decodeUtf8(body).has_value()) __builtin_trap();
  if (tw::core::isStrictUtf8(body)) {
    auto ours = tw::weather::parseJsonValue(body);
    auto reference = tw::test::referenceEvents(body);
    if (ours.has_value() != reference.has_value()) __builtin_trap();
    if (ours) {
      // Number texts are the unit tests' part: past the fifteenth digit the
      // two round differently (ours from the digits, the reference from a double).
      auto mine = tw::test::ourEvents(*ours);
      auto theirs = tw::test::throughGbk(*reference);
      if (mine.size() != theirs.size()) __builtin_trap();
      for (std::size_t i = 0; i < mine.size(); ++i)
        if (mine[i] != theirs[i] && mine[i][0] != 'n') __builtin_trap();
    }
  }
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
