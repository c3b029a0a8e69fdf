#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "scene/Scene.h"
#include "scene/Timer.h"
#include "weather/NextHours.h"
#include "widget/ExtrasView.h"
#include "widget/IconMap.h"
#include "widget/MainScene.h"
#include "widget/OutlookFlyout.h"
#include "widget/PrecipitationLine.h"

namespace tw::widget {

// The next hours on the widget: the one short line about precipitation
// within two hours, in a tag hanging from the panel's bottom edge
// (right-aligned with it, as the warning badge stands on its top edge), and
// the 24-hour outlook's flyout, opened by a click on the tag or on the grey
// band, by the keyboard (a button over the band after the strip's in the
// tab order) and from the actions' menu. A one-shot timer runs only while
// something wet is ahead; a widget without it does no work at rest.
class NextHoursPart {
 public:
  NextHoursPart(scene::Scene& scene, const MainElements& main, const ExtrasElements& extras,
                const IconMap& icons, std::string dataFolder, std::function<std::int64_t()> clock);
  ~NextHoursPart();
  NextHoursPart(const NextHoursPart&) = delete;
  NextHoursPart& operator=(const NextHoursPart&) = delete;

  // Reads NextHours.ini again (after a refresh) and shows what is true now.
  void load();
  const weather::NextHours& data() const { return data_; }
  void setData(weather::NextHours data);
  // The line and the opener as they are at the clock's now; the timer armed
  // for the next change.
  void show();

  // Something to show in the flyout at the clock's now.
  bool outlookAvailable() const;
  void openOutlook();
  void closeOutlook();
  OutlookFlyout* outlook() { return flyout_.get(); }
  // The pointer left the widget.
  void pointerLeft();

  scene::Rectangle* lineTag() const { return tag_; }
  scene::Text* lineText() const { return text_; }
  scene::Element* opener() const { return opener_; }
  scene::Timer timer;  // one-shot: the line changes, data grows old, an hour passes

 private:
  class Opener;
  OutlookData outlookData(std::int64_t now) const;

  scene::Scene& scene_;
  const ExtrasElements& extras_;
  const IconMap& icons_;
  std::string dataFolder_;
  std::function<std::int64_t()> clock_;
  weather::NextHours data_;
  scene::Rectangle* tag_ = nullptr;
  scene::Text* text_ = nullptr;
  scene::Element* opener_ = nullptr;
  std::unique_ptr<OutlookFlyout> flyout_;
  std::int64_t flyoutFirstHour_ = 0;
  bool flyoutHadMinutes_ = false;
};

}  // namespace tw::widget
