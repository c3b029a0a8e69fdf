#pragma once

#include <string_view>

#include "platform/Desktop.h"
#include "platform/UiHost.h"

namespace tw::widget {

class TFormMain;

// The widget's hold on the desktop beyond its window: the global function key
// that brings it forward, its activation, the autostart value, the missing
// task-bar button and the periodic working-set trim. Each call runs on the
// user-interface thread and acts through the form's platform::Desktop; a form
// made without one (tools, some tests) has none of these and every call is a
// no-op there.

// The first virtual-key code of the function keys: hotKey 0 is F1.
inline constexpr int kVkF1 = 112;
inline constexpr uint32_t kTrimPeriodMs = 3000;

// The virtual-key code for a stored hotKey value: 112 + value, wrapping like
// the 32-bit arithmetic of the stored integer, so no value is out of range.
int hotKeyCode(int hotKeyValue);

// editHotKey: releases the key held so far (and its atom), takes a fresh
// "weatherHotkey" atom and registers `virtualKey` without modifiers for the
// widget window. A failed registration is not reported.
void editHotKey(TFormMain& form, int virtualKey);

// myHotKey: every press of the hotkey, whatever key it carries, activates the
// widget window, after bringing it back on screen when it is off (keepOnScreen),
// and gives it the keyboard (TFormMain::takeKeyboard).
void myHotKey(TFormMain& form);

// activationWin: restores the window and makes it the foreground window;
// false for no window, and when the desktop fails on the way.
bool activationWin(platform::Desktop& desktop, platform::HostWindow* window);

// Releases the hotkey at close: unregister, then delete the atom.
void releaseHotKey(TFormMain& form);

// SetRegValue: opens or creates the key and sets the value as an expandable
// string. True when the value was set.
bool SetRegValue(platform::Desktop& desktop, platform::RegistryRoot root, std::string_view keyPath,
                 std::string_view valueName, std::string_view data);

// DeleteRegValue: removes the value; nothing is reported.
void DeleteRegValue(platform::Desktop& desktop, platform::RegistryRoot root,
                    std::string_view keyPath, std::string_view valueName);

// The autostart value of the running executable: the machine-wide Run key,
// value "TolvaneWeather", the executable's path in its quoted safe form; where
// that key is refused (a standard user), the current user's Run key.
bool writeAutostart(platform::Desktop& desktop, std::string_view executablePath);

// Deletes the autostart value from both Run keys, each where it is allowed;
// nothing is reported, also when it is absent.
void deleteAutostart(platform::Desktop& desktop);

// TrimWorkingSet: hands the process's pages back to the system, then
// processes the waiting messages.
void TrimWorkingSet(platform::Desktop& desktop);

// Arms Timer3: every 3000 ms, TrimWorkingSet, for as long as the form lives;
// not at all where the desktop says a periodic trim does not pay (Linux).
void startTrimTimer(TFormMain& form);

// Keeps the widget within reach: when less than 64 x 64 px of it and its top
// edge lie on some monitor's work area, it moves fully onto the nearest one;
// a visible place, negative or not, is kept. Nothing is stored: the close
// handler writes the place as always.
void keepOnScreen(TFormMain& form);

// Follows the desktop for as long as the form lives: each display change
// (a monitor gone, a resolution or a work area changed) keeps the widget on
// screen, and each resume from sleep asks it for a refresh (TFormMain::resumed).
void watchDesktop(TFormMain& form);

}  // namespace tw::widget
