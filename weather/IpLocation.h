#pragma once

#include <string>
#include <string_view>

#include "weather/HttpGet.h"

namespace tw::weather {

// How many bytes of the page, from the first "查询结果" on, are examined.
inline constexpr std::size_t kLocationWindow = 254;

// Collects every result piece of the window ("查询结果" up to its "</span>"),
// each followed by CR LF, drops every "&nbsp;" and then everything up to and
// including the first "-". All positions are bytes of the GBK page. A
// "查询结果" with no "</span>" after it keeps its piece up to the end of the
// window, where the extraction ends (the closing tag then lay beyond the window).
std::string filterCity(std::string_view window);

// The city name in a page: the window, filterCity, bytes 0 to 32 trimmed at
// both ends, the text after the first " ", the text before the first "市".
// Never fails; a page without a result gives the empty text.
std::string cityFromLocationPage(std::string_view page);

// Fetches "http://" + host (path "/") and returns cityFromLocationPage of the
// body, GBK exactly as received. A failed request throws core::Error.
std::string getIPCity(std::string_view host, const HttpOptions& options = {});

}  // namespace tw::weather
