#include "weather/ForecastDocument.h"

#include "core/Error.h"
#include "core/Utf8.h"

namespace tw::weather {

std::string forecastUrl(std::string_view host, std::string_view code) {
  return "http://" + std::string(host) + "/data/" + std::string(code) + ".html";
}

ForecastValue parseForecastDocument(std::string_view body) {
  // The whole body is checked first, as a document that is not UTF-8 from
  // end to end converts to nothing at all.
  if (!core::isStrictUtf8(body)) throw core::Error("The forecast is not valid UTF-8 text");
  auto document = parseJsonValue(body);
  if (!document) throw core::Error("The forecast is not a readable JSON document");
  if (!document->isObject()) throw core::Error("The forecast is not a JSON object");
  const ForecastValue* info = document->member("weatherinfo");
  if (info == nullptr) throw core::Error("The forecast has no \"weatherinfo\"");
  return *info;
}

ForecastValue FetchForecast(std::string_view host, std::string_view code,
                            const HttpOptions& options) {
  // parseHttpUrl refuses a path with blanks or control characters, so a
  // hand-edited city table cannot smuggle a header into the request.
  return parseForecastDocument(HttpGet(forecastUrl(host, code), options));
}

}  // namespace tw::weather
