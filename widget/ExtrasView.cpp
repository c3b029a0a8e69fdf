#include "widget/ExtrasView.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "core/Date.h"
#include "platform/Gbk.h"
#include "scene/Rectangle.h"
#include "scene/Text.h"

namespace tw::widget {

namespace {

using raster::Color;
using raster::HAlign;
using raster::Paint;
using raster::VAlign;

constexpr uint32_t kDarkText = 0xFF1A1A1A;
constexpr uint32_t kLightText = 0xFFFAFAFA;

scene::Text& addLabel(scene::Element& parent, std::string name, float size, uint32_t colour,
                      HAlign h) {
  auto& text = parent.add<scene::Text>(std::move(name));
  text.setHitTest(false);
  raster::TextStyle style;
  style.font.family = "Fixedsys";
  style.font.sizePx = size;
  style.font.bold = true;
  style.color = Color::argb(colour);
  style.h = h;
  style.v = VAlign::Center;
  style.wrap = false;
  text.setStyle(style);
  text.setVisible(false);
  return text;
}

void setTextColour(scene::Text& text, uint32_t colour) {
  raster::TextStyle style = text.style();
  style.color = Color::argb(colour);
  text.setStyle(style);
}

// Light fills take dark text, dark fills light text.
uint32_t textOn(uint32_t fill) {
  int r = (fill >> 16) & 0xFF, g = (fill >> 8) & 0xFF, b = fill & 0xFF;
  return r * 299 + g * 587 + b * 114 > 150000 ? kDarkText : kLightText;
}

// The drawn width of a GBK text in a bold face of `size` pixels, near enough
// to size a badge: Chinese characters are square, Latin ones about 0.6 wide.
float textWidth(std::string_view text, float size) {
  float width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size()) {
      width += size;
      ++i;
    } else {
      width += size * 0.62f;
    }
  }
  return width;
}

// "12月16日 13:40" in Beijing time, where the forecast's dates are.
std::string beijingTime(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds + 8 * 3600);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  return core::twoDigits(tm.tm_mon + 1) + "-" + core::twoDigits(tm.tm_mday) + " " +
         core::twoDigits(tm.tm_hour) + ":" + core::twoDigits(tm.tm_min);
}

std::vector<const weather::WeatherWarning*> inForce(const weather::ForecastExtras& extras,
                                                    std::int64_t now) {
  std::vector<const weather::WeatherWarning*> list;
  if (!extras.warnings) return list;
  for (const auto& w : *extras.warnings)
    if (w.end > now) list.push_back(&w);
  // The gateway sends them most severe first; a hand-edited cache may not.
  std::stable_sort(list.begin(), list.end(), [](const auto* a, const auto* b) {
    return weather::warningSeverity(a->level) > weather::warningSeverity(b->level);
  });
  return list;
}

}  // namespace

std::optional<std::int64_t> nextExtrasChange(const weather::ForecastExtras& extras,
                                             std::int64_t now) {
  std::optional<std::int64_t> next;
  auto consider = [&](std::int64_t t) {
    if (t > now && (!next || t < *next)) next = t;
  };
  if (extras.now) consider(extras.now->observedAt + kNowMaxAge);
  if (extras.air) consider(extras.air->observedAt + kAirMaxAge);
  for (const weather::WeatherWarning* w : inForce(extras, now)) consider(w->end);
  return next;
}

uint32_t warningColour(std::string_view level) {
  // By severity: grey for a level China does not use, then blue to red.
  static constexpr uint32_t kColours[] = {0xFF8C8C8C, 0xFF1E50D2, 0xFFFFFF00, 0xFFFF8C00,
                                          0xFFE60000};
  return kColours[weather::warningSeverity(level)];
}

uint32_t aqiColour(int aqi) {
  static constexpr uint32_t kColours[] = {0xFF00E400, 0xFFFFFF00, 0xFFFF7E00,
                                          0xFFFF0000, 0xFF99004C, 0xFF7E0023};
  return kColours[weather::aqiLevel(aqi) - 1];
}

