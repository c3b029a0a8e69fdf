#pragma once

#include <string>
#include <string_view>

#include "weather/ForecastValue.h"
#include "weather/HttpGet.h"

namespace tw::weather {

// "http://" + host + "/data/" + code + ".html", the code inserted unchanged.
std::string forecastUrl(std::string_view host, std::string_view code);

// The forecast body: strict UTF-8 (anything else reads as the empty text,
// which is no JSON), parsed as JSON whose top-level value must be an object
// with a member "weatherinfo"; returns that member's value, of whatever kind.
// Throws core::Error otherwise.
ForecastValue parseForecastDocument(std::string_view body);

// Fetches and parses the forecast of one city code from `host` ("host" or
// "host:port"). A code that would put a blank or a control character into
// the request line is refused before anything is sent (core::Error).
ForecastValue FetchForecast(std::string_view host, std::string_view code,
                            const HttpOptions& options = {});

}  // namespace tw::weather
