#include "platform/win32/Desktop.h"

#include <shellapi.h>

#include <string>

#include "platform/UiHost.h"
#include "platform/win32/SystemLibrary.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32UiHost.h"

namespace tw::platform {

namespace {

HKEY rootKey(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

HWND handleOf(HostWindow& window) { return static_cast<HWND>(window.nativeHandle()); }

}  // namespace

Win32Desktop::~Win32Desktop() {
  if (instanceLock_) CloseHandle(instanceLock_);
}

bool Win32Desktop::acquireSingleInstance(const std::u32string& name) {
  std::wstring wide = win32::toWide(name);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, wide.c_str());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (mutex) CloseHandle(mutex);
    return false;
  }
  // Only the object's existence matters to a second copy, not its ownership.
  if (mutex) ReleaseMutex(mutex);
  instanceLock_ = mutex;
  return true;
}

bool Win32Desktop::activateRunningCopy(const std::u32string& title) {
  std::wstring wide = win32::toWide(title);
  HWND window = FindWindowW(nullptr, wide.c_str());
  if (!window) return false;
  SetForegroundWindow(window);
  return true;
}

bool Win32Desktop::registerHotKey(HostWindow& window, int virtualKey,
                                  std::function<void()> onPressed) {
  releaseHotKey();
  hotKeyId_ = GlobalAddAtomA(std::string(kHotKeyAtomName).c_str());
  hotKeyWindow_ = handleOf(window);
  if (host_) host_->setHotKeyHandler(std::move(onPressed));
  return RegisterHotKey(hotKeyWindow_, hotKeyId_, 0, static_cast<UINT>(virtualKey)) != FALSE;
}

void Win32Desktop::releaseHotKey() {
  if (hotKeyWindow_) UnregisterHotKey(hotKeyWindow_, hotKeyId_);
  if (hotKeyId_) GlobalDeleteAtom(hotKeyId_);
  hotKeyWindow_ = nullptr;
  hotKeyId_ = 0;
  if (host_) host_->setHotKeyHandler(nullptr);
}

bool Win32Desktop::activateWindow(HostWindow& window) {
  HWND hwnd = handleOf(window);
  if (!hwnd) return false;
  // Remembered so that Escape can give the keyboard back to where it was.
  HWND before = GetForegroundWindow();
  DWORD process = 0;
  if (before) GetWindowThreadProcessId(before, &process);
  if (before && process != GetCurrentProcessId()) previousForeground_ = before;
  SendMessageA(hwnd, WM_SYSCOMMAND, SC_HOTKEY, reinterpret_cast<LPARAM>(hwnd));
  SendMessageA(hwnd, WM_SYSCOMMAND, SC_RESTORE, reinterpret_cast<LPARAM>(hwnd));
  SetForegroundWindow(hwnd);
  return true;
}

void Win32Desktop::returnActivation(HostWindow& window) {
  HWND previous = previousForeground_;
  previousForeground_ = nullptr;
  if (previous && IsWindow(previous) && IsWindowVisible(previous)) SetForegroundWindow(previous);
}

LONG Win32Desktop::writeValue(RegistryRoot root, std::string_view keyPath,
                              std::string_view valueName, std::string_view data) {
  if (registryFault_)
    if (LONG refused = registryFault_(root)) return refused;
  HKEY key = nullptr;
  LONG status = RegCreateKeyA(rootKey(root), std::string(keyPath).c_str(), &key);
  if (status != ERROR_SUCCESS) return status;
  // The stored string carries its terminating NUL, as readers of the Run key expect.
  std::string text(data);
  status = RegSetValueExA(key, std::string(valueName).c_str(), 0, REG_EXPAND_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return status;
}

void Win32Desktop::removeValue(RegistryRoot root, std::string_view keyPath,
                               std::string_view valueName) {
  if (registryFault_ && registryFault_(root) != ERROR_SUCCESS) return;
  HKEY key = nullptr;
  if (RegOpenKeyExA(rootKey(root), std::string(keyPath).c_str(), 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS)
    return;
  RegDeleteValueA(key, std::string(valueName).c_str());
  RegCloseKey(key);
}

bool Win32Desktop::setRegValue(RegistryRoot root, std::string_view keyPath,
                               std::string_view valueName, std::string_view data) {
  const bool runKey = isMachineRunKey(root, keyPath);
  if (writeValue(root, keyPath, valueName, data) == ERROR_SUCCESS) {
    // A copy in the user's key, left by a run without the rights, would start
    // a second copy at log-on (which then only brings the first forward).
    if (runKey) removeValue(RegistryRoot::CurrentUser, kRunKeyPath, valueName);
    return true;
  }
  // A standard user may not write the machine-wide key, and Windows does not
  // virtualize it: the user's own Run key starts the program at their log-on.
  if (!runKey) return false;
  return writeValue(RegistryRoot::CurrentUser, kRunKeyPath, valueName, data) == ERROR_SUCCESS;
}

void Win32Desktop::deleteRegValue(RegistryRoot root, std::string_view keyPath,
                                  std::string_view valueName) {
  removeValue(root, keyPath, valueName);
  if (isMachineRunKey(root, keyPath))
    removeValue(RegistryRoot::CurrentUser, kRunKeyPath, valueName);
}

void Win32Desktop::hideFromTaskbar() {
  if (!host_ || !host_->applicationWindow()) return;
  // Exactly the tool-window style, replacing every other extended bit.
  SetWindowLongA(host_->applicationWindow(), GWL_EXSTYLE, WS_EX_TOOLWINDOW);
}

void Win32Desktop::trimWorkingSet() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  BOOL known = GetVersionExA(&version);
#pragma GCC diagnostic pop
  if (!known || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return;
  SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
  if (host_) host_->processWaitingMessages();
}

bool Win32Desktop::openUrl(const std::u32string& url, HostWindow* owner) {
  // The shell (and what it brings: COM, the shell's helpers) is loaded for
  // the first page opened, not at the start. It stays loaded afterwards:
  // what ShellExecute hands the request to (a DDE conversation, a handler's
  // own thread) may still run the shell's code after the call returns.
  static const auto shellExecute = win32::procedure<decltype(&ShellExecuteW)>(
      win32::loadSystemLibrary(L"shell32.dll"), "ShellExecuteW");
  if (!shellExecute) return false;
  std::wstring wide = win32::toWide(url);
  HWND parent = owner ? handleOf(*owner) : nullptr;
  auto result = reinterpret_cast<INT_PTR>(
      shellExecute(parent, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace tw::platform
