#include "platform/win32/Dpi.h"

#include "platform/win32/SystemLibrary.h"

namespace tw::platform::win32 {

namespace {

// Looked up at run time: older Windows lacks them, and so do some MinGW headers.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

GetDpiForWindowFn getDpiForWindow() {
  static const GetDpiForWindowFn fn =
      procedure<GetDpiForWindowFn>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  return fn;
}

GetDpiForMonitorFn getDpiForMonitor() {
  // shcore.dll stays loaded for the program's life once it is asked for.
  static const GetDpiForMonitorFn fn =
      procedure<GetDpiForMonitorFn>(loadSystemLibrary(L"shcore.dll"), "GetDpiForMonitor");
  return fn;
}

UINT sane(UINT dpi) { return dpi >= 24 && dpi <= 960 ? dpi : 0; }

}  // namespace

UINT systemDpi() {
  static const UINT dpi = [] {
    HDC screen = GetDC(nullptr);
    const int value = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    const UINT checked = sane(static_cast<UINT>(value > 0 ? value : 0));
    return checked ? checked : 96u;
  }();
  return dpi;
}

UINT dpiOfMonitorAt(POINT screen) {
  if (auto fn = getDpiForMonitor()) {
    UINT x = 0, y = 0;
    HMONITOR monitor = MonitorFromPoint(screen, MONITOR_DEFAULTTONEAREST);
    if (monitor && SUCCEEDED(fn(monitor, kEffectiveDpi, &x, &y)) && sane(x)) return x;
  }
  return systemDpi();
}

UINT dpiOfWindow(HWND window) {
  if (auto fn = getDpiForWindow(); fn && window)
    if (const UINT dpi = sane(fn(window))) return dpi;
  RECT rect{};
  if (window && GetWindowRect(window, &rect))
    return dpiOfMonitorAt(
        {rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2});
  return systemDpi();
}

}  // namespace tw::platform::win32
