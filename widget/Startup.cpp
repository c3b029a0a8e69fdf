#include "widget/Startup.h"

#include "core/Installer.h"
#include "core/Settings.h"
#include "platform/FileSystem.h"
#include "scene/ErrorBox.h"
#include "widget/DesktopIntegration.h"
#include "widget/RefreshSchedule.h"
#include "widget/UnitMain.h"

namespace tw::widget {

namespace {

// The steps of one start, each run on its own: the first error is shown in
// the one error box of the start, a later one is not shown again, and every
// step after a failed one still runs when it does not need what failed.
class StartupSteps {
 public:
  explicit StartupSteps(platform::UiHost& host) : host_(host) {}

  // False when the step failed.
  bool run(const std::function<void()>& step) {
    bool ok = true;
    // The window is not shown yet: the box belongs to the application window.
    scene::runGuarded(host_, nullptr, [&] {
      try {
        step();
      } catch (...) {
        ok = false;
        if (boxShown_) return;
        boxShown_ = true;
        throw;
      }
    });
    return ok;
  }

 private:
  platform::UiHost& host_;
  bool boxShown_ = false;
};

// The settings steps, read in the fixed order interval, hotKey, formLeft,
// formTop, autoRun, isLocked; each reader reads the file at the moment it
// needs a value. Only the interval can fail (a text that is no whole number);
// Timer2 then keeps the default period and the other settings still apply.
void applyStartSettings(TFormMain& form, const std::string& executablePath, StartupSteps& steps) {
  core::Settings settings(form.settings().dataFolder);
  // Timer2 only gets its period here; the first refresh arms it when it ends.
  form.setRefreshInterval(kDefaultIntervalMinutes);
  steps.run([&] { form.setRefreshInterval(settings.readInterval()); });
  steps.run([&] {
    editHotKey(form, hotKeyCode(settings.readHotKey()));
    const int left = settings.readFormLeft();
    const int top = settings.readFormTop();
    form.move({left, top});
    // Only exactly 1 writes the value; startup never deletes it.
    if (settings.readAutoRun() == 1 && form.desktop())
      writeAutostart(*form.desktop(), executablePath);
    // The stored lock, applied as a save of the settings dialog applies it.
    form.setLocked(settings.readIsLocked());
  });
}

}  // namespace

std::unique_ptr<TFormMain> createFormMain(platform::UiHost& host, platform::Desktop& desktop,
                                          WidgetSettings settings, std::string executablePath,
                                          const std::function<void(TFormMain&)>& prepare) {
  // Every later step and every worker builds its paths from this one value.
  if (settings.dataFolder.empty()) settings.dataFolder = core::DataFolder();
  auto form = std::make_unique<TFormMain>(host, &desktop, settings, kBuiltInPosition);
  if (prepare) prepare(*form);
  FormCreate(*form, host, executablePath);

  // Shared by the handler's copies, so a second close request finds the first done.
  auto closing = std::make_shared<bool>(false);
  TFormMain* target = form.get();
  platform::UiHost* ui = &host;
  form->onFormClose = [closing, target, ui] {
    if (*closing) return;
    *closing = true;
    FormClose(*target, *ui);
  };
  return form;
}

void FormCreate(TFormMain& form, platform::UiHost& host, const std::string& executablePath) {
  // Timer3 and the watch on the desktop belong to the window from its
  // creation on, not to the sequence.
  startTrimTimer(form);
  watchDesktop(form);
  StartupSteps steps(host);
  const std::string& folder = form.settings().dataFolder;
  steps.run([&] { core::installDataFiles(folder); });
  steps.run([&] {
    if (form.desktop()) form.desktop()->hideFromTaskbar();
  });
  // The date separator: our date texts are built with "-" whatever the
  // regional settings say, so there is nothing to set; the step stays in its place.
  applyStartSettings(form, executablePath, steps);
  steps.run([&] { form.loadIconMap(); });
  // Without a cache there is nothing to draw, and the built-in sample texts
  // would pass for today's weather: the forecast stays empty until a refresh
  // stores one.
  if (platform::fs::fileExists(folder + "CacheInfo.ini")) {
    steps.run([&] { form.updateInfo(); });
  } else {
    form.clearForecast();
  }
  // A failed refresh retries every 30 s, also when the data folder could not
  // be installed.
  steps.run([&] { form.RefreshInfo(); });
  // Where the settings put the window, or its built-in place when the
  // sequence stopped before them: either may lie off every monitor today.
  keepOnScreen(form);
}

void FormClose(TFormMain& form, platform::UiHost& host) {
  releaseHotKey(form);
  scene::runGuarded(host, nullptr, [&] {
    const platform::Point at = form.position();
    core::Settings(form.settings().dataFolder).writeFormPosition(at.x, at.y);
  });
}

}  // namespace tw::widget
