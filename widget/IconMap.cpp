#include "widget/IconMap.h"

namespace tw::widget {

void IconMap::load(std::string_view dataFolder) {
  core::LineList lines;
  lines.loadFromFile(iconMapPath(dataFolder));
  lines_ = std::move(lines);
}

std::string IconMap::InfoToIcon(std::string_view weatherText) const {
  // Every line is looked at, so a later line overrides an earlier one that
  // also matches: "小到中雨" lies in the map twice and the second one counts.
  std::string_view result = "0";
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (weatherText.starts_with(lines_.name(i))) result = lines_.value(i);
  }
  return std::string(result);
}

std::string iconMapPath(std::string_view dataFolder) {
  return std::string(dataFolder) + "icons\\weatherICO.ini";
}

std::string iconPath(std::string_view dataFolder, std::string_view number) {
  return std::string(dataFolder) + "icons\\" + std::string(number) + ".png";
}

}  // namespace tw::widget
