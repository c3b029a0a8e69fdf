#include "gateway/Location.h"

#include <array>
#include <utility>

#include "core/Utf8.h"
#include "gateway/CityTable.h"
#include "platform/Gbk.h"

namespace tw::gateway {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Places the database names otherwise than the table: autonomous prefectures
// by their seat or short name, renamed cities by their old name, leagues by
// their seat. Keys are the database's names with the suffix dropped.
constexpr std::array kAliases{
    Pair{"黔西南布依族苗族自治州", "兴义"},
    Pair{"黔东南苗族侗族自治州", "凯里"},
    Pair{"黔南布依族苗族自治州", "都匀"},
    Pair{"湘西土家族苗族自治州", "吉首"},
    Pair{"延边朝鲜族自治州", "延吉"},
    Pair{"甘南藏族自治州", "合作"},
    Pair{"临夏回族自治州", "临夏"},
    Pair{"恩施土家族苗族自治州", "恩施"},
    Pair{"红河哈尼族彝族自治州", "红河"},
    Pair{"文山壮族苗族自治州", "文山"},
    Pair{"西双版纳傣族自治州", "景洪"},
    Pair{"大理白族自治州", "大理"},
    Pair{"德宏傣族景颇族自治州", "德宏"},
    Pair{"怒江傈僳族自治州", "怒江"},
    Pair{"迪庆藏族自治州", "香格里拉"},
    Pair{"楚雄彝族自治州", "楚雄"},
    Pair{"凉山彝族自治州", "凉山"},
    Pair{"甘孜藏族自治州", "甘孜"},
    Pair{"阿坝藏族羌族自治州", "阿坝"},
    Pair{"海北藏族自治州", "海北"},
    Pair{"黄南藏族自治州", "黄南"},
    Pair{"海南藏族自治州", "海南"},
    Pair{"果洛藏族自治州", "果洛"},
    Pair{"玉树藏族自治州", "玉树"},
    Pair{"海西蒙古族藏族自治州", "海西"},
    Pair{"昌吉回族自治州", "昌吉"},
    Pair{"巴音郭楞蒙古自治州", "库尔勒"},
    Pair{"克孜勒苏柯尔克孜自治州", "阿图什"},
    Pair{"博尔塔拉蒙古自治州", "博乐"},
    Pair{"伊犁哈萨克自治州", "伊宁"},
    Pair{"襄阳", "襄樊"},
    Pair{"锡林郭勒", "锡林浩特"},
    Pair{"兴安", "乌兰浩特"},
    Pair{"阿拉善", "阿拉善左旗"},
    Pair{"乌兰察布", "集宁"},
    Pair{"巴彦淖尔", "临河"},
    Pair{"陇南", "武都"},
    Pair{"三沙", "西沙"},
    Pair{"台北", "台北县"},
    Pair{"新北", "台北县"},
    // The package's data names some autonomous prefectures by their short name.
    Pair{"黔西南", "兴义"},
    Pair{"黔东南", "凯里"},
    Pair{"黔南", "都匀"},
    Pair{"湘西", "吉首"},
    Pair{"延边", "延吉"},
    Pair{"甘南", "合作"},
    Pair{"西双版纳", "景洪"},
    Pair{"迪庆", "香格里拉"},
    Pair{"巴音郭楞", "库尔勒"},
    Pair{"克孜勒苏", "阿图什"},
    Pair{"博尔塔拉", "博乐"},
    Pair{"伊犁", "伊宁"},
};

constexpr std::array<std::string_view, 4> kSuffixes{"市", "地区", "盟", "林区"};
constexpr std::array<std::string_view, 4> kMunicipalities{"北京", "上海", "天津", "重庆"};

std::string_view dropSuffix(std::string_view name) {
  for (std::string_view suffix : kSuffixes)
    if (name.size() > suffix.size() && name.ends_with(suffix))
      return name.substr(0, name.size() - suffix.size());
  return name;
}

std::string nameFor(std::string_view place) {
  if (place.empty()) return {};
  for (std::string_view candidate : {place, dropSuffix(place)}) {
    for (const auto& [from, to] : kAliases)
      if (candidate == from) return std::string(to);
    if (findCityByName(candidate)) return std::string(candidate);
  }
  return {};
}

std::string toGbk(std::string_view utf8) {
  auto text = core::decodeUtf8(utf8, true);
  return text ? platform::unicodeToGbk(*text) : std::string();
}

}  // namespace

std::optional<Region> parseRegion(std::string_view text) {
  std::array<std::string_view, 5> fields;
  std::size_t count = 0;
  while (count < fields.size()) {
    std::size_t bar = text.find('|');
    fields[count++] = text.substr(0, bar);
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  if (count != fields.size()) return std::nullopt;
  auto field = [](std::string_view f) { return f == "0" ? std::string() : std::string(f); };
  return Region{field(fields[0]), field(fields[2]), field(fields[3])};
}

std::string tableNameForRegion(const Region& region) {
  if (region.country != "中国") return {};
  if (std::string name = nameFor(region.city); !name.empty()) return name;
  std::string_view province = dropSuffix(region.province);
  for (std::string_view city : kMunicipalities)
    if (province == city) return std::string(city);
  return {};
}

std::string locationPage(std::string_view address, std::string_view province,
                         std::string_view name) {
  std::string page =
      "<!DOCTYPE html>\r\n<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=gbk\">"
      "<title>IP地址查询</title></head>\r\n<body>\r\n";
  if (!name.empty()) {
    page += "<p><span>查询结果：";
    page += address;
    page += "&nbsp;-&nbsp;";
    page += province.empty() ? std::string_view("中国") : province;
    page += " ";
    page += name;
    page += "</span></p>\r\n";
  } else {
    page += "<p>没有找到这个地址所在的城市。</p>\r\n";
  }
  page += "</body></html>\r\n";
  return toGbk(page);
}

}  // namespace tw::gateway