ExtrasElements buildExtrasElements(const MainElements& main) {
  ExtrasElements x;
  // The band under today's forecast: the temperature now on its left.
  x.now = &addLabel(*main.Rectangle2, "nowText", 14, 0xFF1F1F1F, HAlign::Left);
  x.now->setBounds(10, 0, 100, 34);

  auto& tag = main.Rectangle2->add<scene::Rectangle>("airTag");
  tag.setBounds(108, 6, 80, 22);
  tag.setRadii(raster::CornerRadii::all(4));
  tag.setBorder(1, Paint::solid(Color::argb(0x66000000)));
  tag.setContrastRole(scene::ContrastRole::Panel);
  tag.setHitTest(true);
  tag.setVisible(false);
  x.airTag = &tag;
  x.airText = &addLabel(tag, "airText", 12, kDarkText, HAlign::Center);
  x.airText->setBounds(0, 0, 80, 22);
  x.airText->setVisible(true);

  // The badge stands on the panel's top edge, right-aligned with it, where
  // nothing else is drawn and a glance at the widget finds it.
  auto& badge = main.Rectangle1->add<scene::Rectangle>("warningBadge");
  badge.setBounds(96, -30, 100, 24);
  badge.setRadii(raster::CornerRadii::all(5));
  badge.setBorder(1, Paint::solid(Color::argb(0xFAC1C1C1)));
  badge.setContrastRole(scene::ContrastRole::Panel);
  badge.setHitTest(true);
  badge.setVisible(false);
  x.warningBadge = &badge;
  x.warningText = &addLabel(badge, "warningText", 12, kDarkText, HAlign::Center);
  x.warningText->setVisible(true);
  return x;
}

std::string warningDetails(const weather::ForecastExtras& extras, std::int64_t now) {
  std::string text;
  for (const weather::WeatherWarning* w : inForce(extras, now)) {
    if (!text.empty()) text += "\n\n";
    text += w->title;
    if (!w->sender.empty()) text += "  " + w->sender;
    text += "\n" + beijingTime(w->start) + platform::unicodeToGbk(U" 至 ") + beijingTime(w->end);
    if (!w->text.empty()) text += "\n" + w->text;
  }
  if (text.empty()) return text;
  // QWeather's terms: its name with the data, and its notice where the texts are.
  text += "\n\n" + platform::unicodeToGbk(U"预警信息由和风天气提供");
  if (!extras.warningsNotice.empty()) text += "\n" + extras.warningsNotice;
  return text;
}

void showExtras(const ExtrasElements& x, const weather::ForecastExtras& extras, std::int64_t now) {
  // The temperature now, with the weather when it is short enough for the band.
  const bool nowShown = extras.now && now - extras.now->observedAt < kNowMaxAge &&
                        extras.now->observedAt - now < 3600;
  if (nowShown) {
    std::string text = platform::unicodeToGbk(U"现在 ") + std::to_string(extras.now->temperature) +
                       platform::unicodeToGbk(U"℃");
    if (!extras.now->weather.empty() && extras.now->weather.size() <= 4)
      text += " " + extras.now->weather;
    x.now->setText(text);
  }
  x.now->setVisible(nowShown);

  const bool airShown = extras.air && now - extras.air->observedAt < kAirMaxAge &&
                        extras.air->observedAt - now < 3600;
  if (airShown) {
    const uint32_t fill = aqiColour(extras.air->aqi);
    x.airTag->setFill(Paint::solid(Color::argb(fill)));
    x.airText->setText(std::to_string(extras.air->aqi) + " " + extras.air->category);
    setTextColour(*x.airText, textOn(fill));
    std::string hint = platform::unicodeToGbk(U"空气质量指数 ") + std::to_string(extras.air->aqi) +
                       " " + extras.air->category;
    if (!extras.air->primary.empty())
      hint += "\n" + platform::unicodeToGbk(U"首要污染物 ") + extras.air->primary;
    x.airTag->setHint(hint);
    // Heard alone, "86 良" says nothing of what it measures: it is read as the hint's first line.
    x.airText->setAccessibleName(hint.substr(0, hint.find('\n')));
  }
  x.airTag->setVisible(airShown);

  const auto warnings = inForce(extras, now);
  if (!warnings.empty()) {
    const weather::WeatherWarning& first = *warnings.front();
    std::string label = first.title;
    if (warnings.size() > 1)
      label += platform::unicodeToGbk(U" 等") + std::to_string(warnings.size()) +
               platform::unicodeToGbk(U"条");
    const float width = std::min(textWidth(label, 12) + 14, 150.0f);
    x.warningBadge->setBounds(196 - width, -30, width, 24);
    x.warningText->setBounds(0, 0, width, 24);
    const uint32_t fill = warningColour(first.level);
    x.warningBadge->setFill(Paint::solid(Color::argb(fill)));
    x.warningText->setText(label);
    setTextColour(*x.warningText, textOn(fill));
    x.warningBadge->setHint(warningDetails(extras, now));
    // A screen reader hears every warning in force with its end, not only the badge's short label.
    std::string spoken;
    for (const weather::WeatherWarning* w : warnings) {
      if (!spoken.empty()) spoken += "\xa3\xbb";                       // ；
      spoken += w->title + "\xa3\xac\xd6\xc1 " + beijingTime(w->end);  // ，至
    }
    x.warningText->setAccessibleName(spoken);
  }
  x.warningBadge->setVisible(!warnings.empty());
}

}  // namespace tw::widget
