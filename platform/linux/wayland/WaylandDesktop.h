#pragma once

#include <memory>
#include <string>

#include "platform/Desktop.h"
#include "platform/linux/session/ActivationSocket.h"
#include "platform/linux/x11/X11Desktop.h"

namespace tw::platform::wayland {

class WaylandUiHost;

// The desktop services in a Wayland session. The files (the single-instance
// lock, the autostart entry) and the shell are the X11 desktop's, which need
// no X server; a second copy's knock comes through the activation socket
// (platform/linux/session/ActivationSocket.h). Wayland lets no client grab a
// key for the whole desktop: the hotkey is the command `tolvane-weather`
// bound in the desktop's keyboard settings (a second start brings the widget
// forward), so registerHotKey reports the failure, as a key taken by another
// program does on Windows.
class WaylandDesktop final : public Desktop {
 public:
  // `files`: the desktop whose lock this process holds already; `dataFolder`
  // (UTF-8, ends with "/") names the activation socket.
  WaylandDesktop(x11::X11Desktop& files, std::string dataFolder)
      : files_(files), activationKey_(std::move(dataFolder)) {}
  ~WaylandDesktop() override;
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  // Listens for second starts; they bring the widget forward.
  void attach(WaylandUiHost& host);

  bool acquireSingleInstance(const std::u32string& name) override {
    return files_.acquireSingleInstance(name);
  }
  bool activateRunningCopy(const std::u32string& title) override;
  bool registerHotKey(HostWindow&, int, std::function<void()>) override { return false; }
  void releaseHotKey() override {}
  bool activateWindow(HostWindow& window) override;
  bool setRegValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                   std::string_view data) override {
    return files_.setRegValue(root, keyPath, valueName, data);
  }
  void deleteRegValue(RegistryRoot root, std::string_view keyPath,
                      std::string_view valueName) override {
    files_.deleteRegValue(root, keyPath, valueName);
  }
  void hideFromTaskbar() override {}  // a layer surface has no task-bar entry
  void trimWorkingSet() override { files_.trimWorkingSet(); }
  bool periodicTrimPays() const override { return false; }
  bool openUrl(const std::u32string& url, HostWindow* owner) override {
    return files_.openUrl(url, owner);
  }

 private:
  x11::X11Desktop& files_;
  std::string activationKey_;
  WaylandUiHost* host_ = nullptr;
  std::unique_ptr<linux_session::ActivationListener> listener_;
};

}  // namespace tw::platform::wayland
