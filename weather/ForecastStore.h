#pragma once

#include <string>
#include <string_view>

#include "core/IniFile.h"
#include "weather/ForecastValue.h"

namespace tw::weather {

// Replaces every "年" by "-", every "月" by "-" and removes every "日", in
// that order, on GBK text; nothing else changes. The text is walked character
// by character, so a trail byte and the next lead byte never form a false match.
std::string myReplace(std::string_view text);

// Reads "date_y" after myReplace: year "-" month "-" day in decimal digits,
// month and day with one or two digits. Throws core::Error
// "'%s' is not a valid date" for anything else or an impossible day.
core::Date forecastDate(std::string_view dateY);

// Writes the 24 cache keys of [INFO] from the forecast object, one write per
// key and each member looked up only after the previous key is written, so a
// failure (missing member, bad "date_y", failed write) leaves the keys written
// so far with their new values and the rest untouched. A value that is not an
// object writes nothing and succeeds. The caller owns the cache access.
void StoreForecast(const ForecastValue& forecast, const core::IniFile& cache);

}  // namespace tw::weather
