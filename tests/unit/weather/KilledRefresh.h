#pragma once

// Refreshes and settings saves killed part way: numbered forecast documents
// whose every value carries its number, the exact cache each leaves when its
// refresh finishes, and the check that a file left by a kill is one whole
// version. Used by the kill-point test (tests/unit/weather/kill_point_test.cpp)
// and by its child program, which also runs the randomized rounds of
// bench/refresh_kills.sh.

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "platform/FileSystem.h"
#include "weather/ForecastDocument.h"
#include "weather/ForecastStore.h"

namespace tw::test::killed_refresh {

// Forecast document number `v` (UTF-8 JSON): the served 杭州 fixture's
// shape, every text ending in "#v", with the now, air and warnings parts, so
// one refresh writes 40 keys and any two versions differ in each of them.
inline std::string document(int v) {
  const std::string tag = "#" + std::to_string(v);
  std::string info = R"("city":"杭州)" + tag + R"(","cityid":"101210101","date_y":"2026年12月)" +
                     std::to_string(1 + v % 28) + R"(日","week":"星期三)" + tag + "\"";
  const char* weathers[] = {"小雪", "阴", "中雨", "雾"};
  for (int n = 1; n <= 4; ++n) {
    const std::string k = std::to_string(n);
    info += R"(,"temp)" + k + R"(":")" + std::to_string(v % 30) + R"(℃~1℃)" + tag +
            R"(","weather)" + k + R"(":")" + weathers[n - 1] + tag + R"(","wind)" + k +
            R"(":"北风)" + tag + R"(","fl)" + k + R"(":"3-4级)" + tag + "\"";
  }
  info += R"(,"index":"冷)" + tag +
          R"(","index_d":"天气冷，建议着棉服、羽绒服、皮夹克加羊毛衫等冬季服装。)" + tag + "\"";
  const std::string time = std::to_string(1797399600 + v);
  info += R"(,"now":{"temp":)" + std::to_string(v % 40 - 10) + R"(,"weather":"小雪)" + tag +
          R"(","time":)" + time + "}";
  info += R"(,"air":{"aqi":)" + std::to_string(v % 300) + R"(,"category":"良)" + tag +
          R"(","primary":"PM2.5)" + tag + R"(","time":)" + time + "}";
  info += R"(,"warnings":[{"title":"大雾黄色预警)" + tag +
          R"(","level":"yellow","type":"大雾","sender":"杭州市气象台","start":)" + time +
          R"(,"end":)" + std::to_string(1797399600 + v + 86400) + R"(,"text":"注意)" + tag +
          R"("}],"warnings_notice":"notice)" + tag + "\"";
  return R"({"weatherinfo":{)" + info + "}}";
}

// One refresh's store, exactly as the worker runs it.
inline void storeVersion(const std::string& cacheFile, int v) {
  weather::StoreRefresh(weather::parseForecastDocument(document(v)), core::IniFile(cacheFile));
}

// The bytes on disk, past any journal (what another program would read).
inline std::optional<std::string> rawBytes(const std::string& path) {
  std::ifstream in(platform::fs::nativePath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The version a cache's `city` value names ("杭州#v" in GBK), or -1.
inline int versionOf(std::string_view text) {
  constexpr std::string_view kKey = "\r\ncity=";
  const auto at = text.find(kKey);
  if (at == std::string_view::npos) return -1;
  const auto hash = text.find('#', at + kKey.size());
  const auto end = text.find("\r\n", at + kKey.size());
  if (hash == std::string_view::npos || end == std::string_view::npos || hash > end) return -1;
  int v = 0;
  for (std::size_t i = hash + 1; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9' || v > 100000000) return -1;
    v = v * 10 + (text[i] - '0');
  }
  return hash + 1 < end ? v : -1;
}

// Settings saves: numbered sets of the five values the dialog writes.
inline std::string settingsSeed() {
  return "[CONFIG]\r\nautoRun=1\r\nisLocked=0\r\nhotKey=7\r\ninterval=120\r\n"
         "city=\xd7\xd4\xb6\xaf\xbb\xf1\xc8\xa1\r\nformLeft=500\r\nformTop=300\r\n\r\n"
         "[CITYCODE]\r\n\xb1\xb1\xbe\xa9=101010100\r\n";
}

// Save number `v`: the five values of the dialog, each telling its number
// (interval "5" + v; the flags and the hot key cycle with it).
inline core::DialogSettings savedValues(int v) {
  core::DialogSettings values;
  values.autoRun = v % 2 == 0;
  values.isLocked = v % 3 == 0;
  values.hotKey = v % 12;
  values.interval = std::to_string(5 + v);
  values.city =
      v % 2 == 0 ? "\xb1\xb1\xbe\xa9" : "\xd7\xd4\xb6\xaf\xbb\xf1\xc8\xa1";  // 北京, 自动获取
  return values;
}

inline void saveVersion(const std::string& dataFolder, int v) {
  core::Settings(dataFolder).writeDialogSettings(savedValues(v));
}

}  // namespace tw::test::killed_refresh
