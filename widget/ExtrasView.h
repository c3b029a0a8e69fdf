#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "scene/Forward.h"
#include "weather/ForecastExtras.h"
#include "widget/MainScene.h"

namespace tw::widget {

// The widget's look of the parts beside the forecast, all hidden until the
// cache holds them:
// - the temperature now, in the grey band under today's forecast, hidden
//   once the observation is older than kNowMaxAge (an old "now" is worse
//   than none);
// - the warning badge on the panel's top edge, in the level's colour with
//   the most severe warning's short title and the count of warnings in
//   force; its tooltip holds every warning's office, times and text and the
//   provider's notice; hidden after the last end time, whatever the network;
// - the air-quality tag at the band's right end: the index and its category
//   in the category's standard colour, hidden once older than kAirMaxAge.
struct ExtrasElements {
  scene::Text* now = nullptr;
  scene::Rectangle* airTag = nullptr;
  scene::Text* airText = nullptr;
  scene::Rectangle* warningBadge = nullptr;
  scene::Text* warningText = nullptr;
};

inline constexpr std::int64_t kNowMaxAge = 3 * 3600;
inline constexpr std::int64_t kAirMaxAge = 3 * 3600;

// Adds the hidden elements to the widget's scene (the band and the panel).
ExtrasElements buildExtrasElements(const MainElements& main);

// Shows what is still true at `now` (Unix seconds) and hides the rest.
void showExtras(const ExtrasElements& elements, const weather::ForecastExtras& extras,
                std::int64_t now);

// When what showExtras shows next changes by itself (an observation grows
// too old, a warning ends); nothing when nothing extra is shown.
std::optional<std::int64_t> nextExtrasChange(const weather::ForecastExtras& extras,
                                             std::int64_t now);

// Fill colours (ARGB): a warning level's ("blue" ... "red"; grey for any
// other) and an AQI's category's (HJ 633-2012).
uint32_t warningColour(std::string_view level);
uint32_t aqiColour(int aqi);

// The warnings' details as the badge's tooltip shows them (GBK).
std::string warningDetails(const weather::ForecastExtras& extras, std::int64_t now);

}  // namespace tw::widget
