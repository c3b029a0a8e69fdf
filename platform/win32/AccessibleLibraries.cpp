#include "platform/win32/AccessibleLibraries.h"

#include <string>

#include "platform/Gbk.h"
#include "platform/win32/SystemLibrary.h"
#include "platform/win32/WideText.h"

namespace tw::platform::win32 {

namespace {
AccessibleLibraries* instance = nullptr;
}

const AccessibleLibraries* AccessibleLibraries::loaded() { return instance; }

const AccessibleLibraries& AccessibleLibraries::load() {
  if (instance) return *instance;
  static AccessibleLibraries libs;
  HMODULE ole32 = loadSystemLibrary(L"ole32.dll");
  HMODULE oleaut32 = loadSystemLibrary(L"oleaut32.dll");
  HMODULE oleacc = loadSystemLibrary(L"oleacc.dll");
  HMODULE uia = loadSystemLibrary(L"uiautomationcore.dll");
  libs.CoInitializeEx = procedure<decltype(libs.CoInitializeEx)>(ole32, "CoInitializeEx");
  libs.SysAllocString = procedure<decltype(libs.SysAllocString)>(oleaut32, "SysAllocString");
  libs.SafeArrayCreateVector =
      procedure<decltype(libs.SafeArrayCreateVector)>(oleaut32, "SafeArrayCreateVector");
  libs.SafeArrayPutElement =
      procedure<decltype(libs.SafeArrayPutElement)>(oleaut32, "SafeArrayPutElement");
  libs.LresultFromObject = procedure<decltype(libs.LresultFromObject)>(oleacc, "LresultFromObject");
  libs.CreateStdAccessibleObject =
      procedure<decltype(libs.CreateStdAccessibleObject)>(oleacc, "CreateStdAccessibleObject");
  libs.UiaReturnRawElementProvider =
      procedure<decltype(libs.UiaReturnRawElementProvider)>(uia, "UiaReturnRawElementProvider");
  libs.UiaHostProviderFromHwnd =
      procedure<decltype(libs.UiaHostProviderFromHwnd)>(uia, "UiaHostProviderFromHwnd");
  libs.UiaRaiseAutomationEvent =
      procedure<decltype(libs.UiaRaiseAutomationEvent)>(uia, "UiaRaiseAutomationEvent");
  // Marshalling our objects to a client in another process needs COM on this
  // thread: a single-threaded apartment, whose calls arrive as messages.
  if (libs.CoInitializeEx) libs.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  instance = &libs;
  return libs;
}

BSTR gbkBstr(const AccessibleLibraries& libs, const std::string& gbk) {
  const std::wstring wide = toWide(gbkToUnicode(gbk));
  return libs.SysAllocString(wide.c_str());
}

}  // namespace tw::platform::win32
