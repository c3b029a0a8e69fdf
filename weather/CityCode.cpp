#include "weather/CityCode.h"

#include "core/IniFile.h"

namespace tw::weather {

namespace {
constexpr std::string_view kBeijingUrban = "\xb1\xb1\xbe\xa9\xb3\xc7\xc7\xf8";  // 北京城区
}

std::string CityToCode(std::string_view dataFolder, std::string_view name,
                       std::string_view defaultCode) {
  core::IniFile file(std::string(dataFolder) + "weatherConfig.ini");
  return file.readString("CITYCODE", name, defaultCode);
}

std::vector<std::string> ProvinceToCities(const core::LineList& lines, int group) {
  std::string key = "101";
  if (group >= 0 && group < 10) key += '0';
  key += std::to_string(group);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view value = lines.value(i);
    if (value.substr(0, 5) != key || lines.name(i) == kBeijingUrban) continue;
    names.emplace_back(lines.name(i));
  }
  return names;
}

}  // namespace tw::weather
