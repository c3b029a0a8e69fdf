#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tw::demo {

// The forecast document for a nine-digit city code, UTF-8 JSON with the
// member "weatherinfo", dated `today`. Empty when the code is not nine digits.
std::string forecastDocument(std::string_view code, const std::tm& today);

// The IP-location page, GBK, with one result line naming `place` (UTF-8,
// for example "浙江省 杭州市") for the address `address`.
std::string locationPage(std::string_view place, std::string_view address);

// UTF-8 to GBK; characters GBK lacks become "?".
std::string utf8ToGbk(std::string_view text);

}  // namespace tw::demo
