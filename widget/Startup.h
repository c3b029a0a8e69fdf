#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Desktop.h"
#include "platform/UiHost.h"
#include "widget/WidgetSettings.h"

namespace tw::widget {

class TFormMain;

// Where the widget window stands before the settings move it.
inline constexpr platform::Point kBuiltInPosition{527, 324};

// Creates the program's widget window and runs its creation handler: the
// startup sequence, then installs the close handler. The window is created
// hidden; the caller shows it and runs the main loop.
//
// `settings.dataFolder` empty means the program's DataFolder (PROGRAMFILES +
// "\TolvaneWeather\"), computed as the first step. `executablePath` is what
// the autostart value names (GBK). `prepare`, when given, runs on the new
// window before its creation handler (tests put their refresh recorder and
// clock there).
std::unique_ptr<TFormMain> createFormMain(platform::UiHost& host, platform::Desktop& desktop,
                                          WidgetSettings settings, std::string executablePath,
                                          const std::function<void(TFormMain&)>& prepare = {});

// FormCreate: the startup sequence on a freshly made window, in order:
// install the data files (icons\1.png .. icons\31.png, weatherConfig.ini,
// CacheInfo.ini, icons\weatherICO.ini; an existing file is never written),
// hide the program from the task bar, apply interval (Timer2's period, not
// armed), hotKey, formLeft/formTop, autoRun and isLocked, load the icon map,
// draw from the cache and start the first refresh. The first error is shown
// once in the error box; every later step that does not need the failed one
// still runs (a bad interval leaves Timer2 at 120 minutes; without a cache
// the forecast texts are left empty, never the built-in samples), and the
// window opens all the same, moved onto the nearest monitor's work area when
// its place is off every one (keepOnScreen). Timer3 and the watch on display
// changes and resumes (watchDesktop) run from here on whatever happens.
void FormCreate(TFormMain& form, platform::UiHost& host, const std::string& executablePath);

// FormClose: releases the hotkey and writes formLeft, then formTop. A write
// that fails ("Unable to write to %s") is shown in the error box; the program
// ends all the same. Only the first call acts: a close request can reach both
// the application window and the widget window.
void FormClose(TFormMain& form, platform::UiHost& host);

}  // namespace tw::widget
