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

// Writes the 24 cache keys of [INFO] from the forecast object, in their
// order, each member looked up only after the previous key is written, so a
// failure (missing member, bad "date_y") leaves the keys written so far with
// their new values and the rest untouched. A value that is not an object
// writes nothing and succeeds. Into a batch, which the caller commits; or,
// given the file, as one replacement of it (made with the keys written so far
// when a member fails, then the failure passed on; a failed write leaves the
// file as it was). The caller owns the cache access.
void StoreForecast(const ForecastValue& forecast, core::IniBatch& cache);
void StoreForecast(const ForecastValue& forecast, const core::IniFile& cache);

// One refresh's writes: the forecast's 24 keys and the parts that arrive with
// it (ForecastExtras), in that order, as ONE replacement of the cache file, so
// a process killed at any moment leaves the previous forecast or the new one,
// never a mix; a finished refresh leaves exactly the bytes of writing them key
// by key. A member that fails makes the keys before it land (as one
// replacement) and the extras none, as key-by-key writing left them.
void StoreRefresh(const ForecastValue& forecast, const core::IniFile& cache);

}  // namespace tw::weather
