// The installer's own custom actions, a DLL that Windows Installer loads from
// the package's Binary table (it is never installed):
//
//   CloseWidget      asks a running widget to close, as the system does, and
//                    waits for it to end
//   ForgetAutostart  removes the autostart value from the machine-wide and the
//                    current user's Run key
//
// Both return ERROR_SUCCESS whatever they met: neither may stop an
// installation or a removal (the package also marks them to be ignored).

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/Desktop.h"

namespace {

// The program's hidden application window: its class and title. Matching the
// class too keeps an error box of the program, which carries the same
// caption, from being taken for it.
constexpr wchar_t kApplicationClass[] = L"TolvaneWeatherApplication";
constexpr wchar_t kApplicationTitle[] = L"岚鹊 - 天气预报";

// How long one copy gets to store its position and end. Its close handler
// writes one small file, so this is ample even on a slow disk.
constexpr DWORD kCloseWaitMs = 10000;
// A copy that cannot be closed (another user's session is out of reach, a
// hung program) must not hold the removal for ever.
constexpr int kMaxCopies = 4;

// WM_CLOSE to the application window runs the widget's close handler, which
// stores the position, exactly as when the user closes it. The copy is not
// killed: a program that does not end in time is left to the installer, which
// then replaces its file at the next restart.
void closeRunningWidget() {
  for (int copy = 0; copy < kMaxCopies; ++copy) {
    HWND window = FindWindowW(kApplicationClass, kApplicationTitle);
    if (!window) return;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = processId ? OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr;
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (!process) {
      Sleep(500);
      continue;
    }
    DWORD waited = WaitForSingleObject(process, kCloseWaitMs);
    CloseHandle(process);
    if (waited != WAIT_OBJECT_0) return;
  }
}

void deleteRunValue(HKEY root) {
  const std::string_view path = tw::platform::kRunKeyPath;
  const std::string_view name = tw::platform::kAutostartValueName;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, std::string(path).c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  RegDeleteValueA(key, std::string(name).c_str());
  RegCloseKey(key);
}

// The program writes the machine-wide value where it may and the current
// user's otherwise; both go. Other users' own values are out of reach of a
// removal run by one user and stay, harmlessly pointing at a missing file.
void forgetAutostart() {
  deleteRunValue(HKEY_LOCAL_MACHINE);
  deleteRunValue(HKEY_CURRENT_USER);
}

}  // namespace

// The entry points Windows Installer calls, with the session's handle (an
// MSIHANDLE, unused). WINAPI: on 32-bit Windows the installer calls them as
// __stdcall; the link exports them without the "@4" decoration.
extern "C" __declspec(dllexport) UINT WINAPI CloseWidget(unsigned long) {
  closeRunningWidget();
  return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT WINAPI ForgetAutostart(unsigned long) {
  forgetAutostart();
  return ERROR_SUCCESS;
}
