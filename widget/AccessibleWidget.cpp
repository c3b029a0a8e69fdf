#include "widget/AccessibleWidget.h"

#include <algorithm>
#include <string>

#include "scene/GlyphCheckBox.h"
#include "scene/Rectangle.h"
#include "scene/Text.h"

namespace tw::widget {

namespace {

using platform::AccessibleRole;

constexpr std::string_view kToday = "\xbd\xf1\xcc\xec";  // 今天

// Words joined by one blank, empty ones left out.
std::string joined(std::initializer_list<std::string_view> words) {
  std::string out;
  for (std::string_view w : words) {
    if (w.empty()) continue;
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

void describeWidget(const MainElements& e, const ExtrasElements& x) {
  // Today is one text on the city; the other texts of today and of each day
  // are part of the one text that names them.
  for (scene::Text* part : {e.date_1, e.winDu_1, e.weather_1})
    part->setAccessibleRole(AccessibleRole::None);
  e.city->setAccessibleLive(true);
  for (int i = 0; i < 3; ++i) {
    e.winDus[i]->setAccessibleRole(AccessibleRole::None);
    e.weathers[i]->setAccessibleRole(AccessibleRole::None);
  }
  // The strip fades out when the pointer leaves, but its buttons stay usable.
  e.Tiptools->setAccessibleWhenHidden(true);
  struct Named {
    scene::GlyphCheckBox* button;
    const char* gbkName;
  };
  const Named buttons[] = {{e.btnClose, "\xb9\xd8\xb1\xd5"},    // 关闭
                           {e.btnRefresh, "\xcb\xa2\xd0\xc2"},  // 刷新
                           {e.btnConfig, "\xc9\xe8\xd6\xc3"},   // 设置
                           {e.btmAbout, "\xb9\xd8\xd3\xda"}};   // 关于
  for (const Named& b : buttons) {
    b.button->setAccessibleRole(AccessibleRole::PushButton);
    b.button->setAccessibleName(b.gbkName);
  }
  // The forecast is read with the keyboard too: the texts are read-only stops
  // before the strip's buttons, top to bottom as drawn (the warning badge on
  // the panel's edge, the failure line, the band with the temperature now and
  // the air quality, the outlook's days). Today is the window's name, said
  // when the widget takes the keyboard, and is no stop of its own.
  for (scene::Text* t : {x.warningText, x.now, x.airText, e.dates[0], e.dates[1], e.dates[2]})
    t->setFocusable(true);
  x.warningBadge->setTabOrder(1);
  e.weather_1->setTabOrder(2);
  e.Rectangle2->setTabOrder(3);
  e.Rectangle4->setTabOrder(4);
}

void nameForecast(const MainElements& e) {
  showFailureLine(e, false);
  std::string today = joined({e.city->text(), kToday, e.weather_1->text(), e.winDu_1->text()});
  // The window is named with today: a screen reader says it when the widget
  // takes the keyboard, before the focused stop.
  if (scene::Element* window = e.Root1->parent()) window->setAccessibleName(today);
  e.city->setAccessibleName(std::move(today));
  for (int i = 0; i < 3; ++i)
    e.dates[i]->setAccessibleName(
        joined({e.dates[i]->text(), e.weathers[i]->text(), e.winDus[i]->text()}));
}

bool newWarnings(const weather::ForecastExtras& extras, std::int64_t now,
                 std::vector<std::string>& told) {
  std::vector<std::string> inForce;
  bool fresh = false;
  if (extras.warnings) {
    for (const weather::WeatherWarning& w : *extras.warnings) {
      if (w.end <= now) continue;
      inForce.push_back(w.title + '\n' + std::to_string(w.start));
      fresh |= std::find(told.begin(), told.end(), inForce.back()) == told.end();
    }
  }
  told = std::move(inForce);
  return fresh;
}

void showFailureLine(const MainElements& e, bool shown) {
  const bool was = e.weather_1->accessibleRole() == AccessibleRole::StaticText;
  if (was == shown) return;
  // Told while the node is still in the tree, or once it is.
  if (!shown) e.weather_1->raiseAccessibleEvent(platform::AccessibleEvent::Hide);
  e.weather_1->setAccessibleRole(shown ? AccessibleRole::StaticText : AccessibleRole::None);
  e.weather_1->setFocusable(shown);
  if (shown) e.weather_1->raiseAccessibleEvent(platform::AccessibleEvent::Show);
}

}  // namespace tw::widget
