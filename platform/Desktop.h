#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tw::platform {

class HostWindow;

// Where the system looks for programs to start at log-on.
inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kAutostartValueName = "TolvaneWeather";
inline constexpr std::string_view kHotKeyAtomName = "weatherHotkey";

enum class RegistryRoot { LocalMachine, CurrentUser };

// Whether a key is the machine-wide Run key, whose values fall back to the
// current user's Run key (Desktop::setRegValue). Names match without regard
// to case, as in the registry.
inline bool isMachineRunKey(RegistryRoot root, std::string_view keyPath) {
  if (root != RegistryRoot::LocalMachine || keyPath.size() != kRunKeyPath.size()) return false;
  for (size_t i = 0; i < keyPath.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(keyPath[i]) != lower(kRunKeyPath[i])) return false;
  }
  return true;
}

// The command line stored as the autostart value. A path with a blank is
// quoted, so that the system cannot take a shorter path ("C:\Program.exe")
// for the program; a path without one is kept as it is.
inline std::string autostartCommand(std::string_view executablePath) {
  if (executablePath.find(' ') == std::string_view::npos) return std::string(executablePath);
  return "\"" + std::string(executablePath) + "\"";
}

// The services of the desktop beyond drawing windows: the single-instance
// lock, the global hotkey, activation, the autostart value, the task-bar
// presence, the working-set trim and the shell. Texts are GBK unless stated.
// Every call is made on the user-interface thread.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Takes the named lock. False when another copy of the program holds it;
  // any other failure counts as success, so the program then runs as the first copy.
  virtual bool acquireSingleInstance(const std::u32string& name) = 0;

  // Finds the running copy's application window by its title and makes it the
  // foreground window; that copy passes the activation on to its widget.
  // False when no such window exists.
  virtual bool activateRunningCopy(const std::u32string& title) = 0;

  // editHotKey: releases the hotkey held so far, then registers the virtual-key
  // code without modifiers for `window`, under a fresh "weatherHotkey" atom.
  // `onPressed` runs on the user-interface thread at every press. Returns
  // whether the registration succeeded (no caller needs to look).
  virtual bool registerHotKey(HostWindow& window, int virtualKey,
                              std::function<void()> onPressed) = 0;

  // Unregisters the hotkey and deletes its atom; nothing happens when none is held.
  virtual void releaseHotKey() = 0;

  // activationWin: restore the window and make it the foreground window.
  virtual bool activateWindow(HostWindow& window) = 0;

  // Gives the keyboard back to the window of another program that had it
  // before activateWindow took it for `window`; nothing when there is none.
  virtual void returnActivation(HostWindow& window) {}

  // SetRegValue: opens or creates the key and sets the value, an expandable
  // string stored with its terminating NUL. True when the value was set.
  // The machine-wide Run key (LocalMachine, kRunKeyPath) is refused to a
  // standard user and not virtualized: a value there that cannot be written
  // goes to the current user's Run key instead (true when it was set there),
  // and one written there removes the user's copy, so one copy starts at log-on.
  virtual bool setRegValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                           std::string_view data) = 0;

  // DeleteRegValue: removes the value when it exists; the outcome is not reported.
  // A value of the machine-wide Run key goes from the current user's Run key too.
  virtual void deleteRegValue(RegistryRoot root, std::string_view keyPath,
                              std::string_view valueName) = 0;

  // Gives the application-level window exactly the tool-window extended
  // style: no task-bar button, no entry in the task switcher.
  virtual void hideFromTaskbar() = 0;

  // TrimWorkingSet: on the NT family, hands the process's pages back to the
  // system and then processes the waiting messages of the user-interface thread.
  virtual void trimWorkingSet() = 0;
  // Whether trimming every few seconds pays on this system. On Windows the
  // trimmed pages go to the standby list and the widget's share shrinks; on
  // Linux the pages dropped from an idle program's mappings are the ones it
  // touches at its next wake-up, so a periodic trim only moves them back and
  // forth (page faults and clock ticks at rest, no lasting saving).
  virtual bool periodicTrimPays() const { return true; }

  // Opens a web address in the user's browser, with `owner` as the parent of
  // anything the shell shows. False when the shell refused.
  virtual bool openUrl(const std::u32string& url, HostWindow* owner) = 0;
};

}  // namespace tw::platform
