#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::gateway {

// A region as the IP database writes it: "country|area|province|city|ISP",
// "0" for a field it does not know (kept as the empty text here).
struct Region {
  std::string country;
  std::string province;
  std::string city;
};
std::optional<Region> parseRegion(std::string_view text);

// The name of the widget's city table for a region (UTF-8), empty when none
// fits: the city as it stands, else without its suffix (市, 地区, 盟, 林区),
// else through a small alias table for prefectures whose seat, or whose old
// name, is the table's name (襄阳 is 襄樊, 黔西南布依族苗族自治州 is 兴义);
// for the four municipalities the province names the city.
std::string tableNameForRegion(const Region& region);

// The location page the widget cuts its city from (GBK bytes): one result
// "查询结果：<address>&nbsp;-&nbsp;<province> <name></span>", so the cut
// (after "-", after the first blank, before "市") leaves exactly the name.
// An empty name gives a page without a result: the widget then uses its
// default city.
std::string locationPage(std::string_view address, std::string_view province,
                         std::string_view name);

}  // namespace tw::gateway
