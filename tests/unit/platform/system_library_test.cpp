// The system's libraries loaded when first needed: from the system folder
// only, or from the assembly the program's manifest binds a name to.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "platform/win32/SystemLibrary.h"
#include "tests/support/TempFolder.h"

namespace tw::platform::win32 {
namespace {

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring fileOf(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return lower(path);
}

std::wstring systemFile(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return lower(std::wstring(folder) + L"\\" + name);
}

TEST(SystemLibrary, ComesFromTheSystemFolderAndGivesItsFunctions) {
  struct Case {
    const wchar_t* library;
    const char* function;
  };
  // What the program loads on demand: the tooltip's controls, the shell for
  // opening a page, the proxy lookups, the monitor's scale.
  for (const Case& c :
       {Case{L"comctl32.dll", "InitCommonControlsEx"}, Case{L"shell32.dll", "ShellExecuteW"},
        Case{L"winhttp.dll", "WinHttpGetIEProxyConfigForCurrentUser"},
        Case{L"shcore.dll", "GetDpiForMonitor"}}) {
    SCOPED_TRACE(testing::Message() << c.function);
    HMODULE module = loadSystemLibrary(c.library);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(fileOf(module), systemFile(c.library));
    EXPECT_NE(procedure<void (*)()>(module, c.function), nullptr);
    EXPECT_EQ(procedure<void (*)()>(module, "NoSuchFunction"), nullptr);
    FreeLibrary(module);
  }
}

TEST(SystemLibrary, ANameTheSystemFolderLacksLoadsNothing) {
  EXPECT_EQ(loadSystemLibrary(L"tw-no-such-library.dll"), nullptr);
  EXPECT_EQ(procedure<void (*)()>(nullptr, "InitCommonControlsEx"), nullptr);
}

// The program's manifest asks for the version 6 common controls, so a static
// import of comctl32.dll bound to that assembly's file: loaded on demand, the
// tooltip must come from the same file, not from the system folder's older one.
TEST(SystemLibrary, ANameTheManifestBindsComesFromItsAssembly) {
  test::TempFolder folder("system_library");
  folder.write("controls.manifest", R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
</assembly>
)");
  const std::wstring path = (folder.native() / "controls.manifest").wstring();
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.lpSource = path.c_str();
  HANDLE context = CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE);
  ULONG_PTR cookie = 0;
  ASSERT_TRUE(ActivateActCtx(context, &cookie));
  HMODULE bound = LoadLibraryW(L"comctl32.dll");  // what an import would get in this context
  HMODULE loaded = loadSystemLibrary(L"comctl32.dll");
  DeactivateActCtx(0, cookie);
  ReleaseActCtx(context);
  ASSERT_NE(bound, nullptr);
  // On Windows that is the assembly's own file, beside the system folder's
  // older one; Wine serves both versions from a single library.
  EXPECT_EQ(loaded, bound);
  FreeLibrary(loaded);
  FreeLibrary(bound);
}

}  // namespace
}  // namespace tw::platform::win32

#endif  // _WIN32
