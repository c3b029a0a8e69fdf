#include "tools/demo_service/DemoDocuments.h"

#include <iconv.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace tw::demo {

namespace {

struct City {
  const char* code;
  const char* name;
};

constexpr std::array kCities{
    City{"101010100", "北京"}, City{"101020100", "上海"}, City{"101210101", "杭州"},
    City{"101280101", "广州"}, City{"101270101", "成都"}, City{"101190101", "南京"},
};

struct Day {
  const char* weather;
  int low;
  int high;
  const char* wind;
  const char* force;
};

constexpr std::array kDays{
    Day{"晴", -6, 3, "北风", "3-4级"},         Day{"多云", -4, 5, "西北风", "小于3级"},
    Day{"阴转小雪", -7, 0, "东北风", "3-4级"}, Day{"小雨", 2, 9, "东风", "小于3级"},
    Day{"雾", -1, 7, "南风", "微风"},          Day{"晴转多云", -3, 6, "西风", "4-5级"},
};

constexpr std::array kWeekdays{"星期日", "星期一", "星期二", "星期三",
                               "星期四", "星期五", "星期六"};

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string forecastDocument(std::string_view code, const std::tm& today) {
  if (code.size() != 9) return {};
  unsigned seed = 0;
  for (char c : code) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
    seed = seed * 31 + static_cast<unsigned>(c - '0');
  }
  std::string city = std::string(code);
  for (const City& known : kCities)
    if (code == known.code) city = known.name;

  char date[64];
  std::snprintf(date, sizeof date, "%d年%d月%d日", today.tm_year + 1900, today.tm_mon + 1,
                today.tm_mday);
  std::string doc = "{\"weatherinfo\":{";
  doc += "\"city\":" + jsonString(city) + ",\"city_en\":\"demo\",\"cityid\":" + jsonString(code);
  doc += ",\"date_y\":" + jsonString(date);
  doc += ",\"week\":" + jsonString(kWeekdays[static_cast<size_t>(today.tm_wday) % 7]);
  for (int n = 1; n <= 4; ++n) {
    const Day& day = kDays[(seed + n) % kDays.size()];
    std::string k = std::to_string(n);
    doc += ",\"temp" + k +
           "\":" + jsonString(std::to_string(day.low) + "℃~" + std::to_string(day.high) + "℃");
    doc += ",\"weather" + k + "\":" + jsonString(day.weather);
    doc += ",\"wind" + k + "\":" + jsonString(day.wind);
    doc += ",\"fl" + k + "\":" + jsonString(day.force);
  }
  doc += ",\"index\":\"冷\"";
  doc += ",\"index_d\":\"天气冷，建议着棉服、羽绒服、皮夹克加羊毛衫等冬季服装。\"";
  doc += "}}";
  return doc;
}

std::string locationPage(std::string_view place, std::string_view address) {
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
      "<title>IP地址查询</title></head>\r\n<body>\r\n<table>\r\n"
      "<tr><td><span>查询结果1：";
  page += address;
  page += "&nbsp;-&nbsp;";
  page += place;
  page += " 本地网络</span></td></tr>\r\n</table>\r\n</body></html>\r\n";
  return utf8ToGbk(page);
}

std::string utf8ToGbk(std::string_view text) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  std::vector<char> buffer(4096);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // A character GBK lacks, or broken UTF-8: one "?" for the whole sequence.
      out += '?';
      do {
        ++in;
        --inLeft;
      } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace tw::demo
