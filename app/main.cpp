// The program entry of TolvaneWeather.exe: the single-instance lock, the
// application window, the widget's main window and the message loop.

#include <windows.h>

#include <memory>

#include "app/WakeupLog.h"
#include "core/Error.h"
#include "dialogs/Dialogs.h"
#include "platform/Environment.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/ProxyLookup.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32UiHost.h"
#include "scene/ErrorBox.h"
#include "widget/Startup.h"
#include "widget/UnitMain.h"

namespace {

constexpr char32_t kApplicationTitle[] = U"岚鹊 - 天气预报";

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace tw;
  // A copy started by the program itself to look up the system's proxy
  // settings does that and ends. Otherwise the command line is ignored: the
  // program takes nothing from it.
  if (platform::win32::serveProxyLookup()) return 0;
  platform::Win32Desktop desktop;
  if (!desktop.acquireSingleInstance(kApplicationTitle)) {
    // The first copy passes the activation on to its widget; this one shows nothing.
    desktop.activateRunningCopy(kApplicationTitle);
    return 0;
  }
  app::WakeupLog wakeups;

  // A second copy finds the first by its application window's title, so the
  // title is set before anything slow.
  // Refresh workers are abandoned at exit and may still post to the host
  // while the process ends, so the host lives until the process is gone.
  auto& host = *new platform::Win32UiHost(kApplicationTitle);
  desktop.attach(host);
  const std::wstring caption = platform::win32::toWide(kApplicationTitle);
  host.setErrorHandler([&](const std::exception& error) {
    std::wstring text = platform::win32::gbkToWide(core::errorBoxText(error.what()));
    MessageBoxW(host.applicationWindow(), text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
  });

  std::unique_ptr<widget::TFormMain> form;
  host.guard([&] {
    // The forecast and location hosts are the build's (WidgetSettings' defaults).
    form =
        widget::createFormMain(host, desktop, widget::WidgetSettings{}, platform::executablePath());
    // The widget window's caption is the form's name: only the application
    // window carries the title, so a second copy finds that one.
    SetWindowTextW(static_cast<HWND>(form->window().nativeHandle()), L"FormMain");
    dialogs::installDialogs(*form, desktop);
  });
  if (form) {
    // The window opens whether or not the startup sequence ran to its end.
    form->show();
    host.run();
  }
  form.reset();
  return 0;
}
