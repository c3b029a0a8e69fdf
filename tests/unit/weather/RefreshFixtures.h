#pragma once

// Small fixtures for refresh tests: a data folder with settings and cache,
// forecast and location answers, and a bounded wait for workers.

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Socket.h"
#include "platform/headless/HeadlessUiHost.h"
#include "weather/Refresh.h"

namespace tw::test {

// GBK names.
inline const std::string kBeijingGbk = "\xB1\xB1\xBE\xA9";
inline const std::string kHangzhouGbk = "\xBA\xBC\xD6\xDD";
inline const std::string kChaoyangGbk = "\xB3\xAF\xD1\xF4";
inline const std::string kMarsGbk = "\xBB\xF0\xD0\xC7";  // 火星: in no row of the table
// UTF-8 names, as the forecast service writes them.
inline const std::string kHangzhouUtf8 = "\xE6\x9D\xAD\xE5\xB7\x9E";
inline const std::string kBeijingUtf8 = "\xE5\x8C\x97\xE4\xBA\xAC";

// The [CONFIG] section with the given lines (none when empty), then a small
// [CITYCODE] table in which 朝阳 has two rows.
inline std::string configText(const std::optional<std::string>& city,
                              const std::optional<std::string>& interval) {
  std::string text = "[CONFIG]\r\nhotKey=7\r\n";
  if (city) text += "city=" + *city + "\r\n";
  if (interval) text += "interval=" + *interval + "\r\n";
  text += "\r\n[CITYCODE]\r\n";
  text += kBeijingGbk + "=101010100\r\n" + kChaoyangGbk + "=101010300\r\n" + kHangzhouGbk +
          "=101210101\r\n" + kChaoyangGbk + "=101071201\r\n";
  return text;
}

// A cache whose keys all hold "old".
inline std::string oldCacheText() {
  std::string text = "[INFO]\r\ncity=old\r\nweek=old\r\n";
  for (int n = 1; n <= 4; ++n) {
    std::string d = std::to_string(n);
    for (const char* key : {"date_", "weather_", "winDu_", "wind_", "fengLi_"})
      text += key + d + "=old\r\n";
  }
  return text + "chuanYi_title=old\r\nchuanYi_content=old\r\n";
}

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A complete forecast document (UTF-8 JSON) for one city, dated year, month,
// day. Day n's weather is "s<n>" and its temperature "t<n>", unless a weather
// text (UTF-8) is given for every day; the week is "w" unless given.
inline std::string forecastDocument(const std::string& cityUtf8, int year = 2010, int month = 8,
                                    int day = 10, const std::string& weatherUtf8 = "",
                                    const std::string& weekUtf8 = "w") {
  std::string json = "{\"weatherinfo\": {\"city\": \"" + cityUtf8 +
                     "\", \"city_en\": \"x\", \"date_y\": \"" + std::to_string(year) +
                     "\xE5\xB9\xB4" + std::to_string(month) + "\xE6\x9C\x88" + std::to_string(day) +
                     "\xE6\x97\xA5\", \"week\": \"" + weekUtf8 + "\"";
  for (int n = 1; n <= 6; ++n) {
    std::string d = std::to_string(n);
    std::string weather = weatherUtf8.empty() ? "s" + d : weatherUtf8;
    // "29℃~19℃" for day 1, one degree less each day.
    std::string temp = weatherUtf8.empty() ? "t" + d
                                           : std::to_string(30 - n) + "\xE2\x84\x83~" +
                                                 std::to_string(20 - n) + "\xE2\x84\x83";
    json += ", \"temp" + d + "\": \"" + temp + "\", \"weather" + d + "\": \"" + weather +
            "\", \"wind" + d + "\": \"w" + d + "\", \"fl" + d + "\": \"f" + d + "\"";
  }
  return json + ", \"index\": \"i\", \"index_d\": \"id\"}}";
}

inline std::string okReply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline const std::string kNotFoundReply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// The IP-location page naming "浙江省 <city>市" (GBK).
inline std::string locationPage(const std::string& cityGbk) {
  const std::string result = "\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB";  // 查询结果
  const std::string province = "\xD5\xE3\xBD\xAD\xCA\xA1";        // 浙江省
  const std::string shi = "\xCA\xD0";                             // 市
  return "<html><body><table><tr><td><span>" + result + "1\xA3\xBA" + "10.0.0.1&nbsp;-&nbsp;" +
         province + " " + cityGbk + shi + " net</span></td></tr></table></body></html>\r\n";
}

// "127.0.0.1:port" where nobody listens: the port was free a moment ago.
inline std::string deadHost() {
  std::uint16_t port;
  {
    platform::TcpListener listener;
    port = listener.port();
  }
  return "127.0.0.1:" + std::to_string(port);
}

// The path of the first request line ("GET <path> HTTP/1.1").
inline std::string requestPath(const std::string& request) {
  auto first = request.find(' ');
  auto second = request.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return request;
  return request.substr(first + 1, second - first - 1);
}

// Settings for tests: short time limits, so a fault cannot hang a test.
inline weather::RefreshSettings refreshSettings(std::string dataFolder, std::string forecastHost,
                                                std::string locationHost) {
  weather::RefreshSettings s;
  s.dataFolder = std::move(dataFolder);
  s.forecastHost = std::move(forecastHost);
  s.locationHost = std::move(locationHost);
  s.http.connectTimeout = std::chrono::milliseconds(3000);
  s.http.receiveTimeout = std::chrono::milliseconds(5000);
  return s;
}

// Waits until no refresh worker runs, then runs what they posted on the
// host's (virtual) user-interface thread. False when workers are still
// running after a minute: a fault, reported rather than hanging the test.
inline bool waitForRefreshes(platform::headless::HeadlessUiHost& host) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (weather::runningRefreshes() > 0) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  host.pump();
  return true;
}

}  // namespace tw::test
