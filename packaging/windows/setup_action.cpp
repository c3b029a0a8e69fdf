// The installer's own custom actions, a DLL that Windows Installer loads from
// the package's Binary table (it is never installed):
//
//   CloseWidget      asks a running widget to close, as the system does, and
//                    waits for it to end
//   ForgetAutostart  removes the autostart value from the machine-wide and the
//                    current user's Run key
//   SaveAutostart    before an upgrade removes the older package: notes both
//                    Run values in the session's properties
//   RestoreAutostart after that removal: puts back a noted value that is gone
//
// Windows Installer tells the package an upgrade removes (UPGRADINGPRODUCTCODE)
// and that package's ForgetAutostart then does nothing; not every engine does
// (Wine's does not), and a package older than these actions has none: saving
// and restoring keeps the user's autostart through any upgrade.
//
// Each returns ERROR_SUCCESS whatever it met: none may stop an installation
// or a removal (the package also marks them to be ignored).

#include <windows.h>

#include <msiquery.h>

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

// The key and value names, from the program's own constants (ASCII), as
// NUL-terminated wide text, without std::string: the DLL stays free of the
// C++ library's allocation and exception code.
struct RunNames {
  wchar_t path[128] = {};
  wchar_t value[64] = {};
  bool ok =
      widen(tw::platform::kRunKeyPath, path) && widen(tw::platform::kAutostartValueName, value);

  template <size_t N>
  static bool widen(std::string_view text, wchar_t (&out)[N]) {
    if (text.size() >= N) return false;
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[text.size()] = L'\0';
    return true;
  }
};

void deleteRunValue(HKEY root) {
  const RunNames names;
  HKEY key = nullptr;
  if (!names.ok || RegOpenKeyExW(root, names.path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, names.value);
  RegCloseKey(key);
}

// The program writes the machine-wide value where it may and the current
// user's otherwise; both go. Other users' own values are out of reach of a
// removal run by one user and stay, harmlessly pointing at a missing file.
void forgetAutostart() {
  deleteRunValue(HKEY_LOCAL_MACHINE);
  deleteRunValue(HKEY_CURRENT_USER);
}

constexpr const wchar_t* kSavedProperty[] = {L"TW_SAVED_RUN_MACHINE", L"TW_SAVED_RUN_USER"};
const HKEY kRunRoots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

// The value's text, empty when it is absent or no string of a sane length.
void readRunValue(HKEY root, wchar_t (&text)[1024]) {
  text[0] = L'\0';
  const RunNames names;
  if (!names.ok) return;
  DWORD size = sizeof text - sizeof(wchar_t);
  DWORD type = 0;
  if (RegGetValueW(root, names.path, names.value,
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, text,
                   &size) != ERROR_SUCCESS)
    text[0] = L'\0';
}

void saveAutostart(MSIHANDLE session) {
  for (int i = 0; i < 2; ++i) {
    wchar_t text[1024];
    readRunValue(kRunRoots[i], text);
    MsiSetPropertyW(session, kSavedProperty[i], text);
  }
}

void restoreAutostart(MSIHANDLE session) {
  for (int i = 0; i < 2; ++i) {
    wchar_t saved[1024] = {};
    DWORD length = 1023;
    if (MsiGetPropertyW(session, kSavedProperty[i], saved, &length) != ERROR_SUCCESS || !saved[0])
      continue;
    wchar_t now[1024];
    readRunValue(kRunRoots[i], now);
    if (now[0]) continue;
    const RunNames names;
    HKEY key = nullptr;
    if (!names.ok || RegCreateKeyExW(kRunRoots[i], names.path, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &key, nullptr) != ERROR_SUCCESS)
      continue;
    RegSetValueExW(key, names.value, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(saved),
                   static_cast<DWORD>((wcslen(saved) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
}

}  // namespace

// The entry points Windows Installer calls with the session's handle. WINAPI:
// on 32-bit Windows the installer calls them as __stdcall; the link exports
// them without the "@4" decoration.
extern "C" __declspec(dllexport) UINT WINAPI CloseWidget(MSIHANDLE) {
  closeRunningWidget();
  return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT WINAPI ForgetAutostart(MSIHANDLE) {
  forgetAutostart();
  return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT WINAPI SaveAutostart(MSIHANDLE session) {
  saveAutostart(session);
  return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT WINAPI RestoreAutostart(MSIHANDLE session) {
  restoreAutostart(session);
  return ERROR_SUCCESS;
}
