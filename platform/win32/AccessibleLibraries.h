#pragma once

#include <windows.h>

#include <oleacc.h>
#include <uiautomationcore.h>

#include <string>

namespace tw::platform::win32 {

// Constants of UI Automation's C API, whose MinGW header does not compile as C++.
inline constexpr LONG kUiaRootObjectId = -25;
inline constexpr int kUiaAppendRuntimeId = 3;
inline constexpr HRESULT kUiaElementNotAvailable = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT kUiaElementNotEnabled = static_cast<HRESULT>(0x80040200);
// A Windows 8 WinEvent; the program targets Windows 7 headers.
inline constexpr DWORD kEventObjectLiveRegionChanged = 0x8019;

// The system libraries an assistive client needs in our process, loaded on
// its first question (WM_GETOBJECT) and never before: an idle widget maps
// none of COM, oleacc or UI Automation. Each function is null when its
// library or entry is missing (UI Automation under older Wine).
struct AccessibleLibraries {
  // ole32
  HRESULT(WINAPI* CoInitializeEx)(void*, DWORD) = nullptr;
  // oleaut32
  BSTR(WINAPI* SysAllocString)(const OLECHAR*) = nullptr;
  SAFEARRAY*(WINAPI* SafeArrayCreateVector)(VARTYPE, LONG, ULONG) = nullptr;
  HRESULT(WINAPI* SafeArrayPutElement)(SAFEARRAY*, LONG*, void*) = nullptr;
  // oleacc
  LRESULT(WINAPI* LresultFromObject)(REFIID, WPARAM, LPUNKNOWN) = nullptr;
  HRESULT(WINAPI* CreateStdAccessibleObject)(HWND, LONG, REFIID, void**) = nullptr;
  // uiautomationcore
  LRESULT(WINAPI* UiaReturnRawElementProvider)
  (HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
  HRESULT(WINAPI* UiaHostProviderFromHwnd)(HWND, IRawElementProviderSimple**) = nullptr;
  HRESULT(WINAPI* UiaRaiseAutomationEvent)(IRawElementProviderSimple*, EVENTID) = nullptr;

  bool msaa() const { return SysAllocString && LresultFromObject; }
  bool uia() const {
    return SysAllocString && SafeArrayCreateVector && UiaReturnRawElementProvider;
  }

  // Loads them once (COM initialised on this, the user-interface thread);
  // null until then.
  static const AccessibleLibraries& load();
  static const AccessibleLibraries* loaded();
};

// A BSTR of a GBK text (empty gives an empty string, not null).
BSTR gbkBstr(const AccessibleLibraries& libs, const std::string& gbk);

}  // namespace tw::platform::win32
