#include "weather/IpLocation.h"

namespace tw::weather {

namespace {

// The markers as GBK bytes: "查询结果" and "市".
constexpr std::string_view kResult = "\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB";
constexpr std::string_view kCity = "\xCA\xD0";
constexpr std::string_view kEnd = "</span>";
constexpr std::string_view kNbsp = "&nbsp;";

std::string removeAll(std::string_view text, std::string_view word) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    auto at = text.find(word);
    out.append(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + word.size());
  }
}

bool isTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string filterCity(std::string_view window) {
  std::string collected;
  std::string_view rest = window;
  while (rest.find(kResult) != std::string_view::npos) {
    auto b = rest.find(kResult);
    auto e = rest.find(kEnd);
    if (e == std::string_view::npos) {
      collected.append(rest.substr(b));
      collected += "\r\n";
      break;
    }
    if (e > b) collected.append(rest.substr(b, e - b));
    collected += "\r\n";
    rest.remove_prefix(e + 1);
  }
  collected = removeAll(collected, kNbsp);
  auto dash = collected.find('-');
  if (dash != std::string::npos) collected.erase(0, dash + 1);
  return collected;
}

std::string cityFromLocationPage(std::string_view page) {
  auto start = page.find(kResult);
  std::string_view window =
      page.substr(start == std::string_view::npos ? 0 : start, kLocationWindow);
  std::string cleaned = filterCity(window);
  std::string_view t(cleaned);
  while (!t.empty() && isTrimmed(t.front())) t.remove_prefix(1);
  while (!t.empty() && isTrimmed(t.back())) t.remove_suffix(1);
  auto space = t.find(' ');
  if (space != std::string_view::npos) t.remove_prefix(space + 1);
  auto city = t.find(kCity);
  if (city != std::string_view::npos) t = t.substr(0, city);
  return std::string(t);
}

std::string getIPCity(std::string_view host, const HttpOptions& options) {
  return cityFromLocationPage(HttpGet("http://" + std::string(host), options));
}

}  // namespace tw::weather
