#pragma once

#include <windows.h>

namespace tw::platform::win32 {

// The dpi of screens and windows for a program that declares per-monitor
// awareness in its manifest. The functions that tell a monitor's or a
// window's own dpi came with Windows 8.1 and 10; where they are missing, the
// system's dpi stands for every monitor (what a system-aware program sees).
UINT systemDpi();
UINT dpiOfMonitorAt(POINT screen);
UINT dpiOfWindow(HWND window);

}  // namespace tw::platform::win32
