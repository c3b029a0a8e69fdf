#pragma once

#include <windows.h>

#include <functional>

#include "platform/Desktop.h"

namespace tw::platform {

class Win32UiHost;

// The desktop services on Windows. The single-instance calls work before the
// user-interface host exists (a second copy must not create any window); the
// rest need the host, attached once it is made.
class Win32Desktop final : public Desktop {
 public:
  Win32Desktop() = default;
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  void attach(Win32UiHost& host) { host_ = &host; }

  // For the tests: consulted before every write or deletion of a registry
  // value under `root`; a non-zero status (ERROR_ACCESS_DENIED, as a standard
  // user meets at the machine-wide key) refuses the call as the system would.
  using RegistryFault = std::function<LONG(RegistryRoot root)>;
  void setRegistryFault(RegistryFault fault) { registryFault_ = std::move(fault); }

  bool acquireSingleInstance(const std::u32string& name) override;
  bool activateRunningCopy(const std::u32string& title) override;
  bool registerHotKey(HostWindow& window, int virtualKey, std::function<void()> onPressed) override;
  void releaseHotKey() override;
  bool activateWindow(HostWindow& window) override;
  void returnActivation(HostWindow& window) override;
  bool setRegValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                   std::string_view data) override;
  void deleteRegValue(RegistryRoot root, std::string_view keyPath,
                      std::string_view valueName) override;
  void hideFromTaskbar() override;
  void trimWorkingSet() override;
  bool openUrl(const std::u32string& url, HostWindow* owner) override;

 private:
  HWND previousForeground_ = nullptr;  // another program's, before the hotkey
  LONG writeValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                  std::string_view data);
  void removeValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName);

  Win32UiHost* host_ = nullptr;
  RegistryFault registryFault_;
  HANDLE instanceLock_ = nullptr;  // held open for the life of the process
  HWND hotKeyWindow_ = nullptr;
  ATOM hotKeyId_ = 0;
};

}  // namespace tw::platform
