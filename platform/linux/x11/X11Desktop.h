#pragma once

#include <xcb/xcb.h>

#include <string>
#include <vector>

#include "platform/Desktop.h"

namespace tw::platform::x11 {

class X11UiHost;

// The desktop services on X11. The single-instance lock is a file in the data
// folder held with flock for the life of the process (the kernel lets go of
// it when the process ends, however it ends); a second copy asks the first to
// come forward through an X selection the first one's host owns. The
// autostart value becomes an XDG autostart entry. The hotkey is a grab on the
// root window under every combination of the lock modifiers, so Caps Lock,
// Num Lock or Scroll Lock being on does not swallow it.
class X11Desktop final : public Desktop {
 public:
  // `dataFolder`: UTF-8, ends with "/".
  explicit X11Desktop(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  void attach(X11UiHost& host) { host_ = &host; }

  bool acquireSingleInstance(const std::u32string& name) override;
  bool activateRunningCopy(const std::u32string& title) override;
  bool registerHotKey(HostWindow& window, int virtualKey, std::function<void()> onPressed) override;
  void releaseHotKey() override;
  bool activateWindow(HostWindow& window) override;
  bool setRegValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                   std::string_view data) override;
  void deleteRegValue(RegistryRoot root, std::string_view keyPath,
                      std::string_view valueName) override;
  void hideFromTaskbar() override {}  // the windows skip the task bar from the start
  void trimWorkingSet() override;
  // No: see Desktop::periodicTrimPays (bench/linux_footprint.sh measures it).
  bool periodicTrimPays() const override { return false; }
  bool openUrl(const std::u32string& url, HostWindow* owner) override;

  // Where the autostart entry goes: $XDG_CONFIG_HOME (or ~/.config) + "/autostart/".
  static std::string autostartPath();

 private:
  X11UiHost* host_ = nullptr;
  std::string dataFolder_;
  int lockFd_ = -1;
  xcb_keycode_t hotKeyCode_ = 0;
  std::vector<uint16_t> grabbedModifiers_;
  std::function<void()> onHotKey_;
};

}  // namespace tw::platform::x11
