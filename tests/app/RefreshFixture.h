#pragma once

// The real widget window on the headless desktop, refreshing against loopback
// services: the worker's reports reach the window through the host's
// dispatcher, and its timers run on the host's virtual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "scene/GlyphCheckBox.h"
#include "scene/Text.h"
#include "tests/unit/weather/LoopbackServer.h"
#include "tests/unit/weather/RefreshFixtures.h"
#include "tests/unit/widget/WidgetFixture.h"
#include "weather/Refresh.h"
#include "widget/RefreshSchedule.h"
#include "widget/UnitMain.h"

namespace tw::test {

using Replies = std::vector<ScriptedReply>;

inline ScriptedReply reply(std::string bytes) {
  ScriptedReply r;
  r.bytes = std::move(bytes);
  return r;
}

inline const std::string kUpdating = "\xB8\xFC\xD0\xC2\xD6\xD0";  // 更新中
inline const std::string kSunnyUtf8 = "\xE6\x99\xB4";             // 晴
inline const std::string kSunnyGbk = "\xC7\xE7";

// The N of a progress text "更新中" + N + "%...", or -1 for any other text.
inline int progressOf(const std::string& text) {
  if (!text.starts_with(kUpdating) || !text.ends_with("%...")) return -1;
  return std::atoi(text.substr(kUpdating.size()).c_str());
}

// A forecast for 杭州 whose every day is sunny (a weather with a picture).
inline std::string sunnyForecastReply() {
  return okReply(forecastDocument(kHangzhouUtf8, 2010, 8, 10, kSunnyUtf8));
}

// The widget window over an installed data folder that names 杭州, shown at
// (400, 200) on a fixed "today". Every refresh it starts goes to the given
// services, and the virtual time at which it started is kept in `starts`.
class RefreshWindowTest : public ::testing::Test {
 protected:
  void open(const std::string& forecastHost, const std::string& interval = "120",
            const std::string& locationHost = deadHost()) {
    core::Settings settings(data.path());
    settings.writeCity(kHangzhouGbk);
    settings.writeInterval(interval);
    form = std::make_unique<widget::TFormMain>(
        host, nullptr, widget::WidgetSettings{data.path(), forecastHost, locationHost},
        platform::Point{400, 200});
    form->today = [] { return core::Date{2026, 12, 16}; };
    form->startWorker = [this](weather::RefreshSettings s) {
      starts.push_back(host.nowMs());
      weather::startRefresh(host, form->refreshUi(), std::move(s));
    };
    form->loadIconMap();
    form->updateInfo();
    form->show();
    host.pump();
  }

  ~RefreshWindowTest() override { form.reset(); }

  const widget::MainElements& el() const { return form->elements(); }
  std::string weather1() const { return el().weather_1->text(); }
  platform::headless::HeadlessWindow& window() {
    return static_cast<platform::headless::HeadlessWindow&>(form->window());
  }
  void clickRefresh() {
    host.movePointer(window(), {275, 90});
    host.click(window(), {275, 90});
  }
  // Waits for every worker, then delivers what they reported.
  void finish() { ASSERT_TRUE(waitForRefreshes(host)); }

  widget::test::DataFolder data;
  platform::headless::HeadlessUiHost host;
  std::unique_ptr<widget::TFormMain> form;
  std::vector<int64_t> starts;  // virtual times at which refreshes started
};

}  // namespace tw::test
