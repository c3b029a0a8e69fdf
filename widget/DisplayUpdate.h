#pragma once

#include <string>
#include <string_view>

#include "core/Date.h"
#include "widget/IconMap.h"
#include "widget/MainScene.h"

namespace tw::widget {

// A date as the widget shows it: "mm月dd日" in GBK, month and day with a
// leading zero, no year.
std::string monthDayText(core::Date date);

// Redraws the widget's forecast from DataFolder + "CacheInfo.ini": fifteen
// reads in a fixed order, each setting its element at once, with the defaults
// for missing keys and `today` for missing dates. A date that does not parse,
// or a picture that exists but cannot be opened, throws core::Error at that
// step; the elements set before it keep their new content, the rest their old.
void updateInfo(const MainElements& elements, const IconMap& icons, std::string_view dataFolder,
                core::Date today);

// Empties every forecast text (dates, city, temperatures, weather, advice),
// for a start without a cache: the built-in sample texts must not pass for a
// forecast. The pictures stay as they are.
void clearForecast(const MainElements& elements);

}  // namespace tw::widget
