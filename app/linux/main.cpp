// The program entry of the native X11 widget `tolvane-weather`: the
// single-instance lock in the data folder, the X11 host, the widget's main
// window and the event loop. The same layers as TolvaneWeather.exe; only the
// platform below them differs.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/linux/Boxes.h"
#include "core/Error.h"
#include "dialogs/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Gbk.h"
#include "platform/linux/x11/X11Desktop.h"
#include "platform/linux/x11/X11UiHost.h"
#include "platform/linux/x11/X11Window.h"
#include "scene/ErrorBox.h"
#include "widget/Startup.h"
#include "widget/UnitMain.h"

namespace {

constexpr char32_t kApplicationTitle[] = U"岚鹊 - 天气预报";

// $XDG_DATA_HOME (an absolute path, else ~/.local/share) plus the program's
// name, UTF-8, ending with "/"; empty when neither is known.
std::string dataFolder() {
  std::string base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
    base = data;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    base = std::string(home) + "/.local/share";
  else
    return {};
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/tolvane-weather/";
}

std::string utf8ToGbk(const std::string& utf8) {
  std::u32string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80         ? 0
                      : (b >> 5) == 6  ? 1
                      : (b >> 4) == 14 ? 2
                      : (b >> 3) == 30 ? 3
                                       : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      ok = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    text.push_back(ok ? c : U'?');
    i += ok ? static_cast<std::size_t>(extra) + 1 : 1;
  }
  return tw::platform::unicodeToGbk(text);
}

}  // namespace

int main() {
  using namespace tw;
  // The command line is ignored: the program takes nothing from it.
  const std::string folder = dataFolder();
  platform::x11::X11Desktop desktop(folder);
  if (!folder.empty() && !desktop.acquireSingleInstance(kApplicationTitle)) {
    // The first copy brings its widget forward; this one shows nothing.
    desktop.activateRunningCopy(kApplicationTitle);
    return 0;
  }

  // Refresh workers are abandoned at exit and may still post to the host
  // while the process ends, so the host lives until the process is gone.
  auto& host = *new platform::x11::X11UiHost(kApplicationTitle);
  if (!host.connected()) {
    std::fprintf(stderr, "tolvane-weather: cannot open the X display %s\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(DISPLAY is not set)");
    return 1;
  }
  // Before any worker thread exists, so every thread leaves the signals to the loop.
  host.handleTerminationSignals();
  desktop.attach(host);
  app::installBoxes(host);
  host.setErrorHandler([&](const std::exception& error) {
    host.messageBox(platform::gbkToUnicode(core::errorBoxText(error.what())), kApplicationTitle,
                    platform::BoxIcon::Stop, nullptr);
  });

  std::unique_ptr<widget::TFormMain> form;
  host.guard([&] {
    widget::WidgetSettings settings;
    // Paths inside the program are GBK; an empty folder makes the widget
    // start with its defaults and no files, as when the folder cannot be made.
    settings.dataFolder = utf8ToGbk(folder);
    form = widget::createFormMain(host, desktop, settings, platform::executablePath());
    // The widget window's caption is the form's name: only the hidden
    // application window carries the title, as in the Windows program.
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
