#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/LineList.h"

namespace tw::weather {

inline constexpr std::string_view kDefaultCityCode = "101010100";  // 北京

// The code of a city name from [CITYCODE] of DataFolder + "weatherConfig.ini",
// read from disk at each call; the first row of a name wins; a missing name,
// section or file gives `defaultCode`.
std::string CityToCode(std::string_view dataFolder, std::string_view name,
                       std::string_view defaultCode);

// The city names of a province group (1..31 as the dialog counts), in file
// order over every line of the file, duplicates included, without "北京城区":
// rows whose value starts with "101" + the two-digit group.
std::vector<std::string> ProvinceToCities(const core::LineList& lines, int group);

}  // namespace tw::weather
