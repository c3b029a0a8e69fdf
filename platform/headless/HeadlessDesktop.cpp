#include "platform/headless/HeadlessDesktop.h"

#include <cctype>

#include "platform/UiHost.h"
#include "platform/headless/HeadlessUiHost.h"

namespace tw::platform {

std::string HeadlessDesktop::registryPath(RegistryRoot root, std::string_view keyPath,
                                          std::string_view valueName) {
  // Registry names match without regard to case, as the real registry does.
  std::string path = root == RegistryRoot::LocalMachine ? "hklm\\" : "hkcu\\";
  path += keyPath;
  path += '\\';
  path += valueName;
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

bool HeadlessDesktop::acquireSingleInstance(const std::u32string& name) {
  if (heldLocks.count(name) != 0) return false;
  ownLocks_.insert(name);
  return true;
}

bool HeadlessDesktop::activateRunningCopy(const std::u32string& title) {
  return runningCopies.count(title) != 0;
}

bool HeadlessDesktop::registerHotKey(HostWindow& window, int virtualKey,
                                     std::function<void()> onPressed) {
  releaseHotKey();
  hotKeyId_ = nextAtom_;  // the same atom comes back while nobody else holds the name
  atomHeld_ = true;
  if (keysTakenElsewhere.count(virtualKey) != 0) return false;
  hotKeyWindow_ = &window;
  registeredKey_ = virtualKey;
  onHotKey_ = std::move(onPressed);
  return true;
}

void HeadlessDesktop::releaseHotKey() {
  if (registeredKey_ != 0) ++unregistrations_;
  registeredKey_ = 0;
  hotKeyWindow_ = nullptr;
  onHotKey_ = nullptr;
  atomHeld_ = false;
}

bool HeadlessDesktop::pressKey(int virtualKey) {
  if (registeredKey_ == 0 || virtualKey != registeredKey_ || !onHotKey_) return false;
  // A copy, so that a callback which registers another key stays valid while it runs.
  auto callback = onHotKey_;
  callback();
  return true;
}

bool HeadlessDesktop::activateWindow(HostWindow& window) {
  activations_.push_back(&window);
  window.show();
  window.bringToFront();
  // The foreground window takes the keyboard.
  if (auto* w = dynamic_cast<headless::HeadlessWindow*>(&window)) w->activate();
  return true;
}

bool HeadlessDesktop::setRegValue(RegistryRoot root, std::string_view keyPath,
                                  std::string_view valueName, std::string_view data) {
  // The machine-wide Run key falls back to the user's, as on Windows.
  const bool runKey = isMachineRunKey(root, keyPath);
  if (writable(root)) {
    registry_[registryPath(root, keyPath, valueName)] = RegistryValue{std::string(data), true};
    if (runKey && writable(RegistryRoot::CurrentUser))
      registry_.erase(registryPath(RegistryRoot::CurrentUser, kRunKeyPath, valueName));
    return true;
  }
  if (!runKey || !writable(RegistryRoot::CurrentUser)) return false;
  registry_[registryPath(RegistryRoot::CurrentUser, kRunKeyPath, valueName)] =
      RegistryValue{std::string(data), true};
  return true;
}

void HeadlessDesktop::deleteRegValue(RegistryRoot root, std::string_view keyPath,
                                     std::string_view valueName) {
  if (writable(root)) registry_.erase(registryPath(root, keyPath, valueName));
  if (isMachineRunKey(root, keyPath) && writable(RegistryRoot::CurrentUser))
    registry_.erase(registryPath(RegistryRoot::CurrentUser, kRunKeyPath, valueName));
}

const HeadlessDesktop::RegistryValue* HeadlessDesktop::findValue(RegistryRoot root,
                                                                 std::string_view keyPath,
                                                                 std::string_view valueName) const {
  auto it = registry_.find(registryPath(root, keyPath, valueName));
  return it == registry_.end() ? nullptr : &it->second;
}

bool HeadlessDesktop::openUrl(const std::u32string& url, HostWindow* owner) {
  openedUrls_.push_back(url);
  return true;
}

}  // namespace tw::platform
