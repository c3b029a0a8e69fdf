// The program entry of the native Linux widget `tolvane-weather`: the
// single-instance lock in the data folder, the host (Wayland or X11), the
// widget's main window and the event loop. The same layers as
// TolvaneWeather.exe; only the platform below them differs.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "app/linux/Boxes.h"
#include "app/linux/DataFolder.h"
#include "core/Error.h"
#include "dialogs/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Gbk.h"
#include "platform/linux/session/ActivationSocket.h"
#include "platform/linux/wayland/WaylandDesktop.h"
#include "platform/linux/wayland/WaylandUiHost.h"
#include "platform/linux/x11/X11Desktop.h"
#include "platform/linux/x11/X11UiHost.h"
#include "platform/linux/x11/X11Window.h"
#include "scene/ErrorBox.h"
#include "widget/Startup.h"
#include "widget/UnitMain.h"

namespace {

using namespace tw;

constexpr char32_t kApplicationTitle[] = U"岚鹊 - 天气预报";

// TOLVANE_WEATHER_DISPLAY=x11 or =wayland forces a host; otherwise the
// Wayland host where WAYLAND_DISPLAY is set and the compositor offers
// wlr-layer-shell, the X11 one (under XWayland in a Wayland session) elsewhere.
enum class Choice { Automatic, X11, Wayland };
Choice forcedHost() {
  const char* v = std::getenv("TOLVANE_WEATHER_DISPLAY");
  if (v && std::strcmp(v, "x11") == 0) return Choice::X11;
  if (v && std::strcmp(v, "wayland") == 0) return Choice::Wayland;
  return Choice::Automatic;
}

// What both hosts do once they stand: the error box, the widget, the loop.
template <class Host, class HostDesktop>
int runWidget(Host& host, HostDesktop& desktop, const std::string& folder, bool usable) {
  // Before any worker thread exists, so every thread leaves the signals to the loop.
  host.handleTerminationSignals();
  desktop.attach(host);
  app::installBoxes(host);
  host.setErrorHandler([&](const std::exception& error) {
    host.messageBox(app::messageText(core::errorBoxText(error.what()), folder), kApplicationTitle,
                    platform::BoxIcon::Stop, nullptr);
  });
  if (!usable) {
    const std::u32string name = folder.empty() ? U"$XDG_DATA_HOME, $HOME" : app::folderText(folder);
    host.messageBox(
        U"无法使用数据文件夹“" + name +
            U"”：它的名称不是 UTF-8 文字，或含有“\\”。请设置 XDG_DATA_HOME 为另一个文件夹。",
        kApplicationTitle, platform::BoxIcon::Stop, nullptr);
    return 1;
  }

  std::unique_ptr<widget::TFormMain> form;
  host.guard([&] {
    widget::WidgetSettings settings;
    // The folder's bytes as the system gave them: the file calls take them unchanged.
    settings.dataFolder = folder;
    form = widget::createFormMain(host, desktop, settings, platform::executablePath());
    // The widget window's caption is the form's name: only the hidden
    // application window carries the title, as in the Windows program.
    if constexpr (std::is_same_v<Host, platform::x11::X11UiHost>)
      static_cast<platform::x11::X11Window&>(form->window()).setCaption(U"FormMain");
    dialogs::installDialogs(*form, desktop);
  });
  if (form) {
    form->show();
    host.run();
  }
  form.reset();
  return 0;
}

}  // namespace

int main() {
  // The command line is ignored: the program takes nothing from it.
  const std::string folder = app::dataFolderPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  // A folder the program's paths cannot carry is refused by name, never
  // replaced by another one.
  const bool usable = app::representable(folder);
  platform::x11::X11Desktop desktop(usable ? folder : std::string());
  if (usable && !desktop.acquireSingleInstance(kApplicationTitle)) {
    // The first copy brings its widget forward; this one shows nothing. A
    // Wayland first copy listens on the activation socket, an X11 one owns
    // the X selection.
    if (!platform::linux_session::knockOnRunningCopy(folder))
      desktop.activateRunningCopy(kApplicationTitle);
    return 0;
  }

  // Refresh workers are abandoned at exit and may still post to the host
  // while the process ends, so the host lives until the process is gone.
  const Choice choice = forcedHost();
  const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  if (choice == Choice::Wayland ||
      (choice == Choice::Automatic && waylandDisplay && *waylandDisplay)) {
    auto* host = new platform::wayland::WaylandUiHost(kApplicationTitle);
    if (host->usable()) {
      static platform::wayland::WaylandDesktop waylandDesktop(desktop, usable ? folder : "");
      return runWidget(*host, waylandDesktop, folder, usable);
    }
    if (choice == Choice::Wayland) {
      std::fprintf(stderr, "tolvane-weather: the Wayland compositor %s offers no wlr-layer-shell\n",
                   waylandDisplay ? waylandDisplay : "(WAYLAND_DISPLAY is not set)");
      return 1;
    }
    delete host;
  }
  auto& host = *new platform::x11::X11UiHost(kApplicationTitle);
  if (!host.connected()) {
    std::fprintf(stderr, "tolvane-weather: cannot open the X display %s\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(DISPLAY is not set)");
    return 1;
  }
  return runWidget(host, desktop, folder, usable);
}
