#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "core/WeakSelf.h"
#include "platform/Desktop.h"
#include "platform/UiHost.h"
#include "scene/Scene.h"
#include "scene/Timer.h"
#include "weather/ForecastExtras.h"
#include "weather/Refresh.h"
#include "weather/RefreshUi.h"
#include "widget/ExtrasView.h"
#include "widget/IconMap.h"
#include "widget/MainScene.h"
#include "widget/NextHoursPart.h"
#include "widget/WidgetSettings.h"

namespace tw::widget {

// The widget window: a frameless 291 x 312 per-pixel-alpha window showing
// today's weather, a three-day outlook and, while the pointer is over it, the
// tool strip with close, refresh, settings and about. It owns its scene and
// the timers Timer1 (redraw after a refresh), Timer2 (periodic refresh) and
// Timer3 (left to the program's desktop integration).
//
// It listens to the refresh worker's reports (weather::RefreshUi), each on the
// user-interface thread, and decides what they show: the progress and failure
// texts of weather_1, the refresh button's state and the two timers.
class TFormMain final : public weather::RefreshUi {
 public:
  // Creates the window hidden at `position` (screen pixels). `desktop` may be
  // null where no desktop services exist (tools, tests).
  TFormMain(platform::UiHost& host, platform::Desktop* desktop, const WidgetSettings& settings,
            platform::Point position = {500, 300});
  ~TFormMain() override;
  TFormMain(const TFormMain&) = delete;
  TFormMain& operator=(const TFormMain&) = delete;

  // ---- the window
  scene::Scene& vxScene1() { return *scene_; }
  platform::HostWindow& window() { return scene_->window(); }
  const MainElements& elements() const { return e_; }
  const ExtrasElements& extrasElements() const { return x_; }
  // The line about precipitation ahead and the 24-hour outlook.
  NextHoursPart& nextHours() { return *nextHours_; }
  void show();
  platform::Point position() const { return scene_->window().position(); }
  void move(platform::Point screen) { scene_->window().move(screen); }
  // Closes the window: runs onFormClose (the shutdown), hides the window and
  // ends the main loop. Once closed, further calls do nothing; when the
  // shutdown throws, the window stays open and the error propagates.
  void close();
  bool closed() const { return closed_; }

  // The lock: Root1's hit-test flag. On, every press that no element above
  // Root1 takes lands on Root1, so nothing moves the window.
  void setLocked(bool locked);
  bool locked() const;

  // Gives Timer2 the period of `intervalMinutes` (refreshPeriodMs) without
  // arming it or disarming it.
  void setRefreshInterval(int intervalMinutes);

  // Settings saved by the settings dialog, applied at once in this order:
  // the autostart value (written with `executablePath` when autoRun, else
  // deleted; failures are not reported), the lock, Timer2's period, and the
  // hotkey (F1 + hotKey). Without a desktop only the lock and Timer2 change.
  struct SavedSettings {
    bool autoRun = true;
    bool locked = false;
    int intervalMinutes = 120;
    int hotKey = 7;  // the stored value: 0 is F1
  };
  void applySettings(const SavedSettings& saved, std::string_view executablePath);

  // ---- weather
  // Loads the icon map from DataFolder + "icons\weatherICO.ini" (once, at start).
  void loadIconMap();
  const IconMap& iconMap() const { return icons_; }
  void setIconMap(IconMap map) { icons_ = std::move(map); }
  std::string InfoToIcon(std::string_view weatherText) const {
    return icons_.InfoToIcon(weatherText);
  }
  // Redraws the forecast from the cache; throws core::Error on a bad date or
  // an unreadable picture (the caller's handler boundary shows it).
  void updateInfo();
  // Empties the forecast texts (a start without a cache).
  void clearForecast();
  // Shows the first progress text and starts one refresh worker.
  void RefreshInfo();
  // The machine woke from sleep: one refresh kResumeRefreshDelayMs later,
  // unless a refresh has started since the wake-up or one runs by then.
  void resumed();
  // How RefreshInfo starts the worker: weather::startRefresh on this window
  // unless a test puts something else here.
  std::function<void(const weather::RefreshSettings&)> startWorker;
  const WidgetSettings& settings() const { return settings_; }
  // Today's date for missing cache dates; the system clock unless a test sets it.
  std::function<core::Date()> today = [] { return core::today(); };
  // Unix seconds, against which the now, air and warning parts are judged;
  // the system clock unless a test sets it.
  std::function<std::int64_t()> clockSeconds = [] {
    return static_cast<std::int64_t>(std::time(nullptr));
  };
  // Shows the parts of the last cache read that are still true now, and arms
  // TimerExtras for the moment the next of them stops being true.
  void showExtras();

