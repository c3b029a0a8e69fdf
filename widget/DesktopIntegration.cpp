#include "widget/DesktopIntegration.h"

#include <cstdint>
#include <exception>
#include <memory>

#include "widget/ScreenPlacement.h"
#include "widget/UnitMain.h"

namespace tw::widget {

int hotKeyCode(int hotKeyValue) {
  // Computed on unsigned 32 bits: a hand-edited value near the top of the
  // range wraps instead of overflowing.
  return static_cast<int>(static_cast<uint32_t>(kVkF1) + static_cast<uint32_t>(hotKeyValue));
}

void editHotKey(TFormMain& form, int virtualKey) {
  platform::Desktop* desktop = form.desktop();
  if (!desktop) return;
  // The press handler lives in the desktop, which outlives the window: it
  // holds the window's lifetime token and does nothing once the window is gone.
  std::weak_ptr<weather::RefreshUi> alive = form.refreshUi();
  TFormMain* target = &form;
  desktop->registerHotKey(form.window(), virtualKey, [alive, target] {
    if (!alive.expired()) myHotKey(*target);
  });
}

void myHotKey(TFormMain& form) {
  // The key is the one way to the widget when it is lost off every screen.
  keepOnScreen(form);
  if (platform::Desktop* desktop = form.desktop()) activationWin(*desktop, &form.window());
  // The key also gives the widget the keyboard, on the strip's first button.
  form.takeKeyboard();
}

bool activationWin(platform::Desktop& desktop, platform::HostWindow* window) {
  if (!window || !window->nativeHandle()) return false;
  try {
    return desktop.activateWindow(*window);
  } catch (const std::exception&) {
    return false;
  }
}

void releaseHotKey(TFormMain& form) {
  if (platform::Desktop* desktop = form.desktop()) desktop->releaseHotKey();
}

bool SetRegValue(platform::Desktop& desktop, platform::RegistryRoot root, std::string_view keyPath,
                 std::string_view valueName, std::string_view data) {
  return desktop.setRegValue(root, keyPath, valueName, data);
}

void DeleteRegValue(platform::Desktop& desktop, platform::RegistryRoot root,
                    std::string_view keyPath, std::string_view valueName) {
  desktop.deleteRegValue(root, keyPath, valueName);
}

bool writeAutostart(platform::Desktop& desktop, std::string_view executablePath) {
  // The quoted form keeps a path with a blank from being read as a shorter
  // program path by whatever starts the value at log-on.
  return SetRegValue(desktop, platform::RegistryRoot::LocalMachine, platform::kRunKeyPath,
                     platform::kAutostartValueName, platform::autostartCommand(executablePath));
}

void deleteAutostart(platform::Desktop& desktop) {
  DeleteRegValue(desktop, platform::RegistryRoot::LocalMachine, platform::kRunKeyPath,
                 platform::kAutostartValueName);
}

void TrimWorkingSet(platform::Desktop& desktop) { desktop.trimWorkingSet(); }

void startTrimTimer(TFormMain& form) {
  // Where it does not pay, an idle widget does no periodic work at all.
  if (form.desktop() && !form.desktop()->periodicTrimPays()) return;
  TFormMain* target = &form;
  form.Timer3.setOnTimer([target] {
    if (platform::Desktop* desktop = target->desktop()) TrimWorkingSet(*desktop);
  });
  form.Timer3.setInterval(kTrimPeriodMs);
  form.Timer3.setEnabled(true);
}

void keepOnScreen(TFormMain& form) {
  const platform::Point at = form.position();
  const platform::Point reachable =
      reachablePosition(at, form.window().size(), form.host().workAreas());
  if (reachable != at) form.move(reachable);
}

void watchDesktop(TFormMain& form) {
  // The handler lives in the host, which outlives the window: it holds the
  // window's lifetime token and does nothing once the window is gone.
  std::weak_ptr<weather::RefreshUi> alive = form.refreshUi();
  TFormMain* target = &form;
  form.host().setDesktopChangeHandler([alive, target](platform::DesktopChange change) {
    if (alive.expired()) return;
    switch (change) {
      case platform::DesktopChange::Displays:
        keepOnScreen(*target);
        break;
      case platform::DesktopChange::Resumed:
        target->resumed();
        break;
    }
  });
}

}  // namespace tw::widget
