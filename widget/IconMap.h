#pragma once

#include <string>
#include <string_view>

#include "core/LineList.h"

namespace tw::widget {

// The map from weather texts to picture numbers: the lines of
// icons\weatherICO.ini, each "name=number", kept in file order.
class IconMap {
 public:
  IconMap() = default;
  explicit IconMap(core::LineList lines) : lines_(std::move(lines)) {}

  // Reads DataFolder + "icons\weatherICO.ini" as a line list; throws core::Error
  // when the file cannot be read. Replaces whatever was loaded before.
  void load(std::string_view dataFolder);
  const core::LineList& lines() const { return lines_; }

  // The number of the last line whose name begins `weatherText` (compared
  // byte for byte), or "0" when none does. A line without "=" has an empty
  // name and so matches every text.
  std::string InfoToIcon(std::string_view weatherText) const;

 private:
  core::LineList lines_;
};

// DataFolder + "icons\weatherICO.ini".
std::string iconMapPath(std::string_view dataFolder);
// DataFolder + "icons\" + number + ".png", the number's text unchanged.
std::string iconPath(std::string_view dataFolder, std::string_view number);

}  // namespace tw::widget