  // The refresh worker's handle on this window; it expires with the window.
  std::weak_ptr<weather::RefreshUi> refreshUi() const { return refreshUi_.weak(); }

  // ---- timers, on the user-interface thread
  scene::Timer Timer1;       // 100 ms, one redraw after a successful refresh
  scene::Timer Timer2;       // periodic refresh; period set by each refresh's end
  scene::Timer Timer3;       // the working-set trim, for the desktop integration to fill
  scene::Timer TimerResume;  // one-shot: the refresh after a resume from sleep
  scene::Timer TimerExtras;  // one-shot: a warning ends or an observation grows too old

  // ---- hooks for the program and the dialogs, run as event handlers
  std::function<void()> onFormClose;    // the shutdown: release the hotkey, store the position
  std::function<void()> onConfigClick;  // the settings dialog, modal
  std::function<void()> onAboutClick;   // the about dialog, modal
  platform::Desktop* desktop() const { return desktop_; }
  platform::UiHost& host() const { return host_; }

  // ---- the keyboard
  // The hotkey gives the widget the keyboard: the strip shows and stays while
  // it has it, the first stop (or `at`) has the focus; Tab and the arrows go
  // round the forecast's read-only stops and the buttons, Enter or Space
  // presses, Shift+F10 or the menu key opens their actions as a menu, Escape
  // gives the keyboard back.
  void takeKeyboard(scene::Element* at = nullptr);
  void giveKeyboardBack();
  bool keyboardMode() const { return keyboardMode_; }
  // The strip's four actions as a menu below the focused button.
  void openActionMenu();

  // ---- handlers
  void CMMouseEnter();
  void CMMouseLeave();
  void btnCloseClick();
  void btnRefreshClick();
  void btnConfigClick();
  void btmAboutClick();
  void Timer1Timer();
  void Timer2Timer();
  void TimerResumeTimer();
  void TimerExtrasTimer();

  // weather::RefreshUi: what each report of the worker shows.
  void refreshStarted() override;                       // button disabled, Timer2 disarmed
  void cityFound(const std::string& city) override;     // progress 50 to 79
  void forecastFetched() override;                      // progress 80 to 99
  void refreshSucceeded(int intervalMinutes) override;  // Timer2 at the interval, Timer1 armed
  void refreshFailed() override;                        // Timer2 at 30 s, the failure text
  void refreshEnded() override;                         // button enabled

 private:
  void wireStripButton(scene::GlyphCheckBox& button, void (TFormMain::*click)());
  // weather_1 shows "更新中" + a number drawn from lo to hi + "%...".
  void showProgress(int lo, int hi);
  // Timer2: the period, then armed.
  void armRefreshTimer(uint32_t periodMs);
  bool keyPressed(platform::KeyEvent key);
  // The keyboard went elsewhere: the strip goes with the pointer again.
  void leaveKeyboardMode();

  platform::UiHost& host_;
  platform::Desktop* desktop_;
  WidgetSettings settings_;
  std::unique_ptr<scene::Scene> scene_;
  MainElements e_;
  ExtrasElements x_;
  weather::ForecastExtras extras_;  // as the cache held them at the last redraw
  IconMap icons_;
  bool closed_ = false;
  bool closing_ = false;
  bool keyboardMode_ = false;
  // Refreshes between their started and ended reports; they may overlap.
  int refreshesRunning_ = 0;
  // The warnings in force at the last showing, each told once.
  std::vector<std::string> warningsTold_;
  // The running refresh was asked for with the refresh button: its outcome is spoken.
  bool refreshAskedByUser_ = false;
  // A resume waits for its refresh: no refresh has started since.
  bool resumeRefreshDue_ = false;
  // Workers' handles on this window expire with it.
  core::WeakSelf<weather::RefreshUi> refreshUi_;
  // Last, so it goes first: its flyout and tag belong to the scene above.
  std::unique_ptr<NextHoursPart> nextHours_;
};

// The program's widget window while one exists; set by the first TFormMain
// made and cleared when it goes.
extern TFormMain* FormMain;

}  // namespace tw::widget
