#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "weather/ForecastExtras.h"
#include "widget/ExtrasView.h"
#include "widget/MainScene.h"

namespace tw::widget {

// What a screen reader finds in the widget: the window named with the
// program's title until a forecast names it with today; today as one text ("北京 今天 小雪
// -1°C~-11°C", a live region); the temperature now, the warnings and the air quality as texts of
// their own while shown; the failure line while shown; each day of the
// outlook as one text ("12月19日 晴 -3°C~-10°C"); the strip's four buttons as
// push buttons that work while the strip is faded out. The pictures answer
// nothing. The keyboard reaches the texts after today as read-only stops,
// in screen order, before the strip's buttons.
void describeWidget(const MainElements& elements, const ExtrasElements& extras);

// Names today and the outlook from the texts the display update just set.
// Names that change are told to the window's host (name changes, not spoken).
void nameForecast(const MainElements& elements);

// weather_1 shows the failure line: it is a text of its own until the next
// forecast names today again.
void showFailureLine(const MainElements& elements, bool shown);

// True when a warning in force at `now` is not among `told`, which then
// holds the warnings in force: each is spoken once, whatever brought it.
bool newWarnings(const weather::ForecastExtras& extras, std::int64_t now,
                 std::vector<std::string>& told);

}  // namespace tw::widget
