#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Desktop.h"

namespace tw::platform {

// An in-memory desktop for tests: the registry is a map, the hotkey and every
// activation are recorded, and a press of the hotkey is injected by the test.
class HeadlessDesktop final : public Desktop {
 public:
  struct RegistryValue {
    std::string data;  // the text without its terminating NUL
    bool expandable = true;
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
  };
  // Key: root, "\" , key path (case kept) and "\" value name, folded to lower case.
  using Registry = std::map<std::string, RegistryValue>;

  // Names of locks that some other copy already holds.
  std::set<std::u32string> heldLocks;
  // Titles of running copies' application windows.
  std::set<std::u32string> runningCopies;
  // When set, every write and deletion of a registry value fails.
  bool registryReadOnly = false;
  // Roots whose values can be neither written nor deleted, as the machine-wide
  // key for a standard user.
  std::set<RegistryRoot> refusedRoots;
  // Virtual-key codes another program has taken already.
  std::set<int> keysTakenElsewhere;

  bool acquireSingleInstance(const std::u32string& name) override;
  bool activateRunningCopy(const std::u32string& title) override;
  bool registerHotKey(HostWindow& window, int virtualKey, std::function<void()> onPressed) override;
  void releaseHotKey() override;
  bool activateWindow(HostWindow& window) override;
  void returnActivation(HostWindow& window) override { ++activationsReturned_; }
  bool setRegValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                   std::string_view data) override;
  void deleteRegValue(RegistryRoot root, std::string_view keyPath,
                      std::string_view valueName) override;
  void hideFromTaskbar() override { ++taskbarHidings_; }
  void trimWorkingSet() override { ++trims_; }
  bool periodicTrimPays() const override { return periodicTrimPays_; }
  void setPeriodicTrimPays(bool pays) { periodicTrimPays_ = pays; }
  bool openUrl(const std::u32string& url, HostWindow* owner) override;

  // Presses a key on the whole desktop: runs the hotkey's callback when the key is registered.
  bool pressKey(int virtualKey);

  const Registry& registry() const { return registry_; }
  const RegistryValue* findValue(RegistryRoot root, std::string_view keyPath,
                                 std::string_view valueName) const;
  int registeredKey() const { return registeredKey_; }  // 0 when none
  int hotKeyId() const { return hotKeyId_; }            // 0 before the first registration
  bool atomHeld() const { return atomHeld_; }
  const std::vector<HostWindow*>& activations() const { return activations_; }
  int activationsReturned() const { return activationsReturned_; }
  const std::vector<std::u32string>& openedUrls() const { return openedUrls_; }
  int taskbarHidings() const { return taskbarHidings_; }
  int trims() const { return trims_; }
  int unregistrations() const { return unregistrations_; }

  static std::string registryPath(RegistryRoot root, std::string_view keyPath,
                                  std::string_view valueName);

 private:
  bool writable(RegistryRoot root) const {
    return !registryReadOnly && refusedRoots.count(root) == 0;
  }

  Registry registry_;
  std::set<std::u32string> ownLocks_;
  HostWindow* hotKeyWindow_ = nullptr;
  int registeredKey_ = 0;
  int hotKeyId_ = 0;
  static constexpr int nextAtom_ = 0xC000;
  bool atomHeld_ = false;
  int unregistrations_ = 0;
  std::function<void()> onHotKey_;
  std::vector<HostWindow*> activations_;
  int activationsReturned_ = 0;
  std::vector<std::u32string> openedUrls_;
  int taskbarHidings_ = 0;
  int trims_ = 0;
  bool periodicTrimPays_ = true;
};

}  // namespace tw::platform
